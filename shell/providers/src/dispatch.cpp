#include "providers/dispatch.h"

#include <mutex>
#include <vector>

#include "plat/base/log.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/variant.h"

namespace {

std::mutex g_logLock;
std::function<void(std::string_view)>& LogHook() {
    static std::function<void(std::string_view)> hook;
    return hook;
}

void LogLine(const std::string& line) {
    std::function<void(std::string_view)> hook;
    {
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
namespace rec {
constexpr plat::DispId Cancel = 3, Update = 4, CheckFreeTV = 13, CancelSeries = 18, EnableTrace = 23;
}
namespace epg {
constexpr plat::DispId CheckEPG = 7, EnableTrace = 25, GetStatus = 28, CheckIfConfigured = 29;
}
namespace player {
constexpr plat::DispId PlayDrive = 1, PlayDirectory = 2, AddFile = 8, SetWindowPos = 18, GetState = 20,
                       SetWindowMode = 21, EnableTrace = 24, SetUIMgr = 25;
}
namespace music {
constexpr plat::DispId AddToQueue = 3, PlayFile = 6, IsFullScreen = 26;
}

// The UI manager goes as its IUnknown (VT_UNKNOWN), null when there is none.
plat::Variant Unknown(const plat::DispatchRef& obj) { return plat::Variant::unknown(obj); }

}  // namespace

void SetDispatchLog(std::function<void(std::string_view line)> log) {
    std::lock_guard lk(g_logLock);
    LogHook() = std::move(log);
}

plat::HResult CDispatchDriver::Invoke(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                                      plat::Variant* result, std::string_view member) {
    plat::HResult hr = plat::E_POINTER;
    std::string why = "no link";
    if (m_disp) {
        try {
            hr = m_disp->invoke(id, kind, args, result);
        } catch (const std::exception& e) {
            hr = plat::E_UNEXPECTED;
            plat::setErrorInfo(e.what());
        }
        why = plat::hresultName(hr);
        if (plat::failed(hr)) {
            const std::string info = plat::takeErrorInfo();
            if (!info.empty()) why += " (" + info + ")";
        }
    }
    if (plat::failed(hr)) {
        if (result) *result = plat::Variant();
        LogLine(plat::strprintf("%s::%.*s (%d) failed: %s", Interface(), static_cast<int>(member.size()),
                                member.data(), static_cast<int>(id), why.c_str()));
    }
    return hr;
}

plat::HResult CDispatchDriver::CallShort(plat::DispId id, std::span<plat::Variant> args, int16_t* result,
                                         std::string_view member) {
    plat::Variant v;
    const plat::HResult hr = Invoke(id, plat::InvokeKind::Method, args, &v, member);
    if (result) *result = plat::failed(hr) ? 0 : static_cast<int16_t>(v.toInt32());
    return hr;
}

// --- recording service ----------------------------------------------------------------------

bool CRecDispatch::CheckFreeTV(int32_t tuner) {
    plat::Variant a[] = {plat::Variant(tuner)};
    return plat::succeeded(CallShort(rec::CheckFreeTV, a, nullptr, "CheckFreeTV"));
}

bool CRecDispatch::Cancel(int32_t tuner, const std::string& scheduleId) {
    plat::Variant a[] = {plat::Variant(tuner), plat::Variant(scheduleId)};
    return plat::succeeded(CallShort(rec::Cancel, a, nullptr, "Cancel"));
}

bool CRecDispatch::Update(int32_t tuner) {
    plat::Variant a[] = {plat::Variant(tuner)};
    return plat::succeeded(CallShort(rec::Update, a, nullptr, "Update"));
}

bool CRecDispatch::CancelSeries(int32_t tuner, const std::string& seriesId) {
    plat::Variant a[] = {plat::Variant(tuner), plat::Variant(seriesId)};
    return plat::succeeded(CallShort(rec::CancelSeries, a, nullptr, "CancelSeries"));
}

bool CRecDispatch::EnableTrace(bool on) {
    plat::Variant a[] = {plat::Variant(on)};
    return plat::succeeded(CallShort(rec::EnableTrace, a, nullptr, "EnableTrace"));
}

// --- guide service ----------------------------------------------------------------------------

plat::HResult CEpgDispatch::GetStatus(int32_t* status, int16_t* result) {
    plat::Variant out(int32_t(0));
    plat::Variant a[] = {plat::Variant::ref(out)};
    const plat::HResult hr = CallShort(epg::GetStatus, a, result, "GetStatus");
    if (status) *status = plat::failed(hr) ? 0 : out.toInt32();
    return hr;
}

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

plat::HResult CPlayerDispatch::GetState(int32_t* state) {
    plat::Variant v;
    const plat::HResult hr = Invoke(player::GetState, plat::InvokeKind::PropertyGet, {}, &v, "GetState");
    if (state) *state = plat::failed(hr) ? 0 : v.toInt32();
    return hr;
}

plat::HResult CPlayerDispatch::SetWindowMode(bool windowed) {
    plat::Variant a[] = {plat::Variant(windowed)};
    return Invoke(player::SetWindowMode, plat::InvokeKind::PropertyPut, a, nullptr, "SetWindowMode");
}

plat::HResult CPlayerDispatch::SetUIMgr(const plat::DispatchRef& uiMgr, int16_t* result) {
    plat::Variant a[] = {Unknown(uiMgr)};
    return CallShort(player::SetUIMgr, a, result, "SetUIMgr");
}

plat::HResult CPlayerDispatch::EnableTrace(bool on, int16_t* result) {
    plat::Variant a[] = {plat::Variant(on)};
    return CallShort(player::EnableTrace, a, result, "EnableTrace");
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

plat::HResult CMusicDispatch::IsFullScreen(bool* full) {
    plat::Variant v;
    const plat::HResult hr = Invoke(music::IsFullScreen, plat::InvokeKind::PropertyGet, {}, &v, "IsFullScreen");
    if (full) *full = plat::succeeded(hr) && v.toBool();
    return hr;
}
