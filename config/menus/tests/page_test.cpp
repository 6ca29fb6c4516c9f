// The Menus page and its dialogs, driven as the user drives them: pop-up menus, file and
// folder choices and messages through the answer source, dialogs by their own buttons.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <variant>

#include <QtWidgets/QApplication>

#include "design/commandsfile.h"
#include "menus/MenuDialogs.h"
#include "menus/MenuTables.h"
#include "menus/Menus.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "ui_env.h"

using namespace plat;

namespace {

// The tests run a CMenus page, or one of its dialogs, over a modeless host window and compare the
// tree and list controls, the lines under m_root and Commands.xml on disk. Answers takes queued
// choices for pop-up menus and file dialogs and records the messages and requests it receives, so
// choices are queued before the click that needs them. A modal dialog blocks its caller, so the
// code that works it is posted to the main loop first and runs inside the modal loop. SetUp
// prepares registry, profile and data folder; Open then fills the page's fields and creates it.
const std::string kPageInstall = NDX_DATA("install");

DialogTemplate HostTemplate() { return conftest::hostTemplate("Menus test host", 460, 300); }

// Acts on the modal dialog of that caption once it runs.
void WhenDialog(const std::string& caption, std::function<void(Dialog&)> act) {
    // Must be called before the click that opens the dialog, because that click does not return
    // until the dialog closes. Caption and act are captured by value, as this function has long
    // returned when the task runs. The act has to end by closing the dialog, or the modal loop
    // keeps running.
    postMainTask([caption, act] {
        auto* dlg = dynamic_cast<Dialog*>(Window::fromHandle(findWindow("", caption)));
        // If no dialog has that caption, the task ends here and act is not run.
        ASSERT_NE(dlg, nullptr) << caption;
        act(*dlg);
    });
}
// Sends the dialog the message a clicked button would send. The button's enabled state is not
// consulted, so the dialog's handler runs even for a button that is off.
void Press(Dialog& dlg, int id) { dlg.send(WM_COMMAND, makeWParam(id, BN_CLICKED), 0); }

// Runs a dialog modally over owner while act works on it.
int RunModal(Dialog& dlg, WindowHandle owner, std::function<void(Dialog&)> act) {
    // The dialog is captured by reference, which holds because DoModal returns after the task has
    // closed it. The result is the id that ended the dialog, such as IDOK.
    postMainTask([&dlg, act] { act(dlg); });
    return dlg.DoModal(owner);
}

// A missing file gives an empty string, so a search in the result fails with a normal test message
// instead of reading an empty optional.
std::string CommandsOf(const std::string& data) {
    auto text = readFile(CommandsFilePath(data));
    return text ? *text : std::string();
}

// Shared by the page tests and the dialog tests. The page is built by Open and not by SetUp, so a
// test can place a Commands.xml or change the setup first.
struct MenusPage : ::testing::Test {
    conftest::Answers answers;
    Dialog host{HostTemplate()};
    std::unique_ptr<CMenus> page;
    std::string data;

    void SetUp() override {
        setAnswerSource(&answers);
        // Apply refuses to write when this value is missing, so it is set afresh for each test;
        // one test deletes it on purpose.
        writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", kPageInstall + "/Nuvadex");
        // Settings stored by an earlier test in the same process would otherwise carry over into
        // this one.
        appProfile().deleteSection("Settings");
        // The folder is named after the running test, so each test starts without another test's
        // Commands.xml.
        data = joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        makeFolders(data);
        // The host needs a real window before Open can pass its handle to the page as parent.
        ASSERT_TRUE(host.createModeless(kNoWindow));
    }
    void TearDown() override {
        // The page goes first, while its host window and the answer source still exist. The source
        // is then cleared, because it points at a member of this fixture, which is about to be
        // destroyed.
        page.reset();
        setAnswerSource(nullptr);
    }
    // The three fields are filled before CreatePage, which uses them to find the design and the
    // saved menu and to decide whether TV lines are shown.
    void Open(bool tv = true) {
        page = std::make_unique<CMenus>(host.handle());
        page->m_sInstallFolder = kPageInstall;
        page->m_sDataFolder = data;
        page->m_bTVFeatures = tv;
        ASSERT_TRUE(page->CreatePage());
    }
    // The control is looked up on each call, so the helper still works after the page was
    // destroyed and created again. Without a created page there is nothing to refer to.
    TreeView& Tree() { return *page->controlAs<TreeView>(CMenus::IDC_TREE); }
    ListView& List() { return *page->controlAs<ListView>(CMenus::IDC_LIST); }
    TreeItem Root() { return Tree().getRootItem(); }
    // Counts from zero: n = 2 takes the first child and steps over two siblings to the third. With
    // too few children the result is an empty item.
    TreeItem Child(TreeItem parent, int n) {
        TreeItem c = Tree().getChildItem(parent);
        while (c && n-- > 0) c = Tree().getNextSiblingItem(c);
        return c;
    }
    // Lists the direct children and does not descend, so the lines of a sub-menu need a call with
    // its own item.
    std::vector<std::string> Texts(TreeItem parent) {
        std::vector<std::string> out;
        for (TreeItem c = Tree().getChildItem(parent); c; c = Tree().getNextSiblingItem(c))
            out.push_back(Tree().getItemText(c));
        return out;
    }
    // Joins both columns with a bar, so a command without a second column reads "Turn Off the
    // Computer|".
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        for (int i = 0; i < List().getItemCount(); ++i)
            out.push_back(List().getItemText(i, 0) + "|" + List().getItemText(i, 1));
        return out;
    }
    bool Enabled(int id) { return page->control(id)->isEnabled(); }
    // Goes straight to the page's handler even when the button is disabled. Tests use this to show
    // that the handler itself refuses, and not just the greyed button.
    void Click(int id) { page->send(WM_COMMAND, makeWParam(id, BN_CLICKED), 0); }
    int SelectedRow() { return List().getNextItem(-1, LVNI_SELECTED); }
};

