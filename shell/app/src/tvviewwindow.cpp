// The live TV view's window around the video: the design border and its inset, focus,
// keeping the screen awake while shown, closing, full screen, the control's player-graph
// events, placement; the programme information window and the larger details popup; what
// the view shows now; the TV link's connect request of a client view.
#include <algorithm>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/osdcomposer.h"
#include "app/tvdetails.h"
#include "design/records.h"
#include "app/tvcon.h"
#include "link/link.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/gfx/canvas.h"
#include "plat/power/keepawake.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "skin/transbar.h"
#include "skin/tvtransport.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"
#include "tvviewhelpers.h"

namespace {

// Must equal the kPlayEventMessage that PlayFileInView hands to the control together with this
// window's handle. If the two values differ, OnGraphEvent is not reached and a file that has
// played to its end is not stopped.
constexpr plat::MessageId kGraphEventMessage = 0x816D;
// Compared with the low four bits masked off, since the system uses those bits of a WM_SYSCOMMAND
// parameter for itself.
constexpr plat::WParam kScScreenSave = 61760;

// A missing control and a failed call both give 0, so a caller cannot tell them from a property
// that really is 0.
int32_t CtlInt(const plat::DispatchRef& ctrl, int32_t id) {
    int32_t v = 0;
    if (!ctrl || plat::failed(plat::invokeHelper(ctrl.get(), id, plat::InvokeKind::PropertyGet, &v))) return 0;
    return v;
}

// Read from the profile at each call, so a changed setting takes effect at the next switch to or
// from full screen. A missing value counts as on.
bool ShowCursorSetting() { return plat::appProfile().getInt("Settings", "WinShowCursor", 1) != 0; }

}  // namespace

// --- the window's messages ---------------------------------------------------------------

