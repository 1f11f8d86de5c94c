#include "window/icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <initializer_list>

namespace icons {

namespace {

struct Pen {
    QPainter &p;

    void line(qreal x1, qreal y1, qreal x2, qreal y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }
    void poly(std::initializer_list<QPointF> points) { p.drawPolyline(points.begin(), int(points.size())); }
    void path(const QPainterPath &path) { p.drawPath(path); }
    void circle(qreal cx, qreal cy, qreal r) { p.drawEllipse(QPointF(cx, cy), r, r); }
    void dot(qreal cx, qreal cy, qreal r = 1.25)
    {
        QPainterPath d;
        d.addEllipse(QPointF(cx, cy), r, r);
        p.fillPath(d, p.pen().color());
    }
    // An arc around (cx, cy) from `start` degrees, counter-clockwise by `sweep`, with an arrow
    // head at its end pointing the way it turns.
    void arcArrow(qreal cx, qreal cy, qreal r, qreal start, qreal sweep)
    {
        QPainterPath arc;
        const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
        arc.arcMoveTo(box, start);
        arc.arcTo(box, start, sweep);
        p.drawPath(arc);
        const qreal end = qDegreesToRadians(start + sweep);
        const QPointF tip(cx + r * qCos(end), cy - r * qSin(end));
        const qreal sign = sweep >= 0 ? 1 : -1;
        const QPointF dir(-qSin(end) * sign, -qCos(end) * sign);
        const QPointF normal(qCos(end), -qSin(end));
        const qreal l = 3.2;
        poly({tip - dir * l + normal * l, tip, tip - dir * l - normal * l});
    }
};

QPainterPath folderBody()
{
    QPainterPath f;
    f.moveTo(3, 17.5);
    f.lineTo(3, 6.5);
    f.quadTo(3, 5, 4.5, 5);
    f.lineTo(9, 5);
    f.lineTo(11, 7.5);
    f.lineTo(19.5, 7.5);
    f.quadTo(21, 7.5, 21, 9);
    f.lineTo(21, 17.5);
    f.quadTo(21, 19, 19.5, 19);
    f.lineTo(4.5, 19);
    f.quadTo(3, 19, 3, 17.5);
    f.closeSubpath();
    return f;
}

QPainterPath page()
{
    QPainterPath f;
    f.moveTo(6.5, 3);
    f.lineTo(14, 3);
    f.lineTo(19, 8);
    f.lineTo(19, 19.5);
    f.quadTo(19, 21, 17.5, 21);
    f.lineTo(6.5, 21);
    f.quadTo(5, 21, 5, 19.5);
    f.lineTo(5, 4.5);
    f.quadTo(5, 3, 6.5, 3);
    f.closeSubpath();
    f.moveTo(14, 3);
    f.lineTo(14, 8);
    f.lineTo(19, 8);
    return f;
}

QPainterPath eye()
{
    QPainterPath e;
    e.moveTo(2.5, 12);
    e.cubicTo(5.5, 6, 18.5, 6, 21.5, 12);
    e.cubicTo(18.5, 18, 5.5, 18, 2.5, 12);
    e.closeSubpath();
    return e;
}

class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(Glyph glyph, QColor color, QColor disc) : m_glyph(glyph), m_color(color), m_disc(disc) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c = m_color;
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.7f);
        if (m_disc.alpha() == 0) {
            icons::paint(*painter, QRectF(rect), m_glyph, c);
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_disc);
        painter->drawEllipse(QRectF(rect));
        painter->restore();
        const QRectF inner = QRectF(rect).adjusted(rect.width() * 0.18, rect.height() * 0.18, -rect.width() * 0.18,
                                                   -rect.height() * 0.18);
        icons::paint(*painter, inner, m_glyph, c);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pixmap(size * scale);
        pixmap.fill(Qt::transparent);
        pixmap.setDevicePixelRatio(scale);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
    QIconEngine *clone() const override { return new GlyphEngine(m_glyph, m_color, m_disc); }

private:
    Glyph m_glyph;
    QColor m_color;
    QColor m_disc;
};

}  // namespace

