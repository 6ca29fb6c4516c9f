// What the components beside the shell and other programs tell the frame: the player's
// notifications, events and details requests, popup messages, progress of the CD copy, the
// picture loader, the video download and the music scan, the web server's remote requests,
// the TV control's playback events and channels, and the application commands.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/remotectrl.h"
#include "app/tvcon.h"
#include "ndxui/messages.h"
#include "plat/base/text.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "media/mediaproviders.h"
#include "providers/datawnd.h"
#include "skin/genwait.h"
#include "skin/htpcmenu.h"
#include "skin/popups.h"
#include "skin/videoholder.h"
#include "shelltv/reclist.h"
#include "tvctrl/ztvctrl_ids.h"

namespace {

// The header is counted in the block's own length, so the payload is whatever follows these bytes:
// a request of 520 bytes carries 12 bytes of payload, one of exactly 508 carries none.
constexpr size_t kRemoteHeader = 508;  // the request's message header
// Compared over all eight bytes, the closing zero included, so a longer name that merely begins
// with these letters does not match.
constexpr char kRemoteTag[8] = {'N', 'M', 'S', 'C', 'O', 'N', 'N', '\0'};
constexpr int kAppCommandBrowserBackward = 1;

// Handles are kept across events and also arrive in messages, so the window behind one may be gone
// by the time it is used; both tests come before any show call or use as an owner.
bool HasWindow(plat::WindowHandle h) { return h != plat::kNoWindow && plat::isWindow(h); }

// A music or movie request of the remote-data message: the request's payload read from
// memory, the reply written to memory.
void ServeRemoteOverMemory(CMainFrame& frame, int32_t code, const uint8_t* request, size_t size,
                           std::vector<uint8_t>& reply) {
    // The subtraction is unsigned, so size must be at least kRemoteHeader; OnRemoteData checks
    // this before it calls. The reader views the caller's bytes, which have to stay alive until
    // the request is served.
    ndx::CArchiveReader in(std::string_view(reinterpret_cast<const char*>(request) + kRemoteHeader, size - kRemoteHeader));
    std::string bytes;
    {
        // The writer's scope ends before bytes is copied into the reply, so nothing still writes
        // to the string by then.
        ndx::CArchiveWriter out(bytes);
        CGenRemoteCtrl::ServeMediaRequest(frame, code, in, out, true);
    }
    reply.assign(bytes.begin(), bytes.end());
}

}  // namespace

