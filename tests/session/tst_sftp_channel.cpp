// The SFTP client against a scripted peer: what a real server rarely does.
#include "fixtures/peer_transports.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "fixtures/watched_copy.h"
#include "platform/known_hosts.h"
#include "session/sftp_file.h"
#include "session/sftp_session.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace sftp;

// Runs the SFTP client against a ScriptedPeer, so that each test decides which packets answer a
// request. init() joins a new SftpSession to a new peer before a test or data row. The test then
// usually sets peer->onRequest, calls the session, and checks both the outcome and the requests
// the peer recorded, the INIT among them. A handler has to be in place before the call that needs
// it, because tasks start running as soon as they are created. Three tests leave the session aside
// and wire an SftpChannel straight to a peer of their own.
class TestSftpChannel : public QObject {
    Q_OBJECT

    MemoryKnownHostsStore store;
    std::unique_ptr<SftpSession> session;
    // Not owned here: connectPeer() hands the object to the session as its transport and keeps
    // this pointer for scripting. Use it only while that session is alive; the next connectPeer()
    // points it at a new peer.
    ScriptedPeer *peer = nullptr;

    // Can be called again within a test, as versionMismatchFailsEveryRequest() does after init():
    // assigning the new session destroys the old one, and the peer is replaced with it.
    void connectPeer(uint32_t version = 3)
    {
        session = std::make_unique<SftpSession>(&store);
        peer = new ScriptedPeer;
        // Has to be set before connectOver(), since the handshake that carries the version runs
        // inside that call.
        peer->version = version;
        waitTask(session->connectOver(std::unique_ptr<ByteTransport>(peer)));
        // Holds for a refused version too: with version 4 the session still counts as connected,
        // and the mismatch shows only when a request is made.
        QVERIFY(session->isConnected());
    }

    // A server holding one file, answering reads with at most maxChunk bytes.
    // statedSize: what fstat reports when it is not the content's size.
    void serveFile(const QByteArray &content, uint32_t maxChunk, bool sizeInFstat = true,
                   std::optional<uint64_t> statedSize = std::nullopt)
    {
        // content is captured by value because the handler outlives this call and runs while the
        // test waits on a copy. The file exists only as these bytes, so OPEN succeeds for whatever
        // path is asked.
        peer->onRequest = [this, content, maxChunk, sizeInFstat, statedSize](const ScriptedPeer::Request &req) {
            Reader r(req.body.constData(), size_t(req.body.size()));
            switch (req.type) {
            case FXP_OPEN:
                peer->reply(ScriptedPeer::handle(req.id, "h1"));
                break;
            case FXP_FSTAT:
                // Three cases: sizeInFstat false leaves the size out, even if statedSize is set; a
                // statedSize is reported as it is; otherwise the real size is given. The mode is
                // sent in all of them.
                peer->reply(ScriptedPeer::attrs(
                    req.id,
                    ScriptedPeer::attrRecord(sizeInFstat ? std::optional<uint64_t>(statedSize.value_or(content.size()))
                                                         : std::nullopt,
                                             0100644)));
                break;
            case FXP_READ: {
                // Skips the handle, which stands before the offset and the length in a READ body.
                // Dropping this call would make the next two reads decode handle bytes as numbers.
                r.bytes();
                uint64_t offset = r.u64();
                // Makes short reads: with maxChunk 10000 a request for 16384 bytes gets 10000 at
                // most, although more of the file follows.
                uint32_t len = std::min(r.u32(), maxChunk);
                // A read starting exactly at the end already gets EOF, so an empty data packet is
                // never sent. One that starts before the end and runs past it is clipped by mid():
                // with 5000 bytes of content, offset 0 and length 16384 return 5000 bytes.
                if (offset >= uint64_t(content.size()))
                    peer->reply(ScriptedPeer::status(req.id, FX_EOF, QStringLiteral("End of file")));
                else
                    peer->reply(ScriptedPeer::data(req.id, content.mid(qsizetype(offset), len)));
                break;
            }
            case FXP_CLOSE:
                peer->reply(ScriptedPeer::status(req.id, FX_OK));
                break;
            // WRITE ends up here as well, so an upload test has to answer writes itself before
            // passing the rest on to this handler.
            default:
                peer->reply(ScriptedPeer::status(req.id, FX_OP_UNSUPPORTED, QStringLiteral("Unsupported")));
            }
        };
    }

