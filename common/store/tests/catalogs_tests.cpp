// The catalogue file as every program writes and reads it: the writer's layout, what the
// reader makes of each case, and passwords through any number of saves and loads.
#include <gtest/gtest.h>

#include "ndx_test.h"
#include "plat/base.h"
#include "plat/registry/profile.h"
#include "store/catalogs.h"
#include "store/scramble.h"

namespace {

// The folder is named after the running test and emptied on each call, so a second call in the
// same test returns the same path and wipes what the first one held.
std::string freshFolder() {
    std::string dir = plat::joinPath(ndx::test::home(),
                                     std::string("cat-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    plat::removeTree(dir);
    plat::makeFolders(dir);
    return dir;
}

// A file that cannot be read gives an empty text, so the comparison fails with a readable
// difference.
std::string fileIn(const std::string& dir) { return plat::readFile(plat::joinPath(dir, "Catalogs.xml")).value_or(""); }

// Sets only the three texts; the other fields keep their defaults, and the expected files below
// depend on those.
CCatRec rec(std::string name, std::string path = {}, std::string ext = {}) {
    CCatRec c;
    c.m_sName = std::move(name);
    c.m_sPath = std::move(path);
    c.m_sExt = std::move(ext);
    return c;
}

// Compares the file byte for byte: the order of the attributes, the tab before each entry, the CR
// LF line ends and the escaped ampersand.
TEST(CatalogsFile, WriterLayoutIsExact) {
    CCatModules mods;
    auto music = std::make_unique<CCatModule>();
    music->m_nModule = CCatModule::modMusic;
    CCatRec m = rec("Rock & Roll", "/m/a;/m/b", "mp3;wma");
    m.m_nFlags = 5;
    m.m_bProtected = true;
    m.m_sPassword = "ab";
    music->m_arCatalogs.push_back(m);
    auto gen = std::make_unique<CCatModule>();
    // A general module is written with its id text in place of a number, and its entries also
    // carry skipdirs, scantype, showdirimage and infoext. The music entry shows that other kinds
    // leave these out.
    gen->m_nModule = CCatModule::modGeneral;
    gen->m_sModuleId = "{G}";
    CCatRec g = rec("Games", "/g");
    g.m_sSkipDirs = "tmp";
    g.m_nScanType = 2;
    g.m_bShowDirImage = false;
    g.m_sInfoExt = "nfo";
    gen->m_arCatalogs.push_back(g);
    auto empty = std::make_unique<CCatModule>();  // a module without catalogues writes nothing
    empty->m_nModule = CCatModule::modPhotos;
    mods.push_back(std::move(music));
    // The empty module stands between the two filled ones, so anything written for it would show
    // up in the middle of the expected text.
    mods.push_back(std::move(empty));
    mods.push_back(std::move(gen));
    const std::string dir = freshFolder();
    ASSERT_TRUE(SaveCatalogs(mods, dir));
    const std::string pw = TextToHex(ScrambleText("ab"));
    EXPECT_EQ(fileIn(dir),
              "<catalogs>\r\n"
              "\t<catalog module=\"1\" name=\"Rock &amp; Roll\" path=\"/m/a;/m/b\" ext=\"mp3;wma\" excludeext=\"\" flags=\"5\" "
              "protected=\"1\" showloginonly=\"0\" password=\"" + pw + "\" />\r\n"
              "\t<catalog module=\"{G}\" name=\"Games\" path=\"/g\" ext=\"\" excludeext=\"\" skipdirs=\"tmp\" flags=\"0\" "
              "scantype=\"2\" showdirimage=\"0\" infoext=\"nfo\" protected=\"0\" showloginonly=\"0\" password=\"\" />\r\n"
              "</catalogs>\r\n");
}

// Each case: a file as found, then what the reader makes of it and what a save writes back.
TEST(CatalogsFile, ReaderCasesAndWriteBack) {
    struct Case {
        const char* what;
        const char* file;  // null: no file
        std::function<void(const CCatModules&)> check;
        const char* savedAgain;  // null: not checked
    };
    // The cases run in one test, each in an emptied folder. The expected texts spell out the
    // defaults that the reader fills in, such as flags "0" and an empty password.
    const Case cases[] = {
        {"no file", nullptr, [](const CCatModules& m) { EXPECT_TRUE(m.empty()); }, "<catalogs>\r\n</catalogs>\r\n"},
        {"root without catalogues", "<anything><other module=\"1\"/></anything>",
         [](const CCatModules& m) { EXPECT_TRUE(m.empty()); }, nullptr},
        {"scattered modules come back together",
         "<catalogs><catalog module=\"1\" name=\"a\"/><catalog module=\"0\" name=\"b\"/><catalog module=\"1\" name=\"c\"/></catalogs>",
         [](const CCatModules& m) {
             // Modules are ordered by first appearance, here 1 and then 0. The later "c" joins "a"
             // in the first module, so a save writes a, c, b although the file had a, b, c.
             ASSERT_EQ(m.size(), 2u);
             EXPECT_EQ(m[0]->m_nModule, 1);
             ASSERT_EQ(m[0]->m_arCatalogs.size(), 2u);
             EXPECT_EQ(m[0]->m_arCatalogs[1].m_sName, "c");
         },
         "<catalogs>\r\n"
         "\t<catalog module=\"1\" name=\"a\" path=\"\" ext=\"\" excludeext=\"\" flags=\"0\" protected=\"0\" showloginonly=\"0\" password=\"\" />\r\n"
         "\t<catalog module=\"1\" name=\"c\" path=\"\" ext=\"\" excludeext=\"\" flags=\"0\" protected=\"0\" showloginonly=\"0\" password=\"\" />\r\n"
         "\t<catalog module=\"0\" name=\"b\" path=\"\" ext=\"\" excludeext=\"\" flags=\"0\" protected=\"0\" showloginonly=\"0\" password=\"\" />\r\n"
         "</catalogs>\r\n"},
        {"module kinds: general, 7, a word",
         "<catalogs><catalog module=\"{X}\" name=\"g\" scantype=\"1\"/><catalog module=\"7\" name=\"s\" scantype=\"1\"/>"
         "<catalog module=\"word\" name=\"w\"/></catalogs>",
         [](const CCatModules& m) {
             // An id in braces gives a general module that keeps the text, a number is kept even
             // if it is 7, and a plain word falls back to videos, which is written back as "0".
             ASSERT_EQ(m.size(), 3u);
             EXPECT_EQ(m[0]->m_nModule, CCatModule::modGeneral);
             EXPECT_EQ(m[0]->m_sModuleId, "{X}");
             EXPECT_EQ(m[0]->m_arCatalogs[0].m_nScanType, 1);
             EXPECT_EQ(m[1]->m_nModule, 7);
             // The file has scantype="1" here too, but it is read only for a general module, so
             // the record keeps 0 and the save writes no scantype.
             EXPECT_EQ(m[1]->m_arCatalogs[0].m_nScanType, 0);
             EXPECT_EQ(m[2]->m_nModule, CCatModule::modVideos);
         },
         "<catalogs>\r\n"
         "\t<catalog module=\"{X}\" name=\"g\" path=\"\" ext=\"\" excludeext=\"\" skipdirs=\"\" flags=\"0\" scantype=\"1\" showdirimage=\"1\" infoext=\"\" protected=\"0\" showloginonly=\"0\" password=\"\" />\r\n"
         "\t<catalog module=\"7\" name=\"s\" path=\"\" ext=\"\" excludeext=\"\" flags=\"0\" protected=\"0\" showloginonly=\"0\" password=\"\" />\r\n"
         "\t<catalog module=\"0\" name=\"w\" path=\"\" ext=\"\" excludeext=\"\" flags=\"0\" protected=\"0\" showloginonly=\"0\" password=\"\" />\r\n"
         "</catalogs>\r\n"},
        {"built-in showdirimage, protected 2, lower-case hex",
         "<catalogs><catalog module=\"2\" name=\"p\" protected=\"2\" showloginonly=\"1\" password=\"c4c7\"/></catalogs>",
         [](const CCatModules& m) {
             // The entry has no showdirimage, so the default of true stays. The "2" in protected
             // does not count as set, and the hex digits c4c7 give the same password as C4C7.
             const CCatRec& c = m[0]->m_arCatalogs[0];
             EXPECT_TRUE(c.m_bShowDirImage);
             EXPECT_FALSE(c.m_bProtected);
             EXPECT_TRUE(c.m_bShowLoginOnly);
             EXPECT_EQ(c.m_sPassword, ReadStoredPassword("C4C7"));
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = freshFolder();
        // With a null file nothing is written, and the folder that was just emptied stands for a
        // first start.
        if (c.file) plat::writeFileAtomic(plat::joinPath(dir, "Catalogs.xml"), c.file);
        CCatModules mods;
        mods.Load(dir);
        // A failed ASSERT inside a check leaves only that lambda, so the loop still goes on to the
        // save.
        c.check(mods);
        if (!c.savedAgain) continue;
        ASSERT_TRUE(SaveCatalogs(mods, dir));
        EXPECT_EQ(fileIn(dir), c.savedAgain);
    }
}

// Saves and loads several times over, because escaping a text twice or scrambling a password once
// too often would change the result with every round.
TEST(CatalogsFile, TextsAndPasswordsSurviveSavesAndLoads) {
    // Holds the characters that have a special meaning in XML, both kinds of quotes included.
    const std::string special = "a&b<c>d\"e'f";
    const std::string high = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC";  // UTF-8 with bytes of 128 and above
    // The key byte XOR itself is 0, so the scrambled password has a zero byte in the middle; code
    // that treated it as a C string would lose the "y".
    const std::string key = std::string("x") + static_cast<char>(0xA5) + "y";  // the key byte inside
    CCatModules mods;
    auto m = std::make_unique<CCatModule>();
    // Only a general module writes skip folders, scan type, folder image and info extension, so
    // all fields can be compared after loading.
    m->m_nModule = CCatModule::modGeneral;
    m->m_sModuleId = "{M}";
    // The four records differ only in the password, the last of which is empty.
    for (const std::string& pw : {special, high, key, std::string()}) {
        CCatRec c = rec(special + high, special + ";/b", special);
        c.m_sSkipDirs = special;
        c.m_sExcludeExt = high;
        c.m_sInfoExt = special;
        c.m_sPassword = pw;
        c.m_bProtected = true;
        c.m_bShowDirImage = false;
        m->m_arCatalogs.push_back(c);
    }
    mods.push_back(std::move(m));
    const std::string dir = freshFolder();
    // The same object is loaded four times, so the single module and the equal catalogues at the
    // end also show that a load replaces the old content and does not add to it.
    CCatModules cur;
    ASSERT_TRUE(SaveCatalogs(mods, dir));
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(cur.Load(dir));
        ASSERT_TRUE(SaveCatalogs(cur, dir));
    }
    ASSERT_TRUE(cur.Load(dir));
    ASSERT_EQ(cur.size(), 1u);
    EXPECT_EQ(cur[0]->m_arCatalogs, mods[0]->m_arCatalogs);
    // Exactly two hex digits a password byte, the key byte as "00".
    const std::string text = fileIn(dir);
    EXPECT_NE(text.find("password=\"" + MakeStoredPassword(special) + "\""), std::string::npos);
    EXPECT_EQ(MakeStoredPassword(special).size(), special.size() * 2);
    // The key byte is the second character, so its two digits start at position 2.
    EXPECT_EQ(MakeStoredPassword(key).substr(2, 2), "00");
    EXPECT_EQ(MakeStoredPassword(high).size(), high.size() * 2);
}

// The text breaks off inside a tag, so it cannot be parsed. The file must then be moved away with
// its content unchanged, which leaves the name free for the next save.
TEST(CatalogsFile, BrokenFileIsKeptAsideBeforeANewOneIsWritten) {
    const std::string dir = freshFolder();
    const std::string broken = "<catalogs><catalog module=\"1\" name=\"kept\"";
    plat::writeFileAtomic(plat::joinPath(dir, "Catalogs.xml"), broken);
    CCatModules mods;
    std::string aside;
    EXPECT_FALSE(LoadCatalogs(mods, dir, &aside));
    EXPECT_TRUE(mods.empty());
    ASSERT_FALSE(aside.empty());
    EXPECT_NE(aside.find("Catalogs.xml.bad-"), std::string::npos);
    EXPECT_EQ(plat::readFile(aside).value_or(""), broken);
    EXPECT_FALSE(plat::fileExists(plat::joinPath(dir, "Catalogs.xml")));
    // A missing file is no fault: nothing is kept aside.
    EXPECT_FALSE(LoadCatalogs(mods, dir, &aside));
    EXPECT_TRUE(aside.empty());
}

TEST(CatalogsFile, RecordedTVListResetAndCleanNames) {
    const std::string dir = freshFolder();
    plat::writeFileAtomic(plat::joinPath(dir, "Catalogs.xml"),
                          "<catalogs><catalog module=\"3\" name=\"TV\" path=\"/r1;/r2\"/><catalog module=\"0\" name=\"M\"/>"
                          "<catalog module=\"3\" name=\"News &amp; more\" path=\"/r3\"/></catalogs>");
    // Only entries of module 3 are returned, in file order, as pairs of name and path; "M" of
    // module 0 is left out. The path list stays one text and is not split at the semicolon.
    const auto tv = LoadRecordedTVCatalogs(dir);
    ASSERT_EQ(tv.size(), 2u);
    EXPECT_EQ(tv[0], std::make_pair(std::string("TV"), std::string("/r1;/r2")));
    EXPECT_EQ(tv[1].first, "News & more");
    // This call empties the same folder as dir, which is fine because tv already holds its
    // results.
    EXPECT_TRUE(LoadRecordedTVCatalogs(freshFolder()).empty());

    plat::Profile p;
    // Each value differs from what a reset writes, so a reset cannot be mistaken for a value left
    // alone.
    p.writeInt("Settings", "MusicCatIndex", 4);
    p.writeString("Settings", "MusicFilterName", "x");
    p.writeInt("Settings", "VideosCatIndex", 3);
    p.writeInt("Settings", "VideosSortAcc", 0);
    // The number selects the module: 2 leaves the music settings alone, 1 resets music but not
    // videos, and 0 resets videos.
    ResetBrowseSettings(p, 2);
    EXPECT_EQ(p.getInt("Settings", "MusicCatIndex", -1), 4);
    ResetBrowseSettings(p, 1);
    EXPECT_EQ(p.getInt("Settings", "MusicCatIndex", -1), 0);
    EXPECT_EQ(p.getString("Settings", "MusicFilterName", "?"), "");
    // This setting was not written above, so reading 0 and not -1 shows that the reset creates it.
    EXPECT_EQ(p.getInt("Settings", "MusicRowIndex", -1), 0);
    EXPECT_EQ(p.getInt("Settings", "VideosCatIndex", -1), 3);
    ResetBrowseSettings(p, 0);
    EXPECT_EQ(p.getInt("Settings", "VideosCatIndex", -1), 0);
    // The sort direction goes back to 1, unlike the indexes, which go back to 0.
    EXPECT_EQ(p.getInt("Settings", "VideosSortAcc", -1), 1);

    // Each character that is not allowed becomes one space, and spaces at both ends are removed.
    // The two names together cover nine such characters.
    EXPECT_EQ(CleanFileName(" My:Movie*Name "), "My Movie Name");
    EXPECT_EQ(CleanFileName("a\"b\\c/d?e>f<g|h"), "a b c d e f g h");
}

} // namespace
