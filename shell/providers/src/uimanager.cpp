/*
 * Lets a component lay out, paint and query the shell's design panels by module and panel name,
 * and have menu lines and scroll arrows drawn as pictures. Resolve turns the names into pointers
 * to the frame's own views and panels, so what one call changes there, the later ones see.
 * CalcUIRects and DrawUI do the layout, and GetUIElementPos reads the rectangles found in the
 * panel, so lay out first. Values from the component's provider reach the picture through
 * CExtDataRec and ExpandWith. Methods answer S_OK even when a name is not found.
 */
#include "providers/uimanager.h"

#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/records.h"
#include "design/templates.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "providers/uiscale.h"
#include "skin/menuline.h"

using plat::HResult;
using plat::S_OK;

namespace {

CMainFrame* Frame() {
    // A frame set in s_pFrame wins over the application's main window; null is possible when
    // neither is there.
    if (CNDXUIMgr::s_pFrame) return CNDXUIMgr::s_pFrame;
    CKetTVPVRApp* app = GetApp();
    return app ? app->m_pMainWnd.get() : nullptr;
}

// The variable starting at text[at] ("[%"), counting nested marks; npos in end when the
// text ends first.
std::string VariableAt(const std::string& text, size_t at, size_t& end) {
    // For "x[%n%]" and at 1, the closing mark is met at i = 4, so the name is "n" and end is 6. A
    // variable without its closing mark gives an empty name and npos, which ends the caller's
    // loop.
    int depth = 0;
    for (size_t i = at; i + 1 < text.size(); ++i) {
        if (text[i] == '[' && text[i + 1] == '%') {
            ++depth;
            ++i;
        } else if (text[i] == '%' && text[i + 1] == ']') {
            if (--depth == 0) {
                end = i + 2;
                return text.substr(at + 2, i - at - 2);
            }
            ++i;
        }
    }
    end = std::string::npos;
    return {};
}

// The text with its variables answered by the provider.
std::string ExpandWith(INDXDataProvider* p, std::string text) {
    // Names are read from this copy while text is being changed, so inserted values do not shift
    // the positions and are not searched for further variables.
    const std::string source = text;
    for (size_t at = source.find("[%"); at != std::string::npos;) {
        size_t end = 0;
        const std::string name = VariableAt(source, at, end);
        if (end == std::string::npos) break;
        std::string value;
        try {
            // Without a provider the value stays empty and the variable vanishes from the text. An
            // exception stops the loop, and the replacements made so far remain.
            if (p) p->GetDataValue(name, &value);
        } catch (...) {
            break;
        }
        std::string key = "[%" + name + "%]";
        std::string marked = key;
        // Both forms of the variable are replaced below, because FormatText passes a text that is
        // already marked and GetImage passes a plain name.
        MarkTemplateVariables(marked);
        if (marked.size() >= 4 && marked.rfind("^s", 0) == 0) marked = marked.substr(2, marked.size() - 4);
        text = plat::replaceAll(text, marked, value);
        if (marked != key) text = plat::replaceAll(text, key, value);
        at = source.find("[%", end);
    }
    return text;
}

// The image is moved into the picture object, so the caller's image must not be used afterwards.
plat::DispatchRef Picture(plat::Image img) { return plat::DispatchRef(plat::makeObject<CNDXPicture>(std::move(img))); }

// Turns edges into position and size, passing over null pointers: the edges 10, 20, 110, 70 give x
// 10, y 20, width 100 and height 50.
void Put(int32_t* x, int32_t* y, int32_t* w, int32_t* h, const plat::Rect& r) {
    if (x) *x = r.left;
    if (y) *y = r.top;
    if (w) *w = r.right - r.left;
    if (h) *h = r.bottom - r.top;
}

} // namespace

// ==== the component's record ====================================================================

