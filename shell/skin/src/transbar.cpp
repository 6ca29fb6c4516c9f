/*
 * Sizes, draws and runs the transport bar that lies over the TV picture and shows where playback
 * stands in a file or in the timeshift buffer. CalcSize lays out the design's "tvProgPanel" and
 * stores the track, panel and button rectangles, which Show, OnLButtonDown and DrawDesign then
 * rely on, so it has to run before them. Show starts a one-second timer, and its ticks count the
 * bar down to closing and redraw it. Rebuild renders into m_bmpBack from positions read off the TV
 * control, through DrawDesign or, without a design, DrawFallback. OnPaint then copies that picture
 * to the window or hands it to the OSD sink.
 */
#include "skin/transbar.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>

#include "design/designloader.h"
#include "design/frame.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "design/templates.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/com/variant.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/font.h"
#include "plat/gfx/region.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "popuplook.h"
#include "records/guidetime.h"
#include "skin/skinframe.h"
#include "skin/tvtransport.h"
#include "tvctrl/ztvctrl_ids.h"

using plat::Rect;

namespace {

constexpr uintptr_t kSecondTimer = 10;
constexpr uintptr_t kFadeTimer = 12;
// Positions from the TV control are divided by this to get seconds, so one unit is 100 ns and a
// 90-second span arrives as 900,000,000.
constexpr int64_t kUnitsPerSecond = 10'000'000;
constexpr plat::Color kBarFill = 0x21380E;  // the bar's fill without a "popMenu" style

// Swaps edges that a layout returned the wrong way round, so that width and hit tests work on the
// result: {50, 0, 10, 20} becomes {10, 0, 50, 20}.
Rect Normalised(Rect r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// Null when there is no design frame, when the frame is not a CDesignLoader, or when the loader
// has no such view; callers have to test it before use.
_CViewPanel* TVViewStyle() {
    auto* loader = dynamic_cast<CDesignLoader*>(GetDesignFrame());
    return loader ? loader->FindView("_tvview_") : nullptr;
}

// The seconds of the guide clock now.
GuideTime Now() { return GuideNow(); }

}  // namespace

// ==== the program's pictures =====================================================================

namespace {

// Both loaders start out empty and are tested before each call. Images already taken from an
// earlier set are not refreshed when SetProgramResources replaces it.
CProgramResources g_resources;
bool g_noResourcesLogged = false;

// One line for the log: the frame's when there is one, else the standard error.
void Log(const std::string& line) {
    if (CDesignFrame* f = GetDesignFrame()) f->LogDesignError(line);
    else std::fprintf(stderr, "%s\n", line.c_str());
}

// Logs once per installed set of resources. The bar reloads its icon on every one-second tick, so
// without the flag the same line would fill the log.
void LogNoResources() {
    if (g_noResourcesLogged) return;
    g_noResourcesLogged = true;
    Log("transport bar: no loader of the program's pictures is installed; plain state icons are drawn");
}

// The bar's own state icons while the program's are not at hand: white glyphs on a clear
// ground, the same numbers as the program's icons (154 play, 155 stop, 156 pause, 157 skip
// back, 158 skip forward).
plat::Image PlainStateIcon(int id, int size) {
    if (size <= 0 || id < kIconPlay || id > kIconForward) return {};
    plat::Image pic(size, size, true);
    plat::Canvas dc(pic);
    const plat::Color white = plat::rgb(255, 255, 255);
    dc.setPen(plat::Pen::solid(white));
    dc.setBrush(plat::Brush::solid(white));
    // The margin is an eighth of the size but at least one pixel, and s is the side left for the
    // glyph: size 32 gives m = 4 and s = 24.
    const int m = std::max(size / 8, 1), s = size - 2 * m;
    // x0 is the left edge and w the width; the tip sits at half height on the right or left side.
    // Two of them at half width, side by side, make the skip icons.
    auto triangle = [&](int x0, int w, bool right) {
        const std::vector<plat::Point> p =
            right ? std::vector<plat::Point>{{x0, m}, {x0 + w, m + s / 2}, {x0, m + s}}
                  : std::vector<plat::Point>{{x0 + w, m}, {x0, m + s / 2}, {x0 + w, m + s}};
        dc.polygon(p);
    };
    switch (id) {
    case kIconPlay: triangle(m, s, true); break;
    case kIconPaused:
        // Two bars, each a third of the glyph wide, pushed to its outer edges: at size 32 they
        // cover x 4 to 12 and 20 to 28.
        dc.fillRect(Rect::fromSize(m, m, s / 3, s), white);
        dc.fillRect(Rect::fromSize(m + s - s / 3, m, s / 3, s), white);
        break;
    case kIconBack:
        triangle(m, s / 2, false);
        triangle(m + s / 2, s / 2, false);
        break;
    case kIconForward:
        triangle(m, s / 2, true);
        triangle(m + s / 2, s / 2, true);
        break;
    default:  // 155: stopped
        dc.fillRect(Rect::fromSize(m, m, s, s), white);
        break;
    }
    return pic;
}

}  // namespace

void SetProgramResources(const CProgramResources& res) {
    g_resources = res;
    g_noResourcesLogged = false;  // said again the next time they are missing
}
const CProgramResources& GetProgramResources() { return g_resources; }

// Returns a null image for a size of zero or less and for an id the installed loader does not
// have. The plain glyphs stand in only when no loader is installed at all.
plat::Image LoadStateIcon(int id, int size) {
    if (size <= 0) return {};
    if (!g_resources.icon) {
        LogNoResources();
        return PlainStateIcon(id, size);
    }
    plat::Image icon = g_resources.icon(id, size);
    if (icon.isNull()) {
        // Remembers the ids already reported for the life of the process, so the per-second reload
        // logs a missing icon once.
        static std::vector<int> missing;
        if (std::find(missing.begin(), missing.end(), id) == missing.end()) {
            missing.push_back(id);
            Log(plat::strprintf("transport bar: the program has no state icon %d; the bar shows none", id));
        }
    }
    return icon;
}

// ==== CBarDataProvider ===========================================================================

std::string CBarDataProvider::FormatText(std::string_view templ, int index) {
    std::string t(templ);
    // A template that already carries "^s[%" marks is taken as prepared by the caller: it is
    // neither marked here nor has its optional blocks resolved at the end. The two steps belong
    // together and must stay under the same condition.
    const bool marked = t.find("^s[%") != std::string::npos;
    if (!marked) MarkTemplateVariables(t);
    std::string s = _CDataRec::FormatText(t, index);
    auto put = [&s](std::string_view name, const std::string& value) {
        s = plat::replaceAll(s, "[%" + std::string(name) + "%]", value);
    };
    // The base class fills its variables first; these replacements then fill the bar's own
    // placeholders that are still in the text. Optional blocks come last, once the values are in
    // place.
    put("curtime", m_sCurTime);
    put("starttime", m_sStartTime);
    put("endtime", m_sEndTime);
    if (s.find("[%playstatus%]") != std::string::npos) put("playstatus", plat::strprintf("%d", m_nPlayStatus));
    if (s.find("[%bartotal%]") != std::string::npos) put("bartotal", plat::strprintf("%ld", static_cast<long>(m_nBarTotal)));
    if (s.find("[%barcurrent%]") != std::string::npos)
        put("barcurrent", plat::strprintf("%ld", static_cast<long>(m_nBarCurrent)));
    if (!marked) ResolveOptionalBlocks(s);
    return s;
}

// ==== CProgBar ===================================================================================

CProgBar::CProgBar(CTVTransport* tv) : m_pTV(tv) {
    // Taken once, at construction, so a loader installed later does not reach this bar.
    // DrawFallback uses the picture's height to place its labels and assumes 20 when it is null.
    if (g_resources.bitmap) m_imgBar = g_resources.bitmap(kBarBitmap);
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    // Reports the background as erased. OnPaint covers the window from m_bmpBack, and an erase
    // before it would show as flicker.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_TIMER, [this](plat::WParam id, plat::LParam) -> plat::LResult {
        OnTimer(static_cast<uintptr_t>(id));
        return 0;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam l) -> plat::LResult {
        const uint32_t k = static_cast<uint32_t>(key);
        // These keys belong to the TV window and are posted there, so it handles them after this
        // handler has returned.
        if (k == plat::VK_BACK || k == plat::VK_ESCAPE || k == plat::VK_UP || k == plat::VK_DOWN) {
            if (plat::Window* tv = m_pTV ? m_pTV->GetWindow() : nullptr) tv->post(plat::WM_KEYDOWN, key, 0);
            return 0;
        }
        // Button keys are taken only when the design gives at least two buttons. The plain bar has
        // none, so there they go to the default handling.
        if (m_arrBtnCmds.size() > 1 && (k == plat::VK_RETURN || k == plat::VK_LEFT || k == plat::VK_RIGHT)) {
            OnKeyDown(k);
            return 0;
        }
        return defaultProc(plat::WM_KEYDOWN, key, l);
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        // The high word of wParam is the signed wheel distance, positive when turned away from the
        // user. The wheel thus acts as the up and down keys of the TV window.
        const uint32_t k = plat::hiWordSigned(static_cast<plat::LParam>(w)) > 0 ? plat::VK_UP : plat::VK_DOWN;
        if (plat::Window* tv = m_pTV ? m_pTV->GetWindow() : nullptr) tv->post(plat::WM_KEYDOWN, k, 0);
        return 1;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnLButtonDown({plat::loWordSigned(l), plat::hiWordSigned(l)});
        return 0;
    });
    // Ends the capture that OnLButtonDown takes for a click beside the track and the buttons.
    onMessage(plat::WM_LBUTTONUP, [this](plat::WParam, plat::LParam) -> plat::LResult {
        releaseCapture();
        return 0;
    });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        // The coordinates are read as signed because the mouse can be left of or above the window
        // while it is captured. The sink expects screen coordinates, and when it reports the move
        // as handled the bar stays up for another full duration.
        const plat::Point p = clientToScreen({plat::loWordSigned(l), plat::hiWordSigned(l)});
        CTVOsdSink* s = m_pTV ? m_pTV->OsdSink() : nullptr;
        if (s && s->TrackMouseMove(p.x, p.y)) RestartCountdown(true);
        return 0;
    });
    // The window handle is still valid during this message, so the sink can be told to clear the
    // bar's picture and drop the window here.
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        CTVOsdSink* s = m_pTV ? m_pTV->OsdSink() : nullptr;
        if (s && Composes()) s->ClearOsd("ProgBar");
        if (m_bTimerOn) SkinKillTimer(*this, kSecondTimer);
        SkinKillTimer(*this, kFadeTimer);
        m_bTimerOn = false;
        m_hStateIcon = {};
        if (s) s->RemoveOsdWindow(handle());
        return 0;
    });
}

