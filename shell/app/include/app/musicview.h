#pragma once
// The now-playing window: the playing music track or radio station with its progress and
// transport buttons; it owns the shell's connection to the music player. A frameless pop-up
// of the frame that paints the "curplaying" panel of the design view "_music_current_"
// ("_radio_current_" in radio mode), follows the player by its notifications and a
// one-second poll, and moves the player's picture between full screen and the frame's
// image window.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/musicdata.h"
#include "media/radioprovider.h"
#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "providers/dispatch.h"

class CMainFrame;
class CMusicDataProvider;
class _CBasicPanelStyle;
class _CViewPanel;

// The message the music player posts to the window it was given (AddToMsgHost): wParam the
// event, lParam device << 16 | value.
constexpr plat::MessageId WM_NDX_MUSIC_NOTIFY = 0x817C;

// What the window asks of the internet radio. By default the frame's radio provider
// answers; a test may put its own in m_pRadio.
class CNowPlayingRadio {
public:
    virtual ~CNowPlayingRadio() = default;
    // The provider exists and a station plays.
    virtual bool IsPlaying() = 0;
    virtual void PlayCurrent() = 0;
    virtual void StopPlaying() = 0;
    // The stream buffer's fill in per cent.
    virtual int32_t GetBufferState() = 0;
    // Position and length, 100-ns units; false when unknown.
    virtual bool GetLocation(int64_t* position, int64_t* total) = 0;
    virtual void VolumeUp() = 0;
    virtual void VolumeDown() = 0;
    virtual void ToggleMute() = 0;
};

class CMusicView : public plat::Window {
public:
    // Timers: the one-second refresh, the scrolling of text element i (kScrollTimer + i) and
    // one that is only killed here.
    enum : uintptr_t { kRefreshTimer = 10, kOtherTimer = 20, kScrollTimer = 1100 };
    static constexpr int kMaxScrollTexts = 100;

    CMusicView();
    ~CMusicView() override;

    // --- members ---------------------------------------------------------------------------
    bool m_bTimer = false;     // the one-second refresh timer runs
    int32_t m_nDevice = 0;     // the player's output device the calls name
    bool m_bRadio = false;     // radio mode
    int32_t m_nButton = -1;    // the focused button, -1 none
    std::vector<plat::Rect> m_aButtonRects;  // the buttons as last painted (client)
    std::vector<std::string> m_aButtonCmds;  // their commands, same order
    int64_t m_nPos = 0;        // the player's last position, 100-ns units
    int64_t m_nLength = 0;     // the track's last length, 100-ns units
    CMusicDispatch m_Player;   // the music player (IMusicPlayer)
    CMusicFileRec m_rFile;     // the playing file with its position, length and state
    CRadioRec m_rStation;      // the playing radio station
    plat::HookHandle m_hHook = 0;  // the keyboard hook (the thread's key messages before dispatch)
    bool m_bFullScreen = false;    // the player's picture went full screen from here
    bool m_bTracking = false;      // leave and hover tracking is armed
    plat::Point m_ptLast;          // the pointer when tracking was last armed
    // The window the hook procedures act on, set when a window is created.
    static CMusicView* s_pHookTarget;

    // --- the shell's own ---------------------------------------------------------------------
    plat::WindowHandle m_hWnd = plat::kNoWindow;  // the window while it exists
    std::string m_sCurFile;     // the file playing now
    std::string m_sCurStation;  // the radio station playing now
    bool m_bHiddenByUser = false;
    CMainFrame* m_pFrame = nullptr;         // null: the application's frame
    CNowPlayingRadio* m_pRadio = nullptr;   // null: the frame's radio provider
    // Set when the last paint found the panel; the picture it drew (the tests read it).
    bool m_bPanelPainted = false;
    plat::Image m_lastPicture;

    bool HasWindow() const { return m_hWnd != plat::kNoWindow; }

