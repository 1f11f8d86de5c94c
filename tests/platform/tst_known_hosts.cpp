/*
 * Tests the two known-hosts stores, the file one and the one in memory, through their find and add
 * calls, and checks the bytes, modes and folder listing the file one leaves on disk. One test uses
 * the folder the class holds; the others that write files make their own, so no test sees entries
 * of another. The program has two roles: main runs the tests, unless an environment variable is
 * set, and then it only adds hosts to the file named there and exits. The last test starts two
 * such copies of its own executable and then checks their common file.
 */
#include "base/errors.h"
#include "platform/known_hosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

class TestKnownHosts : public QObject {
    Q_OBJECT

private slots:
    void addThenFind();
    void secondStoreSeesEntries();
    void fileIsPrivateAndFolderCreated();
    void keepsOtherLinesAndSkipsMalformed();
    void refusesToReplaceDifferentKey();
    void unwritableLocationThrows();
    void memoryStoreBehavesTheSame();
    void twoProcessesAddingAtOnceKeepAll();

private:
    // The folder "sub" does not exist in a new m_dir; the first add has to make it.
    QString storePath() const { return m_dir.path() + QStringLiteral("/sub/known_hosts"); }
    QTemporaryDir m_dir;
};

// The length is given because the first byte is zero: without it QByteArray would stop there and
// the key would be empty. 19 is the 4 escaped bytes, 14 characters and the literal's closing zero,
// so the store is also tested with zero bytes at both ends of a key.
static const KnownHostEntry ed{QStringLiteral("ssh-ed25519"), QByteArray("\x00\x00\x00\x0bssh-ed25519key", 19)};
static const KnownHostEntry rsa{QStringLiteral("ssh-rsa"), QByteArray("rsa-blob")};

void TestKnownHosts::addThenFind()
{
    QTemporaryDir dir;
    FileKnownHostsStore store(dir.path() + QStringLiteral("/known_hosts"));
    QVERIFY(!store.find(QStringLiteral("example.org"), 22));

    store.add(QStringLiteral("example.org"), 22, ed);
    // Another port is another entry: a different key here is no conflict with the one at port 22.
    store.add(QStringLiteral("example.org"), 2222, rsa);
    // The next two hosts hold colons, a blank, a percent sign and brackets, characters that also
    // have a place in a line such as "[host]:22 ssh-rsa ...", so they must not confuse the reading
    // back.
    store.add(QStringLiteral("fe80::1%eth0"), 22, rsa);
    store.add(QStringLiteral("odd [host]:1"), 22, ed);

    QCOMPARE(store.find(QStringLiteral("example.org"), 22), std::optional(ed));
    QCOMPARE(store.find(QStringLiteral("example.org"), 2222), std::optional(rsa));
    QCOMPARE(store.find(QStringLiteral("fe80::1%eth0"), 22), std::optional(rsa));
    QCOMPARE(store.find(QStringLiteral("odd [host]:1"), 22), std::optional(ed));
    QVERIFY(!store.find(QStringLiteral("example.org"), 23));
    QVERIFY(!store.find(QStringLiteral("EXAMPLE.org"), 22));  // the host text exactly

    // Adding the same entry again is harmless.
    store.add(QStringLiteral("example.org"), 22, ed);
    QCOMPARE(store.find(QStringLiteral("example.org"), 22), std::optional(ed));
}

void TestKnownHosts::secondStoreSeesEntries()
{
    QVERIFY(m_dir.isValid());
    QFile::remove(storePath());
    FileKnownHostsStore first(storePath());
    FileKnownHostsStore second(storePath());
    QVERIFY(!second.find(QStringLiteral("h"), 22));  // looked up before, must not be cached
    first.add(QStringLiteral("h"), 22, ed);
    QCOMPARE(second.find(QStringLiteral("h"), 22), std::optional(ed));
    // Now the other way round: the second store's add must keep the line the first one wrote,
    // which the last check looks up.
    second.add(QStringLiteral("h2"), 22, rsa);
    QCOMPARE(first.find(QStringLiteral("h2"), 22), std::optional(rsa));
    QCOMPARE(first.find(QStringLiteral("h"), 22), std::optional(ed));
}

void TestKnownHosts::fileIsPrivateAndFolderCreated()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/a/b/known_hosts");
    // Neither "a" nor "a/b" exists yet. The store lives for this statement only, so what follows
    // judges just what is on disk.
    FileKnownHostsStore(path).add(QStringLiteral("h"), 22, ed);

#ifdef Q_OS_WIN
    // There the files have what the per-user folder passes on; the folder's lock is a file.
    QVERIFY(QFileInfo(dir.path() + QStringLiteral("/a/b")).isDir());
    const QStringList expected{".lock", "known_hosts"};
#else
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type and keeps all permission bits, so a single bit for group or
    // others fails the comparison.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(::stat(QFile::encodeName(dir.path() + QStringLiteral("/a/b")).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    const QStringList expected{"known_hosts"};
