/*
 * Reads and writes the binary guide store: a header naming the source file and its write time, a
 * channel count, then for each channel its id, a programme count and the programmes. Nothing
 * carries a record length, so reader, writer and SkipGuideProgramme must agree field by field, and
 * calls must follow the file's order. A writer goes from Create through WriteHeader and the
 * records to Commit; without Commit the output is dropped. The recorded write time is what later
 * tells whether the store still matches its source.
 */
#include "guidestore/guidestore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"

namespace ndx {

// The kind sits in the first four block bytes, lowest byte first, as WriteHeader puts it there:
// kind 2 is stored as 2, 0, 0, 0.
uint32_t CGuideStoreHeader::SourceKind() const {
    return uint32_t{abBlock[0]} | uint32_t{abBlock[1]} << 8 | uint32_t{abBlock[2]} << 16 |
           uint32_t{abBlock[3]} << 24;
}

// Gives the write time as a Windows FILETIME in two halves: 100-nanosecond steps since 1601. The
// start of 1970 becomes 116444736000000000, which is high 0x019DB1DE and low 0xD53E8000. On
// failure high and low are left as they were.
bool FileWriteTime(const std::string& path, uint32_t& high, uint32_t& low) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    constexpr int64_t kEpochDiff = 11644473600;  // seconds from 1601 to 1970
    uint64_t ft = static_cast<uint64_t>(st.st_mtim.tv_sec + kEpochDiff) * 10000000u +
                  static_cast<uint64_t>(st.st_mtim.tv_nsec / 100);
    high = static_cast<uint32_t>(ft >> 32);
    low = static_cast<uint32_t>(ft);
    return true;
}

// ---- reader -----------------------------------------------------------------------------

bool CGuideStoreReader::Open(const std::string& path, size_t bufSize) {
    return m_ar.Open(path, bufSize);
}

// Must be the first read after Open. Two layouts are accepted: one opens with a tag, the other
// directly with the source path. In the second, the times and the block keep the values of a fresh
// header.
bool CGuideStoreReader::ReadHeader(CGuideStoreHeader& h) {
    h = CGuideStoreHeader{};
    std::string first;
    if (!m_ar.ReadString(first)) return false;
    if (first.compare(0, 5, "ZTEPG") == 0) {
        h.bCurrentLayout = true;
        h.sTag = std::move(first);
        m_ar >> h.tStart >> h.tEnd;
        m_ar.ReadRaw(h.abBlock.data(), h.abBlock.size());
        m_ar.ReadString(h.sSource);
    } else {
        h.sSource = std::move(first);
    }
    m_ar >> h.nSourceTimeHigh >> h.nSourceTimeLow;
    return m_ar.Ok();
}

bool CGuideStoreReader::ReadChannelCount(uint32_t& n) {
    m_ar >> n;
    return m_ar.Ok();
}

// The caller has to read exactly nProgs programmes before asking for the next channel, as the
// stream moves only forward.
bool CGuideStoreReader::ReadChannel(std::string& id, uint32_t& nProgs) {
    m_ar.ReadString(id);
    m_ar >> nProgs;
    return m_ar.Ok();
}

bool CGuideStoreReader::ReadProgramme(CProgData& p) { return ReadGuideProgramme(m_ar, p); }

// Fixes the order of the first ten fields. ReadGuideProgrammeHead repeats it, and
// SkipGuideProgramme counts on eight strings followed by two 32-bit numbers, so a change here
// means changing all three.
void WriteGuideProgrammeHead(CArchiveWriter& ar, const GuideProgrammeTexts& t, uint32_t runTime, uint32_t flags) {
    ar.WriteString(t.name);
    ar.WriteString(t.desc);
    ar.WriteString(t.subTitle);
    ar.WriteString(t.rating);
    ar.WriteString(t.mpaaRating);
    ar.WriteString(t.starRating);
    ar.WriteString(t.year);
    ar.WriteString(t.seriesId);
    ar << runTime << flags;
}

