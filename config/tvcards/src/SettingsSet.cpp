/*
 * Builds the settings dialog for a TV tuner device: the device type decides which tabs exist, and
 * the sheet's constructor creates and owns one page object per tab. When a page's dialog opens,
 * its controls are enabled and its Fill copies values from the shared CTunerSettings into them;
 * the Server and Client pages write them back in OnApply. The Properties page stores no fields of
 * its own and instead asks the TV object, through dispatch calls, which property sheets it can
 * show. Settings and the TV object come from the owner and may both be null, so pages test them
 * before use.
 */
#include "tvcards/SettingsSet.h"
#include "tvcards/SetChannels.h"
#include "tvcards/TunerPages.h"

#include "plat/com/binding.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/media/filters.h"
#include "plat/media/proppage.h"
#include "tv/FilterLookup.h"
#include "tv/TunerSettings.h"
#include "tvcards/TVSettings.h"

using namespace plat;

// The order of the result is the tab order. A client mode device gets Video, Audio, Recording,
// Timeshifting, Client; another device with netRender set gets Channels, the same four, then
// Server and Properties, seven in total.
std::vector<TunerPage> TunerPageSet(int deviceType, bool netRender) {
    std::vector<TunerPage> pages;
    if (deviceType != kClientModeType) pages.push_back(TunerPage::Channels);
    for (TunerPage p : {TunerPage::Video, TunerPage::Audio, TunerPage::Recording, TunerPage::Timeshifting})
        pages.push_back(p);
    if (deviceType == kClientModeType) {
        pages.push_back(TunerPage::Client);
    } else {
        if (netRender) pages.push_back(TunerPage::Server);
        pages.push_back(TunerPage::Properties);
    }
    return pages;
}

// Tests for a renderer by really creating the filter, so a call costs an instantiation. One of the
// two is enough, and the second name is tried only when the first cannot be created.
bool HaveNetRenderer() {
    return CreateFilterByName(CLSID_LegacyAmFilterCategory, "Moonlight NetRender") ||
           CreateFilterByName(CLSID_LegacyAmFilterCategory, "Elecard NWRenderer");
}

// Returns 1 only when the pages were shown successfully, and 0 for an unknown filter, a graph
// failure or a filter without pages. A null category falls back to the legacy filter category.
int ShowFilterPropertyPages(WindowHandle owner, const std::string& name, const Guid& category) {
    const Guid& cat = category.isNull() ? CLSID_LegacyAmFilterCategory : category;
    Ref<Filter> filter = CreateFilterByName(cat, name.c_str());
    if (!filter) return 0;
    Ref<FilterGraph> graph = FilterGraph::create();
    if (!graph || failed(graph->addFilter(filter, "Decoder"))) return 0;
    int shown = 0;
    // A filter that does not offer property pages leaves shown at 0 but still passes through the
    // removal below, so the temporary graph gives it up on both paths.
    if (dynamic_cast<SpecifyPropertyPages*>(filter.get()))
        shown = succeeded(showFilterPropertyPages(owner, 50, 50, filter->name(), filter)) ? 1 : 0;
    graph->removeFilter(filter);
    return shown;
}

// --- pages --------------------------------------------------------------------------------------------

CTunerSettings* CTunerSettingsPage::Settings() const { return m_owner.Settings(); }
Dispatch* CTunerSettingsPage::TV() const { return m_owner.TV(); }

// Enabling must come before Fill: Fill may disable controls that do not apply, and enabling
// afterwards would undo that.
bool CTunerSettingsPage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    for (WindowHandle h : children())
        if (Window* w = Window::fromHandle(h)) w->enable(true);
    Fill();
    return true;
}

// Text that does not parse as a number yields 0, so a caller cannot tell it from a typed 0.
int CTunerSettingsPage::Number(int id) const {
    bool ok = false;
    const int v = getDlgItemInt(id, &ok);
    return ok ? v : 0;
}

bool CTunerSettingsPage::Checked(int id) const { return isDlgButtonChecked(id) == BST_CHECKED; }

