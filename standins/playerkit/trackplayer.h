#pragma once
// One file at a time played through the media layer on the default sound output, as the
// stand-ins of the outside music players need it: load, play, pause, stop, seek, volume and
// the end of the file (seen on the owner window's thread).
#include <cstdint>
#include <functional>
#include <string>

#include "plat/media/graph.h"
#include "plat/ui/window.h"

namespace standin {

class TrackPlayer {
public:
    enum class State { Stopped, Playing, Paused };

    TrackPlayer() = default;
    ~TrackPlayer() { Unload(); }
    TrackPlayer(const TrackPlayer&) = delete;
    TrackPlayer& operator=(const TrackPlayer&) = delete;

    // Graph events arrive as msg at window; the owner passes them to OnGraphEvent.
    void SetNotify(plat::WindowHandle window, plat::MessageId msg) { m_hWnd = window, m_nMsg = msg; }

    // Builds the graph for the file; false when it cannot be played (nothing loaded then).
    bool Load(const std::string& path);
    void Unload();
    bool Loaded() const { return bool(m_pGraph); }
    const std::string& Path() const { return m_sPath; }

    void Play();   // from the start when stopped, else resumes
    void Pause();
    void Stop();
    State GetState() const { return m_State; }

    int64_t PositionMs() const;
    int64_t LengthMs() const;
    void SeekMs(int64_t ms);

    // Hundredths of a decibel, -10000 (silence) to 0; kept across files.
    void SetVolume(int32_t volume);
    int32_t Volume() const { return m_nVolume; }

    // Reads the graph's events; calls the end handler when the file ended.
    void OnGraphEvent();
    std::function<void()> onEnded;

private:
    plat::WindowHandle m_hWnd = 0;
    plat::MessageId m_nMsg = 0;
    std::string m_sPath;
    plat::Ref<plat::FilterGraph> m_pGraph;
    plat::Ref<plat::MediaControl> m_pControl;
    plat::Ref<plat::MediaSeeking> m_pSeeking;
    plat::Ref<plat::MediaEvent> m_pEvent;
    State m_State = State::Stopped;
    int32_t m_nVolume = 0;
    int64_t m_nPausedAt = -1;  // ms; where a seek while paused went
};

} // namespace standin
