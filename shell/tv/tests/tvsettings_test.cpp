// The TV settings page over live TV, with the real recording service lending the control of
// virtual analogue cards to the frame's TV view: the rows the control offers, each row's
// Apply reaching the control, the tuner settings and the picture, the page inside
// full-screen video, and the views that have nothing to set.
#include "tvview_fixture.h"

#include <atomic>
#include <thread>

#include "plat/base/log.h"
#include "plat/dialog/consts.h"
#include "plat/gfx/canvas.h"
#include "shelltv/tvsettings.h"

namespace {

using plat::Rect;

class TVSettingsPage : public LiveTVView {
protected:
    void SetUp() override {
        LiveTVView::SetUp();
        for (int i = 0; i < f_.m_capDevices.GetCount(); ++i) f_.m_capDevices.GetAt(i)->m_bInUse = true;
    }
    void TearDown() override {
        f_.m_pTVSettings.reset();
        LiveTVView::TearDown();
    }
    // Live TV on the first card (start channel 5, line-up "Test" of 2, 5 and 7) with further
    // settings elements.
    CTVView& Open(const std::string& extra = "") {
        Configure(5, "C5", extra);
        CTVView& tv = f_.TVView();
        f_.InitTVView();
        f_.StartLiveTV(false);
        return tv;
    }
    // The page over the view, as command 136 opens it; null when none opened.
    CTVSettings* Page() {
        f_.send(plat::WM_COMMAND, ID_TV_SETTINGS, 0);
        return f_.m_pTVSettings && f_.m_pTVSettings->exists() ? f_.m_pTVSettings.get() : nullptr;
    }
    static std::vector<int> Ids(const CTVSettings& p) {
        std::vector<int> ids;
        for (const CMSList* r : p.m_arControls) ids.push_back(static_cast<const CZTVList*>(r)->m_nId);
        return ids;
    }
    static std::vector<std::string> Texts(const CMSList& r) {
        std::vector<std::string> t;
        for (int i = 0; i < r.GetCount(); ++i) t.push_back(r.GetText(i));
        return t;
    }
    // The row shows the value of that text (found among its values).
    static void Choose(CMSList& r, const std::string& text) {
        for (int i = 0; i < r.GetCount(); ++i)
            if (r.GetText(i) == text) {
                r.m_nCurRow = i;
                return;
            }
        ADD_FAILURE() << "no value " << text;
    }
    // "Apply" of the row pressed by keys: Left (wrapping) to the button, Enter.
    static void ApplyByKeys(CMSList& r) {
        for (int i = 0; i < 3 && r.m_nPart != 2; ++i) r.send(plat::WM_KEYDOWN, plat::VK_LEFT, 0);
        ASSERT_EQ(r.m_nPart, 2);
        r.send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    }
    static int32_t CtlGet(CTVView& tv, int32_t id) { return CtlInt(tv.m_pTVCtrl, id); }
    static bool CCOn(CTVView& tv) {
        plat::VariantBool on(false);
        plat::invokeHelper(tv.m_pTVCtrl.get(), ztvctrl_id::kIsCCOn, plat::InvokeKind::PropertyGet, &on);
        return on.value != 0;
    }
    bool Pump(const std::function<bool()>& done, int ms = 20000) {
        plat::LoopOptions o;
        o.timeoutMs = ms;
        o.pollMs = 5;
        return plat::runUntil(done, o) == plat::LoopResult::Done;
    }
    std::string LogText() {
        return plat::readFile(plat::joinPath(f_.m_sDataFolder, "Logs/NDX.log")).value_or("");
    }
};

// Only the rows the control offers, in their order, each starting at the view's value: the
// stored capture size, timeshifting and the stored aspect read from the settings, captions
// only when the settings let the control show them (the rows below move up and the page gets
// shorter). Rows are 70 pixels from y = 10, the page's height follows the last row and the
// page stays centred on the frame with its one "Close" button centred below the rows.
TEST_F(TVSettingsPage, OnlyTheRowsTheControlOffersWithTheViewsValues) {
    struct Case {
        const char* what;
        std::string extra;
        std::vector<int> ids;
        const char* timeshift;
        const char* size;
        const char* aspect;
    };
    const int kDev = CTVSettings::kDeviceRow, kLine = CTVSettings::kLineupRow, kTs = CTVSettings::kTimeshiftRow,
              kRes = CTVSettings::kResolutionRow, kCC = CTVSettings::kCaptionsRow, kIn = CTVSettings::kInputRow,
              kAsp = CTVSettings::kAspectRow, kSheet = CTVSettings::kSheetRow;
    const Case cases[] = {
        {"defaults", "", {kDev, kLine, kTs, kRes, kIn, kAsp, kSheet}, "@No", "320 x 240", "@Stretch"},
        {"captions, timeshifting, the preview pin's size, automatic aspect",
         "<EnableCC>1</EnableCC><UseSBE>1</UseSBE><ForceCapturePin>0</ForceCapturePin><PreviewWidth>640</PreviewWidth>"
         "<PreviewHeight>480</PreviewHeight><CaptureWidth>352</CaptureWidth><CaptureHeight>288</CaptureHeight>"
         "<AspectRatio>3</AspectRatio>",
         {kDev, kLine, kTs, kRes, kCC, kIn, kAsp, kSheet}, "@Yes", "640 x 480", "@Auto"},
        {"the capture pin's size", "<CaptureWidth>352</CaptureWidth><CaptureHeight>288</CaptureHeight>",
         {kDev, kLine, kTs, kRes, kIn, kAsp, kSheet}, "@No", "352 x 288", "@Stretch"},
    };
    int shorter = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTVView& tv = Open(c.extra);
        ASSERT_TRUE(tv.m_pTVCtrl);
        CTVSettings* p = Page();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Ids(*p), c.ids);
        EXPECT_EQ(Texts(p->m_device), std::vector<std::string>{"Test Card"});
        EXPECT_EQ(p->m_device.GetItemData(0), 0);
        EXPECT_EQ(p->m_device.m_nCurRow, 0);
        EXPECT_EQ(Texts(p->m_lineup), std::vector<std::string>{"Default"});
        EXPECT_EQ(p->m_timeshift.GetText(p->m_timeshift.m_nCurRow), c.timeshift);
        // Every size the control lists, as it lists them.
        const int sizes = tv.ResolutionsCount();
        ASSERT_EQ(p->m_resolution.GetCount(), sizes);
        for (int i = 0; i < sizes; ++i) {
            int32_t w = 0, h = 0;
            plat::invokeHelper<plat::Variant>(tv.m_pTVCtrl.get(), ztvctrl_id::kGetResolution, plat::InvokeKind::Method,
                                              nullptr, int32_t(i), &w, &h);
            EXPECT_EQ(p->m_resolution.GetText(i), std::to_string(w) + " x " + std::to_string(h));
        }
        EXPECT_EQ(p->m_resolution.GetText(p->m_resolution.m_nCurRow), c.size);
        if (CMSList* cc = p->Row(kCC)) {
            EXPECT_EQ(cc->GetText(cc->m_nCurRow), CCOn(tv) ? "@Yes" : "@No");
        }
        EXPECT_EQ(Texts(p->m_input), (std::vector<std::string>{"@Tuner", "@Composite", "@SVideo"}));
        EXPECT_EQ(p->m_input.m_nCurRow, CtlGet(tv, ztvctrl_id::kInputType) - 1);
        EXPECT_EQ(Texts(p->m_aspect),
                  (std::vector<std::string>{"@Original", "@Stretch", "@Force 4x3", "@Force 9x16", "@Auto"}));
        EXPECT_EQ(p->m_aspect.GetText(p->m_aspect.m_nCurRow), c.aspect);
        // The capture graph's pages: a single crossbar, the pins after the filters.
        EXPECT_EQ(Texts(p->m_sheet),
                  (std::vector<std::string>{"@Capture", "@Crossbar", "@Video Out", "@Audio Out", "@Video Decoder",
                                            "@Audio Decoder", "@TV Tuner", "@TV Audio", "@Capture Pin", "@Preview Pin"}));
        std::vector<int> data;
        for (int i = 0; i < p->m_sheet.GetCount(); ++i) data.push_back(p->m_sheet.GetItemData(i));
        EXPECT_EQ(data, (std::vector<int>{1, 3, 5, 6, 7, 8, 9, 10, 101, 102}));

