// Requests of components inside the shell's process: the DVD copy library's progress, a
// component's popup menu and the home-control devices, with the event actions that switch
// those devices.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/app.h"
#include "app/mainframe.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "skin/popups.h"
#include "store/events.h"

namespace {

constexpr int kMaxMenuItems = 4096;  // more lines than any menu shows: a broken request
constexpr size_t kDescriptionBuffer = 256;

// The text of a menu item, read within its 128 bytes.
std::string ItemText(const CMenuItemRec& item) {
    // A text that fills the whole field needs no closing zero.
    return std::string(item.szText, strnlen(item.szText, sizeof item.szText));
}

// Lives on the stack of OnShowMenu while the menu runs and reaches the key hook as its owner
// pointer.
struct MenuContext {
    CMenuRequest* request;
};

// The keys a component's menu offers its owner before its own handling.
bool OnComponentMenuKey(unsigned key, CGenMenu* list, void* owner) {
    // True means that the component has used the key; false leaves it to the menu. Keys outside
    // the list below are not offered to the component at all.
    CPopMenu* menu = list ? list->m_pMenu : nullptr;
    if (!menu) return false;
    switch (key) {
    case plat::VK_BACK: case plat::VK_RETURN: case plat::VK_ESCAPE: case plat::VK_PRIOR: case plat::VK_NEXT:
    case plat::VK_END: case plat::VK_HOME: case plat::VK_LEFT: case plat::VK_RIGHT:
        break;
    default:
        return false;
    }
    CMenuRequest* r = static_cast<MenuContext*>(owner)->request;
    // The key is written into the request before the message goes out, because the receiver gets
    // the request itself as lParam. The call waits for the answer, and only 2 means that the key
    // is used up and the texts have changed.
    r->nKey = static_cast<int32_t>(key);
    const plat::LResult answer =
        plat::sendMessage(static_cast<plat::WindowHandle>(r->hWnd), r->nMessage,
                          static_cast<plat::WParam>(menu->GetSelected()), reinterpret_cast<plat::LParam>(r));
    if (answer != 2) return false;
    // The caller changed its texts.
    for (int i = 0; i < menu->GetCount() && i < r->nCount; ++i) menu->SetItemText(i, ItemText(r->pItems[i]));
    // The component may have closed the menu while it handled the message.
    if (menu->exists()) {
        menu->invalidate();
        menu->setForeground();
    }
    return true;
}

}  // namespace

// A library that is already loaded counts as success whatever the name, so each Library object
// must be kept for one component.
bool CMainFrame::LoadComponent(plat::Library& lib, const char* name) {
    if (lib.loaded()) return true;
    const std::string path = plat::resolveCaseInsensitive(plat::joinPath(m_sInstallFolder, std::string("Components/") + name));
    return lib.load(path);
}

// --- DVD copy --------------------------------------------------------------------------------

plat::LResult CMainFrame::OnDVDCopyProgress(plat::WParam wParam, plat::LParam lParam) {
    // Takes progress reports as well as driving the job: 0 and 1 update the numbers, 3 asks about
    // stopping, 4 hides the popup, and any other value starts the next file.
    switch (lParam) {
    case 0:
    case 1:
        if (m_pDVDProgress) {
            // Two 16-bit counts share wParam: 0x00030010 means 3 done out of 16.
            m_pDVDProgress->m_nPartTotal = static_cast<int>(wParam & 0xFFFF);
            m_pDVDProgress->m_nPartDone = static_cast<int>((wParam >> 16) & 0xFFFF);
            m_pDVDProgress->Repaint();
        }
        return 1;
    case 3:
        if (PopMessage("@Do you want stop copying ?", 4) == 1) {
            if (m_pDVDProgress && m_pDVDProgress->exists()) m_pDVDProgress->destroy();
            // Once the popup object is gone, a later message for the next file ends at the check
            // below the switch, so the job does not go on after a stop.
            m_pDVDProgress.reset();
            using Stop = void (*)();
            if (auto stop = m_varnex.loaded() ? m_varnex.function<Stop>("StopDVDFileCopy") : nullptr) stop();
        }
        return 1;
    case 4:
        // The popup is only hidden. Its object stays, so the remaining files are still copied.
        if (m_pDVDProgress && m_pDVDProgress->exists()) m_pDVDProgress->show(plat::SW_HIDE);
        post(plat::WM_KEYDOWN, plat::VK_BACK, 0);
        return 1;
    default:
        break;
    }
    if (!m_pDVDProgress) return 0;
    const std::string videoTs = plat::joinPath(m_sDVDDest, "VIDEO_TS");
    // Index -1 marks a job that has not started: the folder is made once, and the increment then
    // leads to file 0. With three files, the increment to 3 ends the job.
    if (m_nDVDIndex == -1) plat::makeFolders(videoTs);
    ++m_nDVDIndex;
    if (m_nDVDIndex >= static_cast<int>(m_arDVDFiles.size())) {
        // The copy is complete.
        if (m_pDVDProgress->exists()) m_pDVDProgress->destroy();
        m_pDVDProgress.reset();
        return 1;
    }
    // The popup's Escape and Backspace come back here.
    if (!m_pDVDProgress->m_onCopyEvent) m_pDVDProgress->m_onCopyEvent = [this](int code) { OnDVDCopyProgress(0, code); };
    m_pDVDProgress->m_nPartTotal = m_pDVDProgress->m_nPartDone = 0;
    m_pDVDProgress->m_nTotal = static_cast<int>(m_arDVDFiles.size());
    // The popup counts from 1, the list from 0.
    m_pDVDProgress->m_nCurrent = m_nDVDIndex + 1;
    m_pDVDProgress->Repaint();
    using Copy = int (*)(const char*, const char*, int32_t, int32_t);
    auto copy = LoadComponent(m_varnex, "Varnex.so") ? m_varnex.function<Copy>("CopyDVDFile") : nullptr;
    if (!copy) return 0;
    const std::string& source = m_arDVDFiles[static_cast<size_t>(m_nDVDIndex)];
    const size_t slash = source.rfind('/');
    // Only the source's last path segment names the copy: nothing lands outside VIDEO_TS.
    const std::string name = slash == std::string::npos ? std::string() : source.substr(slash + 1);
    // A source without a slash, or one that ends in a slash, also gives an empty name and is
    // passed over.
    if (name.empty() || name == "." || name == "..") {
        // A source that names no file is passed over; the job goes on with the next one.
        post(WM_NDX_DVD_COPY, 0, 2);
        return 1;
    }
    const std::string destination = plat::joinPath(videoTs, name);
    // The library is given the frame's window and the message number that leads back to this
    // handler.
    copy(source.c_str(), destination.c_str(), static_cast<int32_t>(handle()), static_cast<int32_t>(WM_NDX_DVD_COPY));
    return 0;
}

