// The application object with the automation object linked in: the full-screen rectangle
// from the shell's settings, translation through the shell's language file, the trace log,
// the play calls (source rule, details document, play list, font zoom), the State table,
// on-screen bitmaps from another process reaching the active window, the data provider, and
// the drawing helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KetDVDCtrl.h"
#include "KetDVDPlayerApp.h"
#include "ndx_test.h"
#include "plat/base.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "plat/xml/dom_dispatch.h"
#include "shell_frame.h"
#include "store/language.h"
#include "ndx_ui.h"

namespace {

using namespace ketdvd;

void EnsureUi() {
    ndx::test::ensureUi();
}

// The shell's settings, not the player's own profile. Tests write here before InitInstance, which
// reads them.
plat::Profile Shell() { return plat::Profile("Nuvadex", "Nuvadex"); }

// ---- start-up ----

struct RectCase {
    const char* what;
    std::vector<std::pair<const char*, int>> settings;
    int left, top, right, bottom;  // -1000 + n: the screen width (x) or height (y) plus n
};

// Turns a coded edge into a pixel: -1000 + 10 gives the screen size plus 10, and -1036 gives it
// minus 36. Anything above -500 is taken as it stands, so a small negative edge can still be
// written directly.
int Resolve(int v, int screen) { return v <= -500 ? screen + (v + 1000) : v; }

// Checks how the shell's settings combine into the full-screen rectangle. A width or height of 0
// means the screen's size, counted from the left or top, so FullLeft 10 alone puts the right edge
// 10 past the screen. In the last case left is 8 + 10 = 18 and right is 18 + 600 + 10 + 4 = 632.
TEST(PlayerApp, FullScreenRectangleTable) {
    EnsureUi();
    const plat::Size s = plat::screenSize();
    const RectCase cases[] = {
        {"full left only", {{"FullLeft", 10}}, 10, 0, -1000 + 10, -1000},
        {"all zero: the whole screen", {}, 0, 0, -1000, -1000},
        {"full rectangle", {{"FullLeft", 5}, {"FullTop", 6}, {"FullWidth", 700}, {"FullHeight", 500}}, 5, 6, 705, 506},
        {"negative full size counts from the screen", {{"FullTop", 4}, {"FullWidth", -20}, {"FullHeight", -40}},
         0, 4, -1000 - 20, -1000 - 40 + 4},
        {"over-scan and application area",
         {{"OverScanLeft", 8}, {"OverScanTop", 6}, {"OverScanRight", 4}, {"OverScanBottom", 2}, {"AppLeft", 10},
          {"AppTop", 20}, {"AppWidth", 600}, {"AppHeight", 400}},
         18, 26, 18 + 600 + 10 + 4, 26 + 400 + 20 + 2},
    };
    const char* const all[] = {"FullLeft", "FullTop", "FullWidth", "FullHeight", "OverScanLeft", "OverScanTop",
                               "OverScanRight", "OverScanBottom", "AppLeft", "AppTop", "AppWidth", "AppHeight"};
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.what);
        plat::Profile p = Shell();
        // Clears every key the table uses, since a setting left by the case before would change
        // the next rectangle.
        for (const char* k : all) p.deleteEntry("Settings", k);
        for (const auto& [k, v] : c.settings) ASSERT_TRUE(p.writeInt("Settings", k, v));
        // A new object for each case, because the rectangle is worked out in InitInstance from the
        // settings just written.
        CKetDVDPlayerApp app;
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(app.m_rcFullScreen.left, c.left);
        EXPECT_EQ(app.m_rcFullScreen.top, c.top);
        EXPECT_EQ(app.m_rcFullScreen.right, Resolve(c.right, s.cx));
        EXPECT_EQ(app.m_rcFullScreen.bottom, Resolve(c.bottom, s.cy));
        EXPECT_EQ(app.m_rcWindow.left, app.m_rcFullScreen.left);
        EXPECT_EQ(app.m_profile.profileName(), "KetDVDPlayer");
    }
}

