/*
 * Feeds and draws the two file lists and turns raw mouse and key events into row gestures. The
 * models hold only the listed entries; whether a row is selected is asked from the shared state
 * each time, so a selection change needs a repaint and no model signal. The delegate lays out and
 * paints a row, and its actionsRect() also serves the view's hit tests, which keeps the drawn
 * button and the clickable one in the same place. The view tracks press, release and double click
 * itself, bypassing Qt's own selection and current row, and reports through callbacks that may be
 * left unset.
 */
#include "window/pane_lists.h"
#include "base/sftp_names.h"

#include "window/icons.h"
#include "window/theme.h"
#include "window/widgets.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

// What a screen reader says after a row's name: the second line, the date and whether it is
// selected (the lists keep their selection outside the toolkit, which would not know).
QString rowDescription(const QString &detail, const QString &date, bool selected)
{
    QStringList parts{detail};
    if (!date.isEmpty())
        parts.append(date);
    if (selected)
        parts.append(QStringLiteral("selected"));
    return parts.join(QStringLiteral(", "));
}

bool isSelectAll(const QKeyEvent *event)
{
    // The keypad flag is dropped and the rest must match exactly, so Ctrl+A and Meta+A count while
    // Ctrl+Shift+A does not.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    return event->key() == Qt::Key_A && (held == Qt::ControlModifier || held == Qt::MetaModifier);
}

}  // namespace

LocalListModel::LocalListModel(const QuelmFileHomeState &state, QObject *parent)
    : QAbstractListModel(parent), m_state(state)
{}

void LocalListModel::setRows(QList<Entry> rows, bool sameFolder)
{
    // With the same folder and the same number of rows, the rows are swapped in place and only
    // reported as changed, which leaves the view's layout alone. If 10 rows become 11, row numbers
    // no longer match and the model has to be reset.
    if (sameFolder && rows.size() == m_rows.size()) {
        m_rows = std::move(rows);
        // An empty list has no first or last index to report.
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int LocalListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LocalListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Entry &entry = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The display form is for showing only; selection lookups use the entry's own path.
        return sftpnames::display(entry.name);
    case paneroles::IsDir:
        return entry.isDir;
    case paneroles::Detail:
        return QString::number(entry.size);
    case Qt::AccessibleDescriptionRole:
        return rowDescription((entry.isDir ? QStringLiteral("Folder, ") : QString()) + QString::number(entry.size)
                                  + QStringLiteral(" bytes"),
                              QString(), m_state.localPane()._selLocal().contains(entry.path));
    case paneroles::Selected:
        return m_state.localPane()._selLocal().contains(entry.path);
    default:
        return {};
    }
}

RemoteListModel::RemoteListModel(const QuelmFileHomeState &state, QObject *parent)
    : QAbstractListModel(parent), m_state(state)
{}

