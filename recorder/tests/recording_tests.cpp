// The recording step's parts that need no running recording: file names, the information
// file, series bookings from a guide store, exceptions in message handlers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "AutoProxy.h"
#include "records/recinfo.h"
#include "ZTVRecDlg.h"
#include "guide/epgstore.h"
#include "tv/CaptureDevices.h"
#include "tv/TvPaths.h"
#include "ndx_probe.h"
#include "guidestore/channellist.h"
#include "guidestore/guidestore.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/media/devices.h"
#include "plat/power/inhibitor.h"
#include "plat/xml/dom_dispatch.h"
#include "plat/ui/loop.h"
#include "records/guidetime.h"
#include "privatebus.h"
#include "xmltvimport.h"
#include "lent_tv_fixture.h"
#include "ndx_ui.h"

namespace {

// Runs the recording service's dialog object inside the test process, on a pinned time zone and a
// guide clock that tests set by hand. Naming and information-file tests work on files alone;
// series tests lay down a guide store, a channel list and rules, let Create expand them, and read
// the bookings back from the schedule file. The later tests load the real control library on a
// virtual card or tuner and drive starts, stops and timer ticks directly. Clock, settings and
// device list have to be in place before the step that reads them. The device list, tuner settings
// and trace live in the common data folder, so they outlast a single test's own folder.
constexpr GuideTime kMin = 60;
constexpr GuideTime kHour = 3600;
constexpr GuideTime kDay = 86400;

// The zone is spelled out as a rule: one hour east of UTC, two from the last Sunday of March at
// 02:00 to the last Sunday of October at 03:00. The daylight tests have their dates and hours
// worked out for exactly this rule, so another zone would break their expected values.
void PinZone() {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    plat::resetTimeZone();
}

// Turns local wall-clock fields into guide time. Callers pass days outside the month and count on
// them being carried over: in the spring case day 27 + 7 of March has to mean 3 April, and 27 - 30
// a day in February.
GuideTime Local(int y, int mo, int d, int h, int mi) {
    return LocalToGuide(plat::makeTime(y, mo, d, h, mi, 0));
}

// Common ground of the tests here: a folder of its own, a dialog that each test creates when its
// files are ready, and a clean-up that also works when no dialog was made.
class RecordingTest : public ::testing::Test {
protected:
    // The zone is pinned before the first test computes a local time, since expected instants are
    // built with Local at the top of the tests.
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
        PinZone();
    }
    // The counter rises with each call, not with each test, because the season test calls SetUp
    // again inside its loop and needs an empty folder for its second round.
    void SetUp() override {
        root_ = plat::joinPath(plat::dataFolder(), "rec-" + std::to_string(++counter_));
        ASSERT_TRUE(plat::makeFolders(root_));
    }
    // The dialog is destroyed first, while the clock still stands where the test put it; only then
    // is the pinned instant dropped, so that it does not leak into the next test.
    void TearDown() override {
        dlg_.reset();
        SetGuideNowForTesting(0);
    }
    std::string root_;
    std::unique_ptr<CZTVRecDlg> dlg_;
    static inline int counter_ = 0;
};

// ---- file names -------------------------------------------------------------------------

TEST_F(RecordingTest, NamesByTemplateCollisionsAndHostileTitles) {
    // This instant shows up in each dated form below: 20080307203005 in templates 0 and 1, "2008
    // 03 07 20_30_05" in 2 and "Mar 07 2008 20_30_05" in 3. The -7 after it is the channel number.
    const plat::LocalTime t = plat::makeTime(2008, 3, 7, 20, 30, 5);
    struct Case {
        int tmpl;
        bool progDir;
        std::string title, sub, ext;
        std::string want;  // relative to the folder
        int parts;
    };
    const std::string longTitle(300, 'a');
    std::string utf8Title;
    // Two bytes per character, so an odd byte limit falls in the middle of one.
    for (int i = 0; i < 150; ++i)
        utf8Title += "\xC3\xA9";  // é: 300 bytes
    // The rows depend on their order, as each name made stays on disk: the first three ask for the
    // same thing and get no suffix, _1 and _2, and the row with template -1 collides with the one
    // for 9. Without title and subtitle the name falls back to the dated form; with a subtitle
    // alone it starts with a space. Separators, dots, quotes and control characters become spaces
    // and the ends are trimmed, so "../x" shrinks to "x" and cannot climb out of the folder.
    const Case cases[] = {
        {4, true, "News", "Evening", ".avi", "News/News _Evening.avi", 0},
        {4, true, "News", "Evening", ".avi", "News/News _Evening_1.avi", 1},
        {4, true, "News", "Evening", ".avi", "News/News _Evening_2.avi", 2},
        {4, false, "News", "", ".tp", "News.tp", 0},
        {4, true, "", "", ".mpg", "pvr20080307203005-7.mpg", 0},
        {4, true, "", "Only", ".mpg", " _Only.mpg", 0},
        {0, true, "News", "Evening", ".wmv", "News/pvr20080307203005-7.wmv", 0},
        {1, false, "News", "x", ".tp", "News _20080307203005-7.tp", 0},
        {2, false, "News", "x", ".tp", "News _2008 03 07 20_30_05-7.tp", 0},
        {3, false, "News", "x", ".tp", "News _Mar 07 2008 20_30_05-7.tp", 0},
        {9, false, "News", "Evening", ".tp", "News _Evening.tp", 0},  // outside 0-4: as 4
        {-1, false, "News", "Evening", ".tp", "News _Evening_1.tp", 1},
        {4, false, "Mr. Smith: \"Who?\"", "a/b\\c", ".mpg", "Mr  Smith   Who _a b c.mpg", 0},
        {4, false, "../x", "", ".tp", "x.tp", 0},
        {4, true, "..", "..", ".tp", "pvr20080307203005-7.tp", 0},
        {4, false, "Line\nbreak\ttab", "", ".tp", "Line break tab.tp", 0},
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        CRecordNameRequest r;
        r.nTemplate = c.tmpl;
        r.bSaveInProgDir = c.progDir;
        r.sFolder = root_;
        r.sTitle = c.title;
        r.sSubTitle = c.sub;
        r.nChannel = 7;
        r.now = t;
        r.sExtension = c.ext;
        // Starts at a value that no row expects, so a call that leaves the count unset fails even
        // where 0 is wanted.
        int parts = -1;
        const std::string name = MakeRecordingName(r, &parts);
        EXPECT_EQ(name, plat::joinPath(root_, c.want));
        EXPECT_EQ(parts, c.parts);
        EXPECT_TRUE(plat::fileExists(name));  // reserved
        EXPECT_TRUE(seen.insert(name).second);
    }
    // Long titles: every name part fits 255 bytes, characters stay whole, names stay unique.
    for (const std::string& title : {longTitle, utf8Title}) {
        // Three rounds with the same title force collisions, so the number added to the name has
        // to fit within the 255 bytes as well.
        for (int i = 0; i < 3; ++i) {
            CRecordNameRequest r;
            r.sFolder = root_;
            r.sTitle = title;
            r.sSubTitle = title;
            r.now = t;
            r.sExtension = ".tp";
            const std::string name = MakeRecordingName(r, nullptr);
            ASSERT_FALSE(name.empty());
            // Searching backwards from position 0 can only match at the very start, which makes
            // this a prefix test: the name lies under the folder.
            EXPECT_EQ(name.rfind(root_ + "/", 0), 0u);
            const std::string rel = name.substr(root_.size() + 1);
            for (const std::string& part : plat::split(rel, '/')) {
                EXPECT_LE(part.size(), 255u);
                // A byte with both top bits set opens a multi-byte UTF-8 character, so a part
                // ending in one has lost the rest of it. This matters for the folder part, since
                // the file part ends in its plain extension.
                EXPECT_NE(static_cast<unsigned char>(part.back()) & 0xC0, 0xC0u) << "a cut character";
            }
            // First and last find agree only if the separator between title and subtitle occurs at
            // most once, so shortening has not doubled it.
            EXPECT_EQ(plat::fileName(name).find(" _"), plat::fileName(name).rfind(" _"));
            EXPECT_TRUE(seen.insert(name).second);
            std::ofstream probe(name);  // opens: a valid name
            EXPECT_TRUE(probe.good());
        }
    }
    // A multi-byte character is never split.
    EXPECT_EQ(CutUtf8("a\xC3\xA9", 2), "a");
    // 127 characters take 254 bytes; the 255th byte would be the first half of the next one, so
    // the cut steps back by one.
    EXPECT_EQ(SafeNamePart(utf8Title, 255).size(), 254u);
}

