#pragma once
// The Control Devices page: the home-control interfaces and devices of "Controls.xml",
// edited in memory and written by Apply (or Enter).
#include <string>
#include <vector>

#include "pages/ConfigPage.h"
#include "store/controls.h"

// The text of "Controls.xml" for the two lists: ISO-8859-1, CR LF line ends, tab
// indentation; names and descriptions escaped.
std::string ControlsText(const std::vector<CCtrlHardware>& interfaces, const std::vector<CCM11ADevice>& devices);
// Writes folder's "Controls.xml" atomically under its lock; false when it could not.
bool SaveControlsFile(const std::string& folder, const std::vector<CCtrlHardware>& interfaces,
                      const std::vector<CCM11ADevice>& devices);

class CCtrlDevices : public CConfigPage {
public:
    static constexpr int IDD = 1265;
    enum {
        IDC_INTERFACE = 1389, IDC_PORT = 1390, IDC_NAME = 1391, IDC_TYPE = 1395, IDC_DESC = 1394,
        IDC_HOUSE = 1392, IDC_CODE = 1393, IDC_CANDIM = 1230, IDC_ADD = 1142, IDC_UPDATE = 1013,
        IDC_REMOVE = 1302, IDC_LIST = 1388, IDC_APPLY = 1012,
    };
    static plat::DialogTemplate Template();

    explicit CCtrlDevices(plat::WindowHandle parent);

    bool OnInitDialog() override;
    void OnOK() override { OnApply(); }
    void OnAdd();
    void OnUpdate();
    void OnRemove();
    bool OnApply() { return SaveControls(); }
    void OnInterfaceChanged();
    void OnDeviceClick();
    // Writes the two lists to "Controls.xml"; false when nothing was written.
    bool SaveControls();

    std::vector<CCtrlHardware> m_arInterfaces;
    std::vector<CCM11ADevice> m_arDevices;
    std::string m_sDataFolder;  // empty: the user's data folder

private:
    CCM11ADevice DeviceFromFields() const;
    void SetRow(int row, const CCM11ADevice& d, bool insert);
    void SelectRow(int row);
    void StorePort();
    bool NameUsed(const std::string& name, int except) const;
};
