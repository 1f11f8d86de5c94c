// The event loop keeps turning through the long jobs of the window state against the test sshd:
// a listing of 20,000 entries and a download of tens of MB finish while it turns. How long a
// turn may take is a figure for the benchmark (bench/run-bench.sh), not for a test on a busy
// machine; the longest gap is only reported here.
#include "fixtures/stall_meter.h"
#include "fixtures/state_on_sshd.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestEventLoop : public QObject, StateOnSshd {
    Q_OBJECT

    std::unique_ptr<SshdFixture> sshd;
    QString dir;

    // Runs the event loop, as the window would, until no queue entry is active.
    bool waitIdle(int timeoutMs)
    {
        QEventLoop loop;
        QTimer check;
        check.setInterval(20);
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (idle())
                loop.quit();
        });
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        check.start();
        if (!idle())
            loop.exec();
        return idle();
    }

    // The job ran in many steps between which the loop went on, not in one blocking stretch.
    static void checkTurned(const EventLoopStallChecker &stalls)
    {
        qInfo("%d turns of the event loop, the longest gap between them %lld ms", stalls.turns(),
              stalls.longestGapMs());
        QVERIFY2(stalls.turns() >= 2, "the event loop did not turn while the job ran");
    }

private slots:
    void initTestCase()
    {
        sshd = std::make_unique<SshdFixture>();
        QUELM_START_SSHD(*sshd);
    }
    void init()
    {
        QVERIFY(startState(*sshd));
        dir = sshd->serverDir(QStringLiteral("loop"));
    }
    void cleanup() { stopState(); }
    void cleanupTestCase() { sshd.reset(); }

    void listingOf20000Entries()
    {
        constexpr int count = 20000;
        for (int i = 0; i < count; ++i)
            QVERIFY(QFile(QStringLiteral("%1/entry-%2.txt").arg(dir).arg(i, 5, 10, QLatin1Char('0')))
                        .open(QIODevice::WriteOnly));
        sshd->chownToTestUser(dir);
        state->remoteListing().changeForTest([&](auto f) { f._remotePath = dir; });

        EventLoopStallChecker stalls;
        waitTask(state->connection().refreshRemote());
        QCOMPARE(state->remoteListing()._remoteEntries().size(), count);
        QCOMPARE(state->remoteListing()._remoteEntries().last().name, QStringLiteral("entry-19999.txt"));
        checkTurned(stalls);
    }

    void downloadOfTensOfMegabytes()
    {
        const QByteArray data = testBytes(32 << 20, 5);
        writeWholeFile(dir + QStringLiteral("/big.bin"), data);
        sshd->chownToTestUser(dir);
        state->remoteListing().changeForTest([&](auto f) { f._remotePath = dir; });
        waitTask(state->connection().refreshRemote());
        QTemporaryDir local;
        state->localPane().changeForTest([&](auto f) { f._localPath = local.path(); });
        state->remoteListing().changeForTest([&](auto f) { f.selection.insert(QStringLiteral("big.bin")); });

        EventLoopStallChecker stalls;
        waitTask(state->downloads().downloadSelected());
        QVERIFY(waitIdle(120000));
        QCOMPARE(seenNames(), QStringList{"big.bin"});
        QCOMPARE(seen[0]->status(), TransferItem::Done);
        QVERIFY(readWholeFile(local.path() + QStringLiteral("/big.bin")) == data);
        checkTurned(stalls);
    }
};

QTEST_GUILESS_MAIN(TestEventLoop)
#include "tst_event_loop.moc"
