#pragma once
// The online update check the command "_check_updates_" runs: the update list fetched on a
// worker under the busy popup "Checking...", the offer asked in a two-button message, the
// downloads on a worker with their progress in the "Downloading Updates" popup (Escape
// stops the current file), the messages of the downloads, and at last the updater started
// with "-runapp" and the frame closed.
#include <cstdint>
#include <functional>
#include <string>

#include "update/update.h"

class CMainFrame;
class CGenProgress;

class CUpdateCheck {
public:
    // folders: the frame's install and data folders unless given.
    explicit CUpdateCheck(CMainFrame& frame);
    CUpdateCheck(CMainFrame& frame, ndx::update::UpdateFolders folders);

    // The whole check. Returns true when the updater was started (the frame is closing).
    bool Run();

    // The steps of Run.
    // The list request on a worker; the busy popup stays up meanwhile and the frame's
    // input waits. False (the reason in the log) when the request failed.
    bool Check();
    // The offer: "latest version" when nothing is newer, else the question; true when the
    // user confirmed downloads.
    bool Offer();
    // The downloads on a worker under the progress popup; the messages of the step are
    // shown afterwards. True when the updater has something to install.
    bool Download();

    // The server's base address (empty: the setting Settings\UpdateURL).
    std::string m_sBaseUrl;
    // Called on the user-interface thread for each progress report after the popup shows
    // it (file index from 1, bytes so far, total).
    std::function<void(CGenProgress&, int, int64_t, int64_t)> m_onProgress;
    ndx::update::CUpdateMgr m_mgr;

private:
    CMainFrame& m_frame;
};
