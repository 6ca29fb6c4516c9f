/*
 * Paints one menu line into a picture of its own, using the normal or selected cell of a panel
 * style from the design. DrawMenuLineImage lends the cell the line's rectangle, then lays it out
 * and paints it with a temporary record that answers the cell's requests for texts and pictures. A
 * null image means the design has no usable style, and the caller has to draw the line some other
 * way.
 */
#include "skin/menuline.h"

#include <exception>

#include "design/frame.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "skin/menusel.h"

namespace {

// A menu line's record: the line's text, and its second text for "[%Result%]" (a value
// shown beside the text, or the name of a picture).
class CMenuLineRec : public CMenuSel {
public:
    // No owner is passed on, so the base class finds no menu line behind the text and formats it
    // through the skin frame alone.
    CMenuLineRec(const std::string& text, const std::string& text2)
        : CMenuSel(nullptr, 0, text.c_str(), nullptr, -1), m_sText2(text2) {}

    std::string FormatText(std::string_view templ, int index) override {
        // The second text is returned as it stands, without the formatting the first one goes
        // through.
        if (IsSecond(templ)) return m_sText2;
        return CMenuSel::FormatText(templ, index);
    }
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int value,
                                                bool& bKept) override {
        (void)arg, (void)value;
        bKept = false;
        CDesignFrame* f = GetDesignFrame();
        if (!IsSecond(name) || m_sText2.empty() || !f) return nullptr;
        std::unique_ptr<plat::Image> pic = f->GetCachedImage(m_sText2);
        return pic ? std::shared_ptr<const plat::Image>(std::move(pic)) : nullptr;
    }

private:
    static bool IsSecond(std::string_view templ) {
        // The marks are dropped first, so "^s[%Result%]^e" is recognised as well as the bare name.
        const std::string t = plat::replaceAll(plat::replaceAll(std::string(templ), "^s", ""), "^e", "");
        return t == "[%Result%]" || t == "[%result%]" || t == "[%text2%]";
    }
    std::string m_sText2;
};

}  // namespace

const char* MenuLineStyleName(int kind) {
    switch (kind) {
    case mlkNormal: return "menuStyle";
    case mlkPick: return "menuStylePick";
    case mlkMenu: return "menuStyleMenu";
    case mlkLeftRight: return "menuStyleLeftRight";
    default: return nullptr;
    }
}

plat::Image DrawMenuLineImage(const std::string& text, const std::string& text2, int width, int height, int kind,
                              bool selected) {
    const char* name = MenuLineStyleName(kind);
    CDesignFrame* f = GetDesignFrame();
    if (!name || !f || width <= 0 || height <= 0) return {};
    _CViewPanel* style = f->FindPanelStyle(name);
    const size_t cell = selected ? 1 : 0;
    // A style with just one cell gives a null image for a selected line; the normal cell is not
    // used in its place.
    if (!style || style->m_cellTypes.size() <= cell || !style->m_cellTypes[cell]) return {};
    _CBasicPanelStyle& look = *style->m_cellTypes[cell];
    plat::Image pic(width, height);
    plat::Canvas dc(pic);
    dc.fillRect(pic.rect(), 0);
    const plat::Rect rc{0, 0, width, height};
    CMenuLineRec rec(text, text2);
    // The cell belongs to the design and serves other drawing too, so its rectangle is put back
    // afterwards, also when the layout throws a standard exception.
    const plat::Rect before = look.m_rcItem;
    look.m_rcItem = rc;
    try {
        ::CalcStyleRects(look, nullptr, &rec, -1);
        look.Paint(dc, rc, &rec, -1);
        look.DrawElements(dc, rc, &rec, -1, nullptr, false);
    } catch (const std::exception&) {
        // A look the layout cannot place leaves the line as painted so far.
    }
    look.m_rcItem = before;
    return pic;
}
