// Recording names read back and the recording information files: the name forms, the local
// wall-clock start and end across a daylight-saving change, the picture presets and the title
// written into a file, and the service's file against its reviewed golden copy.
#include <gtest/gtest.h>

#include <string>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "ndx_test.h"
#include "plat/xml/dom.h"
#include "records/guidetime_testing.h"
#include "records/recinfo.h"
#include "samples.h"

namespace {

using guidetime_testing::Zone;

constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

std::string Scratch(const char* name) {
    const std::string dir = plat::joinPath(testing::TempDir(), std::string("recinfo_") + name);
    plat::removeTree(dir);
    plat::makeFolders(dir);
    return dir;
}

TEST(RecordingNames, StartAndChannelFromTheName) {
    struct Case {
        const char* name;
        bool ok;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, channel = 0;
    } cases[] = {
        {"pvr20080131203000-5.mpg", true, 2008, 1, 31, 20, 30, 0, 5},
        {"PVR20080131203000-17.dvr-ms", true, 2008, 1, 31, 20, 30, 0, 17},
        {"ref20080131203000", true, 2008, 1, 31, 20, 30, 0, 0},
        {"pvr20080131203000.mpg", true, 2008, 1, 31, 20, 30, 0, 0},
        {"  pvr20080131203000-5.tp  ", true, 2008, 1, 31, 20, 30, 0, 5},  // trimmed
        {"pvr2008013120300", false},                                       // too short
        {"pvr20081331203000-5.mpg", false},                                // month 13
        {"pvr20080230203000-5.mpg", false},                                // no such day
        {"Evening News _20080131203000-5.dvr-ms", true, 2008, 1, 31, 20, 30, 0, 5},
        {"Evening News _2008 01 31 20_30_00-5.mpg", true, 2008, 1, 31, 20, 30, 0, 5},
        {"Evening News _Jan 31 2008 20_30_00-5.mpg", true, 2008, 1, 31, 20, 30, 0, 5},
        {"Evening News _dec 24 2009 06_05_04-12.ts", true, 2009, 12, 24, 6, 5, 4, 12},
        {"_20080131203000-5.mpg", true, 2008, 1, 31, 20, 30, 0, 5},
        {"Evening News _Weather report.mpg", false},  // no month abbreviation
        {"Evening News _2008 13 31 20_30_00-5.mpg", false},
        {"Evening News.mpg", false},                  // no " _"
        {"Evening News _", false},
        {"news.mpg.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::LocalTime start = plat::makeTime(1999, 9, 9, 9, 9, 9);
        const plat::LocalTime before = start;
        int channel = -7;
        ASSERT_EQ(ParseRecordingName(c.name, start, channel), c.ok);
        if (!c.ok) {
            EXPECT_EQ(start, before);
            EXPECT_EQ(channel, -7);
            continue;
        }
        EXPECT_EQ(start.year, c.year);
        EXPECT_EQ(start.month, c.month);
        EXPECT_EQ(start.day, c.day);
        EXPECT_EQ(start.hour, c.hour);
        EXPECT_EQ(start.minute, c.minute);
        EXPECT_EQ(start.second, c.second);
        EXPECT_EQ(channel, c.channel);
    }
}

// The names the service makes read back to the time and channel they were made from.
TEST(RecordingNames, TheServiceNamesReadBack) {
    const std::string dir = Scratch("names");
    for (int tmpl = 0; tmpl < 4; ++tmpl) {
        SCOPED_TRACE(tmpl);
        CRecordNameRequest r;
        r.nTemplate = tmpl;
        r.bSaveInProgDir = false;
        r.sFolder = dir;
        r.sTitle = "Evening News";
        r.nChannel = 42;
        r.now = plat::makeTime(2008, 3, 30, 2, 59, 7);
        r.sExtension = ".mpg";
        const std::string name = MakeRecordingName(r, nullptr);
        ASSERT_FALSE(name.empty());
        plat::LocalTime start;
        int channel = 0;
        const std::string file = name.substr(name.rfind('/') + 1);
        ASSERT_TRUE(ParseRecordingName(file, start, channel)) << file;
        EXPECT_EQ(channel, 42);
        EXPECT_EQ(start.hour, 2);
        EXPECT_EQ(start.minute, 59);
        EXPECT_EQ(start.second, 7);
    }
    plat::removeTree(dir);
}

// The file carries the local wall-clock start and end; summer and winter times read back
// to the same instants.
TEST(RecordingInfo, LocalWallClockAcrossDaylightSaving) {
    Zone zone(kBerlin);
    const std::string dir = Scratch("dst");
    struct Case {
        GuideTime start, end;
        const char* startText;
        const char* endText;
    } cases[] = {
        // 2008-03-30 00:30 UTC is 01:30 CET; the end 02:30 UTC is 04:30 CEST.
        {GuideTimeFromFields(2008, 3, 30, 0, 30), GuideTimeFromFields(2008, 3, 30, 2, 30), "20080330 01:30",
         "20080330 04:30"},
        // Summer: UTC+2.
        {GuideTimeFromFields(2008, 7, 1, 18, 0), GuideTimeFromFields(2008, 7, 1, 19, 0), "20080701 20:00",
         "20080701 21:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startText);
        CProgData prog = sampleProgram();
        prog.m_start = c.start;
        prog.m_end = c.end;
        plat::xml::Document doc;
        BuildRecordingInfo(doc, sampleChannel(), prog, 1);
        const std::string path = plat::joinPath(dir, "News.tvrinf");
        ASSERT_TRUE(SaveRecordingInfo(doc, path));
        plat::xml::Document back;
        ASSERT_TRUE(back.load(path));
        EXPECT_EQ(back.selectSingleNode("recordedindo/program/start").text(), c.startText);
        EXPECT_EQ(back.selectSingleNode("recordedindo/program/end").text(), c.endText);
        CRecordingInfo info;
        ASSERT_TRUE(ReadRecordingInfoFile(path, info));
        EXPECT_EQ(info.m_Prog.m_start, c.start);
        EXPECT_EQ(info.m_Prog.m_end, c.end);
        EXPECT_EQ(info.m_nPart, 1);
        EXPECT_EQ(info.m_Channel.m_nNumber, 5);
        EXPECT_EQ(info.m_Prog.m_sProgName, prog.m_sProgName);
        EXPECT_FALSE(info.m_bHasVideoSet);
    }
    plat::removeTree(dir);
}

// The service's information file, then the presets and a title written into it, against the
// reviewed copies: every program that writes goes through these writers, so the bytes are
// the same whoever writes.
TEST(RecordingInfo, FilesMatchTheirGoldenCopies) {
    Zone zone(kBerlin);
    const std::string dir = Scratch("golden");
    const std::string path = plat::joinPath(dir, "News.tvrinf");
    plat::xml::Document doc;
    BuildRecordingInfo(doc, sampleChannel(), sampleProgram(), 2);
    ASSERT_TRUE(SaveRecordingInfo(doc, path));
    EXPECT_EQ(plat::readFile(path).value_or("?"), plat::readFile(NDX_DATA("Recording.golden.tvrinf")).value_or(""));

    CRecordingVideoSet set;
    set.nRatio = 2;
    set.nPresY = 40;
    set.nCropX = 12;
    set.nCropY = 8;
    ASSERT_TRUE(WriteRecordingVideoSet(path, set));
    ASSERT_TRUE(WriteRecordingTitle(path, "Abendschau"));
    EXPECT_EQ(plat::readFile(path).value_or("?"),
              plat::readFile(NDX_DATA("Recording.played.golden.tvrinf")).value_or(""));

    // A preset not set keeps what the file has; the crop needs both numbers.
    CRecordingVideoSet more;
    more.nPresX = 7;
    more.nCropX = 3;
    ASSERT_TRUE(WriteRecordingVideoSet(path, more));
    CRecordingInfo info;
    ASSERT_TRUE(ReadRecordingInfoFile(path, info));
    EXPECT_TRUE(info.m_bHasVideoSet);
    EXPECT_EQ(info.m_VideoSet.nRatio, 2);
    EXPECT_EQ(info.m_VideoSet.nPresX, 7);
    EXPECT_EQ(info.m_VideoSet.nPresY, 40);
    EXPECT_EQ(info.m_VideoSet.nPresXLeft, -1);
    EXPECT_EQ(info.m_VideoSet.nCropX, 12);
    EXPECT_EQ(info.m_VideoSet.nCropY, 8);
    EXPECT_EQ(info.m_Prog.m_sProgName, "Abendschau");
    plat::removeTree(dir);
}

// The title edit makes a file when there is none or it is broken; the presets never do.
TEST(RecordingInfo, TitleMakesTheFilePresetsDoNot) {
    const std::string dir = Scratch("title");
    const std::string path = plat::joinPath(dir, "Film.tvrinf");
    CRecordingVideoSet set;
    set.nRatio = 1;
    EXPECT_FALSE(WriteRecordingVideoSet(path, set));
    EXPECT_FALSE(plat::fileExists(path));

    ASSERT_TRUE(WriteRecordingTitle(path, "Der \"Film\" & <mehr>"));
    plat::xml::Document doc;
    ASSERT_TRUE(doc.load(path));
    EXPECT_EQ(doc.node().firstChild().type(), plat::xml::NodeType::ProcessingInstruction);
    EXPECT_EQ(doc.documentElement().name(), "recordedindo");
    EXPECT_EQ(doc.selectSingleNode("recordedindo/program/title").text(), "Der \"Film\" & <mehr>");
    // The same title again still writes the file; a second title replaces the first.
    ASSERT_TRUE(WriteRecordingTitle(path, "Film"));
    ASSERT_TRUE(WriteRecordingTitle(path, "Film"));
    ASSERT_TRUE(doc.load(path));
    EXPECT_EQ(doc.selectNodes("recordedindo/program/title").size(), 1u);
    EXPECT_EQ(doc.selectSingleNode("recordedindo/program/title").text(), "Film");
    // Broken XML is made anew.
    ASSERT_TRUE(plat::writeFileAtomic(path, "<recordedindo><program>"));
    ASSERT_TRUE(WriteRecordingTitle(path, "Neu"));
    ASSERT_TRUE(doc.load(path));
    EXPECT_EQ(doc.selectSingleNode("recordedindo/program/title").text(), "Neu");
    EXPECT_TRUE(WriteRecordingVideoSet(path, set));
    // No stray temporaries; the lock is hidden.
    for (const plat::DirEntry& e : plat::listFolder(dir, "*", false))
        EXPECT_TRUE(e.name == "Film.tvrinf" || e.name[0] == '.') << e.name;
    plat::removeTree(dir);
}

}  // namespace