// A control that does not exist on the page counts as disabled.
bool CTunerSettingsPage::Enabled(int id) const {
    Control* c = control(id);
    return c && c->isEnabled();
}

void CTunerSettingsPage::EnableItem(int id, bool on) const {
    if (Control* c = control(id)) c->enable(on);
}

void CTunerSettingsPage::DisableAll() {
    for (WindowHandle h : children())
        if (Window* w = Window::fromHandle(h)) w->enable(false);
}

// Marks the page changed on activation, without comparing any values.
bool CTunerSettingsPage::OnSetActive() {
    SetModified(true);
    return PropertyPage::OnSetActive();
}

// --- the sheet ----------------------------------------------------------------------------------------

CSettingsSet::CSettingsSet(std::string caption, CTVSettings& owner) : PropertySheet(std::move(caption)), m_owner(owner) {
    // Without an open device record, 0 is used as the device type.
    const CCaptureDevice* dev = owner.OpenDeviceRecord();
    m_kinds = TunerPageSet(dev ? dev->m_nIndex : 0, HaveNetRenderer());
    for (TunerPage kind : m_kinds) {
        std::unique_ptr<CTunerSettingsPage> page;
        switch (kind) {
        case TunerPage::Channels: page = std::make_unique<CSetChannels>(owner); break;
        case TunerPage::Client: page = std::make_unique<CSetClient>(owner); break;
        case TunerPage::Server: page = std::make_unique<CSetClientServer>(owner); break;
        case TunerPage::Properties: page = std::make_unique<CSetProps>(owner); break;
        case TunerPage::Video: page = std::make_unique<CSetVideo>(owner); break;
        case TunerPage::Audio: page = std::make_unique<CSetAudio>(owner); break;
        case TunerPage::Recording: page = std::make_unique<CSetRecording>(owner); break;
        case TunerPage::Timeshifting: page = std::make_unique<CSetTimeshifting>(owner); break;
        }
        // A new page kind needs a case in the switch above. A kind skipped here would shift
        // m_pages against m_kinds, and Page() pairs the two by index.
        if (!page) continue;
        // The sheet receives a plain pointer while m_pages keeps ownership. Moving the unique_ptr
        // does not move the page itself, so that pointer stays valid.
        addPage(page.get());
        m_pages.push_back(std::move(page));
    }
}

CSettingsSet::~CSettingsSet() = default;

// Returns null when the device type has no such tab; the page stays owned by the sheet.
CTunerSettingsPage* CSettingsSet::Page(TunerPage kind) const {
    // The pages were made in the order of the kinds.
    for (size_t i = 0; i < m_kinds.size() && i < m_pages.size(); ++i)
        if (m_kinds[i] == kind) return m_pages[i].get();
    return nullptr;
}

