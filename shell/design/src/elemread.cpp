// Readers of the elements of panels: fill-and-border parts, pictures, custom elements,
// options, element-property attributes, back panels and layouts.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "design/colors.h"
#include "design/frame.h"
#include "design/records.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "readnumbered.h"
#include "designhelpers.h"

namespace {

using design_read::ReadNumbered;

int Num(std::string_view v) { return static_cast<int>(plat::leadingInt(v)); }

// Without a design frame the text is used as written.
std::string Translate(const std::string& text) {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->Translate(text) : text;
}

// Without a design frame the line is dropped.
void LogFault(const std::string& line) {
    if (CDesignFrame* f = GetDesignFrame()) f->LogDesignError(line);
}

// A colour attribute: its text as written, and the colour when the text (or the named
// value it refers to) has a comma.
void ReadColorAttr(const plat::xml::Node& el, const char* attr, std::string& text,
                   plat::Color& color) {
    // A missing attribute leaves text and colour as they were, so earlier values survive. If
    // "@baseColor" names the value "10,20,30", the text stays "@baseColor" and the colour is made
    // from "10,20,30". A value without a comma changes the text only.
    auto v = el.attribute(attr);
    if (!v) return;
    text = *v;
    std::string value = *v;
    if (!value.empty() && value[0] == '@')
        if (const CAttrVal* nv = FindNamed(value)) value = nv->m_sValue;
    if (value.find(',') != std::string::npos) color = NamedColorValue(value);
}

// The results are separate bits, because _CDesignStyle::Read combines those of a row's cells with
// OR: one "Auto" cell and one "*" cell give 1 | 4 = 5. Any other text, such as "120", gives 2. The
// comparison is exact, including case.
int SpaceType(std::string_view v, int current) {
    if (v == "Auto") return 1;
    if (v == "*") return 4;
    (void)current;
    return 2;
}

// Any other word gives 0, so an attribute that is present but not recognised resets the alignment
// instead of keeping it.
int HAlign(std::string_view v) { return v == "center" ? 1 : v == "right" ? 2 : 0; }
int VAlign(std::string_view v) { return v == "middle" ? 1 : v == "bottom" ? 2 : 0; }

void ReadScroll(const plat::xml::Node& el, int& type, int& pos, int& speed, int& d1, int& d2) {
    // Naming a scroll type also restarts the position and sets the speed to 1000. A word that is
    // none of the four keeps the earlier type but still resets those two.
    if (auto v = el.attribute("scrolltype")) {
        speed = 1000;
        if (*v == "left") type = 1;
        else if (*v == "right") type = 2;
        else if (*v == "up") type = 3;
        else if (*v == "down") type = 4;
        pos = 0;
    }
    // Read after the type, so that a given speed replaces the 1000 set above.
    if (auto v = el.attribute("scrollspeed")) speed = Num(*v);
    // "500;2000" sets the delays to 500 and 2000. Without a semicolon, "500" sets the first and
    // leaves the second alone.
    if (auto v = el.attribute("scrolldelays")) {
        const size_t semi = v->find(';');
        d1 = Num(std::string_view(*v).substr(0, semi));
        if (semi != std::string::npos) d2 = Num(std::string_view(*v).substr(semi + 1));
    }
}

}  // namespace

// Turns a picture name from the design into a path. With folder "skin", "\images\a.png" becomes
// "/images/a.png", then "images/a.png", and finally "skin/images/a.png". A name starting with '@'
// is first replaced by its named value, if there is one, and all later steps work on that value.
std::string ResolvePictureName(std::string_view name, const std::string& folder) {
    std::string n(name);
    if (!n.empty() && n[0] == '@')
        if (const CAttrVal* nv = FindNamed(n)) n = nv->m_sValue;
    // An empty name must stay empty; otherwise the last line would turn it into the bare folder
    // path.
    if (n.empty()) return n;
    if (n.size() > 1 && n[1] == ':') return n;  // a drive path stays as written
    // Comes after the drive test, so drive paths keep their backslashes, and before the test for a
    // leading slash, which then covers both kinds.
    n = plat::replaceAll(n, "\\", "/");
    // Each '~' stands for the design folder, and the folder argument is then not used. Without a
    // frame the '~' is simply removed.
    if (n.find('~') != std::string::npos) {
        CDesignFrame* f = GetDesignFrame();
        return plat::replaceAll(n, "~", f ? f->GetDesignFolder(true) : std::string());
    }
    // A leading slash does not make the name absolute: one is dropped and the rest is taken
    // relative to the folder.
    if (!n.empty() && n[0] == '/') n.erase(0, 1);
    return folder.empty() ? n : folder + "/" + n;
}

