/*
 * Turns channels, programmes, bookings and series rules into display text by replacing "[%name%]"
 * variables in a template, and finds channel pictures. The FormatText methods let the base class
 * expand first and then replace by fixed names through the Expand helpers, except the
 * document-backed record, which walks the text and looks up each variable it meets. The two
 * records that join a channel with a programme keep their last text and reuse it while the
 * template and a stamp of state, status and day stay the same. Values that need the main frame
 * fall back to "0" or nothing when there is none.
 */
#include "shelltv/guiderecs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/templates.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/xml/dom.h"
#include "records/guidetime.h"
#include "shelltv/epgview.h"
#include "tvctrl/ztvctrl_ids.h"

namespace {

// Replaces every occurrence of the variable name in text by value(), which is asked only
// when the text holds the variable.
template <class F>
void Put(std::string& text, std::string_view name, F&& value) {
    if (text.find(name) == std::string::npos) return;
    // Later Put calls see the inserted value as part of the text, and a name replaced here is gone
    // for them, so the order of calls decides which source supplies a variable.
    text = plat::replaceAll(text, name, value());
}

bool HasAny(const std::string& text, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return text.find(n) != std::string::npos; });
}

// Marks the template's variables unless the caller did (the panel painter marks and
// resolves itself); true when this record resolves the optional blocks at the end.
bool BeginTemplate(std::string& text) {
    // A single mark anywhere counts as a fully marked template; the false result then leaves the
    // optional blocks to whoever marked it.
    if (text.find("^s[%") != std::string::npos) return false;
    MarkTemplateVariables(text);
    return true;
}

std::string Number(int n) { return std::to_string(n); }
std::string NumberOrEmpty(int n) { return n == 0 ? std::string() : std::to_string(n); }

// The local calendar day of a guide time, comparable with another's.
int LocalDay(GuideTime t) {
    const plat::LocalTime lt = GuideToLocal(t);
    // 5 March 2024 gives 20240305, so the numbers order days as well as tell them apart.
    return lt.year * 10000 + lt.month * 100 + lt.day;
}
bool IsToday(GuideTime t) { return LocalDay(t) == LocalDay(GuideNow()); }

std::string TimeOrEmpty(GuideTime t) { return t == 0 ? std::string() : FormatShortTime(t); }
std::string DateOrEmpty(GuideTime t) { return t == 0 ? std::string() : FormatShortDate(t); }

// The real minutes between both ends, seconds dropped; empty unless both are set.
std::string Duration(GuideTime start, GuideTime end) {
    if (start == 0 || end == 0) return {};
    // Whole minutes only: a span of 3659 seconds gives "60".
    return std::to_string((end - start) / 60);
}

// "[%enddate%]": nothing when the end falls on today or on the start's day.
std::string EndDate(GuideTime start, GuideTime end) {
    if (end == 0) return {};
    const int day = LocalDay(end);
    // A programme from Monday 23:00 to Tuesday 01:00 shows Tuesday's date when viewed on Monday,
    // and nothing when viewed on Tuesday itself. A start of 0 means unknown and is not compared.
    if (day == LocalDay(GuideNow()) || (start != 0 && day == LocalDay(start))) return {};
    return FormatShortDate(end);
}

// The period digit of a rule: 1 weekly, 2 daily, 3 any other, plus base.
std::string PeriodType(int time, int base) {
    // Bookings pass base 0 and get 1 to 3, rules pass 3 and get 4 to 6, so the digit also tells
    // the two apart: a daily rule gives 3 + 2 = "5".
    return std::to_string(base + (time == CSerItem::tmWeekly ? 1 : time == CSerItem::tmDaily ? 2 : 3));
}

const CRecItem* ScheduleOf(const CMainFrame& f, const CChanProgData& d) {
    return f.ScheduleAt(f.FindSchedule(d.m_Channel.GuideKey(), d.m_Prog.m_start, d.m_Prog.m_end, true));
}

std::string TVShedType(const CMainFrame& f, const CChanProgData& d) {
    const std::string& key = d.m_Channel.GuideKey();
    // The series is asked first, so a programme covered by both a series rule and a booking
    // answers "2"; "1" means a booking alone.
    if (f.FindSeries(key, d.m_Prog.m_start, d.m_Prog.m_end, true) >= 0) return "2";
    if (f.FindSchedule(key, d.m_Prog.m_start, d.m_Prog.m_end, true) >= 0) return "1";
    return "0";
}

