#include "xmltvimport.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdlib>
#include <new>

#include "archive/archive.h"
#include "guidestore/guidestore.h"
#include "plat/base/text.h"
#include "plat/xml/sax.h"
#include "records/guidetime.h"

namespace {

// Zone abbreviations, hours west of UTC.
struct ZoneRow {
    const char* name;
    double hoursWest;
};
constexpr ZoneRow kZones[] = {
    {"gmt", 0},     {"ut", 0},      {"utc", 0},     {"wet", 0},     {"wat", 1},     {"at", 2},
    {"nft", 3.5},   {"nst", 3.5},   {"ndt", 2.5},   {"ast", 4},     {"adt", 3},     {"est", 5},
    {"edt", 4},     {"cst", 6},     {"cdt", 5},     {"mst", 7},     {"mdt", 6},     {"pst", 8},
    {"pdt", 7},     {"yst", 9},     {"ydt", 8},     {"hst", 10},    {"hdt", 9},     {"cat", 10},
    {"ahst", 10},   {"nt", 11},     {"idlw", 12},   {"cet", -1},    {"cest", -2},   {"met", -1},
    {"mewt", -1},   {"mest", -2},   {"swt", -1},    {"sst", -2},    {"fwt", -1},    {"fst", -2},
    {"eet", -2},    {"bt", -3},     {"it", -3.5},   {"zp4", -4},    {"zp5", -5},    {"ist", -5.5},
    {"zp6", -6},    {"wast", -7},   {"wadt", -8},   {"aws", -7},    {"awd", -8},    {"cct", -8},
    {"jst", -9},    {"cast", -9.5}, {"cadt", -10.5}, {"acs", -9.5}, {"acd", -10.5}, {"east", -10},
    {"eadt", -11},  {"aes", -10},   {"aest", -10},  {"aedt", -11},  {"gst", -10},   {"nzt", -12},
    {"nzst", -12},  {"nzdt", -13},  {"idle", -12},
    // Summer rows one hour east of their standard ones, like every other daylight row:
    // British Summer Time is UTC+1, Australian Eastern Daylight UTC+11.
    {"bst", -1},    {"aed", -11},
};

// Decimal value of s[from, from+len) (len npos: to the end); 0 beyond the end. Bounded
// so that the sums and products made of fields cannot overflow whatever a file holds.
int fieldAt(std::string_view s, size_t from, size_t len = std::string_view::npos) {
    if (from >= s.size()) return 0;
    constexpr long long kLimit = 10000000;
    return static_cast<int>(std::clamp(plat::leadingInt(s.substr(from, len)), -kLimit, kLimit));
}

// XML white space at both ends (space, tab, CR, LF): the indentation around mixed content.
constexpr bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimSpaces(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isXmlSpace(s[b])) ++b;
    while (e > b && isXmlSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

constexpr int digitsAt(std::string_view s, size_t from, size_t n) {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

int64_t fieldsTime(std::string_view v) {
    // Nearly every value starts with twelve plain digits, and a guide's programmes share
    // few days: those take the fields directly and the day's start from the last one seen.
    // Anything else goes through the general field reader.
    if (v.size() >= 12 && std::all_of(v.begin(), v.begin() + 12, [](char c) { return c >= '0' && c <= '9'; })) {
        thread_local int s_lastDate = -1;
        thread_local int64_t s_lastDay = -1;
        const int date = digitsAt(v, 0, 8);
        if (date != s_lastDate) {
            s_lastDay = GuideTimeFromFields(digitsAt(v, 0, 4), digitsAt(v, 4, 2), digitsAt(v, 6, 2), 0, 0);
            s_lastDate = date;
        }
        // A day before the guide epoch is clamped by the general rule; only later ones add up.
        if (s_lastDay >= 0) return s_lastDay + int64_t{digitsAt(v, 8, 2)} * 3600 + int64_t{digitsAt(v, 10, 2)} * 60;
    }
    return GuideTimeFromFields(fieldAt(v, 0, 4), fieldAt(v, 4, 2), fieldAt(v, 6, 2), fieldAt(v, 8, 2),
                               fieldAt(v, 10, 2));
}

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Pending text is bounded like the 8192-unit buffer it replaces: 8191 UTF-16 units.
constexpr size_t kMaxPendingUnits = 8191;

size_t Utf16Units(std::string_view s) {
    size_t n = 0;
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        n += (c & 0xC0) != 0x80;
        n += c >= 0xF0;
    }
    return n;
}

// Place of the first CR or LF in s (its size when none): most values have neither, and
// two library scans beat a loop over every byte.
size_t LineEnd(std::string_view s) {
    const void* lf = std::memchr(s.data(), '\n', s.size());
    const size_t n = lf ? static_cast<size_t>(static_cast<const char*>(lf) - s.data()) : s.size();
    const void* cr = std::memchr(s.data(), '\r', n);
    return cr ? static_cast<size_t>(static_cast<const char*>(cr) - s.data()) : n;
}

// "Series" in any case. Plain ASCII values (nearly all) are compared directly; others
// take the general comparison with its case folding.
bool IsSeriesCategory(std::string_view s) {
    constexpr std::string_view kSeries = "series";
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        if (s.size() != kSeries.size()) return false;
        for (size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != kSeries[i]) return false;
        }
        return true;
    }
    return plat::iequals(s, "Series");
}