// --- fill-and-border part ---------------------------------------------------------------

void _CButtonStyle::Read(const plat::xml::Node& el, const std::string& folder, bool bKeep) {
    (void)bKeep;
    // Reading a part makes it visible, even when the element has no content. In contrast,
    // m_bDefined is set below only when one of the child elements text, border, fillshape or
    // filltype is present.
    m_bVisible = 1;
    if (el.isElement()) {
        if (auto v = el.attribute("xgap")) m_nXGap = Num(*v);
        if (auto v = el.attribute("ygap")) m_nYGap = Num(*v);
        if (auto v = el.attribute("id")) m_sId = *v;
        if (auto v = el.attribute("text")) m_sText = Translate(*v);
        if (auto v = el.attribute("function")) m_sFunction = *v;
    }
    if (const plat::xml::Node t = el.firstChildElement("text")) {
        m_bDefined = 1;
        m_textStyle.Read(t, folder);
    }
    if (const plat::xml::Node b = el.firstChildElement("border")) {
        m_bDefined = 1;
        if (auto v = b.attribute("width")) m_nBorderSize = Num(*v);
        ReadColorAttr(b, "color", m_sBorderColor, m_clrBorder);
    }
    // Read after "border", and it writes the same border fields. If both elements give a size or
    // colour, the one from "fillshape" stands.
    if (const plat::xml::Node s = el.firstChildElement("fillshape")) {
        m_bDefined = 1;
        if (auto v = s.attribute("type")) m_nRoundRect = *v == "roundrect" ? 1 : 0;
        // An empty offset is ignored, so the earlier corner value stays.
        if (auto v = s.attribute("xoff"); v && !v->empty()) m_xCorner.SetText(*v);
        if (auto v = s.attribute("yoff"); v && !v->empty()) m_yCorner.SetText(*v);
        if (auto v = s.attribute("shadowsize")) m_nShadowSize = Num(*v);
        ReadColorAttr(s, "shadowcolor", m_sShadowColor, m_clrShadow);
        if (auto v = s.attribute("bordersize")) m_nBorderSize = Num(*v);
        ReadColorAttr(s, "bordercolor", m_sBorderColor, m_clrBorder);
    }
    if (const plat::xml::Node f = el.firstChildElement("filltype")) {
        m_bDefined = 1;
        // Alpha applies to every fill type, so it is read before the type is examined. A type that
        // matches no branch below leaves m_nFillType unchanged.
        if (auto v = f.attribute("alpha")) m_nAlpha = Num(*v);
        const std::string type = f.attributeOr("type");
        // Shared by the gradient and hatch branches, the two fills that read a direction here.
        auto direction = [&] {
            if (auto v = f.attribute("direction")) m_nDirection = *v == "hor" ? 1 : 0;
        };
        if (type == "gradient") {
            m_nFillType = 1;
            ReadColorAttr(f, "colorstart", m_sColorStart, m_clrStart);
            ReadColorAttr(f, "colorend", m_sColorEnd, m_clrEnd);
            direction();
        } else if (type == "hatch") {
            m_nFillType = 4;
            // A hatch accepts two pairs of attribute names. The choice goes by presence,
            // separately for each colour, so "backcolor" is ignored as soon as "colorstart"
            // exists.
            ReadColorAttr(f, f.hasAttribute("colorstart") ? "colorstart" : "backcolor",
                          m_sColorStart, m_clrStart);
            ReadColorAttr(f, f.hasAttribute("colorend") ? "colorend" : "forecolor", m_sColorEnd,
                          m_clrEnd);
            direction();
            // Reset first, so a hatch type from an earlier read does not carry over when the
            // attribute is absent.
            m_nHatchType = 0;
            if (auto v = f.attribute("hatchtype")) m_nHatchType = Num(*v);
        } else if (type == "transparent") {
            m_nFillType = 2;
        } else if (type == "solid") {
            m_nFillType = 0;
            ReadColorAttr(f, "color", m_sColorStart, m_clrStart);
        } else if (type == "image") {
            if (auto v = f.attribute("imagename")) {
                // The old picture is dropped before the new one is fetched. If the fetch fails,
                // the new path is stored, no picture is held and the fill type keeps its earlier
                // value; type 3 is set only together with a picture.
                m_pImage.reset();
                m_sImagePath = ResolvePictureName(*v, folder);
                CDesignFrame* frame = GetDesignFrame();
                if (auto img = frame ? frame->GetCachedImage(m_sImagePath) : nullptr) {
                    // The release and the true flag hand the picture over to m_pImage, which owns
                    // it from here on. ReadData passes false for pictures that are owned
                    // elsewhere.
                    m_pImage.reset(img.release(), true);
                    m_nFillType = 3;
                }
            }
        }
    }
}

