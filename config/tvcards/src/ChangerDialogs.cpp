/*
 * Dialogs for setting up an external channel changer: command or event texts, IR tuner options, a
 * serial port and USB-UIRT options. Each dialog builds its template in code, loads its controls in
 * OnInitDialog and stores them only in OnOK, so browsing or typing changes nothing until OK. The
 * two IR settings dialogs work on the tune profile given to their constructor; the other two work
 * on members of their own, which must hold the old values before the dialog runs. The port list is
 * read from the registry, where each COM name is turned into a zero-based number.
 */
#include "tvcards/ChangerDialogs.h"

#include <cctype>
#include <cstdlib>

#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/registry/registry.h"
#include "plat/registry/serialcomm.h"
#include "tv/TunerSettings.h"

using namespace plat;

namespace {

// The number in an edit; text that is no number gives 0.
int numberIn(const Dialog& dlg, int id) {
    bool ok = false;
    const int v = dlg.getDlgItemInt(id, &ok);
    return ok ? v : 0;
}

// Only the plain checked state counts; an indeterminate box reads as false.
bool checked(const Dialog& dlg, int id) { return dlg.isDlgButtonChecked(id) == BST_CHECKED; }

void check(Dialog& dlg, int id, bool on) { dlg.checkDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }

// An open-file dialog starting at the edit's text; on OK the edit receives the chosen path.
void browseInto(Dialog& dlg, int edit, const char* ext, const char* filter, const char* title) {
    FileDialog fd(true, ext, dlg.getDlgItemText(edit), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter, dlg.handle());
    fd.request().title = title;
    // On Cancel the edit keeps its old text. On OK only the control changes; the dialog's OnOK
    // still has to store it.
    if (fd.DoModal() == IDOK) dlg.setDlgItemText(edit, fd.pathName());
}

} // namespace