// Two settings are changed from the shell's side and the rest are left to their defaults. The font
// size stays 18 although the zoom is 50: start-up stores the zoom but does not apply it to the
// size, which SetDispParams does later.
TEST(PlayerApp, StartUpDefaults) {
    plat::Profile p = Shell();
    p.writeInt("Settings", "UseFade", 0);
    p.writeInt("Settings", "FontZoom", 50);
    CKetDVDPlayerApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_FALSE(app.m_bUseFade);
    EXPECT_EQ(app.m_nScrSvrMinutes, 1);
    EXPECT_EQ(app.m_nFontZoom, 50);
    EXPECT_EQ(app.m_disp.font, "Arial");
    EXPECT_EQ(app.m_disp.fontSize, 18);
    EXPECT_EQ(app.m_disp.selBorderColor, 0xF0F0F0u);
    EXPECT_EQ(app.m_disp.titleColors[0], 0x80A480u);
    EXPECT_TRUE(app.m_pDataProvider);
    EXPECT_TRUE(app.HasOverlay());
    // The indicators with their masks: the red background is the mask's white, and black in
    // the image; the marks stay white.
    ASSERT_EQ(app.m_indicators[0].width(), 15);
    ASSERT_EQ(app.m_indicators[1].height(), 32);
    // The mask with 0xFFFFFF drops the alpha byte, so only the colour is compared.
    EXPECT_EQ(app.m_indicatorMasks[0].argbAt(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(app.m_indicators[0].argbAt(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(app.m_indicators[0].argbAt(4, 12) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(app.m_indicatorMasks[1].argbAt(12, 4) & 0xFFFFFF, 0u);
    // With no player open the state is 0.
    EXPECT_EQ(app.State(), 0);
}

// ---- translation ----

TEST(PlayerApp, TranslateTableAndAMissingKeyAppendedOnce) {
    // The language file must be in the data folder before InitInstance, as the application takes
    // its name from the shell's Language setting.
    const std::string lang = plat::joinPath(plat::dataFolder(), "Language");
    ASSERT_TRUE(plat::makeFolders(lang));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(lang, "Test.xml"),
                                      "<?xml version=\"1.0\"?>\r\n<strings>\r\n"
                                      "\t<string text=\"Play List\" trans=\"Spielliste\"/>\r\n"
                                      "\t<string text=\"Title\" trans=\"Titel\"/>\r\n</strings>\r\n"));
    plat::Profile p = Shell();
    ASSERT_TRUE(p.writeString("Settings", "Language", "Test.xml"));
    CKetDVDPlayerApp app;
    ASSERT_TRUE(app.InitInstance());
    // A leading @ looks up the whole text, and @!word! looks up a word inside a longer text. Outer
    // spaces are trimmed in both the translated and the plain case. A key with no translation
    // comes back without its marks.
    const std::pair<const char*, const char*> cases[] = {
        {"  @Play List  ", "Spielliste"},
        {"Chapter @!Title! 3", "Chapter Titel 3"},
        {"@!abc! def", "abc def"},  // a lower-case word is not looked up
        {"@7", "7"},
        {"  plain text ", "plain text"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(app.Translate(in), out) << in;

    // A key the file lacks is appended once, under the shell's profile; ours stays.
    app.m_profile.setProfileName("KetFilePlayer");
    EXPECT_EQ(app.Translate("@Subtitles"), "Subtitles");
    // The second call must find the key that the first one added, or the file would get it twice.
    EXPECT_EQ(app.Translate("@Subtitles"), "Subtitles");
    // Appending works under the shell's profile name for a moment; this shows that the player's
    // own name is put back afterwards.
    EXPECT_EQ(app.m_profile.profileName(), "KetFilePlayer");
    const std::string text = plat::readFile(plat::joinPath(lang, "Test.xml")).value_or("");
    ASSERT_NE(text.find("text=\"Subtitles\""), std::string::npos);
    // The first and the last match are at the same place, so the key occurs exactly once.
    EXPECT_EQ(text.find("text=\"Subtitles\""), text.rfind("text=\"Subtitles\""));
    // The shell reads it back.
    CLanguage shell;
    plat::Profile sp = Shell();
    // A separate reader loads the file from disk, which proves that the appended entry left it
    // well formed and kept the older entries.
    shell.Load(plat::dataFolder(), plat::installFolder(), sp);
    EXPECT_EQ(shell.Translate("@Subtitles"), "Subtitles");
    EXPECT_EQ(shell.Translate("@Play List"), "Spielliste");
}

// ---- trace ----

TEST(PlayerApp, TraceHeaderLinesAndTheCut) {
    CKetDVDPlayerApp app;
    ASSERT_TRUE(app.InitInstance());
    // The folder is made first, so that the missing file below can only mean that tracing is off,
    // not that the path could not be written.
    ASSERT_TRUE(plat::makeFolders(plat::parentPath(app.TracePath())));
    app.Trace("not written while off");
    EXPECT_FALSE(plat::fileExists(app.TracePath()));
    app.EnableTrace(true);
    const std::string head = plat::readFile(app.TracePath()).value_or("");
    const std::string dashes = std::string(49, '-') + " \n";
    // rfind with position 0 tests only the start of the text. The header is a dash line, the start
    // message and the same dash line again.
    ASSERT_EQ(head.rfind(dashes + "Starts Debug Trace at ", 0), 0u) << head;
    EXPECT_EQ(head.substr(head.size() - dashes.size()), dashes);
    app.TraceFn("CDVDPlayer::Init", "started");
    // The class part of the function name is dropped: "CDVDPlayer::Init" is logged as "Init".
    EXPECT_NE(plat::readFile(app.TracePath()).value_or("").find("\nInit : started\n"), std::string::npos);

    // 40000 bytes: cut to the last 16384 before the next line.
    std::string big(40000, 'x');
    // Line breaks every 100 bytes make the block look like a log, and the TAIL mark shows that the
    // end of the file is the part that is kept.
    for (size_t i = 0; i < big.size(); i += 100) big[i] = '\n';
    big.replace(big.size() - 5, 5, "TAIL\n");
    ASSERT_TRUE(plat::writeFileAtomic(app.TracePath(), big));
    app.Trace(std::string(300, 'L'));
    const std::string after = plat::readFile(app.TracePath()).value_or("");
    // A message of 300 characters is cut to 255 and gets a line break, so the file holds 16384 +
    // 255 + 1 = 16640 bytes.
    EXPECT_EQ(after.size(), 16384u + 255 + 1);
    EXPECT_EQ(after.substr(0, 16384), big.substr(big.size() - 16384));
    EXPECT_EQ(after.substr(16384), std::string(255, 'L') + "\n");
}

// The panel drawing at the moment answers the design manager's value requests.
class Panel : public CDataProvider {
public:
    // Knows one name only; any other gives an empty string, which the tests below use as the
    // unknown value.
    std::string GetDataValue(const std::string& name) override { return name == "Elapsed" ? "0:42" : ""; }
};

// ---- the play calls ----

class Calls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureUi(); }
    // Every test gets its own host window and control object, while the application object behind
    // App() is shared by them.
    void SetUp() override {
        plat::CreateParams cp;
        cp.className = "PlayerAppTestHost";
        cp.style = plat::WS_POPUP;
        cp.rect = plat::Rect{0, 0, 640, 480};
        ASSERT_TRUE(host.create(cp));
        ctrl = plat::makeObject<CKetDVDCtrl>();
    }
    // Closing drops the player, the bitmaps and the design manager from the shared application
    // object, so the next test does not start with them.
    void TearDown() override { ctrl->Close(nullptr); }
    int32_t Host() const { return int32_t(host.handle()); }
    // The title is pasted into the XML as it is, so it must not contain markup characters. The
    // Role is missing for the second actor on purpose, to show what a template does with an absent
    // value.
    static plat::DispatchRef Details(const std::string& title) {
        auto* doc = new plat::xml::Document;
        doc->loadXml("<Movie><Title>" + title + "</Title><Overview>o</Overview>"
                     "<Cast><Actor><Name>A</Name><Role>R</Role></Actor><Actor><Name>B</Name></Actor></Cast></Movie>");
        // The server object gets a plain pointer, so the document is kept in this static list and
        // lives until the program ends, longer than any reference the application still holds
        // after a test.
        docs.emplace_back(doc);
        return plat::makeObject<plat::xml::DomDocumentServer>(doc);
    }

    static inline std::vector<std::unique_ptr<plat::xml::Document>> docs;
    plat::Window host;
    plat::Ref<CKetDVDCtrl> ctrl;
};

TEST_F(Calls, SourceRuleAndDetailsDocument) {
    CKetDVDPlayerApp& app = App();
    const int32_t windowed = int32_t(WM_NDX_PLAYER_NOTIFY_WINDOWED);
    // A quoted path runs to the closing quote and the rest is ignored. The same path without
    // quotes, further down, is cut at the first space and becomes "/media/My".
    ctrl->PlayDirectory("\"/media/My Movie\" extra", Details("First"), "/data/1", Host(), windowed, nullptr);
    EXPECT_EQ(app.m_sSource, "/media/My Movie");
    EXPECT_EQ(app.m_sTitle, "First");
    // The bracket template gives one line for each actor, joined by a carriage return and line
    // feed. An absent Role leaves its place empty, hence the trailing space after "as".
    EXPECT_EQ(app.GetDetail("Cast/Actor[%Name%] as [%Role%]"), "A as R\r\nB as ");
    EXPECT_EQ(app.GetDetail("Cast/Actor/Name"), "A\r\nB");
    EXPECT_TRUE(app.m_pDVDPlayer);
    EXPECT_EQ(app.m_sDataPath, "/data/1");
    ctrl->PlayDirectory("/media/My Movie", nullptr, "", Host(), windowed, nullptr);
    EXPECT_EQ(app.m_sSource, "/media/My");
    EXPECT_EQ(app.m_sTitle, "");  // without a document the details are gone
    // For a directory an empty data path means no change, so the value of the first call stays.
    EXPECT_EQ(app.m_sDataPath, "/data/1");

    // A drive is its mount point: its video_ts folder, in the case it has on the disc.
    const std::string mount = plat::joinPath(ndx::test::home(), "disc");
    // The folder is made in upper case so that the result shows the name found on disk and not one
    // put together from a fixed spelling.
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(mount, "VIDEO_TS")));
    ctrl->PlayDrive(mount, Details("Disc"), "", Host(), windowed, nullptr);
    EXPECT_EQ(app.m_sSource, plat::joinPath(mount, "VIDEO_TS"));
    EXPECT_EQ(app.m_sTitle, "Disc");

    // PlayFile keeps the document when none comes; its data path is always replaced.
    ctrl->PlayFile("/v/a.mkv", nullptr, "", Host(), windowed, nullptr);
    EXPECT_EQ(app.m_sTitle, "Disc");
    EXPECT_EQ(app.m_sSource, "");
    EXPECT_EQ(app.m_sDataPath, "");
    EXPECT_EQ(app.m_playList, (std::vector<std::string>{"/v/a.mkv"}));
    EXPECT_FALSE(app.m_pDVDPlayer);  // opening one kind destroys the other
    ASSERT_TRUE(app.m_pFilePlayer);
    EXPECT_TRUE(app.m_bFilePlayerActive);
    EXPECT_EQ(app.m_profile.profileName(), "KetFilePlayer");

    // A play list: files added, then an empty AddFile opens the player for them.
    ctrl->ClearFiles(nullptr);
    // With the list cleared and the player closed, the null ActivePlayer below shows that adding
    // files does not open one by itself.
    ctrl->Close(nullptr);
    ctrl->AddFile("/v/1.avi", nullptr, "/d", Host(), windowed, nullptr);
    ctrl->AddFile("/v/2.avi", nullptr, "", Host(), windowed, nullptr);
    EXPECT_EQ(app.ActivePlayer(), nullptr);
    ctrl->AddFile("", nullptr, "", Host(), windowed, nullptr);
    EXPECT_EQ(app.m_playList, (std::vector<std::string>{"/v/1.avi", "/v/2.avi"}));
    ASSERT_TRUE(app.m_pFilePlayer);
    // The empty data path of the later calls did not replace the one given with the first file.
    EXPECT_EQ(app.m_sDataPath, "/d");
    ctrl->Start(nullptr);
    // Calls returns the operations the player window has recorded; the list reaches it as one
    // call, with the files joined by a bar.
    const std::vector<std::string>& calls = app.m_pFilePlayer->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "PlayFiles(/v/1.avi|/v/2.avi)"), calls.end());
    EXPECT_TRUE(app.m_bWindowMode);
}

