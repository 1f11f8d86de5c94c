/*
 * Composes error texts and, through errorText, turns a caught exception back into text.
 */
#include "base/errors.h"

#include "base/sftp_names.h"

// Converts m_text because text is already moved from, so m_text must stay declared before m_utf8.
AppError::AppError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}

AppError AppError::raised(const QString &message)
{
    AppError error(QStringLiteral("Exception: ") + message);
    error.m_raised = true;
    return error;
}

// Code 4 with an empty message reads "Server error (code 4)".
StatusError::StatusError(uint32_t code, const QString &serverMessage)
    : AppError((serverMessage.isEmpty() ? QStringLiteral("Server error") : serverMessage)
               + QStringLiteral(" (code %1)").arg(code)),
      m_code(code),
      m_serverMessage(serverMessage)
{}

AppError pathError(const QString &path, const QString &reason)
{
    // Both arguments are filled in one pass, so a "%2" in the path stays literal.
    return AppError(QStringLiteral("%1: %2").arg(sftpnames::display(path), reason));
}

QString errorText(const std::exception &e)
{
    if (auto *app = dynamic_cast<const AppError *>(&e))
        return app->text();
    return QStringLiteral("Exception: ") + QString::fromLocal8Bit(e.what());
}

QString errorText(std::exception_ptr e)
{
    // Only rethrowing reveals the type; e must not be null.
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return errorText(ex);
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}
