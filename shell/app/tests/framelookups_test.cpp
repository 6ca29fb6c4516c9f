// The frame's schedule, series and programme lookups, and its series file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "guidestore/guidestore.h"
#include "plat/base/process.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "services.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "records/guidetime.h"
#include "records/guidetime_testing.h"
#include "records/schedules.h"

namespace {

using guidetime_testing::PinnedNow;
using guidetime_testing::Zone;

// Guide times count in seconds, so hours and minutes are added as plain numbers.
constexpr GuideTime kHour = 3600;

// An app and a frame with a data folder, for tests that fill the frame's lists by hand. The app
// comes first so that it is there before the frame and goes after it.
struct Frame {
    CKetTVPVRApp app;
    CMainFrame frame;
    // Without a folder the common data folder is used, which other tests see too. Tests that
    // compare a whole file pass a folder of their own.
    explicit Frame(const std::string& folder = {}) {
        frame.m_sDataFolder = folder.empty() ? plat::dataFolder() : folder;
        plat::makeFolders(plat::joinPath(frame.m_sDataFolder, "Guide"));
    }
    // Books in memory only; no file is written. The tuner number picks the list and is also stored
    // in the booking, so the two agree. Use the returned reference before booking on the same
    // tuner again.
    CRecItem& Book(int tuner, const std::string& channel, GuideTime start, GuideTime end,
                   const std::string& mapId = {}) {
        CRecItem s;
        s.m_sChannelID = channel;
        s.m_sChannelMapID = mapId;
        s.m_start = start;
        s.m_end = end;
        s.m_nCapIndex = tuner;
        s.MakeId();
        frame.m_arTunerSchedules[static_cast<size_t>(tuner)].push_back(s);
        return frame.m_arTunerSchedules[static_cast<size_t>(tuner)].back();
    }
};

TEST(Lookups, SlotsSchedulesAndRemoval) {
    Frame f;
    const GuideTime t = GuideTimeFromFields(2026, 3, 7, 20, 0);
    EXPECT_TRUE(f.frame.IsRecordingSlotFree(t, t + kHour, -1));  // nothing booked
    f.Book(0, "C1", t, t + kHour);
    f.Book(2, "C2", t + 2 * kHour, t + 3 * kHour, "M2");
    // A booking covers its start but not its end, so slots that merely touch are free. With tuner
    // -1 one overlapping booking is enough for false, even though tuner 1 has nothing booked.
    struct Case {
        GuideTime start, end;
        int tuner;
        bool free;
    } cases[] = {
        {t + kHour, t + 2 * kHour, 0, true},      // touches the end of one, the start of the other
        {t - kHour, t, 0, true},                  // ends where it starts
        {t + kHour - 1, t + 2 * kHour, 0, false}, // one second of overlap
        {t, t + kHour, 1, true},                  // another tuner
        {t, t + kHour, -1, false},                // any tuner
        {t + 2 * kHour + 60, t + 2 * kHour + 120, -1, false},  // inside
        {t + 2 * kHour + 60, t + 2 * kHour + 120, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.frame.IsRecordingSlotFree(c.start, c.end, c.tuner), c.free) << c.start - t << " " << c.tuner;

    // A schedule that runs longer than the programme is found, one that starts earlier not.
    EXPECT_EQ(f.frame.FindSchedule("C1", t, t + kHour, false), 0);
    EXPECT_EQ(f.frame.FindSchedule("C1", t, t + kHour - 600, false), 0);
    EXPECT_EQ(f.frame.FindSchedule("C1", t + 600, t + kHour, false), -1);
    // The booking has to reach the programme's end; one second short and it does not count.
    EXPECT_EQ(f.frame.FindSchedule("C1", t, t + kHour + 1, false), -1);
    EXPECT_EQ(f.frame.FindSchedule("c1", t, t + kHour, false), -1);  // compared exactly
    // By map id: the map id when a schedule has one, else its id.
    EXPECT_EQ(f.frame.FindSchedule("M2", t + 2 * kHour, t + 3 * kHour, true), 1);
    EXPECT_EQ(f.frame.FindSchedule("C2", t + 2 * kHour, t + 3 * kHour, true), -1);
    EXPECT_EQ(f.frame.FindSchedule("C2", t + 2 * kHour, t + 3 * kHour, false), 1);
    EXPECT_EQ(f.frame.FindSchedule("C1", t, t + kHour, true), 0);
    // Indexes run through the tuner lists one after another and are not tuner numbers: tuner 0
    // holds index 0, tuner 1 is empty, so the booking on tuner 2 has index 1. An index past the
    // last booking gives null.
    ASSERT_NE(f.frame.ScheduleAt(1), nullptr);
    EXPECT_EQ(f.frame.ScheduleAt(1)->m_sChannelID, "C2");
    EXPECT_EQ(f.frame.ScheduleAt(2), nullptr);

    // Removal wants start and end both equal; the file is left alone.
    EXPECT_FALSE(f.frame.RemoveSchedule("C1", t, t + kHour - 600, false));
    EXPECT_TRUE(f.frame.RemoveSchedule("M2", t + 2 * kHour, t + 3 * kHour, true));
    EXPECT_TRUE(f.frame.m_arTunerSchedules[2].empty());
    EXPECT_FALSE(f.frame.RemoveSchedule("M2", t + 2 * kHour, t + 3 * kHour, true));
    // The frame works in the common data folder, so this check needs a folder in which nothing has
    // saved schedules before.
    EXPECT_FALSE(plat::fileExists(plat::joinPath(f.frame.m_sDataFolder, "Guide/Schedules.xml")));

    // A series booking kept cancelled holds no tuner and is no booking.
    f.Book(1, "C3", t, t + kHour).m_bCanceled = true;
    EXPECT_TRUE(f.frame.IsRecordingSlotFree(t, t + kHour, 1));
    EXPECT_EQ(f.frame.FindSchedule("C3", t, t + kHour, false), -1);
}

TEST(Lookups, ProgrammeStates) {
    Frame f;
    const GuideTime now = GuideTimeFromFields(2026, 3, 7, 20, 30);
    // Holds the clock still while pin lives; otherwise the cases that turn on a single second
    // could change while the test runs.
    PinnedNow pin(now);
    f.Book(0, "C1", now + kHour, now + 2 * kHour, "M1");
    auto prog = [](GuideTime s, GuideTime e) {
        CProgData p;
        p.m_start = s;
        p.m_end = e;
        return p;
    };
    // As the rows show, 32 marks a programme that is over, 8 a free slot, 4 a booking and 2 one on
    // the air; they combine, so airing now with a free slot is 8 | 2 = 10. One that ends exactly
    // now still airs. Another channel at the booked time gets 0, neither booked nor free, although
    // just one tuner is taken.
    struct Case {
        const char* what;
        const char* channel;
        CProgData p;
        int flags;
    } cases[] = {
        {"ended a second ago", "C9", prog(now - kHour, now - 1), 32},
        {"in an hour on a free device", "C9", prog(now + 3 * kHour, now + 4 * kHour), 8},
        {"booked (by map id)", "M1", prog(now + kHour, now + 2 * kHour), 4},
        {"another channel at the booked time", "C9", prog(now + kHour, now + 2 * kHour), 0},
        {"airs now, free", "C9", prog(now - 60, now + 60), 8 | 2},
        {"airs now, ends this second", "C9", prog(now - 60, now), 8 | 2},
    };
    for (const Case& c : cases) {
        // No row expects -1, so a call that leaves the flags unset fails.
        int flags = -1;
        f.frame.GetProgramState(c.channel, c.p, flags);
        EXPECT_EQ(flags, c.flags) << c.what;
    }
}

TEST(Lookups, SeriesByLocalHourAndEndMinuteAcrossDaylightSaving) {
    // Matching goes by local time, so the zone is fixed before a lookup is made; on a machine in
    // another zone the slots below would fall on other hours.
    Zone zone("Europe/Berlin");
    Frame f;
    // A weekly rule made in winter for 20:15-21:00 local time (19:15-20:00 UTC).
    CSerItem rule;
    rule.m_sID = "R1";
    rule.m_sChannelID = "C1";
    rule.m_sChannelMapID = "M1";
    rule.m_start = GuideTimeFromFields(2026, 3, 20, 19, 15);
    rule.m_end = GuideTimeFromFields(2026, 3, 20, 20, 0);
    f.frame.m_arSeries.push_back(rule);
    // After the change to summer time the same local slot is an hour earlier in UTC.
    const GuideTime summerStart = GuideTimeFromFields(2026, 4, 3, 18, 15);
    // Berlin is one hour ahead of UTC on 20 March and two on 3 April, so 19:15 UTC in March and
    // 18:15 UTC in April are both 20:15 local time.
    const GuideTime summerEnd = GuideTimeFromFields(2026, 4, 3, 19, 0);
    EXPECT_EQ(f.frame.FindSeries("M1", summerStart, summerEnd, true), 0);
    EXPECT_EQ(f.frame.FindSeries("C1", summerStart, summerEnd, false), 0);
    // The rule has a map id, so a search by map id does not fall back to its channel id.
    EXPECT_EQ(f.frame.FindSeries("C1", summerStart, summerEnd, true), -1);
    // The same UTC slot is a different local hour now.
    EXPECT_EQ(f.frame.FindSeries("M1", rule.m_start + 14 * 24 * kHour, rule.m_end + 14 * 24 * kHour, true), -1);
    // The start's hour and the end's minute count: another start minute, same end minute.
    EXPECT_EQ(f.frame.FindSeries("M1", summerStart + 30 * 60, summerEnd, true), 0);
    // The end falls on minute 1 instead of 0, which is enough for a miss, though the start fits.
    EXPECT_EQ(f.frame.FindSeries("M1", summerStart, summerEnd + 60, true), -1);
    // A negative start finds nothing, even with an end that fits the rule.
    EXPECT_EQ(f.frame.FindSeries("M1", -5, summerEnd, true), -1);
}

TEST(Lookups, CurrentProgrammeAndProgrammeAt) {
    Frame f;
    const GuideTime now = GuideTimeFromFields(2026, 3, 7, 20, 30);
    PinnedNow pin(now);
    // Builds a guide channel that owns its programmes. A programme's name carries its start
    // relative to now, so "G1@-3600" is the one that began an hour ago, and a check on the name
    // shows which one was found.
    auto channel = [now](const char* id, const char* image, std::vector<std::pair<GuideTime, GuideTime>> times) {
        auto c = std::make_unique<CChannelTrans>();
        c->m_Channel.m_sId = id;
        c->m_Channel.m_sImage = image;
        for (auto [s, e] : times) {
            auto p = std::make_unique<CProgData>();
            p->m_sProgName = std::string(id) + "@" + std::to_string(s - now);
            p->m_start = s;
            p->m_end = e;
            c->m_arProgs.push_back(std::move(p));
        }
        return c;
    };
    // The two programmes meet at now - kHour; the boundary check at the end of this test depends
    // on that.
    f.frame.m_arGuideChannels.push_back(channel("G1", "/i/g1.png", {{now - 2 * kHour, now - kHour}, {now - kHour, now + kHour}}));
    f.frame.m_arGuideChannels.push_back(channel("G2", "/i/g2.png", {{now + kHour, now + 2 * kHour}}));
    // The tuner's channel list is separate from the guide's. The frame is given only a pointer to
    // it, so it must stay alive during the lookups.
    CChannelTransArray lineup;
    lineup.push_back(std::make_unique<CChannelTrans>());
    lineup.back()->m_Channel.m_nNumber = 5;
    lineup.back()->m_Channel.m_sId = "L5";
    lineup.back()->m_Channel.m_sMapId = "g1";  // the guide's id in another case
    lineup.push_back(std::make_unique<CChannelTrans>());
    lineup.back()->m_Channel.m_nNumber = 6;
    // This channel has no map id, so its own id is what leads to the guide channel.
    lineup.back()->m_Channel.m_sId = "G2";

    CTVView tv;
    CChannelData got;
    EXPECT_EQ(f.frame.GetCurrentProgram(&tv, got), nullptr);  // no TV control
    tv.m_bHasTVControl = true;
    f.frame.m_pCurChannels = nullptr;
    EXPECT_EQ(f.frame.GetCurrentProgram(&tv, got), nullptr);  // no current channel list
    f.frame.m_pCurChannels = &lineup;
    // A channel number, not a position in the list: 5 is the first entry.
    tv.m_nCurChannel = 5;
    CProgData* p = f.frame.GetCurrentProgram(&tv, got);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_sProgName, "G1@-3600");
    // The position within the guide channel's programmes, where the one on the air is the second.
    EXPECT_EQ(p->m_nIndex, 1);
    // The result is put together from both lists: the id comes from the tuner's channel, the image
    // from the guide's.
    EXPECT_EQ(got.m_sId, "L5");
    EXPECT_EQ(got.m_sImage, "/i/g1.png");
    tv.m_nCurChannel = 6;  // nothing airs on it now
    EXPECT_EQ(f.frame.GetCurrentProgram(&tv, got), nullptr);
    // The channel data is filled in even when no programme is returned, so a null result does not
    // mean that the channel was not found.
    EXPECT_EQ(got.m_sId, "G2");
    tv.m_nCurChannel = 7;
    EXPECT_EQ(f.frame.GetCurrentProgram(&tv, got), nullptr);

    // FindProgramAt compares the key exactly and the time unchanged.
    EXPECT_EQ(f.frame.FindProgramAt(lineup[0]->m_Channel, now), nullptr);  // "g1" is not "G1"
    lineup[0]->m_Channel.m_sMapId = "G1";
    ASSERT_NE(f.frame.FindProgramAt(lineup[0]->m_Channel, now - kHour), nullptr);
    // Both programmes touch this moment, one ending and one starting. The earlier one is returned,
    // so the end counts as part of a programme here and the first match wins.
    EXPECT_EQ(f.frame.FindProgramAt(lineup[0]->m_Channel, now - kHour)->m_sProgName, "G1@-7200");
    ASSERT_NE(f.frame.FindProgramAt(lineup[1]->m_Channel, now + kHour), nullptr);
    EXPECT_EQ(f.frame.FindProgramAt(lineup[1]->m_Channel, now), nullptr);
}

TEST(Lookups, StateWordsOfTheGuideMenus) {
    Frame f;
    const GuideTime now = GuideTimeFromFields(2026, 3, 7, 20, 30);
    PinnedNow pin(now);
    EXPECT_EQ(f.frame.GetStateCommand("_guide_recfuncs_"), "");  // nothing selected
    f.frame.m_pSelectedRecord = std::make_unique<CChanProgData>();
    // Refers into the frame's selected record, so changes made through rec are what
    // GetStateCommand sees.
    CChanProgData& rec = *f.frame.m_pSelectedRecord;
    rec.m_Channel.m_sId = "C1";
    rec.m_Prog.m_start = now - 60;
    rec.m_Prog.m_end = now + kHour;
    f.frame.m_nViewId = 3;
    // -1 marks an unused place in the order. Two tuners are in use, so recording stays on offer
    // until both are busy.
    f.frame.m_arTunerOrder.fill(-1);
    f.frame.m_arTunerOrder[0] = 0;
    f.frame.m_arTunerOrder[1] = 1;
    EXPECT_EQ(f.frame.GetStateCommand("_guide_recfuncs_"), "_guide_record_");
    f.Book(0, "X", now - kHour, now + kHour);
    EXPECT_EQ(f.frame.GetStateCommand("_guide_recfuncs_"), "_guide_record_");  // slot 1 is free
    // One minute is enough to overlap the running programme. X and Y are not the selected channel,
    // so the word turns on busy tuners and not on who booked them.
    f.Book(1, "Y", now, now + 60);
    EXPECT_EQ(f.frame.GetStateCommand("_guide_recfuncs_"), "_guide_stoprecord_");
    f.frame.m_nViewId = 4;  // not the details view, and no list window
    // A single space, not the empty string that stands for no selection above; the two must not be
    // mixed up.
    EXPECT_EQ(f.frame.GetStateCommand("_guide_recfuncs_"), " ");

    EXPECT_EQ(f.frame.GetStateCommand("_guide_recseriesfuncs_"), "_guide_series_");
    CSerItem rule;
    rule.m_sChannelID = "C1";
    // Moving both times back by whole weeks keeps the hour of the start and the minute of the end,
    // which is what the series lookup compares.
    rule.m_start = rec.m_Prog.m_start - 7 * 24 * kHour;
    rule.m_end = rec.m_Prog.m_end - 7 * 24 * kHour;
    f.frame.m_arSeries.push_back(rule);
    EXPECT_EQ(f.frame.GetStateCommand("_guide_recseriesfuncs_"), "_guide_stopseries_");

    EXPECT_EQ(f.frame.GetStateCommand("_guide_watchfuncs_"), "_guide_watch_");
    // Asking for the word also changes the record: bit 2 of its status is set while the programme
    // airs and cleared again by the next query once the start lies in the future.
    EXPECT_EQ(rec.m_nStatus & 2, 2);
    rec.m_Prog.m_start = now + 60;
    EXPECT_EQ(f.frame.GetStateCommand("_guide_watchfuncs_"), "");
    EXPECT_EQ(rec.m_nStatus & 2, 0);

    EXPECT_EQ(f.frame.GetStateCommand("_reclist_sort_type_"), "_date_");  // start-up: date, newest first
    f.frame.m_nRecListSort = 3;
    EXPECT_EQ(f.frame.GetStateCommand("_reclist_sort_type_"), "_channel_");
    // A sort number without a word gives an empty answer.
    f.frame.m_nRecListSort = 9;
    EXPECT_EQ(f.frame.GetStateCommand("_reclist_sort_type_"), "");
    EXPECT_EQ(f.frame.GetStateCommand("_no_such_word_"), "");  // no provider
}

// Fills the fields with telling values, so that an attribute left out or swapped in the file shows
// up in the comparison. The channel name holds an "&" to bring escaping into play.
CSerItem Rule(const std::string& id, const std::string& prog, const std::string& profile) {
    CSerItem r;
    r.m_sID = id;
    r.m_start = GuideTimeFromFields(2026, 3, 7, 20, 30);
    r.m_end = GuideTimeFromFields(2026, 3, 7, 21, 5);
    r.m_sChannelID = "7 NEWS";
    r.m_nChannelNumber = 7;
    r.m_sProfile = profile;
    r.m_sChannelName = "News & Weather";
    r.m_sProgName = prog;
    r.m_nCapIndex = 1;
    r.m_sProgSeriesID = "SH01";
    r.m_sChannelMapID = "nvxnews";
    r.m_nOptions = 3;
    r.m_nTime = 1;
    r.m_nType = 2;
    r.m_nBeforeGap = 60;
    r.m_nAfterGap = 120;
    return r;
}

TEST(SeriesFile, GoldenBytesAndLongNames) {
    // A folder of its own, because the test compares the whole file byte for byte.
    Frame f(plat::joinPath(plat::dataFolder(), "series-golden"));
    const std::string path = plat::joinPath(f.frame.m_sDataFolder, "Guide/Series.xml");
    // An empty list: the header, the root and its end.
    ASSERT_TRUE(f.frame.SaveSeries());
    // The bytes are fixed down to the line ends: \r\n between lines and nothing after the closing
    // root tag.
    EXPECT_EQ(plat::readFile(path).value_or(""),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<seriesroot>\r\n</seriesroot>");

    // The names bring in the four characters &, ', < and >, which must come out as entities.
    f.frame.m_arSeries.push_back(Rule("R1", "Tom & Jerry's <Best>", "A&B"));
    ASSERT_TRUE(f.frame.SaveSeries());
    // Every value is escaped: a profile holding "&" would otherwise make the file unreadable
    // for every program that shares it.
    EXPECT_EQ(plat::readFile(path).value_or(""),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<seriesroot>\r\n"
              "\t<series id=\"R1\" startdate=\"20260307\" starttime=\"20:30\" enddate=\"20260307\" endtime=\"21:05\" "
              "beforegap=\"60\" aftergap=\"120\" capindex=\"1\" channelid=\"7 NEWS\" channelmapid=\"nvxnews\" "
              "channelnumber=\"7\" channelname=\"News &amp; Weather\" progname=\"Tom &amp; Jerry&apos;s &lt;Best&gt;\" "
              "profile=\"A&amp;B\" time=\"1\" type=\"2\" progseriesid=\"SH01\" options=\"3\" />\r\n</seriesroot>");

    // A name far longer than any line buffer comes back whole.
    const std::string longName(3000, 'x');
    f.frame.m_arSeries.push_back(Rule("R2", longName + "<&>", "P"));
    ASSERT_TRUE(f.frame.SaveSeries());
    std::vector<CSerItem> back;
    // Read back from disk by a separate object, so the comparison covers writing and parsing and
    // not just the frame's memory.
    CScheduleFiles(plat::joinPath(f.frame.m_sDataFolder, "Guide")).LoadSeries(back);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].m_sProgName, longName + "<&>");
    EXPECT_EQ(back[0], f.frame.m_arSeries[0]);
}

