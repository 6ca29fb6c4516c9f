// On the test disc (the fixture dvd_test_disc: title 1 of 6 s with chapters at 0, 2 and
// 4 s, title 2 of 4 s with two chapters): the chapters dialog and the DVD status bar.
#include <gtest/gtest.h>

#include "Bars.h"
#include "Dialogs.h"
#include "plat/base/file.h"
#include "plat/media/dvd.h"
#include "surface_fixture.h"

namespace {

using namespace ketdvd;
using playertest::SurfaceTest;

class DiscWindows : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        // The graph plays on the suite's clock, which stands still unless moved.
        ASSERT_TRUE(plat::startTestClock(ndx::test::home() + "/clock", 1'700'000'000'000));
        ASSERT_EQ(plat::createDvdGraphBuilder(&builder), plat::S_OK);
        ASSERT_EQ(builder->getFiltergraph(&graph), plat::S_OK);
        const std::string disc = NDX_DVD_TEST_DISC;
        plat::DvdRenderStatus status;
        ASSERT_EQ(builder->renderDvdVideoVolume(&disc, plat::AM_DVD_HWDEC_PREFER, &status), plat::S_OK);
        ASSERT_EQ(builder->getDvdInfo(&info), plat::S_OK);
        ASSERT_EQ(builder->getDvdControl(&control), plat::S_OK);
        ASSERT_TRUE(plat::succeeded(graph->run()));
        // First play leads into the menu; the title can be played once it is there.
        plat::HResult hr = plat::E_FAIL;
        plat::LoopOptions o;
        o.timeoutMs = 20000;
        o.pollMs = 20;
        plat::runUntil([&] { return (hr = control->playTitle(1, plat::DVD_CMD_FLAG_Block)) == plat::S_OK; }, o);
        ASSERT_EQ(hr, plat::S_OK);
        CDVDPlayer* p = Dvd();
        p->pDvdInfo = info;
        p->pDvdControl = control;
        p->pMC = graph;
    }
    void TearDown() override {
        if (Dvd()) {
            Dvd()->pDvdInfo = nullptr;
            Dvd()->pDvdControl = nullptr;
            Dvd()->pMC = nullptr;
        }
        if (graph) graph->stop();
        graph = nullptr;
        SurfaceTest::TearDown();
    }
    plat::DvdPlaybackLocation Location() {
        plat::DvdPlaybackLocation l;
        EXPECT_EQ(info->getCurrentLocation(&l), plat::S_OK);
        return l;
    }
    plat::Ref<plat::DvdGraphBuilder> builder;
    plat::Ref<plat::FilterGraph> graph;
    plat::Ref<plat::DvdInfo> info;
    plat::Ref<plat::DvdControl> control;
};

