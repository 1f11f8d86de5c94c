#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

// co_await nextTurn(): lets the event loop run once before the task goes on, so long work is
// cut into slices that never stall input or redraws.
struct nextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};
