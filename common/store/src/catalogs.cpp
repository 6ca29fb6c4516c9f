#include "store/catalogs.h"

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "store/scramble.h"

namespace {

int toInt(std::string_view s) { return static_cast<int>(plat::leadingInt(s)); }
bool isOne(std::string_view s) { return plat::leadingInt(s) == 1; }

} // namespace

bool CCatModules::Load(const std::string& folder) {
    clear();
    plat::xml::Document doc;
    if (!doc.load(plat::joinPath(folder, "Catalogs.xml"))) return false;
    for (const auto& e : doc.documentElement().childElements("catalog")) {
        const std::string moduleText = e.attributeOr("module");
        int module = toInt(moduleText);
        std::string moduleId;
        if (module == 0 && !moduleText.empty() && moduleText[0] == '{') {
            module = CCatModule::modGeneral;
            moduleId = moduleText;
        }
        CCatRec c;
        if (auto v = e.attribute("name")) c.m_sName = *v;
        if (auto v = e.attribute("path")) c.m_sPath = *v;
        if (auto v = e.attribute("ext")) c.m_sExt = *v;
        if (auto v = e.attribute("excludeext")) c.m_sExcludeExt = *v;
        if (auto v = e.attribute("skipdirs")) c.m_sSkipDirs = *v;
        if (auto v = e.attribute("flags")) c.m_nFlags = toInt(*v);
        if (auto v = e.attribute("protected")) c.m_bProtected = isOne(*v);
        if (auto v = e.attribute("showloginonly")) c.m_bShowLoginOnly = isOne(*v);
        if (auto v = e.attribute("password")) c.m_sPassword = ReadStoredPassword(*v);
        if (module == CCatModule::modGeneral)
            if (auto v = e.attribute("scantype")) c.m_nScanType = toInt(*v);
        if (auto v = e.attribute("showdirimage")) c.m_bShowDirImage = isOne(*v);
        if (auto v = e.attribute("infoext")) c.m_sInfoExt = *v;

        CCatModule* target = nullptr;
        for (const auto& m : *this) {
            // A general module record matches general catalogues with its id only.
            bool match = m->m_nModule == CCatModule::modGeneral
                             ? module == CCatModule::modGeneral && m->m_sModuleId == moduleId
                             : m->m_nModule == module;
            if (match) {
                target = m.get();
                break;
            }
        }
        if (!target) {
            auto m = std::make_unique<CCatModule>();
            m->m_nModule = module;
            m->m_sModuleId = moduleId;
            target = m.get();
            push_back(std::move(m));
        }
        target->m_arCatalogs.push_back(std::move(c));
    }
    return true;
}

CCatModule* CCatModules::Find(int nModule, std::string_view moduleId) const {
    for (const auto& m : *this) {
        if (m->m_nModule != nModule) continue;
        if (nModule == CCatModule::modGeneral && m->m_sModuleId != moduleId) continue;
        return m.get();
    }
    return nullptr;
}
