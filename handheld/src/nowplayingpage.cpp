/*
 * Shows the zone's selected tracks, the playing track with its times, and its picture, and turns
 * the transport commands into document requests. A timer thread posts ticks to the page's window;
 * each tick asks the document for state and position, and the page is changed only on the window's
 * thread. RebuildList fills the list, StorePosition keeps the times and UpdateState shows them. A
 * change of the current row makes UpdateState ask for that track's picture, which SetPicture keeps
 * for OnPaint to draw.
 */
#include "nowplayingpage.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "musctrldoc.h"
#include "plat/base/testclock.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "trackname.h"

using namespace plat;

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;  // 100-ns units

// Single selection lets GetSelectedItem stop at the first selected row, and the selection stays
// visible while another control has the focus.
constexpr uint32_t kListStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;

}  // namespace

// A window timer whose period runs on the suite's clock: a thread waits for each due time and
// posts WM_TIMER with the timer's id to the window; as with the system's timers at most one
// WM_TIMER of it waits in the queue.
class CNowPlayingPage::StateTimer {
public:
    StateTimer(WindowHandle window, uintptr_t id, int periodMs) : window_(window), id_(id), period_(periodMs) {
        thread_ = std::thread([this] { Run(); });
    }
    ~StateTimer() {
        // The flag is set before the wake-up so that the woken thread finds it, and the join keeps
        // the members alive until Run has returned.
        stop_ = true;
        wakeClockWaiters();
        thread_.join();
    }
    // The window took the tick: the next one may be posted.
    void Taken() { pending_ = false; }

private:
    // Runs on the timer's own thread and touches the window only by posting. It ends when stopped
    // or when a post fails.
    void Run() {
        for (int64_t due = clockMilliseconds() + period_;; due += period_) {
            if (!waitForClock(due, &stop_)) return;
            // A clock moved far on gives one tick, not one per period passed.
            due = std::max(due, clockMilliseconds() - period_ + 1);
            // A tick that comes due while the last one is still untaken is dropped, so a busy
            // window does not pile up requests.
            if (!pending_.exchange(true) && !postMessage(window_, WM_TIMER, id_, 0)) return;
        }
    }
    WindowHandle window_;
    uintptr_t id_;
    int64_t period_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> pending_{false};
    std::thread thread_;
};

// The picture control must stay last in the list, because the line after it clears the visible
// style through back().
DialogTemplate CNowPlayingPage::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.cx = 156;
    t.cy = 150;
    t.style = WS_CHILD | DS_SETFONT | DS_CONTROL;
    t.controls = {
        ctl("SysListView32", IDC_LIST, "", 0, 0, 156, 62, kListStyle),
        ctl("STATIC", IDC_TRACK, "", 0, 64, 156, 9, WS_CHILD | WS_VISIBLE | SS_CENTER),
        ctl("STATIC", IDC_TIMES, "", 0, 74, 156, 9, WS_CHILD | WS_VISIBLE | SS_CENTER),
        groupBox(IDC_PICTURE_AREA, "", 30, 85, 96, 63),
        ctl("STATIC", IDC_PICTURE, "", 0, 0, 10, 10, SS_BITMAP),
    };
    // The picture control only holds the picture.
    t.controls.back().style &= ~WS_VISIBLE;
    return t;
}

CNowPlayingPage::CNowPlayingPage() : Dialog(Template()) {
    // The page's colours: a dark blue ground, white texts on it, the list white on blue.
    auto answer = [](WParam w, Color text, Color back) -> LResult {
        // The message carries a pointer to the colour record; 0 leaves the colours to the default
        // handling, 1 says they were filled in.
        if (!w) return 0;
        auto* c = reinterpret_cast<CtlColor*>(w);
        c->setText = c->setBack = true;
        c->text = text;
        c->back = back;
        return 1;
    };
    onMessage(WM_CTLCOLORSTATIC, [answer](WParam w, LParam) { return answer(w, 0xFFFFFF, kPageBack); });
    onMessage(WM_CTLCOLORDLG, [answer](WParam w, LParam) { return answer(w, 0xFFFFFF, kPageBack); });
    onMessage(WM_CTLCOLORLISTBOX, [answer](WParam w, LParam l) {
        Window* from = Window::fromHandle(static_cast<WindowHandle>(l));
        const bool list = from && from->controlId() == IDC_LIST;
        return answer(w, 0xFFFFFF, list ? kListBack : kPageBack);
    });
    onMessage(WM_ERASEBKGND, [](WParam w, LParam) -> LResult {
        if (!w) return 0;
        auto* c = reinterpret_cast<Canvas*>(w);
        c->fillRect(c->clipBox(), kPageBack);
        return 1;
    });
    onMessage(WM_PAINT, [this](WParam, LParam) -> LResult {
        OnPaint();
        return 0;
    });
    onMessage(WM_TIMER, [this](WParam w, LParam) -> LResult {
        if (w != kStateTimer) return 0;
        // The tick is released before it is handled, so one coming due during OnTimer can already
        // be queued. Ticks with another id are left alone.
        if (m_pTimer) m_pTimer->Taken();
        OnTimer();
        return 0;
    });
    onMessage(WM_DESTROY, [this](WParam, LParam) -> LResult {
        // The thread is joined while the window is being destroyed, so no tick is posted to its
        // handle afterwards.
        m_pTimer.reset();
        return 0;
    });
    onMessage(WM_SIZE, [this](WParam, LParam) -> LResult {
        Layout();
        return 0;
    });
}

