#pragma once
// The guide service's application object: start switches, folders, the service status with
// its tray line, the download log window switch and the trace log NDXEpg.log.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

// What the status shows on the desktop: the tray icon and the download log window. The
// program installs one (a tray where the desktop has one); without one nothing is shown.
class IEpgDesktop {
public:
    virtual ~IEpgDesktop() = default;
    virtual void ShowIcon(const std::string& tip) = 0;  // adds or modifies
    virtual void RemoveIcon() = 0;
    // Creates (or reloads) and shows the log window, or hides and destroys it.
    virtual void ShowLogWindow(bool show) = 0;
    // The trace log changed: a shown log window reloads.
    virtual void LogChanged() = 0;
};

class CZTVEpgApp {
public:
    CZTVEpgApp();

    // --- start-up --------------------------------------------------------------------
    // Scans for "-" or "/" switches: download, hide, show, convert (prefix match, any case).
    void ParseSwitches(int argc, char** argv);
    // The WM_NDX_EPG_COMMAND code a second instance hands on (0: none).
    int ForwardCommand() const;

    bool m_bDownload = false, m_bShow = false, m_bHide = false, m_bConvert = false;
    std::string m_sDataFolder;     // user data folder
    std::string m_sInstallFolder;  // folder of the installation ("" when unknown)

    // --- status ----------------------------------------------------------------------
    std::atomic<int> m_nStatus{0};
    void SetStatus(int nCode, const char* pszDetail = nullptr);
    int GetStatus() const { return m_nStatus.load(); }
    // Text of the status line, as last shown (empty while the icon is removed).
    std::string Tip() const;
    bool TrayShown() const { return m_bTrayShown; }
    // Removes the icon and hides the log window (tray "Hide" and the hide command).
    void HideTray();
    // Whether the scheduled-download timer runs; the dialog supplies it.
    std::function<bool()> m_fnScheduleRunning;

    void ShowLog(bool bShow);
    bool LogWindowWanted() const { return m_bShowLog; }
    void SetDesktop(IEpgDesktop* p) { m_pDesktop = p; }

    // --- trace -----------------------------------------------------------------------
    void EnableTrace(bool bOn);
    bool IsTracing() const { return m_bTrace; }
    // Formatted text appended as it is (no line end added).
    void Trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Text appended as it is, never used as a format (grabber output and the like).
    void TraceText(std::string_view text);
    // One line "[ time ] message\n"; origin and reserved are not written.
    void TraceEntry(const char* origin, int reserved, const char* message);
    std::string TracePath() const;
    // The configuration program's logger, which receives every trace text.
    void SetLogger(std::function<void(const std::string&)> logger);

private:
    void UpdateIcon();

    bool m_bTrayShown = false;
    bool m_bShowLog = false;
    std::atomic<bool> m_bTrace{true};
    std::string m_sTip;
    IEpgDesktop* m_pDesktop = nullptr;
    mutable std::recursive_mutex m_statusLock;
    std::mutex m_traceLock;
    std::function<void(const std::string&)> m_logger;
};

CZTVEpgApp& theApp();
