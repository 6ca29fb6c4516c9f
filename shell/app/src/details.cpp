// The details windows of the views.
#include "app/details.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/datarec.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/com/variant.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/region.h"
#include "plat/ui/messages.h"
#include "plat/ui/redraw.h"

// Shows one data record in a window drawn from a panel style of the current view. A selection made
// in the frame reaches each window through SetRecord and Refresh, which start the moving texts and
// pictures and ask for a paint. OnPaint lets Compose lay out, measure and draw the panel into a
// kept picture, then adds the moving texts. The rectangles found while composing are what the key
// and mouse methods scroll, move and hit-test with. The window is docked in the frame or a popup,
// told apart by WS_CHILD, and it does not own its record or its styles.
bool CDetails::s_bDrawingOverVideo = false;

namespace {

constexpr int kScrollStep = 32;
constexpr uintptr_t kTimerFeedStep = 600;
constexpr uintptr_t kTimerArrowRepeat = 601;
// Entry i of m_arTimers uses timer id 1000 + i, which leaves room for 200. The feed and arrow
// timers, 600 and 601, lie outside the range, and OnTimer tells them apart by that.
constexpr int kFirstTimer = 1000, kLastTimer = 1199;
constexpr plat::Color kPopupFill = plat::rgb(12, 13, 14);

// Such a panel lets what is under it show through, so Compose has to copy the frame's picture
// below it first.
bool NeedsBackground(const _CBasicPanelStyle& p) { return p.m_nFillType == 2 || p.m_nAlpha != 255; }

// The record a matrix item's look draws: the item's text.
class CItemTextRec : public _CDataRec {
public:
    // Keeps a reference to the item, so the record must not outlive it. Compose makes one on the
    // stack for each item it draws.
    explicit CItemTextRec(const _CBasicPanelStyle& item) : m_item(item) {}
    std::string FormatText(std::string_view templ, int index) override {
        // The base class fills in its own fields first, then the item's text and id go in. The
        // text goes in before the id, so an [%id%] inside the item's text is replaced too.
        std::string s = _CDataRec::FormatText(templ, index);
        s = plat::replaceAll(s, "[%text%]", m_item.m_sText);
        s = plat::replaceAll(s, "[%id%]", m_item.m_sId);
        return s;
    }

private:
    const _CBasicPanelStyle& m_item;
};

}  // namespace

// Ties the window messages to the methods below. The handlers hold this pointer, which is why the
// destructor clears the message map.
CDetails::CDetails(CMainFrame* frame, int panel, _CViewPanel* view)
    : m_nPanel(panel), m_pView(view), m_pFrame(frame) {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint(paintCanvas());
        return 0;
    });
    // Answering 1 tells the system that the background is taken care of. OnPaint covers the area
    // itself, and erasing first would make it flicker.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_SIZE, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        // The default handling comes first, so OnSize works with a window that has already taken
        // its new size.
        const plat::LResult r = defaultProc(plat::WM_SIZE, w, l);
        OnSize();
        return r;
    });
    onMessage(plat::WM_SETFOCUS, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnSetFocus(static_cast<plat::WindowHandle>(w));
        return 0;
    });
    onMessage(plat::WM_KILLFOCUS, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnKillFocus(static_cast<plat::WindowHandle>(w));
        return 0;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        if (OnKeyDown(static_cast<uint32_t>(w))) return 0;
        return defaultProc(plat::WM_KEYDOWN, w, l);
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        // The high word is a signed distance, so it must go through int16_t: 0xFF88 is -120, a
        // turn towards the user.
        OnMouseWheel(static_cast<int16_t>((w >> 16) & 0xFFFF));
        return 0;
    });
    auto point = [](plat::LParam l) {
        // Both halves are signed, because a point can lie left of or above the window: 0xFFFF must
        // read as -1, not 65535.
        return plat::Point{static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF)};
    };
    onMessage(plat::WM_LBUTTONDOWN, [this, point](plat::WParam, plat::LParam l) -> plat::LResult {
        OnLButtonDown(point(l));
        return 0;
    });
    onMessage(plat::WM_MOUSEMOVE, [this, point](plat::WParam, plat::LParam l) -> plat::LResult {
        OnMouseMove(point(l));
        return 0;
    });
    onMessage(plat::WM_MOUSEHOVER, [this, point](plat::WParam, plat::LParam l) -> plat::LResult {
        OnMouseHover(point(l));
        return 0;
    });
    onMessage(plat::WM_MOUSELEAVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnMouseLeave();
        return 0;
    });
    onMessage(plat::WM_TIMER, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        OnTimer(static_cast<uintptr_t>(w));
        return defaultProc(plat::WM_TIMER, w, l);
    });
    onMessage(WM_NDX_PANEL_TIMER, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnPanelTimer(static_cast<int>(w));
        return 0;
    });
    onMessage(WM_NDX_SCROLLER_DONE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnScrollerDone(static_cast<intptr_t>(l));
        return 0;
    });
    onMessage(WM_NDX_FEED_REFRESH, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnFeedRefresh();
        return 0;
    });
}

CDetails::~CDetails() {
    // The scrolling threads end before the window and the pictures they paint go.
    for (auto& s : m_scrollers) s->Release();
    m_scrollers.clear();
    clearMessageMap();
}

bool CDetails::Create() {
    // From here on View() follows the frame's current view, even if the constructor was given
    // another one. The same panel number can therefore stand for a different panel after the frame
    // changes its view.
    m_pView = nullptr;  // the frame's current view
    plat::CreateParams p;
    p.className = "CDetails";
    p.style = plat::WS_CHILD | plat::WS_CLIPSIBLINGS;
    p.exStyle = plat::WS_EX_NOACTIVATE;
    p.parent = m_pFrame && m_pFrame->exists() ? m_pFrame->handle() : plat::kNoWindow;
    if (!create(p)) return false;
    // The parent is remembered because zooming and popping up detach the window; this is where it
    // docks again, and also where keys it does not use are posted.
    m_hOwner = p.parent;
    m_hPrevFocus = plat::kNoWindow;
    if (_CBasicPanelStyle* panel = Panel(); panel && m_pFrame && m_pFrame->m_pCurProvider)
        for (auto& c : panel->m_customs) m_pFrame->m_pCurProvider->ShowPreview(&c, this);
    return true;
}

// Can be null while the frame shows no view, and then Panel() and GetPanelStyle() are null too.
// The callers check for that each time and do not keep the pointer.
_CViewPanel* CDetails::View() const {
    if (m_pView) return m_pView;
    return m_pFrame ? m_pFrame->m_pCurrentView : nullptr;
}

_CBasicPanelStyle* CDetails::Panel() const {
    _CViewPanel* view = View();
    if (!view) return nullptr;
    return ::ItemAt(view->m_details, m_nPanel);
}

// The panel to draw: for a feed that has an item panel, the item's panel, otherwise the panel
// itself. Code that works on the feed as such uses Panel(), because the feed data hangs on the
// outer panel.
_CBasicPanelStyle* CDetails::GetPanelStyle() const {
    _CBasicPanelStyle* p = Panel();
    if (p && p->m_pFeedInfo && p->m_pFeedInfo->m_pItemPanel) return p->m_pFeedInfo->m_pItemPanel.get();
    return p;
}

bool CDetails::IsInteractive() const {
    const _CBasicPanelStyle* p = GetPanelStyle();
    // The low seven flag bits each ask for some handling of input. The ones tested below are 1 for
    // scrolling, 8 for zooming, 16 and 32 for moving past an edge, and 64 for key characters. A
    // panel with none of the seven leaves the mouse to the frame.
    return p && (p->m_nFlags & 0x7F) != 0;
}

// The window style itself is the state. ToggleZoom, OnSetFocus and OnKillFocus change it, so no
// separate flag can disagree with it.
bool CDetails::IsDocked() const { return (style() & plat::WS_CHILD) != 0; }

bool CDetails::TopLevelParentIsFrame() const {
    return IsDocked() && m_pFrame && parent() == m_pFrame->handle();
}

void CDetails::PostKey(plat::WindowHandle to, uint32_t key) {
    if (to != plat::kNoWindow) plat::postMessage(to, plat::WM_KEYDOWN, key, 0);
}

