/*
 * The program is started directly; a runner is ignored even when one is set.
 */
#include "detached_launch.h"

std::optional<QString> SystemLauncher::unavailableReason() const
{
    return std::nullopt;
}

QStringList SystemLauncher::commandFor(const QString &program, const QStringList &arguments) const
{
    return QStringList{program} + arguments;
}