TEST_F(Calls, FontZoomAndDisplayParameters) {
    CKetDVDPlayerApp& app = App();
    // Each pair is a zoom and the size expected from a base of 20. The zoom is a percentage added
    // to the base: 50 gives 20 + 10 = 30, -25 gives 15, and 33 gives 26 because the fraction is
    // dropped.
    const std::pair<int, int> zooms[] = {{50, 30}, {-25, 15}, {0, 20}, {33, 26}};
    for (const auto& [zoom, size] : zooms) {
        app.m_nFontZoom = zoom;
        ctrl->SetDispParams("Tahoma", 20, 5, 1, 2, 3, 4, 5, 6, 7, nullptr);
        EXPECT_EQ(app.m_disp.fontSize, size) << zoom;
    }
    EXPECT_EQ(app.m_disp.font, "Tahoma");
    EXPECT_EQ(app.m_disp.fontShadow, 5);
    EXPECT_EQ(app.m_disp.selBorderColor, 7u);
    // Stored with blue in the high byte, so this is rgb(0, 64, 128), the fill that the title panel
    // uses for scheme 1.
    EXPECT_EQ(app.m_disp.titleColors[1], 0x804000u);  // not set by the host
}

// The state is 0 for playing, 1 for paused and 2 for stopped, with 4 added in full screen, so
// paused in full screen is 5. The paused flag counts even when the playing flag is off.
TEST_F(Calls, StateTable) {
    CKetDVDPlayerApp& app = App();
    EXPECT_EQ(app.State(), 0);
    ctrl->PlayFile("/v/a.mkv", nullptr, "", Host(), int32_t(WM_NDX_PLAYER_NOTIFY_WINDOWED), nullptr);
    struct Case {
        bool playing, paused, full;
        int32_t state;
    } cases[] = {{false, false, false, 2}, {true, false, false, 0}, {true, true, false, 1}, {false, true, false, 1},
                 {true, false, true, 4},   {true, true, true, 5},   {false, false, true, 6}};
    for (const Case& c : cases) {
        // Sets the two flags directly, so the table needs no real media.
        app.m_pFilePlayer->SetPlayState(c.playing, c.paused);
        if (c.full) app.SetFullscreen();
        else app.SetWindowPos(1, 2, 3, 4);
        int32_t s = -1;
        ctrl->get_State(&s);
        EXPECT_EQ(s, c.state) << c.playing << c.paused << c.full;
    }
    // The last case is a full-screen one, so this also shows that going full screen keeps the
    // window rectangle. The arguments 1, 2, 3, 4 are position and size, which gives right 1 + 3
    // and bottom 2 + 4.
    EXPECT_EQ(app.m_rcWindow, (plat::Rect{1, 2, 4, 6}));
    ctrl->Close(nullptr);
    int32_t s = -1, w = -1;
    ctrl->get_State(&s);
    ctrl->get_CurWindow(&w);
    // After Close the state is again 0, the same value as playing in a window, so a caller must
    // look at the current window to tell the two apart.
    EXPECT_EQ(s, 0);
    EXPECT_EQ(w, 0);
}

