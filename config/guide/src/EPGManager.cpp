/*
 * Runs the TV/Guide page between its controls, the profile and the guide service. OnInitDialog
 * fills the controls from the profile; StoreGuideSettings writes the guide values back and is the
 * gate that both Apply and Download Now must pass before they go on. The schedule hangs on one
 * profile value, NextRunDate, from which the status line and the schedule box are derived. The
 * service is reached through a reference held for a single call. Browsing for or importing the XML
 * file stores its path at once, while other edits wait for Apply or a download.
 */
#include "confguide/EPGManager.h"

#include "confguide/EPGConfig.h"
#include "confguide/GuideSetup.h"
#include "confguide/NDXGuide.h"
#include "confguide/TVCatalogs.h"
#include "confguide/XMLTV.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"

using namespace plat;
using namespace guidesetup;

namespace {

constexpr const char* kEPGManagerCaption = "Nuvadex Configuration";
constexpr const char* kEPG = "EPG";
constexpr const char* kSettings = "Settings";

// Ties a check box to its entry in the "Settings" section and the value assumed when nothing is
// stored. OnInitDialog and OnApply both loop over the table, so a new box of this kind needs a row
// here and a control in Template, but no code of its own.
struct SettingsBox {
    int id;
    const char* entry;
    int def;
};
constexpr SettingsBox kBoxes[] = {
    {CEPGManager::IDC_AUTOSTART_REC, "AutoStartRec", 1},   {CEPGManager::IDC_AUTOSTART_EPG, "AutoStartEPG", 1},
    {CEPGManager::IDC_AUTOSTART_TV, "AutoStartTV", 0},     {CEPGManager::IDC_START_FULL, "StartTVFull", 0},
    {CEPGManager::IDC_AUTO_SELECT, "AutoSelectInGuide", 0}, {CEPGManager::IDC_DONT_SHOW_PAST, "DontShowPast", 1},
    {CEPGManager::IDC_TV_BACKGROUND, "TVInBackground", 0},
};

// An empty or unreadable field counts as 0. StoreGuideSettings relies on this: 0 is outside 1 to
// 14 and so becomes 4.
int NumberIn(const Dialog& dlg, int id) {
    bool ok = false;
    const int v = dlg.getDlgItemInt(id, &ok);
    return ok ? v : 0;
}

} // namespace

