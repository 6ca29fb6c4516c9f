/*
 * Holds what is known about a recording, turns it into display text and keeps lists of recordings
 * in order. ReadRecordingInfo fills a record in layers: the file's creation time, then what the
 * file name tells, then the info file, each overriding the one before. The file times must be set
 * before that call, as 100-nanosecond ticks since 1601. FormatText and GetImage first offer their
 * work to hooks shared by all records and then use the built-in values. A list remembers the key
 * and direction of its last insertion, which decides whether a batch can be merged or must be
 * inserted one by one.
 */
#include "media/seldata.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "design/templates.h"
#include "plat/base/text.h"
#include "plat/gfx/image.h"
#include "records/guidetime.h"
#include "records/recinfo.h"

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDiff = 11644473600LL;
constexpr uint64_t kTicksPerSecond = 10000000ULL;

}  // namespace

// Shared by all records. Either hook may be empty and is tested before use.
CSelData::Display CSelData::s_display;

// The seconds are moved to the 1601 epoch before scaling: 0 gives 116444736000000000, and 1 second
// with 500 nanoseconds adds 10000005. Less than 100 nanoseconds is dropped. Times before 1601
// would go negative and wrap in the unsigned result.
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    return static_cast<uint64_t>(seconds + kEpochDiff) * kTicksPerSecond + static_cast<uint64_t>(nanoseconds / 100);
}

// Fractions of a second are cut off, so a round trip keeps whole seconds only. A time of 0 gives
// -11644473600, not 0.
int64_t FileTimeToUnix(uint64_t ft) { return static_cast<int64_t>(ft / kTicksPerSecond) - kEpochDiff; }

CSelData::CSelData() { Reset(); }

CSelData::~CSelData() = default;

// Clears the parsed state, sizes, lists and video settings, but leaves the paths, the channel, the
// file times and the rest of the programme. A record that is used again keeps those until they are
// overwritten.
void CSelData::Reset() {
    m_bNameParsed = false;
    m_nSizeKB = 0;
    m_nSize = 0;
    m_nListIndex = 0;
    m_nPart = 0;
    m_Prog.m_arCategories.clear();
    m_Prog.m_arCrew.clear();
    m_nDspRatio = m_nDspPresX = m_nDspPresXLeft = m_nDspPresY = m_nDspPresYTop = -1;
    m_rcDspCrop = plat::Rect{-1, -1, -1, -1};
    m_bVideoSetChanged = false;
}

namespace {

// The recording's length "hh:mm:ss" or "mm:ss" from creation to last write; empty when it
// is negative, longer than a day or zero.
std::string RecordingLength(uint64_t created, uint64_t modified) {
    // Tested before subtracting, because the unsigned difference would otherwise wrap to a huge
    // length.
    if (modified < created) return {};
    const uint64_t d = modified - created;
    constexpr uint64_t kHour = 36000000000ULL, kMinute = 600000000ULL, kSecond = 10000000ULL;
    const uint64_t hours = d >= kHour ? d / kHour : 0;
    // The test is on whole hours, so 24:59:59 is still shown and 25:00:00 gives an empty text.
    if (hours > 24) return {};
    // Each unit is the total in that unit less what the larger ones hold. For 3725 seconds: 1
    // hour, 62 - 60 = 2 minutes, 3725 - 60 * 62 = 5 seconds, shown as "01:02:05".
    const uint64_t minutes = d / kMinute - 60 * hours;
    const uint64_t seconds = d / kSecond - 60 * (d / kMinute);
    if (hours != 0) return plat::strprintf("%02d:%02d:%02d", int(hours), int(minutes), int(seconds));
    if (minutes != 0 || seconds != 0) return plat::strprintf("%02d:%02d", int(minutes), int(seconds));
    return {};
}

// The value is a function that is called only when the variable occurs, so unused dates and times
// are never formatted.
void PutRecVar(std::string& text, std::string_view name, auto&& value) {
    if (text.find(name) != std::string::npos) text = plat::replaceAll(text, name, value());
}

}  // namespace

