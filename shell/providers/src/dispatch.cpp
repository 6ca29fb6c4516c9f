/*
 * Typed C++ calls become late-bound dispatch calls here, aimed at a recording service, a guide
 * service, a player and a music player. Each wrapper packs its arguments into variants and passes
 * them to CallShort or directly to Invoke, which makes the call, logs a failure and hands back the
 * result code. Values the component returns are unpacked afterwards, with zero, false, null or
 * empty text taking their place on failure. The radio output sits on top: once the library is
 * loaded it works either through the music wrapper or through functions exported by the
 * StationSeek library. The log hook and its lock are the state all wrappers share.
 */
#include "providers/dispatch.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "plat/base/log.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/variant.h"
#include "recorder/ztvrec_ids.h"
#include "stationseek/StationSeek.h"

namespace {

// Guards the hook returned by LogHook(), which takes no lock itself, so its callers must hold this
// one while they read or replace the hook.
std::mutex g_logLock;
// The hook is a function-local static, so it is constructed on first use and is ready even if
// something logs during static initialisation.
std::function<void(std::string_view)>& LogHook() {
    static std::function<void(std::string_view)> hook;
    return hook;
}

// Sends one line either to the installed hook or to the log file, never to both. The hook receives
// the bare text; the line ending is added for the file only.
void LogLine(const std::string& line) {
    std::function<void(std::string_view)> hook;
    {
        // Only the copy is made under the lock. The mutex is not recursive, so calling the hook
        // while holding it would deadlock as soon as the hook logged something or called
        // SetDispatchLog. The price is that several threads may be inside the hook at once.
        std::lock_guard lk(g_logLock);
        hook = LogHook();
    }
    if (hook) {
        hook(line);
        return;
    }
    plat::LogSink(plat::joinPath(plat::dataFolder(), "Logs/NDX.log")).write(line + "\r\n");
}

// Dispatch ids of the members called.
namespace epg {
// The ids are kept in one namespace per component because the same member name has different
// numbers: EnableTrace is 25 here and 24 in the player. The recording service's ids come from
// ztvrec_ids.h instead.
constexpr plat::DispId GenDataEx = 2, DownloadNow = 6, CheckEPG = 7, EnableTrace = 25, GetStatus = 28,
                       CheckIfConfigured = 29;
}
namespace player {
// Each number has to match what the component answers to, since Invoke sends only the id and uses
// the member name just for the log. GetState, CurWindow and SetWindowMode are called as
// properties, the others as methods.
constexpr plat::DispId PlayDrive = 1, PlayDirectory = 2, Close = 3, SetDispParams = 6, PlayFile = 7, AddFile = 8,
                       ClearFiles = 9, SetWindowPos = 18, CurWindow = 19, GetState = 20, SetWindowMode = 21,
                       EnableTrace = 24, SetUIMgr = 25, Start = 26;
}
namespace music {
// PlayFile and GetState are 6 and 10 here but 7 and 20 in the player, so an id taken from the
// wrong namespace would compile and call another member.
constexpr plat::DispId AddToMsgHost = 1, AddToQueue = 3, RemoveFromQueue = 4, ClearQueue = 5, PlayFile = 6,
                       Pause = 8, Stop = 9, GetState = 10, PlayIndex = 11, Forward = 12, Backward = 13, GetPos = 14,
                       SetPos = 15, CheckEventComplete = 16, SetFileIndex = 17, ShowWindow = 19, FullScreen = 20,
                       SetMute = 21, IsMute = 22, GetVolume = 23, SetVolume = 24, IsFullScreen = 26, AddDevice = 27,
                       PlayURL = 30, GetNetBufferState = 32;
}

// The UI manager goes as its IUnknown (VT_UNKNOWN), null when there is none.
plat::Variant Unknown(const plat::DispatchRef& obj) { return plat::Variant::unknown(obj); }

}  // namespace

// Passing an empty function sends the lines back to the log file. A thread that copied the
// previous hook just before the swap can still call it after this returns, so whatever the old
// hook captured must outlive such calls.
void SetDispatchLog(std::function<void(std::string_view line)> log) {
    std::lock_guard lk(g_logLock);
    LogHook() = std::move(log);
}

