/*
 * Keeps the service's start switches, its status with the tray text, and its trace log. SetStatus
 * turns a code into the stored status, the tip and the desktop calls, and ShowLog couples the log
 * window to the icon. Trace and TraceEntry both end in TraceText, which appends to the log and
 * then informs the logger and the desktop. Status and trace have separate locks, since the job's
 * worker uses both alongside other threads.
 */
#include "EpgApp.h"

#include <cstdarg>

#include "EpgDefs.h"
#include "EpgSchedule.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/registry/profile.h"
#include "trace/tracelog.h"

// Built on the first call, which C++ guarantees happens once even when several threads arrive
// together.
CZTVEpgApp& theApp() {
    static CZTVEpgApp app;
    return app;
}

CZTVEpgApp::CZTVEpgApp() = default;

void CZTVEpgApp::ParseSwitches(int argc, char** argv) {
    m_bDownload = m_bShow = m_bHide = m_bConvert = false;
    std::string line;
    for (int i = 1; i < argc; ++i) {
        line += argv[i];
        line += ' ';
    }
    // Stepping past each dash before comparing makes double dashes work: in "--show" the first
    // dash leaves "-show", which matches nothing, and the second leaves "show". The space added
    // after each argument means that something always follows the last dash.
    for (size_t pos = 0; (pos = line.find_first_of("-/", pos)) != std::string::npos;) {
        std::string_view rest = std::string_view(line).substr(++pos);
        if (plat::istartsWith(rest, "download"))
            m_bDownload = true;
        else if (plat::istartsWith(rest, "hide"))
            m_bHide = true;
        else if (plat::istartsWith(rest, "show"))
            m_bShow = true;
        else if (plat::istartsWith(rest, "convert"))
            m_bConvert = true;
    }
}

// One code can be handed on, so the order of the tests is the priority: "-hide -download" gives
// eecDownload.
int CZTVEpgApp::ForwardCommand() const {
    if (m_bDownload)
        return eecDownload;
    if (m_bShow)
        return eecShow;
    if (m_bHide)
        return eecHide;
    if (m_bConvert)
        return eecConvert;
    return 0;
}

namespace {

const char* StatusText(int s) {
    switch (s) {
    case essDownloading: return "Downloading...";
    case essConverting: return "Converting...";
    case essDownloadFailed: return "Error Downloading";
    case essConvertFailed: return "Error Converting";
    default: return "";
    }
}

} // namespace

void CZTVEpgApp::SetStatus(int nCode, const char* pszDetail) {
    // The lock has to be recursive, because ShowLog is called below and takes it again.
    std::lock_guard lk(m_statusLock);
    // essRefresh is a request rather than a state: the stored status stays, and the tip is rebuilt
    // from it with the schedule line added.
    if (nCode != essRefresh)
        m_nStatus = nCode;
    if (nCode == essIdle) {
        if (m_bTrayShown && m_pDesktop)
            m_pDesktop->RemoveIcon();
        m_bTrayShown = false;
        m_sTip.clear();
        ShowLog(false);
        return;
    }
    // A detail is added only to a status that has a text: essDownloadFailed with "No access" gives
    // "Error Downloading (No access)".
    std::string tip = StatusText(m_nStatus);
    if (!tip.empty() && pszDetail && *pszDetail)
        tip += std::string(" (") + pszDetail + ")";
    if (nCode == essRefresh) {
        const plat::Profile& p = plat::appProfile();
        std::string line = ScheduleLine(p.getString(kEpgSection, "NextRunDate"),
                                        p.getString(kEpgSection, "RunTime", "04:00"),
                                        m_fnScheduleRunning && m_fnScheduleRunning());
        tip = tip.empty() ? line : tip + " - " + line;
    }
    m_sTip = tip;
    if (m_pDesktop)
        m_pDesktop->ShowIcon(tip);
    // Must be set before ShowLog, which returns early while the icon is not shown.
    m_bTrayShown = true;
    if (m_bShowLog)
        ShowLog(true);
}

std::string CZTVEpgApp::Tip() const {
    std::lock_guard lk(m_statusLock);
    return m_sTip;
}

// Leaves m_nStatus alone, unlike the idle status, so GetStatus still names the running work and
// the next SetStatus other than idle brings the icon back.
void CZTVEpgApp::HideTray() {
    std::lock_guard lk(m_statusLock);
    if (m_bTrayShown && m_pDesktop)
        m_pDesktop->RemoveIcon();
    m_bTrayShown = false;
    m_sTip.clear();
    ShowLog(false);
}

void CZTVEpgApp::ShowLog(bool bShow) {
    std::lock_guard lk(m_statusLock);
    m_bShowLog = bShow;
    // A log window asked for while idle appears with the next status that shows the icon.
    if (bShow && !m_bTrayShown)
        return;
    if (m_pDesktop)
        m_pDesktop->ShowLogWindow(bShow);
}

std::string CZTVEpgApp::TracePath() const {
    return plat::joinPath(plat::dataFolder(), "Logs/NDXEpg.log");
}

void CZTVEpgApp::EnableTrace(bool bOn) {
    m_bTrace = bOn;
    if (!bOn)
        return;
    const std::string dash = "------------------------------------------------- \n";
    // Writes to the log directly: m_traceLock is not recursive, so calling TraceText while holding
    // it would hang. The logger therefore does not receive this heading.
    std::lock_guard lk(m_traceLock);
    ndx::trace::appendTrimmed(
        TracePath(), dash +
                         "Starts Debug Trace at " +
                         plat::formatTime("%A, %B %d, %Y  %H:%M ", plat::now()) + "\n" + dash);
}

void CZTVEpgApp::SetLogger(std::function<void(const std::string&)> logger) {
    std::lock_guard lk(m_traceLock);
    m_logger = std::move(logger);
}

void CZTVEpgApp::TraceText(std::string_view text) {
    if (!m_bTrace || text.empty())
        return;
    // Copied under the lock and called outside it, so a slow logger does not hold up other writers
    // and may itself call SetLogger.
    std::function<void(const std::string&)> logger;
    {
        // One writer at a time, so lines of the job, the grabber reader and the main thread
        // never interleave.
        std::lock_guard lk(m_traceLock);
        // If the append fails, neither the logger nor the desktop is told of the text.
        if (!ndx::trace::appendTrimmed(TracePath(), std::string(text)))
            return;
        logger = m_logger;
    }
    if (logger)
        logger(std::string(text));
    // The desktop only queues the reload on its own thread, so a writer never waits for
    // the user-interface thread (which may itself be waiting for the job).
    if (m_pDesktop)
        m_pDesktop->LogChanged();
}

void CZTVEpgApp::Trace(const char* fmt, ...) {
    if (!m_bTrace)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = plat::vstrprintf(fmt, ap);
    va_end(ap);
    // The finished text is not used as a format again, so a percent sign that came in through an
    // argument stays as it is.
    TraceText(text);
}

void CZTVEpgApp::TraceEntry(const char* /*origin*/, int /*reserved*/, const char* message) {
    // Tested here as well as in TraceText, which saves formatting the time when tracing is off.
    if (!m_bTrace)
        return;
    TraceText("[ " + plat::formatTime("%x %H:%M:%S", plat::now()) + " ] " +
              (message ? message : "") + "\n");
}
