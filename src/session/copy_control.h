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

    bool hasWake() const { return bool(m_wake); }  // whether a copy still runs on it

    // The running copy's side, which only the copy drives: it makes one for its whole run. While
    // it lives, Cancel also calls wake.
    class Run {
    public:
        Run(CopyControl &control, std::function<void()> wake) : m_control(control)
        {
            m_control.m_wake = std::move(wake);
        }
        ~Run() { m_control.m_wake = nullptr; }
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;

        void starting(qint64 expected)
        {
            if (!m_control.m_totalGiven)
                m_control.m_totalBytes = expected;
        }
        void blockDone(qint64 offset, qint64 expected)
        {
            m_control.m_doneBytes = offset;
            if (!m_control.m_totalGiven)
                m_control.m_totalBytes = std::max(expected, offset);
            if (m_control.m_status == Status::Queued)
                m_control.m_status = Status::Running;
            m_control.progressed();
        }
        void cancelled() { m_control.m_status = Status::Cancelled; }
        // A cancel that came too late to stop it still shows as a cancel.
        void ended(bool failed)
        {
            if (failed)
                m_control.m_status = Status::Failed;
            else if (m_control.m_status != Status::Cancelled)
                m_control.m_status = Status::Done;
        }

    private:
        CopyControl &m_control;
    };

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
    std::function<void()> m_wake;  // while a copy runs
};
