/*
 * Installs downloaded components and restarts the shell around that work. Run() closes the shell
 * if asked to, reads Updates.xml, passes each entry to Install() and writes back the entries that
 * are to stay listed. Install() checks the name, target, file type and hash before it touches the
 * installed file, then lets ReplaceFile() swap it in one step. The waits look for the shell's
 * window, not its process, and a wait that runs out is logged but does not stop the run.
 */
#include "Updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "plat/base/confine.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/registry/registry.h"
#include "plat/ui/window.h"

using namespace ndx::update;

bool HasRunAppSwitch(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '-' && line[i] != '/') continue;
        // Only six characters are compared, so "/RunApp" and "-runapp2" both count. At the last
        // character i + 1 equals the size, which substr accepts and answers with an empty view.
        if (plat::iequals(std::string_view(line).substr(i + 1, 6), "runapp")) return true;
    }
    return false;
}

std::string ShellProgramPath(const std::string& updaterPath) {
    auto v = plat::readRegString(plat::Hive::CurrentUser, kNuvadexRegKey, "Installation");
    if (v && !v->empty()) return *v;
    // Goes up two levels: /opt/ndx/Components/NDXUpdates gives /opt/ndx/Nuvadex.
    std::string path = plat::joinPath(plat::parentPath(plat::parentPath(updaterPath)), "Nuvadex");
    plat::writeRegString(plat::Hive::CurrentUser, kNuvadexRegKey, "Installation", path);
    return path;
}

CUpdatesDlg::CUpdatesDlg(Options o) : o_(std::move(o)) {
    install_ = plat::parentPath(o_.programPath);
    if (install_.empty()) install_ = o_.programPath;
    updates_ = o_.dataFolder + "/Updates";
    logPath_ = o_.dataFolder + "/Logs/NDXUpdates.log";
}

void CUpdatesDlg::Log(const std::string& text) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    plat::makeFolders(plat::parentPath(logPath_));
    plat::appendFile(logPath_, std::string(stamp) + " " + text + "\n");
    if (onLog) onLog(text);
}

