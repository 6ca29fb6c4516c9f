#pragma once
// The thin drivers through which the shell calls its components by dispatch id: the
// recording service, the guide service, the player component and the music player. Each
// driver holds one dispatch reference (or none). A call through an empty driver, a call
// the component fails and a component that ended or stopped answering (after the
// automation layer's call limit) all come back as a failing code with an empty result and
// one line in the shell's log; nothing is thrown.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plat/base/process.h"
#include "plat/com/object.h"
#include "plat/com/variant.h"

// Where the drivers' failure lines go; the default appends them to the shell's log
// ("Logs/NDX.log" of the data folder). Tests and the frame may install their own.
void SetDispatchLog(std::function<void(std::string_view line)> log);

class CDispatchDriver {
public:
    CDispatchDriver() = default;
    explicit CDispatchDriver(plat::DispatchRef disp) : m_disp(std::move(disp)) {}
    virtual ~CDispatchDriver() = default;

    // Takes disp, releasing what the driver held before.
    void AttachDispatch(plat::DispatchRef disp) { m_disp = std::move(disp); }
    void ReleaseDispatch() { m_disp = nullptr; }
    bool IsAttached() const { return static_cast<bool>(m_disp); }
    const plat::DispatchRef& GetDispatch() const { return m_disp; }

protected:
    // One call by dispatch id; a failure is logged with the member's name and the code.
    plat::HResult Invoke(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                         plat::Variant* result, std::string_view member);
    // A call whose answer is a 16-bit value (0 when the call failed).
    plat::HResult CallShort(plat::DispId id, std::span<plat::Variant> args, int16_t* result,
                            std::string_view member);
    // The component's name in log lines ("IKetDVDCtrl" ...).
    virtual const char* Interface() const = 0;

    plat::DispatchRef m_disp;
};

// The recording service ("ZTVRec.Ctrl", IZTVRec). Each member answers whether the call
// went through; the service's own 16-bit answer goes to result when given (0 on failure).
class CRecDispatch : public CDispatchDriver {
public:
    using CDispatchDriver::CDispatchDriver;
    // The tuner's TV control (null on failure).
    bool GetTV(int32_t tuner, plat::DispatchRef* tv, int16_t* result = nullptr);
    // The window the tuner's TV control shows its picture in.
    bool SetTVParent(int32_t tuner, int32_t window, int16_t* result = nullptr);
    // The shell no longer uses the tuner's TV control.
    bool CheckFreeTV(int32_t tuner, int16_t* result = nullptr);
    // Records now on the tuner with the channel record given, until date (an automation
    // date); the recording's file name goes to fileName (empty on failure).
    bool StartRecording(int32_t tuner, const plat::DispatchRef& channel, plat::OleDate until,
                        std::string* fileName, int16_t* result = nullptr);
    bool StopRecording(int32_t tuner, int16_t* result = nullptr);
    bool Cancel(int32_t tuner, const std::string& scheduleId, int16_t* result = nullptr);
    // The service reads the tuner's schedules again (-1: every tuner's).
    bool Update(int32_t tuner, int16_t* result = nullptr);
    bool UpdateSchedule(int32_t tuner, const std::string& scheduleId, int16_t* result = nullptr);
    bool CancelSeries(int32_t tuner, const std::string& seriesId, int16_t* result = nullptr);
    // The state of a schedule on the tuner (the service's answer in state; 0 on failure).
    bool GetState(int32_t tuner, const std::string& scheduleId, int16_t* state);
    // The service reads the series rules again (-1: for every tuner).
    bool UpdateSeries(int32_t tuner, int16_t* result = nullptr);
    bool EnableTrace(bool on, int16_t* result = nullptr);

protected:
    const char* Interface() const override { return "IZTVRec"; }
};

