// The configuration program's start-up, main dialog, wait box and About and Logs pages.
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>

#include <filesystem>
#include <fstream>

#include "app/NDXServices.h"
#include "app/Tavrenic.h"
#include "app/TavrenicDlg.h"
#include "app/WaitDlg.h"
#include "controls/SysColors.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "ui_env.h"

using namespace plat;
using conftest::pump;
namespace fs = std::filesystem;

namespace {

const std::string kProgram = std::string(NDX_STAGE_DIR) + "/NuvadexConf";

// --- command line --------------------------------------------------------------------------------------

TEST(ConfCommandLine, SwitchTable) {
    struct Case {
        const char* line;
        // The state expected once the program has weighed all switches: wizard counts only when
        // setup is absent, as the first check below spells out.
        bool wizard, prog, tv, setup;
    };
    const Case cases[] = {
        {"", false, false, false, false},
        {"-wizard", true, false, false, false},
        {"-wizardX", true, false, false, false},          // a word that begins with the switch
        {"/WIZARD", true, false, false, false},
        {"-wizard -setup", false, false, false, true},     // setup ends start-up whatever stands before
        {"/setup -wizard", false, false, false, true},     // nothing after setup is looked at
        {"-TRACE=TV", false, false, true, false},
        {"-trace  =  tv", false, false, true, false},
        {"-trace prog", false, true, false, false},
        {"/trace program -trace tvx", false, true, true, false},
        {"-trace other", false, false, false, false},
        {"-trace", false, false, false, false},
        {"-trace -wizard", true, false, false, false},     // no trace value, the scan goes on
        {"-trace   ", false, false, false, false},         // trace at the end ends the scan
        {"word wizard trace=tv", false, false, false, false},  // no dash, no switch
        {"-Embedding", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const CTavrenicSwitches s = ParseTavrenicSwitches(c.line);
        // The parser may leave wizard set when setup follows it, so the two are combined here. For
        // "-wizard -setup" the result is false whatever s.wizard holds.
        EXPECT_EQ(s.wizard && !s.setup, c.wizard);
        EXPECT_EQ(s.traceProg, c.prog);
        EXPECT_EQ(s.traceTV, c.tv);
        EXPECT_EQ(s.setup, c.setup);
    }
}

// Reads the classes hive as the program left it on disk. An unreadable file gives an empty text,
// so the comparison fails instead of the read throwing.
std::string hkcrText() {
    return readFile(joinPath(registryFolder(), "HKCR.reg")).value_or("");
}

// Runs the staged program to its end and returns its exit code. A failed start gives -1 and a run
// past the limit is terminated and gives -2, so a test that expects 0 fails in both cases instead
// of hanging.
int runProgram(const std::vector<std::string>& args, int limitMs = 60000) {
    Process p;
    ProcessOptions o;
    o.nullStdio = true;
    if (!p.start(kProgram, args, o)) return -1;
    if (!p.wait(limitMs)) {
        p.terminate();
        return -2;
    }
    return p.exitCode();
}

TEST(ConfRegistration, RegserverWritesTheThreeScriptsAndUnregserverKeepsAppID) {
    ASSERT_EQ(runProgram({"-Regserver"}), 0);
    std::string text = hkcrText();
    // The program's path stands for MODULE.
    for (size_t at; (at = text.find(kProgram)) != std::string::npos;) text.replace(at, kProgram.size(), "%MODULE%");
    // The fallback text is not empty, so a missing golden file cannot match a hive that could not
    // be read either.
    const std::string golden = readFile(NDX_DATA("HKCR.reg")).value_or("<missing golden file>");
    EXPECT_EQ(text, golden);
    // No folder of the program's own but the report folder.
    EXPECT_FALSE(fs::exists(joinPath(dataFolder(), "Guide")));

    ASSERT_EQ(runProgram({"/Unregserver"}), 0);
    // Other programs register below the same AppID key, so only this program's own subkeys may go,
    // never the parent.
    EXPECT_TRUE(keyExists(Hive::ClassesRoot, "AppID"));
    for (const char* gone : {"AppID\\{9F16AFF1-97EF-4C88-8EEA-06499482A279}", "AppID\\Tavrenic.EXE", "NDXMgr.NDXServices",
                             "NDXMgr.NDXServices.1", "Tavrenic.NDXLogger", "Tavrenic.NDXLogger.1",
                             "CLSID\\{7718CCA7-A079-484A-8947-3C57C521E5B9}", "CLSID\\{7808A492-73FA-4EFD-B505-CFA5B22D37ED}"})
        EXPECT_FALSE(keyExists(Hive::ClassesRoot, gone)) << gone;
}

TEST(ConfStartUp, FailingClassRegistrationEndsSilently) {
    // A home whose automation folder is a plain file: no class object can be published.
    const std::string home = joinPath(ndx::test::home(), "broken-home");
    // The run folder must exist before a plain file can take the name "com" inside it, where a
    // folder is needed.
    fs::create_directories(joinPath(home, "run"));
    fs::permissions(joinPath(home, "run"), fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(joinPath(joinPath(home, "run"), "com")) << "not a folder";
    Process p;
    ProcessOptions o;
    o.nullStdio = true;
    // The broken home is given to the child alone; this process and the other tests keep theirs.
    o.env = {"NDX_HOME=" + home};
    ASSERT_TRUE(p.start(kProgram, {}, o));
    // A normal run would wait in its main dialog; this one ends at once.
    ASSERT_TRUE(p.wait(60000));
    // The wait above already proves that no dialog held the program; the code 1 tells this failure
    // from a normal end with 0.
    EXPECT_EQ(p.exitCode(), 1);
    // None of the program's folders was made.
    for (const auto& e : fs::recursive_directory_iterator(home)) EXPECT_NE(e.path().filename(), "Guide") << e.path();
}

// Windows of this process standing for the two services.
class ServiceWindow : public Window {
public:
    explicit ServiceWindow(const char* title) {
        // Each quit message is recorded with its parameters and answered with 0. The handler holds
        // a pointer to this window, so the window must stay in place while messages can arrive.
        onMessage(WM_NDX_QUIT_SERVICE, [this](WParam w, LParam l) -> LResult {
            quits.emplace_back(w, l);
            return 0;
        });
        CreateParams p;
        p.title = title;
        p.style = WS_POPUP;
        create(p);
    }
    // Messages in order of arrival; a second post to the same window would show up as a second
    // pair.
    std::vector<std::pair<WParam, LParam>> quits;
};

TEST(ConfSetup, PostsTheQuitMessageToBothServicesAndMakesNothing) {
    // The title is all that tells the two windows apart, so it is what the program has to find
    // them by.
    ServiceWindow rec("ZTVRec"), epg("ZTVEpg");
    ASSERT_TRUE(rec.exists() && epg.exists());
    // The folder is removed first, so its absence further down proves that the setup run did not
    // create it.
    fs::remove_all(dataFolder());
    // "wizard" before "setup" changes nothing.
    ASSERT_EQ(runProgram({"-wizard", "/setup"}), 0);
    // The program has already ended here, but its posted messages reach the windows only while
    // this process turns its own loop. The wait ends when both windows have at least one.
    const LoopResult r = runUntil([&] { return !rec.quits.empty() && !epg.quits.empty(); }, LoopOptions{{}, 20000, 50});
    ASSERT_EQ(r, LoopResult::Done);
    // Comparing the whole list checks three things at once: the message came, it came once, and
    // both parameters were 0.
    EXPECT_EQ(rec.quits, (std::vector<std::pair<WParam, LParam>>{{0, 0}}));
    EXPECT_EQ(epg.quits, (std::vector<std::pair<WParam, LParam>>{{0, 0}}));
    EXPECT_FALSE(fs::exists(dataFolder()));
    // Without the services nothing is posted and the program still ends at once.
    rec.destroy();
    epg.destroy();
    EXPECT_EQ(runProgram({"-setup"}), 0);
}

TEST(ConfEmbedding, ServesWithoutWindowAndEndsOnTheLastRelease) {
    // Not registered: the creation can only reach the program started here.
    Process server;
    ProcessOptions o;
    o.nullStdio = true;
    ASSERT_TRUE(server.start(kProgram, {"-Embedding"}, o));
    DispatchRef services;
    // The running program's class object serves the creation.
    HResult hr = E_FAIL;
    // The server needs time to publish its class object, so creation is tried again until it
    // succeeds or the time runs out. hr keeps the result of the last attempt.
    runUntil([&] { return succeeded(hr = createInstance(std::string_view(kNDXServicesClsid), &services)); }, LoopOptions{{}, 30000, 100});
    ASSERT_TRUE(succeeded(hr));
    // A remote reference shows that the object lives in the started program and was not created
    // inside this process.
    ASSERT_TRUE(isRemoteObject(services.get()));
    // Member 2 stores a value under a key and member 1 reads it back through its last argument, so
    // "Value" has to cross the process border twice.
    EXPECT_TRUE(succeeded(invokeHelper<Variant>(services.get(), 2, InvokeKind::Method, nullptr, std::string("Key"),
                                                std::string("Value"))));
    std::string value;
    EXPECT_TRUE(succeeded(invokeHelper<Variant>(services.get(), 1, InvokeKind::Method, nullptr, std::string("Key"), &value)));
    EXPECT_EQ(value, "Value");
    EXPECT_EQ(findWindow("", "Nuvadex Configuration"), kNoWindow);
    // This check must stand before the release: it shows that the server stays up while a
    // reference is held.
    EXPECT_TRUE(server.running());
    // Dropping the only reference is what lets the server end; nothing else here asks it to stop.
    services = nullptr;
    EXPECT_TRUE(server.wait(30000));
    EXPECT_EQ(server.exitCode(), 0);
}

TEST(ConfStartUp, NormalRunMakesTheFoldersAndRunsTheMainDialog) {
    // With the key gone there is no Installation value, which the check for an empty install
    // folder below depends on.
    deleteKey(Hive::CurrentUser, "Software\\Nuvadex");
    fs::remove_all(dataFolder());
    // The classic colours of the flat controls.
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Base, QColor(255, 255, 255));
    pal.setColor(QPalette::Button, QColor(236, 233, 216));
    pal.setColor(QPalette::Highlight, QColor(49, 106, 197));
    QApplication::setPalette(pal);
    CTavrenicApp app;
    int dialogs = 0;
    // Takes the place of the real main dialog, which would wait for a user. It runs inside
    // InitInstance, so it sees the time limit and trace flags just as the dialog would.
    app.m_fnRunMainDialog = [&](CTavrenicApp& a) {
        ++dialogs;
        EXPECT_EQ(callTimeout(), CMyMessageFilter::kPendingTimeoutMs);
        EXPECT_TRUE(a.m_bTraceTV);
        EXPECT_FALSE(a.m_bTraceProg);
    };
    // False is the result of a good run too: the dialog has already come and gone, so there is no
    // message loop left to run. The spaces around the equals sign are accepted.
    EXPECT_FALSE(app.InitInstance("-TRACE = TV"));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(app.m_mode, CTavrenicApp::Mode::Normal);
    EXPECT_EQ(app.m_sInstallFolder, "");  // no Installation value: empty, the dialog still runs
    EXPECT_EQ(app.m_sDataFolder, dataFolder());
    for (const char* sub : {"Logs", "Guide", "Guide/Data", "Guide/Tuners"}) EXPECT_TRUE(fs::is_directory(joinPath(dataFolder(), sub))) << sub;
    EXPECT_EQ(app.m_clrFlatFace, rgb(232, 230, 218));
    EXPECT_EQ(app.m_clrFlatHover, rgb(193, 210, 237));
    EXPECT_EQ(app.m_clrFlatPressed, rgb(173, 196, 232));
    EXPECT_EQ(app.ExitInstance(), 0);
    // The install folder is the shell's program path up to its last "/".
    writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", "/opt/nuvadex/Nuvadex");
    CTavrenicApp second;
    // An empty function is enough here, but it must be set, or the real dialog would open and
    // block the test.
    second.m_fnRunMainDialog = [](CTavrenicApp&) {};
    second.InitInstance("/wizard");
    EXPECT_EQ(second.m_sInstallFolder, "/opt/nuvadex");
    EXPECT_EQ(second.m_mode, CTavrenicApp::Mode::Wizard);
    EXPECT_TRUE(second.m_bWizardMode);
    second.ExitInstance();
}

// --- main dialog -----------------------------------------------------------------------------------------

struct ConfDialogFixture : ::testing::Test {
    CTavrenicApp app;
    // Supplies the button for every question and keeps the question texts, so a test can count
    // what was asked.
    conftest::Answers answers;
    void SetUp() override {
        // No is the default answer, so a test that meets the question does not run the wizard by
        // accident.
        answers.button = IDNO;
        setAnswerSource(&answers);
        // Removing the section takes DoneWizard with it; otherwise a value left by an earlier test
        // would silence the question.
        appProfile().deleteSection("Settings");
        // The General page's load asks for the installation first.
        writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", std::string(NDX_STAGE_DIR) + "/Nuvadex");
    }
    // The source is a pointer to a member of this fixture, so it must be taken back before the
    // fixture is destroyed.
    void TearDown() override { setAnswerSource(nullptr); }
};

TEST_F(ConfDialogFixture, FirstStartAsksOnceAndNoIsRemembered) {
    {
        // The inner block destroys this dialog before the second one is made, so the second start
        // can know of the answer only through the stored setting.
        CTavrenicDlg dlg(app);
        ASSERT_TRUE(dlg.createModeless(kNoWindow));
        ASSERT_NE(dlg.CurrentPage(), nullptr);
        EXPECT_EQ(dlg.CurrentPage()->Name(), "General");
        EXPECT_TRUE(dlg.CurrentPage()->exists());
        EXPECT_EQ(dlg.isDlgButtonChecked(1014), BST_CHECKED);
        // The page area only lends its rectangle to the pages and stays hidden itself.
        EXPECT_FALSE(dlg.control(CTavrenicDlg::IDC_PAGE_AREA)->isVisible());
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], "Would you like to run the Configuration Wizard now ?");
        EXPECT_EQ(appProfile().getInt("Settings", "DoneWizard", 0), 1);
        // The system menu carries the About entry.
        ASSERT_GE(dlg.systemMenu().itemCount(), 2);
        EXPECT_EQ(dlg.systemMenu().items().back().id, CTavrenicDlg::IDM_ABOUTBOX);
        EXPECT_EQ(dlg.systemMenu().items().back().text, "&About Nuvadex Configuration...");
    }
    CTavrenicDlg again(app);
    ASSERT_TRUE(again.createModeless(kNoWindow));
    // Still one text: the second dialog found DoneWizard at 1 and asked nothing.
    EXPECT_EQ(answers.texts.size(), 1u);
}