void paint(QPainter &painter, const QRectF &rect, Glyph glyph, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(rect.width(), rect.height());
    painter.translate(rect.center() - QPointF(side / 2, side / 2));
    painter.scale(side / 24.0, side / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    Pen d{painter};

    switch (glyph) {
    case Glyph::Login:
        d.poly({{14, 4}, {17.5, 4}, {19.5, 6}, {19.5, 18}, {17.5, 20}, {14, 20}});
        d.line(4, 12, 14, 12);
        d.poly({{10, 8}, {14, 12}, {10, 16}});
        break;
    case Glyph::Logout:
        d.poly({{10, 4}, {6.5, 4}, {4.5, 6}, {4.5, 18}, {6.5, 20}, {10, 20}});
        d.line(9.5, 12, 20, 12);
        d.poly({{16, 8}, {20, 12}, {16, 16}});
        break;
    case Glyph::ArrowUp:
        d.line(12, 19.5, 12, 5);
        d.poly({{6, 11}, {12, 5}, {18, 11}});
        break;
    case Glyph::FolderOpen: {
        QPainterPath back;
        back.moveTo(3, 18);
        back.lineTo(3, 6.5);
        back.quadTo(3, 5, 4.5, 5);
        back.lineTo(9, 5);
        back.lineTo(11, 7.5);
        back.lineTo(18, 7.5);
        back.quadTo(19.5, 7.5, 19.5, 9);
        back.lineTo(19.5, 10.5);
        d.path(back);
        QPainterPath front;
        front.moveTo(3, 19);
        front.lineTo(6.2, 11.4);
        front.quadTo(6.6, 10.5, 7.6, 10.5);
        front.lineTo(21.5, 10.5);
        front.lineTo(18.3, 18.2);
        front.quadTo(17.9, 19, 17, 19);
        front.closeSubpath();
        d.path(front);
        break;
    }
    case Glyph::Folder:
        d.path(folderBody());
        break;
    case Glyph::FolderPlus:
        d.path(folderBody());
        d.line(12, 10.5, 12, 16);
        d.line(9.25, 13.25, 14.75, 13.25);
        break;
    case Glyph::File:
        d.path(page());
        d.line(8.5, 13, 15.5, 13);
        d.line(8.5, 16.5, 13.5, 16.5);
        break;
    case Glyph::FilePlus:
        d.path(page());
        d.line(12, 11.5, 12, 17.5);
        d.line(9, 14.5, 15, 14.5);
        break;
    case Glyph::Upload:
        d.line(12, 14, 12, 3.5);
        d.poly({{7.5, 8}, {12, 3.5}, {16.5, 8}});
        d.poly({{4, 15}, {4, 18.5}, {5.5, 20}, {18.5, 20}, {20, 18.5}, {20, 15}});
        break;
    case Glyph::Download:
        d.line(12, 3.5, 12, 14);
        d.poly({{7.5, 9.5}, {12, 14}, {16.5, 9.5}});
        d.poly({{4, 15}, {4, 18.5}, {5.5, 20}, {18.5, 20}, {20, 18.5}, {20, 15}});
        break;
    case Glyph::Refresh:
        d.arcArrow(12, 12, 7.5, 60, 300);
        break;
    case Glyph::Sync:
        d.arcArrow(12, 12, 7.5, 110, 140);
        d.arcArrow(12, 12, 7.5, 290, 140);
        break;
    case Glyph::Copy: {
        QPainterPath back;
        back.moveTo(4, 15.5);
        back.lineTo(4, 6);
        back.quadTo(4, 4, 6, 4);
        back.lineTo(15.5, 4);
        d.path(back);
        QPainterPath front;
        front.addRoundedRect(QRectF(8, 8, 12, 12), 2, 2);
        d.path(front);
        break;
    }
    case Glyph::Eye:
        d.path(eye());
        d.circle(12, 12, 3);
        break;
    case Glyph::EyeOff:
        d.path(eye());
        d.circle(12, 12, 3);
        d.line(4, 4, 20, 20);
        break;
    case Glyph::CheckCircle:
        d.circle(12, 12, 9);
        d.poly({{8, 12.5}, {11, 15.5}, {16.5, 9.5}});
        break;
    case Glyph::MinusCircle:
        d.circle(12, 12, 9);
        d.line(8, 12, 16, 12);
        break;
    case Glyph::AlertCircle:
        d.circle(12, 12, 9);
        d.line(12, 7.5, 12, 12.5);
        d.dot(12, 16);
        break;
    case Glyph::Edit: {
        QPainterPath pencil;
        pencil.moveTo(4, 20);
        pencil.lineTo(5, 15.5);
        pencil.lineTo(15.5, 5);
        pencil.quadTo(16.5, 4, 17.5, 5);
        pencil.lineTo(19, 6.5);
        pencil.quadTo(20, 7.5, 19, 8.5);
        pencil.lineTo(8.5, 19);
        pencil.closeSubpath();
        d.path(pencil);
        d.line(13.5, 7, 17, 10.5);
        break;
    }
    case Glyph::Warning: {
        QPainterPath triangle;
        triangle.moveTo(10.3, 4.5);
        triangle.quadTo(12, 1.8, 13.7, 4.5);
        triangle.lineTo(21.2, 17.5);
        triangle.quadTo(22.6, 20, 19.8, 20);
        triangle.lineTo(4.2, 20);
        triangle.quadTo(1.4, 20, 2.8, 17.5);
        triangle.closeSubpath();
        d.path(triangle);
        d.line(12, 9, 12, 13.5);
        d.dot(12, 16.6);
        break;
    }
    case Glyph::Info:
        d.circle(12, 12, 9);
        d.line(12, 11, 12, 16.5);
        d.dot(12, 7.6);
        break;
    case Glyph::SwapVertical:
        d.line(12, 3.5, 12, 20.5);
        d.poly({{8, 7.5}, {12, 3.5}, {16, 7.5}});
        d.poly({{8, 16.5}, {12, 20.5}, {16, 16.5}});
        break;
    case Glyph::MoreVertical:
        d.dot(12, 5.5, 1.9);
        d.dot(12, 12, 1.9);
        d.dot(12, 18.5, 1.9);
        break;
    case Glyph::Close:
        d.line(6.5, 6.5, 17.5, 17.5);
        d.line(17.5, 6.5, 6.5, 17.5);
        break;
    case Glyph::Trash: {
        d.line(4, 6.5, 20, 6.5);
        d.poly({{9, 6.5}, {9, 4.5}, {10, 3.5}, {14, 3.5}, {15, 4.5}, {15, 6.5}});
        QPainterPath bin;
        bin.moveTo(6, 6.5);
        bin.lineTo(7, 19.5);
        bin.quadTo(7.15, 21, 8.6, 21);
        bin.lineTo(15.4, 21);
        bin.quadTo(16.85, 21, 17, 19.5);
        bin.lineTo(18, 6.5);
        d.path(bin);
        d.line(10, 10.5, 10, 17);
        d.line(14, 10.5, 14, 17);
        break;
    }
    case Glyph::PersonPin: {
        // A person inside a map pin.
        QPainterPath pin;
        pin.moveTo(12, 21.5);
        pin.cubicTo(7, 16.5, 4.5, 13, 4.5, 9.5);
        pin.arcTo(QRectF(4.5, 2, 15, 15), 180, -180);
        pin.cubicTo(19.5, 13, 17, 16.5, 12, 21.5);
        d.path(pin);
        d.circle(12, 8, 2.2);
        QPainterPath shoulders;
        shoulders.moveTo(8, 14.2);
        shoulders.quadTo(12, 9.8, 16, 14.2);
        d.path(shoulders);
        break;
    }
    case Glyph::ExpandMore:
        d.poly({{7, 10}, {12, 15}, {17, 10}});
        break;
    case Glyph::ToggleOn:
    case Glyph::ToggleOff: {
        const bool on = glyph == Glyph::ToggleOn;
        QPainterPath track;
        track.addRoundedRect(QRectF(2.5, 7, 19, 10), 5, 5);
        d.path(track);
        d.dot(on ? 16.5 : 7.5, 12, 3.3);
        break;
    }
    case Glyph::CheckCircleFilled: {
        QPainterPath disc;
        disc.addEllipse(QPointF(12, 12), 9.5, 9.5);
        painter.fillPath(disc, color);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        d.poly({{8, 12.5}, {11, 15.5}, {16.5, 9.5}});
        break;
    }
    case Glyph::Circle:
        d.circle(12, 12, 9);
        break;
    case Glyph::Update:
        d.arcArrow(12, 12, 8.5, 330, -300);
        d.poly({{12, 7.5}, {12, 12}, {15, 14}});
        break;
    case Glyph::SystemUpdate: {
        QPainterPath tray;
        tray.moveTo(8.5, 9);
        tray.lineTo(5.5, 9);
        tray.quadTo(4, 9, 4, 10.5);
        tray.lineTo(4, 19.5);
        tray.quadTo(4, 21, 5.5, 21);
        tray.lineTo(18.5, 21);
        tray.quadTo(20, 21, 20, 19.5);
        tray.lineTo(20, 10.5);
        tray.quadTo(20, 9, 18.5, 9);
        tray.lineTo(15.5, 9);
        d.path(tray);
        d.line(12, 3, 12, 15.5);
        d.poly({{8.5, 12}, {12, 15.5}, {15.5, 12}});
        break;
    }
    }
    painter.restore();
}

QIcon icon(Glyph glyph, const QColor &color, const QColor &disc)
{
    return QIcon(new GlyphEngine(glyph, color, disc));
}

}  // namespace icons
