// The recording step: switching a slot's recording on and off. The scheduler calls only
// RecordSchedule; starting the control's recording (tuning, file names, the information
// file) lives in DoStartRecording, stopping it in StopRecording.
#include "ZTVRecDlg.h"

#include <algorithm>
#include <chrono>
#include <sys/statvfs.h>
#include <thread>

#include "records/recinfo.h"
#include "plat/base/file.h"
#include "plat/base/testclock.h"
#include "plat/com/binding.h"
#include "plat/xml/dom_dispatch.h"
#include "records/guidetime.h"
#include "tv/CaptureDevices.h"
#include "tv/TvPaths.h"

namespace {

using plat::InvokeKind;
using plat::Variant;
using plat::VariantBool;

constexpr const char* kFn = "CZTVRecDlg::DoStartRecording";
constexpr uintptr_t kCapTimer = 12;
constexpr int kCapTimerMs = 60000;

template <class R = Variant, class... A>
plat::HResult Call(const plat::DispatchRef& ctrl, std::string_view name, R* result, A&&... args) {
    return plat::invokeByName<R>(ctrl.get(), name, InvokeKind::Method, result, std::forward<A>(args)...);
}
template <class R>
R Get(const plat::DispatchRef& ctrl, std::string_view name, R def) {
    R v = def;
    plat::invokeByName<Variant>(ctrl.get(), name, InvokeKind::PropertyGet, nullptr, &v);
    return v;
}

int32_t ControlState(const plat::DispatchRef& ctrl) {
    int32_t state = 0;
    plat::invokeByName(ctrl.get(), "State", InvokeKind::PropertyGet, &state);
    return state;
}

// The capture device name of slot n when the control does not tell it.
std::string DeviceNameOfSlot(int n) {
    CCaptureDeviceList devices;
    devices.ReadCursor();
    if (devices.GetCount() == 0)
        devices.Enumerate();
    const CCaptureDevice* d = devices.GetAt(n);
    return d ? d->m_sDeviceName : std::string();
}

// The tuner's settle after a channel change: until a digital tuner reports its signal, at
// most ms on the suite's clock (a simulated clock passes it sooner), and never longer than
// ms in real time (a stopped one).
void SettleAfterTuning(const plat::DispatchRef& ctrl, int ms) {
    if (ms <= 0)
        return;
    // A wait on the clock that wakes the moment the clock passes the end, and asks the
    // tuner in between (every few hundredths of a second).
    const int64_t until = plat::clockMilliseconds() + ms;
    const auto realUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    plat::waitForClock(until, [&] {
        int32_t signal = 0;
        plat::invokeByName(ctrl.get(), "GetDigitalSignal", plat::InvokeKind::Method, static_cast<plat::Variant*>(nullptr),
                           &signal);
        return signal > 0 || std::chrono::steady_clock::now() >= realUntil;
    });
}

} // namespace

void CZTVRecDlg::HoldAwake(CTunerSlot& s, bool bOn) {
    if (bOn == s.m_bHoldsAwake)
        return;
    s.m_bHoldsAwake = bOn;
    m_nAwake += bOn ? 1 : -1;
    // One lock for all running recordings: taken with the first, released with the last.
    if (bOn && m_nAwake == 1) {
        std::string why;
        if (m_inhibitor.acquire("ZTVRec", "Recording TV", &why))
            m_log.Trace("Continuous operation : requested");
        else
            m_log.Trace("Continuous operation : not available (%s)", why.c_str());
    } else if (!bOn && m_nAwake == 0) {
        m_inhibitor.release();
        m_log.Trace("Continuous operation : released");
    }
}

void CZTVRecDlg::RecordSchedule(CRecItem& item, bool bOn) {
    const int n = item.m_nCapIndex;
    if (!ValidSlot(n))
        return;
    CTunerSlot& s = Slot(n);
    if (m_fnRecordProbe)
        m_fnRecordProbe(n, item, bOn, GuideNow());
    if (bOn) {
        m_log.Trace("RecordSchedule : on %s", item.m_sID.c_str());
        HoldAwake(s, true);
        std::string name;
        DoStartRecording(item, item.m_start, &name);
        s.m_nState = tsRecSchedule;
        return;
    }
    m_log.Trace("RecordSchedule : off %s", item.m_sID.c_str());
    StopRecording(n);
    s.m_nState = tsIdle;
    HoldAwake(s, false);
}

