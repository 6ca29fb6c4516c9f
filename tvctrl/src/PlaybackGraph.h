#pragma once
// The TV control's file player: a graph of its own that plays recordings and other media
// files into the control's video window, with the player settings (renderer, picture,
// ffdshow profiles, skip distance) kept beside the tuner settings.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/base/guid.h"
#include "plat/com/object.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/proppage.h"
#include "plat/ui/loop.h"

#include "SettingsAccess.h"

class CTVCont;
class CAllocator;

// One ffdshow profile of a file kind.
struct CDecoderProfile {
    bool bUse = false;
    bool bRaw = false;
    std::string sProfile = "default";
    bool operator==(const CDecoderProfile&) const = default;
};

// Picture control types (the type library's numbering; the player serves 0 to 5).
enum CCMProcAmpType : int32_t {
    cpaBrightness = 0,
    cpaContrast = 1,
    cpaHue = 2,
    cpaSaturation = 3,
    cpaSharpness = 4,
    cpaGamma = 5,
    cpaColorEnable = 6,
    cpaWhiteBalance = 7,
    cpaBacklightCompensation = 8,
    cpaGain = 9,
};

// The property-page site with which the control applies a filter's page without showing
// it: no container, locale 0, status changes ignored.
class CMyPropertyPageSite : public plat::PropertyPageSite {
public:
    void onStatusChange(uint32_t) override {}
    int32_t GetLocaleID() const { return 0; }
};

// Applies the filter's first property page as it stands, invisibly: the result of giving
// the page its filter, else the first failing step's.
plat::HResult ApplyFilterPage(plat::Filter* filter);
// Sets ffdshow's raw-output parameter of a decoder that offers both of its control faces;
// the value found first is kept in *saved (while that is -1). Faults are swallowed.
void SetFFDShowRawOutput(plat::Filter* ffdshow, bool raw, int32_t* saved);
// The index-th pin (from 0) of a direction; E_POINTER without a filter, E_FAIL without one.
plat::HResult GetPin(plat::Filter* filter, plat::PinDirection dir, int index, plat::Ref<plat::Pin>* pin);

class CPlaybackGraph {
public:
    CPlaybackGraph() = default;
    ~CPlaybackGraph();
    CPlaybackGraph(const CPlaybackGraph&) = delete;
    CPlaybackGraph& operator=(const CPlaybackGraph&) = delete;

    // File kinds decided on the upper-cased name.
    enum EFileType : int32_t { ftOther = 0, ftWindowsMedia = 1, ftMPEG = 2, ftTransport = 3 };
    static EFileType FileTypeOf(const std::string& name);

    void Attach(CTVCont* owner);
    void LoadPlayerSettings();
    void SavePlayerSettings();
    int RenderMediaFile(const std::string& file, plat::WindowHandle hWnd, uint32_t msg, int32_t program);
    void Stop();
    void Release();

    bool SetMute(int32_t mode, int32_t unused = 0);
    bool IsMuted();
    void VolumeUp();
    void VolumeDown();
    bool SkipBack(int32_t seconds);
    bool SkipForward(int32_t seconds);
    void Pause(int32_t pause);
    bool IsPaused();
    uint16_t GetProgramCount();
    uint16_t GetProgram();
    void SetProgram(int32_t program);

    // Positions in 100 ns units of the played file.
    plat::HResult GetPositions(int64_t* earliest, int64_t* latest, int64_t* current, int64_t* stop);
    plat::HResult SetPosition(int64_t position);
    plat::HResult SetRate(double rate);

    int32_t GetSettingInt(const char* section, const char* key, int32_t def);
    std::string GetSettingString(const char* section, const char* key, const std::string& def);
    void SetSettingInt(const char* section, const char* key, int32_t value);
    void SetSettingString(const char* section, const char* key, const std::string& value);
    void SetSettingsDocument(plat::Ref<CTvSettingsDoc> doc) { m_pSettings = std::move(doc); }
    const plat::Ref<CTvSettingsDoc>& SettingsDocument() const { return m_pSettings; }

    bool ConfigVMR(plat::Filter* renderer, plat::WindowHandle hWnd);
    bool ConfigEVR(plat::Filter* renderer, plat::WindowHandle hWnd);
    bool ConfigOverlayMixer(plat::Filter* overlay);
    void RemoveAllFilters();

    plat::HResult GetProcAmp(int32_t type, int32_t* min, int32_t* max, int32_t* step, int32_t* def, int32_t* value);
    plat::HResult SetProcAmp(int32_t type, int32_t value);
    void ApplyProcAmp();

    // ---- graph (empty while nothing plays)
    plat::Ref<plat::FilterGraph> m_pGraph;
    plat::Ref<plat::MediaControl> m_pMediaControl;
    plat::Ref<plat::MediaSeeking> m_pMediaSeeking;
    plat::Ref<plat::MediaEvent> m_pMediaEvent;
    plat::Ref<plat::Object> m_pVideoWindow;
    plat::Ref<plat::Filter> m_pSourceFilter;
    plat::Ref<plat::Filter> m_pVideoDecoder;
    plat::Ref<plat::Filter> m_pAudioDecoder;
    plat::Ref<plat::Filter> m_pTVOutDecoder;
    int32_t m_nTVOutPin = -1;
    plat::Ref<plat::Filter> m_pVideoRenderer;
    plat::Ref<plat::Filter> m_pAudioRenderer;
    plat::Ref<plat::Filter> m_pOverlayMixer;
    plat::Ref<plat::Object> m_pMixerBitmap7;
    plat::Ref<plat::Object> m_pMixerBitmap9;
    plat::Ref<plat::Object> m_pWindowlessControl;
    plat::Ref<plat::Object> m_pDisplayControl;
    plat::Ref<plat::Object> m_pMixerBitmap;
    plat::Ref<plat::Object> m_pPresenter;
    plat::Ref<plat::Object> m_pAllocNotify;
    plat::Ref<plat::Filter> m_pFFDShow;
    bool m_bVMR9 = false;
    std::string m_sFileName;

    // ---- player settings
    CTVCont* m_pOwner = nullptr;
    std::vector<CDecoderProfile> m_aProfiles;  // 0 other files, 1 Windows Media, 2 MPEG
    int32_t m_nVideoDecoder = -1;
    int32_t m_nAudioDecoder = -1;
    int32_t m_nGapPlay = 1;
    bool m_bUseTVOut = false;
    bool m_bUseEVP = false;
    bool m_bForceVMR7 = false;
    bool m_bUseVMR = true;
    int32_t m_nFileZoomPresX = 0;
    int32_t m_nFileZoomPresXLeft = 0;
    int32_t m_nFileZoomPresY = 0;
    int32_t m_nFileZoomPresYTop = 0;
    int32_t m_nFileAspectRatio = 0;
    plat::Guid m_guidVMRDeinterlace{};
    int32_t m_nVMRDeinterlaceAlter = 2;
    std::string m_sAudioRenderName;
    bool m_bUseFileFDDShow = false;
    uint32_t m_crBackColor = 0;
    // The overlay path's sharpness and gamma (the renderer has no such controls).
    int32_t m_aOverlayExtra[2] = {5, 1};

private:
    plat::Ref<CTvSettingsDoc> m_pSettings;
    // A skip of one direction arriving while the same kind runs is dropped; per player,
    // so one tuner's skip never drops another's.
    bool m_bSkipBackBusy = false;
    bool m_bSkipForwardBusy = false;
};
