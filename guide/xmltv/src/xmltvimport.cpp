#include "xmltvimport.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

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

// Decimal value of s[from, from+len) (len npos: to the end); 0 beyond the end.
int fieldAt(std::string_view s, size_t from, size_t len = std::string_view::npos) {
    if (from >= s.size()) return 0;
    return static_cast<int>(plat::leadingInt(s.substr(from, len)));
}

std::string_view trimSpaces(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

int64_t fieldsTime(std::string_view v) {
    return GuideTimeFromFields(fieldAt(v, 0, 4), fieldAt(v, 4, 2), fieldAt(v, 6, 2), fieldAt(v, 8, 2),
                               fieldAt(v, 10, 2));
}

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Pending text is bounded like the 8192-unit buffer it replaces: 8191 UTF-16 units.
constexpr size_t kMaxPendingUnits = 8191;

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
        int minutes = fieldAt(zone, 1, 2) * 60 + fieldAt(zone, 3);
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

class CXMLTVContentHandler : public plat::xml::SaxHandler {
public:
    explicit CXMLTVContentHandler(CXMLTVImport& imp) : m_imp(imp), m_aChannels(imp.m_aChannels) {
        m_sPending.reserve(4 * kMaxPendingUnits);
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
            m_bInChannel = true;
            m_nDisplayName = -1;
            auto id = attrs.find("id");
            auto t = std::make_unique<CChannelTrans>();
            t->m_Channel.m_sId = id ? std::string(*id) : std::string();
            m_ids.try_emplace(t->m_Channel.m_sId, static_cast<int>(m_aChannels.size()));
            m_aChannels.push_back(std::move(t));
            m_nChannel = static_cast<int>(m_aChannels.size()) - 1;
            m_nProg = -1;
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
        if (!m_bTextOpen || m_nChannel < 0 || m_nKind == ekNone) return;
        if (!m_bInChannel && !ProgValid()) return;
        // A value longer than the bound is cut at a character boundary; the rest of it
        // is dropped.
        for (char ch : text) {
            if (m_bFull) return;
            if (ch == '\n' || ch == '\r') continue;
            unsigned char c = static_cast<unsigned char>(ch);
            if ((c & 0xC0) != 0x80) {
                size_t units = c >= 0xF0 ? 2 : 1;
                if (m_nUnits + units > kMaxPendingUnits) {
                    m_bFull = true;
                    return;
                }
                m_nUnits += units;
            }
            m_sPending.push_back(ch);
        }
    }

    void endElement(std::string_view, std::string_view) override {
        Complete();
        m_bTextOpen = false;
    }

    void endDocument() override { m_bEnded = true; }

private:
    bool ProgValid() const {
        return m_nChannel >= 0 && m_nProg >= 0 &&
               static_cast<size_t>(m_nProg) < m_aChannels[static_cast<size_t>(m_nChannel)]->m_arProgs.size();
    }

    void Icon(const plat::xml::SaxAttributes& attrs) {
        // Only a channel's own icon is its logo: a programme's picture, or a star
        // rating's, must not replace it.
        if (!m_bInChannel) return;
        m_nDisplayName = -1;
        if (auto src = attrs.find("src")) m_aChannels[static_cast<size_t>(m_nChannel)]->m_Channel.m_sImage = *src;
    }

    void StartProgramme(const plat::xml::SaxAttributes& attrs) {
        m_bInChannel = false;
        m_nChannel = -1;
        m_nProg = -1;
        m_nKind = ekNone;
        auto chan = attrs.find("channel");
        if (!chan) return;
        // Exact ids: a programme of channel "1" does not belong to a channel "10.tv".
        auto it = m_ids.find(*chan);
        if (it == m_ids.end()) return;
        m_nChannel = it->second;
        CChannelTrans& t = *m_aChannels[static_cast<size_t>(m_nChannel)];
        std::string_view nm = trimSpaces(t.m_Channel.m_sDesc);
        if (nm.size() != t.m_Channel.m_sDesc.size()) t.m_Channel.m_sDesc = std::string(nm);

        auto p = std::make_unique<CProgData>();
        auto start = attrs.find("start");
        p->m_start = CXMLTVImport::ParseTime(start ? *start : std::string_view());
        CProgDataArray& progs = t.m_arProgs;
        if (!progs.empty() && progs.back()->m_end == 0) progs.back()->m_end = p->m_start;
        p->m_end = 0;
        auto stop = attrs.find("stop");
        if (stop && !stop->empty()) p->m_end = CXMLTVImport::ParseTime(*stop);
        // Before the first programme that starts later; listings come in time order, so
        // the place is found from the end.
        size_t at = progs.size();
        while (at > 0 && progs[at - 1]->m_start > p->m_start) --at;
        progs.insert(progs.begin() + static_cast<std::ptrdiff_t>(at), std::move(p));
        m_nProg = static_cast<int>(at);
    }

    void Complete() {
        if (m_sPending.empty()) return;
        std::string text;
        text.swap(m_sPending);
        m_sPending.reserve(256);
        m_nUnits = 0;
        m_bFull = false;
        if (m_nChannel < 0) return;
        CChannelTrans& t = *m_aChannels[static_cast<size_t>(m_nChannel)];
        if (m_bInChannel && m_nKind == ekDisplayName) {
            if (m_nDisplayName == 0) t.m_Channel.m_sDesc = std::move(text);
            else if (m_nDisplayName > 0 && t.m_Channel.m_nNumber == 0)
                t.m_Channel.m_nNumber = static_cast<int>(plat::leadingInt(text));
            return;
        }
        if (!ProgValid()) return;
        CProgData& p = *t.m_arProgs[static_cast<size_t>(m_nProg)];
        std::string_view trimmed = trimSpaces(text);
        switch (m_nKind) {
        case ekTitle: p.m_sProgName = std::move(text); break;
        case ekSubTitle: p.m_sProgSubTitle = std::move(text); break;
        case ekDesc: p.m_sProgDesc = std::move(text); break;
        case ekDate: p.m_sProgYear = std::move(text); break;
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
            p.m_sProgStarRating = std::move(text);
            m_nKind = ekNone;
            break;
        case ekDirector:
        case ekActor:
        case ekWriter:
            if (!trimmed.empty()) {
                const char* role = m_nKind == ekDirector ? "Director" : m_nKind == ekActor ? "Actor" : "Writer";
                p.m_arCrew.push_back(CProgCrew{role, std::move(text), std::string()});
            }
            break;
        case ekLength:
            if (!trimmed.empty()) {
                if (text.find_first_of(":-") == std::string::npos) {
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
                                       [](const std::string& c) { return plat::iequals(c, "Series"); });
                if (it != cats.end()) {
                    cats.erase(it);
                    p.m_sProgSeriesID = text.substr(0, text.find('.'));
                }
            }
            break;
        default:
            break;
        }
    }

    CXMLTVImport& m_imp;
    CChannelTransArray& m_aChannels;
    std::unordered_map<std::string, int, StringHash, std::equal_to<>> m_ids;  // first channel of each id
    int m_nChannel = -1;
    int m_nProg = -1;
    bool m_bInChannel = false;
    int m_nDisplayName = -1;
    int m_nKind = ekNone;
    bool m_bTextOpen = false;
    std::string m_sPending;
    size_t m_nUnits = 0;
    bool m_bFull = false;  // the bound was reached: the rest of the value is dropped
};

int CXMLTVImport::RunParse(bool bFile, std::string_view src) {
    m_aChannels.clear();
    m_tTvDate = 0;
    m_sError.clear();
    CXMLTVContentHandler handler(*this);
    plat::xml::SaxReader reader;
    plat::xml::SaxResult r = bFile ? reader.parseFile(std::string(src), handler) : reader.parseMemory(src, handler);
    if (r == plat::xml::SaxResult::Failed) {
        m_sError = plat::strprintf("line %d: %s", reader.error().line, reader.error().reason.c_str());
        return eirParseFailed;
    }
    if (!handler.m_bEnded) return eirNotEnded;
    return eirOK;
}

int CXMLTVImport::Parse(const std::string& sXMLFile) { return RunParse(true, sXMLFile); }

int CXMLTVImport::ParseMemory(std::string_view xml) { return RunParse(false, xml); }

int CXMLTVImport::Import(const std::string& sXMLFile, IEpgWriter& epg) {
    int r = Parse(sXMLFile);
    if (r != eirOK) return r;
    return Push(epg);
}

void CXMLTVImport::PushGuide(IEpgWriter& epg, bool& bStoreOk) {
    int64_t tStart = m_tTvDate;
    if (tStart == 0) {
        if (!m_aChannels.empty() && !m_aChannels[0]->m_arProgs.empty() && m_aChannels[0]->m_arProgs[0]->m_start != 0)
            tStart = m_aChannels[0]->m_arProgs[0]->m_start;
        else
            tStart = GuideNow();
    }
    bStoreOk = epg.EPGOpen(static_cast<int32_t>(tStart)) == 0;
    if (!bStoreOk) return;
    epg.EPGWriteChannelsNumber(static_cast<int32_t>(m_aChannels.size()));
    for (auto& t : m_aChannels) {
        CChannelData& c = t->m_Channel;
        if (c.m_nNumber != 0 && !c.m_sDesc.empty()) {
            std::string name(trimSpaces(c.m_sDesc));
            size_t sp = name.find(' ');
            if (plat::leadingInt(name) == c.m_nNumber && sp != std::string::npos)
                name = std::string(trimSpaces(std::string_view(name).substr(sp + 1)));
            c.m_sDesc = std::move(name);
        }
        const std::string& id = c.m_sId;
        epg.EPGWriteChannelId(id);
        epg.EPGWriteProgsNumber(id, static_cast<int32_t>(t->m_arProgs.size()));
        for (const auto& pp : t->m_arProgs) {
            const CProgData& p = *pp;
            epg.EPGWriteProgData(id, p.m_sProgName, p.m_sProgDesc, p.m_sProgSubTitle, p.m_sProgRating,
                                 p.m_sProgMpaaRating, p.m_sProgStarRating, p.m_sProgYear, p.m_sProgSeriesID,
                                 p.m_iRunTime, p.m_iFlags, static_cast<int32_t>(p.m_start),
                                 static_cast<int32_t>(p.m_end));
            epg.EPGWriteProgCategoriesNumber(id, static_cast<int32_t>(p.m_arCategories.size()));
            for (const auto& cat : p.m_arCategories) epg.EPGWriteProgCategory(id, cat);
            epg.EPGWriteProgCrewNumber(id, static_cast<int32_t>(p.m_arCrew.size()));
            for (const auto& cr : p.m_arCrew) epg.EPGWriteProgCrewData(id, cr.m_sRole, cr.m_sFirstName, cr.m_sLastName);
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
        for (const auto& t : m_aChannels)
            if (!t->m_Channel.m_sImage.empty()) epg.EPGImagesAdd(t->m_Channel.m_sId, t->m_Channel.m_sImage);
        epg.EPGImagesClose();
    }

    if (epg.ChansOpen() == 0) {
        std::vector<const CChannelData*> order;
        order.reserve(m_aChannels.size());
        for (const auto& t : m_aChannels) order.push_back(&t->m_Channel);
        std::stable_sort(order.begin(), order.end(),
                         [](const CChannelData* a, const CChannelData* b) { return a->m_nNumber < b->m_nNumber; });
        for (const CChannelData* c : order) epg.ChansWriteData(c->m_sId, c->m_sDesc, "", "", 0, c->m_nNumber, 0);
        epg.ChansClose();
    }
    return eirOK;
}
