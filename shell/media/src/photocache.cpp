// The thumbnail cache of album pictures: the thumbnails the album-picture builder made,
// kept while the provider lives and in one file per photo catalogue
// ("<data folder>/DataCache/Photos/<catalogue>.dat") for the next visit and the next run.
//
// The file, little-endian: "NdPhtCach", three zero bytes, int32 version 1, int32 count, then
// per record the photo's path (archive text), its last-write time (low, then high 32 bits),
// the thumbnail's width and height (int32), and the picture as an int32 length n (0: none)
// followed by n bytes: an on-screen bitmap block (20-byte header, 32-bit rows top to bottom,
// drawn over opaque black).
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "app/frameosd.h"
#include "app/mainframe.h"
#include "archive/archive.h"
#include "design/frame.h"
#include "media/photodata.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "store/filenames.h"

namespace {

constexpr char kCacheTag[] = "NdPhtCach";
constexpr size_t kTagSize = 9;
constexpr size_t kHeadSize = 16;
constexpr int32_t kCacheVersion = 1;
// A file keeps this many thumbnails: the most recently made or used ones.
constexpr size_t kKeptRecords = 50;

bool HasPicture(const CPhotoFileRec& rec) { return rec.m_pPicture && rec.m_pPicture->width() != 0; }

// Row y of the picture over opaque black: each stored (premultiplied) pixel with its alpha
// made full is what drawing it over black gives; as stored, its bytes are B, G, R, A.
void RowOverBlack(const plat::Image& picture, int y, std::vector<plat::Argb>& out) {
    static_assert(std::endian::native == std::endian::little);
    const plat::Argb* row = picture.premultipliedRow(y);
    out.assign(row, row + picture.width());
    for (plat::Argb& p : out) p |= 0xFF000000u;
}

// The picture of a block's header and rows (16, 24 or 32 bits a pixel, top row first); null
// when the header does not describe rows that the block holds. 32-bit rows are opaque.
std::shared_ptr<plat::Image> PictureFromBlock(const std::string& block) {
    if (block.size() < kOsdHeaderBytes) return nullptr;
    ndx::CArchiveReader ar(std::string_view(block).substr(0, kOsdHeaderBytes));
    COsdBitmapDesc d;
    ar >> d.bmType >> d.bmWidth >> d.bmHeight >> d.bmWidthBytes >> d.bmPlanes >> d.bmBitsPixel;
    const int bpp = d.bmBitsPixel * d.bmPlanes;
    if (!ar.Ok() || d.bmWidth <= 0 || d.bmHeight <= 0 || d.bmWidth > 16384 || d.bmHeight > 16384 ||
        (bpp != 16 && bpp != 24 && bpp != 32) || d.bmWidthBytes < plat::Image::strideFor(d.bmWidth, bpp))
        return nullptr;
    const size_t rows = block.size() - kOsdHeaderBytes;
    if (static_cast<uint64_t>(d.bmWidthBytes) * static_cast<uint64_t>(d.bmHeight) > rows) return nullptr;
    const char* bits = block.data() + kOsdHeaderBytes;
    if (bpp != 32) {
        plat::Image picture = plat::Image::fromBits(d.bmWidth, d.bmHeight, bpp, bits, d.bmWidthBytes);
        return picture.isNull() ? nullptr : std::make_shared<plat::Image>(std::move(picture));
    }
    // Opaque 32-bit rows are the picture's stored pixels as they are.
    auto picture = std::make_shared<plat::Image>(d.bmWidth, d.bmHeight);
    for (int y = 0; y < d.bmHeight; ++y) {
        plat::Argb* row = picture->premultipliedRow(y);
        std::memcpy(row, bits + static_cast<size_t>(y) * static_cast<size_t>(d.bmWidthBytes),
                    static_cast<size_t>(d.bmWidth) * 4);
        for (int x = 0; x < d.bmWidth; ++x) row[x] |= 0xFF000000u;
    }
    return picture;
}

// The file's name for the catalogue within the data folder.
std::string CacheFileName(const std::string& dataFolder, const std::string& catalogName) {
    return plat::joinPath(plat::joinPath(dataFolder, "DataCache/Photos"), MakeValidFileName(catalogName) + ".dat");
}

}  // namespace

