// The guide grid: its state, the channel lists it shows, navigation by keys, digits,
// mouse and wheel, and its lifecycle. Painting is in epgviewpaint.cpp.
#include "shelltv/epgview.h"

#include <algorithm>
#include <cstdlib>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "app/tvdetails.h"
#include "skin/popups.h"
#include "design/records.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/color.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "shelltv/guidefilter.h"
#include "shelltv/tvproviders.h"
#include "skin/skinframe.h"

// Turns window messages into changes of a few shared fields, chiefly m_tStart, m_nTopRow,
// m_nCurRow and m_nCurCol, and then repaints. The channel list is the frame's current one or,
// while m_sFilterValue is set, a private copy holding only matching programmes, which has to be
// rebuilt whenever the start time moves. Key and mouse handling looks cells up in m_arRows, so it
// works on the rows as last laid out. Clicks, wheel and scroll arrows end in the same moves as the
// keys. Teardown needs a live window handle, so it runs before the window goes.
GuideTime GuideHalfHourStart(GuideTime t) {
    const plat::LocalTime lt = GuideToLocal(t);
    // 20:47:12 loses 17 * 60 + 12 = 1032 seconds and becomes 20:30:00.
    return t - (lt.minute % 30) * 60 - lt.second;
}

// Needs progs sorted by m_start, and returns progs.size() when nothing runs at t or later. With t
// = 20:00 and programmes 19:00-19:30, 19:30-20:30 and 20:30-21:00, the search gives index 2; the
// step back goes to 1, which ends after 20:00, and stops there because index 0 has ended.
size_t FirstProgInView(const CProgDataArray& progs, GuideTime t) {
    auto it = std::lower_bound(progs.begin(), progs.end(), t,
                               [](const std::unique_ptr<CProgData>& p, GuideTime at) { return p->m_start < at; });
    size_t k = static_cast<size_t>(it - progs.begin());
    while (k > 0 && progs[k - 1]->m_end > t) --k;
    return k;
}

namespace {

constexpr uintptr_t kDigitTimer = 10;   // ends channel-number entry
constexpr uintptr_t kRepeatTimer = 11;  // a held scroll arrow
constexpr int kDigitMs = 1200;
constexpr int kRepeatMs = 150;

// The words are read as signed because a point left of or above the client area has negative
// coordinates.
plat::Point PointOf(plat::LParam l) { return {plat::loWordSigned(l), plat::hiWordSigned(l)}; }

}  // namespace

// Only registers handlers; the window comes with Create. Digit entry and arrow repeat both read
// time through m_clock, so replacing that one function controls both.
CEPGView::CEPGView(CMainFrame* frame) : m_pFrame(frame) {
    m_clock = [] { return plat::clockMilliseconds(); };
    // Only the exact value 1 turns this on. KeyLeft then refuses to scroll to before the current
    // half hour.
    m_bDontShowPast = plat::appProfile().getInt("Settings", "DontShowPast", 0) == 1;
    using plat::LParam;
    using plat::LResult;
    using plat::WParam;
    onMessage(plat::WM_KEYDOWN, [this](WParam w, LParam) { return OnKeyDown(static_cast<uint32_t>(w)); });
    // The low word of lParam is the repeat count and the high word holds the key flags; the frame
    // gets them separately.
    onMessage(plat::WM_SYSKEYDOWN, [this](WParam w, LParam l) -> LResult {
        if (CMainFrame* f = Frame())
            f->OnSysKeyDown(static_cast<uint32_t>(w), static_cast<uint32_t>(l & 0xFFFF),
                            static_cast<uint32_t>((l >> 16) & 0xFFFF));
        return 0;
    });
    onMessage(plat::WM_KEYUP, [this](WParam w, LParam) -> LResult {
        OnKeyUp(static_cast<uint32_t>(w));
        return 0;
    });
    onMessage(plat::WM_TIMER, [this](WParam w, LParam) -> LResult {
        OnTimer(static_cast<uintptr_t>(w));
        return 0;
    });
    onMessage(plat::WM_PAINT, [this](WParam, LParam) -> LResult {
        OnPaint();
        return 0;
    });
    // A nonzero result tells the system that the background is done, so no erased area flashes up
    // before the paint.
    onMessage(plat::WM_ERASEBKGND, [](WParam, LParam) -> LResult { return 1; });
    onMessage(plat::WM_LBUTTONDOWN, [this](WParam, LParam l) -> LResult {
        OnLButtonDown(PointOf(l));
        return 0;
    });
    // Ends a held scroll arrow. A release that doesn't reach this window is caught by StepRepeat,
    // which checks the button itself.
    onMessage(plat::WM_LBUTTONUP, [this](WParam, LParam) -> LResult {
        if (m_nRepeat != 0) {
            m_nRepeat = 0;
            killTimer(kRepeatTimer);
        }
        return 0;
    });
    onMessage(plat::WM_LBUTTONDBLCLK, [this](WParam, LParam l) -> LResult {
        OnLButtonDblClk(PointOf(l));
        return 0;
    });
    // The right button acts as Escape. It is posted, not sent, because Escape can destroy this
    // window and this handler should have returned by then.
    onMessage(plat::WM_RBUTTONDOWN, [this](WParam, LParam) -> LResult {
        post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        return 0;
    });
    onMessage(plat::WM_MOUSEMOVE, [this](WParam, LParam l) -> LResult {
        OnMouseMove(PointOf(l));
        return 0;
    });
    onMessage(plat::WM_MOUSEHOVER, [this](WParam, LParam l) -> LResult {
        OnMouseHover(PointOf(l));
        return 0;
    });
    onMessage(plat::WM_MOUSELEAVE, [this](WParam, LParam) -> LResult {
        OnMouseLeave();
        return 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](WParam w, LParam) -> LResult {
        // Towards the user (or no delta) is Down.
        if (plat::hiWordSigned(w) <= 0) MoveRowDown();
        else MoveRowUp();
        return 1;
    });
    onMessage(plat::WM_SETFOCUS, [this](WParam, LParam) -> LResult {
        if (CMainFrame* f = Frame()) f->SetActiveMenu(this);
        Repaint();
        return 0;
    });
    // While the grid is drawn over the TV picture, losing the focus causes no repaint.
    onMessage(plat::WM_KILLFOCUS, [this](WParam, LParam) -> LResult {
        if (!m_pOsdList) Repaint();
        return 0;
    });
    // Media and remote-control commands go up to the parent, through the frame object when that is
    // the parent. The result is 1 even without a parent, so the command counts as handled.
    onMessage(plat::WM_APPCOMMAND, [this](WParam w, LParam l) -> LResult {
        CMainFrame* f = Frame();
        if (f && ParentIsFrame()) f->send(plat::WM_APPCOMMAND, w, l);
        else if (parent() != plat::kNoWindow) plat::sendMessage(parent(), plat::WM_APPCOMMAND, w, l);
        return 1;
    });
    onMessage(plat::WM_DESTROY, [this](WParam, LParam) -> LResult {
        OnDestroy();
        return 0;
    });
}