        // Geometry.
        for (size_t i = 0; i < p->m_arControls.size(); ++i)
            EXPECT_EQ(p->m_arControls[i]->rectInParent(), Rect(10, 10 + 70 * int(i), 390, 80 + 70 * int(i))) << i;
        const int bottom = 10 + 70 * int(p->m_arControls.size());
        const Rect page = p->windowRect(), frame = f_.windowRect(), client = f_.clientRect();
        EXPECT_EQ(page.width(), 400);
        EXPECT_EQ(page.height(), bottom + 5 + p->m_nButtonHeight + 30);
        EXPECT_EQ(page.left, frame.left + (client.width() - 400) / 2);
        EXPECT_EQ(page.top, frame.top + (client.height() - page.height()) / 2);
        ASSERT_EQ(p->m_arButtons, std::vector<std::string>{"Close"});
        p->Snapshot();
        ASSERT_EQ(p->m_arButtonRects.size(), 1u);
        EXPECT_EQ(p->m_arButtonRects[0],
                  Rect::fromSize((400 - p->m_nButtonWidth) / 2, page.height() - 10 - p->m_nButtonHeight,
                                 p->m_nButtonWidth, p->m_nButtonHeight));
        // A window of its own, the first row focused.
        EXPECT_FALSE(p->exStyle() & plat::WS_EX_LAYERED);
        EXPECT_TRUE(p->m_device.hasFocus());
        EXPECT_EQ(p->m_nCurIndex, 0);
        if (shorter == 0) {
            shorter = page.height();
        } else {
            EXPECT_EQ(page.height(), c.ids.size() == 7 ? shorter : shorter + 70);
        }
        p->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        EXPECT_TRUE(Pump([&] { return !p->exists(); }));
        f_.StopLiveTV();
    }
}

}  // namespace