// The guide grid's filter as its row texts show it.
std::string GuideGridFilterName(const CEPGView& grid) { return grid.m_sFilterName; }
std::string GuideGridFilterValue(const CEPGView& grid) { return grid.m_sFilterValue; }

bool TVRuns(const CMainFrame& f) {
    return f.m_pTVView && f.m_pTVView->HasWindow() && f.m_pTVView->m_bHasTVControl;
}

// The frame's state a kept text depends on, the record's own state, and today's date (the
// texts say "Today" or leave today's date out).
uint64_t Stamp(CMainFrame* f, int status) {
    const uint64_t frame = f ? f->GuideStateStamp() : 0;
    // The sum may wrap, which does no harm because stamps are only compared for equality. Anything
    // else a kept text comes to depend on has to enter the stamp too, or the old text would be
    // shown again.
    return (frame * 1000003u + static_cast<uint32_t>(status)) * 100000007u +
           static_cast<uint32_t>(LocalDay(GuideNow()));
}

// Cuts the styled-text mark off a document path (see CChanProgExRec): the mark found by the
// last rule that applies.
std::string CutItemPrefix(std::string& path) {
    std::string prefix;
    // At the start the mark is "#%" and one more character, three in all.
    if (path.size() >= 3 && path.compare(0, 2, "#%") == 0) {
        prefix = path.substr(0, 3);
        path.erase(0, 3);
    }
    // Here the mark is "#!" with the digits that follow: "#!12a/b" leaves the path "a/b" and
    // returns "#!12".
    if (path.compare(0, 2, "#!") == 0) {
        size_t end = 2;
        while (end < path.size() && std::isdigit(static_cast<unsigned char>(path[end]))) ++end;
        prefix = path.substr(0, end);
        path.erase(0, end);
    }
    // The search starts at 1, so this is a mark behind the path, taken to the end of the text:
    // "a/b#%3" leaves "a/b" and returns "#%3". It replaces a prefix found above, though that one
    // stays cut off the path.
    if (const size_t inner = path.find("#%", 1); inner != std::string::npos && inner > 0) {
        prefix = path.substr(inner);
        path.erase(inner);
    }
    return prefix;
}

std::string WithoutMarks(std::string_view s) { return plat::replaceAll(plat::replaceAll(s, "^s", ""), "^e", ""); }

// The label template filled from the node's child elements; variables that name no child
// are removed.
std::string FillLabel(const std::string& label, const plat::xml::Node& node) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t open = label.find("[%", pos);
        if (open == std::string::npos) break;
        const size_t close = label.find("%]", open + 2);
        // An unclosed variable ends the loop with pos still before it, so it is copied unchanged
        // with the rest of the label.
        if (close == std::string::npos) break;
        out.append(label, pos, open - pos);
        const std::string name = label.substr(open + 2, close - open - 2);
        // With only a child a holding "X", the label "[%a%], [%b%]" becomes "X, ": the text
        // between variables stays even when a value is missing.
        if (const plat::xml::Node child = node.firstChildElement(name)) out += child.text();
        pos = close + 2;
    }
    out.append(label, pos, std::string::npos);
    return out;
}

