// The TV settings page over live TV, with the real recording service lending the control of
// virtual analogue cards to the frame's TV view: the rows the control offers, each row's
// Apply reaching the control, the tuner settings and the picture, the page inside
// full-screen video, and the views that have nothing to set.
#include "tvview_fixture.h"

#include <atomic>
#include <thread>

#include "plat/base/log.h"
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
    // "Apply" of the row pressed by keys: to the button, Enter.
    static void ApplyByKeys(CMSList& r) {
        r.send(plat::WM_KEYDOWN, plat::VK_LEFT, 0);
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
        // The first row has the focus.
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