void CTVView::HookWindow() {
    // The handlers below capture this, and some the raw window pointer too, so the view must
    // outlive the window's last message.
    plat::Window* w = m_pWnd.get();
    if (!w) return;
    // Answering 1 says the background is already erased, which keeps a background fill from
    // flashing over the video.
    w->onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    w->onMessage(plat::WM_NCCALCSIZE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        auto* rc = reinterpret_cast<plat::Rect*>(l);
        const int inset = BorderInset();
        // The border is cut from the window rectangle, and what remains becomes the client area
        // for the video. With an inset of 3, a 100 by 80 window keeps 94 by 74. A window no larger
        // than both insets together, here 6 pixels wide, is left whole, so the client area never
        // turns empty or negative.
        if (rc && inset > 0 && rc->width() > 2 * inset && rc->height() > 2 * inset)
            *rc = {rc->left + inset, rc->top + inset, rc->right - inset, rc->bottom - inset};
        return 0;
    });
    w->onMessage(plat::WM_NCPAINT, [this](plat::WParam wp, plat::LParam) -> plat::LResult {
        // The message's first parameter carries the canvas to paint on. Without one there is
        // nothing to draw.
        auto* dc = reinterpret_cast<plat::Canvas*>(wp);
        if (!dc) return 0;
        const bool videoPlays = m_pFrame && m_pFrame->IsPlayerOverShell();
        // In TV window mode BorderInset leaves no room for a border, and while the player lies
        // over the shell the border stays away as well.
        if (!(m_pFrame && m_pFrame->IsTVWindowMode()) && !videoPlays) DrawBorder(*dc);
        return 0;
    });
    w->onMessage(plat::WM_SETFOCUS, [this](plat::WParam, plat::LParam) -> plat::LResult {
        try {
            plat::Window* me = GetWindow();
            if (!m_bFullFrame && me) {
                // In full screen the view keeps the focus itself, so that keys reach it. Otherwise
                // the focus moves on before the border is worked out again, because BorderPanel
                // asks who has the focus at that moment.
                if (m_pFocusTarget && !m_bFullScreen && m_pFocusTarget->exists()) m_pFocusTarget->setFocus();
                if (!m_bFullScreen) {
                    // The focused look may have another border width.
                    me->setWindowPos(plat::kNoWindow, 0, 0, 0, 0,
                                     plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE |
                                         plat::SWP_FRAMECHANGED);
                    me->invalidateFrame();
                    me->invalidate();
                }
                // The focus passed on (to the focus target): that window shows its focused look.
                const plat::WindowHandle focus = plat::getFocus();
                if (focus != plat::kNoWindow && focus != me->handle())
                    if (plat::Window* f = plat::Window::fromHandle(focus)) {
                        f->invalidate();
                        f->update();
                    }
            }
        } catch (const std::exception& e) {
            // Caught here so that an error while passing the focus on or repainting is logged and
            // does not leave the message handler.
            LogFault(std::string("TV view focus: ") + e.what());
        }
        return 0;
    });
    w->onMessage(plat::WM_KILLFOCUS, [this](plat::WParam, plat::LParam) -> plat::LResult {
        plat::Window* me = GetWindow();
        if (!m_bFullScreen && me) {
            // Nothing moves or changes size. SWP_FRAMECHANGED makes the window ask for
            // WM_NCCALCSIZE again, so the inset is computed anew from the unfocused panel, whose
            // border may have another width.
            me->setWindowPos(plat::kNoWindow, 0, 0, 0, 0,
                             plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE |
                                 plat::SWP_FRAMECHANGED);
            me->invalidateFrame();
        }
        return 0;
    });
    w->onMessage(plat::WM_SHOWWINDOW, [this, w](plat::WParam show, plat::LParam) -> plat::LResult {
        if (show) {
            // The screen neither blanks nor the computer sleeps while live TV shows.
            if (!m_pKeepAwake) {
                // The object stays even when acquiring fails, so a further show message does not
                // try again or log again. The next attempt comes after hiding or ReleaseKeepAwake
                // has dropped it.
                m_pKeepAwake = std::make_unique<plat::KeepAwake>();
                std::string why;
                if (!m_pKeepAwake->acquire("Nuvadex", "Showing live TV", &why) && !why.empty())
                    LogFault("Live TV keep awake: " + why);
            }
            // The window may have changed size while hidden, so the video is laid out for the
            // present client area.
            if (m_pTVCtrl) OnSize(w->clientRect().width(), w->clientRect().height());
        } else {
            // Hiding lets the computer sleep again and clears the full screen flag. Only the flag
            // changes: the window's rectangle and the control's own full screen state are left as
            // they are.
            m_pKeepAwake.reset();
            m_bFullScreen = false;
        }
        return 0;
    });
    w->onMessage(plat::WM_CLOSE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (m_pFrame && m_pFrame->IsTVWindowMode()) {
            // In TV window mode the frame is what the user sees as the window, so closing is its
            // decision. The message is posted, so this handler has returned before the frame acts
            // on it.
            m_pFrame->post(plat::WM_CLOSE);
            return 0;
        }
        // When closing is not allowed the request is swallowed. The default handling, which would
        // destroy the window, is not called in either case.
        if (m_bCloseAllowed) DestroyWnd();
        return 0;
    });
    w->onMessage(plat::WM_SYSCOMMAND, [w](plat::WParam wp, plat::LParam lp) -> plat::LResult {
        // Returning without the default procedure is what keeps the screen saver from starting.
        // Other system commands go on to it unchanged.
        if ((wp & 0xFFF0) == kScScreenSave || static_cast<plat::WParam>(lp) == kScScreenSave) return 0;
        return w->defaultProc(plat::WM_SYSCOMMAND, wp, lp);
    });
    w->onMessage(plat::WM_MOVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (m_pTVCtrl) {
            // The details window and the transport bar are placed in screen coordinates and would
            // stay behind at the old spot, so they are destroyed rather than moved. The video is
            // fitted again afterwards.
            if (m_pDetails && m_pDetails->exists()) m_pDetails->DestroyWindow();
            if (CProgBar* bar = TransportBarWindow(); bar && bar->exists()) {
                bar->show(plat::SW_HIDE);
                bar->destroy();
            }
            SizeVideo();
        }
        return 0;
    });
    w->onMessage(kGraphEventMessage, [this](plat::WParam wp, plat::LParam lp) { return OnGraphEvent(wp, lp); });
    // Keys, remote and media commands and the wheel.
    HookCommands();
}

