/*
 * Runs the settings page that lists the TV and capture devices, lets the user tick, rename and
 * rank them, and opens one device's TV control for its settings sheet. The list and the device
 * array run in parallel: a row number is the index into m_Devices, so both have to change
 * together. Edits in the list go straight into the records, and OnApply writes them out. For
 * configuring, OpenDevice gets a control from the recording service over COM, readies it and ties
 * it to the page's window; CloseDevice or Release unties it and gives it back.
 */
#include "tvcards/TVSettings.h"

#include <QtWidgets/QWidget>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/WaitDlg.h"
#include "pages/AboutLogs.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/gfx/canvas.h"
#include "plat/media/filters.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom_dispatch.h"
#include "tv/FilterLookup.h"
#include "tv/TvPaths.h"
#include "tvcards/SettingsSet.h"

using namespace plat;

namespace {

// Dispatch ids of the recording service and of the TV control.
enum : DispId { recGetTV = 7, recFreeTV = 8, recClose = 12, recSetTVParent = 22 };
enum : DispId {
    tvInit = 1, tvShowVideo = 2, tvSetWindowPosition = 3, tvState = 16, tvEnableTrace = 54, tvLastError = 93,
    tvAddToMsgHost = 77, tvRemoveFromMsgHost = 78, tvSetWindowParent = 79,
};
// The value of the tvState property at which OpenDevice asks the user before it takes over the
// control.
constexpr int32_t kStateRecording = 4;
constexpr const char* kTVSettingsCaption = "Nuvadex Configuration";

// Lets the loop run for ms milliseconds (calls and painting go on meanwhile).
void Pause(int ms) {
    // The condition handed to the loop is never true, so the time limit is what ends the wait.
    LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 20;
    runUntil([] { return false; }, o);
}

// A client is no enumerated card: OnAddClient marks it by putting kClientModeType in the index
// field, and this test reads the mark back.
bool IsClient(const CCaptureDevice& d) { return d.m_nIndex == kClientModeType; }

} // namespace

// The list's 16-pixel images: 1 a ticked box, 3 a red tick, 5 an empty box, 7 an empty
// grey box; the others are blank.
void BuildDeviceImages(ImageList& list) {
    // The white box and its frame are drawn first, so that the tick lies on top of them.
    auto box = [](Color frame, Color tick, bool ticked, bool boxed) {
        Image img(16, 16, true);
        Canvas c(img);
        if (boxed) {
            c.fillRect(Rect::fromSize(2, 2, 12, 12), rgb(255, 255, 255));
            c.frameRect(Rect::fromSize(2, 2, 12, 12), frame);
        }
        if (ticked) {
            c.setPen(Pen::solid(tick, 2));
            c.polyline({{4, 8}, {7, 11}, {12, 4}});
        }
        return img;
    };
    // An image is found by its position in the list, so the unused numbers get blank images too;
    // leaving one out would shift those after it.
    for (int i = 0; i < 8; ++i) {
        switch (i) {
        case CTVSettings::imgInUse: list.add(box(rgb(0, 0, 0), rgb(0, 0, 0), true, true)); break;
        case CTVSettings::imgCurrent: list.add(box(rgb(0, 0, 0), rgb(255, 0, 0), true, false)); break;
        case CTVSettings::imgNotInUse: list.add(box(rgb(0, 0, 0), 0, false, true)); break;
        case CTVSettings::imgNotCurrent: list.add(box(rgb(160, 160, 160), 0, false, true)); break;
        default: list.add(Image(16, 16, true)); break;
        }
    }
}


// --- the device list --------------------------------------------------------------------------------

void CCapDef2::BeginEdit(bool bLoad) {
    const CCaptureDevice* d = m_page.m_Devices.GetAt(m_nEditRow);
    if (!d || !d->m_bInUse) return;  // a device not in use keeps its values
    if (m_nEditCol == colPriority) {
        if (IsClient(*d)) return;
        if (plat::ComboBox* c = GetDropList()) {
            // The choices are rebuilt at each edit because their number follows the device count.
            // "None" is item 0 and "1" is item 1, so the item number less one is the stored
            // priority; EndEdit counts on this order.
            c->resetContent();
            c->addString("None");
            for (int i = 1; i <= m_page.m_Devices.GetCount(); ++i) c->addString(std::to_string(i));
        }
    }
    CExtListCtrl::BeginEdit(bLoad);
}

