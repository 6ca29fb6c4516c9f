// The movie catalogue's files: the list cache, the information file written from an online
// result, the per-movie disc lists and the disc catalogue.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/mainframe.h"
#include "archive/archive.h"
#include "design/frame.h"
#include "media/movieprovider.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/net/http.h"
#include "plat/xml/dom.h"
#include "store/dvdcatalog.h"
#include "store/dvdinf.h"
#include "store/filenames.h"

namespace {

constexpr char kCacheHead[] = "NDXVD001";  // and a 0 byte
constexpr size_t kHeadSize = 9;
constexpr uint32_t kTimeMarker = 0x8000000A;  // a 64-bit time follows
constexpr std::string_view kDescMark = " [%T=";

CMainFrame* Frame() { return dynamic_cast<CMainFrame*>(GetDesignFrame()); }

void ReleaseCached(const std::string& path) {
    if (CMainFrame* f = Frame(); f && !path.empty()) f->ReleaseCachedImage(path);
}

void WriteMovie(ndx::CArchiveWriter& ar, const CMovieData& m) {
    ar.WriteString(m.m_sInfoFile);
    ar.WriteString(m.m_sTitle);
    ar.WriteString(m.m_sInfoText);
    ar.WriteString(m.m_sImage);
    ar.WriteString(m.m_sCatFolder);
    ar << kTimeMarker << m.m_nCreateTime;
    ar << kTimeMarker << m.m_nWriteTime;
    ar << static_cast<int32_t>(m.m_arFiles.size());
    for (const CDVDFileRec& f : m.m_arFiles) {
        // The description rides on the path, except a stream's, which follows as a text.
        const bool stream = f.IsStream();
        std::string path = f.m_sPath;
        if (!stream && !f.m_sDesc.empty()) path += std::string(kDescMark) + f.m_sDesc;
        ar.WriteString(path);
        ar << f.m_nSize;
        ar << static_cast<uint32_t>(static_cast<uint64_t>(f.m_nTime) & 0xFFFFFFFFu)
           << static_cast<uint32_t>(static_cast<uint64_t>(f.m_nTime) >> 32);
        if (stream) ar.WriteString(f.m_sDesc);
    }
    ar << static_cast<int32_t>(m.m_arTags.size());
    for (const auto& t : m.m_arTags) {
        ar.WriteString(t ? t->m_sName : std::string());
        ar << static_cast<int32_t>(t ? t->m_arValues.size() : 0);
        if (t)
            for (const std::string& v : t->m_arValues) ar.WriteString(v);
    }
}

// A time of the cache: the marker and 64 bits, or (an older writer's) 32 bits alone.
int64_t ReadTime(ndx::CArchiveReader& ar) {
    const uint32_t first = ar.Read<uint32_t>();
    if (first == kTimeMarker) return ar.Read<int64_t>();
    return static_cast<int32_t>(first);
}

// One movie; null when the file ended inside it.
std::unique_ptr<CMovieData> ReadMovie(ndx::CArchiveReader& ar, int version) {
    auto m = std::make_unique<CMovieData>();
    ar.ReadString(m->m_sInfoFile);
    ar.ReadString(m->m_sTitle);
    ar.ReadString(m->m_sInfoText);
    ar.ReadString(m->m_sImage);
    ar.ReadString(m->m_sCatFolder);
    if (version > 0) {
        m->m_nCreateTime = ReadTime(ar);
        m->m_nWriteTime = ReadTime(ar);
    }
    // (Room made for the counts read, as far as a damaged count cannot make it large.)
    constexpr int32_t kRoom = 64;
    const int32_t files = ar.Read<int32_t>();
    if (files > 0) m->m_arFiles.reserve(static_cast<size_t>(std::min(files, kRoom)));
    for (int32_t i = 0; i < files && ar.Ok(); ++i) {
        CDVDFileRec f;
        ar.ReadString(f.m_sPath);
        f.m_nSize = ar.Read<int32_t>();
        const uint32_t low = ar.Read<uint32_t>();
        const uint32_t high = ar.Read<uint32_t>();
        f.m_nTime = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
        if (f.IsStream()) {
            ar.ReadString(f.m_sDesc);
        } else if (const size_t n = f.m_sPath.find(kDescMark); n != std::string::npos) {
            f.m_sDesc = f.m_sPath.substr(n + kDescMark.size());
            f.m_sPath.erase(n);
        }
        if (ar.Ok()) m->m_arFiles.push_back(std::move(f));
    }
    const int32_t tags = ar.Read<int32_t>();
    for (int32_t i = 0; i < tags && ar.Ok(); ++i) {
        auto t = std::make_unique<CTagVal>();
        ar.ReadString(t->m_sName);
        const int32_t values = ar.Read<int32_t>();
        if (values > 0) t->m_arValues.reserve(static_cast<size_t>(std::min(values, kRoom)));
        for (int32_t k = 0; k < values && ar.Ok(); ++k) t->m_arValues.push_back(ar.ReadString());
        m->m_arTags.push_back(std::move(t));
    }
    if (!ar.Ok()) return nullptr;
    return m;
}

std::string SamePathSeparators(std::string_view s) { return plat::replaceAll(s, "\\", "/"); }

}  // namespace

