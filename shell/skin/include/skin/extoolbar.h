#pragma once
// A toolbar drawn in the shell's colours: a flat background, a frame around each button, a
// lighter fill and a lifted icon over its shadow under the pointer, greyed icons and texts
// when disabled. Its images are a program-resource strip of 24-bit cells whose bottom-left
// colour is transparent. A click sends the button's command to the parent; the pointer
// resting on a button shows its tooltip.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"

namespace plat {
class Canvas;
}

// Equal cells cut from a strip, the strip's transparent colour applied to every cell.
class CExImageList {
public:
    // Cells of imageWidth from the strip; false when it has no pixels or is narrower than
    // one cell.
    bool Create(const plat::Image& strip, int imageWidth);
    int Count() const { return static_cast<int>(m_images.size()); }
    // A copy of cell i (its transparent pixels clear); a null picture when there is none.
    plat::Image GetIcon(int i) const;
    plat::Color m_clrMask = 0;  // the strip's first stored pixel (its bottom-left corner)

private:
    std::vector<plat::Image> m_images;
};

class CExToolBar : public plat::Window {
public:
    struct Button {
        int m_nCmd = 0;          // 0: a separator
        int m_nImage = -1;       // its cell in the image list
        bool m_bEnabled = true;
        bool m_bPressed = false;
        std::string m_sText;     // drawn under the icon when set
        std::string m_sTip;      // the tooltip
    };

    // The background and hot colours are the application's toolbar colours.
    explicit CExToolBar(plat::Color back = plat::rgb(212, 208, 200), plat::Color hot = plat::rgb(182, 189, 210));
    ~CExToolBar() override;

    // A child of parent along its top edge, as high as a button.
    bool Create(plat::WindowHandle parent, int id, const plat::Rect& rc);
    // The buttons of toolbar resource 128 (the main frame) or 204 (the browser frame) with
    // their tooltip texts; false for another id.
    bool LoadToolBar(int resource);
    // Image lists from the program's bitmap resources (hot and disabled when not 0): cells
    // of imageWidth, masked with the first stored pixel's colour. False at the first that
    // cannot be made.
    bool SetImageLists(int imageWidth, int normalId, int hotId, int disabledId);
    // The same from pictures (tests and callers with their own strips).
    bool SetImageLists(int imageWidth, const plat::Image& normal, const plat::Image* hot = nullptr,
                       const plat::Image* disabled = nullptr);

    void EnableButton(int cmd, bool on);
    void SetButtonText(int cmd, const std::string& text);
    int HitTest(plat::Point pt) const;  // the button index under a client point, -1 none
    plat::Rect ItemRect(int index) const;
    // Paints the whole bar (custom drawing of every item).
    void Paint(plat::Canvas& dc);

    // A hot icon's shadow: each channel 7/10 of the hot colour's (blue + 55 first), rounded.
    static plat::Color ShadowColor(plat::Color hot);
    // A bitmap resource of the program (":/nuvadex/bitmaps/<id>.png").
    static plat::Image LoadBitmapResource(int id);

    static constexpr int kButtonWidth = 32, kButtonHeight = 24;
    static constexpr int kItemWidth = kButtonWidth + 7, kItemHeight = kButtonHeight + 6, kSeparatorWidth = 8;

    plat::Color m_clrBack;
    plat::Color m_clrHot;
    std::vector<Button> m_buttons;
    int m_nHot = -1;
    CExImageList m_normal, m_hotList, m_disabled;

private:
    void DrawItem(plat::Canvas& dc, int index);
    int m_nDown = -1;
};
