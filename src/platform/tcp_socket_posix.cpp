/*
 * Implements the socket on POSIX descriptors. startConnect() replaces any open descriptor and
 * reports Pending while the kernel is still connecting; finishConnect() then collects the result,
 * and an immediate connect passes through it too. A failed connect leaves its text in m_error and
 * the handle closed, while peek(), duplicate() and makeNonBlocking() throw.
 */
#include "tcp_socket.h"

#include "base/errors.h"
#include "socket_address_posix.h"

#include <QHostAddress>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString osError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

}  // namespace

TcpSocket::Connect TcpSocket::startConnect(const QHostAddress &address, int port)
{
    close();
    sockaddr_storage addr;
    socklen_t addrLength = 0;
    if (!socketAddress(address, port, addr, addrLength)) {
        m_error = osError(EADDRNOTAVAIL);
        return Connect::Failed;
    }
    // Both flags take effect at creation, so connect() cannot block and a program started
    // meanwhile does not inherit the descriptor.
    const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = osError(errno);
        return Connect::Failed;
    }
    m_handle = fd;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), addrLength) != 0) {
        const int error = errno;
        // An interrupted connect carries on in the background, just like one in progress.
        if (error == EINPROGRESS || error == EINTR)
            return Connect::Pending;
        m_error = osError(error);
        close();
        return Connect::Failed;
    }
    return finishConnect() ? Connect::Done : Connect::Failed;
}

bool TcpSocket::finishConnect()
{
    const int fd = int(m_handle);
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR is 0 both on success and while still connecting, so this must wait until the handle
    // is writable.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        m_error = osError(error);
        close();
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

qint64 TcpSocket::peek(char *data, qint64 size)
{
    for (;;) {
        // size must be above 0: an empty buffer also yields 0, which callers take as a closed
        // peer.
        const ssize_t n = ::recv(int(m_handle), data, size_t(size), MSG_PEEK);
        if (n >= 0)
            return qint64(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return WouldBlock;
        throw AppError(osError(errno));
    }
}

bool TcpSocket::peerHungUp() const
{
    pollfd p{int(m_handle), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void TcpSocket::sendWithoutWaiting(const char *data, qint64 size)
{
    [[maybe_unused]] const ssize_t sent = ::send(int(m_handle), data, size_t(size), MSG_NOSIGNAL);
}

TcpSocket TcpSocket::duplicate() const
{
    // The two descriptors share their status flags, so a change of blocking mode through one
    // affects both.
    const int fd = ::fcntl(int(m_handle), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw AppError(osError(errno));
    return TcpSocket(fd);
}

void TcpSocket::makeNonBlocking()
{
    const int fd = int(m_handle);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        throw AppError(osError(errno));
}

void TcpSocket::close()
{
    // release() clears m_handle first, so a repeated close() does nothing.
    if (m_handle != NoHandle)
        ::close(int(release()));
}
