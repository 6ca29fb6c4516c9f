// The now-playing window (see musicview.h).
#include "app/musicview.h"

#include <algorithm>
#include <cstdlib>

#include "app/mainframe.h"
#include "app/titlewnd.h"
#include "design/frame.h"
#include "design/records.h"
#include "media/mediaproviders.h"
#include "media/musicprovider.h"
#include "plat/base/text.h"
#include "plat/com/runtime.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"

namespace {

constexpr const char* kNowPlayingProgId = "KetMusicPlayer.Ctrl";
constexpr const char* kNowPlayingPanel = "curplaying";
constexpr int kNowPlayingModule = 4;
// Both are compared with the frame's m_nViewId. The first makes the refresh timer redraw the list
// window, the second decides which music view Enter opens next.
constexpr int kNowPlayingRadioView = 29;
constexpr int kNowPlayingMusicOnly = 19;

// "hh:mm:ss" of whole seconds.
std::string NowPlayingClock(int64_t s) {
    // Hours are not wrapped at 24 and simply grow wider from 100 on. 3725 seconds give "01:02:05".
    return plat::strprintf("%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>((s % 3600) / 60),
                           static_cast<int>(s % 60));
}

// The frame's radio provider as the window drives it: a station plays while the provider
// says one was started.
class CFrameRadio final : public CNowPlayingRadio {
public:
    explicit CFrameRadio(CMusicView& view) : m_view(view) {}
    bool IsPlaying() override {
        CRadioProvider* r = Provider();
        return r && r->m_bPlaying;
    }
    void PlayCurrent() override {
        if (CRadioProvider* r = Provider()) r->PlayCurrent();
    }
    void StopPlaying() override {
        if (CRadioProvider* r = Provider()) r->StopPlaying();
    }
    // Without a provider the fill is 0, which RefreshInfo shows as "0%".
    int32_t GetBufferState() override {
        CRadioProvider* r = Provider();
        return r ? r->GetBufferState() : 0;
    }
    // Without a provider this returns false and leaves both outputs as they were, so callers set
    // them beforehand, as RefreshInfo does.
    bool GetLocation(int64_t* position, int64_t* total) override {
        CRadioProvider* r = Provider();
        return r && r->GetPosition(position, total);
    }
    void VolumeUp() override {
        if (CRadioProvider* r = Provider()) r->VolumeUp();
    }
    void VolumeDown() override {
        if (CRadioProvider* r = Provider()) r->VolumeDown();
    }
    void ToggleMute() override {
        if (CRadioProvider* r = Provider()) r->ToggleMute();
    }

private:
    // The provider is looked up again for each call and not kept, so a frame that has none, or has
    // replaced it, is handled. The result is null without a frame or when the provider is of
    // another type.
    CRadioProvider* Provider() const {
        CMainFrame* f = m_view.Frame();
        return f ? dynamic_cast<CRadioProvider*>(f->m_pRadioProvider.get()) : nullptr;
    }
    CMusicView& m_view;
};

}  // namespace

// --- the window -------------------------------------------------------------------------------

CMusicView* CMusicView::s_pHookTarget = nullptr;

CMusicView::CMusicView() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    onMessage(WM_NDX_MUSIC_NOTIFY, [this](plat::WParam w, plat::LParam l) { return OnMusicNotify(w, l); });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnLButtonDown({plat::loWordSigned(uint64_t(l)), plat::hiWordSigned(uint64_t(l))});
        return 0;
    });
    onMessage(plat::WM_LBUTTONDBLCLK, [this](plat::WParam, plat::LParam) -> plat::LResult {
        // A double click acts as Enter: it runs the chosen button or switches the music view. It
        // depends on the CS_DBLCLKS class style set in CreateEx.
        post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
        return 0;
    });
    onMessage(plat::WM_APPCOMMAND, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        if (CMainFrame* f = Frame()) return f->OnAppCommand(plat::WindowHandle(w), l);
        return 0;
    });
    onMessage(plat::WM_TIMER, [this](plat::WParam id, plat::LParam) -> plat::LResult {
        OnTimer(static_cast<uintptr_t>(id));
        return 0;
    });
    for (plat::MessageId m : {plat::WM_SETFOCUS, plat::WM_KILLFOCUS})
        onMessage(m, [this, m](plat::WParam w, plat::LParam l) -> plat::LResult {
            // The repaint follows the default processing because the focus decides which child
            // style StateChild picks for drawing.
            const plat::LResult r = defaultProc(m, w, l);
            if (isVisible()) Repaint();
            return r;
        });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam) -> plat::LResult {
        OnKeyDown(static_cast<uint32_t>(key));
        return 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        // Only the wheel's direction counts, one step for each message. The modifiers are read in
        // OnKeyDown, so turning the wheel with Shift held changes the volume.
        OnKeyDown(plat::hiWordSigned(w) <= 0 ? plat::VK_DOWN : plat::VK_UP);
        return 0;
    });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnMouseMove({plat::loWordSigned(uint64_t(l)), plat::hiWordSigned(uint64_t(l))});
        return 0;
    });
    onMessage(plat::WM_MOUSEHOVER, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnMouseHover();
        return 0;
    });
    onMessage(plat::WM_MOUSELEAVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnMouseLeave();
        return 0;
    });
    // Erasing is skipped because OnPaint composes a picture of the full client size and copies it
    // in one go, so an erase before it would only flicker.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_SYSKEYDOWN, [this](plat::WParam key, plat::LParam l) -> plat::LResult {
        if (CMainFrame* f = Frame())
            f->OnSysKeyDown(static_cast<uint32_t>(key), plat::loWord(uint64_t(l)), plat::hiWord(uint64_t(l)));
        return 0;
    });
    // Every way the window goes runs the clean-up (the frame destroys it by its handle).
    onMessage(plat::WM_DESTROY, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        CleanUp();
        return defaultProc(plat::WM_DESTROY, w, l);
    });
}

