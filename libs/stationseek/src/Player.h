#pragma once
// A radio player: one audio output and the graph that plays a station on it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/media/graph.h"

namespace stationseek {

// The graph volume (1/100 dB) for the 0-100 scale, kept within what a renderer accepts.
int32_t GraphVolumeFor(int32_t volume);
// The 0-100 scale for a graph volume, truncated toward zero.
int32_t VolumeForGraph(int32_t graphVolume);

constexpr int32_t kSilence = -10000;

// Volume and mute on a graph's audio face (null: none, nothing happens). The 0-100 scale
// is set only while the current volume can be read; mute keeps the volume in saved.
void SetVolumeOn(plat::BasicAudio* audio, int32_t volume);
int32_t VolumeOf(plat::BasicAudio* audio);
void SetMuteOn(plat::BasicAudio* audio, bool mute, int32_t& saved);
bool IsMuteOn(plat::BasicAudio* audio);

class CPlayer {
public:
    CPlayer(std::string deviceName, int32_t number) : name_(std::move(deviceName)), number_(number) {}
    ~CPlayer();
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    int32_t Number() const { return number_; }
    bool HasGraph() const { return graph_.get() != nullptr; }

    bool Play(const std::string& url);
    bool Close();

    bool GetLocation(int64_t* stopPos, int64_t* curPos);
    // The source's buffer fill, 0-100; false without a graph or a source that tells.
    bool GetBufferState(int32_t* percent);
    // The source's current stream title (empty while it has none); false without a graph
    // or a source that tells.
    bool GetCurTitle(std::string& title);
    void SetVolume(int32_t volume);
    int32_t GetVolume();
    void SetMute(bool mute);
    bool IsMute();

private:
    plat::BasicAudio* Audio() const;

    int32_t savedVolume_ = 0;
    std::string name_;
    int32_t number_ = 0;
    plat::Ref<plat::Filter> source_;
    plat::Ref<plat::Filter> renderer_;
    plat::Ref<plat::FilterGraph> graph_;
};

// The players, one per output; a player's number is its index. Players stay until the
// list goes (library unload), which closes their graphs.
class PlayerList {
public:
    PlayerList() = default;
    // Out of line with the player's own: both close graphs.
    ~PlayerList();
    PlayerList(const PlayerList&) = delete;
    PlayerList& operator=(const PlayerList&) = delete;
    // An empty name is the default output. A lone default player takes the first name
    // given; a name already in the list adds nothing.
    void Add(const std::string& name);
    // The player with that number; null outside the list.
    CPlayer* At(int32_t number) const;
    size_t Size() const { return players_.size(); }

private:
    std::vector<std::unique_ptr<CPlayer>> players_;
};

} // namespace stationseek