// --- a component's menu -------------------------------------------------------------------------

plat::LResult CMainFrame::OnShowMenu(plat::WParam, plat::LParam lParam) {
    // The request lies in the sender's memory: only this process's own senders.
    if (plat::messageSenderPid() != static_cast<int>(::getpid())) return -1;
    auto* request = reinterpret_cast<CMenuRequest*>(lParam);
    // The count is checked before any item is read, and a missing item list is accepted only with
    // a count of 0.
    if (!request || request->nCount < 0 || request->nCount > kMaxMenuItems ||
        (request->nCount > 0 && !request->pItems))
        return -1;
    CKetTVPVRApp* app = GetApp();
    // Window mode is switched off while the menu runs and set back to its former value afterwards,
    // also when the menu is cancelled.
    const bool windowMode = app && app->m_bWindowMode;
    if (app) app->m_bWindowMode = false;
    CPopMenu menu(static_cast<plat::WindowHandle>(request->hWnd), FindPanelStyle("popMenu"), true);
    for (int i = 0; i < request->nCount; ++i)
        menu.AddItem(request->pItems[i].nId, ItemText(request->pItems[i]), request->pItems[i].nFlag);
    menu.SetSelected(request->nSelected);
    // The hook reads both the context and the sender's request, so both have to last until
    // RunPopMenu returns.
    MenuContext context{request};
    menu.m_wndList.m_pfnKeyHook = &OnComponentMenuKey;
    menu.m_wndList.m_pKeyHookData = &context;
    const int chosen = RunPopMenu(menu);
    if (app) app->m_bWindowMode = windowMode;
    // The menu's result only tells whether it was cancelled; the answer is the selected position.
    return chosen == -1 ? -1 : menu.GetSelected();
}

// --- home control --------------------------------------------------------------------------------