// ---- on-screen bitmaps ----

std::vector<uint8_t> Block(int width, int height, int rowsPresent) {
    // Builds a shared bitmap block: a 20-byte header followed by 4 bytes per pixel. rowsPresent is
    // separate from height so that a header can claim more rows than the block really has.
    std::vector<uint8_t> b(20 + size_t(width) * 4 * size_t(rowsPresent), 0);
    // The header starts like the Windows BITMAP structure: type, width, height and bytes per row
    // as 32-bit values, then planes and bits per pixel as 16-bit values at offset 16.
    const int32_t head[4] = {0, width, height, width * 4};
    std::memcpy(b.data(), head, 16);
    const uint16_t planesBits[2] = {1, 32};
    std::memcpy(b.data() + 16, planesBits, 4);
    // Makes every pixel white and leaves its fourth byte, the alpha, at 0.
    for (size_t i = 20; i < b.size(); i += 4) b[i] = b[i + 1] = b[i + 2] = 0xFF;
    return b;
}

TEST_F(Calls, BitmapFromAnotherProcessReachesTheActiveWindow) {
    CKetDVDPlayerApp& app = App();
    ctrl->PlayFile("/v/a.mkv", nullptr, "", Host(), int32_t(WM_NDX_PLAYER_NOTIFY_WINDOWED), nullptr);
    const std::string name = "Global\\KetTVPVR_Image2";
    plat::Process peer;
    plat::ProcessOptions o;
    o.captureStdout = true;
    ASSERT_TRUE(peer.start(std::string(NDX_TEST_BIN_DIR) + "/tvctrl_osd_peer", {"shm", name, "20000"}, o));
    std::string out;
    // The peer prints READY when it is set up, and rendering earlier could find no block to open.
    // The number of reads is limited, so a peer that fails cannot hang the test.
    for (int i = 0; i < 200 && out.find("READY") == std::string::npos; ++i) out += peer.readStdout(100);
    ASSERT_NE(out.find("READY"), std::string::npos);

    // Header plus pixels: 20 + 16 * 16 * 4 = 1044 bytes.
    const int32_t length = 20 + 16 * 16 * 4;
    ctrl->RenderBitmap(name, length, 10, 20, 16, 16, 30, nullptr);
    ASSERT_TRUE(app.m_pFilePlayer->HasOsdImage());
    EXPECT_EQ(app.m_pFilePlayer->OsdImage().argbAt(2, 2) & 0xFFFFFF, 0xFFFFFFu);  // the left half is white
    EXPECT_EQ(app.m_pFilePlayer->OsdImage().argbAt(12, 2) & 0xFFFFFF, 0u);
    // The call passes position and size, while the rectangle holds edges: 10 + 16 = 26 and 20 + 16
    // = 36.
    EXPECT_EQ(app.m_pFilePlayer->OsdRect(), (plat::Rect{10, 20, 26, 36}));
    CBitmapHolder* h = app.m_bitmaps.Find(name);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->transparency, 30);
    // An all-zero rectangle removes the image; the holder stays.
    ctrl->RenderBitmap(name, length, 0, 0, 0, 0, 0, nullptr);
    EXPECT_FALSE(app.m_pFilePlayer->HasOsdImage());
    EXPECT_EQ(app.m_bitmaps.Count(), 1u);
    // So does a length of 0.
    ctrl->RenderBitmap(name, length, 10, 20, 16, 16, 30, nullptr);
    ASSERT_TRUE(app.m_pFilePlayer->HasOsdImage());
    ctrl->RenderBitmap(name, 0, 10, 20, 16, 16, 30, nullptr);
    EXPECT_FALSE(app.m_pFilePlayer->HasOsdImage());
    // The peer is ended only now because it has to keep the block alive through the calls above.
    peer.terminate();
    peer.wait(5000);
}

