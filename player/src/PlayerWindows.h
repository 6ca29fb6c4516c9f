#pragma once
// The two player windows as the application object drives them: the DVD player window
// (class "KetDVDClass") and the file player window (class "KetFileClass", FilePlayer.h): the
// window, the flags the application reads (playing, paused, full screen), and the operations
// it calls, each recorded in order. The DVD window keeps its graph,
// settings and per-disc store (DVDPlayer.cpp, DVDStore.cpp, FilterUtil.cpp).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"
#include "plat/media/captions.h"
#include "plat/media/dvd.h"
#include "plat/media/filters.h"
#include "plat/media/picture.h"
#include "plat/media/renderers.h"
#include "plat/registry/profile.h"
#include "plat/ui/window.h"

namespace ketdvd {

class CBitmapHolder;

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
    void RenderBitmap(const CBitmapHolder* holder);
    // The pointer's movement (screen coordinates) since the last check: x and y distances
    // when either exceeds 8 pixels, else (0, 0).
    plat::Size CheckMouseMove(int32_t x, int32_t y);

    // ---- what the on-screen windows ask of a player (SurfaceCalls.cpp): named images over
    // the video through the player's presenter, and the recorded least forms of the rest.
    void ShowOSDBitmap(const std::string& name, const plat::Rect& rect, const plat::Image& image, float alpha,
                       uint32_t colorKey);
    void RemoveOSDBitmap(const std::string& name);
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

// A decoder definition: a kind's name and the friendly names of the filters that serve it.
struct CDefVideoType {
    std::string name;
    std::vector<std::string> filters;
};
struct CDefAudioType {
    std::string name;
    std::vector<std::string> filters;
};

// Overlay colour controls (40 bytes) and mixing renderer picture controls (24 bytes), as
// stored and as the renderers' picture faces take them.
using DDColorControl = plat::DDColorControl;
using VMR9ProcAmpControl = plat::VMR9ProcAmpControl;

class CDVDPlayer final : public CPlayerWindow {
public:
    CDVDPlayer();
    ~CDVDPlayer() override;

    void SizeVideo();
    void SetFullScreen();  // enters full screen at start-up
    void SetFullscreen();  // the host's SetFullscreen
    void DoSetWindowPos(const plat::Rect& rect);
    void Init();  // starts the disc's playback

    // ---- settings (profile section "Player")
    void LoadSettings();
    void SaveSettings();
    void LoadPictureSettings();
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
    DDColorControl m_ColorControl;
    VMR9ProcAmpControl m_ProcAmp;
    int32_t m_EVPProcAmp[4] = {0, 0, 0, 0};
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
    void Stop(int32_t how);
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