void ReadGuideProgrammeHead(CArchiveReader& ar, CProgData& p) {
    ar.ReadString(p.m_sProgName);
    ar.ReadString(p.m_sProgDesc);
    ar.ReadString(p.m_sProgSubTitle);
    ar.ReadString(p.m_sProgRating);
    ar.ReadString(p.m_sProgMpaaRating);
    ar.ReadString(p.m_sProgStarRating);
    ar.ReadString(p.m_sProgYear);
    ar.ReadString(p.m_sProgSeriesID);
    p.m_iRunTime = static_cast<int>(ar.Read<uint32_t>());
    p.m_iFlags = static_cast<int>(ar.Read<uint32_t>());
}

// Expects a fresh p: categories and crew are appended, not replaced. After a failure p may be
// partly filled.
bool ReadGuideProgramme(CArchiveReader& ar, CProgData& p) {
    ReadGuideProgrammeHead(ar, p);
    ar >> p.m_start >> p.m_end;
    uint32_t n = ar.Read<uint32_t>();
    // The count comes from the file, so Ok is tested on each turn; a damaged count ends with the
    // data instead of running on.
    for (uint32_t i = 0; i < n && ar.Ok(); ++i) {
        std::string c;
        if (ar.ReadString(c)) p.m_arCategories.push_back(std::move(c));
    }
    n = ar.Read<uint32_t>();
    for (uint32_t i = 0; i < n && ar.Ok(); ++i) {
        CProgCrew c;
        ar.ReadString(c.m_sRole);
        ar.ReadString(c.m_sFirstName);
        ar.ReadString(c.m_sLastName);
        if (ar.Ok()) p.m_arCrew.push_back(std::move(c));
    }
    return ar.Ok();
}

bool SkipGuideProgramme(CArchiveReader& ar) {
    for (int i = 0; i < 8; ++i) ar.SkipString();
    // Run time and flags take four bytes each, start and end eight each.
    ar.Skip(4 + 4 + 8 + 8);
    uint32_t n = ar.Read<uint32_t>();
    for (uint32_t i = 0; i < n && ar.Ok(); ++i) ar.SkipString();
    n = ar.Read<uint32_t>();
    for (uint32_t i = 0; i < n && ar.Ok(); ++i) {
        ar.SkipString();
        ar.SkipString();
        ar.SkipString();
    }
    return ar.Ok();
}

// ---- writer -----------------------------------------------------------------------------

CGuideStoreWriter::~CGuideStoreWriter() { Abort(); }

bool CGuideStoreWriter::Create(const std::string& path, size_t bufSize, std::string* why) {
    Abort();
    if (!m_file.create(path, why)) return false;
    // The archive writes to the file's descriptor, so it is made after the file and must be gone
    // before the file is committed or aborted.
    m_ar = std::make_unique<CArchiveWriter>(m_file.fd(), bufSize);
    return true;
}

// Needs a successful Create, since m_ar is used unchecked. The source's write time is taken here,
// at the moment of writing, not when the guide was read.
void CGuideStoreWriter::WriteHeader(int64_t tStart, int64_t tEnd, uint32_t nKind,
                                    const std::string& sSource,
                                    const std::array<uint8_t, 80>* pBlock) {
    std::array<uint8_t, 80> block{};
    if (pBlock) block = *pBlock;
    // Overwrites the first four bytes of the caller's block with the kind; the other 76 go through
    // unchanged.
    for (int i = 0; i < 4; ++i) block[static_cast<size_t>(i)] = static_cast<uint8_t>(nKind >> (8 * i));
    uint32_t high = 0, low = 0;
    FileWriteTime(sSource, high, low);
    CArchiveWriter& ar = *m_ar;
    ar.WriteString(kGuideStoreTag);
    ar << tStart << tEnd;
    ar.WriteRaw(block.data(), block.size());
    ar.WriteString(sSource);
    ar << high << low;
}

