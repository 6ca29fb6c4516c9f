/*
 * Runs the video settings page, where a tree of file, video and audio types, extensions and single
 * files selects which filters and output options apply to each. Selecting an item makes m_pCur
 * point at its record in m_codecs, and the control handlers write each change straight into that
 * record. Group items carry the type number as item data and the items below them carry an index
 * into m_codecs, so adding and deleting must keep these indexes right. OnInitDialog loads the
 * records before building the tree, and SaveSettings writes the records and the page-wide options.
 * A small dialog asks for the text and kind of custom entries.
 */
#include "media/VideosSet.h"

#include <algorithm>
#include <cstdlib>

#include "media/DesignViews.h"
#include "media/FilterDiscovery.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/dialog/control.h"
#include "plat/media/mediatype.h"
#include "plat/media/renderers.h"
#include "tvcards/FiltersDlg.h"
#include "tvcards/SettingsSet.h"

using namespace plat;

namespace {

// Shown for an empty filter field and also searched for in the chooser's answer, where it means
// that the field is to be cleared.
constexpr const char* kNoneText = "None/Don't Care";
// This text and the next are display only. The record keeps an empty string, and FieldText picks
// the wording.
constexpr const char* kInheritVideo = "Inherit from video type";
constexpr const char* kInheritAudio = "Inherit from audio type";
// Pairs of label and pattern list, each part closed by a bar. The patterns in the first label are
// plain text, so a new extension has to be added in both places.
constexpr const char* kVideoFilter =
    "Video Files (.avi,.mpg,.mpeg,.wmv,.asf,.mkv,.mp4,.flv,.ogm,.tp,.ts,.rm,.ram,.qt,.mov)|*.avi;*.mpg;*.mpeg;*.wmv;"
    "*.asf;*.mkv;*.mp4;*.flv;*.ogm;*.tp;*.ts;*.rm;*.ram;*.qt;*.mov|All Files|*.*|";

// The value is what a record stores in m_nVideoType. It travels as item data of the list, so the
// display order is free to differ from the numbers.
struct VideoOutputChoice {
    const char* text;
    int value;
};
// Every renderer entry is offered.
const VideoOutputChoice kVideoOutputs[] = {
    {"VMR9 - Video Mixing Renderer 9", 0}, {"VMR9 - Renderless Mode", 2},
    {"VMR9 - Renderless with Exclusive Full Screen", 3}, {"VMR7 - Video Mixing Renderer 7", 1},
    {"Overlay Mixer Renderer", 4}, {"EVR - Enhanced Video Renderer", 5},
};
const char* const kAltDeint[] = {"Next Best", "Bob", "Weave"};
// Stored value for each entry of kAltDeint, by position: choosing "Weave" at index 2 stores 4.
// FillDeintLists and SelectDeint spell out the reverse mapping, so a change here has to be made
// there too.
const int kAltValues[] = {1, 2, 4};
struct DScalerMode {
    const char* text;
    int value;
};
// The value goes into the profile as DeinterlaceType. Zero is not used here because it stands for
// the filter being switched off.
const DScalerMode kDScaler[] = {{"Bob", 1021}, {"Weave", 1020}, {"Blended Clipping", 1023},
                                {"Two Frame", 1022}, {"Field Bob", 1024}, {"Pass-Through", 2000}};
// The position is the m_nType of the records shown under the group, so the order is fixed by the
// saved data.
const char* const kGroups[] = {"File/Container Types", "Video Types", "Audio Types", "File Extensions", "Specific Files"};

// The controls that EnableGroup switches together with their group box. A new control in the group
// has to be listed here, or it stays usable while no matching record is selected.
const int kFileControls[] = {CVideosSet::IDC_READER, CVideosSet::IDC_DEMUXER, CVideosSet::IDC_AUDIO_RENDERER,
                             CVideosSet::IDC_READER_CHOOSE, CVideosSet::IDC_DEMUXER_CHOOSE, CVideosSet::IDC_DEMUXER_PAGES,
                             CVideosSet::IDC_AUDIO_RENDERER_PAGES, CVideosSet::IDC_READER_PAGES, CVideosSet::IDC_HW_DEINT,
                             CVideosSet::IDC_ALT_DEINT, CVideosSet::IDC_FFD_PRESET, CVideosSet::IDC_VIDEO_OUTPUT,
                             CVideosSet::IDC_FFDSHOW, CVideosSet::IDC_FFD_PAGES, CVideosSet::IDC_TRANSPARENCY};
const int kVideoControls[] = {CVideosSet::IDC_VIDEO_DEC, CVideosSet::IDC_VIDEO_DEC_CHOOSE, CVideosSet::IDC_VIDEO_DEC_PAGES,
                              CVideosSet::IDC_VIDEO_PRO, CVideosSet::IDC_VIDEO_PRO_CHOOSE, CVideosSet::IDC_VIDEO_PRO_PAGES};
const int kAudioControls[] = {CVideosSet::IDC_AUDIO_DEC, CVideosSet::IDC_AUDIO_DEC_CHOOSE, CVideosSet::IDC_AUDIO_DEC_PAGES,
                              CVideosSet::IDC_AUDIO_PRO, CVideosSet::IDC_AUDIO_PRO_CHOOSE, CVideosSet::IDC_AUDIO_PRO_PAGES};

ControlTemplate ReadOnlyEdit(int id, int x, int y, int cx) {
    return editText(id, x, y, cx, 12, ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP);
}
// The height of 100 covers the opened list, not just the closed box. Extra style bits are added
// for lists that need them, such as sorting.
ControlTemplate VideoDropList(int id, int x, int y, int cx, uint32_t extra = 0) {
    return comboBox(id, x, y, cx, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | extra);
}

// File types, extensions and specific files hold a full set of filters; types 1 and 2 hold only
// video or audio filters.
bool IsFileCategory(int type) { return type == 0 || type == 3 || type == 4; }

// Reads the leading number and limits it to 0 through 100: "45x" gives 45, "150" gives 100, "-5"
// gives 0, and text without a number gives 0.
int Clamp100(const std::string& text) {
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, 0, 100));
}

} // namespace

// Prefers a player that is already running and starts one only if none is found. The result is
// null when both attempts fail, which callers have to check.
DispatchRef BindPlayerComponent() {
    DispatchRef player;
    if (succeeded(getActiveObject("KetDVDPlayer.Ctrl", &player)) && player) return player;
    player = nullptr;
    if (succeeded(createInstance("KetDVDPlayer.Ctrl", &player)) && player) return player;
    return nullptr;
}

// The order matters: the list on the page puts "None" at index 0, so mode i sits at index i + 1,
// and OnHardwareDeint relies on that. The table is built on first use and shared afterwards.
const std::vector<CDeintMode>& HardwareDeintModes() {
    static const std::vector<CDeintMode> modes = {
        {"Pixel Adaptive", "{212DC722-3235-44A4-BD29-E1652BBCC71C}"},
        {"Median Filtering", "{212DC723-3235-44A4-BD29-E1652BBCC71C}"},
        {"BOB Vertical Stretch", "{335AA36E-7884-43A4-9C91-7F87FAF3E37E}"},
    };
    return modes;
}