TEST_F(Calls, HolderPerNameAndRefusedBlocks) {
    CKetDVDPlayerApp& app = App();
    ctrl->PlayFile("/v/a.mkv", nullptr, "", Host(), int32_t(WM_NDX_PLAYER_NOTIFY_WINDOWED), nullptr);
    // The two blocks have names that differ only in case and exist side by side, so the holder
    // count below shows whether the list compares names exactly. The objects stay in scope to keep
    // the blocks open.
    plat::SharedMemory a, b, lying;
    const std::vector<uint8_t> block = Block(8, 4, 4);
    ASSERT_TRUE(a.create("Global\\KetTVPVR_Image", block.size()));
    std::memcpy(a.data(), block.data(), block.size());
    ASSERT_TRUE(b.create("global\\kettvpvr_image", block.size()));
    std::memcpy(b.data(), block.data(), block.size());

    ctrl->RenderBitmap("Global\\KetTVPVR_Image", 0, 0, 0, 8, 4, 0, nullptr);
    // The same name at another position must update the holder already there and not add a second
    // one.
    ctrl->RenderBitmap("Global\\KetTVPVR_Image", 0, 1, 1, 8, 4, 0, nullptr);
    EXPECT_EQ(app.m_bitmaps.Count(), 1u);  // one name, one holder
    EXPECT_FALSE(app.m_pFilePlayer->HasOsdImage());  // not the player's name: kept only
    ctrl->RenderBitmap("global\\kettvpvr_image", 0, 0, 0, 8, 4, 0, nullptr);
    EXPECT_EQ(app.m_bitmaps.Count(), 2u);  // names differing in case
    ctrl->RenderBitmap("Global\\NoSuchBlock", 0, 0, 0, 8, 4, 0, nullptr);
    EXPECT_EQ(app.m_bitmaps.Count(), 2u);  // no block: nothing changes

    // A header claiming more rows than the block holds gives no bitmap.
    const std::vector<uint8_t> shortBlock = Block(8, 400, 4);
    ASSERT_TRUE(lying.create("Global\\KetTVPVR_Image2", shortBlock.size()));
    std::memcpy(lying.data(), shortBlock.data(), shortBlock.size());
    ctrl->RenderBitmap("Global\\KetTVPVR_Image2", 0, 0, 0, 8, 4, 0, nullptr);
    // The name still gets its holder; only the bitmap in it stays null.
    ASSERT_TRUE(app.m_bitmaps.Find("Global\\KetTVPVR_Image2"));
    EXPECT_TRUE(app.m_bitmaps.Find("Global\\KetTVPVR_Image2")->bitmap.isNull());
    EXPECT_FALSE(app.m_pFilePlayer->HasOsdImage());

    // Close starts a fresh list.
    ctrl->Close(nullptr);
    EXPECT_EQ(app.m_bitmaps.Count(), 0u);
}

