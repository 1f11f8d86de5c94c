// Runs the session code, or the window state itself, headless so that its speed can be measured
// against other clients.
//   quelmfile-bench --host H --port P --user U --known-hosts FILE [--accept-new-host-key] OP ARGS
//   OP: list REMOTE_DIR | download REMOTE LOCAL | upload LOCAL REMOTE
//       get-dir REMOTE_DIR LOCAL_DIR | get LOCAL_DIR REMOTE_DIR NAME... | edit REMOTE_FILE
// The password comes from the environment variable QUELMFILE_PASSWORD.
//   quelmfile-bench update-check --manifest-url URL [--ca-file FILE]
// runs the window state's silent update check against URL and prints what it found.
//   quelmfile-bench update-install --manifest-url URL [--ca-file FILE] [--codesign-ca FILE] [--runner CMD]
// runs the check, then the window state's download, signature check and launch of the installer.
#include "base/errors.h"
#include "base/sftp_names.h"
#include "common/home_ui.h"
#include "home/quelm_file_home_state.h"
#include "platform/code_signature.h"
#include "platform/detached_launch.h"
#include "platform/https_client.h"
#include "platform/known_hosts.h"
#include "platform/system_platform.h"
#include "session/remote_path.h"
#include "session/sftp_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

struct Args {
    QString host, user, knownHosts, op;
    int port = 22;
    bool acceptNew = false;
    QStringList operands;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: quelmfile-bench --host H --port P --user U --known-hosts FILE "
                 "[--accept-new-host-key] (list REMOTE_DIR | download REMOTE LOCAL | upload LOCAL REMOTE\n"
                 "    | get-dir REMOTE_DIR LOCAL_DIR | get LOCAL_DIR REMOTE_DIR NAME... | edit REMOTE_FILE)\n"
                 "The password is read from QUELMFILE_PASSWORD.\n");
    return 2;
}

bool parse(const QStringList &argv, Args &a)
{
    for (int i = 1; i < argv.size(); ++i) {
        const QString &s = argv[i];
        auto value = [&](QString &out) {
            if (i + 1 >= argv.size())
                return false;
            out = argv[++i];
            return true;
        };
        QString port;
        if (s == "--host") {
            if (!value(a.host))
                return false;
        } else if (s == "--port") {
            if (!value(port))
                return false;
            bool ok = false;
            a.port = port.toInt(&ok);
            if (!ok)
                return false;
        } else if (s == "--user") {
            if (!value(a.user))
                return false;
        } else if (s == "--known-hosts") {
            if (!value(a.knownHosts))
                return false;
        } else if (s == "--accept-new-host-key") {
            a.acceptNew = true;
        } else if (a.op.isEmpty()) {
            a.op = s;
        } else {
            a.operands << s;
        }
    }
    const qsizetype n = a.operands.size();
    bool operandsFit = false;
    if (a.op == "list" || a.op == "edit")
        operandsFit = n == 1;
    else if (a.op == "download" || a.op == "upload" || a.op == "get-dir")
        operandsFit = n == 2;
    else if (a.op == "get")
        operandsFit = n >= 3;
    return operandsFit && !a.host.isEmpty() && !a.user.isEmpty() && !a.knownHosts.isEmpty();
}

// The longest time the event loop went without a turn while it runs: what a window would feel as
// a stall. A timer that ticks every `interval` ms measures the gaps between its own ticks.
class StallMeter {
public:
    explicit StallMeter(int intervalMs, Qt::TimerType type = Qt::CoarseTimer)
    {
        m_ticker.setTimerType(type);
        m_ticker.setInterval(intervalMs);
        QObject::connect(&m_ticker, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_sinceTick.restart()); });
    }
    void start()
    {
        m_sinceTick.start();
        m_ticker.start();
    }
    bool isRunning() const { return m_ticker.isActive(); }
    qint64 stop()  // the longest gap, in milliseconds
    {
        m_ticker.stop();
        return std::max(m_longest, m_sinceTick.elapsed());
    }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