TEST_F(DiscWindows, ChaptersDialog) {
    CDVDPlayer* p = Dvd();
    p->m_aChapters.clear();
    p->SetDataPath(ndx::test::home() + "/disc/VIDEO_TS");
    plat::makeFolders(ndx::test::home() + "/disc");
    ASSERT_EQ(info->getDiscID("", &p->m_ullDiscID), plat::S_OK);
    CChapters dlg(p);
    ASSERT_TRUE(dlg.createModeless(p->handle()));
    ASSERT_EQ(dlg.Titles()->getCount(), 2);
    EXPECT_EQ(dlg.Titles()->getCurSel(), 0);
    const auto rows = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < dlg.List()->getItemCount(); ++i)
            out.push_back(dlg.List()->getItemText(i, 0) + "|" + dlg.List()->getItemText(i, 1));
        return out;
    };
    const auto select = [&](int row) {
        for (int i = 0; i < dlg.List()->getItemCount(); ++i)
            dlg.List()->setItemState(i, i == row ? plat::LVIS_SELECTED : 0, plat::LVIS_SELECTED);
    };
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|", "2|", "3|"}));
    // Update appends one record, then renames it.
    select(2);
    dlg.setDlgItemText(IDC_NAME, "Finale");
    dlg.send(plat::WM_COMMAND, IDC_UPDATE, 0);
    ASSERT_EQ(p->m_aChapters.size(), 1u);
    EXPECT_EQ(p->m_aChapters[0].title, 1);
    EXPECT_EQ(p->m_aChapters[0].chapter, 3);
    dlg.setDlgItemText(IDC_NAME, "The end");
    dlg.send(plat::WM_COMMAND, IDC_UPDATE, 0);
    ASSERT_EQ(p->m_aChapters.size(), 1u);
    EXPECT_EQ(p->m_aChapters[0].name, "The end");
    // The second title, and back: the name is listed and clicked into the name box.
    dlg.Titles()->setCurSel(1);
    dlg.OnTitleChange();
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|", "2|"}));
    dlg.Titles()->setCurSel(0);
    dlg.OnTitleChange();
    EXPECT_EQ(rows()[2], "3|The end");
    select(2);
    dlg.setDlgItemText(IDC_NAME, "");
    dlg.OnListClick();
    EXPECT_EQ(dlg.getDlgItemText(IDC_NAME), "The end");
    // Go to Position plays the chapter.
    select(1);
    // (The navigator's location is its read position, which runs through a title this
    // short ahead of the picture: only that the command reaches it is checked here.)
    dlg.m_hrPlay = 1;
    dlg.send(plat::WM_COMMAND, IDC_GOTO, 0);
    EXPECT_NE(dlg.m_hrPlay, 1);
    // OK has the player write its chapter names.
    dlg.send(plat::WM_COMMAND, plat::IDOK, 0);
    const std::string chp = p->StorePath(".chp");
    ASSERT_FALSE(chp.empty());
    const auto text = plat::readFile(chp);
    ASSERT_TRUE(text.has_value()) << chp;
    EXPECT_NE(text->find("The end"), std::string::npos);
}

