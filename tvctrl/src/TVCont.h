#pragma once
// The graph controller of one tuner: its graphs, devices, settings, trace log and hosts.
// Everything runs on the thread that created the control; nothing here locks.
#include <optional>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "plat/base/guid.h"
#include "plat/com/object.h"
#include "plat/media/analog.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/mixer.h"
#include "plat/media/streambuffer.h"
#include "plat/gfx/geometry.h"
#include "plat/ui/loop.h"
#include "tv/AutoTune.h"
#include "tv/CaptureDevices.h"

#include "Presenter.h"
#include "SettingsAccess.h"
#include "TVContGraphTypes.h"
#include "tv/ChannelModel.h"
#include "BDAGraph.h"
#include "KsTuner.h"

class CTVCont;
namespace plat {
class Crossbar;
}
// The routing-table index of the crossbar's output of the connector type; -1 when none.
int32_t CrossbarOutputOfType(plat::Crossbar* xbar, int32_t type);
namespace plat {
class Canvas;
class StreamConfig;
}
struct CTVChannelInfo;
struct CChannelChangers;
class CPlaybackGraph;

// Events posted to the hosts' registered message (wParam).
enum : int32_t {
    kTvEventBuildStarted = 1,
    kTvEventBuilt = 2,
    kTvEventPlayStarted = 3,
    kTvEventPlayPaused = 4,
    kTvEventPlayResumed = 5,
    kTvEventBackToLive = 6,
    kTvEventRecordStarted = 7,
    kTvEventRecordStopped = 10,
    kTvEventTimeshiftPaused = 12,
    kTvEventTimeshiftResumed = 13,
    kTvEventWentLive = 14,
    kTvEventSettingWritten = 15,
    kTvEventFormatChanged = 16,
};
// The fixed message of critical errors; wParam carries the error code.
constexpr uint32_t WM_NDX_TV_ERROR = 99;
// The graph's event notification to the video window.
constexpr uint32_t WM_APP_GRAPHNOTIFY = 0x8001;

struct _CMsgHost {
    plat::WindowHandle hWnd = plat::kNoWindow;
    uint32_t nMsg = 0;
};

// Aspect, zoom and crop of one channel (0: every channel).
struct CTVZoomPreset {
    int32_t nChannel = 0;
    int32_t nAspectRatio = 0;
    int32_t nZoomPresX = 0;
    int32_t nZoomPresXLeft = 0;
    int32_t nZoomPresY = 0;
    int32_t nZoomPresYTop = 0;
    int32_t nCropPresLeft = 0;
    int32_t nCropPresTop = 0;
    int32_t nCropPresRight = 0;
    int32_t nCropPresBottom = 0;
    bool operator==(const CTVZoomPreset&) const = default;
};

// The channel-changing settings of one tune profile.
struct CTVTuneProfile {
    std::string m_sName = "Default";
    std::string m_sChannelMapFile;
    bool m_bMuteChannelChange = false;
    bool m_bUseFreqs = false;
    int32_t m_nDelayChannelChange = 150;
    bool m_bChannelSendDigit = true;
    int32_t m_nChannelLock = 0;
    int32_t m_nUseIRTuner = 0;
    int32_t m_nDCTSerialCtrl = -1;
    int32_t m_nUseUSBUIRT = 0;
    int32_t m_nUseHCWIR = 0;
    int32_t m_nIRDelay = 300;
    int32_t m_nIRRepeat = 3;
    int32_t m_nIRPad = 0;
    int32_t m_nIRPort = 1;
    bool m_bIRUseEnter = false;
    bool m_bIRSendDigit = true;
    bool m_bSendToGirder = false;
    std::string m_sIRTunerPath;
    std::string m_sChannelProg;
    std::string m_sChannelUpProg;
    std::string m_sChannelDnProg;
    std::string m_sChannelLastProg;
    std::string m_sIRDriverPath;
    std::string m_sIRRemotePath;
    std::vector<CTVZoomPreset> m_aPresets;
    int32_t m_nDefaultChannel = 3;
    std::string m_sCurrentChannelId;
    bool m_bSaveSettingsPerChannel = false;
    int32_t m_nReserved = 0;
    int32_t m_nTunerInputType = 0;
    int32_t m_nTunerMode = 1;
    int32_t m_nTunerConnectInput = 0;
    int32_t m_nTunerConnection = 0;
    bool operator==(const CTVTuneProfile&) const = default;
};

// Row of the built-in decoder tables.
struct CDecoderRow {
    const char* display;
    const char* filter;
};
extern const CDecoderRow kVideoDecoders[16];
extern const CDecoderRow kAudioDecoders[15];

// The deinterlacer's sample format for a video format's interlace flags.
int32_t DeinterlaceCapsToMode(uint32_t interlaceFlags);
// The settings pages' name of a listed deinterlace technique; null for one not listed.
const char* DeinterlaceTechniqueName(uint32_t technique);

class CTVCont {
public:
    CTVCont();
    ~CTVCont();
    CTVCont(const CTVCont&) = delete;
    CTVCont& operator=(const CTVCont&) = delete;

