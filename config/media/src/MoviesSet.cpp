/*
 * Loads and saves the DVD tab. OnInitDialog fills the controls from two profiles: the program's
 * own for folders, drives and helper tools, and "KetDVDPlayer" for decoders, renderer and playback
 * options. SaveSettings writes both back and has to mirror the mappings used in loading, such as
 * renderer flags to list entries and deinterlacing modes to list positions. In between, windowProc
 * passes clicks and renderer changes to the handlers, which alter only the controls, apart from
 * the import and the filters' property pages. The helpers ahead of the class convert single values
 * between stored and shown form.
 */
#include "media/MoviesSet.h"

#include <algorithm>
#include <cstdlib>

#include <QtCore/QObject>
#include <QtCore/QRect>

#include "controls/FlatControls.h"
#include "media/DesignViews.h"
#include "media/FilterDiscovery.h"
#include "media/VideosSet.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/dialog/control.h"
#include "plat/media/devices.h"
#include "plat/registry/profile.h"
#include "store/dvdcatalog.h"
#include "tvcards/SettingsSet.h"

using namespace plat;

namespace {

// A renderer entry: its text and the value kept as item data, which RendererFlagsOf and
// RendererEntryOf translate.
struct Output {
    const char* text;
    int value;
};
// Every renderer entry is offered.
const Output kOutputs[] = {{"VMR9 - Video Mixing Renderer 9", 0}, {"VMR9 - Renderless with Exclusive Full Screen", 3},
                           {"VMR7 - Video Mixing Renderer 7", 1}, {"Overlay Mixer Renderer", 4},
                           {"EVR - Enhanced Video Renderer", 5}};
// This label is also what SaveSettings stores as the decoder name when it is selected. Loading it
// again finds entry 0, so changing the text affects stored settings.
constexpr const char* kDefaultDecoder = "Default (First Available)";

std::string ProfilerFolder() { return joinPath(homeFolder(), "DVD Profiler"); }

ControlTemplate DropList(int id, int x, int y, int cx) {
    // The height of 100 includes the dropped-down list, not just the closed box.
    return comboBox(id, x, y, cx, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
}

// Entry 0 is the default with item data -1, and the names follow with their index in names. A
// stored decoder that is no longer installed falls back to entry 0.
void FillDecoders(ComboBox* list, const std::vector<std::string>& names, const std::string& stored) {
    list->resetContent();
    list->setItemData(list->addString(kDefaultDecoder), -1);
    for (size_t i = 0; i < names.size(); ++i) list->setItemData(list->addString(names[i]), static_cast<int64_t>(i));
    int sel = 0;
    for (int i = 0; i < list->getCount(); ++i)
        if (list->getLBText(i) == stored) sel = i;  // the last of equal names
    list->setCurSel(sel);
}

} // namespace

// Entry 4 and unknown values give four zeros, which RendererEntryOf reads as 4, the overlay mixer.
CRendererFlags RendererFlagsOf(int v) {
    switch (v) {
    case 0: return {1, 0, 0, 0};
    case 1: return {1, 1, 0, 0};
    case 3: return {1, 0, 0, 1};
    case 5: return {0, 0, 1, 0};
    default: return {0, 0, 0, 0};
    }
}

// The flags are tested in a fixed order, so contradictory settings still give one entry: VMR beats
// EVR, and VMR7 beats exclusive mode. With useVmr, useVmr7 and exclusive all 1 the result is 1.
int RendererEntryOf(const CRendererFlags& f) {
    if (f.useVmr) return f.useVmr7 ? 1 : f.exclusive ? 3 : 0;
    return f.useEvp ? 5 : 4;
}

std::string AudioFormatEntry(const std::string& value) {
    const size_t semi = value.find(';');
    // Without a semicolon substr takes the whole text and the second number counts as 0, so "6"
    // still gives "DTS" and an empty string gives "Stereo".
    const int a = std::atoi(value.substr(0, semi).c_str());
    const int b = semi == std::string::npos ? 0 : std::atoi(value.substr(semi + 1).c_str());
    if (a != 0) return a == 6 ? "DTS" : "Stereo";
    return b == 6 ? "Dolby Digital 5.1" : "Stereo";
}

// {"d:", "e:"} gives "D:,E:". As the case is lost here, OnInitDialog compares drives without
// regard to case.
std::string DriveValue(const std::vector<std::string>& checked) {
    std::string v;
    for (size_t i = 0; i < checked.size(); ++i) v += (i ? "," : "") + checked[i];
    return toUpper(trim(v));
}

DialogTemplate CMoviesSet::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.cx = 436;
    t.cy = 252;
    t.style = WS_CHILD | DS_SETFONT | DS_CONTROL;
    const uint32_t tab = WS_TABSTOP;
    // The order of the controls is also the order in which the Tab key visits them.
    t.controls = {
        ltext(-1, "DVD Collection Directory:", 7, 7, 120, 8),
        editText(IDC_PATH, 7, 17, 190, 12, ES_AUTOHSCROLL | tab),
        pushButton(IDC_PATH_BROWSE, "...", 200, 17, 16, 12, tab),
        ltext(-1, "Use DVD Drives:", 7, 33, 120, 8),
        comboBox(IDC_DRIVES, 7, 43, 209, 100, CBS_DROPDOWNLIST | WS_VSCROLL | tab),
        ltext(-1, "DAEMON Tools location (for ISO Images):", 7, 59, 160, 8),
        editText(IDC_DAE_PATH, 7, 69, 190, 12, ES_AUTOHSCROLL | tab),
        pushButton(IDC_DAE_BROWSE, "...", 200, 69, 16, 12, tab),
        ltext(-1, "Device #:", 7, 86, 40, 8),
        DropList(IDC_DAE_DRIVE, 50, 84, 40),
        ltext(-1, "DVD Profiler application location:", 7, 102, 160, 8),
        editText(IDC_PRO_APP, 7, 112, 190, 12, ES_AUTOHSCROLL | tab),
        pushButton(IDC_PRO_APP_BROWSE, "...", 200, 112, 16, 12, tab),
        ltext(-1, "DVD Profiler XML data:", 7, 128, 160, 8),
        editText(IDC_PRO_XML, 7, 138, 190, 12, ES_AUTOHSCROLL | tab),
        pushButton(IDC_PRO_XML_BROWSE, "...", 200, 138, 16, 12, tab),
        pushButton(IDC_IMPORT, "Import", 166, 154, 50, 14, tab),
        ltext(-1, "Use Design View:", 7, 176, 70, 8),
        DropList(IDC_VIEW, 80, 174, 136),

        ltext(-1, "Video Decoder:", 226, 9, 84, 8),
        DropList(IDC_VIDEO_DEC, 312, 7, 104),
        pushButton(IDC_VIDEO_DEC_PAGES, "P", 419, 7, 16, 12, tab),
        ltext(-1, "Audio Decoder:", 226, 25, 84, 8),
        DropList(IDC_AUDIO_DEC, 312, 23, 104),
        pushButton(IDC_AUDIO_DEC_PAGES, "P", 419, 23, 16, 12, tab),
        ltext(-1, "Default Audio Format:", 226, 41, 84, 8),
        DropList(IDC_AUDIO_FORMAT, 312, 39, 121),
        ltext(-1, "Video Output:", 226, 57, 84, 8),
        DropList(IDC_VIDEO_OUTPUT, 312, 55, 121),
        ltext(-1, "Preferred  Hardware Deinterlacing:", 226, 71, 84, 16),
        DropList(IDC_HW_DEINT, 312, 71, 121),
        ltext(-1, "Alternative Deinterlacing Method:", 226, 88, 84, 16),
        DropList(IDC_ALT_DEINT, 312, 88, 121),
        ltext(-1, "Info transparency :", 226, 107, 84, 8),
        editText(IDC_INFO_TRANS, 312, 105, 30, 12, ES_AUTOHSCROLL | tab),
        checkBox(IDC_FFDSHOW, "Use FFDShow with Preset:", 226, 122, 100, 10, BS_AUTOCHECKBOX | tab),
        DropList(IDC_FFD_PRESET, 330, 121, 86),
        pushButton(IDC_FFD_PAGES, "P", 419, 121, 16, 12, tab),
        ltext(-1, "Restore Last Position:", 226, 139, 84, 8),
        DropList(IDC_RESTORE, 312, 137, 70),
        checkBox(IDC_AUTO_START, "Always Skip the Menus and Start the Movie", 226, 154, 200, 10, BS_AUTOCHECKBOX | tab),
        checkBox(IDC_FULL_ONLY, "Play in Fullscreen mode only", 226, 167, 200, 10, BS_AUTOCHECKBOX | tab),
        checkBox(IDC_LOCAL_STORE, "Store bookmarks and settings locally", 226, 180, 200, 10, BS_AUTOCHECKBOX | tab),
    };
    return t;
}