std::string CExtDataRec::FormatText(std::string_view templ, int index) {
    // The order matters. Marks go in first, the base record fills what it can, and the provider is
    // asked for the variables still standing. Optional blocks come last, when the values they
    // depend on are in place.
    std::string s(templ);
    MarkTemplateVariables(s);
    s = _CDataRec::FormatText(s, index);
    s = ExpandWith(m_pProvider, s);
    ResolveOptionalBlocks(s);
    return s;
}

// The frame hands over an image of its own here, and ownership passes to the returned pointer.
// bKept is set to false for it and left alone when no picture is found.
std::shared_ptr<const plat::Image> CExtDataRec::GetImage(std::string_view name, std::string_view arg, int value,
                                                         bool& bKept) {
    (void)arg, (void)value;
    const std::string path = ExpandWith(m_pProvider, std::string(name));
    CMainFrame* f = Frame();
    if (path.empty() || !f) return nullptr;
    std::unique_ptr<plat::Image> img = f->GetCachedImage(path);
    if (!img) return nullptr;
    bKept = false;
    return std::shared_ptr<const plat::Image>(std::move(img));
}

// ==== resolving =================================================================================

bool CNDXUIMgr::Resolve(const std::string& sModule, const std::string& sPanel, _CViewPanel*& view,
                        _CBasicPanelStyle*& panel) const {
    // Both pointers are cleared first, so they are defined after a failure too. view can be set
    // while the result is false, namely when the view exists but the panel does not.
    view = nullptr;
    panel = nullptr;
    CMainFrame* f = Frame();
    if (!f) return false;
    view = f->FindView(sModule);
    if (!view) return false;
    // An empty panel name means the view's current main panel. The index is checked against the
    // list because it can be negative or too large.
    if (sPanel.empty()) {
        if (view->m_nMainPanel >= 0 && static_cast<size_t>(view->m_nMainPanel) < view->m_mainPanels.size())
            panel = &view->m_mainPanels[static_cast<size_t>(view->m_nMainPanel)];
    } else {
        panel = view->FindPanel(sPanel);
    }
    return panel != nullptr;
}

// ==== layout and painting =======================================================================

HResult CNDXUIMgr::CalcUIRects(std::string sModule, std::string sPanel, int32_t lX, int32_t lY, int32_t lW,
                               int32_t lH) {
    _CViewPanel* view;
    _CBasicPanelStyle* panel;
    if (!Resolve(sModule, sPanel, view, panel)) return S_OK;
    // The position and size become edges: lX 10 and lW 200 give a right edge of 210.
    const plat::Rect rc{lX, lY, lX + lW, lY + lH};
    view->m_rcItem = rc;
    // Frame() needs no test here, as Resolve fails without a frame. The view is laid out before
    // the panel's elements are measured inside it.
    Frame()->LayoutView(view, &rc);
    Frame()->CalcStyleRects(*panel);
    return S_OK;
}

// Paints a panel into a new image of the panel's own size. ppPict is cleared first and stays null
// when the names do not resolve or the panel has no area. The record is built just when a provider
// is given, and DrawElements runs just in that case.
HResult CNDXUIMgr::DrawUI(std::string sModule, std::string sPanel, int32_t clTrans,
                          plat::Ref<INDXDataProvider> pProvider, plat::DispatchRef* ppPict) {
    if (!ppPict) return S_OK;
    *ppPict = nullptr;
    _CViewPanel* view;
    _CBasicPanelStyle* panel;
    if (!Resolve(sModule, sPanel, view, panel)) return S_OK;
    std::unique_ptr<CExtDataRec> rec;
    if (pProvider) rec = std::make_unique<CExtDataRec>(pProvider.get());
    // The record takes part in the layout, so sizes can follow the provider's values. This also
    // has to precede the size check below, which reads the panel's rectangle.
    Frame()->CalcStyleRects(*panel, nullptr, rec.get());
    const int w = panel->m_rcItem.right - panel->m_rcItem.left, h = panel->m_rcItem.bottom - panel->m_rcItem.top;
    if (w <= 0 || h <= 0) return S_OK;
    plat::Image img(w, h);
    {
        // The inner block ends the canvas before the image is moved into the picture.
        plat::Canvas dc(img);
        const plat::Rect rc{0, 0, w, h};
        // A clTrans of -1 leaves the new image unfilled before the panel is painted.
        if (clTrans != -1) dc.fillRect(rc, static_cast<plat::Color>(clTrans));
        panel->Paint(dc, rc);
        if (rec) panel->DrawElements(dc, rc, rec.get(), 0, nullptr, false);
    }
    *ppPict = Picture(std::move(img));
    return S_OK;
}

