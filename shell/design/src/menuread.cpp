// Menu styles and their lines: reading, copying and writing.
#include <string>

#include "design/frame.h"
#include "design/progparams.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

namespace {

// Without a frame there are no styles to search, and callers treat null as "no such style" and
// keep the look they have.
_CViewPanel* FindTemplate(std::string_view name) {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->FindPanelStyle(name) : nullptr;
}

std::string Translate(const std::string& text) {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->Translate(text) : text;
}

// Reset runs before the copy, so dst and src must be different objects.
void CopyLook(_CBasicPanelStyle& dst, const _CBasicPanelStyle& src) {
    dst.Reset();
    dst.CopyFrom(src);
}

// Nested menus are read without a template and in mode 0, so they inherit no lines, and entries
// with neither text nor function are dropped. ReadStyle calls back here for each level of nesting.
std::unique_ptr<_CMenuStyle> ReadSubMenu(const plat::xml::Node& el, const std::string& folder) {
    auto m = std::make_unique<_CMenuStyle>();
    m->ReadStyle(el, folder, nullptr, 0);
    return m;
}

}  // namespace

// Makes a deep copy: submenus, pick list and target become new objects, so either line can be
// changed or destroyed without touching the other. Copying a line onto itself must stop at once,
// because the owned members are replaced while src is still being read.
void CopyMenuLine(_CMenuLine& dst, const _CMenuLine& src) {
    if (&dst == &src) return;
    dst.CopyValuesFrom(src);
    auto copyMenu = [](const std::unique_ptr<_CMenuStyle>& m) -> std::unique_ptr<_CMenuStyle> {
        if (!m) return nullptr;
        auto c = std::make_unique<_CMenuStyle>();
        c->CopyMenuFrom(*m);
        return c;
    };
    dst.m_pSubMenu = copyMenu(src.m_pSubMenu);
    dst.m_pLeftMenu = copyMenu(src.m_pLeftMenu);
    dst.m_pPickList = src.m_pPickList ? std::make_unique<_CLineIdList>(*src.m_pPickList) : nullptr;
    // The target keeps its kind even when its pointer is null: a null menu stays a null menu,
    // while a null program becomes an empty _CProgParams. For a program, the commands are what is
    // carried over.
    if (auto* menu = std::get_if<std::unique_ptr<_CMenuStyle>>(&src.m_pTarget)) {
        dst.m_pTarget = copyMenu(*menu);
    } else if (auto* prog = std::get_if<std::unique_ptr<_CProgParams>>(&src.m_pTarget)) {
        auto p = std::make_unique<_CProgParams>();
        if (*prog) p->m_commands = (*prog)->m_commands;
        dst.m_pTarget = std::move(p);
    } else {
        dst.m_pTarget = std::monostate{};
    }
    CopyLook(dst.m_button, src.m_button);
    CopyLook(dst.m_selButton, src.m_selButton);
}

// An empty id finds nothing, so a line without an id can't pick up the values of another unnamed
// line. With duplicate ids the first line wins, and m_lines keeps ownership of it.
_CMenuLine* _CMenuStyle::FindLine(std::string_view id) const {
    if (id.empty()) return nullptr;
    for (const auto& l : m_lines)
        if (l->m_sId == id) return l.get();
    return nullptr;
}

