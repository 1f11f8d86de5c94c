#include "long_path.h"

#include <QStringList>

namespace {

// A path's segments after its root, without "." and with ".." taken back, the first `fixed` ones
// (a share's server and name) never taken back.
QString cleanSegments(const QString &rest, qsizetype fixed)
{
    QStringList out;
    for (const QString &part : rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (out.size() > fixed)
                out.removeLast();
            continue;
        }
        out.append(part);
    }
    return out.join(QLatin1Char('\\'));
}

}  // namespace

QString localpaths::longPathForm(const QString &path)
{
    static const QString prefix = QStringLiteral("\\\\?\\");
    if (path.size() < 248 || path.startsWith(prefix))
        return path;
    QString native = path;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // The prefix turns off the system's own clean-up: forward slashes, "." and ".." go here.
    if (native.size() >= 3 && native[0].isLetter() && native[1] == QLatin1Char(':') && native[2] == QLatin1Char('\\'))
        return prefix + native.left(3) + cleanSegments(native.mid(3), 0);
    if (native.startsWith(QLatin1String("\\\\")) && !native.startsWith(QLatin1String("\\\\.\\"))
        && !native.startsWith(prefix))
        return prefix + QStringLiteral("UNC\\") + cleanSegments(native.mid(2), 2);
    return path;
}
