// The file player's progress bar over a played test file: the show time, fade and
// countdown, a click on the track seeking with the fast-forward icon until the next tick,
// the button selection rules and commands, the data source, and the OSD image "Status".
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include <cstdlib>
#include <string>
#include <thread>

#include "Bars.h"
#include "plat/base/file.h"
#include "surface_fixture.h"

namespace {

using namespace ketdvd;
using playertest::SurfaceTest;

class ProgressBar : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        file = UseFilePlayer();
        graph = plat::FilterGraph::create();
        ASSERT_EQ(graph->renderFile(playertest::TestMediaFile()), plat::S_OK);
        ASSERT_TRUE(plat::succeeded(graph->pause()));
        plat::FilterState st{};
        ASSERT_EQ(graph->getState(10000, &st), plat::S_OK);
        ASSERT_EQ(st, plat::FilterState::Paused);
        SeekTo(1 * plat::kUnitsPerSecond);
        file->pMS = graph;
        file->SetPlayState(true, true);
    }
    void TearDown() override {
        bar.reset();
        if (graph) graph->stop();
        graph = nullptr;
        SurfaceTest::TearDown();
    }
    void SeekTo(plat::RefTime t) {
        graph->setPositions(&t, plat::AM_SEEKING_AbsolutePositioning, nullptr, plat::AM_SEEKING_NoPositioning);
    }
    plat::RefTime Position() {
        plat::RefTime p = 0;
        graph->getCurrentPosition(&p);
        return p;
    }
    // The position in seconds once a seek has reached want (a paused graph tells 0 for a
    // moment after a seek); the last one read after 10 s otherwise.
    // The bar's own timers are not run meanwhile (the graph answers from its own threads).
    double SettledSeconds(double want) {
        double at = 0;
        for (int i = 0; i < 2000; ++i) {
            at = double(Position()) / plat::kUnitsPerSecond;
            if (std::abs(at - want) <= 0.11) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return at;
    }
    // The bar made as the file player makes it, with a design of two buttons when asked.
    void Make(int buttons = 0, int32_t time = 8000, int32_t icon = 302) {
        if (buttons >= 0 && App().m_pUIMgr) {
            auto* mgr = static_cast<playertest::UIMgr*>(App().m_pUIMgr.get());
            mgr->rects[{"moviePanels", "progPanel", 0, 0}] = plat::Rect{0, 0, 800, 90};
            mgr->rects[{"moviePanels", "progPanel", uiCustom, 0}] = plat::Rect{100, 50, 700, 60};
            const char* funcs[] = {"_play_", "_close_", "_stop_"};
            for (int i = 0; i < buttons; ++i) {
                mgr->rects[{"moviePanels", "progPanel", uiButton, i}] = plat::Rect::fromSize(10 + 40 * i, 10, 30, 30);
                mgr->funcs[{"moviePanels", "progPanel", uiButton, i}] = funcs[i];
            }
            mgr->variables[{"moviePanels", "progPanel"}] = {"curtime", "totaltime", "playstatus", "bartotal", "barcurrent"};
        }
        bar = std::make_unique<CProgBar>();
        bar->m_pPlayer = file;
        const plat::Size size = bar->CalcBarSize(file);
        ASSERT_TRUE(bar->CreateAtBottom(file, size, "KetProgBar"));
        bar->m_pSeeking = graph.get();
        bar->Show(time, icon);
        bar->show(plat::SW_SHOWNA);
    }
    void Tick(uintptr_t id) { bar->send(plat::WM_TIMER, id, 0); }

    CFilePlayer* file = nullptr;
    plat::Ref<plat::FilterGraph> graph;
    std::unique_ptr<CProgBar> bar;
};