// Builds the menu in layers, each overriding the one before: the template's menu (if mode is not
// 0), the element itself, the named style, then the button looks. Lines start from those looks and
// are refined one by one. The old lines are discarded first, so a second read doesn't add to the
// first.
void _CMenuStyle::ReadStyle(const plat::xml::Node& el, const std::string& folder,
                            const _CViewPanel* templ, int mode) {
    CDesignFrame* frame = GetDesignFrame();
    // A fill type of -1 means none was chosen yet. It becomes 2, written out as "transparent",
    // with square corners, before ReadPanel gets to see the element.
    if (m_nFillType == -1) {
        m_nFillType = 2;
        m_nRoundRect = 0;
    }
    m_lines.clear();
    // The address test keeps a template's own menu from being copied onto itself when that menu is
    // the one being read.
    if (templ && mode != 0 && &templ->m_menu != this) CopyMenuFrom(templ->m_menu);
    ReadPanel(el, folder, nullptr, false);

    if (auto v = el.attribute("style")) {
        if (_CViewPanel* t = FindTemplate(*v)) {
            // The id is saved and put back, so the menu keeps its own identity whatever the button
            // copy brings from the style.
            const std::string id = m_sId;
            CopyButtonFrom(*t);
            m_sId = id;
            if (t->m_bDefined) {
                m_design.CopyFrom(t->m_design);
                m_bDefined = 1;
            }
            // Cell type 0 is the normal look and cell type 1 the selected one. A style with a
            // single cell type leaves m_selButton as it was.
            if (!t->m_cellTypes.empty()) CopyLook(m_button, *t->m_cellTypes[0]);
            if (t->m_cellTypes.size() > 1) CopyLook(m_selButton, *t->m_cellTypes[1]);
        }
    } else {
        if (!m_cellTypes.empty()) CopyLook(m_button, *m_cellTypes[0]);
        if (m_cellTypes.size() > 1) CopyLook(m_selButton, *m_cellTypes[1]);
    }
    if (auto v = el.attribute("title")) m_sMenuTitle = *v;
    if (auto v = el.attribute("designfile")) m_sDesignFile = *v;
    if (auto v = el.attribute("designview")) m_sDesignView = *v;
    if (auto v = el.attribute("secdesignview")) m_sSecDesignView = *v;
    if (auto v = el.attribute("linestyle")) m_sLineStyle = *v;
    if (auto v = el.attribute("direction")) m_bHorizontal = *v == "hor" ? 1 : 0;

    // The gap is set after the look copies and before the element is read, so 2 replaces a gap
    // that came with a style.
    m_button.m_nXGap = m_button.m_nYGap = 2;
    if (const plat::xml::Node b = el.firstChildElement("button"))
        m_button.ReadPanel(b, folder, this, false);
    m_selButton.m_nXGap = m_selButton.m_nYGap = 2;
    if (const plat::xml::Node b = el.firstChildElement("selbutton"))
        m_selButton.ReadPanel(b, folder, this, false);

    const _CMenuStyle* tmenu = templ ? &templ->m_menu : nullptr;
    for (const plat::xml::Node& ln : el.childElements("menuline")) {
        auto line = std::make_unique<_CMenuLine>();
        // The number is drawn before it is known whether the line will be kept, so dropped lines
        // use up numbers too. Without a frame every line gets 0.
        line->m_nLineId = frame ? frame->NextMenuLineId() : 0;
        // Copies a look and then gives the line its own image object from the frame's cache.
        // release() gives up the local ownership, so dst.m_pImage is left as the one holder.
        auto look = [frame](_CBasicPanelStyle& dst, const _CBasicPanelStyle& src) {
            CopyLook(dst, src);
            if (!src.m_sImagePath.empty() && frame)
                if (auto img = frame->GetCachedImage(src.m_sImagePath))
                    dst.m_pImage.reset(img.release(), true);
        };
        look(line->m_button, m_button);
        look(line->m_selButton, m_selButton);
        // These hold the base looks that the layout and button readers below get as their
        // template. They are separate copies because the line's own looks are being changed during
        // those reads. Values inherited from a template line go into the line but not into these;
        // a named style goes into both.
        _CBasicPanelStyle scratch1, scratch2;
        CopyLook(scratch1, m_button);
        CopyLook(scratch2, m_selButton);

        if (auto v = ln.attribute("id")) line->m_sId = *v;
        // The style is settled from weakest to strongest: this menu's line style, the template's
        // line style if that is empty, the template line with the same id, and last the line's own
        // "style" attribute.
        line->m_sStyle = m_sLineStyle;
        if (line->m_sStyle.empty() && tmenu) line->m_sStyle = tmenu->m_sLineStyle;
        if (tmenu)
            if (_CMenuLine* from = tmenu->FindLine(line->m_sId)) {
                // The template line's number must not be taken over, so the fresh one is kept
                // across the copy.
                const int id = line->m_nLineId;
                CopyMenuLine(*line, *from);
                line->m_nLineId = id;
                if (line->m_sStyle.empty()) line->m_sStyle = tmenu->m_sLineStyle;
            }
        if (auto v = ln.attribute("style")) line->m_sStyle = *v;
        if (!line->m_sStyle.empty())
            if (_CViewPanel* t = FindTemplate(line->m_sStyle)) {
                if (!t->m_cellTypes.empty()) {
                    CopyLook(scratch1, *t->m_cellTypes[0]);
                    CopyLook(line->m_button, *t->m_cellTypes[0]);
                }
                if (t->m_cellTypes.size() > 1) {
                    CopyLook(scratch2, *t->m_cellTypes[1]);
                    CopyLook(line->m_selButton, *t->m_cellTypes[1]);
                }
            }
        // Position and alignment come from the first template line of the same style, even if a
        // line matched by id had already supplied them. This has to follow the final choice of
        // style and precede the attributes below, which override it.
        if (tmenu && !line->m_sStyle.empty())
            for (const auto& tl : tmenu->m_lines)
                if (tl->m_sStyle == line->m_sStyle) {
                    line->m_left = tl->m_left;
                    line->m_top = tl->m_top;
                    line->m_width = tl->m_width;
                    line->m_height = tl->m_height;
                    line->m_nAlign = tl->m_nAlign;
                    line->m_nVAlign = tl->m_nVAlign;
                    break;
                }
        if (auto v = ln.attribute("text")) line->m_sText = Translate(*v);
        if (auto v = ln.attribute("function")) line->m_sFunction = *v;
        // The function may also have come from a template line, so the test looks at the line and
        // not at the attribute. Without TV the whole line is left out.
        if (frame && !frame->HasTV() && line->m_sFunction == "_maintvview_") continue;
        if (auto v = ln.attribute("module")) line->m_sModule = *v;
        if (auto v = ln.attribute("moduleid")) line->m_sModuleId = *v;
        // A first choice of group: the program, submenu, module and plugin elements below replace
        // it. WriteMenuContent later uses the group to decide which target element to write.
        line->m_nGroup = frame ? frame->GetMenuGroup(line->m_sModule) : 10;
        if (auto v = ln.attribute("onset")) line->m_sOnSet = *v;
        if (line->m_sOnSet.empty()) line->m_sOnSet = m_sOnSet;
        if (auto v = ln.attribute("onhover")) line->m_sOnHover = *v;
        line->m_nReserved = 0;
        if (auto v = ln.attribute("left")) line->m_left.m_sText = *v;
        if (auto v = ln.attribute("top")) line->m_top.m_sText = *v;
        if (auto v = ln.attribute("width")) line->m_width.m_sText = *v;
        if (auto v = ln.attribute("height")) line->m_height.m_sText = *v;
        // An unknown word counts as left, or as top for "valign". A missing attribute keeps the
        // inherited alignment.
        if (auto v = ln.attribute("align")) line->m_nAlign = *v == "center" ? 1 : *v == "right" ? 2 : 0;
        if (auto v = ln.attribute("valign"))
            line->m_nVAlign = *v == "middle" ? 1 : *v == "bottom" ? 2 : 0;

        const plat::xml::Node layout = ln.firstChildElement("layout");
        // One layout element serves both looks. It is read into each look before that look's own
        // element, so the button or selbutton element is applied on top of it.
        if (layout) line->m_button.m_design.Read(layout, folder, &scratch1, true);
        if (const plat::xml::Node b = ln.firstChildElement("button"))
            line->m_button.ReadPanel(b, folder, &scratch1, false);
        if (layout) line->m_selButton.m_design.Read(layout, folder, &scratch2, true);
        if (const plat::xml::Node b = ln.firstChildElement("selbutton"))
            line->m_selButton.ReadPanel(b, folder, &scratch2, false);

        plat::xml::Node sub = ln.firstChildElement("menu");
        // "rightmenu" is accepted as another name, but a "menu" element comes first; writing uses
        // "menu".
        if (!sub) sub = ln.firstChildElement("rightmenu");
        if (sub) line->m_pSubMenu = ReadSubMenu(sub, folder);
        if (const plat::xml::Node left = ln.firstChildElement("leftmenu"))
            line->m_pLeftMenu = ReadSubMenu(left, folder);
        if (const plat::xml::Node pick = ln.firstChildElement("picklist")) {
            auto list = std::make_unique<_CLineIdList>();
            list->m_sFunction = pick.attributeOr("function");
            if (auto v = pick.attribute("display")) list->m_bDisplay = (*v == "true" || *v == "1") ? 1 : 0;
            for (const plat::xml::Node& pl : pick.childElements("pickline")) {
                _CLineId id;
                id.m_sText = Translate(pl.attributeOr("text"));
                id.m_sImage = ResolvePictureName(pl.attributeOr("image"), folder);
                id.m_sId = pl.attributeOr("id");
                list->m_ids.push_back(std::move(id));
            }
            line->m_pPickList = std::move(list);
        }
        if (const plat::xml::Node prog = ln.firstChildElement("program")) {
            auto p = std::make_unique<_CProgParams>();
            p->ReadCommand(prog, folder);
            line->m_pTarget = std::move(p);
            // A program belongs to group 10 whatever the module said. With another group
            // WriteMenuContent would leave the program out.
            line->m_nGroup = 10;
        }
        const struct { const char* name; int group; const char* function; } kTargets[] = {
            {"submenu", 9, "_menu_start_"}, {"module", 11, "_mdl_start_"}, {"plugin", 12, "_plg_start_"}};
        // The default function fills in only when the line has none, so an explicit one survives.
        // The loop doesn't stop at a match: with several of these elements, the last in table
        // order decides target and group.
        for (const auto& k : kTargets)
            if (const plat::xml::Node t = ln.firstChildElement(k.name)) {
                if (line->m_sFunction.empty()) line->m_sFunction = k.function;
                line->m_pTarget = ReadSubMenu(t, folder);
                line->m_nGroup = k.group;
            }
        // A line of a module group without a command starts that group's module.
        if (line->m_nGroup != 10 && line->m_sFunction.empty() && frame)
            line->m_sFunction = frame->DefaultLineFunction(line->m_nGroup);
        // Tested after the default functions are filled in, so a module line without text stays if
        // it got a function. In other modes blank lines are kept.
        if (mode == 0 && line->m_sText.empty() && line->m_sFunction.empty()) continue;
        m_lines.push_back(std::move(line));
    }
}

