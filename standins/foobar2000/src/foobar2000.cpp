// The least stand-in for the outside foobar2000 player (README.md).
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foobar2000/sdk.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "trackplayer.h"

namespace {

// Runs a player window that lends its playback and playlist services to component libraries. One
// Core implements both services, and Services hands that same object to every component. main
// loads the libraries and collects their initquit objects; MainWindow::Create then ties Core to
// the window and calls on_init on them. When the player signals kGraphEvent, the window passes it
// to Core, and a finished track leads through onEnded to Next. Everything shares Core's indexes,
// so the code relies on running on the main thread.
constexpr plat::MessageId kGraphEvent = plat::WM_APP + 1;
constexpr float kSilentDb = -100.f;
constexpr float kVolumeStepDb = 1.f;

struct Playlist {
    std::string name;
    std::vector<std::string> items;
};

// The player's state: its playlists and the track playing, on the main thread.
class Core : public fb2k::playback_control, public fb2k::playlist_manager {
public:
    // One empty playlist exists from the start, which makes the initial m_nActive of 0 a valid
    // index.
    Core() { m_Playlists.push_back({"Default", {}}); }

    // Needs an existing window, since the player's notifications are sent to its handle. The
    // callback may hold a bare this because m_Player is a member and ends with Core.
    void Attach(plat::WindowHandle h) {
        m_Player.SetNotify(h, kGraphEvent);
        m_Player.onEnded = [this] { Next(); };
    }
    void OnGraphEvent() { m_Player.OnGraphEvent(); }

    // ---- playback_control ----
    void start(bool paused) override {
        // Unloading comes before the playlist check, so a start without an active playlist still
        // ends the old track.
        m_Player.Unload();
        m_nPlaying = fb2k::infinite_size;
        if (m_nActive >= m_Playlists.size()) return;
        // The playing list is remembered apart from the active one: choosing another active
        // playlist during playback does not change where Next continues.
        m_nPlayingList = m_nActive;
        StartAt(0, paused);
    }
    void stop() override {
        m_Player.Unload();
        m_nPlaying = fb2k::infinite_size;
    }
    bool is_playing() override { return m_Player.Loaded() && m_Player.GetState() != standin::TrackPlayer::State::Stopped; }
    bool is_paused() override { return m_Player.GetState() == standin::TrackPlayer::State::Paused; }
    void pause(bool state) override {
        // Resuming acts only on a paused track, so pause(false) cannot start a stopped one.
        if (state) m_Player.Pause();
        else if (is_paused()) m_Player.Play();
    }
    bool playback_can_seek() override { return is_playing() && m_Player.LengthMs() > 0; }
    double playback_get_position() override { return is_playing() ? m_Player.PositionMs() / 1000.0 : 0; }
    void playback_seek(double seconds) override {
        // Seconds are rounded to the nearest millisecond: 12.3456 becomes 12346.
        if (playback_can_seek()) m_Player.SeekMs(int64_t(std::llround(seconds * 1000)));
    }
    double playback_get_length() override { return is_playing() ? m_Player.LengthMs() / 1000.0 : 0; }
    float get_volume() override { return m_bMuted ? kSilentDb : m_fVolume; }
    void set_volume(float db) override {
        // Setting a level also ends muting; otherwise Apply would go on sending silence.
        m_bMuted = false;
        m_fVolume = std::clamp(db, kSilentDb, 0.f);
        Apply();
    }
    void volume_up() override { set_volume(get_volume() + kVolumeStepDb); }
    void volume_down() override { set_volume(get_volume() - kVolumeStepDb); }
    void volume_mute_toggle() override {
        // m_fVolume is left alone while muted, so a second toggle brings the old level back.
        m_bMuted = !m_bMuted;
        Apply();
    }

    // ---- playlist_manager ----
    size_t get_playlist_count() override { return m_Playlists.size(); }
    size_t get_active_playlist() override { return m_nActive; }
    void set_active_playlist(size_t index) override { m_nActive = index < m_Playlists.size() ? index : fb2k::infinite_size; }
    size_t create_playlist(const std::string& name, size_t index) override {
        // infinite_size, or any index past the end, becomes the size and so appends.
        index = std::min(index, m_Playlists.size());
        m_Playlists.insert(m_Playlists.begin() + ptrdiff_t(index), {name, {}});
        // Playlists at or after the insertion point move up by one, and the indexes must follow
        // them. With active 1, inserting at 0 makes it 2, while inserting at 2 leaves it at 1. The
        // infinite_size check matters because adding one to that value would wrap to 0 and select
        // the first playlist.
        if (m_nActive != fb2k::infinite_size && m_nActive >= index) ++m_nActive;
        if (m_nPlayingList != fb2k::infinite_size && m_nPlayingList >= index) ++m_nPlayingList;
        return index;
    }
    bool playlist_get_name(size_t index, std::string& out) override {
        if (index >= m_Playlists.size()) return false;
        out = m_Playlists[index].name;
        return true;
    }
    bool playlist_rename(size_t index, const std::string& name) override {
        if (index >= m_Playlists.size()) return false;
        m_Playlists[index].name = name;
        return true;
    }
    size_t activeplaylist_get_item_count() override { return m_nActive < m_Playlists.size() ? m_Playlists[m_nActive].items.size() : 0; }
    void activeplaylist_clear() override {
        // The loaded track plays on. If the list is still empty when it ends, Next finds no
        // following item and unloads.
        if (m_nActive < m_Playlists.size()) m_Playlists[m_nActive].items.clear();
    }
    void activeplaylist_add_locations(const std::vector<std::string>& locations, bool, fb2k::window_handle) override {
        if (m_nActive >= m_Playlists.size()) return;
        auto& items = m_Playlists[m_nActive].items;
        items.insert(items.end(), locations.begin(), locations.end());
    }

private:
    // Plays the first loadable item at or after the given one: if item 0 fails to load and item 1
    // succeeds, m_nPlaying becomes 1. When none loads, or item is already past the end, the player
    // is left unloaded. m_nPlayingList must be a valid index, which both callers check first.
    void StartAt(size_t item, bool paused) {
        const auto& items = m_Playlists[m_nPlayingList].items;
        for (; item < items.size(); ++item) {
            if (!m_Player.Load(items[item])) continue;
            m_nPlaying = item;
            // The volume goes to the player after each load and before Play, so the track begins
            // at the current level.
            Apply();
            m_Player.Play();
            if (paused) m_Player.Pause();
            return;
        }
        m_Player.Unload();
        m_nPlaying = fb2k::infinite_size;
    }
    void Next() {
        if (m_nPlaying == fb2k::infinite_size || m_nPlayingList >= m_Playlists.size()) return stop();
        StartAt(m_nPlaying + 1, false);
    }
    // Goes through get_volume so that muting counts: -6.5 dB is sent as -650, and a muted player
    // gets -10000.
    void Apply() {
        // The graph's volume is in hundredths of a decibel.
        m_Player.SetVolume(int32_t(std::lround(get_volume() * 100)));
    }

