// The program across processes: registration, start on demand, the single instance, every
// dispatch id, the ways it ends, three writers of the schedule at once, and two client
// programs sharing a tuner's control.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <thread>

#include "RecDefs.h"
#include "ndx_clockdriver.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/media/devices.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "records/guidetime.h"
#include "records/schedules.h"
#include "lent_tv_fixture.h"
#include "ndx_ui.h"

namespace {

std::string Program() {
    return std::string(NDX_STAGE_DIR) + "/Components/ZTVRec";
}
std::string Client() {
    return std::string(NDX_TEST_BIN_DIR) + "/ndx-rec-client";
}
std::string Home(const std::string& rel) {
    return plat::joinPath(plat::dataFolder(), rel);
}
std::string SchedulesPath() {
    return Home("Guide/Schedules.xml");
}

plat::ProcessOptions Captured() {
    plat::ProcessOptions o;
    o.captureStdout = true;
    o.captureStderr = true;
    return o;
}

bool Pump(const std::function<bool()>& done, int ms = 30000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 5;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

plat::WindowHandle ServiceWindow() {
    return plat::findWindow("", kRecWindowTitle);
}

CRecItem Booking(const std::string& channel, int cap, GuideTime start, GuideTime end,
                 const std::string& series = {}) {
    CRecItem r;
    r.m_sChannelID = channel;
    r.m_nChannelNumber = 4;
    r.m_nCapIndex = cap;
    r.m_start = start;
    r.m_end = end;
    r.m_sProgName = channel;
    r.m_Prog.m_sProgName = channel;
    r.m_sSeries = series;
    r.MakeId();
    return r;
}

int16_t Call(plat::Dispatch* rec, plat::DispId id, auto&&... args) {
    int16_t r = -99;
    EXPECT_EQ(plat::invokeHelper(rec, id, plat::InvokeKind::Method, &r, args...), plat::S_OK) << "id " << id;
    return r;
}

class RecServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
        plat::makeFolders(Home("Logs"));
        plat::makeFolders(Home("Guide"));
        plat::Process reg;
        ASSERT_TRUE(reg.start(Program(), {"-regserver"}));
        ASSERT_TRUE(reg.wait(30000));
        ASSERT_EQ(reg.exitCode(), 0);
    }
    void TearDown() override {
        // Whatever a test left running ends here.
        if (plat::WindowHandle h = ServiceWindow()) {
            plat::postMessage(h, WM_NDX_QUIT_SERVICE, 0, 0);
            Pump([] { return ServiceWindow() == 0; }, 20000);
        }
    }
    // A service started as a program (not by a client).
    void StartService(plat::Process& p) {
        ASSERT_TRUE(p.start(Program(), {}));
        ASSERT_TRUE(Pump([] { return ServiceWindow() != 0; }));
    }
    static plat::DispatchRef Attach() {
        plat::DispatchRef rec;
        EXPECT_EQ(plat::getActiveObject(kZTVRecProgId, &rec), plat::S_OK);
        return rec;
    }
};

