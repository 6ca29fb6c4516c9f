#pragma once
// The on-screen search keyboard: one or two edit fields, a chooser between the remote
// keypad (phone-style multi-tap on the digits) and the full keyboard, and a keypad of design
// buttons. Every text typed goes to the current data provider as an incremental search
// (mode -1); Enter hands over the final text (mode 0) and closes. Opened modeless by a
// provider, blocking by the plug-in service ShowEdit, or inside the modal CPopSearch.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/dialog/control.h"
#include "plat/gfx/image.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

class CGenSearch;
class _CViewPanel;

// The multi-tap timer of an edit field.
inline constexpr uintptr_t kTapTimer = 10;

class CSrchEdit : public plat::Edit {
public:
    CSrchEdit();
    ~CSrchEdit() override;
    bool preTranslateMessage(plat::Message& msg) override;
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;

    int m_nTapCount = -1;  // the pending character's index in its key's letters; -1 none
    int m_nTapKey = -1;    // the key being tapped; -1 none
    CGenSearch* m_pSearch = nullptr;
    CGenSearch* m_pParent = nullptr;

    // A digit pressed with the remote keypad.
    void MultiTap(char digit);
    // The pending character is taken: the caret moves past it.
    void TakePending();
    // The field's own handling of a character or key message; true when its text changed.
    bool EditKey(plat::MessageId msg, plat::WParam wParam);
};

struct CSrchListData {
    std::string m_sText;
    int32_t m_nValue = 0;
};

// The layout chooser: a value box with up and down arrows.
class CSrchListType : public plat::Window {
public:
    CSrchListType();
    ~CSrchListType() override;
    // Appends the translated text; the new entry's index.
    int AddString(const std::string& text);
    // The entry changed by the user (Up, Down, the arrows, the wheel).
    std::function<void(int entry)> m_onChange;

    std::vector<CSrchListData> m_arrItems;
    int m_nCurSel = -1;
    plat::Rect m_rcDown, m_rcUp;
    int m_nFocusPart = 0;  // 0 the value box, 1 the arrows
    std::string m_sLabel;
    plat::Rect m_rcValue, m_rcArrows;
    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};

private:
    void OnPaint();
    void OnKeyDown(uint32_t key);
    void Select(int entry);
};

class CGenSearch : public plat::Window {
public:
    // caption: null none; "@..." translated as it stands, anything else as "@" + caption.
    // text: the first field's text (null: empty). mode: 0 one field, 1 a password field,
    // 2 user name and password side by side.
    CGenSearch(const char* caption, const char* text, int mode);
    ~CGenSearch() override;

    // The window at rc's left and top (screen; its size replaced by the layout panel's, and
    // moved back onto the main frame where it would run past it), with its fields, chooser
    // and keypad inside the popup panel's border; an m_edit that exists already (placed by
    // the caller over the text it edits) is kept as it is instead of the first field. False when the window cannot be made.
    bool CreateEx(uint32_t exStyle, const plat::Rect& rc, plat::WindowHandle parent,
                  std::optional<uint32_t> background = std::nullopt);
    void DestroyWindow();

    // The keyboard closes (Escape, "_close_"): the snapshot and second field go, WM_CLOSE.
    void CloseKeyboard();
    // Enter in a field: the result is built, handed on and the window closes.
    void Accept();
    // A field's text changed by typing or a taken multi-tap character.
    void NotifySearch(CSrchEdit& field);
    // The keyboard window's own keys (after a field or the keypad passed them on).
    void OnKeyDown(uint32_t key);
    // Runs the keypad's current key.
    void RunKey();
    // The layout chooser's entry became the layout.
    void SwitchLayout(int full);
    // The named layout panel ("keypadfull" when full, else "keypad"), or the built-in one.
    static _CViewPanel* LayoutPanel(bool full);
    // The keypad's focused key (-1 none).
    int KeypadKey() const;

    plat::Image m_dcBack;  // the screen under the window
    plat::Font m_fontEdit;  // the fields' font: the popup caption style's face, size, bold, italic
    CSrchEdit m_edit;      // id 110; created by CreateEx unless the caller placed it first
    bool m_bPlacedEdit = false;  // m_edit was placed by the caller (in another window)
    CSrchEdit m_edit2;     // id 121, mode 2 only
    std::string m_sTitle;
    std::string m_sText;
    int m_nMode = 0;
    CSrchEdit* m_pActiveEdit = nullptr;
    CSrchListType m_listType;  // id 1001
    std::unique_ptr<plat::Window> m_keypad;
    int m_bFullKeypad = 0;
    bool m_bAccepted = false;
    bool m_bNoNotify = false;
    std::string m_sResult;
    plat::WindowHandle m_pNotifyWnd = plat::kNoWindow;
    plat::Rect m_rcKeypad;
    int m_nTextSize = 16;  // S: the caption style's text size

private:
    void OnPaint();
    void Focus(int stop, bool backward);
    int FocusStop() const;
    bool MakeKeypad(const plat::Rect& rc);
};

// The keyboard inside a modal dialog: Enter ends it with IDOK (the text in m_pSearch's
// m_sResult), Escape with IDCANCEL.
class CPopSearch : public plat::Window {
public:
    // rc: the keyboard's screen rectangle (null: unset); null texts are empty.
    CPopSearch(plat::WindowHandle parent, const plat::Rect* rc, const char* title, const char* text, int mode);
    ~CPopSearch() override;
    int DoModal();
    bool OnInitDialog();
    void OnOK();

    plat::Rect m_rcPos;
    std::string m_sTitle;
    std::string m_sText;
    int m_nMode = 0;
    std::unique_ptr<CGenSearch> m_pSearch;

private:
    void EndDialog(int code);
    plat::WindowHandle m_parent;
    plat::NestedLoop* m_pLoop = nullptr;
    int m_nResult = -1;
};

// The blocking keyboard of the plug-in services: over rc (screen), caption, mode 0, no
// provider notification; runs messages until the window is gone. The accepted text and
// true, or false.
bool ShowSearchEdit(const std::string& caption, const plat::Rect& rc, plat::WindowHandle parent, std::string* text);
