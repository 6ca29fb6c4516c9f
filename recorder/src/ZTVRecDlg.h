#pragma once
// The service's hidden window titled "ZTVRec": the ten tuner slots, their schedules and
// wake timers, the controls lent to clients. Everything runs on the main thread.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecDefs.h"
#include "TunerSlot.h"
#include "plat/base/paths.h"
#include "plat/com/runtime.h"
#include "plat/power/inhibitor.h"
#include "plat/ui/window.h"
#include "records/schedules.h"
#include "trace/tracelog.h"

class CZTVRecDlgAutoProxy;

class CZTVRecDlg : public plat::Window {
public:
    // guideFolder: where Schedules.xml and Series.xml live (default: the data folder's Guide).
    explicit CZTVRecDlg(std::string guideFolder = {});
    ~CZTVRecDlg() override;

    // Creates the hidden window, reads the schedules and arms every slot.
    bool Create();

    // --- schedule lists (locked read-modify-write through CScheduleFiles) ---------------
    void LoadSchedules();
    const CScheduleFiles& Files() const { return m_files; }

    // --- scheduler ------------------------------------------------------------------------
    int16_t Start(int n);
    int16_t Stop(int n);
    int16_t Update(int n);
    int16_t UpdateSchedule(int n, const std::string& sID);
    int16_t Cancel(int n, const std::string& sID);
    int16_t CancelSeries(int n, const std::string& sID);
    int16_t GetState(int n, const std::string& sID);
    int16_t UpdateSeries(int n);
    bool CanClose() const;
    // 1 refused (a slot waits, or records a booking with its control), 0 accepted.
    int16_t Close(bool bForce);

    // --- controls for clients -----------------------------------------------------------
    int16_t GetTV(int n, plat::DispatchRef* ppDisp);
    int16_t FreeTV(int n);
    int16_t CheckFreeTV(int n);
    int16_t GetRunningTV(int n, plat::DispatchRef* ppDisp);
    int16_t SetTVParent(int n, int32_t hPar);
    int16_t GoForward(int n, int32_t lGap);
    int16_t GoBackward(int n, int32_t lGap);
    int16_t DrawOnScreen(int n, int32_t hBitmap, int32_t x, int32_t y, int32_t w, int32_t h, int32_t nAlpha);
    int16_t ChannelsChanged();

    // --- the recording step -------------------------------------------------------------
    void RecordSchedule(CRecItem& item, bool bOn);
    int16_t DoStartRecording(CRecItem& item, GuideTime start, std::string* pFileName);
    int16_t StartRecording(int n, const plat::DispatchRef& pDoc, double dtDate, std::string* pFileName);
    int16_t StopRecording(int n);
    // The recording's file name by the slot's template (reserved on disk); parts receives
    // the number of names already taken.
    std::string MakeRecordingName(CTunerSettings& settings, const CRecItem& record,
                                  const std::string& extension, int* parts);
    // RecordedPath, or "Recorded TV" in the data folder (created, and kept in settings).
    std::string RecordingFolder(CTunerSettings& settings);
    // Screen-capture countdown, one tick a minute (timer 12).
    void OnCapTimer();
    // Keeping the computer awake: one count over every running recording.
    void HoldAwake(CTunerSlot& s, bool bOn);
    int AwakeCount() const { return m_nAwake; }
    bool AwakeHeld() const { return m_inhibitor.held(); }

    // --- series, channels, guide store ------------------------------------------------
    void LoadChannels();
    // The programme airing on a guide channel at t, from the guide store.
    bool LoadGuideStore(const std::string& channelId, GuideTime t, CProgData& prog);

    // --- messages -----------------------------------------------------------------------
    plat::LResult OnWaitFunc(plat::WParam wParam, plat::LParam lParam);
    plat::LResult OnQuitService(plat::WParam, plat::LParam);
    plat::LResult OnGuideChanged(plat::WParam, plat::LParam);
    plat::LResult OnClose(plat::WParam, plat::LParam);
    // A control reported an error: a slot whose control no longer records has lost its
    // recording (a write that failed, a full disk).
    plat::LResult OnControlError(plat::WParam code, plat::LParam);
    void RecordingFailed(int n, int32_t code);

    // An exception escaping a message handler: running out of memory and other errors are
    // traced and the service runs on (faults of the processor end it with a report).
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;