CProgBar::~CProgBar() {
    // The handlers capture this, so they are removed before the members they use are destroyed.
    clearMessageMap();
    if (exists()) {
        SkinKillTimer(*this, kSecondTimer);
        SkinKillTimer(*this, kFadeTimer);
    }
}

bool CProgBar::Composes() const { return m_pTV && m_pTV->ComposesOsd(); }

// Falls back from the TV window to the bar's own client area and then to 640 x 92, so the sizes
// derived from it stay usable before either window exists.
Rect CProgBar::TVClient() const {
    plat::Window* tv = m_pTV ? m_pTV->GetWindow() : nullptr;
    return tv && tv->exists() ? tv->clientRect() : (exists() ? clientRect() : Rect{0, 0, 640, 92});
}

int CProgBar::IconSize() const {
    // A thirtieth of the view width, capped at 22, then scaled by 32/22. A view 640 wide gives 21
    // and an icon of 30; from 660 upwards the icon is 32. Multiplying before dividing keeps the
    // rounding loss small.
    const int s = std::min(TVClient().width() / 30, 22);
    return s * 32 / 22;
}

// The id is kept even when no image came back, because the timer reloads from it and DrawDesign
// derives the play status from it.
void CProgBar::ReloadIcon(int id) {
    m_hStateIcon = LoadStateIcon(id, IconSize());
    m_nIcon = id;
}

