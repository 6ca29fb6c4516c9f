/*
 * Shows the channel-changing settings of each line-up and edits them on working copies. Fill
 * copies the profiles from the settings record into m_arProfiles, and m_pShown points to the one
 * the controls display. ShowLineup optionally stores the controls into that profile, then loads
 * the newly selected one. ApplyProfiles writes the copies back to the record. The line-up box and
 * m_arProfiles must keep the same order, since a row number is used as the index.
 */
#include "tvcards/SetChannels.h"

#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "tv/OutsideLibrary.h"
#include "tvcards/ChangerDialogs.h"
#include "tvcards/TVSettings.h"
#include "tvcards/TuneDef.h"

using namespace plat;

namespace {

constexpr const char* kSetChannelsCaption = "Nuvadex Configuration";

} // namespace

DialogTemplate CSetChannels::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Channels";
    t.cx = 250;
    t.cy = 230;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    t.controls = {
        ltext(IDC_STATIC, "Lineups:", 7, 9, 40, 8),
        comboBox(IDC_LINEUPS, 50, 7, 193, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        pushButton(IDC_NEW, "New...", 50, 24, 50, 14, WS_TABSTOP),
        pushButton(IDC_EDIT, "Edit...", 104, 24, 50, 14, WS_TABSTOP),
        pushButton(IDC_DELETE, "Delete", 158, 24, 50, 14, WS_TABSTOP),
        groupBox(IDC_STATIC, "Channel changing settings (per lineup):", 7, 44, 236, 150),
        checkBox(IDC_MUTE, "Mute sound", 14, 57, 110, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        checkBox(IDC_USE_FREQS, "Use direct frequency change", 126, 57, 112, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        ltext(IDC_STATIC, "Delay size:", 14, 75, 40, 8),
        editText(IDC_DELAY, 60, 73, 40, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, " ms", 102, 75, 20, 8),
        checkBox(IDC_LOCK, "Lock Channel to:", 126, 75, 70, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        editText(IDC_LOCK_CHANNEL, 198, 73, 38, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        groupBox(IDC_STATIC, "External IR (Set-top box, ets.) control:", 14, 94, 222, 42),
        comboBox(IDC_CHANGER, 20, 108, 150, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        pushButton(IDC_SETTINGS, "Settings...", 176, 107, 55, 14, WS_TABSTOP),
        pushButton(IDC_TUNE, "Tune Channels...", 14, 170, 70, 14, WS_TABSTOP),
    };
    return t;
}

CSetChannels::CSetChannels(CTVSettings& owner) : CTunerSettingsPage(Template(), owner) {
    // The two combo boxes react only to a changed selection and swallow their other notifications.
    // Commands with an unlisted id go on to the default handling.
    onMessage(WM_COMMAND, [this](WParam w, LParam l) -> LResult {
        const int id = loWord(w), code = hiWord(w);
        switch (id) {
        case IDC_NEW: OnNew(); return 0;
        case IDC_EDIT: OnEdit(); return 0;
        case IDC_DELETE: OnDelete(); return 0;
        case IDC_LOCK: OnLockChanged(); return 0;
        case IDC_SETTINGS: OnSettings(); return 0;
        case IDC_TUNE: OnTuneChannels(); return 0;
        case IDC_MAP_BROWSE: CTuneDef::ChooseChannelMapFile(*this); return 0;
        case IDC_LINEUPS:
            if (code == CBN_SELCHANGE) OnSelectLineup();
            return 0;
        case IDC_CHANGER:
            if (code == CBN_SELCHANGE) OnChangerChanged();
            return 0;
        default: return defaultProc(WM_COMMAND, w, l);
        }
    });
}

bool CSetChannels::BlasterAvailable() {
    Library lib;
    return LoadOutsideLibrary(lib, "HCWIRBlast.dll");  // freed again at once
}

void CSetChannels::FillNames() {
    auto* names = controlAs<ComboBox>(IDC_LINEUPS);
    // Rows are added in the order of m_arProfiles and the box is not sorted, so row i is profile
    // i. The reset also drops the selection, which the caller has to set again.
    names->resetContent();
    for (const auto& p : m_arProfiles) names->addString(p->m_sName);
}

void CSetChannels::Fill() {
    CTunerSettings* s = Settings();
    m_arProfiles.clear();
    // The profiles it could point to have just been destroyed. Left in place, a later Store would
    // write into freed memory.
    m_pShown = nullptr;
    if (!s) return;
    for (const CTuneProfile& p : s->m_arTuneProfiles) m_arProfiles.push_back(std::make_unique<CTuneProfile>(p));
    FillNames();
    // Row 0 is used when no profile bears the current name.
    int sel = 0;
    for (size_t i = 0; i < m_arProfiles.size(); ++i)
        if (iequals(m_arProfiles[i]->m_sName, s->m_sCurrentTuneProfile)) {
            sel = int(i);
            break;
        }
    controlAs<ComboBox>(IDC_LINEUPS)->setCurSel(sel);
    // The library path has to be known before ShowLineup, because FillChangers offers the Girder
    // entry only if that library loads.
    if (auto exe = GirderExecutable()) {
        const std::string lib = GirderEventLibrary(*exe);
        s->m_sGirderLib = lib.empty() ? *exe : lib;
    }
    ShowLineup(false);
    // Follows ShowLineup because the channel field is enabled according to the check mark set
    // there.
    OnLockChanged();
}

int CSetChannels::SelectedChanger() const {
    const auto* c = controlAs<ComboBox>(IDC_CHANGER);
    const int sel = c ? c->getCurSel() : -1;
    // Returns the value stored with the row, not the row number, as the rows shift when Girder is
    // unavailable. -1 means nothing is selected.
    return sel < 0 ? -1 : int(c->getItemData(sel));
}

void CSetChannels::FillChangers() {
    CTunerSettings* s = Settings();
    auto* c = controlAs<ComboBox>(IDC_CHANGER);
    c->resetContent();
    Library girder;
    const bool haveGirder = s && !s->m_sGirderLib.empty() && LoadOutsideLibrary(girder, s->m_sGirderLib);
    m_bBlaster = BlasterAvailable();
    // The changer constant goes into the item data, which is how SelectedChanger and ShowLineup
    // identify a row.
    auto add = [c](const char* text, int value) { c->setItemData(c->addString(text), value); };
    add("None", chNone);
    if (haveGirder) add("Girder", chGirder);
    add("Run Program", chProgram);
    add("IRTuner Compatible", chIRTuner);
    add("USB-UIRT", chUSBUirt);
    add("DTC2000 series serial control", chDTC);
    if (m_bBlaster) add("Hauppauge IR Blaster", chBlaster);
}

// Writes one changer into the profile and resets the marks of all the others, so that ShowLineup
// later finds just this one.
void CSetChannels::StoreChanger(CTuneProfile& p, int changer) {
    const bool commands = changer == chGirder || changer == chProgram;
    p.m_bSendToGirder = changer == chGirder;
    if (commands) {
        p.m_sChannelProg = m_arCommands[0];
        p.m_sChannelUpProg = m_arCommands[1];
        p.m_sChannelDnProg = m_arCommands[2];
        p.m_sChannelLastProg = m_arCommands[3];
        p.m_bChannelSendDigit = m_bSendDigit;
    } else {
        // The commands must be emptied for the other changers. ShowLineup tests the channel
        // command before the IR flags, so a leftover command would bring the line-up back as "Run
        // Program".
        p.m_sChannelProg.clear();
        p.m_sChannelUpProg.clear();
        p.m_sChannelDnProg.clear();
        p.m_sChannelLastProg.clear();
        p.m_bChannelSendDigit = true;
    }
    p.m_nUseIRTuner = changer == chIRTuner ? 1 : 0;
    p.m_nUseUSBUIRT = changer == chUSBUirt ? 1 : 0;
    p.m_nUseHCWIR = changer == chBlaster ? 1 : 0;
    // -1 stands for no serial control; any other value is the port and makes ShowLineup select
    // this changer.
    p.m_nDCTSerialCtrl = changer == chDTC ? m_nPort : -1;
    for (std::string* t : {&p.m_sChannelProg, &p.m_sChannelUpProg, &p.m_sChannelDnProg, &p.m_sChannelLastProg}) *t = trim(*t);
}

void CSetChannels::Store() {
    // Nothing is shown right after Fill resets the page or a line-up is deleted, so there is no
    // profile to take the values.
    if (!m_pShown) return;
    CTuneProfile& p = *m_pShown;
    // 0 doubles as "not locked", so no separate flag is kept. ShowLineup ticks the box for any
    // other number.
    p.m_nChannelLock = Checked(IDC_LOCK) ? Number(IDC_LOCK_CHANNEL) : 0;
    p.m_bMuteChannelChange = Checked(IDC_MUTE);
    p.m_nDelayChannelChange = Number(IDC_DELAY);
    if (Control* c = control(IDC_USE_FREQS); c && c->isEnabled()) p.m_bUseFreqs = Checked(IDC_USE_FREQS);
    StoreChanger(p, SelectedChanger());
}

void CSetChannels::ShowLineup(bool storeFirst) {
    // Must come first: m_pShown still points to the previous line-up here, and FillChangers below
    // clears the changer selection that Store reads.
    if (storeFirst) Store();
    const int sel = controlAs<ComboBox>(IDC_LINEUPS)->getCurSel();
    m_pShown = sel >= 0 && sel < int(m_arProfiles.size()) ? m_arProfiles[size_t(sel)].get() : nullptr;
    FillChangers();
    if (!m_pShown) return;
    CTuneProfile& p = *m_pShown;
    CTunerSettings* s = Settings();
    Library girder;
    const bool haveGirder = s && !s->m_sGirderLib.empty() && LoadOutsideLibrary(girder, s->m_sGirderLib);
    int changer = chNone;
    // The first match decides. A profile marked for Girder whose library does not load falls
    // through to "Run Program" if it has a channel command.
    if (haveGirder && p.m_bSendToGirder)
        changer = chGirder;
    else if (!p.m_sChannelProg.empty())
        changer = chProgram;
    else if (p.m_nUseIRTuner)
        changer = chIRTuner;
    else if (p.m_nUseUSBUIRT)
        changer = chUSBUirt;
    else if (p.m_nUseHCWIR && m_bBlaster)
        changer = chBlaster;
    else {
        // The blaster library is not there, so the mark is dropped and the line-up may fall back
        // to serial control or none.
        if (p.m_nUseHCWIR) p.m_nUseHCWIR = 0;
        if (p.m_nDCTSerialCtrl != -1) {
            changer = chDTC;
            m_nPort = p.m_nDCTSerialCtrl;
        }
    }
    if (changer == chGirder || changer == chProgram) {
        // Loaded into the page's own fields because StoreChanger writes the commands from there,
        // not from the profile.
        m_arCommands = {p.m_sChannelProg, p.m_sChannelUpProg, p.m_sChannelDnProg, p.m_sChannelLastProg};
        m_bSendDigit = p.m_bChannelSendDigit;
    }
    auto* c = controlAs<ComboBox>(IDC_CHANGER);
    for (int i = 0; i < c->getCount(); ++i)
        if (c->getItemData(i) == changer) c->setCurSel(i);
    // The first line-up cannot be deleted. OnDelete checks this again, and OnEdit does not allow
    // it to be renamed.
    if (Control* d = control(IDC_DELETE)) d->enable(sel != 0);
    if (p.m_nChannelLock != 0) {
        checkDlgButton(IDC_LOCK, BST_CHECKED);
        setDlgItemInt(IDC_LOCK_CHANNEL, p.m_nChannelLock);
    } else {
        checkDlgButton(IDC_LOCK, BST_UNCHECKED);
        setDlgItemText(IDC_LOCK_CHANNEL, "");
    }
    checkDlgButton(IDC_USE_FREQS, p.m_bUseFreqs ? BST_CHECKED : BST_UNCHECKED);
    checkDlgButton(IDC_MUTE, p.m_bMuteChannelChange ? BST_CHECKED : BST_UNCHECKED);
    setDlgItemInt(IDC_DELAY, p.m_nDelayChannelChange);
    EnableSettings();
}

void CSetChannels::EnableSettings() {
    const int changer = SelectedChanger();
    // None and the blaster have no case in OnSettings, so the button would do nothing for them.
    if (Control* c = control(IDC_SETTINGS)) c->enable(changer != chNone && changer != chBlaster && changer != -1);
}

void CSetChannels::OnSelectLineup() { ShowLineup(true); }

void CSetChannels::OnChangerChanged() { EnableSettings(); }

void CSetChannels::OnLockChanged() {
    if (Control* c = control(IDC_LOCK_CHANNEL)) c->enable(Checked(IDC_LOCK));
}

void CSetChannels::OnSettings() {
    if (!m_pShown) return;
    CTuneProfile& p = *m_pShown;
    switch (SelectedChanger()) {
    case chGirder:
    case chProgram: {
        CIRTRans dlg;
        dlg.m_arCommands = {p.m_sChannelProg, p.m_sChannelUpProg, p.m_sChannelDnProg, p.m_sChannelLastProg};
        dlg.m_bSendDigit = p.m_bChannelSendDigit;
        dlg.m_bGirder = SelectedChanger() == chGirder;
        if (dlg.DoModal(handle()) != IDOK) return;
        p.m_sChannelProg = dlg.m_arCommands[0];
        p.m_sChannelUpProg = dlg.m_arCommands[1];
        p.m_sChannelDnProg = dlg.m_arCommands[2];
        p.m_sChannelLastProg = dlg.m_arCommands[3];
        p.m_bChannelSendDigit = dlg.m_bSendDigit;
        // The page's copy is updated along with the profile. Otherwise the next Store would
        // overwrite the new commands with the old ones.
        m_arCommands = dlg.m_arCommands;
        m_bSendDigit = dlg.m_bSendDigit;
        break;
    }
    case chIRTuner: {
        CIRSettings dlg(Settings(), p);
        dlg.DoModal(handle());
        break;
    }
    case chUSBUirt: {
        CUSBUirtSettings dlg(p);
        dlg.DoModal(handle());
        break;
    }
    case chDTC: {
        CDTPort dlg;
        dlg.m_nPort = p.m_nDCTSerialCtrl;
        if (dlg.DoModal(handle()) != IDOK) return;
        p.m_nDCTSerialCtrl = dlg.m_nPort;
        // Kept for the same reason as the commands: StoreChanger takes the port from m_nPort.
        m_nPort = dlg.m_nPort;
        break;
    }
    default: break;
    }
}

void CSetChannels::AddProfile(const CTuneProfile& p) {
    const std::string shown = m_pShown ? m_pShown->m_sName : std::string();
    // The profiles are held by pointer, so growing the list does not move them, and m_pShown and
    // the profile being edited stay valid.
    m_arProfiles.push_back(std::make_unique<CTuneProfile>(p));
    if (CTunerSettings* s = Settings()) s->m_arTuneProfiles.push_back(p);
    auto* names = controlAs<ComboBox>(IDC_LINEUPS);
    const int sel = names->getCurSel();
    FillNames();
    // The new profile went to the end, so the earlier row number still means the same line-up
    // after the refill.
    names->setCurSel(sel);
}

// Runs the line-up dialog on p and leaves the dialog object with the caller, who calls
// CommitLineup only after checking the name. The dialog keeps a pointer to p, so p must outlive
// it.
bool CSetChannels::RunLineupDialog(CTuneProfile& p, bool isNew, bool canRename, std::unique_ptr<CTuneDef>& dlg) {
    const CCaptureDevice* dev = Owner().OpenDeviceRecord();
    dlg = std::make_unique<CTuneDef>(handle(), dev ? dev->m_nType : 0);
    dlg->m_bNew = isNew;
    dlg->m_bCanRename = canRename;
    dlg->m_pSettings = Settings();
    dlg->m_pOwner = &Owner();
    dlg->m_pProfile = &p;
    // Lets the dialog search the working copies, ignoring case, rather than the saved record,
    // which may lag behind them.
    dlg->m_ownerProfiles.find = [this](const std::string& name) -> CTuneProfile* {
        for (auto& q : m_arProfiles)
            if (iequals(q->m_sName, name)) return q.get();
        return nullptr;
    };
    dlg->m_ownerProfiles.add = [this](const CTuneProfile& q) { AddProfile(q); };
    if (m_onLineupDialog) m_onLineupDialog(*dlg);
    return dlg->DoModal(handle()) == IDOK;
}

// Compares without regard to case. OnEdit passes the edited profile as the exception so that it
// does not clash with its own name; OnNew passes null and checks against all.
bool CSetChannels::NameTaken(const std::string& name, const CTuneProfile* except) const {
    for (const auto& q : m_arProfiles)
        if (q.get() != except && iequals(q->m_sName, name)) return true;
    return false;
}

void CSetChannels::ApplyProfiles() {
    // Stores what the controls show before the copies are taken, so edits to the visible line-up
    // are included.
    ShowLineup(true);
    CTunerSettings* s = Settings();
    if (!s) return;
    // The name is copied because the profiles are about to be replaced; the selection is then made
    // again by name. If that line-up was deleted or renamed, the default profile is selected
    // instead.
    const std::string current = s->GetCurProfile() ? s->GetCurProfile()->m_sName : s->m_sCurrentTuneProfile;
    s->m_arTuneProfiles.clear();
    for (const auto& p : m_arProfiles) s->m_arTuneProfiles.push_back(*p);
    // The record's current profile stays the one it named.
    const std::string keep = s->m_sCurrentTuneProfile;
    if (!s->SelectProfile(current)) s->SelectProfile(CTunerSettings::kDefaultProfile);
    s->m_sCurrentTuneProfile = keep;
}

void CSetChannels::OnNew() {
    CTunerSettings* s = Settings();
    if (!s) return;
    CTuneProfile p;
    const CTvStateSnapshot* snap = TV() ? s->GetStateSnapshot() : nullptr;
    // A running TV supplies its present tuner input and mode as the starting point. Without a
    // snapshot the fixed values 0, 1 and 0 are used.
    p.m_nTunerInputType = snap ? snap->m_nTunerInputType : 0;
    p.m_nTunerMode = snap ? snap->m_iTunerMode : 1;
    p.m_nTunerConnectInput = snap ? snap->m_iTunerInput : 0;
    p.m_bMuteChannelChange = false;
    p.m_bUseFreqs = false;
    p.m_nDelayChannelChange = 150;
    p.m_bChannelSendDigit = false;
    p.m_nChannelLock = 0;
    p.m_nUseIRTuner = 0;
    p.m_nUseUSBUIRT = 0;
    p.m_nUseHCWIR = 0;
    p.m_nDCTSerialCtrl = -1;
    p.m_nIRDelay = 300;
    p.m_nIRRepeat = 3;
    p.m_nIRPad = 0;
    p.m_nIRPort = 1;
    p.m_bIRUseEnter = false;
    p.m_bIRSendDigit = true;
    p.m_bSendToGirder = false;
    std::unique_ptr<CTuneDef> dlg;
    if (!RunLineupDialog(p, true, true, dlg)) return;
    // Trimmed before both checks, so a name of blanks counts as empty and "Cable " clashes with
    // "cable".
    p.m_sName = trim(p.m_sName);
    if (p.m_sName.empty()) {
        messageBox(handle(), kInvalidName, kSetChannelsCaption, MB_OK);
        return;
    }
    if (NameTaken(p.m_sName, nullptr)) {
        messageBox(handle(), kSameName, kSetChannelsCaption, MB_OK);
        return;
    }
    dlg->CommitLineup();
    ApplyProfiles();
    s = Settings();
    if (s) s->Save();
    m_arProfiles.push_back(std::make_unique<CTuneProfile>(p));
    auto* names = controlAs<ComboBox>(IDC_LINEUPS);
    names->setCurSel(names->addString(p.m_sName));
    // False, because ApplyProfiles has already stored the previous line-up, and the box now points
    // to the new one while m_pShown does not.
    ShowLineup(false);
}

void CSetChannels::OnEdit() {
    if (!m_pShown) return;
    CTuneProfile& p = *m_pShown;
    const int sel = controlAs<ComboBox>(IDC_LINEUPS)->getCurSel();
    // The dialog edits the profile in place, so the old name is needed to undo a refused one.
    const std::string before = p.m_sName;
    std::unique_ptr<CTuneDef> dlg;
    if (!RunLineupDialog(p, false, sel != 0, dlg)) return;
    p.m_sName = trim(p.m_sName);
    const char* refused = p.m_sName.empty() ? kInvalidName : NameTaken(p.m_sName, &p) ? kSameName : nullptr;
    if (refused) {
        // A refused name gives the line-up its previous name back.
        p.m_sName = before;
        messageBox(handle(), refused, kSetChannelsCaption, MB_OK);
        return;
    }
    dlg->CommitLineup();
    ApplyProfiles();
    if (CTunerSettings* s = Settings()) s->Save();
    auto* names = controlAs<ComboBox>(IDC_LINEUPS);
    if (sel > 0) {
        // A combo box row cannot be renamed, so it is replaced at the same position, which keeps
        // rows and profiles aligned. Row 0 is left as it is, since its name cannot change.
        names->deleteString(sel);
        names->insertString(sel, p.m_sName);
        names->setCurSel(sel);
    }
    ShowLineup(false);
}

void CSetChannels::OnDelete() {
    auto* names = controlAs<ComboBox>(IDC_LINEUPS);
    const int sel = names->getCurSel();
    if (sel <= 0 || sel >= int(m_arProfiles.size())) return;
    m_arProfiles.erase(m_arProfiles.begin() + sel);
    // The profile it pointed to is gone with the erase, so it is cleared before ShowLineup picks
    // the next one.
    m_pShown = nullptr;
    names->deleteString(sel);
    const int count = names->getCount();
    // Selects the line-up that moved up into the gap, or the last one if there is none. With three
    // rows, deleting row 2 leaves two and selects row 1.
    names->setCurSel(sel < count ? sel : count - 1);
    ShowLineup(false);
}

void CSetChannels::OnTuneChannels() { Owner().OnTuneChannels(); }

bool CSetChannels::OnApply() {
    // The working copies reach the settings record before the base page applies it.
    ApplyProfiles();
    return CTunerSettingsPage::OnApply();
}