// Turns the player's answer into the text of the message box. For a known container with a known
// audio type and 6 channels, the last line ends in " (6 channels)"; a count of 0 leaves that part
// out.
std::string AnalysisText(int32_t result, const std::string& fileType, const std::string& videoType,
                         const std::string& audioType, int32_t channels) {
    std::string container, video, audio;
    // The codes are looked up only after a result of 0. With another result the three names stay
    // empty.
    if (result == 0) {
        for (const CCodecFileTypeRow& r : CodecFileTypes())
            if (fileType == r.code) container = r.name;
        if (const CCodecVideoTypeRow* r = VideoTypeOfFourCC(videoType)) video = r->name;
        for (const CCodecAudioTypeRow& r : CodecAudioTypes())
            if (audioType == r.id) audio = r.name;
    }
    // Without a known container nothing else is reported, even if the video or audio code was
    // recognised.
    if (container.empty()) return "Unknown file type";
    std::string text = "File Type : " + container;
    if (!video.empty()) text += "\r\nVideo Type : " + video;
    if (!audio.empty()) {
        text += "\r\nAudio Type : " + audio;
        if (channels != 0) text += strprintf(" (%d channels)", channels);
    }
    return text;
}

// ---- Custom File Type ------------------------------------------------------------------------

DialogTemplate CCustomVideoType::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Custom File Type";
    t.cx = 250;
    t.cy = 82;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    // The group style on the first radio button starts the pair, and the second joins it by
    // following directly. Their ids are also used as a range in checkRadioButton.
    t.controls = {
        editText(IDC_TEXT, 7, 7, 236, 12, ES_AUTOHSCROLL | WS_TABSTOP),
        radioButton(IDC_EXTENSIONS, "File Extensions (; seperated)", 7, 25, 130, 10, WS_GROUP | WS_TABSTOP),
        radioButton(IDC_SPECIFIC, "Specific file", 7, 39, 80, 10),
        pushButton(IDC_BROWSE, "Browse...", 193, 37, 50, 14, WS_TABSTOP),
        defPushButton(IDOK, "OK", 139, 61, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 193, 61, 50, 14, WS_TABSTOP),
    };
    return t;
}

CCustomVideoType::CCustomVideoType() : Dialog(Template()) {}

LResult CCustomVideoType::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_COMMAND && hiWord(wParam) == BN_CLICKED) {
        switch (loWord(wParam)) {
        case IDC_BROWSE: OnBrowse(); return 0;
        case IDC_EXTENSIONS:
        case IDC_SPECIFIC: OnOption(); return 0;
        default: break;
        }
    }
    return Dialog::windowProc(msg, wParam, lParam);
}

bool CCustomVideoType::OnInitDialog() {
    Dialog::OnInitDialog();
    setDlgItemText(IDC_TEXT, m_sText);
    checkRadioButton(IDC_EXTENSIONS, IDC_SPECIFIC, m_bSpecific ? IDC_SPECIFIC : IDC_EXTENSIONS);
    // With m_bOptions off the kind of entry is shown but cannot be changed, as when an existing
    // entry is renamed.
    if (Control* c = control(IDC_EXTENSIONS)) c->enable(m_bOptions);
    if (Control* c = control(IDC_SPECIFIC)) c->enable(m_bOptions);
    // Brings the Browse button in line with the initial choice, without waiting for the first
    // click.
    OnOption();
    return true;
}

void CCustomVideoType::OnOption() {
    if (Control* c = control(IDC_BROWSE)) c->enable(isDlgButtonChecked(IDC_SPECIFIC) == BST_CHECKED);
}

void CCustomVideoType::OnBrowse() {
    // The current text is offered as the starting file name, and it is replaced only if the user
    // confirms.
    FileDialog dlg(true, {}, getDlgItemText(IDC_TEXT), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kVideoFilter, handle());
    dlg.request().title = "Video Files";
    if (dlg.DoModal() == IDOK) setDlgItemText(IDC_TEXT, dlg.pathName());
}

void CCustomVideoType::OnOK() {
    // The members are filled before the dialog closes, because the caller reads them after
    // DoModal. Cancel does not pass through here, so they then keep the values the caller set.
    m_sText = getDlgItemText(IDC_TEXT);
    m_bSpecific = isDlgButtonChecked(IDC_SPECIFIC) == BST_CHECKED;
    EndDialog(IDOK);
}

// ---- Videos tab ----------------------------------------------------------------------------

DialogTemplate CVideosSet::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.cx = 436;
    t.cy = 252;
    t.style = WS_CHILD | DS_SETFONT | DS_CONTROL;
    const uint32_t tab = WS_TABSTOP;
    // Each "..." button opens the filter chooser for the field beside it, and each "P" button
    // opens property pages. The audio renderer list is sorted by the control, so code must find
    // its entries by text and not by the order of adding.
    t.controls = {
        ctl("SysTreeView32", IDC_TREE, "", 4, 4, 120, 176,
            TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER | tab | WS_CHILD | WS_VISIBLE),
        groupBox(-1, "Custom Files", 4, 182, 120, 48),
        pushButton(IDC_ADD, "Add...", 9, 193, 52, 14, tab),
        pushButton(IDC_UPDATE, "Update...", 67, 193, 52, 14, tab),
        pushButton(IDC_DELETE, "Delete", 9, 211, 52, 14, tab),
        pushButton(IDC_ANALYZE, "Analyze File...", 67, 211, 52, 14, tab),

        groupBox(IDC_FILE_GROUP, "File Settings", 130, 2, 302, 124),
        ltext(-1, "File Reader:", 135, 14, 80, 8),
        ReadOnlyEdit(IDC_READER, 215, 12, 160),
        pushButton(IDC_READER_CHOOSE, "...", 378, 12, 16, 12, tab),
        pushButton(IDC_READER_PAGES, "P", 397, 12, 16, 12, tab),
        ltext(-1, "Demultiplexer/Splitter:", 135, 28, 80, 8),
        ReadOnlyEdit(IDC_DEMUXER, 215, 26, 160),
        pushButton(IDC_DEMUXER_CHOOSE, "...", 378, 26, 16, 12, tab),
        pushButton(IDC_DEMUXER_PAGES, "P", 397, 26, 16, 12, tab),
        ltext(-1, "Audio Renderer:", 135, 42, 80, 8),
        VideoDropList(IDC_AUDIO_RENDERER, 215, 40, 160, CBS_SORT),
        pushButton(IDC_AUDIO_RENDERER_PAGES, "P", 397, 40, 16, 12, tab),
        ltext(-1, "Video Output:", 135, 56, 80, 8),
        VideoDropList(IDC_VIDEO_OUTPUT, 215, 54, 198),
        ltext(-1, "Preferred  Hardware Deinterlacing:", 135, 70, 80, 16),
        VideoDropList(IDC_HW_DEINT, 215, 70, 198),
        ltext(-1, "Alternative Deinterlacing Method:", 135, 86, 80, 16),
        VideoDropList(IDC_ALT_DEINT, 215, 86, 198),
        ltext(-1, "Info transparency:", 135, 102, 70, 8),
        editText(IDC_TRANSPARENCY, 215, 100, 30, 12, ES_AUTOHSCROLL | tab),
        ltext(-1, "(0 to 100, 0 to disable)", 250, 102, 90, 8),
        checkBox(IDC_FFDSHOW, "Use FFDShow with Preset:", 135, 113, 100, 10, BS_AUTOCHECKBOX | tab),
        VideoDropList(IDC_FFD_PRESET, 240, 112, 135),
        pushButton(IDC_FFD_PAGES, "P", 397, 112, 16, 12, tab),

        groupBox(IDC_VIDEO_GROUP, "Video Settings", 130, 128, 150, 56),
        ltext(-1, "Decoder Filter:", 135, 138, 100, 8),
        ReadOnlyEdit(IDC_VIDEO_DEC, 135, 147, 100),
        pushButton(IDC_VIDEO_DEC_CHOOSE, "...", 238, 147, 16, 12, tab),
        pushButton(IDC_VIDEO_DEC_PAGES, "P", 257, 147, 16, 12, tab),
        ltext(-1, "Post Processing Filter:", 135, 161, 100, 8),
        ReadOnlyEdit(IDC_VIDEO_PRO, 135, 170, 100),
        pushButton(IDC_VIDEO_PRO_CHOOSE, "...", 238, 170, 16, 12, tab),
        pushButton(IDC_VIDEO_PRO_PAGES, "P", 257, 170, 16, 12, tab),

        groupBox(IDC_AUDIO_GROUP, "Audio Settings", 282, 128, 150, 56),
        ltext(-1, "Decoder Filter:", 287, 138, 100, 8),
        ReadOnlyEdit(IDC_AUDIO_DEC, 287, 147, 100),
        pushButton(IDC_AUDIO_DEC_CHOOSE, "...", 390, 147, 16, 12, tab),
        pushButton(IDC_AUDIO_DEC_PAGES, "P", 409, 147, 16, 12, tab),
        ltext(-1, "Post Processing Filter:", 287, 161, 100, 8),
        ReadOnlyEdit(IDC_AUDIO_PRO, 287, 170, 100),
        pushButton(IDC_AUDIO_PRO_CHOOSE, "...", 390, 170, 16, 12, tab),
        pushButton(IDC_AUDIO_PRO_PAGES, "P", 409, 170, 16, 12, tab),

        ltext(-1, "Restore Last Position:", 130, 190, 80, 8),
        VideoDropList(IDC_RESTORE, 215, 188, 70),
        ltext(-1, "Use Design View:", 292, 190, 58, 8),
        VideoDropList(IDC_VIEW, 352, 188, 80),
        checkBox(IDC_FULL_ONLY, "Play in Fullscreen mode only", 130, 204, 150, 10, BS_AUTOCHECKBOX | tab),
        checkBox(IDC_LOCAL_STORE, "Store bookmarks and settings locally", 292, 204, 140, 10, BS_AUTOCHECKBOX | tab),
        checkBox(IDC_DSCALER, "Use DScaler Deinterlace Filter:", 130, 218, 115, 10, BS_AUTOCHECKBOX | tab),
        VideoDropList(IDC_DSCALER_MODE, 247, 216, 80),
        checkBox(IDC_TV_OUT, "Use TV-Out on PVR 350", 335, 218, 97, 10, BS_AUTOCHECKBOX | tab),
    };
    return t;
}

