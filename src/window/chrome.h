#pragma once

#include <QLabel>
#include <QWidget>

#include <optional>

// The notification bar along the bottom edge of the window, drawn over the content.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    explicit SnackBar(QWidget *window);
    void showMessage(const std::optional<QString> &message);
    QString text() const { return m_label->text(); }
    void place();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
};

class QScrollArea;
class QuelmFileHomeState;
class TransferListModel;
class TransferListView;

// The transfer queue's panel at the bottom of the window: the header band with the status label,
// the list of entries, and the footer strip with the version.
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

private:
    // Where the entry that `row` shows is in the queue now; -1 when it is gone.
    int entryIndex(int row) const;

    QuelmFileHomeState &m_state;
    QLabel *m_status;
    TransferListModel *m_model;
    TransferListView *m_list;
    QLabel *m_version;
    QScrollArea *m_footerScroll;
    QWidget *m_footerRow;
    bool m_syncing = false;
};
