/*
 * Keeps the interfaces and devices in two vectors, shows the devices as list rows and moves one
 * device at a time between its row and the edit fields. Row i of the list stands for
 * m_arDevices[i], so adding, updating and removing must change both together. Interface index 0 is
 * the X10 controller, the one for which house code, device code and dimming apply. Saving turns
 * both vectors into XML text and replaces the file as a whole.
 */
#include "devices/CtrlDevices.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/xml/writer.h"
#include "tvcards/ChangerDialogs.h"

using namespace plat;

namespace {
constexpr const char* kCtrlDevicesCaption = "Nuvadex Configuration";
// The position is the number stored as a device's type, so "Switch" is saved as 2; reordering the
// names would change the meaning of saved files.
constexpr const char* kTypes[] = {"Unknown", "Lamp", "Switch", "Appliance", "Transmitter"};
}  // namespace

// A device names its interface by position in the interfaces list: one on the second interface is
// written with interface="1". Names and descriptions are appended outside the strprintf formats,
// so a percent sign in them is plain text.
std::string ControlsText(const std::vector<CCtrlHardware>& interfaces, const std::vector<CCM11ADevice>& devices) {
    using xml::escape;
    std::string t = std::string(xml::kLatin1Declaration) + "\r\n<controls>\r\n\t<interfaces>\r\n";
    for (const CCtrlHardware& i : interfaces)
        t += "\t\t<interface name=\"" + escape(i.m_sName) + strprintf("\" port=\"%d\" />\r\n", i.m_nPort);
    t += "\t</interfaces>\r\n\t<devices>\r\n";
    for (const CCM11ADevice& d : devices)
        t += strprintf("\t\t<device interface=\"%d\" name=\"", d.m_nInterface) + escape(d.m_sName) + "\" desc=\"" +
             escape(d.m_sDesc) + "\" house=\"" + escape(d.m_sHouse) + "\" code=\"" + escape(d.m_sCode) +
             strprintf("\" candim=\"%d\" type=\"%d\" />\r\n", d.m_bCanDim ? 1 : 0, d.m_nType);
    t += "\t</devices>\r\n</controls>\r\n";
    // Encoding comes last, over the finished text, so that the bytes agree with the Latin-1
    // declaration at the top.
    return xml::encodeLatin1Escaped(t);
}

bool SaveControlsFile(const std::string& folder, const std::vector<CCtrlHardware>& interfaces,
                      const std::vector<CCM11ADevice>& devices) {
    // The folder must exist before the lock is taken, because the lock file lives in it.
    if (!makeFolders(folder)) return false;
    // The shell reads the file too: replaced whole, under its lock.
    FileLock lock(joinPath(folder, "Controls.lock"));
    return writeFileAtomic(ControlsFilePath(folder), ControlsText(interfaces, devices));
}

DialogTemplate CCtrlDevices::Template() {
    DialogTemplate t = PageTemplate(IDD, 450, 284);
    const uint32_t tab = WS_TABSTOP;
    t.controls = {
        ltext(IDC_STATIC, "Interface:", 7, 9, 50, 8),
        comboBox(IDC_INTERFACE, 60, 7, 150, 100, CBS_DROPDOWNLIST | WS_VSCROLL | tab),
        ltext(IDC_STATIC, "COM Port:", 230, 9, 50, 8),
        comboBox(IDC_PORT, 283, 7, 100, 100, CBS_DROPDOWNLIST | WS_VSCROLL | tab),
        ltext(IDC_STATIC, "Device Name:", 7, 29, 50, 8),
        editText(IDC_NAME, 60, 27, 150, 13, ES_AUTOHSCROLL | tab),
        ltext(IDC_STATIC, "Device Type:", 230, 29, 50, 8),
        comboBox(IDC_TYPE, 283, 27, 100, 100, CBS_DROPDOWNLIST | WS_VSCROLL | tab),
        ltext(IDC_STATIC, "Device Desc.:", 7, 49, 50, 8),
        editText(IDC_DESC, 60, 47, 323, 13, ES_AUTOHSCROLL | tab),
        ltext(IDC_STATIC, "House Code:", 7, 69, 50, 8),
        comboBox(IDC_HOUSE, 60, 67, 50, 120, CBS_DROPDOWNLIST | WS_VSCROLL | tab),
        ltext(IDC_STATIC, "Device Code:", 125, 69, 50, 8),
        comboBox(IDC_CODE, 178, 67, 50, 120, CBS_DROPDOWNLIST | WS_VSCROLL | tab),
        checkBox(IDC_CANDIM, "Can Dim", 245, 68, 60, 10, tab),
        pushButton(IDC_ADD, "Add", 283, 87, 50, 14, tab),
        pushButton(IDC_UPDATE, "Update", 338, 87, 50, 14, tab),
        pushButton(IDC_REMOVE, "Remove", 393, 87, 50, 14, tab),
        ltext(IDC_STATIC, "Devices:", 7, 95, 50, 8),
        ctl("SysListView32", IDC_LIST, "", 7, 105, 436, 152,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | tab | WS_CHILD | WS_VISIBLE),
        pushButton(IDC_APPLY, "Apply", 393, 264, 50, 14, tab),
    };
    return t;
}