TEST_F(Calls, PictureObjectsAreTakenOver) {
    CKetDVDPlayerApp& app = App();
    ctrl->PlayFile("/v/a.mkv", nullptr, "", Host(), int32_t(WM_NDX_PLAYER_NOTIFY_WINDOWED), nullptr);
    plat::Image img(6, 6);
    img.fill(0xFF102030);
    auto picture = plat::makeObject<CNDXPicture>(img);
    // The picture is passed as an object, so no shared block has to exist under this name.
    ctrl->RenderBitmapEx(picture, "Global\\KetTVPVR_Image2", 36, 4, 4, 6, 6, 0, nullptr);
    EXPECT_FALSE(picture->HasImage());  // the holder owns it now
    ASSERT_TRUE(app.m_pFilePlayer->HasOsdImage());
    // Here the alpha byte is compared too, since the image is taken over whole with its opaque
    // pixels.
    EXPECT_EQ(app.m_pFilePlayer->OsdImage().argbAt(1, 1), 0xFF102030u);
    // Something that is not a picture leaves the holder without a bitmap.
    ctrl->RenderBitmapEx(plat::makeObject<plat::xml::DomDocumentServer>(), "Global\\KetTVPVR_Image2", 36, 4, 4, 6, 6,
                         0, nullptr);
    // The earlier image must also leave the screen, and not stay behind from the first call.
    EXPECT_FALSE(app.m_pFilePlayer->HasOsdImage());
}

// The values are asked for through the dispatch interface, by member number 1, the way an outside
// caller reaches them, and not by a direct C++ call.
TEST(PlayerApp, DataProviderForwardsToThePanelDrawing) {
    CKetDVDPlayerApp app;
    ASSERT_TRUE(app.InitInstance());
    plat::Dispatch* provider = app.m_pDataProvider.get();
    // Starts as "x" so that the empty result below proves the call wrote to it.
    std::string v = "x";
    EXPECT_EQ(plat::invokeHelper(provider, 1, plat::InvokeKind::Method, &v, std::string("Elapsed")), plat::S_OK);
    EXPECT_EQ(v, "");  // no panel drawing
    Panel panel;
    app.m_pDataProvider->SetSource(&panel);
    EXPECT_EQ(plat::invokeHelper(provider, 1, plat::InvokeKind::Method, &v, std::string("Elapsed")), plat::S_OK);
    EXPECT_EQ(v, "0:42");
    // An unknown name is not an error: the call still succeeds and the answer is empty.
    EXPECT_EQ(plat::invokeHelper(provider, 1, plat::InvokeKind::Method, &v, std::string("Unknown")), plat::S_OK);
    EXPECT_EQ(v, "");
    EXPECT_TRUE(dynamic_cast<IDVDDataProvider*>(provider));
    // The panel is destroyed before the application object, as it was declared later, so the
    // provider must let go of it first.
    app.m_pDataProvider->SetSource(nullptr);
}

// The player window inside the shell's frame (window mode) or over the screen.
TEST_F(Calls, PlayerRectangleInTheFrameAndFullScreen) {
    CKetDVDPlayerApp& app = App();
    // A fixed rectangle makes the expected values independent of the real screen size.
    app.m_rcFullScreen = plat::Rect{0, 0, 800, 600};
    struct Case {
        bool maximised;
        uint32_t notify;
        bool dvd;
        plat::Rect expected;
    } cases[] = {
        {false, WM_NDX_PLAYER_NOTIFY_WINDOWED, true, {112, 86, 888, 638}},
        {true, WM_NDX_PLAYER_NOTIFY_WINDOWED, true, {100, 82, 900, 650}},
        {false, WM_NDX_PLAYER_NOTIFY_WINDOWED, false, {112, 86, 888, 638}},
        {false, WM_NDX_PLAYER_NOTIFY, true, {-4, -4, 804, 604}},  // over the frame's sizing border
        {false, WM_NDX_PLAYER_NOTIFY, false, {0, 0, 800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maximised) + " " + std::to_string(c.notify) + " " + std::to_string(c.dvd));
        // A new frame for each case, as the maximised state is chosen when it is created.
        playertest::ShellFrame frame;
        ASSERT_TRUE(frame.Create(plat::Rect{100, 50, 900, 650}, c.maximised));
        if (c.dvd) ctrl->PlayDirectory("/m", nullptr, "", int32_t(frame.handle()), int32_t(c.notify), nullptr);
        else ctrl->PlayFile("/m.avi", nullptr, "", int32_t(frame.handle()), int32_t(c.notify), nullptr);
        CPlayerWindow* p = app.ActivePlayer();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->windowRect(), c.expected);
        // The window mode follows from the notify message the caller passes; there is no separate
        // argument for it.
        EXPECT_EQ(app.m_bWindowMode, c.notify != WM_NDX_PLAYER_NOTIFY);
        EXPECT_EQ(plat::getParent(p->handle()), frame.handle());
        EXPECT_EQ(plat::getClassName(p->handle()), c.dvd ? "KetDVDClass" : "KetFileClass");
        EXPECT_EQ(plat::getWindowText(p->handle()), c.dvd ? "Ket DVD" : "Ket File");
        // Closed inside the loop, because the player is a child of this frame and the frame goes
        // at the end of the pass.
        ctrl->Close(nullptr);
    }
}

