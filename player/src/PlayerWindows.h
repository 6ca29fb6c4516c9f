#pragma once
// The two player windows as the application object drives them: the DVD player window
// (class "KetDVDClass") and the file player window (class "KetFileClass", FilePlayer.h): the
// window, the flags the application reads (playing, paused, full screen), and the operations
// it calls, each recorded in order. The DVD window keeps its graph,
// settings and per-disc store (DVDPlayer.cpp, DVDStore.cpp, FilterUtil.cpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/base/text.h"
#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"
#include "plat/media/captions.h"
#include "plat/media/dvd.h"
#include "plat/media/filters.h"
#include "plat/media/picture.h"
#include "plat/media/renderers.h"
#include "plat/registry/profile.h"
#include "plat/power/keepawake.h"
#include "plat/ui/window.h"
#include "Plasma.h"

namespace ketdvd {

class CBitmapHolder;
class CStatus;
class CTitleBar;
class CZoomCtrl;
class CProcAmp;
class CHTPCMenu;
class CQucikSel;

// Overlay colour controls (40 bytes) and mixing renderer picture controls (24 bytes), as
// stored and as the renderers' picture faces take them.
using DDColorControl = plat::DDColorControl;
using VMR9ProcAmpControl = plat::VMR9ProcAmpControl;

class CPlayerWindow : public plat::Window {
public:
    CPlayerWindow();
    ~CPlayerWindow() override;

    bool IsPlaying() const { return m_bPlaying; }
    bool IsPaused() const { return m_bPaused; }
    bool IsFullScreen() const { return m_bFullScreen; }
    void SetDataPath(const std::string& path) { m_sDataPath = path; }
    const std::string& DataPath() const { return m_sDataPath; }

    // The operations the application calls, as "Name" or "Name(arguments)", in order.
    const std::vector<std::string>& Calls() const { return m_calls; }
    // The on-screen image handed over last (none: removed) and where it goes.
    bool HasOsdImage() const { return !m_osdImage.isNull(); }
    const plat::Image& OsdImage() const { return m_osdImage; }
    const plat::Rect& OsdRect() const { return m_osdRect; }

    // The bitmap holder to show over the video, or none to remove the on-screen image.
    virtual void RenderBitmap(const CBitmapHolder* holder);
    // The pointer's movement (screen coordinates) since the last check: x and y distances
    // when either exceeds 8 pixels, else (0, 0).
    virtual plat::Size CheckMouseMove(int32_t x, int32_t y);

    // ---- what the on-screen windows ask of a player (SurfaceCalls.cpp): named images over
    // the video through the player's presenter, and the recorded least forms of the rest.
    virtual void ShowOSDBitmap(const std::string& name, const plat::Rect& rect, const plat::Image& image, float alpha,
                               uint32_t colorKey);
    virtual void RemoveOSDBitmap(const std::string& name);
    void RecordCall(std::string call) { Record(std::move(call)); }
    // The geometry of the picture: zoom X, zoom Y, move X, move Y, crop left, top, right,
    // bottom (the zoom window's eight values), and its application to the video.
    virtual int32_t* GeometryValue(int index) { (void)index; return nullptr; }
    void ApplyGeometry();
    plat::WindowHandle m_hStatusBar = plat::kNoWindow;  // the player's progress or status bar

    // Test and playback side: the state flags the host's State property reads.
    void SetPlayState(bool playing, bool paused) {
        m_bPlaying = playing;
        m_bPaused = paused;
    }

