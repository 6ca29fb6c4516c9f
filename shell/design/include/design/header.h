#pragma once
// The header of a design or colour-table file: its name, path and colour file.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _CDesignHeader {
    std::string m_sName;
    std::string m_sPath;    // set by the caller
    std::string m_sColors;  // a design's colour file
};

// Reads the root element of a design ("design") or colour table ("colors") into header;
// false when the file cannot be read, has another root or no "name".
bool ReadDesignHeader(const std::string& path, _CDesignHeader& header);

// One installed design package (the data folder's "Designs.xml").
struct CDesignRec {
    int m_nNumber = 0;
    std::string m_sId, m_sName, m_sDirName, m_sDesc, m_sPath, m_sCopyright;
    float m_fVersion = 1.0f;
    unsigned char m_bEnabled = 1;

    // How the shell names it: "User - <description>", or without a description
    // "User - <name> <version>" (the version in its shortest form: 1.5 as "1.5").
    std::string GetDisplayName() const;
};

// The installed designs; the list owns its records.
class CDesignRecs : public std::vector<std::unique_ptr<CDesignRec>> {
public:
    void RemoveAll() { clear(); }
    // The first record of that path (exact), or null.
    const CDesignRec* FindByPath(std::string_view path) const;
    // Replaces the records by the "design" children of the file's root; a file that
    // cannot be read leaves the list empty.
    bool LoadDesignsXml(const std::string& path);
    // Writes every record ("designs" root, one "design" element per record with all eight
    // attributes; version locale-free with at most seven significant digits), replacing
    // the file atomically under its lock; false when it could not be written.
    bool SaveDesignsXml(const std::string& path) const;
};

// The version as "Designs.xml" holds it: 1.0 as "1", 1.25 as "1.25", whatever the locale.
std::string DesignVersionText(float version);
