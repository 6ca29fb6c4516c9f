// Vars.xml and Feeds.xml as the configuration program and the shell's plug-in host share
// them, and the check every plug-in library passes before it is loaded.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/xml/dom.h"
#include "store/feeds.h"
#include "store/pluginvars.h"
#include "store/plugins.h"

namespace fs = std::filesystem;

namespace {

// The tests pass different relative names ("varsdata", "varsrmw", "Feeds.xml", "trust"), so none
// of them reads what another left behind.
std::string Home(const std::string& rel) { return plat::joinPath(ndx::test::home(), rel); }

// Flattens the list to "name=value" strings in list order, so one comparison covers order,
// repeated names and empty values. A variable without a name shows as "=nameless".
std::vector<std::string> Names(const CPluginVars& v) {
    std::vector<std::string> out;
    for (const CPluginVar& x : v) out.push_back(x.m_sName + "=" + x.m_sValue);
    return out;
}

// One sequence on one file: later expectations depend on what the earlier Change calls stored, so
// the steps can't be reordered.
TEST(PluginVars, FileFormatFoldersAndEdits) {
    const std::string data = Home("varsdata");
    const std::string path = CPluginVars::PathFor(data, "News");
    EXPECT_EQ(path, data + "/Plugins/News/Vars.xml");
    // An empty plug-in name drops the folder level altogether instead of leaving a doubled slash.
    EXPECT_EQ(CPluginVars::PathFor(data, ""), data + "/Plugins/Vars.xml");

    CPluginVars vars;
    // The leftover entry shows that Load replaces the list instead of adding to it, even when
    // there is no file to read.
    vars.push_back({"stale", "x"});
    vars.Load(path);  // no file: empty, and both folders made
    EXPECT_TRUE(vars.empty());
    EXPECT_TRUE(plat::folderExists(data + "/Plugins/News"));

    // The callback edits the list, and the result is on disk when Change returns. "b" has an empty
    // value and is still written, with value="".
    ASSERT_TRUE(vars.Change(path, [](CPluginVars& v) { v.Set("a", "1"); v.Set("b", ""); }));
    EXPECT_EQ(*plat::readFile(path), "<vars><var name=\"a\" value=\"1\"/><var name=\"b\" value=\"\"/></vars>");
    // An existing name changes in place, a new one goes to the end.
    ASSERT_TRUE(vars.Change(path, [](CPluginVars& v) { v.Set("a", "2"); v.Set("c", "3"); }));
    // A second object reads the file, so the check covers what was stored and not what "vars"
    // holds in memory.
    CPluginVars again;
    again.Load(path);
    EXPECT_EQ(Names(again), (std::vector<std::string>{"a=2", "b=", "c=3"}));

    // Twice the same name (a hand-edited file): both stay, Delete takes the later one and
    // Find still sees the earlier.
    ASSERT_TRUE(plat::writeFileAtomic(path, "<vars><var name='k' value='first'/><x/><var name='k' value='second'/>"
                                            "<var value='nameless'/><var name='K' value='case'/></vars>"));
    // The <x/> element is skipped, a var without a name loads with an empty one, and "k" and "K"
    // count as different names.
    vars.Load(path);
    EXPECT_EQ(Names(vars), (std::vector<std::string>{"k=first", "k=second", "=nameless", "K=case"}));
    // Delete removes one entry per call and answers whether it found one. Here "k=second" goes and
    // "k=first" stays.
    ASSERT_TRUE(vars.Change(path, [](CPluginVars& v) { EXPECT_TRUE(v.Delete("k")); EXPECT_FALSE(v.Delete("none")); }));
    again.Load(path);
    EXPECT_EQ(Names(again), (std::vector<std::string>{"k=first", "=nameless", "K=case"}));
    ASSERT_TRUE(again.Find("k"));
    EXPECT_EQ(*again.Find("k"), "first");
    EXPECT_FALSE(again.Find("missing"));

    // Cleared: a root without children.
    ASSERT_TRUE(vars.Change(path, [](CPluginVars& v) { v.clear(); }));
    EXPECT_EQ(*plat::readFile(path), "<vars/>");
}

TEST(PluginVars, ReadModifyWriteSeesOtherWritersAndKeepsBrokenFilesAside) {
    const std::string path = CPluginVars::PathFor(Home("varsrmw"), "Weather");
    // "mine" loads before "theirs" writes, so its copy in memory is out of date when its own
    // Change begins.
    CPluginVars mine, theirs;
    mine.Load(path);
    ASSERT_TRUE(theirs.Change(path, [](CPluginVars& v) { v.Set("city", "Oslo"); }));
    // My change starts from the file, so the other writer's value stays.
    ASSERT_TRUE(mine.Change(path, [](CPluginVars& v) { v.Set("units", "C"); }));
    // The order shows the sequence inside Change: "city" comes in from the file first, then the
    // callback appends "units".
    EXPECT_EQ(Names(mine), (std::vector<std::string>{"city=Oslo", "units=C"}));

    ASSERT_TRUE(plat::writeFileAtomic(path, "<vars><var name='a'"));
    std::string aside;
    // A file that can't be parsed is moved, not copied: the list ends empty, "aside" receives the
    // new path, the broken text survives there unchanged, and nothing remains under the old name.
    mine.Load(path, &aside);
    EXPECT_TRUE(mine.empty());
    ASSERT_FALSE(aside.empty());
    EXPECT_NE(aside.find("Vars.xml.bad-"), std::string::npos);
    EXPECT_EQ(*plat::readFile(aside), "<vars><var name='a'");
    EXPECT_FALSE(plat::fileExists(path));
}

TEST(FeedMaps, FileFormatNumbersAndLookups) {
    const std::string path = Home("Feeds.xml");
    CFeedMaps maps;
    ASSERT_TRUE(maps.Save(path));
    EXPECT_EQ(*plat::readFile(path), "<feeds/>");
    // A record in memory only, which Load has to drop when it reads the childless root.
    maps.push_back(std::make_unique<CFeedMap>());
    maps.Load(path);
    EXPECT_TRUE(maps.empty());

    ASSERT_TRUE(plat::writeFileAtomic(
        path, "<feeds><map feedid='ticker'><feed pluginid='{A}' pluginfeedid='news' timer='12ab' times='x1'/>"
              "<feed pluginid='{B}' pluginfeedid='weather' timer=' 3000' times='-2'/><other/></map>"
              "<map feedid='empty'/><map feedid='ticker'><feed/></map><map/></feeds>"));
    // Numbers are read from their leading part: "12ab" gives 12, " 3000" skips the blank, "-2"
    // keeps its sign, and "x1" has no leading digits and gives 0. The <other/> element adds no
    // record.
    maps.Load(path);
    // The second "ticker" and the map without an id are kept as maps of their own, hence four.
    ASSERT_EQ(maps.size(), 4u);
    ASSERT_EQ(maps[0]->m_items.size(), 2u);
    EXPECT_EQ(maps[0]->m_items[0].m_nTimer, 12);
    EXPECT_EQ(maps[0]->m_items[0].m_nTimes, 0);
    EXPECT_EQ(maps[0]->m_items[1].m_nTimer, 3000);
    EXPECT_EQ(maps[0]->m_items[1].m_nTimes, -2);
    EXPECT_TRUE(maps[1]->m_items.empty());
    EXPECT_EQ(maps[2]->m_items[0].m_sPluginId, "");
    EXPECT_EQ(maps[3]->m_sFeedId, "");
    // The result is an index, or -1 when nothing fits. Of the two "ticker" maps the earlier wins,
    // and case matters.
    EXPECT_EQ(maps.FindMap("ticker"), 0);
    EXPECT_EQ(maps.FindMap("Ticker"), -1);
    EXPECT_EQ(maps.FindMap("empty"), 1);
    EXPECT_EQ(maps[0]->FindRec("{B}", "weather"), 1);
    // Both ids must match in the same record: "{B}" and "news" each occur in this map, but in
    // different feeds.
    EXPECT_EQ(maps[0]->FindRec("{B}", "news"), -1);

    // Written back with every attribute; the empty map stays an empty element.
    ASSERT_TRUE(maps.Save(path));
    // Saving normalises the text: timer "12ab" comes back as "12", attributes that were absent
    // appear as "" or "0", and <other/> is gone.
    EXPECT_EQ(*plat::readFile(path),
              "<feeds><map feedid=\"ticker\"><feed pluginid=\"{A}\" pluginfeedid=\"news\" timer=\"12\" times=\"0\"/>"
              "<feed pluginid=\"{B}\" pluginfeedid=\"weather\" timer=\"3000\" times=\"-2\"/></map>"
              "<map feedid=\"empty\"/><map feedid=\"ticker\"><feed pluginid=\"\" pluginfeedid=\"\" timer=\"0\" "
              "times=\"0\"/></map><map feedid=\"\"/></feeds>");

    std::string aside;
    ASSERT_TRUE(plat::writeFileAtomic(path, "<feeds><map"));
    maps.Load(path, &aside);
    EXPECT_TRUE(maps.empty());
    EXPECT_NE(aside.find("Feeds.xml.bad-"), std::string::npos);
}

TEST(PluginLibraries, OnlyOwnUnwritableLibrariesBelowPlugins) {
    const std::string inst = Home("trust");
    fs::create_directories(inst + "/Plugins/Good");
    fs::create_directories(inst + "/Plugins/Open");
    fs::create_directories(inst + "/Other");
    // The files start as 0755. The chmod calls then add group write to w.so and open the folder
    // "Open" to everyone, leaving b.so itself unchanged.
    for (const char* f : {"/Plugins/Good/a.so", "/Plugins/Good/w.so", "/Plugins/Open/b.so", "/Other/c.so"})
        ASSERT_TRUE(plat::writeFileAtomic(inst + f, "x", 0755));
    ::chmod((inst + "/Plugins/Good/w.so").c_str(), 0775);
    ::chmod((inst + "/Plugins/Open").c_str(), 0777);
    // The link lies inside Plugins, but its target lies outside.
    fs::create_symlink(inst + "/Other/c.so", inst + "/Plugins/Good/link.so");
    // Only a.so by its plain path passes. The others are a path containing "..", a group-writable
    // file, a file in a folder open to all, one outside Plugins, a link leading out, a missing
    // file, and a folder in place of a file.
    struct Case {
        const char* rel;
        bool ok;
    } cases[] = {
        {"/Plugins/Good/a.so", true},       {"/plugins/good/../Good/a.so", false},
        {"/Plugins/Good/w.so", false},      {"/Plugins/Open/b.so", false},
        {"/Other/c.so", false},             {"/Plugins/Good/link.so", false},
        {"/Plugins/Good/none.so", false},   {"/Plugins/Good", false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(IsTrustedPluginLibrary(inst, inst + c.rel, &why), c.ok) << c.rel << ": " << why;
        // A refusal must give a reason, and an accepted library must leave the text empty.
        EXPECT_EQ(why.empty(), c.ok) << c.rel;
    }
    // Without an install folder even the library accepted above is refused. The reason argument
    // may be left out.
    EXPECT_FALSE(IsTrustedPluginLibrary("", inst + "/Plugins/Good/a.so"));
    // The install folder's "plugins" in another case is the same folder.
    fs::rename(inst + "/Plugins", inst + "/plugins");
    EXPECT_TRUE(IsTrustedPluginLibrary(inst, inst + "/plugins/Good/a.so"));
}

}  // namespace