// Show.tp and Show_1.tp to Show_100.tp are planted first, which makes 101 the first free number.
// The check on Show_100.tp afterwards shows that the search did not write over a file it met on
// its way.
TEST_F(RecordingTest, CountingGoesOnPastAHundredCollisions) {
    CRecordNameRequest r;
    r.sFolder = root_;
    r.bSaveInProgDir = false;
    r.sTitle = "Show";
    r.sExtension = ".tp";
    plat::writeFileAtomic(plat::joinPath(root_, "Show.tp"), "x");
    for (int i = 1; i <= 100; ++i)
        plat::writeFileAtomic(plat::joinPath(root_, "Show_" + std::to_string(i) + ".tp"), "x");
    int parts = 0;
    EXPECT_EQ(MakeRecordingName(r, &parts), plat::joinPath(root_, "Show_101.tp"));
    EXPECT_EQ(parts, 101);
    EXPECT_EQ(plat::readFile(plat::joinPath(root_, "Show_100.tp")).value_or(""), "x");
    // A folder that cannot be written gives no name at all.
    r.sFolder = "/proc/nope";
    // An empty name is the sign of failure, so callers have to test for it before they open
    // anything.
    EXPECT_EQ(MakeRecordingName(r, &parts), "");
}

// Goes through the dialog's own MakeRecordingName, which takes the time from the guide clock and
// the number from the booking's channel record. The dialog is used without Create, as naming needs
// no window.
TEST_F(RecordingTest, NamesUseTheLocalTimeAcrossDaylightChanges) {
    dlg_ = std::make_unique<CZTVRecDlg>(root_);
    CTunerSettings settings;
    settings.m_nRecordedFileTemplate = 0;
    settings.m_sRecordedPath = root_;
    CRecItem rec;
    rec.m_Channel.m_nNumber = 5;
    // The instants are given in UTC and the wanted names in local time. 00:59 UTC in March is
    // 01:59, one minute later the clock reads 03:00; in October 00:30 and 01:30 UTC both read
    // 02:30, so only the collision suffix keeps the two recordings apart.
    struct Case {
        GuideTime at;
        std::string want;
    };
    const Case cases[] = {
        // Spring: 01:59 CET, then 03:00 CEST one minute later.
        {GuideTimeFromFields(2026, 3, 29, 0, 59), "pvr20260329015900-5.avi"},
        {GuideTimeFromFields(2026, 3, 29, 1, 0), "pvr20260329030000-5.avi"},
        // Autumn: 02:30 twice, an hour apart; the second takes the next name.
        {GuideTimeFromFields(2026, 10, 25, 0, 30), "pvr20261025023000-5.avi"},
        {GuideTimeFromFields(2026, 10, 25, 1, 30), "pvr20261025023000-5_1.avi"},
    };
    for (const Case& c : cases) {
        SetGuideNowForTesting(c.at);
        int parts = 0;
        EXPECT_EQ(dlg_->MakeRecordingName(settings, rec, ".avi", &parts), plat::joinPath(root_, c.want));
    }
}

// ---- the information file -----------------------------------------------------------------

TEST_F(RecordingTest, InformationFileMatchesItsGoldenFile) {
    CChannelData ch;
    ch.m_nNumber = 21;
    ch.m_nEntry = 2;
    ch.m_sId = "1001";
    ch.m_sDesc = "Nuvadex One";
    ch.m_sMapId = "one.example";
    ch.m_nProgramNumber = 1;
    ch.m_nSubChannel = 3;
    ch.m_sDigitalId = "dvb-t:514000";  // the TV control's key: not stored in the file
    CProgData p;
    p.m_sProgName = "News";
    p.m_sProgSubTitle = "Evening";
    p.m_sProgDesc = "Today's news.";
    p.m_start = Local(2008, 3, 7, 20, 30);
    p.m_end = Local(2008, 3, 7, 21, 0);
    p.m_arCategories = {"News"};
    p.m_iRunTime = 30;
    plat::xml::Document doc;
    // The last argument is the part number of the recording; it comes back below as the text of
    // the "part" element.
    BuildRecordingInfo(doc, ch, p, 2);
    const std::string path = plat::joinPath(root_, "News _Evening.tp");
    ASSERT_TRUE(doc.save(RecordingInfoPath(path)));
    EXPECT_EQ(RecordingInfoPath(path), plat::joinPath(root_, "News _Evening.tvrinf"));
    // Only a dot in the last path component counts as the start of an extension. The folder "/a.b"
    // keeps its dot, and a name without an extension simply gets the new one added.
    EXPECT_EQ(RecordingInfoPath("/a.b/Title _Sub.mpg"), "/a.b/Title _Sub.tvrinf");
    EXPECT_EQ(RecordingInfoPath("/a.b/NoExtension"), "/a.b/NoExtension.tvrinf");
    const std::string got = plat::readFile(RecordingInfoPath(path)).value_or("");
    // The two fallbacks differ on purpose: with "" on both sides, two missing files would compare
    // as equal and the test would pass.
    const std::string golden = plat::readFile(std::string(NDX_TEST_DATA) + "/golden.tvrinf").value_or("?");
    EXPECT_EQ(got, golden) << got;
    // Read back as the players do.
    plat::xml::Document back;
    ASSERT_TRUE(back.load(RecordingInfoPath(path)));
    CChannelData ch2;
    ch2.ReadXml(back, {}, ChannelAttrs::All);
    CProgData p2;
    p2.ReadXml(back);
    EXPECT_EQ(ch2.m_sDesc, "Nuvadex One");
    EXPECT_EQ(ch2.m_nProgramNumber, 1);
    EXPECT_EQ(p2.m_sProgSubTitle, "Evening");
    EXPECT_EQ(p2.m_start, p.m_start);
    EXPECT_EQ(back.documentElement().selectSingleNode("part").text(), "2");
}

// ---- series ------------------------------------------------------------------------------

struct StoreProg {
    // WriteStore groups the programmes by this id; it has to equal a rule's m_sChannelID for the
    // rule to find them.
    std::string channel;
    GuideTime start, end;
    std::string title, sub, series;
};

