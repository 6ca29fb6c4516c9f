// The event model of the Events page over the shipped definitions: loading the three
// files, saving, and the shell's reader of what was saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "events/EventModel.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/xml/dom.h"

using namespace plat;

namespace {

// Runs the event model against real files: each test gets its own install folder, holding the
// shipped DefEvents.xml, and its own data folder for Events.xml and Commands.xml. A test writes
// the data files it needs, calls Load itself, checks or edits the modules in memory, then saves
// and loads again to see what survives. Load is not part of SetUp because the input files have to
// be written before it. The last test gives the same data folder to the shell's reader and
// compares the two results.
struct EventModel : ::testing::Test {
    CEventModel model;
    std::string install, data;
    void SetUp() override {
        const std::string base =
            joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        install = joinPath(base, "install");
        data = joinPath(base, "data");
        // A fatal failure in SetUp keeps the test body from running, so no test loads from a
        // half-built folder.
        ASSERT_TRUE(makeFolders(install));
        ASSERT_TRUE(makeFolders(data));
        ASSERT_TRUE(copyFile(std::string(NDX_RESOURCE_DIR) + "/DefEvents.xml", joinPath(install, "DefEvents.xml")));
        model.m_sInstallFolder = install;
        model.m_sDataFolder = data;
    }
    // The body goes into the file as it stands, so callers write their own XML entities. A failed
    // assertion here leaves only this helper and the test goes on.
    void Events(const std::string& body) {
        ASSERT_TRUE(writeFileAtomic(joinPath(data, "Events.xml"), "<events>" + body + "</events>"));
    }
    void Commands(const std::string& lines) {
        ASSERT_TRUE(writeFileAtomic(joinPath(data, "Commands.xml"), "<commands><menu>" + lines + "</menu></commands>"));
    }
    // Returns the first module with exactly this name, or null. The model keeps ownership, so
    // tests look modules up again after a reload instead of holding on to the pointer.
    CModuleEventRec* Module(const std::string& name) {
        for (auto& m : model.m_modules)
            if (m->m_sName == name) return m.get();
        return nullptr;
    }
    // Uses EXPECT so that the text is still returned after a failed save. An unreadable file gives
    // an empty string, which would satisfy the "not found" checks, but the failed EXPECT still
    // fails the test.
    std::string Saved() {
        EXPECT_TRUE(model.SaveEvents());
        return readFile(joinPath(data, "Events.xml")).value_or("");
    }
    // Loads into the same model object, so the model's earlier modules are present when the load
    // starts.
    void Reload() {
        model.Load();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (auto& m : model.m_modules) out.push_back(m->m_sName);
        return out;
    }
};

// Id and text land inside single-quoted attributes unescaped, so a caller passes &amp; or &lt;
// where the value needs them.
std::string PluginLine(const std::string& id, const std::string& text) {
    return "<menuline module='Module' moduleid='" + id + "' text='" + text + "'/>";
}

} // namespace

TEST_F(EventModel, WithoutEventsFileModulesComeFromDefinitionsAndOnlyCustomEventsAreWritten) {
    model.Load();
    // The order matters as well as the names: the shell numbers modules by position, starting at
    // 1.
    ASSERT_EQ(Names(), (std::vector<std::string>{"System", "TV", "Movies", "Music", "Photos", "Custom Events"}));
    EXPECT_EQ(Module("TV")->m_nID, kTVModuleId);
    EXPECT_EQ(model.CustomModule(), Module("Custom Events"));
    for (auto& m : model.m_modules)
        for (auto& e : m->m_arEvents) EXPECT_FALSE(e->HasActions());
    const std::string text = Saved();
    EXPECT_TRUE(text.starts_with("<events><module name=\"System\"><params/>")) << text.substr(0, 80);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The trailing space keeps the root tag, <events>, from matching.
    EXPECT_EQ(text.find("<event "), std::string::npos);
    EXPECT_NE(text.find("<param name=\"chanName\" type=\"string\" desc=\"Channel number\"/>"), std::string::npos);
    // A defined event comes back from the definitions with its texts.
    Reload();
    // The saved text held no event element, so this description can only come from DefEvents.xml.
    EXPECT_EQ(Module("System")->FindEvent(1)->m_sDesc, "The shell started");
}

