// The music library provider: the catalogue and its database, the scan through DiscMeta,
// the loading of each list, the rows, their records and states, and the selection handed
// to the frame.
#include "media/musicprovider.h"

#include "app/mainframe.h"
#include "app/remotectrl.h"
#include "design/frame.h"
#include "plat/base/paths.h"
#include "skin/popups.h"

CMusicDataProvider::CMusicDataProvider() {
    LoadBrowseSettings();
    LoadDevices();
    SelectDevice(0);
}

CMusicDataProvider::~CMusicDataProvider() {
    SaveBrowseSettings();
    CloseWait();
    m_aArtists.DeleteAll();
    m_aAlbums.DeleteAll();
    delete m_pDiscArtist;
    m_pDiscArtist = nullptr;
    m_pDiscAlbum = nullptr;
    m_pDevice = nullptr;
    m_aDevices.clear();
}

CMainFrame* CMusicDataProvider::MusicFrame() const {
    return m_pFrame ? m_pFrame : dynamic_cast<CMainFrame*>(GetDesignFrame());
}

std::string CMusicDataProvider::DataFolder() const {
    if (!m_sDataFolder.empty()) return m_sDataFolder;
    CMainFrame* f = MusicFrame();
    return f ? f->GetDataFolder() : std::string();
}

bool CMusicDataProvider::LoadDiscMeta() {
    if (m_hDiscMeta.loaded()) return true;
    const std::string folder = m_sComponents.empty() ? plat::installPath("Components") : m_sComponents;
    return m_hDiscMeta.load(folder + "/DiscMeta.so");
}

CMusicView* CMusicDataProvider::NowPlaying() const {
    CMainFrame* f = MusicFrame();
    return f && f->m_pMusicView && f->m_pMusicView->HasWindow() ? f->m_pMusicView.get() : nullptr;
}

int CMusicDataProvider::ListType(int nList) const {
    if (nList != -1) return nList;
    CMainFrame* f = MusicFrame();
    return f ? f->m_nViewId : kTypeRoot;
}

int CMusicDataProvider::GetDataCount(int nList) {
    switch (ListType(nList)) {
    case kTypeRoot: return static_cast<int>(m_aArtists.size());
    case kTypeAlbums: return static_cast<int>(m_aAlbums.size());
    case kTypeSelFiles: return m_pDevice ? m_pDevice->GetFileCount() : 0;
    case kTypeArtRes: return 1;
    case kTypeDetails: return 0;
    default: return static_cast<int>(m_aFiles.size());
    }
}

_CDataRec* CMusicDataProvider::GetDataRec(int nIndex, int nList) {
    auto row = [nIndex](auto& v) -> decltype(v[0]) {
        static std::remove_reference_t<decltype(v[0])> none{};
        return nIndex >= 0 && static_cast<size_t>(nIndex) < v.size() ? v[static_cast<size_t>(nIndex)] : none;
    };
    switch (ListType(nList)) {
    case kTypeRoot: return row(m_aArtists);
    case kTypeAlbums: return row(m_aAlbums);
    case kTypeSelFiles: return m_pDevice ? m_pDevice->GetFileAt(nIndex) : nullptr;
    case kTypeArtRes: return &m_coverRec;
    case kTypeDetails: return nullptr;
    default:
        return nIndex >= 0 && static_cast<size_t>(nIndex) < m_aFiles.size() ? &m_aFiles[static_cast<size_t>(nIndex)]
                                                                              : nullptr;
    }
}

int CMusicDataProvider::GetItemState(int) { return 0; }

void CMusicDataProvider::InitData() {
    ++m_nLoads;
    if (m_source) m_source(*this);
    m_bDataLoaded = true;
}

bool CMusicDataProvider::OnSelChanged(int, int) { return false; }

void CMusicDataProvider::ChangePickList(std::string_view, std::string_view) {}

void CMusicDataProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.push_back("MusicDataRec"); }

void CMusicDataProvider::ShowWait(const std::string&) {}

void CMusicDataProvider::CloseWait() { m_pWait.reset(); }

std::string CMusicDataProvider::DatabaseFile() const { return {}; }