namespace {

// Closes the first window of one of the titles that shows (any process) by its OK button;
// what it closed, empty until then.
class SheetCloser {
public:
    explicit SheetCloser(std::vector<std::string> titles)
        : titles_(std::move(titles)), thread_([this] { Run(); }) {}
    ~SheetCloser() {
        stop_ = true;
        thread_.join();
    }
    std::string Closed() {
        std::lock_guard lk(m_);
        return closed_;
    }

private:
    void Run() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            for (const std::string& t : titles_)
                if (plat::WindowHandle h = plat::findWindow("", t)) {
                    plat::postMessage(h, plat::WM_COMMAND, plat::makeWParam(plat::IDOK, plat::BN_CLICKED), 0);
                    std::lock_guard lk(m_);
                    closed_ = t;
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::vector<std::string> titles_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::string closed_;
    std::thread thread_;
};

// Tune profiles besides "Default": "Cable" starts on 7 (in the line-up), "cable" differs
// only in case, "Antenna" starts on 4, which the card carries but the line-up leaves out.
const std::string kProfiles =
    "<TuneProfiles>"
    "<Profile name=\"Cable\"><DefaultChannel>7</DefaultChannel></Profile>"
    "<Profile name=\"cable\"><DefaultChannel>2</DefaultChannel></Profile>"
    "<Profile name=\"Antenna\"><DefaultChannel>4</DefaultChannel><TunerConnection>0</TunerConnection></Profile>"
    "</TuneProfiles>";

// Each row acts only through its "Apply", on the control, the tuner settings and the picture:
// another value left without "Apply" changes nothing; the input, captions, aspect and capture
// size reach the control and are stored where they belong; a line-up restarts the control on
// the profile's start channel (also one the line-up lacks), the current one (whatever its
// case) does nothing; timeshifting reopens the device only when it changes; the capture
// filter's property sheet shows modal in the service's process over the page.
TEST_F(TVSettingsPage, ApplyOnEachRow) {
    CTVView& tv = Open("<EnableCC>1</EnableCC>" + kProfiles);
    ASSERT_TRUE(tv.m_pTVCtrl);
    ASSERT_TRUE(Shows(tv, 5));
    CTVSettings* p = Page();
    ASSERT_NE(p, nullptr);
    auto count = [&](const std::string& call) { return std::count(tv.m_arCalls.begin(), tv.m_arCalls.end(), call); };

    // Input: Composite chosen by the spin square, the focus moved on: nothing applied.
    CZTVList& input = p->m_input;
    ASSERT_EQ(CtlGet(tv, ztvctrl_id::kInputType), citTuner);
    input.setFocus();
    input.send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
    input.send(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
    EXPECT_EQ(input.GetText(input.m_nCurRow), "@Composite");
    input.send(plat::WM_KEYDOWN, plat::VK_LEFT, 0);
    input.send(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
    EXPECT_TRUE(p->m_aspect.hasFocus());
    EXPECT_EQ(CtlGet(tv, ztvctrl_id::kInputType), citTuner);
    // Enter elsewhere than on "Apply" does nothing either; on it the input changes.
    input.setFocus();
    input.send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    EXPECT_EQ(CtlGet(tv, ztvctrl_id::kInputType), citTuner);
    ASSERT_NO_FATAL_FAILURE(ApplyByKeys(input));
    EXPECT_EQ(CtlGet(tv, ztvctrl_id::kInputType), citComposite);
    Choose(input, "@Tuner");
    p->Apply(input);
    EXPECT_EQ(CtlGet(tv, ztvctrl_id::kInputType), citTuner);
    EXPECT_TRUE(p->exists());

    // Captions.
    CZTVList* cc = p->Row(CTVSettings::kCaptionsRow);
    ASSERT_NE(cc, nullptr);
    for (const char* v : {"@Yes", "@No"}) {
        Choose(*cc, v);
        ASSERT_NO_FATAL_FAILURE(ApplyByKeys(*cc));
        EXPECT_EQ(CCOn(tv), std::string(v) == "@Yes") << v;
    }

    // Aspect: the channel's entry during live TV, the file values while a recording plays.
    const CChanSettings& entry = tv.m_pSettings->GetCurProfile()->m_arChanSettings[0];
    Choose(p->m_aspect, "@Force 4x3");
    p->Apply(p->m_aspect);
    EXPECT_EQ(CtlGet(tv, ztvctrl_id::kAspectRatio), carForce4x3);
    EXPECT_EQ(entry.m_nAspectRatio, carForce4x3 - 1);
    f_.m_nTVPlayMode = 1;
    Choose(p->m_aspect, "@Auto");
    p->Apply(p->m_aspect);
    f_.m_nTVPlayMode = 0;
    EXPECT_EQ(CtlGet(tv, ztvctrl_id::kAspectRatio), carAuto);
    EXPECT_EQ(tv.m_pSettings->m_nFileAspectRatio, carAuto - 1);
    EXPECT_EQ(entry.m_nAspectRatio, carForce4x3 - 1);

    // Capture size: to the control, stored under the capture pin's keys.
    Choose(p->m_resolution, "640 x 480");
    ASSERT_EQ(tv.m_pSettings->ReadString(CTunerSettings::kSection, "CaptureSubType", ""), "");
    p->Apply(p->m_resolution);
    EXPECT_EQ(tv.m_pSettings->ReadInt(CTunerSettings::kSection, "CaptureWidth", 0), 640);
    EXPECT_EQ(tv.m_pSettings->ReadInt(CTunerSettings::kSection, "CaptureHeight", 0), 480);
    EXPECT_EQ(tv.m_pSettings->ReadInt(CTunerSettings::kSection, "PreviewWidth", -1), -1);
    // The control set the capture pin's format and noted it in the settings it was given.
    EXPECT_NE(tv.m_pSettings->ReadString(CTunerSettings::kSection, "CaptureSubType", ""), "");
    EXPECT_TRUE(Shows(tv, 5));

    // Line-up: "Cable" restarts the control and tunes its start channel 7 with the profile's
    // name on the line-up's record for the call only.
    ASSERT_EQ(Texts(p->m_lineup), (std::vector<std::string>{"Default", "Cable", "cable", "Antenna"}));
    const auto inits = count("Init 0");
    Choose(p->m_lineup, "Cable");
    ASSERT_NO_FATAL_FAILURE(ApplyByKeys(p->m_lineup));
    EXPECT_EQ(tv.m_pSettings->GetCurProfile()->m_sName, "Cable");
    EXPECT_EQ(tv.m_pSettings->ReadString(CTunerSettings::kSection, "CurrentTuneProfile", ""), "Cable");
    EXPECT_EQ(f_.m_sCurLineup, "Cable");
    EXPECT_EQ(plat::appProfile().getString("Settings", "CurLineup", ""), "Cable");
    EXPECT_EQ(f_.m_pCurChannels, f_.m_arLineups[0].m_pChannels.get());
    EXPECT_EQ(count("Init 0"), inits + 1);
    EXPECT_EQ(count("SetChannel 7 Cable"), 1);
    EXPECT_EQ((*f_.m_pCurChannels)[2]->m_Channel.m_sProfile, "");
    EXPECT_EQ(CtlGet(tv, ztvctrl_id::kChannel), 7);
    EXPECT_TRUE(Shows(tv, 7));
    // The current profile again, in another case: nothing.
    Choose(p->m_lineup, "cable");
    p->Apply(p->m_lineup);
    EXPECT_EQ(tv.m_pSettings->GetCurProfile()->m_sName, "Cable");
    EXPECT_EQ(count("Init 0"), inits + 1);
    // "Antenna" starts on 4, not in the line-up: the number on the profile's input.
    Choose(p->m_lineup, "Antenna");
    p->Apply(p->m_lineup);
    EXPECT_EQ(count("Init 0"), inits + 2);
    EXPECT_EQ(count("SetChannel 4 "), 1);
    EXPECT_EQ(CtlGet(tv, ztvctrl_id::kChannel), 4);
    EXPECT_TRUE(Shows(tv, 4));
    EXPECT_TRUE(p->exists());

    // Timeshifting: "@No" while off does nothing; "@Yes" saves the setting and reopens the
    // device with it, the page staying on top with the row focused.
    Choose(p->m_timeshift, "@No");
    p->Apply(p->m_timeshift);
    EXPECT_EQ(count("SelectDevice -1"), 0);
    Choose(p->m_timeshift, "@Yes");
    p->m_timeshift.setFocus();
    ASSERT_NO_FATAL_FAILURE(ApplyByKeys(p->m_timeshift));
    EXPECT_EQ(count("SelectDevice -1"), 1);
    ASSERT_TRUE(tv.m_pTVCtrl);
    EXPECT_EQ(tv.m_nTimeshiftState, 1);
    CTunerSettings saved;
    ASSERT_TRUE(saved.Load(SettingsFile()));
    EXPECT_TRUE(saved.m_bUseSBE);
    EXPECT_EQ(saved.GetCurProfile()->m_sName, "Antenna");
    EXPECT_TRUE(p->exists());
    EXPECT_TRUE(p->m_timeshift.hasFocus());
    EXPECT_EQ(p->m_nCurIndex, p->IndexOf(&p->m_timeshift));
    EXPECT_TRUE(Shows(tv, 4));

    // Property sheets: the capture filter's pages modal in the service's process with the
    // page as owner, the picture values stored afterwards; the capture pin (no pages on this
    // card) reopens the device.
    tv.m_pSettings->WriteInt(CTunerSettings::kSection, "ProcAmp_0", -9999);
    {
        SheetCloser closer({"Test Card"});
        Choose(p->m_sheet, "@Capture");
        p->Apply(p->m_sheet);
        EXPECT_EQ(closer.Closed(), "Test Card");
    }
    EXPECT_NE(tv.m_pSettings->ReadInt(CTunerSettings::kSection, "ProcAmp_0", -9999), -9999);
    Choose(p->m_sheet, "@Capture Pin");
    p->Apply(p->m_sheet);
    EXPECT_EQ(count("SelectDevice 0"), 1);
    EXPECT_TRUE(Shows(tv, 4));
    EXPECT_TRUE(p->exists());
}

// Full screen with video that has no window of its own (renderless): the page, rows
// included, is seen inside the video picture under "TVSettings"; closing takes it off and
// gives the keyboard to the TV view.
TEST_F(TVSettingsPage, InsideFullScreenRenderlessVideo) {
    CTVView& tv = Open("<VMRRenderlessMode>1</VMRRenderlessMode><InfoTrans>0</InfoTrans>");
    ASSERT_TRUE(tv.m_pTVCtrl);
    ASSERT_TRUE(Painted(tv));
    tv.SetFullScreen(true);
    ASSERT_TRUE(tv.ShowsVideo());
    CTVSettings* p = Page();
    ASSERT_NE(p, nullptr);
    // The window takes the keys but lets the video show through.
    EXPECT_TRUE(p->exStyle() & plat::WS_EX_LAYERED);
    plat::Window* view = tv.GetWindow();
    ASSERT_NE(view, nullptr);
    // A point of the fourth row right of its caption: the page's own colour (this design has
    // no "_settings_" view, so the built-in look paints it).
    const plat::Point in{300, 10 + 3 * 70 + 10};
    const plat::Point at = view->screenToClient(plat::Point{p->windowRect().left + in.x, p->windowRect().top + in.y});
    ASSERT_TRUE(Pump([&] { return !view->remoteChildren().empty(); }));
    const Rect v = view->remoteChildren().front().rect;
    const double fx = double(at.x - v.left) / v.width(), fy = double(at.y - v.top) / v.height();
    // The fourth row's own drawing there (the window itself shows nothing).
    CMSList& row = *p->m_arControls[3];
    plat::Image drawn(row.clientRect().width(), row.clientRect().height());
    {
        plat::Canvas dc(drawn);
        row.Draw(dc);
    }
    const uint32_t page = drawn.argbAt(in.x - row.rectInParent().left, in.y - row.rectInParent().top) & 0xFFFFFFu;
    ASSERT_FALSE(tvsetup::Near(page, tvsetup::ChannelColour(5), 24));
    p->invalidate();
    {
        tvsetup::VideoWatch watch(view, fx, fy);
        EXPECT_TRUE(watch.WaitFor(page, 20000, 24)) << std::hex << watch.Last() << " for " << page << std::dec << " looks " << watch.Looks();
    }
    p->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    ASSERT_TRUE(Pump([&] { return !p->exists(); }));
    EXPECT_EQ(plat::getFocus(), tv.m_hWnd);
    tvsetup::VideoWatch watch(view, fx, fy);
    EXPECT_TRUE(watch.WaitFor(tvsetup::ChannelColour(5))) << std::hex << watch.Last() << " for " << tvsetup::ChannelColour(5);
}

// The keys and the pointer of the page and its rows: Up and Down walk the rows and the
// "Close" stop (the wheel as well), Enter closes only from "Close" and applies a row only on
// its "Apply"; Left and Right wrap over the row's three parts; a click on an arrow steps the
// value and one on "Apply" applies, neither moving the focus; a click on "Close" closes, as
// do Escape and Backspace, and the TV view gets the keyboard back.
TEST_F(TVSettingsPage, KeysAndPointer) {
    CTVView& tv = Open();
    ASSERT_TRUE(tv.m_pTVCtrl);
    CTVSettings* p = Page();
    ASSERT_NE(p, nullptr);
    const int rows = static_cast<int>(p->m_arControls.size());
    ASSERT_EQ(rows, 7);
    auto focused = [&] {
        for (int i = 0; i < rows; ++i)
            if (p->m_arControls[size_t(i)]->hasFocus()) return i;
        return p->hasFocus() ? rows : -1;
    };
    auto key = [&](unsigned k) {
        plat::WindowHandle h = plat::getFocus();
        plat::sendMessage(h, plat::WM_KEYDOWN, k, 0);
    };
    // Down through every row to "Close" and round; Up back; the wheel as Down and Up.
    for (int i = 1; i <= rows; ++i) {
        key(plat::VK_DOWN);
        EXPECT_EQ(focused(), i);
        EXPECT_EQ(p->m_nCurIndex, i);
    }
    key(plat::VK_DOWN);
    EXPECT_EQ(focused(), 0);
    key(plat::VK_UP);
    EXPECT_EQ(focused(), rows);
    key(plat::VK_UP);
    EXPECT_EQ(focused(), rows - 1);
    p->m_arControls.back()->send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, -120), 0);
    EXPECT_EQ(focused(), rows);
    p->send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, 120), 0);
    EXPECT_EQ(focused(), rows - 1);