// --- elements -----------------------------------------------------------------------------

void _CImageStyle::Read(const plat::xml::Node& el, const std::string& folder, bool bMatrix) {
    if (auto v = el.attribute("alpha")) m_nAlpha = Num(*v);
    // The matrix is read only when the caller allows it; options read their images with this
    // turned off.
    if (auto v = el.attribute("matrix"); v && bMatrix) {
        m_nFlags |= 1;
        int i = 0;
        for (const std::string& piece : plat::split(*v, ',', true)) {
            // Stops at an empty piece or after six numbers, so index 5 is the last one written.
            // With fewer numbers the remaining entries keep their values, although the flag is
            // already set.
            if (piece.empty() || i >= 6) break;
            m_fMatrix[i++] = static_cast<float>(plat::leadingDouble(piece));
        }
    }
    // Only the number 1 turns this on; any other value turns it off.
    if (auto v = el.attribute("keepscale")) m_bKeepScale = Num(*v) == 1 ? 1 : 0;
    // Only the resolved name is stored here; the picture itself is not fetched by this method.
    if (auto v = el.attribute("imagename")) m_sImageName = ResolvePictureName(*v, folder);
    if (auto v = el.attribute("data")) m_sData = Translate(*v);
    ReadScroll(el, m_nScrollType, m_nScrollPos, m_nScrollSpeed, m_nScrollDelay1, m_nScrollDelay2);
}

void _CCustomStyle::Read(const plat::xml::Node& el, const std::string& folder) {
    (void)folder;
    if (auto v = el.attribute("align")) m_nAlign = HAlign(*v);
    if (auto v = el.attribute("valign")) m_nVAlign = VAlign(*v);
    // Every attribute is kept as a pair, including the two alignments read above. Those without a
    // field, such as "type" and "capindex", are stored only here. Pairs are appended without
    // looking for duplicates, so reading into the same object twice adds them again.
    for (auto& [name, value] : el.attributes()) {
        CAttrVal a;
        a.m_sName = name;
        a.m_sValue = value;
        m_arrAttrs.push_back(std::move(a));
    }
}

