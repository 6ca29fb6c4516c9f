#include "ZTVRecDlg.h"

#include <algorithm>

#include "plat/base/paths.h"
#include "plat/com/binding.h"
#include "plat/power/waketimer.h"
#include "plat/base/text.h"
#include "records/guidetime.h"

namespace {

GuideTime StartLessGap(const CRecItem& r) {
    return r.m_start - r.m_nBeforeGap;
}
GuideTime EndPlusGap(const CRecItem& r) {
    return r.m_end + r.m_nAfterGap;
}
// The channel a booking is recorded on: its channel record's number, else the schedule's.
int32_t RecordedChannel(const CRecItem& r) {
    return r.m_Channel.m_nNumber != 0 ? r.m_Channel.m_nNumber : r.m_nChannelNumber;
}

} // namespace

CZTVRecDlg::CZTVRecDlg(std::string guideFolder)
    : m_files(guideFolder.empty() ? CScheduleFiles() : CScheduleFiles(std::move(guideFolder))) {
    for (auto& s : m_slots)
        s = std::make_unique<CTunerSlot>();
    ScheduleReadOptions o;
    o.nMissingCapIndex = 0;
    o.bMapIdFromChannel = true;
    m_files.SetReadOptions(o);
    m_sControlLibrary = plat::joinPath(plat::installFolder(), "Components/ZTVCtrl.so");
}

CZTVRecDlg::~CZTVRecDlg() {
    for (auto& s : m_slots)
        s->m_WakeThread.Stop();
}

bool CZTVRecDlg::Create() {
    plat::CreateParams p;
    p.className = "ZTVRecDlg";
    p.title = kRecWindowTitle;
    p.style = plat::WS_POPUP;  // never shown
    if (!create(p))
        return false;
    onMessage(WM_NDX_WAIT_DONE, &CZTVRecDlg::OnWaitFunc);
    onMessage(WM_NDX_QUIT_SERVICE, &CZTVRecDlg::OnQuitService);
    onMessage(WM_NDX_GUIDE_CHANGED, &CZTVRecDlg::OnGuideChanged);
    onMessage(plat::WM_CLOSE, &CZTVRecDlg::OnClose);
    onMessage(WM_NDX_TV_ERROR, &CZTVRecDlg::OnControlError);
    onMessage(WM_NDX_REC_TV_NOTIFY, [](plat::WParam, plat::LParam) { return plat::LResult(0); });
    onMessage(plat::WM_TIMER, [this](plat::WParam id, plat::LParam) {
        if (id == 12)
            OnCapTimer();
        return plat::LResult(0);
    });
    for (plat::MessageId m : {plat::WM_ACTIVATE, plat::WM_ACTIVATEAPP, plat::WM_SETFOCUS})
        onMessage(m, [this](plat::WParam, plat::LParam) {
            show(plat::SW_HIDE);
            enable(false);
            return plat::LResult(0);
        });
    show(plat::SW_HIDE);
    enable(false);
    try {
        LoadSchedules();
    } catch (...) {
    }
    try {
        LoadChannels();
    } catch (...) {
    }
    try {
        UpdateSeries(-1);
    } catch (...) {
    }
    for (int n = 0; n < kSlotCount; ++n)
        Start(n);
    return true;
}

std::string CZTVRecDlg::WakeMode() {
    if (plat::WakeTimer::alarmClockAvailable())
        return "alarm clock";
    if (plat::WakeTimer::wakeHelperAvailable())
        return "alarm clock (wake helper)";
    return "ordinary timer: the computer is not woken for bookings";
}

void CZTVRecDlg::EnableTrace(bool bOn) {
    m_log.EnableTrace(bOn);
    if (bOn)
        m_log.Trace("Wake timers : %s", WakeMode().c_str());
}

// ---- lists ------------------------------------------------------------------------------

void CZTVRecDlg::Distribute(std::vector<CRecItem>& all) {
    for (auto& s : m_slots)
        s->m_Schedules.clear();
    // The file is in start order; bookings of other tuners stay in the file, untouched.
    for (CRecItem& r : all)
        if (ValidSlot(r.m_nCapIndex))
            m_slots[static_cast<size_t>(r.m_nCapIndex)]->m_Schedules.push_back(std::move(r));
}

void CZTVRecDlg::LoadSchedules() {
    std::vector<CRecItem> all;
    m_files.LoadSchedules(all);
    Distribute(all);
}