// OnDestroy is called by hand while handle() is still valid. Clearing the message map then keeps
// the WM_DESTROY raised by destroy() from reaching a handler of this half-destroyed object.
CEPGView::~CEPGView() {
    if (exists()) {
        OnDestroy();  // the handlers go before the window does
        clearMessageMap();
        destroy();
    }
}

// The frame given to the constructor wins over the application's main window. The result can be
// null, so callers test it.
CMainFrame* CEPGView::Frame() const {
    if (m_pFrame) return m_pFrame;
    CKetTVPVRApp* app = GetApp();
    return app ? app->m_pMainWnd.get() : nullptr;
}

// Tells a grid embedded in the frame from one in a window of its own. Escape, Left and Right
// behave differently in the two cases.
bool CEPGView::ParentIsFrame() const {
    CMainFrame* f = Frame();
    return f && f->exists() && parent() == f->handle();
}

bool CEPGView::OverTV() const { return m_pOsdList != nullptr; }

// The key is posted, so the frame sees it only after the current handler has returned.
void CEPGView::PostToFrame(uint32_t key) {
    if (CMainFrame* f = Frame(); f && f->exists()) f->post(plat::WM_KEYDOWN, key, 0);
}

// Every option is off while the cursor is hidden. A name other than the two tested here only asks
// whether the cursor is shown.
bool CEPGView::MouseOption(const char* name) const {
    CKetTVPVRApp* app = GetApp();
    if (!app || !app->m_bShowCursor) return false;
    if (std::string_view(name) == "oneclick") return app->m_bOneClick;
    if (std::string_view(name) == "followcursor") return app->m_bFollowCursor;
    return true;
}

// The view's own panel takes precedence over the frame's "_guide_" view; the latter stays the
// frame's, so callers must not free it.
_CViewPanel* CEPGView::ViewPanel() const {
    if (m_pViewPanel) return m_pViewPanel.get();
    CMainFrame* f = Frame();
    return f ? f->FindView("_guide_") : nullptr;
}

_CBasicPanelStyle* CEPGView::CurStyle() const {
    _CViewPanel* v = ViewPanel();
    return v ? ItemAt(v->m_mainPanels, v->m_nMainPanel) : nullptr;
}

// --- creation and lifecycle -------------------------------------------------------------------

