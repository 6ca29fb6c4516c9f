#pragma once
// The file player window (class "KetFileClass"): one graph at a time for a media file or
// stream, its codec catalogue and the user's codec choices, its settings, the play list,
// the lookups of filters and decoders, and the window's own handling of keys, hooks,
// painting and trace.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "Plasma.h"
#include "ndxui/messages.h"
#include "PlayerWindows.h"
#include "plat/com/control.h"
#include "plat/com/variant.h"
#include "plat/media/capture.h"
#include "plat/media/dmo.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/proppage.h"
#include "plat/media/renderers.h"
#include "plat/power/keepawake.h"
#include "plat/ui/loop.h"
#include "plat/ui/mousehook.h"
#include "store/codecs.h"

class CAllocator;

namespace ketdvd {
enum class DecoderTable;
}

namespace ketdvd {

constexpr plat::MessageId WM_APP_HOOKKEY = 0x8064;
constexpr plat::MessageId WM_APP_HOOKMOUSE = 0x8065;

// A file kind's readers and splitters of the catalogue, in order of preference.
struct CDefFileType {
    std::string name;
    std::vector<std::string> readers;
    std::vector<std::string> splitters;
};

// One stream of the on-screen menus' lists (kind 0 video, 1 audio, 2 subtitle).
struct CStreamRec {
    int32_t index = 0;
    bool selected = false;
    std::string name;
    std::string value;
    int32_t kind = 0;
};

// ffdshow use per file kind (AVI, WMV, MPEG).
struct CFDDData {
    bool use = false;
    bool raw = false;
    std::string profile = "default";
};

// The information of the playing item, from its recording or movie information file;
// reset empties every text and zeroes the rest.
struct CMediaInfo {
    bool hasInfo = false;      // an information file with a title was read
    bool isRecording = false;  // the recording information file was read
    std::string path;          // the item's path as read
    std::string fileName;      // the path after its last "/"
    std::string channel;       // channel name
    std::string title;         // with ": " and the subtitle for a recording with one
    std::string description;
    std::string subtitle;
    int32_t channelNumber = 0;
    int32_t subChannel = 0;
    int64_t start = 0, end = 0;  // guide times (UTC seconds); 0 when absent
    int32_t programNumber = 0;
    void Reset() { *this = CMediaInfo{}; }
};

// The day of a guide time as the information texts show it: "Sat, Dec 7" in local time.
std::string FormatDayText(int64_t time);

// The Windows Media audio decoder's high-resolution output: "_HIRESOUTPUT" true and
// "SpeakerConfig" 0 in the property bag of the DMO wrapper that hosts it.
plat::HResult SetWMADecoderProps(const plat::Ref<plat::Filter>& wrapper);


// The site of a property page the window drives without showing it: it only answers.
class CMyPropertyPageSite final : public plat::PropertyPageSite {
public:
    void onStatusChange(uint32_t flags) override { (void)flags; }
};

// What the codec choice gives for one name to play: the entry's filters (friendly names,
// each possibly empty), the probed codes, the file kind and the renderer and picture values.
struct CPlayChoice {
    bool entry = false;  // a codec entry applied
    int32_t fileType = 1;
    bool stream = false;
    std::string reader, demuxer, audio, videoDec, videoPro, audioDec, audioPro;
    std::string videoCode, audioCode;
    int32_t renderer = 0;
    bool useFFDShow = false;
    std::string ffdPreset;
    std::string deintName, deintGuid;
    int32_t deintPrefs = -1;
    int32_t videoTrans = 0;
};

// The number of audio renderer slots listed at most.
constexpr size_t kAudioRendererSlots = 20;

// A kept position of a media file: its path and the position in 100-ns units.
struct CVideoBook {
    std::string name;
    int64_t position = 0;
};

class CProgBar;
class CQucikSel;
class CHTPCMenu;
class CTitleBar;

// The current and stop positions of a seeking face (IMediaSeeking::GetPositions).
inline plat::HResult Positions(const plat::Ref<plat::MediaSeeking>& seek, plat::RefTime* now, plat::RefTime* stop) {
    if (!seek) return plat::E_POINTER;
    const plat::HResult hr = seek->getCurrentPosition(now);
    if (hr < 0) return hr;
    return seek->getStopPosition(stop);
}

// The remote's commands sent by another program: WM_APPCOMMAND's parameters.
constexpr plat::MessageId kPrivateAppCommand = 0x80C8;

// A control hosted in the file player window: made by its class id as a child window of the
// player, driven by dispatch id. The control's window lives until Destroy.
class CHostedControlWnd {
public:
    virtual ~CHostedControlWnd() = default;
    bool Create(uint32_t style, const plat::Rect& rect, plat::Window* parent, int id);
    void Destroy() { m_site.destroy(); }
    plat::WindowHandle GetSafeHwnd() const { return plat::WindowHandle(m_site.window()); }
    plat::Window* GetWindow() const { return plat::Window::fromHandle(GetSafeHwnd()); }
    const plat::ControlSite& Site() const { return m_site; }
    virtual const char* ClassId() const = 0;

protected:
    plat::ControlSite m_site;
};

// The RealPlayer control: position and length in milliseconds.
class CRealplayer1 final : public CHostedControlWnd {
public:
    static constexpr const char* kClassId = "{CFCDAA03-8BE4-11CF-B84B-0020AFBBCCFA}";
    const char* ClassId() const override { return kClassId; }
    int32_t GetPosition() const;
    int32_t GetLength() const;
    void SetPosition(int32_t ms) const;
    void DoPlayPause() const;
};

// The Shockwave Flash control.
class CShockwaveflash1 final : public CHostedControlWnd {
public:
    static constexpr const char* kClassId = "{D27CDB6E-AE6D-11CF-96B8-444553540000}";
    const char* ClassId() const override { return kClassId; }
    bool GetPlaying() const;
    void SetPlaying(bool playing) const;
    void Forward() const;
    void Back() const;
    void SetVariable(const std::string& name, const std::string& value) const;
};

class CFilePlayer final : public CPlayerWindow {
public:
    CFilePlayer();
    ~CFilePlayer() override;

    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;
    bool preTranslateMessage(plat::Message& msg) override;