// Maps a position to pixels from the track's left edge: on a 400-pixel track, 25 s into a 100 s
// range gives 100. An empty range or a position at or before its start gives 0, which also avoids
// a division by zero. The product is 64-bit because positions in 100 ns units overflow 32 bits
// quickly.
int CProgBar::MarkerOffset(int trackWidth, int64_t earliest, int64_t latest, int64_t current) {
    if (latest > earliest && current > earliest)
        return static_cast<int>(static_cast<int64_t>(trackWidth) * (current - earliest) / (latest - earliest));
    return 0;
}

// The inverse of MarkerOffset: with a track from 100 to 500 and a range of 0 to 1,000,000,000, x =
// 200 gives 250,000,000, or 25 s. Only the upper end is capped, so x must not lie left of the
// track; OnLButtonDown ensures this by testing the track first.
int64_t CProgBar::SeekTarget(int x, const Rect& track, int64_t earliest, int64_t latest) {
    if (track.width() <= 0) return earliest;
    const int64_t t = earliest + static_cast<int64_t>(x - track.left) * (latest - earliest) / track.width();
    return std::min(t, latest);
}

void CProgBar::CalcSize(plat::Size& size, plat::Window* tvWnd) {
    const Rect R = tvWnd && tvWnd->exists() ? tvWnd->clientRect() : TVClient();
    CSkinFrame* skin = GetSkinFrame();
    _CViewPanel* view = TVViewStyle();
    _CBasicPanelStyle* panel = view ? view->FindPanel("tvProgPanel") : nullptr;
    if (!m_pTV || !m_pTV->HasUIManager() || !view || !panel) {
        // The plain bar: the view's width, the height from its text size.
        const int s = std::min(R.height() / 30, 22);
        // The height keeps a ratio of 92 pixels to a text size of 22. A view 480 high gives s = 16
        // and a bar of 66; from 660 upwards it is 92.
        size = {R.width(), s * 92 / 22};
        // Empty lists and rectangles switch off what depends on a design: no click hits a track or
        // button, and Show leaves the window where it is.
        m_arrBtnRects.clear();
        m_arrBtnCmds.clear();
        m_rcTrack = {};
        m_rcPanel = {};
        return;
    }
    m_nSel = -1;
    // The skin is given the address of a local, so it has to be reset to null before this method
    // returns. Layout exceptions are swallowed below, which lets the reset be reached.
    if (skin) skin->SetUIScaleRect(&R);
    view->m_rcItem = R;
    try {
        if (skin) skin->LayoutStyle(view);
        ::CalcStyleRects(*panel, nullptr, nullptr, 0);
    } catch (const std::exception&) {
    }
    m_arrBtnRects.clear();
    m_arrBtnCmds.clear();
    for (const _CBasicPanelStyle& b : panel->m_buttons) {
        // Rectangles and commands are filled in step, so one index, also used as m_nSel, addresses
        // both.
        m_arrBtnRects.push_back(Normalised(b.m_rcItem));
        m_arrBtnCmds.push_back(b.m_sFunction);
    }
    m_nSel = -1;
    panel->m_buttons.m_nCurrent = -1;
    if (skin) skin->SetUIScaleRect(nullptr);
    // The media bar's first text (or picture) is the track.
    m_rcTrack = {};
    if (_CMediaBarStyle* bar = panel->m_pMediaBar.get()) {
        // Points the bar's first cell at its first text, or at its first picture when it has no
        // text, so that the next layout gives that element a rectangle.
        if (!bar->m_design.m_rows.empty() && !bar->m_design.m_rows[0]->m_cols.empty()) {
            _CColStyle& cell = bar->m_design.m_rows[0]->m_cols[0];
            if (!bar->m_texts.empty()) cell.m_nText = 0;
            else if (!bar->m_images.empty()) cell.m_nImage = 0;
        }
        try {
            ::CalcStyleRects(*panel, nullptr, nullptr, 0);
            const Rect b = bar->m_rcItem;
            // The bar is laid out a second time from the origin, which makes its elements'
            // rectangles relative to it. Its own rectangle is then put back and its corner added:
            // a text at (10, 5) in a bar at (100, 40) puts the track at (110, 45).
            bar->m_rcItem = {0, 0, b.width(), b.height()};
            ::CalcStyleRects(*bar, nullptr, nullptr, 0);
            bar->m_rcItem = b;
        } catch (const std::exception&) {
        }
        const Rect b = bar->m_rcItem;
        Rect t = !bar->m_texts.empty() ? bar->m_texts[0].m_rcItem
                 : !bar->m_images.empty() ? bar->m_images[0].m_rcItem
                                          : Rect{0, 0, b.width(), b.height()};
        if (t.isEmpty()) t = {0, 0, b.width(), b.height()};
        m_rcTrack = Normalised(t.offset(b.left, b.top));
    }
    size = {panel->m_rcItem.width(), panel->m_rcItem.height()};
    m_rcPanel = Normalised(panel->m_rcItem);
    // A panel without area gets the plain bar's size, and its rectangle is emptied so that Show
    // does not move the window to it.
    if (size.cx <= 0 || size.cy <= 0) {
        m_rcPanel = {};
        const int s = std::min(R.height() / 30, 22);
        size = {R.width(), s * 92 / 22};
    }
}

