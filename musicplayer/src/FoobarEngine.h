#pragma once
// The engine of every player type but 0, 1 and 2: the outside foobar2000 player, driven
// through the bridge component loaded into it (FoobarBridge.h). foobar2000 is started when
// its bridge is not up, and kept minimised.
#include <atomic>
#include <string>

#include "MusicEngine.h"

namespace ketmusic {

class CFoobarEngine : public CMusicEngine {
public:
    static constexpr const char* kInstallKey = "Software\\foobar2000";
    static constexpr const char* kMainClass = "FOOBAR2000_CLASS";
    static constexpr const char* kOtherMainClass = "{DA7CD0DE-1602-45e6-89A1-C2CA151E008E}";
    static constexpr int kStartLimitMs = 10000;

    CFoobarEngine() : CMusicEngine(0) {}
    ~CFoobarEngine() override;

    void Init() override;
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
    // The DirectShow scale: 100 + decibels.
    void SetVolume(int nVolume) override;
    int GetVolume() override;
    void SetMute(bool bMute) override;
    bool IsMute() override;
    bool CheckEventComplete() override;

    plat::WindowHandle MainWindow() const { return m_hMain; }
    const std::string& ProgramPath() const { return m_sProgram; }
    // The bridge's window, shared by every engine of the component.
    static plat::WindowHandle BridgeWindow();

private:
    class Poll : public CMusicPollWorker {
    protected:
        bool StillPlaying() override;
    };

    plat::WindowHandle m_hMain = 0;
    Poll m_Poll;
    std::atomic<bool> m_bPlaying{false};
    std::string m_sProgram;
};

} // namespace ketmusic
