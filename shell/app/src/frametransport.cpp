// The windows over live TV as the frame opens them: the transport bar, the channel list and
// the channel caption, with the TV view's side of them (its window, display, TV control,
// transport actions and line-up).
#include <algorithm>

#include "app/mainframe.h"
#include "plat/com/variant.h"
#include "skin/chanlist.h"
#include "skin/transbar.h"
#include "skin/tvtransport.h"
#include "tvctrl/ztvctrl_ids.h"

// Carries transport actions from the skin windows to the TV control and shows the outcome on
// screen. Overlays() makes the set on first use and the TV view holds it; the bar, the caption and
// the channel list are constructed with it as their transport. The play, skip and channel-step
// actions invoke the control by dispatch id and then have the frame show the bar with a matching
// icon. The frame and the view are held by plain reference, so this object must not outlive either
// of them.
class CTVOverlays : public CTVTransport {
public:
    CTVOverlays(CMainFrame& frame, CTVView& view) : m_frame(frame), m_view(view), m_bar(this), m_caption(this) {}
    ~CTVOverlays() override {
        // A created list is a raw pointer that is let go through destroy(), so the set must close
        // it before its own members go.
        if (m_pList) {
            m_pList->destroy();
            m_pList = nullptr;
        }
    }

    plat::Window* GetWindow() override { return plat::Window::fromHandle(m_view.m_hWnd); }
    CTVOsdSink* OsdSink() override { return m_frame.m_pTVOsdSink; }
    bool ComposesOsd() override {
        CTVOsdSink* s = OsdSink();
        return s && s->ShowsVideo();
    }
    bool LayeredOsd() override { return m_view.m_bLayeredOsd; }
    plat::DispatchRef TVControl() override { return m_view.m_pTVCtrl; }
    bool PlaysFile() override { return m_frame.m_nTVPlayMode == 1; }
    bool HasUIManager() override { return static_cast<bool>(m_frame.m_pUIMgr); }

    void PlayPause() override {
        // Pause toggles: the control reports the paused state afterwards.
        Call(ztvctrl_id::kPause);
        int32_t state = 0;
        if (m_view.m_pTVCtrl) {
            plat::Variant v;
            if (plat::succeeded(m_view.m_pTVCtrl->invoke(ztvctrl_id::kState, plat::InvokeKind::PropertyGet, {}, &v)))
                state = v.toInt32();
        }
        // State 5 means paused. State 0 also stands for a missing control or a failed read, so the
        // own flag is flipped instead: from false, the first press gives paused and the second
        // gives play. Other values mean not paused.
        m_bPaused = state == 5 || (state == 0 && !m_bPaused);
        m_frame.ShowProgBar(m_bPaused ? kIconPaused : kIconPlay);
    }
    void ReturnToLive() override {
        Call(ztvctrl_id::kLiveTV);
        m_bPaused = false;
        m_frame.ShowProgBar(kIconPlay);
    }
    void SkipBack() override {
        Call(ztvctrl_id::kBackward, m_view.m_nSkipTime);
        m_frame.ShowProgBar(kIconBack);
    }
    void SkipForward() override {
        Call(ztvctrl_id::kForward, m_view.m_nSkipTime);
        m_frame.ShowProgBar(kIconForward);
    }
    void ChannelUp() override { Step(1); }
    void ChannelDown() override { Step(-1); }

    const CChannelTransArray* Channels() override { return &m_view.m_arChannels; }
    const CChannelData* CurrentChannel() override { return &m_view.m_curChannel; }
    void SetChannel(int number, const CChannelData& channel) override {
        // The view takes the new channel before the control is called, and the call's result is
        // dropped, so the current channel changes even without a control.
        m_view.m_curChannel = channel;
        m_view.m_nCurChannel = number;
        Call(ztvctrl_id::kSetChannel, number, true);
    }
    // Stores the number without tuning. Step() searches by m_curChannel, so this call does not
    // move its starting point.
    void StoreCurrentChannel(int number) override { m_view.m_nCurChannel = number; }
    void ShowProgramInfo(int ms) override { m_view.ShowProgramInfo(ms); }
    void ChannelListGone(CChanList* list) override {
        // The comparison keeps a late notice from an older list from clearing the pointer to a
        // newer one.
        if (m_pList == list) m_pList = nullptr;
    }

    CProgBar& Bar() { return m_bar; }
    CTransBar& Caption() { return m_caption; }
    CChanList* m_pList = nullptr;

private:
    void Call(plat::DispId id) {
        if (!m_view.m_pTVCtrl) return;
        plat::Variant r;
        m_view.m_pTVCtrl->invoke(id, plat::InvokeKind::Method, {}, &r);
    }
    void Call(plat::DispId id, int32_t value, bool withChannel = false) {
        if (!m_view.m_pTVCtrl) return;
        plat::Variant r;
        if (withChannel) {
            // The second argument is an empty dispatch reference, passed in place of a channel
            // object.
            plat::Variant a[] = {plat::Variant(value), plat::Variant(plat::DispatchRef())};
            m_view.m_pTVCtrl->invoke(id, plat::InvokeKind::Method, a, &r);
        } else {
            plat::Variant a[] = {plat::Variant(value)};
            m_view.m_pTVCtrl->invoke(id, plat::InvokeKind::Method, a, &r);
        }
    }
    // The next (1) or previous (-1) channel of the line-up.
    void Step(int step) {
        const auto& ch = m_view.m_arChannels;
        if (ch.empty()) return;
        int at = -1;
        // The id is tried first; the channel number is the fallback when the id is empty or not in
        // the line-up.
        if (!m_view.m_curChannel.m_sId.empty()) at = ch.FindChannelByName(m_view.m_curChannel.m_sId, -1);
        if (at < 0) at = ch.FindChannel(m_view.m_curChannel.m_nNumber);
        const int n = static_cast<int>(ch.size());
        // Adding n keeps the remainder from going negative. With 5 channels, index 0 and step -1
        // give 4, and index 4 and step 1 give 0. An unknown current channel starts at index 0 in
        // both directions.
        const int next = at < 0 ? 0 : (at + step + n) % n;
        const CChannelTrans* t = ch[static_cast<size_t>(next)].get();
        if (!t) return;
        SetChannel(t->m_Channel.m_nNumber, t->m_Channel);
        m_frame.ShowProgBar(kIconPlay);
    }

