#pragma once
// The shell's main frame. So far it holds the loaded design's state and the lookups that
// design code uses; it becomes the design frame of the process while it lives.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <atomic>
#include <stdexcept>
#include <mutex>
#include <functional>
#include <optional>
#include <utility>

#include "app/picturecache.h"
#include "design/buttonwnd.h"
#include "design/colorref.h"
#include "design/designloader.h"
#include "design/records.h"
#include "plat/base/process.h"
#include "plat/ui/loop.h"
#include "plat/com/object.h"
#include "plat/ui/notify_icon.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "providers/dataprovider.h"
#include "providers/pluginhandler.h"
#include "providers/webplaces.h"
#include "providers/viewhist.h"
#include "records/records.h"
#include "media/musicdata.h"
#include "app/musicview.h"
#include "media/seldata.h"
#include "skin/pictctrl.h"
#include "skin/skinframe.h"
#include "skin/videoholder.h"
#include "skin/zoomctrl.h"
#include "store/catalogs.h"
#include "store/controls.h"
#include "store/events.h"
#include "store/irdevice.h"
#include "store/sysvars.h"
#include "tv/CaptureDevices.h"
#include "tv/ChannelModel.h"
#include "tv/Lineups.h"

namespace plat {
class Canvas;
class KeepAwake;
class LogSink;
class Profile;
}

// Removes the feed subscriptions of the plug-in host.
class CFeedSubHost {
public:
    virtual ~CFeedSubHost() = default;
    virtual void RemoveFeedSub(plat::WindowHandle key, int unused) = 0;
};

// One entry of the panel-timer list; entry i runs window timer 1000 + i.
struct CPanelTimer {
    int m_nKind = 0;
    int m_nInterval = 0;
    CBackPanel* m_pPanel = nullptr;
    int m_nValue1 = 0;
    int m_nValue2 = 0;
};

// Posted to the frame after the picture loader stored a picture.
constexpr plat::MessageId WM_NDX_IMAGES_LOADED = 0x8183;
// What the frame hands the guide service for its notice of a converted guide.
constexpr plat::MessageId WM_NDX_GUIDE_UPDATED = 0x8177;
// A second shell's copy-data question to the running one: "visible left top right bottom".
constexpr uint64_t kInstanceQuery = 0x4E445849;
// The skinned windows' WM_SYSKEYDOWN and WM_APPCOMMAND go to the application's main window.
void OnSkinnedSysKeyDown(uint32_t key, uint32_t repeat, uint32_t flags);
plat::LResult OnSkinnedAppCommand(plat::WParam wParam, plat::LParam lParam);
// Commands of the frame.
enum {
    ID_TRAY_SHOW = 100,
    ID_HIDE = 126,         // "_hide_"
    ID_CLOSE = 128,        // "_close_"
    ID_TV_SETTINGS = 136,  // "_tvsettings_"
    ID_FULL_SCREEN = 190,  // the caption's "Full Screen"
    ID_CAPTION_MINIMIZE = 800,
    ID_CAPTION_MAXIMIZE = 801,
    ID_CAPTION_RESTORE = 802,
    ID_CAPTION_CLOSE = 803,
};
constexpr uint32_t kTrayIconId = 128;
constexpr plat::WParam kSysCommandMaximizeId = 0xF030;  // SC_MAXIMIZE
constexpr plat::WParam kSysCommandRestoreId = 0xF120;   // SC_RESTORE
// Posted to a panel's window when its panel timer ticks (wParam: the timer's index).
constexpr plat::MessageId WM_NDX_PANEL_TIMER = 0x80FA;
// Timers of the frame window.
enum : uintptr_t {
    kTimerProgramStep = 250,
    kTimerProgramWait = 251,  // a program step waits for its program to end
    kTimerLiveTV = 252,       // the live TV button waits for the TV view
    kTimerMonitorOff = 266,
    kTimerBusy = 299,
    kTimerWait = 599,
    kTimerIdle = 600,
    kTimerFrame = 660,
    kTimerOsdOffer = 661,  // pictures the video window missed wait for it to serve again
};
// A DVD copy's progress (lParam: event 0 to 4), a component's menu and home-control request.
constexpr plat::MessageId WM_NDX_DVD_COPY = 0x8159;
constexpr plat::MessageId WM_NDX_SHOW_MENU = 0x81D3;
constexpr plat::MessageId WM_NDX_HOME_CONTROL = 0x81DD;
// One line of a component's menu request: 136 bytes.
struct CMenuItemRec {
    int32_t nId;
    char szText[128];  // zero-terminated within its 128 bytes, or cut there
    int32_t nFlag;
};
// A component's menu request, valid while it sends WM_NDX_SHOW_MENU.
struct CMenuRequest {
    int32_t nCount;
    CMenuItemRec* pItems;
    int32_t nSelected;
    uint32_t nMessage;  // sent back to hWnd while the menu is open
    int32_t hWnd;
    int32_t nKey;       // the key of that call back
};
struct CDeviceActionRec;
// Remote-control commands (lParam: the code); answered by OnRemoteCommand.
constexpr plat::MessageId WM_NDX_REMOTE_COMMAND = 0x80CD;
// A code of the IR plug-in (wParam: the main thread's id; lParam: the signal record).
constexpr plat::MessageId WM_NDX_IR_SIGNAL = 0x81F4;
// Notifications of components and other programs.
constexpr plat::MessageId WM_NDX_CDCOPY_PROGRESS = 0x8186;
constexpr plat::MessageId WM_NDX_VIDEO_DOWNLOAD = 0x8192;
constexpr plat::MessageId WM_NDX_SCAN_STEP = 0x828E;
constexpr plat::MessageId WM_NDX_REMOTE_DATA = 0x81E5;
constexpr plat::MessageId WM_NDX_TV_PLAY_EVENT = 0x816D;
constexpr plat::MessageId WM_NDX_TV_CHANNELS = 0x4D7;
// Asks the frame to compose its whole view again.
constexpr plat::MessageId WM_NDX_REPAINT = 0x807A;
// Takes or gives back the keep-awake request after the frame was shown, hidden or switched.
constexpr plat::MessageId WM_NDX_KEEP_AWAKE = 0x8190;
namespace ndx::ui {
struct CShowMessageRequest;
}
class CScreenSaver;
class CViewListWnd;
class CFilesHost;
class CPopMenu;
class CGenMenu;
class CHTPCMenu;
class CDetails;
class CTVSettings;
class CEPGView;
class CVideoHolder;
class CMovieData;
class CPhotoPlay;
namespace plat {
class DiscWatcher;
}
// An event action of kind "internal player": its extension filter.
using CInternalActionRec = CPlayerActionRec;
// The other action records by the kinds that run them.
using CDllActionRec = CCallActionRec;       // command: the library's path
using CPluginActionRec = CCallActionRec;    // command: the plug-in id
using CExternalActionRec = CPlayerActionRec;
using CSystemActionRec = CCommandActionRec;
constexpr CEventActionType eatGirder = ActionGirder, eatProgram = ActionProgram, eatDll = ActionDll,
                           eatInternal = ActionInternalPlayer, eatExternal = ActionAssociatedPlayer,
                           eatSystem = ActionInternalCommand, eatDevice = ActionControlDevice,
                           eatPlugin = ActionPluginEvent;
class _CProgParams;
struct _CCmdParams;
class CTitle;
class CImageWnd;
class CGenWait;
class CGenProgress;
class ImageEx;

class CLanguage;
class CNDXUIMgr;
class CTunerSettings;
struct CChanSettings;
class CMainFrame;
// The music-remote listener and the media providers' remote handlers (app/remotectrl.h).
class CGenRemoteCtrl;
class CMusicRemoteCtrl;
class CMoviesRemoteCtrl;
class CMoviesDataProvider;
class CMusicView;

// The live TV view in its least form: a window of its own, the tuner's control taken from
// the recording service (or an answer a test scripts), and a record of the calls the
// frame makes on it.
class CTVBitmapDrawList;
class CTVDetails;
class CTVCon;
class CTVView : public CTVOsdSink {
public:
    CTVView();
    ~CTVView() override;

    // --- over the video (tvviewosd.cpp) ----------------------------------------------------
    plat::Window* GetWindow() override { return plat::Window::fromHandle(m_hWnd); }
    bool ShowsVideo() override;
    bool IsFullScreen() override { return m_bFullScreen; }
    // The popup's picture scaled to the video's own size under the name.
    void RenderOsdWindow(std::string_view name, plat::Window* popup, const plat::Image& bitmap) override;
    void ClearOsd(std::string_view name) override;
    void AddOsdWindow(plat::WindowHandle wnd) override;
    void RemoveOsdWindow(plat::WindowHandle wnd) override;
    plat::Dispatch* GetTVControl() override { return m_pTVCtrl.get(); }
    void RestoreProcAmp() override { ApplyProcAmp(); }
    void Zoom(ZoomStep step) override;
    bool IsPlayingRecording() override;
    bool RenderShared(plat::Window* popup, const plat::Image& bitmap, int level) override;
    // A named picture over the video (x, y, w, h all 0 clear the name).
    void RenderBitmap(const std::string& name, const plat::Image& bitmap, int x, int y, int w, int h, int opacity);
    // The place of a popup over the video in the video's own pixels: W in the view's client
    // coordinates, V the view's size.
    static plat::Rect OsdRect(const plat::Rect& w, int viewWidth, int viewHeight, int nativeWidth, int nativeHeight);
    // The video's own size (IZTVCtrl::GetVideoSizes); 0 x 0 without a control.
    plat::Size NativeVideoSize();
    // The control's video window in the view. The control's process announces its window to
    // the view after SetWindowParent has answered, so a view that had not heard of it then
    // takes its first remote child once it has; none without a control.
    plat::WindowHandle VideoWindow();
    bool IsOsdWindow(plat::WindowHandle wnd) const;
    std::vector<plat::WindowHandle> m_arOsdWnds;     // popups and panels over the video
    std::unique_ptr<CTVBitmapDrawList> m_pDrawList;  // the composer of panels over the video
    // Opens the tuner of capIndex: with m_nOpenAnswer -1 the recording service lends the
    // tuner's TV control (IZTVRec::GetTV through m_recorder), 0 fails, 1 succeeds without
    // a control. True when the TV is open.
    // The channel number (-1 none) and id (null none) become the profile's start channel.
    bool OpenTV(int capIndex, int channel, const char* channelId = nullptr);
    bool HasWindow() const { return m_hWnd != plat::kNoWindow; }
    // The view's window: a pop-up owned by owner at rc (screen coordinates), hidden.
    bool CreateWnd(plat::WindowHandle owner, const plat::Rect& rc) {
        if (HasWindow()) return true;
        StopNowPlaying();
        m_pWnd = std::make_unique<plat::Window>();
        plat::CreateParams cp;
        cp.className = "NuvadexTVView";
        cp.style = plat::WS_POPUP;
        cp.classStyle = plat::CS_DBLCLKS;
        cp.rect = rc;
        cp.parent = owner;
        cp.background = 0;
        if (!m_pWnd->create(cp)) return false;
        m_pWnd->setCursorShape(plat::CursorShape::Arrow);
        m_pWnd->onMessage(kTVNotifyMessage, [this](plat::WParam w, plat::LParam l) { return OnTVNotify(w, l); });
        m_pWnd->onMessage(plat::WM_TIMER, [this](plat::WParam w, plat::LParam) {
            if (w == kHideCursorTimer) OnHideCursorTimer();
            else if (w == kClickTimer) OnClickTimer();
            else OnViewTimer(w);
            return plat::LResult{0};
        });
        m_pWnd->onMessage(plat::WM_SIZE, [this](plat::WParam, plat::LParam l) {
            OnSize(plat::loWord(l), plat::hiWord(l));
            return plat::LResult{0};
        });
        m_hWnd = m_pWnd->handle();
        HookWindow();
        AimComposer();
        HookMouse();
        m_nLastNotify = 1;
        m_sTypedNumber.clear();
        return true;
    }
    // The frame's now-playing window closes when a TV view window is made.
    void StopNowPlaying();
    // The close sequence: the window goes and the view lets the tuner's control go.
    void DestroyWnd() {
        CloseDetailsWindows();
        if (HasWindow()) CloseTV();
        ReleaseKeepAwake();
        if (plat::Window* w = plat::Window::fromHandle(m_hWnd)) w->destroy();
        m_pWnd.reset();
        m_hWnd = plat::kNoWindow;
        m_pTVCtrl = nullptr;
        m_bHasTVControl = false;
        m_bStarted = false;
        m_bFullScreen = false;
        m_bFullView = false;
    }
    // The second stage: the start channel tuned (first start), the picture values applied,
    // the video placed.
    void StartTV(bool first);
    void ShowVideo(bool on);
    // The programme information over the video for timeout ms (0: until closed).
    void ShowProgramInfo(int timeout);
    // The guide grid over the picture with the selected programme's information beneath it
    // (full screen, filling the frame's window or in TV-window mode; tvviewguide.cpp).
    void ShowGuide();
    // From the frame's client area to full screen, or back (restore: the window goes back
    // to where it was).
    void SetFullScreen(bool on, bool restore = true);
    // A TV event with the current channel and programme (or data): recorded, then handed
    // to m_onEvent when set. True when an action that ran takes over the default handling.
    bool FireTVEvent(int id, const CChanProgData* data = nullptr) {
        m_arCalls.push_back("FireTVEvent " + std::to_string(id));
        return m_onEvent ? m_onEvent(id, data ? *data : m_curProg) : false;
    }
    // Opens another device (-1: the current one again).
    void SelectDevice(int index);
    // Tunes a channel record.
    bool SetChannel(const CChannelData& channel) {
        m_arCalls.push_back("SetChannel " + std::to_string(channel.m_nNumber) + " " + channel.m_sProfile);
        SetChannel(channel.m_nNumber, &channel);
        return true;
    }
    // Tunes number, with its line-up record when there is one (tvview.cpp).
    void SetChannel(int number, const CChannelData* record);
    void ChannelUp();
    void ChannelDown();
    void LastChannel();
    void SubChannelUp();
    void SubChannelDown();
    // The typed digits tuned (the view's timer 10).
    void TuneTypedNumber();
    // False when the user keeps a recording's channel.
    bool ConfirmChannelChange();
    // The current channel's index in the frame's line-up (-1 none), its id and number.
    int GetCurrentChannel(std::string& id, int& number);
    // The tuner's settings for capIndex: the record loaded from its Settings.xml.
    bool LoadSettings(int capIndex);
    // The TV moved to the capture device of channel; false when it is already there.
    bool SwitchDeviceForChannel(const CChannelData& channel);
    void ToggleTimeshift();
    // WM_NDX_TV_NOTIFY from the control.
    plat::LResult OnTVNotify(plat::WParam wParam, plat::LParam lParam);
    // The tuned channel's stored picture values onto the control.
    void ApplyChannelPicture(const CChannelData& channel);
    // The close sequence (window destruction): event 117, the control given back.
    void CloseTV();
    // The control's video placed over the whole client area (WM_SIZE).
    void SizeVideo();
    // The composer's target is the view's window, in TV mode.
    void AimComposer();
    // A line of the shell's log about a broken design or settings (always written).
    void LogFault(const std::string& text);

