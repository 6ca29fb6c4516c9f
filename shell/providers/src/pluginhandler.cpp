/*
 * Hosts plug-in libraries for the shell: it reads their list from XML, checks a library's location
 * before loading it, and forwards the shell's data, key and command calls to the plug-in object.
 * Record drawing and feed updates load the plug-in on first use; the other calls give an empty
 * answer until LoadPlugin has succeeded. Calls on m_pPlugin go through Call, so a plug-in that
 * throws counts as one that failed. Template texts take the path Expand, AskValue, plug-in.
 * UnloadPlugin takes things down with the library last, and the feed windows have a list of their
 * own under m_feedLock.
 */
#include "providers/pluginhandler.h"
#include "providers/pluginservices.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "design/records.h"
#include "design/templates.h"
#include "plat/base/file.h"
#include "plat/base/log.h"
#include "plat/base/paths.h"
#include "plat/base/sync.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"

namespace {

// The refusals and skipped updates go to the shell's log whether or not tracing is on.
void HostLog(const std::string& line) {
    // Both are static, so the folder is made and the path set once, before the first write; later
    // calls go straight to the sink.
    static plat::LogSink sink;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string folder = plat::joinPath(plat::dataFolder(), "Logs");
        plat::makeFolders(folder);
        sink.setPath(plat::joinPath(folder, "NDX.log"));
    });
    sink.write(plat::formatTime("%Y-%m-%d %H:%M:%S ", plat::now()) + line + "\n");
}

// Calls into a plug-in: an exception or a failing code counts as a failed call.
template <class F>
bool Call(F&& f) {
    // A throw and a failing code both become false, so callers test one condition. A failed call
    // may leave its out value untouched, which is why callers set theirs before the call.
    try {
        return plat::succeeded(f());
    } catch (...) {
        return false;
    }
}

} // namespace

// ==== the plug-in's records =====================================================================

std::string CPluginDataRec::FormatText(std::string_view templ, int index) {
    (void)index;
    // A record can be drawn before its plug-in is loaded, so the load is tried here. If it fails,
    // the next draw tries again.
    if (!m_pHandler) return _CDataRec::FormatText(templ, index);
    if (!m_pHandler->IsLoaded()) m_pHandler->LoadPlugin();
    return m_pHandler->Expand(templ, m_nIndex, m_sFeedId, true);
}

// bKept is written just when a picture was found; a miss leaves the caller's value as it was.
std::shared_ptr<const plat::Image> CPluginDataRec::GetImage(std::string_view name, std::string_view arg, int value,
                                                            bool& bKept) {
    (void)arg, (void)value;
    if (!m_pHandler) return nullptr;
    if (!m_pHandler->IsLoaded()) m_pHandler->LoadPlugin();
    bool cached = false;
    auto img = m_pHandler->ImageFor(name, m_nIndex, m_sFeedId, false, cached);
    if (img) bKept = cached;
    return img;
}

// ==== loading ===================================================================================

bool IsAllowedPluginPath(const std::string& path, std::string* why) {
    auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (path.empty()) return refuse("no library path");
    std::error_code ec;
    // Resolves links and ".." and fails when the file does not exist, so the comparison below
    // works on the real location and not on the text from the plug-in list.
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) return refuse("library not found");
    const std::filesystem::path root = std::filesystem::weakly_canonical(plat::joinPath(plat::installFolder(), "Plugins"), ec);
    if (ec) return refuse("no plug-in folder");
    // Below the plug-in folder, component by component.
    auto r = root.begin();
    auto p = real.begin();
    // Comparing whole components matters: with the root /opt/x/Plugins, the file
    // /opt/x/Plugins2/a.so fails at "Plugins2", although its text starts with the root's text.
    for (; r != root.end(); ++r, ++p)
        if (p == real.end() || *p != *r) return refuse("library outside the install folder's Plugins");
    // All components matched and none is left, so the path is the Plugins folder itself.
    if (p == real.end()) return refuse("library outside the install folder's Plugins");
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("library is not a regular file");
    // Mode 0644 passes here; 0664 carries the group write bit and is refused.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return refuse("library writable by group or others");
    return true;
}

