// The music library's records: files, albums and artists as the list windows and panels
// show them, the archive form of a file, and the provider's own page variables, pick-list
// choices and remembered browse position.
#include <utility>

#include "app/mainframe.h"
#include "archive/archive.h"
#include "media/musicprovider.h"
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

std::string CMusicFileRec::DisplayTitle() const { return m_sTitle.empty() ? BareName(m_sFile) : m_sTitle; }

std::string CMusicFileRec::FormatText(std::string_view templ, int index) {
    return Substitute(_CDataRec::FormatText(templ, index),
                      {{"filename", DisplayTitle()},
                       {"artist", m_sArtist},
                       {"album", m_sAlbum},
                       {"genre", m_sGenre},
                       {"year", m_sYear},
                       {"duration", m_sDuration},
                       {"position", m_sPosition},
                       {"total", m_sTotal},
                       {"bartotal", std::to_string(m_nBarTotal)},
                       {"barcurrent", std::to_string(m_nBarCurrent)}});
}

std::shared_ptr<const plat::Image> CMusicFileRec::GetImage(std::string_view, std::string_view, int, bool&) {
    return nullptr;
}

void CMusicFileRec::Store(ndx::CArchiveWriter&) const {}
void CMusicFileRec::Load(ndx::CArchiveReader&) {}

// --- album -----------------------------------------------------------------------------------

CMusicAlbumData::~CMusicAlbumData() = default;

std::string CMusicAlbumData::FormatText(std::string_view templ, int index) {
    if (!m_sLastTemplate.empty() && templ == m_sLastTemplate && !m_sLastText.empty()) return m_sLastText;
    m_sLastTemplate = std::string(templ);
    m_sLastText = Substitute(_CDataRec::FormatText(templ, index), {{"album", m_sTitle}, {"artist", m_sArtist}});
    return m_sLastText;
}

std::shared_ptr<const plat::Image> CMusicAlbumData::GetImage(std::string_view, std::string_view, int, bool&) {
    return nullptr;
}

std::string CMusicAlbumData::GetInfoValue(std::string_view) { return m_sTitle; }

void CMusicAlbumArray::DeleteAll() {
    for (CMusicAlbumData* album : *this)
        if (album && album->m_bListOwned) delete album;
    clear();
}

// --- artist ----------------------------------------------------------------------------------

CMusicArtistData::~CMusicArtistData() {
    m_aAlbums.DeleteAll();
    m_aTags.clear();
}

std::string CMusicArtistData::FormatText(std::string_view templ, int index) {
    if (!m_sLastTemplate.empty() && templ == m_sLastTemplate && !m_sLastText.empty()) return m_sLastText;
    m_sLastTemplate = std::string(templ);
    m_sLastText = Substitute(_CDataRec::FormatText(templ, index), {{"artist", m_sTitle}});
    return m_sLastText;
}

std::shared_ptr<const plat::Image> CMusicArtistData::GetImage(std::string_view, std::string_view, int, bool&) {
    return nullptr;
}

std::string CMusicArtistData::GetInfoValue(std::string_view) { return m_sTitle; }

void CMusicArray::DeleteAll() {
    for (CMusicArtistData* artist : *this)
        if (artist && artist->m_bListOwned) delete artist;
    clear();
}

// --- provider ----------------------------------------------------------------------------------

std::string CMusicDataProvider::FormatText(std::string_view sText, CFeedInfo*) { return std::string(sText); }

std::string CMusicDataProvider::GetPickListId(std::string_view) { return {}; }

void CMusicDataProvider::LoadBrowseSettings() {}

void CMusicDataProvider::SaveBrowseSettings() {}
