#include "ssh_connection_impl.h"

#include <QTimer>

namespace {

constexpr qint64 kReadRestIntervalMs = 8;

}  // namespace

const quint64 SshConnection::Impl::LibsshReadSize = 256 * 1024;

void SshConnection::Impl::onSocketReady(QSocketNotifier *notifier)
{
    const bool reading = notifier == readNotifier.get();
    // Each rest costs a turn of the event loop and two calls that re-arm the socket, so reading
    // rests only when posted events have not had their turn for a while.
    if (!reading || !sinceReadRest.isValid() || sinceReadRest.elapsed() >= kReadRestIntervalMs) {
        notifier->setEnabled(false);
        writeResting = writeResting || !reading;
        // Set up before the pump, which may end the connection; gone with the notifier.
        QTimer::singleShot(0, notifier, [this, notifier, reading] {
            if (reading) {
                notifier->setEnabled(true);
                sinceReadRest.start();
            } else {
                writeResting = false;
                updateWriteNotifier();
            }
        });
    }
    pump();
}