HResult CNDXUIMgr::DrawUIElement(std::string, std::string, int32_t, int16_t, plat::Ref<INDXDataProvider>,
                                 plat::DispatchRef) {
    return S_OK;
}

// ==== the elements ==============================================================================

HResult CNDXUIMgr::GetUIElementsCount(std::string sModule, std::string sPanel, int32_t nType, int32_t* lCount) {
    if (!lCount) return S_OK;
    _CViewPanel* view;
    _CBasicPanelStyle* panel;
    if (!Resolve(sModule, sPanel, view, panel)) {
        *lCount = 0;
        return S_OK;
    }
    // The order text, image, custom, option, button must match the element types, which start at
    // 1: nType - 1 picks the count. uiNone asks for the sum.
    const int32_t counts[5] = {static_cast<int32_t>(panel->m_texts.size()), static_cast<int32_t>(panel->m_images.size()),
                               static_cast<int32_t>(panel->m_customs.size()), static_cast<int32_t>(panel->m_options.size()),
                               static_cast<int32_t>(panel->m_buttons.size())};
    if (nType == uiNone) *lCount = counts[0] + counts[1] + counts[2] + counts[3] + counts[4];
    else if (nType >= uiText && nType <= uiButton) *lCount = counts[nType - 1];
    return S_OK;
}

// lIndex runs through all element lists in turn, while GetUIElementPos and GetUIElementParams take
// an index within one type. uiNone is the answer for an index past the end.
HResult CNDXUIMgr::GetUIElementType(std::string sModule, std::string sPanel, int32_t lIndex, int32_t* pType) {
    if (!pType) return S_OK;
    *pType = uiNone;
    _CViewPanel* view;
    _CBasicPanelStyle* panel;
    if (!Resolve(sModule, sPanel, view, panel) || lIndex < 0) return S_OK;
    const size_t counts[5] = {panel->m_texts.size(), panel->m_images.size(), panel->m_customs.size(),
                              panel->m_options.size(), panel->m_buttons.size()};
    // With 3 texts and 2 images, index 4 is not below 3, so 1 is left; that is below 2 and gives
    // type 2, an image. What is left in at is also the index within that type.
    size_t at = static_cast<size_t>(lIndex);
    for (int k = 0; k < 5; ++k) {
        if (at < counts[k]) {
            *pType = k + 1;
            return S_OK;
        }
        at -= counts[k];
    }
    return S_OK;
}

// The zero rectangle is written first, so an unknown panel, type or index reads as all zero.
// uiNone gives the panel's own rectangle, whatever lIndex is.
HResult CNDXUIMgr::GetUIElementPos(std::string sModule, std::string sPanel, int32_t nType, int32_t lIndex,
                                   int32_t* pRetX, int32_t* pRetY, int32_t* pRetW, int32_t* pRetH) {
    Put(pRetX, pRetY, pRetW, pRetH, plat::Rect{});
    _CViewPanel* view;
    _CBasicPanelStyle* panel;
    if (!Resolve(sModule, sPanel, view, panel)) return S_OK;
    // A negative lIndex becomes a huge number here, so ok is tested before i is used.
    const size_t i = static_cast<size_t>(lIndex);
    const bool ok = lIndex >= 0;
    switch (nType) {
    case uiNone: Put(pRetX, pRetY, pRetW, pRetH, panel->m_rcItem); break;
    case uiText: if (ok && i < panel->m_texts.size()) Put(pRetX, pRetY, pRetW, pRetH, panel->m_texts[i].m_rcItem); break;
    case uiImage: if (ok && i < panel->m_images.size()) Put(pRetX, pRetY, pRetW, pRetH, panel->m_images[i].m_rcItem); break;
    case uiCustom: if (ok && i < panel->m_customs.size()) Put(pRetX, pRetY, pRetW, pRetH, panel->m_customs[i].m_rcItem); break;
    case uiOption: if (ok && i < panel->m_options.size()) Put(pRetX, pRetY, pRetW, pRetH, panel->m_options[i].m_rcItem); break;
    case uiButton: if (ok && i < panel->m_buttons.size()) Put(pRetX, pRetY, pRetW, pRetH, panel->m_buttons[i].m_rcItem); break;
    default: break;
    }
    return S_OK;
}

