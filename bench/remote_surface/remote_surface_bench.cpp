// A 720 x 576 video window whose picture changes every frame: delivered to a host window
// of another process (remote child, shared surface) or painted into a parent window of the
// same process (a real child). CPU per frame counts both processes in the remote case.
// Frames go at 25 a second for ten seconds; a frame is lost when the host (or the parent
// window) never painted it.
//   bench_remote_surface            runs the benchmarks (starts its own host process)
//   bench_remote_surface host       the host: prints "READY <handle>"
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "plat/base.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/ui.h"

using namespace plat;

namespace {

constexpr int kW = 720, kH = 576;
constexpr MessageId kPainted = WM_USER + 1;  // -> how many frames the host painted
constexpr MessageId kQuit = WM_USER + 2;
constexpr MessageId kPublished = WM_USER + 3;  // -> how many frames the child published

class HostWindow : public Window {
public:
    HostWindow() {
        onMessage(WM_PAINT, [this](WParam, LParam) {
            paintCanvas()->fillRect(clientRect(), rgb(20, 20, 20));
            return LResult{0};
        });
        onMessage(kPainted, [this](WParam, LParam) {
            auto kids = remoteChildren();
            return kids.empty() ? LResult{0} : static_cast<LResult>(kids.front().paintedFrames);
        });
        onMessage(kPublished, [this](WParam, LParam) {
            auto kids = remoteChildren();
            return kids.empty() ? LResult{0} : static_cast<LResult>(kids.front().sequence);
        });
        onMessage(kQuit, [](WParam, LParam) {
            postQuitMessage(0);
            return LResult{0};
        });
    }
};

// The renderer's stand-in: a frame scaled into the window, changed every time.
class VideoWindow : public Window {
public:
    VideoWindow() : frame_(kW / 2, kH / 2) {
        onMessage(WM_PAINT, [this](WParam, LParam) {
            Canvas c(frame_);
            c.fillRect({0, 0, kW / 2, kH / 2}, rgb(uint8_t(n_ * 7), uint8_t(n_ * 13), uint8_t(n_ * 29)));
            c.fillRect(Rect::fromSize(int(n_ % 300), 40, 60, 60), rgb(255, 255, 255));
            paintCanvas()->drawImage(frame_, clientRect());
            ++n_;
            return LResult{0};
        });
    }
    uint64_t n_ = 0;

private:
    Image frame_;
};

double processCpuSeconds(int pid) {
    if (pid == getpid()) {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return 0;
    const size_t close = stat->rfind(')');
    const auto f = splitAny(std::string_view(*stat).substr(close + 1), " ");
    if (f.size() < 13) return 0;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (std::strtod(f[11].c_str(), nullptr) + std::strtod(f[12].c_str(), nullptr)) / ticks;
}

struct HostProcess {
    Process proc;
    WindowHandle handle = kNoWindow;
    HostProcess() {
        ProcessOptions o;
        o.captureStdout = true;
        if (!proc.start("/proc/self/exe", {"host"}, o)) return;
        std::string out;
        for (int i = 0; i < 20 && out.find('\n') == std::string::npos; ++i) out += proc.readStdout(1000);
        if (istartsWith(out, "READY ")) handle = WindowHandle(leadingInt(out.substr(6)));
    }
    ~HostProcess() {
        if (handle) postMessage(handle, kQuit, 0, 0);
        if (!proc.wait(5000)) proc.terminate(0);
    }
    LResult published() const {
        LResult r = -1;
        sendMessageTimeout(handle, kPublished, 0, 0, &r);
        return r;
    }
    LResult paintedFrames() const {
        LResult r = -1;
        sendMessageTimeout(handle, kPainted, 0, 0, &r);
        return r;
    }
};

void serveFor(int ms) {
    LoopOptions o;
    o.timeoutMs = ms;
    runUntil([] { return false; }, o);
}

bool makeVideo(VideoWindow& v, WindowHandle parent) {
    CreateParams p;
    p.style = WS_CHILD | WS_VISIBLE;
    p.parent = parent;
    p.rect = {0, 0, kW, kH};
    return v.create(p);
}

constexpr int kFrames = 250;  // ten seconds at 25 frames a second

// Sends kFrames frames at 25 a second through paint(), serving the loop in between, and
// reports the CPU time per frame of this process and of peer (when given).
double pacedCpuPerFrame(const std::function<void()>& paint, int peer) {
    const double cpu0 = processCpuSeconds(getpid()) + (peer ? processCpuSeconds(peer) : 0);
    auto due = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        paint();
        due += std::chrono::milliseconds(40);
        LoopOptions o;
        o.timeoutMs = int(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()).count()));
        runUntil([] { return false; }, o);
    }
    serveFor(200);
    const double cpu = processCpuSeconds(getpid()) + (peer ? processCpuSeconds(peer) : 0) - cpu0;
    return 1000.0 * cpu / kFrames;
}

void BM_InProcessParent25(benchmark::State& state) {
    Window parent;
    CreateParams p;
    p.style = WS_POPUP | WS_VISIBLE;
    p.rect = {0, 0, kW, kH};
    parent.create(p);
    VideoWindow video;
    makeVideo(video, parent.handle());
    serveFor(200);
    for (auto _ : state) {
        const uint64_t before = video.n_;
        state.counters["cpu_ms_per_frame"] = pacedCpuPerFrame([&] { video.invalidate(); }, 0);
        state.counters["lost"] = double(kFrames - int64_t(video.n_ - before));
    }
}

void BM_RemoteHost25(benchmark::State& state) {
    HostProcess host;
    if (!host.handle) {
        state.SkipWithError("no host");
        return;
    }
    VideoWindow video;
    makeVideo(video, host.handle);
    serveFor(500);
    for (auto _ : state) {
        const LResult before = host.paintedFrames(), published = host.published();
        state.counters["cpu_ms_per_frame"] = pacedCpuPerFrame([&] { video.invalidate(); }, host.proc.pid());
        state.counters["lost"] = double(kFrames - (host.paintedFrames() - before));
        state.counters["unpublished"] = double(kFrames - (host.published() - published));
    }
}

BENCHMARK(BM_InProcessParent25)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RemoteHost25)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "host") {
        initUi(argc, argv);
        HostWindow w;
        CreateParams p;
        p.style = WS_POPUP | WS_VISIBLE;
        p.rect = {0, 0, kW, kH};
        if (!w.create(p)) return 1;
        std::printf("READY %d\n", w.handle());
        std::fflush(stdout);
        return runMessageLoop();
    }
    initUi(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