// Ties each message to its method. The handlers capture this, so they may run only while the frame
// lives. Where a message carries a pointer, the handler compares the sender's process with its own
// before following it, because an address from another process means nothing here.
void CMainFrame::InstallNotifyHandlers() {
    using ndx::ui::WM_NDX_PLAYER_NOTIFY;
    using ndx::ui::WM_NDX_PLAYER_NOTIFY_WINDOWED;
    onMessage(WM_NDX_PLAYER_NOTIFY, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        OnPlayerNotify(static_cast<int>(w), static_cast<int>(l));
        return 0;
    });
    onMessage(WM_NDX_PLAYER_NOTIFY_WINDOWED, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        OnPlayerNotify(static_cast<int>(w), static_cast<int>(l));
        return 0;
    });
    onMessage(ndx::ui::WM_NDX_PLAYER_EVENT, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        return OnPlayerEvent(w, l);
    });
    // A null record passes from any process, since nothing is read through it: it is the request
    // to close the details.
    onMessage(ndx::ui::WM_NDX_PLAYER_INFO, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        // The record lies in the sender's memory: only this process's own senders.
        if (l && plat::messageSenderPid() != static_cast<int>(::getpid())) return 0;
        return OnPlayerInfo(static_cast<int>(w), reinterpret_cast<const int32_t*>(l));
    });
    // Null is refused here, unlike in the details request above, because the request is
    // dereferenced at once. The popup's answer goes back as the message's result, so a sender that
    // waits for the result waits for the user.
    onMessage(ndx::ui::WM_NDX_SHOW_MESSAGE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        if (!l || plat::messageSenderPid() != static_cast<int>(::getpid())) return 0;
        return OnShowMessage(*reinterpret_cast<const ndx::ui::CShowMessageRequest*>(l));
    });
    onMessage(WM_NDX_CDCOPY_PROGRESS, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        return OnCDCopyProgress(w, l);
    });
    onMessage(WM_NDX_VIDEO_DOWNLOAD, [this](plat::WParam w, plat::LParam l) -> plat::LResult { return OnVideoDownload(w, l); });
    onMessage(WM_NDX_SCAN_STEP, [this](plat::WParam w, plat::LParam l) -> plat::LResult { return OnScanStep(w, l); });
    onMessage(WM_NDX_TV_PLAY_EVENT, [this](plat::WParam, plat::LParam) -> plat::LResult { return OnTVPlayEvent(); });
    onMessage(WM_NDX_TV_CHANNELS, [this](plat::WParam, plat::LParam) -> plat::LResult { return OnTVChannels(); });
    onMessage(WM_NDX_REMOTE_DATA, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        // The web server's request comes as a copy-data block (OnRemoteCopyData); the plain
        // message only frees the reply.
        if (w == 1) FreeRemoteReply();
        return 0;
    });
    onMessage(plat::WM_APPCOMMAND, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        return OnAppCommand(static_cast<plat::WindowHandle>(w), l);
    });
    onMessage(WM_NDX_IR_SIGNAL, [](plat::WParam, plat::LParam) -> plat::LResult { return 0; });
}

// --- the player -----------------------------------------------------------------------------------

void CMainFrame::ShowCursorByOption() {
    // The cursor is steered by a count, not a flag, so one call may not be enough: the loops
    // repeat until the returned count crosses zero. With a count of -3, showing takes three calls
    // (-2, -1, 0). Without an app the cursor is shown.
    const CKetTVPVRApp* app = GetApp();
    if (!app || app->m_bShowCursor) {
        while (plat::showCursor(true) < 0) {
        }
    } else {
        while (plat::showCursor(false) >= 0) {
        }
    }
}

// Codes 3 to 7 are finished inside the switch. Code 2 brings the player into the view if there is
// a video area, and otherwise turns into a close. Code 1 lets the player go on in its own window,
// in window mode only. Whatever else arrives, 0 or an unlisted 9 alike, ends in OnPlayerClosed,
// provided a player is active or windowed.
void CMainFrame::OnPlayerNotify(int code, int value) {
    const bool tvArea = m_pCurrentView && m_pCurrentView->m_tvPanel.m_bVisible;
    const CKetTVPVRApp* app = GetApp();
    const bool windowMode = app && app->m_bWindowMode;
    const bool holder = m_pVideoHolder && m_pVideoHolder->exists();
    LogMessage(plat::strprintf("Player notification %d (%d)", code, value));
    switch (code) {
    case 7:
        // Posted, not sent, so the command runs from the message loop after this notification has
        // returned.
        post(plat::WM_COMMAND, 112, 0);
        return;
    case 6:
        m_bPlayerWentFullScreen = value == 1;
        return;
    case 5:
        HideBusyAnimation();
        return;
    case 4:
        if (holder) m_pVideoHolder->setFocus();
        return;
    case 3:
        if (holder) m_pVideoHolder->post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
        return;
    case 2:
        // tvArea also proves that m_pCurrentView is set, which PlayerIntoView relies on when it
        // reads the panel's rectangle.
        if (tvArea) {
            PlayerIntoView(windowMode);
            return;
        }
        // With no visible video area there is nowhere to put the player, so the request goes on as
        // code 0 and reaches the closing path below.
        code = 0;
        break;
    default:
        break;
    }
    // OnPlayerClosed clears both flags, so a second closing notice for the same player stops here
    // and does not run the clean-up again.
    if (!m_bPlayerActive && !m_bPlayerWindowed) return;
    HideBusyAnimation();
    if (code == 1) {
        // In full screen code 1 changes no player state; only the busy animation has gone by this
        // point.
        if (!windowMode) return;
        m_bPlayerWindowed = true;
        m_bPlayerActive = false;
        // When the TV control occupies the video area the two flags are already switched, but the
        // holder and the player's property stay as they are.
        if (m_pTVView && m_pTVView->HasWindow() && tvArea && m_pTVView->m_bHasTVControl) return;
        if (holder) m_pVideoHolder->show(plat::SW_HIDE);
        if (m_pVideoHolder) m_pVideoHolder->m_bFullPlayer = false;
        if (m_player) {
            plat::Variant off(false);
            m_player->invoke(21, plat::InvokeKind::PropertyPut, std::span<plat::Variant>(&off, 1), nullptr);
        }
        if (exists()) invalidate();
        SyncDetailsWithVideo();
        return;
    }
    OnPlayerClosed(tvArea);
}

