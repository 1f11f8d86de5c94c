/*
 * Requires a runner and puts its words before the program: runner `sh run` and program `a.exe`
 * give `sh run a.exe`.
 */
#include "detached_launch.h"

std::optional<QString> SystemLauncher::unavailableReason() const
{
    if (m_runner.isEmpty())
        return QStringLiteral("A Windows installer cannot run on this system without a runner command (%1)")
            .arg(QLatin1String(RunnerVariable));
    return std::nullopt;
}

QStringList SystemLauncher::commandFor(const QString &program, const QStringList &arguments) const
{
    return m_runner + QStringList{program} + arguments;
}