// Writes a complete guide store. The programmes are sorted into channels first because the format
// puts each count ahead of what it counts, so the sizes have to be known before the first
// programme is written.
void WriteStore(const std::string& path, GuideTime from, GuideTime to, const std::vector<StoreProg>& progs) {
    std::map<std::string, std::vector<CProgData>> by;
    for (const StoreProg& s : progs) {
        CProgData p;
        p.m_sProgName = s.title;
        p.m_sProgSubTitle = s.sub;
        p.m_sProgSeriesID = s.series;
        p.m_start = s.start;
        p.m_end = s.end;
        by[s.channel].push_back(p);
    }
    ndx::CGuideStoreWriter wr;
    ASSERT_TRUE(wr.Create(path));
    wr.WriteHeader(from, to, ndx::gskXMLTV, "/nowhere/guide.xml");
    // The counts are cast to 32 bits because the archive is a plain sequence that is read back in
    // the same widths; CGuideStoreReader takes them as uint32_t. Writing a size_t as it is would
    // shift what follows.
    wr.Archive() << static_cast<uint32_t>(by.size());
    for (auto& [id, list] : by) {
        wr.Archive().WriteString(id);
        wr.Archive() << static_cast<uint32_t>(list.size());
        for (const CProgData& p : list)
            wr.WriteProgramme(p);
    }
    ASSERT_TRUE(wr.Commit());
}

// Builds a rule whose first occurrence usually lies in the past, so that start supplies the time
// of day or the weekday rather than a booking. The channel matches the one Prepare lists, and the
// gaps of 60 and 120 differ so that a swap would show in the bookings.
CSerItem Rule(const std::string& id, int cap, int period, GuideTime start, GuideTime length, int type = 2) {
    CSerItem r;
    r.m_sID = id;
    r.m_nCapIndex = cap;
    r.m_nTime = period;
    r.m_nType = type;
    r.m_start = start;
    r.m_end = start + length;
    r.m_sChannelID = "c1";
    r.m_sChannelName = "One";
    r.m_nChannelNumber = 21;
    r.m_nBeforeGap = 60;
    r.m_nAfterGap = 120;
    return r;
}

// Adds a guide to the fixture. The order is Prepare, then any changes to the files, then Start,
// since the dialog expands the rules while it is created; Bookings and StartsOf look at the
// outcome.
class SeriesTest : public RecordingTest {
protected:
    // Lays down the store, the channel list and the rules at the guide instant now. The store runs
    // from a day before now to storeEnd, and storeEnd decides how far ahead occurrences are
    // booked: with a daily rule for later today, an end at midnight after the fourth day gives
    // four.
    void Prepare(GuideTime now, GuideTime storeEnd, const std::vector<CSerItem>& rules,
                 const std::vector<StoreProg>& progs) {
        SetGuideNowForTesting(now);
        data_ = plat::joinPath(root_, "data");
        guide_ = plat::joinPath(data_, "Guide");
        ASSERT_TRUE(plat::makeFolders(plat::joinPath(guide_, "Data")));
        WriteStore(plat::joinPath(guide_, "Data/EpgData.db"), now - kDay, storeEnd, progs);
        ndx::CChannelListWriter cl;
        ASSERT_TRUE(cl.Open(plat::joinPath(guide_, "Data/channels.xml")));
        cl.Add("c1", "Nuvadex One", "One", "", 0, 21, 0);
        ASSERT_TRUE(cl.Close());
        ASSERT_TRUE(CScheduleFiles(guide_).SaveSeries(rules).ok());
    }
    // The control library's path leads nowhere, so slots can be armed and bookings made here
    // without a real control being loaded. Files must be complete before this call.
    void Start() {
        dlg_ = std::make_unique<CZTVRecDlg>(guide_);
        dlg_->m_sDataFolder = data_;
        dlg_->m_sControlLibrary = "/nonexistent/ZTVCtrl.so";
        ASSERT_TRUE(dlg_->Create());
    }
    // Reads the schedule file afresh on each call, so the tests judge what was saved and not what
    // the dialog keeps in memory.
    std::vector<CRecItem> Bookings() {
        std::vector<CRecItem> list;
        EXPECT_TRUE(CScheduleFiles(guide_).LoadSchedules(list).ok());
        return list;
    }
    // Keeps the order of the file. As the tests compare with lists in time order, this also checks
    // that one series' bookings are stored by time. Canceled bookings are included.
    std::vector<GuideTime> StartsOf(const std::string& series) {
        std::vector<GuideTime> out;
        for (const CRecItem& r : Bookings())
            if (r.m_sSeries == series)
                out.push_back(r.m_start);
        return out;
    }
    std::string data_, guide_;
};

// Runs the same week twice, once over each clock change. Expected starts are built by local
// calendar day and compared with what the rules gave, so an expansion that merely added 86400
// seconds per day would be an hour off after the Sunday.
TEST_F(SeriesTest, OccurrencesKeepTheirLocalTimeAcrossTheChangeAndNoneIsPast) {
    struct Case {
        const char* name;
        GuideTime now;
    };
    // Friday before each change, at noon.
    for (const Case& c : {Case{"spring", Local(2026, 3, 27, 12, 0)}, Case{"autumn", Local(2026, 10, 23, 12, 0)}}) {
        SCOPED_TRACE(c.name);
        // Called by hand, with its TearDown at the end of the loop, so that the second season does
        // not find the schedule file, store and dialog of the first.
        SetUp();
        const plat::LocalTime d = GuideToLocal(c.now);
        // Counts calendar days and converts each one by itself: 20:30 stays 20:30 on both sides of
        // a day with 23 or 25 hours.
        auto day = [&](int k, int h, int mi) { return Local(d.year, d.month, d.day + k, h, mi); };
        const GuideTime storeEnd = day(7, 0, 0);  // the next Friday, midnight
        // The first starts lie about a month back or more, so the expansion has to step forward to
        // the present and leave out what is over. Each rule has its own tuner index, which keeps
        // them from competing for a slot.
        std::vector<CSerItem> rules = {
            Rule("daily", 0, CSerItem::tmDaily, day(-30, 20, 30), 30 * kMin),
            Rule("weekdays", 1, CSerItem::tmWeekdays, day(-30, 7, 0), kHour),
            Rule("weekly", 3, CSerItem::tmWeekly, Local(2026, 1, 7, 21, 0), kHour),  // a Wednesday
            Rule("night", 4, CSerItem::tmDaily, day(-30, 2, 30), kHour),
            Rule("odd", 5, 7, day(-30, 2, 30), kHour),  // no such period: nothing
        };
        Prepare(c.now, storeEnd, rules, {{"c1", day(0, 20, 0), day(0, 21, 0), "Film", "Part 1", ""}});
        Start();

        std::vector<GuideTime> daily, weekdays, night;
        // Day 0 is a Friday at noon: 20:30 is still to come on all seven days, the weekday rule
        // skips today and the weekend and starts at k = 3, and the night rule starts at k = 1.
        for (int k = 0; k < 7; ++k) {
            daily.push_back(day(k, 20, 30));
            if (k >= 3)  // Monday to Thursday; today's 07:00 is over
                weekdays.push_back(day(k, 7, 0));
            if (k >= 1)  // today's 02:30 is over
                night.push_back(day(k, 2, 30));
        }
        EXPECT_EQ(StartsOf("daily"), daily);
        EXPECT_EQ(StartsOf("weekdays"), weekdays);
        EXPECT_EQ(StartsOf("weekly"), (std::vector<GuideTime>{day(5, 21, 0)}));
        // The list leaves out k = 0, so index 1 is k = 2, the Sunday of the change. In autumn
        // 02:30 occurs at 00:30 and at 01:30 UTC, and the earlier one is wanted. In spring that
        // time does not exist; the loop below accepts hour 3 for it.
        if (std::string(c.name) == "autumn")
            night[1] = GuideTimeFromFields(2026, 10, 25, 0, 30);  // the repeated 02:30: its first pass
        EXPECT_EQ(StartsOf("night"), night);
        EXPECT_TRUE(StartsOf("odd").empty());
        for (const CRecItem& r : Bookings()) {
            const plat::LocalTime lt = GuideToLocal(r.m_start);
            if (r.m_sSeries == "daily") {
                EXPECT_EQ(lt.hour * 60 + lt.minute, 20 * 60 + 30);
                EXPECT_EQ(r.m_end - r.m_start, 30 * kMin);
            }
            if (r.m_sSeries == "night" && lt.hour != 2) {
                EXPECT_EQ(lt.hour, 3) << "only the skipped hour moves forward";
            }
            EXPECT_EQ(r.m_nBeforeGap, 60);
            EXPECT_EQ(r.m_nAfterGap, 120);
            EXPECT_EQ(r.m_Channel.m_sDesc, "Nuvadex One");  // from channels.xml
            // An occurrence's id comes from its start, channel and tuner, so the same occurrence
            // has the same id whenever it is worked out again.
            EXPECT_EQ(r.m_sID, CRecItem::MakeId(r.m_start, "c1", r.m_nCapIndex));
        }
        // The programme found for an occurrence names it.
        const auto list = Bookings();
        // The film runs from 20:00 to 21:00 and the booking from 20:30 to 21:00, so a programme
        // need not start with the occurrence to lend its name. Title and subtitle are joined with
        // " : ".
        auto first = std::find_if(list.begin(), list.end(), [](const CRecItem& r) { return r.m_sSeries == "daily"; });
        ASSERT_NE(first, list.end());
        EXPECT_EQ(first->m_sProgName, "Film : Part 1");
        // The slots were armed for them.
        EXPECT_EQ(dlg_->Slot(0).m_nState, tsWaiting);
        EXPECT_EQ(dlg_->Slot(0).m_Current.m_start, day(0, 20, 30));
        TearDown();
    }
}