void CPhotoCacheRecs::Load(const std::string& catalogName, const std::string& dataFolder) {
    m_sDataFolder = dataFolder;
    if (m_sDataFolder.empty())
        if (auto* frame = dynamic_cast<CMainFrame*>(GetDesignFrame())) m_sDataFolder = frame->GetDataFolder();
    m_sCacheFile = CacheFileName(m_sDataFolder, catalogName);

    ndx::CArchiveReader ar;
    if (!ar.Open(m_sCacheFile, 64 << 10)) return;
    const int64_t fileSize = plat::fileSize(m_sCacheFile);
    // The tag and the version; the three bytes between them are not looked at.
    char tag[kHeadSize - 4] = {};
    if (!ar.ReadRaw(tag, sizeof tag) || std::memcmp(tag, kCacheTag, kTagSize) != 0) return;
    if (ar.Read<int32_t>() != kCacheVersion) return;
    const int32_t count = ar.Read<int32_t>();
    for (int32_t i = 0; i < count && static_cast<size_t>(i) < kKeptRecords && ar.Ok(); ++i) {
        auto rec = std::make_unique<CPhotoFileRec>();
        ar.ReadString(rec->m_sPath);
        const uint32_t low = ar.Read<uint32_t>();
        const uint32_t high = ar.Read<uint32_t>();
        rec->m_nTime = static_cast<uint64_t>(high) << 32 | low;
        ar >> rec->m_nThumbWidth >> rec->m_nThumbHeight;
        const int32_t length = ar.Read<int32_t>();
        // A length the file cannot hold ends the reading (the records read so far stay).
        if (!ar.Ok() || length < 0 || static_cast<int64_t>(ar.Position()) + length > fileSize) break;
        if (length != 0) {
            std::string block(static_cast<size_t>(length), '\0');
            if (!ar.ReadRaw(block.data(), block.size())) break;
            rec->m_pPicture = PictureFromBlock(block);
            // A block that makes no picture loses its record; the next one follows.
            if (!rec->m_pPicture) continue;
        }
        Add(std::move(rec));
    }
}

void CPhotoCacheRecs::Save() {
    // An empty cache (or one never loaded, so without a file name) leaves the file as it is.
    if (m_arRecs.empty() || m_sCacheFile.empty()) return;
    // The most recent thumbnails: the last ones of the list that have a picture.
    std::vector<const CPhotoFileRec*> kept;
    for (auto it = m_arRecs.rbegin(); it != m_arRecs.rend() && kept.size() < kKeptRecords; ++it)
        if (*it && HasPicture(**it)) kept.push_back(it->get());
    std::reverse(kept.begin(), kept.end());

    plat::makeFolders(plat::parentPath(m_sCacheFile));
    // Written beside the file and renamed over it: a crash leaves the old file whole.
    plat::AtomicFile file;
    if (!file.create(m_sCacheFile)) return;
    {
        ndx::CArchiveWriter ar(file.fd(), 64 << 10);
        char tag[kHeadSize - 4] = {};
        std::memcpy(tag, kCacheTag, kTagSize);
        ar.WriteRaw(tag, sizeof tag);
        ar << kCacheVersion;
        ar << static_cast<int32_t>(kept.size());
        std::vector<plat::Argb> row;
        for (const CPhotoFileRec* rec : kept) {
            const plat::Image& picture = *rec->m_pPicture;
            // 32-bit rows of 4 bytes a pixel need no padding.
            const COsdBitmapDesc d = DescribeOsdBitmap(picture, 32);
            uint8_t header[kOsdHeaderBytes];
            WriteOsdHeader(header, d);
            ar.WriteString(rec->m_sPath);
            ar << rec->TimeLow() << rec->TimeHigh();
            ar << rec->m_nThumbWidth << rec->m_nThumbHeight;
            ar << static_cast<int32_t>(kOsdHeaderBytes + OsdPixelBytes(d));
            ar.WriteRaw(header, sizeof header);
            for (int y = 0; y < d.bmHeight; ++y) {
                RowOverBlack(picture, y, row);
                ar.WriteRaw(row.data(), row.size() * sizeof(plat::Argb));
            }
        }
        if (!ar.Flush()) return;
    }
    file.commit();
}

bool CPhotoCacheRecs::FindThumbnail(CPhotoFileRec& rec) const {
    for (const std::unique_ptr<CPhotoFileRec>& cached : m_arRecs) {
        if (!cached || cached->m_sPath != rec.m_sPath || cached->m_nTime != rec.m_nTime || !HasPicture(*cached))
            continue;
        if (!HasPicture(rec)) {
            // Pictures are never changed once made: the record shares the cached one.
            rec.m_pPicture = cached->m_pPicture;
            rec.m_nThumbWidth = cached->m_nThumbWidth;
            rec.m_nThumbHeight = cached->m_nThumbHeight;
        }
        return true;
    }
    return false;
}

void CPhotoCacheRecs::Add(std::unique_ptr<CPhotoFileRec> rec) {
    if (!rec) return;
    // A photo has one entry: the newest thumbnail replaces an older one and becomes the
    // most recent.
    std::erase_if(m_arRecs, [&](const std::unique_ptr<CPhotoFileRec>& r) { return !r || r->m_sPath == rec->m_sPath; });
    m_arRecs.push_back(std::move(rec));
}
