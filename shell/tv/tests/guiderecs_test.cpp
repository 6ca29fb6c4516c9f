// The display texts of the guide and schedule records: bookings, series rules, channels,
// programmes, guide cells with the shell's booking and TV state, and guide records with their
// `tvindo` document; dates and times in local time across daylight-saving changes and midnight.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "design/templates.h"
#include "frame_fixture.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/binding.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "records/guidetime.h"
#include "records/guidetime_testing.h"
#include "shelltv/guiderecs.h"
#include "tvctrl/ztvctrl_ids.h"

namespace {

using guidetime_testing::PinnedNow;
using guidetime_testing::Zone;

// GuideTime counts seconds, so spans are written as multiples of these: 90 * kMinute + 59 is 5459
// seconds, which the booking cases expect to print as 90 whole minutes.
constexpr GuideTime kMinute = 60, kHour = 3600;

// Takes the fields as UTC, so expected texts differ by the zone in force: 10:00 here reads 11:00
// in central Europe on a winter day. The month counts from 1.
GuideTime Utc(int y, int mo, int d, int h, int mi) { return GuideTimeFromFields(y, mo, d, h, mi); }

// A POSIX zone rule, where the sign is reversed: -1 means one hour ahead of UTC. Summer time runs
// from the last Sunday of March at 02:00 to the last Sunday of October at 03:00, in 2026 from 29
// March to 25 October.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// Five and a half hours ahead of UTC with no summer time, so 18:45 UTC is already 00:15 on the
// next local day.
constexpr const char* kIndia = "IST-5:30";

// The shell state that records read: two capture devices, bookings for each tuner and the series
// rules. `app` is declared first, so it is constructed before the frame and outlives it.
struct Frame {
    CKetTVPVRApp app;
    frame_test::TestFrame frame;
    Frame() {
        for (const char* name : {"Tuner A", "Tuner B"}) {
            auto d = std::make_unique<CCaptureDevice>();
            // The device name differs from the display name, so a text that used the wrong one
            // would fail: "[%devicename%]" has to give "Tuner B", not "Tuner B dev".
            d->m_sDeviceName = std::string(name) + " dev";
            d->m_sDisplayName = name;
            frame.m_capDevices.Add(std::move(d));
        }
    }
    // Adds a pending booking to one tuner's list and returns the stored copy, so a test can change
    // it in place. The reference holds only until that list grows or is cleared. `tuner` must be a
    // valid index of the schedules, as it is cast without a check. MakeId runs once the other
    // fields are filled in.
    CRecItem& Book(int tuner, const std::string& channel, GuideTime start, GuideTime end, const std::string& series = {}) {
        CRecItem s;
        s.m_sChannelID = channel;
        s.m_start = start;
        s.m_end = end;
        s.m_nCapIndex = tuner;
        s.m_sSeries = series;
        s.m_nStatus = CRecItem::stPending;
        s.MakeId();
        auto& list = frame.m_arTunerSchedules[static_cast<size_t>(tuner)];
        list.push_back(s);
        return list.back();
    }
    // Adds a rule without start or end; a test that needs them sets them on m_arSeries.back(). The
    // default channel C9 is used by no item here, so such a rule can matter only through its id,
    // which a booking names in m_sSeries. Pass a channel to make a rule match a cell directly.
    void Rule(const std::string& id, int time, const std::string& channel = "C9") {
        CSerItem r;
        r.m_sID = id;
        r.m_nTime = time;
        r.m_sChannelID = channel;
        frame.m_arSeries.push_back(r);
    }
};

// --- bookings and rules ----------------------------------------------------------------------

TEST(BookingTexts, Variables) {
    Zone zone(kCentralEurope);
    const GuideTime now = Utc(2026, 3, 6, 10, 0);  // Friday 11:00 local
    PinnedNow pin(now);
    Frame f;
    f.Rule("W", CSerItem::tmWeekly);
    f.Rule("D", CSerItem::tmDaily);
    f.Rule("K", CSerItem::tmWeekdays);
    // A start or end of 0 means unset. An unset start empties the start time, start date and
    // duration, but the end time still shows: 20:30 UTC gives 21:30. The end date appears only
    // when it differs from the start's local day, as in 22:00 to 00:30 UTC, which is 23:00 today
    // to 01:30 on Mar 7.
    struct Case {
        const char* what;
        GuideTime start, end;
        int capIndex;
        const char* series;
        int number;
        const char* templ;
        const char* want;
    } cases[] = {
        {"an unset start", 0, Utc(2026, 3, 6, 20, 30), 0, "", 5,
         "[%starttime%]|[%startdate%]|[%duration%]|[%endtime%]", "|||21:30"},
        {"20:00 to 21:30 local", Utc(2026, 3, 6, 19, 0), Utc(2026, 3, 6, 20, 30), 0, "", 5,
         "[%starttime%]-[%endtime%] [%duration%]", "20:00-21:30 90"},
        {"seconds dropped from the span", Utc(2026, 3, 6, 19, 0), Utc(2026, 3, 6, 19, 0) + 90 * kMinute + 59, 0, "", 5,
         "[%duration%]", "90"},
        {"today to tomorrow", Utc(2026, 3, 6, 22, 0), Utc(2026, 3, 7, 0, 30), 0, "", 5,
         "[%startdate%]|[%enddate%]", "Today|Sat, Mar 7"},
        {"today only", Utc(2026, 3, 6, 19, 0), Utc(2026, 3, 6, 20, 0), 0, "", 5,
         "[%startdate%]|[%enddate%]", "Today|"},
        {"another day, same end day", Utc(2026, 3, 9, 19, 0), Utc(2026, 3, 9, 20, 0), 0, "", 5,
         "[%startdate%]|[%enddate%]", "Mon, Mar 9|"},
        {"device in the list", 0, 0, 1, "", 5, "[%devicenum%] [%devicename%]", "1 Tuner B"},
        {"device -1", 0, 0, -1, "", 5, "[%devicenum%] [%devicename%]", "-1 "},
        {"device beyond the list", 0, 0, 7, "", 5, "[%devicenum%] [%devicename%]", "7 "},
        {"single booking", 0, 0, 0, "", 5, "[%shedtype%]", "0"},
        {"weekly rule", 0, 0, 0, "W", 5, "[%shedtype%]", "1"},
        {"daily rule", 0, 0, 0, "D", 5, "[%shedtype%]", "2"},
        {"weekdays rule", 0, 0, 0, "K", 5, "[%shedtype%]", "3"},
        {"a rule that is gone", 0, 0, 0, "X", 5, "[%shedtype%]", "0"},
        {"no channel number, its block goes", 0, 0, 0, "", 0, "A{ ch [%channumber%]}B", "AB"},
        {"a channel number keeps its block", 0, 0, 0, "", 12, "A{ ch [%channumber%]}B", "A ch 12B"},
        {"names, state, lines", 0, 0, 0, "", 5, "[%channame%]/[%chandesc%]/[%progname%]/[%status%][%nl%]",
         "C1/One/News/2\r\n"},
        {"letter case counts", 0, 0, 0, "", 5, "[%ProgName%]", "^s[%ProgName%]^e"},
    };
    // One item is filled afresh for each case, so nothing carries over. The last row pins what
    // happens to a name that is not known: it stays in the text between the marks ^s and ^e
    // instead of turning empty.
    for (const Case& c : cases) {
        CRecItem item;
        item.m_sChannelID = "C1";
        item.m_sChannelName = "One";
        item.m_sProgName = "News";
        item.m_nStatus = CRecItem::stRecording;
        item.m_start = c.start;
        item.m_end = c.end;
        item.m_nCapIndex = c.capIndex;
        item.m_sSeries = c.series;
        item.m_nChannelNumber = c.number;
        CRecItemRec rec(item, &f.frame);
        EXPECT_EQ(rec.FormatText(c.templ, 0), c.want) << c.what;
        EXPECT_EQ(rec.GetRecType(), "TVSchedDataRec");
    }
}

// A rule's own "[%shedtype%]" is 4, 5 or 6, where a booking made by a weekly, daily or weekdays
// rule shows 1, 2 or 3. The clock stands on Mar 6, yet the rule prints that date rather than
// "Today", and it shows the end date even when it equals the start date.
TEST(BookingTexts, RulesShowTheirKindAndPlainDates) {
    Zone zone(kCentralEurope);
    PinnedNow pin(Utc(2026, 3, 6, 10, 0));
    Frame f;
    struct Case {
        int time;
        GuideTime start;
        const char* want;
    } cases[] = {
        {CSerItem::tmWeekly, Utc(2026, 3, 6, 19, 0), "4 Fri, Mar 6 20:00 Fri, Mar 6 60"},
        {CSerItem::tmDaily, 0, "5   Fri, Mar 6 "},
        {CSerItem::tmWeekdays, Utc(2026, 3, 6, 19, 0), "6 Fri, Mar 6 20:00 Fri, Mar 6 60"},
        {0, Utc(2026, 3, 6, 19, 0), "6 Fri, Mar 6 20:00 Fri, Mar 6 60"},
    };
    // The end is the same for all cases, 21:00 local. With the start at 0 the start date, start
    // time and duration are empty while the end date stays, which leaves the run of spaces in the
    // daily row. A time kind of 0 is shown as 6, like weekdays.
    for (const Case& c : cases) {
        CSerItem r;
        r.m_nTime = c.time;
        r.m_start = c.start;
        r.m_end = Utc(2026, 3, 6, 20, 0);
        r.m_nCapIndex = 0;
        CSerItemRec rec(r, &f.frame);
        EXPECT_EQ(rec.FormatText("[%shedtype%] [%startdate%] [%starttime%] [%enddate%] [%duration%]", 0), c.want)
            << c.time;
        // The rule was given no channel number, so the optional block disappears together with its
        // literal " #".
        EXPECT_EQ(rec.FormatText("[%devicename%]{ #[%channumber%]}", 0), "Tuner A");
    }
}

// Local dates and real minutes under set time zones: the daylight-saving days of central
// Europe, a programme across local midnight, and a half-hour zone whose date changes before
// the UTC date.
TEST(BookingTexts, DaylightSavingAndMidnight) {
    // The duration comes from the real span, not from the clock texts. In spring 00:30 to 01:30
    // UTC reads 01:30 to 03:30, and in autumn both ends read 02:30, but each lasts 60 minutes.
    struct Case {
        const char* what;
        const char* zone;
        GuideTime now, start, end;
        const char* want;  // start date|start|end date|end|duration
    } cases[] = {
        {"spring: the skipped hour is no hour", kCentralEurope, Utc(2026, 3, 29, 10, 0), Utc(2026, 3, 29, 0, 30),
         Utc(2026, 3, 29, 1, 30), "Today|01:30||03:30|60"},
        {"autumn: the repeated hour counts twice", kCentralEurope, Utc(2026, 10, 25, 10, 0), Utc(2026, 10, 25, 0, 30),
         Utc(2026, 10, 25, 1, 30), "Today|02:30||02:30|60"},
        {"across local midnight", kCentralEurope, Utc(2026, 3, 7, 12, 0), Utc(2026, 3, 7, 22, 30),
         Utc(2026, 3, 7, 23, 30), "Today|23:30|Sun, Mar 8|00:30|60"},
        {"local tomorrow while UTC is today", kCentralEurope, Utc(2026, 3, 7, 12, 0), Utc(2026, 3, 7, 23, 30),
         Utc(2026, 3, 8, 0, 30), "Sun, Mar 8|00:30||01:30|60"},
        {"half-hour zone after local midnight", kIndia, Utc(2026, 3, 7, 12, 0), Utc(2026, 3, 7, 18, 45),
         Utc(2026, 3, 7, 19, 45), "Sun, Mar 8|00:15||01:15|60"},
        {"half-hour zone, today", kIndia, Utc(2026, 3, 7, 12, 0), Utc(2026, 3, 7, 17, 0), Utc(2026, 3, 7, 18, 0),
         "Today|22:30||23:30|60"},
    };
    Frame f;
    for (const Case& c : cases) {
        // The zone and the clock are set anew for each case, before the record is built and
        // formatted, because both decide what counts as today.
        Zone zone(c.zone);
        PinnedNow pin(c.now);
        CRecItem item;
        item.m_start = c.start;
        item.m_end = c.end;
        CRecItemRec rec(item, &f.frame);
        EXPECT_EQ(rec.FormatText("[%startdate%]|[%starttime%]|[%enddate%]|[%endtime%]|[%duration%]", 0), c.want)
            << c.what;
        // A programme shows no "Today" but the same local days and minutes.
        CProgRec prog;
        prog.m_start = c.start;
        prog.m_end = c.end;
        const std::string p = prog.FormatText("[%startdate%]|[%enddate%]|[%duration%]", 0);
        const std::string want(c.want);
        // Cuts the start date off the front of the booking's expected text: "Sun, Mar
        // 8|00:30||01:30|60" gives "Sun, Mar 8". Where a booking says "Today", the programme's
        // start date has to be empty.
        const std::string startDate = want.substr(0, want.find('|'));
        EXPECT_EQ(p.substr(0, p.find('|')), startDate == "Today" ? "" : startDate) << c.what;
    }
}

// --- channels and programmes -----------------------------------------------------------------------

TEST(ChannelTexts, Variables) {
    // A number of 0 counts as none, and so do a digital number or entry of 0. For the subchannel
    // the rows with -1 and 1 expect a blank, those with 2 and 3 expect the number itself.
    struct Case {
        int number;
        const char* desc;
        int digital, entry, sub;
        const char* want;
    } cases[] = {
        {5, "One", 0, 0, -1, "5|One|||"},
        {0, "One", 0, 0, -1, "|One|||"},
        {10000, "Big", 0, 0, 1, "|Big|||"},       // 10000 and above show no number
        {9999, "9999", 0, 0, 2, "|9999|||2"},    // named by its number: shown once
        {7, "", 21, 3, 3, "7||21|3|3"},
    };
    for (const Case& c : cases) {
        CChannelData ch;
        ch.m_nNumber = c.number;
        ch.m_sDesc = c.desc;
        ch.m_nDigitalNumber = c.digital;
        ch.m_nEntry = c.entry;
        ch.m_nSubChannel = c.sub;
        CChannelRec rec(ch);
        EXPECT_EQ(rec.FormatText("[%channumber%]|[%chandesc%]|[%chandnumber%]|[%chanentry%]|[%chansubnumber%]", 0),
                  c.want)
            << c.number << " " << c.desc;
    }
    // m_sDesc stays unset, so "Channel One" can only have come from m_sDesc2.
    CChannelData ch;
    ch.m_sId = "C1";
    ch.m_sDesc2 = "Channel One";
    ch.m_sAffiliate = "ABC";
    ch.m_sMapId = "G1";
    ch.m_sProfile = "Antenna";
    CChannelRec rec(ch);
    // Only replaced, no blocks resolved: the record is a step of the composite ones.
    EXPECT_EQ(rec.FormatText("[%channame%] [%chanfilldesc%] [%chanaffiliate%] [%chandmapid%] [%chanprofile%]{x}", 0),
              "C1 Channel One ABC G1 Antenna{x}");
}

TEST(ProgrammeTexts, Variables) {
    Zone zone(kCentralEurope);
    PinnedNow pin(Utc(2026, 3, 6, 10, 0));
    // The spaces around the title are there to be trimmed. This record has no document, so
    // "program/title" and "program/genres/genre" are answered from the plain fields, and the
    // genres are joined with a comma; a record with a document puts them on separate lines.
    CProgData p;
    p.m_sProgName = "  Film  ";
    p.m_sProgDesc = "About";
    p.m_sProgSubTitle = "Chapter 1";
    p.m_arCategories = {"Drama", "Crime"};
    p.m_sProgRating = "PG";
    p.m_sProgMpaaRating = "R";
    p.m_sProgStarRating = "3";
    p.m_sProgYear = "1999";
    // "[%program/start%]" is the date, a space and the time. Today's date is empty, so only the
    // space remains in front: " 20:00". The end at 23:30 UTC on Mar 7 is 00:30 local on Mar 8,
    // which makes the end date appear.
    struct Case {
        GuideTime start, end;
        const char* templ;
        const char* want;
    } cases[] = {
        {0, 0, "[%progname%]|[%program/title%]|[%category%]|[%program/genres/genre%]", "Film|Film|Drama,Crime|Drama,Crime"},
        {0, 0, "[%progdesc%] [%subtitle%] [%rating%] [%mpaarating%] [%stars%] [%year%]", "About Chapter 1 PG R 3 1999"},
        {Utc(2026, 3, 6, 19, 0), Utc(2026, 3, 6, 21, 0), "[%startdate%]|[%program/start%]|[%program/end%]|[%duration%]",
         "| 20:00|22:00|120"},
        {Utc(2026, 3, 7, 19, 0), Utc(2026, 3, 7, 23, 30), "[%startdate%]|[%program/start%]|[%enddate%]|[%endtime%]",
         "Sat, Mar 7|Sat, Mar 7 20:00|Sun, Mar 8|00:30"},
        {0, 0, "[%starttime%]|[%endtime%]|[%duration%]", "||"},
    };
    for (const Case& c : cases) {
        // `p` is shared by the cases, so the times are set before each record is built from it.
        p.m_start = c.start;
        p.m_end = c.end;
        CProgRec rec(p);
        EXPECT_EQ(rec.FormatText(c.templ, 0), c.want) << c.templ;
    }
}

// The channel's picture: the guide channel's logo by the map id (letter case aside), else the
// channel's own; only for the picture names of a channel.
TEST(ChannelTexts, PictureFromTheGuideChannelElseItsOwn) {
    Frame f;
    plat::makeFolders(plat::dataFolder());
    const std::string guideLogo = plat::joinPath(plat::dataFolder(), "guide-logo.png");
    const std::string ownLogo = plat::joinPath(plat::dataFolder(), "own-logo.png");
    // The two pictures differ in width, so the width alone tells which was chosen: 8 for the guide
    // channel's logo, 3 for the channel's own.
    plat::Image wide(8, 4), tall(3, 6);
    ASSERT_TRUE(wide.save(guideLogo, "PNG"));
    ASSERT_TRUE(tall.save(ownLogo, "PNG"));
    // G1 has a logo and G2 has none. G2 therefore tests that a guide channel that is found but has
    // no picture still falls back to the channel's own, just as the unknown id G9 and the empty id
    // do.
    for (const char* id : {"G1", "G2"}) {
        auto g = std::make_unique<CChannelTrans>();
        g->m_Channel.m_sId = id;
        if (std::string(id) == "G1") g->m_Channel.m_sImage = guideLogo;
        f.frame.m_arGuideChannels.push_back(std::move(g));
    }
    struct Case {
        const char* mapId;
        const char* name;
        int width;  // 0: no picture
    } cases[] = {
        {"G1", "[%image%]", 8},    {"g1", "[%chanimage%]", 8}, {"G2", "[%image%]", 3},
        {"G9", "[%image%]", 3},    {"", "[%image%]", 3},        {"G1", "[%progimage%]", 0},
    };
    for (const Case& c : cases) {
        CChannelData ch;
        ch.m_sMapId = c.mapId;
        ch.m_sImage = ownLogo;
        CChannelRec rec(ch, &f.frame);
        // GetImage reports through `kept`, which must be true exactly when a picture is returned.
        // It is reset before the second call, or the first result could hide a missing one.
        bool kept = false;
        const auto pic = rec.GetImage(c.name, "", 0, kept);
        EXPECT_EQ(pic ? pic->width() : 0, c.width) << c.mapId << " " << c.name;
        EXPECT_EQ(kept, c.width != 0) << c.mapId << " " << c.name;
        // A guide cell shows its channel's.
        CChanProgData d;
        d.m_Channel = ch;
        CChanProgRec cell(d, &f.frame);
        kept = false;
        const auto cellPic = cell.GetImage(c.name, "", 0, kept);
        EXPECT_EQ(cellPic ? cellPic->width() : 0, c.width) << c.mapId << " " << c.name;
    }
    // A path with no file behind it must give a null picture and leave `kept` false.
    CChannelData none;
    none.m_sImage = plat::joinPath(plat::dataFolder(), "missing.png");
    bool kept = false;
    EXPECT_EQ(CChannelRec(none, &f.frame).GetImage("[%image%]", "", 0, kept), nullptr);
    EXPECT_FALSE(kept);
}

// --- guide cells with the shell's state ------------------------------------------------------------

// A shown window that stands for the live-TV view's.
struct TVWindow : plat::Window {
    TVWindow() {
        plat::CreateParams cp;
        cp.className = "NuvadexTestTV";
        cp.style = plat::WS_POPUP;
        cp.rect = {0, 0, 64, 48};
        create(cp);
    }
};

// One cell is formatted again and again while the frame changes around it, so each expected text
// proves that the state is read at formatting time and not fixed when the record was built.
TEST(GuideCellTexts, BookingAndTVStates) {
    Zone zone(kCentralEurope);
    const GuideTime now = Utc(2026, 3, 6, 10, 0);
    PinnedNow pin(now);
    Frame f;
    f.Rule("W", CSerItem::tmWeekly);
    CChanProgData d;
    d.m_Channel.m_sId = "C1";
    d.m_Channel.m_nNumber = 4;
    d.m_Prog.m_start = now + kHour;
    d.m_Prog.m_end = now + 2 * kHour;
    d.m_nStatus = 2;
    CChanProgEx2Rec cell(d, &f.frame);
    // In order: how the cell is scheduled, the kind of the booking's rule, the booking's state,
    // the cell's own status (2 throughout) and the booked device, whose block vanishes when there
    // is no booking.
    const char* templ = "[%tvshedtype%]|[%shedtype%]|[%recstatus%]|[%status%]|{on [%devicename%]}";
    EXPECT_EQ(cell.FormatText(templ, 0), "0|0|0|2|");
    // A booking, then its rule, then its state, and the TV: each shows without a new record.
    CRecItem& b = f.Book(1, "C1", d.m_Prog.m_start, d.m_Prog.m_end, "W");
    EXPECT_EQ(cell.FormatText(templ, 0), "1|1|1|2|on Tuner B");
    b.m_nStatus = CRecItem::stRecording;  // changed in place, counted by whoever changes it
    ++f.frame.m_nScheduleChanges;
    EXPECT_EQ(cell.FormatText(templ, 0), "1|1|2|2|on Tuner B");
    // This rule sits on the cell's own channel and, once its times are set, on the cell's own
    // span. "[%tvshedtype%]" then becomes 2 for daily, while "[%shedtype%]" stays 1 because the
    // booking still names W.
    f.Rule("R", CSerItem::tmDaily, "C1");
    f.frame.m_arSeries.back().m_start = d.m_Prog.m_start;
    f.frame.m_arSeries.back().m_end = d.m_Prog.m_end;
    EXPECT_EQ(cell.FormatText(templ, 0), "2|1|2|2|on Tuner B");
    f.frame.m_arTunerSchedules[1].clear();
    f.frame.m_arSeries.clear();
    EXPECT_EQ(cell.FormatText(templ, 0), "0|0|0|2|");

    // The last TV state is shown as it is, except that state 2 becomes 3 when the TV view is on
    // the cell's channel number, 4. On channel 5 it is 2 again, and state 4 passes through
    // unchanged.
    f.frame.m_nLastTVState = 2;
    EXPECT_EQ(cell.FormatText("[%tvstatus%]", 0), "2");
    TVWindow tv;
    f.frame.m_pTVView = std::make_unique<CTVView>();
    f.frame.m_pTVView->m_hWnd = tv.handle();
    f.frame.m_pTVView->m_bHasTVControl = true;
    f.frame.m_pTVView->m_nCurChannel = 4;
    EXPECT_EQ(cell.FormatText("[%tvstatus%]", 0), "3");  // on the TV's channel
    f.frame.m_pTVView->m_nCurChannel = 5;
    EXPECT_EQ(cell.FormatText("[%tvstatus%]", 0), "2");
    f.frame.m_nLastTVState = 4;
    EXPECT_EQ(cell.FormatText("[%tvstatus%]", 0), "4");
    // The window belongs to the local `tv`, which is destroyed before `f`. The view is made to let
    // go of the handle and is then removed, so it cannot outlive the window it points to.
    f.frame.m_pTVView->m_hWnd = plat::kNoWindow;
    f.frame.m_pTVView.reset();
}

TEST(GuideCellTexts, ProgrammeThenChannelThenOwn) {
    Zone zone(kCentralEurope);
    PinnedNow pin(Utc(2026, 3, 6, 10, 0));
    Frame f;
    CChanProgData d;
    d.m_Channel.m_sId = "C1";
    d.m_Channel.m_sDesc = "One";
    d.m_Channel.m_nNumber = 4;
    d.m_Prog.m_sProgName = "News";
    d.m_Prog.m_start = Utc(2026, 3, 6, 19, 0);
    d.m_Prog.m_end = Utc(2026, 3, 6, 20, 0);
    CChanProgRec rec(d, &f.frame);
    // One template mixes channel, programme and the record's own names. The subtitle is empty, so
    // its block goes with the parentheses, and "[%tab%]" becomes a real tab.
    EXPECT_EQ(rec.FormatText("[%channumber%] [%chandesc%]: [%progname%] [%starttime%]{ ([%subtitle%])}[%tab%]", 0),
              "4 One: News 20:00\t");
    // Today's programme shows no date, until the day is over.
    EXPECT_EQ(rec.FormatText("[%startdate%]", 0), "");
    // Moves the clock to the next day under the same record. The date shows up without a new
    // record because today is worked out at each formatting.
    SetGuideNowForTesting(Utc(2026, 3, 7, 10, 0));
    EXPECT_EQ(rec.FormatText("[%startdate%]", 0), "Fri, Mar 6");
    EXPECT_EQ(rec.GetRecType(), "");
    // Without the guide grid the filter texts are not this record's.
    EXPECT_EQ(rec.FormatText("[%filter_value%]", 0), "^s[%filter_value%]^e");
    // The panel painter marks and resolves itself: the record leaves that to it.
    std::string marked = "{[%progname%]}{[%subtitle%]}";
    // The order matters: mark the variables, let the record fill them in, then resolve the blocks.
    // The block around the title keeps "News" and the one around the empty subtitle drops out.
    MarkTemplateVariables(marked);
    std::string out = rec.FormatText(marked, 0);
    ResolveOptionalBlocks(out);
    EXPECT_EQ(out, "News");
}

// --- the live-TV view's digital tuning -------------------------------------------------------------

// A TV control that answers GetTuneDigitalInfo as set.
class TuneInfoControl : public plat::AutoObject<TuneInfoControl> {
public:
    // The call is counted before the failure check, so a failing call counts as well. On failure
    // the output arguments are left untouched.
    plat::HResult GetTuneDigitalInfo(int32_t* major, int32_t* minor, int32_t* count, std::string* name) {
        ++calls;
        if (fail) return plat::E_FAIL;
        *major = m_major, *minor = m_minor, *count = m_count, *name = m_name;
        return plat::S_OK;
    }
    // Ties the method to its dispatch id, so the record can reach it through a DispatchRef. The
    // table is built once, on the first use.
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{plat::method<&TuneInfoControl::GetTuneDigitalInfo>(
            ztvctrl_id::kGetTuneDigitalInfo, "GetTuneDigitalInfo")};
        return table;
    }
    int32_t m_major = 0, m_minor = 0, m_count = 0;
    std::string m_name;
    bool fail = false;
    int calls = 0;
};