void RemoteListModel::setEntries(const RemoteEntries &entries)
{
    // The pane hands over its entries at each redraw of the list. Skipping an equal listing avoids
    // a reset, which would make the view lay itself out again for nothing.
    if (entries == m_entries)
        return;
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

int RemoteListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QString RemoteListModel::dateText(const std::optional<QDateTime> &modified)
{
    // Covers both a time that was not given and one that is not a valid date; the painted date is
    // then empty and the spoken description leaves it out.
    if (!modified || !modified->isValid())
        return {};
    // The C locale keeps plain digits whatever the user's locale, so the text fits the width the
    // delegate measures for its date column.
    return QLocale::c().toString(modified->toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString RemoteListModel::detailText(const RemoteEntry &entry)
{
    if (entry.isDir)
        return QStringLiteral("Folder");
    // A size that was not given is shown as "0 bytes".
    return QString::number(entry.size.value_or(0)) + QStringLiteral(" bytes");
}

QVariant RemoteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const qsizetype row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return sftpnames::display(m_entries.nameAt(row));
    case paneroles::IsDir:
        return m_entries.isDirAt(row);
    case paneroles::Detail:
        return detailText(m_entries.at(row));
    case paneroles::Date:
        return dateText(m_entries.at(row).modified);
    case Qt::AccessibleDescriptionRole: {
        const RemoteEntry entry = m_entries.at(row);
        return rowDescription(detailText(entry), dateText(entry.modified),
                              m_state.remoteListing()._selRemote().contains(entry.name));
    }
    case paneroles::Selected:
        // Server rows are selected by name, local rows by full path.
        return m_state.remoteListing()._selRemote().contains(m_entries.nameAt(row));
    default:
        return {};
    }
}

namespace {

constexpr int RowPadding = 12;
constexpr int IconSide = 16;
constexpr int IconGap = 10;
constexpr int DateGap = 6;  // between the date and the actions button

}  // namespace

// The date width is measured with m_detailFont, which works because that member is declared before
// m_dateWidth and so is initialised first. Keep that order in the class.
PaneRowDelegate::PaneRowDelegate(PaneListView *view, bool withActions)
    : QStyledItemDelegate(view),
      m_view(view),
      m_withActions(withActions),
      m_nameFont(theme::font(12, 600)),
      m_selectedNameFont(theme::font(12, 700)),
      m_detailFont(theme::font(10, 500)),
      m_dateWidth(QFontMetrics(m_detailFont).horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")))
{}

QSize PaneRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Only the height matters here; no width is asked for.
    return QSize(0, RowHeight);
}

QRect PaneRowDelegate::actionsRect(const QRect &row) const
{
    if (!m_withActions)
        return {};
    // QRect::right() is the last pixel inside, hence the + 1. For a row 300 wide starting at 0 it
    // is 299, so the button starts at 268, ends at 291 and leaves 8 pixels free. In a row 30 high
    // it starts 3 pixels down.
    return QRect(row.right() - 8 - ActionsSide + 1, row.top() + (row.height() - ActionsSide) / 2, ActionsSide,
                 ActionsSide);
}

void PaneRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect row = option.rect;
    const bool selected = index.data(paneroles::Selected).toBool();
    const QColor strong = selected ? theme::Seed : QColor(Qt::black);
    const QColor soft = selected ? theme::withAlpha(theme::Seed, 0.85) : theme::withAlpha(Qt::black, 0.60);

    painter->save();
    painter->fillRect(row, theme::zebra(index.row(), selected));

    const int iconLeft = row.left() + RowPadding;
    icons::paint(*painter, QRectF(iconLeft, row.top() + (row.height() - IconSide) / 2.0, IconSide, IconSide),
                 index.data(paneroles::IsDir).toBool() ? icons::Glyph::Folder : icons::Glyph::File,
                 selected ? theme::Seed : theme::Brown);

    // The row is filled from both ends: the icon fixes the left edge of the text, and on server
    // rows the button and then the date move the right edge inwards.
    int textRight = row.right() - RowPadding;
    const QFontMetrics detailMetrics(m_detailFont);
    if (m_withActions) {
        const QRect button = actionsRect(row);
        if (m_view->hoveredActionsRow() == index.row()) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme::withAlpha(theme::Seed, 0.16));
            painter->drawEllipse(QRectF(button));
        }
        icons::paint(*painter, QRectF(button).adjusted(4, 4, -4, -4), icons::Glyph::MoreVertical,
                     selected ? theme::Seed : theme::Brown);
        const QString date = index.data(paneroles::Date).toString();
        const QRect dateBox(button.left() - DateGap - m_dateWidth, row.top(), m_dateWidth, row.height());
        painter->setFont(m_detailFont);
        painter->setPen(soft);
        painter->drawText(dateBox, Qt::AlignRight | Qt::AlignVCenter, date);
        textRight = dateBox.left() - 16;
    }

    const QFont &nameFont = selected ? m_selectedNameFont : m_nameFont;
    const QFontMetrics nameMetrics(nameFont);
    const int textLeft = iconLeft + IconSide + IconGap;
    // A very narrow row can put the right edge left of the text's start; the width then stays at
    // zero instead of going negative.
    const int textWidth = std::max(0, textRight - textLeft);
    const int nameHeight = nameMetrics.height();
    const int detailHeight = detailMetrics.height();
    // Centres the two lines as one block: with line heights of 15 and 13 in a 30-pixel row the
    // name starts 1 pixel down.
    const int top = row.top() + (row.height() - nameHeight - detailHeight) / 2;

    painter->setFont(nameFont);
    painter->setPen(strong);
    painter->drawText(QRect(textLeft, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(m_detailFont);
    painter->setPen(soft);
    painter->drawText(QRect(textLeft, top + nameHeight, textWidth, detailHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      detailMetrics.elidedText(index.data(paneroles::Detail).toString(), Qt::ElideRight, textWidth));
    painter->restore();
}

bool PaneRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // On local rows the button's rectangle is empty and contains no point, so the tip is the name.
    const QString text = actionsRect(option.rect).contains(event->pos()) ? QStringLiteral("Actions")
                                                                         : index.data(Qt::ToolTipRole).toString();
    // Given the row's rectangle, the tip goes away once the pointer leaves the row.
    QToolTip::showText(event->globalPos(), plainToolTip(text), view->viewport(), option.rect);
    return true;
}

PaneListView::PaneListView(bool withActions, QWidget *parent)
    : QListView(parent), m_delegate(new PaneRowDelegate(this, withActions))
{
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    // Without tracking, move events come only while a button is held, and the hover disc would not
    // follow the pointer.
    viewport()->setMouseTracking(true);
    QPalette white = palette();
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);
}

QRect PaneListView::actionsRect(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return {};
    return m_delegate->actionsRect(visualRect(model()->index(row, 0)));
}

int PaneListView::rowAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

bool PaneListView::onActionsButton(int row, const QPoint &pos) const
{
    // Without an onActions callback the button area behaves like the rest of the row.
    return row >= 0 && onActions && actionsRect(row).contains(pos);
}