// An iconId of 0 keeps the last icon. The fade runs only if m_bFading was set before the call and
// the "UseFade" setting is 1, which is its default.
void CProgBar::Show(int durationMs, int iconId, bool keepOpen) {
    if (m_bTimerOn) SkinKillTimer(*this, kSecondTimer);
    m_hStateIcon = {};
    if (iconId != 0) ReloadIcon(iconId);
    else ReloadIcon(m_nIcon);
    m_bKeepOpen = keepOpen;
    // The bar stands where the design lays its panel out over the TV view, not at the view's
    // left edge.
    if (exists() && !m_rcPanel.isEmpty())
        if (plat::Window* tv = m_pTV ? m_pTV->GetWindow() : nullptr; tv && tv->exists()) {
            const Rect w = tv->windowRect();
            // m_rcPanel is relative to the TV view, so the view's screen position is added.
            move(m_rcPanel.offset(w.left, w.top), false);
        }
    Rebuild();
    // m_nDuration keeps the full time for later restarts while m_nRemain runs down. A duration of
    // 0 leaves the bar open, since the tick does not count from zero.
    m_nDuration = m_nRemain = durationMs;
    SkinSetTimer(*this, kSecondTimer, 1000);
    m_bTimerOn = true;
    if (m_bFading && plat::appProfile().getInt("Settings", "UseFade", 1) == 1) {
        // Starting at 64 and gaining 8 every 60 ms, the alpha needs 24 steps to reach 255, about
        // 1.4 s. The first one-second tick clears m_bFading before that, and the bar is painted
        // solid from then on.
        m_nAlpha = 64;
        SkinSetTimer(*this, kFadeTimer, 60);
    } else {
        m_bFading = false;
        m_nAlpha = 255;
    }
}