bool CSettingsSet::OnInitDialog() {
    PropertySheet::OnInitDialog();
    for (int id : {ID_APPLY_NOW, IDHELP})
        if (Control* c = control(id)) c->show(SW_HIDE);
    // With Apply and Help hidden, OK and Cancel each shift right by their own width plus 6: a
    // button 75 wide moves 81.
    for (int id : {IDOK, IDCANCEL}) {
        if (Control* c = control(id)) {
            const Rect r = c->rectInParent();
            c->move(r.offset(r.width() + 6, 0));
        }
    }
    // Centres the sheet in the work area. With left 0, a work width of 1920 and a sheet 500 wide,
    // x becomes 710; adding work.left and work.top covers a work area that does not start at 0.
    // The zero sizes are ignored because of SWP_NOSIZE.
    const Rect me = windowRect();
    const Rect work = workArea();
    setWindowPos(kNoWindow, work.left + (work.width() - me.width()) / 2, work.top + (work.height() - me.height()) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Reaches the pages the user has not opened yet, which OnSetActive would mark only on
    // activation.
    for (int i = 0; i < pageCount(); ++i) getPage(i)->SetModified(true);
    return true;
}

// --- Server -------------------------------------------------------------------------------------------

DialogTemplate CSetClientServer::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Server";
    t.cx = 250;
    t.cy = 150;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    // The group box has no caption; the check box, at y 5 and 10 high, lies across its top edge at
    // y 7 and acts as its title.
    t.controls = {
        groupBox(IDC_STATIC, "", 7, 7, 236, 80),
        checkBox(IDC_SERVER, "Run as server:", 12, 5, 70, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        ltext(IDC_STATIC, "UDP Group:", 15, 24, 70, 8),
        editText(IDC_GROUP, 90, 22, 90, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "UDP Port:", 15, 42, 70, 8),
        editText(IDC_PORT, 90, 40, 50, 13, ES_AUTOHSCROLL | ES_NUMBER | WS_TABSTOP),
        ltext(IDC_STATIC, "Maximum bitrate:", 15, 60, 70, 8),
        editText(IDC_RATE, 90, 58, 50, 13, ES_AUTOHSCROLL | ES_NUMBER | WS_TABSTOP),
        ltext(IDC_STATIC, "KBit/sec", 145, 60, 40, 8),
    };
    return t;
}

CSetClientServer::CSetClientServer(CTVSettings& owner) : CTunerSettingsPage(Template(), owner) {
    // An auto check box has already flipped when its click command arrives, so EnableNetwork reads
    // the new state.
    onCommand(IDC_SERVER, [this] { EnableNetwork(); });
}

void CSetClientServer::EnableNetwork() {
    const bool on = isDlgButtonChecked(IDC_SERVER) == BST_CHECKED;
    for (int id : {IDC_GROUP, IDC_PORT, IDC_RATE})
        if (Control* c = control(id)) c->enable(on);
}

// The server box can be edited when no TV object exists, or when its state snapshot reports a net
// renderer. A TV object with no snapshot, or without the renderer, leaves the box cleared and
// disabled.
void CSetClientServer::Fill() {
    CTunerSettings* s = Settings();
    if (!s) return;
    const CTvStateSnapshot* snap = s->GetStateSnapshot();
    if (!TV() || (snap && snap->m_bNetRender)) {
        checkDlgButton(IDC_SERVER, s->m_bStartInServerMode ? BST_CHECKED : BST_UNCHECKED);
    } else {
        checkDlgButton(IDC_SERVER, BST_UNCHECKED);
        if (Control* c = control(IDC_SERVER)) c->enable(false);
    }
    // Must follow the setting of the check box, since the three network fields take their enabled
    // state from it.
    EnableNetwork();
    setDlgItemText(IDC_GROUP, s->m_sNETUDPGrp);
    setDlgItemInt(IDC_PORT, s->m_nNETUDPPort);
    setDlgItemInt(IDC_RATE, s->m_nNETRate);
}

bool CSetClientServer::OnApply() {
    if (CTunerSettings* s = Settings()) {
        // Turning server mode on also turns client mode off. Turning it off changes only the
        // server flag, so the stored group, port and rate survive for the next time.
        if (isDlgButtonChecked(IDC_SERVER) == BST_CHECKED) {
            bool ok = false;
            s->m_bStartInClientMode = false;
            s->m_bStartInServerMode = true;
            s->m_sNETUDPGrp = getDlgItemText(IDC_GROUP);
            const int port = getDlgItemInt(IDC_PORT, &ok);
            // An empty or unreadable number is stored as 0; the rate below follows the same rule.
            s->m_nNETUDPPort = ok ? port : 0;
            const int rate = getDlgItemInt(IDC_RATE, &ok);
            s->m_nNETRate = ok ? rate : 0;
        } else {
            s->m_bStartInServerMode = false;
        }
    }
    return CTunerSettingsPage::OnApply();
}

// --- Client -------------------------------------------------------------------------------------------

DialogTemplate CSetClient::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Client";
    t.cx = 250;
    t.cy = 150;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    t.controls = {
        ltext(IDC_STATIC, "Server IP/Name:", 7, 9, 120, 8),
        editText(IDC_SERVER_NAME, 130, 7, 110, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "Server UDP Group:", 7, 27, 120, 8),
        editText(IDC_GROUP, 130, 25, 110, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "Server UDP Port:", 7, 45, 120, 8),
        editText(IDC_PORT, 130, 43, 50, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "Use audio freq.:", 7, 63, 120, 8),
        comboBox(IDC_AUDIO_FREQ, 130, 61, 70, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "Server Share Name (of NDX directory):", 7, 81, 233, 8),
        editText(IDC_SHARE, 7, 92, 233, 13, ES_AUTOHSCROLL | WS_TABSTOP),
    };
    return t;
}

