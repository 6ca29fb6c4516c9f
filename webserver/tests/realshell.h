#pragma once
// The real Nuvadex for the music pages' tests: a catalogue of tagged copies of a real tone
// carrying the stand-in shell's artists, albums and titles (musicfiles.h), scanned by the
// shell's own DiscMeta, with covers beside the albums; the test players' music queue model
// registered in the test's settings store; the shell run offscreen in the test's NDX_HOME
// with its music-remote port on an ephemeral loopback port.
#include <string>
#include <vector>

#include "music_link.h"
#include "musicfiles.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/com/registration.h"
#include "plat/com/runtime.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "store/catalogs.h"

namespace webtest {

// A small PNG picture (made once per run), distinct from the JPEG covers of music_test.
inline std::string PngPicture() {
    return ndx::test::sharedMedia("cover.png", "ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xc03060:s=8x8 "
                                               "-frames:v 1 -c:v png -f image2 '{out}'");
}

// The real shell's side of the music tests.
struct RealMusicShellProcess {
    std::string root, main, second;
    std::string error;
    int port = 0;
    plat::Process shell;

    // The stand-in shell's catalogue as tagged files: relative path -> the same names.
    static std::vector<music_test::Track> MainTracks() {
        return {
            {"Ana/First/01 Dawn.mp3", "Ana & Co", "First <Light>", "Dawn", "Jazz", "2001", "1"},
            {"Ana/First/02 Noon.mp3", "Ana & Co", "First <Light>", "Noon", "Jazz", "2001", "2"},
            {"Ana/First/03 Dusk.mp3", "Ana & Co", "First <Light>", "Dusk", "Jazz", "2001", "3"},
            {"Ana/Second/01 Rain.flac", "Ana & Co", "Second", "Rain", "Jazz", "2001", "1"},
            {"Bjork/Island/Fjall.ogg", "Björk <b>Ö</b>", "Ísland", "Fjall", "Pop", "2001", "1"},
            {"Bjork/Island/Hafið.mp3", "Björk <b>Ö</b>", "Ísland", "Hafið", "Pop", "2001", "2"},
            {"Zed/Notes/z.mp3", "Zed", "Notes", "z", "", "2001", "1"},
        };
    }

    // Files, covers, catalogues and settings; false with error set when one cannot be made.
    bool Prepare(bool empty = false) {
        root = plat::joinPath(ndx::test::home(), "music");
        main = plat::joinPath(root, "Main");
        second = plat::joinPath(root, "Second");
        plat::makeFolders(main);
        plat::makeFolders(second);
        if (!empty) {
            if (!music_test::WriteTracks(main, MainTracks(), &error) ||
                !music_test::WriteTracks(second, {{"Other/Only/one.mp3", "Other Artist", "Only", "one", "Rock", "2001", "1"}},
                                         &error))
                return false;
            const std::string png = PngPicture();
            if (png.empty() || !plat::copyFile(png, main + "/Ana/Second/cover.png") ||
                !music_test::WritePicture(main + "/Ana/First/folder.jpg") ||
                !music_test::WritePicture(main + "/Bjork/Island/folder.jpg") ||
                !music_test::WritePicture(second + "/Other/Only/folder.jpg"))
                return error = "covers cannot be made", false;
        }
        CCatModules modules;
        auto music = std::make_unique<CCatModule>();
        music->m_nModule = CCatModule::modMusic;
        for (auto [name, path] : {std::pair{"Main", main}, std::pair{"Second & More", second}}) {
            CCatRec c;
            c.m_sName = name;
            c.m_sPath = path;
            c.m_sExt = "mp3;flac;ogg";
            music->m_arCatalogs.push_back(c);
        }
        modules.push_back(std::move(music));
        plat::makeFolders(plat::dataFolder());
        if (!SaveCatalogs(modules, plat::dataFolder()))
            return error = "Catalogs.xml cannot be written", false;
        auto key = plat::RegKey::create(plat::Hive::CurrentUser, "Software\\Nuvadex\\Nuvadex\\Settings");
        if (!key || !key->setDword("MusicLinkPort", 0) || !key->setString("MusicLinkAddress", "127.0.0.1") ||
            !key->setDword("UseFade", 0) || !key->setDword("ScrSvrMinutes", 0))
            return error = "the shell's settings cannot be written", false;
        plat::Ref<plat::ComLibrary> lib;
        if (plat::loadComLibrary(NDX_TEST_PLAYERS, &lib) != plat::S_OK || !lib->moduleInfo() ||
            plat::registerModule(*lib->moduleInfo(), NDX_TEST_PLAYERS) != plat::S_OK)
            return error = "the test players cannot be registered", false;
        return true;
    }

    std::string Log() const { return plat::readFile(plat::joinPath(plat::dataFolder(), "Logs/NDX.log")).value_or(""); }

    // Starts the shell and waits for its window and its music-remote port.
    bool Start() {
        if (!shell.start(std::string(NDX_STAGE_DIR) + "/Nuvadex", {"-trace", "prog"}))
            return error = "Nuvadex did not start", false;
        plat::LoopOptions o;
        o.timeoutMs = 120000;
        o.pollMs = 20;
        const std::string mark = "listening on port ";
        plat::runUntil([&] {
            if (!shell.running())
                return true;
            const std::string log = Log();
            const size_t at = log.find(mark);
            if (at == std::string::npos || plat::findWindow("NuvadexClass", "") == plat::kNoWindow)
                return false;
            port = std::atoi(log.c_str() + at + mark.size());
            return true;
        }, o);
        if (port <= 0)
            return error = "no shell window or port; log:\n" + Log(), false;
        return true;
    }

    // Back to the first catalogue, an empty selection and a stopped player.
    bool Reset() {
        ndxweb::MusicLinkOptions o;
        o.port = port;
        ndxweb::CMusicRemoteClient c(ndxweb::MakeMusicCarrier(o));
        c.SetCatalog(0);
        c.Stop();
        c.LoadSelected(0);
        const std::vector<ndxweb::CRemoteFile> selected = c.m_arSelected;
        for (const ndxweb::CRemoteFile& f : selected)
            c.RemoveFile(f.m_sPath);
        c.LoadSelected(0);
        if (!c.m_arSelected.empty())
            return error = "the selection stays", false;
        // The player's stop comes back to the shell as its notification.
        plat::LoopOptions wait;
        wait.timeoutMs = 20000;
        wait.pollMs = 20;
        const bool stopped = plat::runUntil([&] {
            int state = 0, index = 0;
            c.GetPlayState(state, index);
            return state == 3;
        }, wait) == plat::LoopResult::Done;
        return stopped || (error = "the player does not stop", false);
    }

    void Stop() {
        shell.terminate(10000);
        shell.wait(10000);
    }
    // A case that ends early leaves no shell behind.
    ~RealMusicShellProcess() {
        if (shell.running())
            Stop();
    }
};

} // namespace webtest