CMoviesSet::CMoviesSet() : Dialog(Template()) {}

// Handled commands return 0 at once; everything else, including other notifications from the same
// controls, goes on to the base class.
LResult CMoviesSet::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_COMMAND) {
        const int id = loWord(wParam);
        const int code = hiWord(wParam);
        if (id == IDC_VIDEO_OUTPUT && code == CBN_SELCHANGE) {
            OnVideoOutput();
            return 0;
        }
        if (code == BN_CLICKED) {
            switch (id) {
            case IDC_PATH_BROWSE:
            case IDC_PRO_APP_BROWSE:
            case IDC_PRO_XML_BROWSE:
            case IDC_DAE_BROWSE: OnBrowse(id); return 0;
            case IDC_IMPORT: OnImport(); return 0;
            case IDC_FFD_PAGES:
            case IDC_VIDEO_DEC_PAGES:
            case IDC_AUDIO_DEC_PAGES: OnPropertyPages(id); return 0;
            default: break;
            }
        }
    }
    return Dialog::windowProc(msg, wParam, lParam);
}

bool CMoviesSet::OnInitDialog() {
    Dialog::OnInitDialog();
    Profile& p = appProfile();
    setDlgItemText(IDC_PATH, p.getString("DVD", "Path", ""));
    m_sInitView = p.getString("DVD", "InitView", "");

    // The optical drives by device path.
    auto* drives = dynamic_cast<CCheckComboBox*>(subclassDlgItem(IDC_DRIVES, std::make_unique<CCheckComboBox>()));
    // SaveSettings finds the drive list again by the same cast, so the control has to be a
    // CCheckComboBox from here on.
    if (drives) {
        const std::vector<std::string> stored = split(p.getString("DVD", "Drive", ""), ',', false);
        bool any = false;
        // Only drives present now are listed. A stored drive that is absent does not appear and is
        // dropped from the setting at the next save.
        for (const std::string& d : opticalDrives()) {
            const int i = drives->addString(d);
            const bool on = std::any_of(stored.begin(), stored.end(), [&](const std::string& s) { return iequals(trim(s), d); });
            drives->SetCheck(i, on);
            any = any || on;
        }
        if (drives->getCount() > 0) {
            // With no stored drive present, the first one is checked, so a machine with an optical
            // drive starts with one in use.
            if (!any) drives->SetCheck(0, true);
            for (int i = 0; i < drives->getCount(); ++i)
                if (drives->GetCheck(i) == 1) {
                    // The closed box shows the first checked drive. This selection is for display;
                    // SaveSettings goes by the check marks.
                    drives->setCurSel(i);
                    break;
                }
        }
    }

    std::string dae = p.getString("DVD", "DAEPath", "");
    const std::string tool = m_sDaemonTool.empty() ? installPath("\\D-Tools\\daemon") : m_sDaemonTool;
    // The staged tool is suggested only if its file exists. Once shown it is ordinary text in the
    // edit field, so the next save stores it as DAEPath.
    if (dae.empty() && fileExists(tool)) dae = tool;
    setDlgItemText(IDC_DAE_PATH, dae);
    auto* daeDrive = controlAs<ComboBox>(IDC_DAE_DRIVE);
    for (const char* s : {"0", "1", "2", "3"}) daeDrive->addString(s);
    // findStringExact gives -1 for an unknown number, which max turns into the first entry, "0".
    daeDrive->setCurSel(std::max(0, daeDrive->findStringExact(-1, p.getString("DVD", "DAEDrive", "0"))));
    setDlgItemText(IDC_PRO_APP, p.getString("DVD", "DVDProApp", ProfilerFolder()));
    setDlgItemText(IDC_PRO_XML, p.getString("DVD", "DVDProXML", joinPath(ProfilerFolder(), "collection.xml")));

    // The player's settings are kept under a profile name of their own; SaveSettings must use the
    // same one.
    Profile dp = p.withProfileName("KetDVDPlayer");
    const std::string videoDecoder = dp.getString("Player", "VideoDecoder", "");
    const std::string audioDecoder = dp.getString("Player", "AudioDecoder", "");
    const std::string audioFormat = dp.getString("Player", "AudioFormat", "0;6");

    auto* output = controlAs<ComboBox>(IDC_VIDEO_OUTPUT);
    for (const Output& o : kOutputs) output->setItemData(output->addString(o.text), o.value);
    CRendererFlags f;
    f.useVmr = dp.getInt("Player", "UseVMR", 1);
    f.useVmr7 = dp.getInt("Player", "UseVMR7", 0);
    f.useEvp = dp.getInt("Player", "UseEVP", 0);
    f.exclusive = dp.getInt("Player", "VMR9ExclusiveMode", 0);
    // The four flags are reduced to one entry value, which is then looked up in the item data
    // because list positions differ from values: entry 3 is at position 1. With no stored flags
    // the result is 0, VMR9.
    const int entry = RendererEntryOf(f);
    int osel = 0;
    for (int i = 0; i < output->getCount(); ++i)
        if (output->getItemData(i) == entry) osel = i;
    output->setCurSel(osel);

    auto* restore = controlAs<ComboBox>(IDC_RESTORE);
    for (const char* s : {"Never", "Always", "Ask"}) restore->addString(s);
    // The list position is itself the stored value: 0 never, 1 always, 2 ask, which is also the
    // default. Reordering the strings would change the meaning of saved settings.
    restore->setCurSel(dp.getInt("Player", "AutoRestorePlace", 2));
    checkDlgButton(IDC_FULL_ONLY, dp.getInt("Player", "FullOnly", 0) ? BST_CHECKED : BST_UNCHECKED);
    checkDlgButton(IDC_LOCAL_STORE, dp.getInt("Player", "LocalStore", 0) ? BST_CHECKED : BST_UNCHECKED);
    setDlgItemText(IDC_INFO_TRANS, std::to_string(dp.getInt("Player", "InfoTrans", 20)));
    checkDlgButton(IDC_AUTO_START, dp.getInt("Player", "AutoStartTitle", 1) ? BST_CHECKED : BST_UNCHECKED);

    {
        // The wait cursor lasts for this block, as both decoder lists need a search through the
        // registered filters.
        WaitCursor wait;
        FillDecoders(controlAs<ComboBox>(IDC_VIDEO_DEC), Mpeg2VideoDecoders(), videoDecoder);
        FillDecoders(controlAs<ComboBox>(IDC_AUDIO_DEC), Mpeg2AudioDecoders(), audioDecoder);
    }
    auto* format = controlAs<ComboBox>(IDC_AUDIO_FORMAT);
    for (const char* s : {"Dolby Digital 5.1", "DTS", "Stereo"}) format->addString(s);
    format->setCurSel(format->findStringExact(-1, AudioFormatEntry(audioFormat)));

    auto* alt = controlAs<ComboBox>(IDC_ALT_DEINT);
    for (const char* s : {"Next Best", "Bob", "Weave"}) alt->addString(s);
    const int alter = dp.getInt("Player", "VMRDeinterlaceAlter", 2);
    // Stored 2 is "Bob" and 4 is "Weave"; any other value shows "Next Best". SaveSettings writes
    // 1, 2 or 4 for the three positions.
    alt->setCurSel(alter == 2 ? 1 : alter == 4 ? 2 : 0);
    auto* hw = controlAs<ComboBox>(IDC_HW_DEINT);
    hw->addString("None");
    const std::string guid = dp.getString("Player", "VMRDeinterlace", "");
    const std::string name = dp.getString("Player", "VMRDeinterlaceName", "");
    int hsel = 0;
    // The modes are added in table order after "None", so list position n is mode n - 1.
    // SaveSettings relies on this to find the GUID.
    for (const CDeintMode& m : HardwareDeintModes()) {
        const int i = hw->addString(m.name);
        if (!guid.empty() && iequals(guid, m.guid)) hsel = i;
    }
    // The stored name wins over the GUID if the list has it; otherwise the GUID match, or "None",
    // stays selected.
    if (!name.empty() && hw->findStringExact(-1, name) >= 0) hsel = hw->findStringExact(-1, name);
    hw->setCurSel(hsel);
    // The selection was set from code and sent no CBN_SELCHANGE, so the dependent controls are
    // enabled or disabled here.
    OnVideoOutput();

    const std::string preset = dp.getString("Player", "FFDPreset", "");
    const CFfdshowPresets ffd = ListFfdshowPresets();
    auto* presets = controlAs<ComboBox>(IDC_FFD_PRESET);
    if (ffd.installed) {
        checkDlgButton(IDC_FFDSHOW, preset.empty() ? BST_UNCHECKED : BST_CHECKED);
        for (const std::string& n : ffd.names) presets->addString(n);
        // With no preset names to be had, the active preset is offered as the only choice.
        if (presets->getCount() == 0 && !ffd.active.empty()) presets->addString(ffd.active);
        // An unknown or empty preset selects the first entry; the check box alone then tells
        // whether a preset is used.
        presets->setCurSel(std::max(0, presets->findStringExact(-1, preset)));
    } else {
        // Without ffdshow both controls are disabled, which SaveSettings takes as "no preset".
        control(IDC_FFDSHOW)->enable(false);
        presets->enable(false);
    }

    FillDesignViewList(controlAs<ComboBox>(IDC_VIEW), ListDesignViews("movies.xml", m_sInstallFolder, handle()),
                       m_sInitView, m_viewModules);
    return true;
}

