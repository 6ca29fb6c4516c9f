// The file player window: construction and destruction, the release of the graph, the
// message map, the Alt keys, the keyboard and mouse hooks, painting and the trace log.
#include "FilePlayer.h"
#include "TitleBar.h"
#include "KeyTable.h"

#include <cstdarg>
#include <cstdio>

#include "FilterUtil.h"
#include "KetDVDPlayerApp.h"
#include "PictureWindows.h"
#include "Bars.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/region.h"
#include "plat/ui/messages.h"
#include "video/Presenter.h"

namespace ketdvd {

// The hook procedures are plain functions without an object, so their handles and the target
// window are kept in globals.
plat::HookHandle g_hKeyHook = 0;
plat::HookHandle g_hMouseHook = 0;
plat::WindowHandle g_hFilePlayer = plat::kNoWindow;

namespace {
constexpr plat::MessageId kSysCommandScreenSave = 0xF140;
} // namespace

CFilePlayer::CFilePlayer() {
    m_MediaInfo.Reset();
}

CFilePlayer::~CFilePlayer() {
    // The plasma thread is stopped and the picture freed while the window still exists, before the
    // destruction below sends its last messages.
    m_pWorkBits.clear();
    m_SelCodecs.clear();
    m_DefFileTypes.clear();
    m_DefVideoTypes.clear();
    m_DefAudioTypes.clear();
    m_PlasmaThread.Stop();
    m_pPicture.reset();
    // The window goes first: its last messages still see every member.
    if (exists()) destroy();
    // The mapped handlers go only after the window, which may still call them while it is being
    // destroyed.
    clearMessageMap();
    m_FilesToPlay.clear();
    m_AudioRenderers.clear();
    DropGraphMembers();
    // The global is cleared only if its window is gone, so the handle of another player that is
    // still alive stays in place for the hooks.
    if (g_hFilePlayer != plat::kNoWindow && !plat::isWindow(g_hFilePlayer)) g_hFilePlayer = plat::kNoWindow;
}

// ---- releasing the graph ----

// Whatever a release left (members the graph building set beside the graph), from the
// notify interface back to the builder.
void CFilePlayer::DropGraphMembers() {
    // Plain assignments, with no trace, no stop of the graph and no removal of filters: that is
    // the work of RemoveFilters. Members it has already released are null here and pass without
    // effect.
    m_pAllocNotify = nullptr;
    m_pSurfaceAllocator = nullptr;
    m_pAllocator = nullptr;
    m_pPresenter = nullptr;
    m_pAsfReaderFilter = nullptr;
    m_pEVPVideo = nullptr;
    m_pFileWindowlessCtrl = nullptr;
    m_pAudioPost = m_pVideoPost = m_pFileAudioFilter = m_pFileVideoFilter = nullptr;
    m_pMediaSeek = nullptr;
    m_pMediaEvent = nullptr;
    m_pFileVidWin = nullptr;
    m_pFileMediaControl = nullptr;
    m_pFileGraph = nullptr;
    m_pVideoControl = m_pStreamControl = m_pFileControl = nullptr;
    m_pDemux = m_pNetworker = m_pOverlayMixer = m_pFileAudioDecFilter = m_pFileVideoDec2Filter = nullptr;
    m_pFileVideoDecFilter = m_pFileTeeFilter = m_pDVDecoder = m_pFileReader = m_pFddShow = nullptr;
    m_pDeinterlace = m_pMpegDemuxFilter = m_pStreamId = nullptr;
    m_pFileBuilder = nullptr;
}

// Releases one graph member and traces the count that release() returns. A throwing release is
// traced and swallowed, so the long sequence in RemoveFilters goes on with the next member.
template <class T>
void CFilePlayer::ReleaseMember(plat::Ref<T>& member, const char* name) {
    // Detaching empties the member before the release, so anything that looks at it meanwhile
    // finds null, and a failed release is not tried a second time.
    T* p = member.detach();
    if (!p) return;
    try {
        const uint32_t count = p->release();
        TraceLine("%s ic=%d", name, static_cast<int>(count));
    } catch (...) {
        TraceLine("Failed %s release", name);
    }
}

// Takes the graph apart in a fixed order: the video is untied from this window, the graph stopped,
// its filters removed, and then the interfaces released. With keepMembers it ends after the
// filters, leaving the emptied graph and its interfaces in the members.
void CFilePlayer::RemoveFilters(bool keepMembers) {
    static const char* const kMethod = "CFilePlayer::RemoveFilters";
    // The video window is hidden and its auto-show turned off before it loses its owner, so it
    // does not appear as a loose window on the desktop.
    if (m_pFileVidWin) {
        m_pFileVidWin->putVisible(false);
        m_pFileVidWin->putAutoShow(false);
        m_pFileVidWin->putWindowStyle(0);
        m_pFileVidWin->putOwner(0);
    }
    // Only one of the two renderer interfaces is handled, and m_pEVPVideo has precedence if both
    // are set.
    if (m_pEVPVideo) {
        m_pEVPVideo->setVideoPosition(nullptr, nullptr);
    } else if (m_pFileWindowlessCtrl) {
        m_pFileWindowlessCtrl->setVideoClippingWindow(0);
    }
    // A graph still running or paused is stopped first: its streaming threads must not be
    // working on filters as they leave it.
    if (m_pFileMediaControl) m_pFileMediaControl->stop();
    // The filters leave while the graph and the members are still held; after the releases below
    // there would be no graph to remove them from.
    if (m_pFileGraph) RemoveAllFilters(m_pFileGraph.get());
    if (keepMembers) return;

    ReleaseMember(m_pFileVidWin, "m_pFileVidWin");
    // The progress bar reads the position through this interface on its own timer.
    if (m_ProgBar) m_ProgBar->m_pSeeking = nullptr;
    // The progress bar's pointer is already null at this point, so its timer cannot read through
    // an interface that is being released.
    ReleaseMember(m_pMediaSeek, "m_pMediaSeek");
    ReleaseMember(m_pMediaEvent, "m_pMediaEvent");
    ReleaseMember(m_pFileGraph, "m_pFileGraph");
    ReleaseMember(m_pStreamControl, "m_pStreamControl");
    ReleaseMember(m_pVideoControl, "m_pVideoControl");
    ReleaseMember(m_pAsfReaderFilter, "m_pAsfReaderFilter");
    ReleaseMember(m_pEVPVideo, "m_pEVPVideo");
    ReleaseMember(m_pFileBuilder, "m_pFileBuilder");
    ReleaseMember(m_pStreamId, "m_pStreamId");
    ReleaseMember(m_pMpegDemuxFilter, "m_pMpegDemuxFilter");
    ReleaseMember(m_pDeinterlace, "m_pDeinterlace");
    ReleaseMember(m_pFddShow, "m_pFddShow");
    ReleaseMember(m_pDVDecoder, "m_pDVDecoder");
    ReleaseMember(m_pFileVideoDec2Filter, "m_pFileVideoDec2Filter");
    ReleaseMember(m_pFileTeeFilter, "m_pFileTeeFilter");
    ReleaseMember(m_pVideoPost, "m_pVideoPost");
    ReleaseMember(m_pAudioPost, "m_pAudioPost");
    ReleaseMember(m_pNetworker, "m_pNetworker");
    ReleaseMember(m_pDemux, "m_pDemux");
    ReleaseMember(m_pOverlayMixer, "m_pOverlayMixer");
    ReleaseMember(m_pFileMediaControl, "m_pFileMediaControl");
    Trace(kMethod, "Releasing video");
    // The allocator references go first, then the presenter, and the notify interface last. The
    // notify interface is released here only if there was an allocator.
    if (m_pAllocator) {
        m_pSurfaceAllocator = nullptr;
        m_pAllocator = nullptr;
        m_pPresenter = nullptr;  // deletes the presenter
        ReleaseMember(m_pAllocNotify, "m_pAllocNotify");
    }
    ReleaseMember(m_pFileWindowlessCtrl, "m_pFileWindowlessCtrl");
    ReleaseMember(m_pFileAudioDecFilter, "m_pFileAudioDecFilter");
    ReleaseMember(m_pFileAudioFilter, "m_pFileAudioFilter");
    ReleaseMember(m_pFileVideoDecFilter, "m_pFileVideoDecFilter");
    ReleaseMember(m_pFileVideoFilter, "m_pFileVideoFilter");
    ReleaseMember(m_pFileControl, "m_pFileControl");
    ReleaseMember(m_pFileReader, "m_pFileReader");
    // The hosted controls' windows go with their controls.
    m_pHostedControl = nullptr;
    // With m_pHostedControl already null, an erase caused by either Destroy does not ask a
    // vanishing control for its rectangle.
    m_wndRealPlayer.Destroy();
    m_wndFlash.Destroy();
    m_bFlash = m_bReal = false;
}

// ---- trace ----

void CFilePlayer::Trace(const std::string& function, const std::string& text) {
    // Tested before the name is cut up, so a player without tracing does no string work here.
    if (!App().m_bTrace) return;
    const size_t sep = function.find("::");
    // Drops the class name up to the first "::": in "CFilePlayer::RemoveFilters" it is found at
    // 11, and the text from 13 on is "RemoveFilters".
    const std::string name = sep == std::string::npos ? function : function.substr(sep + 2);
    TraceLine("%s : %s", name.c_str(), text.c_str());
}

// Formats in two passes, the first to measure and the second to write. Exceptions end here, since
// tracing is also called from catch blocks and must not upset the work it reports on.
void CFilePlayer::TraceLine(const char* format, ...) {
    if (!App().m_bTrace) return;
    try {
        va_list ap;
        va_start(ap, format);
        va_list copy;
        // The measuring pass uses up its argument list, so it works on a copy and leaves ap for
        // the second pass.
        va_copy(copy, ap);
        const int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        std::string line(n > 0 ? static_cast<size_t>(n) : 0, '\0');
        // The size + 1 counts the terminating null, which falls on the string's own terminator: a
        // text of 5 characters is written with a limit of 6. A negative n, an encoding error,
        // yields an empty line.
        if (n > 0) std::vsnprintf(line.data(), line.size() + 1, format, ap);
        va_end(ap);
        App().Trace(line);  // cuts an over-long line at a character boundary
    } catch (...) {
    }
}

// ---- messages ----

bool CFilePlayer::preTranslateMessage(plat::Message& msg) {
    // Key messages go through the window's key table (m_hAccel, the component's table 128)
    // first; keys it does not take go on as usual.
    if (m_hAccel == 128 && TranslateKeyTable(*this, msg)) return true;
    // The base class sees a key only if the table has not taken it.
    return CPlayerWindow::preTranslateMessage(msg);
}

// Each case handled here returns by itself, so CPlayerWindow::windowProc sees only the messages
// not listed. A new case that the base class also needs must pass the message on.
plat::LResult CFilePlayer::windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) {
    switch (msg) {
    case plat::WM_CREATE:
        return OnCreate();
    case plat::WM_DESTROY:
        OnDestroy();
        m_PlasmaThread.Stop();
        return 0;
    case plat::WM_SIZE: {
        // The default handling runs first, so OnSize works with the window after it has taken in
        // its new size.
        const plat::LResult r = defaultProc(msg, wParam, lParam);
        OnSize();
        return r;
    }
    // No system frame is drawn; the visible border is the one DrawFocusFrame paints in the client
    // area.
    case plat::WM_NCPAINT:
        return 0;
    case plat::WM_PAINT:
        OnPaint();
        return 0;
    case plat::WM_ERASEBKGND:
        // The message carries a pointer to the canvas in wParam. The answer is 1 even without one,
        // so no default background is painted over the video.
        if (auto* c = reinterpret_cast<plat::Canvas*>(wParam)) OnEraseBkgnd(*c);
        return 1;
    case plat::WM_SYSKEYDOWN:
        OnSysKeyDown(wParam, lParam);
        return defaultProc(msg, wParam, lParam);
    case plat::WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system and masked off: 0xF142
        // & 0xFFF0 is still 0xF140. Answering 0 without the default handling keeps the screen
        // saver from starting.
        if ((wParam & 0xFFF0) == kSysCommandScreenSave) return 0;
        return defaultProc(msg, wParam, lParam);
    case WM_APP_HOOKKEY:
        return OnHookKey(wParam, lParam);
    case WM_APP_HOOKMOUSE:
        return OnHookMouse(wParam, lParam);
    case WM_APP_PROCAMPCLOSE:
        return plat::LResult(OnProcAmpClose(wParam));
    case WM_APP_ZOOMCLOSE:
        return plat::LResult(OnZoomClose(wParam, lParam));
    default:
        break;
    }
    return CPlayerWindow::windowProc(msg, wParam, lParam);
}