CVideosSet::CVideosSet() : Dialog(Template()) {
    // One handler serves the whole set of buttons. The id is captured by value, since the loop
    // variable is gone by the time a button is pressed.
    for (int id : {IDC_READER_CHOOSE, IDC_DEMUXER_CHOOSE, IDC_VIDEO_DEC_CHOOSE, IDC_VIDEO_PRO_CHOOSE, IDC_AUDIO_DEC_CHOOSE,
                   IDC_AUDIO_PRO_CHOOSE})
        onCommand(id, [this, id] { OnChooseFilter(id); });
    for (int id : {IDC_READER_PAGES, IDC_DEMUXER_PAGES, IDC_AUDIO_RENDERER_PAGES, IDC_VIDEO_DEC_PAGES, IDC_VIDEO_PRO_PAGES,
                   IDC_AUDIO_DEC_PAGES, IDC_AUDIO_PRO_PAGES, IDC_FFD_PAGES})
        onCommand(id, [this, id] { OnPropertyPages(id); });
    onCommand(IDC_ADD, [this] { OnAdd(); });
    onCommand(IDC_UPDATE, [this] { OnUpdate(); });
    onCommand(IDC_DELETE, [this] { OnDelete(); });
    onCommand(IDC_ANALYZE, [this] { OnAnalyze(); });
}

CVideosSet::~CVideosSet() = default;

LResult CVideosSet::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        // A new tree selection reloads the settings from the selected record, whether the user or
        // the code moved the selection.
        if (hdr && hdr->idFrom == IDC_TREE && hdr->code == TVN_SELCHANGED) {
            OnSelectItem();
            return 0;
        }
    }
    if (msg == WM_COMMAND) {
        const int id = loWord(wParam);
        const int code = hiWord(wParam);
        if (code == CBN_SELCHANGE) {
            switch (id) {
            case IDC_AUDIO_RENDERER: OnAudioRenderer(); return 0;
            case IDC_VIDEO_OUTPUT: OnVideoOutput(); return 0;
            case IDC_HW_DEINT: OnHardwareDeint(); return 0;
            case IDC_ALT_DEINT: OnAlternativeDeint(); return 0;
            case IDC_FFD_PRESET: OnFfdshow(); return 0;
            default: break;
            }
        }
        // Fires on each change of the text, so the record follows the typing without a separate
        // confirm step.
        if (id == IDC_TRANSPARENCY && code == EN_CHANGE) {
            OnTransparency();
            return 0;
        }
        if (id == IDC_FFDSHOW && code == BN_CLICKED) {
            OnFfdshow();
            return 0;
        }
    }
    return Dialog::windowProc(msg, wParam, lParam);
}

// The player's settings live under a profile name of their own, apart from the one that holds
// InitView.
Profile CVideosSet::FilePlayerProfile() const { return appProfile().withProfileName("KetFilePlayer"); }

std::string CVideosSet::DataFolder() const { return m_sDataFolder.empty() ? plat::dataFolder() : m_sDataFolder; }

bool CVideosSet::Checked(int id) const { return isDlgButtonChecked(id) == BST_CHECKED; }

// Does nothing for an id without a control, so the group tables can be walked without checks.
void CVideosSet::Enable(int id, bool on) {
    if (Control* c = control(id)) c->enable(on);
}

