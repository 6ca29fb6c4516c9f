#pragma once
// The shell's popups in a plain built-in look: the wait popup, the pick list and the
// message. Each is a top-most window owned by the frame; the pick list and the message run
// modally.
#include <functional>
#include <string>
#include <vector>

#include "plat/ui/window.h"
#include "skin/genprogress.h"
#include "skin/genwait.h"

// Translates a text for display; the popups use it when one is set.
using CSkinTranslate = std::function<std::string(const std::string&)>;
void SetSkinTranslator(CSkinTranslate translate);
std::string SkinTranslate(const std::string& text);

// A modal popup with lines to pick from.
class CPopMenu : public plat::Window {
public:
    // Offered the navigation keys before the menu's own handling; true: taken.
    using KeyCallback = bool (*)(unsigned key, CPopMenu* menu, void* owner);

    CPopMenu(plat::WindowHandle owner, std::string styleName, std::string title);
    void AddItem(int id, const std::string& text, int flags = 0);
    int GetCount() const { return static_cast<int>(m_items.size()); }
    void SetSelected(int index) { m_nSelected = index; }
    int GetSelected() const { return m_nSelected; }
    int GetSelectedId() const;
    void SetItemText(int index, const std::string& text);
    const std::string& GetItemText(int index) const;
    void SetKeyCallback(KeyCallback callback, void* owner);
    // Shows the menu over the owner and waits: 1 when a line was chosen, else 0.
    int DoModal();
    // What a key does; true when it ended the menu or moved the selection.
    bool OnKey(unsigned key);
    const std::string& GetStyleName() const { return m_sStyle; }

private:
    struct Item {
        int nId;
        std::string sText;
        int nFlags;
    };
    void End(int result);
    plat::WindowHandle m_owner;
    std::string m_sStyle, m_sTitle;
    std::vector<Item> m_items;
    int m_nSelected = 0;
    KeyCallback m_keyCallback = nullptr;
    void* m_pCallbackOwner = nullptr;
    int m_nResult = -1;
};

// A modal message: flags 0 one OK button, 4 yes and no.
class CPopMessage : public plat::Window {
public:
    CPopMessage(plat::WindowHandle owner, const std::string& text, int flags);
    // 1 for OK or yes, 0 for no or cancel.
    int DoModal();
    bool OnKey(unsigned key);
    // The text as shown: translated, as a key ("@" first) when it has none.
    const std::string& GetText() const { return m_sText; }
    bool m_bCancelled = false;
    plat::Rect m_rcLast;  // the window rectangle the popup had

private:
    void End(int result);
    plat::WindowHandle m_owner;
    std::string m_sText;
    int m_nFlags;
    int m_nResult = -1;
};
