/*
 * Edits one channel line-up of a tuner card together with the tuning profile it belongs to. On
 * opening, the dialog fills its controls from the profile and the TV control, loads the guide
 * channels and the stored line-ups, and picks the line-up bearing the profile's name. Lineup()
 * gives the handlers the channel array being edited; they change it and bring the list into step,
 * where a row's item data is its index in the array and -1 marks the empty row at the end. OnOK
 * copies the controls into the profile, and CommitLineup saves the line-ups.
 */
#include "tvcards/TuneDef.h"

#include <algorithm>

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/com/variant.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/registry.h"
#include "tv/TunerSettings.h"
#include "tv/TvPaths.h"
#include "tvcards/LineupFiles.h"
#include "tvcards/TVSettings.h"

using namespace plat;

namespace {

constexpr DispId kCallTunerFunc = 122;
// These two are function numbers passed through CallTunerFunc: one answers with the number of card
// inputs, the other with a bit mask of tuning modes.
constexpr int kFuncInputCount = 5;
constexpr int kFuncModes = 6;

const char* const kConnections[] = {"Tuner", "Composite", "SVideo"};

// A value outside 0 to 2 reads "Default"; the list editor stores -1 for that choice.
std::string ConnectionText(int c) { return c >= 0 && c <= 2 ? kConnections[c] : "Default"; }

// -1 stands for "not set" and leaves the cell empty.
std::string OptionalNumber(int v) { return v == -1 ? std::string() : std::to_string(v); }

// Reads a leading whole number and never fails: "12abc" gives 12, "abc" or an empty text gives 0.
// Digits stop being added once the value has reached the int limit, so a long row of nines ends as
// 2147483647 and, with a minus sign, as -2147483647.
int NumberOf(const std::string& s) {
    const std::string t = trim(s);
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    long long v = 0;
    bool any = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        any = true;
        if (v < 0x7fffffffLL) v = v * 10 + (t[i] - '0');
    }
    if (!any) return 0;
    v = std::min(v, 0x7fffffffLL);
    return int(t[0] == '-' ? -v : v);
}

// The first word of a device name, trimmed.
std::string FirstWord(const std::string& name) {
    const size_t p = name.find(' ');
    return trim(p == std::string::npos ? name : name.substr(0, p));
}

// The list images: 16 pixels each; 4 stands for the empty row, 6 for an entry.
void BuildListImages(ImageList& list) {
    // Images are addressed by position, so the numbers without a drawing still get a blank one.
    for (int i = 0; i < 7; ++i) {
        Image img(16, 16, true);
        Canvas c(img);
        if (i == CTuneDef::imgEntry) {
            c.fillRect(Rect::fromSize(3, 4, 10, 8), rgb(40, 90, 170));
            c.frameRect(Rect::fromSize(3, 4, 10, 8), rgb(20, 40, 90));
        } else if (i == CTuneDef::imgEmpty) {
            c.frameRect(Rect::fromSize(3, 4, 10, 8), rgb(150, 150, 150));
        }
        list.add(img);
    }
}

ControlTemplate List(int id, int x, int y, int cx, int cy) {
    return ctl("SysListView32", id, "", x, y, cx, cy,
               WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
}

} // namespace

// Turns the characters in the set below into spaces, trims, and only then makes the remaining
// spaces underscores, so none are left at the ends from trimmed characters. "News: 1/2" becomes
// "News__1_2", as the colon and the space after it each count. A name made up of such characters
// alone comes out empty.
std::string CleanProfileName(const std::string& name) {
    std::string s = name;
    for (char& ch : s)
        if (std::string_view(".\"':;\\/?*><|").find(ch) != std::string_view::npos) ch = ' ';
    s = trim(s);
    std::replace(s.begin(), s.end(), ' ', '_');
    return s;
}

// --- the line-up list ---------------------------------------------------------------------------------