QCoro::Task<int> run(Args a)
{
    FileKnownHostsStore store(a.knownHosts);
    SftpSession session(&store);
    const bool acceptNew = a.acceptNew;
    SftpSession::ConfirmHostKey confirm = [acceptNew](QString, int, QString, QString) -> QCoro::Task<bool> {
        co_return acceptNew;
    };
    QJsonObject out{{"op", a.op}};
    QElapsedTimer clock;
    StallMeter stalls(1);
    try {
        const QString password = qEnvironmentVariable("QUELMFILE_PASSWORD");
        co_await session.connect(a.host, a.port, a.user, password, confirm);
        out["algorithms"] = session.negotiatedAlgorithms();
        clock.start();
        // Only while listing: a 1 ms timer costs a transfer measurable CPU of its own.
        if (a.op == "list")
            stalls.start();
        RemoteEntries rows;  // freed after the measurement, as a window would keep it
        if (a.op == "list") {
            rows = co_await session.list(a.operands[0]);
            out["entries"] = rows.size();
        } else {
            const bool down = a.op == "download";
            auto copy = std::make_shared<CopyControl>();
            if (down)
                co_await session.downloadFile(a.operands[0], a.operands[1], copy);
            else
                co_await session.uploadFile(a.operands[0], a.operands[1], copy);
            out["bytes"] = copy->doneBytes();
            const double seconds = clock.nsecsElapsed() / 1e9;
            out["mb_per_s"] = seconds > 0 ? copy->doneBytes() / 1e6 / seconds : 0.0;
        }
        out["seconds"] = clock.nsecsElapsed() / 1e9;
        if (stalls.isRunning())
            out["longest_stall_ms"] = stalls.stop();
        co_await session.disconnect();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(errorText(e)));
        co_return 1;
    }
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    co_return 0;
}

// Nobody sits in front of the headless window: the one question it can meet, about a host key not
// known yet, gets the answer that the options allow.
class HeadlessUi : public HomeUi {
public:
    explicit HeadlessUi(bool acceptNewHostKey) : m_acceptNew(acceptNewHostKey) {}
    QCoro::Task<std::optional<QString>> prompt(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<bool> confirm(QString message) override
    {
        if (!m_acceptNew)
            std::fprintf(stderr, "%s\nNo (without --accept-new-host-key).\n", qPrintable(message));
        co_return m_acceptNew;
    }
    QCoro::Task<void> showOkDialog() override { co_return; }
    bool setClipboardText(const QString &) override { return false; }
    void endProgram(int exitCode) override { endedWith = exitCode; }

    std::optional<int> endedWith;

private:
    bool m_acceptNew;
};

// Shows dir in the server pane, as after the user went there. A failed listing only shows a
// notification (and may switch to the start folder), so that is what is checked.
QCoro::Task<void> showRemoteFolder(QuelmFileHomeState &state, QString dir, const QStringList &snacks)
{
    const qsizetype before = snacks.size();
    state.remoteListing().moveTo(dir);
    auto refreshing = state.connection().refreshRemote();
    co_await std::move(refreshing);
    if (!state._session().isConnected())
        throw AppError(QStringLiteral("Not connected"));
    if (snacks.size() > before)
        throw AppError(snacks[before]);
    if (state.remoteListing()._remotePath() != dir)
        throw AppError(QStringLiteral("Could not list %1").arg(dir));
}

std::optional<RemoteEntry> findRow(const QuelmFileHomeState &state, const QString &name)
{
    const RemoteEntries &rows = state.remoteListing()._remoteEntries();
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows.nameAt(i) == name)
            return rows.at(i);
    return std::nullopt;
}

