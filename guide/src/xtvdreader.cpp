/*
 * Reads an XTVD listing from a file or from memory into an array of channels with their
 * programmes. A SAX handler keeps stations aside, turns each map element into a channel and puts
 * each schedule entry on the channels of its station. Programme details, genres and crews are
 * gathered in side lists and copied onto the scheduled programmes, matched by program id, when
 * their section closes. The order of the document therefore matters: stations before maps, maps
 * before schedules, and schedules before the programme, genre and crew sections.
 */
#include "guide/xtvdreader.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <vector>

#include "plat/base/text.h"
#include "plat/xml/sax.h"
#include "records/guidetime.h"

namespace {

// Together with std::equal_to<>, is_transparent lets find take a string_view, so looking up an
// attribute value does not build a std::string.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

// Text between two element boundaries is bounded like the 12192-unit buffer it replaces.
constexpr size_t kMaxTextUnits = 12191;

// Names the field that the text being collected belongs to. startElement chooses it, Flush uses
// it, and it falls back to etNone at each element boundary.
enum ETarget {
    etNone = 0,
    etCallSign = 1,
    etName = 2,
    etAffiliate = 3,
    etFccChannelNumber = 4,
    etTitle = 5,
    etSubtitle = 6,
    etDescription = 7,
    etShowType = 8,
    etSeries = 9,
    etMpaaRating = 10,
    etStarRating = 11,
    etYear = 12,
    etRunTime = 13,
    etRole = 14,
    etGivenName = 15,
    etSurname = 16,
    etClass = 17,
};

// Bounded so that the sums and products made of fields cannot overflow whatever a
// document holds.
int numberAt(std::string_view s, size_t from) {
    // Even durationMinutes stays within an int: 10000000 * 60 + 10000000 = 610000000. A position
    // past the end counts as 0, so a shortened value loses only its later fields.
    constexpr long long kLimit = 10000000;
    return from < s.size() ? static_cast<int>(std::clamp(plat::leadingInt(s.substr(from)), -kLimit, kLimit)) : 0;
}

// "2004-07-21T13:00:00Z": fields read from characters 1, 6, 9, 12, 15 and 18 on.
int64_t xtvdTime(std::string_view v) {
    // The positions here count from 0. The example gives 2004, 7, 21, 13, 0 and 0; the closing
    // letter is not read.
    return GuideTimeFromFields(numberAt(v, 0), numberAt(v, 5), numberAt(v, 8), numberAt(v, 11), numberAt(v, 14),
                               numberAt(v, 17));
}

// "PT01H30M": hours from character 3 on, minutes from character 6 on.
int durationMinutes(std::string_view v) { return numberAt(v, 2) * 60 + numberAt(v, 5); }

// The fcc number stays text here and becomes a number only when Map copies the station into a
// channel.
struct Station {
    std::string id, callSign, name, fcc, affiliate;
};
struct Member {
    std::string role, given, surname;
};
// The classes list gets one entry per genre element, which the text of its class element then
// fills.
struct Genre {
    std::string program;
    std::vector<std::string> classes;
};
struct Crew {
    std::string program;
    std::vector<Member> members;
};

// The m_n... indices tell which element is open, with -1 for none. Opening a station, program,
// programGenre or crew resets the others, because Flush picks the place for a text by testing them
// in a fixed order. They are positions and not pointers, since the lists move their items as they
// grow.
class CXtvdContentHandler : public plat::xml::SaxHandler {
public:
    // m_progIds runs parallel to the channel array and to each channel's m_arProgs. Programmes
    // already present get empty ids as placeholders, so that ids added later stand at the same
    // positions as their programmes.
    explicit CXtvdContentHandler(CChannelDataArray& arr) : m_arr(arr) {
        // Programme ids of channels that were there before this document.
        m_progIds.resize(arr.size());
        for (size_t i = 0; i < arr.size(); ++i) m_progIds[i].resize(arr[i]->m_arProgs.size());
    }

    bool m_bEnded = false;
    int64_t m_tFrom = 0, m_tTo = 0;

