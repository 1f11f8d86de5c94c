#pragma once

#include "platform/system_platform.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>

class HeaderBar;
class LocalPane;
class PaneRow;
class QueuePanel;
class QuelmFileHomeState;
class ServerPane;
class SnackBar;
class WindowDialogs;

// The main window. It draws itself from the window state and forwards gestures to it; the state
// says `changed()` and the window redraws at most once per frame.
class QuelmFileHome : public QWidget {
    Q_OBJECT
public:
    static constexpr int FrameMilliseconds = 16;

    // Over every store and adapter: systemPlatform(), or fakes in tests.
    explicit QuelmFileHome(Platform platform, QWidget *parent = nullptr);
    ~QuelmFileHome() override;

    QuelmFileHomeState &state() const { return *m_state; }
    WindowDialogs &dialogs() const { return *m_dialogs; }
    HeaderBar *header() const { return m_header; }
    LocalPane *localPane() const;
    ServerPane *serverPane() const;
    QueuePanel *queuePanel() const { return m_queue; }
    SnackBar *snackBar() const { return m_snack; }
    // The controls in the order that Tab visits them.
    QList<QWidget *> tabOrder() const;

    // Draws from the state now; normally a redraw waits for the next frame.
    void redrawNow();
    bool redrawPending() const { return m_redrawTimer.isActive(); }
    int redrawCount() const { return m_redraws; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRedraw();
    void chainTabOrder();

    std::unique_ptr<WindowDialogs> m_dialogs;
    std::unique_ptr<QuelmFileHomeState> m_state;
    HeaderBar *m_header = nullptr;
    PaneRow *m_panes = nullptr;
    QueuePanel *m_queue = nullptr;
    SnackBar *m_snack = nullptr;
    QTimer m_redrawTimer;
    int m_redraws = 0;
};