// A result of 0 means the key is no zoom command, and OnSysKeyDown then tries its own letters.
int32_t CFilePlayer::AltKeyCommand(plat::WParam key) {
    // The Alt rows of the key table: the zoom commands.
    return AltZoomCommand(uint32_t(key));
}

plat::LResult CFilePlayer::OnSysKeyDown(plat::WParam key, plat::LParam lParam) {
    (void)lParam;
    // Outside full screen the Alt keys belong to the host, so the key is passed to its notify
    // window and nothing is done here.
    if (!m_bFullScreen) {
        plat::postMessage(App().m_hNotify, plat::WM_SYSKEYDOWN, key, 0);
        return 0;
    }
    if (const int32_t cmd = AltKeyCommand(key)) {
        post(plat::WM_COMMAND, static_cast<plat::WParam>(cmd), 0);
    } else if (key == 'N') {
        // WM_APPCOMMAND carries its command in the high word of lParam: 0xB0000 sends 11, and
        // 0xC0000 below sends 12.
        post(plat::WM_APPCOMMAND, 0, 0xB0000);
    } else if (key == 'P') {
        post(plat::WM_APPCOMMAND, 0, 0xC0000);
    } else if (key == 'C') {
        // While m_bModal is set, OnHookKey and OnHookMouse drop what the hooks post. The old value
        // is put back rather than false, so an outer modal state survives.
        const bool was = m_bModal;
        m_bModal = true;
        Record("CMarks");  // the marks dialog of the on-screen controls
        m_bModal = was;
    }
    return 0;
}