void CProgBar::OnTimer(uintptr_t id) {
    if (id == kFadeTimer) {
        invalidate();
        update();
        m_nAlpha += 8;
        if (m_nAlpha >= 255) {
            m_nAlpha = 255;
            SkinKillTimer(*this, kFadeTimer);
            m_bFading = false;
        }
        return;
    }
    m_bFading = false;
    if (m_nRemain != 0 && !m_bKeepOpen) {
        // With 5000 ms the bar closes on the fifth tick; 3500 ms takes four, as the time left is
        // tested after the subtraction.
        m_nRemain -= 1000;
        if (m_nRemain <= 0) {
            SkinKillTimer(*this, kSecondTimer);
            m_bTimerOn = false;
            show(plat::SW_HIDE);
            // Posted rather than sent, so the window is not closed from inside its own timer
            // handler. Hiding it first makes it vanish at once.
            post(plat::WM_CLOSE);
            return;
        }
    }
    // Icons other than paused and kept return to play on the next tick, so a skip icon shows for
    // about a second. Reloading also adapts the icon when the view's size has changed.
    ReloadIcon(m_nIcon == kIconPaused || m_nIcon == kIconKept ? m_nIcon : kIconPlay);
    Rebuild();
    invalidate();
    update();
}

void CProgBar::RestartCountdown(bool erase) {
    (void)erase;
    // Gives the bar its full duration again after input and redraws it, so a change of m_nSel made
    // just before becomes visible. The skin is told as well, since input on the bar counts as user
    // activity.
    m_nRemain = m_nDuration;
    SkinSetTimer(*this, kSecondTimer, 1000);
    m_bTimerOn = true;
    Rebuild();
    invalidate();
    update();
    if (CSkinFrame* skin = GetSkinFrame()) skin->OnUserActivity();
}

void CProgBar::OnKeyDown(uint32_t key) {
    const int n = static_cast<int>(m_arrBtnCmds.size());
    switch (key) {
    case plat::VK_RETURN:
        // m_nSel runs from -1, meaning no button, to n - 1. The arrow keys stop at both ends
        // instead of wrapping, and Return does nothing at -1.
        if (m_nSel >= 0 && m_nSel < n) RunCommand(m_arrBtnCmds[static_cast<size_t>(m_nSel)]);
        break;
    case plat::VK_RIGHT:
        if (m_nSel < n - 1) ++m_nSel;
        RestartCountdown(true);
        break;
    case plat::VK_LEFT:
        if (m_nSel > -1) --m_nSel;
        RestartCountdown(true);
        break;
    default: break;
    }
}

plat::HResult ReadTVPositions(const plat::DispatchRef& tv, bool file, int64_t& earliest, int64_t& latest,
                              int64_t& current, int64_t& stop) {
    // The outputs are zeroed first and written again only after a successful call. DrawDesign and
    // DrawFallback ignore the result and rely on this: a failure leaves them an empty range with
    // the marker at the start.
    earliest = latest = current = stop = 0;
    if (!tv) return plat::E_POINTER;
    plat::Variant e(int64_t(0)), l(int64_t(0)), c(int64_t(0)), s(int64_t(0));
    // The control writes its answers through these references, so the four variants have to
    // outlive the call.
    plat::Variant a[] = {plat::Variant::ref(e), plat::Variant::ref(l), plat::Variant::ref(c), plat::Variant::ref(s)};
    plat::Variant r;
    plat::HResult hr = plat::E_FAIL;
    try {
        hr = tv->invoke(file ? ztvctrl_id::kGetFilePosition : ztvctrl_id::kGetTimeshiftPosition,
                        plat::InvokeKind::Method, a, &r);
    } catch (const std::exception&) {
        // A throwing call becomes an error code, so callers have a single kind of failure to
        // handle.
        hr = plat::E_UNEXPECTED;
    }
    if (plat::failed(hr)) return hr;
    earliest = e.toInt64();
    latest = l.toInt64();
    current = c.toInt64();
    stop = s.toInt64();
    return hr;
}

