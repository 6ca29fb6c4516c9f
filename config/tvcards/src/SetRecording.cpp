// The Recording and Timeshifting pages of the tuner settings sheet.
#include "confguide/TVCatalogs.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/dialog/control.h"
#include "plat/registry/profile.h"
#include "tv/TunerSettings.h"
#include "tvcards/Codecs.h"
#include "tvcards/TVSettings.h"
#include "tvcards/TunerPages.h"
#include "tvcards/WMProfile.h"

using namespace plat;

namespace {

// The combo row number is what OnApply stores in m_nRecordedFileTemplate and what Fill hands back
// to setCurSel, so the order of these strings is part of the saved settings. Inserting one in the
// middle would make a stored 2 mean a different pattern; a new one belongs at the end.
constexpr const char* kTemplates[] = {"pvrYYYYMMDDHHMMSS-CH", "Program _YYYYMMDDHHMMSS-CH", "Program _YYYY MM DD HH_MM_SS-CH",
                                      "Program _Mon DD YYYY HH_MM_SS-CH", "Program _Subtitle"};
// These numbers travel as combo item data, are compared with the tuner object's RecordingCodecType
// and are saved in m_nRecordingType. Renumbering them would break both the match in Fill and the
// settings already stored.
enum { typeAvi = 0, typeWindowsMedia = 1, typeMpeg2 = 2 };
enum { filterVideoEncoder = 12, filterAudioEncoder = 13, filterMuxer = 14 };

void Check(Dialog& d, int id, bool on) { d.checkDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }

// Turns a missing tuner object into E_POINTER, so the button handlers below can call it without
// testing tv first. The method's return value is dropped; only the HResult comes back.
HResult CallTV(Dispatch* tv, DispId id, auto&&... args) {
    return tv ? invokeHelper<Variant>(tv, id, InvokeKind::Method, nullptr, args...) : E_POINTER;
}

} // namespace

// ---- Recording ----------------------------------------------------------------------------------------

