#pragma once
// The engine of player type 1: the media-player control, hosted in a hidden popup dialog of
// the host's process. The control keeps its own copy of the device queue (its current
// playlist) and moves from one queued file to the next by itself; it can show video at a
// rectangle or full screen, and reports keys and clicks in its window.
#include <string>

#include "FullScreenHooks.h"
#include "MusicEngine.h"
#include "plat/com/control.h"
#include "plat/dialog/dialog.h"

namespace ketmusic {

class CWMPEngine;

// The wrapper of the media-player control bound to a dialog item.
class COcx1 {
public:
    static constexpr const char* kClsid = "{6BF52A52-394A-11D3-B153-00C04F79FAA6}";

    // Makes the control inside parent (client pixels); false when it is not available.
    bool Create(plat::Window& parent, int nId, const plat::Rect& r);
    void DestroyWindow();
    plat::WindowHandle Handle() const { return m_Site.window(); }
    void MoveWindow(const plat::Rect& r);
    plat::ControlSite& Site() { return m_Site; }
    // The control's own dispatch members (null without a control).
    plat::DispatchRef GetControlUnknown() const { return plat::DispatchRef(m_Site.object()); }

    bool GetFullScreen() const;
    void SetFullScreen(bool bOn);
    void SetEnableContextMenu(bool bOn);
    void SetUiMode(const std::string& sMode);

private:
    plat::ControlSite m_Site;
};

// The hidden dialog holding the control at item 8000; the window the full-screen hooks act on.
class CWMWindow : public plat::Dialog, public CFullScreenHookTarget {
public:
    static constexpr int IDD = 8000;
    static constexpr int IDC_PLAYER = 8000;
    static constexpr uintptr_t kArmTimer = 10;
    static constexpr int kArmMs = 1000;

    CWMWindow();
    ~CWMWindow() override;
    // Creates the dialog without a parent.
    bool Create();
    // Removes the hooks, then destroys the window.
    void DestroyWindow();

    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    bool preTranslateMessage(plat::Message& msg) override;

    bool FullScreenArmed() const override { return m_bFullScreen; }
    bool ControlFullScreen() override { return m_Player.GetFullScreen(); }
    void EndFullScreen() override;
    // Full screen starts: the windows to give back later; the flag comes a second later.
    void BeginFullScreen();

    bool m_bFullScreen = false;
    plat::WindowHandle m_hSavedFocus = 0;
    plat::WindowHandle m_hSavedActive = 0;
    CWMPEngine* m_pEngine = nullptr;
    COcx1 m_Player;

private:
    void OnPlayStateChange(int32_t nState);
    plat::LResult OnSize(plat::WParam w, plat::LParam l);
    plat::LResult OnTimer(plat::WParam w, plat::LParam l);
};

class CWMPEngine : public CMusicEngine {
public:
    CWMPEngine() : CMusicEngine(0) {}
    ~CWMPEngine() override;

    void Init() override;
    void Close() override;
    void MoveFile(const std::string& sPath, int nIndex) override;
    int GetCurrentIndex() override;
    void OnQueueAdd(const std::string& sPath) override;
    void OnQueueRemove(const std::string& sPath) override;
    void PlayFile(const std::string& sPath) override;
    bool IsPlaying() override { return m_bPlaying; }
    bool IsPaused() override { return PlayState() == kStatePaused; }
    void Pause(int nMode) override;
    void Stop(bool bNotify) override;
    int64_t GetPos(int64_t& nTotal) override;
    void SetPos(int64_t nPos) override;
    void Forward() override;
    void Backward() override;
    void SetVolume(int nVolume) override;
    int GetVolume() override;
    void SetMute(bool bMute) override;
    bool IsMute() override;
    void OnKeyDown(int nKey) override;
    void OnClick() override;
    void OnDoubleClick() override;
    void OnQueueEmpty() override;
    void ShowWindow(int x, int y, int w, int h) override;
    void FullScreen() override;
    bool IsFullScreen() override;
    bool CheckEventComplete() override;
    std::string GetAttribute(const std::string& sName) override;
    void PlayURL(const std::string& sUrl) override;
    long GetNetBitRate() override;
    long GetNetBufferState() override;
    long GetNetFrameRate() override;

    // The control's state changes (from the dialog).
    void OnPlayStateChange(int nState);

    static constexpr int kStateStopped = 1, kStatePaused = 2, kStatePlaying = 3;

    CWMWindow& Window() { return m_Window; }
    const plat::DispatchRef& Player() const { return m_Player; }

private:
    plat::DispatchRef Part(plat::DispId id) const;
    int PlayState() const;
    double Position() const;
    void SetPosition(double dSeconds) const;
    // The first item of the current playlist whose name is in the path's file name (-1: none).
    int FindItem(const std::string& sPath, plat::DispatchRef* pItem) const;

    CWMWindow m_Window;
    plat::DispatchRef m_Player;
    bool m_bPlaying = false;
};

// The file-name part of a path (after its last separator).
std::string MediaFileName(const std::string& sPath);

} // namespace ketmusic
