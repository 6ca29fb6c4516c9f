/*
 * Sends commands, keys, remote codes and pick-list choices to a frame with a window and checks
 * where they end: in a posted WM_COMMAND, a new view number, a data provider or another window.
 * CommandsFrameWindow supplies the application object, the frame and a bare design, and Sink
 * windows take the place of the player, TV and browser windows. Posted() takes commands from the
 * queue without running them, while CommandsPump() dispatches them, so a test that wants to see a
 * command must not pump first. Later tests also use files in the temporary folder, environment
 * variables, child processes and the recording service, and check what those have written or
 * report.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/details.h"
#include "plat/power/inhibitor.h"
#include "skin/htpcmenu.h"
#include "app/mainframe.h"
#include "design/commands.h"
#include "design/progparams.h"
#include "plat/base/file.h"
#include "plat/base/process.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/media/devices.h"
#include "privatebus.h"
#include "recorder_stage.h"
#include "services.h"
#include "virtual_input.h"
#include "records/schedules.h"
#include "store/events.h"
#include "shelltv/epgview.h"
#include "tv/TvPaths.h"
#include "skin/popups.h"
#include "skin/videoholder.h"
#include "frame_fixture.h"

namespace {

// A window that keeps the messages it gets.
class Sink : public plat::Window {
public:
    // The handlers capture this, so a Sink has to stay at one address while its window lives. The
    // message number is captured by value because the loop variable changes. Returning 0 ends the
    // handling, so a key or application command kept here is not passed on.
    explicit Sink(plat::WindowHandle owner = plat::kNoWindow, const plat::Rect& rc = {0, 0, 100, 100}) {
        plat::CreateParams cp;
        cp.className = "NuvadexTestSink";
        cp.style = plat::WS_POPUP;
        cp.rect = rc;
        cp.parent = owner;
        create(cp);
        for (plat::MessageId m : {plat::WM_KEYDOWN, plat::WM_APPCOMMAND})
            onMessage(m, [this, m](plat::WParam w, plat::LParam l) {
                got.push_back({m, w, l});
                return plat::LResult(0);
            });
    }
    struct Got {
        plat::MessageId msg;
        plat::WParam w;
        plat::LParam l;
    };
    std::vector<Got> got;
    // The application-command codes taken.
    std::vector<int> Codes() const {
        std::vector<int> c;
        // The code lies above the low 16 bits of the parameter: 46 << 16 is read back as 46. Key
        // messages in the same list are passed over.
        for (const Got& g : got)
            if (g.msg == plat::WM_APPCOMMAND) c.push_back(static_cast<int>(g.l >> 16));
        return c;
    }
    // The virtual-key codes in the order they came, without the application commands. Repeats are
    // kept, so a key delivered twice makes a comparison fail.
    std::vector<uint32_t> Keys() const {
        std::vector<uint32_t> k;
        for (const Got& g : got)
            if (g.msg == plat::WM_KEYDOWN) k.push_back(static_cast<uint32_t>(g.w));
        return k;
    }
};

// Runs what is waiting and returns when the queue is empty; it does not wait for new messages.
// Messages posted by a handler meanwhile are served in the same call.
void CommandsPump() {
    plat::Message m;
    while (plat::peekMessage(m, plat::kNoWindow, 0, 0, true)) {
        plat::translateMessage(m);
        plat::dispatchMessage(m);
    }
}

// Measures its limit with the steady clock, so it also ends when the suite's test clock stands
// still. The condition is tested before the first pump and again after each turn, and false means
// the time ran out. A condition that stays false turns the call into pumping for a fixed time.
bool CommandsPumpUntil(const std::function<bool()>& done, int ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        CommandsPump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A frame whose popups answer from a script.
class CommandsTestFrame : public CMainFrame {
public:
    // Keeps the text and answers at once, so no test waits for a user. The tests use 1 for
    // agreement and 0 for refusal.
    int PopMessage(const std::string& text, int flags, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        (void)flags;
        return answer;
    }
    // Reads the line count and the "popMenu" width at the moment the menu would run. The width has
    // to be caught here because the frame puts the design's own value back after the menu. The
    // default answer -1 is what Escape gives.
    int RunPopMenu(CPopMenu& menu) override {
        menuShown = menu.GetCount();
        if (_CViewPanel* pop = FindPanelStyle("popMenu")) menuWidth = pop->m_design.m_width.m_sText;
        return menuAnswer;
    }
    std::vector<std::string> messages;
    int answer = 1;
    int menuAnswer = -1;
    int menuShown = 0;
    std::string menuWidth;  // the "popMenu" width while the last menu ran
};

// The member order matters: the application object is built before the frame and destroyed after
// it, and the TV window, declared last, goes before the frame that owns it.
struct CommandsFrameWindow {
    CKetTVPVRApp app;
    CommandsTestFrame frame;

    CommandsFrameWindow() {
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 640, 480};
        // A design with a bare main view, bare media views, and bare live TV, web places,
        // home-control and settings views (their set-ups stop at a design without them), the
        // list views with a list panel.
        for (const char* id : {"_mainview_", "_movies_", "_music_", "_internet_radio_", "_internet_video_",
                               "_maintvview_", "_web_places_", "_controls_", "_gensettings_"}) {
            auto v = std::make_unique<_CViewPanel>();
            v->m_sModule = id;
            const std::string_view s(id);
            // The list views get one empty main panel, because their set-ups look for a list panel
            // in the design.
            if (s == "_web_places_" || s == "_controls_" || s == "_gensettings_") v->m_mainPanels.emplace_back();
            frame.m_arViews.push_back(std::move(v));
        }
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
        frame.show(plat::SW_SHOW);
    }
    // The WM_COMMAND numbers posted to the frame (taken from the queue).
    std::vector<int> Posted() {
        std::vector<int> ids;
        plat::Message m;
        // The filter takes WM_COMMAND only and leaves other messages in the queue. Since the
        // commands are removed and not dispatched, they have no effect, and a second call returns
        // only those posted since.
        while (plat::peekMessage(m, frame.handle(), plat::WM_COMMAND, plat::WM_COMMAND, true))
            ids.push_back(static_cast<int>(m.wParam));
        return ids;
    }
    // A TV view with a shown window of its own.
    Sink& ShowTV(bool fullView = false) {
        // The frame's TV view knows this window by its handle only; the Sink itself belongs to tv.
        // A second call replaces the Sink, so a reference returned earlier must not be used after
        // it.
        tv = std::make_unique<Sink>(frame.handle());
        tv->show(plat::SW_SHOWNOACTIVATE);
        frame.m_pTVView = std::make_unique<CTVView>();
        frame.m_pTVView->m_hWnd = tv->handle();
        frame.m_pTVView->m_bFullView = fullView;
        return *tv;
    }
    std::unique_ptr<Sink> tv;
};

// The vector owns the lines and the returned reference points to the line itself, not to the
// vector's slot. It therefore stays valid when later calls make the vector grow, and a test can
// hold several lines at once.
_CMenuLine& Line(std::vector<std::unique_ptr<_CMenuLine>>& keep, int kind, const std::string& function) {
    keep.push_back(std::make_unique<_CMenuLine>());
    keep.back()->m_nGroup = kind;
    keep.back()->m_sFunction = function;
    return *keep.back();
}

// Two words may share one number, as the two delete words do with 121. The lookup ignores case and
// gives 0 for a word it does not have; "_tv_open_" gives 0 too, because the interpreter handles it
// without the table.
TEST(CommandTable, WordsAndNumbers) {
    EXPECT_EQ(CommandWords().size(), 38u);
    EXPECT_EQ(LookupCommandId("_music_"), 164);
    EXPECT_EQ(LookupCommandId("_MUSIC_"), 164);
    EXPECT_EQ(LookupCommandId("_reclist_delete_"), 121);
    EXPECT_EQ(LookupCommandId("_scheduled_delete_"), 121);
    EXPECT_EQ(LookupCommandId("_tv_open_"), 0);
    EXPECT_EQ(LookupCommandId(""), 0);
}

// Passes menu lines of several kinds through ExecuteCommand and compares the posted numbers. The
// wrappers call(...), module(...) and system(...) come off before the lookup, so "call(_music_)"
// ends at 164 just like "_music_". An empty or unknown word posts nothing.
TEST(Interpreter, WordsWrappersAndOwnWords) {
    CommandsFrameWindow w;
    std::vector<std::unique_ptr<_CMenuLine>> keep;
    struct Case {
        int kind;
        const char* function;
        std::vector<int> posted;
    };
    const Case cases[] = {
        {13, "_music_", {164}},
        {13, "call(_music_)", {164}},
        {4, "module(_music_)", {164}},
        {13, "_Music_", {164}},           // the last lookup ignores case
        {13, "_TV_OPEN_", {}},            // the interpreter's own words do not
        {13, "module(_nothing_)", {}},
        {13, "_reclist_delete_", {121}},
        {13, "_scheduled_delete_", {121}},
        {13, "", {}},
        {10, "_close_", {128}},           // a program line without a record: a system action
        {13, "system(_back_)", {112}},
    };
    for (const Case& c : cases) {
        // Posted() on the next line empties the command queue as well as reading it, so one case
        // cannot leave a number behind for the following one.
        w.frame.ExecuteCommand(&Line(keep, c.kind, c.function));
        EXPECT_EQ(w.Posted(), c.posted) << c.function;
    }
    // A program line whose record has no entries and whose command is "_close_".
    _CMenuLine& prog = Line(keep, 10, "_close_");
    // The line now has a record, but its command list is empty. The word of the line itself must
    // then decide, with the same 128 as for the line without a record.
    prog.m_pTarget = std::make_unique<_CProgParams>();
    w.frame.ExecuteCommand(&prog);
    EXPECT_EQ(w.Posted(), std::vector<int>{128});
    EXPECT_TRUE(w.frame.messages.empty());
}

// Without a capture device, opening live TV ends in a message and leaves no TV window. The second
// half shows that "_window_video_" depends on an open window: the same word does nothing before
// ShowTV and reaches the TV window after it.
TEST(Interpreter, LiveTVWithoutDevicesAndWindowVideo) {
    CommandsFrameWindow w;
    std::vector<std::unique_ptr<_CMenuLine>> keep;
    w.frame.ExecuteCommand(&Line(keep, 3, "_tv_open_"));
    EXPECT_EQ(w.frame.messages, std::vector<std::string>{"@No TV device is found."});
    // Either result is accepted: no TV view object at all, or one that has no window.
    EXPECT_FALSE(w.frame.m_pTVView && w.frame.m_pTVView->HasWindow());
    // "_window_video_" with nothing open does nothing; with the TV view its window gets Enter.
    w.frame.ExecuteCommand(&Line(keep, 13, "_window_video_"));
    Sink& tv = w.ShowTV();
    w.frame.ExecuteCommand(&Line(keep, 13, "_window_video_"));
    // The queue is served before the keys are read, so that a posted Enter is counted as well as a
    // sent one.
    CommandsPump();
    EXPECT_EQ(tv.Keys(), std::vector<uint32_t>{plat::VK_RETURN});
}

// In view 2 the guide grid is asked before the command table. It refuses "_music_", so that word
// goes on and posts 164; "_guide_filter_" is accepted and posts nothing. Both words must appear in
// the grid's list, which proves the order.
TEST(Interpreter, GuideGridTakesItsWords) {
    struct Grid : CEPGView {
        bool OnCommand(std::string_view c) override {
            taken.emplace_back(c);
            return c == "_guide_filter_";
        }
        std::vector<std::string> taken;
    } grid;
    CommandsFrameWindow w;
    // The frame gets a plain pointer to the grid. The grid is declared before the frame window and
    // so outlives it.
    w.frame.m_pEPGView = &grid;
    w.frame.m_nViewId = 2;
    std::vector<std::unique_ptr<_CMenuLine>> keep;
    w.frame.ExecuteCommand(&Line(keep, 13, "_guide_filter_"));
    w.frame.ExecuteCommand(&Line(keep, 13, "_music_"));
    EXPECT_EQ(grid.taken, (std::vector<std::string>{"_guide_filter_", "_music_"}));
    EXPECT_EQ(w.Posted(), std::vector<int>{164});
}

// Command numbers and view numbers are separate sets, and two commands may lead to the same view:
// 164 and 174 both end in 13.
TEST(Commands, EachNumberOpensItsView) {
    struct Case {
        int id;
        int view;
    };
    const Case cases[] = {{111, 8},  {113, 9},  {114, 1},  {133, 10}, {164, 13}, {166, 20}, {167, 4},
                          {168, 5},  {170, 21}, {172, 29}, {173, 0},  {175, 23}, {176, 24}, {177, 25},
                          {192, 26}, {193, 31}, {174, 13}};
    for (const Case& c : cases) {
        CommandsFrameWindow w;
        // 99 is none of the expected views. Without it, command 173, which leads to view 0, would
        // pass even if it did nothing.
        w.frame.m_nViewId = 99;
        w.frame.send(plat::WM_COMMAND, static_cast<plat::WParam>(c.id), 0);
        EXPECT_EQ(w.frame.m_nViewId, c.view) << c.id;
    }
}

// The history holds the current view as its last entry: main, music and photos make 3. The first
// Back removes photos and shows music with 2 left. The second reaches the main view and leaves the
// history empty, not with one entry.
TEST(Commands, BackReturnsToTheMainViewAndEmptiesTheHistory) {
    CommandsFrameWindow w;
    w.frame.InitMainView();
    w.frame.send(plat::WM_COMMAND, 164, 0);
    w.frame.send(plat::WM_COMMAND, 166, 0);
    ASSERT_EQ(w.frame.m_arViewHistory.size(), 3u);
    w.frame.send(plat::WM_COMMAND, 112, 0);
    EXPECT_EQ(w.frame.m_nViewId, 13);
    EXPECT_EQ(w.frame.m_arViewHistory.size(), 2u);
    w.frame.send(plat::WM_COMMAND, 112, 0);
    EXPECT_EQ(w.frame.m_nViewId, 0);
    EXPECT_TRUE(w.frame.m_arViewHistory.empty());
    // Back in the main view does nothing.
    w.frame.send(plat::WM_COMMAND, 112, 0);
    EXPECT_EQ(w.frame.m_nViewId, 0);
    // A provider that takes Backspace (a slide show) keeps the view.
    struct Photos : CDataProvider {
        // Back offers the provider a Backspace key first; true means that the provider used it,
        // and the frame then stays in view 20.
        bool OnKey(uint32_t key, int) override { return key == plat::VK_BACK; }
    };
    w.frame.send(plat::WM_COMMAND, 166, 0);
    w.frame.m_pPhotoProvider = std::make_unique<Photos>();
    w.frame.send(plat::WM_COMMAND, 112, 0);
    EXPECT_EQ(w.frame.m_nViewId, 20);
}

TEST(Commands, CloseHidesAndPostsClose) {
    CommandsFrameWindow w;
    w.frame.send(plat::WM_COMMAND, 128, 0);
    plat::Message m;
    // The close message is taken out of the queue without being dispatched, so the frame window
    // still exists when the test's own clean-up runs.
    EXPECT_TRUE(plat::peekMessage(m, w.frame.handle(), plat::WM_CLOSE, plat::WM_CLOSE, true));
    // Drops whatever else the command left in the queue, over the whole number range given, so
    // that later tests do not meet it.
    plat::purgeMessages(0, 0xFFFF);
}

// An active player with a window comes before the frame's own use of the codes. Code 320 would
// otherwise open the main view, and 201 has no taker without a player or TV. Code 1 is the
// exception in form: it reaches the player as the key X.
TEST(RemoteCommands, AFullScreenPlayerGetsEveryCode) {
    CommandsFrameWindow w;
    Sink player;
    w.frame.m_bPlayerActive = true;
    w.frame.m_hPlayerWnd = player.handle();
    w.frame.m_nViewId = 13;
    for (int code : {46, 51, 201, 320, 334})
        EXPECT_EQ(w.frame.send(WM_NDX_REMOTE_COMMAND, 0, code), 1) << code;
    // Read without pumping, so the codes have to reach the player while the frame is still
    // handling the sent message.
    EXPECT_EQ(player.Codes(), (std::vector<int>{46, 51, 201, 320, 334}));
    EXPECT_EQ(w.frame.m_nViewId, 13);  // 320 did not open the main view
    EXPECT_EQ(w.frame.send(WM_NDX_REMOTE_COMMAND, 0, 1), 1);
    CommandsPump();
    EXPECT_EQ(player.Keys(), std::vector<uint32_t>{'X'});
}

// Follows one set of codes through three situations: a provider alone, a visible TV window, and
// the web places view with an open browser. The lists are cleared between them so that a code
// counted earlier cannot hide a missing one.
TEST(RemoteCommands, Routes) {
    struct Provider : CDataProvider {
        bool OnAppCommand(plat::WindowHandle, plat::LParam l, int list) override {
            // The codes come from the remote and not from a list window, and -1 in the list
            // parameter says so.
            EXPECT_EQ(list, -1);
            codes.push_back(static_cast<int>(l >> 16));
            return true;
        }
        std::vector<int> codes;
    };
    struct Web : CWebProvider {
        plat::Window* GetBrowserWnd() override { return browser; }
        plat::Window* browser = nullptr;
    };
    CommandsFrameWindow w;
    Provider provider;
    w.frame.m_pCurProvider = &provider;
    // Without TV or player the provider takes the media codes; the TV input codes and
    // recorded TV go nowhere.
    for (int code : {8, 9, 13, 46, 48, 51, 206, 230, 201}) w.frame.send(WM_NDX_REMOTE_COMMAND, 0, code);
    // Nine codes are sent and seven arrive. 230 and 201 are the two without a taker here.
    EXPECT_EQ(provider.codes, (std::vector<int>{8, 9, 13, 46, 48, 51, 206}));
    provider.codes.clear();
    // A visible TV view takes them.
    Sink& tv = w.ShowTV();
    for (int code : {9, 51, 220, 202}) w.frame.send(WM_NDX_REMOTE_COMMAND, 0, code);
    CommandsPump();
    // With the TV window shown, 220 and 202 arrive too, and the provider's list stays empty: a
    // code has one receiver, not both.
    EXPECT_EQ(tv.Codes(), (std::vector<int>{9, 51, 220, 202}));
    EXPECT_TRUE(provider.codes.empty());
    // Channel up in the web places view with an open browser never goes to the TV view.
    auto web = std::make_unique<Web>();
    Sink browser;
    web->browser = &browser;
    w.frame.m_pWebProvider = std::move(web);
    w.frame.m_nViewId = 24;
    tv.got.clear();
    w.frame.send(WM_NDX_REMOTE_COMMAND, 0, 51);
    CommandsPump();
    EXPECT_TRUE(tv.Codes().empty());
    // The TV window is still visible and took 51 a moment ago. View 24 with a browser changes the
    // route, and the current provider gets the code instead.
    EXPECT_EQ(provider.codes, std::vector<int>{51});
    // The view codes.
    for (auto [code, view] : {std::pair{320, 0}, {321, 13}, {322, 10}, {323, 20}, {324, 1}, {329, 8}, {330, 9}}) {
        w.frame.send(WM_NDX_REMOTE_COMMAND, 0, code);
        EXPECT_EQ(w.frame.m_nViewId, view) << code;
    }
    w.frame.send(WM_NDX_REMOTE_COMMAND, 0, 328);
    // 328 is handled through the queue: it posts command 110, where the codes above had changed
    // the view by the time send returned.
    EXPECT_EQ(w.Posted(), std::vector<int>{110});
}

// The guide service for real: not configured, busy, and idle with its question.
// (Run by the process tests, which start the service; here the frame's own messages.)

// --- program lists -----------------------------------------------------------------------------

TEST(ProgramList, StepsFollowTheirWaitTimes) {
    // Walks a three-step list by sending the timer messages by hand. A step's wait time in seconds
    // becomes the delay before the next one: 2 gives 2000 ms, and 0 gives 10 ms, so control
    // returns to the message loop between steps.
    CommandsFrameWindow w;
    const std::string folder = plat::joinPath(plat::tempFolder(), "ndx-proglist");
    plat::makeFolders(folder);
    const std::string out = plat::joinPath(folder, "steps.txt");
    plat::removeFile(out);
    _CProgParams rec;
    _CCmdParams a;
    a.m_sFunction = "_sys_run_prog_";
    a.m_sCommand = "/bin/sh";
    a.m_sParams = "-c \"echo A >> " + out + "\"";
    a.m_nWaitTime = 2;
    _CCmdParams b = a;
    b.m_sParams = "-c \"echo B >> " + out + "\"";
    b.m_nWaitTime = 0;
    _CCmdParams hide;
    hide.m_sFunction = "_hide_";
    rec.m_commands = {a, b, hide};
    std::vector<std::unique_ptr<_CMenuLine>> keep;
    _CMenuLine& line = Line(keep, 10, "_sys_run_prog_");
    _CMenuLine* raw = &line;
    // The line gets its own copy of the list. The frame counts its steps in that copy, so the test
    // reads m_nStep through record and not from rec.
    raw->m_pTarget = std::make_unique<_CProgParams>(rec);
    auto* record = std::get<std::unique_ptr<_CProgParams>>(raw->m_pTarget).get();
    // A position past the end, as if left from an earlier run. Executing the line has to start
    // again at 0, or none of the three steps would run.
    record->m_nStep = 5;
    w.frame.ExecuteCommand(raw);
    EXPECT_EQ(record->m_nStep, 0);
    EXPECT_EQ(w.frame.m_nStepDelay, 2000);  // A, then two seconds
    w.frame.killTimer(kTimerProgramStep);   // the test moves the steps on itself
    // The program runs in its own process, so its output is polled for. Waiting here also fixes
    // the order in the file: A is written before the step that writes B begins.
    ASSERT_TRUE(CommandsPumpUntil([&] { return plat::readFile(out).value_or("") == "A\n"; }));
    w.frame.send(plat::WM_TIMER, kTimerProgramStep, 0);  // the two seconds passed
    EXPECT_EQ(w.frame.m_nStepDelay, 10);                  // B, then 10 ms
    w.frame.killTimer(kTimerProgramStep);
    ASSERT_TRUE(CommandsPumpUntil([&] { return plat::readFile(out).value_or("") == "A\nB\n"; }));
    EXPECT_TRUE(w.Posted().empty());
    w.frame.send(plat::WM_TIMER, kTimerProgramStep, 0);
    // The last step starts no program. Its word becomes the posted command ID_HIDE, while the two
    // program steps before it posted nothing.
    EXPECT_EQ(w.Posted(), std::vector<int>{ID_HIDE});
    w.frame.send(plat::WM_TIMER, kTimerProgramStep, 0);  // past the end: nothing
    EXPECT_TRUE(w.Posted().empty());
    // 3 is the number of steps, so the position rests just past the last one and further timer
    // messages do not move it.
    EXPECT_EQ(record->m_nStep, 3);
}

// Runs a script as a waiting step and checks three things: how the parameter text is divided,
// which descriptors the script holds, and that the frame still answers messages while the script
// runs.
TEST(ProgramList, ArgumentsIntactNoInheritedSocketAndNoBlockingWait) {
    CommandsFrameWindow w;
    const std::string folder = plat::joinPath(plat::tempFolder(), "ndx-progargs");
    plat::makeFolders(folder);
    const std::string out = plat::joinPath(folder, "args.txt");
    plat::removeFile(out);
    // A listening socket of the shell, opened without close-on-exec.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in addr{};
    // The port stays 0 from the initialisation, so the system picks a free one and the test cannot
    // collide with a running server.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(sock, 1), 0);
    _CProgParams rec;
    _CCmdParams step;
    step.m_sFunction = "_sys_run_prog_";
    struct stat st {};
    // The inode number identifies the socket. A listing of /proc/PID/fd shows a socket as
    // "socket:[inode]", which is the text searched for below.
    ASSERT_EQ(::fstat(sock, &st), 0);
    // The program prints its arguments one a line, then the descriptors it holds with what
    // each one is ("socket:[inode]" for a socket).
    const std::string script = plat::joinPath(folder, "args.sh");
    // The brackets round each argument make its limits visible, even where it contains a space.
    // The final sleep keeps the process alive long enough for the checks made while it still runs.
    ASSERT_TRUE(plat::writeFileAtomic(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " + out +
                                                  "\nls -l /proc/$$/fd >> " + out + "\nsleep 1\n"));
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    step.m_sCommand = script;
    // Double quotes group and are removed, single quotes are ordinary characters, and no shell
    // reads the text, so the semicolon stays. The script must get three arguments: a b, 'q' and
    // c;d.
    step.m_sParams = "\"a b\" 'q' c;d";
    step.m_bWaitToEnd = 1;
    rec.m_commands = {step};
    w.frame.RunProgramStep(&rec, {});
    // The shell goes on while the step waits.
    ASSERT_TRUE(w.frame.m_pStepProcess);
    // The send returns only when the frame has handled the message. If the frame waited for the
    // program in place, m_pStepProcess would not have been left set for the check above.
    w.frame.send(plat::WM_NULL);
    // The frame clears the process pointer when it learns that the program ended, which needs the
    // message loop to run. After that the output file is complete.
    ASSERT_TRUE(CommandsPumpUntil([&] { return !w.frame.m_pStepProcess; }));
    const std::string text = plat::readFile(out).value_or("");
    ::close(sock);
    EXPECT_NE(text.find("[a b]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("['q']\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[c;d]\n"), std::string::npos) << text;
    // The shell's socket is not among them. Told by the socket itself, not by its number: the
    // shell running the script holds a descriptor of its own whose number can be the same.
    EXPECT_NE(text.find(" -> "), std::string::npos) << text;  // the listing ran
    EXPECT_EQ(text.find("socket:[" + std::to_string(st.st_ino) + "]"), std::string::npos) << text;
}

// --- power --------------------------------------------------------------------------------------

TEST(PowerWords, EachCallsTheSessionManagerUnlessTurnedOff) {
    PrivateBus bus;
    const std::string folder = plat::joinPath(plat::tempFolder(), "ndx-powerbus");
    ASSERT_TRUE(bus.Start(folder));
    ASSERT_TRUE(bus.StartLogind());
    ::setenv(plat::SleepInhibitor::kBusVariable, bus.Address().c_str(), 1);
    CommandsFrameWindow w;
    plat::appProfile().writeInt("Settings", "SystemPowerActions", 1);
    for (const char* word : {"_sys_turnoff_", "_sys_restart_", "_sys_logoff_", "_sys_standby_", "_sys_hibernate_"})
        w.frame.RunSystemAction(word);
    // One line per call, in the order of the words. Reading the calls also empties the list: the
    // second check expects an empty text although five calls were made before.
    EXPECT_EQ(bus.Calls(), "PowerOff false\nReboot false\nTerminate\nSuspend false\nHibernate false\n");
    plat::appProfile().writeInt("Settings", "SystemPowerActions", 0);
    for (const char* word : {"_sys_turnoff_", "_sys_restart_", "_sys_logoff_", "_sys_standby_", "_sys_hibernate_"})
        w.frame.RunSystemAction(word);
    EXPECT_EQ(bus.Calls(), "");
    // The profile outlasts this test's frame, so the setting goes back to 1 for the tests that
    // follow.
    plat::appProfile().writeInt("Settings", "SystemPowerActions", 1);
    ::unsetenv(plat::SleepInhibitor::kBusVariable);
}

TEST(SystemActions, ShowScreenOffAndWords) {
    CommandsFrameWindow w;
    w.frame.RunSystemAction("_show_");  // visible: nothing
    plat::Message m;
    EXPECT_FALSE(plat::peekMessage(m, w.frame.handle(), WM_NDX_TRAY_NOTIFY, WM_NDX_TRAY_NOTIFY, true));
    int off = 0;
    // Replaces the real switching-off with a counter.
    w.frame.m_monitorOff = [&] { ++off; };
    w.frame.RunSystemAction("_sys_screenoff_");
    EXPECT_EQ(off, 0);  // half a second later, not at once
    // Sending the timer message by hand takes the place of the half-second wait.
    w.frame.send(plat::WM_TIMER, kTimerMonitorOff, 0);
    EXPECT_EQ(off, 1);
    w.frame.RunSystemAction("_back_");
    w.frame.RunSystemAction("_unknown_");
    // Only "_back_" posts a number. The unknown word is dropped without a message or a command.
    EXPECT_EQ(w.Posted(), std::vector<int>{112});
}

// --- keys ----------------------------------------------------------------------------------------

TEST(Keys, FullViewTVTakesEveryKey) {
    CommandsFrameWindow w;
    Sink& tv = w.ShowTV(true);
    // View 13 is chosen because Backspace would post 112 there, and the F6 key among those sent
    // would open the design menu. With the TV in full view neither may happen: all four keys reach
    // the TV window and nothing is posted.
    w.frame.m_nViewId = 13;
    for (uint32_t k : {plat::VK_BACK, plat::VK_LEFT, plat::VK_F1 + 5, uint32_t('A')}) w.frame.send(plat::WM_KEYDOWN, k, 1);
    EXPECT_EQ(tv.Keys(), (std::vector<uint32_t>{plat::VK_BACK, plat::VK_LEFT, plat::VK_F1 + 5, 'A'}));
    EXPECT_TRUE(w.Posted().empty());
}

// A new frame starts in the main view, number 0, where Backspace has nowhere to go. In view 13 the
// same key posts the Back command 112, and the return itself happens when that is handled.
TEST(Keys, BackspaceGoesBackOutsideTheMainView) {
    CommandsFrameWindow w;
    w.frame.send(plat::WM_KEYDOWN, plat::VK_BACK, 1);
    EXPECT_TRUE(w.Posted().empty());
    w.frame.m_nViewId = 13;
    w.frame.send(plat::WM_KEYDOWN, plat::VK_BACK, 1);
    EXPECT_EQ(w.Posted(), std::vector<int>{112});
}

// A key goes to the first taker in a fixed order: the provider, the active player, the visible
// now-playing window, the TV window. The test switches the takers off one by one and sends a
// different letter each time, so the three lists show who got which key.
TEST(Keys, DefaultChainProviderPlayerNowPlayingTV) {
    struct Provider : CDataProvider {
        // Accepting one letter only lets the other keys pass on to the windows.
        bool OnKey(uint32_t key, int) override { return key == 'P'; }
    } provider;
    CommandsFrameWindow w;
    Sink player, nowPlaying;
    Sink& tv = w.ShowTV();
    w.frame.m_pCurProvider = &provider;
    w.frame.m_bPlayerActive = true;
    w.frame.m_hPlayerWnd = player.handle();
    w.frame.m_pMusicView = std::make_unique<CMusicView>();
    w.frame.m_pMusicView->m_hWnd = nowPlaying.handle();
    nowPlaying.show(plat::SW_SHOWNOACTIVATE);
    w.frame.send(plat::WM_KEYDOWN, 'P', 1);  // the provider's
    w.frame.send(plat::WM_KEYDOWN, 'A', 1);  // the player's
    w.frame.m_bPlayerActive = false;
    w.frame.send(plat::WM_KEYDOWN, 'B', 1);  // now playing
    // Hiding the window is enough to take it out of the chain, although the music view still holds
    // its handle.
    nowPlaying.show(plat::SW_HIDE);
    w.frame.send(plat::WM_KEYDOWN, 'C', 1);  // TV
    EXPECT_EQ(player.Keys(), std::vector<uint32_t>{'A'});
    EXPECT_EQ(nowPlaying.Keys(), std::vector<uint32_t>{'B'});
    EXPECT_EQ(tv.Keys(), std::vector<uint32_t>{'C'});
}

// Looks for the window that an arrow key should lead to. A name given in the style comes first,
// then the position on the screen; a self-hiding window instead leads back to the window that had
// the focus before it. The windows are placed by hand, so the expected neighbours follow from the
// rectangles.
TEST(Keys, ANamedNeighbourBeatsGeometry) {
    CommandsFrameWindow w;
    auto view = std::make_unique<_CViewPanel>();
    view->m_details.resize(2);
    view->m_details[0].m_sName = "details0";
    view->m_details[0].m_nFlags = 4;  // can take the focus
    view->m_details[1].m_sName = "details1";
    view->m_details[1].m_nFlags = 4;
    // The current view is a plain pointer. The panel moves into m_arViews on the next line, which
    // then owns it, and its address does not change by that.
    w.frame.m_pCurrentView = view.get();
    w.frame.m_arViews.push_back(std::move(view));
    // The menu at the left, details0 right beside it, details1 further right.
    // A menu window shows at least one line, measured with its look's text style.
    auto oneLine = [](_CMenuStyle& s, const plat::Rect& rc) {
        auto l = std::make_unique<_CMenuLine>();
        l->m_sText = "line";
        l->m_button.m_texts.emplace_back();
        s.m_lines.push_back(std::move(l));
        s.m_rcItem = rc;
    };
    // The menu works from this style object and not from a copy: the changes to m_sRightPanel
    // below alter the next search without creating the menu again.
    _CMenuStyle menuStyle;
    menuStyle.m_sName = "mainmenu";
    oneLine(menuStyle, plat::Rect::fromSize(10, 100, 100, 100));
    auto menu = std::make_unique<CHTPCMenu>();
    ASSERT_TRUE(menu->Create(w.frame.handle(), &menuStyle, false, false, false));
    menu->move(plat::Rect::fromSize(10, 100, 100, 100), false);
    menu->show(plat::SW_SHOW);
    w.frame.m_pMenuWnd = std::move(menu);
    for (int i = 0; i < 2; ++i) {
        auto d = std::make_unique<CDetails>(&w.frame, i);
        ASSERT_TRUE(d->Create());
        // The menu ends at x = 110, details0 covers 150 to 250 and details1 350 to 450, all at the
        // same height. Searching to the right therefore meets details0 first.
        d->move(plat::Rect::fromSize(150 + 200 * i, 100, 100, 100), false);
        d->show(plat::SW_SHOW);
        w.frame.m_arDetails.push_back(std::move(d));
    }
    EXPECT_EQ(w.frame.FindNeighbourWindow(w.frame.m_pMenuWnd.get(), 1, 0), w.frame.m_arDetails[0].get());
    menuStyle.m_sRightPanel = "details1";
    EXPECT_EQ(w.frame.FindNeighbourWindow(w.frame.m_pMenuWnd.get(), 1, 0), w.frame.m_arDetails[1].get());
    // Nothing lies to the left of the menu at x = 10 and the style names no left neighbour, so the
    // result is null and does not wrap round to the other side.
    EXPECT_EQ(w.frame.FindNeighbourWindow(w.frame.m_pMenuWnd.get(), -1, 0), nullptr);
    // A window of no width is never a target.
    w.frame.m_arDetails[0]->move(plat::Rect::fromSize(150, 100, 0, 100), false);
    menuStyle.m_sRightPanel.clear();
    // With the name cleared, position decides again. details0 is nearer but has no width now, so
    // the search passes over it to details1.
    EXPECT_EQ(w.frame.FindNeighbourWindow(w.frame.m_pMenuWnd.get(), 1, 0), w.frame.m_arDetails[1].get());

    // A self-hiding menu bar leads back to the window it was called from, not to its
    // neighbour on the screen (the main menu above it).
    _CMenuStyle barStyle;
    barStyle.m_bAutoHide = 1;
    oneLine(barStyle, plat::Rect::fromSize(10, 300, 100, 50));
    auto bar = std::make_unique<CHTPCMenu>();
    ASSERT_TRUE(bar->Create(w.frame.handle(), &barStyle, false, false, false));
    bar->move(plat::Rect::fromSize(10, 300, 100, 50), false);
    CHTPCMenu* barWnd = bar.get();
    w.frame.m_viewMenus.push_back(std::move(bar));
    CDetails* caller = w.frame.m_arDetails[1].get();
    // The order of the two focus calls is the point: the bar remembers the window that loses the
    // focus to it, here details1.
    caller->setFocus();
    barWnd->setFocus();
    EXPECT_EQ(barWnd->m_pPrevFocus, caller->handle());
    EXPECT_EQ(w.frame.FindNeighbourWindow(barWnd, 0, -1), caller);
    barStyle.m_bAutoHide = 0;
    // Once the bar no longer hides itself, the remembered window is ignored. The bar at y = 300
    // has the main menu, 100 to 200 at the same x, right above it.
    EXPECT_EQ(w.frame.FindNeighbourWindow(barWnd, 0, -1), w.frame.m_pMenuWnd.get());
    barStyle.m_bAutoHide = 1;
    caller->setFocus();  // docked again: no linked window
    EXPECT_EQ(barWnd->m_pPrevFocus, plat::kNoWindow);
    // The same for a self-hiding details panel.
    CDetails* popup = w.frame.m_arDetails[0].get();
    w.frame.m_pCurrentView->m_details[0].m_bAutoHide = 1;
    // Gives the panel a width again after the zero width above. It is hidden before it takes the
    // focus, as a self-hiding panel is when it is called up.
    popup->move(plat::Rect::fromSize(150, 100, 40, 100), false);
    popup->show(plat::SW_HIDE);
    popup->setFocus();
    EXPECT_EQ(popup->m_hPrevFocus, caller->handle());
    EXPECT_EQ(w.frame.FindNeighbourWindow(popup, -1, 0), caller);
    w.frame.m_pCurrentView->m_details[0].m_bAutoHide = 0;
    // Without self-hiding the geometry counts: to the left of x = 150 stands the main menu, which
    // ends at 110.
    EXPECT_EQ(w.frame.FindNeighbourWindow(popup, -1, 0), w.frame.m_pMenuWnd.get());
}

// The button opens the TV view and sets a time 100 ms ahead at which it checks for the TV window.
// The suite clock is moved by hand to 99 and then 100 ms, so the limit is tested exactly and
// without depending on the machine's speed.
TEST(Keys, LiveTVButtonLooksForTheTVView100msLater) {
    ASSERT_TRUE(plat::startTestClock(plat::joinPath(plat::tempFolder(), "ndx-livetv-clock-" + std::to_string(getpid())),
                                     1'700'000'000'000));
    CommandsFrameWindow w;
    w.frame.OpenLiveTVButton();
    EXPECT_EQ(w.frame.m_nViewId, 1);  // the TV view first
    // 99 ms on the suite clock: still waiting for the TV view's window.
    plat::advanceTestClock(99);
    // The condition stays false on purpose. The call pumps for 60 ms of real time, giving a timer
    // that fires too early the chance to show itself.
    CommandsPumpUntil([] { return false; }, 60);
    EXPECT_TRUE(w.frame.messages.empty());
    // At 100 ms it is still missing: live TV is opened through the interpreter.
    plat::advanceTestClock(1);
    ASSERT_TRUE(CommandsPumpUntil([&] { return !w.frame.messages.empty(); }));
    EXPECT_EQ(w.frame.messages, std::vector<std::string>{"@No TV device is found."});
    // -1 means that no check is waiting. The second half waits for this value, since in that case
    // no message appears that could mark the end.
    EXPECT_EQ(w.frame.m_nLiveTVDue, -1);
    // A TV view with its window meanwhile: nothing more to open.
    w.frame.messages.clear();
    w.frame.OpenLiveTVButton();
    w.ShowTV();
    plat::advanceTestClock(100);
    ASSERT_TRUE(CommandsPumpUntil([&] { return w.frame.m_nLiveTVDue == -1; }));
    EXPECT_TRUE(w.frame.messages.empty());
}

// Answers every menu with 0, meaning nothing chosen, and keeps the last request and the number of
// requests.
struct NoChoice : plat::AnswerSource {
    std::optional<int> menu(const plat::MenuRequest& r) override {
        ++asked;
        last = r;
        return 0;
    }
    int asked = 0;
    plat::MenuRequest last;
};

TEST(Keys, F6ThenEscapeKeepsTheDesignAndDropsKeys) {
    NoChoice answers;
    // The answer source is set for the whole process as a pointer to a local object. It has to be
    // set back to null before the test ends, or a later menu would use an object that is gone.
    plat::setAnswerSource(&answers);
    CommandsFrameWindow w;
    w.frame.m_sDesign = "Current";
    // Posted and not sent, so the key waits in the queue while F6 is handled. After the menu the
    // frame has to discard it, or it would act as a key meant for the view.
    w.frame.post(plat::WM_KEYDOWN, 'A', 1);  // pressed while the menu was open
    w.frame.send(plat::WM_KEYDOWN, plat::VK_F1 + 5, 1);
    plat::setAnswerSource(nullptr);
    EXPECT_EQ(answers.asked, 1);
    EXPECT_EQ(w.frame.m_sDesign, "Current");
    plat::Message m;
    EXPECT_FALSE(plat::peekMessage(m, w.frame.handle(), plat::WM_KEYDOWN, plat::WM_KEYDOWN, false));
}

// --- raw input and system keys -------------------------------------------------------------

TEST(RawInput, ButtonCodes) {
    using R = std::vector<std::vector<uint8_t>>;
    // The first byte is the same in all these reports, and the next two form the button code with
    // the low byte first: 0x09, 0x02 gives 0x209. A code of 0 is a release. When several reports
    // come together, the release is passed over and 0xB5 is found.
    EXPECT_EQ(CMainFrame::RemoteButtonCode(R{{0x01, 0xB0, 0x00}}), 0xB0);
    EXPECT_EQ(CMainFrame::RemoteButtonCode(R{{0x01, 0xCD, 0x00}}), 0xCD);
    EXPECT_EQ(CMainFrame::RemoteButtonCode(R{{0x01, 0x09, 0x02}}), 0x209);
    EXPECT_EQ(CMainFrame::RemoteButtonCode(R{{0x01, 0x00, 0x00}}), 0);
    EXPECT_EQ(CMainFrame::RemoteButtonCode(R{{0x01, 0x00, 0x00}, {0x01, 0xB5, 0x00}}), 0xB5);
}

// With the shell in front, a media button is not taken from raw input, while a button that opens a
// view still works. The foreground test is replaced by a flag, so no second program is needed.
TEST(RawInput, MediaButtonsOnlyWithAnotherProgramInFront) {
    struct Provider : CDataProvider {
        bool OnAppCommand(plat::WindowHandle, plat::LParam l, int) override {
            codes.push_back(static_cast<int>(l >> 16));
            return true;
        }
        std::vector<int> codes;
    } provider;
    CommandsFrameWindow w;
    w.frame.m_pCurProvider = &provider;
    bool shellInFront = false;
    w.frame.m_foregroundIsShell = [&] { return shellInFront; };
    w.frame.OnRawInput({{0x01, 0xB0, 0x00}});
    w.frame.OnRawInput({{0x01, 0xCD, 0x00}});
    w.frame.OnRawInput({{0x01, 0x00, 0x00}});  // a release
    // Of the three reports only the first gives a command: 0xB0 becomes 46. 0xCD has no entry, and
    // the release carries no code.
    EXPECT_EQ(provider.codes, std::vector<int>{46});
    shellInFront = true;
    w.frame.OnRawInput({{0x01, 0xB0, 0x00}});
    // The list is unchanged, so the same button gave nothing this time.
    EXPECT_EQ(provider.codes, std::vector<int>{46});
    w.frame.OnRawInput({{0x01, 0x47, 0x00}});  // music, in front
    EXPECT_EQ(w.frame.m_nViewId, 13);
}

// Covers the keys pressed with Alt: S and M change the view, Q switches between window and full
// screen, F11 opens the colour picker, and F4 closes.
TEST(SystemKeys, AltTable) {
    CommandsFrameWindow w;
    int pickers = 0;
    w.frame.m_colorPicker = [&] { ++pickers; };
    w.frame.send(plat::WM_SYSKEYDOWN, 'S', 1);
    EXPECT_EQ(w.frame.m_nViewId, 13);
    w.frame.send(plat::WM_SYSKEYDOWN, 'M', 1);
    EXPECT_EQ(w.frame.m_nViewId, 0);
    const bool windowed = w.app.m_bWindowMode;
    w.frame.send(plat::WM_SYSKEYDOWN, 'Q', 1);
    EXPECT_NE(w.app.m_bWindowMode, windowed);
    // The second Q brings back the mode the test began with.
    w.frame.send(plat::WM_SYSKEYDOWN, 'Q', 1);
    w.frame.m_sDesignColor = "Blue";
    w.frame.send(plat::WM_SYSKEYDOWN, plat::VK_F11, 1);
    // F11 needs the dynamic colour set. With "Blue" the frame gives one message and leaves the
    // picker closed.
    EXPECT_EQ(pickers, 0);
    ASSERT_EQ(w.frame.messages.size(), 1u);
    // Written in lower case, and still accepted as the dynamic set.
    w.frame.m_sDesignColor = "dynamic";
    w.frame.send(plat::WM_SYSKEYDOWN, plat::VK_F11, 1);
    EXPECT_EQ(pickers, 1);
    // Alt+F4 closes through the default processing.
    w.frame.send(plat::WM_SYSKEYDOWN, plat::VK_F1 + 3, 1);
    plat::Message m;
    EXPECT_TRUE(plat::peekMessage(m, w.frame.handle(), plat::WM_CLOSE, plat::WM_CLOSE, true));
}

TEST(SystemKeys, SkinnedWindowsForward) {
    CommandsFrameWindow w;
    // The application's main window pointer is an owning one, but this frame is a local object.
    // The release at the end of the test takes it out again; otherwise it would be destroyed
    // twice.
    w.app.m_pMainWnd.reset(&w.frame);
    Sink menu;
    // A media key the menu window does not use reaches the frame.
    w.frame.m_nViewId = 5;
    // The code is packed above the low 16 bits, in the form in which a window receives an
    // application command. The result 1 says that it was handled.
    EXPECT_EQ(OnSkinnedAppCommand(0, static_cast<plat::LParam>(46) << 16), 1);
    OnSkinnedSysKeyDown('S', 1, 0);
    EXPECT_EQ(w.frame.m_nViewId, 13);
    (void)w.app.m_pMainWnd.release();
}

// --- pick lists --------------------------------------------------------------------------------

TEST(PickLists, GuideGridGetsEveryPairAndToggles) {
    struct Grid : CEPGView {
        void SetFilter(std::string_view f, std::string_view o) override { pairs.emplace_back(std::string(f) + "|" + std::string(o)); }
        std::vector<std::string> pairs;
    } grid;
    struct Provider : CDataProvider {
        void ChangePickList(std::string_view f, std::string_view o) override { pairs.emplace_back(std::string(f) + "|" + std::string(o)); }
        void SortBy(int key) override { sorts.push_back(key); }
        std::vector<std::string> pairs;
        std::vector<int> sorts;
    };
    CommandsFrameWindow w;
    w.frame.m_pEPGView = &grid;
    w.frame.m_nViewId = 2;
    w.frame.DispatchCommand("_tv_openclose_", "_tv_close_");
    w.frame.DispatchCommand("_reclist_sort_type_", "_date_");
    // In view 2 the grid receives both pairs unchanged. "_tv_openclose_" is not carried out there,
    // so the message about the missing TV device does not appear.
    EXPECT_EQ(grid.pairs, (std::vector<std::string>{"_tv_openclose_|_tv_close_", "_reclist_sort_type_|_date_"}));
    EXPECT_TRUE(w.frame.messages.empty());
    w.frame.m_nViewId = 8;
    auto rec = std::make_unique<Provider>();
    Provider* recList = rec.get();
    w.frame.m_pRecListProvider = std::move(rec);
    w.frame.m_pCurProvider = recList;
    w.frame.DispatchCommand("_reclist_sort_type_", "_name_");
    w.frame.DispatchCommand("_reclist_sort_type_", "_size_");
    // Two sort choices lead to a single SortBy call, with key 2.
    EXPECT_EQ(recList->sorts, std::vector<int>{2});
    w.frame.DispatchCommand("_custom_", "x");
    // A list name that the frame does not know goes to the provider as a pair. The sort choices
    // are not in this list, so they were not handed on a second time.
    EXPECT_EQ(recList->pairs, std::vector<std::string>{"_custom_|x"});
    // "_tv_close_" opens live TV (no device here: the message), "_tv_open_" closes it.
    w.frame.DispatchCommand("_tv_openclose_", "_tv_close_");
    EXPECT_EQ(w.frame.messages, std::vector<std::string>{"@No TV device is found."});
    w.ShowTV();
    w.frame.DispatchCommand("_tv_openclose_", "_tv_open_");
    EXPECT_FALSE(w.frame.m_pTVView->HasWindow());
}

// The panel is found by its name in the view with the module "_recordedtv_", although that view is
// not the current one. "thumbs" is the second panel and gives index 1; a name that is not there
// leaves the index as it was.
TEST(PickLists, PanelSwitchMakesThePanelCurrent) {
    CommandsFrameWindow w;
    auto view = std::make_unique<_CViewPanel>();
    view->m_sModule = "_recordedtv_";
    view->m_mainPanels.resize(2);
    view->m_mainPanels[0].m_sName = "list";
    view->m_mainPanels[1].m_sName = "thumbs";
    _CViewPanel* v = view.get();
    w.frame.m_arViews.push_back(std::move(view));
    w.frame.DispatchCommand("_reclist_view_type_", "thumbs");
    EXPECT_EQ(v->m_nMainPanel, 1);
    w.frame.DispatchCommand("_reclist_view_type_", "missing");
    EXPECT_EQ(v->m_nMainPanel, 1);
}

TEST(PickLists, OneFreeDeviceBooksAtOnceKeepingOthersBookings) {
    CommandsFrameWindow w;
    w.frame.m_sDataFolder = plat::joinPath(plat::tempFolder(), "ndx-picklist");
    plat::makeFolders(plat::joinPath(w.frame.m_sDataFolder, "Guide"));
    CScheduleFiles files(plat::joinPath(w.frame.m_sDataFolder, "Guide"));
    std::vector<CRecItem> none;
    // The folder may hold a schedule from an earlier run; writing an empty list gives the counts
    // below a known start.
    files.SaveSchedules(none);
    w.frame.m_arTunerOrder.fill(-1);
    // -1 marks an empty place in the order, so device 0 is the only one that can be offered. With
    // a single device the frame books without asking.
    w.frame.m_arTunerOrder[0] = 0;
    struct Guide : CDataProvider {
        int GetDataCount(int) override { return 1; }
        CChanProgData* GetProgramRec(int) override { return &rec; }
        CChanProgData rec;
    } guide;
    guide.rec.m_Channel.m_sId = "C1";
    guide.rec.m_Channel.m_nNumber = 4;
    guide.rec.m_Prog.m_sProgName = "News";
    guide.rec.m_Prog.m_start = GuideNow() + 3600;
    guide.rec.m_Prog.m_end = GuideNow() + 7200;
    w.frame.m_pCurProvider = &guide;
    w.frame.m_nViewId = 4;
    // Meanwhile the web server booked another programme.
    files.UpdateSchedules([&](std::vector<CRecItem>& list) {
        CRecItem other;
        other.m_sChannelID = "C2";
        // 25 hours ahead, far from the programme booked below, which runs from one to two hours
        // ahead: the two bookings do not compete for device 0.
        other.m_start = GuideNow() + 90000;
        other.m_end = GuideNow() + 93600;
        other.m_nCapIndex = 0;
        other.MakeId();
        list.push_back(other);
        // True tells UpdateSchedules that the list was changed and is to be written.
        return true;
    });
    // The TV module has an action for the booking event only.
    plat::makeFolders(plat::joinPath(w.frame.m_sDataFolder, "Logs"));
    plat::removeFile(plat::joinPath(w.frame.m_sDataFolder, "Logs/Events.log"));
    for (int number : {1, 2}) {
        auto module = std::make_unique<CModuleEventRec>();
        module->m_nNumber = number;
        for (const char* name : {"chanName", "progName", "progStartTime"}) {
            auto param = std::make_unique<CModuleParam>();
            param->m_sName = name;
            module->m_arParams.push_back(std::move(param));
        }
        for (int id : {106, 107}) {
            auto event = std::make_unique<CModuleEvent>();
            event->m_nID = id;
            event->m_sName = id == 106 ? "Recording booked" : "Recording cancelled";
            // Both modules know both events, but only event 106 of module 2 has an action. The
            // type and the action go into two lists that belong together by position, so both get
            // an entry.
            if (number == 2 && id == 106) {
                event->m_arActionTypes.push_back(ActionProgram);
                event->m_arActions.push_back(NewEventAction(ActionProgram));
            }
            module->m_arEvents.push_back(std::move(event));
        }
        w.frame.m_events.push_back(std::move(module));
    }
    w.frame.DispatchCommand("_guide_recfuncs_", "_guide_record_");
    EXPECT_EQ(w.frame.menuShown, 0);  // no menu
    const std::string log = plat::readFile(plat::joinPath(w.frame.m_sDataFolder, "Logs/Events.log")).value_or("");
    EXPECT_NE(log.find("Event: Recording booked"), std::string::npos) << log;
    EXPECT_NE(log.find("chanName = 4"), std::string::npos) << log;
    EXPECT_NE(log.find("progName = News"), std::string::npos) << log;
    std::vector<CRecItem> list;
    files.LoadSchedules(list);
    ASSERT_EQ(list.size(), 2u);
    // The booking stands before C2, which was in the file first; it also starts earlier, 3600
    // seconds from now against 90000. C2 is still there, so the frame added to the file's present
    // content and did not write an older list over it.
    EXPECT_EQ(list[0].m_sChannelID, "C1");
    EXPECT_EQ(list[1].m_sChannelID, "C2");
    ASSERT_EQ(w.frame.m_arTunerSchedules[0].size(), 1u);
    // Scheduled now, no free device: cancelled at once.
    w.frame.DispatchCommand("_guide_recfuncs_", "_guide_stoprecord_");
    files.LoadSchedules(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_sChannelID, "C2");
    EXPECT_TRUE(w.frame.m_arTunerSchedules[0].empty());
    // No action for the cancel event: nothing raised.
    EXPECT_EQ(plat::readFile(plat::joinPath(w.frame.m_sDataFolder, "Logs/Events.log")).value_or(""), log);
}

// Two devices are possible here, so the frame has to ask and the menu has two lines. The style is
// widened from 30% to 50% for the time of the menu only, and it must come back when the menu is
// left without a choice.
TEST(PickLists, BookingMenuIsHalfTheScreenWide) {
    CommandsFrameWindow w;
    auto pop = std::make_unique<_CViewPanel>();
    pop->m_sName = "popMenu";
    pop->m_design.m_width.SetText("30%");
    w.frame.m_arPanelStyles.push_back(std::move(pop));
    w.frame.m_arTunerOrder.fill(-1);
    w.frame.m_arTunerOrder[0] = 0;
    w.frame.m_arTunerOrder[1] = 1;
    struct Guide : CDataProvider {
        int GetDataCount(int) override { return 1; }
        CChanProgData* GetProgramRec(int) override { return &rec; }
        CChanProgData rec;
    } guide;
    guide.rec.m_Channel.m_sId = "C1";
    guide.rec.m_Prog.m_start = GuideNow() + 3600;
    guide.rec.m_Prog.m_end = GuideNow() + 7200;
    w.frame.m_pCurProvider = &guide;
    w.frame.m_nViewId = 4;
    w.frame.DispatchCommand("_guide_recfuncs_", "_guide_record_");  // answered with Escape
    EXPECT_EQ(w.frame.menuShown, 2);
    EXPECT_EQ(w.frame.menuWidth, "50%");
    EXPECT_EQ(w.frame.FindPanelStyle("popMenu")->m_design.m_width.m_sText, "30%");
    // Leaving the menu books nothing.
    EXPECT_TRUE(w.frame.m_arTunerSchedules[0].empty());
}

TEST(PickLists, SeriesNoChangesNothing) {
    CommandsFrameWindow w;
    w.frame.m_sDataFolder = plat::joinPath(plat::tempFolder(), "ndx-series");
    plat::makeFolders(plat::joinPath(w.frame.m_sDataFolder, "Guide"));
    CScheduleFiles files(plat::joinPath(w.frame.m_sDataFolder, "Guide"));
    CSerItem rule;
    rule.m_sChannelID = "C1";
    rule.m_sProgName = "News";
    rule.m_sID = "R1";
    ASSERT_TRUE(files.SaveSeries({rule}).ok());
    // The series to cancel is found from the selected record: its channel and programme name match
    // those of the rule saved above.
    w.frame.m_pSelectedRecord = std::make_unique<CChanProgData>();
    w.frame.m_pSelectedRecord->m_Channel.m_sId = "C1";
    w.frame.m_pSelectedRecord->m_Prog.m_sProgName = "News";
    // 0 is the refusal. The same command follows with 1, so the answer is the only difference
    // between the rule staying and going.
    w.frame.answer = 0;
    w.frame.DispatchCommand("_guide_recseriesfuncs_", "_guide_cancelseries_");
    std::vector<CSerItem> series;
    files.LoadSeries(series);
    EXPECT_EQ(series.size(), 1u);
    w.frame.answer = 1;
    w.frame.DispatchCommand("_guide_recseriesfuncs_", "_guide_cancelseries_");
    series.clear();
    files.LoadSeries(series);
    EXPECT_TRUE(series.empty());
}

// GetState's answers of the recording service.
constexpr int16_t kRecUnknown = 0, kRecPending = 1;

using ndx::test::RecState;

// The booking and both cancellations with the real recording service on two virtual tuners,
// the second of which records first: the booking names that device. The service reads the schedule file only when told, so each change it shows proves the
// call reached it: a web-server booking written while it ran is unknown to it until the
// frame's booking calls Update, and stays in the file and the service's list throughout.
TEST(PickLists, BookingsAndCancellationsReachTheRecordingService) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    // Two virtual tuners the frame finds, and a suite clock that stands still, shared with the
    // service: its waits for the bookings never end during the test.
    ASSERT_TRUE(ndx::test::StageTwoTunersStill());
    // Taken once: the suite clock stands still, so all times below keep their distance from the
    // service's idea of now.
    const GuideTime now = GuideNow();
    {
        // The frame lives in an inner block so that it is gone before the service is asked to quit
        // at the end.
        CommandsFrameWindow w;
        w.frame.m_sDataFolder = plat::dataFolder();
        ASSERT_EQ(w.frame.LoadCaptureDevices(), 2);
        // The recording device's lead-in and lead-out go into its bookings.
        const std::string settings = w.frame.TunerSettingsFile(w.frame.m_capDevices.GetAt(1)->m_sDeviceName);
        plat::makeFolders(plat::parentPath(settings));
        // Written before the booking, because the frame takes both gaps from this file when it
        // books: 120 and 300 come back as m_nBeforeGap and m_nAfterGap.
        ASSERT_TRUE(plat::writeFileAtomic(settings, "<TV><RecLeadIn>120</RecLeadIn><RecLeadOut>300</RecLeadOut></TV>"));
        w.frame.m_arTunerOrder.fill(-1);
        // The first place in the order names device 1. The booking below must carry that device
        // number, which a mix-up of place and device would show as 0.
        w.frame.m_arTunerOrder[0] = 1;
        CScheduleFiles files(plat::joinPath(w.frame.m_sDataFolder, "Guide"));
        std::vector<CRecItem> none;
        ASSERT_TRUE(files.SaveSchedules(none).ok());
        // The frame starts the service through the class registration.
        ASSERT_TRUE(w.frame.ConnectRecorder());

        // Meanwhile the web server booked another programme and a series with one booking.
        CRecItem web, episode;
        web.m_sChannelID = "C2";
        web.m_start = now + 90000;
        web.m_end = now + 93600;
        web.m_nCapIndex = 0;
        web.MakeId();
        episode = web;
        episode.m_nCapIndex = 1;
        episode.m_sChannelID = "C3";
        episode.m_sSeries = "R1";
        episode.m_start = now + 180000;
        episode.m_end = now + 183600;
        // The copy above took over the other booking's identifier too, so a new one is made after
        // the fields have changed.
        episode.MakeId();
        ASSERT_TRUE(files.UpdateSchedules([&](std::vector<CRecItem>& list) {
            list.push_back(web);
            list.push_back(episode);
            return true;
        }).ok());
        CSerItem rule;
        rule.m_sChannelID = "C3";
        rule.m_sProgName = "Serial";
        rule.m_sID = "R1";
        rule.m_nCapIndex = 1;
        ASSERT_TRUE(files.SaveSeries({rule}).ok());
        // The bookings are in the file, but the service has not been told to read it again, so it
        // does not know them yet.
        EXPECT_EQ(RecState(0, web.m_sID), kRecUnknown);

        // One free device: booked at once, and the service reads the file again.
        struct Guide : CDataProvider {
            int GetDataCount(int) override { return 1; }
            CChanProgData* GetProgramRec(int) override { return &rec; }
            CChanProgData rec;
        } guide;
        guide.rec.m_Channel.m_sId = "C1";
        guide.rec.m_Channel.m_nNumber = 4;
        guide.rec.m_Prog.m_sProgName = "News";
        guide.rec.m_Prog.m_start = now + 7200;
        guide.rec.m_Prog.m_end = now + 10800;
        w.frame.m_pCurProvider = &guide;
        w.frame.m_nViewId = 4;
        w.frame.DispatchCommand("_guide_recfuncs_", "_guide_record_");
        EXPECT_EQ(w.frame.menuShown, 0);
        ASSERT_EQ(w.frame.m_arTunerSchedules[1].size(), 1u);
        // The identifier is kept because the frame's own entry is gone after the cancellation,
        // when the service is asked about it once more.
        const std::string booked = w.frame.m_arTunerSchedules[1][0].m_sID;
        std::vector<CRecItem> list;
        files.LoadSchedules(list);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].m_sID, booked);
        EXPECT_EQ(list[0].m_nCapIndex, 1);
        EXPECT_EQ(list[0].m_nBeforeGap, 120);
        EXPECT_EQ(list[0].m_nAfterGap, 300);
        EXPECT_EQ(RecState(1, booked), kRecPending);
        // Device 0 was not touched by the frame's booking. That its entry is now known shows that
        // the service read the whole file again.
        EXPECT_EQ(RecState(0, web.m_sID), kRecPending);
        EXPECT_EQ(RecState(1, episode.m_sID), kRecPending);

        // The booking cancelled: gone from the file and from the service's list.
        w.frame.DispatchCommand("_guide_recfuncs_", "_guide_stoprecord_");
        files.LoadSchedules(list);
        ASSERT_EQ(list.size(), 2u);
        // Asked with the identifier kept above. The next line shows that only this booking went
        // and the other was not lost in the same reading.
        EXPECT_EQ(RecState(1, booked), kRecUnknown);
        EXPECT_EQ(RecState(0, web.m_sID), kRecPending);

        // The series cancelled: its rule and booking go, the web server's booking stays.
        w.frame.m_pSelectedRecord = std::make_unique<CChanProgData>();
        w.frame.m_pSelectedRecord->m_Channel.m_sId = "C3";
        w.frame.m_pSelectedRecord->m_Prog.m_sProgName = "Serial";
        // Agrees to the question about the series; the default is 1 as well, and setting it here
        // keeps the test independent of that.
        w.frame.answer = 1;
        w.frame.DispatchCommand("_guide_recseriesfuncs_", "_guide_cancelseries_");
        files.LoadSchedules(list);
        ASSERT_EQ(list.size(), 1u);
        // Only the booking without a series identifier is left. The other one carried R1, the
        // identifier of the cancelled rule.
        EXPECT_EQ(list[0].m_sID, web.m_sID);
        std::vector<CSerItem> series;
        files.LoadSeries(series);
        EXPECT_TRUE(series.empty());
        EXPECT_EQ(RecState(1, episode.m_sID), kRecUnknown);
        EXPECT_EQ(RecState(0, web.m_sID), kRecPending);
    }
    // Ends the service, so it does not go on running with this test's schedule.
    EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
}

}  // namespace

namespace {

// --- components --------------------------------------------------------------------------------

// A component that asks for a menu and hears the keys.
class Component : public plat::Window {
public:
    static constexpr plat::MessageId kMenuKey = plat::WM_USER + 77;
    Component() {
        plat::CreateParams cp;
        cp.className = "NuvadexTestComponent";
        create(cp);
        // The menu reports a key with the selected line in the first parameter and a pointer to
        // the request in the second. On Right the handler writes a new text into the request's
        // first item and returns 2, after which the menu shows the changed texts; 0 leaves them
        // alone.
        onMessage(kMenuKey, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
            auto* r = reinterpret_cast<CMenuRequest*>(l);
            keys.push_back(r->nKey);
            lines.push_back(static_cast<int>(w));
            if (r->nKey == plat::VK_RIGHT) {
                // The text is a format, so the doubled sign writes a single "%". The size of the
                // field limits what is written.
                std::snprintf(r->pItems[0].szText, sizeof r->pItems[0].szText, "Lamp 60%%");
                return 2;
            }
            return 0;
        });
    }
    std::vector<int> keys, lines;
};

// Plays a list of keys into the menu in place of its own loop. The texts are read after the keys,
// so they include what the component changed meanwhile. A selection is returned only when the last
// key was Enter; an empty script or another last key gives -1.
class MenuFrame : public CommandsTestFrame {
public:
    int RunPopMenu(CPopMenu& menu) override {
        for (unsigned k : script) menu.OnKey(k);
        texts.clear();
        for (int i = 0; i < menu.GetCount(); ++i) texts.push_back(menu.GetItemText(i));
        return !script.empty() && script.back() == plat::VK_RETURN ? menu.GetSelectedId() : -1;
    }
    std::vector<unsigned> script;
    std::vector<std::string> texts;
};

TEST(ComponentMenu, IndexEscapeAndRefreshedTexts) {
    CKetTVPVRApp app;
    MenuFrame frame;
    frame.onMessage(plat::WM_CREATE, {});
    plat::CreateParams cp;
    cp.className = "NuvadexTestFrame";
    cp.style = plat::WS_POPUP;
    cp.rect = {0, 0, 640, 480};
    ASSERT_TRUE(frame.create(cp));
    Component comp;
    CMenuItemRec items[3] = {{10, "Lamp", 0}, {11, "Hall", 0}, {12, "", 1}};
    // A text that fills its 128 bytes without its zero is read within them.
    std::memset(items[2].szText, 'x', sizeof items[2].szText);
    CMenuRequest req{3, items, 0, Component::kMenuKey, static_cast<int32_t>(comp.handle()), 0};
    frame.script = {plat::VK_DOWN, plat::VK_RIGHT, plat::VK_RETURN};
    EXPECT_EQ(frame.send(WM_NDX_SHOW_MENU, 0, reinterpret_cast<plat::LParam>(&req)), 1);
    EXPECT_EQ(comp.keys, (std::vector<int>{plat::VK_RIGHT, plat::VK_RETURN}));
    EXPECT_EQ(comp.lines, (std::vector<int>{1, 1}));
    ASSERT_EQ(frame.texts.size(), 3u);
    EXPECT_EQ(frame.texts[0], "Lamp 60%");
    EXPECT_EQ(frame.texts[2], std::string(128, 'x'));
    frame.script = {plat::VK_ESCAPE};
    EXPECT_EQ(frame.send(WM_NDX_SHOW_MENU, 0, reinterpret_cast<plat::LParam>(&req)), -1);
    // A negative or huge count is refused.
    for (int32_t count : {-1, 1 << 30}) {
        req.nCount = count;
        // Both counts have to be refused before an item is read, since the array holds only three.
        EXPECT_EQ(frame.send(WM_NDX_SHOW_MENU, 0, reinterpret_cast<plat::LParam>(&req)), -1) << count;
    }
    // Another process's request is refused: its pointer means nothing here.
    req.nCount = 3;
    frame.texts.clear();
    frame.script = {plat::VK_RETURN};
    plat::Process child;
    plat::ProcessOptions options;
    options.captureStdout = true;
    // The helper sends the same message with the same numbers from another process. The pointer is
    // valid here, so only the sender's process can be the reason for the expected -1.
    ASSERT_TRUE(child.start(NDX_TEST_SENDMSG,
                            {std::to_string(frame.handle()), std::to_string(WM_NDX_SHOW_MENU), "0",
                             std::to_string(reinterpret_cast<plat::LParam>(&req))},
                            options));
    ASSERT_TRUE(CommandsPumpUntil([&] { return !child.running(); }, 60000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(child.readStdout(1000), "-1\n");
    EXPECT_TRUE(frame.texts.empty());  // no menu
}

// A log that does not exist reads as an empty text, the same as one without entries.
std::string ReadLog(const std::string& path) { return plat::readFile(path).value_or(""); }

// Loads devices from Controls.xml, asks for them through WM_NDX_HOME_CONTROL and then sends device
// commands directly. The stage's library writes its calls to a log, so the expected texts show the
// order in which ports are opened, used and closed.
TEST(HomeControl, RequestsAndDeviceActionsThroughHollin) {
    CommandsFrameWindow w;
    w.frame.m_sInstallFolder = NDX_STAGE_DIR;
    const std::string log = plat::joinPath(plat::tempFolder(), "ndx-hollin.log");
    plat::removeFile(log);
    ::setenv("NDX_HOLLIN_LOG", log.c_str(), 1);
    // The frame reads the lists from the data folder's Controls.xml.
    w.frame.m_sDataFolder = plat::joinPath(plat::tempFolder(), "ndx-homecontrol");
    plat::makeFolders(w.frame.m_sDataFolder);
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(w.frame.m_sDataFolder, "Controls.xml"),
                                "<controls><interfaces><interface name='CM11A' port='3'/>"
                                "<interface name='Serial' port='5'/></interfaces><devices>"
                                "<device interface='1' name='Amp' desc='Amplifier'/>"
                                "<device interface='0' name='Lamp' desc='Living room lamp' house='A' code='3' candim='1' type='1'/>"
                                "<device interface='0' name='Hall' desc='" + std::string(300, 'h') +
                                    "' house='B' code='7'/></devices></controls>"));
    w.frame.LoadHomeControls();
    ASSERT_EQ(w.frame.m_arHomeDevices.size(), 3u);
    EXPECT_EQ(w.frame.m_arHomeInterfaces[1].m_nPort, 5);
    EXPECT_TRUE(w.frame.m_arHomeDevices[1].m_bCanDim);
    // Three devices are loaded but 2 is the answer: Amp, on interface 1, is not counted. Requests
    // 100 and 101 therefore give Lamp and Hall, and their results 1 and 2 are the places in the
    // full device list. 102 lies past the last one and gives 0.
    EXPECT_EQ(w.frame.send(WM_NDX_HOME_CONTROL, 0, 0), 2);
    char buffer[256];
    EXPECT_EQ(w.frame.send(WM_NDX_HOME_CONTROL, 100, reinterpret_cast<plat::LParam>(buffer)), 1);
    EXPECT_STREQ(buffer, "Living room lamp");
    EXPECT_EQ(w.frame.send(WM_NDX_HOME_CONTROL, 101, reinterpret_cast<plat::LParam>(buffer)), 2);
    // The name has 300 characters and the buffer 256 bytes: 255 characters and the closing zero
    // fit.
    EXPECT_EQ(std::string(buffer), std::string(255, 'h'));  // cut to the buffer
    EXPECT_EQ(w.frame.send(WM_NDX_HOME_CONTROL, 102, reinterpret_cast<plat::LParam>(buffer)), 0);
    EXPECT_EQ(w.frame.send(WM_NDX_HOME_CONTROL, 3, 1), 0);  // not loaded yet
    // Request 1 has to come before the switching requests. The same request 3 fails just before it
    // and succeeds just after it.
    EXPECT_EQ(w.frame.send(WM_NDX_HOME_CONTROL, 1, 0), 1);
    EXPECT_EQ(w.frame.send(WM_NDX_HOME_CONTROL, 3, 1), 1);
    EXPECT_EQ(w.frame.send(WM_NDX_HOME_CONTROL, 4, 2), 1);
    EXPECT_EQ(w.frame.send(WM_NDX_HOME_CONTROL, 50, 0), 0);
    // Request 3 reached the lamp as command 2 and request 4 the hall as command 3. The port was
    // opened and closed again for each of them, and the refused requests left no entry.
    EXPECT_EQ(ReadLog(log), "OpenCM11ADevice 3\nSendCM11ACommand 2 10 A 3\nCloseCM11ADevice\n"
                            "OpenCM11ADevice 3\nSendCM11ACommand 3 10 B 7\nCloseCM11ADevice\n");
    EXPECT_EQ(w.frame.send(WM_NDX_HOME_CONTROL, 2, 0), 1);
    plat::removeFile(log);
    // Two actions on the serial interface open it once; one on the CM11A opens that.
    CDeviceActionRec amp;
    amp.m_sName = "Amp";
    // The placeholder is replaced together with its square brackets: level 7 makes "VOL 7".
    amp.m_sParam1 = "VOL [%level%]";
    EXPECT_TRUE(w.frame.SendDeviceCommand(amp, {{"level", "7"}}));
    EXPECT_TRUE(w.frame.SendDeviceCommand(amp, {{"level", "9"}}));
    CDeviceActionRec lamp;
    lamp.m_sName = "Lamp";
    lamp.m_nCommand = 5;
    lamp.m_sParam1 = "40";
    EXPECT_TRUE(w.frame.SendDeviceCommand(lamp, {}));
    CDeviceActionRec missing;
    missing.m_sName = "lamp";  // names compare exactly
    EXPECT_FALSE(w.frame.SendDeviceCommand(missing, {}));
    // The serial port is opened once for both texts, unlike the two requests above, which opened
    // theirs each time. The device that was not found adds no line.
    EXPECT_EQ(ReadLog(log), "OpenGenCOMDevice 5 4800 8 0 0\nSendGenSerialString VOL 7\nSendGenSerialString VOL 9\n"
                            "CloseCM11ADevice\nOpenCM11ADevice 3\nSendCM11ACommand 5 40 A 3\n");
    ::unsetenv("NDX_HOLLIN_LOG");
}

// Copies three files through the library in the stage folder, driven by the frame's copy messages,
// and waits for the index and then for the popup to go. The fourth entry has no folder part and
// must not stop the job.
TEST(DVDCopy, ThreeFilesThroughVarnex) {
    CommandsFrameWindow w;
    w.frame.m_sInstallFolder = NDX_STAGE_DIR;
    const std::string folder = plat::joinPath(plat::tempFolder(), "ndx-dvdcopy");
    const std::string source = plat::joinPath(folder, "disc/VIDEO_TS");
    const std::string dest = plat::joinPath(folder, "copy");
    plat::makeFolders(source);
    const std::vector<std::string> names = {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB"};
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(source, names[i]), std::string(100000 * (i + 1), char('a' + i))));
    for (const std::string& n : names) w.frame.m_arDVDFiles.push_back(plat::joinPath(source, n));
    w.frame.m_arDVDFiles.push_back("escape");  // no folder: passed over without a copy
    w.frame.m_sDVDDest = dest;
    // -1 means that no file has been started; the start message moves the job on to the first one.
    w.frame.m_nDVDIndex = -1;
    w.frame.m_pDVDProgress = std::make_unique<CGenProgress>();
    ASSERT_TRUE(w.frame.m_pDVDProgress->Open(w.frame.handle(), "Copying"));
    // The first message has to come from outside. After it the job moves itself on as the queue is
    // served.
    w.frame.send(WM_NDX_DVD_COPY, 0, 2);  // the start
    ASSERT_TRUE(CommandsPumpUntil([&] { return w.frame.m_nDVDIndex >= 3; }));
    ASSERT_TRUE(CommandsPumpUntil([&] { return !w.frame.m_pDVDProgress; }));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(plat::readFile(plat::joinPath(dest, "VIDEO_TS/" + names[i])).value_or(""),
                  std::string(100000 * (i + 1), char('a' + i)));
    // An empty job closes the progress at its start.
    w.frame.m_arDVDFiles.clear();
    w.frame.m_nDVDIndex = -1;
    w.frame.m_pDVDProgress = std::make_unique<CGenProgress>();
    // With no files the job ends inside this one call, so the popup is already gone when send
    // returns and no pumping is needed.
    EXPECT_EQ(w.frame.send(WM_NDX_DVD_COPY, 0, 2), 1);
    EXPECT_FALSE(w.frame.m_pDVDProgress);
}

// The copy's progress popup hands its Escape and Backspace to the frame's copy handling:
// Escape asks whether to stop (No keeps the popup, Yes closes it), Backspace hides the popup
// and goes back. Progress messages fill the popup's percentage.
TEST(DVDCopy, ProgressKeysReachTheCopyHandling) {
    CommandsFrameWindow w;
    w.frame.m_sDVDDest = plat::joinPath(plat::tempFolder(), "ndx-dvdcopy-keys");
    w.frame.m_arDVDFiles = {"/media/dvd/VIDEO_TS/VTS_01_1.VOB", "/media/dvd/VIDEO_TS/VTS_01_2.VOB"};
    w.frame.m_nDVDIndex = -1;
    w.frame.m_pDVDProgress = std::make_unique<CGenProgress>("@Copying DVD", true, true, true, nullptr);
    ASSERT_TRUE(w.frame.m_pDVDProgress->Open(w.frame.handle()));
    w.frame.send(WM_NDX_DVD_COPY, 0, 2);  // the start (no copy library here: the job waits)
    // A plain pointer to the frame's popup. It may be used until the popup closes, so nothing
    // below touches it after the last Escape.
    CGenProgress* p = w.frame.m_pDVDProgress.get();
    ASSERT_TRUE(p);
    // The popup counts files from 1 while the job's index counts from 0: the first of two shows as
    // 1 of 2.
    EXPECT_EQ(p->m_nCurrent, 1);
    EXPECT_EQ(p->m_nTotal, 2);
    // The low half carries the total and the high half the part done, so this message says 50 of
    // 200.
    w.frame.send(WM_NDX_DVD_COPY, plat::makeWParam(200, 50), 0);
    EXPECT_EQ(p->m_nPartTotal, 200);
    EXPECT_EQ(p->m_nPartDone, 50);

    w.frame.answer = 0;
    p->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    CommandsPump();
    EXPECT_EQ(w.frame.messages, std::vector<std::string>{"@Do you want stop copying ?"});
    // The same object is still there, so the popup was neither closed nor replaced by a new one.
    ASSERT_EQ(w.frame.m_pDVDProgress.get(), p) << "No keeps the copy";
    EXPECT_TRUE(p->m_bCancelled);

    p->send(plat::WM_KEYDOWN, plat::VK_BACK, 0);
    CommandsPump();
    EXPECT_FALSE(p->isVisible()) << "Backspace hides the popup";

    w.frame.answer = 1;
    // The popup is hidden by now but still has its window, so the key can be sent to it. Hiding
    // did not end the job, and the question comes a second time.
    p->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    ASSERT_TRUE(CommandsPumpUntil([&] { return !w.frame.m_pDVDProgress; }));
    EXPECT_EQ(w.frame.messages.size(), 2u);
}

}  // namespace

namespace {

// A consumer-control remote as a virtual device: the frame reads it itself.
TEST(RawInput, AVirtualRemoteDrivesTheFrame) {
    // Describes a remote in Devices.xml with its report descriptor and a socket, then feeds
    // reports through that socket. Unlike the tests that call OnRawInput, this one also covers
    // finding the device and reading from it.
    const std::string run = plat::joinPath(plat::tempFolder(), "ndx-remote");
    ASSERT_TRUE(plat::makeFolders(run));
    ASSERT_TRUE(plat::makeFolders(plat::dataFolder()));
    ASSERT_TRUE(plat::copyFile(std::string(NDX_INPUT_DATA) + "/tinyusb-mit-consumer-control-id1.rdesc",
                               plat::joinPath(plat::dataFolder(), "cc.rdesc")));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(plat::dataFolder(), "Devices.xml"),
                                      "<Devices system='0'><Device category='hid' name='Remote' "
                                      "descriptor='cc.rdesc' socket='" + run + "/cc'/></Devices>"));
    ndx::test::VirtualInputSocket cc;
    // The socket has to exist before the frame begins to read, because the frame connects to it as
    // to a device.
    ASSERT_TRUE(cc.listen(run + "/cc"));
    struct Provider : CDataProvider {
        bool OnAppCommand(plat::WindowHandle, plat::LParam l, int) override {
            codes.push_back(static_cast<int>(l >> 16));
            return true;
        }
        std::vector<int> codes;
    } provider;
    CommandsFrameWindow w;
    w.frame.m_pCurProvider = &provider;
    w.frame.m_foregroundIsShell = [] { return false; };  // another program in front
    w.frame.StartRawInput();
    // Waits until the frame has connected, so that the first report is not sent to nobody.
    ASSERT_TRUE(cc.waitForReaders(1));
    ASSERT_TRUE(cc.sendBytes({0x01, 0xB0, 0x00}));  // play
    ASSERT_TRUE(cc.sendBytes({0x01, 0xCD, 0x00}));  // play/pause: no button of the shell
    ASSERT_TRUE(cc.sendBytes({0x01, 0x00, 0x00}));  // the release
    ASSERT_TRUE(cc.sendBytes({0x01, 0xB1, 0x00}));  // pause
    // Two codes are enough to wait for, as the fourth report is the second one with a command. If
    // 0xCD had given a code, it would stand between 46 and 47 in the list.
    ASSERT_TRUE(CommandsPumpUntil([&] { return provider.codes.size() >= 2; }));
    EXPECT_EQ(provider.codes, (std::vector<int>{46, 47}));
    w.frame.m_pRawInput.reset();
}

}  // namespace

namespace {

// Chooses the menu entry whose text equals pick and returns its number, or 0 when there is none.
// The texts of the last menu are kept, with "*" added to a checked entry, so a test can see what
// was offered.
struct MenuPick : plat::AnswerSource {
    std::optional<int> menu(const plat::MenuRequest& r) override {
        items.clear();
        for (const auto& i : r.items) items.push_back(i.text + ((i.flags & plat::MF_CHECKED) ? "*" : ""));
        for (const auto& i : r.items)
            if (i.text == pick) return i.id;
        return 0;
    }
    std::string pick;
    std::vector<std::string> items;
};

// Uses the real "Default" design. F5 and F7 build the design again and stay in the music view,
// while choosing a design with F6 starts from its main view with a new history.
TEST(Keys, DesignKeysRebuildInPlaceOrSwitch) {
    CommandsFrameWindow w;
    w.frame.m_sInstallFolder = NDX_RESOURCE_DIR;
    w.frame.LoadDesignList();
    ASSERT_TRUE(w.frame.LoadDesign("Default", ""));
    w.frame.InitMainView();
    w.frame.send(plat::WM_COMMAND, 164, 0);  // the music view
    ASSERT_EQ(w.frame.m_nViewId, 13);
    const std::string colours = w.frame.m_sDesignColor;
    // F5: the same view, its history and the focus.
    Sink focus(w.frame.handle());
    focus.setFocus();
    w.frame.send(plat::WM_KEYDOWN, plat::VK_F1 + 4, 1);
    EXPECT_EQ(w.frame.m_nViewId, 13);
    EXPECT_EQ(w.frame.m_arViewHistory.size(), 2u);
    EXPECT_EQ(w.frame.m_sDesignColor, colours);
    // F7: the colour sets with the current one checked; the chosen one applies in place.
    MenuPick pick;
    pick.pick = "Dynamic";
    // The source is a local object set for the whole process, so it is set back to null after the
    // last menu, before the object goes.
    plat::setAnswerSource(&pick);
    w.frame.send(plat::WM_KEYDOWN, plat::VK_F1 + 6, 1);
    EXPECT_EQ(w.frame.m_sDesignColor, "Dynamic");
    EXPECT_EQ(w.frame.m_nViewId, 13);
    // Compared with the colour set remembered before F7, because the check mark shows what was
    // current when the menu opened, not what was chosen in it.
    EXPECT_NE(std::find(pick.items.begin(), pick.items.end(), colours + "*"), pick.items.end());
    // F6: a design chosen opens its main view.
    pick.pick = "Default";
    w.frame.send(plat::WM_KEYDOWN, plat::VK_F1 + 5, 1);
    plat::setAnswerSource(nullptr);
    // The installation folder offers one design, and choosing the current one again still counts
    // as a choice: the view goes to 0 and the history to a single entry.
    EXPECT_EQ(pick.items, std::vector<std::string>{"Default*"});
    EXPECT_EQ(w.frame.m_nViewId, 0);
    EXPECT_EQ(w.frame.m_arViewHistory.size(), 1u);
}

}  // namespace

namespace {

// Runs steps that name a plug-in. The frame calls the plug-in's library with the step's word and
// arguments, and the test library logs each call as word, argument count and arguments.
TEST(ProgramList, PluginStepsCallCallFunc) {
    CommandsFrameWindow w;
    const std::string log = plat::joinPath(plat::tempFolder(), "ndx-callfunc.log");
    plat::removeFile(log);
    ::setenv("NDX_CALLFUNC_LOG", log.c_str(), 1);
    auto handler = std::make_unique<CPluginHandler>();
    handler->m_sId = "weather";
    handler->m_sLibPath = NDX_TEST_CALLFUNC;
    CPluginHandler* h = handler.get();
    w.frame.m_arPlugins.push_back(std::move(handler));
    _CProgParams rec;
    _CCmdParams step;
    step.m_sFunction = "Refresh";
    step.m_sPluginId = "weather";
    step.m_sCommand = "/bin/false";  // a plug-in step starts no program
    // The text is divided at semicolons. The empty part between the two in a row is dropped and
    // the space before c is kept, giving the three arguments a, b and " c".
    step.m_sParams = "a;;b; c";
    _CCmdParams none = step;
    none.m_sParams = "";
    _CCmdParams other = step;
    other.m_sPluginId = "Weather";  // ids compare exactly: no handler
    rec.m_commands = {step, none, other};
    w.frame.RunProgramStep(&rec, {});
    EXPECT_FALSE(h->IsLoaded());  // loaded for the call only
    // The first step ran inside RunProgramStep; the two timer messages run the other two without
    // waiting for the real timer.
    for (int i = 0; i < 2; ++i) w.frame.send(plat::WM_TIMER, kTimerProgramStep, 0);
    // A library the shell already holds stays loaded.
    ASSERT_TRUE(h->LoadPlugin());
    w.frame.CallPluginFunction("weather", "Again", "x");
    EXPECT_TRUE(h->IsLoaded());
    // Three lines for four calls: the step with "Weather" found no handler. The step without
    // parameters arrives with the count 0 and not with one empty argument.
    EXPECT_EQ(plat::readFile(log).value_or(""), "Refresh|3|a|b| c\nRefresh|0\nAgain|1|x\n");
    ::unsetenv("NDX_CALLFUNC_LOG");
}

}  // namespace
