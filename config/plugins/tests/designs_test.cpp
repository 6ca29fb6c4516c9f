// Installed designs: Designs.xml written here and read by the shell's reader, the page's
// reconciliation with the folders, and design packages installed from zip archives.
#include <gtest/gtest.h>

#include <filesystem>

#include "confplugins/Designs.h"
#include "page_steps.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "ui_env.h"
#include "zip_fixture.h"

using namespace plat;
using namespace conftest;
namespace fs = std::filesystem;

namespace {

DialogTemplate DesignsHostTemplate() { return conftest::hostTemplate("Host", 460, 320); }

// A small root design file with one include. The text in more goes into the start tag as it
// stands, so it must begin with a space.
std::string Root(const std::string& name, const std::string& version, const std::string& more = {}) {
    return "<design name=\"" + name + "\" version=\"" + version + "\"" + more + "><include file=\"parts\\views.xml\"/></design>";
}

// Runs the designs page inside a modeless host dialog, with data and packages below the test home.
// Questions and messages go to answers, which replies in place of a user and records the texts
// shown.
class DesignsPage : public ::testing::Test {
protected:
    void SetUp() override {
        data = joinPath(ndx::test::home(), "data");
        pkgs = joinPath(ndx::test::home(), "pkgs");
        fs::create_directories(data);
        fs::create_directories(pkgs);
        ASSERT_TRUE(host.createModeless(kNoWindow));
        answers.question = IDYES;  // a page's questions, unless a test queues No
        setAnswerSource(&answers);
    }
    void TearDown() override {
        setAnswerSource(nullptr);
        // The page goes here, while the host window it was created in still exists.
        page.reset();
    }
    // Sets the data folder before CreatePage, so that the page reads the test's files. A second
    // call replaces the page, which is how a test reopens it.
    void open() {
        page = std::make_unique<CDesigns>(host.handle());
        page->m_sDataFolder = data;
        ASSERT_TRUE(page->CreatePage());
    }
    std::string package(const std::string& file, const std::vector<ZipEntry>& entries) {
        const std::string p = joinPath(pkgs, file);
        // EXPECT and not ASSERT, because a fatal assertion can be used only in a function that
        // returns void.
        EXPECT_TRUE(writeZip(p, entries));
        return p;
    }
    ListView* list() { return page->controlAs<ListView>(CDesigns::IDC_LIST); }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int r = 0; r < list()->getItemCount(); ++r)
            out.push_back(list()->getItemText(r, 0) + "|" + list()->getItemText(r, 1) + "|" + list()->getItemText(r, 2) +
                          "|" + list()->getItemText(r, 3) + (list()->getCheck(r) ? "|on" : "|off"));
        return out;
    }
    std::vector<std::string> folders() {
        std::vector<std::string> out;
        for (const DirEntry& e : listFolder(joinPath(data, "Designs")))
            if (e.isFolder) out.push_back(e.name);
        return out;
    }

    Dialog host{DesignsHostTemplate()};
    std::unique_ptr<CDesigns> page;
    conftest::Answers answers;
    std::string data, pkgs;
};

TEST(DesignsXml, WrittenHereReadByTheShellsReader) {
    const std::string path = joinPath(ndx::test::home(), "Designs.xml");
    CDesignRecs recs;
    ASSERT_TRUE(recs.SaveDesignsXml(path));
    EXPECT_EQ(*readFile(path), "<designs/>");
    // Whole, zero and fractional versions show that the text is kept short: 1.0f is written as "1"
    // and 1.1f as "1.1". The zero version is also the one disabled record.
    for (float v : {1.0f, 0.0f, 2.5f, 1.1f}) {
        auto r = std::make_unique<CDesignRec>();
        r->m_sId = "{ID}";
        r->m_sName = "N<&>\"";
        r->m_sDirName = "dir";
        r->m_sPath = "dir\\design.xml";
        r->m_fVersion = v;
        r->m_bEnabled = v != 0.0f;
        recs.push_back(std::move(r));
    }
    ASSERT_TRUE(recs.SaveDesignsXml(path));
    const std::string text = *readFile(path);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("<design id=\"{ID}\" name=\"N&lt;&amp;&gt;&quot;\" dirname=\"dir\" desc=\"\" "
                        "path=\"dir\\design.xml\" copyright=\"\" version=\"1\" enabled=\"1\"/>"),
              std::string::npos);
    for (const char* v : {"version=\"0\" enabled=\"0\"", "version=\"2.5\"", "version=\"1.1\""})
        EXPECT_NE(text.find(v), std::string::npos) << v;
    CDesignRecs back;
    ASSERT_TRUE(back.LoadDesignsXml(path));
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0]->m_sName, "N<&>\"");
    // Numbers count from 1 in file order, so the record at index 3 has number 4.
    EXPECT_EQ(back[3]->m_nNumber, 4);
    EXPECT_FLOAT_EQ(back[1]->m_fVersion, 0.0f);  // a 0 in the file stays 0
    EXPECT_FLOAT_EQ(back[3]->m_fVersion, 1.1f);
    EXPECT_EQ(back[1]->m_bEnabled, 0);

    // The word "true" is not 1; missing attributes keep the defaults.
    ASSERT_TRUE(writeFileAtomic(path, "<x><design enabled='true' version='3abc'/><design/><other/></x>"));
    ASSERT_TRUE(back.LoadDesignsXml(path));
    // Two and not six: loading replaces the four records read before. The root's name does not
    // matter, and the element "other" is passed over.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->m_bEnabled, 0);
    // The leading number of "3abc" is taken and the rest ignored.
    EXPECT_FLOAT_EQ(back[0]->m_fVersion, 3.0f);
    EXPECT_EQ(back[1]->m_bEnabled, 1);
    EXPECT_FLOAT_EQ(back[1]->m_fVersion, 1.0f);
}

