/*
 * Turns remote input into a start of the shell. The reader's callback only posts WM_INPUT;
 * OnRawInput then looks for the shell's window and, if there is none, StartShell runs the program
 * named in the registry. From then on startedAt_ marks a pending start: it holds back further
 * input while OnTimer polls for the window, until that appears or the grace period ends.
 */
#include "Runner.h"

#include <chrono>

#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/registry/registry.h"

namespace {
constexpr uintptr_t kWatchTimer = 10;
constexpr const char* kShellWindowClass = "NuvadexClass";
}  // namespace

plat::RawInputOptions RunnerInputOptions() {
    plat::RawInputOptions o;
    o.hidUsages = {{0xFFBC, 0x88}, {0x0C, 0x01}, {0x01, 0x80}};
    o.scancodes = true;
    return o;
}

CRunnerDlg::CRunnerDlg() {
    // A steady clock, so a change of the system time can neither cut short nor stretch the grace
    // period.
    now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    onMessage(plat::WM_INPUT, &CRunnerDlg::OnRawInput);
    onMessage(plat::WM_TIMER, &CRunnerDlg::OnTimer);
    onMessage(plat::WM_SYSCOMMAND, &CRunnerDlg::OnSysCommand);
}

CRunnerDlg::~CRunnerDlg() { Stop(); }

bool CRunnerDlg::Create(const plat::RawInputOptions& options) {
    plat::CreateParams p;
    p.className = "NDXRunner";
    p.title = "NDXRunner";
    if (!create(p)) return false;
    const plat::WindowHandle self = handle();
    // Each input becomes a message to the window's thread; the report's content does not
    // matter, only that one of the collections sent it.
    return reader_.start(options, [self](plat::RawInput&& in) {
        plat::postMessage(self, plat::WM_INPUT, in.type == plat::RawInput::Type::Hid ? 2 : 0, 0);
    });
}

void CRunnerDlg::Stop() { reader_.stop(); }

plat::LResult CRunnerDlg::OnRawInput(plat::WParam, plat::LParam) {
    if (plat::findWindow(kShellWindowClass, "")) return 0;
    // With a start at 1000 and a grace of 30000, input is dropped up to 30999 and may start the
    // shell again from 31000.
    if (startedAt_ >= 0 && now() - startedAt_ < startGraceMs) return 0;  // a start is under way
    StartShell();
    return 0;
}

void CRunnerDlg::StartShell() {
    auto path = plat::readRegString(plat::Hive::CurrentUser, "Software\\Nuvadex", "Installation");
    // Leaves before startedAt_ is set, as a failed startDetached does below, so the next input
    // tries again without waiting for the grace period.
    if (!path || path->empty()) return;
    plat::ProcessOptions o;
    o.workingFolder = plat::parentPath(*path);
    o.newSession = true;
    if (!plat::startDetached(*path, {}, o)) return;
    ++starts_;
    startedAt_ = now();
    setTimer(kWatchTimer, 100);
}

plat::LResult CRunnerDlg::OnTimer(plat::WParam id, plat::LParam) {
    if (id != kWatchTimer || startedAt_ < 0) return 0;
    if (plat::WindowHandle shell = plat::findWindow(kShellWindowClass, "")) {
        // No program may raise another's window here; the shell brings itself forward.
        plat::postMessage(shell, WM_NDX_SHOW_INSTANCE, 0, 0);
    } else if (now() - startedAt_ < startGraceMs) {
        return 0;
    }
    // Reached when the window was found or the grace period ran out; either way the start is no
    // longer pending.
    startedAt_ = -1;
    killTimer(kWatchTimer);
    return 0;
}

plat::LResult CRunnerDlg::OnSysCommand(plat::WParam cmd, plat::LParam l) {
    if (cmd >= 16 && cmd <= 31) {
        if (onAbout) onAbout();
        return 0;
    }
    return defaultProc(plat::WM_SYSCOMMAND, cmd, l);
}