// The single gateway for all the dispatch wrappers. It returns the component's result code
// unchanged, and a failed call is logged here, so wrappers need no logging of their own. The
// result may be null when the caller has no use for a return value.
plat::HResult CDispatchDriver::Invoke(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                                      plat::Variant* result, std::string_view member) {
    // These two values stand when there is no object to call, so a missing link ends up in the
    // same failure path as a failed call, with "no link" as the logged reason.
    plat::HResult hr = plat::E_POINTER;
    std::string why = "no link";
    if (m_disp) {
        try {
            hr = m_disp->invoke(id, kind, args, result);
        } catch (const std::exception& e) {
            // An exception derived from std::exception becomes a failure code, and its text is
            // stored as error info so that takeErrorInfo below picks it up for the log line. Other
            // exception types pass through to the caller.
            hr = plat::E_UNEXPECTED;
            plat::setErrorInfo(e.what());
        }
        why = plat::hresultName(hr);
        if (plat::failed(hr)) {
            // Error info is taken only after a failed call, and is appended in brackets to the
            // name of the code when there is any.
            const std::string info = plat::takeErrorInfo();
            if (!info.empty()) why += " (" + info + ")";
        }
    }
    if (plat::failed(hr)) {
        // Clears whatever the component may have written before failing, so a caller cannot
        // mistake a partial value for an answer.
        if (result) *result = plat::Variant();
        // The member name is a string_view and need not end in a zero byte, hence the explicit
        // length for "%.*s". For the music player's GetPos without a link the line ends in
        // "::GetPos (14) failed: no link".
        LogLine(plat::strprintf("%s::%.*s (%d) failed: %s", Interface(), static_cast<int>(member.size()),
                                member.data(), static_cast<int>(id), why.c_str()));
    }
    return hr;
}

// For methods whose own return value is a short. A failed call stores 0, which a successful call
// may also return, so only the returned code tells the two apart.
plat::HResult CDispatchDriver::CallShort(plat::DispId id, std::span<plat::Variant> args, int16_t* result,
                                         std::string_view member) {
    plat::Variant v;
    const plat::HResult hr = Invoke(id, plat::InvokeKind::Method, args, &v, member);
    // The value is read as 32 bits and then cut to 16, so 65535 arrives as -1 and 70000 as 4464.
    if (result) *result = plat::failed(hr) ? 0 : static_cast<int16_t>(v.toInt32());
    return hr;
}

// --- recording service ----------------------------------------------------------------------

namespace {
using plat::Variant;
// Turns the result code into the bool the recording wrappers return. True means that the call went
// through, not that the service did what was asked; the service's own answer is in the short
// result.
bool Went(plat::HResult hr) { return plat::succeeded(hr); }
}  // namespace

// The by-reference argument starts as a null object, which sets the type of the slot the service
// fills. On failure the caller's reference is set to null, so an older object is not left in it.
bool CRecDispatch::GetTV(int32_t tuner, plat::DispatchRef* tv, int16_t* result) {
    Variant out{plat::DispatchRef()};
    Variant a[] = {Variant(tuner), Variant::ref(out)};
    const plat::HResult hr = CallShort(ztvrec_id::kGetTV, a, result, "GetTV");
    if (tv) *tv = Went(hr) ? out.toObject() : nullptr;
    return Went(hr);
}

bool CRecDispatch::SetTVParent(int32_t tuner, int32_t window, int16_t* result) {
    Variant a[] = {Variant(tuner), Variant(window)};
    return Went(CallShort(ztvrec_id::kSetTVParent, a, result, "SetTVParent"));
}

bool CRecDispatch::CheckFreeTV(int32_t tuner, int16_t* result) {
    Variant a[] = {Variant(tuner)};
    return Went(CallShort(ztvrec_id::kCheckFreeTV, a, result, "CheckFreeTV"));
}

// The service hands back the file name through the fourth argument. The local variant behind it
// has to live until the call has returned and the text has been read; on failure the caller's name
// is emptied.
bool CRecDispatch::StartRecording(int32_t tuner, const plat::DispatchRef& channel, plat::OleDate until,
                                  std::string* fileName, int16_t* result) {
    Variant out{std::string()};
    Variant a[] = {Variant(tuner), Variant::unknown(channel), Variant(until), Variant::ref(out)};
    const plat::HResult hr = CallShort(ztvrec_id::kStartRecording, a, result, "StartRecording");
    if (fileName) *fileName = Went(hr) ? out.toString() : std::string();
    return Went(hr);
}