// One dialog lives through the whole test, and each step adds a rule, a longer guide or new
// channels to what the earlier steps left. The order of the blocks therefore matters, and the
// later counts include bookings made before.
TEST_F(SeriesTest, SecondExpansionCanceledOccurrencesSlotFilterAndMatching) {
    const GuideTime now = Local(2026, 5, 4, 12, 0);  // a Monday
    const plat::LocalTime d = GuideToLocal(now);
    auto day = [&](int k, int h, int mi) { return Local(d.year, d.month, d.day + k, h, mi); };
    std::vector<StoreProg> progs;
    // Even days carry "Drama" in series S1, odd days "Other" in series S2, so a rule that matches
    // by series and one that matches by title pick different days.
    for (int k = 0; k < 4; ++k)
        progs.push_back({"c1", day(k, 22, 0), day(k, 23, 0), k % 2 ? "Other" : "Drama", "", k % 2 ? "S2" : "S1"});
    CSerItem bySeries = Rule("byseries", 2, CSerItem::tmDaily, day(-7, 22, 0), kHour, CSerItem::tpThisProgram);
    bySeries.m_sProgSeriesID = "S1";
    CSerItem byTitle = Rule("bytitle", 6, CSerItem::tmDaily, day(-7, 22, 0), kHour, CSerItem::tpThisProgram);
    byTitle.m_sProgName = "Other";
    // Neither a series id nor a title is set, so this rule takes whatever programme runs at 22:00
    // and gets all four days.
    CSerItem anything = Rule("anything", 7, CSerItem::tmDaily, day(-7, 22, 0), kHour, CSerItem::tpThisProgram);
    CSerItem third = Rule("third", 3, CSerItem::tmDaily, day(-7, 10, 0), kHour);
    Prepare(now, day(4, 0, 0), {bySeries, byTitle, anything, third}, progs);
    // The first occurrence of "third" exists already, canceled: it stays canceled.
    CRecItem canceled;
    canceled.m_sSeries = "third";
    canceled.m_nCapIndex = 3;
    canceled.m_sChannelID = "c1";
    canceled.m_start = day(1, 10, 0);
    canceled.m_end = canceled.m_start + kHour;
    canceled.m_bCanceled = true;
    // Made last, because the id depends on the start, the channel and the tuner index set above.
    // With another id the expansion could not tell that this occurrence exists.
    canceled.MakeId();
    std::vector<CRecItem> pre = {canceled};
    // Saved before Start: creating the dialog expands the rules, and it has to meet the canceled
    // booking at that moment.
    ASSERT_TRUE(CScheduleFiles(guide_).SaveSchedules(pre).ok());
    Start();
    EXPECT_EQ(StartsOf("byseries"), (std::vector<GuideTime>{day(0, 22, 0), day(2, 22, 0)}));
    EXPECT_EQ(StartsOf("bytitle"), (std::vector<GuideTime>{day(1, 22, 0), day(3, 22, 0)}));
    EXPECT_EQ(StartsOf("anything").size(), 4u);
    // Today's 10:00 is over, so three days remain. The first is the canceled booking itself,
    // present once, which shows that no live twin was added beside it.
    EXPECT_EQ(StartsOf("third"), (std::vector<GuideTime>{day(1, 10, 0), day(2, 10, 0), day(3, 10, 0)}));
    const auto list = Bookings();
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const CRecItem& r) { return r.m_bCanceled; }), 1);

    // Again: nothing new, the file stays as it is.
    const std::string before = plat::readFile(CScheduleFiles(guide_).SchedulesPath()).value_or("");
    // -1 expands the rules of all tuners. A result of 0 together with an unchanged file shows that
    // expanding twice makes no duplicates.
    EXPECT_EQ(dlg_->UpdateSeries(-1), 0);
    EXPECT_EQ(plat::readFile(CScheduleFiles(guide_).SchedulesPath()).value_or(""), before);

    // A new rule for tuner 3 is not expanded for tuner 5, but for 3.
    std::vector<CSerItem> rules;
    ASSERT_TRUE(CScheduleFiles(guide_).LoadSeries(rules).ok());
    rules.push_back(Rule("late", 3, CSerItem::tmDaily, day(-7, 23, 0), 30 * kMin));
    ASSERT_TRUE(CScheduleFiles(guide_).SaveSeries(rules).ok());
    dlg_->UpdateSeries(5);
    EXPECT_TRUE(StartsOf("late").empty());
    dlg_->UpdateSeries(3);
    // 23:00 today is still ahead, so days 0 to 3 give four occurrences before the store ends.
    EXPECT_EQ(StartsOf("late").size(), 4u);

    // The guide changes: a longer period brings the new occurrences.
    WriteStore(plat::joinPath(guide_, "Data/EpgData.db"), now - kDay, day(6, 0, 0), progs);
    dlg_->send(WM_NDX_GUIDE_CHANGED);
    // The store now ends at midnight after day 5: "late" grows from four to six, and "third" from
    // three to five, counting its canceled first day. The programme list is the same as before, so
    // the rules that need a programme gain nothing.
    EXPECT_EQ(StartsOf("late").size(), 6u);
    EXPECT_EQ(StartsOf("third").size(), 5u);

    // The channels change (a new scan): bookings made after the service is told carry the
    // new list's details.
    ndx::CChannelListWriter cl;
    ASSERT_TRUE(cl.Open(plat::joinPath(guide_, "Data/channels.xml")));
    cl.Add("c1", "Nuvadex Two", "Two", "", 0, 21, 0);
    ASSERT_TRUE(cl.Close());
    EXPECT_EQ(dlg_->ChannelsChanged(), 0);
    ASSERT_TRUE(CScheduleFiles(guide_).LoadSeries(rules).ok());
    // The earlier bookings of c1 keep the details they were made with, so a fresh rule is needed
    // to show which channel list is in use.
    rules.push_back(Rule("after", 4, CSerItem::tmDaily, day(-7, 9, 0), 30 * kMin));
    ASSERT_TRUE(CScheduleFiles(guide_).SaveSeries(rules).ok());
    dlg_->UpdateSeries(4);
    int made = 0;
    for (const CRecItem& r : Bookings())
        if (r.m_sSeries == "after") {
            ++made;
            EXPECT_EQ(r.m_Channel.m_sDesc, "Nuvadex Two");
        }
    // Without this the loop above would pass when the rule brought no booking at all.
    EXPECT_GT(made, 0);
}