CNowPlayingPage::~CNowPlayingPage() { m_pTimer.reset(); }

bool CNowPlayingPage::CreatePage(WindowHandle mainDialog) { return createModeless(mainDialog, true); }

// The column order must match the texts of each row in RebuildList. The timer starts last, when
// the window and its controls are ready for the first tick.
bool CNowPlayingPage::OnInitDialog() {
    Dialog::OnInitDialog();
    ListView* list = List();
    list->setExtendedStyle(LVS_EX_FULLROWSELECT);
    list->insertColumn(0, "Track", LVCFMT_LEFT, 140);
    list->insertColumn(1, "Artist", LVCFMT_LEFT, 100);
    list->insertColumn(2, "Album", LVCFMT_LEFT, 100);
    // The group box only marks where the picture goes.
    if (Control* area = control(IDC_PICTURE_AREA)) area->show(SW_HIDE);
    Layout();
    m_pTimer = std::make_unique<StateTimer>(handle(), kStateTimer, kStatePeriodMs);
    return true;
}

ListView* CNowPlayingPage::List() const { return controlAs<ListView>(IDC_LIST); }

// Places everything or nothing, so a WM_SIZE that comes before the controls exist does no harm.
// With a client area of 240 by 300 and a line of 16, the list ends at 123, the texts fill 125 to
// 157, and the picture area runs from 24 to 216 across and 159 to 298 down. The maxima keep a tiny
// page from giving an area with negative width or height.
void CNowPlayingPage::Layout() {
    ListView* list = List();
    Control* track = control(IDC_TRACK);
    Control* times = control(IDC_TIMES);
    Control* area = control(IDC_PICTURE_AREA);
    if (!list || !track || !times || !area) return;
    // The list on top, the two texts below it, and the picture in the rest; the page scales
    // with its area.
    const Rect r = clientRect();
    const int line = mapDialogRect({0, 0, 0, 10}).bottom;
    const int listBottom = std::max(line, r.height() * 41 / 100);
    list->move({0, 0, r.width(), listBottom});
    track->move({0, listBottom + 2, r.width(), listBottom + 2 + line});
    times->move({0, listBottom + 2 + line, r.width(), listBottom + 2 + 2 * line});
    const int top = listBottom + 4 + 2 * line;
    const int margin = r.width() / 10;
    area->move({margin, top, std::max(margin, r.width() - margin), std::max(top, r.height() - 2)});
    invalidate();
}

// --- answers ----------------------------------------------------------------------------------

void CNowPlayingPage::RebuildList() {
    ListView* list = List();
    if (!list || !m_pDoc) return;
    list->deleteAllItems();
    const auto& selected = m_pDoc->m_arSelected;
    if (!selected.empty()) {
        std::vector<ListView::Row> rows;
        rows.reserve(selected.size());
        // The item data is the track's index in the document's selection; Play uses it to find the
        // path again.
        for (size_t i = 0; i < selected.size(); ++i)
            rows.push_back({{TrackName(selected[i].m_sPath), selected[i].m_sArtist, selected[i].m_sAlbum},
                            -1,
                            static_cast<int64_t>(i)});
        list->insertItems(0, rows);
    }
    ForgetCurrent();
}

