// Event actions (Girder, programs, module libraries, plug-ins, the desktop's open, system
// commands), the lights menu through the Hollin stand-in, the IR plug-in host and the frame's
// notifications from components and the web server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/remotectrl.h"
#include "ndxui/messages.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/net/socket.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "skin/popups.h"
#include "skin/videoholder.h"
#include "app/viewsetup.h"
#include "archive/archive.h"
#include "link/link.h"
#include "media/mediaproviders.h"
#include "virtual_input.h"
#include "frame_fixture.h"
#include "pump_fixture.h"

namespace {

using frame_test::PumpUntil;

// A file that cannot be read gives an empty string, so the tests can remove a log and then take ""
// to mean that nothing was written since. It also means that a failed write shows up as a text
// mismatch and not as an error of its own.
std::string ReadText(const std::string& path) { return plat::readFile(path).value_or(""); }

// Whatever an earlier run or an earlier fixture left under the same name is deleted first, so logs
// and settings start empty. Two folders in use at the same time therefore need different names, as
// "ir" and "ir-install" have: the second call would wipe the first one's files.
std::string Folder(const std::string& name) {
    const std::string f = plat::joinPath(plat::tempFolder(), "ndx-events-" + name);
    plat::removeTree(f);
    plat::makeFolders(f);
    return f;
}

// A frame whose menus run a script of keys and whose popups answer at once.
class EventFrame : public CMainFrame {
public:
    // Keeps the text and answers 1 at once, so a failure notice does not wait for a user. The IR
    // tests read the kept messages to see whether the frame reported a failure or stayed silent.
    int PopMessage(const std::string& text, int, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        return 1;
    }
    // Notes what holds while the menu is up: its lines, the popup style's width and whether the
    // device library is loaded. The caller changes the last two back afterwards, so they could not
    // be seen once the call has returned. Then the scripted keys are played and -1 ends the menu.
    int RunPopMenu(CPopMenu& menu) override {
        menuLines.clear();
        for (int i = 0; i < menu.GetCount(); ++i) menuLines.push_back(menu.m_wndList.m_aLines[static_cast<size_t>(i)].m_sText);
        if (_CViewPanel* pop = FindPanelStyle("popMenu")) menuWidth = pop->m_design.m_width.m_sText;
        hollinLoadedInMenu = m_hollin.loaded();
        for (const auto& [line, key] : keys) {
            // The line is selected before the key is given, since the key acts on the selected
            // line. The keys go straight to the menu and not through the message queue. The script
            // is not used up, so a second menu would get the same keys again.
            menu.SetSelected(line);
            menu.OnKey(key);
        }
        return -1;
    }
    // Text and flags are joined as "text|flags", so one string comparison checks both. The answer
    // comes from showAnswer, which a test can change between two calls to see how the frame
    // translates it.
    int RunShowMessage(plat::WindowHandle, const std::string& text, int flags) override {
        shown.push_back(text + "|" + std::to_string(flags));
        return showAnswer;
    }
    std::vector<std::string> messages, shown, menuLines;
    std::vector<std::pair<int, unsigned>> keys;  // (line, key)
    std::string menuWidth;
    bool hollinLoadedInMenu = false;
    int showAnswer = 1;
};

// A window that keeps the keys and application commands it gets.
class Sink : public plat::Window {
public:
    // A real window is needed because the frame sends keys and commands to a window handle, either
    // the focused one or the player's. Both handlers store just the number received, so a test can
    // compare whole sequences and their order.
    Sink() {
        plat::CreateParams cp;
        cp.className = "NuvadexEventsSink";
        cp.style = plat::WS_POPUP;
        cp.rect = {0, 0, 50, 50};
        create(cp);
        onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) {
            keys.push_back(static_cast<int>(w));
            return plat::LResult(0);
        });
        onMessage(plat::WM_APPCOMMAND, [this](plat::WParam, plat::LParam l) {
            // The command is held in the low twelve bits of lParam's high word; the four bits
            // above name the input device and are masked off. For example, 46 << 16 is stored as
            // 46.
            commands.push_back(static_cast<int>((l >> 16) & 0xFFF));
            return plat::LResult(1);
        });
    }
    std::vector<int> keys, commands;
};

// A frame with its window, a data folder of its own and the staged install folder. The members go
// in reverse order, so the frame is destroyed before the application object it was made under, and
// the destructor body takes the windows down while both still exist.
struct Fixture {
    CKetTVPVRApp app;
    EventFrame frame;
    std::string data;
    explicit Fixture(const std::string& name) : data(Folder(name)) {
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 640, 480};
        // The first view is the main view. The player notification test later takes it with
        // m_arViews.front() and gives it a TV area.
        auto main = std::make_unique<_CViewPanel>();
        main->m_sModule = "_mainview_";
        frame.m_arViews.push_back(std::move(main));
        frame.m_sDataFolder = data;
        frame.m_sInstallFolder = NDX_STAGE_DIR;
        plat::makeFolders(plat::joinPath(data, "Logs"));
        // The window comes last, when the views and folders are already set. The check is an
        // EXPECT because a fatal assertion returns from the function, which a constructor does not
        // allow.
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
    }
    ~Fixture() { frame_test::DestroyFrameWindows(frame); }
};

// The type matters as well as the text: a module library's function gets "42" with ptInt as an
// integer, while an array value keeps the function from being called. Text is the default.
CParamValue P(const char* name, const std::string& value, int type = ptString) { return {name, value, type}; }

// A script that writes each argument as "[arg]" a line, and its folder, into out.
std::string ArgsScript(const std::string& folder, const std::string& out) {
    const std::string script = plat::joinPath(folder, "p.sh");
    // The script writes to a temporary name and renames it when done, so a test that waits for the
    // file to exist cannot read half of it. The first line is the working folder, which shows
    // where the program was started; brackets show where each argument begins and ends.
    EXPECT_TRUE(plat::writeFileAtomic(script, "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > " + out +
                                                  ".tmp && mv " + out + ".tmp " + out + "\n"));
    // A newly written file has no execute permission, so without this the program could not be
    // started by its path.
    EXPECT_EQ(::chmod(script.c_str(), 0755), 0);
    return script;
}

}  // namespace

// --- Girder -------------------------------------------------------------------------------------

TEST(GirderEvents, PayloadOfAtMostEighteenValues) {
    Fixture f("girder");
    const std::string log = plat::joinPath(f.data, "girder.log");
    ::setenv("NDX_GIRDER_LOG", log.c_str(), 1);
    // Twenty numbered values and a selection naming all of them, two more than an event can carry.
    // The two named values added afterwards serve the short selections.
    std::vector<CParamValue> params;
    std::string all;
    for (int i = 1; i <= 20; ++i) {
        params.push_back(P(plat::strprintf("v%d", i).c_str(), std::to_string(i)));
        all += plat::strprintf("[%%v%d%%];", i);
    }
    params.push_back(P("chanName", "BBC One"));
    params.push_back(P("progName", "News"));
    CGirderActionRec action;
    // Without Girder: nothing is loaded, nothing sent.
    EXPECT_FALSE(f.frame.SendGirderEvent("Start", action, params));
    EXPECT_EQ(ReadText(log), "");
    f.frame.m_sGirderLib = plat::joinPath(NDX_STAGE_DIR, "lib/gireventlib.dll");  // found as ".so"
    // Builds the log line a call should leave: the head with the number of slots and of values
    // used, then eighteen fields. Unused slots read "(null)", so "BBC One" and "News" are followed
    // by sixteen of them.
    auto expect = [](const std::string& head, std::vector<std::string> values) {
        std::string line = head;
        values.resize(18, "(null)");
        for (const std::string& v : values) line += "|" + v;
        return line + "\n";
    };
    struct Case {
        const char* params;
        std::string line;
    };
    // The expected payload of the twenty-name selection: 1 to 18 in order, with v19 and v20
    // dropped. In the shorter cases a name without a value takes no slot and the later values move
    // up, while a name given twice is sent twice.
    std::vector<std::string> eighteen;
    for (int i = 1; i <= 18; ++i) eighteen.push_back(std::to_string(i));
    const Case cases[] = {
        {"", expect("NDX.Start|18|0", {})},
        {"[%chanName%];[%progName%]", expect("NDX.Start|18|2", {"BBC One", "News"})},
        {"[%chanName%];;[%nothing%];[%chanName%]", expect("NDX.Start|18|2", {"BBC One", "BBC One"})},
        {"[%channame%]", expect("NDX.Start|18|0", {})},  // names compare exactly
        {all.c_str(), expect("NDX.Start|18|18", eighteen)},
    };
    for (const Case& c : cases) {
        // The log is removed before each case, so the comparison sees the line of this call alone.
        plat::removeFile(log);
        action.m_sParams = c.params;
        EXPECT_TRUE(f.frame.SendGirderEvent("Start", action, params)) << c.params;
        EXPECT_EQ(ReadText(log), c.line) << c.params;
    }
    // A library that is not there: nothing sent, the action still ran.
    f.frame.m_sGirderLib = plat::joinPath(f.data, "gireventlib.so");
    plat::removeFile(log);
    // True here, against false at the start when no library path was set: the result tells whether
    // Girder is configured, not whether the event reached it.
    EXPECT_TRUE(f.frame.SendGirderEvent("Start", action, params));
    EXPECT_EQ(ReadText(log), "");
    ::unsetenv("NDX_GIRDER_LOG");
}

// --- module libraries and plug-ins ----------------------------------------------------------------

