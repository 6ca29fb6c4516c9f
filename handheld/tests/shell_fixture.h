#pragma once
// The real peers of the handheld's tests: the staged shell "Nuvadex" with a small catalogue of
// tagged files that the real DiscMeta scans (musicfixture.h), the music player stand-in
// (ndx_testplayers, registered in the test's own settings store), its music-remote port on
// 127.0.0.1, and the web server NDXServer on loopback whose RunNDX.ndx starts that shell (the
// installation key points at the stage). All of them share the test's NDX_HOME.
//
// The handheld's own settings name them: Address 127.0.0.1, Port the web server's, MusicPort
// the shell's.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "musctrldoc.h"
#include "musctrlsettings.h"
#include "musicfixture.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/net/socket.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "services.h"
#include "testplayers/use.h"
#include "ui_steps.h"

namespace handheld_test {

inline const std::string kStage = NDX_STAGE_DIR;
constexpr const char* kShellClass = "NuvadexClass";

// A TCP port of 127.0.0.1 nobody listens on now.
inline int FreePort() {
    plat::net::Socket s;
    if (!s.listen("127.0.0.1", 0))
        return 0;
    return s.localAddress().port();
}

inline plat::WindowHandle ShellWindow() { return plat::findWindow(kShellClass, ""); }

// Whether something takes connections on 127.0.0.1:port.
inline bool Listening(int port) {
    plat::net::Socket s;
    return s.connect("127.0.0.1", port, 2000);
}

class ShellPeers {
public:
    ~ShellPeers() { Stop(); }

    // The catalogue (below the test's home, named in the shell's Catalogs.xml), the shell's
    // music-remote settings, the music player stand-in, the services the shell attaches to,
    // the installation key and the handheld's settings. False with *error set on failure.
    bool Prepare(std::string* error) {
        library = plat::joinPath(ndx::test::home(), "music");
        if (!music_test::WriteTracks(library, music_test::SmallLibrary(), error))
            return false;
        const std::string data = plat::dataFolder();
        music_test::WriteCatalogs(data, {music_test::Cat("Home", library)});
        if (!WriteZones(data)) {
            if (error)
                *error = "cannot write the zones";
            return false;
        }
        musicPort = FreePort();
        plat::Profile& shell = plat::appProfile();
        shell.writeInt("Settings", "UseFade", 0);
        shell.writeInt("Settings", "MusicLinkPort", musicPort);
        shell.writeString("Settings", "MusicLinkAddress", "127.0.0.1");
        shell.writeString("Settings", "MusicLinkPeers", "");
        if (!testplayers::Create("KetMusicPlayer.Ctrl")) {
            if (error)
                *error = "the music player stand-in could not be registered";
            return false;
        }
        for (const char* service : {"Components/ZTVRec", "Components/ZTVEpg"})
            if (!ndx::test::RegisterService(service)) {
                if (error)
                    *error = std::string("cannot register ") + service;
                return false;
            }
        plat::writeRegString(plat::Hive::CurrentUser, "Software\\Nuvadex", "Installation",
                             plat::joinPath(kStage, "Nuvadex"));
        musctrl::Profile().writeString(musctrl::kSection, "Address", "127.0.0.1");
        musctrl::Profile().writeInt(musctrl::kSection, "MusicPort", musicPort);
        // Until a web server runs, the start-up request goes where nobody listens.
        musctrl::Profile().writeString(musctrl::kSection, "Port", std::to_string(FreePort()));
        return true;
    }

    // The shell's zones (its output-device definitions): the names shown are "Living Room",
    // blanks only, and "Hall".
    static std::vector<std::pair<std::string, std::string>> Zones() {
        return {{"DirectSound Default", "Living Room"}, {"Kitchen Out", "  "}, {"Hall Out", "Hall"}};
    }
    static bool WriteZones(const std::string& data) {
        std::string bytes;
        {
            ndx::CArchiveWriter w(bytes);
            w << int32_t(Zones().size());
            for (const auto& [name, shown] : Zones()) {
                w.WriteString(name);
                w.WriteString(shown);
                w << uint8_t(1);
            }
        }
        return plat::makeFolders(data) && plat::writeFileAtomic(plat::joinPath(data, "AudioDevDefs.dat"), bytes);
    }

    // NDXServer on 127.0.0.1 and a free port, which the handheld's Port setting then names.
    bool StartWebServer(std::string* error) {
        web_ = std::make_unique<plat::Process>();
        plat::ProcessOptions o;
        o.captureStdout = true;
        if (!web_->start(plat::joinPath(kStage, "NDXServer"), {"-bind", "127.0.0.1", "-port", "0"}, o)) {
            if (error)
                *error = "NDXServer did not start";
            return false;
        }
        std::string out;
        const std::string mark = "on http://127.0.0.1:";
        bool eof = false;
        while (out.find('\n', out.find(mark) == std::string::npos ? out.size() : out.find(mark)) == std::string::npos &&
               !eof)
            out += web_->readStdout(60000, &eof);
        const size_t at = out.find(mark);
        if (at == std::string::npos) {
            if (error)
                *error = "NDXServer did not say its port: " + out;
            return false;
        }
        webPort = std::atoi(out.c_str() + at + mark.size());
        musctrl::Profile().writeString(musctrl::kSection, "Port", std::to_string(webPort));
        return webPort > 0;
    }

    // The shell started directly (not through the web server), once it listens.
    bool StartShell(std::string* error) {
        shell_ = std::make_unique<plat::Process>();
        if (!shell_->start(plat::joinPath(kStage, "Nuvadex"), {"/minimized"})) {
            if (error)
                *error = "the shell did not start";
            return false;
        }
        return WaitListening(error);
    }

    bool WaitListening(std::string* error) {
        if (Pump([this] { return ShellWindow() != 0 && Listening(musicPort); }, 120000))
            return true;
        if (error)
            *error = "the shell's music port did not open";
        return false;
    }

    // The zone's selection as a second client of the shell's port reads it.
    std::vector<std::string> SelectionPaths(int zone) {
        CMusCtrlDoc second;
        bool done = false, ok = false;
        second.ConnectTo("127.0.0.1", musicPort, false, [&](bool r) {
            done = true;
            ok = r;
        });
        if (!Pump([&] { return done; }) || !ok)
            return {"<no connection>"};
        bool answered = false;
        second.m_fnAnswered = [&](int32_t code) { answered = answered || code == NMS_SELECTED_FILES; };
        second.GetSelected(zone);
        if (!Pump([&] { return answered || !second.m_bConnected; }) || !answered)
            return {"<no answer>"};
        std::vector<std::string> paths;
        for (const CRemoteTrack& t : second.m_arSelected) paths.push_back(t.m_sPath);
        second.SayGoodbye();
        return paths;
    }

    // Closes the shell (its window, whoever started it) and the web server.
    void Stop() {
        if (const plat::WindowHandle h = ShellWindow()) {
            plat::postMessage(h, plat::WM_CLOSE, 0, 0);
            Pump([] { return ShellWindow() == 0; }, 60000);
        }
        if (shell_ && shell_->running())
            shell_->terminate(20000);
        if (web_ && web_->running())
            web_->terminate(20000);
        for (const char* title : {"ZTVRec", "ZTVEpg"}) (void)ndx::test::QuitService(title);
        shell_.reset();
        web_.reset();
    }

    std::string library;
    int musicPort = 0;
    int webPort = 0;

private:
    std::unique_ptr<plat::Process> shell_, web_;
};

} // namespace handheld_test
