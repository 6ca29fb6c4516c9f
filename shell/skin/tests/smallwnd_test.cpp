// The small skinned windows offscreen: the zoom control over a recording TV view and a
// recording browser frame, the screen saver on the suite clock with its plasma, the colour
// selector's wheel and "Apply" over the default design's "Dynamic" colours, and the toolbar
// and image button in their four states against reviewed reference pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <span>

#include "design/colors.h"
#include "designshot/shot.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/testclock.h"
#include "plat/com/variant.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "popup_fixture.h"
#include "skin/extoolbar.h"
#include "skin/imagebutton.h"
#include "skin/screensaver.h"
#include "skin/selcolor.h"
#include "skin/zoomctrl.h"

using plat::Rect;
using namespace poptest;
using ZStep = CTVOsdSink::ZoomStep;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new menutest::SkinEnvironment("skin_smallwnd_tests"));

const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/skin_smallwnd";

template <class F>
bool WaitFor(F done, int ms = 20000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 5;
    plat::runUntil(done, o);
    return done();
}

void CheckReference(const plat::Image& shot, const std::string& name) {
    ASSERT_FALSE(shot.isNull()) << name;
    std::filesystem::create_directories(kOut);
    shot.save(kOut + "/" + name + ".png", "PNG");
    const plat::Image reference = plat::Image::load(std::string(NDX_TEST_DATA) + "/" + name + ".png");
    ASSERT_FALSE(reference.isNull()) << "reference missing; the render is in " << kOut;
    const ShotDiff diff = CompareShots(shot, reference);
    if (!diff.matches() && !diff.picture.isNull()) diff.picture.save(kOut + "/" + name + "-diff.png", "PNG");
    EXPECT_TRUE(diff.matches()) << name << ": " << diff.differing << " pixels differ; see " << kOut;
}

// --- zoom control ----------------------------------------------------------------------------

// The TV control's calls as the zoom control makes them: id and integer arguments.
class RecordingControl : public plat::Dispatch {
public:
    plat::HResult invoke(plat::DispId id, plat::InvokeKind, std::span<plat::Variant> args, plat::Variant*) override {
        std::string line = std::to_string(id);
        for (const plat::Variant& a : args) line += " " + std::to_string(a.toInt32());
        calls.push_back(line);
        return plat::S_OK;
    }
    std::vector<std::string> calls;
};

// The TV view's zoom family as the live TV view keeps it: the channel's and the playback
// values, each step recorded.
class ZoomSink : public RecordingSink {
public:
    void Zoom(ZStep s) override {
        steps.push_back(s);
        const bool play = playing;
        int& zx = v[play ? 2 : 0];
        int& zy = v[play ? 3 : 1];
        int& ox = v[play ? 6 : 4];
        int& oy = v[play ? 7 : 5];
        switch (s) {
        case ZStep::BothDown: --zx, --zy; break;
        case ZStep::BothUp: ++zx, ++zy; break;
        case ZStep::XDown: --zx; break;
        case ZStep::XUp: ++zx; break;
        case ZStep::YDown: --zy; break;
        case ZStep::YUp: ++zy; break;
        case ZStep::OffsetXDown: --ox; break;
        case ZStep::OffsetXUp: ++ox; break;
        case ZStep::OffsetYDown: --oy; break;
        case ZStep::OffsetYUp: ++oy; break;
        case ZStep::CropMore:
            for (int i = 8; i < 12; ++i) ++v[static_cast<size_t>(i)];
            break;
        case ZStep::CropLess:
            for (int i = 8; i < 12; ++i)
                if (v[static_cast<size_t>(i)] > 0) --v[static_cast<size_t>(i)];
            break;
        case ZStep::Reset: zx = zy = ox = oy = 0; break;
        }
    }
    ZoomValues GetZoomValues() override { return v; }
    void SetZoomValues(const ZoomValues& values) override {
        calls.push_back("set values");
        v = values;
    }
    bool IsPlayingRecording() override { return playing; }
    plat::Dispatch* GetTVControl() override { return ctrl.get(); }
    plat::Ref<RecordingControl> ctrl = plat::makeObject<RecordingControl>();
    bool RenderShared(plat::Window* popup, const plat::Image& bitmap, int level) override {
        calls.push_back("shared " + std::to_string(level));
        lastPopup = popup;
        lastPicture = bitmap;
        return composer;
    }
    ZoomValues v{};
    bool playing = false;
    bool composer = false;
    std::vector<ZStep> steps;
};