// Accepts texts that begin like "20240305 19:30"; characters after the fourteenth are not looked
// at. Callers test this before they hand the text to ParseGuideDateTime.
bool IsGuideDateTime(const std::string& s) {
    if (s.size() < 14 || s[8] != ' ' || s[11] != ':') return false;
    for (size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 10u, 12u, 13u})
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// A node's text as a path shows it: dates and times of the guide in the user's forms.
std::string NodeText(const std::string& path, const plat::xml::Node& node, const plat::xml::Node& root) {
    std::string text = node.text();
    // The form is chosen by what the path contains, not by the node's own name. A text that does
    // not have the expected layout is returned as it is.
    if (path.find("/year") != std::string::npos) {
        // Only a full date such as "2024-03-05" is reformatted; a bare "2024" falls through
        // unchanged.
        if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
            const std::string d = FormatLocaleDate(std::atoi(text.substr(0, 4).c_str()),
                                                   std::atoi(text.substr(5, 2).c_str()),
                                                   std::atoi(text.substr(8, 2).c_str()));
            if (!d.empty()) return d;
        }
        return text;
    }
    if (path.find("/start") != std::string::npos && IsGuideDateTime(text)) {
        const GuideTime t = ParseGuideDateTime(text);
        if (t < 0) return text;
        if (IsToday(t)) return "Today  " + FormatShortTime(t);
        return FormatShortDate(t) + " " + FormatShortTime(t);
    }
    if (path.find("/end") != std::string::npos && IsGuideDateTime(text)) {
        const GuideTime t = ParseGuideDateTime(text);
        if (t < 0) return text;
        const int day = LocalDay(t);
        // In this function a negative time means none or unreadable, unlike the records' own
        // times, where 0 means unset.
        GuideTime start = -1;
        if (const plat::xml::Node s = root.selectSingleNode("program/start"); s && IsGuideDateTime(s.text()))
            start = ParseGuideDateTime(s.text());
        // The date is left out under the same rule as in EndDate, but the time is always shown.
        if (day == LocalDay(GuideNow()) || (start >= 0 && day == LocalDay(start))) return FormatShortTime(t);
        return FormatShortDate(t) + " " + FormatShortTime(t);
    }
    return text;
}

// The end of the variable that starts at open ("[%"), nested variables included; npos when
// it does not end.
size_t VariableEnd(const std::string& text, size_t open) {
    // Counts open variables so that an inner "%]" does not end the outer one: in "[%a^s[%b%]%]"
    // the depth goes 1, 2, 1, 0 and the result is 10, the position of the last "%]" itself, not
    // the one behind it.
    int depth = 0;
    for (size_t i = open; i + 1 < text.size(); ++i) {
        if (text.compare(i, 2, "[%") == 0) {
            ++depth;
            // Steps over the whole pair; otherwise the "%" of "[%]" would be used twice, as an
            // opening and as a closing.
            ++i;
        } else if (text.compare(i, 2, "%]") == 0) {
            if (--depth == 0) return i;
            ++i;
        }
    }
    return std::string::npos;
}

}  // namespace

// The given frame wins over the application's main window. The result is null when there is no
// application or no main window yet, so callers have to test it.
CMainFrame* GuideRecFrame(CMainFrame* given) {
    if (given) return given;
    CKetTVPVRApp* app = GetApp();
    return app ? app->m_pMainWnd.get() : nullptr;
}

// --- shared steps --------------------------------------------------------------------------

std::string CaptureDeviceName(const CMainFrame& frame, int index) {
    // Negative indexes stand for no device and are kept away from GetAt; an index without a device
    // also ends in an empty name.
    const CCaptureDevice* d = index >= 0 ? frame.m_capDevices.GetAt(index) : nullptr;
    if (!d) return {};
    return d->m_sDisplayName.empty() ? d->m_sDeviceName : d->m_sDisplayName;
}

std::vector<int> RecordingPriority(const CMainFrame& frame) {
    std::vector<int> out;
    for (int device : frame.m_arTunerOrder) {
        // The first -1 ends the order; entries behind it are not devices to use.
        if (device == -1) break;
        out.push_back(device);
    }
    return out;
}

std::string BookingShedType(const CMainFrame& frame, const CRecItem& item) {
    if (item.m_sSeries.empty()) return "0";
    for (const CSerItem& r : frame.m_arSeries)
        if (r.m_sID == item.m_sSeries) return PeriodType(r.m_nTime, 0);
    // The booking names a series whose rule is no longer in the list, so it counts as a single
    // booking.
    return "0";
}

std::string SubChannelInfo(const CMainFrame& frame, const CChannelData& channel) {
    const CTVView* tv = frame.m_pTVView.get();
    if (!tv || !tv->HasWindow() || !tv->m_pTVCtrl) return {};
    const CCaptureDevice* d = frame.m_capDevices.GetAt(tv->m_nCapIndex);
    // The tuner can only tell about the channel it is on, so any other channel gets an empty text,
    // as does a device that is not digital.
    if (!d || !d->m_bDigital || tv->m_curChannel.m_sId != channel.m_sId) return {};
    int32_t major = 0, minor = 0, count = 0;
    std::string network;
    if (plat::failed(plat::invokeHelper<plat::Variant>(tv->m_pTVCtrl.get(), ztvctrl_id::kGetTuneDigitalInfo,
                                                       plat::InvokeKind::Method, nullptr, &major, &minor, &count,
                                                       &network)))
        return {};
    // A major number of 0 means nothing is tuned in. If minor, count and network are empty as
    // well, there is nothing to report and the text stays empty.
    if (major == 0) {
        if (minor == 0 && count == 0) return network.empty() ? std::string() : "No Signal";
        return "No Signal";
    }
    if (major < 1000) {
        // Major 7, minor 1 and count 3 give "D7-1/3". The network name follows only when the
        // channel has no description of its own.
        std::string s = plat::strprintf("D%d-%d/%d", major, minor, count);
        if (!network.empty() && channel.m_sDesc.empty()) s += " " + network;
        return s;
    }
    // From 1000 on the numbers are not shown; the network name stands in for a missing
    // description.
    return channel.m_sDesc.empty() ? network : std::string();
}