    // ---- set-up ----
    bool InitCtrl(plat::WindowHandle hostWnd);
    bool InitAll();
    bool InitStage2(const void* channelRecord);
    bool CreateVideoWindow();
    bool AddFiltersToGraph();
    bool AddFiltersForGeneric();
    void SearchTunerAndCrossbar();
    // The three names a card's tuner, TV audio and crossbar filters are looked up by: the
    // device name without its last word, that without its last word, and that cut at its
    // last comma.
    static std::array<std::string, 3> TunerNameCandidates(const std::string& deviceName);
    bool connectSoft();
    bool AddFiltersForMPEG2();
    bool connectMPEG2();
    bool ConfigMPEGDemux();
    void GoTuner(bool mute);
    void GoCVideo(bool mute);
    void GoSVideo(bool mute);
    void SmartMute(bool mute);
    void RouteInput(int32_t videoPin, int32_t audioPin, bool mute, const char* failure);
    bool ConnectFilters();
    bool InitTuner();

    // ---- settings ----
    void LoadSettings();
    void SaveSettings();
    int32_t GetSettingInt(const char* section, const char* key, int32_t def, const SettingsNode* node = nullptr);
    std::string GetSettingString(const char* section, const char* key, const std::string& def,
                                 const SettingsNode* node = nullptr);
    void SetSettingInt(const char* section, const char* key, int32_t value, const SettingsNode* node = nullptr);
    void SetSettingString(const char* section, const char* key, const std::string& value,
                          const SettingsNode* node = nullptr);
    void SetSettingsDocument(plat::Ref<CTvSettingsDoc> doc);
    const plat::Ref<CTvSettingsDoc>& SettingsDocument() const { return m_pSettings; }
    void LoadAutoTune();
    CTVTuneProfile* FindTuneProfile(const std::string& name);

    // ---- trace, errors, hosts ----
    void EnableTrace(bool bOn);
    bool IsTracing() const { return m_bTrace; }
    void TraceStep(const char* function, int ignored, const char* text);
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool ReportError2(const char* message);
    void SendErrorEvent(int32_t code, const char* message);
    int NotifyHosts(int32_t event);
    void AddMsgHost(plat::WindowHandle hWnd, uint32_t nMsg);
    void RemoveMsgHost(plat::WindowHandle hWnd);
    std::string TraceLogPath() const;

    // ---- state ----
    void ResetGraphMembers();
    int ResetState();
    int32_t GetState(int32_t current) const;

    // ==== graph half: filter and pin utilities, capture graph, teardown ====
    bool InitCaptureGraph();
    plat::Ref<plat::Filter> EnumerateAndBindFilter(const plat::Guid& category, const char* name, bool exact,
                                                   int index);
    // The first registered decoder (merit above do-not-use) of MPEG-2 video or audio, its
    // name written into and returned as name; empty when there is none.
    std::string& GetDefaultVideoDecoder(std::string& name);
    std::string& GetDefaultAudioDecoder(std::string& name);
    plat::Ref<plat::Pin> FindMPEG2Pin(plat::Filter* filter, int* streamKind);
    plat::Ref<plat::Pin> FindMPEG2CapturePin(plat::FilterGraph* graph, plat::Filter* filter);
    bool Connect(plat::Pin* out, plat::Pin* in, int step = 0);
    bool CheckStreamBufferSink();
    void RemoveFilters(plat::FilterGraph* graph);
    bool ConnectTunerAndCrossbar();
    void GetCrossbarPins();
    void InitVideo();
    bool FindCrossbars();
    plat::Ref<plat::Pin> FindPinByName(plat::Filter* filter, const char* name, int* index);
    plat::HResult ConnectPinToFilter(plat::Pin* out, plat::Filter* filter);
    plat::HResult ConnectFilterPair(plat::Filter* up, plat::Filter* down);
    void DisconnectAllPins(plat::Filter* filter);
    bool DisconnectPair(plat::Pin* a, plat::Pin* b);
    plat::Ref<plat::Filter> AddCategoryFilterAndConnect(plat::Pin* out, const plat::Guid& category);
    int ListAudioRenderers();
    plat::Ref<plat::Filter> FindFFDShow();
    void CleanUp();
    bool stopMedia(int unused = 0);
    bool runMedia();
    bool pauseMedia();
    bool ToggleMute(int mode, bool hardware);
    plat::Crossbar* GetCrossbar() const;
    // ==== end of graph half ====