    // Picture and sound (tvviewpicture.cpp).
    void ToggleMute();
    void VolumeUp();
    void VolumeDown();
    void ToggleCaptions();
    // Input 1 tuner, 2 composite, 3 S-Video; the profile's TunerConnection follows.
    void SelectInput(int input);
    void CycleInput();
    // A CCMAspectRatio value; stored minus one where the picture values belong.
    void SetAspect(int aspect);
    void ToggleAspect();
    void SetZoom(int zoomX, int zoomY, int offsetX, int offsetY);
    void ZoomBothDown();
    void ZoomBothUp();
    void ZoomXDown();
    void ZoomXUp();
    void ZoomYDown();
    void ZoomYUp();
    void OffsetXDown();
    void OffsetXUp();
    void OffsetYDown();
    void OffsetYUp();
    void CropMore();
    void CropLess();
    void ResetZoom();
    // A key on the TV menu's line: 22 the played file's programme (Left, Right), 9 the
    // playback speed (Left, Right), 8 the aspect (Enter). True when the key was used;
    // lineText the line's new text.
    bool OnTVMenuKey(int key, int line, std::string& lineText);
    // The digital channel's audio streams as a menu; the chosen one's PID to the control.
    void ChooseAudioTrack();
    // The current tune profile's entry of picture values; null (logged once) when the
    // profile's current index is outside its list.
    CChanSettings* GetCurChanSettings();
    bool m_bChanIndexLogged = false;
    bool m_bOsdSendLogged = false;  // a hand-off to the video window failed (logged)
    // --- keys and pointer (tvviewkeys.cpp) ------------------------------------------------
    // The TV commands the key table hands on (play, skip, record, menus, popups).
    enum class KeyCommand {
        Play, Pause, SkipForward, SkipForwardShort, SkipBack, SkipBackShort, Record, Info, Menu,
        Guide, ChannelList, PictureControl, ZoomControl, CaptureScreen
    };
    std::function<void(KeyCommand)> m_onKeyCommand;
    // The fixed key table: true when it has the combination (its operation ran).
    bool RunKeyCommand(int key, int shift, int control, int alt);
    static int KeyTableRows();
    // Back to the live position (timeshift), with the transport bar's live icon.
    void GoLive();
    void ShowMouseCursor(bool show);
    // Full screen or filling the window: a move of more than 8 pixels shows the cursor and
    // starts the 2 s hide timer; the first move only records the point.
    bool TrackMouseMove(int x, int y) override;
    void OnHideCursorTimer();
    static constexpr uintptr_t kHideCursorTimer = 2045;
    plat::Point m_ptCursor{-1, -1};
    bool m_bCursorShown = true;  // the full-screen cursor is shown
    static constexpr plat::MessageId kTVNotifyMessage = 0x8168;
    CMainFrame* m_pFrame = nullptr;       // the frame the view lives in (not owned)
    std::unique_ptr<CTunerSettings> m_pOwnSettings;  // the record when no frame lends one
    std::string m_sSettingsPath;          // the tuner's Settings.xml
    int m_nOsdTrans = 0;                  // 0..100: panels blended over the video
    bool m_bExclusive = false;            // exclusive full-screen video
    int m_nLastNotify = 1;                // the control's last notification
    int m_nPrevChannel = 0;               // the channel before the last change (0 none)
    std::string m_sPrevChannelID;
    std::string m_sTypedNumber;           // digits typed for a channel
    std::unique_ptr<CDTVChannelsArray> m_pTunedChannels;  // a digital tuner's channels
    // The TV link's request for the server's guide data: on a connected link the connect
    // request goes again (channel 0: nothing is tuned) and the server's answer is awaited
    // (m_bLinkAnswer scripts a server that answered). True once the server's guide is loaded.
    bool ConnectTVLink();
    // The TV link's booking sent to the server shell (device, channel id, start), and the
    // link's clients told that the schedule changed (each call is recorded as well).
    bool SendBooking(int device, const std::string& channelId, int64_t start);
    void NotifyAll();
    // The TV control's answers by dispatch id (false and 0 without a control).
    bool CanTimeshift();
    int ResolutionsCount();
    // IZTVCtrl::Init again with the view's window, the timeshift flag, the device and the
    // tuner settings document.
    bool InitControl(bool timeshift);

    bool m_bShutdown = false;   // the shell ends
    bool m_bKeepLink = false;   // the close sequence keeps the recorder link
    bool m_bClientMode = false;
    bool m_bServerMode = false;
    bool m_bFullFrame = false;  // the TV picture fills the frame's client area
    bool m_bFullScreen = false;  // the TV view went full screen
    bool m_bHasTVControl = false;  // a TV is open
    bool m_bTimeshift = false;  // the tuner's timeshift setting
    bool m_bFullView = false;   // live TV is the frame's own view, not a preview in a TV area
    bool m_bStarted = false;    // StartTV ran since the TV opened
    bool IsVisible() const { return HasWindow() && plat::isWindowVisible(m_hWnd); }
    // The stored picture values (the tuner settings' proc-amp keys, the control's default
    // where none is stored) onto the control, for each property it answers.
    void ApplyProcAmp();
    // The control's current picture values into the tuner settings (saved by their owner).
    void SaveProcAmp() override;
    std::string m_sFileName;    // the recording it plays
    plat::WindowHandle m_hVideoWnd = plat::kNoWindow;  // the TV control's video window in the view
    int m_nCurChannel = 0;      // the number of the channel shown
    std::string m_sCurChannelKey;  // the guide id of the channel shown
    int m_nCapIndex = -1;       // the capture device open (or last asked for)
    int m_nTimeshiftState = 0;  // -1 not available, 0 off, else on
    CTunerSettings* m_pSettings = nullptr;  // the open tuner's settings, not owned
    CChanProgData m_curProg;    // the channel and programme shown
    int m_nOpenAnswer = -1;     // see OpenTV
    bool m_bLinkAnswer = false; // see ConnectTVLink
    bool m_bServerGuideLoaded = false;  // the TV link client has the server's guide
    plat::DispatchRef m_recorder;  // the recording service, lent by the frame
    plat::DispatchRef m_pTVCtrl;   // the tuner's TV control while one is lent
    std::vector<std::string> m_arCalls;  // what the frame asked, in order
    std::function<bool(int id, const CChanProgData& data)> m_onEvent;
    plat::WindowHandle m_hWnd = plat::kNoWindow;
    std::unique_ptr<plat::Window> m_pWnd;  // the window the view made itself
    // What the transport bar, the channel list and the caption over the view use
    // (frametransport.cpp).
    CChannelTransArray m_arChannels;   // the current line-up
    CChannelData m_curChannel;         // the channel shown
    int m_nSkipTime = 30;              // seconds a skip moves
    bool m_bLayeredOsd = false;        // the layered-OSD option
    std::shared_ptr<class CTVOverlays> m_pOverlays;
    // The playback events of a recording the TV control plays: the next event's code, none
    // when no event is left (empty: no event source).
    std::function<std::optional<int>()> m_nextPlayEvent;
    // The channels the TV link server sent (client mode), until the frame takes them over.
    std::unique_ptr<CChannelTransArray> m_pLinkChannels;

    // --- the played recording (tvviewrecplay.cpp) --------------------------------------------
    // In TV mode 1, the played recording's picture presets (those set) onto the picture and
    // into the tuner's file values.
    void ApplyPlayedPresets();

    // --- the guide over the video (tvviewguide.cpp) ------------------------------------------
    // Where the guide grid goes over a view whose window is at window (screen coordinates):
    // in by a twelfth of the width and a fifth of the height, then raised into the upper
    // middle; the information window beneath a grid at grid, half its height.
    static plat::Rect GuideGridRect(const plat::Rect& window);
    static plat::Rect GuideInfoRect(const plat::Rect& grid);
    // The grid's font scale for a view (1/1, or height/700 for a view not full screen and
    // below 600 pixels high); the information window's numerator is the grid's times 4 / 3.
    static std::pair<int, int> GuideFontScale(bool fullScreen, int height);
    // The guide grid and its information window while the view has them (null otherwise).
    CEPGView* GuideGrid() const;
    CDetails* GuideInfo() const;
    std::shared_ptr<class CTVGuideOver> m_pGuideOver;

    // --- the window around the video, the programme information (tvviewwindow.cpp) -------
    // The view's own messages: border, focus, showing, closing, graph events.
    void HookWindow();
    // The programme information window over the video (parent null: the view; video: the
    // video's native rectangle, also making the window top-most; record null: the current
    // programme, or an empty record with a video rectangle).
    void ShowDetailsWindow(plat::Window* parent, const plat::Rect* video, const CChanProgData* record);
    // The larger programme details popup.
    void ShowProgramDetails();
    void CloseDetailsWindows();
    void ReleaseKeepAwake();
    // The view's timers: 15 the programme information after a notification, 20 and 21 the
    // video placed again.
    void OnViewTimer(uintptr_t id);
    // What the view shows now: channel and programme (null without a control).
    std::unique_ptr<CChanProgData> GetCurrentProgram();
    // The design panel that draws the border: the first panel of "_tvview_", child panel 1
    // focused, 0 otherwise; null when the view has none (logged once).
    _CBasicPanelStyle* BorderPanel();
    // The border's width on each side (0 full screen, filling the window, no design panel).
    int BorderInset();
    void DrawBorder(plat::Canvas& dc);
    void BringToForeground();
    plat::LResult OnGraphEvent(plat::WParam wParam, plat::LParam lParam);
    // The TV link's connect request to the server (client mode); false when it cannot be
    // made or written.
    bool ConnectToServer();
    // A request on the TV link (client mode): code with the channel at offset 247.
    bool SendLinkRequest(int code, int channel);
    bool LinkConnected() const;
    // rc in the frame's client coordinates; the view goes there without activation.
    void PlaceInFrame(const plat::Rect& rc);
    void MoveChildWindow(int x, int y, int width, int height, bool repaint);
    bool SendsToLink() const { return m_bClientMode && LinkConnected(); }
    std::unique_ptr<CTVDetails> m_pDetails;      // the programme information window
    std::unique_ptr<CTVDetails> m_pProgDetails;  // the larger programme details popup
    std::unique_ptr<CTVCon> m_pLink;   // the TV link (both sides)
    std::unique_ptr<plat::KeepAwake> m_pKeepAwake;  // held while the view is shown
    bool m_bCloseAllowed = false;  // WM_CLOSE may destroy the view (the shell ends)
    plat::Rect m_rcSavedWindow;    // the view's place before it went full screen
    plat::Window* m_pFocusTarget = nullptr;  // takes the focus the view gets
    plat::Rect m_rcNativeVideo;    // the video's own size while panels compose over it
    bool m_bBorderLogged = false;  // a "_tvview_" without panels (logged once)
    bool m_bCursorHidden = false;  // the full-screen cursor state
    std::vector<int> m_arLinkSent;  // the link requests sent (code), in order

