#pragma once
// One tuner slot of the service: its schedules, the booking it waits for or records, its
// wake thread and the TV control it lends to clients.
#include <memory>
#include <string>
#include <vector>

#include "RecDefs.h"
#include "plat/com/object.h"
#include "records/records.h"
#include "thread/timerthreads.h"
#include "tv/TunerSettings.h"

// The slot's control: the object the service calls and hands out (in this process the
// control's IZTVCtrl and its IDispatch are one object).
struct CControlRef {
    plat::DispatchRef pDisp;
};

class CTunerSlot {
public:
    CTunerSettings m_Settings;
    int m_nState = tsIdle;
    CRecItem m_Current;
    int m_nCapCountdown = 0;
    std::string m_sCapName;
    CWakeTimerThread m_WakeThread;
    std::unique_ptr<CControlRef> m_pTV;
    int m_nHolds = 0;
    int32_t m_hParent = 0;
    std::vector<CRecItem> m_Schedules;
    bool m_bHandedOut = false;

    // The instant (guide time) the armed wait ends; 0 when none is armed.
    GuideTime m_nArmedAt = 0;
    // When the running recording of m_Current is switched off (the gap rule applied).
    GuideTime m_nStopAt = 0;
    // Whether the armed wait is for the end of the recording (else for a start).
    bool m_bWaitIsEnd = false;
    // Whether the armed wait is for the preparation ahead of a start.
    bool m_bWaitIsPrepare = false;

    // ---- preparing a start ahead of its instant ----
    // How long the last preparation (control, settings, graph, tuning) took, ms; 0 before
    // the first.
    int64_t m_nPrepareMs = 0;
    // The last preparation on a control that was ready (a tuning only), ms of the suite's
    // clock: a tuning to another channel, and one to the channel the control showed already
    // (a booking tunes it again; a digital tuner then awaits the multiplex's tables afresh,
    // which may take seconds longer). A hand-over is estimated by the tuning of its kind.
    int64_t m_nRetuneMs = 0;
    int64_t m_nRetuneSameMs = 0;
    // The last beginning (the control's start of writing), ms of the suite's clock.
    int64_t m_nBeginMs = 0;
    // How long the control takes to stop writing when told to, ms (0: not measured yet).
    int64_t m_nStopMs = 0;
    // The booking whose recording is prepared and waits for its instant ("" when none),
    // with what the preparation found for it.
    std::string m_sPreparedId;
    CRecItem m_Prepared;
    std::string m_sPreparedExt;
    bool m_bPreparedCapNow = false;
    // The control was initialised by this service and has not been handed out since: a
    // later recording uses it as it is instead of building its graph again.
    bool m_bControlReady = false;

    // ---- the running recording ----
    // The control was made by the recording start (not lent to a client first).
    bool m_bCreatedHere = false;
    // The settings document as the control sees it (kept while the control may use it).
    plat::DispatchRef m_pSettingsDom;
    // The information file written beside the running recording.
    std::string m_sInfoPath;
    // This recording counts towards keeping the computer awake.
    bool m_bHoldsAwake = false;
    // The last start found the control not recording: the booking is not reported as recording.
    bool m_bStartFailed = false;
};