    // ---- graph interfaces (teardown prints these names) ----
    plat::Ref<plat::FilterGraph> m_pGraph;
    plat::Ref<plat::CaptureGraphBuilder> m_pBuilder;
    plat::Ref<plat::MediaControl> m_pMediaControl;
    plat::Ref<plat::MediaEvent> m_pMediaEvent;
    plat::Ref<plat::MediaSeeking> m_pMediaSeek;
    plat::Ref<plat::Object> m_pStreamControl;
    plat::Ref<plat::Object> m_pVidWin;
    plat::Ref<plat::FilterGraph> m_pSourceGraph;
    plat::Ref<plat::CaptureGraphBuilder> m_pSourceBuilder;
    plat::Ref<plat::MediaControl> m_pSourceMediaControl;
    plat::Ref<plat::Filter> m_pStreamBufferSink;
    plat::Ref<plat::StreamBufferSinkControl> m_pStreamBufferSinkCtrl;
    plat::Ref<plat::Filter> m_pStreamBufferSource;
    plat::Ref<plat::Object> m_pStreamBufferSourceCtrl;
    plat::Ref<plat::StreamBufferSeeking> m_pStreamSeeking;
    plat::Ref<plat::Filter> m_pCaptureFilter;
    plat::Ref<plat::Filter> m_pCrossbarFilter;
    plat::Ref<plat::Filter> m_pCrossbarFilter2;
    plat::Ref<plat::Crossbar> m_pCrossbarControl;
    plat::Ref<plat::Crossbar> m_pCrossbarControl2;
    plat::Ref<plat::Filter> m_pTunerFilter;
    plat::Ref<plat::Filter> m_pTvAudioFilter;
    plat::Ref<plat::AnalogTvTuner> m_pTvTunerControl;
    plat::Ref<plat::TvAudio> m_pTvAudioControl;
    plat::Ref<plat::Filter> m_pOverlayMixer;
    plat::Ref<plat::Filter> m_pVideoFilter;
    plat::Ref<plat::Filter> m_pAudioFilter;
    plat::Ref<plat::Filter> m_pVideoDecFilter;
    plat::Ref<plat::Filter> m_pAudioDecFilter;
    plat::Ref<plat::Filter> m_pMpegDemuxFilter;
    plat::Ref<plat::Mpeg2Demultiplexer> m_pDemux;
    plat::Ref<plat::Object> m_pStreamId;
    plat::Ref<plat::Filter> m_pVideoCodec;
    plat::Ref<plat::Filter> m_pAudioCodec;
    plat::Ref<plat::Filter> m_pMPEGMuxer;
    plat::Ref<plat::Filter> m_pDVEncoder;
    plat::Ref<plat::Filter> m_pDVEncoder2;
    plat::Ref<plat::Filter> m_pLame;
    plat::Ref<plat::Filter> m_pTeeFilter;
    plat::Ref<plat::Filter> m_pTeeFilter2;
    plat::Ref<plat::Filter> m_pTeeFilter3;
    plat::Ref<plat::Filter> m_pSmartTeeFilter;
    plat::Ref<plat::Filter> m_pAVIMuxFilter;
    plat::Ref<plat::Filter> m_pOutFileFilter;
    plat::Ref<plat::Filter> m_pFileWriteFilter;
    plat::Ref<plat::FileSinkFilter> m_pFileControl;
    plat::Ref<plat::Filter> m_pAsfWriterFilter;
    plat::Ref<plat::Filter> m_pAsfReaderFilter;
    plat::Ref<plat::Filter> m_pDeinterlace;
    plat::Ref<plat::Filter> m_pColorConv;
    plat::Ref<plat::Filter> m_pVideoPostProcess;
    plat::Ref<plat::Filter> m_pAudioPostProcess;
    plat::Ref<plat::Filter> m_pCCDecoder;
    plat::Ref<plat::Filter> m_pNetRender;
    plat::Ref<plat::Filter> m_pNetSource;
    plat::Ref<plat::Filter> m_pPvrFileFilter;
    plat::Ref<plat::FileSinkFilter> m_pPvrFileControl;
    plat::Ref<plat::Object> m_pRecordCtrl;
    plat::Ref<plat::Object> m_pVideoControl;
    plat::Ref<plat::ReferenceClock> m_pRefClock;
    plat::Ref<plat::Object> m_pMixerBMP;
    plat::Ref<plat::Object> m_pMixerBMP9;
    plat::Ref<plat::Object> m_pEVPVideo;
    plat::Ref<plat::Object> m_pEVPMixerBMP;
    plat::Ref<plat::Object> m_pWindowlessCtrl;
    plat::Ref<plat::Filter> m_pMPEGAnalyzer;
    plat::Ref<plat::Filter> m_pFFDShow;
    plat::Ref<plat::Filter> m_pAudioCaptureFilter;
    plat::Ref<plat::Object> m_pWMProfile;
    plat::Ref<plat::Object> m_pAllocator;
    plat::Ref<plat::Object> m_pAllocNotify;
    int32_t* m_pMuteValue = nullptr;
    int32_t m_nSavedMute = -1;

    // ---- device members ----
    CCaptureDeviceList m_aCaptureDevices;
    int32_t m_nCaptureIndex = -1;
    std::string m_sCaptureName;
    std::vector<plat::DeviceMoniker> m_aAudioRenderers;
    std::vector<plat::DeviceMoniker> m_aAudioCaptureDevices;
    CCardDefList m_cardDefs;
    std::vector<std::unique_ptr<CTVTuneProfile>> m_aTuneProfiles;
    CTVTuneProfile* m_pCurProfile = nullptr;
    std::vector<CAutoTuneEntry> m_aAutoTune;
    int32_t m_nTunerMode = 1;
    int32_t m_nInputType = 0;
    int32_t m_nConnectInput = -1;
    int32_t m_nCountryCode = 1;
    int32_t m_nMinChannel = 1;
    int32_t m_nMaxChannel = 125;
    int32_t m_nPVR350VideoPin = -1;
    int32_t m_nCurAudioInput = 8;
    int32_t m_nSampleRate = 48000;

    // ---- state, host and window ----
    bool m_bInitialized = false;
    bool m_bStage2Done = false;
    bool m_bRecorderMode = false;
    bool m_bTimeshift = false;
    bool m_bSourceGraph = false;
    int32_t m_nNetworkKind = 0;
    bool m_bDigitalMode = false;
    bool m_bRecording = false;
    bool m_bRecordingInProgress = false;
    bool m_bPlayerMode = false;
    bool m_bPaused = false;
    bool m_bFullScreen = false;
    bool m_bVMR9 = false;
    bool m_bMPEG2Card = false;
    bool m_bEncodedStream = false;
    bool m_bDVCR = false;
    bool m_bPreviewPath = false;
    uint32_t m_nCapabilities = 0;
    int32_t m_nCurVideoInput = -1;
    plat::WindowHandle m_hHostWnd = plat::kNoWindow;
    std::vector<_CMsgHost> m_aMsgHosts;
    plat::WindowHandle m_hVideoWnd = plat::kNoWindow;
    plat::WindowHandle m_hPositionRef = plat::kNoWindow;
    plat::Ref<CTvSettingsDoc> m_pSettings;
    std::string m_sSection = "TV";
    std::string m_sLastError;
    std::string m_sStepError;
    std::string m_sBuildMessage;
    std::string m_sInstallFolder;
    std::string m_sDataFolder;
    std::string m_sGirderLib;
    bool m_bTrace = false;
    int32_t m_rcPicture[4] = {0, 0, 100, 100};
    int32_t m_rcVideo[4] = {0, 0, 0, 0};
    int32_t m_rcSource[4] = {0, 0, 0, 0};

