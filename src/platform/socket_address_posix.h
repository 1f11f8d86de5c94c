#pragma once

#include <sys/socket.h>

class QHostAddress;

// Fills out with the IPv4 or IPv6 address and port, for connect(); false for any other kind of
// address.
bool socketAddress(const QHostAddress &address, int port, sockaddr_storage &out, socklen_t &length);