TEST_F(MenusPage, FirstStartTakesTheMainViewMenuAndApplyWritesIt) {
    Open();
    EXPECT_EQ(Tree().getItemText(Root()), "Root");
    // The data folder holds no Commands.xml yet, so these lines come from the main view of the
    // installed design.
    EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"Movies", "Music", "TV", "Turn Off"}));
    EXPECT_TRUE(Enabled(CMenus::IDC_ADD_LINE));
    EXPECT_FALSE(Enabled(CMenus::IDC_REMOVE_LINE));
    EXPECT_FALSE(Enabled(CMenus::IDC_LINE_UP));
    EXPECT_EQ(page->m_root.m_lines[0]->m_sId, "mv");
    EXPECT_EQ(page->m_root.m_lines[1]->m_sOnSet, "dtl1.image1.imagename=@musiccap");

    // Without the shell's installation nothing is written.
    RegKey::open(Hive::CurrentUser, "Software\\Nuvadex")->deleteValue("Installation");
    // The refusal is a message and nothing else: the text is recorded by the answer source and no
    // file appears.
    Click(CMenus::IDC_APPLY);
    ASSERT_EQ(answers.texts, (std::vector<std::string>{"Cannot find Nuvadex settings."}));
    EXPECT_FALSE(fileExists(CommandsFilePath(data)));

    writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", kPageInstall + "/Nuvadex");
    page->OnOK();  // Enter on the page is Apply
    const std::string text = CommandsOf(data);
    // The written text is searched for pieces from different levels: a line's function, the start
    // of the root menu, its transparent fill, and the command inside the "Turn Off" line.
    EXPECT_NE(text.find("function=\"_music_\""), std::string::npos) << text;
    EXPECT_NE(text.find("<commands><menu direction=\"ver\"><fillshape"), std::string::npos) << text;
    EXPECT_NE(text.find("type=\"transparent\""), std::string::npos) << text;
    EXPECT_NE(text.find("<command function=\"_sys_turnoff_\""), std::string::npos) << text;

    // The next visit reads the file it wrote.
    page->destroy();
    // The same CMenus object is created again with its folders still set, so it loads from the
    // data folder a second time.
    ASSERT_TRUE(page->CreatePage());
    EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"Movies", "Music", "TV", "Turn Off"}));
}

TEST_F(MenusPage, WithoutTVTheTVLinesAreHiddenAndKept) {
    Open(false);
    // The TV line is absent from the tree but must still reach the file. With TV off, a position
    // in the tree is therefore not a safe index into m_lines.
    EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"Movies", "Music", "Turn Off"}));
    ASSERT_TRUE(page->OnApply());
    EXPECT_NE(CommandsOf(data).find("_maintvview_"), std::string::npos);
}