void CZTVRecDlg::TakeOffList(int n, const std::string& sID) {
    std::vector<CRecItem> all;
    const auto res = m_files.UpdateSchedules(
        [&](std::vector<CRecItem>& list) {
            auto it = std::find_if(list.begin(), list.end(), [&](const CRecItem& r) {
                return r.m_nCapIndex == n && r.m_sID == sID && !r.m_bCanceled;
            });
            if (it == list.end())
                return false;
            list.erase(it);
            return true;
        },
        &all);
    if (res.ok())
        Distribute(all);
}

// ---- the scheduler ----------------------------------------------------------------------

// The first booking in start order that is not canceled and still has time to record.
const CRecItem* CZTVRecDlg::PickNext(int n, GuideTime now) const {
    for (const CRecItem& r : m_slots[static_cast<size_t>(n)]->m_Schedules)
        if (!r.m_bCanceled && StopInstant(n, r) > now)
            return &r;
    return nullptr;
}

// A recording ends at its end plus gap, unless another booking of the slot needs the tuner
// earlier: then at that booking's start less gap, but never before its own end. So an
// after-gap never eats the next programme, and the next recording starts right then.
GuideTime CZTVRecDlg::StopInstant(int n, const CRecItem& item) const {
    GuideTime stop = EndPlusGap(item);
    if (stop < item.m_end)
        stop = item.m_end;  // a negative after-gap
    for (const CRecItem& r : m_slots[static_cast<size_t>(n)]->m_Schedules) {
        if (r.m_bCanceled || r.m_sID == item.m_sID || r.m_end <= item.m_end)
            continue;
        const GuideTime need = std::max(item.m_end, StartLessGap(r));
        if (need < stop)
            stop = need;
    }
    return stop;
}

void CZTVRecDlg::Arm(int n, GuideTime at, bool bEnd, bool bPrepare) {
    CTunerSlot& s = Slot(n);
    s.m_nArmedAt = at;
    s.m_bWaitIsEnd = bEnd;
    s.m_bWaitIsPrepare = bPrepare;
    const int64_t wakeMs = GuideToSystemTime(at) * 1000 - EarlyMs(n, at, bEnd);
    if (!s.m_WakeThread.SetUpAndStartAt(handle(), static_cast<plat::WParam>(n), wakeMs))
        m_log.Trace("Arm : slot %d could not arm its timer", n);
    else
        m_log.Trace("Arm : slot %d wakes at %lld", n, static_cast<long long>(wakeMs));
}

int64_t CZTVRecDlg::EarlyMs(int n, GuideTime at, bool bEnd) const {
    const CTunerSlot& s = *m_slots[static_cast<size_t>(n)];
    if (!bEnd) {
        // Only a start whose preparation is done begins early.
        if (s.m_bWaitIsPrepare || s.m_sPreparedId.empty() || s.m_sPreparedId != s.m_Current.m_sID)
            return 0;
        return std::clamp<int64_t>(s.m_nBeginMs > 0 ? s.m_nBeginMs : m_nDefaultBeginMs, 0, kMaxBeginMs);
    }
    // Only a recording that runs on a control stops early.
    if (!s.m_pTV || s.m_bStartFailed)
        return 0;
    // A hand-over: another booking of the tuner starts at this end.
    const auto next = std::find_if(s.m_Schedules.begin(), s.m_Schedules.end(), [&](const CRecItem& r) {
        return !r.m_bCanceled && r.m_sID != s.m_Current.m_sID && StartLessGap(r) == at;
    });
    // The file ends when the control has stopped writing; on a hand-over the gap to the next
    // recording's first picture (a tuning and a beginning) is shared between the two.
    const int64_t stop = s.m_nStopMs > 0 ? s.m_nStopMs : m_nDefaultStopMs;
    if (next == s.m_Schedules.end())
        return std::clamp<int64_t>(stop, 0, 1500);
    const int64_t begin = s.m_nBeginMs > 0 ? s.m_nBeginMs : m_nDefaultBeginMs;
    // The tuning the hand-over makes: to the next booking's channel, or the same one again.
    const int64_t retune = RecordedChannel(*next) == RecordedChannel(s.m_Current) ? s.m_nRetuneSameMs : s.m_nRetuneMs;
    // The writer's last buffers reach the file after the control's stop returns: a margin.
    return std::clamp<int64_t>(stop + (retune + begin) / 2 + kHandOverMarginMs, 0, 2500);
}

void CZTVRecDlg::CancelWait(int n) {
    CTunerSlot& s = Slot(n);
    s.m_WakeThread.Stop();  // the thread wakes at once: a bounded wait
    s.m_nArmedAt = 0;
}

