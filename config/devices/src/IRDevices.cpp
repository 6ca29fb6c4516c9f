/*
 * Finds the IR plug-ins of the install folder, lists the commands a code can be bound to and lets
 * the chosen plug-in learn those codes. m_arCodes holds the codes of the current device only, so
 * OnDeviceChanged saves the old device before it loads the next. List rows carry the command id as
 * item data, which links a row to its code. OnLearn loads the plug-in on first use and runs its
 * own message loop until learning ends; FreeLibrary shuts the plug-in down on a device change or
 * when the page goes.
 */
#include "devices/IRDevices.h"

#include <algorithm>

#include "irplugin.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/registry/registry.h"
#include "plat/ui/keynames.h"
#include "plat/ui/loop.h"

using namespace plat;

// The order here is the order of the rows; the ids are what codes are matched by, so they must
// stay unique and below 1000, where the custom events begin. Keep the count in step: an extra
// entry does not compile, and a missing one leaves a null name.
const CIRCommandName kIRCommands[kIRCommandCount] = {
    {200, "Up"}, {201, "Down"}, {202, "Left"}, {203, "Right"}, {204, "0"}, {205, "1"}, {206, "2"}, {207, "3"},
    {208, "4"}, {209, "5"}, {210, "6"}, {211, "7"}, {212, "8"}, {213, "9"}, {214, "Enter"}, {215, "Escape"},
    {15, "Go Back"}, {6, "Stop"}, {8, "Play"}, {9, "Pause"}, {10, "Record"}, {11, "Fast Forward"},
    {12, "Fast Backward"}, {13, "Channel Up"}, {14, "Channel Down"}, {1, "Volume Mute"},
    {2, "Volume Down"}, {3, "Volume Up"}, {4, "Next Track"}, {5, "Previous Track"}, {16, "Recorded TV"},
    {17, "Live TV"}, {18, "Menu"}, {19, "Guide Menu"}, {20, "Channels List"}, {21, "Info"},
    {22, "Video Settings"}, {23, "Timeshift"}, {24, "Closed Cuptions"}, {25, "Show EPG"}, {26, "Last Channel"},
    {27, "Stretch Mode"}, {28, "4x3 Mode"}, {29, "16x9 Mode"}, {30, "Auto Aspect Mode"}, {31, "Toggle Aspect"},
    {32, "Original Aspect"}, {34, "Set Tuner Input"}, {35, "Set Composite Input"}, {36, "Set S-Video Input"},
    {37, "Toggle TV Inputs"}, {38, "Zoom In"},
    {39, "Zoom Out"}, {40, "Zoom X-In"}, {41, "Zoom X-Out"}, {42, "Zoom Y-In"}, {43, "Zoom Y-Out"},
    {44, "Reset Zoom"}, {45, "Zoom Controls"}, {50, "Play Speed Normal"}, {51, "Play Speed 1/2"},
    {52, "Play Speed 1/4"}, {53, "Play Speed 1/8"}, {80, "Go Main Menu"}, {81, "Go To Music"},
    {82, "Go To Movies"}, {83, "Go To Photos"}, {84, "Go To TV"}, {85, "Go To DVD Drive"},
    {86, "Go To CD Drive"}, {87, "Go To TV Window"}, {88, "Go To TV Guide"}, {89, "Go To Recorded TV"},
    {90, "Go To TV Scheduled"}, {91, "Open TV"}, {92, "Close TV"}, {93, "Open Recording Menu"},
    {94, "Toggle Window Mode"},
};