bool CUpdatesDlg::WaitNoShell(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Looks before checking the time, so a wait of 0 ms still checks once.
        if (!plat::findWindow(kShellWindowClass, "")) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CUpdatesDlg::CloseShell() {
    // The shell first gets shellGraceMs to end by itself. Only then is its window asked to close,
    // followed by a second wait of up to shellWaitMs.
    if (WaitNoShell(o_.shellGraceMs)) return;
    if (plat::WindowHandle h = plat::findWindow(kShellWindowClass, "")) {
        Log("the shell is still running: asking its window to close");
        plat::postMessage(h, plat::WM_DESTROY, 0, 0);
    }
    if (!WaitNoShell(o_.shellWaitMs)) Log("the shell's window did not go away");
}

void CUpdatesDlg::StartShell() {
    // A shell started while the old one still ends would hand itself over to the dying one.
    if (!WaitNoShell(o_.shellWaitMs)) Log("a shell window still exists; starting the shell anyway");
    plat::ProcessOptions po;
    po.workingFolder = install_;
    po.newSession = true;
    if (!plat::startDetached(o_.programPath, {}, po)) Log("cannot start the shell " + o_.programPath);
    else Log("started the shell " + o_.programPath);
}

bool CUpdatesDlg::ReplaceFile(const std::string& from, const std::string& to, int mode, std::string* why) {
    auto fail = [&](std::string text) {
        if (why) *why = text + ": " + std::strerror(errno);
        return false;
    };
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return fail("cannot open " + from);
    // The temporary file is in the target's folder because rename can only replace a file within
    // one file system. mkostemp writes the unique name over the X's in tmp itself.
    std::string tmp = to + ".ndxnew-XXXXXX";
    int out = mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        close(in);
        return fail("cannot create a file beside " + to);
    }
    bool ok = true;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take only part of the buffer: if 40000 of 65536 bytes went out, the next call
        // starts at 40000 with 25536 left.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    close(in);
    // Mode and content are settled before the rename, so the target's name never refers to a
    // half-written file or one with mkostemp's private mode.
    ok = ok && fchmod(out, static_cast<mode_t>(mode)) == 0 && fsync(out) == 0;
    int err = errno;
    if (close(out) != 0) ok = false;
    if (!ok) {
        unlink(tmp.c_str());
        errno = err;
        return fail("cannot write " + tmp);
    }
    if (rename(tmp.c_str(), to.c_str()) != 0) {
        // unlink can change errno, so the rename's error is put back for fail() to report.
        err = errno;
        unlink(tmp.c_str());
        errno = err;
        return fail("cannot replace " + to);
    }
    // Syncing the folder makes the rename itself last through a crash. The new file is already in
    // place, so a failure here is ignored.
    int dir = open(plat::parentPath(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

namespace {
using ServerFn = long (*)();

// A library that does not load or lacks the function is passed over and the function's result is
// dropped, so registration never decides a component's outcome.
void callExport(const std::string& path, const char* name) {
    plat::Library lib;
    if (!lib.load(path)) return;
    if (auto fn = lib.function<ServerFn>(name)) fn();
}
} // namespace

// Kept leaves the entry in the list for a later run, Dropped removes it for good, and Installed
// removes it and counts it.
CUpdatesDlg::Outcome CUpdatesDlg::Install(const CUpdateComp& c) {
    if (c.type == ectNone) {
        Log("kept " + c.name + ": unknown type \"" + c.typeText + "\"");
        return Outcome::Kept;
    }
    std::optional<std::string> src;
    if (IsPlainFileName(c.name)) src = plat::confinedPath(updates_, c.name);
    auto dest = ComponentPath(c, install_, o_.dataFolder);
    if (!src || !dest) {
        Log("refused " + c.name + ": its name or location leaves the install and data folders");
        return Outcome::Dropped;
    }
    struct stat st{};
    // lstat does not follow links, so a symbolic link is treated like a missing download.
    if (lstat(src->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Log("kept " + c.name + ": no downloaded file");
        return Outcome::Kept;
    }
    std::string why;
    if (!Sha256Matches(*src, c.sha256, &why)) {
        Log("refused " + c.name + ": " + why);
        // A file with the wrong hash would fail again on each run, so both the file and its entry
        // go.
        plat::removeFile(*src);
        return Outcome::Dropped;
    }
    if (!plat::makeFolders(plat::parentPath(*dest))) {
        Log("kept " + c.name + ": cannot create the folder of " + *dest);
        return Outcome::Kept;
    }
    const int mode = c.type == ectRes ? 0644 : 0755;
    // The old library has to unregister itself while its file is still in place.
    if (c.type == ectCom && plat::fileExists(*dest)) callExport(*dest, "DllUnregisterServer");
    if (c.type == ectAuto) {
        // The window title is the name up to its last dot; without a dot, rfind returns npos and
        // the whole name is used. The program is asked to quit but not waited for, as the
        // replacement does not need it to have ended.
        std::string title = c.name.substr(0, c.name.rfind('.'));
        if (plat::WindowHandle h = plat::findWindow("", title)) {
            plat::postMessage(h, WM_NDX_QUIT_SERVICE, 0, 0);
            Log("asked " + title + " to quit");
        }
    }
    const bool copied = ReplaceFile(*src, *dest, mode, &why);
    // Also runs after a failed copy: dest then still holds the old library, which was unregistered
    // above.
    if (c.type == ectCom) callExport(*dest, "DllRegisterServer");
    if (!copied) {
        Log("kept " + c.name + ": " + why);
        return Outcome::Kept;
    }
    plat::removeFile(*src);
    Log("installed " + c.name + " as " + *dest);
    return Outcome::Installed;
}

int CUpdatesDlg::Run() {
    Log("run" + std::string(o_.runApp ? " with -runapp" : "") + ", shell " + o_.programPath);
    if (o_.runApp) CloseShell();

    const std::string listPath = updates_ + "/Updates.xml";
    auto list = ReadUpdatesXml(listPath);
    int installed = 0;
    if (!list || list->empty()) {
        Log(list ? "the update list holds no components" : "no readable update list");
    } else if (access(install_.c_str(), W_OK) != 0) {
        Log("the install folder " + install_ + " cannot be written (a packaged installation?): nothing installed");
    } else {
        if (onInstalling) onInstalling();
        CUpdateComps keep;
        for (const auto& c : *list) {
            switch (Install(c)) {
            case Outcome::Installed: ++installed; break;
            case Outcome::Kept: keep.push_back(c); break;
            case Outcome::Dropped: break;
            }
        }
        // Written even when keep is empty, so finished entries leave the list. With one component
        // installed, one kept and one dropped, one entry stays and Run() returns 1.
        if (!WriteUpdatesXml(listPath, keep)) Log("cannot rewrite " + listPath);
        else if (!keep.empty()) Log(std::to_string(keep.size()) + " component(s) stay listed");
    }
    // Happens on every path, even with no list or a read-only install folder, because the shell
    // was closed at the start.
    if (o_.runApp) StartShell();
    return installed;
}
