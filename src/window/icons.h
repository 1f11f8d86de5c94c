#pragma once

#include <QColor>
#include <QIcon>

class QPainter;
class QRectF;

// The program's icons: glyphs of the Material Icons font, compiled into the resources, drawn as
// outlines so they stay crisp at any size and device pixel ratio.
namespace icons {

constexpr int DesignSize = 24;  // the font's icons are drawn on a 24-pixel grid

enum class Glyph {
    Login,
    Logout,
    ArrowUp,
    FolderOpen,
    Folder,
    FolderPlus,
    File,
    FilePlus,
    Upload,
    Download,
    Refresh,
    Sync,
    Copy,
    Eye,
    EyeOff,
    CheckCircle,
    MinusCircle,
    AlertCircle,
    Edit,
    Warning,
    Info,
    SwapVertical,
    MoreVertical,
    Close,
    Trash,
    PersonPin,
    ExpandMore,
    ToggleOn,
    ToggleOff,
    CheckCircleFilled,
    Circle,
    Update,        // a clock face with an arrow turning round it
    SystemUpdate,  // an arrow into a tray
};
constexpr int GlyphCount = int(Glyph::SystemUpdate) + 1;

// The icon's name in the Material set, and whether the font holds it.
QString materialName(Glyph glyph);
bool available(Glyph glyph);

void paint(QPainter &painter, const QRectF &rect, Glyph glyph, const QColor &color);
// An icon in one colour, optionally on a round disc; the disabled mode is drawn at 70 % opacity.
QIcon icon(Glyph glyph, const QColor &color, const QColor &disc = Qt::transparent);

}  // namespace icons
