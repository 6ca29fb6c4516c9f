/*
 * Tests the application object without a real desktop: the command line switches, the status tips
 * and icon, the log window and the trace file. FakeDesktop stands in for the tray and keeps what
 * it was last told, so the tests compare its fields after each call. Profile values and the trace
 * file are outside the application object, so each test sets up the ones it depends on.
 */
#include <gtest/gtest.h>

#include "EpgApp.h"
#include "EpgDefs.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"

namespace {

struct FakeDesktop : IEpgDesktop {
    bool icon = false, log = false;
    std::string tip;
    int logChanges = 0;
    void ShowIcon(const std::string& t) override { icon = true, tip = t; }
    void RemoveIcon() override { icon = false; }
    void ShowLogWindow(bool show) override { log = show; }
    void LogChanged() override { ++logChanges; }
};


// Gives the command a second start would hand on for these switches, with 0 for none. The argv
// pointers refer to the strings in v, which must not grow once they have been collected.
int Forwarded(std::initializer_list<const char*> args) {
    std::vector<std::string> v = {"ZTVEpg"};
    v.insert(v.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : v)
        argv.push_back(s.data());
    CZTVEpgApp app;
    app.ParseSwitches(static_cast<int>(argv.size()), argv.data());
    return app.ForwardCommand();
}

TEST(EpgApp, SwitchesAndWhatASecondStartHandsOn) {
    EXPECT_EQ(Forwarded({"-download"}), eecDownload);
    EXPECT_EQ(Forwarded({"-Show"}), eecShow);
    EXPECT_EQ(Forwarded({"/show"}), eecShow);
    EXPECT_EQ(Forwarded({"-showlog"}), eecShow);
    EXPECT_EQ(Forwarded({"-convert"}), eecConvert);
    // Download wins over hide here, and in the next line hide wins over convert. Dash or slash and
    // upper or lower case make no difference.
    EXPECT_EQ(Forwarded({"-hide", "-download"}), eecDownload);
    EXPECT_EQ(Forwarded({"-convert", "/HIDE"}), eecHide);
    EXPECT_EQ(Forwarded({}), 0);
    EXPECT_EQ(Forwarded({"-Embedding"}), 0);
}

TEST(EpgApp, StatusTipsAndTheIcon) {
    CZTVEpgApp app;
    FakeDesktop desk;
    app.SetDesktop(&desk);
    bool running = true;
    // Captured by reference, so changing the variable below switches the schedule's state for the
    // next refresh.
    app.m_fnScheduleRunning = [&] { return running; };
    plat::appProfile().writeString(kEpgSection, "NextRunDate", "20241228");
    plat::appProfile().writeString(kEpgSection, "RunTime", "04:00");

    app.SetStatus(essConvertFailed, "Cannot load/find the EPG xml file");
    EXPECT_EQ(desk.tip, "Error Converting (Cannot load/find the EPG xml file)");
    EXPECT_EQ(app.GetStatus(), essConvertFailed);

    // Idle first clears the error; without it the refreshed tip would still begin with the error
    // text, as the download failure below shows.
    app.SetStatus(essIdle);
    app.SetStatus(essRefresh);
    EXPECT_EQ(desk.tip, "Next download at 12/28/2024 04:00");
    EXPECT_EQ(app.GetStatus(), essIdle);

    app.SetStatus(essDownloadFailed);
    app.SetStatus(essRefresh);
    EXPECT_EQ(desk.tip, "Error Downloading - Next download at 12/28/2024 04:00");
    running = false;
    app.SetStatus(essRefresh);
    EXPECT_EQ(desk.tip, "Error Downloading - Scheduling Not Running");
    plat::appProfile().writeString(kEpgSection, "NextRunDate", "");
    app.SetStatus(essRefresh);
    EXPECT_EQ(desk.tip, "Error Downloading - Scheduling Not Active");
}

TEST(EpgApp, LogWindowFollowsTheIcon) {
    CZTVEpgApp app;
    FakeDesktop desk;
    app.SetDesktop(&desk);
    app.SetStatus(essDownloading);
    app.ShowLog(true);
    EXPECT_TRUE(desk.log);
    app.SetStatus(essIdle);
    EXPECT_FALSE(desk.icon);
    EXPECT_FALSE(desk.log);
    // Asked for while idle: nothing until a status shows the icon again.
    app.ShowLog(true);
    EXPECT_FALSE(desk.log);
    app.SetStatus(essConverting);
    EXPECT_TRUE(desk.icon);
    EXPECT_TRUE(desk.log);
}

TEST(EpgApp, TraceLogLinesCutAndSwitch) {
    CZTVEpgApp app;
    FakeDesktop desk;
    app.SetDesktop(&desk);
    std::string logged;
    app.SetLogger([&](const std::string& s) { logged += s; });
    ASSERT_TRUE(plat::makeFolders(plat::parentPath(app.TracePath())));

    // 40000 bytes are cut to their last 16384 before the next text is added.
    std::string big(40000, 'a');
    // The mark sits at offset 23616, the first of the last 16384 bytes, so it must be the first
    // character left after the cut.
    big.replace(40000 - 16384, 1, "B");
    ASSERT_TRUE(plat::writeFileAtomic(app.TracePath(), big));
    app.TraceEntry("CZTVEpgDlg::DownloadNow", 0, "Starting EPG download");
    auto text = plat::readFile(app.TracePath()).value();
    EXPECT_EQ(text.substr(0, 1), "B");
    EXPECT_EQ(text.find("CZTVEpgDlg"), std::string::npos);
    EXPECT_TRUE(text.ends_with("] Starting EPG download\n"));
    // The kept part fills offsets 0 to 16383, so the new entry starts at exactly 16384.
    EXPECT_EQ(text.rfind("[ ", 16384), 16384u);
    EXPECT_EQ(logged, text.substr(16384));

    // Raw text is never a format.
    app.TraceText("100% %s %n\n");
    EXPECT_TRUE(plat::readFile(app.TracePath())->ends_with("100% %s %n\n"));
    int changes = desk.logChanges;

    // While tracing is off, neither the logger nor the desktop may hear of a text.
    app.EnableTrace(false);
    logged.clear();
    app.Trace("%s", "nothing");
    app.TraceEntry("", 0, "nothing");
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(desk.logChanges, changes);

    app.EnableTrace(true);
    text = plat::readFile(app.TracePath()).value();
    EXPECT_NE(text.find("Starts Debug Trace at "), std::string::npos);
}

} // namespace