    // ---- graph members (counted references; null without a graph)
    plat::Ref<plat::CaptureGraphBuilder> m_pFileBuilder;
    plat::Ref<plat::Filter> m_pStreamId, m_pMpegDemuxFilter, m_pDeinterlace, m_pFddShow, m_pFileReader,
        m_pDVDecoder, m_pFileTeeFilter, m_pFileVideoDecFilter, m_pFileVideoDec2Filter, m_pFileAudioDecFilter,
        m_pOverlayMixer, m_pNetworker, m_pDemux;
    plat::Ref<plat::Object> m_pFileControl, m_pStreamControl, m_pVideoControl;
    plat::Ref<plat::FilterGraph> m_pFileGraph;
    plat::Ref<plat::MediaControl> m_pFileMediaControl;
    plat::Ref<plat::VideoWindow> m_pFileVidWin;
    plat::Ref<plat::MediaEvent> m_pMediaEvent;
    plat::Ref<plat::MediaSeeking> m_pMediaSeek;
    plat::Ref<plat::Filter> m_pFileVideoFilter, m_pFileAudioFilter, m_pVideoPost, m_pAudioPost;
    plat::Ref<plat::WindowlessControl> m_pFileWindowlessCtrl;
    plat::Ref<plat::EvrDisplayControl> m_pEVPVideo;
    plat::Ref<plat::Filter> m_pAsfReaderFilter;
    plat::VideoPresenter* m_pSurfaceAllocator = nullptr;  // not counted
    plat::Ref<plat::RenderlessControl> m_pAllocNotify;
    plat::Ref<plat::VideoPresenter> m_pPresenter;  // owns the presenter
    CAllocator* m_pAllocator = nullptr;            // the presenter as the program's own
    plat::Ref<plat::MediaControl>& pMC = m_pFileMediaControl;
    plat::Ref<plat::MediaSeeking>& pMS = m_pMediaSeek;

