// Fuzz target for the SFTP channel: arbitrary server bytes, cut into arbitrary chunks, against a
// mix of outstanding requests. Every request must end once the input is consumed and the channel
// is gone, and only the program's own errors (AppError) may come out of it.
//
// Input: byte 0, flags:
//          bit 0    paced: no chunk spans two packets, so the follow-up request that a reply
//                   triggers goes out before the next packet arrives
//          bit 1    the stream starts with the server's own VERSION; otherwise the harness
//                   answers the INIT with version 3 first
//          bit 2    the end destroys the channel instead of closing it
//          bit 3    the event loop turns after every chunk, so tasks woken from it (a closed
//                   channel, an abandoned reply) go on before the next chunk
//          bits 4-7 n: 0 feeds the stream at once, otherwise in pieces of 1 to 8n bytes
//        bytes 1-2, little endian: the requests to start once the version is known, one bit per
//          Kind, started in that order, so their ids are predictable
//        the rest: the server's bytes
#include "fuzz_target.h"

#include "base/errors.h"
#include "session/sftp_channel.h"
#include "session/sftp_file.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

using namespace sftp;

namespace {

enum Flags : uint8_t { Paced = 1, OwnVersion = 2, DestroyAtEnd = 4, Turns = 8 };

enum Kind {
    Stat,
    Realpath,
    ReadDir,
    Open,
    Fstat,
    Remove,
    Rename,
    Mkdir,
    Rmdir,
    Download,       // open, fstat, blocks of four pipelined reads until a short or empty block
    Upload,         // open, two blocks of three pipelined writes
    AbandonRead,    // a read whose reply object is gone at once, then a stat
    CloseHandle,    // fire and forget
    CloseInside,    // a stat, then the task closes the channel
    DestroyInside,  // a stat, then the task destroys the channel
    Cancel,         // a stat, then the task gives up on every reply the copies wait for
    KindCount
};

constexpr uint32_t ReadSize = 16;
// Small caps, so that inputs of a few KiB reach both: a hundred short names, or fewer long ones.
constexpr qsizetype MaxEntries = 100;
constexpr qsizetype MaxListingBytes = 24 * 1024;

[[noreturn]] void fault(const char *what, const char *detail = "")
{
    std::fprintf(stderr, "sftp channel fuzz: %s %s\n", what, detail);
    std::fflush(stderr);
    std::abort();
}

struct Run {
    std::unique_ptr<SftpChannel> channel;
    QByteArray sent;
    std::vector<SftpReply *> copyReplies;  // what Cancel gives up on
};

// Lists a copy's replies for Cancel while the copy runs.
class Cancellable {
public:
    Cancellable(Run &run, std::span<SftpReply> replies) : m_run(run), m_replies(replies)
    {
        for (SftpReply &reply : replies)
            run.copyReplies.push_back(&reply);
    }
    ~Cancellable()
    {
        std::erase_if(m_run.copyReplies, [this](SftpReply *reply) {
            return reply >= m_replies.data() && reply < m_replies.data() + m_replies.size();
        });
    }

private:
    Run &m_run;
    std::span<SftpReply> m_replies;
};

QCoro::Task<void> download(Run &run, QPointer<SftpChannel> ch)
{
    QByteArray handle = co_await ch->open(QStringLiteral("/d"), FXF_READ);
    if (!ch)
        throw ConnectionClosedError();
    SftpFile file(ch.data(), handle);
    co_await file.fstat();
    // One allocation per read, so that a byte written past the length asked for is caught.
    std::unique_ptr<char[]> buffers[4];
    for (auto &b : buffers)
        b.reset(new char[ReadSize]);
    SftpReply replies[4];
    const Cancellable cancellable(run, replies);
    uint64_t offset = 0;
    for (int block = 0; block < 8; ++block) {
        for (int i = 0; i < 4; ++i)
            file.read(replies[i], offset + i * ReadSize, ReadSize, buffers[i].get());
        uint32_t got = 0;
        bool shortReply = false;
        for (SftpReply &reply : replies) {
            if (shortReply) {
                reply.detach();
                continue;
            }
            co_await reply.wait();
            const uint32_t n = SftpChannel::readResult(reply);
            if (n > ReadSize)
                fault("a read returned more than it asked for");
            got += n;
            shortReply = n < ReadSize;
        }
        if (got == 0)
            break;
        offset += got;
    }
}

QCoro::Task<void> upload(Run &run, QPointer<SftpChannel> ch)
{
    QByteArray handle = co_await ch->open(QStringLiteral("/u"), FXF_WRITE | FXF_CREAT | FXF_TRUNC);
    if (!ch)
        throw ConnectionClosedError();
    SftpFile file(ch.data(), handle);
    static const char data[40] = "0123456789abcdefghijklmnopqrstuvwxyzABC";
    SftpReply replies[3];
    const Cancellable cancellable(run, replies);
    for (int block = 0; block < 2; ++block) {
        for (int i = 0; i < 3; ++i)
            file.write(replies[i], uint64_t(block * 40 + i * 16), data + i * 16, i == 2 ? 8 : 16);
        for (SftpReply &reply : replies) {
            co_await reply.wait();
            SftpChannel::expectStatus(reply);
        }
    }
}

QCoro::Task<void> perform(Run &run, Kind kind, QPointer<SftpChannel> ch)
{
    if (!ch)
        throw ConnectionClosedError();
    switch (kind) {
    case Stat:
        co_await ch->stat(QStringLiteral("/s"));
        break;
    case Realpath:
        co_await ch->realpath(QStringLiteral("."));
        break;
    case ReadDir:
        co_await ch->readDirectory(QStringLiteral("/dir"), MaxEntries, MaxListingBytes);
        break;
    case Open: {
        QByteArray handle = co_await ch->open(QStringLiteral("/o"), FXF_READ);
        SftpFile file(ch.data(), handle);
        break;
    }
    case Fstat:
        co_await ch->fstat(QByteArrayLiteral("h"));
        break;
    case Remove:
        co_await ch->remove(QStringLiteral("/r"));
        break;
    case Rename:
        co_await ch->rename(QStringLiteral("/a"), QStringLiteral("/b"));
        break;
    case Mkdir:
        co_await ch->mkdir(QStringLiteral("/m"));
        break;
    case Rmdir:
        co_await ch->rmdir(QStringLiteral("/m"));
        break;
    case Download:
        co_await download(run, ch);
        break;
    case Upload:
        co_await upload(run, ch);
        break;
    case AbandonRead: {
        std::unique_ptr<char[]> buffer(new char[ReadSize]);
        {
            SftpReply gone;
            ch->sendRead(gone, QByteArrayLiteral("h"), 0, ReadSize, buffer.get());
        }
        co_await ch->stat(QStringLiteral("/after"));
        break;
    }
    case CloseHandle:
        ch->closeHandle(QByteArrayLiteral("h"));
        break;
    case CloseInside:
    case DestroyInside:
        try {
            co_await ch->stat(QStringLiteral("/c"));
        } catch (const AppError &) {
        }
        if (kind == CloseInside && ch)
            ch->close(std::make_exception_ptr(ConnectionClosedError(QStringLiteral("Closed by a task"))));
        else if (kind == DestroyInside)
            run.channel.reset();
        break;
    case Cancel: {
        try {
            co_await ch->stat(QStringLiteral("/x"));
        } catch (const AppError &) {
        }
        const auto cancelled = std::make_exception_ptr(AppError::raised(QStringLiteral("Cancelled")));
        for (SftpReply *reply : run.copyReplies)
            reply->abandon(cancelled);  // resumes its waiter later, from the event loop
        break;
    }
    case KindCount:
        break;
    }
}

// Runs one request to its end; anything but the program's own errors aborts.
QCoro::Task<void> request(Run &run, Kind kind, bool &ended)
{
    const QPointer<SftpChannel> channel(run.channel.get());
    // QUELM_FUZZ_VERBOSE=1 shows how each request ended, for writing seeds.
    static const bool verbose = qEnvironmentVariableIsSet("QUELM_FUZZ_VERBOSE");
    try {
        co_await perform(run, kind, channel);
        if (verbose)
            std::fprintf(stderr, "  kind %d: done\n", int(kind));
    } catch (const AppError &e) {
        if (verbose)
            std::fprintf(stderr, "  kind %d: %s\n", int(kind), e.what());
    } catch (const std::exception &e) {
        fault("foreign exception:", e.what());
    } catch (...) {
        fault("foreign exception of an unknown type");
    }
    ended = true;
}

QCoro::Task<void> init(Run &run, bool &ended)
{
    try {
        co_await run.channel->init();
    } catch (const AppError &) {
    } catch (...) {
        fault("foreign exception from init");
    }
    ended = true;
}

// What the client sent must be whole packets of request types.
void checkFraming(const QByteArray &sent)
{
    qsizetype pos = 0;
    while (pos < sent.size()) {
        if (sent.size() - pos < 5)
            fault("the client sent a truncated packet");
        Reader header(sent.constData() + pos, 5);
        const uint32_t length = header.u32();
        const uint8_t type = header.u8();
        if (length == 0 || qsizetype(length) > sent.size() - pos - 4)
            fault("the client sent a packet with a wrong length");
        if (type < FXP_INIT || type > FXP_RENAME || type == FXP_VERSION)
            fault("the client sent a packet of an unknown type");
        pos += 4 + qsizetype(length);
    }
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "sftp_channel_fuzzer";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives as long as the process
}

}  // namespace