plat::LResult CFilePlayer::OnHookKey(plat::WParam wParam, plat::LParam lParam) {
    // Keys are taken from the hook only in full screen or window mode. The tests after it hold
    // them back while input is blocked, a modal state is on, or the title bar, zoom or picture
    // control window is open.
    if (!m_bFullScreen && !App().m_bWindowMode) return 0;
    if (m_bInputBlocked || m_bModal) return 0;
    if (m_pTitleBar && m_pTitleBar->exists()) return 0;
    if ((m_pZoomCtrl && m_pZoomCtrl->exists()) || (m_pProcAmpWnd && m_pProcAmpWnd->exists())) return 0;
    // Posted as an ordinary key message, so it goes through preTranslateMessage and the key table
    // like a key typed into this window.
    post(plat::WM_KEYDOWN, wParam, lParam);
    return 0;
}

plat::LResult CFilePlayer::OnHookMouse(plat::WParam wParam, plat::LParam lParam) {
    if (m_bInputBlocked || m_bModal) return 0;
    if ((m_pZoomCtrl && m_pZoomCtrl->exists()) || (m_pProcAmpWnd && m_pProcAmpWnd->exists())) return 0;
    // The hook put the mouse message's number in wParam, and here it becomes a message again. Its
    // own wParam is 0, so button states and wheel distance are not passed on.
    post(static_cast<plat::MessageId>(wParam), 0, lParam);
    return 0;
}

