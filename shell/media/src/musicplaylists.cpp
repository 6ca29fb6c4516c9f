// The music library's play lists: an output device's selection saved under a name typed on
// the on-screen keyboard, and a saved list chosen from a menu loaded into the device.
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "archive/archive.h"
#include "media/musicprovider.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "skin/htpcmenu.h"
#include "skin/popups.h"
#include "skin/srchkeyboard.h"
#include "store/filenames.h"

std::string CMusicDataProvider::PlayListFolder() const {
    const std::string data = DataFolder();
    return data.empty() ? std::string() : plat::joinPath(plat::joinPath(data, "Play Lists"), "Music");
}

bool CMusicDataProvider::SavePlayListCommand() {
    try {
        // 1.
        if (!m_pDevice || m_pDevice->GetFileCount() == 0) return true;
        // 2.
        m_nEditKind = 0;
        // 3. The keyboard starts with the artist of the first selected file.
        CMainFrame* f = MusicFrame();
        if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
        const std::string artist = m_pDevice->GetFileAt(0)->m_sArtist;
        m_pKeyboard = std::make_shared<CGenSearch>("@Save Play List", artist.empty() ? nullptr : artist.c_str(), 0);
        if (f && f->exists()) {
            const plat::Rect rc = f->m_pMenuWnd && f->m_pMenuWnd->exists() ? f->m_pMenuWnd->windowRect() : f->windowRect();
            if (m_pKeyboard->CreateEx(0, rc, f->handle())) {
                m_pKeyboard->show(plat::SW_SHOW);
                m_pKeyboard->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
            }
        }
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: saving a play list: ") + e.what());
    }
    return false;
}

bool CMusicDataProvider::SavePlayList(std::string_view name) {
    try {
        // Only the selected-files list saves; every other confirmed text writes nothing.
        if (m_nEditKind != 0 || m_nListMode != kSelFiles || !m_pDevice) return false;
        // 1.
        const std::string folder = PlayListFolder();
        if (folder.empty() || !plat::makeFolders(folder)) return false;
        // 2. The name as typed, made a valid file name.
        const std::string path = plat::joinPath(folder, MakeValidFileName(name) + ".nmpl");
        // 3-4. The count, then each selected file's record; the list is replaced whole.
        std::string bytes;
        ndx::CArchiveWriter ar(bytes);
        ar << static_cast<int32_t>(m_pDevice->GetFileCount());
        for (int i = 0; i < m_pDevice->GetFileCount(); ++i) {
            const CMusicFileRec copy = *m_pDevice->GetFileAt(i);
            copy.Store(ar);
        }
        if (plat::writeFileAtomic(path, bytes)) return true;
        if (CMainFrame* f = MusicFrame()) f->LogMessage("Music: the play list " + path + " cannot be written");
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: saving a play list: ") + e.what());
    }
    return false;
}

bool CMusicDataProvider::LoadPlayListCommand() {
    try {
        // 1.
        std::vector<std::string> lists;
        ListPlayLists(lists);
        if (lists.empty()) return true;
        // 2. Each list by its file name, cut at the last dot only.
        CMainFrame* f = MusicFrame();
        if (!f) return false;
        std::vector<std::pair<int, std::string>> items;
        for (size_t i = 0; i < lists.size(); ++i) {
            std::string name = lists[i].substr(lists[i].find_last_of('/') + 1);
            if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
            items.emplace_back(static_cast<int>(i), name);
        }
        const plat::WindowHandle owner =
            f->m_pViewList && f->m_pViewList->exists() ? f->m_pViewList->handle() : plat::kNoWindow;
        const int chosen = f->RunChoiceMenu("@Play Lists", items, 0, owner);
        // 3.
        if (chosen >= 0 && static_cast<size_t>(chosen) < lists.size()) LoadPlayList(lists[static_cast<size_t>(chosen)]);
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: loading a play list: ") + e.what());
    }
    return false;
}