// The server folder and the name of a path's row in it.
std::pair<QString, QString> parentAndName(const QString &path)
{
    const QString normal = normalizeRemote(path);
    const qsizetype slash = normal.lastIndexOf(u'/');
    const QString name = normal.mid(slash + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw AppError(QStringLiteral("%1 has no row in a parent folder").arg(path));
    const QString parent = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : normal.left(slash);
    return {parent, name};
}

// A headless window state and what it showed: every notification and every queue entry.
struct HeadlessWindow {
    // Declared before the state, which may still signal while it is torn down.
    QStringList snacks;
    QList<std::shared_ptr<TransferItem>> seen;  // "Done" entries leave the queue; their figures stay here
    FileKnownHostsStore store;
    HeadlessUi ui;
    QuelmFileHomeState state;

    explicit HeadlessWindow(const Args &a)
        : store(a.knownHosts), ui(a.acceptNew), state(&ui, systemPlatform<Profiles::InMemory>({&store}))
    {
        state.services().setSnackDuration(0);  // each notification is recorded as soon as it is raised
        QObject::connect(&state, &QuelmFileHomeState::snackChanged, [this] {
            if (state.services().currentSnack())
                snacks << *state.services().currentSnack();
        });
        QObject::connect(&state, &QuelmFileHomeState::transferAdded,
                         [this](const std::shared_ptr<TransferItem> &item) { seen.append(item); });
    }

    QCoro::Task<void> connect(const Args &a)
    {
        state.fields()._hostInput()->setText(a.host);
        state.fields()._portInput()->setText(QString::number(a.port));
        state.fields()._userInput()->setText(a.user);
        state.fields()._passInput()->setText(qEnvironmentVariable("QUELMFILE_PASSWORD"));
        auto connecting = state.connection().connect();
        co_await std::move(connecting);
        if (state.remoteListing()._status() != ConnectionStatus::Connected)
            throw AppError(snacks.isEmpty() ? statusText(state.remoteListing()._status()) : snacks.last());
    }
};

// SIGINT and SIGTERM set `closing`, so that the headless window can close as a user closes it.
// Not on Windows, where the tool serves for speed measurements only.
class CloseOnSignal : public QObject {
    Q_DISABLE_COPY_MOVE(CloseOnSignal)
public:
    CloseOnSignal()
    {
#ifndef Q_OS_WIN
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(s_fds[1], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
            char c;
            [[maybe_unused]] const auto n = ::read(s_fds[1], &c, 1);
            closing = true;
        });
        struct sigaction sa = {};
        sa.sa_handler = [](int) { [[maybe_unused]] const auto n = ::write(s_fds[0], "x", 1); };
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGTERM, &sa, nullptr);
#endif
    }
    bool closing = false;

#ifndef Q_OS_WIN
private:
    static inline int s_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
#endif
};

// edit: "Edit (Notepad)" of the window state on the file's row, with the editor from
// QUELMFILE_EDITOR, until the edit has ended: the editor closed, or, for an editor that handed the
// file on, the window closed (SIGINT or SIGTERM).
QCoro::Task<int> runEdit(Args a)
{
    HeadlessWindow w(a);
    CloseOnSignal closer;
    QJsonObject out{{"op", a.op}};
    QElapsedTimer clock;
    try {
        const auto [folder, name] = parentAndName(a.operands[0]);
        auto connecting = w.connect(a);
        co_await std::move(connecting);
        co_await showRemoteFolder(w.state, folder, w.snacks);
        const std::optional<RemoteEntry> row = findRow(w.state, name);
        if (!row)
            throw AppError(QStringLiteral("%1 has no entry \"%2\"").arg(folder, name));
        const RemoteEntry entry = *row;
        clock.start();
        auto editing = w.state.edits().editRemoteInNotepad(entry);
        co_await std::move(editing);
        auto active = [](const std::shared_ptr<TransferItem> &t) { return t->isActive(); };
        while (!closer.closing
               && (w.state.edits().running() > 0 || std::any_of(w.seen.cbegin(), w.seen.cend(), active))) {
            auto turn = QCoro::sleepFor(std::chrono::milliseconds(100));
            co_await std::move(turn);
        }
        if (closer.closing)
            w.state.teardown();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(errorText(e)));
        co_return 1;
    }
    bool failed = false;
    QJsonArray uploads;
    for (const std::shared_ptr<TransferItem> &item : std::as_const(w.seen)) {
        if (item->direction() != TransferItem::Up)
            continue;
        failed = failed || item->status() == TransferItem::Failed;
        uploads.append(QJsonObject{{"bytes", item->doneBytes()},
                                   {"status", statusText(item->status())},
                                   {"error", sftpnames::display(item->error())}});
    }
    QJsonArray notifications;
    for (const QString &snack : std::as_const(w.snacks)) {
        failed = failed || snack.startsWith(QLatin1String("Edit (Notepad) failed: "));
        notifications.append(sftpnames::display(snack));  // as the window shows them
    }
    out["uploads"] = uploads;
    out["notifications"] = notifications;
    out["seconds"] = clock.nsecsElapsed() / 1e9;
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    co_return failed ? 1 : 0;
}