    CTunerSlot& Slot(int n) { return *m_slots[static_cast<size_t>(n)]; }
    static bool ValidSlot(int n) { return n >= 0 && n < kSlotCount; }
    CTraceLog& Log() { return m_log; }
    // How the wake timers wake the computer (for the log).
    static std::string WakeMode();
    // Switches the trace log; switching on also notes the wake mode.
    void EnableTrace(bool bOn);

    // The automation object while a client holds one (null otherwise).
    CZTVRecDlgAutoProxy* m_pAutoProxy = nullptr;
    // Whether a client program holds the service's object (WM_CLOSE then only hides).
    std::function<bool()> m_fnClientHolds;
    // How the service ends on the quit message (the program: _Exit(0)).
    std::function<void()> m_fnQuit;
    // How it ends on a normal close (the program: leave the message loop).
    std::function<void()> m_fnClose;
    // Sees each switch of the recording step: slot, booking, on or off, the moment.
    std::function<void(int, const CRecItem&, bool, GuideTime)> m_fnRecordProbe;
    // Told of a recording the control ended with an error (slot, booking id, error code).
    std::function<void(int, const std::string&, int32_t)> m_fnRecordFailed;
    // The data folder (settings, "Recorded TV", the guide's Data folder, Logs).
    std::string m_sDataFolder = plat::dataFolder();
    // How long the main thread lets a changed channel settle before recording.
    int m_nTuneSettleMs = 2000;
    // Lead before a start while a tuner has no preparation measured yet, and the bounds.
    int64_t m_nDefaultPrepareMs = 8000;
    static constexpr int64_t kMinPrepareMs = 1000, kMaxPrepareMs = 60000;
    // The control's start of writing, until a tuner's first is measured, and its bound.
    int64_t m_nDefaultBeginMs = 1200;
    int64_t m_nDefaultStopMs = 800;
    static constexpr int64_t kHandOverMarginMs = 400;
    static constexpr int64_t kMaxBeginMs = 3000;
    // Takes a slot's measured start of writing, or stop, into the estimate its next start or
    // end is called ahead by: smoothed, the first measurement with the default, so that one
    // slow start or stop on a busy computer moves the next one only halfway.
    void NoteBegin(int n, int64_t took);
    void NoteStop(int n, int64_t took);
    // True while timer 12 runs.
    bool m_bCapTimer = false;
    // The TV control component (Components/ZTVCtrl.so of the installation).
    std::string m_sControlLibrary;
    // The service's channel list and two caches (dropped by ChannelsChanged).
    std::vector<CChannelData> m_Channels, m_ChannelCache1, m_ChannelCache2;

private:
    void Distribute(std::vector<CRecItem>& all);
    const CRecItem* PickNext(int n, GuideTime now) const;
    GuideTime StopInstant(int n, const CRecItem& item) const;
    void Proceed(int n, const CRecItem& next, GuideTime now);
    void Arm(int n, GuideTime at, bool bEnd, bool bPrepare = false);
    // How much before its instant a wait of the slot fires: a start by the time its control
    // takes to begin writing; an end that hands the tuner to the next booking by half the
    // change-over, so that both recordings lose the least.
    int64_t EarlyMs(int n, GuideTime at, bool bEnd) const;
    void CancelWait(int n);
    void TakeOffList(int n, const std::string& sID);
    plat::DispatchRef CreateControl();
    int32_t HostWindow(int n) const;
    void EndWriters();
    void TraceFn(const char* fn, const char* msg) { m_log.TraceFn(fn, msg); }
    // One attempt at DoStartRecording's steps; false when the control does not record.
    bool TryStartRecording(CRecItem& item, GuideTime start, std::string* pFileName);
    // The start's steps up to the tuned channel, timed; then the steps from the name on.
    bool PrepareRecording(CRecItem& item, GuideTime start);
    bool BeginRecording(CRecItem& item, std::string* pFileName);
    // Seconds before a start at which its preparation begins: the tuner's last preparation
    // time with a margin, within bounds.
    GuideTime PrepareLead(int n) const;
    // Prepares the slot's current booking now and waits for its start.
    void PrepareAndWait(int n);
    void DiscardFailedStart(CTunerSlot& s, const std::string& name);

    std::array<std::unique_ptr<CTunerSlot>, kSlotCount> m_slots;
    CScheduleFiles m_files;
    CTraceLog m_log{"NDXRec.log"};
    plat::Ref<plat::ComLibrary> m_controlLib;
    int m_nAwake = 0;
    plat::SleepInhibitor m_inhibitor;
};
