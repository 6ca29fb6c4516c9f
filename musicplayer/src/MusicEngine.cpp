/*
 * Holds what the playback engines share: posting to the host window, watching an outside player
 * from a worker thread, and finding files and filters. An engine hands its playing flag and host
 * window to the worker through Begin; each poll then updates the flag and posts to that window
 * until the file has ended or End is called.
 */
#include "MusicEngine.h"

#include "plat/base/shortcut.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/media/filters.h"

namespace ketmusic {

void CMusicEngine::SetMsgHost(plat::WindowHandle hWnd, plat::MessageId nMsg) {
    m_hWnd = hWnd;
    m_nMsg = nMsg;
}

void CMusicEngine::PostNotify(int nCode, int nValue) {
    if (!m_hWnd) return;
    // Device 2 with value 4 gives 0x20004. The mask keeps a negative value out of the device half:
    // -1 becomes 0xFFFF.
    const plat::LParam l = (plat::LParam(m_nDevice) << 16) | plat::LParam(nValue & 0xFFFF);
    plat::postMessage(m_hWnd, m_nMsg, plat::WParam(nCode), l);
}

// ---- poll worker ----

void CMusicPollWorker::Begin(plat::WindowHandle hWnd, plat::MessageId nMsg, std::atomic<bool>* pPlaying,
                             bool bStarted) {
    // The old thread must be gone before the fields it reads are overwritten and m_bQuit is
    // cleared.
    End();
    m_bStarted = bStarted;
    m_hWnd = hWnd;
    m_nMsg = nMsg;
    m_pPlaying = pPlaying;
    m_bQuit = false;
    Start(0, kLowest);
}

void CMusicPollWorker::End() {
    // Set before Stop, so that a worker in its pause wakes instead of sitting out the period.
    m_bQuit = true;
    Stop();
}

void CMusicPollWorker::OnThreadStart() {
    m_nSeen = m_bStarted ? 0 : -1;
    ClearStop();
}

void CMusicPollWorker::DoWork() {
    if (StillPlaying()) {
        m_nSeen = 0;
        if (m_pPlaying) *m_pPlaying = true;
        if (m_hWnd) plat::postMessage(m_hWnd, m_nMsg, kNotifyPlaying, 0);
    } else if (m_nSeen != -1) {
        // The flag drops before the message goes out, so a host that reacts to it no longer finds
        // the file marked as playing.
        if (m_pPlaying) *m_pPlaying = false;
        if (m_hWnd) plat::postMessage(m_hWnd, m_nMsg, kNotifyEnded, kNotifyEnded);
        RequestStop();
        return;
    }
    // The pause ends early only when the owner stops the worker.
    if (!plat::waitForClock(plat::clockMilliseconds() + kPollMs, &m_bQuit)) RequestStop();
}

// ---- paths ----

int32_t ResolveShortcut(plat::WindowHandle hOwner, const std::string& sLink, std::string& sTarget,
                        std::string& sDescription) {
    (void)hOwner;  // nothing is asked of the user
    constexpr int32_t kFileNotFound = int32_t(0x80070002);
    std::string target, description;
    if (!plat::resolveShortcut(sLink, &target, &description)) return kFileNotFound;
    // The target is kept whole: a path cut short would name another file. The description
    // keeps its 260-character field.
    sTarget = std::move(target);
    sDescription = plat::truncateUtf8(description, 259);
    return 0;
}

std::string NormalizeMediaPath(const std::string& sPath) {
    std::string s = plat::trim(sPath);
    // The length test keeps a bare ".lnk" from counting as a shortcut. A link that does not
    // resolve is returned as its own trimmed path.
    if (s.size() > 4 && plat::iendsWith(s, ".lnk")) {
        std::string target, description;
        if (ResolveShortcut(plat::getForegroundWindow(), s, target, description) == 0) s = target;
    }
    return s;
}

plat::Ref<plat::Filter> FindFilterByFriendlyName(const plat::Guid& category, const char* sName) {
    for (const plat::DeviceMoniker& m : plat::enumerateCategory(category)) {
        if (sName && !plat::iequals(m.property("FriendlyName"), sName)) continue;
        plat::Ref<plat::Filter> f;
        // A match that cannot be bound ends the search; later filters of the same name are not
        // tried.
        if (plat::failed(m.bindToObject(&f))) return nullptr;
        return f;
    }
    return nullptr;
}

} // namespace ketmusic
