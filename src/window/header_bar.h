#pragma once

#include "window/icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QWidget>

class BannerField;
class QAction;
class QMenu;
class QuelmFileHomeState;
class ThemeButton;

// The connection status as a coloured pill.
class StatusChip : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QString text;
        icons::Glyph glyph;
        QColor color;
    };
    static Look lookFor(const QString &status);

    explicit StatusChip(QWidget *parent = nullptr);
    void setStatus(const QString &status);
    const Look &look() const { return m_look; }
    QSize sizeHint() const override;
    // The width of the chip with its longest text, which the header keeps room for.
    int widestWidth() const;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};

// The small logo: the built-in image, else the maker's copy fetched over HTTPS, else nothing.
class LogoLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int Side = 28;
    LogoLabel(const QString &resource, const QUrl &fallback, QWidget *parent = nullptr);
    bool hasImage() const { return !m_image.isNull(); }

signals:
    void settled();  // the image is shown, or it is known that there is none

private:
    void showImage(const QImage &image);
    void fetch(const QUrl &url);

    QImage m_image;
    QNetworkAccessManager *m_network = nullptr;
};

// A row that scrolls sideways when it is narrower than its content. The room of its scroll bar is
// kept below the row at all times, so that the header never changes height. It asks for its
// content's own sizes, so that a window that keeps to its minimum size never needs to scroll it.
class SidewaysScroller : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int BarRoom = 10;
    explicit SidewaysScroller(QWidget *content, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// The profiles menu button: a person-with-pin icon, the label and an expand arrow.
class ProfileButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int MaxLabelWidth = 150;
    explicit ProfileButton(QWidget *parent = nullptr);
    void setLabel(const QString &label);
    QString label() const { return m_label; }
    QString shownText() const;  // the label as drawn, cut with "…" only when it is too long
    QSize sizeHint() const override;
    // A long name gives way first, down to the room of a short one.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QSize sizeFor(int textWidth) const;
    int textRoom() const;
    QString m_label;
};

// The gold band at the top: logo, title, the profile selector's place and the connection row.
class HeaderBar : public QWidget {
    Q_OBJECT
public:
    HeaderBar(QuelmFileHomeState &state, QWidget *parent = nullptr);
    void render();

    BannerField *hostField() const { return m_host; }
    BannerField *portField() const { return m_port; }
    BannerField *userField() const { return m_user; }
    BannerField *passField() const { return m_pass; }
    QAction *eyeToggle() const { return m_eye; }
    ThemeButton *connectButton() const { return m_connect; }
    ThemeButton *disconnectButton() const { return m_disconnect; }
    StatusChip *statusChip() const { return m_chip; }
    LogoLabel *logo() const { return m_logo; }
    QWidget *profilePlace() const { return m_profilePlace; }
    ProfileButton *profileButton() const { return m_profileButton; }
    // The profiles menu as it is at this moment; the button opens one of these on every click.
    QMenu *buildProfileMenu();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QuelmFileHomeState &m_state;
    LogoLabel *m_logo;
    QWidget *m_profilePlace;
    ProfileButton *m_profileButton;
    BannerField *m_host;
    BannerField *m_port;
    BannerField *m_user;
    BannerField *m_pass;
    QAction *m_eye;
    ThemeButton *m_connect;
    ThemeButton *m_disconnect;
    StatusChip *m_chip;
};
