// The import of photos: the files marked in the import view are copied into the open album
// in blocks of 1 MiB, with a progress window above 1 MiB in all, a question before a photo
// is overwritten and a stop on a key press; each copy is listed by the sort order.
#include <sys/stat.h>

#include <algorithm>

#include "app/mainframe.h"
#include "media/moviefileops.h"
#include "media/photoprovider.h"
#include "media/seldata.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/ui/loop.h"
#include "skin/genprogress.h"

namespace {

constexpr const char* kStopQuestion = "@Do you want stop copying ?";

// The key presses that asked for the stop, and any typed after them, are not kept for the
// windows after the question.
void DropKeyPresses() {
    plat::Message m;
    while (plat::peekMessage(m, plat::kNoWindow, plat::WM_KEYDOWN, plat::WM_KEYDOWN, true)) {
    }
}

}  // namespace

void CPhotoDataProvider::ImportPhotos(const std::vector<std::string>& paths) {
    CMainFrame* frame = PhotoFrame();
    // Without an open album there is nowhere to copy to.
    if (!frame || m_sFolder.empty()) return;
    // The questions stand over the list window of the view (the import view's).
    const plat::WindowHandle list =
        frame->m_pListWnd && frame->m_pListWnd->exists() ? frame->m_pListWnd->handle() : plat::kNoWindow;
    if (frame->PopMessage(plat::strprintf("Are you sure you want to import %d files?", static_cast<int>(paths.size())),
                          4, list) != 1)
        return;

    // A progress window as soon as the files come to more than 1 MiB (a missing one counts 0).
    int64_t total = 0;
    for (const std::string& path : paths)
        if ((total += std::max<int64_t>(plat::fileSize(path), 0)) > movieops::kImportBlock) break;
    m_pImportProgress.reset();
    if (total > movieops::kImportBlock) {
        m_pImportProgress = std::make_shared<CGenProgress>("Importing Photos...", true, false, false, nullptr);
        m_pImportProgress->m_nTotal = static_cast<int>(paths.size());
        m_pImportProgress->Open(frame->handle());
    }
    CGenProgress* progress = m_pImportProgress.get();

    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& source = paths[i];
        const int64_t size = plat::fileSize(source);
        if (size < 0) continue;  // gone since it was marked
        if (progress) {
            progress->m_bCancelled = false;
            progress->m_nCurrent = static_cast<int>(i) + 1;
            progress->m_nPartTotal = 100;
            progress->m_nPartDone = 0;
            progress->Repaint();
        }
        const size_t slash = source.rfind('/');
        if (slash == std::string::npos || slash + 1 == source.size()) continue;
        const std::string name = source.substr(slash + 1);
        const std::string target = plat::joinPath(m_sFolder, name);
        if (plat::fileExists(target)) {
            if (frame->PopMessage(
                    plat::strprintf("'%s' already exists\r\nDo you want to copy anyway?", name.c_str()), 4, list) != 1)
                continue;
            if (progress) {
                progress->Repaint();
                progress->setFocus();
            }
        }
        // The bar counts megabytes, or thousands of them for a file above 65000 MB.
        const int64_t megabytes = std::max<int64_t>(size >> 20, 1);
        const int64_t unit = megabytes > 65000 ? 1000 : 1;
        // A photo copied over another changes only once the copy is whole; a new one is
        // written in place, so a stop keeps its part.
        const movieops::CopyEnd end = movieops::CopyInBlocks(source, target, [&](int64_t chunks) {
            if (!progress) return true;
            progress->Step();
            if (progress->m_bCancelled) {
                DropKeyPresses();
                if (frame->PopMessage(kStopQuestion, 4) == 1) return false;  // the flag stays set
                progress->m_bCancelled = false;
            }
            progress->m_nPartTotal = static_cast<int>(megabytes / unit);
            progress->m_nPartDone = static_cast<int>(std::max<int64_t>(chunks / unit, 1));
            progress->Repaint();
            progress->setFocus();
            return true;
        });
        if (end == movieops::CopyEnd::WriteFailed) {
            // The disk is full (or will not take the file): its part is gone, and the rest
            // would fail too.
            frame->PopMessage(
                plat::strprintf("'%s' could not be copied: the disk is full or cannot be written.", name.c_str()), 0,
                list);
            break;
        }
        if (progress && progress->m_bCancelled) break;
        // The photo's row (also when the copy could not be made over a photo that is there):
        // it replaces a row of the same photo.
        struct stat st {};
        if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        auto rec = std::make_unique<CPhotoFileRec>();
        rec->m_bAlbum = 0;
        rec->m_sPath = target;
        rec->m_sTitle = GetFileTitle(target);
        rec->m_nSize = movieops::SizeKB(st.st_size);
        rec->m_nTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        rec->m_pProvider = this;
        std::erase_if(m_arPhotos, [&](const std::unique_ptr<CPhotoFileRec>& r) {
            return r && !r->m_bAlbum && r->m_sPath == target;
        });
        InsertSorted(std::move(rec), m_arPhotos);
    }
    if (m_pImportProgress && m_pImportProgress->exists()) m_pImportProgress->DestroyWindow();
}
