// Readers of panels and views.
#include <algorithm>
#include <string>

#include "design/frame.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "readnumbered.h"

namespace {

using design_read::ReadNumbered;

// Gives null both when there is no design frame and when the frame finds no such name, so callers
// that must tell the two apart ask for the frame themselves.
_CViewPanel* FindTemplate(std::string_view name) {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->FindPanelStyle(name) : nullptr;
}

// A missing attribute leaves the field as it was. Values copied from a template or kept from an
// earlier reading survive because of this.
void Store(const plat::xml::Node& el, const char* attr, std::string& field) {
    if (auto v = el.attribute(attr)) field = *v;
}

}  // namespace

// Builds the panel in layers, each over the one before: the parent's button part, the template
// named by "style", the element's own attributes, the parent's lists, and last the element's own
// children. Moving a step changes which source wins. With bKeep the element is read over a panel
// that already has content, as when a later element repeats an id; nested panels come back through
// this same method.
void _CBasicPanelStyle::ReadPanel(const plat::xml::Node& el, const std::string& folder,
                                  const _CBasicPanelStyle* parent, bool bKeep) {
    if (parent) CopyButtonFrom(*parent);
    if (!bKeep) {
        m_backPanels.clear();
        m_sFeedId.clear();
    }
    m_bVisible = 1;
    bool inherits = false;
    if (el.isElement()) {
        if (auto v = el.attribute("style")) {
            // A panel that names itself as its style is skipped without a message, since copying
            // from itself would gain nothing. The error is logged only when a frame exists and
            // does not know the name.
            if (_CViewPanel* t = FindTemplate(*v); t && t != this) {
                m_sStyle = *v;
                // The copy comes before the attributes are read, so that whatever the element
                // states itself overrides the template.
                CopyFrom(*t);
                inherits = true;
            } else if (CDesignFrame* f = GetDesignFrame(); f && !t) {
                f->LogDesignError(plat::strprintf("%s \"%s\": template \"%s\" not found",
                                                  el.name().c_str(),
                                                  el.attributeOr("id", el.attributeOr("module",
                                                      el.attributeOr("name"))).c_str(),
                                                  v->c_str()));
            }
        }
        _CButtonStyle::Read(el, folder, bKeep);
        // Zoom starts from 0 at each reading, even with bKeep or a template, so here it comes from
        // the element's own attribute or not at all.
        m_dZoom = 0.0;
        if (auto v = el.attribute("title")) m_sTitle = m_sCurTitle = *v;
        Store(el, "name", m_sName);
        Store(el, "module", m_sModule);
        Store(el, "onset", m_sOnSet);
        Store(el, "onselect", m_sOnSelect);
        Store(el, "showwhen", m_sShowWhen);
        Store(el, "hidewhen", m_sHideWhen);
        if (auto v = el.attribute("xgap")) m_nXGap = static_cast<int>(plat::leadingInt(*v));
        if (auto v = el.attribute("ygap")) m_nYGap = static_cast<int>(plat::leadingInt(*v));
        Store(el, "id", m_sId);
        if (auto v = el.attribute("zoom")) m_dZoom = plat::leadingDouble(*v);
        if (auto v = el.attribute("spot")) m_nSpot = static_cast<int>(plat::leadingInt(*v));
        // A word not listed here sets 0 and so replaces an inherited animation, whereas an unknown
        // "slidefrom" below leaves the earlier value alone.
        if (auto v = el.attribute("animate"))
            m_nAnimate = *v == "zoom" ? 1 : *v == "slide" ? 2 : *v == "rotate" ? 3 : 0;
        Store(el, "rightpanel", m_sRightPanel);
        Store(el, "uppanel", m_sUpPanel);
        Store(el, "leftpanel", m_sLeftPanel);
        Store(el, "downpanel", m_sDownPanel);
        // Defaults are written only when there is nothing to preserve. On a second reading, or
        // after a template was copied, they would wipe out values that the element simply does not
        // repeat.
        const bool fresh = !bKeep && !inherits;
        if (fresh) m_bAutoHide = m_bAutoShow = m_bAutoSize = 0;
        if (auto v = el.attribute("autohide")) m_bAutoHide = *v == "1";
        if (auto v = el.attribute("autoshow")) m_bAutoShow = *v == "1";
        if (auto v = el.attribute("autosize")) m_bAutoSize = *v == "1";
        if (fresh) m_nSlideFrom = 1;
        if (auto v = el.attribute("slidefrom")) {
            if (*v == "none") m_nSlideFrom = 0;
            else if (*v == "bottom") m_nSlideFrom = 4;
            else if (*v == "right") m_nSlideFrom = 1;
            else if (*v == "top") m_nSlideFrom = 3;
            else if (*v == "left") m_nSlideFrom = 2;
        }
        CDesignFrame* frame = GetDesignFrame();
        // Without a design frame the text passes through untranslated, so panels can still be read
        // before a frame exists.
        auto translate = [frame](const std::string& t) { return frame ? frame->Translate(t) : t; };
        if (fresh) {
            m_nScrollPos = 1;
            m_nScrollPosAlign = 0;
            m_sDataName = translate("[%current%] @!out of! [%total%] @!Items!");
            m_nDataCountPos = 3;
        }
        if (auto v = el.attribute("dataname")) m_sDataName = translate(*v);
        if (auto v = el.attribute("datacountpos"))
            m_nDataCountPos = *v == "none" ? 0 : *v == "left" ? 2 : *v == "right" ? 1 : 3;
        if (auto v = el.attribute("scrollpos")) {
            // An align of -1 means the alignment is not touched: "right" sets position 2 and keeps
            // the alignment, while "righttop" sets position 2 and alignment 3. A word missing from
            // the table changes neither.
            const struct { const char* name; int pos; int align; } kPos[] = {
                {"none", 0, -1}, {"bottom", 1, -1}, {"right", 2, -1}, {"top", 3, -1},
                {"left", 4, -1}, {"righttop", 2, 3}, {"rightmiddle", 2, 5}, {"rightcenter", 2, 5},
                {"lefttop", 4, 3}, {"leftmiddle", 4, 5}, {"leftcenter", 4, 5},
            };
            for (const auto& k : kPos)
                if (*v == k.name) {
                    m_nScrollPos = k.pos;
                    if (k.align >= 0) m_nScrollPosAlign = k.align;
                }
        }
        // Bits are only added. A panel that already has bit 2 and reads "ver" ends with 3, and no
        // value of this attribute takes a bit away.
        if (auto v = el.attribute("canscroll")) {
            if (*v == "ver") m_nFlags |= 1;
            else if (*v == "hor") m_nFlags |= 2;
            else if (*v == "both") m_nFlags |= 3;
        }
        const struct { const char* name; uint32_t bit; } kFlags[] = {
            {"canfocus", 4}, {"canzoom", 8}, {"horwrap", 16}, {"verwrap", 32}, {"autonotify", 64},
        };
        // Only "yes" and "1" count; any other value, "no" included, leaves a bit that is already
        // set as it is.
        for (const auto& k : kFlags)
            if (auto v = el.attribute(k.name); v && (*v == "yes" || *v == "1")) m_nFlags |= k.bit;
    } else {
        _CButtonStyle::Read(el, folder, bKeep);
    }
    // The parent's lists go in before the numbered children are read, so the element's own entries
    // are applied on top of the inherited ones.
    if (parent) {
        // Entry i below this panel's count takes the parent's entry i; further ones append.
        for (size_t i = 0; i < parent->m_texts.size(); ++i) {
            if (i < m_texts.size()) {
                m_texts[i].Inherit(parent->m_texts[i]);
            } else {
                m_texts.emplace_back();
                m_texts.back().CopyFrom(parent->m_texts[i]);
            }
        }
        // Unlike the texts, an entry that already exists goes through CopyFrom rather than
        // Inherit. With one image here and three in the parent, entry 0 is copied over and two are
        // appended; entries beyond the parent's count stay.
        auto merge = [](auto& dst, const auto& src) {
            for (size_t i = 0; i < src.size(); ++i) {
                if (i >= dst.size()) dst.emplace_back();
                dst[i].CopyFrom(src[i]);
            }
        };
        merge(m_images, parent->m_images);
        merge(m_customs, parent->m_customs);
        merge(m_options, parent->m_options);
        merge(m_buttons, parent->m_buttons);
        if (parent->m_pMediaBar) {
            if (!m_pMediaBar) m_pMediaBar = std::make_unique<_CMediaBarStyle>();
            m_pMediaBar->CopyFrom(*parent->m_pMediaBar);
        }
    }
    ReadNumbered(el, "text%d", 20, m_texts, true,
                 [&](_CTextStyle& t, const plat::xml::Node& c) { t.Read(c, folder); });
    // A panel that only styles its caption shows that caption style as its one text.
    if (m_texts.empty() && m_textStyle.m_nSetMask != 0) {
        // This has to wait until the parent's texts and the numbered ones are in, because only
        // then does an empty list mean that no text came from either.
        m_texts.emplace_back();
        m_texts.back().CopyFrom(m_textStyle);
    }
    ReadNumbered(el, "option%d", 20, m_options, true,
                 [&](_COptionStyle& o, const plat::xml::Node& c) { o.ReadOption(c, folder); });
    ReadNumbered(el, "image%d", 20, m_images, true,
                 [&](_CImageStyle& i, const plat::xml::Node& c) { i.Read(c, folder, true); });
    ReadNumbered(el, "button%d", 100, m_buttons, true,
                 [&](_CBasicPanelStyle& b, const plat::xml::Node& c) {
                     // Buttons are full panels read by recursion. They get no parent, so this
                     // panel's texts and images do not flow into them.
                     b.ReadPanel(c, folder, nullptr, false);
                     b.ReadData(c, folder);
                 });
    // Custom elements: every number is tried.
    for (int n = 1; n <= 20; ++n) {
        const plat::xml::Node child = el.firstChildElement(plat::strprintf("custom%d", n));
        if (!child) continue;
        // The number is a position in the list, not a stored key. In a panel with no customs,
        // custom1 and custom3 alone end up as entries 0 and 1.
        if (static_cast<size_t>(n) <= m_customs.size()) {
            m_customs[static_cast<size_t>(n - 1)].Read(child, folder);
        } else {
            _CCustomStyle c;
            c.Read(child, folder);
            m_customs.push_back(std::move(c));
        }
    }
    if (const plat::xml::Node mb = el.firstChildElement("mediabar")) {
        if (!m_pMediaBar) m_pMediaBar = std::make_unique<_CMediaBarStyle>();
        m_pMediaBar->ReadPanel(mb, folder, nullptr, false);
    }
    // The parent's layout is taken only when this panel has no rows yet, and before the element's
    // own layout is read, so that the latter has the last word.
    if (parent && m_design.m_rows.empty()) m_design.CopyFrom(parent->m_design);
    if (const plat::xml::Node layout = el.firstChildElement("layout"))
        m_design.Read(layout, folder, this, true);
    for (int n = 1; n <= 20; ++n) {
        const plat::xml::Node child = el.firstChildElement(plat::strprintf("celltype%d", n));
        // Unlike the custom elements, cell types must be numbered without gaps: with celltype1 and
        // celltype3 present, the loop stops at 2 and the third is not read.
        if (!child) break;
        if (static_cast<size_t>(n) <= m_cellTypes.size()) {
            m_cellTypes[static_cast<size_t>(n - 1)]->ReadPanel(child, folder, nullptr, true);
        } else {
            auto c = std::make_unique<_CBasicPanelStyle>();
            // A new cell type takes this panel as its parent and so starts with its button part,
            // texts, images and layout. That is why cell types are read after all of those. An
            // existing one is read over in place, without a parent.
            c->ReadPanel(child, folder, this, false);
            m_cellTypes.push_back(std::move(c));
        }
    }
    // Fills in missing data sources by position: if the second text of a cell type has no m_sData,
    // it takes that of the panel's second text. Entries with data of their own, and those past the
    // shorter list, are untouched.
    for (auto& c : m_cellTypes) {
        auto fill = [](auto& dst, const auto& src) {
            for (size_t i = 0; i < dst.size() && i < src.size(); ++i)
                if (dst[i].m_sData.empty() && !src[i].m_sData.empty()) dst[i].m_sData = src[i].m_sData;
        };
        fill(c->m_texts, m_texts);
        fill(c->m_images, m_images);
        fill(c->m_options, m_options);
    }
    ReadBackPanels(el, folder);
    if (const plat::xml::Node feed = el.firstChildElement("feed")) {
        m_sFeedId = feed.attributeOr("id");
        // Naming a feed changes the fill type only while it is still -1; one set earlier stands.
        if (m_nFillType == -1) m_nFillType = 2;
        CDesignFrame* f = GetDesignFrame();
        // An id no feed map has keeps the block read before; a known one replaces it.
        if (CFeedMap* map = f ? f->FindFeedMap(m_sFeedId) : nullptr) {
            m_pFeedInfo = std::make_unique<CFeedInfo>();
            m_pFeedInfo->m_sFeedId = m_sFeedId;
            m_pFeedInfo->m_pFeedMap = map;
        }
    }
}