    // ---- picture values and the picture and zoom panels (PlayerPicture.cpp), one set for
    // both windows. The stored values: the overlay mixer's colour controls, the mixing
    // renderer 9's record (-1000: not set, the renderer's default is taken when applied)
    // and the enhanced renderer's fixed-point words.
    struct CPictureTarget {
        enum Kind { None, Overlay, VMR9, EVR };
        Kind kind = None;
        plat::Ref<plat::Filter> filter;  // the overlay mixer or the video renderer
        bool store = true;               // the panel's OK writes the values to the profile
    };
    // The renderer the values go to (None: the window has no picture settings).
    virtual CPictureTarget PictureTarget() const { return {}; }
    // Whether the window counts as on screen for its panels: full screen or in the shell's
    // window, and playing.
    bool PanelsAllowed() const;
    // The picture after the zoom panel changed the geometry.
    virtual void ApplyZoom() {}
    virtual plat::Profile& PictureProfile() const;
    virtual std::string PictureSection() const { return "Player"; }
    void LoadPictureSettings();
    // The stored values into the active renderer (only the controls it announces).
    plat::HResult ApplyPictureSettings();
    // The renderer's values into the members and the profile.
    void SavePictureSettings();
    void ShowProcAmp();
    // The picture-control panel's end: 1 keeps the new values, anything else restores.
    int64_t OnProcAmpClose(plat::WParam keep);
    void ShowZoomCtrl();
    // The zoom panel's end: 1 discards its changes (the opening values come back).
    int64_t OnZoomClose(plat::WParam wParam, plat::LParam lParam);
    void DeletePicturePanels();
    DDColorControl m_ColorControl;
    VMR9ProcAmpControl m_ProcAmp9;
    int32_t m_EVPValues[4] = {0, 0, 0, 0};
    CZoomCtrl* m_pZoomCtrl = nullptr;   // owned while open
    CProcAmp* m_pProcAmpWnd = nullptr;  // owned while open

protected:
    void Record(std::string call) { m_calls.push_back(std::move(call)); }
    bool m_bPlaying = false;
    bool m_bPaused = false;
    bool m_bFullScreen = false;

private:
    std::string m_sDataPath;
    std::vector<std::string> m_calls;
    plat::Image m_osdImage;
    plat::Rect m_osdRect;
    plat::Point m_ptChecked{-1, -1};  // the pointer at the last check that saw it move
};

// A chapter name the user gave (16 bytes as the disc store's neighbours count it).
struct CDVDChapter {
    std::string name;
    int32_t title = 0;
    int32_t chapter = 0;
    int32_t reserved = 0;
};

// A deinterlace mode: its name and its GUID text.
struct CDeintRec {
    std::string name;
    std::string guid;
};
// The deinterlace technique's name (the seven named ones), none for another.
const char* DeinterlaceTechniqueName(uint32_t technique);
// The renderer's deinterlace modes for the connection of its first input (by technique
// name; modes of other techniques are left out); true when one is named wanted, its GUID
// then in chosen. vmr7: the mixing renderer 7 takes whole frames.
bool ListRendererDeinterlaceModes(const plat::Ref<plat::Filter>& renderer, bool vmr7, const std::string& wanted,
                                  std::vector<CDeintRec>* out, plat::Guid* chosen);

// An item of the right-click menu.
struct CMenuItem {
    int id = 0;
    std::string text;
    bool checked = false;
    bool greyed = false;
    bool separator = false;
};

// A decoder definition: a kind's name and the friendly names of the filters that serve it.
struct CDefVideoType {
    std::string name;
    std::vector<std::string> filters;
};
struct CDefAudioType {
    std::string name;
    std::vector<std::string> filters;
};

// The graph's event message to the DVD window.
constexpr plat::MessageId WM_GRAPHNOTIFY = 0x8001;
// The on-screen main menu's rows acted on without the list: lParam points to a quick-select
// record (sent, so the record is read and filled before the send returns).
constexpr plat::MessageId WM_APP_QUICKSELECT = 0x8024;

// A quick-select record: a row of the DVD window's on-screen main menu (its command id there)
// and, for a value row, the key pressed on it; the value row's text afterwards comes back.
struct CQuickSelectRec {
    int32_t nId = -1;
    uint32_t nKey = plat::VK_RETURN;
    std::string sText;     // out: the value row's text as the list would show it (empty: unchanged)
};
// The sizing frame put off screen around a full-screen window.
constexpr int32_t kDvdFrameX = 4;
constexpr int32_t kDvdFrameY = 4;

// The player info record (lParam of WM_NDX_PLAYER_INFO with wParam 1 or 2): the video's
// source size, its destination in the player's client area and the player window.
struct CPlayerInfoRecord {
    int32_t videoWidth = 0, videoHeight = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t window = 0;
};
static_assert(sizeof(CPlayerInfoRecord) == 28);

// Shows (true) or hides the pointer: the display count is brought to at least 0 or below 0.
void SetCursorVisible(bool show);

class CDVDPlayer final : public CPlayerWindow {
public:
    CDVDPlayer();
    ~CDVDPlayer() override;