// A missing, unreadable or empty file gives an empty list. Nothing is loaded here: the handlers
// carry just what the XML says, and the library path is checked later, in LoadPlugin.
std::vector<std::unique_ptr<CPluginHandler>> ReadPluginList(const std::string& path) {
    std::vector<std::unique_ptr<CPluginHandler>> list;
    plat::xml::Document doc;
    if (!plat::fileExists(path) || !doc.load(path) || doc.empty()) return list;
    for (const plat::xml::Node& e : doc.documentElement().childElements("plugin")) {
        auto h = std::make_unique<CPluginHandler>();
        h->m_sId = e.attributeOr("id");
        h->m_sName = e.attributeOr("name");
        h->m_sDirName = e.attributeOr("dirname");
        h->m_sDesc = e.attributeOr("desc");
        h->m_sDesignFile = e.attributeOr("design");
        h->m_sImages = e.attributeOr("images");
        h->m_sLibPath = e.attributeOr("path");
        h->m_sCopyright = e.attributeOr("copyright");
        if (e.hasAttribute("version")) h->m_dVersion = std::atof(e.attributeOr("version").c_str());
        // Numbers follow the order in the file, from 1: the third plugin element gets 3.
        // InitPlugin hands this number to the plug-in.
        h->m_nNumber = static_cast<int>(list.size()) + 1;
        list.push_back(std::move(h));
    }
    return list;
}

CPluginHandler::CPluginHandler() = default;

CPluginHandler::~CPluginHandler() {
    UnloadPlugin();
    m_arRecords.clear();
}

// A frame set on the handler wins over the application's main window. The result can be null, so
// callers test it.
CMainFrame* CPluginHandler::Frame() const {
    if (m_pFrame) return m_pFrame;
    CKetTVPVRApp* app = GetApp();
    return app ? app->m_pMainWnd.get() : nullptr;
}

// Returns true when this very call loaded the plug-in. For one that is already loaded the answer
// is false, so test m_pPlugin, not the result, to learn whether a plug-in is there.
bool CPluginHandler::LoadPlugin() {
    // 1.
    if (m_pPlugin) return false;
    std::string why;
    if (!IsAllowedPluginPath(m_sLibPath, &why)) {
        HostLog("Plug-in " + m_sId + " refused (" + why + "): " + m_sLibPath);
        return false;
    }
    // 3.
    m_pFactory = nullptr;
    m_pPlugin = nullptr;
    // 2., 4. The library's first class, its class object and the plug-in object.
    plat::Ref<plat::ComLibrary> lib;
    // Failure at one step skips the later ones and leaves m_pPlugin null. The library reference is
    // declared outside the inner block, so the local factory and object references are released
    // before it.
    if (plat::succeeded(plat::loadComLibrary(m_sLibPath, &lib)) && lib) {
        plat::Ref<plat::ClassFactory> factory;
        plat::DispatchRef obj;
        if (Call([&] { return lib->getClassObject(nullptr, &factory); }) && factory &&
            Call([&] { return factory->createInstance(&obj); }))
            m_pPlugin = plat::queryInterface<ndx::INDXPlugin>(obj);
        if (m_pPlugin) m_pFactory = factory;
    }
    // 5.
    if (!m_pPlugin) {
        m_pFactory = nullptr;
        HostLog("Plug-in " + m_sId + " did not load: " + m_sLibPath);
        return false;
    }
    m_pLibrary = lib;
    m_lib.load(m_sLibPath);  // the same library again, for its plain exports
    // 6.
    m_pFactory->lockServer(true);
    // The settings and the services object must be ready before InitPlugin, because the plug-in
    // receives the services there and may call them at once.
    LoadVars();
    m_pServices = plat::makeObject<CNDXServices>(this);
    // The result is not looked at: the plug-in counts as loaded whatever InitPlugin answers.
    Call([&] { return m_pPlugin->InitPlugin(m_nNumber, m_pServices.get()); });
    return true;
}

// Does nothing when no plug-in is loaded, so a handler that was never loaded does not write its
// table over the settings file. Settings are saved first, while the plug-in is still up; then it
// drops its data and terminates.
void CPluginHandler::UnloadPlugin() {
    if (!m_pPlugin) return;
    SaveVars();
    Call([&] { return m_pPlugin->ClearData(); });
    Call([&] { return m_pPlugin->TermPlugin(); });
    // Balances the lockServer(true) of LoadPlugin.
    if (m_pFactory) m_pFactory->lockServer(false);
    m_pPlugin = nullptr;
    m_pFactory = nullptr;
    // Records of the plug-in's rows hold no plug-in objects; the services object goes last.
    if (m_pServices) m_pServices->m_pHandler = nullptr;
    // The plug-in may hold a reference of its own to the services object. With m_pHandler cleared
    // above, its methods find no handler and do without one.
    m_pServices = nullptr;
    m_lib.unload();
    m_pLibrary = nullptr;  // the library goes once none of its objects is left
}

