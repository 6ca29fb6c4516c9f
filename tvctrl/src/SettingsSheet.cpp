// The settings sheet and its five pages.
#include "SettingsSheet.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "EncoderDialogs.h"
#include "TVCont.h"
#include "TVContGraphTypes.h"
#include "ffdshow.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/control.h"
#include "plat/media/analog.h"
#include "plat/media/renderers.h"

using plat::ComboBox;
using plat::Filter;
using plat::Ref;

namespace {

using plat::checkBox;
using plat::comboBox;
using plat::editText;
using plat::groupBox;
using plat::IDC_STATIC;
using plat::ltext;
using plat::pushButton;

// WS_CHILD and DS_CONTROL make the page a child dialog that can sit inside the sheet's tab
// control, where OnTabChange creates it.
plat::DialogTemplate PageTemplate(int id, int cx, int cy) {
    plat::DialogTemplate t;
    t.id = id;
    t.cx = cx;
    t.cy = cy;
    t.style = plat::WS_CHILD | plat::DS_CONTROL | plat::DS_SETFONT;
    return t;
}

// The longest value, -2147483648, takes 11 characters and a terminator, so 16 bytes are enough.
std::string Decimal(int32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}

// The input a crossbar routes to its first output of the connector type; -1 when none.
int32_t RoutedInput(plat::Crossbar* xbar, int32_t outputType) {
    if (!xbar) return -1;
    int32_t outs = 0, ins = 0;
    if (plat::failed(xbar->getPinCounts(&outs, &ins))) return -1;
    for (int32_t o = 0; o < outs; ++o) {
        int32_t related = 0, type = 0;
        // An output that cannot be queried or has another type is passed over. Once an output of
        // the wanted type is found the search ends there, even when its route cannot be read.
        if (plat::failed(xbar->getPinInfo(false, o, &related, &type)) || type != outputType) continue;
        int32_t in = -1;
        if (plat::failed(xbar->isRoutedTo(o, &in))) return -1;
        return in;
    }
    return -1;
}

// A negative input gives -1, so RoutedInput's "none" can be passed straight in and ends in the
// default branch of the callers' switches.
int32_t InputType(plat::Crossbar* xbar, int32_t input) {
    int32_t related = 0, type = -1;
    if (!xbar || input < 0 || plat::failed(xbar->getPinInfo(true, input, &related, &type))) return -1;
    return type;
}

// Filter list entries of the General page.
enum : int64_t {
    // Values start at 1 so that 0, the fallback OnFilterSettings passes to SelectedData, can mean
    // that nothing is selected.
    kVideoCapture = 1, kAudioCapture, kVideoCrossbar, kAudioCrossbar, kVideoOut, kAudioOut,
    kVideoDecoder, kAudioDecoder, kTvTuner, kTvAudio
};

// The hardware source kinds that leave the picture and recording choices to the card.
bool HardwareSource(const CTVCont& tv) { return tv.m_bEncodedStream || tv.m_bDVCR || tv.m_bMPEG2Card; }

} // namespace

// ---- templates ----

plat::DialogTemplate SettingsTemplate() {
    plat::DialogTemplate t;
    t.id = IDD_SETTINGS;
    t.caption = "Settings";
    t.cx = 297;
    t.cy = 252;
    t.fontFace = "MS Sans Serif";
    t.controls = {
        plat::defPushButton(plat::IDOK, "OK", 182, 229, 50, 16),
        pushButton(plat::IDCANCEL, "Cancel", 240, 229, 50, 16),
        plat::ctl("SysTabControl32", IDC_SETTINGS_TABS, "", 7, 7, 283, 218, plat::WS_TABSTOP),
    };
    return t;
}

// Control numbers repeat between pages: 1050 is the filter list here, the deinterlacing list on
// the Video page and the recording type on the Recording page. Each page looks controls up in
// itself, so a number has a meaning only together with its page.
plat::DialogTemplate SetGeneralTemplate() {
    plat::DialogTemplate t = PageTemplate(IDD_SET_GENERAL, 280, 200);
    t.controls = {
        groupBox(IDC_STATIC, "Rewind/Forward skip size (seconds):", 6, 3, 267, 45),
        ltext(IDC_STATIC, "Playback:", 25, 23, 32, 8),
        editText(1030, 60, 22, 30, 12),
        ltext(IDC_STATIC, "Timeshifting:", 153, 23, 42, 8),
        editText(1032, 199, 22, 30, 12),
        checkBox(1004, "Start in Timeshifting Mode", 6, 63, 99, 10),
        checkBox(1005, "Run as Hardware MPEG2 Card", 148, 63, 113, 10),
        groupBox(IDC_STATIC, "Use MPEG2 Decoders:", 6, 80, 270, 40),
        ltext(IDC_STATIC, "Video:", 12, 89, 21, 8),
        comboBox(1051, 12, 99, 122, 53),
        ltext(IDC_STATIC, "Audio:", 146, 88, 22, 8),
        comboBox(1052, 146, 99, 116, 53),
        groupBox(IDC_STATIC, "Property Sheets", 6, 124, 270, 37),
        ltext(IDC_STATIC, "Filter:", 19, 140, 20, 8),
        comboBox(1050, 81, 138, 102, 59),
        pushButton(1097, "Settings...", 187, 137, 50, 14),
    };
    return t;
}

// Some controls depend on a check box: 1013 follows 1012, 1052 follows 1014, and 1002, 1050 and
// 1058 follow 1003. A change of these numbers has to be made in the CSetVideo handlers too.
plat::DialogTemplate SetVideoTemplate() {
    plat::DialogTemplate t = PageTemplate(IDD_SET_VIDEO, 281, 192);
    t.controls = {
        groupBox(IDC_STATIC, "Video rendering options", 6, 3, 268, 159),
        checkBox(1012, "Use Capture Pin for Preview", 17, 18, 106, 10),
        checkBox(1013, "Use Smart Tee", 38, 28, 63, 10),
        checkBox(1006, "Allow Closed Captions", 146, 18, 86, 10),
        checkBox(1007, "Use TV-Out on PVR 350", 146, 31, 91, 10),
        groupBox(IDC_STATIC, "", 13, 49, 253, 74),
        checkBox(1003, "Use VMR when available", 17, 48, 93, 10),
        checkBox(1002, "Use VMR7 on XP", 38, 62, 68, 10),
        ltext(IDC_STATIC, "Preferred  Hardware Deinterlacing:", 23, 84, 113, 17),
        comboBox(1050, 138, 83, 113, 73),
        ltext(IDC_STATIC, "Alternative Deinterlacing Method:", 23, 102, 108, 8),
        comboBox(1058, 138, 101, 73, 69),
        checkBox(1014, "Use DScaler Deinterlace Filter:", 17, 130, 110, 10),
        comboBox(1052, 138, 129, 84, 78),
        checkBox(1015, "Use FFDShow with Preset:", 17, 147, 110, 10),
        comboBox(1053, 138, 147, 84, 78),
    };
    return t;
}

