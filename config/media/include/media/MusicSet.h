#pragma once
// The Music tab of the Media Settings page: CD drive and copy encoding, disc information
// and covers, playing on queuing, the player back-end, the design view of the music
// screen, and the audio output zones ("AudioDevDefs.dat").
#include <string>
#include <vector>

#include "controls/ExtListCtrl.h"
#include "plat/base/guid.h"
#include "plat/dialog/dialog.h"

struct CZoneRec {
    plat::Guid m_guid;  // all zero: the platform's outputs carry none
    std::string m_sDevice;
    std::string m_sName;
    bool m_bUse = false;
};

class CMusicSet;

// The zone list: a click on the check image toggles use, devices out of use are not
// renamed, an edited name goes back to the record.
class CZoneDef : public CExtListCtrl {
public:
    explicit CZoneDef(CMusicSet& owner) : m_owner(owner) {}
    bool EndEdit(bool bSave) override;
    void BeginEdit(bool bLoad) override;
    bool OnChildNotify(plat::NMHDR& hdr, plat::LResult* result) override;
    // A click at that point of the list (client coordinates).
    void OnClick(plat::Point pt);
    // WM_USER+101 (wParam column, lParam row): that cell's editor, with the focus.
    static constexpr plat::MessageId kEditCell = 0x0400 + 101;
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;

private:
    CMusicSet& m_owner;
};

// "e:\music" -> "E:\", a device path as it stands (trimmed), anything else empty.
std::string CDDriveValue(const std::string& text);

class CMusicSet : public plat::Dialog {
public:
    static constexpr int IDD = 159;
    enum {
        IDC_AUTO_META = 1340, IDC_AUTO_ART = 1341, IDC_AUTO_PLAY = 1331, IDC_ENCODING = 1329, IDC_CD_DRIVE = 1328,
        IDC_PLAYER = 1343, IDC_VIEW = 1433, IDC_ZONES = 1131,
    };
    enum { colDevice = 0, colName = 1 };
    enum { imgInUse = 1, imgNotInUse = 5 };
    static plat::DialogTemplate Template();
    CMusicSet();
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void SaveSettings();
    void LoadAudioDevDefs();
    void SaveAudioDevDefs();
    CZoneDef* Zones() const;

    std::vector<CZoneRec> m_zones;
    std::vector<std::string> m_viewModules;
    std::string m_sInitView;
    std::string m_sDataFolder;     // empty: the program's own
    std::string m_sInstallFolder;  // empty: the registered one

private:
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;
    std::string DataFolder() const;
    plat::ImageList m_images{16, 16};
};
