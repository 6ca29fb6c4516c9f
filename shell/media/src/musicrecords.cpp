// The music library's records: files, albums and artists as the list windows and panels
// show them, the archive form of a file, and the provider's own page variables, pick-list
// choices and remembered browse position.
#include <exception>
#include <utility>

#include "app/mainframe.h"
#include "app/musicview.h"
#include "archive/archive.h"
#include "design/frame.h"
#include "design/templates.h"
#include "media/musicprovider.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"

namespace {

constexpr const char* kGenreFilter = "_music_flt_genre_";

CMainFrame* FrameOfRecords() { return dynamic_cast<CMainFrame*>(GetDesignFrame()); }

// The frame's music provider, which the records read their view state from; null without one.
CMusicDataProvider* FrameMusic() {
    CMainFrame* frame = FrameOfRecords();
    return frame ? dynamic_cast<CMusicDataProvider*>(frame->m_pMusicProvider.get()) : nullptr;
}

// The file name of a path without its folder and its extension: after the last "\", or
// after the last "/" when there is no "\", up to the last ".".
std::string BareName(const std::string& path) {
    size_t slash = path.rfind('\\');
    if (slash == std::string::npos) slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return name;
}

// The blocks of a text this record marked itself resolved; references nobody knew go back
// as the caller wrote them.
void ResolveOwnMarks(std::string& text) {
    ResolveOptionalBlocks(text);
    if (text.find("^s[%") != std::string::npos) text = plat::replaceAll(text, "^s[%", "[%");
    if (text.find("%]^e") != std::string::npos) text = plat::replaceAll(text, "%]^e", "%]");
}

void Put(std::string& text, std::string_view var, const std::string& value) {
    if (text.find(var) != std::string::npos) text = plat::replaceAll(text, var, value);
}

// The "%]" that closes the variable opened by the "[%" at open: nested "[%" ... "%]" pairs
// are passed over, and the first "%]" that would take the depth below zero ends the name.
size_t ClosingMark(const std::string& text, size_t open) {
    int depth = 0;
    size_t i = open + 2;
    while (i + 1 < text.size()) {
        if (text[i] == '[' && text[i + 1] == '%') {
            ++depth;
            i += 2;
        } else if (text[i] == '%' && text[i + 1] == ']') {
            if (--depth < 0) return i;
            i += 2;
        } else {
            ++i;
        }
    }
    return std::string::npos;
}

// One node's line of a list value: each "[%child%]" becomes the text of the node's first
// child element of that name, every other "[%...%]" goes. Values are not read as
// template text again, and a "[%" without a later "%]" is kept with the rest of the line.
std::string NodeLine(const std::string& templ, const plat::xml::Node& node) {
    std::string line;
    size_t from = 0;
    for (;;) {
        const size_t open = templ.find("[%", from);
        const size_t close = open == std::string::npos ? open : templ.find("%]", open + 2);
        if (close == std::string::npos) {
            line.append(templ, from, std::string::npos);
            return line;
        }
        line.append(templ, from, open - from);
        const std::string child = templ.substr(open + 2, close - open - 2);
        if (!child.empty())
            if (const plat::xml::Node n = node.firstChildElement(child)) line += n.text();
        from = close + 2;
    }
}

// A value of an information text (album or artist): a name without "/" is the first
// element of that name under the document element; a path lists every selected node, one
// per line, each as its text or through the line template after "^s[".
std::string InfoValue(std::unique_ptr<plat::xml::Document>& doc, const std::string& data, std::string_view name) {
    if (!doc) doc = std::make_unique<plat::xml::Document>();
    if (!doc->loadXml(data)) return {};
    const plat::xml::Node root = doc->documentElement();
    if (!root) return {};
    if (name.find('/') == std::string_view::npos) {
        const plat::xml::Node n = root.selectSingleNode(name);
        return n ? n.text() : std::string();
    }
    std::string path(name), templ;
    const size_t mark = path.find("^s[");
    const bool lineTemplate = mark != std::string::npos;
    if (lineTemplate) {
        templ = plat::trim(std::string_view(path).substr(mark + 2));
        path.erase(mark);
    }
    std::string value;
    bool first = true;
    for (const plat::xml::Node& node : root.selectNodes(path)) {
        if (!first) value += "\r\n";
        first = false;
        value += lineTemplate ? NodeLine(templ, node) : node.text();
    }
    return value;
}

// Album and artist texts: the text with its values in, then each remaining variable of the
// marked template looked up in the record's information text.
template <class Rec>
std::string FormatInfoText(Rec& rec, std::string_view templ, int index,
                           std::initializer_list<std::pair<const char*, const std::string*>> own) {
    if (templ == rec.m_sLastTemplate && !rec.m_sLastText.empty()) return rec.m_sLastText;
    rec.m_sLastTemplate = std::string(templ);
    // Marked every time, also when the caller marked it already: the record resolves its
    // own marks, and the caller's then hold the resolved text.
    std::string marked(templ);
    MarkTemplateVariables(marked);
    marked = rec._CDataRec::FormatText(marked, index);
    std::string text = marked;
    try {
        for (const auto& [var, value] : own) Put(text, var, *value);
        if (CMusicDataProvider* p = FrameMusic()) {
            Put(text, "[%_music_data_type_%]", p->m_sDataType);
            Put(text, "[%filter_name%]", p->m_sFilterDesc);
            if (text.find("[%filter_value%]") != std::string::npos) {
                std::string v = p->m_sFilterValue;
                if (v.empty()) {
                    CMainFrame* f = p->MusicFrame();
                    v = f ? f->Translate("@All") : std::string("All");
                }
                Put(text, "[%filter_value%]", v);
            }
        }
        for (size_t pos = marked.find("[%"); pos != std::string::npos; pos = marked.find("[%", pos)) {
            const size_t close = ClosingMark(marked, pos);
            if (close == std::string::npos) break;
            const std::string name = marked.substr(pos + 2, close - pos - 2);
            const std::string var = "[%" + name + "%]";
            // A variable already filled in above needs no look-up in the information text.
            if (text.find(var) != std::string::npos) Put(text, var, rec.GetInfoValue(name));
            pos = close + 2;
        }
    } catch (const std::exception&) {
        // What was replaced so far stands.
    }
    ResolveOwnMarks(text);
    rec.m_sLastText = text;
    return text;
}

// A picture file read as the caller's own.
std::shared_ptr<const plat::Image> PrivatePicture(const std::string& path, bool& bKept) {
    std::shared_ptr<const plat::Image> pic = path.empty() ? nullptr : LoadImageBitmap(path);
    if (pic) bKept = false;
    return pic;
}

// The frame's cached picture, which the cache keeps. The caller's wanted width is a hint for
// drawing only: the cache holds each picture once at its own size and the painter scales it.
// (Handed to the cache as its requester, a width would send the load to the background
// worker and the caller would get nothing now and never be told; it is loaded at once.)
std::shared_ptr<const plat::Image> CachedPicture(const std::string& path, bool& bKept) {
    CMainFrame* frame = FrameOfRecords();
    std::shared_ptr<const plat::Image> pic = frame ? frame->GetSharedImage(path, false) : nullptr;
    if (pic) bKept = true;
    return pic;
}

}  // namespace