    // ---- video renderer choice and video values
    int32_t m_nRendererType = 0;
    int32_t& m_nRendererMode = m_nRendererType;
    plat::Guid m_guidDeinterlace;
    int32_t m_nDeinterlacePrefs = 2;
    std::string m_sDeinterlaceName;
    int32_t m_nOSDTransparency = 0;
    int32_t& m_nVideoTrans = m_nOSDTransparency;
    int32_t& m_nInfoTrans = m_nOSDTransparency;
    int32_t m_nAspectMode = -1;
    int32_t m_nZoomX = 0, m_nZoomXLeft = 0, m_nZoomY = 0, m_nZoomYTop = 0;
    plat::Rect m_rcCrop;
    bool m_bGeometryChanged = false;
    plat::Rect m_rcInfo;
    plat::Rect m_rcWindowed;

    // ---- playback state
    bool m_bIdleLogo = false;
    int32_t m_nShowState = 0;
    bool m_bPointerShown = false;
    bool m_bModal = false;
    bool m_bInputBlocked = false;
    bool m_bInfoShown = false;
    bool m_bFullOnly = false;
    int32_t m_nSkipStep = 1;
    int32_t m_nCurrentItem = 0;
    int32_t& m_nCurrent = m_nCurrentItem;
    int32_t m_nScrSvrCount = 0;
    plat::Point m_ptLastPointer{-1, -1};
    plat::Point m_ptDragStart;
    plat::WindowHandle m_hwndLastActive = plat::kNoWindow;
    int32_t m_hAccel = 0;  // the key table (128 of the component's resources); 0 none

    // ---- lists and records
    CFilesToPlay m_FilesToPlay;
    CFilesToPlay& m_aFiles = m_FilesToPlay;
    std::vector<CFDDData> m_FDDData;
    CSelCodecInfos m_SelCodecs;
    std::vector<std::unique_ptr<CDefFileType>> m_DefFileTypes;
    std::vector<std::unique_ptr<CDefVideoType>> m_DefVideoTypes;
    std::vector<std::unique_ptr<CDefAudioType>> m_DefAudioTypes;
    std::vector<CStreamRec> m_VideoStreams, m_AudioStreams, m_SubStreams, m_FFDSubStreams;
    std::vector<CDeintRec> m_DeintRecs;
    std::vector<plat::DeviceMoniker> m_AudioRenderers;
    CMediaInfo m_MediaInfo;
    CVideoBook m_ResumeMark;               // the resume entry of the bookmark store
    std::vector<CVideoBook> m_VideoBooks;  // its further bookmarks, kept and written back
    int32_t m_nFFDFilterParams[14] = {106, 1401, 205, 401, 901, 501, 1101, 2301, 712, 431, 1201, 1501, 701, 0};

    // ---- strings and profile values
    std::string m_sStartPath, m_sPlayingFile, m_sPlayingPath, m_sLastStarted;
    std::string m_sSection = "Player";
    std::string m_sAudioRenderName;
    bool m_bLocalStore = false;
    bool m_bUseExtKeys = true;
    bool m_bUseTVOut = false;
    int32_t m_nFullMonitor = 0;
    int32_t m_nDeinterlaceType = 2000;
    int32_t m_nMPEG2Decoder = -1;
    int32_t m_nMPEG2AudioDecoder = -1;
    int32_t m_nRSOffLeft = 0, m_nRSOffTop = 0;

    // ---- hosted controls and panels
    plat::Window* m_pProgBar = nullptr;
    plat::Window* m_pTitleBar = nullptr;
    plat::Window* m_pOSDMenu = nullptr;
    plat::Window* m_pDialog = nullptr;
    plat::Window* m_pHostedControl = nullptr;  // the RealPlayer or Flash control window
    CRealplayer1 m_wndRealPlayer;
    CShockwaveflash1 m_wndFlash;
    std::unique_ptr<CProgBar> m_ProgBar;  // the progress panel m_pProgBar points at
    CPlasmaRoutine m_Plasma;
    CPlasmaThread m_PlasmaThread;
    plat::Image m_bmpLogo;
    int32_t m_nLogoPos = 0;
    plat::Image m_bmpWork;
    std::vector<uint8_t> m_pWorkBits;
    int32_t m_cbWorkBits = 0;
    uint32_t m_dwPrevExecState = 0;
    std::unique_ptr<plat::KeepAwake> m_pKeepAwake;  // the execution state while the window lives
    std::unique_ptr<ImageEx> m_pPicture;