// The guide service converts an XMLTV file into the store, the service is told, and the
// rule's occurrences with their programmes become bookings.
TEST_F(SeriesTest, AGuideConversionBringsTheNewOccurrences) {
    const GuideTime now = Local(2026, 5, 4, 12, 0);
    const plat::LocalTime d = GuideToLocal(now);
    auto day = [&](int k, int h, int mi) { return Local(d.year, d.month, d.day + k, h, mi); };
    // Kept aside for now: the converter decides the channel's id in the store, so the rule can
    // only be completed and saved once the store has been read.
    CSerItem rule = Rule("quiz", 1, CSerItem::tmDaily, day(-7, 20, 0), 30 * kMin, CSerItem::tpThisProgram);
    rule.m_sProgName = "Quiz";
    Prepare(now, now, {}, {});
    // Prepare wrote an empty store. It is removed so that the dialog starts with no guide at all
    // and the import creates the file.
    plat::removeFile(plat::joinPath(guide_, "Data/EpgData.db"));
    Start();
    EXPECT_TRUE(Bookings().empty());  // no guide yet

    // XMLTV: the quiz at 20:00 local on three days, something else at 20:00 on the fourth.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                      "<channel id=\"one.example\"><display-name>One</display-name></channel>\n";
    for (int k = 0; k < 4; ++k) {
        // The fields are in UTC, which is why the text carries +0000: 20:00 local in May is
        // written as 18:00.
        const GuideFields a = GuideTimeFields(day(k, 20, 0));
        const GuideFields b = GuideTimeFields(day(k, 20, 30));
        char when[80];
        std::snprintf(when, sizeof when, "start=\"%04d%02d%02d%02d%02d00 +0000\" stop=\"%04d%02d%02d%02d%02d00 +0000\"",
                      a.year, a.month, a.day, a.hour, a.minute, b.year, b.month, b.day, b.hour, b.minute);
        xml += std::string("<programme ") + when + " channel=\"one.example\"><title>" + (k < 3 ? "Quiz" : "Film") +
               "</title><sub-title>Round " + std::to_string(k + 1) + "</sub-title></programme>\n";
    }
    xml += "</tv>\n";
    const std::string source = plat::joinPath(root_, "guide.xml");
    ASSERT_TRUE(plat::writeFileAtomic(source, xml));
    CEpgStore epg;
    epg.SetJob(source, plat::joinPath(guide_, "Data/EpgData.db"), 1);
    CXMLTVImport imp;
    ASSERT_EQ(imp.Import(source, epg), eirOK) << epg.LastError();

    // The rule names the channel by its id in the new store.
    ndx::CGuideStoreReader rd;
    ASSERT_TRUE(rd.Open(plat::joinPath(guide_, "Data/EpgData.db")));
    ndx::CGuideStoreHeader h;
    uint32_t channels = 0, progs = 0;
    std::string id;
    // The store can only be read front to back, so the header and the channel count have to be
    // taken before the first channel. The && stops at the first step that fails.
    ASSERT_TRUE(rd.ReadHeader(h) && rd.ReadChannelCount(channels) && rd.ReadChannel(id, progs));
    rd.Close();
    rule.m_sChannelID = id;
    ASSERT_TRUE(CScheduleFiles(guide_).SaveSeries({rule}).ok());
    // The guide reaches past the fourth evening. The missing fourth booking below is then due to
    // the other title and not to the guide ending early.
    EXPECT_GE(h.tEnd, day(4, 0, 0));

    dlg_->send(WM_NDX_GUIDE_CHANGED);
    EXPECT_EQ(StartsOf("quiz"), (std::vector<GuideTime>{day(0, 20, 0), day(1, 20, 0), day(2, 20, 0)}));
    const auto list = Bookings();
    ASSERT_FALSE(list.empty());
    // The booking's own name joins title and subtitle, while the programme record inside it keeps
    // the bare title.
    EXPECT_EQ(list[0].m_sProgName, "Quiz : Round 1");
    EXPECT_EQ(list[0].m_Prog.m_sProgName, "Quiz");
    EXPECT_EQ(dlg_->Slot(1).m_nState, tsWaiting);
}

// The rule is valid and the span would hold occurrences, but the store is deleted before the
// dialog starts. UpdateSeries then answers 1 instead of 0, and the schedule stays empty.
TEST_F(SeriesTest, MissingOrOlderStoreAddsNothing) {
    const GuideTime now = Local(2026, 5, 4, 12, 0);
    Prepare(now, now + 3 * kDay, {Rule("daily", 0, CSerItem::tmDaily, now - 7 * kDay, kHour)}, {});
    plat::removeFile(plat::joinPath(guide_, "Data/EpgData.db"));
    Start();
    EXPECT_EQ(dlg_->UpdateSeries(-1), 1);
    EXPECT_TRUE(Bookings().empty());
}

// ---- a manual recording on the real control -------------------------------------------

// Files under a folder, recursively, relative to it.
std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> out;
    for (const plat::DirEntry& e : plat::listFolder(folder)) {
        // Following these two entries would make the recursion endless.
        if (e.name == "." || e.name == "..")
            continue;
        const std::string path = plat::joinPath(folder, e.name);
        if (plat::folderExists(path)) {
            for (const std::string& f : FilesUnder(path))
                out.push_back(plat::joinPath(e.name, f));
        } else {
            out.push_back(e.name);
        }
    }
    return out;
}

