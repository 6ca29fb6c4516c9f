// Events of the shell and the actions the user bound to them in "Events.xml": the lookups,
// the system events at start and exit, and the action handlers for Girder, module libraries,
// plug-ins, the desktop's open, system commands and home-control devices; the lights menu
// and the one home-control library handle that all of them share.
#include <QDesktopServices>
#include <QFileInfo>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstring>

#include "app/app.h"
#include "app/mainframe.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/ui/window.h"
#include "skin/popups.h"
#include "store/events.h"
#include "framehelpers.h"

namespace {

// The last value of a parameter of that name; empty when none.
std::string LastParam(const std::vector<CParamValue>& params, std::string_view name) {
    std::string value;
    // The comparison is exact, letter case included, and the loop does not stop at a match, so a
    // later entry replaces an earlier one.
    for (const CParamValue& p : params)
        if (p.m_sName == name) value = p.m_sValue;
    return value;
}

// The extension of a trimmed file: the text after its last "." that follows its last
// separator; empty when it has none.
// Whether a filter piece is "*" or the extension (case ignored); an empty filter passes all.
bool FilterTakes(const std::string& ext, std::string_view extFilter) {
    // With the filter "mp3; AVI" the extension "avi" passes and "mkv" does not. Pieces are trimmed
    // and written without the dot.
    const std::string filter = plat::trim(extFilter);
    if (filter.empty()) return true;
    for (const std::string& piece : plat::split(filter, ';', false)) {
        const std::string p = plat::trim(piece);
        if (p == "*" || plat::iequals(p, ext)) return true;
    }
    return false;
}

// Size of the value table handed to the Girder library, and the limit on the values of one event.
constexpr int kGirderSlots = 18;

}  // namespace

// --- lookups ------------------------------------------------------------------------------------

CModuleEventRec* CMainFrame::FindEvent(int module, std::string_view moduleId) const {
    return m_events.FindModule(module, moduleId);
}

// Two steps, the module's record and then the event in it; null when either is missing, so callers
// must test the result.
CModuleEvent* CMainFrame::FindEventAction(int module, int eventId, std::string_view moduleId) const {
    const CModuleEventRec* rec = FindEvent(module, moduleId);
    return rec ? rec->FindEvent(eventId) : nullptr;
}

// Picks the parameters an action asks for, in the order of the selection and not of params:
// "[%b%];[%a%]" gives b, then a. That order becomes the argument order of the library and plug-in
// calls. Unknown names are left out, which moves later values forward.
std::vector<CParamValue> CMainFrame::SelectParams(std::string_view selection, const std::vector<CParamValue>& params) {
    std::vector<CParamValue> chosen;
    for (const std::string& piece : plat::split(selection, ';', false)) {
        if (piece.empty()) continue;
        // A piece must match exactly, brackets included and blanks not trimmed. Among several
        // parameters of one name the first is taken, whereas LastParam takes the last.
        const auto it = std::find_if(params.begin(), params.end(),
                                     [&](const CParamValue& p) { return "[%" + p.m_sName + "%]" == piece; });
        if (it != params.end()) chosen.push_back(*it);
    }
    return chosen;
}

// --- the system engine ----------------------------------------------------------------------------

void CMainFrame::FireSystemEvent(int event) {
    LogMessage(plat::strprintf("System event %d", event));
    // System events are filed under module 1 with no module id. Without a bound record nothing is
    // run or written to the event log.
    const CModuleEvent* e = FindEventAction(1, event, {});
    if (!e) return;
    // System events carry no parameters, so OpenWithShell and RunSystemCommandAction, which need
    // "playFile", refuse to run for them.
    const std::vector<CParamValue> none;
    LogEvent(m_sDataFolder, *e, none);
    RunEventActions(*e, none);
}

