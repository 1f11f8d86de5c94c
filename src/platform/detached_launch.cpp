/*
 * Starts a program detached, using the command that the platform's commandFor builds.
 * EnvironmentLauncher makes a new SystemLauncher for each call, so a changed variable counts from
 * the next call on.
 */
#include "detached_launch.h"

#include "base/errors.h"

#include <QProcess>

SystemLauncher::SystemLauncher(QStringList runner) : m_runner(std::move(runner)) {}

std::unique_ptr<SystemLauncher> SystemLauncher::fromEnvironment()
{
    // An unset variable gives an empty runner.
    return std::make_unique<SystemLauncher>(QProcess::splitCommand(qEnvironmentVariable(RunnerVariable)));
}

void SystemLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    // Asked first, since commandFor does not itself check for a missing runner.
    if (const std::optional<QString> reason = unavailableReason())
        throw AppError::raised(*reason);
    QStringList command = commandFor(program, arguments);
    QProcess process;
    // Leaves only the arguments in the list: `sh run a.exe` becomes program `sh` with `run` and
    // `a.exe`.
    process.setProgram(command.takeFirst());
    process.setArguments(command);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        throw AppError(QStringLiteral("The installer could not be started: %1").arg(process.errorString()));
}

void EnvironmentLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    SystemLauncher::fromEnvironment()->startDetached(program, arguments);
}

std::optional<QString> EnvironmentLauncher::unavailableReason() const
{
    return SystemLauncher::fromEnvironment()->unavailableReason();
}