// ---- hooks ----

extern "C" plat::LResult KeyHookProc(int code, plat::WParam wParam, plat::LParam lParam) {
    // Exceptions stop inside the procedure, as its caller is the system's hook chain and cannot
    // handle them.
    try {
        if (code == plat::HC_ACTION) {
            // Posted instead of sent, so the hook returns at once and the decision about the key
            // is made later in OnHookKey.
            plat::postMessage(g_hFilePlayer, WM_APP_HOOKKEY, wParam, lParam);
            // A result of 1 keeps the key from the window it was meant for; it lives on only as
            // the posted message.
            return 1;
        }
        return plat::callNextHookEx(g_hKeyHook, code, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

// Unlike the key hook, this one only listens: the player gets a posted copy of the listed
// messages, and the original goes on to the next hook.
plat::LResult MouseHookProc(int code, plat::WParam wParam, plat::LParam lParam) {
    try {
        if (code == plat::HC_ACTION && lParam) {
            switch (static_cast<plat::MessageId>(wParam)) {
            case plat::WM_MOUSEMOVE:
            case plat::WM_LBUTTONDOWN:
            case plat::WM_LBUTTONDBLCLK:
            case plat::WM_RBUTTONDOWN:
            case plat::WM_RBUTTONDBLCLK:
            case plat::WM_MBUTTONDOWN:
            case plat::WM_MBUTTONDBLCLK:
            case plat::WM_MOUSEWHEEL: {
                const auto* info = reinterpret_cast<const plat::MouseHookInfo*>(lParam);
                plat::Window* w = plat::Window::fromHandle(g_hFilePlayer);
                // The hook reports screen coordinates and also sees the mouse over other windows,
                // so only points within the player's window rectangle count. Without a player
                // window w is null and nothing is posted.
                if (w && w->windowRect().contains(info->pt)) {
                    const plat::Point c = w->screenToClient(info->pt);
                    // Packs the point the way mouse messages do, y in the high word and x in the
                    // low: (10, 20) gives 20 * 65536 + 10 = 1310730. The casts to 16 bits keep the
                    // sign of a negative x, -3 being 0xFFFD, from spilling into y.
                    const plat::LParam pos = (static_cast<plat::LParam>(static_cast<uint16_t>(c.y)) << 16) |
                                             static_cast<uint16_t>(c.x);
                    plat::postMessage(g_hFilePlayer, WM_APP_HOOKMOUSE, wParam, pos);
                }
                break;
            }
            default:
                break;
            }
        }
        return plat::callNextHookEx(g_hMouseHook, code, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

// ---- painting ----

void CFilePlayer::DrawFocusFrame(plat::Canvas& canvas) {
    // The frame shows which window has the focus inside a host; in full screen and window mode it
    // is left out.
    if (m_bFullScreen || App().m_bWindowMode) return;
    const CDispParams& d = App().m_disp;
    const uint32_t colour = hasFocus() ? d.selBorderColor : d.borderColor;
    const plat::Rect r = clientRect();
    canvas.save();
    // The clip is lifted so the whole frame is drawn even when only part of the window needs
    // painting; restore() brings the old clip back.
    canvas.setClip(nullptr);
    // Without a brush only the outline is drawn and the picture inside stays visible.
    canvas.setBrush(plat::Brush::none());
    canvas.setPen(plat::Pen::solid(plat::Color(colour), 6));
    canvas.roundRect(r, 6, 6);
    // A second outline one pixel further in thickens the frame. The corner value 6 matches the
    // window region cut in OnSize, so change both together.
    canvas.roundRect(plat::Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, 6, 6);
    canvas.restore();
}

// Paints from back to front: video, black fill, idle logo, picture, plasma, and the focus frame
// last so that nothing covers it.
void CFilePlayer::OnPaint() {
    plat::Canvas* canvas = paintCanvas();
    if (!canvas) return;
    try {
        // A paused graph delivers no new frames, so the renderer is asked to show the last one
        // again. A failure there does not stop the rest of the painting.
        if (m_bPlaying && m_bPaused) {
            if (m_pFileWindowlessCtrl) m_pFileWindowlessCtrl->repaintVideo();
            else if (m_pAllocator) m_pAllocator->Redraw();
        }
    } catch (...) {
    }
    if (m_pAllocator) m_pAllocator->PaintOutput(*this);
    if (m_bFillBlack) {
        canvas->fillRect(clientRect(), plat::Color(0));
        // The fill is for one paint only; whoever wants black again must set the flag again.
        m_bFillBlack = false;
    }
    if (m_bFullScreen && m_bIdleLogo && !m_bmpWork.isNull()) {
        const plat::Rect c = clientRect();
        canvas->fillRect(c, plat::Color(0));
        const int w = m_bmpWork.width(), h = m_bmpWork.height();
        // The position picks the centre or the middle of an edge. For a client area of 800 x 600
        // and a logo of 200 x 100, 0 gives (300, 250), 1 gives (0, 250), 2 gives (300, 0), 3 gives
        // (600, 250) and 4 gives (300, 500).
        int x = -1, y = -1;
        switch (m_nLogoPos) {
        case 0: x = (c.width() - w) / 2; y = (c.height() - h) / 2; break;
        case 1: x = 0; y = (c.height() - h) / 2; break;
        case 2: x = (c.width() - w) / 2; y = 0; break;
        case 3: x = c.width() - w; y = (c.height() - h) / 2; break;
        case 4: x = (c.width() - w) / 2; y = c.height() - h; break;
        default: break;
        }
        // Any other position leaves both values at -1, and the screen stays black without a logo.
        if (x != -1 || y != -1) canvas->drawImage(m_bmpWork, plat::Rect{x, y, x + w, y + h});
    }
    if (m_pPicture) m_pPicture->Paint(*canvas);
    m_PlasmaThread.Paint(*canvas);
    DrawFocusFrame(*canvas);
}

bool CFilePlayer::OnEraseBkgnd(plat::Canvas& canvas) {
    const plat::Rect c = clientRect();
    // In any show state but 1 the whole area is simply blackened, and no control or renderer is
    // asked for its place.
    if (m_nShowState != 1) {
        canvas.fillRect(c, plat::Color(0));
        return true;
    }
    if (m_pHostedControl && m_pHostedControl->exists()) {
        canvas.save();
        // The control's rectangle is cut out of the clip, so the black fill goes around it and it
        // does not flicker.
        canvas.excludeClip(m_pHostedControl->rectInParent());
        canvas.fillRect(c, plat::Color(0));
        canvas.restore();
        return true;
    }
    if (m_pFileWindowlessCtrl) {
        plat::RectL src{}, dst{};
        canvas.save();
        // The video's rectangle is spared in the same way, but only if the renderer reports one;
        // otherwise the whole area turns black.
        if (m_pFileWindowlessCtrl->getVideoPosition(&src, &dst) >= 0)
            canvas.excludeClip(plat::Rect{dst.left, dst.top, dst.right, dst.bottom});
        canvas.fillRect(c, plat::Color(0));
        canvas.restore();
    }
    // Until the presenter has a first image there is nothing to preserve, so the area is
    // blackened; after that the erase leaves the last image alone.
    if (m_pAllocator && m_pAllocator->PresentedImage().isNull()) canvas.fillRect(c, plat::Color(0));
    if (!m_bPlaying) canvas.fillRect(c, plat::Color(0));
    return true;
}

void CFilePlayer::OnSize() {
    // The video is fitted to the new size before the repaint at the end, which then shows it in
    // the right place.
    UpdateVideoRect();
    try {
        const plat::Rect w = windowRect();
        // A window region is measured from the window's own corner, not the screen's: a window
        // from (100, 50) to (740, 530) gets the rectangle 0, 0, 640, 480.
        const plat::Region rgn = plat::Region::roundRect(plat::Rect{0, 0, w.width(), w.height()}, 6, 6);
        setRegion(&rgn);
    } catch (...) {
    }
    // Open overlays are closed rather than moved to fit the new size.
    CloseOverlays();
    invalidate();
    // Paints at once instead of waiting for the queue, so the window follows while it is being
    // resized.
    update();
}

} // namespace ketdvd
