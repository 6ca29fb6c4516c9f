// The least stand-in for the outside media-player control (README.md).
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/control.h"
#include "plat/com/registration.h"
#include "plat/ui/window.h"
#include "trackplayer.h"

namespace {

constexpr const char* kClsid = "{6BF52A52-394A-11D3-B153-00C04F79FAA6}";
constexpr plat::MessageId kGraphEvent = plat::WM_USER + 1;
// SetState posts this message with the new state in its first parameter, and the control window's
// handler turns it into the host's event.
constexpr plat::MessageId kStateEvent = plat::WM_USER + 2;

// kMediaEnded is only announced to the host. SetState doesn't store it, so m_nState holds one of
// the other three.
constexpr int kStopped = 1, kPaused = 2, kPlaying = 3, kMediaEnded = 8;
constexpr plat::DispId kPlayStateChange = 5101, kClick = 6505, kDoubleClick = 6506, kKeyDown = 6507,
                       kKeyUp = 6508;

// Only the last extension is cut: "/a/b.c.mp3" gives "b.c", and ".mp3" stays whole because its dot
// comes first. With no separator, npos + 1 wraps to 0 and the whole path is taken as the name.
std::string BaseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// One media item. Its tags and duration are read once, in the constructor, so later changes to the
// file don't show. The playlist, the player and the host can share the same object through
// references.
class CMedia : public plat::AutoObject<CMedia> {
public:
    explicit CMedia(std::string url) : m_sUrl(std::move(url)) {
        const TagLib::FileRef f(m_sUrl.c_str());
        // A file TagLib can't open still makes a usable item, with its URL and name but duration 0
        // and no tags. Whether it plays is found out in StartCurrent.
        if (f.isNull()) return;
        if (const TagLib::AudioProperties* a = f.audioProperties()) m_dDuration = a->lengthInMilliseconds() / 1000.0;
        m_Tags = f.file()->properties();
    }
    plat::HResult get_sourceURL(std::string* p) { return *p = m_sUrl, plat::S_OK; }
    plat::HResult get_duration(double* p) { return *p = m_dDuration, plat::S_OK; }
    plat::HResult get_name(std::string* p) { return *p = BaseName(m_sUrl), plat::S_OK; }
    // Looks a name up in three steps: "Duration" is answered from the field, the names in kNames
    // are translated to TagLib's keys, and others are tried in upper case as keys themselves. A
    // missing value gives an empty string and still S_OK.
    plat::HResult getItemInfo(std::string sName, std::string* p) {
        static const std::pair<const char*, const char*> kNames[] = {
            {"Title", "TITLE"},       {"Author", "ARTIST"}, {"WM/AlbumTitle", "ALBUM"},
            {"WM/Genre", "GENRE"},    {"WM/Year", "DATE"},  {"WM/TrackNumber", "TRACKNUMBER"},
        };
        p->clear();
        // Rounded to whole seconds, so 215.5 is returned as "216", while get_duration keeps the
        // fraction.
        if (plat::iequals(sName, "Duration")) return *p = std::to_string(std::lround(m_dDuration)), plat::S_OK;
        std::string key = plat::toUpper(sName);
        for (const auto& [ours, tag] : kNames)
            if (plat::iequals(sName, ours)) key = tag;
        const auto it = m_Tags.find(TagLib::String(key, TagLib::String::UTF8));
        // A tag can hold several values; the first is returned, as UTF-8.
        if (it != m_Tags.end() && !it->second.isEmpty()) *p = it->second.front().to8Bit(true);
        // An untitled file shows its base name. The test is on the translated key, so it works for
        // any spelling of "Title" in upper or lower case.
        if (p->empty() && key == "TITLE") *p = BaseName(m_sUrl);
        return plat::S_OK;
    }
    // Ties each member's number and name to its method for callers that go through dispatch. The
    // table is static, built on the first call and shared by all objects of the class.
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{
            plat::propGet<&CMedia::get_sourceURL>(751, "sourceURL"),
            plat::propGet<&CMedia::get_duration>(757, "duration"),
            plat::method<&CMedia::getItemInfo>(761, "getItemInfo"),
            plat::propGet<&CMedia::get_name>(764, "name"),
        };
        return table;
    }
    const std::string& Url() const { return m_sUrl; }
    // StartCurrent calls this once the file is loaded, to put the player's own length in place of
    // the one TagLib gave.
    void SetDuration(double d) { m_dDuration = d; }

private:
    std::string m_sUrl;
    double m_dDuration = 0;
    TagLib::PropertyMap m_Tags;
};

