#pragma once

#include <QString>

#include <cstdint>
#include <exception>

// Every error that an operation raises carries the text the user sees behind a caller's prefix
// ("Delete failed: " + text()).
class AppError : public std::exception {
public:
    explicit AppError(QString text);
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// An error the program raises itself; its text is "Exception: " followed by the message.
class AppException : public AppError {
public:
    explicit AppException(const QString &message);
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// An operation that needs the connection ran without one: "Exception: Not connected".
class NotConnectedError : public AppException {
public:
    NotConnectedError() : AppException(QStringLiteral("Not connected")) {}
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

// The text of any exception as the user sees it.
QString errorText(const std::exception &e);
QString errorText(std::exception_ptr e);
