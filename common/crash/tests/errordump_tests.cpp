// The critical-error dialog: in this process over a report, and the crash dialog program
// that shows it for a program that has ended.
#include <gtest/gtest.h>

#include <QtCore/QTimer>

#include "crash/crash.h"
#include "crash/errordump.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "ndx_ui.h"

namespace {

void InitUi() {
    ndx::test::ensureUi();
}

TEST(CErrorDump, ShowsTheReportReadOnlyAndEndsWithOk) {
    InitUi();
    ndx::CrashInfo info;
    info.code = ndx::kExcIntDivideByZero;
    info.address = 0x401000;
    const std::string text =
        ndx::CriticalErrorText(ndx::CSeException(info), "Nuvadex", "the Nuvadex support team", "1.2.3.4");
    ndx::CErrorDump dlg(text);
    EXPECT_EQ(dlg.dialogTemplate().id, 1147);
    EXPECT_EQ(dlg.dialogTemplate().caption, "Critical Error");
    EXPECT_EQ(dlg.dialogTemplate().cx, 326);
    EXPECT_EQ(dlg.dialogTemplate().cy, 183);
    std::string shown;
    uint32_t editStyle = 0;
    // DoModal blocks until the dialog ends, so the dialog is inspected from a timer that fires
    // once its event loop runs. The click on OK is what lets DoModal return.
    QTimer::singleShot(0, [&] {
        // If the control is not found, shown stays empty and the style 0, and the checks after
        // DoModal fail.
        if (plat::Control* edit = dlg.control(ndx::CErrorDump::IDC_ERRORTEXT)) {
            shown = edit->text();
            editStyle = edit->style();
        }
        if (auto* ok = dlg.controlAs<plat::Button>(plat::IDOK))
            ok->click();
    });
    EXPECT_EQ(dlg.DoModal(), plat::IDOK);
    // The control must give back the whole report unchanged, line ends included.
    EXPECT_EQ(shown, text);
    EXPECT_EQ(shown.rfind("There has been a critical error in Nuvadex\r\n", 0), 0u);
    EXPECT_NE(shown.find("Exception      : c0000094"), std::string::npos);
    EXPECT_TRUE(editStyle & plat::ES_MULTILINE);
    EXPECT_TRUE(editStyle & plat::ES_READONLY);
}

TEST(CrashDialogProgram, ShowsAReportUntilOkAndRefusesAMissingOne) {
    InitUi();
    const std::string program = std::string(NDX_STAGE_DIR) + "/Components/ndx-crash-dialog";
    const std::string report = plat::joinPath(plat::tempFolder(), "ndx-errordump-report.txt");
    ASSERT_TRUE(plat::writeFileAtomic(report, "There has been a critical error in CrashTest\r\n"));
    plat::Process p;
    ASSERT_TRUE(p.start(program, {report}));
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 20;
    // The program runs in its own process, so its window appears some time after start; this looks
    // every 20 ms for up to 60 seconds.
    ASSERT_EQ(plat::runUntil([] { return plat::findWindow("", "Critical Error") != 0; }, o), plat::LoopResult::Done);
    EXPECT_TRUE(p.running());  // it waits for someone to read the report
    // Sends the command of the OK button to the other process's window, which should end the
    // program with code 0.
    plat::postMessage(plat::findWindow("", "Critical Error"), plat::WM_COMMAND, plat::IDOK, 0);
    ASSERT_TRUE(p.wait(60000));
    EXPECT_EQ(p.exitCode(), 0);
    // The path is used again below, where the program must find no file and exit with 1.
    plat::removeFile(report);

    plat::Process missing;
    ASSERT_TRUE(missing.start(program, {report}));
    ASSERT_TRUE(missing.wait(60000));
    EXPECT_EQ(missing.exitCode(), 1);
}

} // namespace