    // Row keys on the input row: Left wraps to "Apply", Right back to the value box; Up and
    // Down on the spin square change the value without wrapping; Enter off "Apply" does
    // nothing, on it applies; Up and Down off the spin square move the focus.
    CZTVList& input = p->m_input;
    const int at = p->IndexOf(&input);
    p->FocusIndex(at);
    key(plat::VK_LEFT);
    EXPECT_EQ(input.m_nPart, 2);
    key(plat::VK_RIGHT);
    EXPECT_EQ(input.m_nPart, 0);
    key(plat::VK_RIGHT);
    key(plat::VK_UP);
    EXPECT_EQ(input.m_nCurRow, 0);
    key(plat::VK_DOWN);
    key(plat::VK_DOWN);
    key(plat::VK_DOWN);
    EXPECT_EQ(input.GetText(input.m_nCurRow), "@SVideo");
    key(plat::VK_RETURN);
    EXPECT_TRUE(p->exists());
    EXPECT_EQ(CtlGet(tv, ztvctrl_id::kInputType), citTuner);
    key(plat::VK_RIGHT);
    key(plat::VK_RETURN);
    EXPECT_EQ(CtlGet(tv, ztvctrl_id::kInputType), citSVideo);
    EXPECT_EQ(focused(), at);
    key(plat::VK_DOWN);
    EXPECT_EQ(input.m_nPart, 0);
    EXPECT_EQ(focused(), at + 1);