enum EKind {
    ekNone = 0,
    ekTitle = 1,
    ekSubTitle = 2,
    ekDesc = 3,
    ekCategory = 4,
    ekRating = 5,
    ekRatingValue = 6,
    ekDisplayName = 7,
    ekCredits = 9,
    ekDirector = 10,
    ekActor = 11,
    ekWriter = 12,
    ekDate = 13,
    ekStarRating = 14,
    ekStarRatingValue = 15,
    ekLength = 16,
    ekEpisodeNum = 17,
};

} // namespace

int CXMLTVImport::ZoneOffsetMinutes(std::string_view value) {
    size_t sp = value.find(' ');
    if (sp == std::string_view::npos) return 0;
    std::string_view zone = trimSpaces(value.substr(sp + 1));
    if (zone.empty()) return 0;
    if (zone[0] == '+' || zone[0] == '-') {
        const bool plain = zone.size() == 5 && std::all_of(zone.begin() + 1, zone.end(), [](char c) {
                               return c >= '0' && c <= '9';
                           });
        int minutes = plain ? digitsAt(zone, 1, 2) * 60 + digitsAt(zone, 3, 2)
                            : fieldAt(zone, 1, 2) * 60 + fieldAt(zone, 3);
        return zone[0] == '-' ? -minutes : minutes;
    }
    for (const ZoneRow& z : kZones)
        if (plat::iequals(zone, z.name)) return static_cast<int>(-z.hoursWest * 60);
    return 0;
}

int64_t CXMLTVImport::ParseTime(std::string_view value) {
    int64_t t = fieldsTime(value);
    return t - int64_t{ZoneOffsetMinutes(value)} * 60;
}

