// A recording whose folder fills up: the control ends the recording at the failed write and
// reports it to its hosts (message 99), the service ends the booking as failed, gives the
// tuner back, and the next booking of that tuner records normally.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "ZTVRecDlg.h"
#include "ndx_clockdriver.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/com/binding.h"
#include "plat/media/devices.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "records/guidetime.h"
#include "tv/CaptureDevices.h"
#include "tv/TvPaths.h"
#include "ndx_probe.h"
#include "ndx_ui.h"

namespace {

constexpr GuideTime kHour = 3600;

// The test's small file system is mounted in a mount namespace of this process alone, made
// before any thread starts (every later thread and child shares it): a run stopped before its
// tear-down (CTest's time limit, a crash) leaves no file system mounted behind in the build
// tree for the next clean-up to trip over. Where no namespace can be made, the mount is taken
// down by the tear-down as before.
const bool kOwnMounts = [] {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Mounts made here must not travel back to the machine's namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

bool Pump(const std::function<bool()>& done, int ms) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 5;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

CRecItem Booking(const std::string& title, GuideTime start, GuideTime end) {
    CRecItem b;
    b.m_nCapIndex = 0;
    b.m_nChannelNumber = 1;
    b.m_sChannelID = "one";
    b.m_Channel.m_nNumber = 1;
    b.m_Channel.m_sId = "one";
    b.m_Prog.m_sProgName = title;
    b.m_sProgName = title;
    b.m_start = start;
    b.m_end = end;
    b.MakeId();
    return b;
}

class FullDisk : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
    }
    void TearDown() override {
        clock_.reset();
        dlg_.reset();
        if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
        ::unsetenv("NDX_TEST_CLOCK");
    }
    std::unique_ptr<ndx::test::ClockDriver> clock_;
    std::unique_ptr<CZTVRecDlg> dlg_;
    std::string disk_;
    bool mounted_ = false;
};

TEST_F(FullDisk, TheRecordingEndsTheHostsHearTheBookingFailsAndTheNextOneRecords) {
    const std::string root = plat::joinPath(plat::dataFolder(), "fulldisk");
    disk_ = plat::joinPath(root, "Disk");
    ASSERT_TRUE(plat::makeFolders(disk_));
    // A small file system of its own: a 3 MB tmpfs.
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=3m,mode=0700") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    mounted_ = true;
    // All but about 750 KB taken: the first recording runs out within seconds.
    const std::string filler = plat::joinPath(disk_, "filler");
    {
        std::ofstream f(filler, std::ios::binary);
        const std::string block(64 * 1024, 'x');
        for (int i = 0; i < 36; ++i) f << block;
    }

    plat::MediaDevice d;
    d.category = plat::DeviceCategory::Tuner;
    d.friendlyName = "Test DVB-T";
    d.virtualKind = "digital";
    d.networks = plat::parseNetworks("DVB-T");
    // The multiplex's own rate (a few hundred KB/s): the tmpfs holds seconds of it.
    d.virtualOptions = {{"scantable", std::string(NDX_TEST_DATA) + "/dvb-t-two-multiplexes.conf"}, {"rate", "0"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
    CCaptureDeviceList devices;
    devices.Enumerate();
    ASSERT_EQ(devices.GetCount(), 1);
    const std::string tuner = TunerFolder(devices.GetAt(0)->m_sDeviceName);
    ASSERT_TRUE(plat::makeFolders(tuner));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(tuner, "Settings.xml"),
                                      "<TV><UseVMR>0</UseVMR><RecordedPath>" + disk_ + "</RecordedPath></TV>"));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(tuner, "Tuned_0.xml"),
                                      "<Channels><Channel number=\"1\" name=\"One\" id=\"one\" freq=\"474000\" "
                                      "band=\"8\" netid=\"9018\" transid=\"4100\" serviceid=\"4164\"/></Channels>"));

    // The tuner delivers and its tables come (or time out) on the suite's clock, which runs
    // twenty times faster than real time: the tmpfs fills and the next recording grows in
    // moments, and the control's table reads end soon after a tune.
    ASSERT_TRUE(plat::startTestClock(plat::joinPath(root, "clock"), plat::clockMilliseconds()));
    clock_ = std::make_unique<ndx::test::ClockDriver>(20);

    // Two bookings of the tuner, both due: the first records, the second waits for the tuner.
    const GuideTime T = GuideNow();
    const CRecItem first = Booking("First", T - 240, T + kHour);
    const CRecItem second = Booking("Second", T - 120, T + kHour);
    std::vector<CRecItem> list = {first, second};
    ASSERT_TRUE(CScheduleFiles(root).SaveSchedules(list).ok());

    // A host of the control besides the service: a window of this test.
    plat::Window host;
    plat::CreateParams p;
    p.className = "FullDiskHost";
    p.title = "FullDiskHost";
    ASSERT_TRUE(host.create(p));
    int errors = 0;
    host.onMessage(99, [&](plat::WParam, plat::LParam) {
        ++errors;
        return plat::LResult(0);
    });

    std::vector<std::string> failed;
    dlg_ = std::make_unique<CZTVRecDlg>(root);
    dlg_->m_sControlLibrary = std::string(NDX_STAGE_DIR) + "/Components/ZTVCtrl.so";
    dlg_->m_nTuneSettleMs = 0;
    dlg_->m_fnRecordFailed = [&](int, const std::string& id, int32_t) {
        failed.push_back(id);
        ::unlink(filler.c_str());  // room again for the next booking
    };
    plat::makeFolders(plat::joinPath(plat::dataFolder(), "Logs"));
    dlg_->EnableTrace(true);
    ASSERT_TRUE(dlg_->Create());
    CTunerSlot& s = dlg_->Slot(0);
    ASSERT_EQ(s.m_nState, tsRecSchedule);
    ASSERT_EQ(s.m_Current.m_sID, first.m_sID);
    ASSERT_TRUE(s.m_pTV && s.m_pTV->pDisp);
    const std::string firstFile = s.m_sCapName;
    ASSERT_FALSE(firstFile.empty());
    plat::invokeByName(s.m_pTV->pDisp.get(), "AddToMsgHost", plat::InvokeKind::Method, static_cast<plat::Variant*>(nullptr),
                       static_cast<int32_t>(host.handle()), int32_t(0x500));

    ASSERT_TRUE(Pump([&] { return !failed.empty(); }, 60000)) << "the full disk never ended the recording";
    EXPECT_EQ(failed, std::vector<std::string>{first.m_sID});
    EXPECT_TRUE(Pump([&] { return errors > 0; }, 10000)) << "the test's host heard no message 99";
    // The failed booking is off the list; the second one records in its place.
    std::vector<CRecItem> left;
    CScheduleFiles(root).LoadSchedules(left);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].m_sID, second.m_sID);
    EXPECT_EQ(s.m_nState, tsRecSchedule);
    EXPECT_EQ(s.m_Current.m_sID, second.m_sID);
    EXPECT_FALSE(s.m_bStartFailed);
    const std::string secondFile = s.m_sCapName;
    ASSERT_NE(secondFile, firstFile);
    const uintmax_t firstSize = plat::fileSize(firstFile);
    EXPECT_TRUE(Pump([&] { return plat::fileSize(secondFile) > 512 * 1024; }, 30000));
    EXPECT_EQ(plat::fileSize(firstFile), firstSize) << "the failed recording still writes";
    dlg_->Stop(0);
    const std::string streams = ndx::test::MediaProbe(secondFile).streamTypes();
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
    EXPECT_EQ(failed.size(), 1u);
}

} // namespace
