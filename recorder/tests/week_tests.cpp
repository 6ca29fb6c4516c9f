// A simulated week of the real recording service on two virtual DVB-T tuners: series
// bookings expanded from a guide converted from XMLTV, single bookings made and cancelled
// by client programs, overlapping and back-to-back recordings, a daylight-saving change,
// and the service killed mid-recording and started again. The shared test clock runs
// faster than real time while something records (held just short of each instant until
// the tuners, which deliver no later than the clock, have caught up), at real speed while
// the service starts or stops a recording, and jumps over idle hours. At the end every
// booking is set against its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "RecDefs.h"
#include "ndx_clockdriver.h"
#include "ndx_probe.h"
#include "guide/epgstore.h"
#include "guidestore/channellist.h"
#include "guidestore/guidestore.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/base/time.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/media/devices.h"
#include "plat/power/inhibitor.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "privatebus.h"
#include "records/guidetime.h"
#include "records/schedules.h"
#include "tv/CaptureDevices.h"
#include "tv/TvPaths.h"
#include "xmltvimport.h"

namespace {

constexpr GuideTime kMin = 60;
constexpr GuideTime kDay = 86400;
constexpr int kGap = 20;             // seconds before and after every booking
constexpr int64_t kFastRate = 20;    // simulated ms per real ms while recording
// While the service starts or stops a recording the clock runs at real speed: a start
// takes the simulated time it takes in real time (the control's graph, the tuner's settle).
constexpr int64_t kCreepRate = 1;
// A booking whose tuner is busy up to its start cannot start early: it may begin this late
// (its start's real time, as above).
constexpr GuideTime kBusyStartAllowance = 20;

std::string Home(const std::string& rel) {
    return plat::joinPath(plat::dataFolder(), rel);
}

GuideTime Local(int y, int mo, int d, int h, int mi) {
    return LocalToGuide(plat::makeTime(y, mo, d, h, mi, 0));
}

std::string LocalText(GuideTime t) {
    const plat::LocalTime l = GuideToLocal(t);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d%s", l.year, l.month, l.day, l.hour, l.minute,
                  l.second, l.dst ? " DST" : "");
    return buf;
}

