/*
 * Builds guide store files byte by byte and checks what the guide code makes of them. The helpers
 * write a store in either layout and reduce loaded channels to lists of titles, so a test can
 * state its input and expected result briefly. Tests that need files write them under the test
 * home folder and often overwrite the same path, so the order of steps inside a test matters. The
 * field order written here must match the reader's, because records carry no length of their own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "archive/archive.h"
#include "guidestore/channellist.h"
#include "guidestore/guidemodel.h"
#include "guidestore/guidestore.h"
#include "ndx_test.h"
#include "plat/base/file.h"

using ndx::CArchiveWriter;

namespace {

// Sets the title and times only; the other members stay as default construction leaves them.
CProgData Prog(const std::string& title, int64_t start, int64_t end) {
    CProgData p;
    p.m_sProgName = title;
    p.m_start = start;
    p.m_end = end;
    return p;
}

// Texts come first, then the numbers, then two lists, each behind its count. A changed order or
// width shifts every field after it.
void WriteProg(CArchiveWriter& ar, const CProgData& p) {
    for (const std::string* s : {&p.m_sProgName, &p.m_sProgDesc, &p.m_sProgSubTitle, &p.m_sProgRating,
                                 &p.m_sProgMpaaRating, &p.m_sProgStarRating, &p.m_sProgYear, &p.m_sProgSeriesID})
        ar.WriteString(*s);
    // The casts fix these two at 4 bytes in the file, whatever types the members have.
    ar << static_cast<uint32_t>(p.m_iRunTime) << static_cast<uint32_t>(p.m_iFlags) << p.m_start << p.m_end;
    ar << static_cast<uint32_t>(p.m_arCategories.size());
    for (const auto& c : p.m_arCategories) ar.WriteString(c);
    ar << static_cast<uint32_t>(p.m_arCrew.size());
    for (const auto& c : p.m_arCrew) {
        ar.WriteString(c.m_sRole);
        ar.WriteString(c.m_sFirstName);
        ar.WriteString(c.m_sLastName);
    }
}

// Kept in a vector rather than a map, so a store can hold channels in any order and the same id
// twice.
struct StoreChannel {
    std::string id;
    std::vector<CProgData> progs;
};

// A store built byte by byte, in either layout.
std::string MakeStore(bool current, const std::string& source, uint32_t hi, uint32_t lo,
                      const std::vector<StoreChannel>& channels) {
    std::string out;
    CArchiveWriter ar(out);
    // The older layout has no such prefix and starts directly with the source path. The 200
    // written here is what the reader test expects back as tEnd.
    if (current) {
        ar.WriteString("ZTEPG1.1");
        ar << int64_t{100} << int64_t{200};
        std::string block(80, '\0');
        block[0] = 2;
        ar.WriteRaw(block.data(), block.size());
    }
    ar.WriteString(source);
    // The channel count comes last, so in a store without channels it is the final 4 bytes; the
    // oversized count test overwrites exactly those.
    ar << hi << lo << static_cast<uint32_t>(channels.size());
    for (const auto& c : channels) {
        ar.WriteString(c.id);
        ar << static_cast<uint32_t>(c.progs.size());
        for (const auto& p : c.progs) WriteProg(ar, p);
    }
    return out;
}

CChannelTransArray Channels(std::initializer_list<const char*> ids) {
    CChannelTransArray arr;
    for (const char* id : ids) {
        auto t = std::make_unique<CChannelTrans>();
        t->m_Channel.m_sId = id;
        arr.push_back(std::move(t));
    }
    return arr;
}

std::vector<std::string> Titles(const CChannelTrans& t) {
    std::vector<std::string> v;
    for (const auto& p : t.m_arProgs) v.push_back(p->m_sProgName);
    return v;
}

std::string Path(const std::string& name) { return ndx::test::home() + "/" + name; }

} // namespace

TEST(GuideStore, ReaderTakesBothLayouts) {
    // Every field gets its own value, so two fields read in swapped order make the comparison
    // fail.
    CProgData full = Prog("Film", 1000, 2000);
    full.m_sProgDesc = "d";
    full.m_sProgSubTitle = "s";
    full.m_sProgRating = "r";
    full.m_sProgMpaaRating = "m";
    full.m_sProgStarRating = "*";
    full.m_sProgYear = "1999";
    full.m_sProgSeriesID = "EP1";
    full.m_iRunTime = 90;
    full.m_iFlags = 5;
    full.m_arCategories = {"Drama", "Film"};
    full.m_arCrew = {{"Actor", "Ann", "Lee"}};
    for (bool current : {true, false}) {
        std::string path = Path(current ? "cur.db" : "old.db");
        ASSERT_TRUE(plat::writeFileAtomic(path, MakeStore(current, "/g/epg.xml", 7, 9, {{"c1", {full}}})));
        ndx::CGuideStoreReader rd;
        ASSERT_TRUE(rd.Open(path));
        ndx::CGuideStoreHeader h;
        ASSERT_TRUE(rd.ReadHeader(h));
        EXPECT_EQ(h.bCurrentLayout, current);
        EXPECT_EQ(h.sSource, "/g/epg.xml");
        EXPECT_EQ(h.nSourceTimeHigh, 7u);
        EXPECT_EQ(h.nSourceTimeLow, 9u);
        EXPECT_EQ(h.tEnd, current ? 200 : 0);
        uint32_t n = 0, np = 0;
        std::string id;
        // The reader goes forward only in file order: header, channel count, channel, then its
        // programmes.
        ASSERT_TRUE(rd.ReadChannelCount(n) && rd.ReadChannel(id, np));
        EXPECT_EQ(n, 1u);
        EXPECT_EQ(id, "c1");
        CProgData p;
        ASSERT_TRUE(rd.ReadProgramme(p));
        EXPECT_EQ(p, full);
        // Nothing may be left over: a trailing field the reader missed would show here even if the
        // programme compared equal.
        EXPECT_TRUE(rd.Archive().AtEnd());
    }
}

TEST(GuideStore, LoadFindsChannelsByPositionOrSearch) {
    std::string path = Path("load.db");
    ASSERT_TRUE(plat::writeFileAtomic(
        path, MakeStore(true, "x", 0, 0,
                        {{"b", {Prog("b1", 1, 2)}},
                         {"a", {Prog("a1", 1, 2), Prog("a2", 2, 3)}},
                         {"c", {}},
                         {"b", {Prog("b2", 5, 6)}}})));
    // The list order differs from the store's: "b" is stored at position 0 but listed at 1, so it
    // must be searched for, while "c" is at position 2 in both.
    CChannelTransArray arr = Channels({"a", "b", "c"});
    // Without this entry an empty list at the end would not prove that loading clears it.
    arr[2]->m_arProgs.push_back(std::make_unique<CProgData>(Prog("stale", 0, 0)));
    ASSERT_TRUE(LoadGuideStore(arr, path));
    EXPECT_EQ(Titles(*arr[0]), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(Titles(*arr[1]), (std::vector<std::string>{"b2"}));  // the last occurrence wins
    EXPECT_TRUE(arr[2]->m_arProgs.empty());                          // count 0 empties the list
}

TEST(GuideStore, FindProgrammeAtATime) {
    std::string path = Path("find.db");
    ASSERT_TRUE(plat::writeFileAtomic(
        path, MakeStore(true, "x", 0, 0, {{"a", {Prog("a1", 100, 200)}}, {"b", {Prog("b1", 100, 200), Prog("b2", 200, 300)}}})));
    CProgData p = Prog("unchanged", 0, 0);
    // At 200 both "b1" (100 to 200) and "b2" (200 to 300) touch the time; the start is included
    // and the end is not, so "b2" is found. Channel "a" has to be passed over first.
    EXPECT_TRUE(ndx::FindGuideProgramme(path, "b", 200, p));
    EXPECT_EQ(p.m_sProgName, "b2");
    EXPECT_TRUE(ndx::FindGuideProgramme(path, "a", 100, p));
    EXPECT_EQ(p.m_sProgName, "a1");
    // The earlier hits filled p, so it is reset to show that failed searches leave it alone.
    p = Prog("unchanged", 0, 0);
    EXPECT_FALSE(ndx::FindGuideProgramme(path, "a", 200, p));  // the end is not part of it
    // Channel ids are compared with regard to case, unlike the guide path in StoreCheck.
    EXPECT_FALSE(ndx::FindGuideProgramme(path, "B", 150, p));
    EXPECT_FALSE(ndx::FindGuideProgramme(Path("none.db"), "a", 150, p));
    EXPECT_EQ(p.m_sProgName, "unchanged");
}

TEST(GuideStore, LoadSkipsUnknownChannelsAndStopsAtDamage) {
    // A stored channel the list lacks (with programmes of its own, crew and categories
    // included) is passed over; every other channel still gets its programmes.
    std::string path = Path("bad.db");
    // Categories and crew make this record's length vary. Skipping must walk through both lists,
    // or the next channel would be read from the wrong offset.
    CProgData rich = Prog("zz1", 1, 2);
    rich.m_arCategories = {"News", "Talk"};
    rich.m_arCrew = {{"Host", "Ann", "Lee"}};
    for (bool current : {false, true}) {
        ASSERT_TRUE(plat::writeFileAtomic(
            path, MakeStore(current, "x", 0, 0,
                            {{"a", {Prog("a1", 1, 2)}}, {"zz", {rich, Prog("zz2", 2, 3)}}, {"b", {Prog("b1", 1, 2)}},
                             {"yy", {}}, {"c", {Prog("c1", 4, 5)}}})));
        CChannelTransArray arr = Channels({"a", "b", "c"});
        // Loading replaces a channel's programmes rather than adding to them, so "old" must
        // vanish.
        arr[1]->m_arProgs.push_back(std::make_unique<CProgData>(Prog("old", 0, 0)));
        std::vector<std::string> skipped;
        EXPECT_TRUE(LoadGuideStore(arr, path, 81920, &skipped));
        EXPECT_EQ(Titles(*arr[0]), (std::vector<std::string>{"a1"}));
        EXPECT_EQ(Titles(*arr[1]), (std::vector<std::string>{"b1"}));
        EXPECT_EQ(Titles(*arr[2]), (std::vector<std::string>{"c1"}));
        // Reported in store order, and a channel without programmes counts as well.
        EXPECT_EQ(skipped, (std::vector<std::string>{"zz", "yy"}));
        // Without a list to take them the mismatches go to the standard error.
        CChannelTransArray arr2 = Channels({"c"});
        testing::internal::CaptureStderr();
        EXPECT_TRUE(LoadGuideStore(arr2, path));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("\"zz\""), std::string::npos) << err;
        EXPECT_EQ(Titles(*arr2[0]), (std::vector<std::string>{"c1"}));
    }
    // The guide service's own loaded guide reads past it too.
    ASSERT_TRUE(plat::writeFileAtomic(Path("channels.xml"),
                                      "<channels><channel id=\"a\" number=\"1\"/><channel id=\"c\" number=\"3\"/></channels>"));
    CChannelDataArray loaded;
    testing::internal::CaptureStderr();
    // The path still holds the store from the loop's last pass, in the current layout. Channel "b"
    // is now unlisted too, and "c" lands at index 1.
    EXPECT_TRUE(LoadGuide(loaded, path, Path("channels.xml")));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(Titles(*loaded[1]), (std::vector<std::string>{"c1"}));

    // A store cut inside its second programme keeps the first.
    std::string whole = MakeStore(true, "x", 0, 0, {{"a", {Prog("a1", 1, 2), Prog("a2", 3, 4)}}});
    // The last 10 bytes are two zero counts of 4 bytes each and 2 bytes of the end time of "a2",
    // so that programme breaks off inside its times.
    ASSERT_TRUE(plat::writeFileAtomic(path, whole.substr(0, whole.size() - 10)));
    CChannelTransArray arr2 = Channels({"a"});
    EXPECT_FALSE(LoadGuideStore(arr2, path));
    EXPECT_EQ(Titles(*arr2[0]), (std::vector<std::string>{"a1"}));

    // A count far beyond what the file holds fails without allocating it.
    std::string huge = MakeStore(true, "x", 0, 0, {});
    // Read low byte first, the new count is 0x7FFFFFFF, about 2.1 billion channels, with no bytes
    // behind it.
    huge.replace(huge.size() - 4, 4, std::string("\xFF\xFF\xFF\x7F", 4));
    ASSERT_TRUE(plat::writeFileAtomic(path, huge));
    EXPECT_FALSE(LoadGuideStore(arr2, path));
    EXPECT_FALSE(LoadGuideStore(arr2, Path("missing.db")));
}

TEST(GuideStore, StoreCheck) {
    std::string source = Path("Guide.xml");
    ASSERT_TRUE(plat::writeFileAtomic(source, "<tv/>"));
    uint32_t hi = 0, lo = 0;
    // The stored time has to equal the file's real write time, so it is taken from the file just
    // written.
    ASSERT_TRUE(ndx::FileWriteTime(source, hi, lo));
    std::string store = Path("check.db");
    for (bool current : {true, false}) {
        // The path is compared without regard to case.
        ASSERT_TRUE(plat::writeFileAtomic(store, MakeStore(current, Path("GUIDE.XML"), hi, lo, {})));
        EXPECT_TRUE(ndx::IsGuideStoreCurrent(store, source)) << current;
        ASSERT_TRUE(plat::writeFileAtomic(store, MakeStore(current, Path("other.xml"), hi, lo, {})));
        EXPECT_FALSE(ndx::IsGuideStoreCurrent(store, source)) << current;
        // Path right, time off by one unit: the match must be exact. Should lo be at its maximum,
        // the sum wraps to 0 and still differs.
        ASSERT_TRUE(plat::writeFileAtomic(store, MakeStore(current, source, hi, lo + 1, {})));
        EXPECT_FALSE(ndx::IsGuideStoreCurrent(store, source)) << current;
    }
    // The first byte announces a text of 32 characters, but only 5 follow, so reading ends inside
    // the first string.
    ASSERT_TRUE(plat::writeFileAtomic(store, "\x20short"));
    EXPECT_FALSE(ndx::IsGuideStoreCurrent(store, source));
    EXPECT_FALSE(ndx::IsGuideStoreCurrent(Path("none.db"), source));
    // With no guide file there is nothing to be out of date against, so even a missing store
    // counts as current.
    EXPECT_TRUE(ndx::IsGuideStoreCurrent(Path("none.db"), Path("no-guide.xml")));

    // Touching the guide file without changing it makes the store stale.
    ASSERT_TRUE(plat::writeFileAtomic(store, MakeStore(true, source, hi, lo, {})));
    // The second entry is the modification time. It moves into the past, so a check for "newer
    // than the store" would miss it; any difference must count.
    struct timespec ts[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), ts, 0), 0);
    EXPECT_FALSE(ndx::IsGuideStoreCurrent(store, source));
}

TEST(GuideStore, LogoExtension) {
    // Only the last path segment counts, after the query and fragment are cut, and its case is
    // kept. Dots in the host or in earlier folders give no extension, and neither do ".." or a
    // suffix with other characters such as "%"; these fall back to ".img".
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.com/logos/bbc.png", ".png"},
        {"http://example.com/logos/bbc.PNG?x=1#f", ".PNG"},
        {"http://example.com/logo", ".img"},
        {"http://www.example.com", ".img"},
        {"http://example.com/a.b/../../../etc/cron.d/x", ".img"},
        {"http://example.com/x.png/..", ".img"},
        {"http://example.com/x.p%2Fng", ".img"},
        {"logo.gif", ".gif"},
        {"", ".img"},
    };
    for (const auto& [addr, ext] : cases) EXPECT_EQ(ndx::LogoExtension(addr), ext) << addr;
    // The folder ends before the last separator, slash or backslash; a bare file name gives an
    // empty folder.
    EXPECT_EQ(ndx::GuideStoreFolder("/a/b/EpgData.db"), "/a/b");
    EXPECT_EQ(ndx::GuideStoreFolder("C:\\x\\EpgData.db"), "C:\\x");
    EXPECT_EQ(ndx::GuideStoreFolder("EpgData.db"), "");
}
