/*
 * Fills one list of interfaces and one of devices from Controls.xml in a given folder. Both lists
 * are emptied before the file is opened, so a failed load leaves them empty and without old
 * entries. Numeric attributes go through one helper that takes the leading integer of the text.
 */
#include "store/controls.h"

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

namespace {
int IntOf(const plat::xml::Node& e, const char* name) {
    return static_cast<int>(plat::leadingInt(e.attributeOr(name)));
}
} // namespace

std::string ControlsFilePath(const std::string& folder) { return plat::joinPath(folder, "Controls.xml"); }

bool LoadControls(std::vector<CCtrlHardware>& interfaces, std::vector<CCM11ADevice>& devices,
                  const std::string& folder) {
    interfaces.clear();
    devices.clear();
    plat::xml::Document doc;
    if (!doc.load(ControlsFilePath(folder))) return false;
    const plat::xml::Node root = doc.documentElement();
    for (const plat::xml::Node& e : root.selectNodes("interfaces/interface"))
        interfaces.push_back({e.attributeOr("name"), IntOf(e, "port")});
    for (const plat::xml::Node& e : root.selectNodes("devices/device")) {
        CCM11ADevice d;
        d.m_nInterface = IntOf(e, "interface");
        d.m_sName = e.attributeOr("name");
        d.m_sDesc = e.attributeOr("desc");
        d.m_sHouse = e.attributeOr("house");
        d.m_sCode = e.attributeOr("code");
        // The flag is set when the value reads as exactly 1, so "0", "2" or a missing attribute
        // all leave it false.
        d.m_bCanDim = IntOf(e, "candim") == 1;
        d.m_nType = IntOf(e, "type");
        devices.push_back(std::move(d));
    }
    return true;
}