// --- record and refresh -------------------------------------------------------------------

void CDetails::SetRecord(_CDataRec* record, bool force) {
    // A window bound to one record type turns a record of another type into none and goes blank,
    // instead of going on showing the previous one. With force the type is not looked at.
    if (record && !force && !m_sRecType.empty() && record->GetRecType() != m_sRecType) record = nullptr;
    // The record is borrowed. Whoever deletes it must first give this window another one or clear
    // the pointer, as SetSelectedRecord does.
    m_pRecord = record;
    Refresh();
}

void CDetails::Refresh() {
    // Forces Compose to measure again. Its stored extent is matched by the record's address, which
    // stays the same when the contents change.
    m_rcMeasured = {};
    if (!exists()) return;
    _CBasicPanelStyle* panel = GetPanelStyle();
    if (!m_pRecord || !panel) {
        invalidate();
        return;
    }
    if (m_pFrame && m_pFrame->m_pCurProvider)
        for (auto& c : panel->m_customs) m_pFrame->m_pCurProvider->GetPreviewProgram(&c, this, m_pRecord);
    CFeedInfo* feed = panel->m_pFeedInfo.get();
    (void)feed;
    for (auto& t : panel->m_texts) {
        // Texts with a scroll type get a scroller of their own. If formatting throws, the text
        // becomes empty, so the old record's words do not go on moving.
        if (t.m_nScrollType == 0) continue;
        std::string text;
        try {
            text = m_pRecord->FormatText(t.m_sData, 0);
        } catch (const std::exception&) {
            text.clear();
        }
        StartScroller(t, text, true);
    }
    // Animated pictures start again at their first frame, each with its timer.
    for (size_t i = 0; i < panel->m_images.size(); ++i) {
        _CImageStyle& img = panel->m_images[i];
        if (img.m_sImageName.empty()) continue;
        auto it = m_animations.find(static_cast<int>(i));
        if (it == m_animations.end()) {
            CAnimation a;
            // Pictures with fewer than two frames are not kept as animations; the panel draws them
            // as ordinary images.
            if (!a.image.load(img.m_sImageName) || a.image.frameCount() < 2) continue;
            it = m_animations.emplace(static_cast<int>(i), std::move(a)).first;
        }
        it->second.nFrame = 0;
        img.m_pImage.reset(new plat::Image(it->second.image.frame(0)), true);
        img.m_scaled.clear();
        // The delay is at least 20 ms, so a picture that states 0 does not flood the window with
        // timer messages. A timer for this picture that already exists is found again and not
        // doubled.
        AddPanelTimer(2, static_cast<int>(i), std::max(it->second.image.delayMs(0), 20));
    }
    // A new record starts at the top, and the next Compose works out both rectangles afresh.
    m_rcContent = {};
    m_rcVisible = {};
    m_nScrollOffset = 0;
    invalidate();
    update();
}

// Returns the entry for a kind and argument and adds one if needed. An entry found again keeps its
// old interval. The index is also the timer's id offset, so entries must not be taken out singly;
// DestroyWindow clears them all together. Kind 1 gets no window timer here: its first OnPanelTimer
// call starts it.
int CDetails::AddPanelTimer(int kind, int argument, int intervalMs) {
    for (size_t i = 0; i < m_arTimers.size(); ++i) {
        CDetailsTimer& t = m_arTimers[i];
        if (t.m_nKind != kind || t.m_nValue != argument) continue;
        if (kind == 1) t.m_bActive = false;
        return static_cast<int>(i);
    }
    const int index = static_cast<int>(m_arTimers.size());
    CDetailsTimer rec;
    rec.m_nKind = kind;
    rec.m_nValue = argument;
    rec.m_nInterval = intervalMs;
    rec.m_bActive = kind != 1;
    m_arTimers.push_back(rec);
    if (kind != 1 && exists() && kFirstTimer + index <= kLastTimer)
        setTimer(static_cast<uintptr_t>(kFirstTimer + index), std::max(intervalMs, 1));
    return index;
}

// --- scrolling ------------------------------------------------------------------------------

bool CDetails::ScrollUp() {
    // The offset is 0 at the top and negative further down. From -40 one step gives -8, and the
    // next would give 24 and is held at 0. False means a docked window has reached its end, and
    // OnKeyDown then passes the key on to the frame.
    m_nScrollOffset += kScrollStep;
    bool end = false;
    if (m_nScrollOffset >= 1) {
        m_nScrollOffset = 0;
        end = IsDocked() && !m_bZoomed;
    }
    if (exists()) {
        invalidate();
        if (!end) update();
    }
    return !end;
}

bool CDetails::ScrollDown() {
    m_nScrollOffset -= kScrollStep;
    bool end = false;
    const int visible = m_rcVisible.height();
    const int content = m_rcContent.height();
    if (content + m_nScrollOffset < visible) {
        // The content's end aligned with the visible end.
        m_nScrollOffset = std::min(0, visible - content);
        end = IsDocked() && !m_bZoomed;
    }
    if (exists()) {
        invalidate();
        if (!end) update();
    }
    return !end;
}

// The largest rectangle of the window's proportions inside the frame less 20 pixels a side. For a
// frame of 1000 by 800 and a client of 400 by 200, full height 760 would need width 1520, so width
// 960 and height 480 are taken. An empty client gets the whole area, which also avoids a division
// by zero.
plat::Rect CDetails::ZoomRect(const plat::Rect& frameWindow, plat::Size client) {
    const plat::Rect target = frameWindow.inflate(-20, -20);
    if (client.cx <= 0 || client.cy <= 0) return target;
    int h = target.height();
    int w = client.cx * h / client.cy;
    if (w > target.width()) {
        w = target.width();
        h = client.cy * w / client.cx;
    }
    const int left = target.left + (target.width() - w) / 2;
    const int top = target.top + (target.height() - h) / 2 + 10;
    return plat::Rect::fromSize(left, top, w, h);
}

void CDetails::ToggleZoom() {
    if (!m_pFrame || !exists()) return;
    if (!m_bZoomed) {
        // Taken before the window leaves its parent, because it is in the parent's coordinates; it
        // is used again once the parent is back.
        m_rcBeforeZoom = rectInParent();
        const plat::Rect rc = ZoomRect(m_pFrame->windowRect(), clientRect().size());
        m_bZoomed = true;
        setStyle((style() & ~plat::WS_CHILD) | plat::WS_POPUP);
        setParent(plat::kNoWindow);
        setExStyle(exStyle() | plat::WS_EX_TOPMOST);
        move(rc, true);
        show(plat::SW_SHOW);
        setFocus();
    } else {
        // Cleared before the window changes, so a loss of focus during the change does not make
        // OnKillFocus post another Escape.
        m_bZoomed = false;
        setExStyle(exStyle() & ~plat::WS_EX_TOPMOST);
        // The parent comes back before the child style and the move, since m_rcBeforeZoom has
        // meaning only inside that parent.
        setParent(m_hOwner);
        setStyle((style() & ~plat::WS_POPUP) | plat::WS_CHILD);
        move(m_rcBeforeZoom, true);
        show(plat::SW_SHOWNA);
    }
    m_nScrollOffset = 0;
    invalidate();
}

// --- scrolling texts and feeds ------------------------------------------------------------

