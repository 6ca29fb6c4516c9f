#include "store/events.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

using plat::xml::Node;

namespace {

int toInt(std::string_view s) { return static_cast<int>(plat::leadingInt(s)); }

void get(Node e, const char* name, std::string& field) {
    if (auto v = e.attribute(name)) field = *v;
}
void get(Node e, const char* name, int& field) {
    if (auto v = e.attribute(name)) field = toInt(*v);
}
// A flag is set only by a value that reads as the integer 1.
void getFlag(Node e, const char* name, bool& field) {
    if (auto v = e.attribute(name)) field = plat::leadingInt(*v) == 1;
}

std::unique_ptr<CEventAction> readAction(Node a, CEventActionType& kind) {
    const std::string name = a.name();
    if (name == "girder") {
        kind = eatGirder;
        auto r = std::make_unique<CGirderActionRec>();
        get(a, "params", r->m_sParams);
        getFlag(a, "canceldefault", r->m_bCancelDefault);
        return r;
    }
    if (name == "program") {
        kind = eatProgram;
        auto r = std::make_unique<CProgramActionRec>();
        get(a, "command", r->m_sCommand);
        get(a, "params", r->m_sParams);
        get(a, "dir", r->m_sDir);
        get(a, "extfilter", r->m_sExtFilter);
        get(a, "showtype", r->m_nShowType);
        getFlag(a, "canceldefault", r->m_bCancelDefault);
        getFlag(a, "waittoend", r->m_bWaitToEnd);
        get(a, "waittime", r->m_nWaitTime);
        return r;
    }
    if (name == "dll" || name == "plugin") {
        kind = name == "dll" ? eatDll : eatPlugin;
        std::unique_ptr<CDllActionRec> r =
            kind == eatDll ? std::make_unique<CDllActionRec>() : std::make_unique<CPluginActionRec>();
        get(a, kind == eatDll ? "command" : "pluginid", r->m_sCommand);
        get(a, "function", r->m_sFunction);
        get(a, "params", r->m_sParams);
        getFlag(a, "canceldefault", r->m_bCancelDefault);
        return r;
    }
    if (name == "internal" || name == "external") {
        kind = name == "internal" ? eatInternal : eatExternal;
        auto r = std::make_unique<CExtActionRec>();
        get(a, "extfilter", r->m_sExtFilter);
        if (kind == eatExternal) {
            get(a, "showtype", r->m_nShowType);
            getFlag(a, "canceldefault", r->m_bCancelDefault);
        }
        return r;
    }
    if (name == "system") {
        kind = eatSystem;
        auto r = std::make_unique<CSystemActionRec>();
        get(a, "extfilter", r->m_sExtFilter);
        get(a, "function", r->m_sFunction);
        return r;
    }
    if (name == "device") {
        kind = eatDevice;
        auto r = std::make_unique<CDeviceActionRec>();
        get(a, "name", r->m_sName);
        get(a, "command", r->m_nCommand);
        get(a, "param1", r->m_sParam1);
        get(a, "param2", r->m_sParam2);
        get(a, "param3", r->m_sParam3);
        return r;
    }
    return nullptr;
}

} // namespace

CModuleEvent* CModuleEventRec::FindEvent(int nID) const {
    for (const auto& e : m_arEvents)
        if (e->m_nID == nID) return e.get();
    return nullptr;
}

bool CModuleEventList::Load(const std::string& folder) {
    clear();
    plat::xml::Document doc;
    if (!doc.load(plat::joinPath(folder, "Events.xml"))) return false;
    int number = 1;
    for (const Node& m : doc.documentElement().childElements("module")) {
        auto mod = std::make_unique<CModuleEventRec>();
        get(m, "name", mod->m_sName);
        get(m, "moduleid", mod->m_sModuleId);
        mod->m_nNumber = number++;
        for (const Node& p : m.selectNodes("params/param")) {
            auto param = std::make_unique<CModuleParam>();
            get(p, "name", param->m_sName);
            param->m_sDesc = param->m_sName;
            get(p, "desc", param->m_sDesc);
            static const char* const kTypes[] = {"string", "int", "stringarray", "intarray"};
            if (auto t = p.attribute("type"))
                for (int i = 0; i < 4; ++i)
                    if (*t == kTypes[i]) param->m_nType = i;
            mod->m_arParams.push_back(std::move(param));
        }
        for (const Node& e : m.childElements("event")) {
            auto ev = std::make_unique<CModuleEvent>();
            get(e, "id", ev->m_nID);
            get(e, "name", ev->m_sName);
            ev->m_sDesc = ev->m_sName;
            get(e, "desc", ev->m_sDesc);
            for (const Node& a : e.childElements()) {
                CEventActionType kind = eatGirder;
                if (auto action = readAction(a, kind)) {
                    ev->m_arActionTypes.push_back(kind);
                    ev->m_arActions.push_back(std::move(action));
                }
            }
            mod->m_arEvents.push_back(std::move(ev));
        }
        push_back(std::move(mod));
    }
    return true;
}

CModuleEventRec* CModuleEventList::FindModule(int nNumber, std::string_view moduleId) const {
    for (const auto& m : *this) {
        if (nNumber == 6 ? m->m_sModuleId == moduleId : m->m_nNumber == nNumber) return m.get();
    }
    return nullptr;
}

bool LogEvent(const std::string& dataFolder, const CModuleEvent& event,
              const std::vector<CParamValue>& values) {
    std::string block = "Event: " + event.m_sName + "\r\n------------------\r\n";
    for (const auto& v : values) block += v.m_sName + " = " + v.m_sValue + "\r\n";
    block += "------------------\r\n";
    // One write of the whole block, so blocks of two writers never interleave.
    return plat::appendFile(plat::joinPath(dataFolder, "Logs/Events.log"), block);
}