// Lists 1050, 1051 and 1052 must stay consecutive and in the order tuner, S-Video, composite,
// because OnInitDialog reaches them as 1050 + k with k from 0 to 2.
plat::DialogTemplate SetAudioTemplate() {
    plat::DialogTemplate t = PageTemplate(IDD_SET_AUDIO, 280, 200);
    t.controls = {
        groupBox(IDC_STATIC, "Map Audio Inputs:", 6, 3, 267, 79),
        ltext(IDC_STATIC, "Video Input ->", 63, 16, 75, 10),
        ltext(IDC_STATIC, "Use Audio Input", 142, 16, 102, 10),
        ltext(IDC_STATIC, "Tuner:", 63, 31, 22, 8),
        comboBox(1050, 142, 30, 78, 45),
        ltext(IDC_STATIC, "Super Video:", 63, 48, 42, 8),
        comboBox(1051, 142, 47, 78, 43),
        ltext(IDC_STATIC, "Composite Video:", 63, 65, 56, 8),
        comboBox(1052, 142, 64, 78, 37),
        groupBox(IDC_STATIC, "TV Audio", 6, 82, 267, 29),
        checkBox(1003, "Force Audio Type:", 64, 92, 72, 10),
        comboBox(1055, 142, 92, 78, 37),
        groupBox(IDC_STATIC, "PVR/MPEG2 Cards", 6, 111, 267, 29),
        ltext(IDC_STATIC, "Audio Renderer:", 65, 124, 54, 8),
        comboBox(1054, 124, 122, 134, 53),
        groupBox(IDC_STATIC, "Non PVR/MPEG2 Cards", 6, 143, 268, 44),
        ltext(IDC_STATIC, "Sound Card Connection:", 41, 153, 79, 8),
        comboBox(1053, 124, 151, 78, 53),
        checkBox(1002, "Use Sound card Hardware for Mute.\nNeeded For most of the Cards.", 123, 168, 132, 17,
                 plat::BS_MULTILINE),
    };
    return t;
}

plat::DialogTemplate SetChannelsTemplate() {
    plat::DialogTemplate t = PageTemplate(IDD_SET_CHANNELS, 281, 170);
    t.controls = {
        groupBox(IDC_STATIC, "Channel changing", 6, 3, 267, 49),
        checkBox(1003, "Mute sound", 18, 16, 53, 10),
        ltext(IDC_STATIC, "Delay size:", 154, 17, 36, 8),
        editText(1030, 193, 15, 19, 12),
        ltext(IDC_STATIC, "ms", 216, 17, 10, 8),
        checkBox(1015, "Use direct frequency change", 18, 34, 105, 10),
    };
    return t;
}

plat::DialogTemplate SetRecordingTemplate() {
    plat::DialogTemplate t = PageTemplate(IDD_SET_RECORDING, 280, 192);
    t.controls = {
        groupBox(IDC_STATIC, "Recorder", 6, 3, 267, 86),
        ltext(IDC_STATIC, "Recorded video path:", 15, 16, 70, 8),
        editText(1080, 15, 26, 232, 12),
        pushButton(1070, "...", 249, 26, 18, 13),
        ltext(IDC_STATIC, "File name template:", 15, 45, 64, 8),
        comboBox(1054, 15, 55, 222, 101),
        checkBox(1016, "Save Screen Capture", 15, 72, 84, 10),
        checkBox(1002, "Save in Program Directory", 106, 72, 99, 10),
        groupBox(IDC_STATIC, "Timeshifting", 6, 91, 267, 56),
        ltext(IDC_STATIC, "Timeshifting backup path (leave empty for default):", 15, 102, 166, 8),
        editText(1082, 15, 112, 232, 12),
        pushButton(1072, "...", 250, 112, 18, 13),
        ltext(IDC_STATIC, "Backup size:", 15, 129, 39, 8),
        editText(1030, 59, 128, 22, 12),
        ltext(IDC_STATIC, "minutes", 89, 130, 26, 8),
        groupBox(IDC_STATIC, "Compression", 6, 148, 267, 29),
        ltext(IDC_STATIC, "Type:", 16, 160, 20, 8),
        comboBox(1050, 39, 159, 90, 72),
        pushButton(1090, "Video Settings...", 136, 158, 61, 14),
        pushButton(1091, "Audio Setting...", 206, 158, 61, 14),
    };
    return t;
}

// ---- page basics ----

plat::LResult CSetPage::windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) {
    if (msg == plat::WM_COMMAND) {
        const int id = plat::loWord(wParam), code = plat::hiWord(wParam);
        // The sheet runs OK itself; a page ignores its own IDOK and IDCANCEL.
        if (id == plat::IDOK || id == plat::IDCANCEL) return 0;
        // The page's own handler comes first; a command it answers with true goes no further, and
        // one it declines reaches the base dialog.
        if (OnCommand(id, code)) return 0;
    }
    return plat::Dialog::windowProc(msg, wParam, lParam);
}

bool CSetPage::Checked(int id) const { return isDlgButtonChecked(id) == plat::BST_CHECKED; }
// A control that does not exist counts as disabled. The OnOK methods use this to see whether a
// setting applied at all, so greying out a control also decides what OK stores.
bool CSetPage::Enabled(int id) const {
    plat::Control* c = control(id);
    return c && c->isEnabled();
}
void CSetPage::Enable(int id, bool on) {
    if (plat::Control* c = control(id)) c->enable(on);
}
void CSetPage::Check(int id, bool on) { checkDlgButton(id, on ? plat::BST_CHECKED : plat::BST_UNCHECKED); }
ComboBox* CSetPage::Combo(int id) const { return controlAs<ComboBox>(id); }
// The default comes back both for a missing list and for one without a selection, so callers need
// no check of their own.
int64_t CSetPage::SelectedData(int id, int64_t def) const {
    ComboBox* c = Combo(id);
    const int sel = c ? c->getCurSel() : -1;
    return sel < 0 ? def : c->getItemData(sel);
}

// ---- General ----

CSetGeneral::CSetGeneral() : CSetPage(SetGeneralTemplate()) {}

bool CSetGeneral::OnCommand(int id, int code) {
    if (id == 1097 && code == plat::BN_CLICKED) {
        OnFilterSettings();
        return true;
    }
    return false;
}

