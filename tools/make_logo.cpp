// Draws assets/logo.png: a gold rounded square holding a white folder with an up and a down arrow.
// Build and run by hand when the logo changes:
//   g++ -std=c++20 -fPIC tools/make_logo.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_logo
//   QT_QPA_PLATFORM=offscreen /tmp/make_logo assets/logo.png
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("logo.png");
    constexpr int side = 256;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 128.0, side / 128.0);

    const QColor gold(0xAA, 0x7B, 0x09);
    QLinearGradient fill(QPointF(0, 0), QPointF(128, 128));
    fill.setColorAt(0, QColor(0xC7, 0x99, 0x1B));
    fill.setColorAt(0.55, gold);
    fill.setColorAt(1, QColor(0x8E, 0x67, 0x0E));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 28, 28);
    // A soft light along the top edge.
    QLinearGradient shine(QPointF(0, 4), QPointF(0, 64));
    shine.setColorAt(0, QColor(255, 255, 255, 46));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(shine);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 28, 28);

    // Folder: tab and body in one white shape.
    QPainterPath folder;
    folder.moveTo(26, 44);
    folder.lineTo(26, 38);
    folder.quadTo(26, 31, 33, 31);
    folder.lineTo(50, 31);
    folder.quadTo(54, 31, 57, 35);
    folder.lineTo(60, 39);
    folder.lineTo(95, 39);
    folder.quadTo(102, 39, 102, 46);
    folder.lineTo(102, 90);
    folder.quadTo(102, 97, 95, 97);
    folder.lineTo(33, 97);
    folder.quadTo(26, 97, 26, 90);
    folder.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(folder);

    // Up and down arrows in gold on the folder.
    QPen pen(gold, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(54, 85), QPointF(54, 55));
    p.drawPolyline(QPolygonF({QPointF(44, 64), QPointF(54, 54), QPointF(64, 64)}));
    p.drawLine(QPointF(74, 53), QPointF(74, 83));
    p.drawPolyline(QPolygonF({QPointF(64, 74), QPointF(74, 84), QPointF(84, 74)}));
    p.end();

    return image.save(out) ? 0 : 1;
}
