#pragma once

#include "updates/updates.h"
#include "window/icons.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <optional>

// The notification bar along the bottom edge of the window, drawn over the content.
class TransferItem;

class SnackBar : public QWidget {
    Q_OBJECT
public:
    explicit SnackBar(QWidget *window);
    void showMessage(const std::optional<QString> &message);
    QString text() const { return m_label->text(); }
    // The bar stands above this widget, so that it never covers it (the transfer queue).
    void keepAbove(QWidget *widget) { m_floor = widget; }
    void place();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
    QPointer<QWidget> m_floor;
};

// The footer's update chip: a pill in the state's colour with an icon and a label. It only shows;
// the actions sit on the buttons beside it.
class UpdateChipView : public QWidget {
    Q_OBJECT
public:
    // A longer label is cut with "…", so that the buttons beside the chip stay in the window.
    static constexpr int MaxLabelWidth = 220;
    explicit UpdateChipView(QWidget *parent = nullptr);
    void setChip(const updates::UpdateChip &chip);
    const updates::UpdateChip &chip() const { return m_chip; }
    const QString &shownText() const { return m_shown; }
    QColor color() const;
    icons::Glyph glyph() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void takeTexts();  // the tooltip, the screen reader's name and the label as drawn
    updates::UpdateChip m_chip;
    QString m_shown;
};

// A compact button of the white footer: icon and label in the seed's deep tone, or white on gold
// when filled, and optionally a gold dot after the label.
class FooterButton : public QPushButton {
    Q_OBJECT
public:
    FooterButton(const QString &text, icons::Glyph glyph, bool filled, QWidget *parent = nullptr);
    void setDot(bool on);
    bool hasDot() const { return m_dot; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    icons::Glyph m_glyph;
    bool m_filled;
    bool m_dot = false;
};

class QScrollArea;
class QuelmFileHomeState;
class TransferListModel;
class TransferListView;

// The transfer queue's panel at the bottom of the window: the header band with the status label,
// the list of entries, and the footer strip with the version, the update chip and the update
// buttons.
class QueuePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int Height = 140;
    explicit QueuePanel(QuelmFileHomeState &state, QWidget *parent = nullptr);
    // Draws from the state. An unchanged list only repaints the visible rows, so the cost does not
    // grow with the queue.
    void render();

    QLabel *versionLabel() const { return m_version; }
    QLabel *statusLabel() const { return m_status; }
    TransferListView *list() const { return m_list; }
    TransferListModel *model() const { return m_model; }
    // The footer's row after the version; it scrolls sideways when its content does not fit.
    QWidget *footerRow() const { return m_footerRow; }
    QScrollArea *footerScroll() const { return m_footerScroll; }
    UpdateChipView *updateChip() const { return m_updateChip; }
    FooterButton *updateButton() const { return m_updateButton; }
    FooterButton *downloadUpdateButton() const { return m_downloadUpdateButton; }
    // The installer's download while it runs.
    QLabel *updateProgressLabel() const { return m_updateProgress; }

private:
    // Where the entry that `row` shows is in the queue now; -1 when it is gone.
    std::shared_ptr<TransferItem> entryAt(int row) const;

    QuelmFileHomeState &m_state;
    QLabel *m_status;
    TransferListModel *m_model;
    TransferListView *m_list;
    QLabel *m_version;
    QScrollArea *m_footerScroll;
    QWidget *m_footerRow;
    UpdateChipView *m_updateChip;
    FooterButton *m_updateButton;
    FooterButton *m_downloadUpdateButton;
    QLabel *m_updateProgress;
    bool m_syncing = false;
};
