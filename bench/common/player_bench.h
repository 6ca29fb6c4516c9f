#pragma once
// What the player benchmarks share: their files in the temporary folder (a clip made once by
// ffmpeg), a home of their own with a silent sound output and the player's profile, the UI
// loop waiting for a condition, the file player window made as the application makes it,
// GStreamer's playbin on a file as the baseline, and the median of the timings.
#include "FilePlayer.h"
#include "KetDVDPlayerApp.h"
#include "plat/media/devices.h"
#include "plat/ui/loop.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ndx::bench {

inline std::string TempFolder() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// A file made once per run by ffmpeg from `args` (its inputs and codecs): `name` and `ext`
// name it in the temporary folder. The run stops when ffmpeg fails.
inline std::string MakeClip(const std::string& name, const std::string& ext, const std::string& args) {
    const std::string path = TempFolder() + "/bench-" + name + "-" + std::to_string(::getpid()) + "." + ext;
    const std::string cmd = "ffmpeg -v error -y " + args + " '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    return path;
}

// Once per program, in the benchmark's own home (bench_home.h: the sound output list and the
// player's profile are written there): the UI with `program` as its name, a silent default
// sound output and the player's profile `profile` without a "Player" section.
inline void SetUpPlayerHome(const std::string& program, const std::string& profile) {
    static bool done = false;
    if (done) return;
    done = true;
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
    app.m_profile.setProfileName(profile);
    app.m_profile.deleteSection("Player");
}

// Runs the UI loop until done holds or ms passed; whether it holds.
inline bool WaitFor(const std::function<bool()>& done, int ms, int pollMs = 1) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = pollMs;
    plat::runUntil(done, o);
    return done();
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The file player window as the application makes it, over a rectangle of that size; null
// when it cannot be made.
inline std::unique_ptr<ketdvd::CFilePlayer> OpenFilePlayer(int width, int height) {
    auto w = std::make_unique<ketdvd::CFilePlayer>();
    w->m_settle = [](int) {};
    plat::CreateParams cp;
    cp.className = "KetFileClass";
    cp.title = "Ket File";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = plat::Rect{0, 0, width, height};
    if (!w->create(cp)) return nullptr;
    return w;
}

// playbin on the file, its pictures into the bin `videoSink` describes (launch syntax), its
// sound into a synchronised fakesink. *sink gets the element named "sink" in it (referenced;
// null when there is none).
inline GstElement* MakePlaybin(const std::string& path, const char* videoSink, GstElement** sink = nullptr) {
    gst_init(nullptr, nullptr);
    GstElement* pipe = gst_element_factory_make("playbin", nullptr);
    GError* err = nullptr;
    GstElement* vs = gst_parse_bin_from_description(videoSink, TRUE, &err);
    if (err) g_error_free(err);
    GstElement* as = gst_element_factory_make("fakesink", nullptr);
    g_object_set(as, "sync", TRUE, nullptr);
    const std::string uri = "file://" + path;
    if (sink) *sink = vs ? gst_bin_get_by_name(GST_BIN(vs), "sink") : nullptr;
    g_object_set(pipe, "uri", uri.c_str(), "video-sink", vs, "audio-sink", as, nullptr);
    return pipe;
}

}  // namespace ndx::bench