bool CCapDef2::EndEdit(bool bSave) {
    // Taken before the base call ends the edit, since afterwards these members need no longer
    // describe the edited cell.
    const bool wasEditing = m_bEditing;
    const int row = m_nEditRow, col = m_nEditCol;
    const int choice = GetDropList() ? GetDropList()->getCurSel() : -1;
    if (!CExtListCtrl::EndEdit(bSave)) return false;
    CCaptureDevice* d = m_page.m_Devices.GetAt(row);
    if (!d) return true;
    // The radio column comes before the test for an open editor below, so a change there counts
    // even when no editor was open.
    if (col == colCurrent) {
        if (getItemText(row, colCurrent) == "1") m_page.m_nViewCapIndex = row;
        return true;
    }
    if (!wasEditing || !bSave) return true;
    if (col == colFriendly) {
        // A blank name falls back to the device's own; the cell is written again because trimming
        // or the fallback may have changed the text.
        std::string name = plat::trim(getItemText(row, colFriendly));
        if (name.empty()) name = d->m_sDeviceName;
        d->m_sDisplayName = name;
        setItemText(row, colFriendly, name);
    } else if (col == colPriority && choice >= 0) {
        // Choosing "3" is item 3 and stores 2, which PriorityText shows as "3" again; "None" is
        // item 0 and stores -1.
        d->m_nRecPriority = choice - 1;
        // Two devices may not share a priority: an earlier holder of the number just given out
        // falls back to "None". The value -1 is exempt, as several devices can go without a
        // priority.
        for (int i = 0; i < m_page.m_Devices.GetCount(); ++i) {
            CCaptureDevice* o = m_page.m_Devices.GetAt(i);
            if (i != row && d->m_nRecPriority != -1 && o->m_nRecPriority == d->m_nRecPriority) {
                o->m_nRecPriority = -1;
                setItemText(i, colPriority, "None");
            }
        }
        setItemText(row, colPriority, m_page.PriorityText(*d));
    }
    return true;
}

bool CCapDef2::OnChildNotify(NMHDR& hdr, LResult* result) {
    if (hdr.code == NM_CLICK) {
        OnClick(reinterpret_cast<NMITEMACTIVATE&>(hdr).ptAction);
        return false;  // the page hears of it too
    }
    return CExtListCtrl::OnChildNotify(hdr, result);
}

void CCapDef2::OnClick(Point pt) {
    int col = -1, row = -1;
    // The tick box is the image at the left edge of the device column, so a click counts as
    // ticking below x = 24; at 24 or beyond nothing changes here.
    if (!HitTest(pt, &col, &row) || col != colDevice || pt.x >= 24) return;
    const int sel = GetSelectedItem();
    CCaptureDevice* d = m_page.m_Devices.GetAt(sel);
    if (!d) return;
    d->m_bInUse = !d->m_bInUse;
    SetItemImage(sel, d->m_bInUse ? CTVSettings::imgInUse : CTVSettings::imgNotInUse);
    if (d->m_bInUse) return;
    // An unticked client is removed altogether instead of staying in the list. RemoveRow takes its
    // record out of m_Devices, so d must not be used after it.
    if (IsClient(*d)) {
        m_page.RemoveRow(sel);
        return;
    }
    setItemText(sel, colCurrent, "0");
    // The record follows its cell: a device out of use has no place in the order.
    d->m_nRecPriority = -1;
    setItemText(sel, colPriority, "None");
    const int n = m_page.m_Devices.GetCount();
    // When the current device goes out of use, the first other ticked one takes its place, index
    // and cell alike. If there is none, the index stays as it was.
    if (sel == m_page.m_nViewCapIndex) {
        for (int i = 0; i < n; ++i) {
            if (i != sel && m_page.m_Devices.GetAt(i)->m_bInUse) {
                m_page.m_nViewCapIndex = i;
                setItemText(i, colCurrent, "1");
                break;
            }
        }
    }
    bool prioritised = false;
    for (int i = 0; i < n; ++i)
        prioritised = prioritised || (i != sel && m_page.m_Devices.GetAt(i)->m_nRecPriority != -1);
    if (!prioritised) {
        for (int i = 0; i < n; ++i) {
            if (i != sel) {
                m_page.m_Devices.GetAt(i)->m_nRecPriority = 0;
                setItemText(i, colPriority, "1");
                break;
            }
        }
    }
}