struct ZoomFixture : PopFixture {
    ZoomSink sink;
    plat::Window tv;
    ZoomFixture() {
        plat::CreateParams cp;
        cp.className = "NuvadexTVViewTest";
        cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
        cp.rect = Rect::fromSize(100, 100, 800, 600);
        cp.parent = f.handle();
        tv.create(cp);
        sink.window = &tv;
        sink.video = false;
        f.m_pTVOsdSink = &sink;
    }
};

// Each value line steps the TV view with Left and Right, the highlighted line shows its
// values, the plus key on the buttons resets, Escape puts the opening values back.
TEST(ZoomControl, TVTargetStepsShowsResetsAndRestores) {
    ZoomFixture fx;
    // A language that knows the control's keys.
    SetSkinTranslator([](const std::string& t) { return t.starts_with("@") ? t.substr(1) : t; });
    fx.sink.v = {0, 0, 3, 3, 0, 0, 0, 0, 2, 0, 1, 1};
    CZoomCtrl zoom;
    ASSERT_TRUE(zoom.OpenOverTV());
    EXPECT_EQ(zoom.m_pTVView, &fx.sink);
    EXPECT_EQ(zoom.m_Saved, fx.sink.v);
    EXPECT_EQ(zoom.windowRect().height(), 9 * 40);
    EXPECT_EQ(zoom.m_aTexts[0], "<Zoom>");
    EXPECT_EQ(zoom.m_aTexts[2], "<Move X>");
    EXPECT_EQ(zoom.m_aTexts[8], "Cancel");

    // Two Right steps on the zoom line from 0, 0 show "-2,-2".
    fx.Key(zoom, plat::VK_RIGHT);
    fx.Key(zoom, plat::VK_RIGHT);
    EXPECT_EQ(zoom.ValueText(0), "   -2,-2");
    // The six lines, Left then Right (the minus and plus keys alike).
    const ZStep left[] = {ZStep::BothUp, ZStep::XUp, ZStep::OffsetXDown, ZStep::YUp, ZStep::OffsetYDown, ZStep::CropLess};
    const ZStep right[] = {ZStep::BothDown, ZStep::XDown, ZStep::OffsetXUp, ZStep::YDown, ZStep::OffsetYUp, ZStep::CropMore};
    fx.sink.steps.clear();
    for (int line = 0; line < 6; ++line) {
        zoom.m_nCurLine = line;
        fx.Key(zoom, plat::VK_LEFT);
        fx.Key(zoom, plat::VK_ADD);
    }
    ASSERT_EQ(fx.sink.steps.size(), 12u);
    for (int line = 0; line < 6; ++line) {
        EXPECT_EQ(fx.sink.steps[static_cast<size_t>(2 * line)], left[line]) << line;
        EXPECT_EQ(fx.sink.steps[static_cast<size_t>(2 * line + 1)], right[line]) << line;
    }
    // A positive value carries "+", a value of 0 shows nothing; crop shows its first two.
    zoom.m_nCurLine = 2;
    fx.Key(zoom, plat::VK_RIGHT);
    EXPECT_EQ(zoom.ValueText(2), "   +1");
    EXPECT_EQ(zoom.ValueText(4), "");
    EXPECT_EQ(zoom.ValueText(5), "   +2,+1");
    // While a recording plays the playback values show.
    fx.sink.playing = true;
    EXPECT_EQ(zoom.ValueText(0), "   +3,+3");
    fx.sink.playing = false;

    // The plus key on the buttons resets although the highlight stays there.
    fx.Key(zoom, plat::VK_UP);
    fx.Key(zoom, plat::VK_UP);
    fx.Key(zoom, plat::VK_UP);  // from the first line up to the buttons
    EXPECT_EQ(zoom.m_nCurLine, CZoomCtrl::kButtonLine);
    fx.sink.steps.clear();
    fx.Key(zoom, plat::VK_OEM_PLUS);
    EXPECT_EQ(fx.sink.steps, std::vector<ZStep>{ZStep::Reset});
    EXPECT_EQ(zoom.m_nCurLine, CZoomCtrl::kButtonLine);
    EXPECT_EQ(zoom.ValueText(0), "");

    // Escape: the opening values back in the settings and on the control (zoom and offsets
    // of the channel, and the crop as well, so picture and settings agree); it closes.
    fx.sink.ctrl->calls.clear();
    fx.Key(zoom, plat::VK_ESCAPE);
    EXPECT_FALSE(zoom.exists());
    EXPECT_EQ(fx.sink.v, zoom.m_Saved);
    EXPECT_EQ(fx.sink.ctrl->calls, (std::vector<std::string>{"40 0 0 0 0", "88 2 0 1 1"}));
    EXPECT_NE(std::find(fx.sink.calls.begin(), fx.sink.calls.end(), "set values"), fx.sink.calls.end());
    SetSkinTranslator(nullptr);
}