std::string CSelData::FormatText(std::string_view sText, int index) {
    std::string text(sText);
    // The panel painter marks and resolves itself; a bare template is marked and resolved here.
    const bool resolve = text.find("^s[%") == std::string::npos;
    if (resolve) MarkTemplateVariables(text);
    text = _CDataRec::FormatText(text, index);
    // The hook sees the text before the variables below are filled in, so whatever it replaces
    // takes precedence over the built-in values.
    if (s_display.expand) s_display.expand(*this, text);
    const GuideTime changed = SystemToGuideTime(FileTimeToUnix(m_ftModified));
    const GuideTime created = SystemToGuideTime(FileTimeToUnix(m_ftCreated));
    // The general list look's two texts: the title and when the recording was made.
    PutRecVar(text, "[%title%]", [&] { return m_Prog.m_sProgName; });
    PutRecVar(text, "[%value%]", [&] {
        return plat::trim(FormatShortDate(m_Prog.m_start) + " " + FormatShortTime(m_Prog.m_start));
    });
    // Part 0 means that there is no part number and gives an empty text instead of "0".
    PutRecVar(text, "[%part%]", [&] { return m_nPart != 0 ? std::to_string(m_nPart) : std::string(); });
    PutRecVar(text, "[%filechangetime%]", [&] { return FormatShortTime(changed); });
    PutRecVar(text, "[%filechangedate%]", [&] { return FormatShortDate(changed); });
    PutRecVar(text, "[%filecreatetime%]", [&] { return FormatShortTime(created); });
    PutRecVar(text, "[%filecreatedate%]", [&] { return FormatShortDate(created); });
    PutRecVar(text, "[%fileduration%]", [&] { return RecordingLength(m_ftCreated, m_ftModified); });
    // Comes after all replacements, so that the blocks are judged on the final values.
    if (resolve) ResolveOptionalBlocks(text);
    return plat::trim(text);
}

std::shared_ptr<const plat::Image> CSelData::GetImage(std::string_view name, std::string_view arg, int value,
                                                      bool& bKept) {
    if (s_display.image)
        if (auto image = s_display.image(*this, name, arg, value, bKept)) return image;
    if (name != "[%capimage%]") return nullptr;
    // The picture lies beside the recording under the same name: "/rec/show.ts" leads to
    // "/rec/show.bmp".
    const size_t dot = m_sPath.rfind('.');
    if (dot == std::string::npos) return nullptr;
    auto image = LoadImageBitmap(m_sPath.substr(0, dot) + ".bmp");
    if (!image) return nullptr;
    // Set only when this fallback delivers the picture; otherwise the flag stays as the hook or
    // the caller left it.
    bKept = false;
    return image;
}

// Parses into locals first, so a name that does not fit leaves the record's start and channel
// unchanged.
bool ParseRecordingName(std::string_view name, CSelData& rec) {
    plat::LocalTime start;
    int channel = 0;
    if (!ParseRecordingName(name, start, channel)) return false;
    rec.m_Prog.m_start = LocalToGuide(start);
    rec.m_Channel.m_nNumber = channel;
    return true;
}

