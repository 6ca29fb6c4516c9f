#pragma once
// What the frame tests share: a frame that keeps its messages, the frame's window made without
// the frame's own start-up (the tests set up the parts they need), the main menu's texts, and
// the order in which a test frame's windows go.
#include <cstdint>
#include <string>
#include <vector>

#include "app/details.h"
#include "app/mainframe.h"
#include "skin/htpcmenu.h"
#include "plat/ui/messages.h"
#include "plat/ui/redraw.h"
#include "plat/ui/window.h"

namespace frame_test {

// A frame whose messages are kept instead of shown, with the redraw switches it is sent and
// the paints it makes.
class TestFrame : public CMainFrame {
public:
    int PopMessage(const std::string& text, int, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        return 1;
    }
    plat::LResult windowProc(plat::MessageId m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_SETREDRAW) redraws.push_back(w != 0);
        if (m == plat::WM_PAINT) ++paints;
        return CMainFrame::windowProc(m, w, l);
    }
    std::vector<std::string> messages;
    std::vector<bool> redraws;
    int paints = 0;
};

// The frame's window as a popup at rc with its own creation and destruction handling left out,
// and its close handling too unless keepClose. True when the window was made.
inline bool CreateFrameWindow(CMainFrame& frame, const plat::Rect& rc, uint32_t style = plat::WS_POPUP,
                              bool keepClose = false) {
    frame.onMessage(plat::WM_CREATE, {});
    frame.onMessage(plat::WM_DESTROY, {});
    if (!keepClose) frame.onMessage(plat::WM_CLOSE, {});
    plat::CreateParams cp;
    cp.className = "NuvadexTestFrame";
    cp.style = style;
    cp.rect = rc;
    return frame.create(cp);
}

// The texts of the frame's main menu, top to bottom; none without a menu.
inline std::vector<std::string> MenuTexts(const CMainFrame& frame) {
    std::vector<std::string> t;
    if (frame.m_pMenuWnd)
        for (const CMenuSel& s : frame.m_pMenuWnd->m_aSel) t.push_back(s.m_sText);
    return t;
}

// The information windows and the main menu go before the frame's window.
inline void DestroyFrameWindows(CMainFrame& frame) {
    frame.m_arDetails.clear();
    frame.m_pMenuWnd.reset();
    frame.destroy();
}

}  // namespace frame_test