bool CSetGeneral::OnInitDialog() {
    CTVCont& tv = *m_pTV;
    // Without the stream buffer sink the box is greyed out and left clear, and OnOK then stores
    // false for m_bUseSBE.
    if (tv.CheckStreamBufferSink())
        Check(1004, tv.m_bUseSBE);
    else
        Enable(1004, false);
    Check(1005, tv.m_bForceMPEG2);
    setDlgItemText(1030, Decimal(tv.GetSettingInt("TV", "GapPlay", 1)));
    setDlgItemText(1032, Decimal(tv.m_nGapSBE));

    ComboBox* list = Combo(1050);
    // The data is attached at the position addString returns, so the entries can be any subset of
    // the filters and still be identified by their enum value.
    auto add = [&](const char* text, int64_t value) { list->setItemData(list->addString(text), value); };
    if (tv.m_pCaptureFilter) add("Video Capture", kVideoCapture);
    if (tv.m_pAudioCaptureFilter) add("Audio Capture", kAudioCapture);
    // The plain name is enough while there is one crossbar; a second one makes the video and audio
    // names necessary.
    if (tv.m_pCrossbarFilter) add(tv.m_pCrossbarFilter2 ? "Video Crossbar" : "Crossbar", kVideoCrossbar);
    if (tv.m_pCrossbarFilter2) add("Audio Crossbar", kAudioCrossbar);
    if (tv.m_pVideoFilter) add("Video Out", kVideoOut);
    if (tv.m_pAudioFilter) add("Audio Out", kAudioOut);
    if (tv.m_pVideoDecFilter) add("Video Decoder", kVideoDecoder);
    if (tv.m_pAudioDecFilter) add("Audio Decoder", kAudioDecoder);
    if (tv.m_pTunerFilter) add("TV Tuner", kTvTuner);
    if (tv.m_pTvAudioFilter) add("TV Audio", kTvAudio);
    list->setCurSel(0);

    // The decoder lists: the known decoders by their shown names, the current choice
    // selected; a name the table lacks is kept as a last entry of its own.
    auto fill = [this](int id, const CDecoderRow* rows, size_t n, const std::string& current,
                       std::vector<std::string>& names) {
        ComboBox* c = Combo(id);
        names.clear();
        int sel = -1;
        for (size_t i = 0; i < n; ++i) {
            // names runs parallel to the entries of the list: OnOK turns the selected position
            // into a filter name through it. Whatever is skipped or added here must be skipped or
            // added in both.
            if (c->findStringExact(-1, rows[i].display) >= 0) continue;  // one entry per shown name
            c->addString(rows[i].display);
            names.push_back(rows[i].filter);
            if (sel < 0 && current == rows[i].filter) sel = int(names.size()) - 1;
        }
        // The current filter may belong to a row skipped above because its shown name was already
        // listed. The entry carrying that shared name is then selected, so the filter is not added
        // again as an unknown one.
        for (size_t i = 0; i < n && sel < 0; ++i)
            if (current == rows[i].filter) sel = c->findStringExact(-1, rows[i].display);
        if (sel < 0 && !current.empty()) {
            c->addString(current);
            names.push_back(current);
            sel = int(names.size()) - 1;
        }
        // With no current choice sel is still -1 and the list shows nothing selected; OnOK then
        // leaves the stored decoder name alone.
        c->setCurSel(sel);
    };
    fill(1051, kVideoDecoders, std::size(kVideoDecoders), tv.m_sMPEG2VideoDecoder, m_aVideoDecoders);
    fill(1052, kAudioDecoders, std::size(kAudioDecoders), tv.m_sMPEG2AudioDecoder, m_aAudioDecoders);
    return true;
}

void CSetGeneral::OnOK() {
    CTVCont& tv = *m_pTV;
    tv.m_bUseSBE = Enabled(1004) && Checked(1004);
    tv.m_bForceMPEG2 = Checked(1005);
    const int32_t gapPlay = std::max(0, LeadingInt(getDlgItemText(1030)));
    // The gap is handed over only when it differs from the stored setting, with a flag to mark it
    // as chosen. With 1 stored, typing 5 sets nGapPlay to 5 and the flag; leaving 1 sets neither.
    // Negative input counts as 0.
    if (gapPlay != tv.GetSettingInt("TV", "GapPlay", 1)) {
        tv.m_settingsSheet.nGapPlay = gapPlay;
        tv.m_settingsSheet.bGapPlayChosen = true;
    }
    tv.m_nGapSBE = std::max(0, LeadingInt(getDlgItemText(1032)));
    // A shown page's choice is written even when the graph had filled the same default.
    auto take = [this](int id, const std::vector<std::string>& names, std::string& member) {
        // No selection, or a position without a matching name, changes nothing and returns false,
        // so the chosen flag below is not set.
        const int sel = Combo(id)->getCurSel();
        if (sel >= 0 && size_t(sel) < names.size()) {
            member = names[size_t(sel)];
            return true;
        }
        return false;
    };
    if (take(1051, m_aVideoDecoders, tv.m_sMPEG2VideoDecoder)) tv.m_settingsSheet.bVideoDecoderChosen = true;
    if (take(1052, m_aAudioDecoders, tv.m_sMPEG2AudioDecoder)) tv.m_settingsSheet.bAudioDecoderChosen = true;
}