    // --- commands, menus and recording actions (tvviewcommands.cpp, tvviewrecord.cpp) -------
    // The view's keys, system keys, remote and media commands and wheel, registered on its
    // window by HookWindow.
    void HookCommands();
    void OnKeyDown(uint32_t key);
    void OnSysKeyDown(uint32_t key);
    // A WM_APPCOMMAND's command code (bits 16-27 of its lParam); every command is taken.
    void OnAppCommand(int command);
    void OnMouseWheel(int delta);
    // The operations the key table hands on, when no test hook takes them.
    void RunKeyOperation(KeyCommand c);
    // Full screen, the frame showing only TV, or the view filling the frame.
    bool InFullView() const;
    // A digit typed for a channel: shown on the caption, tuned when timer 10 fires.
    void TypeDigit(int digit);
    static constexpr uintptr_t kTypedTimer = 10;
    static constexpr int kTypedWaitMs = 1200;
    // The TV menu: its lines as the view's state offers them now, and what a choice does.
    void ShowTVMenu();
    std::vector<std::pair<int, std::string>> TVMenuItems();
    void RunTVMenuChoice(int id);
    // The record menu over the current channel and programme.
    void ShowRecordMenu();
    // The first booking of the channel that the recording service records now (null: none).
    const CRecItem* FindRunningEntry(const std::string& channelId);
    // The record menu's lines while the tuner records: running is the running booking.
    std::vector<std::pair<int, std::string>> RecordMenuItems(const CChanProgData& cur, const CRecItem* running);
    void RunRecordChoice(int id, const CChanProgData& cur, const CRecItem* running);
    // A booking of the view's tuner for the channel and programme from start to end.
    CRecItem MakeViewBooking(const CChanProgData& cur, GuideTime start, GuideTime end, bool programmeTimes);
    // The running booking's end moved, or a new booking, handed to the files and the service.
    void CommitChange(const CRecItem& entry, GuideTime newEnd);
    void CommitNew(const CRecItem& entry, const CChanProgData& cur);
    void StartSimpleRecording();
    // Stops the recording (asking first when ask), the played file, or goes back to live.
    void Stop(bool ask);
    void PlayPause();
    void Play();
    void SkipForward();
    void SkipBackward();
    void JumpForward();
    void JumpBackward();
    // One skip: forward or back by the base step (seconds) with the shared acceleration.
    void Skip(int which, bool forward, int baseStep);
    // Where a skip lands (100-ns units): in a file from 0 to stop, in the timeshift buffer
    // from earliest to latest.
    static int64_t SkipTarget(bool file, bool forward, int64_t step, int64_t earliest, int64_t latest,
                              int64_t current, int64_t stop);
    // The step counter's next step for a press (seconds added to the base step): barOpen and
    // barMode tell what the transport bar shows, mode is the press's own mode.
    int NextSkipExtra(bool barOpen, int barMode, int mode);
    void ShowInfo();
    // A recording through the player component; a file played inside the view.
    void PlayRecording(const std::string& file, const CSelData& rec);
    bool PlayFileInView(const std::string& file);
    bool IsTVMenuOpen() const { return m_bTVMenuOpen; }
    bool IsRecordMenuOpen() const { return m_bRecordMenuOpen; }
    int m_nSkipCounter = 0;            // the skips' shared step counter (seconds)
    // The skip event's play length and position (seconds) while it is raised, else -1.
    int64_t m_nEventPlayLength = -1, m_nEventPlayPosition = -1;
    std::array<bool, 4> m_arSkipBusy{};  // a skip of that kind runs (per view)
    bool m_bTVMenuOpen = false;
    bool m_bRecordMenuOpen = false;
    // Waits of PlayFileInView before the view is laid out and the video sized (ms).
    int m_nLayoutWaitMs = 50, m_nSizeWaitMs = 100;

    // --- the TV link (tvcon.cpp) -------------------------------------------------------------
    // The link object, made on first use.
    CTVCon& Link();
    // A server view listens for clients (TVLinkPort); true while it does.
    bool StartLinkServer();
    // After the programme information or a tune from it on a server: the clients hear.
    void PushChannelProg();
    uint64_t m_nServerInfos = 0;  // the server's information replies taken (client)

    // --- mouse and popups over the video (tvviewmouse.cpp, tvviewpopups.cpp) --------------
    // The view's window hears the pointer: moves (cursor, drag, forwarding, hover, the
    // transport bar's hot zone), clicks, double clicks (filling the window, full screen,
    // Back) and right clicks (popups closed).
    void HookMouse();
    plat::LResult OnMouseMove(plat::Point pt);
    plat::LResult OnMouseHover();
    plat::LResult OnMouseLeave();
    plat::LResult OnLButtonDown(plat::Point pt);
    plat::LResult OnLButtonUp(plat::Point pt);
    plat::LResult OnLButtonDblClk(plat::Point pt);
    plat::LResult OnRButtonDown(plat::Point pt);
    // The bottom sixth of the client area less min(width / 20, 20) at the sides and
    // min(height / 120, 20) at top and bottom: a move there opens the transport bar.
    static plat::Rect TransportHotZone(const plat::Rect& client);
    static bool InTransportHotZone(const plat::Rect& client, plat::Point pt);
    // The picture, channel or zoom popup goes (the channel list closes itself).
    void DestroyOpenPopup();
    // Closes the guide, the information window, the transport bar and every window over
    // the video (Back posted to each); all: the programme information window too.
    void ClosePopups(bool all);
    // The programme information window hidden and destroyed when it is open.
    void CloseProgramInfo();
    // WM_SIZE: the video over the new client size; the windows over it closed.
    void OnSize(int cx, int cy);
    void ShowPictureControl();
    void ShowChannelList();
    void ShowZoomControl();
    // The transport bar for 10 s with the state icon (full screen or filling the window).
    void ShowTransportBar(int icon);
    // A caption over wnd, offset pixels below its top, for a second.
    void ShowCaption(const std::string& text, plat::WindowHandle wnd, int offset);
    // The transport bar, the caption and the channel list as the frame made them (null
    // while they have no object).
    class CProgBar* TransportBarWindow();
    class CTransBar* CaptionWindow();
    class CChanList* ChannelListWindow();
    // The zoom control's values: the channel entry's zoom, offset and crop and the
    // playback zoom values of the settings.
    ZoomValues GetZoomValues() override;
    void SetZoomValues(const ZoomValues& v) override;
    // The screen capture of the played file (TV mode 1): a picture beside the file.
    void CaptureScreen();
    // The picture's name: the played file with its last extension replaced by ".bmp".
    static std::string ScreenCapName(const std::string& file);
    static constexpr uintptr_t kClickTimer = 123;
    // A single click not followed by a double click: the TV menu.
    void OnClickTimer();
    plat::Point m_ptHover{-1, -1};        // where hover tracking was last asked for
    std::optional<plat::CursorShape> m_dragCursor;  // the cursor to restore after a drag
    plat::Point m_ptDragStart;            // client point where the drag began
    plat::WindowHandle m_hOpenPopup = plat::kNoWindow;  // the picture, channel or zoom popup
    std::unique_ptr<CProcAmp> m_pProcAmp;
    std::unique_ptr<CZoomCtrl> m_pZoomCtrl;
    // The programme information window, the guide over the video and its information
    // window while their openers keep them here.
    plat::Window* m_pDetailsWnd = nullptr;
    plat::Window* m_pGuideWnd = nullptr;
    plat::Window* m_pInfoWnd = nullptr;
    // The player graph's seeking side while a file plays (the menu's speed and programme
    // lines ask it).
    plat::DispatchRef m_pMediaSeeking;
    // The wait after the programme information window closes before a capture.
    int m_nCaptureWaitMs = 100;
};

// The general-module provider: what the module view shows.
class CGenDataProvider : public CDataProvider {
public:
    // A module event (201 main view shown, 206 file view shown) with its record.
    virtual void FireEvent(int event, _CDataRec* rec) { (void)event, (void)rec; }
    // The details over the player for its information message (type, seven values).
    virtual int ShowDetails(int type, const int32_t* info) { (void)type, (void)info; return 0; }
    int m_nCatIndex = -1;
    // The module's design file and its main (m_sDesignView) and file view ids.
    std::string m_sModuleId, m_sDesignFile, m_sDesignView, m_sSecDesignView;
    bool m_bFileMode = false;  // the file view shows the current item's files
    int m_nCurItem = -1;       // the item of the main list the file view opened
};



// A frame command's update request: whether the command can run now.
struct CCmdUI {
    int m_nID = 0;
    bool m_bEnabled = true;
    void Enable(bool on) { m_bEnabled = on; }
};
// The framework's command-routing codes.
constexpr int CN_COMMAND = 0;
constexpr int CN_UPDATE_COMMAND_UI = -1;

class CMainFrame : public plat::Window, public CDesignLoader, public CSkinFrame, public CVideoHolderHost {
public:
    enum { kFirstPanelTimer = 1000, kLastPanelTimer = 1199 };

    CMainFrame();
    ~CMainFrame() override;

    // --- lookups design code uses ---------------------------------------------------
    std::string ExpandPageTitle(std::string_view text) override;
    int GetMenuGroup(std::string_view word) override;
    void AddPanelTimer(int kind, int ms, CBackPanel* panel, int value1, int value2) override;
    CSysVars& GetSysVars() override { return m_SysVars; }
    plat::Rect GetStoredClientRect() override { return m_rcClient; }
    _CViewPanel* GetCurrentView() override { return m_pCurrentView; }
    void RemoveFeedSub(plat::WindowHandle key) override;
    // Lays a panel's elements out (the design library's layout, shared by every window).
    plat::Size CalcStyleRects(_CBasicPanelStyle& panel, const plat::Point* origin = nullptr,
                              _CDataRec* rec = nullptr, int index = 0);

    // --- what the skinned windows ask of the frame (frameskin.cpp) ---------------------
    std::string GetStateCommand(std::string_view word) override;
    bool OfferProviderCommand(std::string_view word) override;
    std::optional<std::string> FormatProviderText(std::string_view text, const _CMenuLine* line) override;
    std::string GetDataFolder() override { return m_sDataFolder; }
    bool HasLightsDevices() override;
    bool HasTVGallery() override { return m_pTVGallery != nullptr; }
    bool IsPlayerOverShell() override;
    bool IsTVFullScreen() override;
    const plat::Image* GetBackgroundImage() override { return m_background.isNull() ? nullptr : &m_background; }
    plat::Image* GetCompositionImage() override { return m_pOffscreen; }
    void FadeView(plat::Window& wnd, const plat::Image& picture, plat::Canvas& dest) override;
    void SetActiveMenu(plat::Window* menu) override { m_pActiveMenu = menu; }
    plat::Window* GetMainMenuWindow() override;
    plat::Window* GetListWindow() override;
    bool IsWindowMode() override;
    // The popups' part (frameskin.cpp).
    bool IsTVWindowMode() override { return m_bTVWindowMode; }
    void SetUIScaleRect(const plat::Rect* rc) override;
    void GetUIScale(int& num, int& den) override;
    void LayoutStyle(_CViewPanel* style) override;
    std::unique_ptr<plat::Window> CreateKeyStrip(_CViewPanel* keyfast, plat::WindowHandle parent,
                                                 const plat::Rect& rc) override;
    int GetKeyStripItem(plat::Window* strip) override;
    void SetKeyStripItem(plat::Window* strip, int item) override;
    void OnSearch(const std::string& text, int mode) override;
    // The movies provider's prompt result (nothing without the provider).
    void SetMessageAnswer(int answer) override;
    // The transport bar over the TV view with the state icon, and the channel list
    // (frametransport.cpp); the channel caption is the TV view's (CTVView::ShowCaption).
    void ShowProgBar(int iconId);
    void ShowChannelList();
    void PlayerMouseMove(int x, int y) override;
    plat::Window* m_pActiveMenu = nullptr;  // the menu window that took the focus last, not owned

