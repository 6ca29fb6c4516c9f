/*
 * Lets the user pick a Windows Media recording profile, either a system profile known by its GUID
 * or a .prx file known by its path. FromSetting splits the stored string into m_sPath or
 * m_guidProfile before the dialog opens, OnInitDialog selects from them, OnOK sets them anew and
 * ToSetting turns them back into one string. A path that is not empty marks the custom choice
 * throughout. The radio buttons, the profile list and the browse button all lead to ShowProfile,
 * which loads the profile and fills in the details.
 */
#include "tvcards/WMProfile.h"

#include <cstdio>

#include "app/WaitDlg.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/dialog/control.h"
#include "plat/media/asfwriter.h"

using namespace plat;

DialogTemplate CWMProfile::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Windows Media Recording Profile";
    t.cx = 300;
    t.cy = 206;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    // ShowProfile fills the empty texts. Both combo boxes have CBS_SORT, so a row's position says
    // nothing about the order in which it was added.
    t.controls = {
        radioButton(IDC_PREDEFINED, "Use predefined profile:", 7, 7, 120, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
        comboBox(IDC_PROFILES, 18, 19, 215, 120, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP),
        radioButton(IDC_CUSTOM, "Use custom profile:", 7, 38, 120, 10, BS_AUTORADIOBUTTON),
        editText(IDC_PATH, 18, 50, 160, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_BROWSE, "Browse...", 183, 50, 50, 13, WS_TABSTOP),
        groupBox(IDC_STATIC, "Profile", 7, 70, 286, 129),
        ltext(IDC_STATIC, "Name:", 14, 82, 50, 8),
        ltext(IDC_NAME, "", 70, 82, 215, 8),
        ltext(IDC_STATIC, "Description:", 14, 94, 50, 8),
        ltext(IDC_DESCRIPTION, "", 70, 94, 215, 24),
        groupBox(IDC_STATIC, "Video information", 14, 120, 272, 46),
        ltext(IDC_STATIC, "Bit rate:", 20, 131, 50, 8),
        ltext(IDC_BITRATE, "", 75, 131, 200, 8),
        ltext(IDC_STATIC, "Resolution:", 20, 142, 50, 8),
        ltext(IDC_RESOLUTION, "", 75, 142, 200, 8),
        ltext(IDC_STATIC, "Frame rate:", 20, 153, 50, 8),
        ltext(IDC_FRAMERATE, "", 75, 153, 200, 8),
        ltext(IDC_STATIC, "Audio information:", 14, 176, 72, 8),
        comboBox(IDC_AUDIO, 88, 174, 198, 60, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP),
        defPushButton(IDOK, "OK", 243, 7, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 243, 24, 50, 14, WS_TABSTOP),
    };
    return t;
}

CWMProfile::CWMProfile() : Dialog(Template()) {
    onCommand(IDC_PREDEFINED, [this] { OnPredefined(); });
    onCommand(IDC_CUSTOM, [this] { OnCustom(); });
    onCommand(IDC_BROWSE, [this] { OnBrowse(); });
}

CWMProfile::~CWMProfile() = default;

// Text containing ".prx", in upper or lower case, is taken as a path and kept untrimmed. Other
// text is trimmed and parsed as a GUID, with kDefaultProfile standing in for blank text; if
// parsing fails, the empty GUID set at the start remains.
void CWMProfile::FromSetting(const std::string& stored) {
    m_sPath.clear();
    m_guidProfile = Guid{};
    if (toUpper(stored).find(".PRX") != std::string::npos) {
        m_sPath = stored;
        return;
    }
    const std::string text = trim(stored);
    if (auto g = Guid::parse(text.empty() ? std::string(kDefaultProfile) : text)) m_guidProfile = *g;
}

std::string CWMProfile::ToSetting() const { return !m_sPath.empty() ? m_sPath : m_guidProfile.toString(); }

