/*
 * Moves server settings between the profile and the program's structures, and keeps the bounded
 * log behind the hidden main window. A password is read as a hash or, when none is stored, from
 * the old scrambled entry; saving writes only hashes. Log lines pass through one function that
 * stores them, drops the oldest and then tells the listener. A window message with wParam 0 is
 * logged the same way and invalidates the server's guide.
 */
#include "server_window.h"

#include <algorithm>
#include <cctype>

#include "store/scramble.h"

namespace ndxweb {

namespace {
// The casts matter: isspace is undefined for negative values, which bytes above 127 become where
// char is signed.
std::string trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t b = 0;
    while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    return s.substr(b);
}
} // namespace

ServerSettings ReadServerSettings(plat::Profile& profile) {
    ServerSettings s;
    s.port = profile.getInt(kSection, "Port", 8080);
    s.bindAddress = profile.getString(kSection, "BindAddress", "");
    s.login = trim(profile.getString(kSection, "Login", ""));
    s.passwordHash = profile.getString(kSection, "PasswordHash", "");
    // A stored hash takes precedence; legacyPassword then stays empty.
    if (s.passwordHash.empty())
        s.legacyPassword = trim(ScrambleText(profile.getString(kSection, "Password", "")));
    // Only the exact text "tcp" selects tcp; "TCP" or a misspelling falls back to window.
    s.music.carrier = profile.getString(kSection, "MusicLink", "window") == "tcp" ? "tcp" : "window";
    s.music.port = profile.getInt(kSection, "MusicLinkPort", 5550);
    // A negative entry counts as 0.
    s.maxPerAddress = std::max(0, profile.getInt(kSection, "MaxConnectionsPerAddress", 0));
    return s;
}

void WriteLoginSettings(plat::Profile& profile, const LoginSettings& s) {
    profile.writeInt(kSection, "Port", s.port);
    profile.writeString(kSection, "Login", trim(s.login));
    // A password of blanks only is empty after trimming and so counts as not given.
    const std::string pass = trim(s.newPassword);
    std::string hash;
    if (!pass.empty()) {
        hash = HashPassword(pass);
    } else if (profile.getString(kSection, "PasswordHash", "").empty()) {
        // An old scrambled password becomes a hash at the first save.
        const std::string legacy = trim(ScrambleText(profile.getString(kSection, "Password", "")));
        if (!legacy.empty())
            hash = HashPassword(legacy);
    }
    if (!hash.empty())
        profile.writeString(kSection, "PasswordHash", hash);
    profile.deleteEntry(kSection, "Password");
}

ServerWindow::ServerWindow(std::shared_ptr<WebServer> server) : server_(std::move(server)) {}

bool ServerWindow::Create() {
    plat::CreateParams p;
    p.className = "NDXWebServerWnd";
    p.title = kWindowTitle;
    p.style = plat::WS_OVERLAPPEDWINDOW;  // hidden: reached through the tray icon
    if (!create(p))
        return false;
    onMessage(WM_NDX_GUIDE_UPDATED, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        if (w == 0) {
            AddLogLine("New guide data");
            server_->Guide().Invalidate();
        }
        return 0;
    });
    return true;
}

void ServerWindow::AddLogLine(const std::string& line) {
    log_.push_back(line);
    // Trimming follows the append, so the 5001st line pushes out the first and the new one stays.
    while (log_.size() > kMaxLogLines)
        log_.pop_front();
    if (onLogLine)
        onLogLine(line);
}

} // namespace ndxweb
