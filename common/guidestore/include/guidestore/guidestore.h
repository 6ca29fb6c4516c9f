#pragma once
// The guide store EpgData.db: header, then per channel its id and programme records, all
// in the archive encoding. Written by the guide service into a temporary file beside the
// store and put in place whole, so the shell, the web server and the recording service
// never read half a store.
//
// Times: every time in the store (the header's period, each programme's start and end) is
// a UTC instant in seconds since 1970-01-01 00:00 UTC, with no zone bias added. Stores of
// the older convention held the local zone's bias (daylight included) added to that count;
// that form cannot tell the repeated autumn hour apart and collides in the spring gap, so
// this is a deliberate change of the file format: readers convert only through
// records/guidetime.h, and a store written under the old convention reads shifted by the
// bias until it is converted again (any new guide file does that).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/archive.h"
#include "plat/base/file.h"

#include "records/records.h"

namespace ndx {

inline constexpr std::string_view kGuideStoreTag = "ZTEPG1.1";

// Source kinds of the job that wrote a store (first word of the header block).
enum EGuideSourceKind : uint32_t { gskXMLTV = 1, gskXtvd = 2, gskGuidePlugin = 3 };

struct CGuideStoreHeader {
    bool bCurrentLayout = false;  // false: the older layout without tag, period and block
    std::string sTag;
    int64_t tStart = 0;
    int64_t tEnd = 0;
    std::array<uint8_t, 80> abBlock{};
    std::string sSource;
    uint32_t nSourceTimeHigh = 0;
    uint32_t nSourceTimeLow = 0;
    uint32_t SourceKind() const;
};

// Sequential reader of a store. Every call answers false once the store proved short or
// damaged; what was read before stays valid.
class CGuideStoreReader {
public:
    // Opens the store without keeping others from it. Buffer sizes are the callers' own
    // (the shell and web server read with 81920 bytes, the recording service 204800).
    bool Open(const std::string& path, size_t bufSize = 81920);
    void Close() { m_ar.Close(); }
    // Tag (deciding the layout), period, block, source path and source time.
    bool ReadHeader(CGuideStoreHeader& h);
    bool ReadChannelCount(uint32_t& n);
    bool ReadChannel(std::string& id, uint32_t& nProgs);
    // Fills p from one programme record; the categories and crew are appended.
    bool ReadProgramme(CProgData& p);
    bool Ok() const { return m_ar.Ok(); }
    CArchiveReader& Archive() { return m_ar; }

private:
    CArchiveReader m_ar;
};

// One programme record from ar (as CGuideStoreReader::ReadProgramme), and the same record
// passed over without decoding its texts.
bool ReadGuideProgramme(CArchiveReader& ar, CProgData& p);
bool SkipGuideProgramme(CArchiveReader& ar);

// The head of a programme record, up to its start and end: the eight texts (name,
// description, subtitle, rating, MPAA rating, star rating, year, series id), the run time
// and the flags. Every writer and reader of the record goes through these two.
struct GuideProgrammeTexts {
    std::string_view name, desc, subTitle, rating, mpaaRating, starRating, year, seriesId;
};
void WriteGuideProgrammeHead(CArchiveWriter& ar, const GuideProgrammeTexts& t, uint32_t runTime, uint32_t flags);
// Reads into p's texts, reusing their capacity.
void ReadGuideProgrammeHead(CArchiveReader& ar, CProgData& p);

// Writes a store into a temporary file beside its path; Commit puts it in place.
// Destroying an uncommitted writer removes the temporary file and leaves the old store.
class CGuideStoreWriter {
public:
    CGuideStoreWriter() = default;
    ~CGuideStoreWriter();
    CGuideStoreWriter(const CGuideStoreWriter&) = delete;
    CGuideStoreWriter& operator=(const CGuideStoreWriter&) = delete;

    // False (why tells) when path exists and is not a regular file, or the temporary
    // cannot be made. Temporaries left by killed writers of the same store are removed.
    bool Create(const std::string& path, size_t bufSize = 4096, std::string* why = nullptr);
    bool IsOpen() const { return m_file.isOpen(); }
    CArchiveWriter& Archive() { return *m_ar; }

    // Fields 1 to 7: tag, start, end, block (kind in its first word), the source path and
    // the source file's present last-write time.
    void WriteHeader(int64_t tStart, int64_t tEnd, uint32_t nKind, const std::string& sSource,
                     const std::array<uint8_t, 80>* pBlock = nullptr);
    void WriteProgramme(const CProgData& p);

    // Flushes, syncs and renames over the store. False (old store kept) when any write
    // failed.
    bool Commit();
    void Abort();

private:
    plat::AtomicFile m_file;
    std::unique_ptr<CArchiveWriter> m_ar;
};

// The first programme of a channel (id compared exactly) running at t (start <= t < end),
// scanning the store from its start. False, with out unchanged, when there is none or the
// store cannot be read.
bool FindGuideProgramme(const std::string& storePath, std::string_view channelId, int64_t t, CProgData& out);

// A file's last-write time as the two halves of a 64-bit count of 100-nanosecond units
// since 1601-01-01 UTC, as the store header keeps it. False when the file does not exist.
bool FileWriteTime(const std::string& path, uint32_t& high, uint32_t& low);

// Checks a conversion's paths without opening either file (a FIFO would block): the guide
// file must be an existing regular file; the store may be missing or a regular file, and
// not the guide file itself. False with why set to a message naming the path.
bool CheckConversionPaths(const std::string& guidePath, const std::string& storePath, std::string& why);

// The store check: true when the store was written from the guide file as it is now (same
// path without regard to case, same last-write time), or when there is no guide file. A
// missing, short or damaged store is not current.
bool IsGuideStoreCurrent(const std::string& storePath, const std::string& sourcePath);

} // namespace ndx