bool CEPGView::Create(const plat::CreateParams& params) {
    // The window must exist before the rest runs: the back buffer and MoveTo both take their size
    // from its client area.
    if (!create(params)) return false;
    m_pMenu = nullptr;
    CreateBackBuffer();
    // Four hours unless the design gives "hours". This has to be settled before MoveTo, which
    // copies it into m_nHours.
    m_nViewHours = 4;
    _CViewPanel* view = ViewPanel();
    if (view) {
        const std::string& hours = view->GetAttr("hours");
        if (!hours.empty()) m_nViewHours = static_cast<int>(plat::leadingInt(hours));
    }
    CMainFrame* f = Frame();
    std::string channel = m_sChannel;
    // Without a channel set beforehand, the grid opens on the one the TV view is playing.
    if (channel.empty() && f && f->m_pTVView && f->m_pTVView->HasWindow()) channel = f->m_pTVView->m_sCurChannelKey;
    MoveTo(channel, m_tStart);
    // Row height from the first element's font until the first paint measures the design.
    _CBasicPanelStyle* style = CurStyle();
    _CBasicPanelStyle* first = style ? ItemAt(style->m_cellTypes, 0) ? style->m_cellTypes[0].get() : nullptr : nullptr;
    _CBasicPanelStyle* fourth =
        style && style->m_cellTypes.size() > 3 ? style->m_cellTypes[3].get() : nullptr;
    // A row is two text lines high, so a text height of 18 gives 36. The 1x1 canvas exists only to
    // measure the font.
    if (first && !first->m_texts.empty()) {
        plat::Canvas dc(1, 1);
        first->m_texts[0].CreateFont(dc);
        m_nRowHeight = 2 * dc.textExtent("WWWW").cy;
    }
    // The highlight is the fourth cell element's start colour with its lightness raised by a
    // fifth, for example from 100 to 120.
    if (fourth) {
        plat::Hls hls = plat::rgbToHls(fourth->m_clrStart);
        hls.lightness = static_cast<int>(hls.lightness * 1.2);
        m_crHighlight = plat::hlsToRgb(hls);
    }
    if ((!first || first->m_texts.empty() || !fourth) && !m_bDesignLogged && f) {
        // The grid is still made: painting draws what the design has.
        m_bDesignLogged = true;
        f->LogMessage("Guide grid: the design's guide style lacks its cell elements or fonts");
    }
    // The provider belongs to the frame, and an existing one is kept, so it can outlive this view.
    if (f && !f->m_pEPGProvider) f->m_pEPGProvider = std::make_unique<CEPGDataProvider>(f);
    // A provider of another type fails the cast and is left as it is. Ours gets this view's
    // filter, replacing what an earlier view put there.
    if (auto* provider = f ? dynamic_cast<CEPGDataProvider*>(f->m_pEPGProvider.get()) : nullptr) {
        provider->m_sFilterName = m_sFilterName;
        provider->m_sFilterType = m_sFilterType;
        provider->m_sFilterValue = m_sFilterValue;
    }
    return true;
}

// The buffer fits the client size at the time of the call. Without a window, or with an empty
// client area, it becomes an empty image.
void CEPGView::CreateBackBuffer() {
    const plat::Rect rc = exists() ? clientRect() : plat::Rect{};
    m_backBuffer = rc.isEmpty() ? plat::Image() : plat::Image(rc.width(), rc.height());
}

// Passes null for this view's key before letting go of the list. The early return makes a second
// call do nothing, which matters because DestroyWindow calls this and the WM_DESTROY that follows
// calls it again through OnDestroy.
void CEPGView::DropOsd() {
    if (!m_pOsdList) return;
    m_pOsdList->Render(kOsdKey, nullptr, this, 0);
    m_pOsdList = nullptr;
}

bool CEPGView::DestroyWindow() {
    DropOsd();
    m_pViewPanel.reset();
    return destroy();
}

// Runs from WM_DESTROY and directly from the destructor. The handle must still be valid, since the
// timers and the TV view's overlay entry are removed by it.
void CEPGView::OnDestroy() {
    DropOsd();
    m_pViewPanel.reset();
    killTimer(kDigitTimer);
    killTimer(kRepeatTimer);
    m_nRepeat = 0;
    m_sTyped.clear();
    if (CMainFrame* f = Frame()) {
        if (f->m_pTVView) f->m_pTVView->RemoveOsdWindow(handle());
        // Cleared only if it still points here, so a menu that has since become active keeps its
        // place.
        if (f->m_pActiveMenu == this) f->m_pActiveMenu = nullptr;
    }
    m_backBuffer = plat::Image();
}

// --- the shown channels ---------------------------------------------------------------------

const CChannelTransArray* CEPGView::ShownChannels() const {
    // A set filter selects the private list even when that is empty, so a filter without matches
    // shows no channels rather than all of them. Without a filter the result may be null.
    if (!m_sFilterValue.empty()) return &m_arFiltered;
    CMainFrame* f = Frame();
    return f ? f->m_pCurChannels : nullptr;
}