void CDetails::StartScroller(_CTextStyle& style, const std::string& text, bool restart) {
    _CBasicPanelStyle* panel = GetPanelStyle();
    if (!panel || !m_pFrame) return;
    // The text style's address names its scroller, and Compose and OnScrollerDone compare the same
    // value. The panel's list of texts must therefore stay in place while scrollers exist;
    // NextFeedItem drops them before it binds another feed.
    const intptr_t key = reinterpret_cast<intptr_t>(&style);
    CDataScroller* s = nullptr;
    for (auto& it : m_scrollers)
        if (it->GetUserValue() == key) s = it.get();
    if (!s) {
        m_scrollers.push_back(std::make_unique<CDataScroller>(key));
        s = m_scrollers.back().get();
    }
    // The text's size in the style's font, less the font's internal leading.
    plat::Canvas measure(1, 1);
    style.CreateFont(measure);
    const plat::Size ext = measure.textExtent(text);
    const int leading = measure.textMetrics().internalLeading;
    // The leading is taken off above and below: an extent of 30 with leading 4 gives a height of
    // 22. The text is then drawn from -4, so the empty strip above the letters falls outside the
    // canvas.
    const int width = std::max(ext.cx, 1), height = std::max(ext.cy - 2 * leading, 1);
    // Scroll types: 1 left, 2 right, 3 up, 4 down.
    const bool vertical = style.m_nScrollType >= 3;
    // Types 2 and 4 run backwards, the others forwards. Type 4, for example, gives steps of 0 and
    // -1.
    const int dir = (style.m_nScrollType == 2 || style.m_nScrollType == 4) ? -1 : 1;
    // One pixel a step; the thread's pause sets the pace.
    s->CreateContent(width, height, vertical ? 0 : dir, vertical ? dir : 0, -1, style.m_bAutoLoop != 0);
    plat::Canvas* c = s->ContentCanvas();
    style.CreateFont(*c);
    c->setBackTransparent(true);
    plat::Rect r{0, -leading, width, height + leading};
    c->setTextColor(style.m_clrText);
    c->drawText(text, r, plat::DT_SINGLELINE | plat::DT_NOPREFIX);
    // The target: the text's cell less its insets, centred vertically when the style asks.
    const plat::Rect client = clientRect();
    plat::Rect target = style.m_rcItem;
    // The insets are taken off both sides, so an x offset of 10 makes the target 20 narrower.
    target.left += style.m_xOff.Evaluate(View(), client, true, nullptr);
    target.right -= style.m_xOff.Evaluate(View(), client, true, nullptr);
    target.top += style.m_yOff.Evaluate(View(), client, false, nullptr);
    target.bottom -= style.m_yOff.Evaluate(View(), client, false, nullptr);
    // A target 40 high with a text 22 high moves down by 9 and ends 22 below that. A text at least
    // as high as the target keeps the cell's full height.
    if (style.m_nVAlign == 1 && target.height() > height) {
        target.top += (target.height() - height) / 2;
        target.bottom = target.top + height;
    }
    // What lies under it: the panel drawn over the frame's background (an opaque panel
    // covers the background; the text then fades into the panel, not into the view behind).
    const plat::Point at = exists() ? rectInParent().topLeft() : plat::Point{0, 0};
    plat::Image under(std::max(client.width(), 1), std::max(client.height(), 1));
    {
        plat::Canvas u(under);
        if (!m_pFrame->m_background.isNull())
            u.blit(0, 0, client.width(), client.height(), m_pFrame->m_background, at.x, at.y);
        panel->Paint(u, client, m_pRecord, 0);
    }
    // Must follow CreateContent, which empties the scroller's background. The picture is in client
    // coordinates, so the target's corner is also the point to copy from.
    s->Init(handle(), WM_NDX_SCROLLER_DONE, target, under, target.topLeft(), style.m_nScrollDelay1,
            style.m_nScrollDelay2);
    if (restart) s->ResetPosition();
    // In a hidden window the scroller is prepared but not run; a Refresh made while the window is
    // visible starts it.
    if (exists() && isVisible()) s->Start();
}

void CDetails::PauseScrollers() {
    // Release drops the contents too, so this cannot simply be resumed: Refresh has to build the
    // texts again. The scroller objects stay in the list, so Compose still leaves their texts out
    // of the panel.
    for (auto& s : m_scrollers) s->Release();
}

void CDetails::OnScrollerDone(intptr_t style) {
    // The message was posted and may arrive after its scroller has gone, so it counts only if a
    // scroller with that value still exists. The feed then moves on a second later, through the
    // timer.
    for (auto& s : m_scrollers)
        if (s->GetUserValue() == style) {
            if (exists()) setTimer(kTimerFeedStep, 1000);
            return;
        }
}

void CDetails::NextFeedItem() {
    // Counts the calls, including those that find no feed to move.
    ++m_nFeedSteps;
    _CBasicPanelStyle* panel = Panel();
    if (!panel || !panel->m_pFeedInfo) return;
    CFeedInfo& feed = *panel->m_pFeedInfo;
    const CFeedMap* map = feed.m_pFeedMap;
    if (!map || map->m_items.empty()) return;
    const int n = static_cast<int>(map->m_items.size());
    // The stored position may lie outside the map, so it is brought into range before it is used
    // as an index.
    const int cur = std::clamp(feed.m_nCurItem, 0, n - 1);
    const CFeedMapRec& item = map->m_items[static_cast<size_t>(cur)];
    // The plug-in the feed is bound to, asked for each step's data.
    auto* source = static_cast<CPluginHandler*>(feed.m_pPlugin);
    // An item with m_nTimes of 3 is shown for three steps: m_nFeedStep goes 0, 1, 2 with an update
    // each time, and the call after that moves on. Values below 1 count as 1.
    if (m_nFeedStep + 1 < std::max(item.m_nTimes, 1)) {
        ++m_nFeedStep;
        if (source) source->UpdateFeedData(feed.GetCurItemData(), 1);
        return;
    }
    const int next = (cur + 1) % n;
    const CFeedMapRec& nextItem = map->m_items[static_cast<size_t>(next)];
    feed.m_nCurItem = next;
    m_nFeedStep = 0;
    // A different plug-in or feed needs a new binding: the item is released, the plug-in forgotten
    // and the scrollers ended, because they point at texts of the item's panel. All of that must
    // be done before Setup runs.
    if (nextItem.m_sPluginId != item.m_sPluginId || nextItem.m_sPluginFeedId != item.m_sPluginFeedId) {
        // The feed's binding ends (Unbind): its item released, its plug-in forgotten.
        feed.ReleaseItem(this);
        feed.m_pPlugin = nullptr;
        for (auto& s : m_scrollers) s->Release();
        m_scrollers.clear();
        Setup();
    } else if (source) {
        // The same feed view again: the plug-in starts its item anew.
        source->UpdateFeedData(feed.GetCurItemData(), 0);
    }
}

void CDetails::OnFeedRefresh() {
    _CBasicPanelStyle* panel = Panel();
    // Until the feed has an item record the message is ignored, and the window keeps what it
    // shows.
    if (panel && panel->m_pFeedInfo && panel->m_pFeedInfo->m_pItemRec)
        SetRecord(panel->m_pFeedInfo->m_pItemRec.get(), false);
}

void CDetails::OnTimer(uintptr_t id) {
    if (id >= static_cast<uintptr_t>(kFirstTimer) && id <= static_cast<uintptr_t>(kLastTimer)) {
        const size_t index = id - kFirstTimer;
        // The work is done in a posted message and not inside the timer call. An index with no
        // entry behind it is dropped, which covers a late tick after the timers were cleared.
        if (index < m_arTimers.size()) post(WM_NDX_PANEL_TIMER, index, 0);
        return;
    }
    if (id == kTimerFeedStep) {
        // Ended at its first tick, so one finished scroller moves the feed by one step.
        killTimer(kTimerFeedStep);
        NextFeedItem();
        return;
    }
    if (id == kTimerArrowRepeat) {
        // The left button held on an arrow scrolls on every 100 ms while it can.
        if (!plat::isKeyDown(plat::VK_LBUTTON)) {
            killTimer(kTimerArrowRepeat);
            return;
        }
        // Down can go on while the visible height is less than content plus offset: with 200
        // visible, 300 of content and an offset of -100, 200 is not less than 200 and the repeat
        // ends. Up can go on while the offset is negative.
        const bool more = m_nArrowRepeat > 0 ? m_rcVisible.height() < m_rcContent.height() + m_nScrollOffset
                                             : m_nScrollOffset < 0;
        if (!more || !(m_nArrowRepeat > 0 ? ScrollDown() : ScrollUp())) killTimer(kTimerArrowRepeat);
    }
}

