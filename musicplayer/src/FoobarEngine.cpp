#include "FoobarEngine.h"

#include <algorithm>
#include <cstring>

#include "FoobarBridge.h"
#include "WinampEngine.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/registry/registry.h"
#include "plat/ui/shared_memory.h"

namespace ketmusic {

namespace {
constexpr int64_t kSecond = 10'000'000;
constexpr int kWaitMs = 500;
constexpr int kSilentDb = -100;
std::atomic<plat::WindowHandle> g_hBridge{0};

plat::LResult Send(plat::MessageId nCmd, plat::WParam w = 0, plat::LParam l = 0) {
    const plat::WindowHandle h = g_hBridge;
    return h ? plat::sendMessage(h, nCmd, w, l) : 0;
}

// True when the bridge carried the command out.
bool Deliver(plat::MessageId nCmd, plat::WParam w = 0, plat::LParam l = 0) {
    const plat::WindowHandle h = g_hBridge;
    plat::LResult r = 0;
    return h && plat::sendMessageTimeout(h, nCmd, w, l, &r);
}

void Wait(int ms) { plat::waitForClock(plat::clockMilliseconds() + ms); }

std::string InstallDir(plat::Hive hive) {
    std::string dir = plat::readRegString(hive, CFoobarEngine::kInstallKey, "InstallDir").value_or("");
    if (dir.size() > 260) dir.resize(260);
    return plat::trim(dir);
}
} // namespace

plat::LResult fbc::SendStringToBridge(plat::WindowHandle hBridge, plat::MessageId nCmd, const std::string& sText,
                                      plat::WParam wParam) {
    const size_t size = std::strlen(sText.c_str()) + 1;
    plat::SharedMemory mem;
    // The block is the user's own: no other user can read or replace the text.
    if (!mem.create(kSharedText, size)) return 0;
    std::memcpy(mem.data(), sText.c_str(), size);
    return hBridge ? plat::sendMessage(hBridge, nCmd, wParam, plat::LParam(size)) : 0;
}

plat::WindowHandle CFoobarEngine::BridgeWindow() { return g_hBridge; }

bool CFoobarEngine::Poll::StillPlaying() { return Send(fbc::FBC_ISPLAYING) != 0; }

CFoobarEngine::~CFoobarEngine() { m_Poll.End(); }

void CFoobarEngine::Init() {
    std::string dir = InstallDir(plat::Hive::CurrentUser);
    if (dir.empty()) dir = InstallDir(plat::Hive::LocalMachine);
    m_sProgram = dir.empty() ? std::string() : plat::joinPath(dir, "foobar2000");
    g_hBridge = plat::findWindow(fbc::kWindowClass, "");
    const plat::WindowHandle hForeground = plat::getForegroundWindow();
    const plat::WindowHandle hFocus = plat::getFocus();
    if (!g_hBridge && !m_sProgram.empty() && plat::startDetached(m_sProgram, {})) {
        // The bridge's window comes up when foobar2000 loaded its components; the host's
        // messages are served meanwhile, for a limited time.
        const int64_t deadline = plat::clockMilliseconds() + kStartLimitMs;
        plat::LoopOptions o;
        o.pollMs = 20;
        plat::runUntil([&] { return plat::findWindow(fbc::kWindowClass, "") != 0 || plat::clockMilliseconds() >= deadline; }, o);
    }
    m_hMain = plat::findWindow(kMainClass, "");
    if (!m_hMain) m_hMain = plat::findWindow(kOtherMainClass, "");
    if (m_hMain) MinimiseWindow(m_hMain);
    g_hBridge = plat::findWindow(fbc::kWindowClass, "");
    if (hForeground) {
        Wait(kWaitMs);
        RestoreForeground(hForeground, hFocus);
    }
}

void CFoobarEngine::Close() {
    Send(fbc::FBC_STOP);
    m_Poll.End();
    if (m_hMain) plat::postMessage(m_hMain, plat::WM_CLOSE, 0, 0);
    m_hMain = 0;
}

void CFoobarEngine::PlayFile(const std::string& sPath) {
    m_Poll.End();
    m_bPlaying = true;
    // foobar2000 starts (or resumes) the file before the bridge answers the command.
    bool started = false;
    if (IsPaused()) {
        started = Deliver(fbc::FBC_PAUSE);
    } else {
        Send(fbc::FBC_CLEAR);
        Wait(kWaitMs);
        fbc::SendStringToBridge(g_hBridge, fbc::FBC_ADDFILE, NormalizeMediaPath(sPath), 0);
        started = Deliver(fbc::FBC_PLAY, 1);
    }
    m_Poll.Begin(m_hWnd, m_nMsg, &m_bPlaying, started);
    PostNotify(kNotifyPlaying, 0);
}

bool CFoobarEngine::IsPaused() { return Send(fbc::FBC_ISPAUSED) != 0; }

void CFoobarEngine::Pause(int nMode) {
    if (!IsPaused() && nMode != kPauseResume) {
        Send(fbc::FBC_PAUSE);
        PostNotify(kNotifyPaused, 0);
    } else {
        m_bPlaying = true;
        // The command toggles: resuming a file that plays must not pause it.
        if (IsPaused()) Send(fbc::FBC_PAUSE);
        PostNotify(kNotifyPlaying, 0);
    }
}

void CFoobarEngine::Stop(bool bNotify) {
    // The worker ends first: a poll of its own could otherwise mark the file playing again.
    m_Poll.End();
    m_bPlaying = false;
    Send(fbc::FBC_STOP);
    if (bNotify) PostNotify(kNotifyStopped, 0);
}

int64_t CFoobarEngine::GetPos(int64_t& nTotal) {
    nTotal = int64_t(Send(fbc::FBC_GETLENGTH)) * kSecond;
    return int64_t(Send(fbc::FBC_GETPOSITION)) * kSecond;
}

void CFoobarEngine::SetPos(int64_t nPos) { Send(fbc::FBC_SEEK, 0, plat::LParam(nPos / kSecond)); }

void CFoobarEngine::Forward() {
    const int64_t p = Send(fbc::FBC_GETPOSITION), n = Send(fbc::FBC_GETLENGTH);
    Send(fbc::FBC_SEEK, 0, plat::LParam(std::min(n, p + 5)));
}

void CFoobarEngine::Backward() {
    const int64_t p = Send(fbc::FBC_GETPOSITION);
    Send(fbc::FBC_SEEK, 0, plat::LParam(std::max<int64_t>(0, p - 5)));
}

void CFoobarEngine::SetVolume(int nVolume) { Send(fbc::FBC_SETVOLUME, plat::WParam(int64_t(nVolume - 100) * 100)); }
int CFoobarEngine::GetVolume() { return g_hBridge ? 100 + int(Send(fbc::FBC_GETVOLUME)) : 0; }
bool CFoobarEngine::IsMute() { return g_hBridge && Send(fbc::FBC_GETVOLUME) == kSilentDb; }

void CFoobarEngine::SetMute(bool bMute) {
    if (bMute != IsMute()) Send(fbc::FBC_MUTE);
}

bool CFoobarEngine::CheckEventComplete() {
    const plat::LResult r = Send(fbc::FBC_ISPLAYING);
    m_bPlaying = r != 0;
    return r == 0;
}

} // namespace ketmusic
