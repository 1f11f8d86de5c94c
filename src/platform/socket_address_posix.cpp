/*
 * Turns a Qt address and a port into the zeroed sockaddr_storage that socket calls take, with the
 * length of the form used. For an address of neither protocol, length stays untouched.
 */
#include "socket_address_posix.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

bool socketAddress(const QHostAddress &address, int port, sockaddr_storage &out, socklen_t &length)
{
    std::memset(&out, 0, sizeof out);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&out);
        in->sin_family = AF_INET;
        in->sin_port = htons(quint16(port));
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(quint16(port));
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        // These 16 bytes are in network order already, whereas toIPv4Address gives a host-order
        // number that needs htonl.
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        bool ok = false;
        const uint scope = address.scopeId().toUInt(&ok);
        // A scope of "3" becomes 3; with no scope the empty text does not parse and gives 0.
        in6->sin6_scope_id = ok ? scope : 0;
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}
