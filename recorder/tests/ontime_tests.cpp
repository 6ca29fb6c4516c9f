// Bookings made by another program (ndx-rec-client) on the real service and a virtual DVB-T
// tuner: each recording's first picture is within a second of its booked start and its
// length within a second of the booked length, for a first booking and for a back-to-back
// pair on one tuner that changes multiplex in between. Bookings are whole minutes; the
// shared test clock runs at half real speed around each start and end (from just before the
// service's wake, a few seconds before it at most, until its first bytes are seen or its
// stop is traced, a few seconds after it at most) and while the service prepares a recording (work that takes the time it takes),
// twenty times faster in between, and never runs ahead of the stream the service's tuner has
// delivered (a paced clock); time the machine kept the clock's own thread waiting is not
// made up. On a busy machine the clock waits for the service rather than the recordings
// coming out short or late.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RecDefs.h"
#include "ndx_probe.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/media/devices.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "records/guidetime.h"
#include "tv/CaptureDevices.h"
#include "tv/TvPaths.h"
#include "ndx_ui.h"

namespace {

std::string Home(const std::string& rel) { return plat::joinPath(plat::dataFolder(), rel); }

int64_t NowMs() { return plat::clockMilliseconds(); }

// The virtual tuner's stream, padded to this many bits/s: the writer's first block reaches
// the file within a tenth of a second, and a file's size tells how much stream it holds.
constexpr uintmax_t kTunerRate = 4000000;

// Watches a folder and the folders made in it from a thread of its own: the clock's time
// each recording (".tp") first held data, and any recording whose file was cut back (a writer
// that opened it afresh in the middle of the recording). It sleeps until the folders change.
class FirstBytes {
public:
    explicit FirstBytes(std::string folder) : folder_(std::move(folder)) {
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        Watch(folder_);
        thread_ = std::thread([this] { Run(); });
    }
    ~FirstBytes() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    std::map<std::string, int64_t> seen() {
        std::lock_guard<std::mutex> g(m_);
        return seen_;
    }
    std::vector<std::string> cutBack() {
        std::lock_guard<std::mutex> g(m_);
        return cutBack_;
    }
    // The recording whose first bytes came last: the clock's time of them and its size now.
    bool latest(int64_t* firstMs, uintmax_t* size) {
        std::lock_guard<std::mutex> g(m_);
        const auto it = std::max_element(seen_.begin(), seen_.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
        if (it == seen_.end()) return false;
        *firstMs = it->second;
        *size = size_[it->first];
        return true;
    }

private:
    // Watches a folder, then notes what it already holds: files written before the watch
    // began are seen too (a moment later than their first bytes, as a look every few
    // milliseconds would see them).
    void Watch(const std::string& dir) {
        const int wd = ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
        if (wd >= 0) dirs_[wd] = dir;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_directory(ec)) Watch(it->path().string());
            else Look(it->path().string());
        }
    }
    void Look(const std::string& file) {
        if (std::filesystem::path(file).extension() != ".tp") return;
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(file, ec);
        if (ec) return;
        uintmax_t& had = sizes_[file];
        std::lock_guard<std::mutex> g(m_);
        if (size < had)
            cutBack_.push_back(file + " cut back from " + std::to_string(had) + " to " + std::to_string(size) +
                               " bytes at " + std::to_string(NowMs()));
        had = size;
        size_[file] = size;
        if (size != 0) seen_.emplace(file, NowMs());
    }
    void Run() {
        alignas(inotify_event) char buf[16384];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t n;
            while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
                for (char* at = buf; at < buf + n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(at);
                    at += sizeof(inotify_event) + e->len;
                    auto dir = dirs_.find(e->wd);
                    if (dir == dirs_.end() || e->len == 0) continue;
                    const std::string path = dir->second + "/" + e->name;
                    if (e->mask & IN_ISDIR) {
                        if (e->mask & (IN_CREATE | IN_MOVED_TO)) Watch(path);
                    } else {
                        Look(path);
                    }
                }
            }
        }
    }
    std::string folder_;
    int fd_ = -1;
    std::map<int, std::string> dirs_;       // the thread's own once it runs
    std::map<std::string, uintmax_t> sizes_;  // likewise: each file's size last looked at
    std::mutex m_;
    std::map<std::string, int64_t> seen_;
    std::vector<std::string> cutBack_;
    std::map<std::string, uintmax_t> size_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A stretch of the clock around a booked instant (edge) run at half speed, from `from` (or
// from just before the service's first wake armed after it) to `to` at the latest: once the clock has passed the edge and what the stretch waits for has
// happened (these recordings' first bytes seen, a stop in the service's trace since the
// stretch began), nothing more of that instant remains to be timed and the clock runs on.
struct Stretch {
    int64_t from, edge, to;
    std::vector<std::string> firstBytes;
    bool stop = false;
};

// Moves the shared clock from a thread of its own, twenty times faster than real time
// except where the service's own work takes the time it takes (half real speed there): the
// stretches around each booked start and end, and from just before each wake the service
// armed until it has dealt with it (its trace says "OnWaitFunc : wait func" when the wake
// is taken up, and the service has done when it arms its next wake or frees the tuner): a
// service the machine kept waiting when its wake came does not find the clock seconds
// further on. While the service prepares a recording (its trace says "OnWaitFunc :
// preparing", then "Prepared in ..." and the wake of the start) the clock runs at a quarter
// of real speed: building and tuning a graph is the slowest work on a busy machine, and the
// service counts its time in real time when it plans how far ahead the next one begins.
// The clock is paced by the tuner, and while a recording runs it keeps real time whenever
// it is ahead of what the recording's file holds: the writer takes the stream after the
// tuner, and a writer left seconds behind by a fast clock would still be catching up when
// the recording's end came.
class ClockDriver {
public:
    // notes gets the clock's time of each line the service traced and of each change of
    // speed (for a failure's record), firstBytes the clock's time each recording a stretch
    // waits for first held data; both are the driver's own until the driver is gone. The
    // driver looks at those files itself before each step: the clock moves only when it
    // does, so the time it finds is the clock's time of the first bytes, however long the
    // machine keeps any other thread waiting.
    ClockDriver(std::vector<Stretch> stretches, std::string trace, FirstBytes& watch, std::vector<std::string>& notes,
                std::map<std::string, int64_t>& firstBytes)
        : stretches_(std::move(stretches)), trace_(std::move(trace)), watch_(watch), notes_(notes),
          firstBytes_(firstBytes), thread_([this] { Run(); }) {}
    ~ClockDriver() {
        stop_ = true;
        thread_.join();
    }
    // The real time spent slowed for preparations, and in all, ms.
    int64_t preparingMs() const { return preparingMs_; }
    int64_t slowMs() const { return slowMs_; }

private:
    void Run() {
        auto last = std::chrono::steady_clock::now();
        auto preparingSince = last;
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto now = std::chrono::steady_clock::now();
            // A sleep that took much longer than asked (a starved machine) counts only as
            // long as a whole step may: the clock slows with the machine instead of jumping
            // ahead of what the service could do meanwhile.
            const int64_t real =
                std::min<int64_t>(kMostStepUs, std::chrono::duration_cast<std::chrono::microseconds>(now - last).count());
            last = now;
            if (ReadTrace() && preparing_) preparingSince = now;
            if (ReadBusy()) busySince_ = now;
            // Work whose end the trace never tells holds the clock back for a while only.
            if (preparing_ && now - preparingSince > kMostHeld) preparing_ = false;
            if (busy_ && now - busySince_ > kMostHeld) busy_ = false;
            if (preparing_) preparingMs_ += real / 1000;
            const int64_t t = plat::clockMilliseconds();
            LookForFirstBytes(t);
            bool slow = preparing_ || busy_ || AwaitingWake(t, now);
            for (const Stretch& s : stretches_) slow = slow || (t >= From(s) && t < s.to && !Done(s, t));
            if (slow) slowMs_ += real / 1000;
            // Ahead of what the recording's file holds the clock keeps real time: the writer
            // catches up as it does on a real tuner's stream, and nothing that waits for the
            // clock is held up.
            const bool aheadOfWriter = !slow && t > WriterLimit();
            const int speed = preparing_ ? 1 : slow ? 2 : aheadOfWriter ? 3 : 4;
            if (speed != speed_) {
                static const char* const kSpeeds[] = {"", "at a quarter speed", "at half speed", "at real speed",
                                                      "twenty times faster"};
                notes_.push_back(std::to_string(t) + " clock " + kSpeeds[speed]);
            }
            speed_ = speed;
            // Half speed where the service's own work counts: a busy machine's slower
            // start is not taken for a late one.
            acc_ += preparing_ ? real / 4 : slow ? real / 2 : aheadOfWriter ? real : real * 20;
            // Never further ahead than kLeadMs of the stream the service's tuner delivered:
            // a starved service slows the clock, so its recordings are not cut short by a
            // clock that ran on without it. What the clock could not take is dropped.
            plat::advanceTestClockPaced(acc_ / 1000, kLeadMs);
            acc_ %= 1000;
        }
    }
    // Where a stretch begins: a margin before the service's first wake armed within it (the
    // service traces each), or where it was set while none is known. Up to then nothing of
    // the instant has begun, the service waits on the clock.
    int64_t From(const Stretch& s) const {
        int64_t first = INT64_MAX;
        for (int64_t a : arms_)
            if (a >= s.from && a <= s.edge) first = std::min(first, a);
        return first == INT64_MAX ? s.from : std::max(s.from, first - kArmMarginMs);
    }
    // Whether a wake the service armed is near or has come and the service has not yet taken
    // it up. One it never takes up (it was cancelled without a trace) holds half speed for a
    // while only.
    bool AwaitingWake(int64_t t, std::chrono::steady_clock::time_point now) {
        bool awaiting = false;
        for (auto it = wakes_.begin(); it != wakes_.end();) {
            Wake& w = it->second;
            if (t >= w.ms && !w.came) {
                w.came = true;
                w.cameAt = now;
            }
            if (w.came && now - w.cameAt > kMostHeld) {
                it = wakes_.erase(it);
                continue;
            }
            awaiting = awaiting || t >= w.ms - kArmMarginMs;
            ++it;
        }
        return awaiting;
    }
    // How far the clock may run fast while a recording runs (from its first bytes until the
    // service turns it off): kWriterLeadMs past the stream its file holds, at the tuner's
    // constant rate from the first bytes on. Unlimited otherwise.
    int64_t WriterLimit() {
        int64_t firstMs = 0;
        uintmax_t size = 0;
        if (!watch_.latest(&firstMs, &size) || firstMs <= lastOffMs_) return INT64_MAX;
        return firstMs + static_cast<int64_t>(size / kBytesPerMs) + kWriterLeadMs;
    }
    void LookForFirstBytes(int64_t t) {
        for (const Stretch& s : stretches_)
            for (const std::string& f : s.firstBytes) {
                if (firstBytes_.count(f)) continue;
                struct stat st {};
                if (::stat(f.c_str(), &st) == 0 && st.st_size > 0) firstBytes_[f] = t;
            }
    }
    // True once after the trace told that the service took a wake up.
    bool ReadBusy() { return std::exchange(busyBegan_, false) && busy_; }
    // Whether a stretch's instant is over: past its edge, its events seen.
    bool Done(const Stretch& s, int64_t t) {
        if (t < s.edge) return false;
        if (s.stop && std::none_of(stops_.begin(), stops_.end(), [&](int64_t at) { return at >= s.from; }))
            return false;
        return std::all_of(s.firstBytes.begin(), s.firstBytes.end(),
                           [&](const std::string& f) { return firstBytes_.count(f) != 0; });
    }
    // Reads the lines the service's trace gained; true when a preparation began.
    bool ReadTrace() {
        // Opened only when the trace changed size: the loop looks every millisecond.
        struct stat st {};
        if (::stat(trace_.c_str(), &st) != 0 || st.st_size == traceRead_) return false;
        std::FILE* f = std::fopen(trace_.c_str(), "rb");
        if (!f) return false;
        bool began = false;
        // A trace trimmed from its start is read again from its new start.
        if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) < traceRead_) {
            traceRead_ = 0;
            pending_.clear();
        }
        if (std::fseek(f, traceRead_, SEEK_SET) == 0) {
            char buf[8192];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
                pending_.append(buf, n);
                traceRead_ += static_cast<long>(n);
            }
        }
        std::fclose(f);
        size_t nl;
        while ((nl = pending_.find('\n')) != std::string::npos) {
            const std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            notes_.push_back(std::to_string(plat::clockMilliseconds()) + " " +
                             line.substr(0, line.find_last_not_of('\r') + 1));
            if (line.find("OnWaitFunc : preparing") != std::string::npos) {
                preparing_ = true;
                began = true;
            } else if (line.find("Prepared in ") != std::string::npos) {
                preparing_ = false;
            } else if (line.find("FreeTV : ") != std::string::npos) {
                busy_ = false;
            } else if (line.find("RecordSchedule : off") != std::string::npos) {
                lastOffMs_ = plat::clockMilliseconds();
            } else if (line.find("Stopped in ") != std::string::npos) {
                stops_.push_back(plat::clockMilliseconds());
            } else if (line.find("OnWaitFunc : wait func") != std::string::npos) {
                // The wake that came is taken up (one not yet due is still ahead); the service
                // is busy with it until it arms its next wake or frees the tuner.
                const int64_t t = plat::clockMilliseconds();
                std::erase_if(wakes_, [&](const auto& w) { return w.second.ms <= t; });
                busy_ = true;
                busyBegan_ = true;
            } else if (const size_t slot = line.find("Arm : slot "); slot != std::string::npos) {
                // A preparation, done or failed, ends with the wake of its start.
                preparing_ = false;
                busy_ = false;
                const int n = std::atoi(line.c_str() + slot + 11);
                if (const size_t at = line.find(" wakes at "); at != std::string::npos) {
                    const int64_t ms = std::atoll(line.c_str() + at + 10);
                    arms_.push_back(ms);
                    wakes_[n] = Wake{ms};  // a slot's new wake replaces its last
                } else {
                    wakes_.erase(n);  // it could not arm
                }
            }
        }
        return began;
    }
    static constexpr int64_t kLeadMs = 200;
    // The tuner's stream is padded to a constant rate (its "rate" option, bits/s); the
    // writer's buffer holds up to about a tenth of a second of it.
    static constexpr uintmax_t kBytesPerMs = kTunerRate / 8 / 1000;
    static constexpr int64_t kWriterLeadMs = 500;
    static constexpr int64_t kArmMarginMs = 500;
    static constexpr std::chrono::seconds kMostHeld{60};
    static constexpr int64_t kMostStepUs = 3000;
    std::vector<Stretch> stretches_;
    std::string trace_;
    FirstBytes& watch_;
    std::vector<std::string>& notes_;
    std::map<std::string, int64_t>& firstBytes_;
    int speed_ = 0;  // the last speed noted
    std::vector<int64_t> stops_;  // the clock's times of the stops traced
    std::vector<int64_t> arms_;   // the wakes the service armed, ms of the clock
    struct Wake {
        int64_t ms = 0;
        bool came = false;  // the clock has passed it (since cameAt, real time)
        std::chrono::steady_clock::time_point cameAt{};
    };
    std::map<int, Wake> wakes_;  // each slot's wake not yet taken up
    std::string pending_;
    long traceRead_ = 0;
    bool preparing_ = false;
    bool busy_ = false;  // the service deals with a wake it took up (since busySince_)
    bool busyBegan_ = false;
    std::chrono::steady_clock::time_point busySince_{};
    std::atomic<int64_t> preparingMs_{0};
    std::atomic<int64_t> slowMs_{0};
    int64_t acc_ = 0;
    int64_t lastOffMs_ = 0;  // the clock's time the service last turned a recording off
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool Pump(const std::function<bool()>& done, int ms) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 5;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

