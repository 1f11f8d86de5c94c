#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Starts a program detached from this one: it keeps running after this program has ended.
class DetachedLauncher {
public:
    virtual ~DetachedLauncher() = default;
    // Each argument reaches the program as one argument, unchanged. Throws AppError when the
    // program cannot be started.
    virtual void startDetached(const QString &program, const QStringList &arguments) = 0;
    // Why no installer can be started here at all, asked before anything is fetched; none when
    // starting may work.
    virtual std::optional<QString> unavailableReason() const { return std::nullopt; }
};

// The real launcher. On Windows the program runs by itself (detached_launch_windows). Elsewhere a
// Windows program needs a runner command (a compatibility layer, or a script in tests), which gets
// the program and its arguments after its own words; without one, starting fails with the reason
// (detached_launch_posix).
class SystemLauncher : public DetachedLauncher {
public:
    static inline const char *RunnerVariable = "QUELMFILE_UPDATE_RUNNER";

    explicit SystemLauncher(QStringList runner = {});
    // The runner from QUELMFILE_UPDATE_RUNNER, its words split as a shell splits them.
    static std::unique_ptr<SystemLauncher> fromEnvironment();

    void startDetached(const QString &program, const QStringList &arguments) override;
    std::optional<QString> unavailableReason() const override;

private:
    // The program to start and its arguments, as this platform starts the program.
    QStringList commandFor(const QString &program, const QStringList &arguments) const;

    QStringList m_runner;
};

// The real launcher with the runner that QUELMFILE_UPDATE_RUNNER names when it is used.
class EnvironmentLauncher : public DetachedLauncher {
public:
    void startDetached(const QString &program, const QStringList &arguments) override;
    std::optional<QString> unavailableReason() const override;
};