    // ---- the window (FilePlayer.cpp)
    void RemoveFilters(bool keepMembers);
    void Trace(const std::string& function, const std::string& text);
    void TraceLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    plat::LResult OnSysKeyDown(plat::WParam key, plat::LParam lParam);
    plat::LResult OnHookKey(plat::WParam wParam, plat::LParam lParam);
    plat::LResult OnHookMouse(plat::WParam wParam, plat::LParam lParam);
    void OnPaint();
    void DrawFocusFrame(plat::Canvas& canvas);
    bool OnEraseBkgnd(plat::Canvas& canvas);
    void OnSize();
    // The commands of the window's Alt keys (posted to itself), for the tests.
    static int32_t AltKeyCommand(plat::WParam key);

    // ---- codec catalogue and settings (FilePlayerCodecs.cpp)
    void LoadDefCodecs();
    void LoadCodecsInfo();
    CSelCodecInfo* FindSelCodec(const std::string& name) const;
    CDefFileType* FindDefFileType(const std::string& name) const;
    CDefVideoType* FindDefVideoType(const std::string& name) const;
    CDefAudioType* FindDefAudioType(const std::string& name) const;
    void LoadSettings();
    void SaveSettings();
    // ---- picture values (the window base's, PlayerPicture.cpp): the renderer of the kind
    // in use; kind 1 has none, and only kind 0 stores the mixing renderer's values.
    CPictureTarget PictureTarget() const override;
    void ApplyZoom() override { SizeVideo(false); }
    std::string PictureSection() const override { return m_sSection; }

    // ---- media kinds and play lists (FilePlayerMedia.cpp)
    static bool GetFileType(const std::string& name, int32_t* kind, std::string* key);
    static std::string FileTypeKey(int32_t kind);
    bool GetStreamCodecs(const std::string& path, int32_t kind, std::string* video, std::string* audio,
                         std::string* subtitle);
    int32_t AddToPlayList(const std::string& item, int32_t depth);

    // ---- filter lookup (FilePlayerFilters.cpp)
    plat::Ref<plat::Filter> EnumerateAndBindFilter(const plat::Guid& category, const std::string& name,
                                                   std::vector<plat::DeviceMoniker>* list, bool exact, int32_t n);
    plat::Ref<plat::Filter> FindReaderFilter(int32_t kind, const std::string& preferred);
    plat::Ref<plat::Filter> FindSplitterFilter(int32_t kind, const std::string& preferred);
    plat::Ref<plat::Filter> FindVideoDecoderFilter(const std::string& format, const std::string& preferred);
    plat::Ref<plat::Filter> FindAudioDecoderFilter(const std::string& format, const std::string& preferred);
    int32_t FindMPEG2Decoder(DecoderTable table, int32_t* chosen, plat::Ref<plat::Filter>* out);
    void FindFFDShow();
    bool SelectDeinterlaceMode(const std::string& wanted);
    std::string GetDeinterlaceModeText();

    // ---- probing and graph operations (FilePlayerProbe.cpp)
    static int32_t GetMaxAudioChannels(const std::string& path);
    static plat::HResult ResolveShortcut(plat::WindowHandle window, const std::string& shortcut, std::string* path,
                                         std::string* description);
    static plat::Ref<plat::Pin> FindPinByMajorType(plat::Filter* filter, plat::PinDirection dir,
                                                   const plat::Guid& major, int32_t* index);
    static plat::Ref<plat::Pin> FindPinByName(plat::Filter* filter, const std::string& text, int32_t* index);
    plat::Ref<plat::Filter> GetConnectedFFDShow(bool force);
    plat::Ref<plat::Filter> FindAnyFFDShow();
    // The same lookup under the name the menu rows know it by.
    plat::Ref<plat::Filter> FindFFDShowControl() { return FindAnyFFDShow(); }
    plat::Ref<plat::Filter> FindStreamSelector();
    static int32_t ListAudioRenderers(std::vector<plat::DeviceMoniker>* list);
    plat::HResult RenderFile(const std::string& path);
    plat::HResult RenderPin(plat::Pin* out, int depth = 0);
    plat::HResult SetSourceByPropertyPage(const plat::Ref<plat::Filter>& source, const std::string& path);
    plat::HResult ShowFilterProperties(const plat::Ref<plat::Filter>& filter);
    int32_t ShowMessage(const std::string& text, uint32_t flags);
    void StartBackdrop();
    void StopBackdrop();
    void DrawPlasmaBitmap(int32_t x, int32_t y, const plat::Image& bitmap);
    void HidePicture();

