#include "detached_launch.h"

#include "session/errors.h"

#include <QProcess>

SystemLauncher::SystemLauncher(QStringList runner) : m_runner(std::move(runner)) {}

std::unique_ptr<SystemLauncher> SystemLauncher::fromEnvironment()
{
    return std::make_unique<SystemLauncher>(QProcess::splitCommand(qEnvironmentVariable(RunnerVariable)));
}

void SystemLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
#ifdef Q_OS_WIN
    process.setProgram(program);
    process.setArguments(arguments);
#else
    if (m_runner.isEmpty())
        throw AppException(QStringLiteral("A Windows installer cannot run on this system without a runner command (%1)")
                               .arg(QLatin1String(RunnerVariable)));
    process.setProgram(m_runner.first());
    process.setArguments(m_runner.mid(1) + QStringList{program} + arguments);
#endif
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        throw AppError(QStringLiteral("The installer could not be started: %1").arg(process.errorString()));
}