// The shell stand-in answers as the frame does, for the player windows' own tests.
TEST_F(Calls, ShellStandInAnswersMessagesAndHomeControl) {
    using namespace ndx::ui;
    playertest::ShellFrame frame;
    ASSERT_TRUE(frame.Create(plat::Rect{0, 0, 320, 240}));
    EXPECT_EQ(plat::findWindow("NuvadexClass", {}), frame.handle());
    frame.messageAnswers = {1, 0};
    CShowMessageRequest req;
    std::strcpy(req.text, "Delete the mark?");
    EXPECT_EQ(plat::sendMessage(frame.handle(), WM_NDX_SHOW_MESSAGE, 0, plat::LParam(&req)), 1);
    EXPECT_EQ(plat::sendMessage(frame.handle(), WM_NDX_SHOW_MESSAGE, 0, plat::LParam(&req)), 0);
    EXPECT_EQ(plat::sendMessage(frame.handle(), WM_NDX_SHOW_MESSAGE, 0, plat::LParam(&req)), 0);  // script ended
    EXPECT_EQ(frame.messagesShown.size(), 3u);
    EXPECT_EQ(frame.messagesShown[0], "Delete the mark?");

    frame.devices = {{4, "Lamp"}, {9, "Fan"}};
    // The meaning of the first parameter, seen in these calls: 0 returns the number of devices,
    // 101 copies the second device's name and returns its number 9, and 3 switches the device
    // given in the second parameter on. The unknown 7 returns 0 and switches nothing.
    EXPECT_EQ(plat::sendMessage(frame.handle(), WM_NDX_HOME_CONTROL, 0, 0), 2);
    char name[256] = {};
    EXPECT_EQ(plat::sendMessage(frame.handle(), WM_NDX_HOME_CONTROL, 101, plat::LParam(name)), 9);
    EXPECT_STREQ(name, "Fan");
    EXPECT_EQ(plat::sendMessage(frame.handle(), WM_NDX_HOME_CONTROL, 3, 9), 1);
    EXPECT_EQ(plat::sendMessage(frame.handle(), WM_NDX_HOME_CONTROL, 7, 0), 0);
    EXPECT_EQ(frame.switched, (std::vector<std::pair<int, bool>>{{9, true}}));

    // Posted messages wait in the queue, so the loop below has to run before the frame counts
    // them. The time limit ends the wait if one never arrives.
    plat::postMessage(frame.handle(), WM_NDX_PLAYER_NOTIFY_WINDOWED, 2, 0);
    plat::postMessage(frame.handle(), WM_NDX_PLAYER_INFO, 5, 0);
    plat::LoopOptions o;
    o.timeoutMs = 5000;
    plat::runUntil([&] { return frame.received.size() >= 2; }, o);
    EXPECT_EQ(frame.Count(WM_NDX_PLAYER_NOTIFY_WINDOWED), 1u);
    EXPECT_EQ(frame.Count(WM_NDX_PLAYER_INFO), 1u);
}

// The design manager: the scale and menu lines for the player window, and a panel drawn
// with the component's data provider asking the panel being drawn.
TEST_F(Calls, DesignManagerScaleMenuLinesAndPanelValues) {
    CKetDVDPlayerApp& app = App();
    auto mgr = plat::makeObject<playertest::UIMgr>();
    mgr->scaleNum = 3;
    mgr->scaleDen = 4;
    ctrl->SetUIMgr(mgr, nullptr);
    int32_t n = 0, d = 0;
    app.GetUIScale(&n, &d);
    // Packs both numbers into one check: 11 means 1 over 1.
    EXPECT_EQ(n * 10 + d, 11);  // no player window: 1/1
    EXPECT_TRUE(app.DrawMenuLine("a", "b", 100, 20, 1, true).isNull());
    // Setting the same manager twice must not take another reference, or it would outlive the
    // Close at the end of the test.
    const uint32_t refs = mgr->refCount();
    ctrl->SetUIMgr(mgr, nullptr);  // the same manager again changes nothing
    EXPECT_EQ(mgr->refCount(), refs);

    ctrl->PlayFile("/m.avi", nullptr, "", Host(), int32_t(WM_NDX_PLAYER_NOTIFY_WINDOWED), nullptr);
    app.GetUIScale(&n, &d);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(d, 4);
    // Pairs of the caller's line kind and the manager's type; a kind outside the table, such as 9,
    // falls back to the normal line.
    const std::pair<int32_t, int32_t> kinds[] = {{0, mnNormal}, {1, mnMenu}, {2, mnPick}, {3, mnLeftRight}, {9, mnNormal}};
    for (const auto& [kind, type] : kinds) {
        // Cleared on each pass, so that the comparison below sees the calls of one line only.
        mgr->calls.clear();
        plat::Image line = app.DrawMenuLine("Audio", "English", 120, 30, kind, kind == 2);
        ASSERT_EQ(line.width(), 120);
        // The order matters: the scale rectangle is set before the line is drawn and cleared after
        // it, so that it does not affect later drawing. The last value is the selected flag, true
        // only for kind 2.
        EXPECT_EQ(mgr->calls, (std::vector<std::string>{"SetUIScaleRect",
                                                        "DrawMenuLine(Audio,English," + std::to_string(type) + "," +
                                                            (kind == 2 ? "1" : "0") + ")",
                                                        "ClearUIScaleRect"}));
    }

    mgr->rects[{"moviePanels", "progPanel", 0, 0}] = plat::Rect{0, 0, 200, 60};
    mgr->variables[{"moviePanels", "progPanel"}] = {"Elapsed", "Unknown"};
    Panel panel;
    app.m_pDataProvider->SetSource(&panel);
    plat::DispatchRef pict;
    ASSERT_EQ(mgr->DrawUI("moviePanels", "progPanel", -1, app.m_pDataProvider, &pict), plat::S_OK);
    // Detached at once, because the panel is a local object and must not be asked after this test.
    app.m_pDataProvider->SetSource(nullptr);
    // The requests were made during the drawing and in the listed order; the unknown name was
    // answered with an empty value.
    EXPECT_EQ(mgr->asked, (std::vector<std::string>{"Elapsed=0:42", "Unknown="}));
    ASSERT_TRUE(dynamic_cast<CNDXPicture*>(pict.get()));
    EXPECT_EQ(dynamic_cast<CNDXPicture*>(pict.get())->Image().width(), 200);

    ctrl->Close(nullptr);
    EXPECT_FALSE(app.m_pUIMgr);  // Close lets the manager go
}

