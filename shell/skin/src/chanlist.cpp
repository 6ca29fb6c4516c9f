/*
 * Draws and drives two popups over live TV, a scrolling channel list and a one-line caption, and
 * routes window timers through a replaceable clock. The list reads its rows from the transport on
 * each use and keeps just a selected row and a top row, so CalcSize has to set the row height
 * before the window is sized, and Setup then picks the row and shapes the window. Clicks become
 * posted key messages, so OnKeyDown is where tuning and closing start. When the view composes its
 * popups, each window also hands its finished picture to the on-screen display and later clears it
 * under its own name.
 */
#include "skin/chanlist.h"

#include <algorithm>
#include <exception>

#include "design/frame.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/font.h"
#include "plat/gfx/region.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "popuplook.h"
#include "records/records.h"
#include "skin/menuline.h"
#include "skin/skinframe.h"
#include "skin/tvtransport.h"

using plat::Rect;

namespace {

constexpr uintptr_t kCaptionTimer = 10;

// The shell shows the mouse pointer ("Win" form while it runs in a window).
bool ShowsPointer() {
    CSkinFrame* skin = GetSkinFrame();
    // Without a skin frame the full-screen key is read. A missing setting counts as 1, so the
    // pointer shows by default.
    const bool win = skin && skin->IsWindowMode();
    return plat::appProfile().getInt("Settings", win ? "WinShowCursor" : "FullShowCursor", 1) == 1;
}

// SetText measures with this font and Render draws with it; if the two differed, the text would no
// longer fit the window sized for it.
plat::Font CaptionFont() {
    plat::FontSpec f;
    f.face = "Arial Bold";
    f.height = -22;
    return plat::Font(f);
}

// Not owned: nothing here deletes it, so whoever installs a clock has to pass null before
// destroying it.
CSkinTimers* g_timers = nullptr;

}  // namespace

void SetSkinTimers(CSkinTimers* timers) { g_timers = timers; }
// The clock is looked up on each call, so swap it only while no timer runs; otherwise the kill
// goes to a different clock than the set did.
bool SkinSetTimer(plat::Window& w, uintptr_t id, int ms) { return g_timers ? g_timers->Set(w, id, ms) : w.setTimer(id, ms); }
bool SkinKillTimer(plat::Window& w, uintptr_t id) { return g_timers ? g_timers->Kill(w, id) : w.killTimer(id); }

// ==== CChanList ==================================================================================

