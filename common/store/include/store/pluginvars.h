#pragma once
// A plug-in's settings: the named string values of "Vars.xml" in the plug-in's own folder
// below the data folder's "Plugins". Plug-ins never open the file; their host (the shell's
// plug-in host, or the configuration program while a plug-in's settings dialog runs) reads
// and writes it here for them.
//
// The file: root `vars`, one `var` element per value with the attributes "name" and then
// "value" (both always written), no declaration, no line breaks. Names compare byte for
// byte; a hand-edited file may hold a name twice and both stay.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct CPluginVar {
    std::string m_sName;
    std::string m_sValue;
};

class CPluginVars : public std::vector<CPluginVar> {
public:
    // <data>/Plugins/<dirName>/Vars.xml; an empty dirName gives <data>/Plugins/Vars.xml.
    static std::string PathFor(std::string_view dirName);
    static std::string PathFor(const std::string& dataFolder, std::string_view dirName);

    // Empties the list, creates the file's folders and reads the file. A missing file
    // leaves the list empty; one that does not parse is kept aside as
    // "Vars.xml.bad-<YYYYMMDD-HHMMSS>" (its path in pAside) and the list stays empty.
    void Load(const std::string& path, std::string* pAside = nullptr);
    // Creates the folders and replaces the file with the list, atomically under the file's
    // lock; false when it could not be written (the list is unchanged).
    bool Save(const std::string& path) const;

    // The value of the first variable of that name, or null.
    const std::string* Find(std::string_view name) const;
    // The first variable of that name gets the value; without one a variable is appended.
    void Set(std::string_view name, std::string_view value);
    // Removes the last variable of that name; false when there is none.
    bool Delete(std::string_view name);

    // Read-modify-write under the file's lock: the list becomes the file's content, change
    // runs on it and the result is written. False when the file could not be written (the
    // list keeps the change).
    bool Change(const std::string& path, const std::function<void(CPluginVars&)>& change,
                std::string* pAside = nullptr);

private:
    void ReadLocked(const std::string& path, std::string* pAside);
    bool WriteLocked(const std::string& path) const;
};