TEST_F(RecServiceTest, RegistrationAndUnregistrationOfTheClasses) {
    const std::string clsidKey = std::string("CLSID\\") + kZTVRecClsid;
    auto registered = [&] {
        return plat::readRegString(plat::Hive::ClassesRoot, std::string(kZTVRecProgId) + "\\CLSID", "")
                   .value_or("") == kZTVRecClsid &&
               plat::readRegString(plat::Hive::ClassesRoot, clsidKey + "\\LocalServer32", "")
                       .value_or("")
                       .find("ZTVRec") != std::string::npos &&
               plat::readRegString(plat::Hive::ClassesRoot, clsidKey + "\\ProgID", "").value_or("") ==
                   kZTVRecProgId &&
               plat::keyExists(plat::Hive::ClassesRoot, std::string("TypeLib\\") + kZTVRecLibId);
    };
    EXPECT_TRUE(registered());
    for (const char* sw : {"-Unregserver", "/unregister"}) {
        plat::Process p;
        ASSERT_TRUE(p.start(Program(), {sw}));
        ASSERT_TRUE(p.wait(30000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_FALSE(plat::keyExists(plat::Hive::ClassesRoot, kZTVRecProgId));
        EXPECT_FALSE(plat::keyExists(plat::Hive::ClassesRoot, clsidKey));
        EXPECT_FALSE(plat::keyExists(plat::Hive::ClassesRoot, std::string("TypeLib\\") + kZTVRecLibId));
    }
    for (const char* sw : {"/Register", "-regserver"}) {
        plat::Process p;
        ASSERT_TRUE(p.start(Program(), {sw}));
        ASSERT_TRUE(p.wait(30000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(registered());
        EXPECT_EQ(ServiceWindow(), 0u);  // registering creates no window
    }
}

TEST_F(RecServiceTest, StartsOnDemandAnswersEveryIdAndEndsOnTheQuitMessage) {
    const GuideTime now = GuideNow();
    std::vector<CRecItem> list = {Booking("later", 0, now + 7200, now + 9000),
                                  Booking("elsewhere", 14, now + 7200, now + 9000)};
    ASSERT_TRUE(CScheduleFiles().SaveSchedules(list).ok());
    const std::string before = plat::readFile(SchedulesPath()).value();

    plat::DispatchRef rec;
    ASSERT_EQ(plat::createInstance(kZTVRecProgId, &rec), plat::S_OK);
    ASSERT_TRUE(rec);
    EXPECT_TRUE(plat::isRemoteObject(rec.get()));
    ASSERT_TRUE(Pump([] { return ServiceWindow() != 0; }));

    // A second start ends at once and leaves the files alone.
    plat::Process second;
    ASSERT_TRUE(second.start(Program(), {"-Embedding"}));
    ASSERT_TRUE(second.wait(30000));
    EXPECT_EQ(second.exitCode(), 0);

    // Every dispatch id answers with a 16-bit result.
    plat::Dispatch* r = rec.get();
    EXPECT_EQ(Call(r, 1, int32_t(5)), 0);                        // Start
    EXPECT_EQ(Call(r, 2, int32_t(5)), 0);                        // Stop
    EXPECT_EQ(Call(r, 3, int32_t(5), std::string("none")), 0);   // Cancel
    EXPECT_EQ(Call(r, 4, int32_t(5)), 0);                        // Update
    EXPECT_EQ(Call(r, 5, int32_t(0), list[0].m_sID), ssPending); // GetState
    EXPECT_EQ(Call(r, 5, int32_t(0), std::string("none")), ssUnknown);
    EXPECT_EQ(Call(r, 6, plat::DispatchRef()), 0);               // SetPVRNotify
    plat::DispatchRef tv;
    EXPECT_EQ(Call(r, 11, int32_t(5), &tv), 0);                  // GetRunningTV: none yet
    EXPECT_FALSE(tv);
    EXPECT_EQ(Call(r, 8, int32_t(5)), 0);                        // FreeTV
    std::string name = "x";
    EXPECT_EQ(Call(r, 9, int32_t(5), plat::DispatchRef(), plat::OleDate{0.0}, &name), 0);  // StartRecording
    EXPECT_EQ(Call(r, 10, int32_t(5)), 0);                       // StopRecording
    EXPECT_EQ(Call(r, 12, plat::VariantBool(false)), 1);         // Close: slot 0 waits
    EXPECT_EQ(Call(r, 13, int32_t(5)), 0);                       // CheckFreeTV
    EXPECT_EQ(Call(r, 14), 0);                                   // ChannelsChanged
    EXPECT_EQ(Call(r, 15, int32_t(5), int32_t(0), int32_t(0), int32_t(0), int32_t(0), int32_t(0), int32_t(50)), 0);
    EXPECT_EQ(Call(r, 16, int32_t(5), int32_t(30)), 0);          // GoForward
    EXPECT_EQ(Call(r, 17, int32_t(5), int32_t(30)), 0);          // GoBackward
    EXPECT_EQ(Call(r, 18, int32_t(5), std::string("none")), 0);  // CancelSeries
    EXPECT_EQ(Call(r, 19, int32_t(-1)), 0);                      // UpdateSeries
    plat::VariantBool can(false);
    EXPECT_EQ(Call(r, 20, &can), 0);                             // CanClose
    EXPECT_TRUE(bool(can));
    EXPECT_EQ(Call(r, 21, int32_t(5), std::string("none")), 0);  // UpdateSchedule
    EXPECT_EQ(Call(r, 22, int32_t(5), int32_t(0)), 0);           // SetTVParent
    EXPECT_EQ(Call(r, 23, plat::VariantBool(false)), 0);         // EnableTrace
    EXPECT_EQ(Call(r, 1, int32_t(77)), 0);                       // a slot that does not exist

    // WM_CLOSE while this client holds the object only hides.
    plat::postMessage(ServiceWindow(), plat::WM_CLOSE, 0, 0);
    EXPECT_EQ(Call(r, 5, int32_t(0), list[0].m_sID), ssPending);
    EXPECT_NE(ServiceWindow(), 0u);

    plat::postMessage(ServiceWindow(), WM_NDX_QUIT_SERVICE, 0, 0);
    ASSERT_TRUE(Pump([] { return ServiceWindow() == 0; }));
    EXPECT_EQ(plat::readFile(SchedulesPath()).value(), before);
}

TEST_F(RecServiceTest, QuitMessageCloseAndWindowCloseEndTheProgram) {
    const GuideTime now = GuideNow();
    std::vector<CRecItem> list = {Booking("later", 0, now + 7200, now + 9000)};
    ASSERT_TRUE(CScheduleFiles().SaveSchedules(list).ok());
    const std::string before = plat::readFile(SchedulesPath()).value();
    {
        plat::Process p;
        StartService(p);
        plat::postMessage(ServiceWindow(), WM_NDX_QUIT_SERVICE, 0, 0);
        ASSERT_TRUE(p.wait(30000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(plat::readFile(SchedulesPath()).value(), before);
    }
    {
        plat::Process p;
        StartService(p);
        plat::DispatchRef rec = Attach();
        ASSERT_TRUE(rec);
        EXPECT_EQ(Call(rec.get(), 12, plat::VariantBool(false)), 1);
        EXPECT_EQ(Call(rec.get(), 12, plat::VariantBool(true)), 0);
        ASSERT_TRUE(p.wait(30000));
        EXPECT_EQ(p.exitCode(), 0);
    }
    {
        // No client: a window close ends the program normally.
        plat::Process p;
        StartService(p);
        plat::postMessage(ServiceWindow(), plat::WM_CLOSE, 0, 0);
        ASSERT_TRUE(p.wait(30000));
        EXPECT_EQ(p.exitCode(), 0);
    }
    EXPECT_EQ(plat::readFile(SchedulesPath()).value(), before);
}

// The program follows the test's clock: a booking is switched on at its start and taken
// off the list at its end while the test moves the shared clock on.
TEST_F(RecServiceTest, TheProgramFollowsTheSharedTestClock) {
    const GuideTime T = GuideTimeFromFields(2026, 3, 29, 0, 30);
    ASSERT_TRUE(plat::startTestClock(Home("clock"), GuideToSystemTime(T) * 1000));
    std::vector<CRecItem> list = {Booking("x", 0, T + 3600, T + 7200)};
    ASSERT_TRUE(CScheduleFiles().SaveSchedules(list).ok());
    plat::Process service;
    StartService(service);
    plat::DispatchRef rec = Attach();
    ASSERT_TRUE(rec);
    EXPECT_EQ(Call(rec.get(), 5, int32_t(0), list[0].m_sID), ssPending);
    plat::setTestClock(GuideToSystemTime(T + 3600) * 1000);
    // The booking is switched on (the service cannot close now); no tuner is there to
    // record it, so it is not reported as recording. Switching on waits for the tuner to
    // settle on the suite's clock: it runs on meanwhile.
    plat::VariantBool can(true);
    {
        ndx::test::ClockDriver clock(20);
        EXPECT_TRUE(Pump([&] {
            Call(rec.get(), 20, &can);
            return !bool(can);
        }));
    }
    EXPECT_EQ(Call(rec.get(), 5, int32_t(0), list[0].m_sID), ssPending);
    plat::setTestClock(GuideToSystemTime(T + 7200) * 1000);
    EXPECT_TRUE(Pump([&] { return Call(rec.get(), 5, int32_t(0), list[0].m_sID) == ssUnknown; }));
    std::vector<CRecItem> left;
    CScheduleFiles().LoadSchedules(left);
    EXPECT_TRUE(left.empty());
    ::unsetenv("NDX_TEST_CLOCK");
}

// The service (Cancel, UpdateSchedule, CancelSeries) and two booking programs write the
// schedule at once: about a hundred bookings and cancels, each applied once, the file whole
// throughout. (Every write reads and rewrites the whole file: the counts keep it short.)
TEST_F(RecServiceTest, ThreeWritersAtOnceLoseNothing) {
    constexpr int kSeeds = 30, kBooked = 35;  // cancelled by the service; booked by each program
    const GuideTime base = GuideTimeFromFields(2030, 6, 1, 0, 0);
    std::vector<CRecItem> seed;
    for (int i = 0; i < kSeeds; ++i)
        seed.push_back(Booking("seed" + std::to_string(i), 0, base + i * 3600, base + i * 3600 + 1800));
    for (int i = 0; i < 8; ++i)
        seed.push_back(Booking("series" + std::to_string(i), 2, base + i * 86400, base + i * 86400 + 600, "S1"));
    std::vector<CRecItem> saved = seed;
    ASSERT_TRUE(CScheduleFiles().SaveSchedules(saved).ok());
    CSerItem rule;
    rule.m_sID = "S1";
    rule.m_nCapIndex = 2;
    ASSERT_TRUE(CScheduleFiles().SaveSeries({rule}).ok());

    plat::Process service;
    StartService(service);
    plat::DispatchRef rec = Attach();
    ASSERT_TRUE(rec);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, broken{0};
    // The file is read whenever it changes (written in place or replaced), rather than in a
    // loop that would take a processor from the writers.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, Home("Guide").c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
    std::thread reader([&] {
        auto check = [&] {
            auto bytes = plat::readFile(SchedulesPath());
            std::vector<CRecItem> l;
            if (!bytes || !CScheduleFiles::ParseSchedules(*bytes, l, {}))
                ++broken;
            ++reads;
        };
        check();
        while (!stop) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            alignas(inotify_event) char buf[4096];
            bool changed = false;
            for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                    changed |= e->len && std::string(e->name) == "Schedules.xml";
                    at += ssize_t(sizeof(inotify_event) + e->len);
                }
            if (changed)
                check();
        }
    });

    plat::Process a, b;
    ASSERT_TRUE(a.start(Client(), {"book", std::to_string(kBooked), "A", "0"}, Captured()));
    ASSERT_TRUE(b.start(Client(), {"book", std::to_string(kBooked), "B", "1"}, Captured()));
    for (int i = 0; i < kSeeds; ++i) {
        EXPECT_EQ(Call(rec.get(), 3, int32_t(0), seed[static_cast<size_t>(i)].m_sID), 0);
        if (i % 10 == 0) {
            EXPECT_EQ(Call(rec.get(), 21, int32_t(1), std::string("none")), 0);
        }
        if (i == kSeeds / 2) {
            EXPECT_EQ(Call(rec.get(), 18, int32_t(2), std::string("S1")), 0);
        }
    }
    // The clients' calls are served while this thread waits in its loop.
    ASSERT_TRUE(Pump([&] { return !a.running() && !b.running(); }, 240000));
    EXPECT_EQ(a.exitCode(), 0) << a.readStderr(100);
    EXPECT_EQ(b.exitCode(), 0) << b.readStderr(100);
    stop = true;
    reader.join();
    ::close(watch);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_GT(reads.load(), 0);

    std::vector<CRecItem> left;
    ASSERT_TRUE(CScheduleFiles().LoadSchedules(left).ok());
    std::map<std::string, int> count;
    for (const CRecItem& r : left)
        ++count[r.m_sChannelID];
    for (int i = 0; i < kBooked; ++i) {
        EXPECT_EQ(count["A" + std::to_string(i)], 1) << i;
        EXPECT_EQ(count["B" + std::to_string(i)], 1) << i;
    }
    EXPECT_EQ(left.size(), size_t(2 * kBooked));  // every seed cancel and the series went
    std::vector<CSerItem> rules;
    CScheduleFiles().LoadSeries(rules);
    EXPECT_TRUE(rules.empty());
    // The service's lists followed: a booking of each program is pending there.
    const CRecItem* a0 = nullptr;
    for (const CRecItem& r : left)
        if (r.m_sChannelID == "A0")
            a0 = &r;
    ASSERT_TRUE(a0);
    EXPECT_EQ(Call(rec.get(), 5, int32_t(0), a0->m_sID), ssPending);
}

// Killed while it writes (SIGKILL between or inside its cancels), the service leaves a
// whole file behind every time.
TEST_F(RecServiceTest, AServiceKilledMidWriteLeavesAWholeFile) {
    const GuideTime base = GuideTimeFromFields(2030, 6, 1, 0, 0);
    std::vector<CRecItem> seed;
    for (int i = 0; i < 40; ++i)
        seed.push_back(Booking("k" + std::to_string(i), 0, base + i * 3600, base + i * 3600 + 1800));
    for (int round = 0; round < 3; ++round) {
        std::vector<CRecItem> saved = seed;
        ASSERT_TRUE(CScheduleFiles().SaveSchedules(saved).ok());
        plat::Process service;
        StartService(service);
        std::atomic<int> done{0};
        std::atomic<bool> attached{false};
        std::thread canceller([&] {
            // The running-object entry of the service killed in the round before may still
            // answer first: look until the new one takes a call.
            plat::DispatchRef rec;
            for (int tries = 0; tries < 400 && !attached; ++tries) {
                int16_t r = 0;
                if (plat::getActiveObject(kZTVRecProgId, &rec) == plat::S_OK && rec &&
                    plat::invokeHelper(rec.get(), 5, plat::InvokeKind::Method, &r, int32_t(0), std::string("x")) == plat::S_OK)
                    attached = true;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            for (size_t i = 0; attached && i < seed.size(); ++i) {
                int16_t r = 0;
                if (plat::invokeHelper(rec.get(), 3, plat::InvokeKind::Method, &r, int32_t(0), seed[i].m_sID) != plat::S_OK)
                    return;
                ++done;
            }
        });
        const bool reached = Pump([&] { return done.load() > 3 + round * 6; }, 120000);
        ::kill(service.pid(), SIGKILL);
        canceller.join();
        service.wait(10000);
        EXPECT_TRUE(attached.load());
        EXPECT_TRUE(reached);
        std::vector<CRecItem> left;
        const auto res = CScheduleFiles().LoadSchedules(left);
        EXPECT_EQ(res.state, ScheduleFileResult::Loaded) << res.sError;
        EXPECT_GE(left.size(), seed.size() - static_cast<size_t>(done.load()) - 1);
        EXPECT_LE(left.size(), seed.size() - static_cast<size_t>(done.load()));
    }
}

// Two client programs borrow slot 0's control: one control, two holds; the control is
// created in the service from the TV control component over a virtual tuner.
TEST_F(RecServiceTest, TwoClientsShareOneControl) {
    ASSERT_NO_FATAL_FAILURE(lent_tv::UseVirtualCard());
    std::vector<CRecItem> none;
    ASSERT_TRUE(CScheduleFiles().SaveSchedules(none).ok());
    plat::removeFile(Home("Logs/NDXRec.log"));

    plat::Process service;
    StartService(service);
    plat::DispatchRef rec = Attach();
    ASSERT_TRUE(rec);
    EXPECT_EQ(Call(rec.get(), 23, plat::VariantBool(true)), 0);

    const std::string flag1 = Home("flag1"), flag2 = Home("flag2");
    plat::Process c1, c2;
    ASSERT_TRUE(c1.start(Client(), {"hold", "0", flag1, "free"}, Captured()));
    std::string out1;
    ASSERT_TRUE(Pump([&] { out1 += c1.readStdout(0); return out1.find("held") != std::string::npos || !c1.running(); }, 60000));
    EXPECT_NE(out1.find("held 1"), std::string::npos) << c1.readStderr(100);
    ASSERT_TRUE(c2.start(Client(), {"hold", "0", flag2, "check"}, Captured()));
    std::string out2;
    ASSERT_TRUE(Pump([&] { out2 += c2.readStdout(0); return out2.find("held") != std::string::npos || !c2.running(); }, 60000));
    EXPECT_NE(out2.find("held 1"), std::string::npos) << c2.readStderr(100);

    plat::DispatchRef tv;
    EXPECT_EQ(Call(rec.get(), 11, int32_t(0), &tv), 0);  // GetRunningTV
    ASSERT_TRUE(tv);
    int32_t state = -1;
    EXPECT_EQ(plat::invokeByName(tv.get(), "State", plat::InvokeKind::PropertyGet, &state), plat::S_OK);
    tv = nullptr;
    EXPECT_EQ(Call(rec.get(), 11, int32_t(3), &tv), 0);
    EXPECT_FALSE(tv);
    EXPECT_EQ(Call(rec.get(), 22, int32_t(0), int32_t(1234)), 0);  // SetTVParent

    plat::writeFileAtomic(flag2, "go");
    ASSERT_TRUE(c2.wait(60000));
    EXPECT_EQ(c2.exitCode(), 0);
    plat::writeFileAtomic(flag1, "go");
    ASSERT_TRUE(c1.wait(60000));
    EXPECT_EQ(c1.exitCode(), 0);
    EXPECT_EQ(Call(rec.get(), 11, int32_t(0), &tv), 0);
    EXPECT_FALSE(tv);  // CheckFreeTV of an idle slot released the control

    const std::string log = plat::readFile(Home("Logs/NDXRec.log")).value_or("");
    EXPECT_NE(log.find("Wake timers : "), std::string::npos);
    EXPECT_NE(log.find("GetTV : Index : 0"), std::string::npos);
    EXPECT_NE(log.find("GetTV : Index : 1"), std::string::npos);
    size_t allocs = 0;
    for (size_t at = log.find("Alloc New"); at != std::string::npos; at = log.find("Alloc New", at + 1))
        ++allocs;
    EXPECT_EQ(allocs, 1u);
    EXPECT_NE(log.find("CheckFreeTV : Free"), std::string::npos);
}

// This process hosts slot 0's video in one of its windows; once that window is gone the
// control is cleaned up and the next GetTV creates a fresh one.
TEST_F(RecServiceTest, AControlWhoseClientWindowDiedIsReplaced) {
    ASSERT_NO_FATAL_FAILURE(lent_tv::UseVirtualCard());
    std::vector<CRecItem> none;
    ASSERT_TRUE(CScheduleFiles().SaveSchedules(none).ok());
    plat::removeFile(Home("Logs/NDXRec.log"));

    plat::Process service;
    StartService(service);
    plat::DispatchRef rec = Attach();
    ASSERT_TRUE(rec);
    EXPECT_EQ(Call(rec.get(), 23, plat::VariantBool(true)), 0);

    auto legal = [](const plat::DispatchRef& tv) {
        plat::VariantBool v(false);
        EXPECT_EQ(plat::invokeByName<plat::Variant>(tv.get(), "CheckIfLegal", plat::InvokeKind::Method, nullptr,
                                                    plat::VariantBool(false), &v),
                  plat::S_OK);
        return v.value != 0;
    };
    plat::DispatchRef tv;
    EXPECT_EQ(Call(rec.get(), 7, int32_t(0), &tv), 0);  // GetTV
    ASSERT_TRUE(tv);
    auto host = std::make_unique<plat::Window>();
    ASSERT_TRUE(host->create({}));
    EXPECT_EQ(plat::invokeByName<plat::Variant>(tv.get(), "Init", plat::InvokeKind::Method, nullptr,
                                                int32_t(host->handle()), plat::VariantBool(false), int32_t(0),
                                                plat::DispatchRef()),
              plat::S_OK);
    plat::invokeByName<plat::Variant>(tv.get(), "SetWindowParent", plat::InvokeKind::Method, nullptr,
                                      int32_t(host->handle()));
    EXPECT_TRUE(legal(tv));
    host->destroy();
    EXPECT_FALSE(legal(tv));

    plat::DispatchRef fresh;
    EXPECT_EQ(Call(rec.get(), 7, int32_t(0), &fresh), 0);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(legal(tv)) << "the old control was not cleaned up";
    EXPECT_TRUE(legal(fresh));
    tv = nullptr;
    fresh = nullptr;
    EXPECT_EQ(Call(rec.get(), 8, int32_t(0)), 0);  // FreeTV

    const std::string log = plat::readFile(Home("Logs/NDXRec.log")).value_or("");
    size_t allocs = 0;
    for (size_t at = log.find("Alloc New"); at != std::string::npos; at = log.find("Alloc New", at + 1))
        ++allocs;
    EXPECT_EQ(allocs, 2u);
}

} // namespace