// Puts the player over the current view's video area: the holder is made if needed, the player's
// window is sized and raised, then the holder is shown, focus is settled and the windows hidden
// for the player come back. Call it only with a current view. If the holder is in its full-player
// state, the last step is left out.
void CMainFrame::PlayerIntoView(bool windowMode) {
    const plat::Rect area = m_pCurrentView->m_tvPanel.m_rcItem;
    if (!m_pVideoHolder || !m_pVideoHolder->exists()) {
        // The object and its window have separate lives: a holder whose window was destroyed, as
        // OnPlayerClosed does, is kept and only gets a new window. m_pVideoHolder merely points;
        // m_pOwnVideoHolder owns an object made here.
        if (!m_pVideoHolder) {
            m_pOwnVideoHolder = std::make_unique<CVideoHolder>(this);
            m_pVideoHolder = m_pOwnVideoHolder.get();
        }
        m_pVideoHolder->m_pHost = this;
        m_pVideoHolder->m_bFullPlayer = false;
        if (!m_pVideoHolder->Create(handle(), area, plat::WS_CHILD | plat::WS_CLIPSIBLINGS)) {
            LogMessage("The video holder could not be made");
            return;
        }
    }
    if (const plat::WindowHandle player = GetPlayerWindow(); player != plat::kNoWindow) {
        m_hPlayerWnd = player;
        const plat::Rect rc = GetVideoRect(false);
        if (m_player) {
            plat::Variant args[4] = {plat::Variant(int32_t(rc.left)), plat::Variant(int32_t(rc.top)),
                                     plat::Variant(int32_t(rc.width())), plat::Variant(int32_t(rc.height()))};
            m_player->invoke(18, plat::InvokeKind::Method, std::span<plat::Variant>(args, 4), nullptr);
        }
        // Only the stacking order changes: the flags make the zero position and size ignored, and
        // the player is raised without being activated.
        if (plat::Window* w = plat::Window::fromHandle(player))
            w->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOACTIVATE);
    }
    m_bPlayerWentFullScreen = false;
    if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->ResetHover();
    if (auto* list = dynamic_cast<CGenDataWnd*>(m_pListWnd); list && list->exists()) {
        list->m_nLastMouseX = -1;
        list->m_nLastMouseY = -1;
    }
    m_pVideoHolder->SetPosition(area);
    m_pVideoHolder->show(plat::SW_SHOWNOACTIVATE);
    const bool fullSize = m_pVideoHolder->m_bFullPlayer;
    plat::Window* remembered = plat::Window::fromHandle(m_hPlayerFocus);
    // Focus returns to the remembered window only if it can be seen, so a window that is hidden or
    // has no width gives way to the holder. It is also repainted at once.
    if (!fullSize && remembered && remembered->isVisible() && remembered->clientRect().width() > 0) {
        if (plat::getFocus() != m_hPlayerFocus) remembered->setFocus();
        remembered->update();
    } else {
        m_pVideoHolder->setFocus();
    }
    // In the full-player state the remembered handle is kept, so that OnPlayerClosed can still
    // give focus back to that window.
    if (!fullSize) m_hPlayerFocus = plat::kNoWindow;
    ShowCursorByOption();
    if (windowMode && exists()) invalidate();
    // The hidden windows stay hidden and listed while the player fills the frame; a later pass
    // that is not full size, or the closing of the player, shows them.
    if (fullSize) {
        m_pVideoHolder->setFocus();
        SyncDetailsWithVideo();
        return;
    }
    // Read before the list is cleared, because it decides afterwards whether the frame needs a
    // repaint.
    const bool hadHidden = !m_arHiddenForPlayer.empty();
    for (plat::WindowHandle h : m_arHiddenForPlayer)
        if (HasWindow(h)) plat::showWindow(h, plat::SW_SHOWNOACTIVATE);
    m_arHiddenForPlayer.clear();
    if (hadHidden && exists()) invalidate();
    SyncDetailsWithVideo();
}

