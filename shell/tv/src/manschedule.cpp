#include "shelltv/manschedule.h"

#include <utility>
#include <vector>

#include "app/mainframe.h"
#include "plat/base/text.h"
#include "plat/ui/messages.h"
#include "providers/dispatch.h"
#include "shelltv/guiderecs.h"
#include "tv/TunerSettings.h"

namespace {

constexpr int kRowMargin = 20;

// A channel as the channel row lists it: the name alone for numbers from 10000 on or when the
// name is the number's text, else "number name".
std::string ChannelText(const CChannelData& c) {
    if (c.m_nNumber >= 10000) return c.m_sDesc;
    const std::string number = std::to_string(c.m_nNumber);
    return number == c.m_sDesc ? c.m_sDesc : number + " " + c.m_sDesc;
}

// The guide programme airing on the channel at t: the guide channel whose id is the channel's
// key (ignoring case), its first programme that has begun by t and not ended before it.
const CProgData* ProgrammeAt(const CMainFrame& f, const CChannelData& channel, GuideTime t) {
    const std::string& key = channel.GuideKey();
    for (const auto& g : f.m_arGuideChannels) {
        if (!g || !plat::iequals(g->m_Channel.m_sId, key)) continue;
        for (const auto& p : g->m_arProgs)
            if (p && p->m_start <= t && p->m_end >= t) return p.get();
        return nullptr;
    }
    return nullptr;
}

}  // namespace

CManSchedule::CManSchedule(CMainFrame* frame) : m_pFrame(frame) {}

CManSchedule::~CManSchedule() = default;

CMainFrame* CManSchedule::Frame() const { return GuideRecFrame(m_pFrame); }

bool CManSchedule::Open(CMainFrame& frame) {
    if (exists()) {
        ShowOnTop();
        return true;
    }
    if (!CreateEx(frame)) return false;
    ShowOnTop();
    return true;
}

bool CManSchedule::CreateEx(CMainFrame& frame) {
    m_pFrame = &frame;
    if (!CreatePopup(frame, "NuvadexManSchedule")) return false;
    // The device row only when there is a second device to choose.
    if (frame.m_arTunerOrder[1] != -1) AddRow(m_wndDevice, kDeviceRow, "@Use Capture Device", kRowMargin);
    AddRow(m_wndChannel, kChannelRow, "@Channel", kRowMargin);
    AddRow(m_wndStart, kStartRow, "@Start Time", kRowMargin, CMSList::Kind::Time);
    AddRow(m_wndEnd, kEndRow, "@End Time", kRowMargin, CMSList::Kind::Time);
    m_nEndIndex = m_wndDevice.exists() ? 3 : 2;
    FillRows(frame);
    FinishLayout(frame, {"@OK", "@Cancel"});
    FocusIndex(0);
    return true;
}

void CManSchedule::FillRows(CMainFrame& f) {
    if (m_wndDevice.exists()) {
        m_wndDevice.ResetContent();
        for (int device : RecordingPriority(f))
            m_wndDevice.SetItemData(m_wndDevice.AddString(CaptureDeviceName(f, device)), device);
        m_wndDevice.m_nCurRow = 0;
    }
    m_wndChannel.ResetContent();
    int current = 0;
    const bool tvShown = f.m_pTVView && f.m_pTVView->HasWindow();
    const CTuneProfile* profile =
        tvShown && f.m_pTVView->m_pSettings ? f.m_pTVView->m_pSettings->GetCurProfile() : nullptr;
    if (const CChannelTransArray* lineup = f.m_pCurChannels) {
        for (size_t i = 0; i < lineup->size(); ++i) {
            const CChannelData& c = (*lineup)[i]->m_Channel;
            const int row = m_wndChannel.AddString(ChannelText(c));
            m_wndChannel.SetItemData(row, static_cast<int>(i));
            if (profile && c.m_nNumber == profile->m_nDefaultChannel) current = row;
        }
    }
    m_wndChannel.m_nCurRow = current;
    const plat::LocalTime now = GuideToLocal(GuideNow());
    m_wndStart.SetTime(0, now.hour, now.minute);
    m_wndEnd.SetTime(0, now.hour, now.minute);
}

void CManSchedule::OnRowSpin(CMSList& row, int part, bool down) {
    (void)part;
    (void)down;
    if (&row == &m_wndStart) {
        // The end starts from the start again.
        m_wndEnd.m_nDays = m_wndStart.m_nDays;
        m_wndEnd.m_nHour = m_wndStart.m_nHour;
        m_wndEnd.m_nMinute = m_wndStart.m_nMinute;
        m_wndEnd.m_arRows = m_wndStart.m_arRows;
        m_wndEnd.m_nCurRow = 0;
        m_wndEnd.invalidate();
    } else if (&row == &m_wndEnd && m_wndEnd.m_nDays < m_wndStart.m_nDays) {
        m_wndStart.SetTime(m_wndEnd.m_nDays, m_wndStart.m_nHour, m_wndStart.m_nMinute);
        m_wndStart.invalidate();
    }
}