// An element whose id is already in the list is read over that back panel, which keeps its index.
// One without an id can never match and is appended, so running this twice over the same element
// doubles those.
void _CBasicPanelStyle::ReadBackPanels(const plat::xml::Node& el, const std::string& folder) {
    CDesignFrame* f = GetDesignFrame();
    for (const plat::xml::Node& bp : el.childElements("backpanel")) {
        const std::string id = bp.attributeOr("id");
        CBackPanel* match = nullptr;
        if (!id.empty())
            for (auto& b : m_backPanels)
                if (b->m_sId == id) match = b.get();
        if (match) {
            match->ReadSize(bp, folder);
            continue;
        }
        auto b = std::make_unique<CBackPanel>();
        b->ReadSize(bp, folder);
        b->m_bPanelBackPanel = 1;
        // The panel's own m_nIndex is the counter here. Starting at 100, two new back panels get
        // 100 and 101 and the panel is left at 102, so callers that need a certain index on the
        // panel set it again afterwards.
        b->m_nIndex = m_nIndex++;
        b->m_pWnd = f ? f->GetMainWindow() : nullptr;
        m_backPanels.push_back(std::move(b));
    }
}

// Reads the view as a panel, copies its template over that, and then reads its parts. The parts
// come before the layout because layout cells hold plain pointers to them, and many parts live in
// vectors that may move their entries when they grow.
void _CViewPanel::ReadView(const plat::xml::Node& el, const std::string& folder, int mode) {
    m_nIndex = 1;
    ReadPanel(el, folder, nullptr, false);
    // A view reads its back panels itself, after its template (below); the panel reading
    // would otherwise add the anonymous ones twice.
    m_backPanels.clear();
    m_bVisible = 1;
    _CViewPanel* templ = nullptr;
    if (auto v = el.attribute("style"))
        if (_CViewPanel* t = FindTemplate(*v); t && t != this) {
            m_backPanels.clear();
            CopyViewFrom(*t);
            templ = t;
        }
    // CopyViewFrom ran after ReadPanel had read these attributes, so they are applied once more to
    // let the view's own values win over the template's.
    if (auto v = el.attribute("title")) m_sTitle = *v;
    Store(el, "name", m_sName);
    Store(el, "desc", m_sDesc);
    if (auto v = el.attribute("type")) {
        if (*v == "main") m_nViewType = 1;
        else if (*v == "data1") m_nViewType = 2;
        else if (*v == "data2") m_nViewType = 3;
        else if (*v == "data3") m_nViewType = 4;
    }
    Store(el, "module", m_sModule);
    Store(el, "onset", m_sOnSet);
    Store(el, "onselect", m_sOnSelect);

    if (const plat::xml::Node settings = el.firstChildElement("settings"))
        for (auto& [name, value] : settings.attributes()) {
            CAttrVal a;
            a.m_sName = name;
            a.m_sValue = value;
            m_settings.push_back(std::move(a));
        }

    // This is only a start number for what ReadPanel numbers inside the title. The title's lasting
    // index is taken from the view's counter afterwards; the details, new panels, new buttons, new
    // menu bars and video image follow the same pattern with other start numbers.
    m_title.m_nIndex = 100;
    if (const plat::xml::Node t = el.firstChildElement("title"))
        m_title.ReadPanel(t, folder, nullptr, false);
    m_title.m_nIndex = m_nIndex++;

    // The number in the element name is the index: "details" is entry 0 and "details3" is entry 3.
    // If only details3 exists, the list grows to four and entries 0 to 2 are blank panels.
    // RelinkLayout relies on this mapping.
    auto readDetails = [&](const plat::xml::Node& child, size_t n) {
        if (n < m_details.size()) {
            m_details[n].m_nIndex = 200 + static_cast<int>(n);
            m_details[n].ReadPanel(child, folder, nullptr, false);
            m_details[n].m_nIndex = m_nIndex++;
            return;
        }
        m_details.resize(n + 1);
        m_details[n].m_nIndex = 200 + static_cast<int>(n);
        m_details[n].ReadPanel(child, folder, nullptr, false);
        m_details[n].m_nIndex = m_nIndex++;
    };
    if (const plat::xml::Node d = el.firstChildElement("details")) readDetails(d, 0);
    for (size_t n = 1; n <= 10; ++n)
        if (const plat::xml::Node d = el.firstChildElement(plat::strprintf("details%zu", n)))
            readDetails(d, n);

    int i = 0;
    // These panels share m_details with the numbered ones and are appended behind them. Reading
    // them earlier would let them take the slots that the numbers stand for.
    for (const plat::xml::Node& child : el.childElements("panel")) {
        const std::string id = child.attributeOr("id");
        _CBasicPanelStyle* match = nullptr;
        if (!id.empty())
            for (auto& d : m_details)
                if (!d.m_sId.empty() && d.m_sId == id) {
                    match = &d;
                    break;
                }
        if (match) {
            match->ReadPanel(child, folder, nullptr, true);
        } else {
            _CBasicPanelStyle p;
            p.m_nIndex = 300 + i;
            p.ReadPanel(child, folder, nullptr, false);
            if (auto s = child.attribute("style"))
                if (_CViewPanel* t = FindTemplate(*s); t && !t->m_details.empty()) {
                    // The copy of the style's first details panel could bring along that panel's
                    // id. The own id is put back because later "panel" elements and layout cells
                    // find the panel by it.
                    const std::string keepId = p.m_sId;
                    p.CopyFrom(t->m_details[0]);
                    p.m_sId = keepId;
                }
            p.m_nIndex = m_nIndex++;
            m_details.push_back(std::move(p));
        }
        ++i;
    }

    i = 0;
    for (const plat::xml::Node& child : el.childElements("button")) {
        const std::string id = child.attributeOr("id");
        _CBasicPanelStyle* match = nullptr;
        if (!id.empty())
            for (auto& b : m_viewButtons)
                if (!b.m_sId.empty() && b.m_sId == id) {
                    match = &b;
                    break;
                }
        _CBasicPanelStyle fresh;
        // The reference lets both cases share the code below. For a new button it refers to the
        // local one, which is moved into the list at the very end, so b must not be used after
        // that.
        _CBasicPanelStyle& b = match ? *match : fresh;
        if (match) {
            b.ReadPanel(child, folder, nullptr, true);
        } else {
            b.m_nIndex = 600 + i;
            b.ReadPanel(child, folder, nullptr, false);
        }
        if (auto s = child.attribute("style"))
            if (_CViewPanel* t = FindTemplate(*s))
                for (size_t k = 0; k < 2 && k < t->m_cellTypes.size(); ++k) {
                    if (k < b.m_cellTypes.size()) {
                        b.m_cellTypes[k]->CopyFrom(*t->m_cellTypes[k]);
                    } else {
                        auto c = std::make_unique<_CBasicPanelStyle>();
                        c->CopyFrom(*t->m_cellTypes[k]);
                        b.m_cellTypes.push_back(std::move(c));
                    }
                }
        b.ReadData(child, folder);
        if (!match) {
            b.m_nIndex = m_nIndex++;
            m_viewButtons.push_back(std::move(fresh));
        }
        ++i;
    }

    i = 0;
    for (const plat::xml::Node& child : el.childElements("menubar")) {
        const std::string id = child.attributeOr("id");
        _CMenuStyle* match = nullptr;
        for (auto& m : m_menuBars)
            if (!id.empty() && m->m_sId == id) {
                match = m.get();
                break;
            }
        if (match) {
            match->ReadStyle(child, folder, nullptr, 0);
        } else {
            // Menu bars are held by pointer, so their addresses stay valid while the list grows,
            // unlike those of the panels and buttons.
            auto m = std::make_unique<_CMenuStyle>();
            m->m_nIndex = 500 + i;
            m->ReadStyle(child, folder, nullptr, 0);
            m->m_nIndex = m_nIndex++;
            m_menuBars.push_back(std::move(m));
        }
        ++i;
    }

    // The outer element is read into entry 0, and its first "viewtype" is read over the same
    // entry. Each further one starts from a reset panel that shares only the id, and the module if
    // given. From an empty list, a main panel with three view types gives three entries with start
    // numbers 300, 301 and 302.
    auto readTypes = [&](const plat::xml::Node& panel, std::vector<_CBasicPanelStyle>& list,
                         int base, const char* name, const std::string* module) {
        if (list.empty()) list.emplace_back();
        list[0].Reset();
        list[0].m_nIndex = base;
        // Name and module are set before ReadPanel so that they act as defaults which the
        // element's own attributes replace.
        list[0].m_sName = name;
        if (module) list[0].m_sModule = *module;
        list[0].ReadPanel(panel, folder, nullptr, false);
        int k = 0;
        for (const plat::xml::Node& vt : panel.childElements("viewtype")) {
            if (k != 0) {
                _CBasicPanelStyle scratch;
                scratch.Reset();
                scratch.m_sId = list[0].m_sId;
                scratch.m_sName = vt.attributeOr("name");
                scratch.m_nIndex = base + k;
                if (module) scratch.m_sModule = *module;
                list.push_back(std::move(scratch));
            } else {
                // A first view type without a name keeps the one entry 0 already has, from the
                // outer element or the default; later ones start with an empty name.
                list[0].m_sName = vt.attributeOr("name", list[0].m_sName);
            }
            if (_CBasicPanelStyle* entry = ItemAt(list, k)) entry->ReadPanel(vt, folder, nullptr, false);
            ++k;
        }
    };
    if (const plat::xml::Node mp = el.firstChildElement("mainpanel"))
        readTypes(mp, m_mainPanels, 300, "_defview_", nullptr);
    if (const plat::xml::Node dp = el.firstChildElement("datapanel")) {
        const std::string module = dp.attributeOr("datamodule");
        readTypes(dp, m_dataPanels, 800, "_defview1_", &module);
    }

    m_videoImage.m_nIndex = 400;
    if (const plat::xml::Node v = el.firstChildElement("videoimage"))
        m_videoImage.ReadPanel(v, folder, nullptr, false);
    m_videoImage.m_nIndex = m_nIndex++;

    if (const plat::xml::Node c = el.firstChildElement("capturearea")) {
        const char* names[] = {"left", "top", "width", "height"};
        for (int k = 0; k < 4; ++k)
            if (auto v = c.attribute(names[k])) m_captureArea[k].SetText(*v);
    }

    if (const plat::xml::Node menu = el.firstChildElement("menu"))
        m_menu.ReadStyle(menu, folder, templ, mode);

    const plat::xml::Node layout = el.firstChildElement("layout");
    if (layout) m_design.Read(layout, folder, this, false);
    // A layout taken over from a template can still point at the template's parts, so its cells
    // are aimed at this view's own. A layout of its own needs this only when it asks to inherit.
    if (!layout || plat::leadingInt(layout.attributeOr("inherit")) == 1) RelinkLayout();

    int maxIndex = 0;
    CDesignFrame* frame = GetDesignFrame();
    for (const plat::xml::Node& bp : el.childElements("backpanel")) {
        const std::string id = bp.attributeOr("id");
        bool matched = false;
        // The search goes on after a match, so each back panel carrying that id is read again, not
        // just the first.
        for (auto& b : m_backPanels) {
            maxIndex = std::max(maxIndex, b->m_nIndex);
            if (!id.empty() && b->m_sId == id) {
                b->ReadSize(bp, folder);
                matched = true;
            }
        }
        if (matched) continue;
        auto b = std::make_unique<CBackPanel>();
        b->ReadSize(bp, folder);
        b->m_bPanelBackPanel = 1;
        b->m_nIndex = maxIndex;
        b->m_pWnd = frame ? frame->GetMainWindow() : nullptr;
        m_backPanels.push_back(std::move(b));
    }
}

