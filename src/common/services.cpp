/*
 * Queues notifications and runs operations so that their failures end up in that queue.
 * showSnack() fills it and the single-shot timer drives showNextSnack() until it is empty. After
 * end() nothing more is queued.
 */
#include "common/services.h"

#include "base/errors.h"
#include "common/detached.h"

HomeServices::HomeServices(HomeUi &ui, QObject *parent) : QObject(parent), m_ui(ui)
{
    m_snackTimer.setSingleShot(true);
    m_snackTimer.setInterval(SnackMilliseconds);
    QObject::connect(&m_snackTimer, &QTimer::timeout, this, &HomeServices::showNextSnack);
}

void HomeServices::showSnack(const QString &message)
{
    if (ended())
        return;
    m_snackQueue.append(message);
    // While a message is showing, the timer will fetch this one; calling now would cut the current
    // one short.
    if (!m_snack)
        showNextSnack();
}

void HomeServices::showNextSnack()
{
    if (m_snackQueue.isEmpty()) {
        m_snack.reset();
    } else {
        m_snack = m_snackQueue.takeFirst();
        m_snackTimer.start();
    }
    emit snackChanged();
}

void HomeServices::copyToClipboard(const QString &text)
{
    if (m_ui.setClipboardText(text))
        showSnack(QStringLiteral("Copied: ") + text);
}

QCoro::Task<void> HomeServices::reported(Operation operation, QCoro::Task<void> task)
{
    // Taken before the wait, because this object may be gone when the task fails.
    const Lifetime::Guard alive = guard();
    try {
        co_await std::move(task);
    } catch (...) {
        if (alive)
            showSnack(failurePrefix(operation) + errorText(std::current_exception()));
    }
}

void HomeServices::runDetached(QCoro::Task<void> task, Operation operation)
{
    // startDetached() calls this only while the context object exists, so capturing this is
    // enough.
    startDetached(this, std::move(task), [this, operation](std::exception_ptr error) {
        if (!ended())
            showSnack(failurePrefix(operation) + errorText(error));
    });
}

void HomeServices::start(QCoro::Task<void> operation)
{
    startDetached(this, std::move(operation), [this](std::exception_ptr error) {
        if (!ended())
            showSnack(errorText(error));
    });
}

void HomeServices::runQuietly(QCoro::Task<void> task)
{
    startDetached(this, std::move(task), {});
}

void HomeServices::end()
{
    if (ended())
        return;
    // Marked as ended before the signal, so a notification raised by a handler of ending() is
    // dropped.
    m_lifetime.end();
    m_snackTimer.stop();
    m_snackQueue.clear();
    emit ending();
}

void HomeServices::endProgram(int exitCode)
{
    end();
    m_ui.endProgram(exitCode);
}
