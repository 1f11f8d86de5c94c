#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QPainter;
class QRect;
class QRectF;

// The look of the whole program in one place. Sizes are device-independent pixels: the window's
// fixed rows (30 px list rows with two text lines) only work with text sized that way.
namespace theme {

inline const QColor Seed{0xAA, 0x7B, 0x09};
inline const QColor GoldDark{0x8E, 0x67, 0x0E};
inline const QColor GoldLight{0xC7, 0x99, 0x1B};
inline const QColor Cream{0xFB, 0xF2, 0xDA};
inline const QColor Brown{0x5A, 0x4A, 0x2A};
inline const QColor Ink{0x1F, 0x1B, 0x13};
inline const QColor Primary{0x80, 0x5C, 0x00};  // the seed's deep tone, for text on white
inline const QColor PathGrey{0x3C, 0x3A, 0x36};
inline const QColor Green{0x2E, 0x7D, 0x32};
inline const QColor Orange{0xEF, 0x6C, 0x00};
inline const QColor Grey{0x75, 0x75, 0x75};
inline const QColor Red{0xD3, 0x2F, 0x2F};

constexpr qreal BodySize = 13.5;
constexpr qreal SmallSize = 12;
constexpr int CardRadius = 16;
constexpr int ControlRadius = 12;

QColor withAlpha(QColor color, qreal alpha);
// The colour as a style-sheet rgba() value.
QString css(const QColor &color);
// The app's font at a pixel size and a CSS weight (100-900).
QFont font(qreal pixelSize, int weight = 400);

// A light colour scheme whose tones are taken from the seed's hue.
QPalette seedPalette(const QColor &seed);
QString styleSheet();
void apply(QApplication &app);

// A list row's background: zebra stripes, and the selection over them.
QColor zebra(int index, bool selected);

// Shared painting: the gold band of the header and the title strips.
void paintGoldBand(QPainter &painter, const QRectF &rect, bool diagonal);
// The soft shadow under a card (radius CardRadius) at `card`, drawn before the card itself.
void paintCardShadow(QPainter &painter, const QRect &card, int radius = CardRadius);

}  // namespace theme
