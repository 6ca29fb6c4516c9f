// A 200 MB download over loopback through the HTTP client against the curl command line
// fetching the same file from the same server in the same run, and how long a blocking
// receive takes to return after another thread cancels it.
//
//   build/dev/stage/bench_net   (the figure to watch: BM_ClientVsCurl's "ratio", curl's
//   time over the client's; 1.0 = as fast as curl)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/net/http.h"
#include "plat/net/socket.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kFileBytes = 200ll << 20;

struct Fixture {
    std::string folder;
    std::string url;
    plat::Process server;
    bool ok = false;

    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/ndx-bench-net-XXXXXX";
        if (!mkdtemp(t.data())) return;
        folder = t;
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7919) >> 3);
        const std::string src = plat::joinPath(folder, "file.bin");
        for (int64_t n = 0; n < kFileBytes; n += static_cast<int64_t>(block.size()))
            if (!plat::appendFile(src, block)) return;
        plat::ProcessOptions o;
        o.captureStdout = true;
        if (!server.start(BENCH_PYTHON, {BENCH_SERVER, "--root", folder}, o)) return;
        std::string out;
        bool eof = false;
        for (int i = 0; i < 200 && out.find('\n') == std::string::npos && !eof; ++i) out += server.readStdout(100, &eof);
        if (!out.starts_with("PORT ")) return;
        url = "http://127.0.0.1:" + std::to_string(plat::leadingInt(out.substr(5))) + "/file/file.bin";
        ok = true;
    }
    ~Fixture() {
        server.terminate(500);
        if (!folder.empty()) plat::removeTree(folder);
    }
    std::string out(const char* name) const { return plat::joinPath(folder, name); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Seconds of one download through the client; < 0 on failure. Like the curl command line
// it leaves the flush to disk to the system, unless durable.
double clientDownload(const Fixture& f, bool durable = false) {
    plat::net::HttpRequest r;
    r.url = f.url;
    r.options.proxy = "-";
    r.options.maxBytes = 0;
    r.options.syncFile = durable;
    const auto t0 = Clock::now();
    const plat::net::HttpResponse resp = plat::net::httpDownload(r, f.out("client.bin"));
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!resp.succeeded() || plat::fileSize(f.out("client.bin")) != kFileBytes) return -1;
    plat::removeFile(f.out("client.bin"));
    return s;
}

double curlDownload(const Fixture& f) {
    plat::Process p;
    const auto t0 = Clock::now();
    if (!p.start(BENCH_CURL, {"-s", "-f", "--noproxy", "*", "-o", f.out("curl.bin"), f.url}) || !p.wait(600000) ||
        p.exitCode() != 0)
        return -1;
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (plat::fileSize(f.out("curl.bin")) != kFileBytes) return -1;
    plat::removeFile(f.out("curl.bin"));
    return s;
}

void BM_ClientVsCurl(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("loopback server not started");
        return;
    }
    double client = 0, curl = 0;
    for (auto _ : state) {
        const double c = clientDownload(f);
        const double k = curlDownload(f);
        if (c < 0 || k < 0) {
            state.SkipWithError("download failed");
            return;
        }
        client += c;
        curl += k;
        state.SetIterationTime(c);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
    state.counters["client_MBps"] = static_cast<double>(state.iterations() * kFileBytes) / (1 << 20) / client;
    state.counters["curl_MBps"] = static_cast<double>(state.iterations() * kFileBytes) / (1 << 20) / curl;
    state.counters["ratio"] = curl / client;
}
BENCHMARK(BM_ClientVsCurl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The client's default download, which also waits for the file to reach the disk.
void BM_ClientDurable(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("loopback server not started");
        return;
    }
    for (auto _ : state) {
        const double c = clientDownload(f, true);
        if (c < 0) {
            state.SkipWithError("download failed");
            return;
        }
        state.SetIterationTime(c);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ClientDurable)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// From cancel() on another thread to the blocked receive's return.
void BM_CancelLatency(benchmark::State& state) {
    for (auto _ : state) {
        plat::net::Socket listener, a, b;
        if (!listener.listen("127.0.0.1", 0) || !a.connect("127.0.0.1", listener.localAddress().port(), 5000) ||
            !listener.accept(b, 5000)) {
            state.SkipWithError("loopback connection failed");
            return;
        }
        Clock::time_point cancelledAt;
        std::thread t([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cancelledAt = Clock::now();
            a.cancel();
        });
        char buf[4];
        a.receive(buf, sizeof buf, 20000);
        const auto back = Clock::now();
        t.join();
        state.SetIterationTime(std::chrono::duration<double>(back - cancelledAt).count());
    }
}
BENCHMARK(BM_CancelLatency)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
