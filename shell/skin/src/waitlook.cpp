#include "waitlook.h"

#include <memory>

#include "animthread.h"
#include "design/frame.h"
#include "design/records.h"
#include "plat/gfx/canvas.h"
#include "skin/popups.h"
#include "skin/skinframe.h"

namespace skin_wait {

namespace {

// A dark panel, light text and a highlighted selection.
struct BuiltInLook {
    _CBasicPanelStyle panel, normal, selected;
    BuiltInLook() {
        auto fill = [](_CBasicPanelStyle& p, plat::Color back, plat::Color border, int borderSize) {
            p.m_nFillType = 0;
            p.m_clrStart = back;
            p.m_clrEnd = back;
            p.m_clrBorder = border;
            p.m_nBorderSize = borderSize;
            p.m_nRoundRect = 0;
        };
        fill(panel, plat::rgb(32, 40, 56), plat::rgb(120, 150, 200), 2);
        fill(normal, plat::rgb(48, 58, 80), plat::rgb(120, 150, 200), 1);
        fill(selected, plat::rgb(70, 100, 160), plat::rgb(200, 220, 255), 1);
        for (_CBasicPanelStyle* p : {&normal, &selected}) {
            p->m_texts.emplace_back();
            _CTextStyle& t = p->m_texts.back();
            t.m_clrText = plat::rgb(240, 240, 240);
            t.m_nSize = 18;
            t.m_bBold = 1;
        }
    }
};

BuiltInLook& builtIn() {
    static BuiltInLook look;
    return look;
}

}  // namespace

_CBasicPanelStyle* DesignPopPanel() {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->FindPanelStyle("popMenu") : nullptr;
}

CPopLook GetPopLook(const char* popupKind) {
    CPopLook look;
    _CBasicPanelStyle* pop = DesignPopPanel();
    if (pop && pop->m_cellTypes.size() >= 2 && pop->m_cellTypes[0] && pop->m_cellTypes[1] &&
        !pop->m_cellTypes[0]->m_texts.empty()) {
        look.pPanel = pop;
        look.pNormal = pop->m_cellTypes[0].get();
        look.pSelected = pop->m_cellTypes[1].get();
        look.pText = &look.pNormal->m_texts[0];
        return look;
    }
    // Once per frame window (window handles are never reused).
    static plat::WindowHandle logged = plat::kNoWindow;
    plat::Window* main = MainWindow();
    const plat::WindowHandle key = main ? main->handle() : plat::kNoWindow;
    if (key != logged) {
        logged = key;
        skin_anim::LogLine(std::string("The design has no whole \"popMenu\" style (a panel with two cell types, the first "
                                       "with a text style); the ") + popupKind + " uses the built-in look");
    }
    BuiltInLook& b = builtIn();
    look.pPanel = &b.panel;
    look.pNormal = &b.normal;
    look.pSelected = &b.selected;
    look.pText = &b.normal.m_texts[0];
    look.bBuiltIn = true;
    return look;
}

std::string Translate(const std::string& text) {
    CDesignFrame* f = GetDesignFrame();
    std::string out = f ? f->Translate(text) : SkinTranslate(text);
    if (out == text && !out.empty() && out[0] == '@') out.erase(0, 1);
    return out;
}

std::string TranslateKey(const std::string& text) {
    return Translate(!text.empty() && text[0] == '@' ? text : "@" + text);
}

plat::Window* MainWindow() {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->GetMainWindow() : nullptr;
}

bool IsWindowMode() {
    CSkinFrame* s = GetSkinFrame();
    return s && s->IsWindowMode();
}

plat::Image SnapshotUnder(const plat::Rect& rc) {
    plat::Image back(std::max(rc.width(), 1), std::max(rc.height(), 1));
    back.fill(0xFF000000);
    plat::Window* main = MainWindow();
    if (!main || !main->exists()) return back;
    CSkinFrame* skin = GetSkinFrame();
    const plat::Image* composed = skin ? skin->GetBackgroundImage() : nullptr;
    const plat::Image shot = composed && !composed->isNull() ? *composed : main->renderToImage();
    if (shot.isNull()) return back;
    const plat::Point at = main->screenToClient(rc.topLeft());
    plat::Canvas c(back);
    c.blit(0, 0, rc.width(), rc.height(), shot, at.x, at.y);
    return back;
}

}  // namespace skin_wait