std::string CMoviesDataProvider::CachePath(const std::string& dataFolder, const std::string& catName) {
    return plat::joinPath(plat::joinPath(dataFolder, "DataCache/Movies"), MakeValidFileName(catName) + ".dat");
}

bool CMoviesDataProvider::SaveCache(const std::string& path) {
    // Written beside the cache and renamed over it: a crash leaves the old cache whole.
    plat::makeFolders(plat::parentPath(path));
    plat::AtomicFile file;
    if (!file.create(path)) return false;
    {
        ndx::CArchiveWriter ar(file.fd(), 4096);
        ar.WriteRaw(kCacheHead, kHeadSize);
        int32_t count = 0;
        for (const auto& m : m_arMovies) count += m ? 1 : 0;
        ar << count;
        for (const auto& m : m_arMovies)
            if (m) WriteMovie(ar, *m);
        if (!ar.Flush()) return false;
    }
    return file.commit();
}

bool CMoviesDataProvider::LoadCache(const std::string& path) {
    ndx::CArchiveReader ar;
    if (!ar.Open(path, 81920)) return false;
    char head[kHeadSize] = {};
    int version = 0;
    if (ar.ReadRaw(head, kHeadSize) && std::memcmp(head, "NDXVD", 5) == 0) {
        version = std::atoi(std::string(head + 5, strnlen(head + 5, kHeadSize - 5)).c_str());
    } else {
        // No head: an older layout read from its first byte.
        ar.Close();
        if (!ar.Open(path, 81920)) return false;
    }
    m_arShown.clear();
    m_arMovies.RemoveAll();
    const int32_t count = ar.Read<int32_t>();
    // Room for the movies the file says it holds, as far as its size allows.
    if (const int64_t bytes = plat::fileSize(path); count > 0 && bytes > 0)
        m_arMovies.reserve(std::min<size_t>(static_cast<size_t>(count), static_cast<size_t>(bytes / 16)));
    std::vector<std::unique_ptr<CMovieData>> read;
    read.reserve(m_arMovies.capacity());
    for (int32_t i = 0; i < count && ar.Ok(); ++i) {
        std::unique_ptr<CMovieData> m = ReadMovie(ar, version);
        if (!m) break;  // the file ended early: the movies read so far stay
        read.push_back(std::move(m));
    }
    ar.Close();
    // Every movie is keyed in this load (a plain text at once, any other as it is sorted), so
    // the keys they keep are current while they go into the list.
    if (m_nSortType != kSortDate && m_nSortType != kSortRating)
        for (const std::unique_ptr<CMovieData>& m : read) m->MakePlainTitleKey();
    for (std::unique_ptr<CMovieData>& m : read) InsertSorted(std::move(m), m_nSortType, m_bSortAscending != 0, m_arMovies, true);
    return true;
}

