// The Events page driven as the user drives it: the tree, the action editor of each kind,
// custom events through the "Event Name" dialog, and the file Apply writes.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include <QtWidgets/QApplication>

#include "events/Events.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/dialog.h"
#include "plat/ui/loop.h"
#include "store/plugins.h"
#include "ui_env.h"

using namespace plat;

namespace {

DialogTemplate HostTemplate() { return conftest::hostTemplate("Events test host", 460, 320); }

// Looks at the control's own WS_VISIBLE style bit, so the result does not depend on the host
// dialog being on screen. A null control counts as hidden.
bool Visible(Control* c) { return c && (c->style() & WS_VISIBLE) != 0; }

// Each test gets its own host dialog, folders and scripted answers. The page is declared after the
// host, so it is destroyed first, and TearDown drops it even earlier.
struct EventsPage : ::testing::Test {
    conftest::Answers answers;
    Dialog host{HostTemplate()};
    std::unique_ptr<CEvents> page;
    std::string install, data;

    void SetUp() override {
        // Installed before a page exists, so that a message box raised during a test finds its
        // answer. TearDown takes it away again, because the object dies with the fixture.
        setAnswerSource(&answers);
        // The folder carries the test's name, so one test does not read the Events.xml another has
        // written.
        const std::string base =
            joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        install = joinPath(base, "install");
        data = joinPath(base, "data");
        makeFolders(install);
        makeFolders(data);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on the
        // default events being there.
        ASSERT_TRUE(copyFile(std::string(NDX_RESOURCE_DIR) + "/DefEvents.xml", joinPath(install, "DefEvents.xml")));
        ASSERT_TRUE(host.createModeless(kNoWindow));
    }
    void TearDown() override {
        page.reset();
        setAnswerSource(nullptr);
    }
    // Builds a new page over the same two folders. A second call within a test therefore shows
    // what survived in the saved files. The ASSERT leaves this helper, not the calling test.
    void Open(bool tv = true) {
        // Drops the old page before the new one is constructed. The assignment alone would build
        // the new page while the old one still existed.
        page.reset();
        page = std::make_unique<CEvents>(host.handle());
        // The folders and the TV switch are set before CreatePage, because the tree is already
        // filled when that call returns.
        page->m_sInstallFolder = install;
        page->m_sDataFolder = data;
        page->m_bTVFeatures = tv;
        ASSERT_TRUE(page->CreatePage());
    }
    TreeView& Tree() { return *page->controlAs<TreeView>(CEvents::IDC_TREE); }
    ComboBox& Combo(int id) { return *page->controlAs<ComboBox>(id); }
    // Searches the direct children of the root by their shown text, case included. It returns 0
    // when no module matches, which is how a test checks that a module is hidden.
    TreeItem ModuleItem(const std::string& name) {
        for (TreeItem i = Tree().getChildItem(Tree().getRootItem()); i; i = Tree().getNextSiblingItem(i))
            if (Tree().getItemText(i) == name) return i;
        return 0;
    }
    TreeItem EventItem(const std::string& module, int n) {
        // n counts from zero: 0 keeps the first child, 1 steps to the second. Running past the
        // last event gives 0, which Select reports as a failure.
        TreeItem c = Tree().getChildItem(ModuleItem(module));
        while (c && n-- > 0) c = Tree().getNextSiblingItem(c);
        return c;
    }
    std::vector<std::string> Children(TreeItem parent) {
        std::vector<std::string> out;
        for (TreeItem c = Tree().getChildItem(parent); c; c = Tree().getNextSiblingItem(c)) out.push_back(Tree().getItemText(c));
        return out;
    }
    void Select(TreeItem item) {
        ASSERT_NE(item, 0u);
        Tree().selectItem(item);
    }
    // Finds the kind through the item data and not through a fixed index, because the list has
    // seven or eight entries depending on whether control devices exist.
    void AddAction(CEventActionType kind) {
        ComboBox& all = Combo(CEvents::IDC_ALL_ACTIONS);
        for (int i = 0; i < all.getCount(); ++i)
            if (all.getItemData(i) == kind) all.setCurSel(i);
        page->OnAddAction();
    }
    // Needs a selected event and a selected action, as neither is checked here. Callers cast the
    // result to the record type they expect with an unchecked static_cast, so the selected kind
    // must match.
    CEventAction& Current() { return *page->GetCurEvent()->m_arActions[size_t(page->CurActionIndex())]; }
    // Adds a custom event through the "Event Name" dialog.
    void AddEvent(const std::string& name, const std::string& desc, bool ok = true) {
        // Posted before OnAddEvent, since that call stays inside the modal dialog until it is
        // closed. The task runs from the dialog's own loop, finds the window by its title, fills
        // it and presses a button.
        postMainTask([name, desc, ok] {
            auto* dlg = dynamic_cast<CEventName*>(Window::fromHandle(findWindow("", "Event Name")));
            ASSERT_NE(dlg, nullptr);
            dlg->setDlgItemText(CEventName::IDC_NAME, name);
            dlg->setDlgItemText(CEventName::IDC_DESC, desc);
            // The same message a click on OK or Cancel sends, so the dialog closes by its normal
            // route.
            dlg->send(WM_COMMAND, makeWParam(ok ? IDOK : IDCANCEL, BN_CLICKED), 0);
        });
        page->OnAddEvent();
    }
    // Writes the text and then sends EN_CHANGE as typing would, so that the page's handler copies
    // the text into the current record.
    void SetText(int id, const std::string& text) {
        page->setDlgItemText(id, text);
        page->send(WM_COMMAND, makeWParam(id, EN_CHANGE), LParam(page->control(id)->handle()));
    }
    void Choose(int comboId, int index) {
        // A selection made from code is not a user's choice, so the CBN_SELCHANGE that makes the
        // page react is sent explicitly.
        Combo(comboId).setCurSel(index);
        page->send(WM_COMMAND, makeWParam(comboId, CBN_SELCHANGE), LParam(page->control(comboId)->handle()));
    }
    // Returns the file as text. A missing file gives an empty string, so a check that something is
    // present fails cleanly, while a check that something is absent would pass. The latter needs a
    // positive check beside it.
    std::string Saved() {
        EXPECT_TRUE(page->OnApply());
        return readFile(joinPath(data, "Events.xml")).value_or("");
    }
};

} // namespace

