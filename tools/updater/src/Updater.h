#pragma once
// NDXUpdates: installs the components that the online update put into <data>/Updates and
// listed in Updates.xml, then restarts the shell.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plat/ui/messages.h"
#include "update/update.h"

constexpr plat::MessageId WM_NDX_QUIT_SERVICE = 0x4A0;
constexpr const char* kShellWindowClass = "NuvadexClass";
constexpr const char* kNuvadexRegKey = "Software\\Nuvadex";

// "runapp" right after a '-' or '/' anywhere in the command line, in any letter case.
bool HasRunAppSwitch(const std::vector<std::string>& args);

// The shell's program: the Installation value, else <parent of Components>/Nuvadex (which
// is then written as Installation).
std::string ShellProgramPath(const std::string& updaterPath);

class CUpdatesDlg {
public:
    struct Options {
        bool runApp = false;
        std::string programPath;  // the shell's program
        std::string dataFolder;
        // How long the shell may take to end by itself (it quits once it has started the
        // updater) before it is asked to close.
        int shellGraceMs = 10000;
        int shellWaitMs = 10000;  // each wait for the shell's window to go once asked
    };
    explicit CUpdatesDlg(Options o);

    // The whole run. Returns the number of components installed.
    int Run();

    // One install step, for the tests: type-dependent work and the verified copy.
    enum class Outcome { Installed, Kept, Dropped };
    Outcome Install(const ndx::update::CUpdateComp& c);

    // Copies from to a temporary file beside to, syncs it, sets mode and renames it over to,
    // so a running program keeps its old file and a crash leaves to whole, old or new.
    static bool ReplaceFile(const std::string& from, const std::string& to, int mode, std::string* why);

    const std::string& InstallFolder() const { return install_; }
    // Called with each log line (besides the log file); the tests watch it.
    std::function<void(const std::string&)> onLog;
    // Called once before the first component is installed (the "Updating..." window).
    std::function<void()> onInstalling;

private:
    void Log(const std::string& text);
    bool WaitNoShell(int ms);
    void CloseShell();
    void StartShell();

    Options o_;
    std::string install_;
    std::string updates_;
    std::string logPath_;
};