TEST_F(MenusPage, AddingLines) {
    Open();
    // Taken before the cancelled attempt below. The sub-menu added afterwards must get exactly
    // this number, which proves that cancelling used none up.
    const int nextId = page->m_root.m_lines.back()->m_nLineId + 1;
    // "Run Program", cancelled: nothing changes and no number is used.
    answers.menus = {CMenus::kAddProgram};
    WhenDialog("Program Parameters", [](Dialog& d) { Press(d, IDCANCEL); });
    Click(CMenus::IDC_ADD_LINE);
    EXPECT_EQ(page->m_root.m_lines.size(), 4u);
    EXPECT_EQ(Texts(Root()).size(), 4u);
    ASSERT_EQ(answers.menuRequests.size(), 1u);
    const auto& items = answers.menuRequests[0].items;
    // Seven entries, the last of them the separator at index 6, are followed by ten built-in rows
    // at 7 to 16. The last row is thus kAddBuiltIn + 9.
    ASSERT_EQ(items.size(), 17u);
    EXPECT_EQ(items[0].text, "Menu Item");
    EXPECT_EQ(items[3].text, "Run Plugin Function");
    EXPECT_TRUE(items[6].flags & MF_SEPARATOR);
    EXPECT_EQ(items[7].text, "Start Movies Module");
    EXPECT_EQ(items[16].id, CMenus::kAddBuiltIn + 9);

    // A sub-menu, then a built-in module row under it.
    answers.menus = {CMenus::kAddMenuItem};
    WhenDialog("Menu Parameters", [](Dialog& d) {
        // Field 1348 becomes the line's text. Field 1210 is the menu's title in this dialog, but
        // the program path or the plug-in parameters in others, so an id has to be read together
        // with its dialog.
        d.setDlgItemText(1348, "Extras");
        d.setDlgItemText(1210, "Extra things");
        Press(d, IDOK);
    });
    Click(CMenus::IDC_ADD_LINE);
    ASSERT_EQ(page->m_root.m_lines.size(), 5u);
    // m_lines holds pointers, so adding further lines leaves this reference valid. It must not be
    // used once the line itself is removed near the end of this sequence.
    _CMenuLine& sub = *page->m_root.m_lines.back();
    EXPECT_EQ(sub.m_nLineId, nextId);
    EXPECT_EQ(sub.m_sText, "Extras");
    EXPECT_EQ(sub.m_nGroup, kKindSubMenu);
    EXPECT_EQ(sub.m_sModule, "");
    EXPECT_EQ(sub.m_sStyle, "imageMenuStyleMain");
    const TreeItem subItem = Child(Root(), 4);
    EXPECT_EQ(Tree().getSelectedItem(), subItem);
    EXPECT_EQ(Tree().getItemText(subItem), "Extras");

    // The new sub-menu is still the selected item, so this line goes inside it and the root stays
    // at five lines.
    answers.menus = {CMenus::kAddBuiltIn + 2};  // "Start Music Module"
    Click(CMenus::IDC_ADD_LINE);
    _CMenuStyle& inner = LineMenu(sub);
    ASSERT_EQ(inner.m_lines.size(), 1u);
    const _CMenuLine& music = *inner.m_lines[0];
    EXPECT_EQ(music.m_sFunction, "_music_");
    EXPECT_EQ(music.m_sModule, "Music");
    EXPECT_EQ(music.m_sText, "New Title");
    EXPECT_EQ(music.m_nAlign, 1);
    // This is the same text the design's own Music line carries when the page first starts.
    EXPECT_EQ(music.m_sOnSet, "dtl1.image1.imagename=@musiccap");
    EXPECT_EQ(Texts(subItem), (std::vector<std::string>{"New Title"}));
    EXPECT_EQ(Tree().getSelectedItem(), Child(subItem, 0));
    EXPECT_EQ(page->m_root.m_lines.size(), 5u);

    // A sub-menu line goes only once it is empty.
    Tree().selectItem(subItem);
    // The button is off while the sub-menu has a line, and the click sent anyway must change
    // nothing, since removing it would take the inner line along.
    EXPECT_FALSE(Enabled(CMenus::IDC_REMOVE_LINE));
    Click(CMenus::IDC_REMOVE_LINE);
    EXPECT_EQ(page->m_root.m_lines.size(), 5u);
    Tree().selectItem(Child(subItem, 0));
    EXPECT_TRUE(Enabled(CMenus::IDC_REMOVE_LINE));
    Click(CMenus::IDC_REMOVE_LINE);
    EXPECT_TRUE(inner.m_lines.empty());
    // With its last line gone, the selection falls back to the parent, which is now empty and so
    // can be removed by the next click.
    EXPECT_EQ(Tree().getSelectedItem(), subItem);
    EXPECT_TRUE(Enabled(CMenus::IDC_REMOVE_LINE));
    Click(CMenus::IDC_REMOVE_LINE);
    EXPECT_EQ(page->m_root.m_lines.size(), 4u);

    // "Run Plugin" without registered plug-ins: only the title.
    Tree().selectItem(Root());
    answers.menus = {CMenus::kAddPlugin};
    WhenDialog("Plugin Parameters", [](Dialog& d) {
        d.setDlgItemText(1348, "Weather");
        Press(d, IDOK);
    });
    Click(CMenus::IDC_ADD_LINE);
    ASSERT_EQ(page->m_root.m_lines.size(), 5u);
    const _CMenuLine& plugin = *page->m_root.m_lines.back();
    EXPECT_EQ(plugin.m_sText, "Weather");
    EXPECT_EQ(plugin.m_sModuleId, "");
    EXPECT_EQ(plugin.m_nGroup, kKindPlugin);
    EXPECT_EQ(plugin.m_sModule, "Plugin");
    // The list shows a single fixed row for a plug-in line, with nothing in the second column
    // since no plug-in was chosen.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Start Plugin|"}));

    // A custom module page gets a fresh id on OK.
    answers.menus = {CMenus::kAddModule};
    Tree().selectItem(Root());
    WhenDialog("Menu Parameters", [](Dialog& d) { Press(d, IDOK); });
    Click(CMenus::IDC_ADD_LINE);
    const std::string id = page->m_root.m_lines.back()->m_sModuleId;
    // A GUID in braces: 32 hex digits, 4 hyphens and 2 braces make 38 characters. Comparing it
    // with its upper-case form rules out small letters.
    EXPECT_EQ(id.size(), 38u);
    EXPECT_EQ(id.front(), '{');
    EXPECT_EQ(id, plat::toUpper(id));
}