CChanList::CChanList(CTVTransport* tv) : m_pTV(tv) {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnDraw();
        return 0;
    });
    // Reports the background as erased. OnDraw fills the whole client area itself, and a separate
    // erase would flicker.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam) -> plat::LResult {
        OnKeyDown(static_cast<uint32_t>(key));
        return 0;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        const int row = RowAt({plat::loWordSigned(l), plat::hiWordSigned(l)});
        // A click below the last channel keeps the selection, so the posted Enter acts on the row
        // selected before. Posting lets this handler return before Tune hides and closes the
        // window.
        if (row >= 0) m_nCurSel = row;
        setFocus();
        post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
        return 0;
    });
    // A double click tunes as Enter does.
    onMessage(plat::WM_LBUTTONDBLCLK, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        const int row = RowAt({plat::loWordSigned(l), plat::hiWordSigned(l)});
        if (row >= 0) m_nCurSel = row;
        post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
        return 0;
    });
    onMessage(plat::WM_RBUTTONDOWN, [this](plat::WParam, plat::LParam) -> plat::LResult {
        post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        return 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        // The high word of wParam is the signed wheel delta; one message moves one row, however
        // large the delta is.
        OnKeyDown(plat::hiWordSigned(static_cast<plat::LParam>(w)) > 0 ? plat::VK_UP : plat::VK_DOWN);
        return 1;
    });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        const plat::Point pt{plat::loWordSigned(l), plat::hiWordSigned(l)};
        // (-1, -1) stands for no position yet. The first move is only recorded, because the system
        // also sends one when a window appears under a resting pointer, and that must not change
        // the selection.
        if (m_ptLast.x == -1 && m_ptLast.y == -1) {
            m_ptLast = pt;
            return 0;
        }
        // Small jitters are ignored: from (100, 100) a move to (108, 105) does nothing, while
        // (111, 100) arms the tracking. A hover request is used up once it fires, so each larger
        // move asks again; the 1 ms delay makes the row follow almost at once.
        if (ShowsPointer() && (std::abs(pt.x - m_ptLast.x) > 10 || std::abs(pt.y - m_ptLast.y) > 10)) {
            m_ptLast = pt;
            m_bTracking = true;
            trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
        }
        return 0;
    });
    onMessage(plat::WM_MOUSEHOVER, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        const int row = RowAt({plat::loWordSigned(l), plat::hiWordSigned(l)});
        if (row >= 0 && row != m_nCurSel) {
            m_nCurSel = row;
            invalidate();
        }
        setFocus();
        return 0;
    });
    onMessage(plat::WM_MOUSELEAVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_bTracking = false;
        // With no row selected, Enter closes the list without tuning, as Tune needs an index of at
        // least 0.
        m_nCurSel = -1;
        invalidate();
        return 0;
    });
    auto repaint = [this](plat::WParam, plat::LParam) -> plat::LResult {
        InvalidateRow(m_nCurSel);
        return 0;
    };
    onMessage(plat::WM_SETFOCUS, repaint);
    onMessage(plat::WM_KILLFOCUS, repaint);
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        // Covers a window destroyed without going through Close, whose picture would otherwise
        // stay on the on-screen display.
        if (m_pTV && m_pTV->ComposesOsd())
            if (CTVOsdSink* s = m_pTV->OsdSink()) s->ClearOsd("Channels");
        return 0;
    });
    onMessage(plat::WM_APPCOMMAND, [](plat::WParam w, plat::LParam l) -> plat::LResult {
        // Media keys that arrive while the list has the focus go on to the main window; returning
        // 1 marks them as handled.
        if (CDesignFrame* f = GetDesignFrame())
            if (plat::Window* main = f->GetMainWindow()) main->send(plat::WM_APPCOMMAND, w, l);
        return 1;
    });
}

// The handlers capture this, so they are dropped before the base class is torn down.
CChanList::~CChanList() { clearMessageMap(); }

// Gives 0 without a transport or a line-up. OnKeyDown then has a last row of -1, and none of its
// moves applies.
int CChanList::Count() const {
    const CChannelTransArray* ch = m_pTV ? m_pTV->Channels() : nullptr;
    return ch ? static_cast<int>(ch->size()) : 0;
}

int CChanList::VisibleRows() const {
    const int h = std::max(m_nRowHeight, 1);
    // Before the window exists the answer is 7, the number of rows CalcSize makes room for. The
    // division leaves out a partly visible row.
    return exists() ? clientRect().height() / h : 7;
}

void CChanList::CalcSize(plat::Size& size) {
    plat::Window* tv = m_pTV ? m_pTV->GetWindow() : nullptr;
    if (!tv || !tv->exists()) {
        m_nRowHeight = 40;
        size = {350, 280};
        return;
    }
    int num = 1, den = 1;
    if (CSkinFrame* skin = GetSkinFrame()) {
        const Rect rc = tv->clientRect();
        // The scale rectangle is state of the shared skin frame: it is set only for this query and
        // must go back to null, or later scaling would still follow the TV window.
        skin->SetUIScaleRect(&rc);
        skin->GetUIScale(num, den);
        skin->SetUIScaleRect(nullptr);
    }
    if (num <= 0 || den <= 0) num = den = 1;
    // With a scale of 3/2 the row is 3 * 40 / 2 = 60 high and the list 525 x 420. The minimum of 1
    // keeps the row height usable as a divisor.
    m_nRowHeight = std::max(num * 40 / den, 1);
    size = {num * 350 / den, 7 * m_nRowHeight};
}

