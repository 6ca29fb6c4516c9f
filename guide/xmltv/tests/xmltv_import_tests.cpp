/*
 * Feeds XMLTV text to CXMLTVImport and checks the outcome from three sides: the files a real
 * CEpgStore writes, the exact sequence of writer calls, and the guide held in memory. Tests that
 * write a store call SetJob first, because it gives the store its source and output path, then
 * Import, then read the result back with ReadStore. The fixture gives each test an empty folder,
 * the UTC zone and a fake logo fetcher, so results depend neither on the machine nor on the
 * network. Expected times are built from plain UTC fields, not with the parser under test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "guide/epgstore.h"
#include "guidestore/guidestore.h"
#include "ndx_loopback_web.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "records/guidetime.h"
#include "xmltvimport.h"

namespace {

// Every call of the write protocol as one line.
class RecordingWriter : public IEpgWriter {
public:
    std::vector<std::string> calls;
    // Zero means success. Any other value makes Push give up right after EPGOpen.
    int16_t openResult = 0;

    int16_t EPGOpen(int32_t t) override { return Log(plat::strprintf("EPGOpen %d", t), openResult); }
    int16_t EPGWriteChannelsNumber(int32_t n) override { return Log(plat::strprintf("Channels %d", n)); }
    int16_t EPGWriteChannelId(const std::string& id) override { return Log("ChannelId " + id); }
    int16_t EPGWriteProgsNumber(const std::string&, int32_t n) override { return Log(plat::strprintf("Progs %d", n)); }
    // Only title, rating, series id, run time, flags, start and end are logged, in that order.
    // "Prog T|PG||0|0|..." therefore means an empty series id, run time 0 and flags 0. The unnamed
    // arguments are not checked through this log.
    int16_t EPGWriteProgData(const std::string&, const std::string& title, const std::string&, const std::string&,
                             const std::string& rating, const std::string&, const std::string&, const std::string&,
                             const std::string& series, int32_t run, int32_t flags, int32_t start, int32_t end) override {
        return Log(plat::strprintf("Prog %s|%s|%s|%d|%d|%d|%d", title.c_str(), rating.c_str(), series.c_str(), run,
                                   flags, start, end));
    }
    int16_t EPGWriteProgCategoriesNumber(const std::string&, int32_t n) override { return Log(plat::strprintf("Cats %d", n)); }
    int16_t EPGWriteProgCategory(const std::string&, const std::string& c) override { return Log("Cat " + c); }
    int16_t EPGWriteProgCrewNumber(const std::string&, int32_t n) override { return Log(plat::strprintf("Crew %d", n)); }
    int16_t EPGWriteProgCrewData(const std::string&, const std::string& r, const std::string& f,
                                 const std::string& l) override {
        return Log("Member " + r + "|" + f + "|" + l);
    }
    int16_t EPGClose() override { return Log("EPGClose"); }
    int16_t ChansOpen() override { return Log("ChansOpen"); }
    int16_t ChansWriteData(const std::string& id, const std::string& name, const std::string&, const std::string&,
                           int32_t, int32_t number, int32_t) override {
        return Log(plat::strprintf("Chan %s|%s|%d", id.c_str(), name.c_str(), number));
    }
    int16_t ChansClose() override { return Log("ChansClose"); }
    int16_t EPGImagesOpen() override { return Log("ImagesOpen"); }
    int16_t EPGImagesAdd(const std::string& id, const std::string& name) override { return Log("Image " + id + "|" + name); }
    int16_t EPGImagesClose() override { return Log("ImagesClose"); }

private:
    // The line is logged before the result goes back, so a call that is made to fail still shows
    // up in calls.
    int16_t Log(std::string s, int16_t r = 0) {
        calls.push_back(std::move(s));
        return r;
    }
};

class FakeFetcher : public ILogoFetcher {
public:
    // The returned bytes contain the address, so a test can tell from a stored image file which
    // logo was asked for. Addresses elsewhere behave like a failed download.
    std::optional<std::string> Fetch(const std::string& address) override {
        if (address.find("logos.example.com") == std::string::npos) return std::nullopt;
        return "logo:" + address;
    }
};

struct StoredChannel {
    std::string id;
    std::vector<CProgData> progs;
};

// Reads the store strictly front to back: header, channel count, then for each channel its id, its
// programme count and its programmes. The order must match the one the store was written in, as
// nothing is looked up by position. The checks are EXPECT and not ASSERT because ASSERT can only
// be used in a function that returns void.
std::vector<StoredChannel> ReadStore(const std::string& path, ndx::CGuideStoreHeader& h) {
    std::vector<StoredChannel> out;
    ndx::CGuideStoreReader rd;
    EXPECT_TRUE(rd.Open(path));
    EXPECT_TRUE(rd.ReadHeader(h));
    uint32_t n = 0;
    rd.ReadChannelCount(n);
    // The counts come from the file, so Ok() is asked on each round. After a failed read the loop
    // ends, however large the count was.
    for (uint32_t i = 0; i < n && rd.Ok(); ++i) {
        StoredChannel c;
        uint32_t np = 0;
        rd.ReadChannel(c.id, np);
        for (uint32_t p = 0; p < np && rd.Ok(); ++p) {
            CProgData prog;
            rd.ReadProgramme(prog);
            c.progs.push_back(std::move(prog));
        }
        out.push_back(std::move(c));
    }
    EXPECT_TRUE(rd.Ok());
    // Bytes left over would mean that the counts and the records disagree, even if each single
    // read went well.
    EXPECT_TRUE(rd.Archive().AtEnd());
    return out;
}

std::vector<std::string> Titles(const std::vector<CProgData>& progs) {
    std::vector<std::string> v;
    for (const auto& p : progs) v.push_back(p.m_sProgName);
    return v;
}

// Takes the fields as they are, with no zone applied, so a test states the UTC time it expects
// after the offset has been worked out by hand.
int64_t Utc(int y, int mo, int d, int h, int mi) { return GuideTimeFromFields(y, mo, d, h, mi); }

class XmltvImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        plat::resetTimeZone();
        m_dir = ndx::test::home() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files left from an earlier run could make a check for a written file pass, or a check
        // for an absent one fail.
        plat::removeTree(m_dir);
        ASSERT_TRUE(plat::makeFolders(m_dir));
        m_storePath = m_dir + "/EpgData.db";
        // Set once for the fixture's store; the tests then call SetJob as often as they need
        // without naming the fetcher again.
        m_store.SetFetcherFactory([] { return std::make_unique<FakeFetcher>(); });
    }
    // Undoes the fixed clock that a test may have set, so it does not leak into the next one.
    void TearDown() override { SetGuideNowForTesting(0); }

    // A guide file in the test's folder (the store header names it).
    std::string Source(const std::string& fixture) {
        std::string path = m_dir + "/" + fixture;
        EXPECT_TRUE(plat::copyFile(NDX_DATA(fixture), path));
        return path;
    }
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = m_dir + "/" + name;
        EXPECT_TRUE(plat::writeFileAtomic(path, text));
        return path;
    }

    std::string m_dir, m_storePath;
    CEpgStore m_store;
};

} // namespace

// Follows one file through the whole import and checks every output: store header, channels,
// programmes, channel list, logo map and image.
TEST_F(XmltvImportTest, ChannelsProgrammesZonesTextsAndLogosReachTheStore) {
    std::string src = Source("guide.xml");
    m_store.SetJob(src, m_storePath, 1);
    CXMLTVImport imp;
    ASSERT_EQ(imp.Import(src, m_store), eirOK) << imp.Error();

    ndx::CGuideStoreHeader h;
    auto chans = ReadStore(m_storePath, h);
    EXPECT_EQ(h.tStart, Utc(2024, 5, 6, 0, 0));  // the tv date
    // The end lies 5 * 86400 = 432000 seconds after the start, here 11 May 00:00, and so well past
    // the last programme start checked below.
    EXPECT_EQ(h.tEnd, h.tStart + 5 * 86400);
    EXPECT_EQ(h.SourceKind(), 1u);
    EXPECT_EQ(h.sSource, src);

    // Channels in file order; programmes of unknown channels are dropped.
    std::vector<std::string> ids;
    for (const auto& c : chans) ids.push_back(c.id);
    // The id "1" is there twice: a repeated channel is stored again, not merged or dropped, and
    // keeps its place.
    ASSERT_EQ(ids, (std::vector<std::string>{"10.tv", "1", "de.zdf", "1", "empty"}));

    const auto& ten = chans[0].progs;
    // The literal is split after \xA9 because a hex escape takes in all hex digits that follow,
    // and the next letter, e, is one. The second \xA9 needs no split, as m is not a hex digit.
    ASSERT_EQ(Titles(ten), (std::vector<std::string>{"Soir\xC3\xA9" "e cin\xC3\xA9ma", "Series A", "Late Show"}));
    const CProgData& film = ten[0];
    EXPECT_EQ(film.m_start, Utc(2024, 5, 6, 19, 0));  // 20:00 +0100
    EXPECT_EQ(film.m_end, Utc(2024, 5, 6, 20, 30));
    EXPECT_EQ(film.m_sProgSubTitle, "The Long Film");
    EXPECT_EQ(film.m_sProgDesc, "A film & a story about <things>.");
    // The whole name goes into the first name field and the last name stays empty; names are not
    // split at the space.
    EXPECT_EQ(film.m_arCrew, (std::vector<CProgCrew>{{"Director", "Ann Lee", ""},
                                                      {"Actor", "Bob Smith", ""},
                                                      {"Actor", "Cy Young", ""},
                                                      {"Writer", "Di Wu", ""}}));
    EXPECT_EQ(film.m_sProgYear, "2019");
    EXPECT_EQ(film.m_arCategories, (std::vector<std::string>{"Film", "Drama"}));
    EXPECT_EQ(film.m_iRunTime, 90);
    // Several ratings are joined into one text with ", " between them, and the separate MPAA field
    // checked below stays empty even though one of them is PG-13.
    EXPECT_EQ(film.m_sProgRating, "TV-14, PG-13");
    EXPECT_EQ(film.m_sProgStarRating, "7/10");
    EXPECT_EQ(film.m_sProgMpaaRating, "");
    EXPECT_EQ(film.m_iFlags, 0);

    const CProgData& series = ten[1];
    // The episode number becomes the series id only when the programme has a "Series" category.
    // That category serves as a mark and is not stored, so only "Drama" is left.
    EXPECT_EQ(series.m_sProgSeriesID, "EP012345");
    EXPECT_EQ(series.m_arCategories, (std::vector<std::string>{"Drama"}));
    EXPECT_EQ(series.m_end, Utc(2024, 5, 7, 3, 30));  // no stop: the next start (22:30 EST)
    EXPECT_EQ(ten[2].m_start, Utc(2024, 5, 7, 3, 30));
    EXPECT_EQ(ten[2].m_end, 0);  // the last one without stop stays open

    // Start order; equal starts keep file order; overlaps are kept as they are.
    const auto& one = chans[1].progs;
    EXPECT_EQ(Titles(one), (std::vector<std::string>{"Summer Time", "Early", "Same Start", "Overlapping"}));
    EXPECT_EQ(one[0].m_start, Utc(2024, 5, 6, 11, 0));  // 12:00 BST
    EXPECT_EQ(one[3].m_start, Utc(2024, 5, 6, 18, 30));
    EXPECT_EQ(one[3].m_end, Utc(2024, 5, 6, 19, 30));

    const auto& zdf = chans[2].progs;
    ASSERT_EQ(Titles(zdf), (std::vector<std::string>{"News", "Pacific"}));
    EXPECT_EQ(zdf[0].m_start, Utc(2024, 5, 6, 6, 30));  // 12:00 +0530
    EXPECT_EQ(zdf[0].m_end, Utc(2024, 5, 6, 7, 0));
    EXPECT_EQ(zdf[1].m_start, Utc(2024, 5, 6, 20, 0));  // 12:00 -0800
    EXPECT_TRUE(chans[3].progs.empty());                // programmes go to the first "1"
    EXPECT_TRUE(chans[4].progs.empty());

    auto list = plat::readFile(m_dir + "/channels.xml");
    ASSERT_TRUE(list);
    // The fallback "?" makes a missing reference file fail the test, where "" would match an empty
    // list.
    EXPECT_EQ(*list, plat::readFile(NDX_DATA("guide.channels.golden.xml")).value_or("?"));
    auto map = plat::readFile(m_dir + "/Images/map.xml");
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, plat::readFile(NDX_DATA("guide.map.golden.xml")).value_or("?"));
    // The content shows that the image was fetched from the channel's own icon address and stored
    // under the first image number.
    EXPECT_EQ(plat::readFile(m_dir + "/Images/img1.png").value_or(""), "logo:http://logos.example.com/ten.png");
}

// A sample that uses many elements at once, several of which the import must leave alone. It has
// no tv date, no stop time and no "Series" category, so it takes the fallback for each.
TEST_F(XmltvImportTest, KitchenSinkFromTheXmltvProject) {
    std::string src = Source("kitchen-sink.xml");
    m_store.SetJob(src, m_storePath, 1);
    CXMLTVImport imp;
    ASSERT_EQ(imp.Import(src, m_store), eirOK) << imp.Error();
    ndx::CGuideStoreHeader h;
    auto chans = ReadStore(m_storePath, h);
    ASSERT_EQ(chans.size(), 2u);
    ASSERT_EQ(chans[0].progs.size(), 1u);
    const CProgData& p = chans[0].progs[0];
    EXPECT_EQ(h.tStart, p.m_start);  // no tv date: the first programme's start
    EXPECT_EQ(p.m_start, Utc(2000, 6, 3, 16, 33));
    // Without a stop, the end is taken from the next start on the channel. This is the channel's
    // only programme, so the end stays 0.
    EXPECT_EQ(p.m_end, 0);
    EXPECT_EQ(p.m_sProgName, "blah");
    EXPECT_EQ(plat::trim(p.m_sProgDesc), "Blah Blah Blah.");
    // Six members are expected, and checking the first and the last one shows that file order is
    // kept: the director leads and an actor ends the list.
    ASSERT_EQ(p.m_arCrew.size(), 6u);
    EXPECT_EQ(p.m_arCrew[0], (CProgCrew{"Director", "blah", ""}));
    EXPECT_EQ(p.m_arCrew[5].m_sRole, "Actor");
    EXPECT_EQ(plat::trim(p.m_arCrew[5].m_sFirstName), "e");
    // The date text is stored as it stands, month and day included, though the field is named for
    // a year.
    EXPECT_EQ(p.m_sProgYear, "19901011");
    EXPECT_EQ(p.m_arCategories, (std::vector<std::string>{"Comedy"}));
    EXPECT_EQ(p.m_iRunTime, 60);
    EXPECT_EQ(p.m_sProgSeriesID, "");  // no "Series" category: the episode number is not used
    EXPECT_EQ(p.m_sProgRating, "PG");
    EXPECT_EQ(p.m_sProgStarRating, "3/3");
    // The programme's picture and the star rating's icon are no channel logo.
    EXPECT_FALSE(plat::fileExists(m_dir + "/Images/map.xml") &&
                 plat::readFile(m_dir + "/Images/map.xml")->find("<map") != std::string::npos);
    std::string list = plat::readFile(m_dir + "/channels.xml").value_or("");
    // The channel list must carry the id and the display name in one element, so the text is
    // searched with both attributes side by side.
    EXPECT_NE(list.find("id=\"das-erste.de\" name=\"ARD\""), std::string::npos);
}

// Expected texts are UTF-8, whatever encoding the file declares. In Latin-1 an e with acute is the
// single byte E9; here it must arrive as the two bytes C3 A9, and the pound sign A3 as C2 A3.
TEST_F(XmltvImportTest, DeclaredEncodingIsRead) {
    std::string src = Source("latin1.xml");
    CXMLTVImport imp;
    ASSERT_EQ(imp.Parse(src), eirOK) << imp.Error();
    ASSERT_EQ(imp.Guide().size(), 1u);
    EXPECT_EQ(imp.Guide()[0]->m_Channel.m_sDesc, "T\xC3\xA9l\xC3\xA9 1");
    EXPECT_EQ(imp.Guide()[0]->m_arProgs[0]->m_sProgName, "\xC2\xA3 et \xC3\xA9t\xC3\xA9");
}

// A failed import must change nothing on disk. The same import object is used throughout, so the
// guide from the good run could also be pushed by mistake, and the checks would show it.
TEST_F(XmltvImportTest, BrokenFileLeavesThePreviousGuide) {
    std::string good = Source("guide.xml");
    m_store.SetJob(good, m_storePath, 1);
    CXMLTVImport imp;
    ASSERT_EQ(imp.Import(good, m_store), eirOK);
    const std::string store = plat::readFile(m_storePath).value_or("");
    const std::string list = plat::readFile(m_dir + "/channels.xml").value_or("");
    ASSERT_FALSE(store.empty());

    std::string text = plat::readFile(good).value_or("");
    // Four ways to be unreadable: cut off half-way, a closing tag that does not match its opening
    // one, no content at all, and text that is not XML.
    const std::pair<const char*, std::string> broken[] = {
        {"truncated", text.substr(0, text.size() / 2)},
        {"malformed", plat::replaceAll(text, "</sub-title>", "</subtitle>")},
        {"empty", ""},
        {"not xml", "BEGIN:VCALENDAR\n"},
    };
    for (const auto& [name, content] : broken) {
        std::string path = Write(std::string(name) + ".xml", content);
        m_store.SetJob(path, m_storePath, 1);
        // The recording writer comes first because it shows that no call was made at all.
        // Unchanged files alone would not prove that, since a store that is opened and then given
        // up also leaves them as they were.
        RecordingWriter rec;
        EXPECT_EQ(imp.Import(path, rec), eirParseFailed) << name;
        EXPECT_TRUE(rec.calls.empty()) << name;
        EXPECT_FALSE(imp.Error().empty()) << name;
        EXPECT_EQ(imp.Import(path, m_store), eirParseFailed) << name;
        EXPECT_EQ(plat::readFile(m_storePath).value_or(""), store) << name;
        EXPECT_EQ(plat::readFile(m_dir + "/channels.xml").value_or(""), list) << name;
    }
    EXPECT_EQ(imp.Import(m_dir + "/missing.xml", m_store), eirParseFailed);

    // The guide service cannot make a store: the import says so and writes nothing else.
    plat::removeFile(m_dir + "/channels.xml");
    // The job names a source that does not exist, while Import is given a good file. Parsing thus
    // succeeds and the failure can only come from the store. The channel list was removed just
    // before, so its absence afterwards shows that Push stopped early.
    m_store.SetJob(m_dir + "/gone.xml", m_storePath, 1);
    EXPECT_EQ(imp.Import(good, m_store), eirStoreFailed);
    EXPECT_EQ(plat::readFile(m_storePath).value_or(""), store);
    EXPECT_FALSE(plat::fileExists(m_dir + "/channels.xml"));
}

// Pins the exact order of calls. The store part runs from EPGOpen to EPGClose, then come the
// logos, then the channel list. Within the store, each count is sent before the items it counts,
// so a reader of the calls knows how many will follow.
TEST_F(XmltvImportTest, WriteProtocol) {
    CXMLTVImport imp;
    ASSERT_EQ(imp.ParseMemory(R"(<tv>
        <channel id="b"><display-name>5 BBC One</display-name><display-name>5</display-name>
          <icon src="http://logos.example.com/b.png"/></channel>
        <channel id="a"><display-name>Alpha</display-name></channel>
        <programme start="20240101120000" stop="20240101130000" channel="b">
          <title>T</title><category>X</category><credits><actor>P Q</actor></credits>
          <rating><value>PG</value></rating>
        </programme>
      </tv>)"),
              eirOK);
    RecordingWriter rec;
    ASSERT_EQ(imp.Push(rec), eirOK);
    // The write protocol carries times as 32-bit numbers, hence the casts. There is no tv date, so
    // the start of the only programme is also what EPGOpen receives.
    int32_t s = static_cast<int32_t>(Utc(2024, 1, 1, 12, 0)), e = static_cast<int32_t>(Utc(2024, 1, 1, 13, 0));
    std::vector<std::string> expected = {
        plat::strprintf("EPGOpen %d", s), "Channels 2", "ChannelId b", "Progs 1",
        plat::strprintf("Prog T|PG||0|0|%d|%d", s, e), "Cats 1", "Cat X", "Crew 1", "Member Actor|P Q|",
        "ChannelId a", "Progs 0", "EPGClose", "ImagesOpen", "Image b|http://logos.example.com/b.png", "ImagesClose",
        "ChansOpen", "Chan a|Alpha|0", "Chan b|BBC One|5", "ChansClose"};
    // The store gets the channels in file order, b then a, while the channel list comes as a then
    // b. The second display name "5" becomes the channel number and is taken off the front of "5
    // BBC One", which leaves "BBC One|5". Channel a has no icon, so no Image line is sent for it.
    EXPECT_EQ(rec.calls, expected);

    // EPGOpen failing stops everything: no logos, no channel list.
    RecordingWriter failing;
    // Pushing the same parsed guide again is fine, since Push only reads it. EPGClose must not
    // follow a failed EPGOpen, so the log holds a single line.
    failing.openResult = 1;
    EXPECT_EQ(imp.Push(failing), eirStoreFailed);
    EXPECT_EQ(failing.calls, (std::vector<std::string>{plat::strprintf("EPGOpen %d", s)}));
}

TEST_F(XmltvImportTest, ChannelAndProgrammeRules) {
    struct Case {
        const char* name;
        const char* xml;
        // Gets the guide as parsed, without a store in between, so a failure points at the
        // parser's rules.
        std::function<void(const CChannelTransArray&)> check;
    };
    const Case cases[] = {
        {"second display name without digits keeps number 0",
         R"(<tv><channel id="c"><display-name>BBC</display-name><display-name>BBC 1</display-name></channel></tv>)",
         [](const CChannelTransArray& g) {
             // The first name wins. "BBC 1" contains a digit but is not a plain number, so it
             // gives no channel number, unlike the "5" in WriteProtocol.
             EXPECT_EQ(g[0]->m_Channel.m_sDesc, "BBC");
             EXPECT_EQ(g[0]->m_Channel.m_nNumber, 0);
         }},
        {"a display name after an icon replaces the name",
         R"(<tv><channel id="c"><display-name>A</display-name><icon src="x.png"/><display-name>B</display-name></channel></tv>)",
         [](const CChannelTransArray& g) {
             // Two names in a row keep the first one; with the icon in between, the second
             // replaces it. The icon text is kept as written, even though "x.png" is no web
             // address.
             EXPECT_EQ(g[0]->m_Channel.m_sDesc, "B");
             EXPECT_EQ(g[0]->m_Channel.m_sImage, "x.png");
         }},
        {"programme channels match exactly",
         R"(<tv><channel id="10.tv"/><channel id="1"/>
            <programme start="20240101120000" channel="1"><title>One</title></programme>
            <programme start="20240101120000" channel="10"><title>Ten?</title></programme></tv>)",
         [](const CChannelTransArray& g) {
             // "10" is only the beginning of "10.tv". A match by prefix would put "Ten?" on the
             // first channel; with an exact match the programme belongs to no channel and is
             // dropped.
             EXPECT_TRUE(g[0]->m_arProgs.empty());
             ASSERT_EQ(g[1]->m_arProgs.size(), 1u);
             EXPECT_EQ(g[1]->m_arProgs[0]->m_sProgName, "One");
         }},
        {"text of an ignored programme goes nowhere",
         R"(<tv><channel id="c"/><programme start="20240101120000" channel="c"><title>Kept</title></programme>
            <programme start="20240101130000"><title>Lost</title></programme></tv>)",
         [](const CChannelTransArray& g) {
             // The second programme has no channel attribute. Its title must not land in the
             // programme read before it, which would turn "Kept" into "Lost" or join the two.
             ASSERT_EQ(g[0]->m_arProgs.size(), 1u);
             EXPECT_EQ(g[0]->m_arProgs[0]->m_sProgName, "Kept");
         }},
        {"series category in any case, episode number up to its first dot",
         R"(<tv><channel id="c"/><programme start="20240101120000" channel="c">
            <category>Drama</category><category>Seriesx</category><category>sERIes</category>
            <episode-num system="dd_progid">EP1</episode-num>
            <length units="minutes">PT02:15</length></programme></tv>)",
         [](const CChannelTransArray& g) {
             const CProgData& p = *g[0]->m_arProgs[0];
             // "sERIes" counts as the series mark and is left out of the categories, while
             // "Seriesx" is an ordinary category and stays. "EP1" has no dot, so all of it is
             // used.
             EXPECT_EQ(p.m_sProgSeriesID, "EP1");
             EXPECT_EQ(p.m_arCategories, (std::vector<std::string>{"Drama", "Seriesx"}));
             // The leading PT is skipped and the rest read as hours and minutes: 2 * 60 + 15 =
             // 135.
             EXPECT_EQ(p.m_iRunTime, 135);
         }},
        {"namespaced and unknown elements",
         R"(<x:tv xmlns:x="urn:x"><x:channel id="c"><x:display-name>N</x:display-name><x-foo>junk</x-foo></x:channel>
            <x:programme start="20240101120000" channel="c"><x:title>T<x-b>bold</x-b> tail</x:title></x:programme></x:tv>)",
         [](const CChannelTransArray& g) {
             // The prefix is ignored when elements are matched, so x:display-name counts as
             // display-name. The unknown x-foo adds nothing to the name before it.
             EXPECT_EQ(g[0]->m_Channel.m_sDesc, "N");
             // The title ends at the first child element: neither the text inside x-b nor the "
             // tail" after it is added.
             EXPECT_EQ(g[0]->m_arProgs[0]->m_sProgName, "T");
         }},
    };
    for (const auto& c : cases) {
        // The checks run inside lambdas, so without this a failure would not tell which case it
        // belongs to.
        SCOPED_TRACE(c.name);
        CXMLTVImport imp;
        ASSERT_EQ(imp.ParseMemory(c.xml), eirOK) << imp.Error();
        c.check(imp.Guide());
    }
}

// The guide's start is the tv date if there is one, else the first programme's start, else the
// current time. With neither of the first two here, the fixed clock must appear in the header.
// Channels without programmes are still stored.
TEST_F(XmltvImportTest, GuideStartWithoutDateOrProgrammes) {
    SetGuideNowForTesting(1700000000);
    std::string src = Write("noprogs.xml", R"(<tv><channel id="a"/><channel id="b"/></tv>)");
    m_store.SetJob(src, m_storePath, 1);
    CXMLTVImport imp;
    ASSERT_EQ(imp.Import(src, m_store), eirOK);
    ndx::CGuideStoreHeader h;
    auto chans = ReadStore(m_storePath, h);
    EXPECT_EQ(h.tStart, 1700000000);
    ASSERT_EQ(chans.size(), 2u);
    EXPECT_TRUE(chans[0].progs.empty() && chans[1].progs.empty());
}

TEST(XmltvTimes, ZoneOffsets) {
    // "+0530" is 5 * 60 + 30 = 330, but with a colon only the hours count, giving 300. Zone names
    // match in any case, and an unknown or absent zone gives 0. Extra spaces around the zone do
    // not matter. "nst" shows a named zone that is not a whole number of hours: -(3 * 60 + 30) =
    // -210.
    const std::pair<const char*, int> cases[] = {
        {"20240101120000 +0530", 330}, {"20240101120000 -0800", -480}, {"20240101120000 +05:30", 300},
        {"20240101120000 EST", -300},  {"20240101120000 est", -300},   {"20240101120000 XYZ", 0},
        {"20240101120000", 0},         {"20240101120000   +0100  ", 60}, {"20240101120000 BST", 60},
        {"20240101120000 nst", -210},  {"20240101120000 aedt", 660},  {"20240101120000 aed", 660},
    };
    for (const auto& [v, minutes] : cases) EXPECT_EQ(CXMLTVImport::ZoneOffsetMinutes(v), minutes) << v;
    // Seconds may be missing: 12 digits are enough, and 12:00 in a zone one hour ahead is 11:00
    // UTC.
    EXPECT_EQ(CXMLTVImport::ParseTime("202401011200 +0100"), GuideTimeFromFields(2024, 1, 1, 11, 0));
    // -1 stands for no time. It cannot be 0, which is a real time, the first second of 1970.
    EXPECT_EQ(CXMLTVImport::ParseTime(""), -1);

    // Absurd numbers in zones and lengths are read, not overflowed.
    for (const char* v : {"20240101120000 +992147483647", "20240101120000 -00-2147483648"})
        EXPECT_NE(CXMLTVImport::ParseTime(v), 0) << v;
    CXMLTVImport imp;
    ASSERT_EQ(imp.ParseMemory(R"(<tv><channel id="c"/><programme start="20240101120000" channel="c">
        <length>1:99999999999</length></programme><programme start="20240101130000" channel="c">
        <length>--99999999999:-99999999999</length></programme></tv>)"),
              eirOK);
    // The result is held in a local because Guide() returns by value; a temporary used inside the
    // loop header could be gone before the body runs.
    const CChannelTransArray guide = imp.Guide();
    for (const auto& p : guide[0]->m_arProgs) {
        EXPECT_GE(p->m_iRunTime, 0);
        // Whatever the length says, the run time stays within one day, 0 to 1439 minutes, both for
        // a huge minute count and for negative parts.
        EXPECT_LT(p->m_iRunTime, 24 * 60);
    }
}

TEST(XmltvTimes, PlainDigitTimesReadAsTheirFields) {
    // Days repeat and alternate, so a value read from the previous one's day is checked too;
    // out-of-range fields carry over as they do field by field, and days before 1970 stay -1.
    struct Case {
        const char* value;
        int64_t expected;
    };
    // Month 13 of 2024 becomes January 2025, day 0 of January becomes 31 December, hour 25 becomes
    // 01:00 the next day, and 99 minutes become 1 hour 39. A zone to the west is added: 12:00 at
    // -0930 is 21:30 UTC. Ten digits without minutes read as the full hour. 1 January 1970 gives a
    // valid 0, one minute earlier gives -1.
    const Case cases[] = {
        {"20240229235900 +0000", GuideTimeFromFields(2024, 2, 29, 23, 59)},
        {"20240229000000 +0000", GuideTimeFromFields(2024, 2, 29, 0, 0)},
        {"20240301000000 +0000", GuideTimeFromFields(2024, 3, 1, 0, 0)},
        {"20240229120000 +0100", GuideTimeFromFields(2024, 2, 29, 11, 0)},
        {"20240229120000 -0930", GuideTimeFromFields(2024, 2, 29, 21, 30)},
        {"202402291200 +05:30", GuideTimeFromFields(2024, 2, 29, 7, 0)},
        {"20241301120000", GuideTimeFromFields(2025, 1, 1, 12, 0)},
        {"20240100120000", GuideTimeFromFields(2023, 12, 31, 12, 0)},
        {"20240101250000", GuideTimeFromFields(2024, 1, 2, 1, 0)},
        {"20240101129900", GuideTimeFromFields(2024, 1, 1, 13, 39)},
        {"19691231235900", -1},
        {"00000101000000", -1},
        {"19700101000000 +0000", 0},
        {"2024010112", GuideTimeFromFields(2024, 1, 1, 12, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(CXMLTVImport::ParseTime(c.value), c.expected) << c.value;
}

TEST(XmltvText, LongTextIsBounded) {
    std::string eacute;
    for (int i = 0; i < 10000; ++i) eacute += "\xC3\xA9";
    // The bound is 8191 UTF-16 units, and the emoji takes two. After 8190 letters it would reach
    // 8192, so it is left out whole, not cut into half a pair.
    std::string edge = std::string(8190, 'a') + "\xF0\x9F\x98\x80" + "bcd";  // the emoji would pass the bound
    for (const std::string* text : {&eacute, &edge}) {
        CXMLTVImport imp;
        ASSERT_EQ(imp.ParseMemory("<tv><channel id=\"c\"/><programme start=\"20240101120000\" channel=\"c\"><desc>" +
                                  *text + "</desc></programme></tv>"),
                  eirOK);
        const CChannelTransArray guide = imp.Guide();
        const std::string& desc = guide[0]->m_arProgs[0]->m_sProgDesc;
        // 10000 accented letters of one unit each are cut at 8191, which is 16382 bytes of UTF-8.
        // In the second text the cut falls before the emoji, and the "b" behind it is not pulled
        // forward to fill the free unit, so 8190 remain.
        EXPECT_EQ(plat::utf8ToUtf16(desc).size(), text == &eacute ? 8191u : 8190u);
        // The result must be an exact beginning of the input, which also rules out a cut within a
        // character's bytes.
        EXPECT_EQ(desc, text->substr(0, desc.size()));
    }
}


TEST_F(XmltvImportTest, PlainNameIconsAreNeverFetched) {
    // A loopback web server standing in as every proxy: any connection the logo step
    // attempts comes here (a plain name taken for a host would be asked of the proxy).
    ndx::test::WebServer proxy;
    // The names are set in both spellings, since HTTP clients differ in which they read. The
    // no_proxy variables go as well, because they could let a request pass the counting server by.
    for (const char* v : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
        ::setenv(v, proxy.Url("").c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");

    std::string guide = "<tv>\n";
    // Bare names, relative paths, other schemes, a web scheme without a host, a scheme that merely
    // begins like http, and a host without a scheme. None is a full web address.
    const char* icons[] = {"Logo_UK_RT_2667", "s10108_dark_360w_270h.png", "logos/one.png", "ftp://host/a.png",
                           "file:///etc/passwd", "http://", "httpx://host/a.png", "www.example.com/a.png"};
    int n = 0;
    // The comma keeps the increment within the loop's single statement. It runs after the text is
    // built, so id and name share one number, starting at c0.
    for (const char* icon : icons)
        guide += plat::strprintf("<channel id=\"c%d\"><display-name>C%d</display-name><icon src=\"%s\"/></channel>\n",
                                 n, n, icon), ++n;
    guide += "<programme start=\"20240101120000\" stop=\"20240101130000\" channel=\"c0\"><title>T</title></programme>\n";
    guide += "</tv>\n";
    const std::string src = Write("icons.xml", guide);

    // The fixture's own store would hide the point of this test, as its fake fetcher never
    // connects.
    CEpgStore store;  // with the real logo fetcher
    store.SetJob(src, m_storePath, 1);
    CXMLTVImport imp;
    ASSERT_EQ(imp.Import(src, store), eirOK) << imp.Error();
    EXPECT_EQ(proxy.Connections(), 0);
    const std::string map = plat::readFile(m_dir + "/Images/map.xml").value_or("?");
    // The map file may exist, but it must list no logo. The fallback "?" contains no entry either,
    // so a missing file is accepted too.
    EXPECT_EQ(map.find("<map "), std::string::npos) << map;

    // The counter does see a real web address go out.
    EXPECT_FALSE(MakeHttpLogoFetcher(5000)->Fetch("http://logo.invalid/a.png"));
    EXPECT_GE(proxy.Connections(), 1);
    // The environment belongs to the whole process, so later tests would otherwise send their
    // requests to a server that is gone.
    for (const char* v : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) ::unsetenv(v);
}

// White space is removed at both ends of a text, line breaks and tabs included, while runs of
// spaces inside are kept as they are.
TEST_F(XmltvImportTest, StoredTextsLoseSurroundingWhiteSpace) {
    CXMLTVImport imp;
    ASSERT_EQ(imp.ParseMemory("<tv><channel id=\"c\"><display-name>\n   Channel  One \t\n</display-name></channel>\n"
                              "<programme start=\"20240101120000\" stop=\"20240101130000\" channel=\"c\">\n"
                              "  <title>\n    Evening   News\n  </title>\n"
                              "  <desc>\t Two  spaces inside.  </desc>\n"
                              "  <credits>\n    <actor>\n        Daya Vaidya\n        <image>x.jpg</image>\n"
                              "    </actor>\n    <director>  Al  Bo </director>\n  </credits>\n"
                              "  <category> Film </category>\n"
                              "</programme></tv>"),
              eirOK)
        << imp.Error();
    auto guide = imp.Guide();
    ASSERT_EQ(guide.size(), 1u);
    EXPECT_EQ(guide[0]->m_Channel.m_sDesc, "Channel  One");
    ASSERT_EQ(guide[0]->m_arProgs.size(), 1u);
    const CProgData& p = *guide[0]->m_arProgs[0];
    EXPECT_EQ(p.m_sProgName, "Evening   News");
    EXPECT_EQ(p.m_sProgDesc, "Two  spaces inside.");
    // The actor's name ends where the nested image element begins, so "x.jpg" is not part of it,
    // and the indentation before that element is trimmed. The crew follows file order, here with
    // the actor ahead of the director.
    EXPECT_EQ(p.m_arCrew, (std::vector<CProgCrew>{{"Actor", "Daya Vaidya", ""}, {"Director", "Al  Bo", ""}}));
    EXPECT_EQ(p.m_arCategories, std::vector<std::string>{"Film"});
}

TEST_F(XmltvImportTest, ParseFailuresTellLineAndReason) {
    std::string text = plat::readFile(NDX_DATA("guide.xml")).value_or("");
    // The name given here must turn up in the message below, so the test can tell that the error
    // names the file and not just the line.
    const std::string broken = Write("broken.xml", plat::replaceAll(text, "</sub-title>", "</subtitle>"));
    CXMLTVImport imp;
    EXPECT_EQ(imp.Parse(broken), eirParseFailed);
    EXPECT_NE(imp.Error().find("broken.xml: line "), std::string::npos) << imp.Error();
    // The reason has to name the tag that does not match, so a user can find the place in a large
    // file.
    EXPECT_NE(imp.Error().find("subtitle"), std::string::npos) << imp.Error();

    // Paths that are no regular file are refused without being opened (a FIFO would block).
    ASSERT_EQ(::mkfifo((m_dir + "/fifo.xml").c_str(), 0600), 0);
    // A FIFO, a folder and a device: each path exists, so the error must differ from that of a
    // missing file. An attempt to read the FIFO would hang the test, as nobody writes to it.
    for (const std::string& odd : {m_dir + "/fifo.xml", m_dir, std::string("/dev/null")}) {
        EXPECT_EQ(imp.Parse(odd), eirParseFailed) << odd;
        EXPECT_NE(imp.Error().find("not a regular file"), std::string::npos) << imp.Error();
    }
}
