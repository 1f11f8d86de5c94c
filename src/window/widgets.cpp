/*
 * The small building blocks of the window: painted buttons, labels that shorten or wrap their
 * text, strips and rules, a busy ring, and the text field used on the gold bands. The widgets
 * mostly paint themselves with the theme's colours and leave layout and input to their Qt base
 * classes. The two button classes pass their events through `paintedButtonEvent()` first, which
 * repaints on hover, keeps the accessible texts current and lets Enter click. `WrappedLabel` bases
 * its height and its painting on one cached line breaking, so the two cannot disagree.
 */
#include "window/widgets.h"

#include "window/theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

namespace {

constexpr int IconSize = 18;
constexpr int IconGap = 6;

}  // namespace

ThemeButton::ThemeButton(Kind kind, const QString &text, std::optional<icons::Glyph> glyph, QWidget *parent)
    : QPushButton(text, parent), m_kind(kind), m_glyph(glyph)
{
    setFont(theme::font(theme::SmallSize, 800));
    // Turns off QPushButton's own reaction to Enter in dialogs; `clickOnEnter()` handles the key
    // for the button that has the focus.
    setAutoDefault(false);
    setDefault(false);
    // Tab reaches the button, but a mouse click does not take the focus away from where the user
    // was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    describeForScreenReaders(this, text);
}

QMargins ThemeButton::padding() const
{
    switch (m_kind) {
    case Kind::Filled:
        return {10, 9, 10, 9};
    case Kind::Outlined:
        return {10, 8, 10, 8};
    case Kind::Text:
        return {12, 9, 12, 9};
    }
    return {};
}

// A filled button with a glyph, 50 px of text and a 15 px font is 10 + 50 + 10 + 18 + 6 = 94 wide
// and 18 + 18 = 36 high. These extents must match what `paintEvent()` draws, since the size policy
// is fixed.
QSize ThemeButton::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins pad = padding();
    int width = pad.left() + fm.horizontalAdvance(text()) + pad.right();
    int height = fm.height();
    if (m_glyph) {
        width += IconSize + (text().isEmpty() ? 0 : IconGap);
        height = std::max(height, IconSize);
    }
    height += pad.top() + pad.bottom();
    if (m_kind != Kind::Outlined) {
        height = std::max(height, 36);
        width = std::max(width, 64);
    }
    // Never narrower than high, so the rounded corners always fit.
    return {std::max(width, height), height};
}

// A handled Enter stops here. Hover and tooltip events return false from the helper and still
// reach QPushButton.
bool ThemeButton::event(QEvent *event)
{
    return paintedButtonEvent(this, event, text()) || QPushButton::event(event);
}

void ThemeButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const bool active = enabled && (underMouse() || isDown());
    // Insets the shape by half the widest outline, 1.2 px, so that the pen is not cut at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);

    QColor fg;
    qreal radius = theme::ControlRadius;
    switch (m_kind) {
    case Kind::Filled:
        fg = enabled ? QColor(Qt::white) : theme::withAlpha(Qt::white, 0.7);
        // The hairline tells the button apart from the gold bands it may sit on.
        p.setPen(QPen(theme::withAlpha(Qt::white, enabled ? 0.28 : 0.14), 1));
        p.setBrush(enabled ? theme::Seed : theme::withAlpha(theme::Seed, 0.45));
        p.drawRoundedRect(box, radius, radius);
        p.setPen(Qt::NoPen);
        // A translucent white layer over the fill lightens it, more so while pressed than under
        // the mouse.
        if (active) {
            p.setBrush(theme::withAlpha(Qt::white, isDown() ? 0.16 : 0.10));
            p.drawRoundedRect(box, radius, radius);
        }
        break;
    case Kind::Outlined:
        // Half the height as radius makes the outline a pill. The focus ring below uses the
        // changed value too.
        radius = box.height() / 2;
        fg = enabled ? QColor(Qt::white) : theme::withAlpha(Qt::white, 0.7);
        p.setPen(QPen(enabled ? QColor(Qt::white) : theme::withAlpha(Qt::white, 0.38), 1.2));
        p.setBrush(active ? theme::withAlpha(Qt::white, 0.08) : QColor(Qt::transparent));
        p.drawRoundedRect(box, radius, radius);
        break;
    case Kind::Text:
        fg = enabled ? theme::Primary : theme::withAlpha(theme::Ink, 0.38);
        p.setPen(Qt::NoPen);
        p.setBrush(active ? theme::withAlpha(theme::Seed, 0.08) : QColor(Qt::transparent));
        p.drawRoundedRect(box, radius, radius);
        break;
    }
    if (hasFocus()) {
        // White inside the gold of filled and outlined buttons, gold on a text button's white.
        p.setPen(QPen(m_kind == Kind::Text ? theme::withAlpha(theme::Seed, 0.6) : theme::withAlpha(Qt::white, 0.8), 2));
        p.setBrush(Qt::NoBrush);
        // The radius shrinks by the same 1.5 px as the box, which keeps the ring parallel to the
        // outline.
        p.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
    }

    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(text());
    const int contentWidth = (m_glyph ? IconSize + (text().isEmpty() ? 0 : IconGap) : 0) + textWidth;
    // Glyph, gap and text are centred as one block: 74 px of content in a 94 px button starts at
    // 10.
    qreal x = (width() - contentWidth) / 2.0;
    if (m_glyph) {
        icons::paint(p, QRectF(x, (height() - IconSize) / 2.0, IconSize, IconSize), *m_glyph, fg);
        x += IconSize + IconGap;
    }
    p.setPen(fg);
    p.setFont(font());
    p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

IconButton::IconButton(icons::Glyph glyph, QColor color, const QString &toolTip, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_color(color)
{
    setToolTip(toolTip);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedSize(sizeHint());
    // The empty label makes the tooltip serve as the accessible name, so this has to follow
    // `setToolTip()`.
    describeForScreenReaders(this, QString());
}

void IconButton::setGlyph(icons::Glyph glyph)
{
    if (glyph != m_glyph) {
        m_glyph = glyph;
        update();
    }
}

bool IconButton::event(QEvent *event)
{
    return paintedButtonEvent(this, event, QString()) || QAbstractButton::event(event);
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Keyboard focus shows as the same disc as hovering; only a press is stronger.
    if (underMouse() || isDown() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::withAlpha(m_color, isDown() ? 0.18 : 0.10));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    const qreal side = 16;
    icons::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_glyph, m_color);
}

// The colour is copied from the palette once. Later palette changes do not reach the label;
// `setColor()` does.
ElidedLabel::ElidedLabel(QWidget *parent) : QWidget(parent), m_color(palette().color(QPalette::WindowText))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The size hint depends on the text, so the layout has to be told as well as the painter.
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