    // Clicks on the input row from elsewhere: the upper arrow steps back, "Apply" applies; the
    // focus stays on the row below.
    {
        plat::Image picture(input.clientRect().width(), input.clientRect().height());
        plat::Canvas dc(picture);
        input.Draw(dc);
    }
    auto centre = [](const Rect& r) { return plat::makeLParam((r.left + r.right) / 2, (r.top + r.bottom) / 2); };
    ASSERT_FALSE(input.m_rcArrows[1].isEmpty());
    input.send(plat::WM_LBUTTONDOWN, 0, centre(input.m_rcArrows[1]));
    EXPECT_EQ(input.GetText(input.m_nCurRow), "@Composite");
    input.send(plat::WM_LBUTTONDOWN, 0, centre(input.m_rcApply));
    EXPECT_EQ(CtlGet(tv, ztvctrl_id::kInputType), citComposite);
    EXPECT_EQ(focused(), at + 1);
    EXPECT_EQ(input.m_nPart, 0);

    // Enter on "Close" closes; so do Escape, Backspace and a click on "Close".
    p->FocusIndex(rows);
    key(plat::VK_RETURN);
    ASSERT_TRUE(Pump([&] { return !p->exists(); }));
    EXPECT_EQ(plat::getFocus(), tv.m_hWnd);
    for (unsigned k : {unsigned(plat::VK_ESCAPE), unsigned(plat::VK_BACK), 0u}) {
        p = Page();
        ASSERT_NE(p, nullptr) << k;
        if (k) {
            key(k);
        } else {
            p->Snapshot();
            ASSERT_EQ(p->m_arButtonRects.size(), 1u);
            p->send(plat::WM_LBUTTONDOWN, 0, centre(p->m_arButtonRects[0]));
        }
        EXPECT_TRUE(Pump([&] { return !p->exists(); })) << k;
        EXPECT_EQ(plat::getFocus(), tv.m_hWnd) << k;
    }
}

