// The picture controls over the real TV control on the virtual analogue card: one line per
// property the card answers, arrows and clicks change the control (and the picture) at
// once, "Apply" stores the values through the TV view's SaveProcAmp, Cancel and Escape put
// the stored ones back through ApplyProcAmp; over the video the panel goes to the TV view
// as the picture "ProcAmp".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "live_picture.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/runtime.h"
#include "plat/media/devices.h"
#include "plat/media/renderers.h"
#include "plat/xml/dom_dispatch.h"
#include "popup_fixture.h"
#include "skin/pictctrl.h"
#include "tv/TunerSettings.h"

using plat::Rect;
using namespace poptest;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new menutest::SkinEnvironment("skin_pictctrl_tests"));

// True once done() was: a live picture's condition may not hold on a second look.
template <class F>
bool WaitFor(F done, int ms = 20000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 20;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// The TV view as the popups see it: its window, its control, and the real CTVView's
// picture values over the tuner's settings.
class ViewSink : public RecordingSink {
public:
    plat::Dispatch* GetTVControl() override { return ctrl; }
    void SaveProcAmp() override {
        calls.push_back("save");
        if (view) view->SaveProcAmp();
    }
    void RestoreProcAmp() override {
        calls.push_back("restore");
        if (view) view->ApplyProcAmp();
    }
    plat::Dispatch* ctrl = nullptr;
    CTVView* view = nullptr;
};

// A host window the control posts its start-up notices to.
class Host : public plat::Window {
public:
    Host() {
        onMessageRange(0x8100, 0x81FF, [this](plat::MessageId, plat::WParam, plat::LParam) -> plat::LResult {
            ++got;
            return 0;
        });
        EXPECT_TRUE(create({}));
    }
    int got = 0;
};

struct ProcAmpFixture : PopFixture {
    ViewSink sink;
    plat::Window tv;
    ProcAmpFixture() {
        plat::CreateParams cp;
        cp.className = "NuvadexTVViewTest";
        cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
        cp.rect = Rect::fromSize(100, 100, 800, 600);
        cp.parent = f.handle();
        tv.create(cp);
        sink.window = &tv;
        sink.video = false;  // the panel shows as a window
        f.m_pTVOsdSink = &sink;
    }
};

// The virtual card under a real control with the tuner's settings document.
class RealControl : public ::testing::Test {
protected:
    void Build(const std::string& tvXml) {
        plat::MediaDevice d;
        d.category = plat::DeviceCategory::VideoCapture;
        d.friendlyName = "Test Card";
        d.virtualKind = "analog";
        d.virtualOptions = {{"channels", "2,5,7"}};
        plat::makeFolders(plat::parentPath(plat::deviceListPath()));
        ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
        path = ndx::test::home() + "/Settings.xml";
        ASSERT_TRUE(plat::writeFileAtomic(path, tvXml));
        ASSERT_TRUE(settings.Load(path));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(settings.GetDocument());
        ctrl = plat::makeObject<CZTVCtrl>();
        ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), 0x8150), plat::S_OK);
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(WaitFor([&] { return host.got >= 2; }, 60000));
        ASSERT_TRUE(Tv().m_bInitialized);
        ASSERT_GE(Tv().m_pMediaControl->run(), 0);
        ASSERT_FALSE(Settled().empty());
        view.m_pTVCtrl = ctrl;
        view.m_pSettings = &settings;
    }
    void TearDown() override {
        if (ctrl && Tv().m_pMediaControl) Tv().m_pMediaControl->stop();
        view.m_pTVCtrl = nullptr;
    }
    CTVCont& Tv() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }
    std::vector<uint8_t> Shown() { return tvtest::ShownPicture(Tv()); }
    std::vector<uint8_t> Settled() {
        return tvtest::SettledPicture(Tv(), [](const auto& done) { return WaitFor(done); });
    }
    static uint64_t Sum(const std::vector<uint8_t>& px) { return tvtest::PictureSum(px); }
    int Value(int prop) {
        CProcAmpRange r;
        EXPECT_TRUE(TVGetProcAmp(ctrl.get(), prop, r));
        return r.m_nValue;
    }

    Host host;
    CTunerSettings settings;
    std::string path;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
    CTVView view;
};