// Start's steps after the pick: record at once when the start less gap has passed, else
// wait for it.
void CZTVRecDlg::Proceed(int n, const CRecItem& next, GuideTime now) {
    CTunerSlot& s = Slot(n);
    s.m_Current = next;
    if (StartLessGap(s.m_Current) < now) {
        s.m_nStopAt = StopInstant(n, s.m_Current);
        RecordSchedule(s.m_Current, true);
        Arm(n, s.m_nStopAt, true);
        return;
    }
    s.m_nState = tsWaiting;
    const GuideTime at = StartLessGap(s.m_Current);
    if (!s.m_bHandedOut && at - now >= 3600)
        FreeTV(n);
    // The control, the tuning and the settle take their time: they begin that long ahead,
    // so that the recording itself begins at its instant.
    const GuideTime prepareAt = at - PrepareLead(n);
    if (prepareAt <= now) {
        PrepareAndWait(n);
        return;
    }
    Arm(n, prepareAt, false, true);
}

void CZTVRecDlg::PrepareAndWait(int n) {
    CTunerSlot& s = Slot(n);
    TraceFn("CZTVRecDlg::OnWaitFunc", "preparing");
    try {
        if (!PrepareRecording(s.m_Current, s.m_Current.m_start))
            s.m_sPreparedId.clear();
    } catch (...) {
        s.m_sPreparedId.clear();
    }
    s.m_nState = tsWaiting;
    Arm(n, StartLessGap(s.m_Current), false);
}

int16_t CZTVRecDlg::Start(int n) {
    if (!ValidSlot(n))
        return 0;
    try {
        CTunerSlot& s = Slot(n);
        if (s.m_Schedules.empty()) {
            if (!s.m_bHandedOut)
                FreeTV(n);
            return 0;
        }
        if (s.m_nState == tsRecSchedule) {
            // A running recording goes on; only its end is armed again.
            s.m_nStopAt = StopInstant(n, s.m_Current);
            Arm(n, s.m_nStopAt, true);
            return 0;
        }
        CancelWait(n);
        s.m_nState = tsIdle;
        const GuideTime now = GuideNow();
        const CRecItem* next = PickNext(n, now);
        if (!next) {
            if (!s.m_bHandedOut)
                FreeTV(n);
            return 0;
        }
        Proceed(n, CRecItem(*next), now);
    } catch (...) {
    }
    return 0;
}

int16_t CZTVRecDlg::Stop(int n) {
    if (!ValidSlot(n))
        return 0;
    try {
        CTunerSlot& s = Slot(n);
        CancelWait(n);
        if (s.m_nState == tsRecording || s.m_nState == tsRecSchedule)
            RecordSchedule(s.m_Current, false);
        s.m_nState = tsIdle;
    } catch (...) {
    }
    return 0;
}

int16_t CZTVRecDlg::Update(int n) {
    if (!ValidSlot(n))
        return 0;
    try {
        CTunerSlot& s = Slot(n);
        const bool recording = s.m_nState == tsRecSchedule;
        const std::string id = s.m_Current.m_sID;
        LoadSchedules();
        if (!recording)
            return Start(n);
        // The recording goes on in its file; a changed end (or a new neighbour) re-arms it.
        for (const CRecItem& r : s.m_Schedules)
            if (r.m_sID == id) {
                s.m_Current = r;
                break;
            }
        const GuideTime stop = StopInstant(n, s.m_Current);
        if (stop != s.m_nStopAt) {
            s.m_nStopAt = stop;
            Arm(n, stop, true);
        }
    } catch (...) {
    }
    return 0;
}

int16_t CZTVRecDlg::UpdateSchedule(int n, const std::string& sID) {
    if (!ValidSlot(n))
        return 0;
    try {
        CTunerSlot& s = Slot(n);
        LoadSchedules();
        auto it = std::find_if(s.m_Schedules.begin(), s.m_Schedules.end(),
                               [&](const CRecItem& r) { return r.m_sID == sID; });
        if (it == s.m_Schedules.end())
            return 0;
        if (s.m_Current.m_sID != sID)
            return 0;
        if (s.m_nState == tsRecSchedule && !it->m_bCanceled) {
            s.m_Current = *it;
            s.m_nStopAt = StopInstant(n, s.m_Current);
            Arm(n, s.m_nStopAt, true);
            return 0;
        }
        TraceFn("CZTVRecDlg::UpdateSchedule", "stopping the thread");
        CancelWait(n);
        if (s.m_nState == tsRecSchedule)
            RecordSchedule(s.m_Current, false);
        s.m_nState = tsIdle;
        TraceFn("CZTVRecDlg::UpdateSchedule", "starting over");
        Start(n);
    } catch (...) {
    }
    return 0;
}

