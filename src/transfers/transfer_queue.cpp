// The transfer queue: its header label, automatic clearing of finished entries, Cancel and Remove.
#include "home/quelm_file_home_state.h"

#include <algorithm>

QString QuelmFileHomeState::_downloadStatusLabel() const
{
    // Called at every redraw, so it must not walk a long queue each time. Any change of the list
    // detaches it from the copy kept here, and an entry never becomes active again, so while the
    // list is unchanged only the downloads that were active can still be.
    if (_transfers.constData() != m_labelList.constData() || _transfers.size() != m_labelList.size()) {
        m_labelList = _transfers;
        m_activeDownloads.clear();
        for (const auto &t : _transfers)
            if (t->direction == TransferItem::Down && t->isActive())
                m_activeDownloads.append(t.get());
    } else {
        m_activeDownloads.removeIf([](const TransferItem *t) { return !t->isActive(); });
    }
    return m_activeDownloads.isEmpty() ? _downloadStatus : QStringLiteral("Downloading…");
}

void QuelmFileHomeState::_checkAutoClearTransfers()
{
    if (m_tornDown)
        return;
    if (std::any_of(_transfers.cbegin(), _transfers.cend(), [](const auto &t) { return t->isActive(); }))
        return;
    auto finished = [](const std::shared_ptr<TransferItem> &t, const QString &direction) {
        return t->direction == direction && t->status == TransferItem::Done;
    };
    const bool download = std::any_of(_transfers.cbegin(), _transfers.cend(),
                                      [&](const auto &t) { return finished(t, TransferItem::Down); });
    const bool upload = std::any_of(_transfers.cbegin(), _transfers.cend(),
                                    [&](const auto &t) { return finished(t, TransferItem::Up); });
    if (!download && !upload)
        return;
    _transfers.removeIf([](const auto &t) { return t->status == TransferItem::Done; });
    notifyChanged();
    if (!download)
        return;
    _downloadStatus = QStringLiteral("Download completed");
    _autoClearTimer = std::make_unique<QTimer>();  // replacing a pending timer cancels it
    _autoClearTimer->setSingleShot(true);
    QObject::connect(_autoClearTimer.get(), &QTimer::timeout, this, [this] {
        if (m_tornDown)
            return;
        _downloadStatus = QStringLiteral("Download status");
        notifyChanged();
    });
    _autoClearTimer->start(m_autoClearMs);
}

void QuelmFileHomeState::_cancelTransfer(int index)
{
    if (index < 0 || index >= _transfers.size() || !_transfers.at(index)->isActive())
        return;
    TransferItem &item = *_transfers[index];
    item.requestCancel();
    item.status = TransferItem::Cancelled;
    notifyChanged();
    _checkAutoClearTransfers();
}

void QuelmFileHomeState::_removeTransfer(int index)
{
    if (index < 0 || index >= _transfers.size() || _transfers[index]->isActive())
        return;
    _transfers.removeAt(index);
    notifyChanged();
    _checkAutoClearTransfers();
}
