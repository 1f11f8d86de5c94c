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

// The transfer queue's panel at the bottom of the window: its header band, the list's place and
// the footer strip with the version.
class QueuePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int Height = 140;
    explicit QueuePanel(const QString &version, QWidget *parent = nullptr);
    QLabel *versionLabel() const { return m_version; }
    QWidget *listPlace() const { return m_listPlace; }

private:
    QLabel *m_version;
    QWidget *m_listPlace;
};
