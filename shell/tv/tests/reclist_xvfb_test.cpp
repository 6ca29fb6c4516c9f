// The recorded-TV list in the shipped default design as a real window on a private X server:
// what the server shows is the picture the list window painted for fixture recordings
// (screenshots kept for review in the build's "screenshots/reclist" folder).
#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "frame_fixture.h"
#include "ndx_xvfb.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "records/guidetime.h"
#include "records/guidetime_testing.h"
#include "records/recinfo.h"
#include "shelltv/reclist.h"
#include "store/language.h"
#include "xvfb_fixture.h"

namespace {

// Sets the environment that the tests of this program run under. GoogleTest calls SetUp before the
// first test, so both variables are in place before a test makes a window or paints text. The last
// argument of 1 replaces values inherited from the shell.
class Fonts : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("FONTCONFIG_FILE", NDX_FONTS_CONF, 1);
        ::setenv("NDX_SCREEN_SIZE", "1024x768", 1);
    }
};
// GoogleTest takes ownership of the environment and deletes it. The variable is there so that the
// registration runs during static initialisation, before main.
const auto* const g_fonts = ::testing::AddGlobalTestEnvironment(new Fonts);
const auto* const g_x = ndx::test::useXvfb("shelltv_reclist_xvfb_tests");

// Makes a 4096-byte recording with a chosen modification time, then its information file. The path
// needs a slash, because the part before the last one is the folder to make. A failed ASSERT here
// leaves this helper but not the calling test.
void Recording(const std::string& path, const char* title, int channel, GuideTime start, int64_t mtime) {
    plat::makeFolders(path.substr(0, path.rfind('/')));
    ASSERT_TRUE(plat::writeFileAtomic(path, std::string(4096, 'x')));
    // The first entry is the access time, the second the modification time.
    struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
    CChannelData ch;
    ch.m_nNumber = channel;
    ch.m_sDesc = "Nuvadex " + std::to_string(channel);
    CProgData p;
    p.m_sProgName = title;
    p.m_start = start;
    // Guide times count in seconds, so 1800 gives 30 minutes: the news from 20:30 ends at 21:00.
    p.m_end = start + 1800;
    p.m_arCategories = {"News"};
    plat::xml::Document doc;
    BuildRecordingInfo(doc, ch, p, 0);
    ASSERT_TRUE(SaveRecordingInfo(doc, RecordingInfoPath(path)));
}

TEST(RecordedListOnX, ShowsInTheDefaultDesign) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    // This zone is UTC+1 with summer time from the last Sunday of March, so the fixture's dates, 7
    // to 10 March, are all in winter time. With the present moment pinned too, the dates shown do
    // not depend on the machine or the day.
    guidetime_testing::Zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    guidetime_testing::PinnedNow pin(LocalToGuide({2026, 3, 10, 20, 0}));
    CKetTVPVRApp app;
    app.m_bWindowMode = false;
    app.m_rcFrame = {0, 0, 1024, 768};
    frame_test::TestFrame f;
    f.m_sInstallFolder = NDX_STAGE_DIR;
    f.m_sMainSettingsPath = std::string(NDX_STAGE_DIR) + "/Nuvadex.xml";
    f.m_sDataFolder = plat::joinPath(plat::dataFolder(), "design_data");
    const std::string rec = plat::joinPath(plat::dataFolder(), "recordings");
    plat::makeFolders(f.m_sDataFolder);
    Recording(plat::joinPath(rec, "Evening News _20260309203000-5.mpg"), "Evening News", 5,
              LocalToGuide({2026, 3, 9, 20, 30}), LocalToGuide({2026, 3, 9, 21, 0}));
    // This recording lies in a sub-folder, so the count of three below also needs the scan to go
    // down into sub-folders.
    Recording(plat::joinPath(rec, "Film/Film.ts"), "Zebra Film", 7, LocalToGuide({2026, 3, 8, 22, 15}),
              LocalToGuide({2026, 3, 9, 0, 5}));
    Recording(plat::joinPath(rec, "Morning Show _20260307070000-2.mpg"), "Morning Show", 2,
              LocalToGuide({2026, 3, 7, 7, 0}), LocalToGuide({2026, 3, 7, 8, 0}));
    plat::appProfile().writeString("Settings", "DefRecordingPath", rec);
    // With no categories set, the list is filled from the recording folder written above.
    plat::appProfile().writeString("Settings", "DefRecordingCats", "");
    f.m_pLanguage = std::make_unique<CLanguage>();
    f.LoadDesignList();
    ASSERT_TRUE(f.LoadDesign("Default", ""));
    ASSERT_TRUE(frame_test::CreateFrameWindow(f, app.m_rcFrame));
    f.show(plat::SW_SHOW);
    f.InitRecordedTVView();
    auto* provider = dynamic_cast<CRecListDataProvider*>(f.m_pRecListProvider.get());
    ASSERT_TRUE(provider);
    ASSERT_EQ(provider->GetDataCount(-1), 3);
    EXPECT_EQ(provider->ShownAt(0)->m_Prog.m_sProgName, "Evening News");  // newest first
    ASSERT_TRUE(f.m_pViewList && f.m_pViewList->exists());
    // The menu and the view's menu bars are windows of their own over the frame, which the
    // frame's picture leaves out.
    ASSERT_TRUE(f.m_pMenuWnd);
    std::vector<plat::Rect> menus = {f.m_pMenuWnd->rectInParent()};
    for (const auto& bar : f.m_viewMenus)
        if (bar && bar->exists()) menus.push_back(bar->rectInParent());
    xvfbtest::ExpectShown(f, f, NDX_RECLIST_SHOTS, "recorded-list", [&](plat::Image& img) {
        plat::Canvas dc(img);
        // Blackening the menu rectangles keeps the pixels of those separate windows from counting
        // as a difference.
        for (const plat::Rect& menu : menus) dc.fillRect(menu, plat::rgb(0, 0, 0));
    });
    frame_test::DestroyFrameWindows(f);
}

}  // namespace
