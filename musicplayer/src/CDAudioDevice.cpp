/*
 * Plays the audio tracks of a CD through a filter graph and reports positions in milliseconds or
 * as track, minute, second and frame. Open reads the table of contents into m_Starts and m_Audio;
 * sectors are the inner unit, and Encode and Decode convert at the edges. PlayFrom builds a new
 * graph around a CCDAudioSource, which opens the drive for itself and pushes sectors up to
 * AudioEnd. The end of play is noticed by polling in Mode, so position queries call it first.
 * Methods holding m_lock call others that take it again, so it must be recursive.
 */
#include "CDAudioDevice.h"

#include <algorithm>

#include "discmeta/cdaccess.h"
#include "plat/media/filters.h"
#include "plat/media/source.h"

namespace ketmusic {

namespace {
constexpr int kFramesPerSecond = 75;
constexpr int kSectorsPerSample = 15;  // 200 ms of sound per sample
const plat::Guid kSourceClsid = *plat::Guid::parse("{8C4E2A71-5B3F-4D96-A1E8-3F7B2C9D0E61}");

// Rounds down: one sector is 13 ms. Decode rounds up to make good for this.
int MsOfSectors(int sectors) { return int(int64_t(sectors) * 1000 / kFramesPerSecond); }
} // namespace

// Pushes the disc's audio sectors from a start sector to an end sector (44.1 kHz stereo
// 16-bit, as the disc holds them) with stream times from 0.
class CCDAudioSource final : public plat::SourceFilter {
public:
    CCDAudioSource() : SourceFilter(kSourceClsid, "CD Audio Source") {
        // A buffer holds 15 sectors of 2352 bytes, 35280 in all.
        addSourcePin("Output", plat::pcmType(44100, 2), size_t(kSectorsPerSample) * discmeta::kSectorBytes);
    }
    bool Open(const std::string& sDrive, int nFrom, int nEnd) {
        m_nFrom = nFrom;
        m_nEnd = nEnd;
        return m_drive.Open(sDrive) && m_drive.CheckAndReadTOC();
    }
    // Each start of the graph begins at m_nFrom again, so going on from a stopped position takes a
    // new source.
    void onStreamStart(plat::Pin*) override { m_nNext = m_nFrom; }
    plat::HResult fillBuffer(plat::Pin*, uint8_t* data, size_t capacity, size_t* size, plat::RefTime* start,
                             plat::RefTime* stop) override {
        // m_nEnd is exclusive. S_FALSE ends the stream, and Mode later sees the completion event.
        if (m_nNext >= m_nEnd) return plat::S_FALSE;
        // The last sample may be short: 20 remaining sectors go out as 15 and then 5.
        const int count = std::min({kSectorsPerSample, m_nEnd - m_nNext, int(capacity / discmeta::kSectorBytes)});
        // An unreadable stretch plays as silence rather than ending the disc.
        if (!m_drive.ReadSectors(m_nNext, data, count)) std::fill(data, data + size_t(count) * discmeta::kSectorBytes, 0);
        *size = size_t(count) * discmeta::kSectorBytes;
        *start = plat::RefTime(m_nNext - m_nFrom) * plat::kUnitsPerSecond / kFramesPerSecond;
        // Both times are computed from the sector count rather than summed, so rounding does not
        // build up and each stop equals the next start.
        m_nNext += count;
        *stop = plat::RefTime(m_nNext - m_nFrom) * plat::kUnitsPerSecond / kFramesPerSecond;
        return plat::S_OK;
    }

private:
    discmeta::CCDDrive m_drive;
    int m_nFrom = 0, m_nEnd = 0, m_nNext = 0;
};

CCDAudioDevice::CCDAudioDevice() = default;

CCDAudioDevice::~CCDAudioDevice() { Close(); }

bool CCDAudioDevice::Open(const std::string& sDrive) {
    std::lock_guard g(m_lock);
    Close();
    auto drive = std::make_unique<discmeta::CCDDrive>();
    // m_pDrive is set only after all checks, so a failed Open leaves the device closed even if the
    // vectors are partly filled. Other methods therefore test m_pDrive and not the vectors.
    if (!drive->Open(sDrive) || !drive->CheckAndReadTOC()) return false;
    const int count = drive->GetTrackCount();
    m_nFirst = drive->GetFirstTrack();
    m_nLast = m_nFirst + count - 1;
    m_Starts.clear();
    m_Audio.clear();
    bool anyAudio = false;
    for (int t = m_nFirst; t <= m_nLast; ++t) {
        // m_Starts gets one entry more than m_Audio, the lead-out, so m_Starts[i + 1] is the end
        // of track i even for the last one.
        m_Starts.push_back(drive->GetTrackStart(t));
        m_Audio.push_back(drive->IsAudioTrack(t));
        anyAudio = anyAudio || m_Audio.back();
    }
    if (count <= 0 || !anyAudio) return false;
    // The lead-out: the sector after the last track.
    m_Starts.push_back(drive->GetTrackEnd(m_nLast) + 1);
    m_pDrive = std::move(drive);
    m_sDrive = sDrive;
    // Lets Resume right after Open play from the first track.
    m_nStoppedLsn = m_Starts.front();
    m_bPaused = false;
    return true;
}

void CCDAudioDevice::Close() {
    std::lock_guard g(m_lock);
    ReleaseGraph();
    m_pDrive.reset();
    m_Starts.clear();
    m_Audio.clear();
}

bool CCDAudioDevice::IsOpen() const { return m_pDrive != nullptr; }

void CCDAudioDevice::ReleaseGraph() {
    if (m_pGraph) m_pGraph->stop();
    m_pGraph = nullptr;
    m_pSource = nullptr;
}

void CCDAudioDevice::SetTimeFormat(int nFormat) {
    std::lock_guard g(m_lock);
    m_nFormat = nFormat;
}

// The first sector no longer played. It walks back over data tracks at the end of the disc: with
// audio on 1 to 10 and data on 11, the end is the start of 11 less the session gap. Needs a filled
// m_Starts.
int CCDAudioDevice::AudioEnd() const {
    int end = m_Starts.back();
    for (size_t i = m_Audio.size(); i-- > 0;) {
        if (m_Audio[i]) break;
        end = m_Starts[i];
    }
    // An enhanced CD's data session lies behind a gap of silence.
    if (end != m_Starts.back()) end -= discmeta::kSessionGapSectors;
    return std::max(end, m_Starts.front());
}

int CCDAudioDevice::TrackAt(int nLsn) const {
    // The loop begins at the last track, not at the lead-out entry. A sector behind the disc's end
    // thus belongs to the last track, and one before the first start to the first.
    for (size_t i = m_Starts.size() - 1; i-- > 0;)
        if (nLsn >= m_Starts[i]) return m_nFirst + int(i);
    return m_nFirst;
}

uint32_t CCDAudioDevice::Encode(int nLsn) const {
    if (m_nFormat == kCDFormatTMSF) {
        const int track = TrackAt(nLsn);
        const int rel = std::max(0, nLsn - m_Starts[size_t(track - m_nFirst)]);
        // 4600 sectors into a track give minute 1, second 1, frame 25.
        return MakeTMSF(track, rel / (60 * kFramesPerSecond), (rel / kFramesPerSecond) % 60, rel % kFramesPerSecond);
    }
    return uint32_t(MsOfSectors(nLsn + 150));  // positions count from the disc's start
}

int CCDAudioDevice::Decode(uint32_t nPos) const {
    if (m_nFormat == kCDFormatTMSF) {
        const int track = TMSFTrack(nPos);
        // -1 stands for a position that cannot be played.
        if (track < m_nFirst || track > m_nLast) return -1;
        // Minute, second and frame sit in the second, third and fourth byte. The sum is not held
        // against the track's length; PlayFrom checks it against AudioEnd.
        const int m = int(nPos >> 8 & 0xFF), s = int(nPos >> 16 & 0xFF), f = int(nPos >> 24 & 0xFF);
        return m_Starts[size_t(track - m_nFirst)] + (m * 60 + s) * kFramesPerSecond + f;
    }
    // Rounded up, so that a time read back from a sector gives that sector again.
    const int lsn = int((int64_t(nPos) * kFramesPerSecond + 999) / 1000) - 150;
    // Sector 1 is reported as 2013 ms; 2013 * 75 + 999 is 151974, which gives 151 and, less 150,
    // sector 1 again. The lead-out itself is refused.
    return lsn < m_Starts.front() || lsn >= m_Starts.back() ? -1 : lsn;
}

bool CCDAudioDevice::PlayFrom(uint32_t nFrom) {
    std::lock_guard g(m_lock);
    if (!m_pDrive) return false;
    const int from = Decode(nFrom);
    const int end = AudioEnd();
    // Tested before the old graph is released, so a refused position does not disturb what is
    // playing.
    if (from < 0 || from >= end) return false;
    ReleaseGraph();
    m_pSource = plat::makeObject<CCDAudioSource>();
    m_pGraph = plat::FilterGraph::create();
    if (!m_pSource->Open(m_sDrive, from, end) || plat::failed(m_pGraph->addFilter(m_pSource, "CD Audio")) ||
        plat::failed(m_pGraph->render(m_pSource->findPin("Output").get()))) {
        ReleaseGraph();
        return false;
    }
    // The sector at stream time 0, from which CurrentLsn counts.
    m_nPlayLsn = from;
    m_bPaused = false;
    return plat::succeeded(m_pGraph->run());
}

bool CCDAudioDevice::Resume() {
    std::lock_guard g(m_lock);
    // Without a graph, or with a stopped one, play starts anew at m_nStoppedLsn; only a paused
    // graph simply runs on. After the end of the disc that sector is AudioEnd, which PlayFrom
    // refuses.
    if (!m_pGraph) return m_pDrive && PlayFrom(Encode(m_nStoppedLsn));
    if (m_pGraph->targetState() == plat::FilterState::Stopped) {
        const uint32_t at = Encode(m_nStoppedLsn);
        return PlayFrom(at);
    }
    m_bPaused = false;
    return plat::succeeded(m_pGraph->run());
}

bool CCDAudioDevice::Pause() {
    std::lock_guard g(m_lock);
    // Mode may find here that the disc has just ended, and then there is nothing to pause.
    if (!m_pGraph || Mode() != kCDModePlaying) return false;
    m_bPaused = true;
    return plat::succeeded(m_pGraph->pause());
}

bool CCDAudioDevice::Stop() {
    std::lock_guard g(m_lock);
    if (!m_pDrive) return false;
    if (m_pGraph && m_pGraph->targetState() != plat::FilterState::Stopped) {
        // Must be read before stop, because CurrentLsn answers the stored sector once the graph is
        // stopped. A second Stop keeps that sector.
        m_nStoppedLsn = CurrentLsn();
        m_pGraph->stop();
    }
    m_bPaused = false;
    return true;
}

int CCDAudioDevice::CurrentLsn() {
    if (!m_pGraph || m_pGraph->targetState() == plat::FilterState::Stopped) return m_nStoppedLsn;
    plat::RefTime pos = 0;
    m_pGraph->getCurrentPosition(&pos);
    // Two seconds of stream time are 150 sectors past the start.
    const int lsn = m_nPlayLsn + int(pos * kFramesPerSecond / plat::kUnitsPerSecond);
    return std::min(lsn, AudioEnd());
}

int CCDAudioDevice::Mode() {
    std::lock_guard g(m_lock);
    if (!m_pGraph || m_pGraph->targetState() == plat::FilterState::Stopped) return kCDModeStopped;
    if (m_bPaused) return kCDModePaused;
    // The stream reached the end of the disc: the device stops there.
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    // Takes at most one event per call and does not wait. Other event codes are consumed and the
    // device still counts as playing.
    if (m_pGraph->eventPending() && plat::succeeded(m_pGraph->getEvent(&code, &p1, &p2, 0)) &&
        (code == plat::EC_COMPLETE || code == plat::EC_ERRORABORT || code == plat::EC_USERABORT)) {
        m_nStoppedLsn = AudioEnd();
        m_pGraph->stop();
        return kCDModeStopped;
    }
    return kCDModePlaying;
}

bool CCDAudioDevice::CurrentTrack(int& nTrack) {
    std::lock_guard g(m_lock);
    if (!m_pDrive) return false;
    // Called for its effect: if the stream has ended, it stops the graph and moves m_nStoppedLsn
    // to the end before the position is read.
    Mode();
    nTrack = TrackAt(CurrentLsn());
    return true;
}

bool CCDAudioDevice::Position(uint32_t& nPos) {
    std::lock_guard g(m_lock);
    if (!m_pDrive) return false;
    Mode();
    nPos = Encode(CurrentLsn());
    return true;
}

bool CCDAudioDevice::TrackStart(int nTrack, uint32_t& nPos) {
    std::lock_guard g(m_lock);
    if (!m_pDrive || nTrack < m_nFirst || nTrack > m_nLast) return false;
    nPos = Encode(m_Starts[size_t(nTrack - m_nFirst)]);
    return true;
}

bool CCDAudioDevice::TrackLength(int nTrack, uint32_t& nLen) {
    std::lock_guard g(m_lock);
    if (!m_pDrive || nTrack < m_nFirst || nTrack > m_nLast) return false;
    const size_t i = size_t(nTrack - m_nFirst);
    // A length runs to the start of the next track. Encode would not do here, as it adds the 150
    // sectors of lead-in or a track number; 4600 sectors become 1:01:25 or 61333 ms.
    const int sectors = m_Starts[i + 1] - m_Starts[i];
    nLen = m_nFormat == kCDFormatTMSF
               ? MakeMSF(sectors / (60 * kFramesPerSecond), (sectors / kFramesPerSecond) % 60, sectors % kFramesPerSecond)
               : uint32_t(MsOfSectors(sectors));
    return true;
}

} // namespace ketmusic