// get-dir and get: the window's own download commands, from the command until the queue is idle.
QCoro::Task<int> runWindow(Args a)
{
    HeadlessWindow w(a);
    QStringList &snacks = w.snacks;
    QList<std::shared_ptr<TransferItem>> &seen = w.seen;
    QuelmFileHomeState &state = w.state;

    // The event loop's longest gap, connection included. A 5 ms tick is fine enough against a
    // 50 ms budget and costs the transfer next to nothing.
    StallMeter stalls(5, Qt::PreciseTimer);
    qint64 longestStall = 0;

    QJsonObject out{{"op", a.op}};
    QElapsedTimer clock;
    bool lost = false;
    qint64 done = 0, failed = 0;
    try {
        const QString localDir = QFileInfo(a.op == "get" ? a.operands[0] : a.operands[1]).absoluteFilePath();
        if (!QFileInfo(localDir).isDir())
            throw AppError(QStringLiteral("%1 is not a folder").arg(localDir));

        stalls.start();
        auto connecting = w.connect(a);
        co_await std::move(connecting);
        out["algorithms"] = state._session().negotiatedAlgorithms();
        state.localPane().moveTo(localDir);

        if (a.op == "get-dir") {
            // The folder's row in its parent folder, as the user would see it.
            const auto [parent, name] = parentAndName(a.operands[0]);
            co_await showRemoteFolder(state, parent, snacks);
            const std::optional<RemoteEntry> row = findRow(state, name);
            if (!row || !row->isDir)
                throw AppError(QStringLiteral("%1 is not a folder").arg(a.operands[0]));
            const RemoteEntry folder = *row;
            clock.start();
            auto downloading = state.downloads().downloadEntry(folder);
            co_await std::move(downloading);
        } else {
            co_await showRemoteFolder(state, a.operands[1], snacks);
            for (const QString &name : a.operands.mid(2))
                if (!findRow(state, name))
                    throw AppError(QStringLiteral("%1 has no entry \"%2\"").arg(a.operands[1], name));
            state.remoteListing().select(a.operands.mid(2));
            clock.start();
            auto downloading = state.downloads().downloadSelected();
            co_await std::move(downloading);
        }
        // Single files run on after the command has returned.
        auto active = [](const std::shared_ptr<TransferItem> &t) { return t->isActive(); };
        while (std::any_of(seen.cbegin(), seen.cend(), active)) {  // every entry is seen
            // Every entry's end redraws. (QCoro 0.8's signal wait with a time-out frees its
            // connection too early when the time-out wins, and a later signal then crashes.)
            auto turn = qCoro(&state, &QuelmFileHomeState::changed);
            co_await std::move(turn);
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        longestStall = stalls.stop();

        qint64 bytes = 0;
        for (const std::shared_ptr<TransferItem> &item : std::as_const(seen)) {
            bytes += item->doneBytes();
            if (item->status() == TransferItem::Done) {
                ++done;
            } else if (item->status() == TransferItem::Failed) {
                if (++failed <= 5)
                    std::fprintf(stderr, "Failed: %s: %s\n", qPrintable(item->fileName()), qPrintable(item->error()));
            }
        }
        // A lost connection ends a command without a "Failed" entry, so it is checked here. (A
        // server folder that cannot be listed mid-download ends it silently too; not seen here.)
        lost = !state._session().isConnected();
        if (lost)
            std::fprintf(stderr, "The connection was lost during the download.\n");
        out["bytes"] = bytes;
        out["seconds"] = seconds;
        out["mb_per_s"] = seconds > 0 ? bytes / 1e6 / seconds : 0.0;
        out["done"] = done;
        out["failed"] = failed;
        out["longest_stall_ms"] = longestStall;
        auto closing = state.connection().disconnect();
        co_await std::move(closing);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(errorText(e)));
        co_return 1;
    }
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    co_return failed > 0 || lost ? 1 : 0;
}