// --- music file ------------------------------------------------------------------------------

std::string CMusicFileRec::DisplayTitle() const { return m_sTitle.empty() ? BareName(m_sFile) : m_sTitle; }

std::string CMusicFileRec::FormatText(std::string_view templ, int index) {
    std::string base(templ);
    MarkTemplateVariables(base);
    base = _CDataRec::FormatText(base, index);
    try {
        std::string text = base;
        Put(text, "[%filename%]", DisplayTitle());
        Put(text, "[%artist%]", m_sArtist);
        Put(text, "[%album%]", m_sAlbum);
        Put(text, "[%duration%]", m_sDuration);
        Put(text, "[%position%]", m_sPosition);
        Put(text, "[%total%]", m_sTotal);
        Put(text, "[%year%]", m_sYear);
        Put(text, "[%genre%]", m_sGenre);
        CMusicDataProvider* p = FrameMusic();
        std::string curTrack, numTracks, curImage, numImages, copyPerc;
        if (p && p->m_pDevice && p->m_pDevice->GetFileCount() > 1) {
            curTrack = plat::strprintf("%d", p->FindPlayingIndex(p->m_nDevice) + 1);
            numTracks = plat::strprintf("%d", p->m_pDevice->GetFileCount());
        }
        Put(text, "[%curtrack%]", curTrack);
        Put(text, "[%numtracks%]", numTracks);
        Put(text, "[%bartotal%]", plat::strprintf("%d", m_nBarTotal));
        Put(text, "[%barcurrent%]", plat::strprintf("%d", m_nBarCurrent));
        if (p && p->m_nCoverCount != 0) {
            curImage = plat::strprintf("%d", p->m_nCoverIndex + 1);
            numImages = plat::strprintf("%d", p->m_nCoverCount);
        }
        Put(text, "[%curimage%]", curImage);
        Put(text, "[%numimages%]", numImages);
        Put(text, "[%playstatus%]", plat::strprintf("%d", m_nPlayStatus));
        Put(text, "[%pausestate%]", m_nPlayStatus == 2 ? "1" : "0");
        if (p)
            for (const CMusicFileRec& track : p->m_aDiscTracks)
                if (track.m_sFile == m_sFile) {
                    copyPerc = track.m_sCopyPerc;
                    break;
                }
        Put(text, "[%copyperc%]", copyPerc);
        if (text.find("[%selstatus%]") != std::string::npos) {
            const char* sel = "0";
            if (copyPerc.empty() && p) {
                const CMusicView* view = p->NowPlaying();
                if (view && view->m_rFile.m_sFile == m_sFile) sel = "2";
                else if (p->m_bQueueMode && p->IsInSelection(m_sFile)) sel = "1";
            }
            Put(text, "[%selstatus%]", sel);
        }
        ResolveOwnMarks(text);
        return text;
    } catch (const std::exception&) {
        // The text as far as the base expansion took it, its blocks resolved.
        ResolveOwnMarks(base);
        return base;
    }
}

