#pragma once
// Home-control devices: "Controls.xml" of the data folder lists the controllers
// (interfaces) and the devices switched through them. Written by the configuration
// program; read by it and by the shell's home control.
#include <string>
#include <vector>

// A controller. Its position in the list is what devices refer to: 0 the X10 CM11A
// controller, 1 the general serial controller.
struct CCtrlHardware {
    std::string m_sName;
    int m_nPort = 0;  // serial port number; 0 when none was chosen
    bool operator==(const CCtrlHardware&) const = default;
};

struct CCM11ADevice {
    enum { typeUnknown = 0, typeLamp, typeSwitch, typeAppliance, typeTransmitter };
    int m_nInterface = 0;
    std::string m_sName;   // unique, compared without regard to case
    std::string m_sDesc;
    std::string m_sHouse;  // X10 house code "A" … "P"; empty on other interfaces
    std::string m_sCode;   // X10 unit code "1" … "16"; empty on other interfaces
    bool m_bCanDim = false;
    int m_nType = typeUnknown;
    bool operator==(const CCM11ADevice&) const = default;
};

// <folder>/Controls.xml
std::string ControlsFilePath(const std::string& folder);
// Empties both lists and fills them from folder's "Controls.xml" ("interfaces/interface"
// and "devices/device" below the root, in file order). A missing or broken file leaves
// both empty; false then.
bool LoadControls(std::vector<CCtrlHardware>& interfaces, std::vector<CCM11ADevice>& devices,
                  const std::string& folder);