class CPlayer;

// The list the host edits and CPlayer walks. CPlayer works on m_Items directly, and edits don't
// touch the item being played: its place is looked up afresh when the next one is needed.
class CPlaylist : public plat::AutoObject<CPlaylist> {
public:
    plat::HResult get_count(int32_t* p) { return *p = int32_t(m_Items.size()), plat::S_OK; }
    plat::HResult clear() { return m_Items.clear(), plat::S_OK; }
    plat::HResult appendItem(plat::Ref<CMedia> m) {
        if (!m) return plat::E_INVALIDARG;
        m_Items.push_back(m);
        return plat::S_OK;
    }
    plat::HResult removeItem(plat::Ref<CMedia> m) {
        // Finds the first match, so of an item appended twice one copy stays.
        const auto it = std::find(m_Items.begin(), m_Items.end(), m);
        if (it == m_Items.end()) return plat::E_INVALIDARG;
        m_Items.erase(it);
        return plat::S_OK;
    }
    // The target is the item's index after the move: with A, B, C, moving 0 to 2 gives B, C, A.
    // Both indexes are checked before the list is changed.
    plat::HResult moveItem(int32_t from, int32_t to) {
        const int32_t n = int32_t(m_Items.size());
        if (from < 0 || from >= n || to < 0 || to >= n) return plat::E_INVALIDARG;
        // This reference keeps the item alive between the erase and the insert.
        plat::Ref<CMedia> m = m_Items[size_t(from)];
        m_Items.erase(m_Items.begin() + from);
        m_Items.insert(m_Items.begin() + to, m);
        return plat::S_OK;
    }
    plat::HResult get_item(int32_t i, plat::DispatchRef* p) {
        if (i < 0 || i >= int32_t(m_Items.size())) return plat::E_INVALIDARG;
        *p = m_Items[size_t(i)];
        return plat::S_OK;
    }
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{
            plat::propGet<&CPlaylist::get_count>(201, "count"),
            plat::method<&CPlaylist::clear>(205, "clear"),
            plat::method<&CPlaylist::appendItem>(207, "appendItem"),
            plat::method<&CPlaylist::removeItem>(208, "removeItem"),
            plat::method<&CPlaylist::moveItem>(209, "moveItem"),
            plat::propGet<&CPlaylist::get_item>(212, "item"),
        };
        return table;
    }
    std::vector<plat::Ref<CMedia>> m_Items;
};

// The part objects call back into their control, which they keep alive.
class CControls : public plat::AutoObject<CControls> {
public:
    explicit CControls(CPlayer* p) : m_pPlayer(p) {}
    plat::HResult play();
    plat::HResult stop();
    plat::HResult pause();
    plat::HResult get_currentPosition(double* p);
    plat::HResult put_currentPosition(double d);
    plat::HResult playItem(plat::Ref<CMedia> m);
    // Reading and writing currentPosition share the number 56; the kind of access picks the getter
    // or the setter.
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{
            plat::method<&CControls::play>(51, "play"),
            plat::method<&CControls::stop>(52, "stop"),
            plat::method<&CControls::pause>(53, "pause"),
            plat::propGet<&CControls::get_currentPosition>(56, "currentPosition"),
            plat::propPut<&CControls::put_currentPosition>(56, "currentPosition"),
            plat::method<&CControls::playItem>(63, "playItem"),
        };
        return table;
    }
    CPlayer* m_pPlayer;
};