void CChannelDef::BeginEdit(bool bLoad) {
    if (m_nEditCol == colConnection) {
        if (ComboBox* c = GetDropList()) {
            c->resetContent();
            for (const char* t : {"Default", "Tuner", "Composite", "SVideo"}) c->addString(t);
        }
    }
    CExtListCtrl::BeginEdit(bLoad);
    // The current value is selected after the base call has opened the editor. "Default" takes
    // item 0, so a stored connection 0 is item 1, and a value outside 0 to 2 selects "Default".
    if (m_nEditCol == colConnection && m_bEditing) {
        CChannelTransArray* l = m_dlg.Lineup();
        if (ComboBox* c = GetDropList(); c && l && m_nEditRow >= 0 && m_nEditRow < int(l->size())) {
            const int conn = (*l)[size_t(m_nEditRow)]->m_Channel.m_nInputType;
            c->setCurSel(conn >= 0 && conn <= 2 ? conn + 1 : 0);
        }
    }
}

bool CChannelDef::EndEdit(bool bSave) {
    // Row, column and choice are read before the base call ends the edit; the code below works
    // with these copies.
    const bool wasEditing = m_bEditing;
    const int row = m_nEditRow, col = m_nEditCol;
    const int choice = GetDropList() ? GetDropList()->getCurSel() : -1;
    if (!CExtListCtrl::EndEdit(bSave)) return false;
    if (!wasEditing || !bSave || row < 0) return true;
    CChannelTransArray* l = m_dlg.Lineup();
    if (!l) return true;
    const std::string text = getItemText(row, col);
    // Typing into the empty row creates an entry: the text becomes its id whichever column it was
    // typed in, the row takes over the new index, and a fresh empty row is added below so that the
    // list still ends with one.
    if (getItemData(row) == -1) {
        // The empty row: a new entry named by the text.
        auto c = std::make_unique<CChannelTrans>();
        c->m_Channel.m_sId = text;
        l->push_back(std::move(c));
        const int index = int(l->size()) - 1;
        setItemData(row, index);
        SetItemImage(row, CTuneDef::imgEntry);
        m_dlg.FillRow(row, l->back()->m_Channel);
        AddEmptyRow(CTuneDef::imgEmpty);
        setItemData(getItemCount() - 1, -1);
        return true;
    }
    if (row >= int(l->size())) return true;
    CChannelData& e = (*l)[size_t(row)]->m_Channel;
    switch (col) {
    case colId: e.m_sId = text; break;
    case colName: e.m_sDesc = text; break;
    case colNumber: e.m_nNumber = NumberOf(text); break;
    case colEntry: e.m_nEntry = NumberOf(text); break;
    case colInfoId: e.m_sMapId = text; break;
    case colProfile: e.m_sProfile = text; break;
    // The reverse of BeginEdit: "Composite" is item 2 and stores 1, "Default" is item 0 and stores
    // -1.
    case colConnection: e.m_nInputType = choice - 1; break;
    case colInput: e.m_nInputNumber = NumberOf(text); break;
    // An emptied cell means "not set" and stores -1, whereas NumberOf alone would make it 0.
    case colVideoCap: e.m_nVideoCap = trim(text).empty() ? -1 : NumberOf(text); break;
    case colDigital: e.m_nDigitalNumber = NumberOf(text); break;
    case colSubChannel: e.m_nSubChannel = NumberOf(text); break;
    default: break;
    }
    // The row is written again from the record, so the user sees what was understood: "12abc"
    // typed as a number turns into "12".
    m_dlg.FillRow(row, e);
    return true;
}

// --- the dialog ---------------------------------------------------------------------------------------