// The cases of the events file, each loaded, saved and loaded again.
TEST_F(EventModel, EventsFileCases) {
    // Events 850 and 851 are not defined for TV but load there as custom events, while 999 is
    // dropped together with its action. The Music event mixes flag spellings, empty attributes and
    // incomplete actions to show what loading accepts and what saving leaves out.
    Events(
        "<module name='Custom Events'><event id='801' name='Lights' desc='Lights off'/></module>"
        "<module name='TV'>"
        "<event id='850' name='Mine' desc='My TV event'><girder params='a'/></event>"
        "<event id='851' name='Bare'/>"
        "<event id='999' name='Unknown'><girder params='lost'/></event>"
        "<event id='101' name='x'><program command='p1' canceldefault='01'/><!-- c -->text<other/></event>"
        "<event id='101' name='x'><program command='p2' canceldefault='yes' waittoend='1' waittime='7'/></event>"
        "</module>"
        "<module name='Nowhere'><event id='1'><girder/></event></module>"
        "<module name='Music'><event id='301'>"
        "<girder canceldefault='true'/><girder canceldefault=''/><girder canceldefault='1'/>"
        "<program command='c' extfilter=''/><internal extfilter=''/><device name='' command='4'/>"
        "<plugin pluginid='{P}' function=''/><plugin pluginid='' function='F'/><plugin pluginid='{P}' function='F'/>"
        "<system function='_back_'/><dll command='lib' function='LoadDLL'/><external showtype='3'/>"
        "</event></module>");
    model.Load();
    CModuleEventRec* tv = Module("TV");
    ASSERT_TRUE(tv);
    ASSERT_TRUE(model.CustomModule()->FindEvent(801));
    EXPECT_EQ(model.CustomModule()->FindEvent(801)->m_sDesc, "Lights off");
    ASSERT_TRUE(tv->FindEvent(850));
    EXPECT_EQ(tv->FindEvent(850)->m_sDesc, "My TV event");
    ASSERT_TRUE(tv->FindEvent(851));
    // Without a desc attribute the name serves as the description.
    EXPECT_EQ(tv->FindEvent(851)->m_sDesc, "Bare");
    EXPECT_FALSE(tv->FindEvent(999));
    // The same event twice: both action lists, in file order; only action elements count.
    CModuleEvent* e101 = tv->FindEvent(101);
    ASSERT_EQ(e101->m_arActions.size(), 2u);
    // The casts are unchecked, so they rely on the order of the actions in the input above.
    auto* p1 = static_cast<CEventActionRec*>(e101->m_arActions[0].get());
    auto* p2 = static_cast<CEventActionRec*>(e101->m_arActions[1].get());
    EXPECT_EQ(p1->m_sCommand, "p1");
    // "01" switches the flag on, while "yes" below leaves it off.
    EXPECT_TRUE(p1->m_bCancelDefault);
    EXPECT_EQ(p2->m_sCommand, "p2");
    EXPECT_FALSE(p2->m_bCancelDefault);
    CModuleEvent* music = Module("Music")->FindEvent(301);
    // Three girder, three plug-in and one each of program, internal, device, system, dll and
    // external make 12. Loading keeps even the plug-in actions that lack an id or a function.
    ASSERT_EQ(music->m_arActions.size(), 12u);
    // In file order: "true" and the empty value are off, "1" is on.
    const bool cancels[] = {false, false, true};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<CGirderActionRec*>(music->m_arActions[i].get())->m_bCancelDefault, cancels[i]) << i;

    const std::string text = Saved();
    // Custom events without actions stay; the TV custom event only with its action.
    EXPECT_NE(text.find("<event id=\"801\" name=\"Lights\" desc=\"Lights off\"/>"), std::string::npos);
    EXPECT_NE(text.find("<event id=\"850\" name=\"Mine\" desc=\"My TV event\"><girder params=\"a\" canceldefault=\"0\"/></event>"),
              std::string::npos);
    EXPECT_EQ(text.find("851"), std::string::npos);
    EXPECT_EQ(text.find("lost"), std::string::npos);
    EXPECT_EQ(text.find("Nowhere"), std::string::npos);
    // The wait time is written along with waittoend="1"; the program action checked next does not
    // wait and has neither attribute. A show type missing from the input is written as 1.
    EXPECT_NE(text.find("<program command=\"p2\" params=\"\" dir=\"\" canceldefault=\"0\" showtype=\"1\" waittoend=\"1\" waittime=\"7\"/>"),
              std::string::npos);
    // One unbroken string also proves what is absent: the two incomplete plug-in actions would
    // stand between device and plugin. The device without a name loses its command too, and empty
    // extfilter values are not written.
    EXPECT_NE(text.find("<program command=\"c\" params=\"\" dir=\"\" canceldefault=\"0\" showtype=\"1\"/><internal/><device/>"
                        "<plugin pluginid=\"{P}\" function=\"F\" params=\"\" canceldefault=\"0\"/>"
                        "<system function=\"_back_\"/>"
                        "<dll command=\"lib\" function=\"LoadDLL\" params=\"\" canceldefault=\"0\"/>"
                        "<external showtype=\"3\" canceldefault=\"0\"/>"),
              std::string::npos)
        << text;

    Reload();
    tv = Module("TV");
    EXPECT_TRUE(tv->FindEvent(850));
    EXPECT_FALSE(tv->FindEvent(851));
    EXPECT_EQ(tv->FindEvent(101)->m_arActions.size(), 2u);
    music = Module("Music")->FindEvent(301);
    ASSERT_EQ(music->m_arActions.size(), 10u);  // the two plug-in actions without id or event are gone
    // Index 5 follows three girder actions, the program and the internal one.
    auto* device = static_cast<CDeviceActionRec*>(music->m_arActions[5].get());
    EXPECT_EQ(music->m_arActionTypes[5], ActionControlDevice);
    EXPECT_EQ(device->m_sName, "");
    // The input had command 4, but the nameless device was saved without attributes, so it reads
    // back as 0.
    EXPECT_EQ(device->m_nCommand, 0);
    // Without its action the TV custom event is not written again.
    tv->FindEvent(850)->m_arActions.clear();
    tv->FindEvent(850)->m_arActionTypes.clear();
    EXPECT_EQ(Saved().find("850"), std::string::npos);
}