// A view that holds no control opens no page, with a line in the log; a tune profile whose
// current entry index lies outside its list shows the original aspect and an applied aspect
// reaches only the control.
TEST_F(TVSettingsPage, NothingToSetAndAProfileWithoutItsEntry) {
    Configure(5, "C5");
    CTVView& tv = f_.TVView();
    tv.m_nOpenAnswer = 1;  // the tuner opens without lending a control
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.HasWindow());
    ASSERT_FALSE(tv.m_pTVCtrl);
    EXPECT_EQ(Page(), nullptr);
    EXPECT_FALSE(f_.m_pTVSettings);
    EXPECT_NE(LogText().find("TV settings: the TV view holds no control; no page opens"), std::string::npos);
    f_.StopLiveTV();

    tv.m_nOpenAnswer = -1;
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    CTuneProfile* profile = tv.m_pSettings->GetCurProfile();
    ASSERT_EQ(profile->m_arChanSettings.size(), 1u);
    profile->m_arChanSettings[0].m_nAspectRatio = carAuto - 1;
    profile->m_nCurChanSetting = 3;
    CTVSettings* p = Page();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_aspect.GetText(p->m_aspect.m_nCurRow), "@Original");
    Choose(p->m_aspect, "@Force 9x16");
    p->Apply(p->m_aspect);
    EXPECT_EQ(CtlGet(tv, ztvctrl_id::kAspectRatio), carForce16x9);
    EXPECT_EQ(profile->m_arChanSettings[0].m_nAspectRatio, carAuto - 1);
    EXPECT_EQ(tv.m_pSettings->m_nFileAspectRatio, 0);
}