void CGuideStoreWriter::WriteProgramme(const CProgData& p) {
    CArchiveWriter& ar = *m_ar;
    WriteGuideProgrammeHead(ar,
                            {p.m_sProgName, p.m_sProgDesc, p.m_sProgSubTitle, p.m_sProgRating, p.m_sProgMpaaRating,
                             p.m_sProgStarRating, p.m_sProgYear, p.m_sProgSeriesID},
                            static_cast<uint32_t>(p.m_iRunTime), static_cast<uint32_t>(p.m_iFlags));
    ar << static_cast<int64_t>(p.m_start) << static_cast<int64_t>(p.m_end);
    ar << static_cast<uint32_t>(p.m_arCategories.size());
    for (const auto& c : p.m_arCategories) ar.WriteString(c);
    ar << static_cast<uint32_t>(p.m_arCrew.size());
    for (const auto& c : p.m_arCrew) {
        ar.WriteString(c.m_sRole);
        ar.WriteString(c.m_sFirstName);
        ar.WriteString(c.m_sLastName);
    }
}

// Buffered data must reach the file before it is committed. If the flush fails the file is
// dropped, so a store cut short does not replace a good one.
bool CGuideStoreWriter::Commit() {
    if (!m_file.isOpen()) return false;
    bool ok = m_ar->Flush();
    m_ar.reset();
    if (!ok) {
        m_file.abort();
        return false;
    }
    // Readers open the store with their own rights; the mode of the store replaced is kept.
    return m_file.commit(0644);
}

void CGuideStoreWriter::Abort() {
    m_ar.reset();
    m_file.abort();
}

// Scans the store from the start and takes the first programme with start <= t < end, comparing t
// with the stored times as it stands. out changes only on success; false covers both no match and
// an unreadable store.
bool FindGuideProgramme(const std::string& storePath, std::string_view channelId, int64_t t, CProgData& out) {
    CGuideStoreReader rd;
    if (!rd.Open(storePath, 204800)) return false;
    CGuideStoreHeader h;
    uint32_t nChannels = 0;
    if (!rd.ReadHeader(h) || !rd.ReadChannelCount(nChannels)) return false;
    std::string id;
    for (uint32_t c = 0; c < nChannels; ++c) {
        uint32_t nProgs = 0;
        if (!rd.ReadChannel(id, nProgs)) return false;
        for (uint32_t i = 0; i < nProgs; ++i) {
            CProgData p;
            // Programmes of other channels are read as well, because that is the only way to reach
            // the next channel.
            if (!rd.ReadProgramme(p)) return false;
            if (id == channelId && p.m_start <= t && t < p.m_end) {
                out = std::move(p);
                return true;
            }
        }
    }
    return false;
}

bool CheckConversionPaths(const std::string& guidePath, const std::string& storePath, std::string& why) {
    struct stat g{};
    if (guidePath.empty() || ::stat(guidePath.c_str(), &g) != 0) {
        why = "Guide file " + guidePath + " is missing";
        return false;
    }
    if (!S_ISREG(g.st_mode)) {
        why = "Guide file " + guidePath + " is not a regular file";
        return false;
    }
    if (storePath.empty()) {
        why = "No guide store path";
        return false;
    }
    std::string reason;
    if (!plat::isReplaceablePath(storePath, &reason)) {
        why = "Guide store " + reason;
        return false;
    }
    struct stat s{};
    // Comparing device and inode finds the same file behind a different spelling or a link, which
    // comparing the paths would miss. A store that does not exist yet fails the stat and passes.
    if (::stat(storePath.c_str(), &s) == 0 && s.st_dev == g.st_dev && s.st_ino == g.st_ino) {
        why = "Guide store " + storePath + " is the guide file itself";
        return false;
    }
    return true;
}

// ---- store check ------------------------------------------------------------------------

bool IsGuideStoreCurrent(const std::string& storePath, const std::string& sourcePath) {
    uint32_t high = 0, low = 0;
    if (!FileWriteTime(sourcePath, high, low)) return true;  // nothing to convert
    CGuideStoreReader rd;
    // Only the header is needed, so a small buffer will do.
    if (!rd.Open(storePath, 4096)) return false;
    CGuideStoreHeader h;
    if (!rd.ReadHeader(h)) return false;
    return plat::iequals(h.sSource, sourcePath) && h.nSourceTimeHigh == high && h.nSourceTimeLow == low;
}

} // namespace ndx
