/*
 * Implements the socket on Winsock, with the same results as the POSIX form. startConnect() makes
 * sure Winsock is started, creates the socket, makes it non-blocking and begins the connect;
 * finishConnect() collects the result, whether at once or after a Pending. Errors come from
 * WSAGetLastError() rather than errno, and must be read before another Winsock call can replace
 * them.
 */
#include "tcp_socket.h"

#include "base/errors.h"
#include "windows/system_error.h"

#include <QHostAddress>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace {

// Handles are stored signed: INVALID_SOCKET, all bits set, becomes -1 as a qintptr, the same value
// as NoHandle.
SOCKET socketOf(qintptr handle)
{
    return SOCKET(handle);
}

QString socketError(int code)
{
    return systemErrorText(DWORD(code));
}

// Winsock is counted per process; the program keeps its one start for its whole run.
bool startWinsock()
{
    // The static runs its initializer once, even with several threads calling, and a failed start
    // is remembered as well.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Fills out and length for connect(); returns false for an address that is neither IPv4 nor IPv6.
bool socketAddress(const QHostAddress &address, int port, sockaddr_storage &out, int &length)
{
    std::memset(&out, 0, sizeof out);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&out);
        in->sin_family = AF_INET;
        // Ports and IPv4 addresses go in network byte order: port 22 is stored as the bytes 0 and
        // 22.
        in->sin_port = ::htons(u_short(port));
        in->sin_addr.s_addr = ::htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = ::htons(u_short(port));
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        bool ok = false;
        // Only a numeric scope is understood: "12" gives 12, while an interface name fails to
        // parse and gives 0.
        const uint scope = address.scopeId().toUInt(&ok);
        in6->sin6_scope_id = ok ? scope : 0;
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

}  // namespace

TcpSocket::Connect TcpSocket::startConnect(const QHostAddress &address, int port)
{
    close();
    if (!startWinsock()) {
        m_error = socketError(::WSAGetLastError());
        return Connect::Failed;
    }
    sockaddr_storage addr;
    int addrLength = 0;
    if (!socketAddress(address, port, addr, addrLength)) {
        m_error = socketError(WSAEADDRNOTAVAIL);
        return Connect::Failed;
    }
    // The no-inherit flag keeps child processes from holding the connection open after this one
    // closes it.
    const SOCKET s = ::WSASocketW(addr.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        m_error = socketError(::WSAGetLastError());
        return Connect::Failed;
    }
    m_handle = qintptr(s);
    // Winsock sets non-blocking mode in a separate call, which must precede connect() or that
    // would wait. Its exception is turned into Failed here, since callers of startConnect() expect
    // a result and error().
    try {
        makeNonBlocking();
    } catch (const AppError &error) {
        m_error = error.text();
        close();
        return Connect::Failed;
    }
    if (::connect(s, reinterpret_cast<sockaddr *>(&addr), addrLength) != 0) {
        const int error = ::WSAGetLastError();
        // WSAEWOULDBLOCK is the normal answer of a non-blocking connect that has begun.
        if (error == WSAEWOULDBLOCK || error == WSAEINPROGRESS)
            return Connect::Pending;
        m_error = socketError(error);
        close();
        return Connect::Failed;
    }
    return finishConnect() ? Connect::Done : Connect::Failed;
}

bool TcpSocket::finishConnect()
{
    const SOCKET s = socketOf(m_handle);
    int error = 0;
    int length = sizeof error;
    // The outcome of the connect is kept in SO_ERROR; 0 also stands while it is still running, so
    // call this only once the handle is writable.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0)
        error = ::WSAGetLastError();
    if (error != 0) {
        m_error = socketError(error);
        close();
        return false;
    }
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
    return true;
}

qint64 TcpSocket::peek(char *data, qint64 size)
{
    // recv() takes an int length, so a larger size is capped; the caller may get fewer bytes than
    // asked for anyway.
    const int n = ::recv(socketOf(m_handle), data, int(std::min<qint64>(size, INT_MAX)), MSG_PEEK);
    if (n >= 0)
        return qint64(n);
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK)
        return WouldBlock;
    throw AppError(socketError(error));
}

bool TcpSocket::peerHungUp() const
{
    WSAPOLLFD p{};
    p.fd = socketOf(m_handle);
    // POLLHUP and POLLERR are reported without being requested; WSAPoll does not accept them in
    // events.
    p.events = POLLRDNORM;
    if (::WSAPoll(&p, 1, 0) <= 0)
        return false;
    return (p.revents & (POLLHUP | POLLERR)) != 0;
}

void TcpSocket::sendWithoutWaiting(const char *data, qint64 size)
{
    // Windows raises no signal on a closed connection; the socket is non-blocking.
    ::send(socketOf(m_handle), data, int(std::min<qint64>(size, INT_MAX)), 0);
}

TcpSocket TcpSocket::duplicate() const
{
    // The description is made for this same process, and opening a socket from it gives a second
    // handle on the one connection. Closing either handle leaves the other usable.
    WSAPROTOCOL_INFOW info;
    if (::WSADuplicateSocketW(socketOf(m_handle), ::GetCurrentProcessId(), &info) != 0)
        throw AppError(socketError(::WSAGetLastError()));
    const SOCKET s = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        throw AppError(socketError(::WSAGetLastError()));
    return TcpSocket(qintptr(s));
}

void TcpSocket::makeNonBlocking()
{
    u_long on = 1;
    if (::ioctlsocket(socketOf(m_handle), FIONBIO, &on) != 0)
        throw AppError(socketError(::WSAGetLastError()));
}

void TcpSocket::close()
{
    // release() resets m_handle before the close, so the destructor does not close the same socket
    // twice.
    if (m_handle != NoHandle)
        ::closesocket(socketOf(release()));
}
