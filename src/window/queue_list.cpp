/*
 * Shows the transfer queue as a flat list whose rows are painted by hand. The state's list goes
 * into the model through `sync()`, which tells the view about the smallest change it can
 * recognise: none, rows added at the end, or a full reset. The delegate reads the entries through
 * the model's roles and places a row's pieces with `parts()`; the view uses that same geometry to
 * find the button under the mouse, so painting and clicking agree. A click ends in `onCancel` or
 * `onRemove` with a row number, and the callback decides what happens to the entry.
 */
#include "window/queue_list.h"

#include "base/sftp_names.h"
#include "window/theme.h"
#include "window/widgets.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

TransferListModel::TransferListModel(QObject *parent) : QAbstractListModel(parent) {}

TransferListModel::Sync TransferListModel::sync(const Items &items)
{
    // Any change of the state's list detached it from this copy, so sharing the same data means
    // the same entries.
    if (items.constData() == m_items.constData() && items.size() == m_items.size())
        return Sync::Same;
    // Shared pointers compare by address, so this asks whether the old entries are still the first
    // ones, in the same order. The size test comes first because `std::equal` would otherwise read
    // past the end of a shorter new list.
    const qsizetype old = m_items.size();
    if (items.size() >= old && std::equal(m_items.cbegin(), m_items.cend(), items.cbegin())) {
        if (items.size() == old) {
            m_items = items;  // only detached; share again
            return Sync::Same;
        }
        // Three old rows and five new ones announce rows 3 to 4. The list must be replaced between
        // the begin and end calls, as the view reads the row count again after the second.
        beginInsertRows({}, int(old), int(items.size()) - 1);
        m_items = items;
        endInsertRows();
        return Sync::Appended;
    }
    // A removed, replaced or reordered entry ends here; nothing works out which rows moved.
    beginResetModel();
    m_items = items;
    endResetModel();
    return Sync::Reset;
}

// Gives a null pointer for a row outside the list, so a caller holding an old row number must test
// the result.
std::shared_ptr<TransferItem> TransferListModel::item(int row) const
{
    if (row < 0 || row >= m_items.size())
        return {};
    return m_items.at(row);
}

// A valid parent is a row, and rows have no children in a flat list.
int TransferListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QString TransferListModel::detailText(const TransferItem &item)
{
    return QString::number(item.doneBytes()) + QStringLiteral(" / ") + QString::number(item.totalBytes())
        + QStringLiteral(" bytes   \u2022   ") + statusText(item.status());
}

// The total counts as at least 1, which avoids a division by zero: 0 of 0 gives 0.0, and 5 of 0 is
// clamped to 1.0. In the plain case 50 of 200 gives 0.25.
double TransferListModel::fraction(const TransferItem &item)
{
    const double total = double(std::max<qint64>(item.totalBytes(), 1));
    return std::clamp(double(item.doneBytes()) / total, 0.0, 1.0);
}

// The exact opposite of the `CanCancel` role, so at any moment an entry can be either cancelled or
// removed, not both.
bool TransferListModel::canRemove(const TransferItem &item)
{
    return !item.isActive();
}

// Values are read from the live entry on each call and nothing is cached, so a repaint is enough
// to show new progress. Roles not listed give an invalid QVariant.
QVariant TransferListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const TransferItem &item = *m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return sftpnames::display(item.fileName());
    case queueroles::Direction:
        return directionText(item.direction());
    case queueroles::Detail:
        return detailText(item);
    // Joins the direction and the detail line, which are painted as separate pieces, into one text
    // for assistive tools.
    case Qt::AccessibleDescriptionRole:
        return directionText(item.direction()) + u' ' + detailText(item);
    case queueroles::Fraction:
        return fraction(item);
    case queueroles::Status:
        return statusText(item.status());
    case queueroles::Error:
        return item.error();
    case queueroles::CanCancel:
        return item.isActive();
    case queueroles::CanRemove:
        return canRemove(item);
    default:
        return {};
    }
}

namespace {

constexpr int RowPadding = 12;
constexpr int SquareGap = 12;
constexpr int TrailingPadding = 10;
constexpr int ButtonGap = 2;
constexpr int TextGap = 12;   // between the text column and the buttons
constexpr int TitleGap = 3;   // between the title and the bar
constexpr int DetailGap = 4;  // between the bar and the line under it
constexpr int GlyphSide = 16;

}  // namespace

// The view is also the QObject parent, so it deletes the delegate. Fonts are measured once here,
// and the heights stay fixed from then on.
TransferRowDelegate::TransferRowDelegate(TransferListView *view)
    : QStyledItemDelegate(view),
      m_view(view),
      m_directionFont(theme::font(14, 800)),
      m_titleFont(theme::font(13, 600)),
      m_detailFont(theme::font(11, 500))
{
    m_titleHeight = QFontMetrics(m_titleFont).height();
    m_detailHeight = QFontMetrics(m_detailFont).height();
    m_textBlock = m_titleHeight + TitleGap + BarHeight + DetailGap + m_detailHeight;
    // The tallest of three columns decides. The square needs 26 + 16 = 42 px and the buttons 28 +
    // 12 = 40 px, so a row is never below 42 px, and larger text makes it grow.
    m_rowHeight = std::max({m_textBlock + 16, SquareSide + 16, ButtonSide + 12});
}

