#pragma once
// The in-shell TV settings window: a top-most popup owned by the frame.
#include "plat/ui/window.h"

class CTVSettings : public plat::Window {
public:
    CTVSettings();
    // A top-most popup at rc (screen) owned by owner, shown and brought to the top.
    bool Create(plat::WindowHandle owner, const plat::Rect& rc);

    // The window that gets the focus back when this one closes (none: kNoWindow).
    plat::WindowHandle m_hFocusBack = plat::kNoWindow;
};