int16_t CZTVRecDlg::Cancel(int n, const std::string& sID) {
    if (!ValidSlot(n))
        return 0;
    try {
        CTunerSlot& s = Slot(n);
        TraceFn("CZTVRecDlg::Cancel", "searching the record");
        auto has = [&] {
            return std::any_of(s.m_Schedules.begin(), s.m_Schedules.end(),
                               [&](const CRecItem& r) { return r.m_sID == sID; });
        };
        if (!has()) {
            // Another program may have booked it since the last reload.
            LoadSchedules();
            if (!has())
                return 0;
        }
        const bool current = s.m_Current.m_sID == sID && s.m_nState != tsIdle;
        TraceFn("CZTVRecDlg::Cancel", "removing the record");
        std::vector<CRecItem> all;
        const auto res = m_files.UpdateSchedules(
            [&](std::vector<CRecItem>& list) {
                auto it = std::find_if(list.begin(), list.end(), [&](const CRecItem& r) {
                    return r.m_nCapIndex == n && r.m_sID == sID;
                });
                if (it == list.end())
                    return false;
                // A series booking stays, marked, so the rule does not book it again.
                if (it->m_sSeries.empty())
                    list.erase(it);
                else
                    it->m_bCanceled = true;
                return true;
            },
            &all);
        if (res.ok())
            Distribute(all);
        TraceFn("CZTVRecDlg::Cancel", "removed the record");
        if (current) {
            TraceFn("CZTVRecDlg::Cancel", "stopping the thread");
            CancelWait(n);
            if (s.m_nState == tsRecording || s.m_nState == tsRecSchedule) {
                TraceFn("CZTVRecDlg::Cancel", "stopping the recording");
                RecordSchedule(s.m_Current, false);
            }
            s.m_nState = tsIdle;
            TraceFn("CZTVRecDlg::Cancel", "starting over");
            Start(n);
        }
    } catch (...) {
    }
    return 0;
}

int16_t CZTVRecDlg::CancelSeries(int n, const std::string& sID) {
    if (!ValidSlot(n))
        return 0;
    try {
        std::vector<std::string> removed;
        // The rule and its bookings go in one locked step over both files.
        m_files.Update([&](std::vector<CRecItem>& schedules, std::vector<CSerItem>& rules) {
            auto rule = std::find_if(rules.begin(), rules.end(), [&](const CSerItem& r) {
                return r.m_nCapIndex == n && r.m_sID == sID;
            });
            if (rule == rules.end())
                return false;
            for (auto it = schedules.end(); it != schedules.begin();) {
                --it;
                if (it->m_nCapIndex == n && it->m_sSeries == sID) {
                    removed.push_back(it->m_sID);
                    it = schedules.erase(it);
                }
            }
            rules.erase(rule);
            return true;
        });
        LoadSchedules();
        CTunerSlot& s = Slot(n);
        if (s.m_nState != tsIdle &&
            std::find(removed.begin(), removed.end(), s.m_Current.m_sID) != removed.end()) {
            CancelWait(n);
            if (s.m_nState == tsRecording || s.m_nState == tsRecSchedule)
                RecordSchedule(s.m_Current, false);
            s.m_nState = tsIdle;
            Start(n);
        }
    } catch (...) {
    }
    return 0;
}

int16_t CZTVRecDlg::GetState(int n, const std::string& sID) {
    if (!ValidSlot(n))
        return ssUnknown;
    try {
        const CTunerSlot& s = Slot(n);
        if (s.m_nState == tsRecSchedule && s.m_Current.m_sID == sID && !s.m_bStartFailed)
            return ssRecording;
        const GuideTime now = GuideNow();
        for (const CRecItem& r : s.m_Schedules)
            if (r.m_sID == sID)
                return now > r.m_end ? ssPast : ssPending;
    } catch (...) {
    }
    return ssUnknown;
}

bool CZTVRecDlg::CanClose() const {
    return std::none_of(m_slots.begin(), m_slots.end(),
                        [](const auto& s) { return s->m_nState == tsRecSchedule; });
}

int16_t CZTVRecDlg::Close(bool bForce) {
    if (!bForce)
        for (const auto& s : m_slots)
            if (s->m_nState == tsWaiting || (s->m_nState == tsRecSchedule && s->m_pTV))
                return 1;
    post(WM_NDX_QUIT_SERVICE);
    return 0;
}

