/*
 * Shows the schedule list and carries out bookings and cancellations for one request. The actions
 * turn link positions into a channel and programme or a list entry, build or copy a schedule
 * record, and then deal with the recording service and the schedule file through the shared
 * ScheduleContext. After a successful file update the request's list is replaced by what the
 * update returned, so a page drawn afterwards from that list shows the new state. A booking writes
 * the file before it notifies the service, while a cancellation tells the service first.
 */
#include "schedule_pages.h"

#include <algorithm>

#include "http_util.h"
#include "pages.h"
#include "records/guidetime.h"
#include "records/schedules.h"
#include "tv/TunerSettings.h"
#include "tv/TvPaths.h"

namespace ndxweb {

namespace {

// Any number other than 0, 1 or 2 reads as Done.
const char* stateText(int state) {
    switch (state) {
    case 0: return "Processing";
    case 1: return "Waiting";
    case 2: return "Recording";
    default: return "Done";
    }
}

// width is copied as given, so it can be a plain number such as "50" or a percentage. text is
// written as HTML, and data put into it must be escaped before the call.
HtmlCell cell(const char* width, std::string text) {
    HtmlCell c;
    c.cls = "TVShedCell";
    c.width = width;
    c.text = std::move(text);
    return c;
}

std::string when(int64_t t) { return HtmlEscape(FormatShortDate(t)) + " " + HtmlEscape(FormatShortTime(t)); }

// The guide channel of a line-up channel, matched on its key exactly.
const CChannelTrans* exactGuideChannel(const GuideSnapshot& g, const CChannelData& ch) {
    const std::string& key = ch.GuideKey();
    for (const auto& c : g.guide)
        if (c->m_Channel.m_sId == key)
            return c.get();
    return nullptr;
}

// Channel id, start and end together identify a schedule here; the device is not compared.
// Finding, counting and removing all go through this test, so they agree on what counts as the
// same schedule.
bool matches(const CRecItem& r, const std::string& channelId, int64_t start, int64_t end) {
    return r.m_sChannelID == channelId && r.m_start == start && r.m_end == end;
}

long countMatches(const std::vector<CRecItem>& list, const std::string& channelId, int64_t start, int64_t end) {
    return std::count_if(list.begin(), list.end(), [&](const CRecItem& r) { return matches(r, channelId, start, end); });
}

// Cancels at the recording service, then removes one schedule from the file. The service
// may have removed it itself already: the file then holds fewer copies than the list the
// request read, and is left alone.
void cancelAndRemove(ScheduleContext& ctx, const CRecItem& target, int capIndex, const std::string& id) {
    if (!ctx.recorder.Attached())
        return;
    // The service is told before the file is touched, which gives it the chance to remove the
    // entry itself. The count below comes from the list read earlier and so still includes that
    // entry.
    ctx.recorder.Cancel(capIndex, id);
    const long seen = countMatches(ctx.list, target.m_sChannelID, target.m_start, target.m_end);
    std::vector<CRecItem> fresh;
    const auto res = CScheduleFiles(ctx.dataFolder + "/Guide").UpdateSchedules(
        [&](std::vector<CRecItem>& file) {
            // If the list had two equal schedules and the file now has one, a copy is already gone
            // and removing another would cancel too much. With two still in the file, the first is
            // removed.
            if (countMatches(file, target.m_sChannelID, target.m_start, target.m_end) < seen)
                return false;
            return RemoveSchedule(file, target.m_sChannelID, target.m_start, target.m_end);
        },
        &fresh);
    // A failed update leaves the request's list as it was.
    if (res.ok())
        ctx.list = std::move(fresh);
}

// Turns link positions into pointers that point into the guide snapshot, so they are valid as long
// as it is. Returns false for a position out of range or a channel without guide data; ch may
// already be set then, so both are to be used only after true.
bool programmeOf(const ScheduleContext& ctx, int channel, int prog, const CChannelData*& ch, const CProgData*& p) {
    const auto& lineup = ctx.guide.lineup;
    if (channel < 0 || static_cast<size_t>(channel) >= lineup.size())
        return false;
    ch = &lineup[static_cast<size_t>(channel)];
    const CChannelTrans* g = exactGuideChannel(ctx.guide, *ch);
    if (!g || prog < 0 || static_cast<size_t>(prog) >= g->m_arProgs.size())
        return false;
    p = g->m_arProgs[static_cast<size_t>(prog)].get();
    return true;
}

// Copies channel and programme data into the record, so it no longer depends on the guide
// snapshot. An empty line-up name becomes the profile "Default". MakeId is called after these
// fields are filled.
CRecItem makeSchedule(const ScheduleContext& ctx, const CChannelData& ch, const CProgData& p, int cap) {
    CRecItem r;
    r.m_start = p.m_start;
    r.m_end = p.m_end;
    r.m_sChannelID = ch.m_sId;
    r.m_sChannelMapID = ch.m_sMapId;
    r.m_nChannelNumber = ch.m_nNumber;
    r.m_sChannelName = ch.m_sDesc;
    r.m_sProgName = p.m_sProgName;
    r.m_sProfile = ctx.guide.lineupName.empty() ? "Default" : ctx.guide.lineupName;
    r.m_nCapIndex = cap;
    r.m_Channel = ch;
    r.m_Prog = p;
    r.MakeId();
    return r;
}

} // namespace

// Only the two failed states have a text. Booked and Ignored give an empty string, which
// ShowSchedules treats as no notice.
std::string BookResult::Message() const {
    switch (state) {
    case NoRecorder: return "The recording was not booked: the recording service is not running.";
    case NotWritten:
        return "The recording was not booked: the schedule file could not be written" +
               (error.empty() ? std::string(".") : " (" + error + ").");
    default: return {};
    }
}

std::string ShowSchedules(const std::string& tmpl, const std::vector<CRecItem>& list, int64_t now,
                          const std::string& notice) {
    if (tmpl.empty())
        return {};
    HtmlTable table;
    for (size_t i = 0; i < list.size(); ++i) {
        const CRecItem& r = list[i];
        HtmlRow row;
        // The shown number counts from 1, while Index in the cancel link counts from 0, as
        // CancelScheduleAt expects it.
        row.cells.push_back(cell("50", std::to_string(i + 1)));
        row.cells.push_back(cell("250", "<table width=\"100%\" border=0><tr><td align=left>" +
                                            std::to_string(r.m_nChannelNumber) + " " + HtmlEscape(r.m_sChannelName) +
                                            "</td><td align=right>&nbsp;<a href=\"Schedules.ndx?Action=Delete&amp;Index=" +
                                            std::to_string(i) + "\">Cancel</a></td></tr></table>"));
        row.cells.push_back(cell("350", HtmlEscape(r.m_sProgName)));
        row.cells.push_back(cell("15%", when(r.m_start)));
        row.cells.push_back(cell("15%", when(r.m_end)));
        row.cells.push_back(cell("50", stateText(r.m_nStatus)));
        table.push_back(std::move(row));
    }
    std::string data;
    if (!notice.empty())
        data += "<p class=\"Notice\">" + HtmlEscape(notice) + "</p>";
    data += list.empty() ? "<p class=\"Empty\">There are no schedules.</p>"
                         : "<table width=\"95%\" CellSpacing=\"2\" align=center>" + RenderHtmlTable(table) + "</table>";
    std::string page = tmpl;
    ReplaceAll(page, "{#CurTime#}", std::to_string(now));
    // Inserted last so that placeholders inside programme or channel names stay plain text.
    ReplaceAll(page, "{#DataTable#}", data);
    return page;
}

void ReadRecordingGaps(const std::string& dataFolder, const std::string& deviceFolder, int& before, int& after) {
    // Both are cleared first, so a settings file that cannot be loaded leaves no old values in the
    // caller's variables.
    before = 0;
    after = 0;
    CTunerSettings settings;
    if (!settings.Load(dataFolder + "/TV/Tuners/" + MakeSafeFileNameCopy(deviceFolder) + "/Settings.xml"))
        return;
    before = settings.m_nRecLeadIn;
    after = settings.m_nRecLeadOut;
}

// Removes one entry at most, so further copies stay in the list. It returns straight after erase
// because the iterator is no longer valid then. The result tells cancelAndRemove's file update
// whether anything changed.
bool RemoveSchedule(std::vector<CRecItem>& list, const std::string& channelId, int64_t start, int64_t end) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (matches(*it, channelId, start, end)) {
            list.erase(it);
            return true;
        }
    return false;
}