// --- the page -----------------------------------------------------------------------------------------

DialogTemplate CTVSettings::Template() {
    DialogTemplate t = PageTemplate(IDD, 450, 284);
    // One row at a time can be selected, and it stays highlighted when a button takes the focus;
    // Configure works on that row.
    const uint32_t list = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
    t.controls = {
        ltext(IDC_STATIC, "You can double-click on fields with > sign to edit", 7, 7, 300, 8),
        ltext(IDC_STATIC, "TV/Capture Devices:", 7, 20, 150, 8),
        ctl("SysListView32", IDC_DEVICES, "", 7, 31, 436, 222, list),
        pushButton(IDC_ADD_CLIENT, "Add Client", 7, 261, 60, 16, WS_TABSTOP),
        pushButton(IDC_CONFIGURE, "Configure...", 73, 261, 60, 16, WS_TABSTOP),
        pushButton(IDC_APPLY, "Apply", 383, 261, 60, 16, WS_TABSTOP),
    };
    return t;
}

CTVSettings::CTVSettings(WindowHandle parent, bool traceTV)
    : CConfigPage(IDD, "TV Cards", parent), m_bTraceTV(traceTV) {
    tmpl_ = Template();
    onCommand(IDC_ADD_CLIENT, [this] { OnAddClient(); });
    onCommand(IDC_CONFIGURE, [this] { OnConfigure(); });
    onCommand(IDC_APPLY, [this] { OnApply(); });
    // The TV control's notifications arrive as this window message, because OpenDevice registers
    // the page's window with the control under the same message number.
    onMessage(WM_NDX_TV_NOTIFY, [this](WParam w, LParam) -> LResult {
        OnTVNotify(w);
        return 0;
    });
    // Letting go happens while the window still exists, since Release passes handle() to the
    // control to have the window taken off its list.
    onMessage(WM_DESTROY, [this](WParam w, LParam l) -> LResult {
        Release(true);
        return defaultProc(WM_DESTROY, w, l);
    });
}

CTVSettings::~CTVSettings() {
    // Release has normally run on WM_DESTROY and emptied these members; this catches a page that
    // still holds something.
    if (m_pTV || m_pRecorder || m_pSettings) Release(true);
}

void CTVSettings::ShowWait(const char* text) {
    // An earlier wait window is taken down first, so the page has at most one.
    HideWait();
    m_pWait = std::make_unique<CWaitDlg>(ParentWnd());
    m_pWait->Show(text);
}

void CTVSettings::HideWait() {
    // The window may be gone while its object is still there, so it is destroyed only if it
    // exists; the object goes either way.
    if (m_pWait && m_pWait->exists()) m_pWait->destroy();
    m_pWait.reset();
}

// Calls a method of the control, drops what it returns and leaves the HResult to the caller. m_pTV
// must be set: the callers have tested it or just obtained it.
HResult CTVSettings::CallTV(DispId id, auto&&... args) {
    return invokeHelper<Variant>(m_pTV.get(), id, InvokeKind::Method, nullptr, args...);
}

// Prefers a recorder that is already running and starts one as a local server only if there is
// none. On failure m_pRecorder keeps its old value, so callers that want a new connection clear it
// first. An unregistered program id ends this without a message.
void CTVSettings::ConnectRecorder() {
    Guid clsid;
    if (failed(clsidFromProgId(kRecorderProgId, &clsid))) return;
    DispatchRef rec;
    if (getActiveObject(clsid, &rec) == S_OK && rec) {
        m_pRecorder = rec;
        return;
    }
    rec = nullptr;
    const HResult hr = createInstance(clsid, &rec, ClassContext::LocalServer);
    if (succeeded(hr) && rec) {
        m_pRecorder = rec;
        return;
    }
    // A class that is registered but whose program cannot be started or answered.
    if (hr != REGDB_E_CLASSNOTREG) messageBox(handle(), kCannotCreate, kTVSettingsCaption, MB_OK);
}

