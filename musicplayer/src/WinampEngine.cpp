/*
 * Plays files by driving a separate Winamp process with window messages. Init starts the
 * registered program under a window class of its own and waits for that window; m_hWinamp then
 * carries the commands and queries, and while it is null User gives 0 and Command false. PlayFile
 * hands over a path, sends play and starts a polling worker that shares m_bPlaying with the
 * engine. That sharing fixes an order: the worker is ended before a new file, a stop, a close or
 * destruction.
 */
#include "WinampEngine.h"

#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/registry/registry.h"

namespace ketmusic {

namespace {
constexpr int kTries = 10;
constexpr int kWaitMs = 500;
constexpr int kPlay = 40045, kPause = 40046, kStop = 40047, kForward = 40148, kBack = 40144, kClose = 40001;

void Wait(int ms) { plat::waitForClock(plat::clockMilliseconds() + ms); }

// Strips quotes only as a pair; the size test keeps a lone quote from counting as both ends.
std::string Unquote(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}
} // namespace

// Cuts at the last blank to drop one argument: "C:\Winamp\winamp.exe" "%1" leaves the quoted
// program path. Text without a blank is returned whole.
std::string CommandProgramPart(const std::string& sCommand) {
    std::string s = plat::trim(sCommand);
    const size_t blank = s.find_last_of(' ');
    if (blank != std::string::npos) s = plat::trimRight(s.substr(0, blank));
    return s;
}

void MinimiseWindow(plat::WindowHandle h) {
    // Another process's window minimises itself on the system command.
    if (!plat::showWindow(h, plat::SW_SHOWMINNOACTIVE)) plat::postMessage(h, plat::WM_SYSCOMMAND, kScMinimize, 0);
}

void RestoreForeground(plat::WindowHandle hForeground, plat::WindowHandle hFocus) {
    if (hForeground) plat::setForegroundWindow(hForeground);
    if (hFocus)
        if (plat::Window* w = plat::Window::fromHandle(hFocus)) w->setFocus();
}

// Any non-zero state counts, so a paused file is not taken for a finished one.
bool CWinampEngine::Poll::StillPlaying() { return plat::sendMessage(m_hWinamp, plat::WM_USER, 0, 104) != 0; }

// The worker holds a pointer to m_bPlaying, so it must end before that member is gone.
CWinampEngine::~CWinampEngine() { m_Poll.End(); }

plat::LResult CWinampEngine::User(plat::WParam w, plat::LParam l) const {
    return m_hWinamp ? plat::sendMessage(m_hWinamp, plat::WM_USER, w, l) : 0;
}

// The timeout keeps a Winamp that does not answer from blocking the caller for good. True means
// the message was answered, not that playing succeeded.
bool CWinampEngine::Command(int nId) const {
    plat::LResult r = 0;
    return m_hWinamp && plat::sendMessageTimeout(m_hWinamp, plat::WM_COMMAND, plat::WParam(nId), 0, &r);
}

void CWinampEngine::Init() {
    const plat::WindowHandle hForeground = plat::getForegroundWindow();
    const plat::WindowHandle hFocus = plat::getFocus();
    std::string command = plat::readRegString(plat::Hive::ClassesRoot, kCommandKey, "").value_or("");
    if (command.size() > 260) command.resize(260);
    const std::string program = CommandProgramPart(command);
    if (!program.empty()) {
        // Run directly, without a shell: the registered text names the program only.
        plat::startDetached(Unquote(program), {"/NEW", std::string("/CLASS=\"") + kClassName + "\""});
        RestoreForeground(hForeground, hFocus);
        // Looks at once and then every 500 ms, so a program that never shows its window costs
        // about 5 seconds.
        for (int i = 0; i < kTries; ++i) {
            if (const plat::WindowHandle h = plat::findWindow(kClassName, "")) {
                m_hWinamp = h;
                MinimiseWindow(h);
                break;
            }
            Wait(kWaitMs);
        }
    }
    RestoreForeground(hForeground, hFocus);
    User(0, 101);
    // Restores a second time after 500 ms, in case the new program takes the foreground late.
    if (hForeground) {
        Wait(kWaitMs);
        RestoreForeground(hForeground, hFocus);
    }
}

void CWinampEngine::Close() {
    m_Poll.End();
    Command(kClose);
}

void CWinampEngine::PlayFile(const std::string& sPath) {
    const std::string p = NormalizeMediaPath(sPath);
    m_Poll.End();
    m_bPlaying = true;
    User(0, 101);
    // The length includes the terminating zero, so the receiver gets a complete C string.
    if (m_hWinamp) plat::sendCopyData(m_hWinamp, m_hWnd, 100, p.c_str(), p.size() + 1);
    // Winamp opens and starts the file before it answers the play command.
    const bool started = Command(kPlay);
    // Remembered here so that an unmute without an earlier mute has a volume to return to.
    m_nSavedVolume = ReadVolume();
    m_Poll.m_hWinamp = m_hWinamp;
    m_Poll.Begin(m_hWnd, m_nMsg, &m_bPlaying, started);
    PostNotify(kNotifyPlaying, 0);
}

void CWinampEngine::Pause(int nMode) {
    const int s = PlayState();
    if (s != 3 && nMode != kPauseResume) {
        if (s != 1 && nMode != kPausePause) return;
        Command(kPause);
        PostNotify(kNotifyPaused, 0);
    } else {
        m_bPlaying = true;
        Command(kPlay);
        PostNotify(kNotifyPlaying, 0);
    }
}

void CWinampEngine::Stop(bool bNotify) {
    // The worker ends first: a poll of its own could otherwise mark the file playing again.
    m_Poll.End();
    if (PlayState() > 0) Command(kStop);
    m_bPlaying = false;
    if (bNotify) PostNotify(kNotifyStopped, 0);
}

int64_t CWinampEngine::GetPos(int64_t& nTotal) {
    // The total comes in seconds and the position in milliseconds, hence two factors: 180 gives
    // 1,800,000,000 and 1500 gives 15,000,000.
    nTotal = int64_t(User(1, 105)) * 10'000'000;
    return int64_t(User(0, 105)) * 10'000;
}

// Dividing first cuts to whole seconds: 25,000,000 becomes 2, then 2000 ms.
void CWinampEngine::SetPos(int64_t nPos) { User(plat::WParam(nPos / 10'000'000 * 1000), 106); }
void CWinampEngine::Forward() { Command(kForward); }
void CWinampEngine::Backward() { Command(kBack); }

// Scales percent to 0..255 in whole numbers: 50 is sent as 127, which GetVolume reads back as 49.
void CWinampEngine::SetVolume(int nVolume) { User(plat::WParam(nVolume * 255 / 100), 122); }
int CWinampEngine::GetVolume() { return ReadVolume() * 100 / 255; }

void CWinampEngine::SetMute(bool bMute) {
    if (bMute) {
        // Muting twice keeps the volume from before the first.
        if (const int current = ReadVolume(); current != 0) m_nSavedVolume = current;
        User(0, 122);
    } else {
        // The saved value is already on the 0..255 scale, so it is sent without conversion.
        User(plat::WParam(m_nSavedVolume), 122);
    }
}

// No separate mute flag exists, so a volume set to 0 also reads as muted.
bool CWinampEngine::IsMute() { return ReadVolume() == 0; }

bool CWinampEngine::CheckEventComplete() {
    if (PlayState() > 0) return false;
    // The query also changes state: once the end is seen, IsPlaying's flag is cleared.
    m_bPlaying = false;
    return true;
}

} // namespace ketmusic
