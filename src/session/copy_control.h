#pragma once

#include <QtGlobal>

#include <functional>

// What the caller of a streamed copy sees of it and may do to it. The copy does not know who asked:
// the transfer queue turns this into a queue row, other callers read it as it is.
struct CopyControl {
    enum class Outcome { Running, Done, Failed, Cancelled };

    std::function<void()> onProgress;  // after each block, with the figures below current
    qint64 totalBytes = 0;             // the size known when the copy started, or the bytes so far
    qint64 doneBytes = 0;
    Outcome outcome = Outcome::Running;

    // Stops the copy before its next block, or at once while it waits for the server.
    void cancel()
    {
        cancelRequested = true;
        if (onCancel)
            onCancel();
    }
    bool cancelRequested = false;
    std::function<void()> onCancel;  // set by the running copy
};
