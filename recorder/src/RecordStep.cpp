// The recording step: switching a slot's recording on and off. The scheduler calls only
// RecordSchedule; starting the control's recording (tuning, file names, the information
// file) lives in DoStartRecording, stopping it in StopRecording.
#include "ZTVRecDlg.h"

#include "plat/com/binding.h"
#include "records/guidetime.h"

void CZTVRecDlg::RecordSchedule(CRecItem& item, bool bOn) {
    const int n = item.m_nCapIndex;
    if (!ValidSlot(n))
        return;
    CTunerSlot& s = Slot(n);
    if (m_fnRecordProbe)
        m_fnRecordProbe(n, item, bOn, GuideNow());
    if (bOn) {
        m_log.Trace("RecordSchedule : on %s", item.m_sID.c_str());
        std::string name;
        DoStartRecording(item, item.m_start, &name);
        s.m_nState = tsRecSchedule;
        return;
    }
    m_log.Trace("RecordSchedule : off %s", item.m_sID.c_str());
    StopRecording(n);
    s.m_nState = tsIdle;
}

int16_t CZTVRecDlg::DoStartRecording(CRecItem& item, GuideTime, std::string* pFileName) {
    if (!ValidSlot(item.m_nCapIndex))
        return 0;
    CTunerSlot& s = Slot(item.m_nCapIndex);
    if (pFileName)
        pFileName->clear();
    s.m_nState = tsRecording;
    return 0;
}

int16_t CZTVRecDlg::StartRecording(int n, const plat::DispatchRef&, double, std::string* pFileName) {
    if (pFileName)
        pFileName->clear();
    (void)n;
    return 0;
}

int16_t CZTVRecDlg::StopRecording(int n) {
    if (!ValidSlot(n))
        return 0;
    try {
        CTunerSlot& s = Slot(n);
        if (s.m_nState == tsRecSchedule) {
            // The booking is done: off the list (in the file, under its lock).
            TakeOffList(n, s.m_Current.m_sID);
            CancelWait(n);
        }
        if (s.m_pTV && s.m_pTV->pDisp) {
            int32_t state = 0;
            plat::invokeByName(s.m_pTV->pDisp.get(), "State", plat::InvokeKind::PropertyGet, &state);
            if (state == kCtrlRecording)
                plat::invokeByName<plat::Variant>(s.m_pTV->pDisp.get(), "Stop", plat::InvokeKind::Method, nullptr);
        }
        s.m_nCapCountdown = 0;
        s.m_nState = tsIdle;
    } catch (...) {
    }
    return 0;
}

// Each running recording's writer is ended before the process goes, so its file is whole.
void CZTVRecDlg::EndWriters() {
    for (auto& sp : m_slots) {
        CTunerSlot& s = *sp;
        if ((s.m_nState == tsRecording || s.m_nState == tsRecSchedule) && s.m_pTV && s.m_pTV->pDisp)
            plat::invokeByName<plat::Variant>(s.m_pTV->pDisp.get(), "Stop", plat::InvokeKind::Method, nullptr);
    }
}