    void startElement(std::string_view name, std::string_view, const plat::xml::SaxAttributes& a) override {
        // The text collected so far belongs to the previous target, so it must be stored before
        // the target or an index changes.
        Flush();
        m_nTarget = etNone;
        if (name == "schedule") {
            Schedule(a);
        } else if (name == "program") {
            m_nStation = m_nChannel = m_nGenre = m_nCrew = -1;
            // m_aPrograms and m_aProgramIds grow together; MergePrograms relies on the same index
            // meaning the same program in both.
            m_aPrograms.emplace_back();
            m_aProgramIds.emplace_back(a.find("id").value_or(""));
            m_nProgram = static_cast<int>(m_aPrograms.size()) - 1;
        } else if (name == "class") {
            m_nTarget = etClass;
        } else if (name == "member") {
            // A member outside a crew is ignored. Inside one, an empty entry is made now and
            // filled as its role and names arrive.
            if (m_nCrew >= 0) {
                m_aCrews[static_cast<size_t>(m_nCrew)].members.emplace_back();
                m_nMember = static_cast<int>(m_aCrews[static_cast<size_t>(m_nCrew)].members.size()) - 1;
            }
        } else if (name == "genre") {
            if (m_nGenre >= 0) {
                m_aGenres[static_cast<size_t>(m_nGenre)].classes.emplace_back();
                m_nClass = static_cast<int>(m_aGenres[static_cast<size_t>(m_nGenre)].classes.size()) - 1;
            }
        } else if (name == "map") {
            Map(a);
        } else if (name == "station") {
            m_nChannel = m_nProgram = m_nGenre = m_nCrew = -1;
            m_aStations.push_back(Station{std::string(a.find("id").value_or("")), {}, {}, {}, {}});
            // try_emplace keeps the first station when an id comes twice, so Map copies from that
            // one.
            m_stationIds.try_emplace(m_aStations.back().id, m_aStations.size() - 1);
            m_nStation = static_cast<int>(m_aStations.size()) - 1;
        } else if (name == "programGenre") {
            m_nCrew = -1;
            m_aGenres.push_back(Genre{std::string(a.find("program").value_or("")), {}});
            m_nGenre = static_cast<int>(m_aGenres.size()) - 1;
            // The class index counts within the current programGenre, so it must not carry over
            // from the previous one.
            m_nClass = -1;
            m_nStation = m_nProgram = m_nChannel = -1;
        } else if (name == "crew") {
            m_aCrews.push_back(Crew{std::string(a.find("program").value_or("")), {}});
            m_nCrew = static_cast<int>(m_aCrews.size()) - 1;
            m_nMember = -1;
            m_nGenre = -1;
            m_nStation = m_nProgram = m_nChannel = -1;
        } else if (name == "xtvd") {
            // A missing attribute leaves the time at its earlier value, which is 0 at the start.
            if (auto v = a.find("from")) m_tFrom = xtvdTime(*v);
            if (auto v = a.find("to")) m_tTo = xtvdTime(*v);
        } else if (m_nCrew >= 0 && (name == "role" || name == "givenname" || name == "surname")) {
            m_nTarget = name == "role" ? etRole : name == "givenname" ? etGivenName : etSurname;
        } else if (m_nStation >= 0) {
            // These names count only while a station is open; "name" in particular is too general
            // to accept elsewhere.
            if (name == "callSign") m_nTarget = etCallSign;
            else if (name == "name") m_nTarget = etName;
            else if (name == "affiliate") m_nTarget = etAffiliate;
            else if (name == "fccChannelNumber") m_nTarget = etFccChannelNumber;
        }
        // Reached with a program open and no target chosen above. An unlisted element keeps
        // etNone, so its text is skipped.
        if (m_nProgram >= 0 && m_nTarget == etNone) {
            static const std::pair<std::string_view, ETarget> kProgTargets[] = {
                {"title", etTitle},         {"subtitle", etSubtitle},     {"description", etDescription},
                {"showType", etShowType},   {"series", etSeries},         {"mpaaRating", etMpaaRating},
                {"starRating", etStarRating}, {"runTime", etRunTime},     {"year", etYear},
            };
            for (const auto& [n, t] : kProgTargets)
                if (name == n) m_nTarget = t;
        }
    }

