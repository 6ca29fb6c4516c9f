// The shell's command line: switches, their values, and the files to play.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/cmdline.h"
#include "plat/com/runtime.h"
#include "plat/gfx/image.h"
#include "plat/xml/dom.h"
#include "plat/registry/profile.h"
#include "store/catalogs.h"

namespace {

CCommandLine Parse(std::initializer_list<const char*> args) {
    return ParseCommandLine(std::vector<std::string>(args.begin(), args.end()));
}

TEST(CommandLine, SwitchesAndTheirValues) {
    struct Case {
        std::vector<std::string> args;
        int start;
        bool window;
    };
    const Case starts[] = {
        {{"-start", "guide"}, smGuide, false},      {{"-START=Guide"}, smGuide, false},
        {{"-start", "=", "music"}, smMusic, false}, {{"-start", "=music"}, smMusic, false},
        {{"-start", "tvwindow"}, smTVWindow, false}, {{"-start", "tv"}, smTV, false},
        // Shorter than the seven compared letters: only "tv" matches.
        {{"-start", "tvwin"}, smTV, false},         {{"-start", "cddrive"}, smCDDrive, false},
        {{"-start", "bogus"}, smNormal, false},     {{"-window", "-start", "schedule"}, smSchedule, true},
        {{"-Windowed"}, smNormal, true},
    };
    for (const Case& c : starts) {
        const CCommandLine cmd = ParseCommandLine(c.args);
        EXPECT_EQ(cmd.m_nStartMode, c.start) << c.args[0];
        EXPECT_EQ(cmd.m_bWindow, c.window) << c.args[0];
    }

    CCommandLine cmd = Parse({"-x100", "-y", "50", "-w=640", "-h", "=", "480"});
    EXPECT_EQ(cmd.m_x, 100);
    EXPECT_EQ(cmd.m_y, 50);
    EXPECT_EQ(cmd.m_w, 640);
    EXPECT_EQ(cmd.m_h, 480);
    EXPECT_TRUE(cmd.PositionGiven());
    // Given numbers stand as they are: 0 is no width, and a screen left of the primary one.
    cmd = Parse({"-w", "0", "-x", "-1280", "-yabc"});
    EXPECT_EQ(cmd.m_w, 0);
    EXPECT_EQ(cmd.m_x, -1280);
    EXPECT_EQ(cmd.m_y, 0);
    EXPECT_FALSE(Parse({}).PositionGiven());

    cmd = Parse({"-trace", "prog", "-trace=movies", "-trace", "bogus", "-minimized"});
    EXPECT_TRUE(cmd.m_bTraceProg);
    EXPECT_TRUE(cmd.m_bTraceMovies);
    EXPECT_FALSE(cmd.m_bTraceTV || cmd.m_bTraceRec || cmd.m_bTraceEpg);
    EXPECT_TRUE(cmd.m_bStartMinimized);
    // A switch without its value at the end ends the switches.
    cmd = Parse({"-trace"});
    EXPECT_FALSE(cmd.m_bTraceProg);

    EXPECT_EQ(Parse({"-settings", "/opt/nuvadex/My Settings.xml"}).m_sSettingsFile, "/opt/nuvadex/My Settings.xml");
    EXPECT_EQ(Parse({"-settings=\"/a b/c.xml\" rest"}).m_sSettingsFile, "/a b/c.xml");
    EXPECT_EQ(Parse({"-settings=/a/c.xml tail"}).m_sSettingsFile, "/a/c.xml");

    EXPECT_EQ(FindAfterAnyOf("ab-c/d", "-/"), 3u);
    EXPECT_EQ(FindAfterAnyOf("abc", "-/"), std::string_view::npos);
    EXPECT_EQ(SkipToValue("  =  music"), 5u);
    EXPECT_EQ(SkipToValue("   "), std::string_view::npos);
}

// Only an argument that begins with "-" is a switch: paths and names holding "/" or "-"
// are files.
TEST(CommandLine, PathsAndDashedNamesAreFiles) {
    const CCommandLine cmd = Parse({"/videos/windows.avi", "my-home.avi", "-start", "music", "/music/a-b.mp3"});
    EXPECT_FALSE(cmd.m_bWindow);
    EXPECT_FALSE(cmd.m_h);
    EXPECT_EQ(cmd.m_nStartMode, smMusic);
    CCatModules modules;
    for (int kind : {CCatModule::modVideos, CCatModule::modMusic}) {
        auto m = std::make_unique<CCatModule>();
        m->m_nModule = kind;
        modules.push_back(std::move(m));
    }
    const CExtensionLists lists = BuildExtensionLists(modules);
    EXPECT_EQ(CollectFilesToPlay(cmd, lists),
              (std::vector<std::string>{"/videos/windows.avi", "my-home.avi", "/music/a-b.mp3"}));
}

TEST(CommandLine, ExtensionListsAndMatching) {
    CCatModules modules;
    auto movies = std::make_unique<CCatModule>();
    movies->m_nModule = CCatModule::modVideos;
    CCatRec a;
    a.m_sExt = "mkv;xyz;;avi";
    CCatRec b;
    b.m_sExt = "xyz;vob";
    movies->m_arCatalogs = {a, b};
    modules.push_back(std::move(movies));
    auto photos = std::make_unique<CCatModule>();
    photos->m_nModule = CCatModule::modPhotos;
    modules.push_back(std::move(photos));
    const CExtensionLists lists = BuildExtensionLists(modules);
    EXPECT_EQ(lists.m_sMovies.rfind("mkv;xyz;avi;vob;mpg;mpeg;asx;", 0), 0u) << lists.m_sMovies;
    EXPECT_EQ(lists.m_sMovies.find("mkv", 4), std::string::npos);  // merged once
    EXPECT_EQ(lists.m_sMusic, "");  // no music module: no music list
    EXPECT_EQ(lists.m_sPhotos, "jpg;bmp;gif;png");

    EXPECT_TRUE(MatchesExtensionList("movie.MPG", lists.m_sMovies));
    EXPECT_TRUE(MatchesExtensionList("disc\\VIDEO_TS.IFO", lists.m_sMovies));
    EXPECT_TRUE(MatchesExtensionList("/dvd/video_ts.ifo", lists.m_sMovies));
    EXPECT_FALSE(MatchesExtensionList("/dvd/video_ts.bup", lists.m_sMovies));
    EXPECT_TRUE(MatchesExtensionList("a.mp3.txt", "mp3;wma"));
    EXPECT_FALSE(MatchesExtensionList("song.mp3", lists.m_sMusic));
    EXPECT_TRUE(MatchesExtensionList("music", "*"));
    EXPECT_FALSE(MatchesExtensionList("music", lists.m_sMovies));

    // With no music module an MP3 is not played, and a switch's value is a word too.
    const CCommandLine cmd = Parse({"-start", "music", "song.mp3", "clip.MKV"});
    EXPECT_EQ(CollectFilesToPlay(cmd, lists), std::vector<std::string>{"clip.MKV"});
    CExtensionLists all = lists;
    all.m_sPhotos = "*";
    EXPECT_EQ(CollectFilesToPlay(cmd, all), (std::vector<std::string>{"music", "song.mp3", "clip.MKV"}));
}

TEST(ShellApp, LastWindowRectAndColours) {
    CKetTVPVRApp app;
    plat::Profile profile;
    app.m_rcFrame = {0, 0, 800, 600};
    profile.writeInt("Settings", "LastWinLeft", 0);
    profile.writeInt("Settings", "LastWinTop", 0);
    profile.writeInt("Settings", "LastWinRight", 5);
    profile.writeInt("Settings", "LastWinBottom", 5);
    app.LoadLastWindowRect(profile);  // too small
    EXPECT_EQ(app.m_rcLastWindow, (plat::Rect{36, 36, 764, 564}));
    profile.writeInt("Settings", "LastWinLeft", -1200);
    profile.writeInt("Settings", "LastWinRight", -200);
    profile.writeInt("Settings", "LastWinBottom", 700);
    app.LoadLastWindowRect(profile);
    EXPECT_EQ(app.m_rcLastWindow, (plat::Rect{-1200, 0, -200, 700}));

    app.ReadChromeColors(R"(<skin><colors background="10,20,30" border="1,2"/></skin>)");
    EXPECT_EQ(app.m_clrWindowBack, 10u | 20u << 8 | 30u << 16);
    EXPECT_EQ(app.m_clrWindowBorder, 0u);  // two commas or nothing
    app.DeriveToolColors(0xFFFFFF, 0xF0F0F0, 0xD77800);
    // base = (255 + 3 * 240) * 250 / 1000 = 243; back = 243 * 970 / 1000 = 235.
    EXPECT_EQ(app.m_clrToolBack & 0xFF, 235u);
    // sel red = (0 * 300 + 255 * 700) / 1000 = 178; border = 0 + round(178 * 0.86) = 153.
    EXPECT_EQ(app.m_clrToolSel & 0xFF, 178u);
    EXPECT_EQ(app.m_clrToolSelBorder & 0xFF, 153u);
    EXPECT_TRUE(app.m_sClientKeyName.empty() && app.m_sClientKeyCode.empty());
}

TEST(ShellApp, OutgoingCallsKeepTheProgramsRuleUntilTheExit) {
    plat::setCallTimeout(5000);
    {
        CKetTVPVRApp app;
        // Even a registration run keeps the rule from its start; the exit gives back the
        // limit there was before.
        EXPECT_FALSE(app.InitInstance({"-regserver"}));
        EXPECT_TRUE(app.MessageFilter());
        EXPECT_EQ(plat::callTimeout(), CMyMessageFilter::kPendingTimeoutMs);
        app.ExitInstance();
        EXPECT_FALSE(app.MessageFilter());
        EXPECT_EQ(plat::callTimeout(), 5000);
    }
    plat::setCallTimeout(plat::kDefaultCallTimeoutMs);
}

TEST(ShellApp, CarriedPicturesBitmapsAndChromeColours) {
    for (int n : {210, 173, 112, 190, 211, 185, 120, 183, 184, 186, 187, 188, 189, 800, 801, 802, 803})
        EXPECT_FALSE(CKetTVPVRApp::LoadPngResource(n).isNull()) << n;
    const plat::Image logo = CKetTVPVRApp::LoadPngResource(201);
    EXPECT_EQ(logo.width(), 28);
    EXPECT_EQ(logo.height(), 28);
    EXPECT_TRUE(CKetTVPVRApp::LoadPngResource(999).isNull());
    EXPECT_FALSE(plat::Image::load(":/nuvadex/icon128.png").isNull());

    CKetTVPVRApp app;
    app.LoadBitmaps();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(app.m_bitmaps[i].isNull()) << CKetTVPVRApp::kBitmapNumbers[i];
    EXPECT_EQ(app.m_bitmaps[1].width(), 264);  // the button bar's strip
    EXPECT_EQ(app.m_bitmaps[1].height(), 18);
    EXPECT_TRUE(app.m_bitmaps[4].isNull());

    EXPECT_FALSE(CKetTVPVRApp::LoadXmlResource(210));
    const auto skin = CKetTVPVRApp::LoadXmlResource(209);
    ASSERT_TRUE(skin);
    app.ReadChromeColors(*skin);
    EXPECT_EQ(app.m_clrWindowBack, 240u | 240u << 8 | 250u << 16);
    EXPECT_EQ(app.m_clrWindowBorder, 171u | 193u << 8 | 217u << 16);
}

// The transport state icons, the built-in logo and the toolbar strips: each loads at its
// size and shows what its number stands for.
TEST(ShellApp, CarriedStateIconsLogoAndToolbarStrips) {
    const auto alpha = [](const plat::Image& img, int x, int y) { return img.argbAt(x, y) >> 24; };
    const auto white = [&](const plat::Image& img, int x, int y) {
        const plat::Color c = img.colorAt(x, y);
        return alpha(img, x, y) == 255 && (c & 0xFF) > 230 && (c >> 8 & 0xFF) > 230 && (c >> 16 & 0xFF) > 230;
    };
    struct IconCase {
        int number;
        plat::Point glyph, clear, notGlyph;  // a white point, a clear one, one that is not white
    };
    const IconCase icons[] = {
        {154, {24, 32}, {45, 20}, {45, 20}},  // playing: a triangle pointing right
        {155, {20, 20}, {10, 32}, {10, 32}},  // stopped: a square
        {156, {20, 32}, {32, 32}, {32, 32}},  // paused: two bars with a gap
        {157, {12, 18}, {60, 32}, {52, 18}},  // skipping back: a bar at the left
        {158, {52, 18}, {4, 32}, {12, 18}},   // skipping forward: a bar at the right
    };
    for (const IconCase& c : icons) {
        SCOPED_TRACE(c.number);
        const plat::Image icon = CKetTVPVRApp::LoadIconResource(c.number, 0);
        ASSERT_EQ(icon.width(), 64);
        ASSERT_EQ(icon.height(), 64);
        EXPECT_TRUE(white(icon, c.glyph.x, c.glyph.y));
        EXPECT_EQ(alpha(icon, c.clear.x, c.clear.y), 0u);
        EXPECT_FALSE(white(icon, c.notGlyph.x, c.notGlyph.y));
        EXPECT_EQ(alpha(icon, 0, 0), 0u);
        // The transport bar asks for the size that follows the TV view's width.
        const plat::Image small = CKetTVPVRApp::LoadIconResource(c.number, 29);
        EXPECT_EQ(small.width(), 29);
        EXPECT_EQ(small.height(), 29);
        EXPECT_TRUE(small.hasAlpha());
    }
    EXPECT_TRUE(CKetTVPVRApp::LoadIconResource(159, 32).isNull());

    // The transport bar's picture: a rounded track 20 pixels high on a clear ground.
    const plat::Image bar = CKetTVPVRApp::LoadBitmapResource(153);
    ASSERT_EQ(bar.height(), 20);
    EXPECT_EQ(bar.width(), 256);
    EXPECT_EQ(alpha(bar, 0, 0), 0u);
    EXPECT_EQ(alpha(bar, 128, 10), 255u);

    // The logo that the main view shows: the emblem over the name on a clear ground.
    const plat::Image logo = CKetTVPVRApp::LoadPngResource(202);
    ASSERT_EQ(logo.width(), 480);
    ASSERT_EQ(logo.height(), 240);
    EXPECT_EQ(alpha(logo, 0, 0), 0u);
    EXPECT_EQ(alpha(logo, 479, 239), 0u);
    const plat::Color tile = logo.colorAt(200, 40);  // the emblem's blue
    EXPECT_EQ(alpha(logo, 200, 40), 255u);
    EXPECT_GT(int(tile >> 16 & 0xFF), int(tile & 0xFF) + 80);
    EXPECT_TRUE(white(logo, 230, 80));  // its play triangle
    int name = 0;
    for (int x = 0; x < 480; ++x) name += white(logo, x, 190);
    EXPECT_GT(name, 40);  // the strokes of the name cross the line

    // Toolbar strips: 24-bit, 32 x 24 cells, transparent where the bottom-left colour is;
    // every cell holds a picture.
    struct StripCase {
        int number, cells;
    };
    for (const StripCase& c : {StripCase{128, 11}, StripCase{204, 5}}) {
        SCOPED_TRACE(c.number);
        const plat::Image strip = CKetTVPVRApp::LoadBitmapResource(c.number);
        ASSERT_EQ(strip.width(), 32 * c.cells);
        ASSERT_EQ(strip.height(), 24);
        EXPECT_FALSE(strip.hasAlpha());
        const plat::Color key = strip.colorAt(0, 23);
        EXPECT_EQ(key, plat::rgb(255, 0, 255));
        for (int cell = 0; cell < c.cells; ++cell) {
            int marked = 0, red = 0;
            for (int y = 0; y < 24; ++y)
                for (int x = cell * 32; x < cell * 32 + 32; ++x) {
                    const plat::Color px = strip.colorAt(x, y);
                    marked += px != key;
                    red += px != key && (px & 0xFF) > 180 && (px >> 8 & 0xFF) < 100;
                }
            EXPECT_GT(marked, 40) << "cell " << cell;
            EXPECT_LT(marked, 32 * 24 / 2) << "cell " << cell;
            // The record button (185, the main toolbar's seventh) is the red one.
            EXPECT_EQ(red > 40, c.number == 128 && cell == 6) << "cell " << cell;
        }
        // The edge of the strip is transparent all round.
        for (int x = 0; x < strip.width(); ++x) EXPECT_EQ(strip.colorAt(x, 0), key);
    }
}

} // namespace
