#pragma once
// Every entry the shell looks up in a design by name, in one table: views, panels of views,
// panel styles, text styles, named colours, pictures, pick lists and view settings, with
// what the code needs to find in each. A design is complete when CheckDesignNames finds
// nothing missing; the default design must always be complete.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CDesignFrame;
class _CViewPanel;

enum class DesignNameKind {
    View,        // a view of the design ("module" id)
    Panel,       // a panel of a view (its id), searched through the parts the view shows
    PanelStyle,  // a "style" element of the design
    TextStyle,   // a text style
    Color,       // a named colour
    Picture,     // a picture of the design's folders
    PickList,    // a menu line's pick list of a view (its menu or a menu bar), by the line's id
    Setting,     // a value of a view's "settings" element
};

// What the code reads of an entry beyond its existence.
enum class DesignNeed {
    None,
    CellTypesWithText,     // >= count cell types, each with a text style
    ChildTexts,            // the view's current main panel: >= count cell types with two texts each
    PanelList,             // >= count panels, the first with buttons (the keys)
    MediaBarTextsOption,   // a media bar, >= count texts and an option
    CellTypes,             // >= count cell types
    DetailsTemplate,       // a text, a picture and a custom "previewtv" element with "capindex"
    Texts,                 // >= count text styles
};

struct DesignName {
    DesignNameKind kind;
    const char* name;
    const char* owner = nullptr;     // the view a panel, pick list or setting belongs to
    const char* fallback = nullptr;  // a view that serves when this one is missing
    DesignNeed need = DesignNeed::None;
    int count = 0;
};

// The table.
std::span<const DesignName> DesignNames();

// Design views the shell opens by id.
namespace design_view {
inline constexpr const char kMain[] = "_mainview_";
inline constexpr const char kMainTv[] = "_maintvview_";
inline constexpr const char kTv[] = "_tvview_";
inline constexpr const char kGuide[] = "_guide_";
inline constexpr const char kSettings[] = "_settings_";
inline constexpr const char kMoviePanels[] = "moviePanels";
}  // namespace design_view

// What CheckDesignNames asks of the loaded design besides the frame's own lookups.
struct DesignLookup {
    std::function<_CViewPanel*(std::string_view)> findView;
    // Whether a picture of that name (relative to the design's folders) can be read.
    std::function<bool(std::string_view)> hasPicture;
};

// One line per table entry the design lacks or holds without what the code reads of it,
// each naming the entry: "view \"_guide_\" is missing". Empty for a complete design.
std::vector<std::string> CheckDesignNames(CDesignFrame& frame, const DesignLookup& lookup);
