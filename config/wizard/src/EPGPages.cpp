/*
 * Runs the wizard's three programme guide pages: source, provider and channels. The source page
 * writes the download settings and schedule to the "EPG" section of the profile. For the built-in
 * guide it also puts the zip code into the wizard's shared m_EPGConfig; the provider page looks up
 * providers by that code and stores the chosen ID, and the channel page looks up channels by that
 * ID and saves the configuration, so the pages must run in this order. The XMLTV choice skips the
 * last two and goes straight to the music page. Either route can end in StartGuideDownload.
 */
#include "confguide/GuideSetup.h"
#include "confguide/NDXGuide.h"
#include "pages/AboutLogs.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/com/binding.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "wizard/Wizard.h"

using namespace plat;
using namespace guidesetup;

namespace {

constexpr const char* kEPGPagesCaption = "Nuvadex Configuration Wizard";
constexpr const char* kEPG = "EPG";
// The account controls, which OnInitDialog hides. In the template they overlap the XMLTV group, so
// showing them would put them on top of it.
constexpr int kAccountIds[] = {1314, 1445, 1340, 1341, 1342, 1362, 1454, 1455, CEPGPage::IDC_ACCOUNT_RADIO};

// Gives 0 for text that is no number, which OnWizardNext then treats like any other value out of
// range.
int NumberIn(const Dialog& dlg, int id) {
    bool ok = false;
    const int v = dlg.getDlgItemInt(id, &ok);
    return ok ? v : 0;
}

DialogTemplate SourceTemplate() {
    DialogTemplate t;
    t.id = CEPGPage::IDD;
    t.caption = kEPGPagesCaption;
    t.cx = 315;
    t.cy = 154;
    t.controls = {
        groupBox(1343, "", 7, 2, 301, 30),
        radioButton(CEPGPage::IDC_BUILTIN, "Built-In for USA/Canada:", 14, 12, 110, 10, WS_TABSTOP | WS_GROUP),
        ltext(1344, "Zip/Postal Code:", 130, 13, 60, 8),
        editText(CEPGPage::IDC_ZIP, 192, 11, 70, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        radioButton(CEPGPage::IDC_ACCOUNT_RADIO, "Built-In for USA && Canada:", 14, 36, 120, 10, 0),
        ltext(1314, "User Name:", 20, 48, 50, 8),
        editText(1445, 72, 46, 80, 13, ES_AUTOHSCROLL),
        ltext(1340, "Password:", 160, 48, 40, 8),
        editText(1341, 200, 46, 80, 13, ES_AUTOHSCROLL | ES_PASSWORD),
        ltext(1342, "Don't have account?", 20, 62, 80, 8),
        ltext(1362, "Sign Up Now", 100, 62, 60, 8),
        ltext(1454, "Login to Your Account", 170, 62, 90, 8),
        groupBox(1455, "", 7, 32, 301, 42),
        groupBox(IDC_STATIC, "", 7, 40, 301, 80),
        radioButton(CEPGPage::IDC_XMLTV, "Use XMLTV", 14, 50, 80, 10, WS_TABSTOP),
        ltext(IDC_STATIC, "XMLTV Program Location:", 20, 66, 90, 8),
        editText(CEPGPage::IDC_APP, 112, 64, 166, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(CEPGPage::IDC_BROWSE, "...", 282, 64, 20, 13, WS_TABSTOP),
        ltext(1368, "Country:", 20, 84, 40, 8),
        comboBox(CEPGPage::IDC_COUNTRY, 112, 82, 120, 120, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        ltext(1309, "Days to Download:", 20, 102, 80, 8),
        editText(CEPGPage::IDC_DAYS, 112, 100, 30, 13, ES_AUTOHSCROLL | WS_TABSTOP),
    };
    return t;
}

DialogTemplate ProviderTemplate() {
    DialogTemplate t;
    t.id = CEPGPage1::IDD;
    t.caption = kEPGPagesCaption;
    t.cx = 315;
    t.cy = 154;
    t.controls = {
        ltext(IDC_STATIC, "Select your provider:", 7, 4, 200, 8),
        ctl("LISTBOX", CEPGPage1::IDC_PROVIDERS, "", 7, 15, 301, 132, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY),
    };
    return t;
}

DialogTemplate ChannelTemplate() {
    DialogTemplate t;
    t.id = CEPGPage2::IDD;
    t.caption = kEPGPagesCaption;
    t.cx = 315;
    t.cy = 154;
    t.controls = {
        ltext(IDC_STATIC, "Select channels to download:", 7, 4, 200, 8),
        ctl("SysListView32", CEPGPage2::IDC_CHANNELS, "", 7, 15, 301, 114,
            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS),
        pushButton(CEPGPage2::IDC_SELECT_ALL, "Select All", 7, 134, 55, 14, WS_TABSTOP),
        pushButton(CEPGPage2::IDC_UNSELECT_ALL, "Unselect All", 66, 134, 55, 14, WS_TABSTOP),
    };
    return t;
}

} // namespace

// Backs up the guide file named in the profile before the service is asked for a new one, so
// EPGXml must already be set; the source page's Next step sees to that. The settle time has to lie
// between connecting and calling. Without a connection the download is left out with no message.
void CWizard::StartGuideDownload() {
    WaitCursor busy;
    BackupGuideFile(trim(appProfile().getString(kEPG, "EPGXml")));
    DispatchRef epg = ConnectGuideService(handle());
    guidesetup::Settle(m_nSettleMs);
    if (epg) CallDownloadNow(epg.get());
}

// --- guide source -----------------------------------------------------------------------------------

CEPGPage::CEPGPage(CWizard& wizard) : CWizardPage(SourceTemplate(), wizard, "TV Program Guide", "Select Program Guide Settings") {
    onCommand(IDC_XMLTV, [this] { OnXmltv(); });
    onCommand(IDC_BUILTIN, [this] { OnBuiltIn(); });
    onCommand(IDC_BROWSE, [this] { OnBrowse(); });
}

bool CEPGPage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    for (int id : kAccountIds)
        if (Control* c = control(id)) c->show(SW_HIDE);
    auto* country = controlAs<ComboBox>(IDC_COUNTRY);
    // Row n of the country list belongs to m_arGrabbers[n]. This holds because both are filled in
    // the same loop and the combo box has no CBS_SORT; sorting it would pair countries with the
    // wrong grabbers.
    m_arGrabbers.clear();
    for (const auto& [name, grabber] : LoadGrabberTable()) {
        country->addString(name);
        m_arGrabbers.push_back(grabber);
    }
    country->setCurSel(0);
    Profile& p = appProfile();
    setDlgItemText(IDC_APP, p.getString(kEPG, "EPGApp"));
    setDlgItemText(IDC_DAYS, "4");
    // A profile with no Type yet counts as 3, the built-in guide. Types 1 and 2 both select XMLTV,
    // and other values check neither button.
    const int type = p.getInt(kEPG, "Type", 3);
    if (type == 1 || type == 2) {
        checkDlgButton(IDC_XMLTV, BST_CHECKED);
        OnXmltv();
    } else if (type == 3) {
        // The configuration must be loaded before its zip code is shown below.
        m_wizard.m_EPGConfig.Load();
        checkDlgButton(IDC_BUILTIN, BST_CHECKED);
        OnBuiltIn();
        setDlgItemText(IDC_ZIP, m_wizard.m_EPGConfig.m_sZipCode);
    }
    return true;
}

// Unchecks the other sources but not its own button, which is why OnInitDialog checks IDC_XMLTV
// before calling this. The fields of the chosen source are enabled and those of the other
// disabled; OnBuiltIn does the reverse.
void CEPGPage::OnXmltv() {
    checkDlgButton(IDC_ACCOUNT_RADIO, BST_UNCHECKED);
    checkDlgButton(IDC_BUILTIN, BST_UNCHECKED);
    for (int id : {IDC_COUNTRY, IDC_APP, IDC_DAYS})
        if (Control* c = control(id)) c->enable(true);
    for (int id : {1314, 1445, IDC_ZIP})
        if (Control* c = control(id)) c->enable(false);
}

void CEPGPage::OnBuiltIn() {
    checkDlgButton(IDC_XMLTV, BST_UNCHECKED);
    checkDlgButton(IDC_ACCOUNT_RADIO, BST_UNCHECKED);
    if (Control* c = control(IDC_ZIP)) c->enable(true);
    for (int id : {IDC_COUNTRY, IDC_APP, IDC_DAYS, 1314, 1445})
        if (Control* c = control(id)) c->enable(false);
}

void CEPGPage::OnBrowse() {
    FileDialog fd(true, ".exe", {}, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "EPG Download Program (*.exe)|*.exe|(*.cmd)|*.cmd|",
                  handle());
    fd.request().title = "EPG Download Program";
    fd.request().initialDir = getDlgItemText(IDC_APP).substr(0, 260);
    if (fd.DoModal() == IDOK) setDlgItemText(IDC_APP, fd.pathName());
}

// Returns -1 to stay on the page, 0 to go to the next one, or a page's ID to jump there. The
// settings are written before the zip code is checked, so they are already in the profile when a
// missing code keeps the user here.
int CEPGPage::OnWizardNext() {
    Profile& p = appProfile();
    const bool builtIn = isDlgButtonChecked(IDC_BUILTIN) == BST_CHECKED;
    const bool xmltv = isDlgButtonChecked(IDC_XMLTV) == BST_CHECKED;
    p.writeString(kEPG, "EPGApp", getDlgItemText(IDC_APP));
    // The built-in guide uses 4 days whatever the disabled field says. For XMLTV only 1 to 10 is
    // accepted, so "12" or "abc" also gives 4.
    int days = 4;
    if (!builtIn) {
        days = NumberIn(*this, IDC_DAYS);
        if (days < 1 || days > 10) days = 4;
    }
    p.writeInt(kEPG, "DownloadDays", days);
    const int country = controlAs<ComboBox>(IDC_COUNTRY)->getCurSel();
    p.writeInt(kEPG, "Country", country);
    // With no country selected the index is -1, and an empty name is written instead of reading
    // outside the list.
    p.writeString(kEPG, "ConfigName",
                  country >= 0 && country < static_cast<int>(m_arGrabbers.size()) ? m_arGrabbers[static_cast<size_t>(country)] : "");
    p.writeString(kEPG, "EPGAppParams", kDefaultParams);
    // WriteIntIfMissing and the tests for empty text below keep values that are already set, while
    // the plain writes replace them on every pass through the wizard.
    WriteIntIfMissing(kEPG, "Priority", 3);
    p.writeInt(kEPG, "RunVisual", 0);
    if (p.getString(kEPG, "EPGXml").empty()) p.writeString(kEPG, "EPGXml", joinPath(dataFolder(), "Guide/epg.xml"));
    if (p.getString(kEPG, "EPGImport").empty())
        p.writeString(kEPG, "EPGImport", joinPath(ReadInstallFolder(), "Plugins/epg/XMLTV2NDX.so"));

    // The days between runs are raised to at least days - 1. With 4 days, a missing or zero value
    // becomes 3 and a stored 5 stays 5. With 1 day, a missing value gives 0, which the next check
    // turns into 2.
    int runDays = p.getInt(kEPG, "RunDays", 0);
    if (runDays == 0 || runDays < days - 1) runDays = days - 1;
    if (runDays < 1) runDays = 2;
    p.writeInt(kEPG, "RunDays", runDays);
    p.writeInt(kEPG, "Wake", 1);
    p.writeInt(kEPG, "ConvertOnly", 0);
    p.writeString(kEPG, "RunTime", strprintf("%02d:%02d", 4, 0));
    // Adds whole days in seconds, so 3 days is 259200, and then takes the local date, written as
    // eight digits with year, month and day.
    const LocalTime next = toLocal(now() + static_cast<Seconds>(runDays) * 86400);
    p.writeString(kEPG, "NextRunDate", strprintf("%04d%02d%02d", next.year, next.month, next.day));

    WriteIntIfMissing("Settings", "AutoStartEPG", 1);
    WriteIntIfMissing("Settings", "AutoSelectInGuide", 0);
    WriteIntIfMissing("Settings", "DontShowPast", 1);
    if (builtIn) {
        p.writeInt(kEPG, "Type", 3);
        // The load comes before the typed zip code is stored further down, so the provider page
        // searches with what the user entered.
        m_wizard.m_EPGConfig.Load();
    } else {
        p.writeInt(kEPG, "Type", 1);
    }
    PlaceServiceShortcut(kEpgProgId, kEpgShortcut, true);

    if (builtIn) {
        const std::string zip = trim(getDlgItemText(IDC_ZIP));
        if (zip.empty()) {
            messageBox(handle(), kNoZip, kEPGPagesCaption, MB_OK);
            return -1;
        }
        // Kept in memory only at this point; Save is not called until the channel page's Next
        // step.
        m_wizard.m_EPGConfig.m_sZipCode = zip;
        return 0;
    }
    (void)xmltv;
    // The question is asked here because this route skips the channel page, which asks it for the
    // built-in guide.
    if (messageBox(handle(), kDownloadQuestion, kEPGPagesCaption, MB_ICONQUESTION | MB_YESNO) == IDYES) m_wizard.StartGuideDownload();
    return CMusicPage::IDD;
}

// --- provider --------------------------------------------------------------------------------------------

CEPGPage1::CEPGPage1(CWizard& wizard) : CWizardPage(ProviderTemplate(), wizard, "TV Program Guide", "Select Your Provider") {}

bool CEPGPage1::OnInitDialog() {
    PropertyPage::OnInitDialog();
    CEPGConfig& cfg = m_wizard.m_EPGConfig;
    std::vector<CNDXTVProvider> found;
    {
        // The block ends the wait cursor and the plug-in object before a message box can appear.
        WaitCursor busy;
        CEPGPluginLib lib;
        lib.GetProviders(cfg.m_sZipCode, found);
        lib.Free();
    }
    auto* list = controlAs<ListBox>(IDC_PROVIDERS);
    if (found.empty()) {
        messageBox(handle(), CNDXGuide::kNoProviders, kEPGPagesCaption, MB_OK);
        return true;
    }
    list->resetContent();
    cfg.m_arProviders.clear();
    // Starts at the first row and moves to the provider chosen earlier if it is in the new list.
    // The loop index serves as a row number only because the list box has no LBS_SORT.
    int sel = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        cfg.m_arProviders.push_back(found[i]);
        // The row's item data is the index into cfg.m_arProviders, which OnWizardNext uses to find
        // the provider's ID.
        list->setItemData(list->addString(found[i].m_sName), static_cast<int64_t>(i));
        if (found[i].m_sID == cfg.m_sProviderID) sel = static_cast<int>(i);
    }
    list->setCurSel(sel);
    return true;
}

int CEPGPage1::OnWizardNext() {
    CEPGConfig& cfg = m_wizard.m_EPGConfig;
    auto* list = controlAs<ListBox>(IDC_PROVIDERS);
    const int sel = list->getCurSel();
    const int64_t index = sel >= 0 ? list->getItemData(sel) : -1;
    // The range check covers both a missing selection, which gives -1, and an index beyond the
    // stored providers.
    if (index >= 0 && index < static_cast<int64_t>(cfg.m_arProviders.size()))
        cfg.m_sProviderID = cfg.m_arProviders[static_cast<size_t>(index)].m_sID;
    else
        messageBox(handle(), kNoProvider, kEPGPagesCaption, MB_OK);
    return 0;
}

// --- channels ----------------------------------------------------------------------------------------------

CEPGPage2::CEPGPage2(CWizard& wizard) : CWizardPage(ChannelTemplate(), wizard, "TV Program Guide", "Select Channels") {
    onCommand(IDC_SELECT_ALL, [this] {
        if (ListView* l = List()) CChannelListHelper::CheckAll(*l, true);
    });
    onCommand(IDC_UNSELECT_ALL, [this] {
        if (ListView* l = List()) CChannelListHelper::CheckAll(*l, false);
    });
    // Only item changes in the channel list are handled here. NMLISTVIEW begins with an NMHDR, so
    // the cast is valid once the sender and code have been checked. Everything is still passed to
    // defaultProc, because the property sheet's own notifications arrive as WM_NOTIFY too.
    onMessage(WM_NOTIFY, [this](WParam w, LParam l) -> LResult {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        if (hdr && hdr->idFrom == IDC_CHANNELS && hdr->code == LVN_ITEMCHANGED && List())
            CChannelListHelper::OnItemChanged(*List(), *reinterpret_cast<NMLISTVIEW*>(l), m_bSpreading);
        return defaultProc(WM_NOTIFY, w, l);
    });
}

ListView* CEPGPage2::List() const { return controlAs<ListView>(IDC_CHANNELS); }

bool CEPGPage2::OnInitDialog() {
    PropertyPage::OnInitDialog();
    ListView* list = List();
    CChannelListHelper::Setup(*list);
    CEPGConfig& cfg = m_wizard.m_EPGConfig;
    std::vector<CNDXTVChannel> found;
    {
        WaitCursor busy;
        CEPGPluginLib lib;
        lib.GetChannels(cfg.m_sProviderID, found);
        lib.Free();
    }
    if (found.empty()) {
        messageBox(handle(), CNDXGuide::kNoChannels, kEPGPagesCaption, MB_OK);
        return true;
    }
    // The stored channels and the rows are rebuilt together, so row i is cfg.m_arChannels[i].
    // OnWizardNext reads the check marks by that index, so sorting the rows or removing one alone
    // would assign them to the wrong channels.
    cfg.m_arChannels.clear();
    list->deleteAllItems();
    for (CNDXTVChannel& c : found) {
        // Set before the channel is copied into the configuration and handed to AddRow, so both
        // start out with it selected.
        c.m_bSelected = true;
        cfg.m_arChannels.push_back(c);
        CChannelListHelper::AddRow(*list, c);
    }
    return true;
}

int CEPGPage2::OnWizardNext() {
    CEPGConfig& cfg = m_wizard.m_EPGConfig;
    ListView* list = List();
    int selected = 0;
    for (size_t i = 0; i < cfg.m_arChannels.size(); ++i) {
        cfg.m_arChannels[i].m_bSelected = list->getCheck(static_cast<int>(i));
        selected += cfg.m_arChannels[i].m_bSelected ? 1 : 0;
    }
    // With nothing checked, neither the save nor the download question is reached.
    if (selected == 0) {
        messageBox(handle(), CNDXGuide::kNoneSelected, kEPGPagesCaption, MB_OK);
        return 0;
    }
    // StartGuideDownload is given no channels or provider, so the choice has to be saved before it
    // runs.
    cfg.Save();
    if (messageBox(handle(), CEPGPage::kDownloadQuestion, kEPGPagesCaption, MB_ICONQUESTION | MB_YESNO) == IDYES)
        m_wizard.StartGuideDownload();
    return 0;
}