int updateUsage()
{
    std::fprintf(stderr,
                 "usage: quelmfile-bench update-check --manifest-url URL [--ca-file FILE]\n"
                 "       quelmfile-bench update-install --manifest-url URL [--ca-file FILE] [--codesign-ca FILE]"
                 " [--runner CMD]\n"
                 "With --ca-file, only the certificate authorities in FILE are trusted for HTTPS instead of the"
                 " system's;\nwith --codesign-ca, only those in FILE for the installer's signature. --runner is the"
                 " command that\nstarts the Windows installer here (default: $QUELMFILE_UPDATE_RUNNER).\n");
    return 2;
}

struct UpdateArgs {
    QString op;
    QUrl manifest;
    QString caFile, codesignCa;
    std::optional<QString> runner;
};

// The HTTPS trust of the update tools: the CAs in caFile, else the system's.
std::optional<std::optional<QList<QSslCertificate>>> httpsTrust(const QString &caFile)
{
    if (caFile.isEmpty())
        return std::optional<QList<QSslCertificate>>();
    QList<QSslCertificate> trust = QSslCertificate::fromPath(caFile);
    if (trust.isEmpty()) {
        std::fprintf(stderr, "No certificate in %s\n", qPrintable(caFile));
        return std::nullopt;
    }
    return std::optional<QList<QSslCertificate>>(std::move(trust));
}

QJsonValue jsonText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// update-check: the silent check of the window state, headless; it ran whatever it found.
QCoro::Task<int> runUpdateCheck(QUrl manifest, QString caFile)
{
    const auto trust = httpsTrust(caFile);
    if (!trust)
        co_return 2;
    NetworkHttpsClient client(*trust);
    MemoryKnownHostsStore hosts;
    HeadlessUi ui(false);
    Platform platform;
    platform.knownHosts = &hosts;
    platform.updateClient = &client;
    platform.manifestUrl = manifest;
    QuelmFileHomeState state(&ui, systemPlatform<Profiles::InMemory>(platform));
    QElapsedTimer clock;
    clock.start();
    auto checking = state.updates().checkForUpdates(true);
    co_await std::move(checking);
    const QJsonObject out{
        {"op", "update-check"},
        {"available", state.updates()._updateAvailable()},
        {"latest", jsonText(state.updates()._latestVersion())},
        {"notes", jsonText(state.updates()._updateNotes())},
        {"url", jsonText(state.updates()._updateUrl())},
        {"args", QJsonArray::fromStringList(state.updates()._updateArgs())},
        {"status", state.updates()._updateStatus()},
        {"seconds", clock.nsecsElapsed() / 1e9},
    };
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    co_return 0;
}

