#pragma once
// System variables: named values a design reads ("$appvar"): grid sizes of the media views,
// the display options of the window mode, and the design's own variables. The built-in
// defaults come first, the data folder's optional "sysvars.xml" overlays them (nothing
// writes that file), the design loader and the window-mode changes update them.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CSysVar {
    enum { typeValue = 1, typeImage = 2 };
    std::string m_sName;   // compared exactly, with case
    std::string m_sDesc;
    std::string m_sValue;  // numbers as decimal text
    int m_nType = typeValue;
};

// The six display options of the current window mode, as the variables carry them.
struct CSysDisplayOptions {
    bool bShowCursor = false;
    bool bShowSysMenu = false;
    bool bOneClickAct = false;
    bool bFollowCursor = false;
    bool bMenuFollowCursor = false;
    bool bHideTaskbar = false;
};

class CSysVars : public std::vector<std::unique_ptr<CSysVar>> {
public:
    // The first entry of that name and, unless type is 0, of that type; null when none.
    CSysVar* Find(std::string_view name, int type = 0) const;
    // By name and type: replaces description and value, else appends.
    void SetText(std::string_view name, std::string_view desc, std::string_view value, int type);
    // By name alone: replaces description and value ("%d"), else appends with type.
    void SetNumber(std::string_view name, std::string_view desc, int number, int type);
    // Empties the list and sets the built-in defaults in their order.
    void SetDefaults(const CSysDisplayOptions& display);
    // The six display options after a change of window mode.
    void SetDisplayOptions(const CSysDisplayOptions& display);
    // Overlays folder's "sysvars.xml" (any root; its `var` children with name, desc,
    // value and type "image"). A missing or broken file changes nothing.
    bool Load(const std::string& folder);
};
