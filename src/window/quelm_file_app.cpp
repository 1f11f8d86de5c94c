/*
 * Creates the application object and then the main window, runs the event loop, and takes both
 * down in reverse order.
 */
#include "window/quelm_file_app.h"

#include "base/version.h"
#include "window/quelm_file_home.h"
#include "window/theme.h"

#include <QLocale>

QuelmFileApp::QuelmFileApp(int argc, char **argv, const std::function<Platform()> &makePlatform)
{
    static char fallbackName[] = "quelm-file";
    // QApplication keeps references to m_argc and m_argv, so both are members that outlive it.
    // With argc 0 the name is quelm-file.
    m_argv[0] = argc > 0 && argv && argv[0] ? argv[0] : fallbackName;
    m_app = std::make_unique<QApplication>(m_argc, m_argv);
    configure(*m_app);
    // The window lives until the event loop has ended, so that tasks resuming late still find it.
    m_home = std::make_unique<QuelmFileHome>(makePlatform());
    m_home->show();
}

QuelmFileApp::~QuelmFileApp()
{
    // Widgets must be gone before the QApplication is destroyed.
    m_home.reset();
}

void QuelmFileApp::configure(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("Quelm File"));
    QApplication::setApplicationVersion(AppVersion);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    theme::apply(app);
}

int QuelmFileApp::exec()
{
    return m_app->exec();
}
