/*
 * Supplies the scheduled list with two alternative sets of rows, bookings and series rules, and
 * carries out the commands on them. SyncRows copies both from the frame and renews them when the
 * frame's guide state stamp changes; the methods that use an index call it first, directly or
 * through GetDataCount. m_bSeries, switched by ChangePickList, decides which set the rows, Enter
 * and delete refer to. InitData refreshes the frame's own schedules, or requests them from the
 * server shell in client mode.
 */
#include "shelltv/shedlist.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "plat/base/text.h"
#include "plat/ui/messages.h"
#include "providers/dispatch.h"
#include "records/guidetime.h"

namespace {

bool IsClient(const CMainFrame& f) { return f.m_pTVView && f.m_pTVView->m_bClientMode; }
bool IsServer(const CMainFrame& f) { return f.m_pTVView && f.m_pTVView->m_bServerMode; }

// The index of the list window's cursor; -1 without a window or a cursor row.
int CursorIndex(const CMainFrame& f) {
    const CViewListWnd* w = f.m_pViewList.get();
    if (!w || w->m_nCursorRow == -1 || w->m_nCursorCol == -1) return -1;
    return w->m_nCurIndex;
}

}  // namespace

// --- the provider ---------------------------------------------------------------------------------

CShedListDataProvider::CShedListDataProvider(CMainFrame* frame) : m_ManSchedule(frame), m_pFrame(frame) {}

CShedListDataProvider::~CShedListDataProvider() = default;

CMainFrame* CShedListDataProvider::Frame() const { return GuideRecFrame(m_pFrame); }

// Renewing the rows destroys the old row objects, so a pointer from GetDataRec must not be kept
// across a later call that syncs.
void CShedListDataProvider::SyncRows() {
    CMainFrame* f = Frame();
    const uint64_t stamp = f ? f->GuideStateStamp() : 0;
    // The flag is needed besides the stamp: it makes the first call build the rows, and InitData
    // clears it to force a rebuild.
    if (m_bRowsMade && stamp == m_nRowsStamp) return;
    m_arBookings.clear();
    m_arRules.clear();
    if (f) {
        std::vector<CRecItem> sorted;
        for (const auto& tuner : f->m_arTunerSchedules)
            for (const CRecItem& s : tuner)
                if (!s.m_bCanceled) InsertByStart(sorted, s);  // a cancelled booking records nothing
        // The bookings of all tuners form one list by start: one at 19:00 on the second tuner
        // comes before one at 20:00 on the first.
        for (CRecItem& s : sorted) m_arBookings.push_back(std::make_unique<CRecItemRec>(std::move(s), m_pFrame));
        for (const CSerItem& r : f->m_arSeries) m_arRules.push_back(std::make_unique<CSerItemRec>(r, m_pFrame));
    }
    m_nRowsStamp = stamp;
    m_bRowsMade = true;
}

int CShedListDataProvider::GetDataCount(int nList) {
    (void)nList;
    SyncRows();
    return static_cast<int>(m_bSeries ? m_arRules.size() : m_arBookings.size());
}

// The provider keeps ownership of the row. A bad index gives null and is logged only the first
// time, so repeated requests do not fill the log.
_CDataRec* CShedListDataProvider::GetDataRec(int nIndex, int nList) {
    const int count = GetDataCount(nList);
    if (nIndex < 0 || nIndex >= count) {
        if (!m_bIndexLogged)
            if (CMainFrame* f = Frame()) f->LogMessage(plat::strprintf("Scheduled list: no row %d of %d", nIndex, count));
        m_bIndexLogged = true;
        return nullptr;
    }
    const size_t i = static_cast<size_t>(nIndex);
    if (m_bSeries) return m_arRules[i].get();
    return m_arBookings[i].get();
}

_CBasicPanelStyle* CShedListDataProvider::GetViewPanel() { return CurrentViewMainPanel(); }

// Loads the schedules, merges the tuners' bookings by start, drops the cancelled ones, asks the
// recorder for each state and hands the result back through SetSchedules.
void CShedListDataProvider::InitData() {
    CMainFrame* f = Frame();
    if (!f) return;
    if (IsClient(*f)) {
        // The server shell's answer fills the lists later.
        if (m_pLink) m_pLink->RequestSchedules();
        return;
    }
    f->LoadSchedules();
    f->LoadSeries();
    std::vector<CRecItem> sorted;
    for (const auto& tuner : f->m_arTunerSchedules)
        for (const CRecItem& s : tuner) InsertByStart(sorted, s);
    std::vector<CRecItem> kept;
    kept.reserve(sorted.size());
    for (CRecItem& s : sorted) {
        if (s.m_bCanceled) continue;
        // The id has to be made first, because GetState below asks for the booking by it.
        s.MakeId();
        if (f->m_recorder) {
            int16_t state = 0;
            // When the call fails the booking keeps its stored status, and the recorder is
            // connected again for those that follow.
            if (CRecDispatch(f->m_recorder).GetState(s.m_nCapIndex, s.m_sID, &state)) s.m_nStatus = state;
            else f->ConnectRecorder();
        }
        kept.push_back(std::move(s));
    }
    f->SetSchedules(std::move(kept));
    m_bRowsMade = false;
}