    // ---- settings members ----
    int32_t m_nTunerVideoPin = 0;
    int32_t m_nTunerAudioMode = 0;
    int32_t m_nTunerAudioPin = 8;
    int32_t m_nCompositeVideoPin = 1;
    int32_t m_nCompositeAudioPin = 3;
    int32_t m_nSuperVideoPin = 2;
    int32_t m_nSuperAudioPin = 3;
    int32_t m_nDefaultPin = 0;
    std::string m_sFFDPreset;
    int32_t m_nStartInServerMode = 0;
    int32_t m_nStartInClientMode = 0;
    bool m_bForceMPEG2 = false;
    bool m_bUseHardwareMute = false;
    std::string m_sServerIPName;
    std::string m_sServerUDPGrp;
    int32_t m_nServerUDPPort = 10201;
    int32_t m_nClientAudioFreq = 2;
    std::string m_sServerEPGShare;
    std::string m_sNETUDPGrp;
    int32_t m_nNETUDPPort = 10201;
    int32_t m_nNETRate = 10000;
    int32_t m_nCaptureTVFormat = 0;
    std::string m_sCurrentTuneProfile = "Default";
    bool m_bVMRExclusiveMode = false;
    bool m_bVMRRenderlessMode = false;
    std::string m_sVideoPostProcess;
    std::string m_sAudioPostProcess;
    std::string m_sAudioLineConnection = "Line In";
    uint32_t m_crBackColor = 0;
    bool m_bForceCapturePin = false;
    bool m_bUseSmartTee = false;
    int32_t m_nRecordingType = 0;
    std::string m_sAudioRenderName;
    std::string m_sWMProfile;
    plat::Guid m_guidVMRDeinterlace{};
    int32_t m_nVMRDeinterlaceAlter = 2;
    int32_t m_nWMDeinterlace = 0;
    int32_t m_nWMInverseTelecine = 0;
    int16_t m_nWMIndex = 1;
    bool m_bSaveScreenCap = false;
    int32_t m_nScreenCapDelay = 0;
    std::string m_sMPEG2VideoDecoder;
    std::string m_sMPEG2AudioDecoder;
    std::string m_sMPEGVideoEncoder;
    std::string m_sMPEGAudioEncoder;
    std::string m_sMPEGMuxer;
    std::string m_sVideoCodec;
    int32_t m_nVideoCodecKeyFrame = -1;
    int32_t m_nVideoCodecPFrame = -1;
    int32_t m_nVideoCodecQuality = -1;
    std::string m_sAudioCodec;
    int32_t m_nAudioCodecChannels = 0;
    int32_t m_nAudioCodecBytesPerSample = 0;
    int32_t m_nAudioCodecBytesPerSec = 0;
    int32_t m_nAudioCodecFrequency = 0;
    bool m_bUseVMR = true;
    bool m_bForceVMR7 = false;
    bool m_bUseEVP = false;
    bool m_bUseSBE = false;
    bool m_bEnableCC = false;
    bool m_bUseVideoProcAmp = false;
    int32_t m_nSBESize = 20;
    bool m_bUseTVOut = false;
    std::string m_sRecordedPath;
    std::string m_sSBEPath;
    int32_t m_nCaptureVideoBitRate = 4000;
    int32_t m_nCaptureVideoMode = 0;
    int32_t m_nCaptureUseVBR = 0;
    int32_t m_nCaptureSecond = 0;
    int32_t m_nDeinterlaceType = 0;
    int32_t m_nRecordedFileTemplate = 4;
    bool m_bSaveInProgDir = true;
    int32_t m_nGapSBE = 1;
    int32_t m_nTunerVideoStandard = 0;
    int32_t m_nTunerCountryCode = 1;
    std::string m_sDTVChannels;
    // ==== renderers, own presenter and on-screen bitmaps ====
    bool ConfigVMR(plat::Filter* renderer);
    bool ConfigEVP(plat::Filter* renderer);
    bool ConfigOverlay(plat::Filter* overlay);
    // The renderer set-up steps of the live build for the chosen renderer.
    void ConfigRenderer();
    // Sets CaptureTVFormat on the capture filter's video decoder, when it has one.
    void ApplyCaptureTVFormat();
    void LoadFFDShow();
    plat::HResult ShowPropertyPages(plat::WindowHandle owner, plat::Filter* filter, bool stopMedia);
    int32_t ReconnectOverlay();
    void RefreshVideoSize(int32_t unused);
    void DetachOverlayInput();
    plat::HResult GetRendererProcAmp(int32_t property, int32_t* min, int32_t* max, int32_t* step, int32_t* def,
                                     int32_t* value);
    plat::HResult SetRendererProcAmp(int32_t property, int32_t value);
    // The presenter of the picture shown: the playback graph's while a file plays, else ours.
    CAllocator* CurrentPresenter() const;
    // The playback graph while a file plays in it, else null.
    CPlaybackGraph* PlayingGraph() const;
    void RenderBitmap(const std::string& name, int32_t len, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t opacity, const plat::Variant* block);
    void DoRenderBitmap(const std::string& name, const COsdBitmapBits& bitmap, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t opacity, const uint8_t* pixels);
    bool OpenSharedBitmap(const std::string& name, int32_t len, COsdBitmapBits* bitmap);
    // The block held in a byte array (no more than len bytes of it when len > 0); false for
    // an empty variant or a block that does not fit.
    static bool CreateBitmapFromArray(const plat::Variant& block, int32_t len, COsdBitmapBits* bitmap);
    // Arms the video window's wait for the signal after a digital tune (1 s); when it ends
    // without a signal the window is painted black.
    void ArmSignalWait();
    // A clear request: the overlay surface clears the place (all of it for an empty
    // rectangle); the mixers drop the bitmap of the name (of "Info" when the rectangle is
    // not empty), as the own presenter does.
    void ClearRenderedBitmap(const std::string& name, int32_t x, int32_t y, int32_t width, int32_t height);
    // The mixing renderers take one bitmap: the named ones shown are kept here, in the order
    // first shown, and blended into that one; they belong to the mixer they were given to.
    struct COsdMixed {
        std::string name;
        plat::MixerBitmap bitmap;
    };
    std::vector<COsdMixed> m_aOsdMixed;
    plat::Object* m_pOsdMixedOn = nullptr;
    void ShowMixedBitmaps(plat::BitmapMixer* mixer);
    // The video window's message handling; installed when the window is made.
    void InstallVideoWndProc();
    plat::LResult OnVideoCopyData(plat::WParam wParam, plat::LParam lParam);
    // The record the seek messages (0x8064-0x8067) point at, in 100 ns units.
    struct CSeekPositions {
        int64_t earliest = 0;
        int64_t latest = 0;
        int64_t current = 0;
        int64_t stop = 0;
    };
    plat::LResult OnSeekMessage(plat::MessageId msg, CSeekPositions& rec);
    plat::Ref<plat::Pin> m_pOverlaySavedIn;
    plat::Ref<plat::Pin> m_pOverlaySavedUp;
    int32_t m_aOverlayColor[6] = {750, 10000, 0, 10000, 5, 1};  // overlay sharpness and gamma
    uint32_t m_nOverlayColorFlags = 0;
    // ==== end renderers, own presenter and on-screen bitmaps ====
    // ==== card graphs: stream buffer and software-encoding connection ====
    bool InitStreamBuffer();
    void connectSoftTimeshift();
    void connectSoftPlain();
    void connectSoftTail();
    // True when the picture or the sound was rendered; the picture's own result optionally.
    bool RenderBufferSource(bool* pictureRendered = nullptr);
    bool connectMPEG2Timeshift(plat::Pin* programStream, const char* encoderCardFn = nullptr);
    // Client mode and the DV family.
    bool AddFiltersForClient();
    bool AddFiltersForDVCR();
    bool connectClient();
    bool connectDVCR();
    void AddSharedDecoders(bool postProcessors);
    bool ChooseHardwareRenderer(const char* fn, bool exactFallback);
    void ClearCodecSettings();
    void CreateVideoRenderer(const char* fn, bool traceFind, bool exactFallback = false);
    void FindCodecs(const char* fn);
    void LineInMute();
    void AddFFDShowWithPreset(plat::FilterGraph* graph);
    // Demultiplexer pins of an encoded program stream, by card kind.
    static plat::Mpeg2VideoInfo Mpeg2VideoTemplate();
    static plat::MediaType Mpeg2VideoDeclaration(const plat::Mpeg2VideoInfo& info);
    bool ConfigMPEGDemuxIvac(plat::Pin* pin);
    bool ConfigMPEGDemux(plat::Filter* demux);
    bool ConfigClientDemux(plat::Filter* demux);
    void SetInterVideoMPEG2();
    bool DeclareDemuxPins(plat::Filter* demux, const plat::MediaType& video, const plat::MediaType& audio);
    int32_t CurrentChannelAspect() const;
    struct CDemuxDeclaration {
        int32_t aspectMode = 0;  // the aspect setting less one: 2 forces 16:9
        plat::MediaType video;   // the formats last declared
        plat::MediaType audio;
    } m_demux;
    // Sound card volume and line mute, the graph's mute state, closed captions.
    void VolumeUp();
    void VolumeDown();
    void StepVolume(bool up);
    bool IsMute();
    void SetLineMute(bool mute);
    void WriteLineMute(bool mute);
    bool IsGraphMuted();
    bool SetCC(int32_t mode);
    bool m_bCaptionsOn = false;
    // The PVR card with two encoders, and the digital tuner's analogue side.
    bool AddFiltersForHauppauge();
    bool AddFiltersForDTV();
    void ApplyEncoderSettings();
    void ReadEncoderSettings();
    bool connectXTVInt();
    bool connectXTVExt();
    plat::Ref<plat::Filter> BindCardFilter(const plat::Guid& category, const char* name);
    std::string CardInstanceName(const char* base) const;
    void FindPVR350VideoPin(plat::Filter* filter);
    void ConnectBarAudio(const char* fn);
    void RenderXTVVideo(plat::CaptureGraphBuilder* b, const plat::Ref<plat::Filter>& source,
                        const plat::Ref<plat::Pin>& sourcePin);
    void ApplyXTVOptions(plat::FilterGraph* graph);
    void XTVCaptions(plat::CaptureGraphBuilder* b, const plat::Ref<plat::Filter>& sink, const char* fn);
    plat::Ref<plat::Pin> XTVProgramStream();
    // ==== end card graphs ====