namespace {

// One programme record in the store's encoding, its start and end left 0 (they are put in
// when it is written). Returns where the start lies in the record.
size_t EncodeProg(std::string& rec, const CProgData& p) {
    rec.clear();
    ndx::CArchiveWriter ar(rec);
    // No MPAA rating (XMLTV has none) and no flags.
    ndx::WriteGuideProgrammeHead(ar,
                                 {p.m_sProgName, p.m_sProgDesc, p.m_sProgSubTitle, p.m_sProgRating, {},
                                  p.m_sProgStarRating, p.m_sProgYear, p.m_sProgSeriesID},
                                 static_cast<uint32_t>(p.m_iRunTime), 0);
    const size_t timeAt = rec.size();
    ar << int64_t{0} << int64_t{0};
    ar << static_cast<uint32_t>(p.m_arCategories.size());
    for (const auto& c : p.m_arCategories) ar.WriteString(c);
    ar << static_cast<uint32_t>(p.m_arCrew.size());
    for (const auto& c : p.m_arCrew) {
        ar.WriteString(c.m_sRole);
        ar.WriteString(c.m_sFirstName);
        ar.WriteString(c.m_sLastName);
    }
    return timeAt;
}

// Decodes into p, reusing the capacity of its texts and lists (p's count of categories
// and crew members in use is returned through nCats and nCrew).
void DecodeProg(std::string_view rec, CProgData& p, size_t& nCats, size_t& nCrew) {
    ndx::CArchiveReader ar(rec);
    ndx::ReadGuideProgrammeHead(ar, p);
    ar.Skip(16);
    nCats = ar.Read<uint32_t>();
    if (p.m_arCategories.size() < nCats) p.m_arCategories.resize(nCats);
    for (size_t i = 0; i < nCats; ++i) ar.ReadString(p.m_arCategories[i]);
    nCrew = ar.Read<uint32_t>();
    if (p.m_arCrew.size() < nCrew) p.m_arCrew.resize(nCrew);
    for (size_t i = 0; i < nCrew; ++i) {
        ar.ReadString(p.m_arCrew[i].m_sRole);
        ar.ReadString(p.m_arCrew[i].m_sFirstName);
        ar.ReadString(p.m_arCrew[i].m_sLastName);
    }
}

// Records go into chunks of whole huge pages where the system offers them: a large guide
// then costs a few page faults instead of one per 4 KB.
constexpr size_t kHugePage = 2u << 20;
constexpr size_t kChunkBytes = 2 * kHugePage;

uint32_t ReadU32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void ClearProg(CProgData& p) {
    p.m_sProgName.clear();
    p.m_sProgDesc.clear();
    p.m_sProgSubTitle.clear();
    p.m_sProgRating.clear();
    p.m_sProgStarRating.clear();
    p.m_sProgYear.clear();
    p.m_sProgSeriesID.clear();
    p.m_iRunTime = 0;
    p.m_arCategories.clear();
    p.m_arCrew.clear();
}

} // namespace

class CXMLTVContentHandler : public plat::xml::SaxHandler {
public:
    explicit CXMLTVContentHandler(CXMLTVImport& imp) : m_imp(imp), m_aChannels(imp.m_aChannels) {
        m_sPending.reserve(1024);
    }

    bool m_bEnded = false;

    void startElement(std::string_view name, std::string_view, const plat::xml::SaxAttributes& attrs) override {
        Complete();
        m_bTextOpen = false;
        if (name == "programme") {
            StartProgramme(attrs);
            return;
        }
        if (name == "channel") {
            EndProgramme();
            m_bInChannel = true;
            m_nDisplayName = -1;
            auto id = attrs.find("id");
            m_aChannels.emplace_back();
            m_aChannels.back().data.m_sId = id ? std::string(*id) : std::string();
            m_ids.try_emplace(m_aChannels.back().data.m_sId, static_cast<int>(m_aChannels.size()) - 1);
            m_nChannel = static_cast<int>(m_aChannels.size()) - 1;
            m_nKind = ekNone;
            return;
        }
        if (name == "tv") {
            if (auto date = attrs.find("date")) {
                plat::LocalTime lt;
                lt.year = fieldAt(*date, 0, 4);
                lt.month = fieldAt(*date, 4, 2);
                lt.day = fieldAt(*date, 6, 2);
                lt.hour = fieldAt(*date, 8, 2);
                lt.minute = fieldAt(*date, 10, 2);
                // A date that reads as no time at all leaves the guide start to the programmes.
                bool valid = lt.year >= 1970 && lt.month >= 1 && lt.month <= 12 && lt.day >= 1;
                m_imp.m_tTvDate = valid ? LocalToGuide(lt) : 0;
            }
            return;
        }
        if (m_nKind != ekRating && m_nKind != ekStarRating) m_nKind = ekNone;
        if (m_nChannel < 0) return;
        switch (name.size()) {
        case 4:
            if (name == "desc") m_nKind = ekDesc;
            else if (name == "date") m_nKind = ekDate;
            else if (name == "icon") Icon(attrs);
            break;
        case 5:
            if (name == "title") m_nKind = ekTitle;
            else if (name == "actor") m_nKind = ekActor;
            else if (name == "value") {
                if (m_nKind == ekRating) m_nKind = ekRatingValue;
                else if (m_nKind == ekStarRating) m_nKind = ekStarRatingValue;
            }
            break;
        case 6:
            if (name == "rating") m_nKind = ekRating;
            else if (name == "length") m_nKind = ekLength;
            else if (name == "writer") m_nKind = ekWriter;
            break;
        case 7:
            if (name == "credits") m_nKind = ekCredits;
            break;
        case 8:
            if (name == "category") m_nKind = ekCategory;
            else if (name == "director") m_nKind = ekDirector;
            break;
        case 9:
            if (name == "sub-title") m_nKind = ekSubTitle;
            break;
        case 11:
            if (name == "star-rating") m_nKind = ekStarRating;
            else if (name == "episode-num") m_nKind = ekEpisodeNum;
            break;
        case 12:
            if (name == "display-name") {
                ++m_nDisplayName;
                m_nKind = ekDisplayName;
            }
            break;
        default:
            break;
        }
        m_bTextOpen = m_nKind != ekNone;
    }

