#pragma once
// Guide and schedule records shared by the shell, the recording service, the guide service
// and the web server: channels, programmes, scheduled recordings and series rules, and
// their `tvindo` XML forms.
//
// Records are plain values: they own their texts, lists and sub-records and copy deeply.
// Texts are UTF-8. Times are guide times (records/guidetime.h). The shell's display
// behaviour (FormatText, GetRecType, GetImage) is added by its own display classes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/xml/dom.h"
#include "records/guidetime.h"

// Which attributes CChannelData::ReadXml takes from a `channel` element.
enum class ChannelAttrs {
    // number, minornumber, id, digitalid, name, othername, affiliate, digitalnumber,
    // subchannel and programnumber; entry, input values, image, mapid and profile keep
    // the values the record had (a channel read into a record of a line-up keeps the
    // line-up's own input values).
    Shown,
    // Every attribute the writer writes (the TV control, the schedule file, the
    // recording service): a channel read into a fresh record comes back whole.
    All,
};

// One crew member of a programme.
struct CProgCrew {
    std::string m_sRole;
    std::string m_sFirstName;
    std::string m_sLastName;
    bool operator==(const CProgCrew&) const = default;
};

// One channel of a line-up or of the guide store.
class CChannelData {
public:
    int m_nNumber = 0;        // channel number shown to the user
    int m_nEntry = 0;         // line-up entry value
    int m_nInputType = -1;    // input type of the tuner input (-1: not set)
    int m_nInputNumber = -1;  // input number (-1: not set)
    int m_nVideoCap = -1;     // capture device index of the channel (-1: not set)
    std::string m_sId;        // line-up channel id
    std::string m_sDigitalId; // digital channel id
    std::string m_sDesc;      // channel name
    std::string m_sImage;     // channel logo image
    std::string m_sMapId;     // the channel's id in the guide store
    std::string m_sProfile;   // tune profile name
    int m_nDigitalNumber = 0;
    int m_nSubChannel = -1;   // -1: the channel has none
    int m_nProgramNumber = 0; // program (service) number of a digital channel
    std::string m_sDesc2;     // other name
    std::string m_sAffiliate;
    int m_nMinorNumber = 0;
    int m_nFccNumber = 0;     // from the guide channel list only; not part of `tvindo`

    bool operator==(const CChannelData&) const = default;

    // The channel's key in the guide store: the map id when set, else the id.
    const std::string& GuideKey() const { return m_sMapId.empty() ? m_sId : m_sMapId; }

    // Appends `part` (text "0") and `channel` with every attribute to parent, or to the
    // root element when parent is null. An empty document is first given
    // "<?xml ...ISO-8859-1?>\r\n<emptyRoot/>" ("tvindo"; the recording information files
    // use "recordedindo"). Stored files (schedules, recording information) leave the
    // digital id out: it only means something to the TV control that tuned the channel.
    enum class DigitalId { Written, Left };
    void WriteXml(plat::xml::Document& doc, plat::xml::Node parent = {},
                  std::string_view emptyRoot = "tvindo",
                  DigitalId digitalId = DigitalId::Written) const;
    // Reads the `channel` child of parent (or of the root element). Absent attributes
    // leave their fields, except programnumber, which then becomes 0.
    void ReadXml(const plat::xml::Document& doc, plat::xml::Node parent = {},
                 ChannelAttrs which = ChannelAttrs::Shown);
};

// One guide programme.
class CProgData {
public:
    std::string m_sProgName;      // title
    std::string m_sProgDesc;      // description
    std::string m_sProgSubTitle;  // episode title
    std::vector<std::string> m_arCategories;
    std::string m_sProgRating;
    GuideTime m_start = 0;
    GuideTime m_end = 0;
    std::string m_sProgMpaaRating;
    std::string m_sProgStarRating;
    std::string m_sProgYear;
    std::string m_sProgSeriesID;  // the guide's series id
    int m_iRunTime = 0;
    int m_iFlags = 0;
    std::vector<CProgCrew> m_arCrew;
    int m_nIndex = -1;  // position in its channel's programme list; not written

    bool operator==(const CProgData&) const = default;

    // Copies every field, both lists and the index.
    void Assign(const CProgData& o) { *this = o; }

    // Appends `program` (title, description, subtitle, rating, mpaarating, starrating,
    // series, year, runtime, flags, start, end, genres/genre, crew/member) to parent or to
    // the root element, preparing an empty document as CChannelData::WriteXml does.
    void WriteXml(plat::xml::Document& doc, plat::xml::Node parent = {},
                  std::string_view emptyRoot = "tvindo") const;
    // Reads the `program` child of parent (or of the root element): each present child
    // sets its field; the category and crew lists are always refilled.
    void ReadXml(const plat::xml::Document& doc, plat::xml::Node parent = {});
};

// Owning arrays of records; FreeAll deletes every element.
struct CProgDataArray : std::vector<std::unique_ptr<CProgData>> {
    void FreeAll() { clear(); }
};