plat::LResult CMainFrame::OnHomeControl(plat::WParam command, plat::LParam argument) {
    // Command 0 counts the devices on interface 0, 1 and 2 load and unload the library, 3 and 4
    // dim and brighten a device, and 100 upwards lists those devices one by one. Other commands
    // answer 0.
    if (command == 0)
        return std::count_if(m_arHomeDevices.begin(), m_arHomeDevices.end(),
                             [](const CCM11ADevice& d) { return d.m_nInterface == 0; });
    if (command == 1) {
        LoadComponent(m_hollin, "Hollin.so");
        return 1;
    }
    if (command == 2) {
        m_hollin.unload();
        // After unloading no controller is open, and -1 makes the next SendDeviceCommand open one
        // again.
        m_nLastInterface = -1;
        return 1;
    }
    if (command == 3 || command == 4) {
        using Open = int (*)(int);
        using Send = int (*)(int, int, const char*, const char*);
        using Close = void (*)();
        auto open = m_hollin.loaded() ? m_hollin.function<Open>("OpenCM11ADevice") : nullptr;
        auto send = m_hollin.loaded() ? m_hollin.function<Send>("SendCM11ACommand") : nullptr;
        auto close = m_hollin.loaded() ? m_hollin.function<Close>("CloseCM11ADevice") : nullptr;
        if (!open || !send || !close) return 0;
        // The argument is an index into the whole device list, as the listing commands return it,
        // not a position among the devices of interface 0. The sign is checked before the cast to
        // an unsigned type.
        if (argument < 0 || static_cast<size_t>(argument) >= m_arHomeDevices.size()) return 0;
        const CCM11ADevice& d = m_arHomeDevices[static_cast<size_t>(argument)];
        // A negative interface becomes a very large index here, fails the range check and gives
        // port 0.
        const size_t i = static_cast<size_t>(d.m_nInterface);
        open(i < m_arHomeInterfaces.size() ? m_arHomeInterfaces[i].m_nPort : 0);
        // Dim (2) and brighten (3) by ten.
        send(command == 3 ? 2 : 3, 10, d.m_sHouse.c_str(), d.m_sCode.c_str());
        close();
        // The device actions' controller is closed now.
        m_nLastInterface = -1;
        return 1;
    }
    if (command >= 100) {
        // Counts down over the devices of interface 0 only. With interfaces 0, 1, 0 and command
        // 101, n is 1: the first device lowers it to 0, the second is skipped, and the third is
        // found, so the answer is index 2.
        size_t n = command - 100;
        for (size_t i = 0; i < m_arHomeDevices.size(); ++i) {
            if (m_arHomeDevices[i].m_nInterface != 0) continue;
            if (n-- != 0) continue;
            // A null buffer is allowed and asks for the index alone.
            if (char* buffer = reinterpret_cast<char*>(argument)) {
                // The player's buffer holds 256 bytes; the cut keeps characters whole.
                const std::string text = plat::truncateUtf8(m_arHomeDevices[i].m_sDesc, kDescriptionBuffer - 1);
                // The cut text has at most 255 bytes, so with its closing zero it fits the buffer.
                std::memcpy(buffer, text.c_str(), text.size() + 1);
            }
            return static_cast<plat::LResult>(i);
        }
        return 0;
    }
    return 0;
}

bool CMainFrame::SendDeviceCommand(const CDeviceActionRec& action, const std::vector<CParamValue>& params) {
    // This has to be read before LoadComponent, which would make it true: a library loaded just
    // now has no open controller yet.
    const bool wasLoaded = m_hollin.loaded();
    if (!LoadComponent(m_hollin, "Hollin.so")) return false;
    using OpenCM11A = int (*)(int);
    using SendCM11A = int (*)(int, int, const char*, const char*);
    using CloseCM11A = void (*)();
    using OpenGen = int (*)(int, int, int, int, int);
    using SendGen = int (*)(const char*);
    auto sendCM11A = m_hollin.function<SendCM11A>("SendCM11ACommand");
    auto sendGen = m_hollin.function<SendGen>("SendGenSerialString");
    if (!sendCM11A || !sendGen) return false;
    const auto it = std::find_if(m_arHomeDevices.begin(), m_arHomeDevices.end(),
                                 [&](const CCM11ADevice& d) { return d.m_sName == action.m_sName; });
    if (it == m_arHomeDevices.end()) return false;
    const CCM11ADevice& d = *it;
    std::string text = action.m_sParam1;
    // Placeholders are filled in only for interface 1: "VOL[%level%]" with level 5 becomes "VOL5".
    if (d.m_nInterface == 1)
        for (const CParamValue& p : params) text = plat::replaceAll(text, "[%" + p.m_sName + "%]", p.m_sValue);
    // A controller stays open between actions on the same interface. It is opened after a fresh
    // load, after m_nLastInterface was reset to -1, or when the interface changes, and in the last
    // case the old one is closed first.
    bool mustOpen = !wasLoaded || m_nLastInterface == -1;
    if (wasLoaded && m_nLastInterface != -1 && d.m_nInterface != m_nLastInterface) {
        if (auto close = m_hollin.function<CloseCM11A>("CloseCM11ADevice")) close();
        mustOpen = true;
    }
    m_nLastInterface = d.m_nInterface;
    if (mustOpen) {
        auto openCM11A = m_hollin.function<OpenCM11A>("OpenCM11ADevice");
        auto openGen = m_hollin.function<OpenGen>("OpenGenCOMDevice");
        if (!openCM11A || !openGen) return false;
        const size_t i = static_cast<size_t>(d.m_nInterface);
        const int port = i < m_arHomeInterfaces.size() ? m_arHomeInterfaces[i].m_nPort : 0;
        if (d.m_nInterface == 0) openCM11A(port);
        else openGen(port, 4800, 8, 0, 0);
    }
    // Interface 0 gets a command number, the number at the start of the parameter, and the house
    // and device codes. Other interfaces get the text itself. In both cases a result other than 0
    // means success.
    if (d.m_nInterface == 0)
        return sendCM11A(action.m_nCommand, static_cast<int>(plat::leadingInt(action.m_sParam1)), d.m_sHouse.c_str(), d.m_sCode.c_str()) != 0;
    return sendGen(text.c_str()) != 0;
}

void CMainFrame::LoadHomeControls() {
    // A missing or broken file leaves both lists empty: no home control.
    if (!LoadControls(m_arHomeInterfaces, m_arHomeDevices, m_sDataFolder))
        LogMessage("Home control: no " + ControlsFilePath(m_sDataFolder));
}