    // ==== video window, sizing and screen capture ====
    // The picture values of live TV: aspect mode (-1 native, 0 stretch, 1 4:3, 2 16:9,
    // 3 automatic), zoom and offset in percent of the picture; crop in percent of the source.
    struct CVideoPlacement {
        int32_t nAspectMode = 0;
        int32_t nZoomX = 0;
        int32_t nZoomY = 0;
        int32_t nOffX = 0;
        int32_t nOffY = 0;
    };
    CVideoPlacement m_live;
    int32_t m_nCrop[4] = {0, 0, 0, 0};  // left, top, right, bottom
    // The picture's place last given to the windowless renderer (source, or none, and
    // destination) and in which window: laid out again the same, the window is not repainted.
    std::optional<plat::RectL> m_placedSource;
    std::optional<plat::RectL> m_placedTarget;
    plat::WindowHandle m_hPlacedIn = plat::kNoWindow;
    plat::WindowHandle SetVideoParent(plat::WindowHandle hWnd);
    void PaintVideoBackground(bool bShowPicture);
    // Paints the video window's background into c (the window's own painting).
    void PaintVideoWindow(plat::Canvas& c, const plat::Rect& client);
    bool m_bShowPicture = true;
    // out: left/top = offset inside the area, right/bottom = width/height.
    static void CalcAspectRect(const plat::Rect& area, int mode, plat::Rect* out);
    static void DeflateRect(plat::Rect* r, int dx, int dy);
    // Where the built-in picture goes in a client area.
    static plat::Rect PictureRect(const plat::Rect& client, int pictureWidth, int pictureHeight);
    // The destination rectangle for a window of W x H; nativeAspect (width, height) only
    // for the native mode (none: stretch).
    static plat::Rect PlaceVideo(int W, int H, const CVideoPlacement& v, const plat::Size* nativeAspect);
    // The source rectangle (left, top, right, bottom) of a vw x vh picture cut by the crop.
    static plat::Rect CropSource(int vw, int vh, const int32_t crop[4]);
    void SizeVideo();
    void SaveScreenCap(const std::string& name);
    static std::string ScreenCapName(const std::string& name);
    bool GetVideoSizes(int32_t* orgW, int32_t* orgH, int32_t* x, int32_t* y, int32_t* w, int32_t* h);
    // ==== end video window, sizing and screen capture ====

