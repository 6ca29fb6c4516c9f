#pragma once
// The keyboard and shell hooks of the component: while the media-player window shows video
// full screen, Enter or Backspace and the browser-back command end full screen, and other
// application commands go on to the shell's main window ("NuvadexClass").
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

namespace ketmusic {

// What the hooks act on: the media-player window.
class CFullScreenHookTarget {
public:
    virtual ~CFullScreenHookTarget() = default;
    // Set one second after full screen started: only then may the hooks end it.
    virtual bool FullScreenArmed() const = 0;
    // The video itself reports full screen.
    virtual bool ControlFullScreen() = 0;
    // Clears the flag, leaves full screen, hides the window, gives the saved active and
    // focus windows back.
    virtual void EndFullScreen() = 0;

    plat::HookHandle m_hKeyHook = 0;
    plat::HookHandle m_hShellHook = 0;
};

constexpr const char* kShellClass = "NuvadexClass";

// Makes target the window the hooks act on (the last one wins) and installs both hooks for
// the calling thread; RemoveHooks takes them away again.
void InstallHooks(CFullScreenHookTarget* pTarget);
void RemoveHooks(CFullScreenHookTarget* pTarget);

// The hook procedures (exported by the component as KeyHookProc and ShellProc).
plat::LResult KeyHookProc(int nCode, plat::WParam wParam, plat::LParam lParam);
plat::LResult ShellProc(int nCode, plat::WParam wParam, plat::LParam lParam);

} // namespace ketmusic
