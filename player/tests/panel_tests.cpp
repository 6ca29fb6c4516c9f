// The title panel: its data source over the players' state, the built-in colours and the
// fade; the design drawing; OSD hand-over and removal.
#include <gtest/gtest.h>

#include <string>

#include "PlayerWindows.h"
#include "TitleBar.h"
#include "records/guidetime.h"
#include "surface_fixture.h"

namespace {

using namespace ketdvd;
using playertest::SurfaceTest;

// Builds guide times from local clock values, so "Today" and the midnight cases hold in whatever
// time zone the test runs.
GuideTime Local(int y, int mo, int d, int h, int mi) {
    plat::LocalTime t;
    t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi;
    return LocalToGuide(t);
}

class TitlePanel : public SurfaceTest {
protected:
    void TearDown() override {
        // Takes back the fixed time a test may have set, so that its date does not reach later
        // tests.
        SetGuideNowForTesting(0);
        SurfaceTest::TearDown();
    }
};

// Writes the players' fields directly and asks the provider by name, in three stages: a plain
// file, a recorded programme, then the DVD player alone.
TEST_F(TitlePanel, ProviderTable) {
    CFilePlayer* file = UseFilePlayer();
    // Made once, before any field is set: its answers must follow the current state, not a copy
    // taken at construction.
    CTitleDataProvider p;
    struct Case {
        const char* what;
        std::string appTitle, file, itemSubtitle;
        const char* title;
        const char* subtitle;
    };
    // An empty application title falls back to the file name without its folder and last
    // extension, so "Other.Film.mkv" keeps its inner dot. The subtitle comparisons ignore case, as
    // "alien" and "MOVIE" show.
    const Case cases[] = {
        {"file name becomes the title", "", "D:\\Movies\\My Film.avi", "", "My Film", ""},
        {"forward slashes", "", "/media/films/Other.Film.mkv", "", "Other.Film", ""},
        {"subtitle equal to the title is dropped", "Alien", "x.avi", "alien", "Alien", ""},
        {"\"Movie\" is dropped", "Alien", "x.avi", "MOVIE", "Alien", ""},
        {"item subtitle kept", "Alien", "x.avi", "Director's cut", "Alien", "Director's cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App().m_sTitle = c.appTitle;
        file->m_aFiles = {CPlayListRec{c.file, {}}};
        file->m_nCurrent = 0;
        file->m_sItemSubtitle = c.itemSubtitle;
        EXPECT_EQ(p.GetDataValue("title"), c.title);
        EXPECT_EQ(p.GetDataValue("subtitle"), c.subtitle);
        EXPECT_EQ(p.GetDataValue("progname"), "") << "no programme details";
    }

    // A recorded programme.
    SetGuideNowForTesting(Local(2026, 12, 15, 22, 0));
    file->m_bHasDetails = true;
    file->m_details = CProgramDetails{7, 2, "Seven", "News", "The day", Local(2026, 12, 15, 20, 0), Local(2026, 12, 15, 21, 30)};
    // The expected text comes from the same formatter, so the test does not depend on one time
    // format.
    const std::string start = FormatShortTime(file->m_details.start);
    struct Value {
        const char* name;
        std::string value;
    };
    // With the clock fixed at 22:00 on the programme's day, the start date reads "Today". The end
    // date stays empty because it is the same day, and 20:00 to 21:30 gives 90 minutes.
    const Value values[] = {
        {"channumber", "7"}, {"chansubnumber", "2"}, {"chandesc", "Seven"}, {"progname", "News"}, {"tvstatus", "1"},
        {"startdate", "Today"}, {"enddate", ""}, {"duration", "90"},
        // Only the first token found is replaced.
        {"starttime-endtime", start + "-endtime"}, {"nothing here", ""},
    };
    for (const Value& v : values) EXPECT_EQ(p.GetDataValue(v.name), v.value) << v.name;
    file->m_details.chanSubNumber = 1;
    // Sub-number 1 is left blank, while 2 was shown above.
    EXPECT_EQ(p.GetDataValue("chansubnumber"), "");
    // The same day and month a year earlier is not today.
    file->m_details.start = Local(2025, 12, 15, 20, 0);
    file->m_details.end = Local(2025, 12, 15, 21, 30);
    EXPECT_EQ(p.GetDataValue("startdate"), FormatShortDate(file->m_details.start));
    EXPECT_EQ(p.GetDataValue("enddate"), "") << "ends on its start day";
    // Over midnight.
    file->m_details.start = Local(2026, 12, 13, 23, 0);
    file->m_details.end = Local(2026, 12, 14, 1, 0);
    // 23:00 to 01:00 ends on another day, so the end date appears, and the duration counts across
    // midnight: 120 minutes.
    EXPECT_EQ(p.GetDataValue("enddate"), FormatShortDate(file->m_details.end));
    EXPECT_EQ(p.GetDataValue("duration"), "120");
    // Times not set.
    file->m_details.start = file->m_details.end = 0;
    // Zero means not set and must give empty text, not a date worked out from zero.
    for (const char* n : {"starttime", "startdate", "endtime", "enddate", "duration"}) EXPECT_EQ(p.GetDataValue(n), "") << n;

    // The DVD player alone answers the title only.
    App().m_pFilePlayer.reset();
    App().m_sTitle = "Disc";
    EXPECT_EQ(p.GetDataValue("title"), "Disc");
    EXPECT_EQ(p.GetDataValue("subtitle"), "");
}

TEST_F(TitlePanel, SchemeColoursFadeAndHide) {
    // Scheme -1 takes infoColor and infoTextColor from these settings; schemes 0 and 1 have fills
    // of their own and ignore infoColor.
    App().m_disp.fontColor = plat::rgb(255, 255, 255);
    App().m_disp.infoColor = plat::rgb(10, 20, 30);
    App().m_disp.infoTextColor = plat::rgb(200, 200, 0);
    struct Case {
        int scheme;
        plat::Color fill;
    };
    const Case cases[] = {{0, plat::rgb(128, 164, 128)}, {1, plat::rgb(0, 64, 128)}, {-1, plat::rgb(10, 20, 30)}};
    for (const Case& c : cases) {
        CTitleBar bar;
        ASSERT_TRUE(bar.Create(Dvd()));
        // Two line breaks make three lines.
        bar.ShowTitle(Dvd(), "A Film\nThe second line\nthird", 8000, c.scheme, 0);
        EXPECT_EQ(bar.m_nLineCount, 3);
        EXPECT_EQ(bar.m_nWidth, 800);
        EXPECT_EQ(bar.Image().colorAt(2, 2), c.fill) << c.scheme;
        // Text pixels in the text colour exist.
        const plat::Color text = c.scheme == -1 ? plat::rgb(200, 200, 0) : plat::rgb(255, 255, 255);
        bool found = false;
        // Looks for one exact match in the left 200 columns and stops there. Blended edge pixels
        // do not match, so a solid text pixel is needed.
        for (int y = 0; y < bar.Image().height() && !found; ++y)
            for (int x = 0; x < 200 && !found; ++x) found = bar.Image().colorAt(x, y) == text;
        EXPECT_TRUE(found) << c.scheme;
    }
    // The fade: from 64 in 12 steps of 16.
    CTitleBar bar;
    ASSERT_TRUE(bar.Create(Dvd()));
    bar.ShowTitle(Dvd(), "Title", 8000, -1, 0);
    bar.show(plat::SW_SHOWNA);
    EXPECT_EQ(bar.m_nAlpha, 64);
    int steps = 0;
    // The timer message is sent directly, so no real time passes. 64 + 11 * 16 is 240, still short
    // of full; the twelfth step would reach 256 and is held at 255. The limit of 20 ends the loop
    // if the fade never finishes.
    while (bar.m_bFadeIn && steps < 20) {
        bar.send(plat::WM_TIMER, 10, 0);
        ++steps;
    }
    EXPECT_EQ(steps, 12);
    // A panel shown again while visible does not fade again.
    bar.ShowTitle(Dvd(), "Title", 0, -1, 0);
    EXPECT_EQ(bar.m_nAlpha, 255);
    // A time of 0 leaves the panel up: the hide timer from the earlier 8000 call must be off.
    EXPECT_FALSE(bar.m_bHideTimerOn);
    // The hide timer hides and closes the panel.
    bar.ShowTitle(Dvd(), "Title", 8000, -1, 0);
    bar.send(plat::WM_TIMER, 11, 0);
    // Hiding takes effect at once, but the window goes away only when the queued messages run, so
    // exists() is checked after Pump().
    EXPECT_FALSE(bar.isVisible());
    Pump();
    EXPECT_FALSE(bar.exists());
}

TEST_F(TitlePanel, DesignPanelsAndOsdHandOver) {
    // The rectangles and variable lists must be in place before ShowTitle, which takes the panel's
    // size and the names to ask for from them.
    auto mgr = UseDesign();
    mgr->rects[{"moviePanels", "titlePanel", 0, 0}] = plat::Rect{0, 0, 400, 60};
    mgr->variables[{"moviePanels", "titlePanel"}] = {"title", "subtitle"};
    mgr->rects[{"_tvview_", "programdtls", 0, 0}] = plat::Rect{0, 0, 500, 80};
    mgr->variables[{"_tvview_", "programdtls"}] = {"progname"};
    CFilePlayer* file = UseFilePlayer();
    App().m_sTitle = "Alien";
    file->m_sItemSubtitle = "Director's cut";
    plat::Ref<CAllocator> presenter = UsePresenter(file);
    file->m_nRendererMode = 3;
    file->SetFullScreen();
    {
        // The inner scope destroys the bar before the last check, which expects its bitmap to be
        // gone from the presenter.
        CTitleBar bar;
        ASSERT_TRUE(bar.Create(file));
        bar.m_bFadeIn = false;
        // The text is empty on purpose: with a design, the content comes from the data provider.
        bar.ShowTitle(file, "", 8000, -1, 0);
        EXPECT_EQ(bar.m_nWidth, 400);
        EXPECT_EQ(bar.m_nHeight, 60);
        // The full list is compared, so each variable is asked for once and in the design's order.
        EXPECT_EQ(mgr->asked, (std::vector<std::string>{"title=Alien", "subtitle=Director's cut"}));
        bar.show(plat::SW_SHOWNA);
        bar.send(plat::WM_PAINT, 0, 0);
        ASSERT_EQ(presenter->BitmapCount(), 1u);
        EXPECT_EQ(presenter->scene.bitmaps[0]->name, "Title");
        EXPECT_TRUE(bar.hasRegion());
        // A recorded programme takes the TV panel.
        file->m_bHasDetails = true;
        file->m_details.progName = "News";
        // The same bar is used again and must change both its size and its variables.
        bar.ShowTitle(file, "", 8000, -1, 0);
        EXPECT_EQ(bar.m_nWidth, 500);
        // Only the last entry is checked because the two from the first panel are still in the
        // list.
        EXPECT_EQ(mgr->asked.back(), "progname=News");
    }
    EXPECT_EQ(presenter->BitmapCount(), 0u);
}

} // namespace