// Undoes what playing changed, in a fixed order: hide the video, reset the state, release the
// player, bring back the windows, then settle TV and focus. The holder test is taken once for the
// early steps, and step 7 has to ask again because step 4 destroys the holder's window.
void CMainFrame::OnPlayerClosed(bool tvArea) {
    const bool holder = m_pVideoHolder && m_pVideoHolder->exists();
    // 1.
    if (holder) m_pVideoHolder->show(plat::SW_HIDE);
    // Cleared before the player is called below, so a closing notice that arrives during that call
    // finds no active player in OnPlayerNotify and is dropped.
    m_bPlayerActive = false;
    m_bPlayerWindowed = false;
    m_hPlayerWnd = plat::kNoWindow;
    // 2.
    if (m_pTVView && m_pTVView->HasWindow()) {
        // Without a holder, a TV view marked for restoring returns to full screen. The mark is
        // used up on every close, whether or not it had an effect.
        if (!holder && m_bRestoreTV) m_pTVView->m_bFullScreen = true;
        if (tvArea && m_pTVView->m_bFullScreen) plat::showWindow(m_pTVView->m_hWnd, plat::SW_SHOWNOACTIVATE);
    }
    m_bRestoreTV = false;
    // 3. A player that fails here is released all the same.
    if (m_player) {
        m_player->invoke(3, plat::InvokeKind::Method, {}, nullptr);
        m_player = nullptr;
    }
    // 4.
    if (holder) {
        // Each handle is tested again, since a window hidden when playing began may have been
        // destroyed meanwhile.
        for (plat::WindowHandle h : m_arHiddenForPlayer)
            if (HasWindow(h)) plat::showWindow(h, plat::SW_SHOWNOACTIVATE);
        m_arHiddenForPlayer.clear();
        m_pVideoHolder->destroy();
        if (exists()) invalidate();
    }
    // 5.
    if (auto* movies = dynamic_cast<CMoviesDataProvider*>(m_pMoviesProvider.get())) movies->FireEvent(205, nullptr);
    // Without a menu window there is no main view to go back to, so it is built before the frame
    // is shown and brought to the front. The focus choice in step 7 can then find the new windows.
    if (!m_pMenuWnd || !m_pMenuWnd->exists()) {
        InitMainView(true);
        show(plat::SW_SHOW);
        setForeground();
    }
    // 6.
    ShowCursorByOption();
    // 7.
    if (exists() && isVisible()) {
        const bool holderNow = m_pVideoHolder && m_pVideoHolder->exists();
        const bool nowPlaying = m_pMusicView && m_pMusicView->HasWindow();
        // The TV comes back only if nothing else claims the video area: neither a holder window
        // nor the now-playing view.
        if (m_pTVView && m_pTVView->HasWindow() && tvArea && !holderNow && !nowPlaying) {
            if (!m_pTVView->IsVisible()) {
                // Placed before it is shown, so it does not first appear at its old position. A
                // full-screen TV view keeps its own rectangle.
                if (!m_pTVView->m_bFullScreen) PlaceTVInArea();
                plat::showWindow(m_pTVView->m_hWnd, plat::SW_SHOWNOACTIVATE);
            }
            if (m_pTVView->m_bHasTVControl) m_pTVView->ShowVideo(true);
        }
        // Focus goes to the first that qualifies: the remembered window if visible and not of zero
        // width, the visible menu, the list window, and last the frame itself. The list only has
        // to exist, not be visible.
        plat::Window* target = this;
        plat::Window* remembered = plat::Window::fromHandle(m_hPlayerFocus);
        if (remembered && remembered->isVisible() && remembered->clientRect().width() > 0) target = remembered;
        else if (m_pMenuWnd && m_pMenuWnd->exists() && m_pMenuWnd->isVisible()) target = m_pMenuWnd.get();
        else if (m_pListWnd && m_pListWnd->exists()) target = m_pListWnd;
        if (plat::getFocus() != target->handle()) target->setFocus();
        m_hPlayerFocus = plat::kNoWindow;
    }
    // 8.
    if (m_bImageMounted) UnmountPlayedImage();
    // 9.
    SyncDetailsWithVideo();
}

