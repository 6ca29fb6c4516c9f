#pragma once
// The Designs page: the designs installed into the data folder ("Designs.xml" and one
// folder per design below "Designs"), the installation of design packages (zip archives
// holding "design.xml" at their top) and the enabled flags the General page offers.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "design/header.h"
#include "pages/ConfigPage.h"

namespace plat::xml {
class Node;
}

// name, then "_1", "_2" ... appended (each to the previous result) while taken(name).
std::string UniqueFolderName(std::string name, const std::function<bool(const std::string&)>& taken);

// A new record from the header of a design's root element: name (empty: "Design"),
// desc and copyright (empty: "Unknown"), version (0: 1.0), a new id.
std::unique_ptr<CDesignRec> RegisterDesignHeader(const plat::xml::Node& root, bool enabled);

// The designs of the install folder: "Nuvadex.xml"'s designs folder (default "Designs")
// read by the design loader; names, design file paths and the default design's name.
// Only files whose root is a "design" are listed.
void ListInstalledDesigns(const std::string& installFolder, std::vector<std::string>& names,
                          std::vector<std::string>& paths, std::string& defaultName);

// Installs a design package into <data>/Designs/<folder> for the list recs. Returns the
// new record (not yet in recs), or null with the message for the user in error.
std::unique_ptr<CDesignRec> InstallDesignPackage(const std::string& archive, const CDesignRecs& recs,
                                                 const std::string& dataFolder, std::string& error);

class CDesigns : public CConfigPage {
public:
    static constexpr int IDD = 1284;
    enum { IDC_LIST = 1470, IDC_INSTALL = 1143, IDC_REMOVE = 1302, IDC_APPLY = 1012 };
    static plat::DialogTemplate Template();

    explicit CDesigns(plat::WindowHandle parent);
    bool OnInitDialog() override;
    void OnOK() override {}

    void OnListClick();
    void OnInstallPackage();
    void OnRemove();
    void OnApply();
    // The package at path installed and appended as a row; false after a message.
    bool InstallPackage(const std::string& path);
    // Reconciles recs with the folders below <data>/Designs: a folder with a readable
    // "design.xml" that no record names (ignoring case) is registered disabled; records
    // whose root file has gone are dropped. Only the list changes.
    static void SyncWithFolder(CDesignRecs& recs, const std::string& dataFolder);

    CDesignRecs m_designs;
    std::string m_sDataFolder;  // empty: the program's own

private:
    std::string DesignsXml() const;
};