bool CProgBar::ReadPositions(bool file, int64_t& earliest, int64_t& latest, int64_t& current) {
    int64_t stop = 0;
    return plat::succeeded(
        ReadTVPositions(m_pTV ? m_pTV->TVControl() : plat::DispatchRef(), file, earliest, latest, current, stop));
}

void CProgBar::OnLButtonDown(plat::Point pt) {
    if (m_rcTrack.contains(pt)) {
        m_nSel = -1;
        // A file seeks through the file position, live TV through the timeshift buffer; a
        // failing call leaves the position as it was.
        const bool file = m_pTV && m_pTV->PlaysFile();
        int64_t e = 0, l = 0, c = 0;
        if (ReadPositions(file, e, l, c)) {
            const int64_t target = SeekTarget(pt.x, m_rcTrack, e, l);
            // m_pTV is not null here: without it ReadPositions works on an empty reference and
            // fails.
            if (plat::DispatchRef tv = m_pTV->TVControl()) {
                plat::Variant a[] = {plat::Variant(target)};
                plat::Variant r;
                try {
                    tv->invoke(file ? ztvctrl_id::kSetFilePosition : ztvctrl_id::kSetTimeshiftPosition,
                               plat::InvokeKind::Method, a, &r);
                } catch (const std::exception&) {
                }
            }
        }
        RestartCountdown(true);
        return;
    }
    for (size_t i = 0; i < m_arrBtnRects.size(); ++i) {
        if (!m_arrBtnRects[i].contains(pt)) continue;
        m_nSel = static_cast<int>(i);
        // The selection is drawn and the countdown restarted before the command runs, so the
        // pressed button shows even if the command takes time.
        RestartCountdown(true);
        RunCommand(m_arrBtnCmds[i]);
        return;
    }
    // A click beside the track and the buttons just renews the time left and holds the mouse until
    // the button is released.
    m_nRemain = m_nDuration;
    Rebuild();
    invalidate();
    update();
    setCapture();
}

// The names come from the design's buttons; one that is not listed here does nothing.
void CProgBar::RunCommand(const std::string& cmd) {
    if (!m_pTV) return;
    if (cmd == "_play_") m_pTV->PlayPause();
    else if (cmd == "_stop_") m_pTV->ReturnToLive();
    else if (cmd == "_back_") m_pTV->SkipBack();
    else if (cmd == "_forward_") m_pTV->SkipForward();
    else if (cmd == "_ptrack_") m_pTV->ChannelUp();
    else if (cmd == "_ntrack_") m_pTV->ChannelDown();
    else if (cmd == "_close_") post(plat::WM_CLOSE);
}

// Replaces m_bmpBack with a fresh picture but paints nothing on screen, so callers that need it
// visible invalidate afterwards. The size is at least 1 x 1 because the window may not exist yet.
void CProgBar::Rebuild() {
    const Rect c = exists() ? clientRect() : Rect{};
    CDesignFrame* f = GetDesignFrame();
    _CViewPanel* pop = f ? f->FindPanelStyle("popMenu") : nullptr;
    const plat::Color fill = pop && !pop->m_cellTypes.empty() && pop->m_cellTypes[0] ? pop->m_cellTypes[0]->m_clrStart : kBarFill;
    m_bmpBack = plat::Image(std::max(c.width(), 1), std::max(c.height(), 1));
    {
        // The inner scope ends this canvas before DrawFallback opens its own on the same image.
        plat::Canvas dc(m_bmpBack);
        dc.fillRect(m_bmpBack.rect(), fill);
    }
    _CViewPanel* view = TVViewStyle();
    // DrawDesign uses the view and the panel without testing them, so this condition has to cover
    // both.
    if (m_pTV && m_pTV->HasUIManager() && view && view->FindPanel("tvProgPanel")) DrawDesign();
    else DrawFallback();
}

