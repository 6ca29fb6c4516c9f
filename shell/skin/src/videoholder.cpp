#include "skin/videoholder.h"

#include <algorithm>

#include "design/records.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/ui/messages.h"

namespace {

// True when the panel paints every pixel of its rectangle, so DrawFrame can skip the backdrop. One
// failed test is enough: alpha 254 already needs the background beneath.
bool CoversFully(const _CBasicPanelStyle& style) {
    return style.m_nRoundRect != 1 && style.m_nFillType != 2 && style.m_nAlpha == 255;
}

}  // namespace

CVideoHolder::CVideoHolder(CVideoHolderHost* host) : m_pHost(host) {
    onMessage(plat::WM_CREATE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_bKeepPlayer = false;
        m_bPlayerActive = false;
        return 0;
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        // The close is sent, not posted, so the player has handled it before this handler returns.
        // With m_bKeepPlayer set, the player outlives the holder.
        if (!m_bKeepPlayer)
            if (const plat::WindowHandle player = PlayerWindow(); player != plat::kNoWindow)
                plat::sendMessage(player, plat::WM_CLOSE, 0, 0);
        m_bFocused = false;
        return 0;
    });
    onMessage(plat::WM_MOVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        MovePlayerWindow();
        return 0;
    });
    onMessage(plat::WM_SIZE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnSizeChanged();
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        auto* dc = reinterpret_cast<plat::Canvas*>(w);
        if (dc && m_bFullPlayer && m_pHost && m_pHost->IsWindowMode()) dc->fillRect(clientRect(), plat::rgb(0, 0, 0));
        // Returning 1 tells the system that the background is dealt with, so no default erase
        // follows, even when nothing was filled here.
        return 1;
    });
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        plat::Canvas* dc = paintCanvas();
        if (!dc) return 0;
        if (!m_bFullPlayer && !m_bPlayerActive) DrawFrame(*dc);
        return 0;
    });
    onMessage(plat::WM_SETFOCUS, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_bFocused = true;
        DrawFrameNow();
        return 0;
    });
    onMessage(plat::WM_KILLFOCUS, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_bFocused = false;
        DrawFrameNow();
        return 0;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam l) -> plat::LResult {
        const plat::WindowHandle player = PlayerWindow();
        if (player == plat::kNoWindow) return defaultProc(plat::WM_KEYDOWN, key, l);
        if (key == plat::VK_RETURN) {
            if (m_pHost) m_pHost->SetPlayerKeyWindow(handle());
            const bool windowMode = m_pHost && m_pHost->IsWindowMode();
            // Enter goes to the player itself in full mode or outside window mode: it is marked
            // active, which stops frame drawing, then raised without activation before the key is
            // posted. In window mode with a small player, the host is asked to show the player
            // window instead.
            if (m_bFullPlayer || !windowMode) {
                m_bPlayerActive = true;
                if (plat::Window* w = plat::Window::fromHandle(player))
                    w->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0,
                                    plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOACTIVATE);
                plat::postMessage(player, plat::WM_KEYDOWN, plat::VK_RETURN, 0);
            } else {
                m_bPlayerActive = false;
                if (m_pHost) m_pHost->ShowPlayerWindow();
            }
        } else if (key == plat::VK_BACK) {
            m_bPlayerActive = false;
            if (plat::Window* main = plat::Window::fromHandle(parent()))
                main->post(plat::WM_COMMAND, kVideoHolderBackCommand, 0);
        } else {
            plat::postMessage(player, plat::WM_KEYDOWN, key, 0);
        }
        if (m_pHost) m_pHost->SyncDetailsWithVideo();
        return 0;
    });
    onMessage(plat::WM_SYSKEYDOWN, [this](plat::WParam key, plat::LParam l) -> plat::LResult {
        if (!m_pHost) return defaultProc(plat::WM_SYSKEYDOWN, key, l);
        // Splits the key data into its low word, the repeat count, and its high word, the scan
        // code and flags. For example, 0x20380001 gives 1 and 0x2038.
        m_pHost->OnSysKeyDown(static_cast<uint32_t>(key), static_cast<uint32_t>(l & 0xFFFF),
                              static_cast<uint32_t>((l >> 16) & 0xFFFF));
        return 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        const plat::WindowHandle player = PlayerWindow();
        if (player == plat::kNoWindow) return defaultProc(plat::WM_MOUSEWHEEL, w, l);
        plat::postMessage(player, plat::WM_MOUSEWHEEL, w, l);
        return 1;
    });
}

bool CVideoHolder::Create(plat::WindowHandle frame, const plat::Rect& rc, uint32_t style) {
    plat::CreateParams p;
    p.className = "CVideoHolder";
    p.style = style ? style : (plat::WS_CHILD | plat::WS_CLIPSIBLINGS | plat::WS_CLIPCHILDREN);
    p.classStyle = plat::CS_DBLCLKS;
    p.parent = frame;
    p.rect = rc;
    p.background = plat::rgb(0, 0, 0);
    return create(p);
}

// Asks the host afresh on each call and checks that the handle still names a window, so callers
// need to test only for kNoWindow and must not cache the result.
plat::WindowHandle CVideoHolder::PlayerWindow() const {
    if (!m_pHost) return plat::kNoWindow;
    const plat::WindowHandle h = m_pHost->GetPlayerWindow();
    return h != plat::kNoWindow && plat::isWindow(h) ? h : plat::kNoWindow;
}