// Runs the bound actions in list order. Both masks hold one bit per action type, so type 3 is bit
// value 8: kinds selects which types run, cancelKinds which of them may cancel. The result is true
// when at least one action that ran asks to cancel the default; the remaining actions still run.
bool CMainFrame::RunEventActions(const CModuleEvent& event, const std::vector<CParamValue>& params, unsigned kinds,
                                 unsigned cancelKinds) {
    bool cancel = false;
    // Types and actions are two parallel lists, and the shorter one sets the limit, so neither is
    // read past its end.
    const size_t n = std::min(event.m_arActionTypes.size(), event.m_arActions.size());
    for (size_t i = 0; i < n; ++i) {
        CEventAction* a = event.m_arActions[i].get();
        const unsigned kind = static_cast<unsigned>(event.m_arActionTypes[i]);
        // The range test must come before the shift, because shifting by 32 or more is undefined.
        // A negative type becomes a huge unsigned number and is skipped here too.
        if (!a || kind > 7 || !(kinds & (1u << kind))) continue;
        bool ran = false, cancels = false;
        // Each static_cast below relies on the type matching the class of the stored action.
        // Nothing checks this at run time, so a new type needs its own record class and case, and
        // the limit of 7 raised if it is higher.
        switch (event.m_arActionTypes[i]) {
        case eatGirder: {
            auto& r = static_cast<CGirderActionRec&>(*a);
            ran = SendGirderEvent(event.m_sName, r, params);
            cancels = r.m_bCancelDefault;
            break;
        }
        case eatProgram: {
            auto& r = static_cast<CEventActionRec&>(*a);
            ran = RunExternalPlayer(r, params);
            cancels = r.m_bCancelDefault;
            break;
        }
        case eatDll: {
            auto& r = static_cast<CDllActionRec&>(*a);
            ran = RunModuleAction(r, params);
            cancels = r.m_bCancelDefault;
            break;
        }
        // Internal, system and device actions leave cancels at false, so they cannot cancel the
        // default whatever cancelKinds says.
        case eatInternal:
            ran = PlayFiles(static_cast<CInternalActionRec&>(*a), params, {});
            break;
        case eatExternal: {
            auto& r = static_cast<CExternalActionRec&>(*a);
            ran = OpenWithShell(r, params);
            cancels = r.m_bCancelDefault;
            break;
        }
        case eatSystem:
            ran = RunSystemCommandAction(static_cast<CSystemActionRec&>(*a), params);
            break;
        case eatDevice:
            ran = SendDeviceCommand(static_cast<CDeviceActionRec&>(*a), params);
            break;
        case eatPlugin: {
            auto& r = static_cast<CPluginActionRec&>(*a);
            ran = CallModuleEvent(r, params);
            cancels = r.m_bCancelDefault;
            break;
        }
        }
        LogMessage(plat::strprintf("Event %s action %zu (kind %d): %s", event.m_sName.c_str(), i + 1,
                                   static_cast<int>(event.m_arActionTypes[i]), ran ? "ran" : "not run"));
        // An action that refused to run, for example because its filter did not take the file, has
        // no say in cancelling.
        if (ran && cancels && (cancelKinds & (1u << kind))) cancel = true;
    }
    // The device actions may have opened the home-control library.
    CloseDeviceLibrary();
    return cancel;
}

// --- Girder -------------------------------------------------------------------------------------

bool CMainFrame::SendGirderEvent(const std::string& eventName, const CGirderActionRec& action,
                                 const std::vector<CParamValue>& params) {
    if (m_sGirderLib.empty()) return false;
    // The values are copies, so cutting the list below does not touch the caller's parameters.
    std::vector<CParamValue> chosen = SelectParams(action.m_sParams, params);
    // The table has 18 slots: further values are not sent.
    if (chosen.size() > kGirderSlots) {
        LogMessage(plat::strprintf("Girder event %s: %zu values, 18 sent", eventName.c_str(), chosen.size()));
        // With 20 chosen values the first 18 stay. The loop below depends on this cut, since both
        // arrays have exactly 18 entries.
        chosen.resize(kGirderSlots);
    }
    // The library takes writable char pointers, so it gets the shell's own copies. The array never
    // moves its strings, which keeps the pointers in the table valid during the call; unused slots
    // stay null.
    std::array<std::string, kGirderSlots> copies;
    std::array<char*, kGirderSlots> table{};
    for (size_t i = 0; i < chosen.size(); ++i) {
        copies[i] = chosen[i].m_sValue;
        table[i] = copies[i].data();
    }
    // An event named "Play" is sent as "NDX.Play".
    const std::string text = "NDX." + eventName;
    plat::Library lib;
    // The library's name as the registry gives it, else the same with ".so".
    if (!lib.load(m_sGirderLib)) {
        // "girder.dll" is tried again as "girder.so". A name the replacement does not change is
        // not loaded a second time.
        const std::string so = plat::replaceAll(m_sGirderLib, ".dll", ".so");
        if (so != m_sGirderLib) lib.load(so);
    }
    using SendEvent = int (*)(const char*, int, char**, int, int, int);
    // The slot count is 18 in every call, and the number of filled slots follows the table: three
    // values give 18, the table, 3.
    if (auto send = lib.loaded() ? lib.function<SendEvent>("gir_send_event") : nullptr)
        send(text.c_str(), kGirderSlots, table.data(), static_cast<int>(chosen.size()), 0, 0);
    else
        LogMessage("Girder event library not usable: " + m_sGirderLib);
    // An unusable library is only logged. The action still counts as run, so its m_bCancelDefault
    // can take effect.
    return true;
}