    // --- design colours -------------------------------------------------------------
    // Base colour 0 ("BaseColor") and 1-32 ("BaseColor_0".."BaseColor_31") from the
    // profile section "Settings"; -1 where a value is missing or malformed.
    void ReadBaseColors(const plat::Profile& profile);
    // Drops the panel timers of the view that is left.
    void KillPanelTimers();

    // --- television -------------------------------------------------------------------
    // Fills the capture-device list from TV/CapCurs.dat, else from the system's capture
    // devices, and numbers the devices by position; gives their number.
    int LoadCaptureDevices();
    // Applies TV/CapDefs.dat (the user's in-use choices) to the capture devices.
    bool LoadCaptureDefs() { return m_capDevices.LoadCaptureDefs(); }
    // The shell works with television while one of its capture devices is in use.
    bool HasTV() override;
    // A booking's end moved in one locked change of Schedules.xml (found by its id): the
    // tuners' lists are then what the file holds; false (logged) when it could not be changed.
    bool MoveBookingEnd(const CRecItem& booking, GuideTime newEnd);

    // The capture-device copies with their tuner slots and the recording priority list
    // (by slot, without gaps, -1 after) from the device list; with fallback an empty list
    // gets the view's device first (tvcon.cpp).
    void RebuildTunerOrder(bool fallback);

    // --- guide data (frameguidedata.cpp) ------------------------------------------------
    // The channel list and guide of a data folder, then the line-up named lineup of the
    // capture device (empty device: the guide channels are the current list).
    void LoadGuideData(const std::string& folder, const std::string& device, const std::string& lineup,
                       int32_t deviceType, int32_t tunedIndex);
    // WM_NDX_GUIDE_UPDATED from the guide service: wParam 0 a new guide. Always 0.
    plat::LResult OnGuideUpdated(plat::WParam wParam, plat::LParam lParam);
    // The guide channel list anew from a channels.xml, with the logos of the shell's own
    // logo map; empty when the file does not load.
    void LoadGuideChannels(const std::string& path);
    // The first line-up named name (exactly), 0 when none is.
    int FindLineup(std::string_view name) const;
    CChannelTransArray m_arGuideChannels;           // channels.xml with their programmes
    CLineupArray m_arLineups;                       // the capture device's line-ups
    CChannelTransArray* m_pCurChannels = &m_arGuideChannels;  // a line-up's channels or the guide's; not owned

    // --- schedule, series and programme lookups (framelookups.cpp) -----------------------
    // Schedules.xml into the tuners' lists (by capture index) and Series.xml into m_arSeries.
    void LoadSchedules();
    void LoadSeries();
    // Series.xml gets the rules the frame added, changed or removed since it last read or
    // wrote the file, in one locked step; rules other programs wrote meanwhile stay. The
    // frame's list is then what the file holds.
    bool SaveSeries();
    bool IsRecordingSlotFree(GuideTime start, GuideTime end, int capIndex) const;
    // A schedule or rule's channel text equal to channel; by map id: its map id when set.
    // Results are flat indexes over the tuners' lists in tuner order (schedules) or
    // indexes of m_arSeries; -1 when none matches.
    int FindSchedule(std::string_view channel, GuideTime start, GuideTime end, bool bByMapId) const;
    bool RemoveSchedule(std::string_view channel, GuideTime start, GuideTime end, bool bByMapId);
    int FindSeries(std::string_view channel, GuideTime start, GuideTime end, bool bByMapId) const;
    // The schedule at a flat index of FindSchedule; null outside.
    const CRecItem* ScheduleAt(int index) const;
    // 32 ended; else 4 scheduled or 8 free, plus 2 while it airs.
    void GetProgramState(std::string_view channel, const CProgData& prog, int& flags) const;
    // The programme airing now on the TV view's channel (its channel copied into channel).
    CProgData* GetCurrentProgram(CTVView* tv, CChannelData& channel);
    CProgData* FindProgramAt(const CChannelData& channel, GuideTime t);
    // The programme menus' states: "_guide_recfuncs_", "_guide_recseriesfuncs_",
    // "_guide_watchfuncs_".
    std::string GuideStateCommand(std::string_view word);
    int m_nRecListSort = 1;  // the recorded-TV list's sort: 0 title, 1 date, 2 size, 3 channel
    bool m_bRecListAscending = false;  // its direction (start-up: newest first)
    std::vector<CSerItem> m_arSeries;       // Series.xml as the frame knows it
    std::vector<CSerItem> m_arSeriesFile;   // as it was last read or written
    // The tuners' schedule lists anew from list (by capture index; other indexes dropped);
    // keepStates: a booking the lists held keeps the state the frame knew of it.
    void SetSchedules(std::vector<CRecItem> list, bool keepStates = false);
    // What the guide records' kept texts depend on: the schedule lists, the series rules
    // and the TV state. Changes whenever one of them changed (code that changes a list in
    // place without changing its size counts the change in m_nScheduleChanges).
    uint64_t GuideStateStamp() const;
    uint64_t m_nScheduleChanges = 0;

    // --- on-screen bitmaps over the video (frameosd.cpp) -----------------------------------
    // The bitmap over the current TV view's video window, as a copy-data record. The send
    // waits at most 2 s; a window that does not answer by then misses this frame. A picture
    // that did not get there (the window did not answer, or the view does not know its video
    // window yet) is kept, the newest of each name, and offered again once the video window
    // shows it serves: it becomes known, or it publishes a frame newer than the one it showed
    // when it missed the picture. A hung window thus costs one wait, not one a tick; a newer
    // picture or a clear of the name ends the kept one.
    bool SendOSDBitmap(const std::string& name, const plat::DispatchRef& ctrl, const plat::Image& bitmap, int x,
                       int y, int w, int h, int trans);
    // The kept picture of the name (every one) is no longer wanted: the name was cleared (the
    // view let its control go).
    void ForgetOSDBitmap(const std::string& name);
    void ForgetOSDBitmaps();
    // Offers the kept pictures to a video window that serves again (timer kTimerOsdOffer).
    void OfferUndeliveredOSDBitmaps();
    struct COsdUndelivered {
        std::string name;
        std::unique_ptr<uint8_t[]> record;
        size_t size = 0;
        plat::WindowHandle video = plat::kNoWindow;  // the window that missed it (none: not known then)
        uint64_t sequence = 0;                       // the newest frame that window had published then
    };
    std::vector<COsdUndelivered> m_arOsdUndelivered;
    bool m_bOsdOffering = false;
    // With a TV control: through a named mapping and its RenderBitmap; without one: to the
    // player component as a picture. The call's result (S_FALSE when nothing was handed).
    plat::HResult RenderOSDBitmap(const std::string& name, const plat::DispatchRef& ctrl, const plat::Image& bitmap,
                                  int x, int y, int w, int h, int trans);
    // The named bitmap taken away, without a mapping: the TV control's RenderBitmap, or the
    // player's, with size, rectangle and opacity all 0.
    plat::HResult ClearOSDBitmap(const std::string& name, const plat::DispatchRef& ctrl);

    // --- design catalogue and loading -----------------------------------------------
    void LogDesignError(std::string_view line) override;
    // The program's font zoom and window mode with the frame window's rectangle, over
    // m_fontState (which holds the UI scale rectangle and the unscaled-drawing flag); a frame
    // without its window (tests) answers m_fontState as given.
    // The open web browser, which the zoom control drives.
    CZoomBrowserTarget* GetZoomBrowser() override { return m_pWebProvider ? m_pWebProvider->GetZoomTarget() : nullptr; }
    CFontState GetFontState() override;
    plat::Window* GetMainWindow() override { return this; }
    CFeedMap* FindFeedMap(std::string_view id) override {
        for (auto& m : m_feedMaps)
            if (m->m_sFeedId == id) return m.get();
        return nullptr;
    }
    std::string GetDesignFolder(bool bDefault) override {
        return bDefault ? m_sDefDesignFolder : m_sDesignFolder;
    }
    std::unique_ptr<plat::Image> GetCachedImage(std::string_view name) override;
    // The cached picture itself, shared. background: a picture not cached yet is loaded on
    // the loader thread (null now; WM_NDX_IMAGES_LOADED follows); otherwise it is loaded
    // now. A picture missing from disk is logged once per name.
    std::shared_ptr<const plat::Image> GetSharedImage(std::string_view name, bool background);
    // Drops a picture from the cache (before its file is rewritten).
    void ReleaseCachedImage(std::string_view name);
    // Whether the cache holds a picture of that name ("/" separators): its file counts as
    // in use and is not rewritten.
    bool HoldsCachedImage(const std::string& name) const { return m_pictureCache.Contains(name); }
    // --- screen captures ---------------------------------------------------------------
    // Whether the design shows a screen capture of that name (ignoring case).
    bool IsKnownImage(std::string_view name) const;
    // A capture name the design shows ("@guidecap", a plug-in's id); kept once.
    void AddKnownImage(std::string_view name);
    // Saves a JPEG (quality 50) of the current view as "Screencaps/<name>" of the data
    // folder: the design's capture area of the whole frame, else the video window shown
    // or the frame's client area less its bottom 8 pixels. The name loses a leading "@"
    // and any folders and gets ".jpg" unless it has a three-letter extension. False (with
    // a log line) when it cannot be written.
    bool CaptureScreen(std::string_view name);
    // The picture CaptureScreen saves.
    plat::Image CapturePicture();
    // The path CaptureScreen writes for name; empty for a name that names no file.
    std::string CapturePath(std::string_view name) const;
    // The index of the image writer for the MIME type and its format name, -1 without one.
    static int GetEncoderClsid(std::string_view mime, std::string* format);
    std::vector<std::string> m_arImageFiles;  // capture names the design shows
    std::string m_sCaptureError;              // why the last capture was not written
    void LogCaptureFailure(const std::string& line);

    // Gives the main view its logo back panel ("mainscreenlogo", made once) with a copy
    // of the logo picture; false without a logo or a main view.
    bool AddMainScreenLogo();
    // Reads the data folder's "Commands.xml" into the command menu, starting from the main
    // view's menu look. A missing file is written from the main view's menu; an unreadable
    // one is first kept aside as "Commands.xml.bad-<time>".
    void LoadCommandsXml();
    // Brings the command menu in step with the main view's menu (lines of the same command
    // take the design's look, lines only the design has are appended) and writes it to
    // "Commands.xml". Nothing without a main view.
    void MergeDesignMenu();

    // Start-up: the design from the profile ("Design", "DesignColor"), else the default.
    // False after the message "Error Loading Design.\r\nProgram Will Close.".
    bool LoadStartupDesign(const plat::Profile& profile);
    // What the design chooser offers: the design list's names, then the paths of the
    // enabled installed designs (each loads as a ".xml" file of the data folder).
    std::vector<std::string> DesignChoices() const;
    // The run-time switches. Each keeps the frame's message in m_sLastMessage when it fails.
    // Reads the current colour set and the design files again; nothing is stored.
    bool RefreshDesign();
    // Loads another design with its first colour set and stores it as "Design".
    bool SelectDesign(const std::string& design, plat::Profile* profile);
    // Applies another colour set of the design and stores it as "DesignColor"; a set that
    // cannot be read keeps the current one.
    bool SelectDesignColor(const std::string& colorSet, plat::Profile* profile);

    // --- the shell's frame: creation, notification icon, close -------------------------
    // The creation sequence (WM_CREATE): 0, or -1 when the frame cannot be made.
    int OnCreate();
    // WM_CLOSE and the caption's close: tears down windows, links and the design's lists,
    // then destroys the window.
    void OnClose();
    // The windows that draw from the providers' data (the list windows, the information
    // windows), deleted first when the frame ends: later steps wait in loops that paint.
    void DeleteDataWindows();
    // WM_DESTROY (also posted by the updater without a close): saves the settings, fires
    // the exit event and deletes the rest; every step checks what still exists.
    void OnDestroy();
    plat::LResult OnShowInstance(plat::WParam wParam, plat::LParam lParam);
    plat::LResult OnTrayNotify(plat::WParam wParam, plat::LParam lParam);
    void OnShowWindow(bool show);
    void widgetChanged(QWidget* widget) override;
    // "_hide_": hides the frame into the notification area.
    void OnHideCommand();
    void OnUserActivity();
    // Command 800, the caption's "Minimize".
    void OnMinimizeCommand();
    // The image loader stored a picture: the current list asks for its pictures again.
    plat::LResult OnImagesLoaded(plat::WParam wParam, plat::LParam lParam);
    // WM_NDX_VIDEO_DOWNLOAD and WM_NDX_SCAN_STEP: answered 1, so that their senders' sends return.
    plat::LResult OnVideoDownload(plat::WParam wParam, plat::LParam lParam);
    plat::LResult OnScanStep(plat::WParam wParam, plat::LParam lParam);