// Opens the guide at the channel and start of the selected booking. A series rule opens nothing,
// yet Enter still returns true for it.
bool CShedListDataProvider::OnKey(uint32_t nKey, int nList) {
    (void)nList;
    if (nKey != plat::VK_RETURN) return false;
    if (m_bSeries) return true;
    try {
        CMainFrame* f = Frame();
        if (!f) return false;
        const int at = CursorIndex(*f);
        SyncRows();
        if (at < 0 || m_arBookings.empty() || static_cast<size_t>(at) >= m_arBookings.size()) return false;
        // A page whose list panel has its own command for Enter: the list window ran it for
        // this row; the guide does not open over it.
        if (const _CBasicPanelStyle* panel = CurrentViewMainPanel(); panel && !panel->m_sOnSelect.empty()) return true;
        const CRecItemRec& b = *m_arBookings[static_cast<size_t>(at)];
        // Channel and start are copied, so they stay valid if the rows are renewed while the guide
        // opens.
        const std::string channel = b.m_sChannelID;
        const int64_t start = b.m_start;
        f->InitGuideView(&channel, &start, {});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CShedListDataProvider::OnCommand(std::string_view sCommand, int nParam) {
    (void)nParam;
    CMainFrame* f = Frame();
    if (!f) return false;
    if (plat::iequals(sCommand, "_scheduled_add_manual_")) {
        // A first entry of -1 means no tuner is set for recording, so the user gets a message
        // instead of the manual schedule window.
        if (f->m_arTunerOrder[0] == -1) {
            f->PopMessage("@No device was selected for recording.\nPlease select recording priority in Configuration "
                          "Application.",
                          0);
            return true;
        }
        if (!m_ManSchedule.Open(*f)) f->LogMessage("The manual schedule window could not be made");
        return false;
    }
    if (plat::iequals(sCommand, "_scheduled_delete_")) return DeleteCurrent(*f);
    return false;
}

// Rows are synced before the cursor is used, so its index refers to current rows. A rule is always
// confirmed, a booking only when it belongs to a series. The result is true even when nothing was
// deleted.
bool CShedListDataProvider::DeleteCurrent(CMainFrame& f) {
    SyncRows();
    const int at = CursorIndex(f);
    if (m_bSeries) {
        if (at < 0 || m_arRules.empty() || static_cast<size_t>(at) >= m_arRules.size()) return true;
        if (f.PopMessage("@Are you sure you want to cancel this series ?", 4) != 1) return true;
        // Copied out of the row, because cancelling changes the frame's series and the rows may be
        // rebuilt from them.
        const CSerItem rule = *m_arRules[static_cast<size_t>(at)];
        f.CancelSeriesRule(rule);
        if (IsServer(f) && m_pLink) m_pLink->NotifyAll();
    } else {
        if (at < 0 || m_arBookings.empty() || static_cast<size_t>(at) >= m_arBookings.size()) return true;
        const CRecItem booking = *m_arBookings[static_cast<size_t>(at)];
        if (!booking.m_sSeries.empty() &&
            f.PopMessage("@!This show is part of a series!\n@!Are you sure you want to cancel the recording ?!", 4) != 1)
            return true;
        // A client sends the cancellation to the server and also cancels the booking in its own
        // frame.
        if (IsClient(f) && m_pLink) m_pLink->SendCancel(booking);
        f.CancelBooking(booking, true);
    }
    ClampCursor(f);
    return true;
}

void CShedListDataProvider::ClampCursor(CMainFrame& f) {
    CViewListWnd* w = f.m_pViewList.get();
    if (!w) return;
    // Counting syncs the rows, so this is the number left after the cancellation.
    const int count = GetDataCount(-1);
    if (count == 0) {
        // With index and row at -1, CursorIndex reports no row, and Enter and delete find nothing
        // to act on.
        w->m_nCurIndex = -1;
        w->m_nCursorRow = -1;
        w->m_nCursorCol = 0;
        w->m_nTopRow = 0;
    } else {
        CGenDataWnd::CGridLayout g;
        const int cols = w->CalcLayout(g) ? std::max(1, g.nColumns) : 1;
        const int at = std::clamp(w->m_nCurIndex, 0, count - 1);
        // The first row shown lies past the list: the view moves back one row.
        if (w->m_nTopRow * cols > count - 1 && w->m_nTopRow > 0) --w->m_nTopRow;
        // Row and column follow from the index. With two columns, four rows left, index 4 and top
        // row 2, the top row becomes 1 because 2 * 2 exceeds 3; the index becomes 3, giving row 3
        // / 2 - 1 = 0 and column 1.
        w->m_nCurIndex = at;
        w->m_nCursorRow = at / cols - w->m_nTopRow;
        w->m_nCursorCol = at % cols;
    }
    if (w->exists()) w->invalidate();
}

bool CShedListDataProvider::OnSelChanged(int nIndex, int nList) {
    (void)nIndex, (void)nList;
    return true;
}

void CShedListDataProvider::ChangePickList(std::string_view sFunc, std::string_view sID) {
    if (sFunc != "_scheduled_type_") return;
    // An unknown id keeps the current set, though the view is still reset. GetPickListId gives
    // back these same two ids, so they must match.
    if (sID == "_scheduled_series_") m_bSeries = true;
    else if (sID == "_scheduled_item_") m_bSeries = false;
    CMainFrame* f = Frame();
    if (f && f->m_pViewList && f->m_pViewList->exists()) f->m_pViewList->ResetView();
}

std::string CShedListDataProvider::GetPickListId(std::string_view sFunc) {
    if (sFunc == "_scheduled_type_") return m_bSeries ? "_scheduled_series_" : "_scheduled_item_";
    return {};
}

void CShedListDataProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.emplace_back(kSchedRecType); }
