#pragma once

#include <QHostInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>

// A wait of the open sequence that an abort can end. interrupt() never resumes the waiting
// coroutine inside the call: it resumes from the event loop.
class Interruptible {
public:
    virtual void interrupt() = 0;

protected:
    ~Interruptible() = default;
};

// Awaits readability or writability of a socket, a time-out, or an explicit wake().
class FdWait : public Interruptible {
public:
    enum Result { Readable = 1, Writable = 2, TimedOut = 4, Woken = 8, Lost = 16, Interrupted = 32 };

    FdWait(qintptr fd, bool read, bool write, int timeoutMs = -1)
        : m_fd(fd), m_read(read), m_write(write), m_timeoutMs(timeoutMs)
    {}
    FdWait(const FdWait &) = delete;
    FdWait &operator=(const FdWait &) = delete;

    // The wait itself stays put (its address is handed out); co_await gets a small proxy.
    struct Awaiter {
        FdWait *self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { self->suspend(handle); }
        int await_resume() const noexcept { return self->m_result; }
    };
    Awaiter operator co_await() & { return Awaiter{this}; }

    // Resumes the waiting coroutine, which may destroy this object before the call returns.
    void wake(int result) { finish(result); }

    void interrupt() override;

private:
    void suspend(std::coroutine_handle<> handle);
    QTimer *timer();
    std::unique_ptr<QSocketNotifier> notifier(QSocketNotifier::Type type, int result);
    void finish(int result);

    qintptr m_fd;
    bool m_read, m_write;
    int m_timeoutMs;
    bool m_interrupted = false;
    int m_result = 0;
    std::coroutine_handle<> m_handle;
    std::unique_ptr<QSocketNotifier> m_readNotifier, m_writeNotifier;
    std::unique_ptr<QTimer> m_timer;
};

// Awaits the addresses of a host name.
class HostLookup : public Interruptible {
public:
    explicit HostLookup(QString name) : m_name(std::move(name)) {}
    HostLookup(const HostLookup &) = delete;
    HostLookup &operator=(const HostLookup &) = delete;
    ~HostLookup();

    struct Awaiter {
        HostLookup *self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { self->start(handle); }
        QHostInfo await_resume() const { return self->m_info; }
    };
    Awaiter operator co_await() & { return Awaiter{this}; }

    void interrupt() override;

private:
    void start(std::coroutine_handle<> handle);

    QString m_name;
    int m_id = -1;
    QHostInfo m_info;
    std::coroutine_handle<> m_handle;
    std::unique_ptr<QObject> m_context;
};

// The host-key question runs on its own, so that an abort ends the wait for it at once; an
// answer that comes after that is dropped.
class HostKeyVerdict : public Interruptible {
public:
    explicit HostKeyVerdict(QCoro::Task<bool> question);
    HostKeyVerdict(const HostKeyVerdict &) = delete;
    HostKeyVerdict &operator=(const HostKeyVerdict &) = delete;
    ~HostKeyVerdict();

    struct Awaiter {
        HostKeyVerdict *self;
        bool await_ready() const noexcept { return self->m_shared->ready; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { self->m_shared->waiter = handle; }
        bool await_resume() const
        {
            if (self->m_shared->error)
                std::rethrow_exception(self->m_shared->error);
            return self->m_shared->yes;
        }
    };
    Awaiter operator co_await() & { return Awaiter{this}; }

    void interrupt() override;

private:
    struct Shared {
        bool ready = false;
        bool yes = false;
        bool dropped = false;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };
    static QCoro::Task<void> relay(QCoro::Task<bool> question, std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    QObject m_context;
    QCoro::Task<void> m_relay;  // runs on by itself if this object goes first
};
