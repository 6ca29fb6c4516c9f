/*
 * Checks the trace logs byte for byte by reading back whole files. The fixture empties the Logs
 * folder before each test, so a file holds just what that test wrote. The switch behind LogMessage
 * is global to the process, so tests that turn it on turn it off again.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ndx_test.h"
#include "plat/base.h"
#include "trace/tracelog.h"

namespace {

std::string logs() { return plat::dataPath("\\Logs"); }

class TraceLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected stamps are UTC; without this they would depend on the machine's time zone.
        setenv("TZ", "UTC", 1);
        plat::resetTimeZone();
        plat::removeTree(logs());
        ASSERT_TRUE(plat::makeFolders(logs()));
    }
    std::string read(const std::string& path) { return plat::readFile(path).value_or("<missing>"); }
};

TEST_F(TraceLogTest, OffWritesNothingAndHeaderPerSwitchOn) {
    CTraceLog log("NDXRec.log");
    log.SetClock([] { return plat::Seconds{1204921805}; });  // Fri 2008-03-07 20:30:05 UTC
    log.Trace("Index : %d", 3);
    log.TraceFn("CZTVRecDlg::OnWaitFunc", "wait func");
    EXPECT_FALSE(plat::fileExists(log.LogPath()));

    log.EnableTrace(true);
    log.TraceFn("CZTVRecDlg::OnWaitFunc", "wait func");
    log.EnableTrace(false);
    log.Trace("not written");
    log.EnableTrace(true);
    log.TraceFn("UpdateSeries", "no rules");
    log.TraceFn("A::B::C", "x");

    const std::string sep = "------------------------------------------------- \r\n";
    // Two blanks end the middle line: one from the time format, one before its CR LF.
    const std::string head = sep + "Starts Debug Trace at Friday, March 07, 2008  20:30  \r\n" + sep;
    EXPECT_EQ(read(log.LogPath()), head + "[ 03/07/08 20:30:05 ] OnWaitFunc : wait func\r\n" + head +
                                       "[ 03/07/08 20:30:05 ] UpdateSeries : no rules\r\n"
                                       "[ 03/07/08 20:30:05 ] B::C : x\r\n");
}

TEST_F(TraceLogTest, MissingLogsFolderIsSilent) {
    plat::removeTree(logs());
    CTraceLog log("NDXEpg.log");
    log.EnableTrace(true);
    log.Trace("x");
    EXPECT_FALSE(plat::folderExists(logs()));
}

TEST_F(TraceLogTest, LongEntryIsCut) {
    CTraceLog log;
    log.EnableTrace(true);
    // Drops the header, so the size below is that of one entry.
    plat::removeFile(log.LogPath());
    log.Trace("%s", std::string(10000, 'a').c_str());
    std::string s = read(log.LogPath());
    // The stamp with its brackets and blanks takes 22 bytes and CR LF 2, giving 4119 in all.
    EXPECT_EQ(s.size(), 24 + CTraceLog::kMaxEntry);  // "[ 03/07/08 20:30:05 ] " and CR LF
}

// Both logs share the cut: exactly 32768 bytes stay, one byte more is cut to the last 16384.
TEST_F(TraceLogTest, TrimBoundary) {
    struct Case { int64_t size; bool cut; };
    for (Case c : {Case{0x8000, false}, Case{0x8001, true}, Case{0x10000, true}}) {
        std::string path = plat::joinPath(logs(), "NDX.log");
        std::string old;
        // The cycling letters make a tail taken from a slightly wrong offset differ.
        for (int64_t i = 0; i < c.size; ++i) old += static_cast<char>('a' + i % 26);
        ASSERT_TRUE(plat::writeFileAtomic(path, old));
        EnableLogMessage(true);
        LogMessage("new %s", "line");
        EnableLogMessage(false);
        std::string want = c.cut ? old.substr(old.size() - 0x4000) : old;
        // The uncut case ends at 32778 bytes, above the limit, because the cut looks only at the
        // size before the append.
        EXPECT_EQ(read(path), want + "new line\r\n") << c.size;
    }
}

TEST_F(TraceLogTest, ShellLogMessage) {
    std::string path = plat::joinPath(logs(), "NDX.log");
    LogMessage("Creating");
    EXPECT_FALSE(plat::fileExists(path));
    EnableLogMessage(true);
    LogMessage("Creating");
    LogMessage("%s", "100% done");  // the format is applied once
    // The 255 bytes leave out CR LF, so this line takes 257 in the file.
    LogMessage("%s", std::string(300, 'x').c_str());
    EnableLogMessage(false);
    EXPECT_EQ(read(path), "Creating\r\n100% done\r\n" + std::string(255, 'x') + "\r\n");
}

} // namespace