CSetClient::CSetClient(CTVSettings& owner) : CTunerSettingsPage(Template(), owner) {}

void CSetClient::Fill() {
    for (WindowHandle h : children())
        if (Window* w = Window::fromHandle(h)) w->show(SW_SHOW);
    CTunerSettings* s = Settings();
    auto* freq = controlAs<ComboBox>(IDC_AUDIO_FREQ);
    if (freq) {
        // Emptied first so that a repeated Fill does not add the frequencies twice. The list is
        // built even when there are no settings to select from.
        freq->resetContent();
        for (const char* f : {"32 khz", "44.1 khz", "48 khz"}) freq->addString(f);
    }
    if (!s) return;
    // The setting is the row index, not a frequency: 0 is 32 khz, 1 is 44.1 khz, 2 is 48 khz.
    // Reordering or sorting the rows would change the meaning of stored values.
    if (freq) freq->setCurSel(s->m_nClientAudioFreq);
    setDlgItemText(IDC_SERVER_NAME, s->m_sServerIPName);
    setDlgItemText(IDC_GROUP, s->m_sServerUDPGrp);
    setDlgItemInt(IDC_PORT, s->m_nServerUDPPort);
    setDlgItemText(IDC_SHARE, s->m_sServerEPGShare);
}

bool CSetClient::OnApply() {
    CTunerSettings* s = Settings();
    const CCaptureDevice* dev = Owner().OpenDeviceRecord();
    // Edits are stored only while the open device is of the client mode type; otherwise the
    // settings stay untouched and just the base class handles the apply.
    if (s && dev && dev->m_nIndex == kClientModeType) {
        bool ok = false;
        s->m_bStartInClientMode = true;
        s->m_sServerIPName = getDlgItemText(IDC_SERVER_NAME);
        s->m_sServerUDPGrp = getDlgItemText(IDC_GROUP);
        s->m_sServerEPGShare = getDlgItemText(IDC_SHARE);
        const int port = getDlgItemInt(IDC_PORT, &ok);
        s->m_nServerUDPPort = ok ? port : 0;
        if (auto* freq = controlAs<ComboBox>(IDC_AUDIO_FREQ)) s->m_nClientAudioFreq = freq->getCurSel();
    }
    return CTunerSettingsPage::OnApply();
}

// --- Properties ---------------------------------------------------------------------------------------

namespace {
// These numbers are sent as they are to the TV object, so they must match the dispatch ids it
// answers to.
enum : DispId { tvShowFilterPropertySheet = 50, tvShowPinPropertySheet = 51, tvCanShowFilter = 52, tvCanShowPin = 53 };
}

DialogTemplate CSetProps::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Properties";
    t.cx = 250;
    t.cy = 150;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    t.controls = {
        ltext(IDC_STATIC, "Property Sheets:", 7, 7, 120, 8),
        ctl("LISTBOX", IDC_SHEETS, "", 7, 18, 160, 120, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_SORT | LBS_NOTIFY),
        pushButton(IDC_RUN, "Run...", 175, 18, 60, 14, WS_TABSTOP),
    };
    return t;
}

CSetProps::CSetProps(CTVSettings& owner) : CTunerSettingsPage(Template(), owner) {
    onCommand(IDC_RUN, [this] { OnRun(); });
}

