#pragma once
// Steps the handheld's tests take on the user interface thread: serving the loop until
// something came about, and answering the settings dialog while it is open.
#include <functional>

#include "musctrldlg.h"
#include "plat/dialog.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"

namespace handheld_test {

// Serves the calling thread's loop until done() holds (false at the limit).
inline bool Pump(const std::function<bool()>& done, int ms = 60000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 5;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// Once the settings dialog is open (call before it runs), edit() gets it, and then OK (or
// Cancel when ok is false) closes it.
inline void WhenSettingsOpen(const std::function<void(plat::Dialog&)>& edit, bool ok) {
    plat::postMainTask([edit, ok] {
        const plat::WindowHandle h = plat::findWindow("", "Settings");
        auto* dlg = dynamic_cast<plat::Dialog*>(plat::Window::fromHandle(h));
        if (!dlg)
            return;
        edit(*dlg);
        dlg->post(plat::WM_COMMAND, plat::makeWParam(ok ? plat::IDOK : plat::IDCANCEL, plat::BN_CLICKED), 0);
    });
}

// The settings dialog from a frame's "Settings..." menu item, edited and closed with OK.
inline void RunSettings(plat::Window& frame, const std::function<void(plat::Dialog&)>& edit) {
    WhenSettingsOpen(edit, true);
    frame.send(plat::WM_COMMAND, plat::makeWParam(ID_FILE_SETTINGS, 0), 0);
}

} // namespace handheld_test