    // --- layout, window modes and showing views ----------------------------------------
    // Lays out view (null: the current view) in rc (null: the view rectangle) less the
    // design margins; a given view is laid out in its own panel rectangle.
    void LayoutView(_CViewPanel* view = nullptr, const plat::Rect* rc = nullptr);
    // The client rectangle becomes the view rectangle.
    void RecalcLayout();
    // Forgets every evaluated size of the design's text styles, views and panel styles.
    void ResetViewSizes();
    // Whether p is an element the view's layout places (its title, menu, video areas,
    // panels, buttons, current main and data panels, menu bars).
    bool IsLaidOutElement(const _CViewPanel& view, const _CBasicPanelStyle* p) const;
    // Command 190: full screen <-> window mode.
    void ToggleWindowMode();
    // Composes the current view off-screen, lays it out, places its windows and puts it on
    // the screen without fading. rc null: the client rectangle.
    void ShowCurrentView(const plat::Rect* rc = nullptr);
    // Puts rc of src onto dest: six blends (alpha 64..224, 60 ms apart) when fade, then an
    // opaque copy; the video holder's area is left alone. The second form fades per
    // Settings "UseFade".
    void FadeView(plat::Canvas& dest, const plat::Image& src, const plat::Rect& rc, bool fade);
    void FadeView(plat::Canvas& dest, const plat::Image& src, const plat::Rect& rc);
    // The fade's wait (tests pass their own).
    void SetFadeSleeper(std::function<void(int ms)> sleeper);
    // Paints the current view into dc over rc (the one composition path).
    void ComposeView(plat::Canvas& dc, const plat::Rect& rc);
    // Moves every window of the view onto its element, shown when it was placed.
    void PlaceViewWindows();
    // The now-playing window, the TV view and the video holder onto the video area, shown
    // again when they were.
    void PlaceVideoWindows(plat::Window* tv, bool tvShown, plat::Window* np, bool npShown, bool holderShown);
    // Refreshes every details window that has a window (after a picture went on the screen).
    void RefreshDetails();
    void OnPaint();
    plat::Rect GetViewRect() override;
    bool IsVideoShowing() override;
    // TV full-frame or full screen, or the player framed or gone full screen, covers the frame.
    bool IsVideoOverFrame();
    // Whether a schedule of the first ten tuners' lists runs now (its end included).
    bool IsRecordingNow();
    // Focus routing (WM_SETFOCUS): to the window that owns input in the current view.
    void OnSetFocus(plat::WindowHandle previous);
    // WM_ACTIVATE: the focus routing, then the activation as active.
    plat::LResult OnActivate(plat::WParam w, plat::LParam l);
    // Command routing: update requests of the caption's commands set their enabled state
    // (and the bar button's); true when taken. Other codes and ids are the framework's.
    bool OnCmdMsg(int id, int code, CCmdUI* ui);
    // Asks the update of every caption button (the idle time's command updates).
    void UpdateCaptionCommands();
    // Command 136: the TV settings popup over the TV view or the TV gallery.
    void ShowTVSettings();
    // Builds the current view's further menus afresh: one menu window per menu bar.
    void CreateViewMenus(_CViewPanel* view);
    // The button windows of the view afresh (null view: the old ones go).
    void CreateViewButtons(_CViewPanel* view);
    // The program runner: the step of the record at its index (or word past the end), then
    // timer 250 for the next one while entries remain.
    void RunProgramStep(_CProgParams* record, std::string_view word);
    // The system words of menu lines and programs ("_close_", "_sys_screenoff_", ...).
    virtual void RunSystemAction(std::string_view word);

    // --- commands: the interpreter, command numbers and remote commands -----------------
    // Runs one menu line: its target, the interpreter's own words, else the word's number
    // posted as WM_COMMAND.
    void ExecuteCommand(_CMenuLine* line);
    // The command handler (WM_COMMAND): wParam is the command number.
    void OnCommand(plat::WParam wParam, plat::LParam lParam);
    // WM_NDX_REMOTE_COMMAND: 1 when the player's window took it, the value of the queries
    // 300 and 302, else 0.
    int OnRemoteCommand(plat::WParam wParam, plat::LParam lParam);
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;
    // "_tv_open_": live TV on the current capture device.
    void OpenLiveTV();
    // "_tv_close_": the TV view's window goes and the recording service may free the tuner.
    void CloseLiveTV();
    // Command 112.
    void GoBack();
    // Leaving a view by Back saves its screen capture when the design shows one: the
    // capture's name for the current view (empty: none).
    std::string LeavingViewCapture() const;
    void CaptureLeavingView();
    std::string m_sCurPluginId;  // the plug-in view's plug-in
    // Command 110.
    void OpenGuide();
    // The player component's window while it has one (none: kNoWindow).
    plat::WindowHandle GetPlayerWindow() const override;
    // The player driver the design's panels hand their pictures to (null: none attached).
    plat::Dispatch* GetPlayerDriver() override { return m_player.get(); }
    // The player shown full size in the video holder goes back into its window.
    void LeavePlayerFullSize();
    // The plug-in handler of that id and flag (exact), or null.
    CPluginHandler* FindPluginHandler(std::string_view id, unsigned char flag);
    // Calls the plug-in library's "CallFunc" export with the ";"-separated params.
    void CallPluginFunction(const std::string& pluginId, const std::string& function, const std::string& params);
    // The power words' calls; tests count them. Answers whether the call was made.
    std::function<bool(std::string_view word)> m_powerAction;
    std::unique_ptr<plat::Process> m_pStepProcess;  // the program a step waits for
    int m_nStepDelay = 0;  // ms before the next step, armed when the waited program ends
    // Starts a program step's program; the process when started.
    std::unique_ptr<plat::Process> StartStepProgram(const _CCmdParams& step);