// Answers 1 whether or not a movie provider took the event. Both values are cut to 32 bits on the
// way.
plat::LResult CMainFrame::OnPlayerEvent(plat::WParam event, plat::LParam times) {
    // The recorded-TV view handles its player itself.
    if (m_nViewId != 8)
        if (auto* movies = dynamic_cast<CMoviesDataProvider*>(m_pMoviesProvider.get()))
            movies->OnPlayerEvent(static_cast<uint32_t>(event), static_cast<uint32_t>(times));
    return 1;
}

plat::LResult CMainFrame::OnPlayerInfo(int type, const int32_t* record) {
    LogMessage(plat::strprintf("Player information %d%s", type, record ? "" : " (close)"));
    // A provider's list window is the frame's while it is the current provider.
    auto escapeTo = [this](CDataProvider* p) {
        // Only the current provider may close the list window; for another one the window shows
        // someone else's list. True means that an Escape was posted, not that the list has already
        // closed.
        if (!p || p != m_pCurProvider || !m_pListWnd || !m_pListWnd->exists()) return false;
        m_pListWnd->post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        return true;
    };
    if (!record) {
        // The movie's details leave the video with the request that closes them.
        if (auto* movies = dynamic_cast<CMoviesDataProvider*>(m_pMoviesProvider.get())) movies->CloseInfoOverVideo();
        // The second provider is tried only if the first posted nothing, so one close request
        // posts at most one Escape. The result is 1 only when one was posted.
        if (escapeTo(m_pMoviesProvider.get()) || escapeTo(m_pGenProvider.get())) return 1;
        return 0;
    }
    // The module views' details are the general module provider's; in the other views the
    // movie provider (made when there is none) shows the playing movie's.
    const bool moduleView = m_nViewId == 27 || m_nViewId == 28;
    // In a module view type 0 shows no details here, but the record still goes on to the
    // recorded-TV provider below.
    if (moduleView) {
        if (type != 0)
            if (auto* gen = dynamic_cast<CGenDataProvider*>(m_pGenProvider.get())) gen->ShowDetails(type, record);
    } else {
        MoviesProvider()->ShowInfoOverVideo(type, record);
    }
    // The recorded-TV list puts the TV view's information over the recording that plays; a
    // design whose "_tvview_" lacks the panels it needs is logged, not fatal.
    if (auto* rec = dynamic_cast<CRecListDataProvider*>(m_pRecListProvider.get())) {
        // Only invalid_argument is caught; an exception of another kind still leaves the method.
        try {
            rec->ShowInfoOverVideo(record);
        } catch (const std::invalid_argument& e) {
            LogMessage(plat::strprintf("Recording information over the video not drawn: %s", e.what()));
        }
    }
    return 0;
}

