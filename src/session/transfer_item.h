#pragma once

#include <QString>

#include <functional>

// One entry of the transfer queue, shared by reference between the queue and the running transfer.
struct TransferItem {
    static inline const QString Queued = QStringLiteral("Queued");
    static inline const QString Running = QStringLiteral("Running");
    static inline const QString Done = QStringLiteral("Done");
    static inline const QString Failed = QStringLiteral("Failed");
    static inline const QString Cancelled = QStringLiteral("Cancelled");
    static inline const QString Down = QStringLiteral("\u2193");
    static inline const QString Up = QStringLiteral("\u2191");

    TransferItem(QString direction, QString fileName, qint64 totalBytes)
        : fileName(std::move(fileName)), direction(std::move(direction)), totalBytes(totalBytes) {}

    QString fileName;
    QString direction;
    qint64 totalBytes = 0;
    qint64 doneBytes = 0;
    QString status = Queued;
    bool cancelRequested = false;
    QString error;  // why it failed, for the row's tooltip
    // Set by the running copy: ends its wait for the server when Cancel comes.
    std::function<void()> onCancel;

    // The row's Cancel: the copy stops before its next block, or at once while it waits.
    void requestCancel()
    {
        cancelRequested = true;
        if (onCancel)
            onCancel();
    }

    bool isActive() const { return status == Queued || status == Running; }
};
