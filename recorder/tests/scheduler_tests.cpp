// The scheduler in this process on the shared test clock: bookings of two slots switched
// on and off at their instants across a week with a daylight-saving change, the gap rule,
// stale wait messages, late wake-ups and the list operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "AutoProxy.h"
#include "ZTVRecDlg.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/media/devices.h"
#include "plat/base/time.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"
#include "records/guidetime.h"
#include "lent_tv_fixture.h"
#include "ndx_ui.h"

namespace {

constexpr GuideTime kMin = 60;
constexpr GuideTime kHour = 3600;

struct Switch {
    int slot;
    std::string name;
    bool on;
    GuideTime at;
    bool operator==(const Switch&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Switch& s) {
    return os << "{" << s.slot << " " << s.name << (s.on ? " on " : " off ") << s.at << "}";
}

CRecItem Booking(const std::string& name, int cap, GuideTime start, GuideTime end, int before = 0,
                 int after = 0, const std::string& series = {}, bool canceled = false) {
    CRecItem r;
    r.m_sChannelID = "ch-" + name;
    r.m_nChannelNumber = 5;
    r.m_nCapIndex = cap;
    r.m_start = start;
    r.m_end = end;
    r.m_nBeforeGap = before;
    r.m_nAfterGap = after;
    r.m_sProgName = name;
    r.m_Prog.m_sProgName = name;
    r.m_sSeries = series;
    r.m_bCanceled = canceled;
    r.MakeId();
    return r;
}

bool Pump(const std::function<bool()>& done, int ms = 20000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 1;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

class SchedulerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        plat::resetTimeZone();
    }
    void SetUp() override {
        folder_ = plat::joinPath(plat::dataFolder(), "Guide-" + std::to_string(++counter_));
        plat::makeFolders(folder_);
    }
    void TearDown() override {
        dlg_.reset();
        ::unsetenv("NDX_TEST_CLOCK");
    }
    void StartClock(GuideTime t) {
        ASSERT_TRUE(plat::startTestClock(plat::joinPath(folder_, "clock"), GuideToSystemTime(t) * 1000));
    }
    void Book(std::vector<CRecItem> list) {
        ASSERT_TRUE(CScheduleFiles(folder_).SaveSchedules(list).ok());
    }
    void MakeService() {
        dlg_ = std::make_unique<CZTVRecDlg>(folder_);
        dlg_->m_fnRecordProbe = [this](int n, const CRecItem& r, bool on, GuideTime now) {
            switches_.push_back({n, r.m_sProgName, on, now});
        };
        ASSERT_TRUE(dlg_->Create());
    }
    // Moves the clock from armed instant to armed instant up to `until`, letting each
    // wait's message be handled.
    void RunUntil(GuideTime until) {
        for (int guard = 0; guard < 10000; ++guard) {
            GuideTime next = 0;
            int slot = -1;
            for (int n = 0; n < kSlotCount; ++n) {
                const GuideTime at = dlg_->Slot(n).m_nArmedAt;
                if (at && (next == 0 || at < next)) {
                    next = at;
                    slot = n;
                }
            }
            if (!next || next > until) {
                plat::setTestClock(GuideToSystemTime(until) * 1000);
                return;
            }
            if (next * 1000 > plat::clockMilliseconds())
                plat::setTestClock(GuideToSystemTime(next) * 1000);
            CTunerSlot& s = dlg_->Slot(slot);
            const uint32_t gen = s.m_WakeThread.Generation();
            ASSERT_TRUE(Pump([&] { return s.m_nArmedAt != next || s.m_WakeThread.Generation() != gen; }));
        }
        FAIL() << "the schedule did not settle";
    }
    // Booking "now" (T to T + 1 hour) recording on slot 0 with a recording control that has
    // stopped and begun before, handed over at its end to "next" on nextChannel.
    CTunerSlot& RecordingBeforeAHandOver(GuideTime T, int32_t nextChannel) {
        StartClock(T + 5 * kMin);
        CRecItem next = Booking("next", 0, T + kHour, T + 2 * kHour);
        next.m_nChannelNumber = nextChannel;
        Book({Booking("now", 0, T, T + kHour), next});
        MakeService();
        CTunerSlot& s = dlg_->Slot(0);
        EXPECT_EQ(s.m_nState, tsRecSchedule);
        s.m_pTV = std::make_unique<CControlRef>();
        s.m_bStartFailed = false;
        return s;
    }
    std::vector<Switch> Of(int slot) const {
        std::vector<Switch> out;
        for (const Switch& s : switches_)
            if (s.slot == slot)
                out.push_back(s);
        return out;
    }