namespace {

// The guide entry of a line-up channel: by its map id when set, else its id, ignoring case.
int FindGuideChannel(const CChannelTransArray& guide, const CChannelData& ch) {
    const std::string& key = ch.GuideKey();
    for (size_t i = 0; i < guide.size(); ++i)
        if (plat::iequals(guide[i]->m_Channel.m_sId, key)) return static_cast<int>(i);
    return -1;
}

}  // namespace

// The index written to guideIndex belongs to a different list in each mode: m_arFiltered with a
// filter, the frame's m_arGuideChannels without. OnKeyDown makes the same choice when it uses
// m_nCurGuideChannel. When the result is null, guideIndex is left untouched.
const CChannelTrans* CEPGView::RowGuideChannel(int listIndex, int* guideIndex) const {
    const CChannelTransArray* shown = ShownChannels();
    if (!shown || listIndex < 0 || listIndex >= static_cast<int>(shown->size())) return nullptr;
    if (!m_sFilterValue.empty()) {
        if (guideIndex) *guideIndex = listIndex;
        return (*shown)[static_cast<size_t>(listIndex)].get();
    }
    CMainFrame* f = Frame();
    if (!f) return nullptr;
    const int g = FindGuideChannel(f->m_arGuideChannels, (*shown)[static_cast<size_t>(listIndex)]->m_Channel);
    if (g < 0) return nullptr;
    if (guideIndex) *guideIndex = g;
    return f->m_arGuideChannels[static_cast<size_t>(g)].get();
}

void CEPGView::MoveTo(const std::string& channelId, GuideTime start) {
    m_sChannel = channelId;
    m_tStart = start;
    // Must come before the search below, because with a filter ShownChannels returns the list
    // rebuilt here.
    BuildFilteredChannels(m_tStart);
    // An empty or unknown channel id falls back to the first row.
    int index = 0;
    if (const CChannelTransArray* shown = ShownChannels(); shown && !m_sChannel.empty())
        for (size_t i = 0; i < shown->size(); ++i)
            if ((*shown)[i]->m_Channel.m_sId == m_sChannel) {
                index = static_cast<int>(i);
                break;
            }
    m_nChannelIndex = index;
    m_nSelX = m_nSelY = 0;
    m_nHours = m_nViewHours;
    m_nRowsHeight = (exists() ? clientRect().height() : 0) - m_nRowHeight;
    // Keeps the scroll position if the channel is already in reach, otherwise puts the channel on
    // the top row. With 400 pixels of rows, each 40 high, v is 10. From top row 5, index 12 keeps
    // the top and selects row 7, index 20 becomes the new top, and index 3 resets the top to 0 and
    // selects row 3.
    if (index < m_nTopRow) m_nTopRow = 0;
    const int v = m_nRowHeight > 0 ? m_nRowsHeight / m_nRowHeight : 0;
    if (m_nRowsHeight <= 0 || index > m_nTopRow + v || index < m_nTopRow) {
        m_nTopRow = index;
        m_nCurRow = 0;
    } else {
        m_nCurRow = index - m_nTopRow;
    }
    m_nCurCol = m_nCurGuideChannel = m_nCurGuideProg = 0;
    m_bFollowNow = true;
}

// Builds the list anew from copies of the programmes, so the guide data itself is not changed.
// Entries and indexes taken from the earlier filtered list no longer hold after this call.
void CEPGView::BuildFilteredChannels(GuideTime start) {
    m_arFiltered.FreeAll();
    if (m_sFilterValue.empty()) return;
    CMainFrame* f = Frame();
    if (!f || !f->m_pCurChannels) return;
    const CGuideFilter filter(m_sFilterType, m_sFilterValue);
    // The window starts on the half hour: with a start of 20:47 and four hours it covers 20:30 to
    // 00:30.
    const GuideTime t0 = GuideHalfHourStart(start);
    const GuideTime t1 = t0 + static_cast<GuideTime>(m_nHours) * 3600;
    for (const auto& line : *f->m_pCurChannels) {
        const int g = FindGuideChannel(f->m_arGuideChannels, line->m_Channel);
        if (g < 0) continue;
        const CChannelTrans& guide = *f->m_arGuideChannels[static_cast<size_t>(g)];
        CChannelTrans* out = nullptr;
        for (size_t k = FirstProgInView(guide.m_arProgs, t0); k < guide.m_arProgs.size(); ++k) {
            const CProgData& p = *guide.m_arProgs[k];
            // The programmes are in start order, so none after this one can fall in the window.
            if (p.m_start >= t1) break;
            // Skips a programme that has no time inside the window, such as one of zero length:
            // for 21:00 to 21:00 the test is 21:00 >= 21:00.
            if (std::max(p.m_start, t0) >= std::min(p.m_end, t1)) continue;
            if (!filter.Passes(p)) continue;
            // The channel entry is made at its first matching programme, so channels without a
            // match get no row.
            if (!out) {
                m_arFiltered.push_back(std::make_unique<CChannelTrans>());
                out = m_arFiltered.back().get();
                // Takes the line-up's channel, not the guide's, because MoveTo compares its id
                // with line-up ids.
                out->m_Channel = line->m_Channel;
            }
            auto copy = std::make_unique<CProgData>();
            copy->Assign(p);
            out->m_arProgs.push_back(std::move(copy));
        }
    }
}

