// The recorded-TV list's commands and tools: the catalogue, filter value and genre menus, the
// title search and password keyboards, the "@Recorded TV Tools" menu with deleting a
// recording, editing its title, copying it into a movie catalogue, the catalogue password and
// the folder the current tuner records into.
//
// Menus, questions and the copy run modally on the user-interface thread; the keyboards are
// modeless and hand their text to the provider's OnSearch.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/mainframe.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "shelltv/reclisttools.h"
#include "skin/genprogress.h"
#include "skin/popups.h"
#include "store/catalogs.h"

namespace reclist {

namespace {

// One line of a menu: id and text (translated by the menu when it begins with "@").
using MenuLines = std::vector<std::pair<int, std::string>>;

// A popup menu in the design's "popMenu" look over the list window (the frame without one),
// modal: the chosen line's id, -1 when cancelled or empty. preselected: the line's index.
int RunMenu(CMainFrame& f, const char* title, const MenuLines& lines, int preselected, bool fitHeight,
            bool keyStrip, int minWidth = 0) {
    if (lines.empty()) return -1;
    const plat::WindowHandle owner = f.m_pListWnd && f.m_pListWnd->exists() ? f.m_pListWnd->handle() : f.handle();
    CPopMenu menu(owner, f.FindPanelStyle("popMenu"), fitHeight, title, keyStrip);
    menu.m_nMinWidth = minWidth;
    for (const auto& [id, text] : lines) menu.AddItem(id, text);
    menu.SetSelected(std::clamp(preselected, 0, static_cast<int>(lines.size()) - 1));
    return f.RunPopMenu(menu);
}

// The folder chosen in "@Save Base" among the ";"-separated folders of path; empty when
// cancelled.
std::string ChooseSaveBase(CMainFrame& f, const std::vector<std::string>& folders) {
    MenuLines lines;
    for (size_t i = 0; i < folders.size(); ++i) lines.emplace_back(static_cast<int>(i), FreeSpaceText(folders[i]));
    const int chosen = RunMenu(f, "@Save Base", lines, 0, true, false, 450);
    return chosen >= 0 && static_cast<size_t>(chosen) < folders.size() ? folders[static_cast<size_t>(chosen)]
                                                                        : std::string();
}

// The progress popup of a big copy, or the frame's wait popup for a small one.
class CopyPopup {
public:
    CopyPopup(CMainFrame& f, bool big, int files) : m_frame(f) {
        if (big) {
            m_pProgress = std::make_unique<CGenProgress>("Copying to Movies...");
            m_pProgress->m_nTotal = files;
            m_pProgress->Open(f.handle());
        } else {
            f.OpenWait("Moving Files...", false);
        }
    }
    ~CopyPopup() {
        if (m_pProgress) m_pProgress->DestroyWindow();
        else m_frame.CloseWait();
    }
    CopyPopup(const CopyPopup&) = delete;
    CopyPopup& operator=(const CopyPopup&) = delete;

    // File k + 1 begins.
    void BeginFile(int k) {
        if (!m_pProgress) return;
        m_pProgress->m_nCurrent = k + 1;
        m_pProgress->m_nPartTotal = 100;
        m_pProgress->m_nPartDone = 0;
        m_pProgress->Repaint();
    }
    // Before every hundredth chunk: the popup's input served, the stop question when the user
    // asked for it, the bar moved. False: the user stopped the copy.
    bool BeforeChunk(int64_t chunk, int64_t mib) {
        if (!m_pProgress) return true;
        const int64_t div = mib > 65000 ? 1000 : 1;
        m_pProgress->Step();
        if (m_pProgress->m_bCancelled) {
            plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN);
            if (m_frame.PopMessage("@Do you want stop copying ?", 4) == 1) return false;
            m_pProgress->m_bCancelled = false;
        }
        m_pProgress->m_nPartTotal = static_cast<int>(mib / div);
        m_pProgress->m_nPartDone = static_cast<int>(std::max<int64_t>(1, chunk / div));
        m_pProgress->Repaint();
        if (m_pProgress->exists()) m_pProgress->setFocus();
        return true;
    }

private:
    CMainFrame& m_frame;
    std::unique_ptr<CGenProgress> m_pProgress;
};

}  // namespace

