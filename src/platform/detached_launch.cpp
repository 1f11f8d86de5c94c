#include "detached_launch.h"

#include "base/errors.h"

#include <QProcess>

SystemLauncher::SystemLauncher(QStringList runner) : m_runner(std::move(runner)) {}

std::unique_ptr<SystemLauncher> SystemLauncher::fromEnvironment()
{
    return std::make_unique<SystemLauncher>(QProcess::splitCommand(qEnvironmentVariable(RunnerVariable)));
}

std::optional<QString> SystemLauncher::unavailableReason() const
{
#ifndef Q_OS_WIN
    if (m_runner.isEmpty())
        return QStringLiteral("A Windows installer cannot run on this system without a runner command (%1)")
            .arg(QLatin1String(RunnerVariable));
#endif
    return std::nullopt;
}

void SystemLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    if (const std::optional<QString> reason = unavailableReason())
        throw AppError::raised(*reason);
    QProcess process;
#ifdef Q_OS_WIN
    process.setProgram(program);
    process.setArguments(arguments);
#else
    process.setProgram(m_runner.first());
    process.setArguments(m_runner.mid(1) + QStringList{program} + arguments);
#endif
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