TEST(ModuleActions, LoadCallAndUnloadLibraries) {
    Fixture f("dll");
    const std::string log = plat::joinPath(f.data, "calls.log");
    ::setenv("NDX_CALLFUNC_LOG", log.c_str(), 1);
    const std::vector<CParamValue> params = {P("level", "42", ptInt), P("room", "Living room"),
                                             P("rooms", "a;b", ptStringArray)};
    CDllActionRec a;
    a.m_sCommand = NDX_TEST_CALLFUNC;
    a.m_sFunction = "SetLevel";
    a.m_sParams = "[%level%];[%room%]";
    EXPECT_FALSE(f.frame.RunModuleAction(a, params));  // not loaded yet
    // The copy keeps the library path and changes just the function name. LoadDLL and UnLoadDLL
    // are carried out by the frame itself on its list of libraries; other names are looked up in a
    // library that was loaded before.
    CDllActionRec load = a;
    load.m_sFunction = "LoadDLL";
    EXPECT_TRUE(f.frame.RunModuleAction(load, params));
    load.m_sFunction = "loaddll";
    EXPECT_FALSE(f.frame.RunModuleAction(load, params));  // once
    EXPECT_EQ(f.frame.m_arModuleLibs.size(), 1u);
    struct Case {
        const char* function;
        const char* params;
        bool result;
    };
    // The result and the call are separate things here. Ping is called and still gives false, and
    // the array gives true without a call, so each case states the result and the log checked
    // after the loop tells which functions really ran.
    const Case cases[] = {
        {"SetLevel", "[%level%];[%room%]", true},   // integer and text
        {"SetLevel", "[%missing%];[%level%];[%room%]", true},  // the piece naming nothing is skipped
        {"Ping", "", false},                       // called without arguments
        {"SetLevel", "[%rooms%]", true},           // an array: no call
        {"SetLevel", "[%level%];[%level%];[%level%];[%level%]", false},  // more than three: no call
        {"Missing", "[%level%]", false},
    };
    for (const Case& c : cases) {
        a.m_sFunction = c.function;
        a.m_sParams = c.params;
        EXPECT_EQ(f.frame.RunModuleAction(a, params), c.result) << c.params;
    }
    // Six cases leave three lines: two from SetLevel and one from Ping. The array, the four values
    // and the unknown function reached no code, and neither did the attempt made before the
    // library was loaded.
    EXPECT_EQ(ReadText(log), "SetLevel|42|Living room\nSetLevel|42|Living room\nPing\n");
    CDllActionRec unload = a;
    unload.m_sFunction = "UnLoadDLL";
    EXPECT_TRUE(f.frame.RunModuleAction(unload, params));
    EXPECT_FALSE(f.frame.RunModuleAction(unload, params));
    EXPECT_TRUE(f.frame.m_arModuleLibs.empty());
    // A library that does not load is listed all the same, and its calls fail.
    load.m_sCommand = plat::joinPath(f.data, "none.so");
    EXPECT_TRUE(f.frame.RunModuleAction(load, params));
    EXPECT_FALSE(f.frame.RunModuleAction(load, params));
    a.m_sCommand = load.m_sCommand;
    EXPECT_FALSE(f.frame.RunModuleAction(a, params));

    // A plug-in's CallEvent: loaded for the call and unloaded after it.
    plat::removeFile(log);
    auto handler = std::make_unique<CPluginHandler>();
    handler->m_sId = "test.plugin";
    handler->m_sLibPath = NDX_TEST_CALLFUNC;
    // The frame's list takes over the handler, so a plain pointer is kept to look at its loaded
    // state. It stays valid as long as the handler is in that list.
    CPluginHandler* h = handler.get();
    f.frame.m_arPlugins.push_back(std::move(handler));
    CPluginActionRec p;
    p.m_sCommand = "test.plugin";
    p.m_sFunction = "OnStart";
    p.m_sParams = "[%room%];[%level%]";
    EXPECT_TRUE(f.frame.CallModuleEvent(p, params));
    EXPECT_FALSE(h->IsLoaded());
    p.m_sParams.clear();
    // Loading by hand first puts the plug-in in the state where someone else is using it.
    // CallModuleEvent may unload what it loaded itself, but must leave this one alone, so the test
    // unloads it.
    ASSERT_TRUE(h->LoadPlugin());
    EXPECT_TRUE(f.frame.CallModuleEvent(p, params));
    EXPECT_TRUE(h->IsLoaded());  // loaded before: stays
    h->UnloadPlugin();
    p.m_sCommand = "other.plugin";
    EXPECT_FALSE(f.frame.CallModuleEvent(p, params));
    // Each line holds the event, the number of values and the values in the order of the
    // selection: room before level, though the parameter list has level first. The id without a
    // handler adds no line.
    EXPECT_EQ(ReadText(log), "CallEvent|OnStart|2|Living room|42\nCallEvent|OnStart|0\n");
    ::unsetenv("NDX_CALLFUNC_LOG");
}

// --- programs, the desktop's open and system commands -----------------------------------------------

TEST(ExternalActions, ProgramsShellOpenAndSystemCommands) {
    Fixture f("programs");
    const std::string out = plat::joinPath(f.data, "args.txt");
    CEventActionRec program;
    program.m_sCommand = ArgsScript(f.data, out);
    program.m_sParams = "[%playFile%] /fs";
    program.m_sExtFilter = "avi;mkv";
    // Spaces, double quotes and an upper-case extension in one path. It has to reach the program
    // as a single unchanged argument and still pass the filter "avi;mkv". The path is used as text
    // alone; no such film is created.
    const std::string movie = plat::joinPath(f.data, "My \"Films\"/m 1.AVI");
    EXPECT_TRUE(f.frame.RunExternalPlayer(program, {P("playFile", movie), P("selFile1", "x.txt")}));
    // The call returns before the script is known to have finished, so the test serves messages
    // until the output file appears and reads it after that.
    ASSERT_TRUE(PumpUntil([&] { return plat::fileExists(out); }));
    EXPECT_EQ(ReadText(out), f.data + "\n[" + movie + "]\n[/fs]\n");
    // The extension mpg is not in the filter, so the program is not taken and the result is false.
    EXPECT_FALSE(f.frame.RunExternalPlayer(program, {P("playFile", plat::joinPath(f.data, "m.mpg"))}));
    program.m_nShowType = 0;  // hidden: started, not waited for, not counted
    plat::removeFile(out);
    EXPECT_FALSE(f.frame.RunExternalPlayer(program, {P("playFile", movie)}));
    ASSERT_TRUE(PumpUntil([&] { return plat::fileExists(out); }));

    std::vector<std::string> opened;
    // The hook takes the place of the desktop's own open, so nothing is launched and the exact
    // path handed over can be checked.
    f.frame.m_openWithShell = [&](const std::string& path) { opened.push_back(path); };
    CExternalActionRec external;
    const std::string song = plat::joinPath(f.data, "My Music/a.mp3");
    // With two playFile values the second is opened, and the blanks around it are cut off. The
    // next two calls are refused: a path whose file name has no extension, and a list without a
    // file.
    EXPECT_TRUE(f.frame.OpenWithShell(external, {P("playFile", "first.mp3"), P("playFile", " " + song + " ")}));
    EXPECT_FALSE(f.frame.OpenWithShell(external, {P("playFile", plat::joinPath(f.data, "Music/README"))}));
    EXPECT_FALSE(f.frame.OpenWithShell(external, {}));
    external.m_sExtFilter = "avi";
    EXPECT_FALSE(f.frame.OpenWithShell(external, {P("playFile", song)}));
    EXPECT_EQ(opened, std::vector<std::string>{song});

    CSystemActionRec system;
    system.m_sFunction = "_sys_nothing_";
    // The function name is the same in all four calls, so the result follows from the file value
    // and the filter: without a file it is false, with one that passes it is true.
    EXPECT_FALSE(f.frame.RunSystemCommandAction(system, {}));
    EXPECT_TRUE(f.frame.RunSystemCommandAction(system, {P("playFile", song)}));
    system.m_sExtFilter = "avi";
    EXPECT_FALSE(f.frame.RunSystemCommandAction(system, {P("playFile", song)}));
    // A name without an extension passes the filter "avi" here, whereas OpenWithShell above
    // refused one even with no filter set.
    EXPECT_TRUE(f.frame.RunSystemCommandAction(system, {P("playFile", "README")}));  // no extension
}

// --- the system engine ----------------------------------------------------------------------------