void CMoviesDataProvider::SaveOnlineInfo(CMovieData& movie, CMovieData& result) {
    std::string xml;
    if (!OnlineInfoText(result, xml)) return;
    // The information file first, then the cover: a file that cannot be written leaves the
    // movie (and the files it names) as they were.
    const std::string folder = plat::joinPath(movie.m_sCatFolder, movie.m_sTitle);
    const std::string infoFile = plat::joinPath(folder, movie.m_sTitle + ".dvdinf");
    if (!WriteDvdInfoText(infoFile, xml)) return;
    const std::string image = plat::joinPath(folder, movie.m_sTitle + ".jpg");
    if (!result.m_sImage.empty()) {
        ReleaseCached(movie.m_sImage);
        if (plat::copyFile(result.m_sImage, image)) {
            if (!movie.m_sImage.empty() && movie.m_sImage != image) plat::removeFile(movie.m_sImage);
            movie.m_sImage = image;
        }
        ReleaseCached(image);
    }
    movie.m_pInfoDoc.reset();
    movie.m_sInfoText = xml;
    movie.m_sInfoFile = infoFile;
    movie.m_sFormatted.clear();
    movie.m_sFormatTemplate.clear();
    movie.MakeGenreTag(xml);
}

std::string CMoviesDataProvider::DiskIdsPath(const CMovieData& movie) {
    // A movie without an information file has no folder of its own, so no disc list.
    const size_t sep = movie.m_sInfoFile.find_last_of("/\\");
    return sep == std::string::npos ? std::string() : movie.m_sInfoFile.substr(0, sep + 1) + "diskids.dat";
}

void CMoviesDataProvider::ReadDiskIds(const CMovieData& movie, std::vector<std::string>& ids) {
    const std::string path = DiskIdsPath(movie);
    ids = path.empty() ? std::vector<std::string>() : ::ReadDiskIds(path);
}

bool CMoviesDataProvider::SaveDiskIds(const CMovieData& movie, const std::vector<std::string>& ids) {
    const std::string path = DiskIdsPath(movie);
    return !path.empty() && ::SaveDiskIds(path, ids);
}

void CMoviesDataProvider::UpdateDiskLinks(const CMovieData& movie) {
    // The catalogue names information files with either separator.
    const std::string infoFile = SamePathSeparators(movie.m_sInfoFile);
    for (const auto& link : m_arLinks) {
        if (!link || infoFile.find(SamePathSeparators(link->m_sInfo)) == std::string::npos) continue;
        ReadDiskIds(movie, link->m_aKeys);
        return;
    }
}

void CMoviesDataProvider::LoadCatalogXml(const std::string& folder) {
    if (folder.empty()) return;
    std::vector<CMovieLink> links;
    if (!::LoadCatalogXml(folder, &links)) return;
    for (CMovieLink& l : links) m_arLinks.push_back(std::make_unique<CMovieLink>(std::move(l)));
}

bool CMoviesDataProvider::SaveCatalogXml(const std::string& folder) {
    std::vector<CMovieLink> links;
    for (auto& l : m_arLinks)
        if (l) links.push_back(std::move(*l));
    m_arLinks.clear();
    // Without a folder there is no catalogue to write (not one in the working folder).
    return !folder.empty() && ::SaveCatalogXml(folder, links);
}

bool DownloadDVDCover(const std::string& address, int number, std::string& outPath) {
    CMainFrame* frame = Frame();
    if (!frame || address.empty()) return false;
    const std::string folder = plat::joinPath(frame->m_sDataFolder, "ImageCache");
    plat::makeFolders(folder);
    // The first of the next 19 names that can take a file; a name in use by something that
    // is not a plain file (or cannot be replaced) is passed over.
    for (int k = 1; k <= 19; ++k) {
        const std::string name = plat::joinPath(folder, plat::strprintf("DVDCover%d.jpg", number + k));
        frame->ReleaseCachedImage(name);
        if (!plat::isReplaceablePath(name)) continue;
        plat::net::HttpRequest request;
        request.url = address;
        request.options.userAgent = "Nuvadex DVD";
        request.options.connectTimeoutMs = 10000;
        request.options.noDataTimeoutMs = 10000;
        request.options.totalTimeoutMs = 10000;
        request.options.maxBytes = 16ll << 20;
        request.options.syncFile = false;  // the search's own scratch file
        const plat::net::HttpResponse response = plat::net::httpDownload(request, name);
        if (!response.succeeded()) return false;
        outPath = name;
        return true;
    }
    return false;
}