// Mute and volume live in CPlayer, so they outlast a change of track. The pointer follows the same
// rule as in CControls.
class CSettings : public plat::AutoObject<CSettings> {
public:
    explicit CSettings(CPlayer* p) : m_pPlayer(p) {}
    plat::HResult get_mute(bool* p);
    plat::HResult put_mute(bool b);
    plat::HResult get_volume(int32_t* p);
    plat::HResult put_volume(int32_t v);
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{
            plat::propGet<&CSettings::get_mute>(104, "mute"),
            plat::propPut<&CSettings::put_mute>(104, "mute"),
            plat::propGet<&CSettings::get_volume>(107, "volume"),
            plat::propPut<&CSettings::put_volume>(107, "volume"),
        };
        return table;
    }
    CPlayer* m_pPlayer;
};

// Frame rate and bit rate are fixed at 0, and buffering is either 0 or 100, depending on whether a
// file is loaded.
class CNetwork : public plat::AutoObject<CNetwork> {
public:
    explicit CNetwork(CPlayer* p) : m_pPlayer(p) {}
    plat::HResult get_bufferingProgress(int32_t* p);
    plat::HResult get_frameRate(int32_t* p) { return *p = 0, plat::S_OK; }
    plat::HResult get_bitRate(int32_t* p) { return *p = 0, plat::S_OK; }
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{
            plat::propGet<&CNetwork::get_bufferingProgress>(808, "bufferingProgress"),
            plat::propGet<&CNetwork::get_frameRate>(810, "frameRate"),
            plat::propGet<&CNetwork::get_bitRate>(812, "bitRate"),
        };
        return table;
    }
    CPlayer* m_pPlayer;
};

// The control's windows (its own and the full-screen one) turn keys and clicks into events.
class CEventWindow : public plat::Window {
public:
    CEventWindow(CPlayer* p);
    CPlayer* m_pPlayer;
};

// Holds the playback state that the part objects read and change. A start goes through PlayMedia
// to StartCurrent, and a file that fails to open leads on to Advance. The track's end comes from
// m_Player as OnEnded, which also calls Advance. State changes pass through SetState, which tells
// the host by way of the control window.
class CPlayer : public plat::AutoObject<CPlayer, plat::HostedControl> {
public:
    CPlayer() {
        m_Player.onEnded = [this] { OnEnded(); };
    }
    ~CPlayer() override {
        // A host may keep a part object longer than the control.
        m_pControls->m_pPlayer = nullptr;
        m_pSettings->m_pPlayer = nullptr;
        m_pNetwork->m_pPlayer = nullptr;
        // The windows' handlers hold a pointer to this object, so the windows must go before its
        // members do.
        destroyControlWindow();
    }

    // ---- hosting ----
    plat::HResult createControlWindow(plat::ControlWindowHandle parent, int id, const plat::ControlRect& r) override {
        // A second call is refused, as m_Player and the posted state events are tied to the one
        // existing window.
        if (m_pWindow) return plat::E_UNEXPECTED;
        auto w = std::make_unique<CEventWindow>(this);
        plat::CreateParams p;
        p.className = "WMPStandinControl";
        p.style = plat::WS_CHILD | plat::WS_VISIBLE;
        // Windows sends WM_LBUTTONDBLCLK only to classes with this style, and kDoubleClick depends
        // on that message.
        p.classStyle = plat::CS_DBLCLKS;
        p.parent = parent;
        p.controlId = id;
        // The host gives a position and a size, while Rect takes corners: x 10 with width 200
        // makes the right edge 210.
        p.rect = plat::Rect{r.x, r.y, r.x + r.cx, r.y + r.cy};
        p.background = 0;
        // On failure m_pWindow stays null and the new object is freed, so the host may call again.
        if (!w->create(p)) return plat::E_FAIL;
        w->onMessage(kGraphEvent, [this](plat::WParam, plat::LParam) { return m_Player.OnGraphEvent(), plat::LResult(0); });
        // Fires the state carried by the message and not m_nState, which may have moved on by
        // then. Two quick changes thus reach the host as two events, in order.
        w->onMessage(kStateEvent, [this](plat::WParam s, plat::LParam) {
            m_Events.fire(kPlayStateChange, int32_t(s));
            return plat::LResult(0);
        });
        // Set after the handlers are in place, so the first graph event already finds its own.
        m_Player.SetNotify(w->handle(), kGraphEvent);
        m_pWindow = std::move(w);
        return plat::S_OK;
    }
    plat::ControlWindowHandle controlWindow() const override { return m_pWindow ? m_pWindow->handle() : 0; }
    // The track is unloaded and the notify handle cleared before the windows go, so the player
    // isn't left holding the handle of a destroyed window. Calling it without a window is
    // harmless, as the resets then do nothing.
    void destroyControlWindow() override {
        m_Player.Unload();
        m_Player.SetNotify(0, 0);
        m_pFullScreen.reset();
        m_pWindow.reset();
    }
    void setEventSink(plat::DispatchRef sink) override { m_Events.setSink(std::move(sink)); }