// The state is kept even when the position is outside the list, but then nothing shown changes. An
// answer that repeats the current position refreshes only the texts, so polling neither pulls the
// user's selection back nor asks for the same picture again.
void CNowPlayingPage::UpdateState(int32_t state, int32_t pos) {
    ListView* list = List();
    if (!list) return;
    m_nState = state;
    if (pos < 0 || pos >= list->getItemCount()) return;
    const int previous = m_nCurrent;
    m_nCurrent = pos;
    if (state == kPlaying) {
        setDlgItemText(IDC_TRACK, list->getItemText(pos, 0));
        setDlgItemText(IDC_TIMES, FormatTime(m_nPosition) + "/" + FormatTime(m_nLength));
    } else {
        setDlgItemText(IDC_TRACK, "");
        setDlgItemText(IDC_TIMES, "");
    }
    if (pos != previous) {
        list->setItemState(pos, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        list->ensureVisible(pos);
        if (m_pDoc && pos < static_cast<int32_t>(m_pDoc->m_arSelected.size()))
            m_pDoc->GetImage(m_pDoc->m_arSelected[static_cast<size_t>(pos)].m_sImage);
    }
}

// Changes no text itself; the new times appear with the next UpdateState that reports playing.
void CNowPlayingPage::StorePosition(int64_t pos, int64_t length) {
    m_nPosition = pos;
    m_nLength = length;
}

void CNowPlayingPage::SetPicture(const Image& picture) {
    m_picture = picture;
    if (auto* holder = controlAs<StaticText>(IDC_PICTURE)) holder->setImage(picture);
    // The old and the new picture are both fitted inside the area, so redrawing it with a small
    // border replaces one by the other.
    if (exists()) invalidate(PictureArea().inflate(4, 4));
}

// --- the user and the timer ---------------------------------------------------------------------

void CNowPlayingPage::OnTabShown() {
    if (ListView* list = List()) list->deleteAllItems();
    ForgetCurrent();
    if (m_pDoc) m_pDoc->GetSelected(m_pDoc->m_nCurDevice);
}

int CNowPlayingPage::GetSelectedItem() const {
    const ListView* list = List();
    return list ? list->getNextItem(-1, LVNI_SELECTED) : -1;
}

// A known command counts as handled even without a document; false leaves the others to the
// caller. The two seeks ask for the position at once instead of waiting for the next tick.
bool CNowPlayingPage::OnCmdMsg(int id) {
    switch (id) {
    case ID_PLAY: Play(); return true;
    case ID_STOP: Transport(&CMusCtrlDoc::Stop); return true;
    case ID_PREV_TRACK: Transport(&CMusCtrlDoc::PrevTrack); return true;
    case ID_NEXT_TRACK: Transport(&CMusCtrlDoc::NextTrack); return true;
    case ID_BACKWARD:
        if (m_pDoc) m_pDoc->Backward(), m_pDoc->GetPosition();
        return true;
    case ID_FORWARD:
        if (m_pDoc) m_pDoc->Forward(), m_pDoc->GetPosition();
        return true;
    default: return false;
    }
}

// Only a selected row other than the current one sends its path. With no selection, or with the
// current row selected, the path stays empty and the player chooses.
void CNowPlayingPage::Play() {
    if (!m_pDoc) return;
    std::string path;
    const int item = GetSelectedItem();
    if (item >= 0 && item != m_nCurrent) {
        const int64_t pos = List()->getItemData(item);
        // The index is checked again because the document's selection may have changed since the
        // rows were built.
        if (pos >= 0 && pos < static_cast<int64_t>(m_pDoc->m_arSelected.size()))
            path = m_pDoc->m_arSelected[static_cast<size_t>(pos)].m_sPath;
    }
    m_pDoc->PlayFile(path);
    ForgetCurrent();
    AskState();
}

// Sends one request without arguments, then forgets the current row so that the next state answer
// selects its row and fetches the picture afresh.
void CNowPlayingPage::Transport(void (CMusCtrlDoc::*request)()) {
    if (!m_pDoc) return;
    (m_pDoc->*request)();
    ForgetCurrent();
    AskState();
}

void CNowPlayingPage::AskState() {
    if (!m_pDoc || !m_pDoc->m_bConnected) return;
    m_pDoc->GetState();
    m_pDoc->GetPosition();
}

void CNowPlayingPage::OnTimer() { AskState(); }

// --- the picture ----------------------------------------------------------------------------------

Rect CNowPlayingPage::PictureArea() const {
    const Control* area = control(IDC_PICTURE_AREA);
    return area ? area->rectInParent() : Rect{};
}

// Keeps the proportions, up to whole-pixel rounding, and centres the result. In an area of 100 by
// 100, a picture of 400 by 200 first gets 200 by 100, which is too wide, and so becomes 100 by 50
// placed 25 down. The products are 64-bit so that large sizes do not overflow, and an empty
// picture or area gives an empty rectangle, which OnPaint skips.
Rect CNowPlayingPage::FitPicture(Size picture, const Rect& area) {
    const int64_t w = picture.cx, h = picture.cy, aw = area.width(), ah = area.height();
    if (w <= 0 || h <= 0 || aw <= 0 || ah <= 0) return {area.left, area.top, area.left, area.top};
    int64_t dw, dh;
    if (w > h) {
        // Wider than high: the area's height first, then its width when that is too wide.
        dh = ah;
        dw = w * ah / h;
        if (dw > aw) dw = aw, dh = h * aw / w;
    } else {
        dw = aw;
        dh = h * aw / w;
        if (dh > ah) dh = ah, dw = w * ah / h;
    }
    const int x = area.left + static_cast<int>((aw - dw) / 2);
    const int y = area.top + static_cast<int>((ah - dh) / 2);
    return Rect::fromSize(x, y, static_cast<int>(dw), static_cast<int>(dh));
}

void CNowPlayingPage::OnPaint() {
    Canvas* c = paintCanvas();
    if (!c || m_picture.isNull()) return;
    const Rect dst = FitPicture(m_picture.size(), PictureArea());
    if (dst.width() > 0 && dst.height() > 0) c->stretchBlit(dst, m_picture, m_picture.rect(), true);
}

std::string CNowPlayingPage::FormatTime(int64_t units) {
    // Part seconds are cut off and negative times count as zero: 36610000000 units are 3661
    // seconds, shown as 01:01:01. Hours are not wrapped and may take more than two digits.
    const int64_t seconds = std::max<int64_t>(units, 0) / kUnitsPerSecond;
    char text[64];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02d:%02d", seconds / 3600, static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return text;
}
