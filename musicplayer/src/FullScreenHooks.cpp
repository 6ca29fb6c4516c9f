/*
 * Lets the keyboard and the shell's application commands end full-screen video. Installing stores
 * one target in g_pTarget, and both hook procedures find it there because a hook callback gets no
 * context of its own. Each event passes the same test first; when it fails, the event goes on
 * along the hook chain.
 */
#include "FullScreenHooks.h"

namespace ketmusic {

namespace {
CFullScreenHookTarget* g_pTarget = nullptr;
constexpr int kBrowserBack = plat::APPCOMMAND_BROWSER_BACKWARD;

// The order matters: the null test guards the calls, and the video is asked only once the target
// is armed.
bool FullScreenNow() { return g_pTarget && g_pTarget->FullScreenArmed() && g_pTarget->ControlFullScreen(); }
} // namespace

void InstallHooks(CFullScreenHookTarget* pTarget) {
    g_pTarget = pTarget;
    pTarget->m_hKeyHook = plat::setWindowsHookEx(plat::WH_KEYBOARD, &KeyHookProc, plat::currentThreadId());
    pTarget->m_hShellHook = plat::setWindowsHookEx(plat::WH_SHELL, &ShellProc, plat::currentThreadId());
}

void RemoveHooks(CFullScreenHookTarget* pTarget) {
    if (pTarget->m_hKeyHook) plat::unhookWindowsHookEx(pTarget->m_hKeyHook);
    if (pTarget->m_hShellHook) plat::unhookWindowsHookEx(pTarget->m_hShellHook);
    pTarget->m_hKeyHook = pTarget->m_hShellHook = 0;
    // A target installed later stays in place when an earlier one is removed.
    if (g_pTarget == pTarget) g_pTarget = nullptr;
}

plat::LResult KeyHookProc(int nCode, plat::WParam wParam, plat::LParam lParam) {
    // Presses and releases alike.
    if (nCode == plat::HC_ACTION && (wParam == plat::VK_RETURN || wParam == plat::VK_BACK) && FullScreenNow()) {
        g_pTarget->EndFullScreen();
        // A nonzero result swallows the key, so the focused window does not also act on it.
        return 1;
    }
    return plat::callNextHookEx(g_pTarget ? g_pTarget->m_hKeyHook : 0, nCode, wParam, lParam);
}

plat::LResult ShellProc(int nCode, plat::WParam wParam, plat::LParam lParam) {
    if (nCode == plat::HSHELL_APPCOMMAND && FullScreenNow()) {
        if (plat::appCommandCode(lParam) == kBrowserBack) {
            g_pTarget->EndFullScreen();
        } else if (const plat::WindowHandle hShell = plat::findWindow(kShellClass, "");
                   hShell && hShell != plat::WindowHandle(wParam)) {
            // (Never back to the shell's window when the command left it unhandled.)
            plat::sendMessage(hShell, plat::WM_APPCOMMAND, 0, lParam);
        }
        return 1;
    }
    return plat::callNextHookEx(g_pTarget ? g_pTarget->m_hShellHook : 0, nCode, wParam, lParam);
}

} // namespace ketmusic
