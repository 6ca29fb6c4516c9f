// The copy of one imported file under the import's progress popup.
#include "media/importcopy.h"

#include <algorithm>

#include "app/mainframe.h"
#include "plat/ui/messages.h"
#include "skin/genprogress.h"

movieops::CopyEnd CopyWithProgress(CMainFrame& frame, CGenProgress* progress, const std::string& source,
                                   const std::string& target, int64_t size, plat::WindowHandle owner, bool focus) {
    // The bar counts megabytes, or thousands of them for a file above 65000 MB.
    const int64_t megabytes = std::max<int64_t>(size / movieops::kImportBlock, 1);
    const int64_t unit = megabytes > 65000 ? 1000 : 1;
    return movieops::CopyInBlocks(source, target, [&](int64_t blocks) {
        if (!progress) return true;
        progress->Step();
        if (progress->m_bCancelled) {
            // Key presses that came in meanwhile were meant for the popup.
            plat::Message m;
            while (plat::peekMessage(m, plat::kNoWindow, plat::WM_KEYFIRST, plat::WM_KEYLAST, true)) {
            }
            if (frame.PopMessage("@Do you want stop copying ?", 4, owner) == 1) return false;
            progress->m_bCancelled = false;
        }
        progress->m_nPartTotal = static_cast<int>(megabytes / unit);
        progress->m_nPartDone = static_cast<int>(std::max<int64_t>(blocks / unit, 1));
        if (progress->exists()) {
            progress->Repaint();
            if (focus) progress->setFocus();
        }
        return true;
    });
}