// Out values are written just for a matching element and otherwise keep what the caller put there.
// What they carry depends on the type: bsFunc is the name for a text, the image name for an image
// and the function for an option or button. Images give no text, buttons no data, and custom
// elements nothing.
HResult CNDXUIMgr::GetUIElementParams(std::string sModule, std::string sPanel, int32_t nType, int32_t lIndex,
                                      std::string* bsText, std::string* bsFunc, std::string* bsData) {
    _CViewPanel* view;
    _CBasicPanelStyle* panel;
    if (!Resolve(sModule, sPanel, view, panel) || lIndex < 0) return S_OK;
    const size_t i = static_cast<size_t>(lIndex);
    auto set = [](std::string* out, const std::string& v) {
        if (out) *out = v;
    };
    switch (nType) {
    case uiText:
        if (i < panel->m_texts.size()) {
            set(bsText, panel->m_texts[i].m_sText);
            set(bsFunc, panel->m_texts[i].m_sName);
            set(bsData, panel->m_texts[i].m_sData);
        }
        break;
    case uiImage:
        if (i < panel->m_images.size()) {
            set(bsFunc, panel->m_images[i].m_sImageName);
            set(bsData, panel->m_images[i].m_sData);
        }
        break;
    case uiOption:
        if (i < panel->m_options.size()) {
            set(bsText, panel->m_options[i].m_sText);
            set(bsFunc, panel->m_options[i].m_sFunction);
            set(bsData, panel->m_options[i].m_sData);
        }
        break;
    case uiButton:
        if (i < panel->m_buttons.size()) {
            set(bsText, panel->m_buttons[i].m_sText);
            set(bsFunc, panel->m_buttons[i].m_sFunction);
        }
        break;
    default: break;
    }
    return S_OK;
}

// -1 means that the panel was not found.
HResult CNDXUIMgr::GetUIButtonSel(std::string sModule, std::string sPanel, int32_t* plSel) {
    if (!plSel) return S_OK;
    *plSel = -1;
    _CViewPanel* view;
    _CBasicPanelStyle* panel;
    if (Resolve(sModule, sPanel, view, panel)) *plSel = panel->m_buttons.m_nCurrent;
    return S_OK;
}

// The selection is stored in the panel itself, so it lasts beyond this call and GetUIButtonSel
// reads it back. Nothing is repainted here.
HResult CNDXUIMgr::SetUIButtonSel(std::string sModule, std::string sPanel, int32_t lSel) {
    _CViewPanel* view;
    _CBasicPanelStyle* panel;
    if (Resolve(sModule, sPanel, view, panel)) panel->m_buttons.m_nCurrent = lSel;
    return S_OK;
}

// Gives the folder of the file the view was read from, or an empty text when there is no such
// view.
HResult CNDXUIMgr::GetUIModuleBase(std::string sModule, std::string* pRetPath) {
    if (!pRetPath) return S_OK;
    CMainFrame* f = Frame();
    _CViewPanel* view = f ? f->FindView(sModule) : nullptr;
    *pRetPath = view ? plat::parentPath(view->m_sSourceFile) : std::string();
    return S_OK;
}