void CProgBar::DrawDesign() {
    const bool file = m_pTV && m_pTV->PlaysFile();
    int64_t e = 0, l = 0, cur = 0;
    ReadPositions(file, e, l, cur);
    const int64_t L = l - e;
    // a. The record.
    const GuideTime now = Now();
    // Clock times are counted back from now, taken as the live end. At 20:00:00 with a 30-minute
    // buffer, watched 10 minutes behind, the start is 19:30, the current time 19:50:00, the total
    // 1800 and the current value 1200.
    m_rec.m_sEndTime = FormatShortTime(now);
    m_rec.m_sCurTime = FormatLongTime(now - (l - cur) / kUnitsPerSecond);
    m_rec.m_nBarCurrent = static_cast<int32_t>((cur - e) / kUnitsPerSecond);
    m_rec.m_sStartTime = FormatShortTime(now - L / kUnitsPerSecond);
    m_rec.m_nBarTotal = static_cast<int32_t>(L / kUnitsPerSecond);
    m_rec.m_nPlayStatus = m_nIcon - kIconPlay;
    // b. The layout with the record.
    CSkinFrame* skin = GetSkinFrame();
    const Rect R = TVClient();
    _CViewPanel* view = TVViewStyle();
    _CBasicPanelStyle* panel = view->FindPanel("tvProgPanel");
    if (skin) skin->SetUIScaleRect(&R);
    panel->m_buttons.m_nCurrent = m_nSel;
    view->m_rcItem = R;
    try {
        if (skin) skin->LayoutStyle(view);
        ::CalcStyleRects(*panel, nullptr, &m_rec, 0);
    } catch (const std::exception&) {
    }
    // c. The marker.
    m_nMarkerX = MarkerOffset(m_rcTrack.width(), e, l, cur);
    // d. The moving label: the third text, centred on the marker.
    const Rect pr = panel->m_rcItem;
    plat::Image pic(std::max(pr.width(), 1), std::max(pr.height(), 1));
    plat::Canvas dc(pic);
    // Moved after the layout, which would otherwise set the rectangle again. With the track at
    // 100, the marker at 200 and w = 60, the label runs from 270 to 334 and the option starts at
    // 348.
    if (panel->m_texts.size() >= 3) {
        _CTextStyle& t = panel->m_texts[2];
        const std::string text = FormatTemplate(m_rec, t.m_sData, 0);
        // Measured in the label's own font (CreateFont puts it into the canvas), with the
        // style's insets at both sides, so that the whole time shows.
        dc.save();
        (void)t.CreateFont(dc);
        const int inset = std::max(skin_popup::EvaluateSize(t.m_xOff, true, panel), 0);
        const int w = dc.textExtent(text).cx + 2 * inset;
        dc.restore();
        t.m_rcItem.left = m_rcTrack.left + m_nMarkerX - w / 2;
        t.m_rcItem.right = t.m_rcItem.left + w + 4;
        // e. The first option follows the label.
        if (!panel->m_options.empty()) {
            _COptionStyle& o = panel->m_options[0];
            const int ow = o.m_rcItem.width();
            o.m_rcItem.left = t.m_rcItem.right + 14;
            o.m_rcItem.right = o.m_rcItem.left + ow;
            // The option's pictures have rectangles of their own and would stay behind if they
            // were not moved with it.
            for (_CImageStyle& img : o.m_images) img.m_rcItem = o.m_rcItem;
        }
    }
    // f. The panel painted into the bar's picture.
    try {
        const Rect rc{0, 0, pic.width(), pic.height()};
        panel->Paint(dc, rc, &m_rec, 0);
        panel->DrawElements(dc, rc, &m_rec, 0, nullptr, false);
    } catch (const std::exception&) {
    }
    if (skin) skin->SetUIScaleRect(nullptr);
    // Replaces the filled picture from Rebuild with one of the panel's size. If painting threw,
    // whatever was drawn up to then is shown.
    m_bmpBack = std::move(pic);
}

