#pragma once
// Event definitions ("Events.xml" of the data folder, written by the configuration program)
// and the event log ("Logs/Events.log").
//
// Each `module` element is a module of events, numbered from 1 in file order (1 system,
// 2 TV, 3 movies, 4 music, 5 photos; a lookup with number 6 selects a module by its
// `moduleid`). Each `event` lists its actions in order, one child element per action.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat::xml {
class Node;
}

enum CEventActionType {
    ActionGirder = 0,
    ActionProgram = 1,
    ActionDll = 2,
    ActionInternalPlayer = 3,
    ActionAssociatedPlayer = 4,
    ActionInternalCommand = 5,
    ActionControlDevice = 6,
    ActionPluginEvent = 7,
};

// Parameter types of a module's events.
enum { ptString = 0, ptInt = 1, ptStringArray = 2, ptIntArray = 3 };

struct CEventAction {
    virtual ~CEventAction() = default;
};

struct CGirderActionRec : CEventAction {
    std::string m_sParams;
    bool m_bCancelDefault = false;
};

struct CEventActionRec : CEventAction {
    std::string m_sCommand;   // program to start
    std::string m_sParams;    // its command line; may hold "[%name%]" parameters
    std::string m_sDir;       // working folder
    std::string m_sExtFilter; // ";"-separated extensions (or "*") the played file must match
    int m_nShowType = 1;
    bool m_bWaitToEnd = false;
    int m_nWaitTime = 0;
    bool m_bCancelDefault = false;
};

// A function of a module library (dll: m_sCommand names the library) or of a plug-in
// (plugin: m_sCommand holds the plug-in id).
struct CCallActionRec : CEventAction {
    std::string m_sCommand;
    std::string m_sFunction;
    std::string m_sParams;
    bool m_bCancelDefault = false;
};

// Opening the played file with the shell (internal) or its associated program (external).
struct CPlayerActionRec : CEventAction {
    std::string m_sExtFilter;
    int m_nShowType = 1;
    int m_nReserved1 = 0;
    int m_nReserved2 = 0;
    bool m_bCancelDefault = false;
};

struct CCommandActionRec : CEventAction {
    std::string m_sExtFilter;
    std::string m_sFunction;  // the shell command to run
};

struct CDeviceActionRec : CEventAction {
    std::string m_sName;      // home-control device
    int m_nCommand = 0;
    std::string m_sParam1;
    std::string m_sParam2;
    std::string m_sParam3;
    std::string m_sExtra;
};

struct CModuleParam {
    std::string m_sName;
    std::string m_sDesc;
    int m_nType = ptString;  // also for a missing or unknown `type`
};

struct CModuleEvent {
    int m_nID = 0;
    std::string m_sName;
    std::string m_sDesc;
    std::vector<CEventActionType> m_arActionTypes;        // parallel to m_arActions
    std::vector<std::unique_ptr<CEventAction>> m_arActions;
    bool HasActions() const { return !m_arActions.empty(); }
};

// The id of a definition or event that has none: matches no real id.
inline constexpr int kNoEventId = -2147483647 - 1;
// Events with ids in this range are defined by the user (custom events).
inline constexpr int kFirstCustomEventId = 800;
inline constexpr int kLastCustomEventId = 899;
inline bool IsCustomEventId(int id) { return id >= kFirstCustomEventId && id <= kLastCustomEventId; }
// Definition ids the configuration program treats specially.
inline constexpr int kTVModuleId = 3;
inline constexpr int kCustomEventsModuleId = 10;

struct CModuleEventRec {
    std::string m_sName;
    int m_nNumber = 0;  // 1 for the file's first module, 2 for the second, …
    int m_nID = kNoEventId;  // definition id ("DefEvents.xml"); none for plug-in modules
    std::string m_sModuleId;
    std::vector<std::unique_ptr<CModuleEvent>> m_arEvents;
    std::vector<std::unique_ptr<CModuleParam>> m_arParams;
    // The first event with that id; null when none.
    CModuleEvent* FindEvent(int nID) const;
};

// The text of "Events.xml" for a list: root "events", one "module" per module in list
// order ("moduleid" when set, "name"), its "params" and the events that have an action
// (every event of the custom-events module). UTF-8, no declaration, no line breaks.
std::string EventsXml(const std::vector<std::unique_ptr<CModuleEventRec>>& modules);
// Writes folder's "Events.xml" from the list, atomically under the file's lock; false when
// it could not be written (the old file then stays).
bool SaveEvents(const std::vector<std::unique_ptr<CModuleEventRec>>& modules, const std::string& folder);

// A user-defined event of "Events.xml" (an event of any module with an id 800 … 899), in
// document order; the IR devices bind the i-th of them as command 1000 + i.
struct CCustEvent {
    std::string m_sName;
    std::string m_sDesc;
};
// Empty when the file is missing or does not parse.
std::vector<CCustEvent> LoadCustomEvents(const std::string& folder);

// A parameter value of a fired event.
struct CParamValue {
    std::string m_sName;
    std::string m_sValue;
    int m_nType = ptString;
};

// Element name of an action kind in "Events.xml" ("girder" … "plugin"); empty for others.
const char* EventActionElement(CEventActionType kind);
// Label of an action kind on the Events page ("Call Girder" …).
const char* EventActionLabel(CEventActionType kind);
// A new record of that kind with its defaults.
std::unique_ptr<CEventAction> NewEventAction(CEventActionType kind);
// The action of an element of "Events.xml", recognised by its name (case-sensitive);
// null for any other node. Absent attributes keep the defaults.
std::unique_ptr<CEventAction> ReadEventAction(const plat::xml::Node& node, CEventActionType& kind);
// A parameter type word ("string", "int", "stringarray", "intarray"); -1 for another.
int EventParamType(std::string_view word);
const char* EventParamTypeWord(int type);  // "" for a parameter without type

class CModuleEventList : public std::vector<std::unique_ptr<CModuleEventRec>> {
public:
    // Appends the modules of the definitions file ("DefEvents.xml" of the install folder):
    // names, definition ids, "params/param" parameters and events, no actions. False when
    // the file does not load.
    bool LoadDefinitions(const std::string& path);
    // Empties the list and reads folder's "Events.xml"; a missing or broken file leaves
    // it empty.
    bool Load(const std::string& folder);
    // The module by number; with number 6 the first whose module id equals moduleId.
    CModuleEventRec* FindModule(int nNumber, std::string_view moduleId = {}) const;
};

// Appends one block to "<dataFolder>/Logs/Events.log" (CR LF line ends):
//   Event: <name>
//   ------------------
//   <name> = <value>      (each parameter value, in order)
//   ------------------
// False when the log cannot be written; the event's actions run regardless.
bool LogEvent(const std::string& dataFolder, const CModuleEvent& event,
              const std::vector<CParamValue>& values);