    // ---- window life: creation, start, graph events, timers, stop, teardown
    void Init();  // starts the disc's playback (the host's Start)
    plat::HResult InitPlayback();
    void Stop(bool close);
    // The stop report's lParam: the position (high word) and the title's length (low word),
    // each in seconds, frames ignored.
    static plat::LParam StopEventParam(const plat::DvdTimecode& position, const plat::DvdTimecode& length);
    void ShowIdleLogo();
    void HideIdleLogo();
    void OnDvdEvent(int32_t code, intptr_t param1, intptr_t param2);
    void OnGraphNotify();
    void OnTimer(uintptr_t id);
    // The preferred audio stream on entering the title domain.
    void SelectPreferredAudio();
    // Where the idle logo of w x h goes in a client area of cw x ch at position pos (0..4);
    // false for any other position.
    static bool LogoPosition(int32_t pos, int32_t cw, int32_t ch, int32_t w, int32_t h, plat::Point* at);
    // Where the shell's picture entry r goes on the mixer over a picture of reference size
    // refW x refH drawn at (dstX, dstY, dstW, dstH): the part of the bitmap taken and the
    // normalised place. A picture pushed past the left or top edge is compensated in the
    // normalised place only. False when a size is not positive.
    static bool MixerPlace(const plat::Rect& r, int32_t refW, int32_t refH, int32_t dstX, int32_t dstY, int32_t dstW,
                           int32_t dstH, plat::Rect* source, float* left, float* top, float* right, float* bottom);
    // The countdown to the idle logo while paused (timer 600): ScrSvrMinutes ticks.
    void ArmIdleCountdown();
    // A bounded wait for a device or the graph to settle.
    void Settle(int ms);

    // ---- navigation and playback commands
    plat::HResult SetDvdOptions();
    plat::HResult InitVideoWindow(int multiplier, int divider);
    bool MenuKey(uint32_t key);
    plat::HResult SetRate(double rate);
    plat::HResult ChangeRate(double delta);
    plat::HResult ResetRate();
    plat::HResult OnDvdCommand(int id);
    void OnRangeCommand(int id);
    plat::HResult PlayTitle(uint32_t title);
    plat::HResult PlayChapter(uint32_t chapter);
    plat::HResult SelectAngle(uint32_t angle);
    plat::HResult SelectVideoMode(uint32_t mode);
    plat::HResult SelectSubtitle(uint32_t stream);
    plat::HResult SelectAudio(uint32_t stream);
    void StopWithReset(int index);
    plat::HResult VolumeDown();
    plat::HResult VolumeUp();
    // Operations of the DVD menus (on-screen menus, title bar, picture settings, deinterlace
    // modes): not carried out by this window yet.
    // The title bar at the top of the picture: nonzero on success (also for an empty title,
    // which shows none).
    int32_t ShowTitleBar();
    // The renderer's deinterlace modes into m_aDeintModes; true when one has that name (its
    // GUID then in m_guidDeinterlace).
    bool ListDeinterlaceModes(const std::string& wanted);
    // The renderer's current deinterlace mode as GUID text, empty without one.
    std::string GetDeinterlaceModeString();
    // Every connected input of the renderer taken off and connected again.
    void ReconnectRendererInputs();