CMusicView::~CMusicView() {
    // The clean-up needs the window and the player, so it comes first. The message map is then
    // cleared so that destroy() cannot call handlers of an object that is being destroyed.
    CleanUp();
    clearMessageMap();
    if (exists()) destroy();
    if (s_pHookTarget == this) s_pHookTarget = nullptr;
}

CMainFrame* CMusicView::Frame() const {
    // A frame set on the view wins over the global design frame. The result can be null, so
    // callers check it.
    return m_pFrame ? m_pFrame : dynamic_cast<CMainFrame*>(GetDesignFrame());
}

CMusicDataProvider* CMusicView::Music() const {
    CMainFrame* f = Frame();
    return f ? dynamic_cast<CMusicDataProvider*>(f->m_pMusicProvider.get()) : nullptr;
}

// A radio set in m_pRadio takes precedence. Otherwise the adapter to the frame's provider is made
// on first use and kept, so the result is not null even when the frame has no radio provider.
CNowPlayingRadio* CMusicView::Radio() {
    if (m_pRadio) return m_pRadio;
    if (!m_pFrameRadio) m_pFrameRadio = std::make_unique<CFrameRadio>(*this);
    return m_pFrameRadio.get();
}

// The view is looked up by name each time, as radio and music use different ones and the frame's
// views can be cleared while this window lives.
_CViewPanel* CMusicView::CurrentView() const {
    CMainFrame* f = Frame();
    return f ? f->FindView(m_bRadio ? "_radio_current_" : "_music_current_") : nullptr;
}

_CBasicPanelStyle* CMusicView::CurrentPanel() const {
    _CViewPanel* view = CurrentView();
    return view ? view->FindPanel(kNowPlayingPanel) : nullptr;
}

// Child 1 is the focused look and child 0 the other one. A panel with a single child uses it for
// both, and a panel without children stands for itself, so the result is null only for a null
// panel.
_CBasicPanelStyle* CMusicView::StateChild(_CBasicPanelStyle* panel, bool focused) const {
    if (!panel) return nullptr;
    const size_t want = focused ? 1 : 0;
    if (panel->m_cellTypes.size() > want) return panel->m_cellTypes[want].get();
    return panel->m_cellTypes.empty() ? panel : panel->m_cellTypes.front().get();
}

void CMusicView::Repaint() {
    if (!exists()) return;
    invalidate();
    // update() paints now and not at the next turn of the message loop. OnTimer relies on this
    // when it reads the scroll position right after a repaint.
    update();
}

void CMusicView::PostToFrame(uint32_t key) {
    if (CMainFrame* f = Frame(); f && f->exists()) f->post(plat::WM_KEYDOWN, key, 0);
}

void CMusicView::ProviderCommand(const char* command) {
    if (CMusicDataProvider* m = Music()) m->OnCommand(command, -1);
}

// True means that the event was taken over. The stop and pause commands then leave the player
// alone, while false, also the answer without a provider, lets the built-in action run.
bool CMusicView::FireEvent(int event) {
    CMusicDataProvider* m = Music();
    return m && m->FireEvent(event, &m_rFile, m_rFile.m_nBarTotal, m_rFile.m_nBarCurrent);
}

// --- creation and destruction -----------------------------------------------------------------

bool CMusicView::CreateEx(uint32_t exStyle, uint32_t style, const plat::Rect& rc, plat::WindowHandle parent) {
    // A second call changes nothing, not even the position or the styles.
    if (exists()) return true;
    plat::CreateParams cp;
    cp.className = "NuvadexNowPlaying";
    cp.style = style;
    cp.exStyle = exStyle;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = rc;
    cp.parent = parent;
    if (!create(cp)) return false;
    m_hWnd = handle();
    // Lets CleanUp run again for this new window after an earlier one was cleaned up.
    m_bCleaned = false;
    // 1.-2.
    AttachPlayer();
    // From here on the player reports to this window with WM_NDX_MUSIC_NOTIFY, so this has to
    // follow AttachPlayer.
    m_Player.AddToMsgHost(int32_t(handle()), int32_t(WM_NDX_MUSIC_NOTIFY));
    // 3.
    s_pHookTarget = this;
    m_nButton = -1;
    // 4. The thread's key messages pass the hook before any window sees them, the player's
    // picture window included.
    if (!m_hHook) m_hHook = plat::setWindowsHookEx(plat::WH_KEYBOARD, &CMusicView::KeyHookProc);
    m_bTimer = false;
    // 5.
    if (_CBasicPanelStyle* panel = CurrentPanel()) {
        panel->m_buttons.m_nCurrent = 0;
        for (auto& child : panel->m_cellTypes) child->m_buttons.m_nCurrent = 0;
    }
    return true;
}

bool CMusicView::CreateWnd(plat::WindowHandle owner, const plat::Rect& rc) {
    return CreateEx(0, plat::WS_POPUP, rc, owner);
}

