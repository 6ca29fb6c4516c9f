#pragma once
// The loaded design: the catalogue of the main settings file's designs, the colour sets of
// a design, and the layered reading of its files (includes, style sheets, views) into the
// named values, templates, text styles and views that design code looks up. The shell's
// frame and the configuration program's Menus page both load designs through it.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/base/paths.h"
#include "design/colorref.h"
#include "design/frame.h"
#include "design/header.h"
#include "design/records.h"

namespace plat::xml {
class Node;
}

// A file a design names, relative to the folder of the file that names it; designs write
// "\\" between folders. The path is matched on disk without regard to case.
std::string DesignPath(const std::string& folder, std::string_view name);
// Whether path names a regular file.
bool IsRegularFile(const std::string& path);

class CDesignLoader : public CDesignFrame {
public:
    enum { kBaseColors = 33 };

    CDesignLoader();
    ~CDesignLoader() override;
    CDesignLoader(const CDesignLoader&) = delete;
    CDesignLoader& operator=(const CDesignLoader&) = delete;

    // --- lookups design code uses ---------------------------------------------------
    // A leading "@" is ignored; names compare without regard to case.
    CAttrVal* FindNamedValue(std::string_view name) override;
    plat::Color GetNamedColor(std::string_view name) override;
    _CViewPanel* FindPanelStyle(std::string_view name) override;
    _CTextStyle* FindTextStyle(std::string_view name) override;
    // The first view whose id ("module") matches, ignoring case; null when none.
    _CViewPanel* FindView(std::string_view id);

    // --- design colours -------------------------------------------------------------
    // References and shading applied to a colour text, over the named values.
    std::string ResolveColorText(std::string_view text);
    // Defines a colour: "baseColor" takes base colour 0 when one is set; an existing
    // entry of the name gets the new value, else the colour is appended.
    void DefineColor(std::string_view name, std::string_view value);
    // Reads a colour table's "color" elements into the named values.
    bool LoadColorTable(const std::string& path);
    // The colour tables in the folder of a colour file; true when there is one.
    bool LoadColorTableList(const std::string& colorFilePath);

    // --- catalogue and loading ------------------------------------------------------
    // Reads the main settings file's designs folder and default design, and lists the
    // designs found there (with "Default" when there is none).
    void LoadDesignList();
    // Appends the existing include files of a design file to the files to load; the
    // folder of the last one becomes the layer's design folder.
    void CollectIncludes(const std::string& designPath, bool bDefault);
    // Loads a design (a name of the list, or a ".xml" file of the data folder's Designs)
    // with a colour set (empty: its first); an unknown or unreadable design falls back to
    // the first design of the list with its first colour set.
    bool LoadDesign(const std::string& design, const std::string& colorSet);
    // Empties the design's records and reads every registered file again; false when no
    // file could be read.
    bool LoadDesignFiles(const std::string& designPath);
    // Reads one file into the lists; deferred keeps text styles and views for later.
    void ReadDesignFile(const std::string& path, bool deferred);
    // The design list, the installed designs of the data folder and then the design and
    // colour set given (the profile's "Design" and "DesignColor"); an empty design name
    // takes the default design.
    bool LoadCurrentDesign(const std::string& design, const std::string& colorSet);

    // --- design state ---------------------------------------------------------------
    std::vector<std::unique_ptr<CAttrVal>> m_arNamedValues;
    std::vector<std::unique_ptr<_CViewPanel>> m_arPanelStyles;
    std::vector<std::unique_ptr<_CTextStyle>> m_arTextStyles;
    std::vector<std::unique_ptr<_CViewPanel>> m_arViews;
    std::array<plat::Color, kBaseColors> m_arBaseColors;
    std::vector<_CDesignHeader> m_arColorTables;
    std::string m_sDesignColor;  // the chosen colour table
    std::string m_sDesignFolder;

    // Catalogue and load state.
    std::string m_sInstallFolder = ".";   // relative paths of the main settings start here
    std::string m_sDataFolder = plat::dataFolder();  // the user's files (commands, captures)
    std::string m_sMainSettingsPath;      // "Nuvadex.xml"
    std::string m_sDesignsFolder;
    std::vector<_CDesignHeader> m_arDesigns;
    CDesignRecs m_designRecs;
    std::string m_sDefaultDesign;
    std::string m_sDesign;
    std::string m_sDesignFile;
    std::string m_sDefDesignFolder;
    std::string m_sStyleSet;              // the first "default" style sheet's name, kept
    std::vector<std::string> m_arDesignFiles;
    std::vector<std::pair<std::string, std::string>> m_styleSheets;  // name, description

protected:
    // Before the design's records go: what holds on to them lets go (views shown, panel
    // timers, pictures).
    virtual void OnDesignCleared() {}

private:
    bool ReadDesignFileIn(const std::string& path, bool deferred, std::vector<std::string>& chain);
    void ReadStyleSheet(const plat::xml::Node& root, const std::string& path,
                        const std::string& folder, int64_t mtime, bool deferred);
    void AddTemplate(const plat::xml::Node& el, const std::string& path, const std::string& folder,
                     const std::string& sheet, int64_t mtime, bool deferred);
    // Logs the menus of the views that open a view id no view has.
    void CheckViewReferences();
};
