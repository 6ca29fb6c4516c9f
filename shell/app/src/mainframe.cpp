/*
 * Wires the main frame window together and takes it apart again in a set order. The constructor
 * maps window messages and caption commands to member handlers, then takes over the global design
 * and skin frame slots, which the destructor hands back. In between, panels register timers in one
 * shared list whose positions give the timer ids, and clearing the design drops that list along
 * with the windows and pictures that depend on the views. The remaining methods answer small
 * questions for other parts, such as page titles, menu groups, base colors and whether a capture
 * device is in use.
 */
#include "app/mainframe.h"
#include "app/remotectrl.h"

#include "app/app.h"
#include "app/module.h"
#include "store/language.h"
#include "tv/TunerSettings.h"

#include "design/panellayout.h"
#include "app/details.h"
#include "app/titlewnd.h"
#include "app/viewsetup.h"
#include "shelltv/epgview.h"
#include "shelltv/tvsettings.h"
#include "plat/ui/loop.h"
#include "skin/htpcmenu.h"
#include "skin/imageex.h"
#include "skin/popups.h"
#include "skin/screensaver.h"
#include "skin/videoholder.h"
#include "media/moviedata.h"
#include "media/photoplay.h"
#include "plat/input/discwatch.h"
#include "plat/power/keepawake.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "design/colors.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"