// --- popup messages and progress --------------------------------------------------------------------

plat::LResult CMainFrame::OnShowMessage(const ndx::ui::CShowMessageRequest& request) {
    // The text is read within its 128 bytes, terminated or not.
    const std::string text(request.text, strnlen(request.text, sizeof request.text));
    // An owner that is no longer a window is replaced by the frame, so the popup has a parent in
    // either case.
    plat::WindowHandle owner = static_cast<plat::WindowHandle>(request.owner);
    if (!HasWindow(owner)) owner = handle();
    // The popup is modal and other messages are handled while it is open, so the owner may vanish
    // meanwhile. That is why it is looked up again by its handle afterwards, and why the text was
    // copied beforehand.
    const int answer = RunShowMessage(owner, text, request.buttons);
    // What the popup covered is painted again.
    if (plat::Window* w = plat::Window::fromHandle(owner); w && w != this && w->exists()) {
        w->invalidate();
        w->update();
    }
    if (exists()) {
        invalidate();
        update();
    }
    return answer;
}

int CMainFrame::RunShowMessage(plat::WindowHandle owner, const std::string& text, int flags) {
    CPopMessage msg(owner, text, flags);
    // Yields 1 only for OK without the cancelled flag; other ways of ending the popup give 0.
    return msg.DoModal() == IDOK && !msg.m_bCancelled ? 1 : 0;
}

plat::LResult CMainFrame::OnCDCopyProgress(plat::WParam progress, plat::LParam value) {
    // Progress is dropped when no music provider exists or no callback is set, and the sender gets
    // 0 in both cases.
    if (m_pMusicProvider && m_onCDCopyProgress) m_onCDCopyProgress(static_cast<int>(progress), static_cast<int>(value));
    return 0;
}

plat::LResult CMainFrame::OnImagesLoaded(plat::WParam, plat::LParam) {
    if (m_pCurProvider) m_pCurProvider->OnCommand("_reload_images_", -1);
    return 1;
}

// The internet video library's transfer steps only wait for the answer.
plat::LResult CMainFrame::OnVideoDownload(plat::WParam, plat::LParam) { return 1; }

// A music scan's step goes to the busy popup the music library shows over the scan.
plat::LResult CMainFrame::OnScanStep(plat::WParam, plat::LParam) {
    // The popup pointer is null when no scan popup is up; the step is then dropped but still
    // answered with 1.
    if (auto* music = dynamic_cast<CMusicDataProvider*>(m_pMusicProvider.get()); music && music->m_pWait)
        music->m_pWait->OnScanStep();
    return 1;
}

// --- the web server's remote requests ----------------------------------------------------------------

void CMainFrame::FreeRemoteReply() { m_remoteReply.reset(); }

