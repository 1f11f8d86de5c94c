#pragma once

#include <functional>
#include <utility>

// Lets an owner end a running step from outside, at once. The step sets a hook while it runs;
// abort() calls it once. The hook must not resume the step inside the call: it ends what the step
// waits for and lets it resume from the event loop.
class AbortToken {
public:
    void abort()
    {
        if (m_aborted)
            return;
        m_aborted = true;
        if (auto hook = std::exchange(m_hook, nullptr))
            hook();
    }
    bool isAborted() const { return m_aborted; }

    void setHook(std::function<void()> hook) { m_hook = std::move(hook); }
    void clearHook() { m_hook = nullptr; }

private:
    bool m_aborted = false;
    std::function<void()> m_hook;
};
