#pragma once
// The header of a design or colour-table file: its name, path and colour file.
#include <string>

struct _CDesignHeader {
    std::string m_sName;
    std::string m_sPath;    // set by the caller
    std::string m_sColors;  // a design's colour file
};

// Reads the root element of a design ("design") or colour table ("colors") into header;
// false when the file cannot be read, has another root or no "name".
bool ReadDesignHeader(const std::string& path, _CDesignHeader& header);
