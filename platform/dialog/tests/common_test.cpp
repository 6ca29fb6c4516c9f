// Message boxes, common dialogs, popup menus and the property frame.
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <filesystem>
#include <fstream>
#include <thread>

#include "dialog_test_util.h"

using namespace plat;
using namespace dlgtest;

namespace {

// Exercises message boxes, file, folder and colour dialogs, popup menus and the property frame
// without a user. Most tests install a CannedAnswers through ScopedAnswers, queue the replies,
// make the call and then check both its result and what was asked. Where real windows appear, a
// timer or a list of steps presses the buttons, since the call under test blocks until its window
// closes. Temporary directories carry the process id, so parallel runs do not share files.
std::string tempDir(const std::string& name) {
    const char* t = std::getenv("TMPDIR");
    std::filesystem::path p = std::filesystem::path(t ? t : "/tmp") / ("dialog_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
}

TEST(MessageBoxTest, AnswerSourceAnswersOnTheMainThread) {
    CannedAnswers answers;
    ScopedAnswers scope(&answers);
    answers.boxes = {IDNO};
    EXPECT_EQ(messageBox(kNoWindow, "Delete the channel?", "Scanner", MB_YESNO | MB_ICONQUESTION), IDNO);
    ASSERT_EQ(answers.boxTexts.size(), 1u);
    EXPECT_EQ(answers.boxTexts[0], "Delete the channel?");
}

TEST(MessageBoxTest, AWorkersBoxShowsOnTheMainThreadAndReturnsTheAnswer) {
    CannedAnswers answers;
    ScopedAnswers scope(&answers);
    answers.boxes = {IDYES};
    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = messageBox(kNoWindow, "Recording finished. Open the folder?", "Recorder", MB_YESNO);
        done = true;
        // The wake must come after done is set, or the main loop could check its condition too
        // early and go back to waiting.
        wakeThread(mainThreadId());
    });
    // The main thread has to run its loop before joining: the worker is blocked until its box is
    // answered here.
    runUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(result.load(), IDYES);
    ASSERT_EQ(answers.boxOnMain.size(), 1u);
    EXPECT_TRUE(answers.boxOnMain[0]);
}

TEST(MessageBoxTest, AWorkerGivesUpAtItsLimitAndTheBoxIsNeverShownLate) {
    CannedAnswers answers;
    ScopedAnswers scope(&answers);
    // A short limit lets the worker give up while the main thread sits in join(). It is raised to
    // ten minutes right afterwards, so that later tests do not inherit it.
    setWorkerMessageBoxLimit(30);
    int result = -1;
    std::thread worker([&] { result = messageBox(kNoWindow, "Busy?", "", MB_OK); });
    worker.join();  // the main thread serves nothing meanwhile
    setWorkerMessageBoxLimit(10 * 60 * 1000);
    EXPECT_EQ(result, 0);
    // The condition is never true, so the loop runs to its limit of 20 and gives a leftover
    // request the chance to show up.
    runUntil([] { return false; }, LoopOptions{{}, 20, 0});  // the late request is dropped
    EXPECT_TRUE(answers.boxTexts.empty());
}

TEST(MessageBoxTest, TheRealBoxMapsItsButtonsToResults) {
    // No answer source: a real box shows (offscreen) and a button in it is pressed.
    struct Case {
        uint32_t type;
        QMessageBox::StandardButton press;
        int expected;
    } cases[] = {
        {MB_YESNOCANCEL, QMessageBox::No, IDNO},
        {MB_OKCANCEL | MB_DEFBUTTON2, QMessageBox::Cancel, IDCANCEL},
        {MB_RETRYCANCEL, QMessageBox::Retry, IDRETRY},
        {MB_OK | MB_ICONERROR, QMessageBox::Ok, IDOK},
    };
    for (const Case& c : cases) {
        // messageBox() blocks, so the press has to come from a timer running inside its loop.
        // Ticks before the box is open find no modal message box and do nothing. The timer lives
        // for one case, so it cannot press a button in the next.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (QAbstractButton* b = box->button(c.press)) b->click();
            }
        });
        poll.start(5);
        EXPECT_EQ(messageBox(kNoWindow, "Question", "Caption", c.type), c.expected);
    }
}

