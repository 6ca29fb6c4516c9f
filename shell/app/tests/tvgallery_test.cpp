// The TV gallery over two virtual digital tuners with the real recording service: the page's
// panels each show their own device live, the main TV view reused for its device; the focused
// preview is heard and becomes the main view; elements without a capture index, "2a", a shared
// preview, hiding the main view, focus while laying out and focus lost; panels moving with
// their previews; the programme of a preview's device in its window; leaving keeps the main view.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "shelltv/guiderecs.h"
#include "tv/TvPaths.h"
#include "tvview_fixture.h"

// Named, so that its helpers do not meet those of the other files built with it.
namespace tvgallery_test {


_CCustomStyle Element(const char* capindex, plat::Rect rc = {10, 10, 170, 130}) {
    _CCustomStyle e;
    auto add = [&](const char* name, const char* value) {
        CAttrVal a;
        a.m_sName = name;
        a.m_sValue = value;
        e.m_arrAttrs.push_back(a);
    };
    add("type", "previewtv");
    if (capindex) add("CapIndex", capindex);
    e.m_rcItem = rc;
    return e;
}

const std::string kTunerTables = NDX_TVCTRL_TEST_DATA;

// Two virtual digital tuners, ATSC (channel 14, its first sub-channel the colour bars) and
// DVB-T (channel 1, "News One", the bars too), configured as the digital TV tests have them;
// live TV runs on the ATSC tuner in the frame's TV area.
class TVGallery : public LiveTVView {
protected:
    static void SetUpTestSuite() {
        StartSuite({tvsetup::DigitalTuner("Test ATSC", "ATSC", kTunerTables + "/atsc-virtual.conf"),
                    tvsetup::DigitalTuner("Test DVB-T", "DVB-T", kTunerTables + "/dvb-t-two-multiplexes.conf")});
    }
    int Devices() const override { return 2; }
    std::string DesignFile() const override { return "tvguide.xml"; }
    int Index(const std::string& friendly) const {
        for (int i = 0; i < f_.m_capDevices.GetCount(); ++i)
            if (f_.m_capDevices.GetAt(i)->m_sDeviceName.find(friendly) != std::string::npos) return i;
        return -1;
    }
    void SetUp() override {
        LiveTVView::SetUp();
        atsc_ = Index("Test ATSC");
        dvb_ = Index("Test DVB-T");
        ASSERT_GE(atsc_, 0);
        ASSERT_GE(dvb_, 0);
        names_ = {f_.m_capDevices.GetAt(atsc_)->m_sDeviceName, f_.m_capDevices.GetAt(dvb_)->m_sDeviceName};
        ASSERT_TRUE(tvsetup::ConfigureDigitalPair(names_[0], atsc_, f_.TunerSettingsFile(names_[0]), names_[1], dvb_,
                                                  f_.TunerSettingsFile(names_[1])));
        f_.m_sCurLineup = "Test";
        f_.m_nViewCapIndex = atsc_;
        CTVView& tv = f_.TVView();
        f_.InitTVView();
        f_.StartLiveTV(true);
        ASSERT_TRUE(tv.m_pTVCtrl);
        main_ = &tv;
    }
    void TearDown() override {
        f_.m_pTVGallery.reset();
        LiveTVView::TearDown();
        for (const std::string& d : names_) {
            plat::removeFile(f_.TunerSettingsFile(d));
            plat::removeFile(TunedChannelsPath(d, 0));
        }
    }
    static bool Muted(const CTVView& v) {
        plat::VariantBool mute(false);
        plat::invokeHelper(v.m_pTVCtrl.get(), ztvctrl_id::kIsMute, plat::InvokeKind::PropertyGet, &mute);
        return mute.value != 0;
    }
    // The view paints the colour bars.
    static ::testing::AssertionResult ShowsBars(CTVView& tv) {
        tvsetup::VideoWatch watch(plat::Window::fromHandle(tv.m_hWnd));
        if (watch.WaitUntil(
                [](const plat::Image& shot, const plat::Rect& r) {
                    return tvsetup::ShowsPattern(shot, r, tvsetup::Pattern::Bars);
                },
                30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no bars; " << watch.Looks() << " frames, the last " << std::hex
                                             << watch.Last();
    }
    CTVGallery& Gallery() { return *static_cast<CTVGallery*>(f_.m_pTVGallery.get()); }
    // The information window of the page drawing the panel.
    CDetails* Panel(const std::string& id) {
        _CViewPanel* v = f_.FindView("_tvgallery_");
        for (auto& d : f_.m_arDetails)
            if (d && v && d->m_nPanel >= 0 && static_cast<size_t>(d->m_nPanel) < v->m_details.size() &&
                v->m_details[static_cast<size_t>(d->m_nPanel)].m_sId == id)
                return d.get();
        return nullptr;
    }
    std::vector<std::string> names_;
    int atsc_ = -1, dvb_ = -1;
    CTVView* main_ = nullptr;
};

// The page over both cards: a preview per panel over its element, the main view reused for the
// first card (no second TV opened, muted, its video shown), a view of its own for the second
// showing that card's channel; focusing the second panel makes its preview heard and the main
// view, with the frame's device; the old main view stays a preview; leaving the page keeps
// the main view and closes the other.
TEST_F(TVGallery, PreviewsFocusAndLeaving) {
    for (int i = 0; i < f_.m_capDevices.GetCount(); ++i) f_.m_arCapRecs.push_back(*f_.m_capDevices.GetAt(i));
    f_.m_arTVGalleryDevices = {atsc_, dvb_};
    f_.InitTVGalleryView();
    ASSERT_EQ(f_.m_nViewId, 21);
    CTVGallery& g = Gallery();
    ASSERT_EQ(g.m_arPreviews.size(), 2u);
    EXPECT_FALSE(g.m_bLayingOut);
    CTVView* first = g.m_arPreviews[0];
    CTVView* second = g.m_arPreviews[1];
    EXPECT_EQ(first, main_);
    EXPECT_EQ(first->m_nCapIndex, atsc_);
    EXPECT_EQ(second->m_nCapIndex, dvb_);
    ASSERT_TRUE(second->m_pTVCtrl);
    EXPECT_NE(second->m_pTVCtrl.get(), first->m_pTVCtrl.get());
    EXPECT_TRUE(Muted(*first));
    EXPECT_TRUE(Muted(*second));
    // Each preview lies over its panel's element, and shows its card's start channel.
    CDetails* p1 = Panel("tv_1");
    CDetails* p2 = Panel("tv_2");
    ASSERT_TRUE(p1 && p2);
    const plat::WindowHandle p2Wnd = p2->handle();
    _CViewPanel* view = f_.FindView("_tvgallery_");
    const plat::Rect e2 = view->m_details[static_cast<size_t>(p2->m_nPanel)].m_customs.at(0).m_rcItem;
    EXPECT_EQ(second->GetWindow()->windowRect(), e2.offset(p2->windowRect().left, p2->windowRect().top));
    // The main view too, though the page has no TV area of its own.
    const plat::Rect e1 = view->m_details[static_cast<size_t>(p1->m_nPanel)].m_customs.at(0).m_rcItem;
    EXPECT_EQ(first->GetWindow()->windowRect(), e1.offset(p1->windowRect().left, p1->windowRect().top));
    EXPECT_FALSE(e1.isEmpty());
    EXPECT_EQ(second->m_pFocusTarget, p2);
    EXPECT_EQ(first->m_pFocusTarget, p1);
    EXPECT_TRUE(ShowsBars(*first));
    EXPECT_TRUE(ShowsBars(*second));

    // The second panel takes the focus: its preview is heard and becomes the main view.
    p2->setFocus();
    EXPECT_FALSE(Muted(*second));
    EXPECT_EQ(f_.m_pTVView.get(), second);
    EXPECT_EQ(f_.m_nViewCapIndex, dvb_);
    EXPECT_EQ(g.GetPreviewWnd(), second->GetWindow());
    EXPECT_EQ(g.m_arPreviews.size(), 2u);
    EXPECT_TRUE(first->HasWindow());  // the old main view is now one of the gallery's previews
    // The first panel's turn: the second is muted as it loses the focus.
    p1->setFocus();
    EXPECT_TRUE(Muted(*second));
    EXPECT_FALSE(Muted(*first));
    EXPECT_EQ(f_.m_pTVView.get(), first);
    EXPECT_EQ(f_.m_nViewCapIndex, atsc_);
    p2->setFocus();
    ASSERT_EQ(f_.m_pTVView.get(), second);

    // Leaving the page for live TV: the main view (the DVB-T tuner's) stays with its window,
    // though the page's windows it lay over have gone, and plays in the TV area; the other
    // preview goes.
    const plat::WindowHandle firstWnd = first->m_hWnd;
    f_.InitTVView();
    EXPECT_EQ(f_.m_pTVGallery, nullptr);
    EXPECT_FALSE(plat::isWindow(p2Wnd));
    EXPECT_FALSE(plat::isWindow(firstWnd));
    ASSERT_TRUE(f_.m_pTVView);
    EXPECT_EQ(f_.m_pTVView.get(), second);
    EXPECT_TRUE(second->HasWindow());
    EXPECT_TRUE(plat::isWindow(second->m_hWnd));
    EXPECT_EQ(second->m_pFocusTarget, nullptr);
    EXPECT_EQ(second->GetWindow()->windowRect(), f_.TVAreaOnScreen());
    EXPECT_TRUE(ShowsBars(*second));
}

// The provider's answers for elements, driven directly: the capture index of the attribute
// (case ignored, "2a" is 2, text without digits 0, none without a value); an element without
// it has no preview and takes no key or start; a second element of a device shares its
// preview, and hiding either removes it; hiding the main view's element keeps its window;
// focus while laying out changes nothing, losing it mutes and leaves the main view; the
// preview follows its panel; its device's programme becomes the window's record; keys reach
// the preview's window.
TEST_F(TVGallery, ElementsSharingHidingAndFocus) {
    struct Parse {
        const char* value;
        std::optional<int> index;
    };
    for (const Parse& p : {Parse{"2a", 2}, Parse{" -3", -3}, Parse{"x1", 0}, Parse{"1", 1}, Parse{"", std::nullopt}}) {
        SCOPED_TRACE(p.value);
        EXPECT_EQ(CTVGallery::CapIndex(Element(p.value)), p.index);
    }
    EXPECT_EQ(CTVGallery::CapIndex(Element(nullptr)), std::nullopt);

    f_.m_pTVGallery = std::make_unique<CTVGallery>(&f_);
    CTVGallery& g = Gallery();
    f_.m_pCurProvider = &g;
    plat::Window parent;
    plat::CreateParams cp;
    cp.className = "NuvadexTestPanel";
    cp.style = plat::WS_POPUP;
    cp.rect = {100, 100, 400, 300};
    cp.parent = f_.handle();
    ASSERT_TRUE(parent.create(cp));
    parent.show(plat::SW_SHOWNA);

    const std::string mainIndex = std::to_string(atsc_), otherIndex = std::to_string(dvb_);
    _CCustomStyle none = Element(nullptr), main = Element(mainIndex.c_str()), a = Element((otherIndex + "a").c_str()),
                  b = Element(otherIndex.c_str(), {0, 0, 50, 40});
    g.ShowPreview(&none, &parent);
    EXPECT_TRUE(g.m_arPreviews.empty());
    EXPECT_FALSE(g.PreviewKey(&none, plat::VK_UP));
    EXPECT_FALSE(g.StartPreview(&none));
    EXPECT_FALSE(g.PreviewAppCommand(&none, 0, 0));

    g.ShowPreview(&main, &parent);
    g.ShowPreview(&a, &parent);
    g.ShowPreview(&b, &parent);  // the same device: shared
    ASSERT_EQ(g.m_arPreviews.size(), 2u);
    EXPECT_EQ(g.m_arPreviews[0], main_);
    CTVView* other = g.m_arPreviews[1];
    ASSERT_TRUE(other->m_pTVCtrl);
    EXPECT_EQ(other->GetWindow()->windowRect(), plat::Rect(110, 110, 270, 230));

    // The panel moves: the preview follows it.
    plat::Rect moved(300, 200, 600, 400);
    g.GetPreviewRect(&a, 0, &moved, 0, 0, 0);
    EXPECT_EQ(other->GetWindow()->windowRect(), plat::Rect(310, 210, 470, 330));

    // Laying out: no sound, no new main view.
    g.m_bLayingOut = true;
    g.FocusPreview(&a, 1);
    EXPECT_TRUE(Muted(*other));
    EXPECT_EQ(f_.m_pTVView.get(), main_);
    g.m_bLayingOut = false;
    // Focus lost (the focus elsewhere, not forced): muted, the main view as it was.
    f_.setFocus();
    g.FocusPreview(&a, 0);
    EXPECT_TRUE(Muted(*other));
    EXPECT_EQ(f_.m_pTVView.get(), main_);

    // The window of the device's panel shows the programme on air there.
    CDetails wnd(&f_, 0, f_.FindView("_tvgallery_"));
    _CDataRec* before = nullptr;
    g.GetPreviewProgram(&none, &wnd, before);
    EXPECT_EQ(wnd.m_pRecord, nullptr);
    g.GetPreviewProgram(&a, &wnd, before);
    auto* shown = dynamic_cast<CChanProgRec*>(wnd.m_pRecord);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->m_Channel.m_nNumber, 1);
    EXPECT_EQ(shown->m_Channel.m_sId, "D1");

    // A key for the element goes to the preview's window (one its key table has no use for),
    // and is taken.
    EXPECT_TRUE(g.PreviewKey(&b, plat::VK_F1 + 23));
    EXPECT_TRUE(g.PreviewAppCommand(&a, 0, 0));

    // Hiding the main view's element only takes it out of the list.
    const plat::WindowHandle mainWnd = main_->m_hWnd;
    g.HidePreview(&main, 0);
    EXPECT_EQ(g.m_arPreviews.size(), 1u);
    EXPECT_TRUE(plat::isWindow(mainWnd));
    EXPECT_EQ(f_.m_pTVView.get(), main_);
    // Hiding by the element that shared the preview removes it.
    const plat::WindowHandle otherWnd = other->m_hWnd;
    g.HidePreview(&b, 0);
    EXPECT_TRUE(g.m_arPreviews.empty());
    EXPECT_FALSE(plat::isWindow(otherWnd));
    EXPECT_FALSE(g.PreviewKey(&a, plat::VK_UP));
    f_.m_pCurProvider = nullptr;
    wnd.m_pRecord = nullptr;
}

}  // namespace tvgallery_test
