#pragma once
// The component's CD audio device: plays a disc's audio sectors from a position to the end
// of the disc into the default sound output, and answers mode, track and position queries
// in milliseconds or in tracks-minutes-seconds-frames, as a CD audio device does.
//
// Both the host thread and the poll worker use one device: a caller holds Lock() across a
// time-format setting and the commands that depend on it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/media/graph.h"

namespace discmeta {
class CCDDrive;
}

namespace ketmusic {

class CCDAudioSource;

constexpr int kCDModeStopped = 525;
constexpr int kCDModePlaying = 526;
constexpr int kCDModePaused = 529;

// Time formats.
constexpr int kCDFormatMilliseconds = 0;
constexpr int kCDFormatTMSF = 10;

constexpr uint32_t MakeTMSF(int t, int m, int s, int f) {
    return uint32_t(t & 0xFF) | uint32_t(m & 0xFF) << 8 | uint32_t(s & 0xFF) << 16 | uint32_t(f & 0xFF) << 24;
}
constexpr int TMSFTrack(uint32_t v) { return int(v & 0xFF); }
constexpr uint32_t MakeMSF(int m, int s, int f) {
    return uint32_t(m & 0xFF) | uint32_t(s & 0xFF) << 8 | uint32_t(f & 0xFF) << 16;
}

class CCDAudioDevice {
public:
    CCDAudioDevice();
    ~CCDAudioDevice();
    CCDAudioDevice(const CCDAudioDevice&) = delete;
    CCDAudioDevice& operator=(const CCDAudioDevice&) = delete;

    std::recursive_mutex& Lock() { return m_lock; }

    // Opens the drive (device path or virtual drive); false without a disc holding audio.
    bool Open(const std::string& sDrive);
    void Close();
    bool IsOpen() const;

    void SetTimeFormat(int nFormat);
    int TimeFormat() const { return m_nFormat; }
    // Plays from a position in the current format (TMSF: a track's start plus the time in
    // it) to the end of the disc; false outside the disc.
    bool PlayFrom(uint32_t nFrom);
    bool Resume();
    bool Pause();
    bool Stop();

    int Mode();
    // The track at the current position; false when the device cannot tell.
    bool CurrentTrack(int& nTrack);
    // In the current format.
    bool Position(uint32_t& nPos);
    bool TrackStart(int nTrack, uint32_t& nPos);
    bool TrackLength(int nTrack, uint32_t& nLen);

    // The graph playing (null while none); for tests.
    plat::Ref<plat::FilterGraph> Graph() const { return m_pGraph; }

private:
    int TrackAt(int nLsn) const;
    int CurrentLsn();
    uint32_t Encode(int nLsn) const;        // an absolute disc position in the current format
    int Decode(uint32_t nPos) const;         // -1 when outside the disc
    int AudioEnd() const;                    // the sector after the disc's last audio sector
    void ReleaseGraph();

    std::recursive_mutex m_lock;
    std::unique_ptr<discmeta::CCDDrive> m_pDrive;
    int m_nFormat = kCDFormatMilliseconds;
    int m_nFirst = 0, m_nLast = 0;
    std::vector<int> m_Starts;  // per track, then the lead-out (LSN)
    std::vector<bool> m_Audio;
    plat::Ref<plat::FilterGraph> m_pGraph;
    plat::Ref<CCDAudioSource> m_pSource;
    bool m_bPaused = false;
    int m_nPlayLsn = 0;     // where the playing stream started
    int m_nStoppedLsn = 0;  // where the device stands while stopped
    std::string m_sDrive;
};

} // namespace ketmusic
