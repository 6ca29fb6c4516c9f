// A fault ends the real service with a report and exit code 3; the service started again
// takes its bookings up where it left them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "RecDefs.h"
#include "ndx_clockdriver.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "records/guidetime.h"
#include "records/schedules.h"
#include "ndx_ui.h"

namespace {

std::string Program() {
    return std::string(NDX_STAGE_DIR) + "/Components/ZTVRec";
}
std::string Home(const std::string& rel) {
    return plat::joinPath(plat::dataFolder(), rel);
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

class CrashServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
        plat::makeFolders(Home("Guide"));
    }
    void TearDown() override {
        if (plat::WindowHandle h = ServiceWindow()) {
            plat::postMessage(h, WM_NDX_QUIT_SERVICE, 0, 0);
            Pump([] { return ServiceWindow() == 0; }, 20000);
        }
        ::unsetenv("NDX_TEST_CLOCK");
    }
    void StartService(plat::Process& p) {
        ASSERT_TRUE(p.start(Program(), {}));
        ASSERT_TRUE(Pump([] { return ServiceWindow() != 0; }));
    }
    // Whether the service holds a booking switched on (it refuses to close then).
    static bool SwitchedOn() {
        plat::DispatchRef rec;
        if (plat::getActiveObject(kZTVRecProgId, &rec) != plat::S_OK || !rec)
            return false;
        plat::VariantBool can(true);
        int16_t r = 0;
        if (plat::invokeHelper(rec.get(), 20, plat::InvokeKind::Method, &r, &can) != plat::S_OK)
            return false;
        return !bool(can);
    }
};

TEST_F(CrashServiceTest, AFaultWritesTheReportEndsWithThreeAndTheRestartResumes) {
    const GuideTime T = GuideTimeFromFields(2026, 6, 1, 20, 0);
    ASSERT_TRUE(plat::startTestClock(Home("clock"), GuideToSystemTime(T - 60) * 1000));
    CRecItem booking;
    booking.m_sChannelID = "c1";
    booking.m_nChannelNumber = 4;
    booking.m_nCapIndex = 0;
    booking.m_start = T;
    booking.m_end = T + 3600;
    booking.m_sProgName = "Film";
    booking.MakeId();
    std::vector<CRecItem> list = {booking};
    ASSERT_TRUE(CScheduleFiles().SaveSchedules(list).ok());

    plat::Process service;
    StartService(service);
    plat::setTestClock(GuideToSystemTime(T + 600) * 1000);
    {
        // Switching on waits for the tuner to settle on the suite's clock: it runs on.
        ndx::test::ClockDriver clock(20);
        ASSERT_TRUE(Pump(&SwitchedOn));
    }

    // A fault of the processor in the middle of the booking.
    ASSERT_EQ(::kill(service.pid(), SIGSEGV), 0);
    ASSERT_TRUE(service.wait(30000));
    EXPECT_EQ(service.exitCode(), 3);
    const std::string report = plat::readFile(Home("Logs/ERRORLOG.TXT")).value_or("");
    EXPECT_EQ(report.rfind("There has been a critical error in ZTVRec\r\n\r\nReport this information to ", 0), 0u)
        << report;
    for (const char* block : {"\r\nException      : c0000005\r\n", "\r\nRegisters      : RAX=", "\r\nStack Trace    : "})
        EXPECT_NE(report.find(block), std::string::npos) << block;
    ASSERT_TRUE(Pump([] { return ServiceWindow() == 0; }));

    // The booking survived in the file; the service started again (as the user unit does)
    // switches on what is left of it and takes it off the list at its end.
    std::vector<CRecItem> left;
    ASSERT_TRUE(CScheduleFiles().LoadSchedules(left).ok());
    ASSERT_EQ(left.size(), 1u);
    plat::Process again;
    StartService(again);
    {
        ndx::test::ClockDriver clock(20);
        EXPECT_TRUE(Pump(&SwitchedOn));
    }
    plat::setTestClock(GuideToSystemTime(T + 3600) * 1000);
    EXPECT_TRUE(Pump([] {
        std::vector<CRecItem> l;
        return CScheduleFiles().LoadSchedules(l).ok() && l.empty();
    }));
    EXPECT_TRUE(Pump([] { return !SwitchedOn(); }));
}

} // namespace
