#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

// Starts a task that nobody awaits: it runs on by itself, and an error that escapes it goes to
// onError instead of into the void. Once context is gone, so is the route: the error is dropped.
void startDetached(QObject *context, QCoro::Task<void> task, std::function<void(std::exception_ptr)> onError);