// Two cards: the device row lists the cards in use by name with their capture index; the
// view's own device changes nothing, the other one reopens the TV there and closes the page.
class TwoCardsPage : public TVSettingsPage {
protected:
    static void SetUpTestSuite() { StartSuite({Card("Test Card", "2,5,7"), Card("Second Card", "9")}); }
    int Devices() const override { return 2; }
    void TearDown() override {
        TVSettingsPage::TearDown();
        plat::removeFile(f_.TunerSettingsFile(second_));
    }
    std::string second_;
};

TEST_F(TwoCardsPage, DeviceRow) {
    second_ = f_.m_capDevices.GetAt(1)->m_sDeviceName;
    ASSERT_TRUE(tvsetup::WriteTunerSettings(f_.TunerSettingsFile(second_), 9, "C9"));
    ASSERT_TRUE(tvsetup::WriteLineup(second_, "Test", {{9, 1}}));
    CTVView& tv = Open();
    ASSERT_TRUE(tv.m_pTVCtrl);
    ASSERT_TRUE(Shows(tv, 5));
    auto selects = [&] { return std::count_if(tv.m_arCalls.begin(), tv.m_arCalls.end(), [](const std::string& c) {
        return c.rfind("SelectDevice", 0) == 0;
    }); };

    // A card not in use is not offered.
    f_.m_capDevices.GetAt(1)->m_bInUse = false;
    CTVSettings* p = Page();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Texts(p->m_device), std::vector<std::string>{"Test Card"});
    f_.m_capDevices.GetAt(1)->m_bInUse = true;
    p = Page();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Texts(p->m_device), (std::vector<std::string>{"Test Card", "Second Card"}));
    EXPECT_EQ(p->m_device.GetItemData(1), 1);
    EXPECT_EQ(p->m_device.m_nCurRow, 0);

    p->Apply(p->m_device);
    EXPECT_EQ(selects(), 0);
    EXPECT_TRUE(p->exists());
    Choose(p->m_device, "Second Card");
    ASSERT_NO_FATAL_FAILURE(ApplyByKeys(p->m_device));
    EXPECT_TRUE(Pump([&] { return !p->exists(); }));
    EXPECT_EQ(selects(), 1);
    ASSERT_TRUE(tv.m_pTVCtrl);
    EXPECT_EQ(tv.m_nCapIndex, 1);
    EXPECT_TRUE(Shows(tv, 9));
    // Opened again, the page starts at the view's new device.
    p = Page();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_device.m_nCurRow, 1);
}

}  // namespace