CopyReport CopyRecordingToMovies(CMainFrame& f, const std::string& path, const CProgData& prog,
                                 const std::string& recordingFolder) {
    CopyReport report;
    // 1. The target catalogue among every movie catalogue, then its folder.
    std::vector<const CCatRec*> catalogs;
    MenuLines lines;
    for (const auto& module : f.m_catalogs)
        if (module && module->m_nModule == CCatModule::modVideos)
            for (const CCatRec& c : module->m_arCatalogs) {
                lines.emplace_back(static_cast<int>(catalogs.size()), c.m_sName);
                catalogs.push_back(&c);
            }
    const int chosen = RunMenu(f, "@Copy To Catalog", lines, 0, true, false);
    if (chosen < 0 || static_cast<size_t>(chosen) >= catalogs.size()) return report;
    std::string root = catalogs[static_cast<size_t>(chosen)]->m_sPath;
    if (root.find(';') != std::string::npos) {
        root = ChooseSaveBase(f, PathFolders(root));
        if (root.empty()) return report;
    }

    // 2, 3. The movie folder (the root itself when the name cleans away) and the target.
    const std::string name = MovieFolderName(path, recordingFolder, prog.m_sProgName);
    const std::string movieFolder = name.empty() ? root : plat::joinPath(root, name);
    if (!plat::makeFolders(movieFolder) && !plat::folderExists(movieFolder)) {
        f.PopMessage("@Failed to Create the Directory", 0);
        return report;
    }
    report.target = plat::joinPath(movieFolder, plat::fileName(path));

    // 4. The recording and its capture picture.
    plat::WaitCursor wait;
    std::vector<std::string> sources = {path};
    const std::string picture = RecordingBase(path) + ".bmp";
    if (plat::fileExists(picture)) {
        f.ReleaseCachedImage(picture);
        sources.push_back(picture);
    }
    std::vector<int64_t> sizes;
    int64_t total = 0;
    for (const std::string& s : sources) {
        sizes.push_back(std::max<int64_t>(0, plat::fileSize(s)));
        total += sizes.back();
    }

    // 5-7. The copy under its popup.
    report.bigCopy = total > kCopyChunk;
    bool targetLost = false;
    {
        CopyPopup popup(f, report.bigCopy, static_cast<int>(sources.size()));
        for (size_t k = 0; k < sources.size() && !report.stopped && !report.failed; ++k) {
            const std::string& source = sources[k];
            if (!plat::fileExists(source)) continue;
            popup.BeginFile(static_cast<int>(k));
            const std::string target = plat::joinPath(movieFolder, plat::fileName(source));
            if (plat::fileExists(target) &&
                f.PopMessage(plat::strprintf("'%s' already exists\r\nDo you want to copy anyway?",
                                             plat::fileName(target).c_str()),
                             4) != 1)
                continue;
            const int64_t mib = std::max<int64_t>(1, sizes[k] / kCopyChunk);
            switch (CopyInChunks(source, target, [&](int64_t chunk) { return popup.BeforeChunk(chunk, mib); })) {
            case CopyEnd::Copied:
            case CopyEnd::SameFile: report.copied.push_back(target); break;
            case CopyEnd::Stopped: report.stopped = true; break;
            case CopyEnd::NotOpened: break;
            case CopyEnd::WriteFailed:
                report.failed = true;
                targetLost = k == 0;
                break;
            }
        }
    }

    // 8. The movie information file; a recording whose copy failed gets none (nor keeps one
    // of an earlier copy).
    const std::string infoPath = DvdInfoPathFor(report.target);
    if (targetLost) {
        if (!infoPath.empty()) plat::removeFile(infoPath);
    } else if (!infoPath.empty() && WriteDvdInfo(infoPath, MovieInfo(prog))) {
        report.infoFile = infoPath;
    }
    if (report.failed) {
        f.LogMessage("Copy to movies: writing into " + movieFolder + " failed");
        f.PopMessage("@Failed to Copy the Recording", 0);
    }
    return report;
}

}  // namespace reclist
