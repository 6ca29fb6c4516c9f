// Series expansion against a large guide store: 20 rules (daily, weekdays and weekly, on
// different channels and tuners) over a store of 100,000 programmes (300 channels x 14
// days). "First" makes every booking (an empty schedule list each time); "Again" finds
// them all made and changes nothing. Goal: under 200 ms on one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ZTVRecDlg.h"
#include "guidestore/guidestore.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/ui/loop.h"
#include "records/guidetime.h"

namespace {

// Measures how long the recording service takes to turn series rules into bookings over a large
// guide. A shared fixture writes the guide store and the rules once into a temporary folder, and
// each benchmark makes its own service on that folder. The schedule list on disk is the state that
// sets the two apart: one benchmark deletes it before each timed update, the other fills it once
// and then updates again.
constexpr int kChannels = 300;
constexpr int kDays = 14;
// Minutes. The eight lengths add up to 480, so a cycle fills 8 hours and 14 days take 42 cycles:
// 336 programmes a channel, 100,800 in all.
constexpr int kLengths[] = {30, 60, 45, 90, 60, 30, 120, 45};

struct Fixture {
    std::string data, guide;
    GuideTime now = GuideTimeFromFields(2026, 5, 4, 9, 0);
    int programmes = 0;

    Fixture() {
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer.
        std::string tmpl = plat::tempFolder() + "/ndx-series-bench-XXXXXX";
        data = mkdtemp(tmpl.data());
        guide = plat::joinPath(data, "Guide");
        plat::makeFolders(plat::joinPath(guide, "Data"));
        ndx::CGuideStoreWriter wr;
        wr.Create(plat::joinPath(guide, "Data/EpgData.db"), 1 << 18);
        wr.WriteHeader(now, now + kDays * 86400, ndx::gskXMLTV, "/nowhere/guide.xml");
        wr.Archive() << static_cast<uint32_t>(kChannels);
        for (int c = 0; c < kChannels; ++c) {
            wr.Archive().WriteString("ch" + std::to_string(c));
            // The programmes are gathered first because the store holds each channel's programme
            // count ahead of the programmes themselves.
            std::vector<CProgData> list;
            GuideTime t = now;
            for (int i = 0; t < now + kDays * 86400; ++i) {
                CProgData p;
                p.m_sProgName = "Programme " + std::to_string(i % 50);
                p.m_sProgSubTitle = "Episode " + std::to_string(i);
                p.m_sProgDesc = "A programme of the benchmark's guide, long enough to be read.";
                p.m_sProgSeriesID = "S" + std::to_string(i % 50);
                p.m_start = t;
                // Adding c shifts the cycle, so channel 0 opens with 30 minutes and channel 1 with
                // 60, and programme limits differ between neighbouring channels.
                t += kLengths[(i + c) % 8] * 60;
                p.m_end = t;
                list.push_back(p);
            }
            wr.Archive() << static_cast<uint32_t>(list.size());
            for (const CProgData& p : list)
                wr.WriteProgramme(p);
            programmes += static_cast<int>(list.size());
        }
        wr.Commit();
        std::vector<CSerItem> rules;
        // Different moduli mix the settings: rule 13 gets m_nCapIndex 3, m_nTime 2, tpThisProgram,
        // channel ch169 and a start 6 days and 1 hour after now.
        for (int i = 0; i < 20; ++i) {
            CSerItem r;
            r.m_sID = "rule" + std::to_string(i);
            r.m_nCapIndex = i % 10;
            r.m_nTime = 1 + i % 3;
            r.m_nType = i % 2 ? CSerItem::tpThisProgram : CSerItem::tpAnyProgram;
            r.m_start = now + 3600 * (i % 12) + 86400 * (i % 7);
            r.m_end = r.m_start + 1800;
            r.m_sChannelID = "ch" + std::to_string(i * 13 % kChannels);
            rules.push_back(r);
        }
        CScheduleFiles(guide).SaveSeries(rules);
    }
    ~Fixture() { plat::removeTree(data); }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

// The guide clock is set to the fixture's start before the service is created, so results do not
// depend on the day of the run.
std::unique_ptr<CZTVRecDlg> MakeService(Fixture& f) {
    SetGuideNowForTesting(f.now);
    auto dlg = std::make_unique<CZTVRecDlg>(f.guide);
    dlg->m_sDataFolder = f.data;
    dlg->m_sControlLibrary = "/nonexistent";
    dlg->Create();
    return dlg;
}

void BM_SeriesFirst(benchmark::State& state) {
    Fixture& f = Shared();
    auto dlg = MakeService(f);
    size_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, only the first iteration would have bookings to make. Deleting and
        // counting both happen while the timer is paused.
        plat::removeFile(CScheduleFiles(f.guide).SchedulesPath());
        state.ResumeTiming();
        dlg->UpdateSeries(-1);
        state.PauseTiming();
        std::vector<CRecItem> list;
        CScheduleFiles(f.guide).LoadSchedules(list);
        made = list.size();
        state.ResumeTiming();
    }
    state.counters["programmes"] = f.programmes;
    state.counters["bookings"] = static_cast<double>(made);
}
BENCHMARK(BM_SeriesFirst)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_SeriesAgain(benchmark::State& state) {
    Fixture& f = Shared();
    auto dlg = MakeService(f);
    // This untimed update makes the bookings, so the timed ones find them whether or not
    // BM_SeriesFirst ran before.
    dlg->UpdateSeries(-1);
    for (auto _ : state)
        dlg->UpdateSeries(-1);
    state.counters["programmes"] = f.programmes;
}
// CPU time is counted for the whole process, which includes work the service does on other
// threads.
BENCHMARK(BM_SeriesAgain)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