namespace {

// The path's file name (after its last "/").
std::string_view RecFileNameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

void ReadRecordingInfo(std::string pathIn, CSelData& rec) {
    // The creation time is only the first guess at the start. It has to be set before the name is
    // parsed, or it would overwrite the better value from there.
    rec.m_Prog.m_start = SystemToGuideTime(FileTimeToUnix(rec.m_ftCreated));
    rec.m_Prog.m_end = 0;
    rec.m_sPath = std::move(pathIn);
    const std::string& path = rec.m_sPath;
    rec.m_bNameParsed = ParseRecordingName(RecFileNameOf(path), rec);
    rec.m_sInfoPath = RecordingInfoPath(path);
    // The record's channel and programme lend themselves to the reader and come back with
    // what the file held (unchanged when it does not load): moved, never copied.
    CRecordingInfo info;
    info.m_Channel = std::move(rec.m_Channel);
    info.m_Prog = std::move(rec.m_Prog);
    info.m_nPart = rec.m_nPart;
    info.m_VideoSet = {rec.m_nDspRatio, rec.m_nDspPresX, rec.m_nDspPresXLeft, rec.m_nDspPresY, rec.m_nDspPresYTop,
                       rec.m_rcDspCrop.left, rec.m_rcDspCrop.top};
    const bool read = ReadRecordingInfoFile(rec.m_sInfoPath, info);
    // Done whether or not the file was read, since the record's own channel and programme were
    // moved away above and would be lost otherwise.
    rec.m_Channel = std::move(info.m_Channel);
    rec.m_Prog = std::move(info.m_Prog);
    if (read) {
        rec.m_nPart = info.m_nPart;
        const CRecordingVideoSet& v = info.m_VideoSet;
        rec.m_nDspRatio = v.nRatio;
        rec.m_nDspPresX = v.nPresX;
        rec.m_nDspPresXLeft = v.nPresXLeft;
        rec.m_nDspPresY = v.nPresY;
        rec.m_nDspPresYTop = v.nPresYTop;
        // The info file holds only the crop's corner. A changed corner, say 10, 20, collapses the
        // rectangle to 10, 20, 10, 20; an unchanged one keeps its right and bottom edges.
        if (v.nCropX != rec.m_rcDspCrop.left || v.nCropY != rec.m_rcDspCrop.top)
            rec.m_rcDspCrop = plat::Rect{v.nCropX, v.nCropY, v.nCropX, v.nCropY};
        // A file that was read but held no video settings marks the record's settings as changed.
        if (!info.m_bHasVideoSet) rec.m_bVideoSetChanged = true;
    }
    // The last resort for a title is the file name without its extension: "/rec/News.ts" gives
    // "News". Without a dot npos takes the whole path.
    if (rec.m_Prog.m_sProgName.empty()) {
        const size_t dot = path.rfind('.');
        rec.m_Prog.m_sProgName = RecFileNameOf(std::string_view(path).substr(0, dot));
    }
}

// Besides writing the settings this points the record at the path and parses the name again, so a
// name that fits also replaces the record's start and channel.
bool WriteVideoSettings(const std::string& path, CSelData& rec) {
    rec.m_sPath = path;
    rec.m_bNameParsed = ParseRecordingName(RecFileNameOf(path), rec);
    rec.m_sInfoPath = RecordingInfoPath(path);
    rec.m_bVideoSetChanged = false;
    CRecordingVideoSet v{rec.m_nDspRatio, rec.m_nDspPresX, rec.m_nDspPresXLeft, rec.m_nDspPresY, rec.m_nDspPresYTop,
                         rec.m_rcDspCrop.left, rec.m_rcDspCrop.top};
    return WriteRecordingVideoSet(rec.m_sInfoPath, v);
}

namespace {

// Whether the new record sorts before an existing one by the key.
bool SortsBefore(const CSelData& rec, const CSelData& existing, int key) {
    // Equal records give false for every key, as a strict order must. An unknown key gives false
    // throughout: ascending insertion then appends, descending insertion puts each record at the
    // front.
    switch (key) {
    case 0: return plat::icompare(existing.m_Prog.m_sProgName, rec.m_Prog.m_sProgName) > 0;
    case 1: return rec.m_ftModified < existing.m_ftModified;
    case 2: return rec.m_nSizeKB < existing.m_nSizeKB;
    case 3: return rec.m_Channel.m_nNumber < existing.m_Channel.m_nNumber;
    default: return false;
    }
}

}  // namespace

// Expects the list to be in this order already, since it stops at the first fitting place, and
// returns the index of the copy it inserted. Adding 20 to 10, 20, 20 ascending gives index 3;
// adding it to 20, 20, 10 descending gives index 0.
int CSelListData::AddSorted(const CSelData& rec, int nSortType, bool bAscending) {
    m_nSortType = nSortType;
    m_bAscending = bAscending;
    size_t at = size();
    for (size_t i = 0; i < size(); ++i)
        if (SortsBefore(rec, (*this)[i], nSortType) == bAscending) {
            at = i;
            break;
        }
    insert(begin() + static_cast<std::ptrdiff_t>(at), rec);
    return static_cast<int>(at);
}

namespace {

// AddAllSorted for a vector or a queue of records (indexed, each moved once).
template <class Records>
void AddAllSortedTo(CSelListData& list, Records& recs, int nSortType, bool bAscending) {
    // A list kept in another order can't be merged, so the records are inserted singly, and
    // copied. The records already there are not sorted again.
    if (!list.empty() && (list.m_nSortType != nSortType || list.m_bAscending != bAscending)) {
        for (const CSelData& r : recs) list.AddSorted(r, nSortType, bAscending);
        return;
    }
    list.m_nSortType = nSortType;
    list.m_bAscending = bAscending;
    // One by one, ascending puts each after its equals (a stable sort of the sequence);
    // descending puts each before its equals (a stable sort of the reversed sequence). The
    // order is worked out on indices and each record is moved once.
    std::vector<size_t> order(recs.size());
    // Starting descending from the reversed sequence puts later arrivals first among equals: a, b,
    // c with the same key become c, b, a, just as repeated AddSorted calls would leave them.
    for (size_t i = 0; i < order.size(); ++i) order[i] = bAscending ? i : order.size() - 1 - i;
    // Descending swaps the arguments instead of negating the result. A negated test would be true
    // for equals, which stable_sort does not allow.
    if (bAscending)
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return SortsBefore(recs[a], recs[b], nSortType); });
    else
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return SortsBefore(recs[b], recs[a], nSortType); });
    if (list.empty()) {
        list.reserve(order.size());
        for (size_t i : order) list.push_back(std::move(recs[i]));
        return;
    }
    // Merged with the list: a new record goes before an existing one when it sorts before it
    // (ascending) or when it does not (descending).
    std::vector<CSelData> merged;
    merged.reserve(list.size() + recs.size());
    size_t old = 0, add = 0;
    while (old < list.size() && add < order.size()) {
        CSelData& rec = recs[order[add]];
        const bool sortsBefore = SortsBefore(rec, list[old], nSortType);
        // Equals decide the difference: descending, a new 20 merged into 20, 10 goes before the
        // old 20; ascending, it goes after it.
        const bool newFirst = bAscending ? sortsBefore : !sortsBefore;
        if (newFirst) {
            merged.push_back(std::move(rec));
            ++add;
        } else {
            merged.push_back(std::move(list[old++]));
        }
    }
    // At most one of these two loops has anything left to do, and its rest is already in order.
    for (; old < list.size(); ++old) merged.push_back(std::move(list[old]));
    for (; add < order.size(); ++add) merged.push_back(std::move(recs[order[add]]));
    // Assigned through the base class, so only the records are replaced and the sort key and
    // direction set above remain.
    static_cast<std::vector<CSelData>&>(list) = std::move(merged);
}

}  // namespace

// The batch is used up: its records may be left moved-from, so the caller should not read them
// afterwards. The queue version below behaves the same.
void CSelListData::AddAllSorted(std::vector<CSelData>&& recs, int nSortType, bool bAscending) {
    AddAllSortedTo(*this, recs, nSortType, bAscending);
}

void CSelListData::AddAllSorted(std::deque<CSelData>&& recs, int nSortType, bool bAscending) {
    AddAllSortedTo(*this, recs, nSortType, bAscending);
}
