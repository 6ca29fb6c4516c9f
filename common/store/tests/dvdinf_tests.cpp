// The movie information file as the movie library, the collection import and the players
// read and write it.
#include <gtest/gtest.h>

#include "ndx_test.h"
#include "plat/base.h"
#include "store/dvdinf.h"

namespace {

// FindDvdInfoFile looks through a whole folder, so files from an earlier run would change its
// answer. The folder is therefore emptied first and belongs to one test.
std::string freshDvdInfFolder() {
    std::string dir = plat::joinPath(ndx::test::home(),
                                     std::string("dvdinf-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    plat::removeTree(dir);
    plat::makeFolders(dir);
    return dir;
}

TEST(DvdInf, EditedFileInItsDeclaredEncodingReadsEveryField) {
    const std::string dir = freshDvdInfFolder();
    // An edited file: ISO-8859-1 bytes under a declaration, plus an element the reader
    // does not know.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
        "<DVD><Title>Am\xE9lie</Title><Overview>A caf\xE9.</Overview><Studio>X</Studio>"
        "<Genres><Genre>Comedy</Genre><Genre>Romance</Genre></Genres>"
        "<Actors><Actor><FirstName>Ana</FirstName><LastName>Tou</LastName><Role>Lead</Role></Actor></Actors>"
        "<Directors><Director><FirstName>Jean</FirstName><LastName>Pierre</LastName></Director></Directors>"
        "<Review><ReviewFilm>4</ReviewFilm><ReviewVideo>***</ReviewVideo></Review>"
        "<Rating>R</Rating><ProductionYear>2001</ProductionYear><Released>2002-03-04</Released>"
        "<RunningTime>122</RunningTime><Location>Shelf 2</Location></DVD>";
    const std::string path = plat::joinPath(dir, "Amelie.dvdinf");
    ASSERT_TRUE(plat::writeFileAtomic(path, text));
    CDvdInfo info;
    // The declaration decides how the bytes are read: the single byte E9 in the title and overview
    // arrives as the UTF-8 pair C3 A9.
    ASSERT_TRUE(ReadDvdInfo(path, &info));
    EXPECT_EQ(info.m_sTitle, "Am\xC3\xA9lie");
    EXPECT_EQ(info.m_sOverview, "A caf\xC3\xA9.");
    EXPECT_EQ(info.m_aGenres, (std::vector<std::string>{"Comedy", "Romance"}));
    // The sizes are asserted before the first element is used, as indexing an empty vector is
    // undefined.
    ASSERT_EQ(info.m_aActors.size(), 1u);
    EXPECT_EQ(info.m_aActors[0].m_sLastName, "Tou");
    EXPECT_EQ(info.m_aActors[0].m_sRole, "Lead");
    ASSERT_EQ(info.m_aDirectors.size(), 1u);
    EXPECT_EQ(info.m_aDirectors[0].m_sFirstName, "Jean");
    // Reviews stay text, since a file may hold a digit or a row of stars. Year and running time
    // are kept as text as well.
    EXPECT_EQ(info.m_sReviewFilm, "4");
    EXPECT_EQ(info.m_sReviewVideo, "***");
    EXPECT_EQ(info.m_sRating, "R");
    EXPECT_EQ(info.m_sProductionYear, "2001");
    EXPECT_EQ(info.m_sReleased, "2002-03-04");
    EXPECT_EQ(info.m_sRunningTime, "122");
    EXPECT_EQ(info.m_sLocation, "Shelf 2");
    // The shortcut that returns just the title has to agree with the full reader, including the
    // conversion to UTF-8.
    EXPECT_EQ(ReadDvdInfoTitle(path), "Am\xC3\xA9lie");

    // Written back: no declaration, nothing after the root, the same fields read back.
    const std::string copy = plat::joinPath(dir, "Copy.dvdinf");
    ASSERT_TRUE(WriteDvdInfo(copy, info));
    const std::string written = plat::readFile(copy).value_or("");
    EXPECT_EQ(written.rfind("<DVD><Title>", 0), 0u) << written;
    // "</DVD>" is six characters long, so this also rules out a line end after the root.
    EXPECT_EQ(written.substr(written.size() - 6), "</DVD>");
    EXPECT_NE(written.find("<Actor><FirstName>Ana</FirstName><LastName>Tou</LastName><Role>Lead</Role></Actor>"),
              std::string::npos);
    CDvdInfo back;
    ASSERT_TRUE(ReadDvdInfo(copy, &back));
    EXPECT_EQ(back.m_sTitle, info.m_sTitle);
    EXPECT_EQ(back.m_aGenres, info.m_aGenres);
    EXPECT_EQ(back.m_sReviewVideo, "***");
    EXPECT_EQ(back.m_sLocation, "Shelf 2");
}

TEST(DvdInf, SparseRecordWritesOnlyWhatItHolds) {
    CDvdInfo info;
    info.m_sTitle = "News : <Late> & more";
    info.m_sRunningTime = "30";
    // The role is left empty on purpose. Inside an actor it is still written, as <Role/>, while an
    // empty field of the record itself leaves no element.
    info.m_aActors.push_back({"A", "B", ""});
    // The order of the elements is fixed by the writer: the running time was set before the actor
    // and still comes after it.
    EXPECT_EQ(DvdInfoXml(info),
              "<DVD><Title>News : &lt;Late&gt; &amp; more</Title>"
              "<Actors><Actor><FirstName>A</FirstName><LastName>B</LastName><Role/></Actor></Actors>"
              "<RunningTime>30</RunningTime></DVD>");
}

TEST(DvdInf, BrokenMissingOrForeignFilesGiveAnEmptyRecord) {
    const std::string dir = freshDvdInfFolder();
    CDvdInfo info;
    // A value from an earlier read, which a failed read must not leave behind.
    info.m_sTitle = "stale";
    EXPECT_FALSE(ReadDvdInfo(plat::joinPath(dir, "none.dvdinf"), &info));
    EXPECT_TRUE(info.m_sTitle.empty());
    info.m_sTitle = "stale";
    // The title has begun when the text breaks off, yet nothing of it is kept.
    EXPECT_FALSE(ParseDvdInfo("<DVD><Title>cut", &info));
    EXPECT_TRUE(info.m_sTitle.empty());
    // Well-formed, but the root is not DVD, so it is refused.
    EXPECT_FALSE(ParseDvdInfo("<Info><Title>x</Title></Info>", &info));
    // An empty DVD element is a success: the result tells whether the root was found, not whether
    // there was anything in it.
    EXPECT_TRUE(ParseDvdInfo("<DVD></DVD>", &info));
    EXPECT_EQ(ReadDvdInfoTitle(plat::joinPath(dir, "none.dvdinf")), "");
}

TEST(DvdInf, PathsBesideAMovie) {
    struct Case {
        const char* movie;
        const char* info;
    };
    // Just the last extension is replaced, so "Heat.part1.avi" keeps "part1". The dot in "Fil.ms"
    // belongs to a folder, which leaves that movie without an extension and gives an empty path.
    // Backslash paths work too.
    const Case cases[] = {
        {"/v/Films/Heat.mkv", "/v/Films/Heat.dvdinf"},
        {"/v/Films/Heat.part1.avi", "/v/Films/Heat.part1.dvdinf"},
        {"/v/Fil.ms/NoExtension", ""},
        {"C:\\Films\\Heat.mpg", "C:\\Films\\Heat.dvdinf"},
    };
    for (const Case& c : cases) EXPECT_EQ(DvdInfoPathFor(c.movie), c.info) << c.movie;

    const std::string dir = freshDvdInfFolder();
    // A folder without an information file gives an empty string.
    EXPECT_EQ(FindDvdInfoFile(dir), "");
    plat::makeFolders(plat::joinPath(dir, "a.dvdinf"));  // a folder never counts
    // The later name is written first, so a search that went by age and not by name would be
    // caught.
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(dir, "z.dvdinf"), "<DVD/>"));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(dir, "m.dvdinf"), "<DVD/>"));
    // Of the three names "a" comes first but is a folder, so "m" is chosen before "z".
    EXPECT_EQ(FindDvdInfoFile(dir), plat::joinPath(dir, "m.dvdinf"));
}

} // namespace
