// NDXServer: the web server through which a browser on the home network reads the guide.
//
//   NDXServer [-bind ADDRESS] [-port N] [-pages FOLDER]
//   NDXServer -setlogin NAME      (reads the password from the first line of stdin)
//
// -bind and -port override WEBServer\BindAddress and Port for this run (-port 0 takes any
// free port); -pages serves another folder than the installation's Web/Pages. The address
// served is printed once listening has started. -setlogin stores the login and the
// password's hash, as the settings dialog does, and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "plat/base/paths.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "server_window.h"
#include "tray.h"

namespace {

constexpr const char* kNuvadexKey = "Software\\Nuvadex";

// The shell's program path from the installation's key; the server's own path is
// written there when the key has none.
std::string ShellProgram() {
    if (auto v = plat::readRegString(plat::Hive::CurrentUser, kNuvadexKey, "Installation"); v && !v->empty())
        return plat::fromWindowsPath(*v);
    const std::string self = plat::executablePath();
    plat::writeRegString(plat::Hive::CurrentUser, kNuvadexKey, "Installation", self);
    return self;
}

} // namespace

int main(int argc, char** argv) {
    std::string bind;
    bool haveBind = false;
    int port = -1;
    std::string pages;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-setlogin") == 0 && i + 1 < argc) {
            char line[1024] = {};
            if (!std::fgets(line, sizeof line, stdin))
                line[0] = 0;
            std::string pass(line);
            while (!pass.empty() && (pass.back() == '\n' || pass.back() == '\r'))
                pass.pop_back();
            ndxweb::LoginSettings s;
            s.port = plat::appProfile().getInt(ndxweb::kSection, "Port", 8080);
            s.login = argv[i + 1];
            s.newPassword = pass;
            ndxweb::WriteLoginSettings(plat::appProfile(), s);
            return 0;
        }
        if ((std::strcmp(argv[i], "-bind") == 0 || std::strcmp(argv[i], "--bind") == 0) && i + 1 < argc) {
            bind = argv[++i];
            haveBind = true;
        } else if (std::strcmp(argv[i], "-pages") == 0 && i + 1 < argc) {
            pages = argv[++i];
        } else if ((std::strcmp(argv[i], "-port") == 0 || std::strcmp(argv[i], "--port") == 0) && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        }
    }
    plat::initUi(argc, argv);
    if (plat::findWindow("", ndxweb::kWindowTitle)) {
        std::fprintf(stderr, "NDXServer: a web server is already running\n");
        return 1;
    }

    plat::Profile& profile = plat::appProfile();
    ndxweb::ServerSettings settings = ndxweb::ReadServerSettings(profile);
    if (haveBind)
        settings.bindAddress = bind;
    if (port >= 0)
        settings.port = port;
    settings.shellProgram = ShellProgram();
    const std::string install = plat::parentPath(settings.shellProgram);
    settings.documentRoot = plat::joinPath(install, "Web/Pages");
    profile.writeString(ndxweb::kSection, "WebPages", settings.documentRoot);
    if (!pages.empty())
        settings.documentRoot = pages;
    profile.writeInt(ndxweb::kSection, "AutoStart", 1);
    profile.writeString(ndxweb::kSection, "DefaultPage", "index.ndx");

    const bool echo = std::getenv("NDX_WEB_LOG") != nullptr;
    ndxweb::ServerWindow* window = nullptr;
    // Connection threads queue their lines. The first line of a batch posts one task that
    // arms a short timer; the lines queued until it fires go to the window together, so a
    // busy server wakes the main loop a few times a second instead of at every line.
    constexpr uintptr_t kLogTimer = 1;
    constexpr int kLogBatchMs = 25;
    std::mutex logM;
    std::vector<std::string> pending;
    auto drain = [&window, &logM, &pending] {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(logM);
            lines.swap(pending);
            pending.reserve(lines.size());
        }
        for (const auto& l : lines)
            if (window)
                window->AddLogLine(l);
    };
    auto log = [&window, &logM, &pending, &drain, echo](const std::string& line) {
        if (echo)
            std::fprintf(stderr, "NDXServer: %s\n", line.c_str());
        std::string copy(line);  // made before the lock, which is held only to queue it
        {
            std::lock_guard lock(logM);
            pending.push_back(std::move(copy));
            if (pending.size() > 1)
                return;
        }
        plat::postMainTask([&window, &drain] {
            if (!window || !window->setTimer(kLogTimer, kLogBatchMs))
                drain();
        });
    };
    auto server = ndxweb::WebServer::Create(settings, ndxweb::GuidePaths{plat::dataFolder()}, log);
    ndxweb::ServerWindow w(server);
    window = &w;
    if (!w.Create())
        return 1;
    w.onMessage(plat::WM_TIMER, [&w, &drain](plat::WParam id, plat::LParam) -> plat::LResult {
        if (id == kLogTimer) {
            w.killTimer(kLogTimer);
            drain();
        }
        return 0;
    });
    server->Guide().Get();
    if (!server->Start()) {
        std::fprintf(stderr, "NDXServer: cannot listen on %s port %d\n",
                     settings.bindAddress.empty() ? "all addresses" : settings.bindAddress.c_str(), settings.port);
    } else {
        const std::string host = settings.bindAddress.empty() || settings.bindAddress == "0.0.0.0"
                                     ? "127.0.0.1"
                                     : settings.bindAddress;
        std::printf("NDXServer: serving %s on http://%s:%d/\n", settings.documentRoot.c_str(),
                    host.find(':') != std::string::npos ? ("[" + host + "]").c_str() : host.c_str(), server->Port());
        std::fflush(stdout);
    }
    auto tray = ndxweb::MakeTrayUi(w);
    const int rc = plat::runMessageLoop();
    tray.reset();
    server->Stop();
    window = nullptr;
    w.destroy();
    return rc;
}