bool CVideosSet::OnInitDialog() {
    Dialog::OnInitDialog();
    m_sInitView = appProfile().getString("DVD", "InitView", "");
    Profile fp = FilePlayerProfile();
    m_nMpeg2Decoder = fp.getInt("Player", "MPEG2Decoder", -1);
    // Without an audio index of its own, the audio decoder takes the index of the video decoder.
    m_nMpeg2AudioDecoder = fp.getInt("Player", "MPEG2AudioDecoder", m_nMpeg2Decoder);

    auto* output = controlAs<ComboBox>(IDC_VIDEO_OUTPUT);
    for (const VideoOutputChoice& o : kVideoOutputs) output->setItemData(output->addString(o.text), o.value);
    output->setCurSel(0);
    const int restore = fp.getInt("Player", "AutoRestorePlace", 2);

    // Stored records are read first, then the built-in types are merged in. The tree comes last
    // because its items hold indexes into the finished vector.
    LoadCodecTypes(DataFolder(), &m_codecs);
    MergeBuiltinCodecTypes(m_codecs);
    BuildTree();

    auto* restoreList = controlAs<ComboBox>(IDC_RESTORE);
    for (const char* s : {"Never", "Always", "Ask"}) restoreList->addString(s);
    // The stored number is the list position: 0 never, 1 always, 2 ask, which is the default.
    restoreList->setCurSel(restore);
    for (int id : {IDC_READER, IDC_DEMUXER, IDC_VIDEO_DEC, IDC_VIDEO_PRO, IDC_AUDIO_DEC, IDC_AUDIO_PRO})
        if (auto* e = controlAs<Edit>(id)) e->setReadOnly(true);
    checkDlgButton(IDC_FULL_ONLY, fp.getInt("Player", "FullOnly", 0) != 0 ? BST_CHECKED : BST_UNCHECKED);
    checkDlgButton(IDC_LOCAL_STORE, fp.getInt("Player", "LocalStore", 0) != 0 ? BST_CHECKED : BST_UNCHECKED);

    // The page still opens without the player, after a message. The setup below this check runs
    // only when the component was found.
    DispatchRef player = BindPlayerComponent();
    if (!player) {
        messageBox(handle(), kPlayerMissing, kConfCaption, MB_OK);
        return true;
    }
    {
        WaitCursor wait;
        TakeOverDecoder(player.get(), fp, true);
        TakeOverDecoder(player.get(), fp, false);
    }
    checkDlgButton(IDC_TV_OUT, fp.getInt("Player", "UseTVOut", 0) == 1 ? BST_CHECKED : BST_UNCHECKED);
    // The player is released here because only the decoder takeover needed it.
    player = nullptr;

    FillDeintLists();

    // The DScaler deinterlace filter of the media layer.
    auto* dscaler = controlAs<ComboBox>(IDC_DSCALER_MODE);
    // The mode list is filled only if the filter is installed; otherwise both controls are
    // switched off, and SaveSettings takes the disabled box as "not used".
    m_bDScaler = IsFilterInstalled("Deinterlace Filter");
    if (m_bDScaler) {
        for (const DScalerMode& m : kDScaler) dscaler->setItemData(dscaler->addString(m.text), m.value);
        const int type = fp.getInt("Player", "DeinterlaceType", 2000);
        checkDlgButton(IDC_DSCALER, type != 0 ? BST_CHECKED : BST_UNCHECKED);
        // A stored 0 means off and preselects the first mode. Other values are searched in the
        // item data: 1022 selects "Two Frame" at index 3, while an unknown number leaves the list
        // without a selection.
        int sel = type == 0 ? 0 : -1;
        for (int i = 0; i < dscaler->getCount(); ++i)
            if (dscaler->getItemData(i) == type) sel = i;
        dscaler->setCurSel(sel);
    } else {
        Enable(IDC_DSCALER, false);
        Enable(IDC_DSCALER_MODE, false);
    }

    auto* presets = controlAs<ComboBox>(IDC_FFD_PRESET);
    presets->resetContent();
    const CFfdshowPresets ffd = ListFfdshowPresets();
    for (const std::string& p : ffd.names) presets->addString(p);
    // Remembered for OnSelectItem and OnFfdshow, which decide by it whether a record's FFDShow
    // options can be used at all.
    m_bFFDShow = ffd.installed;
    Enable(IDC_FFDSHOW, m_bFFDShow);
    Enable(IDC_FFD_PRESET, false);
    if (!m_bFFDShow) Enable(IDC_FFD_PAGES, false);

    FillDesignViewList(controlAs<ComboBox>(IDC_VIEW), ListDesignViews("movies.xml", m_sInstallFolder, handle()),
                       m_sInitView, m_viewModules);
    return true;
}

// Replaces a decoder stored by index with one stored by name. It acts only if no name is stored
// and the index is not -1, so a name already present is left alone.
void CVideosSet::TakeOverDecoder(Dispatch* player, Profile& fp, bool video) {
    const char* value = video ? "DecoderVCOD_MPG2" : "DecoderACOD_AMPG2";
    const int index = video ? m_nMpeg2Decoder : m_nMpeg2AudioDecoder;
    if (!fp.getString("Player", value, "").empty() || index == -1) return;
    int32_t count = 0;
    // The dispatch numbers come in pairs: 13 and 14 give count and entry for video, 15 and 16 for
    // audio. The count starts at 0, so the loop is skipped if none is delivered.
    invokeHelper(player, video ? 13 : 15, InvokeKind::PropertyGet, &count);
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        bool supported = false;
        int16_t ret = 0;
        invokeHelper(player, video ? 14 : 16, InvokeKind::Method, &ret, i, &name, &supported);
        // Entries are asked for in turn until the wanted one. With index 2 and five decoders, 0, 1
        // and 2 are queried; the name is written only if that entry is reported as supported.
        if (i == index) {
            if (supported) fp.writeString("Player", value, name);
            break;
        }
    }
}

// Builds five group items, each with its type number as data, and puts the matching records below
// them with their index in m_codecs. OnSelectItem tells the two meanings apart by whether an item
// has a parent.
void CVideosSet::BuildTree() {
    auto* tree = controlAs<TreeView>(IDC_TREE);
    tree->deleteAllItems();
    TreeItem first = 0;
    for (int g = 0; g < 5; ++g) {
        const TreeItem group = tree->insertItem(kGroups[g], TVI_ROOT, TVI_LAST, -1, -1, g);
        if (!first) first = group;
        for (size_t i = 0; i < m_codecs.size(); ++i)
            if (m_codecs[i]->m_nType == g)
                tree->insertItem(m_codecs[i]->m_sName, group, TVI_LAST, -1, -1, static_cast<int64_t>(i));
        tree->expand(group, TVE_EXPAND);
    }
    // A group is selected at the start, so no record is current and the settings groups are
    // disabled until the user picks an entry.
    tree->selectItem(first);
}

void CVideosSet::EnableGroup(int group, bool on) {
    Enable(group, on);
    auto each = [&](const int* ids, size_t n) {
        for (size_t i = 0; i < n; ++i) Enable(ids[i], on);
    };
    if (group == IDC_FILE_GROUP) each(kFileControls, std::size(kFileControls));
    if (group == IDC_VIDEO_GROUP) each(kVideoControls, std::size(kVideoControls));
    if (group == IDC_AUDIO_GROUP) each(kAudioControls, std::size(kAudioControls));
    // Redraws the frame so that its look follows the new state.
    if (Control* c = control(group)) c->invalidate();
}

// Rebuilds both lists and selects the defaults from the profile. A record's own choice is applied
// afterwards by SelectDeint, so calling the two in the other order would lose it.
void CVideosSet::FillDeintLists() {
    const Profile fp = FilePlayerProfile();
    auto* alt = controlAs<ComboBox>(IDC_ALT_DEINT);
    alt->resetContent();
    for (const char* s : kAltDeint) alt->addString(s);
    const int alter = fp.getInt("Player", "VMRDeinterlaceAlter", 2);
    // Maps the stored value to the list position: 1 to 0, 2 to 1, 4 to 2. An unknown value selects
    // nothing.
    alt->setCurSel(alter == 1 ? 0 : alter == 4 ? 2 : alter == 2 ? 1 : -1);
    auto* hw = controlAs<ComboBox>(IDC_HW_DEINT);
    hw->resetContent();
    hw->addString("None");
    const std::string preferred = fp.getString("Player", "VMRDeinterlace", "");
    int sel = 0;
    for (const CDeintMode& m : HardwareDeintModes()) {
        const int i = hw->addString(m.name);
        // The profile names the preferred mode by its GUID, while the records are matched by
        // display name in SelectDeint. No match leaves "None" selected.
        if (!preferred.empty() && iequals(preferred, m.guid)) sel = i;
    }
    hw->setCurSel(sel);
}