// --- module libraries and plug-ins ----------------------------------------------------------------

bool CMainFrame::RunModuleAction(const CDllActionRec& action, const std::vector<CParamValue>& params) {
    // Libraries are kept in m_arModuleLibs under the exact command text. A LoadDLL action has to
    // list one before other functions of it can be called, and it stays listed between events
    // until UnLoadDLL.
    auto it = std::find_if(m_arModuleLibs.begin(), m_arModuleLibs.end(),
                           [&](const auto& entry) { return entry.first == action.m_sCommand; });
    const bool listed = it != m_arModuleLibs.end();
    if (plat::iequals(action.m_sFunction, "LoadDLL")) {
        // A second LoadDLL for the same command changes nothing and is reported as not run.
        if (listed) return false;
        auto lib = std::make_unique<plat::Library>();
        // A library that does not load is listed all the same, without a handle.
        if (!lib->load(action.m_sCommand)) LogMessage("Library not loaded: " + action.m_sCommand);
        m_arModuleLibs.emplace_back(action.m_sCommand, std::move(lib));
        return true;
    }
    if (plat::iequals(action.m_sFunction, "UnLoadDLL")) {
        if (!listed) return false;
        // Erasing the entry destroys the Library object it owns; later calls fail until the next
        // LoadDLL. The iterator must not be used after this.
        m_arModuleLibs.erase(it);
        return true;
    }
    // A listed library may have failed to load, so being in the list is not enough for a call.
    if (!listed || !it->second->loaded()) return false;
    void* fn = it->second->symbol(action.m_sFunction.c_str());
    if (!fn) return false;
    const std::vector<CParamValue> chosen = SelectParams(action.m_sParams, params);
    // Integers (type 1) by value, texts (type 0) as pointers to the shell's copies.
    std::vector<std::string> texts;
    // The copies live until this method returns. A called function that wants to keep a text has
    // to copy it.
    texts.reserve(chosen.size());
    for (const CParamValue& p : chosen) texts.push_back(p.m_sValue);
    auto isInt = [&](size_t i) { return chosen[i].m_nType == ptInt; };
    auto isText = [&](size_t i) { return chosen[i].m_nType == ptString; };
    auto num = [&](size_t i) { return static_cast<int32_t>(plat::leadingInt(texts[i])); };
    auto txt = [&](size_t i) { return texts[i].c_str(); };
    using I = int32_t;
    using T = const char*;
    // The casts build the signature from the parameter types alone. Nothing can check it against
    // the real function, so the types chosen in the event must fit what the library exports.
    switch (chosen.size()) {
    case 0:
        reinterpret_cast<void (*)()>(fn)();
        // A call without values is reported as not run, so RunEventActions does not let it cancel
        // the default.
        return false;
    case 1:
        if (isInt(0)) reinterpret_cast<void (*)(I)>(fn)(num(0));
        else if (isText(0)) reinterpret_cast<void (*)(T)>(fn)(txt(0));
        return true;
    case 2:
        // All four pairings of integer and text have their own signature, because the two travel
        // differently in a call.
        if (isInt(0) && isInt(1)) reinterpret_cast<void (*)(I, I)>(fn)(num(0), num(1));
        else if (isText(0) && isText(1)) reinterpret_cast<void (*)(T, T)>(fn)(txt(0), txt(1));
        else if (isInt(0) && isText(1)) reinterpret_cast<void (*)(I, T)>(fn)(num(0), txt(1));
        else if (isText(0) && isInt(1)) reinterpret_cast<void (*)(T, I)>(fn)(txt(0), num(1));
        return true;
    case 3:
        // Three values are passed on only when all are integers or all are texts; a mix such as
        // integer, text, integer makes no call.
        if (isInt(0) && isInt(1) && isInt(2)) reinterpret_cast<void (*)(I, I, I)>(fn)(num(0), num(1), num(2));
        else if (isText(0) && isText(1) && isText(2)) reinterpret_cast<void (*)(T, T, T)>(fn)(txt(0), txt(1), txt(2));
        return true;
    default:
        // Four or more values have no signature here, so the function is not called.
        return false;
    }
}