// A manual recording through the real control on the virtual analogue card: named by the
// tuner's template (read afresh from Settings.xml at each start), its information file
// beside it, playable once stopped. Without a device the start fails and leaves nothing.
TEST_F(RecordingTest, ManualRecordingsOnTheRealControl) {
    // A fatal failure inside a helper only leaves the helper; the wrapper ends this test too,
    // instead of letting it go on without a card.
    ASSERT_NO_FATAL_FAILURE(lent_tv::UseVirtualCard());
    const std::string settings = plat::joinPath(plat::dataFolder(), "TV/Tuners/Test Card/Settings.xml");
    const std::string recorded = plat::joinPath(root_, "Recorded");
    // The second recording also asks for a screen capture two ticks in.
    auto writeSettings = [&](int tmpl) {
        ASSERT_TRUE(plat::makeFolders(plat::parentPath(settings)));
        const std::string cap = tmpl == 2 ? "<SaveScreenCap>1</SaveScreenCap><ScreenCapDelay>2</ScreenCapDelay>" : "";
        ASSERT_TRUE(plat::writeFileAtomic(settings, "<TV><UseVMR>0</UseVMR><RecordedPath>" + recorded +
                                                        "</RecordedPath><RecordedFileTemplate>" +
                                                        std::to_string(tmpl) + "</RecordedFileTemplate>" + cap +
                                                        "</TV>"));
    };

    dlg_ = std::make_unique<CZTVRecDlg>(root_);
    dlg_->m_sControlLibrary = std::string(NDX_STAGE_DIR) + "/Components/ZTVCtrl.so";
    dlg_->m_nTuneSettleMs = 0;
    ASSERT_TRUE(dlg_->Create());

    plat::xml::Document doc;
    CChannelData ch;
    ch.m_nNumber = 5;
    // Channel and programme are written into one document, which is the form in which a client
    // hands over what is to be recorded.
    ch.WriteXml(doc);
    CProgData p;
    p.m_sProgName = "News";
    p.WriteXml(doc);
    const plat::DispatchRef dom = plat::makeObject<plat::xml::DomDocumentServer>(&doc);

    for (int tmpl : {1, 2}) {
        SCOPED_TRACE(tmpl);
        writeSettings(tmpl);
        // Set again in each round, because the file names below contain exactly 20:30:00.
        SetGuideNowForTesting(Local(2026, 5, 4, 20, 30));
        std::string name;
        if (tmpl == 1) {
            // As a client does: through the service's automation object.
            const plat::DispatchRef rec(new CZTVRecDlgAutoProxy(dlg_.get()));
            int16_t r = -1;
            // Member 9 starts a recording on tuner 0 and returns the file name through the last
            // argument. The result starts at -1, so an answer that never arrives is not mistaken
            // for success.
            EXPECT_EQ(plat::invokeHelper(rec.get(), 9, plat::InvokeKind::Method, &r, int32_t(0), dom,
                                         plat::OleDate{0}, &name),
                      plat::S_OK);
            EXPECT_EQ(r, 0);
        } else {
            EXPECT_EQ(dlg_->StartRecording(0, dom, 0, &name), 0);
        }
        const std::string want = tmpl == 1 ? "News/News _20260504203000-5.avi" : "News/News _2026 05 04 20_30_00-5.avi";
        EXPECT_EQ(name, plat::joinPath(recorded, want));
        EXPECT_EQ(dlg_->Slot(0).m_nState, tsRecording);
        EXPECT_EQ(dlg_->Slot(0).m_Settings.m_nRecordedFileTemplate, tmpl);
        // The changed settings took effect at this recording: the capture counts down.
        EXPECT_EQ(dlg_->Slot(0).m_nCapCountdown, tmpl == 2 ? 2 : 0);
        EXPECT_EQ(dlg_->m_bCapTimer, tmpl == 2);
        if (tmpl == 2) {
            // The tick is given by hand, so the countdown goes from 2 to 1 without waiting for a
            // timer. The timer stays on as one more tick is due.
            dlg_->OnCapTimer();
            EXPECT_EQ(dlg_->Slot(0).m_nCapCountdown, 1);
            EXPECT_TRUE(dlg_->m_bCapTimer);
        }
        EXPECT_EQ(dlg_->AwakeCount(), 1);
        EXPECT_TRUE(plat::fileExists(RecordingInfoPath(name)));
        // Some picture into the file, then stop.
        plat::LoopOptions o;
        o.timeoutMs = 15000;
        o.pollMs = 50;
        // Waits for more than 64 KiB so that the probe has a picture to find. Running out of the
        // 15 seconds is not checked here; the probe after the stop decides.
        plat::runUntil([&] { return plat::fileSize(name) > 64 * 1024; }, o);
        if (tmpl == 1) {
            const plat::DispatchRef rec(new CZTVRecDlgAutoProxy(dlg_.get()));
            int16_t r = -1;
            EXPECT_EQ(plat::invokeHelper(rec.get(), 10, plat::InvokeKind::Method, &r, int32_t(0)), plat::S_OK);
        } else {
            EXPECT_EQ(dlg_->StopRecording(0), 0);
        }
        EXPECT_EQ(dlg_->Slot(0).m_nState, tsIdle);
        EXPECT_EQ(dlg_->AwakeCount(), 0);
        EXPECT_NE(ndx::test::MediaProbe(name).streamTypes().find("video"), std::string::npos) << name;
    }
    // Stopping what does not record changes nothing.
    EXPECT_EQ(dlg_->StopRecording(0), 0);
    EXPECT_EQ(dlg_->AwakeCount(), 0);
    // A document that is no document starts nothing.
    std::string name = "x";
    // The answer is 0 although nothing starts, so the emptied name is what tells a caller that
    // there is no recording. It is set to "x" first to show that the call clears it.
    EXPECT_EQ(dlg_->StartRecording(0, plat::DispatchRef(), 0, &name), 0);
    EXPECT_EQ(name, "");

    // Without the card nothing can record: no name, no files left, not recording.
    dlg_->FreeTV(0);
    // The old control is let go before the device list is emptied, so the next start has to build
    // a new one and finds no card.
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {}, false));
    const auto before = FilesUnder(recorded);
    SetGuideNowForTesting(Local(2026, 5, 4, 21, 0));
    EXPECT_EQ(dlg_->StartRecording(0, dom, 0, &name), 0);
    EXPECT_EQ(name, "");
    EXPECT_NE(dlg_->Slot(0).m_nState, tsRecording);
    // A start reserves its name on disk early, so this checks that a failed one takes back the
    // reserved file and its information file.
    EXPECT_EQ(FilesUnder(recorded), before);
    EXPECT_EQ(dlg_->AwakeCount(), 0);
}

// A booking on the virtual DVB-T tuner at the test clock's instant: the service tunes the
// service from the scanned list and records the multiplex into a transport stream named by
// the template, with its information file beside it.
TEST_F(RecordingTest, ABookingOnTheVirtualDvbTunerBecomesAPlayableTransportStream) {
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::Tuner;
    d.friendlyName = "Test DVB-T";
    d.virtualKind = "digital";
    d.networks = plat::parseNetworks("DVB-T");
    d.virtualOptions = {{"scantable", std::string(NDX_TEST_DATA) + "/dvb-t-two-multiplexes.conf"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
    CCaptureDeviceList devices;
    devices.Enumerate();
    ASSERT_EQ(devices.GetCount(), 1);
    const std::string tuner = TunerFolder(devices.GetAt(0)->m_sDeviceName);
    const std::string recorded = plat::joinPath(root_, "Recorded");
    ASSERT_TRUE(plat::makeFolders(tuner));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(tuner, "Settings.xml"),
                                      "<TV><UseVMR>0</UseVMR><RecordedPath>" + recorded + "</RecordedPath></TV>"));
    // The booking finds its frequency and service through this list: its channel id "one" is the
    // id given here.
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(tuner, "Tuned_0.xml"),
                                      "<Channels><Channel number=\"1\" name=\"One\" id=\"one\" freq=\"474000\" "
                                      "band=\"8\" netid=\"9018\" transid=\"4100\" serviceid=\"4164\"/></Channels>"));

    const GuideTime T = GuideTimeFromFields(2026, 5, 4, 18, 0);
    SetGuideNowForTesting(T);
    CRecItem b;
    b.m_nCapIndex = 0;
    b.m_nChannelNumber = 1;
    b.m_sChannelID = "one";
    b.m_Channel.m_nNumber = 1;
    b.m_Channel.m_sId = "one";
    b.m_Prog.m_sProgName = "Film";
    b.m_Prog.m_sProgSubTitle = "Part 1";
    b.m_start = T;
    b.m_end = T + kHour;
    b.MakeId();

    dlg_ = std::make_unique<CZTVRecDlg>(root_);
    dlg_->m_sControlLibrary = std::string(NDX_STAGE_DIR) + "/Components/ZTVCtrl.so";
    dlg_->m_nTuneSettleMs = 0;
    // Called directly with true for the start and false for the end, in place of the wake-ups that
    // would do it. No Create is needed for that, and the booking's hour does not have to pass.
    dlg_->RecordSchedule(b, true);
    CTunerSlot& s = dlg_->Slot(0);
    const std::string name = plat::joinPath(recorded, "Film/Film _Part 1.tp");
    EXPECT_EQ(s.m_sCapName, name);
    EXPECT_EQ(s.m_nState, tsRecSchedule);
    EXPECT_FALSE(s.m_bStartFailed);
    EXPECT_TRUE(plat::fileExists(plat::joinPath(recorded, "Film/Film _Part 1.tvrinf")));
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 50;
    // Waits for half a mebibyte, so that the stream tables and some of both video and audio are in
    // the file when it is probed.
    plat::runUntil([&] { return plat::fileSize(name) > 512 * 1024; }, o);
    dlg_->RecordSchedule(b, false);
    EXPECT_EQ(s.m_nState, tsIdle);
    const std::string streams = ndx::test::MediaProbe(name).streamTypes();
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
}