void CDetails::OnPanelTimer(int index) {
    // Ticks are ignored while the window is hidden, so animations stand still and feeds do not
    // move on unseen.
    if (!isVisible() || index < 0 || static_cast<size_t>(index) >= m_arTimers.size()) return;
    CDetailsTimer& t = m_arTimers[static_cast<size_t>(index)];
    switch (t.m_nKind) {
    case 1:
        // The first call for kind 1 starts its timer; the later ones, from the timer itself, lay
        // the panel out again.
        if (t.m_bActive) {
            if (_CBasicPanelStyle* p = GetPanelStyle(); p && m_pFrame) m_pFrame->CalcStyleRects(*p, nullptr, m_pRecord);
        } else {
            t.m_bActive = true;
            setTimer(static_cast<uintptr_t>(kFirstTimer + index), std::max(t.m_nInterval, 1));
        }
        break;
    case 2: {
        // The animated picture shows its next frame.
        auto it = m_animations.find(t.m_nValue);
        _CBasicPanelStyle* p = GetPanelStyle();
        _CImageStyle* img = p ? ::ItemAt(p->m_images, t.m_nValue) : nullptr;
        if (it == m_animations.end() || !img) break;
        CAnimation& a = it->second;
        // After the last frame the first follows: with 4 frames, 3 + 1 gives 0. The scaled copies
        // are thrown away because they still show the previous frame.
        a.nFrame = (a.nFrame + 1) % a.image.frameCount();
        img->m_pImage.reset(new plat::Image(a.image.frame(a.nFrame)), true);
        img->m_scaled.clear();
        invalidate(img->m_rcItem);
        break;
    }
    case 3:
        NextFeedItem();
        break;
    default:
        break;
    }
}

// --- painting -------------------------------------------------------------------------------

void CDetails::LogMissingLook(int item) {
    // Painting happens again and again, so each item is reported once and remembered.
    if (std::find(m_loggedItems.begin(), m_loggedItems.end(), item) != m_loggedItems.end()) return;
    m_loggedItems.push_back(item);
    if (m_pFrame)
        m_pFrame->LogDesignError(plat::strprintf("Details panel %d: matrix item %d has no look to draw it with",
                                                 m_nPanel, item));
}

// Draws the whole panel, apart from moving texts, into pic and uses the old picture's memory again
// if the size fits. It also sets the content, visible and arrow rectangles that scrolling, keys
// and clicks rely on, so they describe the last composed state. False means there was nothing to
// draw with, and OnPaint then drops the picture.
bool CDetails::Compose(plat::Image& pic) {
    _CBasicPanelStyle* panel = GetPanelStyle();
    if (!panel || !m_pFrame) return false;
    const plat::Rect client = clientRect();
    if (client.isEmpty()) return false;
    CKetTVPVRApp* app = GetApp();
    const bool parentIsFrame = parent() == m_pFrame->handle();
    const bool matrix = !panel->m_buttons.empty();
    const bool interactive = IsInteractive();
    // Arrow size.
    int s = 40;
    if (app && app->m_bWindowMode) {
        const plat::Rect fw = m_pFrame->windowRect();
        // In window mode the arrows shrink with the frame: 640 by 480 gives 32 and 24, so 24 is
        // used. They are never larger than 40.
        s = std::min({fw.width() / 20, fw.height() / 20, 40});
    }
    // The picture of the last paint is drawn over again when its size stays.
    if (pic.isNull() || pic.size() != client.size()) pic = plat::Image(client.width(), client.height());
    else pic.fill(0);
    plat::Canvas dc(pic);
    // Background.
    bool copied = false;
    if ((parentIsFrame || matrix) && !m_pComposer && NeedsBackground(*panel)) {
        const plat::Image& src = matrix && !m_pFrame->m_screen.isNull() ? m_pFrame->m_screen : m_pFrame->m_background;
        if (!src.isNull()) {
            // A docked window has its place in its parent; a popup has none, so its screen
            // position is converted into the frame's coordinates.
            const plat::Point at = IsDocked() ? rectInParent().topLeft()
                                              : m_pFrame->screenToClient(windowRect().topLeft());
            dc.blit(0, 0, client.width(), client.height(), src, at.x, at.y);
            copied = true;
        }
    }
    if (!parentIsFrame && !IsDocked()) dc.fillRect(client, kPopupFill);
    // The panel's elements laid out in the drawing area (a panel with a layout of its own is
    // placed there for the duration of the drawing); an interactive panel measures its
    // content, and the arrows take their room when it overflows (laid out again then).
    const bool ownLayout = !panel->m_design.m_rows.empty();
    const plat::Rect savedItem = panel->m_rcItem;
    auto layout = [&](const plat::Rect& area) {
        try {
            if (ownLayout) {
                // The panel's rectangle is borrowed as the drawing area here and put back from
                // savedItem near the end. Errors are caught inside this lambda, so a failing
                // layout still reaches that line.
                panel->m_rcItem = area;
                const plat::Point origin = area.topLeft();
                m_pFrame->CalcStyleRects(*panel, &origin, m_pRecord, 0);
            } else {
                m_pFrame->CalcStyleRects(*panel, nullptr, m_pRecord, 0);
            }
            if (!interactive) return;
            // The content's extent changes with the record and the area only.
            const int current = panel->m_buttons.m_nCurrent;
            if (m_measuredRecord == m_pRecord && m_measuredArea == area && m_nMeasuredItem == current &&
                !m_rcMeasured.isEmpty()) {
                m_rcContent = m_rcMeasured;
            } else {
                plat::Rect measured;
                // Drawing is switched off in this call; it runs only to obtain the extent, and the
                // result is stored with the record, area and current item it belongs to.
                panel->DrawElements(dc, {}, m_pRecord, 0, &measured, false);
                m_rcMeasured = m_rcContent = measured;
                m_measuredRecord = m_pRecord;
                m_measuredArea = area;
                m_nMeasuredItem = current;
            }
            // The extra room goes into m_rcContent and not into m_rcMeasured, so the stored extent
            // can be used for any number of paints without growing.
            if (copied) m_rcContent.bottom += 32;
        } catch (const std::exception&) {
        }
    };
    // The panel's current item is the window's focused one while it has the focus.
    if (ownLayout) panel->m_buttons.m_nCurrent = (m_bFocused && matrix) ? m_nFocusItem : -1;
    plat::Rect area = client;
    layout(area);
    // The arrows take room only when the content is higher than the window. With arrows of 40 at
    // the bottom, the area loses 42 pixels there, and the panel is laid out again because the
    // smaller area can move its elements.
    if (interactive && panel->m_nScrollPos != 0 && m_rcContent.height() > client.height()) {
        switch (panel->m_nScrollPos) {
        case 1: area.bottom -= s + 2; break;
        case 3: area.bottom -= s + 2; area.top += s - 10; break;
        case 2: area.right -= s + 2; break;
        case 4: area.right -= s + 2; area.left += s + 2; break;
        default: break;
        }
        if (ownLayout) layout(area);
    }
    // The look: the third child panel on the frame's background, the second while focused.
    _CBasicPanelStyle* look = panel;
    const size_t children = panel->m_cellTypes.size();
    if (interactive && !copied && TopLevelParentIsFrame()) {
        if (!m_pFrame->m_background.isNull()) {
            const plat::Point at = rectInParent().topLeft();
            dc.blit(0, 0, client.width(), client.height(), m_pFrame->m_background, at.x, at.y);
        }
        if (children >= 3) look = panel->m_cellTypes[2].get();
    } else if (m_bFocused && children >= 2) {
        look = panel->m_cellTypes[1].get();
    } else if (!interactive && !copied && children >= 3) {
        look = panel->m_cellTypes[2].get();
    }
    // Paints the look's surface over the area that is left beside the arrows; without a child
    // panel to use, the panel is its own look.
    look->Paint(dc, area, m_pRecord, 0);
    // The panel's own elements.
    if (ownLayout) {
        const int xo = panel->m_design.m_xOff.Evaluate(View(), client, true, panel);
        const int yo = panel->m_design.m_yOff.Evaluate(View(), client, false, panel);
        m_rcVisible = {area.left + xo, area.top + yo, area.right - xo, area.bottom - yo};
        dc.save();
        // Scrolled elements can lie partly or wholly outside the visible part; the clip keeps them
        // off the borders and the arrows until restore.
        dc.intersectClip(m_rcVisible);
        // Top and bottom carry the same offset, so elements move without changing height. The
        // layout rectangles themselves stay unscrolled.
        const plat::Rect offset{0, m_nScrollOffset, 0, m_nScrollOffset};
        try {
            for (auto& t : panel->m_texts) {
                // A scrolling text is drawn by its scroller.
                const intptr_t key = reinterpret_cast<intptr_t>(&t);
                if (!t.m_bVisible || std::any_of(m_scrollers.begin(), m_scrollers.end(),
                                                 [key](const auto& sc) { return sc->GetUserValue() == key; }))
                    continue;
                panel->DrawTextElement(t, dc, offset, m_pRecord, 0, nullptr, false);
            }
            for (auto& o : panel->m_options)
                if (o.m_bVisible) panel->DrawOptionElement(o, dc, offset, m_pRecord, 0, nullptr, false);
            for (auto& i : panel->m_images)
                if (i.m_bVisible) panel->DrawImageElement(i, dc, offset, m_pRecord, 0, nullptr, false);
        } catch (const std::exception&) {
            // A record that fails while its texts are drawn leaves the rest of the panel.
        }
        for (size_t n = 0; n < panel->m_buttons.size(); ++n) {
            _CBasicPanelStyle& item = panel->m_buttons[n];
            const bool focused = m_bFocused && static_cast<int>(n) == m_nFocusItem;
            // Each item needs two looks: index 0 for normal, index 1 for focused. An item with
            // just the first one draws normally and is skipped while it has the focus.
            const size_t want = focused ? 1 : 0;
            if (item.m_cellTypes.size() <= want) {
                // A design error: this item is skipped, the others draw.
                LogMissingLook(static_cast<int>(n));
                continue;
            }
            _CBasicPanelStyle& child = *item.m_cellTypes[want];
            // The offset is applied to a copy. HitItem adds it in the same way, so what is clicked
            // matches what is drawn.
            const plat::Rect b = item.m_rcItem.offset(0, m_nScrollOffset);
            const plat::Rect rc{b.left + child.m_nXGap, b.top + child.m_nYGap, b.right - child.m_nXGap,
                                b.bottom - child.m_nYGap};
            CItemTextRec rec(item);
            try {
                child.Paint(dc, rc, &rec, 0);
                const plat::Rect keep = child.m_rcItem;
                // The look is laid out in the item's place for this drawing, with its origin at
                // that corner. The item's own text and id come from rec.
                child.m_rcItem = rc;
                const plat::Point o = rc.topLeft();
                m_pFrame->CalcStyleRects(child, &o, &rec, 0);
                child.DrawElements(dc, {}, &rec, 0, nullptr, false);
                child.m_rcItem = keep;
            } catch (const std::exception&) {
            }
        }
        dc.restore();
    }
    // The panel's real place must come back: OnSetFocus reads m_rcItem to decide where the popup
    // goes over the frame.
    panel->m_rcItem = savedItem;
    // Scroll arrows.
    m_rcArrowBack = m_rcArrowFwd = {};
    if (interactive && panel->m_nScrollPos != 0 && m_rcContent.height() > m_rcVisible.height() &&
        !m_rcVisible.isEmpty()) {
        const plat::Color color = m_pFrame->GetNamedColor("@scrollColor");
        plat::Rect strip;
        switch (panel->m_nScrollPos) {
        case 1: strip = {0, client.bottom - s, client.right, client.bottom}; break;
        case 3: strip = {0, 0, client.right, s}; break;
        case 2: strip = {client.right - s, 0, client.right, client.bottom}; break;
        default: strip = {0, 0, s, client.bottom}; break;
        }
        const bool horizontalStrip = panel->m_nScrollPos == 1 || panel->m_nScrollPos == 3;
        auto arrow = [&](bool forward) {
            // Two arrow places in the strip: backward first, forward second.
            plat::Rect r = strip;
            if (horizontalStrip) {
                // The two places meet in the middle of the strip: for a strip 400 wide and arrows
                // of 40, backward takes 160 to 200 and forward 200 to 240. The whole rectangle is
                // returned for clicks, although the triangle fills just half its height.
                const int mid = (strip.left + strip.right) / 2;
                r = forward ? plat::Rect{mid, strip.top, mid + s, strip.bottom} : plat::Rect{mid - s, strip.top, mid, strip.bottom};
            } else {
                const int mid = (strip.top + strip.bottom) / 2;
                r = forward ? plat::Rect{strip.left, mid, strip.right, mid + s} : plat::Rect{strip.left, mid - s, strip.right, mid};
            }
            // A triangle in the first half of the arrow's rectangle.
            const int w = r.width(), h = r.height() / 2;
            std::vector<plat::Point> pts = forward
                                               ? std::vector<plat::Point>{{r.left, r.top}, {r.left + w, r.top}, {r.left + w / 2, r.top + h}}
                                               : std::vector<plat::Point>{{r.left, r.top + h}, {r.left + w, r.top + h}, {r.left + w / 2, r.top}};
            dc.setPen(plat::Pen::solid(color));
            dc.setBrush(plat::Brush::solid(color));
            dc.polygon(pts);
            return r;
        };
        // An arrow is drawn, and can be clicked, only in a direction that still has content:
        // forward while the end is below the visible part, backward once the offset is negative.
        if (m_rcVisible.height() < m_rcContent.height() + m_nScrollOffset) m_rcArrowFwd = arrow(true);
        if (m_nScrollOffset < 0) m_rcArrowBack = arrow(false);
        // The window's shape leaves the strip out but for its arrows, unless the window
        // stands on a background copied from the frame it sits in.
        if (!copied || !TopLevelParentIsFrame()) {
            plat::Region shape = plat::Region::rect(client).subtracted(plat::Region::rect(strip));
            if (!m_rcArrowFwd.isEmpty()) shape = shape.united(plat::Region::rect(m_rcArrowFwd));
            if (!m_rcArrowBack.isEmpty()) shape = shape.united(plat::Region::rect(m_rcArrowBack));
            SetArrowRegion(&shape);
        } else {
            SetArrowRegion(nullptr);
        }
    } else {
        SetArrowRegion(nullptr);
    }
    return true;
}