DialogTemplate CTuneDef::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Lineup";
    t.cx = 560;
    t.cy = 330;
    t.controls = {
        ltext(IDC_STATIC, "Lineup name:", 7, 9, 50, 8),
        editText(IDC_NAME, 60, 7, 120, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "Connection:", 190, 9, 45, 8),
        comboBox(IDC_CONNECTION, 238, 7, 70, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "TV Input:", 318, 9, 35, 8),
        comboBox(IDC_INPUT_TYPE, 356, 7, 60, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "Card Input:", 190, 26, 45, 8),
        comboBox(IDC_CARD_INPUT, 238, 24, 70, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "Tuning Mode:", 318, 26, 45, 8),
        comboBox(IDC_MODE, 366, 24, 70, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "You can double-click on fields with > sign to edit", 7, 26, 180, 8),
        groupBox(IDC_STATIC, "All EPG Channels", 7, 42, 180, 262),
        List(IDC_GUIDE, 12, 54, 170, 190),
        pushButton(IDC_COPY_ID, "Copy EPG Info Id to Lineup", 12, 248, 170, 14, WS_TABSTOP),
        pushButton(IDC_COPY_CHANNEL, "Copy EPG Channel to Lineup", 12, 266, 170, 14, WS_TABSTOP),
        pushButton(IDC_ADD_ALL, "Add All EPG Channels to Lineup", 12, 284, 170, 14, WS_TABSTOP),
        groupBox(IDC_STATIC, "Lineup Channels", 192, 42, 361, 262),
        List(IDC_LINEUP, 197, 54, 322, 226),
        pushButton(IDC_UP, "Up", 523, 54, 26, 20, WS_TABSTOP),
        pushButton(IDC_DOWN, "Down", 523, 78, 26, 20, WS_TABSTOP),
        pushButton(IDC_CLEAR, "Clear Lineup", 197, 284, 55, 14, WS_TABSTOP),
        pushButton(IDC_DELETE, "Delete Line", 256, 284, 50, 14, WS_TABSTOP),
        pushButton(IDC_ADD_TUNED, "Add Tuned Channels", 310, 284, 75, 14, WS_TABSTOP),
        pushButton(IDC_SORT, "Sort by Channel Number", 389, 284, 85, 14, WS_TABSTOP),
        pushButton(IDC_ADD_DIGITAL, "Add Digital Channels", 478, 284, 72, 14, WS_TABSTOP),
        defPushButton(IDOK, "OK", 447, 310, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 503, 310, 50, 14, WS_TABSTOP),
    };
    return t;
}

// Wires the buttons only. Whoever opens the dialog has to set m_pProfile beforehand, since
// OnInitDialog uses it without a test.
CTuneDef::CTuneDef(WindowHandle parent, int deviceKind) : Dialog(Template()), m_nDeviceKind(deviceKind) {
    (void)parent;
    onCommand(IDC_COPY_ID, [this] { OnCopyEpgId(); });
    onCommand(IDC_COPY_CHANNEL, [this] { OnCopyEpgChannel(); });
    onCommand(IDC_ADD_ALL, [this] { OnAddAllEpg(); });
    onCommand(IDC_UP, [this] { OnUp(); });
    onCommand(IDC_DOWN, [this] { OnDown(); });
    onCommand(IDC_CLEAR, [this] { OnClearLineup(); });
    onCommand(IDC_DELETE, [this] { OnDeleteLine(); });
    onCommand(IDC_ADD_TUNED, [this] { OnAddTuned(); });
    onCommand(IDC_SORT, [this] { OnSort(); });
    onCommand(IDC_ADD_DIGITAL, [this] { OnAddDigital(); });
}

CTuneDef::~CTuneDef() = default;

std::string CTuneDef::DeviceName() const { return m_pSettings ? m_pSettings->m_sDeviceName : std::string(); }

// Null without an owner page or while that page has no control open; the dialog then works on
// files and profile alone.
Dispatch* CTuneDef::TV() const { return m_pOwner ? m_pOwner->TV() : nullptr; }

// Passes three variants by reference for the control to fill and hands on the first. On failure
// value stays untouched, so callers set their default before the call.
bool CTuneDef::CallTunerFunc(int func, int& value) const {
    Dispatch* tv = TV();
    if (!tv) return false;
    Variant v1(int32_t(0)), v2(int32_t(0)), v3(int32_t(0));
    const HResult hr = invokeHelper<Variant>(tv, kCallTunerFunc, InvokeKind::Method, nullptr, int32_t(func), int32_t(0),
                                             int32_t(0), int32_t(0), Variant::ref(v1), Variant::ref(v2), Variant::ref(v3));
    if (failed(hr)) return false;
    value = v1.toInt32();
    return true;
}

bool CTuneDef::HaveInstallation() {
    auto v = readRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation");
    return v && !v->empty();
}

// The comparison is exact, including case, and the first match wins.
int CTuneDef::FindLineup(const std::string& name) const {
    for (size_t i = 0; i < m_arLineups.size(); ++i)
        if (m_arLineups[i].m_sName == name) return int(i);
    return -1;
}