TEST_F(ProgressBar, ShowFadesAndClosesOnTheEighthTick) {
    Make(0, 8000, 302);
    EXPECT_EQ(bar->windowRect().height(), std::min(600 / 30, 22) * 92 / 22);
    EXPECT_EQ(bar->m_nStateIcon, 302);
    EXPECT_EQ(bar->m_nAlpha, 64);
    Tick(12);
    EXPECT_EQ(bar->m_nAlpha, 72);
    // The built-in picture: the times of the paused file.
    EXPECT_FALSE(bar->m_hStateIcon.isNull());
    for (int i = 1; i < 8; ++i) {
        Tick(10);
        EXPECT_TRUE(bar->isVisible()) << i;
    }
    EXPECT_FALSE(bar->m_bFadeIn) << "the first tick ends the fade";
    Tick(10);
    EXPECT_FALSE(bar->isVisible());
    Pump();
    EXPECT_FALSE(bar->exists());

    // Show(0, ...) stays until something closes it.
    Make(0, 0, 300);
    for (int i = 0; i < 20; ++i) Tick(10);
    EXPECT_TRUE(bar->isVisible());
}

TEST_F(ProgressBar, ClickOnTheTrackSeeksWithTheFastForwardIconUntilTheNextTick) {
    auto mgr = UseDesign();
    Make(2, 8000, 300);
    ASSERT_EQ(bar->m_rcTrack, (plat::Rect{100, 50, 700, 60}));
    // Three quarters of the track: 4.5 s of 6.
    bar->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(550, 55));
    EXPECT_EQ(bar->m_nSel, -1);
    const plat::Image ff = StateIcon(304, 32);
    ASSERT_FALSE(bar->m_hStateIcon.isNull());
    EXPECT_EQ(bar->m_hStateIcon.argbAt(8, 16), ff.argbAt(8, 16));
    EXPECT_EQ(bar->m_hStateIcon.argbAt(20, 16), ff.argbAt(20, 16));
    EXPECT_NEAR(SettledSeconds(4.5), 4.5, 0.11);
    bar->send(plat::WM_LBUTTONUP, 0, plat::makeLParam(550, 55));
    Tick(10);
    const plat::Image play = StateIcon(300, bar->m_hStateIcon.width());
    for (int x = 0; x < play.width(); x += 3)
        EXPECT_EQ(bar->m_hStateIcon.argbAt(x, play.height() / 2), play.argbAt(x, play.height() / 2)) << x;
    // Backwards shows the rewind icon.
    bar->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(150, 55));
    EXPECT_NEAR(SettledSeconds(0.5), 0.5, 0.11);
    EXPECT_EQ(bar->m_hStateIcon.argbAt(8, 16), StateIcon(303, 32).argbAt(8, 16));
    // The design's values: paused with the play icon counts as paused.
    mgr->asked.clear();
    bar->RestartDisplay();
    EXPECT_EQ(mgr->asked, (std::vector<std::string>{"curtime=00:00:00", "totaltime=00:00:06", "playstatus=2",
                                                    "bartotal=6", "barcurrent=0"}));
}

TEST_F(ProgressBar, ButtonSelectionRulesAndCommands) {
    std::vector<uint32_t> keys;
    file->onMessage(plat::WM_KEYDOWN, [&](plat::WParam w, plat::LParam) {
        keys.push_back(uint32_t(w));
        return plat::LResult(0);
    });
    auto mgr = UseDesign();
    struct Step {
        uint32_t key;
        int sel;
        bool passed;
    };
    // Two buttons: Left at no selection and Right at the last one do nothing.
    Make(2);
    const Step two[] = {{plat::VK_LEFT, -1, false}, {plat::VK_RIGHT, 0, false}, {plat::VK_RIGHT, 1, false},
                        {plat::VK_RIGHT, 1, false}, {plat::VK_LEFT, 0, false},  {plat::VK_UP, 0, true},
                        {plat::VK_LEFT, -1, false}, {plat::VK_LEFT, -1, false}};
    for (const Step& s : two) {
        keys.clear();
        bar->send(plat::WM_KEYDOWN, s.key, 0);
        EXPECT_EQ(bar->m_nSel, s.sel) << s.key;
        EXPECT_EQ(!keys.empty(), s.passed) << s.key;
    }
    EXPECT_EQ(mgr->buttonSel, -1) << "the design hears the selection at each drawing";
    // Enter on the first button: "_play_" toggles the pause.
    bar->send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
    EXPECT_EQ(mgr->buttonSel, 0);
    const bool paused = file->IsPaused();
    bar->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    EXPECT_NE(file->IsPaused(), paused);
    // A click on the second button, "_close_", closes the bar.
    bar->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(60, 20));
    EXPECT_EQ(bar->m_nSel, 1);
    Pump();
    EXPECT_FALSE(bar->exists());
    // One button: the arrows go to the player.
    mgr->rects.clear();
    Make(1);
    keys.clear();
    bar->send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
    bar->send(plat::WM_KEYDOWN, plat::VK_LEFT, 0);
    EXPECT_EQ(keys, (std::vector<uint32_t>{plat::VK_RIGHT, plat::VK_LEFT}));
    file->onMessage(plat::WM_KEYDOWN, plat::Window::Handler());
}