    // ==== channels ====
    // Channel changes, channel steps and the analogue/digital switch.
    bool SetTunerFrequency(int32_t channel, const CTVChannelInfo* info);
    int PreChannelChange(int32_t channel, const CTVChannelInfo* info);
    void TuneDigitalChannel(int32_t channel, int32_t digitalNumber, int32_t subchannel, const std::string& digitalId);
    bool GoUpChannel(int32_t channel, int32_t unused, const CTVChannelInfo* info);
    bool GoDownChannel(int32_t channel, int32_t unused, const CTVChannelInfo* info);
    bool GoLastChannel(int32_t channel, int32_t unused, const CTVChannelInfo* info);
    bool GoDigital();
    bool GoAnalog();
    void LoadDigitalChannels();
    bool SelectTunerInput(int32_t connection, int32_t connectInput);
    int FindDigitalChannel(int32_t number, const std::string& id) const;
    int FindFrequencyEntry(int32_t channel, bool all) const;
    // External changers: opened from the current profile, closed by the teardown.
    void OpenChannelChangers();
    void CloseChannelChangers();
    bool RunChannelCommand(const std::string& command, int32_t channel);
    CChannelChangers& Changers();
    std::unique_ptr<CChannelChangers, void (*)(CChannelChangers*)> m_pChangers{nullptr, nullptr};
    CDTVChannelsArray m_aDTVChannels;
    std::string m_sTuningChannelId;
    int32_t m_nCurPreset = 0;  // the current profile's per-channel picture entry
    bool TuneFrequency(int32_t frequency, int32_t standard);
    bool IsSoundMuted();
    bool IsUserMuted() const;
    void RepaintVideoWindow(bool logo);
    bool SeekToLatest();
    void ApplyProcAmp();
    bool DigitalGraphOwnsTuner() const;
    // The current profile's country, tuning space and input given to the analogue tuner.
    void ApplyTunerSettings();
    // Sets the capture format saved under the prefix on the pin (with forceYUY2 as YUY2
    // whatever was saved).
    void ApplySavedFormat(plat::Pin* pin, const std::string& prefix, bool forceYUY2);
    // ==== end channels ====
    // ==== capture resolution ====
    // The capture pin's picture size changed while the control runs; the pin whose sizes
    // the automation interface lists; the format in force saved under a prefix.
    bool SetCaptureResolution(int32_t width, int32_t height);
    plat::Ref<plat::Pin> ResolutionPin();
    void SaveVideoMediaType(const std::string& prefix, const plat::MediaType& mt);
    // Fills a format of the four video layouts from what SaveVideoMediaType stored; false
    // (format unchanged) when nothing usable was stored or the layout is another.
    bool LoadVideoMediaType(const std::string& prefix, plat::MediaType& mt);
    void SaveCaptureFormat(plat::StreamConfig* config, const std::string& prefix);
    // True when the settings hold a format saved under the prefix (any of its keys).
    bool HasSavedVideoFormat(const std::string& prefix);
    // The live graph's connection: the saved format put back on the pin, as ApplySavedFormat
    // does, only when one was saved; a card without one keeps the format it offers.
    void RestoreSavedFormat(plat::Pin* pin, const std::string& prefix, bool forceYUY2);
    bool m_aResolutionSupported[23] = {};  // marks of the resolution table's rows
    // ==== end capture resolution ====
    // ==== digital tuning ====
    // Tunes an ATSC channel: the fast path resubmits the current request when the
    // physical channel stays; networkType -1 keeps the tuning space.
    void TuneATSCChannel(int32_t physical, int32_t major, int32_t minor, int32_t networkType);
    // Tunes a DVB service (0 for either locator value means unknown).
    void TuneDVBChannel(int32_t frequency, int32_t band, int32_t onid, int32_t tsid, int32_t sid);
    void SubChannelUp();
    void SubChannelDown();
    // Resubmits the current request with new channel numbers.
    void ReTuneATSC(int32_t physical, int32_t major, int32_t minor);
    void ReTuneDVBT(int32_t frequency, int32_t bandwidth, int32_t onid, int32_t tsid, int32_t sid);
    // Analogue tuner by frequency (Hz); standard 0 means the control's video standard.
    bool TuneFrequencyKs(int32_t frequency, int32_t standard);
    bool IsChannelInRange(int32_t channel);
    // Whether the selected capture device is a digital tuner.
    bool IsDigitalDevice() const;
    CBDAGraph m_BDAGraph;
    CKsTuner m_KsTuner;
    int32_t m_nScanSignal = 0;  // signal of the last scan call
    // Waits of the tuning polls; tests may replace it.
    void (*m_pfnDigitalSleep)(int32_t ms) = nullptr;
    void DigitalSleep(int32_t ms);
    // Timer of the video window a second after a digital tune: notes whether pictures
    // arrived and paints the window black again when none did.
    static constexpr uintptr_t kDigitalTuneTimer = 500;
    void OnDigitalTuneTimer();
    bool m_bDigitalPicture = false;  // pictures arrived since the last digital tune
    // The programme the last digital tune asked for (ATSC: its minor channel; DVB: its
    // service) put on the demultiplexer once the multiplex's tables are read; false while
    // they are not.
    bool ShowTunedProgram();
    // A tune whose tables did not come in time (the second stage tunes before the graph
    // runs): the timer looks again, this many times at most.
    void AwaitTunedProgram();
    // A pending programme shown when its tables have come (waiting for them up to waitMs
    // while the graph runs).
    void ShowPendingProgram(int32_t waitMs);
    static constexpr int kProgramLooks = 10;
    bool m_bProgramPending = false;
    int m_nProgramLooks = 0;
    // ==== end digital tuning ====
    // ==== card-list encoders, hardware renderer walk, line-in mixer, DV ====
    // What the card definition list names for the selected card: multiplexer, video
    // encoder, audio encoder (category and name; empty name when not named).
    struct CCardChainItem {
        plat::Guid category{};
        std::string name;
    };
    CCardChainItem m_aCardChain[3];
    void RecordCardChain(const char* fn);
    plat::Ref<plat::Pin> FindProgramStreamPin(const char* fn);
    plat::Ref<plat::Filter> FindPlainVideoRenderer();
    // The sound card's line mute and speaker volume controls.
    std::shared_ptr<class CMixerBase> m_pLineMuteMixer;
    std::shared_ptr<class CMixerBase> m_pVolumeMixer;
    bool BindLineMuteMixer();
    bool BindVolumeMixer();
    // ==== end card-list encoders, hardware renderer walk, line-in mixer, DV ====
    // ==== timeshift and live recording ====
    // Skips inside the stream buffer (or the played file); lStep in seconds, 0 = GapSBE.
    bool Forward(int32_t lStep);
    bool Backward(int32_t lStep);
    void GoLive();
    void TogglePause();
    bool IsRunning();
    bool IsMediaRunning();
    // Absolute seek of the stream buffer, dropping what the source read ahead.
    bool SeekBuffer(int64_t position);
    // The live recording: true when the writer took the file.
    bool StartRecording(const char* name);
    bool PrepRecordingSoft();
    // Lets the user edit the Windows Media writer's profile and options on its pages:
    // configures it with the values given and reads back what the pages left. Nothing
    // without a writer.
    void ConfigureAsfWriter(plat::Guid* profile, uint32_t* deinterlace, uint32_t* telecine, bool* index);
    void StopRecording();
    bool TermRecordingSoft();
    void TermMultiplexedBranch(const std::function<void(const plat::Ref<plat::Filter>&, const char*)>& takeOff);
    // Graph events of the live graph that end a recording (a writer's I/O failure).
    // An error of the recording's writer (param2: the element of the filter it came from)
    // ends the recording.
    void OnRecordingGraphEvent(int32_t code, intptr_t param1, intptr_t param2);
    // The writer that takes the recording's file in this graph (null: none).
    plat::Ref<plat::Filter> RecordingWriter() const;
    struct CRecordState {
        std::string sFile;            // the running recording's file, whole
        plat::Ref<plat::Filter> pWriter;  // the writer that holds it
        bool bInForward = false;      // skip re-entrancy, per control
        bool bInBackward = false;
        bool bCaptureDirect = false;  // the recording video comes from the capture pin
        bool bWriterConnected = false;  // the recording connected its writer itself
        bool bBranchUsed = false;     // a recording branch was taken off since the last preparation
        int32_t nPauseWaitMs = 200;   // the presenter's hold before a timeshift pause
        int64_t nPausedAt = -1;       // buffer position of the paused picture (100 ns)
    } m_record;
    // The player's side of the time controls while a file plays.
    bool PlaybackSkipForward(int32_t seconds);
    bool PlaybackSkipBack(int32_t seconds);
    void PlaybackPause(int32_t pause);
    bool PlaybackIsPaused();
    plat::HResult PlaybackSetRate(double rate);
    void StopPlayback();
    // ==== end timeshift and live recording ====
    // ==== file playback and network modes ====
    // The file player (made on first use) and the switch between live TV and a file.
    CPlaybackGraph& Playback();
    void PlayFile(const std::string& file, plat::WindowHandle hWnd, uint32_t msg, int32_t program);
    // Ends file playback and returns to live TV (the file-playing case of ending a recording).
    void StopPlayFile();
    // The pause toggle while a file plays: pauses (event 4) or resumes (event 5) the player.
    void PausePlayFile();
    // The picture record in use: the player's (its file aspect mode, zoom and offsets)
    // while a file plays, else live TV's. Aspect modes are stored values (-1 .. 3).
    CVideoPlacement CurrentPlacement();
    void SetCurrentPlacement(const CVideoPlacement& v);
    int32_t AspectRatio();
    // Stores the mode and sizes the video.
    void SetAspectRatio(int32_t mode);
    // Next mode: 0, 1, 2, 3, then 0 again (from -1 the next is 0).
    void ToggleAspectRatio();
    void ChangeZoom(int32_t dZoomX, int32_t dZoomY, int32_t dOffX, int32_t dOffY);
    void SetZoom(int32_t zoomX, int32_t zoomY, int32_t offX, int32_t offY);
    void GetZoom(int32_t* zoomX, int32_t* zoomY, int32_t* offX, int32_t* offY);
    // The played picture's controls (brightness .. gamma) on the player's renderer; E_FAIL
    // while no file plays.
    plat::HResult GetPlayerProcAmp(int32_t type, int32_t* min, int32_t* max, int32_t* step, int32_t* def,
                                   int32_t* value);
    plat::HResult SetPlayerProcAmp(int32_t type, int32_t value);
    // Places the played picture in the video window by the player's record.
    void SizePlayerVideo();
    // The own presenter's scene: a W x H viewport with the picture placed by the record
    // (the presenter's picture aspect for the native mode) and cut by crop when given.
    static void LayoutPresenter(CAllocator& a, int W, int H, const CVideoPlacement& place, const plat::RectL* crop);
    // Network server: hands group, port and rate to the network render filter's page.
    plat::HResult ConfigureNetRender(plat::Filter* filter, const std::string& group, int32_t port, int32_t rate,
                                     int32_t serverMode);
    // Network client: the address the network source loads, and its player values.
    std::string NetStreamAddress() const;
    void WriteNetPlayerValues();
    std::unique_ptr<CPlaybackGraph, void (*)(CPlaybackGraph*)> m_pPlayback{nullptr, nullptr};
    int32_t m_nSavedFFDRaw = -1;  // ffdshow's raw-output parameter before the player changed it
    // ==== end file playback and network modes ====
    // ==== picture, sound, devices and property pages ====
    // Fills the capture-device list when it is empty: the stored device file, else the
    // devices of the system.
    void LoadCaptureDevices();
    // The name a device entry is shown by (the tuner's name for a digital one).
    static std::string CaptureDeviceName(const CCaptureDevice& device);
    // The speaker volume: the control's bounds and the louder of the first two channels.
    bool GetVolume(int32_t* min, int32_t* max, int32_t* current);
    // Sets the volume, keeping the balance of two channels.
    void SetVolume(int32_t value);
    // The graph's filter of a kind (the automation's filter kinds 1 to 15); null for none.
    plat::Ref<plat::Filter> FilterOfKind(int32_t kind);
    // The filter's property frame over owner; afterwards a capture filter's video standard
    // is stored and an encoder card's settings read back.
    void ShowFilterPages(plat::WindowHandle owner, int32_t kind);
    // The property frame of the capture filter's capture (1) or preview (2) pin.
    void ShowPinPages(plat::WindowHandle owner, int32_t pinType);
    // The renderer's deinterlace modes: current index, count, then per mode its id as
    // braced text in 256 bytes and its technique bit (little-endian).
    std::vector<uint8_t> DeinterlaceModeBlock();
    // The renderer's deinterlace modes of a listed technique, in its order, for what its input
    // receives, and the position of its current mode (-1 when none matches). False when the
    // renderer has no deinterlace control.
    bool RendererDeinterlaceModes(plat::Filter* renderer, std::vector<std::pair<plat::Guid, uint32_t>>* listed,
                                  int32_t* current);
    // ==== end picture, sound, devices and property pages ====
    // ==== settings sheet and encoder choice ====
    // Gives the bound video codec the stored key-frame, P-frame and quality values and the
    // audio codec the stored format.
    void SetupVideoCodec(const char* fn);
    // What the sheet chose beyond the members SaveSettings writes.
    struct CSettingsSheetState {
        int32_t nGapPlay = 1;
        bool bGapPlayChosen = false;
        bool bVideoDecoderChosen = false;
        bool bAudioDecoderChosen = false;
    } m_settingsSheet;
    // ==== end settings sheet and encoder choice ====
};