// Null when the selection lies outside the rows laid out, for instance before there are any. The
// pointer leads into m_arRows and holds only until that changes.
CRowColData* CEPGView::GetCurCell() {
    if (m_nCurRow < 0 || m_nCurRow >= static_cast<int>(m_arRows.size())) return nullptr;
    CRowCells& row = m_arRows[static_cast<size_t>(m_nCurRow)];
    if (m_nCurCol < 0 || m_nCurCol >= static_cast<int>(row.size())) return nullptr;
    return &row[static_cast<size_t>(m_nCurCol)];
}

// Hides the grid, without destroying it, when the selected cell carries the rcfNow flag.
void CEPGView::HideOnFlaggedCell() {
    const CRowColData* cell = GetCurCell();
    if (cell && (cell->m_nFlags & rcfNow) && exists()) show(plat::SW_HIDE);
}

std::string CEPGView::GetStateValue(std::string_view word) {
    return word == "_guide_flt_type_" ? m_sFilterType : std::string();
}

// --- keys -----------------------------------------------------------------------------------

void CEPGView::Repaint() {
    // update() has the paint done before returning instead of leaving it to the message queue, so
    // each step of a held arrow can be seen.
    if (!exists()) return;
    invalidate();
    update();
}

// Rows differ in their number of cells: column 5 carried into a row of three becomes 2. An empty
// row leaves the column as it is.
void CEPGView::ClampColumn() {
    if (m_nCurRow < 0 || m_nCurRow >= static_cast<int>(m_arRows.size())) return;
    const int n = static_cast<int>(m_arRows[static_cast<size_t>(m_nCurRow)].size());
    if (n > 0) m_nCurCol = std::min(m_nCurCol, n - 1);
}

// On the first visible row the list scrolls and the selection stays put. The result is true even
// at the very top, so RepeatStep checks for the end itself.
bool CEPGView::MoveRowUp() {
    if (--m_nCurRow < 0) {
        if (m_nTopRow > 0) --m_nTopRow;
        m_nCurRow = 0;
    } else {
        ClampColumn();
    }
    Repaint();
    return true;
}

// Moves the selection until it reaches the last visible row, then scrolls. With 10 channels, 4
// visible rows, top 2 and row 3, the row stays 3 and the top becomes 3. False means that the last
// channel was already selected, which stops a held arrow.
bool CEPGView::MoveRowDown() {
    const CChannelTransArray* shown = ShownChannels();
    const int c = shown ? static_cast<int>(shown->size()) : 0;
    const int v = VisibleRows();
    if (m_nTopRow + m_nCurRow > c - 2) return false;
    if (++m_nCurRow < v) {
        ClampColumn();
        Repaint();
        return true;
    }
    m_nCurRow = v - 1;
    if (m_nTopRow + v - 1 >= c - 1) {
        m_nCurRow = c - m_nTopRow - 1;
        return true;
    }
    ++m_nTopRow;
    Repaint();
    return true;
}

// Without a filter the shift always succeeds. With one, the list is rebuilt for the new time; if
// no channel is left, the old start is restored, the list is built again and the result is false.
bool CEPGView::ShiftStart(GuideTime delta) {
    const GuideTime before = m_tStart;
    m_tStart += delta;
    if (m_sFilterValue.empty()) return true;
    BuildFilteredChannels(m_tStart);
    if (!m_arFiltered.empty()) return true;
    m_tStart = before;
    BuildFilteredChannels(m_tStart);
    const int count = static_cast<int>(m_arFiltered.size());
    m_nTopRow = std::min(m_nTopRow, count - 1);
    m_nCurRow = std::min(m_nCurRow, count - m_nTopRow - 1);
    if (m_nCurRow < 0) m_nTopRow = m_nCurRow = 0;
    return false;
}