CMainFrame::CMainFrame() {
    m_arTunerOrder.fill(-1);
    m_arWndPanelMaps = {{-1, 0, this}, {110, 2, nullptr}};
    const plat::Profile& profile = plat::appProfile();
    // -1 stands for a category index that the profile does not hold, so it has to be told apart
    // from a real index of 0.
    m_nVideosCatIndex = profile.getInt("Settings", "VideosCatIndex", -1);
    m_nMusicCatIndex = profile.getInt("Settings", "MusicCatIndex", -1);
    m_nPhotosCatIndex = profile.getInt("Settings", "PhotosCatIndex", -1);
    m_nGenCatIndex = profile.getInt("Settings", "GenCatIndex", -1);
    // The stored callable holds a bare this, so it must not be run after the frame is gone.
    m_runElementCommand = [this](std::string_view script, int index, _CDataRec* rec) {
        RunElementCommand(script, index, rec);
    };

    onMessage(plat::WM_CREATE, [this](plat::WParam, plat::LParam) -> plat::LResult { return OnCreate(); });
    onMessage(plat::WM_CLOSE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnClose();
        return 0;
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnDestroy();
        // Posted by another program (the updater): the window goes as well.
        if (!m_bRealDestroy) {
            // The flag goes up before destroy(), because a WM_DESTROY arriving from that call runs
            // this handler again and must not start a second destruction.
            m_bRealDestroy = true;
            destroy();
        }
        return 0;
    });
    onMessage(plat::WM_NCDESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        // Only the frame that the application holds as its main window ends the message loop.
        // Another frame can go without closing the program.
        if (CKetTVPVRApp* app = GetApp(); app && app->m_pMainWnd.get() == this)
            plat::postQuitMessage(m_nQuitCode);
        return 0;
    });
    onMessage(plat::WM_SHOWWINDOW, [this](plat::WParam show, plat::LParam l) -> plat::LResult {
        OnShowWindow(show != 0);
        return defaultProc(plat::WM_SHOWWINDOW, show, l);
    });
    onMessage(WM_NDX_SHOW_INSTANCE, &CMainFrame::OnShowInstance);
    onMessage(WM_NDX_TRAY_NOTIFY, &CMainFrame::OnTrayNotify);
    onMessage(plat::WM_COPYDATA, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        auto* block = reinterpret_cast<plat::CopyDataBlock*>(l);
        // Two kinds of copy-data are told apart by dwData: a remote request here, and the instance
        // query below. Both need the sender's reply block to hand anything back.
        if (block && block->dwData == WM_NDX_REMOTE_DATA) {
            // The web server's request; its reply block is the copy-data reply.
            const std::vector<uint8_t>* reply =
                OnRemoteData(static_cast<const uint8_t*>(block->lpData), block->lpData ? block->cbData : 0);
            // OnRemoteData hands back a pointer, so the bytes are copied into the sender's block
            // before the message returns. A null pointer means no answer and gives 0.
            if (reply && block->reply) block->reply->assign(reply->begin(), reply->end());
            return reply ? 1 : 0;
        }
        if (!block || block->dwData != kInstanceQuery || !block->reply)
            return defaultProc(plat::WM_COPYDATA, w, l);
        // The answer is plain text, visibility first and then the window's edges. A visible frame
        // of 1280 by 720 at the screen's corner answers "1 0 0 1280 720".
        const plat::Rect rc = windowRect();
        *block->reply = plat::strprintf("%d %d %d %d %d", isVisible() ? 1 : 0, rc.left, rc.top, rc.right, rc.bottom);
        return 1;
    });
    onCommand(ID_CAPTION_CLOSE, [this] { OnClose(); });
    onCommand(ID_CAPTION_MINIMIZE, &CMainFrame::OnMinimizeCommand);
    onMessage(WM_NDX_IMAGES_LOADED, &CMainFrame::OnImagesLoaded);
    InstallNotifyHandlers();
    onMessage(WM_NDX_GUIDE_UPDATED, &CMainFrame::OnGuideUpdated);
    // The frame's painting covers the whole client area.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_TIMER, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        OnTimer(static_cast<uintptr_t>(w));
        // OnTimer has seen the timer by now. These three ids end here, while all others go on to
        // the default processing as well.
        if (w == kTimerMonitorOff || w == kTimerBusy || w == kTimerWait) return 0;
        return defaultProc(plat::WM_TIMER, w, l);
    });
    onMessage(plat::WM_SYSCOMMAND, &CMainFrame::OnSysCommand);
    auto clientPoint = [](plat::LParam l) {
        // The cast to int16_t keeps the sign of points left of or above the client area: a low
        // word of 0xFFFB is -5 and not 65531.
        return plat::Point{static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF)};
    };
    onMessage(plat::WM_NCHITTEST, &CMainFrame::OnNcHitTest);
    onMessage(plat::WM_NCCALCSIZE, &CMainFrame::OnNcCalcSize);
    onMessage(plat::WM_NCPAINT, &CMainFrame::OnNcPaint);
    onMessage(plat::WM_NCLBUTTONDOWN, &CMainFrame::OnNcLButtonDown);
    onMessage(plat::WM_SIZING, &CMainFrame::OnSizing);
    onMessage(plat::WM_SETCURSOR, &CMainFrame::OnSetCursor);
    onMessage(plat::WM_ACTIVATE, &CMainFrame::OnActivate);
    onMessage(plat::WM_SETFOCUS, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnSetFocus(static_cast<plat::WindowHandle>(w));
        return 0;
    });
    onMessage(plat::WM_MOVE, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        // For WM_MOVE and WM_SIZE the default processing comes first and the frame's own handler
        // second. The mouse button and mouse move messages do it the other way round.
        const plat::LResult r = defaultProc(plat::WM_MOVE, w, l);
        OnMove();
        return r;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this, clientPoint](plat::WParam w, plat::LParam l) -> plat::LResult {
        OnLButtonDown(clientPoint(l));
        return defaultProc(plat::WM_LBUTTONDOWN, w, l);
    });
    onMessage(plat::WM_MOUSEMOVE, [this, clientPoint](plat::WParam w, plat::LParam l) -> plat::LResult {
        OnMouseMove(clientPoint(l));
        return defaultProc(plat::WM_MOUSEMOVE, w, l);
    });
    onMessage(plat::WM_MOUSEHOVER, [this, clientPoint](plat::WParam, plat::LParam l) -> plat::LResult {
        OnMouseHover(clientPoint(l));
        return 0;
    });
    onMessage(plat::WM_LBUTTONUP, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        OnLButtonUp();
        return defaultProc(plat::WM_LBUTTONUP, w, l);
    });
    onMessage(WM_NDX_KEEP_AWAKE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        UpdateKeepAwake();
        return 0;
    });
    onMessage(WM_NDX_REPAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        RepaintAll();
        return 0;
    });
    onMessage(WM_NDX_PANEL_TIMER, [this](plat::WParam index, plat::LParam) -> plat::LResult {
        OnPanelTimer(static_cast<int>(index));
        return 0;
    });
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    onMessage(plat::WM_SIZE, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        const plat::LResult r = defaultProc(plat::WM_SIZE, w, l);
        OnSize(static_cast<int>(w), static_cast<int>(l & 0xFFFF), static_cast<int>((l >> 16) & 0xFFFF));
        return r;
    });
    onCommand(ID_CAPTION_MAXIMIZE, [this] { OnMaximizeRestore(); });
    onMessage(WM_NDX_DVD_COPY, &CMainFrame::OnDVDCopyProgress);
    onMessage(WM_NDX_SHOW_MENU, &CMainFrame::OnShowMenu);
    onMessage(WM_NDX_HOME_CONTROL, &CMainFrame::OnHomeControl);
    onMessage(plat::WM_DEVICECHANGE, &CMainFrame::OnDeviceChange);
    onMessage(plat::WM_DROPFILES, [this](plat::WParam drop, plat::LParam) -> plat::LResult {
        OnDropFiles(drop);
        return 0;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        OnKeyDown(static_cast<uint32_t>(w), static_cast<uint32_t>(l & 0xFFFF), static_cast<uint32_t>((l >> 16) & 0xFFFF));
        return 0;
    });
    onMessage(plat::WM_SYSKEYDOWN, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        OnSysKeyDown(static_cast<uint32_t>(w), static_cast<uint32_t>(l & 0xFFFF), static_cast<uint32_t>((l >> 16) & 0xFFFF));
        return 0;
    });
    onCommand(ID_CAPTION_RESTORE, [this] { OnMaximizeRestore(); });

    m_pPrevFrame = GetDesignFrame();
    SetDesignFrame(this);
    m_pPrevSkinFrame = GetSkinFrame();
    SetSkinFrame(this);
    // The callback keeps its own copy of m_pImageNotify and never touches the frame. It posts
    // instead of calling, and a handle of 0 means there is no window to tell, so the notice is
    // dropped.
    m_pictureCache.SetNotify([target = m_pImageNotify] {
        if (const plat::WindowHandle h = target->load())
            plat::postMessage(h, WM_NDX_IMAGES_LOADED, 0, 0);
    });
}