// Opens the property pages of the filter picked in the list. A crossbar needs a second step: its
// pages can change the routing, so the routes are read back afterwards and stored as the pins of
// the source now in use.
void CSetGeneral::OnFilterSettings() {
    CTVCont& tv = *m_pTV;
    const int64_t which = SelectedData(1050, 0);
    Filter* f = nullptr;
    switch (which) {
    case kVideoCapture: f = tv.m_pCaptureFilter.get(); break;
    case kAudioCapture: f = tv.m_pAudioCaptureFilter.get(); break;
    case kVideoOut: f = tv.m_pVideoFilter.get(); break;
    case kAudioOut: f = tv.m_pAudioFilter.get(); break;
    case kVideoDecoder: f = tv.m_pVideoDecFilter.get(); break;
    case kAudioDecoder: f = tv.m_pAudioDecFilter.get(); break;
    case kTvTuner: f = tv.m_pTunerFilter.get(); break;
    case kTvAudio: f = tv.m_pTvAudioFilter.get(); break;
    // The crossbar cases leave f null on purpose, which takes them past the plain property page
    // call to the blocks that also read the routes.
    case kVideoCrossbar:
    case kAudioCrossbar: break;
    default: return;
    }
    if (f) {
        tv.ShowPropertyPages(tv.m_hHostWnd, f, true);
        return;
    }
    if (which == kVideoCrossbar) {
        tv.ShowPropertyPages(tv.m_hHostWnd, tv.m_pCrossbarFilter.get(), true);
        if (!tv.m_pCrossbarControl) return;
        // The routes are read after the page call returns, so they include what the user changed.
        // If video comes from S-Video input 2 and audio from input 5, m_nSuperVideoPin becomes 2
        // and m_nSuperAudioPin 5. Audio is read from the second crossbar when there is one,
        // otherwise from the first.
        plat::Crossbar* video = tv.m_pCrossbarControl.get();
        const int32_t videoIn = RoutedInput(video, plat::PhysConn_Video_VideoDecoder);
        const int32_t audioIn = RoutedInput(tv.m_pCrossbarControl2 ? tv.m_pCrossbarControl2.get() : video,
                                            plat::PhysConn_Audio_AudioDecoder);
        switch (InputType(video, videoIn)) {
        case plat::PhysConn_Video_Tuner: tv.m_nTunerVideoPin = videoIn, tv.m_nTunerAudioPin = audioIn; break;
        case plat::PhysConn_Video_Composite: tv.m_nCompositeVideoPin = videoIn, tv.m_nCompositeAudioPin = audioIn; break;
        case plat::PhysConn_Video_SVideo: tv.m_nSuperVideoPin = videoIn, tv.m_nSuperAudioPin = audioIn; break;
        default: break;
        }
    } else if (which == kAudioCrossbar) {
        tv.ShowPropertyPages(tv.m_hHostWnd, tv.m_pCrossbarFilter2.get(), true);
        if (!tv.m_pCrossbarControl2) return;
        // Here only the audio pin is stored. The video crossbar is asked just to learn which
        // source is showing; when it is absent both helpers return -1 and no pin changes.
        const int32_t audioIn = RoutedInput(tv.m_pCrossbarControl2.get(), plat::PhysConn_Audio_AudioDecoder);
        const int32_t videoIn = RoutedInput(tv.m_pCrossbarControl.get(), plat::PhysConn_Video_VideoDecoder);
        switch (InputType(tv.m_pCrossbarControl.get(), videoIn)) {
        case plat::PhysConn_Video_Tuner: tv.m_nTunerAudioPin = audioIn; break;
        case plat::PhysConn_Video_Composite: tv.m_nCompositeAudioPin = audioIn; break;
        case plat::PhysConn_Video_SVideo: tv.m_nSuperAudioPin = audioIn; break;
        default: break;
        }
    }
}

// ---- Video ----

CSetVideo::CSetVideo() : CSetPage(SetVideoTemplate()) {}

bool CSetVideo::OnCommand(int id, int code) {
    if (code != plat::BN_CLICKED) return false;
    switch (id) {
    case 1003: OnUseVMR(); return true;
    case 1012: OnCapturePin(); return true;
    case 1014: OnDScaler(); return true;
    default: return false;
    }
}

// Runs on each click and once more at the end of OnInitDialog, so the three dependent controls
// match the box from the start.
void CSetVideo::OnUseVMR() {
    const bool on = Checked(1003);
    for (int id : {1002, 1050, 1058}) Enable(id, on);
}
void CSetVideo::OnCapturePin() { Enable(1013, Checked(1012)); }
void CSetVideo::OnDScaler() { Enable(1052, Checked(1014)); }

bool CSetVideo::OnInitDialog() {
    CTVCont& tv = *m_pTV;
    Check(1003, tv.m_bUseVMR);
    Check(1006, tv.m_bEnableCC);
    // A pin of -1 means there is no such output to switch to: the box is disabled, and OnOK then
    // stores false.
    if (tv.m_nPVR350VideoPin == -1)
        Enable(1007, false);
    else
        Check(1007, tv.m_bUseTVOut);
    Enable(1002, tv.m_bUseVMR);
    // The VMR7 choice is shown only while the VMR is in use. OnOK follows the same rule and leaves
    // m_bForceVMR7 untouched when the VMR is switched off, so the earlier choice is kept.
    if (tv.m_bUseVMR) Check(1002, tv.m_bForceVMR7);
    if (HardwareSource(tv)) {
        // The disabled capture pin box makes OnOK skip both m_bForceCapturePin and m_bUseSmartTee.
        // It also stays unchecked, so the OnCapturePin call at the end does not enable the Smart
        // Tee box again.
        Enable(1012, false);
        Enable(1013, false);
    } else {
        Check(1012, tv.m_bForceCapturePin);
        Enable(1013, tv.m_bForceCapturePin);
        if (tv.m_bForceCapturePin) Check(1013, tv.m_bUseSmartTee);
    }

    // DScaler's deinterlace modes.
    const bool dscaler = tv.m_pDeinterlace && !tv.m_bDVCR &&
                         ((!tv.m_bPreviewPath && !tv.m_bUseSmartTee) || tv.m_bEncodedStream);
    // The filter can be used when it exists, the source is not DV, and the picture either runs
    // through neither the preview path nor the Smart Tee or is an encoded stream. In other cases
    // the disabled box makes OnOK keep the stored deinterlace type.
    if (!dscaler) {
        Enable(1014, false);
        Enable(1052, false);
    } else {
        static const std::pair<const char*, int32_t> kModes[] = {
            {"Bob", 1021}, {"Weave", 1020}, {"Blended Clipping", 1023}, {"Two Frame", 1022},
            {"Field Bob", 1024}, {"Pass-Through", 2000}};
        ComboBox* c = Combo(1052);
        for (const auto& [name, value] : kModes) c->setItemData(c->addString(name), value);
        Check(1014, tv.m_nDeinterlaceType != 0);
        // Type 0 means the filter is off. The list still gets its first entry selected, so ticking
        // the box gives a valid mode at once.
        if (tv.m_nDeinterlaceType == 0) {
            c->setCurSel(0);
        } else {
            for (int i = 0; i < c->getCount(); ++i)
                if (c->getItemData(i) == tv.m_nDeinterlaceType) c->setCurSel(i);
        }
    }

    // The renderer's deinterlacing: "None", then its modes by technique name.
    m_aModeIds.clear();
    // Without a VMR filter both lists stay empty. OnOK recognises this by a selection of -1 in the
    // first and a count of 0 in the second, and keeps the stored values.
    if (tv.m_bUseVMR && tv.m_pVideoFilter) {
        ComboBox* alt = Combo(1058);
        // The order of these three entries is fixed: OnOK maps positions 0, 1 and 2 back to 1, 2
        // and 4 without reading the item data.
        alt->setItemData(alt->addString("Next Best"), 1);
        alt->setItemData(alt->addString("Bob"), 2);
        alt->setItemData(alt->addString("Weave"), 4);
        for (int i = 0; i < alt->getCount(); ++i)
            if (alt->getItemData(i) == tv.m_nVMRDeinterlaceAlter) alt->setCurSel(i);
        ComboBox* pref = Combo(1050);
        pref->addString("None");
        std::vector<std::pair<plat::Guid, uint32_t>> modes;
        int32_t current = -1;
        tv.RendererDeinterlaceModes(tv.m_pVideoFilter.get(), &modes, &current);
        for (const auto& [id, technique] : modes) {
            pref->addString(DeinterlaceTechniqueName(technique));
            m_aModeIds.push_back(id.toString());
        }
        // "None" takes position 0, so each mode sits one place after its index in m_aModeIds. A
        // current mode of 2 selects entry 3, and OnOK reads m_aModeIds[2] for it; a current of -1
        // selects "None".
        pref->setCurSel(current + 1);
    }

    // ffdshow presets.
    if (!tv.m_pFFDShow) {
        Enable(1015, false);
        Enable(1053, false);
    } else {
        Enable(1015, true);
        Check(1015, !tv.m_sFFDPreset.empty());
        // A copy of ffdshow already in use is preferred, since its presets can be read without
        // touching the graph. Otherwise the held filter serves.
        Ref<Filter> found = tv.FindFFDShow();
        Ref<Filter> f = found ? found : tv.m_pFFDShow;
        // The held filter joins the graph just for reading the presets, and only if it is in no
        // graph yet. The same flag controls its removal below, so the graph ends up with the
        // filters it had before.
        const bool added = !found && tv.m_pGraph && !tv.m_pFFDShow->graph();
        if (added) tv.m_pGraph->addFilter(tv.m_pFFDShow, "ffdshow Video Decoder");
        if (auto* dec = Face<ffdshow::IffdshowDecVideo>(f)) {
            if (added) dec->initPresets();
            uint32_t count = 0;
            dec->getNumPresets(&count);
            std::string active;
            dec->getActivePresetName(&active);
            ComboBox* c = Combo(1053);
            // A remembered preset that is no longer listed falls back to the first entry. With no
            // presets at all the list offers "default", the name OnOK also falls back to.
            int remembered = 0;
            for (uint32_t i = 0; i < count; ++i) {
                std::string name;
                dec->getPresetName(i, &name);
                c->addString(name);
                if (name == tv.m_sFFDPreset) remembered = int(i);
            }
            if (count == 0) c->addString("default");
            c->setCurSel(remembered);
        }
        if (added) tv.m_pGraph->removeFilter(tv.m_pFFDShow);
    }
    OnUseVMR();
    OnCapturePin();
    return true;
}

