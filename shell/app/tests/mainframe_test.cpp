/*
 * Fills a frame's public arrays by hand, or feeds it profile entries and device files, then checks
 * what its lookups answer. No test here creates the frame's window, so the results rest on data
 * alone. Constructing a frame also makes it the one GetDesignFrame returns, and destroying it
 * brings back the frame before. The profile and capture tests write their stored data first,
 * because the frame sees it only through an explicit read or load call.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/mainframe.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"
#include "tv/TvPaths.h"

namespace {

// Appends straight to the array with no check for an existing name, so a test can set up
// duplicates and rely on their order.
void AddNamed(CMainFrame& f, const char* name, const char* value) {
    auto nv = std::make_unique<CAttrVal>();
    nv->m_sName = name;
    nv->m_sRaw = value;
    nv->m_sValue = value;
    f.m_arNamedValues.push_back(std::move(nv));
}

TEST(FrameLookups, NamedValuesIgnoreCaseAndAt) {
    CMainFrame f;
    EXPECT_EQ(GetDesignFrame(), &f);
    AddNamed(f, "scrollColor", "10,20,30");
    AddNamed(f, "SCROLLCOLOR", "1,1,1");  // appended later: never found
    AddNamed(f, "half", "10,20");
    AddNamed(f, "text", "hello");
    for (const char* n : {"scrollColor", "@scrollcolor", "@SCROLLCOLOR", "ScrollColor"}) {
        ASSERT_TRUE(f.FindNamedValue(n)) << n;
        EXPECT_EQ(f.FindNamedValue(n)->m_sValue, "10,20,30") << n;
    }
    // Just one leading @ is dropped: what remains here is "@scrollColor", which matches no entry.
    EXPECT_EQ(f.FindNamedValue("@@scrollColor"), nullptr);
    EXPECT_EQ(f.FindNamedValue("missing"), nullptr);
    EXPECT_EQ(f.GetNamedColor("@scrollColor"), plat::rgb(10, 20, 30));
    EXPECT_EQ(f.GetNamedColor("half"), plat::rgb(10, 20, 20));  // blue = green
    // Text without numbers gives 0, the same as a missing name, so a caller can't tell either from
    // black.
    EXPECT_EQ(f.GetNamedColor("text"), 0u);
    EXPECT_EQ(f.GetNamedColor("missing"), 0u);
}

TEST(FrameLookups, StylesMenuGroupsAndTitles) {
    CMainFrame f;
    auto pop = std::make_unique<_CViewPanel>();
    pop->m_sName = "popMenu";
    f.m_arPanelStyles.push_back(std::move(pop));
    auto t = std::make_unique<_CTextStyle>();
    t->m_sName = "Title";
    f.m_arTextStyles.push_back(std::move(t));
    EXPECT_EQ(f.FindPanelStyle("POPMENU"), f.m_arPanelStyles[0].get());
    EXPECT_EQ(f.FindPanelStyle("other"), nullptr);
    EXPECT_EQ(f.FindTextStyle("title"), f.m_arTextStyles[0].get());
    EXPECT_EQ(f.FindTextStyle("body"), nullptr);

    struct G { const char* word; int group; };
    // Words outside the known six, the empty one included, fall to group 10.
    const G groups[] = {{"Movies", 0}, {"music", 1}, {"PHOTOS", 2}, {"tv", 3},
                        {"Menu", 4}, {"system", 5}, {"Radio", 10}, {"", 10}};
    for (const G& g : groups) EXPECT_EQ(f.GetMenuGroup(g.word), g.group) << g.word;

    const std::string text = "[%Gen/PageTitle%] - [%Gen/PageTitle%]";
    EXPECT_EQ(f.ExpandPageTitle(text), text);  // no current view
    auto view = std::make_unique<_CViewPanel>();
    view->m_sCurTitle = "Music";
    // The raw pointer is taken before the move; the panel stays at its heap address while the
    // array takes ownership.
    f.m_pCurrentView = view.get();
    f.m_arViews.push_back(std::move(view));
    EXPECT_EQ(f.ExpandPageTitle(text), "Music - Music");
}

TEST(FrameLookups, OneTimerForPanelsThatShareIt) {
    CMainFrame f;
    CBackPanel clock1, clock2, other;
    f.AddPanelTimer(0, 60000, &clock1, 0, 0);
    f.AddPanelTimer(0, 60000, &clock2, 0, 0);  // a second "[%systime%]" panel
    ASSERT_EQ(f.m_panelTimers.size(), 1u);
    EXPECT_EQ(f.m_panelTimers[0].m_pPanel, &clock1);
    EXPECT_EQ(clock1.m_pWnd, &f);
    EXPECT_EQ(clock2.m_pWnd, nullptr);
    f.AddPanelTimer(0, 1000, &other, 0, 0);
    // Same interval as the clocks, but a different fourth argument is enough to need a timer of
    // its own.
    f.AddPanelTimer(0, 60000, &other, 1, 0);
    EXPECT_EQ(f.m_panelTimers.size(), 3u);
    // Each interval differs, so none is shared: with 3 timers present, 197 more fit and the
    // remaining 103 calls add nothing.
    for (int i = 0; i < 300; ++i) f.AddPanelTimer(1, 10 + i, &other, 0, 0);
    EXPECT_EQ(f.m_panelTimers.size(), 200u);  // timers 1000-1199
    f.KillPanelTimers();
    EXPECT_TRUE(f.m_panelTimers.empty());
}

TEST(FrameLookups, FramesNest) {
    CMainFrame outer;
    {
        CMainFrame inner;
        EXPECT_EQ(GetDesignFrame(), &inner);
    }
    EXPECT_EQ(GetDesignFrame(), &outer);
}

TEST(FrameLookups, BaseColoursFromTheProfile) {
    plat::Profile profile("NuvadexTest", "Nuvadex");
    ASSERT_TRUE(profile.writeString("Settings", "BaseColor", "10,20,30"));
    ASSERT_TRUE(profile.writeString("Settings", "BaseColor_0", "1,2,3"));
    ASSERT_TRUE(profile.writeString("Settings", "BaseColor_5", "1,2"));
    ASSERT_TRUE(profile.writeString("Settings", "BaseColor_31", "300,0,0"));
    CMainFrame f;
    f.ReadBaseColors(profile);
    // The plain BaseColor takes slot 0 and BaseColor_n slot n + 1, so BaseColor_31 lands in slot
    // 32.
    EXPECT_EQ(f.m_arBaseColors[0], plat::rgb(10, 20, 30));
    EXPECT_EQ(f.m_arBaseColors[1], plat::rgb(1, 2, 3));
    EXPECT_EQ(f.m_arBaseColors[2], kNoColor);  // missing
    // Two parts are rejected here, whereas GetNamedColor accepts "10,20" and repeats the green.
    EXPECT_EQ(f.m_arBaseColors[6], kNoColor);  // malformed
    // Only the low byte of a part is kept: 300 - 256 = 44.
    EXPECT_EQ(f.m_arBaseColors[32], plat::rgb(44, 0, 0));
    f.DefineColor("baseColor", "9,9,9");
    // The profile's colour wins over a design's definition under exactly this name.
    EXPECT_EQ(f.FindNamedValue("baseColor")->m_sValue, "10,20,30");
    f.DefineColor("BaseColor", "9,9,9");  // the name is compared exactly
    EXPECT_EQ(f.FindNamedValue("baseColor")->m_sValue, "9,9,9");
}

TEST(FrameTelevision, OnWhileACaptureDeviceIsInUse) {
    CMainFrame f;
    EXPECT_FALSE(f.HasTV());  // no device listed yet

    CCaptureDeviceList list;
    auto d = std::make_unique<CCaptureDevice>();
    d->m_sDeviceName = d->m_sFriendlyName = "Tuner A";
    list.Add(std::move(d));
    ASSERT_TRUE(plat::makeFolders(plat::parentPath(CaptureDefsPath())));
    ASSERT_TRUE(list.WriteCursor());
    EXPECT_EQ(f.LoadCaptureDevices(), 1);
    f.LoadCaptureDefs();  // no CapDefs.dat: every device is in use
    EXPECT_TRUE(f.HasTV());

    CCaptureDef def;
    def.m_sDeviceName = "Tuner A";
    def.m_bInUse = false;
    ASSERT_TRUE(WriteCaptureDefs(CaptureDefsPath(), {def}));
    // The definition matches the device by its name, and takes effect once reloaded; with the sole
    // device out of use, HasTV turns false.
    f.LoadCaptureDefs();
    EXPECT_FALSE(f.HasTV());
}

}  // namespace
