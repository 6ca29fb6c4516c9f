/*
 * Chooses the style records a popup paints with and gives its window a shape, a backdrop, a scale,
 * a place and a modal loop. FindPopupLook walks a chain of sources that ends at one shared set of
 * built-in records, so both line looks it returns have a first text, which painting code uses
 * without a test. The design frame, the skin frame and the TV sink are looked up again where they
 * are needed, and each may be null. Looks are shared, mutable records: a change made for one paint
 * has to be put back before the next.
 */
#include "popuplook.h"

#include <exception>
#include <memory>

#include "design/designloader.h"
#include "design/frame.h"
#include "design/layout.h"
#include "design/records.h"
#include "plat/gfx/region.h"
#include "plat/registry/profile.h"
#include "skin/popups.h"
#include "skin/skinframe.h"

namespace skin_popup {

namespace {

// Counts each fallback that goes through LogBuiltIn, also those whose log line is held back by
// g_logged. ResetPopupLookNote leaves the count alone.
int g_builtInUses = 0;
bool g_logged = false;

// A look that shows its first text ("[%text%]", the line's text) over the whole cell.
void MakeBuiltInCell(_CBasicPanelStyle& look, plat::Color fill, plat::Color text, int roundRect) {
    look.m_nFillType = 0;
    look.m_clrStart = fill;
    look.m_nRoundRect = roundRect;
    look.m_xCorner.SetText("6");
    look.m_yCorner.SetText("6");
    look.m_nXGap = look.m_nYGap = 0;
    look.m_nBorderSize = 2;
    _CTextStyle t;
    t.m_nSize = 18;
    t.m_clrText = text;
    t.m_sData = "[%text%]";
    t.m_nAlign = 1;
    t.m_nVAlign = 1;
    look.m_texts.push_back(std::move(t));
    auto row = std::make_unique<_CRowStyle>();
    row->m_nSpaceType = 4;
    _CColStyle cell;
    cell.m_nSpaceType = 4;
    cell.m_nText = 0;
    row->m_cols.push_back(cell);
    look.m_design.m_rows.push_back(std::move(row));
}

// The three records sit in one object that builtIn() creates on first use and never replaces, so a
// built-in PopupLook outlives a reload of the design.
struct BuiltIn {
    _CBasicPanelStyle panel, normal, selected;
    BuiltIn() {
        panel.m_sName = "popMenu";
        panel.m_nFillType = 0;
        panel.m_clrStart = kBack;
        panel.m_nRoundRect = 1;
        panel.m_xCorner.SetText("16");
        panel.m_yCorner.SetText("16");
        panel.m_nBorderSize = 2;
        panel.m_clrBorder = kBorder;
        MakeBuiltInCell(normal, kBack, kText, -1);
        MakeBuiltInCell(selected, kSelBack, plat::rgb(255, 255, 255), 1);
    }
};

BuiltIn& builtIn() {
    static BuiltIn b;
    return b;
}

// FindPopupLook can run on each paint, so the flag limits the log to one line until
// ResetPopupLookNote clears it. The flag is set before the frame is looked up: without a frame the
// note counts as given.
void LogBuiltIn(const std::string& why) {
    ++g_builtInUses;
    if (g_logged) return;
    g_logged = true;
    if (CDesignFrame* f = GetDesignFrame())
        f->LogDesignError("design: " + why + "; the popups use the built-in look");
}

_CBasicPanelStyle* Cell(_CBasicPanelStyle* style, size_t i) {
    return style && style->m_cellTypes.size() > i ? style->m_cellTypes[i].get() : nullptr;
}

}  // namespace

_CTextStyle& PopupLook::normalText() const { return normal->m_texts.front(); }
_CTextStyle& PopupLook::selectedText() const { return selected->m_texts.front(); }

bool LookUsable(const _CBasicPanelStyle* normal, const _CBasicPanelStyle* selected) {
    return normal && selected && !normal->m_texts.empty() && !selected->m_texts.empty();
}

PopupLook BuiltInLook() {
    BuiltIn& b = builtIn();
    return {&b.panel, &b.normal, &b.selected, LookSource::BuiltIn};
}

int BuiltInLookUses() { return g_builtInUses; }

}  // namespace skin_popup

