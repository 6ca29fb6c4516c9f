#pragma once
// Two child windows of the frame that draw one element of the current view each: the view
// title (the "title" element with two texts) and the image window (the "videoimage"
// element, where the music player shows its pictures).
#include <string>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class CMainFrame;
class _CBasicPanelStyle;
namespace plat {
class Canvas;
}

class CTitle : public plat::Window {
public:
    explicit CTitle(CMainFrame* frame);
    // A child of the frame at rc, without activation.
    bool Create(const plat::Rect& rc);
    void SetTitle(const std::string& text, const std::string& second = {});
    // Draws the element over the client rectangle into dc (the paint scheme's step 4).
    virtual void DrawElement(plat::Canvas& dc);
    // The paint scheme: into the frame's off-screen picture while the frame repaints
    // through one, else onto dc.
    void PaintScheme(plat::Canvas* dc);
    // The element this window draws, or null.
    virtual _CBasicPanelStyle* Element() const;

    std::string m_sTitle, m_sTitle2;
    plat::Image m_lastPicture;  // what the window drew last

protected:
    CMainFrame* m_pFrame;
};

class CImageWnd : public CTitle {
public:
    explicit CImageWnd(CMainFrame* frame);
    void DrawElement(plat::Canvas& dc) override;
    _CBasicPanelStyle* Element() const override;
    // WM_SETFOCUS: drawn again with its focused look.
    void OnSetFocus();
    // WM_KEYDOWN: the key goes to the frame; Enter also toggles the music player's picture.
    plat::LResult OnKeyDown(uint32_t key, plat::LParam l);
    // Whether the focused look draws (tests set it; the window's focus otherwise).
    bool m_bFocusLook = false;
};
