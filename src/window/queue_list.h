#pragma once

#include "transfers/transfer_item.h"
#include "window/icons.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QList>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

// Data roles of the queue's model, read by the row painter.
namespace queueroles {
enum Role {
    Direction = Qt::UserRole + 1,
    Detail,    // "done / total bytes   •   status"
    Fraction,  // the bar's filled part, 0..1
    Status,
    Error,  // why it failed; empty otherwise
    CanCancel,
    CanRemove,
};
}

// The queue's rows: a copy of the state's list of entries. The copy shares the list's data with
// the state until the state changes the list, so an unchanged list is recognised without a look
// at its entries, whatever their number.
class TransferListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Items = QList<std::shared_ptr<TransferItem>>;
    enum class Sync { Same, Appended, Reset };

    explicit TransferListModel(QObject *parent = nullptr);
    // Takes the state's list. Fields of entries may change freely in between: rows read them when
    // painted.
    Sync sync(const Items &items);
    const Items &items() const { return m_items; }
    std::shared_ptr<TransferItem> item(int row) const;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    static QString detailText(const TransferItem &item);
    static double fraction(const TransferItem &item);
    static bool canRemove(const TransferItem &item);

private:
    Items m_items;
};

class TransferListView;

// Paints one row: the direction square, the name, the bar with the byte counts and status under
// it, and the Cancel and Remove buttons at the right.
class TransferRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int SquareSide = 26;
    static constexpr int ButtonSide = 28;
    static constexpr int BarHeight = 5;
    static inline const QColor UpFill{0xFF, 0xE0, 0xB2};
    static inline const QColor UpBorder{0xFF, 0xA7, 0x26};
    static inline const QColor DownFill{0xC8, 0xE6, 0xC9};
    static inline const QColor DownBorder{0x66, 0xBB, 0x6A};
    static inline const QColor OddRow{0xF9, 0xFB, 0xFF};
    static inline const QColor BarFill{0xAA, 0x7B, 0x09};
    static inline const QColor BarTrack{0xEE, 0xE8, 0xD8};

    struct Parts {
        QRect square, title, bar, detail, cancel, remove;
    };

    explicit TransferRowDelegate(TransferListView *view);
    int rowHeight() const { return m_rowHeight; }
    Parts parts(const QRect &row) const;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    void paintButton(QPainter *painter, const QRect &box, icons::Glyph glyph, bool enabled, bool hovered,
                     bool pressed) const;

    TransferListView *m_view;
    QFont m_directionFont;
    QFont m_titleFont;
    QFont m_detailFont;
    int m_titleHeight;
    int m_detailHeight;
    int m_textBlock;  // title, bar and the line under it, gaps included
    int m_rowHeight;
};

// The queue list: fixed-height rows painted only when visible, and the rows' two buttons.
class TransferListView : public QListView {
    Q_OBJECT
public:
    enum class Button { None, Cancel, Remove };

    explicit TransferListView(QWidget *parent = nullptr);

    // The row the button was on when pressed and released; the receiver finds the entry.
    std::function<void(int row)> onCancel;
    std::function<void(int row)> onRemove;

    // In viewport coordinates; empty when the row has no such button (Cancel of a finished entry).
    QRect cancelRect(int row) const;
    QRect removeRect(int row) const;
    QRect barRect(int row) const;
    QRect squareRect(int row) const;
    QRect detailRect(int row) const;

    bool isHovered(int row, Button button) const { return m_hover.row == row && m_hover.button == button; }
    bool isPressed(int row, Button button) const { return m_press.row == row && m_press.button == button; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct At {
        int row = -1;
        Button button = Button::None;
        bool operator==(const At &) const = default;
    };
    At buttonAt(const QPoint &pos) const;
    void setHover(At at);
    TransferRowDelegate::Parts partsOf(int row) const;

    TransferRowDelegate *m_delegate;
    At m_hover;
    At m_press;
};