// Over the video the control joins the view's composer at level 82, and leaves it when it
// closes; Apply keeps the steps.
TEST(ZoomControl, OverTheVideoThroughTheComposer) {
    ZoomFixture fx;
    fx.sink.video = true;
    fx.sink.composer = true;
    CZoomCtrl zoom;
    ASSERT_TRUE(zoom.OpenOverTV());
    fx.Paint(zoom);
    EXPECT_NE(std::find(fx.sink.calls.begin(), fx.sink.calls.end(), "shared 82"), fx.sink.calls.end());
    EXPECT_EQ(fx.sink.lastPopup, &zoom);
    fx.Key(zoom, plat::VK_RIGHT);
    // Apply: Down to the buttons, Right to "Apply", Enter.
    zoom.m_nCurLine = CZoomCtrl::kButtonLine;
    zoom.m_nCurCol = 1;
    fx.Key(zoom, plat::VK_RETURN);
    EXPECT_FALSE(zoom.exists());
    EXPECT_EQ(fx.sink.v[0], -1);
    EXPECT_EQ(fx.sink.calls.back(), "shared 0");
}

// The browser frame as the zoom control drives it, every step recorded.
class BrowserTarget : public CZoomBrowserTarget {
public:
    plat::Window* GetZoomWindow() override { return &wnd; }
    void ZoomIn() override { ops.push_back("ZoomIn"), ++m_nZoomX, ++m_nZoomY; }
    void ZoomOut() override { ops.push_back("ZoomOut"), --m_nZoomX, --m_nZoomY; }
    void WidenH() override { ops.push_back("WidenH"), ++m_nZoomX; }
    void NarrowH() override { ops.push_back("NarrowH"), --m_nZoomX; }
    void WidenV() override { ops.push_back("WidenV"), ++m_nZoomY; }
    void NarrowV() override { ops.push_back("NarrowV"), --m_nZoomY; }
    void MoveLeft() override { ops.push_back("MoveLeft"), --m_nOffsetX; }
    void MoveRight() override { ops.push_back("MoveRight"), ++m_nOffsetX; }
    void MoveUp() override { ops.push_back("MoveUp"), --m_nOffsetY; }
    void MoveDown() override { ops.push_back("MoveDown"), ++m_nOffsetY; }
    void IncEdges() override {
        ops.push_back("IncEdges");
        for (int& e : m_nEdges) ++e;
    }
    void DecEdges() override {
        ops.push_back("DecEdges");
        for (int& e : m_nEdges) e = std::max(e - 1, 0);
    }
    void ResetZoom() override {
        ops.push_back("ResetZoom");
        m_nZoomX = m_nZoomY = m_nOffsetX = m_nOffsetY = 0;
    }
    void SetZoom(int zx, int zy, int ox, int oy) override {
        ops.push_back("SetZoom " + std::to_string(zx) + " " + std::to_string(zy) + " " + std::to_string(ox) + " " +
                      std::to_string(oy));
    }
    plat::Window wnd;
    std::vector<std::string> ops;
};

TEST(ZoomControl, BrowserTargetStepsResetsAndRestores) {
    PopFixture fx;
    BrowserTarget b;
    plat::CreateParams cp;
    cp.className = "NuvadexBrowserTest";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = Rect::fromSize(50, 50, 900, 700);
    cp.parent = fx.f.handle();
    ASSERT_TRUE(b.wnd.create(cp));
    b.m_nZoomX = 2;
    b.m_nEdges = {1, 1, 1, 1};
    CZoomCtrl zoom;
    ASSERT_TRUE(zoom.OpenOverBrowser(&b));
    EXPECT_EQ(zoom.m_pBrowserFrame, &b);
    EXPECT_EQ(zoom.m_pTVView, nullptr);
    EXPECT_EQ(zoom.windowRect().height(), 9 * 40);
    for (int line = 0; line < 6; ++line) {
        zoom.m_nCurLine = line;
        fx.Key(zoom, plat::VK_SUBTRACT);
        fx.Key(zoom, plat::VK_RIGHT);
    }
    const std::vector<std::string> want = {"ZoomOut", "ZoomIn",    "NarrowH", "WidenH",   "MoveLeft", "MoveRight",
                                           "NarrowV", "WidenV",    "MoveUp",  "MoveDown", "DecEdges", "IncEdges"};
    EXPECT_EQ(b.ops, want);
    // Clicks at the ends of a value line act as Left and Right.
    b.ops.clear();
    zoom.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(5, 40 + 10));
    zoom.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(zoom.clientRect().width() - 5, 40 + 10));
    EXPECT_EQ(b.ops, (std::vector<std::string>{"NarrowH", "WidenH"}));
    // "Reset" on the button line keeps the control open.
    b.ops.clear();
    zoom.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(5, 6 * 40 + 10));
    fx.Pump();
    EXPECT_EQ(b.ops, std::vector<std::string>{"ResetZoom"});
    EXPECT_TRUE(zoom.exists());
    // Escape: the saved values back on the frame, applied.
    b.ops.clear();
    fx.Key(zoom, plat::VK_ESCAPE);
    EXPECT_FALSE(zoom.exists());
    EXPECT_EQ(b.ops, std::vector<std::string>{"SetZoom 2 0 0 0"});
    EXPECT_EQ(b.m_nZoomX, 2);
    EXPECT_EQ(b.m_nEdges, (std::array<int, 4>{1, 1, 1, 1}));
}

