#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>

// co_await nextTurn(): lets the event loop handle everything that is waiting (input, redraws,
// timers) before the task goes on, so long work is cut into slices that never stall the window.
// A zero timer runs only once nothing else is pending.
struct nextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        QTimer::singleShot(0, QCoreApplication::instance(), [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};