    std::string folder_;
    std::unique_ptr<CZTVRecDlg> dlg_;
    std::vector<Switch> switches_;
    static inline int counter_ = 0;
};

// A week on two slots around a daylight-saving change (spring and autumn): every booking
// is switched on at its start less gap and off at its end plus gap, except where the gap
// rule lets the next booking have its programme.
class WeekTest : public SchedulerTest, public ::testing::WithParamInterface<GuideTime> {};

TEST_P(WeekTest, EveryBookingSwitchesAtItsInstants) {
    const GuideTime B = GetParam();  // the hour of the change
    StartClock(B - 2 * kHour);
    std::vector<CRecItem> list = {
        // a and b back to back: a's after-gap would eat b's start; b's before-gap a's end.
        Booking("a", 0, B - 60 * kMin, B - 30 * kMin, 120, 300),
        Booking("b", 0, B - 30 * kMin, B, 60, 600),
        // c far enough after b for b's whole after-gap.
        Booking("c", 0, B + 30 * kMin, B + 60 * kMin),
        // d's before-gap reaches into c's after-gap window only.
        Booking("d", 0, B + 90 * kMin, B + 120 * kMin, 900, 0),
        // a canceled series booking is never recorded.
        Booking("f", 0, B + 200 * kMin, B + 230 * kMin, 0, 0, "S1", true),
        // g and h overlap: g first, h for what is left of it.
        Booking("g", 0, B + 300 * kMin, B + 360 * kMin, 0, 120),
        Booking("h", 0, B + 330 * kMin, B + 400 * kMin),
    };
    // Slot 1: the same evening hour each day of the week.
    for (int day = 0; day < 7; ++day)
        list.push_back(Booking("e" + std::to_string(day), 1, B + day * 24 * kHour + 20 * kHour,
                               B + day * 24 * kHour + 21 * kHour, 60, 120));
    Book(list);
    MakeService();
    RunUntil(B + 8 * 24 * kHour);

    const std::vector<Switch> slot0 = {
        {0, "a", true, B - 60 * kMin - 120},
        {0, "a", false, B - 30 * kMin},
        {0, "b", true, B - 30 * kMin},
        {0, "b", false, B + 10 * kMin},
        {0, "c", true, B + 30 * kMin},
        {0, "c", false, B + 60 * kMin},
        {0, "d", true, B + 75 * kMin},
        {0, "d", false, B + 120 * kMin},
        {0, "g", true, B + 300 * kMin},
        {0, "g", false, B + 360 * kMin},
        {0, "h", true, B + 360 * kMin},
        {0, "h", false, B + 400 * kMin},
    };
    EXPECT_EQ(Of(0), slot0);
    std::vector<Switch> slot1;
    for (int day = 0; day < 7; ++day) {
        const std::string name = "e" + std::to_string(day);
        slot1.push_back({1, name, true, B + day * 24 * kHour + 20 * kHour - 60});
        slot1.push_back({1, name, false, B + day * 24 * kHour + 21 * kHour + 120});
    }
    EXPECT_EQ(Of(1), slot1);
    // Recorded bookings are off the list; the canceled one stays, past.
    std::vector<CRecItem> left;
    CScheduleFiles(folder_).LoadSchedules(left);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].m_sProgName, "f");
    EXPECT_EQ(dlg_->GetState(0, left[0].m_sID), ssPast);
    EXPECT_EQ(dlg_->Slot(0).m_nState, tsIdle);
}

