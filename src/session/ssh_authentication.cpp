/*
 * Logs in on the non-blocking libssh session: each attempt is repeated while libssh answers AGAIN,
 * suspending on the socket in between, and keep-alives start only after one succeeds.
 */
#include "ssh_connection_impl.h"

#include <QScopeGuard>

QCoro::Task<void> SshConnection::Impl::authenticate(QString password)
{
    QByteArray secret = password.toUtf8();
    // Also runs when a throw, or destruction of the suspended coroutine, ends the login.
    const auto wipe = qScopeGuard([&secret] { secret.fill('\0'); });
    beginStep(QStringLiteral("during authentication"));

    int rc;
    while ((rc = ssh_userauth_password(session, nullptr, secret.constData())) == SSH_AUTH_AGAIN)
        co_await awaitSocket();
    if (rc == SSH_AUTH_ERROR)
        throw AppError(libsshError());
    // Denied or only partly accepted: a server that asks for no password may still accept "none".
    if (rc != SSH_AUTH_SUCCESS) {
        while ((rc = ssh_userauth_none(session, nullptr)) == SSH_AUTH_AGAIN)
            co_await awaitSocket();
        if (rc == SSH_AUTH_ERROR)
            throw AppError(libsshError());
        if (rc != SSH_AUTH_SUCCESS)
            throw AppError(QStringLiteral("All authentication methods failed"));
    }
    startKeepAlive();
}