    // The parser may deliver one text in several pieces; they are joined here until the next
    // element boundary calls Flush.
    void characters(std::string_view text) override {
        if (m_nTarget == etNone) return;
        if (m_nStation < 0 && m_nProgram < 0 && m_nGenre < 0 && m_nCrew < 0) return;
        // A value longer than the bound is cut at a character boundary; the rest of it
        // is dropped.
        for (char ch : text) {
            if (m_bFull) return;
            // Line breaks are removed, not turned into spaces: "a", a line break and "b" give
            // "ab".
            if (ch == '\n' || ch == '\r') continue;
            unsigned char c = static_cast<unsigned char>(ch);
            // Only the first byte of a UTF-8 character is counted, so the cut never falls inside
            // one. A lead byte from 0xF0 on starts a four-byte character, which takes two UTF-16
            // units: at 12190 units it no longer fits, as 12192 exceeds 12191, while a shorter
            // character still does.
            if ((c & 0xC0) != 0x80) {
                size_t units = c >= 0xF0 ? 2 : 1;
                if (m_nUnits + units > kMaxTextUnits) {
                    m_bFull = true;
                    return;
                }
                m_nUnits += units;
            }
            m_sText.push_back(ch);
        }
    }

    void endElement(std::string_view name, std::string_view) override {
        // Must come before the indices are reset, or the last text of the element would find no
        // place.
        Flush();
        if (name == "program") {
            m_nProgram = -1;
        } else if (name == "programGenre") {
            m_nGenre = -1;
        } else if (name == "programs") {
            // The whole section is known only now, so the merge runs once per section and not once
            // per program.
            MergePrograms();
        } else if (name == "genres") {
            MergeGenres();
        } else if (name == "productionCrew") {
            MergeCrew();
        }
        m_nTarget = etNone;
    }

    void endDocument() override { m_bEnded = true; }

private:
    // Makes one channel from a map element. The station's fields are copied as they stand now, so
    // a station that comes later in the document does not reach the channel.
    void Map(const plat::xml::SaxAttributes& a) {
        m_nStation = m_nProgram = m_nGenre = m_nCrew = -1;
        auto station = a.find("station");
        if (!station) return;
        auto t = std::make_unique<CChannelTrans>();
        CChannelData& c = t->m_Channel;
        c.m_sId = *station;
        c.m_nMinorNumber = 0;
        c.m_nFccNumber = 0;
        c.m_nSubChannel = -1;
        // For an unknown station the channel is still made, with its id and numbers but no names.
        if (auto it = m_stationIds.find(*station); it != m_stationIds.end()) {
            const Station& s = m_aStations[it->second];
            c.m_sDesc = s.callSign;
            c.m_sDesc2 = s.name;
            c.m_nFccNumber = static_cast<int>(plat::leadingInt(s.fcc));
            c.m_sAffiliate = s.affiliate;
        }
        c.m_nNumber = static_cast<int>(plat::leadingInt(a.find("channel").value_or("")));
        if (auto minor = a.find("channelMinor")) c.m_nMinorNumber = static_cast<int>(plat::leadingInt(*minor));
        // The size before the push is the position the new channel is about to get: with three
        // channels present, it is stored as 3. Several maps may name one station, hence a list.
        m_channelsOf[c.m_sId].push_back(m_arr.size());
        m_arr.push_back(std::move(t));
        // Keeps m_progIds as long as the channel array.
        m_progIds.emplace_back();
        m_nChannel = static_cast<int>(m_arr.size()) - 1;
    }

    // Builds a programme from the schedule attributes alone; title, description and the rest come
    // with the later merges. An entry whose station has no map in this document is dropped.
    void Schedule(const plat::xml::SaxAttributes& a) {
        m_nStation = m_nProgram = m_nGenre = m_nCrew = -1;
        auto program = a.find("program");
        auto station = a.find("station");
        if (!program || !station) return;
        CProgData p;
        if (auto v = a.find("time")) p.m_start = xtvdTime(*v);
        // Minutes become seconds: "PT01H30M" gives 90, so the end lies 5400 after the start.
        if (auto v = a.find("duration")) p.m_end = p.m_start + int64_t{durationMinutes(*v)} * 60;
        if (auto v = a.find("tvRating")) p.m_sProgRating = *v;
        // Each flag is its own bit and needs the exact value "true". A captioned programme in hdtv
        // gets 1 | 8 = 9.
        if (auto v = a.find("closeCaptioned"); v && *v == "true") p.m_iFlags |= 1;
        if (auto v = a.find("stereo"); v && *v == "true") p.m_iFlags |= 4;
        if (auto v = a.find("hdtv"); v && *v == "true") p.m_iFlags |= 8;
        if (auto v = a.find("repeat"); v && *v == "true") p.m_iFlags |= 2;
        if (!station->empty()) {
            if (auto it = m_channelsOf.find(*station); it != m_channelsOf.end()) {
                for (size_t ch : it->second) {
                    // Each channel of the station gets its own copy, which it owns. The id is
                    // added in the same step to keep both lists in line.
                    m_arr[ch]->m_arProgs.push_back(std::make_unique<CProgData>(p));
                    m_progIds[ch].emplace_back(*program);
                }
            }
        }
        m_nChannel = -1;
    }

