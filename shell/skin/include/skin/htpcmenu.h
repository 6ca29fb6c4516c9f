#pragma once
// The skinned menu window of a view: the frame's main menu and each menu bar of a view.
#include <string>
#include <vector>

#include "plat/ui/window.h"

class _CMenuStyle;
class _CBasicPanelStyle;

// One line of a menu window.
struct CMenuSel {
    void* m_pOwner = nullptr;
    int m_nCommand = 0;
    std::string m_sText;
    std::string m_sCommand;
    int m_nLine = -1;
};

class CHTPCMenu : public plat::Window {
public:
    CHTPCMenu();
    // A hidden child of parent drawing style (not owned) with the frame's pointer options.
    bool Create(plat::WindowHandle parent, _CMenuStyle* style, bool oneClick, bool followCursor,
                bool menuFollowsCursor);
    // Lays the menu out in rc (parent client coordinates): the font height follows the
    // width (width / 40, within 4 to 22) and the lines are rebuilt.
    void Open(const plat::Rect& rc, const void* reserved = nullptr);
    // Opens the selected line's submenu when it opens by itself; false when none does.
    bool AutoOpenSubMenu();
    // Runs a line's style command and repaints.
    void ApplyStyleCommand(const std::string& command, int line);
    // The selection state as the frame resets it (nothing hovered).
    void ResetHover() { m_nHoverLine = m_nHoverSub = -1; }

    _CMenuStyle* m_pStyle = nullptr;  // not owned
    std::vector<CMenuSel> m_arSel;
    int m_nSelected = 0;
    int m_nTopLine = 0;
    int m_nHoverLine = -1;
    int m_nHoverSub = -1;
    int m_nFontHeight = 0;
    bool m_bOneClick = false, m_bFollowCursor = false, m_bMenuFollowsCursor = false;
    plat::Rect m_rcOpen;
    // A self-hiding menu: the window that had the focus before this menu took it (its
    // linked window, where the arrows lead back); none while docked.
    plat::WindowHandle m_hPrevFocus = plat::kNoWindow;
};
