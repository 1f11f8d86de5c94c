/*
 * Opens an SSH connection as one coroutine: TCP connect, identification check, key exchange, host
 * key, login and channel run in that order, and pumping starts last. The steps share one Impl.
 * Waits for the server in awaitSocket() are bound by the deadline that beginStep() set, and
 * abort() ends the current wait through the pointer that until() keeps. Failures travel as
 * AppError and destroy the unfinished connection on the way out.
 */
#include "ssh_connection_impl.h"

#include <QScopeGuard>

#include <algorithm>
#include <climits>

QString SshConnection::Impl::libsshError() const
{
    // The fixed text below covers both a session not created yet and one for which libssh has
    // recorded no message.
    const char *text = session ? ssh_get_error(session) : nullptr;
    if (text && *text)
        return QString::fromUtf8(text);
    return QStringLiteral("SSH connection failed");
}

void SshConnection::Impl::abort()
{
    if (state != State::Opening || aborted)
        return;
    // Set before the interrupt, so that a wait resumed by it finds the flag in
    // Until::await_resume() and throws the abort error instead of returning a result.
    aborted = true;
    if (interruptible)
        interruptible->interrupt();
    // Closed now, not when the open sequence unwinds: nothing more reaches the server.
    teardown(false);
}

void SshConnection::Impl::beginStep(QString name)
{
    step = std::move(name);
    // One budget for the whole step: later waits of the same step get only what is left of it.
    stepDeadline.setRemainingTime(options.stepTimeout);
}

// A server that trickles bytes wakes this wait again and again; the step's deadline still holds.
QCoro::Task<void> SshConnection::Impl::awaitSocket()
{
    if (lost)
        throw AppError(lostText());
    const qint64 remaining = stepDeadline.remainingTime();
    if (remaining == 0)
        throw AppError(stepTimedOut(step, options.stepTimeout));
    // Writability is awaited only while libssh has output pending. An idle socket is nearly always
    // writable and would end the wait at once, turning the caller's loop into a spin.
    const bool wantWrite = (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0;
    FdWait wait(socket.handle(), true, wantWrite, remaining < 0 ? -1 : int(std::min<qint64>(remaining, INT_MAX)));
    pendingWait = &wait;
    // The wait lives in this coroutine's frame, so the pointer must be cleared on every way out,
    // exceptions included.
    const auto forget = qScopeGuard([this] { pendingWait = nullptr; });
    const int result = co_await until(wait);
    if (result == FdWait::Lost)
        throw AppError(lostText());
    if (result == FdWait::TimedOut)
        throw AppError(stepTimedOut(step, options.stepTimeout));
}

SshConnection::SshConnection() : d(std::make_unique<Impl>(this)) {}

QString SshConnection::stepTimedOut(const QString &step, std::chrono::milliseconds limit)
{
    // A limit of 1500 ms reads "1.5 s", one of 30 000 ms "30 s".
    return QStringLiteral("Timed out %1: the server made no progress for %2 s")
        .arg(step, QString::number(double(limit.count()) / 1000.0));
}

SshConnection::~SshConnection()
{
    close();
}

QCoro::Task<std::unique_ptr<SshConnection>> SshConnection::open(QString host, int port, QString user, QString password,
                                                                HostKeyCheck check, Options options,
                                                                std::shared_ptr<AbortToken> abort)
{
    // A failure anywhere below destroys the connection, which frees libssh's objects and closes
    // the socket.
    std::unique_ptr<SshConnection> connection(new SshConnection);
    Impl &d = *connection->d;
    d.options = options;
    if (abort) {
        if (abort->isAborted())
            throw AppError(Impl::abortedText());
        abort->setHook([&d] { d.abort(); });
    }
    // Declared after the connection and so destroyed before it: the hook, which refers to Impl, is
    // gone by the time a failed open frees Impl.
    const auto unhook = qScopeGuard([abort] {
        if (abort)
            abort->clearHook();
    });
    // Steps that take arguments are named before awaiting (GCC 12 mishandles temporaries with
    // destructors inside a co_await expression).
    QCoro::Task<void> tcp = d.connectTcp(host, port);
    co_await tcp;
    co_await d.checkIdentification();
    QCoro::Task<void> transport = d.handshake(host, port, user);
    co_await transport;
    QCoro::Task<void> hostKey = d.verifyHostKey(std::move(check));
    co_await hostKey;
    QCoro::Task<void> login = d.authenticate(std::move(password));
    co_await login;
    co_await d.openChannel();
    d.startPumping();
    co_return connection;
}

void SshConnection::write(const char *data, qsizetype size)
{
    // A negative size would turn into a huge size_t in the cast.
    if (size > 0)
        d->write(data, size_t(size));
}

void SshConnection::close()
{
    d->teardown(true);
}

bool SshConnection::isOpen() const
{
    return d->state == Impl::State::Open;
}

namespace {
QString bothDirections(const QString &out, const QString &in)
{
    if (out == in)
        return out;
    return out + QStringLiteral(" (out), ") + in + QStringLiteral(" (in)");
}
}  // namespace

QString SshConnection::negotiatedCipher() const
{
    return bothDirections(d->cipherOut, d->cipherIn);
}

QString SshConnection::negotiatedMac() const
{
    return bothDirections(d->macOut, d->macIn);
}