// WS_GROUP is set on the first radio button and not on the second, which keeps the two in one
// group so that they exclude each other.
DialogTemplate CEPGManager::Template() {
    DialogTemplate t = PageTemplate(IDD, 450, 284);
    const uint32_t check = WS_TABSTOP;
    t.controls = {
        groupBox(IDC_STATIC, "Recorded TV Options (when TV is closed)", 7, 4, 436, 50),
        radioButton(IDC_USE_PATH, "Use Path:", 14, 17, 100, 10, WS_TABSTOP | WS_GROUP),
        editText(IDC_PATH, 120, 15, 290, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_BROWSE_PATH, "...", 414, 15, 22, 13, WS_TABSTOP),
        radioButton(IDC_USE_CATS, "Use Recorded TV Catalogs:", 14, 35, 100, 10, WS_TABSTOP),
        editText(IDC_CATS, 120, 33, 290, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_BROWSE_CATS, "...", 414, 33, 22, 13, WS_TABSTOP),
        checkBox(IDC_AUTOSTART_TV, "Automatically start the TV in TV module", 7, 59, 210, 10, check),
        checkBox(IDC_START_FULL, "Start TV in Fullscreen mode", 225, 59, 210, 10, check),
        checkBox(IDC_DONT_SHOW_PAST, "Don't show past programs in Guide", 7, 71, 210, 10, check),
        checkBox(IDC_AUTO_SELECT, "Don't show the Guide menu - auto select best options", 225, 71, 218, 10, check),
        checkBox(IDC_AUTOSTART_REC, "Start recording service when Windows starts", 7, 83, 210, 10, check),
        checkBox(IDC_AUTOSTART_EPG, "Start Guide download service when Windows starts", 225, 83, 218, 10, check),
        checkBox(IDC_TV_BACKGROUND,
                 "Leave TV control running in background when playing other media.\n(TV/Recording control will run "
                 "when recording regardless of this selection).",
                 7, 95, 436, 18, check | BS_MULTILINE),
        groupBox(IDC_STATIC, "TV Guide", 7, 116, 436, 146),
        ltext(IDC_STATIC, "Service Provider:", 14, 130, 60, 8),
        comboBox(IDC_SOURCE, 78, 128, 150, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        pushButton(IDC_CONFIGURE, "Configure...", 234, 127, 60, 14, WS_TABSTOP),
        checkBox(IDC_SCHEDULE, "Enable Scheduled Download", 14, 148, 120, 10, check),
        ltext(IDC_STATIC, "Run every ", 140, 149, 36, 8),
        editText(IDC_RUN_DAYS, 176, 147, 20, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "days", 199, 149, 18, 8),
        ltext(IDC_STATIC, "At:", 222, 149, 12, 8),
        ctl("SysDateTimePick32", IDC_RUN_TIME, "", 236, 147, 52, 13,
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_TIMEFORMAT | DTS_UPDOWN),
        checkBox(IDC_WAKE, "Wake the computer if needed", 296, 148, 140, 10, check),
        checkBox(IDC_CONVERT_ONLY, "Import Only", 296, 161, 140, 10, check),
        ltext(IDC_STATIC, "Status:", 14, 178, 26, 8),
        ltext(IDC_STATUS, "", 42, 178, 250, 8),
        pushButton(IDC_DOWNLOAD, "Download the Guide Now", 296, 175, 140, 14, WS_TABSTOP),
        ltext(IDC_STATIC, "Intermediate Guide File Location:", 14, 200, 200, 8),
        editText(IDC_XML, 14, 211, 350, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_BROWSE_XML, "...", 368, 211, 22, 13, WS_TABSTOP),
        pushButton(IDC_IMPORT, "Import Now", 14, 230, 70, 14, WS_TABSTOP),
        pushButton(IDC_APPLY, "Apply", 383, 266, 60, 14, WS_TABSTOP),
    };
    return t;
}

CEPGManager::CEPGManager(WindowHandle parent) : CConfigPage(IDD, "TV/Guide", parent) {
    // The full layout replaces the base class's template here, before the window is created. The
    // handlers below capture this, so they hold only for the page object at its present address.
    tmpl_ = Template();
    onCommand(IDC_APPLY, [this] { OnApply(); });
    onCommand(IDC_DOWNLOAD, [this] { OnDownloadNow(); });
    onCommand(IDC_IMPORT, [this] { OnImportNow(); });
    onCommand(IDC_CONFIGURE, [this] { OnConfigure(); });
    onCommand(IDC_SCHEDULE, [this] { OnSchedule(); });
    onCommand(IDC_USE_PATH, [this] { OnRecordingRadio(); });
    onCommand(IDC_USE_CATS, [this] { OnRecordingRadio(); });
    onCommand(IDC_BROWSE_XML, [this] { OnBrowseXml(); });
    onCommand(IDC_BROWSE_PATH, [this] { OnBrowseFolder(); });
    onCommand(IDC_BROWSE_CATS, [this] { OnBrowseCats(); });
}

std::pair<int, int> CEPGManager::ParseRunTime(const std::string& text) {
    // Takes at most two characters for the hour, and reading stops at the first non-digit: "7:30"
    // gives "7:" and so 7 with minute 30. Without a colon the minute is 0, so "1830" gives 18:00,
    // while "25:10" falls back to 04:00 as a whole.
    const int h = static_cast<int>(leadingInt(text.substr(0, std::min<size_t>(2, text.size()))));
    const size_t colon = text.find(':');
    const int m = colon == std::string::npos ? 0 : static_cast<int>(leadingInt(text.substr(colon + 1, 2)));
    if (h < 0 || h > 23 || m < 0 || m > 59) return {4, 0};
    return {h, m};
}

bool CEPGManager::OnInitDialog() {
    CConfigPage::OnInitDialog();
    Profile& p = appProfile();
    auto* source = controlAs<ComboBox>(IDC_SOURCE);
    // The item data is the value stored as "Type", 3 for the built-in source and 1 for XMLTV. Code
    // goes by this number and not by the row, so the order of the rows can change freely.
    source->setItemData(source->addString("Built-In for USA/Canada"), 3);
    source->setItemData(source->addString("XMLTV"), 1);

    std::string path = p.getString(kSettings, "DefRecordingPath");
    // The default folder is created as soon as the page opens, but its path reaches the profile
    // only with Apply.
    if (path.empty()) {
        path = joinPath(dataFolder(), "Recorded TV");
        makeFolders(path);
    }
    setDlgItemText(IDC_PATH, path);
    const std::string cats = p.getString(kSettings, "DefRecordingCats");
    setDlgItemText(IDC_CATS, cats);
    // The mode has no entry of its own: stored catalogue names mean catalogues, an empty value
    // means the path. Checking a radio button from code sends no click, so OnRecordingRadio is
    // called to enable the matching fields.
    checkRadioButton(IDC_USE_PATH, IDC_USE_CATS, cats.empty() ? IDC_USE_PATH : IDC_USE_CATS);
    OnRecordingRadio();
    for (const SettingsBox& b : kBoxes)
        checkDlgButton(b.id, p.getInt(kSettings, b.entry, b.def) == 1 ? BST_CHECKED : BST_UNCHECKED);

    std::string xml = p.getString(kEPG, "EPGXml");
    if (xml.empty()) xml = joinPath(dataFolder(), "Guide/epg.xml");
    setDlgItemText(IDC_XML, xml);

    // A stored number outside 1 to 14 becomes 4 and is then lowered to the days the source
    // downloads. A stored 20 with DownloadDays 2 thus shows 2; a DownloadDays of -1 sets no limit.
    int runDays = p.getInt(kEPG, "RunDays", 4);
    if (runDays < 1 || runDays > 14) runDays = 4;
    const int downloadDays = p.getInt(kEPG, "DownloadDays", -1);
    if (downloadDays != -1 && downloadDays < runDays) runDays = downloadDays;
    setDlgItemText(IDC_RUN_DAYS, strprintf("%d", runDays));
    checkDlgButton(IDC_WAKE, p.getInt(kEPG, "Wake", 1) == 1 ? BST_CHECKED : BST_UNCHECKED);
    checkDlgButton(IDC_CONVERT_ONLY, p.getInt(kEPG, "ConvertOnly", 0) == 1 ? BST_CHECKED : BST_UNCHECKED);

    if (auto* picker = controlAs<DateTimePicker>(IDC_RUN_TIME)) {
        picker->setFormat("HH:mm");
        const auto [h, m] = ParseRunTime(p.getString(kEPG, "RunTime", "04:00"));
        // The picker needs a whole date and time, so today's date is used as a filler; only the
        // hour and minute are read back when storing.
        LocalTime t = toLocal(now());
        t.hour = h;
        t.minute = m;
        t.second = 0;
        picker->setTime(t);
    }
    // Must come before EnableSchedule, because this call sets the schedule box whose state decides
    // which controls are enabled.
    RefreshStatus(true);
    EnableSchedule(isDlgButtonChecked(IDC_SCHEDULE) == BST_CHECKED);
    if (isDlgButtonChecked(IDC_SCHEDULE) == BST_CHECKED) RefreshStatus(false);
    if (Control* c = control(IDC_IMPORT)) c->setToolTip("Convert from XML to NDX format");
    if (Control* c = control(IDC_BROWSE_XML)) c->setToolTip("Select EPG XML file to use/create");

    int type = p.getInt(kEPG, "Type", 3);
    // Type 2 has no row of its own and is shown as XMLTV. The selection is cleared first, so any
    // other unknown type leaves no row chosen and SelectedType answers -1.
    if (type == 2) type = 1;
    source->setCurSel(-1);
    for (int i = 0; i < source->getCount(); ++i)
        if (source->getItemData(i) == type) source->setCurSel(i);
    return true;
}

int CEPGManager::SelectedType() const {
    auto* source = controlAs<ComboBox>(IDC_SOURCE);
    const int sel = source ? source->getCurSel() : -1;
    return sel < 0 ? -1 : static_cast<int>(source->getItemData(sel));
}

// Only enables and disables: the text of the mode not in use stays visible, so switching back and
// forth loses nothing before Apply.
void CEPGManager::OnRecordingRadio() {
    const bool path = isDlgButtonChecked(IDC_USE_PATH) == BST_CHECKED;
    for (int id : {IDC_PATH, IDC_BROWSE_PATH})
        if (Control* c = control(id)) c->enable(path);
    for (int id : {IDC_CATS, IDC_BROWSE_CATS})
        if (Control* c = control(id)) c->enable(!path);
}

// The list includes the Download Now button, so an immediate download can be clicked only while
// the schedule box is ticked. Import Now and the source controls are not in it and stay usable.
void CEPGManager::EnableSchedule(bool on) {
    for (int id : {IDC_RUN_DAYS, IDC_WAKE, IDC_CONVERT_ONLY, IDC_DOWNLOAD, IDC_RUN_TIME})
        if (Control* c = control(id)) c->enable(on);
}

// Stores nothing. Ticking the box shows the date already in the profile, and a new date is worked
// out only in StoreGuideSettings.
void CEPGManager::OnSchedule() {
    const bool on = isDlgButtonChecked(IDC_SCHEDULE) == BST_CHECKED;
    EnableSchedule(on);
    if (on) RefreshStatus(false);
    else setDlgItemText(IDC_STATUS, "Not Active");
}

void CEPGManager::RefreshStatus(bool setCheck) {
    Profile& p = appProfile();
    const std::string runTime = p.getString(kEPG, "RunTime", "04:00");
    const std::string next = p.getString(kEPG, "NextRunDate", "0");
    // The default "x" tells a missing entry from an empty one. Missing means the schedule was
    // never set, and the box starts ticked; empty means it was switched off. The status line reads
    // a missing entry as "0" and shows "Not Active" for both.
    if (setCheck) checkDlgButton(IDC_SCHEDULE, p.getString(kEPG, "NextRunDate", "x").empty() ? BST_UNCHECKED : BST_CHECKED);
    std::string status = "Not Active";
    if (!next.empty() && next != "0") {
        // NextRunDate holds year, month and day as eight digits. The year is at 0, the month at 4
        // and the day at 6, shown as month/day/year. Parts beyond the end of a short text become
        // 0, so four digits alone give "00/00/" before the year.
        auto part = [&](size_t at, size_t n) { return at < next.size() ? static_cast<int>(leadingInt(next.substr(at, n))) : 0; };
        status = strprintf("Next download at %02d/%02d/%04d %s", part(4, 2), part(6, 2), part(0, 4), runTime.c_str());
        // Whether the service runs is judged by looking for a window with its title; the service
        // is not contacted, so refreshing the status never starts it.
        if (!findWindow("", "ZTVEpg")) status += " (Not Running)";
    }
    setDlgItemText(IDC_STATUS, status);
}

// The source type and XML path are written before the days are checked, so they are kept even when
// false is returned; the remaining values are then left as they were.
bool CEPGManager::StoreGuideSettings() {
    Profile& p = appProfile();
    p.writeInt(kEPG, "Type", SelectedType());
    p.writeString(kEPG, "EPGXml", trim(getDlgItemText(IDC_XML)));
    // The fallback comes before the limit. With DownloadDays 3, an empty field counts as 4 and is
    // refused with the message, not lowered to 3.
    int n = NumberIn(*this, IDC_RUN_DAYS);
    if (n < 1 || n > 14) n = 4;
    const int downloadDays = p.getInt(kEPG, "DownloadDays", -1);
    if (downloadDays != -1 && downloadDays < n) {
        messageBox(handle(), strprintf(kRunDaysTooMany, downloadDays), kEPGManagerCaption, MB_OK);
        return false;
    }
    p.writeInt(kEPG, "RunDays", n);
    p.writeInt(kEPG, "Wake", isDlgButtonChecked(IDC_WAKE) == BST_CHECKED ? 1 : 0);
    p.writeInt(kEPG, "ConvertOnly", isDlgButtonChecked(IDC_CONVERT_ONLY) == BST_CHECKED ? 1 : 0);
    LocalTime at;
    at.hour = 4;
    if (auto* picker = controlAs<DateTimePicker>(IDC_RUN_TIME)) at = picker->getTime();
    p.writeString(kEPG, "RunTime", strprintf("%02d:%02d", at.hour, at.minute));
    if (isDlgButtonChecked(IDC_SCHEDULE) == BST_CHECKED) {
        const LocalTime today = toLocal(now());
        // With no entry yet the first run is set for today, otherwise n days from today. The day
        // may pass the month's end: day 30 plus 4 is 34, which the conversion to a time and back
        // turns into day 4 after a 30-day month.
        const int add = p.hasEntry(kEPG, "NextRunDate") ? n : 0;
        // Midday, so that a change of daylight-saving time cannot move the date.
        const LocalTime day = toLocal(fromLocal(makeTime(today.year, today.month, today.day + add, 12)));
        p.writeString(kEPG, "NextRunDate", strprintf("%04d%02d%02d", day.year, day.month, day.day));
    } else {
        // Written as an empty text, not removed, because RefreshStatus takes a missing entry as a
        // ticked box.
        p.writeString(kEPG, "NextRunDate", "");
    }
    return true;
}

void CEPGManager::OnApply() {
    // A refusal here ends Apply before the check boxes, recording options and autostart entries
    // are touched.
    if (!StoreGuideSettings()) return;
    Profile& p = appProfile();
    for (const SettingsBox& b : kBoxes) p.writeInt(kSettings, b.entry, isDlgButtonChecked(b.id) == BST_CHECKED ? 1 : 0);
    p.writeString(kSettings, "DefRecordingPath", getDlgItemText(IDC_PATH));
    // In path mode the catalogue names are stored as empty, since OnInitDialog chooses the mode by
    // whether they are empty. The path is stored in both modes.
    p.writeString(kSettings, "DefRecordingCats",
                  isDlgButtonChecked(IDC_USE_PATH) == BST_CHECKED ? std::string() : getDlgItemText(IDC_CATS));
    {
        bool running = false;
        DispatchRef epg = ConnectGuideService(handle(), &running);
        // Connecting also starts a service that was not running, but only one that already was is
        // asked to check its schedule again. The new values are in the profile by then, and the
        // reference is released at the end of this block.
        if (epg && running) CallCheckScheduleDownload(epg.get(), false);
    }
    // Read again after the service call, so that the line and the box follow what the profile
    // holds now.
    RefreshStatus(true);
    PlaceServiceShortcut(kRecProgId, kRecShortcut, isDlgButtonChecked(IDC_AUTOSTART_REC) == BST_CHECKED);
    PlaceServiceShortcut(kEpgProgId, kEpgShortcut, isDlgButtonChecked(IDC_AUTOSTART_EPG) == BST_CHECKED);
}

void CEPGManager::OnDownloadNow() {
    const std::string file = trim(getDlgItemText(IDC_XML));
    if (file.empty()) {
        messageBox(handle(), kNoXmlFile, kEPGManagerCaption, MB_OK);
        gotoDlgCtrl(IDC_XML);
        return;
    }
    // The source's own needs are checked before anything is stored or the guide file is backed up,
    // so these early returns change nothing.
    const int type = SelectedType();
    if (type == 1 && appProfile().getString(kEPG, "EPGApp").empty()) {
        messageBox(handle(), kNoXmltvApp, kEPGManagerCaption, MB_OK);
        return;
    }
    if (type == 3) {
        CEPGConfig cfg;
        cfg.Load();
        // A missing configuration file ends up here too, as Load then leaves the model empty. The
        // channel list only has to have entries; whether any is selected is not looked at.
        if (cfg.m_sZipCode.empty() || cfg.m_sProviderID.empty() || cfg.m_arChannels.empty()) {
            messageBox(handle(), kNotConfigured, kEPGManagerCaption, MB_OK);
            return;
        }
    }
    // Comes before the backup, so a refused number of days leaves the guide file in place.
    if (!StoreGuideSettings()) return;
    bool attached = false;
    {
        WaitCursor busy;
        BackupGuideFile(file);
        DispatchRef epg = ConnectGuideService(handle());
        if (epg) {
            // Carries the result out of the block, so that the wait cursor and the service
            // reference are gone before the message box waits for the user. The pause gives a
            // service just started time to get ready for the call.
            attached = true;
            guidesetup::Settle(m_nSettleMs);
            CallDownloadNow(epg.get());
        }
    }
    if (attached) messageBox(handle(), kDownloadStarted, kEPGManagerCaption, MB_OK);
}

void CEPGManager::OnImportNow() {
    const std::string folder = joinPath(dataFolder(), "Guide/Data");
    makeFolders(folder);
    const std::string store = joinPath(folder, "EpgData.db");
    const std::string xml = trim(getDlgItemText(IDC_XML));
    // Only the XML path is stored here; the schedule and the other page values are not needed for
    // an import and keep their stored state.
    appProfile().writeString(kEPG, "EPGXml", xml);
    bool attached = false;
    {
        WaitCursor busy;
        DispatchRef epg = ConnectGuideService(handle());
        if (epg) {
            attached = true;
            CallGenDataEx(epg.get(), handle(), kImportDoneMsg, xml, store);
        }
    }
    if (attached) messageBox(handle(), kImportStarted, kEPGManagerCaption, MB_OK);
}

void CEPGManager::OnConfigure() {
    const int type = SelectedType();
    if (type < 0) return;
    // When set, the hook takes the place of both dialogs; the days are still adjusted afterwards.
    // With no source chosen, nothing opens.
    if (m_fnConfigureDialog) {
        m_fnConfigureDialog(type);
    } else if (type == 1) {
        CXMLTV dlg;
        dlg.DoModal(handle());
    } else if (type == 3) {
        CNDXGuide dlg;
        dlg.DoModal(handle());
    }
    // The dialog may have changed the number of days to download. If it is now 2 and the field
    // says 5, the field is set to 2, so that a later Apply is not refused; a smaller number in the
    // field is kept.
    const int downloadDays = appProfile().getInt(kEPG, "DownloadDays", -1);
    if (downloadDays != -1 && downloadDays < NumberIn(*this, IDC_RUN_DAYS))
        setDlgItemText(IDC_RUN_DAYS, strprintf("%d", downloadDays));
}

void CEPGManager::OnBrowseXml() {
    FileDialog fd(true, ".xml", getDlgItemText(IDC_XML), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "EPG XML File (*.xml)|*.xml|",
                  handle());
    fd.request().title = "EPG XML File";
    if (fd.DoModal() != IDOK) return;
    setDlgItemText(IDC_XML, fd.pathName());
    // Stored at once, without waiting for Apply. Cancelling returns earlier and changes neither
    // the field nor the profile.
    appProfile().writeString(kEPG, "EPGXml", trim(fd.pathName()));
}

void CEPGManager::OnBrowseFolder() {
    // Cancelling gives no folder and keeps the field. A chosen one goes only into the field and is
    // stored by Apply.
    if (auto folder = browseForFolder(handle(), "Save in Folder...", getDlgItemText(IDC_PATH)))
        setDlgItemText(IDC_PATH, *folder);
}

void CEPGManager::OnBrowseCats() {
    CTVCatalogs dlg;
    // The names pass both ways through m_sText: the field's text decides what is ticked, and after
    // OK the joined names replace it.
    dlg.m_sText = getDlgItemText(IDC_CATS);
    if (dlg.DoModal(handle()) == IDOK) setDlgItemText(IDC_CATS, dlg.m_sText);
}