// The width of 0 asks for nothing: in list mode the view stretches rows to its viewport.
QSize TransferRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(0, m_rowHeight);
}

// The single source of a row's geometry, in the coordinates of `row`. For a row at x 0, 300 px
// wide, the square starts at 12, the text at 50 and is 170 px wide, Cancel starts at 232 and
// Remove at 262.
TransferRowDelegate::Parts TransferRowDelegate::parts(const QRect &row) const
{
    Parts p;
    const int middle = row.top() + row.height() / 2;
    p.square = QRect(row.left() + RowPadding, middle - SquareSide / 2, SquareSide, SquareSide);
    // `QRect::right()` is the last pixel inside, one less than left plus width, hence the + 1 here
    // and after the `right()` and `bottom()` calls below.
    p.remove = QRect(row.right() - TrailingPadding - ButtonSide + 1, middle - ButtonSide / 2, ButtonSide, ButtonSide);
    // Cancel keeps its place even when it is not painted, so the text column does not change width
    // when a transfer ends.
    p.cancel = p.remove.translated(-(ButtonSide + ButtonGap), 0);

    const int left = p.square.right() + 1 + SquareGap;
    // In a very narrow row the text column shrinks to zero instead of getting a negative width.
    const int width = std::max(0, p.cancel.left() - TextGap - left);
    const int top = row.top() + (row.height() - m_textBlock) / 2;
    p.title = QRect(left, top, width, m_titleHeight);
    p.bar = QRect(left, p.title.bottom() + 1 + TitleGap, width, BarHeight);
    p.detail = QRect(left, p.bar.bottom() + 1 + DetailGap, width, m_detailHeight);
    return p;
}

void TransferRowDelegate::paintButton(QPainter *painter, const QRect &box, icons::Glyph glyph, bool enabled,
                                      bool hovered, bool pressed) const
{
    // A disabled button gets no disc, and a press shows stronger than a hover.
    if (enabled && (hovered || pressed)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::withAlpha(theme::Seed, pressed ? 0.24 : 0.14));
        painter->drawEllipse(QRectF(box).adjusted(1, 1, -1, -1));
    }
    const QColor color = enabled ? theme::Brown : theme::withAlpha(theme::Brown, 0.30);
    icons::paint(*painter,
                 QRectF(box.left() + (box.width() - GlyphSide) / 2.0, box.top() + (box.height() - GlyphSide) / 2.0,
                        GlyphSide, GlyphSide),
                 glyph, color);
}

void TransferRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect row = option.rect;
    const int at = index.row();
    const Parts p = parts(row);
    painter->save();
    painter->fillRect(row, at % 2 ? OddRow : QColor(Qt::white));
    painter->setRenderHint(QPainter::Antialiasing);

    const QString direction = index.data(queueroles::Direction).toString();
    // The role carries the text, not the enum, so the comparison goes through the same
    // `directionText()` that produced it.
    const bool up = direction == directionText(TransferItem::Up);
    painter->setPen(QPen(up ? UpBorder : DownBorder, 1));
    painter->setBrush(up ? UpFill : DownFill);
    // Half a pixel inwards puts the 1 px outline on whole pixels inside the square.
    painter->drawRoundedRect(QRectF(p.square).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter->setFont(m_directionFont);
    painter->setPen(up ? theme::Orange : theme::Green);
    painter->drawText(p.square, Qt::AlignCenter, direction);

    painter->setFont(m_titleFont);
    painter->setPen(theme::Ink);
    painter->drawText(p.title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(m_titleFont).elidedText(index.data().toString(), Qt::ElideRight, p.title.width()));

    QPainterPath track;
    track.addRoundedRect(QRectF(p.bar), BarHeight / 2.0, BarHeight / 2.0);
    painter->fillPath(track, BarTrack);
    const double filled = index.data(queueroles::Fraction).toDouble() * p.bar.width();
    if (filled > 0) {
        // The clip gives the filled part the track's rounded ends even when it is only a few
        // pixels wide. The inner save and restore lift the clip again, or the text and buttons
        // below would be cut off.
        painter->save();
        painter->setClipPath(track);
        painter->fillRect(QRectF(p.bar.left(), p.bar.top(), filled, p.bar.height()), BarFill);
        painter->restore();
    }

    painter->setFont(m_detailFont);
    painter->setPen(theme::withAlpha(Qt::black, 0.60));
    painter->drawText(p.detail, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(m_detailFont)
                          .elidedText(index.data(queueroles::Detail).toString(), Qt::ElideRight, p.detail.width()));

    using Button = TransferListView::Button;
    // Cancel disappears when it cannot act, while Remove stays visible and only fades.
    if (index.data(queueroles::CanCancel).toBool())
        paintButton(painter, p.cancel, icons::Glyph::Close, true, m_view->isHovered(at, Button::Cancel),
                    m_view->isPressed(at, Button::Cancel));
    paintButton(painter, p.remove, icons::Glyph::Trash, index.data(queueroles::CanRemove).toBool(),
                m_view->isHovered(at, Button::Remove), m_view->isPressed(at, Button::Remove));
    painter->restore();
}