// Lays the current record's choice over the defaults. An empty mode name or an alternative value
// other than 1, 2 or 4 leaves the default from the profile showing.
void CVideosSet::SelectDeint() {
    if (!m_pCur) return;
    auto* hw = controlAs<ComboBox>(IDC_HW_DEINT);
    if (!m_pCur->m_sVMRDeintName.empty())
        for (int i = 0; i < hw->getCount(); ++i)
            if (iequals(hw->getLBText(i), m_pCur->m_sVMRDeintName)) hw->setCurSel(i);
    auto* alt = controlAs<ComboBox>(IDC_ALT_DEINT);
    switch (m_pCur->m_nVMRDeintAlt) {
    case 2: alt->setCurSel(1); break;
    case 1: alt->setCurSel(0); break;
    case 4: alt->setCurSel(2); break;
    default: break;
    }
}

// Chooses what to show for a field. For a file record, an empty video decoder reads "Inherit from
// video type", but an empty reader reads "None/Don't Care", as there is no type entry to take a
// reader from. Video and audio type records show the latter for empty fields too.
std::string CVideosSet::FieldText(int edit, const std::string& name) const {
    if (!name.empty()) return name;
    if (!m_pCur || !IsFileCategory(m_pCur->m_nType) || edit == IDC_READER || edit == IDC_DEMUXER) return kNoneText;
    return (edit == IDC_VIDEO_DEC || edit == IDC_VIDEO_PRO) ? kInheritVideo : kInheritAudio;
}

void CVideosSet::ShowField(int edit, const std::string& name) { setDlgItemText(edit, FieldText(edit, name)); }

// Maps an edit control to the string it stands for in the current record. The pointer leads into
// that record, so it is good only as long as the record exists. It is null without a current
// record or for other controls.
std::string* CVideosSet::FieldOf(int edit) const {
    if (!m_pCur) return nullptr;
    switch (edit) {
    case IDC_READER: return &m_pCur->m_sReader;
    case IDC_DEMUXER: return &m_pCur->m_sDemuxer;
    case IDC_VIDEO_DEC: return &m_pCur->m_sVideoDec;
    case IDC_VIDEO_PRO: return &m_pCur->m_sVideoPro;
    case IDC_AUDIO_DEC: return &m_pCur->m_sAudioDec;
    case IDC_AUDIO_PRO: return &m_pCur->m_sAudioPro;
    default: return nullptr;
    }
}

// Stores the raw name, which may be empty, and shows the text derived from it. The derived wording
// therefore does not get into the record.
void CVideosSet::SetField(int edit, const std::string& name) {
    if (std::string* f = FieldOf(edit)) *f = name;
    ShowField(edit, name);
}

void CVideosSet::OnSelectItem() {
    WaitCursor wait;
    Enable(IDC_ADD, false);
    Enable(IDC_UPDATE, false);
    Enable(IDC_DELETE, false);
    // Cleared first, so the early returns below leave no record current and the change handlers
    // ignore events until a record is chosen.
    m_pCur = nullptr;
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem item = tree->getSelectedItem();
    if (!item) return;
    const TreeItem parent = tree->getParentItem(item);
    const int64_t v = tree->getItemData(item);
    if (!parent) {
        // For a group item the data is its type number. Only extensions and specific files accept
        // new entries.
        Enable(IDC_ADD, v == 3 || v == 4);
        EnableGroup(IDC_FILE_GROUP, false);
        EnableGroup(IDC_VIDEO_GROUP, false);
        EnableGroup(IDC_AUDIO_GROUP, false);
        return;
    }
    const int64_t p = tree->getItemData(parent);
    // The data of a child item is an index into m_codecs, checked here before use.
    if (v < 0 || static_cast<size_t>(v) >= m_codecs.size()) return;
    CSelCodecInfo* rec = m_codecs[static_cast<size_t>(v)].get();
    if (p == 0 || p == 3 || p == 4) {
        EnableGroup(IDC_FILE_GROUP, true);
        EnableGroup(IDC_VIDEO_GROUP, true);
        EnableGroup(IDC_AUDIO_GROUP, true);
        // Built-in file types can be configured but not renamed or deleted; only the custom kinds
        // get these buttons.
        if (p != 0) {
            Enable(IDC_ADD, true);
            Enable(IDC_UPDATE, true);
            Enable(IDC_DELETE, true);
        }
        // Must be set before the fields are shown, since FieldText looks at the type of the
        // current record to choose the text for empty ones.
        m_pCur = rec;
        ShowField(IDC_READER, rec->m_sReader);
        ShowField(IDC_DEMUXER, rec->m_sDemuxer);
        auto* renderers = controlAs<ComboBox>(IDC_AUDIO_RENDERER);
        // The installed renderers are read again at each selection. If the record names one that
        // is missing, the default entry is shown, but the stored name stays until the user picks
        // something.
        renderers->resetContent();
        renderers->addString("-- Default --");
        for (const std::string& n : CategoryFilterNames(CLSID_AudioRendererCategory)) renderers->addString(n);
        int sel = renderers->findStringExact(-1, "-- Default --");
        if (!rec->m_sAudio.empty())
            for (int i = 0; i < renderers->getCount(); ++i)
                if (iequals(renderers->getLBText(i), rec->m_sAudio)) sel = i;
        renderers->setCurSel(sel);
        auto* output = controlAs<ComboBox>(IDC_VIDEO_OUTPUT);
        for (int i = 0; i < output->getCount(); ++i)
            if (output->getItemData(i) == rec->m_nVideoType) output->setCurSel(i);
        // The overlay renderer (4) and EVR (5) take no deinterlacing choice here. OnVideoOutput
        // and OnHardwareDeint use the same two numbers.
        const bool deint = rec->m_nVideoType != 4 && rec->m_nVideoType != 5;
        Enable(IDC_HW_DEINT, deint);
        Enable(IDC_ALT_DEINT, deint);
        if (deint) {
            FillDeintLists();
            SelectDeint();
        }
        if (m_bFFDShow) {
            checkDlgButton(IDC_FFDSHOW, rec->m_nUseFFDShow ? BST_CHECKED : BST_UNCHECKED);
            Enable(IDC_FFD_PRESET, rec->m_nUseFFDShow != 0);
            auto* presets = controlAs<ComboBox>(IDC_FFD_PRESET);
            // Falls back to the first preset when the record's preset is not in the list, or to no
            // selection when the list is empty.
            int psel = presets->getCount() > 0 ? 0 : -1;
            for (int i = 0; i < presets->getCount(); ++i)
                if (iequals(presets->getLBText(i), rec->m_sFFDPreset)) psel = i;
            presets->setCurSel(psel);
        } else {
            Enable(IDC_FFDSHOW, false);
            Enable(IDC_FFD_PRESET, false);
            Enable(IDC_FFD_PAGES, false);
        }
        // Transparency applies to the two renderless VMR9 modes (2 and 3) and to EVR (5).
        // OnVideoOutput repeats this test.
        const bool trans = rec->m_nVideoType == 2 || rec->m_nVideoType == 3 || rec->m_nVideoType == 5;
        Enable(IDC_TRANSPARENCY, trans);
        if (trans) setDlgItemText(IDC_TRANSPARENCY, std::to_string(rec->m_nVideoTrans));
        m_pCur = rec;
        ShowField(IDC_VIDEO_PRO, rec->m_sVideoPro);
        ShowField(IDC_VIDEO_DEC, rec->m_sVideoDec);
        ShowField(IDC_AUDIO_PRO, rec->m_sAudioPro);
        ShowField(IDC_AUDIO_DEC, rec->m_sAudioDec);
        return;
    }
    // A video or audio type has only its own filter pair, so just that one group is opened for it.
    EnableGroup(IDC_FILE_GROUP, false);
    EnableGroup(IDC_VIDEO_GROUP, p == 1);
    EnableGroup(IDC_AUDIO_GROUP, p == 2);
    m_pCur = rec;
    if (p == 1) {
        ShowField(IDC_VIDEO_PRO, rec->m_sVideoPro);
        ShowField(IDC_VIDEO_DEC, rec->m_sVideoDec);
    } else if (p == 2) {
        ShowField(IDC_AUDIO_PRO, rec->m_sAudioPro);
        ShowField(IDC_AUDIO_DEC, rec->m_sAudioDec);
    }
}