TEST_F(ProgressBar, DataSourceTableAndCommandTable) {
    CBarDataProvider d;
    d.m_sCurTime = "00:01:02";
    d.m_sTotalTime = "01:00:00";
    d.m_nPlayStatus = 4;
    d.m_nBarTotal = 3600;
    d.m_nBarCurrent = 62;
    const std::pair<const char*, const char*> values[] = {{"curtime", "00:01:02"}, {"totaltime", "01:00:00"},
                                                          {"playstatus", "4"},    {"bartotal", "3600"},
                                                          {"barcurrent", "62"},   {"CurTime", ""},
                                                          {"other", ""}};
    for (const auto& [n, v] : values) EXPECT_EQ(d.GetDataValue(n), v) << n;
    const std::pair<const char*, const char*> commands[] = {
        {"_play_", "Pause(-1)"}, {"_stop_", "Stop(1)"}, {"_back_", "SkipBackward"}, {"_forward_", "SkipForward"}};
    for (const auto& [c, call] : commands) {
        d.RunCommand(c);
        EXPECT_EQ(file->Calls().back(), call) << c;
    }
    // Stopping the playing file in a window closes it: the close is taken off the queue
    // so that the window stays for the rest.
    plat::Message closing;
    EXPECT_TRUE(plat::peekMessage(closing, file->handle(), plat::WM_CLOSE, plat::WM_CLOSE, true));
    const size_t before = file->Calls().size();
    d.RunCommand("_PLAY_");
    EXPECT_EQ(file->Calls().size(), before) << "commands compare exactly";
    // The track commands and "go back" are posted to the player.
    std::vector<std::pair<plat::MessageId, plat::LParam>> posted;
    for (plat::MessageId m : {plat::WM_APPCOMMAND, plat::WM_COMMAND})
        file->onMessage(m, [&, m](plat::WParam w, plat::LParam l) {
            posted.emplace_back(m, m == plat::WM_COMMAND ? plat::LParam(w) : l);
            return plat::LResult(0);
        });
    d.RunCommand("_ptrack_");
    d.RunCommand("_ntrack_");
    d.RunCommand("_goback_");
    Pump();
    EXPECT_EQ(posted, (std::vector<std::pair<plat::MessageId, plat::LParam>>{
                          {plat::WM_APPCOMMAND, plat::LParam(12) << 16},
                          {plat::WM_APPCOMMAND, plat::LParam(11) << 16},
                          {plat::WM_COMMAND, 376}}));
}

TEST_F(ProgressBar, OsdModeHandsStatusToThePresenterAndRemovesItOnDestroy) {
    plat::Ref<CAllocator> presenter = UsePresenter(file);
    file->m_nRendererMode = 3;
    file->SetFullScreen();
    Make(0);
    bar->send(plat::WM_PAINT, 0, 0);
    ASSERT_EQ(presenter->BitmapCount(), 1u);
    EXPECT_EQ(presenter->scene.bitmaps[0]->name, "Status");
    EXPECT_TRUE(bar->hasRegion());
    bar->destroy();
    EXPECT_EQ(presenter->BitmapCount(), 0u);
}

} // namespace