bool CChanList::CreateEx(const Rect& rc, plat::WindowHandle parent) {
    plat::CreateParams cp;
    cp.className = "NuvadexChanList";
    cp.style = plat::WS_POPUP;
    cp.exStyle = plat::WS_EX_TOPMOST;
    // Without this class style the window gets no WM_LBUTTONDBLCLK.
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = rc;
    cp.parent = parent;
    return create(cp);
}

// Channel 7 with subchannel 2 and the description "News" gives "7-2 News", with subchannel 1 "7
// News". A description that is just the number is not doubled, and from 10000 up the number is
// left out.
std::string CChanList::RowText(const CChannelData& c) {
    if (c.m_nNumber >= 10000) return c.m_sDesc;
    const std::string number =
        c.m_nSubChannel > 1 ? plat::strprintf("%d-%d", c.m_nNumber, c.m_nSubChannel) : plat::strprintf("%d", c.m_nNumber);
    if (c.m_sDesc == number) return c.m_sDesc;
    return number + " " + c.m_sDesc;
}

void CChanList::Setup() {
    const int n = VisibleRows();
    const CChannelTransArray* ch = m_pTV ? m_pTV->Channels() : nullptr;
    const int count = Count();
    const CChannelData* cur = m_pTV ? m_pTV->CurrentChannel() : nullptr;
    m_nCurSel = -1;
    if (ch && cur) {
        // The id is tried first and the number only when that finds nothing; failing both, the
        // first row is taken.
        if (!cur->m_sId.empty()) m_nCurSel = ch->FindChannelByName(cur->m_sId, -1);
        if (m_nCurSel == -1) m_nCurSel = ch->FindChannel(cur->m_nNumber);
    }
    if (m_nCurSel == -1 && count > 0) m_nCurSel = 0;
    if (m_nCurSel >= 0 && (m_nCurSel < m_nTopRow || m_nCurSel >= m_nTopRow + n)) {
        // Centres a selection that lies out of view. With 7 rows and 100 channels, row 50 gives
        // top row 47; row 98 gives 95, which would leave two rows blank, so the top moves back to
        // 93. A list shorter than the window skips that correction, as it would make the top row
        // negative.
        m_nTopRow = std::max(m_nCurSel - n / 2, 0);
        if (count >= n && count - m_nTopRow < n) m_nTopRow = count - n;
    }
    invalidate();
    setFocus();
    ShapeRegion();
}

// Cuts the window into one rounded piece per row, so the gaps between rows are not part of it.
// With 40-pixel rows the first piece spans 1 to 37 and the next starts at 41. The shape depends on
// the client size and row height, so it has to be rebuilt when either changes.
void CChanList::ShapeRegion() {
    if (!exists()) return;
    const Rect c = clientRect();
    const int h = std::max(m_nRowHeight, 1);
    plat::Region rgn;
    for (int k = 0; k < VisibleRows(); ++k)
        rgn = rgn.united(plat::Region::roundRect({1, k * h + 1, c.width() - 2, (k + 1) * h - 3}, 2, 2));
    setRegion(&rgn);
}

int CChanList::RowAt(plat::Point pt) const {
    // Needed because integer division rounds toward zero: y = -5 would otherwise hit the top row.
    // With 40-pixel rows and top row 5, y = 85 gives row 2 + 5 = 7.
    if (pt.y < 0) return -1;
    const int row = pt.y / std::max(m_nRowHeight, 1) + m_nTopRow;
    return row < Count() ? row : -1;
}

void CChanList::InvalidateRow(int row) {
    // Also drops -1, the value for no selection. A row below the window yields a rectangle outside
    // the client area, which repaints nothing.
    if (row < m_nTopRow) return;
    const Rect c = clientRect();
    const int r = row - m_nTopRow;
    invalidate({0, r * m_nRowHeight, c.width(), (r + 1) * m_nRowHeight});
}

