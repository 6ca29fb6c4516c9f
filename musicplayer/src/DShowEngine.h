#pragma once
// The default engine: one filter graph of the media layer per file, on the device's sound
// output ("DirectSound: <name>") or the default one.
#include <string>

#include "MusicEngine.h"
#include "plat/media/graph.h"

namespace ketmusic {

class CDShowEngine : public CMusicEngine {
public:
    CDShowEngine(int nDevice, std::string sOutput) : CMusicEngine(nDevice), m_sOutput(std::move(sOutput)) {}
    ~CDShowEngine() override;

    void Close() override;
    void PlayFile(const std::string& sPath) override;
    bool IsPlaying() override { return m_bActive; }
    bool IsPaused() override { return m_bPaused; }
    void Pause(int nMode) override;
    void Stop(bool bNotify) override;
    int64_t GetPos(int64_t& nTotal) override;
    void SetPos(int64_t nPos) override;
    void Forward() override;
    void Backward() override;
    void SetVolume(int nVolume) override;
    int GetVolume() override;
    void SetMute(bool bMute) override;
    bool IsMute() override;
    bool CheckEventComplete() override;

    const std::string& OutputName() const { return m_sOutput; }
    void SetOutputName(const std::string& sName) { m_sOutput = sName; }
    // The graph of the file last played (null before the first PlayFile); for tests.
    plat::Ref<plat::FilterGraph> Graph() const { return m_pGraph; }

private:
    void Release();
    // The graph's volume when it can be read.
    bool ReadVolume(int32_t& nVolume);
    void SeekTo(plat::RefTime nPos);

    plat::Ref<plat::FilterGraph> m_pGraph;
    plat::Ref<plat::MediaControl> m_pControl;
    plat::Ref<plat::MediaEvent> m_pEvent;
    plat::Ref<plat::MediaSeeking> m_pSeeking;
    plat::Ref<plat::Filter> m_pAudioOut;
    bool m_bPaused = false;
    bool m_bActive = false;
    int32_t m_nSavedVolume = 0;
    std::string m_sOutput;
};

} // namespace ketmusic