std::string CZTVRecDlg::RecordingFolder(CTunerSettings& settings) {
    if (!settings.m_sRecordedPath.empty()) {
        // A path that is not absolute here (one written with a drive and "\") lies in the
        // data folder.
        const std::string& p = settings.m_sRecordedPath;
        const std::string folder = p[0] == '/' ? p : plat::joinPath(m_sDataFolder, plat::fromWindowsPath(p));
        plat::makeFolders(folder);
        return folder;
    }
    const std::string folder = plat::joinPath(m_sDataFolder, "Recorded TV");
    plat::makeFolders(folder);
    settings.m_sRecordedPath = folder;
    return folder;
}

std::string CZTVRecDlg::MakeRecordingName(CTunerSettings& settings, const CRecItem& record,
                                          const std::string& extension, int* parts) {
    CRecordNameRequest req;
    req.nTemplate = settings.m_nRecordedFileTemplate;
    req.bSaveInProgDir = settings.m_bSaveInProgDir;
    req.sFolder = RecordingFolder(settings);
    req.sTitle = record.m_Prog.m_sProgName;
    req.sSubTitle = record.m_Prog.m_sProgSubTitle;
    req.nChannel = record.m_Channel.m_nNumber;
    req.now = GuideToLocal(GuideNow());
    req.sExtension = extension;
    return ::MakeRecordingName(req, parts);
}

int16_t CZTVRecDlg::DoStartRecording(CRecItem& item, GuideTime start, std::string* pFileName) {
    if (pFileName)
        pFileName->clear();
    if (!ValidSlot(item.m_nCapIndex))
        return 0;
    CTunerSlot& s = Slot(item.m_nCapIndex);
    s.m_bStartFailed = false;
    try {
        if (TryStartRecording(item, start, pFileName))
            return 0;
        // As a failed Init is: once more on a fresh control, unless a client holds this one.
        if (!s.m_bHandedOut) {
            m_log.TraceFn(kFn, "the control does not record: once more on a new control");
            FreeTV(item.m_nCapIndex);
            if (TryStartRecording(item, start, pFileName))
                return 0;
        }
        m_log.TraceFn(kFn, "the control does not record");
    } catch (...) {
        m_log.TraceFn(kFn, "failed");
    }
    if (pFileName)
        pFileName->clear();
    s.m_bStartFailed = true;
    return 0;
}

void CZTVRecDlg::DiscardFailedStart(CTunerSlot& s, const std::string& name) {
    if (!s.m_sInfoPath.empty())
        plat::removeFile(s.m_sInfoPath);
    s.m_sInfoPath.clear();
    // The reserved name, unless the control wrote something into it after all.
    if (!name.empty() && plat::fileSize(name) == 0)
        plat::removeFile(name);
    s.m_sCapName.clear();
    s.m_nCapCountdown = 0;
}

bool CZTVRecDlg::TryStartRecording(CRecItem& item, GuideTime start, std::string* pFileName) {
    CTunerSlot& s = Slot(item.m_nCapIndex);
    // A booking prepared ahead of its instant only begins to record now.
    const bool prepared = !item.m_sID.empty() && s.m_sPreparedId == item.m_sID && s.m_pTV && s.m_pTV->pDisp;
    if (!prepared && !PrepareRecording(item, start))
        return false;
    return BeginRecording(item, pFileName);
}

GuideTime CZTVRecDlg::PrepareLead(int n) const {
    const CTunerSlot& s = *m_slots[static_cast<size_t>(n)];
    const int64_t ms = s.m_nPrepareMs > 0 ? s.m_nPrepareMs * 5 / 4 + 500 : m_nDefaultPrepareMs;
    return (std::clamp(ms, kMinPrepareMs, kMaxPrepareMs) + 999) / 1000;
}

