/*
 * Keeps a list of named settings as text and fills it from built-in defaults and from sysvars.xml.
 * The setters and Load look a name up with Find and change an entry in place, so it keeps its
 * position; unknown names are added at the end. SetDefaults empties the list while Load lays the
 * file over what is there, so defaults have to be set before loading.
 */
#include "store/sysvars.h"

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

// Type 0 matches entries of any type. The first match is returned and stays owned by the list.
CSysVar* CSysVars::Find(std::string_view name, int type) const {
    for (const auto& v : *this)
        if (v->m_sName == name && (type == 0 || v->m_nType == type)) return v.get();
    return nullptr;
}

// The search includes the type, so one name can have an entry for each type.
void CSysVars::SetText(std::string_view name, std::string_view desc, std::string_view value, int type) {
    if (CSysVar* v = Find(name, type)) {
        v->m_sDesc = desc;
        v->m_sValue = value;
        return;
    }
    push_back(std::make_unique<CSysVar>(
        CSysVar{std::string(name), std::string(desc), std::string(value), type}));
}

// Unlike SetText this finds the name under any type; an existing entry keeps its type, and the
// argument counts only for a new one.
void CSysVars::SetNumber(std::string_view name, std::string_view desc, int number, int type) {
    if (CSysVar* v = Find(name, 0)) {
        v->m_sDesc = desc;
        v->m_sValue = std::to_string(number);
        return;
    }
    push_back(std::make_unique<CSysVar>(
        CSysVar{std::string(name), std::string(desc), std::to_string(number), type}));
}

void CSysVars::SetDefaults(const CSysDisplayOptions& display) {
    clear();
    static const char* const kGrid[][2] = {
        {"moviecols", "Movies Columns"},         {"movierows", "Movies Rows"},
        {"musicartistcols", "Music Artist Columns"}, {"musicartistrows", "Music Artist Rows"},
        {"musicalbumcols", "Music Album Columns"}, {"musicalbumrows", "Music Album Rows"},
        {"photocols", "Photo Columns"},          {"photorows", "Photo Rows"},
    };
    for (const auto& g : kGrid) SetNumber(g[0], g[1], 3, CSysVar::typeValue);
    SetDisplayOptions(display);
}

void CSysVars::SetDisplayOptions(const CSysDisplayOptions& d) {
    // The flags pass through an int, so true is stored as "1" and false as "0".
    SetNumber("showcursor", "Show Cursor", d.bShowCursor, CSysVar::typeValue);
    SetNumber("showsysmenu", "Show System Menu", d.bShowSysMenu, CSysVar::typeValue);
    SetNumber("oneclickact", "One Click", d.bOneClickAct, CSysVar::typeValue);
    SetNumber("followcursor", "Follow Cursor", d.bFollowCursor, CSysVar::typeValue);
    SetNumber("menufollowcursor", "Menu Follow Cursor", d.bMenuFollowCursor, CSysVar::typeValue);
    SetNumber("hidetaskbar", "Hide Taskbar", d.bHideTaskbar, CSysVar::typeValue);
}

// If the file cannot be loaded, the list stays as it was.
bool CSysVars::Load(const std::string& folder) {
    plat::xml::Document doc;
    if (!doc.load(plat::joinPath(folder, "sysvars.xml"))) return false;
    for (const auto& e : doc.documentElement().childElements("var")) {
        CSysVar v;
        v.m_sName = e.attributeOr("name");
        v.m_sDesc = e.attributeOr("desc");
        v.m_sValue = e.attributeOr("value");
        // Only the exact word "image" gives an image; a missing or different type counts as a
        // value.
        v.m_nType = e.attributeOr("type") == "image" ? CSysVar::typeImage : CSysVar::typeValue;
        // An entry already in the list keeps its type and takes only description and value from
        // the file. If the file names a variable twice, the later one wins.
        if (CSysVar* old = Find(v.m_sName, 0)) {
            old->m_sDesc = v.m_sDesc;
            old->m_sValue = v.m_sValue;
        } else {
            push_back(std::make_unique<CSysVar>(std::move(v)));
        }
    }
    return true;
}
