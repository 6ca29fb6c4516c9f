// A 720 x 576 video window whose picture changes every frame: delivered to a host window
// of another process (remote child, shared surface) or painted into a parent window of the
// same process (a real child). CPU per frame counts both processes in the remote case.
// The paced run sends 25 frames a second and counts the frames the host had not painted
// before the next one was due.
//   bench_remote_surface            runs the benchmarks (starts its own host process)
//   bench_remote_surface host       the host: prints "READY <handle>"
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "plat/base.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/ui.h"

using namespace plat;

namespace {

constexpr int kW = 720, kH = 576;
constexpr MessageId kPainted = WM_USER + 1;  // -> newest frame the host painted
constexpr MessageId kQuit = WM_USER + 2;

class HostWindow : public Window {
public:
    HostWindow() {
        onMessage(WM_PAINT, [this](WParam, LParam) {
            paintCanvas()->fillRect(clientRect(), rgb(20, 20, 20));
            return LResult{0};
        });
        onMessage(kPainted, [this](WParam, LParam) {
            auto kids = remoteChildren();
            return kids.empty() ? LResult{-1} : static_cast<LResult>(kids.front().painted);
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
    LResult painted() const {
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

// Runs the loop until the host painted frame seq (or limitMs passed).
bool waitPainted(const HostProcess& host, uint64_t seq, int limitMs) {
    LoopOptions o;
    o.timeoutMs = limitMs;
    o.pollMs = 1;
    return runUntil([&] { return host.painted() >= LResult(seq); }, o) == LoopResult::Done;
}

bool makeVideo(VideoWindow& v, WindowHandle parent) {
    CreateParams p;
    p.style = WS_CHILD | WS_VISIBLE;
    p.parent = parent;
    p.rect = {0, 0, kW, kH};
    return v.create(p);
}

void BM_RemoteHost(benchmark::State& state) {
    HostProcess host;
    if (!host.handle) {
        state.SkipWithError("no host");
        return;
    }
    VideoWindow video;
    makeVideo(video, host.handle);
    uint64_t seq = 0;
    serveFor(200);
    seq = uint64_t(std::max<LResult>(host.painted(), 0));
    const double cpu0 = processCpuSeconds(getpid()) + processCpuSeconds(host.proc.pid());
    int64_t frames = 0, late = 0;
    for (auto _ : state) {
        video.invalidate();
        ++seq;
        if (!waitPainted(host, seq, 1000)) ++late;
        seq = uint64_t(std::max<LResult>(host.painted(), LResult(seq)));
        ++frames;
    }
    const double cpu = processCpuSeconds(getpid()) + processCpuSeconds(host.proc.pid()) - cpu0;
    state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / double(frames);
    state.counters["late"] = double(late);
}

void BM_InProcessParent(benchmark::State& state) {
    Window parent;
    CreateParams p;
    p.style = WS_POPUP | WS_VISIBLE;
    p.rect = {0, 0, kW, kH};
    parent.create(p);
    VideoWindow video;
    makeVideo(video, parent.handle());
    serveFor(200);
    const double cpu0 = processCpuSeconds(getpid());
    int64_t frames = 0;
    for (auto _ : state) {
        video.invalidate();
        video.update();
        ++frames;
    }
    state.counters["cpu_ms_per_frame"] = 1000.0 * (processCpuSeconds(getpid()) - cpu0) / double(frames);
}

// 25 frames a second for 10 seconds: a frame is lost when the host has not painted it
// before the next one is due.
void BM_RemoteHostPaced25(benchmark::State& state) {
    HostProcess host;
    if (!host.handle) {
        state.SkipWithError("no host");
        return;
    }
    VideoWindow video;
    makeVideo(video, host.handle);
    serveFor(200);
    int64_t lost = 0, frames = 0;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds(getpid()) + processCpuSeconds(host.proc.pid());
        for (int i = 0; i < 250; ++i) {
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
            const LResult before = host.painted();
            video.invalidate();
            LoopOptions o;
            o.pollMs = 1;
            bool painted = false;
            runUntil(
                [&] {
                    painted = painted || host.painted() > before;
                    return std::chrono::steady_clock::now() >= due;
                },
                o);
            if (!painted) ++lost;
            ++frames;
        }
        const double cpu = processCpuSeconds(getpid()) + processCpuSeconds(host.proc.pid()) - cpu0;
        state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / 250.0;
    }
    state.counters["frames"] = double(frames);
    state.counters["lost"] = double(lost);
}

BENCHMARK(BM_InProcessParent)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_RemoteHost)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_RemoteHostPaced25)->Unit(benchmark::kMillisecond)->Iterations(1);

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