// 2026-03-29 01:00 UTC (clocks go forward) and 2026-10-25 01:00 UTC (back).
INSTANTIATE_TEST_SUITE_P(DaylightChanges, WeekTest,
                         ::testing::Values(GuideTimeFromFields(2026, 3, 29, 1, 0),
                                           GuideTimeFromFields(2026, 10, 25, 1, 0)));

TEST_F(SchedulerTest, WaitsAreArmedAtAbsoluteInstantsWithWake) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    StartClock(T);
    Book({Booking("x", 2, T + kHour, T + 2 * kHour, 300, 0)});
    MakeService();
    CTunerSlot& s = dlg_->Slot(2);
    EXPECT_EQ(s.m_nState, tsWaiting);
    // The start is prepared ahead of it, by the lead of a tuner not measured yet.
    EXPECT_EQ(s.m_WakeThread.DueMs(), GuideToSystemTime(T + kHour - 300 - dlg_->m_nDefaultPrepareMs / 1000) * 1000);
    EXPECT_TRUE(s.m_WakeThread.WakeRequested());
    EXPECT_EQ(dlg_->Close(false), 1);  // a slot waits
}

TEST_F(SchedulerTest, AClockJumpPastTheStartRecordsTheRestAtOnce) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    StartClock(T);
    Book({Booking("x", 0, T + kHour, T + 2 * kHour, 0, 60)});
    MakeService();
    // A suspend: the clock jumps from before the start into the programme.
    plat::setTestClock(GuideToSystemTime(T + kHour + 25 * kMin) * 1000);
    ASSERT_TRUE(Pump([&] { return !switches_.empty(); }));
    EXPECT_EQ(switches_[0], (Switch{0, "x", true, T + kHour + 25 * kMin}));
    EXPECT_EQ(dlg_->Slot(0).m_WakeThread.DueMs(), GuideToSystemTime(T + 2 * kHour + 60) * 1000);
    // Slept through the whole booking: nothing is recorded for it.
    switches_.clear();
    dlg_->Stop(0);
    Book({Booking("y", 0, T + 3 * kHour, T + 4 * kHour)});
    dlg_->Update(0);
    plat::setTestClock(GuideToSystemTime(T + 5 * kHour) * 1000);
    ASSERT_TRUE(Pump([&] { return dlg_->Slot(0).m_nArmedAt == 0; }));
    EXPECT_TRUE(switches_.empty() || (switches_.size() == 1 && !switches_[0].on));
}

TEST_F(SchedulerTest, StartedMidBookingRecordsTheRemainderAtOnce) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    StartClock(T + 10 * kMin);
    Book({Booking("x", 3, T, T + kHour, 0, 120)});
    MakeService();
    ASSERT_EQ(switches_.size(), 1u);
    EXPECT_EQ(switches_[0], (Switch{3, "x", true, T + 10 * kMin}));
    EXPECT_EQ(dlg_->Slot(3).m_nState, tsRecSchedule);
    // No control can be made here, so nothing records: the booking is not reported as
    // recording, while the slot still keeps its end.
    EXPECT_EQ(dlg_->GetState(3, dlg_->Slot(3).m_Current.m_sID), ssPending);
    EXPECT_FALSE(dlg_->CanClose());
    RunUntil(T + 2 * kHour);
    ASSERT_EQ(switches_.size(), 2u);
    EXPECT_EQ(switches_[1], (Switch{3, "x", false, T + kHour + 120}));
}

