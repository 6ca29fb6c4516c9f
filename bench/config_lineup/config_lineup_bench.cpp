// The Lineup dialog adding all 2,000 channels of a guide list to a new line-up and
// committing channels.xml and lineups.xml, beside the guide list reader and the two file
// writers doing the same work directly.
#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>

#include <string>

#include "guidestore/channellist.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/dialog.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "tv/Lineups.h"
#include "tv/TunerSettings.h"
#include "tv/TvPaths.h"
#include "tvcards/LineupFiles.h"
#include "tvcards/TuneDef.h"

namespace {

constexpr int kChannels = 2000;
const char* kDevice = "Bench Card";

void Setup() {
    static bool done = [] {
        static int argc = 1;
        static char arg0[] = "bench_config_lineup";
        static char* argv[] = {arg0, nullptr};
        plat::initUi(argc, argv);
        plat::writeRegString(plat::Hive::CurrentUser, "Software\\Nuvadex", "Installation", "/opt/nuvadex");
        std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<channels>\r\n";
        for (int i = 0; i < kChannels; ++i)
            text += "\t<channel id=\"I" + std::to_string(10000 + i) + ".guide\" name=\"Channel &amp; " + std::to_string(i) +
                    "\" othername=\"Other\" affiliate=\"Net\" fccnum=\"" + std::to_string(i % 70) + "\" number=\"" +
                    std::to_string(i + 1) + "\" minornumber=\"0\" />\r\n";
        text += "</channels>\r\n";
        plat::makeFolders(plat::parentPath(GuideChannelsPath()));
        return plat::writeFileAtomic(GuideChannelsPath(), text);
    }();
    (void)done;
}

// The tuner's lineups.xml before each run: "Default" without channels.
void ResetLineups() {
    CLineupArray start(1);
    start[0].m_sName = "Default";
    SaveLineups(kDevice, start);
}

// A new line-up named on OK: opening adds the empty-named one, the commit "All" with every
// guide channel; both files are written.
void BM_LineupDialogAddAllAndCommit(benchmark::State& state) {
    Setup();
    for (auto _ : state) {
        ResetLineups();
        CTunerSettings record;
        record.m_sDeviceName = kDevice;
        CTuneProfile profile;
        CTuneDef dlg(plat::kNoWindow, 0);
        dlg.m_bNew = true;
        dlg.m_pSettings = &record;
        dlg.m_pProfile = &profile;
        dlg.createModeless(plat::kNoWindow);
        dlg.OnAddAllEpg();
        profile.m_sName = "All";
        dlg.CommitLineup();
        benchmark::DoNotOptimize(dlg.Lineups().size());
        dlg.destroy();
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(BM_LineupDialogAddAllAndCommit)->Unit(benchmark::kMillisecond);

// The dialog's own share: opening it (the guide list filled) and "Add All EPG Channels"
// (the line-up list filled), without the commit.
void BM_LineupDialogAddAll(benchmark::State& state) {
    Setup();
    ResetLineups();
    for (auto _ : state) {
        CTunerSettings record;
        record.m_sDeviceName = kDevice;
        CTuneProfile profile;
        CTuneDef dlg(plat::kNoWindow, 0);
        dlg.m_bNew = true;
        dlg.m_pSettings = &record;
        dlg.m_pProfile = &profile;
        dlg.createModeless(plat::kNoWindow);
        dlg.OnAddAllEpg();
        benchmark::DoNotOptimize(dlg.Lineup()->size());
        dlg.destroy();
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(BM_LineupDialogAddAll)->Unit(benchmark::kMillisecond);

void BM_WritersDirect(benchmark::State& state) {
    Setup();
    for (auto _ : state) {
        ResetLineups();
        CChannelTransArray guide;
        ndx::ReadChannelList(GuideChannelsPath(), guide);
        CLineupArray lineups;
        ReadLineupsFile(LineupsPath(kDevice), lineups);
        lineups.emplace_back().m_sName = "";
        CLineupData all;
        all.m_sName = "All";
        for (const auto& g : guide) {
            all.m_pChannels->push_back(std::make_unique<CChannelTrans>());
            CopyGuideChannel(g->m_Channel, all.m_pChannels->back()->m_Channel);
        }
        lineups.push_back(std::move(all));
        ndx::CChannelListWriter w;
        w.Open(GuideChannelsPath());
        for (const auto& g : guide) w.Add(g->m_Channel);
        w.Close();
        SaveLineups(kDevice, lineups);
        benchmark::DoNotOptimize(lineups.size());
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(BM_WritersDirect)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
