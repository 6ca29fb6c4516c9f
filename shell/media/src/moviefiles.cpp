// The movie catalogue's files: the list cache, the information file written from an online
// result, the per-movie disc lists and the disc catalogue.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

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

// A time of the cache: the marker and 64 bits, or (an older writer's) 32 bits alone.
int64_t ReadTime(ndx::CArchiveReader& ar) {
    const uint32_t first = ar.Read<uint32_t>();
    if (first == kTimeMarker) return ar.Read<int64_t>();
    return static_cast<int32_t>(first);
}

// The largest cache read: more is taken for a damaged file, and the catalogue is scanned.
constexpr int64_t kMaxCacheBytes = int64_t{1} << 30;

// The whole cache file; nothing when it cannot be read, is not a plain file, is too large
// or finds no memory.
std::optional<CMovieCacheBytes> ReadCacheBytes(const std::string& path) {
    // Without blocking: opening a FIFO would wait for a writer before the check below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<CMovieCacheBytes> bytes;
    struct stat st {};
    std::shared_ptr<char[]> data;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxCacheBytes) {
        try {
            data = std::make_shared_for_overwrite<char[]>(std::max<size_t>(static_cast<size_t>(st.st_size), 1));
        } catch (const std::bad_alloc&) {
            // (read as no cache)
        }
    }
    if (data) {
        const auto size = static_cast<size_t>(st.st_size);
        size_t got = 0;
        while (got < size) {
            const ssize_t r = ::read(fd, data.get() + got, size - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;  // (a file cut meanwhile is read as far as it goes)
            got += static_cast<size_t>(r);
        }
        bytes = CMovieCacheBytes{std::move(data), got};
    }
    ::close(fd);
    return bytes;
}

std::string SamePathSeparators(std::string_view s) { return plat::replaceAll(s, "\\", "/"); }

}  // namespace

void CMovieData::WriteCache(ndx::CArchiveWriter& ar) const {
    ar.WriteString(InfoFile());
    ar.WriteString(Title());
    ar.WriteString(InfoText());
    ar.WriteString(Image());
    ar.WriteString(CatFolder());
    ar << kTimeMarker << m_nCreateTime;
    ar << kTimeMarker << m_nWriteTime;
    ar << static_cast<int32_t>(Files().size());
    for (const CDVDFileRec& f : Files()) {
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
    ar << static_cast<int32_t>(Tags().size());
    for (const auto& t : Tags()) {
        ar.WriteString(t ? t->m_sName : std::string());
        ar << static_cast<int32_t>(t ? t->m_arValues.size() : 0);
        if (t)
            for (const std::string& v : t->m_arValues) ar.WriteString(v);
    }
}

std::unique_ptr<CMovieData> CMovieData::ReadCache(ndx::CArchiveReader& ar, int version, const CMovieCacheBytes& bytes) {
    auto m = std::make_unique<CMovieData>();
    std::string_view view;
    std::string converted;
    for (Text* text : {&m->m_infoFile, &m->m_title, &m->m_infoText, &m->m_image, &m->m_catFolder}) {
        ar.ReadString(view, converted);
        if (converted.empty()) text->Share(view);
        else text->Set(std::move(converted));
    }
    if (version > 0) {
        m->m_nCreateTime = ReadTime(ar);
        m->m_nWriteTime = ReadTime(ar);
    }
    // The files and tags are passed over here, every length and count checked against the
    // bytes, and read when they are first used.
    m->m_nListsAt = static_cast<size_t>(ar.Position());
    const int32_t files = ar.Read<int32_t>();
    for (int32_t i = 0; i < files && ar.Ok(); ++i) {
        ar.ReadString(view, converted);
        ar.Skip(sizeof(int32_t) + 2 * sizeof(uint32_t));
        if (CDVDFileRec::IsStreamPath(view)) ar.SkipString();
    }
    const int32_t tags = ar.Read<int32_t>();
    for (int32_t i = 0; i < tags && ar.Ok(); ++i) {
        ar.SkipString();
        const int32_t values = ar.Read<int32_t>();
        for (int32_t k = 0; k < values && ar.Ok(); ++k) ar.SkipString();
    }
    if (!ar.Ok()) return nullptr;
    m->m_nCachedFiles = static_cast<uint32_t>(std::max(files, 0));
    m->m_cache = bytes;
    return m;
}

void CMovieData::ReadCachedLists() const {
    ndx::CArchiveReader ar(m_cache.View());
    ar.Skip(m_nListsAt);
    std::vector<CDVDFileRec> files;
    std::vector<std::unique_ptr<CTagVal>> tags;
    // (The counts were checked against the bytes when the record was read; room is made
    // as far as a damaged count cannot make it large.)
    constexpr int32_t kRoom = 64;
    const int32_t fileCount = ar.Read<int32_t>();
    if (fileCount > 0) files.reserve(static_cast<size_t>(std::min(fileCount, kRoom)));
    for (int32_t i = 0; i < fileCount && ar.Ok(); ++i) {
        CDVDFileRec& f = files.emplace_back();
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
    }
    const int32_t tagCount = ar.Read<int32_t>();
    if (tagCount > 0) tags.reserve(static_cast<size_t>(std::min(tagCount, kRoom)));
    for (int32_t i = 0; i < tagCount && ar.Ok(); ++i) {
        auto t = std::make_unique<CTagVal>();
        ar.ReadString(t->m_sName);
        const int32_t values = ar.Read<int32_t>();
        if (values > 0) t->m_arValues.reserve(static_cast<size_t>(std::min(values, kRoom)));
        for (int32_t k = 0; k < values && ar.Ok(); ++k) t->m_arValues.push_back(ar.ReadString());
        tags.push_back(std::move(t));
    }
    m_arFiles = std::move(files);
    m_arTags = std::move(tags);
    m_nListsAt = kNoLists;
}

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
            if (m) m->WriteCache(ar);
        if (!ar.Flush()) return false;
    }
    return file.commit();
}

