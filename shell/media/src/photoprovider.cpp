#include "media/photoprovider.h"

#include <stdexcept>

#include "app/mainframe.h"
#include "design/frame.h"
#include "plat/base/text.h"

// --- records ---------------------------------------------------------------------------------

std::string CPhotoFileRec::FormatText(std::string_view templ, int index) {
    std::string s = _CDataRec::FormatText(templ, index);
    for (const char* key : {"[%title%]", "[%Title%]"})
        if (s.find(key) != std::string::npos) s = plat::replaceAll(s, key, m_sTitle);
    if (s.find("[%RelDir%]") != std::string::npos) {
        // The record's folder, relative to the provider's root.
        size_t cut = m_sPath.find_last_of('\\');
        if (cut == std::string::npos) cut = m_sPath.find_last_of('/');
        std::string folder = cut == std::string::npos ? m_sPath : m_sPath.substr(0, cut);
        CPhotoDataProvider* owner = m_pProvider;
        if (!owner)
            if (CMainFrame* f = dynamic_cast<CMainFrame*>(GetDesignFrame()))
                owner = dynamic_cast<CPhotoDataProvider*>(f->m_pPhotoProvider.get());
        const std::string root = owner ? owner->m_sRoot : std::string();
        if (!root.empty() && folder.find(root) != std::string::npos)
            folder = folder.size() <= root.size() + 1 ? std::string() : folder.substr(root.size() + 1);
        s = plat::replaceAll(s, "[%RelDir%]", folder);
    }
    return s;
}

std::shared_ptr<const plat::Image> CPhotoFileRec::GetImage(std::string_view name, std::string_view, int,
                                                           bool& bKept) {
    bKept = true;
    if (name != "[%image%]" || !m_pPicture || m_pPicture->width() == 0) return nullptr;
    return m_pPicture;
}

// --- provider --------------------------------------------------------------------------------

CPhotoDataProvider::CPhotoDataProvider(int catIndex) : m_nCatIndex(catIndex) { m_SlideShow.m_pProvider = this; }

CPhotoDataProvider::~CPhotoDataProvider() {
    if (m_SlideShow.exists()) m_SlideShow.destroy();
}

CMainFrame* CPhotoDataProvider::PhotoFrame() const {
    return m_pFrame ? m_pFrame : dynamic_cast<CMainFrame*>(GetDesignFrame());
}

int CPhotoDataProvider::GetDataCount(int) { return static_cast<int>(m_arPhotos.size()); }

_CDataRec* CPhotoDataProvider::GetDataRec(int nIndex, int) {
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_arPhotos.size()) return nullptr;
    return m_arPhotos[static_cast<size_t>(nIndex)].get();
}

void CPhotoDataProvider::InitData() {}

bool CPhotoDataProvider::OnKey(uint32_t, int) { return false; }

bool CPhotoDataProvider::OnAppCommand(plat::WindowHandle, plat::LParam, int) { return false; }

bool CPhotoDataProvider::OnSelChanged(int, int) { return true; }

void CPhotoDataProvider::ChangePickList(std::string_view, std::string_view sID) { m_bSortByDate = sID == "_date_"; }

std::string CPhotoDataProvider::GetPickListId(std::string_view) { return m_bSortByDate ? "_date_" : "_title_"; }

std::string CPhotoDataProvider::FormatText(std::string_view sText, CFeedInfo*) {
    return plat::replaceAll(std::string(sText), "[%catalog_name%]", m_sCatName);
}

void CPhotoDataProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.push_back("PhotoDataRec"); }

bool CPhotoDataProvider::IsSlideShowOn() { return m_SlideShow.exists() && m_SlideShow.isVisible(); }

void CPhotoDataProvider::ScanFolder(const std::string&, PhotoList& list) { FreeRecords(list); }

bool CPhotoDataProvider::BuildAlbumPicture(const std::string&, CPhotoFileRec&) { return false; }

int CPhotoDataProvider::InsertSorted(std::unique_ptr<CPhotoFileRec> rec, PhotoList& list) {
    rec->m_nPosition = static_cast<int32_t>(list.size());
    list.push_back(std::move(rec));
    return static_cast<int>(list.size()) - 1;
}

bool CPhotoDataProvider::FireEvent(int, const std::string&) { return false; }

std::string CPhotoDataProvider::GetFileTitle(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void CPhotoDataProvider::FreeRecords(PhotoList& list) { list.clear(); }

bool CPhotoDataProvider::OpenSlideShow(int, bool, bool) { return false; }