CMainFrame::~CMainFrame() {
    // The list windows go before the providers they show.
    DeleteSecondListWindow();
    DeleteListWindow();
    if (exists()) {
        // Set first, so that the WM_DESTROY handler takes this as the real destruction and does
        // not call destroy() from within it.
        m_bRealDestroy = true;
        destroy();
    }
    // The menu window may show the command menu, a member destroyed before it.
    m_pMenuWnd.reset();
    // The holder's window goes while the frame's links still exist.
    if (m_pOwnVideoHolder) {
        if (m_pOwnVideoHolder->exists()) m_pOwnVideoHolder->destroy();
        m_pOwnVideoHolder->m_pHost = nullptr;
        // m_pVideoHolder may point at this same object, so it is cleared before the reset leaves
        // it dangling. A holder from elsewhere is left alone.
        if (m_pVideoHolder == m_pOwnVideoHolder.get()) m_pVideoHolder = nullptr;
        m_pOwnVideoHolder.reset();
    }
    m_pDiscWatcher.reset();
    m_pBusyAnim.reset();
    if (m_pWaitPopup && m_pWaitPopup->exists()) m_pWaitPopup->destroy();
    // The handle is zeroed before loading stops, so a picture that finishes in between posts
    // nothing to the closed window.
    m_pImageNotify->store(0);
    m_pictureCache.StopLoading();
    // The earlier frame returns only if this one still holds the slot. A frame that was installed
    // later keeps its place.
    if (GetDesignFrame() == this) SetDesignFrame(m_pPrevFrame);
    if (GetSkinFrame() == this) SetSkinFrame(m_pPrevSkinFrame);
}

// Replaces the page title placeholder in the text with the current view's title. Without a current
// view the text comes back unchanged, placeholder included.
std::string CMainFrame::ExpandPageTitle(std::string_view text) {
    if (!m_pCurrentView) return std::string(text);
    // A title the set-up has not translated yet (a design read again) is translated here.
    return plat::replaceAll(text, "[%Gen/PageTitle%]", Translate(m_pCurrentView->m_sCurTitle));
}

// Matches without regard to case and returns the word's position in kGroups, so the order of that
// table is part of the result: "tv" gives 3. An unknown word gives 10, outside the range 0 to 5.
int CMainFrame::GetMenuGroup(std::string_view word) {
    static constexpr std::string_view kGroups[] = {"Movies", "Music", "Photos",
                                                   "TV",     "Menu",  "System"};
    for (int i = 0; i < 6; ++i)
        if (plat::iequals(word, kGroups[i])) return i;
    return 10;
}

