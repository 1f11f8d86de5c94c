// The transfer queue: its header label, automatic clearing of finished entries, Cancel and Remove,
// and what a running copy tells the queue and the local pane.
#include "transfers.h"

#include "base/errors.h"
#include "common/services.h"
#include "panes/panes.h"

#include <QDir>
#include <QMetaMethod>

#include <algorithm>
#include <utility>

QString directionText(TransferItem::Direction direction)
{
    return direction == TransferItem::Down ? QStringLiteral("\u2193") : QStringLiteral("\u2191");
}

QString statusText(TransferItem::Status status)
{
    switch (status) {
    case TransferItem::Queued:
        return QStringLiteral("Queued");
    case TransferItem::Running:
        return QStringLiteral("Running");
    case TransferItem::Done:
        return QStringLiteral("Done");
    case TransferItem::Failed:
        return QStringLiteral("Failed");
    case TransferItem::Cancelled:
        return QStringLiteral("Cancelled");
    }
    return {};
}

// The timer is only set up here. beginLocalActivity() starts it with the first copy, so an idle
// queue has no ticks.
TransferQueue::TransferQueue(HomeServices &services, const LocalPaneControl &localPane)
    : m_services(services), m_localPane(localPane), m_scroll(std::make_unique<ScrollPosition>())
{
    m_localRereadTimer.setInterval(LocalRereadMs);
    QObject::connect(&m_localRereadTimer, &QTimer::timeout, this, [this] {
        // Stopped here rather than after each copy: a folder's files would start and stop it once each.
        if (m_localActivity.isEmpty()) {
            m_localRereadTimer.stop();
            return;
        }
        const std::optional<QString> &shown = m_localPane._localPath();
        // The keys of m_localActivity are cleaned paths, so the shown path is cleaned too: "/a/b/"
        // has to match the key "/a/b".
        if (shown && m_localActivity.contains(QDir::cleanPath(*shown))) {
            ++m_localStamp;
            emit changed();
        }
    });
}

// Tasks can hold an entry longer than the queue lives, through the shared pointers add() hands
// out, so each one is released before the list goes.
TransferQueue::~TransferQueue()
{
    for (const auto &item : std::as_const(m_items))
        release(item);
}

void TransferItem::progressed()
{
    // Null outside the queue's list: a copy that still reports after its entry was removed changes
    // its own figures and nobody else hears of it.
    if (m_queue)
        m_queue->transferChanged();
}

void TransferItem::changeForTest(const std::function<void(Fields &)> &change)
{
    // The callback works on a copy of the figures, so the entry keeps its old ones until the
    // callback returns.
    Fields fields{status(), doneBytes(), m_error};
    change(fields);
    setStatus(fields.status);
    setDoneBytes(fields.doneBytes);
    m_error = fields.error;
    progressed();
}

void TransferQueue::stop()
{
    for (const auto &item : std::as_const(m_items))
        release(item);
    m_localRereadTimer.stop();
    m_autoClearTimer.reset();
    m_scroll.reset();
    // Sent without asking uploadsRunning(): uploadsMayBeDone() stays silent once the services have
    // ended, so someone still waiting would otherwise not be told.
    emit uploadsIdle();
}

// Three sources, because none covers the others. A cancelled entry is no longer active while its
// copy is still ending, which m_uploadCopies covers; a command counts for as long as it exists,
// even when none of its entries is active.
bool TransferQueue::uploadsRunning() const
{
    if (m_uploadCopies > 0)
        return true;
    if (std::any_of(m_commands.cbegin(), m_commands.cend(),
                    [](const TransferCommand *c) { return c->direction() == TransferItem::Up; }))
        return true;
    return std::any_of(m_items.cbegin(), m_items.cend(),
                       [](const auto &t) { return t->direction() == TransferItem::Up && t->isActive(); });
}

void TransferQueue::uploadsMayBeDone()
{
    // Several ends in one turn share a single posted check, and none is posted while nobody
    // listens for uploadsIdle.
    if (m_idleCheckPosted || m_services.ended()
        || !isSignalConnected(QMetaMethod::fromSignal(&TransferQueue::uploadsIdle)))
        return;
    // A later turn: the command or copy that just ended finishes its own turn first, and one
    // that starts meanwhile is waited for as well.
    m_idleCheckPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_idleCheckPosted = false;
        if (!uploadsRunning() && !m_services.ended())
            emit uploadsIdle();
    });
}