DialogTemplate CSetRecording::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Recording";
    t.cx = 290;
    t.cy = 250;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    // WS_GROUP sits on the first radio button only, which puts the path and catalog choices in one
    // group so that checking one clears the other. The lead-in and lead-out edits leave out
    // ES_NUMBER, which the capture delay has, so a minus sign can be typed there.
    t.controls = {
        radioButton(IDC_USE_PATH, "Use Recorded video path :", 7, 7, 150, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
        editText(IDC_PATH, 14, 19, 244, 12, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_PATH_BROWSE, "...", 262, 19, 20, 12, WS_TABSTOP),
        radioButton(IDC_USE_CATS, "Use Recorded TV catalogs:", 7, 36, 150, 10, BS_AUTORADIOBUTTON),
        editText(IDC_CATS, 14, 48, 244, 12, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_CATS_CHOOSE, "...", 262, 48, 20, 12, WS_TABSTOP),
        ltext(IDC_STATIC, "File name template:", 7, 68, 80, 8),
        comboBox(IDC_TEMPLATE, 90, 66, 168, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        checkBox(IDC_PROG_DIR, "Create in 'Program' directory", 7, 84, 200, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        checkBox(IDC_SCREEN_CAP, "Save Screen capture:", 7, 100, 90, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        editText(IDC_CAP_DELAY, 100, 98, 30, 12, ES_AUTOHSCROLL | ES_NUMBER | WS_TABSTOP),
        ltext(IDC_STATIC, "minutes after recording starts", 134, 100, 120, 8),
        groupBox(IDC_STATIC, "Scheduled recording time adjustment:", 7, 116, 276, 30),
        ltext(IDC_STATIC, "Before start:", 14, 130, 50, 8),
        editText(IDC_LEAD_IN, 66, 128, 36, 12, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "seconds", 106, 130, 30, 8),
        ltext(IDC_STATIC, "After end:", 146, 130, 40, 8),
        editText(IDC_LEAD_OUT, 188, 128, 36, 12, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "seconds", 228, 130, 30, 8),
        ltext(IDC_STATIC, "Compression Type:", 7, 156, 80, 8),
        comboBox(IDC_TYPE, 90, 154, 120, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "During Timeshifting compression type will be MPEG2.", 7, 172, 270, 8),
        pushButton(IDC_VIDEO_SETTINGS, "Video Settings...", 90, 186, 80, 14, WS_TABSTOP),
        pushButton(IDC_AUDIO_SETTINGS, "Audio Settings...", 176, 186, 80, 14, WS_TABSTOP),
    };
    return t;
}

CSetRecording::CSetRecording(CTVSettings& owner) : CTunerSettingsPage(Template(), owner) {
    onCommand(IDC_USE_PATH, [this] { EnablePaths(); });
    onCommand(IDC_USE_CATS, [this] { EnablePaths(); });
    onCommand(IDC_PATH_BROWSE, [this] { OnBrowse(); });
    onCommand(IDC_CATS_CHOOSE, [this] { OnCatalogs(); });
    onCommand(IDC_VIDEO_SETTINGS, [this] { OnVideoSettings(); });
    onCommand(IDC_AUDIO_SETTINGS, [this] { OnAudioSettings(); });
}

LResult CSetRecording::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    // Type combo notifications end here and do not reach the base class. Both a changed selection
    // and a closed list refresh the button captions; the other codes are swallowed with 0.
    if (msg == WM_COMMAND && loWord(wParam) == IDC_TYPE) {
        const int code = hiWord(wParam);
        if (code == CBN_SELCHANGE || code == CBN_CLOSEUP) LabelButtons();
        return 0;
    }
    return CTunerSettingsPage::windowProc(msg, wParam, lParam);
}

// Returns the item data, not the row, because rows shift when a type is not offered: with Windows
// Media missing, MPEG2 sits in row 1 but still yields 2. The answer is -1 for a missing combo, an
// empty list or no selection, and callers treat that as "no type".
int CSetRecording::SelectedType() const {
    auto* c = controlAs<ComboBox>(IDC_TYPE);
    const int sel = c ? c->getCurSel() : -1;
    return sel < 0 ? -1 : static_cast<int>(c->getItemData(sel));
}

// Loads the page from the settings record. Without a record the whole page is disabled, and
// OnApply then skips straight to the base class. The steps at the end matter in order: the radio
// buttons must be set before EnablePaths, which reads them.
void CSetRecording::Fill() {
    CTunerSettings* s = Settings();
    if (!s) {
        DisableAll();
        return;
    }
    // The profile's default folder is written into the record itself, not just shown in the edit,
    // so the record carries it even before OnApply runs.
    if (s->m_sRecordedPath.empty()) s->m_sRecordedPath = appProfile().getString("Settings", "DefRecordingPath", "");
    setDlgItemText(IDC_PATH, s->m_sRecordedPath);
    auto* tmpl = controlAs<ComboBox>(IDC_TEMPLATE);
    tmpl->resetContent();
    for (const char* t : kTemplates) tmpl->addString(t);
    tmpl->setCurSel(s->m_nRecordedFileTemplate);
    Check(*this, IDC_SCREEN_CAP, s->m_bSaveScreenCap);
    Check(*this, IDC_PROG_DIR, s->m_bSaveInProgDir);
    setDlgItemInt(IDC_LEAD_IN, s->m_nRecLeadIn);
    setDlgItemInt(IDC_LEAD_OUT, s->m_nRecLeadOut);
    setDlgItemInt(IDC_CAP_DELAY, s->m_nScreenCapDelay);

    Dispatch* tv = TV();
    const CTvStateSnapshot* snap = s->GetStateSnapshot();
    auto* type = controlAs<ComboBox>(IDC_TYPE);
    type->resetContent();
    // A compression type can be chosen only with a live tuner object whose snapshot shows neither
    // digital mode nor one of the three MPEG2 decoder flags. A null snapshot counts as having none
    // of them set, so the choice stays open.
    m_bCompression = tv && !(snap && (snap->m_bDigitalMode || snap->m_bMPEG2Decoder || snap->m_bMPEG2DecoderGeneric || snap->m_bMPEG2DecoderDVCR));
    if (!m_bCompression) {
        // The type combo was just emptied and stays so here. SelectedType therefore gives -1, and
        // OnApply leaves the stored recording type alone.
        for (int id : {IDC_TYPE, IDC_VIDEO_SETTINGS, IDC_AUDIO_SETTINGS}) EnableItem(id, false);
    } else {
        // Starting from 0 means that if neither property is written, only the AVI entry is offered
        // and, being value 0, it is also the one selected.
        int32_t supported = 0, inUse = 0;
        invokeHelper(tv, tvdisp::SupportedRecordingCodecTypes, InvokeKind::PropertyGet, &supported);
        invokeHelper(tv, tvdisp::RecordingCodecType, InvokeKind::PropertyGet, &inUse);
        auto add = [type](const char* text, int value) { type->setItemData(type->addString(text), value); };
        add("Avi/DivX/XviD", typeAvi);
        // The supported value is a bit mask: bit 1 adds Windows Media and bit 2 adds MPEG2. A
        // value of 3 gives three rows, while 2 gives AVI and MPEG2 only. AVI is added without a
        // test.
        if (supported & 1) add("Windows Media", typeWindowsMedia);
        if (supported & 2) add("MPEG2", typeMpeg2);
        // If the type in use is not among the offered rows, nothing is selected and SelectedType
        // reports -1.
        for (int i = 0; i < type->getCount(); ++i)
            if (type->getItemData(i) == inUse) type->setCurSel(i);
        LabelButtons();
    }
    // The choice between folder and catalogs is not stored by itself: a non-empty catalog list
    // means catalogs. That is why OnApply clears the list when the path button is checked.
    checkRadioButton(IDC_USE_PATH, IDC_USE_CATS, s->m_sRecordedTVCats.empty() ? IDC_USE_PATH : IDC_USE_CATS);
    setDlgItemText(IDC_CATS, s->m_sRecordedTVCats);
    EnablePaths();
}

// Keeps exactly one of the two edit-and-button pairs usable. It reads only the catalog radio
// button, so it serves as the handler for both buttons and as the last step of Fill.
void CSetRecording::EnablePaths() {
    const bool cats = Checked(IDC_USE_CATS);
    EnableItem(IDC_PATH, !cats);
    EnableItem(IDC_PATH_BROWSE, !cats);
    EnableItem(IDC_CATS, cats);
    EnableItem(IDC_CATS_CHOOSE, cats);
}

// For Windows Media one button opens the profile chooser and the audio button is hidden, because
// OnAudioSettings has no branch for that type. Other types, and no selection at all, get both
// buttons back.
void CSetRecording::LabelButtons() {
    Control* video = control(IDC_VIDEO_SETTINGS);
    Control* audio = control(IDC_AUDIO_SETTINGS);
    if (!video || !audio) return;
    if (SelectedType() == typeWindowsMedia) {
        video->setText("Profiles...");
        audio->setText("");
        audio->show(SW_HIDE);
    } else {
        video->setText("Video Settings...");
        audio->setText("Audio Settings...");
        audio->show(SW_SHOW);
    }
}

void CSetRecording::OnBrowse() {
    // A cancelled dialog gives no value and an empty folder is ignored, so in both cases the typed
    // path stays.
    if (auto folder = browseForFolder(handle(), "Save in Folder...", getDlgItemText(IDC_PATH)); folder && !folder->empty())
        setDlgItemText(IDC_PATH, *folder);
}

void CSetRecording::OnCatalogs() {
    CTVCatalogs dlg;
    dlg.m_sText = getDlgItemText(IDC_CATS);
    if (dlg.DoModal(handle()) == IDOK) setDlgItemText(IDC_CATS, dlg.m_sText);
}

// Opens the dialog that suits the selected type. Results confirmed with OK go into the settings
// record at once instead of waiting for OnApply; with no type selected nothing happens.
void CSetRecording::OnVideoSettings() {
    CTunerSettings* s = Settings();
    Dispatch* tv = TV();
    if (!s) return;
    switch (SelectedType()) {
    case typeMpeg2:
        // For MPEG2 the media is stopped around the property sheet only when m_bUseSBE is set. The
        // same flag guards the restart, so the two calls stay paired as long as the flag does not
        // change meanwhile.
        if (s->m_bUseSBE) CallTV(tv, tvdisp::StopMedia);
        CallTV(tv, tvdisp::ShowFilterPropertySheet, int32_t(handle()), int32_t(filterVideoEncoder));
        if (s->m_bUseSBE) CallTV(tv, tvdisp::RunMedia);
        break;
    case typeWindowsMedia: {
        CWMProfile dlg;
        dlg.FromSetting(s->m_sWMProfile);
        if (dlg.DoModal(handle()) == IDOK) s->m_sWMProfile = dlg.ToSetting();
        break;
    }
    case typeAvi: {
        // The AVI branch stops the media before the codec dialog and runs it again after the
        // dialog closes, whether by OK or Cancel. An early exit added between the two calls would
        // leave playback stopped.
        CallTV(tv, tvdisp::StopMedia);
        CVideoCodecs dlg;
        if (const CTvStateSnapshot* snap = s->GetStateSnapshot()) dlg.m_pBuilder = snap->m_pBuilder;
        dlg.m_sName = s->m_sVideoCodec;
        dlg.m_nKeyFrame = s->m_nVideoCodecKeyFrame;
        dlg.m_nPFrame = s->m_nVideoCodecPFrame;
        dlg.m_nQuality = s->m_nVideoCodecQuality;
        if (dlg.DoModal(handle()) == IDOK) {
            // Accepting a codec also makes AVI the recording type in the record, even if the user
            // never applies the page.
            s->m_nRecordingType = typeAvi;
            s->m_sVideoCodec = dlg.m_sName;
            s->m_nVideoCodecKeyFrame = dlg.m_nKeyFrame;
            s->m_nVideoCodecPFrame = dlg.m_nPFrame;
            s->m_nVideoCodecQuality = dlg.m_nQuality;
        }
        CallTV(tv, tvdisp::RunMedia);
        break;
    }
    default: break;
    }
}

void CSetRecording::OnAudioSettings() {
    CTunerSettings* s = Settings();
    Dispatch* tv = TV();
    if (!s) return;
    // This test comes before the type: with m_bUseSBE set, the muxer's property sheet opens
    // whichever compression type is selected. Only without it does MPEG2 lead to the audio encoder
    // and the rest to the codec dialog.
    if (s->m_bUseSBE) {
        CallTV(tv, tvdisp::ShowFilterPropertySheet, int32_t(handle()), int32_t(filterMuxer));
    } else if (SelectedType() == typeMpeg2) {
        CallTV(tv, tvdisp::ShowFilterPropertySheet, int32_t(handle()), int32_t(filterAudioEncoder));
    } else {
        CAudioCodecs dlg;
        if (const CTvStateSnapshot* snap = s->GetStateSnapshot()) dlg.m_pBuilder = snap->m_pBuilder;
        dlg.m_sName = s->m_sAudioCodec;
        dlg.m_nFrequency = s->m_nAudioCodecFrequency;
        dlg.m_nChannels = s->m_nAudioCodecChannels;
        dlg.m_nBytesPerSample = s->m_nAudioCodecBytesPerSample;
        dlg.m_nBytesPerSec = s->m_nAudioCodecBytesPerSec;
        if (dlg.DoModal(handle()) == IDOK) {
            s->m_nRecordingType = typeAvi;
            s->m_sAudioCodec = dlg.m_sName;
            s->m_nAudioCodecFrequency = dlg.m_nFrequency;
            s->m_nAudioCodecChannels = dlg.m_nChannels;
            s->m_nAudioCodecBytesPerSample = dlg.m_nBytesPerSample;
            s->m_nAudioCodecBytesPerSec = dlg.m_nBytesPerSec;
        }
    }
}

// Finds the recording folder for a semicolon-separated list of catalog names, compared exactly.
// The break leaves only the inner loop, so the first catalogue of a given name counts, but a later
// name in the list overwrites an earlier one. If no name matches, path keeps what the caller put
// there.
void CSetRecording::FolderFromCatalogs(const std::string& names, const std::vector<std::pair<std::string, std::string>>& catalogues,
                                       std::string& path) {
    for (const std::string& name : split(names, ';'))
        for (const auto& [catName, folders] : catalogues)
            if (catName == name) {
                // Only the first folder of the catalogue is taken: "D:\TV;E:\TV" gives "D:\TV".
                // Without a semicolon find returns npos, and substr then yields the whole string.
                const size_t semi = folders.find(';');
                path = folders.substr(0, semi);
                break;
            }
}

bool CSetRecording::OnApply() {
    CTunerSettings* s = Settings();
    if (!s) return CTunerSettingsPage::OnApply();
    // The folder is kept whole, however long.
    s->m_sRecordedPath = getDlgItemText(IDC_PATH);
    if (auto* tmpl = controlAs<ComboBox>(IDC_TEMPLATE)) s->m_nRecordedFileTemplate = tmpl->getCurSel();
    s->m_bSaveScreenCap = Checked(IDC_SCREEN_CAP);
    s->m_bSaveInProgDir = Checked(IDC_PROG_DIR);
    s->m_nRecLeadIn = Number(IDC_LEAD_IN);
    s->m_nRecLeadOut = Number(IDC_LEAD_OUT);
    s->m_nScreenCapDelay = Number(IDC_CAP_DELAY);
    // With no type selected, the stored one is kept instead of being replaced by -1.
    if (const int type = SelectedType(); type >= 0) s->m_nRecordingType = type;
    if (Checked(IDC_USE_CATS)) {
        s->m_sRecordedTVCats = trim(getDlgItemText(IDC_CATS));
        std::vector<std::pair<std::string, std::string>> catalogues;
        LoadTVCatalogList(catalogues, handle());
        // This must follow the reading of the path edit above, because it overwrites
        // m_sRecordedPath with the catalogue's folder and relies on the typed path being there as
        // the fallback.
        FolderFromCatalogs(s->m_sRecordedTVCats, catalogues, s->m_sRecordedPath);
    } else {
        s->m_sRecordedTVCats.clear();
    }
    return CTunerSettingsPage::OnApply();
}

// ---- Timeshifting -------------------------------------------------------------------------------------

DialogTemplate CSetTimeshifting::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Timeshifting";
    t.cx = 290;
    t.cy = 250;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    t.controls = {
        checkBox(IDC_USE_SBE, "Start in Timeshifting mode", 7, 7, 200, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        ltext(IDC_STATIC, "Timeshifting backup path:", 7, 26, 200, 8),
        editText(IDC_PATH, 7, 37, 250, 12, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_BROWSE, "...", 262, 37, 20, 12, WS_TABSTOP),
        ltext(IDC_STATIC, "Timeshifting Backup size:", 7, 58, 100, 8),
        editText(IDC_SIZE, 110, 56, 40, 12, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "minutes", 154, 58, 40, 8),
    };
    return t;
}

CSetTimeshifting::CSetTimeshifting(CTVSettings& owner) : CTunerSettingsPage(Template(), owner) {
    onCommand(IDC_BROWSE, [this] { OnBrowse(); });
}

void CSetTimeshifting::Fill() {
    CTunerSettings* s = Settings();
    if (!s) {
        DisableAll();
        return;
    }
    VariantBool can(false);
    Dispatch* tv = TV();
    // The checkbox shows the stored choice only when the tuner object answers that it can
    // timeshift. In the other cases, including no tuner object or a failed call, it is disabled,
    // and OnApply uses that state to tell the cases apart.
    if (tv && succeeded(invokeHelper(tv, tvdisp::CanTimeshift, InvokeKind::PropertyGet, &can)) && bool(can))
        Check(*this, IDC_USE_SBE, s->m_bUseSBE);
    else
        EnableItem(IDC_USE_SBE, false);
    setDlgItemText(IDC_PATH, s->m_sSBEPath);
    setDlgItemInt(IDC_SIZE, s->m_nSBESize);
}

void CSetTimeshifting::OnBrowse() {
    if (auto folder = browseForFolder(handle(), "SBE Backup Folder...", trim(getDlgItemText(IDC_PATH))); folder && !folder->empty())
        setDlgItemText(IDC_PATH, *folder);
}

bool CSetTimeshifting::OnApply() {
    if (CTunerSettings* s = Settings()) {
        // An enabled checkbox decides. If it is disabled while a tuner object exists, the mode is
        // switched off in the record; without a tuner object nothing could be asked, so the stored
        // choice survives.
        Control* sbe = control(IDC_USE_SBE);
        if (sbe && sbe->isEnabled()) s->m_bUseSBE = Checked(IDC_USE_SBE);
        else if (TV()) s->m_bUseSBE = false;
        s->m_sSBEPath = getDlgItemText(IDC_PATH);
        // The backup size never goes below 10 minutes: 3 is stored as 10, while 45 stays 45.
        s->m_nSBESize = std::max(Number(IDC_SIZE), 10);
    }
    return CTunerSettingsPage::OnApply();
}
