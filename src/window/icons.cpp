/*
 * Turns a Glyph into a filled vector shape. Each drawing path ends in paint(), which fetches the
 * outline from outline(), scales it to the target rectangle and fills it. outline() loads the font
 * on its first call and then keeps one path per glyph in function-local statics, so those calls
 * belong on a single thread. icon() wraps the same drawing in a QIconEngine, which Qt calls
 * whenever it needs the icon at some size, mode or pixel ratio.
 */
#include "window/icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

// Stays outside the namespace because Q_INIT_RESOURCE declares the resource's init function where
// it stands; inside a namespace that declaration would name a different function and fail to link.
static void initIconFont()
{
    Q_INIT_RESOURCE(material_icons);
}

namespace icons {

namespace {

struct Mapping {
    Glyph glyph;
    const char *name;  // the icon's name in the Material set
    char32_t codePoint;
};

// clang-format off
constexpr Mapping Mappings[] = {
    {Glyph::Login, "login", 0xea77},
    {Glyph::Logout, "logout", 0xe9ba},
    {Glyph::ArrowUp, "arrow_upward", 0xe5d8},
    {Glyph::FolderOpen, "folder_open", 0xe2c8},
    {Glyph::Folder, "folder", 0xe2c7},
    {Glyph::FolderPlus, "create_new_folder", 0xe2cc},
    {Glyph::File, "description", 0xe873},
    {Glyph::FilePlus, "note_add", 0xe89c},
    {Glyph::Upload, "upload", 0xf09b},
    {Glyph::Download, "download", 0xf090},
    {Glyph::Refresh, "refresh", 0xe5d5},
    {Glyph::Sync, "sync", 0xe627},
    {Glyph::Copy, "content_copy", 0xe14d},
    {Glyph::Eye, "visibility", 0xe8f4},
    {Glyph::EyeOff, "visibility_off", 0xe8f5},
    {Glyph::CheckCircle, "check_circle", 0xe86c},
    {Glyph::MinusCircle, "remove_circle_outline", 0xe15d},
    {Glyph::AlertCircle, "error_outline", 0xe001},
    {Glyph::Edit, "edit", 0xe3c9},
    {Glyph::Warning, "warning", 0xe002},
    {Glyph::Info, "info", 0xe88e},
    {Glyph::SwapVertical, "swap_vert", 0xe8d5},
    {Glyph::MoreVertical, "more_vert", 0xe5d4},
    {Glyph::Close, "close", 0xe5cd},
    {Glyph::Trash, "delete", 0xe872},
    {Glyph::PersonPin, "person_pin", 0xe55a},
    {Glyph::ExpandMore, "expand_more", 0xe5cf},
    {Glyph::ToggleOn, "toggle_on", 0xe9f6},
    {Glyph::ToggleOff, "toggle_off", 0xe9f5},
    {Glyph::CheckCircleFilled, "check_circle", 0xe86c},
    {Glyph::Circle, "radio_button_unchecked", 0xe836},
    {Glyph::Update, "update", 0xe923},
    {Glyph::SystemUpdate, "system_update_alt", 0xe8d7},  // the arrow into a tray
};
// clang-format on

static_assert(std::size(Mappings) == GlyphCount);

// A linear scan, cheap because outline() asks only once per glyph. A value with no row falls back
// to the first row, so callers get a valid reference in any case.
const Mapping &mapping(Glyph glyph)
{
    for (const Mapping &m : Mappings)
        if (m.glyph == glyph)
            return m;
    return Mappings[0];
}

// The glyph outlines in the font's 24-pixel design box, whose top left is (0, 0). Read once, on
// the window's thread.
const QPainterPath &outline(Glyph glyph)
{
    // The returned reference points into this hash, and a later insertion may move its contents.
    // Callers finish with one outline before asking for another.
    static QHash<int, QPainterPath> outlines;
    static QRawFont font;
    static bool loaded = false;
    if (!loaded) {
        // Set before the attempt, so a font that fails to load is not tried again at each paint.
        loaded = true;
        initIconFont();
        QFile file(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray data = file.readAll();
            // Loading at a pixel size of 24 makes the outlines come out in design-box units, which
            // the scaling in paint() relies on.
            font.loadFromData(data, DesignSize, QFont::PreferNoHinting);
            if (!font.isValid()) {
                // Some Windows font engines (Wine's) take the font only as an application font.
                const QStringList families =
                    QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFontFromData(data));
                if (!families.isEmpty()) {
                    QFont byFamily(families.first());
                    byFamily.setPixelSize(DesignSize);
                    byFamily.setHintingPreference(QFont::PreferNoHinting);
                    font = QRawFont::fromFont(byFamily);
                }
            }
        }
    }
    const auto found = outlines.constFind(int(glyph));
    if (found != outlines.cend())
        return *found;
    QPainterPath path;
    if (font.isValid()) {
        const char32_t codePoint = mapping(glyph).codePoint;
        const QList<quint32> indexes = font.glyphIndexesForString(QString::fromUcs4(&codePoint, 1));
        // Index 0 is the font's missing-glyph shape, so it counts as absent. Glyph paths have
        // their origin on the baseline with y growing downwards; moving them down by the ascent
        // puts the top of the box at y = 0.
        if (!indexes.isEmpty() && indexes.first() != 0)
            path = font.pathForGlyph(indexes.first()).translated(0, font.ascent());
    }
    // An empty path is stored too, so a missing glyph is looked up once and available() keeps
    // answering false.
    return *outlines.insert(int(glyph), path);
}

class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(Glyph glyph, QColor color, QColor disc) : m_glyph(glyph), m_color(color), m_disc(disc) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c = m_color;
        // Scales the colour's own alpha: 1.0 becomes 0.7 and 0.5 becomes 0.35. The disc keeps its
        // opacity.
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
        // The glyph is inset by 18 % on each side: on a 50-pixel disc that is 9 pixels, leaving a
        // glyph of 32.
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
        // The pixmap has size times scale real pixels but is painted in logical ones: 16x16 at
        // scale 2 gives 32x32 pixels, while paint() still sees a 16x16 rectangle.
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

QString materialName(Glyph glyph)
{
    return QString::fromLatin1(mapping(glyph).name);
}

bool available(Glyph glyph)
{
    return !outline(glyph).isEmpty();
}

void paint(QPainter &painter, const QRectF &rect, Glyph glyph, const QColor &color)
{
    const QPainterPath &path = outline(glyph);
    if (path.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The glyph stays square and centred: in a 40x24 rectangle the side is 24 and the drawing
    // starts 8 units from the left.
    const qreal side = qMin(rect.width(), rect.height());
    painter.translate(rect.center() - QPointF(side / 2, side / 2));
    // Comes after the translation, so that the offset is in the caller's units and only the
    // outline is scaled, for example by 16/24 for a 16-pixel icon.
    painter.scale(side / DesignSize, side / DesignSize);
    painter.fillPath(path, color);
    painter.restore();
}

QIcon icon(Glyph glyph, const QColor &color, const QColor &disc)
{
    // QIcon takes ownership of the engine and deletes it.
    return QIcon(new GlyphEngine(glyph, color, disc));
}

}  // namespace icons
