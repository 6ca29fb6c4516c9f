#pragma once
// A frame's command bar: its menus as a menu bar and a row of picture buttons as a tool
// bar, along the top of the frame's client area. Choosing a menu item or pressing a button
// sends WM_COMMAND with the item's command id to the frame (lParam: the bar's handle for a
// button, 0 for a menu item), as the system's command bar does.
#include <memory>
#include <string>
#include <vector>

#include "plat/dialog/control.h"
#include "plat/ui/window.h"

class QWidget;

namespace plat {

// A menu resource: popups in the bar, each with its items; an item with id 0 is a
// separator. "&" marks the mnemonic letter.
struct MenuItemTemplate {
    int id = 0;
    std::string text;
};
struct MenuPopupTemplate {
    std::string text;
    std::vector<MenuItemTemplate> items;
};
struct MenuTemplate {
    int id = 0;
    std::vector<MenuPopupTemplate> popups;
};

// A tool bar resource: buttons of one size, each showing the next image of the strip;
// command 0 is a gap (it takes no image).
struct ToolBarTemplate {
    int id = 0;
    Size button{16, 15};
    std::vector<int> commands;
    std::vector<std::string> tips;  // per entry of commands (optional)
};

class CommandBar : public Window {
public:
    CommandBar();
    ~CommandBar() override;

    // Creates the bar as a child of frame across the top of its client area. images holds
    // one picture per button in order (null or short: the buttons show their tips). The
    // bar keeps a copy of the pictures it shows.
    bool create(Window& frame, const MenuTemplate& menu, const ToolBarTemplate& tools,
                const ImageList* images = nullptr, int id = 1);
    // Pixels the bar takes at the top of the frame.
    int height() const;
    // Keeps the bar as wide as the frame (the frame calls it on WM_SIZE).
    void fitToFrame();

    // Chooses the menu item or presses the button with that command as the user does;
    // false when the bar has none or it is disabled.
    bool invoke(int command);
    void enableCommand(int command, bool on);
    bool isCommandEnabled(int command) const;
    // The commands of the menus (in order, separators left out) and of the buttons.
    std::vector<int> menuCommands() const;
    std::vector<int> buttonCommands() const;
    // The text of a menu's item ("" when there is none) and a popup's title.
    std::string menuText(int command) const;
    std::vector<std::string> popupTexts() const;

    QWidget* face() const;
    void widgetChanged(QWidget* widget) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace plat