void CSetVideo::OnOK() {
    CTVCont& tv = *m_pTV;
    tv.m_bUseVMR = Checked(1003);
    if (tv.m_bUseVMR) tv.m_bForceVMR7 = Checked(1002);
    tv.m_bEnableCC = Checked(1006);
    // A disabled box counts as off here, whereas for the capture pin and DScaler below a disabled
    // box keeps the stored value.
    tv.m_bUseTVOut = Enabled(1007) && Checked(1007);
    if (Enabled(1012)) {
        tv.m_bForceCapturePin = Checked(1012);
        if (tv.m_bForceCapturePin) tv.m_bUseSmartTee = Checked(1013);
    }
    // The check box and list share one member: a cleared box stores 0, a ticked one the mode
    // number kept with the selected entry.
    if (Enabled(1014)) tv.m_nDeinterlaceType = Checked(1014) ? int32_t(SelectedData(1052, -1)) : 0;
    if (tv.m_bUseVMR) {
        const int alt = Combo(1058)->getCurSel();
        if (alt >= 0 && alt <= 2) tv.m_nVMRDeinterlaceAlter = alt == 0 ? 1 : alt == 1 ? 2 : 4;
        ComboBox* pref = Combo(1050);
        if (pref->getCount() > 0) {
            const int p = pref->getCurSel();
            // "None" alone means no mode could be listed: the stored preference stays.
            if (p == 0 && !m_aModeIds.empty()) {
                // An all-zero id stands for "None", the choice of no preferred mode.
                tv.m_guidVMRDeinterlace = plat::Guid{};
            } else if (p > 0 && size_t(p - 1) < m_aModeIds.size() && !m_aModeIds[size_t(p - 1)].empty()) {
                // The id was kept as text, so it has to be parsed again; if that fails the stored
                // preference remains.
                if (auto g = plat::Guid::parse(m_aModeIds[size_t(p - 1)])) tv.m_guidVMRDeinterlace = *g;
            }
        }
    }
    if (Enabled(1015)) {
        if (!Checked(1015)) {
            tv.m_sFFDPreset.clear();
        } else {
            ComboBox* c = Combo(1053);
            if (c->getCurSel() >= 0) tv.m_sFFDPreset = c->getLBText(c->getCurSel());
            // An empty preset name means ffdshow is off, so a ticked box must never store one.
            if (tv.m_sFFDPreset.empty()) tv.m_sFFDPreset = "default";
            // The preset takes effect at once when FindFFDShow finds a filter; otherwise the name
            // is just stored.
            if (Ref<Filter> f = tv.FindFFDShow())
                if (auto* dec = Face<ffdshow::IffdshowDecVideo>(f)) dec->setActivePreset(tv.m_sFFDPreset, 0);
        }
    }
}

// ---- Audio ----

CSetAudio::CSetAudio() : CSetPage(SetAudioTemplate()) {}

