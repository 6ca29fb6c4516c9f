#pragma once
// The system's recording schedule "Guide/Schedules.xml" and series rules
// "Guide/Series.xml", shared by the shell, the recording service and the web server.
//
// Every writer goes through this class: files are replaced atomically (a crash leaves the
// old or the new file, never half of one) and under an exclusive lock on
// "Guide/Schedules.lock" that all writers take, so a read-modify-write (UpdateSchedules,
// UpdateSeries, Update) never loses a booking another program made in between. A file
// that exists but cannot be read is renamed to "<name>.bad-<YYYYMMDD-HHMMSS>" and
// reported in the result, so no later save can overwrite it.
//
// Schedules.xml (ISO-8859-1, CR LF; characters outside ISO-8859-1 as "&#N;"):
//   <?xml version="1.0" encoding="ISO-8859-1"?>
//   <schedules>
//   \t<schedule id="…" startdate="20080307" starttime="20:30" enddate="…" endtime="…"
//      beforegap="0" aftergap="0" capindex="0" channelid="…" channelmapid="…"
//      channelnumber="5" channelname="…" progname="…" profile="…" series="" canceled="0" >
//   <channel …/>
//   <program>…</program>
//   </schedule>\t<schedule …>…</schedule></schedules>
// Every attribute value is escaped (& ' " < >). Series.xml has the same header, the root
// `seriesroot` and one line "\t<series … />" per rule.
#include <functional>
#include <string>
#include <vector>

#include "records/records.h"

// How a program reads schedules (its differences from the others).
struct ScheduleReadOptions {
    // Capture index of a schedule without `capindex`: -1 (shell, web server); the
    // recording service takes 0.
    int nMissingCapIndex = -1;
    // A schedule without `channelmapid` takes its channel element's map id (recording
    // service).
    bool bMapIdFromChannel = false;
};

struct ScheduleFileResult {
    enum State {
        Loaded,      // read (or written)
        Missing,     // no file: an empty schedule list, an unchanged series list
        KeptAside,   // the file could not be read and was renamed to sKeptAside
        Failed,      // the lock, the folder or the write failed; nothing was changed
    };
    State state = Failed;
    std::string sKeptAside;  // new name of an unreadable file
    std::string sError;      // why it was kept aside or failed
    bool ok() const { return state != Failed; }
};

class CScheduleFiles {
public:
    // Files of the data folder's "Guide" folder, or of the given folder.
    CScheduleFiles();
    explicit CScheduleFiles(std::string guideFolder);

    const std::string& SchedulesPath() const { return m_sSchedules; }
    const std::string& SeriesPath() const { return m_sSeries; }
    void SetReadOptions(const ScheduleReadOptions& o) { m_options = o; }
    // How long a call waits for another program's lock (default 10 s); then it fails.
    void SetLockTimeout(int ms) { m_nLockTimeoutMs = ms; }

    // Replaces list with the file's schedules in ascending start order; state 3 (past)
    // for schedules whose end is earlier than GuideNow(), else 1. Ids stay as read. An
    // unusable file leaves list empty.
    ScheduleFileResult LoadSchedules(std::vector<CRecItem>& list) const;
    // Rewrites the file whole from list, remaking every id in list first.
    ScheduleFileResult SaveSchedules(std::vector<CRecItem>& list) const;
    // Loads, calls change (which returns false to leave the file alone) and saves, all
    // under the lock. On return list holds what the file holds. change must not call
    // back into this object.
    ScheduleFileResult UpdateSchedules(const std::function<bool(std::vector<CRecItem>&)>& change,
                                       std::vector<CRecItem>* list = nullptr) const;

    // Replaces list with the file's rules in file order; a missing or unreadable file
    // leaves list as it was.
    ScheduleFileResult LoadSeries(std::vector<CSerItem>& list) const;
    ScheduleFileResult SaveSeries(const std::vector<CSerItem>& list) const;
    ScheduleFileResult UpdateSeries(const std::function<bool(std::vector<CSerItem>&)>& change,
                                    std::vector<CSerItem>* list = nullptr) const;
    // Both files in one locked step (cancelling a rule removes it and its pending
    // schedules). A file is written only when change returns true.
    ScheduleFileResult Update(
        const std::function<bool(std::vector<CRecItem>&, std::vector<CSerItem>&)>& change) const;

    // The file texts as written (ISO-8859-1 bytes) and their readers, without files.
    static std::string FormatSchedules(std::vector<CRecItem>& list);
    static std::string FormatSeries(const std::vector<CSerItem>& list);
    // False when the text is not a well-formed document (error says why).
    static bool ParseSchedules(const std::string& bytes, std::vector<CRecItem>& list,
                               const ScheduleReadOptions& options, std::string* error = nullptr);
    static bool ParseSeries(const std::string& bytes, std::vector<CSerItem>& list,
                            std::string* error = nullptr);

private:
    std::string m_sFolder;
    std::string m_sSchedules;
    std::string m_sSeries;
    std::string m_sLock;
    ScheduleReadOptions m_options;
    int m_nLockTimeoutMs = 10000;
};