CCtrlDevices::CCtrlDevices(WindowHandle parent) : CConfigPage(IDD, "Control Devices", parent) {
    tmpl_ = Template();
    onCommand(IDC_ADD, [this] { OnAdd(); });
    onCommand(IDC_UPDATE, [this] { OnUpdate(); });
    onCommand(IDC_REMOVE, [this] { OnRemove(); });
    onCommand(IDC_APPLY, [this] { OnApply(); });
    onMessage(WM_COMMAND, [this](WParam w, LParam l) -> LResult {
        if (!control(loWord(w))) return defaultProc(WM_COMMAND, w, l);  // a control that is going
        // The change is handled first and the message still goes on to defaultProc.
        if (loWord(w) == IDC_INTERFACE && hiWord(w) == CBN_SELCHANGE) OnInterfaceChanged();
        return defaultProc(WM_COMMAND, w, l);
    });
    onMessage(WM_NOTIFY, [this](WParam w, LParam l) -> LResult {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        if (hdr && hdr->idFrom == IDC_LIST) {
            // A click is what copies a row into the fields; other notifications from the list end
            // here with 0.
            if (hdr->code == NM_CLICK) OnDeviceClick();
            return 0;
        }
        return defaultProc(WM_NOTIFY, w, l);
    });
}

bool CCtrlDevices::OnInitDialog() {
    CConfigPage::OnInitDialog();
    // A folder set before the dialog opens is kept.
    if (m_sDataFolder.empty()) m_sDataFolder = dataFolder();
    LoadControls(m_arInterfaces, m_arDevices, m_sDataFolder);
    // Fewer than two loaded interfaces are replaced by the standard pair. This guarantees that
    // m_arInterfaces[0] exists below and that index 0 is X10 in that case.
    if (m_arInterfaces.size() < 2) m_arInterfaces = {{"X10 CM11A Controller", 0}, {"General Serial Controller", 0}};

    auto* ports = controlAs<ComboBox>(IDC_PORT);
    std::string data, name;
    // Runs until the enumeration reports no further port. Each row carries its port number as item
    // data, so later code compares numbers and does not depend on the order in which ports are
    // found.
    for (int i = 0; ReadSerialCommValue(i, data, name); ++i) {
        const int row = ports->addString(data);
        // The number comes from the port's "COM<k>" name.
        ports->setItemData(row, SerialPortNumber(data));
    }
    auto* iface = controlAs<ComboBox>(IDC_INTERFACE);
    for (const CCtrlHardware& h : m_arInterfaces) iface->addString(h.m_sName);
    iface->setCurSel(0);
    // If the saved port is not among those found, nothing stays selected, and StorePort then
    // leaves the saved number alone.
    ports->setCurSel(-1);
    for (int i = 0; i < ports->getCount(); ++i)
        if (ports->getItemData(i) == m_arInterfaces[0].m_nPort) {
            ports->setCurSel(i);
            break;
        }

    auto* list = controlAs<ListView>(IDC_LIST);
    list->insertColumn(0, "Name", LVCFMT_LEFT, 100);
    list->insertColumn(1, "Description", LVCFMT_LEFT, 250);
    list->insertColumn(2, "House Code", LVCFMT_LEFT, 100);
    list->insertColumn(3, "Device Code", LVCFMT_LEFT, 100);
    list->insertColumn(4, "Can Dim", LVCFMT_LEFT, 73);
    auto* type = controlAs<ComboBox>(IDC_TYPE);
    for (const char* t : kTypes) type->addString(t);
    type->setCurSel(0);
    auto* house = controlAs<ComboBox>(IDC_HOUSE);
    // X10 addresses combine a house letter from A to P with a unit number from 1 to 16.
    for (char c = 'A'; c <= 'P'; ++c) house->addString(std::string(1, c));
    house->setCurSel(0);
    auto* code = controlAs<ComboBox>(IDC_CODE);
    for (int i = 1; i <= 16; ++i) code->addString(std::to_string(i));
    code->setCurSel(0);
    list->setExtendedStyle(list->getExtendedStyle() | LVS_EX_FULLROWSELECT);

    for (size_t i = 0; i < m_arDevices.size(); ++i) SetRow(int(i), m_arDevices[i], true);
    // Selecting a row from code is not a click, so the fields are filled by a direct call.
    if (!m_arDevices.empty()) {
        SelectRow(0);
        OnDeviceClick();
    }
    // Needed for an empty device list, where OnDeviceClick has not run to set the enabled state.
    OnInterfaceChanged();
    return true;
}