TEST_F(SchedulerTest, StartLessGapAtNowWaitsZeroAndEndPlusGapAtNowIsNotPicked) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    StartClock(T);
    Book({Booking("now", 0, T + 60, T + kHour, 60, 0), Booking("early", 1, T + 61, T + kHour, 62, 0),
          Booking("gone", 2, T - kHour, T - 60, 0, 60)});
    MakeService();
    EXPECT_EQ(dlg_->Slot(0).m_nState, tsWaiting);
    EXPECT_EQ(dlg_->Slot(0).m_WakeThread.DueMs(), GuideToSystemTime(T) * 1000);
    EXPECT_EQ(dlg_->Slot(1).m_nState, tsRecSchedule);
    EXPECT_EQ(dlg_->Slot(2).m_nState, tsIdle);
    EXPECT_EQ(dlg_->Slot(2).m_nArmedAt, 0);
    ASSERT_TRUE(Pump([&] { return dlg_->Slot(0).m_nState == tsRecSchedule; }));
}

TEST_F(SchedulerTest, StaleWaitMessagesAreDropped) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    StartClock(T);
    Book({Booking("x", 0, T + kHour, T + 2 * kHour)});
    MakeService();
    CTunerSlot& s = dlg_->Slot(0);
    const uint32_t old = s.m_WakeThread.Generation();
    dlg_->Start(0);  // re-armed: a message of the first arming is stale
    ASSERT_NE(s.m_WakeThread.Generation(), old);
    dlg_->OnWaitFunc(0, old);
    EXPECT_TRUE(switches_.empty());
    EXPECT_EQ(s.m_nState, tsWaiting);
    dlg_->OnWaitFunc(0, s.m_WakeThread.Generation() + 5);
    EXPECT_TRUE(switches_.empty());
    // The current generation is taken.
    plat::setTestClock(GuideToSystemTime(T + kHour) * 1000);
    ASSERT_TRUE(Pump([&] { return !switches_.empty(); }));
    EXPECT_TRUE(switches_[0].on);
}

// A recording handed over to the next booking of its tuner ends ahead of it by the stop,
// the margin and half of the tuning and beginning the next one needs. The tuning is the one
// measured for the same kind: to another channel, or to the channel shown already (tuned
// again for a booking, which on a digital tuner awaits the tables afresh and may take
// seconds longer). A slow retune of the same channel cuts no second off a recording handed
// over to another channel.
TEST_F(SchedulerTest, AHandOverIsSplitByTheTuningOfItsKind) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    struct Case {
        int32_t nextChannel;
        int64_t early;  // stop 100 + margin + (retune + beginning 600) / 2
    } cases[] = {
        {7, 100 + CZTVRecDlg::kHandOverMarginMs + (400 + 600) / 2},
        {5, 100 + CZTVRecDlg::kHandOverMarginMs + (1600 + 600) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nextChannel);
        CTunerSlot& s = RecordingBeforeAHandOver(T, c.nextChannel);
        // What the tuner measured: its stop and beginning, a retune to another channel and
        // a slower one of the same channel.
        s.m_nStopMs = 100;
        s.m_nBeginMs = 600;
        s.m_nRetuneMs = 400;
        s.m_nRetuneSameMs = 1600;
        dlg_->Start(0);  // the running recording's end armed again
        EXPECT_EQ(s.m_WakeThread.DueMs(), GuideToSystemTime(T + kHour) * 1000 - c.early);
        s.m_pTV.reset();
        dlg_.reset();
    }
}