    // ---- player members ----
    plat::HResult get_URL(std::string* p) { return *p = m_sUrl, plat::S_OK; }
    // Setting a URL replaces the whole playlist with that one item and starts it at once. A file
    // that can't be opened still returns S_OK, and the host learns of it from the stopped event.
    // An empty URL stops playback and leaves the playlist empty.
    plat::HResult put_URL(std::string url) {
        m_sUrl = url;
        m_pPlaylist->m_Items.clear();
        if (url.empty()) return Stop(), plat::S_OK;
        auto m = plat::makeObject<CMedia>(url);
        m_pPlaylist->m_Items.push_back(m);
        PlayMedia(m);
        return plat::S_OK;
    }
    plat::HResult close() {
        // Stop comes first so that the host is told of the change; Unload alone doesn't touch
        // m_nState.
        Stop();
        m_Player.Unload();
        return plat::S_OK;
    }
    plat::HResult get_controls(plat::DispatchRef* p) { return *p = m_pControls, plat::S_OK; }
    plat::HResult get_settings(plat::DispatchRef* p) { return *p = m_pSettings, plat::S_OK; }
    // This is null until something has been played. After a stop it still gives the last item.
    plat::HResult get_currentMedia(plat::DispatchRef* p) { return *p = m_pCurrent, plat::S_OK; }
    plat::HResult get_network(plat::DispatchRef* p) { return *p = m_pNetwork, plat::S_OK; }
    plat::HResult get_playState(int32_t* p) { return *p = m_nState, plat::S_OK; }
    plat::HResult get_currentPlaylist(plat::DispatchRef* p) { return *p = m_pPlaylist, plat::S_OK; }
    plat::HResult get_fullScreen(bool* p) { return *p = m_bFullScreen, plat::S_OK; }
    plat::HResult put_fullScreen(bool b) {
        m_bFullScreen = b;
        if (b) {
            // The full-screen window is made on first use and afterwards only hidden, so later
            // switches reuse it.
            if (!m_pFullScreen) {
                auto w = std::make_unique<CEventWindow>(this);
                plat::CreateParams p;
                p.className = "WMPStandinFullScreen";
                p.style = plat::WS_POPUP;
                p.exStyle = plat::WS_EX_TOPMOST;
                p.classStyle = plat::CS_DBLCLKS;
                const plat::Size s = plat::screenSize();
                p.rect = plat::Rect{0, 0, s.cx, s.cy};
                p.background = 0;
                if (!w->create(p)) return plat::E_FAIL;
                m_pFullScreen = std::move(w);
            }
            // SW_SHOWNA shows the window without activating it.
            m_pFullScreen->show(plat::SW_SHOWNA);
        } else if (m_pFullScreen) {
            m_pFullScreen->show(plat::SW_HIDE);
        }
        return plat::S_OK;
    }
    plat::HResult get_enableContextMenu(bool* p) { return *p = m_bContextMenu, plat::S_OK; }
    plat::HResult put_enableContextMenu(bool b) { return m_bContextMenu = b, plat::S_OK; }
    plat::HResult get_uiMode(std::string* p) { return *p = m_sUiMode, plat::S_OK; }
    plat::HResult put_uiMode(std::string s) { return m_sUiMode = std::move(s), plat::S_OK; }
    // Makes an item without playing it or adding it to the playlist; the host passes it to
    // appendItem or playItem.
    plat::HResult newMedia(std::string url, plat::DispatchRef* p) {
        *p = plat::makeObject<CMedia>(std::move(url));
        return plat::S_OK;
    }

    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{
            plat::propGet<&CPlayer::get_URL>(1, "URL"),
            plat::propPut<&CPlayer::put_URL>(1, "URL"),
            plat::method<&CPlayer::close>(3, "close"),
            plat::propGet<&CPlayer::get_controls>(4, "controls"),
            plat::propGet<&CPlayer::get_settings>(5, "settings"),
            plat::propGet<&CPlayer::get_currentMedia>(6, "currentMedia"),
            plat::propGet<&CPlayer::get_network>(7, "network"),
            plat::propGet<&CPlayer::get_playState>(10, "playState"),
            plat::propGet<&CPlayer::get_currentPlaylist>(13, "currentPlaylist"),
            plat::propGet<&CPlayer::get_fullScreen>(21, "fullScreen"),
            plat::propPut<&CPlayer::put_fullScreen>(21, "fullScreen"),
            plat::propGet<&CPlayer::get_enableContextMenu>(22, "enableContextMenu"),
            plat::propPut<&CPlayer::put_enableContextMenu>(22, "enableContextMenu"),
            plat::propGet<&CPlayer::get_uiMode>(23, "uiMode"),
            plat::propPut<&CPlayer::put_uiMode>(23, "uiMode"),
            plat::method<&CPlayer::newMedia>(42, "newMedia"),
        };
        return table;
    }

    // ---- what the part objects ask ----
    void Play() {
        // A paused track goes on from its position. After a stop the item is loaded again and
        // starts from the beginning, and a call while playing does nothing.
        if (m_Player.Loaded() && m_nState == kPaused) {
            m_Player.Play();
            SetState(kPlaying);
        } else if (!m_Player.Loaded() || m_nState == kStopped) {
            // From the current item, else the first.
            plat::Ref<CMedia> m = m_pCurrent;
            // The current item may have left the playlist, for example after a new list was built,
            // and then the first item is taken. With an empty list m is null and nothing happens.
            if (!m || IndexOf(m) < 0) m = m_pPlaylist->m_Items.empty() ? nullptr : m_pPlaylist->m_Items.front();
            if (m) PlayMedia(m);
        }
    }
    void Pause() {
        // Without this test a pause after a stop would set kPaused, and Play would then resume
        // instead of starting the item again.
        if (m_nState != kPlaying) return;
        m_Player.Pause();
        SetState(kPaused);
    }
    void Stop() {
        // Repeated stops send no further event.
        if (m_nState == kStopped) return;
        m_Player.Stop();
        SetState(kStopped);
    }
    // The item must not be null, but it needn't be in the playlist. If it can't be opened, Advance
    // tries the items after it; one outside the list has no successor, so the control stops.
    void PlayMedia(const plat::Ref<CMedia>& m) {
        m_pCurrent = m;
        if (!StartCurrent()) Advance();
    }
    double Position() const { return m_nState == kStopped ? 0 : m_Player.PositionMs() / 1000.0; }
    // Seconds become milliseconds, so 12.5 seeks to 12500. Negative positions go to the start.
    void Seek(double s) { m_Player.SeekMs(std::llround(std::max(0.0, s) * 1000)); }
    bool Muted() const { return m_bMute; }
    // Muting leaves m_nVolume alone, so unmuting brings the old level back, including one set
    // while muted.
    void SetMute(bool b) { m_bMute = b, ApplyVolume(); }
    int Volume() const { return m_nVolume; }
    void SetVolume(int v) { m_nVolume = std::clamp(v, 0, 100), ApplyVolume(); }
    bool FileOpen() const { return m_Player.Loaded(); }

    // Keys and clicks in the control's windows.
    void OnInput(plat::MessageId msg, plat::WParam w, plat::LParam l) {
        // Shift counts 1 and Control 2, so both together give 3.
        const int16_t shift = int16_t((plat::isKeyDown(plat::VK_SHIFT) ? 1 : 0) | (plat::isKeyDown(plat::VK_CONTROL) ? 2 : 0));
        // The position is packed into two 16-bit halves: 0x0014000A is x 10, y 20. Casting through
        // int16_t keeps the sign, so 0xFFFF reads as -1.
        const int32_t x = int16_t(l & 0xFFFF), y = int16_t((l >> 16) & 0xFFFF);
        switch (msg) {
        case plat::WM_KEYDOWN: m_Events.fire(kKeyDown, int16_t(w), shift); break;
        case plat::WM_KEYUP: m_Events.fire(kKeyUp, int16_t(w), shift); break;
        case plat::WM_LBUTTONDOWN: m_Events.fire(kClick, int16_t(1), shift, x, y); break;
        case plat::WM_LBUTTONDBLCLK: m_Events.fire(kDoubleClick, int16_t(1), shift, x, y); break;
        default: break;
        }
    }