TEST(SystemEvents, StartRunsTheFirstModulesActions) {
    Fixture f("system");
    const std::string girder = plat::joinPath(f.data, "girder.log");
    const std::string calls = plat::joinPath(f.data, "calls.log");
    const std::string out = plat::joinPath(f.data, "args.txt");
    ::setenv("NDX_GIRDER_LOG", girder.c_str(), 1);
    ::setenv("NDX_CALLFUNC_LOG", calls.c_str(), 1);
    f.frame.m_sGirderLib = plat::joinPath(NDX_STAGE_DIR, "lib/gireventlib.so");
    const std::string script = ArgsScript(f.data, out);
    // The system module in second place: the first module's events run.
    ASSERT_TRUE(plat::writeFileAtomic(
        plat::joinPath(f.data, "Events.xml"),
        "<events><module name='TV' moduleid='tv'><event id='1' name='NotThis'><girder params=''/></event></module>"
        "<module name='System' moduleid='sys'><event id='1' name='Start'><girder params=''/></event></module>"
        "<module name='Again' moduleid='tv'><event id='7' name='Late'><girder params=''/></event></module></events>"));
    ASSERT_TRUE(f.frame.m_events.Load(f.data));
    // The system engine goes by place and not by the module's name or id: event 1 is looked up in
    // the first module, which here is the TV one, so NotThis runs and Start does not.
    f.frame.FireSystemEvent(1);
    // The first 19 characters are compared: the head "NDX.NotThis|18|0" is 16 long, and three more
    // show that the first slot is empty.
    EXPECT_EQ(ReadText(girder).substr(0, 19), "NDX.NotThis|18|0|(n");
    EXPECT_EQ(f.frame.FindEventAction(6, 7, "tv"), nullptr);  // only the first "tv" is searched
    EXPECT_NE(f.frame.FindEventAction(6, 1, "sys"), nullptr);
    // The log still holds the NotThis event from the first file. It is removed so that the later
    // check for that name speaks of the second Events.xml alone.
    plat::removeFile(plat::joinPath(f.data, "Logs/Events.log"));
    // Without an id the module is found by its place, counted from one: 2 is the System module,
    // whose event 1 is Start. With an id, as in the two lookups above, the place does not decide.
    EXPECT_EQ(f.frame.FindEventAction(2, 1, {})->m_sName, "Start");

    plat::removeFile(girder);
    const std::string lib = NDX_TEST_CALLFUNC;
    // One event holding many kinds of action, run in the order of the file: the library must be
    // loaded before Ping can be called in it. The second LoadDLL is there to show that a library
    // is not listed twice. Exit has no actions at all.
    ASSERT_TRUE(plat::writeFileAtomic(
        plat::joinPath(f.data, "Events.xml"),
        "<events><module name='System' moduleid='sys'>"
        "<event id='1' name='Start'>"
        "<girder params='[%x%]'/>"
        "<program command='" + script + "' params='[%playFile%] /fs' showtype='1'/>"
        "<dll command='" + lib + "' function='LoadDLL'/>"
        "<dll command='" + lib + "' function='LoadDLL'/>"
        "<dll command='" + lib + "' function='Ping' params=''/>"
        "<internal extfilter='avi'/>"
        "<system function='_sys_standby_'/>"
        "<device name='Nothing' command='2'/>"
        "<plugin pluginid='none' function='x'/>"
        "</event><event id='2' name='Exit'/></module></events>"));
    ASSERT_TRUE(f.frame.m_events.Load(f.data));
    f.frame.FireSystemEvent(1);
    f.frame.FireSystemEvent(2);
    f.frame.FireSystemEvent(3);  // no such event: nothing, not logged
    // The selection names x, which has no value, so the line is still sent with a count of 0 and
    // eighteen empty slots.
    std::string empty = "NDX.Start|18|0";
    for (int i = 0; i < 18; ++i) empty += "|(null)";
    EXPECT_EQ(ReadText(girder), empty + "\n");
    ASSERT_TRUE(PumpUntil([&] { return plat::fileExists(out); }));
    // A name without a value stays in a program's arguments as it was written, unlike in a Girder
    // selection, where it is skipped. The outer brackets come from the script and the inner ones
    // are part of the argument.
    EXPECT_EQ(ReadText(out), f.data + "\n[[%playFile%]]\n[/fs]\n");  // the system events have no values
    EXPECT_EQ(ReadText(calls), "Ping\n");
    EXPECT_EQ(f.frame.m_arModuleLibs.size(), 1u);
    // Finding the event is what gets it logged, not running something: Exit has no action and is
    // listed all the same.
    const std::string events = ReadText(plat::joinPath(f.data, "Logs/Events.log"));
    EXPECT_NE(events.find("Event: Start"), std::string::npos);
    EXPECT_NE(events.find("Event: Exit"), std::string::npos);
    EXPECT_EQ(events.find("Event: NotThis"), std::string::npos);
    ::unsetenv("NDX_GIRDER_LOG");
    ::unsetenv("NDX_CALLFUNC_LOG");
}

// --- the TV, movies and music engines ------------------------------------------------------------------

namespace {

// An Events.xml with the system, TV, movies and music modules in their places; each module
// event given holds its actions.
std::string EngineEvents(const std::string& tv, const std::string& movies, const std::string& music) {
    // The order of the modules is fixed, because the engines find theirs by place; the empty
    // System module keeps the first place so that TV is second. An empty argument leaves a module
    // with its parameter declarations and no events.
    return "<events><module name='System'/>"
           "<module name='TV'><params><param name='chanName' type='string'/><param name='progName' type='string'/>"
           "<param name='progLength' type='int'/><param name='progRating' type='string'/>"
           "<param name='playFile' type='string'/><param name='isWindow' type='int'/></params>" +
           tv +
           "</module><module name='Movies'><params><param name='movieName' type='string'/>"
           "<param name='moviePart' type='int'/><param name='playFile' type='string'/>"
           "<param name='playFile2' type='string'/><param name='playPosition' type='int'/>"
           "<param name='dvdDrive' type='string'/></params>" +
           movies +
           "</module><module name='Music'><params><param name='musicArtist' type='string'/>"
           "<param name='musicAlbum' type='string'/><param name='musicTrack' type='string'/>"
           "<param name='playFile' type='string'/><param name='playLength' type='int'/></params>" +
           music + "</module></events>";
}

// The values are filled up to eighteen fields with "(null)". The head carries the count of values
// really sent, so the caller has to keep it in step with the list.
std::string GirderLine(const std::string& head, std::vector<std::string> values) {
    std::string line = head;
    values.resize(18, "(null)");
    for (const std::string& v : values) line += "|" + v;
    return line + "\n";
}

}  // namespace

TEST(EventEngines, TVEventsRunProgramAndGirderActions) {
    Fixture f("tvengine");
    const std::string girder = plat::joinPath(f.data, "girder.log");
    const std::string out = plat::joinPath(f.data, "args.txt");
    ::setenv("NDX_GIRDER_LOG", girder.c_str(), 1);
    f.frame.m_sGirderLib = plat::joinPath(NDX_STAGE_DIR, "lib/gireventlib.so");
    const std::string script = ArgsScript(f.data, out);
    // Three events separate the causes of a true result: 102 has canceldefault on its Girder
    // action alone, 106 on a program that is shown, 107 on one started hidden. All of them share
    // one script and one output file, so the file is removed between them.
    const std::string tv =
        "<event id='102' name='ChannelChange'>"
        "<girder params='[%chanName%];[%progName%];[%progRating%];[%isWindow%]' canceldefault='1'/>"
        "<system function='_sys_standby_'/>"
        "<program command='" + script + "' params='[%chanName%] [%progName%] [%progLength%]' showtype='1'/>"
        "</event>"
        "<event id='106' name='Booked'><program command='" + script + "' params='x' showtype='1' canceldefault='1'/></event>"
        "<event id='107' name='Cancelled'><program command='" + script + "' params='x' showtype='0' canceldefault='1'/></event>";
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(f.data, "Events.xml"), EngineEvents(tv, "", "")));
    ASSERT_TRUE(f.frame.m_events.Load(f.data));

    if (!f.frame.m_pTVView) f.frame.m_pTVView = std::make_unique<CTVView>();
    CChanProgData d;
    // The channel has a number and no name, and chanName comes out as "7". Start and end lie 1800
    // seconds apart, which gives a progLength of 30, so the length is passed in minutes.
    d.m_Channel.m_nNumber = 7;
    d.m_Prog.m_sProgName = "Evening News";
    d.m_Prog.m_start = 1000;
    d.m_Prog.m_end = 1000 + 30 * 60;
    // The girder action's canceldefault does not take over the TV's default; an empty
    // rating is not passed, so the selection moves up.
    EXPECT_FALSE(f.frame.FireTVEvent(102, d));
    EXPECT_EQ(ReadText(girder), GirderLine("NDX.ChannelChange|18|3", {"7", "Evening News", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return plat::fileExists(out); }));
    EXPECT_EQ(ReadText(out), f.data + "\n[7]\n[Evening News]\n[30]\n");  // each value one argument
    const std::string events = ReadText(plat::joinPath(f.data, "Logs/Events.log"));
    EXPECT_NE(events.find("Event: ChannelChange"), std::string::npos);
    EXPECT_NE(events.find("Evening News"), std::string::npos);
    // An empty rating is left out of the list of values altogether. That is why the Girder line
    // above counts three values for a selection of four names.
    EXPECT_EQ(events.find("progRating"), std::string::npos);

    // A program that started takes over the default; one started hidden did not "run".
    plat::removeFile(out);
    EXPECT_TRUE(f.frame.FireTVEvent(106, d));
    ASSERT_TRUE(PumpUntil([&] { return plat::fileExists(out); }));
    plat::removeFile(out);
    EXPECT_FALSE(f.frame.FireTVEvent(107, d));
    // Waiting matters even though the result is known: a hidden program that finished late could
    // write its "[x]" into the file that the next step removes and waits for.
    ASSERT_TRUE(PumpUntil([&] { return plat::fileExists(out); }));  // it started all the same
    EXPECT_FALSE(f.frame.FireTVEvent(103, d));  // no such event

    // Through the live TV view's own call: the channel shown, and the frame's answer back.
    CTVView view;
    // The view asks its hook and passes the frame's answer on to its caller, so the view's own
    // result shows whether an action took over. The event data are the view's current channel and
    // programme.
    view.m_onEvent = [&](int id, const CChanProgData& data) { return f.frame.FireTVEvent(id, data); };
    view.m_curProg.m_Channel.m_nNumber = 12;
    view.m_curProg.m_Prog.m_sProgName = "Film";
    plat::removeFile(girder);
    plat::removeFile(out);
    EXPECT_FALSE(view.FireTVEvent(102));
    EXPECT_EQ(ReadText(girder), GirderLine("NDX.ChannelChange|18|3", {"12", "Film", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return plat::fileExists(out); }));
    EXPECT_EQ(ReadText(out), f.data + "\n[12]\n[Film]\n[0]\n");  // no programme times
    ::unsetenv("NDX_GIRDER_LOG");
}