// The measured stop and start of writing call a tuner's next end and hand-over ahead; each
// measurement moves the estimate halfway, the first one halfway from the default, so that
// one slow stop or start on a busy computer (a first graph built, a machine under load)
// does not make the next recording begin seconds before its instant.
TEST_F(SchedulerTest, OneSlowStopOrStartMovesTheNextOnlyHalfway) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    CTunerSlot& s = RecordingBeforeAHandOver(T, 7);
    s.m_nRetuneMs = 400;
    const int64_t stop0 = dlg_->m_nDefaultStopMs, begin0 = dlg_->m_nDefaultBeginMs;
    struct Step {
        bool stop;  // a stop measured, else a start of writing
        int64_t took;
        int64_t stopMs, beginMs;  // the estimates after it
    } steps[] = {
        {true, 3000, (stop0 + 3000) / 2, 0},
        {false, 3000, (stop0 + 3000) / 2, (begin0 + 3000) / 2},
        {true, 100, ((stop0 + 3000) / 2 + 100) / 2, (begin0 + 3000) / 2},
        {false, 600, ((stop0 + 3000) / 2 + 100) / 2, ((begin0 + 3000) / 2 + 600) / 2},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.took);
        if (st.stop) dlg_->NoteStop(0, st.took);
        else dlg_->NoteBegin(0, st.took);
        EXPECT_EQ(s.m_nStopMs, st.stopMs);
        EXPECT_EQ(s.m_nBeginMs, st.beginMs);
        // The hand-over to the next booking is called ahead by the estimates.
        dlg_->Start(0);
        const int64_t begin = st.beginMs > 0 ? st.beginMs : begin0;
        const int64_t early = std::clamp<int64_t>(st.stopMs + (400 + begin) / 2 + CZTVRecDlg::kHandOverMarginMs, 0, 2500);
        EXPECT_EQ(s.m_WakeThread.DueMs(), GuideToSystemTime(T + kHour) * 1000 - early);
    }
    s.m_pTV.reset();
    dlg_.reset();
}

TEST_F(SchedulerTest, UpdateOfTheRecordingKeepsItAndReArmsItsEnd) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    StartClock(T + 5 * kMin);
    CRecItem x = Booking("x", 0, T, T + kHour);
    Book({x});
    MakeService();
    ASSERT_EQ(switches_.size(), 1u);
    // Another program moves the end on.
    ASSERT_TRUE(CScheduleFiles(folder_)
                    .UpdateSchedules([&](std::vector<CRecItem>& l) {
                        l[0].m_end = T + 90 * kMin;
                        return true;
                    })
                    .ok());
    dlg_->Update(0);
    EXPECT_EQ(switches_.size(), 1u);  // not switched again
    EXPECT_EQ(dlg_->Slot(0).m_nState, tsRecSchedule);
    EXPECT_EQ(dlg_->Slot(0).m_WakeThread.DueMs(), GuideToSystemTime(T + 90 * kMin) * 1000);
    dlg_->UpdateSchedule(0, x.m_sID);
    EXPECT_EQ(switches_.size(), 1u);
    EXPECT_EQ(dlg_->Slot(0).m_nState, tsRecSchedule);
    RunUntil(T + 2 * kHour);
    ASSERT_EQ(switches_.size(), 2u);
    EXPECT_EQ(switches_[1].at, T + 90 * kMin);
}

TEST_F(SchedulerTest, CancelOfTheRecordingStopsItAndReArms) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    StartClock(T + 5 * kMin);
    CRecItem x = Booking("x", 0, T, T + kHour), y = Booking("y", 0, T + 2 * kHour, T + 3 * kHour);
    CRecItem z = Booking("z", 0, T + 4 * kHour, T + 5 * kHour, 0, 0, "S9");
    CRecItem other = Booking("o", 12, T, T + kHour);  // no such tuner: kept in the file
    Book({x, y, z, other});
    MakeService();
    dlg_->Cancel(0, x.m_sID);
    ASSERT_EQ(switches_.size(), 2u);
    EXPECT_FALSE(switches_[1].on);
    EXPECT_EQ(dlg_->Slot(0).m_nState, tsWaiting);
    EXPECT_EQ(dlg_->Slot(0).m_Current.m_sProgName, "y");
    dlg_->Cancel(0, z.m_sID);  // a series booking stays, canceled
    EXPECT_EQ(dlg_->GetState(0, z.m_sID), ssPending);
    EXPECT_EQ(dlg_->GetState(0, "no such id"), ssUnknown);
    std::vector<CRecItem> left;
    CScheduleFiles(folder_).LoadSchedules(left);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].m_sProgName, "o");
    EXPECT_EQ(left[1].m_sProgName, "y");
    EXPECT_TRUE(left[2].m_bCanceled);
    // Out-of-range slots do nothing.
    for (int n : {-1, 10, 1000}) {
        EXPECT_EQ(dlg_->Start(n), 0);
        EXPECT_EQ(dlg_->Cancel(n, y.m_sID), 0);
        EXPECT_EQ(dlg_->GetState(n, y.m_sID), 0);
    }
}