// The screen capture of a running recording is taken at the timer tick its delay names,
// on the real control showing the virtual analogue card.
TEST_F(RecordingTest, ScreenCaptureAfterItsDelayInTicks) {
    ASSERT_NO_FATAL_FAILURE(lent_tv::UseVirtualCard());
    dlg_ = std::make_unique<CZTVRecDlg>(root_);
    dlg_->m_sControlLibrary = std::string(NDX_STAGE_DIR) + "/Components/ZTVCtrl.so";
    ASSERT_TRUE(dlg_->Create());
    plat::DispatchRef ctrl;
    dlg_->GetTV(0, &ctrl);
    ASSERT_TRUE(ctrl);
    plat::xml::Document settings;
    ASSERT_TRUE(settings.loadXml("<TV><UseVMR>1</UseVMR></TV>"));
    const plat::DispatchRef dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
    plat::Window host;
    plat::CreateParams cp;
    cp.rect = {0, 0, 320, 240};
    ASSERT_TRUE(host.create(cp));
    host.show(plat::SW_SHOW);
    using plat::InvokeKind;
    using plat::Variant;
    // The control is brought up in three steps that follow this order: Init with the window and
    // settings, the second stage, then the parent window. The capture below needs a picture that
    // is really being shown, hence the visible host window.
    plat::invokeByName<Variant>(ctrl.get(), "Init", InvokeKind::Method, nullptr, int32_t(host.handle()),
                                plat::VariantBool(false), int32_t(0), dom);
    plat::invokeByName<Variant>(ctrl.get(), "InitStage2", InvokeKind::Method, nullptr, plat::VariantBool(true),
                                plat::DispatchRef());
    plat::invokeByName<Variant>(ctrl.get(), "SetWindowParent", InvokeKind::Method, nullptr, int32_t(host.handle()));
    const std::string name = plat::joinPath(root_, "News.tp");
    const std::string bmp = plat::joinPath(root_, "News.bmp");
    // The picture is there once the control can capture it.
    const std::string probe = plat::joinPath(root_, "probe.tp");
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 20;
    ASSERT_EQ(plat::runUntil(
                  [&] {
                      // The control is given the recording's name and writes the picture beside it
                      // with the extension .bmp. A separate name is used for this trial, so that
                      // News.bmp stays absent until the timer makes it.
                      plat::invokeByName<Variant>(ctrl.get(), "SaveScreenCap", InvokeKind::Method, nullptr, probe);
                      return plat::fileExists(plat::joinPath(root_, "probe.bmp"));
                  },
                  o),
              plat::LoopResult::Done);

    CTunerSlot& s = dlg_->Slot(0);
    // Puts the slot by hand into the state of a running recording with a pending capture. Nothing
    // is recorded, so the test covers the countdown alone.
    auto arm = [&](int delay) {
        s.m_nState = tsRecording;
        s.m_sCapName = name;
        s.m_nCapCountdown = delay;
        dlg_->m_bCapTimer = true;
    };
    // With a delay of 2 the first tick counts down to 1 and takes nothing; the second reaches 0
    // and takes the picture.
    arm(2);
    dlg_->OnCapTimer();
    EXPECT_FALSE(plat::fileExists(bmp));
    EXPECT_TRUE(dlg_->m_bCapTimer);
    dlg_->OnCapTimer();
    EXPECT_TRUE(plat::fileExists(bmp));
    EXPECT_FALSE(dlg_->m_bCapTimer);  // nobody counts any more: the timer stops
    // Stopping the recording first cancels its capture.
    plat::removeFile(bmp);
    arm(2);
    dlg_->OnCapTimer();
    dlg_->StopRecording(0);
    // One tick was left when the recording stopped. If the stop did not clear the countdown, this
    // tick would write the picture for a recording that is over.
    dlg_->OnCapTimer();
    EXPECT_FALSE(plat::fileExists(bmp));
    s.m_nState = tsIdle;
    dlg_->FreeTV(0);
}

// Which channel decision the recording step traced last.
std::string LastChannelDecision(const std::string& log) {
    // Finds the last occurrence of each of the three texts and keeps the one furthest into the
    // log. The trace grows from case to case, so a first match would give an old decision. "with
    // Info" is not contained in "without Info", so the two cannot be confused.
    std::string last;
    size_t at = 0;
    for (const char* text : {"Changing channel with Info", "Changing channel without Info", "Channel not changed"}) {
        const size_t p = log.rfind(text);
        if (p != std::string::npos && (last.empty() || p > at)) {
            last = text;
            at = p;
        }
    }
    return last;
}