void CVideosSet::OnAudioRenderer() {
    if (!m_pCur) return;
    auto* r = controlAs<ComboBox>(IDC_AUDIO_RENDERER);
    const int sel = r->getCurSel();
    const std::string text = sel >= 0 ? r->getLBText(sel) : std::string();
    // The default entry is stored as an empty string, which OnSelectItem turns back into the
    // default entry.
    m_pCur->m_sAudio = (sel < 0 || text == "-- Default --") ? std::string() : text;
}

void CVideosSet::OnVideoOutput() {
    if (!m_pCur) return;
    auto* output = controlAs<ComboBox>(IDC_VIDEO_OUTPUT);
    const int sel = output->getCurSel();
    if (sel < 0) return;
    const int value = static_cast<int>(output->getItemData(sel));
    m_pCur->m_nVideoType = value;
    const bool deint = value != 4 && value != 5;
    Enable(IDC_HW_DEINT, deint);
    Enable(IDC_ALT_DEINT, deint);
    // The lists are refilled with the profile defaults here, and the record's own choice is put
    // back at the end by SelectDeint.
    if (deint) FillDeintLists();
    const bool trans = value == 2 || value == 3 || value == 5;
    // The old state is read before the control is switched, because the next step needs to know
    // whether it has just become usable.
    const bool wasOn = control(IDC_TRANSPARENCY)->isEnabled();
    Enable(IDC_TRANSPARENCY, trans);
    // A blank field that has just been enabled starts at 20. Text already there is kept.
    if (trans && !wasOn && getDlgItemText(IDC_TRANSPARENCY).empty()) setDlgItemText(IDC_TRANSPARENCY, "20");
    // Comes after enabling, since OnTransparency ignores a disabled field. It stores the shown
    // value even if the text did not change.
    if (trans) OnTransparency();
    if (deint) SelectDeint();
}

void CVideosSet::OnHardwareDeint() {
    if (!m_pCur) return;
    auto* hw = controlAs<ComboBox>(IDC_HW_DEINT);
    const int sel = hw->getCurSel();
    // Index 0 is "None". That, an empty list or an output without deinterlacing clears both the
    // name and the GUID, which have to be kept as a pair.
    if (m_pCur->m_nVideoType == 4 || m_pCur->m_nVideoType == 5 || hw->getCount() == 0 || sel <= 0) {
        m_pCur->m_sVMRDeintName.clear();
        m_pCur->m_sVMRDeintGuid.clear();
        return;
    }
    // The list starts with "None", so index 1 is mode 0. The GUID is stored in the form that Guid
    // writes, or empty if it cannot be parsed.
    const CDeintMode& m = HardwareDeintModes()[static_cast<size_t>(sel - 1)];
    m_pCur->m_sVMRDeintName = hw->getLBText(sel);
    const std::optional<Guid> g = Guid::parse(m.guid);
    m_pCur->m_sVMRDeintGuid = g ? g->toString() : std::string();
}

void CVideosSet::OnAlternativeDeint() {
    if (!m_pCur) return;
    const int sel = controlAs<ComboBox>(IDC_ALT_DEINT)->getCurSel();
    if (sel >= 0 && sel < 3) m_pCur->m_nVMRDeintAlt = kAltValues[sel];
}

void CVideosSet::OnTransparency() {
    // A disabled field belongs to an output without transparency, so its text must not overwrite
    // the stored value.
    if (!m_pCur || !control(IDC_TRANSPARENCY)->isEnabled()) return;
    m_pCur->m_nVideoTrans = Clamp100(getDlgItemText(IDC_TRANSPARENCY));
}

void CVideosSet::OnFfdshow() {
    if (!m_pCur) return;
    // Without FFDShow a stored choice is dropped from the record, and both controls are switched
    // off.
    if (!m_bFFDShow) {
        Enable(IDC_FFDSHOW, false);
        Enable(IDC_FFD_PRESET, false);
        m_pCur->m_nUseFFDShow = 0;
        m_pCur->m_sFFDPreset.clear();
        return;
    }
    Enable(IDC_FFDSHOW, true);
    const bool on = Checked(IDC_FFDSHOW);
    Enable(IDC_FFD_PRESET, on);
    if (on) {
        auto* presets = controlAs<ComboBox>(IDC_FFD_PRESET);
        const int sel = presets->getCurSel();
        m_pCur->m_nUseFFDShow = 1;
        // With no preset selected the name "default" is stored. Switching FFDShow off clears only
        // the flag, so the earlier preset name remains in the record.
        m_pCur->m_sFFDPreset = sel >= 0 ? presets->getLBText(sel) : std::string("default");
    } else {
        m_pCur->m_nUseFFDShow = 0;
    }
}