// Tries the running player first, then the frame's link, and creates a new instance last, so that
// music already playing is not joined by a second player. If all three fail, m_Player stays as it
// was.
void CMusicView::AttachPlayer() {
    plat::Guid clsid;
    const bool registered = plat::clsidFromProgId(kNowPlayingProgId, &clsid) == plat::S_OK;
    plat::DispatchRef player;
    if (registered && plat::getActiveObject(clsid, &player) != plat::S_OK) player = nullptr;
    // The frame's own link reaches the same object (its running one, or the one it made).
    if (!player)
        if (CMainFrame* f = Frame(); f && f->m_musicPlayer) player = f->m_musicPlayer;
    if (!player && registered && plat::failed(plat::createInstance(clsid, &player))) player = nullptr;
    if (player) m_Player.AttachDispatch(player);
}

void CMusicView::CleanUp() {
    if (m_bCleaned) return;
    // DestroyWindow, the WM_DESTROY handler and the destructor all end up here. Setting the flag
    // at the start makes a nested or later call return at once.
    m_bCleaned = true;
    if (m_hHook) {
        plat::unhookWindowsHookEx(m_hHook);
        m_hHook = 0;
    }
    if (exists()) {
        StopTimer();
        for (uintptr_t i = 0; i < 20; ++i) killTimer(kScrollTimer + i);
    }
    m_bTimer = false;
    if (m_Player.IsAttached()) {
        // The player is stopped while the link still exists, because nothing can be asked of it
        // after the release.
        m_Player.Stop(m_nDevice);
        m_Player.ReleaseDispatch();
    }
    // The window is on its way out: the station's stop must not close it again.
    if (m_bRadio)
        if (CNowPlayingRadio* r = Radio(); r && r->IsPlaying()) {
            m_hWnd = plat::kNoWindow;
            r->StopPlaying();
        }
    if (s_pHookTarget == this) s_pHookTarget = nullptr;
    m_hWnd = plat::kNoWindow;
}

bool CMusicView::DestroyWindow() {
    // Runs even when there is no window, in which case the result is false. The WM_DESTROY that
    // follows finds the work already done.
    CleanUp();
    return exists() ? destroy() : false;
}

// --- timers and texts -------------------------------------------------------------------------

void CMusicView::StartTimer() {
    // m_bTimer makes repeated starts harmless: a running timer keeps its rhythm and is not set
    // back.
    if (m_bTimer || !exists()) return;
    setTimer(kRefreshTimer, 1000);
    m_bTimer = true;
}

void CMusicView::StopTimer() {
    if (!m_bTimer) return;
    if (exists()) killTimer(kRefreshTimer);
    m_bTimer = false;
}

void CMusicView::RefreshInfo() {
    if (m_bRadio) {
        // A station has no end, so its total stays empty.
        m_rStation.m_sTotal.clear();
        CNowPlayingRadio* r = Radio();
        const int32_t fill = r ? r->GetBufferState() : 0;
        // The clock is shown only with a full buffer. Below that the position text is the fill
        // level, so a fill of 40 reads "40%".
        if (fill == 100) {
            int64_t pos = 0, total = 0;
            if (r) r->GetLocation(&pos, &total);
            // Positions count in units of 100 nanoseconds, ten million to the second: 1250000000
            // is 125 seconds, shown as "00:02:05".
            const int64_t s = pos / 10000000;
            m_rStation.m_sPosition = NowPlayingClock(s);
            m_rStation.m_nPosition = static_cast<int32_t>(s);
        } else {
            m_rStation.m_sPosition = plat::strprintf("%d%%", fill);
        }
        return;
    }
    m_Player.GetPos(m_nDevice, &m_nPos, &m_nLength);
    // Negative values become 0 before the division, so neither the clock text nor the bar can go
    // below zero. Parts of a second are cut off.
    const int64_t pos = std::max<int64_t>(0, m_nPos) / 10000000;
    const int64_t len = std::max<int64_t>(0, m_nLength) / 10000000;
    m_rFile.m_sPosition = NowPlayingClock(pos);
    m_rFile.m_nBarCurrent = static_cast<int32_t>(pos);
    m_rFile.m_sTotal = NowPlayingClock(len);
    m_rFile.m_nBarTotal = static_cast<int32_t>(len);
}

void CMusicView::OnTimer(uintptr_t id) {
    CMainFrame* f = Frame();
    const bool visible = plat::isWindowVisible(handle());
    // 1. The scrolling texts (a hidden window's take the hidden step below).
    if (visible && id >= kScrollTimer && id < kScrollTimer + kMaxScrollTexts) {
        _CBasicPanelStyle* child = StateChild(CurrentPanel(), hasFocus());
        // The timer's offset from kScrollTimer is the index of the text it moves, so kScrollTimer
        // + 2 drives the third text of the child now shown.
        const size_t i = id - kScrollTimer;
        if (!child || i >= child->m_texts.size()) return;
        ++child->m_texts[i].m_nScrollPos;
        // Setting the same id again replaces its interval. The first tick comes after the pause of
        // 4000 ms and the steps after it follow every 150 ms.
        setTimer(id, 150);
        Repaint();
        // Wrapped round by the paint: a pause at the start.
        if (child->m_texts[i].m_nScrollPos == 0) setTimer(id, 4000);
        return;
    }
    // 2. The refresh while shown.
    if (visible) {
        RefreshInfo();
        Repaint();
        if (f && f->m_nViewId == kNowPlayingRadioView && f->m_pListWnd) f->m_pListWnd->invalidate();
        // The action is looked up first, so the provider is not called on each refresh when the
        // design has nothing bound to this event.
        if (!m_bRadio && f && f->FindEventAction(kNowPlayingModule, 306, ""))
            if (CMusicDataProvider* m = Music())
                m->FireEvent(306, &m_rFile, m_rFile.m_nBarTotal, m_rFile.m_nBarCurrent);
        return;
    }
    // 3. Hidden: the music details view still shows the playing file.
    CMusicDataProvider* m = Music();
    if (!m_bRadio && m && f && m->m_nListMode == CMusicDataProvider::kDetails) {
        RefreshInfo();
        // A fresh copy is handed over, so later changes to m_rFile do not reach the record the
        // frame shows.
        f->SetSelectedRecord(new CMusicFileRec(m_rFile));
        return;
    }
    // Nothing shows the position any more, so the refresh ends by itself. OnStarted sets it going
    // again.
    StopTimer();
}