void CMoviesSet::OnVideoOutput() {
    auto* output = controlAs<ComboBox>(IDC_VIDEO_OUTPUT);
    const int sel = output->getCurSel();
    if (sel < 0) return;
    const int v = static_cast<int>(output->getItemData(sel));
    // Deinterlacing choices do not apply to the overlay mixer (4) and EVR (5). SaveSettings tests
    // the same two values before it stores them.
    control(IDC_HW_DEINT)->enable(v != 4 && v != 5);
    control(IDC_ALT_DEINT)->enable(v != 4 && v != 5);
    control(IDC_INFO_TRANS)->enable(v == 2 || v == 3 || v == 5);
}

// The collection and DVD Profiler fields take a folder, the XML data and disc image tool fields a
// file. Cancelling either dialog leaves the field unchanged.
void CMoviesSet::OnBrowse(int button) {
    if (button == IDC_PATH_BROWSE || button == IDC_PRO_APP_BROWSE) {
        const int edit = button == IDC_PATH_BROWSE ? IDC_PATH : IDC_PRO_APP;
        const char* title = button == IDC_PATH_BROWSE ? "DVD Collection..." : "DVDPro Location...";
        if (std::optional<std::string> f = browseForFolder(handle(), title, getDlgItemText(edit))) setDlgItemText(edit, *f);
        return;
    }
    const bool xml = button == IDC_PRO_XML_BROWSE;
    const int edit = xml ? IDC_PRO_XML : IDC_DAE_PATH;
    FileDialog dlg(true, xml ? "xml" : "exe", getDlgItemText(edit), OFN_HIDEREADONLY,
                   xml ? "DVDPro Data (*.xml)|*.xml||" : "DAEMON Tools Program (*.exe)|*.exe|", handle());
    dlg.request().title = xml ? "DVDPro Data" : "DAEMON Tools Program";
    if (dlg.DoModal() == IDOK) setDlgItemText(edit, dlg.pathName());
}

