// Runs the session code headless so that its speed can be measured against other clients.
//   quelmfile-bench --host H --port P --user U --known-hosts FILE [--accept-new-host-key] OP ARGS
//   OP: list REMOTE_DIR | download REMOTE LOCAL | upload LOCAL REMOTE
// The password comes from the environment variable QUELMFILE_PASSWORD.
#include "platform/known_hosts.h"
#include "session/errors.h"
#include "session/sftp_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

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
                 "[--accept-new-host-key] (list REMOTE_DIR | download REMOTE LOCAL | upload LOCAL REMOTE)\n"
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
    const int need = a.op == "list" ? 1 : (a.op == "download" || a.op == "upload") ? 2 : -1;
    return need == a.operands.size() && !a.host.isEmpty() && !a.user.isEmpty() && !a.knownHosts.isEmpty();
}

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
    // The longest time the event loop went without a turn during the operation: what a window
    // would feel as a stall.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.restart());
    });
    try {
        const QString password = qEnvironmentVariable("QUELMFILE_PASSWORD");
        co_await session.connect(a.host, a.port, a.user, password, confirm);
        out["algorithms"] = session.negotiatedAlgorithms();
        clock.start();
        sinceTick.start();
        // Only while listing: a 1 ms timer costs a transfer measurable CPU of its own.
        if (a.op == "list")
            ticker.start();
        QList<RemoteEntry> rows;  // freed after the measurement, as a window would keep it
        if (a.op == "list") {
            rows = co_await session.list(a.operands[0]);
            out["entries"] = rows.size();
        } else {
            const bool down = a.op == "download";
            auto item = std::make_shared<TransferItem>(down ? TransferItem::Down : TransferItem::Up,
                                                       QFileInfo(a.operands[0]).fileName(), 0);
            if (down)
                co_await session.downloadFile(a.operands[0], a.operands[1], item, {});
            else
                co_await session.uploadFile(a.operands[0], a.operands[1], item, {});
            out["bytes"] = item->doneBytes;
            const double seconds = clock.nsecsElapsed() / 1e9;
            out["mb_per_s"] = seconds > 0 ? item->doneBytes / 1e6 / seconds : 0.0;
        }
        out["seconds"] = clock.nsecsElapsed() / 1e9;
        if (ticker.isActive()) {
            ticker.stop();
            out["longest_stall_ms"] = std::max(longestStall, sinceTick.elapsed());
        }
        co_await session.disconnect();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(errorText(e)));
        co_return 1;
    }
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    co_return 0;
}

QCoro::Task<void> main2(Args a, int *code)
{
    *code = co_await run(std::move(a));
    QCoreApplication::exit(*code);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Args args;
    if (!parse(app.arguments(), args))
        return usage();
    int code = 1;
    QTimer::singleShot(0, [&] { main2(args, &code); });
    app.exec();
    return code;
}