    // Stores the collected text in the open element's field chosen by m_nTarget. An empty text
    // changes nothing, so an empty element leaves its field as it was.
    void Flush() {
        if (m_sText.empty()) return;
        std::string text;
        // The buffer, the unit count and the full mark are reset before a place is looked for, so
        // a text without one is dropped and cannot leak into the next field.
        text.swap(m_sText);
        m_nUnits = 0;
        m_bFull = false;
        if (m_nStation >= 0) {
            Station& s = m_aStations[static_cast<size_t>(m_nStation)];
            switch (m_nTarget) {
            case etCallSign: s.callSign = std::move(text); break;
            case etName: s.name = std::move(text); break;
            case etAffiliate: s.affiliate = std::move(text); break;
            case etFccChannelNumber: s.fcc = std::move(text); break;
            default: break;
            }
        } else if (m_nProgram >= 0) {
            CProgData& p = m_aPrograms[static_cast<size_t>(m_nProgram)];
            switch (m_nTarget) {
            case etTitle: p.m_sProgName = std::move(text); break;
            case etSubtitle: p.m_sProgSubTitle = std::move(text); break;
            case etDescription: p.m_sProgDesc = std::move(text); break;
            case etSeries: p.m_sProgSeriesID = std::move(text); break;
            case etMpaaRating: p.m_sProgMpaaRating = std::move(text); break;
            case etStarRating: p.m_sProgStarRating = std::move(text); break;
            case etYear: p.m_sProgYear = std::move(text); break;
            // The running time comes in the same form as a schedule's duration and is kept in
            // minutes.
            case etRunTime: p.m_iRunTime = durationMinutes(text); break;
            default: break;  // showType is not kept
            }
        } else if (m_nGenre >= 0 && m_nClass >= 0) {
            if (m_nTarget == etClass) m_aGenres[static_cast<size_t>(m_nGenre)].classes[static_cast<size_t>(m_nClass)] = std::move(text);
        } else if (m_nCrew >= 0 && m_nMember >= 0) {
            Member& m = m_aCrews[static_cast<size_t>(m_nCrew)].members[static_cast<size_t>(m_nMember)];
            switch (m_nTarget) {
            case etRole: m.role = std::move(text); break;
            case etGivenName: m.given = std::move(text); break;
            case etSurname: m.surname = std::move(text); break;
            default: break;
            }
        }
    }

    // Calls fn(programme, its program id) for every programme of every channel.
    template <class F>
    void ForEachProgramme(F&& fn) {
        // The lengths of both lists are tested, so a programme without a recorded id is passed
        // over and not read out of bounds.
        for (size_t ch = 0; ch < m_arr.size() && ch < m_progIds.size(); ++ch) {
            auto& progs = m_arr[ch]->m_arProgs;
            for (size_t i = 0; i < progs.size() && i < m_progIds[ch].size(); ++i) fn(*progs[i], m_progIds[ch][i]);
        }
    }