void CChanList::OnDraw() {
    skin_popup::PaintBuffered(*this, [this](plat::Canvas& dc, const Rect& client) {
        // The popup look's two line panels paint opaque over the video.
        CDesignFrame* f = GetDesignFrame();
        _CViewPanel* pop = f ? f->FindPanelStyle("popMenu") : nullptr;
        int alpha0 = 255, alpha1 = 255;
        const bool twoLooks = pop && pop->m_cellTypes.size() >= 2 && pop->m_cellTypes[0] && pop->m_cellTypes[1];
        // The panel style belongs to the design frame, so its two alphas are only borrowed and are
        // put back after the rows. An early return added in between would leave the style opaque.
        if (twoLooks) {
            alpha0 = std::exchange(pop->m_cellTypes[0]->m_nAlpha, 255);
            alpha1 = std::exchange(pop->m_cellTypes[1]->m_nAlpha, 255);
        }
        dc.fillRect(client, 0);
        const CChannelTransArray* ch = m_pTV ? m_pTV->Channels() : nullptr;
        const int n = VisibleRows();
        plat::Window* tv = m_pTV ? m_pTV->GetWindow() : nullptr;
        CSkinFrame* skin = GetSkinFrame();
        // The <= n also draws the row that is only partly visible under the last whole one.
        for (int i = m_nTopRow; ch && i < static_cast<int>(ch->size()) && i - m_nTopRow <= n; ++i) {
            const CChannelTrans* t = (*ch)[static_cast<size_t>(i)].get();
            if (!t) continue;
            const int r = i - m_nTopRow;
            const Rect row{0, r * m_nRowHeight, client.width(), (r + 1) * m_nRowHeight - 2};
            const std::string text = RowText(t->m_Channel);
            Rect tvc;
            // Scales the line pictures by the TV window, as CalcSize did for the row height. tvc
            // is declared outside this block so that it lives until the pointer is reset.
            if (skin && tv && tv->exists()) {
                tvc = tv->clientRect();
                skin->SetUIScaleRect(&tvc);
            }
            const plat::Image pic = DrawMenuLineImage(text, "", row.width(), row.height(), mlkNormal, i == m_nCurSel);
            if (skin && tv && tv->exists()) skin->SetUIScaleRect(nullptr);
            if (!pic.isNull()) {
                dc.blit(row.left, row.top, row.width(), row.height(), pic, 0, 0);
            } else {
                // A design without the menu style: the popups' built-in look.
                const bool sel = i == m_nCurSel;
                dc.fillRect(row, sel ? skin_popup::kSelBack : skin_popup::kBack);
                dc.save();
                dc.setTextColor(skin_popup::kText);
                dc.setBackTransparent(true);
                Rect tr = row.inflate(-8, 0);
                dc.drawText(text, tr, plat::DT_LEFT | plat::DT_VCENTER | plat::DT_SINGLELINE | plat::DT_NOPREFIX);
                dc.restore();
            }
        }
        if (twoLooks) {
            pop->m_cellTypes[0]->m_nAlpha = alpha0;
            pop->m_cellTypes[1]->m_nAlpha = alpha1;
        }
        if (m_pTV && m_pTV->ComposesOsd())
            if (CTVOsdSink* s = m_pTV->OsdSink()) s->RenderOsdWindow("Channels", this, dc.image());
    });
}