void CEPGView::KeyLeft(int n, int p) {
    (void)p;
    // At the channel's first programme an unfiltered grid has nothing further left, so the key
    // goes to the frame, or is dropped when the frame isn't the parent.
    if (m_nCurGuideProg <= 0 && m_sFilterValue.empty()) {
        if (ParentIsFrame()) PostToFrame(plat::VK_LEFT);
        return;
    }
    // ShiftStart doesn't touch m_arRows, so this pointer stays good until the repaint at the end.
    const CRowCells* row =
        m_nCurRow >= 0 && m_nCurRow < static_cast<int>(m_arRows.size()) ? &m_arRows[static_cast<size_t>(m_nCurRow)] : nullptr;
    --m_nCurCol;
    if (m_nCurCol >= 0) {
        if (row && m_nCurCol < n) {
            m_nSelX = (*row)[static_cast<size_t>(m_nCurCol)].m_rc.left;
            m_nSelY = (*row)[static_cast<size_t>(m_nCurCol)].m_rc.top;
        }
        ClampColumn();
    } else if (n > 0) {
        // At 20:47 the limit is 20:30. A start of 21:00 would move to 20:00, so it is refused and
        // the column returns to the first cell.
        if (m_bDontShowPast && m_tStart - 3600 < GuideHalfHourStart(GuideNow())) {
            m_nCurCol = 0;
            if (ParentIsFrame()) PostToFrame(plat::VK_LEFT);
            return;
        }
        ShiftStart(-3600);
        m_nCurCol = 0;
        if (row && !row->empty()) {
            m_nSelX = row->front().m_rc.left;
            m_nSelY = row->front().m_rc.top;
        }
    }
    // Moving sideways by hand ends following the current programme, as in KeyRight; MoveTo turns
    // it on again.
    m_bFollowNow = false;
    Repaint();
}

void CEPGView::KeyRight(int n, int p) {
    // Here p is the number of programmes of the selected channel. With p = 10 the key leaves the
    // grid from index 8 on.
    if (m_nCurGuideProg >= p - 2 && m_sFilterValue.empty()) {
        if (ParentIsFrame()) PostToFrame(plat::VK_RIGHT);
        return;
    }
    const CRowCells* row =
        m_nCurRow >= 0 && m_nCurRow < static_cast<int>(m_arRows.size()) ? &m_arRows[static_cast<size_t>(m_nCurRow)] : nullptr;
    ++m_nCurCol;
    // Past the last cell the window moves on an hour and the selection stays in the last column:
    // with n = 4, column 3 becomes 4, the start shifts and the column is 3 again.
    if (m_nCurCol >= n && n != 0) {
        ShiftStart(3600);
        m_nCurCol = n - 1;
        if (row && static_cast<int>(row->size()) >= n) {
            m_nSelX = (*row)[static_cast<size_t>(n - 1)].m_rc.left;
            m_nSelY = (*row)[static_cast<size_t>(n - 1)].m_rc.top;
        }
    } else {
        if (row && m_nCurCol < n) {
            m_nSelX = (*row)[static_cast<size_t>(m_nCurCol)].m_rc.left;
            m_nSelY = (*row)[static_cast<size_t>(m_nCurCol)].m_rc.top;
        }
        ClampColumn();
    }
    m_bFollowNow = false;
    Repaint();
}

plat::LResult CEPGView::OnKeyDown(uint32_t key) {
    CMainFrame* f = Frame();
    if (!f || f->m_arGuideChannels.empty()) return 0;
    const int v = VisibleRows();
    const int n = m_nCurRow >= 0 && m_nCurRow < static_cast<int>(m_arRows.size())
                      ? static_cast<int>(m_arRows[static_cast<size_t>(m_nCurRow)].size())
                      : 0;
    // The programmes of the selected cell's channel (a guide index outside the list counts
    // as a channel without programmes).
    const CChannelTransArray& progSource = m_sFilterValue.empty() ? f->m_arGuideChannels : m_arFiltered;
    // m_nCurGuideChannel is an index into the list chosen just above, the same one RowGuideChannel
    // counts in.
    const int p = m_nCurGuideChannel >= 0 && m_nCurGuideChannel < static_cast<int>(progSource.size())
                      ? static_cast<int>(progSource[static_cast<size_t>(m_nCurGuideChannel)]->m_arProgs.size())
                      : 0;
    const CChannelTransArray* shown = ShownChannels();
    const int count = shown ? static_cast<int>(shown->size()) : 0;
    ClampColumn();
    switch (key) {
    case plat::VK_BACK:
    case plat::VK_ESCAPE:
        // An embedded grid leaves closing to the frame. A grid in its own window destroys itself
        // and the detail windows that go with it.
        if (ParentIsFrame()) {
            PostToFrame(key);
        } else {
            DestroyWindow();
            if (f->m_pTVView && f->m_pTVView->m_pDetails && f->m_pTVView->m_pDetails->exists())
                f->m_pTVView->m_pDetails->destroy();
            // The selected programme's information beneath the grid goes with it.
            if (f->m_pTVDetails && f->m_pTVDetails->exists()) f->m_pTVDetails->destroy();
        }
        return 0;
    case plat::VK_RETURN:
        ShowProgramMenu(f->m_bAutoSelectInGuide);
        break;
    case plat::VK_PRIOR:
        // Only the top row moves. m_nCurRow stays, so the selection keeps its place on the screen
        // while paging.
        m_nTopRow = std::max(0, m_nTopRow - v);
        Repaint();
        break;
    case plat::VK_NEXT:
        // With 25 channels, 10 visible rows and top 10, the new top is min(20, 15) = 15, which
        // leaves the last page full. With 6 channels the limit would be -4, hence the outer max.
        m_nTopRow = std::max(0, std::min(m_nTopRow + v, count - v));
        Repaint();
        break;
    case plat::VK_HOME:
        MoveTo(m_sChannel, GuideNow());
        Repaint();
        break;
    case plat::VK_LEFT:
        KeyLeft(n, p);
        break;
    case plat::VK_RIGHT:
        KeyRight(n, p);
        break;
    case plat::VK_UP:
    case plat::VK_DOWN:
        // With Shift held, Up and Down are meant for the frame and don't move the selection.
        if (plat::isKeyDown(plat::VK_SHIFT)) {
            PostToFrame(key);
            return 0;
        }
        if (key == plat::VK_UP) MoveRowUp();
        else MoveRowDown();
        break;
    case 'G':
        if (plat::isKeyDown(plat::VK_CONTROL)) ShowProgramMenu(false);
        break;
    default:
        // Digits are collected on release in OnKeyUp. Passing them on here would let the parent
        // act on them as well.
        if (key >= '0' && key <= '9') break;
        if (parent() != plat::kNoWindow) plat::postMessage(parent(), plat::WM_KEYDOWN, key, 0);
        break;
    }
    return 0;
}