    // ---- creation, teardown and pictures (FilePlayerCreate.cpp)
    int32_t OnCreate();
    void ReleaseAll();
    void DropGraphMembers();
    int32_t ShowBackPicture();
    void SaveSnapshot(const std::string& path);
    // The snapshot's file name: the extension replaced by ".bmp", or ".bmp" appended.
    static std::string SnapshotName(const std::string& path);
    // A packed bitmap (header, colour table, pixels) as a bitmap file; false when it is no
    // bitmap or cannot be written.
    static bool WritePackedBitmap(const std::string& path, const std::vector<uint8_t>& packed);

    // ---- bookmark, preset and marks stores (FilePlayerStore.cpp)
    // The bookmark store of the start path's folder; empty when the path has no folder.
    std::string BookmarkStorePath() const;
    // The preset file of a media path; empty when the start path has no folder.
    std::string PresetFilePath(const std::string& media) const;
    // The marks file of a play list entry: its extension replaced by ".pll".
    static std::string MarksFilePath(const std::string& file);
    // The store folder's name of a folder with "LocalStore": the leading "/" dropped, "/"
    // and ":" turned into "_".
    static std::string LocalStoreName(const std::string& folder);
    void SaveVideoBookmarks();
    void LoadVideoBookmarks();
    void LoadFFDPreset(const std::string& media);
    void SaveFFDPreset(const std::string& media);
    void SavePlayItems(const CPlayListRec& rec);
    void LoadPlayItems(CPlayListRec& rec);