// ==== the settings table ========================================================================

std::string CPluginHandler::VarsPath() const { return CPluginVars::PathFor(m_sDirName); }

void CPluginHandler::LoadVars() {
    std::string aside;
    // aside stays empty unless the file could not be read; then it names where that file was kept.
    m_vars.Load(VarsPath(), &aside);
    if (!aside.empty()) HostLog("Plug-in " + m_sId + ": unreadable settings kept as " + aside);
}

void CPluginHandler::SaveVars() {
    if (!m_vars.Save(VarsPath())) HostLog("Plug-in " + m_sId + ": settings not written to " + VarsPath());
}

// The two outcomes are separate: an unreadable file may have been put aside whether or not the new
// table was then written, so both lines can be logged.
void CPluginHandler::ChangeVars(const std::function<void(CPluginVars&)>& change) {
    std::string aside;
    if (!m_vars.Change(VarsPath(), change, &aside)) HostLog("Plug-in " + m_sId + ": settings not written to " + VarsPath());
    if (!aside.empty()) HostLog("Plug-in " + m_sId + ": unreadable settings kept as " + aside);
}

// ==== provider operations =======================================================================

int CPluginHandler::GetDataCount(int nList) {
    (void)nList;
    // An unloaded plug-in and a failed call both count as zero rows.
    int32_t n = 0;
    if (!m_pPlugin || !Call([&] { return m_pPlugin->GetDataCount(&n); })) return 0;
    return n;
}

// The record still belongs to m_arRecords. RefreshView in the services object clears that list, so
// the pointer must not be kept across a refresh.
_CDataRec* CPluginHandler::GetDataRec(int nIndex, int nList) {
    (void)nList;
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_arRecords.size()) return nullptr;
    return m_arRecords[static_cast<size_t>(nIndex)].get();
}

_CBasicPanelStyle* CPluginHandler::GetViewPanel() { return CurrentViewMainPanel(); }

// The old selection is cleared before the data is read anew. Call swallows exceptions, so the
// arrow cursor comes back even when the plug-in throws.
void CPluginHandler::InitData() {
    if (!m_pPlugin) return;
    Call([&] { return m_pPlugin->ClearSelected(); });
    CMainFrame* f = Frame();
    const bool shown = f && f->exists();
    if (shown) f->setCursorShape(plat::CursorShape::Wait);
    Call([&] { return m_pPlugin->InitData(); });
    if (shown) f->setCursorShape(plat::CursorShape::Arrow);
}

// A failed call reads as a key the plug-in did not use.
bool CPluginHandler::OnKey(uint32_t nKey, int nList) {
    (void)nList;
    plat::VariantBool used = 0;
    if (!m_pPlugin || !Call([&] { return m_pPlugin->OnKey(static_cast<int32_t>(nKey), &used); })) return false;
    return used != 0;
}

bool CPluginHandler::OnCommand(std::string_view sCommand, int nParam) {
    (void)nParam;
    plat::VariantBool used = 0;
    if (!m_pPlugin || !Call([&] { return m_pPlugin->OnCommand(std::string(sCommand), &used); })) return false;
    return used != 0;
}

// The index is checked against the rows built by the last refresh. The published record carries
// -1, not nIndex, so its variables are asked for the plug-in as a whole. The plug-in's own answer
// is dropped and the result is false in each case.
bool CPluginHandler::OnSelChanged(int nIndex, int nList) {
    (void)nList;
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_arRecords.size()) return false;
    plat::VariantBool used = 0;
    if (m_pPlugin) Call([&] { return m_pPlugin->OnSelChanged(nIndex, &used); });
    if (CMainFrame* f = Frame()) f->SetSelectedRecord(new CPluginDataRec(this, -1));
    return false;
}

void CPluginHandler::ChangePickList(std::string_view sFunc, std::string_view sID) {
    if (m_pPlugin) Call([&] { return m_pPlugin->ChangePickList(std::string(sFunc), std::string(sID)); });
}

// The answer is also remembered in m_sPickListId; without a plug-in that becomes an empty id.
std::string CPluginHandler::GetPickListId(std::string_view sFunc) {
    std::string id;
    if (m_pPlugin) Call([&] { return m_pPlugin->GetPickListId(std::string(sFunc), &id); });
    m_sPickListId = id;
    return m_sPickListId;
}