TEST_F(SchedulerTest, CancelSeriesTakesTheRuleAndItsBookingsInOneStep) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    StartClock(T);
    CSerItem rule;
    rule.m_sID = "S1";
    rule.m_nCapIndex = 0;
    rule.m_sProgName = "News";
    CSerItem other = rule;
    other.m_sID = "S2";
    other.m_nCapIndex = 1;
    ASSERT_TRUE(CScheduleFiles(folder_).SaveSeries({rule, other}).ok());
    Book({Booking("n1", 0, T + kHour, T + 2 * kHour, 0, 0, "S1"),
          Booking("n2", 0, T + 25 * kHour, T + 26 * kHour, 0, 0, "S1"),
          Booking("m", 0, T + 3 * kHour, T + 4 * kHour)});
    MakeService();
    EXPECT_EQ(dlg_->Slot(0).m_Current.m_sProgName, "n1");
    dlg_->CancelSeries(0, "S2");  // a rule of another slot: nothing changes
    EXPECT_EQ(dlg_->Slot(0).m_Schedules.size(), 3u);
    dlg_->CancelSeries(0, "S1");
    std::vector<CRecItem> left;
    CScheduleFiles(folder_).LoadSchedules(left);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].m_sProgName, "m");
    std::vector<CSerItem> rules;
    CScheduleFiles(folder_).LoadSeries(rules);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].m_sID, "S2");
    EXPECT_EQ(dlg_->Slot(0).m_Current.m_sProgName, "m");
}

} // namespace

namespace {

// The slots' controls in this process, made from the TV control component.
TEST_F(SchedulerTest, ControlsAreLentCountedAndTakenBack) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    StartClock(T + 5 * kMin);
    Book({Booking("x", 1, T, T + kHour), Booking("far", 2, T + 3 * kHour, T + 4 * kHour)});
    dlg_ = std::make_unique<CZTVRecDlg>(folder_);
    dlg_->m_sControlLibrary = std::string(NDX_STAGE_DIR) + "/Components/ZTVCtrl.so";
    dlg_->m_fnRecordProbe = [this](int n, const CRecItem& r, bool on, GuideTime now) {
        switches_.push_back({n, r.m_sProgName, on, now});
    };
    ASSERT_TRUE(dlg_->Create());

    plat::DispatchRef a, b, running;
    dlg_->GetTV(0, &a);
    dlg_->GetTV(0, &b);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(dlg_->Slot(0).m_nHolds, 2);
    EXPECT_TRUE(dlg_->Slot(0).m_bHandedOut);
    dlg_->GetRunningTV(0, &running);
    EXPECT_EQ(running.get(), a.get());
    EXPECT_EQ(dlg_->Slot(0).m_nHolds, 2);  // no hold counted
    dlg_->GetRunningTV(4, &running);
    EXPECT_FALSE(running);
    dlg_->SetTVParent(0, 4321);
    EXPECT_EQ(dlg_->Slot(0).m_hParent, 4321);
    EXPECT_EQ(dlg_->GoForward(4, 30), 0);  // no control: nothing
    dlg_->FreeTV(0);
    EXPECT_FALSE(dlg_->Slot(0).m_pTV);
    EXPECT_EQ(dlg_->Slot(0).m_nHolds, 1);
    dlg_->FreeTV(0);
    dlg_->FreeTV(0);
    EXPECT_EQ(dlg_->Slot(0).m_nHolds, 0);  // never below 0

    // Slot 1 records a booking: CheckFreeTV only drops the hold, FreeTV makes it idle.
    ASSERT_EQ(dlg_->Slot(1).m_nState, tsRecSchedule);
    plat::DispatchRef c;
    dlg_->GetTV(1, &c);
    ASSERT_TRUE(c);
    dlg_->CheckFreeTV(1);
    EXPECT_TRUE(dlg_->Slot(1).m_pTV);
    EXPECT_FALSE(dlg_->Slot(1).m_bHandedOut);
    EXPECT_EQ(dlg_->Close(false), 1);  // records a booking with its control
    dlg_->FreeTV(1);
    EXPECT_FALSE(dlg_->Slot(1).m_pTV);
    EXPECT_EQ(dlg_->Slot(1).m_nState, tsIdle);

