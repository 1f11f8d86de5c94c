#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>

class QHostAddress;

// A TCP socket, non-blocking from the start, for a library that drives the connection through its
// native handle. Each platform has its form: tcp_socket_posix.cpp here.
// The Winsock form goes in tcp_socket_windows.cpp.
class TcpSocket {
public:
    // A descriptor, or a SOCKET on Windows: what QSocketNotifier and libssh take.
    using Handle = qintptr;

    enum class Connect { Done, Pending, Failed };

    TcpSocket() = default;
    ~TcpSocket() { close(); }
    TcpSocket(TcpSocket &&other) noexcept : m_handle(other.release()), m_error(std::move(other.m_error)) {}
    TcpSocket &operator=(TcpSocket &&other) noexcept
    {
        if (this != &other) {
            close();
            m_handle = other.release();
            m_error = std::move(other.m_error);
        }
        return *this;
    }

    // Opens a socket for address (IPv4 or IPv6) and starts connecting it to port, without waiting.
    // Pending: once handle() is writable, finishConnect() tells how it went; closing the socket
    // before that abandons the connect. Failed: error() says why, and the socket is closed.
    Connect startConnect(const QHostAddress &address, int port);
    bool finishConnect();
    QString error() const { return m_error; }

    // The bytes that have arrived, left in place for the next reader: their count, 0 once the peer
    // has closed, or WouldBlock when none are there yet. Throws AppError when the read fails.
    static constexpr qint64 WouldBlock = -1;
    qint64 peek(char *data, qint64 size);
    // Whether the peer has closed its side, without reading.
    bool peerHungUp() const;
    // Sends what the socket takes now, never waiting and never raising a signal: a last word
    // before closing.
    void sendWithoutWaiting(const char *data, qint64 size);

    // A second handle on the same connection, for a library that closes the handle it is given.
    // Throws AppError.
    TcpSocket duplicate() const;
    // Makes the socket non-blocking again after a library changed that. Throws AppError.
    void makeNonBlocking();

    bool isOpen() const { return m_handle != NoHandle; }
    Handle handle() const { return m_handle; }
    // Gives the handle up without closing it.
    Handle release() { return std::exchange(m_handle, NoHandle); }
    void close();

private:
    static constexpr Handle NoHandle = -1;
    explicit TcpSocket(Handle handle) : m_handle(handle) {}

    Handle m_handle = NoHandle;
    QString m_error;
};