private:
    int IndexOf(const plat::Ref<CMedia>& m) const {
        const auto& items = m_pPlaylist->m_Items;
        const auto it = std::find(items.begin(), items.end(), m);
        return it == items.end() ? -1 : int(it - items.begin());
    }
    // The host hears 8 first, then 3 if another item starts or 1 if none does.
    void OnEnded() {
        SetState(kMediaEnded);
        Advance();
    }
    // Needs a non-null m_pCurrent. On failure it changes no state and sends no event, so that
    // Advance can try several files and the host hears only the final outcome.
    bool StartCurrent() {
        if (!m_Player.Load(m_pCurrent->Url())) return false;
        if (m_Player.LengthMs() > 0) m_pCurrent->SetDuration(m_Player.LengthMs() / 1000.0);
        ApplyVolume();
        m_Player.Play();
        SetState(kPlaying);
        return true;
    }
    // On to the next item of the playlist that opens; after the last the control stops (and
    // says so also when it never started: a file that cannot be opened ends at once).
    void Advance() {
        // The index is taken before m_pCurrent changes. With three items and the first one ended,
        // at is 0 and the search begins at 1. If the current item isn't in the list, at is -1 and
        // the loop doesn't run.
        const int at = IndexOf(m_pCurrent);
        for (size_t i = size_t(at + 1); at >= 0 && i < m_pPlaylist->m_Items.size(); ++i) {
            m_pCurrent = m_pPlaylist->m_Items[i];
            if (StartCurrent()) return;
        }
        // Stop() isn't used here because it returns early when m_nState is already kStopped, and
        // the host would then hear nothing about a first file that failed.
        m_Player.Stop();
        SetState(kStopped);
    }
    // The host hears of each change from the window's loop, as from a control of its own.
    void SetState(int s) {
        // While the end is announced m_nState keeps its old value, until Advance sets playing or
        // stopped. With no window the state still changes but no event is sent.
        m_nState = s == kMediaEnded ? m_nState : s;
        if (m_pWindow) m_pWindow->post(kStateEvent, plat::WParam(s), 0);
    }
    // The percentage becomes hundredths of a decibel: 100 gives 0 and 50 gives -602. Zero and mute
    // skip the logarithm, which has no value there, and use -10000.
    void ApplyVolume() {
        const int v = m_bMute ? 0 : m_nVolume;
        m_Player.SetVolume(v == 0 ? -10000 : int32_t(std::lround(2000 * std::log10(v / 100.0))));
    }

    standin::TrackPlayer m_Player;
    std::unique_ptr<CEventWindow> m_pWindow, m_pFullScreen;
    plat::EventSource m_Events;
    plat::Ref<CPlaylist> m_pPlaylist = plat::makeObject<CPlaylist>();
    // The parts are made with the player and only store this pointer, so it doesn't matter that
    // the player is still being built.
    plat::Ref<CControls> m_pControls = plat::makeObject<CControls>(this);
    plat::Ref<CSettings> m_pSettings = plat::makeObject<CSettings>(this);
    plat::Ref<CNetwork> m_pNetwork = plat::makeObject<CNetwork>(this);
    plat::Ref<CMedia> m_pCurrent;
    std::string m_sUrl, m_sUiMode = "full";
    int m_nState = kStopped;
    int m_nVolume = 100;
    bool m_bMute = false, m_bFullScreen = false, m_bContextMenu = true;
};