    void characters(std::string_view text) override {
        // Only the text of the element that set the kind is collected: white space
        // between elements is not part of any value.
        if (!m_bTextOpen || m_nChannel < 0 || m_nKind == ekNone || m_bFull) return;
        if (!m_bInChannel && !m_bProg) return;
        // Line ends are dropped; a value longer than the bound is cut at a character
        // boundary and the rest of it is dropped. A character takes at least as many
        // bytes as UTF-16 units, so units are only counted near the bound.
        while (!text.empty() && !m_bFull) {
            size_t cut = LineEnd(text);
            std::string_view seg = text.substr(0, cut);
            text = cut < text.size() ? text.substr(cut + 1) : std::string_view();
            if (m_sPending.size() + seg.size() <= kMaxPendingUnits) {
                m_sPending.append(seg);
                m_bUnitsKnown = false;
                continue;
            }
            if (!m_bUnitsKnown) {
                m_nUnits = Utf16Units(m_sPending);
                m_bUnitsKnown = true;
            }
            for (char ch : seg) {
                unsigned char c = static_cast<unsigned char>(ch);
                if ((c & 0xC0) != 0x80) {
                    size_t n = c >= 0xF0 ? 2 : 1;
                    if (m_nUnits + n > kMaxPendingUnits) {
                        m_bFull = true;
                        break;
                    }
                    m_nUnits += n;
                }
                m_sPending.push_back(ch);
            }
        }
    }

    void endElement(std::string_view name, std::string_view) override {
        Complete();
        m_bTextOpen = false;
        if (name == "programme") EndProgramme();
    }

    void endDocument() override {
        EndProgramme();
        m_bEnded = true;
    }

private:
    void Icon(const plat::xml::SaxAttributes& attrs) {
        // Only a channel's own icon is its logo: a programme's picture, or a rating's,
        // must not replace it.
        if (!m_bInChannel) return;
        m_nDisplayName = -1;
        if (auto src = attrs.find("src")) m_aChannels[static_cast<size_t>(m_nChannel)].data.m_sImage = *src;
    }

    void StartProgramme(const plat::xml::SaxAttributes& attrs) {
        EndProgramme();
        m_bInChannel = false;
        m_nChannel = -1;
        m_nKind = ekNone;
        auto chan = attrs.find("channel");
        if (!chan) return;
        // Exact ids: a programme of channel "1" does not belong to a channel "10.tv".
        auto it = m_ids.find(*chan);
        if (it == m_ids.end()) return;
        m_nChannel = it->second;
        CXMLTVImport::Channel& ch = m_aChannels[static_cast<size_t>(m_nChannel)];
        std::string_view nm = trimSpaces(ch.data.m_sDesc);
        if (nm.size() != ch.data.m_sDesc.size()) ch.data.m_sDesc = std::string(nm);

        CXMLTVImport::ProgEntry e;
        auto start = attrs.find("start");
        e.start = CXMLTVImport::ParseTime(start ? *start : std::string_view());
        auto& progs = ch.progs;
        if (!progs.empty() && progs.back().end == 0) progs.back().end = e.start;
        auto stop = attrs.find("stop");
        if (stop && !stop->empty()) e.end = CXMLTVImport::ParseTime(*stop);
        // Before the first programme that starts later; listings come in time order, so
        // the place is found from the end.
        size_t at = progs.size();
        while (at > 0 && progs[at - 1].start > e.start) --at;
        progs.insert(progs.begin() + static_cast<std::ptrdiff_t>(at), e);
        m_nProgPos = at;
        m_bProg = true;
        ClearProg(m_prog);
    }

