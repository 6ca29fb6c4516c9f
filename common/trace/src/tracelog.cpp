/*
 * Formats trace text, cuts it to a byte limit and appends it to a file in the Logs folder.
 * CTraceLog entries and LogMessage lines both end in appendText, which opens and closes the file
 * on each call, so no handle is kept between lines. Each CTraceLog guards its writes with its own
 * mutex, while LogMessage uses one global flag and mutex.
 */
#include "trace/tracelog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "plat/base.h"

namespace ndx::trace {

namespace {

// Reads the last `count` bytes of an open file.
bool readTail(int fd, int64_t size, int64_t count, std::string& out) {
    out.resize(static_cast<size_t>(count));
    size_t got = 0;
    while (got < out.size()) {
        // Reading starts at size - count, so count must not exceed size; a short read continues
        // where it stopped, and an early end of file fails.
        ssize_t n = pread(fd, out.data() + got, out.size() - got, size - count + static_cast<off_t>(got));
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool appendText(const std::string& path, const std::string& text, bool trim) {
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    off_t size = lseek(fd, 0, SEEK_END);
    // The size is checked before the append: 32769 bytes keep those from offset 16385 on, and a
    // file of exactly 32768 stays whole.
    if (trim && size > kTrimAbove) {
        // The cut goes through a temporary file and a rename, so a crash in between
        // keeps the old log rather than an empty one.
        std::string tail;
        bool ok = readTail(fd, size, kKeepTail, tail);
        close(fd);
        if (!ok || !plat::writeFileAtomic(path, tail)) return false;
        // The rename put a new file at this path, so the old descriptor could no longer reach it.
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return false;
    }
    bool ok = writeAll(fd, text);
    close(fd);
    return ok;
}

} // namespace

bool appendTrimmed(const std::string& path, const std::string& text) {
    return appendText(path, text, true);
}

} // namespace ndx::trace

namespace {

const char kSeparator[] = "------------------------------------------------- \r\n";

// The limit counts the formatted text only, before a time stamp or CR LF is added.
std::string vformatCut(const char* format, va_list ap, size_t maxBytes) {
    std::string s = plat::vstrprintf(format, ap);
    if (s.size() > maxBytes) s = plat::truncateUtf8(s, maxBytes);
    return s;
}

} // namespace

CTraceLog::CTraceLog(std::string fileName) : m_sFileName(std::move(fileName)) {}

std::string CTraceLog::LogPath() const {
    return plat::joinPath(plat::dataPath("\\Logs"), m_sFileName);
}

void CTraceLog::EnableTrace(bool bOn) {
    m_bTrace = bOn;
    if (!bOn) return;
    try {
        std::lock_guard<std::mutex> g(m_lock);
        // The clock runs under the lock, so a clock function must not trace to this same object:
        // the mutex is not recursive.
        int64_t t = m_clock ? m_clock() : plat::now();
        std::string head = kSeparator;
        head += "Starts Debug Trace at " + plat::formatTime("%A, %B %d, %Y  %H:%M ", t) + " \r\n";
        head += kSeparator;
        // The header does not trim; only entries do.
        ndx::trace::appendText(LogPath(), head, false);
    } catch (...) {
    }
}

void CTraceLog::WriteEntry(const std::string& text) {
    try {
        std::lock_guard<std::mutex> g(m_lock);
        int64_t t = m_clock ? m_clock() : plat::now();
        std::string line = "[ " + plat::formatTime("%x %H:%M:%S", t) + " ] " + text + "\r\n";
        ndx::trace::appendTrimmed(LogPath(), line);
    } catch (...) {
    }
}

void CTraceLog::Trace(const char* format, ...) {
    if (!m_bTrace || !format) return;
    try {
        va_list ap;
        va_start(ap, format);
        std::string text = vformatCut(format, ap, kMaxEntry);
        va_end(ap);
        WriteEntry(text);
    } catch (...) {
    }
}

void CTraceLog::TraceFn(const char* function, const char* message) {
    if (!m_bTrace) return;
    std::string fn = function ? function : "";
    size_t p = fn.find("::");
    // "A::B::C" becomes "B::C"; a name without "::" stays whole.
    if (p != std::string::npos) fn.erase(0, p + 2);
    Trace("%s : %s", fn.c_str(), message ? message : "");
}

namespace {
std::atomic<bool> g_logMessage{false};
// Keeps size check, cut and append together, as a line another thread added during the cut would
// be lost with the replaced file.
std::mutex g_logMessageLock;
} // namespace

void EnableLogMessage(bool bOn) { g_logMessage = bOn; }
bool IsLogMessageEnabled() { return g_logMessage; }

void LogMessage(const char* format, ...) {
    if (!g_logMessage || !format) return;
    try {
        va_list ap;
        va_start(ap, format);
        std::string text = vformatCut(format, ap, 255);
        va_end(ap);
        std::lock_guard<std::mutex> g(g_logMessageLock);
        ndx::trace::appendTrimmed(plat::dataPath("\\Logs\\NDX.log"), text + "\r\n");
    } catch (...) {
    }
}