bool CMainFrame::CallModuleEvent(const CPluginActionRec& action, const std::vector<CParamValue>& params) {
    CPluginHandler* handler = FindPluginHandler(action.m_sCommand, 0);
    if (!handler) return false;
    const std::vector<CParamValue> chosen = SelectParams(action.m_sParams, params);
    // Remembers who loaded the plug-in: one that was already in use must stay loaded after the
    // call, one loaded just for this event is unloaded again.
    const bool loadedHere = !handler->IsLoaded();
    if (loadedHere) handler->LoadPlugin();
    bool result = false;
    using CallEvent = void (*)(const char*, char**, int32_t);
    // A plug-in without this export gives a null pointer, and the action counts as not run. The
    // unloading below still happens.
    if (auto call = reinterpret_cast<CallEvent>(handler->GetExport("CallEvent"))) {
        std::vector<std::string> copies;
        for (const CParamValue& p : chosen) copies.push_back(p.m_sValue);
        std::vector<char*> values;
        // The pointers are taken in a second loop, after the last copy is added. Growing the
        // vector moves its strings, and pointers taken earlier could then dangle.
        for (std::string& c : copies) values.push_back(c.data());
        call(action.m_sFunction.c_str(), values.empty() ? nullptr : values.data(), static_cast<int32_t>(values.size()));
        result = true;
    }
    // The unloading has to wait until the call has returned, since the called code belongs to the
    // plug-in.
    if (loadedHere) handler->UnloadPlugin();
    return result;
}

// --- the desktop's open and system commands ---------------------------------------------------------

bool CMainFrame::OpenWithShell(const CExternalActionRec& action, const std::vector<CParamValue>& params) {
    const std::string file = plat::trim(LastParam(params, "playFile"));
    if (file.empty()) return false;
    const std::string ext = Extension(file);
    // A file without an extension is refused here even when the filter is empty or "*";
    // RunSystemCommandAction lets such a file through.
    if (ext.empty() || !FilterTakes(ext, action.m_sExtFilter)) return false;
    // The path travels as one URL: blanks and quotes stay inside it.
    const QUrl url = QUrl::fromLocalFile(QFileInfo(QString::fromStdString(file)).absoluteFilePath());
    const std::string path = url.toLocalFile().toStdString();
    // When the m_openWithShell hook is set, it takes the place of the desktop and gets the
    // absolute path.
    if (m_openWithShell) {
        m_openWithShell(path);
    } else if (!QDesktopServices::openUrl(url)) {
        // A platform without the desktop's services (offscreen) asks xdg-open itself.
        if (!plat::startDetached("xdg-open", {path})) LogMessage("Not opened: " + file);
    }
    // True means the filter took the file. A failed open is only logged and does not change the
    // result.
    return true;
}

bool CMainFrame::RunSystemCommandAction(const CSystemActionRec& action, const std::vector<CParamValue>& params) {
    const std::string file = plat::trim(LastParam(params, "playFile"));
    if (file.empty()) return false;
    const std::string ext = Extension(file);
    // The filter is asked only when there is an extension, so a file without one always passes.
    if (!ext.empty() && !FilterTakes(ext, action.m_sExtFilter)) return false;
    // The file only decides whether the action runs; the command gets the function name and not
    // the path.
    RunSystemAction(action.m_sFunction);
    return true;
}

// --- the home-control library and the lights menu --------------------------------------------------

bool CMainFrame::CloseDeviceLibrary() {
    // Forgets the last interface even when no library is loaded. -1 is not a valid index into the
    // interface list.
    m_nLastInterface = -1;
    if (!m_hollin.loaded()) return false;
    using Close = void (*)();
    // The device is closed before the unloading, because the function pointer is valid only while
    // the library is loaded. A library without this call is just unloaded.
    if (auto close = m_hollin.function<Close>("CloseCM11ADevice")) close();
    m_hollin.unload();
    return !m_hollin.loaded();
}

// The same test as for the items of ShowLightsMenu, so true means that menu would have at least
// one entry.
bool CMainFrame::HasLightsDevices() {
    return std::any_of(m_arHomeDevices.begin(), m_arHomeDevices.end(),
                       [](const CCM11ADevice& d) { return d.m_nInterface == 0; });
}

