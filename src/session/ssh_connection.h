#pragma once

#include "abort_token.h"
#include "byte_transport.h"
#include "ssh_options.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

// What the host-key hook is told about the server's key.
struct HostKeyInfo {
    QString algorithm;    // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
    QByteArray blob;      // the key blob as sent in the key exchange
    QString fingerprint;  // "SHA256:" + unpadded base64 of the SHA-256 digest of the blob
};

// Decides after the key exchange whether the connection may go on. Throwing an AppError refuses
// the key with that error; returning false refuses it too.
using HostKeyCheck = std::function<QCoro::Task<bool>(const HostKeyInfo &)>;

// One SSH connection with one "session" channel running the "sftp" subsystem, driven by the Qt
// event loop. Bytes of the channel go out through write() and come in through the data handler.
class SshConnection : public ByteTransport {
    Q_OBJECT
public:
    using Options = SshOptions;

    // The error of an opening step that ran out of time: "Timed out during the key exchange: ...".
    static QString stepTimedOut(const QString &step, std::chrono::milliseconds limit);

    ~SshConnection() override;

    // Connects, verifies the host key through check, authenticates with the password, opens the
    // channel and requests the subsystem. Throws AppError on every failure, also when a step after
    // the identification outlasts options.stepTimeout (the user's host-key answer is not timed).
    // Aborting the token closes the socket at once and ends the open with "Connection aborted"
    // from the event loop; a host-key answer that comes later is dropped and nothing more is sent.
    static QCoro::Task<std::unique_ptr<SshConnection>> open(QString host, int port, QString user, QString password,
                                                            HostKeyCheck check, Options options,
                                                            std::shared_ptr<AbortToken> abort = {});

    // Queues bytes for the channel; never blocks. onData receives the channel's data outside
    // libssh's callbacks; onClosed is called once when the connection or channel ends by itself
    // (EOF, close, error, lost peer). Both are members of ByteTransport.
    void write(const char *data, qsizetype size) override;

    // Sends channel EOF and CLOSE, then closes the socket. No SSH_MSG_DISCONNECT.
    void close() override;
    bool isOpen() const override;

    // Negotiated algorithms, for reports: "cipher / MAC" in each direction.
    QString negotiatedCipher() const;
    QString negotiatedMac() const;

private:
    SshConnection();
    struct Impl;
    std::unique_ptr<Impl> d;
};
