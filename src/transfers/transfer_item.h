#pragma once

#include "session/copy_control.h"

#include <QString>

#include <memory>

// One entry of the transfer queue, shared by reference between the queue and the copy it shows.
struct TransferItem {
    enum class Direction { Down, Up };
    enum class Status { Queued, Running, Done, Failed, Cancelled };
    static constexpr Direction Down = Direction::Down;
    static constexpr Direction Up = Direction::Up;
    static constexpr Status Queued = Status::Queued;
    static constexpr Status Running = Status::Running;
    static constexpr Status Done = Status::Done;
    static constexpr Status Failed = Status::Failed;
    static constexpr Status Cancelled = Status::Cancelled;

    TransferItem(Direction direction, QString fileName, qint64 totalBytes)
        : fileName(std::move(fileName)), direction(direction), totalBytes(totalBytes)
    {}

    QString fileName;
    Direction direction;
    qint64 totalBytes = 0;
    qint64 doneBytes = 0;
    Status status = Queued;
    bool cancelRequested = false;
    QString error;                      // why it failed, for the row's tooltip
    std::shared_ptr<CopyControl> copy;  // the running copy, once it started

    // The row's Cancel: the copy stops before its next block, or at once while it waits.
    void requestCancel()
    {
        cancelRequested = true;
        if (copy)
            copy->cancel();
    }

    bool isActive() const { return status == Queued || status == Running; }
};

// The texts a row shows: "↓" or "↑", and "Queued", "Running", "Done", "Failed" or "Cancelled".
QString directionText(TransferItem::Direction direction);
QString statusText(TransferItem::Status status);
