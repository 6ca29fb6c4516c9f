#pragma once
// "Guide Configuration": the built-in guide's zip code, provider and channels, looked up
// through the guide-source plug-in and saved to epgconfig.xml on OK.
#include "confguide/EPGConfig.h"
#include "plat/dialog/dialog.h"

namespace plat {
class ListView;
struct NMLISTVIEW;
}

// The channel list of the guide dialog and the wizard's channel page: report view with
// check boxes and two columns; a check change of one highlighted row goes to every
// highlighted row.
struct CChannelListHelper {
    static void Setup(plat::ListView& list);
    static void AddRow(plat::ListView& list, const CNDXTVChannel& c);
    // Answers a list notification; true when it was a check change it spread.
    static bool OnItemChanged(plat::ListView& list, const plat::NMLISTVIEW& n, bool& busy);
    static void CheckAll(plat::ListView& list, bool on);
};

class CNDXGuide : public plat::Dialog {
public:
    static constexpr int IDD = 179;
    static constexpr int IDC_ZIP = 1210;
    static constexpr int IDC_PROVIDERS = 1220;
    static constexpr int IDC_GET_PROVIDERS = 1473;
    static constexpr int IDC_GET_CHANNELS = 1474;
    static constexpr int IDC_CHANNELS = 1131;
    static constexpr int IDC_SELECT_ALL = 1475;
    static constexpr int IDC_UNSELECT_ALL = 1476;
    static constexpr int IDC_DAYS = 1310;
    static constexpr const char* kNoZip = "Please select Zip-Code to continue.";
    static constexpr const char* kNoProviders = "No Providers were found for this Zip-Code.";
    static constexpr const char* kNoChannels = "No Channels were found for this Provider.";
    static constexpr const char* kNoneSelected = "No channels were selected.";
    static constexpr const char* kNoProvider = "No provider was selected.";

    static plat::DialogTemplate Template();
    CNDXGuide();
    bool OnInitDialog() override;
    void OnOK() override;
    void OnGetProviders();
    void OnGetChannels();
    void SetAll(bool on);

    CEPGConfig m_config;
    std::string m_sConfigPath = CEPGConfig::DefaultPath();

private:
    plat::ListView* List() const;
    void FillProviders();
    bool m_bSpreading = false;
};
