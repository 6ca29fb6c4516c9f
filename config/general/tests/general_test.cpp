// The General page over a fixture install folder (the render tool's design, the staged IR
// plug-ins, the shipped English strings), and the language editor.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include <filesystem>

#include "app/mainframe.h"
#include "confplugins/Designs.h"
#include "controls/ListEdit.h"
#include "designshot/shot.h"
#include "general/General.h"
#include "general/LangDef.h"
#include "page_steps.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "store/language.h"
#include "ui_env.h"
#include "zip_fixture.h"

using namespace plat;
using namespace conftest;
namespace fs = std::filesystem;

namespace {

// kShot must stay above g_fonts, which reads it: variables at namespace scope in one file are
// initialised from top to bottom.
const std::string kShot = NDX_SHOT_DATA;
const std::string kRes = NDX_RESOURCE_DIR;

// The render tool's pinned fonts, so a render matches its reference: set before the
// application starts.
[[maybe_unused]] const bool g_fonts = setenv("FONTCONFIG_FILE", (kShot + "/fonts.conf").c_str(), 1) == 0;

DialogTemplate HostTemplate() { return conftest::hostTemplate("Host", 460, 320); }

// Gives each test a new install tree, an empty data folder, cleared settings and a host dialog as
// the page's parent. A test writes the profile values it needs first and then calls open(),
// because the page shows the settings as they are when it is created.
class GeneralPage : public ::testing::Test {
protected:
    void SetUp() override {
        install = joinPath(ndx::test::home(), "inst");
        data = joinPath(ndx::test::home(), "data");
        // What an earlier case of the process left: its folders and its settings.
        fs::remove_all(install);
        fs::remove_all(data);
        deleteKey(Hive::CurrentUser, "Software\\Nuvadex");
        fs::create_directories(data);
        // This copy and the copy_file calls below have no overwrite option and throw if a target
        // file exists, so the old folders must be gone by now.
        fs::copy(kShot + "/install", install, fs::copy_options::recursive);
        fs::create_directories(joinPath(install, "Plugins/IR"));
        fs::create_directories(joinPath(install, "Language"));
        fs::copy_file(kRes + "/Language/English.xml", joinPath(install, "Language/English.xml"));
        for (const char* lib : {"NDXHID.so", "NDXUUIRT.so"})
            fs::copy_file(joinPath(NDX_STAGE_DIR, std::string("Plugins/IR/") + lib), joinPath(install, std::string("Plugins/IR/") + lib));
        // A library without the plug-in's export is not listed.
        fs::copy_file(joinPath(NDX_STAGE_DIR, "Plugins/NDXNews/NDXNews.so"), joinPath(install, "Plugins/IR/Other.so"));
        // Sets the same mode on the three folders whatever the source folder's mode or the umask
        // gave them. The empty string stands for the install folder itself.
        for (const char* f : {"", "/Plugins", "/Plugins/IR"}) fs::permissions(install + f, fs::perms(0755));
        // The value is a path one level below the install folder, not the folder itself.
        writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", install + "/Nuvadex");
        ASSERT_TRUE(host.createModeless(kNoWindow));
        // Counts the cancel commands that reach the host, which is how the Esc check sees that the
        // page passed Esc on.
        host.onCommand(IDCANCEL, [this] { ++cancels; });
        answers.question = IDYES;  // a page's questions, unless a test queues No
        setAnswerSource(&answers);
    }
    // Members are destroyed in reverse order, so answers would go before page. The pointer to it
    // is therefore withdrawn first, and the page is destroyed while its host still exists.
    void TearDown() override {
        setAnswerSource(nullptr);
        page.reset();
    }
    // May be called again within a test: the new page replaces the old one and reads the settings
    // afresh. The data folder has to be set before CreatePage.
    void open() {
        page = std::make_unique<CGeneral>(host.handle());
        page->m_sDataFolder = data;
        ASSERT_TRUE(page->CreatePage());
    }
    bool checked(int id) { return page->isDlgButtonChecked(id) == BST_CHECKED; }
    bool on(int id) { return page->control(id)->isEnabled(); }
    std::vector<std::string> items(int id) {
        auto* c = page->controlAs<ComboBox>(id);
        std::vector<std::string> out;
        for (int i = 0; i < c->getCount(); ++i) out.push_back(c->getLBText(i));
        return out;
    }
    std::string chosen(int id) {
        auto* c = page->controlAs<ComboBox>(id);
        return c->getCurSel() < 0 ? std::string("<none>") : c->getLBText(c->getCurSel());
    }
    // For the language box the page's handler is called directly after the selection, so that the
    // Edit and Delete buttons follow the choice.
    void choose(int id, const std::string& text) {
        auto* c = page->controlAs<ComboBox>(id);
        c->setCurSel(c->findStringExact(-1, text));
        if (id == CGeneral::IDC_LANGUAGE) page->OnLanguageChanged();
    }
    Profile& P() { return appProfile(); }
    // The fallback -99 keeps a missing setting from passing for a stored 0 or 1.
    int S(const char* v) { return P().getInt("Settings", v, -99); }