// The channel is changed when the control shows another one; on the same channel only for
// a booking whose control this service made or that does not record. A start that fails
// is tried once more on a new control. Stopping a slot that records nothing leaves it alone.
TEST_F(RecordingTest, ChannelChangeRuleAndTheRetryOnANewControl) {
    ASSERT_NO_FATAL_FAILURE(lent_tv::UseVirtualCard());
    // A control starts on the tuner's default channel: 5.
    const std::string settings = plat::joinPath(plat::dataFolder(), "TV/Tuners/Test Card/Settings.xml");
    ASSERT_TRUE(plat::makeFolders(plat::parentPath(settings)));
    ASSERT_TRUE(plat::writeFileAtomic(settings, "<TV><UseVMR>0</UseVMR><DefaultChannel>5</DefaultChannel><RecordedPath>" +
                                                    plat::joinPath(root_, "Recorded") + "</RecordedPath></TV>"));
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(plat::dataFolder(), "Logs")));
    const std::string logPath = plat::joinPath(plat::dataFolder(), "Logs/NDXRec.log");
    // The file is common to the tests, so an older trace could answer for a case that traced
    // nothing.
    plat::removeFile(logPath);
    dlg_ = std::make_unique<CZTVRecDlg>(root_);
    dlg_->m_sControlLibrary = std::string(NDX_STAGE_DIR) + "/Components/ZTVCtrl.so";
    dlg_->m_nTuneSettleMs = 0;
    ASSERT_TRUE(dlg_->Create());
    dlg_->EnableTrace(true);
    SetGuideNowForTesting(Local(2026, 5, 4, 20, 30));
    const GuideTime booked = Local(2026, 5, 4, 20, 30);

    plat::DispatchRef client;
    // The rows build on each other. The first finds the control on its default channel 5, the
    // second moves it to 7, and the last expects no change because the row before it tuned to 5
    // again. Rows with a client come last, since its hold is not given up between them.
    const struct {
        const char* what;
        bool clientHolds;  // a client holds the slot's control (not made by the service)
        int channel;       // of the booking's channel record; 0: none
        GuideTime start;   // 0: a manual recording
        const char* want;
    } cases[] = {
        {"manual, same channel", false, 5, 0, "Channel not changed"},
        {"manual, other channel", false, 7, 0, "Changing channel with Info"},
        {"manual, no channel record", false, 0, 0, "Changing channel without Info"},
        {"booking, same channel, control made here", false, 5, booked, "Changing channel with Info"},
        {"booking, same channel, client's control not recording", true, 5, booked, "Changing channel with Info"},
        {"manual, same channel, client's control", true, 5, 0, "Channel not changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The client takes the control once and keeps it for the remaining rows.
        if (c.clientHolds && !client) {
            dlg_->GetTV(0, &client);
            ASSERT_TRUE(client);
        }
        CRecItem item;
        item.m_nCapIndex = 0;
        item.m_Channel.m_nNumber = c.channel;
        // A plain number apart from the channel record. In the row without a record it is what is
        // left to tune by, which is the "without Info" way.
        item.m_nChannelNumber = 2;
        item.m_Prog.m_sProgName = "News";
        std::string name;
        dlg_->DoStartRecording(item, c.start, &name);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(LastChannelDecision(plat::readFile(logPath).value_or("")), c.want);
        dlg_->StopRecording(0);
        EXPECT_EQ(dlg_->Slot(0).m_nState, tsIdle);
    }

    // Stopping a slot that records nothing: a waiting slot stays waiting.
    dlg_->Slot(0).m_nState = tsWaiting;
    EXPECT_EQ(dlg_->StopRecording(0), 0);
    EXPECT_EQ(dlg_->Slot(0).m_nState, tsWaiting);
    dlg_->Slot(0).m_nState = tsIdle;
    EXPECT_EQ(dlg_->StopRecording(5), 0);  // a slot without a control
    EXPECT_EQ(dlg_->Slot(5).m_nState, tsIdle);
    // A booking's slot whose control does not record (its start failed): stopping ends the
    // booking all the same, so no past booking stays behind, and the slot goes idle.
    {
        CRecItem booking;
        booking.m_nCapIndex = 5;
        booking.m_Channel.m_nNumber = 5;
        booking.m_nChannelNumber = 5;
        booking.m_sProgName = "Failed";
        booking.m_start = booked;
        booking.m_end = booked + kHour;
        std::vector<CRecItem> list = {booking};
        ASSERT_TRUE(CScheduleFiles(root_).SaveSchedules(list).ok());
        // Taken from the list after the save, so the slot holds the booking as it went into the
        // file and the stop can find it there.
        dlg_->Slot(5).m_Current = list[0];
        dlg_->Slot(5).m_nState = tsRecSchedule;
        EXPECT_EQ(dlg_->StopRecording(5), 0);
        EXPECT_EQ(dlg_->Slot(5).m_nState, tsIdle);
        std::vector<CRecItem> left;
        CScheduleFiles(root_).LoadSchedules(left);
        EXPECT_TRUE(left.empty());
    }

    // Without the card the control does not record, and the start is tried once more on a
    // new control. (The control's Init answers success whatever happens, so a failing Init,
    // which takes the same way to a new control, does not occur with it.)
    client = plat::DispatchRef();
    // The client's reference is dropped just before this. Both have to go, or the old control with
    // its open card would still be alive when the device list is emptied.
    dlg_->FreeTV(0);
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {}, false));
    CRecItem item;
    item.m_nCapIndex = 0;
    item.m_Channel.m_nNumber = 5;
    item.m_Prog.m_sProgName = "News";
    std::string name = "x";
    dlg_->DoStartRecording(item, 0, &name);
    EXPECT_EQ(name, "");
    const std::string log = plat::readFile(logPath).value_or("");
    const size_t retry = log.find("the control does not record: once more on a new control");
    ASSERT_NE(retry, std::string::npos) << log;
    // Both searches begin at the retry line, so they prove the order: the first control is freed
    // after the decision to retry, and the second attempt then fails too.
    EXPECT_NE(log.find("FreeTV : Free", retry), std::string::npos);
    EXPECT_NE(log.find("RecordFile failed", retry), std::string::npos);
    EXPECT_NE(dlg_->Slot(0).m_nState, tsRecording);
}

// ---- keeping the computer awake ----------------------------------------------------------

// One sleep lock of the session manager over every running recording: taken with the
// first, kept while any runs, released with the last. Without a session manager the
// service notes it and goes on.
TEST_F(RecordingTest, OneSleepLockOverAllRunningRecordings) {
    // A bus of the test's own, so that locks can be counted and the computer's real session
    // manager is left out of it. Its address is passed in the environment before the first
    // HoldAwake looks for it.
    PrivateBus bus;
    ASSERT_TRUE(bus.Start(plat::joinPath(root_, "bus")));
    ::setenv(plat::SleepInhibitor::kBusVariable, bus.Address().c_str(), 1);
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(plat::dataFolder(), "Logs")));
    dlg_ = std::make_unique<CZTVRecDlg>(root_);
    dlg_->EnableTrace(true);

    // No session manager on the bus.
    dlg_->HoldAwake(dlg_->Slot(0), true);
    // The count follows the recordings and AwakeHeld follows the lock, so they part here: a
    // recording counts as running even where no lock could be had.
    EXPECT_EQ(dlg_->AwakeCount(), 1);
    EXPECT_FALSE(dlg_->AwakeHeld());
    const std::string log = plat::readFile(plat::joinPath(plat::dataFolder(), "Logs/NDXRec.log")).value_or("");
    EXPECT_NE(log.find("Continuous operation : not available"), std::string::npos) << log;
    dlg_->HoldAwake(dlg_->Slot(0), false);
    EXPECT_EQ(dlg_->AwakeCount(), 0);

    ASSERT_TRUE(bus.StartLogind());
    EXPECT_EQ(bus.Inhibitors(), 0);
    dlg_->HoldAwake(dlg_->Slot(0), true);
    EXPECT_TRUE(dlg_->AwakeHeld());
    EXPECT_EQ(bus.Inhibitors(), 1);
    dlg_->HoldAwake(dlg_->Slot(3), true);   // overlapping on another tuner
    // The slot itself remembers that it was counted. Counting it twice would leave the count at 1
    // after its single release, and the lock would never be given back.
    dlg_->HoldAwake(dlg_->Slot(3), true);   // told twice: counted once
    EXPECT_EQ(dlg_->AwakeCount(), 2);
    EXPECT_EQ(bus.Inhibitors(), 1);
    dlg_->HoldAwake(dlg_->Slot(0), false);  // the first ends, the other runs on
    // The lock belongs to the count and not to the slot that took it, so the end of the first
    // recording must not release it.
    EXPECT_EQ(bus.Inhibitors(), 1);
    dlg_->HoldAwake(dlg_->Slot(3), false);  // the last ends
    EXPECT_EQ(dlg_->AwakeCount(), 0);
    EXPECT_FALSE(dlg_->AwakeHeld());
    EXPECT_EQ(bus.Inhibitors(), 0);
    ::unsetenv(plat::SleepInhibitor::kBusVariable);
}

// ---- exceptions in message handlers ------------------------------------------------------

TEST_F(RecordingTest, OutOfMemoryInAHandlerLeavesTheServiceRunning) {
    dlg_ = std::make_unique<CZTVRecDlg>(root_);
    dlg_->m_sDataFolder = root_;
    ASSERT_TRUE(dlg_->Create());
    int calls = 0;
    // Throws on each call and counts first, so the test can tell that the handler was really
    // entered.
    dlg_->onMessage(plat::WM_APP + 7, [&](plat::WParam, plat::LParam) -> plat::LResult {
        ++calls;
        throw std::bad_alloc();
    });
    // The exception ends inside send, which then answers 0; it does not reach the caller.
    EXPECT_EQ(dlg_->send(plat::WM_APP + 7), 0);
    dlg_->onCommand(41, [] { throw std::runtime_error("broken"); });
    // A command whose handler throws still counts as handled and answers 1. This one throws a
    // different type, so the catch is not limited to bad_alloc.
    EXPECT_EQ(dlg_->send(plat::WM_COMMAND, 41, 0), 1);
    // Sent once more to show that the failed handler is still registered and the window still
    // passes messages on, which makes two calls in all.
    EXPECT_EQ(dlg_->send(plat::WM_APP + 7), 0);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(dlg_->CanClose());
}

} // namespace
