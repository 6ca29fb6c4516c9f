#pragma once
// The Videos tab of the Media Settings page: the file player's filter choices per
// container, video and audio type and per custom extension list or file (the decoder
// choices file), its renderer, deinterlacing, information transparency and ffdshow preset,
// the custom types, the analysis of a file, and the page-wide file-player options.
#include <string>
#include <vector>

#include "plat/com/object.h"
#include "plat/dialog/dialog.h"
#include "plat/registry/profile.h"
#include "store/codecs.h"

// The player component ("KetDVDPlayer.Ctrl"): its running object, else a new one; null
// when neither can be had.
plat::DispatchRef BindPlayerComponent();
constexpr const char* kPlayerMissing = "DVD Player Component is not installed";

// The preferred hardware deinterlacing modes (after "None") and the alternative methods.
struct CDeintMode {
    const char* name;
    const char* guid;
};
const std::vector<CDeintMode>& HardwareDeintModes();

// The text "Analyze File..." shows for what the player component answered.
std::string AnalysisText(int32_t result, const std::string& fileType, const std::string& videoType,
                         const std::string& audioType, int32_t channels);

// Custom File Type (dialog 170).
class CCustomVideoType : public plat::Dialog {
public:
    static constexpr int IDD = 170;
    enum { IDC_TEXT = 1210, IDC_EXTENSIONS = 1201, IDC_SPECIFIC = 1202, IDC_BROWSE = 1103 };
    static plat::DialogTemplate Template();
    CCustomVideoType();
    bool OnInitDialog() override;
    void OnOK() override;
    void OnBrowse();
    void OnOption();

    std::string m_sText;
    bool m_bSpecific = false;
    bool m_bOptions = true;  // the two options can be changed

private:
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;
};

class CVideosSet : public plat::Dialog {
public:
    static constexpr int IDD = 1266;
    enum {
        IDC_TREE = 1346,
        IDC_FILE_GROUP = 1464, IDC_VIDEO_GROUP = 1465, IDC_AUDIO_GROUP = 1466,
        IDC_READER = 1439, IDC_READER_CHOOSE = 1429, IDC_READER_PAGES = 1448,
        IDC_DEMUXER = 1330, IDC_DEMUXER_CHOOSE = 1431, IDC_DEMUXER_PAGES = 1013,
        IDC_AUDIO_RENDERER = 1434, IDC_AUDIO_RENDERER_PAGES = 1450,
        IDC_VIDEO_OUTPUT = 1399, IDC_HW_DEINT = 1394, IDC_ALT_DEINT = 1395, IDC_TRANSPARENCY = 1345,
        IDC_FFDSHOW = 1118, IDC_FFD_PRESET = 1397, IDC_FFD_PAGES = 1452,
        IDC_VIDEO_DEC = 1435, IDC_VIDEO_DEC_CHOOSE = 1430, IDC_VIDEO_DEC_PAGES = 1446,
        IDC_VIDEO_PRO = 1436, IDC_VIDEO_PRO_CHOOSE = 1427, IDC_VIDEO_PRO_PAGES = 1449,
        IDC_AUDIO_DEC = 1332, IDC_AUDIO_DEC_CHOOSE = 1432, IDC_AUDIO_DEC_PAGES = 1014,
        IDC_AUDIO_PRO = 1437, IDC_AUDIO_PRO_CHOOSE = 1428, IDC_AUDIO_PRO_PAGES = 1451,
        IDC_ADD = 1453, IDC_UPDATE = 1015, IDC_DELETE = 1016, IDC_ANALYZE = 1463,
        IDC_RESTORE = 1327, IDC_FULL_ONLY = 1240, IDC_LOCAL_STORE = 1241, IDC_TV_OUT = 1239,
        IDC_DSCALER = 1238, IDC_DSCALER_MODE = 1398, IDC_VIEW = 1433,
    };
    static plat::DialogTemplate Template();
    CVideosSet();
    ~CVideosSet() override;

    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void SaveSettings();

    // Tree selection changed: shows the record of the selected item.
    void OnSelectItem();
    void OnAudioRenderer();
    void OnVideoOutput();
    void OnHardwareDeint();
    void OnAlternativeDeint();
    void OnTransparency();
    void OnFfdshow();
    void OnChooseFilter(int button);
    void OnPropertyPages(int button);
    void OnAdd();
    void OnUpdate();
    void OnDelete();
    void OnAnalyze();

    // The candidates the "..." button offers for the current record (with its caption).
    std::vector<std::string> Candidates(int button, std::string* caption) const;
    // What a field shows for a filter name of the current record.
    std::string FieldText(int edit, const std::string& name) const;

    CSelCodecInfos m_codecs;
    CSelCodecInfo* m_pCur = nullptr;
    bool m_bFFDShow = false;
    bool m_bDScaler = false;
    std::vector<std::string> m_viewModules;
    std::string m_sInitView;
    int m_nMpeg2Decoder = -1;
    int m_nMpeg2AudioDecoder = -1;
    // Where the data folder and the install folder are (empty: the program's own).
    std::string m_sDataFolder;
    std::string m_sInstallFolder;

private:
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;
    plat::Profile FilePlayerProfile() const;
    std::string DataFolder() const;
    void BuildTree();
    void EnableGroup(int group, bool on);
    void FillDeintLists();
    void SelectDeint();
    void ShowField(int edit, const std::string& name);
    void SetField(int edit, const std::string& name);
    std::string* FieldOf(int edit) const;
    bool Checked(int id) const;
    void Enable(int id, bool on);
    void TakeOverDecoder(plat::Dispatch* player, plat::Profile& fp, bool video);
};
