/*
 * Lets the user pick a provider for a zip code and tick the channels to download. The dialog works
 * on m_config: it is loaded on opening, refilled by the two Get buttons through the plugin
 * library, and saved only by OnOK once a channel and a provider are chosen. List rows and
 * m_arChannels run in parallel, row i being channel i, and ticks live in the list control until
 * OnOK copies them back. CChannelListHelper holds the list handling and spreads a tick over the
 * selected rows.
 */
#include "confguide/NDXGuide.h"

#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/registry/profile.h"

using namespace plat;

namespace {
constexpr const char* kNDXGuideCaption = "Guide Configuration";
}

// Call once before the first AddRow, which writes the name into column 1. The new style bits are
// added to the existing ones so that other extended styles survive.
void CChannelListHelper::Setup(ListView& list) {
    list.setExtendedStyle(list.getExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    list.insertColumn(0, "Channel #", LVCFMT_LEFT, 100);
    list.insertColumn(1, "Name", LVCFMT_LEFT, 100);
}

// Appends at the end, which keeps the row number equal to the channel's position as long as
// callers add channels in vector order.
void CChannelListHelper::AddRow(ListView& list, const CNDXTVChannel& c) {
    const int row = list.insertItem(list.getItemCount(), strprintf("%d", c.m_nChannel));
    list.setItemText(row, 1, c.m_sName);
    list.setCheck(row, c.m_bSelected);
}

// Returns true only when a check box changed and its state was spread. The caller owns busy and
// must pass the same flag each time, because setCheck below raises further item-changed
// notifications that would otherwise enter this method again.
bool CChannelListHelper::OnItemChanged(ListView& list, const NMLISTVIEW& n, bool& busy) {
    if (busy || n.iItem < 0 || !(n.uChanged & LVIF_STATE)) return false;
    // The check box is kept in the state image bits: going from unticked (0x1000) to ticked
    // (0x2000) gives a nonzero difference, while a mere change of selection or focus gives 0 under
    // the mask and is ignored.
    if (((n.uNewState ^ n.uOldState) & LVIS_STATEIMAGEMASK) == 0) return false;
    const bool on = list.getCheck(n.iItem);
    busy = true;
    // Starting at -1 searches from the first row, and a negative result ends the walk. Rows
    // already in the wanted state are skipped to avoid needless notifications.
    for (int i = list.getNextItem(-1, LVNI_SELECTED); i >= 0; i = list.getNextItem(i, LVNI_SELECTED))
        if (list.getCheck(i) != on) list.setCheck(i, on);
    busy = false;
    return true;
}

void CChannelListHelper::CheckAll(ListView& list, bool on) {
    // Runs without the busy flag: a notification raised here can only spread the same state that
    // every row is about to get.
    for (int i = 0; i < list.getItemCount(); ++i) list.setCheck(i, on);
}

DialogTemplate CNDXGuide::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = kNDXGuideCaption;
    t.cx = 260;
    t.cy = 230;
    t.controls = {
        ltext(IDC_STATIC, "Zip Code:", 7, 9, 50, 8),
        editText(IDC_ZIP, 60, 7, 80, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_GET_PROVIDERS, "Get Providers", 148, 7, 65, 14, WS_TABSTOP),
        ltext(IDC_STATIC, "Providers:", 7, 29, 50, 8),
        comboBox(IDC_PROVIDERS, 60, 27, 130, 120, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        pushButton(IDC_GET_CHANNELS, "Get Channels", 195, 26, 58, 14, WS_TABSTOP),
        ltext(IDC_STATIC, "Select Channels to download:", 7, 47, 150, 8),
        ctl("SysListView32", IDC_CHANNELS, "", 7, 58, 246, 120,
            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS),
        pushButton(IDC_SELECT_ALL, "Select All", 7, 182, 55, 14, WS_TABSTOP),
        pushButton(IDC_UNSELECT_ALL, "Unselect All", 66, 182, 55, 14, WS_TABSTOP),
        ltext(IDC_STATIC, "Download ", 130, 185, 35, 8),
        editText(IDC_DAYS, 165, 183, 20, 13, ES_AUTOHSCROLL),
        ltext(IDC_STATIC, "days", 189, 185, 20, 8),
        defPushButton(IDOK, "OK", 145, 209, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 203, 209, 50, 14, WS_TABSTOP),
    };
    return t;
}

CNDXGuide::CNDXGuide() : Dialog(Template()) {
    onCommand(IDC_GET_PROVIDERS, [this] { OnGetProviders(); });
    onCommand(IDC_GET_CHANNELS, [this] { OnGetChannels(); });
    onCommand(IDC_SELECT_ALL, [this] { SetAll(true); });
    onCommand(IDC_UNSELECT_ALL, [this] { SetAll(false); });
    onMessage(WM_NOTIFY, [this](WParam w, LParam l) -> LResult {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        // The cast to NMLISTVIEW is valid only after the control and the code have been checked,
        // since other notifications carry other structures. Handled or not, the message still goes
        // on to defaultProc.
        if (hdr && hdr->idFrom == IDC_CHANNELS && hdr->code == LVN_ITEMCHANGED && List())
            CChannelListHelper::OnItemChanged(*List(), *reinterpret_cast<NMLISTVIEW*>(l), m_bSpreading);
        return defaultProc(WM_NOTIFY, w, l);
    });
}

ListView* CNDXGuide::List() const { return controlAs<ListView>(IDC_CHANNELS); }

void CNDXGuide::FillProviders() {
    auto* combo = controlAs<ComboBox>(IDC_PROVIDERS);
    if (!combo) return;
    combo->resetContent();
    for (size_t i = 0; i < m_config.m_arProviders.size(); ++i) {
        const int item = combo->addString(m_config.m_arProviders[i].m_sName);
        // The item carries its index into m_arProviders, which OnGetChannels and OnOK read back
        // instead of relying on the position in the list.
        combo->setItemData(item, static_cast<int64_t>(i));
    }
}

bool CNDXGuide::OnInitDialog() {
    Dialog::OnInitDialog();
    ListView* list = List();
    if (list) CChannelListHelper::Setup(*list);
    // Loading comes first because all the controls below are filled from m_config.
    m_config.Load(m_sConfigPath);
    setDlgItemText(IDC_ZIP, m_config.m_sZipCode);
    FillProviders();
    auto* combo = controlAs<ComboBox>(IDC_PROVIDERS);
    // The first provider is the fallback when the stored ID matches none; -1 leaves an empty list
    // without a selection. Using the vector index as the position works because the combo box has
    // no sort style.
    int sel = combo && combo->getCount() > 0 ? 0 : -1;
    for (size_t i = 0; i < m_config.m_arProviders.size(); ++i)
        if (m_config.m_arProviders[i].m_sID == m_config.m_sProviderID) {
            sel = static_cast<int>(i);
            break;
        }
    if (combo) combo->setCurSel(sel);
    if (list)
        for (const CNDXTVChannel& c : m_config.m_arChannels) CChannelListHelper::AddRow(*list, c);
    if (Control* c = control(IDC_GET_CHANNELS)) c->enable(combo && combo->getCurSel() >= 0);
    // Shown for information only: the field is disabled and OnOK stores a constant 4, so the two
    // values have to be changed together.
    setDlgItemText(IDC_DAYS, "4");
    if (Control* c = control(IDC_DAYS)) c->enable(false);
    return true;
}

// Works on a local list, so an empty zip code or a lookup without results leaves the current
// providers and zip code untouched.
void CNDXGuide::OnGetProviders() {
    const std::string zip = trim(getDlgItemText(IDC_ZIP));
    if (zip.empty()) {
        messageBox(handle(), kNoZip, kNDXGuideCaption, MB_OK);
        return;
    }
    std::vector<CNDXTVProvider> found;
    {
        // The inner block ends the wait cursor before a message box can appear.
        WaitCursor busy;
        CEPGPluginLib lib;
        lib.GetProviders(zip, found);
        lib.Free();
    }
    if (found.empty()) {
        messageBox(handle(), kNoProviders, kNDXGuideCaption, MB_OK);
        return;
    }
    m_config.m_arProviders = std::move(found);
    m_config.m_sZipCode = zip;
    FillProviders();
    if (auto* combo = controlAs<ComboBox>(IDC_PROVIDERS)) combo->setCurSel(0);
    if (Control* c = control(IDC_GET_CHANNELS)) c->enable(true);
}

void CNDXGuide::OnGetChannels() {
    auto* combo = controlAs<ComboBox>(IDC_PROVIDERS);
    const int sel = combo ? combo->getCurSel() : -1;
    if (sel < 0) return;
    // Translates the combo position into a provider index; the range check guards the vector
    // access that follows.
    const auto index = static_cast<size_t>(combo->getItemData(sel));
    if (index >= m_config.m_arProviders.size()) return;
    const std::string id = m_config.m_arProviders[index].m_sID;
    std::vector<CNDXTVChannel> found;
    {
        WaitCursor busy;
        CEPGPluginLib lib;
        lib.GetChannels(id, found);
        lib.Free();
    }
    if (found.empty()) {
        messageBox(handle(), kNoChannels, kNDXGuideCaption, MB_OK);
        return;
    }
    ListView* list = List();
    // The vector and the list are emptied and refilled together, and only after a successful
    // lookup. Clearing just one would make OnOK read ticks from the wrong rows.
    m_config.m_arChannels.clear();
    if (list) list->deleteAllItems();
    m_config.m_sProviderID = id;
    for (CNDXTVChannel& c : found) {
        // Freshly fetched channels start ticked, so the user removes the unwanted ones.
        c.m_bSelected = true;
        m_config.m_arChannels.push_back(c);
        if (list) CChannelListHelper::AddRow(*list, c);
    }
}

void CNDXGuide::SetAll(bool on) {
    if (ListView* list = List()) CChannelListHelper::CheckAll(*list, on);
}

// Both checks come before anything is stored: if no channel is ticked or no provider is chosen,
// the dialog stays open and neither the profile nor the configuration file is written.
void CNDXGuide::OnOK() {
    ListView* list = List();
    int selected = 0;
    for (size_t i = 0; i < m_config.m_arChannels.size(); ++i) {
        m_config.m_arChannels[i].m_bSelected = list && list->getCheck(static_cast<int>(i));
        selected += m_config.m_arChannels[i].m_bSelected ? 1 : 0;
    }
    if (selected == 0) {
        messageBox(handle(), kNoneSelected, kNDXGuideCaption, MB_OK);
        return;
    }
    auto* combo = controlAs<ComboBox>(IDC_PROVIDERS);
    const int sel = combo ? combo->getCurSel() : -1;
    // Without a selection the index becomes the vector's size, so one range check covers both
    // cases: with 3 providers and nothing selected, index is 3 and the message appears.
    const auto index = sel >= 0 ? static_cast<size_t>(combo->getItemData(sel)) : m_config.m_arProviders.size();
    if (index >= m_config.m_arProviders.size()) {
        messageBox(handle(), kNoProvider, kNDXGuideCaption, MB_OK);
        return;
    }
    m_config.m_sProviderID = m_config.m_arProviders[index].m_sID;
    m_config.m_sZipCode = getDlgItemText(IDC_ZIP);
    appProfile().writeInt("EPG", "DownloadDays", 4);
    m_config.Save(m_sConfigPath);
    EndDialog(IDOK);
}