// update-install: the check, then "Download Update" of the window state, headless. "launched"
// (exit code 0, as the program ends) or the notification that ended the attempt.
QCoro::Task<int> runUpdateInstall(UpdateArgs a)
{
    const auto trust = httpsTrust(a.caFile);
    if (!trust)
        co_return 2;
    NetworkHttpsClient client(*trust);
    OsslsigncodeCheck signatureCheck(a.codesignCa);
    std::unique_ptr<SystemLauncher> launcher = a.runner
        ? std::make_unique<SystemLauncher>(QProcess::splitCommand(*a.runner))
        : SystemLauncher::fromEnvironment();
    QStringList snacks;
    MemoryKnownHostsStore hosts;
    HeadlessUi ui(false);
    Platform platform;
    platform.knownHosts = &hosts;
    platform.updateClient = &client;
    platform.manifestUrl = a.manifest;
    platform.signatureCheck = &signatureCheck;
    platform.launcher = launcher.get();
    QuelmFileHomeState state(&ui, systemPlatform<Profiles::InMemory>(platform));
    state.services().setSnackDuration(0);
    QObject::connect(&state, &QuelmFileHomeState::snackChanged, [&] {
        if (state.services().currentSnack())
            snacks << *state.services().currentSnack();
    });
    QElapsedTimer clock;
    clock.start();
    auto checking = state.updates().checkForUpdates(true);
    co_await std::move(checking);
    QString result = state.updates()._updateStatus();
    if (state.updates()._updateAvailable()) {
        auto installing = state.install().downloadAndInstall();
        co_await std::move(installing);
        if (ui.endedWith) {
            result = QStringLiteral("launched");
        } else {
            while (state.services().currentSnack()) {
                auto turn = QCoro::sleepFor(std::chrono::milliseconds(1));
                co_await std::move(turn);
            }
            result = snacks.value(snacks.size() - 1);
        }
    }
    QJsonObject out{
        {"op", "update-install"},
        {"result", result},
        {"file", state.install().lastInstallerPath()},
        {"seconds", clock.nsecsElapsed() / 1e9},
    };
    // This process's own peak memory, the signature check's process not counted: the installer is
    // written as it arrives, never held whole.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                out["peak_rss_kb"] = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    co_return ui.endedWith.value_or(1);
}

QCoro::Task<void> mainUpdate(UpdateArgs a, int *code)
{
    auto running = a.op == QLatin1String("update-check") ? runUpdateCheck(a.manifest, a.caFile) : runUpdateInstall(a);
    *code = co_await std::move(running);
    QCoreApplication::exit(*code);
}

QCoro::Task<void> main2(Args a, int *code)
{
    const bool window = a.op == "get" || a.op == "get-dir";
    auto running = a.op == "edit" ? runEdit(std::move(a)) : window ? runWindow(std::move(a)) : run(std::move(a));
    *code = co_await std::move(running);
    QCoreApplication::exit(*code);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList argv_ = app.arguments();
    if (argv_.value(1) == QLatin1String("update-check") || argv_.value(1) == QLatin1String("update-install")) {
        UpdateArgs a;
        a.op = argv_[1];
        const bool install = a.op == QLatin1String("update-install");
        for (int i = 2; i < argv_.size(); ++i) {
            const QString &option = argv_[i];
            if (i + 1 >= argv_.size())
                return updateUsage();
            if (option == QLatin1String("--manifest-url"))
                a.manifest = QUrl(argv_[++i]);
            else if (option == QLatin1String("--ca-file"))
                a.caFile = argv_[++i];
            else if (install && option == QLatin1String("--codesign-ca"))
                a.codesignCa = argv_[++i];
            else if (install && option == QLatin1String("--runner"))
                a.runner = argv_[++i];
            else
                return updateUsage();
        }
        if (a.manifest.isEmpty())
            return updateUsage();
        int code = 1;
        QTimer::singleShot(0, [&] { mainUpdate(a, &code); });
        app.exec();
        return code;
    }
#ifdef Q_OS_WIN
    // The arguments as the UTF-16 they were given in; argv holds them in the ANSI code page.
    const QStringList words = argv_;
#else
    // Server names are bytes: an operand that is not UTF-8 keeps them (app.arguments() would not).
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words << sftpnames::decode(QByteArray(argv[i]));
#endif
    Args args;
    if (!parse(words, args))
        return usage();
    int code = 1;
    QTimer::singleShot(0, [&] { main2(args, &code); });
    app.exec();
    return code;
}