    // ---- layout and full screen (FilePlayerLayout.cpp)
    void SetFullScreen();
    void SetWindowPos(const plat::Rect& rect);
    // The picture's destination in a cw x ch client area for a native ratio ax:ay (0:0
    // unknown: stretched), after zoom and shift.
    plat::RectL LayoutDestination(int32_t cw, int32_t ch, int32_t ax, int32_t ay) const;
    // The source rectangle of a vw x vh picture after the crop.
    plat::RectL CropSource(int32_t vw, int32_t vh) const;
    void SizeVideo(bool flashExact);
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
    void CloseAllPanels();
    bool ToggleFullScreen(int32_t mode);
    int32_t HideIdleLogo();
    // ---- the application's and the on-screen windows' calls: the play list, the overlays and
    // the transport are still recorded (PlayerWindows.cpp, SurfaceCalls.cpp) until the file
    // player's transport and play list are built
    void PlayFiles(const std::vector<std::string>& files);
    // ---- play list, menus, keys, timers, events, stop and idle screen (FilePlayerControl.cpp)
    CFilesToPlay& m_aFilesToPlay = m_FilesToPlay;
    int32_t& m_nCurFile = m_nCurrentItem;
    bool& m_bIdleScreen = m_bIdleLogo;
    bool m_bMenuOpen = false;            // a quick-selection menu runs modally
    CQucikSel* m_pOpenMenu = nullptr;    // the main menu while it is open
    CQucikSel* m_pQuickSel = nullptr;    // any quick-selection menu while it runs
    bool m_bContextMenuOpen = false;
    bool m_bFillBlack = false;
    int32_t m_nLastMenuRow = -1;         // the main menu's last chosen row
    int32_t AddPlayListFile(const std::string& name);
    // The resume record of the start path's store: false when it names no file.
    bool LoadResumeData(CVideoBook* record);
    void SaveResumeData();
    // Plays the entry (m_nCurFile) from start; exceptions are dropped.
    void PlayEntry(int32_t entry, int64_t start);
    // Stops without closing, waits 200 ms and plays the entry.
    void SwitchToEntry(int32_t entry, int64_t start);
    bool MenusAllowed() const;
    // Runs a quick-selection menu (m_bMenuOpen meanwhile): the chosen row's id, -1 none.
    int32_t RunMenu(CQucikSel& dlg);
    plat::RefTime CurrentPosition() const;
    void ShowMarks();
    void ShowPlayList();
    void ShowMenu();
    void ShowVideoControls();
    void ShowZoomControls();
    void ShowLightControls();
    void ShowInfo();
    void HideShellOSD();
    void CloseProgressBar();
    void HideStreamAnimation();
    // Closes the progress panel, the title bar and the picture panels: true when one was up.
    bool ClosePopups();
    // Rate x factor within 1/8 .. 8; factor 0 sets the rate 1.
    void ChangeRate(double factor);
    void SetAspect(int32_t mode);
    static int32_t NextAspect(int32_t mode);
    static std::string AspectName(int32_t mode);
    std::string SpeedRowText() const;
    void OnKeyDown(uint32_t key);
    void OnMouseWheel(int32_t delta);
    void OnTimer(uintptr_t id);
    void OnGraphNotify();
    bool OnAppCommand(plat::LParam l);
    void OnCommand(int32_t id);
    void StartIdleScreen();
    void StopIdleScreen();
    void OnDestroy();
    // ---- the menu's value rows and the right-click menu (FilePlayerRows.cpp)
    static bool QuickMenuKey(uint32_t key, CHTPCMenu* menu, void* data);
    static bool MarksMenuKey(uint32_t key, CHTPCMenu* menu, void* data);
    bool QuickRowKey(int32_t id, uint32_t key, CHTPCMenu* menu, std::string* text);
    void FillStreamList(const plat::Ref<plat::Filter>& splitter, int32_t kind, std::vector<CStreamRec>& list);
    void FillSubtitleFileList(std::vector<CStreamRec>& list);
    // The language of a subtitle file from the tag before its extension.
    static std::string SubtitleLanguage(const std::string& path);
    std::string CycleFFDPreset();
    std::vector<CMenuItem> ContextMenuItems();
    void ShowContextMenu(plat::Point screen);
    void OnContextCommand(int32_t id);
    void SaveFFDShowState();
    // ---- pictures, panels, pointer, details (FilePlayerPanels.cpp)
    void ShowOSDBitmap(const std::string& name, const plat::Rect& rect, const plat::Image& image, float alpha,
                       uint32_t colorKey) override;
    void RemoveOSDBitmap(const std::string& name) override;
    void HideOSDBitmap(const std::string& name);
    void RedrawIfPaused();
    void RenderBitmap(const CBitmapHolder* holder) override;
    // The "Info" picture's place on a screen of that size.
    static plat::Rect InfoRect(plat::Size screen);
    // The picture geometry a mixer bitmap is placed by: destination left, top, width,
    // height and the video's width and height.
    struct CVideoPlace {
        int32_t dl = 0, dt = 0, dw = 0, dh = 0, vw = 0, vh = 0;
    };
    static bool MixerBitmapPlace(const plat::Rect& s, const CVideoPlace& v, plat::Rect* source, float* l, float* t,
                                 float* r, float* b);
    int32_t HideInfoPicture();
    void ShowProgBar(int32_t ms, int32_t icon);
    int32_t CloseProgBar();
    void ShowTitleBar(const std::string& text, int32_t displayMs, int32_t scheme, int32_t option);
    bool CloseOSDPanels();
    void RestoreFocus();
    void SendBackspace();
    plat::Size CheckMouseMove(int32_t x, int32_t y) override;
    plat::Rect HotZone() const;
    bool FlashReachesBottom() const;
    bool OnMouseMove(plat::WParam flags, int32_t x, int32_t y);
    void OnLButtonDown(plat::WParam flags, int32_t x, int32_t y);
    void OnLButtonUp();
    void OnLButtonDblClk(plat::WParam flags, int32_t x, int32_t y);
    static bool HomeControlKey(uint32_t key, CHTPCMenu* menu, void* data);
    void ShowHomeControlMenu();
    static plat::WParam DetailsArgument(int32_t kind, int32_t transparency, bool fullScreen);
    void ShowDetails();
    static const CFileMark* PassedMark(const std::vector<CFileMark>& marks, int64_t now);
    std::string InfoText() const;
    void ShowInfoText();
    std::unique_ptr<CTitleBar> m_TitleBar;
    plat::CursorShape m_hDragCursor = plat::CursorShape::Arrow;
    bool m_bDragCursorSaved = false;
    plat::Point m_ptFlashPointer{-1, -1};
    int32_t m_nLastInfoMs = 0;
    void UpdateVideoRect();
    void CloseOverlays();
    int32_t* GeometryValue(int index) override;
    void Pause(int32_t how);
    void Stop(int32_t how);
    void SkipBack() { SkipBackward(); }
    void LoadMarks(int32_t entry);
    void SaveMarks(int32_t entry);
    // ---- transport (FilePlayerTransport.cpp), on the graph or the hosted control
    // mode 0 resume, 1 pause, other toggle; 0 when nothing plays.
    int32_t PlayPause(int32_t mode);
    bool SkipForward();
    bool SkipBackward();
    bool Skip(bool forward);
    void VolumeUp();
    void VolumeDown();
    // mode -1 toggle, 1 mute, 0 full volume, other the current volume again.
    bool SetMute(int32_t mode);
    void OnBack();
    // The progress panel for ms with a state icon (300 play, 302 pause, 303 back, 304 on).
    void ShowProgress(int32_t ms, int32_t icon);
    // The mouse hook is set while a Flash movie plays.
    void SetFlashMouseHook();
    // ---- playing one name (FilePlayerPlay.cpp)
    void PlayFile(const std::string& name, int64_t start);
    CPlayChoice ChooseCodecs(const std::string& name);
    void CloseDialogs();
    bool ConfigVMR(const plat::Ref<plat::Filter>& renderer);
    bool ConfigEVP(const plat::Ref<plat::Filter>& renderer);
    bool ConfigOverlayMixer(const plat::Ref<plat::Filter>& mixer);
    // The profile's decoder of a catalogue table when installed, else the table's first.
    plat::Ref<plat::Filter> SelectCatalogDecoder(DecoderTable table, int32_t chosen);
    // The start sequence's settling pauses (ms); the tests replace it.
    std::function<void(int)> m_settle = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    int32_t m_nReadyState = 0;  // 0 preparing, 1 ready (shell told), 2 closing
    int32_t m_nFileType = 0;
    int32_t m_nProgramNumber = 0;  // the recording's programme (transport streams)
    std::string m_sTitle;
    // ---- recording and movie information (FilePlayerInfo.cpp)
    void ReadMediaInfo(const std::string& path, CMediaInfo& info);
    void SaveVideoSet(const std::string& path);
    static std::string FormatMediaInfo(const CMediaInfo& info);
    std::string m_sItemSubtitle;
    bool m_bNetStream = false;
    bool m_bHasDetails = false;
    CProgramDetails m_details;
    bool m_bFlash = false, m_bReal = false;
    int64_t m_llEmbedTotal = 0, m_llEmbedPos = 0;

private:
    void Step(int32_t zx, int32_t zy, int32_t mx, int32_t my);
    void ResetPresenterDevice(bool exclusive);
    void ReleaseTraced(plat::Ref<plat::Object>* member, const char* name);
    template <class T>
    void ReleaseMember(plat::Ref<T>& member, const char* name);
};

// The hooks of the component: the keyboard hook (exported; nothing installs it) and the
// mouse hook the graph building installs while it hosts a control that takes the mouse.
extern "C" plat::LResult KeyHookProc(int code, plat::WParam wParam, plat::LParam lParam);
plat::LResult MouseHookProc(int code, plat::WParam wParam, plat::LParam lParam);
// The hook handles and the file player window the hooks forward to.
extern plat::HookHandle g_hKeyHook;
extern plat::HookHandle g_hMouseHook;
extern plat::WindowHandle g_hFilePlayer;

// The four bytes of a code in memory order, in a buffer shared by every caller.
const char* FourCCText(uint32_t code);

// Reads a web address on a worker thread ("NDX Radio", at most 10 redirections) while the
// calling thread's messages keep running: the first piece of the answer and, when that
// piece opens an ASX play list (a UTF-8 byte order mark skipped), the pieces that follow,
// up to 65000 bytes in all. False when the address cannot be opened or the time limit
// passes first (the request is then cancelled and the worker waited for).
bool OpenUrlWithTimeout(const std::string& address, int32_t limitMs, std::string* firstPiece, std::string* body);

} // namespace ketdvd