    // Views the commands open (the view set-ups build them out).
    void InitTVView();
    void InitGuideView(std::string_view word = {}) { InitGuideView(nullptr, nullptr, word); }
    // The guide grid at a channel key and start time (null: the TV's channel or the first,
    // now), or the sub-view of word; the last argument is not used.
    void InitGuideView(const std::string* channelKey, const int64_t* startTime, std::string_view word,
                       int unused = 0);
    // A guide list sub-view ("_guide_details_", "_guide_airings_", "_guide_search_",
    // "_guide_select_").
    void InitGuideSubView(std::string_view word);
    // The guide grid window object (made, without a window, when missing).
    CEPGView& GuideGrid();
    // The recorded and scheduled lists' common steps up to their menus (loadEarly: the
    // provider loads before the list window shows); null when the design lacks the view.
    _CViewPanel* BeginTVListView(int viewId, const char* viewText, CDataProvider* provider, bool loadEarly = false);
    // The list window onto the view's current list panel, shown, in the panel's slot.
    void PlaceListWindow(_CViewPanel* view);
    // The web places, home-control and general settings views' set-up (closeGrid: the guide
    // grid window goes too).
    void InitPlainListView(int viewId, const char* viewText, CDataProvider* provider, bool closeGrid);
    void InitRecordedTVView();
    void InitScheduledView();
    void InitMoviesView(std::string_view view = {});
    void InitMusicView(std::string_view view = {});
    void InitPhotosView();
    void InitTVGalleryView();
    void InitUserView(_CMenuStyle* menu);
    void InitImportView(int kind, int returnView);
    void InitWebPlacesView();
    void InitControlsView();
    void InitSettingsView();
    void InitInterrovOdiviView(std::string_view view = {});
    void InitRadioView(std::string_view view = {});
    void InitModuleView(bool bMain = true, std::string_view title = {});
    void InitPluginView(std::string_view pluginId);
    // Plays the disc of an optical drive (drive empty: the profile's "DVD" "Drive", several
    // joined by "," offered in a chooser) through the player, with details as its details
    // document (may be null) and dataPath handed on.
    void PlayDiscDrive(plat::DispatchRef details = {}, std::string_view dataPath = {}, std::string_view drive = {});
    // The folder holding the disc of a drive name: a drive of the optical-drive list, or the
    // mount point of one; empty for any other name or a drive without a mounted disc.
    static std::string DiscDriveFolder(const std::string& name);
    // A data panel's "onset"/"onselect" script for the item index and record (may be null).
    void RunElementCommand(std::string_view script, int index, _CDataRec* rec);
    // Whether the pointer leaves the focus where it is (the hover lock, or live TV shows).
    bool IsHoverLocked() override;
    bool m_bHoverLock = false;
    // The plug-in handlers of "Plugins.xml" (nothing loaded) and the feed maps of "Feeds.xml",
    // each replacing what the frame held (frameplugins.cpp).
    void LoadPlugins();
    void LoadFeeds();
    // A new web places provider opens the browser on an address (a plug-in's RunWebBrowser).
    void OpenWebAddress(const std::string& url);
    void SetTVWindowMode(bool on);
    // Live TV in the current view's TV area (bNoFullScreen: never full screen), closed with
    // its tuner freed, and both with a second between them.
    void StartLiveTV(bool bNoFullScreen);
    void StopLiveTV(int unused = 0);
    void RestartLiveTV();
    // The start modes: "tvwindow" (live TV in TV-window mode at the main view's TV area)
    // and the views of "tv", "guide", "reclist" and "schedule".
    void StartInTVWindow();
    void ApplyTVStartView(int mode);
    // The wait of RestartLiveTV (a timer of the suite clock; tests may pass their own).
    std::function<void(int ms)> m_liveTVSleeper;
    plat::Rect m_rcTVWindowSaved;  // the frame's window rectangle when TV-window mode began
    // A live TV menu line's text and command word for the TV view's state: pieces joined by
    // "[%|%]"; false when no piece fits.
    bool PickTVMenuPiece(const std::string& text, const std::string& word, std::string& outText,
                         std::string& outWord) const;
    // The main menu of a view from the lines choose accepts (with the text and command word
    // it gives each); the usual skip test and the saved selection follow.
    using MenuLineChooser = std::function<bool(const _CMenuLine& line, std::string& text, std::string& word)>;
    void BuildChosenMenu(_CViewPanel* view, const MenuLineChooser& choose, int sel, int top);
    // The current view's TV area as the TV view's window takes it; the TV view moved there.
    plat::Rect TVAreaOnScreen() const;
    void PlaceTVInArea();
    // The TV view (made when missing) with the recorder link, the tuner settings and the
    // event hand-off of the frame.
    CTVView& TVView();
    // A plain pop-up menu with the design's "popMenu" look, owned by the frame or by the window
    // given: the chosen id, -1 when cancelled.
    // minWidth: the least width of the menu in pixels (0: the design's).
    virtual int RunChoiceMenu(const std::string& title, const std::vector<std::pair<int, std::string>>& items,
                              int preselected, plat::WindowHandle owner = plat::kNoWindow, int minWidth = 0);
    void OpenMediaFiles();
    void ShowLightsMenu();
    void CheckUpdates();
    void StopNowPlaying();
    // --- the view set-up ---------------------------------------------------------------------
    // The view background picture again: the screen under the frame for a transparent view
    // (black where the screen cannot be read), else the view panel and its back panels.
    void BuildViewBackground(_CViewPanel* view);
    // The TV view, the now-playing view or the video holder into the current view's video
    // area (nViewId -1: whatever the view; else only while that view is current).
    void PlaceVideoArea(int nViewId);
    // Drops the pictures records put into panel at run time (those with no image name);
    // bView: also the view's title, details, list, video-image, TV and menu panels.
    void ReleaseDataImages(_CBasicPanelStyle* panel, bool bView);
    // Adds the views of a design file to the design's views; moduleOnly: only elements with
    // a "module" not yet a view; pluginId: a view without "module" takes it as its id, the
    // others "<pluginId>:<module>". The number of views added (0 for a file not read).
    int AddDesignFileViews(const std::string& path, bool moduleOnly, const std::string& pluginId = {});
    // The common steps of a set-up, in their order: the page title (translated) and the
    // panel timers, the new-view picture with the view's background (paint: the view panel
    // and its back panels first), the information windows, the list window, the main menu
    // (source: the style whose lines it shows, the view's own menu when null; filter: skip
    // lines with no command and no target;
    // the saved selection), the title and image windows, the repaint.
    void BeginNewView(_CViewPanel* view, bool paint, const std::string* pageTitle = nullptr);
    void CreateInfoWindows(_CViewPanel* view);
    // Hides, destroys and deletes every information window; the current view's details panels
    // stop naming them.
    void DeleteInfoWindows();
    void ShowListWindow(_CViewPanel* view);
    // The part every list view's set-up shares once the view is current: the view begun, the
    // guide grid window closed, the information and list windows, the main menu at the given
    // line and top line, and the view's menus (beginView false: begun and laid out already).
    void OpenViewWindows(_CViewPanel* view, int menuSel, int menuTop, bool beginView = true);
    void BuildMainMenu(_CViewPanel* view, _CMenuStyle* source, bool filter, bool clipSiblings, int sel,
                       int top);
    void PlaceTitleWindows(_CViewPanel* view);
    void RepaintNewView(bool placeTV);
    // The frame's image loading stops (pending requests dropped).
    void StopImageLoading();
    // The list window is destroyed and deleted.
    void DeleteListWindow();
    // A new list window object for provider (no window yet), with the positions of back
    // when going back; the current provider becomes provider.
    void NewListWindow(CDataProvider* provider, int viewId, const CViewHistRec* back);
    // The list form of the common set-up for a view whose set-up adds nothing of its own:
    // the design view checked first where the view asks for it (a message, and for the
    // general settings the main view, when it is missing), the history record, a new list
    // window for provider, the design view, its windows, the fade, the focus.
    void InitListView(int viewId, std::string_view viewText, CDataProvider* provider);
    // The provider of a list view id (null while its slot is empty); false for the other views.
    bool ListViewProvider(int viewId, CDataProvider*& provider);
    // The end of a set-up: the fade from the new-view picture, which is then freed.
    void FinishViewSetup();
    // A set-up that cannot go on: logged, the new-view picture freed, the focus to the main
    // menu or the frame.
    void AbandonViewSetup(const char* setup, const std::exception& e);
    // The last history record's positions when going back (null otherwise or without one).
    const CViewHistRec* BackRecord() const;
    // The history record a set-up appends: the view id and the positions it replaces.
    CViewHistRec NewHistRec(int viewId) const;
    std::unique_ptr<plat::Image> m_pNewViewPicture;  // lives during one set-up
    bool m_bNewViewPainted = false;  // the set-up painted its view into the new picture
    std::unique_ptr<CViewListWnd> m_pViewList;  // the list window m_pListWnd points at
    // The module file view's record of the provider's current item, shown by the details
    // windows while that view lasts.
    std::unique_ptr<_CDataRec> m_pGenSelRec;
    // The module file view's record goes; no details panel keeps it.
    void ReleaseGenSelRec();
    plat::WindowHandle m_hFocusPopup = plat::kNoWindow;  // a popup holding the focus
    // The common step of the view set-ups: the view id, the design view of that id text
    // when the design has one, and the history record unless going back.
    void EnterView(int viewId, std::string_view viewText, _CMenuStyle* subMenu = nullptr);
    // The music player component plays file again.
    void PlayMusicFile(const std::string& file);
    // --- the media views (framemediaviews.cpp) -------------------------------------------------
    // Runs the event actions of a module's event (3 movies, 4 music, 5 photos) with the
    // module's parameters filled from values; nothing without an action.
    // A movies (3), photos or music (4) event: the module's parameters filled from values
    // (empty ones left out), logged, and its actions run; true when an action that ran
    // cancels the default behaviour.
    bool FireModuleEvent(int module, int event, const std::vector<CParamValue>& values);
    // The music player's picture at (x, y, w, h) of the frame's client area; all 0 takes it away.
    void MusicPlayerShowWindow(int x, int y, int w, int h);
    void DeleteSecondListWindow();
    // The file browser's link to the frame (made on first use; framefiles.cpp).
    CFilesHost* FilesHost();
    // A "program" event action: starts the action's program directly (no shell), its
    // params split into arguments and each "[%name%]" of a parameter replaced inside its
    // argument. False when a file parameter the params use, or the "playFile" file, fails
    // the action's extension filter, when the program does not start, and for show types
    // 0 and 6 (no wait asked); true once the program has started.
    bool RunExternalPlayer(const CEventActionRec& action, const std::vector<CParamValue>& params);
    // Whether file passes an action's extension filter: an empty file or filter, a file
    // without an extension, or a piece ("*" or the extension, any case) of the filter.
    static bool MatchesExtFilter(std::string_view file, std::string_view extFilter);
    // The internet radio and video views' common part; load sets the browse flag and loads.
    void RunStationView(_CViewPanel* view, int viewId, CDataProvider* provider, const std::function<void()>& load);
    // Lines the next main menu leaves out (set around one build).
    std::function<bool(const _CMenuLine&)> m_skipMenuLine;
    std::unique_ptr<CViewListWnd> m_pViewList2;  // the second list window m_pListWnd2 points at
    std::shared_ptr<CFilesHost> m_pFilesHost;
    // A remote button from the raw input or a remote command (0x25 live TV, 0x8D guide, ...).
    void OnRemoteButton(int code);
    // A pick list moved on: function word and the option that becomes current.
    void DispatchCommand(const std::string& function, const std::string& option);
    // --- keys, system keys and raw input ------------------------------------------------
    // WM_KEYDOWN: the frame's key map.
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags);
    // The window the focus moves to from wnd in the direction (dx, dy), or null.
    plat::Window* FindNeighbourWindow(plat::Window* wnd, int dx, int dy);
    // The design panel a window of the frame shows, or null.
    _CBasicPanelStyle* GetWindowPanel(plat::Window* wnd);
    void MoveFocus(int dx, int dy);
    // F5 (refresh), F6 (designs) and F7 (colour sets).
    void OnDesignKey(uint32_t key);
    // A plain pop-up menu of names (ids 1000 on) at the client's centre with current
    // checked; the chosen index, -1 for none. Keys pressed meanwhile are dropped.
    int ChooseFromMenu(const std::vector<std::string>& names, const std::string& current);
    // WM_SYSKEYDOWN: Alt with a letter, Alt+F10 and Alt+F11.
    void OnSysKeyDown(uint32_t key, uint32_t repeat, uint32_t flags);
    // Alt+F11: the dynamic colour scheme's picker.
    void ShowColorPicker();
    // The colour selector's "Apply": base colours, current set, design, command menus and
    // the view that was showing, again.
    bool ReloadDesignColors() override;
    std::function<void()> m_colorPicker;  // the picker dialog (tests answer it)
    // The button code of a raw input's reports: the second byte of each report plus 256
    // times every further byte; a report of zeros after its id adds nothing.
    static int RemoteButtonCode(const std::vector<std::vector<uint8_t>>& reports);
    // WM_INPUT: the reports of one raw input.
    plat::LResult OnRawInput(const std::vector<std::vector<uint8_t>>& reports);
    // The remote receivers read while no IR plug-in is configured; each input comes to the
    // frame as WM_INPUT.
    void StartRawInput();
    struct CRawInputQueue;
    std::shared_ptr<CRawInputQueue> m_pRawInput;
    // Whether the desktop's active window is the shell's (unknown counts as the shell).
    bool ShellInFront();
    std::function<bool()> m_foregroundIsShell;  // tests say who is in front
    // The live TV button: full-screen live TV. When the TV view has to be opened first, the
    // rest follows 100 ms later (timer kTimerLiveTV watching the suite clock).
    void OpenLiveTVButton();
    void FinishLiveTVButton();
    void OpenLiveTVCommand();
    void LiveTVFullScreen();
    int64_t m_nLiveTVDue = -1;  // when the live TV button goes on (-1: not waiting)
    std::vector<plat::Window*> m_arButtonWnds;  // the view's button windows, not owned
    // --- pick lists -----------------------------------------------------------------------
    // The list panel named panel becomes the current list panel of the view viewText.
    void SwitchListPanel(const std::string& viewText, const std::string& panel);
    // The programme a pick list acts on: the selected record, or the first list's row.
    const CChanProgData* ProgrammeConcerned(bool selected);
    void WatchSelectedProgramme();
    // The record menu of the programme concerned: cancel, or record with a free tuner.
    void RecordMenu();
    // A modal pop-up menu's chosen id, -1 without a choice.
    virtual int RunPopMenu(CPopMenu& menu);
    void CancelSchedule(const CRecItem& schedule);
    // Cancels a booking without asking: the recording service is told, and Schedules.xml
    // changes in one locked step (the booking removed, or kept marked cancelled when a series
    // rule made it), also without the service. refresh: the tuners' lists are then what the
    // file holds (others' bookings included); else the booking only leaves them. A TV-link
    // client only drops it from its lists.
    void CancelBooking(const CRecItem& booking, bool refresh);
    void RemoveSchedule(const CRecItem& schedule);
    // Books the programme on a capture device (its index in the device list).
    void BookProgramme(const CChanProgData& programme, int device);
    // The booking of a programme on a capture device: its channel and times, the current
    // line-up, the device's lead-in and lead-out, and its id.
    CRecItem MakeBooking(const CChanProgData& programme, int device) const;
    // Bookings added to Schedules.xml in one locked change (an id the file holds already is
    // left), the tuners' lists then taken from the file, and the recording service told
    // once for each device used. False (logged, the lists read again) when the file could
    // not be changed.
    bool BookProgrammes(const std::vector<CRecItem>& bookings);
    // The tuner settings file of a capture device in the frame's data folder.
    std::string TunerSettingsFile(const std::string& deviceName) const;
    void CancelSelectedSeries();
    // Cancels a series rule without asking: the recording service is told, and the rule with
    // its bookings leaves Series.xml and Schedules.xml in one locked step, also without the
    // service; the frame's lists are then what the files hold.
    void CancelSeriesRule(const CSerItem& rule);
    void ShowSeriesWindow();
    void AfterScheduleChange();
    std::unique_ptr<CChanProgData> m_pSelectedRecord;  // the programme selected in the guide
    // The record selected in the current view, handed to every details window; the frame
    // owns it from then on. A record of a type the current provider does not name is
    // refused (and deleted: nobody else holds it). The new record reaches every window
    // before the old one is deleted.
    void SetSelectedRecord(_CDataRec* record);
    // While video covers the frame the details windows' scrolling texts pause; otherwise
    // every details window is refreshed.
    void SyncDetailsWithVideo() override;
    std::unique_ptr<_CDataRec> m_pSelRecord;
    CDetails* m_pTVDetails = nullptr;  // the TV view's details window while it has one

    // --- components: DVD copy, component menus, home control ------------------------------
    plat::LResult OnDVDCopyProgress(plat::WParam wParam, plat::LParam lParam);
    plat::LResult OnShowMenu(plat::WParam wParam, plat::LParam lParam);
    plat::LResult OnHomeControl(plat::WParam command, plat::LParam argument);
    // One device action of an event with the event's parameter values (name, value).
    bool SendDeviceCommand(const CDeviceActionRec& action, const std::vector<CParamValue>& params);
    // An outside library of the install folder's Components folder.
    bool LoadComponent(plat::Library& lib, const char* name);
    std::vector<std::string> m_arDVDFiles;  // the DVD copy job: its source files
    int m_nDVDIndex = -1;
    std::string m_sDVDDest;
    std::unique_ptr<CGenProgress> m_pDVDProgress;
    plat::Library m_varnex;
    // The home-control controllers (interface 0 the X10 CM11A, 1 the serial one) and
    // devices of the data folder's "Controls.xml", read at start-up.
    std::vector<CCM11ADevice> m_arHomeDevices;
    std::vector<CCtrlHardware> m_arHomeInterfaces;
    void LoadHomeControls();
    plat::Library m_hollin;
    int m_nLastInterface = -1;  // the interface the device actions opened last
    int m_nGuideDownloadDelayMs = 1000;  // before a guide download asked for is started
    std::vector<CViewHistRec> m_arViewHistory;
    bool m_bGoingBack = false;
    int m_nGuideChannels = 0;  // channels of the guide's channel list
    std::vector<std::unique_ptr<CPluginHandler>> m_arPlugins;
    std::vector<plat::WindowHandle> m_arHiddenForPlayer;  // hidden while the player is full size
    plat::WindowHandle m_hPlayerFocus = plat::kNoWindow;  // focus before the player went full size
    plat::WindowHandle m_hPlayerWnd = plat::kNoWindow;    // the player component's window
    plat::WindowHandle m_hPlayerKeyWnd = plat::kNoWindow; // where the last key went to the player
    // The player component: its state (0 without one), its window mode, full screen.
    int PlayerState();
    void SetPlayerWindowMode(bool windowed);
    void PlayerSetFullscreen();

    // --- timers, screen saver, busy and wait -------------------------------------------
    void OnTimer(uintptr_t id);
    // Whether nothing plays or shows that keeps the screen saver away.
    bool CanStartScreenSaver();
    void StartScreenSaver();
    plat::LResult OnSysCommand(plat::WParam command, plat::LParam value);
    bool IsMusicFullScreen();
    // The design's busy picture ("images/anim_disk.gif" or "anim_reg.gif" of the design's
    // folder, else of the default design's).
    std::string BusyAnimationPath(bool bDisk) const;
    plat::Rect BusyRect() const;
    void ShowBusyAnimation(bool bDisk, int nTime, plat::Window* target = nullptr);
    void HideBusyAnimation();
    void OpenWait(const std::string& text, bool bTimer);
    void CloseWait();

    std::unique_ptr<CScreenSaver> m_pScreenSaver;  // its window exists while it shows
    plat::WindowHandle m_hSaverFocus = plat::kNoWindow;
    std::unique_ptr<ImageEx> m_pBusyAnim;
    std::unique_ptr<CGenWait> m_pWaitPopup;
    plat::DispatchRef m_musicPlayer;  // the music player component's link
    bool m_bPlayerActive = false;     // a player plays full screen
    // Monitor off (timer 266) and the idle hint of the shell's saver; empty: nothing.
    std::function<void()> m_monitorOff;
    std::function<void(bool idle)> m_idleHint;
    // The desktop's own idle handling: monitor off through DPMS and the session's idle
    // hint (OnCreate installs them as the two calls above).
    void UseDesktopPower();
    // The keep-awake request is held while the frame shows full screen.
    void UpdateKeepAwake();
    std::unique_ptr<plat::KeepAwake> m_pKeepAwake;

    // --- repaint ------------------------------------------------------------------------
    // Composes the whole view off-screen, lets the view's windows draw into it and puts it
    // on the client area around the video holder.
    void RepaintAll();
    // One timed panel drawn again over the background picture.
    void OnPanelTimer(int index);
    std::unique_ptr<CTitle> m_pTitle;
    std::unique_ptr<CImageWnd> m_pImageWnd;
    plat::Image* m_pOffscreen = nullptr;  // while the frame repaints through one
    bool m_bDragging = false;             // a move or resize drag holds the capture

    // --- caption, buttons and mouse ----------------------------------------------------
    // Whether a caption button draws enabled now; false for other ids.
    bool IsCaptionButtonEnabled(int id);
    // Whether TV shows (the TV view's window with a TV control) and whether the player
    // shows (its visible video holder, TV not shown).
    bool IsTVShown() const;
    bool IsPlayerShown() const;
    bool IsMaximized() const;
    // The caption band of a window-mode frame of size W into dc (window coordinates):
    // the fill, outline, buttons and icon; the client area is left alone.
    void PaintCaption(plat::Canvas& dc, const plat::Rect& W, const plat::Rect& client, bool maximized);
    // The window region of the frame: rounded in window mode unless maximised.
    void ApplyFrameRegion();
    // The hit zone of a screen point (moving and resizing the window-mode frame).
    int GetHitZone(int x, int y);
    plat::LResult OnNcHitTest(plat::WParam w, plat::LParam l);
    void OnLButtonDown(plat::Point client);
    void OnMouseMove(plat::Point client);
    void OnLButtonUp();
    // Places the bar's buttons for the client rectangle (window coordinates).
    void PlaceCaptionButtons();
    // The non-client area: WM_NCCALCSIZE (the client rectangle of the mode), WM_NCPAINT
    // (the region and the caption band; wParam 0 asks for a repaint), WM_NCLBUTTONDOWN
    // (the bar's buttons, else the default).
    plat::LResult OnNcCalcSize(plat::WParam w, plat::LParam l);
    plat::LResult OnNcPaint(plat::WParam w, plat::LParam l);
    plat::LResult OnNcLButtonDown(plat::WParam w, plat::LParam l);
    // WM_SIZING: taken while the frame drags the window itself, else the default.
    plat::LResult OnSizing(plat::WParam w, plat::LParam l);
    // WM_SETCURSOR: the framework's handling (the shapes are set where the zone changes).
    plat::LResult OnSetCursor(plat::WParam w, plat::LParam l);
    // The pointer's shape over a hit zone (arrow outside the resize zones).
    static plat::CursorShape ZoneCursor(int zone);
    // The pointer rested (window mode): the tooltip of the caption button under it.
    void OnMouseHover(plat::Point client);
    // Full screen: a move of more than 10 pixels shows the menu window under the pointer.
    void OnFullScreenMouseMove(plat::Point screen);
    // The pointer shown or hidden (the display counter forced), only when that changes.
    void ShowPointer(bool show);
    static void ForceCursor(bool show);
    bool m_bPointerShown = true;
    // The windows of the current view that a drag moves aside (existing ones).
    std::vector<plat::Window*> ViewWindows();
    // WM_MOVE: the snapshot during a move drag; otherwise the layout again with the video
    // windows on the video area.
    void OnMove();
    // The desktop's panels: hidden (the frame full screen in the window manager's sense)
    // or given their room back; m_bTaskbarHidden tells which.
    void SetTaskbarHidden(bool hide);

    int m_nTVPlayMode = 0;   // 1 after TV state 3, 2 after state 7, else 0
    CSelData m_playedRec;    // the recording that plays in the TV view, with its picture presets
    int m_nLastTVState = 0;
    plat::Image m_caption;   // the caption band as last drawn (window mode)
    plat::Image m_dragPicture;
    plat::Point m_ptDragStart;
    plat::Point m_ptLastFullMouse{-100, -100};
    int m_nDragZone = 0;

    // --- screen adjustment --------------------------------------------------------------
    // Command "_overscan_menu_": the adjustment menu, modal.
    void AdjustScreen();
    // The menu's lines and the state to go back to; false (after the message) in window mode.
    bool BeginAdjustScreen(CPopMenu& menu);
    // Stores the values (confirmed) or puts the frame, margins and font zoom back.
    void EndAdjustScreen(bool confirmed);
    // The menu's key callback: Left and Right change the focused line's value; never takes
    // the key.
    static bool OnAdjustScreenKey(unsigned key, CGenMenu* list, void* owner);
    std::string AdjustLineText(int line) const;
    // A modal message popup (flags 0 OK, 4 yes/no): 1 for OK or yes. owner: the window it
    // belongs to and is laid out in (none: the frame); a TV view as owner shows it over the
    // picture.
    virtual int PopMessage(const std::string& text, int flags, plat::WindowHandle owner = plat::kNoWindow);
    struct CAdjustState {
        plat::Rect rcOverscan, rcFrame;
        int nFontZoom = 0;
        int nUseFade = 1;
        std::string sPopWidth;
        bool bPopWidth = false;
    } m_adjust;

    // --- size and video area ---------------------------------------------------------------
    // WM_SIZE: the layout, the window-mode buttons and tooltips, the region, the windows
    // that cover the client area.
    void OnSize(int type, int cx, int cy);
    // The video area: the client rectangle while the player is framed in its holder, else
    // the video element's rectangle (screen: of the client area on the screen, else client
    // coordinates), less the TV view's border.
    plat::Rect GetVideoRect(bool screen) override;
    // Commands 801 and 802.
    void OnMaximizeRestore();
    struct CTooltip {
        int nId;
        plat::Rect rc;
        std::string sText;
    };
    std::vector<CTooltip> m_tooltips;  // the caption buttons' tooltips (client coordinates)
    bool m_bTVWindowMode = false;      // the TV view fills the frame window

    std::vector<std::unique_ptr<CHTPCMenu>> m_viewMenus;  // the current view's further menus
    std::vector<std::unique_ptr<CButtonWnd>> m_viewButtonWnds;  // the current view's button windows
    std::unique_ptr<CHTPCMenu> m_pMenuWnd;                // the main menu window
    std::vector<std::unique_ptr<CDetails>> m_arDetails;    // the details windows
    plat::Window* m_pListWnd = nullptr;   // the current view's list window, not owned
    // Runs a data panel's script ("onset", "onselect") for a row and its record; the list
    // window calls it when it draws its current cell. Empty: no scripts run.
    std::function<void(std::string_view script, int index, _CDataRec* rec)> m_runElementCommand;
    plat::Window* m_pListWnd2 = nullptr;  // the second list window, not owned
    CEPGView* m_pEPGView = nullptr;       // the guide grid window, not owned
    // Windows that are views of their own: a built-in command number, the view id and the
    // window (the frame for the main view, the guide grid for "_guide_").
    struct CWndPanelMap {
        int m_nKey;
        int m_nViewId;
        plat::Window* m_pWnd;
    };
    using CWndPanelMaps = std::vector<CWndPanelMap>;
    CWndPanelMaps m_arWndPanelMaps;
    std::unique_ptr<CEPGView> m_pOwnEPGView;  // the guide grid window a window-panel view made
    // The view of a window-panel map entry (key: its command number); bShow shows the window.
    void InitWindowPanelView(int key, bool bShow);
    plat::WindowHandle m_hLastInput = plat::kNoWindow;  // the input window that had the focus last
    bool m_bPlayerOpen = false;           // a player was opened (its window may not exist yet)
    std::array<std::vector<CRecItem>, 10> m_arTunerSchedules;  // per tuner
    std::unique_ptr<CTVSettings> m_pTVSettings;
    _CProgParams* m_pRunProgram = nullptr;  // the program list running, not owned
    // The windows that belong to the current view, each on its element; not owned.
    std::vector<std::pair<_CBasicPanelStyle*, plat::Window*>> m_viewWindows;
    CVideoHolder* m_pVideoHolder = nullptr;  // the player's video holder, not owned
    int m_nVideoHolderBorder = 0;
    bool m_bPlayerWindowed = false;       // the player runs framed in the video holder
    bool m_bPlayerWentFullScreen = false;
    plat::Image m_screen;      // what the frame shows now
    plat::Image m_background;  // the view painted once
    // Called after each fade step with the picture and its alpha (255: the opaque copy).
    std::function<void(const plat::Image&, int alpha)> m_fadeStep;
    // The main view built again (the view set-up refills it).
    void InitMainView(bool quiet = false);
    // The component links: each attaches the running object of its class (so a link always
    // follows the service that runs now), else creates one (starting the service, or loading
    // the player); then switches the component's trace on when asked, and hands the player
    // the UI manager. True while the link holds an object; a failure is logged once until a
    // connect succeeds again.
    bool ConnectRecorder();
    bool ConnectGuide();
    bool ConnectPlayer();
    // The guide service's link for one call (ConnectGuide, then a copy of the link).
    bool ConnectGuide(plat::DispatchRef& guide);
    // One connect: progId's running object, else a new one, into link.
    bool ConnectComponent(const char* progId, plat::DispatchRef& link, bool& failLogged);
    bool m_bRecorderFailLogged = false, m_bGuideFailLogged = false, m_bPlayerFailLogged = false;
    // --- events and their actions (frameevents.cpp) --------------------------------------
    // Runs the actions of system event (1 start, 2 exit) of the first module.
    void FireSystemEvent(int event);
    // The module by number (6: the first whose moduleid is moduleId), and its first event
    // with that id; null when either is missing.
    CModuleEventRec* FindEvent(int module, std::string_view moduleId) const;
    CModuleEvent* FindEventAction(int module, int eventId, std::string_view moduleId) const;
    // Runs an event's actions in file order, then closes the home-control library; true when
    // an action that ran asks to cancel the engine's default behaviour.
    // kinds: the action kinds run (bit per CEventActionType, others skipped); cancelKinds:
    // the kinds whose canceldefault counts.
    static constexpr unsigned kAllActionKinds = 0xFF;
    bool RunEventActions(const CModuleEvent& event, const std::vector<CParamValue>& params,
                         unsigned kinds = kAllActionKinds, unsigned cancelKinds = kAllActionKinds);
    // The parameters an action's "[%name%];..." text picks, in its order (repeats kept).
    static std::vector<CParamValue> SelectParams(std::string_view selection, const std::vector<CParamValue>& params);
    // The action handlers: true when their action ran.
    bool SendGirderEvent(const std::string& eventName, const CGirderActionRec& action,
                         const std::vector<CParamValue>& params);
    bool RunModuleAction(const CDllActionRec& action, const std::vector<CParamValue>& params);
    bool CallModuleEvent(const CPluginActionRec& action, const std::vector<CParamValue>& params);
    bool OpenWithShell(const CExternalActionRec& action, const std::vector<CParamValue>& params);
    bool RunSystemCommandAction(const CSystemActionRec& action, const std::vector<CParamValue>& params);
    // Closes the CM11A interface and unloads the home-control library; false when nothing
    // was loaded.
    bool CloseDeviceLibrary();
    // The lights menu's key hook: Left switches the current light on, Right off.
    bool OnLightsMenuKey(unsigned key, CGenMenu* list);
    // The libraries "LoadDLL" actions loaded, by the path the action gave (an entry without a
    // loaded library stays listed until "UnLoadDLL").
    std::vector<std::pair<std::string, std::unique_ptr<plat::Library>>> m_arModuleLibs;
    // Where the desktop's open goes instead (tests); empty: the desktop's handler.
    std::function<void(const std::string& path)> m_openWithShell;

    // --- notifications of components and other programs (framenotify.cpp) ----------------
    void InstallNotifyHandlers();
    // The player's notification codes 0-7 (WM_NDX_PLAYER_NOTIFY and its window-mode form).
    void OnPlayerNotify(int code, int value);
    void PlayerIntoView(bool windowMode);
    void OnPlayerClosed(bool tvArea);
    void ShowCursorByOption();
    plat::LResult OnPlayerEvent(plat::WParam event, plat::LParam times);
    plat::LResult OnPlayerInfo(int type, const int32_t* record);
    plat::LResult OnShowMessage(const ndx::ui::CShowMessageRequest& request);
    // The popup of WM_NDX_SHOW_MESSAGE: 1 for OK (tests answer it).
    virtual int RunShowMessage(plat::WindowHandle owner, const std::string& text, int flags);
    plat::LResult OnCDCopyProgress(plat::WParam progress, plat::LParam value);
    // WM_NDX_REMOTE_DATA's request (int32 length, the bytes): the reply block (int32 length,
    // the bytes), kept until the next request or the free; null for no reply.
    const std::vector<uint8_t>* OnRemoteData(const uint8_t* block, size_t size);
    void FreeRemoteReply();
    std::unique_ptr<std::vector<uint8_t>> m_remoteReply;
    // The movies provider, made (with the remembered catalogue and the frame's events) when
    // there is none.
    CMoviesDataProvider* MoviesProvider();
    // The providers' parts of the notifications, set by the providers that take them.
    std::function<void(int progress, int value)> m_onCDCopyProgress;
    plat::LResult OnTVPlayEvent();
    plat::LResult OnTVChannels();
    plat::LResult OnAppCommand(plat::WindowHandle window, plat::LParam lParam);
    // Refreshes the now-playing view; the update's result, 0 without its window.
    int UpdateNowPlaying();
    bool m_bRestoreTV = false;  // the live TV view comes back when the player ends
    // The remote handlers of the music and movie providers (made at their first request).
    std::unique_ptr<CMusicRemoteCtrl> m_pMusicRemote;
    std::unique_ptr<CMoviesRemoteCtrl> m_pMoviesRemote;

    // --- the IR plug-in host (frameir.cpp) ------------------------------------------------
    // Loads the plug-in "IRRemote" names with its device file and starts its delivery (no
    // plug-in: the raw input of the remote receivers instead); during creation.
    void LoadIRPlugin();
    // The get-message hook: a removed WM_NDX_IR_SIGNAL goes to OnIRCode.
    static plat::LResult IRMessageHook(int code, plat::WParam remove, plat::LParam lParam);
    // The code the signal record holds, through the delay, the device file's codes and the
    // no-double rule, to a key or a remote command.
    int OnIRCode();
    // Terminates and unloads the plug-in that was loaded (whatever "IRRemote" says by then).
    void UnloadIRPlugin();
    // What a function id of the device file does: a key (isKey) or a remote command; 0: nothing.
    static int IRFunction(int id, bool& isKey);
    struct CIRCode {
        CIRCommand m_cmd;
        std::vector<uint8_t> m_arBytes;  // the ir text's byte pairs
    };
    struct CIRSignal;  // the signal record handed to the plug-in, with its two buffers
    std::vector<CIRCode> m_arIRCommands;
    std::array<std::string, 6> m_arIRData;
    int m_nIRDelay = 0;
    bool m_bIRNoDouble = false;
    plat::Library m_irLib;
    std::shared_ptr<CIRSignal> m_pIRSignal;
    plat::HookHandle m_hIRHook = 0;
    int64_t m_nIRLastTick = 0;
    int m_nIRLastId = 0;
    // Whether the events list has an action for event id of module type (1 system, 2 TV, …).
    bool HasEventActions(int type, int id) const;
    // Raises TV event id with a channel and programme: the event log gets its block with
    // the TV module's parameters.
    // A TV event (module 2) with the channel and programme: the module's parameters that
    // have a value, logged, and the actions run; true when an action that ran takes over
    // the default handling.
    bool FireTVEvent(int id, const CChanProgData& data);
    // A line of the shell's log (Logs/NDX.log), with the trace switch prog only.
    void LogMessage(std::string_view text);
    // --- playing files, the open dialog and drops, drives (frameplay.cpp, frameopen.cpp,
    // framedrives.cpp) ----------------------------------------------------------------------
    // Plays what comes from outside the libraries by its kind: music through the now-playing
    // view, photos as a slide show, video, DVD folders and disc images through the player.
    // params: "playFile" (what to classify, the file when files is empty) and "xmlInfo".
    // True when something was started.
    bool PlayFiles(const CInternalActionRec& action, const std::vector<CParamValue>& params,
                   const std::vector<std::string>& files);
    // The command line's files: "playFile" is the first.
    bool PlayFiles(const std::vector<std::string>& files);
    // The kind PlayFiles gives a file (0 none, 1 video, 2 music, 3 photos) through the
    // action's filter, the catalogues and the built-in lists.
    int PlayFileKind(const CInternalActionRec& action, const std::string& file) const;
    // The three extension collections of the open dialog and drops (movies, music, photos).
    std::array<std::string, 3> MediaFileTypes() const;
    // The open dialog's filter text: "Name (.a,.b)", "*.a;*.b" pairs, "All Files".
    static std::vector<std::pair<std::string, std::string>> MediaFileFilter(const std::array<std::string, 3>& types);
    // Sorts paths by the collections and plays those of the first path's kind; false when
    // nothing was played.
    bool PlayChosenFiles(const std::vector<std::string>& paths);
    // WM_DROPFILES.
    void OnDropFiles(plat::WParam drop);
    // The display parameters of the design's "popMenu" for the player (none without it).
    void SendPlayerDisplayParams();
    // Mounts an image on the virtual-drive tool's drive; drive: the new mount point.
    bool MountImage(const std::string& image, std::string& drive);
    bool UnmountImage();
    // The image PlayFiles mounted goes when the player closes and when the frame closes.
    void UnmountPlayedImage();
    // WM_DEVICECHANGE: a disc arrived in or left an optical drive.
    plat::LResult OnDeviceChange(plat::WParam event, plat::LParam data);
    // The drive's door lock and one raw read, before the movie view copies a disc.
    void PrepareDiscDrive(const std::string& drive);
    // The virtual-drive tool run with its arguments, waited for (60 s at most, the loop kept
    // running); false when it could not be started or did not end in time.
    bool RunDriveTool(const std::vector<std::string>& args);
    // The mounted removable file systems (mount point and label), as the tool leaves them.
    static std::vector<std::pair<std::string, std::string>> MountedVolumes();
    // Follows the optical drives and the virtual cd drives: WM_DEVICECHANGE to the frame.
    void StartDiscWatcher();
    int m_nDriveToolLimitMs = 60000;
    bool m_bImageMounted = false;        // a disc image is mounted for the player
    std::unique_ptr<CMovieData> m_pCurMovie;  // what the player plays (PlayFiles)
    std::string m_sCurMovieInfo;
    int m_nCurMovieView = 0;
    std::unique_ptr<plat::DiscWatcher> m_pDiscWatcher;
    std::unique_ptr<CPhotoPlay> m_pSlideShow;  // the played photos' slide show

    // --- audio mode and the player window (frameaudio.cpp) -----------------------------------
    // Prepares audio playback: the TV gives way, the holder goes, the now-playing view is
    // made at the TV area with the output devices handed over (music or radio).
    void StartAudioMode(bool bShow, bool bRadio);
    // The player full size in the frame: menus and list hidden, the holder under it.
    void ShowPlayerWindow() override;
    void SetPlayerKeyWindow(plat::WindowHandle wnd) override { m_hPlayerKeyWnd = wnd; }
    _CViewPanel* FindView(std::string_view id) override { return CDesignLoader::FindView(id); }
    // The TV gives way to what plays: hidden with TVInBackground, else closed and its tuner
    // freed (the recorder reconnected when that fails).
    void PrepareTVForPlay(bool wait);
    // The music player component's link (KetMusicPlayer.Ctrl).
    bool ConnectMusicPlayer();
    bool m_bMusicPlayerFailLogged = false;
    bool m_bRadioMode = false;                     // audio mode plays the radio
    std::unique_ptr<CVideoHolder> m_pOwnVideoHolder;  // the holder the frame made
    std::string Translate(std::string_view text) override;

    // Folders, settings and lists of the creation sequence.
    std::string m_sSettingsFile;  // -settings, else Nuvadex.xml of the install folder
    std::string m_sGirderLib;
    std::string m_sGuideStore;
    std::string m_sCurLineup = "Default";
    std::string m_sCurDevice;
    int m_nViewCapIndex = 0;
    int m_nScrSvrMinutes = 1;
    int m_nScrSvrCountdown = 0;
    int m_nVideosCatIndex = -1, m_nMusicCatIndex = -1, m_nPhotosCatIndex = -1, m_nGenCatIndex = -1;
    bool m_bAutoStartTV = false, m_bAutoSelectInGuide = false, m_bTVInBackground = false;
    std::vector<int> m_arTVGalleryDevices;
    std::array<int, 10> m_arTunerOrder{};
    std::vector<CCaptureDevice> m_arCapRecs;  // copies of the devices with their tuner slots
    CCatModules m_catalogs;
    CModuleEventList m_events;
    int m_nViewId = 0;
    bool m_bDesignFailed = false;
    bool m_bTaskbarHidden = false;
    std::vector<std::string> m_arFilesToPlay;

    // Owned slots; each stays empty until the part that fills it exists.
    std::unique_ptr<CLanguage> m_pLanguage;
    std::unique_ptr<CTunerSettings> m_pTunerSettings;
    std::unique_ptr<CTVView> m_pTVView;
    std::unique_ptr<CGenRemoteCtrl> m_pRemoteCtrl;
    std::unique_ptr<CMusicView> m_pMusicView;
    std::unique_ptr<CDataProvider> m_pMoviesProvider, m_pFilesProvider, m_pCtrlProvider, m_pTVProvider,
        m_pSetsProvider, m_pMusicProvider, m_pPhotoProvider, m_pRecListProvider, m_pShedListProvider,
        m_pGenProvider, m_pRadioProvider, m_pVideoProvider, m_pTVGallery, m_pEPGProvider;
    std::unique_ptr<CWebProvider> m_pWebProvider;
    CDataProvider* m_pCurProvider = nullptr;  // the current view's provider, not owned
    plat::DispatchRef m_recorder;  // the recording service's link
    plat::DispatchRef m_player;    // the player component's link
    plat::DispatchRef m_guide;     // the guide service's link
    plat::Ref<CNDXUIMgr> m_pUIMgr;
    plat::NotifyIcon m_tray;

    // --- design state ---------------------------------------------------------------
    std::vector<std::unique_ptr<CFeedMap>> m_feedMaps;
    CSysVars m_SysVars;
    plat::Rect m_rcClient;                    // client rectangle at the last layout
    _CViewPanel* m_pCurrentView = nullptr;    // one of m_arViews
    std::vector<CPanelTimer> m_panelTimers;
    CFeedSubHost* m_pFeedSubHost = nullptr;   // the plug-in host, when one runs
    CCaptureDeviceList m_capDevices;

    // Load state.
    CFontState m_fontState;
    plat::LogSink* m_pLog = nullptr;      // the shell's log, when it has one
    std::vector<std::string> m_designLog; // the design faults met (newest last)
    std::string m_sLastMessage;           // what the frame last had to tell the user
    std::unique_ptr<plat::Image> m_pLogoImage;  // the built-in logo, when the shell has one
    _CMenuStyle m_CmdMenu;                // the command menu
    bool m_bCommandsLoaded = false;

protected:
    // The shown view, the panel timers and the cached pictures go with the design.
    void OnDesignCleared() override;

private:
    void ShowDesignMessage(const std::string& text);
    // Close steps both close handlers run: the TV view, recorder and player links; the
    // design's lists.
    void ReleaseServiceLinks();
    void ClearDesignLists();
    // The command menus again after a design or colour change.
    void ReloadCommandMenus();

    CPictureCache m_pictureCache;
    // Where the loader's notices go; shared with the loader, which may outlive a wait.
    std::shared_ptr<std::atomic<plat::WindowHandle>> m_pImageNotify =
        std::make_shared<std::atomic<plat::WindowHandle>>(0);
    CDesignFrame* m_pPrevFrame = nullptr;
    CSkinFrame* m_pPrevSkinFrame = nullptr;
    std::function<void(int ms)> m_fadeSleeper;
    void OnScreenSaverEnded();
    bool m_bDestroying = false;  // OnDestroy ran (or runs)
    bool m_bRealDestroy = false; // the window itself is going
    int m_nQuitCode = 0;
};
