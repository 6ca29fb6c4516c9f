// Recording and movie information of the file player: the recording information file read
// through the guide records' reader, the movie information's title, the kept picture
// layout written back under the file's lock, and the information text in local time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "FilePlayer.h"
#include "records/recinfo.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/xml/dom.h"
#include "records/records.h"

namespace {

using namespace ketdvd;

// The folder is removed and made again, so files left by an earlier run cannot satisfy a check.
// That matters most where a test expects a file to be absent, as with none.tvrinf. Each test
// passes its own name and so gets its own folder.
std::string Fresh(const std::string& what) {
    std::string dir = plat::joinPath(ndx::test::home(), "fpi-" + what);
    plat::removeTree(dir);
    plat::makeFolders(dir);
    return dir;
}

// The local zone of a test, one hour east of UTC with summer time.
class ZoneScope {
public:
    // The old value is copied into a string before setenv, because the pointer from getenv may no
    // longer be valid afterwards. tzset then makes the C library take up the new zone for
    // localtime_r.
    explicit ZoneScope(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    // Puts TZ back even when an ASSERT leaves the test early. The variable belongs to the whole
    // process, so tests run later would otherwise format their times in this zone.
    ~ZoneScope() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
private:
    std::string old_;
    // Tells a TZ that was unset from one that was set but empty; old_ is empty in both cases.
    bool had_ = false;
};

// Has no videoset element, which the tests rely on to see the layout marked for writing. The extra
// attribute and the other element are there to show that a rewrite keeps content the player does
// not use.
const char* kRecording = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<recordedindo>
  <part>1</part>
  <channel number="21" name="Nuvadex One" subchannel="3" programnumber="2" extra="kept"/>
  <program>
    <title>News</title>
    <description>Today's news.</description>
    <subtitle>Weather</subtitle>
    <start>20240101 12:00</start>
    <end>20240101 12:30</end>
  </program>
  <other a="1">text</other>
</recordedindo>
)";

TEST(FilePlayerInfo, RecordingMovieAndFileName) {
    const std::string dir = Fresh("read");
    ASSERT_TRUE(plat::writeFileAtomic(dir + "/news.ts", "x"));
    ASSERT_TRUE(plat::writeFileAtomic(dir + "/news.tvrinf", kRecording));
    CFilePlayer w;
    // Three entries on purpose: with a list of several, a movie's title gets the file name added,
    // and a recording's must not.
    w.m_FilesToPlay = {{dir + "/news.ts", {}}, {dir + "/b.avi", {}}, {dir + "/c.avi", {}}};
    CMediaInfo info;
    w.ReadMediaInfo(dir + "/news.ts", info);
    EXPECT_TRUE(info.hasInfo);
    EXPECT_TRUE(info.isRecording);
    EXPECT_EQ(info.fileName, "news.ts");
    EXPECT_EQ(info.title, "News: Weather") << "a recording adds no file name";
    EXPECT_EQ(info.channel, "Nuvadex One");
    EXPECT_EQ(info.channelNumber, 21);
    EXPECT_EQ(info.subChannel, 3);
    EXPECT_EQ(info.programNumber, 2);
    EXPECT_EQ(info.description, "Today's news.");
    // The file's times are read as UTC, whatever the local zone: 20240101 12:00 gives 1704110400,
    // and the end at 12:30 is 1800 seconds later.
    EXPECT_EQ(info.start, 1704110400) << "12:00 UTC";
    EXPECT_EQ(info.end, 1704112200);
    EXPECT_TRUE(w.m_bGeometryChanged) << "no videoset: written back at teardown";

    // Movie information: the title, and the file name for a play list of several.
    struct Case {
        const char* what;
        const char* dvdinf;  // nullptr: none
        size_t entries;
        bool has;
        std::string title, text;
    } cases[] = {
        {"titled, list of three", "<DVD><Title>Trip</Title></DVD>", 3, true, "Trip\r\nfilm.avi", ""},
        {"titled, alone", "<DVD><Title>Trip</Title></DVD>", 1, true, "Trip", ""},
        {"empty title", "<DVD><Title></Title></DVD>", 1, false, "", "film.avi"},
        {"malformed", "<DVD><Title>Trip", 1, false, "", "film.avi"},
        {"none", nullptr, 1, false, "", "film.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one name, so the previous case's file has to go first; otherwise the
        // case with none would read the malformed one before it.
        plat::removeFile(dir + "/film.dvdinf");
        if (c.dvdinf) {
            ASSERT_TRUE(plat::writeFileAtomic(dir + "/film.dvdinf", c.dvdinf));
        }
        CFilePlayer m;
        // Blank entries are enough, as only the length of the list decides whether the file name
        // follows the title.
        m.m_FilesToPlay.resize(c.entries);
        CMediaInfo mi;
        m.ReadMediaInfo(dir + "/film.avi", mi);
        EXPECT_EQ(mi.hasInfo, c.has);
        EXPECT_FALSE(mi.isRecording);
        EXPECT_EQ(mi.title, c.title);
        // A movie never asks for a write-back here, although it has no videoset either; the flag
        // is raised only for recordings.
        EXPECT_FALSE(m.m_bGeometryChanged);
        // Only the cases without information give a text: the formatted result is then the bare
        // file name. An empty text means the formatting is not checked.
        if (!c.text.empty()) {
            EXPECT_EQ(CFilePlayer::FormatMediaInfo(mi), c.text);
        }
    }
}

TEST(FilePlayerInfo, VideoSetReadAndWrittenBack) {
    const std::string dir = Fresh("videoset");
    const std::string info = dir + "/rec.tvrinf";
    struct Case {
        const char* crop;
        // The attribute holds left and top, which are mirrored to right and bottom: "12,8" gives
        // 12, 8, 12, 8. A value without a comma leaves the crop as it was, here 1, 2, 3, 4, and
        // one that is not numeric gives zeros.
        plat::Rect want;
    } cases[] = {{"12,8", {12, 8, 12, 8}}, {"12", {1, 2, 3, 4}}, {"x,y", {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crop);
        ASSERT_TRUE(plat::writeFileAtomic(info, std::string("<recordedindo><videoset dsp-ratio=\"2\" dsp-presx=\"-10\" "
                                                            "dsp-presytop=\"7\" dsp-prescrop=\"") +
                                                    c.crop + "\"/></recordedindo>"));
        CFilePlayer w;
        // Start values that differ from the file's and from zero, so a value that was kept can be
        // told from one that was read or reset.
        w.m_rcCrop = {1, 2, 3, 4};
        w.m_nZoomY = 5;
        CMediaInfo mi;
        w.ReadMediaInfo(dir + "/rec.ts", mi);
        EXPECT_TRUE(mi.isRecording);
        EXPECT_FALSE(mi.hasInfo) << "no title";
        EXPECT_FALSE(w.m_bGeometryChanged);
        EXPECT_EQ(w.m_nAspectMode, 2);
        EXPECT_EQ(w.m_nZoomX, -10);
        EXPECT_EQ(w.m_nZoomY, 5) << "absent: kept";
        EXPECT_EQ(w.m_nZoomYTop, 7);
        EXPECT_EQ(w.m_rcCrop.left, c.want.left);
        EXPECT_EQ(w.m_rcCrop.top, c.want.top);
        EXPECT_EQ(w.m_rcCrop.right, c.want.right);
        EXPECT_EQ(w.m_rcCrop.bottom, c.want.bottom);
    }

    // Teardown adds videoset to a file without one; everything else is kept.
    ASSERT_TRUE(plat::writeFileAtomic(info, kRecording));
    CFilePlayer w;
    w.m_nAspectMode = 4;
    w.m_nZoomX = 3;
    w.m_nZoomXLeft = -2;
    w.m_nZoomY = 1;
    w.m_nZoomYTop = 0;
    // Right and bottom differ from left and top to show that only the first pair is stored: the
    // file gets "12,8" and the two 30s are not written.
    w.m_rcCrop = {12, 8, 30, 30};
    w.SaveVideoSet(dir + "/rec.ts");
    plat::xml::Document doc;
    // Loaded again from disk, so the checks see what was really written.
    ASSERT_TRUE(doc.load(info));
    const plat::xml::Node set = doc.documentElement().selectSingleNode("videoset");
    ASSERT_TRUE(set);
    EXPECT_EQ(set.attribute("dsp-ratio").value_or(""), "4");
    EXPECT_EQ(set.attribute("dsp-presxleft").value_or(""), "-2");
    EXPECT_EQ(set.attribute("dsp-prescrop").value_or(""), "12,8");
    EXPECT_EQ(doc.documentElement().selectSingleNode("channel").attribute("extra").value_or(""), "kept");
    EXPECT_EQ(doc.documentElement().selectSingleNode("other").text(), "text");
    EXPECT_EQ(doc.encoding(), "ISO-8859-1");
    // Written again: the element is replaced, not added.
    w.m_nAspectMode = 1;
    w.SaveVideoSet(dir + "/rec.ts");
    ASSERT_TRUE(doc.load(info));
    EXPECT_EQ(doc.documentElement().childElements("videoset").size(), 1u);
    EXPECT_EQ(doc.documentElement().selectSingleNode("videoset").attribute("dsp-ratio").value_or(""), "1");
    CMediaInfo back;
    w.ReadMediaInfo(dir + "/rec.ts", back);
    EXPECT_EQ(back.title, "News: Weather");

    // No file or a malformed one: nothing written.
    w.SaveVideoSet(dir + "/none.ts");
    EXPECT_FALSE(plat::fileExists(dir + "/none.tvrinf"));
    ASSERT_TRUE(plat::writeFileAtomic(dir + "/bad.tvrinf", "<recordedindo>"));
    w.SaveVideoSet(dir + "/bad.ts");
    // Compared as raw text: a file that does not parse must stay exactly as it was, not be
    // replaced by a repaired or empty document.
    EXPECT_EQ(plat::readFile(dir + "/bad.tvrinf").value_or(""), "<recordedindo>");
}

// Times are shown in local time with the offset of each instant: a July recording read in
// January keeps its summer offset.
TEST(FilePlayerInfo, InformationTextInLocalTime) {
    // A POSIX rule rather than a zone name, so no zone database is needed. CET-1 means one hour
    // east of UTC, as the sign counts westwards; summer time runs from the last Sunday in March to
    // the last Sunday in October.
    ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    CMediaInfo info;
    info.hasInfo = true;
    info.fileName = "news.ts";
    info.start = 1704110400;  // 1 January 2024 12:00 UTC
    info.channelNumber = 21;
    info.channel = "Nuvadex One";
    info.title = "News: Weather";
    info.description = "Today's news.";
    EXPECT_EQ(FormatDayText(info.start), "Mon, Jan 1");
    // Taken from the formatter instead of being spelled out, so the expected texts below do not
    // depend on how it writes the hour. The hour itself is checked through localtime_r.
    const std::string at = FormatShortTime(info.start);
    {
        struct tm tm;
        const time_t t = info.start;
        localtime_r(&t, &tm);
        EXPECT_EQ(tm.tm_hour, 13) << "one hour east, no summer time";
        EXPECT_NE(at.find(":00"), std::string::npos) << at;
    }
    EXPECT_EQ(CFilePlayer::FormatMediaInfo(info),
              "Nuvadex One        [$tMon, Jan 1 " + at + "\nNews: Weather\nToday's news.");
    // Without a name the heading falls back to the number, "Channel 21". The spaces before the
    // first line break vary too: none with a name, three with only a number, one with neither.
    info.channel.clear();
    EXPECT_EQ(CFilePlayer::FormatMediaInfo(info), "Channel 21        [$tMon, Jan 1 " + at + "   \nNews: Weather\nToday's news.");
    // Number 0 counts as no channel, which leaves just the eight separating spaces in front. With
    // the description empty, the text ends after the title without a line break.
    info.channelNumber = 0;
    info.description.clear();
    const std::string none = CFilePlayer::FormatMediaInfo(info);
    EXPECT_EQ(none.substr(0, 8), std::string(8, ' ')) << "no channel";
    EXPECT_EQ(none, "        [$tMon, Jan 1 " + at + " \nNews: Weather");

    // 1 July 2024 12:00 UTC is 14:00 in summer, whatever the season now.
    const std::string dir = Fresh("zone");
    ASSERT_TRUE(plat::writeFileAtomic(dir + "/july.tvrinf",
                                      "<recordedindo><program><title>T</title><start>20240701 12:00</start>"
                                      "</program></recordedindo>"));
    CFilePlayer w;
    CMediaInfo july;
    w.ReadMediaInfo(dir + "/july.ts", july);
    // Noon UTC on 1 July. The summer offset of two hours applies to this instant, so the local
    // hour below is 14, where the January time above gave 13.
    EXPECT_EQ(july.start, 1719835200);
    struct tm tm;
    const time_t t = july.start;
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_hour, 14);
    EXPECT_NE(CFilePlayer::FormatMediaInfo(july).find(FormatShortTime(july.start)), std::string::npos);
}

// A recording information file as the recording service writes it: read for the item, the
// layout added at teardown, and read back by the service's reader with all else unchanged.
TEST(FilePlayerInfo, RecordingServiceFileRoundTrips) {
    const std::string dir = Fresh("service");
    CChannelData ch;
    ch.m_nNumber = 21;
    ch.m_sDesc = "Nuvadex One";
    ch.m_sMapId = "one.example";
    ch.m_nProgramNumber = 2;
    ch.m_nSubChannel = 3;
    CProgData p;
    p.m_sProgName = "News";
    p.m_sProgSubTitle = "Evening";
    p.m_sProgDesc = "Today's news.";
    p.m_start = 1719835200;
    p.m_end = 1719837000;
    p.m_arCategories = {"News"};
    plat::xml::Document doc;
    // The last argument comes back as the text of the part element, checked near the end of the
    // test.
    BuildRecordingInfo(doc, ch, p, 2);
    const std::string media = dir + "/News _Evening.ts";
    // Saved under the path the service derives from the media name. The player is given only the
    // media name, so both must arrive at the same information file.
    ASSERT_TRUE(doc.save(RecordingInfoPath(media)));

    CFilePlayer w;
    CMediaInfo info;
    w.ReadMediaInfo(media, info);
    EXPECT_EQ(info.title, "News: Evening");
    EXPECT_EQ(info.channel, "Nuvadex One");
    EXPECT_EQ(info.programNumber, 2);
    EXPECT_EQ(info.start, p.m_start);
    EXPECT_EQ(info.end, p.m_end);
    // The service writes no videoset, so reading its file asks for the layout to be saved.
    ASSERT_TRUE(w.m_bGeometryChanged);
    w.m_nAspectMode = 2;
    // Symmetrical, because only left and top are stored; any other right or bottom would not
    // survive the round trip.
    w.m_rcCrop = {12, 8, 12, 8};
    w.SaveVideoSet(media);

    plat::xml::Document back;
    ASSERT_TRUE(back.load(RecordingInfoPath(media)));
    CChannelData ch2;
    ch2.ReadXml(back, {}, ChannelAttrs::All);
    CProgData p2;
    p2.ReadXml(back);
    // Whole records are compared, so adding the videoset must not disturb what the service's
    // reader takes from the file.
    EXPECT_EQ(ch2, ch);
    EXPECT_EQ(p2, p);
    EXPECT_EQ(back.documentElement().selectSingleNode("part").text(), "2");
    EXPECT_EQ(back.documentElement().selectSingleNode("videoset").attribute("dsp-prescrop").value_or(""), "12,8");
    CFilePlayer again;
    CMediaInfo info2;
    again.ReadMediaInfo(media, info2);
    // The file now has its videoset, so a new player takes the layout from it and has nothing to
    // write back.
    EXPECT_FALSE(again.m_bGeometryChanged);
    EXPECT_EQ(again.m_nAspectMode, 2);
    EXPECT_EQ(again.m_rcCrop.right, 12);
}

} // namespace