bool CSetAudio::OnInitDialog() {
    CTVCont& tv = *m_pTV;
    if (plat::Crossbar* xbar = tv.GetCrossbar()) {
        int32_t outs = 0, ins = 0;
        xbar->getPinCounts(&outs, &ins);
        int sel[3] = {0, 0, 0};
        // The order of these pins must match lists 1050 to 1052: tuner, S-Video, composite.
        const int32_t want[3] = {tv.m_nTunerAudioPin, tv.m_nSuperAudioPin, tv.m_nCompositeAudioPin};
        for (int32_t j = 0; j < ins; ++j) {
            int32_t related = 0, type = 0;
            if (plat::failed(xbar->getPinInfo(true, j, &related, &type))) continue;
            const char* text = type == plat::PhysConn_Audio_Tuner  ? "Tuner Audio In"
                               : type == plat::PhysConn_Audio_Line ? "Line In"
                                                                   : nullptr;
            if (!text) continue;
            // Every audio input is offered for all three video sources, with its pin number as
            // item data. If pin 1 is the tuner audio and pin 2 a line input, the entries are at
            // positions 0 and 1; a stored pin of 2 selects position 1, and OnOK reads 2 back.
            for (int k = 0; k < 3; ++k) {
                ComboBox* c = Combo(1050 + k);
                const int pos = c->addString(text);
                c->setItemData(pos, j);
                if (j == want[k]) sel[k] = pos;
            }
        }
        // Without a crossbar or without audio inputs the lists are empty. OnOK tests the same
        // count, so the stored pins survive.
        if (Combo(1050)->getCount() > 0)
            for (int k = 0; k < 3; ++k) Combo(1050 + k)->setCurSel(sel[k]);
    }
    // Sound-card lines: inputs of the audio capture filter with an input mixer. The media
    // layer's capture pins carry none, so the list stays empty and the line is kept.
    m_nSoundCardPos = -1;

    ComboBox* renderers = Combo(1054);
    int rsel = 0;
    for (const plat::DeviceMoniker& m : tv.m_aAudioRenderers) {
        const std::string name = m.property("FriendlyName");
        // Renderers are stored and matched by friendly name, so a device without one cannot be
        // offered. A stored name that is not found selects the first entry.
        if (name.empty()) continue;
        const int pos = renderers->addString(name);
        if (name == tv.m_sAudioRenderName) rsel = pos;
    }
    if (renderers->getCount() > 0) renderers->setCurSel(rsel);

    if (tv.m_pTvAudioControl) {
        Check(1003, tv.m_nTunerAudioMode != 0);
        int32_t modes = 0;
        tv.m_pTvAudioControl->getAvailableModes(&modes);
        ComboBox* c = Combo(1055);
        static const std::pair<const char*, int32_t> kModes[] = {
            {"Mono", 1}, {"Stereo", 2}, {"SAP", 16}, {"SAP 1", 32}, {"SAP 2", 64}};
        for (const auto& [name, bit] : kModes) {
            // The available modes are a bit mask: 19 is 1 + 2 + 16 and lists Mono, Stereo and SAP.
            // The entry matching the stored mode is selected after this loop and replaces the
            // selection made inside it, so a stored 16 ends on SAP at position 2.
            if (!(modes & bit)) continue;
            const int pos = c->addString(name);
            c->setItemData(pos, bit);
            if (bit == 1) c->setCurSel(0);
            if (bit == 2) c->setCurSel(1);
        }
        for (int i = 0; i < c->getCount(); ++i)
            if (c->getItemData(i) == tv.m_nTunerAudioMode) c->setCurSel(i);
    } else {
        // With no TV audio control the list is disabled, which makes OnOK keep the stored mode
        // whatever the check box says.
        Enable(1055, false);
    }
    Check(1002, tv.m_bUseHardwareMute);
    return true;
}

void CSetAudio::OnOK() {
    CTVCont& tv = *m_pTV;
    if (Combo(1050)->getCount() > 0) {
        tv.m_nTunerAudioPin = int32_t(SelectedData(1050, -1));
        tv.m_nSuperAudioPin = int32_t(SelectedData(1051, -1));
        tv.m_nCompositeAudioPin = int32_t(SelectedData(1052, -1));
    }
    // The source now in use is selected again after the new audio pins are stored, so this order
    // matters if a changed mapping is to apply to it. Equal pins are resolved in the order tuner,
    // composite, S-Video.
    if (tv.m_nDefaultPin == tv.m_nTunerVideoPin)
        tv.GoTuner(false);
    else if (tv.m_nDefaultPin == tv.m_nCompositeVideoPin)
        tv.GoCVideo(false);
    else if (tv.m_nDefaultPin == tv.m_nSuperVideoPin)
        tv.GoSVideo(false);
    ComboBox* renderers = Combo(1054);
    if (renderers->getCurSel() >= 0) tv.m_sAudioRenderName = renderers->getLBText(renderers->getCurSel());
    if (Enabled(1055)) {
        if (!Checked(1003)) {
            // Mode 0 means that no audio type is forced, and nothing is sent to the tuner in that
            // case. A chosen mode is stored and also sent at once.
            tv.m_nTunerAudioMode = 0;
        } else if (Combo(1055)->getCurSel() >= 0) {
            tv.m_nTunerAudioMode = int32_t(SelectedData(1055, 0));
            if (tv.m_pTvAudioControl) tv.m_pTvAudioControl->putTvAudioMode(tv.m_nTunerAudioMode);
        }
    }
    tv.m_bUseHardwareMute = Checked(1002);
}

// ---- Channels ----

CSetChannels::CSetChannels() : CSetPage(SetChannelsTemplate()) {}

bool CSetChannels::OnInitDialog() {
    CTVCont& tv = *m_pTV;
    // The values channel changing reads: the current tune profile's.
    CTVTuneProfile* p = tv.m_pCurProfile;
    // Without a tune profile the page shows a cleared box and a delay of 0, and OnOK stores
    // nothing.
    Check(1003, p && p->m_bMuteChannelChange);
    setDlgItemText(1030, Decimal(p ? p->m_nDelayChannelChange : 0));
    const bool table = !tv.m_aAutoTune.empty();
    // Direct frequency change needs the auto-tune table. While that is empty the box is disabled
    // and OnOK leaves the profile's m_bUseFreqs as it was.
    Enable(1015, table);
    if (table) Check(1015, p && p->m_bUseFreqs);
    return true;
}

void CSetChannels::OnOK() {
    CTVTuneProfile* p = m_pTV->m_pCurProfile;
    if (!p) return;
    p->m_bMuteChannelChange = Checked(1003);
    p->m_nDelayChannelChange = LeadingInt(getDlgItemText(1030));
    if (Enabled(1015)) p->m_bUseFreqs = Checked(1015);
}

// ---- Recording ----

namespace {
// The position in this table is what m_nRecordedFileTemplate holds. Reordering entries or
// inserting one in the middle would change the meaning of a stored number.
const char* const kTemplates[] = {"pvrYYYYMMDDHHMMSS-CH", "Program _YYYYMMDDHHMMSS-CH",
                                  "Program _YYYY MM DD HH_MM_SS-CH", "Program _Mon DD YYYY HH_MM_SS-CH",
                                  "Program _Subtitle"};
// Bits of m_nCapabilities, tested separately; with both set the value has 3 in its low bits and
// both formats are offered.
constexpr uint32_t kCapWMWriter = 1, kCapMpeg2 = 2;
} // namespace

CSetRecording::CSetRecording() : CSetPage(SetRecordingTemplate()) {}