TEST_F(DesignsPage, InstallsPackagesAndRefusesWhatItMust) {
    open();
    EXPECT_FALSE(page->control(CDesigns::IDC_REMOVE)->isEnabled());
    // Mixes what archives may contain: an entry for a folder, a root file in capitals, and both
    // kinds of separator.
    const std::vector<ZipEntry> blue = {{"parts/", ""}, {"DESIGN.XML", Root("Blue", "1.5", " desc=\"Blue look\"")},
                                        {"parts\\views.xml", "<views/>"}, {"parts/img/a.png", "png"}};
    const std::string bluePkg = package("blue.nds", blue);
    ASSERT_TRUE(page->InstallPackage(bluePkg));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Blue|Blue look|1.5||on"}));  // Copyright shown only on reopening
    // The folder name joins name and version, with the point made an underscore: "Blue" and "1.5"
    // give "Blue1_5".
    EXPECT_EQ(folders(), (std::vector<std::string>{"Blue1_5"}));
    EXPECT_EQ(*readFile(joinPath(data, "Designs/Blue1_5/parts/img/a.png")), "png");
    EXPECT_TRUE(fileExists(joinPath(data, "Designs/Blue1_5/DESIGN.XML")));
    const CDesignRec& r = *page->m_designs[0];
    // The record has the root's name in lower case although the file on disk keeps its capitals,
    // so finding it depends on a lookup that ignores case.
    EXPECT_EQ(r.m_sPath, "Blue1_5\\design.xml");
    EXPECT_EQ(r.m_sCopyright, "Unknown");
    // The length of a GUID in braces: 32 digits, 4 hyphens and 2 braces.
    EXPECT_EQ(r.m_sId.size(), 38u);
    EXPECT_FALSE(fileExists(joinPath(data, "Designs.xml")));  // only Apply writes it

    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        const char* message;  // nullptr: installs
    };
    // The cases run in this order on one page, and later ones build on earlier ones: "collision"
    // needs the folder Blue2 that "other version" made. In "big root" 16u << 20 is 16777216, so
    // the padding alone takes the file past 16 MiB.
    const std::vector<Case> cases = {
        {"twice", blue, "This design is already registered."},
        {"other version", {{"design.xml", Root("Blue", "2")}}, nullptr},
        {"root in a folder", {{"sub/design.xml", Root("Sub", "1")}}, "Root design file was not found."},
        {"malformed root", {{"design.xml", "<design name='x'"}, {"a.txt", "a"}}, "Invalid root design file."},
        {"parent step", {{"design.xml", Root("Evil", "1")}, {"../x", "x"}}, "Cannot open the design archive."},
        {"absolute", {{"design.xml", Root("Evil", "2")}, {"/tmp/x", "x"}}, "Cannot open the design archive."},
        {"link", {{"design.xml", Root("Evil", "3")}, {"l", "/etc", ZipEntry::Link}}, "Cannot open the design archive."},
        {"damaged entry", {{"design.xml", Root("Bad", "1")}, {"a.txt", "abc", ZipEntry::BadCrc}},
         "Cannot open the design archive."},
        {"big root", {{"design.xml", Root("Big", "1") + std::string((16u << 20) + 1, ' ')}}, "Invalid root design file."},
        {"collision", {{"design.xml", Root(" Blue", "2")}}, nullptr},
        {"no name", {{"design.xml", "<design/>"}}, nullptr},
        {"nothing left", {{"design.xml", "<design name='?\?\?' version='0'/>"}}, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Cleared for each case, so that the comparison below sees the messages of this package
        // only.
        answers.texts.clear();
        const bool ok = page->InstallPackage(package("p" + std::to_string(++n) + ".zip", c.entries));
        EXPECT_EQ(ok, c.message == nullptr) << c.what;
        if (c.message) {
            EXPECT_EQ(answers.texts, std::vector<std::string>{c.message}) << c.what;
        }
    }
    EXPECT_FALSE(page->InstallPackage(joinPath(pkgs, "missing.zip")));
    EXPECT_EQ(answers.texts.back(), "Cannot open the design archive.");
    EXPECT_FALSE(fileExists(joinPath(ndx::test::home(), "x")));
    // Refused and failed packages left no folder behind.
    EXPECT_EQ(folders(), (std::vector<std::string>{"1", "Blue1_5", "Blue2", "Blue2_1", "Design1"}));
    // The first package and the four cases without a message.
    ASSERT_EQ(page->m_designs.size(), 5u);
    EXPECT_EQ(page->m_designs[2]->m_sDirName, "Blue2_1");  // " Blue" and "Blue" clean alike
    EXPECT_EQ(page->m_designs[3]->m_sName, "Design");
    EXPECT_EQ(page->m_designs[3]->m_sDesc, "Unknown");
    // A version of 0 in a package's root becomes 1, whereas a 0 in Designs.xml stays 0.
    EXPECT_FLOAT_EQ(page->m_designs[4]->m_fVersion, 1.0f);
    EXPECT_EQ(page->m_designs[4]->m_sDirName, "1");  // "???1" made safe
}