void _COptionStyle::ReadOption(const plat::xml::Node& el, const std::string& folder) {
    // Without an element the option keeps all it had. Empty "data" and "id" values are likewise
    // ignored below and don't wipe earlier ones.
    if (!el.isElement()) return;
    if (auto v = el.attribute("data"); v && !v->empty()) m_sData = Translate(*v);
    if (auto v = el.attribute("id"); v && !v->empty()) m_sId = *v;
    ReadNumbered(el, "text%d", 20, m_texts, false,
                 [&](_CTextStyle& t, const plat::xml::Node& c) { t.Read(c, folder); });
    ReadNumbered(el, "image%d", 20, m_images, false,
                 [&](_CImageStyle& t, const plat::xml::Node& c) { t.Read(c, folder, false); });
    // A button is read as a whole panel. ReadData must follow ReadPanel because it fills only
    // elements that are already in the lists.
    ReadNumbered(el, "button%d", 100, m_buttons, true,
                 [&](_CBasicPanelStyle& b, const plat::xml::Node& c) {
                     b.ReadPanel(c, folder, nullptr, false);
                     b.ReadData(c, folder);
                 });
    ReadNumbered(el, "custom%d", 20, m_customs, false,
                 [&](_CCustomStyle& t, const plat::xml::Node& c) { t.Read(c, folder); });
}

// Fills existing texts, images and options from attributes with dotted names. For example,
// "text2.data" sets the text of the second text style in this panel and in each of its cell types.
// Numbers start at 1, and a number beyond the end of a list is passed over for that panel without
// a message.
void _CBasicPanelStyle::ReadData(const plat::xml::Node& el, const std::string& folder) {
    CDesignFrame* frame = GetDesignFrame();
    // The picture a value names, fetched once for every element that takes it; the
    // elements do not own it.
    struct Picture {
        std::string name;
        std::shared_ptr<plat::Image> image;
    };
    // Without a frame the name is still resolved, but the picture stays null.
    auto fetch = [&](const std::string& value) {
        Picture pic{ResolvePictureName(value, folder), nullptr};
        if (frame) pic.image = frame->GetCachedImage(pic.name);
        return pic;
    };
    // The false flag means that the element only points to the picture. It relies on m_dataImages
    // to keep it alive.
    auto give = [](_CImageStyle& img, const Picture& pic) {
        img.m_sImageName = pic.name;
        img.m_pImage.reset(pic.image.get(), false);
    };
    // "text12" with the prefix "text" gives 12. A different prefix gives 0, which the lookup below
    // rejects.
    auto numberAfter = [](std::string_view text, std::string_view prefix) {
        return text.rfind(prefix, 0) == 0 ? Num(text.substr(prefix.size())) : 0;
    };
    // Turns a number counted from 1 into a pointer, or null when it is out of range. In a list of
    // three, 3 gives index 2 and 4 gives null.
    auto entry = [](auto& list, int n) -> decltype(&list[0]) {
        return n >= 1 && static_cast<size_t>(n) <= list.size() ? &list[static_cast<size_t>(n - 1)]
                                                               : nullptr;
    };
    // Covers this panel and its direct cell types; it does not go down into cell types of those.
    auto eachPanel = [&](auto&& apply) {
        apply(*this);
        for (auto& c : m_cellTypes) apply(*c);
    };
    for (auto& [name, value] : el.attributes()) {
        const size_t dot = name.find('.');
        // Names without a dot are ordinary attributes of the element and do not address a part.
        if (dot == std::string::npos) continue;
        const std::string_view head = std::string_view(name).substr(0, dot);
        if (head.rfind("text", 0) == 0) {
            const int n = numberAfter(head, "text");
            eachPanel([&](_CBasicPanelStyle& p) {
                if (_CTextStyle* t = entry(p.m_texts, n)) t->m_sText = value;
            });
        } else if (head.rfind("image", 0) == 0) {
            const int n = numberAfter(head, "image");
            // Tested before the fetch, so an unusable number does not load a picture.
            if (n < 1) continue;
            const Picture pic = fetch(value);
            // This entry owns the picture that the elements merely point to. Removing it while
            // they are in use would leave them with dangling pointers.
            m_dataImages.push_back(pic.image);
            eachPanel([&](_CBasicPanelStyle& p) {
                if (_CImageStyle* i = entry(p.m_images, n)) give(*i, pic);
            });
        } else if (head.rfind("option", 0) == 0) {
            const int n = numberAfter(head, "option");
            if (n < 1) continue;
            // Takes the piece between the first and second dot. For "option2.text1.data" the head
            // is "option2" and this becomes "text1"; for "option2.data" it is "data".
            std::string_view sub = std::string_view(name).substr(dot + 1);
            if (const size_t d = sub.find('.'); d != std::string_view::npos) sub = sub.substr(0, d);
            if (sub == "data") {
                eachPanel([&](_CBasicPanelStyle& p) {
                    if (_COptionStyle* o = entry(p.m_options, n)) o->m_sData = value;
                });
            } else if (sub.rfind("text", 0) == 0) {
                const int m = numberAfter(sub, "text");
                eachPanel([&](_CBasicPanelStyle& p) {
                    if (_COptionStyle* o = entry(p.m_options, n))
                        if (_CTextStyle* t = entry(o->m_texts, m)) t->m_sText = value;
                });
            } else if (sub.rfind("image", 0) == 0) {
                const int m = numberAfter(sub, "image");
                if (m < 1) continue;
                const Picture pic = fetch(value);
                // Pictures inside options need the same owner as the panel's own images, for the
                // same reason.
                m_dataImages.push_back(pic.image);
                eachPanel([&](_CBasicPanelStyle& p) {
                    if (_COptionStyle* o = entry(p.m_options, n))
                        if (_CImageStyle* i = entry(o->m_images, m)) give(*i, pic);
                });
            }
        }
    }
}

