/*
 * Draws the strip along the window's bottom edge and the message bar that floats above it. State
 * flows one way: QueuePanel::render() reads the home state and pushes it into the labels, chip,
 * buttons and list model, and widgets with a setter of their own skip values that have not
 * changed. Clicks and scrolling go the other way, through handlers set up in the panel's
 * constructor that call the queue, the update check or the installer. The hand-painted widgets
 * measure themselves in sizeHint() and paint with the same constants, so the two must be changed
 * together.
 */
#include "window/chrome.h"

#include "base/sftp_names.h"
#include "home/quelm_file_home_state.h"
#include "window/icons.h"
#include "window/queue_list.h"
#include "window/theme.h"
#include "window/widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The gold header strip with a one-pixel line in the seed colour along its lower edge. The row
// laid out on it keeps a bottom margin of 1, so its children stay off that line.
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

// Stays hidden until the first message. `window` must not be null: it becomes the parent, and
// place() measures against it.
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

// No message hides the bar. Otherwise the text has to be set before place(), which derives the
// height from the wrapped text, and raise() lifts the bar above siblings that were added or raised
// later.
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
    // The widget below may be nested deeper, so its top edge is mapped into the window, which must
    // be its ancestor. While it is hidden or already destroyed, the window's bottom edge counts
    // instead.
    const int bottom =
        m_floor && m_floor->isVisible() ? m_floor->mapTo(window, QPoint()).y() - 8 : window->height() - 12;
    // In a very low window the top stops at 0, so the start of the message stays in view even if
    // the bar then reaches further down than `bottom`.
    setGeometry(12, std::max(0, bottom - height), width, height);
}

void SnackBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(QColor(0x2B, 0x26, 0x1C), 0.96));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

namespace {

// Shared by the size hints and the paint events below; a change made in just one of the two would
// cut or misplace the label.
constexpr int ChipPadX = 10, ChipPadY = 6, ChipIcon = 15, ChipGap = 6;
constexpr int ButtonPadX = 10, ButtonIcon = 16, ButtonGap = 6, ButtonHeight = 28, DotSide = 10;

}  // namespace

// The chip starts with the texts for "no update, not checking". The font has to be set before
// takeTexts(), because the label is cut by that font's widths.
UpdateChipView::UpdateChipView(QWidget *parent)
    : QWidget(parent), m_chip(updates::updateChip(false, false, std::nullopt, QString()))
{
    setFont(theme::font(theme::SmallSize, 900));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    takeTexts();
}

// An equal chip returns early, so a redraw of the state costs no new layout here. takeTexts() runs
// before updateGeometry(), since sizeHint() measures the shortened label and not the chip's own.
void UpdateChipView::setChip(const updates::UpdateChip &chip)
{
    if (chip == m_chip)
        return;
    m_chip = chip;
    takeTexts();
    updateGeometry();
    update();
}

// Only the drawn text is shortened; the tooltip and the screen reader get theirs in full. A label
// of up to 220 pixels stays as it is.
void UpdateChipView::takeTexts()
{
    setToolTip(plainToolTip(m_chip.toolTip));
    describeForScreenReaders(this, m_chip.label);
    m_shown = QFontMetrics(font()).elidedText(m_chip.label, Qt::ElideRight, MaxLabelWidth);
}

// Checking and UpToDate share the green and, in glyph(), the check mark; between those two just
// the texts differ.
QColor UpdateChipView::color() const
{
    return m_chip.kind == updates::UpdateChip::Kind::Available ? theme::Seed : theme::Green;
}

icons::Glyph UpdateChipView::glyph() const
{
    return m_chip.kind == updates::UpdateChip::Kind::Available ? icons::Glyph::SystemUpdate : icons::Glyph::CheckCircle;
}

// With a label 100 wide and a font 14 high this gives 10 + 15 + 6 + 100 + 10 = 141 by 6 + 15 + 6 =
// 27. The icon's height is the least the content can have.
QSize UpdateChipView::sizeHint() const
{
    const QFontMetrics fm(font());
    return {ChipPadX + ChipIcon + ChipGap + fm.horizontalAdvance(m_shown) + ChipPadX,
            ChipPadY + std::max(ChipIcon, fm.height()) + ChipPadY};
}

void UpdateChipView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = color();
    // Half a pixel inwards, so that the one-pixel outline lies wholly inside the widget and is not
    // clipped at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(theme::withAlpha(c, 0.35), 1));
    p.setBrush(theme::withAlpha(c, 0.14));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    icons::paint(p, QRectF(ChipPadX, (height() - ChipIcon) / 2.0, ChipIcon, ChipIcon), glyph(), c);
    p.setPen(c);
    p.setFont(font());
    p.drawText(QRect(ChipPadX + ChipIcon + ChipGap, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_shown);
}

