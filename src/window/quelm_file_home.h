#pragma once

#include "platform/known_hosts.h"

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
class KnownHostsStore;
class PreferencesStore;
class CredentialStore;
class HttpsClient;

// Where the window keeps what outlives it.
class CodeSignatureCheck;
class DetachedLauncher;

struct HomeStores {
    std::unique_ptr<KnownHostsStore> knownHosts;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<CredentialStore> credentials;
    // Where the update check asks; without them, the system's trust and the built-in server.
    std::unique_ptr<HttpsClient> https;
    QUrl updateManifest;
    // The installer's signature check and launcher, when not the platform's own; they must outlive
    // the window.
    CodeSignatureCheck *signatureCheck = nullptr;
    DetachedLauncher *launcher = nullptr;

    HomeStores();
    HomeStores(HomeStores &&) noexcept;
    HomeStores &operator=(HomeStores &&) noexcept;
    ~HomeStores();
};
class SnackBar;
class WindowDialogs;

// The main window. It draws itself from the window state and forwards gestures to it; the state
// says `changed()` and the window redraws at most once per frame.
class QuelmFileHome : public QWidget {
    Q_OBJECT
public:
    static constexpr int FrameMilliseconds = 16;

    // Without a known-hosts store, the user's known-hosts file is used; without preference and
    // credential stores, profiles live in memory only.
    explicit QuelmFileHome(HomeStores stores, QWidget *parent = nullptr);
    explicit QuelmFileHome(std::unique_ptr<KnownHostsStore> knownHosts = nullptr, QWidget *parent = nullptr);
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

    HomeStores m_stores;
    std::unique_ptr<WindowDialogs> m_dialogs;
    std::unique_ptr<QuelmFileHomeState> m_state;
    HeaderBar *m_header = nullptr;
    PaneRow *m_panes = nullptr;
    QueuePanel *m_queue = nullptr;
    SnackBar *m_snack = nullptr;
    QTimer m_redrawTimer;
    int m_redraws = 0;
};
