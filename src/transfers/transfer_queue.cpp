// The transfer queue: its header label, automatic clearing of finished entries, Cancel and Remove,
// and what a running copy tells the queue and the local pane.
#include "transfers.h"

#include "base/errors.h"
#include "common/services.h"
#include "panes/panes.h"

#include <QDir>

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
        if (shown && m_localActivity.contains(QDir::cleanPath(*shown))) {
            ++m_localStamp;
            emit changed();
        }
    });
}

void TransferQueue::stop()
{
    m_localRereadTimer.stop();
    m_autoClearTimer.reset();
    m_scroll.reset();
    for (const auto &then : std::exchange(m_uploadsDone, {}))
        then();
}

bool TransferQueue::uploadsRunning() const
{
    if (m_uploadCommands > 0 || m_uploadCopies > 0)
        return true;
    const auto &transfers = m_items;
    return std::any_of(transfers.cbegin(), transfers.cend(),
                       [](const auto &t) { return t->direction == TransferItem::Up && t->isActive(); });
}

void TransferQueue::whenUploadsDone(std::function<void()> then)
{
    m_uploadsDone.push_back(std::move(then));
    uploadsMayBeDone();
}

void TransferQueue::uploadsMayBeDone()
{
    if (m_uploadsDone.empty() || uploadsRunning() || m_services.ended())
        return;
    // A later turn: the command or copy that just ended finishes its own turn first, and one
    // that starts meanwhile is waited for as well.
    QTimer::singleShot(0, this, [this] {
        if (m_uploadsDone.empty() || uploadsRunning() || m_services.ended())
            return;
        for (const auto &then : std::exchange(m_uploadsDone, {}))
            then();
    });
}

UploadHold::UploadHold(TransferQueue &queue) : m_queue(queue), m_alive(queue.m_services.guard())
{
    ++m_queue.m_uploadCommands;
}

UploadHold::~UploadHold()
{
    if (!m_alive)
        return;
    --m_queue.m_uploadCommands;
    m_queue.uploadsMayBeDone();
}

QString TransferQueue::downloadStatusLabel() const
{
    const auto &transfers = m_items;
    // Called at every redraw, so it must not walk a long queue each time. Any change of the list
    // detaches it from the copy kept here, and an entry never becomes active again, so while the
    // list is unchanged only the downloads that were active can still be.
    if (transfers.constData() != m_labelList.constData() || transfers.size() != m_labelList.size()) {
        m_labelList = transfers;
        m_activeDownloads.clear();
        for (const auto &t : transfers)
            if (t->direction == TransferItem::Down && t->isActive())
                m_activeDownloads.append(t.get());
    } else {
        m_activeDownloads.removeIf([](const TransferItem *t) { return !t->isActive(); });
    }
    return m_activeDownloads.isEmpty() ? m_downloadStatus : QStringLiteral("Downloading…");
}

void TransferQueue::checkAutoClear()
{
    if (m_services.ended())
        return;
    auto &transfers = m_items;
    if (std::any_of(transfers.cbegin(), transfers.cend(), [](const auto &t) { return t->isActive(); }))
        return;
    auto finished = [](const std::shared_ptr<TransferItem> &t, TransferItem::Direction direction) {
        return t->direction == direction && t->status == TransferItem::Done;
    };
    const bool download = std::any_of(transfers.cbegin(), transfers.cend(),
                                      [&](const auto &t) { return finished(t, TransferItem::Down); });
    const bool upload =
        std::any_of(transfers.cbegin(), transfers.cend(), [&](const auto &t) { return finished(t, TransferItem::Up); });
    if (!download && !upload)
        return;
    transfers.removeIf([](const auto &t) { return t->status == TransferItem::Done; });
    emit changed();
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

void TransferQueue::cancel(int index)
{
    auto &transfers = m_items;
    if (index < 0 || index >= transfers.size() || !transfers.at(index)->isActive())
        return;
    TransferItem &item = *transfers[index];
    item.requestCancel();
    item.status = TransferItem::Cancelled;
    emit changed();
    checkAutoClear();
    uploadsMayBeDone();
}

void TransferQueue::remove(int index)
{
    auto &transfers = m_items;
    if (index < 0 || index >= transfers.size() || transfers[index]->isActive())
        return;
    transfers.removeAt(index);
    emit changed();
    checkAutoClear();
    uploadsMayBeDone();
}

void TransferQueue::append(const std::shared_ptr<TransferItem> &item)
{
    m_items.append(item);
    emit changed();
    emit transferAdded(item);
}

void TransferQueue::fail(TransferItem &item, const QString &why)
{
    item.status = TransferItem::Failed;
    item.error = why;
    emit changed();
    uploadsMayBeDone();
}

void TransferQueue::failFolder(TransferItem::Direction direction, const QString &name, const QString &why)
{
    auto item = std::make_shared<TransferItem>(direction, name, 0);
    append(item);
    fail(*item, why);
    checkAutoClear();
}

std::shared_ptr<CopyControl> TransferQueue::controlFor(const std::shared_ptr<TransferItem> &item)
{
    auto control = std::make_shared<CopyControl>();
    control->cancelRequested = item->cancelRequested;
    item->copy = control;
    // The entry holds the control; the control only looks its entry up, so neither keeps the other.
    control->onProgress = [queue = this, alive = m_services.guard(), entry = std::weak_ptr<TransferItem>(item),
                           copy = control.get()] {
        const std::shared_ptr<TransferItem> shown = entry.lock();
        if (!shown || !alive)
            return;
        shown->doneBytes = copy->doneBytes;
        if (shown->status != TransferItem::Cancelled)
            shown->status = TransferItem::Running;
        emit queue->changed();
    };
    return control;
}

QCoro::Task<void> TransferQueue::awaitCopy(std::shared_ptr<TransferItem> item, QString localDir,
                                           QCoro::Task<void> copying)
{
    const Lifetime::Guard alive = m_services.guard();
    const bool upload = item->direction == TransferItem::Up;
    if (upload)
        ++m_uploadCopies;
    beginLocalActivity(localDir);
    std::exception_ptr error;
    try {
        co_await std::move(copying);
    } catch (...) {
        error = std::current_exception();
        item->error = errorText(error);
    }
    if (item->copy)
        item->doneBytes = item->copy->doneBytes;
    if (error)
        item->status = TransferItem::Failed;
    else if (item->status != TransferItem::Cancelled && item->copy)
        item->status =
            item->copy->outcome == CopyControl::Outcome::Cancelled ? TransferItem::Cancelled : TransferItem::Done;
    if (alive) {
        if (upload)
            --m_uploadCopies;
        endLocalActivity(localDir);
        checkAutoClear();
        emit changed();
        uploadsMayBeDone();
    }
    if (error)
        std::rethrow_exception(error);
}

void TransferQueue::beginLocalActivity(const QString &localDir)
{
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
    if (shown && QDir::cleanPath(*shown) == dir) {
        ++m_localStamp;
        emit changed();
    }
}

void TransferQueue::changeForTest(const std::function<void(Fields)> &change)
{
    change(Fields{m_items, m_downloadStatus, m_autoClearTimer});
    emit changed();
}