// A new line-up lives in m_pNewLineup until CommitLineup moves it among the others. The pointer is
// fetched afresh by each handler and can be null, so it has to be tested. It leads to the live
// array: edits take effect in memory at once, not on OK.
CChannelTransArray* CTuneDef::Lineup() {
    if (m_bNew) return m_pNewLineup.get();
    if (m_nCurLineup < 0 || m_nCurLineup >= int(m_arLineups.size())) return nullptr;
    return m_arLineups[size_t(m_nCurLineup)].m_pChannels.get();
}

// Looks for the digital side of a card that also appears as an analog device: the first non-analog
// device whose tuner name starts with the same word as the open device's friendly name, ignoring
// case. Returns its index in the page's device list, or -1.
int CTuneDef::FindCompanion() const {
    if (!m_pOwner) return -1;
    const CCaptureDevice* me = m_pOwner->OpenDeviceRecord();
    if (!me) return -1;
    const std::string word = FirstWord(me->m_sFriendlyName);
    const CCaptureDeviceList& devices = m_pOwner->Devices();
    for (int i = 0; i < devices.GetCount(); ++i) {
        const CCaptureDevice* d = devices.GetAt(i);
        if (d && d->m_nType != kDeviceAnalog && iequals(FirstWord(d->m_sTunerName), word)) return i;
    }
    return -1;
}