// Checks the positions, builds the record, then requires the service before writing. A bad
// position returns the default state Ignored, which does not count as a failure.
BookResult BookRecording(ScheduleContext& ctx, int channel, int prog, int cap) {
    BookResult result;
    const CChannelData* ch = nullptr;
    const CProgData* p = nullptr;
    if (!programmeOf(ctx, channel, prog, ch, p))
        return result;
    // cap indexes the guide's device folders; it is checked before the cast, which would turn a
    // negative number into a huge one.
    if (cap < 0 || static_cast<size_t>(cap) >= ctx.guide.deviceFolders.size())
        return result;
    CRecItem rec = makeSchedule(ctx, *ch, *p, cap);
    ReadRecordingGaps(ctx.dataFolder, ctx.guide.deviceFolders[static_cast<size_t>(cap)], rec.m_nBeforeGap,
                      rec.m_nAfterGap);
    // Tested before the file is opened for change, so a booking that no service would carry out
    // leaves no entry behind.
    if (!ctx.recorder.Attached()) {
        result.state = BookResult::NoRecorder;
        return result;
    }
    std::vector<CRecItem> fresh;
    const auto res = CScheduleFiles(ctx.dataFolder + "/Guide").UpdateSchedules(
        [&](std::vector<CRecItem>& file) {
            // The record is appended without a search for an equal one, so the file can hold
            // copies; cancelAndRemove counts them for that reason.
            file.push_back(rec);
            return true;
        },
        &fresh);
    if (!res.ok()) {
        result.state = BookResult::NotWritten;
        result.error = res.sError;
        return result;
    }
    ctx.list = std::move(fresh);
    // The service is notified only after the file was written, so a failed write returns above
    // without reaching it.
    ctx.recorder.Update(cap);
    result.state = BookResult::Booked;
    return result;
}

