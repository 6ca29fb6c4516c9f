#pragma once
// The hidden main window "NDX Web Server": the log list, the server's start and stop,
// the settings, and the guide service's notice of a new guide.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "plat/registry/profile.h"
#include "plat/ui/window.h"
#include "web_server.h"

namespace ndxweb {

constexpr plat::MessageId WM_NDX_GUIDE_UPDATED = 0x8177;
constexpr const char* kWindowTitle = "NDX Web Server";
constexpr const char* kSection = "WEBServer";
constexpr size_t kMaxLogLines = 5000;

// The values of the settings dialog.
struct LoginSettings {
    int port = 8080;
    std::string login;
    std::string newPassword;  // empty: keep the stored one
};

// Reads the server's settings from the profile (an old scrambled Password is read for
// logging in until the next save replaces it by PasswordHash).
ServerSettings ReadServerSettings(plat::Profile& profile);
// Writes port, login and (when given) the password's hash; the old Password goes.
void WriteLoginSettings(plat::Profile& profile, const LoginSettings& s);

class ServerWindow : public plat::Window {
public:
    explicit ServerWindow(std::shared_ptr<WebServer> server);
    bool Create();

    void AddLogLine(const std::string& line);
    const std::deque<std::string>& LogLines() const { return log_; }
    WebServer& Server() { return *server_; }
    std::shared_ptr<WebServer> ServerPtr() { return server_; }
    // Called for every new log line (the log view).
    std::function<void(const std::string&)> onLogLine;

private:
    std::shared_ptr<WebServer> server_;
    std::deque<std::string> log_;
};

} // namespace ndxweb
