/*
 * Keeps one loaded design as the process's current design frame while the object lives, and
 * answers the design library's questions from the menu tables and the two design folders. The
 * constructor remembers the frame it displaces and the destructor puts it back, so nested objects
 * must end in reverse order. Load reads the design first and looks up the main view after it.
 */
#include "menus/MenuDesign.h"

#include "menus/MenuTables.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"

CMenusDesign::CMenusDesign() {
    m_pPrevFrame = GetDesignFrame();
    SetDesignFrame(this);
}

CMenusDesign::~CMenusDesign() {
    // The records go before the frame they were read through.
    m_arViews.clear();
    m_arPanelStyles.clear();
    m_arTextStyles.clear();
    // A frame that someone else has set in the meantime stays in place.
    if (GetDesignFrame() == this) SetDesignFrame(m_pPrevFrame);
}

bool CMenusDesign::Load(const std::string& installFolder, const std::string& dataFolder,
                        const std::string& design, const std::string& colorSet) {
    // Design code that asks for the current view during loading gets null, not a view of the
    // earlier design.
    m_pMainView = nullptr;
    m_sInstallFolder = installFolder.empty() ? std::string(".") : installFolder;
    m_sDataFolder = dataFolder;
    m_sMainSettingsPath = plat::joinPath(m_sInstallFolder, "Nuvadex.xml");
    const bool ok = LoadCurrentDesign(design, colorSet);
    m_pMainView = FindView("_mainview_");
    return ok;
}

int CMenusDesign::GetMenuGroup(std::string_view word) { return MenuGroupKind(word); }

std::string CMenusDesign::DefaultLineFunction(int group) {
    // The table lookup below would otherwise give a system line the first system row's word.
    if (group == kKindSystem) return {};
    const int row = FirstMenuFunctionOfKind(group);
    return row < 0 ? std::string() : std::string(kMenuFunctions[row].word);
}

std::unique_ptr<plat::Image> CMenusDesign::GetCachedImage(std::string_view name) {
    const std::string rel = plat::replaceAll(name, "\\", "/");
    if (rel.empty()) return nullptr;
    std::vector<std::string> tries;
    // A leading "~" limits the search to the default design folder: "~pics/a.png" is looked up
    // there as "pics/a.png".
    if (rel[0] != '~') tries.push_back(rel);
    if (rel[0] == '~') {
        tries.push_back(DesignPath(m_sDefDesignFolder, rel.substr(1)));
    } else {
        if (!m_sDesignFolder.empty()) tries.push_back(DesignPath(m_sDesignFolder, rel));
        if (!m_sDefDesignFolder.empty()) tries.push_back(DesignPath(m_sDefDesignFolder, rel));
    }
    for (const std::string& p : tries) {
        if (!IsRegularFile(p)) continue;
        auto img = std::make_unique<plat::Image>(plat::Image::load(p));
        // A file that does not decode lets the next folder have its turn.
        if (!img->isNull()) return img;
    }
    return nullptr;
}
