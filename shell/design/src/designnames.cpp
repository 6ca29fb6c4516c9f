/*
 * Keeps a table of the design entries the shell looks up by name and checks a design against it.
 * CheckDesignNames walks the table in order, finds each entry through the frame or the callbacks
 * of the lookup, and passes the views, panels and panel styles it finds to CheckNeed, which looks
 * for the parts the code reads from them. Faults are written as sentence ends such as "is
 * missing", and Label puts the kind, name and view in front. An entry adds at most one line, and
 * an empty result means that nothing was found lacking.
 */
#include "design/designnames.h"

#include "design/colorref.h"
#include "design/frame.h"
#include "design/records.h"
#include "plat/base/text.h"

namespace {

using K = DesignNameKind;
using N = DesignNeed;

// The shell's lookups. Owners and fallbacks are views of the same table.
const DesignName kNames[] = {
    // Views the frame, the providers and the players open.
    {K::View, design_view::kMain},
    {K::View, design_view::kMainTv},
    {K::View, design_view::kTv},
    // The guide grid's five cell looks (programme, on now, focus, time bar, channel), each
    // with the text style of its titles, times or names.
    {K::View, design_view::kGuide, nullptr, nullptr, N::CellTypesWithText, 5},
    {K::View, "_guide_details_"},
    {K::View, "_guide_airings_"},
    {K::View, "_guide_search_"},
    {K::View, "_guide_select_"},
    {K::View, "_recordedtv_"},
    {K::View, "_scheduled_"},
    {K::View, "_movies_"},
    {K::View, "_movies1_", nullptr, "_movies_"},
    {K::View, "_movie_files_"},
    {K::View, "_movie_imdb_res_"},
    {K::View, "_music_"},
    {K::View, "_music1_", nullptr, "_music_"},
    {K::View, "_music_albums_"},
    {K::View, "_music_files_"},
    {K::View, "_music_selected_"},
    {K::View, "_music_selfiles_"},
    {K::View, "_music_details_"},
    {K::View, "_music_art_res_"},
    {K::View, "_music_current_"},
    {K::View, "_music_only_"},
    {K::View, "_photos_"},
    {K::View, "_tvgallery_"},
    {K::View, "_userview_"},
    {K::View, "_import_files_"},
    {K::View, "_web_places_"},
    {K::View, "_controls_"},
    {K::View, "_gensettings_"},
    // The layout chooser: normal and focused box, each with a label and a value text.
    {K::View, design_view::kSettings, nullptr, nullptr, N::ChildTexts, 2},
    {K::View, "_mdl_main_"},
    {K::View, "_mdl_files_"},
    {K::View, "_internet_radio_"},
    {K::View, "_internet_radio_search_"},
    {K::View, "_radio_current_"},
    {K::View, "_internet_video_"},
    {K::View, "_internet_video_search_"},
    {K::View, design_view::kMoviePanels},

    // Panels of views.
    {K::Panel, "programdtls", design_view::kTv, nullptr, N::CellTypes, 3},
    {K::Panel, "tvProgPanel", design_view::kTv, nullptr, N::MediaBarTextsOption, 3},
    {K::Panel, "programexdtlsfull", design_view::kTv},
    {K::Panel, "programexdtls", design_view::kGuide},
    {K::Panel, "progdetailstv", design_view::kGuide},
    {K::Panel, "progdetails", design_view::kGuide},
    {K::Panel, "progPanel", design_view::kMoviePanels, nullptr, N::MediaBarTextsOption, 2},
    {K::Panel, "progDVDPanel", design_view::kMoviePanels, nullptr, N::MediaBarTextsOption, 2},
    {K::Panel, "titlePanel", design_view::kMoviePanels, nullptr, N::Texts, 1},
    {K::Panel, "tvtemplate", "_tvgallery_", nullptr, N::DetailsTemplate},
    {K::Panel, "curplaying", "_music_current_", nullptr, N::CellTypes, 2},
    {K::Panel, "curplaying", "_radio_current_", nullptr, N::CellTypes, 2},
    {K::Panel, "musicdesc1", "_music_details_"},
    // A movie's details, in its files view and over the video while it plays.
    {K::Panel, "moviedesc", "_movie_files_", nullptr, N::Texts, 1},

    // Settings of views.
    {K::Setting, "hours", design_view::kGuide},

    // Pick lists.
    {K::PickList, "_reclist_flt_type_", "_recordedtv_"},

    // Panel styles.
    {K::PanelStyle, "popMenu", nullptr, nullptr, N::CellTypesWithText, 2},
    {K::PanelStyle, "keyfast", nullptr, nullptr, N::PanelList, 1},
    {K::PanelStyle, "keypad", nullptr, nullptr, N::PanelList, 1},
    {K::PanelStyle, "keypadfull", nullptr, nullptr, N::PanelList, 1},
    {K::PanelStyle, "menuStyle", nullptr, nullptr, N::CellTypesWithText, 2},
    {K::PanelStyle, "menuStylePick", nullptr, nullptr, N::CellTypesWithText, 2},
    {K::PanelStyle, "menuStyleMenu", nullptr, nullptr, N::CellTypesWithText, 2},
    {K::PanelStyle, "menuStyleLeftRight", nullptr, nullptr, N::CellTypesWithText, 2},

    // Text styles.
    {K::TextStyle, "dataCounter"},
    {K::TextStyle, "mainTitle"},

    // Named colours.
    {K::Color, "baseColor"},
    {K::Color, "scrollColor"},
    {K::Color, "selBorder"},
    {K::Color, "regBorder"},
    {K::Color, "infoBackColor"},
    {K::Color, "infoTextColors"},
    {K::Color, "selDataColor"},

    // Pictures.
    {K::Picture, "images/guiderec.png"},
    {K::Picture, "images/guideserrec.png"},
    {K::Picture, "images/anim_reg.gif"},
    {K::Picture, "images/anim_disk.gif"},
};

const char* KindName(DesignNameKind k) {
    switch (k) {
    case K::View: return "view";
    case K::Panel: return "panel";
    case K::PanelStyle: return "style";
    case K::TextStyle: return "text style";
    case K::Color: return "colour";
    case K::Picture: return "picture";
    case K::PickList: return "pick list";
    case K::Setting: return "setting";
    }
    // Reached only by a value that has no case above, so that a label can still be built.
    return "entry";
}

// Starts each fault line, for example: panel "moviedesc" of view "_movie_files_". The view part is
// left out for entries without an owner.
std::string Label(const DesignName& n) {
    std::string s = plat::strprintf("%s \"%s\"", KindName(n.kind), n.name);
    if (n.owner) s += plat::strprintf(" of view \"%s\"", n.owner);
    return s;
}

// The current main panel of a view, where its list looks live.
const _CBasicPanelStyle* CurrentStyle(const _CViewPanel& v) {
    // CheckNeed tests the result for null before it reads any cell types.
    return ItemAt(v.m_mainPanels, v.m_nMainPanel);
}

// What the entry lacks of what the code reads; empty when nothing.
std::string CheckNeed(const DesignName& n, const _CBasicPanelStyle& p, const _CViewPanel* view) {
    const size_t count = static_cast<size_t>(n.count);
    switch (n.need) {
    case N::None:
        return {};
    case N::CellTypes:
    case N::CellTypesWithText:
    case N::ChildTexts: {
        // Only a view entry is redirected to its main panel. A panel style is also passed with a
        // view, but its kind differs, so its own cell types are the ones counted.
        const _CBasicPanelStyle* holder = &p;
        // A view's list looks are those of its current main panel.
        if (view && n.kind == K::View) holder = CurrentStyle(*view);
        if (!holder) return "has no main panel";
        // The count is tested first because the loop below indexes the list up to it. An entry
        // that needs 5 and finds 4 stops here with "has 4 cell types, needs 5".
        if (holder->m_cellTypes.size() < count)
            return plat::strprintf("has %zu cell types, needs %zu", holder->m_cellTypes.size(), count);
        // Text styles wanted in each cell type. For plain CellTypes this is 0, so the size test in
        // the loop can't fail and only the number of cell types matters.
        const size_t texts = n.need == N::ChildTexts ? 2 : n.need == N::CellTypesWithText ? 1 : 0;
        // Looks at the first count cell types and ignores further ones. The first that falls short
        // ends the check, and the message numbers it from 1.
        for (size_t i = 0; i < count; ++i)
            if (holder->m_cellTypes[i]->m_texts.size() < texts)
                return plat::strprintf("cell type %zu has %zu text styles, needs %zu", i + 1,
                                       holder->m_cellTypes[i]->m_texts.size(), texts);
        return {};
    }
    case N::PanelList:
        // The entries with this need all have a count of 1, which is what makes reading
        // m_details[0] below valid. A null view is reported in the same way as an empty list.
        if (!view || view->m_details.size() < count) return "has no panel";
        if (view->m_details[0].m_buttons.empty()) return "its first panel has no buttons";
        return {};
    case N::MediaBarTextsOption:
        // The three parts are tested in turn and only the first one lacking is reported, so a
        // panel may show another fault once this one is mended.
        if (!p.m_pMediaBar) return "has no media bar";
        if (p.m_texts.size() < count)
            return plat::strprintf("has %zu text styles, needs %zu", p.m_texts.size(), count);
        if (p.m_options.empty()) return "has no option";
        return {};
    case N::Texts:
        if (p.m_texts.size() < count)
            return plat::strprintf("has %zu text styles, needs %zu", p.m_texts.size(), count);
        return {};
    case N::DetailsTemplate: {
        // This need does not use the count of the entry: one text and one picture are enough.
        if (p.m_texts.empty() || p.m_images.empty()) return "needs a text and a picture";
        // The gallery places a live preview at each custom element of type "previewtv".
        for (const _CCustomStyle& c : p.m_customs)
            if (plat::iequals(GetAttrValue(c, "type"), "previewtv"))
                return GetAttrValue(c, "capindex").empty() ? "has a \"previewtv\" element without \"capindex\""
                                                           : std::string();
        // Reached only when no custom element has the type. The first one that has it decides the
        // result inside the loop.
        return "has no \"previewtv\" element";
    }
    }
    return {};
}

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const DesignName> DesignNames() { return kNames; }

// The lines come out in table order. A missing view is reported on its own line and again for each
// entry that names it as owner.
std::vector<std::string> CheckDesignNames(CDesignFrame& frame, const DesignLookup& lookup) {
    std::vector<std::string> out;
    auto fault = [&](const DesignName& n, const std::string& what) {
        out.push_back(Label(n) + " " + what);
    };
    for (const DesignName& n : kNames) {
        switch (n.kind) {
        case K::View: {
            // The callback may be unset; that counts as a view that was not found.
            _CViewPanel* v = lookup.findView ? lookup.findView(n.name) : nullptr;
            // A view with a fallback is a fault only when both are absent. If "_movies1_" is
            // missing but "_movies_" is found, nothing is reported here, and the needs of the
            // fallback are checked by its own entry.
            if (!v && n.fallback) {
                if (!lookup.findView || !lookup.findView(n.fallback))
                    fault(n, plat::strprintf("is missing, and so is its fallback \"%s\"", n.fallback));
                break;
            }
            if (!v) {
                fault(n, "is missing");
                break;
            }
            // The view is passed twice: as the panel whose texts and options are read, and as the
            // view that leads to its main panel.
            if (std::string why = CheckNeed(n, *v, v); !why.empty()) fault(n, why);
            break;
        }
        case K::Panel:
        case K::Setting:
        case K::PickList: {
            // Every entry of these three kinds must name an owner in the table, because the name
            // is passed on without a test.
            _CViewPanel* v = lookup.findView ? lookup.findView(n.owner) : nullptr;
            if (!v) {
                fault(n, "is missing with its view");
                break;
            }
            if (n.kind == K::Setting) {
                // A setting is an attribute of the view; one that is present but empty counts as
                // missing.
                if (v->GetAttr(n.name).empty()) fault(n, "is missing");
                break;
            }
            if (n.kind == K::PickList) {
                // In the view's menu or one of its menu bars.
                const _CMenuLine* line = v->m_menu.FindLine(n.name);
                // The view's own menu goes first and the bars are searched only while no line has
                // been found, so the first hit is kept.
                for (const auto& bar : v->m_menuBars)
                    if (!line && bar) line = bar->FindLine(n.name);
                // The line alone is not enough: it must carry a pick list with at least one id.
                if (!line || !line->m_pPickList || line->m_pPickList->m_ids.empty()) fault(n, "is missing");
                break;
            }
            _CBasicPanelStyle* p = v->FindPanel(n.name);
            if (!p) {
                fault(n, "is missing");
                break;
            }
            // No view is passed, so a panel entry can't use the PanelList need; it would be
            // reported as having no panel.
            if (std::string why = CheckNeed(n, *p, nullptr); !why.empty()) fault(n, why);
            break;
        }
        case K::PanelStyle: {
            _CViewPanel* s = frame.FindPanelStyle(n.name);
            if (!s) {
                fault(n, "is missing");
                break;
            }
            // The style serves as its own view here, which gives the PanelList need access to its
            // panels.
            if (std::string why = CheckNeed(n, *s, s); !why.empty()) fault(n, why);
            break;
        }
        case K::TextStyle:
            if (!frame.FindTextStyle(n.name)) fault(n, "is missing");
            break;
        case K::Color: {
            // A value that still begins with '@' is a reference that was not replaced by a colour.
            // Other text is accepted without testing that it is a well-formed colour.
            const CAttrVal* c = frame.FindNamedValue(n.name);
            if (!c) fault(n, "is missing");
            else if (c->m_sValue.empty() || c->m_sValue[0] == '@') fault(n, "does not resolve to a colour");
            break;
        }
        case K::Picture:
            // Without the callback every picture entry is reported as missing.
            if (!lookup.hasPicture || !lookup.hasPicture(n.name)) fault(n, "is missing");
            break;
        }
    }
    return out;
}