// --- channel-number digits --------------------------------------------------------------------

void CEPGView::OnKeyUp(uint32_t key) {
    // Counting releases means that a held key adds one digit, however often it repeats. These key
    // codes equal the digit characters, so the cast below is enough; the numeric keypad has other
    // codes and is ignored.
    if (key < '0' || key > '9') return;
    killTimer(kDigitTimer);
    // A timer that came late (a busy machine) must not join two numbers.
    if (!m_sTyped.empty() && m_clock() >= m_nDigitDeadline) EndDigitEntry();
    m_sTyped.push_back(static_cast<char>(key));
    // Each digit restarts the 1200 ms wait, so 1 and then 2 a second later make 12.
    m_nDigitDeadline = m_clock() + kDigitMs;
    setTimer(kDigitTimer, kDigitMs);
}

void CEPGView::EndDigitEntry() {
    killTimer(kDigitTimer);
    if (m_sTyped.empty()) return;
    const int number = static_cast<int>(plat::leadingInt(m_sTyped));
    // Cleared before the lookup, so an unknown number doesn't stay in front of the next one typed.
    m_sTyped.clear();
    // The channel is found in the list the rows show: while a filter is set, a line-up index
    // would point at another row of the filtered list, or past its end.
    const CChannelTransArray* shown = ShownChannels();
    if (!shown) return;
    const int index = shown->FindChannel(number);
    if (index < 0) return;
    // The channel found becomes the top row with its first cell selected, wherever the selection
    // was before.
    m_nTopRow = index;
    m_nCurRow = m_nCurCol = 0;
    Repaint();
}

void CEPGView::OnTimer(uintptr_t id) {
    if (id == kDigitTimer) {
        // The entry ends when the clock reaches its deadline; an early tick waits on.
        const int64_t left = m_nDigitDeadline - m_clock();
        // A tick after 1190 ms leaves 10, so the timer is set again for those 10 ms.
        if (left > 0 && !m_sTyped.empty()) {
            setTimer(kDigitTimer, static_cast<int>(std::min<int64_t>(left, kDigitMs)));
            return;
        }
        EndDigitEntry();
    } else if (id == kRepeatTimer) {
        StepRepeat();
    }
}

// --- mouse ----------------------------------------------------------------------------------

bool CEPGView::SelectCellAt(plat::Point pt) {
    // Guards the division below while no row height is known yet.
    if (m_nRowHeight <= 0) return false;
    // Rows start beneath the header and margin. With a header of 40, a margin of 10 and rows of
    // 36, y = 130 gives 80 / 36 = row 2.
    const int y = pt.y - m_nHeaderHeight - m_nTopMargin;
    if (y < 0) return false;
    const int row = y / m_nRowHeight;
    if (row >= VisibleRows() || row >= static_cast<int>(m_arRows.size())) return false;
    const CRowCells& cells = m_arRows[static_cast<size_t>(row)];
    for (size_t i = 0; i < cells.size(); ++i) {
        const CRowColData& c = cells[i];
        // Both edges count as inside, so on an edge shared by two cells the earlier cell wins.
        if (c.m_rc.left <= pt.x && pt.x <= c.m_rc.right) {
            m_bFollowNow = (c.m_nFlags & rcfNow) != 0;
            m_nCurGuideChannel = c.m_nGuideChannel;
            m_nCurGuideProg = c.m_nGuideProg;
            m_nCurCol = static_cast<int>(i);
            m_nCurRow = row;
            m_nSelX = c.m_rc.left;
            m_nSelY = c.m_rc.top;
            Repaint();
            return true;
        }
    }
    return false;
}