void CancelProgramme(ScheduleContext& ctx, int channel, int prog) {
    const CChannelData* ch = nullptr;
    const CProgData* p = nullptr;
    if (!programmeOf(ctx, channel, prog, ch, p))
        return;
    // The list is searched to learn which device the programme is booked on, as the link does not
    // say. With several equal entries the first one decides.
    auto found = std::find_if(ctx.list.begin(), ctx.list.end(),
                              [&](const CRecItem& r) { return matches(r, ch->m_sId, p->m_start, p->m_end); });
    if (found == ctx.list.end())
        return;
    // The id sent to the service is built anew from guide data by makeSchedule, the same way as
    // for a booking. A change to how it fills the record can therefore affect cancelling as well.
    const CRecItem rec = makeSchedule(ctx, *ch, *p, found->m_nCapIndex);
    cancelAndRemove(ctx, rec, rec.m_nCapIndex, rec.m_sID);
}

void CancelScheduleAt(ScheduleContext& ctx, int position) {
    if (position < 0 || static_cast<size_t>(position) >= ctx.list.size())
        return;
    // A copy is needed because cancelAndRemove replaces ctx.list, and a reference into the old
    // list would not survive that. Here the stored id is used, so no guide data is required and a
    // schedule whose programme has left the guide can still be cancelled.
    const CRecItem rec = ctx.list[static_cast<size_t>(position)];
    cancelAndRemove(ctx, rec, rec.m_nCapIndex, rec.m_sID);
}

} // namespace ndxweb
