/*
 * Plays a station through a filter graph made of the shoutcast source and an audio renderer, and
 * translates between the 0-100 volume scale and the graph's own. PlayerList hands out players by
 * index. CPlayer::Play first closes the old graph, builds the new one in local variables and
 * stores it only once it has been told to run, so a set graph_ means there is something to query.
 * Volume and mute go through Audio(), which is null without a graph and turns those calls into
 * no-ops or zero results.
 */
#include "Player.h"

#include <algorithm>

#include "ketshoutcast/faces.h"
#include "plat/media/filters.h"

namespace stationseek {

// 50 gives (50 - 100) * 100 = -5000, and 150 is clamped to 0. The 64-bit step keeps extreme inputs
// from overflowing before the clamp.
int32_t GraphVolumeFor(int32_t volume) {
    const int64_t v = (static_cast<int64_t>(volume) - 100) * 10000 / 100;
    return static_cast<int32_t>(std::clamp<int64_t>(v, kSilence, 0));
}

// -5000 gives 50 and -10000 gives 0. The division truncates, so -150 becomes -1 and reads as 99.
int32_t VolumeForGraph(int32_t graphVolume) { return graphVolume * 100 / 10000 + 100; }

namespace {

// The first filter of the category with that friendly name, or none.
plat::Ref<plat::Filter> FindFilterByName(const plat::Guid& category, const std::string& name) {
    plat::Ref<plat::Filter> f;
    if (plat::failed(plat::createFilterByName(name, &f, category))) return {};
    return f;
}

} // namespace

CPlayer::~CPlayer() { Close(); }

PlayerList::~PlayerList() = default;

void PlayerList::Add(const std::string& name) {
    // Renaming keeps index 0 and a graph that is already running. It happens only while the lone
    // player is unnamed; after that, an empty name adds a default player of its own.
    if (players_.size() == 1 && players_.front()->Name().empty()) {
        players_.front()->SetName(name);
        return;
    }
    for (const auto& p : players_)
        if (p->Name() == name) return;
    // The size before the insertion is the new player's index.
    players_.push_back(std::make_unique<CPlayer>(name, static_cast<int32_t>(players_.size())));
}

CPlayer* PlayerList::At(int32_t number) const {
    // The sign is tested first, since a negative number cast to size_t would become a huge index.
    return number >= 0 && static_cast<size_t>(number) < players_.size() ? players_[static_cast<size_t>(number)].get()
                                                                         : nullptr;
}

// Any return before the members are set leaves the player closed, because the previous graph is
// gone by then and the new one dies with the local variables.
bool CPlayer::Play(const std::string& url) {
    Close();
    plat::Ref<plat::Filter> source = FindFilterByName(plat::CLSID_LegacyAmFilterCategory, ketshoutcast::kFriendlyName);
    if (!source) return false;
    plat::Ref<plat::Filter> renderer;
    if (!name_.empty()) renderer = FindFilterByName(plat::CLSID_AudioRendererCategory, "DirectSound: " + name_);
    // The default device stands in both for an unnamed player and for a named output that is not
    // found. Having no renderer at all is still accepted, and the graph is then left to choose
    // when the pin is rendered.
    if (!renderer) renderer = FindFilterByName(plat::CLSID_AudioRendererCategory, "Default DirectSound Device");

    plat::Ref<plat::FilterGraph> graph = plat::FilterGraph::create();
    if (!graph || plat::failed(graph->addFilter(source, "File Reader"))) return false;
    if (renderer) graph->addFilter(renderer, "Sound Out");
    plat::Ref<plat::FileSourceFilter> load = plat::queryInterface<plat::FileSourceFilter>(source);
    if (!load || plat::failed(load->load(ketshoutcast::kAddressPrefix + url, nullptr))) return false;

    // Rendering failures are not fatal: the graph runs with what connected.
    for (const plat::Ref<plat::Pin>& pin : source->pins()) {
        // Only the first output pin is used: it is tried on each renderer input in turn, and
        // render takes over when none of them connects.
        if (pin->direction() != plat::PinDirection::Output) continue;
        bool connected = false;
        if (renderer)
            for (const plat::Ref<plat::Pin>& in : renderer->pins())
                if (in->direction() == plat::PinDirection::Input &&
                    plat::succeeded(graph->connect(pin.get(), in.get()))) {
                    connected = true;
                    break;
                }
        if (!connected) graph->render(pin.get());
        break;
    }
    graph->run();
    source_ = std::move(source);
    renderer_ = std::move(renderer);
    graph_ = std::move(graph);
    // Starting from the graph's own volume lets an unmute without an earlier mute put back what
    // was there; 0, full volume, serves when it cannot be read.
    savedVolume_ = 0;
    int32_t v = 0;
    if (plat::succeeded(graph_->getVolume(&v))) savedVolume_ = v;
    return true;
}

// The graph is stopped before the filters are released. The result is true without a graph too, so
// stopping an idle player succeeds.
bool CPlayer::Close() {
    if (graph_) graph_->stop();
    source_ = {};
    renderer_ = {};
    graph_ = {};
    return true;
}

plat::BasicAudio* CPlayer::Audio() const { return graph_.get(); }

// With a graph the result is true even if a position cannot be read; that position then stays 0.
bool CPlayer::GetLocation(int64_t* stopPos, int64_t* curPos) {
    if (stopPos) *stopPos = 0;
    if (curPos) *curPos = 0;
    if (!graph_) return false;
    plat::RefTime s = 0, c = 0;
    if (stopPos && plat::succeeded(graph_->getStopPosition(&s))) *stopPos = s;
    if (curPos && plat::succeeded(graph_->getCurrentPosition(&c))) *curPos = c;
    return true;
}

bool CPlayer::GetBufferState(int32_t* percent) {
    if (percent) *percent = 0;
    if (!graph_) return false;
    plat::Ref<ketshoutcast::OpenProgress> progress = plat::queryInterface<ketshoutcast::OpenProgress>(source_);
    int64_t total = 0, current = 0;
    if (!progress || plat::failed(progress->queryProgress(&total, &current))) return false;
    // The source's current value is taken as the percentage itself; total is not used.
    if (percent) *percent = static_cast<int32_t>(std::clamp<int64_t>(current, 0, 100));
    return true;
}

bool CPlayer::GetCurTitle(std::string& title) {
    title.clear();
    if (!graph_) return false;
    plat::Ref<ketshoutcast::MediaContent> content = plat::queryInterface<ketshoutcast::MediaContent>(source_);
    if (!content) return false;
    // A failed title query counts as a station without a title and still returns true.
    if (plat::failed(content->getTitle(&title))) title.clear();
    return true;
}

void SetVolumeOn(plat::BasicAudio* audio, int32_t volume) {
    int32_t current = 0;
    if (audio && plat::succeeded(audio->getVolume(&current))) audio->putVolume(GraphVolumeFor(volume));
}

int32_t VolumeOf(plat::BasicAudio* audio) {
    int32_t v = 0;
    if (!audio || plat::failed(audio->getVolume(&v))) return 0;
    return VolumeForGraph(v);
}

void SetMuteOn(plat::BasicAudio* audio, bool mute, int32_t& saved) {
    if (!audio) return;
    if (mute) {
        int32_t v = 0;
        if (plat::succeeded(audio->getVolume(&v))) saved = v;
        audio->putVolume(kSilence);
    } else {
        audio->putVolume(saved);
    }
}

// Mute is not a separate flag but the volume -10000. Volume 0 maps to the same value and so also
// reads as muted, and setting a higher volume ends a mute.
bool IsMuteOn(plat::BasicAudio* audio) {
    int32_t v = 0;
    return audio && plat::succeeded(audio->getVolume(&v)) && v == kSilence;
}

void CPlayer::SetVolume(int32_t volume) { SetVolumeOn(Audio(), volume); }
int32_t CPlayer::GetVolume() { return VolumeOf(Audio()); }
void CPlayer::SetMute(bool mute) { SetMuteOn(Audio(), mute, savedVolume_); }
bool CPlayer::IsMute() { return IsMuteOn(Audio()); }

} // namespace stationseek
