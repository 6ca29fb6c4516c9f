#pragma once
// Feed maps: which plug-in feeds fill which feed placeholder of a design, in which order,
// how often each is refreshed and for how many refreshes it stays. "Feeds.xml" of the
// data folder holds them; the configuration program's Feeds Assignment dialog writes it
// and the shell's frame reads it at start-up.
//
// The file: root `feeds`, one `map` element per placeholder (attribute "feedid"), inside it
// one `feed` element per assignment with "pluginid", "pluginfeedid", "timer" and "times",
// every attribute always written; no declaration, no line breaks.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One feed assigned to a placeholder.
struct CFeedMapRec {
    std::string m_sPluginId;      // the plug-in's class id, as "Plugins.xml" has it
    std::string m_sPluginFeedId;  // the "id" of a feedview of the plug-in's design
    int m_nTimer = 0;             // refresh period, milliseconds
    int m_nTimes = 0;             // refreshes before the next feed (0 and 1: one)
};

// The assignments of one placeholder, in the order the shell shows them.
struct CFeedMap {
    std::string m_sFeedId;
    std::vector<CFeedMapRec> m_items;
    // Position of the first record with both ids (exact), -1 when none.
    int FindRec(std::string_view pluginId, std::string_view pluginFeedId) const;
};

class CFeedMaps : public std::vector<std::unique_ptr<CFeedMap>> {
public:
    // <data>/Feeds.xml
    static std::string DefaultPath();
    // Replaces the maps by the file's. A missing file leaves the list empty; one that does
    // not parse is kept aside as "Feeds.xml.bad-<YYYYMMDD-HHMMSS>" (its path in pAside).
    void Load(const std::string& path = DefaultPath(), std::string* pAside = nullptr);
    // Replaces the file with the list, atomically under its lock; false when it could not
    // be written.
    bool Save(const std::string& path = DefaultPath()) const;
    // Position of the first map of that feedid (exact), -1 when none.
    int FindMap(std::string_view feedId) const;
};