void CPluginHandler::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.emplace_back("PluginDataRec"); }

// ==== values, texts and pictures ================================================================

bool CPluginHandler::AskValue(int index, const std::string& feedId, const std::string& sName, std::string& value) {
    if (!m_pPlugin) return false;
    // A feed id takes precedence, and index then plays no part.
    if (!feedId.empty()) return Call([&] { return m_pPlugin->GetFeedValue(feedId, sName, &value); });
    return Call([&] { return m_pPlugin->GetDataValue(index, sName, &value); });
}

namespace {

// The name of the variable starting at text[start] ("[%"), counting nested marks; npos
// in end when the text ends first.
std::string VariableAt(std::string_view text, size_t start, size_t& end) {
    // For "[%a[%b%]%]" and start 0, depth goes 1, 2, then back to 1 at the inner "%]" and to 0 at
    // position 8. The name is "a[%b%]" and end is 10, just past the outer mark.
    int depth = 0;
    for (size_t i = start; i + 1 < text.size(); ++i) {
        if (text[i] == '[' && text[i + 1] == '%') {
            ++depth;
            ++i;
        } else if (text[i] == '%' && text[i + 1] == ']') {
            if (--depth == 0) {
                end = i + 2;
                return std::string(text.substr(start + 2, i - start - 2));
            }
            ++i;
        }
    }
    end = std::string_view::npos;
    return {};
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text cannot loop forever.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

// Fills a template in two copies: names are read from the untouched source, values are put into
// the marked copy. A value that itself contains "[%" therefore starts no new lookup. With record
// set, the shell's own record class formats the marked copy first, before the plug-in is asked.
std::string CPluginHandler::Expand(std::string_view templ, int index, const std::string& feedId, bool record) {
    // 2.
    std::string marked(templ);
    MarkTemplateVariables(marked);
    if (record) marked = _CDataRec().FormatText(marked, index);
    // 3.-6.
    const std::string source(templ);
    for (size_t at = source.find("[%"); at != std::string::npos;) {
        size_t end = 0;
        const std::string name = VariableAt(source, at, end);
        if (end == std::string::npos) break;
        std::string value;
        if (!AskValue(index, feedId, name, value)) {
            // For a record the first failed answer ends the expansion: in "[%a%] [%b%]", when a
            // fails, b is not asked. Other texts go on, with a second try at index -1 and an empty
            // value if that gives nothing.
            if (record) break;
            value.clear();
            if (m_pPlugin) Call([&] { return m_pPlugin->GetDataValue(-1, name, &value); });
        }
        // In the marked text a name holding a variable carries marks of its own.
        const std::string key = "[%" + name + "%]";
        std::string markedKey = key;
        MarkTemplateVariables(markedKey);
        // The outer "^s" and "^e" are cut from the key, so the replacement leaves them in the text
        // for ResolveOptionalBlocks, which must run after the values are in place.
        if (markedKey.size() >= 4 && markedKey.rfind("^s", 0) == 0 && markedKey.substr(markedKey.size() - 2) == "^e")
            markedKey = markedKey.substr(2, markedKey.size() - 4);
        ReplaceAll(marked, markedKey, value);
        // Catches places where the variable still stands in its plain form.
        if (markedKey != key) ReplaceAll(marked, key, value);
        at = source.find("[%", end);
    }
    // 7.
    ResolveOptionalBlocks(marked);
    return marked;
}

// Works without a row: the index is -1, and the current item of the context, if there is one,
// picks the feed to ask.
std::string CPluginHandler::FormatText(std::string_view sText, CFeedInfo* pContext) {
    const std::string feedId = pContext ? pContext->GetCurItemData() : std::string();
    return Expand(sText, -1, feedId, false);
}

// Takes either kind of slash: "/opt/p/a.so" gives "/opt/p". A path without one gives an empty
// folder.
std::string CPluginHandler::PluginFolder() const {
    const size_t slash = m_sLibPath.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : m_sLibPath.substr(0, slash);
}

// Expands the variables in a picture name; "images" and "plugin" are answered here, the rest by
// the plug-in. With the folder /opt/p and m_sImages "img", "[%images%]\a.png" becomes
// "/opt/p\img\a.png" and, once the slashes are turned, "/opt/p/img/a.png". bCached is set just
// when the frame is asked for its shared picture.
std::shared_ptr<const plat::Image> CPluginHandler::ImageFor(std::string_view name, int index, const std::string& feedId,
                                                            bool bCopy, bool& bCached) {
    (void)bCopy;
    const std::string folder = PluginFolder();
    std::string path(name);
    const std::string source(name);
    for (size_t at = source.find("[%"); at != std::string::npos;) {
        size_t end = 0;
        const std::string var = VariableAt(source, at, end);
        if (end == std::string::npos) break;
        std::string value;
        if (var == "images") value = folder + "\\" + m_sImages;
        else if (var == "plugin") value = folder;
        else AskValue(index, feedId, var, value);
        ReplaceAll(path, "[%" + var + "%]", value);
        at = source.find("[%", end);
    }
    if (path.empty()) return nullptr;
    std::replace(path.begin(), path.end(), '\\', '/');
    CMainFrame* f = Frame();
    if (!f) return nullptr;
    bCached = true;
    return f->GetSharedImage(path, false);
}

std::shared_ptr<const plat::Image> CPluginHandler::GetImage(std::string_view sName, CFeedInfo* pContext, bool bCopy,
                                                            bool& bCached) {
    const std::string feedId = pContext ? pContext->GetCurItemData() : std::string();
    return ImageFor(sName, -1, feedId, bCopy, bCached);
}

// ==== feeds =====================================================================================

std::unique_ptr<_CBasicPanelStyle> CPluginHandler::FeedViewStyle(const std::string& feedId) {
    if (m_sDesignFile.empty()) return nullptr;
    const std::string folder = PluginFolder();
    plat::xml::Document doc;
    if (!doc.load(plat::joinPath(folder, m_sDesignFile)) || doc.empty()) return nullptr;
    for (const plat::xml::Node& e : doc.documentElement().childElements("feedview")) {
        auto style = std::make_unique<_CBasicPanelStyle>();
        // The panel has to be read before its id can be compared. The first match wins, and
        // ownership goes to the caller.
        style->ReadPanel(e, folder, nullptr, false);
        if (style->m_sId == feedId) return style;
    }
    return nullptr;
}

// Feed updates take turns through a named mutex. Loading happens inside the turn too, and a wait
// that runs out skips this update instead of blocking on.
void CPluginHandler::UpdateFeedData(const std::string& feedId, int stage) {
    plat::NamedMutex turn(kFeedMutexName);
    if (!turn.lock(s_nFeedWaitMs)) {
        HostLog("Plug-in " + m_sId + ": feed " + feedId + " not updated: another feed update held the turn past " +
                std::to_string(s_nFeedWaitMs / 1000) + " s");
        return;
    }
    if (!m_pPlugin) LoadPlugin();
    if (m_pPlugin) Call([&] { return m_pPlugin->UpdateFeedData(feedId, stage); });
    turn.unlock();
}

// A window is listed once; a second call for it changes nothing, so the first data stays.
void CPluginHandler::AddFeedSub(plat::WindowHandle wnd, const std::string& data) {
    std::lock_guard lock(m_feedLock);
    for (const auto& s : m_arFeedSubs)
        if (s.first == wnd) return;
    m_arFeedSubs.emplace_back(wnd, data);
}

void CPluginHandler::RemoveFeedSub(plat::WindowHandle wnd) {
    std::lock_guard lock(m_feedLock);
    for (auto it = m_arFeedSubs.rbegin(); it != m_arFeedSubs.rend(); ++it)
        if (it->first == wnd) {
            // Erase needs a forward iterator, and base() of a reverse one points one element
            // further on. For the last entry base() is end(), so next(it).base() is the entry
            // itself.
            m_arFeedSubs.erase(std::next(it).base());
            return;
        }
}

size_t CPluginHandler::FeedSubCount(plat::WindowHandle wnd) const {
    std::lock_guard lock(m_feedLock);
    return static_cast<size_t>(std::count_if(m_arFeedSubs.begin(), m_arFeedSubs.end(),
                                             [wnd](const auto& s) { return s.first == wnd; }));
}

// A null sID addresses all listed windows, otherwise the stored data must equal it. Windows that
// no longer exist are passed over but stay in the list until RemoveFeedSub.
void CPluginHandler::NotifyFeedSubs(const std::string* sID) {
    std::lock_guard lock(m_feedLock);
    for (const auto& [wnd, id] : m_arFeedSubs) {
        if (wnd == plat::kNoWindow || !plat::isWindow(wnd)) continue;
        if (sID && id != *sID) continue;
        plat::postMessage(wnd, WM_NDX_FEED_REFRESH, 0, 0);
    }
}
