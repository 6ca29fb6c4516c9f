#pragma once
// A look into a modal popup menu from within its own run: the test opens the menu, and as
// soon as the menu's list has the focus and shows, look sees it; Escape then closes it.
#include <functional>

#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "skin/popups.h"

namespace menutest {

// Runs open (which shows a modal menu); look gets the menu's list while it shows. False when
// no menu came up (look not called).
inline bool LookIntoMenu(const std::function<void()>& open, const std::function<void(CGenMenu& list)>& look) {
    plat::Window looker;
    plat::CreateParams cp;
    cp.className = "NuvadexMenuLooker";
    cp.style = plat::WS_POPUP;
    if (!looker.create(cp)) return false;
    constexpr plat::MessageId kLook = 0x8401;
    // Posted again until the menu is up: each pass lets the run go on meanwhile.
    int passes = 0;
    bool seen = false;
    looker.onMessage(kLook, [&](plat::WParam, plat::LParam) -> plat::LResult {
        auto* list = dynamic_cast<CGenMenu*>(plat::Window::fromHandle(plat::getFocus()));
        if (!list || !list->isVisible()) {
            if (++passes < 5000) looker.post(kLook);
            return 0;
        }
        seen = true;
        look(*list);
        list->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        return 0;
    });
    looker.post(kLook);
    open();
    return seen;
}

}  // namespace menutest
