/*
 * Reads and writes the modules, parameters, events and actions of Events.xml, reads module
 * definitions from a separate file, and appends fired events to a log. An action is a record plus
 * a kind, held in two vectors of the event that run in step. The kind decides which record type is
 * behind the base pointer, so the reader, the factory and the writer must agree on that pairing.
 * Saving writes the whole file anew, under a lock.
 */
#include "store/events.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

using plat::xml::Node;

namespace {

int eventInt(std::string_view s) { return static_cast<int>(plat::leadingInt(s)); }

// An absent attribute leaves the field alone, so a default set beforehand survives. An attribute
// that is present but empty does overwrite it.
void get(Node e, const char* name, std::string& field) {
    if (auto v = e.attribute(name)) field = *v;
}
void get(Node e, const char* name, int& field) {
    if (auto v = e.attribute(name)) field = eventInt(*v);
}
// A flag is set only by a value that reads as the integer 1.
void getFlag(Node e, const char* name, bool& field) {
    // A missing attribute keeps the default of the record, while "0" or an empty value clears the
    // flag.
    if (auto v = e.attribute(name)) field = plat::leadingInt(*v) == 1;
}

} // namespace

// The element name selects the record type, and the attributes found then replace its defaults.
// For an unknown name or a node that is not an element the result is null and kind is left
// untouched, so use kind only after checking the pointer. Each kind must get the same record type
// as in NewEventAction, because WriteAction casts by kind without a check.
std::unique_ptr<CEventAction> ReadEventAction(const Node& a, CEventActionType& kind) {
    if (!a.isElement()) return nullptr;
    const std::string name = a.name();
    if (name == "girder") {
        kind = ActionGirder;
        auto r = std::make_unique<CGirderActionRec>();
        get(a, "params", r->m_sParams);
        getFlag(a, "canceldefault", r->m_bCancelDefault);
        return r;
    }
    if (name == "program") {
        kind = ActionProgram;
        auto r = std::make_unique<CEventActionRec>();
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
    // Both elements share one record type. The kind tells what m_sCommand holds: the "command"
    // attribute of a dll element or the "pluginid" of a plugin element.
    if (name == "dll" || name == "plugin") {
        kind = name == "dll" ? ActionDll : ActionPluginEvent;
        auto r = std::make_unique<CCallActionRec>();
        get(a, kind == ActionDll ? "command" : "pluginid", r->m_sCommand);
        get(a, "function", r->m_sFunction);
        get(a, "params", r->m_sParams);
        getFlag(a, "canceldefault", r->m_bCancelDefault);
        return r;
    }
    if (name == "internal" || name == "external") {
        kind = name == "internal" ? ActionInternalPlayer : ActionAssociatedPlayer;
        auto r = std::make_unique<CPlayerActionRec>();
        get(a, "extfilter", r->m_sExtFilter);
        // The internal player takes just the filter; the other two attributes are read for the
        // associated player alone, as WriteAction writes them.
        if (kind == ActionAssociatedPlayer) {
            get(a, "showtype", r->m_nShowType);
            getFlag(a, "canceldefault", r->m_bCancelDefault);
        }
        return r;
    }
    if (name == "system") {
        kind = ActionInternalCommand;
        auto r = std::make_unique<CCommandActionRec>();
        get(a, "extfilter", r->m_sExtFilter);
        get(a, "function", r->m_sFunction);
        return r;
    }
    if (name == "device") {
        kind = ActionControlDevice;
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

namespace {

// One row per action kind: the XML element name and the text shown for it.
struct ActionKindInfo {
    const char* element;
    const char* label;
};
// The enum value is used directly as the index, so the rows must stay in the order of
// CEventActionType. The range tests below take ActionGirder as the first and ActionPluginEvent as
// the last; a kind added at the end needs a row here and new bounds there.
constexpr ActionKindInfo kActionKinds[] = {
    {"girder", "Call Girder"},
    {"program", "Call Program"},
    {"dll", "Call DLL Function"},
    {"internal", "Call Internal Player"},
    {"external", "Call Associated Player"},
    {"system", "Call Internal Command"},
    {"device", "Call Control Device"},
    {"plugin", "Call Plugin Event"},
};
// The position in this table is the stored type number: "string" is 0 and "intarray" is 3.
// Reordering the words would change the meaning of numbers already held in records.
constexpr const char* kParamTypes[] = {"string", "int", "stringarray", "intarray"};

} // namespace

// A value outside the table gives an empty string, not null, so the result can be used as text
// without a test.
const char* EventActionElement(CEventActionType kind) {
    return kind >= ActionGirder && kind <= ActionPluginEvent ? kActionKinds[kind].element : "";
}

const char* EventActionLabel(CEventActionType kind) {
    return kind >= ActionGirder && kind <= ActionPluginEvent ? kActionKinds[kind].label : "";
}

// Makes a record with default values, of the same type that ReadEventAction gives for the kind. A
// value outside the enum gives null.
std::unique_ptr<CEventAction> NewEventAction(CEventActionType kind) {
    switch (kind) {
    case ActionGirder: return std::make_unique<CGirderActionRec>();
    case ActionProgram: return std::make_unique<CEventActionRec>();
    case ActionDll:
    case ActionPluginEvent: return std::make_unique<CCallActionRec>();
    case ActionInternalPlayer:
    case ActionAssociatedPlayer: return std::make_unique<CPlayerActionRec>();
    case ActionInternalCommand: return std::make_unique<CCommandActionRec>();
    case ActionControlDevice: return std::make_unique<CDeviceActionRec>();
    }
    return nullptr;
}

// The match is exact and case-sensitive, and -1 means no type. The bound 4 is the length of
// kParamTypes, here and in EventParamTypeWord.
int EventParamType(std::string_view word) {
    for (int i = 0; i < 4; ++i)
        if (word == kParamTypes[i]) return i;
    return -1;
}

// The inverse of EventParamType. The type -1 gives an empty word, which reads back as -1.
const char* EventParamTypeWord(int type) { return type >= 0 && type < 4 ? kParamTypes[type] : ""; }

// The event stays owned by this record, so the pointer is valid only as long as the event is in
// the list. With duplicate ids the first one wins.
CModuleEvent* CModuleEventRec::FindEvent(int nID) const {
    for (const auto& e : m_arEvents)
        if (e->m_nID == nID) return e.get();
    return nullptr;
}

// Replaces the contents of the list. It is emptied before the file is opened, so after a false
// return it holds nothing.
bool CModuleEventList::Load(const std::string& folder) {
    clear();
    plat::xml::Document doc;
    if (!doc.load(plat::joinPath(folder, "Events.xml"))) return false;
    int number = 1;
    for (const Node& m : doc.documentElement().childElements("module")) {
        auto mod = std::make_unique<CModuleEventRec>();
        get(m, "name", mod->m_sName);
        get(m, "moduleid", mod->m_sModuleId);
        // Numbers follow the file order from 1, whatever the file says, and FindModule searches by
        // them.
        mod->m_nNumber = number++;
        for (const Node& p : m.selectNodes("params/param")) {
            auto param = std::make_unique<CModuleParam>();
            get(p, "name", param->m_sName);
            // The name serves as description until a desc attribute replaces it, so the order of
            // these lines matters.
            param->m_sDesc = param->m_sName;
            get(p, "desc", param->m_sDesc);
            // An unknown type word leaves the default of the record in place. LoadDefinitions
            // differs here and stores -1.
            if (auto t = p.attribute("type"))
                if (int type = EventParamType(*t); type >= 0) param->m_nType = type;
            mod->m_arParams.push_back(std::move(param));
        }
        for (const Node& e : m.childElements("event")) {
            auto ev = std::make_unique<CModuleEvent>();
            get(e, "id", ev->m_nID);
            get(e, "name", ev->m_sName);
            ev->m_sDesc = ev->m_sName;
            get(e, "desc", ev->m_sDesc);
            for (const Node& a : e.childElements()) {
                // This value is only a placeholder; kind is read after ReadEventAction has
                // returned a record and set it.
                CEventActionType kind = ActionGirder;
                if (auto action = ReadEventAction(a, kind)) {
                    // Type and action are pushed together, so the same index in both vectors
                    // describes one action. An element that is not a known action adds to neither.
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

// Adds to the list without clearing it, so definitions can follow modules already there, and a
// failed load leaves them as they were. Definitions carry a numeric module id and no actions.
bool CModuleEventList::LoadDefinitions(const std::string& path) {
    plat::xml::Document doc;
    if (!doc.load(path)) return false;
    for (const Node& m : doc.documentElement().childElements("module")) {
        auto mod = std::make_unique<CModuleEventRec>();
        get(m, "name", mod->m_sName);
        get(m, "id", mod->m_nID);
        // Numbering continues from the current size: with three modules in the list the next one
        // gets 4.
        mod->m_nNumber = static_cast<int>(size()) + 1;
        for (const Node& p : m.selectNodes("params/param")) {
            auto param = std::make_unique<CModuleParam>();
            get(p, "name", param->m_sName);
            param->m_sDesc = param->m_sName;
            get(p, "desc", param->m_sDesc);
            // A definition without one of the four type words has no type.
            param->m_nType = EventParamType(p.attributeOr("type"));
            mod->m_arParams.push_back(std::move(param));
        }
        for (const Node& e : m.childElements("event")) {
            auto ev = std::make_unique<CModuleEvent>();
            // Set before the read, so an event without an id attribute is marked as having none.
            ev->m_nID = kNoEventId;
            get(e, "id", ev->m_nID);
            get(e, "name", ev->m_sName);
            ev->m_sDesc = ev->m_sName;
            get(e, "desc", ev->m_sDesc);
            mod->m_arEvents.push_back(std::move(ev));
        }
        push_back(std::move(mod));
    }
    return true;
}

// For the number 6 the module id alone decides; for any other number the id is ignored and
// m_nNumber is compared. The list keeps ownership, and null means no match.
CModuleEventRec* CModuleEventList::FindModule(int nNumber, std::string_view moduleId) const {
    for (const auto& m : *this) {
        if (nNumber == 6 ? m->m_sModuleId == moduleId : m->m_nNumber == nNumber) return m.get();
    }
    return nullptr;
}

bool LogEvent(const std::string& dataFolder, const CModuleEvent& event,
              const std::vector<CParamValue>& values) {
    // An event "Start" with the value File = a.avi gives a line "Event: Start", a dashed line,
    // "File = a.avi" and a closing dashed line.
    std::string block = "Event: " + event.m_sName + "\r\n------------------\r\n";
    for (const auto& v : values) block += v.m_sName + " = " + v.m_sValue + "\r\n";
    block += "------------------\r\n";
    // One write of the whole block, so blocks of two writers never interleave. The first event
    // of a new data folder makes its log folder.
    const std::string logs = plat::joinPath(dataFolder, "Logs");
    plat::makeFolders(logs);
    return plat::appendFile(plat::joinPath(logs, "Events.log"), block);
}

namespace {

// Gives the text form of a flag that getFlag reads back, where "1" means set.
const char* Bool(bool b) { return b ? "1" : "0"; }

// The element of one action; null when the action is not written.
Node WriteAction(plat::xml::Document& doc, CEventActionType kind, const CEventAction& action) {
    // The node stays null until make() runs. A case that breaks off before that call therefore
    // writes nothing, and EventsXml skips the null node.
    Node e;
    auto make = [&] { e = doc.createElement(EventActionElement(kind)); };
    switch (kind) {
    case ActionGirder: {
        // This cast and those below are unchecked: kind must be the one stored with this action,
        // or the record is read as the wrong type.
        const auto& r = static_cast<const CGirderActionRec&>(action);
        make();
        e.setAttribute("params", r.m_sParams);
        e.setAttribute("canceldefault", Bool(r.m_bCancelDefault));
        break;
    }
    case ActionProgram: {
        const auto& r = static_cast<const CEventActionRec&>(action);
        make();
        e.setAttribute("command", r.m_sCommand);
        e.setAttribute("params", r.m_sParams);
        e.setAttribute("dir", r.m_sDir);
        e.setAttribute("canceldefault", Bool(r.m_bCancelDefault));
        // An empty filter is left out, so on the next load the field keeps its default.
        if (!r.m_sExtFilter.empty()) e.setAttribute("extfilter", r.m_sExtFilter);
        e.setAttribute("showtype", std::to_string(r.m_nShowType));
        // Written back when set, so values put into the file by other means survive.
        if (r.m_bWaitToEnd) e.setAttribute("waittoend", "1");
        if (r.m_nWaitTime != 0) e.setAttribute("waittime", std::to_string(r.m_nWaitTime));
        break;
    }
    case ActionDll: {
        const auto& r = static_cast<const CCallActionRec&>(action);
        make();
        e.setAttribute("command", r.m_sCommand);
        e.setAttribute("function", r.m_sFunction);
        e.setAttribute("params", r.m_sParams);
        e.setAttribute("canceldefault", Bool(r.m_bCancelDefault));
        break;
    }
    case ActionInternalPlayer: {
        const auto& r = static_cast<const CPlayerActionRec&>(action);
        make();
        if (!r.m_sExtFilter.empty()) e.setAttribute("extfilter", r.m_sExtFilter);
        break;
    }
    case ActionAssociatedPlayer: {
        const auto& r = static_cast<const CPlayerActionRec&>(action);
        make();
        if (!r.m_sExtFilter.empty()) e.setAttribute("extfilter", r.m_sExtFilter);
        e.setAttribute("showtype", std::to_string(r.m_nShowType));
        e.setAttribute("canceldefault", Bool(r.m_bCancelDefault));
        break;
    }
    case ActionInternalCommand: {
        const auto& r = static_cast<const CCommandActionRec&>(action);
        make();
        if (!r.m_sExtFilter.empty()) e.setAttribute("extfilter", r.m_sExtFilter);
        if (!r.m_sFunction.empty()) e.setAttribute("function", r.m_sFunction);
        break;
    }
    case ActionControlDevice: {
        const auto& r = static_cast<const CDeviceActionRec&>(action);
        make();
        // Without a device name the command and parameters are not written either, and the element
        // stays bare.
        if (!r.m_sName.empty()) {
            e.setAttribute("name", r.m_sName);
            e.setAttribute("command", std::to_string(r.m_nCommand));
            e.setAttribute("param1", r.m_sParam1);
            e.setAttribute("param2", r.m_sParam2);
            e.setAttribute("param3", r.m_sParam3);
        }
        break;
    }
    case ActionPluginEvent: {
        const auto& r = static_cast<const CCallActionRec&>(action);
        // A plugin event needs both the plugin and the function. The test comes before make(), so
        // an incomplete one leaves no element behind.
        if (r.m_sCommand.empty() || r.m_sFunction.empty()) break;
        make();
        e.setAttribute("pluginid", r.m_sCommand);
        e.setAttribute("function", r.m_sFunction);
        e.setAttribute("params", r.m_sParams);
        e.setAttribute("canceldefault", Bool(r.m_bCancelDefault));
        break;
    }
    }
    return e;
}

} // namespace

// Builds the full text of Events.xml from the modules, in list order. Module numbers are not
// written, since Load counts them again.
std::string EventsXml(const std::vector<std::unique_ptr<CModuleEventRec>>& modules) {
    plat::xml::Document doc;
    doc.setPreserveWhiteSpace(true);
    doc.loadXml("<events/>");
    Node root = doc.documentElement();
    for (const auto& m : modules) {
        Node me = doc.createElement("module");
        if (!m->m_sModuleId.empty()) me.setAttribute("moduleid", m->m_sModuleId);
        me.setAttribute("name", m->m_sName);
        Node params = me.appendElement("params");
        for (const auto& p : m->m_arParams) {
            Node pe = params.appendElement("param");
            pe.setAttribute("name", p->m_sName);
            pe.setAttribute("type", EventParamTypeWord(p->m_nType));
            pe.setAttribute("desc", p->m_sDesc);
        }
        for (const auto& ev : m->m_arEvents) {
            // Events without actions are dropped to keep the file to what is in use. The custom
            // events module is the exception: its events count on their own, and LoadCustomEvents
            // needs only their name and description.
            if (!ev->HasActions() && m->m_nID != kCustomEventsModuleId) continue;
            Node ee = doc.createElement("event");
            ee.setAttribute("id", std::to_string(ev->m_nID));
            ee.setAttribute("name", ev->m_sName);
            ee.setAttribute("desc", ev->m_sDesc);
            // The loop stops at the end of the shorter vector, so an action without a type, or a
            // type without an action, is never read.
            for (size_t i = 0; i < ev->m_arActions.size() && i < ev->m_arActionTypes.size(); ++i)
                if (Node a = WriteAction(doc, ev->m_arActionTypes[i], *ev->m_arActions[i])) ee.appendChild(a);
            me.appendChild(ee);
        }
        root.appendChild(me);
    }
    // Line breaks that the serializer may leave at the end are cut off, so the text ends with the
    // closing tag.
    std::string text = doc.xml();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The folder must exist before the lock file can be created in it. The lock is held until the
// function returns, so it covers the whole replacement of the file.
bool SaveEvents(const std::vector<std::unique_ptr<CModuleEventRec>>& modules, const std::string& folder) {
    if (!plat::makeFolders(folder)) return false;
    plat::FileLock lock(plat::joinPath(folder, "Events.lock"));
    return plat::writeFileAtomic(plat::joinPath(folder, "Events.xml"), EventsXml(modules));
}

// Custom events are recognised by their id, not by the module they stand in. A file that cannot be
// loaded gives an empty list, the same as a file without custom events.
std::vector<CCustEvent> LoadCustomEvents(const std::string& folder) {
    std::vector<CCustEvent> out;
    plat::xml::Document doc;
    if (!doc.load(plat::joinPath(folder, "Events.xml"))) return out;
    for (const Node& m : doc.documentElement().childElements("module"))
        for (const Node& e : m.childElements("event"))
            if (IsCustomEventId(eventInt(e.attributeOr("id"))))
                out.push_back({e.attributeOr("name"), e.attributeOr("desc")});
    return out;
}