void CVideoHolder::SetPosition(const plat::Rect& rc) {
    plat::Point corner;
    if (plat::Window* frame = plat::Window::fromHandle(parent())) corner = frame->windowRect().topLeft();
    // Focus is noted before the move and given back at the end if it changed on the way. rc uses
    // the same coordinates as the frame's window rectangle, so the frame's corner is subtracted:
    // left 150 with the frame at 100 becomes 50.
    const plat::WindowHandle focus = plat::getFocus();
    const plat::Rect r = rc.offset(-corner.x, -corner.y);
    setWindowPos(plat::HWND_TOP, r.left, r.top, r.width(), r.height(), plat::SWP_NOACTIVATE | plat::SWP_NOZORDER);
    // Called directly because a move that keeps the size brings no WM_SIZE, yet the player's place
    // and the border still have to be refreshed.
    OnSizeChanged();
    invalidate();
    if (focus != plat::kNoWindow && focus != plat::getFocus())
        if (plat::Window* w = plat::Window::fromHandle(focus)) w->setFocus();
}

void CVideoHolder::MovePlayerWindow() {
    if (!exists() || !isEnabled() || !m_pHost) return;
    const plat::WindowHandle player = PlayerWindow();
    plat::Window* pw = plat::Window::fromHandle(player);
    if (!pw) return;
    // The video rectangle is in frame client coordinates; the player window is a top-level
    // window, placed on the screen through the frame's real position (window mode too).
    plat::Rect rc = m_pHost->GetVideoRect(false);
    if (plat::Window* frame = plat::Window::fromHandle(parent())) {
        const plat::Point o = frame->clientToScreen({0, 0});
        rc = rc.offset(o.x, o.y);
    }
    pw->move(rc, true);
    // The second move makes the player lay its video out again.
    pw->move({rc.left, rc.top, rc.right + 1, rc.bottom + 1}, true);
}

void CVideoHolder::OnSizeChanged() {
    if (!exists() || !isEnabled()) return;
    // A new size ends the active state, so the frame may be drawn again. The player is placed
    // first and its stacking set afterwards, with the holder ordered relative to it.
    m_bPlayerActive = false;
    MovePlayerWindow();
    if (plat::Window* pw = plat::Window::fromHandle(PlayerWindow())) {
        pw->setWindowPos(plat::HWND_TOPMOST, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOACTIVATE);
        setWindowPos(pw->handle(), 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOACTIVATE);
    }
    m_nBorder = ComputeBorder();
}

_CBasicPanelStyle* CVideoHolder::VideoStyle() const {
    if (!m_pHost) return nullptr;
    _CViewPanel* tv = m_pHost->FindView("_tvview_");
    if (!tv || tv->m_mainPanels.empty()) return nullptr;
    // The empty check above must come first, as clamp needs an upper bound of at least 0. With
    // three panels, an index of 7 becomes 2 and -1 becomes 0.
    const int n = std::clamp(tv->m_nMainPanel, 0, static_cast<int>(tv->m_mainPanels.size()) - 1);
    _CBasicPanelStyle& video = tv->m_mainPanels[static_cast<size_t>(n)];
    if (video.m_cellTypes.empty()) return nullptr;
    // The second cell style is the focused look; a panel with a single style uses it for both
    // states.
    const size_t which = m_bFocused && video.m_cellTypes.size() > 1 ? 1 : 0;
    return video.m_cellTypes[which].get();
}

int CVideoHolder::ComputeBorder() const {
    const _CBasicPanelStyle* style = VideoStyle();
    // Without a style the last border is kept, except in full mode, where it is 0.
    if (!style) return m_bFullPlayer ? 0 : m_nBorder;
    int b = style->m_nBorderSize;
    if (m_pHost && m_pHost->IsWindowMode()) {
        int h = 600;
        if (plat::Window* frame = plat::Window::fromHandle(parent())) h = frame->windowRect().height();
        // Window mode scales the border by the frame height against 600, never below 1. A border
        // of 4 in a frame 900 high gives 6, then 3 after halving; a result of 1 is not halved.
        b = std::max(h * b / 600, 1);
    }
    if (b >= 2) b /= 2;
    return m_bFullPlayer ? 0 : b;
}

void CVideoHolder::DrawFrame(plat::Canvas& dc) {
    if (m_bFullPlayer || m_bPlayerActive) return;
    _CBasicPanelStyle* style = VideoStyle();
    if (!style) return;
    const plat::Rect client = clientRect();
    // The backdrop has to go down before the style paints, or see-through areas and rounded
    // corners would show old pixels.
    if (!CoversFully(*style) && m_pHost)
        if (const plat::Image* back = m_pHost->GetBackgroundImage(); back && !back->isNull()) {
            // The part of the frame's background under the holder.
            const plat::Rect r = rectInParent();
            dc.drawImage(*back, client, r);
        }
    style->Paint(dc, client);
}

void CVideoHolder::DrawFrameNow() {
    if (!exists()) return;
    // Invalidate alone would leave the repaint for later; update forces it now, so the focus look
    // changes at once.
    invalidate();
    update();
}