// ---- messages ---------------------------------------------------------------------------

plat::LResult CZTVRecDlg::OnWaitFunc(plat::WParam wParam, plat::LParam lParam) {
    const int n = static_cast<int>(wParam);
    if (!ValidSlot(n))
        return 0;
    CTunerSlot& s = Slot(n);
    // A message of a wait that has since been re-armed or cancelled.
    if (s.m_nArmedAt == 0 || static_cast<uint32_t>(lParam) != s.m_WakeThread.Generation())
        return 0;
    try {
        TraceFn("CZTVRecDlg::OnWaitFunc", "wait func");
        CancelWait(n);
        const GuideTime now = GuideNow();
        // The end has come; a slot whose control a client took away has already stopped.
        if (s.m_nState == tsRecSchedule || s.m_bWaitIsEnd) {
            if (s.m_nState == tsRecSchedule)
                RecordSchedule(s.m_Current, false);
            const CRecItem* next = PickNext(n, now);
            if (!next) {
                s.m_nState = tsIdle;
                if (!s.m_bHandedOut)
                    FreeTV(n);
                return 0;
            }
            Proceed(n, CRecItem(*next), now);
            return 0;
        }
        if (s.m_bWaitIsPrepare) {
            s.m_bWaitIsPrepare = false;
            if (StopInstant(n, s.m_Current) > now) {
                PrepareAndWait(n);
                return 0;
            }
        }
        // The start has come (or passed, after a suspend): record what is left of it.
        s.m_nStopAt = StopInstant(n, s.m_Current);
        if (s.m_nStopAt <= now) {
            s.m_nState = tsIdle;
            Start(n);
            return 0;
        }
        RecordSchedule(s.m_Current, true);
        Arm(n, s.m_nStopAt, true);
    } catch (...) {
    }
    return 0;
}

plat::LResult CZTVRecDlg::OnControlError(plat::WParam code, plat::LParam) {
    for (int n = 0; n < kSlotCount; ++n) {
        CTunerSlot& s = Slot(n);
        if ((s.m_nState != tsRecSchedule && s.m_nState != tsRecording) || s.m_bStartFailed || !s.m_pTV ||
            !s.m_pTV->pDisp)
            continue;
        int32_t state = 0;
        plat::invokeByName(s.m_pTV->pDisp.get(), "State", plat::InvokeKind::PropertyGet, &state);
        if (state != kCtrlRecording)
            RecordingFailed(n, static_cast<int32_t>(code));
    }
    return 0;
}

// The control stopped the slot's recording on its own: the booking ends as failed (its file
// keeps what was written), the tuner is given back, and the slot goes on to its next booking.
void CZTVRecDlg::RecordingFailed(int n, int32_t code) {
    CTunerSlot& s = Slot(n);
    try {
        std::string last;
        plat::invokeByName(s.m_pTV->pDisp.get(), "LastError", plat::InvokeKind::PropertyGet, &last);
        m_log.Trace("Recording failed : slot %d : %s : error %d : %s", n, s.m_Current.m_sID.c_str(), code, last.c_str());
        if (m_fnRecordFailed)
            m_fnRecordFailed(n, s.m_Current.m_sID, code);
        if (s.m_nState == tsRecSchedule) {
            CancelWait(n);
            RecordSchedule(s.m_Current, false);
        } else {
            s.m_nState = tsIdle;
            HoldAwake(s, false);
        }
        s.m_nState = tsIdle;
        if (!s.m_bHandedOut)
            FreeTV(n);
        Start(n);
    } catch (...) {
    }
}

plat::LResult CZTVRecDlg::OnQuitService(plat::WParam, plat::LParam) {
    // Ends at once and leaves the files as they are, but running recordings are closed
    // first so that no file is left unplayable.
    EndWriters();
    if (m_fnQuit)
        m_fnQuit();
    return 0;
}

plat::LResult CZTVRecDlg::OnGuideChanged(plat::WParam, plat::LParam) {
    UpdateSeries(-1);
    return 0;
}

plat::LResult CZTVRecDlg::OnClose(plat::WParam, plat::LParam) {
    if (m_fnClientHolds && m_fnClientHolds()) {
        show(plat::SW_HIDE);
        return 0;
    }
    for (int n = 0; n < kSlotCount; ++n)
        CancelWait(n);
    if (m_fnClose)
        m_fnClose();
    return 0;
}