// Opens the shared home-control library, shows the lights and keeps the library loaded while the
// menu runs, because OnLightsMenuKey sends through it. The menu's panel style may be null.
void CMainFrame::ShowLightsMenu() {
    _CViewPanel* pop = FindPanelStyle("popMenu");
    CPopMenu menu(handle(), pop, true);
    if (!LoadComponent(m_hollin, "Hollin.so")) {
        LogMessage("Lights menu: no home-control library");
        return;
    }
    using Open = int (*)(int);
    using Close = void (*)();
    auto open = m_hollin.function<Open>("OpenCM11ADevice");
    auto close = m_hollin.function<Close>("CloseCM11ADevice");
    // Both calls are required before anything is opened, so an interface is not opened without a
    // way to close it. CloseDeviceLibrary looks up the close call again by itself.
    if (!open || !close) {
        LogMessage("Lights menu: the home-control library lacks its CM11A calls");
        return;
    }
    // The id is the index in the whole device list plus one, not the row in the menu. With lights
    // at indexes 0 and 2 the ids are 1 and 3, and OnLightsMenuKey subtracts the one again.
    for (size_t i = 0; i < m_arHomeDevices.size(); ++i)
        if (m_arHomeDevices[i].m_nInterface == 0)
            menu.AddItem(static_cast<int>(i) + 1, plat::strprintf("< %s >", m_arHomeDevices[i].m_sDesc.c_str()));
    if (m_arHomeDevices.empty()) return;
    // The interface of the first device in the list is opened, whatever the lights use.
    const int iface = m_arHomeDevices.front().m_nInterface;
    // The index comes from the configuration and is checked before use. With two interfaces only 0
    // and 1 pass; otherwise the library loaded above is closed again.
    if (iface < 0 || static_cast<size_t>(iface) >= m_arHomeInterfaces.size()) {
        LogMessage(plat::strprintf("Lights menu: the first device names interface %d, which is not configured", iface));
        CloseDeviceLibrary();
        return;
    }
    // The menus after this one keep the design's width.
    std::string width;
    if (pop) {
        width = pop->m_design.m_width.m_sText;
        pop->m_design.m_width.SetText("50%");
    }
    open(m_arHomeInterfaces[static_cast<size_t>(iface)].m_nPort);
    // The frame's style is saved, and WS_CLIPCHILDREN keeps the frame from painting over its child
    // windows while the menu is up.
    const uint32_t style = this->style();
    setStyle(style | plat::WS_CLIPCHILDREN);
    // The hook captures nothing and gets the frame back through the owner pointer, so
    // m_pKeyHookData must be set before the menu runs.
    menu.m_wndList.m_pfnKeyHook = [](unsigned key, CGenMenu* list, void* owner) {
        return static_cast<CMainFrame*>(owner)->OnLightsMenuKey(key, list);
    };
    menu.m_wndList.m_pKeyHookData = this;
    // The menu is a local object and the library is closed further down, so this call must not
    // return before the menu has ended.
    RunPopMenu(menu);
    setStyle(style);
    // Put back only when there is a panel, matching the change made above.
    if (pop) pop->m_design.m_width.SetText(width);
    CloseDeviceLibrary();
}

bool CMainFrame::OnLightsMenuKey(unsigned key, CGenMenu* list) {
    CPopMenu* menu = list ? list->m_pMenu : nullptr;
    // RunEventActions closes the same library handle after its actions, so the handle is tested
    // again at each key.
    if (!menu || !m_hollin.loaded()) return false;
    // Id 3 is the device at index 2. An id of 0 becomes -1 and is refused by the range test below.
    const int device = menu->GetSelectedId() - 1;
    using Send = int (*)(int, int, const char*, const char*);
    auto send = m_hollin.function<Send>("SendCM11ACommand");
    if (!send || device < 0 || static_cast<size_t>(device) >= m_arHomeDevices.size()) return false;
    const CCM11ADevice& d = m_arHomeDevices[static_cast<size_t>(device)];
    // Left and right differ only in the first number, 2 or 3; house and code address the selected
    // device. Other keys send nothing.
    if (key == plat::VK_LEFT) send(2, 4, d.m_sHouse.c_str(), d.m_sCode.c_str());
    else if (key == plat::VK_RIGHT) send(3, 4, d.m_sHouse.c_str(), d.m_sCode.c_str());
    // The hook returns false on each path, even after a command was sent.
    return false;
}