// --- screen saver ------------------------------------------------------------------------------

class Receiver : public plat::Window {
public:
    Receiver() {
        onMessageRange(plat::WM_KEYDOWN, plat::WM_KEYDOWN, [this](plat::MessageId m, plat::WParam w, plat::LParam) {
            got.emplace_back(m, w);
            return plat::LResult(0);
        });
        onMessageRange(plat::WM_MOUSEMOVE, plat::WM_LBUTTONDOWN, [this](plat::MessageId m, plat::WParam w, plat::LParam) {
            got.emplace_back(m, w);
            return plat::LResult(0);
        });
        onMessageRange(plat::WM_APPCOMMAND, plat::WM_APPCOMMAND, [this](plat::MessageId m, plat::WParam w, plat::LParam) {
            got.emplace_back(m, w);
            return plat::LResult(1);
        });
        EXPECT_TRUE(create({}));
    }
    std::vector<std::pair<plat::MessageId, plat::WParam>> got;
};

class Saver : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plat::startTestClock(ndx::test::home() + "/clock", 5'000'000)); }
};

// The logo of the resource library; every 5 seconds the next of the five places, the
// centre again after five changes.
TEST_F(Saver, LogoFromTheLibraryMovesEveryFiveSeconds) {
    PopFixture fx;
    CScreenSaver saver;
    saver.m_sResFolder = NDX_STAGE_DIR;
    ASSERT_TRUE(saver.Create(fx.f.handle(), Rect::fromSize(0, 0, 800, 600)));
    EXPECT_EQ(saver.m_nLogoW, 160);
    EXPECT_EQ(saver.m_nLogoH, 90);
    EXPECT_EQ(saver.m_nBitsSize, 160 * 4 * 90);
    EXPECT_EQ(saver.m_Plasma.m_nAlpha, 40);
    EXPECT_EQ(saver.m_nPlace, 0);
    const plat::Point want[] = {{320, 255}, {0, 255}, {320, 0}, {640, 255}, {320, 510}, {320, 255}};
    EXPECT_EQ(saver.m_ptLogo, want[0]);
    for (int i = 1; i <= 5; ++i) {
        plat::advanceTestClock(4900);
        WaitFor([] { return false; }, 100);
        EXPECT_EQ(saver.m_nPlace, (i - 1) % 5) << "moved before its 5 seconds";
        plat::advanceTestClock(100);
        ASSERT_TRUE(WaitFor([&] { return saver.m_nPlace == i % 5; })) << i;
        EXPECT_EQ(saver.m_ptLogo, want[i]) << i;
    }
}