namespace {

// A virtual MPEG encoder card.
class EncoderCardPage : public TVSettingsPage {
protected:
    static void SetUpTestSuite() {
        plat::MediaDevice card = tvsetup::AnalogCard("Encoder Card", "2,5,7");
        card.virtualKind = "encoder";
        StartSuite({card});
    }
};
// An MPEG encoder card's control offers no capture sizes: the page has no size row, the rows
// after it move up and the page is a row shorter.
TEST_F(EncoderCardPage, NoCaptureSizesNoSizeRow) {
    CTVView& tv = Open("<EnableCC>1</EnableCC>");
    ASSERT_TRUE(tv.m_pTVCtrl);
    ASSERT_EQ(tv.ResolutionsCount(), 0);
    CTVSettings* p = Page();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Ids(*p), (std::vector<int>{CTVSettings::kDeviceRow, CTVSettings::kLineupRow, CTVSettings::kTimeshiftRow,
                                         CTVSettings::kCaptionsRow, CTVSettings::kInputRow, CTVSettings::kAspectRow,
                                         CTVSettings::kSheetRow}));
    EXPECT_EQ(p->Row(CTVSettings::kResolutionRow), nullptr);
    EXPECT_FALSE(p->m_resolution.exists());
    for (size_t i = 0; i < p->m_arControls.size(); ++i)
        EXPECT_EQ(p->m_arControls[i]->rectInParent(), Rect(10, 10 + 70 * int(i), 390, 80 + 70 * int(i))) << i;
    EXPECT_EQ(p->windowRect().height(), 10 + 7 * 70 + 5 + p->m_nButtonHeight + 30);
    EXPECT_EQ(Texts(p->m_device), std::vector<std::string>{"Encoder Card"});
}

}  // namespace