    // The offsets of the reads the session sent, in order.
    QList<uint64_t> readOffsets() const
    {
        // Decodes the recorded request bodies again instead of logging in the handler, so it works
        // with any handler a test has installed. The order is that of sending, not of the replies.
        QList<uint64_t> offsets;
        for (const auto &req : peer->requests)
            if (req.type == FXP_READ) {
                Reader r(req.body.constData(), size_t(req.body.size()));
                r.bytes();
                offsets << r.u64();
            }
        return offsets;
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so request
    // counts always start from the INIT alone.
    void init() { connectPeer(); }
    void cleanup()
    {
        // The session goes first, then the deletions it put off are carried out, so that nothing
        // left over from one test runs during the next.
        session.reset();
        flushDeferredDeletes();
    }

    void versionMismatchFailsEveryRequest()
    {
        connectPeer(4);
        // list() wraps the cause in a message naming the folder, while mkdir() below passes the
        // same cause on bare.
        QCOMPARE(failureOf(session->list(QStringLiteral("/"))),
                 QStringLiteral("Exception: Could not read \"/\": Exception: Version mismatch: 4"));
        QCOMPARE(failureOf(session->mkdir(QStringLiteral("/x"))), QStringLiteral("Exception: Version mismatch: 4"));
        // Nothing but the INIT reached the server.
        QCOMPARE(peer->requests.size(), 1);
        // Choosing a start folder does not fail with the channel: when no candidate can be asked
        // for, the answer is the root.
        QCOMPARE(waitTask(session->pickStartDir(QStringLiteral("u"))), QStringLiteral("/"));
    }

    void repliesAndErrors_data()
    {
        QTest::addColumn<QByteArray>("answer");  // "%1" stands for the request id
        QTest::addColumn<QString>("error");
        // Split at the colons into a code and a message, here 3 and "Permission denied". Only the
        // third part is used as the message, so a row's text must not contain a colon itself.
        QTest::newRow("status with message and code")
            << QByteArray("status:3:Permission denied") << QStringLiteral("Permission denied (code 3)");
        // A well-formed packet with the right id, but MKDIR is answered by a status, so the type
        // alone makes it fail.
        QTest::newRow("wrong reply type") << QByteArray("handle") << QStringLiteral("Exception: Unexpected reply");
        QTest::newRow("truncated status") << QByteArray("short") << QStringLiteral("Exception: Malformed reply");
        // Code 1 with an empty message. The empty expected error is turned into "<no error>", the
        // text failureOf() gives for a task that succeeded.
        QTest::newRow("eof counts as success") << QByteArray("status:1:") << QString();
    }
    void repliesAndErrors()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        peer->onRequest = [this, answer](const ScriptedPeer::Request &req) {
            if (answer.startsWith("status:")) {
                QList<QByteArray> parts = answer.split(':');
                peer->reply(ScriptedPeer::status(req.id, parts[1].toUInt(), QString::fromUtf8(parts[2])));
            } else if (answer == "handle") {
                peer->reply(ScriptedPeer::handle(req.id, "h"));
            } else {
                // Builds a status that matches the pending request but breaks off. The first four
                // bytes are the id, high byte first, so setting only the last one works for the
                // small ids of a new session. Two zero bytes follow where a four-byte status code
                // belongs.
                QByteArray body(4, 0);
                body[3] = char(req.id);
                peer->reply(ScriptedPeer::packet(FXP_STATUS, body + QByteArray(2, 0)));
            }
        };
        // The request is the same for all rows; only the reply differs, so a difference in the
        // outcome comes from how the reply is read.
        QString got = failureOf(session->mkdir(QStringLiteral("/d")));
        QCOMPARE(got, error.isEmpty() ? QStringLiteral("<no error>") : error);
        // The channel survives a bad reply to one request.
        peer->onRequest = [this](const ScriptedPeer::Request &req) {
            peer->reply(ScriptedPeer::status(req.id, FX_OK));
        };
        QCOMPARE(failureOf(session->remove(QStringLiteral("/f"))), QStringLiteral("<no error>"));
    }

