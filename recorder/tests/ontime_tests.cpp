// Bookings made by another program (ndx-rec-client) on the real service and a virtual DVB-T
// tuner, on the real clock: each recording's first picture is within a second of its
// booked start and its length within a second of the booked length, for a first booking
// and for a back-to-back pair on one tuner that changes multiplex in between.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "RecDefs.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/media/devices.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "records/guidetime.h"
#include "tv/CaptureDevices.h"
#include "tv/TvPaths.h"

namespace {

std::string Home(const std::string& rel) { return plat::joinPath(plat::dataFolder(), rel); }

std::string Command(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

double Number(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size() + 1);
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool Pump(const std::function<bool()>& done, int ms) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 5;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// Watches a folder from a thread of its own: the real time each file first held data.
class FirstBytes {
public:
    explicit FirstBytes(std::string folder) : folder_(std::move(folder)), thread_([this] { Run(); }) {}
    ~FirstBytes() {
        stop_ = true;
        thread_.join();
    }
    std::map<std::string, int64_t> seen() {
        std::lock_guard<std::mutex> g(m_);
        return seen_;
    }

private:
    void Run() {
        namespace fs = std::filesystem;
        while (!stop_) {
            std::error_code ec;
            for (fs::recursive_directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
                if (it->path().extension() != ".tp") continue;
                std::error_code e2;
                if (fs::file_size(it->path(), e2) == 0 || e2) continue;
                std::lock_guard<std::mutex> g(m_);
                seen_.emplace(it->path().string(), NowMs());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string folder_;
    std::mutex m_;
    std::map<std::string, int64_t> seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(OnTime, RecordingsBookedByAnotherProgramStartAndEndOnTimeBackToBackToo) {
    static int argc = 1;
    static char arg0[] = "ztvrec_ontime_tests";
    static char* argv[] = {arg0, nullptr};
    plat::initUi(argc, argv);
    ASSERT_TRUE(plat::makeFolders(Home("Logs")));
    ASSERT_TRUE(plat::makeFolders(Home("Guide")));
    const std::string program = std::string(NDX_STAGE_DIR) + "/Components/ZTVRec";
    plat::Process reg;
    ASSERT_TRUE(reg.start(program, {"-regserver"}));
    ASSERT_TRUE(reg.wait(30000));

    plat::MediaDevice d;
    d.category = plat::DeviceCategory::Tuner;
    d.friendlyName = "Test DVB-T";
    d.virtualKind = "digital";
    d.networks = plat::parseNetworks("DVB-T");
    // Padded to 8 Mbit/s: the writer's first block reaches the file within a few ms.
    d.virtualOptions = {{"scantable", std::string(NDX_TEST_DATA) + "/dvb-t-two-multiplexes.conf"}, {"rate", "8000000"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
    CCaptureDeviceList list;
    list.Enumerate();
    ASSERT_EQ(list.GetCount(), 1);
    const std::string tuner = TunerFolder(list.GetAt(0)->m_sDeviceName);
    const std::string recorded = Home("Recorded");
    ASSERT_TRUE(plat::makeFolders(tuner));
    ASSERT_TRUE(plat::makeFolders(recorded));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(tuner, "Settings.xml"),
                                      "<TV><UseVMR>0</UseVMR><RecordedPath>" + recorded + "</RecordedPath></TV>"));
    ASSERT_TRUE(plat::writeFileAtomic(
        plat::joinPath(tuner, "Tuned_0.xml"),
        "<Channels><Channel number=\"1\" name=\"One\" id=\"one\" freq=\"474000\" band=\"8\" netid=\"9018\" "
        "transid=\"4100\" serviceid=\"4164\"/><Channel number=\"2\" name=\"Two\" id=\"two\" freq=\"522000\" "
        "band=\"7\" netid=\"9018\" transid=\"4200\" serviceid=\"4301\"/></Channels>"));

    FirstBytes watch(recorded);
    constexpr GuideTime kLength = 4;
    const GuideTime S = GuideTime(NowMs() / 1000) + 12;
    struct Want {
        GuideTime start;
        const char* channel;
        int number;
        const char* title;
    } wants[] = {
        {S, "one", 1, "First"},
        {S + 10, "one", 1, "Pair"},        // back to back on the tuner ...
        {S + 10 + kLength, "two", 2, "Pair"},  // ... on the other multiplex
    };
    const char* subtitles[] = {"A", "B", "C"};
    int i = 0;
    for (const Want& w : wants) {
        plat::Process client;
        plat::ProcessOptions o;
        o.captureStdout = true;
        ASSERT_TRUE(client.start(std::string(NDX_TEST_BIN_DIR) + "/ndx-rec-client",
                                 {"add", "0", std::to_string(w.start), std::to_string(w.start + kLength), "0", w.channel,
                                  std::to_string(w.number), w.title, subtitles[i++]},
                                 o));
        ASSERT_TRUE(client.wait(30000));
        ASSERT_EQ(client.exitCode(), 0);
    }
    // All three are recorded and closed.
    const int64_t endMs = (S + 10 + 2 * kLength) * 1000;
    ASSERT_TRUE(Pump([&] { return NowMs() > endMs + 3000; }, int((endMs - NowMs()) + 20000)));
    if (plat::WindowHandle h = plat::findWindow("", kRecWindowTitle)) {
        plat::postMessage(h, WM_NDX_QUIT_SERVICE, 0, 0);
        Pump([] { return plat::findWindow("", kRecWindowTitle) == 0; }, 20000);
    }

    const auto seen = watch.seen();
    i = 0;
    for (const Want& w : wants) {
        const std::string file = plat::joinPath(recorded, std::string(w.title) + "/" + w.title + " _" + subtitles[i++] + ".tp");
        SCOPED_TRACE(file);
        auto it = seen.find(file);
        ASSERT_NE(it, seen.end()) << "never written";
        // The first picture: the first bytes, plus how far into the file it comes.
        const std::string format =
            Command("ffprobe -v error -show_entries format=start_time,duration -of default=nw=1 '" + file + "'");
        const std::string video =
            Command("ffprobe -v error -select_streams v:0 -show_entries stream=start_time -of default=nw=1 '" + file + "'");
        const std::string probe = format + video;
        const double formatStart = Number(format, "start_time");
        const double videoStart = Number(video, "start_time");
        const double duration = Number(format, "duration");
        const double pictureMs = double(it->second) + 1000.0 * std::max(0.0, videoStart - formatStart);
        const double offset = (pictureMs - double(w.start) * 1000.0) / 1000.0;
        std::printf("%s: first picture %+.3f s from the booked start, length %.3f s of %lld\n", file.c_str(), offset,
                    duration, static_cast<long long>(kLength));
        EXPECT_LE(std::abs(offset), 1.0) << probe;
        EXPECT_LE(std::abs(duration - double(kLength)), 1.0) << probe;
    }
}

} // namespace