// --- painting ---------------------------------------------------------------------------------

void CMusicView::OnPaint() {
    plat::Canvas* out = paintCanvas();
    // Stays false on each early return below and turns true only when a picture has been composed.
    m_bPanelPainted = false;
    CMainFrame* f = Frame();
    // 1.
    _CViewPanel* view = CurrentView();
    _CBasicPanelStyle* panel = view ? view->FindPanel(kNowPlayingPanel) : nullptr;
    const plat::Rect client = clientRect();
    if (!panel || !f || client.isEmpty()) {
        // With no panel on screen, old button areas must not react to clicks, and a count of 0
        // makes the arrow keys go to the frame.
        m_aButtonRects.clear();
        m_aButtonCmds.clear();
        return;
    }
    view->m_rcItem = client;
    // The layout has to run before the panel's rectangle is read further down. Until then that
    // rectangle may be empty or belong to an older window size.
    f->LayoutView(view, nullptr);
    plat::Image pic(client.width(), client.height());
    // Opaque black lies underneath, for parts that neither the frame's picture nor the panel
    // covers.
    pic.fill(0xFF000000);
    {
        plat::Canvas dc(pic);
        // 2. A see-through view shows the frame's composed picture behind the window.
        const CBackPanel* first = view->m_backPanels.empty() ? nullptr : view->m_backPanels.front().get();
        // The view hides what is behind it only if its first back panel has full alpha and a fill
        // type other than 2. A view without back panels counts as see-through.
        const bool opaque = first && first->m_nFillType != 2 && first->m_nAlpha == 255;
        if (!opaque && f->exists()) {
            const plat::Image* back = f->GetCompositionImage();
            if (!back || back->isNull()) back = f->GetBackgroundImage();
            if (back && !back->isNull()) {
                // The window's corner in the frame's client area is where copying starts. With the
                // window at 300, 200 on the screen and the frame's client origin at 100, 50, the
                // source begins at 200, 150.
                const plat::Point at = f->screenToClient(windowRect().topLeft());
                dc.blit(0, 0, client.width(), client.height(), *back, at.x, at.y);
            }
        }
        // 3. The state child for the focus and the panel (its own fill and back panels under
        // the child's look), then the child's elements with the record's texts.
        _CBasicPanelStyle* child = StateChild(panel, hasFocus());
        _CDataRec* rec = m_bRadio ? static_cast<_CDataRec*>(&m_rStation) : &m_rFile;
        // Passes the button chosen by keys or mouse to the style that draws it. -1 means that none
        // is chosen.
        child->m_buttons.m_nCurrent = m_nButton;
        const plat::Rect at = panel->m_rcItem.isEmpty() ? client : panel->m_rcItem;
        const plat::Point origin = at.topLeft();
        // A failing element is logged and the rest of the paint goes on, so the picture drawn so
        // far still reaches the screen.
        try {
            if (child != panel) panel->Paint(dc, at, rec, 0);
            child->Paint(dc, at, rec, 0);
            child->m_rcItem = at;
            f->CalcStyleRects(*child, &origin, rec, 0);
            child->DrawElements(dc, {}, rec, 0, nullptr, true);
        } catch (const std::exception& e) {
            f->LogMessage(std::string("Now playing: ") + e.what());
        }
        // 4. The panel's buttons where the layout puts them, with their commands.
        m_aButtonRects.clear();
        m_aButtonCmds.clear();
        try {
            // If the child is the panel itself, its rectangles were already worked out above.
            if (child != panel) f->CalcStyleRects(*panel, &origin, rec, 0);
        } catch (const std::exception& e) {
            f->LogMessage(std::string("Now playing: ") + e.what());
        }
        // Both lists are filled in step, so one index, m_nButton included, names the same button
        // in each. Rebuilding them here keeps clicks in line with what was last drawn.
        for (const _CBasicPanelStyle& b : panel->m_buttons) {
            m_aButtonRects.push_back(b.m_rcItem);
            m_aButtonCmds.push_back(b.m_sFunction);
        }
    }
    // 5.
    m_bPanelPainted = true;
    // The picture is kept even when there is no canvas to copy it to.
    m_lastPicture = pic;
    if (out) out->blit(0, 0, client.width(), client.height(), pic, 0, 0);
}

// --- playing ----------------------------------------------------------------------------------