#endif
    // No temporary file is left behind.
    QCOMPARE(QDir(dir.path() + QStringLiteral("/a/b")).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

void TestKnownHosts::keepsOtherLinesAndSkipsMalformed()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/known_hosts");
    // Five lines: one good entry, then one without the format, one with broken base64, one without
    // a port and one whose port is above 65535.
    const QByteArray existing = "[old.example]:22 ssh-ed25519 " + QByteArray("old-key").toBase64()
        + "\n"
          "garbage line\n"
          "[broken]:22 ssh-rsa not*base64\n"
          "[noport]: ssh-rsa "
        + QByteArray("k").toBase64()
        + "\n"
          "[bad]:99999 ssh-rsa "
        + QByteArray("k").toBase64();  // no final newline
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(existing);
    }
    FileKnownHostsStore store(path);
    QVERIFY(!store.find(QStringLiteral("broken"), 22));

    store.add(QStringLiteral("new.example"), 22, rsa);
    QCOMPARE(store.find(QStringLiteral("old.example"), 22),
             std::optional(KnownHostEntry{QStringLiteral("ssh-ed25519"), "old-key"}));
    QCOMPARE(store.find(QStringLiteral("new.example"), 22), std::optional(rsa));

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    // The old bytes must stay as they were, malformed lines included. The newline is the one add
    // has to put after the unfinished last line; without it the new entry would run on from the
    // "[bad]" line.
    QVERIFY2(now.startsWith(existing + '\n'), now.constData());
    // Five old lines, the last one now ended, and the new entry make 6.
    QCOMPARE(now.count('\n'), 6);
}

void TestKnownHosts::refusesToReplaceDifferentKey()
{
    QTemporaryDir dir;
    FileKnownHostsStore store(dir.path() + QStringLiteral("/known_hosts"));
    store.add(QStringLiteral("h"), 22, ed);
    QVERIFY_THROWS_EXCEPTION(AppError, store.add(QStringLiteral("h"), 22, rsa));
    // The same algorithm with another key is refused as well, so comparing algorithms alone would
    // not do.
    QVERIFY_THROWS_EXCEPTION(AppError, store.add(QStringLiteral("h"), 22, {ed.algorithm, "other"}));
    QCOMPARE(store.find(QStringLiteral("h"), 22), std::optional(ed));
}

void TestKnownHosts::unwritableLocationThrows()
{
    // A folder that cannot exist because a file is in its place: fails even for root.
    QTemporaryDir dir;
    const QString blocker = dir.path() + QStringLiteral("/file");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    FileKnownHostsStore store(blocker + QStringLiteral("/sub/known_hosts"));
    // Looking up in a place that cannot exist finds nothing and does not throw; only add reports
    // it.
    QVERIFY(!store.find(QStringLiteral("h"), 22));
    try {
        store.add(QStringLiteral("h"), 22, ed);
        QFAIL("add did not throw");
    } catch (const AppError &e) {
        QVERIFY2(e.text().startsWith(QStringLiteral("Exception: ")), qPrintable(e.text()));
    }
}

void TestKnownHosts::memoryStoreBehavesTheSame()
{
    MemoryKnownHostsStore store;
    QVERIFY(!store.find(QStringLiteral("h"), 22));
    store.add(QStringLiteral("h"), 22, ed);
    store.add(QStringLiteral("h"), 22, ed);
    QCOMPARE(store.find(QStringLiteral("h"), 22), std::optional(ed));
    QVERIFY(!store.find(QStringLiteral("h"), 23));
    QVERIFY_THROWS_EXCEPTION(AppError, store.add(QStringLiteral("h"), 22, rsa));
}

// Run as a child by the test below: adds COUNT hosts named PREFIX-i to the store at PATH.
static constexpr char AddEnv[] = "QUELM_TEST_KNOWN_HOSTS_ADD";  // PATH|PREFIX|COUNT

// The job "P|first|200" adds first-0 to first-199 to the file P. The path and the prefix must not
// contain "|", as the split would shift the parts. A failure goes to stderr and becomes exit code
// 1, which the parent test checks.
static int addHosts(const QString &job)
{
    const QStringList parts = job.split(u'|');
    FileKnownHostsStore store(parts.at(0));
    try {
        for (int i = 0; i < parts.at(2).toInt(); ++i)
            store.add(QStringLiteral("%1-%2").arg(parts.at(1)).arg(i), 22, ed);
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}

// If an add read the file and wrote it back without keeping the other process out, a line added in
// between would be lost. Both children start before either is waited for, so that their 200 adds
// each can overlap.
void TestKnownHosts::twoProcessesAddingAtOnceKeepAll()
{
    constexpr int each = 200;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/known_hosts");
    std::vector<std::unique_ptr<QProcess>> children;
    for (const char *prefix : {"first", "second"}) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(AddEnv), QStringLiteral("%1|%2|%3").arg(path, QLatin1String(prefix)).arg(each));
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedChannels);
        // The same executable without arguments: the variable set in the child's environment alone
        // makes main take the other role.
        child->start(QCoreApplication::applicationFilePath(), {});
        children.push_back(std::move(child));
    }
    for (auto &child : children) {
        QVERIFY(child->waitForFinished(120000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
    }
    FileKnownHostsStore store(path);
    for (const char *prefix : {"first", "second"})
        for (int i = 0; i < each; ++i)
            QVERIFY2(store.find(QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(i), 22),
                     qPrintable(QStringLiteral("%1-%2 was lost").arg(QLatin1String(prefix)).arg(i)));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // 2 * 200 = 400 lines: none lost, none written twice.
    QCOMPARE(f.readAll().count('\n'), 2 * each);
}

int main(int argc, char **argv)
{
    // Must come before the tests are run: a child that ran them would start children of its own,
    // and so on.
    if (qEnvironmentVariableIsSet(AddEnv))
        return addHosts(qEnvironmentVariable(AddEnv));
    QCoreApplication app(argc, argv);
    TestKnownHosts test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_known_hosts.moc"