// Reads the element as a panel first and the four placement texts afterwards, so these attributes
// have the last word. Missing ones leave the text as it is.
void CBackPanel::ReadSize(const plat::xml::Node& el, const std::string& folder) {
    ReadPanel(el, folder, nullptr, false);
    if (auto v = el.attribute("left")) m_left.m_sText = *v;
    if (auto v = el.attribute("top")) m_top.m_sText = *v;
    if (auto v = el.attribute("width")) m_width.m_sText = *v;
    if (auto v = el.attribute("height")) m_height.m_sText = *v;
}

// --- layouts ------------------------------------------------------------------------------

namespace {

// Binds a cell or free element to a view's part by its keyword; false when the target
// does not exist.
template <class Cell>
bool BindView(Cell& cell, const std::string& key, const std::string& id, _CViewPanel& v) {
    // Returns the first entry with the id. Empty ids are never matched, so a cell without an id
    // can't pick up a panel that has none either.
    auto byId = [&](auto& list) -> _CBasicPanelStyle* {
        for (auto& p : list)
            if (!p.m_sId.empty() && p.m_sId == id) return &p;
        return nullptr;
    };
    // Stays null when the named part does not exist. "details" asks for index 0 and "details3" for
    // index 3, with nothing subtracted, unlike the numbered elements in BindPanel.
    _CBasicPanelStyle* target = nullptr;
    if (key == "title") target = &v.m_title;
    else if (key == "mainpanel") target = ItemAt(v.m_mainPanels, v.m_nMainPanel);
    else if (key == "datapanel") target = ItemAt(v.m_dataPanels, v.m_nDataPanel);
    else if (key == "menu") target = &v.m_menu;
    else if (key == "tv") {
        // "tv" and "previewtv" bind the same panel, but only "tv" marks the view as showing
        // television.
        target = &v.m_tvPanel;
        v.m_bShowsTV = 1;
    } else if (key == "previewtv") target = &v.m_tvPanel;
    else if (key == "details") target = ItemAt(v.m_details, 0);
    else if (key.rfind("details", 0) == 0 && key.size() > 7)
        target = ItemAt(v.m_details, Num(std::string_view(key).substr(7)));
    else if (key == "videoimage") target = &v.m_videoImage;
    else if (key == "panel") target = byId(v.m_details);
    else if (key == "button") target = byId(v.m_viewButtons);
    else if (key == "menubar") {
        // The loop runs to the end, so among bars with the same id the last one is taken.
        for (auto& m : v.m_menuBars)
            if (!m->m_sId.empty() && m->m_sId == id) target = m.get();
    } else {
        return true;  // not a keyword of a view: nothing to bind
    }
    // Returns before the cell is touched, so a binding made by an earlier keyword survives a
    // failed one.
    if (!target) return false;
    cell.m_pElement = target;
    return true;
}

// The panel that a cell or free element finally shows takes its alignments.
template <class Cell>
void HandAlignment(const Cell& cell) {
    // Cells of panel layouts are bound by index and may have no element. The alignment is written
    // into the panel itself, so if two cells show the same panel, the one handled last decides.
    if (!cell.m_pElement) return;
    cell.m_pElement->m_nAlign = cell.m_nAlign;
    cell.m_pElement->m_nVAlign = cell.m_nVAlign;
}

// Binds a cell or free element to one of a panel's own elements by index.
template <class Cell>
bool BindPanel(Cell& cell, const std::string& key, _CBasicPanelStyle& p) {
    if (key == "mediabar") {
        cell.m_nMediaBar = 0;
        return true;
    }
    // Pairs each prefix with the cell field that takes the index and with the size of the matching
    // list, so one loop serves all five kinds.
    const struct {
        const char* prefix;
        int Cell::*field;
        size_t count;
    } kinds[] = {
        {"text", &Cell::m_nText, p.m_texts.size()},
        {"custom", &Cell::m_nCustom, p.m_customs.size()},
        {"image", &Cell::m_nImage, p.m_images.size()},
        {"option", &Cell::m_nOption, p.m_options.size()},
        {"button", &Cell::m_nButton, p.m_buttons.size()},
    };
    for (const auto& k : kinds) {
        const size_t len = std::char_traits<char>::length(k.prefix);
        // A bare "text" without a number is not treated as an element and falls through to the
        // end.
        if (key.rfind(k.prefix, 0) != 0 || key.size() == len) continue;
        const int n = Num(std::string_view(key).substr(len));
        // With three images "image3" stores index 2. With only two it returns false, and the
        // caller logs the fault.
        if (n < 1 || static_cast<size_t>(n) > k.count) return false;
        cell.*k.field = n - 1;
        return true;
    }
    // An unknown name binds nothing but is not a fault.
    return true;
}

// Where a cell's child keyword stands when a cell holds several: the keywords bind in this
// order, so a later one wins; of numbered ones of one kind the lowest number binds last and
// wins. Names that are no keyword come first (they bind nothing).
std::pair<int, int> BindOrder(const std::string& key, bool bPanelLayout) {
    // The position in the list is the rank. The empty string at index 7 holds the place of
    // numbered "details" keywords, which are matched separately below, so inserting or removing
    // names shifts that rank.
    static const char* const kView[] = {"title", "mainpanel", "datapanel", "menu", "tv", "previewtv",
                                        "details", "", "videoimage", "panel", "button", "menubar"};
    static const char* const kPanel[] = {"text", "custom", "image", "option", "button"};
    auto numbered = [&](const char* prefix) {
        const size_t len = std::char_traits<char>::length(prefix);
        return key.size() > len && key.rfind(prefix, 0) == 0 ? Num(std::string_view(key).substr(len)) : 0;
    };
    if (bPanelLayout) {
        if (key == "mediabar") return {5, 0};
        for (int i = 0; i < 5; ++i)
            if (const int n = numbered(kPanel[i]); n > 0) return {i, -n};
        // Negating the number puts higher ones first in an ascending sort: "text2" gives {0, -2}
        // and "text1" gives {0, -1}, so "text1" binds last. This line handles names that match no
        // element.
        return {-1, 0};
    }
    for (int i = 0; i < 12; ++i)
        if (*kView[i] && key == kView[i]) return {i, 0};
    if (const int n = numbered("details"); n > 0) return {7, -n};
    return {-1, 0};
}

// Sets only what the element states. A cell that was filled from its column definition therefore
// keeps the values it does not override.
template <class Def>
void ReadPlacement(const plat::xml::Node& el, Def& d) {
    if (auto v = el.attribute("width")) d.m_width.SetText(*v);
    if (auto v = el.attribute("height")) d.m_height.SetText(*v);
    if (auto v = el.attribute("left")) d.m_left.SetText(*v);
    if (auto v = el.attribute("top")) d.m_top.SetText(*v);
    if (auto v = el.attribute("align")) d.m_nAlign = HAlign(*v);
    if (auto v = el.attribute("valign")) d.m_nVAlign = VAlign(*v);
}

// Used for column definitions and for cells alike. The text of "space" is kept beside its type,
// since a value such as "120" yields only type 2.
void ReadColumn(const plat::xml::Node& el, _CColDefStyle& d) {
    if (auto v = el.attribute("span")) d.m_nSpan = Num(*v);
    if (auto v = el.attribute("space")) {
        d.m_space.m_sText = *v;
        d.m_nSpaceType = SpaceType(*v, d.m_nSpaceType);
    }
    ReadPlacement(el, d);
}

}  // namespace