TEST(PlayerApp, MaskRegionAndTransparentDrawing) {
    plat::Image img(4, 2);
    img.fill(0xFF00FF00);
    img.setArgb(1, 0, 0xFFFF0000);  // pure red: the key
    img.setArgb(2, 1, 0xFFFF0000);
    // The key is given with red in the low byte, while the image stores red in its third byte, so
    // 0x0000FF matches the pixels set as 0xFFFF0000.
    plat::Image mask = MakeMask(img, 0x0000FF);
    EXPECT_EQ(mask.argbAt(1, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(mask.argbAt(0, 0) & 0xFFFFFF, 0u);
    // MakeMask changes the image it is given, so a caller who still needs the key colour has to
    // keep a copy.
    EXPECT_EQ(img.argbAt(1, 0) & 0xFFFFFF, 0u);  // the key turned black

    plat::Image target(4, 2);
    target.fill(0xFF0000FF);
    // Needs the image and the mask from the same MakeMask call: where the mask is white the blue
    // target stays, elsewhere the green pixel is copied.
    DrawTransparent(target, plat::Rect{0, 0, 4, 2}, img, plat::Rect{0, 0, 4, 2}, mask);
    EXPECT_EQ(target.argbAt(1, 0) & 0xFFFFFF, 0x0000FFu);  // the target shows through
    EXPECT_EQ(target.argbAt(0, 0) & 0xFFFFFF, 0x00FF00u);

    plat::Image shape(5, 2);
    shape.fill(0xFFFF0000);
    // Row 0 has white pixels at 1, 2 and 4; the rest of the shape is the key colour.
    shape.setArgb(1, 0, 0xFFFFFFFF);
    shape.setArgb(2, 0, 0xFFFFFFFF);
    shape.setArgb(4, 0, 0xFFFFFFFF);
    const std::vector<plat::Rect> region = BitmapToRegion(shape, 0x0000FF);
    // Each run of pixels that are not the key becomes one rectangle, with right and bottom
    // exclusive: pixels 1 and 2 give {1, 0, 3, 1}. The second row is all key colour and adds
    // nothing.
    EXPECT_EQ(region, (std::vector<plat::Rect>{{1, 0, 3, 1}, {4, 0, 5, 1}}));
}

TEST(PlayerApp, DecoderRowsOutsideTheTableAndInstalledFilters) {
    // There are 13 rows, so valid indexes run from 0 to 12 and 13 is the first one outside.
    EXPECT_EQ(CheckDecoders(DecoderTable::FileAudio), 13);
    EXPECT_EQ(CheckDecoders(DecoderTable::FileVideo), 13);
    std::string name = "x";
    EXPECT_FALSE(DecoderData(DecoderTable::FileAudio, 13, &name));
    // A row outside the table empties the name, so the "x" from above is gone.
    EXPECT_EQ(name, "");
    // The last rows are the media layer's own decoders (its disc sound decoder answers the
    // audio row's name).
    EXPECT_TRUE(DecoderData(DecoderTable::FileAudio, 12, &name));
    // The name may be left out by passing null. The check after this still sees the name written
    // by the audio call before it.
    EXPECT_TRUE(DecoderData(DecoderTable::FileVideo, 12, nullptr));
    EXPECT_EQ(name, "Microsoft MPEG-1/DD Audio Decoder");
    // A row inside the table can be false as well, when its decoder is not installed, but then the
    // name is filled in. An empty name is what marks a row that does not exist.
    EXPECT_FALSE(DecoderData(DecoderTable::DvdAudio, 8, &name));
    EXPECT_EQ(name, "AC3Filter");
}

} // namespace