    CMainFrame& m_frame;
    CTVView& m_view;
    CProgBar m_bar;
    CTransBar m_caption;
    bool m_bPaused = false;
};

namespace {

CTVOverlays* Overlays(CMainFrame& frame) {
    CTVView* view = frame.m_pTVView.get();
    if (!view) return nullptr;
    // Made on first use, when both the frame and the view exist to be referenced; later calls
    // return the same set.
    if (!view->m_pOverlays) view->m_pOverlays = std::make_shared<CTVOverlays>(frame, *view);
    return view->m_pOverlays.get();
}

}  // namespace

void CMainFrame::ShowProgBar(int iconId) {
    CTVOverlays* o = Overlays(*this);
    plat::Window* tv = o ? o->GetWindow() : nullptr;
    if (!o || !tv || !tv->exists() || !m_pTVView->IsVisible()) return;
    CProgBar& bar = o->Bar();
    // A bar still on screen is reused: it is made opaque again and its fade is stopped, so
    // repeated presses do not create more windows.
    if (bar.exists()) {
        bar.m_nAlpha = 255;
        bar.m_bFading = false;
    } else {
        plat::Size size;
        bar.CalcSize(size, tv);
        const plat::Rect w = tv->windowRect();
        plat::CreateParams cp;
        cp.className = "NuvadexProgBar";
        cp.style = plat::WS_POPUP;
        cp.classStyle = plat::CS_DBLCLKS;
        // The bar spans the bottom edge of the TV window. With a bottom of 720 and a height of 60
        // it runs from 660 to 720.
        cp.rect = {w.left, w.bottom - size.cy, w.right, w.bottom};
        cp.parent = tv->handle();
        cp.background = 0;
        if (!bar.create(cp)) return;
        bar.m_bFading = true;
        if (m_pTVView->m_bLayeredOsd) {
            bar.setExStyle(bar.exStyle() | plat::WS_EX_LAYERED);
            bar.setLayeredAttributes(0, 255, plat::LWA_ALPHA);
        }
        // The sink is told once per created window, which is why this stays in the creation
        // branch.
        if (m_pTVOsdSink) m_pTVOsdSink->AddOsdWindow(bar.handle());
    }
    bar.Show(10000, iconId, false);
    bar.show(plat::SW_SHOWNA);
    bar.invalidate();
    bar.update();
    bar.invalidate();
    bar.update();
    bar.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    // Focus goes back to the TV window, so that keys keep reaching it while the bar is up.
    tv->setFocus();
}

void CMainFrame::ShowChannelList() {
    CTVOverlays* o = Overlays(*this);
    plat::Window* tv = o ? o->GetWindow() : nullptr;
    if (!o || !tv || !tv->exists()) return;
    if (o->m_pList) {
        o->m_pList->destroy();
        o->m_pList = nullptr;
    }
    auto* list = new CChanList(o);
    plat::Size size;
    list->CalcSize(size);
    const plat::Rect w = tv->windowRect();
    const int rows = std::min(static_cast<int>(m_pTVView->m_arChannels.size()), 10);
    // At most ten rows show, and not more than the TV window holds: 40 channels at 30 pixels a row
    // give 300. An empty line-up gives 0, which the rectangle below raises to 1.
    const int h = std::min(rows * list->m_nRowHeight, w.height());
    const plat::Rect rc = plat::Rect::fromSize(w.left + (w.width() - size.cx) / 2, w.top + (w.height() - h) / 2,
                                               size.cx, std::max(h, 1));
    if (!list->CreateEx(rc, tv->handle())) {
        // Without a window there is nothing to destroy, so the object is deleted directly and
        // m_pList stays null.
        delete list;
        return;
    }
    list->OnInitialUpdate();
    if (m_pTVOsdSink) m_pTVOsdSink->AddOsdWindow(list->handle());
    // Stored before Setup(), so that ChannelListWindow() and ChannelListGone() already know this
    // list while it is being filled.
    o->m_pList = list;
    list->Setup();
    list->show(plat::SW_SHOW);
    list->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    list->invalidate();
    list->update();
    list->setFocus();
}

CProgBar* CTVView::TransportBarWindow() { return m_pOverlays ? &m_pOverlays->Bar() : nullptr; }
CTransBar* CTVView::CaptionWindow() {
    // With a frame this creates the overlays when needed; the bar and list getters return null
    // until something else has made them.
    CTVOverlays* o = m_pFrame ? Overlays(*m_pFrame) : m_pOverlays.get();
    return o ? &o->Caption() : nullptr;
}
CChanList* CTVView::ChannelListWindow() { return m_pOverlays ? m_pOverlays->m_pList : nullptr; }