void CChanList::OnKeyDown(uint32_t key) {
    const int count = Count();
    const int n = std::max(VisibleRows(), 1);
    const int last = count - 1;
    bool scrolled = false, all = false;
    const int before = m_nCurSel;
    switch (key) {
    case plat::VK_RETURN:
        Tune();
        return;
    case plat::VK_BACK:
    case plat::VK_ESCAPE:
        Close();
        return;
    case plat::VK_PRIOR:
        if (count > 0 && m_nCurSel > 0) {
            // Pages row by row, so the selection stops at the first channel and the top row
            // follows only when needed. Page Down works the same way: with 7 rows, from row 0 at
            // the top it reaches row 7 with top row 1.
            for (int k = 0; k < n && m_nCurSel > 0; ++k) {
                --m_nCurSel;
                if (m_nCurSel < m_nTopRow) m_nTopRow = m_nCurSel;
            }
            all = true;
        }
        break;
    case plat::VK_NEXT:
        if (count > 0 && m_nCurSel < last) {
            for (int k = 0; k < n && m_nCurSel < last; ++k) {
                ++m_nCurSel;
                if (m_nCurSel >= m_nTopRow + n) m_nTopRow = m_nCurSel - n + 1;
            }
            all = true;
        }
        break;
    case plat::VK_HOME:
        if (count > 0 && m_nCurSel > 0) {
            m_nCurSel = 0;
            m_nTopRow = 0;
            all = true;
        }
        break;
    case plat::VK_END:
        if (count > 0 && m_nCurSel < last) {
            m_nCurSel = last;
            m_nTopRow = std::max(0, last - n + 1);
            all = true;
        }
        break;
    case plat::VK_UP:
        if (m_nCurSel > 0) {
            --m_nCurSel;
            if (m_nCurSel < m_nTopRow) {
                m_nTopRow = m_nCurSel;
                scrolled = true;
            }
        }
        break;
    case plat::VK_DOWN:
        if (m_nCurSel < last) {
            ++m_nCurSel;
            if (m_nCurSel >= m_nTopRow + n) {
                m_nTopRow = m_nCurSel - n + 1;
                scrolled = true;
            }
        }
        break;
    default:
        defaultProc(plat::WM_KEYDOWN, key, 0);
        return;
    }
    // A scroll or a jump moves the contents, so everything is repainted; a single step within view
    // needs just the old and the new row.
    if (all || scrolled) {
        invalidate();
    } else if (before != m_nCurSel) {
        InvalidateRow(before);
        InvalidateRow(m_nCurSel);
    }
    // Reached only by the navigation keys; Enter, Back, Escape and unhandled keys have returned
    // before.
    if (CSkinFrame* skin = GetSkinFrame()) skin->OnUserActivity();
}

void CChanList::Tune() {
    show(plat::SW_HIDE);
    const CChannelTransArray* ch = m_pTV ? m_pTV->Channels() : nullptr;
    if (ch && m_nCurSel >= 0 && m_nCurSel < static_cast<int>(ch->size()) && (*ch)[static_cast<size_t>(m_nCurSel)]) {
        // A copy, so that the channel stays valid through the three calls below even if tuning
        // changes the line-up.
        const CChannelData channel = (*ch)[static_cast<size_t>(m_nCurSel)]->m_Channel;
        m_pTV->SetChannel(channel.m_nNumber, channel);
        m_pTV->StoreCurrentChannel(channel.m_nNumber);
        m_pTV->ShowProgramInfo(0);
    }
    Close();
}

void CChanList::Close() {
    // Runs once: a second call must not post another WM_CLOSE. The flag also tells onFinalMessage
    // that the list may delete itself. Closing is posted so that the key handler that led here
    // finishes on a live object.
    if (m_bClosing) return;
    m_bClosing = true;
    if (m_pTV && m_pTV->ComposesOsd())
        if (CTVOsdSink* s = m_pTV->OsdSink()) s->ClearOsd("Channels");
    post(plat::WM_CLOSE);
}

void CChanList::onFinalMessage() {
    // The list belongs to itself once it closed: the view forgets it, and it goes.
    if (!m_bClosing) return;
    if (m_pTV) m_pTV->ChannelListGone(this);
    // Must stay the last statement, as no member may be touched after it. A list that closes
    // through Close therefore has to be created with new.
    delete this;
}

// ==== CTransBar ==================================================================================