CEventWindow::CEventWindow(CPlayer* p) : m_pPlayer(p) {
    // Each handler captures its own message number, as the callback receives only the two
    // parameters. The event is fired before the default handling.
    for (plat::MessageId m : {plat::WM_KEYDOWN, plat::WM_KEYUP, plat::WM_LBUTTONDOWN, plat::WM_LBUTTONDBLCLK})
        onMessage(m, [this, m](plat::WParam w, plat::LParam l) {
            m_pPlayer->OnInput(m, w, l);
            // What a window does with them besides (media keys become application commands).
            return defaultProc(m, w, l);
        });
}

plat::HResult CControls::play() {
    if (!m_pPlayer) return plat::E_UNEXPECTED;
    return m_pPlayer->Play(), plat::S_OK;
}
plat::HResult CControls::stop() {
    if (!m_pPlayer) return plat::E_UNEXPECTED;
    return m_pPlayer->Stop(), plat::S_OK;
}
plat::HResult CControls::pause() {
    if (!m_pPlayer) return plat::E_UNEXPECTED;
    return m_pPlayer->Pause(), plat::S_OK;
}
plat::HResult CControls::get_currentPosition(double* p) {
    if (!m_pPlayer) return plat::E_UNEXPECTED;
    return *p = m_pPlayer->Position(), plat::S_OK;
}
plat::HResult CControls::put_currentPosition(double d) {
    if (!m_pPlayer) return plat::E_UNEXPECTED;
    return m_pPlayer->Seek(d), plat::S_OK;
}
plat::HResult CControls::playItem(plat::Ref<CMedia> m) {
    if (!m_pPlayer) return plat::E_UNEXPECTED;
    // Null is refused here because StartCurrent uses the item without a test.
    if (!m) return plat::E_INVALIDARG;
    m_pPlayer->PlayMedia(m);
    return plat::S_OK;
}
plat::HResult CSettings::get_mute(bool* p) {
    if (!m_pPlayer) return plat::E_UNEXPECTED;
    return *p = m_pPlayer->Muted(), plat::S_OK;
}
plat::HResult CSettings::put_mute(bool b) {
    if (!m_pPlayer) return plat::E_UNEXPECTED;
    return m_pPlayer->SetMute(b), plat::S_OK;
}
plat::HResult CSettings::get_volume(int32_t* p) {
    if (!m_pPlayer) return plat::E_UNEXPECTED;
    return *p = m_pPlayer->Volume(), plat::S_OK;
}
plat::HResult CSettings::put_volume(int32_t v) {
    if (!m_pPlayer) return plat::E_UNEXPECTED;
    return m_pPlayer->SetVolume(v), plat::S_OK;
}
plat::HResult CNetwork::get_bufferingProgress(int32_t* p) {
    if (!m_pPlayer) return plat::E_UNEXPECTED;
    return *p = m_pPlayer->FileOpen() ? 100 : 0, plat::S_OK;
}

plat::DispatchRef CreatePlayer() { return plat::makeObject<CPlayer>(); }

const plat::ModuleInfo& PlayerModuleInfo() {
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::InProcess;
        plat::ClassInfo c;
        c.clsid = kClsid;
        c.description = "Media player control (stand-in)";
        // In COM this keeps calls to an object on the thread that created it, which suits a player
        // that holds its state without locks.
        c.threadingModel = "Apartment";
        c.create = &CreatePlayer;
        m.classes.push_back(c);
        return m;
    }();
    return info;
}

} // namespace

NDX_COM_MODULE(PlayerModuleInfo)