// A command counts as running from construction to destruction, so its scope must span the whole
// piece of work.
TransferCommand::TransferCommand(TransferQueue &queue, TransferItem::Direction direction, QString name)
    : m_queue(queue), m_alive(queue.m_services.guard()), m_direction(direction), m_name(std::move(name))
{
    m_queue.m_commands.append(this);
}

TransferCommand::~TransferCommand()
{
    // The queue is held by reference and may be gone by now; the guard is asked before anything of
    // it is touched.
    if (!m_alive)
        return;
    m_queue.m_commands.removeOne(this);
    if (m_direction == TransferItem::Up)
        m_queue.uploadsMayBeDone();
}

QString TransferQueue::downloadStatusLabel() const
{
    const auto &transfers = m_items;
    // Called at every redraw, so it must not walk a long queue each time. Any change of the list
    // detaches it from the copy kept here, and an entry never becomes active again, so while the
    // list is unchanged only the downloads that were active can still be.
    if (transfers.constData() != m_labelList.constData() || transfers.size() != m_labelList.size()) {
        // Copying the list only shares its storage. The copy also keeps the entries alive, which
        // is what keeps the plain pointers in m_activeDownloads valid.
        m_labelList = transfers;
        m_activeDownloads.clear();
        for (const auto &t : transfers)
            if (t->direction() == TransferItem::Down && t->isActive())
                m_activeDownloads.append(t.get());
    } else {
        m_activeDownloads.removeIf([](const TransferItem *t) { return !t->isActive(); });
    }
    return m_activeDownloads.isEmpty() ? m_downloadStatus : QStringLiteral("Downloading…");
}

// Clears only when no entry is active in either direction, and then only the Done ones. With one
// download Done and another active nothing happens; once the second fails, the first is removed
// and the failed row stays.
void TransferQueue::checkAutoClear()
{
    if (m_services.ended())
        return;
    auto &transfers = m_items;
    if (std::any_of(transfers.cbegin(), transfers.cend(), [](const auto &t) { return t->isActive(); }))
        return;
    auto finished = [](const std::shared_ptr<TransferItem> &t, TransferItem::Direction direction) {
        return t->direction() == direction && t->status() == TransferItem::Done;
    };
    // Both are worked out before the removal below, since the Done entries they look for are gone
    // after it.
    const bool download = std::any_of(transfers.cbegin(), transfers.cend(),
                                      [&](const auto &t) { return finished(t, TransferItem::Down); });
    const bool upload =
        std::any_of(transfers.cbegin(), transfers.cend(), [&](const auto &t) { return finished(t, TransferItem::Up); });
    if (!download && !upload)
        return;
    transfers.removeIf([this](const auto &t) {
        const bool done = t->status() == TransferItem::Done;
        if (done)
            release(t);
        return done;
    });
    emit changed();
    // Uploads cleared on their own leave the download label, and a timer pending for it, as they
    // are.
    if (!download)
        return;
    m_downloadStatus = QStringLiteral("Download completed");
    m_autoClearTimer = std::make_unique<QTimer>();  // replacing a pending timer cancels it
    m_autoClearTimer->setSingleShot(true);
    QObject::connect(m_autoClearTimer.get(), &QTimer::timeout, this, [this] {
        if (m_services.ended())
            return;
        m_downloadStatus = QStringLiteral("Download status");
        emit changed();
    });
    m_autoClearTimer->start(m_autoClearMs);
}

void TransferQueue::cancel(TransferItem &item)
{
    if (!item.isActive() || find(item) == m_items.cend())
        return;
    item.cancel();
    emit changed();
    // The cancelled entry may have been the last active one, holding back the clearing of those
    // that are Done.
    checkAutoClear();
    // An upload still inside awaitCopy() stays counted there, so uploadsIdle waits for the copy
    // itself to end and not just for its entry.
    uploadsMayBeDone();
}