    standin::TrackPlayer m_Player;
    std::vector<Playlist> m_Playlists;
    size_t m_nActive = 0;
    size_t m_nPlayingList = fb2k::infinite_size;
    // Item index within m_nPlayingList; infinite_size means nothing is playing.
    size_t m_nPlaying = fb2k::infinite_size;
    float m_fVolume = 0;
    bool m_bMuted = false;
};

class Services : public fb2k::services {
public:
    explicit Services(std::shared_ptr<Core> core) : m_pCore(std::move(core)) {}
    std::shared_ptr<fb2k::playback_control> get_playback_control() override { return m_pCore; }
    std::shared_ptr<fb2k::playlist_manager> get_playlist_manager() override { return m_pCore; }

private:
    std::shared_ptr<Core> m_pCore;
};

class MainWindow : public plat::Window {
public:
    MainWindow(Core& core, std::vector<fb2k::initquit*> initquits) : m_Core(core), m_InitQuits(std::move(initquits)) {}

    bool Create() {
        plat::CreateParams p;
        p.className = "FOOBAR2000_CLASS";
        p.title = "foobar2000";
        p.style = plat::WS_OVERLAPPEDWINDOW;
        p.rect = {0, 0, 640, 480};
        if (!create(p)) return false;
        // The handle exists only after create succeeds, and the handlers must be in place before
        // on_init, where a component may already start playback.
        m_Core.Attach(handle());
        onMessage(kGraphEvent, [this](plat::WParam, plat::LParam) { return m_Core.OnGraphEvent(), plat::LResult(0); });
        onMessage(plat::WM_SYSCOMMAND, [this](plat::WParam w, plat::LParam) {
            // The low four bits are masked off before the comparison, so 0xF023 matches as well as
            // 0xF020.
            if ((w & 0xFFF0) == 0xF020) show(plat::SW_SHOWMINNOACTIVE);
            return plat::LResult(0);
        });
        onMessage(plat::WM_CLOSE, [this](plat::WParam, plat::LParam) {
            // Playback stops first, and components get on_quit while the window still exists.
            m_Core.stop();
            for (auto* iq : m_InitQuits) iq->on_quit();
            destroy();
            plat::postQuitMessage(0);
            return plat::LResult(0);
        });
        for (auto* iq : m_InitQuits) iq->on_init();
        return true;
    }

private:
    Core& m_Core;
    std::vector<fb2k::initquit*> m_InitQuits;
};

} // namespace

int main(int argc, char** argv) {
    if (!plat::initUi(argc, argv)) return 1;
    auto core = std::make_shared<Core>();
    Services services(core);
    // Components stay loaded for the life of the program.
    std::vector<std::unique_ptr<plat::Library>> libraries;
    // These point to objects inside the loaded libraries, so a library must stay loaded as long as
    // its entries are used.
    std::vector<fb2k::initquit*> initquits;
    const std::string folder = plat::joinPath(plat::parentPath(plat::executablePath()), "components");
    for (const auto& e : plat::listFolder(folder, "*.so", false)) {
        auto lib = std::make_unique<plat::Library>(plat::joinPath(folder, e.name));
        const auto entry = lib->loaded() ? lib->function<foobar2000_entry_t>(FOOBAR2000_ENTRY_NAME) : nullptr;
        if (!entry) {
            std::fprintf(stderr, "foobar2000: %s is no component: %s\n", e.name.c_str(), lib->error().c_str());
            // Skipping here drops lib, while the remaining files are still tried.
            continue;
        }
        // The entry receives the services before any on_init runs, so components can reach the
        // player from there.
        if (fb2k::component_services* s = entry(&services)) initquits.insert(initquits.end(), s->initquits.begin(), s->initquits.end());
        libraries.push_back(std::move(lib));
    }
    MainWindow w(*core, initquits);
    if (!w.Create()) return 1;
    return plat::runMessageLoop();
}
