/*
 * Exercises the schedule and series files of a guide folder: exact bytes against golden copies,
 * reading back, older files, broken files, locking and concurrent writers. Each fixture test gets
 * its own folder and a pinned guide clock, because past or pending status depends on the current
 * time. The booking and rule builders supply the input, and most checks write through
 * CScheduleFiles and then load or read the result. The two-process test starts this same program
 * again with a filter, so that ScheduleChild.Book does the booking in real separate processes.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ndx_test.h"
#include "plat/base.h"
#include "records/schedules.h"
#include "samples.h"

namespace {

// A fully filled booking whose own fields repeat those of its channel and programme. The id is
// wrong on purpose: saving has to replace it with one made from start, channel and capture index.
CRecItem bookingA() {
    CRecItem r;
    r.m_sID = "stale";
    r.m_Channel = sampleChannel();
    r.m_Prog = sampleProgram();
    r.m_start = r.m_Prog.m_start;
    r.m_end = r.m_Prog.m_end;
    r.m_sChannelID = r.m_Channel.m_sId;
    r.m_sProfile = "Default & Co";
    r.m_sChannelName = r.m_Channel.m_sDesc;
    r.m_sProgName = r.m_Prog.m_sProgName;
    r.m_nChannelNumber = r.m_Channel.m_nNumber;
    r.m_nCapIndex = 0;
    r.m_sChannelMapID = r.m_Channel.m_sMapId;
    r.m_nBeforeGap = 120;
    r.m_nAfterGap = 300;
    return r;
}

// A sparse counterpart to bookingA: cancelled, without an id, and with many channel and programme
// fields left at their defaults, so that the golden file covers those as well.
CRecItem bookingB() {
    CRecItem r;
    r.m_start = GuideTimeFromFields(2008, 3, 8, 6, 0);
    r.m_end = GuideTimeFromFields(2008, 3, 8, 7, 0);
    r.m_sChannelID = "2002";
    r.m_sProfile = "Default";
    r.m_sChannelName = "Arte";
    r.m_sProgName = "Doku";
    r.m_nChannelNumber = 12;
    r.m_nCapIndex = 1;
    // Has the form of a rule id: day 08, time 0600, channel 2002, capture index 01. It differs
    // from the id of ruleA, so removing that rule's bookings has to leave this one alone.
    r.m_sSeries = "080600200201";
    r.m_bCanceled = true;
    r.m_Channel.m_nNumber = 12;
    r.m_Channel.m_sId = "2002";
    r.m_Channel.m_sDesc = "Arte";
    r.m_Prog.m_sProgName = "Doku";
    r.m_Prog.m_start = r.m_start;
    r.m_Prog.m_end = r.m_end;
    return r;
}

CSerItem ruleA() {
    CRecItem a = bookingA();
    CSerItem s;
    s.m_start = a.m_start;
    s.m_end = a.m_end;
    s.m_sChannelID = a.m_sChannelID;
    s.m_nChannelNumber = a.m_nChannelNumber;
    s.m_sProfile = a.m_sProfile;
    s.m_sChannelName = a.m_sChannelName;
    s.m_sProgName = a.m_sProgName;
    s.m_nCapIndex = 0;
    s.m_sProgSeriesID = "SH0001";
    s.m_sChannelMapID = a.m_sChannelMapID;
    s.m_nOptions = 4;
    s.m_nTime = CSerItem::tmWeekly;
    s.m_nType = CSerItem::tpAnyProgram;
    s.m_nBeforeGap = 120;
    s.m_nAfterGap = 300;
    // Called last because the id is built from the start, channel and capture index set above;
    // here it gives 072030100100.
    s.MakeId();
    return s;
}

// The fallback text differs from the one in read() below, so a missing fixture and a missing
// output file can never compare equal and pass.
std::string fixture(const char* name) { return plat::readFile(NDX_DATA(name)).value_or("<missing fixture>"); }

class ScheduleFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "Europe/Berlin", 1);  // the files carry UTC whatever the zone
        plat::resetTimeZone();
        // Named after the running test, so that no test finds schedule, series or lock files left
        // by another one in this fixture.
        folder_ = plat::joinPath(ndx::test::home(), "Guide-" + std::string(
            ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        files_ = CScheduleFiles(folder_);
        // Noon UTC on 5 March 2008, before the bookings of 7 and 8 March, which therefore count as
        // pending.
        SetGuideNowForTesting(GuideTimeFromFields(2008, 3, 5, 12, 0));
    }
    // Zero returns to the real clock; a pinned time would otherwise leak into later tests of the
    // same process.
    void TearDown() override { SetGuideNowForTesting(0); }
    std::string read(const std::string& path) { return plat::readFile(path).value_or("<missing>"); }
    std::string folder_;
    CScheduleFiles files_;
};

TEST_F(ScheduleFilesTest, WritesTheGoldenFileAndReadsItBackEqual) {
    std::vector<CRecItem> list = {bookingA(), bookingB()};
    ASSERT_EQ(files_.SaveSchedules(list).state, ScheduleFileResult::Loaded);
    EXPECT_EQ(read(files_.SchedulesPath()), fixture("Schedules.golden.xml"));
    // 20080307 and 2030 from the UTC start, then channel 1001 and capture index 00.
    EXPECT_EQ(list[0].m_sID, "200803072030100100");  // ids made afresh in the caller's list

    // Filled beforehand to show that loading replaces the list's contents instead of adding to
    // them.
    std::vector<CRecItem> back = {bookingB()};
    ASSERT_EQ(files_.LoadSchedules(back).state, ScheduleFileResult::Loaded);
    // The digital id is the TV control's key of a tuned channel: the file leaves it out.
    for (CRecItem& r : list) {
        // Both bookings end after the pinned time, so they come back pending whatever status the
        // saved items held.
        r.m_nStatus = CRecItem::stPending;
        r.m_Channel.m_sDigitalId.clear();
    }
    EXPECT_EQ(back, list);
}

TEST_F(ScheduleFilesTest, SeriesGoldenFileAndRoot) {
    std::vector<CSerItem> rules = {ruleA()};
    ASSERT_TRUE(files_.SaveSeries(rules).ok());
    EXPECT_EQ(read(files_.SeriesPath()), fixture("Series.golden.xml"));
    std::vector<CSerItem> back;
    ASSERT_EQ(files_.LoadSeries(back).state, ScheduleFileResult::Loaded);
    EXPECT_EQ(back, rules);

    // The root's name plays no part; the declaration-less form other writers made reads too.
    std::string other = "<anything>\r\n\t<series id=\"a\" time=\"2\" capindex=\"3\" />\r\n"
                        "\t<series id=\"b\" />\r\n</anything>";
    // back still holds the rule loaded above; the size of 2 shows that parsing replaces it. The
    // ids a and b are taken as written, not remade from the other fields.
    ASSERT_TRUE(CScheduleFiles::ParseSeries(other, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].m_sID, "a");
    EXPECT_EQ(back[0].m_nTime, 2);
    EXPECT_EQ(back[0].m_nCapIndex, 3);
    EXPECT_EQ(back[1].m_sID, "b");

    // Pins the CRLF line ends, the separate closing tag even without rules, and the absence of a
    // line break after it.
    EXPECT_EQ(CScheduleFiles::FormatSeries({}),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<seriesroot>\r\n</seriesroot>");
}

TEST_F(ScheduleFilesTest, EmptyList) {
    std::vector<CRecItem> none;
    EXPECT_EQ(CScheduleFiles::FormatSchedules(none),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<schedules>\r\n</schedules>");
}

// A file as older writers left it: no capindex, series or canceled, "20.30", equal starts,
// a schedule without start.
TEST_F(ScheduleFilesTest, ReadsWhatOtherWritersLeft) {
    // The expected values of one booking; each want list is in the order the parser must produce,
    // which is by start and not by place in the file.
    struct Want { const char* id; const char* prog; int cap; int status; bool canceled; const char* series; const char* mapid; };
    struct Case { const char* who; ScheduleReadOptions opt; std::vector<Want> want; };
    // The two readers differ only in the last booking, which has no capindex. The default options
    // give it -1 and no map id; {0, true} gives it 0 and takes the map id I1001 from its channel.
    // Its id stays the same in both, so reading does not remake ids.
    const Case cases[] = {
        {"shell/web server", {},
         {{"X3", "No start", 0, CRecItem::stPending, false, "", "M9"},  // ends exactly now: pending
          {"X2", "Second", 3, CRecItem::stPast, false, "", "M8"},     // read later, stands first
          {"X1", "First", 2, CRecItem::stPast, true, "S1", "M7"},
          {"200803072030100199", "News", -1, CRecItem::stPending, false, "", ""}}},
        {"recording service", {0, true},
         {{"X3", "No start", 0, CRecItem::stPending, false, "", "M9"},
          {"X2", "Second", 3, CRecItem::stPast, false, "", "M8"},
          {"X1", "First", 2, CRecItem::stPast, true, "S1", "M7"},
          {"200803072030100199", "News", 0, CRecItem::stPending, false, "", "I1001"}}},
    };
    for (const Case& c : cases) {
        std::vector<CRecItem> list;
        ASSERT_TRUE(CScheduleFiles::ParseSchedules(fixture("Schedules.legacy.xml"), list, c.opt)) << c.who;
        ASSERT_EQ(list.size(), c.want.size()) << c.who;
        for (size_t i = 0; i < list.size(); ++i) {
            const CRecItem& r = list[i];
            const Want& w = c.want[i];
            EXPECT_EQ(r.m_sID, w.id) << c.who << " " << i;
            EXPECT_EQ(r.m_sProgName, w.prog) << c.who << " " << i;
            EXPECT_EQ(r.m_nCapIndex, w.cap) << c.who << " " << i;
            EXPECT_EQ(r.m_nStatus, w.status) << c.who << " " << i;
            EXPECT_EQ(r.m_bCanceled, w.canceled) << c.who << " " << i;
            EXPECT_EQ(r.m_sSeries, w.series) << c.who << " " << i;
            EXPECT_EQ(r.m_sChannelMapID, w.mapid) << c.who << " " << i;
        }
        // A missing start reads as 0, the beginning of 1970, which is why X3 sorts ahead of the
        // others.
        EXPECT_EQ(list[0].m_start, 0);
        const CRecItem& news = list[3];
        EXPECT_EQ(news.m_start, GuideTimeFromFields(2008, 3, 7, 20, 30));  // "20.30"
        EXPECT_EQ(news.m_sChannelName, "Eins & Caf\xC3\xA9");
        EXPECT_EQ(news.m_Channel.m_sMapId, "I1001");  // the channel comes back whole
        EXPECT_EQ(news.m_Channel.m_nEntry, 1);
        EXPECT_EQ(news.m_nBeforeGap, 60);

        // Rewriting keeps series and canceled of schedules the writer did not change.
        std::string again = CScheduleFiles::FormatSchedules(list);
        // Parsed with the same options as the first time, so a difference can only come from the
        // rewriting.
        std::vector<CRecItem> reread;
        ASSERT_TRUE(CScheduleFiles::ParseSchedules(again, reread, c.opt));
        // (Equal starts swap places on every read.)
        EXPECT_EQ(reread[1].m_sProgName, "First");
        EXPECT_EQ(reread[1].m_sSeries, "S1");
        EXPECT_TRUE(reread[1].m_bCanceled);
    }
}

TEST_F(ScheduleFilesTest, UnreadableFilesAreKeptAside) {
    ASSERT_TRUE(plat::makeFolders(folder_));
    // Broken twice over: a bare & in the attribute and elements that are never closed.
    const std::string broken = "<?xml version=\"1.0\"?>\r\n<schedules>\r\n\t<schedule id=\"a&b\" >";
    ASSERT_TRUE(plat::writeFileAtomic(files_.SchedulesPath(), broken));
    std::vector<CRecItem> list = {bookingA()};
    ScheduleFileResult res = files_.LoadSchedules(list);
    EXPECT_EQ(res.state, ScheduleFileResult::KeptAside);
    // Bookings and rules differ here: a failed load empties the list of bookings, whereas the
    // rules further down keep what the caller already had.
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(res.sError.empty());
    // The file is moved rather than rewritten: its bytes are unchanged under the new name, and the
    // old path is free for the next save.
    EXPECT_EQ(read(res.sKeptAside), broken);
    EXPECT_FALSE(plat::fileExists(files_.SchedulesPath()));

    // A booking made afterwards writes a new file; the one kept aside stays as it was.
    ASSERT_TRUE(files_.UpdateSchedules([](std::vector<CRecItem>& l) {
        // No schedules file exists at this point, so the update starts from an empty list; the
        // single booking counted below is this one.
        l.push_back(bookingB());
        return true;
    }).ok());
    ASSERT_TRUE(files_.LoadSchedules(list).ok());
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(read(res.sKeptAside), broken);

    // A broken series file: the rules loaded before stay.
    ASSERT_TRUE(plat::writeFileAtomic(files_.SeriesPath(), "<seriesroot><series id=\"x\""));
    std::vector<CSerItem> rules = {ruleA()};
    res = files_.LoadSeries(rules);
    EXPECT_EQ(res.state, ScheduleFileResult::KeptAside);
    EXPECT_EQ(rules.size(), 1u);
    // A missing one too.
    res = files_.LoadSeries(rules);
    EXPECT_EQ(res.state, ScheduleFileResult::Missing);
    EXPECT_EQ(rules.size(), 1u);
}

TEST_F(ScheduleFilesTest, UpdatesWriteOnlyWhenAsked) {
    std::vector<CRecItem> seen;
    // The callback's result decides whether anything is written. Returning false still counts as
    // success, but leaves the folder without a schedules file.
    ASSERT_TRUE(files_.UpdateSchedules([](std::vector<CRecItem>&) { return false; }, &seen).ok());
    EXPECT_FALSE(plat::fileExists(files_.SchedulesPath()));

    // Cancelling a rule: the rule and its pending schedules go in one locked step.
    std::vector<CSerItem> rules = {ruleA()};
    ASSERT_TRUE(files_.SaveSeries(rules).ok());
    CRecItem fromRule = bookingA();
    // A booking belongs to a rule only through this id; there is no other link to follow when the
    // rule goes.
    fromRule.m_sSeries = rules[0].m_sID;
    std::vector<CRecItem> recs = {fromRule, bookingB()};
    ASSERT_TRUE(files_.SaveSchedules(recs).ok());
    // Both lists are handed over together, so no other writer can get in between removing the
    // bookings and removing their rule.
    ASSERT_TRUE(files_.Update([&](std::vector<CRecItem>& r, std::vector<CSerItem>& s) {
        std::erase_if(r, [&](const CRecItem& x) { return x.m_sSeries == rules[0].m_sID; });
        s.clear();
        return true;
    }).ok());
    ASSERT_TRUE(files_.LoadSchedules(recs).ok());
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].m_sChannelID, "2002");
    ASSERT_TRUE(files_.LoadSeries(rules).ok());
    // The file now holds no rules, and a successful load of it empties the list; only a missing or
    // broken file leaves the old rules in place.
    EXPECT_TRUE(rules.empty());
}

TEST_F(ScheduleFilesTest, LockHeldElsewhereFailsInTime) {
    ASSERT_TRUE(plat::makeFolders(folder_));
    // Stands in for another program. It is held until the end of the test, and has to shut out
    // files_ even though both are in one process.
    plat::FileLock other(plat::joinPath(folder_, "Schedules.lock"));
    ASSERT_TRUE(other.locked());
    files_.SetLockTimeout(50);
    std::vector<CRecItem> list = {bookingA()};
    ScheduleFileResult res = files_.SaveSchedules(list);
    // Running out of time is reported as a failure, and nothing is written without the lock.
    EXPECT_EQ(res.state, ScheduleFileResult::Failed);
    EXPECT_FALSE(plat::fileExists(files_.SchedulesPath()));
}

// Bookings each child process makes: enough for the two to overlap many times over. Each
// booking rewrites the whole file, so the cost grows with the square.
constexpr int kChildBookings = 20;

// Runs in the child processes of the next test only.
TEST(ScheduleChild, Book) {
    const char* folder = std::getenv("NDX_BOOK_FOLDER");
    const char* channel = std::getenv("NDX_BOOK_CHANNEL");
    // In an ordinary run the variables are not set and the test skips itself, so it never books
    // into a folder nobody chose.
    if (!folder || !channel) GTEST_SKIP() << "started by TwoProcessesBookAtOnce";
    CScheduleFiles files{std::string(folder)};
    // The lock is polled, not queued: under a loaded machine one writer can wait long.
    files.SetLockTimeout(110000);
    for (int i = 0; i < kChildBookings; ++i) {
        // Reading, inserting and writing happen under one lock. With a separate load and save,
        // both children could read the same list and the later save would drop the other's
        // booking.
        auto res = files.UpdateSchedules([&](std::vector<CRecItem>& l) {
            CRecItem r;
            r.m_sChannelID = channel;
            r.m_nCapIndex = 0;
            // Minute i runs from 0 to 19, so the bookings of one channel all start at different
            // times; the two children share the starts and differ by channel.
            r.m_start = GuideTimeFromFields(2030, 1, 1, 0, i);
            r.m_end = r.m_start + 60;
            r.m_sProgName = "Booking " + std::to_string(i);
            InsertByStart(l, r);
            return true;
        });
        // A failed assertion makes the child exit with a nonzero code, which is how the parent
        // learns of it.
        ASSERT_TRUE(res.ok()) << res.sError;
    }
}

TEST_F(ScheduleFilesTest, TwoProcessesBookAtOnce) {
    ASSERT_TRUE(plat::makeFolders(folder_));
    plat::Process a, b;
    auto start = [&](plat::Process& p, const char* channel) {
        plat::ProcessOptions opt;
        opt.env = {"NDX_BOOK_FOLDER=" + folder_, std::string("NDX_BOOK_CHANNEL=") + channel};
        // Runs this very program again, limited to the one child test; the folder and channel
        // travel in the environment.
        return p.start(plat::executablePath(), {"--gtest_filter=ScheduleChild.Book"}, opt);
    };
    // Both are started before either is waited for, as otherwise the writers would never overlap.
    ASSERT_TRUE(start(a, "A"));
    ASSERT_TRUE(start(b, "B"));
    // Longer than a child's lock timeout of 110000, so a child shut out from its first booking can
    // still fail with its own message.
    ASSERT_TRUE(a.wait(120000));
    ASSERT_TRUE(b.wait(120000));
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);

    // The exit codes alone are not enough, since a skipped child test also exits with 0. The
    // counts prove that the bookings were made and that none was lost.
    std::vector<CRecItem> list;
    ASSERT_EQ(files_.LoadSchedules(list).state, ScheduleFileResult::Loaded);
    int perChannel[2] = {0, 0};
    for (const CRecItem& r : list) ++perChannel[r.m_sChannelID == "A" ? 0 : 1];
    EXPECT_EQ(perChannel[0], kChildBookings);
    EXPECT_EQ(perChannel[1], kChildBookings);
}

} // namespace