// The guide service ("ZTVEpg.Ctrl", IZTVEpg).
class CEpgDispatch : public CDispatchDriver {
public:
    using CDispatchDriver::CDispatchDriver;
    // The service's state: 0 idle, else downloading or converting (status 0 on failure).
    plat::HResult GetStatus(int32_t* status, int16_t* result = nullptr);
    // Whether a guide source is configured (false on failure).
    plat::HResult CheckIfConfigured(bool* configured, int16_t* result = nullptr);
    plat::HResult EnableTrace(bool on, int16_t* result = nullptr);
    // The service posts message to window when it converted a guide.
    plat::HResult CheckEPG(int32_t window, int32_t message, int16_t* result = nullptr);
    // Converts the guide file xmlFile into the guide store, writing the outcome to
    // resultFile, and posts message to window when done.
    plat::HResult GenDataEx(int32_t window, int32_t message, const std::string& xmlFile,
                            const std::string& resultFile, int16_t* result = nullptr);
    // Downloads the guide now (visible: with the service's progress window).
    plat::HResult DownloadNow(int32_t window, int32_t message, bool visible, int16_t* result = nullptr);

protected:
    const char* Interface() const override { return "IZTVEpg"; }
};

// The player component ("KetDVDPlayer.Ctrl", IKetDVDCtrl).
class CPlayerDispatch : public CDispatchDriver {
public:
    using CDispatchDriver::CDispatchDriver;
    plat::HResult PlayDrive(const std::string& drive, const plat::DispatchRef& uiMgr, const std::string& dataPath,
                            int32_t window, int32_t message, int16_t* result = nullptr);
    plat::HResult PlayDirectory(const std::string& folder, const plat::DispatchRef& uiMgr,
                                const std::string& dataPath, int32_t window, int32_t message,
                                int16_t* result = nullptr);
    plat::HResult AddFile(const std::string& file, const plat::DispatchRef& uiMgr, const std::string& dataPath,
                          int32_t window, int32_t message, int16_t* result = nullptr);
    plat::HResult SetWindowPos(int32_t x, int32_t y, int32_t width, int32_t height, int16_t* result = nullptr);
    // The player's state bits (0 on failure).
    plat::HResult GetState(int32_t* state);
    plat::HResult SetWindowMode(bool windowed);
    plat::HResult SetUIMgr(const plat::DispatchRef& uiMgr, int16_t* result = nullptr);
    plat::HResult EnableTrace(bool on, int16_t* result = nullptr);
    plat::HResult Close(int16_t* result = nullptr);
    // The look of the player's on-screen menus: font face and size, shadow, then the
    // colours of lines, the selected line, information, information text, borders and the
    // selected border.
    struct CDispParams {
        std::string sFont;
        int32_t nFontSize = 0, nFontShadow = 0, clrFont = 0, clrLine = 0, clrSelLine = 0, clrInfo = 0,
                clrInfoText = 0, clrBorder = 0, clrSelBorder = 0;
    };
    plat::HResult SetDispParams(const CDispParams& p, int16_t* result = nullptr);
    plat::HResult PlayFile(const std::string& file, const plat::DispatchRef& uiMgr, const std::string& dataPath,
                           int32_t window, int32_t message, int16_t* result = nullptr);
    plat::HResult ClearFiles(int16_t* result = nullptr);
    plat::HResult Start(int16_t* result = nullptr);
    // The player's own window (0 on failure).
    plat::HResult GetCurWindow(int32_t* window);

protected:
    const char* Interface() const override { return "IKetDVDCtrl"; }
};