    // The programme's texts are complete: its record goes into the channel's block.
    void EndProgramme() {
        if (!m_bProg) return;
        m_bProg = false;
        CXMLTVImport::Channel& ch = m_aChannels[static_cast<size_t>(m_nChannel)];
        const size_t timeAt = EncodeProg(m_sRecord, m_prog);
        m_imp.AddRecord(ch.progs[m_nProgPos], m_sRecord, timeAt);
    }

    void Complete() {
        if (m_sPending.empty()) return;
        struct Reset {
            CXMLTVContentHandler& h;
            ~Reset() {
                h.m_sPending.clear();
                h.m_nUnits = 0;
                h.m_bUnitsKnown = true;
                h.m_bFull = false;
            }
        } reset{*this};
        // Stored values lose the white space around them (an actor's name beside a nested
        // image element keeps its indentation otherwise); spacing inside stays.
        const std::string_view text = trimSpaces(m_sPending);
        if (m_nChannel < 0) return;
        CChannelData& c = m_aChannels[static_cast<size_t>(m_nChannel)].data;
        if (m_bInChannel && m_nKind == ekDisplayName) {
            if (m_nDisplayName == 0) c.m_sDesc = std::string(text);
            else if (m_nDisplayName > 0 && c.m_nNumber == 0) c.m_nNumber = static_cast<int>(plat::leadingInt(text));
            return;
        }
        if (!m_bProg) return;
        CProgData& p = m_prog;
        const std::string_view trimmed = text;
        switch (m_nKind) {
        case ekTitle: p.m_sProgName.assign(text); break;
        case ekSubTitle: p.m_sProgSubTitle.assign(text); break;
        case ekDesc: p.m_sProgDesc.assign(text); break;
        case ekDate: p.m_sProgYear.assign(text); break;
        case ekCategory:
            if (!trimmed.empty()) p.m_arCategories.emplace_back(trimmed);
            break;
        case ekRatingValue:
            if (!trimmed.empty()) {
                if (!p.m_sProgRating.empty()) p.m_sProgRating += ", ";
                p.m_sProgRating += trimmed;
            }
            break;
        case ekStarRatingValue:
            p.m_sProgStarRating.assign(text);
            m_nKind = ekNone;
            break;
        case ekDirector:
        case ekActor:
        case ekWriter:
            if (!trimmed.empty()) {
                const char* role = m_nKind == ekDirector ? "Director" : m_nKind == ekActor ? "Actor" : "Writer";
                p.m_arCrew.push_back(CProgCrew{role, std::string(text), std::string()});
            }
            break;
        case ekLength:
            if (!trimmed.empty()) {
                if (text.find_first_of(":-") == std::string_view::npos) {
                    p.m_iRunTime = static_cast<int>(plat::leadingInt(text));
                } else {
                    int total = fieldAt(text, 2) * 60 + fieldAt(text, 5);
                    p.m_iRunTime = ((total / 60) % 24) * 60 + total % 60;
                }
            }
            break;
        case ekEpisodeNum:
            if (!trimmed.empty()) {
                auto& cats = p.m_arCategories;
                auto it = std::find_if(cats.begin(), cats.end(),
                                       [](const std::string& s) { return IsSeriesCategory(s); });
                if (it != cats.end()) {
                    cats.erase(it);
                    p.m_sProgSeriesID.assign(text.substr(0, text.find('.')));
                }
            }
            break;
        default:
            break;
        }
    }

    CXMLTVImport& m_imp;
    std::vector<CXMLTVImport::Channel>& m_aChannels;
    std::unordered_map<std::string, int, StringHash, std::equal_to<>> m_ids;  // first channel of each id
    int m_nChannel = -1;
    bool m_bProg = false;   // a programme of the current channel is open
    size_t m_nProgPos = 0;  // its place in the channel's index
    CProgData m_prog;       // its fields, until it ends
    std::string m_sRecord;  // its record, reused
    bool m_bInChannel = false;
    int m_nDisplayName = -1;
    int m_nKind = ekNone;
    bool m_bTextOpen = false;
    std::string m_sPending;
    size_t m_nUnits = 0;       // UTF-16 units pending, when known
    bool m_bUnitsKnown = true;
    bool m_bFull = false;  // the bound was reached: the rest of the value is dropped
};