void CManSchedule::OnEnter() {
    if (ButtonRowFocused() && m_nSelButton == 1) Book(false);
    else Book(true);
}

void CManSchedule::OnButton(int index) { Book(index == 0); }

void CManSchedule::Book(bool bBook) {
    if (!bBook) {
        OnCancel();
        return;
    }
    CMainFrame* f = Frame();
    if (!f) return;
    if (BookNow(*f)) {
        if (exists()) invalidate();
        OnCancel();
    }
}

bool CManSchedule::MakeRecord(CMainFrame& f, GuideTime start, GuideTime end, int capIndex, CRecItem& item,
                              CChanProgData& event) const {
    const CChannelTransArray* lineup = f.m_pCurChannels;
    const int at = m_wndChannel.GetItemData(m_wndChannel.GetCurSel());
    if (!lineup || m_wndChannel.GetCurSel() < 0 || at < 0 || at >= static_cast<int>(lineup->size())) return false;
    const CChannelData& channel = (*lineup)[static_cast<size_t>(at)]->m_Channel;
    // The programme airing at the start, else one carrying only the recording's times.
    event = CChanProgData();
    event.m_Channel = channel;
    CChanProgData source = event;
    if (const CProgData* prog = ProgrammeAt(f, channel, start)) {
        event.m_Prog = *prog;
        source.m_Prog = *prog;
    } else {
        source.m_Prog.m_start = start;
        source.m_Prog.m_end = end;
    }
    // A booking of it on the device (with the device's lead-in and lead-out), for the chosen times.
    item = f.MakeBooking(source, capIndex);
    item.m_sChannelMapID.clear();  // a booking by clock time names the line-up channel only
    item.m_start = start;
    item.m_end = end;
    item.MakeId();
    return true;
}

bool CManSchedule::BookNow(CMainFrame& f) {
    m_nSelButton = 0;
    FocusIndex(0);
    const GuideTime start = m_wndStart.ChosenTime(), end = m_wndEnd.ChosenTime();
    if (end < start) {
        f.PopMessage("@End time cannot be before start time", 0);
        return false;
    }
    if (end == start) {
        f.PopMessage("@Nothing to record !", 0);
        return false;
    }
    // Five hours or more are asked about (the text carries the numbers, then is translated).
    const GuideTime length = end - start;
    const int days = static_cast<int>(length / 86400), hours = static_cast<int>(length / 3600 - days * 24);
    if (days > 0 || hours > 4) {
        const std::string question =
            days == 0    ? plat::strprintf("@Are you sure you want to record %d hours ?", hours)
            : hours == 0 ? plat::strprintf("@Are you sure you want to record %d days ?", days)
                         : plat::strprintf("@Are you sure you want to record %d days and %d hours ?", days, hours);
        if (f.PopMessage(question, 4) != 1) return false;
    }
    const int capIndex = m_wndDevice.exists() ? m_wndDevice.GetItemData(m_wndDevice.GetCurSel()) : f.m_arTunerOrder[0];
    if (capIndex < 0 || capIndex >= static_cast<int>(f.m_arTunerSchedules.size())) {
        f.PopMessage("@No device was selected for recording", 0);
        return false;
    }
    if (!f.IsRecordingSlotFree(start, end, capIndex)) {
        f.PopMessage("@This time is not available for recording", 0);
        return false;
    }
    CRecItem item;
    CChanProgData event;
    if (!MakeRecord(f, start, end, capIndex, item, event)) {
        // No channel to record: nothing is stored.
        f.LogMessage("Manual recording: no channel to record, nothing booked");
        return false;
    }
    if (f.HasEventActions(2, 106)) f.FireTVEvent(106, event);
    if (f.m_pTVView && f.m_pTVView->m_bClientMode) {
        // The link server books it; the list shows it meanwhile.
        InsertByStart(f.m_arTunerSchedules[static_cast<size_t>(capIndex)], item);
        ++f.m_nScheduleChanges;
        f.m_pTVView->SendBooking(capIndex, item.m_sChannelID, item.m_start);
    } else {
        // Written in one locked change whether or not the service runs; the service (started
        // when it does not run) reads it then, and the booking's state is asked.
        f.ConnectRecorder();
        // A file that cannot be changed books nothing (logged): the popup stays open.
        if (!f.BookProgrammes({item})) return false;
        if (f.m_recorder) {
            int16_t state = 0;
            if (!CRecDispatch(f.m_recorder).GetState(capIndex, item.m_sID, &state)) f.ConnectRecorder();
            for (CRecItem& s : f.m_arTunerSchedules[static_cast<size_t>(capIndex)])
                if (s.m_sID == item.m_sID) s.m_nStatus = state;
            ++f.m_nScheduleChanges;
        }
        if (f.m_pTVView && f.m_pTVView->HasWindow() && f.m_pTVView->m_bServerMode) f.m_pTVView->NotifyAll();
    }
    if (f.m_pListWnd && f.m_pListWnd->exists()) f.m_pListWnd->invalidate();
    return true;
}