namespace {

constexpr const char* kIRDevicesCaption = "Nuvadex Configuration";
// The size of each string buffer handed to Config, terminator included.
constexpr size_t kConfigBuffer = 2048;

// Each byte becomes two upper-case digits, so 0A FF gives "0AFF".
std::string Hex(const uint8_t* bytes, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += strprintf("%02X", bytes[i]);
    return out;
}

// Characters that are not hex digits count as 0.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

// For a key, m_sIR holds a number in text form that keyNameText turns into a name, and m_nExData
// holds the virtual key code of at most one modifier.
std::string IRCodeText(const CIRCommand& code) {
    if (code.m_nType != CIRCommand::typeKey) return code.m_sIR;
    std::string prefix;
    if (code.m_nExData == 18) prefix = "Alt ";
    else if (code.m_nExData == 17) prefix = "Ctrl ";
    else if (code.m_nExData == 16) prefix = "Shift ";
    return prefix + keyNameText(static_cast<LParam>(leadingInt(code.m_sIR)));
}

// The signal record with its buffers, owned by the page for one learning.
struct CIRDevices::Signal {
    _CIRSignalRec rec{};
    uint8_t data[kIRDataSize] = {};
    char text[kIRTextSize] = {};
    Signal() {
        // The record points into this same object, so a copy would still refer to the original's
        // buffers. It is therefore held through a unique_ptr and never copied.
        rec.pData = data;
        rec.pText = text;
    }
};

DialogTemplate CIRDevices::Template() {
    DialogTemplate t = PageTemplate(IDD, 450, 284);
    const uint32_t tab = WS_TABSTOP;
    t.controls = {
        ltext(IDC_DEVICE_LABEL, "IR Device:", 7, 9, 50, 8),
        comboBox(IDC_DEVICE, 60, 7, 200, 100, CBS_DROPDOWNLIST | WS_VSCROLL | tab),
        pushButton(IDC_CONFIG, "Configure", 393, 7, 50, 14, tab),
        ltext(IDC_STATIC, "Delay between commands:", 7, 27, 110, 8),
        editText(IDC_DELAY, 120, 25, 40, 13, ES_AUTOHSCROLL | tab),
        ltext(IDC_STATIC, "milliseconds", 165, 27, 50, 8),
        checkBox(IDC_NODOUBLE, "Eliminate double signal", 225, 26, 120, 10, tab),
        ctl("SysListView32", IDC_LIST, "", 7, 45, 436, 210,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | tab | WS_CHILD | WS_VISIBLE),
        pushButton(IDC_LEARN, "Learn IR", 7, 264, 50, 14, tab),
        ltext(IDC_LEARNING, "Press Alt+F12 to stop learning", 62, 267, 130, 8),
        pushButton(IDC_CLEAR, "Clear", 228, 264, 50, 14, tab),
        pushButton(IDC_CLEAR_ALL, "Clear All", 283, 264, 50, 14, tab),
        pushButton(IDC_APPLY, "Apply", 393, 264, 50, 14, tab),
    };
    return t;
}

CIRDevices::CIRDevices(WindowHandle parent) : CConfigPage(IDD, "IR Devices", parent) {
    tmpl_ = Template();
    onCommand(IDC_CONFIG, [this] { OnConfig(); });
    onCommand(IDC_LEARN, [this] { OnLearn(); });
    onCommand(IDC_CLEAR, [this] { OnClear(); });
    onCommand(IDC_CLEAR_ALL, [this] { OnClearAll(); });
    onCommand(IDC_APPLY, [this] { OnApply(); });
    onMessage(WM_COMMAND, [this](WParam w, LParam l) -> LResult {
        if (!control(loWord(w))) return defaultProc(WM_COMMAND, w, l);  // a control that is going
        if (loWord(w) == IDC_DEVICE && hiWord(w) == CBN_SELCHANGE) OnDeviceChanged();
        return defaultProc(WM_COMMAND, w, l);
    });
}

CIRDevices::~CIRDevices() { FreeLibrary(); }

// Also called from the destructor, so exceptions thrown by the plug-in's Term are swallowed. With
// no plug-in loaded it only resets the pointers.
void CIRDevices::FreeLibrary() {
    if (m_pLibrary && m_pLibrary->loaded()) {
        if (auto term = m_pLibrary->function<PFN_Term>("Term")) {
            try {
                term();
            } catch (...) {
            }
        }
    }
    // The library goes before the signal, because LearnSignal was given a pointer to that record.
    m_pLibrary.reset();
    m_pSignal.reset();
}

bool CIRDevices::OnInitDialog() {
    CConfigPage::OnInitDialog();
    if (m_sDataFolder.empty()) m_sDataFolder = dataFolder();
    // 1. The install folder.
    if (m_sInstallFolder.empty()) {
        const std::string installation =
            readRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation").value_or("");
        if (installation.empty()) {
            messageBox(handle(), "Cannot find Nuvadex settings.", kIRDevicesCaption, MB_OK);
            // The page still opens, but without columns or devices; m_nCurDevice stays -1, which
            // makes Learn, Configure and Apply do nothing.
            return true;
        }
        // Drops the last path component: "/opt/tv/app" gives "/opt/tv". Both kinds of slash are
        // accepted.
        const size_t cut = installation.find_last_of("/\\");
        m_sInstallFolder = cut == std::string::npos ? std::string() : installation.substr(0, cut);
    }
    // 2. The custom events, 3. the list.
    LoadCustomEvents();
    control(IDC_LEARNING)->show(SW_HIDE);
    auto* list = controlAs<ListView>(IDC_LIST);
    list->insertColumn(0, "Command", LVCFMT_LEFT, 150);
    list->insertColumn(1, "Code", LVCFMT_LEFT, 300);
    list->setExtendedStyle(list->getExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    // 4., 5. The IR plug-ins of the install folder.
    FreeLibrary();
    m_bLearning = false;
    auto* devices = controlAs<ComboBox>(IDC_DEVICE);
    m_arDevices.clear();
    const std::string folder = joinPath(m_sInstallFolder, "Plugins/IR");
    std::vector<DirEntry> found = listFolder(folder, "*.so");
    // Sorting by file name keeps the device order independent of how the folder is read.
    std::sort(found.begin(), found.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    for (const DirEntry& e : found) {
        if (e.name == "." || e.name == "..") continue;
        const std::string path = joinPath(folder, e.name);
        // Each plug-in is loaded here just to ask for its id and description; OnLearn loads the
        // chosen one again.
        Library lib;
        if (!lib.load(path)) continue;
        auto info = lib.function<PFN_GetIRPluginInfo>("GetIRPluginInfo");
        char id[256] = {};
        char desc[256] = {};
        // A library that lacks the function or reports failure is left out of the list.
        if (!info || !info(id, 255, desc, 255)) continue;
        CIRDevice dev;
        dev.m_sPath = path;
        dev.m_sId = id;
        dev.m_sDesc = desc;
        m_arDevices.push_back(dev);
        devices->addString(dev.m_sDesc);
    }
    // 6. The built-in entry.
    CIRDevice mce;
    // m_sPath stays empty, which marks the built-in entry: it gets no command rows and cannot
    // learn. Because it is added last in every case, the device list is not empty when the first
    // entry is selected.
    mce.m_sId = "MCE";
    mce.m_sDesc = "MCE Remote (Internal)";
    m_arDevices.push_back(mce);
    devices->addString(mce.m_sDesc);
    // 7. The first device.
    devices->setCurSel(0);
    // With -1, OnDeviceChanged skips its save step, so no file is written from fields that have
    // not been loaded yet.
    m_nCurDevice = -1;
    for (int id : {IDC_LEARN, IDC_CONFIG, IDC_CLEAR}) control(id)->enable(false);
    OnDeviceChanged();
    return true;
}

void CIRDevices::LoadCustomEvents() {
    if (m_sDataFolder.empty()) m_sDataFolder = dataFolder();
    // The :: picks the free function; without it the name would resolve to this method.
    m_arCustEvents = ::LoadCustomEvents(m_sDataFolder);
}

void CIRDevices::FillCommandList() {
    auto* list = controlAs<ListView>(IDC_LIST);
    list->deleteAllItems();
    std::vector<ListView::Row> rows;
    const CIRDevice& dev = m_arDevices[size_t(m_nCurDevice)];
    if (!dev.m_sPath.empty())
        for (const CIRCommandName& c : kIRCommands) rows.push_back({{c.name, ""}, -1, c.id});
    for (size_t i = 0; i < m_arCustEvents.size(); ++i)
        rows.push_back({{"Call " + m_arCustEvents[i].m_sDesc, ""}, -1, int64_t(1000 + i)});
    list->insertItems(0, rows);
}

// A code whose id has no row, such as one for a custom event that is gone, is passed over.
void CIRDevices::SetCodeCell(int id, const std::string& text) {
    auto* list = controlAs<ListView>(IDC_LIST);
    for (int row = 0; row < list->getItemCount(); ++row)
        if (list->getItemData(row) == id) list->setItemText(row, 1, text);
}

// The rows must already exist, because the loaded codes are written into their cells;
// OnDeviceChanged therefore calls FillCommandList first.
void CIRDevices::LoadDevice(int index) {
    CIRDevice& dev = m_arDevices[size_t(index)];
    LoadIRDevice(IRDeviceFilePath(m_sDataFolder, dev.m_sPath), dev, m_arCodes);
    for (const CIRCommand& c : m_arCodes) SetCodeCell(c.m_nId, IRCodeText(c));
}

void CIRDevices::SaveDevice(int index) {
    const CIRDevice& dev = m_arDevices[size_t(index)];
    // Delay and the double-signal flag come from the controls, not from dev, so this must run
    // while the controls still show that device.
    const int delay = static_cast<int>(leadingInt(getDlgItemText(IDC_DELAY)));
    SaveIRDevice(IRDeviceFilePath(m_sDataFolder, dev.m_sPath), dev, m_arCodes, delay,
                 isDlgButtonChecked(IDC_NODOUBLE) == BST_CHECKED);
}

void CIRDevices::OnDeviceChanged() {
    const int sel = controlAs<ComboBox>(IDC_DEVICE)->getCurSel();
    if (sel < 0 || sel >= int(m_arDevices.size())) return;
    for (int id : {IDC_LEARN, IDC_CONFIG, IDC_CLEAR}) control(id)->enable(true);
    // Must come before m_nCurDevice, the codes and the fields change, or the old device's file
    // would receive the new device's values.
    if (m_nCurDevice >= 0) SaveDevice(m_nCurDevice);
    m_nCurDevice = sel;
    FillCommandList();
    LoadDevice(sel);
    setDlgItemText(IDC_DELAY, std::to_string(m_arDevices[size_t(sel)].m_nDelay));
    checkDlgButton(IDC_NODOUBLE, m_arDevices[size_t(sel)].m_nNoDouble ? BST_CHECKED : BST_UNCHECKED);
    // A loaded plug-in belongs to the previous device; the next OnLearn loads the right one.
    FreeLibrary();
}

void CIRDevices::EnableForLearning(bool on) {
    for (int id : {IDC_APPLY, IDC_DEVICE, IDC_LEARN, IDC_CONFIG, IDC_CLEAR, IDC_CLEAR_ALL, IDC_NODOUBLE, IDC_DELAY})
        control(id)->enable(on);
}

// Returns only when learning has ended. Messages are still dispatched meanwhile, so the controls
// and the filter below must keep the device and the selected command from changing.
void CIRDevices::OnLearn() {
    auto* list = controlAs<ListView>(IDC_LIST);
    const int row = list->getNextItem(-1, LVNI_SELECTED);
    if (m_nCurDevice < 0 || row < 0) return;
    const int commandId = int(list->getItemData(row));
    CIRDevice& dev = m_arDevices[size_t(m_nCurDevice)];
    // 2. The plug-in, loaded and initialised once per device.
    if (!m_pLibrary) {
        // The built-in entry has no plug-in to load.
        if (dev.m_sPath.empty()) return;
        // Kept in a local until Init succeeds, so that a failed or throwing Init leaves m_pLibrary
        // empty and the next press tries again.
        auto lib = std::make_unique<Library>();
        if (!lib->load(dev.m_sPath)) return;
        auto init = lib->function<PFN_Init>("Init");
        bool ok = false;
        try {
            ok = init && init(dev.m_sData[0].c_str(), dev.m_sData[1].c_str(), dev.m_sData[2].c_str(),
                              dev.m_sData[3].c_str(), dev.m_sData[4].c_str(), dev.m_sData[5].c_str());
        } catch (...) {
            ok = false;
        }
        if (!ok) {
            messageBox(handle(), "Cannot Initialize the IR device", kIRDevicesCaption, MB_OK);
            return;
        }
        m_pLibrary = std::move(lib);
    }
    // 3. Learning starts.
    auto learn = m_pLibrary->function<PFN_LearnSignal>("LearnSignal");
    auto isLearning = m_pLibrary->function<PFN_IsLearningSignal>("IsLearningSignal");
    // These two functions are required; SendSignal and StopLearningSignal are optional and checked
    // where they are used.
    if (!learn || !isLearning) return;
    m_bLearning = true;
    // The plug-in gets a pointer to this record, so it must stay alive until learning has been
    // stopped.
    m_pSignal = std::make_unique<Signal>();
    learn(handle(), uint64_t(commandId), WM_NDX_IR_LEARNED, &m_pSignal->rec);
    // 4. The label; everything that would change the device waits.
    control(IDC_LEARNING)->show(SW_SHOW);
    control(IDC_LEARNING)->invalidate();
    EnableForLearning(false);
    // 5. The local loop.
    bool cancelled = false;
    bool leave = false;
    const WindowHandle mainDialog = ParentWnd();
    const WindowHandle commandList = list->handle();
    LoopOptions options;
    // The loop's condition asks the plug-in whether it is still learning, so it is polled and need
    // not wait for a message.
    options.pollMs = 20;
    options.filter = [&](const Message& m) {
        // Closing ends the loop without setting cancelled, so step 7 still stores what the record
        // holds.
        if (m.message == WM_CLOSE) {
            leave = true;
            return FilterAction::Drop;
        }
        // F12 arrives as a system key while Alt is held. Cancelling keeps the code the command had
        // before.
        if (m.message == WM_SYSKEYDOWN && m.wParam == VK_F12) {
            leave = true;
            cancelled = true;
            return FilterAction::Drop;
        }
        if (m.window != kNoWindow && m.window == mainDialog &&
            (m.message == WM_SIZE || m.message == WM_COMMAND || m.message == WM_SYSCOMMAND || m.message == WM_SIZING))
            return FilterAction::Drop;
        // Input for the command list and for the main dialog's direct children is dropped, so
        // neither the selected row nor the page can change. Posted tasks are let through, among
        // them the one posted just before the loop.
        if (m.window != kNoWindow && m.message != WM_PLAT_TASK) {
            if (m.window == commandList) return FilterAction::Drop;
            if (Window* w = Window::fromHandle(m.window); w && mainDialog != kNoWindow && w->parent() == mainDialog)
                return FilterAction::Drop;
        }
        return FilterAction::Dispatch;
    };
    // Posted, not called, so that it runs inside the loop.
    if (m_fnLearningStarted) postMainTask(m_fnLearningStarted);
    // A quit ends learning as well; it stays posted for the program's own loop.
    runUntil([&] { return leave || !isLearning(); }, options);
    // 6.
    EnableForLearning(true);
    // 7. The code.
    if (!cancelled) {
        CIRCommand code;
        code.m_nId = commandId;
        // The lengths come from the plug-in and are limited to the buffers before any byte is
        // read.
        code.m_sData = Hex(m_pSignal->data, std::clamp(m_pSignal->rec.iDataLen, 0, kIRDataSize));
        // The text is stored as hex too, so "AB" becomes "4142".
        code.m_sIR = Hex(reinterpret_cast<const uint8_t*>(m_pSignal->text), std::clamp(m_pSignal->rec.iTextLen, 0, kIRTextSize));
        // Replacing an existing entry keeps one code per command id.
        auto it = std::find_if(m_arCodes.begin(), m_arCodes.end(), [&](const CIRCommand& c) { return c.m_nId == commandId; });
        if (it != m_arCodes.end()) *it = code;
        else m_arCodes.push_back(code);
        SetCodeCell(commandId, code.m_sIR);
        // Sends the new code back through the plug-in, decoded from the stored hex: "4A1F" becomes
        // the bytes 4A and 1F.
        if (auto send = m_pLibrary->function<PFN_SendSignal>("SendSignal")) {
            int n = 0;
            // Takes whole digit pairs only and stops at the size of the buffer.
            for (size_t i = 0; i + 1 < code.m_sData.size() && n < kIRDataSize; i += 2)
                m_pSignal->data[n++] = uint8_t(HexDigit(code.m_sData[i]) << 4 | HexDigit(code.m_sData[i + 1]));
            m_pSignal->rec.iDataLen = n;
            try {
                send(&m_pSignal->rec, 10);
            } catch (...) {
                messageBox(handle(), "Error in IR device", kIRDevicesCaption, MB_OK);
            }
        }
    }
    // 8.
    if (auto stop = m_pLibrary->function<PFN_StopLearningSignal>("StopLearningSignal")) {
        // Reached after a cancel as well; an exception here must not keep the page from leaving
        // its learning state.
        try {
            stop();
        } catch (...) {
        }
    }
    // Released only now, since the plug-in could use the record until it was told to stop.
    m_pSignal.reset();
    m_bLearning = false;
    control(IDC_LEARNING)->show(SW_HIDE);
}

void CIRDevices::OnConfig() {
    // Configuring needs the plug-in that OnLearn has loaded and initialised.
    if (m_nCurDevice < 0 || !m_pLibrary) return;
    CIRDevice& dev = m_arDevices[size_t(m_nCurDevice)];
    // Config edits its strings in place, so it gets six writable buffers that start out all zero.
    std::vector<std::vector<char>> buffers(6, std::vector<char>(kConfigBuffer, '\0'));
    for (size_t i = 0; i < 6; ++i) {
        // Longer strings are cut on a character boundary to what the buffer holds.
        const std::string cut = truncateUtf8(dev.m_sData[i], kConfigBuffer - 1);
        std::copy(cut.begin(), cut.end(), buffers[i].begin());
    }
    auto config = m_pLibrary->function<PFN_Config>("Config");
    if (config && config(buffers[0].data(), buffers[1].data(), buffers[2].data(), buffers[3].data(),
                         buffers[4].data(), buffers[5].data()))
        for (size_t i = 0; i < 6; ++i) {
            // Ends the string even if the plug-in filled the whole buffer. The strings are taken
            // over only when Config reports success, and reach the file with the next SaveDevice.
            buffers[i][kConfigBuffer - 1] = '\0';
            dev.m_sData[i] = buffers[i].data();
        }
}

void CIRDevices::OnClear() {
    auto* list = controlAs<ListView>(IDC_LIST);
    const int row = list->getNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    const int id = int(list->getItemData(row));
    // The entry stays in m_arCodes with empty strings; only its content is removed.
    for (CIRCommand& c : m_arCodes)
        if (c.m_nId == id) {
            c.m_sData.clear();
            c.m_sIR.clear();
        }
    list->setItemText(row, 1, "");
}

// Clears the codes in memory, including those without a row. The file changes with the next Apply
// or device change.
void CIRDevices::OnClearAll() {
    auto* list = controlAs<ListView>(IDC_LIST);
    for (CIRCommand& c : m_arCodes) {
        c.m_sData.clear();
        c.m_sIR.clear();
    }
    for (int row = 0; row < list->getItemCount(); ++row) list->setItemText(row, 1, "");
}

void CIRDevices::OnApply() {
    if (m_nCurDevice >= 0) SaveDevice(m_nCurDevice);
}