// Without the library the blue 30 x 30 square stands in; the plasma changes only the
// logo's non-black pixels, frame by frame.
TEST_F(Saver, PlasmaShimmersOverTheColouredPixelsOnly) {
    PopFixture fx;
    {
        CScreenSaver blue;
        blue.m_sResFolder = ndx::test::home() + "/none";
        ASSERT_TRUE(blue.Create(fx.f.handle(), Rect::fromSize(0, 0, 400, 300)));
        EXPECT_EQ(blue.m_nLogoW, 30);
        EXPECT_EQ(blue.m_bmpLogo.colorAt(15, 15), plat::rgb(0, 0, 255));
    }
    CScreenSaver saver;
    // A logo of 21 pixels (rows padded) half black, half grey.
    saver.m_bmpLogo = plat::Image(21, 10);
    {
        plat::Canvas dc(saver.m_bmpLogo);
        dc.fillRect({0, 0, 21, 10}, plat::rgb(0, 0, 0));
        dc.fillRect({11, 0, 21, 10}, plat::rgb(128, 128, 128));
    }
    ASSERT_TRUE(saver.Create(fx.f.handle(), Rect::fromSize(0, 0, 400, 300)));
    const plat::Image first = saver.ShownLogo();
    for (int x = 0; x < 11; ++x) EXPECT_EQ(first.colorAt(x, 5), plat::rgb(0, 0, 0)) << x;
    int changed = 0;
    for (int x = 11; x < 21; ++x) changed += first.colorAt(x, 5) != plat::rgb(128, 128, 128);
    EXPECT_GT(changed, 0);
    plat::advanceTestClock(60);
    ASSERT_TRUE(WaitFor([&] {
        plat::advanceTestClock(30);
        return saver.ShownLogo().colorAt(15, 5) != first.colorAt(15, 5) || saver.ShownLogo().colorAt(20, 9) != first.colorAt(20, 9);
    }));
    for (int y = 0; y < 10; ++y) EXPECT_EQ(saver.ShownLogo().colorAt(3, y), plat::rgb(0, 0, 0));
}

// A key ends the saver and reaches the window that had the focus; a click arrives there as
// a pointer move; moving the pointer and the system's own saver command change nothing.
TEST_F(Saver, InputEndsItAndGoesOnToThePreviousWindow) {
    PopFixture fx;
    Receiver prev;
    CScreenSaver saver;
    saver.m_sResFolder = NDX_STAGE_DIR;
    saver.m_pPrevFocus = prev.handle();
    ASSERT_TRUE(saver.Create(fx.f.handle(), Rect::fromSize(0, 0, 800, 600)));
    saver.send(plat::WM_MOUSEMOVE, 0, plat::makeLParam(10, 10));
    saver.send(plat::WM_MOUSEMOVE, 0, plat::makeLParam(300, 200));
    EXPECT_EQ(saver.send(plat::WM_SYSCOMMAND, 0xF140, 0), 0);
    EXPECT_TRUE(saver.exists());
    EXPECT_EQ(fx.f.activity, 0);
    saver.send(plat::WM_KEYDOWN, 'A', 0);
    EXPECT_FALSE(saver.exists());
    EXPECT_EQ(fx.f.activity, 1);
    ASSERT_EQ(prev.got.size(), 1u);
    EXPECT_EQ(prev.got[0], (std::pair<plat::MessageId, plat::WParam>{plat::WM_KEYDOWN, 'A'}));

    ASSERT_TRUE(saver.Create(fx.f.handle(), Rect::fromSize(0, 0, 800, 600)));
    saver.send(plat::WM_LBUTTONDOWN, 1, plat::makeLParam(40, 50));
    EXPECT_FALSE(saver.exists());
    ASSERT_EQ(prev.got.size(), 2u);
    EXPECT_EQ(prev.got[1].first, plat::WM_MOUSEMOVE);

    ASSERT_TRUE(saver.Create(fx.f.handle(), Rect::fromSize(0, 0, 800, 600)));
    EXPECT_EQ(saver.send(plat::WM_APPCOMMAND, 0, 0), 1);
    EXPECT_FALSE(saver.exists());
    ASSERT_EQ(prev.got.size(), 3u);
    EXPECT_EQ(prev.got[2].first, plat::WM_APPCOMMAND);
}

// The palette's runs, the cosine table and a 24-bit buffer whose rows are padded.
TEST(Plasma, TablesAndPaddedRows) {
    CPlasmaRoutine p;
    p.Create(3, 2);
    EXPECT_EQ(p.m_aCos[0], 30);
    EXPECT_EQ(p.m_aCos[64], static_cast<int>(30 * std::cos(64 * 0.04908734375)));
    EXPECT_EQ(p.m_aPalette[0], 0u);
    EXPECT_EQ(p.m_aPalette[31], 247u);            // black toward blue, a step short
    EXPECT_EQ(p.m_aPalette[32], 0x0000FFu);       // blue
    EXPECT_EQ(p.m_aPalette[96], 0x00FFFFu);       // cyan
    EXPECT_EQ(p.m_aPalette[255] & 0xFF00FFu, 8u); // blue toward black, a step short
    // Two rows of 3 pixels at 24 bits: 9 bytes each, padded to 12.
    std::vector<uint8_t> buf(24, 100);
    for (int i = 9; i < 12; ++i) buf[static_cast<size_t>(i)] = 7;
    for (int i = 21; i < 24; ++i) buf[static_cast<size_t>(i)] = 7;
    p.m_nAlpha = 255;
    p.Render(buf.data(), 3, 2, 3, 24, 12);
    for (int i : {9, 10, 11, 21, 22, 23}) EXPECT_EQ(buf[static_cast<size_t>(i)], 7) << i;
    EXPECT_NE(std::vector<uint8_t>(buf.begin(), buf.begin() + 9), std::vector<uint8_t>(9, 100));
}