// A failed call is taken to mean that the recorder has gone: the connection is dropped and made
// anew, but this call still returns null. The caller has to ask again, as OpenDevice does.
DispatchRef CTVSettings::GetTV(int index) {
    DispatchRef tv;
    if (!m_pRecorder) return tv;
    int16_t r = 0;
    if (failed(invokeHelper(m_pRecorder.get(), recGetTV, InvokeKind::Method, &r, int32_t(index), &tv))) {
        m_pRecorder = nullptr;
        ConnectRecorder();
        return nullptr;
    }
    return tv;
}

// Gives a control back to the recorder by device index. A caller that holds m_pTV drops that
// reference first; a failed call renews the connection as in GetTV.
void CTVSettings::FreeTV(int index) {
    if (!m_pRecorder) return;
    int16_t r = 0;
    if (failed(invokeHelper(m_pRecorder.get(), recFreeTV, InvokeKind::Method, &r, int32_t(index)))) {
        m_pRecorder = nullptr;
        ConnectRecorder();
    }
}

bool CTVSettings::OnInitDialog() {
    CConfigPage::OnInitDialog();
    ShowWait("Please Wait...");
    ConnectRecorder();
    m_nViewCapIndex = appProfile().getInt("Settings", "ViewCapIndex", 0);
    {
        WaitCursor busy;
        m_Devices.Enumerate();
        m_Devices.Truncate(kMaxCaptureDevices);
        // Clients depend on a network source filter: if neither of the two can be created, the Add
        // Client button is hidden.
        const bool netSource = CreateFilterByName(CLSID_LegacyAmFilterCategory, "Moonlight NetSource") ||
                               CreateFilterByName(CLSID_LegacyAmFilterCategory, "Elecard NWSource");
        if (Control* c = control(IDC_ADD_CLIENT)) c->show(netSource ? SW_SHOW : SW_HIDE);
        m_arEnumerated.clear();
        for (int i = 0; i < m_Devices.GetCount(); ++i) {
            CCaptureDevice* d = m_Devices.GetAt(i);
            d->m_sDisplayName = d->m_sDeviceName;
            // Copied before LoadCapDefs works on the records: ReloadDefinitions starts again from
            // these copies, without enumerating the hardware a second time.
            m_arEnumerated.push_back(*d);
        }
        m_Devices.LoadCapDefs();
        m_nViewCapIndex = appProfile().getInt("Settings", "ViewCapIndex", 0);

        BuildDeviceImages(m_images);
        auto list = std::make_unique<CCapDef2>(*this);
        list->m_bSortable = false;  // a row's position is its device's index
        // Columns go in by position, so their order has to agree with the column constants of
        // CCapDef2 that FillRow and EndEdit use.
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colReadOnly, sortNone, "Check to use the device", 0, 200, true));
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colReadOnly, sortNone, "Type", 0, 80, true));
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colEdit, sortNone, "> Friendly name", 0, 165, true));
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colRadio, sortNone, "Current", 2, 65, true, 0,
                                                                 imgNotCurrent, imgCurrent));
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colDropList, sortNone, "> Recording priority", 0, 110, true));
        CCapDef2* raw = list.get();
        // Once the list is attached, the unique_ptr gives it up and m_pList keeps the raw pointer.
        // If attaching fails, the unique_ptr deletes the list and m_pList is not set, which is why
        // other methods test it.
        if (raw->Attach(IDC_DEVICES, this)) {
            (void)list.release();
            m_pList = raw;
            m_pList->SetSmallImageList(&m_images);
            m_pList->setExtendedStyle(m_pList->getExtendedStyle() | LVS_EX_FULLROWSELECT);
            FillRows();
        }
    }
    HideWait();
    return true;
}

std::string CTVSettings::TypeText(const CCaptureDevice& d) const {
    static const char* const kDigital[] = {"ATSC", "DVB-T", "DVB-S", "DVB-C"};
    // Subtracting kDeviceATSC turns the type into an index, so the digital types have to be
    // consecutive and in the order of kDigital.
    if (d.m_nType >= kDeviceATSC && d.m_nType <= kDeviceDVBC)
        return std::string(kDigital[d.m_nType - kDeviceATSC]) + (d.m_bDigital ? " (BDA)" : "");
    // Clients carry the analog type, so the device name tells them apart: "Client 1", as
    // OnAddClient names it, matches.
    return plat::istartsWith(d.m_sDeviceName, "Client") ? "Client" : "Analog";
}