TEST_F(RealControl, LinesArrowsApplyAndCancelOnTheVirtualCard) {
    ProcAmpFixture fx;
    Build("<TV><UseVMR>1</UseVMR></TV>");
    fx.sink.ctrl = ctrl.get();
    fx.sink.view = &view;

    CProcAmp panel;
    ASSERT_TRUE(panel.Open());
    // The card answers brightness to saturation: sharpness and gamma have no line.
    ASSERT_EQ(panel.m_aLines.size(), 7u);
    const char* names[] = {"Brightness", "Contrast", "Hue", "Saturation", "Reset", "Apply", "Cancel"};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(panel.m_aLines[i].m_sName, names[i]) << i;
    EXPECT_EQ(panel.m_aLines[0].m_nProp, 0);
    EXPECT_EQ(panel.m_aLines[4].m_nProp, -1);
    // Brightness -100 to 100: a fortieth of the range per arrow.
    EXPECT_EQ(panel.m_aLines[0].m_fMin, -100.f);
    EXPECT_EQ(panel.m_aLines[0].m_fMax, 100.f);
    EXPECT_EQ(panel.m_aLines[0].m_fStep, 5.f);
    EXPECT_EQ(panel.m_nCurLine, 0);
    EXPECT_EQ(panel.windowRect().height(), 7 * 40);
    EXPECT_TRUE(panel.hasRegion());

    // Right twice: the control has the new value at once and the picture brightens. An
    // untuned card shows snow, whose sum wanders by some 35,000 from frame to frame; ten
    // steps of brightness add 12 to each colour byte, near 2,900,000 in all, so the
    // picture counts as brighter at two per pixel byte.
    const std::vector<uint8_t> plain = Settled();
    fx.Key(panel, plat::VK_RIGHT);
    fx.Key(panel, plat::VK_RIGHT);
    EXPECT_EQ(Value(0), 10);
    EXPECT_TRUE(WaitFor([&] { return Sum(Shown()) > Sum(plain) + plain.size() * 2; })) << "no brighter picture";

    // "Apply" stores the values under the capture device's keys; the panel closes.
    bool closed = false;
    panel.m_onClosed = [&] { closed = true; };
    fx.Key(panel, plat::VK_UP);  // wraps to the button line
    EXPECT_EQ(panel.m_nCurLine, panel.ButtonLine());
    fx.Key(panel, plat::VK_RIGHT);
    EXPECT_EQ(panel.m_nCurCol, 1);
    fx.Key(panel, plat::VK_RETURN);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(panel.exists());
    EXPECT_EQ(settings.ReadInt("TV", "ProcAmp_0", -1), 10);
    EXPECT_EQ(settings.ReadInt("TV", "ProcAmp_VMR_0", -1), -1);

    // A second panel: a click sets a value by its place; Escape puts the stored one back.
    CProcAmp again;
    ASSERT_TRUE(again.Open());
    const int W = again.clientRect().width();
    again.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(W * 3 / 4, 40 + 20));  // contrast line
    fx.Pump();
    const CProcRec& contrast = again.m_aLines[1];
    EXPECT_NEAR(contrast.m_fValue, contrast.m_fMin + (contrast.m_fMax - contrast.m_fMin) * 0.75f, 1.f);
    EXPECT_EQ(Value(1), static_cast<int>(contrast.m_fValue));
    fx.Key(again, plat::VK_DOWN);
    fx.Key(again, plat::VK_DOWN);
    fx.Key(again, plat::VK_LEFT);  // brightness untouched; hue one step down
    fx.Key(again, plat::VK_ESCAPE);
    EXPECT_FALSE(again.exists());
    EXPECT_EQ(Value(0), 10);
    CProcAmpRange hue, con;
    ASSERT_TRUE(TVGetProcAmp(ctrl.get(), 2, hue));
    ASSERT_TRUE(TVGetProcAmp(ctrl.get(), 1, con));
    EXPECT_EQ(hue.m_nValue, hue.m_nDefault);
    EXPECT_EQ(con.m_nValue, con.m_nDefault);
    EXPECT_NE(std::find(fx.sink.calls.begin(), fx.sink.calls.end(), "restore"), fx.sink.calls.end());

    // "Reset" sets every property to its default and the panel stays open.
    CProcAmp third;
    ASSERT_TRUE(third.Open());
    fx.Key(third, plat::VK_UP);
    fx.Key(third, plat::VK_RETURN);  // column 0: reset
    EXPECT_TRUE(third.exists());
    CProcAmpRange b;
    ASSERT_TRUE(TVGetProcAmp(ctrl.get(), 0, b));
    EXPECT_EQ(b.m_nValue, b.m_nDefault);
    EXPECT_EQ(third.m_aLines[0].m_fValue, static_cast<float>(b.m_nDefault));
    // A right click cancels: the stored 10 comes back.
    third.send(plat::WM_RBUTTONDOWN, 0, 0);
    fx.Pump();
    EXPECT_FALSE(third.exists());
    EXPECT_EQ(Value(0), 10);
}

