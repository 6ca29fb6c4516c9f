// The movie's details over a 1280x720 video of a 720x576 picture: the player's information
// request (kind 1) through the movies provider, from the request to the picture taken by the
// player (the old window closed, the new one made, painted, composed and handed over), against
// the design engine drawing the same panel (fill, four texts, its layout) with the same movie
// into a picture of the same size. Both run alternately in each iteration.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "frame_bench.h"
#include "media/movieprovider.h"
#include "ndxui/uimgr.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/object.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"

namespace {

constexpr const char* kDesign =
    "<views><view module='_movie_files_' title='Movie files'>"
    "<details id='info'><text1 data='[%Title%]'/></details>"
    "<details1 id='moviedesc'>"
    "<filltype type='gradient' colorstart='30,40,90' colorend='10,10,30' direction='ver'/>"
    "<text1 data='[%Title%]' font='DejaVu Sans' size='30' color='255,255,255'/>"
    "<text2 data='{[%ProductionYear%]}{   [%Genres/Genre%]}' font='DejaVu Sans' size='20' color='230,200,120'/>"
    "<text3 data='{[%RunningTime%] min}{   Rating: [%Rating%]}' font='DejaVu Sans' size='18' color='220,220,220'/>"
    "<text4 data='[%Overview%]' font='DejaVu Sans' size='18' color='220,220,220'/>"
    "<layout xoff='12' yoff='8'>"
    "<row space='Auto'><col space='*'><text1/></col></row>"
    "<row space='Auto'><col space='*'><text2/></col></row>"
    "<row space='Auto'><col space='*'><text3/></col></row>"
    "<row space='*'><col space='*'><text4/></col></row>"
    "</layout></details1></view></views>";

constexpr const char* kInfo =
    "<DVD><Title>The Long Road Home</Title><ProductionYear>2004</ProductionYear><RunningTime>128</RunningTime>"
    "<Rating>PG-13</Rating><Genres><Genre>Drama</Genre><Genre>Adventure</Genre><Genre>Family</Genre></Genres>"
    "<Overview>Two brothers cross a continent to bring their father's boat back to the harbour he left forty "
    "years ago, meeting the people he once knew on every stop of the way and learning who he was.</Overview></DVD>";

// The player's side of the hand-off: it takes each picture it is handed, as the player
// component does.
class TakingPlayer : public plat::Dispatch {
public:
    plat::HResult invoke(plat::DispId id, plat::InvokeKind, std::span<plat::Variant> args,
                         plat::Variant* result) override {
        if (id == 22 && !args.empty())
            if (auto* picture = dynamic_cast<CNDXPicture*>(args[0].deref().rawObject().get())) {
                last = picture->Take();
                ++pictures;
            }
        if (result) *result = plat::Variant(int32_t(0));
        return plat::S_OK;
    }
    plat::Image last;
    int pictures = 0;
};

struct Fixture {
    CKetTVPVRApp app;
    CMainFrame frame;
    plat::Window video;
    plat::Ref<TakingPlayer> player = plat::makeObject<TakingPlayer>();
    CMoviesDataProvider* movies = nullptr;
    std::array<int32_t, 7> record{};

    Fixture() {
        static int argc = 1;
        static char arg0[] = "bench_movie_details";
        static char* argv[] = {arg0, nullptr};
        plat::initUi(argc, argv);
        const char* tmp = std::getenv("TMPDIR");
        const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-movie-details-" +
                                   std::to_string(::getpid());
        plat::makeFolders(folder);
        const std::string design = plat::joinPath(folder, "details.xml");
        plat::writeFileAtomic(design, kDesign);
        app.m_rcFrame = {0, 0, 1280, 720};
        ndx::bench::OpenFrame(frame, app.m_rcFrame);
        frame.m_sDataFolder = folder;
        frame.m_sDesignFolder = folder;
        frame.ReadDesignFile(design, false);
        plat::CreateParams cp;
        cp.className = "BenchVideo";
        cp.style = plat::WS_POPUP;
        cp.rect = {0, 0, 1280, 720};
        video.create(cp);
        video.show(plat::SW_SHOWNA);
        frame.m_player = player;
        frame.m_sCurMovieInfo = kInfo;
        movies = frame.MoviesProvider();
        record = {720, 576, 0, 0, 1280, 720, static_cast<int32_t>(video.handle())};
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void DetailsOverVideoAgainstEngine(benchmark::State& state) {
    Fixture& fx = fixture();
    // The engine's side: the same panel and movie into a picture of the details' size.
    plat::LoopOptions wait;
    wait.timeoutMs = 10000;
    wait.pollMs = 1;
    fx.movies->ShowInfoOverVideo(1, fx.record.data());
    plat::runUntil([&] { return fx.player->pictures > 0; }, wait);
    const plat::Rect area = fx.movies->m_pDetails->clientRect();
    _CBasicPanelStyle& panel = *fx.movies->m_pDetails->Panel();
    CMovieData movie;
    movie.SetInfoText(kInfo);
    auto engine = [&] {
        plat::Image picture(area.width(), area.height());
        plat::Canvas dc(picture);
        panel.Paint(dc, area, &movie, 0);
        const plat::Rect saved = panel.m_rcItem;
        panel.m_rcItem = area;
        const plat::Point origin{0, 0};
        CalcStyleRects(panel, &origin, &movie, 0);
        panel.DrawElements(dc, {}, &movie, 0, nullptr, false);
        panel.m_rcItem = saved;
        return picture;
    };
    using Clock = std::chrono::steady_clock;
    double engineTime = 0, detailsTime = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(engine());
        const auto t1 = Clock::now();
        const int before = fx.player->pictures;
        // The window paints when it is shown: the request ends with the picture taken.
        fx.movies->ShowInfoOverVideo(1, fx.record.data());
        const bool handed = plat::runUntil([&] { return fx.player->pictures > before; }, wait) == plat::LoopResult::Done;
        const auto t2 = Clock::now();
        if (!handed) state.SkipWithError("no picture reached the player");
        engineTime += ndx::bench::Seconds(t1 - t0);
        detailsTime += ndx::bench::Seconds(t2 - t1);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["engine_ms"] = engineTime / n * 1000;
    state.counters["details_ms"] = detailsTime / n * 1000;
    state.counters["details_to_engine"] = engineTime > 0 ? detailsTime / engineTime : 0;  // goal: at most 1.5
}

BENCHMARK(DetailsOverVideoAgainstEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
