#include "media/musicdata.h"

#include <utility>

#include "plat/base/text.h"

namespace {

// The file name of a path without its folder and its extension.
std::string BareName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string Substitute(std::string s, std::initializer_list<std::pair<const char*, std::string>> vars) {
    for (const auto& [name, value] : vars) {
        const std::string key = std::string("[%") + name + "%]";
        if (s.find(key) != std::string::npos) s = plat::replaceAll(s, key, value);
    }
    return s;
}

}  // namespace

// --- music file ------------------------------------------------------------------------------

std::string CMusicFileRec::DisplayTitle() const { return m_sTitle.empty() ? BareName(m_sPath) : m_sTitle; }

std::string CMusicFileRec::FormatText(std::string_view templ, int index) {
    return Substitute(_CDataRec::FormatText(templ, index),
                      {{"title", DisplayTitle()},
                       {"path", m_sPath},
                       {"artist", m_sArtist},
                       {"album", m_sAlbum},
                       {"genre", m_sGenre},
                       {"year", m_sYear},
                       {"duration", m_sDuration},
                       {"position", m_sPosText},
                       {"total", m_sTotalText},
                       {"bartotal", std::to_string(m_nBarTotal)},
                       {"barcurrent", std::to_string(m_nBarCurrent)}});
}

// --- album -----------------------------------------------------------------------------------

CMusicAlbumData::~CMusicAlbumData() {
    m_pObject.reset();
    m_arFiles.clear();
}

std::string CMusicAlbumData::FormatText(std::string_view templ, int index) {
    if (!m_sFormatTemplate.empty() && templ == m_sFormatTemplate) return m_sFormatted;
    m_sFormatted = Substitute(_CDataRec::FormatText(templ, index), {{"title", m_sTitle},
                                                                    {"artist", m_sArtist},
                                                                    {"genre", m_sGenre},
                                                                    {"year", m_sYear},
                                                                    {"data", m_sData},
                                                                    {"count", std::to_string(m_arFiles.size())}});
    m_sFormatTemplate = std::string(templ);
    return m_sFormatted;
}

void CMusicAlbumArray::RemoveAll() {
    for (CMusicAlbumData* album : *this)
        if (album && album->m_bOwned) delete album;
    clear();
}

// --- artist ----------------------------------------------------------------------------------

CMusicArtistData::~CMusicArtistData() {
    m_pObject.reset();
    m_arAlbums.RemoveAll();
    m_arTags.clear();
}

std::string CMusicArtistData::FormatText(std::string_view templ, int index) {
    if (!m_sFormatTemplate.empty() && templ == m_sFormatTemplate) return m_sFormatted;
    m_sFormatted = Substitute(_CDataRec::FormatText(templ, index),
                              {{"title", m_sTitle}, {"data", m_sData}, {"count", std::to_string(m_arAlbums.size())}});
    m_sFormatTemplate = std::string(templ);
    return m_sFormatted;
}

// --- photo -----------------------------------------------------------------------------------

std::string CPhotoFileRec::FormatText(std::string_view templ, int index) {
    const size_t slash = m_sPath.find_last_of("\\/");
    return Substitute(_CDataRec::FormatText(templ, index),
                      {{"title", m_sTitle.empty() ? (slash == std::string::npos ? m_sPath : m_sPath.substr(slash + 1))
                                                  : m_sTitle},
                       {"path", m_sPath}});
}

// --- output device ---------------------------------------------------------------------------

int CDeviceRec::AddFile(const CMusicFileRec& rec) {
    m_arFiles.push_back(rec);
    return static_cast<int>(m_arFiles.size()) - 1;
}

CMusicFileRec* CDeviceRec::GetFileAt(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_arFiles.size()) return nullptr;
    return &m_arFiles[static_cast<size_t>(index)];
}