// Picks the look from the first panel of "_tvview_": cell type 1 with the focus, cell type 0
// without. With a single cell type and the focus, 1 > 1 fails and the first is taken; with no cell
// types the panel itself serves. The result belongs to the frame's view and must not be freed or
// kept.
_CBasicPanelStyle* CTVView::BorderPanel() {
    _CViewPanel* view = m_pFrame ? m_pFrame->FindView("_tvview_") : nullptr;
    if (!view) return nullptr;
    if (view->m_details.empty()) {
        // Border size and painting both come through here, so the flag limits the log to one entry
        // per view.
        if (!m_bBorderLogged) {
            LogFault("TV view: \"_tvview_\" has no panels; no border");
            m_bBorderLogged = true;
        }
        return nullptr;
    }
    _CBasicPanelStyle& cur = view->m_details.front();
    plat::Window* w = GetWindow();
    const size_t want = w && w->hasFocus() ? 1 : 0;
    if (cur.m_cellTypes.size() > want) return cur.m_cellTypes[want].get();
    if (!cur.m_cellTypes.empty()) return cur.m_cellTypes.front().get();
    return &cur;
}

// Two pixels less than the design's border size, and never below 0: a border of 5 gives 3, a
// border of 1 gives 0. DrawBorder leaves out the same three modes, so changes to the conditions
// belong in both.
int CTVView::BorderInset() {
    if (m_bFullScreen || m_bFullFrame || (m_pFrame && m_pFrame->IsTVWindowMode())) return 0;
    const _CBasicPanelStyle* p = BorderPanel();
    return p ? std::max(0, p->m_nBorderSize - 2) : 0;
}

void CTVView::DrawBorder(plat::Canvas& dc) {
    plat::Window* w = GetWindow();
    if (!w || m_bFullScreen || m_bFullFrame || w->clientRect().isEmpty()) return;
    _CBasicPanelStyle* p = BorderPanel();
    if (!p) return;
    const plat::Rect wr = w->windowRect();
    // The canvas covers the whole window including its border, so painting starts at 0,0 and uses
    // the window's size, not the client area's.
    const plat::Rect all(0, 0, wr.width(), wr.height());
    // A shaped or see-through border shows the frame's background behind it.
    if (p->m_nRoundRect == 1 || p->m_nFillType == 2 || p->m_nAlpha != 255) {
        if (m_pFrame && m_pFrame->exists()) {
            if (const plat::Image* back = m_pFrame->GetBackgroundImage()) {
                // The window's corner in the frame's client coordinates is the source point in the
                // background image, so the piece copied lines up with the image around the view.
                const plat::Point at = m_pFrame->screenToClient(wr.topLeft());
                dc.blit(0, 0, wr.width(), wr.height(), *back, at.x, at.y);
            }
        }
    }
    try {
        p->Paint(dc, all, nullptr, 0);
    } catch (const std::exception& e) {
        LogFault(std::string("TV view border: ") + e.what());
    }
}

// --- placement, full screen, foreground ----------------------------------------------------

void CTVView::MoveChildWindow(int x, int y, int width, int height, bool repaint) {
    if (plat::Window* w = GetWindow()) w->move(plat::Rect(x, y, x + width, y + height), repaint);
}

