/*
 * Three awaitable waits store the coroutine that awaits them and resume it once an outcome is
 * known: socket readiness or a time-out, a finished host lookup, or an answered question. Each
 * interrupt() ends its wait early by queuing the resume on a zero timer. The stored handle or
 * lookup id is cleared as a wait ends, which keeps one wait from resuming its coroutine twice.
 */
#include "interruptible_waits.h"

#include <utility>

void FdWait::interrupt()
{
    if (!m_handle)
        return;
    // The socket is about to close: nothing may watch it any more.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_interrupted = true;
    // Restarting the timer replaces a running time-out, and its handler then reports Interrupted
    // because the flag is already set.
    timer()->start(0);
}

void FdWait::suspend(std::coroutine_handle<> handle)
{
    m_handle = handle;
    if (m_read)
        m_readNotifier = notifier(QSocketNotifier::Read, Readable);
    if (m_write)
        m_writeNotifier = notifier(QSocketNotifier::Write, Writable);
    if (m_timeoutMs >= 0)
        timer()->start(m_timeoutMs);
}

QTimer *FdWait::timer()
{
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { finish(m_interrupted ? Interrupted : TimedOut); });
    }
    return m_timer.get();
}

std::unique_ptr<QSocketNotifier> FdWait::notifier(QSocketNotifier::Type type, int result)
{
    auto n = std::make_unique<QSocketNotifier>(m_fd, type);
    QObject::connect(n.get(), &QSocketNotifier::activated, [this, result] { finish(result); });
    return n;
}

void FdWait::finish(int result)
{
    if (!m_handle)
        return;
    m_result = result;
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (m_timer)
        m_timer->stop();
    // Clearing the handle before resuming makes a later finish() or interrupt() return at its
    // first check; no member is touched afterwards.
    std::exchange(m_handle, nullptr).resume();
}

HostLookup::~HostLookup()
{
    if (m_id >= 0)
        QHostInfo::abortHostLookup(m_id);
}

void HostLookup::interrupt()
{
    if (m_id < 0)
        return;
    QHostInfo::abortHostLookup(std::exchange(m_id, -1));
    // With m_context as the receiver, the queued resume is cancelled if this object is destroyed
    // first.
    QTimer::singleShot(0, m_context.get(), [handle = m_handle] { handle.resume(); });
}

void HostLookup::start(std::coroutine_handle<> handle)
{
    m_handle = handle;
    m_context = std::make_unique<QObject>();
    m_id = QHostInfo::lookupHost(m_name, m_context.get(), [this, handle](const QHostInfo &info) {
        m_info = info;
        m_id = -1;
        handle.resume();
    });
}

HostKeyVerdict::HostKeyVerdict(QCoro::Task<bool> question) : m_shared(std::make_shared<Shared>())
{
    m_relay = relay(std::move(question), m_shared);
}

HostKeyVerdict::~HostKeyVerdict()
{
    m_shared->dropped = true;
    m_shared->waiter = nullptr;
}

void HostKeyVerdict::interrupt()
{
    m_shared->dropped = true;
    // A waiter still stored means that no answer was recorded, so the resumed co_await yields
    // false.
    if (std::coroutine_handle<> waiter = std::exchange(m_shared->waiter, nullptr))
        QTimer::singleShot(0, &m_context, [waiter] { waiter.resume(); });
}

QCoro::Task<void> HostKeyVerdict::relay(QCoro::Task<bool> question, std::shared_ptr<Shared> shared)
{
    bool yes = false;
    std::exception_ptr error;
    try {
        yes = co_await question;
    } catch (...) {
        // Kept for await_resume(), which rethrows it in the waiting coroutine.
        error = std::current_exception();
    }
    if (shared->dropped)
        co_return;
    shared->yes = yes;
    shared->error = error;
    shared->ready = true;
    if (std::coroutine_handle<> waiter = std::exchange(shared->waiter, nullptr))
        waiter.resume();
}
