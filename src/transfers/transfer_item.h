#pragma once

#include "session/copy_control.h"

#include <QString>

#include <functional>

class TransferQueue;

// One transfer: the queue's entry, and the record its streamed copy updates. The queue makes and
// owns it; each change reaches the queue, which says it changed.
class TransferItem final : public CopyControl {
public:
    enum class Direction { Down, Up };
    using Status = CopyControl::Status;
    static constexpr Direction Down = Direction::Down;
    static constexpr Direction Up = Direction::Up;
    static constexpr Status Queued = Status::Queued;
    static constexpr Status Running = Status::Running;
    static constexpr Status Done = Status::Done;
    static constexpr Status Failed = Status::Failed;
    static constexpr Status Cancelled = Status::Cancelled;

    TransferItem(Direction direction, QString fileName, qint64 totalBytes)
        : CopyControl(totalBytes), m_fileName(std::move(fileName)), m_direction(direction)
    {}

    const QString &fileName() const { return m_fileName; }
    Direction direction() const { return m_direction; }
    const QString &error() const { return m_error; }  // why it failed, for the row's tooltip

    // Tests set the figures through this; the queue hears of it as of a copy's progress.
    struct Fields {
        Status status;
        qint64 doneBytes;
        QString error;
    };
    void changeForTest(const std::function<void(Fields &)> &change);

private:
    friend class TransferQueue;
    void progressed() override;
    void fail(const QString &why)
    {
        setStatus(Failed);
        m_error = why;
    }

    QString m_fileName;
    Direction m_direction;
    QString m_error;
    TransferQueue *m_queue = nullptr;  // while it is in the queue's list
};

// The texts a row shows: "↓" or "↑", and "Queued", "Running", "Done", "Failed" or "Cancelled".
QString directionText(TransferItem::Direction direction);
QString statusText(TransferItem::Status status);