TEST(OnTime, RecordingsBookedByAnotherProgramStartAndEndOnTimeBackToBackToo) {
    ndx::test::ensureUi();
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
    d.virtualOptions = {{"scantable", std::string(NDX_TEST_DATA) + "/dvb-t-two-multiplexes.conf"},
                        {"rate", std::to_string(kTunerRate)}};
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

    // Whole minutes: the schedule file keeps hours and minutes.
    const GuideTime S = (GuideTime(std::time(nullptr)) / 60 + 2) * 60;
    constexpr GuideTime kLength = 60;
    ASSERT_TRUE(plat::startTestClock(Home("clock"), (S - 20) * 1000));
    // The service runs as a program of its own, as it does on a computer that records.
    plat::Process service;
    ASSERT_TRUE(service.start(program, {}));
    ASSERT_TRUE(Pump([] { return plat::findWindow("", kRecWindowTitle) != 0; }, 30000));

    {
        // The service's trace, for the record of each start.
        plat::DispatchRef rec;
        ASSERT_EQ(plat::getActiveObject(kZTVRecProgId, &rec), plat::S_OK);
        int16_t r = 0;
        plat::invokeHelper(rec.get(), 23, plat::InvokeKind::Method, &r, plat::VariantBool(true));
    }

    FirstBytes watch(recorded);
    struct Want {
        GuideTime start;
        const char* channel;
        int number;
        const char* title;
    } wants[] = {
        {S, "one", 1, "First"},
        {S + 2 * kLength, "one", 1, "Pair"},  // back to back on the tuner ...
        {S + 3 * kLength, "two", 2, "Pair"},  // ... on the other multiplex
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
        ASSERT_EQ(client.exitCode(), 0) << client.readStdout(100, nullptr);
    }
    // Each recording's file.
    auto fileOf = [&](int k) {
        return plat::joinPath(recorded, std::string(wants[k].title) + "/" + wants[k].title + " _" + subtitles[k] + ".tp");
    };
    // All three are recorded and closed.
    const int64_t endMs = (S + 4 * kLength) * 1000;
    std::vector<std::string> notes;
    std::map<std::string, int64_t> firstBytes;
    {
        auto at = [&](GuideTime t, int before, int after, std::vector<std::string> files, bool stop) {
            return Stretch{(t - before) * 1000, t * 1000, (t + after) * 1000, std::move(files), stop};
        };
        // A start begins at most three seconds ahead (the control's measured start of writing).
        ClockDriver drive({at(S, 4, 3, {fileOf(0)}, false), at(S + kLength, 2, 3, {}, true),
                           at(S + 2 * kLength, 4, 3, {fileOf(1)}, false), at(S + 3 * kLength, 4, 3, {fileOf(2)}, true),
                           at(S + 4 * kLength, 2, 4, {}, true)},
                          Home("Logs/NDXRec.log"), watch, notes, firstBytes);
        ASSERT_TRUE(Pump([&] { return NowMs() > endMs + 4000; }, 240000));
        std::printf("slowed for preparations: %lld ms, in all %lld ms\n", static_cast<long long>(drive.preparingMs()),
                    static_cast<long long>(drive.slowMs()));
    }
    if (plat::WindowHandle h = plat::findWindow("", kRecWindowTitle)) {
        plat::postMessage(h, WM_NDX_QUIT_SERVICE, 0, 0);
        Pump([] { return plat::findWindow("", kRecWindowTitle) == 0; }, 20000);
    }
    service.wait(10000);
    ::unsetenv("NDX_TEST_CLOCK");

    const auto seen = watch.seen();
    // What the service and its tuner's control did, kept with any failure: the schedules, both
    // traces, and the clock's time of each line of the service's trace.
    auto showService = [&] {
        if (auto sch = plat::readFile(Home("Guide/Schedules.xml"))) std::printf("%s\n", sch->c_str());
        if (auto log = plat::readFile(Home("Logs/NDXRec.log"))) std::printf("%s\n", log->c_str());
        if (auto log = plat::readFile(Home("Logs/NDXTV.log"))) std::printf("%s\n", log->c_str());
        std::printf("booked start %lld; the clock's ms at each line and change of speed:\n", static_cast<long long>(S));
        for (const std::string& n : notes) std::printf("%s\n", n.c_str());
    };
    if (seen.size() < 3) showService();
    for (const auto& [file, ms] : firstBytes)
        std::printf("written: %s at %lld (the watch saw it at %lld)\n", file.c_str(), static_cast<long long>(ms),
                    static_cast<long long>(seen.count(file) ? seen.at(file) : -1));
    // A recording is written once from its start: a file cut back has lost what came first.
    for (const std::string& cut : watch.cutBack()) ADD_FAILURE() << cut;
    i = 0;
    for (const Want& w : wants) {
        const std::string file = fileOf(i++);
        SCOPED_TRACE(file);
        auto it = firstBytes.find(file);
        ASSERT_NE(it, firstBytes.end()) << "never written";
        // The first picture: the first bytes, plus how far into the file it comes.
        const ndx::test::MediaProbe probed(file);
        const std::string& probe = probed.text();
        auto number = [](const std::string& v) { return v.empty() ? -1.0 : std::atof(v.c_str()); };
        const double formatStart = number(probed["format.start_time"]);
        const double videoStart = number(probed.stream("video", "start_time"));
        const double duration = number(probed["format.duration"]);
        const double pictureMs = double(it->second) + 1000.0 * std::max(0.0, videoStart - formatStart);
        const double offset = (pictureMs - double(w.start) * 1000.0) / 1000.0;
        std::printf("%s: first picture %+.3f s from the booked start, length %.3f s of %lld, %s bytes\n", file.c_str(),
                    offset, duration, static_cast<long long>(kLength), probed["format.size"].c_str());
        EXPECT_LE(std::abs(offset), 1.0) << probe;
        EXPECT_LE(std::abs(duration - double(kLength)), 1.0) << probe;
        // A recording out of its bounds stays in the test's folder (kept after a failure).
        if (std::abs(offset) <= 1.0 && std::abs(duration - double(kLength)) <= 1.0) plat::removeFile(file);
    }
    if (seen.size() == 3 && HasFailure()) showService();
}

} // namespace