// Freed memory is overwritten, so that a read of a destroyed channel inside Qt's own code (which
// AddressSanitizer does not see) reads garbage and fails. ASAN_OPTIONS still override this.
extern "C" const char *__asan_default_options()
{
    return "max_free_fill_size=4096:free_fill_byte=170";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    ensureApplication();
    const uint8_t flags = data[0];
    const unsigned kinds = data[1] | unsigned(data[2]) << 8;
    const char *stream = reinterpret_cast<const char *>(data + 3);
    const qsizetype streamSize = qsizetype(size - 3);

    Run run;
    run.channel = std::make_unique<SftpChannel>([&run](const char *p, qsizetype n) { run.sent.append(p, n); });
    bool initEnded = false;
    QCoro::Task<void> initTask = init(run, initEnded);
    std::array<bool, KindCount> ended{};
    std::vector<QCoro::Task<void>> tasks;
    bool started = false;
    auto startRequests = [&] {
        if (started)
            return;
        started = true;
        for (int k = 0; k < KindCount; ++k) {
            if (kinds & (1u << k))
                tasks.push_back(request(run, Kind(k), ended[k]));
            else
                ended[k] = true;
        }
    };
    auto feed = [&](const char *p, qsizetype n) {
        if (run.channel)
            run.channel->feed(p, n);
        if (flags & Turns)
            QCoreApplication::processEvents();
        if (initEnded)
            startRequests();
    };

    if (!(flags & OwnVersion)) {
        static const char version3[] = {0, 0, 0, 5, FXP_VERSION, 0, 0, 0, 3};
        feed(version3, sizeof version3);
    }
    // Piece lengths from a small generator seeded by the input, so a run can be replayed.
    const uint32_t n = flags >> 4;
    uint32_t state = uint32_t(size) * 2654435761u ^ flags;
    auto pieceLength = [&](qsizetype left) {
        if (n == 0)
            return left;
        state = state * 1103515245u + 12345u;
        return std::min<qsizetype>(left, 1 + (state >> 16) % (8 * n));
    };
    qsizetype pos = 0;
    while (pos < streamSize) {
        qsizetype end = streamSize;
        if ((flags & Paced) && streamSize - pos >= 4) {
            Reader header(stream + pos, 4);
            end = std::min<qsizetype>(streamSize, pos + 4 + qsizetype(header.u32()));
        }
        while (pos < end) {
            const qsizetype piece = pieceLength(end - pos);
            feed(stream + pos, piece);
            pos += piece;
        }
    }
    startRequests();

    if (flags & DestroyAtEnd)
        run.channel.reset();
    else if (run.channel)
        run.channel->close(std::make_exception_ptr(ConnectionClosedError()));
    if (run.channel && run.channel->outstanding() != 0)
        fault("requests left in the table of a closed channel");

    // A closed channel resumes its waiters from a zero timer.
    auto allEnded = [&] { return initEnded && std::all_of(ended.begin(), ended.end(), [](bool e) { return e; }); };
    for (int round = 0; round < 100 && !allEnded(); ++round)
        QCoreApplication::processEvents();
    if (!initEnded)
        fault("init never ended");
    for (int k = 0; k < KindCount; ++k) {
        if (!ended[k]) {
            char which[24];
            std::snprintf(which, sizeof which, "kind %d", k);
            fault("a request never ended:", which);
        }
    }
    tasks.clear();
    run.channel.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    checkFraming(run.sent);
    return 0;
}