bool CRecDispatch::StopRecording(int32_t tuner, int16_t* result) {
    Variant a[] = {Variant(tuner)};
    return Went(CallShort(ztvrec_id::kStopRecording, a, result, "StopRecording"));
}

bool CRecDispatch::Cancel(int32_t tuner, const std::string& scheduleId, int16_t* result) {
    Variant a[] = {Variant(tuner), Variant(scheduleId)};
    return Went(CallShort(ztvrec_id::kCancel, a, result, "Cancel"));
}

bool CRecDispatch::Update(int32_t tuner, int16_t* result) {
    Variant a[] = {Variant(tuner)};
    return Went(CallShort(ztvrec_id::kUpdate, a, result, "Update"));
}

bool CRecDispatch::UpdateSchedule(int32_t tuner, const std::string& scheduleId, int16_t* result) {
    Variant a[] = {Variant(tuner), Variant(scheduleId)};
    return Went(CallShort(ztvrec_id::kUpdateSchedule, a, result, "UpdateSchedule"));
}

bool CRecDispatch::CancelSeries(int32_t tuner, const std::string& seriesId, int16_t* result) {
    Variant a[] = {Variant(tuner), Variant(seriesId)};
    return Went(CallShort(ztvrec_id::kCancelSeries, a, result, "CancelSeries"));
}

// The state is the method's short return value here, whereas the guide's GetStatus delivers its
// value through a by-reference argument. A failed call leaves 0 in it.
bool CRecDispatch::GetState(int32_t tuner, const std::string& scheduleId, int16_t* state) {
    Variant a[] = {Variant(tuner), Variant(scheduleId)};
    return Went(CallShort(ztvrec_id::kGetState, a, state, "GetState"));
}

bool CRecDispatch::UpdateSeries(int32_t tuner, int16_t* result) {
    Variant a[] = {Variant(tuner)};
    return Went(CallShort(ztvrec_id::kUpdateSeries, a, result, "UpdateSeries"));
}

bool CRecDispatch::EnableTrace(bool on, int16_t* result) {
    Variant a[] = {Variant(on)};
    return Went(CallShort(ztvrec_id::kEnableTrace, a, result, "EnableTrace"));
}

// --- guide service ----------------------------------------------------------------------------

plat::HResult CEpgDispatch::GetStatus(int32_t* status, int16_t* result) {
    plat::Variant out(int32_t(0));
    plat::Variant a[] = {plat::Variant::ref(out)};
    const plat::HResult hr = CallShort(epg::GetStatus, a, result, "GetStatus");
    if (status) *status = plat::failed(hr) ? 0 : out.toInt32();
    return hr;
}

// The slot is a boolean, so it is read with toBool. A failed call reports false, and the returned
// code is needed to tell that from a service that is not configured.
plat::HResult CEpgDispatch::CheckIfConfigured(bool* configured, int16_t* result) {
    plat::Variant out(false);
    plat::Variant a[] = {plat::Variant::ref(out)};
    const plat::HResult hr = CallShort(epg::CheckIfConfigured, a, result, "CheckIfConfigured");
    if (configured) *configured = plat::succeeded(hr) && out.toBool();
    return hr;
}

plat::HResult CEpgDispatch::EnableTrace(bool on, int16_t* result) {
    plat::Variant a[] = {plat::Variant(on)};
    return CallShort(epg::EnableTrace, a, result, "EnableTrace");
}

plat::HResult CEpgDispatch::CheckEPG(int32_t window, int32_t message, int16_t* result) {
    plat::Variant a[] = {plat::Variant(window), plat::Variant(message)};
    return CallShort(epg::CheckEPG, a, result, "CheckEPG");
}

// Window and message travel as plain 32-bit integers, ahead of the two file names. Arguments are
// matched by position, so the array order is part of the contract.
plat::HResult CEpgDispatch::GenDataEx(int32_t window, int32_t message, const std::string& xmlFile,
                                      const std::string& resultFile, int16_t* result) {
    plat::Variant a[] = {plat::Variant(window), plat::Variant(message), plat::Variant(xmlFile),
                         plat::Variant(resultFile)};
    return CallShort(epg::GenDataEx, a, result, "GenDataEx");
}

plat::HResult CEpgDispatch::DownloadNow(int32_t window, int32_t message, bool visible, int16_t* result) {
    plat::Variant a[] = {plat::Variant(window), plat::Variant(message), plat::Variant(visible)};
    return CallShort(epg::DownloadNow, a, result, "DownloadNow");
}