CXMLTVImport::~CXMLTVImport() { FreeChunks(); }

void CXMLTVImport::FreeChunks() {
    for (Chunk& c : m_chunks) std::free(c.p);
    m_chunks.clear();
    m_chunks.shrink_to_fit();
}

void CXMLTVImport::AddRecord(ProgEntry& e, std::string_view rec, size_t timeAt) {
    const size_t need = 8 + rec.size();
    if (m_chunks.empty() || m_chunks.back().cap - m_chunks.back().used < need) {
        const size_t cap = (std::max(kChunkBytes, need) + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, cap);
        if (!p) throw std::bad_alloc();
        ::madvise(p, cap, MADV_HUGEPAGE);
        m_chunks.push_back(Chunk{static_cast<char*>(p), cap, 0});
    }
    Chunk& chunk = m_chunks.back();
    e.chunk = static_cast<uint32_t>(m_chunks.size() - 1);
    e.offset = static_cast<uint32_t>(chunk.used);
    const uint32_t head[2] = {static_cast<uint32_t>(rec.size()), static_cast<uint32_t>(timeAt)};
    std::memcpy(chunk.p + chunk.used, head, sizeof head);
    std::memcpy(chunk.p + chunk.used + sizeof head, rec.data(), rec.size());
    chunk.used += need;
}

CXMLTVImport::Record CXMLTVImport::RecordOf(const ProgEntry& e) const {
    const char* at = m_chunks[e.chunk].p + e.offset;
    return Record{std::string_view(at + 8, ReadU32(at)), ReadU32(at + 4)};
}

int CXMLTVImport::RunParse(bool bFile, std::string_view src) {
    m_aChannels.clear();
    m_aChannels.shrink_to_fit();
    FreeChunks();
    m_tTvDate = 0;
    m_sError.clear();
    CXMLTVContentHandler handler(*this);
    plat::xml::SaxReader reader;
    plat::xml::SaxResult r = bFile ? reader.parseFile(std::string(src), handler) : reader.parseMemory(src, handler);
    if (r == plat::xml::SaxResult::Failed) {
        const plat::xml::SaxError& e = reader.error();
        m_sError = e.line > 0 ? plat::strprintf("%s: line %d: %s", bFile ? std::string(src).c_str() : "guide",
                                                e.line, e.reason.c_str())
                              : e.reason;
        return eirParseFailed;
    }
    if (!handler.m_bEnded) return eirNotEnded;
    return eirOK;
}