TEST_F(EventModel, PluginModulesFollowTheMenusFile) {
    // Alpha, Beta and Gamma should be found, Gamma through a nested line that is no module itself.
    // The line under <other>, the one without an id and the one whose module is "Movies" should
    // add nothing.
    Commands("<menuline module='Module' moduleid='{A}' text='Alpha'>"
             "<submenu>" + PluginLine("{B}", "Beta") + "<menuline><submenu>" + PluginLine("{C}", "Gamma") +
             "</submenu></menuline></submenu>"
             "<other>" + PluginLine("{X}", "Hidden") + "</other></menuline>" +
             PluginLine("", "NoId") + "<menuline module='Movies' moduleid='{M}' text='Movies line'/>");
    Events("<module moduleid='{GONE}' name='Gone'><event id='201'><girder/></event></module>"
           "<module moduleid='{B}' name='Beta'><event id='202' name='Movie Played'><girder params='b'/></event></module>");
    model.Load();
    // Beta comes first because the events file declares it; Alpha and Gamma follow in menu order.
    // The module with id {GONE} is in the events file but not in the menus, so it does not appear.
    EXPECT_EQ(Names(), (std::vector<std::string>{"System", "TV", "Movies", "Music", "Photos", "Custom Events", "Beta",
                                                 "Alpha", "Gamma"}));
    // The template's parameters but its own selected files, which a plug-in module has as the
    // ten below only.
    const auto& templ = model.MoviesTemplate()->m_arParams;
    // Counted from the loaded template, so the test does not depend on how many parameters
    // DefEvents.xml defines.
    const size_t movieParams = static_cast<size_t>(std::count_if(
        templ.begin(), templ.end(), [](const auto& p) { return !p->m_sName.starts_with("selFile"); }));
    EXPECT_EQ(templ.size(), movieParams + 10);  // the movie module passes its own file selection
    const size_t movieEvents = model.MoviesTemplate()->m_arEvents.size();
    // Declared in the events file: the "Movies" parameters and ten selFile ones.
    CModuleEventRec* beta = Module("Beta");
    ASSERT_EQ(beta->m_arParams.size(), movieParams + 10);
    EXPECT_EQ(beta->m_arParams.back()->m_sName, "selFile10");
    EXPECT_EQ(beta->m_arParams.back()->m_sDesc, "Selected File 10");
    std::set<std::string> names;
    for (const auto& p : beta->m_arParams) EXPECT_TRUE(names.insert(p->m_sName).second) << p->m_sName << " twice";
    EXPECT_EQ(beta->FindEvent(202)->m_arActions.size(), 1u);
    // Known from the menus file only: no selFile parameters until saved and loaded again.
    EXPECT_EQ(Module("Alpha")->m_arParams.size(), movieParams);
    EXPECT_EQ(Module("Alpha")->m_arEvents.size(), movieEvents);
    const std::string text = Saved();
    EXPECT_EQ(text.find("Gone"), std::string::npos);
    EXPECT_NE(text.find("<module moduleid=\"{A}\" name=\"Alpha\">"), std::string::npos);
    Reload();
    // The save declared Alpha in the events file, so it now gets the ten selFile parameters as
    // Beta did.
    EXPECT_EQ(Module("Alpha")->m_arParams.size(), movieParams + 10);
    EXPECT_EQ(Names().size(), 9u);

    // A menus file without modules removes them; a broken one keeps them.
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Commands.xml"), "<commands><menu"));
    Reload();
    EXPECT_EQ(Names().size(), 9u);
    // The action is still there, so Beta was not merely rebuilt empty from the template.
    EXPECT_EQ(Module("Beta")->FindEvent(202)->m_arActions.size(), 1u);
    Commands("");
    Reload();
    // Events.xml still declares the three plug-in modules from the last save, yet they go: 9 - 3 =
    // 6.
    EXPECT_EQ(Names().size(), 6u);
    removeFile(joinPath(data, "Commands.xml"));
    Reload();
    EXPECT_EQ(Names().size(), 6u);
}