// --- player component -----------------------------------------------------------------------

plat::HResult CPlayerDispatch::PlayDrive(const std::string& drive, const plat::DispatchRef& uiMgr,
                                         const std::string& dataPath, int32_t window, int32_t message,
                                         int16_t* result) {
    plat::Variant a[] = {plat::Variant(drive), Unknown(uiMgr), plat::Variant(dataPath), plat::Variant(window),
                         plat::Variant(message)};
    return CallShort(player::PlayDrive, a, result, "PlayDrive");
}

plat::HResult CPlayerDispatch::PlayDirectory(const std::string& folder, const plat::DispatchRef& uiMgr,
                                             const std::string& dataPath, int32_t window, int32_t message,
                                             int16_t* result) {
    plat::Variant a[] = {plat::Variant(folder), Unknown(uiMgr), plat::Variant(dataPath), plat::Variant(window),
                         plat::Variant(message)};
    return CallShort(player::PlayDirectory, a, result, "PlayDirectory");
}

plat::HResult CPlayerDispatch::AddFile(const std::string& file, const plat::DispatchRef& uiMgr,
                                       const std::string& dataPath, int32_t window, int32_t message,
                                       int16_t* result) {
    plat::Variant a[] = {plat::Variant(file), Unknown(uiMgr), plat::Variant(dataPath), plat::Variant(window),
                         plat::Variant(message)};
    return CallShort(player::AddFile, a, result, "AddFile");
}

plat::HResult CPlayerDispatch::SetWindowPos(int32_t x, int32_t y, int32_t width, int32_t height, int16_t* result) {
    plat::Variant a[] = {plat::Variant(x), plat::Variant(y), plat::Variant(width), plat::Variant(height)};
    return CallShort(player::SetWindowPos, a, result, "SetWindowPos");
}

// A property read, so the value is the call's result rather than a by-reference argument, and it
// bypasses CallShort to keep the full 32 bits.
plat::HResult CPlayerDispatch::GetState(int32_t* state) {
    plat::Variant v;
    const plat::HResult hr = Invoke(player::GetState, plat::InvokeKind::PropertyGet, {}, &v, "GetState");
    if (state) *state = plat::failed(hr) ? 0 : v.toInt32();
    return hr;
}

// A property write carries the new value as its single argument and has no return value, hence the
// null result.
plat::HResult CPlayerDispatch::SetWindowMode(bool windowed) {
    plat::Variant a[] = {plat::Variant(windowed)};
    return Invoke(player::SetWindowMode, plat::InvokeKind::PropertyPut, a, nullptr, "SetWindowMode");
}

// A null manager is accepted and goes across as a null object, not as an absent argument.
plat::HResult CPlayerDispatch::SetUIMgr(const plat::DispatchRef& uiMgr, int16_t* result) {
    plat::Variant a[] = {Unknown(uiMgr)};
    return CallShort(player::SetUIMgr, a, result, "SetUIMgr");
}

plat::HResult CPlayerDispatch::EnableTrace(bool on, int16_t* result) {
    plat::Variant a[] = {plat::Variant(on)};
    return CallShort(player::EnableTrace, a, result, "EnableTrace");
}

// The empty braces make an empty argument span; the member takes no arguments. Start, ClearFiles
// and the music player's FullScreen are called the same way.
plat::HResult CPlayerDispatch::Close(int16_t* result) { return CallShort(player::Close, {}, result, "Close"); }

// The fields are sent one by one in a fixed order, font settings first and colours after, because
// the component sees positions and not names. A field added to CDispParams is not sent until it is
// added here as well.
plat::HResult CPlayerDispatch::SetDispParams(const CDispParams& p, int16_t* result) {
    plat::Variant a[] = {plat::Variant(p.sFont),       plat::Variant(p.nFontSize), plat::Variant(p.nFontShadow),
                         plat::Variant(p.clrFont),     plat::Variant(p.clrLine),   plat::Variant(p.clrSelLine),
                         plat::Variant(p.clrInfo),     plat::Variant(p.clrInfoText), plat::Variant(p.clrBorder),
                         plat::Variant(p.clrSelBorder)};
    return CallShort(player::SetDispParams, a, result, "SetDispParams");
}