void CProgBar::DrawFallback() {
    const bool file = m_pTV && m_pTV->PlaysFile();
    int64_t e = 0, l = 0, cur = 0;
    ReadPositions(file, e, l, cur);
    const Rect tv = TVClient();
    int F = tv.width() / 30;
    // The text size is a thirtieth of the view width, raised to 22 once that passes 20 or the view
    // is 640 wide: 480 gives 16, 600 gives 20 and 630 gives 22.
    if (tv.width() >= 640 || F > 20) F = 22;
    const Rect c{0, 0, m_bmpBack.width(), m_bmpBack.height()};
    plat::Canvas dc(m_bmpBack);
    plat::FontSpec fs;
    fs.face = "Arial";
    fs.height = -F;
    fs.weight = plat::FW_BOLD;
    dc.setFont(plat::Font(fs));
    dc.setBackTransparent(true);
    // The bar picture's height (20 while the program's pictures are not at hand).
    const int barHeight = m_imgBar.isNull() ? 20 : m_imgBar.height();
    // For a bar 92 high with F = 22 and a bar height of 20, the base is 92 - 20 - 22 = 50, and the
    // labels stand between 24 and 50.
    const int base = c.bottom - 20 - barHeight * F / 20;
    const Rect band{c.left + 39, base - F - 4, c.right - 39, base};
    auto hms = [](int64_t units) {
        // Negative spans are shown as zero; 3725 seconds become 01:02:05.
        const int64_t s = std::max<int64_t>(units / kUnitsPerSecond, 0);
        return plat::strprintf("%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                               static_cast<int>(s % 60));
    };
    const GuideTime now = Now();
    // A file is labelled with elapsed times from 00:00:00 to its length, live TV with clock times
    // from the start of the buffer to now.
    const std::string right = file ? hms(l - e) : FormatLongTime(now);
    const std::string left = file ? std::string("00:00:00") : FormatShortTime(now - (l - e) / kUnitsPerSecond);
    const std::string middle = file ? hms(cur - e) : FormatLongTime(now - (l - cur) / kUnitsPerSecond);
    CDesignFrame* f = GetDesignFrame();
    _CViewPanel* pop = f ? f->FindPanelStyle("popMenu") : nullptr;
    plat::Color text = plat::rgb(200, 200, 200);
    if (pop && !pop->m_cellTypes.empty() && pop->m_cellTypes[0] && !pop->m_cellTypes[0]->m_texts.empty())
        text = pop->m_cellTypes[0]->m_texts[0].m_clrText;
    dc.setTextColor(text);
    Rect r = band;
    dc.drawText(right, r, plat::DT_RIGHT | plat::DT_BOTTOM | plat::DT_SINGLELINE);
    r = band;
    dc.drawText(left, r, plat::DT_LEFT | plat::DT_BOTTOM | plat::DT_SINGLELINE);
    dc.setTextColor(plat::rgb(255, 255, 255));
    r = band;
    dc.drawText(middle, r, plat::DT_CENTER | plat::DT_BOTTOM | plat::DT_SINGLELINE);
    // The state icon before the middle label, monochrome in the caption colour: the icon's
    // light pixels take the colour, its dark ones (a shadow) stay clear.
    const int is = F * 24 / 20;
    m_rcStateIcon = {};
    if (!m_hStateIcon.isNull() && is > 0) {
        const plat::Image icon = m_hStateIcon.width() == is && m_hStateIcon.height() == is
                                     ? m_hStateIcon
                                     : m_hStateIcon.scaled(is, is, true);
        // Measured while the label font is still selected, because the icon stands 6 pixels left
        // of the centred text.
        const int w = dc.textExtent(middle).cx;
        const int x = band.left + (band.width() - w) / 2 - is - 6;
        dc.drawImage(MonochromeIcon(icon, text), Rect::fromSize(x, band.bottom - is, is, is));
        m_rcStateIcon = Rect::fromSize(x, band.bottom - is, is, is);
    }
}

plat::Image CProgBar::MonochromeIcon(const plat::Image& icon, plat::Color colour) {
    plat::Image out(icon.width(), icon.height(), true);
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const int a = static_cast<int>(icon.argbAt(x, y) >> 24);
            if (a == 0) continue;
            const plat::Color c = icon.colorAt(x, y);
            const int light = std::max({plat::redOf(c), plat::greenOf(c), plat::blueOf(c)});
            // The brightest channel decides the opacity: an opaque pixel of brightness 64 gets
            // alpha 128, one of 128 or more gets 255, and black gets 0 and stays clear.
            const int alpha = a * std::min(2 * light, 255) / 255;  // half light and lighter: solid
            if (alpha > 0) out.setArgb(x, y, plat::toArgb(colour, alpha));
        }
    return out;
}

void CProgBar::OnPaint() {
    plat::Canvas* out = paintCanvas();
    if (!out) return;
    if (Composes()) {
        if (CTVOsdSink* s = m_pTV->OsdSink()) s->RenderOsdWindow("ProgBar", this, m_bmpBack);
        // When the sink composes the bar into the TV picture, the window gets an empty region so
        // that it does not appear a second time on top.
        const plat::Region none;
        setRegion(&none);
        return;
    }
    if (m_bmpBack.isNull()) return;
    if (m_bFading && m_nAlpha < 255)
        out->alphaBlend({0, 0, m_bmpBack.width(), m_bmpBack.height()}, m_bmpBack, m_bmpBack.rect(),
                        static_cast<uint8_t>(m_nAlpha));
    else
        out->blit(0, 0, m_bmpBack.width(), m_bmpBack.height(), m_bmpBack, 0, 0);
}
