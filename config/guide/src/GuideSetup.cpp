/*
 * Helpers for guide configuration: they connect to the guide service over COM and call its
 * methods, back up a guide file, place or remove an autostart shortcut for a registered server,
 * and list the grabbers by country. The service calls take the dispatch pointer that
 * ConnectGuideService returns and accept null, so a failed connection simply makes them return 0.
 * PlaceServiceShortcut feeds the path from GetServerPath into SetStartupShortcut. No state is kept
 * here between calls; what lasts is in files and in the profile.
 */
#include "confguide/GuideSetup.h"

#include "pages/AboutLogs.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/shortcut.h"
#include "plat/com/binding.h"
#include "plat/com/registration.h"
#include "plat/com/runtime.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom.h"

using namespace plat;

namespace guidesetup {

namespace {
constexpr const char* kGuideSetupCaption = "Nuvadex Configuration";
}

// An instance already running is preferred, and only then does running become true; otherwise a
// local server is started. A ProgID that cannot be resolved or a class that is not registered
// gives null silently, while other creation failures are reported over owner.
DispatchRef ConnectGuideService(WindowHandle owner, bool* running) {
    if (running) *running = false;
    Guid clsid;
    if (failed(clsidFromProgId(kEpgProgId, &clsid))) return nullptr;
    DispatchRef epg;
    if (getActiveObject(clsid, &epg) == S_OK && epg) {
        if (running) *running = true;
        return epg;
    }
    epg = nullptr;
    const HResult hr = createInstance(clsid, &epg, ClassContext::LocalServer);
    if (succeeded(hr) && epg) return epg;
    if (hr != REGDB_E_CLASSNOTREG) messageBox(owner, kCannotCreateEpg, kGuideSetupCaption, MB_OK);
    return nullptr;
}

int16_t CallDownloadNow(Dispatch* epg) {
    int16_t r = 0;
    if (epg) invokeHelper(epg, epgDownloadNow, InvokeKind::Method, &r, int32_t(0), int32_t(0), VariantBool(false));
    return r;
}

int16_t CallGenDataEx(Dispatch* epg, WindowHandle notify, uint32_t msg, const std::string& xml, const std::string& store) {
    int16_t r = 0;
    if (epg) invokeHelper(epg, epgGenDataEx, InvokeKind::Method, &r, int32_t(notify), int32_t(msg), xml, store);
    return r;
}

int16_t CallCheckScheduleDownload(Dispatch* epg, bool reset) {
    int16_t r = 0;
    if (epg) invokeHelper(epg, epgCheckScheduleDownload, InvokeKind::Method, &r, VariantBool(reset));
    return r;
}

void BackupGuideFile(const std::string& path) {
    // The "." of the file's own name: one in a folder's name would put the backup beside
    // that folder (and delete the guide file).
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || !fileExists(path)) return;
    const std::string bak = path.substr(0, dot) + ".bak";
    // The original goes only once the copy has succeeded, so a failed copy leaves it in place. For
    // example, guide.xml ends up as guide.bak.
    if (copyFile(path, bak)) removeFile(path);
}

std::string GetServerPath(const std::string& progId) {
    Guid clsid;
    if (failed(clsidFromProgId(progId, &clsid))) return {};
    return localServerPath(clsid).substr(0, 260);
}

void SetStartupShortcut(const std::string& folder, const std::string& target, const std::string& name, bool create) {
    const std::string file = joinPath(folder, name + ".desktop");
    if (create) {
        // A shortcut that already exists is kept as it is and not rewritten, so repeated calls are
        // harmless.
        if (fileExists(file)) return;
        makeFolders(folder);
        writeApplicationShortcut(file, target, name, file);
    } else if (fileExists(file)) {
        removeFile(file);
    }
}

void PlaceServiceShortcut(const std::string& progId, const std::string& name, bool create) {
    const std::string program = GetServerPath(progId);
    if (program.empty()) return;
    SetStartupShortcut(autostartFolder(), program, name, create);
}

std::vector<std::pair<std::string, std::string>> LoadGrabberTable(bool* builtIn) {
    std::vector<std::pair<std::string, std::string>> table;
    xml::Document doc;
    if (doc.load(joinPath(ReadInstallFolder(), "Plugins/epg/xmltvconfig.xml")))
        for (const auto& e : doc.documentElement().childElements("config"))
            if (auto country = e.attribute("country")) table.emplace_back(*country, e.attributeOr("name"));
    // Must be set before the fallback fills the table: true means the file could not be loaded or
    // had no config element with a country.
    if (builtIn) *builtIn = table.empty();
    if (table.empty())
        table = {{"US & Canada", "tv_grab_na_dd"}, {"United Kingdom", "tv_grab_uk"}, {"Denmark", "tv_grab_dk"},
                 {"Finland", "tv_grab_fi"},        {"France", "tv_grab_fr"},         {"Italy", "tv_grab_it"},
                 {"Holland", "tv_grab_nl"},        {"Hungary", "tv_grab_hu"},        {"New Zealand", "tv_grab_nz"},
                 {"Sweden & Norway", "tv_grab_sn"}, {"Spain", "tv_grab_es"}};
    return table;
}

void Settle(int ms) {
    if (ms <= 0) return;
    LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 20;
    // The condition never becomes true, so the time-out ends the wait while the loop keeps
    // running.
    runUntil([] { return false; }, o);
}

void WriteIntIfMissing(const char* section, const char* entry, int value) {
    // The default 100 serves as the mark for a missing entry, so a stored 0 counts as present and
    // is kept.
    if (appProfile().getInt(section, entry, 100) == 100) appProfile().writeInt(section, entry, value);
}

} // namespace guidesetup
