#pragma once
// The registered plug-ins: "Plugins.xml" of the data folder, written by the configuration
// program and read by it and by the shell's plug-in host.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/pluginvars.h"

struct CPluginRec {
    CPluginVars m_vars;        // loaded while the plug-in is configured
    std::string m_sId;         // "{8-4-4-4-12}" upper case
    std::string m_sName;
    std::string m_sDirName;    // the plug-in's own folder under <data>/Plugins
    std::string m_sDesc;
    std::string m_sPath;       // the plug-in library
    std::string m_sDesign;     // design file, relative to the library's folder
    std::string m_sImages;     // images folder, relative to the library's folder
    std::string m_sCopyright;
    float m_fVersion = 0;
};

// Whether a plug-in library may be loaded: a regular file below the install folder's
// "Plugins" folder (links resolved) that is owned by the user or root and that neither
// group nor others can write, nor any folder from "Plugins" down to it. why tells the
// reason of a refusal.
bool IsTrustedPluginLibrary(const std::string& installFolder, const std::string& path,
                            std::string* why = nullptr);

// The version as the pages show it ("%G": 1.5 as "1.5", 2 as "2"), with a point whatever
// the locale.
std::string FormatPluginVersion(float version);

// The list owns its records, in the order of the file.
class CPluginRecs : public std::vector<std::unique_ptr<CPluginRec>> {
public:
    // <data>/Plugins.xml
    static std::string DefaultPath();
    // Replaces the records by the file's "plugin" elements; a missing or unreadable file
    // leaves the list empty.
    void LoadPlugins(const std::string& path = DefaultPath());
    // Writes the whole list (every attribute, empty ones included), replacing the file
    // atomically under its lock; false when it could not be written.
    bool SavePlugins(const std::string& path = DefaultPath()) const;
    // The first record of that id (exact), or null.
    CPluginRec* FindById(std::string_view id) const;
};