QList<std::shared_ptr<TransferItem>>::const_iterator TransferQueue::find(const TransferItem &item) const
{
    // Compared by address: two transfers of the same file name are separate entries.
    return std::find_if(m_items.cbegin(), m_items.cend(), [&](const auto &t) { return t.get() == &item; });
}

void TransferQueue::remove(const TransferItem &item)
{
    const auto at = find(item);
    // An active entry is left alone; it has to be cancelled or to end first.
    if (at == m_items.cend() || item.isActive())
        return;
    release(*at);
    // This may drop the last reference to the entry, so neither item nor the iterator is used from
    // here on.
    m_items.erase(at);
    emit changed();
    checkAutoClear();
    uploadsMayBeDone();
}

std::shared_ptr<TransferItem> TransferQueue::add(TransferItem::Direction direction, QString fileName, qint64 totalBytes)
{
    auto item = std::make_shared<TransferItem>(direction, std::move(fileName), totalBytes);
    // Adopted and listed before the signals go out, so a listener already finds the entry in the
    // queue.
    adopt(*item);
    m_items.append(item);
    emit changed();
    emit transferAdded(item);
    return item;
}

// Does not clear finished entries itself: a caller outside awaitCopy() follows it with
// checkAutoClear(), as failFolder() does.
void TransferQueue::fail(TransferItem &item, const QString &why)
{
    item.fail(why);
    emit changed();
    uploadsMayBeDone();
}

void TransferQueue::failFolder(TransferItem::Direction direction, const QString &name, const QString &why)
{
    // Gives a failure that belongs to no single file a row of its own, with a total of 0 bytes.
    fail(*add(direction, name, 0), why);
    checkAutoClear();
}

QCoro::Task<void> TransferQueue::awaitCopy(std::shared_ptr<TransferItem> item, QString localDir,
                                           QCoro::Task<void> copying)
{
    // Taken before the wait, because afterwards the queue and its m_services may no longer exist.
    const Lifetime::Guard alive = m_services.guard();
    const bool upload = item->direction() == TransferItem::Up;
    if (upload)
        ++m_uploadCopies;
    beginLocalActivity(localDir);
    std::exception_ptr error;
    try {
        co_await std::move(copying);
    } catch (...) {
        error = std::current_exception();
        // Works even if the queue is gone: the parameter shares ownership of the entry.
        item->fail(errorText(error));
    }
    if (alive) {
        if (upload)
            --m_uploadCopies;
        endLocalActivity(localDir);
        checkAutoClear();
        emit changed();
        uploadsMayBeDone();
    }
    // Outside the check above, so the caller learns of the failure whether or not the queue still
    // exists.
    if (error)
        std::rethrow_exception(error);
}

void TransferQueue::beginLocalActivity(const QString &localDir)
{
    // Counted per folder: two copies into one folder make 2, the first to end leaves 1 and the
    // rereads go on, the second brings it to 0 and the key is removed.
    ++m_localActivity[QDir::cleanPath(localDir)];
    if (!m_localRereadTimer.isActive() && !m_services.ended())
        m_localRereadTimer.start();
}

void TransferQueue::endLocalActivity(const QString &localDir)
{
    const QString dir = QDir::cleanPath(localDir);
    auto it = m_localActivity.find(dir);
    if (it != m_localActivity.end() && --*it <= 0)
        m_localActivity.erase(it);
    const std::optional<QString> &shown = m_localPane._localPath();
    // Every copy's end marks the shown folder as changed at once, as the timer may find no
    // activity left at its next tick and stop without doing so.
    if (shown && QDir::cleanPath(*shown) == dir) {
        ++m_localStamp;
        emit changed();
    }
}

void TransferQueue::changeForTest(const std::function<void(Fields)> &change)
{
    // All entries are released first and those in the list afterwards adopted, so an entry the
    // callback drops no longer reports here and one it adds does.
    for (const auto &item : std::as_const(m_items))
        release(item);
    change(Fields{m_items, m_downloadStatus, m_autoClearTimer});
    for (const auto &item : std::as_const(m_items))
        adopt(*item);
    emit changed();
}
