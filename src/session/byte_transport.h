#pragma once

#include <QObject>
#include <QString>

#include <functional>

// A two-way byte stream that carries the SFTP channel: the SSH connection in the program, a pipe
// to a local sftp-server or a scripted peer in tests.
class ByteTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Queues bytes for the peer; never blocks.
    virtual void write(const char *data, qsizetype size) = 0;
    // Ends the stream on our side; onClosed is not called for it.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Bytes from the peer, delivered from the event loop (never from inside a library callback).
    std::function<void(const char *data, qsizetype size)> onData;
    // The stream ended by itself (EOF, error, lost peer); called at most once.
    std::function<void(const QString &reason)> onClosed;
};
