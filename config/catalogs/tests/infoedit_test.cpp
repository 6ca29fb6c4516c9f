// The movie information editor on its file: what it reads, the list buttons, and what OK
// writes into the same document.
#include "ui_env.h"

#include "catalogs/InfoEdit.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/xml/dom.h"

using namespace plat;

namespace {

// Each test gets its own folder, named after the test, and drives the dialog by calling its
// handlers directly. No movie.xml is created here: a test that needs one writes it before Open.
struct InfoEditor : ::testing::Test {
    conftest::Answers answers;
    std::unique_ptr<CInfoEdit> dlg;
    std::string path;
    void SetUp() override {
        setAnswerSource(&answers);
        const std::string dir =
            joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        makeFolders(dir);
        path = joinPath(dir, "movie.xml");
    }
    void TearDown() override {
        // The dialog is destroyed while the answer source is still installed; then the source is
        // unhooked, because it is a member that dies with the fixture.
        dlg.reset();
        setAnswerSource(nullptr);
    }
    // The path is set before creation because the boxes are already filled from the file when
    // createModeless returns. A failed assertion here leaves only Open, not the calling test.
    void Open() {
        dlg = std::make_unique<CInfoEdit>();
        dlg->m_sPath = path;
        ASSERT_TRUE(dlg->createModeless(kNoWindow));
    }
    ComboBox& Combo(int id) { return *dlg->controlAs<ComboBox>(id); }
    // Changes the text only. No handler runs, so the dialog's current entry stays what it was.
    void Type(int id, const std::string& text) { Combo(id).setText(text); }
    // Setting the selection does not inform the dialog, so the handler is called by hand, as if
    // the user had chosen the entry.
    void Pick(int id, int index) {
        Combo(id).setCurSel(index);
        dlg->OnSelChange(id);
    }
    // A missing file reads as empty text, so a comparison fails instead of the test crashing.
    std::string File() { return readFile(path).value_or(""); }
};

} // namespace

TEST_F(InfoEditor, ANewFileIsLatin1WithEmptyElements) {
    Open();
    EXPECT_EQ(dlg->m_nCurGenre, -1);
    dlg->OnGenreUpdate();  // nothing current: nothing happens
    EXPECT_TRUE(dlg->m_arGenres.empty());
    dlg->setDlgItemText(CInfoEdit::IDC_RATING, "PG");
    dlg->OnOK();
    const std::string text = File();
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << text;
    xml::Document doc;
    ASSERT_TRUE(doc.load(path));
    const xml::Node root = doc.documentElement();
    EXPECT_EQ(root.name(), "Info");
    std::vector<std::string> names;
    for (const xml::Node& c : root.childElements()) names.push_back(c.name());
    // All eight elements are written in this order, though only Rating was filled in.
    EXPECT_EQ(names, (std::vector<std::string>{"Title", "Rating", "ProductionYear", "RunningTime", "Overview", "Genres",
                                               "Directors", "Actors"}));
    EXPECT_EQ(root.firstChildElement("Rating").text(), "PG");
    EXPECT_FALSE(root.firstChildElement("Genres").firstChildElement());
}

