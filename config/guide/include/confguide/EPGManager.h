#pragma once
// The TV/Guide page: recorded-TV defaults, TV start-up options, the guide source with its
// configuration dialog, the schedule of the automatic guide download, a download or import
// at once through the guide service, and the services' autostart entries.
#include <string>

#include "pages/ConfigPage.h"

class CEPGManager : public CConfigPage {
public:
    static constexpr int IDD = 130;
    static constexpr int IDC_USE_PATH = 1202;
    static constexpr int IDC_PATH = 1110;
    static constexpr int IDC_BROWSE_PATH = 1104;
    static constexpr int IDC_USE_CATS = 1203;
    static constexpr int IDC_CATS = 1112;
    static constexpr int IDC_BROWSE_CATS = 1107;
    static constexpr int IDC_AUTOSTART_TV = 1233;
    static constexpr int IDC_START_FULL = 1236;
    static constexpr int IDC_DONT_SHOW_PAST = 1235;
    static constexpr int IDC_AUTO_SELECT = 1234;
    static constexpr int IDC_AUTOSTART_REC = 1231;
    static constexpr int IDC_AUTOSTART_EPG = 1232;
    static constexpr int IDC_TV_BACKGROUND = 1237;
    static constexpr int IDC_SOURCE = 1433;
    static constexpr int IDC_CONFIGURE = 1013;
    static constexpr int IDC_SCHEDULE = 1321;
    static constexpr int IDC_RUN_DAYS = 1316;
    static constexpr int IDC_RUN_TIME = 1320;
    static constexpr int IDC_WAKE = 1317;
    static constexpr int IDC_CONVERT_ONLY = 1323;
    static constexpr int IDC_STATUS = 1345;
    static constexpr int IDC_DOWNLOAD = 1318;
    static constexpr int IDC_XML = 1210;
    static constexpr int IDC_BROWSE_XML = 1103;
    static constexpr int IDC_IMPORT = 1022;
    static constexpr int IDC_APPLY = 1012;

    static constexpr const char* kRunDaysTooMany =
        "'Run every days' needs to be less or equal to number of days to download (%d).";
    static constexpr const char* kNoXmlFile = "Please select XML EPG file.";
    static constexpr const char* kNoXmltvApp = "XMLTV application was not selected.\nPlease configure the XMLTV application.";
    static constexpr const char* kNotConfigured = "Default guide download was not configured.";
    static constexpr const char* kDownloadStarted = "Guide download service started the download.";
    static constexpr const char* kImportStarted = "Guide download service started the import.";

    static plat::DialogTemplate Template();
    explicit CEPGManager(plat::WindowHandle parent);

    bool OnInitDialog() override;
    void OnOK() override { OnApply(); }  // Enter applies
    void OnApply();
    void OnDownloadNow();
    void OnImportNow();
    void OnConfigure();
    void OnSchedule();
    void OnRecordingRadio();
    void OnBrowseXml();
    void OnBrowseFolder();
    void OnBrowseCats();
    // The profile's guide values from the controls; false (with its message) when the
    // run-every number exceeds the days the source downloads.
    bool StoreGuideSettings();
    // The status line from the stored values; setCheck also sets the schedule box.
    void RefreshStatus(bool setCheck);
    // The hour and minute a stored "hh:mm" shows; 04:00 when either is out of range.
    static std::pair<int, int> ParseRunTime(const std::string& text);

    // How long the page lets a started service settle before asking for the download.
    int m_nSettleMs = 1000;
    // The guide source dialogs (modal); tests put their own.
    std::function<void(int type)> m_fnConfigureDialog;

private:
    void EnableSchedule(bool on);
    int SelectedType() const;
};