void ExpandChannelText(const CChannelData& c, std::string& text, CMainFrame* frame) {
    Put(text, "[%channame%]", [&] { return c.m_sId; });
    Put(text, "[%chandesc%]", [&] { return c.m_sDesc; });
    Put(text, "[%chanfilldesc%]", [&] { return c.m_sDesc2; });
    Put(text, "[%chanaffiliate%]", [&] { return c.m_sAffiliate; });
    Put(text, "[%channumber%]", [&] {
        // A channel named by its number shows the number once.
        std::string n = c.m_nNumber != 0 && c.m_nNumber < 10000 ? Number(c.m_nNumber) : std::string();
        // The text is already empty for number 0 and from 10000 on. Number 12 with the description
        // "12" gives nothing, with "News" it gives "12".
        return n == c.m_sDesc ? std::string() : n;
    });
    Put(text, "[%chandnumber%]", [&] { return NumberOrEmpty(c.m_nDigitalNumber); });
    Put(text, "[%chandmapid%]", [&] { return c.m_sMapId; });
    Put(text, "[%chanprofile%]", [&] { return c.m_sProfile; });
    Put(text, "[%chanentry%]", [&] { return NumberOrEmpty(c.m_nEntry); });
    // This asks the running TV control, so it is worked out only for templates that show it.
    Put(text, "[%subchaninfo%]", [&] {
        CMainFrame* f = GuideRecFrame(frame);
        return f ? SubChannelInfo(*f, c) : std::string();
    });
    Put(text, "[%chansubnumber%]", [&] { return c.m_nSubChannel > 1 ? Number(c.m_nSubChannel) : std::string(); });
}

void ExpandProgText(const CProgData& p, std::string& text) {
    // Where two names are listed, the second is the path the document-backed record looks up, so a
    // template written with paths works for both kinds of record.
    for (const char* name : {"[%progname%]", "[%program/title%]"})
        Put(text, name, [&] { return plat::trim(p.m_sProgName, " "); });
    for (const char* name : {"[%progdesc%]", "[%program/description%]"}) Put(text, name, [&] { return p.m_sProgDesc; });
    for (const char* name : {"[%subtitle%]", "[%program/subtitle%]"}) Put(text, name, [&] { return p.m_sProgSubTitle; });
    for (const char* name : {"[%rating%]", "[%program/rating%]"}) Put(text, name, [&] { return p.m_sProgRating; });
    Put(text, "[%mpaarating%]", [&] { return p.m_sProgMpaaRating; });
    for (const char* name : {"[%stars%]", "[%program/starrating%]"}) Put(text, name, [&] { return p.m_sProgStarRating; });
    for (const char* name : {"[%year%]", "[%program/year%]"}) Put(text, name, [&] { return p.m_sProgYear; });
    for (const char* name : {"[%category%]", "[%program/genres/genre%]"}) {
        Put(text, name, [&] {
            std::string all;
            // Joins the categories with commas and no blanks, as in "Drama,Crime".
            for (const std::string& c : p.m_arCategories) all += (all.empty() ? "" : ",") + c;
            return all;
        });
    }
    // Spares the local time conversions for templates without times. A time variable added below
    // must be listed here too, or it stays unreplaced in a template that holds no other.
    if (!HasAny(text, {"[%starttime%]", "[%startdate%]", "[%program/start%]", "[%endtime%]", "[%program/end%]",
                       "[%enddate%]", "[%duration%]"}))
        return;
    const std::string startTime = TimeOrEmpty(p.m_start);
    // Left empty for today, so that the time stands alone.
    const std::string startDate = p.m_start == 0 || IsToday(p.m_start) ? std::string() : FormatShortDate(p.m_start);
    Put(text, "[%starttime%]", [&] { return startTime; });
    Put(text, "[%startdate%]", [&] { return startDate; });
    Put(text, "[%program/start%]", [&] { return startDate + " " + startTime; });
    for (const char* name : {"[%endtime%]", "[%program/end%]"}) Put(text, name, [&] { return TimeOrEmpty(p.m_end); });
    Put(text, "[%enddate%]", [&] { return EndDate(p.m_start, p.m_end); });
    Put(text, "[%duration%]", [&] { return Duration(p.m_start, p.m_end); });
}