// EndEdit reads "1" in this column as the chosen row. A device out of use gives "0" even if
// m_nViewCapIndex points to it.
std::string CTVSettings::CurrentText(int i) const {
    const CCaptureDevice* d = m_Devices.GetAt(i);
    return d && d->m_bInUse && i == m_nViewCapIndex ? "1" : "0";
}

// Stored priorities count from 0 and shown ones from 1, so a stored 0 reads "1". A device out of
// use shows "None" whatever number it still holds.
std::string CTVSettings::PriorityText(const CCaptureDevice& d) const {
    return d.m_bInUse && d.m_nRecPriority != -1 ? std::to_string(d.m_nRecPriority + 1) : "None";
}

// Inserts a row rather than overwriting one, so rows have to be filled in ascending order into an
// empty list, or added at the end.
void CTVSettings::FillRow(int row) {
    const CCaptureDevice* d = m_Devices.GetAt(row);
    if (!d || !m_pList) return;
    m_pList->insertItem(row, d->m_sDeviceName, d->m_bInUse ? imgInUse : imgNotInUse);
    m_pList->setItemData(row, 0);
    m_pList->setItemText(row, CCapDef2::colType, TypeText(*d));
    m_pList->setItemText(row, CCapDef2::colFriendly, d->m_sDisplayName);
    m_pList->setItemText(row, CCapDef2::colCurrent, CurrentText(row));
    m_pList->setItemText(row, CCapDef2::colPriority, PriorityText(*d));
}

void CTVSettings::FillRows() {
    if (!m_pList) return;
    // An open editor is dropped unsaved, since the row it belongs to is about to go.
    m_pList->EndEdit(false);
    m_pList->DeleteAllItems();
    for (int i = 0; i < m_Devices.GetCount(); ++i) FillRow(i);
    if (Control* c = control(IDC_ADD_CLIENT)) c->enable(!m_Devices.IsFull());
    if (Control* c = control(IDC_CONFIGURE)) c->enable(m_Devices.GetCount() > 0);
    // A remembered index beyond the end of the list selects nothing. If the device it names is out
    // of use, the first one in use is taken instead.
    if (m_nViewCapIndex < m_Devices.GetCount()) {
        if (!m_Devices.GetAt(m_nViewCapIndex)->m_bInUse) {
            for (int i = 0; i < m_Devices.GetCount(); ++i) {
                if (m_Devices.GetAt(i)->m_bInUse) {
                    m_nViewCapIndex = i;
                    break;
                }
            }
        }
        m_pList->SelectItem(m_nViewCapIndex, true);
        m_pList->setFocus();
    }
}

// Drops changes that were not applied: the records are rebuilt as copies of m_arEnumerated, then
// the stored definitions are loaded over them as on opening. The saved copies stay as they are, so
// this can be repeated.
void CTVSettings::ReloadDefinitions() {
    ++m_nReloads;
    m_Devices.Clear();
    for (const CCaptureDevice& d : m_arEnumerated) m_Devices.Add(std::make_unique<CCaptureDevice>(d));
    m_Devices.LoadCapDefs();
    m_nViewCapIndex = appProfile().getInt("Settings", "ViewCapIndex", 0);
    FillRows();
}

void CTVSettings::RemoveRow(int row) {
    if (!m_pList) return;
    m_pList->EndEdit(false);
    // Row and record go together, so that row numbers keep matching the indices in m_Devices.
    m_pList->deleteItem(row);
    m_Devices.RemoveAt(row);
    // Devices behind the removed one move up: with row 1 removed, a current device at 3 is now at
    // 2.
    if (m_nViewCapIndex > row) --m_nViewCapIndex;
    const int n = m_Devices.GetCount();
    if (n == 0) {
        if (Control* c = control(IDC_CONFIGURE)) c->enable(false);
    } else {
        // Selects the row that moved up into the gap, or the new last row if the last one was
        // removed.
        m_pList->SelectItem(std::min(row, n - 1), true);
    }
    if (Control* c = control(IDC_ADD_CLIENT)) c->enable(!m_Devices.IsFull());
}