TEST_F(MenusPage, CommandsOfASystemLine) {
    Open();
    Tree().selectItem(Child(Root(), 3));  // "Turn Off", one command
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Turn Off the Computer|"}));
    // With a single command left, Remove is off, so a system line cannot lose its last command
    // here; Up and Down have nowhere to move it.
    EXPECT_FALSE(Enabled(CMenus::IDC_REMOVE_CMD));
    EXPECT_TRUE(Enabled(CMenus::IDC_UPDATE_CMD));
    EXPECT_TRUE(Enabled(CMenus::IDC_ADD_CMD));
    EXPECT_FALSE(Enabled(CMenus::IDC_CMD_UP));
    EXPECT_FALSE(Enabled(CMenus::IDC_CMD_DOWN));

    answers.menus = {100};  // "Run Program"
    // Starts as true so that the check after the click fails if the dialog never ran. The lambda
    // may hold it by reference because it runs inside that click.
    bool titleEnabled = true;
    WhenDialog("Program Parameters", [&](Dialog& d) {
        titleEnabled = d.control(1348)->isEnabled();
        d.setDlgItemText(1210, "/usr/bin/env");
        Press(d, IDOK);
    });
    Click(CMenus::IDC_ADD_CMD);
    // The title field is off when a command is added to an existing line, which is why the line is
    // still called "Turn Off" below.
    EXPECT_FALSE(titleEnabled);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Turn Off the Computer|", "Run Program|/usr/bin/env"}));
    EXPECT_EQ(SelectedRow(), 1);
    EXPECT_TRUE(Enabled(CMenus::IDC_REMOVE_CMD));
    EXPECT_EQ(page->m_root.m_lines[3]->m_sText, "Turn Off");

    // "Up" as often as one likes: it stops at the first row and loses nothing.
    for (int i = 0; i < 3; ++i) Click(CMenus::IDC_CMD_UP);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Run Program|/usr/bin/env", "Turn Off the Computer|"}));
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_FALSE(Enabled(CMenus::IDC_CMD_UP));
    // The line's own command list is compared as well, because list rows and commands are matched
    // by position and have to move together.
    _CProgParams& prog = LineProgram(*page->m_root.m_lines[3]);
    ASSERT_EQ(prog.m_commands.size(), 2u);
    EXPECT_EQ(prog.m_commands[0].m_sCommand, "/usr/bin/env");
    EXPECT_EQ(prog.m_commands[1].m_sFunction, "_sys_turnoff_");

    // Editing the system row through the list.
    List().setItemState(0, 0, LVIS_SELECTED);
    List().setItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    WhenDialog("System Function", [](Dialog& d) {
        d.controlAs<ComboBox>(1220)->setCurSel(1);  // "Restart the Computer"
        Press(d, IDOK);
    });
    Click(CMenus::IDC_UPDATE_CMD);
    EXPECT_EQ(prog.m_commands[1].m_sFunction, "_sys_restart_");
    EXPECT_EQ(List().getItemText(1, 0), "Restart the Computer");

    // Removes the selected row 1. The selection moves to the row that is left, and Remove goes off
    // again because it is the last one.
    Click(CMenus::IDC_REMOVE_CMD);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Run Program|/usr/bin/env"}));
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_FALSE(Enabled(CMenus::IDC_REMOVE_CMD));
}