// Rates up to 1000 stay in bps: 1000 gives "1000 bps", 1500 gives "1.5 Kbps". %G keeps six
// significant digits, so 1234567 becomes "1234.57 Kbps"; withFull adds the exact number in
// brackets.
std::string CWMProfile::RateText(uint32_t bitrate, bool withFull) {
    char text[64];
    if (bitrate <= 1000) std::snprintf(text, sizeof text, "%ld bps", long(bitrate));
    else if (withFull) std::snprintf(text, sizeof text, "%G Kbps (%ld)", bitrate / 1000.0, long(bitrate));
    else std::snprintf(text, sizeof text, "%G Kbps", bitrate / 1000.0);
    return text;
}

LResult CWMProfile::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    // Notifications from the profile list end here whatever their code, and the base class gets
    // everything else.
    if (msg == WM_COMMAND && loWord(wParam) == IDC_PROFILES) {
        const int code = hiWord(wParam);
        if (code == CBN_SELCHANGE || code == CBN_CLOSEUP) ShowSelected();
        return 0;
    }
    return Dialog::windowProc(msg, wParam, lParam);
}

bool CWMProfile::OnInitDialog() {
    Dialog::OnInitDialog();
    auto* list = controlAs<ComboBox>(IDC_PROFILES);
    {
        CWaitDlg wait(kNoWindow);
        wait.Show("Loading Profiles...");
        m_arIds.clear();
        for (const WmProfile& p : systemProfiles()) {
            // Skipped profiles take no slot in m_arIds, so the index stored below counts only the
            // profiles that are listed.
            if (!p.hasVideo() || !p.hasAudio()) continue;
            const int pos = list->addString(p.name);
            // The row keeps its index into m_arIds because sorting moves rows. If the third
            // profile added sorts to the top, row 0 holds 2 and leads to m_arIds[2].
            list->setItemData(pos, static_cast<int64_t>(m_arIds.size()));
            m_arIds.push_back(p.id);
        }
        if (wait.exists()) wait.destroy();
    }
    if (!m_sPath.empty()) {
        // The path must be in the edit field before OnCustom runs, since OnCustom reads it from
        // there.
        setDlgItemText(IDC_PATH, m_sPath);
        checkRadioButton(IDC_PREDEFINED, IDC_CUSTOM, IDC_CUSTOM);
        OnCustom();
    } else {
        // The first row is the fallback when no listed profile has the stored GUID.
        if (list->getCount() > 0) list->setCurSel(0);
        for (int i = 0; i < list->getCount(); ++i)
            if (m_arIds[size_t(list->getItemData(i))] == m_guidProfile) {
                list->setCurSel(i);
                break;
            }
        checkRadioButton(IDC_PREDEFINED, IDC_CUSTOM, IDC_PREDEFINED);
        OnPredefined();
    }
    return true;
}

void CWMProfile::OnPredefined() {
    for (int id : {IDC_PATH, IDC_BROWSE})
        if (Control* c = control(id)) c->enable(false);
    if (Control* c = control(IDC_PROFILES)) c->enable(true);
    ShowSelected();
}

void CWMProfile::OnCustom() {
    for (int id : {IDC_PATH, IDC_BROWSE})
        if (Control* c = control(id)) c->enable(true);
    if (Control* c = control(IDC_PROFILES)) c->enable(false);
    const std::string path = getDlgItemText(IDC_PATH);
    ShowProfile(nullptr, &path);
}

void CWMProfile::ShowSelected() {
    auto* list = controlAs<ComboBox>(IDC_PROFILES);
    const int sel = list ? list->getCurSel() : -1;
    if (sel < 0) return;
    const Guid id = m_arIds[size_t(list->getItemData(sel))];
    ShowProfile(&id, nullptr);
}