void CTVSettings::OnAddClient() {
    if (m_Devices.IsFull()) return;
    int clients = 0;
    for (int i = 0; i < m_Devices.GetCount(); ++i) clients += IsClient(*m_Devices.GetAt(i)) ? 1 : 0;
    auto d = std::make_unique<CCaptureDevice>();
    d->m_sFriendlyName = kClientModeFilter;
    // One more than the clients already listed, so with one present the next is "Client 2".
    // TypeText relies on the name starting with "Client".
    d->m_sDeviceName = d->m_sDisplayName = plat::strprintf("Client %d", clients + 1);
    d->m_nType = kDeviceAnalog;
    d->m_nIndex = kClientModeType;
    d->m_bInUse = true;
    d->m_nRecPriority = -1;
    d->m_nNamesake = -1;
    m_Devices.Add(std::move(d));
    // d is empty after the move; from here on the new record is reached by its index, the last
    // one.
    const int row = m_Devices.GetCount() - 1;
    if (m_pList) {
        FillRow(row);
        m_pList->setItemText(row, CCapDef2::colCurrent, "No");
        m_pList->SelectItem(row, true);
    }
    if (Control* c = control(IDC_CONFIGURE)) c->enable(true);
    if (Control* c = control(IDC_ADD_CLIENT)) c->enable(!m_Devices.IsFull());
}

// Makes the priorities in use run from 0 without gaps or ties: three devices in use with 5, 0 and
// 5 end up with 1, 0 and 2. The sort orders pointers into the list, so no device changes its
// place.
void CTVSettings::RenumberPriorities(CCaptureDeviceList& devices) {
    std::vector<CCaptureDevice*> ordered;
    for (int i = 0; i < devices.GetCount(); ++i) {
        CCaptureDevice* d = devices.GetAt(i);
        if (!d->m_bInUse) d->m_nRecPriority = -1;
        else if (d->m_nRecPriority != -1) ordered.push_back(d);
    }
    // By stored value, a tie in list order; any value, so none is left unnumbered.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const CCaptureDevice* a, const CCaptureDevice* b) { return a->m_nRecPriority < b->m_nRecPriority; });
    for (size_t i = 0; i < ordered.size(); ++i) ordered[i]->m_nRecPriority = static_cast<int32_t>(i);
}

void CTVSettings::OnApply() {
    // An editor still open is saved first, so that its value is in the records before they are
    // renumbered and written.
    if (m_pList) m_pList->EndEdit(true);
    appProfile().writeInt("Settings", "ViewCapIndex", m_nViewCapIndex);
    RenumberPriorities(m_Devices);
    m_Devices.SaveCapDefs();
    m_Devices.WriteCursor();
}

