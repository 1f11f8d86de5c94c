/*
 * Sets the program's look: a style over Fusion, a palette derived from one seed colour, a base
 * font and a style sheet. `apply()` installs all four on the application; `font()` then derives
 * other sizes from the installed application font, so it should run after `apply()`. The remaining
 * functions are helpers for widgets that paint themselves: translucent colours, the gold gradient,
 * row stripes and a card shadow that is rendered once and then kept in the pixmap cache.
 */
#include "window/theme.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

namespace theme {

namespace {

// Fusion with the program's timings and password character.
class QuelmStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style it wraps.
    QuelmStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Tooltips wake after 300 ms. Passwords show as bullets, and the delay of 0 masks a
        // character as soon as it is typed.
        switch (hint) {
        case SH_ToolTip_WakeUpDelay:
            return 300;
        case SH_LineEdit_PasswordCharacter:
            return 0x2022;
        case SH_LineEdit_PasswordMaskDelay:
            return 0;
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // The eye toggle of the Pass field is a round button a little larger than a small icon.
        if (metric == PM_LineEditIconSize)
            return 22;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    // Overriding this overload hides the base's others, for the palette and the application; the
    // using-declaration below brings them back.
    void polish(QWidget *widget) override
    {
        // Rounded tooltip corners need a see-through window behind them.
        if (widget->inherits("QTipLabel"))
            widget->setAttribute(Qt::WA_TranslucentBackground);
        QProxyStyle::polish(widget);
    }
    using QProxyStyle::polish;
};

}  // namespace

// Alpha is written as 0 to 255, not as a fraction: Brown at 0.45 becomes "rgba(90, 74, 42, 115)".
QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Replaces the alpha instead of multiplying it, so a colour that is already translucent does not
// get fainter. `alpha` runs from 0 to 1.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Family and smoothing come from the application font at the time of the call; a font made earlier
// does not follow a later change. A size of 12 gives 9 points.
QFont font(qreal pixelSize, int weight)
{
    QFont f = QApplication::font();
    // Points at the 96 dpi reference, so that sizes follow the layout's pixels and the user's
    // font scaling alike.
    f.setPointSizeF(pixelSize * 72.0 / 96.0);
    f.setWeight(QFont::Weight(weight));
    return f;
}

QPalette seedPalette(const QColor &seed)
{
    // A grey seed has no hue and reports -1; it is then treated as hue 0, which is red.
    const float hue = std::max(0.0f, seed.hslHueF());
    // Only the hue comes from the seed. Saturation and lightness are fixed for each tone, so
    // another seed recolours the scheme but keeps its contrast steps of light and dark.
    auto tone = [hue](float saturation, float lightness) { return QColor::fromHslF(hue, saturation, lightness); };

    const QColor primary = tone(1.0f, 0.25f);          // deep amber for links and marks
    const QColor surface = tone(0.60f, 0.975f);        // warm near-white
    const QColor surfaceVariant = tone(0.35f, 0.90f);  // buttons and alternate rows
    const QColor outline = tone(0.10f, 0.47f);
    const QColor onSurface = tone(0.25f, 0.09f);

    QPalette p;
    p.setColor(QPalette::Window, surface);
    p.setColor(QPalette::WindowText, onSurface);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, tone(0.55f, 0.95f));
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::Button, surfaceVariant);
    p.setColor(QPalette::ButtonText, onSurface);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, seed);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::LinkVisited, primary.darker(120));
    // The same colour as the tooltip rule in `styleSheet()`; change both together.
    p.setColor(QPalette::ToolTipBase, withAlpha(QColor(0x21, 0x21, 0x21), 0.87));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, outline);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, surfaceVariant.lighter(104));
    p.setColor(QPalette::Mid, tone(0.20f, 0.75f));
    p.setColor(QPalette::Dark, outline);
    p.setColor(QPalette::Shadow, withAlpha(Qt::black, 0.35));
    // `setColor()` without a group writes all groups, the disabled one included, so these fainter
    // colours must come after the general ones.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, withAlpha(onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::Highlight, withAlpha(seed, 0.38));
    return p;
}

