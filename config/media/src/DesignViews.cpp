/*
 * Finds the screen views that the chosen design offers and shows them in a combo box.
 * ListDesignViews settles the install folder, picks the design named in the settings and reads the
 * given view file from that design's folder. FillDesignViewList puts the descriptions in the list
 * and the modules in a vector of the same order. SelectedDesignView needs that same vector to turn
 * the selection back into a module to store.
 */
#include "media/DesignViews.h"

#include "confplugins/Designs.h"
#include "plat/base/paths.h"
#include "plat/dialog/common.h"
#include "plat/dialog/control.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/xml/dom.h"

using namespace plat;

std::string RegisteredInstallFolder() {
    // The last path component is cut off, so "C:\Apps\Main" gives "C:\Apps". A value without a
    // separator gives an empty string, which ListDesignViews reports as missing settings.
    const std::string value = readRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation").value_or("");
    const size_t cut = value.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : value.substr(0, cut);
}

std::vector<CDesignView> ListDesignViews(const std::string& viewFile, const std::string& installFolder,
                                         WindowHandle owner) {
    std::vector<CDesignView> views;
    const std::string install = installFolder.empty() ? RegisteredInstallFolder() : installFolder;
    if (install.empty()) {
        messageBox(owner, "Cannot find Nuvadex settings.", kConfCaption, MB_OK);
        return views;
    }
    std::vector<std::string> names, paths;
    std::string defaultName;
    ListInstalledDesigns(install, names, paths, defaultName);
    if (names.empty()) return views;
    const std::string wanted = appProfile().getString("Settings", "Design", names.front());
    // Stays at the first design when the stored name matches none of the installed ones.
    size_t pick = 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == wanted) {
            pick = i;
            break;
        }
    // The design's folder: its file's path without the extension.
    std::string folder = paths[pick];
    const size_t dot = folder.rfind('.');
    // Only a dot after the last separator starts an extension: "designs.v2/blue" keeps its dot,
    // "designs/blue.xml" becomes "designs/blue".
    if (dot != std::string::npos && folder.find_last_of("\\/") < dot) folder.resize(dot);
    if (!folder.empty() && folder[0] != '/') folder = joinPath(install, fromWindowsPath(folder));
    xml::Document doc;
    if (!doc.load(joinPath(folder, viewFile))) return views;
    const xml::Node root = doc.documentElement();
    if (!root) return views;
    for (const xml::Node& v : root.childElements("view")) {
        if (std::atoi(v.attributeOr("type").c_str()) != 1) continue;
        const std::string desc = v.attributeOr("desc");
        const std::optional<std::string> module = v.attribute("module");
        if (module && !desc.empty()) views.push_back({desc, *module});
    }
    return views;
}

void FillDesignViewList(ComboBox* list, const std::vector<CDesignView>& views, const std::string& initView,
                        std::vector<std::string>& modules) {
    modules.clear();
    if (!list) return;
    list->resetContent();
    int sel = -1;
    for (const CDesignView& v : views) {
        if (v.module == initView && sel < 0) sel = static_cast<int>(modules.size());
        list->addString(v.desc);
        modules.push_back(v.module);
    }
    // "Default" gets no module, so SelectedDesignView returns an empty string for it.
    if (views.empty()) list->addString("Default");
    list->setCurSel(sel < 0 ? 0 : sel);
}

std::string SelectedDesignView(const ComboBox* list, const std::vector<std::string>& modules) {
    if (!list || modules.empty()) return {};
    const int sel = list->getCurSel();
    return sel >= 0 && static_cast<size_t>(sel) < modules.size() ? modules[static_cast<size_t>(sel)] : std::string();
}