// A design folder already on disk (left by an earlier installation, not registered) may
// hold links. Entries are placed folder by folder: a link met by a later entry of a
// sub-folder already placed, or a sub-folder that is itself a link, still refuses the
// package, and nothing is written through the link.
TEST_F(DesignsPage, LinksInAFolderAlreadyThereAreNotFollowed) {
    const std::string outside = joinPath(ndx::test::home(), "outside");
    fs::create_directories(outside);
    // The text "theirs" shows later whether anything was written through a link.
    ASSERT_TRUE(writeFileAtomic(joinPath(outside, "b.png"), "theirs"));
    struct Case {
        const char* what;
        const char* link;    // below the design's folder, to outside
        const char* target;  // below outside
    };
    // An empty target makes the link lead to the outside folder itself; the other two lead to the
    // file in it.
    const Case cases[] = {
        {"file of a placed sub-folder", "parts/b.png", "b.png"},
        {"sub-folder", "more", ""},
        {"file at the top", "c.png", "b.png"},
    };
    for (const Case& c : cases) {
        // Name "Link" and version "1" give Link1, so the package is installed into the folder
        // prepared here.
        const std::string folder = joinPath(data, "Designs/Link1");
        fs::remove_all(folder);
        fs::create_directories(joinPath(folder, "parts"));
        fs::create_symlink(joinPath(outside, c.target), joinPath(folder, c.link));
        // No design is registered, so the name Link1 counts as free although the folder exists.
        CDesignRecs recs;
        std::string error;
        // The order is the point: parts/a.png places the sub-folder before parts/b.png meets the
        // link in it, and other/x.png is a new folder that has to be taken away again.
        const std::string pkg = package("link.zip", {{"design.xml", Root("Link", "1")},
                                                     {"parts/a.png", "a"},
                                                     {"other/x.png", "x"},
                                                     {"parts/b.png", "b"},
                                                     {"more/b.png", "b"},
                                                     {"c.png", "c"},
                                                     {"parts/z.png", "z"}});
        EXPECT_EQ(InstallDesignPackage(pkg, recs, data, error), nullptr) << c.what;
        EXPECT_EQ(error, "Cannot open the design archive.") << c.what;
        EXPECT_EQ(*readFile(joinPath(outside, "b.png")), "theirs") << c.what;
        // Still just b.png, so no entry was created through the link either.
        EXPECT_EQ(listFolder(outside).size(), 1u) << c.what;
        // What this installation made is taken away again; the folder and its link stay.
        EXPECT_FALSE(fileExists(joinPath(folder, "parts/a.png"))) << c.what;
        EXPECT_FALSE(fs::exists(joinPath(folder, "other"))) << c.what;
        EXPECT_TRUE(fs::is_symlink(joinPath(folder, c.link))) << c.what;
    }
}