bool CTuneDef::OnInitDialog() {
    Dialog::OnInitDialog();
    CTuneProfile& p = *m_pProfile;
    if (m_bNew) m_pNewLineup = std::make_unique<CChannelTransArray>();
    setDlgItemText(IDC_NAME, p.m_sName);
    if (!m_bCanRename)
        if (Control* c = control(IDC_NAME)) c->enable(false);

    auto* conn = controlAs<ComboBox>(IDC_CONNECTION);
    for (const char* t : kConnections) conn->addString(t);
    // A stored connection the list does not have falls back to the first item, so OnOK does not
    // read an empty selection.
    if (conn->setCurSel(p.m_nTunerConnection) < 0) conn->setCurSel(0);
    auto* type = controlAs<ComboBox>(IDC_INPUT_TYPE);
    type->setItemData(type->addString("Cable"), 0);
    type->setItemData(type->addString("Antenna"), 1);
    type->setCurSel(p.m_nTunerInputType != 0 ? 1 : 0);

    auto* input = controlAs<ComboBox>(IDC_CARD_INPUT);
    auto* mode = controlAs<ComboBox>(IDC_MODE);
    int count = 0;
    // The items stand in input order, so "Input 1" is item 0 and the item number itself is what
    // the profile stores. Without a control the box is disabled, and OnAddTuned then goes by the
    // profile's value.
    if (TV() && CallTunerFunc(kFuncInputCount, count)) {
        for (int i = 1; i <= count; ++i) input->addString(strprintf("Input %d", i));
        if (input->setCurSel(p.m_nTunerConnectInput) < 0) input->setCurSel(0);
    } else if (!TV()) {
        input->enable(false);
    }
    // A device of another kind than 0 is fixed to mode 16, "Digital TV" in the table below,
    // whatever the profile held.
    if (m_nDeviceKind != 0) p.m_nTunerMode = 16;
    if (TV()) {
        // Each mode is one bit and is offered if the tuner reports it: an answer of 17 is 1 + 16
        // and lists "Analog TV" and "Digital TV". The bit is kept as item data, because the item
        // number depends on what was left out. If the call fails, modes stays 0 and the list stays
        // empty.
        int modes = 0;
        CallTunerFunc(kFuncModes, modes);
        const std::pair<int, const char*> all[] = {{1, "Analog TV"}, {2, "FM Radio"}, {4, "AM Radio"}, {16, "Digital TV"}};
        for (const auto& [bit, text] : all) {
            if (!(modes & bit)) continue;
            const int item = mode->addString(text);
            mode->setItemData(item, bit);
            if (bit == p.m_nTunerMode) mode->setCurSel(item);
        }
        if (mode->getCurSel() < 0) mode->setCurSel(0);
    } else {
        if (m_nDeviceKind != 0) {
            mode->setItemData(mode->addString("Digital TV"), 16);
            mode->setCurSel(0);
        }
        mode->enable(false);
    }

    BuildListImages(m_images);
    auto guide = std::make_unique<CExtListCtrl>();
    guide->m_bSortable = false;
    guide->m_bEditable = false;
    guide->m_aColumns.push_back(std::make_unique<CColumnData>(colReadOnly, sortNone, "", 0, 20, false));
    guide->m_aColumns.push_back(std::make_unique<CColumnData>(colReadOnly, sortNone, "EPG Info Id", 0, 120, true));
    guide->m_aColumns.push_back(std::make_unique<CColumnData>(colReadOnly, sortNone, "Name", 0, 120, true));
    guide->m_aColumns.push_back(std::make_unique<CColumnData>(colReadOnly, sortNone, "Number", 0, 60, true));
    // The unique_ptr gives up the list only once it is attached; if that fails, the list is
    // deleted and m_pGuideList is not set.
    if (CExtListCtrl* raw = guide.get(); raw->Attach(IDC_GUIDE, this)) {
        (void)guide.release();
        m_pGuideList = raw;
        raw->SetSmallImageList(&m_images);
        raw->m_nSelStyle = 1;
        raw->setExtendedStyle(raw->getExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    }
    auto list = std::make_unique<CChannelDef>(*this);
    list->m_bSortable = false;
    list->m_aColumns.push_back(std::make_unique<CColumnData>(colReadOnly, sortNone, "", 0, 20, false));
    // The order has to match RowTexts and the column constants of CChannelDef, with the narrow
    // image column in front as number 0.
    const std::pair<const char*, int> cols[] = {{"> Id", 80},          {"> Name", 100},        {"> Number", 60},
                                                {"> Entry", 60},       {"> EPG Info Id", 90},  {"> Profile", 80},
                                                {"> Connection", 80},  {"> Input Number", 100}, {"> Video Cap.", 80},
                                                {"> Digital Number", 100}, {"> SubChannel", 80}};
    for (const auto& [title, width] : cols)
        list->m_aColumns.push_back(std::make_unique<CColumnData>(
            std::string_view(title) == "> Connection" ? colDropList : colEdit, sortNone, title, 0, width, true));
    if (CChannelDef* raw = list.get(); raw->Attach(IDC_LINEUP, this)) {
        (void)list.release();
        m_pList = raw;
        raw->SetSmallImageList(&m_images);
        raw->CreateEditors();
        // The empty row has to be there from the start, as new entries are made by typing into it;
        // -1 tells it from entry 0.
        raw->AddEmptyRow(imgEmpty);
        raw->setItemData(0, -1);
    }

    if (HaveInstallation()) LoadGuideChannels(m_arGuide);
    if (m_pGuideList) {
        // The rows are built first and inserted in one go. They keep the order of m_arGuide, so
        // the copy handlers can use the selected row as an index into it.
        std::vector<plat::ListView::Row> rows(m_arGuide.size());
        for (size_t i = 0; i < m_arGuide.size(); ++i) {
            const CChannelData& g = m_arGuide[i]->m_Channel;
            rows[i] = {{"", g.m_sId, g.m_sDesc, std::to_string(g.m_nNumber)}, imgEntry, int64_t(i)};
        }
        m_pGuideList->insertItems(0, rows);
    }

    LoadLineupFile(DeviceName(), m_arLineups);
    // With no stored line-ups, a "Default" one is made from copies of the guide channels.
    if (m_arLineups.empty()) {
        CLineupData d;
        d.m_sName = "Default";
        for (const auto& g : m_arGuide) AppendGuideCopy(*d.m_pChannels, g->m_Channel);
        m_arLineups.push_back(std::move(d));
    }
    // Line-up and profile are tied by name alone. If no line-up bears the profile's name, an empty
    // one is added under it, so m_nCurLineup is a valid index from here on.
    m_nCurLineup = FindLineup(p.m_sName);
    if (m_nCurLineup < 0) {
        CLineupData d;
        d.m_sName = p.m_sName;
        m_arLineups.push_back(std::move(d));
        m_nCurLineup = int(m_arLineups.size()) - 1;
    }
    // Digital channels can be added only to a device of kind 0 that has a digital companion.
    if (Control* c = control(IDC_ADD_DIGITAL)) c->enable(m_nDeviceKind == 0 && FindCompanion() >= 0);
    FillLineupList();
    return true;
}

namespace {
// The cells of an entry's row, the image column first.
std::vector<std::string> RowTexts(const CChannelData& c) {
    return {"",
            c.m_sId,
            c.m_sDesc,
            std::to_string(c.m_nNumber),
            std::to_string(c.m_nEntry),
            c.m_sMapId,
            c.m_sProfile,
            ConnectionText(c.m_nInputType),
            OptionalNumber(c.m_nInputNumber),
            OptionalNumber(c.m_nVideoCap),
            std::to_string(c.m_nDigitalNumber),
            OptionalNumber(c.m_nSubChannel)};
}
} // namespace

void CTuneDef::FillRow(int row, const CChannelData& c) {
    if (!m_pList) return;
    const std::vector<std::string> cells = RowTexts(c);
    // Starts at 1 because column 0 holds just the image.
    for (int i = 1; i < int(cells.size()); ++i) m_pList->setItemText(row, i, cells[size_t(i)]);
}

// Rebuilds the list from the array and restores the rule that item data equals the index and the
// last row is the empty one. Handlers that change many entries at once call this instead of
// mending single rows; the selection goes back to the first row.
void CTuneDef::FillLineupList() {
    if (!m_pList) return;
    m_pList->DeleteAllItems();
    if (CChannelTransArray* l = Lineup()) {
        std::vector<plat::ListView::Row> rows(l->size());
        for (size_t i = 0; i < l->size(); ++i) rows[i] = {RowTexts((*l)[i]->m_Channel), imgEntry, int64_t(i)};
        m_pList->insertItems(0, rows);
    }
    const int empty = m_pList->AddEmptyRow(imgEmpty);
    m_pList->setItemData(empty, -1);
    m_pList->SelectItem(0, true);
}

// Gives -1 for the empty row as well as for no selection, so handlers that need an existing entry
// test one value.
int CTuneDef::SelectedEntry() const {
    if (!m_pList) return -1;
    const int row = m_pList->GetSelectedItem();
    if (row < 0 || m_pList->getItemData(row) == -1) return -1;
    return row;
}

// Shows an entry just appended to the line-up. It must already be in the array at index, and the
// last row must be the empty one, which is reused; a new empty row follows it.
void CTuneDef::AppendRowFor(int index) {
    const int row = m_pList->getItemCount() - 1;  // the empty row becomes the entry's
    m_pList->setItemData(row, index);
    m_pList->SetItemImage(row, imgEntry);
    FillRow(row, (*Lineup())[size_t(index)]->m_Channel);
    const int empty = m_pList->AddEmptyRow(imgEmpty);
    m_pList->setItemData(empty, -1);
}

void CTuneDef::OnCopyEpgId() {
    CChannelTransArray* l = Lineup();
    const int g = m_pGuideList ? m_pGuideList->GetSelectedItem() : -1;
    const int row = SelectedEntry();
    if (!l || g < 0 || g >= int(m_arGuide.size()) || row < 0 || row >= int(l->size())) return;
    (*l)[size_t(row)]->m_Channel.m_sMapId = m_arGuide[size_t(g)]->m_Channel.m_sId;
    // Only the guide id is taken over, so one cell is enough; name, number and the rest of the
    // entry stay.
    m_pList->setItemText(row, CChannelDef::colInfoId, (*l)[size_t(row)]->m_Channel.m_sMapId);
}

void CTuneDef::OnCopyEpgChannel() {
    CChannelTransArray* l = Lineup();
    const int g = m_pGuideList ? m_pGuideList->GetSelectedItem() : -1;
    const int row = m_pList ? m_pList->GetSelectedItem() : -1;
    if (!l || g < 0 || g >= int(m_arGuide.size()) || row < 0) return;
    const CChannelData& guide = m_arGuide[size_t(g)]->m_Channel;
    // On the empty row the guide channel becomes a new entry at the end; on an existing entry it
    // is copied over that entry instead.
    if (m_pList->getItemData(row) == -1) {
        AppendGuideCopy(*l, guide);
        AppendRowFor(int(l->size()) - 1);
        return;
    }
    if (row >= int(l->size())) return;
    CopyGuideChannel(guide, (*l)[size_t(row)]->m_Channel);
    FillRow(row, (*l)[size_t(row)]->m_Channel);
}

void CTuneDef::OnAddAllEpg() {
    CChannelTransArray* l = Lineup();
    if (!l) return;
    // Makes room once for the whole guide, so the array does not grow step by step.
    l->reserve(l->size() + m_arGuide.size());
    for (const auto& g : m_arGuide) AppendGuideCopy(*l, g->m_Channel);
    FillLineupList();
}

// Swaps the entry with the one above it. For row 3 the list row is deleted and a blank one
// inserted at 2, which pushes the neighbour down to 3; both are then filled again from the array,
// so their item data and cells are right.
void CTuneDef::OnUp() {
    CChannelTransArray* l = Lineup();
    const int row = SelectedEntry();
    if (!l || row <= 0 || row >= int(l->size())) return;
    std::swap((*l)[size_t(row)], (*l)[size_t(row - 1)]);
    m_pList->deleteItem(row);
    m_pList->insertItem(row - 1, "", imgEntry);
    for (int r : {row - 1, row}) {
        m_pList->setItemData(r, r);
        FillRow(r, (*l)[size_t(r)]->m_Channel);
    }
    m_pList->SelectItem(row - 1, true);
}

void CTuneDef::OnDown() {
    CChannelTransArray* l = Lineup();
    const int row = SelectedEntry();
    // The last entry cannot move down: the row below it is the empty one, which has no place in
    // the array.
    if (!l || row < 0 || row + 1 >= int(l->size())) return;
    std::swap((*l)[size_t(row)], (*l)[size_t(row + 1)]);
    m_pList->deleteItem(row);
    m_pList->insertItem(row + 1, "", imgEntry);
    for (int r : {row, row + 1}) {
        m_pList->setItemData(r, r);
        FillRow(r, (*l)[size_t(r)]->m_Channel);
    }
    m_pList->SelectItem(row + 1, true);
}

void CTuneDef::OnClearLineup() {
    CChannelTransArray* l = Lineup();
    if (!l) return;
    // An empty line-up is cleared without a question, as nothing would be lost.
    if (!l->empty() && messageBox(handle(), kClearQuestion, "Lineup", MB_YESNO) != IDYES) return;
    l->clear();
    FillLineupList();
}

void CTuneDef::OnDeleteLine() {
    CChannelTransArray* l = Lineup();
    const int row = SelectedEntry();
    if (!l || row < 0 || row >= int(l->size())) return;
    l->erase(l->begin() + row);
    m_pList->deleteItem(row);
    // The rows below have moved up by one, so their item data is set again to their row numbers.
    // The loop ends before the empty row, which keeps its -1.
    for (int r = row; r < int(l->size()); ++r) m_pList->setItemData(r, r);
    // The entry that moved up is selected or, after the last entry was deleted, the empty row.
    m_pList->SelectItem(row, true);
    m_pList->m_nCurRow = row;
}

void CTuneDef::OnSort() {
    CChannelTransArray* l = Lineup();
    if (!l) return;
    // Entries with the same number keep their order, so sorting twice changes nothing more. The
    // list is refilled because the indices in its rows no longer fit.
    std::stable_sort(l->begin(), l->end(),
                     [](const auto& a, const auto& b) { return a->m_Channel.m_nNumber < b->m_Channel.m_nNumber; });
    FillLineupList();
}

void CTuneDef::OnAddTuned() {
    CChannelTransArray* l = Lineup();
    if (!l) return;
    // The scanner keeps the channels of each card input apart: the input chosen here.
    int input = m_pProfile->m_nTunerConnectInput;
    // A disabled box or one without a selection leaves the profile's input in force.
    if (auto* c = controlAs<ComboBox>(IDC_CARD_INPUT); c && c->isEnabled() && c->getCurSel() >= 0) input = c->getCurSel();
    AppendTunedToLineup(*l, DeviceName(), m_nDeviceKind, input, m_arGuide);
    FillLineupList();
}

void CTuneDef::OnAddDigital() {
    CChannelTransArray* l = Lineup();
    const int companion = FindCompanion();
    // The two callbacks reach the profiles of the owner; without both, the digital profile could
    // be neither looked up nor added, so nothing is started.
    if (!l || companion < 0 || !HaveInstallation() || !m_ownerProfiles.find || !m_ownerProfiles.add) return;
    const CCaptureDevice* dev = m_pOwner->Devices().GetAt(companion);
    CLineupArray theirs;
    LoadLineupFile(dev->m_sDeviceName, theirs);
    if (theirs.empty()) return;
    {
        CTunerSettings settings;
        settings.m_sDeviceName = dev->m_sDeviceName;
        settings.Load(TunerSettingsPath(dev->m_sDeviceName));
        // Leaves before the line-up is touched: without a profile to copy, the added channels
        // would name one that need not exist.
        if (settings.m_arTuneProfiles.empty()) return;
        // The companion's first profile is copied under the fixed name only if that name is not
        // there yet, so a second run adds no second profile.
        if (!m_ownerProfiles.find(kDigitalProfile)) {
            CTuneProfile copy = settings.m_arTuneProfiles.front();
            copy.m_sName = kDigitalProfile;
            m_ownerProfiles.add(copy);
        }
    }
    // The line-up now mixes two profiles, so entries that named none get the current one by name,
    // and the channels taken from the companion's first line-up get the digital one.
    for (auto& e : *l)
        if (e->m_Channel.m_sProfile.empty()) e->m_Channel.m_sProfile = m_pProfile->m_sName;
    for (const auto& e : *theirs.front().m_pChannels) AppendGuideCopy(*l, e->m_Channel).m_Channel.m_sProfile = kDigitalProfile;
    FillLineupList();
}

void CTuneDef::OnOK() {
    if (m_pList && m_pList->m_bEditing) {
        // Enter in the cell editor ends the edit; the dialog stays.
        m_pList->EndEdit(true);
        return;
    }
    CTuneProfile& p = *m_pProfile;
    if (m_bCanRename) p.m_sName = getDlgItemText(IDC_NAME);
    p.m_sChannelMapFile = trim(p.m_sChannelMapFile);
    // Without a control the input and mode boxes may be empty or disabled, so the profile keeps
    // its values for both.
    if (TV()) {
        p.m_nTunerConnectInput = controlAs<ComboBox>(IDC_CARD_INPUT)->getCurSel();
        auto* mode = controlAs<ComboBox>(IDC_MODE);
        if (mode->getCurSel() >= 0) p.m_nTunerMode = int32_t(mode->getItemData(mode->getCurSel()));
    }
    auto* type = controlAs<ComboBox>(IDC_INPUT_TYPE);
    if (type->getCurSel() >= 0) p.m_nTunerInputType = int32_t(type->getItemData(type->getCurSel()));
    p.m_nTunerConnection = controlAs<ComboBox>(IDC_CONNECTION)->getCurSel();
    // The name is cleaned up last, just before closing. CommitLineup uses it as the line-up's
    // name, so it has to run after this.
    if (m_bCanRename) p.m_sName = CleanProfileName(p.m_sName);
    EndDialog(IDOK);
}

void CTuneDef::ChooseChannelMapFile(Dialog& page) {
    // OFN_NOCHANGEDIR keeps the program's current folder as it was, whatever folder the user
    // browses to. The path goes into the given page's field, not into this dialog; cancelling
    // leaves that field alone.
    FileDialog fd(true, ".ini", {}, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR, "Channel map file (*.ini)|*.ini|",
                  page.handle());
    fd.request().title = "Channel Mapping";
    if (fd.DoModal() == IDOK) page.setDlgItemText(1124, fd.pathName());
}

void CTuneDef::CommitLineup() {
    if (m_bNew) {
        CLineupData d;
        d.m_sName = m_pProfile->m_sName;
        // The channels are moved, not copied, and a fresh empty array takes their place, so
        // Lineup() still returns a valid array while m_bNew is set.
        if (m_pNewLineup) d.m_pChannels = std::move(m_pNewLineup);
        m_pNewLineup = std::make_unique<CChannelTransArray>();
        m_arLineups.push_back(std::move(d));
    } else if (m_nCurLineup >= 0 && m_nCurLineup < int(m_arLineups.size())) {
        // The profile may have been renamed in OnOK; the line-up has to follow, since the next
        // opening finds it by that name.
        m_arLineups[size_t(m_nCurLineup)].m_sName = m_pProfile->m_sName;
    }
    SaveChannels(DeviceName(), m_arGuide, m_arLineups);
}
