#pragma once
// The server on the desktop: the notification-area icon with "Show Window" and "Exit",
// the window with the log list, Start, Stop and Settings. Nothing when the desktop has no
// notification area.
#include <memory>

namespace ndxweb {
class ServerWindow;

class TrayUi {
public:
    virtual ~TrayUi() = default;
};
std::unique_ptr<TrayUi> MakeTrayUi(ServerWindow& window);
} // namespace ndxweb
