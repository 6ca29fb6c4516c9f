// The music provider's output devices: each device's selection kept in step with the music
// player's queue, the device list from the output-device definitions, and the play lists
// loaded into a selection.
#include <exception>
#include <memory>
#include <new>

#include "app/mainframe.h"
#include "app/musicview.h"
#include "app/viewsetup.h"
#include "archive/archive.h"
#include "media/musicprovider.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"
#include "plat/ui/window.h"

namespace {

// The output-device definitions the configuration program writes into the data folder.
constexpr const char* kDeviceDefsFile = "AudioDevDefs.dat";
// The least bytes an entry of it takes: two empty texts and the used byte.
constexpr int64_t kLeastDeviceEntry = 3;
// The least bytes a file record of a play list takes: seven empty texts, the size and the time.
constexpr int64_t kLeastPlayListRecord = 1 + 4 + 8 + 7;
// The device the player always has, for when the definitions name none.
constexpr const char* kDefaultDeviceName = "DirectSound Default";
constexpr const char* kDefaultDisplayName = "Default";

// Opens a file of an int32 count and that many entries of at least least bytes each: false
// when it cannot be opened, or its count is negative or more than the file can hold (a
// damaged count must not make the reader allocate for it).
bool OpenCounted(const std::string& path, int64_t least, ndx::CArchiveReader& ar, int32_t& count) {
    const int64_t size = plat::fileSize(path);
    if (size < 4 || !ar.Open(path)) return false;
    count = ar.Read<int32_t>();
    return ar.Ok() && count >= 0 && count <= (size - 4) / least;
}

// Reads the used entries of the definitions file; false when it is missing or damaged (a
// negative count or one the file cannot hold, a read past its end).
bool ReadDeviceDefs(const std::string& path, std::vector<std::unique_ptr<CDeviceRec>>& out) {
    ndx::CArchiveReader ar;
    int32_t count = 0;
    if (!OpenCounted(path, kLeastDeviceEntry, ar, count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        std::string name, display;
        ar.ReadString(name);
        ar.ReadString(display);
        const uint8_t used = ar.Read<uint8_t>();
        if (!ar.Ok()) return false;
        if (used) {
            auto d = std::make_unique<CDeviceRec>(std::move(name), std::move(display));
            d->m_nState = 4;
            out.push_back(std::move(d));
        }
    }
    return ar.Ok();
}

// The file records of a play list; false when the file cannot be opened or is damaged, in which
// case nothing of it is used.
bool ReadPlayList(const std::string& path, std::vector<CMusicFileRec>& out) {
    ndx::CArchiveReader ar;
    int32_t count = 0;
    if (!OpenCounted(path, kLeastPlayListRecord, ar, count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        CMusicFileRec rec;
        rec.Load(ar);
        if (!ar.Ok()) return false;
        out.push_back(std::move(rec));
    }
    return true;
}

// Internet radio plays in the now-playing view.
bool RadioPlays(const CMainFrame& f) {
    const CMusicView* v = f.m_pMusicView.get();
    return v && v->HasWindow() && (v->m_bRadio || !v->m_sCurStation.empty());
}

// The frame stops the radio and lets its radio provider go (no longer the current one).
void StopRadio(CMainFrame& f) {
    f.StopNowPlaying();
    if (f.m_pCurProvider && f.m_pCurProvider == f.m_pRadioProvider.get()) f.m_pCurProvider = nullptr;
    f.m_pRadioProvider.reset();
}

}  // namespace

// --- output device ---------------------------------------------------------------------------

CMusicFileRec* CDeviceRec::GetFileAt(int index) {
    if (index < 0 || index >= GetFileCount()) return nullptr;
    return m_aFiles[static_cast<size_t>(index)].get();
}

int CDeviceRec::AddFile(const CMusicFileRec& rec) {
    try {
        m_aFiles.push_back(std::make_unique<CMusicFileRec>(rec));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const int index = GetFileCount() - 1;
    for (CShuffleRec& s : m_aShuffle)
        if (s.m_nIndex == index) {
            s.m_bPlayed = false;
            break;
        }
    return index;
}

int CDeviceRec::InsertFile(int index, const CMusicFileRec& rec) {
    if (index < 0 || index > GetFileCount()) return -1;
    try {
        m_aFiles.insert(m_aFiles.begin() + index, std::make_unique<CMusicFileRec>(rec));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (CShuffleRec& s : m_aShuffle)
        if (s.m_nIndex == index) {
            s.m_bPlayed = false;
            break;
        }
    return index;
}

void CDeviceRec::RemoveFileAt(int index) {
    if (index < 0 || index >= GetFileCount()) return;
    m_aFiles.erase(m_aFiles.begin() + index);
    // The shuffle order keeps its numbering; the entry of the removed index may play again.
    for (CShuffleRec& s : m_aShuffle)
        if (s.m_nIndex == index) {
            s.m_bPlayed = false;
            break;
        }
}

void CDeviceRec::RemoveAllFiles() {
    m_aFiles.clear();
    m_aShuffle.clear();
}

void CDeviceRec::SetShuffle(bool b) {
    m_bShuffle = b;
    if (!b) ClearShuffleOrder();
}

// --- provider ----------------------------------------------------------------------------------

void CMusicDataProvider::LoadDevices() {
    std::vector<std::unique_ptr<CDeviceRec>> devices;
    const std::string folder = DataFolder();
    if (!folder.empty()) {
        const std::string path = plat::joinPath(folder, kDeviceDefsFile);
        try {
            if (!ReadDeviceDefs(path, devices)) {
                if (plat::fileExists(path))
                    if (CMainFrame* f = MusicFrame())
                        f->LogMessage("Music: the output-device definitions " + path + " are damaged");
                devices.clear();
            }
        } catch (const std::exception& e) {
            devices.clear();
            if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: output devices: ") + e.what());
        }
    }
    if (devices.empty()) {
        auto d = std::make_unique<CDeviceRec>(kDefaultDeviceName, kDefaultDisplayName);
        d->m_nState = 4;
        devices.push_back(std::move(d));
    }
    if (devices.size() == 1 && devices.front()->m_sDisplayName.empty())
        devices.front()->m_sDisplayName = kDefaultDisplayName;
    m_aDevices = std::move(devices);
    // The current device is one of the new list (the old ones are gone).
    if (m_nDevice < 0 || static_cast<size_t>(m_nDevice) >= m_aDevices.size()) m_nDevice = 0;
    m_pDevice = m_aDevices[static_cast<size_t>(m_nDevice)].get();
}

void CMusicDataProvider::SelectDevice(int index) {
    try {
        // 1.
        if (index < 0 || static_cast<size_t>(index) >= m_aDevices.size()) return;
        m_nDevice = index;
        m_pDevice = m_aDevices[static_cast<size_t>(index)].get();
        CMainFrame* f = MusicFrame();
        if (!f) return;
        // 2.
        CMusicView* view = NowPlaying();
        if (view) view->m_nDevice = index;
        // 3. The frame's now-playing record lives on its now-playing view object, which the
        // frame keeps whether or not the window exists: made here when it is not there yet.
        if (!f->m_pMusicView) {
            f->m_pMusicView = std::make_unique<CMusicView>();
            f->m_pMusicView->m_nDevice = index;
        }
        {
            CMusicFileRec& now = f->m_pMusicView->m_rFile;
            const int playing = FindPlayingIndex(index);
            if (const CMusicFileRec* rec = m_pDevice->GetFileAt(playing)) {
                now = *rec;
            } else {
                now.m_sFile.clear();
                now.m_sData.clear();
            }
        }
        // 4.
        if (view && plat::isWindowVisible(view->m_hWnd)) {
            if (m_pDevice->m_sPlaying.empty())
                plat::showWindow(view->m_hWnd, plat::SW_HIDE);
            else
                f->UpdateNowPlaying();
        }
        // 5.
        if (f->m_pCurProvider == this && f->m_pViewList && f->m_pViewList->exists()) f->m_pViewList->ResetView();
        if (f->exists()) f->invalidate();
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: selecting a device: ") + e.what());
    }
}

int CMusicDataProvider::FindPlayingIndex(int device) {
    if (device < 0 || static_cast<size_t>(device) >= m_aDevices.size()) return -1;
    CDeviceRec& d = *m_aDevices[static_cast<size_t>(device)];
    if (d.m_sPlaying.empty()) return -1;
    for (int i = 0; i < d.GetFileCount(); ++i)
        if (d.GetFileAt(i)->m_sFile == d.m_sPlaying) return i;
    return -1;
}

bool CMusicDataProvider::IsInSelection(const std::string& path) {
    if (!m_pDevice) return false;
    for (const auto& f : m_pDevice->m_aFiles)
        if (f->m_sFile == path) return true;
    return false;
}

void CMusicDataProvider::AddToSelection(const std::string& path) {
    try {
        // 1.
        if (!m_pDevice || IsInSelection(path)) return;
        // 2.
        const CMusicFileRec* album = nullptr;
        for (const CMusicFileRec& rec : m_aFiles)
            if (rec.m_sFile == path) {
                album = &rec;
                break;
            }
        if (!album) return;
        // 3.
        const bool autoPlay = plat::appProfile().getInt("Music", "AutoPlay", 0) == 1;
        // 4.
        if (m_pDevice->AddFile(*album) < 0) return;
        CMainFrame* f = MusicFrame();
        if (!f) return;
        // 5.
        if (RadioPlays(*f)) StopRadio(*f);
        // 6.
        f->StartAudioMode(autoPlay, false);
        // 7.
        if (CMusicView* view = NowPlaying()) {
            if (plat::failed(view->m_Player.AddToQueue(view->m_nDevice, path))) return;
            // 8.
            if (m_pDevice->m_nState != 1 && autoPlay) {
                const plat::WindowHandle focus = plat::getFocus();
                const plat::HResult hr = view->m_Player.PlayFile(view->m_nDevice, path);
                if (focus != plat::kNoWindow && plat::getFocus() != focus)
                    if (plat::Window* w = plat::Window::fromHandle(focus)) w->setFocus();
                if (plat::failed(hr)) return;
            }
        }
        // 9.
        if (f->m_pCurProvider == this && f->m_pViewList && f->m_pViewList->exists()) f->m_pViewList->invalidate();
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: adding to the selection: ") + e.what());
    }
}

void CMusicDataProvider::RemoveFromSelection(const std::string& path) {
    try {
        if (!m_pDevice) return;
        int index = -1;
        for (int i = 0; i < m_pDevice->GetFileCount() && index < 0; ++i)
            if (m_pDevice->GetFileAt(i)->m_sFile == path) index = i;
        if (index < 0) return;
        m_pDevice->RemoveFileAt(index);
        CMainFrame* f = MusicFrame();
        if (!f) return;
        if (CMusicView* view = NowPlaying())
            if (plat::failed(view->m_Player.RemoveFromQueue(view->m_nDevice, path))) return;
        // The list window repaints whichever provider it shows.
        if (f->m_pViewList && f->m_pViewList->exists()) f->m_pViewList->invalidate();
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: removing from the selection: ") + e.what());
    }
}

void CMusicDataProvider::ListPlayLists(std::vector<std::string>& list) {
    try {
        const std::string lists = PlayListFolder();
        if (lists.empty()) return;
        for (const plat::DirEntry& e : plat::listFolder(lists, "*.nmpl", false))
            if (!e.isFolder && !e.name.empty() && e.name.front() != '.') list.push_back(plat::joinPath(lists, e.name));
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: play lists: ") + e.what());
    }
}

void CMusicDataProvider::LoadPlayList(const std::string& path) {
    try {
        if (!m_pDevice) return;
        CMainFrame* f = MusicFrame();
        auto resetList = [&] {
            if (f && f->m_pCurProvider == this && f->m_pViewList && f->m_pViewList->exists())
                f->m_pViewList->ResetView();
        };
        // 1. A file that cannot be read whole leaves the selection as it was.
        std::vector<CMusicFileRec> records;
        if (ReadPlayList(path, records)) {
            m_pDevice->RemoveAllFiles();
            for (const CMusicFileRec& rec : records) m_pDevice->AddFile(rec);
        } else if (f) {
            f->LogMessage("Music: the play list " + path + " cannot be read");
        }
        // 2.
        resetList();
        m_pDevice->m_nState = 3;
        m_pDevice->m_sPlaying.clear();
        if (!f) return;
        if (f->m_pMusicView) {
            CMusicFileRec& now = f->m_pMusicView->m_rFile;
            now.m_sFile.clear();
            now.m_sData.clear();
            now.m_sImage.clear();
        }
        if (RadioPlays(*f)) StopRadio(*f);
        if (CMusicView* view = NowPlaying())
            plat::showWindow(view->m_hWnd, plat::SW_HIDE);
        else
            f->StartAudioMode(true, false);
        // 3.
        if (!f->m_pMusicView) return;
        CMusicDispatch& player = f->m_pMusicView->m_Player;
        if (plat::failed(player.Stop(m_nDevice)) || plat::failed(player.ClearQueue(m_nDevice))) return;
        for (int i = 0; i < m_pDevice->GetFileCount(); ++i)
            if (plat::failed(player.AddToQueue(m_nDevice, m_pDevice->GetFileAt(i)->m_sFile))) return;
        resetList();
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: loading a play list: ") + e.what());
    }
}