    // ---- the right-click menu (DVDContextMenu.cpp)
    // Positions of the menu's parts.
    static constexpr int kMenuChapter = 13, kMenuTitle = 14, kMenuAudio = 17, kMenuSubtitles = 22, kMenuAngle = 23,
                         kMenuVideoDecoders = 25, kMenuAudioDecoders = 26, kMenuDeinterlace = 28, kMenuFFDShow = 29,
                         kMenuOptions = 31, kMenuLanguage = 131;
    // The items of the part at that position, filled from the disc, the graph and ffdshow.
    std::vector<CMenuItem> SubmenuItems(int position);
    // The whole menu as shown: each part's title (greyed) followed by its items.
    std::vector<CMenuItem> ContextMenuItems();
    void OnContextCommand(int id);
    void FFDShowCommand(int id);
    void DeinterlaceCommand(int id);

    // ---- picture settings (DVDPicture.cpp; the values and panels are the window base's):
    // a window with UseVMR but no mixing renderer 9 has none.
    bool HasPictureSettings() const;
    CPictureTarget PictureTarget() const override;
    void ApplyZoom() override { SizeVideo(); }

    // ---- the on-screen main menu (DVDQuickMenu.cpp)
    void ShowQuickMenu();
    // The menu's key callback (data: the player); true when the key was used.
    static bool QuickMenuKey(uint32_t key, CHTPCMenu* menu, void* data);
    // What the chosen row (-1 none) opens or does.
    void QuickMenuAction(int32_t id);
    // A key on a value row (id) of the menu: the value changed, *text the row's new text;
    // whether the key was used up (the menu's key callback answers).
    bool QuickRowKey(int32_t id, uint32_t key, std::string* text);
    // WM_APP_QUICKSELECT: the row of the record acts as in the menu (a command row opens its
    // list or panel, a value row takes the record's key); 1 when it acted, else 0.
    int64_t OnQuickSelect(CQuickSelectRec* rec);
    // The next ffdshow preset (after the active one; the first when none is used; none after
    // the last), stored for the disc; the row text "FFDShow [^name^]", empty when ffdshow
    // lacks its faces.
    std::string CycleFFDPreset();
    // "Language (Format)" of an audio stream; the subtitle stream's language; in short form
    // the language without its bracketed part. Empty when the navigator cannot tell.
    std::string GetAudioStreamName(uint32_t stream, bool shortForm);
    std::string GetSubpictureName(uint32_t stream, bool shortForm);
    // The aspect mode's name (-1 to 5; empty for another value).
    static std::string AspectModeName(int32_t mode);
    CQucikSel* m_pQuickSel = nullptr;  // the main menu while it runs
    // The lists and panels the menu opens.
    void ShowDvdMenuList();
    void ShowBookmarks();
    void ShowLightControls();
    // Runs a quick-selection list for this window (m_pQuickSel while it runs); the chosen
    // row's id, -1 none. Key messages left behind are dropped.
    int32_t RunQuickList(CQucikSel& dlg);
    static std::string BookmarkText(const plat::DvdPlaybackLocation& loc);
    // The bookmark list's key callback: Right previews, Left asks and deletes.
    static bool BookmarkKey(uint32_t key, CHTPCMenu* menu, void* data);

    // ---- video layout
    struct LayoutRect {
        int32_t x = 0, y = 0, width = 0, height = 0;
        bool operator==(const LayoutRect&) const = default;
    };
    // The picture fitted into W x H by the aspect mode (disc ratio X:Y, 0:0 unknown).
    static LayoutRect FitPicture(int32_t mode, int32_t W, int32_t H, uint32_t aspectX, uint32_t aspectY);
    // The destination of a fitted picture after zoom and offset.
    plat::RectL ZoomedDestination(const LayoutRect& f) const;
    // f shrunk by zoomX and zoomY percent of its size on each side, then moved by offsetX and
    // offsetY percent of it (the file player zooms alike).
    static plat::RectL ZoomRect(const LayoutRect& f, int32_t zoomX, int32_t zoomY, int32_t offsetX, int32_t offsetY);
    // The source rectangle of a w x h picture after cropping.
    plat::RectL CroppedSource(int32_t w, int32_t h) const;
    void SizeVideo();
    void ZoomIn();
    void ZoomOut();
    void ZoomXIn();
    void ZoomXOut();
    void ZoomYIn();
    void ZoomYOut();
    void MoveLeft();
    void MoveRight();
    void MoveUp();
    void MoveDown();
    void CropMore();
    void CropLess();
    void ResetZoom();
    void ShowZoomControls() { ShowZoomCtrl(); }
    int64_t OnCommand(int id);
    void OnSize();

