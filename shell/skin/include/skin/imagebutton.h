#pragma once
// A push button drawn from pictures (normal, hot, pressed and disabled, each with a mask)
// with a heavy white caption of one or two lines; a click sends its command to the parent.
#include <string>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"

namespace plat {
class Canvas;
}

class CImageButton : public plat::Window {
public:
    CImageButton();
    ~CImageButton() override;

    bool Create(plat::WindowHandle parent, int cmd, const std::string& caption, const plat::Rect& rc);
    // The pictures and their masks (white: transparent); a null one means none.
    void SetImages(const plat::Image& normal, const plat::Image& normalMask, const plat::Image& hot = {},
                   const plat::Image& hotMask = {}, const plat::Image& pressed = {}, const plat::Image& pressedMask = {},
                   const plat::Image& disabled = {}, const plat::Image& disabledMask = {});
    void SetHot(bool hot);
    void Paint(plat::Canvas& dc);
    // The caption's character height for a client size.
    int CaptionHeight() const;

    int m_nCmdID = 0;
    bool m_bMasked = false;
    bool m_bSmallFont = false;
    bool m_bPressed = false;
    bool m_bHot = false;
    std::string m_sCaption;
    plat::Image m_bmpNormal, m_bmpNormalMask, m_bmpHot, m_bmpHotMask, m_bmpPressed, m_bmpPressedMask, m_bmpDisabled,
        m_bmpDisabledMask;
};