// A channel with its programmes (in start order).
struct CChannelTrans {
    CChannelData m_Channel;
    CProgDataArray m_arProgs;

    // Takes o's channel and appends a copy of each of its programmes.
    void CopyFrom(const CChannelTrans& o) {
        m_Channel = o.m_Channel;
        m_arProgs.reserve(m_arProgs.size() + o.m_arProgs.size());
        for (const auto& p : o.m_arProgs) {
            auto copy = std::make_unique<CProgData>();
            copy->Assign(*p);
            m_arProgs.push_back(std::move(copy));
        }
    }
};

// A line-up: its channels in order.
struct CChannelTransArray : std::vector<std::unique_ptr<CChannelTrans>> {
    void FreeAll() { clear(); }
    // The index of the first channel with that number; -1 when there is none.
    int FindChannel(int number) const;
    // The index of the first channel whose id is exactly id (letter case counts) and, unless
    // number is -1, whose number is number as well; -1 when there is none.
    int FindChannelByName(std::string_view id, int number = -1) const;
};

// A channel with one of its programmes: a guide cell, a details page, a booking source.
class CChanProgData {
public:
    CChanProgData() = default;
    CChanProgData(const CChanProgData&) = default;
    CChanProgData(CChanProgData&&) noexcept = default;
    CChanProgData& operator=(const CChanProgData&) = default;
    CChanProgData& operator=(CChanProgData&&) noexcept = default;
    virtual ~CChanProgData() = default;
    CChannelData m_Channel;
    CProgData m_Prog;
    std::string m_sLastTemplate;  // the last FormatText template and its result
    std::string m_sLastText;
    int m_nStatus = 0;

    // Copies channel, programme and status; the FormatText cache stays.
    void Assign(const CChanProgData& o) {
        m_Channel = o.m_Channel;
        m_Prog = o.m_Prog;
        m_nStatus = o.m_nStatus;
    }
};

// Carries the record's `tvindo` document (null when none).
class CChanProgDataEx : public CChanProgData {
public:
    std::shared_ptr<plat::xml::Document> m_pDoc;
};

// A row of the guide data provider.
class CChanProgDataEx2 : public CChanProgData {};

struct CChanProgArray : std::vector<std::unique_ptr<CChanProgDataEx2>> {
    void FreeAll() { clear(); }
};

// One scheduled recording.
class CRecItem {
public:
    enum { stUnknown = 0, stPending = 1, stRecording = 2, stPast = 3 };

    std::string m_sID;          // recording id (MakeId)
    GuideTime m_start = 0;      // start of the programme
    GuideTime m_end = 0;        // its end
    std::string m_sChannelID;   // line-up channel id (the channel's m_sId)
    std::string m_sProfile;     // line-up current when the booking was made
    std::string m_sChannelName;
    std::string m_sProgName;
    int m_nStatus = stUnknown;  // not written
    int m_nChannelNumber = 0;
    int m_nCapIndex = -1;       // capture device (tuner slot 0-9) that records
    std::string m_sChannelMapID;  // guide channel id (the channel's m_sMapId)
    CChannelData m_Channel;
    CProgData m_Prog;
    std::string m_sSeries;      // id of the series rule that made it; empty for a single booking
    bool m_bCanceled = false;   // kept so that the series rule does not book it again
    int m_nBeforeGap = 0;       // seconds recorded before the start
    int m_nAfterGap = 0;        // seconds recorded after the end

    bool operator==(const CRecItem&) const = default;

    // "%04d%02d%02d%02d%02d%s%02d": UTC year, month, day, hour and minute of the start,
    // the channel id and the capture index. Every program makes the same id, so a
    // booking is found again by it.
    void MakeId();
    static std::string MakeId(GuideTime start, const std::string& channelId, int capIndex);
};

// One series-recording rule.
class CSerItem {
public:
    enum { tmWeekly = 1, tmDaily = 2, tmWeekdays = 3 };
    enum { tpThisProgram = 1, tpAnyProgram = 2 };

    std::string m_sID;
    GuideTime m_start = 0;  // the programme the rule was made from
    GuideTime m_end = 0;
    std::string m_sChannelID;
    int m_nChannelNumber = 0;
    std::string m_sProfile;
    std::string m_sChannelName;
    std::string m_sProgName;
    int m_nCapIndex = 0;
    std::string m_sProgSeriesID;
    std::string m_sChannelMapID;
    int m_nOptions = 0;
    int m_nTime = 0;  // period
    int m_nType = 0;  // kind of rule
    int m_nBeforeGap = 0;
    int m_nAfterGap = 0;

    bool operator==(const CSerItem&) const = default;

    // "%02d%02d%02d%s%02d": UTC day, hour and minute of the start, the channel id and the
    // capture index.
    void MakeId();
};

// Inserts rec before the first record whose start is not earlier than its own (appends
// when there is none): lists stay in ascending start order, and of equal starts the one
// inserted later stands first.
void InsertByStart(std::vector<CRecItem>& list, CRecItem rec);
