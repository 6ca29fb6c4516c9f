// The Media Catalogs page driven as the user drives it, with the catalogue options dialog
// answered through its own controls; the files it writes read by the shell's reader.
#include "ui_env.h"

#include "catalogs/Catalogs.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"

using namespace plat;

namespace {

DialogTemplate HostTemplate() { return conftest::hostTemplate("Catalogs test host", 460, 300); }

// Gives each test a page inside a real host window, with message boxes and folder choices answered
// from the answers member. The helpers call the page's handlers directly where a user action would
// have sent a notification.
struct CatalogsPage : ::testing::Test {
    conftest::Answers answers;
    Dialog host{HostTemplate()};
    std::unique_ptr<CCatalogs> page;
    std::string data;
    // What the next options dialog does: fills its fields, then OK (true) or Cancel.
    std::function<bool(CCatOptions&)> options;
    bool queueShown = false;

    void SetUp() override {
        // Installed before any page exists, so that no message box can wait for a person.
        setAnswerSource(&answers);
        // Each test uses a folder named after itself, which keeps the files of one test out of
        // another.
        data = joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        makeFolders(joinPath(data, "DataCache/Movies"));
        ASSERT_TRUE(host.createModeless(kNoWindow));
    }
    void TearDown() override {
        // The page goes first, while its host window and the answers still exist; then the pointer
        // to answers is withdrawn before that member is destroyed.
        page.reset();
        setAnswerSource(nullptr);
    }
    void Open() {
        page = std::make_unique<CCatalogs>(host.handle());
        // Set before CreatePage, because OnInitDialog takes the default folder if this is still
        // empty.
        page->m_sDataFolder = data;
        page->m_fnRunOptions = [this](CCatOptions& d) {
            // DoModal blocks, so the answer is queued beforehand and runs inside the dialog's own
            // loop, once its controls are filled. Capturing d by reference works because the
            // dialog lives until this task has ended it.
            postMainTask([this, &d] {
                // Read before options changes any control, so it records what the dialog showed on
                // opening.
                queueShown = d.isDlgButtonChecked(CCatOptions::IDC_QUEUE) == BST_CHECKED;
                if (options && options(d))
                    d.OnOK();
                else
                    d.EndDialog(IDCANCEL);
            });
            return d.DoModal(page->handle());
        };
        ASSERT_TRUE(page->CreatePage());
    }
    void Named(const std::string& name) {
        options = [name](CCatOptions& d) {
            d.setDlgItemText(CCatOptions::IDC_NAME, name);
            return true;
        };
    }
    void Module(int entry) {
        page->controlAs<ComboBox>(CCatalogs::IDC_MODULE)->setCurSel(entry);
        // Setting the combo from code does not close a drop-down list, so the handler for that
        // event is called by hand.
        page->OnModuleCloseUp();
    }
    ListView& List() { return *page->controlAs<ListView>(CCatalogs::IDC_LIST); }
    ListBox& Paths() { return *page->controlAs<ListBox>(CCatalogs::IDC_PATHS); }
    void Click(int row) {
        // Index -1 clears all rows first, and the click handler is then called directly, since
        // changing the state does not produce a click.
        List().setItemState(-1, 0, LVIS_SELECTED);
        List().setItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        page->OnCatalogClick();
    }
    std::string Cache(const std::string& name) { return joinPath(data, "DataCache/Movies/" + name + ".dat"); }
    void MakeCache(const std::string& name) { ASSERT_TRUE(writeFileAtomic(Cache(name), "x")); }
};

} // namespace