plat::HResult CPlayerDispatch::PlayFile(const std::string& file, const plat::DispatchRef& uiMgr,
                                        const std::string& dataPath, int32_t window, int32_t message,
                                        int16_t* result) {
    plat::Variant a[] = {plat::Variant(file), Unknown(uiMgr), plat::Variant(dataPath), plat::Variant(window),
                         plat::Variant(message)};
    return CallShort(player::PlayFile, a, result, "PlayFile");
}

plat::HResult CPlayerDispatch::ClearFiles(int16_t* result) {
    return CallShort(player::ClearFiles, {}, result, "ClearFiles");
}

plat::HResult CPlayerDispatch::Start(int16_t* result) { return CallShort(player::Start, {}, result, "Start"); }

// Reads the property listed as CurWindow. A failed call gives 0.
plat::HResult CPlayerDispatch::GetCurWindow(int32_t* window) {
    plat::Variant v;
    const plat::HResult hr = Invoke(player::CurWindow, plat::InvokeKind::PropertyGet, {}, &v, "CurWindow");
    if (window) *window = plat::failed(hr) ? 0 : v.toInt32();
    return hr;
}

// --- music player -----------------------------------------------------------------------------

plat::HResult CMusicDispatch::AddToQueue(int32_t device, const std::string& file, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device), plat::Variant(file)};
    return CallShort(music::AddToQueue, a, result, "AddToQueue");
}

plat::HResult CMusicDispatch::PlayFile(int32_t device, const std::string& file, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device), plat::Variant(file)};
    return CallShort(music::PlayFile, a, result, "PlayFile");
}

// Needs no device, as it is a property of the player as a whole. False on failure, so the returned
// code matters where that differs from not being full screen.
plat::HResult CMusicDispatch::IsFullScreen(bool* full) {
    plat::Variant v;
    const plat::HResult hr = Invoke(music::IsFullScreen, plat::InvokeKind::PropertyGet, {}, &v, "IsFullScreen");
    if (full) *full = plat::succeeded(hr) && v.toBool();
    return hr;
}

plat::HResult CMusicDispatch::PlayURL(int32_t device, const std::string& url, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device), plat::Variant(url)};
    return CallShort(music::PlayURL, a, result, "PlayURL");
}

// Both slots start as 64-bit values and are read back as such, so large positions are not cut. On
// failure both outputs become 0; either one may be null if it is not wanted.
plat::HResult CMusicDispatch::GetPos(int32_t device, int64_t* current, int64_t* total, int16_t* result) {
    plat::Variant cur(int64_t(0)), len(int64_t(0));
    plat::Variant a[] = {plat::Variant(device), plat::Variant::ref(cur), plat::Variant::ref(len)};
    const plat::HResult hr = CallShort(music::GetPos, a, result, "GetPos");
    if (current) *current = plat::failed(hr) ? 0 : cur.toInt64();
    if (total) *total = plat::failed(hr) ? 0 : len.toInt64();
    return hr;
}

// Calls the member listed as GetNetBufferState. It is a method, but it goes to Invoke directly
// because the state is its return value and CallShort would narrow it to 16 bits.
plat::HResult CMusicDispatch::GetBufferState(int32_t device, int32_t* state) {
    plat::Variant v;
    plat::Variant a[] = {plat::Variant(device)};
    const plat::HResult hr = Invoke(music::GetNetBufferState, plat::InvokeKind::Method, a, &v, "GetNetBufferState");
    if (state) *state = plat::failed(hr) ? 0 : v.toInt32();
    return hr;
}

// The answer comes in an integer slot, unlike the boolean one in CheckIfConfigured, and any
// non-zero value counts as muted: 1 and -1 both give true.
plat::HResult CMusicDispatch::IsMute(int32_t device, bool* muted, int16_t* result) {
    plat::Variant out(int32_t(0));
    plat::Variant a[] = {plat::Variant(device), plat::Variant::ref(out)};
    const plat::HResult hr = CallShort(music::IsMute, a, result, "IsMute");
    if (muted) *muted = plat::succeeded(hr) && out.toInt32() != 0;
    return hr;
}

plat::HResult CMusicDispatch::SetMute(int32_t device, bool mute, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device), plat::Variant(mute)};
    return CallShort(music::SetMute, a, result, "SetMute");
}