void _CDesignStyle::Read(const plat::xml::Node& el, const std::string& folder,
                         _CBasicPanelStyle* owner, bool bPanelLayout) {
    (void)folder;
    // Without an element the layout is emptied and not left as it was.
    if (!el.isElement()) {
        Clear();
        return;
    }
    // Clearing first: the layout's own values are read over it.
    if (Num(el.attributeOr("inherit")) != 1) Clear();
    // With inherit="1" nothing was cleared: these values change only where stated, while column
    // definitions and rows read below are added behind the existing ones.
    if (auto v = el.attribute("xoff")) m_xOff.SetText(*v);
    if (auto v = el.attribute("yoff")) m_yOff.SetText(*v);
    if (auto v = el.attribute("width")) m_width.SetText(*v);
    if (auto v = el.attribute("height")) m_height.SetText(*v);

    // Null for a panel layout or an owner that is not a view. Cells are then bound to the owner's
    // own elements in a panel layout, and otherwise not bound at all.
    _CViewPanel* view = bPanelLayout ? nullptr : dynamic_cast<_CViewPanel*>(owner);
    const std::string ownerName = owner ? (owner->m_sName.empty() ? owner->m_sId : owner->m_sName)
                                        : std::string();
    // A failed binding is only logged. The cell still goes into its row, so the cells after it
    // keep their columns.
    auto bind = [&](auto& cell, const std::string& key, const std::string& id) {
        bool ok = true;
        if (view) ok = BindView(cell, key, id, *view);
        else if (bPanelLayout && owner) ok = BindPanel(cell, key, *owner);
        if (!ok)
            LogFault(plat::strprintf("layout of \"%s\": cell \"%s%s%s\" has nothing to show, skipped",
                                     ownerName.c_str(), key.c_str(), id.empty() ? "" : " ",
                                     id.c_str()));
    };

    // All column definitions are read before the first row because the cells copy them; their
    // order relative to the rows in the document does not matter.
    for (const plat::xml::Node& c : el.childElements("coldef")) {
        auto d = std::make_unique<_CColDefStyle>();
        ReadColumn(c, *d);
        m_colDefs.push_back(std::move(d));
    }
    for (const plat::xml::Node& r : el.childElements("row")) {
        auto row = std::make_unique<_CRowStyle>();
        // Starts the row as a copy of the first row in the named style's layout. Attributes read
        // further down override the copy, and the row's own cells are added behind the copied
        // ones.
        if (auto s = r.attribute("style")) {
            CDesignFrame* f = GetDesignFrame();
            _CViewPanel* t = f ? f->FindPanelStyle(*s) : nullptr;
            if (t && !t->m_design.m_rows.empty()) {
                const _CRowStyle& first = *t->m_design.m_rows.front();
                row->m_cols = first.m_cols;
                row->m_nWidth = first.m_nWidth;
                row->m_nHeight = first.m_nHeight;
                row->m_nSpan = first.m_nSpan;
                row->m_space = first.m_space;
                row->m_nVAlign = first.m_nVAlign;
                if (view)
                    for (_CColStyle& cell : row->m_cols) {
                        // The pointer was copied from the style's cell and may refer to a part of
                        // that style. It is cleared first, so that a failed binding leaves the
                        // cell empty, then bound to this view by the stored keyword and id.
                        cell.m_pElement = nullptr;
                        bind(cell, cell.m_sKind, cell.m_sId);
                        HandAlignment(cell);
                    }
            }
        }
        if (auto v = r.attribute("span")) row->m_nSpan = Num(*v);
        if (auto v = r.attribute("space")) {
            row->m_space.m_sText = *v;
            row->m_nSpaceType = SpaceType(*v, row->m_nSpaceType);
        }
        if (auto v = r.attribute("width")) row->m_nWidth = Num(*v);
        if (auto v = r.attribute("height")) row->m_nHeight = Num(*v);
        if (auto v = r.attribute("valign")) row->m_nVAlign = VAlign(*v);
        // Matches cells to column definitions by position. A cell moves it on by one whatever its
        // span.
        size_t pos = 0;
        for (const plat::xml::Node& c : r.childElements("col")) {
            _CColStyle cell;
            // Copies only the column part into the cell, before its own attributes are read. With
            // a defined width of 100, a cell that states no width keeps 100. Cells beyond the last
            // definition start from the defaults.
            if (pos < m_colDefs.size()) static_cast<_CColDefStyle&>(cell) = *m_colDefs[pos];
            ++pos;
            ReadColumn(c, cell);
            row->m_nSpaceTypes |= cell.m_nSpaceType;
            // What the cell shows: its first child; the last keyword among its children binds.
            const plat::xml::Node first = c.firstChildElement();
            // A cell without children keeps an empty keyword and binds nothing, but still takes up
            // its place in the row.
            if (first) {
                cell.m_sKind = first.name();
                cell.m_sId = first.attributeOr("id");
            }
            // Each keyword is looked up once (its first child of that name).
            std::vector<std::pair<std::pair<int, int>, plat::xml::Node>> keys;
            for (plat::xml::Node k = first; k; k = k.nextSiblingElement()) {
                const std::string name = k.name();
                bool seen = false;
                for (const auto& e : keys) seen = seen || e.second.name() == name;
                if (!seen) keys.emplace_back(BindOrder(name, bPanelLayout), k);
            }
            // Compares only the ranks; the stable sort keeps document order among equal ones, such
            // as several names that are no keyword.
            std::stable_sort(keys.begin(), keys.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // Each successful binding to a view replaces the one before. A cell with "menu" and
            // "title" binds "title" (rank 0), then "menu" (rank 3), and shows the menu whichever
            // is written first.
            for (const auto& [order, k] : keys) bind(cell, k.name(), k.attributeOr("id"));
            // Done after all bindings, so that only the panel finally shown receives the
            // alignments.
            HandAlignment(cell);
            row->m_cols.push_back(std::move(cell));
        }
        m_rows.push_back(std::move(row));
    }
    for (const plat::xml::Node& e : el.childElements("element")) {
        const std::string data = e.attributeOr("data");
        const std::string dataId = e.attributeOr("dataid");
        _CFreeStyle* fe = nullptr;
        // An element is identified by its data and id together. A match from an inherited layout,
        // or from earlier in this one, is updated in place, so no second entry is made.
        for (auto& x : m_elements)
            if (x->m_sData == data && x->m_sDataId == dataId) fe = x.get();
        std::unique_ptr<_CFreeStyle> fresh;
        if (!fe) {
            fresh = std::make_unique<_CFreeStyle>();
            fresh->m_sData = data;
            fresh->m_sDataId = dataId;
            // This plain pointer stays valid after the move at the end of the loop, because moving
            // the owner does not move the object.
            fe = fresh.get();
        }
        if (auto v = e.attribute("show")) fe->m_bShow = Num(*v) == 1 ? 1 : 0;
        ReadPlacement(e, *fe);
        // Elements found above are bound again too, so they point into the present owner if the
        // part exists there.
        bind(*fe, data, dataId);
        HandAlignment(*fe);
        if (fresh) m_elements.push_back(std::move(fresh));
    }
}