bool CMoviesDataProvider::LoadCache(const std::string& path) {
    // The file is read whole and its records are made over its bytes (see CMovieData).
    const std::optional<CMovieCacheBytes> bytes = ReadCacheBytes(path);
    if (!bytes) return false;
    ndx::CArchiveReader ar(bytes->View());
    int version = 0;
    // Without the head, an older layout read from its first byte.
    if (const std::string_view head = bytes->View().substr(0, kHeadSize); head.size() == kHeadSize && head.starts_with("NDXVD")) {
        version = std::atoi(std::string(head.substr(5, strnlen(head.data() + 5, kHeadSize - 5))).c_str());
        ar.Skip(kHeadSize);
    }
    m_arShown.clear();
    m_arMovies.RemoveAll();
    const int32_t count = ar.Read<int32_t>();
    // Room for the movies the file says it holds, as far as its size allows.
    if (count > 0) m_arMovies.reserve(std::min<size_t>(static_cast<size_t>(count), bytes->size / 16));
    std::vector<std::unique_ptr<CMovieData>> read;
    read.reserve(m_arMovies.capacity());
    for (int32_t i = 0; i < count && ar.Ok(); ++i) {
        std::unique_ptr<CMovieData> m = CMovieData::ReadCache(ar, version, *bytes);
        if (!m) break;  // the file ended early: the movies read so far stay
        read.push_back(std::move(m));
    }
    // A plain information text gives its title key at once; any other is keyed as it is sorted.
    if (m_nSortType != kSortDate && m_nSortType != kSortRating)
        for (const std::unique_ptr<CMovieData>& m : read) m->MakePlainTitleKey();
    for (std::unique_ptr<CMovieData>& m : read) InsertSorted(std::move(m), m_nSortType, m_bSortAscending != 0, m_arMovies);
    return true;
}

void CMoviesDataProvider::SaveOnlineInfo(CMovieData& movie, CMovieData& result) {
    std::string xml;
    if (!OnlineInfoText(result, xml)) return;
    // The information file first, then the cover: a file that cannot be written leaves the
    // movie (and the files it names) as they were.
    const std::string folder = plat::joinPath(movie.CatFolder(), movie.Title());
    const std::string infoFile = plat::joinPath(folder, std::string(movie.Title()) + ".dvdinf");
    if (!WriteDvdInfoText(infoFile, xml)) return;
    const std::string image = plat::joinPath(folder, std::string(movie.Title()) + ".jpg");
    if (!result.Image().empty()) {
        ReleaseCached(std::string(movie.Image()));
        if (plat::copyFile(std::string(result.Image()), image)) {
            if (!movie.Image().empty() && movie.Image() != image) plat::removeFile(std::string(movie.Image()));
            movie.SetImage(image);
        }
        ReleaseCached(image);
    }
    movie.m_pInfoDoc.reset();
    movie.SetInfoText(xml);
    movie.SetInfoFile(infoFile);
    movie.m_sFormatted.clear();
    movie.m_sFormatTemplate.clear();
    movie.MakeGenreTag(xml);
}

std::string CMoviesDataProvider::DiskIdsPath(const CMovieData& movie) {
    // A movie without an information file has no folder of its own, so no disc list.
    const size_t sep = movie.InfoFile().find_last_of("/\\");
    return sep == std::string::npos ? std::string() : std::string(movie.InfoFile().substr(0, sep + 1)) + "diskids.dat";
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
    const std::string infoFile = SamePathSeparators(movie.InfoFile());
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