    // A wait of an hour or more lets an idle control go; a lent one stays.
    plat::DispatchRef d;
    dlg_->GetTV(2, &d);
    dlg_->Slot(2).m_bHandedOut = false;
    dlg_->Start(2);
    EXPECT_FALSE(dlg_->Slot(2).m_pTV);
    EXPECT_EQ(dlg_->Slot(2).m_nState, tsWaiting);
    dlg_->GetTV(2, &d);
    dlg_->Start(2);
    EXPECT_TRUE(dlg_->Slot(2).m_pTV);

    // The freed recording is not started again when its end comes.
    RunUntil(T + 2 * kHour);
    EXPECT_EQ(Of(1), (std::vector<Switch>{{1, "x", true, T + 5 * kMin}}));
    EXPECT_EQ(dlg_->Slot(1).m_nArmedAt, 0);
}

// A control on the virtual analogue card whose host window is destroyed: an idle slot's
// is cleaned up and replaced; a slot recording a booking keeps its control, whose video
// moves to the client's stored window while that lives, else to the service's own.
TEST_F(SchedulerTest, ControlWithDeadHostIsReplacedOrReparentedWhileRecording) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    StartClock(T + 5 * kMin);
    Book({Booking("x", 1, T, T + kHour)});
    ASSERT_NO_FATAL_FAILURE(lent_tv::UseVirtualCard());
    plat::xml::Document settings;
    ASSERT_TRUE(settings.loadXml("<TV><UseVMR>0</UseVMR></TV>"));
    const plat::DispatchRef dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);

    dlg_ = std::make_unique<CZTVRecDlg>(folder_);
    dlg_->m_sControlLibrary = std::string(NDX_STAGE_DIR) + "/Components/ZTVCtrl.so";
    ASSERT_TRUE(dlg_->Create());
    ASSERT_EQ(dlg_->Slot(1).m_nState, tsRecSchedule);

    using plat::InvokeKind;
    using plat::Variant;
    using plat::VariantBool;
    // What a client does with a borrowed control: initialise it and put its video in its window.
    auto host = [&dom](plat::DispatchRef& ctrl, plat::Window& w) {
        plat::invokeByName<Variant>(ctrl.get(), "Init", InvokeKind::Method, nullptr, int32_t(w.handle()),
                                    VariantBool(false), int32_t(0), dom);
        plat::invokeByName<Variant>(ctrl.get(), "SetWindowParent", InvokeKind::Method, nullptr,
                                    int32_t(w.handle()));
    };
    auto legal = [](const plat::DispatchRef& ctrl) {
        VariantBool v(false);
        EXPECT_EQ(plat::invokeByName<Variant>(ctrl.get(), "CheckIfLegal", InvokeKind::Method, nullptr,
                                              VariantBool(false), &v),
                  plat::S_OK);
        return v.value != 0;
    };
    auto newWindow = [] {
        auto w = std::make_unique<plat::Window>();
        EXPECT_TRUE(w->create({}));
        return w;
    };
    // Idle slot: the dead host's control is cleaned up and a fresh one handed out.
    {
        auto client = newWindow();
        plat::DispatchRef a, same, fresh;
        dlg_->GetTV(0, &a);
        ASSERT_TRUE(a);
        host(a, *client);
        ASSERT_FALSE(client->children().empty()) << "the video did not go into the host window";
        EXPECT_TRUE(legal(a));
        dlg_->GetTV(0, &same);
        EXPECT_EQ(same.get(), a.get());
        client->destroy();
        EXPECT_FALSE(legal(a));
        dlg_->GetTV(0, &fresh);
        ASSERT_TRUE(fresh);
        EXPECT_NE(fresh.get(), a.get());
        EXPECT_EQ(dlg_->Slot(0).m_pTV->pDisp.get(), fresh.get());
        EXPECT_TRUE(dlg_->Slot(0).m_bHandedOut);
        EXPECT_TRUE(legal(a)) << "the old control was not cleaned up";
        EXPECT_TRUE(legal(fresh));  // not initialised: the client does that
        auto next = newWindow();
        host(fresh, *next);
        EXPECT_TRUE(legal(fresh));
        EXPECT_EQ(next->children().size(), 1u);
    }

    // Recording slot, its stored window dead too: the video goes to the service's window.
    plat::DispatchRef rec;
    const size_t serviceChildren = dlg_->children().size();
    {
        auto client = newWindow();
        dlg_->GetTV(1, &rec);
        ASSERT_TRUE(rec);
        host(rec, *client);
        dlg_->SetTVParent(1, int32_t(client->handle()));
        EXPECT_TRUE(legal(rec));
        client->destroy();
        EXPECT_FALSE(legal(rec));
        plat::DispatchRef again;
        dlg_->GetTV(1, &again);
        EXPECT_EQ(again.get(), rec.get());
        EXPECT_EQ(dlg_->Slot(1).m_pTV->pDisp.get(), rec.get());
        EXPECT_EQ(dlg_->Slot(1).m_nState, tsRecSchedule);
        EXPECT_TRUE(legal(rec));
        EXPECT_EQ(dlg_->children().size(), serviceChildren + 1);
    }

    // Recording slot whose stored window lives: the video goes there.
    {
        auto client = newWindow();
        auto stored = newWindow();
        host(rec, *client);
        dlg_->SetTVParent(1, int32_t(stored->handle()));
        client->destroy();
        EXPECT_FALSE(legal(rec));
        plat::DispatchRef again;
        dlg_->GetTV(1, &again);
        EXPECT_EQ(again.get(), rec.get());
        EXPECT_TRUE(legal(rec));
        EXPECT_EQ(stored->children().size(), 1u);
        EXPECT_EQ(dlg_->children().size(), serviceChildren);
        dlg_->SetTVParent(1, 0);
        dlg_->FreeTV(1);
    }
}