// Finds each cell's target again from its kind and id. It must run after the last change to the
// part lists, since the pointers it stores would dangle if a vector moved its entries.
void _CViewPanel::RelinkLayout() {
    auto byId = [](auto& list, const std::string& id) -> _CBasicPanelStyle* {
        for (auto& p : list)
            if (p.m_sId == id) return &p;
        return nullptr;
    };
    // "details" followed by a number from 1: the numbered details panel; -1 otherwise.
    auto detailsNumber = [](const std::string& k) {
        if (k.size() <= 7 || k.compare(0, 7, "details") != 0) return -1;
        for (size_t i = 7; i < k.size(); ++i)
            if (k[i] < '0' || k[i] > '9') return -1;
        const int64_t n = plat::leadingInt(std::string_view(k).substr(7));
        // Formatting the number again and comparing lets only the plain spelling through:
        // "details01" gives 1, which prints as "details1" and is refused, and "details0" fails the
        // lower bound. The upper bound keeps the cast to int in range.
        if (n < 1 || n > 1000 || k != plat::strprintf("details%d", static_cast<int>(n))) return -1;
        return static_cast<int>(n);
    };
    // A cell that names an entry the view does not have shows nothing; the design is told,
    // and the rest of the view and of its file are read on.
    auto entry = [&](auto& list, int index, const std::string& kind) -> _CBasicPanelStyle* {
        _CBasicPanelStyle* p = ItemAt(list, index);
        if (!p)
            if (CDesignFrame* f = GetDesignFrame())
                f->LogDesignError(plat::strprintf(
                    "view \"%s\": layout cell \"%s\" names entry %d of %zu", m_sModule.empty()
                        ? m_sName.c_str() : m_sModule.c_str(), kind.c_str(), index, list.size()));
        return p;
    };
    // The pointer passed in is the fallback. It survives for an unknown kind and for a panel,
    // button or menu bar whose id is not found, while a kind that goes by index gets null when the
    // entry is missing.
    auto relink = [&](const std::string& k, const std::string& id, _CBasicPanelStyle* p) -> _CBasicPanelStyle* {
        if (k == "title") p = &m_title;
        else if (k == "mainpanel") p = entry(m_mainPanels, m_nMainPanel, k);
        else if (k == "datapanel") p = entry(m_dataPanels, m_nDataPanel, k);
        else if (k == "menu") p = &m_menu;
        else if (k == "tv") {
            p = &m_tvPanel;
            m_bShowsTV = 1;
        } else if (k == "previewtv") p = &m_tvPanel;
        else if (k == "details") p = entry(m_details, 0, k);
        else if (const int n = detailsNumber(k); n > 0) p = entry(m_details, n, k);
        else if (k == "videoimage") p = &m_videoImage;
        else if (k == "panel") { if (auto* m = byId(m_details, id)) p = m; }
        else if (k == "button") { if (auto* m = byId(m_viewButtons, id)) p = m; }
        else if (k == "menubar") {
            for (auto& m : m_menuBars)
                if (m->m_sId == id) {
                    p = m.get();
                    break;
                }
        }
        return p;
    };
    // Cells are looked up even if they had no target before; the free elements below are looked up
    // only when they already had one.
    for (auto& row : m_design.m_rows)
        for (_CColStyle& cell : row->m_cols) cell.m_pElement = relink(cell.m_sKind, cell.m_sId, cell.m_pElement);
    // The free elements of a layout taken over from a style name the style's panels too.
    for (auto& fe : m_design.m_elements)
        if (fe->m_pElement) fe->m_pElement = relink(fe->m_sData, fe->m_sDataId, fe->m_pElement);
}