void CMusicView::PlayEntry(int device, CMusicFileRec& entry) {
    // 1. Tags read from the file once.
    if (entry.m_nId == 0)
        if (CMusicDataProvider* m = Music()) {
            m->ReadTags(entry.m_sFile, entry.m_sArtist, entry.m_sAlbum, entry.m_sGenre, entry.m_sTitle, entry.m_sYear);
            // -1 marks the tags as read. The entry is the caller's own record, so playing it again
            // skips reading the file.
            entry.m_nId = -1;
        }
    // 2.-3. The scrolling starts again.
    if (exists()) killTimer(kOtherTimer);
    if (_CViewPanel* view = CurrentView(); view && exists()) {
        if (CMainFrame* f = Frame()) {
            view->m_rcItem = clientRect();
            f->LayoutView(view, nullptr);
        }
        if (_CBasicPanelStyle* panel = view->FindPanel(kNowPlayingPanel)) {
            // Both looks start from the beginning, because a change of focus can swap the child at
            // any time.
            for (auto& child : panel->m_cellTypes)
                for (size_t i = 0; i < child->m_texts.size() && i < size_t(kMaxScrollTexts); ++i) {
                    child->m_texts[i].m_nScrollPos = 0;
                    killTimer(kScrollTimer + i);
                }
            // The unfocused child decides which texts get a timer. OnTimer then moves the text of
            // the same index in whichever child is shown.
            if (_CBasicPanelStyle* first = StateChild(panel, false))
                for (size_t i = 0; i < first->m_texts.size() && i < size_t(kMaxScrollTexts); ++i)
                    if (first->m_texts[i].m_nScrollType != 0) setTimer(kScrollTimer + i, 4000);
        }
    }
    // 4.
    m_Player.PlayFile(device, entry.m_sFile);
    // Shows the new file's times now and not only at the next tick.
    RefreshInfo();
}

void CMusicView::PlayRecord(int device, const CMusicFileRec& rec) {
    // The record is copied and the copy is played, so tags read by PlayEntry land in m_rFile, the
    // one the window paints, and the caller's record stays as it is.
    m_rFile = rec;
    m_sCurFile = rec.m_sFile;
    m_sCurStation.clear();
    m_nDevice = device;
    PlayEntry(device, m_rFile);
}

void CMusicView::RunButtonCommand(const std::string& command) {
    // A station can only be played and stopped. The track and seek commands are ignored.
    if (m_bRadio) {
        CNowPlayingRadio* r = Radio();
        if (!r) return;
        if (command == "_play_") r->PlayCurrent();
        else if (command == "_stop_") r->StopPlaying();
        return;
    }
    if (command == "_play_") {
        int32_t state = 0, index = 0;
        m_Player.GetState(m_nDevice, &state, &index);
        // States 1, 2 and 3 are playing, paused and stopped. A stopped player starts the current
        // index again, while in other states the command goes to the provider's play mode list.
        if (state == 3) m_Player.PlayIndex(m_nDevice, index);
        else if (CMusicDataProvider* m = Music())
            m->ChangePickList("_music_play_mode_", state == 2 ? "_music_paused_" : "_music_playing_");
    } else if (command == "_stop_") {
        // The stop event is offered first, and the player is stopped here only if nothing took the
        // event over.
        if (!FireEvent(304)) m_Player.Stop(m_nDevice);
    } else if (command == "_ptrack_") {
        ProviderCommand("_music_track_prev_");
    } else if (command == "_back_") {
        m_Player.Backward(m_nDevice, 0);
    } else if (command == "_forward_") {
        m_Player.Forward(m_nDevice, 0);
    } else if (command == "_ntrack_") {
        ProviderCommand("_music_track_next_");
    }
}

// --- the player's notifications ---------------------------------------------------------------

void CMusicView::OnStarted(int device) {
    CMainFrame* f = Frame();
    CMusicDataProvider* m = Music();
    int32_t state = 0, index = 0;
    m_Player.GetState(device, &state, &index);
    m_rFile.m_nPlayStatus = state;
    // The device number comes from the notification, so it is checked against the provider's list.
    // Without a match dev is null and only the general refresh below is done.
    CDeviceRec* dev = m && device >= 0 && size_t(device) < m->m_aDevices.size() ? m->m_aDevices[size_t(device)].get()
                                                                                : nullptr;
    if (dev && index >= 0 && index < dev->GetFileCount()) {
        const CMusicFileRec& entry = *dev->GetFileAt(index);
        dev->m_sPlaying = entry.m_sFile;
        // Other devices only record what they play. The window's own record follows the provider's
        // selected device.
        if (device == m->m_nDevice) {
            m_rFile = entry;
            // The copy above overwrote the status, so it has to be set again.
            m_rFile.m_nPlayStatus = state;
            m_sCurFile = entry.m_sFile;
            RefreshInfo();
        }
    }
    if (dev) dev->m_nState = state;
    if (f && f->m_pMenuWnd && f->m_pMenuWnd->exists()) f->m_pMenuWnd->invalidate();
    if (f && HasWindow()) f->UpdateNowPlaying();
    StartTimer();
    if (f && f->m_pListWnd && f->m_pListWnd->exists()) f->m_pListWnd->invalidate();
    FireEvent(302);
}

void CMusicView::OnStopped(int device) {
    CMainFrame* f = Frame();
    CMusicDataProvider* m = Music();
    // The provider's selected device counts. The view's own number is used only without a
    // provider.
    const int current = m ? m->m_nDevice : m_nDevice;
    // When another device stops, the file shown here stays.
    if (device == current) {
        m_rFile.m_sFile.clear();
        m_rFile.m_sData.clear();
        m_rFile.m_nPlayStatus = 3;
        m_sCurFile.clear();
    }
    if (m && device >= 0 && size_t(device) < m->m_aDevices.size()) {
        m->m_aDevices[size_t(device)]->m_sPlaying.clear();
        m->m_aDevices[size_t(device)]->m_nState = 3;
    }
    if (f && f->m_pMenuWnd && f->m_pMenuWnd->exists()) f->m_pMenuWnd->invalidate();
    if (exists()) show(plat::SW_HIDE);
    StopTimer();
    // The event comes last. If the current device stopped, its record already has an empty file
    // name and the stopped status.
    FireEvent(304);
}