// Collects the filter names offered for one "..." button, judged by the current record's id and
// type, and sets the dialog caption. The two post-processing buttons have no case here, so they
// return an empty list and leave the caption as it was.
std::vector<std::string> CVideosSet::Candidates(int button, std::string* caption) const {
    std::vector<std::string> names;
    if (!m_pCur) return names;
    const std::string& id = m_pCur->m_sId;
    // Shared by the Matroska and MP4 readers. Calling it ahead of the keyword search puts this
    // splitter first in the list.
    auto haali = [&] {
        if (IsFilterInstalled("Haali Media Splitter")) names.push_back("Haali Media Splitter");
    };
    switch (button) {
    case IDC_READER_CHOOSE: {
        *caption = "Reader Filter";
        std::vector<std::string> any = {"source", "reader"};
        if (id == "FMKV") {
            haali();
            FindFiltersByKeywords({"matroska"}, any, names);
        } else if (id == "FMP4") {
            haali();
            FindFiltersByKeywords({"mp4"}, any, names);
        } else if (id == "FFLV") {
            FindFiltersByKeywords({"flv"}, any, names);
        } else if (id == "FOGM") {
            FindFiltersByKeywords({"ogg", "ogm", "vorbis"}, any, names);
        } else if (id == "FRM") {
            FindFiltersByKeywords({"realvideo", "realmedia"}, any, names);
        } else if (id == "FQT") {
            any.push_back("parser");
            FindFiltersByKeywords({"Quicktime"}, any, names);
        }
        // If the container gave no match or has no search of its own, such as AVI, the reader
        // search falls back to general words.
        if (names.empty()) FindFiltersContaining({"source", "reader"}, names);
        break;
    }
    case IDC_DEMUXER_CHOOSE: {
        *caption = "Demultiplexer/Splitter Filter";
        std::vector<std::string> any = {"demulti", "demux"};
        std::vector<std::string> anySplit = {"demulti", "demux", "splitter"};
        // MPEG files, transport streams and custom extensions start with two fixed names, which
        // are offered without checking that they are installed.
        if (id == "FMPG" || id == "FTP" || m_pCur->m_nType == 3) {
            names = {"MPEG-2 Demultiplexer", "MPEG-2 Splitter"};
            FindFiltersContaining({"demul", "demux", "splitter"}, names, {"mpeg-2 splitter", "mpeg-2 demultiplexer"});
        } else if (id == "FMKV") {
            if (IsFilterInstalled("Matroska Splitter")) names.push_back("Matroska Splitter");
            FindFiltersByKeywords({"matroska"}, any, names);
        } else if (id == "FFLV") {
            if (IsFilterInstalled("FLV Splitter")) names.push_back("FLV Splitter");
            FindFiltersByKeywords({"FLV"}, any, names);
        } else if (id == "FOGM") {
            FindFiltersByKeywords({"ogg", "ogm", "vorbis"}, anySplit, names);
        } else if (id == "FMP4") {
            FindFiltersByKeywords({"mp4"}, anySplit, names);
        } else if (id == "FRM") {
            FindFiltersByKeywords({"realvideo", "realmedia"}, anySplit, names);
        } else if (id == "FQT") {
            FindFiltersByKeywords({"Quicktime"}, anySplit, names);
        } else if (id == "FAVI") {
            names.push_back("AVI Splitter");
        }
        break;
    }
    case IDC_VIDEO_DEC_CHOOSE: {
        *caption = "Video Decoder Filter";
        // MPEG video has a list of its own and skips the pin check below.
        if (id == "MPG2" || id == "MPEG1") return Mpeg2VideoDecoders();
        // The pin check needs the codes of one video type, so a file record ends here with an
        // empty list. The chooser still opens for it.
        if (m_pCur->m_nType != 1) break;
        const CCodecVideoTypeRow* row = nullptr;
        for (const CCodecVideoTypeRow& r : CodecVideoTypes())
            if (id == r.id) row = &r;
        if (!row) break;
        for (const FilterRegistration& reg : DecodersOfMajorType(MEDIATYPE_Video)) {
            std::vector<std::string> fourccs;
            // A decoder counts as suitable if its first input pin lists one of the type's codes.
            // The codes of a row end at the first null entry, which is why the inner loop stops
            // there.
            ReadFirstInputPinTypes(reg, &fourccs, nullptr);
            const bool match = std::any_of(fourccs.begin(), fourccs.end(), [&](const std::string& f) {
                for (const char* code : row->fourccs) {
                    if (!code) break;
                    if (FourCCMatches(f, code)) return true;
                }
                return false;
            });
            // Two registrations may share a friendly name, and the name is offered once.
            if (match && std::find(names.begin(), names.end(), reg.friendlyName) == names.end())
                names.push_back(reg.friendlyName);
        }
        break;
    }
    case IDC_AUDIO_DEC_CHOOSE: {
        *caption = "Audio Decoder Filter";
        const CCodecAudioTypeRow* row = nullptr;
        for (const CCodecAudioTypeRow& r : CodecAudioTypes())
            if (id == r.id) row = &r;
        if (!row) break;
        WaitCursor wait;
        for (const FilterRegistration& reg : DecodersOfMajorType(MEDIATYPE_Audio)) {
            bool match = false;
            // A row that has codes is matched by them; a row without codes is matched by subtype
            // GUID. Only the list that is needed is requested, and null is passed for the other.
            if (row->fourccs[0]) {
                std::vector<std::string> fourccs;
                ReadFirstInputPinTypes(reg, &fourccs, nullptr);
                for (const std::string& f : fourccs)
                    for (const char* code : row->fourccs) {
                        if (!code) break;
                        if (FourCCMatches(f, code)) match = true;
                    }
            } else {
                // Null entries are skipped here and do not end the row. A subtype string that
                // cannot be parsed matches nothing.
                std::vector<Guid> subtypes;
                ReadFirstInputPinTypes(reg, nullptr, &subtypes);
                for (const Guid& s : subtypes)
                    for (const char* sub : row->subtypes)
                        if (sub && Guid::parse(sub) == s) match = true;
            }
            if (match && std::find(names.begin(), names.end(), reg.friendlyName) == names.end())
                names.push_back(reg.friendlyName);
        }
        break;
    }
    default: break;
    }
    return names;
}

void CVideosSet::OnChooseFilter(int button) {
    if (!m_pCur) return;
    int edit = 0;
    switch (button) {
    case IDC_READER_CHOOSE: edit = IDC_READER; break;
    case IDC_DEMUXER_CHOOSE: edit = IDC_DEMUXER; break;
    case IDC_VIDEO_DEC_CHOOSE: edit = IDC_VIDEO_DEC; break;
    case IDC_VIDEO_PRO_CHOOSE: edit = IDC_VIDEO_PRO; break;
    case IDC_AUDIO_DEC_CHOOSE: edit = IDC_AUDIO_DEC; break;
    case IDC_AUDIO_PRO_CHOOSE: edit = IDC_AUDIO_PRO; break;
    default: return;
    }
    std::string caption;
    CFiltersDlg dlg;
    dlg.m_arFilters = Candidates(button, &caption);
    dlg.m_sCaption = caption;
    // The pointer cannot be null here: a record is current, and each edit id set by the switch is
    // one that FieldOf knows.
    dlg.m_sFilter = *FieldOf(edit);
    if (dlg.DoModal(handle()) != IDOK) return;
    std::string name = dlg.m_sFilter;
    // The entry for "no filter" is recognised by its text, which differs for audio
    // post-processing. A match clears the name, so the field is stored empty and shown with the
    // wording from FieldText.
    const char* none = button == IDC_AUDIO_PRO_CHOOSE ? "No Post" : kNoneText;
    if (name.find(none) != std::string::npos) name.clear();
    SetField(edit, name);
}

void CVideosSet::OnPropertyPages(int button) {
    // Reports whether pages were shown, and skips the call for an empty name. Only the FFDShow
    // case uses the answer.
    auto pages = [&](const std::string& name, const Guid& category = {}) {
        return !name.empty() && ShowFilterPropertyPages(handle(), name, category) != 0;
    };
    switch (button) {
    case IDC_READER_PAGES: if (m_pCur) pages(m_pCur->m_sReader); break;
    case IDC_DEMUXER_PAGES: if (m_pCur) pages(m_pCur->m_sDemuxer); break;
    case IDC_VIDEO_DEC_PAGES: if (m_pCur) pages(m_pCur->m_sVideoDec); break;
    case IDC_VIDEO_PRO_PAGES: if (m_pCur) pages(m_pCur->m_sVideoPro); break;
    case IDC_AUDIO_DEC_PAGES: if (m_pCur) pages(m_pCur->m_sAudioDec); break;
    case IDC_AUDIO_PRO_PAGES: if (m_pCur) pages(m_pCur->m_sAudioPro); break;
    case IDC_AUDIO_RENDERER_PAGES: {
        auto* r = controlAs<ComboBox>(IDC_AUDIO_RENDERER);
        const int sel = r->getCurSel();
        // Uses the entry selected in the list, and passes the renderer category so that the name
        // is looked up there.
        if (sel >= 0 && r->getLBText(sel) != "-- Default --") pages(r->getLBText(sel), CLSID_AudioRendererCategory);
        break;
    }
    case IDC_FFD_PAGES:
        // The second decoder is tried only if the first one showed no pages. Nothing happens while
        // FFDShow is switched off for the record.
        if (control(IDC_FFDSHOW)->isEnabled() && Checked(IDC_FFDSHOW))
            if (!pages(kFfdshowMpeg4Decoder)) pages(kFfdshowDecoder);
        break;
    default: break;
    }
}

