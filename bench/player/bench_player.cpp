// Measures, while a medium plays through the play manager:
//  - the latency from a "time-pos" change inside libmpv (seen by a second
//    client of the same player, on its own thread) to the play manager's
//    positionChanged on the GUI thread (includes the 83 ms batching);
//  - GUI-thread CPU time per second of playback.
// Usage: bench_player [--seconds N] [--video]   (--video needs an X server)
#include "playback/MpvController.h"
#include "playback/MpvWidget.h"
#include "playback/PlayManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using VelDataBase::MediaStatus;
using VelDataBase::PlayManager;

namespace {

// CPU time of the calling thread only, in ms; for example 2 s and 500000000 ns give 2500. Every
// call here is made on the GUI thread.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Makes a 440 Hz tone with ffmpeg's lavfi source. For video it adds a 640x360 test pattern,
// encodes mpeg4 and aac, and uses -shortest to stop at the shorter stream. Without video, the
// container follows the path's extension. The function is true only when ffmpeg exits with 0.
bool makeMedia(const QString& path, int seconds, bool video)
{
    QStringList args{"-hide_banner", "-loglevel", "error", "-y"};
    if (video)
        args << "-f"
             << "lavfi"
             << "-i" << QStringLiteral("testsrc=size=640x360:rate=25:duration=%1").arg(seconds);
    args << "-f"
         << "lavfi"
         << "-i" << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds);
    if (video)
        args << "-c:v"
             << "mpeg4"
             << "-q:v"
             << "5"
             << "-c:a"
             << "aac"
             << "-shortest";
    args << path;
    return QProcess::execute("ffmpeg", args) == 0;
}

// Nearest rank on a sorted copy. For 21 values and p = 0.95, the index is size_t(0.95 * 20 + 0.5)
// = 19; p = 1.0 gives the maximum.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    int seconds = 10;
    bool video = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // A trailing --seconds with no value is ignored, and a non-numeric value gives 0.
        if (args[i] == "--seconds" && i + 1 < args.size())
            seconds = args[++i].toInt();
        else if (args[i] == "--video")
            video = true;
    }

    QTemporaryDir tmp;
    const QString media = tmp.filePath(video ? "bench.mp4" : "bench.wav");
    // The medium is two seconds longer than the number of seconds asked for.
    if (!makeMedia(media, seconds + 2, video)) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }

    PlayManager pm;
    auto* w = qobject_cast<MpvWidget*>(pm.widget());
    if (video) {
        w->resize(640, 360);
        w->show();
    }
    MpvController* ctrl = w->controller();
    std::shared_ptr<mpv_handle> handle;
    // The handle is fetched on the controller's own thread. BlockingQueuedConnection holds the GUI
    // thread until it is returned, which needs the controller to live on another thread, or the
    // call deadlocks.
    QMetaObject::invokeMethod(
        ctrl, [&] { handle = ctrl->mpvHandle(); }, Qt::BlockingQueuedConnection);

    // The second client: timestamps every time-pos change as libmpv makes it.
    mpv_handle* observer = mpv_create_client(handle.get(), "bench");
    // Property-change events for time-pos carry the new value as a double.
    mpv_observe_property(observer, 0, "time-pos", MPV_FORMAT_DOUBLE);
    std::mutex mutex;
    // Keyed by the position value. emplace keeps the first timestamp when the same value comes
    // again.
    std::map<double, Clock::time_point> changes;
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (!stop) {
            // The 0.1 s timeout lets the thread check stop about ten times a second. A timeout
            // returns MPV_EVENT_NONE, which is ignored.
            mpv_event* e = mpv_wait_event(observer, 0.1);
            if (e->event_id == MPV_EVENT_PROPERTY_CHANGE) {
                auto* prop = static_cast<mpv_event_property*>(e->data);
                if (prop->format == MPV_FORMAT_DOUBLE) {
                    std::lock_guard<std::mutex> lock(mutex);
                    changes.emplace(*static_cast<double*>(prop->data), Clock::now());
                }
            }
        }
    });

    std::vector<double> latencies;
    int unmatched = 0;
    double cpuStart = 0, posStart = -1;
    QElapsedTimer wall;
    QObject::connect(&pm, &PlayManager::positionChanged, [&](qlonglong) {
        const auto now = Clock::now();
        const double t = pm.position();
        // The first positive position starts the CPU and wall clocks, so loading and startup are
        // left out. played is the final position minus this one.
        if (posStart < 0 && t > 0) {
            posStart = t;
            cpuStart = threadCpuMs();
            wall.start();
        }
        std::lock_guard<std::mutex> lock(mutex);
        // A report is matched only if the play manager's position equals, as a double, a value the
        // watcher saw; anything else is counted as unmatched. Latency is the time from the watcher
        // seeing that value to this slot running.
        auto it = changes.find(t);
        if (it == changes.end()) {
            ++unmatched;
            return;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
    });
    QObject::connect(&pm, &PlayManager::mediaStatusChanged, [&](MediaStatus s) {
        if (s == MediaStatus::EndOfMedia)
            app.quit();
    });
    pm.setSource(media);
    app.exec();
    // GUI-thread CPU used from the first positive position until the loop ended at EndOfMedia.
    const double cpu = threadCpuMs() - cpuStart;
    const double played = pm.position() - posStart;
    const double wallSec = wall.elapsed() / 1000.0;

    // The watcher must stop and be joined before the observer client is destroyed, because the
    // thread keeps waiting on that client.
    stop = true;
    watcher.join();
    mpv_destroy(observer);
    handle.reset();

    double mean = 0;
    for (double l : latencies)
        mean += l;
    mean = latencies.empty() ? 0 : mean / latencies.size();
    std::printf("mode: %s, played %.2f s of media in %.2f s\n", video ? "video (shown)" : "audio",
                played, wallSec);
    std::printf("time-pos change -> positionChanged latency (ms), %zu reports (%d unmatched):\n",
                latencies.size(), unmatched);
    std::printf("  mean %.1f  median %.1f  p95 %.1f  max %.1f\n", mean, percentile(latencies, 0.5),
                percentile(latencies, 0.95), percentile(latencies, 1.0));
    // Only matched reports are counted, per second of wall time since playback began.
    std::printf("position reports per wall-clock second: %.1f\n", latencies.size() / wallSec);
    // For example, 300 ms of CPU over 10 s played gives 30 ms.
    std::printf("GUI-thread CPU per second of playback: %.2f ms\n", cpu / played);
    return 0;
}
