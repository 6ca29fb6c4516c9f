// The foobar2000 bridge: a hidden window in foobar2000's process whose WM_USER + n messages
// are commands on its playback and playlists, answered by the result or, for texts, by a
// WM_COPYDATA reply. Texts come in through a named shared block.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FoobarBridge.h"
#include "foobar2000/sdk.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"

using namespace ketmusic::fbc;

namespace {

// The client window for text replies, set by FBC_SETNOTIFY. While it is 0, Reply sends nothing,
// not even to a target named in the command.
plat::WindowHandle g_hReply = 0;
// Exists from a successful on_init until on_quit; users outside that span must expect null.
std::unique_ptr<plat::Window> g_pWindow;

// The shared text of size s; empty when the client holds no block.
std::string ReadSharedText(plat::LParam s) {
    plat::SharedMemory mem;
    // create makes the block when no one has, so success alone does not show that a client wrote a
    // text; alreadyExisted does.
    if (s <= 0 || !mem.create(kSharedText, size_t(s))) return {};
    if (!mem.alreadyExisted()) return {};
    const char* p = static_cast<const char*>(mem.data());
    // The search for the terminator is bounded by both the block and the stated size, so a text
    // without one cannot be read past its end.
    return std::string(p, strnlen(p, std::min(mem.size(), size_t(s))));
}

// Sends one record: kind at byte 0, text size with terminator at byte 20, text from kReplyHeader
// on, and zeros between. "Rock" is stored with size 5.
void Reply(int32_t kind, const std::string& text, plat::WindowHandle hTarget) {
    if (!g_hReply) return;
    std::vector<uint8_t> record(kReplyHeader + text.size() + 1, 0);
    const int32_t size = int32_t(text.size() + 1);
    std::memcpy(record.data(), &kind, 4);
    std::memcpy(record.data() + 20, &size, 4);
    std::memcpy(record.data() + kReplyHeader, text.c_str(), text.size() + 1);
    const plat::WindowHandle from = g_pWindow ? g_pWindow->handle() : 0;
    if (hTarget) {
        // A target that no longer exists loses its reply but leaves g_hReply alone, whereas a
        // vanished g_hReply is forgotten below.
        if (plat::isWindow(hTarget)) plat::sendCopyData(hTarget, from, 0, record.data(), record.size());
    } else if (plat::isWindow(g_hReply)) {
        plat::sendCopyData(g_hReply, from, 0, record.data(), record.size());
    } else {
        g_hReply = 0;
    }
}

template <class T>
int64_t Truncated(T v) {
    // Cuts toward zero: a position of 183.9 answers 183, and a volume of -12.5 answers -12.
    return int64_t(std::trunc(v));
}

plat::LResult Command(plat::MessageId msg, plat::WParam w, plat::LParam l) {
    switch (msg) {
    case FBC_PLAY: fb2k::standard_api_create_t<fb2k::playback_control>()->start(false); return 0;
    case FBC_STOP: fb2k::standard_api_create_t<fb2k::playback_control>()->stop(); return 0;
    case FBC_PAUSE: {
        auto pc = fb2k::standard_api_create_t<fb2k::playback_control>();
        // One command serves both ways: it pauses when playing and resumes when paused.
        pc->pause(!pc->is_paused());
        return 0;
    }
    case FBC_SETNOTIFY:
        // w of 0 signs the client off; otherwise l is its window. A handle that is no window keeps
        // the earlier one, and the answer is 1 in each case.
        if (w == 0) g_hReply = 0;
        else if (plat::isWindow(plat::WindowHandle(l))) g_hReply = plat::WindowHandle(l);
        return 1;
    case FBC_ADDFILE: {
        const std::string text = ReadSharedText(l);
        auto pm = fb2k::standard_api_create_t<fb2k::playlist_manager>();
        // infinite_size stands for "no active playlist", in which case nothing is added.
        if (pm->get_active_playlist() != fb2k::infinite_size)
            pm->activeplaylist_add_locations({text}, true, g_pWindow ? g_pWindow->handle() : 0);
        return 1;
    }
    case FBC_GETITEMCOUNT: {
        auto pm = fb2k::standard_api_create_t<fb2k::playlist_manager>();
        return pm->get_active_playlist() == fb2k::infinite_size ? 0 : plat::LResult(pm->activeplaylist_get_item_count());
    }
    case FBC_CLEAR: {
        auto pm = fb2k::standard_api_create_t<fb2k::playlist_manager>();
        if (pm->get_active_playlist() != fb2k::infinite_size) pm->activeplaylist_clear();
        return 0;
    }
    case FBC_ISPLAYING: return fb2k::standard_api_create_t<fb2k::playback_control>()->is_playing() ? 1 : 0;
    case FBC_ISPAUSED: return fb2k::standard_api_create_t<fb2k::playback_control>()->is_paused() ? 1 : 0;
    case FBC_CANSEEK: return fb2k::standard_api_create_t<fb2k::playback_control>()->playback_can_seek() ? 1 : 0;
    case FBC_SEEK: {
        auto pc = fb2k::standard_api_create_t<fb2k::playback_control>();
        // l is in whole seconds, so 90 seeks to 1:30; a track that cannot seek is left as it is.
        if (pc->playback_can_seek()) pc->playback_seek(double(l));
        return 0;
    }
    case FBC_GETPOSITION: return Truncated(fb2k::standard_api_create_t<fb2k::playback_control>()->playback_get_position());
    case FBC_GETVOLUME: return Truncated(fb2k::standard_api_create_t<fb2k::playback_control>()->get_volume());
    case FBC_SETVOLUME:
        // w carries hundredths of a decibel. The cast to int32_t brings back the sign lost in the
        // unsigned parameter: -1250 sets -12.5 dB. FBC_GETVOLUME answers in whole decibels.
        fb2k::standard_api_create_t<fb2k::playback_control>()->set_volume(float(int32_t(w)) / 100.f);
        return 0;
    case FBC_GETLENGTH: return Truncated(fb2k::standard_api_create_t<fb2k::playback_control>()->playback_get_length());
    case FBC_VOLUMEUP: fb2k::standard_api_create_t<fb2k::playback_control>()->volume_up(); return 0;
    case FBC_VOLUMEDOWN: fb2k::standard_api_create_t<fb2k::playback_control>()->volume_down(); return 0;
    case FBC_MUTE: fb2k::standard_api_create_t<fb2k::playback_control>()->volume_mute_toggle(); return 0;
    case FBC_GETPLAYLISTCOUNT:
        return plat::LResult(fb2k::standard_api_create_t<fb2k::playlist_manager>()->get_playlist_count());
    case FBC_SETACTIVEPLAYLIST:
        fb2k::standard_api_create_t<fb2k::playlist_manager>()->set_active_playlist(size_t(w));
        return 0;
    case FBC_GETACTIVEPLAYLIST:
        return plat::LResult(int64_t(fb2k::standard_api_create_t<fb2k::playlist_manager>()->get_active_playlist()));
    case FBC_GETPLAYLISTNAME: {
        std::string name;
        fb2k::standard_api_create_t<fb2k::playlist_manager>()->playlist_get_name(size_t(w), name);
        // The name goes to the window in l, or to g_hReply when l is 0; the command's own result
        // stays 0.
        Reply(kReplyPlaylistName, name, plat::WindowHandle(l));
        return 0;
    }
    case FBC_CREATEPLAYLIST:
        // infinite_size as the position puts the new playlist at the end; the answer is its index.
        return plat::LResult(fb2k::standard_api_create_t<fb2k::playlist_manager>()->create_playlist("default", fb2k::infinite_size));
    case FBC_RENAMEPLAYLIST: {
        const std::string text = ReadSharedText(l);
        return fb2k::standard_api_create_t<fb2k::playlist_manager>()->playlist_rename(size_t(w), text) ? 1 : 0;
    }
    case FBC_GETVERSION: return -1;
    default: return 0;
    }
}

bool IsCommand(plat::MessageId msg) {
    // Commands lie from WM_USER + 1 to WM_USER + 30. Numbers 7, 9, 21 and 22 are left to the base
    // window, while other numbers in the range without a case in Command answer 0.
    if (msg < plat::WM_USER + 1 || msg > plat::WM_USER + 30) return false;
    const plat::MessageId n = msg - plat::WM_USER;
    return n != 7 && n != 9 && n != 21 && n != 22;
}

class CommandWindow : public plat::Window {
public:
    plat::LResult windowProc(plat::MessageId msg, plat::WParam w, plat::LParam l) override {
        return IsCommand(msg) ? Command(msg, w, l) : plat::Window::windowProc(msg, w, l);
    }
};

class CInitQuit : public fb2k::initquit_ui {
public:
    // The window becomes global only once it was created. After a failure g_pWindow stays null and
    // the local pointer frees the object.
    void on_init() override {
        auto w = std::make_unique<CommandWindow>();
        plat::CreateParams p;
        p.className = kWindowClass;
        p.title = kWindowTitle;
        // Without WS_VISIBLE the popup stays hidden; it is there to receive messages.
        p.style = plat::WS_POPUP;
        p.rect = {0, 0, 10, 10};
        if (w->create(p)) g_pWindow = std::move(w);
    }
    void on_quit() override {
        // Cleared first, so that no reply goes out during shutdown. destroy then runs before
        // reset, while the object is still whole and its windowProc can take the closing messages.
        g_hReply = 0;
        if (g_pWindow) g_pWindow->destroy();
        g_pWindow.reset();
    }
};

// The static factory registers the class with foobar2000, which then calls on_init and on_quit.
fb2k::service_factory_single_t<CInitQuit> g_initquit;

} // namespace

DECLARE_COMPONENT_VERSION("KetTV PVR control", "1.0.1", "");
