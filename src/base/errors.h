#pragma once

#include <QString>

#include <cstdint>
#include <exception>

// The one error type of the program. Its text is what the user sees behind the prefix of the
// operation that failed ("Delete failed: " + text()). An error the program finds itself reads
// "Exception: " and the message (raised()); one passed on from the server, the OS or a library
// reads as that source worded it.
class AppError : public std::exception {
public:
    explicit AppError(QString text);
    static AppError raised(const QString &message);
    const QString &text() const { return m_text; }
    bool isRaised() const { return m_raised; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
    bool m_raised = false;
};

// An operation that needs the connection ran without one: "Exception: Not connected".
class NotConnectedError : public AppError {
public:
    NotConnectedError() : AppError(raised(QStringLiteral("Not connected"))) {}
};

// A status reply of the SFTP server, with the server's own message and the numeric code.
class StatusError : public AppError {
public:
    StatusError(uint32_t code, const QString &serverMessage);
    uint32_t code() const { return m_code; }
    const QString &serverMessage() const { return m_serverMessage; }

private:
    uint32_t m_code;
    QString m_serverMessage;
};

// The channel or connection went away under a request.
class ConnectionClosedError : public AppError {
public:
    explicit ConnectionClosedError(const QString &text = QStringLiteral("Connection closed")) : AppError(text) {}
};

// A local file's failure: its path as the user reads it, then the system's reason.
AppError pathError(const QString &path, const QString &reason);

// The text of any exception as the user sees it.
QString errorText(const std::exception &e);
QString errorText(std::exception_ptr e);