// A block is a 4-byte length followed by that many bytes: the header, with the code at offset 0
// and the tag at 4, then the payload. A refused block returns null, while a well-formed one whose
// code has no handler returns an empty reply of length 0. The frame owns the returned buffer,
// which lasts until the next request or FreeRemoteReply.
const std::vector<uint8_t>* CMainFrame::OnRemoteData(const uint8_t* block, size_t size) {
    // 1-2. The reply of the request before goes first.
    FreeRemoteReply();
    // A block shorter than its header, or claiming more than arrived, gets no reply.
    if (!block || size < 4) return nullptr;
    int32_t n = 0;
    // Copied, not read through a cast pointer, because the block need not be aligned for an
    // int32_t.
    std::memcpy(&n, block, 4);
    // The subtraction cannot wrap, since blocks under 4 bytes are already gone. For a block of 600
    // bytes n may run from 508 to 596; 597 claims more than arrived and 507 would cut the header
    // short.
    if (n < 0 || static_cast<size_t>(n) > size - 4 || static_cast<size_t>(n) < kRemoteHeader) return nullptr;
    const uint8_t* request = block + 4;
    // 3.
    int32_t code = 0;
    std::memcpy(&code, request, 4);
    // Code 98 is refused by name because it would otherwise fall into the TV link's range of 1 to
    // 500.
    if (std::memcmp(request + 4, kRemoteTag, sizeof kRemoteTag) != 0 || code == 98) return nullptr;
    std::vector<uint8_t> reply;
    if (code >= 1 && code <= 500) {
        // 4. The TV link's messages.
        if (!m_pTVView || !m_pTVView->HasWindow()) InitTVView();
        LogMessage(plat::strprintf("TV link request %d", code));
        // Served as a link message would be, over memory archives: header, then payload.
        if (m_pTVView) {
            // The same bytes are read through two archives: one is limited to the header, the
            // other starts right behind it, so the payload's start does not depend on how much
            // hdr.Read consumes.
            ndx::_CRemoteMsgHdr hdr(ndx::kTvLinkTag);
            ndx::CArchiveReader head(std::string_view(reinterpret_cast<const char*>(request), kRemoteHeader));
            hdr.Read(head);
            ndx::CArchiveReader in(
                std::string_view(reinterpret_cast<const char*>(request) + kRemoteHeader, static_cast<size_t>(n) - kRemoteHeader));
            std::string bytes;
            ndx::CArchiveWriter out(bytes);
            m_pTVView->Link().HandleRequest(code, in, out, hdr);
            reply.assign(bytes.begin(), bytes.end());
        }
    } else if (code >= NMS_MUSIC_FIRST && code <= NMS_MUSIC_LAST) {
        // 5. The music remote's handler, as on the port, over memory archives.
        ServeRemoteOverMemory(*this, code, request, static_cast<size_t>(n), reply);
    } else if (code >= NMS_MOVIE_FIRST && code <= NMS_MOVIE_LAST) {
        // 6.
        ServeRemoteOverMemory(*this, code, request, static_cast<size_t>(n), reply);
    }
    // 8.
    auto out = std::make_unique<std::vector<uint8_t>>(4 + reply.size());
    // The length leaves out its own four bytes: a reply of 10 bytes makes a block of 14 that
    // begins with 10.
    const int32_t length = static_cast<int32_t>(reply.size());
    std::memcpy(out->data(), &length, 4);
    if (!reply.empty()) std::memcpy(out->data() + 4, reply.data(), reply.size());
    m_remoteReply = std::move(out);
    return m_remoteReply.get();
}

// --- the TV control ----------------------------------------------------------------------------------

plat::LResult CMainFrame::OnTVPlayEvent() {
    // Every pending event of the playback; the end of the recording stops the TV control.
    if (m_pTVView && m_pTVView->m_nextPlayEvent)
        while (const std::optional<int> code = m_pTVView->m_nextPlayEvent()) {
            // The other codes are taken off the queue and ignored. The loop goes on after a stop
            // as well, until no event is left.
            if (*code == 1) {
                if (m_pTVView->m_pTVCtrl) m_pTVView->m_pTVCtrl->invoke(ztvctrl_id::kStop, plat::InvokeKind::Method, {}, nullptr);
                LogMessage("Recording played to its end");
            }
        }
    return 1;
}

plat::LResult CMainFrame::OnTVChannels() {
    // The channel list comes over the TV link, so it is taken only in client mode.
    if (!m_pTVView || !m_pTVView->m_bClientMode) return 0;
    if (m_pTVView->m_pLinkChannels) {
        // The list is moved out and the pointer cleared, so a repeated message without new
        // channels leaves the guide's list and its count unchanged.
        m_arGuideChannels = std::move(*m_pTVView->m_pLinkChannels);
        m_pTVView->m_pLinkChannels.reset();
        m_nGuideChannels = static_cast<int>(m_arGuideChannels.size());
    }
    if (m_nViewId == 2 && exists()) invalidate();
    return 0;
}