// The volume comes through the by-reference slot and the method's own short through result.
// StepVolume uses only the first and checks the returned code, since a failed read also gives 0.
plat::HResult CMusicDispatch::GetVolume(int32_t device, int32_t* volume, int16_t* result) {
    plat::Variant out(int32_t(0));
    plat::Variant a[] = {plat::Variant(device), plat::Variant::ref(out)};
    const plat::HResult hr = CallShort(music::GetVolume, a, result, "GetVolume");
    if (volume) *volume = plat::failed(hr) ? 0 : out.toInt32();
    return hr;
}

plat::HResult CMusicDispatch::SetVolume(int32_t device, int32_t volume, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device), plat::Variant(volume)};
    return CallShort(music::SetVolume, a, result, "SetVolume");
}

plat::HResult CMusicDispatch::AddToMsgHost(int32_t window, int32_t message, int16_t* result) {
    plat::Variant a[] = {plat::Variant(window), plat::Variant(message)};
    return CallShort(music::AddToMsgHost, a, result, "AddToMsgHost");
}

plat::HResult CMusicDispatch::RemoveFromQueue(int32_t device, const std::string& file, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device), plat::Variant(file)};
    return CallShort(music::RemoveFromQueue, a, result, "RemoveFromQueue");
}

plat::HResult CMusicDispatch::ClearQueue(int32_t device, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device)};
    return CallShort(music::ClearQueue, a, result, "ClearQueue");
}

plat::HResult CMusicDispatch::Pause(int32_t device, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device)};
    return CallShort(music::Pause, a, result, "Pause");
}

plat::HResult CMusicDispatch::Stop(int32_t device, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device)};
    return CallShort(music::Stop, a, result, "Stop");
}

// Unlike the player's GetState property, this is a method that fills two slots, state and index,
// in that order. Both outputs are 0 on failure, and 0 can also be a genuine answer.
plat::HResult CMusicDispatch::GetState(int32_t device, int32_t* state, int32_t* index, int16_t* result) {
    plat::Variant st(int32_t(0)), ix(int32_t(0));
    plat::Variant a[] = {plat::Variant(device), plat::Variant::ref(st), plat::Variant::ref(ix)};
    const plat::HResult hr = CallShort(music::GetState, a, result, "GetState");
    if (state) *state = plat::failed(hr) ? 0 : st.toInt32();
    if (index) *index = plat::failed(hr) ? 0 : ix.toInt32();
    return hr;
}

plat::HResult CMusicDispatch::PlayIndex(int32_t device, int32_t index, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device), plat::Variant(index)};
    return CallShort(music::PlayIndex, a, result, "PlayIndex");
}

plat::HResult CMusicDispatch::Forward(int32_t device, int32_t step, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device), plat::Variant(step)};
    return CallShort(music::Forward, a, result, "Forward");
}

plat::HResult CMusicDispatch::Backward(int32_t device, int32_t step, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device), plat::Variant(step)};
    return CallShort(music::Backward, a, result, "Backward");
}

// The position is sent as a 64-bit value, the same width in which GetPos returns it.
plat::HResult CMusicDispatch::SetPos(int32_t device, int64_t position, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device), plat::Variant(position)};
    return CallShort(music::SetPos, a, result, "SetPos");
}

// As in IsMute, the flag is an integer slot tested for non-zero. A failed call reports not done,
// so a caller that polls on this flag alone would go on waiting while the link is down.
plat::HResult CMusicDispatch::CheckEventComplete(int32_t device, bool* done, int16_t* result) {
    plat::Variant out(int32_t(0));
    plat::Variant a[] = {plat::Variant(device), plat::Variant::ref(out)};
    const plat::HResult hr = CallShort(music::CheckEventComplete, a, result, "CheckEventComplete");
    if (done) *done = plat::succeeded(hr) && out.toInt32() != 0;
    return hr;
}

plat::HResult CMusicDispatch::SetFileIndex(int32_t device, const std::string& file, int32_t index, int16_t* result) {
    plat::Variant a[] = {plat::Variant(device), plat::Variant(file), plat::Variant(index)};
    return CallShort(music::SetFileIndex, a, result, "SetFileIndex");
}

plat::HResult CMusicDispatch::ShowWindow(int32_t x, int32_t y, int32_t width, int32_t height, int16_t* result) {
    plat::Variant a[] = {plat::Variant(x), plat::Variant(y), plat::Variant(width), plat::Variant(height)};
    return CallShort(music::ShowWindow, a, result, "ShowWindow");
}

plat::HResult CMusicDispatch::FullScreen(int16_t* result) { return CallShort(music::FullScreen, {}, result, "FullScreen"); }