TEST_F(MenusPage, MovingLines) {
    Open();
    Tree().selectItem(Child(Root(), 0));
    EXPECT_FALSE(Enabled(CMenus::IDC_LINE_UP));
    // Up is disabled on the first line and the handler must ignore it as well. The Down that
    // follows swaps Movies with Music in tree and m_lines alike, and the selection travels with
    // Movies.
    Click(CMenus::IDC_LINE_UP);  // nothing for the first line
    Click(CMenus::IDC_LINE_DOWN);
    EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"Music", "Movies", "TV", "Turn Off"}));
    EXPECT_EQ(page->m_root.m_lines[1]->m_sText, "Movies");
    EXPECT_EQ(Tree().getItemText(Tree().getSelectedItem()), "Movies");
    EXPECT_TRUE(Enabled(CMenus::IDC_LINE_UP));
}

TEST_F(MenusPage, ResyncTakesTheDesignLooksAndAddsOnlyWhatIsMissing) {
    // Written before Open, since creating the page reads the file. The functions match lines of
    // the design but the texts differ, which shows later whose text won.
    ASSERT_TRUE(writeFileAtomic(CommandsFilePath(data),
        "<commands><menu><menuline text=\"Films\" module=\"Movies\" function=\"_movies_\"/>"
        "<menuline text=\"Songs\" module=\"Music\" function=\"_music_\"/>"
        "<menuline text=\"Telly\" module=\"TV\" function=\"_maintvview_\"/>"
        "<menuline text=\"Bye\" module=\"System\"><program><command function=\"_sys_logoff_\"/></program></menuline>"
        "</menu></commands>"));
    Open();
    EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"Films", "Songs", "Telly", "Bye"}));
    EXPECT_EQ(page->m_root.m_lines[0]->m_sId, "mv");  // the design's id at start
    // The numbers are noted so that the checks after the resync can tell lines updated in place
    // from lines replaced by new ones.
    std::vector<int> ids;
    for (const auto& l : page->m_root.m_lines) ids.push_back(l->m_nLineId);

    Click(CMenus::IDC_RESYNC);
    ASSERT_EQ(page->m_root.m_lines.size(), 4u);
    EXPECT_EQ(Texts(Root()).size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(page->m_root.m_lines[i]->m_nLineId, ids[i]);
    // The design's text replaces the one from the file: "Songs" becomes "Music", and the left
    // position is taken over with it.
    EXPECT_EQ(page->m_root.m_lines[1]->m_sText, "Music");
    EXPECT_EQ(page->m_root.m_lines[1]->m_left.m_sText, "10%");
    EXPECT_EQ(page->m_root.m_lines[0]->m_sStyle, "imageMenuStyleMain");
    // The system line keeps its own commands.
    EXPECT_EQ(LineProgram(*page->m_root.m_lines[3]).m_commands[0].m_sFunction, "_sys_logoff_");

    // A line the root lost comes back at the end.
    Tree().selectItem(Child(Root(), 1));
    Click(CMenus::IDC_REMOVE_LINE);
    Click(CMenus::IDC_RESYNC);
    ASSERT_EQ(page->m_root.m_lines.size(), 4u);
    EXPECT_EQ(page->m_root.m_lines.back()->m_sFunction, "_music_");
    // The returning line is a new one: it gets a number above those noted before instead of its
    // old number.
    EXPECT_GT(page->m_root.m_lines.back()->m_nLineId, ids.back());
    EXPECT_EQ(Texts(Root()).back(), "Music");
}

TEST_F(MenusPage, AnUnreadableFileIsKeptAsideBeforeApplyWrites) {
    ASSERT_TRUE(writeFileAtomic(CommandsFilePath(data), "<commands><menu>"));
    Open();
    EXPECT_EQ(Texts(Root()).size(), 4u);  // from the design
    EXPECT_EQ(CommandsOf(data), "<commands><menu>");  // nothing written by looking
    // Apply has to move the damaged file aside before it writes, or the user's old content would
    // be lost under the new file.
    ASSERT_TRUE(page->OnApply());
    // One message is shown, and it names the kept copy so that the user can find it.
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_NE(answers.texts[0].find("Commands.xml.bad-"), std::string::npos);
    int kept = 0;
    // The end of the name varies, so a pattern finds it. The count proves that one copy was made,
    // and the content must be exactly what was there before.
    for (const auto& e : listFolder(data, "Commands.xml.bad-*")) {
        ++kept;
        EXPECT_EQ(*readFile(joinPath(data, e.name)), "<commands><menu>");
    }
    EXPECT_EQ(kept, 1);
    xml::Document doc;
    EXPECT_EQ(LoadCommandsFile(data, doc), CommandsLoad::Loaded);
}