bool CZTVRecDlg::PrepareRecording(CRecItem& item, GuideTime start) {
    const int n = item.m_nCapIndex;
    CTunerSlot& s = Slot(n);
    s.m_sPreparedId.clear();
    const auto began = std::chrono::steady_clock::now();
    const int64_t beganOnClock = plat::clockMilliseconds();

    TraceFn(kFn, "1");
    // A control this service made for an earlier recording and nobody borrowed is made
    // afresh, unless it is still the one this service initialised: initialising it again
    // over its stopped recording leaves the new file empty, and building its graph again
    // costs seconds.
    if (s.m_pTV && s.m_pTV->pDisp && s.m_bCreatedHere && !s.m_bHandedOut && !s.m_bControlReady &&
        ControlState(s.m_pTV->pDisp) != kCtrlRecording)
        FreeTV(n);
    const bool reuse = s.m_pTV && s.m_pTV->pDisp && s.m_bCreatedHere && !s.m_bHandedOut && s.m_bControlReady &&
                       ControlState(s.m_pTV->pDisp) != kCtrlRecording;
    if (!s.m_pTV || !s.m_pTV->pDisp) {
        plat::DispatchRef ctrl = CreateControl();
        if (!ctrl)
            return false;
        s.m_pTV = std::make_unique<CControlRef>();
        s.m_pTV->pDisp = ctrl;
        s.m_bCreatedHere = true;
        s.m_bHandedOut = false;
        s.m_bControlReady = false;
    }
    plat::DispatchRef ctrl = s.m_pTV->pDisp;

    TraceFn(kFn, "2");
    Call(ctrl, "LoadVideoCaps", static_cast<Variant*>(nullptr));
    std::string device;
    Call(ctrl, "GetVideoCapRegister", static_cast<Variant*>(nullptr), int32_t(n), &device);
    if (device.empty())
        device = DeviceNameOfSlot(n);
    const std::string settingsPath = plat::joinPath(
        m_sDataFolder, "TV/Tuners/" + MakeSafeFileNameCopy(device) + "/Settings.xml");
    if (!reuse)
        s.m_pSettingsDom = nullptr;
    s.m_Settings.Load(settingsPath);
    m_log.Trace("Settings : %s", settingsPath.c_str());

    TraceFn(kFn, "3");
    if (reuse) {
        TraceFn(kFn, "the control is ready: no new graph");
    } else {
        s.m_pSettingsDom = plat::makeObject<plat::xml::DomDocumentServer>(s.m_Settings.GetDocument());
        VariantBool canTimeshift(false);
        plat::invokeByName<Variant>(ctrl.get(), "CanTimeshift", InvokeKind::PropertyGet, nullptr, &canTimeshift);
        const bool timeshift = !s.m_bCreatedHere && canTimeshift.value != 0 && s.m_Settings.m_bUseSBE;
        const int32_t host = HostWindow(n);
        plat::HResult hr = Call(ctrl, "Init", static_cast<Variant*>(nullptr), host, VariantBool(timeshift),
                                int32_t(n), s.m_pSettingsDom);
        if (plat::failed(hr)) {
            m_log.TraceFn(kFn, "Init failed: once more on a new control");
            FreeTV(n);
            ctrl = CreateControl();
            if (!ctrl)
                return false;
            s.m_pTV = std::make_unique<CControlRef>();
            s.m_pTV->pDisp = ctrl;
            s.m_bCreatedHere = true;
            s.m_bHandedOut = false;
            Call(ctrl, "Init", static_cast<Variant*>(nullptr), host, VariantBool(false), int32_t(n),
                 s.m_pSettingsDom);
        }
        // The service hears the control's error reports (message 99) while it records on it.
        if (handle()) {
            Call(ctrl, "RemoveFromMsgHost", static_cast<Variant*>(nullptr), static_cast<int32_t>(handle()));
            Call(ctrl, "AddToMsgHost", static_cast<Variant*>(nullptr), static_cast<int32_t>(handle()),
                 static_cast<int32_t>(WM_NDX_REC_TV_NOTIFY));
        }

        TraceFn(kFn, "4");
        if (s.m_bCreatedHere) {
            Call(ctrl, "EnableTrace", static_cast<Variant*>(nullptr), VariantBool(true));
            Call(ctrl, "InitStage2", static_cast<Variant*>(nullptr), VariantBool(true), plat::DispatchRef());
        }
    }

    TraceFn(kFn, "5");
    s.m_sPreparedExt = RecordingExtension(Get<int32_t>(ctrl, "RecordingCodecType", 0));

    TraceFn(kFn, "6");
    const int32_t shown = Get<int32_t>(ctrl, "Channel", 0);
    CRecItem& rec = s.m_Prepared;
    rec = CRecItem();
    rec.m_Channel = item.m_Channel;
    rec.m_Prog = item.m_Prog;

    TraceFn(kFn, "7");
    const GuideTime now = GuideNow();
    bool withInfo = true;
    if (rec.m_Channel.m_nNumber == 0) {
        rec.m_Channel.m_nNumber = item.m_nChannelNumber;
        withInfo = false;
    }
    if (rec.m_Prog.m_start == 0)
        rec.m_Prog.m_start = start != 0 ? std::max(start, now) : now;

    TraceFn(kFn, "8");
    const std::string folder = RecordingFolder(s.m_Settings);
    m_log.Trace("Recording folder : %s", folder.c_str());
    struct statvfs vfs{};
    if (::statvfs(folder.c_str(), &vfs) == 0)
        m_log.Trace("Free space : %llu MB",
                    static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize / (1024 * 1024));

    s.m_nCapCountdown = 0;
    s.m_bPreparedCapNow = false;
    if (s.m_Settings.m_bSaveScreenCap) {
        if (s.m_Settings.m_nScreenCapDelay > 0) {
            s.m_nCapCountdown = s.m_Settings.m_nScreenCapDelay;
            if (!m_bCapTimer && handle()) {
                setTimer(kCapTimer, kCapTimerMs);
                m_bCapTimer = true;
            }
        } else {
            s.m_bPreparedCapNow = true;
        }
    }

    const int32_t wanted = rec.m_Channel.m_nNumber;
    const bool change = wanted != shown ||
                        (start != 0 && ((s.m_bCreatedHere && !reuse) || ControlState(ctrl) != kCtrlRecording));
    if (change) {
        if (withInfo) {
            TraceFn(kFn, "Changing channel with Info");
            plat::xml::Document doc;
            rec.m_Channel.WriteXml(doc);
            const plat::DispatchRef dom = plat::makeObject<plat::xml::DomDocumentServer>(&doc);
            Call(ctrl, "SetChannel", static_cast<Variant*>(nullptr), wanted, dom);
        } else {
            TraceFn(kFn, "Changing channel without Info");
            Call(ctrl, "SetChannel", static_cast<Variant*>(nullptr), wanted, plat::DispatchRef());
        }
        SettleAfterTuning(ctrl, m_nTuneSettleMs);
    } else {
        TraceFn(kFn, "Channel not changed");
    }
    s.m_bControlReady = s.m_bCreatedHere && !s.m_bHandedOut;
    s.m_sPreparedId = item.m_sID;
    s.m_nPrepareMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    // The retune shares a hand-over's gap with the stop and the beginning, which count on
    // the suite's clock: so does it (on a test clock run slower or faster than real time,
    // the real time it took would be out of step with them). Kept by its kind: a hand-over
    // to another channel is not estimated by the channel tuned again.
    if (reuse)
        (wanted == shown ? s.m_nRetuneSameMs : s.m_nRetuneMs) =
            std::max<int64_t>(0, plat::clockMilliseconds() - beganOnClock);
    m_log.Trace("Prepared in %lld ms", static_cast<long long>(s.m_nPrepareMs));
    return true;
}

