#pragma once
// The shell's modal popups in the design's look: the popup menu (a choice list) and the
// popup message (a message box). Each is a hidden owner window that runs a nested loop
// (the dialog) and a visible window that paints and takes the input (the list, the
// message); the visible one ends the loop with IDOK or IDCANCEL.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"
#include "skin/genprogress.h"
#include "skin/genwait.h"

class _CBasicPanelStyle;
class CBitmapDrawList;
class CPopMenu;
class CPopMessage;

// Translates a text for display; the popups use it when one is set, else the design
// frame's language lookup.
using CSkinTranslate = std::function<std::string(const std::string&)>;
void SetSkinTranslator(CSkinTranslate translate);
std::string SkinTranslate(const std::string& text);

// A design without a usable popup look gets the built-in one, noted once in the design log;
// this starts the note over (a test's fresh frame).
void ResetPopupLookNote();
// How many times the built-in look stood in for the design's.
int PopupBuiltInLookUses();

// The popups' built-in look (design records of the skin library, valid for the whole run):
// for other libraries' popups when the design has no look of its own for them.
struct CBuiltInPopupLook {
    _CBasicPanelStyle* panel = nullptr;
    _CBasicPanelStyle* normal = nullptr;
    _CBasicPanelStyle* selected = nullptr;
};
CBuiltInPopupLook BuiltInPopupLook();

// The answers of the modal popups.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// The size of the popups' dialog template 101 (215 x 180 dialog units of "MS Shell Dlg"
// 8 point) in pixels.
plat::Size PopupTemplateSize();

// One line of a popup menu.
struct CMenuLineSel {
    std::string m_sText;  // translated; may hold a line break and an image marker "[^name^]"
    int32_t m_nId = 0;
    int32_t m_nType = 0;
};

// Line types.
enum : int32_t { mlPlain = 0, mlMenu = 1, mlPick = 2, mlLeftRight = 3, mlSeparator = 4, mlClose = 5 };

// --- the popup menu ----------------------------------------------------------------------------

// The visible list of a popup menu: title, lines, scroll arrows and the close line.
class CGenMenu : public plat::Window {
public:
    // Offered every key but the letters before the list's own handling; true: taken.
    using KeyHook = bool (*)(unsigned key, CGenMenu* list, void* data);

    CGenMenu();
    ~CGenMenu() override;

    // Paints the list into dc (a picture of the client size).
    virtual void DrawMenu(plat::Canvas& dc);
    // Invalidates what shows the selection.
    void RedrawSelection();
    // Selection 0, a full repaint, the focus, and the line height from the font alone.
    void ResetMetrics();
    // The main window's picture under the list.
    void CaptureBackground();
    // What a key does (the key table); true when the key was used.
    bool OnKey(unsigned key);

    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};
    plat::Rect m_rcUp, m_rcDown;
    plat::Rect m_rcClose;
    plat::Image m_dcBack;
    std::vector<CMenuLineSel> m_aLines;
    int m_nLineHeight = 0;
    int m_nSel = -1;
    int m_nFirst = 0;
    int m_nListHeight = 0;
    void* m_pKeyHookData = nullptr;
    KeyHook m_pfnKeyHook = nullptr;
    plat::Rect m_rcList;
    CBitmapDrawList* m_pOsdList = nullptr;

    // The dialog that owns the list (set while it runs).
    CPopMenu* m_pMenu = nullptr;
    // Visible lines as last painted; -1 before the first paint (all lines count as shown).
    int m_nVisible = -1;

    // The lines that take a row: all but a close line at the end, which is the button at
    // the bottom.
    int RowLines() const;

private:
    int Count() const { return static_cast<int>(m_aLines.size()); }
    int VisibleLines() const;
    bool AllFit() const;
    void Close(unsigned key);
    void OnLButtonDown(plat::Point pt);
    void OnMouseMove(plat::Point pt);
    void OnHover(plat::Point pt);
    void OnDestroy();
    int LineAt(plat::Point pt) const;
};

// The popup menu: the modal run over a list window.
class CPopMenu : public plat::Window {
public:
    // (owner, the caller's panel style or null, shrink to the lines, title (translated) or
    // null, fast-key strip, a flag without effect, top-most).
    CPopMenu(plat::WindowHandle owner, _CBasicPanelStyle* style, bool fitHeight = false,
             const char* title = nullptr, bool keyStrip = false, bool unused = false, bool topMost = false);
    ~CPopMenu() override;

