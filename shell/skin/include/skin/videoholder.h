#pragma once
// The black child window of the frame that holds the player component's picture in the
// current view's TV area.
#include <functional>

#include "plat/ui/window.h"

class CVideoHolder : public plat::Window {
public:
    CVideoHolder();
    // A black child of the frame at rc (frame client coordinates).
    bool Create(plat::WindowHandle frame, const plat::Rect& rc);
    // rc in the stored video-area form (moved by the frame window's top-left screen corner):
    // the holder goes there in the frame's client area without activation or a z-order
    // change, its content follows the size, and the focus goes back where it was.
    void SetPosition(const plat::Rect& rc, bool flag = false);

    // The player component's window, asked when the holder goes (it is sent WM_CLOSE).
    std::function<plat::WindowHandle()> m_curWindow;
    bool m_bKeepPlayer = false;  // the player outlives the holder
    bool m_bFullSize = false;    // the player shows full size: every key is the holder's
    // Keys taken while the player shows full size go here.
    std::function<void(uint32_t key)> m_onKey;
};