TEST(EventEngines, MoviesAndMusicEventsRunActionsAndCancelTheDefault) {
    Fixture f("mediaengine");
    const std::string girder = plat::joinPath(f.data, "girder.log");
    const std::string out = plat::joinPath(f.data, "args.txt");
    ::setenv("NDX_GIRDER_LOG", girder.c_str(), 1);
    f.frame.m_sGirderLib = plat::joinPath(NDX_STAGE_DIR, "lib/gireventlib.so");
    const std::string script = ArgsScript(f.data, out);
    // In 202 the Girder action has no filter and the program accepts mkv alone, so one event shows
    // both outcomes depending on the file played. In 205 the program wants avi, which the first
    // file is not.
    const std::string movies =
        "<event id='202' name='MoviePlay'>"
        "<girder params='[%movieName%];[%moviePart%];[%playFile%];[%playFile2%];[%dvdDrive%]'/>"
        "<program command='" + script + "' params='[%playFile%] [%playPosition%]' extfilter='mkv' canceldefault='1'/>"
        "</event>"
        "<event id='205' name='MovieEnd'><internal extfilter='mkv'/>"
        "<program command='" + script + "' params='[%playFile%]' extfilter='avi' canceldefault='1'/></event>";
    const std::string music =
        "<event id='302' name='TrackPlay'>"
        "<girder params='[%musicArtist%];[%musicAlbum%];[%musicTrack%];[%playFile%];[%playLength%]' canceldefault='1'/>"
        "</event>";
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(f.data, "Events.xml"), EngineEvents("", movies, music)));
    ASSERT_TRUE(f.frame.m_events.Load(f.data));
    const std::string dvd = plat::joinPath(f.data, "disc/VIDEO_TS/VIDEO_TS.IFO");
    // The drive from the profile is the value expected for dvdDrive when the file played is not on
    // a disc; a file in a VIDEO_TS folder replaces it with that folder.
    plat::appProfile().writeString("DVD", "Drive", "/dev/sr0");

    CMoviesDataProvider provider(0);
    // The provider has no knowledge of Events.xml: it hands its module number, the event and the
    // values to the frame and takes the answer back.
    provider.m_events = [&](int module, int event, const std::vector<CParamValue>& v) {
        return f.frame.FireModuleEvent(module, event, v);
    };
    CMovieData movie;
    movie.SetTitle("The Long Road");
    // The third argument of FireEvent counts these files from zero: 1 plays the second file and 2
    // the disc. The second path has double quotes in it to show that it too stays one argument.
    movie.Files().resize(3);
    movie.Files()[0].m_sPath = plat::joinPath(f.data, "road 1.mkv");
    movie.Files()[1].m_sPath = plat::joinPath(f.data, "road \"2\".mkv");
    movie.Files()[2].m_sPath = dvd;
    // The program (a file of its filter, canceldefault) takes over the player's default.
    EXPECT_TRUE(provider.FireEvent(202, &movie, 1, 5400, 61));
    // playFile follows the part that is played, while playFile2 is the movie's second file in both
    // calls. Here they are the same path; for the disc further down they differ.
    EXPECT_EQ(ReadText(girder), GirderLine("NDX.MoviePlay|18|5", {"The Long Road", "1", movie.Files()[1].m_sPath,
                                                                   movie.Files()[1].m_sPath, "/dev/sr0"}));
    ASSERT_TRUE(PumpUntil([&] { return plat::fileExists(out); }));
    EXPECT_EQ(ReadText(out), f.data + "\n[" + movie.Files()[1].m_sPath + "]\n[61]\n");
    // A disc's VIDEO_TS.IFO names the drive; the program's filter refuses it, so nothing
    // takes over.
    plat::removeFile(girder);
    plat::removeFile(out);
    EXPECT_FALSE(provider.FireEvent(202, &movie, 2, 0, 0));
    EXPECT_EQ(ReadText(girder), GirderLine("NDX.MoviePlay|18|5", {"The Long Road", "2", dvd, movie.Files()[1].m_sPath,
                                                                   plat::joinPath(f.data, "disc/VIDEO_TS")}));
    // The filter refuses the file: nothing ran, the default stays; the internal action that
    // found no file does not cancel either.
    plat::removeFile(out);
    EXPECT_FALSE(provider.FireEvent(205, &movie, 0, 0, 0));
    // While the recorded-TV view shows, the movies engine is quiet.
    provider.m_isRecordedView = [] { return true; };
    // With the log removed, an empty text afterwards shows that the event did not get as far as
    // the Girder action, which ran for this same movie before.
    plat::removeFile(girder);
    EXPECT_FALSE(provider.FireEvent(202, &movie, 1, 0, 0));
    EXPECT_EQ(ReadText(girder), "");
    const std::string events = ReadText(plat::joinPath(f.data, "Logs/Events.log"));
    EXPECT_NE(events.find("Event: MoviePlay"), std::string::npos);
    EXPECT_NE(events.find("Event: MovieEnd"), std::string::npos);

    CMusicDataProvider library;
    library.m_events = [&](int module, int event, const std::vector<CParamValue>& v) {
        return f.frame.FireModuleEvent(module, event, v);
    };
    // The record has no track title, so the "03 Song" expected later comes from the file name
    // without its folder and extension.
    CMusicFileRec track;
    track.m_sFile = "/music/Artist Name/Album/03 Song.flac";
    track.m_sArtist = "Artist Name";
    track.m_sAlbum = "Album";
    // The library needs the frame to find out whether the now-playing view shows; it must be set
    // before the view's presence can make a difference to the values.
    library.m_pFrame = &f.frame;
    plat::removeFile(girder);
    // Without the now-playing view only the player's figures are passed.
    EXPECT_TRUE(library.FireEvent(302, &track, 185, 0));
    EXPECT_EQ(ReadText(girder), GirderLine("NDX.TrackPlay|18|1", {"185"}));
    // While it shows, the track's own texts too; the girder action's canceldefault takes
    // over the music player's own call.
    f.frame.m_pMusicView = std::make_unique<CMusicView>();
    // The view counts as showing when it has a window, so a small real window lends its handle.
    // Then five values are sent instead of one, with the artist and album from the record.
    plat::Window np;
    plat::CreateParams cp;
    cp.className = "NuvadexTestNowPlaying";
    cp.style = plat::WS_POPUP;
    cp.rect = {0, 0, 10, 10};
    ASSERT_TRUE(np.create(cp));
    f.frame.m_pMusicView->m_hWnd = np.handle();
    plat::removeFile(girder);
    EXPECT_TRUE(library.FireEvent(302, &track, 185, 0));
    EXPECT_EQ(ReadText(girder), GirderLine("NDX.TrackPlay|18|5", {"Artist Name", "Album", "03 Song",
                                                                   track.m_sFile, "185"}));
    // The window belongs to np, which is destroyed before the frame. The borrowed handle is taken
    // back and the view removed first, so the frame is not left with a view on a dead window.
    f.frame.m_pMusicView->m_hWnd = plat::kNoWindow;
    f.frame.m_pMusicView.reset();
    EXPECT_FALSE(library.FireEvent(303, &track));  // no such event
    ::unsetenv("NDX_GIRDER_LOG");
}

// --- home control -----------------------------------------------------------------------------------

TEST(LightsMenu, SwitchesTheChosenLightAndPutsTheWidthBack) {
    Fixture f("lights");
    const std::string log = plat::joinPath(f.data, "hollin.log");
    ::setenv("NDX_HOLLIN_LOG", log.c_str(), 1);
    // The style whose width the lights menu changes while it runs. Its 30% differs from the 50%
    // seen inside the menu, so the test can tell both that the width was changed and that it was
    // put back.
    auto pop = std::make_unique<_CViewPanel>();
    pop->m_sName = "popMenu";
    pop->m_design.m_width.SetText("30%");
    f.frame.m_arPanelStyles.push_back(std::move(pop));
    // No file: no devices, no lights.
    f.frame.LoadHomeControls();
    EXPECT_FALSE(f.frame.HasLightsDevices());
    f.frame.ShowLightsMenu();
    EXPECT_EQ(ReadText(log), "");
    EXPECT_TRUE(f.frame.m_hollin.loaded());  // no menu ran: the library stays
    // True tells that there was a library to close; at the end of the test the same call gives
    // false because it has already gone. Closing can write to the log, so the log is removed
    // afterwards.
    EXPECT_TRUE(f.frame.CloseDeviceLibrary());
    plat::removeFile(log);
    // An interface attribute is a zero-based place in the interface list: 1 means port 5. Amp
    // comes first and has no house or code, so it decides the interface but is no light. Two
    // lights share the name Desk and differ in description and address.
    ASSERT_TRUE(plat::writeFileAtomic(
        plat::joinPath(f.data, "Controls.xml"),
        "<controls><interfaces><interface name='CM11A' port='3'/><interface name='Serial' port='5'/></interfaces>"
        "<devices><device interface='1' name='Amp' desc='Amplifier'/>"
        "<device name='Hall' desc='Hall' house='A' code='1' candim='2'/>"
        "<device interface='0' name='Desk' desc='Desk' house='B' code='2' candim='1'/>"
        "<device interface='0' name='Desk' desc='Desk again' house='C' code='3'/></devices></controls>"));
    f.frame.LoadHomeControls();
    ASSERT_EQ(f.frame.m_arHomeDevices.size(), 4u);
    // A device without an interface attribute gets interface 0. Its candim of 2 does not count as
    // able to dim, while the 1 of the next device does.
    EXPECT_EQ(f.frame.m_arHomeDevices[1].m_nInterface, 0);
    EXPECT_FALSE(f.frame.m_arHomeDevices[1].m_bCanDim);
    EXPECT_TRUE(f.frame.m_arHomeDevices[2].m_bCanDim);
    EXPECT_TRUE(f.frame.HasLightsDevices());
    // Left on the third light, Right on the first.
    f.frame.keys = {{2, plat::VK_LEFT}, {0, plat::VK_RIGHT}, {0, plat::VK_ESCAPE}};
    f.frame.ShowLightsMenu();
    EXPECT_EQ(f.frame.menuLines, (std::vector<std::string>{"< Hall >", "< Desk >", "< Desk again >"}));
    EXPECT_EQ(f.frame.menuWidth, "50%");
    EXPECT_TRUE(f.frame.hollinLoadedInMenu);
    EXPECT_EQ(f.frame.FindPanelStyle("popMenu")->m_design.m_width.m_sText, "30%");
    EXPECT_FALSE(f.frame.m_hollin.loaded());
    // The first device's interface (the serial one) is opened.
    EXPECT_EQ(ReadText(log), "OpenCM11ADevice 5\nSendCM11ACommand 2 4 C 3\nSendCM11ACommand 3 4 A 1\nCloseCM11ADevice\n");
    // A first device whose interface is not configured: no menu.
    plat::removeFile(log);
    f.frame.m_arHomeDevices[0].m_nInterface = 7;
    // The menu lines are filled when a menu runs, so without clearing them the old ones would look
    // like a menu that was shown after all.
    f.frame.menuLines.clear();
    f.frame.ShowLightsMenu();
    EXPECT_TRUE(f.frame.menuLines.empty());
    // The library was loaded before the interface was looked up, so it is closed on this path too.
    // The line for closing appears although no device was opened.
    EXPECT_EQ(ReadText(log), "CloseCM11ADevice\n");
    EXPECT_FALSE(f.frame.m_hollin.loaded());
    // A device action's library goes after its event's actions.
    f.frame.m_arHomeDevices[0].m_nInterface = 1;
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(f.data, "Events.xml"),
                                      "<events><module name='System'><event id='1' name='Start'>"
                                      "<device name='Hall' command='2' param1='10'/></event></module></events>"));
    ASSERT_TRUE(f.frame.m_events.Load(f.data));
    plat::removeFile(log);
    f.frame.FireSystemEvent(1);
    EXPECT_FALSE(f.frame.m_hollin.loaded());
    // Hall's own interface is number 0, so port 3 is opened, whereas the menu above used the first
    // device's port 5. The command line holds the action's command 2, its parameter 10 and then
    // Hall's address.
    EXPECT_EQ(ReadText(log), "OpenCM11ADevice 3\nSendCM11ACommand 2 10 A 1\nCloseCM11ADevice\n");
    EXPECT_FALSE(f.frame.CloseDeviceLibrary());
    ::unsetenv("NDX_HOLLIN_LOG");
}

