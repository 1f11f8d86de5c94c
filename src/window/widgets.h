#pragma once

#include "window/icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QValidator>
#include <QWidget>

#include <optional>

// Small widgets shared by the window and the dialogs.

// A push button drawn in one of the theme's three kinds: filled (primary action), outlined (on the
// gold bands) and text (the dialogs' cancelling action). The icon stands 6 px before the label.
class ThemeButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { Filled, Outlined, Text };

    ThemeButton(Kind kind, const QString &text, std::optional<icons::Glyph> glyph = std::nullopt,
                QWidget *parent = nullptr);
    Kind kind() const { return m_kind; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QMargins padding() const;
    Kind m_kind;
    std::optional<icons::Glyph> m_glyph;
};

// A small round button that shows only an icon.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(icons::Glyph glyph, QColor color, const QString &toolTip, QWidget *parent = nullptr);
    void setGlyph(icons::Glyph glyph);
    icons::Glyph glyph() const { return m_glyph; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    icons::Glyph m_glyph;
    QColor m_color;
};

// One line of text cut with "…" when it does not fit.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return m_text; }
    QString shownText() const;
    void setColor(const QColor &color);
    void setElideMode(Qt::TextElideMode mode) { m_mode = mode; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    Qt::TextElideMode m_mode = Qt::ElideRight;
};

// Plain text on as many lines as it needs. Lines break only at blanks and line feeds, so that a
// name such as "ssh-ed25519" or a fingerprint stays whole; a word wider than the label breaks
// anywhere. Only the lines in view are drawn, so a very long text costs its layout once.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    struct Line {
        qsizetype start;
        qsizetype length;
    };

    explicit WrappedLabel(const QString &text, QWidget *parent = nullptr);
    // The lines at a width of the text area.
    QList<Line> lines(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int lineHeight() const;
    struct Layout {
        QString text;
        QFont font;
        int width = -1;
        QList<Line> lines;
    };
    mutable Layout m_layout;
};

// A tooltip that shows text exactly as given: Qt would take a server name or message that looks
// like HTML as rich text.
QString plainToolTip(const QString &text);

// A label in one font and colour.
QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color);
// Gives a label its font and text colour; returns it.
QLabel *styleLabel(QLabel *label, const QFont &font, const QColor &color);
// Enter or Return presses the focused button, as Space does; true when it did. The toolkit keeps
// those keys for a dialog's default button, and the program's buttons are never default.
bool clickOnEnter(QAbstractButton *button, QEvent *event);
// What every painted button does with an event before its own handling: a redraw when the mouse
// comes or goes, the screen reader's texts when the tooltip changes (`label` is what the button
// shows, empty for an icon alone), and a click on Enter. True when the event is taken.
bool paintedButtonEvent(QAbstractButton *button, QEvent *event, const QString &label);
// What a screen reader says of a control: its label as the name (an icon-only control has none and
// is named by its tooltip), and its tooltip as the description, else the label again.
void describeForScreenReaders(QWidget *widget, const QString &label);
// Fills the widget's background with one colour.
void fillBackground(QWidget *widget, const QColor &color);

// A white strip with a faint hairline along one edge.
class WhiteStrip : public QWidget {
public:
    WhiteStrip(Qt::Edge hairline, int height, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Edge m_hairline;
};

// One of the program's icons as a fixed-size picture.
class GlyphLabel : public QWidget {
public:
    GlyphLabel(icons::Glyph glyph, QColor color, int side, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    icons::Glyph m_glyph;
    QColor m_color;
};

// A short line, for the separators of the header and the path strips.
class Rule : public QWidget {
public:
    Rule(Qt::Orientation orientation, QColor color, int length, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Orientation m_orientation;
    QColor m_color;
};

// A rotating arc; it runs only while it is visible.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget *parent = nullptr);
    bool isSpinning() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};

// Hides the thumb of a scroll bar that has nothing to scroll (it would fill the whole groove).
void hideThumbWhileIdle(QScrollBar *bar);

// Keeps only the digits of whatever is typed or pasted, in their order.
class DigitsOnlyValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};

// A field of the header bar: placeholder inside, white text on a faint white fill, a gold border
// and a white ring while focused. It is `width` wide where there is room and gives way down to
// `minimumWidth` where there is not.
class BannerField : public QLineEdit {
    Q_OBJECT
public:
    BannerField(const QString &placeholder, int width, int minimumWidth, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {maximumWidth(), minimumHeight()}; }
    QSize minimumSizeHint() const override { return {minimumWidth(), minimumHeight()}; }
    void setDigitsOnly();
    // A control at the right end of the field, reached with Tab after the field.
    QAction *addSuffix(const QIcon &icon);
    QAbstractButton *suffixButton() const { return m_suffix; }

    // A text the user did not type shows from its first character.
    void showText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractButton *m_suffix = nullptr;
};