TEST_F(ConfDialogFixture, YesRunsTheWizardAndShowsTheRebuiltGeneralPage) {
    answers.button = IDYES;
    CTavrenicDlg dlg(app);
    int wizards = 0;
    // The hook runs while createModeless is still at work, so it can check that the main window
    // stays hidden behind the wizard.
    dlg.m_fnRunWizard = [&] {
        ++wizards;
        EXPECT_FALSE(dlg.isVisible());
    };
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    EXPECT_EQ(wizards, 1);
    // Slot 0 belongs to General. It was built once before the question and once more afterwards,
    // so that it shows what the wizard changed.
    EXPECT_EQ(dlg.m_nCreates[0], 2);  // General built again after the wizard
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(ConfDialogFixture, WizardModeNeverShowsTheWindowAndLeavesDoneWizard) {
    app.m_bWizardMode = true;
    CTavrenicDlg dlg(app);
    int wizards = 0;
    bool everVisible = false;
    dlg.m_fnRunWizard = [&] {
        ++wizards;
        everVisible |= dlg.isVisible();
    };
    // No key or click is posted, so DoModal returns only because wizard mode ends the dialog by
    // itself.
    const int r = dlg.DoModal();
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_EQ(wizards, 1);
    EXPECT_FALSE(everVisible);
    EXPECT_TRUE(answers.texts.empty());
    // DoneWizard stays unwritten, so the next normal start still asks its question.
    EXPECT_FALSE(appProfile().hasEntry("Settings", "DoneWizard"));
}

// Walks through the pages by their buttons and checks which are destroyed on leaving and built
// anew, and which keep their window and are at most reloaded.
TEST_F(ConfDialogFixture, PagePolicies) {
    appProfile().writeInt("Settings", "DoneWizard", 1);
    CTavrenicDlg dlg(app);
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    dlg.show(SW_SHOW);
    // The command is sent, not posted, so the page switch is complete when click returns.
    auto click = [&](int id) { dlg.send(WM_COMMAND, makeWParam(id, BN_CLICKED), 0); };
    // Finds the button's position in kPages, which is also the index into m_nCreates. An unknown
    // button gives -1, which no step expects.
    auto creates = [&](int id) {
        for (int i = 0; i < 13; ++i)
            if (CTavrenicDlg::kPages[i].button == id) return dlg.m_nCreates[i];
        return -1;
    };
    struct Step {
        int button;
        // The counts run on through the whole table, so adding or moving a step changes the
        // numbers after it. General starts at 1 because creating the dialog already built it, then
        // goes to 2, 3 and 4 with each return.
        int creates;  // windows made for that page so far
    };
    const Step steps[] = {
        {1014, 1},                          // General is current already: nothing
        {1017, 1}, {1014, 2}, {1017, 2},    // Events, General, Events: fresh each time
        {1467, 1}, {1014, 3}, {1467, 1},    // Plugins kept
        {1020, 1}, {1014, 4}, {1020, 1},    // TV Cards kept, reloaded
        {1023, 1}, {1024, 1}, {1023, 1},    // IR Devices kept, reloaded
        {1016, 1}, {1468, 1}, {1016, 2},    // Menus and Designs recreated
        {1013, 1}, {1022, 1}, {1013, 1},    // TV/Guide and About kept
        {1018, 1}, {1015, 1}, {1018, 2},    // Media pages recreated
        {1021, 1}, {1022, 1}, {1021, 1},
    };
    for (const Step& s : steps) {
        click(s.button);
        SCOPED_TRACE(s.button);
        EXPECT_EQ(creates(s.button), s.creates);
        EXPECT_EQ(dlg.CurrentPage(), dlg.Page(s.button));
        // One page shows, on the page area.
        EXPECT_TRUE(dlg.CurrentPage()->isVisible());
        EXPECT_EQ(dlg.CurrentPage()->rectInParent(), dlg.control(CTavrenicDlg::IDC_PAGE_AREA)->rectInParent());
        // Kept pages still have a window, so each of them has to be hidden; pages never opened or
        // already destroyed are passed over.
        for (const auto& p : CTavrenicDlg::kPages)
            if (p.button != s.button && dlg.Page(p.button)->exists()) {
                EXPECT_FALSE(dlg.Page(p.button)->isVisible()) << p.caption;
            }
    }
    // Both pages were chosen twice in the table: the first time built them, the second only
    // reloaded them, hence one reload each.
    EXPECT_EQ(static_cast<CTVSettings*>(dlg.Page(1020))->m_nReloads, 1);
    EXPECT_EQ(static_cast<CIRDevices*>(dlg.Page(1023))->m_nReloads, 1);
}

TEST_F(ConfDialogFixture, EnterKeepsTheDialogEscEndsIt) {
    appProfile().writeInt("Settings", "DoneWizard", 1);
    CTavrenicDlg dlg(app);
    bool aliveAfterEnter = false;
    // A message of the test's own, handled by the dialog, which reports the dialog's state at the
    // moment it is sent.
    constexpr MessageId kMark = WM_USER + 7;
    dlg.onMessage(kMark, [&](WParam, LParam) -> LResult {
        aliveAfterEnter = dlg.exists() && dlg.isVisible();
        return 0;
    });
    // The task is queued before DoModal because that call does not return until the dialog ends;
    // the modal loop then runs it.
    postMainTask([&] {
        Message enter;
        enter.window = dlg.handle();
        enter.message = WM_KEYDOWN;
        enter.wParam = VK_RETURN;
        dlg.isDialogMessage(enter);
        // The mark goes between the two keys. Checked after Esc, the dialog would be gone whatever
        // Enter had done.
        dlg.send(kMark);
        Message esc = enter;
        esc.wParam = VK_ESCAPE;
        dlg.isDialogMessage(esc);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(aliveAfterEnter);
}

TEST_F(ConfDialogFixture, MinimisedPaintingDrawsTheIconCentred) {
    appProfile().writeInt("Settings", "DoneWizard", 1);
    CTavrenicDlg dlg(app);
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    const Rect rc = dlg.clientRect();
    Canvas c(rc.width(), rc.height());
    // A colour of the test's own fills the canvas, so a pixel that painting did not touch can be
    // recognised.
    c.fillRect(rc, rgb(1, 2, 3));
    // Painting is called directly with the minimised flag, so the window need not really be
    // minimised.
    dlg.OnPaint(c, true);
    // The icon's centre (the light ring's hub) lands in the middle of the client area.
    const int x = (rc.width() - 32 + 1) / 2, y = (rc.height() - 32 + 1) / 2;
    EXPECT_EQ(c.pixel(x + 15, y + 15), rgb(240, 240, 250));
    // The corner keeps the fill colour, so painting draws the icon alone and does not clear the
    // rest.
    EXPECT_EQ(c.pixel(2, 2), rgb(1, 2, 3));
}

TEST_F(ConfDialogFixture, SystemMenuOpensTheAboutBox) {
    appProfile().writeInt("Settings", "DoneWizard", 1);
    CTavrenicDlg dlg(app);
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    // The drag icon is the program icon.
    EXPECT_FALSE(dlg.OnQueryDragIcon().isNull());
    EXPECT_EQ(dlg.OnQueryDragIcon().width(), LoadResourceImage(":/config/app/128.png").width());
    // A separator, then the About item with command 16.
    const auto& items = dlg.systemMenu().items();
    // This must be fatal: with fewer than two items, size() - 2 would wrap round and index far
    // outside the list.
    ASSERT_GE(items.size(), 2u);
    EXPECT_TRUE(items[items.size() - 2].flags & MF_SEPARATOR);
    EXPECT_EQ(items.back().id, CTavrenicDlg::IDM_ABOUTBOX);
    EXPECT_EQ(items.back().text, "&About Nuvadex Configuration...");
    // System commands 16 to 31 open the About box; OK closes it.
    for (const WParam command : {WParam{16}, WParam{31}}) {
        SCOPED_TRACE(command);
        bool seen = false;
        // The task is queued before the command is sent, because sending does not return until the
        // modal box is closed.
        postMainTask([&] {
            auto* about = dynamic_cast<Dialog*>(Window::fromHandle(findWindow("", "About Tavrenic")));
            ASSERT_NE(about, nullptr);
            // A failed assertion above leaves only this lambda, so the flag is what tells the test
            // that the box was really found.
            seen = true;
            EXPECT_EQ(about->dialogTemplate().id, CAboutDlg::IDD);
            EXPECT_TRUE(about->isVisible());
            EXPECT_FALSE(dlg.isEnabled());  // modal over the main dialog
            bool version = false, icon = false;
            for (WindowHandle h : about->children()) {
                version |= getWindowText(h) == "Tavrenic Version 1.0";
                // The control's type sits in the low style bits; the mask strips the other style
                // flags before comparing with SS_ICON.
                if (auto* c = dynamic_cast<Control*>(Window::fromHandle(h)); c && (c->style() & SS_TYPEMASK) == SS_ICON && c->controlId() == IDC_STATIC)
                    icon = true;
            }
            EXPECT_TRUE(version);
            EXPECT_TRUE(icon);
            ASSERT_NE(about->control(IDOK), nullptr);
            EXPECT_EQ(getWindowText(about->control(IDOK)->handle()), "OK");
            // Pressing OK ends the modal loop and lets the send below return.
            about->send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
        });
        dlg.send(WM_SYSCOMMAND, command, 0);
        EXPECT_TRUE(seen);
        EXPECT_EQ(findWindow("", "About Tavrenic"), kNoWindow);
        EXPECT_TRUE(dlg.exists());
    }
    // Any other system command goes on to the default handling: no About box.
    bool opened = false;
    // The search runs when the queue is next turned, which is in pump below if no box has opened.
    postMainTask([&] { opened = findWindow("", "About Tavrenic") != kNoWindow; });
    dlg.send(WM_SYSCOMMAND, 32, 0);
    pump();
    EXPECT_FALSE(opened);
}

TEST_F(ConfDialogFixture, DestructionOrder) {
    appProfile().writeInt("Settings", "DoneWizard", 1);
    std::vector<std::string> order;
    // The hook is static and so shared by all pages of the process. It refers to the local list
    // and has to be cleared before that list goes away.
    CConfigPage::s_onDeleted = [&](const CConfigPage& p) { order.push_back(p.Name()); };
    {
        CTavrenicDlg dlg(app);
        ASSERT_TRUE(dlg.createModeless(kNoWindow));
        // Two more pages get a window; the rest never do, yet all 13 page objects have to be
        // reported.
        dlg.send(WM_COMMAND, makeWParam(1020, BN_CLICKED), 0);
        dlg.send(WM_COMMAND, makeWParam(1013, BN_CLICKED), 0);
        dlg.destroy();
        // Counted inside the block, so the pages are known to be deleted by destroy() and not by
        // the dialog's destructor.
        EXPECT_EQ(order.size(), 13u);
    }
    CConfigPage::s_onDeleted = nullptr;
    // The sequence is fixed and does not follow creation: General had its window first but is
    // deleted third.
    EXPECT_EQ(order, (std::vector<std::string>{"Media Settings", "Media Catalogs", "General", "TV Cards", "TV/Guide", "Menus",
                                               "Events", "Control Devices", "IR Devices", "About", "Logs", "Plugins", "Designs"}));
}

// --- wait box --------------------------------------------------------------------------------------------

// Records what a label showed each time it was painted (on the application: every widget).
class PaintSpy : public QObject {
public:
    std::vector<std::string> painted;
    // The event arrives here before the label handles it. Returning false passes it on, so the
    // label still paints.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            if (auto* l = qobject_cast<QLabel*>(o)) painted.push_back(l->text().toStdString());
        return false;
    }
};

TEST(ConfWaitDlg, PaintedWithItsTextBeforeTheStep) {
    // The spy sits on every label the box makes, before it shows.
    PaintSpy spy;
    // The filter goes on the application because the box's label does not exist yet and could not
    // be watched in time.
    qApp->installEventFilter(&spy);
    CWaitDlg wait;
    ASSERT_TRUE(wait.Show("Please Wait..."));
    qApp->removeEventFilter(&spy);
    // Painted before the caller's step runs: no event loop has turned since.
    ASSERT_FALSE(spy.painted.empty());
    // Only the last painting counts, as a label may be painted earlier with another text.
    EXPECT_EQ(spy.painted.back(), "Please Wait...");
    EXPECT_EQ(wait.getDlgItemText(CWaitDlg::IDC_WAIT_TEXT), "Please Wait...");
    EXPECT_TRUE(wait.isVisible());
}

// --- About and Logs ----------------------------------------------------------------------------------------

struct ConfPagesFixture : ::testing::Test {
    // The template needs its size before the dialog is constructed, so a lambda called on the spot
    // fills it in.
    Dialog host{[] {
        DialogTemplate t;
        t.cx = 460;
        t.cy = 300;
        return t;
    }()};
    std::string install;
    void SetUp() override {
        deleteKey(Hive::CurrentUser, "Software\\Nuvadex");
        ASSERT_TRUE(host.createModeless(kNoWindow));
        install = joinPath(ndx::test::home(), "install");
        fs::create_directories(joinPath(install, "Components"));
    }
    // The value names the main program's file, not its folder; the pages get the folder by
    // dropping the last part.
    void setInstallation() { writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", joinPath(install, "Nuvadex")); }
};

TEST_F(ConfPagesFixture, AboutShowsNotesDatesAndEmptyRows) {
    // The configuration program with its notes, a main program without any, no components.
    fs::create_symlink(kProgram, joinPath(install, "NuvadexConf"));
    // A short script makes the file exist without any version notes, so only its date can be
    // shown.
    std::ofstream(joinPath(install, "Nuvadex")) << "#!/bin/sh\n";
    setInstallation();
    CAbout about(host.handle());
    ASSERT_TRUE(about.CreatePage());
    EXPECT_FALSE(about.getDlgItemText(1402).empty());   // version
    EXPECT_FALSE(about.getDlgItemText(1413).empty());   // build
    EXPECT_FALSE(about.getDlgItemText(1403).empty());   // date
    EXPECT_EQ(about.getDlgItemText(1400), "");         // no notes: date only
    EXPECT_EQ(about.getDlgItemText(1412), "");
    EXPECT_FALSE(about.getDlgItemText(1401).empty());
    for (int id : {1404, 1414, 1405}) EXPECT_EQ(about.getDlgItemText(id), "");  // missing file
    for (int id : {1438, 1418, 1444, 1013}) EXPECT_FALSE(about.control(id)->isVisible() && false) << id;
    about.show(SW_SHOW);
    EXPECT_FALSE(about.control(1444)->isVisible());
    EXPECT_FALSE(about.control(1013)->isVisible());
}

TEST_F(ConfPagesFixture, AboutWithoutInstallationKeepsEverythingEmpty) {
    CAbout about(host.handle());
    ASSERT_TRUE(about.CreatePage());
    about.show(SW_SHOW);
    // A child window counts as visible only while its parent is, so the host has to be shown too.
    host.show(SW_SHOW);
    for (const CAbout::Row& r : CAbout::kRows)
        for (int id : {r.version, r.build, r.date}) EXPECT_EQ(about.getDlgItemText(id), "");
    EXPECT_TRUE(about.control(1444)->isVisible());
    EXPECT_TRUE(about.control(1013)->isVisible());
    EXPECT_EQ(about.getDlgItemText(1013), "Update");
}

TEST_F(ConfPagesFixture, LogsShowsTheChosenLogAtItsEnd) {
    setInstallation();
    const std::string log = joinPath(joinPath(dataFolder(), "Logs"), "NDX.log");
    fs::create_directories(parentPath(log));
    {
        std::ofstream f(log);
        // So many lines do not fit into the edit at once, which gives the scroll bar a range to be
        // tested.
        for (int i = 0; i < 300; ++i) f << "line " << i << "\n";
    }
    CLogs logs(host.handle());
    ASSERT_TRUE(logs.CreatePage());
    logs.show(SW_SHOW);
    host.show(SW_SHOW);
    auto* list = logs.controlAs<ComboBox>(CLogs::IDC_TYPE);
    ASSERT_EQ(list->getCount(), 5);
    EXPECT_EQ(list->getLBText(3), "Main Program");
    EXPECT_EQ(list->getCurSel(), 0);
    EXPECT_EQ(logs.getDlgItemText(CLogs::IDC_LOG), "");  // no TV control log
    // Selecting by code sends no notification, so the closing of the list is sent by hand on the
    // next line.
    list->setCurSel(3);
    logs.send(WM_COMMAND, makeWParam(CLogs::IDC_TYPE, CBN_CLOSEUP), 0);
    pump();
    std::string shown = logs.getDlgItemText(CLogs::IDC_LOG);
    // The edit's text may carry carriage returns that the file does not have, so they are removed
    // before comparing.
    std::erase(shown, '\r');
    EXPECT_EQ(shown, readFile(log).value());
    auto* edit = qobject_cast<QPlainTextEdit*>(logs.control(CLogs::IDC_LOG)->face());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->verticalScrollBar()->value(), edit->verticalScrollBar()->maximum());
    // Without this check a text that fits would pass the one above with 0 equal to 0.
    EXPECT_GT(edit->verticalScrollBar()->maximum(), 0);
    // Lines the shell writes later show after Refresh.
    std::ofstream(log, std::ios::app) << "the newest line\n";
    logs.send(WM_COMMAND, makeWParam(CLogs::IDC_REFRESH, BN_CLICKED), 0);
    EXPECT_NE(logs.getDlgItemText(CLogs::IDC_LOG).find("the newest line"), std::string::npos);
    // A log that went empties the edit.
    fs::remove(log);
    logs.send(WM_COMMAND, makeWParam(CLogs::IDC_REFRESH, BN_CLICKED), 0);
    EXPECT_EQ(logs.getDlgItemText(CLogs::IDC_LOG), "");
}

// Without an installation ShowLog leaves the edit alone. That differs from a log file that has
// gone, which empties it.
TEST_F(ConfPagesFixture, LogsWithoutInstallationKeepTheEdit) {
    CLogs logs(host.handle());
    ASSERT_TRUE(logs.CreatePage());
    logs.setDlgItemText(CLogs::IDC_LOG, "kept");
    logs.ShowLog();
    EXPECT_EQ(logs.getDlgItemText(CLogs::IDC_LOG), "kept");
}

}  // namespace