// The text needs several things to agree: the view's device is digital (index 1, marked here), a
// control is attached, and the view's current channel has the record's id, C1. The test sets them
// all up and then breaks them one at a time.
TEST(ChannelTexts, SubChannelInfoFromTheTVControl) {
    Frame f;
    f.frame.m_capDevices.GetAt(1)->m_bDigital = true;
    TVWindow window;
    auto ctrl = plat::makeObject<TuneInfoControl>();
    plat::DispatchRef ref(ctrl);
    f.frame.m_pTVView = std::make_unique<CTVView>();
    CTVView& tv = *f.frame.m_pTVView;
    tv.m_hWnd = window.handle();
    tv.m_pTVCtrl = ref;
    tv.m_nCapIndex = 1;
    tv.m_curChannel.m_sId = "C1";
    // With nothing reported the text is empty; with major 0 but something else reported it is "No
    // Signal". Majors 7 and 999 print as D major-minor/count, while 1000 prints no number. The
    // network name is added only when the channel has no description, so 1000 with "One" leaves
    // nothing.
    struct Case {
        int32_t major, minor, count;
        const char* network;
        const char* desc;
        const char* want;
    } cases[] = {
        {0, 0, 0, "", "", ""},
        {0, 0, 0, "Net", "", "No Signal"},
        {0, 1, 0, "", "", "No Signal"},
        {0, 0, 2, "", "One", "No Signal"},
        {7, 1, 3, "", "", "D7-1/3"},
        {7, 1, 3, "Net", "", "D7-1/3 Net"},
        {7, 1, 3, "Net", "One", "D7-1/3"},
        {999, 2, 4, "Net", "", "D999-2/4 Net"},
        {1000, 2, 4, "Net", "", "Net"},
        {1000, 2, 4, "Net", "One", ""},
    };
    for (const Case& c : cases) {
        ctrl->m_major = c.major, ctrl->m_minor = c.minor, ctrl->m_count = c.count, ctrl->m_name = c.network;
        CChannelData ch;
        ch.m_sId = "C1";
        ch.m_sDesc = c.desc;
        CChannelRec rec(ch, &f.frame);
        EXPECT_EQ(rec.FormatText("[%subchaninfo%]", 0), c.want) << c.major << "/" << c.minor << "/" << c.count;
    }
    // Asked only for the channel shown, on a digital device, with a control; a failing call
    // shows nothing.
    const int asked = ctrl->calls;
    CChannelData other;
    other.m_sId = "C2";
    EXPECT_EQ(CChannelRec(other, &f.frame).FormatText("[%subchaninfo%]", 0), "");
    CChannelData shown;
    shown.m_sId = "C1";
    tv.m_nCapIndex = 0;
    EXPECT_EQ(CChannelRec(shown, &f.frame).FormatText("[%subchaninfo%]", 0), "");
    EXPECT_EQ(ctrl->calls, asked);
    tv.m_nCapIndex = 1;
    ctrl->fail = true;
    EXPECT_EQ(CChannelRec(shown, &f.frame).FormatText("[%subchaninfo%]", 0), "");
    EXPECT_EQ(ctrl->calls, asked + 1);
    tv.m_hWnd = plat::kNoWindow;
    f.frame.m_pTVView.reset();
}