TEST_F(EventsPage, TreeButtonsAndCustomEvents) {
    Open();
    EXPECT_EQ(Tree().getItemText(Tree().getRootItem()), "Modules");
    EXPECT_EQ(Children(Tree().getRootItem()),
              (std::vector<std::string>{"System", "TV", "Movies", "Music", "Photos", "Custom Events"}));
    EXPECT_EQ(Children(ModuleItem("System")), (std::vector<std::string>{"The shell started", "The shell is closing"}));
    // Both pointers belong to the page built by the first Open and must not be used after the
    // second one.
    Control* add = page->control(CEvents::IDC_ADD_EVENT);
    Control* remove = page->control(CEvents::IDC_REMOVE_EVENT);
    // Root: both off; another module or its event: both off; the custom module: Add only.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    Select(ModuleItem("TV"));
    EXPECT_FALSE(add->isEnabled());
    Select(EventItem("TV", 0));
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    Select(ModuleItem("Custom Events"));
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(remove->isEnabled());

    AddEvent("Lights", "Lights off");
    CModuleEventRec* custom = page->m_model.CustomModule();
    ASSERT_EQ(custom->m_arEvents.size(), 1u);
    // Custom events are numbered from 801, and this is the first.
    EXPECT_EQ(custom->m_arEvents[0]->m_nID, 801);
    EXPECT_EQ(Children(ModuleItem("Custom Events")), std::vector<std::string>{"Lights"});  // the name
    // The new event is selected as soon as it is added, so the buttons swap: Add goes off and
    // Remove comes on.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(page->GetCurEvent(), custom->m_arEvents[0].get());
    // The selection is on the new event now, so the module has to be selected again before the
    // next Add.
    Select(ModuleItem("Custom Events"));
    AddEvent("Cancelled", "", false);
    EXPECT_EQ(custom->m_arEvents.size(), 1u);
    // Leaves 801 to 804 unused. The next event gets 806, which shows that numbering goes on from
    // the highest id and does not fill the gap.
    custom->m_arEvents[0]->m_nID = 805;
    AddEvent("", "");  // empty texts are taken
    EXPECT_EQ(custom->m_arEvents[1]->m_nID, 806);
    page->OnRemoveEvent();  // the selected new one
    EXPECT_EQ(custom->m_arEvents.size(), 1u);
    Select(ModuleItem("Custom Events"));
    AddEvent("Again", "Again desc");
    EXPECT_EQ(custom->m_arEvents[1]->m_nID, 806);  // the highest id, given again
    // Removing the first renumbers its siblings' items.
    Select(EventItem("Custom Events", 0));
    page->OnRemoveEvent();
    // "Again" was the second event and is now the first. If its tree item still held the old
    // index, GetCurEvent would not find it.
    Select(EventItem("Custom Events", 0));
    EXPECT_EQ(page->GetCurEvent()->m_sName, "Again");
    page->OnApply();
    // Opened again: the description.
    Open();
    // A freshly added item shows the name, while an item built from the file shows the
    // description, so this is "Again desc" and not "Again".
    EXPECT_EQ(Children(ModuleItem("Custom Events")), std::vector<std::string>{"Again desc"});
    // With every id in use "Add" says so and adds nothing.
    custom = page->m_model.CustomModule();
    // Makes 99 calls for the ids 801 to 899 while one event is already loaded, so at least one
    // call finds no free id and must do no harm.
    for (int id = 801; id <= 899; ++id) page->m_model.AddCustomEvent("e", "e");
    Select(ModuleItem("Custom Events"));
    const size_t count = custom->m_arEvents.size();
    AddEvent("full", "full");
    EXPECT_EQ(custom->m_arEvents.size(), count);
    // The count covers the whole test, so one text also shows that the earlier additions and
    // removals raised no message.
    ASSERT_EQ(answers.texts.size(), 1u);
}

