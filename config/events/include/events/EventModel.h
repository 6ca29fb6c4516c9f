#pragma once
// The event bindings the Events page edits: the built-in modules of the definitions file
// ("DefEvents.xml" of the install folder), the plug-in media modules of the menus file and
// the actions of "Events.xml" in the data folder, loaded and saved with the rules below.
#include <string>
#include <vector>

#include "store/events.h"

namespace plat::xml {
class Node;
}

// Appends the "moduleid" and "text" of every "menuline" of menu whose "module" is
// "Module", visiting each line's first "submenu" child after the line itself.
void CollectMenuModules(const plat::xml::Node& menu, std::vector<std::string>& ids,
                        std::vector<std::string>& names);

class CEventModel {
public:
    CModuleEventList m_modules;
    std::string m_sInstallFolder;
    std::string m_sDataFolder;

    // Empties the list, then LoadModuleDefinitions, LoadEventActions, SyncMenuModules.
    void Load();
    // The built-in modules of the definitions file, then the plug-in modules that
    // "Events.xml" declares (each with the "Movies" parameters, ten "selFile%d" ones and
    // the "Movies" events).
    void LoadModuleDefinitions();
    // Attaches the actions of "Events.xml": a module matches by name (no moduleid) or by
    // moduleid; custom events (800 … 899) of a module matched by name are created there.
    void LoadEventActions();
    // Removes plug-in modules whose menu line is gone and adds those of new menu lines.
    // A menus file that is there but does not parse changes nothing.
    void SyncMenuModules();
    // Writes "Events.xml"; false when it could not be written.
    bool SaveEvents() const;

    // The first module of the custom-events definition; null when none.
    CModuleEventRec* CustomModule() const;
    // The first module named "Movies" without moduleid; null when none.
    CModuleEventRec* MoviesTemplate() const;
    // The id the next custom event takes: the highest id plus one (801 for the first);
    // past 899 the lowest free id of 801 … 899; kNoEventId when every one is taken.
    int NextCustomEventId() const;
    // Appends a custom event to the custom-events module; null when there is no such
    // module or no id is free.
    CModuleEvent* AddCustomEvent(const std::string& name, const std::string& desc);

private:
    void CopyTemplate(CModuleEventRec& to, bool selFiles) const;
};