// --- the IR plug-in host ------------------------------------------------------------------------------

namespace {

// A frame with an install folder of its own holding two test plug-ins. The libraries are looked
// for in the install folder and the device files in the data folder, both under Plugins/IR, so
// both are created.
struct IRHost {
    Fixture f{"ir"};
    std::string install = Folder("ir-install");
    std::string log;
    // The test's own handle on the library the frame has loaded, used to reach its TestDeliver
    // function. It is a member declared after the fixture and so is released before the frame
    // goes.
    plat::Library plugin;
    using Deliver = int (*)(const char*);
    IRHost() {
        log = plat::joinPath(f.data, "ir.log");
        ::setenv("NDX_TEST_IR_LOG", log.c_str(), 1);
        plat::makeFolders(plat::joinPath(install, "Plugins/IR"));
        plat::makeFolders(plat::joinPath(f.data, "Plugins/IR"));
        EXPECT_TRUE(plat::copyFile(NDX_TEST_IRPLUGIN, plat::joinPath(install, "Plugins/IR/MyRemote.so")));
        EXPECT_TRUE(plat::copyFile(NDX_TEST_IRPLUGIN_NOSTART, plat::joinPath(install, "Plugins/IR/NoStart.so")));
        f.frame.m_sInstallFolder = install;
    }
    // The plug-in is ended while the frame's window still exists and while the log variable is
    // set, so its closing call can be written. The profile entry is shared by the tests, and
    // emptying it keeps the next frame from looking for this plug-in.
    ~IRHost() {
        f.frame.UnloadIRPlugin();
        plat::appProfile().writeString("Settings", "IRRemote", "");
        ::unsetenv("NDX_TEST_IR_LOG");
    }
    // The device file: codes as the text of the received code with its terminator.
    void DeviceFile(const std::string& root, const std::vector<std::pair<int, std::string>>& codes) {
        std::string xml = "<irdevice " + root + ">";
        for (const auto& [id, text] : codes) {
            // Each character becomes two hexadecimal digits and "00" is added for the terminator:
            // "TV" gives 545600. ENTER therefore becomes six bytes, which is the length checked in
            // the first test below.
            std::string hex;
            for (char c : text) hex += plat::strprintf("%02X", static_cast<unsigned char>(c));
            xml += plat::strprintf("<code id='%d' type='0' ir='%s00' exdata='0'/>", id, hex.c_str());
        }
        EXPECT_TRUE(plat::writeFileAtomic(plat::joinPath(f.data, "Plugins/IR/MyRemote.xml"), xml + "</irdevice>"));
    }
    void Load(const std::string& name = "MyRemote.so") {
        plat::appProfile().writeString("Settings", "IRRemote", name);
        f.frame.LoadIRPlugin();
        // Opening the same path again gives the library already in memory, so a button pressed
        // through this handle acts on the plug-in that the frame started and not on a second copy.
        if (f.frame.m_irLib.loaded()) plugin.load(f.frame.m_irLib.path());
    }
    // A button: the plug-in posts its code; the frame's queue is served.
    void Press(const std::string& code) {
        auto deliver = plugin.function<Deliver>("TestDeliver");
        // A failed assertion leaves this method alone and not the test, which goes on with the
        // next button.
        ASSERT_NE(deliver, nullptr);
        ASSERT_EQ(deliver(code.c_str()), 1);
        // The code is posted and not handled inside the call, so the queue has to be served before
        // a result can be seen.
        frame_test::Pump();
    }
};

}  // namespace

TEST(IRPluginHost, CodesBecomeKeysAndCommands) {
    IRHost h;
    // The delays are measured on a clock that moves when the test advances it, so a slow machine
    // cannot change which signals fall within the 300 milliseconds. It starts before the plug-in
    // is loaded.
    ASSERT_TRUE(plat::startTestClock(plat::joinPath(h.f.data, "clock"), plat::clockMilliseconds()));
    // Two of the six data fields are set, the first and the last, and the init line in the log
    // shows that the others are passed as empty texts in their places.
    h.DeviceFile("data1='a' data6='f' delay='300' nodouble='1'",
                 {{214, "ENTER"}, {91, "TV"}, {202, "LEFT"}, {7, "NONE"}, {201, "LONGERCODE"}});
    h.Load();
    ASSERT_TRUE(h.f.frame.m_irLib.loaded());
    EXPECT_EQ(ReadText(h.log), "init a|||||f\nstart 81f4\n");
    ASSERT_EQ(h.f.frame.m_arIRCommands.size(), 5u);
    EXPECT_EQ(h.f.frame.m_arIRCommands[0].m_arBytes.size(), 6u);
    Sink sink;
    sink.show(plat::SW_SHOW);
    sink.setFocus();
    ASSERT_EQ(plat::getFocus(), sink.handle());
    // A player over the shell takes the remote commands: they become visible there.
    h.f.frame.m_bPlayerActive = true;
    h.f.frame.m_hPlayerWnd = sink.handle();
    // On the test clock ENTER is taken at 0, and the signals at 100 and 200 are too early. LEFT at
    // 500 comes exactly 300 after the last signal and is taken, the one at 800 is dropped as a
    // double, and the one at 1100 is taken. That makes one ENTER and two LEFT.
    h.Press("ENTER");
    plat::advanceTestClock(100);
    h.Press("ENTER");  // within the delay: ignored
    plat::advanceTestClock(100);
    h.Press("LEFT");   // still within the delay of the last signal
    plat::advanceTestClock(300);
    h.Press("LEFT");
    plat::advanceTestClock(300);
    h.Press("LEFT");   // no double: dropped
    plat::advanceTestClock(300);
    h.Press("LEFT");   // a third is taken again
    plat::advanceTestClock(300);
    h.Press("TV");     // 91: remote command 212
    plat::advanceTestClock(300);
    h.Press("NONE");   // an id without a function
    plat::advanceTestClock(300);
    h.Press("LONGER"); // the received text with its terminator is not the start of LONGERCODE
    plat::advanceTestClock(300);
    h.Press("UNKNOWN");
    EXPECT_EQ(sink.keys, (std::vector<int>{0x0D, 0x25, 0x25}));
    EXPECT_EQ(sink.commands, (std::vector<int>{212}));
    // With the player no longer active the key still reaches the sink, because it has the focus.
    h.f.frame.m_bPlayerActive = false;
    // A code in a popup's loop reaches the frame as well.
    plat::advanceTestClock(300);
    auto deliver = h.plugin.function<IRHost::Deliver>("TestDeliver");
    ASSERT_EQ(deliver("ENTER"), 1);
    // The loop ends as soon as the fourth key arrives, or after twenty seconds, so a code that
    // gets lost fails the count below instead of hanging the test.
    plat::runUntil([&] { return sink.keys.size() == 4; }, plat::LoopOptions{{}, 20000, 0});
    EXPECT_EQ(sink.keys.size(), 4u);
    // "IRRemote" cleared before the frame goes: what was loaded is still ended.
    plat::appProfile().writeString("Settings", "IRRemote", "");
    h.f.frame.UnloadIRPlugin();
    EXPECT_FALSE(h.f.frame.m_irLib.loaded());
    const std::string calls = ReadText(h.log);
    // The last five characters of the log are compared, which shows that the plug-in's closing
    // call came, and came last, although its name was no longer in the profile.
    EXPECT_EQ(calls.substr(calls.size() - 5), "term\n");
}

TEST(IRPluginHost, FailingPluginsAreUnloaded) {
    // The two failures look alike to the user but end differently: when Init refuses, no closing
    // call is made; when Init worked and the start function is not there, the plug-in must still
    // be closed. No device file exists here, so Init gets six empty texts.
    struct Case {
        const char* name;
        const char* plugin;
        const char* initAnswer;
        std::string log;
    };
    const Case cases[] = {
        {"Init fails", "MyRemote.so", "0", "init |||||\n"},
        {"no StartReceivingSignal", "NoStart.so", "1", "init |||||\nterm\n"},
    };
    for (const Case& c : cases) {
        // A new host for each case empties the folders and the log, so one case's calls do not
        // show up in the next. The Init answer is set for the loading alone.
        IRHost h;
        ::setenv("NDX_TEST_IR_INIT", c.initAnswer, 1);
        h.Load(c.plugin);
        ::unsetenv("NDX_TEST_IR_INIT");
        EXPECT_FALSE(h.f.frame.m_irLib.loaded()) << c.name;
        EXPECT_EQ(h.f.frame.messages, std::vector<std::string>{"Cannot Initialize the IR device"}) << c.name;
        EXPECT_EQ(ReadText(h.log), c.log) << c.name;
    }
    // A library that is not there: silent.
    IRHost h;
    h.Load("Missing.so");
    EXPECT_FALSE(h.f.frame.m_irLib.loaded());
    EXPECT_TRUE(h.f.frame.messages.empty());
}

