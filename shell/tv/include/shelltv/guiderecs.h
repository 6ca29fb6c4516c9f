#pragma once
// The display records of the guide and schedule records: what a list row, a details page or
// an information window shows of a channel, a programme, a booking or a series rule.
//
// Each display record is the landed record (common/records) with the display operations of
// _CDataRec: its "[%name%]" variables, its type name and its picture. The frame's lists keep
// the plain records; providers hand out display records made from them and make them again
// when a list changes.
//
// Times are shown in the user's local wall-clock time of their own instant (guidetime.h):
// "Today" and the dates are local dates, and a span is the real number of minutes between
// its ends, also across a daylight-saving change.
//
// Each record reads the shell's state (schedules, series rules, capture devices, the TV) of
// its frame; a null frame is the application's main frame, and without any frame those
// variables are empty.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "design/datarec.h"
#include "records/records.h"

class CMainFrame;

// The type name of the scheduled-recordings list's rows.
inline constexpr const char* kSchedRecType = "TVSchedDataRec";

// The frame a record reads: the one given, else the application's main frame (null when
// there is neither).
CMainFrame* GuideRecFrame(CMainFrame* given);

// --- the steps the composite records share ------------------------------------------------
// Each replaces the variables it knows in text (a template whose variables may or may not
// be marked) and leaves every other variable in place.

// A channel's variables ("[%channame%]", "[%chandesc%]", "[%channumber%]", "[%subchaninfo%]" …).
void ExpandChannelText(const CChannelData& channel, std::string& text, CMainFrame* frame);
// A programme's variables ("[%progname%]", "[%program/title%]", "[%starttime%]" …).
void ExpandProgText(const CProgData& prog, std::string& text);
// The name of capture device index in the frame's device list; empty outside the list.
std::string CaptureDeviceName(const CMainFrame& frame, int index);
// The recording-priority list: the capture devices of the frame's tuner slots up to the first
// empty slot.
std::vector<int> RecordingPriority(const CMainFrame& frame);
// "[%shedtype%]" of a booking: "0" for a single booking or one whose rule is gone, else
// "1", "2" or "3" after its rule's period (weekly, daily, any other).
std::string BookingShedType(const CMainFrame& frame, const CRecItem& item);
// "[%subchaninfo%]" of a channel: the digital tuning of the channel the live-TV view shows
// now, as its TV control tells it; empty for any other channel.
std::string SubChannelInfo(const CMainFrame& frame, const CChannelData& channel);

// --- bookings and series rules -----------------------------------------------------------

// A scheduled recording (type "TVSchedDataRec").
class CRecItemRec : public _CDataRec, public CRecItem {
public:
    CRecItemRec() = default;
    explicit CRecItemRec(const CRecItem& item, CMainFrame* frame = nullptr) : CRecItem(item), m_pFrame(frame) {}
    std::string FormatText(std::string_view templ, int index) override;
    std::string GetRecType() override { return kSchedRecType; }
    CMainFrame* m_pFrame = nullptr;
};

// A series-recording rule: its "[%shedtype%]" is 4, 5 or 6 after its period, so one design
// text serves bookings and rules.
class CSerItemRec : public _CDataRec, public CSerItem {
public:
    CSerItemRec() = default;
    explicit CSerItemRec(const CSerItem& item, CMainFrame* frame = nullptr) : CSerItem(item), m_pFrame(frame) {}
    std::string FormatText(std::string_view templ, int index) override;
    CMainFrame* m_pFrame = nullptr;
};

// --- channels and programmes ---------------------------------------------------------------

// A channel alone. Its text replaces its variables only (no optional blocks); its picture
// ("[%image%]", "[%chanimage%]") is the guide channel's logo, else its own.
class CChannelRec : public _CDataRec, public CChannelData {
public:
    CChannelRec() = default;
    explicit CChannelRec(const CChannelData& c, CMainFrame* frame = nullptr) : CChannelData(c), m_pFrame(frame) {}
    std::string FormatText(std::string_view templ, int index) override;
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int value,
                                                bool& bKept) override;
    CMainFrame* m_pFrame = nullptr;
};
// The picture of CChannelRec::GetImage for any channel record.
std::shared_ptr<const plat::Image> ChannelImage(const CChannelData& channel, CMainFrame* frame,
                                                std::string_view name, bool& bKept);

// A programme alone; its text replaces its variables only.
class CProgRec : public _CDataRec, public CProgData {
public:
    CProgRec() = default;
    explicit CProgRec(const CProgData& p) : CProgData(p) {}
    std::string FormatText(std::string_view templ, int index) override;
};

// --- a channel with one of its programmes ---------------------------------------------------

// The text of a guide cell, a details page or a booking source: the programme's and the
// channel's variables, then the booking and TV states ("[%tvstatus%]", "[%tvshedtype%]",
// "[%recstatus%]" …), optional blocks resolved. The last text is kept for the same template
// until the frame's schedules, series rules or TV state change, or the record's own state.
class CChanProgRecBase : public _CDataRec {
public:
    std::string FormatText(std::string_view templ, int index) override;
    // The channel's picture, else the programme's (none).
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int value,
                                                bool& bKept) override;
    CMainFrame* m_pFrame = nullptr;

protected:
    // The record's channel and programme (the derived class's landed record).
    virtual CChanProgData& Data() = 0;
    // A derived record's own variables, replaced before the programme's and the channel's,
    // and the state of its own that they show (a kept text is made again when it changes).
    virtual void ExpandOwnText(std::string& text) { (void)text; }
    virtual uint64_t OwnStamp() const { return 0; }
    // The state the kept text was made for.
    uint64_t m_nLastStamp = 0;
};

// The guide record of a details page or a selection.
class CChanProgRec : public CChanProgRecBase, public CChanProgData {
public:
    CChanProgRec() = default;
    explicit CChanProgRec(const CChanProgData& o, CMainFrame* frame = nullptr) {
        Assign(o);
        m_pFrame = frame;
    }

protected:
    CChanProgData& Data() override { return *this; }
};

// A row of the guide data provider: the same texts.
class CChanProgEx2Rec : public CChanProgRecBase, public CChanProgDataEx2 {
public:
    CChanProgEx2Rec() = default;
    explicit CChanProgEx2Rec(const CChanProgData& o, CMainFrame* frame = nullptr) {
        Assign(o);
        m_pFrame = frame;
    }

protected:
    CChanProgData& Data() override { return *this; }
};

// A guide record with its `tvindo` document: the channel's names and number, the booking
// state and "[%status%]" (airs now) of its own, and every other variable looked up in the
// document:
//   "[%title%]"                 the first "title" element under the root
//   "[%program/genres/genre%]"  every node the path selects, one a line
//   "[%program/crew/member[%firstname%] [%lastname%]%]"
//                               each node through the label template (its child elements)
//   "[%#%2program/title%]"      each line carries the styled-text mark ("#%2", "#!12")
// "/year" dates show in the locale's date form, "/start" and "/end" times in local time.
// A lookup that gives exactly "0" shows nothing. No picture.
class CChanProgExRec : public _CDataRec, public CChanProgDataEx {
public:
    CChanProgExRec() = default;
    explicit CChanProgExRec(const CChanProgData& o, CMainFrame* frame = nullptr) : m_pFrame(frame) { Assign(o); }
    std::string FormatText(std::string_view templ, int index) override;
    CMainFrame* m_pFrame = nullptr;
    // The lookup of one variable name in the document (empty without a document).
    std::string LookupDocument(std::string_view name) const;

private:
    uint64_t m_nLastStamp = 0;
};