// --- colour selector -----------------------------------------------------------------------

struct ColourFixture : PopFixture {
    ColourFixture() {
        f.m_sInstallFolder = NDX_RESOURCE_DIR;
        f.LoadDesignList();
        EXPECT_TRUE(f.LoadDesign("Default", "Dynamic"));
        EXPECT_EQ(f.m_sDesignColor, "Dynamic");
        f.m_nViewId = 99;  // a view that is not opened again
    }
};

// A click on the wheel at a known angle and radius gives that hue and saturation; hue 0 is
// at the top; the bar sets the lightness; grey outside the wheel changes nothing.
TEST(ColourSelector, WheelAndBarPicks) {
    ColourFixture fx;
    CSelColor dlg;
    ASSERT_TRUE(dlg.createModeless(fx.f.handle()));
    // The design's base colour is where the selector starts.
    double h = 0, s = 0, l = 0;
    RGBToHLS(46, 120, 214, h, s, l);
    EXPECT_NEAR(dlg.m_dHue, h, 0.01);
    EXPECT_NEAR(dlg.m_dLight, l, 0.01);
    struct Case {
        double hue, sat;
    };
    for (const Case c : {Case{90, 0.5}, Case{200, 0.8}, Case{300, 0.3}, Case{45, 0.95}}) {
        const plat::Point p = dlg.WheelPoint(c.hue, c.sat);
        dlg.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(p.x, p.y));
        dlg.send(plat::WM_LBUTTONUP, 0, plat::makeLParam(p.x, p.y));
        EXPECT_NEAR(dlg.m_dHue, c.hue, 2.5) << c.hue;
        EXPECT_NEAR(dlg.m_dSat, c.sat, 0.04) << c.hue;
    }
    // Red at the top, near the rim.
    const plat::Point top = dlg.WheelPoint(0, 0.9);
    dlg.PickAt(top);
    EXPECT_TRUE(dlg.m_dHue < 3 || dlg.m_dHue > 357) << dlg.m_dHue << " at " << top.x << "," << top.y;
    // The grey corner of the wheel's square keeps the colour.
    const double hue = dlg.m_dHue, sat = dlg.m_dSat;
    dlg.PickAt({dlg.WheelRect().left + 1, dlg.WheelRect().top + 1});
    EXPECT_EQ(dlg.m_dHue, hue);
    EXPECT_EQ(dlg.m_dSat, sat);
    // The bar: white at the top, black at the bottom.
    const Rect bar = dlg.BarRect();
    dlg.PickAt({20, bar.top});
    EXPECT_NEAR(dlg.m_dLight, 1.0, 0.01);
    dlg.PickAt({20, bar.top + bar.height() / 4});
    EXPECT_NEAR(dlg.m_dLight, 0.75, 0.01);
    // Dragging from the wheel into the bar changes the lightness only.
    const plat::Point p = dlg.WheelPoint(120, 0.6);
    dlg.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(p.x, p.y));
    dlg.send(plat::WM_MOUSEMOVE, 1, plat::makeLParam(20, bar.top + bar.height() / 2));
    dlg.send(plat::WM_LBUTTONUP, 0, plat::makeLParam(20, bar.top + bar.height() / 2));
    EXPECT_NEAR(dlg.m_dHue, 120, 2.5);
    EXPECT_NEAR(dlg.m_dLight, 0.5, 0.01);
    dlg.destroy();
}

