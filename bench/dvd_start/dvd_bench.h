#pragma once
// Set-up shared by the DVD window benchmarks: the test DVD authored once by the suite's disc
// script, a home of its own with a silent sound output, the UI and the player's profile.
#include "KetDVDPlayerApp.h"
#include "plat/media/devices.h"
#include "plat/ui/loop.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace dvdbench {

inline std::string tempFolder() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// The authored disc's image; `name` tells the benchmarks' folders apart.
inline const std::string& discImage(const char* name) {
    static const std::string path = [name] {
        std::string folder = tempFolder() + "/bench-" + name + "-" + std::to_string(::getpid());
        std::string cmd = std::string("'") + DVD_AUTHOR_SCRIPT + "' '" + folder + "' > /dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        return folder + ".iso";
    }();
    return path;
}

// Once per program: `program` is the benchmark's own name (argv[0] of the UI).
inline void setUp(const char* name, const char* program) {
    static bool done = false;
    if (done) return;
    done = true;
    // A home of its own: the sound output list and the player's profile are written there.
    static std::string home = tempFolder() + "/bench-" + name + "-home-XXXXXX";
    if (!::mkdtemp(home.data())) std::abort();
    ::setenv("NDX_HOME", home.c_str(), 1);
    static int argc = 1;
    static std::string arg0 = program;
    static char* argv[] = {arg0.data(), nullptr};
    if (!plat::uiAvailable()) plat::initUi(argc, argv);
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::AudioRenderer;
    d.friendlyName = "Silent";
    d.virtualKind = "null";
    d.virtualOptions = {{"default", "1"}};
    plat::writeDeviceList(plat::deviceListPath(), {d}, false);
    ketdvd::CKetDVDPlayerApp& app = ketdvd::App();
    app.m_profile.setProfileName("KetDVDPlayer");
    app.m_profile.deleteSection("Player");
    app.m_sSource = discImage(name);
}

}  // namespace dvdbench