QString styleSheet()
{
    // The sheet's places are %1 for the tooltip, %2 for the thumb and %3 for the thumb under the
    // mouse. Its `idle` rule depends on the property that `hideThumbWhileIdle()` sets on a scroll
    // bar.
    const QColor thumb = withAlpha(Brown, 0.45);
    const QColor thumbHover = withAlpha(Brown, 0.65);
    // Scroll bars: the thumb always shows, 8 px thick, fully rounded (a radius of 12 on an
    // 8 px bar is a pill).
    return QStringLiteral("QToolTip { background-color: %1; color: white; border: none; border-radius: 8px;"
                          " padding: 5px 9px; font-weight: 600; }"
                          "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                          "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }"
                          "QScrollBar::handle:vertical { background: %2; border-radius: 4px; min-height: 28px; }"
                          "QScrollBar::handle:horizontal { background: %2; border-radius: 4px; min-width: 28px; }"
                          "QScrollBar::handle:hover { background: %3; }"
                          "QScrollBar[idle=\"true\"]::handle { background: transparent; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(css(withAlpha(QColor(0x21, 0x21, 0x21), 0.87)), css(thumb), css(thumbHover));
}

void apply(QApplication &app)
{
    // The application takes ownership of the style.
    app.setStyle(new QuelmStyle);
    app.setPalette(seedPalette(Seed));
    QFont body = app.font();
    // 13.5 px at 96 dpi is 10.125 points, the same conversion as in `font()`.
    body.setPointSizeF(BodySize * 72.0 / 96.0);
    // Where the system's font smoothing is off (Wine's default), small text drawn without
    // antialiasing loses thin strokes ("Folder" as "Fo de").
    body.setStyleStrategy(QFont::PreferAntialias);
    app.setFont(body);
    app.setStyleSheet(styleSheet());
}

void paintGoldBand(QPainter &painter, const QRectF &rect, bool diagonal)
{
    // The gradient runs corner to corner when diagonal, otherwise straight from left to right.
    QLinearGradient gradient(rect.topLeft(), diagonal ? rect.bottomRight() : rect.topRight());
    gradient.setColorAt(0, GoldDark);
    gradient.setColorAt(1, GoldLight);
    painter.fillRect(rect, gradient);
}

void paintCardShadow(QPainter &painter, const QRect &card, int radius)
{
    constexpr int blur = 22;
    // The blur reaches 22 px and the shadow is shifted 4 px down, 26 in all, so a margin of 30
    // leaves room on every side.
    constexpr int margin = blur + 8;
    if (card.isEmpty())
        return;
    // Everything that varies between shadows is in the key. A new parameter that changes the
    // picture must be added here, or cards would get each other's shadows.
    const QString key = QStringLiteral("quelm-card-shadow-%1x%2-%3").arg(card.width()).arg(card.height()).arg(radius);
    QPixmap shadow;
    // The cache may drop entries at any time, so a miss is normal and simply renders the shadow
    // again.
    if (!QPixmapCache::find(key, &shadow)) {
        QImage image(card.size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and the scene paints only over part of them.
        image.fill(Qt::transparent);
        // The blur of Qt's own drop-shadow effect, rendered once per card size.
        QGraphicsScene scene;
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0, 0, card.width(), card.height()), radius, radius);
        auto *item = new QGraphicsPathItem(outline);
        item->setPen(Qt::NoPen);
        // The white shape is rendered along with its shadow, which is why the card has to be
        // painted afterwards, over it.
        item->setBrush(Qt::white);
        auto *effect = new QGraphicsDropShadowEffect;
        effect->setBlurRadius(blur);
        effect->setOffset(0, 4);
        effect->setColor(withAlpha(QColor(0x3A, 0x2A, 0x05), 0.16));
        // The item takes ownership of the effect, and the scene of the item, so both go when the
        // scene does.
        item->setGraphicsEffect(effect);
        scene.addItem(item);
        {
            // The block ends the painter before the image is turned into a pixmap.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF area(0, 0, image.width(), image.height());
            // The source area starts at -30, -30, so the card's corner lands at 30, 30 in the
            // image. A card of 200 x 100 gives an image of 260 x 160, drawn without scaling.
            scene.render(&p, area, area.translated(-margin, -margin));
        }
        shadow = QPixmap::fromImage(image);
        QPixmapCache::insert(key, shadow);
    }
    painter.drawPixmap(card.topLeft() - QPoint(margin, margin), shadow);
}

}  // namespace theme

QColor theme::zebra(int index, bool selected)
{
    // The selection colour replaces the stripe, so selected rows look alike whether odd or even.
    if (selected)
        return QColor(0xF4, 0xE6, 0xB5);
    return index % 2 == 0 ? QColor(Qt::white) : QColor(0xFB, 0xF7, 0xEA);
}
