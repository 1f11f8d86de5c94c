#pragma once

// The inside of SshConnection, shared by its files: ssh_connection.cpp (the open sequence and its
// waits), ssh_key_exchange.cpp (TCP, identification, key exchange, host key),
// ssh_authentication.cpp, ssh_channel_io.cpp (the channel, the pump and the keep-alive).
#include "ssh_connection.h"

#include "base/errors.h"
#include "byte_queue.h"
#include "interruptible_waits.h"
#include "platform/tcp_socket.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

struct SshConnection::Impl {
    enum class State { Opening, Open, Closed };

    explicit Impl(SshConnection *owner) : q(owner) {}
    ~Impl() { teardown(false); }

    static QString lostText() { return QStringLiteral("Connection lost: the server stopped answering"); }
    static QString abortedText() { return QStringLiteral("Connection aborted"); }

    QCoro::Task<void> connectTcp(QString host, int port);
    QCoro::Task<void> checkIdentification();
    QCoro::Task<void> handshake(QString host, int port, QString user);
    QCoro::Task<void> verifyHostKey(HostKeyCheck check);
    QCoro::Task<void> authenticate(QString password);
    QCoro::Task<void> openChannel();
    QCoro::Task<void> awaitSocket();
    void beginStep(QString name);
    void abort();
    void setOption(ssh_options_e option, const void *value);

    // co_await until(wait): the wait, which abort() can end; throws once the open was aborted.
    template<typename Wait>
    struct Until {
        Impl *d;
        Wait *wait;
        decltype(std::declval<Wait &>().operator co_await()) inner;
        bool await_ready() { return inner.await_ready(); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            d->interruptible = wait;
            inner.await_suspend(handle);
        }
        auto await_resume()
        {
            d->interruptible = nullptr;
            if (d->aborted)
                throw AppError(abortedText());
            return inner.await_resume();
        }
    };
    template<typename Wait>
    Until<Wait> until(Wait &wait)
    {
        if (aborted)
            throw AppError(abortedText());
        return Until<Wait>{this, &wait, wait.operator co_await()};
    }
    void startKeepAlive();
    void startPumping();

    void keepAliveTick();
    void pump();
    bool deliver();
    void write(const char *data, size_t size);
    void flush();
    size_t writeToChannel(const char *data, size_t size);
    void updateWriteNotifier();
    void postFlush();
    // Pumps on the socket's readiness. Windows posts readiness ahead of posted events and timers
    // and keeps the event loop on it while it lasts: under a steady stream the window's redraws
    // and every coroutine waiting for its turn would wait until the stream ends. There the
    // notifier rests until the events posted meanwhile have run, at least every few milliseconds.
    // (ssh_socket_pacing_<platform>.cpp)
    void onSocketReady(QSocketNotifier *notifier);
    // The most libssh reads from the socket at once (its Windows build is patched for more).
    static const quint64 LibsshReadSize;
    void endByItself(const QString &reason);
    void teardown(bool sendClose);
    QString libsshError() const;

    static int onChannelData(ssh_session, ssh_channel, void *data, uint32_t len, int isStderr, void *user);
    static void onChannelEof(ssh_session, ssh_channel, void *user);
    static void onChannelClose(ssh_session, ssh_channel, void *user);

    SshConnection *q;
    Options options;
    State state = State::Opening;
    TcpSocket socket;
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;
    ssh_event event = nullptr;
    ssh_channel_callbacks_struct callbacks{};
    ssh_counter_struct bytes{}, packets{};

    std::unique_ptr<QSocketNotifier> readNotifier, writeNotifier;
    bool writeResting = false;
    QElapsedTimer sinceReadRest;  // since reading last rested (Windows)
    std::unique_ptr<QTimer> pumpTimer, keepAliveTimer;
    FdWait *pendingWait = nullptr;  // the open sequence's wait for the socket
    QString step;                   // the opening step that runs, for its time-out
    QDeadlineTimer stepDeadline;
    Interruptible *interruptible = nullptr;  // whatever the open sequence awaits now
    bool aborted = false;
    bool lost = false;

    // Keep-alive accounting from libssh's packet counters.
    quint64 lastInPackets = 0;
    int silentIntervals = 0;
    bool keepAliveSent = false;

    std::vector<char> inbound, delivering;
    ByteQueue outgoing;
    bool remoteEnded = false;
    bool writeFailed = false;
    bool flushPosted = false;
    // Set while pump() runs: what is written meanwhile leaves at its end, without a turn of its own.
    bool pumping = false;

    QString cipherIn, cipherOut, macIn, macOut;
};