// The landed NDXHID plug-in from the stage, reading a virtual HID remote (a device of the
// data folder's Devices.xml, fed over its socket) and a kernel IR receiver made through
// uinput where this machine allows it.
namespace {

// Two data folders are in play: the virtual device is described in the platform's own data folder,
// while the device file with the learned codes belongs in the frame's. The socket lies in a folder
// below the first.
struct NdxHidHost {
    Fixture f{"ndxhid"};
    std::string run = plat::joinPath(plat::dataFolder(), "irdev");
    ndx::test::VirtualInputSocket remote;
    Sink sink;
    NdxHidHost() {
        plat::makeFolders(run);
        plat::makeFolders(plat::joinPath(f.data, "Plugins/IR"));
        EXPECT_TRUE(plat::copyFile(std::string(NDX_INPUT_DATA) + "/tinyusb-mit-consumer-control-id1.rdesc",
                                   plat::joinPath(plat::dataFolder(), "cc.rdesc")));
        EXPECT_TRUE(plat::writeFileAtomic(plat::joinPath(plat::dataFolder(), "Devices.xml"),
                                          "<Devices><Device category='hid' name='Remote' descriptor='cc.rdesc' socket='" +
                                              run + "/cc'/></Devices>"));
        // The socket listens and the device list is written before the plug-in is loaded, so the
        // remote can be found as soon as the plug-in looks for it.
        EXPECT_TRUE(remote.listen(run + "/cc"));
        // What the configuration program learned: each code the plug-in's text with its
        // terminator, in hexadecimal.
        auto ir = [](const std::string& text) {
            // The learned code is the plug-in's text turned into hexadecimal a second time: the
            // report 01 CD 00 is reported as the text "01CD00" and stored as 30314344303000.
            std::string hex;
            for (char c : text) hex += plat::strprintf("%02X", static_cast<unsigned char>(c));
            return hex + "00";
        };
        EXPECT_TRUE(plat::writeFileAtomic(
            plat::joinPath(f.data, "Plugins/IR/NDXHID.xml"),
            "<irdevice delay='0' nodouble='0'><code id='214' type='0' ir='" + ir("01CD00") + "' exdata='0'/>"
            "<code id='91' type='0' ir='" + ir("01E900") + "' exdata='0'/>"
            "<code id='202' type='0' ir='" + ir("RC00000045") + "' exdata='0'/></irdevice>"));
        f.frame.m_sInstallFolder = NDX_STAGE_DIR;
        plat::appProfile().writeString("Settings", "IRRemote", "NDXHID.so");
        f.frame.LoadIRPlugin();
        sink.show(plat::SW_SHOW);
        sink.setFocus();
        // The remote commands go to a player over the shell, where they can be seen.
        f.frame.m_bPlayerActive = true;
        f.frame.m_hPlayerWnd = sink.handle();
    }
    // Ends the plug-in while the frame and the remote's socket still exist. The device list lies
    // outside the fixture's folder, so it is removed here; left in place, it would offer this
    // remote to later tests.
    ~NdxHidHost() {
        f.frame.m_bPlayerActive = false;
        f.frame.UnloadIRPlugin();
        plat::appProfile().writeString("Settings", "IRRemote", "");
        plat::removeFile(plat::joinPath(plat::dataFolder(), "Devices.xml"));
    }
};

}  // namespace

TEST(IRPluginHost, RealHidPluginOnAVirtualRemote) {
    NdxHidHost h;
    ASSERT_TRUE(h.f.frame.m_irLib.loaded());
    EXPECT_TRUE(h.f.frame.messages.empty());
    ASSERT_EQ(h.f.frame.m_arIRCommands.size(), 3u);
    // A report sent before the plug-in has connected could be lost, so the test waits for one
    // reader.
    ASSERT_TRUE(h.remote.waitForReaders(1));
    ASSERT_TRUE(h.remote.sendBytes({0x01, 0xCD, 0x00}));  // Enter
    ASSERT_TRUE(PumpUntil([&] { return h.sink.keys.size() == 1; }));
    // The release is sent without a wait, since nothing should come of it. If it gave a key, the
    // final comparison of both lists would show it.
    ASSERT_TRUE(h.remote.sendBytes({0x01, 0x00, 0x00}));  // released: no code
    ASSERT_TRUE(h.remote.sendBytes({0x01, 0xE9, 0x00}));  // 91: live TV, remote command 212
    ASSERT_TRUE(PumpUntil([&] { return h.sink.commands.size() == 1; }));
    // The same button again is taken, as the device file asks for no delay and allows doubles.
    ASSERT_TRUE(h.remote.sendBytes({0x01, 0xCD, 0x00}));
    ASSERT_TRUE(PumpUntil([&] { return h.sink.keys.size() == 2; }));
    EXPECT_EQ(h.sink.keys, (std::vector<int>{0x0D, 0x0D}));
    EXPECT_EQ(h.sink.commands, std::vector<int>{212});
    h.f.frame.UnloadIRPlugin();
    EXPECT_FALSE(h.f.frame.m_irLib.loaded());
}

