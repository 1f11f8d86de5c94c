// What one redraw of the window costs while transfers report progress, with a short and a long
// transfer queue. Offscreen; prints one JSON line per queue length.
//   quelmfile-redraw-bench [FRAMES] [LENGTH...]
#include "home/quelm_file_home_state.h"
#include "platform/known_hosts.h"
#include "platform/system_platform.h"
#include "window/chrome.h"
#include "window/quelm_file_app.h"
#include "window/quelm_file_home.h"
#include "window/queue_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Figures {
    double medianUs;
    double p95Us;
};

Figures measure(int length, int frames)
{
    MemoryKnownHostsStore hosts;
    QuelmFileHome home(systemPlatform<Profiles::InMemory>({&hosts}));
    home.resize(1280, 800);
    home.show();
    QuelmFileHomeState &state = home.state();
    // Finished entries first, the running ones at the end, as a long session leaves them.
    const int running = std::min(length, 4);
    QList<std::shared_ptr<TransferItem>> active;  // held by their transfers, as in the program
    for (int i = 0; i < length; ++i) {
        const bool isRunning = i >= length - running;
        auto item = state.queue().add(i % 2 ? TransferItem::Up : TransferItem::Down,
                                      QStringLiteral("file-%1.bin").arg(i), 1 << 30);
        item->changeForTest([&](auto &f) { f.status = isRunning ? TransferItem::Running : TransferItem::Failed; });
        if (isRunning)
            active.append(item);
    }
    home.redrawNow();
    QCoreApplication::processEvents();
    QScrollBar *bar = home.queuePanel()->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();

    std::vector<double> us;
    us.reserve(size_t(frames));
    QElapsedTimer clock;
    for (int f = 0; f < frames; ++f) {
        for (const auto &item : std::as_const(active))
            item->changeForTest([](auto &f) { f.doneBytes += 65536; });
        clock.start();
        home.redrawNow();
        home.queuePanel()->repaint();  // the paint itself, not only its request
        us.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 95 / 100]};
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuelmFileApp::configure(app);
    const QStringList args = app.arguments().mid(1);
    const int frames = args.isEmpty() ? 600 : args[0].toInt();
    QList<int> lengths;
    for (qsizetype i = 1; i < args.size(); ++i)
        lengths.append(args[i].toInt());
    if (lengths.isEmpty())
        lengths = {5, 5000};
    if (frames <= 0)
        return 2;
    for (int length : lengths) {
        const Figures f = measure(length, frames);
        std::printf("{\"op\":\"queue-redraw\",\"entries\":%d,\"frames\":%d,\"median_us\":%.1f,\"p95_us\":%.1f}\n",
                    length, frames, f.medianUs, f.p95Us);
    }
    return 0;
}
