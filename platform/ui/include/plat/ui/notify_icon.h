#pragma once
// Icons in the desktop's notification area. Each icon has an id, a picture and a tip, and
// reports the mouse on it to its owner window as the owner's callback message, with the
// icon's id as wParam and the mouse message as lParam (WM_LBUTTONDOWN/UP, WM_LBUTTONDBLCLK,
// WM_RBUTTONDOWN/UP, WM_MBUTTONDOWN/UP). The owner shows its menu itself (the dialog kit's
// PopupMenu). Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "plat/ui/loop.h"

class QSystemTrayIcon;

namespace plat {

// Pictures the icons may show when no picture file is given.
enum class StandardIcon { Application, Computer, Network };

class NotifyIcon {
public:
    NotifyIcon() = default;
    NotifyIcon(WindowHandle owner, MessageId callbackMessage) : owner_(owner), message_(callbackMessage) {}
    ~NotifyIcon();  // removes its icons
    NotifyIcon(const NotifyIcon&) = delete;
    NotifyIcon& operator=(const NotifyIcon&) = delete;

    // Where the mouse messages of icons added later go.
    void setOwner(WindowHandle owner, MessageId callbackMessage);
    WindowHandle owner() const { return owner_; }
    MessageId callbackMessage() const { return message_; }

    // Whether the desktop has a notification area to show icons in.
    static bool available();

    // Adds icon id, or changes its tip and picture when it is there already. The tip keeps
    // at most 127 characters; picture is an image file (or a Qt resource ":/..."), empty
    // for the standard picture. False when no notification area shows it: the icon is
    // still kept (tip(), has()), so the owner's state does not depend on the desktop.
    bool add(uint32_t id, std::string_view tip, std::string_view picture = {},
             StandardIcon standard = StandardIcon::Application);
    bool setTip(uint32_t id, std::string_view tip);
    // Removes icon id; false when there is none.
    bool remove(uint32_t id);
    bool has(uint32_t id) const { return icons_.count(id) != 0; }
    // Whether icon id is shown in a notification area now.
    bool visible(uint32_t id) const;
    std::string tip(uint32_t id) const;

    // Reports mouseMessage on icon id to the owner as the notification area does (posted).
    // Also how tests and scripts click an icon.
    bool notify(uint32_t id, uint32_t mouseMessage) const;

private:
    struct Icon {
        std::string tip;
        QSystemTrayIcon* shown = nullptr;  // null without a notification area
    };
    WindowHandle owner_ = kNoWindow;
    MessageId message_ = 0;
    std::map<uint32_t, Icon> icons_;
};

} // namespace plat
