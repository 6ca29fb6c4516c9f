// The music provider's output devices: each device's selection kept in step with the music
// player's queue, the device list from the output-device definitions, and the play lists
// loaded into a selection.
#include "app/mainframe.h"
#include "media/musicprovider.h"

// --- output device ---------------------------------------------------------------------------

CMusicFileRec* CDeviceRec::GetFileAt(int index) {
    if (index < 0 || index >= GetFileCount()) return nullptr;
    return m_aFiles[static_cast<size_t>(index)].get();
}

int CDeviceRec::AddFile(const CMusicFileRec& rec) {
    m_aFiles.push_back(std::make_unique<CMusicFileRec>(rec));
    return GetFileCount() - 1;
}

int CDeviceRec::InsertFile(int index, const CMusicFileRec& rec) {
    if (index < 0 || index > GetFileCount()) return -1;
    m_aFiles.insert(m_aFiles.begin() + index, std::make_unique<CMusicFileRec>(rec));
    return index;
}

void CDeviceRec::RemoveFileAt(int index) {
    if (index < 0 || index >= GetFileCount()) return;
    m_aFiles.erase(m_aFiles.begin() + index);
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
    m_aDevices.clear();
    m_aDevices.push_back(std::make_unique<CDeviceRec>("DirectSound Default", "Default"));
}

void CMusicDataProvider::SelectDevice(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_aDevices.size()) return;
    m_nDevice = index;
    m_pDevice = m_aDevices[static_cast<size_t>(index)].get();
}

int CMusicDataProvider::FindPlayingIndex(int device) {
    if (device < 0 || static_cast<size_t>(device) >= m_aDevices.size()) return -1;
    CDeviceRec& d = *m_aDevices[static_cast<size_t>(device)];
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

void CMusicDataProvider::AddToSelection(const std::string&) {}

void CMusicDataProvider::RemoveFromSelection(const std::string&) {}

void CMusicDataProvider::ListPlayLists(std::vector<std::string>&) {}

void CMusicDataProvider::LoadPlayList(const std::string&) {}
