#pragma once
// Plays audio CD tracks: from the track's start on to the end of the disc, following the
// disc into the next queued track and reporting when it leaves the track otherwise.
#include <atomic>
#include <string>

#include "CDAudioDevice.h"
#include "MusicEngine.h"

namespace ketmusic {

class CMusicPlayer;

// "CD:" (any case) opens an audio CD track path.
bool IsCDTrackPath(const std::string& sPath);
// The drive of a CD track path: what lies between "CD:" and the last "/Track" (or "\Track").
std::string CDTrackDrive(const std::string& sPath);
// The two digits after the last "Track"; what the decimal conversion gives (0 for none).
int CDTrackNumber(const std::string& sPath);

class CCDAudioEngine : public CMusicEngine {
public:
    CCDAudioEngine() : CMusicEngine(0) {}
    ~CCDAudioEngine() override;

    void SetPlayer(CMusicPlayer* pPlayer) { m_pPlayer = pPlayer; }

    void Close() override;
    void PlayFile(const std::string& sPath) override;
    bool IsPlaying() override { return m_bPlaying; }
    bool IsPaused() override;
    void Pause(int nMode) override;
    void Stop(bool bNotify) override;
    int64_t GetPos(int64_t& nTotal) override;
    void SetPos(int64_t nPos) override;
    void Forward() override;
    void Backward() override;
    bool CheckEventComplete() override;

    int Track() const { return m_nTrack; }
    CCDAudioDevice& Device() { return m_device; }

private:
    class CPollWorker final : public CMusicPollWorker {
    public:
        CCDAudioDevice* m_pDevice = nullptr;
        std::atomic<int> m_nTrack{0};
        // The track queued after the watched one (0: none): the disc running on into it is
        // followed by the host's position query, not reported as the end.
        std::atomic<int> m_nNext{0};

    protected:
        bool StillPlaying() override;
    };

    void PlayFromMs(int64_t nMs);
    // The number of the CD track queued on device 0 right after the entry of nTrack; 0 when
    // none. *pIndex: that entry's position.
    int QueuedAfter(int nTrack, int* pIndex = nullptr) const;
    // The start and length of the engine's track and the current position, in ms.
    bool TrackTimes(int64_t& nStart, int64_t& nLen, int64_t& nNow);

    std::atomic<bool> m_bPlaying{false};
    CPollWorker m_worker;
    CCDAudioDevice m_device;
    int m_nTrack = 0;
    CMusicPlayer* m_pPlayer = nullptr;
};

} // namespace ketmusic
