#pragma once

#include <QColor>
#include <QIcon>

class QPainter;
class QRectF;

// The program's own line icons, drawn with QPainter on a 24-unit grid so they stay crisp at any
// size and device pixel ratio.
namespace icons {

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

void paint(QPainter &painter, const QRectF &rect, Glyph glyph, const QColor &color);
// An icon in one colour, optionally on a round disc; the disabled mode is drawn at 70 % opacity.
QIcon icon(Glyph glyph, const QColor &color, const QColor &disc = Qt::transparent);

}  // namespace icons