    // --- operations -----------------------------------------------------------------------
    // Creates the window (style, rc in screen coordinates, owner), then attaches the player,
    // registers with it, becomes the hook target, installs the keyboard hook and selects the
    // panel's first element. True whenever the window was made.
    bool CreateEx(uint32_t exStyle, uint32_t style, const plat::Rect& rc, plat::WindowHandle parent);
    // The frame's form: a hidden pop-up owned by owner at rc with double clicks.
    bool CreateWnd(plat::WindowHandle owner, const plat::Rect& rc);
    // The running music player, else the frame's link to it, else a new one.
    void AttachPlayer();
    // Unhooks, stops the timers and the player's device, releases the player; in radio mode
    // stops a playing station; destroys the window. (Any destroy of the window runs the same
    // clean-up.)
    bool DestroyWindow();
    void StartTimer();
    void StopTimer();
    // Position and length texts from the player (music) or the radio.
    void RefreshInfo();
    // Plays a selection entry on device: its tags read once, the scrolling restarted.
    void PlayEntry(int device, CMusicFileRec& entry);
    // The frame's form: the record becomes the playing file and plays on device.
    void PlayRecord(int device, const CMusicFileRec& rec);
    void RunButtonCommand(const std::string& command);
    // 0: the player's picture back into the frame's image window; any other: toggles.
    void ToggleFullScreen(int mode);
    // rc in frame client coordinates: moved by the client area's offset in the frame window.
    void Reposition(const plat::Rect& rc, bool repaint);

    // The keyboard hook: Enter or Backspace while the picture is full screen from here
    // brings it back into the frame and is swallowed (1); everything else goes on.
    static plat::LResult KeyHookProc(int code, plat::WParam key, plat::LParam data);
    // What a low-level keyboard hook hands over (lParam points at it): the key and how it came.
    struct KeyHookRecord {
        uint32_t vkCode = 0;
        uint32_t scanCode = 0;
        uint32_t flags = 0;
        uint32_t time = 0;
        uintptr_t extraInfo = 0;
    };
    // The same for the key of a low-level hook record (lParam), toggling.
    static plat::LResult LowLevelKeyboardProc(int code, plat::WParam message, plat::LParam record);

    // Handles, in order, the player's notices already queued for this window, so that the
    // record and the devices' states follow every play and stop the player has reported so
    // far (a request served before the loop reaches them reads them as they are now).
    void HandleQueuedNotices();

    // --- message handlers -----------------------------------------------------------------
    void OnPaint();
    plat::LResult OnMusicNotify(plat::WParam event, plat::LParam lParam);
    void OnLButtonDown(plat::Point pt);
    void OnTimer(uintptr_t id);
    void OnKeyDown(uint32_t key);
    void OnMouseMove(plat::Point pt);
    void OnMouseHover();
    void OnMouseLeave();

    // The current-track view and its panel (null when the design lacks them).
    _CViewPanel* CurrentView() const;
    _CBasicPanelStyle* CurrentPanel() const;
    CMainFrame* Frame() const;

private:
    CMusicDataProvider* Music() const;
    CNowPlayingRadio* Radio();
    // The state child for the focus (the panel itself when it has none).
    _CBasicPanelStyle* StateChild(_CBasicPanelStyle* panel, bool focused) const;
    void Repaint();
    void PostToFrame(uint32_t key);
    void ProviderCommand(const char* command);
    bool FireEvent(int event);
    void OnStopped(int device);
    void OnStarted(int device);
    // The player plays or pauses on device: a stop notice that comes now belongs to an earlier
    // play (stopped, then started again before the notice was handled) and ends nothing.
    bool PlaysAgain(int device);
    void OnKeyDownRadio(uint32_t key, bool shift, bool ctrl);
    void CleanUp();

    std::unique_ptr<CNowPlayingRadio> m_pFrameRadio;  // the default radio, made on first use
    bool m_bCleaned = true;
};