// --- guide records with their document -------------------------------------------------------------

TEST(DocumentTexts, PathsLabelsAndMarks) {
    Zone zone(kCentralEurope);
    const GuideTime now = Utc(2026, 3, 6, 10, 0);
    PinnedNow pin(now);
    Frame f;
    CChanProgData d;
    d.m_Channel.m_sId = "C1";
    d.m_Channel.m_sDesc = "One";
    d.m_Channel.m_nNumber = 4;
    d.m_Prog.m_sProgName = "Film";
    d.m_Prog.m_sProgYear = "1999-12-31";
    d.m_Prog.m_arCategories = {"Drama", "Crime"};
    // Each entry is role, first name and last name, as the crew templates below read them back.
    d.m_Prog.m_arCrew = {{"Actor", "Ann", "Lee"}, {"Director", "Bob", "Roe"}};
    d.m_Prog.m_start = Utc(2026, 3, 6, 19, 0);
    d.m_Prog.m_end = Utc(2026, 3, 6, 21, 0);
    CChanProgExRec rec(d, &f.frame);
    // The record looks up "program/..." paths in this document, so it is attached before any
    // formatting. Channel and programme write into the same document.
    rec.m_pDoc = std::make_shared<plat::xml::Document>();
    d.m_Channel.WriteXml(*rec.m_pDoc);
    d.m_Prog.WriteXml(*rec.m_pDoc);
    // An element that occurs more than once gives one line for each, joined by \r\n. A template in
    // brackets after the path is applied to each element, and a name it lacks, such as nickname,
    // is empty. A "#" code before or after the path is put in front of each line. The end shows
    // only its time, as it falls on the start's day.
    struct Case {
        const char* templ;
        std::string want;
    } cases[] = {
        {"[%program/title%]", "Film"},
        {"[%program/genres/genre%]", "Drama\r\nCrime"},
        {"[%program/crew/member[%firstname%] [%lastname%]%]", "Ann Lee\r\nBob Roe"},
        {"[%program/crew/member[%lastname%] ([%role%], [%nickname%])%]", "Lee (Actor, )\r\nRoe (Director, )"},
        {"[%#%2program/crew/member[%lastname%]%]", "#%2Lee\r\n#%2Roe"},
        {"[%#!12program/crew/member[%lastname%]%]", "#!12Lee\r\n#!12Roe"},
        {"[%program/crew/member#%3[%lastname%]%]", "#%3Lee\r\n#%3Roe"},
        {"[%program/start%] to [%program/end%]", "Today  20:00 to 22:00"},
        {"[%part%]|[%program/runtime%]", "|"},  // exactly "0" shows nothing
        {"[%title%]|[%program/nothing%]", "|"},  // no "title" under the root itself
        {"{[%program/subtitle%] - }[%program/title%]", "Film"},
        {"[%chandesc%] [%channumber%] [%status%] [%tvshedtype%]", "One 4 0 0"},
        {"[%program/year%]", FormatLocaleDate(1999, 12, 31)},
    };
    for (const Case& c : cases) EXPECT_EQ(rec.FormatText(c.templ, 0), c.want) << c.templ;
    // Guards the year case above: if the locale's form were the raw text, that case would pass
    // without any conversion.
    EXPECT_NE(FormatLocaleDate(1999, 12, 31), "1999-12-31");

    // While it airs, "[%status%]" is 1; another day shows its date; no picture.
    SetGuideNowForTesting(Utc(2026, 3, 6, 19, 30));
    EXPECT_EQ(rec.FormatText("[%status%]", 0), "1");
    EXPECT_EQ(rec.m_nStatus, 1);
    SetGuideNowForTesting(Utc(2026, 3, 5, 10, 0));
    EXPECT_EQ(rec.FormatText("[%program/start%]|[%program/end%]", 0), "Fri, Mar 6 20:00|22:00");
    bool kept = false;
    EXPECT_EQ(rec.GetImage("[%image%]", "", 0, kept), nullptr);
    // Without a document every looked-up name is empty.
    CChanProgExRec bare(d, &f.frame);
    EXPECT_EQ(bare.FormatText("[%chandesc%]:[%program/title%]:", 0), "One::");
}

}  // namespace
