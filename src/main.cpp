#include "platform/system_platform.h"
#include "window/quelm_file_app.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    // The menu entry's name: Wayland compositors match the window to its entry and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUELM_APP_ID));
    QuelmFileApp app(argc, argv, [] { return systemPlatform(); });
    return app.exec();
}
