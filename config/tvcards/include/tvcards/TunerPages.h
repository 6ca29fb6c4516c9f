#pragma once
// The Video, Audio, Recording and Timeshifting pages of the tuner settings sheet. Each
// reads the tuner's record (and, where the graph decides, its TV control and the control's
// state snapshot) when made, and writes the record back on the sheet's OK.
#include <string>
#include <utility>
#include <vector>

#include "plat/com/variant.h"
#include "tvcards/SettingsSet.h"

class CButtonST;

// The TV control's dispatch ids the pages use.
namespace tvdisp {
enum : plat::DispId {
    CanTimeshift = 5, ResolutionsCount = 33, GetResolution = 34, ShowFilterPropertySheet = 50,
    SupportedRecordingCodecTypes = 56, RecordingCodecType = 57, GetDeinterlaceModes = 76, StopMedia = 84,
    RunMedia = 85, FFDShowPresets = 90, SetFFDShowPreset = 91,
};
}

// The names of the filters of at least MERIT_DO_NOT_USE + 1 that take one of the MPEG-2
// video (or audio) input types exactly, sorted ignoring case.
std::vector<std::string> Mpeg2Decoders(bool video);
// The renderer item shown for the record's flags.
int RendererItem(bool useVMR, bool forceVMR7, bool useEVP, bool renderless, bool exclusive);
// The deinterlace mode block of the TV control: the index in use and (mode id, flag) pairs
// of the seven known techniques, in block order. False for a block too short to read.
bool ParseDeinterlaceModes(const std::vector<uint8_t>& block, int32_t* inUse, std::vector<std::pair<std::string, int32_t>>* modes);
const char* DeinterlaceTechniqueName(int32_t flag);  // null for another flag

class CSetVideo : public CTunerSettingsPage {
public:
    static constexpr int IDD = 1249;
    enum {
        IDC_RENDERER = 1399, IDC_VMR_DEINTERLACE = 1220, IDC_ALT_DEINTERLACE = 1228, IDC_INFO_TRANS = 1344,
        IDC_RESOLUTION = 1101, IDC_DECODER = 1100, IDC_DECODER_PAGES = 1013, IDC_DSCALER = 1238, IDC_DSCALER_MODE = 1222,
        IDC_FFDSHOW = 1233, IDC_FFD_PRESET = 1104, IDC_CC = 1234, IDC_TVOUT = 1235, IDC_CAPTURE_PIN = 1236,
        IDC_SMART_TEE = 1237, IDC_BACKCOLOR = 1105, IDC_POSTPROCESS = 1239, IDC_POSTPROCESS_NAME = 1210,
        IDC_POSTPROCESS_CHOOSE = 1427, IDC_TUNER_CONTROLS = 1204, IDC_OUTPUT_CONTROLS = 1205,
    };
    static constexpr const char* kCapturePinQuestion =
        "By unselecting this option, you will be able to record only with 320x240 resolution\nDo you want to continue ?";
    static plat::DialogTemplate Template();
    explicit CSetVideo(CTVSettings& owner);
    bool OnApply() override;
    void OnRendererChange();
    void FillDeinterlace();
    void OnCapturePin();
    void OnBackColor();
    void OnDecoderPages();
    void OnChoosePostProcess();
    plat::Color m_clrBack = 0;
    std::vector<std::string> m_arModeIds;  // texts of the renderer's modes after "None"

protected:
    void Fill() override;
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;

private:
    void EnablePair(int check, std::initializer_list<int> ids);
    CButtonST* m_pColor = nullptr;
};

class CSetAudio : public CTunerSettingsPage {
public:
    static constexpr int IDD = 1252;
    enum {
        IDC_TUNER_PIN = 1220, IDC_SVIDEO_PIN = 1221, IDC_COMPOSITE_PIN = 1222, IDC_FORCE_MODE = 1231, IDC_MODE = 1225,
        IDC_RENDERER = 1224, IDC_LINE = 1223, IDC_HW_MUTE = 1230, IDC_DECODER = 1101, IDC_DECODER_PAGES = 1014,
        IDC_POSTPROCESS = 1239, IDC_POSTPROCESS_NAME = 1210, IDC_POSTPROCESS_CHOOSE = 1427,
    };
    static plat::DialogTemplate Template();
    explicit CSetAudio(CTVSettings& owner);
    bool OnApply() override;
    void OnDecoderPages();
    void OnChoosePostProcess();
    // The first sound card's input lines, in order (the master control left out).
    static std::vector<std::string> SoundCardLines();

protected:
    void Fill() override;

private:
    bool SoundCardUsable(bool forApply) const;
};

class CSetRecording : public CTunerSettingsPage {
public:
    static constexpr int IDD = 1250;
    enum {
        IDC_USE_PATH = 1200, IDC_PATH = 1110, IDC_PATH_BROWSE = 1103, IDC_USE_CATS = 1201, IDC_CATS = 1112,
        IDC_CATS_CHOOSE = 1104, IDC_TEMPLATE = 1224, IDC_PROG_DIR = 1230, IDC_SCREEN_CAP = 1239, IDC_CAP_DELAY = 1210,
        IDC_LEAD_IN = 1106, IDC_LEAD_OUT = 1107, IDC_TYPE = 1220, IDC_VIDEO_SETTINGS = 1012, IDC_AUDIO_SETTINGS = 1013,
    };
    static plat::DialogTemplate Template();
    explicit CSetRecording(CTVSettings& owner);
    bool OnApply() override;
    void LabelButtons();
    void EnablePaths();
    void OnBrowse();
    void OnCatalogs();
    void OnVideoSettings();
    void OnAudioSettings();
    // The recording folder of the ";"-separated catalogue names: the first folder of the
    // last name that is a Recorded TV catalogue; path unchanged when none is.
    static void FolderFromCatalogs(const std::string& names,
                                   const std::vector<std::pair<std::string, std::string>>& catalogues, std::string& path);

protected:
    void Fill() override;
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;

private:
    int SelectedType() const;
    bool m_bCompression = false;
};

class CSetTimeshifting : public CTunerSettingsPage {
public:
    static constexpr int IDD = 181;
    enum { IDC_USE_SBE = 1232, IDC_PATH = 1111, IDC_BROWSE = 1428, IDC_SIZE = 1212 };
    static plat::DialogTemplate Template();
    explicit CSetTimeshifting(CTVSettings& owner);
    bool OnApply() override;
    void OnBrowse();

protected:
    void Fill() override;
};
