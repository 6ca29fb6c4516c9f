#pragma once
// The playback engine of one output device of the music player, and what the engines
// share: the host notification, the 500 ms poll worker and the path normalisation.
#include <atomic>
#include <cstdint>
#include <string>

#include "plat/ui/window.h"
#include "thread/thinthread.h"

namespace plat {
class Filter;
template <class T>
class Ref;
struct Guid;
} // namespace plat

namespace ketmusic {

// Notification codes (wParam of the host message).
constexpr int kNotifyPlaying = 1;
constexpr int kNotifyPaused = 2;
constexpr int kNotifyStopped = 3;
constexpr int kNotifyEnded = 4;
constexpr int kNotifyKey = 5;
constexpr int kNotifyClick = 6;
constexpr int kNotifyDoubleClick = 7;

// Pause modes: toggle (the player object's), resume, pause.
constexpr int kPauseToggle = -1;
constexpr int kPauseResume = 0;
constexpr int kPausePause = 1;

class CMusicEngine {
public:
    explicit CMusicEngine(int nDevice = 0) : m_nDevice(nDevice) {}
    virtual ~CMusicEngine() = default;
    CMusicEngine(const CMusicEngine&) = delete;
    CMusicEngine& operator=(const CMusicEngine&) = delete;

    virtual void Init() {}
    virtual void Close() {}
    virtual void SetMsgHost(plat::WindowHandle hWnd, plat::MessageId nMsg);
    // Posts the host message with wParam = code, lParam = (device index << 16) | (value &
    // 0xFFFF); nothing without a host window.
    virtual void PostNotify(int nCode, int nValue);
    virtual void MoveFile(const std::string& sPath, int nIndex) { (void)sPath, (void)nIndex; }
    virtual int GetCurrentIndex() { return -1; }
    virtual void OnQueueAdd(const std::string& sPath) { (void)sPath; }
    virtual void OnQueueRemove(const std::string& sPath) { (void)sPath; }
    virtual void PlayFile(const std::string& sPath) = 0;
    virtual bool IsPlaying() = 0;
    virtual bool IsPaused() = 0;
    virtual void Pause(int nMode) = 0;
    virtual void Stop(bool bNotify) = 0;
    // Positions and lengths in 100 ns units.
    virtual int64_t GetPos(int64_t& nTotal) = 0;
    virtual void SetPos(int64_t nPos) = 0;
    virtual void Forward() = 0;
    virtual void Backward() = 0;
    virtual void SetVolume(int nVolume) { (void)nVolume; }
    virtual int GetVolume() { return 0; }
    virtual void SetMute(bool bMute) { (void)bMute; }
    virtual bool IsMute() { return false; }
    virtual void OnKeyDown(int nKey) { (void)nKey; }
    virtual void OnClick() {}
    virtual void OnDoubleClick() {}
    virtual void OnQueueEmpty() {}
    virtual void ShowWindow(int x, int y, int w, int h) { (void)x, (void)y, (void)w, (void)h; }
    virtual void FullScreen() {}
    virtual bool IsFullScreen() { return false; }
    virtual bool CheckEventComplete() = 0;
    virtual std::string GetAttribute(const std::string& sName) { (void)sName; return {}; }
    virtual void PlayURL(const std::string& sUrl) { (void)sUrl; }
    virtual long GetNetBitRate() { return 0; }
    virtual long GetNetBufferState() { return 0; }
    virtual long GetNetFrameRate() { return 0; }

    int DeviceIndex() const { return m_nDevice; }
    plat::WindowHandle MsgWindow() const { return m_hWnd; }
    plat::MessageId MsgId() const { return m_nMsg; }

protected:
    int m_nDevice;
    plat::WindowHandle m_hWnd = 0;
    plat::MessageId m_nMsg = 0;
};

// Watches an outside player every 500 ms (on the suite's clock): posts (msg, 1, 0) while
// the file plays, and (msg, 4, 4) once when it stopped after having started, then ends.
class CMusicPollWorker : public ndx::CThinThread {
public:
    static constexpr int kPollMs = 500;

    // Starts the worker at the lowest priority (a running one is stopped first). bStarted:
    // the player has already begun the file (it carried out the play command before
    // answering), so its end is told even when the file ended before the first poll. A
    // file not known to have begun counts as ended only after a poll saw it playing: a
    // player still starting it is not taken for one that finished.
    void Begin(plat::WindowHandle hWnd, plat::MessageId nMsg, std::atomic<bool>* pPlaying, bool bStarted);
    // Stops the worker and waits for its end (at most one poll period).
    void End();

protected:
    // Whether the file still plays; engine-specific.
    virtual bool StillPlaying() = 0;

    void OnThreadStart() override;
    void DoWork() override;

    plat::MessageId m_nMsg = 0;
    plat::WindowHandle m_hWnd = 0;
    std::atomic<bool>* m_pPlaying = nullptr;
    int m_nSeen = -1;  // -1 until the file was seen playing or known to have begun
    bool m_bStarted = false;
    std::atomic<bool> m_bQuit{false};
};

// Trims the path; a shortcut (".lnk", any case) is replaced by its target when it resolves.
// The case of the path is kept: file names are case-sensitive here.
std::string NormalizeMediaPath(const std::string& sPath);
// The shortcut's target and description: 0 on success, else a failure code.
int32_t ResolveShortcut(plat::WindowHandle hOwner, const std::string& sLink, std::string& sTarget,
                        std::string& sDescription);
// The first moniker of the category whose friendly name equals sName without regard to
// case (null sName: the first one), bound to its filter; null when none matched.
plat::Ref<plat::Filter> FindFilterByFriendlyName(const plat::Guid& category, const char* sName);

} // namespace ketmusic