// Offers only the sheets the TV object says it can show. Without a TV object the list stays empty,
// and both it and the Run button are disabled.
void CSetProps::Fill() {
    auto* list = controlAs<ListBox>(IDC_SHEETS);
    if (!list) return;
    list->resetContent();
    Dispatch* tv = TV();
    if (!tv) {
        list->enable(false);
        if (Control* c = control(IDC_RUN)) c->enable(false);
        return;
    }
    // A failed call counts as "cannot show", so a kind the object does not support simply gets no
    // row.
    auto can = [tv](DispId id, int32_t kind) {
        VariantBool v(false);
        return succeeded(invokeHelper(tv, id, InvokeKind::PropertyGet, &v, kind)) && bool(v);
    };
    // The list box sorts its rows, so a row number says nothing about the kind. The kind is
    // attached to the row that addString returns, and OnRun reads it from there.
    auto add = [list](const char* text, int value) { list->setItemData(list->addString(text), value); };
    if (can(tvCanShowFilter, 1)) add("Capture", 1);
    if (can(tvCanShowFilter, 2)) add("Audio Capture", 2);
    // The audio crossbar is asked for only when kind 3 exists. With both, the rows are named Video
    // and Audio; with kind 3 alone, a plain "Crossbar" is enough.
    if (can(tvCanShowFilter, 3)) {
        if (can(tvCanShowFilter, 4)) {
            add("Video Crossbar", 3);
            add("Audio Crossbar", 4);
        } else {
            add("Crossbar", 3);
        }
    }
    static const char* const kNames[] = {"Video Out", "Audio Out", "Video Decoder", "Audio Decoder", "TV Tuner", "TV Audio"};
    // The name index is the kind minus 5, so kind 9 gives kNames[4], "TV Tuner". The loop bounds
    // and the array must change together.
    for (int kind = 5; kind <= 10; ++kind)
        if (can(tvCanShowFilter, kind)) add(kNames[kind - 5], kind);
    // Pin kinds are stored with 100 added, which keeps them apart from filter kinds 1 to 10; OnRun
    // subtracts it again.
    if (can(tvCanShowPin, 1)) add("Capture Pin", 101);
    if (can(tvCanShowPin, 2)) add("Preview Pin", 102);
    if (list->getCount() > 0) list->setCurSel(0);
}

void CSetProps::OnRun() {
    auto* list = controlAs<ListBox>(IDC_SHEETS);
    Dispatch* tv = TV();
    // A missing list is treated like one with no selection, and both end the call on the next
    // line.
    const int sel = list ? list->getCurSel() : -1;
    if (sel < 0 || !tv) return;
    const int v = static_cast<int>(list->getItemData(sel));
    if (v < 100) {
        invokeHelper<Variant>(tv, tvShowFilterPropertySheet, InvokeKind::Method, nullptr, int32_t(handle()), int32_t(v));
        return;
    }
    if (v != 101 && v != 102) return;
    CTunerSettings* s = Settings();
    if (s) {
        // The pin pages store the chosen format under these keys: they must be there first.
        struct Key {
            const char* name;
            int def;  // -1: a text, empty by default
        };
        static const Key kKeys[] = {
            {"CaptureTimePerFrame", -1}, {"CaptureBitRate", -1}, {"CaptureSubType", -1}, {"CaptureWidth", 320},
            {"CaptureHeight", 240},      {"PreviewTimePerFrame", -1}, {"PreviewBitRate", -1}, {"PreviewWidth", 320},
            {"PreviewHeight", 240},      {"PreviewSubType", -1},
        };
        // Each key is read with its default and written straight back, so an existing value is
        // kept and a missing one is created. A CaptureWidth of 640 stays 640, while an absent one
        // becomes 320. The sign of def picks text or integer, so an integer default must not be
        // negative.
        for (const Key& k : kKeys) {
            if (k.def < 0) s->WriteString("TV", k.name, s->ReadString("TV", k.name, ""));
            else s->WriteInt("TV", k.name, s->ReadInt("TV", k.name, k.def));
        }
    }
    invokeHelper<Variant>(tv, tvShowPinPropertySheet, InvokeKind::Method, nullptr, int32_t(handle()), int32_t(v - 100));
    // Settings are looked up again instead of reusing the pointer from before the call, then saved
    // so that formats chosen in the pin sheet are kept.
    if ((s = Settings())) s->Save();
}