void CMoviesSet::OnImport() {
    // Works on what the fields show now, so a path can be used for the import before it has been
    // applied.
    ImportDvdProfiler(getDlgItemText(IDC_PRO_XML), getDlgItemText(IDC_PATH), getDlgItemText(IDC_PRO_APP));
}

void CMoviesSet::OnPropertyPages(int button) {
    if (button == IDC_FFD_PAGES) {
        // Nothing opens unless ffdshow is both available and switched on.
        if (control(IDC_FFDSHOW)->isEnabled() && isDlgButtonChecked(IDC_FFDSHOW) == BST_CHECKED)
            if (!ShowFilterPropertyPages(handle(), kFfdshowMpeg4Decoder, Guid{}))
                ShowFilterPropertyPages(handle(), kFfdshowDecoder, Guid{});
        return;
    }
    auto* list = controlAs<ComboBox>(button == IDC_VIDEO_DEC_PAGES ? IDC_VIDEO_DEC : IDC_AUDIO_DEC);
    // Position 0 is the default entry, which names no filter and so has no pages to show.
    if (list->getCurSel() > 0) ShowFilterPropertyPages(handle(), list->getLBText(list->getCurSel()), Guid{});
}

void CMoviesSet::SaveSettings() {
    Profile& p = appProfile();
    p.writeString("DVD", "Path", getDlgItemText(IDC_PATH));
    // The module is stored, not the description shown; it is empty when the design offered no
    // views.
    p.writeString("DVD", "InitView", SelectedDesignView(controlAs<ComboBox>(IDC_VIEW), m_viewModules));
    std::vector<std::string> checked;
    if (auto* drives = dynamic_cast<CCheckComboBox*>(control(IDC_DRIVES)))
        for (int i = 0; i < drives->getCount(); ++i)
            if (drives->GetCheck(i) == 1) checked.push_back(drives->getLBText(i));
    p.writeString("DVD", "Drive", DriveValue(checked));
    p.writeString("DVD", "DVDProApp", getDlgItemText(IDC_PRO_APP));
    p.writeString("DVD", "DVDProXML", getDlgItemText(IDC_PRO_XML));
    p.writeString("DVD", "DAEPath", getDlgItemText(IDC_DAE_PATH));
    auto* daeDrive = controlAs<ComboBox>(IDC_DAE_DRIVE);
    p.writeString("DVD", "DAEDrive", daeDrive->getCurSel() >= 0 ? daeDrive->getLBText(daeDrive->getCurSel()) : "0");

    Profile dp = p.withProfileName("KetDVDPlayer");
    auto* vdec = controlAs<ComboBox>(IDC_VIDEO_DEC);
    auto* adec = controlAs<ComboBox>(IDC_AUDIO_DEC);
    const auto text = [](ComboBox* c) { return c->getCurSel() >= 0 ? c->getLBText(c->getCurSel()) : std::string(); };
    // Gives the decoder's index in the list of names. The default entry and a missing selection
    // both give -1.
    const auto value = [](ComboBox* c) { return c->getCurSel() >= 0 ? static_cast<int>(c->getItemData(c->getCurSel())) : -1; };
    dp.writeString("Player", "VideoDecoder", text(vdec));
    dp.writeString("Player", "AudioDecoder", text(adec));
    dp.writeInt("Player", "InfoTrans",
                static_cast<int>(std::clamp<long>(std::strtol(getDlgItemText(IDC_INFO_TRANS).c_str(), nullptr, 10), 0, 100)));
    dp.writeInt("Player", "DecoderIndex", value(vdec));
    dp.writeInt("Player", "AudioDecoderIndex", value(adec));
    const std::string format = text(controlAs<ComboBox>(IDC_AUDIO_FORMAT));
    // The counterpart of AudioFormatEntry: "0;2" is written for "Stereo", or when nothing is
    // selected, and is read back as "Stereo".
    dp.writeString("Player", "AudioFormat", format == "Dolby Digital 5.1" ? "0;6" : format == "DTS" ? "6;6" : "0;2");
    dp.writeInt("Player", "AutoStartTitle", isDlgButtonChecked(IDC_AUTO_START) == BST_CHECKED ? 1 : 0);
    dp.writeInt("Player", "AutoRestorePlace", std::max(0, controlAs<ComboBox>(IDC_RESTORE)->getCurSel()));
    dp.writeInt("Player", "FullOnly", isDlgButtonChecked(IDC_FULL_ONLY) == BST_CHECKED ? 1 : 0);
    dp.writeInt("Player", "LocalStore", isDlgButtonChecked(IDC_LOCAL_STORE) == BST_CHECKED ? 1 : 0);
    auto* output = controlAs<ComboBox>(IDC_VIDEO_OUTPUT);
    // Stays -1 without a selection. The stored renderer flags are then left untouched, but the
    // deinterlacing choices below are still saved.
    int renderer = -1;
    if (output->getCurSel() >= 0) {
        renderer = static_cast<int>(output->getItemData(output->getCurSel()));
        // The four flags are written together, so those of the previously chosen renderer do not
        // linger: going from exclusive VMR9 to VMR7 also sets VMR9ExclusiveMode back to 0.
        const CRendererFlags f = RendererFlagsOf(renderer);
        dp.writeInt("Player", "VMR9ExclusiveMode", f.exclusive);
        dp.writeInt("Player", "UseVMR", f.useVmr);
        dp.writeInt("Player", "UseVMR7", f.useVmr7);
        dp.writeInt("Player", "UseEvp", f.useEvp);
    }
    // These stay empty and 0 for the overlay mixer and EVR, so saving with one of them clears
    // earlier deinterlacing choices. The next load then shows "None" and "Next Best".
    std::string guid, name;
    int alter = 0;
    if (renderer != 4 && renderer != 5) {
        const int a = controlAs<ComboBox>(IDC_ALT_DEINT)->getCurSel();
        alter = a == 0 ? 1 : a == 1 ? 2 : a == 2 ? 4 : 0;
        auto* hw = controlAs<ComboBox>(IDC_HW_DEINT);
        const int h = hw->getCurSel();
        if (hw->getCount() > 0 && h > 0) {
            // Position 0 is "None", hence h - 1: position 1 is the first mode of the table. The
            // GUID is parsed and written out again, so it is stored in the form toString gives.
            const std::optional<Guid> g = Guid::parse(HardwareDeintModes()[static_cast<size_t>(h - 1)].guid);
            guid = g ? g->toString() : std::string();
            name = hw->getLBText(h);
        }
    }
    dp.writeString("Player", "VMRDeinterlace", guid);
    dp.writeString("Player", "VMRDeinterlaceName", name);
    dp.writeInt("Player", "VMRDeinterlaceAlter", alter);
    auto* presets = controlAs<ComboBox>(IDC_FFD_PRESET);
    // An empty FFDPreset means that ffdshow is not used, so it is written if the box is disabled,
    // unchecked or has no preset selected. OnInitDialog derives the check mark from it.
    const bool ffd = control(IDC_FFDSHOW)->isEnabled() && isDlgButtonChecked(IDC_FFDSHOW) == BST_CHECKED &&
                     presets->getCurSel() >= 0;
    dp.writeString("Player", "FFDPreset", ffd ? presets->getLBText(presets->getCurSel()) : std::string());
}