bool CSetRecording::OnCommand(int id, int code) {
    if (id == 1050) {
        // The audio button is updated when the list closes. Other notifications of the list are
        // claimed here without any action.
        if (code == plat::CBN_CLOSEUP) OnTypeChange();
        return true;
    }
    if (code != plat::BN_CLICKED) return false;
    switch (id) {
    case 1070: OnBrowseRecorded(); return true;
    case 1072: OnBrowseBackup(); return true;
    case 1090: OnVideoSettings(); return true;
    case 1091: OnAudioSettings(); return true;
    default: return false;
    }
}

bool CSetRecording::OnInitDialog() {
    CTVCont& tv = *m_pTV;
    setDlgItemText(1080, tv.m_sRecordedPath);
    setDlgItemText(1082, tv.m_sSBEPath);
    ComboBox* names = Combo(1054);
    for (const char* t : kTemplates) names->addString(t);
    names->setCurSel(tv.m_nRecordedFileTemplate);
    Check(1016, tv.m_bSaveScreenCap);
    Check(1002, tv.m_bSaveInProgDir);

    ComboBox* type = Combo(1050);
    auto add = [&](const char* text, int64_t value) {
        const int pos = type->addString(text);
        type->setItemData(pos, value);
        return pos;
    };
    if (HardwareSource(tv)) {
        // The type list stays empty for these sources, so OnOK finds no selection and stores
        // recording type 0.
        Enable(1050, false);
        Enable(1091, false);
        Enable(1090, false);
    } else if (tv.m_bForceCapturePin && !tv.m_bUseSmartTee && (tv.m_nCapabilities & (kCapWMWriter | kCapMpeg2))) {
        // Positions depend on which formats are offered, so they are remembered. With MPEG2 alone,
        // MPEG2 is at 0 and General at 1: stored type 2 selects 0, type 0 selects 1, and type 1,
        // not offered, stays at the first entry.
        int wm = -1, mpeg = -1;
        if (tv.m_nCapabilities & kCapWMWriter) wm = add("Windows Media", 1);
        if (tv.m_nCapabilities & kCapMpeg2) mpeg = add("MPEG2", 2);
        const int general = add("General", 3);
        int sel = 0;
        if (tv.m_nRecordingType == 1 && wm >= 0)
            sel = wm;
        else if (tv.m_nRecordingType == 2 && mpeg >= 0)
            sel = mpeg;
        else if (tv.m_nRecordingType == 0)
            sel = general;
        type->setCurSel(sel);
        // Windows Media recording leaves the audio button off, the same rule OnTypeChange applies
        // when the user picks another type.
        if ((tv.m_nCapabilities & kCapWMWriter) && tv.m_nRecordingType == 1) Enable(1091, false);
    } else {
        type->setCurSel(add("General", 3));
    }
    setDlgItemText(1030, Decimal(tv.m_nSBESize));
    return true;
}

void CSetRecording::OnOK() {
    CTVCont& tv = *m_pTV;
    // Paths are kept whole, however long.
    tv.m_sRecordedPath = getDlgItemText(1080);
    tv.m_sSBEPath = getDlgItemText(1082);
    tv.m_nRecordedFileTemplate = Combo(1054)->getCurSel();
    tv.m_bSaveScreenCap = Checked(1016);
    tv.m_bSaveInProgDir = Checked(1002);
    const int64_t t = SelectedData(1050, 0);
    // The General entry carries 3 in the list but is stored as 0, as is a missing selection.
    // OnInitDialog reverses this when it selects General for type 0.
    tv.m_nRecordingType = t == 1 ? 1 : t == 2 ? 2 : 0;
    const int32_t size = LeadingInt(getDlgItemText(1030));
    // The buffer is at least 10 minutes: 9, or text without a number, becomes 10, while 25 stays
    // 25.
    tv.m_nSBESize = size > 9 ? size : 10;
}

void CSetRecording::OnTypeChange() { Enable(1091, SelectedData(1050, 0) != 1); }

// Lets the user pick a folder, starting from the text in the edit field. A cancelled or empty
// answer writes the starting folder back, so with dataFolderWhenEmpty set a blank field shows the
// data folder afterwards.
void CSetRecording::Browse(int editId, const char* title, bool dataFolderWhenEmpty) {
    std::string start = getDlgItemText(editId);
    if (dataFolderWhenEmpty && plat::trim(start).empty()) start = m_pTV->m_sDataFolder;
    std::string chosen = start;
    if (std::optional<std::string> picked = plat::browseForFolder(handle(), title, start); picked && !picked->empty())
        chosen = *picked;
    setDlgItemText(editId, chosen);
}

void CSetRecording::OnBrowseRecorded() { Browse(1080, "Save in Folder...", false); }
void CSetRecording::OnBrowseBackup() { Browse(1082, "SBE Backup Folder...", true); }

// Chooses which settings to open, first match first: the DV encoder's pages, then the ASF writer's
// for Windows Media, and otherwise the codec dialog. Results of the codec dialog go straight into
// the control without waiting for the sheet's OK.
void CSetRecording::OnVideoSettings() {
    CTVCont& tv = *m_pTV;
    const int64_t t = SelectedData(1050, 0);
    if (tv.m_pDVEncoder) {
        // With a stream buffer sink the encoder's pages open whatever type is selected. The source
        // is stopped while they are open and run again afterwards, so the early return must stay
        // behind the restart.
        if (tv.m_pStreamBufferSink) {
            if (tv.m_pSourceMediaControl) tv.m_pSourceMediaControl->stop();
            tv.ShowPropertyPages(tv.m_hHostWnd, tv.m_pDVEncoder.get(), true);
            if (tv.m_pSourceMediaControl) tv.m_pSourceMediaControl->run();
            return;
        }
        if (t == 2) {
            tv.ShowPropertyPages(tv.m_hHostWnd, tv.m_pDVEncoder.get(), true);
            return;
        }
    }
    if (tv.m_pAsfWriterFilter && t == 1) {
        // The writer's own pages hold its profile and options while it sits in the graph.
        const bool added = tv.m_pGraph && !tv.m_pAsfWriterFilter->graph();
        if (added) tv.m_pGraph->addFilter(tv.m_pAsfWriterFilter, "ASF");
        tv.ShowPropertyPages(tv.m_hHostWnd, tv.m_pAsfWriterFilter.get(), false);
        // Undoes the temporary addition; a writer that was already in a graph stays there.
        if (added) tv.m_pGraph->removeFilter(tv.m_pAsfWriterFilter);
        return;
    }
    CVideoCodecs dlg;
    dlg.m_pBuilder = tv.m_pBuilder;
    // The dialog starts from the present codec only when there is one; otherwise it keeps its own
    // defaults.
    if (tv.m_pVideoCodec) {
        dlg.m_sCodec = tv.m_sVideoCodec;
        dlg.m_nKeyFrame = tv.m_nVideoCodecKeyFrame;
        dlg.m_nPFrame = tv.m_nVideoCodecPFrame;
        dlg.m_nQuality = tv.m_nVideoCodecQuality;
    }
    // Anything but OK leaves the earlier codec and its values as they were, since nothing is
    // copied back before this point.
    if (dlg.DoModal(m_hOwner) != plat::IDOK) return;
    // A codec chosen in this dialog belongs to the General type, which is 0. If the sheet is then
    // closed with OK, the page's OnOK sets the type again from the list.
    tv.m_nRecordingType = 0;
    tv.m_pVideoCodec = dlg.m_pFilter;
    tv.m_sVideoCodec = dlg.m_sCodec;
    tv.m_nVideoCodecKeyFrame = dlg.m_nKeyFrame;
    tv.m_nVideoCodecPFrame = dlg.m_nPFrame;
    tv.m_nVideoCodecQuality = dlg.m_nQuality;
}

