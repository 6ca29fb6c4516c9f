#pragma once
// What the guide page and the setup wizard share: the guide service reached for one call,
// the service shortcuts of the autostart folder, the guide file's backup before a
// download, and the grabber table of the XMLTV source.
#include <string>
#include <utility>
#include <vector>

#include "plat/com/object.h"
#include "plat/ui/window.h"

namespace guidesetup {

constexpr const char* kEpgProgId = "ZTVEpg.Ctrl";
constexpr const char* kRecProgId = "ZTVRec.Ctrl";
constexpr const char* kEpgShortcut = "ZTVEpg";
constexpr const char* kRecShortcut = "ZTVRec";
constexpr const char* kCannotCreateEpg = "Cannot create the EPG service";
constexpr const char* kDefaultParams = "[config] --days [days] > [EPG_file]";
// The page's import notification (the service posts it; nobody listens).
constexpr uint32_t kImportDoneMsg = 0x80F5;

// The guide service's methods used here.
enum : int32_t { epgGenDataEx = 2, epgDownloadNow = 6, epgCheckScheduleDownload = 8 };

// The running guide service (running = true), else a newly created one (which starts the
// service). A class that is registered but cannot be created shows "Cannot create the EPG
// service"; a class that is not registered fails silently. Null on failure.
plat::DispatchRef ConnectGuideService(plat::WindowHandle owner, bool* running = nullptr);
int16_t CallDownloadNow(plat::Dispatch* epg);
int16_t CallGenDataEx(plat::Dispatch* epg, plat::WindowHandle notify, uint32_t msg, const std::string& xml,
                      const std::string& store);
int16_t CallCheckScheduleDownload(plat::Dispatch* epg, bool reset);

// The guide file before a download: when its file name holds a ".", it is copied to the name
// with everything from the last "." replaced by ".bak" (an older backup replaced) and only
// then deleted; a failed copy keeps the file. A missing file is no fault.
void BackupGuideFile(const std::string& path);

// The program of a registered local server (HKCR CLSID\{...}\LocalServer32), or "".
std::string GetServerPath(const std::string& progId);
// The autostart entry "<name>.desktop" in folder running target: created when create and
// it is missing (an existing one is kept), deleted when not create and it exists.
void SetStartupShortcut(const std::string& folder, const std::string& target, const std::string& name, bool create);
// The service's entry in the autostart folder as the box says; a service without a
// registered program is left alone.
void PlaceServiceShortcut(const std::string& progId, const std::string& name, bool create);

// The XMLTV countries: "config" elements of the install folder's Plugins/epg/xmltvconfig.xml
// (display name, grabber name), else the built-in table. builtIn tells which.
std::vector<std::pair<std::string, std::string>> LoadGrabberTable(bool* builtIn = nullptr);

// Lets the loop run for ms milliseconds (calls and painting go on meanwhile).
void Settle(int ms);

// Profile values of the guide written only when not stored yet (read with the default 100).
void WriteIntIfMissing(const char* section, const char* entry, int value);

} // namespace guidesetup