TEST_F(DesignsPage, ReconcilesWithTheFoldersAndWritesOnApply) {
    // Designs.xml: one design whose folder has gone, one whose path differs in case.
    fs::create_directories(joinPath(data, "Designs/Kept"));
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Designs/Kept/design.xml"), Root("Kept", "1")));
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Designs.xml"),
                                "<designs><design id='{G}' name='Gone' dirname='Gone' path='Gone\\design.xml' enabled='1'/>"
                                "<design id='{K}' name='Kept' dirname='Kept' path='KEPT\\Design.xml' copyright='(c)' "
                                "version='1' enabled='1'/></designs>"));
    // A folder put there by hand, one without a readable root, and a loose file.
    fs::create_directories(joinPath(data, "Designs/Hand"));
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Designs/Hand/Design.xml"), "<skin name='Hand' version='0'/>"));
    fs::create_directories(joinPath(data, "Designs/Broken"));
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Designs/Broken/design.xml"), "<design"));
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Designs/loose.xml"), Root("Loose", "1")));
    open();
    // Gone has lost its folder and is dropped, and Kept is found despite the case of its path.
    // Hand is added unchecked, with "Unknown" for the missing texts and version 1 for its 0; its
    // root element is called skin, which is accepted. Broken and the loose file are not listed.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Kept||1|(c)|on", "Hand|Unknown|1|Unknown|off"}));
    EXPECT_EQ(page->m_designs[1]->m_sPath, "Hand\\design.xml");
    EXPECT_NE(page->m_designs[1]->m_sId, "");
    // Nothing written by opening.
    EXPECT_NE(readFile(joinPath(data, "Designs.xml"))->find("Gone"), std::string::npos);

    // Remove Kept (asked first), tick Hand, Apply.
    list()->setItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    page->OnListClick();
    EXPECT_TRUE(page->control(CDesigns::IDC_REMOVE)->isEnabled());
    // Holds one answer only: the first OnRemove gets No, and the second falls back to the Yes set
    // in SetUp.
    answers.queue = {IDNO};
    page->OnRemove();
    EXPECT_EQ(answers.texts, std::vector<std::string>{"Are you sure you want to remove the 'Kept' design ?"});
    EXPECT_EQ(page->m_designs.size(), 2u);
    page->OnRemove();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Hand|Unknown|1|Unknown|off"}));
    EXPECT_FALSE(page->control(CDesigns::IDC_REMOVE)->isEnabled());
    list()->setCheck(0, true);
    page->OnApply();
    CDesignRecs saved;
    saved.LoadDesignsXml(joinPath(data, "Designs.xml"));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->m_sName, "Hand");
    EXPECT_EQ(saved[0]->m_bEnabled, 1);
    // Removing a design ends its registration but leaves its folder.
    EXPECT_TRUE(folderExists(joinPath(data, "Designs/Kept")));

    // The removed design's folder is still there: listed again, disabled; all cleared and
    // applied, every design is written disabled.
    open();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Hand|Unknown|1|Unknown|on", "Kept|Unknown|1|Unknown|off"}));
    list()->setCheck(0, false);
    page->OnApply();
    saved.LoadDesignsXml(joinPath(data, "Designs.xml"));
    ASSERT_EQ(saved.size(), 2u);
    // A sum of 0 shows both designs disabled, and neither was left out of the file for that.
    EXPECT_EQ(saved[0]->m_bEnabled + saved[1]->m_bEnabled, 0);
}

TEST(FolderNames, SuffixesAppendToThePreviousResult) {
    std::vector<std::string> taken = {"A", "a_1", "A_1_2"};
    auto isTaken = [&](const std::string& n) {
        for (const auto& t : taken)
            if (iequals(t, n)) return true;
        return false;
    };
    // A free name comes back unchanged.
    EXPECT_EQ(UniqueFolderName("B", isTaken), "B");
    // "a" meets "A", "a_1" is taken, and "a_1_2" meets "A_1_2", so "a_1_2_3" is the first free
    // name. Each number is added to the last attempt, and "a_2" is never tried.
    EXPECT_EQ(UniqueFolderName("a", isTaken), "a_1_2_3");
}

}  // namespace