// With insert set, a new row is made at this position first; otherwise the row must already exist
// and its cells are overwritten.
void CCtrlDevices::SetRow(int row, const CCM11ADevice& d, bool insert) {
    auto* list = controlAs<ListView>(IDC_LIST);
    if (insert) list->insertItem(row, d.m_sName);
    list->setItemText(row, 0, d.m_sName);
    list->setItemText(row, 1, d.m_sDesc);
    list->setItemText(row, 2, d.m_sHouse);
    list->setItemText(row, 3, d.m_sCode);
    // Dimming applies to X10 devices only, so the cell stays blank for the others.
    list->setItemText(row, 4, d.m_nInterface == 0 ? (d.m_bCanDim ? "Yes" : "No") : "");
}

void CCtrlDevices::SelectRow(int row) {
    auto* list = controlAs<ListView>(IDC_LIST);
    // Lets callers pass the -1 that results from an emptied list.
    if (row < 0 || row >= list->getItemCount()) return;
    // Item -1 addresses all rows, which clears the old selection before the new one is set.
    list->setItemState(-1, 0, LVIS_SELECTED);
    list->setItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list->ensureVisible(row);
}

void CCtrlDevices::OnDeviceClick() {
    auto* list = controlAs<ListView>(IDC_LIST);
    const int row = list->getNextItem(-1, LVNI_SELECTED);
    if (row < 0 || row >= int(m_arDevices.size())) return;
    const CCM11ADevice& d = m_arDevices[size_t(row)];
    setDlgItemText(IDC_NAME, d.m_sName);
    setDlgItemText(IDC_DESC, d.m_sDesc);
    controlAs<ComboBox>(IDC_TYPE)->setCurSel(d.m_nType);
    for (int id : {IDC_HOUSE, IDC_CODE}) {
        auto* combo = controlAs<ComboBox>(id);
        const std::string& value = id == IDC_HOUSE ? d.m_sHouse : d.m_sCode;
        // The stored text is matched without regard to case. A value that is not in the combo,
        // such as the empty house code of a serial device, leaves the previous choice standing.
        for (int i = 0; i < combo->getCount(); ++i)
            if (iequals(combo->getLBText(i), value)) {
                combo->setCurSel(i);
                break;
            }
    }
    checkDlgButton(IDC_CANDIM, d.m_bCanDim ? BST_CHECKED : BST_UNCHECKED);
    controlAs<ComboBox>(IDC_INTERFACE)->setCurSel(d.m_nInterface);
    // The new interface was selected from code, so the dependent fields are enabled or disabled
    // here directly.
    OnInterfaceChanged();
}

