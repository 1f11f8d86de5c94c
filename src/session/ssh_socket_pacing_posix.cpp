/*
 * Pumps straight away whenever a socket notifier fires, without resting it.
 */
#include "ssh_connection_impl.h"

const quint64 SshConnection::Impl::LibsshReadSize = 4096;

void SshConnection::Impl::onSocketReady(QSocketNotifier *)
{
    pump();
}