// Worked out from the current width on each call, so a resized label needs no bookkeeping. A text
// that fits comes back unchanged.
QString ElidedLabel::shownText() const
{
    return QFontMetrics(font()).elidedText(m_text, m_mode, width());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    // Two spare pixels keep a label at its preferred width from being shortened through rounding.
    return {fm.horizontalAdvance(m_text) + 2, fm.height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    // A layout may squeeze the label to about three ellipses, whatever the length of its text.
    return {fm.horizontalAdvance(QStringLiteral("…")) * 3, fm.height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Markup in the text is shown as typed, which the line breaking relies on: it measures the raw
    // characters.
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask `heightForWidth()`, without which a narrow label would not get room for
    // its extra lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

namespace {

// A no-break space is not listed, so words joined by one stay on the same line.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The pieces of one word, none wider than `width`, cut at the places where the text may be cut
// (never inside a character made of several code points).
QList<WrappedLabel::Line> cutAnywhere(const QString &word, qsizetype offset, const QFont &font, int width)
{
    QList<WrappedLabel::Line> pieces;
    QTextLayout layout(word, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // `offset` is where the word starts in the whole text, so the pieces can be used as lines
        // directly. A word of 10 characters at offset 10, cut after every 4, gives starts 10, 14
        // and 18 with lengths 4, 4 and 2.
        pieces.append({offset + line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return pieces;
}

}  // namespace

// Breaks the text greedily: each word joins the current line if it fits and otherwise starts the
// next. Lines are returned as start and length within `text()`, not as copies.
QList<WrappedLabel::Line> WrappedLabel::lines(int width) const
{
    const QString all = text();
    // The callers subtract margins, which can leave zero or less in a tiny widget.
    width = std::max(width, 1);
    // One result is kept, for the last width asked. Text and font are part of the key, so changing
    // either needs no explicit reset.
    if (m_layout.width == width && m_layout.font == font() && m_layout.text == all)
        return m_layout.lines;
    const QFontMetricsF fm(font());
    const qreal space = fm.horizontalAdvance(u' ');
    QList<Line> lines;
    qsizetype paragraph = 0;
    // The `<=` gives a final empty line to a text that ends in a newline, and one empty line to an
    // empty text. For "a\n" the passes start at 0 and 2, giving the ranges {0, 1} and {2, 0}.
    while (paragraph <= all.size()) {
        qsizetype end = all.indexOf(u'\n', paragraph);
        if (end < 0)
            end = all.size();
        // One line in the making: from `start` to the end of its last word, `used` wide.
        qsizetype start = -1, stop = paragraph;
        qreal used = 0;
        for (qsizetype at = paragraph; at < end;) {
            qsizetype wordEnd = at;
            while (wordEnd < end && !isBlank(all[wordEnd]))
                ++wordEnd;
            // The next word starts after the whole run of blanks, however long it is.
            const qsizetype gapEnd = [&] {
                qsizetype g = wordEnd;
                while (g < end && isBlank(all[g]))
                    ++g;
                return g;
            }();
            if (wordEnd == at) {  // blanks at the paragraph's start belong to its first line
                at = gapEnd;
                continue;
            }
            const qreal word = fm.horizontalAdvance(all.mid(at, wordEnd - at));
            // The blanks count only between two words of a line. The common single space uses the
            // width measured beforehand; tabs and longer runs are measured.
            const qreal gap = start < 0               ? 0
                : at - stop == 1 && all[stop] == u' ' ? space
                                                      : fm.horizontalAdvance(all.mid(stop, at - stop));
            // With a width of 100, spaces of 5 and words of 40, 30 and 40, the line grows to 40,
            // then 75; the third word would make 120, so it starts a new line with `used` at 40.
            if (start >= 0 && used + gap + word <= width) {
                used += gap + word;
                stop = wordEnd;
            } else {
                // `stop` is the end of the last word that fitted, so the blanks at the break
                // belong to neither line.
                if (start >= 0)
                    lines.append({start, stop - start});
                if (word <= width) {
                    start = at;
                    stop = wordEnd;
                    used = word;
                } else {
                    // A word wider than the label is cut up. Its full pieces become lines at once,
                    // while the last one stays open so that following words can join it. The word
                    // is not empty, so there is a last piece to take.
                    QList<Line> pieces = cutAnywhere(all.mid(at, wordEnd - at), at, font(), width);
                    const Line last = pieces.takeLast();
                    lines.append(pieces);
                    start = last.start;
                    stop = last.start + last.length;
                    used = fm.horizontalAdvance(all.mid(last.start, last.length));
                }
            }
            at = gapEnd;
        }
        // Closes the paragraph's open line. A paragraph without words still yields a line of
        // length 0 and so keeps its height.
        lines.append(start < 0 ? Line{paragraph, 0} : Line{start, stop - start});
        paragraph = end + 1;
    }
    m_layout = {all, font(), width, lines};
    return lines;
}

int WrappedLabel::lineHeight() const
{
    return QFontMetrics(font()).lineSpacing();
}

int WrappedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return int(lines(width - m.left() - m.right()).size()) * lineHeight() + m.top() + m.bottom();
}

QSize WrappedLabel::sizeHint() const
{
    // As wide as the widest paragraph, up to about seventy characters.
    const QFontMetrics fm(font());
    // Paragraphs of more than 200 characters are taken to reach the cap without being measured,
    // and the loop stops as soon as one does, so a very long text stays cheap.
    const int cap = fm.averageCharWidth() * 70;
    const QString all = text();
    int widest = 0;
    for (const QStringView paragraph : QStringView(all).split(u'\n')) {
        widest = std::max(widest, paragraph.size() > 200 ? cap : fm.horizontalAdvance(paragraph.toString()));
        if (widest >= cap)
            break;
    }
    const QMargins m = contentsMargins();
    // The extra pixel covers rounding between the whole-number widths here and the fractional ones
    // in `lines()`, which could otherwise wrap the widest paragraph.
    const int width = std::min(widest, cap) + 1 + m.left() + m.right();
    return {width, heightForWidth(width)};
}

// Allows shrinking to about twelve characters and one line, or to the preferred width if that is
// smaller.
QSize WrappedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return {std::min(sizeHint().width(), QFontMetrics(font()).averageCharWidth() * 12),
            lineHeight() + m.top() + m.bottom()};
}

void WrappedLabel::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect area = contentsRect();
    const QString all = text();
    const QList<Line> shown = lines(area.width());
    const int step = lineHeight();
    int top = area.top();
    const int used = int(shown.size()) * step;
    // A text taller than the area starts at its top instead of being shifted above it, so the
    // first lines stay visible.
    if (alignment() & Qt::AlignVCenter)
        top += std::max(0, (area.height() - used) / 2);
    else if (alignment() & Qt::AlignBottom)
        top += std::max(0, area.height() - used);
    const int ascent = QFontMetrics(font()).ascent();
    const qsizetype first = std::max(0, (event->rect().top() - top) / step);
    const qsizetype last = std::min<qsizetype>(shown.size() - 1, (event->rect().bottom() - top) / step);
    for (qsizetype i = first; i <= last; ++i)
        p.drawText(QPointF(area.left(), top + i * step + ascent), all.mid(shown[i].start, shown[i].length));
}

// Tooltips guess whether a text is rich. A file name that looks like markup would be interpreted,
// so it is escaped and wrapped in a paragraph that keeps its spaces and line breaks. Other texts
// pass unchanged.
QString plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QLabel *styleLabel(QLabel *label, const QFont &font, const QColor &color)
{
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// The label has no parent yet; the caller must put it into a layout or give it one.
QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return styleLabel(label, font, color);
}

// Returns true only when it clicked, which tells the caller to stop handling the event. The
// keypad's Enter carries a modifier of its own, which is ignored; Ctrl+Enter and the like are left
// alone.
bool clickOnEnter(QAbstractButton *button, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !button->isEnabled())
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    button->click();
    return true;
}

bool paintedButtonEvent(QAbstractButton *button, QEvent *event, const QString &label)
{
    // The buttons paint themselves by `underMouse()`, so they need a repaint when the cursor comes
    // or goes.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
        button->update();
    // The accessible texts are derived from the tooltip and would otherwise go stale.
    if (event->type() == QEvent::ToolTipChange)
        describeForScreenReaders(button, label);
    return clickOnEnter(button, event);
}

// Name and description stand in for each other when one is missing: "&Save" without a tooltip
// gives "Save" for both. The ampersand is removed because it marks a shortcut and is not part of
// the word.
void describeForScreenReaders(QWidget *widget, const QString &label)
{
    QString name = label;
    name.remove(QLatin1Char('&'));
    const QString tip = widget->toolTip();
    widget->setAccessibleName(name.isEmpty() ? tip : name);
    widget->setAccessibleDescription(tip.isEmpty() ? name : tip);
}

void fillBackground(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

WhiteStrip::WhiteStrip(Qt::Edge hairline, int height, QWidget *parent) : QWidget(parent), m_hairline(hairline)
{
    setFixedHeight(height);
}

void WhiteStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // Any edge other than the top puts the line on the last pixel row, for instance 39 in a strip
    // 40 high.
    const int y = m_hairline == Qt::TopEdge ? 0 : height() - 1;
    p.fillRect(QRect(0, y, width(), 1), theme::withAlpha(Qt::black, 0.08));
}

GlyphLabel::GlyphLabel(icons::Glyph glyph, QColor color, int side, QWidget *parent)
    : QWidget(parent), m_glyph(glyph), m_color(color)
{
    setFixedSize(side, side);
}

void GlyphLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    icons::paint(p, QRectF(rect()), m_glyph, m_color);
}

// `length` counts only for a vertical rule; a horizontal one takes whatever width its layout
// offers.
Rule::Rule(Qt::Orientation orientation, QColor color, int length, QWidget *parent)
    : QWidget(parent), m_orientation(orientation), m_color(color)
{
    if (orientation == Qt::Vertical) {
        setFixedSize(1, length);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void Rule::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_color);
}

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Six degrees every 16 ms make a full turn in 60 steps, a little under a second.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

// The timer runs only between show and hide, so a hidden indicator causes no wakeups.
void BusyIndicator::showEvent(QShowEvent *event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    p.setPen(QPen(theme::withAlpha(theme::Seed, 0.15), 3.5));
    p.drawEllipse(box);
    p.setPen(QPen(theme::Seed, 3.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus sign makes the 100
    // degree arc turn clockwise.
    p.drawArc(box, -m_angle * 16, 100 * 16);
}

void hideThumbWhileIdle(QScrollBar *bar)
{
    auto refresh = [bar] {
        const bool idle = bar->maximum() <= bar->minimum();
        // An unset property reads as false, so a bar that can scroll from the start is not
        // restyled needlessly.
        if (bar->property("idle").toBool() == idle)
            return;
        bar->setProperty("idle", idle);
        // A style sheet does not notice a changed property by itself; unpolish and polish make it
        // match its rules again.
        bar->style()->unpolish(bar);
        bar->style()->polish(bar);
        bar->update();
    };
    // With the bar as context object the connection ends together with it, so the captured pointer
    // is not used afterwards.
    QObject::connect(bar, &QScrollBar::rangeChanged, bar, refresh);
    refresh();
}

// Cleans the input instead of refusing it, so pasting a number with spaces or letters keeps its
// digits. An empty field is acceptable too, and whoever reads the value must allow for that.
QValidator::State DigitsOnlyValidator::validate(QString &input, int &pos) const
{
    QString digits;
    digits.reserve(input.size());
    int newPos = 0;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        // Compared with ASCII digits directly, because `QChar::isDigit()` also accepts those of
        // other scripts.
        if (c >= u'0' && c <= u'9') {
            digits.append(c);
            // The cursor moves back by the characters dropped before it: "2a2b" with the cursor at
            // 3 becomes "22" with the cursor at 2.
            if (i < pos)
                ++newPos;
        }
    }
    input = digits;
    pos = newPos;
    return Acceptable;
}

void DigitsOnlyValidator::fixup(QString &input) const
{
    int pos = 0;
    validate(input, pos);
}

// `width` is the upper limit; the layout may shrink the field down to `minimumWidth`.
BannerField::BannerField(const QString &placeholder, int width, int minimumWidth, QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(placeholder);
    setFixedHeight(36);
    setMinimumWidth(minimumWidth);
    setMaximumWidth(width);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFont(theme::font(theme::SmallSize, 800));
    setFrame(false);
    setTextMargins(8, 0, 4, 0);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The fill and the border are painted below; the style only draws the text.
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: white;"
                                 " selection-background-color: %1; selection-color: white; }")
                      .arg(theme::css(theme::withAlpha(Qt::white, 0.35))));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Qt::white);
    // The style sheet above does not cover the placeholder, so its colour comes from here.
    pal.setColor(QPalette::PlaceholderText, theme::withAlpha(Qt::white, 0.62));
    pal.setColor(QPalette::Highlight, theme::withAlpha(Qt::white, 0.35));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(pal);
}