TEST(SeriesFile, ChangesOfOthersMeanwhileAreKept) {
    Frame f(plat::joinPath(plat::dataFolder(), "series-merge"));
    CScheduleFiles files(plat::joinPath(f.frame.m_sDataFolder, "Guide"));
    ASSERT_TRUE(files.SaveSeries({Rule("A", "a", "P"), Rule("B", "b", "P")}).ok());
    // What is loaded here is the base for the merge. It lets the frame's save tell a rule it
    // removed itself, such as A, from one that it has simply never seen, such as W0.
    f.frame.LoadSeries();
    ASSERT_EQ(f.frame.m_arSeries.size(), 2u);
    // Meanwhile another program adds a rule and changes one, many times over, while the
    // frame adds, changes and removes its own.
    std::thread other([&] {
        // Each round is a separate update of the file, so the frame's save can fall before,
        // between or after them. Returning true from the callback asks for the changed list to be
        // written.
        for (int i = 0; i < 20; ++i)
            files.UpdateSeries([&](std::vector<CSerItem>& list) {
                list.push_back(Rule("W" + std::to_string(i), "web", "P"));
                return true;
            });
    });
    f.frame.m_arSeries.push_back(Rule("C", "c", "P"));
    f.frame.m_arSeries.erase(f.frame.m_arSeries.begin());  // A goes
    // The order matters: C was appended and A erased, so index 0 is now B.
    f.frame.m_arSeries[0].m_nOptions = 9;                  // B changes
    // Kept in a variable and checked after the join. A failing ASSERT leaves the function, and
    // destroying a thread that has not been joined ends the program.
    const bool saved = f.frame.SaveSeries();
    other.join();
    ASSERT_TRUE(saved);
    std::vector<CSerItem> now;
    files.LoadSeries(now);
    std::vector<std::string> ids;
    for (const CSerItem& r : now) ids.push_back(r.m_sID);
    // B and C plus the 20 added by the thread; A is gone.
    ASSERT_EQ(now.size(), 22u) << ::testing::PrintToString(ids);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "A"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "C"), 1);
    for (const CSerItem& r : now)
        if (r.m_sID == "B") {
            EXPECT_EQ(r.m_nOptions, 9);
        }
    // Saving again without a change of its own writes nothing over the others.
    files.UpdateSeries([&](std::vector<CSerItem>& list) {
        list.push_back(Rule("Late", "web", "P"));
        return true;
    });
    ASSERT_TRUE(f.frame.SaveSeries());
    now.clear();
    files.LoadSeries(now);
    EXPECT_EQ(now.size(), 23u);
    // The save brings the frame's own list up to date as well: the 22 rules from before and
    // "Late", which it had not loaded.
    EXPECT_EQ(f.frame.m_arSeries.size(), 23u);
}

