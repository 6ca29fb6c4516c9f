/*
 * Takes one update run from the user's command to a started updater: ask the server, offer what it
 * has, download behind a progress popup, then start the updater and ask the program to quit. Each
 * stage runs only if the one before it succeeded, and all share one manager, m_mgr, which holds
 * the server's answer, the files to fetch and the failures. Transfers run through RunWhileServing,
 * while the popup is touched only on the thread that began the run.
 */
#include "providers/updatecheck.h"

#include <atomic>
#include <memory>
#include <thread>

#include "app/mainframe.h"
#include "plat/base/text.h"
#include "plat/ui/loop.h"
#include "providers/uiworker.h"
#include "plat/ui/messages.h"
#include "skin/genprogress.h"

// The frame's command: one check, with its popups.
void CMainFrame::CheckUpdates() {
    CUpdateCheck check(*this);
    check.Run();
}

CUpdateCheck::CUpdateCheck(CMainFrame& frame)
    : CUpdateCheck(frame, ndx::update::UpdateFolders{frame.m_sInstallFolder, frame.m_sDataFolder, {}}) {}

CUpdateCheck::CUpdateCheck(CMainFrame& frame, ndx::update::UpdateFolders folders)
    : m_mgr(std::move(folders)), m_frame(frame) {}

// True means that the updater was started and the quit requested; a refusal, an empty offer and a
// failed download all give false.
bool CUpdateCheck::Run() {
    if (!Check()) {
        // A failed request is not "the latest version": the user is told to try later.
        m_frame.PopMessage(ndx::update::kUpdateUnreachable, 0);
        return false;
    }
    if (!Offer()) return false;
    return Download();
}

bool CUpdateCheck::Check() {
    m_frame.OpenWait("Checking...", true);
    bool ok = false;
    ndx::RunWhileServing([&] { ok = m_mgr.CheckServer(m_sBaseUrl); }, plat::kNoWindow);
    m_frame.CloseWait();
    if (!ok) m_frame.LogMessage("Update check: " + m_mgr.LastError());
    return ok;
}

bool CUpdateCheck::Offer() {
    if (m_mgr.OfferUpdates().empty()) {
        m_frame.PopMessage(ndx::update::kUpdatesNone, 0);
        return false;
    }
    return m_frame.PopMessage(m_mgr.OfferMessage(), 1) == 1;
}

bool CUpdateCheck::Download() {
    auto popup = std::make_unique<CGenProgress>(ndx::update::kUpdatesProgressTitle);
    popup->Open(m_frame.handle());
    popup->m_nTotal = static_cast<int>(m_mgr.ToUpdate().size());
    popup->m_nCurrent = 0;
    popup->m_nPartTotal = 100;
    popup->m_nPartDone = 0;
    // Taken before the work starts, because inside the callback the current thread is the worker.
    const plat::ThreadId ui = plat::currentThreadId();
    CGenProgress* shown = popup.get();
    int current = 0;  // the file the popup shows (user-interface thread)
    std::atomic<bool> serving{true};
    bool updater = false;
    ndx::RunWhileServing(
        [&] {
            updater = m_mgr.DownloadUpdates([&](int index, int64_t got, int64_t total) {
                if (!serving) return false;
                bool go = true;
                // The popup is updated and asked on its own thread; the worker waits for the
                // answer, so Escape stops the file at the next piece.
                const bool ran = plat::invokeOnThread(
                    ui,
                    [&] {
                        // A new file clears the cancel flag, so Escape pressed for one file does
                        // not also stop the next.
                        if (index != current) {
                            current = index;
                            shown->m_bCancelled = false;
                            shown->m_nCurrent = index;
                        }
                        // Percent of this file: 512 of 2048 bytes gives 25. An unknown or zero
                        // total shows 0 and avoids a division by zero.
                        shown->m_nPartDone = total > 0 ? static_cast<int>(got * 100 / total) : 0;
                        shown->Repaint();
                        if (m_onProgress) m_onProgress(*shown, index, got, total);
                        go = !shown->m_bCancelled;
                    },
                    30000);
                // A popup that could not be asked counts as a stop, like Escape.
                return ran && go;
            });
        },
        popup->handle());
    serving = false;
    popup->DestroyWindow();
    popup.reset();
    for (const std::string& why : m_mgr.Failures()) m_frame.LogMessage("Update download: " + why);
    for (const std::string& text : m_mgr.Messages()) m_frame.PopMessage(text, 0);
    if (!updater) return false;
    if (!m_mgr.StartUpdater()) {
        m_frame.LogMessage("Update: cannot start the updater");
        return false;
    }
    // Closing comes only after a successful start, so a failed start leaves the program running.
    m_frame.post(plat::WM_CLOSE);
    plat::postQuitMessage(0);
    return true;
}