TEST_F(EventModel, CustomEventIds) {
    model.Load();
    CModuleEventRec* custom = model.CustomModule();
    EXPECT_EQ(model.NextCustomEventId(), 801);
    model.AddCustomEvent("a", "A");
    ASSERT_TRUE(model.AddCustomEvent("b", "B"));
    EXPECT_EQ(custom->m_arEvents.back()->m_nID, 802);
    custom->m_arEvents.back()->m_nID = 805;
    // The next id is the highest plus one, 805 + 1, and the gap from 802 to 804 stays unused.
    EXPECT_EQ(model.AddCustomEvent("c", "")->m_nID, 806);
    custom->m_arEvents.pop_back();
    EXPECT_EQ(model.NextCustomEventId(), 806);  // the removed highest id is given again
    custom->m_arEvents.back()->m_nID = 899;
    // The ids are now 801 and 899. As 899 + 1 is out of range, the search starts from the bottom
    // and finds 802.
    EXPECT_EQ(model.NextCustomEventId(), 802);  // past 899: the lowest free id
    custom->m_arEvents.clear();
    for (int id = 801; id <= 899; ++id) ASSERT_TRUE(model.AddCustomEvent("e", "e")) << id;
    EXPECT_EQ(custom->m_arEvents.back()->m_nID, 899);
    EXPECT_EQ(model.NextCustomEventId(), kNoEventId);
    // With all 99 ids from 801 to 899 taken, adding returns null and leaves the list as it was.
    EXPECT_FALSE(model.AddCustomEvent("full", "full"));
    EXPECT_EQ(custom->m_arEvents.size(), 99u);
}

