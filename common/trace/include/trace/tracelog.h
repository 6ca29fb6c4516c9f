#pragma once
// Plain-text trace logs of the suite's programs, in the data folder's Logs folder.
//
// Both logs keep themselves small: before a line is appended, a file longer than
// 32768 bytes is cut to its last 16384 bytes (the kept part may begin inside a line).
// Lines end with CR LF. Every call swallows its errors: tracing never changes what the
// caller does.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace ndx::trace {

constexpr int64_t kTrimAbove = 0x8000;  // a longer file is cut before the next append
constexpr int64_t kKeepTail = 0x4000;   // bytes kept by the cut

// Appends text to path after cutting the file as above. The file is created when its
// folder exists; a missing folder makes this a no-op. False when nothing was written.
bool appendTrimmed(const std::string& path, const std::string& text);

} // namespace ndx::trace

// The services' trace log ("NDXRec.log" of the recording service, "NDXEpg.log" of the
// guide service, one of the TV control's own). Off until EnableTrace(true).
//
//   ------------------------------------------------- 
//   Starts Debug Trace at Friday, March 07, 2008  20:30 
//   ------------------------------------------------- 
//   [ 03/07/08 20:30:05 ] OnWaitFunc : wait func
class CTraceLog {
public:
    explicit CTraceLog(std::string fileName = "NDXRec.log");

    // Switching on appends a header block; switching off writes nothing.
    void EnableTrace(bool bOn);
    bool IsTracing() const { return m_bTrace; }

    // One entry line while tracing is on. Entries longer than kMaxEntry bytes are cut.
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "Function : message"; of "Class::Method" only the part behind the first "::" is kept.
    void TraceFn(const char* function, const char* message);

    // Data folder + "/Logs/" + file name, built anew on every write.
    std::string LogPath() const;
    // Clock for the time stamps (tests pin it); the default is the system clock.
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }

    static constexpr size_t kMaxEntry = 4095;

private:
    void WriteEntry(const std::string& text);
    std::string m_sFileName;
    std::atomic<bool> m_bTrace{false};  // switched from automation calls, read by every thread
    std::function<int64_t()> m_clock;
    std::mutex m_lock;
};

// The shell's own trace ("Logs/NDX.log"): written only while switched on (the shell's
// "trace prog" command line); one line per message, messages cut at 255 bytes.
void EnableLogMessage(bool bOn);
bool IsLogMessageEnabled();
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