    Dialog host{HostTemplate()};
    std::unique_ptr<CGeneral> page;
    conftest::Answers answers;
    std::string install, data;
    int cancels = 0;
};

TEST_F(GeneralPage, EmptyProfileShowsTheDefaultsAndSavesThem) {
    open();
    // The id is added to the message because a failure inside the loop would not otherwise tell
    // which box was wrong.
    for (int id : {CGeneral::IDC_FADE, CGeneral::IDC_FULL_CURSOR, CGeneral::IDC_WIN_CURSOR, CGeneral::IDC_WIN_MENUFOLLOW,
                   CGeneral::IDC_FULL_SYSMENU, CGeneral::IDC_WIN_SYSMENU})
        EXPECT_TRUE(checked(id)) << id;
    for (int id : {CGeneral::IDC_SEND_MUSIC, CGeneral::IDC_SEND_MOVIE, CGeneral::IDC_FULLSCREEN, CGeneral::IDC_FULL_ONECLICK,
                   CGeneral::IDC_FULL_FOLLOW, CGeneral::IDC_FULL_MENUFOLLOW, CGeneral::IDC_FULL_TASKBAR,
                   CGeneral::IDC_WIN_ONECLICK, CGeneral::IDC_WIN_FOLLOW, CGeneral::IDC_WIN_TASKBAR})
        EXPECT_FALSE(checked(id)) << id;
    EXPECT_EQ(page->getDlgItemText(CGeneral::IDC_APP_WIDTH), "0");
    EXPECT_EQ(page->getDlgItemText(CGeneral::IDC_DES_BOTTOM), "0");
    EXPECT_EQ(page->getDlgItemText(CGeneral::IDC_SCREENSAVER), "1");
    EXPECT_EQ(items(CGeneral::IDC_DESIGN), std::vector<std::string>{"Shot"});
    // The default entry comes first, then the two real plug-ins by their display names. Other.so,
    // copied in by SetUp, must not appear.
    EXPECT_EQ(items(CGeneral::IDC_REMOTE),
              (std::vector<std::string>{"MCE Remote (Default)", "General HID Remotes", "USB-UIRT IR Receiver/Transmitter"}));
    EXPECT_EQ(chosen(CGeneral::IDC_REMOTE), "MCE Remote (Default)");
    // An empty Language folder: English, copied from the install folder; it cannot be
    // edited or deleted.
    EXPECT_EQ(items(CGeneral::IDC_LANGUAGE), std::vector<std::string>{"English"});
    EXPECT_EQ(readFile(joinPath(data, "Language/English.xml")), readFile(joinPath(install, "Language/English.xml")));
    EXPECT_FALSE(on(CGeneral::IDC_LANG_EDIT));
    EXPECT_FALSE(on(CGeneral::IDC_LANG_DELETE));
    // answers.texts collects the messages and questions shown, so an empty list means that the
    // page opened silently.
    EXPECT_TRUE(answers.texts.empty());

    // Show mouse cursor rules the three boxes below it.
    page->checkDlgButton(CGeneral::IDC_FULL_CURSOR, BST_UNCHECKED);
    // The argument true selects the full-screen group: its box becomes disabled while the windowed
    // one stays enabled.
    page->OnCursorRule(true);
    EXPECT_FALSE(on(CGeneral::IDC_FULL_ONECLICK));
    EXPECT_TRUE(on(CGeneral::IDC_WIN_ONECLICK));

    page->OnOK();  // Enter saves like Apply
    // The profile was empty, so these values show that saving also writes defaults the user never
    // touched. Only FullShowCursor differs from its default, as its box was cleared above.
    EXPECT_EQ(S("UseFade"), 1);
    EXPECT_EQ(S("WindowMode"), 1);
    EXPECT_EQ(S("FullShowCursor"), 0);
    EXPECT_EQ(S("WinMenuFollowCursor"), 1);
    EXPECT_EQ(S("ScrSvrMinutes"), 1);
    EXPECT_EQ(P().getString("Settings", "Design"), "Shot");
    EXPECT_EQ(P().getString("Settings", "Language"), "English.xml");
    EXPECT_EQ(P().getString("Settings", "IRRemote", "<none>"), "");

    // The wizard button runs the main dialog's wizard command after the click.
    int wizards = 0;
    page->m_fnRunWizard = [&] { ++wizards; };
    click(page.get(), CGeneral::IDC_WIZARD);
    // The click only leads to the command while messages are processed, so the loop runs until the
    // counter moves or the limit ends it.
    runUntil([&] { return wizards > 0; }, LoopOptions{{}, 10000, 10});
    EXPECT_EQ(wizards, 1);

    // Esc goes to the main dialog.
    page->OnCancel();
    // The counter is raised by the host's IDCANCEL handler from SetUp.
    runUntil([&] { return cancels > 0; }, LoopOptions{{}, 10000, 10});
    EXPECT_EQ(cancels, 1);
}

// Stored values that match nothing on offer fall back to a default, and the next save replaces
// them with what the page shows.
TEST_F(GeneralPage, StoredValuesOddValuesAndLettersInNumbers) {
    // WindowMode is the reverse of the full-screen box: 0 checks it, and clearing the box saves 1.
    P().writeInt("Settings", "WindowMode", 0);
    // A stored 2 does not count as on: the fade box shows unchecked and is saved as 0.
    P().writeInt("Settings", "UseFade", 2);
    P().writeInt("Settings", "FullHideTaskbar", 1);
    // Neither this design nor the plug-in below exists in the install tree, so the page shows
    // "Shot" and the default remote and saves "Shot" and an empty IRRemote.
    P().writeString("Settings", "Design", "Nowhere");
    P().writeString("Settings", "IRRemote", "gone.so");
    open();
    EXPECT_TRUE(checked(CGeneral::IDC_FULLSCREEN));
    EXPECT_FALSE(checked(CGeneral::IDC_FADE));
    EXPECT_TRUE(checked(CGeneral::IDC_FULL_TASKBAR));
    EXPECT_EQ(chosen(CGeneral::IDC_DESIGN), "Shot");
    EXPECT_EQ(chosen(CGeneral::IDC_REMOTE), "MCE Remote (Default)");
    // Numbers are read from the front up to the first character that does not fit: "abc" gives 0,
    // "15min" gives 15, and " -7" gives -7 despite its blank.
    page->setDlgItemText(CGeneral::IDC_SCREENSAVER, "abc");
    page->setDlgItemText(CGeneral::IDC_APP_LEFT, "15min");
    page->setDlgItemText(CGeneral::IDC_APP_TOP, " -7");
    page->checkDlgButton(CGeneral::IDC_FULLSCREEN, BST_UNCHECKED);
    page->Save();
    EXPECT_EQ(S("ScrSvrMinutes"), 0);
    EXPECT_EQ(S("AppLeft"), 15);
    EXPECT_EQ(S("AppTop"), -7);
    EXPECT_EQ(S("UseFade"), 0);
    EXPECT_EQ(S("WindowMode"), 1);
    EXPECT_EQ(P().getString("Settings", "Design"), "Shot");
    EXPECT_EQ(P().getString("Settings", "IRRemote", "<none>"), "");

    // A plug-in chosen is stored by its file name; any other WindowMode shows unchecked.
    P().writeString("Settings", "IRRemote", "ndxhid.SO");
    P().writeInt("Settings", "WindowMode", 2);
    // A second page is needed, because the first has already read the earlier settings.
    open();
    // The stored "ndxhid.SO" finds NDXHID.so, so the file name is matched ignoring case.
    EXPECT_EQ(chosen(CGeneral::IDC_REMOTE), "General HID Remotes");
    EXPECT_FALSE(checked(CGeneral::IDC_FULLSCREEN));
    choose(CGeneral::IDC_REMOTE, "USB-UIRT IR Receiver/Transmitter");
    page->Save();
    EXPECT_EQ(P().getString("Settings", "IRRemote"), "NDXUUIRT.so");
}

TEST_F(GeneralPage, WithoutTheInstallationValueThePageStaysUsable) {
    // This also removes the Installation value that SetUp wrote, so the page cannot find the
    // install folder.
    deleteKey(Hive::CurrentUser, "Software\\Nuvadex");
    P().writeString("Settings", "IRRemote", "NDXHID.so");
    P().writeInt("Settings", "WindowMode", 0);
    open();
    EXPECT_EQ(answers.texts, std::vector<std::string>{"Cannot find Nuvadex settings."});
    EXPECT_TRUE(items(CGeneral::IDC_REMOTE).empty());
    EXPECT_TRUE(items(CGeneral::IDC_DESIGN).empty());
    // A stored WindowMode of 0 would check this box if it were read, as the test above shows. It
    // stays clear, so the saved values below replace the stored ones.
    EXPECT_FALSE(checked(CGeneral::IDC_FULLSCREEN));
    page->Save();
    EXPECT_EQ(P().getString("Settings", "IRRemote", "<none>"), "");
    EXPECT_EQ(S("WindowMode"), 1);
    // The English file could not be copied: the two-line file.
    EXPECT_EQ(*readFile(joinPath(data, "Language/English.xml")),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<strings name=\"English\"/>");
}

// Follows one design through the whole chain: package, installed record, Designs.xml, the page's
// list, the stored setting, the shell's start-up and the final picture.
TEST_F(GeneralPage, AnInstalledDesignIsOfferedStoredLoadedAndRendered) {
    // The render tool's design as a package, installed into the data folder.
    auto file = [](const std::string& rel) { return *readFile(kShot + "/install/Designs/" + rel); };
    const std::string pkg = joinPath(ndx::test::home(), "shot.nds");
    // The version is changed to 2, which sets the package apart from the shipped "Shot": it is
    // installed under Shot2.
    ASSERT_TRUE(writeZip(pkg, {{"design.xml", replaceAll(file("shot.xml"), "name=\"Shot\"", "name=\"Shot\" version=\"2\"")},
                               {"shot/views.xml", file("shot/views.xml")},
                               {"shot/colors/normal.xml", file("shot/colors/normal.xml")},
                               {"shot/images/cover.png", file("shot/images/cover.png")}}));
    CDesignRecs recs;
    std::string error;
    std::unique_ptr<CDesignRec> rec = InstallDesignPackage(pkg, recs, install, error);
    ASSERT_TRUE(rec) << error;
    // InstallDesignPackage only returns the new record; the caller adds it to the list. rec is
    // empty after the move, so the copies below are made from recs[0].
    recs.push_back(std::move(rec));
    // Two variants of the installed record follow: a disabled one, which must not be offered, and
    // one without a description, which must be listed by name and version.
    auto off = std::make_unique<CDesignRec>(*recs[0]);
    off->m_sName = "Off";
    off->m_sDesc.clear();
    off->m_bEnabled = 0;
    recs.push_back(std::move(off));
    auto nodesc = std::make_unique<CDesignRec>(*recs[0]);
    nodesc->m_sDesc.clear();
    nodesc->m_fVersion = 2.5f;
    nodesc->m_sPath = "x\\design.xml";
    recs.push_back(std::move(nodesc));
    // The list has to be saved before the page is created, since the page takes the designs from
    // the file.
    ASSERT_TRUE(recs.SaveDesignsXml(joinPath(install, "Designs.xml")));

    page = std::make_unique<CGeneral>(host.handle());
    // The page is built by hand instead of through open(), because here the data folder must be
    // the folder the package was installed into.
    page->m_sDataFolder = install;
    ASSERT_TRUE(page->CreatePage());
    // The shipped design comes first. Installed ones get the prefix "User - " and then their
    // description or, without one, name and version, as in "Shot 2.5". The disabled record is
    // absent.
    EXPECT_EQ(items(CGeneral::IDC_DESIGN), (std::vector<std::string>{"Shot", "User - Unknown", "User - Shot 2.5"}));
    choose(CGeneral::IDC_DESIGN, "User - Unknown");
    page->Save();
    const std::string design = P().getString("Settings", "Design");
    // The setting holds the design's path with a backslash, although the file is found below under
    // a path with forward slashes.
    EXPECT_EQ(design, "Shot2\\design.xml");

    // The shell's start-up loads it from the data folder ...
    CMainFrame frame;
    frame.m_sInstallFolder = install;
    frame.m_sDataFolder = install;
    frame.m_sMainSettingsPath = joinPath(install, "Nuvadex.xml");
    // Reads the Design value that page->Save() has just written, so the order of the two matters.
    ASSERT_TRUE(frame.LoadStartupDesign(P()));
    EXPECT_EQ(frame.m_sDesign, design);
    EXPECT_NE(frame.m_sDesignFile.find("/Designs/Shot2/"), std::string::npos);
    // ... and the render tool draws it as the shipped copy is drawn.
    ShotOptions o;
    o.install = install;
    o.design = design;
    o.view = "_shot_";
    o.width = 640;
    o.height = 360;
    o.records = kShot + "/records.txt";
    Image img;
    ASSERT_TRUE(RenderDesignShot(o, img, error)) << error;
    // The picture is saved before the comparison, so that a mismatch leaves an image to look at.
    EXPECT_TRUE(img.save(joinPath(NDX_TEST_BIN_DIR, "installed-design-shot.png"), "PNG"));
    // The comparison depends on the pinned fonts set at the top, as other fonts would change the
    // drawn text.
    const ShotDiff diff = CompareShots(img, Image::load(kShot + "/reference/shot.png"));
    EXPECT_TRUE(diff.matches()) << diff.differing << " pixels differ";
}

TEST_F(GeneralPage, LanguagesAddEditDeleteAndTranslate) {
    fs::create_directories(joinPath(data, "Language"));
    fs::copy_file(joinPath(install, "Language/English.xml"), joinPath(data, "Language/English.xml"));
    // The name inside differs from the file name in case only, which lets the checks below tell
    // which of the two is shown. The next two files cover XML that does not parse and a root
    // without a name.
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Language/A B.xml"), "<strings name='a b'/>"));
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Language/broken.xml"), "<strings"));
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Language/Noname.xml"), "<strings/>"));
    // The case differs from the real "A B.xml", so the stored language must be found ignoring
    // case.
    P().writeString("Settings", "Language", "a b.XML");
    open();
    // "a b" is listed with a capital first letter, the nameless file goes by its file name, and
    // the broken one is left out.
    EXPECT_EQ(items(CGeneral::IDC_LANGUAGE), (std::vector<std::string>{"A b", "English", "Noname"}));
    EXPECT_EQ(chosen(CGeneral::IDC_LANGUAGE), "A b");
    EXPECT_TRUE(on(CGeneral::IDC_LANG_EDIT));

    // Add: refused names first, then "My:Lang?".
    // One row per string of the shipped language file.
    const std::string shipped = *readFile(joinPath(install, "Language/English.xml"));
    int strings = 0;
    // The blank after "<string" keeps the root element "<strings" out of the count.
    for (size_t at = shipped.find("<string "); at != std::string::npos; at = shipped.find("<string ", at + 1)) ++strings;
    // Guards the row count check below: with an empty or cut-off file, few or no rows would match
    // just as well.
    ASSERT_GT(strings, 300);
    // The steps are queued before OnAddLanguage, which does not return until the dialog closes.
    // They run once a window with this caption opens.
    runSteps({whenOpen("Edit Language Strings", [strings](Dialog* d) {
        auto* l = d->controlAs<CLangDefList>(CLangDef::IDC_LIST);
        EXPECT_EQ(l->getItemCount(), strings);
        EXPECT_EQ(l->getItemText(0, 1), "Accept");
        EXPECT_EQ(l->getItemText(0, 3), "No");
        // Blanks alone are trimmed to nothing and refused as invalid. " ENGLISH " is then refused
        // as a duplicate of "English". Both times the dialog stays open for the next step.
        d->setDlgItemText(CLangDef::IDC_NAME, "  ");
        click(d, IDOK);
        d->setDlgItemText(CLangDef::IDC_NAME, " ENGLISH ");
        click(d, IDOK);
        d->setDlgItemText(CLangDef::IDC_NAME, "My:Lang?");
        // A translation typed with blanks around it, then one line reset.
        l->m_nEditRow = 0;
        // The cell must be set before BeginEdit, and the list's EndEdit reads the same two fields
        // to report the row that changed.
        l->m_nEditCol = CLangDef::colTrans;
        l->BeginEdit(true);
        l->GetEditBox()->SetText("  Annehmen ");
        l->EndEdit(true);
        EXPECT_EQ(l->getItemText(0, 3), "Yes");
        l->m_nEditRow = 1;
        l->m_nEditCol = CLangDef::colTrans;
        l->BeginEdit(true);
        l->GetEditBox()->SetText("Weg");
        l->EndEdit(true);
        // The reset works on the selected row, which after this edit is row 1.
        click(d, CLangDef::IDC_RESET);
        EXPECT_EQ(l->getItemText(1, 3), "No");
        click(d, IDOK);
    })});
    page->OnAddLanguage();
    // Exactly the two refusals, in order: the third name was accepted without a message.
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"Invalid Name", "This name already used."}));
    // "My:Lang?" was turned into "My Lang", which also names the file read below.
    EXPECT_EQ(chosen(CGeneral::IDC_LANGUAGE), "My Lang");
    EXPECT_TRUE(on(CGeneral::IDC_LANG_DELETE));
    const std::string mine = joinPath(data, "Language/My Lang.xml");
    const std::string text = *readFile(mine);
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
    EXPECT_NE(text.find("<strings name=\"My Lang\">"), std::string::npos);
    EXPECT_NE(text.find("text=\"Accept\" trans=\"Annehmen\""), std::string::npos);
    // A line without a translation of its own is written with trans equal to text, not left out.
    EXPECT_NE(text.find("text=\"Add 30 Minutes to (%d) Recording\" trans=\"Add 30 Minutes to (%d) Recording\""),
              std::string::npos);
    page->Save();
    EXPECT_EQ(P().getString("Settings", "Language"), "My Lang.xml");
    CLanguage lang;
    // Load takes the language from the profile, so the page must have been saved first.
    lang.Load(data, install, P());
    EXPECT_EQ(lang.Translate("@Accept"), "Annehmen");

    // A slash is not a blank for the duplicate check; the file name taken gets " 2".
    answers.texts.clear();
    // "A/B" is not equal to "A b" as typed and passes the check. It then becomes "A B", whose file
    // exists, so the new file is "A B 2.xml".
    runSteps({whenOpen("Edit Language Strings", [](Dialog* d) {
        d->setDlgItemText(CLangDef::IDC_NAME, "A/B");
        click(d, IDOK);
    })});
    page->OnAddLanguage();
    EXPECT_TRUE(answers.texts.empty());
    EXPECT_TRUE(fileExists(joinPath(data, "Language/A B 2.xml")));
    // The older file must keep its exact content, which shows that the new language did not write
    // over it.
    EXPECT_EQ(*readFile(joinPath(data, "Language/A B.xml")), "<strings name='a b'/>");

    // Edit: renamed to its own name in other case; a Cancel changes nothing.
    choose(CGeneral::IDC_LANGUAGE, "A b");
    runSteps({whenOpen("Edit Language Strings", [](Dialog* d) {
        d->setDlgItemText(CLangDef::IDC_NAME, "A B");
        click(d, IDOK);
    })});
    // The dialog accepts the name because it differs from the language's own only in case, and it
    // writes to the same file, "A B.xml".
    page->OnEditLanguage();
    EXPECT_EQ(chosen(CGeneral::IDC_LANGUAGE), "A B");
    EXPECT_NE(readFile(joinPath(data, "Language/A B.xml"))->find("name=\"A B\""), std::string::npos);

    // Delete asks, removes the file and falls back to English.
    choose(CGeneral::IDC_LANGUAGE, "My Lang");
    answers.texts.clear();
    // The question is answered Yes by the default set in SetUp.
    page->OnDeleteLanguage();
    EXPECT_EQ(answers.texts, std::vector<std::string>{"Are you sure you want to remove the 'My Lang' language ?"});
    EXPECT_FALSE(fileExists(mine));
    EXPECT_EQ(chosen(CGeneral::IDC_LANGUAGE), "English");
    // Save() is not called after the deletion, so the delete itself must have replaced the stored
    // "My Lang.xml".
    EXPECT_EQ(P().getString("Settings", "Language"), "English.xml");
    EXPECT_FALSE(on(CGeneral::IDC_LANG_DELETE));
}