// Gets the index-th value of the registry's serial port map: data receives the port name such as
// "COM3", name the value's own name. Returns false for a negative index, a missing key, an index
// past the last value or a value that is not a string, and then leaves data and name untouched. A
// caller counting up from 0 until false therefore stops at the first such value.
bool ReadSerialCommValue(int index, std::string& data, std::string& name) {
    // Must come before the cast to size_t below, which would turn -1 into a huge index.
    if (index < 0) return false;
    std::optional<RegKey> key = RegKey::open(Hive::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
    if (!key) return false;
    std::optional<RegValue> v = key->enumValue(size_t(index));
    if (!v || v->type != RegType::String) return false;
    data = v->text.substr(0, 80);
    name = v->name.substr(0, 259);
    return true;
}

// Turns a COM name into a zero-based port number, ignoring case and outer blanks: "COM1" gives 0
// and " com12 " gives 11. Text that is no COM name also gives 0, so the result alone does not tell
// it from COM1.
int SerialPortNumber(const std::string& comName) {
    const std::string t = plat::trim(comName);
    // Four characters are the least that leave one digit after "COM".
    if (t.size() < 4 || !plat::iequals(t.substr(0, 3), "COM")) return 0;
    int k = 0;
    for (size_t i = 3; i < t.size(); ++i) {
        // The cast is needed because isdigit is undefined for negative char values. One character
        // that is no digit, as in "COM3:", rejects the whole name.
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return 0;
        k = k * 10 + (t[i] - '0');
        // Checked after each digit so that k cannot overflow: it is at most 100000 before the next
        // step, which gives at most 1000009. A longer run of digits ends here with 0.
        if (k > 100000) return 0;
    }
    return k > 0 ? k - 1 : 0;
}

// --- IR transmitter commands -------------------------------------------------------------------------

DialogTemplate CIRTRans::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "IR Transmitter Commands";
    t.cx = 290;
    t.cy = 150;
    t.controls = {
        ltext(IDC_LABEL_CHANGE, "Channel change command (Use [c] for channel number/digit):", 7, 7, 270, 8),
        editText(IDC_CHANGE, 7, 17, 250, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_BROWSE_CHANGE, "...", 262, 17, 20, 13, WS_TABSTOP),
        ltext(IDC_LABEL_NEXT, "Next channel command:", 7, 35, 270, 8),
        editText(IDC_NEXT, 7, 45, 250, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_BROWSE_NEXT, "...", 262, 45, 20, 13, WS_TABSTOP),
        ltext(IDC_LABEL_PREV, "Previous channel command:", 7, 63, 270, 8),
        editText(IDC_PREV, 7, 73, 250, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_BROWSE_PREV, "...", 262, 73, 20, 13, WS_TABSTOP),
        ltext(IDC_LABEL_LAST, "Last channel command:", 7, 91, 270, 8),
        editText(IDC_LAST, 7, 101, 250, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_BROWSE_LAST, "...", 262, 101, 20, 13, WS_TABSTOP),
        checkBox(IDC_SEND_DIGIT, "Send each digit", 7, 122, 100, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        defPushButton(IDOK, "OK", 176, 129, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 232, 129, 50, 14, WS_TABSTOP),
    };
    return t;
}

CIRTRans::CIRTRans() : Dialog(Template()) {
    // The handlers and the loops below reach the controls by adding 0 to 3 to the first id, so the
    // four edit ids and the four button ids must each stay consecutive, in the order change, next,
    // previous, last.
    for (int i = 0; i < 4; ++i) onCommand(IDC_BROWSE_CHANGE + i, [this, i] { OnBrowse(i); });
}

bool CIRTRans::OnInitDialog() {
    Dialog::OnInitDialog();
    // m_arCommands holds the texts in that same order: 0 channel change, 1 next, 2 previous, 3
    // last.
    for (int i = 0; i < 4; ++i) setDlgItemText(IDC_CHANGE + i, m_arCommands[size_t(i)]);
    check(*this, IDC_SEND_DIGIT, m_bSendDigit);
    // The same dialog serves Girder, where the texts are event names rather than command lines.
    // The labels change, and the browse buttons are hidden because they pick program files.
    // m_bGirder is read only here, so it must be set before the dialog runs.
    if (m_bGirder) {
        setDlgItemText(IDC_LABEL_CHANGE, "Channel change event (Use [c] for channel number/digit):");
        setDlgItemText(IDC_LABEL_NEXT, "Next channel event:");
        setDlgItemText(IDC_LABEL_PREV, "Previous channel event:");
        setDlgItemText(IDC_LABEL_LAST, "Last channel event:");
        setTitle("Girder Events");
        for (int i = 0; i < 4; ++i)
            if (Control* c = control(IDC_BROWSE_CHANGE + i)) c->show(SW_HIDE);
    }
    return true;
}

void CIRTRans::OnOK() {
    // The texts are stored exactly as typed, with a [c] placeholder left in place.
    for (int i = 0; i < 4; ++i) m_arCommands[size_t(i)] = getDlgItemText(IDC_CHANGE + i);
    m_bSendDigit = checked(*this, IDC_SEND_DIGIT);
    EndDialog(IDOK);
}

void CIRTRans::OnBrowse(int index) {
    browseInto(*this, IDC_CHANGE + index, ".exe", "Programs (*.exe)|*.exe|(*.cmd)|*.cmd|(*.*)|*.*|", "Use Program");
}

// --- IR tuner settings -------------------------------------------------------------------------------

DialogTemplate CIRSettings::Template() {
    // WS_GROUP on the first radio button puts both in one group, so checking one clears the other.
    DialogTemplate t;
    t.id = IDD;
    t.caption = "IR Tuner Settings";
    t.cx = 300;
    t.cy = 196;
    t.controls = {
        radioButton(IDC_USE_TUNER, "Use IRTuner.dll from:", 7, 7, 150, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
        editText(IDC_TUNER_PATH, 17, 19, 250, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_TUNER_BROWSE, "...", 272, 19, 20, 13, WS_TABSTOP),
        radioButton(IDC_USE_DRIVER, "Control IR Driver Directly:", 7, 38, 150, 10, BS_AUTORADIOBUTTON),
        ltext(IDC_STATIC, "Driver Location (of as_ir200l.dll or RedRat2.dll) :", 17, 52, 250, 8),
        editText(IDC_DRIVER_PATH, 17, 62, 250, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_DRIVER_BROWSE, "...", 272, 62, 20, 13, WS_TABSTOP),
        ltext(IDC_STATIC, "Remote File Location (.tvr file) :", 17, 80, 250, 8),
        editText(IDC_REMOTE_PATH, 17, 90, 250, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_REMOTE_BROWSE, "...", 272, 90, 20, 13, WS_TABSTOP),
        ltext(IDC_STATIC, "Port:", 17, 110, 80, 8),
        comboBox(IDC_PORT, 110, 108, 60, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "Pad to number (0 = no pad):", 17, 126, 90, 8),
        editText(IDC_PAD, 110, 124, 40, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "IR packets:", 17, 142, 90, 8),
        editText(IDC_REPEAT, 110, 140, 40, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "Delay between digits:", 17, 158, 90, 8),
        editText(IDC_DELAY, 110, 156, 40, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "ms", 154, 158, 20, 8),
        checkBox(IDC_ENTER, "Needs Enter after the Number", 180, 124, 115, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        checkBox(IDC_SEND_DIGIT, "Send each digit when entering", 180, 140, 115, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        defPushButton(IDOK, "OK", 186, 176, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 242, 176, 50, 14, WS_TABSTOP),
    };
    return t;
}

CIRSettings::CIRSettings(CTunerSettings* settings, CTuneProfile& profile)
    : Dialog(Template()), m_pSettings(settings), m_profile(profile) {
    // Both radio buttons lead to the same method, which reads the new state itself instead of
    // being told which was clicked.
    onCommand(IDC_USE_TUNER, [this] { EnableForm(); });
    onCommand(IDC_USE_DRIVER, [this] { EnableForm(); });
    for (int b : {IDC_TUNER_BROWSE, IDC_DRIVER_BROWSE, IDC_REMOTE_BROWSE}) onCommand(b, [this, b] { OnBrowse(b); });
}

bool CIRSettings::OnInitDialog() {
    Dialog::OnInitDialog();
    // The mode is not stored as such but deduced from the paths. Driver mode needs an empty tuner
    // path and a filled driver path; with both filled or both empty the dialog opens in tuner
    // mode.
    const bool driver = m_profile.m_sIRTunerPath.empty() && !m_profile.m_sIRDriverPath.empty();
    checkRadioButton(IDC_USE_TUNER, IDC_USE_DRIVER, driver ? IDC_USE_DRIVER : IDC_USE_TUNER);
    setDlgItemText(IDC_TUNER_PATH, m_profile.m_sIRTunerPath);
    setDlgItemText(IDC_DRIVER_PATH, m_profile.m_sIRDriverPath);
    setDlgItemText(IDC_REMOTE_PATH, m_profile.m_sIRRemotePath);
    if (auto* port = controlAs<ComboBox>(IDC_PORT)) {
        for (int i = 1; i <= 4; ++i) port->addString(strprintf("Com%d", i));
        // Ports are stored from 1 but listed from 0: a stored 3 selects index 2, "Com3". A value
        // outside 1 to 4 selects nothing.
        port->setCurSel(m_profile.m_nIRPort >= 1 && m_profile.m_nIRPort <= 4 ? m_profile.m_nIRPort - 1 : -1);
    }
    setDlgItemInt(IDC_PAD, m_profile.m_nIRPad);
    setDlgItemInt(IDC_REPEAT, m_profile.m_nIRRepeat);
    setDlgItemInt(IDC_DELAY, m_profile.m_nIRDelay);
    check(*this, IDC_ENTER, m_profile.m_bIRUseEnter);
    check(*this, IDC_SEND_DIGIT, m_profile.m_bIRSendDigit);
    EnableForm();
    return true;
}

// Enables one half of the form and disables the other. Disabled controls keep their contents, so
// switching back and forth loses nothing and OnOK can still read them.
void CIRSettings::EnableForm() {
    const bool tuner = checked(*this, IDC_USE_TUNER);
    for (int id : {IDC_TUNER_PATH, IDC_TUNER_BROWSE})
        if (Control* c = control(id)) c->enable(tuner);
    for (int id : {IDC_DRIVER_PATH, IDC_REMOTE_PATH, IDC_PORT, IDC_PAD, IDC_REPEAT, IDC_DELAY, IDC_ENTER, IDC_SEND_DIGIT,
                   IDC_DRIVER_BROWSE, IDC_REMOTE_BROWSE})
        if (Control* c = control(id)) c->enable(!tuner);
}

void CIRSettings::OnBrowse(int button) {
    if (button == IDC_TUNER_BROWSE)
        browseInto(*this, IDC_TUNER_PATH, ".dll", "IRTunel DLL (*.dll)|*.dll|", "IRTuner File");
    else if (button == IDC_DRIVER_BROWSE)
        browseInto(*this, IDC_DRIVER_PATH, ".dll", "IRTunel DLL (*.dll)|*.dll|", "IR Driver File");
    else
        browseInto(*this, IDC_REMOTE_PATH, ".tvr", "Remote Files (*.tvr)|*.tvr|", "IR Remote File");
}

void CIRSettings::OnOK() {
    // Driver mode must store an empty tuner path, since OnInitDialog takes a filled one as tuner
    // mode. The driver and remote paths are stored in either mode, so they survive a change to the
    // tuner DLL.
    m_profile.m_sIRTunerPath = checked(*this, IDC_USE_TUNER) ? getDlgItemText(IDC_TUNER_PATH) : std::string();
    m_profile.m_sIRDriverPath = getDlgItemText(IDC_DRIVER_PATH);
    m_profile.m_sIRRemotePath = getDlgItemText(IDC_REMOTE_PATH);
    const auto* port = controlAs<ComboBox>(IDC_PORT);
    // Reverses the shift made when loading: index 2 is stored as 3, and no selection (-1) as 0.
    m_profile.m_nIRPort = port ? port->getCurSel() + 1 : 0;
    // Text that is not a number is stored as 0, which for the pad means no padding.
    m_profile.m_nIRPad = numberIn(*this, IDC_PAD);
    m_profile.m_nIRRepeat = numberIn(*this, IDC_REPEAT);
    m_profile.m_nIRDelay = numberIn(*this, IDC_DELAY);
    m_profile.m_bIRUseEnter = checked(*this, IDC_ENTER);
    m_profile.m_bIRSendDigit = checked(*this, IDC_SEND_DIGIT);
    (void)m_pSettings;
    EndDialog(IDOK);
}

// --- serial port -------------------------------------------------------------------------------------

DialogTemplate CDTPort::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Select Com Port";
    t.cx = 180;
    t.cy = 62;
    // CBS_SORT orders the names as text, so "COM10" comes before "COM2". A position in the list
    // therefore says nothing about the port number, which is kept as item data.
    t.controls = {
        ltext(IDC_STATIC, "Port:", 7, 9, 30, 8),
        comboBox(IDC_PORT, 40, 7, 133, 80, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP),
        defPushButton(IDOK, "OK", 67, 41, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 123, 41, 50, 14, WS_TABSTOP),
    };
    return t;
}

CDTPort::CDTPort() : Dialog(Template()) {}

bool CDTPort::OnInitDialog() {
    Dialog::OnInitDialog();
    auto* port = controlAs<ComboBox>(IDC_PORT);
    if (!port) return true;
    // The port map is brought up to date first, as the TV control does before opening a port.
    publishSerialPorts();
    std::string data, name;
    for (int i = 0; ReadSerialCommValue(i, data, name); ++i) {
        // In a sorted list the new item can land anywhere, so its number must go to the index
        // addString returns, not to i.
        const int item = port->addString(data);
        if (item >= 0) port->setItemData(item, SerialPortNumber(data));
    }
    // Looks for the item whose number is m_nPort, so 2 finds "COM3" wherever it was sorted. An
    // m_nPort of -1 matches nothing, as the stored numbers are never negative.
    int sel = -1;
    for (int i = 0; i < port->getCount(); ++i)
        if (port->getItemData(i) == m_nPort) {
            sel = i;
            break;
        }
    // Without a match the first listed port is preselected, and OK would then store it. With an
    // empty list sel stays -1.
    if (sel < 0 && port->getCount() > 0) sel = 0;
    port->setCurSel(sel);
    return true;
}

void CDTPort::OnOK() {
    const auto* port = controlAs<ComboBox>(IDC_PORT);
    const int sel = port ? port->getCurSel() : -1;
    // A sel of 0 or more implies that port is not null, so the access is guarded. With nothing
    // selected the result is -1, which stays distinct from 0, the number of COM1.
    m_nPort = sel >= 0 ? int(port->getItemData(sel)) : -1;
    EndDialog(IDOK);
}

// --- USB-UIRT ----------------------------------------------------------------------------------------

DialogTemplate CUSBUirtSettings::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "USB-UIRT Settings";
    t.cx = 220;
    t.cy = 110;
    t.controls = {
        ltext(IDC_STATIC, "Pad to number (0 = no pad):", 7, 9, 100, 8),
        editText(IDC_PAD, 110, 7, 40, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "IR packets:", 7, 25, 100, 8),
        editText(IDC_REPEAT, 110, 23, 40, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "Delay between digits:", 7, 41, 100, 8),
        editText(IDC_DELAY, 110, 39, 40, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "ms", 154, 41, 20, 8),
        checkBox(IDC_ENTER, "Needs Enter after the Number", 7, 58, 200, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        checkBox(IDC_SEND_DIGIT, "Send each digit when entering", 7, 71, 200, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        defPushButton(IDOK, "OK", 107, 89, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 163, 89, 50, 14, WS_TABSTOP),
    };
    return t;
}

CUSBUirtSettings::CUSBUirtSettings(CTuneProfile& profile) : Dialog(Template()), m_profile(profile) {}

// These are the same five profile fields that CIRSettings edits, so values set for one changer
// appear in the other's dialog for the same profile.
bool CUSBUirtSettings::OnInitDialog() {
    Dialog::OnInitDialog();
    setDlgItemInt(IDC_PAD, m_profile.m_nIRPad);
    setDlgItemInt(IDC_REPEAT, m_profile.m_nIRRepeat);
    setDlgItemInt(IDC_DELAY, m_profile.m_nIRDelay);
    check(*this, IDC_ENTER, m_profile.m_bIRUseEnter);
    check(*this, IDC_SEND_DIGIT, m_profile.m_bIRSendDigit);
    return true;
}

void CUSBUirtSettings::OnOK() {
    // As in CIRSettings, numbers get no range check here, and text that is not a number becomes 0.
    m_profile.m_nIRPad = numberIn(*this, IDC_PAD);
    m_profile.m_nIRRepeat = numberIn(*this, IDC_REPEAT);
    m_profile.m_nIRDelay = numberIn(*this, IDC_DELAY);
    m_profile.m_bIRUseEnter = checked(*this, IDC_ENTER);
    m_profile.m_bIRSendDigit = checked(*this, IDC_SEND_DIGIT);
    EndDialog(IDOK);
}