// --- bookings and rules ------------------------------------------------------------------------

namespace {

// The variables bookings and rules share: their channel, title, times, span and device.
template <class Entry>
void ExpandEntryText(const Entry& e, std::string& s, CMainFrame* f) {
    Put(s, "[%channame%]", [&] { return e.m_sChannelID; });
    Put(s, "[%chandesc%]", [&] { return e.m_sChannelName; });
    Put(s, "[%progname%]", [&] { return e.m_sProgName; });
    Put(s, "[%starttime%]", [&] { return TimeOrEmpty(e.m_start); });
    Put(s, "[%endtime%]", [&] { return TimeOrEmpty(e.m_end); });
    Put(s, "[%duration%]", [&] { return Duration(e.m_start, e.m_end); });
    Put(s, "[%channumber%]", [&] { return NumberOrEmpty(e.m_nChannelNumber); });
    // Device 0 is a valid index, so it is written as "0" where other numbers would be left empty.
    Put(s, "[%devicenum%]", [&] { return Number(e.m_nCapIndex); });
    Put(s, "[%devicename%]", [&] { return f ? CaptureDeviceName(*f, e.m_nCapIndex) : std::string(); });
}

}  // namespace

std::string CRecItemRec::FormatText(std::string_view templ, int index) {
    std::string s(templ);
    // Marking has to happen while the variables still stand in the text, and resolving after the
    // last replacement, hence the first and last steps.
    const bool resolve = BeginTemplate(s);
    s = _CDataRec::FormatText(s, index);
    CMainFrame* f = GuideRecFrame(m_pFrame);
    ExpandEntryText(*this, s, f);
    Put(s, "[%status%]", [&] { return Number(m_nStatus); });
    // A booking for today says so in words, while a programme's start date is left empty then.
    Put(s, "[%startdate%]", [&] {
        if (m_start == 0) return std::string();
        return IsToday(m_start) ? std::string("Today") : FormatShortDate(m_start);
    });
    Put(s, "[%enddate%]", [&] { return EndDate(m_start, m_end); });
    Put(s, "[%shedtype%]", [&] { return f ? BookingShedType(*f, *this) : std::string("0"); });
    if (resolve) ResolveOptionalBlocks(s);
    return s;
}

std::string CSerItemRec::FormatText(std::string_view templ, int index) {
    std::string s(templ);
    const bool resolve = BeginTemplate(s);
    s = _CDataRec::FormatText(s, index);
    ExpandEntryText(*this, s, GuideRecFrame(m_pFrame));
    // A rule's dates: no "Today", and the end's date also on the start's day.
    Put(s, "[%startdate%]", [&] { return DateOrEmpty(m_start); });
    Put(s, "[%enddate%]", [&] { return DateOrEmpty(m_end); });
    Put(s, "[%shedtype%]", [&] { return PeriodType(m_nTime, 3); });
    if (resolve) ResolveOptionalBlocks(s);
    return s;
}

// --- channels and programmes ---------------------------------------------------------------------

std::string CChannelRec::FormatText(std::string_view templ, int index) {
    // Neither marks the template nor resolves optional blocks; whoever passes a template with such
    // blocks has to do both.
    std::string s = _CDataRec::FormatText(templ, index);
    ExpandChannelText(*this, s, m_pFrame);
    return s;
}

