#pragma once
// Catalogue definitions: named sets of media folders that the media views show, read from
// the data folder's "Catalogs.xml" (written by the configuration program) and grouped by
// module.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {
class Profile;
}

// One catalogue.
struct CCatRec {
    enum {
        flgQueueMode = 1,     // start in queue mode
        flgDisplay2 = 2,      // initial display mode: the second
        flgDisplay3 = 4,      // the third
        flgHideExt = 8,       // file extensions hidden
        flgPlaySingle = 16,   // a folder holding a single file plays it at once
    };
    std::string m_sName;
    std::string m_sPath;         // ";"-separated folders
    std::string m_sExt;          // ";"-separated extensions to include
    std::string m_sExcludeExt;
    std::string m_sInfoExt;      // extensions of information files
    std::string m_sSkipDirs;     // folder names to skip
    bool m_bShowDirImage = true;
    int m_nScanType = 0;         // general data modules only
    int m_nFlags = 0;
    bool m_bProtected = false;
    bool m_bShowLoginOnly = false;
    std::string m_sPassword;     // plain text
    // Set by the configuration program when name, folders or options changed (its movie
    // cache is then purged); never stored.
    bool m_bChanged = false;
    bool operator==(const CCatRec&) const = default;
};

// The catalogues of one module, in file order.
struct CCatModule {
    enum { modVideos = 0, modMusic = 1, modPhotos = 2, modRecordedTV = 3, modGeneral = 6 };
    int m_nModule = 0;
    std::string m_sModuleId;  // class id text of a general data module (module 6)
    std::vector<CCatRec> m_arCatalogs;
};

// The extensions a new (or extension-less) catalogue of a module includes: videos, music
// and photos have their lists, the other modules none.
inline constexpr const char* kCatalogVideoExt = "mpg;mpeg;avi;asx;wmv;tp;ts;mkv;mp4;ogm;qt;mov;asf;flv;rm;ram;m2ts;bsf";
inline const char* CatalogIncludeExt(int module) {
    switch (module) {
    case CCatModule::modVideos: return kCatalogVideoExt;
    case CCatModule::modMusic: return "mp3;wma;wav;ape";
    case CCatModule::modPhotos: return "jpg;bmp;gif;png";
    default: return "";
    }
}

class CCatModules : public std::vector<std::unique_ptr<CCatModule>> {
public:
    // Empties the list and fills it from folder's "Catalogs.xml"; modules stand in the
    // order of their first catalogue. A missing or broken file leaves the list empty.
    bool Load(const std::string& folder);
    // The module by number, or for number 6 by its module id; null when none.
    CCatModule* Find(int nModule, std::string_view moduleId = {}) const;

};

// The load of a list that is to be changed and written back: a file that is there but
// does not parse is kept aside as "Catalogs.xml.bad-<YYYYMMDD-HHMMSS>" (its path in
// *pAside) before the list is left empty, so the next save loses no catalogue.
bool LoadCatalogs(CCatModules& modules, const std::string& folder, std::string* pAside = nullptr);
// Rewrites folder's "Catalogs.xml" from the list, atomically under the file's lock:
// "<catalogs>", one line per catalogue (modules in list order), "</catalogs>", CR LF
// line ends, no declaration (texts are UTF-8). False when it could not be written.
bool SaveCatalogs(const CCatModules& modules, const std::string& folder);
// The text of the whole file as SaveCatalogs writes it.
std::string CatalogsText(const CCatModules& modules);

// Name and folders of every Recorded TV catalogue (module 3) in file order; empty when the
// file is missing or does not parse.
std::vector<std::pair<std::string, std::string>> LoadRecordedTVCatalogs(const std::string& folder);

// Makes the shell start a library at its first catalogue again: kind 0 the videos, 1 the
// music; any other kind writes nothing.
void ResetBrowseSettings(plat::Profile& profile, int kind);

// Replaces each of " : \ / ? * > < | by a blank and trims white space at both ends.
std::string CleanFileName(std::string_view name);