// `setText()` leaves the cursor at the end, which would scroll a long text out of its beginning.
// While the user is in the field the cursor is left alone.
void BannerField::showText(const QString &text)
{
    setText(text);
    if (!hasFocus())
        setCursorPosition(0);
}

// A text longer than the field scrolls to keep the cursor in view, which cuts the first character
// it shows; once the focus moves to another control the field shows the text from its start,
// first character whole. A menu or another window taking the focus leaves the cursor where it is.
void BannerField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        setCursorPosition(0);
}

void BannerField::setDigitsOnly()
{
    setValidator(new DigitsOnlyValidator(this));
}

QAction *BannerField::addSuffix(const QIcon &icon)
{
    QAction *action = addAction(icon, QLineEdit::TrailingPosition);
    // QLineEdit makes the button for the action itself and does not hand it out, so it is found
    // among the children by its action.
    for (QToolButton *button : findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        if (button->defaultAction() == action)
            m_suffix = button;
    if (m_suffix) {
        // The toolkit leaves a field's icon buttons out of the Tab order.
        m_suffix->setFocusPolicy(Qt::TabFocus);
        m_suffix->installEventFilter(this);
    }
    return action;
}

bool BannerField::eventFilter(QObject *watched, QEvent *event)
{
    // Other watched objects belong to QLineEdit's own filtering.
    if (watched != m_suffix)
        return QLineEdit::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();  // the suffix draws no focus of its own: the field draws it
    return clickOnEnter(m_suffix, event);
}

void BannerField::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before the base class opens its own on the same
        // widget; two at once are not allowed.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool focused = hasFocus();
        // Half the pen's width, 1.4 or 1.0 px, so the border lies wholly inside the field.
        const qreal inset = focused ? 0.7 : 0.5;
        const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        p.setBrush(theme::withAlpha(Qt::white, focused ? 0.16 : 0.10));
        p.setPen(focused ? QPen(theme::Seed, 1.4) : QPen(theme::withAlpha(Qt::white, 0.15), 1.0));
        p.drawRoundedRect(box, theme::ControlRadius, theme::ControlRadius);
        if (focused) {
            // The gold border alone hardly shows on the gold band: a white ring inside it, as the
            // buttons have.
            const qreal ring = 1.4 + 1.0;
            // The ring's centre is 2.4 px inside the border's. Being 2 px wide it begins 1.4 px
            // in, clear of the gold, which ends at 0.7.
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(ring, ring, -ring, -ring), theme::ControlRadius - ring,
                              theme::ControlRadius - ring);
        }
        if (m_suffix && m_suffix->hasFocus()) {
            const qreal side = std::min(m_suffix->width(), m_suffix->height());
            QRectF ring(0, 0, side, side);
            // The button is a child of the field, so its geometry is already in the coordinates
            // painted here. The shorter side keeps the ring a circle.
            ring.moveCenter(QRectF(m_suffix->geometry()).center());
            p.setPen(QPen(theme::withAlpha(Qt::white, 0.85), 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(ring.adjusted(0.8, 0.8, -0.8, -0.8));
        }
    }
    // Drawn last so that the text and cursor lie over the painted background.
    QLineEdit::paintEvent(event);
}