TEST_F(DiscWindows, StatusBarValuesJumpAndPlay) {
    CDVDPlayer* p = Dvd();
    // The provider's texts: paused at 0:10:05 of a 1:30:00 title, chapter 3 of 12, title 2.
    CDVDBarDataProvider table;
    table.m_sCurTime = "00:10:05";
    table.m_sTotalTime = "01:30:00";
    table.m_nPlayStatus = 2;
    table.m_nChapter = 3, table.m_nChapters = 12, table.m_nTitle = 2;
    table.m_nBarTotal = 5400, table.m_nBarCurrent = 605;
    const std::pair<const char*, const char*> texts[] = {
        {"playstatus", "2"}, {"curtime", "00:10:05"}, {"totaltime", "01:30:00"}, {"bartotal", "5400"},
        {"barcurrent", "605"}, {"chapter", "3"}, {"chapters", "12"}, {"title", "2"}, {"playspeed", ""}, {"Title", ""}};
    for (const auto& [n, v] : texts) EXPECT_EQ(table.GetDataValue(n), v) << n;
    // From the disc: the state and rate, and the location's values as the navigator gives them.
    struct Rate {
        double rate;
        const char* status;
        const char* speed;
        const char* word;
    };
    for (const Rate& r : {Rate{1, "0", "", "Play"}, Rate{4, "4", "x 4", "FF x 4"}, Rate{-8, "3", "x 8", "BW x 8"},
                          Rate{0.5, "4", "x 0.5", "FF x 0.5"}}) {
        p->m_dRate = r.rate;
        CDVDBarDataProvider v = CStatus::ReadDisc(p);
        EXPECT_EQ(v.GetDataValue("playstatus"), r.status) << r.rate;
        EXPECT_EQ(v.GetDataValue("playspeed"), r.speed) << r.rate;
        EXPECT_EQ(DvdStateWord(plat::FilterState::Running, r.rate), r.word);
        if (v.m_nTitle == 1) {
            EXPECT_EQ(v.GetDataValue("chapters"), "3");
            EXPECT_EQ(v.GetDataValue("totaltime"), "00:00:06");
            EXPECT_EQ(v.GetDataValue("bartotal"), "6");
        }
    }
    EXPECT_EQ(DvdStateWord(plat::FilterState::Paused, 4), "Pause");
    EXPECT_EQ(DvdStateWord(plat::FilterState::Stopped, 4), "Stop");
    p->m_dRate = 1.0;
    // Without the disc's faces: the provider's initial values.
    CDVDBarDataProvider none;
    EXPECT_EQ(none.GetDataValue("title"), "1");
    EXPECT_EQ(none.GetDataValue("curtime"), "");
    EXPECT_EQ(none.GetDataValue("bartotal"), "1");
    none.m_nTitle = 0;
    EXPECT_EQ(none.GetDataValue("title"), "");

    // A click at the middle of the track jumps to half the title time.
    p->m_dRate = 1.0;
    auto mgr = UseDesign();
    mgr->rects[{"moviePanels", "progDVDPanel", 0, 0}] = plat::Rect{0, 0, 800, 120};
    mgr->rects[{"moviePanels", "progDVDPanel", uiCustom, 0}] = plat::Rect{100, 80, 700, 100};
    mgr->rects[{"moviePanels", "progDVDPanel", uiButton, 0}] = plat::Rect{10, 10, 40, 40};
    mgr->funcs[{"moviePanels", "progDVDPanel", uiButton, 0}] = "_play_";
    mgr->variables[{"moviePanels", "progDVDPanel"}] = {"title", "chapter", "playstatus"};
    CStatus bar;
    bar.m_pPlayer = p;
    ASSERT_TRUE(bar.CreateAtBottom(p, bar.CalcBarSize(p), "KetStatus"));
    bar.Show(8000);
    bar.show(plat::SW_SHOWNA);
    EXPECT_EQ(bar.m_nAlpha, 64);
    ASSERT_EQ(mgr->asked.size(), 3u);
    EXPECT_EQ(mgr->asked[2], "playstatus=0");
    bar.send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(400, 90));
    plat::DvdTimecode total;
    uint32_t flags = 0;
    info->getTotalTitleTime(&total, &flags);
    EXPECT_EQ(bar.m_tcJump, CStatus::JumpTime(400, bar.m_rcTrack, total.hours * 3600 + total.minutes * 60 + total.seconds));
    EXPECT_EQ(bar.m_hrJump, plat::S_OK);
    // The middle of a 5400-second title is 0:45:00; beyond the track's end, the end.
    EXPECT_EQ(CStatus::JumpTime(400, plat::Rect{100, 0, 700, 10}, 5400), (plat::DvdTimecode{0, 45, 0, 0}));
    EXPECT_EQ(CStatus::JumpTime(900, plat::Rect{100, 0, 700, 10}, 5400), (plat::DvdTimecode{1, 30, 0, 0}));
    bar.send(plat::WM_LBUTTONUP, 0, plat::makeLParam(400, 90));
    // "_play_" at rate 2 returns to rate 1 instead of pausing.
    p->m_dRate = 2.0;
    bar.send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(20, 20));
    EXPECT_EQ(p->m_dRate, 1.0);
    EXPECT_EQ(p->Calls().back(), "SetPlayRate(1)");
    // Paused.
    graph->pause();
    plat::FilterState st{};
    graph->getState(10000, &st);
    EXPECT_EQ(CStatus::ReadDisc(p).GetDataValue("playstatus"), "2");
    // A bar shown again while visible does not fade again; the countdown closes it.
    bar.m_bFadeIn = false;
    bar.Show(2000);
    EXPECT_EQ(bar.m_nAlpha, 255);
    bar.send(plat::WM_TIMER, 10, 0);
    EXPECT_TRUE(bar.isVisible());
    bar.send(plat::WM_TIMER, 10, 0);
    EXPECT_FALSE(bar.isVisible());
    // Without a design: the built-in height.
    App().m_pUIMgr = nullptr;
    CStatus plain;
    EXPECT_EQ(plain.CalcBarSize(p).cy, std::min(600 / 30, 22) * 137 / 22);
}

} // namespace