void CDetails::SetArrowRegion(const plat::Region* shape) {
    // With a composer the window's region belongs to OnPaint, which makes it empty, so the arrows
    // must not change it.
    if (!exists() || m_pComposer) return;
    if (shape) {
        // A new shape only when it changed: applying one repaints the window.
        if (m_pArrowRegion && *m_pArrowRegion == *shape) return;
        m_pArrowRegion = std::make_unique<plat::Region>(*shape);
        setRegion(shape);
        return;
    }
    // Without an arrow shape in force there is nothing to undo, and ordinary paints leave the
    // region alone.
    if (!m_pArrowRegion) return;
    m_pArrowRegion.reset();
    // Back to the panel's own shape.
    _CBasicPanelStyle* panel = GetPanelStyle();
    const plat::Rect rc = clientRect();
    if (panel && panel->m_nRoundRect == 1) {
        const plat::Region round = plat::Region::roundRect(rc, panel->m_xCorner.Evaluate(View(), rc, true, panel),
                                                           panel->m_yCorner.Evaluate(View(), rc, false, panel));
        setRegion(&round);
    } else {
        setRegion(nullptr);
    }
}

void CDetails::OnPaint(plat::Canvas* target) {
    if (!m_pFrame || m_pFrame->m_bDragging) return;
    _CBasicPanelStyle* panel = GetPanelStyle();
    if (!panel || !panel->IsVisible()) return;
    // The fonts are scaled just for this drawing and restored after composing. Both calls hang on
    // the same flag and no return may come between them, or the style would keep the scaled fonts.
    const bool scaled = (m_nScaleNum != 1 || m_nScaleDen != 1) && m_pComposer;
    if (scaled) m_pComposer->ScaleStyleFonts(*panel, m_nScaleNum, m_nScaleDen);
    // A flag shared by the whole class and valid only during a paint; it is cleared at the end of
    // this method.
    s_bDrawingOverVideo = (m_pFrame->m_pTVView && m_pFrame->m_pTVView->m_bFullScreen) ||
                          (m_pFrame->m_bPlayerOpen && m_pFrame->m_hPlayerWnd != plat::kNoWindow &&
                           (m_pFrame->PlayerState() & 4) != 0);
    bool drawn = false;
    const plat::Rect client = clientRect();
    // Without a canvas from the system there is no paint rectangle, so the whole client area
    // counts as asked for.
    const plat::Rect asked = target ? paintRect().intersect(client) : client;
    plat::Rect scrolled;
    for (auto& sc : m_scrollers) scrolled = scrolled.unite(sc->GetTarget());
    // A moving text causes many small paints. If the asked area lies inside the rectangle around
    // all scroller targets, uniting the two changes nothing, and the kept picture is used again. A
    // paint of the whole client area always composes anew.
    if (!m_composed.isNull() && m_composed.size() == client.size() && !asked.isEmpty() && asked != client &&
        !scrolled.isEmpty() && scrolled.unite(asked) == scrolled) {
        drawn = true;  // only scrolling texts moved: the panel stays as composed
    } else {
        drawn = Compose(m_composed);
        // An empty picture keeps the next paint from reusing a half-drawn one.
        if (!drawn) m_composed = plat::Image();
    }
    if (scaled) m_pComposer->RestoreStyleFonts(*panel);
    if (drawn) {
        const plat::Rect part = drawn && !asked.isEmpty() ? asked : client;
        if (m_pComposer) {
            // The moving texts go onto a copy. Drawn into m_composed they would stay there, and
            // the next positions would be painted over them.
            plat::Image pic = m_composed;
            plat::Canvas c(pic);
            for (auto& sc : m_scrollers) sc->Paint(c);
            plat::Region none;
            // An empty region hides the window's own surface, because the composer shows the
            // picture instead.
            setRegion(&none);
            m_pComposer->ShowPicture(*this, pic);
        } else if (plat::Image* off = m_pFrame->m_pOffscreen; off && IsDocked()) {
            plat::Canvas odc(*off);
            const plat::Point at = rectInParent().topLeft();
            odc.blit(at.x, at.y, m_composed.width(), m_composed.height(), m_composed, 0, 0);
            // The scrollers draw in client coordinates; with the origin moved to the window's
            // corner they land in the right place in the frame's picture.
            odc.setOrigin(at);
            for (auto& sc : m_scrollers) sc->Paint(odc);
        } else if (target) {
            target->blit(part.left, part.top, part.width(), part.height(), m_composed, part.left, part.top);
            for (auto& sc : m_scrollers) sc->Paint(*target);
        }
    }
    s_bDrawingOverVideo = false;
}