TEST_F(CatalogsPage, WithoutAFileAndNamesPerModule) {
    // The menu line has a module id, which makes it the fifth combo entry, at index 4, after the
    // four built-in ones.
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Commands.xml"),
        "<commands><menu><menuline module='Module' moduleid='{GEN}' text='Cartoons'/></menu></commands>"));
    Open();
    auto* modules = page->controlAs<ComboBox>(CCatalogs::IDC_MODULE);
    ASSERT_EQ(modules->getCount(), 5);
    EXPECT_EQ(modules->getLBText(3), "Recorded TV");
    EXPECT_EQ(modules->getLBText(4), "Cartoons");
    EXPECT_EQ(List().getItemCount(), 0);
    // Saving with no catalogues still succeeds and writes an empty root element, without any
    // module entries.
    ASSERT_TRUE(page->OnApply());
    EXPECT_EQ(readFile(joinPath(data, "Catalogs.xml")).value_or(""), "<catalogs>\r\n</catalogs>\r\n");

    Named("  Films ");
    page->OnAdd();
    ASSERT_EQ(List().getItemCount(), 1);
    EXPECT_EQ(List().getItemText(0, 0), "Films");  // trimmed
    EXPECT_EQ(page->CurrentModule()->m_arCatalogs[0].m_sExt, kCatalogVideoExt);
    Named("Films");
    // The second "Films" is refused, "films" is accepted, and a lone blank is trimmed to nothing
    // and refused. That leaves two rows and two messages, in that order.
    page->OnAdd();
    Named("films");  // another case is another name
    page->OnAdd();
    Named(" ");
    page->OnAdd();
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"This name already used, Please use another catalog name",
                                                          "Please enter catalog name"}));
    EXPECT_EQ(List().getItemCount(), 2);
    options = nullptr;  // Cancel adds nothing
    page->OnAdd();
    EXPECT_EQ(List().getItemCount(), 2);
    // The same name in another module.
    Module(4);
    Named("Films");
    options = [](CCatOptions& d) {
        d.setDlgItemText(CCatOptions::IDC_NAME, "Films");
        d.checkDlgButton(CCatOptions::IDC_SHOWEXT, BST_UNCHECKED);
        d.controlAs<ComboBox>(CCatOptions::IDC_SCAN)->setCurSel(1);
        return true;
    };
    // The name check covers the current module only, so "Films" is free here. This first catalogue
    // also makes the page create the module record with the id {GEN}.
    page->OnAdd();
    EXPECT_EQ(List().getItemCount(), 1);
    ASSERT_TRUE(page->OnApply());
    // The saved file is read back through a separate CCatModules, so these checks cover what
    // reached the disk and not the page's memory.
    CCatModules shell;
    ASSERT_TRUE(shell.Load(data));
    ASSERT_EQ(shell.size(), 2u);
    EXPECT_EQ(shell[0]->m_arCatalogs.size(), 2u);
    const CCatModule* general = shell.Find(CCatModule::modGeneral, "{GEN}");
    ASSERT_TRUE(general);
    // Combo index 1 is stored as scan type 2. Unticking "show extensions" sets flgHideExt, and no
    // other bit is expected since the remaining boxes were left alone.
    EXPECT_EQ(general->m_arCatalogs[0].m_nScanType, 2);
    EXPECT_EQ(general->m_arCatalogs[0].m_nFlags, CCatRec::flgHideExt);
}