TEST_F(EventsPage, ActionEditorPerKind) {
    // The interface attribute is an index into the interfaces list: 0 makes Lamp an X10 device and
    // 1 makes Amp a serial one. The file must exist before Open, as the page reads it while it is
    // created.
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Controls.xml"),
        "<controls><interfaces><interface name='X10'/><interface name='Serial'/></interfaces><devices>"
        "<device interface='0' name='Lamp'/><device interface='1' name='Amp'/></devices></controls>"));
    CPluginRecs plugins;
    for (const char* id : {"{P1}", "{P2}"}) {
        auto rec = std::make_unique<CPluginRec>();
        rec->m_sId = id;
        rec->m_sName = std::string("Plugin ") + id;
        // {P2} points to the real test library and {P1} to a path that does not exist, so one
        // plug-in offers events and the other none.
        rec->m_sPath = std::string(id) == "{P2}" ? NDX_EVENT_PLUGIN : "/nowhere/none.so";
        plugins.push_back(std::move(rec));
    }
    ASSERT_TRUE(plugins.SavePlugins(joinPath(data, "Plugins.xml")));
    // The order of these four actions fixes the indexes used below: 0 is the device, 1 the
    // unregistered plug-in, 2 the internal player, 3 the {P2} plug-in.
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Events.xml"),
        "<events><module name='Music'><event id='301' name='Music Opened'>"
        "<device name='Gone' command='1' param1='x'/>"
        "<plugin pluginid='{OLD}' function='volume changed'/>"
        "<internal canceldefault='1'/>"
        "<plugin pluginid='{P2}' function='VOLUME CHANGED' canceldefault='1'/>"
        "</event></module></events>"));
    Open();
    ComboBox& all = Combo(CEvents::IDC_ALL_ACTIONS);
    ASSERT_EQ(all.getCount(), 8);  // with control devices
    EXPECT_EQ(all.getLBText(6), "Call Plugin Event");
    EXPECT_EQ(all.getLBText(7), "Call Control Device");
    EXPECT_FALSE(Visible(page->control(CEvents::IDC_ADD_ACTION)));
    Select(EventItem("Music", 0));
    EXPECT_TRUE(Visible(page->control(CEvents::IDC_ADD_ACTION)));
    ComboBox& actions = Combo(CEvents::IDC_EVENT_ACTIONS);
    ASSERT_EQ(actions.getCount(), 4);
    Control* replace = page->control(CEvents::IDC_REPLACE);
    Control* startIn = page->control(CEvents::IDC_STARTIN);
    // Kept to check later that the narrowed start-in box gets its full width back.
    const int programWidth = page->control(CEvents::IDC_PROGRAM)->rectInParent().width();

    // A device that was deleted: the first device shows and is taken; an X10 device
    // narrows "Dim to: (%)".
    EXPECT_EQ(Combo(CEvents::IDC_TARGET).text(), "Lamp");
    auto& dev = static_cast<CDeviceActionRec&>(Current());
    // Showing the action is enough to replace the stored name "Gone"; no choice was made in the
    // list.
    EXPECT_EQ(dev.m_sName, "Lamp");
    EXPECT_EQ(Combo(CEvents::IDC_COMMAND).text(), "Off");
    EXPECT_EQ(page->getDlgItemText(CEvents::IDC_LABEL_STARTIN), "Dim to: (%)");
    EXPECT_EQ(startIn->rectInParent().width(), 200);
    EXPECT_FALSE(Visible(page->control(CEvents::IDC_PARAMS)));
    EXPECT_FALSE(Visible(replace));
    // For an X10 device the first parameter comes from the start-in box, for a serial device from
    // the parameters box. Both end in m_sParam1.
    SetText(CEvents::IDC_STARTIN, "40");
    EXPECT_EQ(dev.m_sParam1, "40");
    Choose(CEvents::IDC_TARGET, 1);  // the serial device
    EXPECT_EQ(dev.m_sName, "Amp");
    EXPECT_EQ(Combo(CEvents::IDC_COMMAND).getLBText(0), "Send String");
    EXPECT_TRUE(Visible(page->control(CEvents::IDC_PARAMS)));
    EXPECT_FALSE(Visible(startIn));
    SetText(CEvents::IDC_PARAMS, "PWR ON");
    EXPECT_EQ(dev.m_sParam1, "PWR ON");

    // A plug-in that is no longer registered: the first one, which raises no event.
    Choose(CEvents::IDC_EVENT_ACTIONS, 1);
    EXPECT_EQ(startIn->rectInParent().width(), programWidth);
    auto& gone = static_cast<CCallActionRec&>(Current());
    // The id changes from {OLD} to {P1}, but the event name stays, because {P1} offers no event to
    // match it with.
    EXPECT_EQ(gone.m_sCommand, "{P1}");
    EXPECT_EQ(Combo(CEvents::IDC_COMMAND).getCount(), 0);
    EXPECT_EQ(gone.m_sFunction, "volume changed");
    // The test library's events, matched ignoring case.
    Choose(CEvents::IDC_EVENT_ACTIONS, 3);
    ASSERT_EQ(Combo(CEvents::IDC_COMMAND).getCount(), 2);
    EXPECT_EQ(Combo(CEvents::IDC_COMMAND).text(), "Volume Changed");
    // The file holds "VOLUME CHANGED"; showing the action replaces it with the library's own
    // spelling.
    EXPECT_EQ(static_cast<CCallActionRec&>(Current()).m_sFunction, "Volume Changed");
    Choose(CEvents::IDC_COMMAND, 0);
    EXPECT_EQ(static_cast<CCallActionRec&>(Current()).m_sFunction, "Track Changed");
    // A plug-in action keeps the flag read from the file, without the box.
    EXPECT_FALSE(Visible(replace));
    EXPECT_TRUE(static_cast<CCallActionRec&>(Current()).m_bCancelDefault);
    Choose(CEvents::IDC_EVENT_ACTIONS, 2);
    EXPECT_FALSE(Visible(replace));
    EXPECT_TRUE(Visible(page->control(CEvents::IDC_EXT)));

    // The box for girder, program, DLL and associated player actions.
    const struct {
        CEventActionType kind;
        bool box;
        // Null means that the parameters box must be hidden for this kind.
        const char* paramsLabel;
    } kKinds[] = {{ActionGirder, true, "Parameters (; seperated):"}, {ActionProgram, true, "Parameters:"},
                  {ActionDll, true, "Parameters (; seperated):"},   {ActionAssociatedPlayer, true, nullptr},
                  {ActionInternalCommand, false, nullptr},                    {ActionPluginEvent, false, "Parameters:"}};
    for (const auto& k : kKinds) {
        AddAction(k.kind);
        // A new action goes to the end of the list and is selected. With four actions loaded, the
        // six kinds take the indexes 4 to 9.
        EXPECT_EQ(actions.getCurSel(), actions.getCount() - 1);
        EXPECT_EQ(Visible(replace), k.box) << k.kind;
        EXPECT_EQ(Visible(page->control(CEvents::IDC_PARAMS)), k.paramsLabel != nullptr) << k.kind;
        if (k.paramsLabel) {
            EXPECT_EQ(page->getDlgItemText(CEvents::IDC_LABEL_PARAMS), k.paramsLabel);
        }
        if (k.box) {
            // Ticks the box of the action just added. The program action's flag is checked further
            // down.
            static_cast<Button*>(replace)->click();
        }
    }
    // The new internal command: "Turn Off the Computer" shown, no command yet.
    Choose(CEvents::IDC_EVENT_ACTIONS, 8);
    EXPECT_EQ(Combo(CEvents::IDC_TARGET).text(), "Turn Off the Computer");
    // The list shows its first entry, but the record stays empty until the user chooses one.
    EXPECT_EQ(static_cast<CCommandActionRec&>(Current()).m_sFunction, "");
    // The program action's fields write its record.
    Choose(CEvents::IDC_EVENT_ACTIONS, 5);
    EXPECT_EQ(page->getDlgItemText(CEvents::IDC_LABEL_PROGRAM), "Program/DLL to Run:");
    SetText(CEvents::IDC_PROGRAM, "/usr/bin/env");
    SetText(CEvents::IDC_STARTIN, "/tmp");
    SetText(CEvents::IDC_EXT, "avi;mkv");
    Choose(CEvents::IDC_SHOW, 2);
    auto& prog = static_cast<CEventActionRec&>(Current());
    EXPECT_EQ(prog.m_sCommand, "/usr/bin/env");
    EXPECT_EQ(prog.m_sDir, "/tmp");
    EXPECT_EQ(prog.m_sExtFilter, "avi;mkv");
    // The record holds a show value, not the list index: index 2 is stored as 6.
    EXPECT_EQ(prog.m_nShowType, 6);
    EXPECT_TRUE(prog.m_bCancelDefault);
    // "Paste Parameter": nothing without a row; with one, at the caret over the selection.
    auto* params = page->controlAs<ListView>(CEvents::IDC_PARAM_LIST);
    auto* edit = page->controlAs<Edit>(CEvents::IDC_PARAMS);
    SetText(CEvents::IDC_PARAMS, "-x VALUE -y");
    // Item -1 addresses all rows in a list view, so this clears the selection.
    params->setItemState(-1, 0, LVIS_SELECTED);
    page->OnPasteParameter();
    EXPECT_EQ(edit->text(), "-x VALUE -y");
    params->setItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    // Positions 3 to 8 cover "VALUE" in "-x VALUE -y", so the pasted text must replace that word
    // and leave both spaces.
    edit->setSel(3, 8);
    page->OnPasteParameter();
    EXPECT_EQ(edit->text(), "-x [%" + params->getItemText(1, 0) + "%] -y");
    // The paste must reach the record too, although no EN_CHANGE is sent by the test here.
    EXPECT_EQ(prog.m_sParams, edit->text());

    const std::string text = Saved();
    EXPECT_NE(text.find("<system/>"), std::string::npos) << text;
    // The command index changes only by the user's choice.
    EXPECT_NE(text.find("<device name=\"Amp\" command=\"1\" param1=\"PWR ON\" param2=\"\" param3=\"\"/>"), std::string::npos);
    EXPECT_NE(text.find("<plugin pluginid=\"{P2}\" function=\"Track Changed\" params=\"\" canceldefault=\"1\"/>"),
              std::string::npos);
    EXPECT_NE(text.find("<program command=\"/usr/bin/env\" params=\"-x [%"), std::string::npos);
    // The old plug-in action keeps its event name; the new one has none and is not written.
    const size_t p1 = text.find("<plugin pluginid=\"{P1}\" function=\"volume changed\"");
    EXPECT_NE(p1, std::string::npos);
    // The first {P1} starts 18 characters into the match, so a search from 30 on is past it.
    // Another hit would be the newly added plug-in action.
    EXPECT_EQ(text.find("{P1}", p1 + 30), std::string::npos);
}