void CDetails::OnSize() {
    _CBasicPanelStyle* panel = GetPanelStyle();
    if (!panel) return;
    const plat::Rect rc = clientRect();
    if (panel->m_nRoundRect == 1) {
        const int cx = panel->m_xCorner.Evaluate(View(), rc, true, panel);
        const int cy = panel->m_yCorner.Evaluate(View(), rc, false, panel);
        const plat::Region rgn = plat::Region::roundRect(rc, cx, cy);
        setRegion(&rgn);
        // The rounded region has just replaced the arrow shape, so the remembered shape is
        // forgotten. Otherwise SetArrowRegion would find it unchanged and not apply it again.
        m_pArrowRegion.reset();
    }
    if (m_pFrame && m_pFrame->m_pCurProvider)
        for (auto& c : panel->m_customs) {
            plat::Rect r = windowRect();
            m_pFrame->m_pCurProvider->GetPreviewRect(&c, 0, &r, 0, 0, 0);
        }
    const bool scrolls = std::any_of(panel->m_texts.begin(), panel->m_texts.end(),
                                     [](const _CTextStyle& t) { return t.m_nScrollType != 0; });
    // The scrollers' targets and backgrounds were made for the old size, so the record is set
    // again to rebuild them. That also moves the content back to the top.
    if (scrolls && m_pRecord) {
        invalidate();
        SetRecord(m_pRecord, false);
    }
}

// --- focus ----------------------------------------------------------------------------------

void CDetails::OnSetFocus(plat::WindowHandle previous) {
    m_bFocused = true;
    _CBasicPanelStyle* panel = GetPanelStyle();
    if (!panel) return;
    // An error while the previews are told must not keep the window from taking the focus, so it
    // is swallowed and the rest goes on.
    try {
        if (m_pFrame && m_pFrame->m_pCurProvider) {
            m_pFrame->CalcStyleRects(*panel, nullptr, m_pRecord, 0);
            for (auto& c : panel->m_customs) m_pFrame->m_pCurProvider->FocusPreview(&c, 1);
        }
    } catch (const std::exception&) {
    }
    // The first time the focus arrives item 0 is chosen; later the item that had it before is
    // kept.
    if (!panel->m_buttons.empty() && m_nFocusItem < 0) m_nFocusItem = 0;
    if (panel->m_bAutoHide && !isVisible() && m_pFrame) {
        // Pops up over the frame at its panel, owned by its owner.
        m_hPrevFocus = previous;
        // At its panel over the frame (a panel not laid out yet keeps the window's place).
        const plat::Point o = m_pFrame->clientToScreen({0, 0});
        // The panel's rectangle is in the frame's client coordinates and a popup needs screen
        // ones: with the frame's client corner at 100, 50, a panel at 20, 10 goes to 120, 60.
        const plat::Rect rc = m_hOwner == m_pFrame->handle() && !panel->m_rcItem.isEmpty()
                                  ? panel->m_rcItem.offset(o.x, o.y)
                                  : windowRect();
        {
            // Nothing is drawn while the window leaves its parent and moves.
            plat::RedrawLock quiet(*this);
            setStyle((style() & ~plat::WS_CHILD) | plat::WS_POPUP);
            setParent(plat::kNoWindow);
            setExStyle(exStyle() | plat::WS_EX_TOPMOST);
            move(rc, false);
        }
        show(plat::SW_SHOW);
        setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOMOVE);
        setForeground();
        return;
    }
    invalidate();
    update();
}

void CDetails::OnKillFocus(plat::WindowHandle next) {
    m_bFocused = false;
    _CBasicPanelStyle* panel = GetPanelStyle();
    if (!panel) return;
    try {
        if (m_pFrame && m_pFrame->m_pCurProvider) {
            m_pFrame->CalcStyleRects(*panel, nullptr, m_pRecord, 0);
            for (auto& c : panel->m_customs) m_pFrame->m_pCurProvider->FocusPreview(&c, 0);
        }
    } catch (const std::exception&) {
    }
    // Undoes the popup made by OnSetFocus and leaves the window hidden until the focus comes
    // again. A docked window is not touched.
    if (panel->m_bAutoHide && isVisible() && !IsDocked() && m_pFrame) {
        // Docks again.
        m_hPrevFocus = plat::kNoWindow;
        const plat::Rect covered = windowRect();
        show(plat::SW_HIDE);
        const plat::Point o = m_pFrame->clientToScreen({0, 0});
        // The area the popup covered is converted from screen to frame coordinates, so the frame
        // paints what was under it.
        m_pFrame->invalidate(covered.offset(-o.x, -o.y));
        plat::RedrawLock quiet(*this);
        setParent(m_hOwner);
        setStyle((style() & ~plat::WS_POPUP) | plat::WS_CHILD);
        setExStyle(exStyle() & ~plat::WS_EX_TOPMOST);
    }
    // Posted, so that the zoom is undone through OnKeyDown after this change of focus is over and
    // not in the middle of it.
    if (m_bZoomed) post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    invalidate();
    update();
    if (m_pFrame && parent() == m_pFrame->handle()) {
        CKetTVPVRApp* app = GetApp();
        // If the focus goes to a child of this window, the cursor follows the application's
        // setting; otherwise it is shown.
        if (next != plat::kNoWindow && (plat::isChild(handle(), next)))
            plat::showCursor(app ? app->m_bShowCursor : true);
        else
            plat::showCursor(true);
    }
}

// --- keys -----------------------------------------------------------------------------------

void CDetails::FocusItem(int index) {
    // The index is not checked here. Callers take it from HitItem, FindById or a walk through the
    // items, or pass 0.
    m_nFocusItem = index;
    invalidate();
}