bool CMusicView::PlaysAgain(int device) {
    // Starting from 3 means that a player which leaves the value alone counts as stopped.
    int32_t state = 3;
    m_Player.GetState(device, &state, nullptr);
    return state == 1 || state == 2;
}

void CMusicView::HandleQueuedNotices() {
    if (!exists()) return;
    // A handler may queue further notices (an ended entry starts the next one): those are
    // handled too, within a bound.
    plat::Message msg;
    // The filter covers only this window's music notices, so other messages stay in the queue. The
    // window is checked on each turn because a handler may destroy it.
    for (int i = 0; i < 64 && exists() && plat::peekMessage(msg, handle(), WM_NDX_MUSIC_NOTIFY, WM_NDX_MUSIC_NOTIFY);
         ++i)
        plat::dispatchMessage(msg);
}

plat::LResult CMusicView::OnMusicNotify(plat::WParam event, plat::LParam lParam) {
    // The device is in the high word and a value in the low word: 0x00020004 is device 2 with
    // value 4.
    const int device = static_cast<int>((uint64_t(lParam) >> 16) & 0xFFFF);
    const int value = static_cast<int>(lParam & 0xFFFF);
    // 1. The medium may have ended.
    if (value == 4) {
        bool done = false;
        m_Player.CheckEventComplete(device, &done);
        if (done) {
            CMusicDataProvider* m = Music();
            if (m && m->m_bQueueMode && device >= 0 && size_t(device) < m->m_aDevices.size()) {
                CDeviceRec& dev = *m->m_aDevices[size_t(device)];
                // A negative index means that no entry follows, and playback ends with this one.
                const int next = dev.GetNextIndex(m->FindPlayingIndex(device));
                if (CMusicFileRec* entry = next >= 0 ? dev.GetFileAt(next) : nullptr) {
                    // Starting a file may move the focus, for instance to the picture. The window
                    // that had it gets it back, but only if it really changed, so no needless
                    // focus messages are sent.
                    const plat::WindowHandle focus = plat::getFocus();
                    PlayEntry(device, *entry);
                    if (focus != plat::kNoWindow && focus != plat::getFocus())
                        if (plat::Window* w = plat::Window::fromHandle(focus)) w->setFocus();
                    if (CMainFrame* f = Frame(); f && f->m_pListWnd && f->m_pListWnd->exists())
                        f->m_pListWnd->invalidate();
                }
            }
        } else if (!m_bRadio) {
            int32_t state = 0;
            m_Player.GetState(device, &state, nullptr);
            if (state == 3) OnStopped(device);
        }
        return 1;
    }
    switch (event) {
    case 1:
        if (!m_bRadio) OnStarted(device);
        break;
    case 3:
        // A stop notice can arrive after the next file has started. The player is asked for its
        // present state, so a late notice does not clear the new file.
        if (!m_bRadio && !PlaysAgain(device)) OnStopped(device);
        break;
    case 5:
        if (value == plat::VK_RETURN) {
            ToggleFullScreen(-1);
        } else if (value == plat::VK_BACK) {
            // Backspace only leaves full screen, while Enter switches both ways.
            bool full = false;
            m_Player.IsFullScreen(&full);
            if (full) ToggleFullScreen(0);
        }
        break;
    case 7:
    case 9: break;
    // Other event numbers are themselves stored as the play status.
    default: m_rFile.m_nPlayStatus = static_cast<int32_t>(event); break;
    }
    return 0;
}

// --- full screen and the hook -----------------------------------------------------------------

void CMusicView::ToggleFullScreen(int mode) {
    bool full = false;
    // The player's own state decides, not m_bFullScreen. Mode 0 always goes back to the window,
    // and other values switch to the opposite state.
    m_Player.IsFullScreen(&full);
    if (full || mode == 0) {
        CMainFrame* f = Frame();
        plat::Rect rc;
        // The picture sits 8 pixels inside the image window on each side, so an area of 400 by 300
        // leaves 384 by 284. An image window narrower than 16 pixels would give a negative width,
        // which is raised to 0 below.
        if (f && f->m_pImageWnd && f->m_pImageWnd->exists()) rc = f->m_pImageWnd->rectInParent().inflate(-8, -8);
        m_Player.ShowWindow(rc.left, rc.top, std::max(0, rc.width()), std::max(0, rc.height()));
        m_bFullScreen = false;
        return;
    }
    // Keys pressed meanwhile would land in the picture's window as it takes the screen.
    plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN);
    m_Player.FullScreen();
    m_bFullScreen = true;
}

namespace {

// Enter or Backspace while the target put the picture full screen and the frame has its
// image window to take it back.
bool HookTakesKey(CMusicView* target, uint64_t key) {
    // The flag is the view's own and is set only by ToggleFullScreen, so in window mode these keys
    // pass untouched.
    if (!target || !target->m_bFullScreen || (key != plat::VK_RETURN && key != plat::VK_BACK)) return false;
    CMainFrame* f = target->Frame();
    return f && f->m_pImageWnd && f->m_pImageWnd->exists();
}

}  // namespace

