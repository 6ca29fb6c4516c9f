#pragma once
// The schedule list page and the actions that book and cancel recordings. Every change
// of the schedule file is one read-modify-write under the lock all writers share, so a
// booking another program made meanwhile is kept.
#include <cstdint>
#include <string>
#include <vector>

#include "guide_data.h"
#include "records/records.h"

namespace ndxweb {

// The recording service as the actions use it. Calls fail quietly.
class RecorderLink {
public:
    virtual ~RecorderLink() = default;
    virtual bool Attached() = 0;
    virtual void Cancel(int capIndex, const std::string& id) = 0;
    virtual void Update(int capIndex) = 0;
};

// The list page of Schedules.tmpl; empty when the template is empty. An empty list says
// there are no schedules; notice (plain text) is shown above the list.
std::string ShowSchedules(const std::string& tmpl, const std::vector<CRecItem>& list, int64_t now,
                          const std::string& notice = {});

// RecLeadIn and RecLeadOut of the tuner settings of a capture device's folder name;
// both 0 when the file or a value is missing.
void ReadRecordingGaps(const std::string& dataFolder, const std::string& deviceFolder, int& before, int& after);

// Removes the first schedule matching channel id, start and end exactly.
bool RemoveSchedule(std::vector<CRecItem>& list, const std::string& channelId, int64_t start, int64_t end);

// What one request's actions work on.
struct ScheduleContext {
    const GuideSnapshot& guide;
    std::string dataFolder;
    std::vector<CRecItem>& list;  // read at the request's start; changed like the file
    RecorderLink& recorder;
};

// How a booking ended. Without a recording service nothing is written: the booking
// failed and the user is told so, as when the schedule file cannot be written.
struct BookResult {
    enum State { Booked, Ignored, NoRecorder, NotWritten } state = Ignored;
    std::string error;  // NotWritten: why
    bool failed() const { return state == NoRecorder || state == NotWritten; }
    // What the page says of a failed booking.
    std::string Message() const;
};

// Positions as the guide grid's and the list page's links give them; a position outside
// its list does nothing. Without a recording service link nothing lasting changes.
BookResult BookRecording(ScheduleContext& ctx, int channel, int prog, int cap);
void CancelProgramme(ScheduleContext& ctx, int channel, int prog);
void CancelScheduleAt(ScheduleContext& ctx, int position);

} // namespace ndxweb