void PaneListView::setHoverActions(int row)
{
    if (row == m_hoverActions)
        return;
    m_hoverActions = row;
    viewport()->update();
}

bool PaneListView::event(QEvent *event)
{
    // Claim the select-all keys before any shortcut elsewhere in the window does.
    if (event->type() == QEvent::ShortcutOverride && isSelectAll(static_cast<QKeyEvent *>(event))) {
        // Accepting the override makes Qt deliver the keys as a normal key press, which
        // keyPressEvent() then handles.
        event->accept();
        return true;
    }
    return QListView::event(event);
}

void PaneListView::mousePressEvent(QMouseEvent *event)
{
    setKeyboardFocusShown(false);
    const QPoint pos = event->position().toPoint();
    // Only the left button can start a click; another button clears a press that was pending.
    m_pressRow = event->button() == Qt::LeftButton ? rowAt(pos) : -1;
    m_afterDoubleClick = false;
    if (m_pressRow >= 0 && onActionsButton(m_pressRow, pos)) {
        const int row = m_pressRow;
        // The menu opens on the press. Forgetting both rows keeps the coming release from counting
        // as a click and a later double click from asking for an undo.
        m_pressRow = -1;
        m_clickedRow = -1;
        onActions(row, viewport()->mapToGlobal(actionsRect(row).bottomLeft() + QPoint(0, 2)));
    }
    event->accept();
}

void PaneListView::mouseReleaseEvent(QMouseEvent *event)
{
    // Both fields are reset by the release whatever its outcome, so a stale press cannot pair with
    // a later release.
    const int pressed = std::exchange(m_pressRow, -1);
    // Qt sends press, release, double click, release. The last release belongs to the double click
    // and must not report another click.
    if (std::exchange(m_afterDoubleClick, false) || event->button() != Qt::LeftButton)
        return;
    m_clickedRow = -1;
    // A click needs press and release on the same row; dragging off to another row cancels it.
    if (pressed < 0 || rowAt(event->position().toPoint()) != pressed)
        return;
    m_clickedRow = pressed;
    m_clickedAt.start();
    if (onRowClicked)
        onRowClicked(pressed, event->modifiers());
}

void PaneListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int row = event->button() == Qt::LeftButton ? rowAt(pos) : -1;
    if (row < 0 || onActionsButton(row, pos)) {
        // Qt sends a double click in place of the second press. On the actions button or outside
        // the rows it is treated as that press, so quick presses on the button each count.
        mousePressEvent(event);  // a second press of its own
        return;
    }
    // Undo is asked for only if the last reported click was on this row and recent. With an
    // interval of 400 ms, a click 450 ms ago still counts and one 600 ms ago does not; the extra
    // 100 ms allows for the timer starting at the release.
    const bool undo = m_clickedRow == row && m_clickedAt.isValid()
        && m_clickedAt.elapsed() <= QApplication::doubleClickInterval() + 100;
    m_clickedRow = -1;
    m_pressRow = -1;
    m_afterDoubleClick = true;
    if (onRowDoubleClicked)
        onRowDoubleClicked(row, undo);
    event->accept();
}

void PaneListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    setHoverActions(onActionsButton(row, pos) ? row : -1);
    event->accept();
}

bool PaneListView::viewportEvent(QEvent *event)
{
    // No move event follows once the pointer is outside, so the hover is cleared here.
    if (event->type() == QEvent::Leave)
        setHoverActions(-1);
    return QListView::viewportEvent(event);
}

void PaneListView::keyPressEvent(QKeyEvent *event)
{
    // The lists have no keyboard commands but select-all.
    if (isSelectAll(event)) {
        if (onSelectAll)
            onSelectAll();
        event->accept();
        return;
    }
    // Other keys are left to the parent widgets.
    event->ignore();
}

// The item view's own focus handling would move its current row; the lists have none.
void PaneListView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Only Tab and Shift+Tab show the frame; focus by mouse or from code does not.
    setKeyboardFocusShown(event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason);
    if (onFocusChanged)
        onFocusChanged(true);
}

void PaneListView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    setKeyboardFocusShown(false);
    if (onFocusChanged)
        onFocusChanged(false);
}

void PaneListView::setKeyboardFocusShown(bool shown)
{
    if (shown == m_keyboardFocusShown)
        return;
    m_keyboardFocusShown = shown;
    viewport()->update();
}

void PaneListView::paintEvent(QPaintEvent *event)
{
    // The rows go first, so that the focus frame lies on top of them.
    QListView::paintEvent(event);
    if (!m_keyboardFocusShown)
        return;
    // A list reached with Tab has no current row to show it: the frame shows it.
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::withAlpha(theme::Seed, 0.7), 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its line, so an inset of 1 keeps the whole stroke inside
    // the viewport.
    p.drawRoundedRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 6, 6);
}