    // Appends a line; the text is translated.
    void AddItem(int id, const std::string& text, int type = mlPlain);
    // The first line with the id becomes the initial selection (0 when none has it).
    void SelectById(int id);
    // IDOK when a line was chosen, IDCANCEL when the menu was cancelled.
    int DoModal();
    // The id of the line at the list's selection; 0 when none is selected.
    int GetSelectedId() const;
    // Ends the run (the dialog's OK and Cancel).
    void EndDialog(int code);
    void OnOK() { EndDialog(IDOK); }

    // Conveniences over the list.
    int GetCount() const { return static_cast<int>(m_wndList.m_aLines.size()); }
    void SetSelected(int index);
    int GetSelected() const { return m_wndList.m_nSel; }
    void SetItemText(int index, const std::string& text);
    const std::string& GetItemText(int index) const;
    // A key as the list handles it.
    bool OnKey(unsigned key);

    int m_nInitSel = -1;
    bool m_bKeyStrip = false;
    std::string m_sTitle;
    int m_nMinWidth = 0;
    bool m_bFitHeight = false;
    bool m_bOverVideo = false;
    bool m_bTopMost = false;
    bool m_bHasClose = false;
    _CBasicPanelStyle* m_pStyle = nullptr;
    CGenMenu m_wndList;
    std::unique_ptr<plat::Window> m_wndKeyStrip;

    // The title band's height (0 without a title).
    int TitleHeight() const { return m_nTitleHeight; }

private:
    friend class CGenMenu;
    bool OnInitDialog();
    void OnDialogKey(unsigned key);
    plat::WindowHandle m_owner;
    plat::NestedLoop* m_pLoop = nullptr;
    int m_nResult = 0;
    int m_nTitleHeight = 0;
    int TitleBand(int ownerHeight) const;
};

// --- the popup message -------------------------------------------------------------------------

// The visible part of a popup message: panel, text and buttons.
class CGenMessage : public plat::Window {
public:
    CGenMessage();
    ~CGenMessage() override;

    virtual void DrawMessage(plat::Canvas& dc);
    // What a key does; true when used.
    bool OnKey(unsigned key);

    plat::Image m_dcBack;
    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};
    std::string m_sText;
    int m_nFlags = 0;
    std::string m_sButton1, m_sButton2;
    int m_nButtonHeight = 0;
    int m_nSel = 0;
    std::vector<plat::Rect> m_aRects;
    std::vector<std::string> m_aLabels;

    CPopMessage* m_pMessage = nullptr;

private:
    void RedrawButton(int i);
    int ButtonAt(plat::Point pt) const;
};

// The popup message: the modal run over a message window.
class CPopMessage : public plat::Window {
public:
    // (owner, text, button set: 0 OK, 1 OK/Cancel, 4 Yes/No, 8 Cancel, other none; the
    // caller's labels or null; shown for the player).
    CPopMessage(plat::WindowHandle owner, const std::string& text, int flags, const char* button1 = nullptr,
                const char* button2 = nullptr, bool overPlayer = false);
    ~CPopMessage() override;

    // IDOK or IDCANCEL; the first button was confirmed when IDOK comes with the message
    // window's m_nSel 0.
    int DoModal();
    // Opens the box without waiting (the movies provider's prompt): its buttons hand the
    // answer to the frame (SetMessageAnswer) and hide the box; the owner destroys it.
    bool CreateModeless();
    // The answer as the callers take it: (IDOK, first button) is yes.
    bool Confirmed() const { return m_nResult == IDOK && m_wndMessage.m_nSel == 0; }
    void OnOK();
    void OnCancel();
    // A key as the message window handles it.
    bool OnKey(unsigned key) { return m_wndMessage.OnKey(key); }
    // The text as shown: translated, as a key ("@" first) when it has none.
    const std::string& GetText() const { return m_wndMessage.m_sText; }

    _CBasicPanelStyle* m_pStyle = nullptr;
    CGenMessage m_wndMessage;
    plat::Rect m_rcWindow;
    bool m_bOverPlayer = false;
    // Set when the box ended with anything but the first button.
    bool m_bCancelled = false;

private:
    friend class CGenMessage;
    bool OnInitDialog();
    void EndDialog(int code);
    plat::WindowHandle m_owner;
    plat::NestedLoop* m_pLoop = nullptr;
    int m_nResult = 0;
};
