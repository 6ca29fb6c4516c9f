/*
 * Turns one guide programme into a repeating recording rule. Open keeps a copy of the programme
 * and builds a popup with rows for device, period and type; Enter and the buttons all lead to
 * Book. Book reads the rows through MakeRule while the popup still exists, adds the rule to the
 * frame's series, saves them and has the recorder update before the schedules are loaded again.
 * Each path through Book closes the popup.
 */
#include "shelltv/serrecording.h"

#include <string>
#include <vector>

#include "app/mainframe.h"
#include "plat/dialog/common.h"
#include "plat/ui/messages.h"
#include "providers/dispatch.h"
#include "shelltv/epgview.h"
#include "shelltv/guiderecs.h"

namespace {

constexpr int kRowMargin = 20;
// The window of the frame's view that has the keyboard: the guide grid, else the list window,
// else the frame.
plat::Window* MainViewWindow(CMainFrame& f) {
    if (f.m_pEPGView && f.m_pEPGView->exists()) return f.m_pEPGView;
    if (f.m_pListWnd && f.m_pListWnd->exists()) return f.m_pListWnd;
    return f.exists() ? &f : nullptr;
}

}  // namespace

CSerRecording::CSerRecording(CMainFrame* frame) : m_pFrame(frame) {}

CSerRecording::~CSerRecording() = default;

CMainFrame* CSerRecording::Frame() const { return GuideRecFrame(m_pFrame); }

// An open popup is destroyed and built anew, so its rows start from their defaults for the new
// programme.
bool CSerRecording::Open(CMainFrame& frame, const CChanProgData& programme) {
    m_Programme.Assign(programme);
    if (exists()) DestroyWindow();
    if (!CreateEx(frame)) return false;
    ShowOnTop();
    return true;
}

bool CSerRecording::CreateEx(CMainFrame& frame) {
    m_pFrame = &frame;
    if (!CreatePopup(frame, "NuvadexSerRecording")) return false;
    // A device is asked for only when the order names a second tuner. Without this row MakeRule
    // takes the first tuner in the order.
    if (frame.m_arTunerOrder[1] != -1) {
        AddRow(m_wndDevice, kDeviceRow, "@Use Capture Device", kRowMargin);
        m_wndDevice.ResetContent();
        // Each row carries its device number as item data, because the position in the priority
        // order need not equal that number.
        for (int device : RecordingPriority(frame))
            m_wndDevice.SetItemData(m_wndDevice.AddString(CaptureDeviceName(frame, device)), device);
        m_wndDevice.m_nCurRow = 0;
    }
    AddRow(m_wndPeriod, kPeriodRow, "@Period", kRowMargin);
    m_wndPeriod.ResetContent();
    for (const char* period : {"@Weekly", "@Daily", "@Weekdays"}) m_wndPeriod.AddString(period);
    m_wndPeriod.m_nCurRow = 0;
    AddRow(m_wndType, kTypeRow, "@Type", kRowMargin);
    m_wndType.ResetContent();
    for (const char* type : {"@This program on this Channel", "@Any Program on this Channel"}) m_wndType.AddString(type);
    m_wndType.m_nCurRow = 0;
    FinishLayout(frame, {"@OK", "@Cancel"});
    FocusIndex(0);
    return true;
}

// Enter cancels only on the second button; on a row or on OK it books.
void CSerRecording::OnEnter() {
    if (ButtonRowFocused() && m_nSelButton == 1) Book(false);
    else Book(true);
}

void CSerRecording::OnButton(int index) { Book(index == 0); }

CSerItem CSerRecording::MakeRule(CMainFrame& f) const {
    CSerItem rule;
    const CChannelData& c = m_Programme.m_Channel;
    rule.m_start = m_Programme.m_Prog.m_start;
    rule.m_end = m_Programme.m_Prog.m_end;
    rule.m_sChannelID = c.m_sId;
    rule.m_sChannelMapID = c.m_sMapId;
    rule.m_sChannelName = c.m_sDesc;
    rule.m_nChannelNumber = c.m_nNumber;
    rule.m_sProgName = m_Programme.m_Prog.m_sProgName;
    rule.m_nCapIndex = m_wndDevice.exists() ? m_wndDevice.GetItemData(m_wndDevice.GetCurSel()) : f.m_arTunerOrder[0];
    rule.m_sProfile = f.m_sCurLineup;
    rule.m_nOptions = 0;
    // The row position plus one, so the order of the texts in CreateEx fixes the stored number:
    // weekly 1, daily 2, weekdays 3. The type below works alike, with 1 for this program and 2 for
    // any.
    rule.m_nTime = m_wndPeriod.GetCurSel() + 1;
    rule.m_nType = m_wndType.GetCurSel() + 1;
    // The device's lead-in and lead-out, as a booking on it takes them (none without its settings).
    const CRecItem onDevice = f.MakeBooking(m_Programme, rule.m_nCapIndex);
    rule.m_nBeforeGap = onDevice.m_nBeforeGap;
    rule.m_nAfterGap = onDevice.m_nAfterGap;
    // The id is made last, when the other fields are filled.
    rule.MakeId();
    return rule;
}

void CSerRecording::Book(bool bBook) {
    CMainFrame* f = bBook ? Frame() : nullptr;
    if (!f) {
        OnCancel();
        return;
    }
    if (plat::Window* view = MainViewWindow(*f)) view->setFocus();
    const CSerItem rule = MakeRule(*f);
    {
        plat::WaitCursor wait;
        // One locked change of Series.xml (also without the service, which reads it when it
        // starts); the service, started when it does not run, makes the rule's schedules.
        f->m_arSeries.push_back(rule);
        f->SaveSeries();
        f->ConnectRecorder();
        // After a failed update the recorder is connected again, but the update itself is not
        // repeated.
        if (f->m_recorder && !CRecDispatch(f->m_recorder).UpdateSeries(rule.m_nCapIndex)) f->ConnectRecorder();
        if (f->m_pTVView && f->m_pTVView->HasWindow() && f->m_pTVView->m_bServerMode) f->m_pTVView->NotifyAll();
        f->LoadSchedules();
        f->RepaintAll();
    }
    if (plat::Window* view = MainViewWindow(*f)) {
        view->setFocus();
        view->invalidate();
    }
    OnCancel();
}