    // ---- painting, pointer, keys and messages to the shell
    void OnPaint();
    void OnEraseBkgnd(plat::Canvas* dc);
    bool preTranslateMessage(plat::Message& msg) override;
    void OnSysKeyDown(uint32_t key);
    bool UpdateCursor();
    plat::Size CheckMouseMove(int32_t x, int32_t y) override;
    int32_t ShowMessage(const std::string& text, int32_t flags);
    bool CloseOSDPanels();
    void OnCloseCommand();
    void SendBackToFocus();
    void ShowOSDBitmap(const std::string& name, const plat::Rect& rect, const plat::Image& image, float alpha,
                       uint32_t colorKey) override;
    void RemoveOSDBitmap(const std::string& name) override;
    void HideOSDBitmap(const std::string& name);
    // With a paused graph the presenter draws the last picture again with the bitmaps.
    void RedrawWhenPaused();
    void ShowChapters();  // the chapter-name dialog

    // ---- the remote, the keyboard and the pointer (DVDInput.cpp)
    void OnKeyDown(uint32_t key);
    // A WM_APPCOMMAND (the command in bits 16-27 of l); answers true for every command.
    bool OnAppCommand(plat::LParam l);
    // A positive delta acts as Up, any other as Down.
    bool OnMouseWheel(int32_t delta);
    // A pointer movement (client coordinates); false when it ends here without the default
    // handling (a windowed drag, or a movement handed to an open picture panel).
    bool OnMouseMove(plat::WParam flags, int32_t x, int32_t y);
    void OnRButtonDown(int32_t x, int32_t y);
    // The rate steps: 1, 2, 4, 8, 16, 0.5 forwards; 1, -2, -4, -8, -16, -0.5 backwards.
    void Faster();
    void Slower();
    // Volume 0 becomes silence, any other volume full; nothing when the volume cannot be read.
    void ToggleMute();
    // The right-click menu at that screen point (none while the presenter holds the screen).
    void OnContextMenu(plat::Point screen);

    // ---- window modes and clicks
    void SetFullScreen();  // style and placement
    void SetFullscreen();  // the host's SetFullscreen
    void DoSetWindowPos(const plat::Rect& rect);
    void OnLButtonDown(plat::WParam flags, int32_t x, int32_t y);
    void OnLButtonDblClk(plat::WParam flags, int32_t x, int32_t y);
    void OnLButtonUp();
    void OnDragMove(int32_t x, int32_t y);
    int64_t m_hrCreate = 0;  // the creation's result (0 also for a window without graph)

    // ---- the shell's bitmap over the video
    void RenderBitmap(const CBitmapHolder* holder) override;

    // ---- details, status panel, chapter list
    void ShowDetails();
    void ShowStatusPanel(bool showTexts);
    void ShowChapterList();
    // The chapter chosen in the list (tests answer here instead of the dialog), -1 none.
    std::function<int32_t(const std::vector<std::pair<int32_t, std::string>>& items, int32_t sel)> m_chooseChapter;

    // ---- panels and window state of these Parts
    std::unique_ptr<CStatus> m_Status;
    std::unique_ptr<CTitleBar> m_TitleBar;
    CPlasmaRoutine m_Plasma;
    CPlasmaThread m_PlasmaThread;
    plat::KeepAwake m_keepAwake;
    bool m_bExecStateHeld = false;
    bool m_bStartTitleAsked = false;  // the navigator took the start title
    plat::Point m_ptDragStart{-1, -1};
    plat::CursorShape m_prevCursor = plat::CursorShape::Arrow;
    bool m_bDragging = false;
    // Waits for a device to settle (200 ms to full screen, 500 ms back), in ms of the clock.
    std::function<void(int ms)> m_settle;

