/*
 * Gathers what a wait popup needs from the skin: its look, its texts, the main window and a
 * picture of what lies beneath. Each helper looks up the current frame anew and has a fallback
 * when there is none.
 */
#include "waitlook.h"

#include <memory>

#include "popuplook.h"
#include "design/frame.h"
#include "design/records.h"
#include "skin/popups.h"
#include "skin/skinframe.h"

namespace skin_wait {

_CBasicPanelStyle* DesignPopPanel() {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->FindPanelStyle("popMenu") : nullptr;
}

CPopLook GetPopLook(const char* popupKind) {
    (void)popupKind;
    // The popups' shared look: the design's "popMenu", else the built-in one (logged once).
    const skin_popup::PopupLook shared = skin_popup::FindPopupLook(nullptr, false);
    CPopLook look;
    // Only the panel is replaced by the built-in one here; the normal and selected styles are
    // passed on as found.
    look.pPanel = shared.panel ? shared.panel : skin_popup::BuiltInLook().panel;
    look.pNormal = shared.normal;
    look.pSelected = shared.selected;
    look.pText = &shared.normalText();
    look.bBuiltIn = shared.builtIn();
    return look;
}

std::string Translate(const std::string& text) {
    CDesignFrame* f = GetDesignFrame();
    std::string out = f ? f->Translate(text) : SkinTranslate(text);
    // An untranslated key comes back unchanged, so its marker is cut: "@Wait" is shown as "Wait".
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
    plat::Image shot = skin_popup::SnapshotFrame(rc);
    if (!shot.isNull()) return shot;
    // Without a snapshot the caller still gets a filled image, at least 1 by 1 even for an empty
    // rectangle.
    plat::Image back(std::max(rc.width(), 1), std::max(rc.height(), 1));
    back.fill(0xFF000000);
    return back;
}

}  // namespace skin_wait