// The music player ("KetMusicPlayer.Ctrl", IMusicPlayer).
class CMusicDispatch : public CDispatchDriver {
public:
    using CDispatchDriver::CDispatchDriver;
    plat::HResult AddToQueue(int32_t device, const std::string& file, int16_t* result = nullptr);
    plat::HResult PlayFile(int32_t device, const std::string& file, int16_t* result = nullptr);
    // Whether the player shows its picture full screen (false on failure).
    plat::HResult IsFullScreen(bool* full);
    plat::HResult PlayURL(int32_t device, const std::string& url, int16_t* result = nullptr);
    // Position and length in 100-nanosecond units (both 0 on failure).
    plat::HResult GetPos(int32_t device, int64_t* current, int64_t* total, int16_t* result = nullptr);
    // How full the stream's buffer is (0 on failure).
    plat::HResult GetBufferState(int32_t device, int32_t* state);
    plat::HResult IsMute(int32_t device, bool* muted, int16_t* result = nullptr);
    plat::HResult SetMute(int32_t device, bool mute, int16_t* result = nullptr);
    // Volume 0-100 (0 on failure).
    plat::HResult GetVolume(int32_t device, int32_t* volume, int16_t* result = nullptr);
    plat::HResult SetVolume(int32_t device, int32_t volume, int16_t* result = nullptr);
    // The player posts message to window on its events (wParam event, lParam device << 16 |
    // value).
    plat::HResult AddToMsgHost(int32_t window, int32_t message, int16_t* result = nullptr);
    plat::HResult RemoveFromQueue(int32_t device, const std::string& file, int16_t* result = nullptr);
    plat::HResult ClearQueue(int32_t device, int16_t* result = nullptr);
    plat::HResult Pause(int32_t device, int16_t* result = nullptr);
    plat::HResult Stop(int32_t device, int16_t* result = nullptr);
    // The device's state (1 playing, 2 paused, 3 stopped) and queue index (both 0 on failure).
    plat::HResult GetState(int32_t device, int32_t* state, int32_t* index, int16_t* result = nullptr);
    plat::HResult PlayIndex(int32_t device, int32_t index, int16_t* result = nullptr);
    plat::HResult Forward(int32_t device, int32_t step, int16_t* result = nullptr);
    plat::HResult Backward(int32_t device, int32_t step, int16_t* result = nullptr);
    // Position in 100-nanosecond units.
    plat::HResult SetPos(int32_t device, int64_t position, int16_t* result = nullptr);
    // Whether the device's current event has completed (false on failure).
    plat::HResult CheckEventComplete(int32_t device, bool* done, int16_t* result = nullptr);
    plat::HResult SetFileIndex(int32_t device, const std::string& file, int32_t index, int16_t* result = nullptr);
    // The player's picture window at x, y, width, height.
    plat::HResult ShowWindow(int32_t x, int32_t y, int32_t width, int32_t height, int16_t* result = nullptr);
    plat::HResult FullScreen(int16_t* result = nullptr);
    plat::HResult AddDevice(const std::string& name, int16_t* result = nullptr);

protected:
    const char* Interface() const override { return "IMusicPlayer"; }
};

// The internet radio's output controls: a station of type 1 plays through the music player
// component, any other through the internet radio library (StationSeek), whose exports
// are looked up by name at each call. Without the library loaded the controls do nothing
// (no message either), as when an export they need is missing.
class CRadioOutput {
public:
    plat::Library* m_pLibrary = nullptr;  // StationSeek; null or unloaded: not loaded
    int32_t m_nRadioDevice = 0;           // the provider's radio output device
    int32_t m_nMusicDevice = 0;           // the frame's current music device
    int32_t m_nStationType = 0;           // the current station's type; 1: the music player plays it
    CMusicDispatch* m_pMusic = nullptr;   // the frame's music player driver
    std::function<void()> m_playCurrent;  // the provider's own command "_radio_play_"

    bool LibraryLoaded() const { return m_pLibrary && m_pLibrary->loaded(); }
    // Position and length (100-nanosecond units); false without the library, without the
    // export, or when the library says so.
    bool GetLocation(int64_t* current, int64_t* total);
    // The stream buffer's state (0 when unknown).
    int32_t GetBufferState();
    void ToggleMute();
    // The volume 5 up (at most 100) or down (at least 0).
    void VolumeUp();
    void VolumeDown();
    // The library's answer for a new output device; none without the library or the export.
    std::optional<int16_t> AddDevice(const std::string& name);
    void PlayCurrent();
    // The volume after a step, kept within 0-100.
    static int32_t SteppedVolume(int32_t volume, int step) { return std::clamp(volume + step, 0, 100); }

private:
    template <class Fn>
    Fn Export(const char* name) const {
        return LibraryLoaded() ? m_pLibrary->function<Fn>(name) : nullptr;
    }
    bool ThroughMusicPlayer() const { return m_nStationType == 1 && m_pMusic; }
    void StepVolume(int step);
};