// Moves the focus by the items' places from the last layout. True means the key is used up, even
// if the focus ends on the same item; false means there was no way to go, and OnKeyDown hands the
// key on.
bool CDetails::MoveMatrixFocus(uint32_t key) {
    _CBasicPanelStyle* panel = GetPanelStyle();
    if (!panel || panel->m_buttons.empty()) return false;
    const auto& items = panel->m_buttons;
    const int n = static_cast<int>(items.size());
    const int cur = std::clamp(m_nFocusItem, 0, n - 1);
    const plat::Rect& c = items[static_cast<size_t>(cur)].m_rcItem;
    const bool horWrap = (panel->m_nFlags & 16) != 0;
    int to = -1;
    if (key == plat::VK_LEFT || key == plat::VK_RIGHT) {
        const int dir = key == plat::VK_LEFT ? -1 : 1;
        // Walks through the items in list order. Without flag 16 an item counts only if it really
        // lies further to that side, so Right from the last column skips the start of the next
        // row. With the flag the next item in the list is taken, wherever it lies.
        for (int i = cur + dir; i >= 0 && i < n; i += dir) {
            const int l = items[static_cast<size_t>(i)].m_rcItem.left;
            if (horWrap || (dir < 0 ? l < c.left : l > c.left)) {
                to = i;
                break;
            }
        }
    } else {
        // The nearest row above or below, then the item of the same column in it.
        const bool up = key == plat::VK_UP;
        int rowTop = INT32_MIN;
        for (int i = 0; i < n; ++i) {
            const int t = items[static_cast<size_t>(i)].m_rcItem.top;
            // Looks for the closest row: going up from top 100 with rows at 0 and 50, 50 wins
            // because it is the larger of the two. INT32_MIN means no row was found.
            if (up ? t < c.top : t > c.top)
                if (rowTop == INT32_MIN || (up ? t > rowTop : t < rowTop)) rowTop = t;
        }
        if (rowTop != INT32_MIN) {
            for (int i = 0; i < n; ++i) {
                const plat::Rect& r = items[static_cast<size_t>(i)].m_rcItem;
                if (r.top != rowTop) continue;
                if (up) {
                    if (r.left <= c.left) to = i;  // the last not right of the current
                } else if (r.left >= c.left) {
                    to = i;                        // the first not left of it
                    break;
                }
            }
            // The row has no item on the wanted side: Up then takes its last item, Down its first.
            if (to < 0)
                for (int i = 0; i < n; ++i)
                    if (items[static_cast<size_t>(i)].m_rcItem.top == rowTop) {
                        to = i;
                        if (!up) break;
                    }
        }
    }
    if (to < 0) {
        // Flag 32 lets the focus go round at the edge; without it the key leaves this window.
        if (!(panel->m_nFlags & 32)) return false;
        // Wrapping: Left to the last item, Right to the first, Up to the last row, Down to
        // the first row.
        if (key == plat::VK_LEFT) to = n - 1;
        else if (key == plat::VK_RIGHT) to = 0;
        else {
            int edge = items[0].m_rcItem.top;
            for (const auto& it : items)
                edge = key == plat::VK_UP ? std::max(edge, it.m_rcItem.top) : std::min(edge, it.m_rcItem.top);
            for (int i = 0; i < n; ++i)
                if (items[static_cast<size_t>(i)].m_rcItem.top == edge) {
                    to = i;
                    // Stops at the first item of that row at or right of the current column; if
                    // there is none, to ends on the row's last item.
                    if (items[static_cast<size_t>(i)].m_rcItem.left >= c.left) break;
                }
        }
    }
    if (to == cur) return true;
    FocusItem(to);
    if (panel->m_nFlags & 64) {
        // The new item's key character goes to the provider, else to the owner.
        const std::string& keys = items[static_cast<size_t>(to)].m_sText;
        // For an item with the text "12", arriving by Left or Right sends '1' and by Up or Down
        // '2'. A text that is too short sends nothing.
        const size_t at = (key == plat::VK_LEFT || key == plat::VK_RIGHT) ? 0 : 1;
        if (at < keys.size()) {
            const uint32_t ch = static_cast<unsigned char>(keys[at]);
            const bool taken = (TopLevelParentIsFrame() || !IsDocked()) && m_pFrame && m_pFrame->m_pCurProvider &&
                               m_pFrame->m_pCurProvider->OnKey(ch, -1);
            if (!taken) PostKey(m_hOwner, ch);
        }
    }
    return true;
}

// Decides who gets a key: the previews first, then the item matrix or the scrolling content, then
// the provider, the owner or the frame. True ends the handling here. False lets the default
// handling follow, and by then the key may also have been posted to the frame.
bool CDetails::OnKeyDown(uint32_t key) {
    _CBasicPanelStyle* panel = GetPanelStyle();
    if (!panel || !m_pFrame) return false;
    CDataProvider* provider = m_pFrame->m_pCurProvider;
    // 1. The previews take their keys first.
    if (provider)
        for (auto& c : panel->m_customs)
            if (provider->PreviewKey(&c, key)) return true;
    const bool matrix = !panel->m_buttons.empty();
    const bool inFrameOrPopup = TopLevelParentIsFrame() || !IsDocked();
    auto offerOrPost = [&](uint32_t k) {
        // The provider is asked when the window sits directly in the frame or is a popup. A window
        // docked elsewhere goes straight to its owner.
        const bool taken = inFrameOrPopup && provider && provider->OnKey(k, -1);
        if (!taken) PostKey(m_hOwner, k);
    };
    const plat::WindowHandle frameWnd = m_pFrame->handle();
    switch (key) {
    case plat::VK_ESCAPE:
    case plat::VK_BACK:
        // One press undoes one thing: a zoomed window returns to its place first. Otherwise a
        // matrix hands the key on, a docked window leaves it to the frame, and a popup closes.
        if (m_bZoomed) ToggleZoom();
        else if (matrix) offerOrPost(key);
        else if (IsDocked()) PostKey(frameWnd, key);
        else DestroyWindow();
        return true;
    case plat::VK_TAB: {
        if (!matrix) break;
        const bool shift = plat::isKeyDown(plat::VK_SHIFT);
        const std::string id =
            m_nFocusItem >= 0 && m_nFocusItem < static_cast<int>(panel->m_buttons.size())
                ? panel->m_buttons[static_cast<size_t>(m_nFocusItem)].m_sId
                : std::string();
        auto focusId = [&](const char* name) {
            const int i = panel->m_buttons.FindById(name);
            if (i >= 0) FocusItem(i);
        };
        // Forwards the focus goes from an ordinary item to "_close_", then to "_ok_", then out to
        // the owner. With Shift it goes from "_ok_" to "_close_", then to item 0, then out.
        if (id == "_ok_") {
            if (shift) focusId("_close_");
            else PostKey(m_hOwner, key);
        } else if (id == "_close_") {
            if (shift) FocusItem(0);
            else focusId("_ok_");
        } else {
            if (shift) PostKey(m_hOwner, key);
            else focusId("_close_");
        }
        invalidate();
        return true;
    }
    case plat::VK_RETURN:
        if (matrix) {
            offerOrPost(key);
            return true;
        }
        // Flag 8 allows zooming. The second test leaves out a popup opened by auto-hide, which is
        // neither docked nor zoomed.
        if ((panel->m_nFlags & 8) && (IsDocked() || m_bZoomed)) {
            ToggleZoom();
            return true;
        }
        break;
    case plat::VK_LEFT:
    case plat::VK_RIGHT:
    case plat::VK_UP:
    case plat::VK_DOWN:
        if (matrix) {
            if (MoveMatrixFocus(key)) return true;
            // The key goes on: to the frame from a popup, else up the parent chain.
            PostKey(IsDocked() ? parent() : frameWnd, key);
            return true;
        }
        if (key == plat::VK_UP || key == plat::VK_DOWN) {
            const bool up = key == plat::VK_UP;
            const bool room = (panel->m_nFlags & 1) &&
                              (up ? m_nScrollOffset < 0 : m_rcVisible.height() < m_rcContent.height() + m_nScrollOffset);
            if (room) {
                // The step that reaches the end of a docked window also sends the key to the
                // frame, so the next move can leave the window.
                if (!(up ? ScrollUp() : ScrollDown())) PostKey(frameWnd, key);
            } else if (!m_bZoomed) {
                PostKey(TopLevelParentIsFrame() ? frameWnd : (IsDocked() ? parent() : frameWnd), key);
            }
            return true;
        }
        PostKey(IsDocked() ? parent() : frameWnd, key);
        return true;
    default:
        break;
    }
    if (!m_bZoomed) PostKey(frameWnd, key);
    return false;
}