void ResetPopupLookNote() { skin_popup::g_logged = false; }
int PopupBuiltInLookUses() { return skin_popup::g_builtInUses; }

namespace skin_popup {

// A caller's style is final: without two usable cells the search ends in the built-in look and
// does not try popMenu. Without a caller's style, the main view is asked only when popMenu is
// missing or has fewer than two cell types; a popMenu with two cells, one of them without a text,
// goes straight to the built-in look.
PopupLook FindPopupLook(_CBasicPanelStyle* callerStyle, bool allowMainView) {
    if (callerStyle) {
        if (LookUsable(Cell(callerStyle, 0), Cell(callerStyle, 1)))
            return {callerStyle, Cell(callerStyle, 0), Cell(callerStyle, 1), LookSource::Caller};
        LogBuiltIn("the popup style \"" + callerStyle->m_sName + "\" lacks two cell types with texts");
        return BuiltInLook();
    }
    CDesignFrame* f = GetDesignFrame();
    _CViewPanel* pop = f ? f->FindPanelStyle("popMenu") : nullptr;
    if (pop && LookUsable(Cell(pop, 0), Cell(pop, 1)))
        return {pop, Cell(pop, 0), Cell(pop, 1), LookSource::PopMenu};
    if (allowMainView && (!pop || pop->m_cellTypes.size() < 2)) {
        // The first line of the main view's menu lends its two looks.
        auto* loader = dynamic_cast<CDesignLoader*>(f);
        // A null loader covers both a missing design frame and a frame of another class, since
        // dynamic_cast gives null for each.
        _CViewPanel* main = loader ? loader->FindView("_mainview_") : nullptr;
        if (main && !main->m_menu.m_lines.empty()) {
            _CMenuLine& line = *main->m_menu.m_lines.front();
            if (LookUsable(&line.m_button, &line.m_selButton))
                return {nullptr, &line.m_button, &line.m_selButton, LookSource::MainView};
        }
    }
    LogBuiltIn(pop ? "\"popMenu\" lacks two cell types with texts" : "no \"popMenu\" style");
    return BuiltInLook();
}

std::optional<uint32_t> PanelBrush(const _CBasicPanelStyle* panel) {
    if (!panel) return 0u;
    if (panel->m_nFillType == 2) return std::nullopt;
    return static_cast<uint32_t>(panel->m_clrStart);
}

plat::Rect FrameClientRect() {
    CDesignFrame* f = GetDesignFrame();
    plat::Window* main = f ? f->GetMainWindow() : nullptr;
    if (main && main->exists()) return main->clientRect();
    if (f) {
        const plat::Rect stored = f->GetStoredClientRect();
        if (!stored.isEmpty()) return stored;
    }
    const plat::Size s = plat::screenSize();
    return {0, 0, s.cx, s.cy};
}

int EvaluateSize(_CColorRef& value, bool horizontal, _CBasicPanelStyle* panel) {
    return EvaluateSize(value, FrameClientRect(), horizontal, panel);
}

int EvaluateSize(_CColorRef& value, const plat::Rect& reference, bool horizontal, _CBasicPanelStyle* panel) {
    // A value without text is a plain number. The same number stands in when Evaluate throws a
    // std::exception, so a bad size expression does not stop the popup.
    if (value.m_sText.empty()) return value.m_nValue;
    CDesignFrame* f = GetDesignFrame();
    try {
        return value.Evaluate(f ? f->GetCurrentView() : nullptr, reference, horizontal, panel);
    } catch (const std::exception&) {
        return value.m_nValue;
    }
}

void ApplyPanelShape(plat::Window& w, _CBasicPanelStyle* panel) {
    if (!panel || !w.exists()) return;
    const plat::Rect rc = w.clientRect();
    if (panel->m_nRoundRect == 1) {
        const int cx = EvaluateSize(panel->m_xCorner, true, panel);
        const int cy = EvaluateSize(panel->m_yCorner, false, panel);
        const plat::Region rgn = plat::Region::roundRect(rc, cx > 0 ? cx : panel->m_xCorner.m_nValue,
                                                         cy > 0 ? cy : panel->m_yCorner.m_nValue);
        w.setRegion(&rgn);
    }
    if (panel->m_nAlpha >= 0 && panel->m_nAlpha < 255) {
        // The layered bit has to be on before the alpha is set, because the attributes apply to
        // layered windows only. An alpha of 255 or a negative one leaves the window as it was.
        w.setExStyle(w.exStyle() | plat::WS_EX_LAYERED);
        w.setLayeredAttributes(0, static_cast<uint8_t>(panel->m_nAlpha), plat::LWA_ALPHA);
    }
}

plat::Image SnapshotFrame(const plat::Rect& screenRect) {
    if (screenRect.isEmpty()) return {};
    CDesignFrame* f = GetDesignFrame();
    plat::Window* main = f ? f->GetMainWindow() : nullptr;
    if (!main || !main->exists()) return {};
    CSkinFrame* skin = GetSkinFrame();
    const plat::Image* back = skin ? skin->GetBackgroundImage() : nullptr;
    plat::Image shot;
    if (back && !back->isNull()) shot = *back;
    else shot = main->renderToImage();
    if (shot.isNull()) return {};
    // Moves the corner from screen to client coordinates, which the picture uses: a popup at (300,
    // 200) over a client area starting at (100, 50) copies from (200, 150).
    const plat::Point o = main->screenToClient(screenRect.topLeft());
    plat::Image out(screenRect.width(), screenRect.height());
    plat::Canvas c(out);
    c.fillRect(out.rect(), 0);
    c.blit(0, 0, screenRect.width(), screenRect.height(), shot, o.x, o.y);
    return out;
}

CTVOsdSink* TVSink() {
    CSkinFrame* skin = GetSkinFrame();
    return skin ? skin->m_pTVOsdSink : nullptr;
}

bool TVShowsVideo() {
    CTVOsdSink* s = TVSink();
    return s && s->GetWindow() && s->ShowsVideo();
}

bool TVFullScreen() {
    CTVOsdSink* s = TVSink();
    return s && s->GetWindow() && s->IsFullScreen();
}

// The result is a numerator over 600: in a window 450 high, a 40-pixel line becomes 450 * 40 / 600
// = 30. Callers read 0 as no scaling.
int SmallTVWindowHeight() {
    CSkinFrame* skin = GetSkinFrame();
    CTVOsdSink* s = TVSink();
    if (!skin || !s || !skin->IsTVWindowMode()) return 0;
    plat::Window* w = s->GetWindow();
    if (!w || !w->exists()) return 0;
    const int h = w->clientRect().height();
    return h > 0 && h < 600 ? h : 0;
}

void UIScale(int& num, int& den, bool overVideo) {
    num = den = 1;
    CSkinFrame* skin = GetSkinFrame();
    if (!skin) return;
    CTVOsdSink* s = overVideo ? TVSink() : nullptr;
    plat::Window* tv = s ? s->GetWindow() : nullptr;
    if (tv && tv->exists()) {
        const plat::Rect rc = tv->clientRect();
        // The scale rectangle is state of the skin frame and points at the local rc, so it is
        // cleared in the same block, before rc goes away. Clearing sets null and does not bring
        // back an earlier rectangle.
        skin->SetUIScaleRect(&rc);
        skin->GetUIScale(num, den);
        skin->SetUIScaleRect(nullptr);
    } else {
        skin->GetUIScale(num, den);
    }
    if (num <= 0 || den <= 0) num = den = 1;
}

// Scales the shared records in place. Both sizes are saved before the early return, so the
// destructor has something to put back in each case, and a record passed twice is scaled once. At
// 450/600 a size of 18 becomes 13.
ScopedFontScale::ScopedFontScale(_CTextStyle* a, _CTextStyle* b, int num, int den) : a_(a), b_(b) {
    if (a_) sizeA_ = a_->m_nSize;
    if (b_) sizeB_ = b_->m_nSize;
    if (den <= 0 || num == den) return;
    if (a_) a_->m_nSize = a_->m_nSize * num / den;
    if (b_ && b_ != a_) b_->m_nSize = b_->m_nSize * num / den;
}

ScopedFontScale::~ScopedFontScale() {
    if (a_) a_->m_nSize = sizeA_;
    if (b_ && b_ != a_) b_->m_nSize = sizeB_;
}

bool PointerFollows() {
    CSkinFrame* skin = GetSkinFrame();
    const bool win = skin && skin->IsWindowMode();
    plat::Profile& p = plat::appProfile();
    const bool show = p.getInt("Settings", win ? "WinShowCursor" : "FullShowCursor", 1) == 1;
    const bool follow = p.getInt("Settings", win ? "WinMenuFollowCursor" : "FullMenuFollowCursor", win ? 1 : 0) == 1;
    return show && follow;
}

plat::Rect ownerRect(plat::WindowHandle owner) {
    if (plat::Window* w = plat::Window::fromHandle(owner)) return w->windowRect();
    if (CDesignFrame* f = GetDesignFrame())
        if (plat::Window* main = f->GetMainWindow(); main && main->exists()) return main->windowRect();
    const plat::Size s = plat::screenSize();
    return {0, 0, s.cx > 0 ? s.cx : 1920, s.cy > 0 ? s.cy : 1080};
}

// The dialog must exist before init runs, since init creates the inner window on its handle. After
// the loop the dialog is left alive; the caller destroys it once it has read what it needs.
std::optional<int> RunPopupDialog(plat::Window& dlg, const char* className, plat::WindowHandle owner, int showCmd,
                                  const std::function<bool()>& init, plat::NestedLoop*& loop,
                                  const plat::Window* inner) {
    // The remote-control signal the IR plug-in posts.
    constexpr plat::MessageId kIRSignal = 0x81F4;
    plat::CreateParams cp;
    cp.className = className;
    cp.style = plat::WS_POPUP;
    const plat::Size t = PopupTemplateSize();
    cp.rect = centred(ownerRect(owner), t.cx, t.cy);
    cp.parent = owner;
    if (!dlg.create(cp)) return std::nullopt;
    dlg.show(showCmd);
    if (!init()) {
        dlg.destroy();
        return std::nullopt;
    }
    plat::NestedLoop run;
    // Lets the dialog's EndDialog reach the running loop. It points at a local, so it is set back
    // to null before this function returns.
    loop = &run;
    const plat::WindowHandle self = dlg.handle(), in = inner ? inner->handle() : plat::kNoWindow;
    const bool hasInner = inner != nullptr;
    plat::LoopOptions opts;
    opts.filter = [self, in, hasInner](const plat::Message& m) {
        if (m.message == kIRSignal && (m.window == self || (hasInner && m.window == in))) {
            CDesignFrame* f = GetDesignFrame();
            if (plat::Window* main = f ? f->GetMainWindow() : nullptr; main && main->exists())
                main->send(kIRSignal, m.wParam, m.lParam);
            return plat::FilterAction::Drop;
        }
        return plat::FilterAction::Dispatch;
    };
    const int code = run.run(opts);
    loop = nullptr;
    return code;
}

}  // namespace skin_popup

CBuiltInPopupLook BuiltInPopupLook() {
    const skin_popup::PopupLook look = skin_popup::BuiltInLook();
    return {look.panel, look.normal, look.selected};
}
