/*
 * Builds the module list with each module's events and the actions bound to them, and edits its
 * custom events. Load fills one shared list, m_modules, in an order that matters: the built-in
 * modules come first, because plug-in modules are cloned from the "Movies" one; actions come next,
 * because they attach to events already in the list; the comparison with the menus file comes
 * last. An empty m_sModuleId marks a module that this comparison leaves alone. The two folder
 * members must be set before loading or saving.
 */
#include "events/EventModel.h"

#include <algorithm>

#include "design/commandsfile.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

using plat::xml::Node;

// ids and names grow in step, so position i of one belongs to position i of the other. An empty id
// is pushed as well, to keep them aligned, and SyncMenuModules skips it later.
void CollectMenuModules(const Node& menu, std::vector<std::string>& ids, std::vector<std::string>& names) {
    for (const Node& line : menu.childElements("menuline")) {
        if (line.attributeOr("module") == "Module") {
            ids.push_back(line.attributeOr("moduleid"));
            names.push_back(line.attributeOr("text"));
        }
        if (const Node sub = line.firstChildElement("submenu")) CollectMenuModules(sub, ids, names);
    }
}

namespace {

int IdOf(const Node& e) {
    auto v = e.attribute("id");
    return v ? static_cast<int>(plat::leadingInt(*v)) : kNoEventId;
}

// The bound actions are left out on purpose of the copy: a module cloned from the template starts
// with the template's events but without its bindings.
std::unique_ptr<CModuleEvent> CopyEvent(const CModuleEvent& e) {
    auto c = std::make_unique<CModuleEvent>();
    c->m_nID = e.m_nID;
    c->m_sName = e.m_sName;
    c->m_sDesc = e.m_sDesc;
    return c;
}

// "selFile1" to "selFile10": the selected files a module's events pass.
bool IsSelFileParam(const std::string& name) {
    // The whole name must match one of the ten, so "selFile11" counts as an ordinary parameter.
    for (int i = 1; i <= 10; ++i)
        if (name == plat::strprintf("selFile%d", i)) return true;
    return false;
}

} // namespace

void CEventModel::Load() {
    m_modules.clear();
    LoadModuleDefinitions();
    LoadEventActions();
    SyncMenuModules();
}

CModuleEventRec* CEventModel::MoviesTemplate() const {
    for (const auto& m : m_modules)
        if (m->m_sName == "Movies" && m->m_sModuleId.empty()) return m.get();
    return nullptr;
}

CModuleEventRec* CEventModel::CustomModule() const {
    for (const auto& m : m_modules)
        if (m->m_nID == kCustomEventsModuleId) return m.get();
    return nullptr;
}

// Appends to the target and does not clear it, so it is meant for a freshly made module. Without a
// "Movies" module in the list the target keeps no parameters and no events. The copies are
// independent objects, so binding an action to a cloned event leaves the template as it was.
void CEventModel::CopyTemplate(CModuleEventRec& to, bool selFiles) const {
    const CModuleEventRec* movies = MoviesTemplate();
    if (!movies) return;
    // The movie module's own selected files are the template's only where a plug-in module has
    // them too: after it was saved, as the ten below, never twice.
    for (const auto& p : movies->m_arParams)
        if (!IsSelFileParam(p->m_sName)) to.m_arParams.push_back(std::make_unique<CModuleParam>(*p));
    if (selFiles)
        for (int i = 1; i <= 10; ++i) {
            auto p = std::make_unique<CModuleParam>();
            p->m_sName = plat::strprintf("selFile%d", i);
            p->m_sDesc = plat::strprintf("Selected File %d", i);
            p->m_nType = ptString;
            to.m_arParams.push_back(std::move(p));
        }
    for (const auto& e : movies->m_arEvents) to.m_arEvents.push_back(CopyEvent(*e));
}

void CEventModel::LoadModuleDefinitions() {
    // The definitions must be in the list before the loop below, since CopyTemplate searches
    // m_modules for the template.
    m_modules.LoadDefinitions(plat::joinPath(m_sInstallFolder, "DefEvents.xml"));
    plat::xml::Document doc;
    if (!doc.load(plat::joinPath(m_sDataFolder, "Events.xml"))) return;
    for (const Node& m : doc.documentElement().childElements("module")) {
        const std::string moduleId = m.attributeOr("moduleid");
        // Entries without a moduleid add no module here; LoadEventActions later matches them by
        // name against the modules already in the list.
        if (moduleId.empty()) continue;
        auto mod = std::make_unique<CModuleEventRec>();
        mod->m_sName = m.attributeOr("name");
        mod->m_sModuleId = moduleId;
        CopyTemplate(*mod, true);
        m_modules.push_back(std::move(mod));
    }
}