// "Apply" stores "BaseColor" as "r,g,b", reloads the "Dynamic" colours from it (named
// values follow), keeps "UseFade", and stays open; twice applies twice.
TEST(ColourSelector, ApplyStoresTheBaseColourAndTheDynamicColoursFollow) {
    ColourFixture fx;
    plat::Profile& profile = plat::appProfile();
    profile.writeInt("Settings", "UseFade", 1);
    CSelColor dlg;
    ASSERT_TRUE(dlg.createModeless(fx.f.handle()));
    // Pure red.
    dlg.m_dHue = 0;
    dlg.m_dSat = 1;
    dlg.m_dLight = 0.5;
    dlg.send(plat::WM_COMMAND, plat::IDOK, 0);
    EXPECT_TRUE(dlg.exists());
    EXPECT_EQ(profile.getString("Settings", "BaseColor", ""), "255,0,0");
    EXPECT_EQ(profile.getInt("Settings", "UseFade", -1), 1);
    EXPECT_EQ(fx.f.m_arBaseColors[0], plat::rgb(255, 0, 0));
    const auto named = [&](const char* n) {
        const CAttrVal* v = fx.f.FindNamedValue(n);
        return v ? v->m_sValue : std::string("?");
    };
    EXPECT_EQ(named("baseColor"), "255,0,0");
    EXPECT_EQ(fx.f.GetNamedColor("selColor"), plat::rgb(255, 0, 0));
    const std::string backRed = named("backColor");
    EXPECT_EQ(backRed, fx.f.ResolveColorText("@baseColor.l*0.18"));
    // A second colour: the shades follow again.
    dlg.m_dHue = 120;
    dlg.send(plat::WM_COMMAND, plat::IDOK, 0);
    EXPECT_EQ(profile.getString("Settings", "BaseColor", ""), "0,255,0");
    EXPECT_EQ(fx.f.GetNamedColor("selColor"), plat::rgb(0, 255, 0));
    EXPECT_NE(named("backColor"), backRed);
    EXPECT_EQ(fx.f.m_sDesignColor, "Dynamic");
    dlg.destroy();
}

// Without colour sets "Apply" changes nothing and says why in the design log.
TEST(ColourSelector, ApplyWithoutColourSetsChangesNothing) {
    PopFixture fx;
    fx.f.m_arColorTables.clear();
    plat::appProfile().writeString("Settings", "BaseColor", "1,2,3");
    CSelColor dlg;
    ASSERT_TRUE(dlg.createModeless(fx.f.handle()));
    EXPECT_FALSE(dlg.Apply());
    EXPECT_EQ(plat::appProfile().getString("Settings", "BaseColor", ""), "1,2,3");
    EXPECT_NE(std::find_if(fx.f.m_designLog.begin(), fx.f.m_designLog.end(),
                           [](const std::string& l) { return l.find("no colour sets") != std::string::npos; }),
              fx.f.m_designLog.end());
    dlg.destroy();
}

// --- toolbar and image button ------------------------------------------------------------------

class Parent : public plat::Window {
public:
    Parent() {
        onMessage(plat::WM_COMMAND, [this](plat::WParam w, plat::LParam) -> plat::LResult {
            commands.push_back(static_cast<int>(w & 0xFFFF));
            return 0;
        });
        plat::CreateParams cp;
        cp.className = "NuvadexToolParent";
        cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
        cp.rect = Rect::fromSize(0, 0, 600, 200);
        EXPECT_TRUE(create(cp));
    }
    std::vector<int> commands;
};

// The strips of the program's resources: 11 and 5 cells of 32 x 24, the bottom-left
// colour transparent in every cell; an unknown resource fails.
TEST(ToolBar, StripsCutIntoMaskedCells) {
    CExToolBar bar;
    ASSERT_TRUE(bar.LoadToolBar(128));
    ASSERT_TRUE(bar.SetImageLists(32, 128, 0, 0));
    EXPECT_EQ(bar.m_normal.Count(), 11);
    const plat::Image strip = CExToolBar::LoadBitmapResource(128);
    ASSERT_FALSE(strip.isNull());
    EXPECT_EQ(bar.m_normal.m_clrMask, strip.colorAt(0, 23));
    for (int i = 0; i < 11; ++i) {
        const plat::Image cell = bar.m_normal.GetIcon(i);
        EXPECT_EQ(plat::alphaOf(cell.argbAt(0, 23)), 0) << i;
        EXPECT_EQ(plat::alphaOf(cell.argbAt(31, 0)), 0) << i;
    }
    CExToolBar browser;
    ASSERT_TRUE(browser.LoadToolBar(204));
    ASSERT_TRUE(browser.SetImageLists(32, 204, 0, 0));
    EXPECT_EQ(browser.m_normal.Count(), 5);
    EXPECT_FALSE(browser.SetImageLists(32, 999, 0, 0));
    EXPECT_FALSE(browser.SetImageLists(32, 204, 998, 0));
    EXPECT_FALSE(bar.LoadToolBar(5));
    EXPECT_EQ(bar.m_buttons[3].m_nCmd, 0);  // the separator
    EXPECT_EQ(bar.m_buttons[2].m_sTip, "Full Screen");
    EXPECT_EQ(CExToolBar::ShadowColor(plat::rgb(182, 189, 210)), plat::rgb(127, 132, 186));
}