int CXMLTVImport::Parse(const std::string& sXMLFile) {
    // Looked at without opening: opening a FIFO would wait for a writer.
    struct stat st{};
    if (::stat(sXMLFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_aChannels.clear();
        m_sError = sXMLFile + " is not a regular file";
        return eirParseFailed;
    }
    return RunParse(true, sXMLFile);
}

int CXMLTVImport::ParseMemory(std::string_view xml) { return RunParse(false, xml); }

int CXMLTVImport::Import(const std::string& sXMLFile, IEpgWriter& epg) {
    int r = Parse(sXMLFile);
    if (r != eirOK) return r;
    return Push(epg);
}

CChannelTransArray CXMLTVImport::Guide() const {
    CChannelTransArray out;
    for (const Channel& ch : m_aChannels) {
        auto t = std::make_unique<CChannelTrans>();
        t->m_Channel = ch.data;
        for (const ProgEntry& e : ch.progs) {
            auto p = std::make_unique<CProgData>();
            size_t nCats = 0, nCrew = 0;
            DecodeProg(RecordOf(e).bytes, *p, nCats, nCrew);
            p->m_arCategories.resize(nCats);
            p->m_arCrew.resize(nCrew);
            p->m_start = e.start;
            p->m_end = e.end;
            t->m_arProgs.push_back(std::move(p));
        }
        out.push_back(std::move(t));
    }
    return out;
}

void CXMLTVImport::PushGuide(IEpgWriter& epg, bool& bStoreOk) {
    int64_t tStart = m_tTvDate;
    if (tStart == 0) {
        if (!m_aChannels.empty() && !m_aChannels[0].progs.empty() && m_aChannels[0].progs[0].start != 0)
            tStart = m_aChannels[0].progs[0].start;
        else
            tStart = GuideNow();
    }
    bStoreOk = epg.EPGOpen(static_cast<int32_t>(tStart)) == 0;
    if (!bStoreOk) return;
    epg.EPGWriteChannelsNumber(static_cast<int32_t>(m_aChannels.size()));
    CProgData p;  // reused: its texts keep their capacity from one programme to the next
    bool bRaw = true;
    static const std::string kEmpty;
    for (Channel& ch : m_aChannels) {
        CChannelData& c = ch.data;
        if (c.m_nNumber != 0 && !c.m_sDesc.empty()) {
            std::string name(trimSpaces(c.m_sDesc));
            size_t sp = name.find(' ');
            if (plat::leadingInt(name) == c.m_nNumber && sp != std::string::npos)
                name = std::string(trimSpaces(std::string_view(name).substr(sp + 1)));
            c.m_sDesc = std::move(name);
        }
        const std::string& id = c.m_sId;
        epg.EPGWriteChannelId(id);
        epg.EPGWriteProgsNumber(id, static_cast<int32_t>(ch.progs.size()));
        for (const ProgEntry& e : ch.progs) {
            const Record rec = RecordOf(e);
            // An in-process store takes the record as it is; times are 32-bit on this
            // interface, widened again as every other writer's are.
            if (bRaw) {
                const int16_t r = epg.EPGWriteProgRecord(rec.bytes, rec.timeAt, static_cast<int32_t>(e.start),
                                                         static_cast<int32_t>(e.end));
                if (r >= 0) continue;
                bRaw = false;
            }
            size_t nCats = 0, nCrew = 0;
            DecodeProg(rec.bytes, p, nCats, nCrew);
            epg.EPGWriteProgData(id, p.m_sProgName, p.m_sProgDesc, p.m_sProgSubTitle, p.m_sProgRating, kEmpty,
                                 p.m_sProgStarRating, p.m_sProgYear, p.m_sProgSeriesID, p.m_iRunTime, 0,
                                 static_cast<int32_t>(e.start), static_cast<int32_t>(e.end));
            epg.EPGWriteProgCategoriesNumber(id, static_cast<int32_t>(nCats));
            for (size_t i = 0; i < nCats; ++i) epg.EPGWriteProgCategory(id, p.m_arCategories[i]);
            epg.EPGWriteProgCrewNumber(id, static_cast<int32_t>(nCrew));
            for (size_t i = 0; i < nCrew; ++i) {
                const CProgCrew& cr = p.m_arCrew[i];
                epg.EPGWriteProgCrewData(id, cr.m_sRole, cr.m_sFirstName, cr.m_sLastName);
            }
        }
    }
    bStoreOk = epg.EPGClose() == 0;
}

int CXMLTVImport::Push(IEpgWriter& epg) {
    bool bStoreOk = false;
    PushGuide(epg, bStoreOk);
    // Without a new store the old guide stays whole: its logos and channel list with it.
    if (!bStoreOk) return eirStoreFailed;

    if (epg.EPGImagesOpen() == 0) {
        for (const Channel& ch : m_aChannels)
            if (!ch.data.m_sImage.empty()) epg.EPGImagesAdd(ch.data.m_sId, ch.data.m_sImage);
        epg.EPGImagesClose();
    }

    if (epg.ChansOpen() == 0) {
        std::vector<const CChannelData*> order;
        order.reserve(m_aChannels.size());
        for (const Channel& ch : m_aChannels) order.push_back(&ch.data);
        std::stable_sort(order.begin(), order.end(),
                         [](const CChannelData* a, const CChannelData* b) { return a->m_nNumber < b->m_nNumber; });
        for (const CChannelData* c : order) epg.ChansWriteData(c->m_sId, c->m_sDesc, "", "", 0, c->m_nNumber, 0);
        epg.ChansClose();
    }
    return eirOK;
}