TEST_F(EventsPage, ActionsOnDefinedEventsAndTheTVSwitch) {
    Open(false);
    EXPECT_FALSE(ModuleItem("TV"));
    ASSERT_TRUE(ModuleItem("Movies"));
    // Without control devices no "Call Control Device".
    EXPECT_EQ(Combo(CEvents::IDC_ALL_ACTIONS).getCount(), 7);
    // The hidden TV module's actions stay saved.
    page->m_model.m_modules[1]->m_arEvents[0]->m_arActionTypes.push_back(ActionGirder);
    // The tree has no item for the module, so the action goes straight into the model. Types and
    // actions are parallel lists and must grow together.
    page->m_model.m_modules[1]->m_arEvents[0]->m_arActions.push_back(NewEventAction(ActionGirder));
    Select(EventItem("Photos", 1));
    AddAction(ActionInternalPlayer);
    std::string text = Saved();
    // Event 101 belongs to the hidden TV module and must still be written.
    EXPECT_NE(text.find("<event id=\"101\""), std::string::npos);
    EXPECT_NE(text.find("<event id=\"402\" name=\"Photo Opened\" desc=\"A photo was opened with Enter\"><internal/></event>"),
              std::string::npos);
    page->OnRemoveAction();
    EXPECT_EQ(Combo(CEvents::IDC_EVENT_ACTIONS).getCount(), 0);
    EXPECT_FALSE(Visible(page->control(CEvents::IDC_EXT)));
    text = Saved();
    // An event without actions is left out of the file, so removing its one action also removes
    // event 402.
    EXPECT_EQ(text.find("402"), std::string::npos);
    // Opened again with the TV switch on, the TV action is there.
    Open(true);
    Select(EventItem("TV", 0));
    EXPECT_EQ(Combo(CEvents::IDC_EVENT_ACTIONS).getCount(), 1);
}
