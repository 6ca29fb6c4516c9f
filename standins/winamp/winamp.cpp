// The least stand-in for the outside Winamp player (README.md).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "trackplayer.h"

namespace {

constexpr plat::MessageId kGraphEvent = plat::WM_APP + 1;
constexpr int kStepMs = 5000;

// Other programs drive this window by messages: WM_COPYDATA adds entries to m_Playlist, WM_USER
// requests query or change the player, and menu commands steer playback. The player reports back
// through kGraphEvent, and a track's end leads to Next.
class WinampWindow : public plat::Window {
public:
    bool Create(const std::string& cls) {
        plat::CreateParams p;
        p.className = cls;
        p.title = "Winamp";
        p.style = plat::WS_OVERLAPPEDWINDOW;
        p.rect = {0, 0, 275, 116};
        if (!create(p)) return false;
        m_Player.SetNotify(handle(), kGraphEvent);
        m_Player.onEnded = [this] { Next(); };
        onMessage(kGraphEvent, [this](plat::WParam, plat::LParam) { return m_Player.OnGraphEvent(), plat::LResult(0); });
        onMessage(plat::WM_USER, [this](plat::WParam w, plat::LParam l) { return OnUser(w, l); });
        onMessage(plat::WM_COPYDATA, [this](plat::WParam, plat::LParam l) {
            const auto* cd = reinterpret_cast<const plat::CopyDataBlock*>(l);
            // cbData bounds the string scan, since the sender's text may have no terminator: six
            // bytes holding "a.mp3" and its zero store five characters. The result 1 means an
            // entry was added.
            if (!cd || cd->dwData != 100 || !cd->lpData || cd->cbData == 0) return plat::LResult(0);
            const char* s = static_cast<const char*>(cd->lpData);
            m_Playlist.emplace_back(s, strnlen(s, cd->cbData));
            return plat::LResult(1);
        });
        onMessage(plat::WM_SYSCOMMAND, [this](plat::WParam w, plat::LParam) {
            // The system uses the low four bits of this value itself, so they are masked off
            // before the comparison: 0xF022 still counts as 0xF020.
            if ((w & 0xFFF0) == 0xF020) show(plat::SW_SHOWMINNOACTIVE);
            return plat::LResult(0);
        });
        onCommand(40045, [this] { Play(); });
        onCommand(40046, [this] {
            if (m_Player.GetState() == standin::TrackPlayer::State::Playing) m_Player.Pause();
            else if (m_Player.GetState() == standin::TrackPlayer::State::Paused) m_Player.Play();
        });
        onCommand(40047, [this] { m_Player.Stop(); });
        onCommand(40148, [this] { m_Player.SeekMs(m_Player.PositionMs() + kStepMs); });
        onCommand(40144, [this] { m_Player.SeekMs(m_Player.PositionMs() - kStepMs); });
        onCommand(40001, [] { plat::postQuitMessage(0); });
        return true;
    }

private:
    plat::LResult OnUser(plat::WParam w, plat::LParam l) {
        switch (l) {
        case 101:
            // The index goes back to 0 with the list, so the next entry added is the first one
            // tried.
            m_Player.Unload();
            m_Playlist.clear();
            m_nCurrent = 0;
            return 0;
        case 104:
            switch (m_Player.GetState()) {
            case standin::TrackPlayer::State::Playing: return 1;
            case standin::TrackPlayer::State::Paused: return 3;
            default: return 0;
            }
        case 105:
            // With w == 1 the answer is the length in whole seconds, or -1 when nothing is loaded.
            // Otherwise it is the position in milliseconds.
            return w == 1 ? plat::LResult(m_Player.Loaded() ? m_Player.LengthMs() / 1000 : -1)
                          : plat::LResult(m_Player.PositionMs());
        case 106:
            m_Player.SeekMs(int64_t(w));
            return 0;
        case 122:
            if (int32_t(w) == -666) return m_nVolume;
            // The range 0 to 255 becomes hundredths of a decibel: 255 gives 0 and 128 gives -599.
            // Zero has no logarithm, so it maps straight to -10000.
            m_nVolume = std::max(0, std::min(255, int(w)));
            // Winamp's scale is linear in amplitude.
            m_Player.SetVolume(m_nVolume == 0 ? -10000 : int32_t(std::lround(2000 * std::log10(m_nVolume / 255.0))));
            return 0;
        default:
            return 0;
        }
    }
    void Play() {
        // A paused track resumes where it was. A loaded one plays without another load, and only
        // an empty player goes to the playlist.
        if (m_Player.GetState() == standin::TrackPlayer::State::Paused) return m_Player.Play();
        if (!m_Player.Loaded() && !LoadCurrent()) return;
        m_Player.Play();
    }
    bool LoadCurrent() {
        // Entries that fail to load are passed over for good. If none loads, the index ends at the
        // list's size, so an entry added later is the next one tried.
        for (; m_nCurrent < m_Playlist.size(); ++m_nCurrent)
            if (m_Player.Load(m_Playlist[m_nCurrent])) return true;
        return false;
    }
    void Next() {
        if (m_nCurrent + 1 >= m_Playlist.size()) return;
        ++m_nCurrent;
        if (LoadCurrent()) m_Player.Play();
    }

    standin::TrackPlayer m_Player;
    std::vector<std::string> m_Playlist;
    size_t m_nCurrent = 0;
    int m_nVolume = 255;
};

} // namespace

int main(int argc, char** argv) {
    std::string cls = "Winamp v1.x";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The prefix is seven characters long, and a pair of surrounding quotes is dropped. A
        // later /CLASS= argument overrides an earlier one.
        if (a.rfind("/CLASS=", 0) == 0) {
            cls = a.substr(7);
            if (cls.size() >= 2 && cls.front() == '"' && cls.back() == '"') cls = cls.substr(1, cls.size() - 2);
        }
    }
    if (!plat::initUi(argc, argv)) return 1;
    WinampWindow w;
    if (!w.Create(cls)) return 1;
    return plat::runMessageLoop();
}
