#pragma once
// The DVD tab of the Media Settings page: the DVD collection folder, the DVD drives, the
// disc image tool, the DVD Profiler import, and the DVD player's decoders, audio format,
// renderer, deinterlacing, ffdshow preset and start and resume behaviour.
#include <string>
#include <vector>

#include "plat/dialog/dialog.h"

// The renderer values of a "Video Output:" entry value (0, 1, 3, 4, 5) and back.
struct CRendererFlags {
    int useVmr = 0, useVmr7 = 0, useEvp = 0, exclusive = 0;
};
CRendererFlags RendererFlagsOf(int entryValue);
int RendererEntryOf(const CRendererFlags& flags);
// "0;6" -> "Dolby Digital 5.1", "6;6" -> "DTS", others -> "Stereo" (the entry's text).
std::string AudioFormatEntry(const std::string& value);
// The drive list value: the checked entries joined by ",", trimmed, upper case.
std::string DriveValue(const std::vector<std::string>& checked);

class CMoviesSet : public plat::Dialog {
public:
    static constexpr int IDD = 158;
    enum {
        IDC_PATH = 1322, IDC_PATH_BROWSE = 1103, IDC_DRIVES = 1329, IDC_DAE_PATH = 1113, IDC_DAE_BROWSE = 1429,
        IDC_DAE_DRIVE = 1396, IDC_PRO_APP = 1111, IDC_PRO_APP_BROWSE = 1427, IDC_PRO_XML = 1112,
        IDC_PRO_XML_BROWSE = 1428, IDC_IMPORT = 1019, IDC_VIDEO_DEC = 1325, IDC_AUDIO_DEC = 1328,
        IDC_AUDIO_FORMAT = 1326, IDC_INFO_TRANS = 1344, IDC_AUTO_START = 1341, IDC_RESTORE = 1327,
        IDC_FULL_ONLY = 1437, IDC_LOCAL_STORE = 1438, IDC_VIDEO_OUTPUT = 1399, IDC_HW_DEINT = 1394,
        IDC_ALT_DEINT = 1395, IDC_FFDSHOW = 1233, IDC_FFD_PRESET = 1397, IDC_FFD_PAGES = 1446,
        IDC_VIDEO_DEC_PAGES = 1013, IDC_AUDIO_DEC_PAGES = 1014, IDC_VIEW = 1433,
    };
    static plat::DialogTemplate Template();
    CMoviesSet();
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void SaveSettings();
    void OnVideoOutput();
    void OnBrowse(int button);
    void OnImport();
    void OnPropertyPages(int button);

    std::vector<std::string> m_viewModules;
    std::string m_sInitView;
    std::string m_sInstallFolder;
    // The staged disc image tool shown when DAEPath is empty (empty: the stage's own).
    std::string m_sDaemonTool;

private:
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;
};