// Loads the selected device's settings and, unless a control is already held, gets one and
// initialises it. A false result means no usable control, yet once a device was found m_pSettings
// and m_nOpenDevice are set, and OnConfigure builds its sheet on them.
bool CTVSettings::OpenDevice() {
    const int index = m_pList ? m_pList->GetSelectedItem() : -1;
    const CCaptureDevice* dev = m_Devices.GetAt(index);
    if (!dev) return false;
    // The document object was made from the old settings, so it is released before they are
    // replaced.
    m_pSettingsDoc = nullptr;
    m_pSettings = std::make_unique<CTunerSettings>();
    m_nOpenDevice = index;
    m_pSettings->m_sDeviceName = dev->m_sDeviceName;
    makeFolders(TunerFolder(dev->m_sDeviceName));
    m_pSettings->Load(TunerSettingsPath(dev->m_sDeviceName));
    if (m_pTV) return true;

    ShowWait("Connecting...");
    m_nOpenDevice = index;
    const int32_t wnd = int32_t(handle());
    int16_t r = 0;
    if (m_pRecorder) invokeHelper(m_pRecorder.get(), recSetTVParent, InvokeKind::Method, &r, int32_t(index), wnd);
    m_pTV = GetTV(index);
    if (!m_pTV) {
        // After a miss the recorder is asked to close and given a second to do so; connecting at
        // once could pick up the same running instance again. A second miss is final.
        if (m_pRecorder) {
            invokeHelper(m_pRecorder.get(), recClose, InvokeKind::Method, &r, VariantBool(true));
            Pause(1000);
            m_pRecorder = nullptr;
        }
        ConnectRecorder();
        m_pTV = GetTV(index);
        if (!m_pTV) {
            HideWait();
            messageBox(handle(), kCannotCreate, kTVSettingsCaption, MB_OK);
            return false;
        }
    }
    // Cuts the control's ties to this window before dropping the reference. It leaves out FreeTV,
    // which the caller adds where the control is to go back to the recorder.
    auto letGo = [&] {
        CallTV(tvRemoveFromMsgHost, wnd);
        CallTV(tvShowVideo, VariantBool(false));
        CallTV(tvSetWindowParent, int32_t(0));
        m_pTV = nullptr;
    };
    int32_t state = 0;
    // If the state cannot be read it stays 0, which counts as not recording, and opening goes on
    // without the question.
    invokeHelper(m_pTV.get(), tvState, InvokeKind::PropertyGet, &state);
    if (state == kStateRecording &&
        messageBox(handle(), kRecordingQuestion, kTVSettingsCaption, MB_ICONERROR | MB_YESNO) == IDNO) {
        letGo();  // the recording goes on; the sheet opens without a control
        HideWait();
        return false;
    }
    if (Control* c = control(IDC_APPLY)) c->enable(true);
    WaitCursor busy;
    if (m_bTraceTV) CallTV(tvEnableTrace, VariantBool(true));

    CTunerSettings& s = *m_pSettings;
    s.m_bStartInClientMode = IsClient(*dev);
    if (s.m_bStartInClientMode) s.Save();
    // Four settings are overridden for the initialisation and put back afterwards. They are
    // remembered as flags: a missing value takes the default given here, and a stored 2 would come
    // back as 0.
    const bool exclusive = s.ReadInt("TV", "VMRExclusiveMode", 0) == 1;
    const bool renderless = s.ReadInt("TV", "VMRRenderlessMode", 0) == 1;
    const bool useVMR = s.ReadInt("TV", "UseVMR", 1) == 1;
    const bool useSBE = s.ReadInt("TV", "UseSBE", 0) == 1;
    s.WriteInt("TV", "VMRExclusiveMode", 0);
    s.WriteInt("TV", "VMRRenderlessMode", 0);
    s.WriteInt("TV", "UseSBE", 0);
    s.WriteInt("TV", "UseVMR", 1);
    m_pSettingsDoc = makeObject<xml::DomDocumentServer>(s.GetDocument());
    // Looks up m_pTV when called, so the second try below reaches the new control.
    auto init = [&] { return CallTV(tvInit, wnd, VariantBool(false), int32_t(index), m_pSettingsDoc.get()); };
    bool ok = succeeded(init());
    if (!ok) {
        // The failed control goes back to the recorder before another is asked for, and tracing
        // has to be switched on again for the new one.
        letGo();
        FreeTV(index);
        m_pTV = GetTV(index);
        if (!m_pTV) {
            HideWait();
            messageBox(handle(), kCannotContinue, kTVSettingsCaption, MB_OK);
            ok = false;
        } else {
            if (m_bTraceTV) CallTV(tvEnableTrace, VariantBool(true));
            ok = succeeded(init());
            if (!ok) {
                // A control that fails twice is no use to the pages: it goes back.
                letGo();
                FreeTV(index);
                HideWait();
                messageBox(handle(), kCannotCreate, kTVSettingsCaption, MB_OK);
            }
        }
    }
    // Success and failure both pass here. A return placed between the overrides and this point
    // would leave them in the settings, where a later Save would store them.
    s.WriteInt("TV", "VMRExclusiveMode", exclusive ? 1 : 0);
    s.WriteInt("TV", "VMRRenderlessMode", renderless ? 1 : 0);
    s.WriteInt("TV", "UseVMR", useVMR ? 1 : 0);
    s.WriteInt("TV", "UseSBE", useSBE ? 1 : 0);
    if (!ok) return false;
    CallTV(tvSetWindowParent, wnd);
    CallTV(tvSetWindowPosition, int32_t(0), int32_t(0), int32_t(100), int32_t(100));
    CallTV(tvAddToMsgHost, wnd, int32_t(WM_NDX_TV_NOTIFY));
    s.TakeStateSnapshot(m_pTV.get());
    HideWait();
    return true;
}

