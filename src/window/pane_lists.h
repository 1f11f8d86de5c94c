#pragma once

#include "home/quelm_file_home_state.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QFont>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>

// Data roles shared by both panes' models and the row painter. The selection is the state's,
// looked up when a row is painted; Qt's own selection model is not used.
namespace paneroles {
enum Role {
    IsDir = Qt::UserRole + 1,
    Detail,  // the second line
    Date,    // server rows only
    Selected,
};
}

// The rows of the shown local folder, as listed at the last change of folder or of its contents.
class LocalListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Entry = LocalEntry;
    LocalListModel(const QuelmFileHomeState &state, QObject *parent = nullptr);
    // A new listing; of the same folder, the view keeps its scroll position.
    void setRows(QList<Entry> rows, bool sameFolder);
    const QList<Entry> &rows() const { return m_rows; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    const QuelmFileHomeState &m_state;
    QList<Entry> m_rows;
};

// The server listing, one row per entry of `_remoteEntries`.
class RemoteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int RowHeight = 30;
    RemoteListModel(const QuelmFileHomeState &state, QObject *parent = nullptr);
    void setEntries(const RemoteEntries &entries);
    const RemoteEntries &entries() const { return m_entries; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // "YYYY-MM-DD HH:MM:SS" in local time; empty without a time.
    static QString dateText(const std::optional<QDateTime> &modified);
    // "Folder", or the size and " bytes".
    static QString detailText(const RemoteEntry &entry);

private:
    const QuelmFileHomeState &m_state;
    RemoteEntries m_entries;
};

class PaneListView;

// Paints one 30 px row: zebra or selected background, the icon, the name over the detail line
// and, on server rows, the date and the actions button at the right.
class PaneRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int RowHeight = 30;
    static constexpr int ActionsSide = 24;
    PaneRowDelegate(PaneListView *view, bool withActions);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // The actions button of the row at `row` (viewport coordinates); empty on local rows.
    QRect actionsRect(const QRect &row) const;

private:
    PaneListView *m_view;
    bool m_withActions;
    QFont m_nameFont;
    QFont m_selectedNameFont;
    QFont m_detailFont;
    int m_dateWidth;
};

// A pane's list: fixed-height rows built only when visible. It turns mouse and keys into the
// gestures of the panes; what they do is up to the pane.
class PaneListView : public QListView {
    Q_OBJECT
public:
    explicit PaneListView(bool withActions, QWidget *parent = nullptr);

    std::function<void(int row, Qt::KeyboardModifiers modifiers)> onRowClicked;
    // `undoClick`: the first click of this double click was applied to the same row and is to be
    // taken back, since a double click is one gesture.
    std::function<void(int row, bool undoClick)> onRowDoubleClicked;
    std::function<void(int row, const QPoint &globalPos)> onActions;
    std::function<void()> onSelectAll;
    std::function<void(bool)> onFocusChanged;

    QRect actionsRect(int row) const;
    int hoveredActionsRow() const { return m_hoverActions; }
    // The list was reached with the keyboard and shows that it has the focus.
    bool showsKeyboardFocus() const { return m_keyboardFocusShown; }

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setKeyboardFocusShown(bool shown);
    int rowAt(const QPoint &pos) const;
    bool onActionsButton(int row, const QPoint &pos) const;
    void setHoverActions(int row);

    PaneRowDelegate *m_delegate;
    int m_pressRow = -1;
    int m_clickedRow = -1;  // the row of the last release that made a click
    QElapsedTimer m_clickedAt;
    bool m_afterDoubleClick = false;
    int m_hoverActions = -1;
    bool m_keyboardFocusShown = false;
};