plat::LResult CMusicView::KeyHookProc(int code, plat::WParam key, plat::LParam data) {
    CMusicView* target = s_pHookTarget;
    // Key-ups (bit 31 of the key data) pass: the key-down did the work.
    if (code == plat::HC_ACTION && (uint64_t(data) & 0x80000000u) == 0 && HookTakesKey(target, key)) {
        target->ToggleFullScreen(0);
        // A nonzero result swallows the key, so the window with the focus does not act on it as
        // well.
        return 1;
    }
    return plat::callNextHookEx(target ? target->m_hHook : 0, code, key, data);
}

plat::LResult CMusicView::LowLevelKeyboardProc(int code, plat::WParam message, plat::LParam record) {
    CMusicView* target = s_pHookTarget;
    // This kind of hook gets a record with the key code, whereas KeyHookProc receives the code
    // directly as its second argument.
    const auto* key = reinterpret_cast<const KeyHookRecord*>(record);
    if (code == plat::HC_ACTION && message == plat::WM_KEYDOWN && key && HookTakesKey(target, key->vkCode)) {
        target->ToggleFullScreen(-1);
        return 1;
    }
    return plat::callNextHookEx(0, code, message, record);
}

void CMusicView::Reposition(const plat::Rect& rc, bool repaint) {
    if (!exists()) return;
    plat::Rect r = rc;
    if (plat::Window* owner = plat::Window::fromHandle(parent())) {
        // The shift is the distance between the owner's outer corner and its client area. With a
        // border of 8 and a caption height of 31, a rectangle at 10, 10 moves to 18, 41.
        const plat::Point client = owner->clientToScreen({0, 0});
        const plat::Point corner = owner->windowRect().topLeft();
        r = r.offset(client.x - corner.x, client.y - corner.y);
    }
    // SWP_NOZORDER makes HWND_TOP irrelevant: the window is moved and sized but neither raised nor
    // activated.
    setWindowPos(plat::HWND_TOP, r.left, r.top, r.width(), r.height(),
                 plat::SWP_NOACTIVATE | plat::SWP_NOZORDER | (repaint ? 0 : plat::SWP_NOREDRAW));
}

// --- keys and the mouse -----------------------------------------------------------------------

void CMusicView::OnKeyDownRadio(uint32_t key, bool shift, bool ctrl) {
    CNowPlayingRadio* r = Radio();
    switch (key) {
    // The radio view has no button choice of its own here, so these keys are left to the frame.
    case plat::VK_BACK:
    case plat::VK_LEFT:
    case plat::VK_RIGHT: PostToFrame(key); return;
    case plat::VK_UP:
        if (shift) {
            if (r) r->VolumeUp();
            return;
        }
        PostToFrame(plat::VK_DOWN);
        return;
    case plat::VK_DOWN:
        if (shift) {
            if (r) r->VolumeDown();
        } else {
            PostToFrame(key);
        }
        return;
    case 'M':
        if (ctrl && r) r->ToggleMute();
        return;
    case 'P':
        if (ctrl && shift && r) r->PlayCurrent();
        return;
    case 'S':
        if (ctrl && r) r->StopPlaying();
        return;
    default: return;
    }
}

void CMusicView::OnKeyDown(uint32_t key) {
    // The modifiers are read at the moment of handling, since the key message does not carry them.
    // This also makes them work for the mouse wheel.
    const bool shift = plat::isKeyDown(plat::VK_SHIFT), ctrl = plat::isKeyDown(plat::VK_CONTROL);
    if (m_bRadio) {
        OnKeyDownRadio(key, shift, ctrl);
        return;
    }
    int32_t state = 0, index = 0;
    m_Player.GetState(m_nDevice, &state, &index);
    const bool focus = exists() && hasFocus();
    const int count = static_cast<int>(m_aButtonRects.size());
    auto left = [&] {
        // From the first button the choice goes to -1, no button, and the next press leaves the
        // window for the frame. Without the focus or without buttons the key goes to the frame at
        // once.
        if (!focus || count == 0 || m_nButton < 0) {
            PostToFrame(plat::VK_LEFT);
        } else {
            --m_nButton;
            Repaint();
        }
    };
    auto volume = [&](int step) {
        int32_t v = 0;
        m_Player.GetVolume(m_nDevice, &v);
        // Volume runs from 0 to 100, so a step of 5 from 98 ends at 100.
        m_Player.SetVolume(m_nDevice, std::clamp(v + step, 0, 100));
    };
    switch (key) {
    case plat::VK_BACK: PostToFrame(key); break;
    case plat::VK_RETURN:
        // The number of buttons can shrink with a repaint, so the choice is checked against the
        // present count before it is used as an index.
        if (focus && count > 0 && m_nButton >= 0 && m_nButton < count) {
            RunButtonCommand(m_aButtonCmds[size_t(m_nButton)]);
        } else if (CMainFrame* f = Frame()) {
            // Enter without a chosen button switches between the music-only view and the selected
            // files.
            f->InitMusicView(f->m_nViewId == kNowPlayingMusicOnly ? "_music_selfiles_" : "_music_only_");
        }
        break;
    case plat::VK_UP:
        if (shift) return volume(5);
        if (ctrl) return ProviderCommand("_music_track_next_");
        left();
        break;
    case plat::VK_DOWN:
        if (shift) return volume(-5);
        if (ctrl) return ProviderCommand("_music_track_prev_");
        left();
        break;
    case plat::VK_LEFT: left(); break;
    case plat::VK_RIGHT:
        // From -1 this chooses the first button. On the last one the key goes to the frame.
        if (focus && count > 0 && m_nButton < count - 1) {
            ++m_nButton;
            Repaint();
        } else {
            PostToFrame(key);
        }
        break;
    case 'B':
        if (ctrl && shift) {
            // Seeking back works only while playing, but the shortcut is used up in any state.
            // Returning skips the default processing at the end.
            if (state == 1) m_Player.Backward(m_nDevice, 0);
            return;
        }
        break;
    case 'F':
        if (ctrl && shift) {
            if (state == 1) m_Player.Forward(m_nDevice, 0);
            return;
        }
        break;
    case 'M':
        if (ctrl) {
            bool muted = false;
            m_Player.IsMute(m_nDevice, &muted);
            m_Player.SetMute(m_nDevice, !muted);
        }
        break;
    case 'P':
        if (!ctrl) break;
        if (shift) {
            // Paused: resuming is all (playing the index again would start the track over).
            if (state == 2) {
                m_Player.Pause(m_nDevice);
            } else if (state == 3) {
                // The start event is sent before the track begins, and its result does not hold
                // the player back.
                FireEvent(302);
                m_Player.PlayIndex(m_nDevice, index);
            }
        } else if (!FireEvent(303)) {
            m_Player.Pause(m_nDevice);
        }
        return;
    case 'S':
        if (!ctrl) break;
        // A paused track is not stopped by this key, since only state 1 counts.
        if (state == 1 && !FireEvent(304)) m_Player.Stop(m_nDevice);
        return;
    case plat::VK_ADD:
    case plat::VK_OEM_PLUS: ProviderCommand("_music_track_next_"); break;
    case plat::VK_SUBTRACT:
    case plat::VK_OEM_MINUS: ProviderCommand("_music_track_prev_"); break;
    default: break;
    }
    if (exists()) defaultProc(plat::WM_KEYDOWN, key, 0);
}