// --- application commands ----------------------------------------------------------------------------

plat::LResult CMainFrame::OnAppCommand(plat::WindowHandle window, plat::LParam lParam) {
    // The command is in the high word below its top four bits, which tell the kind of input
    // device: a high word of 0x8001 gives command 1, the same as 0x0001.
    const int command = static_cast<int>((lParam >> 16) & 0x0FFF);
    // 1. Browser backward is a Backspace, before anyone else sees it.
    if (command == kAppCommandBrowserBackward) {
        // The key goes to the focused window, or to the frame when no window of the program has
        // focus.
        const plat::WindowHandle focus = plat::getFocus();
        plat::postMessage(focus != plat::kNoWindow ? focus : handle(), plat::WM_KEYDOWN, plat::VK_BACK, 0);
        return 1;
    }
    // 2.
    if (m_pCurProvider && m_pCurProvider->OnAppCommand(window, lParam, -1)) return 1;
    // 3.
    if (m_bPlayerActive)
        if (const plat::WindowHandle player = GetPlayerWindow(); player != plat::kNoWindow) {
            // An active player ends the chain here, so the music and radio providers and the TV do
            // not see the command. A windowed player does not count, because m_bPlayerActive is
            // false for it.
            plat::postMessage(player, plat::WM_APPCOMMAND, static_cast<plat::WParam>(window), lParam);
            return 1;
        }
    // 4.
    if (m_pMusicProvider && m_pMusicProvider->OnAppCommand(window, lParam, -1)) return 1;
    if (m_pRadioProvider && m_pRadioProvider->OnAppCommand(window, lParam, -1)) return 1;
    // 5.
    if (m_pTVView && m_pTVView->HasWindow())
        return plat::postMessage(m_pTVView->m_hWnd, plat::WM_APPCOMMAND, static_cast<plat::WParam>(window), lParam) ? 1 : 0;
    // With no TV window left to ask, the command is still answered as handled; 0 comes back only
    // when the post to the TV window fails.
    return 1;
}

// --- the now-playing view ------------------------------------------------------------------------------

int CMainFrame::UpdateNowPlaying() {
    // Returns 1 only when the view was really repainted; without a now-playing window there is
    // nothing to do.
    if (!m_pMusicView || !m_pMusicView->HasWindow()) return 0;
    const plat::WindowHandle h = m_pMusicView->m_hWnd;
    const bool tvArea = m_pCurrentView && m_pCurrentView->m_tvPanel.m_bVisible;
    const bool visible = exists() && isVisible();
    // A hidden view is shown first if there is a video area for it. The provider's list is
    // refreshed only when that was not needed or not possible, so one call does one or the other.
    if (visible && !plat::isWindowVisible(h) && tvArea) {
        plat::showWindow(h, plat::SW_SHOWNOACTIVATE);
    } else if (visible && !m_pMusicView->m_bHiddenByUser && m_pMusicProvider &&
               m_pMusicProvider->GetPickListId("_music_list_state_") == "6") {
        // The provider shows its now-playing list: the playing file is the selected record.
        m_pMusicProvider->InitData();
        // The selection is a new record made from the playing file, not an entry looked up in the
        // list, and is set after InitData has run.
        SetSelectedRecord(new CMusicFileRec(m_pMusicView->m_rFile));
    }
    plat::Window* w = plat::Window::fromHandle(h);
    // The handle is resolved only now, after the steps above, and if it no longer leads to a
    // window nothing is painted.
    if (!w) return 0;
    w->invalidate();
    w->update();
    return 1;
}