TEST(FileDialogTest, FiltersDefaultExtensionAndNames) {
    // Labels and patterns alternate between the bars and a double bar ends the list, so these four
    // parts make two filters.
    const auto f = parseFilter("Audio Files (*.mp3;*.wav)|*.mp3;*.wav|All Files (*.*)|*.*||");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], (std::pair<std::string, std::string>{"Audio Files (*.mp3;*.wav)", "*.mp3;*.wav"}));
    EXPECT_EQ(f[1].second, "*.*");

    CannedAnswers answers;
    ScopedAnswers scope(&answers);
    const std::string dir = tempDir("save");
    // The reply has no extension, so the dialog has to add the default one: "lineup" becomes
    // "lineup.xml". That file does not exist, so no overwrite question is expected.
    answers.files = {{dir + "/lineup"}};
    FileDialog save(false, "xml", "lineup.xml", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Line-ups|*.xml||");
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.pathName(), dir + "/lineup.xml");
    EXPECT_EQ(save.fileName(), "lineup.xml");
    EXPECT_EQ(save.fileExt(), "xml");
    EXPECT_EQ(save.fileTitle(), "lineup");
    ASSERT_EQ(answers.fileRequests.size(), 1u);
    EXPECT_FALSE(answers.fileRequests[0].open);
    EXPECT_EQ(answers.fileRequests[0].filters.size(), 1u);

    // An empty list of files stands for a cancelled dialog.
    answers.files = {{}};
    FileDialog cancelled(true);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.pathName(), "");
}

TEST(FileDialogTest, OverwritePromptAndMultipleSelection) {
    CannedAnswers answers;
    ScopedAnswers scope(&answers);
    const std::string dir = tempDir("overwrite");
    std::ofstream(dir + "/taken.xml") << "x";
    std::ofstream(dir + "/a.mp3") << "a";
    std::ofstream(dir + "/b.mp3") << "b";
    // The first choice exists, so the dialog asks; the queued IDNO sends it back for another file.
    // The second choice is free and is accepted without a question, which is why one box text is
    // expected.
    answers.files = {{dir + "/taken.xml"}, {dir + "/free.xml"}};
    answers.boxes = {IDNO};
    FileDialog save(false, "xml", {}, OFN_OVERWRITEPROMPT);
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.pathName(), dir + "/free.xml");
    ASSERT_EQ(answers.boxTexts.size(), 1u);
    EXPECT_EQ(answers.boxTexts[0], "taken.xml already exists.\nDo you want to replace it?");

    answers.files = {{dir + "/a.mp3", dir + "/b.mp3"}};
    FileDialog open(true, {}, {}, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, "MP3|*.mp3||");
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.pathNames(), (std::vector<std::string>{dir + "/a.mp3", dir + "/b.mp3"}));
    std::filesystem::remove_all(dir);
}

TEST(CommonDialogs, FolderAndColourAnswerThroughTheSource) {
    CannedAnswers answers;
    ScopedAnswers scope(&answers);
    // An empty folder stands for cancelling and must come back as nullopt, not as an empty path.
    answers.folders = {"/srv/recordings", ""};
    EXPECT_EQ(browseForFolder(kNoWindow, "Recording folder"), std::optional<std::string>("/srv/recordings"));
    EXPECT_EQ(browseForFolder(kNoWindow, "Recording folder"), std::nullopt);

    // Here -1 stands for cancelling, after which the dialog must still report the colour it was
    // opened with.
    answers.colors = {rgb(10, 20, 30), -1};
    ColorDialog pick(rgb(1, 1, 1), CC_FULLOPEN | CC_RGBINIT);
    ASSERT_EQ(pick.DoModal(), IDOK);
    EXPECT_EQ(pick.getColor(), rgb(10, 20, 30));
    EXPECT_EQ(ColorDialog::customColors()[3], rgb(1, 2, 3)) << "custom colours persist";
    ColorDialog cancelled(rgb(5, 5, 5));
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.getColor(), rgb(5, 5, 5));
}

TEST(PopupMenuTest, ReturnsOrPostsTheChosenCommand) {
    CannedAnswers answers;
    ScopedAnswers scope(&answers);
    PopupMenu menu;
    menu.appendMenu(MF_STRING, 40001, "&Rename");
    menu.appendMenu(MF_SEPARATOR);
    menu.appendMenu(MF_STRING | MF_GRAYED, 40002, "Delete");
    menu.checkMenuItem(40001, MF_CHECKED);
    EXPECT_EQ(menu.items()[0].flags & MF_CHECKED, MF_CHECKED);
    // One reply per call: the first item can be chosen, the second is grayed and must give 0.
    answers.menus = {40001, 40002};
    EXPECT_EQ(menu.trackPopupMenu(TPM_RETURNCMD, 10, 10, kNoWindow), 40001);
    EXPECT_EQ(menu.trackPopupMenu(TPM_RETURNCMD, 10, 10, kNoWindow), 0) << "a grayed item cannot be chosen";

    RecordingDialog owner(DialogTemplate{});
    ASSERT_TRUE(owner.createModeless(kNoWindow));
    answers.menus = {40001};
    // Without TPM_RETURNCMD the result reports success and not the id. The command reaches the
    // owner as a message, so the loop has to run before it can be checked.
    EXPECT_EQ(menu.trackPopupMenu(TPM_RIGHTBUTTON, 10, 10, owner.handle()), 1);
    runUntil([&] { return !owner.of(WM_COMMAND, 0).empty(); }, LoopOptions{{}, 2000, 0});
    ASSERT_EQ(owner.of(WM_COMMAND, 0).size(), 1u);
    EXPECT_EQ(owner.of(WM_COMMAND, 0)[0].id, 40001 & 0xFFFF);
}