// Takes a rectangle in the frame's client coordinates and shifts it by the distance from the
// frame's outer corner to its client area. With the frame at 100,100 and its client area starting
// at 104,130, a rectangle at 10,20 is placed at 14,50.
void CTVView::PlaceInFrame(const plat::Rect& rc) {
    plat::Window* w = GetWindow();
    if (!w || !m_pFrame || !m_pFrame->exists()) return;
    const plat::Point client = m_pFrame->clientToScreen({0, 0});
    const plat::Point corner = m_pFrame->windowRect().topLeft();
    const plat::Rect r = rc.offset(client.x - corner.x, client.y - corner.y);
    w->setWindowPos(plat::kNoWindow, r.left, r.top, r.width(), r.height(), plat::SWP_NOACTIVATE | plat::SWP_NOZORDER);
}

void CTVView::BringToForeground() {
    // Input queues are not shared between threads here; the view simply asks for the
    // foreground.
    if (plat::Window* w = GetWindow()) w->setForeground();
}

// Switches the window, the control and the mouse pointer together. The restore argument counts
// only when switching off: without it the flag, control and pointer change, but the window keeps
// its place and size for the caller to arrange.
void CTVView::SetFullScreen(bool on, bool restore) {
    m_arCalls.push_back(on ? "SetFullScreen 1" : "SetFullScreen 0");
    plat::Window* w = GetWindow();
    // 1.
    CloseDetailsWindows();
    ClosePopups(true);
    // 2.
    m_bExclusive = m_pSettings && m_pSettings->m_bVMRExclusiveMode && on;
    const bool tvWindow = m_pFrame && m_pFrame->IsTVWindowMode();
    const CKetTVPVRApp* app = GetApp();
    constexpr uint32_t kFrameStyles = plat::WS_POPUP | plat::WS_BORDER | plat::WS_SYSMENU | plat::WS_THICKFRAME;
    if (on) {
        // 3.
        m_bFullFrame = false;
        // Kept before anything moves, as the rectangle to return to. PlayFileInView tests
        // m_bFullScreen before it calls, which keeps a second call from replacing it with the full
        // screen one.
        if (w) m_rcSavedWindow = w->windowRect();
        // Set before the frame change below: BorderInset gives 0 once the flag is on, so the
        // recalculation hands the whole window to the video.
        m_bFullScreen = true;
        if (m_pFrame) m_pFrame->SyncDetailsWithVideo();
        m_ptCursor = {-1, -1};
        ShowMouseCursor(false);
        const plat::Rect screen = app ? app->m_rcFrame : plat::Rect{};
        if (w && !tvWindow) {
            w->setWindowPos(plat::kNoWindow, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOZORDER |
                                                              plat::SWP_FRAMECHANGED);
            // Without an app object the screen rectangle is empty, and the window then stays where
            // it is.
            if (!screen.isEmpty()) w->move(screen, true);
        } else if (w && m_pFrame) {
            w->setStyle(w->style() & ~kFrameStyles);
            // The frame reaches 4 pixels past the screen on each side, which puts its edges out of
            // sight: a screen from 0 to 1920 gives a frame from -4 to 1924.
            m_pFrame->move({screen.left - 4, screen.top - 4, screen.right + 4, screen.bottom + 4}, true);
        }
        if (w) {
            w->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
            w->setFocus();
        }
        // The control is told after the window has its new place and size.
        Ctl(m_pTVCtrl, ztvctrl_id::kGoFullScreen, plat::VariantBool(true));
        BringToForeground();
        if (w) w->setFocus();
        return;
    }
    // 4.
    m_bFullScreen = false;
    // The flag is already cleared here, so the later frame change counts the border in again.
    Ctl(m_pTVCtrl, ztvctrl_id::kGoFullScreen, plat::VariantBool(false));
    ShowMouseCursor(ShowCursorSetting());
    if (!restore || !w) return;
    if (!tvWindow) {
        w->setFocus();
        w->setWindowPos(plat::kNoWindow, 0, 0, 0, 0,
                        plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_FRAMECHANGED);
        if (!m_rcSavedWindow.isEmpty()) w->move(m_rcSavedWindow, true);
        // OnViewTimer stops this timer at its first tick and sizes the video once more, after the
        // messages of the move have had time to run.
        w->setTimer(20, 100);
        BringToForeground();
    } else {
        // Hidden while its style changes. The show handler drops the keep-awake object on hiding
        // and takes a new one when the window shows again below.
        w->show(plat::SW_HIDE);
        w->setStyle(w->style() | kFrameStyles);
        if (m_pFrame && !m_rcSavedWindow.isEmpty()) m_pFrame->move(m_rcSavedWindow, true);
        w->show(plat::SW_SHOWNOACTIVATE);
        if (m_pFrame) m_pFrame->setFocus();
    }
    // Both the style bit and the place in the window order are taken back, so other windows can
    // lie over the view again.
    w->setExStyle(w->exStyle() & ~plat::WS_EX_TOPMOST);
    w->setWindowPos(plat::HWND_NOTOPMOST, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    if (m_pFrame) {
        if (m_pFrame->m_nViewId == 21) {
            m_pFrame->invalidate();
            if (m_pFocusTarget && m_pFocusTarget->exists()) m_pFocusTarget->setFocus();
            else w->setFocus();
        } else if (!tvWindow && m_pFrame->m_nViewId == 1) {
            // The record gets a copy of the programme, since cur is freed at the end of this
            // statement.
            if (auto cur = GetCurrentProgram()) m_pFrame->SetSelectedRecord(new CTVProgRec(*cur));
            if (m_pFrame->exists()) {
                m_pFrame->invalidate();
                m_pFrame->update();
            }
            w->invalidate();
        }
    }
    ShowMouseCursor(ShowCursorSetting());
}

// --- the control's player graph ---------------------------------------------------------------

plat::LResult CTVView::OnGraphEvent(plat::WParam, plat::LParam) {
    if (!m_nextPlayEvent) return 1;
    // The message is only a wake-up and its parameters are not read. One message may stand for
    // several waiting events, so the queue is read until it is empty.
    for (;;) {
        const std::optional<int> code = m_nextPlayEvent();
        if (!code) break;
        if (*code == 1) Ctl(m_pTVCtrl, ztvctrl_id::kStop);  // the file played to its end
    }
    return 1;
}

// --- what the view shows now --------------------------------------------------------------------

std::unique_ptr<CChanProgData> CTVView::GetCurrentProgram() {
    // Null is returned only here, when the view has neither a control nor the m_bHasTVControl
    // flag. Otherwise callers get a record, whose programme may be empty.
    if (!m_pTVCtrl && !m_bHasTVControl) return nullptr;
    auto rec = std::make_unique<CChanProgData>();
    const int mode = m_pFrame ? m_pFrame->m_nTVPlayMode : 0;
    const bool full = m_bFullScreen || (m_pFrame && m_pFrame->IsTVWindowMode());
    // With a recording playing but another view open and no full-size picture, this does not apply
    // and the lookups below answer instead.
    if (mode == 1 && (full || !m_pFrame || m_pFrame->m_nViewId == 0 || m_pFrame->m_nViewId == 1)) {
        // A recording plays: its own channel and programme.
        rec->Assign(m_curProg);
        return rec;
    }
    CChannelData ch;
    // The programme belongs to the frame, so it is copied into the record handed out.
    if (const CProgData* p = m_pFrame ? m_pFrame->GetCurrentProgram(this, ch) : nullptr) {
        rec->m_Channel = ch;
        rec->m_Prog = *p;
        return rec;
    }
    // No programme is known: the channel alone is given, with the number the control reports, or
    // the remembered one when there is no control.
    rec->m_Channel = m_curChannel;
    rec->m_Channel.m_nNumber = m_pTVCtrl ? CtlInt(m_pTVCtrl, ztvctrl_id::kChannel) : m_nCurChannel;
    return rec;
}

// --- the programme information -------------------------------------------------------------------

void CTVView::CloseDetailsWindows() {
    // Only the windows go. The two objects stay, so code using them must test exists(), and the
    // next show creates a window in the same object.
    for (auto* slot : {&m_pDetails, &m_pProgDetails})
        if (*slot && (*slot)->exists()) {
            (*slot)->show(plat::SW_HIDE);
            (*slot)->DestroyWindow();
        }
}

// From here the screen may blank although the view is still visible. The next show message takes
// the protection up again.
void CTVView::ReleaseKeepAwake() { m_pKeepAwake.reset(); }

void CTVView::StopNowPlaying() {
    if (m_pFrame) m_pFrame->StopNowPlaying();
}

void CTVView::OnViewTimer(uintptr_t id) {
    plat::Window* w = GetWindow();
    if (!w) return;
    // Window timers repeat, so each case stops its own before acting, which makes them run once.
    switch (id) {
    case 15:
        w->killTimer(15);
        ShowProgramInfo(5000);
        break;
    case 20:
    case 21:
        w->killTimer(id);
        SizeVideo();
        break;
    case kTypedTimer:
        SkinKillTimer(*w, kTypedTimer);
        TuneTypedNumber();
        break;
    default: break;
    }
}

void CTVView::ShowProgramInfo(int timeout) {
    m_arCalls.push_back("ShowProgramInfo " + std::to_string(timeout));
    // 1. The popups make way; an open programme information window stays for the refresh.
    if (!m_pTVCtrl) return;
    ClosePopups(false);
    // 2.
    std::unique_ptr<CChanProgData> cur = GetCurrentProgram();
    if (cur && m_pFrame) m_pFrame->SetSelectedRecord(new CTVProgRec(*cur));
    // 3.
    const bool tvOnly = m_pFrame && m_pFrame->IsTVWindowMode();
    // Beside the frame's other panels no popup is needed, as the selected record set above already
    // reaches the frame. The popup is for modes in which the view fills the window.
    if (m_bFullScreen || tvOnly || m_bFullFrame) {
        ShowDetailsWindow(nullptr, nullptr, nullptr);
        if (m_pDetails && m_pDetails->exists()) {
            // The time is in milliseconds, and 0 leaves the window open until something else
            // closes it. ShowDetailsWindow has stopped an earlier timer, so a repeated call starts
            // the full time again.
            if (timeout != 0) m_pDetails->setTimer(CTVDetails::kCloseTimer, timeout);
            m_pDetails->setFocus();
        }
    }
    // 4. A server's clients see the programme too.
    if (m_bServerMode) PushChannelProg();
}

// The parent gives the position only when the view itself is not visible, but when given it owns a
// newly created window. A null video and record mean the programme shown now.
void CTVView::ShowDetailsWindow(plat::Window* parent, const plat::Rect* video, const CChanProgData* record) {
    // 1.
    _CViewPanel* view = m_pFrame ? m_pFrame->FindView("_tvview_") : nullptr;
    if (!view) return;
    // 2.
    const int osd = m_pSettings && m_pSettings->m_bVMRRenderlessMode ? m_nOsdTrans : 0;
    // 3.
    plat::Window* me = GetWindow();
    plat::Rect rc;
    if (me && IsVisible()) {
        rc = me->windowRect();
        Ctl(m_pTVCtrl, ztvctrl_id::kSetWindowPosition, int32_t(0), int32_t(0), int32_t(me->clientRect().width()),
            int32_t(me->clientRect().height()));
    } else if (parent) {
        rc = parent->windowRect();
    }
    // Neither a visible view nor a parent leaves the rectangle empty, and then there is nowhere to
    // place the window.
    if (rc.isEmpty()) return;
    // 4.
    _CBasicPanelStyle* panel = view->FindPanel("programdtls");
    if (!panel || !panel->IsVisible()) return;
    // 5.
    view->m_rcItem = {0, 0, rc.width(), rc.height()};
    // The layout runs in a rectangle starting at 0,0 and the result is then moved to the screen: a
    // panel at 20,300 in a view at 200,100 lands at 220,400. It may also hide or empty the panel,
    // hence the second test below.
    m_pFrame->LayoutView(view, nullptr);
    if (!panel->m_bVisible || panel->m_rcItem.isEmpty()) return;
    const plat::Rect place = panel->m_rcItem.offset(rc.left, rc.top);
    // The window gets a style object of its own and so holds no pointer to the panel inside the
    // frame's view.
    auto style = std::make_unique<_CBasicPanelStyle>();
    style->CopyFrom(*panel);
    // 6.
    if (m_pProgDetails && m_pProgDetails->exists()) m_pProgDetails->DestroyWindow();
    // 7.
    if ((osd != 0 || m_bExclusive) && m_pDrawList) {
        if (video) {
            m_rcNativeVideo = *video;
        } else {
            const plat::Size native = NativeVideoSize();
            m_rcNativeVideo = {0, 0, native.cx, native.cy};
        }
        m_pDrawList->m_nNativeWidth = m_rcNativeVideo.width();
        m_pDrawList->m_nNativeHeight = m_rcNativeVideo.height();
    }
    // 8.
    if (!m_pDetails) m_pDetails = std::make_unique<CTVDetails>(this);
    m_pDetailsWnd = m_pDetails.get();  // the popups and the capture close it too
    CTVDetails& d = *m_pDetails;
    // An open window is reused and only moved and refilled below. If creation fails, the object
    // remains without a window, which is why ShowProgramInfo tests exists() afterwards.
    if (!d.exists()) {
        const plat::WindowHandle owner = parent ? parent->handle() : m_hWnd;
        d.m_bDetached = parent != nullptr && parent != me;
        if (!d.Create(owner, place, video != nullptr, osd != 0)) return;
    }
    // 9.
    AddOsdWindow(d.handle());
    // 10.
    std::unique_ptr<CTVProgRec> rec;
    // A given record wins. A call with only a video rectangle shows an empty record, not the live
    // programme, and an empty record also stands in when nothing is known.
    if (record) rec = std::make_unique<CTVProgRec>(*record);
    else if (video) rec = std::make_unique<CTVProgRec>();
    else if (auto cur = GetCurrentProgram()) rec = std::make_unique<CTVProgRec>(*cur);
    else rec = std::make_unique<CTVProgRec>();
    // 11. The style first: the record's paint uses it.
    d.m_pStyle = std::move(style);
    d.move(place, false);
    // A timer left from an earlier showing would close the window too soon with its new contents.
    d.killTimer(CTVDetails::kCloseTimer);
    d.SetProgram(std::move(rec));
    d.show(plat::SW_SHOWNOACTIVATE);
    d.invalidate();
    d.update();
    d.invalidate();
    d.update();
}

void CTVView::ShowProgramDetails() {
    // 1.
    const bool tvOnly = m_pFrame && m_pFrame->IsTVWindowMode();
    if (!(m_bFullScreen || tvOnly || m_bFullFrame) || !m_pFrame || m_pFrame->m_arGuideChannels.empty()) return;
    _CViewPanel* view = m_pFrame->FindView("_tvview_");
    plat::Window* me = GetWindow();
    if (!view || !me) return;
    // 2.
    const plat::Rect wr = me->windowRect();
    // A margin of a twelfth of the width and an eighth of the height on each side: a 1200 by 800
    // view at 0,0 gives 100,100 to 1100,700.
    plat::Rect rc{wr.left + wr.width() / 12, wr.top + wr.height() / 8, wr.right - wr.width() / 12,
                  wr.bottom - wr.height() / 8};
    // 4.
    const bool infoOpen = m_pDetails && m_pDetails->exists();
    _CBasicPanelStyle* panel = view->FindPanel(infoOpen ? "programexdtls" : "programexdtlsfull");
    if (infoOpen) {
        const plat::Rect ir = m_pDetails->windowRect();
        // Starts at the information window's corner and reaches one and a half of its heights
        // further down. If that window runs from 100 to 300, the popup runs from 100 to 600.
        rc = {ir.left, ir.top, ir.right, ir.bottom + ir.height() * 3 / 2};
    }
    if (!panel) panel = view->FindPanel("programexdtlsfull");
    if (!panel) return;
    // 6.
    std::unique_ptr<CTVProgRec> rec;
    // An open information window decides the programme, so both windows show the same one even if
    // the live programme has changed since.
    if (infoOpen && m_pDetails->m_pRecord) rec = std::make_unique<CTVProgRec>(*m_pDetails->m_pRecord);
    else if (auto cur = GetCurrentProgram()) rec = std::make_unique<CTVProgRec>(*cur);
    else return;
    // Raised while rec still owns the record, as it is moved into the popup further down. The
    // event therefore comes even when the window cannot be created.
    FireTVEvent(113, rec.get());
    // 5., 7.
    const int osd = m_nOsdTrans;
    // Layered with any OSD transparency, and also without it when neither VMR nor EVP is in use or
    // there are no settings. With transparency 0 and VMR on, it is a plain window.
    const bool layered = osd != 0 || !(m_pSettings && (m_pSettings->m_bUseVMR || m_pSettings->m_bUseEVP));
    if (!m_pProgDetails) m_pProgDetails = std::make_unique<CTVDetails>(this);
    CTVDetails& d = *m_pProgDetails;
    // 2. With OSD transparency the popup is drawn into the video through the composer, scaled
    // to the video's own size; otherwise it is a window of its own over the view.
    d.m_bDetached = osd == 0;
    d.m_bFade = false;
    if (osd != 0 && m_pDrawList) {
        const plat::Size native = NativeVideoSize();
        m_rcNativeVideo = {0, 0, native.cx, native.cy};
        m_pDrawList->m_nNativeWidth = native.cx;
        m_pDrawList->m_nNativeHeight = native.cy;
    }
    if (!d.exists() && !d.Create(m_hWnd, rc, true, layered)) return;
    auto style = std::make_unique<_CBasicPanelStyle>();
    style->CopyFrom(*panel);
    d.m_pStyle = std::move(style);
    d.move(rc, false);
    d.SetProgram(std::move(rec));
    d.show(plat::SW_SHOWNOACTIVATE);
    // It overlaps the information window, so it has to be brought above it.
    d.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    d.setFocus();
    if (infoOpen) {
        m_pDetails->invalidate();
        m_pDetails->update();
    }
}

// --- the TV link (client side) ------------------------------------------------------------------

bool CTVView::LinkConnected() const { return m_pLink && m_pLink->Connected(); }

bool CTVView::ConnectToServer() {
    const CTuneProfile* p = m_pSettings ? m_pSettings->GetCurProfile() : nullptr;
    const std::string host = m_pSettings ? m_pSettings->m_sServerIPName : std::string();
    // Without settings the host is empty, and without a profile the channel is 0. The attempt is
    // made all the same and its result decides.
    if (!Link().ConnectToServer(host, p ? p->m_nDefaultChannel : 0)) {
        LogFault("TV link: cannot connect to " + host);
        return false;
    }
    // Noted only after success, so the list holds what was really sent; SendLinkRequest keeps the
    // same order.
    m_arLinkSent.push_back(CTVCon::ZTV_CONNECT);
    return true;
}

bool CTVView::SendLinkRequest(int code, int channel) {
    // LinkConnected also tests that the link exists, so it must stay in front of the call through
    // the pointer.
    if (!LinkConnected() || !m_pLink->SendRequest(code, channel)) return false;
    m_arLinkSent.push_back(code);
    return true;
}