// Loads from the file when path is given, otherwise from the system profile id. The fields are
// cleared first, so a failed load leaves them blank instead of showing the previous profile. File
// errors are reported in a message box, while a system profile that fails to load is passed over
// silently.
void CWMProfile::ShowProfile(const Guid* id, const std::string* path) {
    for (int c : {IDC_BITRATE, IDC_RESOLUTION, IDC_FRAMERATE, IDC_NAME, IDC_DESCRIPTION}) setDlgItemText(c, "");
    auto* audio = controlAs<ComboBox>(IDC_AUDIO);
    if (audio) audio->resetContent();
    // A blank path is normal when the custom choice has just been made, so it gives no error
    // message.
    if (path && trim(*path).empty()) return;
    WmProfile profile;
    if (path) {
        const std::optional<std::string> bytes = readFile(*path);
        if (!bytes) {
            messageBox(handle(), kFileNotFound, dialogTemplate().caption, MB_OK);
            return;
        }
        if (failed(loadProfileFromData(bytes->data(), bytes->size(), &profile))) {
            messageBox(handle(), kCannotLoad, dialogTemplate().caption, MB_OK);
            return;
        }
    } else if (!id || failed(loadSystemProfile(*id, &profile))) {
        return;
    }
    setDlgItemText(IDC_NAME, profile.name);
    setDlgItemText(IDC_DESCRIPTION, profile.description);
    char text[96];
    // With several video streams the last one's values stay on show, while each stream without
    // video adds its own row to the audio list.
    for (const WmStream& s : profile.streams) {
        if (s.video) {
            setDlgItemText(IDC_BITRATE, RateText(s.bitrate, true));
            std::snprintf(text, sizeof text, "%d x %d", int(s.width), int(s.height));
            setDlgItemText(IDC_RESOLUTION, text);
            // The frame time is in units of 100 ns, so 400000 gives 10000000 / 400000 = 25 fps.
            // Zero leaves the field blank and avoids a division by zero.
            if (s.avgTimePerFrame > 0) {
                std::snprintf(text, sizeof text, "%G fps", 10000000.0 / double(s.avgTimePerFrame));
                setDlgItemText(IDC_FRAMERATE, text);
            }
        } else if (audio) {
            // The integer division drops the fraction, so 44100 samples per second shows as 44
            // kHz.
            std::snprintf(text, sizeof text, "%s %d channels %d kHz %d bps", RateText(s.bitrate, false).c_str(), int(s.channels),
                          int(s.samplesPerSec / 1000), int(s.bitsPerSample));
            audio->addString(text);
        }
    }
    if (audio && audio->getCount() > 0) audio->setCurSel(0);
}

// Only fills the edit field and shows the file's details; m_sPath changes when OnOK reads the
// field.
void CWMProfile::OnBrowse() {
    FileDialog dlg(true, ".prx", {}, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Profile file (*.prx)|*.prx|", handle());
    dlg.request().initialDir = installPath("\\Profiles");
    if (dlg.DoModal() != IDOK) return;
    setDlgItemText(IDC_PATH, dlg.pathName());
    const std::string path = dlg.pathName();
    ShowProfile(nullptr, &path);
}

// Clearing both members first keeps the path and the GUID from being set together, which ToSetting
// relies on. A return before EndDialog leaves the dialog open for another choice.
void CWMProfile::OnOK() {
    m_sPath.clear();
    m_guidProfile = Guid{};
    if (isDlgButtonChecked(IDC_CUSTOM) == BST_CHECKED) {
        m_sPath = trim(getDlgItemText(IDC_PATH));
        if (m_sPath.empty()) {
            messageBox(handle(), kNoFile, dialogTemplate().caption, MB_OK);
            return;
        }
    } else {
        auto* list = controlAs<ComboBox>(IDC_PROFILES);
        const int sel = list ? list->getCurSel() : -1;
        if (sel < 0) return;
        m_guidProfile = m_arIds[size_t(list->getItemData(sel))];
    }
    EndDialog(IDOK);
}