// --- the dialogs on their own ---------------------------------------------------------------

struct MenuDialogs : MenusPage {};

// The dialog tests do not call Open, so page stays null and the helpers that go through it cannot
// be used; the host window is the owner instead.
TEST_F(MenuDialogs, SystemFunction) {
    _CMenuLine line;
    line.m_sText = "Power";
    // The function is a word that none of the dialog's entries stands for. The final 7 is the wait
    // time, which field 1213 shows.
    LineProgram(line).m_commands.push_back({"_not_a_system_word_", "", "", "", "", 1, 1, 7});
    CSysParams edit;
    edit.m_pLine = &line;
    edit.m_nIndex = 0;
    std::vector<std::string> entries;
    EXPECT_EQ(RunModal(edit, host.handle(), [&](Dialog& d) {
        auto* box = d.controlAs<ComboBox>(1220);
        for (int i = 0; i < box->getCount(); ++i) entries.push_back(box->getLBText(i));
        // An unknown function falls back to the first entry. Pressing OK without touching anything
        // therefore replaces it with _sys_turnoff_.
        EXPECT_EQ(box->getCurSel(), 0);
        EXPECT_EQ(d.getDlgItemText(1213), "7");
        EXPECT_EQ(d.isDlgButtonChecked(1230), BST_CHECKED);
        Press(d, IDOK);
    }), IDOK);
    ASSERT_EQ(entries.size(), 14u);
    EXPECT_EQ(entries.front(), "Turn Off the Computer");
    EXPECT_EQ(entries.back(), "Go Back");
    EXPECT_EQ(line.m_sText, "Power");
    EXPECT_EQ(LineProgram(line).m_commands[0].m_sFunction, "_sys_turnoff_");

    CSysParams add;
    add.m_pLine = &line;
    // Index -1 appends a command, where 0 above edited the first one. The title field is blank and
    // disabled in this case, and the line's text stays as it was.
    add.m_nIndex = -1;
    add.m_nFlag = 0;
    RunModal(add, host.handle(), [](Dialog& d) {
        EXPECT_FALSE(d.control(1348)->isEnabled());
        EXPECT_EQ(d.getDlgItemText(1348), "");
        EXPECT_EQ(d.getDlgItemText(1213), "0");
        // The 14 entries are numbered from 0, so 13 is the last one, "Go Back", which is stored as
        // _back_.
        d.controlAs<ComboBox>(1220)->setCurSel(13);
        // Text that is not a number is accepted and stored as a wait time of 0.
        d.setDlgItemText(1213, "abc");
        Press(d, IDOK);
    });
    ASSERT_EQ(LineProgram(line).m_commands.size(), 2u);
    EXPECT_EQ(LineProgram(line).m_commands[1].m_sFunction, "_back_");
    EXPECT_EQ(LineProgram(line).m_commands[1].m_nWaitTime, 0);
    EXPECT_EQ(line.m_sText, "Power");

    // Cancel leaves everything as it was.
    CSysParams cancelled;
    cancelled.m_pLine = &line;
    cancelled.m_nIndex = 0;
    RunModal(cancelled, host.handle(), [](Dialog& d) {
        d.controlAs<ComboBox>(1220)->setCurSel(5);
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(LineProgram(line).m_commands[0].m_sFunction, "_sys_turnoff_");
}

TEST_F(MenuDialogs, ProgramParameters) {
    _CMenuLine line;
    CProgParams add;
    add.m_pLine = &line;
    add.m_nIndex = -1;
    const std::string tools = joinPath(ndx::test::home(), "tools");
    makeFolders(tools);
    ASSERT_TRUE(writeFileAtomic(tools + "/run-it", "#!/bin/sh\n"));
    ASSERT_TRUE(writeFileAtomic(tools + "/other", "#!/bin/sh\n"));
    // The file choice is queued here and handed out when button 1103 asks for it.
    answers.files = {tools + "/run-it"};
    RunModal(add, host.handle(), [&](Dialog& d) {
        d.setDlgItemText(1348, "Tool");
        // A start folder made of blanks counts as empty, so choosing a program fills in the folder
        // that holds it.
        d.setDlgItemText(1212, "   ");
        Press(d, 1103);
        EXPECT_EQ(d.getDlgItemText(1210), tools + "/run-it");
        EXPECT_EQ(d.getDlgItemText(1212), tools);
        Press(d, IDOK);
    });
    ASSERT_EQ(answers.fileRequests.size(), 1u);
    EXPECT_EQ(answers.fileRequests[0].title, "Program");
    ASSERT_EQ(answers.fileRequests[0].filters.size(), 3u);
    EXPECT_EQ(answers.fileRequests[0].filters[0].first, "Programs (*.exe)");
    ASSERT_EQ(LineProgram(line).m_commands.size(), 1u);
    const _CCmdParams& cmd = LineProgram(line).m_commands[0];
    EXPECT_EQ(cmd.m_sFunction, "_sys_run_prog_");
    EXPECT_EQ(cmd.m_sDir, tools);
    EXPECT_EQ(cmd.m_nShowType, 1);  // no display type chosen: "Normal"
    EXPECT_EQ(line.m_sText, "Tool");

    // The stored type is not a position in the list: 6 is shown as "Minimized", and picking entry
    // 1 below stores 3.
    LineProgram(line).m_commands[0].m_nShowType = 6;
    CProgParams edit;
    edit.m_pLine = &line;
    edit.m_nIndex = 0;
    answers.files = {tools + "/other"};
    RunModal(edit, host.handle(), [&](Dialog& d) {
        auto* box = d.controlAs<ComboBox>(1220);
        EXPECT_EQ(box->getLBText(box->getCurSel()), "Minimized");
        Press(d, 1103);
        EXPECT_EQ(d.getDlgItemText(1212), tools);  // a start folder stays
        box->setCurSel(1);
        Press(d, IDOK);
    });
    EXPECT_EQ(LineProgram(line).m_commands[0].m_nShowType, 3);
    EXPECT_EQ(LineProgram(line).m_commands[0].m_sCommand, tools + "/other");
}

TEST_F(MenuDialogs, MenuParameters) {
    _CMenuLine line;
    line.m_sText = "More";
    // The line has no design file, so both view lists are empty, and OK must cope with having
    // nothing selected.
    CMenuParams empty;
    empty.m_pLine = &line;
    RunModal(empty, host.handle(), [](Dialog& d) {
        EXPECT_EQ(d.controlAs<ComboBox>(1221)->getCount(), 0);
        EXPECT_EQ(d.controlAs<ComboBox>(1222)->getCount(), 0);
        Press(d, IDOK);
    });
    EXPECT_EQ(LineMenu(line).m_sDesignView, "");
    EXPECT_EQ(LineMenu(line).m_sSecDesignView, "");

    LineMenu(line).m_sDesignFile = kPageInstall + "/Designs/small/views.xml";
    // The file spells this view "_photos_". It is found regardless of case, and the list shows the
    // file's spelling.
    LineMenu(line).m_sDesignView = "_PHOTOS_";
    // No view of the file has this name, so the second list has no selection. The name does not
    // survive OK: an empty one is stored.
    LineMenu(line).m_sSecDesignView = "_gone_";
    CMenuParams edit;
    edit.m_pLine = &line;
    RunModal(edit, host.handle(), [](Dialog& d) {
        auto* main = d.controlAs<ComboBox>(1221);
        ASSERT_EQ(main->getCount(), 3);
        EXPECT_EQ(main->getLBText(main->getCurSel()), "_photos_");
        EXPECT_EQ(d.controlAs<ComboBox>(1222)->getCurSel(), -1);
        d.setDlgItemText(1211, "/no/such/design.xml");  // the lists follow the field
        EXPECT_EQ(main->getCount(), 0);
        // Each change of the field fills the lists again, so the view is chosen after the last
        // change and not before it.
        d.setDlgItemText(1211, kPageInstall + "/Designs/small/views.xml");
        main->setCurSel(0);
        d.setDlgItemText(1210, "Page");
        Press(d, IDOK);
    });
    EXPECT_EQ(LineMenu(line).m_sDesignView, "_MainView_");
    EXPECT_EQ(LineMenu(line).m_sSecDesignView, "");
    EXPECT_EQ(LineMenu(line).m_sMenuTitle, "Page");
}

TEST_F(MenuDialogs, PluginParameters) {
    // The dialogs are given a pointer to this list, so it has to outlive them.
    CPluginRecs plugins;
    auto add = [&](const char* id, const char* name, const char* path) {
        auto r = std::make_unique<CPluginRec>();
        r->m_sId = id;
        r->m_sName = name;
        r->m_sPath = path;
        r->m_sDesc = std::string(name) + " Plugin";
        r->m_fVersion = 1.5f;
        plugins.push_back(std::move(r));
    };
    add("{A}", "News", NDX_TEST_PLUGIN);
    add("{B}", "Bare", NDX_TEST_PLUGIN_BARE);
    // The names come from the plug-in library in a fixed order. A library without functions and a
    // path that does not exist both give an empty list.
    EXPECT_EQ(ReadPluginFunctions(NDX_TEST_PLUGIN), (std::vector<std::string>{"ShowNews", "NextFeed", "Refresh"}));
    EXPECT_TRUE(ReadPluginFunctions(NDX_TEST_PLUGIN_BARE).empty());
    EXPECT_TRUE(ReadPluginFunctions("/no/such/plugin.so").empty());

    _CMenuLine line;
    line.m_sText = "Feeds";
    CPluginParams fresh(&plugins);
    fresh.m_pLine = &line;
    // With flag 1 the dialog picks a plug-in function and stores it as a command in the line's
    // program; with 0, further down, it sets the plug-in of the line itself.
    fresh.m_nFlag = 1;
    RunModal(fresh, host.handle(), [](Dialog& d) {
        auto* functions = d.controlAs<ComboBox>(1221);
        EXPECT_EQ(functions->getCount(), 3);
        EXPECT_TRUE(functions->isEnabled());
        EXPECT_TRUE(d.control(1210)->isEnabled());
        EXPECT_EQ(d.getDlgItemText(1212), "News Plugin");
        EXPECT_EQ(d.getDlgItemText(1213), "1.5");
        // Entry 1 of the three functions is "NextFeed". The command also keeps the id of the
        // selected plug-in, so the function can be traced to it.
        functions->setCurSel(1);
        d.setDlgItemText(1210, "sport;1");
        Press(d, IDOK);
    });
    ASSERT_EQ(LineProgram(line).m_commands.size(), 1u);
    EXPECT_EQ(LineProgram(line).m_commands[0].m_sFunction, "NextFeed");
    EXPECT_EQ(LineProgram(line).m_commands[0].m_sParams, "sport;1");
    EXPECT_EQ(LineProgram(line).m_commands[0].m_sPluginId, "{A}");

    // Editing without changes keeps function and parameters.
    CPluginParams same(&plugins);
    same.m_pLine = &line;
    same.m_nIndex = 0;
    RunModal(same, host.handle(), [](Dialog& d) { Press(d, IDOK); });
    EXPECT_EQ(LineProgram(line).m_commands[0].m_sFunction, "NextFeed");
    EXPECT_EQ(LineProgram(line).m_commands[0].m_sParams, "sport;1");

    // A plug-in without functions: refused with a message, the dialog stays open.
    CPluginParams bare(&plugins);
    bare.m_pLine = &line;
    bare.m_nIndex = -1;
    RunModal(bare, host.handle(), [this](Dialog& d) {
        auto* box = d.controlAs<ComboBox>(1220);
        box->setCurSel(1);
        // Selecting from code is not a user's choice, so the notification is sent by hand. The
        // dialog needs it to switch the function list and the parameter field off.
        d.send(WM_COMMAND, makeWParam(1220, CBN_SELCHANGE), static_cast<LParam>(box->handle()));
        EXPECT_FALSE(d.control(1221)->isEnabled());
        EXPECT_FALSE(d.control(1210)->isEnabled());
        // OK is refused and does not end the modal loop, so the Cancel below is needed to let
        // RunModal return. The line keeps its single command.
        Press(d, IDOK);
        EXPECT_EQ(answers.texts, (std::vector<std::string>{"No functions available for this plugin."}));
        EXPECT_TRUE(d.isVisible());
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(LineProgram(line).m_commands.size(), 1u);

    // Plug-in mode: the line's plug-in is selected; the function list is off.
    _CMenuLine pl;
    // The record is found by this id and "Bare" is preselected. Choosing entry 0 and pressing OK
    // writes the other id to the line, without needing a function.
    pl.m_sModuleId = "{B}";
    CPluginParams mode0(&plugins);
    mode0.m_pLine = &pl;
    mode0.m_nFlag = 0;
    RunModal(mode0, host.handle(), [](Dialog& d) {
        auto* box = d.controlAs<ComboBox>(1220);
        EXPECT_EQ(box->getLBText(box->getCurSel()), "Bare");
        EXPECT_FALSE(d.control(1221)->isEnabled());
        box->setCurSel(0);
        Press(d, IDOK);
    });
    EXPECT_EQ(pl.m_sModuleId, "{A}");
}

}  // namespace