// Without a control this does nothing, so calling it twice in a row does the work once.
void CTVSettings::CloseDevice() {
    if (!m_pTV || m_nOpenDevice < 0) return;
    int16_t r = 0;
    if (m_pRecorder)
        invokeHelper(m_pRecorder.get(), recSetTVParent, InvokeKind::Method, &r, int32_t(m_nOpenDevice), int32_t(0));
    CallTV(tvRemoveFromMsgHost, int32_t(handle()));
    CallTV(tvShowVideo, VariantBool(false));
    CallTV(tvSetWindowParent, int32_t(0));
    m_pTV = nullptr;
    FreeTV(m_nOpenDevice);
    m_pSettingsDoc = nullptr;
    // An empty object takes the old one's place, so m_pSettings is not null after closing.
    m_pSettings = std::make_unique<CTunerSettings>();
}

void CTVSettings::OnConfigure() {
    if (!m_pList || !m_Devices.GetAt(m_pList->GetSelectedItem())) return;
    m_pList->EndEdit(true);
    // The result is not tested: the sheet opens without a control too. Since a selected device was
    // found above, m_nOpenDevice names it afterwards.
    OpenDevice();
    {
        // The block ends the sheet's life before CloseDevice replaces the settings and drops the
        // control it was opened on.
        CSettingsSet sheet(m_Devices.GetAt(m_nOpenDevice)->m_sDeviceName + " Settings", *this);
        if (sheet.DoModal(handle()) == IDOK && m_pSettings) m_pSettings->Save();
    }
    CloseDevice();
    m_pRecorder = nullptr;
    ConnectRecorder();
}

// Hands the card to the separate scanner program: control and recorder are let go first, and once
// the scanner has ended both are obtained again. If it cannot be started, the waiting is skipped
// and the device is simply reopened.
void CTVSettings::OnTuneChannels() {
    const int index = m_nOpenDevice;
    CloseDevice();
    if (m_pRecorder) {
        int16_t r = 0;
        invokeHelper(m_pRecorder.get(), recClose, InvokeKind::Method, &r, VariantBool(true));
        Pause(1000);
        m_pRecorder = nullptr;
    }
    const std::string components = joinPath(ReadInstallFolder(), "Components");
    ProcessOptions o;
    o.workingFolder = components;
    Process scanner;
    if (scanner.start(joinPath(components, "ZTVTuner"), {std::to_string(index)}, o)) {
        // The user ends the scanner: no time limit. The page keeps painting and serving meanwhile.
        enable(false);
        LoopOptions wait;
        wait.pollMs = 50;
        runUntil([&] { return !scanner.running(); }, wait);
        enable(true);
    }
    ConnectRecorder();
    CloseDevice();
    // OpenDevice goes by the selected row, so the earlier device's row is selected again before
    // it.
    if (m_pList && index >= 0) m_pList->SelectItem(index, false);
    OpenDevice();
}

void CTVSettings::OnTVNotify(WParam wParam) {
    // The message brings no text with it; that is read from the control, so without one there is
    // nothing to show.
    if (wParam != kTVNotifyError || !m_pTV) return;
    std::string text;
    invokeHelper(m_pTV.get(), tvLastError, InvokeKind::PropertyGet, &text);
    messageBox(handle(), text, kTVSettingsCaption, MB_OK);
}

// Lets go of what the page holds from control and recorder, testing and clearing each part, so the
// destructor can follow WM_DESTROY. With freeTV the controls of indices 0 to 9 are given back as
// well, not just the open one.
void CTVSettings::Release(bool freeTV) {
    // The snapshot was taken from the control, so it is freed while the control is still held.
    if (m_pSettings) m_pSettings->FreeStateSnapshot();
    if (m_nOpenDevice >= 0) {
        int16_t r = 0;
        if (m_pRecorder)
            invokeHelper(m_pRecorder.get(), recSetTVParent, InvokeKind::Method, &r, int32_t(m_nOpenDevice), int32_t(0));
        if (m_pTV) {
            CallTV(tvRemoveFromMsgHost, int32_t(handle()));
            CallTV(tvShowVideo, VariantBool(false));
            CallTV(tvSetWindowParent, int32_t(0));
            m_pTV = nullptr;
        }
        FreeTV(m_nOpenDevice);
    }
    if (freeTV && m_pRecorder)
        for (int i = 0; i < 10; ++i) FreeTV(i);
    m_pSettingsDoc = nullptr;
    const bool had = m_pSettings != nullptr;
    m_pSettings.reset();
    if (had) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    m_pRecorder = nullptr;
    m_nOpenDevice = -1;
}
