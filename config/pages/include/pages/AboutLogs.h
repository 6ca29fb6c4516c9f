#pragma once
// The About page (versions, builds and dates of the suite's programs) and the Logs page
// (the trace log of a chosen part of the suite).
#include <string>

#include "pages/ConfigPage.h"

// Version, build, file format and date of a file; all empty for what is missing.
struct CVersionInfo {
    std::string build, productVersion, fileFormat, date;
};
CVersionInfo ReadVersionInfo(const std::string& path);
// The install folder: the registry value Installation up to its last "/" (empty when none).
std::string ReadInstallFolder();

class CAbout : public CConfigPage {
public:
    static constexpr int IDD = 1268;
    explicit CAbout(plat::WindowHandle parent);
    bool OnInitDialog() override;
    struct Row {
        const char* caption;
        const char* file;   // below the install folder
        int version, build, date;
    };
    static const Row kRows[6];
    static plat::DialogTemplate Template();
};

class CLogs : public CConfigPage {
public:
    static constexpr int IDD = 1279;
    static constexpr int IDC_LOG = 1210, IDC_TYPE = 1220, IDC_REFRESH = 1455;
    explicit CLogs(plat::WindowHandle parent);
    bool OnInitDialog() override;
    // Shows the log of the selected entry, scrolled to its end.
    void ShowLog();
    static plat::DialogTemplate Template();
    struct Entry {
        const char* text;
        int value;
        const char* file;
    };
    static const Entry kEntries[5];
};