TEST_F(CatalogsPage, UpdateDeletePathsAndTheCachesApplyPurges) {
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Catalogs.xml"),
        "<catalogs>\r\n"
        "\t<catalog module=\"1\" name=\"Tunes\" path=\"/m/a;/m/b\" ext=\"mp3\" excludeext=\"\" flags=\"0\" protected=\"0\" showloginonly=\"0\" password=\"\" />\r\n"
        "\t<catalog module=\"2\" name=\"Pics\" path=\"/p\" ext=\"jpg\" excludeext=\"\" flags=\"0\" protected=\"0\" showloginonly=\"0\" password=\"\" />\r\n"
        "\t<catalog module=\"2\" name=\"More\" path=\"\" ext=\"jpg\" excludeext=\"\" flags=\"0\" protected=\"0\" showloginonly=\"0\" password=\"\" />\r\n"
        "\t<catalog module=\"2\" name=\"Last\" path=\"\" ext=\"jpg\" excludeext=\"\" flags=\"0\" protected=\"0\" showloginonly=\"0\" password=\"\" />\r\n"
        "</catalogs>\r\n"));
    // A cache file is made for each name in play, including the one given later by renaming, so
    // that Apply can be seen to remove some and keep others.
    for (const char* n : {"Tunes", "Renamed", "Pics", "More", "Last"}) MakeCache(n);
    Open();
    Module(1);
    ASSERT_EQ(List().getItemCount(), 1);
    EXPECT_EQ(Paths().getCount(), 2);
    // Update on a Music catalogue whose queue mode is off shows it on; Cancel keeps it off.
    options = nullptr;
    // The page ticks queue mode on a copy of the record, so the dialog shows it while the stored
    // flags stay 0 after Cancel.
    page->OnUpdate();
    EXPECT_TRUE(queueShown);
    EXPECT_EQ(page->CurrentModule()->m_arCatalogs[0].m_nFlags, 0);
    // Its own unchanged name is no clash; a new name marks it changed.
    Named("Tunes");
    page->OnUpdate();
    EXPECT_TRUE(answers.texts.empty());
    // Accepting the dialog stores the queue bit, although the test set nothing but the name: the
    // box was already ticked when it opened.
    EXPECT_EQ(page->CurrentModule()->m_arCatalogs[0].m_nFlags, CCatRec::flgQueueMode);
    Named("Renamed");
    page->OnUpdate();
    EXPECT_EQ(List().getItemText(0, 0), "Renamed");
    // A folder listed in another case is selected, not added.
    answers.folders = {"/M/B"};
    // "/M/B" matches "/m/b" at index 1, so the count stays at 2 and that row becomes the selected
    // one.
    page->OnAddPath();
    EXPECT_EQ(Paths().getCount(), 2);
    EXPECT_EQ(Paths().getCurSel(), 1);
    answers.folders = {"/m/c"};
    page->OnAddPath();
    EXPECT_EQ(List().getItemText(0, 1), "/m/a;/m/b;/m/c");
    Paths().setCurSel(0);
    page->OnRemovePath();
    // The list column follows the stored record at once, with no call to OnUpdate in between.
    EXPECT_EQ(List().getItemText(0, 1), "/m/b;/m/c");

    // Photos: "Clear Paths" answered No changes nothing; Yes marks the catalogue changed.
    Module(2);
    ASSERT_EQ(List().getItemCount(), 3);
    answers.queue = {IDNO};
    page->OnClearPaths();
    EXPECT_EQ(Paths().getCount(), 1);
    // The changed flag is checked as well as the count, because setting it would cost the
    // catalogue its cache at Apply.
    EXPECT_FALSE(page->CurrentModule()->m_arCatalogs[0].m_bChanged);
    answers.queue = {IDYES};
    page->OnClearPaths();
    EXPECT_EQ(Paths().getCount(), 0);
    EXPECT_EQ(List().getItemText(0, 1), "");
    // Deleting the last row selects the new last; the deleted catalogue's cache goes too.
    Click(2);
    page->OnDelete();
    EXPECT_EQ(List().getItemCount(), 2);
    // Row 2 of three was removed, so the selection falls back to min(2, 1) = 1.
    EXPECT_EQ(List().getNextItem(-1, LVNI_SELECTED), 1);

    // "Pics" was changed by clearing its paths and "Last" was deleted, so both caches go. "More"
    // was merely listed, and its cache has to survive.
    ASSERT_TRUE(page->OnApply());
    EXPECT_FALSE(fileExists(Cache("Renamed")));  // the new name's cache
    EXPECT_TRUE(fileExists(Cache("Tunes")));
    EXPECT_FALSE(fileExists(Cache("Pics")));
    EXPECT_FALSE(fileExists(Cache("Last")));
    EXPECT_TRUE(fileExists(Cache("More")));
    CCatModules shell;
    ASSERT_TRUE(shell.Load(data));
    EXPECT_EQ(shell.Find(1)->m_arCatalogs[0].m_sName, "Renamed");
    EXPECT_EQ(shell.Find(1)->m_arCatalogs[0].m_sPath, "/m/b;/m/c");
    EXPECT_EQ(shell.Find(2)->m_arCatalogs.size(), 2u);
    // The only row of a module deleted: an empty list.
    Module(1);
    page->OnDelete();
    EXPECT_EQ(List().getItemCount(), 0);
    EXPECT_EQ(Paths().getCount(), 0);
    // Apply with no change still writes the file.
    removeFile(joinPath(data, "Catalogs.xml"));
    // The file was removed just before, so its return proves that Apply writes it again.
    ASSERT_TRUE(page->OnApply());
    EXPECT_TRUE(fileExists(joinPath(data, "Catalogs.xml")));
}

