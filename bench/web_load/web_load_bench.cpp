// The page and request work of NDXServer without the network: the guide grid over a
// guide of 100,800 programmes (70 channels x 1,440), and parsing a browser's request.
// The load through sockets, against lighttpd, is run.sh.
#include <benchmark/benchmark.h>

#include "http_parser.h"
#include "pages.h"
#include "plat/base/time.h"

namespace {

// Built on the first call and then kept, so both runs of the grid benchmark share one guide and
// the building stays outside the timed loop.
const ndxweb::GuideSnapshot& BigGuide() {
    static const ndxweb::GuideSnapshot snap = [] {
        ndxweb::GuideSnapshot s;
        s.deviceOrder.fill(-1);
        s.deviceOrder[0] = 0;
        s.deviceNames = {"Tuner"};
        // The guide starts two hours back so that programmes already over lie before the current
        // one. 1,440 programmes of 600 s span 240 hours, so it ends 238 hours ahead of now.
        const int64_t start = plat::now() - 7200;
        for (int c = 0; c < 70; ++c) {
            auto t = std::make_unique<CChannelTrans>();
            t->m_Channel.m_sId = "c" + std::to_string(c);
            t->m_Channel.m_sDesc = "Bench " + std::to_string(c);
            t->m_Channel.m_nNumber = c + 1;
            for (int p = 0; p < 1440; ++p) {
                auto pd = std::make_unique<CProgData>();
                pd->m_sProgName = "Show " + std::to_string(p);
                pd->m_sProgDesc = "Programme " + std::to_string(p);
                pd->m_start = start + p * 600;
                pd->m_end = pd->m_start + 600;
                t->m_arProgs.push_back(std::move(pd));
            }
            // The line-up takes its copy of the channel before the move below, which leaves t
            // null.
            s.lineup.push_back(t->m_Channel);
            s.guide.push_back(std::move(t));
        }
        return s;
    }();
    return snap;
}

void BM_GuideGrid(benchmark::State& state) {
    const auto& guide = BigGuide();
    const std::string tmpl = "<html>{#DataTable#}</html>";
    // The grid input holds only a pointer to this vector, which therefore has to outlive the loop.
    std::vector<CRecItem> schedules(20);
    ndxweb::GridInput in;
    in.now = plat::now();
    in.reference = in.now + state.range(0) * 3600;
    in.channelOffset = 30;
    in.schedules = &schedules;
    for (auto _ : state)
        benchmark::DoNotOptimize(ndxweb::ShowGuideGrid(tmpl, guide, in));
    state.SetItemsProcessed(state.iterations());
}
// The argument is how many hours ahead of now the grid looks. 200 still falls inside the guide,
// which reaches 238 hours ahead.
BENCHMARK(BM_GuideGrid)->Arg(0)->Arg(200);

void BM_ParseRequest(benchmark::State& state) {
    const std::string raw =
        "GET /EPG.ndx?Hours=2&Chans=10 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n"
        "Accept: text/html,application/xhtml+xml\r\nAccept-Language: en\r\nCookie: SESSIONID=0123456789abcdef0123456789abcdef\r\n"
        "Connection: keep-alive\r\n\r\n";
    for (auto _ : state) {
        // A new parser each time, so no state of the previous request carries over; its
        // construction is part of the measured time.
        ndxweb::HttpParser p;
        p.feed(raw);
        benchmark::DoNotOptimize(p.state());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_ParseRequest);

} // namespace

BENCHMARK_MAIN();
