// The guide in the shell's memory: a guide of 300 channels x 14 days (about 100,000
// programmes) with its channel list and logo map. Three timings in one run, each the best
// of n rounds:
//   LoadGuideStore - the store read into the channels alone (the baseline);
//   LoadGuideData  - the frame's whole load: channel list, logos, store, empty channels out;
//   reload         - the frame's handling of the guide service's notice (the store again).
// The last two are printed as ratios to the first. Goal: at most 1.3 x each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "frame_bench.h"
#include "guidestore/channellist.h"
#include "guidestore/guidemodel.h"
#include "guidestore/guidestore.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/ui/loop.h"
#include "records/guidetime.h"

namespace {

constexpr int kChannels = 300;
constexpr int kDays = 14;
constexpr int kLengths[] = {30, 60, 45, 90, 60, 30, 120, 45};

struct Fixture {
    std::string data;
    int programmes = 0;

    Fixture() {
        std::string tmpl = plat::tempFolder() + "/ndx-guide-bench-XXXXXX";
        data = mkdtemp(tmpl.data());
        const std::string folder = plat::joinPath(data, "Guide/Data");
        plat::makeFolders(plat::joinPath(folder, "Images"));
        const GuideTime now = GuideTimeFromFields(2026, 5, 4, 6, 0);
        ndx::CChannelListWriter list;
        ndx::CLogoMapWriter logos;
        list.Open(plat::joinPath(folder, "channels.xml"));
        logos.Open(plat::joinPath(folder, "Images/map.xml"));
        ndx::CGuideStoreWriter wr;
        wr.Create(plat::joinPath(folder, "EpgData.db"), 1 << 18);
        wr.WriteHeader(now, now + kDays * 86400, ndx::gskXMLTV, "/nowhere/guide.xml");
        wr.Archive() << static_cast<uint32_t>(kChannels);
        for (int c = 0; c < kChannels; ++c) {
            const std::string id = std::to_string(c + 1) + " Channel " + std::to_string(c + 1);
            list.Add(id, "Channel " + std::to_string(c + 1), "CH" + std::to_string(c + 1), "Affiliate", c + 100, c + 1,
                     0);
            logos.Add(id, "logo" + std::to_string(c + 1) + ".png");
            wr.Archive().WriteString(id);
            std::vector<CProgData> progs;
            GuideTime t = now;
            for (int i = 0; t < now + kDays * 86400; ++i) {
                CProgData p;
                p.m_sProgName = "Programme " + std::to_string(i % 50);
                p.m_sProgSubTitle = "Episode " + std::to_string(i);
                p.m_sProgDesc = "A programme of the benchmark's guide, with a description of a usual length.";
                p.m_sProgRating = "TV-PG";
                p.m_sProgSeriesID = "S" + std::to_string(i % 50);
                p.m_arCategories = {"Series", i % 2 ? "Drama" : "News"};
                if (i % 3 == 0) p.m_arCrew = {{"Actor", "Ann", "Lee"}, {"Director", "Bo", "Ray"}};
                p.m_start = t;
                t += kLengths[(i + c) % 8] * 60;
                p.m_end = t;
                progs.push_back(std::move(p));
            }
            wr.Archive() << static_cast<uint32_t>(progs.size());
            for (const CProgData& p : progs) wr.WriteProgramme(p);
            programmes += static_cast<int>(progs.size());
        }
        wr.Commit();
        list.Close();
        logos.Close();
    }
    ~Fixture() { plat::removeTree(data); }
    std::string Store() const { return plat::joinPath(data, "Guide/Data/EpgData.db"); }
};

template <class F>
double Best(int n, F&& f) {
    double best = 1e9;
    for (int i = 0; i < n; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, ndx::bench::Seconds(std::chrono::steady_clock::now() - t0));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Fixture fx;
    CKetTVPVRApp app;
    CMainFrame frame;
    frame.m_sDataFolder = fx.data;
    frame.m_sGuideStore = fx.Store();

    // Baseline: the store alone into the channels of the list (read once, outside the time).
    CChannelTransArray channels;
    ndx::ReadChannelList(plat::joinPath(fx.data, "Guide/Data/channels.xml"), channels);
    size_t read = 0;
    const double store = Best(n, [&] {
        LoadGuideStore(channels, fx.Store());
        read = 0;
        for (const auto& c : channels) read += c->m_arProgs.size();
    });

    size_t loaded = 0;
    const double load = Best(n, [&] {
        frame.LoadGuideData(fx.data, "", "Guide Channels", 0, -1);
        loaded = 0;
        for (const auto& c : frame.m_arGuideChannels) loaded += c->m_arProgs.size();
    });

    const double reload = Best(n, [&] { frame.OnGuideUpdated(0, 0); });

    std::printf("guide: %d channels, %d programmes (store read %zu, frame holds %zu)\n", kChannels, fx.programmes,
                read, loaded);
    std::printf("LoadGuideStore: %.1f ms (baseline, best of %d)\n", store * 1000, n);
    std::printf("LoadGuideData: %.1f ms = %.2f x LoadGuideStore\n", load * 1000, load / store);
    std::printf("reload on WM_NDX_GUIDE_UPDATED: %.1f ms = %.2f x LoadGuideStore\n", reload * 1000, reload / store);
    return 0;
}