TEST(CatalogOptions, FlagsAndTheGeneralRows) {
    CCatRec rec;
    // For a videos module the dialog writes the display and queue bits only, so of this mix
    // flgDisplay3 alone is expected to remain after OK.
    rec.m_nFlags = CCatRec::flgDisplay3 | CCatRec::flgHideExt | 32;
    rec.m_bProtected = true;
    rec.m_bShowLoginOnly = true;
    rec.m_sPassword = "pw";
    {
        // The dialog changes rec through its reference, which is why the checks after this block
        // look at rec itself.
        CCatOptions d(CCatModule::modVideos, rec);
        ASSERT_TRUE(d.createModeless(kNoWindow));
        EXPECT_EQ(d.controlAs<ComboBox>(CCatOptions::IDC_DISPLAY)->text(), "List");
        EXPECT_EQ(d.getDlgItemText(CCatOptions::IDC_PASSWORD), "pw");
        EXPECT_TRUE(d.control(CCatOptions::IDC_PASSWORD)->isEnabled());
        // The scan combo exists for every module and is merely hidden here, so it can still be
        // looked up.
        EXPECT_FALSE(d.control(CCatOptions::IDC_SCAN)->style() & WS_VISIBLE);
        d.checkDlgButton(CCatOptions::IDC_PROTECT, BST_UNCHECKED);
        // Changing the check from code does not run the click handler, so it is called directly
        // before the password box is examined.
        d.OnProtect();
        EXPECT_FALSE(d.control(CCatOptions::IDC_PASSWORD)->isEnabled());
        d.OnOK();
    }
    // Only the dialog's own bits survive; protection off clears the password and login switch.
    EXPECT_EQ(rec.m_nFlags, CCatRec::flgDisplay3);
    EXPECT_FALSE(rec.m_bProtected);
    EXPECT_FALSE(rec.m_bShowLoginOnly);
    EXPECT_EQ(rec.m_sPassword, "");
    // A stored scan type of 0 shows as index 0 and is saved as 1, so passing through the dialog
    // turns it into a valid value.
    rec.m_nScanType = 0;
    rec.m_nFlags = CCatRec::flgPlaySingle;
    CCatOptions g(CCatModule::modGeneral, rec);
    ASSERT_TRUE(g.createModeless(kNoWindow));
    EXPECT_EQ(g.controlAs<ComboBox>(CCatOptions::IDC_SCAN)->getCurSel(), 0);
    // flgHideExt is not set, so the "show" box must be ticked. Saving it ticked adds no bit, and
    // flgPlaySingle alone comes back.
    EXPECT_EQ(g.isDlgButtonChecked(CCatOptions::IDC_SHOWEXT), BST_CHECKED);
    EXPECT_EQ(g.isDlgButtonChecked(CCatOptions::IDC_AUTOPLAY), BST_CHECKED);
    g.OnOK();
    EXPECT_EQ(rec.m_nScanType, 1);
    EXPECT_EQ(rec.m_nFlags, CCatRec::flgPlaySingle);
}