// Normal, hot (icon lifted over its shadow), pressed (icon in place) and disabled (greyed)
// buttons against the reviewed reference; a click sends the command to the parent, and a
// release elsewhere does not.
TEST(ToolBar, StatesMatchTheReferenceAndClicksSendCommands) {
    Parent parent;
    CExToolBar bar;
    ASSERT_TRUE(bar.Create(parent.handle(), 59392, Rect::fromSize(0, 0, 480, CExToolBar::kItemHeight)));
    ASSERT_TRUE(bar.LoadToolBar(128));
    ASSERT_TRUE(bar.SetImageLists(32, 128, 0, 0));
    bar.SetButtonText(173, "Main");
    bar.EnableButton(184, false);
    bar.m_nHot = 1;               // Back hot
    bar.m_buttons[4].m_bPressed = true;  // Play pressed
    CheckReference(bar.renderToImage(), "toolbar-states");
    bar.m_buttons[4].m_bPressed = false;

    const Rect play = bar.ItemRect(4);
    bar.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(play.left + 5, play.top + 5));
    EXPECT_TRUE(bar.m_buttons[4].m_bPressed);
    bar.send(plat::WM_LBUTTONUP, 0, plat::makeLParam(play.left + 5, play.top + 5));
    EXPECT_EQ(parent.commands, std::vector<int>{120});
    bar.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(play.left + 5, play.top + 5));
    bar.send(plat::WM_LBUTTONUP, 0, plat::makeLParam(play.left + 5, 200));
    EXPECT_EQ(parent.commands, std::vector<int>{120});
    // A disabled button takes no click.
    const Rect stop = bar.ItemRect(6);
    bar.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(stop.left + 5, stop.top + 5));
    bar.send(plat::WM_LBUTTONUP, 0, plat::makeLParam(stop.left + 5, stop.top + 5));
    EXPECT_EQ(parent.commands, std::vector<int>{120});
}

plat::Image Filled(int w, int h, plat::Color c) {
    plat::Image img(w, h);
    plat::Canvas dc(img);
    dc.fillRect(img.rect(), c);
    return img;
}

// The image button's four looks (a round mask over a square picture), its caption sizes,
// and its command on a click released inside.
TEST(ImageButton, StatesMatchTheReferenceAndClicksSendCommands) {
    Parent parent;
    const int W = 120, H = 40;
    plat::Image mask = Filled(W, H, plat::rgb(255, 255, 255));
    {
        plat::Canvas dc(mask);
        dc.setPen(plat::Pen::none());
        dc.setBrush(plat::Brush::solid(plat::rgb(0, 0, 0)));
        dc.roundRect({0, 0, W, H}, 20, 20);
    }
    plat::Image shots(W, 4 * H);
    plat::Canvas all(shots);
    const char* captions[] = {"Normal", "Hot", "Pressed", "Dis\nabled"};
    for (int state = 0; state < 4; ++state) {
        CImageButton b;
        ASSERT_TRUE(b.Create(parent.handle(), 300 + state, captions[state], Rect::fromSize(10, 10, W, H)));
        b.m_bMasked = true;
        b.SetImages(Filled(W, H, plat::rgb(30, 60, 140)), mask, Filled(W, H, plat::rgb(60, 120, 220)), {}, {}, {},
                    Filled(W, H, plat::rgb(70, 70, 70)), mask);
        if (state == 1) b.SetHot(true);
        if (state == 2) b.m_bPressed = true;  // no pressed picture: moved by a pixel
        if (state == 3) b.enable(false);
        const plat::Image shot = b.renderToImage();
        all.blit(0, state * H, W, H, shot, 0, 0);
    }
    CheckReference(shots, "imagebutton-states");

    CImageButton b;
    ASSERT_TRUE(b.Create(parent.handle(), 412, "Go", Rect::fromSize(10, 10, 200, 40)));
    b.SetImages(Filled(200, 40, plat::rgb(1, 2, 3)), {});
    EXPECT_EQ(b.CaptionHeight(), 12);
    b.move(Rect::fromSize(10, 10, 200, 41));
    EXPECT_EQ(b.CaptionHeight(), 16);
    b.move(Rect::fromSize(10, 10, 201, 41));
    EXPECT_EQ(b.CaptionHeight(), 22);
    b.m_bSmallFont = true;
    EXPECT_EQ(b.CaptionHeight(), 12);
    b.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(5, 5));
    b.send(plat::WM_LBUTTONUP, 0, plat::makeLParam(5, 5));
    b.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(5, 5));
    b.send(plat::WM_LBUTTONUP, 0, plat::makeLParam(500, 5));
    EXPECT_EQ(parent.commands, std::vector<int>{412});
}

}  // namespace