std::shared_ptr<const plat::Image> CMusicFileRec::GetImage(std::string_view name, std::string_view, int,
                                                           bool& bKept) {
    if (name != "[%image%]") return nullptr;
    try {
        CMusicDataProvider* p = FrameMusic();
        if (p && p->m_nListMode == CMusicDataProvider::kArtRes) return PrivatePicture(p->m_sCoverFile, bKept);
        if (m_sImage.empty()) return nullptr;
        if (!m_sDrive.empty()) {
            if (p && p->m_pDiscImage) {
                bKept = true;
                return p->m_pDiscImage;
            }
            return PrivatePicture(m_sImage, bKept);
        }
        return CachedPicture(m_sImage, bKept);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void CMusicFileRec::Store(ndx::CArchiveWriter& ar) const {
    ar.WriteString(m_sFile);
    ar << m_nSize;
    ar << m_tTime;  // little-endian: the low 32 bits first
    ar.WriteString(m_sData);
    ar.WriteString(m_sImage);
    ar.WriteString(m_sArtist);
    ar.WriteString(m_sAlbum);
    ar.WriteString(m_sGenre);
    ar.WriteString(m_sYear);
    ar.WriteString(m_sDuration);
}

void CMusicFileRec::Load(ndx::CArchiveReader& ar) {
    // Read whole or not at all: a cut archive leaves the record as it was (ar.Ok() tells).
    CMusicFileRec in;
    ar.ReadString(in.m_sFile);
    ar >> in.m_nSize;
    ar >> in.m_tTime;
    ar.ReadString(in.m_sData);
    ar.ReadString(in.m_sImage);
    ar.ReadString(in.m_sArtist);
    ar.ReadString(in.m_sAlbum);
    ar.ReadString(in.m_sGenre);
    ar.ReadString(in.m_sYear);
    ar.ReadString(in.m_sDuration);
    if (!ar.Ok()) return;
    m_sFile = std::move(in.m_sFile);
    m_nSize = in.m_nSize;
    m_tTime = in.m_tTime;
    m_sData = std::move(in.m_sData);
    m_sImage = std::move(in.m_sImage);
    m_sArtist = std::move(in.m_sArtist);
    m_sAlbum = std::move(in.m_sAlbum);
    m_sGenre = std::move(in.m_sGenre);
    m_sYear = std::move(in.m_sYear);
    m_sDuration = std::move(in.m_sDuration);
    m_sTitle.clear();  // not stored: the record shows its file name
}

// --- album -----------------------------------------------------------------------------------

CMusicAlbumData::~CMusicAlbumData() = default;

std::string CMusicAlbumData::FormatText(std::string_view templ, int index) {
    return FormatInfoText(*this, templ, index, {{"[%artist%]", &m_sArtist}, {"[%album%]", &m_sTitle}});
}

std::shared_ptr<const plat::Image> CMusicAlbumData::GetImage(std::string_view name, std::string_view, int,
                                                             bool& bKept) {
    if (name != "[%image%]" || m_sImage.empty()) return nullptr;
    try {
        CMusicDataProvider* p = FrameMusic();
        if (p && p->m_pDiscAlbum == this && p->m_pDiscImage) return p->m_pDiscImage;
        if (!m_sPrivate.empty()) return PrivatePicture(m_sImage, bKept);
        return CachedPicture(m_sImage, bKept);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string CMusicAlbumData::GetInfoValue(std::string_view name) {
    if (plat::iequals(name, "title")) return m_sTitle;
    try {
        return InfoValue(m_pInfoDoc, m_sData, name);
    } catch (const std::exception&) {
        return {};
    }
}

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
    return FormatInfoText(*this, templ, index, {{"[%artist%]", &m_sTitle}});
}

std::shared_ptr<const plat::Image> CMusicArtistData::GetImage(std::string_view name, std::string_view, int,
                                                              bool& bKept) {
    if (name != "[%image%]" || m_sImage.empty()) return nullptr;
    try {
        CMusicDataProvider* p = FrameMusic();
        if (p && p->m_pDiscArtist == this && p->m_pDiscImage) {
            bKept = true;
            return p->m_pDiscImage;
        }
        if (!m_sDrive.empty()) return PrivatePicture(m_sImage, bKept);
        return CachedPicture(m_sImage, bKept);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string CMusicArtistData::GetInfoValue(std::string_view name) {
    if (plat::iequals(name, "title")) return m_sDrive.empty() ? m_sTitle : "CD " + m_sTitle;
    try {
        return InfoValue(m_pInfoDoc, m_sData, name);
    } catch (const std::exception&) {
        return {};
    }
}

void CMusicArray::DeleteAll() {
    for (CMusicArtistData* artist : *this)
        if (artist && artist->m_bListOwned) delete artist;
    clear();
}

// --- provider ----------------------------------------------------------------------------------

std::string CMusicDataProvider::FormatText(std::string_view sText, CFeedInfo*) {
    std::string text(sText);
    try {
        if (text.find("[%") == std::string::npos) return text;
        Put(text, "[%filter_name%]", m_sFilterDesc);
        if (text.find("[%filter_value%]") != std::string::npos) {
            std::string value = m_sFilterValue;
            if (value.empty()) {
                CMainFrame* f = MusicFrame();
                value = f ? f->Translate("@All") : std::string("All");
            }
            Put(text, "[%filter_value%]", value);
        }
        Put(text, "[%catalog_name%]", m_sCatalog);
        Put(text, "[%device_name%]", m_pDevice ? m_pDevice->m_sDisplayName : std::string());
    } catch (const std::exception&) {
        // What was replaced so far stands.
    }
    return text;
}

std::string CMusicDataProvider::GetPickListId(std::string_view sFunc) {
    if (sFunc == "_music_repeat_") return m_pDevice && m_pDevice->GetRepeat() ? "_music_repeat_yes_" : "_music_repeat_no_";
    if (sFunc == "_music_shuffle_")
        return m_pDevice && m_pDevice->GetShuffle() ? "_music_shuffle_yes_" : "_music_shuffle_no_";
    if (sFunc == "_music_flt_type_") return m_sFilterKind;
    if (sFunc == "_music_data_type_") {
        if (m_bArtistView) return "_music_data_artists_";
        return m_bSortByArtist ? "_music_data_albums_artists_" : "_music_data_albums_all_";
    }
    if (sFunc == "_music_play_mode_")
        return NowPlaying() && m_pDevice && m_pDevice->m_nState == 1 ? "_music_paused_" : "_music_playing_";
    if (sFunc == "_music_sel_type_") return m_bQueueMode ? "_music_sel_queue_" : "_music_sel_play_";
    return {};
}

void CMusicDataProvider::LoadBrowseSettings() {
    // A value the profile does not hold keeps the member's (the constructor's defaults on
    // the first read). The frame reads its own remembered catalogue index and hands it over
    // after construction; it is never overwritten from here.
    try {
        const plat::Profile& p = plat::appProfile();
        m_nCatalog = p.getInt("Settings", "MusicCatIndex", m_nCatalog);
        m_sFilterKind = p.getString("Settings", "MusicFilterName", m_sFilterKind);
        if (m_sFilterKind.empty()) m_sFilterKind = kGenreFilter;
        m_sFilterDesc = p.getString("Settings", "MusicFilterDesc", m_sFilterDesc);
        m_sFilterValue = p.getString("Settings", "MusicFilterVal", m_sFilterValue);
        m_bArtistView = p.getInt("Settings", "MusicArtistView", m_bArtistView ? 1 : 0) == 1;
        m_bSortByArtist = p.getInt("Settings", "MusicSortArtist", m_bSortByArtist ? 1 : 0) == 1;
        m_nDataRow = p.getInt("Settings", "MusicDataRow", m_nDataRow);
        m_nDataCol = p.getInt("Settings", "MusicDataCol", m_nDataCol);
        m_nRowIndex = p.getInt("Settings", "MusicRowIndex", m_nRowIndex);
    } catch (const std::exception&) {
        // The values read so far stand; the others keep theirs.
    }
}

void CMusicDataProvider::SaveBrowseSettings() {
    try {
        plat::Profile& p = plat::appProfile();
        CMainFrame* f = MusicFrame();
        p.writeInt("Settings", "MusicCatIndex", f ? f->m_nMusicCatIndex : m_nCatalog);
        p.writeString("Settings", "MusicFilterName", m_sFilterKind);
        p.writeString("Settings", "MusicFilterDesc", m_sFilterDesc);
        p.writeString("Settings", "MusicFilterVal", m_sFilterValue);
        p.writeInt("Settings", "MusicArtistView", m_bArtistView ? 1 : 0);
        p.writeInt("Settings", "MusicSortArtist", m_bSortByArtist ? 1 : 0);
        p.writeInt("Settings", "MusicDataRow", m_nDataRow);
        p.writeInt("Settings", "MusicDataCol", m_nDataCol);
        p.writeInt("Settings", "MusicRowIndex", m_nRowIndex);
    } catch (const std::exception&) {
        // Nothing more is written.
    }
}