TEST(IRPluginHost, RealHidPluginOnAUinputReceiver) {
    const int fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "/dev/uinput cannot be opened here (" << std::strerror(errno) << "): no virtual kernel receiver";
    // Removes the virtual device on every way out, including an assertion that fails halfway. It
    // is declared before the host and therefore runs after it, so the plug-in is unloaded before
    // its receiver disappears.
    struct Closer {
        int fd;
        ~Closer() {
            ::ioctl(fd, UI_DEV_DESTROY);
            ::close(fd);
        }
    } closer{fd};
    // The kinds of event and the codes have to be announced before the device is created; the
    // kernel does not accept them afterwards and drops events that were not announced.
    ASSERT_EQ(::ioctl(fd, UI_SET_EVBIT, EV_MSC), 0);
    ASSERT_EQ(::ioctl(fd, UI_SET_MSCBIT, MSC_SCAN), 0);
    ASSERT_EQ(::ioctl(fd, UI_SET_EVBIT, EV_KEY), 0);
    ASSERT_EQ(::ioctl(fd, UI_SET_KEYBIT, KEY_OK), 0);
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::snprintf(setup.name, sizeof setup.name, "lircd-uinput");
    ASSERT_EQ(::ioctl(fd, UI_DEV_SETUP, &setup), 0);
    ASSERT_EQ(::ioctl(fd, UI_DEV_CREATE), 0);
    char sys[64] = {};
    ASSERT_GE(::ioctl(fd, UI_GET_SYSNAME(sizeof sys), sys), 0);
    // Creating the device returns before its node under /dev/input has to exist, so the test looks
    // up the event name in sysfs and waits for the node of that name.
    ASSERT_TRUE(PumpUntil([&] {
        for (const plat::DirEntry& e : plat::listFolder(std::string("/sys/devices/virtual/input/") + sys, "event*"))
            if (plat::fileExists("/dev/input/" + e.name)) return true;
        return false;
    }));
    NdxHidHost h;
    ASSERT_TRUE(h.f.frame.m_irLib.loaded());
    // The receiver is found once the plug-in reads; scancodes are sent until one arrives.
    input_event ev[2]{};
    // A scancode event followed by a report event, which makes the kernel pass the pair on to
    // readers. 0x45 becomes the text RC00000045, learned above as id 202.
    ev[0].type = EV_MSC;
    ev[0].code = MSC_SCAN;
    ev[0].value = 0x45;
    ev[1].type = EV_SYN;
    ev[1].code = SYN_REPORT;
    ASSERT_TRUE(PumpUntil([&] {
        // The scancode is written again on each round until a key arrives. More than one may get
        // through by then, which is why just the first key is compared.
        if (!h.sink.keys.empty()) return true;
        EXPECT_EQ(::write(fd, ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
        return false;
    }));
    EXPECT_EQ(h.sink.keys.front(), 0x25);  // 202: Left
}

TEST(IRPluginHost, FunctionTable) {
    // With key true, what is a virtual key code; with key false it is the number of a remote
    // command; 0 means that the id has no function. So 214 gives the Enter key and 91 gives
    // command 212.
    struct Case {
        int id, what;
        bool key;
    };
    const Case cases[] = {{200, 0x26, true}, {203, 0x27, true}, {204, 0x30, true}, {213, 0x39, true}, {214, 0x0D, true},
                          {215, 0x1B, true}, {15, 0x08, true},  {1, 8, false},     {6, 13, false},    {8, 46, false},
                          {14, 52, false},   {16, 201, false},  {26, 211, false},  {27, 220, false},  {34, 230, false},
                          {45, 247, false},  {50, 270, false},  {90, 330, false},  {91, 212, false},  {94, 332, false},
                          {7, 0, false},     {33, 0, false},    {60, 0, false},    {216, 0, false}};
    for (const Case& c : cases) {
        bool key = false;
        EXPECT_EQ(CMainFrame::IRFunction(c.id, key), c.what) << c.id;
        // For an id without a function the flag has no meaning, so it is left unchecked.
        if (c.what) {
            EXPECT_EQ(key, c.key) << c.id;
        }
    }
}

// --- notifications ------------------------------------------------------------------------------------

namespace {

// Builds a block as it arrives: a four-byte length, then a 508-byte header with the code first and
// the tag from byte 4, then a payload of zeros. The length does not count its own four bytes: 20
// extra bytes give a length of 528 in a block of 532.
std::vector<uint8_t> RemoteBlock(int32_t code, const char* tag = "NMSCONN", size_t extra = 0) {
    std::vector<uint8_t> request(508 + extra, 0);
    std::memcpy(request.data(), &code, 4);
    std::memcpy(request.data() + 4, tag, std::strlen(tag) + 1);
    std::vector<uint8_t> block(4);
    const int32_t n = static_cast<int32_t>(request.size());
    std::memcpy(block.data(), &n, 4);
    block.insert(block.end(), request.begin(), request.end());
    return block;
}

// The music provider's remote handler, answering as the test says.
class ScriptedMusicRemote : public CMusicRemoteCtrl {
public:
    using Answer = std::function<std::string(int32_t code, ndx::CArchiveReader& in)>;
    ScriptedMusicRemote(CMainFrame& frame, Answer answer) : CMusicRemoteCtrl(frame), answer_(std::move(answer)) {}
    void ProcessRequest(int32_t code, ndx::CArchiveReader& in, ndx::CArchiveWriter& out) override {
        const std::string reply = answer_(code, in);
        // The reply goes out as given, without a header of its own; the length in front is added
        // by the frame. A test that wants a header has to put it into the text.
        out.WriteRaw(reply.data(), reply.size());
    }

private:
    Answer answer_;
};

}  // namespace

TEST(Notifications, RemoteDataBlocks) {
    Fixture f("remote");
    // The reply: the code's low byte and the request's length (header and payload).
    f.frame.m_pMusicRemote = std::make_unique<ScriptedMusicRemote>(f.frame, [](int32_t code, ndx::CArchiveReader& in) {
        // Both bytes can be worked out in advance. Code 2005 is 0x7D5 and gives D5; three payload
        // bytes make the request 511 long, 0x1FF, and give FF. The second byte shows that the
        // whole payload arrived.
        return std::string{static_cast<char>(code & 0xFF), static_cast<char>((508 + in.Buffered()) & 0xFF)};
    });
    f.frame.m_pMusicProvider = std::make_unique<CDataProvider>();
    f.frame.m_nViewId = 13;
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        int replyLength;  // -1: no reply
    };
    // Two ways for the length not to fit the data. The first block is cut to 100 bytes, too few
    // for the header. In the second, the low byte of 508, 0x1FC, becomes FF, so it claims 511
    // bytes, three more than it has.
    std::vector<uint8_t> shortBlock = RemoteBlock(2001);
    shortBlock.resize(100);
    std::vector<uint8_t> claiming = RemoteBlock(2001);
    claiming[0] = 0xFF;  // more than arrived
    // An empty reply and no reply are different answers: code 99 gets a length of 0, while the
    // goodbye and the blocks that are refused get a null pointer.
    const Case cases[] = {
        {"music request", RemoteBlock(2001, "NMSCONN", 20), 2},
        {"code 99", RemoteBlock(99), 0},
        {"goodbye", RemoteBlock(98), -1},
        {"foreign tag", RemoteBlock(2001, "DOZUVAZ"), -1},
        {"shorter than the header", shortBlock, -1},
        {"claims more than arrived", claiming, -1},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t>* reply = f.frame.OnRemoteData(c.block.data(), c.block.size());
        if (c.replyLength < 0) {
            EXPECT_EQ(reply, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(reply, nullptr) << c.name;
        int32_t n = -1;
        // The reply starts with its own length, again without counting those four bytes, so the
        // whole is four bytes longer than the number says.
        std::memcpy(&n, reply->data(), 4);
        EXPECT_EQ(n, c.replyLength) << c.name;
        EXPECT_EQ(reply->size(), 4u + static_cast<size_t>(c.replyLength)) << c.name;
    }
    // Over the window carrier, as the web server sends it: the reply is the copy-data reply;
    // a second request frees the first reply (ASan would see a leak or a reuse).
    const std::vector<uint8_t> block = RemoteBlock(2005, "NMSCONN", 3);
    for (int i = 0; i < 2; ++i) {
        plat::LResult result = 0;
        std::string reply;
        ASSERT_TRUE(plat::sendCopyData(f.frame.handle(), plat::kNoWindow, WM_NDX_REMOTE_DATA, block.data(), block.size(),
                                       &result, &reply));
        EXPECT_EQ(result, 1);
        // The expected text contains zero bytes, so its length of 6 is given; without it the
        // string would end after the first byte.
        EXPECT_EQ(reply, std::string("\x02\0\0\0\xD5\xFF", 6));
    }
    // With a first parameter of 1 the message is the sender's notice that it has finished with the
    // reply, and the frame lets go of it.
    f.frame.send(WM_NDX_REMOTE_DATA, 1, 0);
    EXPECT_EQ(f.frame.m_remoteReply, nullptr);

    // A music library not read yet is first switched to its artists.
    struct PickMusic : CMusicDataProvider {
        // Writes down the request instead of switching the list, so the loaded flag stays as the
        // test sets it and each switch can be counted.
        void ChangePickList(std::string_view function, std::string_view id) override {
            picks.push_back(std::string(function) + " " + std::string(id));
        }
        std::vector<std::string> picks;
    };
    auto music = std::make_unique<PickMusic>();
    PickMusic* m = music.get();
    f.frame.m_pMusicProvider = std::move(music);
    const std::vector<uint8_t> request = RemoteBlock(2002);
    EXPECT_NE(f.frame.OnRemoteData(request.data(), request.size()), nullptr);
    EXPECT_EQ(m->picks, std::vector<std::string>{"_music_data_type_ _music_data_artists_"});
    // Once the library counts as loaded the request is answered without another switch, so the
    // list of picks stays at one.
    m->m_bDataLoaded = 1;
    EXPECT_NE(f.frame.OnRemoteData(request.data(), request.size()), nullptr);
    EXPECT_EQ(m->picks.size(), 1u);

    // The music provider's own handler (made at the first request) answers the albums of an
    // artist its empty library lacks with the reply header alone; the movie codes go to the
    // movie provider's, which answers nothing.
    f.frame.m_pMusicRemote.reset();
    // The scripted handler has been removed just before, so the frame has to make its own. The
    // answer's code is the request's plus 500, which is why 2004 is answered with 2504; for 1000
    // four zero bytes say that the reply is empty.
    for (int32_t code : {2004, 1000}) {
        const std::vector<uint8_t> asked = RemoteBlock(code, "NMSCONN", 4);
        const std::vector<uint8_t>* reply = f.frame.OnRemoteData(asked.data(), asked.size());
        ASSERT_NE(reply, nullptr) << code;
        std::vector<uint8_t> want(4, 0);
        if (code == 2004) {
            std::string header;
            ndx::CArchiveWriter w(header);
            w << int32_t(ndx::kRemoteHeaderSize);
            ndx::_CRemoteMsgHdr(ndx::kMusicLinkTag, 2504).Write(w);
            want.assign(header.begin(), header.end());
        }
        EXPECT_EQ(*reply, want) << code;
    }
    EXPECT_NE(f.frame.m_pMusicRemote, nullptr);
    EXPECT_NE(f.frame.m_pMoviesRemote, nullptr);
}

// The real web server in its own process asks the frame's window for the music page's
// lists; the frame hands the music requests on and frees each reply when told.
TEST(Notifications, RemoteDataFromTheWebServer) {
    CKetTVPVRApp app;
    app.m_bWindowMode = false;
    EventFrame frame;
    frame.m_sDataFolder = Folder("webserver");
    // Empty handlers replace the frame's own work on creation, closing and destruction. They must
    // be in place before create, because the creation message arrives during that call.
    frame.onMessage(plat::WM_CREATE, {});
    frame.onMessage(plat::WM_DESTROY, {});
    frame.onMessage(plat::WM_CLOSE, {});
    plat::CreateParams cp;
    cp.className = "NuvadexClass";  // where the web server looks for the shell
    cp.style = plat::WS_POPUP;
    cp.rect = {0, 0, 320, 240};
    ASSERT_TRUE(frame.create(cp));
    auto music = std::make_unique<CMusicDataProvider>();
    // The library counts as loaded, so the frame does not switch its list before it answers the
    // first request.
    music->m_bDataLoaded = 1;
    frame.m_pMusicProvider = std::move(music);
    frame.m_nViewId = 13;
    std::vector<int32_t> codes;
    size_t releases = 0;
    frame.m_pMusicRemote = std::make_unique<ScriptedMusicRemote>(frame, [&](int32_t code, ndx::CArchiveReader& in) {
        codes.push_back(code);
        EXPECT_TRUE(in.Ok());
        std::string reply;
        // The one request answered with content: a header with the code raised by 500, the count,
        // the zero-based current entry and two names. The "&" in the second is there to see it
        // escaped on the page. Other codes get an empty reply.
        if (code == 2022) {  // the catalogues, the second current
            ndx::CArchiveWriter out(reply);
            ndx::_CRemoteMsgHdr(ndx::kMusicLinkTag, code + 500).Write(out);
            out << int32_t(2) << int32_t(1);
            out.WriteString("Living Room");
            out.WriteString("Kitchen & Co");
        }
        return reply;
    });
    // Takes the place of the frame's handler for the release message so that releases can be
    // counted, and frees the reply as that handler would. The requests come as copy-data messages
    // and still go the frame's own way.
    frame.onMessage(WM_NDX_REMOTE_DATA, [&](plat::WParam w, plat::LParam) -> plat::LResult {
        if (w == 1) {
            ++releases;
            frame.FreeRemoteReply();
        }
        return 0;
    });

    // The destructor stops the server process on every way out, also when an assertion ends the
    // test early, and waits for it to be gone.
    struct Server : plat::Process {
        ~Server() {
            terminate(2000);
            wait(5000);
        }
    } server;
    plat::ProcessOptions options;
    options.captureStdout = true;
    options.nullStdio = true;
    // Port 0 lets the system choose a free port, so the test cannot collide with another server.
    // The number chosen is read from the first line of the server's output.
    ASSERT_TRUE(server.start(NDX_TEST_WEBSERVER, {"-bind", "127.0.0.1", "-port", "0", "-pages", NDX_TEST_WEBPAGES},
                             options));
    std::string first;
    // The server's first line: a loaded machine starts it slowly.
    ASSERT_TRUE(PumpUntil([&] {
        first += server.readStdout(50);
        return first.find('\n') != std::string::npos;
    }, 60000));
    const size_t at = first.find("http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << first;
    // The prefix searched for is 17 characters long, so the number starts right after it; reading
    // stops at the first character that is not a digit.
    const int port = std::atoi(first.c_str() + at + 17);

    // The page is asked for on a thread while this one serves the frame's window.
    std::string page;
    // Atomic because one thread sets it while the other polls it. The page itself needs no lock,
    // since it is read after the thread has been joined.
    std::atomic<bool> done{false};
    std::thread client([&] {
        plat::net::Socket s;
        if (s.connect("127.0.0.1", port, 5000) && s.sendAll("GET /Music.ndx HTTP/1.0\r\n\r\n", 5000)) {
            char buf[8192];
            // The request is HTTP/1.0, so the end of the page is the end of the connection. A
            // receive that gives 0 or less ends the loop, including one that fails or runs out of
            // time.
            for (long n; (n = s.receive(buf, sizeof buf, 20000)) > 0;) page.append(buf, static_cast<size_t>(n));
        }
        done = true;
        // The main thread may be asleep waiting for messages, and setting the flag does not wake
        // it.
        plat::wakeThread(plat::mainThreadId());
    });
    // The server needs answers from the frame's window to build the page, and this thread owns
    // that window. Waiting for the client without serving messages would leave both sides waiting
    // for each other.
    const bool answered = PumpUntil([&] { return done.load(); });
    // Joined before the result is asserted: a failed assertion returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    client.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(page.compare(0, 12, "HTTP/1.0 200"), 0) << page.substr(0, 200);
    EXPECT_NE(page.find("Kitchen &amp; Co"), std::string::npos);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 2022), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), 2002), codes.end());
    EXPECT_GE(releases, codes.size());  // each exchange ended with its release
    EXPECT_EQ(frame.m_remoteReply, nullptr);
    frame_test::DestroyFrameWindows(frame);
}

