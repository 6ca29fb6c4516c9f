#pragma once
// The Windows Media recording profile chooser: a system profile by its id, or a profile
// file, with the chosen profile's name, description and streams shown.
#include <string>
#include <vector>

#include "plat/base/guid.h"
#include "plat/dialog/dialog.h"

class CWMProfile : public plat::Dialog {
public:
    static constexpr int IDD = 171;
    enum {
        IDC_PREDEFINED = 1200, IDC_PROFILES = 1220, IDC_CUSTOM = 1201, IDC_PATH = 1210, IDC_BROWSE = 1103,
        IDC_NAME = 1391, IDC_DESCRIPTION = 1394, IDC_BITRATE = 1456, IDC_RESOLUTION = 1457, IDC_FRAMERATE = 1458,
        IDC_AUDIO = 1462,
    };
    static constexpr const char* kDefaultProfile = "{0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC}";
    static constexpr const char* kFileNotFound = "File not found.";
    static constexpr const char* kCannotLoad = "Cannot load the profile.";
    static constexpr const char* kNoFile = "No file was selected!";
    static plat::DialogTemplate Template();
    CWMProfile();
    ~CWMProfile() override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnPredefined();
    void OnCustom();
    void OnBrowse();
    void ShowSelected();
    // Shows the profile of the id, or of the file when path is given.
    void ShowProfile(const plat::Guid* id, const std::string* path);

    // In and out: the system profile's id (all zero for a file) and the file's path.
    plat::Guid m_guidProfile;
    std::string m_sPath;

    // The stored WMProfile text as the chooser takes it, and the choice as it is stored.
    void FromSetting(const std::string& stored);
    std::string ToSetting() const;
    // "800 bps", "1500 Kbps" style rate texts.
    static std::string RateText(uint32_t bitrate, bool withFull);

private:
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;
    std::vector<plat::Guid> m_arIds;  // item data of the profile list: index into this
};