// The frame saves rules one by one while the real recording service expands them (writing
// both files under their lock) and a web client books programmes through the service.
TEST(SeriesFile, NothingLostWhileTheRecordingServiceBooks) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    // The common data folder this time, because the service in its own process works on the files
    // there.
    Frame f;
    const std::string guide = plat::joinPath(f.frame.m_sDataFolder, "Guide");
    // Leftovers of earlier runs would upset the exact counts at the end.
    plat::removeFile(plat::joinPath(guide, "Series.xml"));
    plat::removeFile(plat::joinPath(guide, "Schedules.xml"));
    plat::makeFolders(plat::joinPath(guide, "Data"));
    // Rounded down to the full hour, so that the guide's programmes and the rules start on the
    // hour.
    const GuideTime now = GuideNow() - GuideNow() % kHour;
    {
        ndx::CGuideStoreWriter wr;
        ASSERT_TRUE(wr.Create(plat::joinPath(guide, "Data/EpgData.db")));
        wr.WriteHeader(now, now + 3 * 24 * kHour, ndx::gskXMLTV, "/nowhere/guide.xml");
        wr.Archive() << uint32_t(1);
        wr.Archive().WriteString("C1");
        // 72 is the number of programmes written by the loop below. It is stored ahead of them, so
        // the two have to be changed together.
        wr.Archive() << uint32_t(3 * 24);
        for (int i = 0; i < 3 * 24; ++i) {
            CProgData p;
            // The names repeat after 24 programmes, so the three days look alike to a daily rule.
            p.m_sProgName = "Hour " + std::to_string(i % 24);
            p.m_start = now + i * kHour;
            p.m_end = p.m_start + kHour;
            wr.WriteProgramme(p);
        }
        ASSERT_TRUE(wr.Commit());
    }
    plat::DispatchRef rec;
    ASSERT_EQ(plat::createInstance("ZTVRec.Ctrl", &rec), plat::S_OK);
    f.frame.m_recorder = rec;
    f.frame.LoadSeries();

    plat::Process web;
    // Runs as a separate process alongside the loop below, so its 30 bookings mix with the frame's
    // saves and the service's own writes.
    ASSERT_TRUE(web.start(NDX_REC_CLIENT, {"book", "30", "web", "1"}));
    constexpr int kRules = 8;
    for (int i = 0; i < kRules; ++i) {
        CSerItem r;
        r.m_sID = "R" + std::to_string(i);
        r.m_sChannelID = "C1";
        r.m_nCapIndex = 0;
        r.m_nTime = CSerItem::tmDaily;
        r.m_nType = CSerItem::tpAnyProgram;
        // Rule i takes the first half of hour i + 2: R0 starts at now + 2 h, R7 at now + 9 h. They
        // share tuner 0 but never overlap, so a missing booking cannot be put down to a conflict
        // between rules.
        r.m_start = now + (i + 2) * kHour;
        r.m_end = r.m_start + 1800;
        f.frame.m_arSeries.push_back(r);
        // Saved after each rule rather than once, so that the file changes in every round while
        // the others are writing too.
        ASSERT_TRUE(f.frame.SaveSeries()) << i;
        int16_t answer = 0;
        // This shows only that the call went through. The answer is not looked at; the files are
        // what is judged below.
        ASSERT_EQ(plat::invokeHelper(rec.get(), 19, plat::InvokeKind::Method, &answer, int32_t(-1)), plat::S_OK);
    }
    // Waits up to two minutes. The files are read only after the client has finished, as its
    // bookings would otherwise still be coming in.
    ASSERT_TRUE(web.wait(120000));
    EXPECT_EQ(web.exitCode(), 0);

    CScheduleFiles files(guide);
    std::vector<CSerItem> rules;
    files.LoadSeries(rules);
    ASSERT_EQ(rules.size(), size_t(kRules));
    // With the size check this shows that no rule was lost, doubled or moved.
    for (int i = 0; i < kRules; ++i) EXPECT_EQ(rules[size_t(i)].m_sID, "R" + std::to_string(i));
    std::vector<CRecItem> bookings;
    files.LoadSchedules(bookings);
    int fromWeb = 0;
    std::vector<int> perRule(kRules, 0);
    for (const CRecItem& b : bookings) {
        if (b.m_sChannelID.rfind("web", 0) == 0) ++fromWeb;
        // The digits after the "R" give the index: "R3" adds to perRule[3]. Bookings without a
        // rule, such as the client's, have no such id and are skipped by the length check.
        if (b.m_sSeries.size() > 1) ++perRule[size_t(std::atoi(b.m_sSeries.c_str() + 1))];
    }
    EXPECT_EQ(fromWeb, 30);
    // A daily rule meets the three days of guide data up to three times, for R0 at 2, 26 and 50
    // hours from now; two are enough to pass.
    for (int i = 0; i < kRules; ++i) EXPECT_GE(perRule[size_t(i)], 2) << "R" << i;
    // Both references to the recorder are dropped before the service is told to quit, so that
    // nothing here still holds it.
    f.frame.m_recorder = nullptr;
    rec = nullptr;
    EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
}

}  // namespace
