/*
 * Runs a task nobody awaits: watch() keeps it in its own coroutine frame, which lives on after the
 * handle is dropped, and catches whatever escapes.
 */
#include "detached.h"

#include <QPointer>

namespace {

QCoro::Task<void> watch(QPointer<QObject> context, QCoro::Task<void> task,
                        std::function<void(std::exception_ptr)> onError)
{
    try {
        co_await std::move(task);
    } catch (...) {
        if (context && onError)
            onError(std::current_exception());
    }
}

}  // namespace

void startDetached(QObject *context, QCoro::Task<void> task, std::function<void(std::exception_ptr)> onError)
{
    auto watching = watch(QPointer<QObject>(context), std::move(task), std::move(onError));
}