void CCtrlDevices::OnInterfaceChanged() {
    const bool x10 = controlAs<ComboBox>(IDC_INTERFACE)->getCurSel() == 0;
    for (int id : {IDC_HOUSE, IDC_CODE, IDC_CANDIM})
        if (Control* c = control(id)) c->enable(x10);
}

CCM11ADevice CCtrlDevices::DeviceFromFields() const {
    CCM11ADevice d;
    d.m_nInterface = controlAs<ComboBox>(IDC_INTERFACE)->getCurSel();
    d.m_sName = getDlgItemText(IDC_NAME);
    d.m_sDesc = getDlgItemText(IDC_DESC);
    d.m_nType = controlAs<ComboBox>(IDC_TYPE)->getCurSel();
    // For other interfaces the house code, device code and dim flag keep their defaults, even
    // though the disabled controls may still show values.
    if (d.m_nInterface == 0) {
        d.m_sHouse = controlAs<ComboBox>(IDC_HOUSE)->text();
        d.m_sCode = controlAs<ComboBox>(IDC_CODE)->text();
        d.m_bCanDim = isDlgButtonChecked(IDC_CANDIM) == BST_CHECKED;
    }
    return d;
}

// The comparison ignores case, so "lamp" clashes with "Lamp". except is the row being edited,
// which may keep its own name; -1 checks against all devices.
bool CCtrlDevices::NameUsed(const std::string& name, int except) const {
    for (size_t i = 0; i < m_arDevices.size(); ++i)
        if (int(i) != except && iequals(m_arDevices[i].m_sName, name)) return true;
    return false;
}

// Gives the chosen port to the interface selected now. OnAdd and OnUpdate call it only after the
// name was accepted, so a refused device leaves the port unchanged as well.
void CCtrlDevices::StorePort() {
    auto* ports = controlAs<ComboBox>(IDC_PORT);
    const int sel = ports->getCurSel();
    const int iface = controlAs<ComboBox>(IDC_INTERFACE)->getCurSel();
    if (sel >= 0 && iface >= 0 && iface < int(m_arInterfaces.size()))
        m_arInterfaces[size_t(iface)].m_nPort = int(ports->getItemData(sel));
}

void CCtrlDevices::OnAdd() {
    const CCM11ADevice d = DeviceFromFields();
    if (NameUsed(d.m_sName, -1)) {
        messageBox(handle(), "This name is already used.", kCtrlDevicesCaption, MB_OK);
        return;
    }
    m_arDevices.push_back(d);
    // Device and row are both appended, so the last vector index is also the new row number.
    const int row = int(m_arDevices.size()) - 1;
    SetRow(row, d, true);
    SelectRow(row);
    StorePort();
}

void CCtrlDevices::OnUpdate() {
    const int row = controlAs<ListView>(IDC_LIST)->getNextItem(-1, LVNI_SELECTED);
    // Without a selected row there is nothing to update.
    if (row < 0 || row >= int(m_arDevices.size())) return;
    const CCM11ADevice d = DeviceFromFields();
    if (NameUsed(d.m_sName, row)) {
        messageBox(handle(), "This name is already used.", kCtrlDevicesCaption, MB_OK);
        return;
    }
    m_arDevices[size_t(row)] = d;
    SetRow(row, d, false);
    SelectRow(row);
    StorePort();
}

void CCtrlDevices::OnRemove() {
    auto* list = controlAs<ListView>(IDC_LIST);
    const int row = list->getNextItem(-1, LVNI_SELECTED);
    if (row < 0 || row >= int(m_arDevices.size())) return;
    // The vector entry and the row go together; otherwise every later row would show the wrong
    // device.
    m_arDevices.erase(m_arDevices.begin() + row);
    list->deleteItem(row);
    // Selects the row that moved up, or the new last one: removing row 2 of three leaves two rows,
    // and min(2, 1) picks row 1. The fields are not reloaded.
    SelectRow(std::min(row, list->getItemCount() - 1));
}

bool CCtrlDevices::SaveControls() {
    // Resolved here too, so that saving works before the dialog has been initialised.
    if (m_sDataFolder.empty()) m_sDataFolder = dataFolder();
    return SaveControlsFile(m_sDataFolder, m_arInterfaces, m_arDevices);
}
