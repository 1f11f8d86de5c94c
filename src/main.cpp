#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quelm File"));
    QLabel window(QStringLiteral("Quelm File"));
    window.setWindowTitle(QStringLiteral("Quelm File"));
    window.resize(1100, 720);
    window.setAlignment(Qt::AlignCenter);
    window.show();
    return app.exec();
}