    // Unlike the bad replies of repliesAndErrors(), these leave the packet stream itself in doubt:
    // either the reply belongs to no request, or the length prefix cannot be followed. The whole
    // channel ends, not just one request.
    void protocolFaultsEndTheChannel_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("unknown id") << 0;
        QTest::newRow("length over 256 KiB") << 1;
        QTest::newRow("zero length") << 2;
    }
    void protocolFaultsEndTheChannel()
    {
        QFETCH(int, fault);
        peer->onRequest = [this, fault](const ScriptedPeer::Request &req) {
            if (fault == 0) {
                // Only one request is pending, so an id 1000 higher can belong to none.
                peer->reply(ScriptedPeer::status(req.id + 1000, FX_OK));
            } else {
                // Four zero bytes are a length prefix of 0, which is fault 2 as it stands. Fault 1
                // replaces them with 0x00040001, that is 262145, followed by only 16 bytes: the
                // packet has to be refused on its length, since the rest never comes.
                QByteArray bad(4, 0);
                if (fault == 1)
                    bad = QByteArray::fromHex("00040001") + QByteArray(16, 'x');  // announces 256 KiB + 1
                peer->reply(bad);
            }
        };
        // Set up before the request, because the signal may be emitted while failureOf() is still
        // waiting.
        QSignalSpy lost(session.get(), &SftpSession::connectionLost);
        QString got = failureOf(session->mkdir(QStringLiteral("/d")));
        // The wording is left open here and kept in got; what counts is that the signal and the
        // later request below report the very same text.
        QVERIFY2(got.startsWith(QStringLiteral("Exception: ")) && got != QStringLiteral("<no error>"), qPrintable(got));
        // The owner learns of it as of a lost connection, once.
        QTRY_COMPARE(lost.size(), 1);
        QCOMPARE(lost[0][0].toString(), got);
        // Every later request fails at once instead of waiting for a reply that cannot be matched.
        peer->onRequest = nullptr;
        // With the handler emptied the test supplies no reply, so this text can only come from the
        // reason the channel kept.
        QCOMPARE(failureOf(session->remove(QStringLiteral("/f"))), got);
    }

    void droppedPeerFailsPendingRequests()
    {
        // The reason given to drop() reaches the caller of mkdir() unchanged, without the
        // "Exception: " prefix that errors raised by the client carry.
        peer->onRequest = [this](const ScriptedPeer::Request &) { peer->drop(QStringLiteral("Connection lost")); };
        QCOMPARE(failureOf(session->mkdir(QStringLiteral("/d"))), QStringLiteral("Connection lost"));
        QVERIFY(session->isConnected());  // the session does not watch the connection
        QCOMPARE(failureOf(session->list(QStringLiteral("/"))),
                 QStringLiteral("Exception: Could not read \"/\": Connection lost"));
    }

    void disconnectFailsPendingRequests()
    {
        peer->onRequest = [](const ScriptedPeer::Request &) {};  // never answers
        // The task is started but not awaited: it runs up to its wait for the reply, so the MKDIR
        // is already pending when disconnect() is called.
        auto pending = session->mkdir(QStringLiteral("/d"));
        waitTask(session->disconnect());
        QVERIFY(!session->isConnected());
        // Two different texts: a request cut off in flight reports "Connection closed", one made
        // after the disconnect reports "Not connected".
        QCOMPARE(failureOf(std::move(pending)), QStringLiteral("Connection closed"));
        QCOMPARE(failureOf(session->mkdir(QStringLiteral("/d"))), QStringLiteral("Exception: Not connected"));
    }

    void listingSkipsBadNamesAndStatsOnlyEntriesWithoutAttributes()
    {
        // Size 5, a regular file's mode and a modification time. The names that must be dropped
        // carry this complete record too, so only the name can be the reason they are missing from
        // the rows.
        const QByteArray file = ScriptedPeer::attrRecord(5, 0100644, 1700000000);
        peer->onRequest = [&, this](const ScriptedPeer::Request &req) {
            switch (req.type) {
            case FXP_STAT:
                if (req.path() == QLatin1String("/d/gone"))
                    peer->reply(ScriptedPeer::status(req.id, FX_NO_SUCH_FILE, QStringLiteral("No such file")));
                else if (req.path() == QLatin1String("/d/bare"))
                    peer->reply(ScriptedPeer::attrs(req.id, ScriptedPeer::attrRecord(std::nullopt, 040755)));
                else
                    peer->reply(ScriptedPeer::attrs(req.id, ScriptedPeer::attrRecord(4096, 040755)));
                break;
            case FXP_OPENDIR:
                peer->reply(ScriptedPeer::handle(req.id, "dh"));
                break;
            case FXP_READDIR:
                // Picks the batch by the number of requests so far. INIT, the STAT of /d and
                // OPENDIR come first, so the first READDIR is the fourth request and gets this
                // batch, the fifth gets the next one and the sixth gets EOF. An extra request sent
                // before them would shift the batches.
                if (peer->requests.count() < 5) {
                    peer->reply(ScriptedPeer::names(req.id,
                                                    {{"", file},
                                                     {".", file},
                                                     {"..", file},
                                                     {"a/b", file},
                                                     {"../x", file},
                                                     {"b.txt", file},
                                                     {"A", ScriptedPeer::attrRecord(std::nullopt, std::nullopt, 1)},
                                                     {"a.txt", file},
                                                     {"link", ScriptedPeer::attrRecord(9, 0120777)}}));
                } else if (peer->requests.count() < 6) {
                    // Four zero bytes are an attribute record with no field set, which makes the
                    // client send a STAT for "bare" and "gone". "A" in the first batch has at
                    // least a time, and that is enough to spare it one.
                    peer->reply(ScriptedPeer::names(req.id,
                                                    {{"Zeta", ScriptedPeer::attrRecord(0, 040755)},
                                                     {"bare", QByteArray(4, 0)},
                                                     {"gone", QByteArray(4, 0)}}));
                } else {
                    peer->reply(ScriptedPeer::status(req.id, FX_EOF, QStringLiteral("End of file")));
                }
                break;
            default:
                peer->reply(ScriptedPeer::status(req.id, FX_OK));
            }
        };
        QList<RemoteEntry> rows = waitTask(session->list(QStringLiteral("/d"))).toList();
        QStringList names;
        for (const RemoteEntry &e : rows)
            names << e.name;
        // Folders come before files, and case is ignored within each group: "bare" stands before
        // "Zeta", though by character code Z would come first. "gone" is missing because its own
        // STAT failed, and that failure does not end the listing.
        QCOMPARE(names, (QStringList{"bare", "Zeta", "A", "a.txt", "b.txt", "link"}));
        QVERIFY(rows[0].isDir && !rows[0].size);   // attributes from its own stat
        QVERIFY(!rows[2].isDir && !rows[2].size);  // no permission word, no size
        QCOMPARE(rows[3].size, std::optional<qint64>(5));
        QCOMPARE(rows[3].modified, std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(1700000000)));
        QVERIFY(!rows[5].isDir && !rows[5].modified);  // a link is a file row; no time, no date
        // One STAT for the folder itself and one for each entry without attributes. The symbolic
        // link gets none, so its target is not looked up.
        QStringList stats;
        for (const auto &req : peer->requests)
            if (req.type == FXP_STAT)
                stats << req.path();
        QCOMPARE(stats, (QStringList{"/d", "/d/bare", "/d/gone"}));
    }

    void listOfMissingPathSendsNoDirectoryRead()
    {
        peer->onRequest = [this](const ScriptedPeer::Request &req) {
            peer->reply(ScriptedPeer::status(req.id, FX_NO_SUCH_FILE, QStringLiteral("No such file")));
        };
        // The status text and its code are both kept inside the wrapped message; the failed STAT
        // is enough to stop before OPENDIR.
        QCOMPARE(failureOf(session->list(QStringLiteral("/nope"))),
                 QStringLiteral("Exception: Could not read \"/nope\": No such file (code 2)"));
        QCOMPARE(peer->requests.size(), 2);  // INIT and the STAT
    }

    void startDirectoryCandidates_data()
    {
        QTest::addColumn<QString>("realpath");  // empty: the request fails
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("canonical path") << "/srv/home/u" << QStringList{} << "u" << "/srv/home/u";
        // Both folders exist, which shows the order: /root is tried before /home/root, and the
        // next row shows the second as the fallback.
        QTest::newRow("root's home") << "" << QStringList{"/root", "/home/root"} << "root" << "/root";
        QTest::newRow("root without /root") << "" << QStringList{"/home/root"} << "root" << "/home/root";
        // The name is compared with case, so /root is passed over although it exists; the same
        // holds for "ann" in the next row.
        QTest::newRow("Root is not root") << "" << QStringList{"/root", "/home/Root"} << "Root" << "/home/Root";
        QTest::newRow("user's home") << "" << QStringList{"/root", "/home/ann"} << "ann" << "/home/ann";
        QTest::newRow("nothing") << "" << QStringList{} << "ann" << "/";
        // clang-format on
    }
    void startDirectoryCandidates()
    {
        QFETCH(QString, realpath);
        QFETCH(QStringList, existing);
        QFETCH(QString, user);
        QFETCH(QString, expected);
        peer->onRequest = [&, this](const ScriptedPeer::Request &req) {
            // A row's empty realpath makes REALPATH fail through the last branch, and only then do
            // the STAT candidates matter. A STAT succeeds just for the paths in existing.
            if (req.type == FXP_REALPATH && !realpath.isEmpty())
                peer->reply(
                    ScriptedPeer::names(req.id, {{realpath, ScriptedPeer::attrRecord(std::nullopt, std::nullopt)}}));
            else if (req.type == FXP_STAT && existing.contains(req.path()))
                peer->reply(ScriptedPeer::attrs(req.id, ScriptedPeer::attrRecord(0, 040755)));
            else
                peer->reply(ScriptedPeer::status(req.id, FX_NO_SUCH_FILE, QStringLiteral("No such file")));
        };
        QCOMPARE(waitTask(session->pickStartDir(user)), expected);
    }

    void closedHandleRefusesRequests()
    {
        // A handle is the file's own business: a channel of its own, without a session.
        ScriptedPeer direct;
        SftpChannel channel([&direct](const char *data, qsizetype size) { direct.write(data, size); });
        // Closes the loop between the two: the channel writes into the peer, and the peer's
        // replies are fed back. This has to be set before init(), or the answer to the INIT would
        // not reach the channel.
        direct.onData = [&channel](const char *data, qsizetype size) { channel.feed(data, size); };
        waitTask(channel.init());
        direct.onRequest = [&direct](const ScriptedPeer::Request &req) {
            direct.reply(req.type == FXP_OPEN ? ScriptedPeer::handle(req.id, "h")
                                              : ScriptedPeer::status(req.id, FX_OK));
        };
        QByteArray handle = waitTask(channel.open(QStringLiteral("/f"), FXF_READ));
        // The file works through a plain pointer to the channel, so it is declared after the
        // channel and destroyed before it.
        SftpFile file(&channel, handle);
        file.close();
        file.close();  // once only
        // Counted after both close() calls, so the comparison below covers only what fstat() and
        // read() send, which must be nothing.
        const qsizetype sent = direct.requests.size();
        QCOMPARE(failureOf(file.fstat()), QStringLiteral("Exception: File is closed"));
        SftpReply reply;
        char buffer[16];
        // read() is expected to throw from the call itself, whereas the error of fstat() is
        // collected through failureOf().
        QVERIFY_THROWS_EXCEPTION(AppError, file.read(reply, 0, sizeof buffer, buffer));
        QCOMPARE(direct.requests.size(), sent);
        QCOMPARE(direct.requests.last().type, uint8_t(FXP_CLOSE));
    }

    void removeTreeOrder()
    {
        // F holds the folder S (with the file s1) and the file G.
        QMap<QString, QList<ScriptedPeer::Name>> dirs{
            {"/F", {{"G", ScriptedPeer::attrRecord(1, 0100644)}, {"S", ScriptedPeer::attrRecord(0, 040755)}}},
            {"/F/S", {{"s1", ScriptedPeer::attrRecord(1, 0100644)}}}};
        QStringList log;
        QString openDir;
        bool listed = false;
        // Acts as a small file tree: REMOVE fails for the paths that are keys of dirs, the way a
        // server refuses to unlink a folder, and succeeds for all others. Only the two removing
        // requests are logged, so the test does not depend on how the folders are listed.
        peer->onRequest = [&](const ScriptedPeer::Request &req) {
            QString p = req.path();
            switch (req.type) {
            case FXP_REMOVE:
                log << "remove " + p;
                peer->reply(dirs.contains(p) ? ScriptedPeer::status(req.id, FX_FAILURE, "Is a directory")
                                             : ScriptedPeer::status(req.id, FX_OK));
                break;
            case FXP_RMDIR:
                log << "rmdir " + p;
                peer->reply(ScriptedPeer::status(req.id, FX_OK));
                break;
            case FXP_STAT:
                peer->reply(ScriptedPeer::attrs(req.id, ScriptedPeer::attrRecord(0, 040755)));
                break;
            case FXP_OPENDIR:
                // The state of a single listing: OPENDIR notes the folder and clears listed, the
                // first READDIR gives all its names, and the next one gives EOF.
                openDir = p;
                listed = false;
                peer->reply(ScriptedPeer::handle(req.id, p.toUtf8()));
                break;
            case FXP_READDIR:
                peer->reply(listed ? ScriptedPeer::status(req.id, FX_EOF) : ScriptedPeer::names(req.id, dirs[openDir]));
                listed = true;
                break;
            default:
                peer->reply(ScriptedPeer::status(req.id, FX_OK));
            }
        };
        waitTask(session->removeTree(QStringLiteral("/F")));
        // Each item is first removed as a file; when that fails it is listed, emptied and removed
        // with RMDIR. So "rmdir /F/S" follows "remove /F/S/s1", and "rmdir /F" comes last. S is
        // dealt with before G, although the peer names G first.
        QCOMPARE(log,
                 (QStringList{"remove /F", "remove /F/S", "remove /F/S/s1", "rmdir /F/S", "remove /F/G", "rmdir /F"}));
    }

    // Every block asks for four reads at once, right behind the last byte received, whatever size
    // fstat gave; the copy ends at the first empty block.
    void readsOfADownload_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("stated");  // -1: the real size, -2: none
        QTest::addColumn<QList<uint64_t>>("offsets");
        // clang-format off
        QTest::newRow("empty") << 0 << -1 << QList<uint64_t>{0, 16384, 32768, 49152};
        // The first block reads at 0, 16384, 32768 and 49152, and only the first of these returns
        // data, 5000 bytes. The next block starts at 5000 and goes on in steps of 16384 to 21384,
        // 37768 and 54152; all four get EOF, which ends the copy.
        QTest::newRow("small") << 5000 << -1 << QList<uint64_t>{0, 16384, 32768, 49152, 5000, 21384, 37768, 54152};
        // A file that fills one block exactly still takes a second one, because only an empty
        // block shows the end.
        QTest::newRow("one block") << 65536 << -1 << QList<uint64_t>{0, 16384, 32768, 49152, 65536, 81920, 98304, 114688};
        // The stated 10000 does not stop the copy: the first block returns 16384 + 16384 + 7232 =
        // 40000 bytes, and the next one starts there.
        QTest::newRow("longer than stated") << 40000 << 10000 << QList<uint64_t>{0, 16384, 32768, 49152, 40000, 56384, 72768, 89152};
        QTest::newRow("no size") << 20000 << -2 << QList<uint64_t>{0, 16384, 32768, 49152, 20000, 36384, 52768, 69152};
        // clang-format on
    }

    void readsOfADownload()
    {
        QFETCH(int, size);
        QFETCH(int, stated);
        QFETCH(QList<uint64_t>, offsets);
        QTemporaryDir dir;
        const QByteArray content = testBytes(size, 3);
        // Translates the column: -2 switches the size off, -1 leaves statedSize unset so the real
        // size is used, and 0 or more is reported as given.
        serveFile(content, 16384, stated != -2, stated >= 0 ? std::optional<uint64_t>(stated) : std::nullopt);
        auto item = std::make_shared<WatchedCopy>();
        waitTask(session->downloadFile(QStringLiteral("/f"), dir.filePath("f"), item));
        QCOMPARE(item->status(), CopyControl::Status::Done);
        QCOMPARE(readWholeFile(dir.filePath("f")), content);
        QCOMPARE(readOffsets(), offsets);
    }

    void shortReadInMidFileLeavesNoGap()
    {
        QTemporaryDir dir;
        const QByteArray content = testBytes(200000, 7);
        // The read at 0 returns 10000 bytes while its neighbour starts at 16384, so bytes 10000 to
        // 16383 are missing from the block. What came after the hole must not be written as if it
        // followed on; the next block starts again at 10000.
        serveFile(content, 10000);  // every read comes back short
        auto item = std::make_shared<WatchedCopy>();
        QList<QPair<qint64, qint64>> progress;
        // Captures item by reference: a copy of the shared pointer stored in the object's own
        // callback would keep the object alive for good.
        item->onProgress = [&] { progress.append({item->doneBytes(), item->totalBytes()}); };
        waitTask(session->downloadFile(QStringLiteral("/f"), dir.filePath("f"), item));
        QCOMPARE(readWholeFile(dir.filePath("f")), content);
        QCOMPARE(item->status(), CopyControl::Status::Done);
        QCOMPARE(item->doneBytes(), qint64(content.size()));
        // Only the bytes up to the first hole count as done, so the first report is 10000 and not
        // the sum of the four replies.
        QCOMPARE(progress.first(), qMakePair(qint64(10000), qint64(200000)));
        // Each block asked for four reads at once, starting right behind the last byte received.
        QCOMPARE(readOffsets().mid(0, 8), (QList<uint64_t>{0, 16384, 32768, 49152, 10000, 26384, 42768, 59152}));
    }

    void downloadWithoutSizeReportsBytesDoneAsTotal()
    {
        QTemporaryDir dir;
        serveFile(testBytes(70000), 16384, false);
        auto item = std::make_shared<WatchedCopy>();
        QList<qint64> totals;
        item->onProgress = [&] {
            // Runs within the copy, at each report. A failing check here leaves only this lambda,
            // but it still marks the test as failed.
            QCOMPARE(item->doneBytes(), item->totalBytes());
            totals << item->totalBytes();
        };
        waitTask(session->downloadFile(QStringLiteral("/f"), dir.filePath("f"), item));
        // One report for each block that brought data: 65536, then the remaining 4464 for 70000.
        // The empty block at the end adds none.
        QCOMPARE(totals, (QList<qint64>{65536, 70000}));

        // A size given by the caller (the listing's) stands, whatever the copy finds.
        auto given = std::make_shared<CopyControl>(qint64(5));
        waitTask(session->downloadFile(QStringLiteral("/f"), dir.filePath("g"), given));
        QCOMPARE(given->status(), CopyControl::Status::Done);
        QCOMPARE(given->totalBytes(), qint64(5));
        QCOMPARE(given->doneBytes(), qint64(70000));
    }

    void cancelDuringTheLastEmptyReadStaysCancelled()
    {
        QTemporaryDir dir;
        const QByteArray content = testBytes(70000);
        serveFile(content, 16384);
        auto item = std::make_shared<WatchedCopy>();
        // A copy of the handler made by serveFile(), taken before it is replaced, so the new
        // handler can pass requests on to it.
        auto serve = peer->onRequest;
        peer->onRequest = [&](const ScriptedPeer::Request &req) {
            Reader r(req.body.constData(), size_t(req.body.size()));
            // The comma makes bytes() skip the handle before u64() reads the offset; the two must
            // stay in this order. The first offset to reach 70000 is 81920, the second read of the
            // second block.
            if (req.type == FXP_READ && (r.bytes(), r.u64()) >= uint64_t(content.size())) {
                item->cancel();  // the Cancel button, while the end is on its way
            }
            serve(req);
        };
        waitTask(session->downloadFile(QStringLiteral("/f"), dir.filePath("f"), item));
        // The cancel is issued before the reply is served, so the end of the file arrives at a
        // copy that is already cancelled and must not turn its status into Done.
        QCOMPARE(item->status(), CopyControl::Status::Cancelled);
        // Complete on disk, but cancelled: only a "Done" copy takes the target's place.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void errorReplyInBlockFailsTransfer()
    {
        QTemporaryDir dir;
        serveFile(testBytes(100000), 16384);
        auto serve = peer->onRequest;
        peer->onRequest = [&, this](const ScriptedPeer::Request &req) {
            Reader r(req.body.constData(), size_t(req.body.size()));
            // 81920 is 65536 + 16384, the second read of the second block, so the copy fails after
            // a whole block has arrived and its neighbours in the same block are answered with
            // data.
            if (req.type == FXP_READ && (r.bytes(), r.u64()) == 81920)
                peer->reply(ScriptedPeer::status(req.id, FX_FAILURE, QStringLiteral("Input/output error")));
            else
                serve(req);
        };
        auto item = std::make_shared<WatchedCopy>();
        QCOMPARE(failureOf(session->downloadFile(QStringLiteral("/f"), dir.filePath("f"), item)),
                 QStringLiteral("Input/output error (code 4)"));
        QCOMPARE(item->status(), CopyControl::Status::Failed);
        // Hidden entries are included so that a temporary file left behind would show up too, not
        // only the target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(peer->requests.last().type, uint8_t(FXP_CLOSE));
    }

    // What a broken or hostile server sends after OPENDIR: the listing ends or fails, never grows
    // without bound.
    void directoryReadsEndOrFail_data()
    {
        QTest::addColumn<int>("handleLength");
        QTest::addColumn<QString>("afterFirst");  // what every READDIR after the first gets
        QTest::addColumn<QString>("expected");    // the names listed, or the error
        // clang-format off
        QTest::newRow("eof") << 8 << "eof" << "a b";
        // A names reply without entries has to end the listing just as EOF does, or the client
        // would go on asking for ever.
        QTest::newRow("empty names forever") << 8 << "empty" << "a b";
        // The first reply gives 2 names and each later one 3. After 16 of those the count is
        // exactly 50, which is still allowed; the seventeenth takes it to 53. The repeated names
        // count each time.
        QTest::newRow("names forever") << 8 << "names"
                                       << "Exception: The folder \"/d\" holds more than 50 entries";
        // The longest handle accepted, paired with the next row, which is one byte longer and
        // refused.
        QTest::newRow("256-byte handle") << 256 << "eof" << "a b";
        QTest::newRow("257-byte handle") << 257 << "eof" << "Exception: Malformed reply";
        // clang-format on
    }
    void directoryReadsEndOrFail()
    {
        QFETCH(int, handleLength);
        QFETCH(QString, afterFirst);
        QFETCH(QString, expected);
        // A low cap keeps the endless row short, and the number appears in the expected message.
        session->setMaxListingEntries(50);
        const QByteArray handle(handleLength, 'h');
        int reads = 0;
        peer->onRequest = [&, this](const ScriptedPeer::Request &req) {
            const QByteArray file = ScriptedPeer::attrRecord(1, 0100644);
            if (req.type == FXP_STAT) {
                peer->reply(ScriptedPeer::attrs(req.id, ScriptedPeer::attrRecord(0, 040755)));
            } else if (req.type == FXP_OPENDIR) {
                peer->reply(ScriptedPeer::handle(req.id, handle));
            } else if (req.type == FXP_READDIR && reads++ == 0) {
                // reads is raised only for a READDIR, since the check before it cuts the condition
                // short, so this branch is taken once. The names are sent as b, a and expected as
                // "a b", which shows the sorting.
                peer->reply(ScriptedPeer::names(req.id, {{"b", file}, {"a", file}}));
            } else if (req.type == FXP_READDIR && afterFirst == "empty") {
                peer->reply(ScriptedPeer::names(req.id, {}));
            } else if (req.type == FXP_READDIR && afterFirst == "names") {
                peer->reply(ScriptedPeer::names(req.id, {{"x", file}, {"y", file}, {"z", file}}));
            } else if (req.type == FXP_READDIR) {
                peer->reply(ScriptedPeer::status(req.id, FX_EOF, QStringLiteral("End of file")));
            } else {
                peer->reply(ScriptedPeer::status(req.id, FX_OK));
            }
        };
        QString outcome;
        try {
            QStringList names;
            for (const RemoteEntry &e : waitTask(session->list(QStringLiteral("/d")), 10000))
                names << e.name;
            outcome = names.join(u' ');
        } catch (const std::exception &e) {
            outcome = errorText(e);
        }
        // With the 257-byte handle the client has nothing it could close, so in that row the
        // OPENDIR stays the last request.
        QCOMPARE(outcome, expected);
        // A handle that was read is closed whatever the outcome.
        QCOMPARE(peer->requests.last().type, uint8_t(handleLength > 256 ? FXP_OPENDIR : FXP_CLOSE));
    }

    // A server sending huge names fails the listing at the byte cap, long before the entry cap.
    void listingIsBoundedByBytes_data()
    {
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");  // the number of names listed, or the error
        // clang-format off
        QTest::newRow("short names fit") << 20 << 2000 << "2000";
        // The count of 4000 stays below the cap of 5000 entries passed in the test, so only the
        // byte cap can stop this row. Nine names of 120000 bytes are already 1080000 bytes, above
        // the 1048576 allowed.
        QTest::newRow("huge names fail") << 120000 << 4000 << "Exception: The folder \"/d\" holds more than 1 MiB of names and attributes";
        // clang-format on
    }
    void listingIsBoundedByBytes()
    {
        QFETCH(int, nameLength);
        QFETCH(int, count);
        QFETCH(QString, expected);
        ScriptedPeer direct;
        SftpChannel channel([&direct](const char *data, qsizetype size) { direct.write(data, size); });
        direct.onData = [&channel](const char *data, qsizetype size) { channel.feed(data, size); };
        waitTask(channel.init());
        // Keeps a reply near 200000 bytes, below the 256 KiB packet limit, reckoning two copies of
        // the name and 32 bytes more for each entry. Names of 20 give 200000 / 72 = 2777, so all
        // 2000 fit in one reply. Names of 120000 give 0, which is raised to 1; without that the
        // replies would be empty.
        const int perReply = std::max(1, 200000 / (2 * nameLength + 32));
        int sent = 0;
        direct.onRequest = [&](const ScriptedPeer::Request &req) {
            if (req.type == FXP_OPENDIR) {
                direct.reply(ScriptedPeer::handle(req.id, "dh"));
            } else if (req.type == FXP_READDIR && sent < count) {
                QList<ScriptedPeer::Name> names;
                for (; names.size() < perReply && sent < count; ++sent)
                    names.append(
                        {QString::number(sent).rightJustified(nameLength, u'n'), ScriptedPeer::attrRecord(1, 0100644)});
                direct.reply(ScriptedPeer::names(req.id, names));
            } else {
                direct.reply(ScriptedPeer::status(req.id, req.type == FXP_READDIR ? FX_EOF : FX_OK));
            }
        };
        QString outcome;
        try {
            // readDirectory() is called on the channel because it takes both caps as arguments,
            // 5000 entries and 1 MiB. The size stands in for the listing, as the names themselves
            // are not of interest.
            outcome = QString::number(waitTask(channel.readDirectory(QStringLiteral("/d"), 5000, 1 << 20)).size());
        } catch (const std::exception &e) {
            outcome = errorText(e);
        }
        QCOMPARE(outcome, expected);
        // The handle is given back in both rows, also when the listing was broken off at the cap.
        QCOMPARE(direct.requests.last().type, uint8_t(FXP_CLOSE));
    }

    // The reply to OPENDIR has come, then a malformed packet in the same read ends the channel,
    // which is deleted before the listing's task goes on: the task must not touch it.
    void listingOutlivesItsChannel()
    {
        ScriptedPeer direct;
        auto channel =
            std::make_unique<SftpChannel>([&direct](const char *data, qsizetype size) { direct.write(data, size); });
        // Plays an owner that drops the channel as soon as it is closed. The reset has to wait
        // until feed() has returned, since feed() runs inside the object. The pointer is captured
        // by reference, so the test sees it become null.
        direct.onData = [&channel](const char *data, qsizetype size) {
            channel->feed(data, size);
            if (channel->isClosed())
                channel.reset();
        };
        waitTask(channel->init());
        direct.onRequest = [&direct](const ScriptedPeer::Request &req) {
            // Both packets are joined into one reply: a valid handle, then a zero length prefix.
            // The first answers the OPENDIR, the second closes the channel within the same feed().
            direct.reply(ScriptedPeer::handle(req.id, "dh") + QByteArray(4, 0));
        };
        QCOMPARE(failureOf(channel->readDirectory(QStringLiteral("/d"))), QStringLiteral("Connection closed"));
        QVERIFY(!channel);
        // Neither a READDIR nor a CLOSE followed, although the handle had been received: the task
        // gave up instead of using the deleted channel.
        QCOMPARE(direct.requests.last().type, uint8_t(FXP_OPENDIR));
    }

    void oversizedFileHandleIsMalformed()
    {
        QTemporaryDir dir;
        peer->onRequest = [this](const ScriptedPeer::Request &req) {
            // One byte over the limit of 256 that directory handles have too; here the reply is to
            // the OPEN of a download, which fails before a target file appears.
            peer->reply(ScriptedPeer::handle(req.id, QByteArray(257, 'h')));
        };
        auto item = std::make_shared<WatchedCopy>();
        QCOMPARE(failureOf(session->downloadFile(QStringLiteral("/f"), dir.filePath("f"), item)),
                 QStringLiteral("Exception: Malformed reply"));
        QCOMPARE(item->status(), CopyControl::Status::Failed);
        QVERIFY(!QFileInfo::exists(dir.filePath("f")));
    }

    // A server that stops answering in mid-copy: Cancel ends the copy at once, the late replies
    // are dropped and the channel goes on working.
    void cancelEndsAStalledCopy_data()
    {
        QTest::addColumn<bool>("download");
        QTest::newRow("download") << true;
        QTest::newRow("upload") << false;
    }
    void cancelEndsAStalledCopy()
    {
        QFETCH(bool, download);
        QTemporaryDir dir;
        const QByteArray content = testBytes(300000);
        // Written in both rows, though only the upload reads it, so that the folder check after
        // the cancel can expect "src" in either case.
        writeWholeFile(dir.filePath("src"), content);
        serveFile(content, 16384);
        auto serve = peer->onRequest;
        QList<ScriptedPeer::Request> held;
        peer->onRequest = [&](const ScriptedPeer::Request &req) {
            Reader r(req.body.constData(), size_t(req.body.size()));
            // READ and WRITE bodies both begin with the handle and the offset, so one test covers
            // them. The type is checked first, because other requests have no such fields to
            // decode.
            if ((req.type == FXP_READ || req.type == FXP_WRITE) && (r.bytes(), r.u64()) >= 65536)
                held << req;  // never answered, until the end of the test
            else if (req.type == FXP_WRITE)
                peer->reply(ScriptedPeer::status(req.id, FX_OK));
            else
                serve(req);
        };
        auto item = std::make_shared<WatchedCopy>();
        // Only the chosen copy is started. It runs on while the test waits below, so it must not
        // be awaited before the cancel.
        auto copy = download ? session->downloadFile(QStringLiteral("/f"), dir.filePath("f"), item)
                             : session->uploadFile(dir.filePath("src"), QStringLiteral("/f"), item);
        // Waits until the whole second block is in flight, the requests at 65536, 81920, 98304 and
        // 114688. By then the first block has been answered in full.
        QTRY_COMPARE(held.size(), 4);
        item->cancel();
        waitTask(std::move(copy), 15000);  // the held replies never come: only the cancel ends it
        QCOMPARE(item->status(), CopyControl::Status::Cancelled);
        // Just the first block counts, four times 16384; the held requests were never confirmed.
        QCOMPARE(item->doneBytes(), qint64(65536));
        // The ended copy must not leave its wake callback in the item, where a later cancel could
        // call into a task that is gone.
        QVERIFY(!item->hasWake());
        // The remote handle is closed after a cancel too, although four requests on it are still
        // unanswered.
        QCOMPARE(peer->requests.last().type, uint8_t(FXP_CLOSE));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"src"});

        // The replies come late but carry ids the client did send, so they must be told apart from
        // the unknown ids that end the channel. The reads all get the same slice, as its content
        // is not used.
        for (const auto &req : std::as_const(held))
            peer->reply(req.type == FXP_READ ? ScriptedPeer::data(req.id, content.mid(65536, 16384))
                                             : ScriptedPeer::status(req.id, FX_OK));
        // The next request gets its own answer, not one of the stale ones.
        peer->onRequest = [this](const ScriptedPeer::Request &req) {
            peer->reply(ScriptedPeer::names(
                req.id, {{QStringLiteral("/after"), ScriptedPeer::attrRecord(std::nullopt, std::nullopt)}}));
        };
        // The answer "/after" shows that the REALPATH was matched to its own reply; a closed
        // channel would have led to "/" instead.
        QCOMPARE(waitTask(session->pickStartDir(QStringLiteral("u")), 5000), QStringLiteral("/after"));
    }
};

// Provides an application object without a GUI, which the event loop behind the waits and signals
// needs. The generated moc code is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestSftpChannel)
#include "tst_sftp_channel.moc"