void CEventModel::LoadEventActions() {
    plat::xml::Document doc;
    if (!doc.load(plat::joinPath(m_sDataFolder, "Events.xml"))) return;
    for (const Node& m : doc.documentElement().childElements("module")) {
        const std::string name = m.attributeOr("name");
        const std::string moduleId = m.attributeOr("moduleid");
        for (const Node& e : m.childElements("event")) {
            const int id = IdOf(e);
            CModuleEvent* target = nullptr;
            for (const auto& mod : m_modules) {
                if (moduleId.empty()) {
                    if (mod->m_sName != name) continue;
                    // Custom events are made from the file entry itself instead of being looked
                    // up. An event with id 803, name "Lights" and no "desc" gets "Lights" as its
                    // description too, which matters because the tree shows the description.
                    if (IsCustomEventId(id)) {
                        auto ev = std::make_unique<CModuleEvent>();
                        ev->m_nID = id;
                        ev->m_sName = e.attributeOr("name");
                        ev->m_sDesc = ev->m_sName;
                        if (auto d = e.attribute("desc")) ev->m_sDesc = *d;
                        target = ev.get();
                        mod->m_arEvents.push_back(std::move(ev));
                        break;
                    }
                } else if (mod->m_sModuleId != moduleId) {
                    continue;
                }
                // A matching module that lacks this event id does not end the search; a later
                // module that matches as well may still have it.
                if ((target = mod->FindEvent(id))) break;
            }
            // An event that no listed module knows is skipped together with its actions.
            if (!target) continue;
            for (Node a = e.firstChild(); a; a = a.nextSibling()) {
                CEventActionType kind = ActionGirder;
                if (auto action = ReadEventAction(a, kind)) {
                    // Kind and action are pushed as a pair: position i of m_arActionTypes tells
                    // which record class position i of m_arActions has, and the page casts by it.
                    target->m_arActionTypes.push_back(kind);
                    target->m_arActions.push_back(std::move(action));
                }
            }
        }
    }
}

void CEventModel::SyncMenuModules() {
    std::vector<std::string> ids, names;
    plat::xml::Document doc;
    switch (LoadCommandsFile(m_sDataFolder, doc)) {
    case CommandsLoad::Loaded:
        if (const Node menu = doc.documentElement().firstChildElement("menu")) CollectMenuModules(menu, ids, names);
        break;
    // Without a menus file ids stays empty, so the loop below removes every module that has a
    // moduleid.
    case CommandsLoad::Missing: break;
    case CommandsLoad::Unreadable:
        // A broken menus file tells nothing about the modules: the declared ones stay, so
        // the next save keeps their actions.
        return;
    }
    // Runs from the back so that erasing position i does not shift the positions still to be
    // visited.
    for (size_t i = m_modules.size(); i-- > 0;) {
        const std::string& id = m_modules[i]->m_sModuleId;
        if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end())
            m_modules.erase(m_modules.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i].empty()) continue;
        // The test sees modules added by earlier rounds, so an id that occurs twice in the menu
        // gives one module, named after its first line.
        const bool known = std::any_of(m_modules.begin(), m_modules.end(),
                                       [&](const auto& m) { return m->m_sModuleId == ids[i]; });
        if (known) continue;
        auto mod = std::make_unique<CModuleEventRec>();
        mod->m_sModuleId = ids[i];
        mod->m_sName = names[i];
        CopyTemplate(*mod, false);
        m_modules.push_back(std::move(mod));
    }
}

bool CEventModel::SaveEvents() const { return ::SaveEvents(m_modules, m_sDataFolder); }

int CEventModel::NextCustomEventId() const {
    const CModuleEventRec* custom = CustomModule();
    if (!custom) return kNoEventId;
    // Zero stands for "no events yet". With events 801 and 805 the next id is 806, and the gap is
    // left alone; once 899 is taken as well, the next would be 900, so the loop below returns 802.
    int highest = 0;
    for (const auto& e : custom->m_arEvents) highest = std::max(highest, e->m_nID);
    const int next = highest > 0 ? highest + 1 : kFirstCustomEventId + 1;
    if (next <= kLastCustomEventId) return next;
    // Past the range no reader would know the event again: reuse a free id.
    for (int id = kFirstCustomEventId + 1; id <= kLastCustomEventId; ++id)
        if (!custom->FindEvent(id)) return id;
    return kNoEventId;
}

CModuleEvent* CEventModel::AddCustomEvent(const std::string& name, const std::string& desc) {
    CModuleEventRec* custom = CustomModule();
    const int id = NextCustomEventId();
    if (!custom || id == kNoEventId) return nullptr;
    auto ev = std::make_unique<CModuleEvent>();
    ev->m_nID = id;
    ev->m_sName = name;
    ev->m_sDesc = desc;
    custom->m_arEvents.push_back(std::move(ev));
    // The module keeps ownership. The pointer survives later additions, because the vector holds
    // unique_ptrs, and ends when the event is erased.
    return custom->m_arEvents.back().get();
}