// Takes the first step at once and starts the timer only if that step could move, so pressing an
// arrow at the end of the list starts nothing. The kinds are 1 down, 2 up, 3 left and 4 right.
void CEPGView::StartRepeat(int kind) {
    m_nRepeat = kind;
    m_nRepeatLast = m_clock();
    if (RepeatStep()) setTimer(kRepeatTimer, kRepeatMs);
    else m_nRepeat = 0;
}

void CEPGView::StepRepeat() {
    if (m_nRepeat == 0 || !plat::isKeyDown(plat::VK_LBUTTON)) {
        m_nRepeat = 0;
        killTimer(kRepeatTimer);
        return;
    }
    // One step per 150 ms of the clock; a late tick catches up.
    for (const int64_t now = m_clock(); m_nRepeat != 0 && now - m_nRepeatLast >= kRepeatMs;) {
        // Adding the interval rather than storing the current time keeps the rate even: 320 ms
        // after the last step, two steps run and 20 ms carry over.
        m_nRepeatLast += kRepeatMs;
        if (!RepeatStep()) {
            m_nRepeat = 0;
            killTimer(kRepeatTimer);
        }
    }
}

bool CEPGView::RepeatStep() {
    bool moved = true;
    switch (m_nRepeat) {
    case 1: moved = MoveRowDown(); break;
    case 2:
        // Tested beforehand because MoveRowUp returns true even when nothing moves.
        moved = m_nTopRow > 0 || m_nCurRow > 0;
        if (moved) MoveRowUp();
        break;
    // Sent, not posted, so the key has been handled before update() paints. Left and Right always
    // count as moved and repeat until the button is released.
    case 3: send(plat::WM_KEYDOWN, plat::VK_LEFT, 0); update(); break;
    case 4: send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0); update(); break;
    default: break;
    }
    return moved;
}

void CEPGView::OnLButtonDown(plat::Point pt) {
    if (m_pMenu && m_pMenu->exists()) {
        // The programme menu's list takes the click.
        const plat::Point screen = clientToScreen(pt);
        plat::Window* target = m_pMenu;
        // The point is relative to the grid and the menu expects its own coordinates, so it is
        // converted by way of the screen.
        const plat::Point at = target->screenToClient(screen);
        target->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(at.x, at.y));
        return;
    }
    // The arrows are tested before the cells, so an arrow lying over a cell takes the click.
    if (m_rcScrollDown.contains(pt)) return StartRepeat(1);
    if (m_rcScrollUp.contains(pt)) return StartRepeat(2);
    if (m_rcScrollLeft.contains(pt)) return StartRepeat(3);
    if (m_rcScrollRight.contains(pt)) return StartRepeat(4);
    if (SelectCellAt(pt) && MouseOption("oneclick")) send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
}

void CEPGView::OnLButtonDblClk(plat::Point pt) {
    if (pt.y <= m_nHeaderHeight + m_nTopMargin) return;
    // In one-click mode the first press has already sent Return, so the double click only selects.
    if (SelectCellAt(pt) && !MouseOption("oneclick")) send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
}

void CEPGView::OnMouseMove(plat::Point pt) {
    CMainFrame* f = Frame();
    // Over the TV picture the grid receives the mouse in the TV view's stead, so movements are
    // passed on in screen coordinates.
    if (OverTV() && f && f->m_pTVView) {
        const plat::Point s = clientToScreen(pt);
        f->m_pTVView->TrackMouseMove(s.x, s.y);
    }
    // (-1, -1) stands for no position yet; the first move is only recorded.
    if (m_ptLast.x == -1 && m_ptLast.y == -1) {
        m_ptLast = pt;
        return;
    }
    if (!MouseOption("followcursor")) return;
    // From (100, 100), a move to (108, 109) does nothing and one to (111, 100) starts tracking.
    // m_ptLast changes only then, so small moves add up.
    if (std::abs(pt.x - m_ptLast.x) > 10 || std::abs(pt.y - m_ptLast.y) > 10) {
        // Windows ends a hover request once it has been delivered, so it is made again after each
        // such move.
        trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
        m_bTracking = true;
        m_ptLast = pt;
    }
}

void CEPGView::OnMouseHover(plat::Point pt) {
    CMainFrame* f = Frame();
    // With the TV in full screen, hovering changes neither the selection nor the focus.
    if (f && f->m_pTVView && f->m_pTVView->HasWindow() && f->m_pTVView->m_bFullScreen) return;
    SelectCellAt(pt);
    setFocus();
}

void CEPGView::OnMouseLeave() {
    // Leaving the window also ends the system's tracking, so the flag has to follow.
    m_bTracking = false;
    Repaint();
}
