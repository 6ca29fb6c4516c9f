#include "CDAudioEngine.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "MusicPlayer.h"
#include "plat/base/text.h"

namespace ketmusic {

bool IsCDTrackPath(const std::string& sPath) { return plat::istartsWith(sPath, "CD:"); }

namespace {
size_t LastTrackWord(const std::string& sPath) {
    const std::string lower = plat::toLower(sPath);
    return lower.rfind("track");
}
} // namespace

std::string CDTrackDrive(const std::string& sPath) {
    if (!IsCDTrackPath(sPath)) return {};
    size_t at = LastTrackWord(sPath);
    if (at == std::string::npos || at < 3) at = sPath.size();
    std::string drive = sPath.substr(3, at - 3);
    // The separator before the track name belongs to neither.
    if (!drive.empty() && (drive.back() == '/' || drive.back() == '\\') && drive.size() > 1) drive.pop_back();
    return drive;
}

int CDTrackNumber(const std::string& sPath) {
    const size_t at = LastTrackWord(sPath);
    if (at == std::string::npos) return 0;
    return std::atoi(sPath.substr(at + 5, 2).c_str());
}

CCDAudioEngine::~CCDAudioEngine() { Close(); }

bool CCDAudioEngine::CPollWorker::StillPlaying() {
    std::lock_guard g(m_pDevice->Lock());
    // A disc that ran off its end has left the track too.
    if (m_pDevice->Mode() == kCDModeStopped) return false;
    m_pDevice->SetTimeFormat(kCDFormatTMSF);
    int current = 0;
    if (!m_pDevice->CurrentTrack(current) || current == m_nTrack || (m_nNext && current == m_nNext)) return true;
    m_nTrack = current;
    return false;
}

void CCDAudioEngine::PlayFile(const std::string& sPath) {
    m_worker.End();
    if (!m_device.IsOpen() && !m_device.Open(CDTrackDrive(sPath))) return;
    const int track = CDTrackNumber(sPath);
    {
        std::lock_guard g(m_device.Lock());
        m_device.Stop();
        m_device.SetTimeFormat(kCDFormatTMSF);
        // A track the disc lacks plays nothing and is not reported as playing.
        if (!m_device.PlayFrom(MakeTMSF(track, 0, 0, 0))) {
            m_bPlaying = false;
            return;
        }
        m_bPlaying = true;
        m_nTrack = track;
    }
    m_worker.m_pDevice = &m_device;
    m_worker.m_nTrack = track;
    m_worker.m_nNext = QueuedAfter(track);
    // The drive runs the track from here on: its end is told even before a poll saw it.
    m_worker.Begin(m_hWnd, m_nMsg, &m_bPlaying, true);
    PostNotify(kNotifyPlaying, 0);
}

bool CCDAudioEngine::IsPaused() { return m_device.Mode() == kCDModePaused; }

void CCDAudioEngine::Pause(int nMode) {
    if (m_device.Mode() != kCDModePaused && nMode != kPauseResume) {
        m_device.Pause();
        PostNotify(kNotifyPaused, 0);
    } else {
        m_bPlaying = true;
        m_device.Resume();
        PostNotify(kNotifyPlaying, 0);
    }
}

void CCDAudioEngine::Stop(bool bNotify) {
    // The worker ends first: a poll of its own could otherwise mark the track playing again.
    m_worker.End();
    m_bPlaying = false;
    if (bNotify) PostNotify(kNotifyStopped, 0);
    m_device.Stop();
}

bool CCDAudioEngine::TrackTimes(int64_t& nStart, int64_t& nLen, int64_t& nNow) {
    uint32_t start = 0, len = 0, now = 0;
    m_device.SetTimeFormat(kCDFormatMilliseconds);
    if (!m_device.TrackStart(m_nTrack, start) || !m_device.Position(now)) return false;
    m_device.TrackLength(m_nTrack, len);
    nStart = start;
    nLen = len;
    nNow = now;
    return true;
}

int64_t CCDAudioEngine::GetPos(int64_t& nTotal) {
    int64_t start = 0, len = 0, now = 0, pos = 0;
    int current = 0;
    bool known = false;
    {
        std::lock_guard g(m_device.Lock());
        if (TrackTimes(start, len, now)) {
            pos = (now - start) * 10'000;
            nTotal = len * 10'000;
        }
        known = m_device.CurrentTrack(current);
    }
    if (!known || current == m_nTrack) return pos;
    // The disc left the track: when it ran on into the entry queued next, follow it.
    int next = -1;
    if (QueuedAfter(m_nTrack, &next) == current && current != 0) {
        m_nTrack = current;
        m_pPlayer->SetCurrentIndex(0, next);
        m_worker.m_nTrack = current;
        m_worker.m_nNext = QueuedAfter(current);
        if (m_hWnd) plat::postMessage(m_hWnd, m_nMsg, kNotifyPlaying, plat::LParam(next));
        return pos;
    }
    Stop(false);
    if (m_hWnd) plat::postMessage(m_hWnd, m_nMsg, kNotifyEnded, kNotifyEnded);
    return pos;
}

int CCDAudioEngine::QueuedAfter(int nTrack, int* pIndex) const {
    if (!m_pPlayer) return 0;
    const std::vector<std::string>& queue = m_pPlayer->Queue(0);
    for (size_t p = 0; p < queue.size(); ++p) {
        if (!IsCDTrackPath(queue[p]) || CDTrackNumber(queue[p]) != nTrack) continue;
        if (p + 1 >= queue.size() || !IsCDTrackPath(queue[p + 1])) return 0;
        if (pIndex) *pIndex = int(p + 1);
        return CDTrackNumber(queue[p + 1]);
    }
    return 0;
}

void CCDAudioEngine::PlayFromMs(int64_t nMs) { m_device.PlayFrom(uint32_t(std::max<int64_t>(0, nMs))); }

void CCDAudioEngine::SetPos(int64_t nPos) {
    std::lock_guard g(m_device.Lock());
    int64_t start = 0, len = 0, now = 0;
    if (!TrackTimes(start, len, now)) return;
    PlayFromMs(start + nPos / 10'000);
}

void CCDAudioEngine::Forward() {
    std::lock_guard g(m_device.Lock());
    int64_t start = 0, len = 0, now = 0;
    if (!TrackTimes(start, len, now)) return;
    PlayFromMs(start + std::min(len, now - start + 5000));
}

void CCDAudioEngine::Backward() {
    std::lock_guard g(m_device.Lock());
    int64_t start = 0, len = 0, now = 0;
    if (!TrackTimes(start, len, now)) return;
    PlayFromMs(std::max(start, now - 5000));
}

bool CCDAudioEngine::CheckEventComplete() {
    if (m_device.Mode() == kCDModeStopped) {
        m_bPlaying = false;
        return true;
    }
    int current = 0;
    std::lock_guard g(m_device.Lock());
    m_device.SetTimeFormat(kCDFormatTMSF);
    if (!m_device.CurrentTrack(current) || current == m_nTrack) return false;
    m_nTrack = current;
    return true;
}

void CCDAudioEngine::Close() {
    m_worker.End();
    m_device.Close();
}

} // namespace ketmusic
