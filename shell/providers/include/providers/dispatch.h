#pragma once
// The thin drivers through which the shell calls its components by dispatch id: the
// recording service, the guide service, the player component and the music player. Each
// driver holds one dispatch reference (or none). A call through an empty driver, a call
// the component fails and a component that ended or stopped answering (after the
// automation layer's call limit) all come back as a failing code with an empty result and
// one line in the shell's log; nothing is thrown.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "plat/com/object.h"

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

// The recording service ("ZTVRec.Ctrl", IZTVRec).
class CRecDispatch : public CDispatchDriver {
public:
    using CDispatchDriver::CDispatchDriver;
    // Each answers whether the call went through (the service's own answer is ignored).
    // The shell no longer uses the tuner's TV control.
    bool CheckFreeTV(int32_t tuner);
    bool Cancel(int32_t tuner, const std::string& scheduleId);
    // The service reads the tuner's schedules again.
    bool Update(int32_t tuner);
    bool CancelSeries(int32_t tuner, const std::string& seriesId);
    bool EnableTrace(bool on);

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

protected:
    const char* Interface() const override { return "IMusicPlayer"; }
};