namespace {

// Leaving an empty value out matters on reading: a missing attribute lets the inherited value
// stand, while an empty one would overwrite it.
void SetIf(plat::xml::Node el, const char* name, const std::string& value) {
    if (!value.empty()) el.setAttribute(name, value);
}

std::string ColorText(plat::Color c) {
    return plat::strprintf("%d,%d,%d", plat::redOf(c), plat::greenOf(c), plat::blueOf(c));
}

// The holder is created at the first named image, so a look without any adds no element. Numbers
// count the images written, not their positions: names "", "a", "b" give image1 for "a" and image2
// for "b".
void WriteLooks(const _CBasicPanelStyle& look, plat::xml::Node el, const char* tag) {
    plat::xml::Node holder;
    int n = 0;
    for (const _CImageStyle& img : look.m_images) {
        if (img.m_sImageName.empty()) continue;
        if (!holder) holder = el.appendElement(tag);
        holder.appendElement(plat::strprintf("image%d", ++n)).setAttribute("imagename", img.m_sImageName);
    }
}

// Writes one menu into an element the caller has made, and calls itself for submenus, left menus
// and menu targets. The menu isn't const because lines of group 9 lose their function text on the
// way.
void WriteMenuContent(_CMenuStyle& menu, plat::xml::Document& doc, plat::xml::Node el) {
    el.setAttribute("direction", menu.m_bHorizontal == 1 ? "hor" : "ver");
    if (menu.m_bAutoHide) el.setAttribute("autohide", "1");
    if (menu.m_bAutoShow) el.setAttribute("autoshow", "1");
    plat::xml::Node shape = el.appendElement("fillshape");
    shape.setAttribute("type", menu.m_nRoundRect == 1 ? "roundrect" : "rect");
    shape.setAttribute("xoff", std::to_string(menu.m_xCorner.m_nValue));
    shape.setAttribute("yoff", std::to_string(menu.m_yCorner.m_nValue));
    plat::xml::Node fill = el.appendElement("filltype");
    fill.setAttribute("alpha", std::to_string(menu.m_nAlpha));
    switch (menu.m_nFillType) {
        case 0:
            fill.setAttribute("type", "solid");
            fill.setAttribute("color", ColorText(menu.m_clrStart));
            break;
        case 1:
            fill.setAttribute("type", "gradient");
            fill.setAttribute("colorstart", ColorText(menu.m_clrStart));
            fill.setAttribute("colorend", ColorText(menu.m_clrEnd));
            break;
        case 2: fill.setAttribute("type", "transparent"); break;
        case 3:
            fill.setAttribute("type", "image");
            fill.setAttribute("imagename", menu.m_sImagePath);
            break;
        case 4:
            fill.setAttribute("type", "hatch");
            fill.setAttribute("colorstart", ColorText(menu.m_clrStart));
            fill.setAttribute("colorend", ColorText(menu.m_clrEnd));
            fill.setAttribute("hatchtype", std::to_string(menu.m_nHatchType));
            break;
        // For other fill types, such as an unset -1, the element carries just its alpha.
        default: break;
    }
    for (auto& lp : menu.m_lines) {
        _CMenuLine& l = *lp;
        plat::xml::Node ln = el.appendElement("menuline");
        SetIf(ln, "id", l.m_sId);
        SetIf(ln, "style", l.m_sStyle);
        // ReadStyle supplies "_menu_start_" again for a submenu line whose function is empty. The
        // clearing changes the menu in memory as well as the file.
        if (l.m_nGroup == 9) l.m_sFunction.clear();
        ln.setAttribute("module", l.m_sModule);
        if (l.m_nGroup == 11 || l.m_nGroup == 12) ln.setAttribute("moduleid", l.m_sModuleId);
        ln.setAttribute("text", l.m_sText);
        ln.setAttribute("function", l.m_sFunction);
        SetIf(ln, "onset", l.m_sOnSet);
        SetIf(ln, "onhover", l.m_sOnHover);
        SetIf(ln, "left", l.m_left.m_sText);
        SetIf(ln, "top", l.m_top.m_sText);
        SetIf(ln, "width", l.m_width.m_sText);
        SetIf(ln, "height", l.m_height.m_sText);
        ln.setAttribute("align", l.m_nAlign == 1 ? "center" : l.m_nAlign == 2 ? "right" : "left");
        ln.setAttribute("valign", l.m_nVAlign == 1 ? "middle" : l.m_nVAlign == 2 ? "bottom" : "top");
        if (l.m_pSubMenu) WriteMenuContent(*l.m_pSubMenu, doc, ln.appendElement("menu"));
        if (l.m_pLeftMenu) WriteMenuContent(*l.m_pLeftMenu, doc, ln.appendElement("leftmenu"));
        if (auto* prog = std::get_if<std::unique_ptr<_CProgParams>>(&l.m_pTarget)) {
            // A program target is written only while the line is still in group 10; after a change
            // of group it stays in memory but not in the file.
            if (*prog && l.m_nGroup == 10) (*prog)->Write(doc, ln);
        } else if (auto* m = std::get_if<std::unique_ptr<_CMenuStyle>>(&l.m_pTarget); m && *m) {
            if (l.m_nGroup == 9 || l.m_nGroup == 11) {
                plat::xml::Node t = ln.appendElement(l.m_nGroup == 9 ? "submenu" : "module");
                t.setAttribute("title", (*m)->m_sMenuTitle);
                t.setAttribute("designfile", (*m)->m_sDesignFile);
                t.setAttribute("designview", (*m)->m_sDesignView);
                t.setAttribute("secdesignview", (*m)->m_sSecDesignView);
                WriteMenuContent(**m, doc, t);
            }
        }
        // A plug-in line names its plug-in by "moduleid"; the element only marks the kind.
        if (l.m_nGroup == 12) ln.appendElement("plugin");
        WriteLooks(l.m_button, ln, "button");
        WriteLooks(l.m_selButton, ln, "selbutton");
    }
}

}  // namespace

// The caller owns the element and chooses its name; the content goes straight into it. Expect
// function texts of submenu lines to be empty afterwards.
void _CMenuStyle::WriteMenu(plat::xml::Document& doc, plat::xml::Node el) {
    WriteMenuContent(*this, doc, el);
}