// The button takes focus by Tab but not by a click, so clicking it leaves the keyboard where it
// was. WA_Hover makes Qt repaint on entering and leaving, which paintEvent() relies on for its
// hover tint.
FooterButton::FooterButton(const QString &text, icons::Glyph glyph, bool filled, QWidget *parent)
    : QPushButton(text, parent), m_glyph(glyph), m_filled(filled)
{
    setFont(theme::font(theme::SmallSize, 800));
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    describeForScreenReaders(this, text);
}

// The dot widens the button, so the layout has to ask for the size again as well as repaint.
void FooterButton::setDot(bool on)
{
    if (on == m_dot)
        return;
    m_dot = on;
    updateGeometry();
    update();
}

// A label 60 wide gives 10 + 16 + 6 + 60 + 10 = 102; the dot adds its gap and side, 16 more, for
// 118.
QSize FooterButton::sizeHint() const
{
    const int label = QFontMetrics(font()).horizontalAdvance(text());
    return {ButtonPadX + ButtonIcon + ButtonGap + label + (m_dot ? ButtonGap + DotSide : 0) + ButtonPadX, ButtonHeight};
}

// The shared helper sees the event first; QPushButton handles it when the helper returns false.
bool FooterButton::event(QEvent *event)
{
    return paintedButtonEvent(this, event, text()) || QPushButton::event(event);
}

void FooterButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    // A disabled button shows neither the hover nor the pressed tint, even with the pointer over
    // it.
    const bool active = enabled && (underMouse() || isDown());
    const QRectF box = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    const qreal radius = box.height() / 2;
    QColor fg;
    if (m_filled) {
        fg = enabled ? QColor(Qt::white) : theme::withAlpha(Qt::white, 0.7);
        p.setPen(Qt::NoPen);
        p.setBrush(enabled ? theme::Seed : theme::withAlpha(theme::Seed, 0.45));
        p.drawRoundedRect(box, radius, radius);
        // The tint is a second, translucent white shape over the gold, stronger while pressed than
        // while hovered.
        if (active) {
            p.setBrush(theme::withAlpha(Qt::white, isDown() ? 0.16 : 0.10));
            p.drawRoundedRect(box, radius, radius);
        }
    } else {
        fg = enabled ? theme::Primary : theme::withAlpha(theme::Ink, 0.38);
        p.setPen(QPen(theme::withAlpha(enabled ? theme::Seed : theme::Ink, enabled ? 0.45 : 0.16), 1));
        p.setBrush(active ? theme::withAlpha(theme::Seed, isDown() ? 0.14 : 0.08) : QColor(Qt::transparent));
        p.drawRoundedRect(box, radius, radius);
    }
    // The ring is drawn inside the outline, and its radius shrinks by the same 1.5 as its box so
    // that the two curves stay parallel.
    if (hasFocus()) {
        p.setPen(QPen(theme::withAlpha(m_filled ? QColor(Qt::white) : theme::Seed, 0.6), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
    }
    // From here x walks the same steps as sizeHint(): padding, icon, gap, label and, with the dot,
    // one more gap.
    qreal x = ButtonPadX;
    icons::paint(p, QRectF(x, (height() - ButtonIcon) / 2.0, ButtonIcon, ButtonIcon), m_glyph, fg);
    x += ButtonIcon + ButtonGap;
    const int label = QFontMetrics(font()).horizontalAdvance(text());
    p.setPen(fg);
    p.setFont(font());
    p.drawText(QRectF(x, 0, label + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (m_dot) {
        x += label + ButtonGap;
        p.setPen(Qt::NoPen);
        p.setBrush(theme::Seed);
        p.drawEllipse(QRectF(x, (height() - DotSide) / 2.0, DotSide, DotSide));
    }
}

// Builds the band, the list and the footer from top to bottom. The list is the item with a stretch
// factor, so it gets what the other two leave of the fixed height.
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
    m_status = makeLabel(m_state.queue().downloadStatusLabel(), theme::font(theme::SmallSize, 700), Qt::white);
    bandRow->addWidget(m_status);
    column->addWidget(band);

    m_model = new TransferListModel(this);
    m_list = new TransferListView;
    m_list->setModel(m_model);
    m_list->setAccessibleName(QStringLiteral("Transfer queue"));
    m_list->setAccessibleDescription(QStringLiteral("Transfers, oldest first"));
    hideThumbWhileIdle(m_list->verticalScrollBar());
    column->addWidget(m_list, 1);
    // Bound to the state, so that nothing reaches it once it is gone.
    QObject::connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, &m_state, [this](int value) {
        // Scroll changes that render() causes itself are not the user's and must not overwrite the
        // kept position; m_syncing marks them. After the services have ended the queue is left
        // alone.
        if (!m_syncing && !m_state.services().ended())
            m_state.queue()._queueScroll()->value = value;
    });
    // Both refuse an entry whose status no longer allows them.
    m_list->onCancel = [this](int row) {
        // The shared pointer keeps the entry alive during the call, even if the queue lets go of
        // it meanwhile.
        if (const std::shared_ptr<TransferItem> item = entryAt(row))
            m_state.queue().cancel(*item);
    };
    m_list->onRemove = [this](int row) {
        if (const std::shared_ptr<TransferItem> item = entryAt(row))
            m_state.queue().remove(*item);
    };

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
    // The row fills the viewport when there is room. When its minimum width is larger it keeps
    // that width, and the horizontal scroll bar appears.
    m_footerScroll->setWidgetResizable(true);
    m_footerScroll->setFocusPolicy(Qt::NoFocus);
    m_footerScroll->setAutoFillBackground(false);
    m_footerScroll->viewport()->setAutoFillBackground(false);
    m_footerRow = new QWidget;
    auto *rowLayout = new QHBoxLayout(m_footerRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    rowLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_updateChip = new UpdateChipView;
    rowLayout->addWidget(m_updateChip);
    m_updateButton = new FooterButton(QStringLiteral("Update"), icons::Glyph::Update, false);
    m_updateButton->setToolTip(QStringLiteral("Check for updates"));
    rowLayout->addWidget(m_updateButton);
    // `false` asks for a check that is not silent, so its outcome is shown in dialogs. The task
    // goes to the services because a click handler cannot wait for it.
    QObject::connect(m_updateButton, &QPushButton::clicked, &m_state,
                     [this] { m_state.services().start(m_state.updates().checkForUpdates(false)); });
    m_downloadUpdateButton = new FooterButton(QStringLiteral("Download Update"), icons::Glyph::Download, true);
    m_downloadUpdateButton->setVisible(false);
    rowLayout->addWidget(m_downloadUpdateButton);
    QObject::connect(m_downloadUpdateButton, &QPushButton::clicked, &m_state,
                     [this] { m_state.services().start(m_state.install().downloadAndInstall()); });
    m_updateProgress = makeLabel(QString(), theme::font(theme::SmallSize, 700), theme::Brown);
    m_updateProgress->setAccessibleName(QStringLiteral("Update download"));
    m_updateProgress->setVisible(false);
    rowLayout->addWidget(m_updateProgress);
    // Comes after the row has its layout and children, and before the background is switched off
    // below, because setWidget() turns the widget's background filling on.
    m_footerScroll->setWidget(m_footerRow);
    m_footerRow->setAutoFillBackground(false);  // the strip's white shows through
    footerRow->addWidget(m_footerScroll, 1);
    column->addWidget(footer);
}

// Can be called as often as the state changes. It must run on a state whose queue, updates and
// install parts are still there, as it does not check for the end of the services.
void QueuePanel::render()
{
    m_status->setText(m_state.queue().downloadStatusLabel());
    m_updateChip->setChip(m_state.updates()._updateChip());
    m_updateButton->setEnabled(!m_state.updates()._checkingUpdate());
    m_updateButton->setDot(m_state.updates()._updateAvailable());
    m_downloadUpdateButton->setVisible(m_state.updates()._updateAvailable());
    const std::optional<QString> downloading = m_state.install().downloadText();
    m_updateProgress->setVisible(downloading.has_value());
    if (downloading && m_updateProgress->text() != *downloading)
        m_updateProgress->setText(*downloading);
    // Covers everything up to the restored position: a reset model moves the scroll bar, and the
    // handler would otherwise store that jump as the new position.
    m_syncing = true;
    if (m_model->sync(m_state.queue()._transfers()) == TransferListModel::Sync::Reset) {
        // Lay the rows out now, so that the kept position is not cut to an empty range.
        m_list->doItemsLayout();
        m_list->verticalScrollBar()->setValue(m_state.queue()._queueScroll()->value);
        // The scroll bar limits the value to its range: a kept 300 in a list that now ends at 120
        // becomes 120. The handler is muted here, so the limited value is stored by hand.
        m_state.queue()._queueScroll()->value = m_list->verticalScrollBar()->value();
    }
    m_syncing = false;
    m_list->viewport()->update();
}

// Gives the entry itself as the model holds it, not an index into the queue; null once the
// services have ended, so callers must test it.
std::shared_ptr<TransferItem> QueuePanel::entryAt(int row) const
{
    // The click may come between a change of the queue and its redraw: the entry that the row
    // shows counts, wherever it is now.
    if (m_state.services().ended())
        return nullptr;
    return m_model->item(row);
}