// ==== scale, menu lines, arrows =================================================================

HResult CNDXUIMgr::SetUIScaleRect(int32_t lX, int32_t lY, int32_t lW, int32_t lH) {
    // The rectangle is kept outside this object, so it stays in force until ClearUIScaleRect, for
    // other callers too.
    SetGlobalScaleRect(lX, lY, lW, lH);
    return S_OK;
}

HResult CNDXUIMgr::ClearUIScaleRect() {
    ClearGlobalScaleRect();
    return S_OK;
}

HResult CNDXUIMgr::GetUIScale(int32_t* plTop, int32_t* plBottom) {
    // Local values let the calculation run in full even when the caller passes one of the pointers
    // as null.
    int top = 0, bottom = 0;
    CalcUIScale(top, bottom);
    if (plTop) *plTop = top;
    if (plBottom) *plBottom = bottom;
    return S_OK;
}

// ppPict is null after the type mnNone and when drawing gave no image, so callers must test it.
HResult CNDXUIMgr::DrawMenuLine(std::string sStr1, std::string sStr2, int32_t lW, int32_t lH, int32_t nType,
                                plat::VariantBool bSelected, plat::DispatchRef* ppPict) {
    if (!ppPict) return S_OK;
    *ppPict = nullptr;
    if (nType == mnNone) return S_OK;
    plat::Image img = DrawMenuLineImage(sStr1, sStr2, lW, lH, nType, bSelected != 0);
    if (!img.isNull()) *ppPict = Picture(std::move(img));
    return S_OK;
}

HResult CNDXUIMgr::GetUIBarSelPos(std::string sModule, std::string sPanel, int32_t* pRetX, int32_t* pRetY,
                                  int32_t* pRetW, int32_t* pRetH) {
    // The design's panels carry no selection-bar child panel: the answer stays all zero.
    (void)sModule, (void)sPanel;
    Put(pRetX, pRetY, pRetW, pRetH, plat::Rect{});
    return S_OK;
}

// Draws one filled arrow on a plain background. A size of zero or less gives no picture, and an
// unknown type gives the background alone.
HResult CNDXUIMgr::DrawUIScroller(int32_t nType, int32_t clTrans, int32_t lW, int32_t lH, plat::DispatchRef* ppPict) {
    if (!ppPict) return S_OK;
    *ppPict = nullptr;
    if (lW <= 0 || lH <= 0) return S_OK;
    plat::Image img(lW, lH);
    {
        plat::Canvas dc(img);
        dc.fillRect({0, 0, lW, lH}, static_cast<plat::Color>(clTrans));
        CMainFrame* f = Frame();
        const plat::Color fill = f ? f->GetNamedColor("@scrollColor") : 0;
        // Without a frame, or when the design names no such color, the arrow is drawn with color
        // 0.
        dc.setBrush(plat::Brush::solid(fill == kNoColor ? 0 : fill));
        // The arrows are measured from the height alone. With lH 20, c is 10 and the up arrow runs
        // (0,10), (10,0), (20,10), then back to its first point to close the outline. The width
        // just sets the size of the image.
        const int h = lH, c = lH / 2;
        std::vector<plat::Point> pts;
        switch (nType) {
        case uiScrollUp: pts = {{0, c}, {c, 0}, {h, c}, {0, c}}; break;
        case uiScrollDown: pts = {{0, 0}, {c, c}, {h, 0}, {0, 0}}; break;
        case uiScrollLeft: pts = {{0, c}, {c, 0}, {c, h}, {0, c}}; break;
        case uiScrollRight: pts = {{0, 0}, {c, c}, {0, h}, {0, 0}}; break;
        default: break;
        }
        if (!pts.empty()) dc.polygon(pts);
    }
    *ppPict = Picture(std::move(img));
    return S_OK;
}

HResult CNDXUIMgr::GetUIInfoWindow(int32_t* lpWnd) {
    if (lpWnd) *lpWnd = 0;
    return S_OK;
}