plat::HResult CMusicDispatch::AddDevice(const std::string& name, int16_t* result) {
    plat::Variant a[] = {plat::Variant(name)};
    return CallShort(music::AddDevice, a, result, "AddDevice");
}

// --- internet radio output ----------------------------------------------------------------------

bool CRadioOutput::GetLocation(int64_t* current, int64_t* total) {
    if (!LibraryLoaded()) return false;
    // m_pMusic is used without a test of its own here and in the methods below, so
    // ThroughMusicPlayer() may be true only while that pointer is set.
    if (ThroughMusicPlayer()) return plat::succeeded(m_pMusic->GetPos(m_nRadioDevice, current, total));
    auto fn = Export<stationseek::GetLocationFn>("GetLocation");
    if (!fn) return false;
    int64_t stop = 0, cur = 0;
    // The exported function takes the end position first and the current one second, the reverse
    // of this method's parameters. Locals receive them because either of the caller's pointers may
    // be null.
    const bool ok = fn(m_nRadioDevice, &stop, &cur);
    if (total) *total = stop;
    if (current) *current = cur;
    return ok;
}

// Returns 0 when the library is not loaded, the function is missing or the music player's call
// fails, so 0 does not prove that a state was read.
int32_t CRadioOutput::GetBufferState() {
    if (!LibraryLoaded()) return 0;
    int32_t state = 0;
    if (ThroughMusicPlayer()) {
        // The result code can be ignored because a failed call has already set state to 0.
        m_pMusic->GetBufferState(m_nMusicDevice, &state);
        return state;
    }
    if (auto fn = Export<stationseek::GetBufferStateFn>("GetBufferState")) fn(m_nRadioDevice, &state);
    return state;
}

void CRadioOutput::ToggleMute() {
    if (!LibraryLoaded()) return;
    if (ThroughMusicPlayer()) {
        bool muted = false;
        // A failed read leaves muted false, and going on would then mute the sound without knowing
        // its state. The toggle is dropped instead.
        if (plat::failed(m_pMusic->IsMute(m_nRadioDevice, &muted))) return;
        m_pMusic->SetMute(m_nRadioDevice, !muted);
        return;
    }
    auto isMute = Export<stationseek::IsMuteFn>("IsMute");
    auto setMute = Export<stationseek::SetMuteFn>("SetMute");
    // Both functions are needed before either is called, since the new setting depends on the one
    // read. The library's flag is an integer: non-zero becomes 0, and 0 becomes 1.
    if (!isMute || !setMute) return;
    setMute(m_nRadioDevice, isMute(m_nRadioDevice) ? 0 : 1);
}

// Reads the level, lets SteppedVolume work out the new one and writes it back. The read and the
// write are separate calls, so a change made elsewhere in between is overwritten.
void CRadioOutput::StepVolume(int step) {
    if (!LibraryLoaded()) return;
    if (ThroughMusicPlayer()) {
        int32_t v = 0;
        // Without this check a failed read would leave v at 0, and one step up from a level of 60
        // would be calculated from 0.
        if (plat::failed(m_pMusic->GetVolume(m_nMusicDevice, &v))) return;
        m_pMusic->SetVolume(m_nMusicDevice, SteppedVolume(v, step));
        return;
    }
    auto get = Export<stationseek::GetVolumeFn>("GetVolume");
    auto set = Export<stationseek::SetVolumeFn>("SetVolume");
    if (!get || !set) return;
    set(m_nRadioDevice, SteppedVolume(get(m_nRadioDevice), step));
}

// Up and down share one routine and differ only in the sign of the step, so both follow the same
// path and limits.
void CRadioOutput::VolumeUp() { StepVolume(5); }
void CRadioOutput::VolumeDown() { StepVolume(-5); }

// Goes directly to the exported function, without asking LibraryLoaded() or trying the music
// player. An empty optional means the function was not found, which keeps that case apart from
// every number the library can return.
std::optional<int16_t> CRadioOutput::AddDevice(const std::string& name) {
    auto fn = Export<stationseek::AddDeviceFn>("AddDevice");
    if (!fn) return std::nullopt;
    return fn(name.c_str());
}

void CRadioOutput::PlayCurrent() {
    // The callback is optional: with none set, or with the library not loaded, the request is
    // silently dropped.
    if (LibraryLoaded() && m_playCurrent) m_playCurrent();
}