void CMusicView::OnLButtonDown(plat::Point pt) {
    // 1. A click on the progress element seeks.
    _CBasicPanelStyle* child = StateChild(CurrentPanel(), exists() && hasFocus());
    _CMediaBarStyle* bar = child ? child->m_pMediaBar.get() : nullptr;
    if (!m_bRadio && bar && bar->m_bVisible && bar->m_rcItem.contains(pt)) {
        int64_t pos = 0, length = 0;
        m_Player.GetPos(m_nDevice, &pos, &length);
        int l = 0, r = 0;
        if (!bar->m_texts.empty()) l = bar->m_texts[0].m_rcItem.left, r = bar->m_texts[0].m_rcItem.right;
        // The first image, if there is one, replaces the first text as the measure of the bar's
        // length.
        if (!bar->m_images.empty()) l = bar->m_images[0].m_rcItem.left, r = bar->m_images[0].m_rcItem.right;
        int64_t to = pos;
        // With the bar at 20 and its track from 10 to 210, a click at x 130 is 100 of 200 pixels
        // along and seeks to half the length. Clicks beyond the ends are limited to 0 or the full
        // length. A track without width keeps the present position and avoids dividing by zero.
        if (r != l)
            to = std::clamp<int64_t>(int64_t(pt.x - bar->m_rcItem.left - l) * length / (r - l), 0, length);
        m_Player.SetPos(m_nDevice, to);  // a seek the player refuses changes nothing
        Repaint();
        return;
    }
    // 2. A button.
    for (size_t i = 0; i < m_aButtonRects.size(); ++i)
        if (m_aButtonRects[i].contains(pt)) {
            m_nButton = static_cast<int32_t>(i);
            // The chosen button is drawn before its command runs, so a slow command does not delay
            // the highlight.
            Repaint();
            RunButtonCommand(m_aButtonCmds[i]);
            return;
        }
    // 3.
    if (exists()) defaultProc(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(pt.x, pt.y));
}

void CMusicView::OnMouseMove(plat::Point pt) {
    CMainFrame* f = Frame();
    const bool window = !f || f->IsWindowMode();
    const plat::Profile& p = plat::appProfile();
    const bool follow = p.getInt("Settings", window ? "WinFollowCursor" : "FullFollowCursor", 0) == 1;
    // Both settings must be 1. When the profile has no entry, following is off, while the menu
    // setting is on in window mode and off in full screen.
    const bool menuFollow = p.getInt("Settings", window ? "WinMenuFollowCursor" : "FullMenuFollowCursor", window ? 1 : 0) == 1;
    if (!follow || !menuFollow) return;
    // Small movements do not count: from 100, 100 a move to 108, 95 is ignored, while one to 111,
    // 100 passes. The reference point stays put meanwhile, so a slow drift adds up.
    if (std::abs(pt.x - m_ptLast.x) <= 10 && std::abs(pt.y - m_ptLast.y) <= 10) return;
    // A hover time of 1 ms makes OnMouseHover follow almost at once. Such a request is used up
    // when it fires, so it is made again on each larger move.
    trackMouse(plat::TME_LEAVE | plat::TME_HOVER, 1);
    m_bTracking = exists();
    m_ptLast = pt;
}

void CMusicView::OnMouseHover() {
    CMainFrame* f = Frame();
    // While the TV picture fills the screen, it must not lose the focus to this window.
    if (f && f->m_pTVView && f->m_pTVView->HasWindow() && f->m_pTVView->m_bFullScreen) return;
    Repaint();
    setFocus();
}

void CMusicView::OnMouseLeave() {
    // Only the tracking ends here. The focus stays until another window takes it.
    m_bTracking = false;
    Repaint();
}