// --- mouse ----------------------------------------------------------------------------------

int CDetails::HitItem(plat::Point pt) const {
    const _CBasicPanelStyle* panel = GetPanelStyle();
    if (!panel) return -1;
    for (size_t i = 0; i < panel->m_buttons.size(); ++i)
        if (panel->m_buttons[i].m_rcItem.offset(0, m_nScrollOffset).contains(pt)) return static_cast<int>(i);
    return -1;
}

void CDetails::OnMouseWheel(int delta) {
    if (!IsInteractive()) return;
    // One wheel message is treated as one arrow key whatever its distance, so it scrolls the
    // content or moves the item focus by the same rules.
    OnKeyDown(delta <= 0 ? plat::VK_DOWN : plat::VK_UP);
}

void CDetails::OnLButtonDown(plat::Point pt) {
    if (m_rcArrowFwd.contains(pt) || m_rcArrowBack.contains(pt)) {
        m_nArrowRepeat = m_rcArrowFwd.contains(pt) ? 1 : -1;
        // The first step is made at once, and the repeat timer starts only if that step left
        // something to scroll.
        if (m_nArrowRepeat > 0 ? ScrollDown() : ScrollUp()) setTimer(kTimerArrowRepeat, 100);
        return;
    }
    const int item = HitItem(pt);
    if (item >= 0) {
        // The focus is taken before the item is set, since gaining the focus may choose item 0 by
        // itself.
        setFocus();
        FocusItem(item);
    }
    // A click acts as Return on the item just focused. In an interactive panel this also holds for
    // a click beside the items.
    if (IsInteractive()) OnKeyDown(plat::VK_RETURN);
}

void CDetails::OnMouseMove(plat::Point pt) {
    if (!m_pFrame) return;
    if (parent() != m_pFrame->handle() && m_pFrame->m_player) {
        const plat::Point sp = clientToScreen(pt);
        plat::Variant a[] = {plat::Variant(int32_t(sp.x)), plat::Variant(int32_t(sp.y))};
        m_pFrame->m_player->invoke(27, plat::InvokeKind::Method, a, nullptr);  // CheckMouseMove
    }
    _CBasicPanelStyle* panel = GetPanelStyle();
    if (IsInteractive() || !panel) {
        CKetTVPVRApp* app = GetApp();
        // Hover tracking starts after a jump of at least 5 pixels between two move messages, so a
        // slight tremble does not pull the focus here. An x of -1 means there is no earlier point
        // to compare with.
        if (m_ptLast.x != -1 && app && app->m_bFollowCursor && app->m_bShowCursor &&
            (std::abs(pt.x - m_ptLast.x) >= 5 || std::abs(pt.y - m_ptLast.y) >= 5)) {
            m_bTracking = true;
            trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
        }
        m_ptLast = pt;
        return;
    }
    const plat::Point fp = m_pFrame->screenToClient(clientToScreen(pt));
    // A panel without input passes the move on to the frame in the frame's coordinates. The masks
    // keep a negative value within its half: -1 is packed as 0xFFFF and read back through a signed
    // 16-bit cast.
    m_pFrame->post(plat::WM_MOUSEMOVE, 0,
                   static_cast<plat::LParam>((fp.x & 0xFFFF) | ((fp.y & 0xFFFF) << 16)));
}

void CDetails::OnMouseHover(plat::Point pt) {
    if (!IsInteractive() || !isVisible()) return;
    if (m_pFrame && m_pFrame->m_pTVView && m_pFrame->m_pTVView->m_bFullFrame) return;
    const int item = HitItem(pt);
    // Resting the mouse on an item focuses it and then the window, so Return and the arrows
    // continue from there.
    if (item >= 0) FocusItem(item);
    invalidate();
    update();
    setFocus();
}

void CDetails::OnMouseLeave() {
    if (!IsInteractive()) return;
    m_bTracking = false;
    invalidate();
}

// --- end ------------------------------------------------------------------------------------

void CDetails::DestroyWindow() {
    _CBasicPanelStyle* panel = Panel();
    if (panel && m_pFrame && m_pFrame->m_pCurProvider)
        for (auto& c : panel->m_customs) {
            // Caught for each preview, so one that fails does not keep the others from being
            // hidden.
            try {
                m_pFrame->m_pCurProvider->HidePreview(&c, 0);
            } catch (const std::exception&) {
            }
        }
    if (m_pComposer) {
        m_pComposer->RemoveWindow(*this);
        m_pComposer = nullptr;
    }
    if (panel && panel->m_pFeedInfo) {
        panel->m_pFeedInfo->ReleaseItem(this);  // the feed's binding ends (Unbind)
        panel->m_pFeedInfo->m_pPlugin = nullptr;
    }
    m_pRecord = nullptr;
    for (size_t i = 0; i < m_arTimers.size(); ++i)
        if (exists()) killTimer(static_cast<uintptr_t>(kFirstTimer + i));
    m_arTimers.clear();
    for (auto& s : m_scrollers) s->Release();
    m_scrollers.clear();
    m_animations.clear();
    if (exists()) destroy();
}

// Leaves the caller's pointer empty in every case. The window is hidden first, so none of the
// taking apart is seen.
void CDetails::Close(std::unique_ptr<CDetails>& wnd) {
    if (!wnd) return;
    if (wnd->exists()) {
        wnd->show(plat::SW_HIDE);
        wnd->DestroyWindow();
    }
    wnd.reset();
}

void CDetails::ShowOnTop() {
    show(plat::SW_SHOW);
    setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOMOVE);
    setFocus();
    invalidate();
    update();
}

// --- the frame's selection ------------------------------------------------------------------

void CMainFrame::SetSelectedRecord(_CDataRec* record) {
    // The frame takes ownership of the record with this call; after a refusal it is already
    // deleted, so the caller must not use it again. Null clears the selection and skips the type
    // check. A provider that names no types accepts every record.
    if (record && record == m_pSelRecord.get()) {
        // The same record again: it stays, the windows show it again.
    } else if (record && m_pCurProvider) {
        std::vector<std::string> types;
        m_pCurProvider->GetRecTypes(types);
        if (!types.empty() && std::find(types.begin(), types.end(), record->GetRecType()) == types.end()) {
            // Refused: the previous selection stays; the handed record had no other owner.
            delete record;
            return;
        }
    }
    // Every window takes the new record before the old one goes, so none keeps it.
    std::unique_ptr<_CDataRec> old;
    if (record != m_pSelRecord.get()) {
        old = std::move(m_pSelRecord);
        m_pSelRecord.reset(record);
    }
    // The TV window gets the record here, and only while it is visible; the loop below leaves it
    // out, so it is not refreshed twice.
    if (m_pTVDetails && m_pTVDetails->exists() && m_pTVDetails->isVisible())
        m_pTVDetails->SetRecord(record, false);
    for (auto& d : m_arDetails)
        if (d && d->exists() && d.get() != m_pTVDetails) d->SetRecord(record, false);
    // A window that is not shown now may still point at the old record: it forgets it.
    if (old) {
        // SetRecord can also have been skipped because a window does not exist or is hidden. The
        // old record is deleted when this method returns, so the last pointers to it must go now.
        if (m_pTVDetails && m_pTVDetails->m_pRecord == old.get()) m_pTVDetails->m_pRecord = nullptr;
        for (auto& d : m_arDetails)
            if (d && d->m_pRecord == old.get()) d->m_pRecord = nullptr;
    }
}

void CMainFrame::SyncDetailsWithVideo() {
    const bool covered = IsVideoOverFrame();
    for (auto& d : m_arDetails) {
        if (!d || !d->exists()) continue;
        // Under the video the scrolling threads are ended. Once it is gone, Refresh builds the
        // texts again, which also starts them and the content from the beginning.
        if (covered) d->PauseScrollers();
        else d->Refresh();
    }
}