// Every file saved here reads through the shell's reader with the same modules in the
// same order, the same events, actions and flags.
TEST_F(EventModel, TheShellReadsWhatIsSaved) {
    Commands(PluginLine("{P1}", "Plug &amp; &lt;One>"));
    Events("<module name='Movies'><event id='202'><program command='a&quot;b' showtype='3' canceldefault='1' extfilter='avi'/>"
           "<external extfilter='mkv' showtype='6' canceldefault='1'/></event></module>"
           "<module name='Custom Events'><event id='802' name='N' desc='D'><device name='Lamp' command='2' param1='50' param2='x' param3='y'/></event></module>");
    model.Load();
    // This event has no actions, which checks that custom events reach both readers without any.
    model.AddCustomEvent("new", "New one");
    ASSERT_TRUE(model.SaveEvents());
    CModuleEventList shell;
    ASSERT_TRUE(shell.Load(data));
    // Must be fatal, since the loop uses one index for both lists.
    ASSERT_EQ(shell.size(), model.m_modules.size());
    for (size_t i = 0; i < shell.size(); ++i) {
        const CModuleEventRec& s = *shell[i];
        const CModuleEventRec& m = *model.m_modules[i];
        EXPECT_EQ(s.m_nNumber, int(i) + 1);
        EXPECT_EQ(s.m_sName, m.m_sName);
        EXPECT_EQ(s.m_sModuleId, m.m_sModuleId);
        ASSERT_EQ(s.m_arParams.size(), m.m_arParams.size());
        // Walks the shell's events, not the model's: defined events without actions are not saved,
        // so the model can hold more.
        for (const auto& ev : s.m_arEvents) {
            const CModuleEvent* me = m.FindEvent(ev->m_nID);
            ASSERT_TRUE(me);
            EXPECT_EQ(ev->m_sDesc, me->m_sDesc);
            EXPECT_EQ(ev->m_arActionTypes, me->m_arActionTypes);
        }
    }
    const CModuleEvent* played = shell.FindModule(3)->FindEvent(202);
    ASSERT_EQ(played->m_arActions.size(), 2u);
    auto* prog = static_cast<CEventActionRec*>(played->m_arActions[0].get());
    EXPECT_EQ(prog->m_sCommand, "a\"b");
    EXPECT_EQ(prog->m_nShowType, 3);
    EXPECT_TRUE(prog->m_bCancelDefault);
    EXPECT_EQ(prog->m_sExtFilter, "avi");
    auto* ext = static_cast<CPlayerActionRec*>(played->m_arActions[1].get());
    EXPECT_EQ(ext->m_nShowType, 6);
    EXPECT_TRUE(ext->m_bCancelDefault);
    // The plug-in is seventh in the list and place 6 belongs to Custom Events, so it is the id
    // that selects it here.
    const CModuleEventRec* plug = shell.FindModule(6, "{P1}");
    ASSERT_TRUE(plug);
    EXPECT_EQ(plug->m_sName, "Plug & <One>");
    const CModuleEventRec* custom = shell[5].get();
    ASSERT_TRUE(custom);
    ASSERT_EQ(custom->m_arEvents.size(), 2u);
    auto* dev = static_cast<CDeviceActionRec*>(custom->FindEvent(802)->m_arActions[0].get());
    EXPECT_EQ(dev->m_sName, "Lamp");
    EXPECT_EQ(dev->m_nCommand, 2);
    EXPECT_EQ(dev->m_sParam3, "y");
    EXPECT_EQ(custom->m_arEvents[1]->m_sDesc, "New one");
    // The custom events as the IR devices see them.
    const std::vector<CCustEvent> cust = LoadCustomEvents(data);
    ASSERT_EQ(cust.size(), 2u);
    EXPECT_EQ(cust[0].m_sName, "N");
    EXPECT_EQ(cust[1].m_sDesc, "New one");
}
