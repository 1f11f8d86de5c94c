#pragma once

#include "platform/known_hosts.h"

#include <QTimer>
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

    // Without a store, the user's known-hosts file is used.
    explicit QuelmFileHome(std::unique_ptr<KnownHostsStore> knownHosts = nullptr, QWidget *parent = nullptr);
    ~QuelmFileHome() override;

    QuelmFileHomeState &state() const { return *m_state; }
    WindowDialogs &dialogs() const { return *m_dialogs; }
    HeaderBar *header() const { return m_header; }
    LocalPane *localPane() const;
    ServerPane *serverPane() const;
    QueuePanel *queuePanel() const { return m_queue; }
    SnackBar *snackBar() const { return m_snack; }

    // Draws from the state now; normally a redraw waits for the next frame.
    void redrawNow();
    bool redrawPending() const { return m_redrawTimer.isActive(); }
    int redrawCount() const { return m_redraws; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRedraw();

    std::unique_ptr<KnownHostsStore> m_knownHosts;
    std::unique_ptr<WindowDialogs> m_dialogs;
    std::unique_ptr<QuelmFileHomeState> m_state;
    HeaderBar *m_header = nullptr;
    PaneRow *m_panes = nullptr;
    QueuePanel *m_queue = nullptr;
    SnackBar *m_snack = nullptr;
    QTimer m_redrawTimer;
    int m_redraws = 0;
};