void CSetRecording::OnAudioSettings() {
    CTVCont& tv = *m_pTV;
    // The second DV encoder has pages of its own for MPEG2 recording; in other cases the audio
    // codec dialog opens.
    if (tv.m_pDVEncoder2 && SelectedData(1050, 0) == 2) {
        tv.ShowPropertyPages(tv.m_hHostWnd, tv.m_pDVEncoder2.get(), true);
        return;
    }
    CAudioCodecs dlg;
    dlg.m_pBuilder = tv.m_pBuilder;
    if (tv.m_pAudioCodec) {
        dlg.m_sCodec = tv.m_sAudioCodec;
        dlg.m_nFrequency = tv.m_nAudioCodecFrequency;
        dlg.m_nChannels = tv.m_nAudioCodecChannels;
        dlg.m_nBytesPerSample = tv.m_nAudioCodecBytesPerSample;
        dlg.m_nBytesPerSec = tv.m_nAudioCodecBytesPerSec;
    }
    if (dlg.DoModal(m_hOwner) != plat::IDOK) return;
    // As with the video codec, the choice switches recording to the General type and is in force
    // even if the sheet is cancelled.
    tv.m_nRecordingType = 0;
    tv.m_pAudioCodec = dlg.m_pFilter;
    tv.m_sAudioCodec = dlg.m_sCodec;
    tv.m_nAudioCodecFrequency = dlg.m_nFrequency;
    tv.m_nAudioCodecChannels = dlg.m_nChannels;
    tv.m_nAudioCodecBytesPerSample = dlg.m_nBytesPerSample;
    tv.m_nAudioCodecBytesPerSec = dlg.m_nBytesPerSec;
}

// ---- the sheet ----

CCSettings::CCSettings() : plat::Dialog(SettingsTemplate()) {}

CCSettings::~CCSettings() {
    // The pages are children of the sheet's tab control: they go first.
    for (int i = 4; i >= 0; --i)
        if (Page(i)->exists()) Page(i)->destroy();
}

// The order must match the tab names inserted in OnInitDialog, because the selected tab is used as
// the index. An index outside 0 to 4, such as -1 for no tab, gives null, which OnTabChange checks.
CSetPage* CCSettings::Page(int index) {
    switch (index) {
    case 0: return &m_General;
    case 1: return &m_Video;
    case 2: return &m_Audio;
    case 3: return &m_Channels;
    case 4: return &m_Recording;
    default: return nullptr;
    }
}

bool CCSettings::OnInitDialog() {
    auto* tabs = controlAs<plat::TabControl>(IDC_SETTINGS_TABS);
    int i = 0;
    for (const char* name : {"General", "Video", "Audio", "Channels", "Recording"}) tabs->insertItem(i++, name);
    for (int k = 0; k < 5; ++k) {
        // Each page needs these two pointers before it is created, as its OnInitDialog reads the
        // control's settings through m_pTV. They are therefore set for all five pages before
        // OnTabChange creates the first one.
        Page(k)->m_pTV = m_pTV;
        Page(k)->m_hOwner = handle();
    }
    tabs->setCurSel(0);
    OnTabChange();
    return true;
}

// Shows the page of the selected tab, creating it the first time. A page that was never opened
// does not exist, so its controls are never filled and OK leaves its settings alone.
void CCSettings::OnTabChange() {
    auto* tabs = controlAs<plat::TabControl>(IDC_SETTINGS_TABS);
    const int sel = tabs->getCurSel();
    for (int k = 0; k < 5; ++k)
        if (Page(k)->exists()) Page(k)->show(plat::SW_HIDE);
    const plat::Rect client = tabs->clientRect();
    CSetPage* page = Page(sel);
    if (!page) return;
    if (!page->exists()) {
        // If creation fails no page is visible, as the others are already hidden; selecting the
        // tab again makes another attempt.
        if (!page->createModeless(tabs->handle(), true)) return;
        // Leaves 5 at the left and right, 25 at the top for the tab labels and 25 at the bottom. A
        // client area of 400 by 300 gives the rectangle 5, 25, 395, 275.
        page->move({5, 25, 5 + client.width() - 10, 25 + client.height() - 50}, true);
    }
    page->show(plat::SW_SHOW);
    page->enable(true);
}

// The pages store their values in tab order, and just those that were opened. This has to happen
// before the dialog ends, while their controls can still be read.
void CCSettings::OnOK() {
    for (int k = 0; k < 5; ++k)
        if (Page(k)->exists()) Page(k)->OnOK();
    EndDialog(plat::IDOK);
}

// No page's OnOK runs, so edits in the controls are dropped. Crossbar pins and codecs stored from
// the pages' buttons were written at once and stay.
void CCSettings::OnCancel() { EndDialog(plat::IDCANCEL); }

plat::LResult CCSettings::windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) {
    if (msg == plat::WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const plat::NMHDR*>(lParam);
        // Both the control number and the notification code are checked, since WM_NOTIFY also
        // carries other messages; those go on to the base dialog.
        if (hdr && hdr->idFrom == IDC_SETTINGS_TABS && hdr->code == plat::TCN_SELCHANGE) {
            OnTabChange();
            return 0;
        }
    }
    if (msg == plat::WM_COMMAND) {
        const int id = plat::loWord(wParam);
        // OK and Cancel answer a plain click only.
        if ((id == plat::IDOK || id == plat::IDCANCEL) && plat::hiWord(wParam) != plat::BN_CLICKED) return 0;
    }
    return plat::Dialog::windowProc(msg, wParam, lParam);
}