CTransBar::CTransBar(CTVTransport* tv) : m_pTV(tv) {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    onMessage(plat::WM_TIMER, [this](plat::WParam id, plat::LParam) -> plat::LResult {
        if (id != kCaptionTimer) return 0;
        // A window timer repeats until it is killed, so it goes first; the caption is then hidden
        // at once, while the close waits in the queue.
        SkinKillTimer(*this, kCaptionTimer);
        show(plat::SW_HIDE);
        DropOsd();
        post(plat::WM_CLOSE);
        return 0;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam l) -> plat::LResult {
        // Keys that reach the caption act in its parent window; without a parent they are dropped.
        if (parent()) plat::sendMessage(parent(), plat::WM_KEYDOWN, key, l);
        return 0;
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        DropOsd();
        return 0;
    });
}

CTransBar::~CTransBar() { clearMessageMap(); }

bool CTransBar::Create(plat::WindowHandle owner) {
    const bool layered = m_pTV && m_pTV->LayeredOsd();
    return Create(owner, !layered, layered);
}

bool CTransBar::Create(plat::WindowHandle owner, bool black, bool layered) {
    // An existing window is kept as it is, so the colour and layering asked for in a later call
    // have no effect.
    if (exists()) return true;
    m_crBack = black ? plat::rgb(0, 0, 0) : plat::rgb(16, 16, 16);
    plat::CreateParams cp;
    cp.className = "NuvadexCaption";
    cp.style = plat::WS_POPUP;
    // Showing or clicking the caption must not take the activation from the window underneath.
    cp.exStyle = plat::WS_EX_NOACTIVATE | (layered ? plat::WS_EX_LAYERED : 0);
    cp.rect = {0, 0, 10, 10};
    cp.parent = owner;
    cp.background = m_crBack;
    if (!create(cp)) return false;
    // A layered window stays invisible until its attributes are set. 255 is fully opaque, and the
    // colour key 0 is ignored because only LWA_ALPHA is given.
    if (layered) setLayeredAttributes(0, 255, plat::LWA_ALPHA);
    return true;
}

void CTransBar::SetText(const std::string& text) {
    m_sText = text;
    // The 1 x 1 canvas serves only to measure the text.
    plat::Canvas dc(1, 1);
    dc.setFont(CaptionFont());
    const plat::Size ext = dc.textExtent(text);
    if (exists()) {
        const Rect r = windowRect();
        // A text of 120 x 26 gives a window of 130 x 30, with the top-left corner unmoved. Before
        // Create only the text is stored and the window later starts at 10 x 10, so create first
        // and set the text afterwards.
        setWindowPos(plat::kNoWindow, r.left, r.top, ext.cx + 10, ext.cy + 4, plat::SWP_NOMOVE | plat::SWP_NOZORDER);
    }
}

plat::Image CTransBar::Render() {
    const Rect c = clientRect();
    // An empty client area still gives a picture of at least 1 x 1.
    plat::Image pic(std::max(c.width(), 1), std::max(c.height(), 1));
    plat::Canvas dc(pic);
    dc.fillRect(pic.rect(), m_crBack);
    dc.setFont(CaptionFont());
    dc.setBackTransparent(true);
    dc.setTextColor(0xFFFFFF);
    Rect r = c;
    dc.drawText(m_sText, r, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE | plat::DT_NOPREFIX);
    return pic;
}

void CTransBar::OnPaint() {
    plat::Canvas* out = paintCanvas();
    if (!out) return;
    // One picture serves both the on-screen display and the window, so the two cannot differ.
    const plat::Image pic = Render();
    if (m_pTV && m_pTV->ComposesOsd())
        if (CTVOsdSink* s = m_pTV->OsdSink()) s->RenderOsdWindow("Channel", this, pic);
    out->blit(0, 0, pic.width(), pic.height(), pic, 0, 0);
}

void CTransBar::DropOsd() {
    // "Channel" is the caption's own name, apart from the list's "Channels", so dropping one
    // leaves the other's picture alone. The timer path gets here twice, directly and again through
    // WM_DESTROY.
    if (m_pTV && m_pTV->ComposesOsd())
        if (CTVOsdSink* s = m_pTV->OsdSink()) s->ClearOsd("Channel");
}