// Calls the two static helpers directly, so neither a page nor a dialog is needed.
TEST(LanguageFiles, NewFileNamesNeverReplaceAFile) {
    const std::string folder = joinPath(ndx::test::home(), "lang");
    fs::create_directories(folder);
    EXPECT_EQ(CLangDef::NewFileName(folder, "X"), "X.xml");
    ASSERT_TRUE(writeFileAtomic(joinPath(folder, "x.XML"), "a"));
    ASSERT_TRUE(writeFileAtomic(joinPath(folder, "X 2.xml"), "a"));
    // "x.XML" takes the place of "X.xml" when case is ignored, and "X 2.xml" is there too, so the
    // first free number is 3.
    EXPECT_EQ(CLangDef::NewFileName(folder, "X"), "X 3.xml");
    // Characters beyond ISO-8859-1 become references.
    const std::string t = CLangDef::LanguageFileText("Ünï", {{"a<b", "\xE2\x82\xAC"}});
    // Both accented letters exist in ISO-8859-1 and become single bytes, DC and EF, instead of
    // two-byte UTF-8 sequences.
    EXPECT_NE(t.find("name=\"\xDCn\xEF\""), std::string::npos);
    // The euro sign is U+20AC, decimal 8364, which has no place in ISO-8859-1. The "<" is escaped
    // so that the attribute stays well formed.
    EXPECT_NE(t.find("text=\"a&lt;b\" trans=\"&#8364;\""), std::string::npos);
}

}  // namespace