std::shared_ptr<const plat::Image> ChannelImage(const CChannelData& channel, CMainFrame* frame,
                                                std::string_view name, bool& bKept) {
    if (name != "[%image%]" && name != "[%chanimage%]") return nullptr;
    CMainFrame* f = GuideRecFrame(frame);
    if (!f) return nullptr;
    try {
        std::shared_ptr<const plat::Image> image;
        // The picture of the guide channel mapped to this one goes first. The channel's own is
        // used when no id is mapped, no guide channel matches, or the match yields no picture.
        if (!channel.m_sMapId.empty()) {
            for (const auto& g : f->m_arGuideChannels)
                if (g && plat::iequals(g->m_Channel.m_sId, channel.m_sMapId)) {
                    if (!g->m_Channel.m_sImage.empty()) image = f->GetSharedImage(g->m_Channel.m_sImage, false);
                    // Ids are taken as unique: the first match ends the search even if it has no
                    // picture.
                    break;
                }
        }
        if (!image && !channel.m_sImage.empty()) image = f->GetSharedImage(channel.m_sImage, false);
        // Set only together with a picture; otherwise the caller's value is left as it was.
        if (image) bKept = true;
        return image;
    } catch (const std::exception&) {
        return nullptr;  // a picture that fails to load is no picture
    }
}

std::shared_ptr<const plat::Image> CChannelRec::GetImage(std::string_view name, std::string_view, int,
                                                         bool& bKept) {
    return ChannelImage(*this, m_pFrame, name, bKept);
}

std::string CProgRec::FormatText(std::string_view templ, int index) {
    std::string s = _CDataRec::FormatText(templ, index);
    ExpandProgText(*this, s);
    return s;
}

// --- a channel with its programme ------------------------------------------------------------------

std::string CChanProgRecBase::FormatText(std::string_view templ, int index) {
    CChanProgData& d = Data();
    CMainFrame* f = GuideRecFrame(m_pFrame);
    // Of the record's own data only the status is in Stamp; what else a derived record depends on
    // has to come through OwnStamp.
    const uint64_t stamp = Stamp(f, d.m_nStatus) ^ OwnStamp();
    // An empty kept text counts as nothing kept, so a template that comes out empty is worked out
    // again on each call.
    if (templ == d.m_sLastTemplate && !d.m_sLastText.empty() && stamp == m_nLastStamp) return d.m_sLastText;
    d.m_sLastTemplate = std::string(templ);
    std::string s(templ);
    const bool resolve = BeginTemplate(s);
    s = _CDataRec::FormatText(s, index);
    // Runs before the shared expansions, which gives the derived record first claim on a variable
    // they would also fill.
    ExpandOwnText(s);
    ExpandProgText(d.m_Prog, s);
    ExpandChannelText(d.m_Channel, s, f);
    Put(s, "[%tvstatus%]", [&] {
        if (!f) return std::string("0");
        int state = f->m_nLastTVState;
        // State 2 is raised to 3 for the one channel number the TV view is on, so its row can look
        // different from the others.
        if (state == 2 && TVRuns(*f) && f->m_pTVView->m_nCurChannel == d.m_Channel.m_nNumber) state = 3;
        return Number(state);
    });
    Put(s, "[%tvshedtype%]", [&] { return f ? TVShedType(*f, d) : std::string("0"); });
    // Three variables share this one search, which is skipped when the text holds none of them. A
    // booking is found only with a frame, which is why the lines below use f without testing it
    // again.
    const CRecItem* booking = f && HasAny(s, {"[%devicename%]", "[%shedtype%]", "[%recstatus%]"}) ? ScheduleOf(*f, d)
                                                                                                   : nullptr;
    Put(s, "[%devicename%]", [&] { return booking ? CaptureDeviceName(*f, booking->m_nCapIndex) : std::string(); });
    Put(s, "[%shedtype%]", [&] { return booking ? BookingShedType(*f, *booking) : std::string("0"); });
    Put(s, "[%recstatus%]", [&] { return Number(booking ? booking->m_nStatus : 0); });
    Put(s, "[%status%]", [&] { return Number(d.m_nStatus); });
    // Without a guide grid window both filter variables stay in the text as they are.
    if (f && f->m_pEPGView && f->m_pEPGView->exists()) {
        Put(s, "[%filter_name%]", [&] { return GuideGridFilterName(*f->m_pEPGView); });
        Put(s, "[%filter_value%]", [&] {
            std::string v = GuideGridFilterValue(*f->m_pEPGView);
            return v.empty() ? f->Translate("@All") : v;
        });
    }
    if (resolve) ResolveOptionalBlocks(s);
    d.m_sLastText = s;
    m_nLastStamp = stamp;
    return s;
}

