// Writes the application icon in the hicolor sizes from the logo:
//   quelm-scale-icon LOGO OUT_DIR NAME SIZE...   ->   OUT_DIR/SIZExSIZE/apps/NAME.png
#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s LOGO OUT_DIR NAME SIZE...\n", argv[0]);
        return 2;
    }
    const QImage logo(QString::fromLocal8Bit(argv[1]));
    if (logo.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const int side = QByteArray(argv[i]).toInt();
        // Only downscaling: a larger size would be a blurred copy of the logo.
        if (side <= 0 || side > logo.width() || side > logo.height()) {
            std::fprintf(stderr, "bad size %s for a %dx%d logo\n", argv[i], logo.width(), logo.height());
            return 2;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(side);
        const QString file = QStringLiteral("%1/%2.png").arg(dir, name);
        const QImage icon = side == logo.width() && side == logo.height()
            ? logo
            : logo.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(dir) || !icon.save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