    // ---- settings (profile section "Player")
    void LoadSettings();
    void SaveSettings();
    // ---- trace log (the component's, while tracing is on)
    void TraceLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Trace(const std::string& method, const std::string& text);

    // ---- filter utilities bound to the window
    plat::HResult ShowFilterProperties(const plat::Ref<plat::Filter>& filter);
    CDefVideoType* FindDecoderDef(const std::string& name) const;
    plat::Ref<plat::Filter> FindDecoder(const std::string& kind, const std::string& friendly) const;
    bool ConfigOverlayMixer(const plat::Ref<plat::Filter>& mixer);
    bool ConfigVMR(const plat::Ref<plat::Filter>& renderer, bool vmr9);
    bool ConfigEVP(const plat::Ref<plat::Filter>& renderer);

    // ---- the graph: by hand, else by the DVD graph builder
    plat::HResult RenderDVDManually();
    plat::HResult RenderDVDWithBuilder();

    // ---- the disc's store
    void LoadFFDPreset();
    void LoadDiscStore();
    void LoadChapterNames();
    void SaveDiscStore();
    void SaveFFDPreset();
    void SaveChapterNames();
    // The path of the disc's file with that extension (".dat", ".ffds", ".chp"); empty when
    // the data path gives no folder.
    std::string StorePath(const char* extension) const;
    // ffdshow's preset: parameter 1009 tells whether one is used; the name is selected when
    // given (or always, with selectEmpty), then the settings are stored.
    void ApplyFFDPreset(const std::string& name, bool selectEmpty);