TEST_F(SchedulerTest, GapsOfAnHourOrMoreCountTheirSecondsAndAManualRecordingLetsTheServiceClose) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    StartClock(T);
    Book({Booking("long", 0, T + 3 * kHour, T + 4 * kHour, 3600, 5400)});
    MakeService();
    RunUntil(T + 8 * kHour);
    EXPECT_EQ(Of(0), (std::vector<Switch>{{0, "long", true, T + 2 * kHour}, {0, "long", false, T + 4 * kHour + 5400}}));

    // A manual recording (no booking) does not hold the service.
    bool quit = false;
    dlg_->m_fnQuit = [&] { quit = true; };
    dlg_->Slot(3).m_nState = tsRecording;
    EXPECT_TRUE(dlg_->CanClose());
    EXPECT_EQ(dlg_->Close(false), 0);
    ASSERT_TRUE(Pump([&] { return quit; }));
}

TEST_F(SchedulerTest, OnlyMinusOneForcesClose) {
    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 12, 0);
    StartClock(T);
    Book({Booking("x", 0, T + kHour, T + 2 * kHour)});
    MakeService();
    bool quit = false;
    dlg_->m_fnQuit = [&] { quit = true; };
    plat::Ref<CZTVRecDlgAutoProxy> proxy(new CZTVRecDlgAutoProxy(dlg_.get()));
    int16_t r = -1;
    proxy->Close(plat::VariantBool::fromRaw(1), &r);
    EXPECT_EQ(r, 1);
    proxy->SetPVRNotify(plat::DispatchRef(proxy.get()), &r);
    EXPECT_EQ(r, 0);
    proxy->Close(plat::VariantBool(true), &r);
    EXPECT_EQ(r, 0);
    ASSERT_TRUE(Pump([&] { return quit; }));
}

} // namespace