bool TransferRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Parts p = parts(option.rect);
    const QPoint pos = event->pos();
    // The full name is the default, which helps where the painted title was shortened.
    QString text = index.data().toString();
    QRect area = option.rect;
    if (index.data(queueroles::CanCancel).toBool() && p.cancel.contains(pos)) {
        text = QStringLiteral("Cancel");
        area = p.cancel;
    } else if (p.remove.contains(pos)) {
        text = index.data(queueroles::CanRemove).toBool() ? QStringLiteral("Remove from queue")
                                                          : QStringLiteral("In progress");
        area = p.remove;
    } else if (p.detail.contains(pos) && !index.data(queueroles::Error).toString().isEmpty()) {
        text = index.data(queueroles::Error).toString();
        area = p.detail;
    }
    // The tip closes once the cursor leaves `area`, so moving from one button to the other brings
    // up a new text.
    QToolTip::showText(event->globalPos(), plainToolTip(text), view->viewport(), area);
    return true;
}

TransferListView::TransferListView(QWidget *parent) : QListView(parent), m_delegate(new TransferRowDelegate(this))
{
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // The delegate gives one height for all rows, so the view need not measure each of them.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With the bar always present the rows keep their width when the list starts to overflow.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows have no keyboard commands; the panes keep the focus.
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events arrive only while a button is held, and hovering would not
    // show.
    viewport()->setMouseTracking(true);
    QPalette white = palette();
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);
}

TransferRowDelegate::Parts TransferListView::partsOf(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return {};
    return m_delegate->parts(visualRect(model()->index(row, 0)));
}

// `parts()` places Cancel for any row, so the role has to be asked before the rectangle is given
// out.
QRect TransferListView::cancelRect(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount()
        || !model()->index(row, 0).data(queueroles::CanCancel).toBool())
        return {};
    return partsOf(row).cancel;
}

QRect TransferListView::removeRect(int row) const
{
    return partsOf(row).remove;
}

QRect TransferListView::barRect(int row) const
{
    return partsOf(row).bar;
}

QRect TransferListView::squareRect(int row) const
{
    return partsOf(row).square;
}

QRect TransferListView::detailRect(int row) const
{
    return partsOf(row).detail;
}

// Only a button that would act: Cancel while it shows, Remove while it is enabled.
TransferListView::At TransferListView::buttonAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return {};
    const TransferRowDelegate::Parts p = m_delegate->parts(visualRect(index));
    if (index.data(queueroles::CanCancel).toBool() && p.cancel.contains(pos))
        return {index.row(), Button::Cancel};
    if (index.data(queueroles::CanRemove).toBool() && p.remove.contains(pos))
        return {index.row(), Button::Remove};
    return {};
}

// Moves within the same button change nothing, and the early return spares a repaint for each of
// them.
void TransferListView::setHover(At at)
{
    if (at == m_hover)
        return;
    m_hover = at;
    viewport()->update();
}

// The base class is not called, so the view's own press handling does not run. Another mouse
// button clears a press that was under way.
void TransferListView::mousePressEvent(QMouseEvent *event)
{
    m_press = event->button() == Qt::LeftButton ? buttonAt(event->position().toPoint()) : At{};
    viewport()->update();
    event->accept();
}

void TransferListView::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before the callback runs, since that may change the list.
    const At pressed = std::exchange(m_press, At{});
    viewport()->update();
    event->accept();
    // The release must hit the same button in the same row. If the transfer ended while Cancel was
    // held down, `buttonAt()` no longer finds it and nothing happens.
    if (event->button() != Qt::LeftButton || pressed.row < 0 || buttonAt(event->position().toPoint()) != pressed)
        return;
    const auto &act = pressed.button == Button::Cancel ? onCancel : onRemove;
    if (act)
        act(pressed.row);
}

void TransferListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends the second of two quick clicks as a double click instead of a press; without this
    // its release would find no press and be ignored.
    mousePressEvent(event);  // a second press of its own
}

void TransferListView::mouseMoveEvent(QMouseEvent *event)
{
    setHover(buttonAt(event->position().toPoint()));
    event->accept();
}

bool TransferListView::viewportEvent(QEvent *event)
{
    // No move event arrives once the cursor is outside, so the last button would stay highlighted.
    if (event->type() == QEvent::Leave)
        setHover({});
    return QListView::viewportEvent(event);
}