std::shared_ptr<const plat::Image> CChanProgRecBase::GetImage(std::string_view name, std::string_view arg, int value,
                                                              bool& bKept) {
    (void)arg, (void)value;
    // A programme has no picture of its own: the channel's is the record's.
    return ChannelImage(Data().m_Channel, m_pFrame, name, bKept);
}

// --- with its document ------------------------------------------------------------------------------

std::string CChanProgExRec::LookupDocument(std::string_view nameView) const {
    if (!m_pDoc) return {};
    const plat::xml::Node root = m_pDoc->documentElement();
    if (!root) return {};
    std::string name(nameView);
    // A name without a slash is a direct child of the root element and gives its plain text, with
    // no date forms and no label.
    if (name.find('/') == std::string::npos) {
        const plat::xml::Node n = root.firstChildElement(name);
        return n ? n.text() : std::string();
    }
    std::string path = name, label;
    // A marked variable inside the name starts a label: "a/b^s[%c%]^e" splits into the path "a/b"
    // and the label "[%c%]". Adding 2 skips the "^s" but keeps the bracket, and the other marks
    // are removed so they do not end up in the output.
    if (const size_t mark = name.find("^s["); mark != std::string::npos) {
        path = name.substr(0, mark);
        label = plat::trim(WithoutMarks(name.substr(mark + 2)));
    }
    // The mark has to come off even when no label uses it, because the path is selected from the
    // document next.
    const std::string prefix = CutItemPrefix(path);
    std::string out;
    bool first = true;
    for (const plat::xml::Node& node : root.selectNodes(path)) {
        // One line per node. The flag is used instead of testing out, so that an empty first node
        // still keeps its line.
        if (!first) out += "\r\n";
        first = false;
        out += label.empty() ? NodeText(path, node, root) : prefix + FillLabel(label, node);
    }
    return out;
}

std::string CChanProgExRec::FormatText(std::string_view templ, int index) {
    const GuideTime now = GuideNow();
    // Both ends count as airing. The status is set before the stamp is taken, so a kept text
    // expires when the programme begins or ends.
    m_nStatus = m_Prog.m_start <= now && m_Prog.m_end >= now ? 1 : 0;
    CMainFrame* f = GuideRecFrame(m_pFrame);
    const uint64_t stamp = Stamp(f, m_nStatus);
    if (templ == m_sLastTemplate && !m_sLastText.empty() && stamp == m_nLastStamp) return m_sLastText;
    m_sLastTemplate = std::string(templ);
    std::string s(templ);
    const bool resolve = BeginTemplate(s);
    s = _CDataRec::FormatText(s, index);
    const CChannelData& c = m_Channel;
    // The variables of the record itself; every other one is the document's.
    auto value = [&](std::string_view name) -> std::string {
        if (name == "channame") return c.m_sId;
        if (name == "chandesc") return c.m_sDesc;
        if (name == "chanfilldesc") return c.m_sDesc2;
        if (name == "chanaffiliate") return c.m_sAffiliate;
        // Unlike in ExpandChannelText, numbers from 10000 on are shown here, as is one equal to
        // the description.
        if (name == "channumber") return NumberOrEmpty(c.m_nNumber);
        if (name == "tvshedtype") return f ? TVShedType(*f, *this) : std::string("0");
        if (name == "status") return Number(m_nStatus);
        std::string v = LookupDocument(name);
        // A "0" in the document counts as no value.
        return v == "0" ? std::string() : v;
    };
    for (size_t pos = 0;;) {
        const size_t open = s.find("[%", pos);
        if (open == std::string::npos) break;
        // Nested variables belong to the outer name and are passed on whole, since LookupDocument
        // reads them as the label.
        const size_t close = VariableEnd(s, open);
        if (close == std::string::npos) break;
        // The name is a view into s, so the value has to be complete before the replacement below
        // changes s.
        const std::string v = value(std::string_view(s).substr(open + 2, close - open - 2));
        s.replace(open, close + 2 - open, v);
        // Continues behind the inserted value, so a "[%" that comes from the document is shown and
        // not expanded.
        pos = open + v.size();
    }
    if (resolve) ResolveOptionalBlocks(s);
    m_sLastText = s;
    m_nLastStamp = stamp;
    return s;
}