bool Pump(const std::function<bool()>& done, int ms = 30000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 2;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

struct Part {
    int64_t fromMs = 0;  // when the service was seen recording it
    int64_t toMs = 0;    // when it was told to stop (or was killed)
    bool killed = false;
};

struct Booked {
    CRecItem r;
    std::string origin;  // "series <rule>" or "client"
    bool canceled = false;
    bool recording = false;
    int64_t partFromMs = 0;
    uintmax_t bytesSeen = 0;  // in its files when last looked at
    std::vector<Part> parts;
};

struct FileInfo {
    std::string path;
    double seconds = -1;
    bool video = false, audio = false;
};

FileInfo ProbeFile(const std::string& path) {
    FileInfo f;
    f.path = path;
    const ndx::test::MediaProbe probe(path);
    const std::string types = probe.streamTypes();
    f.video = types.find("video") != std::string::npos;
    f.audio = types.find("audio") != std::string::npos;
    f.seconds = probe.duration();
    return f;
}

struct Case {
    const char* name;
    int year, month, day;  // the Friday before the change
    GuideTime weeklyAt;    // where the Sunday 01:30 rule lands (UTC fields)
    bool logind;           // a session manager on the bus, or none at all
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RecordingWeekTest : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char arg0[] = "ztvrec_week_tests";
        static char* argv[] = {arg0, nullptr};
        setenv("TZ", "Europe/London", 1);
        plat::resetTimeZone();
        plat::initUi(argc, argv);
    }
    void TearDown() override {
        QuitService();
        ::unsetenv("NDX_TEST_CLOCK");
        ::unsetenv(plat::SleepInhibitor::kBusVariable);
    }

    GuideTime Day(int k, int h, int mi) const {
        const Case& c = GetParam();
        return Local(c.year, c.month, c.day + k, h, mi);
    }

    // ---- the installation: tuners, channels, guide, rules ----
    void Prepare() {
        const Case& c = GetParam();
        recorded_ = Home(std::string("Recorded ") + c.name);
        std::filesystem::remove_all(recorded_);
        std::filesystem::remove_all(Home("Guide"));
        std::filesystem::remove(Home("Logs/NDXRec.log"));
        ASSERT_TRUE(plat::makeFolders(Home("Guide/Data")));

        std::vector<plat::MediaDevice> devices;
        for (const char* name : {"Week DVB-T A", "Week DVB-T B"}) {
            plat::MediaDevice d;
            d.category = plat::DeviceCategory::Tuner;
            d.friendlyName = name;
            d.virtualKind = "digital";
            d.networks = plat::parseNetworks("DVB-T");
            // The services' own rate, no padding: a week writes little.
            d.virtualOptions = {{"scantable", std::string(NDX_TEST_DATA) + "/dvb-t-week.conf"}, {"rate", "0"}};
            devices.push_back(d);
        }
        plat::makeFolders(plat::parentPath(plat::deviceListPath()));
        ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), devices, false));

        // The guide: XMLTV converted by the guide service's importer into the store.
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                          "<channel id=\"one\"><display-name>One</display-name></channel>\n";
        auto programme = [&](GuideTime a, GuideTime b, const std::string& title, const std::string& sub) {
            const GuideFields x = GuideTimeFields(a), y = GuideTimeFields(b);
            char when[256];
            std::snprintf(when, sizeof when,
                          "start=\"%04d%02d%02d%02d%02d00 +0000\" stop=\"%04d%02d%02d%02d%02d00 +0000\"", x.year,
                          x.month, x.day, x.hour, x.minute, y.year, y.month, y.day, y.hour, y.minute);
            xml += std::string("<programme ") + when + " channel=\"one\"><title>" + title + "</title><sub-title>" +
                   sub + "</sub-title></programme>\n";
        };
        for (int k = 0; k <= 7; ++k) {
            const std::string day = "Day " + std::to_string(k);
            programme(Day(k, 7, 30), Day(k, 7, 31), "Morning", day);
            programme(Day(k, 19, 0), Day(k, 19, 1), "Evening News", day);
        }
        programme(c.weeklyAt, c.weeklyAt + kMin, "Night Film", "Change");
        xml += "</tv>\n";
        const std::string source = Home("guide.xml");
        ASSERT_TRUE(plat::writeFileAtomic(source, xml));
        const std::string store = Home("Guide/Data/EpgData.db");
        // The guide covers the week.
        ASSERT_TRUE(plat::appProfile().writeInt("EPG", "DownloadDays", 7));
        CEpgStore epg;
        epg.SetJob(source, store, 1);
        CXMLTVImport imp;
        ASSERT_EQ(imp.Import(source, epg), eirOK) << epg.LastError();
        ndx::CGuideStoreReader rd;
        ASSERT_TRUE(rd.Open(store));
        ndx::CGuideStoreHeader h;
        uint32_t channels = 0, progs = 0;
        ASSERT_TRUE(rd.ReadHeader(h) && rd.ReadChannelCount(channels) && rd.ReadChannel(guideId_, progs));
        rd.Close();
        ndx::CChannelListWriter cl;
        ASSERT_TRUE(cl.Open(Home("Guide/Data/channels.xml")));
        cl.Add(guideId_, "News One", "One", "", 0, 1, 0);
        ASSERT_TRUE(cl.Close());

        CCaptureDeviceList list;
        list.Enumerate();
        ASSERT_EQ(list.GetCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const std::string tuner = TunerFolder(list.GetAt(i)->m_sDeviceName);
            ASSERT_TRUE(plat::makeFolders(tuner));
            ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(tuner, "Settings.xml"),
                                              "<TV><UseVMR>0</UseVMR><RecordedPath>" + recorded_ +
                                                  "</RecordedPath></TV>"));
            ASSERT_TRUE(plat::writeFileAtomic(
                plat::joinPath(tuner, "Tuned_0.xml"),
                "<Channels><Channel number=\"1\" name=\"One\" id=\"" + guideId_ +
                    "\" freq=\"474000\" band=\"8\" netid=\"9018\" transid=\"4100\" serviceid=\"4164\"/>"
                    "<Channel number=\"2\" name=\"Two\" id=\"two\" freq=\"522000\" band=\"8\" netid=\"9018\" "
                    "transid=\"4200\" serviceid=\"4301\"/></Channels>"));
        }

        // The rules: each made from a programme a few weeks back.
        auto rule = [&](const char* id, int cap, int period, GuideTime start, GuideTime length) {
            CSerItem r;
            r.m_sID = id;
            r.m_nCapIndex = cap;
            r.m_nTime = period;
            r.m_nType = CSerItem::tpAnyProgram;
            r.m_start = start;
            r.m_end = start + length;
            r.m_sChannelID = guideId_;
            r.m_sChannelName = "One";
            r.m_nChannelNumber = 1;
            r.m_nBeforeGap = kGap;
            r.m_nAfterGap = kGap;
            return r;
        };
        const GuideTime sundayBefore = Local(c.year, c.month, c.day - 5, 1, 30);
        ASSERT_TRUE(CScheduleFiles()
                        .SaveSeries({rule("daily", 0, CSerItem::tmDaily, Day(-21, 19, 0), kMin),
                                     rule("weekdays", 1, CSerItem::tmWeekdays, Day(-21, 7, 30), kMin),
                                     rule("weekly", 1, CSerItem::tmWeekly, sundayBefore, kMin)})
                        .ok());
        // What the rules must bring.
        // What the rules must bring: every occurrence from now to the end of the guide.
        expectedSeries_.clear();
        for (int k = 0; k <= 7; ++k) {
            if (Day(k, 19, 0) < h.tEnd)
                expectedSeries_.push_back({"daily", Day(k, 19, 0)});
            const int dow = GuideToLocal(Day(k, 12, 0)).dayOfWeek;
            if (k > 0 && dow >= 1 && dow <= 5 && Day(k, 7, 30) < h.tEnd)
                expectedSeries_.push_back({"weekdays", Day(k, 7, 30)});
        }
        expectedSeries_.push_back({"weekly", c.weeklyAt});
    }

    // ---- the service ----
    void StartService() {
        service_ = std::make_unique<plat::Process>();
        ASSERT_TRUE(service_->start(std::string(NDX_STAGE_DIR) + "/Components/ZTVRec", {}));
        ASSERT_TRUE(Pump([] { return plat::findWindow("", kRecWindowTitle) != 0; }));
        rec_ = nullptr;
        ASSERT_TRUE(Pump([&] { return plat::getActiveObject(kZTVRecProgId, &rec_) == plat::S_OK && rec_; }));
        int16_t r = 0;
        plat::invokeHelper(rec_.get(), 23, plat::InvokeKind::Method, &r, plat::VariantBool(true));
    }
    void QuitService() {
        rec_ = nullptr;
        if (plat::WindowHandle h = plat::findWindow("", kRecWindowTitle)) {
            plat::postMessage(h, WM_NDX_QUIT_SERVICE, 0, 0);
            Pump([] { return plat::findWindow("", kRecWindowTitle) == 0; }, 20000);
        }
        if (service_)
            service_->wait(10000);
        service_.reset();
    }
    bool Recording(const Booked& b) {
        if (!rec_)
            return false;
        int16_t r = ssUnknown;
        if (plat::invokeHelper(rec_.get(), 5, plat::InvokeKind::Method, &r, int32_t(b.r.m_nCapIndex), b.r.m_sID) !=
            plat::S_OK)
            return false;
        return r == ssRecording;
    }

    // ---- clients, as the shell and the web server ----
    std::string Client(const std::vector<std::string>& args) {
        plat::Process p;
        plat::ProcessOptions o;
        o.captureStdout = true;
        if (!p.start(std::string(NDX_TEST_BIN_DIR) + "/ndx-rec-client", args, o))
            return {};
        std::string out;
        bool eof = false;
        while (!eof)
            out += p.readStdout(30000, &eof);
        p.wait(30000);
        if (p.exitCode() != 0)
            return {};
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    std::string Book(int cap, GuideTime start, GuideTime minutes, int channel, const std::string& title) {
        const std::string id =
            Client({"add", std::to_string(cap), std::to_string(start), std::to_string(start + minutes * kMin),
                    std::to_string(kGap), channel == 1 ? guideId_ : "two", std::to_string(channel), title, "x"});
        EXPECT_FALSE(id.empty()) << title;
        clientIds_.push_back(id);
        return id;
    }
    void CancelBooking(const std::string& id) {
        for (auto& [k, b] : known_)
            if (k == id) {
                EXPECT_EQ(Client({"cancel", std::to_string(b.r.m_nCapIndex), id}), "canceled");
                b.canceled = true;
            }
    }

    // Takes in what the schedule file holds now.
    void Merge() {
        std::vector<CRecItem> list;
        ASSERT_TRUE(CScheduleFiles().LoadSchedules(list).ok());
        for (const CRecItem& r : list)
            if (!known_.count(r.m_sID)) {
                Booked b;
                b.r = r;
                b.origin = r.m_sSeries.empty() ? "client" : "series " + r.m_sSeries;
                b.canceled = r.m_bCanceled;
                known_[r.m_sID] = b;
            }
    }

    // ---- the oracle: when each booking records ----
    GuideTime StopOf(const Booked& b) const {
        GuideTime stop = std::max(b.r.m_end + b.r.m_nAfterGap, b.r.m_end);
        for (const auto& [id, o] : known_)
            if (!o.canceled && id != b.r.m_sID && o.r.m_nCapIndex == b.r.m_nCapIndex && o.r.m_end > b.r.m_end)
                stop = std::min(stop, std::max(b.r.m_end, o.r.m_start - o.r.m_nBeforeGap));
        return stop;
    }
    // A booking starts at its start less gap, or when the booking before it on the tuner
    // lets go of it.
    GuideTime StartOf(const Booked& b) const {
        GuideTime start = b.r.m_start - b.r.m_nBeforeGap;
        for (const auto& [id, o] : known_)
            if (!o.canceled && id != b.r.m_sID && o.r.m_nCapIndex == b.r.m_nCapIndex && o.r.m_start < b.r.m_start)
                start = std::max(start, StopOf(o));
        return start;
    }
    bool Expected(const Booked& b, int64_t ms) const {
        return !b.canceled && ms >= StartOf(b) * 1000 && ms < StopOf(b) * 1000;
    }
    int64_t NextEvent(int64_t afterMs) const {
        int64_t next = INT64_MAX;
        auto consider = [&](int64_t ms) {
            if (ms > afterMs)
                next = std::min(next, ms);
        };
        for (const auto& [id, b] : known_)
            if (!b.canceled) {
                consider(StartOf(b) * 1000);
                consider(StopOf(b) * 1000);
            }
        for (const auto& [at, fn] : actions_)
            consider(at * 1000);
        return next;
    }

    // At an instant: lets the service act (the clock creeping on, never past the next
    // instant), then notes which bookings record from when.
    void Settle(int64_t eventMs) {
        const int64_t next = NextEvent(eventMs);
        clock_->runTo(std::min(next, eventMs + 60000), kCreepRate);
        std::vector<Booked*> near;
        for (auto& [id, b] : known_)
            if (b.recording || Expected(b, eventMs))
                near.push_back(&b);
        // Bookings the service should not record must not be recording either.
        for (auto& [id, b] : known_)
            if (!b.recording && !Expected(b, eventMs) && b.r.m_start - kDay < eventMs / 1000 &&
                b.r.m_end + kDay > eventMs / 1000)
                near.push_back(&b);
        std::map<Booked*, bool> state;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        bool quiet = false;
        while (!quiet && std::chrono::steady_clock::now() < until) {
            quiet = true;
            for (Booked* b : near) {
                state[b] = Recording(*b);
                if (state[b] != Expected(*b, eventMs))
                    quiet = false;
            }
            if (!quiet)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A start counts from when its stream flows into the file (the clock still
        // creeping on), not from the moment the service says it records.
        const auto flowUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (Booked* b : near)
            if (state[b] && !b->recording) {
                const uintmax_t before = b->bytesSeen;
                // More than the headers a writer puts down first: two chunks of the stream.
                while (Bytes(*b) <= before + 128 * 1024 && std::chrono::steady_clock::now() < flowUntil)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        const int64_t seen = clock_->hold();
        for (Booked* b : near)
            b->bytesSeen = Bytes(*b);
        for (Booked* b : near) {
            EXPECT_EQ(state[b], Expected(*b, eventMs))
                << b->r.m_sProgName << " at " << LocalText(eventMs / 1000) << " (tuner " << b->r.m_nCapIndex << ")";
            if (state[b] && !b->recording) {
                b->recording = true;
                b->partFromMs = seen;
            } else if (!state[b] && b->recording) {
                b->recording = false;
                b->parts.push_back({b->partFromMs, eventMs, false});
            }
        }
        if (GetParam().logind) {
            const bool any = std::any_of(known_.begin(), known_.end(), [](const auto& kv) { return kv.second.recording; });
            const int locks = bus_->Inhibitors();
            if (locks != (any ? 1 : 0)) {
                ++lockMismatches_;
                ADD_FAILURE() << locks << " sleep locks at " << LocalText(eventMs / 1000);
            }
            maxLocks_ = std::max(maxLocks_, locks);
        }
    }

    // The booking's files: its name, or a later part's ("_<count>" added).
    std::vector<std::string> FilesOf(const Booked& b) const {
        std::vector<std::string> out;
        const std::string title = b.r.m_Prog.m_sProgName;
        const std::string prefix = title + " _" + b.r.m_Prog.m_sProgSubTitle;
        const std::string folder = plat::joinPath(recorded_, title);
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(prefix, 0) != 0)
                continue;
            const std::string rest = name.substr(prefix.size());
            if (rest == ".tp" || (rest.size() > 4 && rest[0] == '_' && std::isdigit(uint8_t(rest[1])) &&
                                  rest.compare(rest.size() - 3, 3, ".tp") == 0))
                out.push_back(it->path().string());
        }
        return out;
    }
    uintmax_t Bytes(const Booked& b) const {
        uintmax_t n = 0;
        std::error_code ec;
        for (const std::string& f : FilesOf(b)) {
            const uintmax_t size = std::filesystem::file_size(f, ec);
            if (!ec)
                n += size;
        }
        return n;
    }

    // Until the recordings' files stop growing with the clock held.
    void WaitForWriters() {
        auto total = [&] {
            uintmax_t n = 0;
            std::error_code ec;
            for (auto it = std::filesystem::recursive_directory_iterator(recorded_, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file(ec))
                    n += it->file_size(ec);
            return n;
        };
        // The writers flush in blocks: the size must hold for a while.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int still = 0;
        for (uintmax_t last = total(); still < 4 && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            const uintmax_t now = total();
            still = now == last ? still + 1 : 0;
            last = now;
        }
    }

    void Kill(int64_t atMs) {
        ASSERT_EQ(::kill(service_->pid(), SIGKILL), 0);
        ASSERT_TRUE(service_->wait(30000));
        service_.reset();
        rec_ = nullptr;
        for (auto& [id, b] : known_)
            if (b.recording) {
                b.recording = false;
                b.parts.push_back({b.partFromMs, atMs, true});
                ++killedParts_;
            }
        ASSERT_TRUE(Pump([] { return plat::findWindow("", kRecWindowTitle) == 0; }));
        // The restart takes a while of the clock too.
        clock_->runTo(std::min(NextEvent(atMs), atMs + 20000), kCreepRate);
        StartService();
    }

    std::string recorded_, guideId_;
    std::vector<std::pair<std::string, GuideTime>> expectedSeries_;
    std::vector<std::string> clientIds_;
    std::map<std::string, Booked> known_;
    std::multimap<GuideTime, std::function<void(int64_t)>> actions_;
    std::unique_ptr<plat::Process> service_;
    plat::DispatchRef rec_;
    std::unique_ptr<ndx::test::ClockDriver> clock_;
    std::unique_ptr<PrivateBus> bus_;
    int lockMismatches_ = 0, maxLocks_ = 0, killedParts_ = 0;
};

// Run by hand (--gtest_also_run_disabled_tests): each week takes minutes of real time.
TEST_P(RecordingWeekTest, DISABLED_EveryBookingEndsUpAsAPlayableRecording) {
    const Case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare());

    // The sleep lock: a stand-in session manager on a private bus, or a bus without one.
    bus_ = std::make_unique<PrivateBus>();
    ASSERT_TRUE(bus_->Start(Home(std::string("bus-") + c.name)));
    ::setenv(plat::SleepInhibitor::kBusVariable, bus_->Address().c_str(), 1);
    if (c.logind) {
        ASSERT_TRUE(bus_->StartLogind());
    }

    const GuideTime begin = Day(0, 12, 0);
    ASSERT_TRUE(plat::startTestClock(Home("clock"), begin * 1000));
    clock_ = std::make_unique<ndx::test::ClockDriver>(0);  // held until told
    clock_->jump(begin * 1000);
    ASSERT_NO_FATAL_FAILURE(StartService());
    // The start-up expansion has written the series' bookings.
    ASSERT_TRUE(Pump([&] {
        std::vector<CRecItem> l;
        return CScheduleFiles().LoadSchedules(l).ok() && l.size() >= expectedSeries_.size();
    }));
    Merge();

    // Single bookings, as the shell makes them, and a web client's changes. The spring week
    // has back-to-back bookings on tuner 0 with an overlapping one on tuner 1 (another
    // multiplex), and the service killed in the middle of two recordings; the autumn week
    // has cancellations and bookings made while the service runs, next to the series'.
    if (std::string(c.name) == "spring") {
        Book(0, Day(1, 20, 0), 2, 1, "Quiz");
        Book(0, Day(1, 20, 2), 1, 1, "Drama");
        Book(1, Day(1, 20, 1), 2, 2, "Match");
        Book(0, Day(2, 10, 0), 3, 1, "Long Film");
        Book(1, Day(2, 10, 1), 1, 2, "Short Race");
        actions_.insert({Day(2, 10, 1), [&](int64_t at) { Kill(at); }});
    } else {
        Book(0, Day(3, 19, 1), 1, 1, "Weather");  // right after the evening news
        const std::string dropped = Book(1, Day(4, 21, 0), 1, 2, "Dropped");
        actions_.insert({Day(3, 12, 0), [this, dropped](int64_t) {
                             CancelBooking(dropped);
                             for (auto& [id, b] : known_)
                                 if (b.r.m_sSeries == "weekdays" && b.r.m_start == Day(5, 7, 30))
                                     CancelBooking(id);
                             Book(0, Day(5, 18, 59), 1, 2, "Preview");
                             Book(1, Day(5, 19, 0), 2, 1, "Debate");
                             Merge();
                         }});
    }
    Merge();

    // The week.
    const auto realStart = std::chrono::steady_clock::now();
    int events = 0;
    for (int64_t now = plat::clockMilliseconds();;) {
        const int64_t next = NextEvent(now);
        if (next == INT64_MAX)
            break;
        const bool busy =
            std::any_of(known_.begin(), known_.end(), [](const auto& kv) { return kv.second.recording; });
        if (busy) {
            // Just short of the instant the tuners catch up with the clock (they deliver
            // no later than it), so what was due is in the files before anything stops.
            clock_->runTo(next - 1, kFastRate);
            clock_->waitFor(next - 1);
            WaitForWriters();
            clock_->runTo(next, kFastRate);
            clock_->waitFor(next);
        } else {
            clock_->jump(next);  // nothing runs: straight on
        }
        clock_->hold();
        auto [a, b] = actions_.equal_range(next / 1000);
        std::vector<std::function<void(int64_t)>> todo;
        for (auto it = a; it != b; ++it)
            todo.push_back(it->second);
        actions_.erase(a, b);
        for (auto& fn : todo)
            fn(next);
        Settle(next);
        ++events;
        now = next;
        ASSERT_LT(events, 400) << "the week does not end";
    }
    const double realSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    QuitService();

    // ---- bookings against files ----
    std::printf("\n%s week from %s (TZ=Europe/London), %d instants, %.1f s real\n", c.name,
                LocalText(begin).c_str(), events, realSeconds);
    std::printf("%-28s %-5s %-24s %5s %-16s %5s %9s %8s  %s\n", "booking", "tuner", "start (local)", "min", "made by",
                "parts", "recorded", "short", "result");
    int missed = 0, truncated = 0, lost = 0, playable = 0;
    for (auto& [id, b] : known_) {
        std::vector<FileInfo> files;
        for (const std::string& f : FilesOf(b))
            files.push_back(ProbeFile(f));
        std::sort(files.begin(), files.end(), [](const FileInfo& x, const FileInfo& y) {
            return std::filesystem::last_write_time(x.path) < std::filesystem::last_write_time(y.path);
        });
        std::string result;
        double recordedSeconds = 0, shortSeconds = 0;
        if (b.canceled) {
            result = files.empty() && b.parts.empty() ? "canceled, nothing recorded" : "CANCELED BUT RECORDED";
            if (!files.empty() || !b.parts.empty())
                ++missed;
        } else if (b.parts.empty() || files.empty()) {
            result = "MISSED";
            ++missed;
        } else if (files.size() != b.parts.size()) {
            result = "PARTS/FILES DIFFER";
            ++truncated;
        } else {
            // What each part's file covers: a stopped one ends at its stop, a killed one
            // starts when it was seen recording. The time between a killed part's last
            // packet and the next part is the restart.
            std::vector<std::pair<double, double>> cover;
            bool whole = true;
            for (size_t i = 0; i < files.size(); ++i) {
                const Part& p = b.parts[i];
                const double d = files[i].seconds;
                whole = whole && files[i].video && files[i].audio && d > 0;
                recordedSeconds += d;
                if (p.killed) {
                    cover.push_back({p.fromMs / 1000.0, p.fromMs / 1000.0 + d});
                    if (i + 1 < files.size()) {
                        const Part& q = b.parts[i + 1];
                        const double nextFrom = q.toMs / 1000.0 - files[i + 1].seconds;
                        cover.push_back({p.fromMs / 1000.0 + d, nextFrom});
                    }
                } else {
                    // The file holds at least what the service was seen recording.
                    if (d < (p.toMs - p.fromMs) / 1000.0 - 1)
                        whole = false;
                    cover.push_back({p.toMs / 1000.0 - d, p.toMs / 1000.0});
                }
            }
            std::sort(cover.begin(), cover.end());
            double at = double(b.r.m_start);
            for (const auto& [x, y] : cover) {
                if (x > at)
                    shortSeconds += std::min(x, double(b.r.m_end)) - at;
                at = std::max(at, y);
                if (at >= b.r.m_end)
                    break;
            }
            if (at < b.r.m_end)
                shortSeconds += b.r.m_end - at;
            // A tuner busy up to the start leaves no room for the early start.
            bool busyBefore = false;
            for (const auto& [oid, o] : known_)
                if (oid != id && !o.canceled && o.r.m_nCapIndex == b.r.m_nCapIndex && StopOf(o) >= b.r.m_start &&
                    o.r.m_start < b.r.m_start)
                    busyBefore = true;
            const double allowed = busyBefore ? kBusyStartAllowance : 1;
            if (!whole) {
                result = "NOT PLAYABLE/SHORT FILE";
                ++truncated;
            } else if (shortSeconds > allowed) {
                result = "TRUNCATED";
                ++truncated;
            } else {
                ++playable;
                result = std::string("ok") + (files.size() > 1 ? " (restart)" : "") + (busyBefore ? " (tuner busy)" : "");
            }
        }
        std::printf("%-28s %-5d %-24s %5lld %-16s %5zu %8.1fs %7.1fs  %s\n", b.r.m_sProgName.substr(0, 28).c_str(),
                    b.r.m_nCapIndex, LocalText(b.r.m_start).c_str(), (long long)((b.r.m_end - b.r.m_start) / 60),
                    b.origin.c_str(), files.size(), recordedSeconds, shortSeconds, result.c_str());
    }
    // Lost: a booking the rules or the clients made that never showed in the list.
    for (const auto& [series, start] : expectedSeries_)
        if (std::none_of(known_.begin(), known_.end(),
                         [&](const auto& kv) { return kv.second.r.m_sSeries == series && kv.second.r.m_start == start; })) {
            std::printf("LOST: %s occurrence at %s\n", series.c_str(), LocalText(start).c_str());
            ++lost;
        }
    for (const std::string& id : clientIds_)
        if (!known_.count(id)) {
            std::printf("LOST: client booking %s\n", id.c_str());
            ++lost;
        }
    // Nothing recorded is left pending in the file.
    std::vector<CRecItem> left;
    ASSERT_TRUE(CScheduleFiles().LoadSchedules(left).ok());
    for (const CRecItem& r : left)
        if (!r.m_bCanceled) {
            std::printf("LEFT ON THE LIST: %s\n", r.m_sProgName.c_str());
            ++lost;
        }
    std::printf("%zu bookings: %d recorded whole, %d missed, %d truncated, %d lost; %d parts cut by the kill",
                known_.size(), playable, missed, truncated, lost, killedParts_);
    if (c.logind)
        std::printf("; at most %d sleep lock(s) held, %d wrong counts", maxLocks_, lockMismatches_);
    std::printf("\n");
    std::fflush(stdout);

    EXPECT_GE(known_.size(), 16u);
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(truncated, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(killedParts_, std::string(c.name) == "spring" ? 2 : 0);
    if (c.logind) {
        EXPECT_EQ(maxLocks_, 1);
        EXPECT_EQ(lockMismatches_, 0);
    } else {
        // No session manager: noted in the trace, and everything above recorded anyway.
        const std::string log = plat::readFile(Home("Logs/NDXRec.log")).value_or("");
        EXPECT_NE(log.find("Continuous operation : not available"), std::string::npos) << log.substr(0, 2000);
    }
    if (!HasFailure())
        std::filesystem::remove_all(recorded_);
}

// The Friday before each change; where a Sunday 01:30 rule lands (spring: the skipped hour
// moves forward to 02:30 BST; autumn: the first of the two 01:30s, still BST).
INSTANTIATE_TEST_SUITE_P(DaylightChanges, RecordingWeekTest,
                         ::testing::Values(Case{"spring", 2026, 3, 27, GuideTimeFromFields(2026, 3, 29, 1, 30), true},
                                           Case{"autumn", 2026, 10, 23, GuideTimeFromFields(2026, 10, 25, 0, 30),
                                                false}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
