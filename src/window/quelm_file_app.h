#pragma once

#include <QApplication>

#include <functional>
#include <memory>

class QuelmFileHome;
struct Platform;

// The application root: title, locale and theme, and the one main window.
class QuelmFileApp {
public:
    // The program takes no command-line arguments: only the program's own path is passed on.
    // The stores and adapters are made once the application object exists.
    QuelmFileApp(int argc, char **argv, const std::function<Platform()> &makePlatform);
    ~QuelmFileApp();

    // Title, locale and theme for an application object made elsewhere (the tests make theirs).
    static void configure(QApplication &app);

    QuelmFileHome &home() const { return *m_home; }
    int exec();

private:
    int m_argc = 1;
    char *m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<QuelmFileHome> m_home;
};