// The keys the TV settings give the values: the capture device's own, or the renderer's
// mixer by the tuner flags.
TEST(ProcAmpKeys, ByTheTunerFlags) {
    EXPECT_EQ(ProcAmpKey(3, false, true, true), "ProcAmp_3");
    EXPECT_EQ(ProcAmpKey(3, true, true, false), "ProcAmp_VMR_3");
    EXPECT_EQ(ProcAmpKey(3, true, false, true), "ProcAmp_VMR_3");
    EXPECT_EQ(ProcAmpKey(3, true, false, false), "ProcAmp_OVM_3");
}

// The renderer's mixer: Apply writes the VMR keys of every property it answers.
TEST_F(RealControl, RendererMixerValuesGoUnderTheVmrKeys) {
    ProcAmpFixture fx;
    Build("<TV><UseVMR>1</UseVMR><UseVideoProcAmp>1</UseVideoProcAmp><ProcAmp_VMR_0>2500</ProcAmp_VMR_0></TV>");
    fx.sink.ctrl = ctrl.get();
    fx.sink.view = &view;
    view.ApplyProcAmp();
    EXPECT_EQ(Value(0), 2500);
    CProcAmp panel;
    ASSERT_TRUE(panel.Open());
    ASSERT_GE(panel.m_aLines.size(), 4u);
    fx.Key(panel, plat::VK_RIGHT);
    const int now = Value(0);
    EXPECT_GT(now, 2500);
    fx.Key(panel, plat::VK_RETURN);  // Enter on a value line applies and closes
    EXPECT_FALSE(panel.exists());
    EXPECT_EQ(settings.ReadInt("TV", "ProcAmp_VMR_0", -1), now);
    EXPECT_EQ(settings.ReadInt("TV", "ProcAmp_0", -1), -1);
}

// A control that answers nothing: the button line alone. Over the video the panel is the
// picture "ProcAmp" (its window shows nothing) and closing clears it.
TEST(ProcAmpPanel, ButtonsAloneAndTheVideoPicture) {
    ProcAmpFixture fx;
    fx.sink.video = true;
    auto panel = std::make_unique<CProcAmp>();
    ASSERT_TRUE(panel->Open());
    ASSERT_EQ(panel->m_aLines.size(), 3u);
    EXPECT_EQ(panel->ButtonLine(), 0);
    fx.Paint(*panel);
    ASSERT_FALSE(fx.sink.calls.empty());
    EXPECT_NE(std::find(fx.sink.calls.begin(), fx.sink.calls.end(), "render ProcAmp"), fx.sink.calls.end());
    EXPECT_EQ(fx.sink.lastPopup, panel.get());
    EXPECT_EQ(fx.sink.lastPicture.width(), panel->clientRect().width());
    // Left on "Reset" wraps to "Cancel"; a click beyond three thirds counts as "Cancel".
    fx.Key(*panel, plat::VK_LEFT);
    EXPECT_EQ(panel->m_nCurCol, 2);
    fx.Key(*panel, plat::VK_RIGHT);
    EXPECT_EQ(panel->m_nCurCol, 0);
    const int W = panel->clientRect().width();
    panel->send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(W - 1, 5));
    EXPECT_EQ(panel->m_nCurCol, 2);
    fx.Pump();  // Cancel posts Escape to itself
    EXPECT_FALSE(panel->exists());
    EXPECT_NE(std::find(fx.sink.calls.begin(), fx.sink.calls.end(), "clear ProcAmp"), fx.sink.calls.end());
}

// In TV-window mode a window of 480 pixels makes lines of 48/60 of their height; one under
// 15 pixels would make lines of no height: no panel opens.
TEST(ProcAmpPanel, SmallTVWindowsScaleTheLinesOrKeepThePanelShut) {
    ProcAmpFixture fx;
    fx.f.m_bTVWindowMode = true;
    fx.tv.move(Rect::fromSize(100, 100, 640, 480));
    CProcAmp panel;
    ASSERT_TRUE(panel.Open());
    EXPECT_EQ(panel.m_nLineHeight, 40 * 480 / 600);
    fx.tv.move(Rect::fromSize(100, 100, 640, 14));
    CProcAmp none;
    EXPECT_FALSE(none.Open());
    EXPECT_FALSE(none.exists());
    fx.f.m_bTVWindowMode = false;
}

}  // namespace