TEST_F(InfoEditor, OtherContentStaysAndListsMoveToTheEnd) {
    // Differs from a new file on purpose: another root name, an unknown Poster, markup inside
    // Title, two Genres elements, a director without a first name and lists ahead of Overview.
    ASSERT_TRUE(writeFileAtomic(path,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Movie><Genres><Genre>Drama</Genre><Genre>Crime</Genre></Genres>"
        "<Title>Old <b>bold</b></Title><Poster file=\"p.jpg\"/><Genres><Genre>second</Genre></Genres>"
        "<Directors><Director><FirstName>Ann</FirstName><LastName>Lee</LastName></Director>"
        "<Director><LastName>Solo</LastName></Director></Directors>"
        "<Actors><Actor><FirstName>Bo</FirstName><LastName>Ray</LastName><Role>Hero</Role></Actor></Actors>"
        "<Overview>caf\xC3\xA9</Overview></Movie>"));
    Open();
    EXPECT_EQ(dlg->getDlgItemText(CInfoEdit::IDC_TITLE), "Old bold");
    // Every Genres/Genre, of both Genres elements.
    EXPECT_EQ(dlg->m_arGenres, (std::vector<std::string>{"Drama", "Crime", "second"}));
    ASSERT_EQ(dlg->m_arDirectors.size(), 2u);
    EXPECT_EQ(dlg->m_arDirectors[1].m_sFirstName, "");
    EXPECT_EQ(Combo(CInfoEdit::IDC_GENRE).text(), "Drama");
    // A genre in another case is not added twice; the listed one is selected.
    Pick(CInfoEdit::IDC_GENRE, 1);
    // The add moves the combo to entry 0, but the dialog's current genre stays 1, which is why the
    // update below changes Crime and not Drama.
    Type(CInfoEdit::IDC_GENRE, "drama");
    dlg->OnGenreAdd();
    EXPECT_EQ(dlg->m_arGenres.size(), 3u);
    EXPECT_EQ(Combo(CInfoEdit::IDC_GENRE).getCurSel(), 0);
    // Update still changes the entry current before (Crime).
    Type(CInfoEdit::IDC_GENRE, "Thriller");
    dlg->OnGenreUpdate();
    EXPECT_EQ(dlg->m_arGenres, (std::vector<std::string>{"Drama", "Thriller", "second"}));
    // Deleting the last makes the new last current.
    Pick(CInfoEdit::IDC_GENRE, 2);
    dlg->OnGenreDelete();
    EXPECT_EQ(dlg->m_nCurGenre, 1);
    EXPECT_EQ(Combo(CInfoEdit::IDC_GENRE).getCurSel(), 1);
    // Choosing in one director combo selects the same position in the other.
    Pick(CInfoEdit::IDC_DIR_LAST, 1);
    EXPECT_EQ(Combo(CInfoEdit::IDC_DIR_FIRST).getCurSel(), 1);
    // Set without Pick, so no handler brings the last name combo along: it stays at 1 while this
    // one goes to 0.
    Combo(CInfoEdit::IDC_DIR_FIRST).setCurSel(0);  // the combos disagree: Delete does nothing
    dlg->OnDirectorDelete();
    EXPECT_EQ(dlg->m_arDirectors.size(), 2u);
    // The same actor names with another role select the listed actor.
    Type(CInfoEdit::IDC_ACT_FIRST, "BO");
    Type(CInfoEdit::IDC_ACT_LAST, "ray");
    Type(CInfoEdit::IDC_ACT_ROLE, "Villain");
    dlg->OnActorAdd();
    EXPECT_EQ(dlg->m_arActors.size(), 1u);
    // The last name is not typed again; a different first name is enough to make a new actor.
    Type(CInfoEdit::IDC_ACT_FIRST, "Cy");
    Type(CInfoEdit::IDC_ACT_ROLE, "Villain");
    dlg->OnActorAdd();
    ASSERT_EQ(dlg->m_arActors.size(), 2u);
    EXPECT_EQ(dlg->m_arActors[1].m_sRole, "Villain");
    // Choosing by role makes the whole actor current, so the delete removes Bo and Cy moves up to
    // position 0.
    Pick(CInfoEdit::IDC_ACT_ROLE, 0);
    dlg->OnActorDelete();
    EXPECT_EQ(dlg->m_arActors.size(), 1u);
    EXPECT_EQ(dlg->m_arActors[0].m_sFirstName, "Cy");
    // Characters that XML must escape have to come back unchanged after saving and loading.
    dlg->setDlgItemText(CInfoEdit::IDC_TITLE, "New & <title>");
    dlg->OnOK();

    xml::Document doc;
    ASSERT_TRUE(doc.load(path));
    const xml::Node root = doc.documentElement();
    EXPECT_EQ(root.name(), "Movie");
    std::vector<std::string> names;
    for (const xml::Node& c : root.childElements()) names.push_back(c.name());
    // Title, Poster and Overview keep their places. The first Genres, Directors and Actors are
    // gone from theirs; the three missing fields are appended, then the lists are written anew.
    EXPECT_EQ(names, (std::vector<std::string>{"Title", "Poster", "Genres", "Overview", "Rating", "ProductionYear",
                                               "RunningTime", "Genres", "Directors", "Actors"}));
    EXPECT_EQ(root.firstChildElement("Title").text(), "New & <title>");
    EXPECT_EQ(root.firstChildElement("Overview").text(), "caf\xC3\xA9");
    // "second" was deleted in the dialog, yet its own element survives; the new Genres holds just
    // Drama and Thriller.
    EXPECT_EQ(root.childElements("Genres")[0].text(), "second");  // the second Genres stays
    EXPECT_EQ(root.childElements("Genres")[1].childElements("Genre").size(), 2u);
    EXPECT_EQ(root.selectSingleNode("Actors/Actor/Role").text(), "Villain");
    EXPECT_TRUE(File().starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST_F(InfoEditor, AFileThatIsNotXmlIsNotReplaced) {
    ASSERT_TRUE(writeFileAtomic(path, "\x89PNG not xml"));
    Open();
    EXPECT_EQ(dlg->getDlgItemText(CInfoEdit::IDC_TITLE), "");
    // An edit is made so that OK has something to save; the file must still keep its exact bytes.
    dlg->setDlgItemText(CInfoEdit::IDC_TITLE, "x");
    dlg->OnOK();
    EXPECT_TRUE(dlg->m_bUnreadable);
    EXPECT_EQ(File(), "\x89PNG not xml");
    ASSERT_EQ(answers.texts.size(), 1u);
}