// --- property frame --------------------------------------------------------------------------------------

class Encoder : public PropertySource {
public:
    std::string propertyFrameName() const override { return "MPEG Encoder"; }
    std::vector<PropertyInfo> properties() const override {
        if (!hasProperties) return {};
        // One property of each kind: free text, a list of choices and a read-only value. In the
        // frame they become controls 1000, 1001 and 1002.
        return {{"Bitrate", {}, false}, {"Mode", {"CBR", "VBR"}, false}, {"Device", {}, true}};
    }
    std::string getProperty(const std::string& n) const override {
        return n == "Bitrate" ? bitrate : n == "Mode" ? mode : "card0";
    }
    bool setProperty(const std::string& n, const std::string& v) override {
        // Recorded before the value is checked, so refused attempts appear in the list as well.
        sets.push_back(n + "=" + v);
        if (n == "Bitrate") {
            // Accepts digits only: "8000" passes, while "80x" and an empty text are refused and
            // leave the old bitrate.
            if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) return false;
            bitrate = v;
        }
        if (n == "Mode") mode = v;
        return true;
    }
    bool hasProperties = true;
    std::string bitrate = "6000", mode = "CBR";
    std::vector<std::string> sets;
};

// Finds the frame through the focus, which must be on one of its direct controls; otherwise the
// result is null or another window.
Dialog* frameOnTop() { return dynamic_cast<Dialog*>(Window::fromHandle(getParent(getFocus()))); }

TEST(PropertyFrameTest, ObjectsWithoutPropertiesFailAndShowNothing) {
    Encoder e;
    e.hasProperties = false;
    EXPECT_EQ(showPropertyFrame(kNoWindow, 50, 50, "", &e), E_NOTIMPL);
    EXPECT_EQ(showPropertyFrame(kNoWindow, 50, 50, "", nullptr), E_POINTER);
}

TEST(PropertyFrameTest, EditsAndCombosWriteChangedValuesOnOk) {
    CannedAnswers answers;
    ScopedAnswers scope(&answers);
    Encoder e;
    std::string caption;
    // The steps are queued before the frame opens because showPropertyFrame() does not return
    // until it closes. The first OK stops at "80x", so Mode is not written yet although VBR is
    // selected. The second OK writes Bitrate=8000 and then Mode=VBR.
    runSteps({
        [&] {
            Dialog* f = frameOnTop();
            ASSERT_NE(f, nullptr);
            caption = f->title();
            EXPECT_EQ(f->getDlgItemText(1000), "6000");
            EXPECT_EQ(f->getDlgItemText(1001), "CBR");
            f->setDlgItemText(1000, "80x");
            f->controlAs<ComboBox>(1001)->setCurSel(1);
            f->controlAs<Button>(IDOK)->click();  // refused: the frame stays
        },
        [&] {
            Dialog* f = frameOnTop();
            ASSERT_NE(f, nullptr);
            // The refusal must have put the focus back on the bitrate row.
            EXPECT_EQ(getFocus(), f->control(1000)->handle());
            f->setDlgItemText(1000, "8000");
            f->controlAs<Button>(IDOK)->click();
        },
    });
    // The empty caption makes the frame fall back to the object's own name.
    EXPECT_EQ(showPropertyFrame(kNoWindow, 50, 50, "", &e), S_OK);
    EXPECT_EQ(caption, "MPEG Encoder");
    EXPECT_EQ(e.bitrate, "8000");
    EXPECT_EQ(e.mode, "VBR");
    // One refused value, one message; the second OK must not add another.
    EXPECT_EQ(answers.boxTexts.size(), 1u);
    for (const std::string& s : e.sets) EXPECT_EQ(s.find("Device"), std::string::npos) << "read-only values are never written";
}

} // namespace