    // ---- members (the graph and its faces; counted references)
    plat::Ref<plat::FilterGraph> pGB;
    plat::Ref<plat::MediaControl> pMC;
    plat::Ref<plat::MediaEvent> pME;
    plat::Ref<plat::VideoWindow> pVW;
    plat::Ref<plat::BasicAudio> pBA;
    plat::Ref<plat::BasicVideo> pBV;
    plat::Ref<plat::MediaSeeking> pMS;
    plat::Ref<plat::Object> pMP;
    plat::Ref<plat::Object> pFS;
    plat::Ref<plat::WindowlessControl> pWC;
    plat::Ref<plat::BitmapMixer> m_pMixerBitmap;
    plat::Ref<plat::BitmapMixer> m_pMixerBitmap9;
    plat::Ref<plat::EvrDisplayControl> m_pEVPVideo;
    plat::Ref<plat::BitmapMixer> m_pEVPBitmap;
    plat::VideoPresenter* m_pSurfaceAllocator = nullptr;  // not counted
    plat::Ref<plat::RenderlessControl> m_pAllocNotify;
    plat::Ref<plat::VideoPresenter> m_pPresenter;
    plat::Ref<plat::DvdGraphBuilder> pDvdGB;
    plat::Ref<plat::DvdControl> pDvdControl;
    plat::Ref<plat::DvdInfo> pDvdInfo;
    plat::Ref<plat::Line21Decoder> pLine21Dec;
    int32_t m_nScrSvrCount = 0;
    int32_t m_nLogoPos = 0;
    int32_t m_nBackdropWidth = 0;
    int32_t m_nBackdropHeight = 0;
    plat::Image m_bmpBackdrop;
    plat::Image m_bmpWork;
    int32_t m_cbBackdropBits = 0;
    std::vector<uint8_t> m_pBackdropBits;
    plat::Point m_ptLogo;
    uint32_t m_dwPrevExecState = 0;
    int32_t m_hAccel = 0;  // the window's key table (128 of the component's resources)
    plat::Ref<plat::Filter> m_pVideoDecFilter, m_pAudioDecFilter, m_pFddShow, m_pLine21DecFilter;
    std::string m_sVideoDecoder;
    std::string m_sAudioDecoder;
    int32_t m_nDecoderIndex = 5;
    int32_t m_nAudioDecoderIndex = 0;
    std::string m_sAudioFormat;
    int32_t m_nInfoTrans = 0;
    int32_t m_nAspectMode = -1;
    int32_t m_nZoomX = 0, m_nZoomXLeft = 0, m_nZoomY = 0, m_nZoomYTop = 0;
    int32_t m_nCropLeft = 0, m_nCropTop = 0, m_nCropRight = 0, m_nCropBottom = 0;
    bool m_bIdleLogo = false;
    bool m_bUseVMR = false;
    bool m_bUseVMR7 = false;
    bool m_bUseEVP = false;
    bool m_bVMR9Exclusive = false;
    std::string m_sFFDPreset;
    plat::Guid m_guidDeinterlace;
    std::string m_sDeinterlaceName;
    plat::Ref<plat::Object> m_pBuilder;
    plat::Ref<plat::Filter> m_pDVDNav, m_pMixer, m_pAudio, m_pVideo;
    std::vector<std::unique_ptr<CDefVideoType>> m_aVideoDecDefs;
    std::vector<std::unique_ptr<CDefAudioType>> m_aAudioDecDefs;
    uint32_t m_ulChapter = 0, m_ulTitle = 0, m_ulUOPs = 0;
    double m_dRate = 1.0;
    bool m_bRestored = false;
    plat::DvdTimecode m_CurTime;
    uint32_t m_ulSubpicture = 0xFFFFFFFFu;
    uint32_t m_ulAngle = 0, m_ulAudio = 0;
    uint32_t m_ulDomain = 1;
    bool m_bStillOn = false, m_bMenuDomain = false, m_bMenuShown = false, m_bModalOpen = false,
         m_bQuickMenuOpen = false;
    plat::DvdPlaybackLocation m_Restore, m_Pending;
    std::vector<plat::DvdPlaybackLocation> m_aBookmarks;
    std::vector<CDVDChapter> m_aChapters;
    // ffdshow parameters offered as switches by the context menu, ended by 0.
    int32_t m_aFFDSwitches[14] = {106, 1401, 205, 401, 901, 501, 1101, 2301, 712, 431, 1201, 1501, 701, 0};
    VMR9ProcAmpControl& m_ProcAmp = m_ProcAmp9;
    int32_t (&m_EVPProcAmp)[4] = m_EVPValues;
    uint64_t m_ullDiscID = 0;
    std::vector<CDeintRec> m_aDeintModes;
    bool m_bVMR9 = false, m_bVMRActive = false;
    plat::Point m_ptLastMouse{-1, 0};
    bool m_bSkipMode = false;
    int32_t m_nSkipStep = 0;
    bool m_bFullOnly = false;

    // ---- calls of the on-screen windows (SurfaceCalls.cpp)
    int32_t* GeometryValue(int index) override;
    void SetPlayRate(double rate);
    void FastForward();
    void FastBackward();
    void Stop(int32_t how) { Record(plat::strprintf("Stop(%d)", how)); Stop(how != 0); }
    // The first name of that title and chapter (any chapter for -1), none when there is none.
    CDVDChapter* FindChapter(int32_t title, int32_t chapter);

private:
    plat::Profile& Profile() const;
};

// A named position in a file: 100-ns media time; the key ties a list row to its mark.
struct CFileMark {
    std::string name;
    uint64_t position = 0;
    int32_t key = 0;
};
struct CPlayListRec {
    std::string file;
    std::vector<CFileMark> marks;
};
using CFilesToPlay = std::vector<CPlayListRec>;

// A recorded TV programme's details (times in seconds since 1970; 0 = not set).
struct CProgramDetails {
    int32_t chanNumber = 0;
    int32_t chanSubNumber = 0;
    std::string chanDesc;
    std::string progName;
    std::string progDesc;
    int64_t start = 0;
    int64_t end = 0;
};

} // namespace ketdvd

// The file player window lives in its own header.
#include "FilePlayer.h"