TEST(Notifications, MessagesAppCommandsAndThePlayer) {
    Fixture f("notify");
    // The popup message: its text within 128 bytes, 1 for OK, 0 otherwise.
    ndx::ui::CShowMessageRequest request;
    // All 128 bytes are filled, with no zero at the end. The text shown later is exactly 128 long,
    // which proves that the frame stops at the end of the field and does not read on into what
    // follows it.
    std::memset(request.text, 'x', sizeof request.text);  // not terminated
    request.buttons = 1;
    EXPECT_EQ(f.frame.send(ndx::ui::WM_NDX_SHOW_MESSAGE, 0, reinterpret_cast<plat::LParam>(&request)), 1);
    f.frame.showAnswer = 0;
    EXPECT_EQ(f.frame.send(ndx::ui::WM_NDX_SHOW_MESSAGE, 0, reinterpret_cast<plat::LParam>(&request)), 0);
    EXPECT_EQ(f.frame.shown, (std::vector<std::string>(2, std::string(128, 'x') + "|1")));
    EXPECT_EQ(f.frame.send(WM_NDX_SCAN_STEP, 0, 0), 1);
    EXPECT_EQ(f.frame.send(WM_NDX_VIDEO_DOWNLOAD, 0, 0), 1);
    EXPECT_EQ(f.frame.send(WM_NDX_IMAGES_LOADED, 0, 0), 1);

    // Browser backward is a Backspace for the focused window, before anyone else.
    Sink sink;
    sink.show(plat::SW_SHOW);
    sink.setFocus();
    f.frame.m_bPlayerActive = true;
    f.frame.m_hPlayerWnd = sink.handle();
    // Command 1 becomes a key although a player is active, while 46 right after it goes to the
    // player as a command. The sink is both the focused window and the player here, so the kind of
    // message tells the two ways apart.
    EXPECT_EQ(f.frame.send(plat::WM_APPCOMMAND, 0, plat::LParam(1) << 16), 1);
    EXPECT_EQ(f.frame.send(plat::WM_APPCOMMAND, 0, plat::LParam(46) << 16), 1);  // to the player
    ASSERT_TRUE(PumpUntil([&] { return sink.keys.size() == 1 && sink.commands.size() == 1; }));
    EXPECT_EQ(sink.keys, std::vector<int>{plat::VK_BACK});
    EXPECT_EQ(sink.commands, std::vector<int>{46});

    // Code 2 without a TV area while a player plays: the player is closed.
    struct Case {
        const char* name;
        int code;
        bool active, windowed;
        bool activeAfter;
    };
    const Case cases[] = {
        {"code 0 without a player", 0, false, false, false},
        {"code 2 without a TV area", 2, true, false, false},
        {"code 1 full screen", 1, true, false, true},
        {"code 5", 5, true, false, true},
        {"code 0", 0, false, true, false},
    };
    for (const Case& c : cases) {
        // Both flags are set again for each case, as the notification before may have changed
        // them. Codes 1 and 5 leave a full-screen player active; code 2 ends it when the view has
        // no place for the picture.
        f.frame.m_bPlayerActive = c.active;
        f.frame.m_bPlayerWindowed = c.windowed;
        f.frame.send(ndx::ui::WM_NDX_PLAYER_NOTIFY, static_cast<plat::WParam>(c.code), 0);
        EXPECT_EQ(f.frame.m_bPlayerActive, c.activeAfter) << c.name;
    }
    f.frame.send(ndx::ui::WM_NDX_PLAYER_NOTIFY, 6, 1);
    EXPECT_TRUE(f.frame.m_bPlayerWentFullScreen);
    f.frame.send(ndx::ui::WM_NDX_PLAYER_NOTIFY, 7, 0);
    // The notification posts a command to the frame instead of acting at once. The queue is
    // emptied of commands by hand and searched for 112, since earlier steps may have posted
    // others.
    std::vector<plat::WParam> commands;
    plat::Message m;
    while (plat::peekMessage(m, f.frame.handle(), plat::WM_COMMAND, plat::WM_COMMAND, true)) commands.push_back(m.wParam);
    EXPECT_NE(std::find(commands.begin(), commands.end(), 112u), commands.end());

    // Code 2 with a TV area: the picture goes into the view, and the list window forgets the
    // pointer's last place, so the next move is taken as a first one.
    CDataProvider provider;
    CViewListWnd list(&provider, &f.frame);
    ASSERT_TRUE(list.Create(f.frame.handle(), {10, 10, 200, 200}));
    // Any place that is not -1 will do; it has to be seen to change when the picture moves into
    // the view.
    list.m_nLastMouseX = 40;
    list.m_nLastMouseY = 50;
    f.frame.m_pListWnd = &list;
    _CViewPanel* view = f.frame.m_arViews.front().get();
    // A visible TV panel is what separates this call from the code 2 case in the table above: with
    // a place for the picture the player stays active and a video holder is made.
    view->m_tvPanel.m_bVisible = true;
    view->m_tvPanel.m_rcItem = {300, 20, 620, 260};
    f.frame.m_pCurrentView = view;
    f.frame.m_bPlayerActive = true;
    f.frame.send(ndx::ui::WM_NDX_PLAYER_NOTIFY, 2, 0);
    EXPECT_EQ(list.m_nLastMouseX, -1);
    EXPECT_EQ(list.m_nLastMouseY, -1);
    ASSERT_NE(f.frame.m_pVideoHolder, nullptr);
    EXPECT_TRUE(f.frame.m_pVideoHolder->exists());
    EXPECT_TRUE(f.frame.m_bPlayerActive);  // still playing, in the view
    // The list window and its provider are local to the test, so the frame's pointers to them are
    // cleared before they go. Otherwise the fixture would take the frame down with a pointer to a
    // dead object.
    f.frame.m_pListWnd = nullptr;
    f.frame.m_pCurrentView = nullptr;
    list.destroy();
}

TEST(Notifications, TVLinkChannelsAndPlaybackEnd) {
    Fixture f("tvlink");
    f.frame.m_pTVView = std::make_unique<CTVView>();
    auto channels = std::make_unique<CChannelTransArray>();
    channels->push_back(std::make_unique<CChannelTrans>());
    channels->push_back(std::make_unique<CChannelTrans>());
    // The view owns the array until the frame takes it over. Afterwards the view's pointer is
    // empty and both channels are in the guide's list, so they are moved and not left in two
    // places.
    f.frame.m_pTVView->m_pLinkChannels = std::move(channels);
    f.frame.send(WM_NDX_TV_CHANNELS, 1, 0);  // not a client: nothing
    EXPECT_NE(f.frame.m_pTVView->m_pLinkChannels, nullptr);
    f.frame.m_pTVView->m_bClientMode = true;
    f.frame.send(WM_NDX_TV_CHANNELS, 1, 0);
    EXPECT_EQ(f.frame.m_pTVView->m_pLinkChannels, nullptr);
    EXPECT_EQ(f.frame.m_arGuideChannels.size(), 2u);
    // The playback's events are taken until none is left.
    std::vector<int> events = {3, 1, 2};
    // Gives the events one at a time in the order of the list and then an empty value, which is
    // the sign to stop. One message has to take all three, as no further message is sent for the
    // rest.
    f.frame.m_pTVView->m_nextPlayEvent = [&]() -> std::optional<int> {
        if (events.empty()) return std::nullopt;
        const int e = events.front();
        events.erase(events.begin());
        return e;
    };
    EXPECT_EQ(f.frame.send(WM_NDX_TV_PLAY_EVENT, 0, 0), 1);
    EXPECT_TRUE(events.empty());
}