bool CZTVRecDlg::BeginRecording(CRecItem& item, std::string* pFileName) {
    CTunerSlot& s = Slot(item.m_nCapIndex);
    const int64_t began = plat::clockMilliseconds();
    s.m_sPreparedId.clear();
    const plat::DispatchRef ctrl = s.m_pTV->pDisp;
    CRecItem rec = s.m_Prepared;
    // A client may have changed the channel since the preparation.
    if (Get<int32_t>(ctrl, "Channel", 0) != rec.m_Channel.m_nNumber) {
        TraceFn(kFn, "Changing channel back");
        Call(ctrl, "SetChannel", static_cast<Variant*>(nullptr), rec.m_Channel.m_nNumber, plat::DispatchRef());
        SettleAfterTuning(ctrl, m_nTuneSettleMs);
    }

    int parts = 0;
    const std::string name = MakeRecordingName(s.m_Settings, rec, s.m_sPreparedExt, &parts);
    m_log.Trace("Recording name : %s", name.c_str());
    if (name.empty())
        return false;

    TraceFn(kFn, "8.5");
    rec.m_Channel.m_nProgramNumber = Get<int32_t>(ctrl, "DigitalProgramNumber", 0);
    TraceFn(kFn, "8.6");
    plat::xml::Document info;
    BuildRecordingInfo(info, rec.m_Channel, rec.m_Prog, parts);
    TraceFn(kFn, "9");
    s.m_sInfoPath = RecordingInfoPath(name);
    if (!SaveRecordingInfo(info, s.m_sInfoPath)) {
        m_log.Trace("Information file not written : %s", s.m_sInfoPath.c_str());
        s.m_sInfoPath.clear();
    }

    TraceFn(kFn, "10");
    s.m_sCapName = name;
    const plat::HResult hr = Call(ctrl, "RecordFile", static_cast<Variant*>(nullptr), name);
    if (plat::failed(hr) || ControlState(ctrl) != kCtrlRecording) {
        m_log.Trace("RecordFile failed : 0x%08x", static_cast<unsigned>(hr));
        DiscardFailedStart(s, name);
        s.m_bControlReady = false;
        return false;
    }
    // How long the control takes to write its first bytes: the next start begins that much
    // ahead of its instant (smoothed).
    // The file is looked at every few hundredths of a second; the wait ends the moment the
    // clock passes the limit.
    const auto realUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxBeginMs);
    plat::waitForClock(began + kMaxBeginMs, [&] {
        return plat::fileSize(name) != 0 || std::chrono::steady_clock::now() >= realUntil;
    });
    NoteBegin(item.m_nCapIndex, std::max<int64_t>(1, plat::clockMilliseconds() - began));
    m_log.Trace("Began in %lld ms", static_cast<long long>(s.m_nBeginMs));
    if (pFileName)
        *pFileName = name;
    s.m_nState = tsRecording;
    if (s.m_bPreparedCapNow)
        Call(ctrl, "SaveScreenCap", static_cast<Variant*>(nullptr), name);
    TraceFn(kFn, "11");
    return true;
}

