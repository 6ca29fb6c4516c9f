// Round trip of a call by dispatch id to an object of another program, over the local
// socket and the server's message loop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "plat/base/process.h"
#include "plat/com.h"

namespace {

plat::DispatchRef g_obj;

bool setUp() {
    if (g_obj) return true;
    // The registry and runtime folder are the benchmark's home's (bench_home.h), not the user's.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    plat::Process reg;
    if (!reg.start(BENCH_COM_SERVER, {"-Regserver"}) || !reg.wait(20000) || reg.exitCode() != 0)
        return false;
    return plat::succeeded(plat::createInstance("NdxBench.Call", &g_obj));
}

void BM_CallInt(benchmark::State& state) {
    if (!setUp()) {
        state.SkipWithError("server not reachable");
        return;
    }
    int32_t r = 0;
    for (auto _ : state) {
        plat::HResult hr = plat::invokeHelper(g_obj.get(), 1, plat::InvokeKind::Method, &r, 1, 2);
        if (plat::failed(hr)) {
            state.SkipWithError("call failed");
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CallInt)->UseRealTime();

void BM_CallText(benchmark::State& state) {
    if (!setUp()) {
        state.SkipWithError("server not reachable");
        return;
    }
    std::string text(size_t(state.range(0)), 'x');
    std::string r;
    for (auto _ : state) {
        plat::HResult hr = plat::invokeHelper(g_obj.get(), 2, plat::InvokeKind::Method, &r, text);
        if (plat::failed(hr)) {
            state.SkipWithError("call failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_CallText)->Arg(16)->Arg(64 << 10)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_obj = nullptr;  // the server ends with its last client
    return 0;
}
