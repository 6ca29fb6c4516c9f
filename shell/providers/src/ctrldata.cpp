/*
 * Presents the home-control devices of the main frame as list rows and sends them commands through
 * a library loaded at run time. InitData copies the frame's devices on interface 0 into m_arRecs,
 * and m_arShown points at those records; row count, row lookup and commands all go by m_arShown,
 * so InitData has to run before them. OnCommand takes the device under the list window's cursor,
 * loads the library at the first command, then opens the port, sends and closes for each command.
 */
#include "providers/ctrldata.h"

#include <stdexcept>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "skin/htpcmenu.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/ui/messages.h"
#include "app/app.h"

namespace {
using OpenFn = int (*)(int);
using SendFn = int (*)(int, int, const char*, const char*);
using CloseFn = void (*)();

void RepaintNow(plat::Window* w) {
    if (w && w->exists()) {
        w->invalidate();
        w->update();
    }
}
}  // namespace

// The substitutions run one after another on the same string, so a placeholder that sits inside a
// device's name is expanded by the later passes too.
std::string CCtrlDataRec::FormatText(std::string_view templ, int index) {
    std::string s = _CDataRec::FormatText(templ, index);
    s = plat::replaceAll(s, "[%name%]", m_device.m_sName);
    s = plat::replaceAll(s, "[%desc%]", m_device.m_sDesc);
    s = plat::replaceAll(s, "[%type%]", plat::strprintf("%d", m_device.m_nType));
    return s;
}

CCtrlDataProvider::~CCtrlDataProvider() { m_lib.unload(); }

CMainFrame* CCtrlDataProvider::Frame() const {
    if (m_pFrame) return m_pFrame;
    CKetTVPVRApp* app = GetApp();
    return app ? app->m_pMainWnd.get() : nullptr;
}

int CCtrlDataProvider::GetDataCount(int) { return static_cast<int>(m_arShown.size()); }

_CDataRec* CCtrlDataProvider::GetDataRec(int nIndex, int) {
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_arShown.size())
        throw std::invalid_argument("home-control row out of range");
    return m_arShown[static_cast<size_t>(nIndex)];
}

void CCtrlDataProvider::InitData() {
    // Records already present are kept; an empty list is built again at the next call.
    if (!m_arRecs.empty()) return;
    CMainFrame* f = Frame();
    {
        plat::WaitCursor wait;
        m_arShown.clear();
        m_arRecs.clear();
        if (f)
            for (const CCM11ADevice& d : f->m_arHomeDevices)
                if (d.m_nInterface == 0) m_arRecs.emplace_back(d);
        // Pointers are taken in a second pass, when m_arRecs no longer grows, because a container
        // that moves its elements while growing would leave them dangling.
        for (CCtrlDataRec& r : m_arRecs) m_arShown.push_back(&r);
    }
    if (!f) return;
    if (CViewListWnd* l = f->m_pViewList.get()) {
        if (l->exists()) l->ResetView();
        else l->m_nTopRow = l->m_nCurIndex = l->m_nCursorRow = l->m_nCursorCol = 0;
    }
    if (f->m_pMenuWnd && f->m_pMenuWnd->exists()) {
        if (m_arShown.empty()) f->m_pMenuWnd->setFocus();
        RepaintNow(f->m_pMenuWnd.get());
    }
}

// Claims Return only; the list window hands a key refused here to the frame.
bool CCtrlDataProvider::OnKey(uint32_t nKey, int) { return nKey == plat::VK_RETURN; }

// Writes function and level only on a match: "_ctrl_dim_" gives 2 and 10, while an unknown command
// leaves both as they were.
bool CCtrlDataProvider::MapCommand(std::string_view command, int& function, int& level) {
    static const struct {
        const char* name;
        int function, level;
    } kCommands[] = {{"_ctrl_on_", 0, 0},     {"_ctrl_off_", 1, 0},    {"_ctrl_dim_", 2, 10},
                     {"_ctrl_bright_", 3, 10}, {"_ctrl_all_on_", 4, 0}, {"_ctrl_all_off_", 5, 0}};
    for (const auto& c : kCommands)
        if (command == c.name) {
            function = c.function;
            level = c.level;
            return true;
        }
    return false;
}

bool CCtrlDataProvider::OnCommand(std::string_view sCommand, int) {
    CMainFrame* f = Frame();
    // 1. The device under the list window's cursor.
    int index = 0;
    if (f && f->m_pViewList) index = f->m_pViewList->m_nCurIndex;
    if (index < 0 || static_cast<size_t>(index) >= m_arShown.size()) return false;
    const CCM11ADevice device = m_arShown[static_cast<size_t>(index)]->m_device;
    // 2. The library, once; the handle stays until the provider ends.
    if (!m_bLibTried && f) {
        // Set before the attempt, so a library that fails to load is tried and logged once, not at
        // every command.
        m_bLibTried = true;
        const std::string path =
            plat::resolveCaseInsensitive(plat::joinPath(f->m_sInstallFolder, "Components/Hollin.so"));
        if (!m_lib.load(path)) f->LogMessage("Home control: cannot load " + path + ": " + m_lib.error());
    }
    // 3.
    if (!m_lib.loaded()) return false;
    auto open = m_lib.function<OpenFn>("OpenCM11ADevice");
    auto send = m_lib.function<SendFn>("SendCM11ACommand");
    auto close = m_lib.function<CloseFn>("CloseCM11ADevice");
    // All three entry points must be there before the port is opened, or a session could be
    // started that cannot be closed.
    if (!open || !send || !close) return false;
    // 4. A device on an interface the frame does not know is refused before anything is sent.
    if (device.m_nInterface < 0 || static_cast<size_t>(device.m_nInterface) >= f->m_arHomeInterfaces.size()) {
        f->LogMessage(plat::strprintf("Home control: device \"%s\" names interface %d, which has no entry; "
                                      "command %.*s refused",
                                      device.m_sName.c_str(), device.m_nInterface,
                                      static_cast<int>(sCommand.size()), sCommand.data()));
        return false;
    }
    open(f->m_arHomeInterfaces[static_cast<size_t>(device.m_nInterface)].m_nPort);
    // 5.-7.
    int function = 0, level = 0;
    const bool known = MapCommand(sCommand, function, level);
    // An unknown command sends nothing, but the port opened above is still closed.
    if (known) send(function, level, device.m_sHouse.c_str(), device.m_sCode.c_str());
    close();
    return known;
}