void CZTVRecDlg::NoteBegin(int n, int64_t took) {
    CTunerSlot& s = Slot(n);
    s.m_nBeginMs = ((s.m_nBeginMs > 0 ? s.m_nBeginMs : m_nDefaultBeginMs) + took) / 2;
}

void CZTVRecDlg::NoteStop(int n, int64_t took) {
    CTunerSlot& s = Slot(n);
    s.m_nStopMs = ((s.m_nStopMs > 0 ? s.m_nStopMs : m_nDefaultStopMs) + took) / 2;
}

int16_t CZTVRecDlg::StartRecording(int n, const plat::DispatchRef& pDoc, double, std::string* pFileName) {
    if (pFileName)
        pFileName->clear();
    if (!ValidSlot(n) || !pDoc)
        return 0;
    try {
        // The document lives here, or in the client's process: then read through its face.
        plat::xml::Document copy;
        const plat::xml::Document* doc = plat::xml::localDocument(pDoc.get());
        if (!doc) {
            std::string xml;
            if (plat::failed(plat::invokeByName<Variant>(pDoc.get(), "GetXml", InvokeKind::Method, nullptr, &xml)) ||
                !copy.loadXml(xml))
                return 0;
            doc = &copy;
        }
        if (!doc->documentElement())
            return 0;
        CRecItem item;
        item.m_nCapIndex = n;
        item.m_Channel.ReadXml(*doc, {}, ChannelAttrs::All);
        item.m_Prog.ReadXml(*doc);
        item.m_nChannelNumber = item.m_Channel.m_nNumber;
        item.m_start = 0;
        CTunerSlot& s = Slot(n);
        HoldAwake(s, true);
        DoStartRecording(item, 0, pFileName);
        if (s.m_nState != tsRecording)
            HoldAwake(s, false);
    } catch (...) {
    }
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
        if (s.m_pTV && s.m_pTV->pDisp && ControlState(s.m_pTV->pDisp) == kCtrlRecording) {
            const int64_t began = plat::clockMilliseconds();
            Call(s.m_pTV->pDisp, "Stop", static_cast<Variant*>(nullptr));
            // The next end of the slot is called that much ahead (smoothed).
            const int64_t took = std::max<int64_t>(1, plat::clockMilliseconds() - began);
            NoteStop(n, took);
            m_log.Trace("Stopped in %lld ms", static_cast<long long>(took));
        }
        s.m_nCapCountdown = 0;
        if (s.m_nState == tsRecording || s.m_nState == tsRecSchedule)
            s.m_nState = tsIdle;
        // A manual recording held the computer awake too.
        HoldAwake(s, false);
    } catch (...) {
    }
    return 0;
}

void CZTVRecDlg::OnCapTimer() {
    bool counting = false;
    for (auto& sp : m_slots) {
        CTunerSlot& s = *sp;
        if (!s.m_pTV || (s.m_nState != tsRecording && s.m_nState != tsRecSchedule) || s.m_nCapCountdown <= 0)
            continue;
        if (--s.m_nCapCountdown == 0) {
            if (s.m_pTV->pDisp)
                Call(s.m_pTV->pDisp, "SaveScreenCap", static_cast<Variant*>(nullptr), s.m_sCapName);
        } else {
            counting = true;
        }
    }
    if (!counting) {
        if (m_bCapTimer && handle())
            killTimer(kCapTimer);
        m_bCapTimer = false;
    }
}

// Each running recording's writer is ended before the process goes, so its file is whole.
void CZTVRecDlg::EndWriters() {
    for (auto& sp : m_slots) {
        CTunerSlot& s = *sp;
        if ((s.m_nState == tsRecording || s.m_nState == tsRecSchedule) && s.m_pTV && s.m_pTV->pDisp)
            plat::invokeByName<plat::Variant>(s.m_pTV->pDisp.get(), "Stop", plat::InvokeKind::Method, nullptr);
    }
}
