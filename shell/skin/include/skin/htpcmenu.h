#pragma once
// The skinned menu window: the view's own menu, each menu bar of a view and every sub-menu
// a menu line opens to the right or to the left. It shows the lines of one menu style as
// a column or a row of items, each drawn with its line's normal or selected look.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/gfx/font.h"
#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"
#include "skin/menusel.h"

class _CMenuStyle;
class _CMenuLine;
class _CBasicPanelStyle;

class CHTPCMenu : public plat::Window {
public:
    CHTPCMenu();
    ~CHTPCMenu() override;

    // The whole creation of a menu over style for the frame (parent): one item per line
    // of the style when the creator has not chosen its items, the layout in the style's
    // rectangle, then the child window there (hidden for a self-hiding style), which
    // becomes the style's window. The pointer options are the frame's ("Win" or "Full"
    // forms of "Settings"); without them they are read from the profile. False when no
    // window was made (no style, no items, or no layout).
    bool Create(plat::WindowHandle parent, _CMenuStyle* style);
    bool Create(plat::WindowHandle parent, _CMenuStyle* style, bool oneClick, bool followCursor,
                bool menuFollowsCursor);
    // The window at the style's rectangle (items filled, Open run): extraStyle joins
    // WS_CHILD. False when the window could not be made.
    bool CreateWnd(plat::WindowHandle parent, uint32_t extraStyle = 0);
    // Appends one item for line j of the style (its command number, text and function).
    void AddLineItem(const _CMenuLine& line, int j);

    // Lays the items out for a panel at rect (frame client coordinates): selection and
    // scroll position back to 0, the menu font from the frame's width, the item size
    // measured, the first line's style command run and one rectangle per item.
    void Open(const plat::Rect& rect, const void* reserved = nullptr);
    bool IsStyleVisible() const;
    // A snapshot of the frame's client pixels under the style's rectangle.
    void CaptureBackground();

    // Moves; true when the menu handled the move (it repainted), false when the key goes
    // on to the frame.
    bool MoveUp();
    bool MoveDown();
    bool MoveLeft();
    bool MoveRight();
    // True when a sub-menu window was opened and has the focus.
    bool OpenRightMenu(_CMenuStyle* style);
    bool OpenLeftMenu(_CMenuStyle* style);
    // Opens the selected line's sub-menus that show themselves.
    void AutoOpenSubMenu();
    // Runs a style command text (";"-separated "run(word)" and element.property=value
    // statements); the index is not used.
    void ApplyStyleCommand(const std::string& command, int index);
    // The selected item's line, or null.
    _CMenuLine* SelectedLine() const;
    _CMenuLine* LineOfItem(int item) const;
    // The pointer's last position forgotten: the next move only records where it is.
    void ResetHover() { m_ptLast = {-1, -1}; }

    // Message handlers.
    int OnCreate();
    void OnPaint();
    void OnKeyDown(uint32_t key);
    void OnSetFocus(plat::WindowHandle oldFocus);
    void OnKillFocus(plat::WindowHandle newFocus);
    void OnMouseMove(plat::Point pt);
    void OnMouseHover(plat::Point pt);
    void OnMouseLeave();
    void OnLButtonDown(plat::Point pt);
    bool OnMouseWheel(int delta);
    void OnDestroy();

    // The picture the last paint composed (the window's client size).
    const plat::Image& LastPicture() const { return m_lastPicture; }

    plat::Font m_font;
    int m_nSel = 0;
    int m_nFirst = 0;
    plat::Image m_dcBack;  // snapshot under a self-hiding menu; null when none
    int m_nItemWidth = 240;
    int m_nItemHeight = 60;
    plat::Rect m_rcUp, m_rcDown;
    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};
    plat::Point m_ptOrigin{0, 0};
    bool m_bOverflow = false;
    std::vector<plat::Rect> m_aItemRects;
    std::vector<CMenuSel> m_aSel;
    plat::Window* m_pOwner = nullptr;  // the frame, or the menu that opened this one
    _CMenuStyle* m_pStyle = nullptr;   // not owned
    plat::WindowHandle m_pPrevFocus = plat::kNoWindow;
    std::unique_ptr<CHTPCMenu> m_pRightMenuWnd;
    std::unique_ptr<CHTPCMenu> m_pLeftMenuWnd;
    CHTPCMenu* m_pParentMenu = nullptr;
    int m_bFadeIn = 0;

    // Pointer options: the pointer is used at all; the selection follows it; a click
    // runs an item at once; the focus follows it.
    bool m_bShowCursor = true;
    bool m_bMenuFollowsCursor = true;
    bool m_bOneClick = false;
    bool m_bFollowCursor = false;

private:
    bool OpenSubMenu(_CMenuStyle* style, bool right);
    // Hides this sub-menu and gives the focus to its parent when it sits in the parent's
    // left (leftMenu) or right slot; false otherwise.
    bool CloseToParent(bool leftMenu);
    void Repaint();
    // The selected line's style command; a failure is logged and goes no further.
    void RunSelectedOnSet();
    // The item's line when its value indexes one; logs a bad index once per item.
    _CMenuLine* CheckedLine(int item, const char* where);
    int PaintItems(plat::Canvas& mdc, const plat::Rect& rc, bool& restart);
    plat::Image m_lastPicture;
    std::vector<int> m_loggedBadItems;
    bool m_bLaidOut = false;
};

// One "element.property=value" statement's property applied to a panel of the current
// view (the style commands of menu lines); false when the property or value is not one.
bool ApplyStyleProperty(_CBasicPanelStyle& element, std::string_view property, std::string_view value,
                        CHTPCMenu* menu);