    // Copies details onto each scheduled programme with the same id. The index is built once,
    // which spares a search through all programs for each schedule entry. The first program of an
    // id wins: for ids A, B, A, both lookups of A give entry 0.
    void MergePrograms() {
        StringMap<size_t> first;
        for (size_t i = 0; i < m_aProgramIds.size(); ++i) first.try_emplace(m_aProgramIds[i], i);
        ForEachProgramme([&](CProgData& p, const std::string& id) {
            auto it = first.find(id);
            if (it == first.end()) return;
            const CProgData& src = m_aPrograms[it->second];
            // Copied field by field, because start, end, flags and the tv rating come from the
            // schedule and a whole assignment would overwrite them.
            p.m_sProgName = src.m_sProgName;
            p.m_sProgDesc = src.m_sProgDesc;
            p.m_sProgSubTitle = src.m_sProgSubTitle;
            p.m_iRunTime = src.m_iRunTime;
            p.m_sProgMpaaRating = src.m_sProgMpaaRating;
            p.m_sProgSeriesID = src.m_sProgSeriesID;
            p.m_sProgStarRating = src.m_sProgStarRating;
            p.m_sProgYear = src.m_sProgYear;
        });
        // Emptied so that a further section starts afresh and is matched only against its own
        // entries.
        m_aPrograms.clear();
        m_aProgramIds.clear();
        m_nProgram = -1;
    }

    // Appends the classes as categories in document order, taking only the first programGenre of
    // each program id. A programme that already has categories keeps them.
    void MergeGenres() {
        StringMap<size_t> first;
        for (size_t i = 0; i < m_aGenres.size(); ++i) first.try_emplace(m_aGenres[i].program, i);
        ForEachProgramme([&](CProgData& p, const std::string& id) {
            auto it = first.find(id);
            if (it == first.end()) return;
            for (const auto& c : m_aGenres[it->second].classes) p.m_arCategories.push_back(c);
        });
        m_aGenres.clear();
        m_nGenre = m_nClass = -1;
    }

    // Works like MergeGenres, with the members of the first crew of each program id added in
    // document order.
    void MergeCrew() {
        StringMap<size_t> first;
        for (size_t i = 0; i < m_aCrews.size(); ++i) first.try_emplace(m_aCrews[i].program, i);
        ForEachProgramme([&](CProgData& p, const std::string& id) {
            auto it = first.find(id);
            if (it == first.end()) return;
            for (const auto& m : m_aCrews[it->second].members) p.m_arCrew.push_back(CProgCrew{m.role, m.given, m.surname});
        });
        m_aCrews.clear();
        m_nCrew = m_nMember = -1;
    }

    // The caller's own array, filled while parsing, so it must outlive the handler.
    CChannelDataArray& m_arr;
    std::vector<std::vector<std::string>> m_progIds;  // program id of each channel's programme
    StringMap<std::vector<size_t>> m_channelsOf;      // station id -> channels carrying it
    std::vector<Station> m_aStations;
    StringMap<size_t> m_stationIds;                   // first station of each id
    std::vector<Genre> m_aGenres;
    std::vector<Crew> m_aCrews;
    std::vector<CProgData> m_aPrograms;
    std::vector<std::string> m_aProgramIds;
    int m_nStation = -1, m_nChannel = -1, m_nProgram = -1;
    int m_nGenre = -1, m_nClass = -1, m_nCrew = -1, m_nMember = -1;
    int m_nTarget = etNone;
    std::string m_sText;
    size_t m_nUnits = 0;
    bool m_bFull = false;
};

// Parses src, which is a path when bFile is set and the document itself otherwise. Channels go
// straight into arr, so those read before a parse error stay there; the caller has to look at the
// result before using them.
CXtvdReadResult run(bool bFile, std::string_view src, CChannelDataArray& arr) {
    CXtvdReadResult r;
    CXtvdContentHandler handler(arr);
    plat::xml::SaxReader reader;
    plat::xml::SaxResult res =
        bFile ? reader.parseFile(std::string(src), handler) : reader.parseMemory(src, handler);
    r.bParsed = res != plat::xml::SaxResult::Failed;
    if (!r.bParsed) r.sError = plat::strprintf("line %d: %s", reader.error().line, reader.error().reason.c_str());
    r.bEnded = handler.m_bEnded;
    // The from and to times are handed over only when the end of the document was reached;
    // otherwise the result keeps its own initial values.
    if (r.bEnded) {
        r.tStart = handler.m_tFrom;
        r.tEnd = handler.m_tTo;
    }
    return r;
}

} // namespace

CXtvdReadResult ReadXtvdFile(const std::string& sFile, CChannelDataArray& arr) { return run(true, sFile, arr); }

CXtvdReadResult ReadXtvdMemory(std::string_view xml, CChannelDataArray& arr) { return run(false, xml, arr); }
