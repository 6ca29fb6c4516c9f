// The music outputs file, the DVD collection's catalogue and disc lists, and the import of
// a DVD Profiler export into the collection.
#include <gtest/gtest.h>

#include "ndx_test.h"
#include "plat/base.h"
#include "store/audiodevdefs.h"
#include "store/dvdcatalog.h"
#include "store/dvdinf.h"

namespace {

// A leftover catalogue or disc list would change what an import writes, so the folder of the
// running test is deleted and made anew.
std::string freshDvdCatalogFolder() {
    std::string dir = plat::joinPath(ndx::test::home(),
                                     std::string("dvdcat-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    plat::removeTree(dir);
    plat::makeFolders(dir);
    return dir;
}

TEST(AudioDevDefs, RoundTripBytesAndDamagedFiles) {
    const std::string dir = freshDvdCatalogFolder();
    const std::vector<CAudioDevDef> list = {{"Null Output", "Kitchen", true}, {"HDMI \xC3\xA9", "", false}};
    const std::string path = AudioDevDefsPath(dir);
    ASSERT_TRUE(WriteAudioDevDefs(path, list));
    const std::string bytes = plat::readFile(path).value_or("");
    // A four-byte count, low byte first, then per entry the device, the name and one byte for the
    // use flag. Each string follows a length in bytes, not letters: "HDMI \xC3\xA9" is 5 + 2 = 7.
    // The two zero bytes at the end are an empty name and a cleared flag. Parts with zero bytes
    // need the constructor that takes a length, as a plain literal would end at the first zero.
    EXPECT_EQ(bytes, std::string("\x02\x00\x00\x00", 4) + "\x0BNull Output" + "\x07Kitchen" + std::string("\x01", 1) +
                         "\x07HDMI \xC3\xA9" + std::string("\x00\x00", 2));
    std::vector<CAudioDevDef> back;
    ASSERT_TRUE(ReadAudioDevDefs(path, &back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].m_sName, "Kitchen");
    EXPECT_TRUE(back[0].m_bUse);
    EXPECT_EQ(back[1].m_sDevice, "HDMI \xC3\xA9");
    EXPECT_FALSE(back[1].m_bUse);

    // Cut in the second entry, or a string length beyond the file: the first entry stays.
    for (const std::string& damaged : {bytes.substr(0, bytes.size() - 3),
                                       std::string("\x02\x00\x00\x00", 4) + "\x01" "A" "\x01" "B" "\x01" "\xFF\xFE\xFF\xFF\xFF"}) {
        // Both texts announce two entries. The first one lacks its last three bytes, so the second
        // device name claims 7 bytes and finds 6.
        ASSERT_TRUE(plat::writeFileAtomic(path, damaged));
        EXPECT_FALSE(ReadAudioDevDefs(path, &back));
        // One entry on both rounds, so a read starts from an empty list and does not add to the
        // entries of the call before.
        ASSERT_EQ(back.size(), 1u);
    }
    EXPECT_FALSE(ReadAudioDevDefs(plat::joinPath(dir, "none.dat"), &back));
    EXPECT_TRUE(back.empty());
}

TEST(DvdCatalog, TextLoadAndDiskIds) {
    const std::string dir = freshDvdCatalogFolder();
    const std::vector<CMovieLink> links = {{{"11l", "22l"}, "Bob's <\"Best\"> & Co\\Bob's.dvdinf"}, {{}, "X\\X.dvdinf"}};
    // Keys are joined with a semicolon, and all five special characters are escaped in the
    // attribute. The backslash between folder and file stays as it is, and no declaration is
    // written.
    EXPECT_EQ(CatalogXmlText(links),
              "<varnex>\r\n"
              "\t<dvdkeys keys=\"11l;22l\" info=\"Bob&apos;s &lt;&quot;Best&quot;&gt; &amp; Co\\Bob&apos;s.dvdinf\"/>\r\n"
              "\t<dvdkeys keys=\"\" info=\"X\\X.dvdinf\"/>\r\n"
              "</varnex>\r\n");
    ASSERT_TRUE(SaveCatalogXml(dir, links));
    std::vector<CMovieLink> back;
    ASSERT_TRUE(LoadCatalogXml(dir, &back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].m_aKeys, links[0].m_aKeys);
    EXPECT_EQ(back[0].m_sInfo, links[0].m_sInfo);
    // An empty keys attribute gives no keys at all, not a list with one empty key.
    EXPECT_TRUE(back[1].m_aKeys.empty());

    const std::string ids = plat::joinPath(dir, "diskids.dat");
    // Spaces around an id are trimmed and blank lines skipped, whether lines end in CR LF, LF or a
    // stray CR, so two ids remain.
    ASSERT_TRUE(plat::writeFileAtomic(ids, "  123l \r\n\r\n456l\n\r"));
    EXPECT_EQ(ReadDiskIds(ids), (std::vector<std::string>{"123l", "456l"}));
    ASSERT_TRUE(SaveDiskIds(ids, {"1l", "2l"}));
    // The last id gets its line end too.
    EXPECT_EQ(plat::readFile(ids).value_or(""), "1l\r\n2l\r\n");
    EXPECT_TRUE(ReadDiskIds(plat::joinPath(dir, "none.dat")).empty());
}

// Builds a small export, the cover images that belong to it and an empty collection. Each test
// gets a new copy and may change any of it.
class DvdProfiler : public ::testing::Test {
protected:
    void SetUp() override {
        dir = freshDvdCatalogFolder();
        collection = plat::joinPath(dir, "Collection");
        profiler = plat::joinPath(dir, "DVD Profiler");
        plat::makeFolders(collection);
        plat::makeFolders(plat::joinPath(profiler, "Images"));
        // A cover is named by the DVD's id plus "f.jpg", and its content names the id again, so a
        // test can tell whose cover was copied. E5 gets none.
        for (const char* id : {"A1", "B2", "C3", "D4"})
            plat::writeFileAtomic(plat::joinPath(profiler, std::string("Images/") + id + "f.jpg"), std::string("jpeg ") + id);
        exportFile = plat::joinPath(dir, "collection.xml");
        // Three of the seven records can be imported: A1, B2 and C3. The others have an empty id,
        // a title with no usable character, the title "..", and an id that holds a path.
        plat::writeFileAtomic(
            exportFile,
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Collection>"
            "<DVD><ID>A1</ID><Title>Star: Bob's Tale</Title><Overview>Caf\xE9</Overview></DVD>"
            "<DVD><ID>B2</ID><Title>  Heat  </Title></DVD>"
            "<DVD><ID>C3</ID><Title>Heat?</Title></DVD>"
            "<DVD><ID></ID><Title>No Id</Title></DVD>"
            "<DVD><ID>D4</ID><Title>:*?</Title></DVD>"
            "<DVD><ID>E5</ID><Title>..</Title></DVD>"
            "<DVD><ID>../../x</ID><Title>Escape</Title></DVD>"
            "</Collection>");
    }
    std::string dir, collection, profiler, exportFile;
};

TEST_F(DvdProfiler, ImportWritesFoldersCoversInformationAndCatalogue) {
    // The folder and its disc ids exist before the import, so the catalogue has keys to pick up
    // for "Heat" and none for the other title.
    plat::makeFolders(plat::joinPath(collection, "Heat"));
    plat::writeFileAtomic(plat::joinPath(collection, "Heat/diskids.dat"), "100l\r\n200l\r\n");
    // An earlier catalogue's line for a folder the export does not hold goes.
    SaveCatalogXml(collection, {{{"9l"}, "Gone\\Gone.dvdinf"}});

    const CDvdProfilerImport r = ImportDvdProfiler(exportFile, collection, profiler);
    ASSERT_TRUE(r.loaded);
    EXPECT_TRUE(r.catalogWritten);
    // Skipped records are reported by title and in the order of the export.
    EXPECT_EQ(r.skipped, (std::vector<std::string>{"No Id", ":*?", "..", "Escape"}));
    // The folder name is the title without characters a file name cannot hold and without outer
    // spaces: "Star: Bob's Tale" loses its colon, and both "  Heat  " and "Heat?" become "Heat".
    // Each imported DVD gets its own line, so the shared folder is listed twice with the same
    // keys.
    const std::string expected =
        "<varnex>\r\n"
        "\t<dvdkeys keys=\"\" info=\"Star Bob&apos;s Tale\\Star Bob&apos;s Tale.dvdinf\"/>\r\n"
        "\t<dvdkeys keys=\"100l;200l\" info=\"Heat\\Heat.dvdinf\"/>\r\n"
        "\t<dvdkeys keys=\"100l;200l\" info=\"Heat\\Heat.dvdinf\"/>\r\n"
        "</varnex>\r\n";
    EXPECT_EQ(plat::readFile(CatalogXmlPath(collection)).value_or(""), expected);
    const std::string star = plat::joinPath(collection, "Star Bob's Tale");
    EXPECT_EQ(plat::readFile(star + "/Star Bob's Tale.jpg").value_or(""), "jpeg A1");
    // The two "Heat" DVDs share the folder; the first one's cover and information stay.
    EXPECT_EQ(plat::readFile(collection + "/Heat/Heat.jpg").value_or(""), "jpeg B2");
    CDvdInfo info;
    ASSERT_TRUE(ReadDvdInfo(star + "/Star Bob's Tale.dvdinf", &info));
    // The information file keeps the title with its colon, since just the folder and file names
    // are cleaned.
    EXPECT_EQ(info.m_sTitle, "Star: Bob's Tale");
    EXPECT_EQ(info.m_sOverview, "Caf\xC3\xA9");
    const std::string infoText = plat::readFile(star + "/Star Bob's Tale.dvdinf").value_or("");
    EXPECT_EQ(infoText.rfind("<DVD>", 0), 0u);
    EXPECT_NE(plat::readFile(collection + "/Heat/Heat.dvdinf").value_or("").find("<ID>B2</ID>"), std::string::npos);
    // Nothing outside the collection, no folder for the skipped titles.
    EXPECT_FALSE(plat::fileExists(plat::joinPath(dir, "...jpg")));
    EXPECT_FALSE(plat::folderExists(plat::joinPath(collection, "Escape")));
    // Used as a folder name, the title ".." would give Collection/../...dvdinf, which lands in
    // dir, one level above the collection. That is the place checked here.
    EXPECT_FALSE(plat::fileExists(plat::joinPath(dir, "...dvdinf")));

    // Again: the files of the first import stay, the catalogue has the same lines.
    plat::writeFileAtomic(star + "/Star Bob's Tale.dvdinf", "<DVD><Title>Edited</Title></DVD>");
    // The source cover now differs from the copy, so "jpeg A1" below shows that an existing cover
    // is not copied again.
    plat::writeFileAtomic(plat::joinPath(profiler, "Images/A1f.jpg"), "new cover");
    ImportDvdProfiler(exportFile, collection, profiler);
    EXPECT_EQ(ReadDvdInfoTitle(star + "/Star Bob's Tale.dvdinf"), "Edited");
    EXPECT_EQ(plat::readFile(star + "/Star Bob's Tale.jpg").value_or(""), "jpeg A1");
    // The title was edited to "Edited", but the line is the same as before, because the catalogue
    // is built from the export and not from the information files.
    EXPECT_EQ(plat::readFile(CatalogXmlPath(collection)).value_or(""), expected);
}

TEST_F(DvdProfiler, AnExportThatDoesNotLoadLeavesTheCatalogue) {
    SaveCatalogXml(collection, {{{"9l"}, "Kept\\Kept.dvdinf"}});
    // Compared as bytes later on, so even rewriting the same links in another form would be
    // noticed.
    const std::string before = plat::readFile(CatalogXmlPath(collection)).value_or("");
    plat::writeFileAtomic(exportFile, "<Collection><DVD>");
    EXPECT_FALSE(ImportDvdProfiler(exportFile, collection, profiler).loaded);
    EXPECT_FALSE(ImportDvdProfiler(plat::joinPath(dir, "missing.xml"), collection, profiler).loaded);
    EXPECT_EQ(plat::readFile(CatalogXmlPath(collection)).value_or(""), before);
    // A missing cover copies nothing and the DVD is still imported.
    plat::writeFileAtomic(exportFile, "<Collection><DVD><ID>Z9</ID><Title>Solo</Title></DVD></Collection>");
    // Z9 has no image in the Images folder. The import also replaces the catalogue kept so far,
    // now that the export loads.
    const CDvdProfilerImport r = ImportDvdProfiler(exportFile, collection, profiler);
    ASSERT_EQ(r.links.size(), 1u);
    EXPECT_FALSE(plat::fileExists(collection + "/Solo/Solo.jpg"));
    EXPECT_TRUE(plat::fileExists(collection + "/Solo/Solo.dvdinf"));
}

} // namespace