void CVideosSet::OnAdd() {
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem sel = tree->getSelectedItem();
    CCustomVideoType dlg;
    dlg.m_bOptions = true;
    // Preselects the kind from the tree: a selected group decides by its own type number, an entry
    // by that of its group.
    if (sel && !tree->getParentItem(sel)) dlg.m_bSpecific = tree->getItemData(sel) == 4;
    else if (sel) dlg.m_bSpecific = tree->getItemData(tree->getParentItem(sel)) == 4;
    if (dlg.DoModal(handle()) != IDOK) return;
    auto rec = std::make_unique<CSelCodecInfo>();
    // The kind comes from the dialog and not from the tree, as the user may have switched it. The
    // new item can therefore land in the other group.
    rec->m_nType = dlg.m_bSpecific ? CSelCodecInfo::typeSpecific : CSelCodecInfo::typeExtensions;
    rec->m_sName = rec->m_sCode = dlg.m_sText;
    // A fresh GUID serves as the id, so custom entries do not clash with each other or with the
    // short ids of built-in types.
    rec->m_sId = Guid::create().toString();
    // Read before the record is moved into the vector, because rec is empty after that.
    const int group = rec->m_nType;
    m_codecs.push_back(std::move(rec));
    // Looks for the group whose type number fits the new record. The item's data is the last
    // index, so the record has to be in m_codecs already.
    TreeItem parent = tree->getRootItem();
    while (parent && tree->getItemData(parent) != group) parent = tree->getNextSiblingItem(parent);
    const TreeItem item =
        tree->insertItem(dlg.m_sText, parent, TVI_LAST, -1, -1, static_cast<int64_t>(m_codecs.size() - 1));
    tree->expand(parent, TVE_EXPAND);
    // Selecting the new item runs OnSelectItem, which makes the new record current and loads its
    // empty fields.
    tree->selectItem(item);
}

void CVideosSet::OnUpdate() {
    // Only custom extensions and specific files can be renamed, whatever the state of the button.
    if (!m_pCur || (m_pCur->m_nType != 3 && m_pCur->m_nType != 4)) return;
    CCustomVideoType dlg;
    dlg.m_sText = m_pCur->m_sName;
    dlg.m_bSpecific = m_pCur->m_nType == 4;
    // The kind stays fixed, because the item would otherwise have to move to another group.
    dlg.m_bOptions = false;
    CSelCodecInfo* rec = m_pCur;
    if (dlg.DoModal(handle()) != IDOK) return;
    rec->m_sName = dlg.m_sText;
    auto* tree = controlAs<TreeView>(IDC_TREE);
    if (const TreeItem sel = tree->getSelectedItem()) tree->setItemText(sel, dlg.m_sText);
}

void CVideosSet::OnDelete() {
    if (!m_pCur || (m_pCur->m_nType != 3 && m_pCur->m_nType != 4)) return;
    auto* tree = controlAs<TreeView>(IDC_TREE);
    const TreeItem sel = tree->getSelectedItem();
    if (!sel) return;
    // The index is read while the item still exists; it is needed to erase the record and to
    // renumber the rest.
    const int64_t index = tree->getItemData(sel);
    // Cleared before anything is removed, so no handler works on a record that is about to be
    // freed.
    m_pCur = nullptr;
    tree->deleteItem(sel);
    if (index < 0 || static_cast<size_t>(index) >= m_codecs.size()) return;
    // Erasing shifts later records down, so the item data has to follow: after index 4 is removed,
    // an item holding 7 must hold 6. Group items are left out, as their data is a type number.
    m_codecs.erase(m_codecs.begin() + index);
    // Items after the removed record move down by one.
    for (TreeItem g = tree->getRootItem(); g; g = tree->getNextSiblingItem(g))
        for (TreeItem c = tree->getChildItem(g); c; c = tree->getNextSiblingItem(c))
            if (tree->getItemData(c) > index) tree->setItemData(c, tree->getItemData(c) - 1);
    m_pCur = nullptr;
}

void CVideosSet::OnAnalyze() {
    FileDialog dlg(true, {}, {}, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kVideoFilter, handle());
    dlg.request().title = "Analyze Video File";
    if (dlg.DoModal() != IDOK) return;
    DispatchRef player = BindPlayerComponent();
    if (!player) {
        messageBox(handle(), kPlayerMissing, kConfCaption, MB_OK);
        return;
    }
    std::string fileType, videoType, audioType;
    // Starts at -1, and a failed call sets it again, so AnalysisText reports an unknown file type
    // unless the player answers with 0.
    int32_t channels = 0, result = -1;
    // The four references after the path receive the container, video and audio codes and the
    // channel count.
    if (failed(invokeHelper(player.get(), 23, InvokeKind::Method, &result, dlg.pathName(), &fileType, &videoType,
                            &audioType, &channels)))
        result = -1;
    messageBox(handle(), AnalysisText(result, fileType, videoType, audioType, channels), kConfCaption, MB_OK);
}

void CVideosSet::SaveSettings() {
    appProfile().writeString("DVD", "InitView", SelectedDesignView(controlAs<ComboBox>(IDC_VIEW), m_viewModules));
    Profile fp = FilePlayerProfile();
    // The handlers have already put each change into the records, so they can be written as they
    // are without reading the controls of the selected item.
    SaveCodecTypes(DataFolder(), m_codecs);
    // A list without a selection returns -1, which is stored as 0, "Never".
    fp.writeInt("Player", "AutoRestorePlace", std::max(0, controlAs<ComboBox>(IDC_RESTORE)->getCurSel()));
    fp.writeInt("Player", "FullOnly", Checked(IDC_FULL_ONLY) ? 1 : 0);
    fp.writeInt("Player", "LocalStore", Checked(IDC_LOCAL_STORE) ? 1 : 0);
    fp.writeInt("Player", "UseTVOut", Checked(IDC_TV_OUT) ? 1 : 0);
    // Stays 0, meaning off, unless the DScaler box is enabled and checked and a mode is selected.
    // OnInitDialog reads 0 back as an unchecked box.
    int type = 0;
    auto* dscaler = controlAs<ComboBox>(IDC_DSCALER_MODE);
    if (control(IDC_DSCALER)->isEnabled() && Checked(IDC_DSCALER) && dscaler->getCurSel() >= 0)
        type = static_cast<int>(dscaler->getItemData(dscaler->getCurSel()));
    fp.writeInt("Player", "DeinterlaceType", type);
}
