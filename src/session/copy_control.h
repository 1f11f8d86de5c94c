#pragma once

#include <QtGlobal>

#include <algorithm>
#include <functional>

// The part of a transfer that a streamed copy updates: its figures, its status and the request to
// stop. The transfer queue's entry is one; other callers use it as it is.
class CopyControl {
public:
    enum class Status { Queued, Running, Done, Failed, Cancelled };

    // Without a size, the copy's own figure serves: the file's size, or the bytes so far when
    // larger. A size given here stands, whatever the copy finds.
    CopyControl() = default;
    explicit CopyControl(qint64 totalBytes) : m_totalBytes(totalBytes), m_totalGiven(true) {}
    virtual ~CopyControl() = default;
    CopyControl(const CopyControl &) = delete;
    CopyControl &operator=(const CopyControl &) = delete;

    qint64 totalBytes() const { return m_totalBytes; }
    qint64 doneBytes() const { return m_doneBytes; }
    Status status() const { return m_status; }
    bool cancelRequested() const { return m_cancelRequested; }
    bool isActive() const { return m_status == Status::Queued || m_status == Status::Running; }

    // Stops the copy before its next block, or at once while it waits for the server. It shows as
    // cancelled from now on, unless it fails on its way out.
    void cancel()
    {
        m_cancelRequested = true;
        if (isActive())
            m_status = Status::Cancelled;
        if (m_wake)
            m_wake();
    }

    // The running copy's side.
    void copyStarting(qint64 expected)
    {
        if (!m_totalGiven)
            m_totalBytes = expected;
    }
    void blockDone(qint64 offset, qint64 expected)
    {
        m_doneBytes = offset;
        if (!m_totalGiven)
            m_totalBytes = std::max(expected, offset);
        if (m_status == Status::Queued)
            m_status = Status::Running;
        progressed();
    }
    void copyCancelled() { m_status = Status::Cancelled; }
    // A cancel that came too late to stop it still shows as a cancel.
    void copyEnded(bool failed)
    {
        if (failed)
            m_status = Status::Failed;
        else if (m_status != Status::Cancelled)
            m_status = Status::Done;
    }
    void setWake(std::function<void()> wake) { m_wake = std::move(wake); }
    bool hasWake() const { return bool(m_wake); }

protected:
    // After each block, with the figures current.
    virtual void progressed() {}
    void setStatus(Status status) { m_status = status; }
    void setDoneBytes(qint64 doneBytes) { m_doneBytes = doneBytes; }

private:
    qint64 m_totalBytes = 0;
    qint64 m_doneBytes = 0;
    Status m_status = Status::Queued;
    bool m_cancelRequested = false;
    bool m_totalGiven = false;
    std::function<void()> m_wake;  // set by the running copy
};