// A timer with the same kind, interval and values is registered once. The panel is not part of
// that comparison, so a repeated request returns early and leaves its panel untouched.
void CMainFrame::AddPanelTimer(int kind, int ms, CBackPanel* panel, int value1, int value2) {
    for (const CPanelTimer& t : m_panelTimers)
        if (t.m_nKind == kind && t.m_nInterval == ms && t.m_nValue1 == value1 &&
            t.m_nValue2 == value2)
            return;
    // The id is the first panel id plus the list position, so the third timer gets
    // kFirstPanelTimer + 2. This holds because entries are only appended here and removed all
    // together in KillPanelTimers.
    const int id = kFirstPanelTimer + static_cast<int>(m_panelTimers.size());
    if (id > kLastPanelTimer) return;  // the frame's panel-timer range is full
    if (panel) panel->m_pWnd = this;
    m_panelTimers.push_back({kind, ms, panel, value1, value2});
    // Before the window exists the request is only recorded in the list.
    if (exists()) setTimer(static_cast<uintptr_t>(id), ms);
}

// The timers go first, since their entries hold bare panel pointers. The current view is forgotten
// next, before the windows that show its styles are taken down.
void CMainFrame::OnDesignCleared() {
    KillPanelTimers();
    m_pCurrentView = nullptr;
    // The menu windows lay out and paint a view's menu styles, the button windows its button
    // styles: they go with the views (the next view set-up makes them again).
    m_pMenuWnd.reset();
    CreateViewMenus(nullptr);
    m_pictureCache.Clear();
}

void CMainFrame::KillPanelTimers() {
    if (exists())
        for (size_t i = 0; i < m_panelTimers.size(); ++i)
            killTimer(kFirstPanelTimer + i);
    // The list is emptied only after the loop above, which needs its size to work out the ids to
    // kill.
    m_panelTimers.clear();
    // Keys pressed and mouse moves made while a view changes are not for the new one.
    plat::purgeMessages(plat::WM_KEYFIRST, plat::WM_KEYFIRST + 8);
    plat::purgeMessages(plat::WM_MOUSEFIRST, plat::WM_MOUSEFIRST + 0x0D);
}

// Drops the subscriptions made under this window handle, both at the feed host and at each loaded
// plugin. Empty plugin slots are skipped.
void CMainFrame::RemoveFeedSub(plat::WindowHandle key) {
    if (m_pFeedSubHost) m_pFeedSubHost->RemoveFeedSub(key, 0);
    for (auto& h : m_arPlugins)
        if (h) h->RemoveFeedSub(key);
}

// Slot 0 reads the entry "BaseColor" and the following slots count from zero, so slot 1 reads
// "BaseColor_0" and slot 2 reads "BaseColor_1".
void CMainFrame::ReadBaseColors(const plat::Profile& profile) {
    for (int i = 0; i < kBaseColors; ++i) {
        const std::string entry =
            i == 0 ? std::string("BaseColor") : plat::strprintf("BaseColor_%d", i - 1);
        plat::Color c = kNoColor;
        // The color is set back on failure, so text that cannot be read leaves kNoColor and no
        // half-read value.
        if (!ColorFromText(profile.getString("Settings", entry), c)) c = kNoColor;
        m_arBaseColors[static_cast<size_t>(i)] = c;
    }
}

plat::Size CMainFrame::CalcStyleRects(_CBasicPanelStyle& panel, const plat::Point* origin,
                                      _CDataRec* rec, int index) {
    // The leading :: picks the free function. Without it the name would find this member again and
    // recurse.
    return ::CalcStyleRects(panel, origin, rec, index);
}

// Enumeration runs only when ReadCursor leaves the list empty, so a list that was read is kept.
// The indexes are set in both cases, and 0 means that no device was found.
int CMainFrame::LoadCaptureDevices() {
    m_capDevices.ReadCursor();
    if (m_capDevices.GetCount() == 0) m_capDevices.Enumerate();
    m_capDevices.SetIndexes();
    return m_capDevices.GetCount();
}

// One device marked as in use is enough. Devices that are listed but not in use do not count.
bool CMainFrame::HasTV() {
    for (int i = 0; i < m_capDevices.GetCount(); ++i)
        if (m_capDevices.GetAt(i)->m_bInUse) return true;
    return false;
}
