#include "window/chrome.h"

#include "home/quelm_file_home_state.h"
#include "session/sftp_names.h"
#include "window/icons.h"
#include "window/queue_list.h"
#include "window/theme.h"
#include "window/widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

class QueueBand : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        theme::paintGoldBand(p, QRectF(rect()), false);
        p.fillRect(QRectF(0, height() - 1, width(), 1), theme::Seed);
    }
};

}  // namespace

SnackBar::SnackBar(QWidget *window) : QWidget(window)
{
    m_label = makeLabel(QString(), theme::font(theme::BodySize, 500), Qt::white);
    m_label->setParent(this);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 13, 18, 13);
    layout->addWidget(m_label);
    hide();
}

void SnackBar::showMessage(const std::optional<QString> &message)
{
    if (!message) {
        hide();
        return;
    }
    m_label->setText(sftpnames::display(*message));
    place();
    show();
    raise();
}

void SnackBar::place()
{
    QWidget *window = parentWidget();
    const int width = std::max(0, window->width() - 24);
    const QMargins m = layout()->contentsMargins();
    const int textHeight = m_label->heightForWidth(width - m.left() - m.right());
    const int height = std::max(48, textHeight + m.top() + m.bottom());
    setGeometry(12, window->height() - height - 12, width, height);
}

void SnackBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(QColor(0x2B, 0x26, 0x1C), 0.96));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

QueuePanel::QueuePanel(QuelmFileHomeState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setFixedHeight(Height);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *band = new QueueBand;
    band->setFixedHeight(36);
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(14, 0, 14, 1);
    bandRow->setSpacing(8);
    bandRow->addWidget(new GlyphLabel(icons::Glyph::SwapVertical, Qt::white, 18));
    bandRow->addWidget(makeLabel(QStringLiteral("Transfer queue"), theme::font(theme::BodySize, 900), Qt::white));
    bandRow->addStretch(1);
    m_status = makeLabel(m_state._downloadStatusLabel(), theme::font(theme::SmallSize, 700), Qt::white);
    bandRow->addWidget(m_status);
    column->addWidget(band);

    m_model = new TransferListModel(this);
    m_list = new TransferListView;
    m_list->setModel(m_model);
    hideThumbWhileIdle(m_list->verticalScrollBar());
    column->addWidget(m_list, 1);
    // Bound to the state, so that nothing reaches it once it is gone.
    QObject::connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, &m_state, [this](int value) {
        if (!m_syncing && !m_state.isTornDown())
            m_state._queueScroll->value = value;
    });
    // Both refuse an entry whose status no longer allows them.
    m_list->onCancel = [this](int row) { m_state._cancelTransfer(entryIndex(row)); };
    m_list->onRemove = [this](int row) { m_state._removeTransfer(entryIndex(row)); };

    auto *footer = new WhiteStrip(Qt::TopEdge, 34);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 1, 14, 0);
    footerRow->setSpacing(12);
    m_version =
        makeLabel(QStringLiteral("v") + QuelmFileHomeState::Version, theme::font(theme::SmallSize, 900), theme::Brown);
    footerRow->addWidget(m_version);
    m_footerScroll = new QScrollArea;
    m_footerScroll->setFrameShape(QFrame::NoFrame);
    m_footerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_footerScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footerScroll->setWidgetResizable(true);
    m_footerScroll->setAutoFillBackground(false);
    m_footerScroll->viewport()->setAutoFillBackground(false);
    m_footerRow = new QWidget;
    auto *rowLayout = new QHBoxLayout(m_footerRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    rowLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_footerScroll->setWidget(m_footerRow);
    m_footerRow->setAutoFillBackground(false);  // the strip's white shows through
    footerRow->addWidget(m_footerScroll, 1);
    column->addWidget(footer);
}

void QueuePanel::render()
{
    m_status->setText(m_state._downloadStatusLabel());
    m_syncing = true;
    if (m_model->sync(m_state._transfers) == TransferListModel::Sync::Reset) {
        // Lay the rows out now, so that the kept position is not cut to an empty range.
        m_list->doItemsLayout();
        m_list->verticalScrollBar()->setValue(m_state._queueScroll->value);
        m_state._queueScroll->value = m_list->verticalScrollBar()->value();
    }
    m_syncing = false;
    m_list->viewport()->update();
}

int QueuePanel::entryIndex(int row) const
{
    // The click may come between a change of the queue and its redraw: the entry that the row
    // shows counts, wherever it is now.
    const std::shared_ptr<TransferItem> item = m_model->item(row);
    if (!item || m_state.isTornDown())
        return -1;
    const auto &queue = m_state._transfers;
    if (row < queue.size() && queue.at(row) == item)
        return row;
    return int(queue.indexOf(item));
}
