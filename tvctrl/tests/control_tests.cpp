// The controller's trace log, error events, host list, graph build and its failures, and
// the auto-tune table.
#include <gtest/gtest.h>

#include "SeTranslator.h"
#include "SettingsAccess.h"
#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/media/filters.h"
#include "plat/registry/registry.h"
#include "plat/xml/dom_dispatch.h"
#include "tv/AutoTune.h"
#include "tvctrl_fixture.h"

namespace {

using Msgs = std::vector<std::pair<uint32_t, int64_t>>;

// A log that does not exist reads as empty text, so tests can compare without checking for the
// file first.
std::string LogText(const CTVCont& c) { return plat::readFile(c.TraceLogPath()).value_or(""); }

// The numbered lines make stretches of the text differ from one another, so a comparison with the
// tail would notice a cut at the wrong place. The text is then trimmed to exactly size bytes,
// which may end in the middle of a line.
void WriteLog(const CTVCont& c, size_t size) {
    std::string body;
    for (size_t i = 0; body.size() < size; ++i) body += "line " + std::to_string(i) + "\r\n";
    body.resize(size);
    plat::makeFolders(plat::parentPath(c.TraceLogPath()));
    ASSERT_TRUE(plat::writeFileAtomic(c.TraceLogPath(), body));
}

// The header is a row of 49 dashes, a space and a line end, 52 bytes in all, then the start line,
// then the same row again. The comparisons run left to right, so the later substr is reached once
// 52 bytes are known to be there.
bool StartsWithHeader(std::string_view s) {
    const std::string dashes = std::string(49, '-') + " \r\n";
    return s.substr(0, dashes.size()) == dashes && s.substr(dashes.size(), 16) == "Starts Trace at " &&
           s.size() > 2 * dashes.size() && s.substr(s.size() - dashes.size()) == dashes;
}

TEST(TvTrace, SwitchingOnCutsALongLogToItsTail) {
    CTVCont c;
    WriteLog(c, 40000);
    const std::string old = LogText(c);
    c.EnableTrace(true);
    const std::string now = LogText(c);
    // 40000 bytes are over the limit of 32768 that the next test uses. What remains is the last
    // 16384 bytes, from offset 23616 on, with the new header straight after them.
    ASSERT_GT(now.size(), 16384u);
    EXPECT_EQ(now.substr(0, 16384), old.substr(old.size() - 16384));
    EXPECT_TRUE(StartsWithHeader(std::string_view(now).substr(16384)));
}

TEST(TvTrace, ALogOfExactlyTheLimitStaysWhole) {
    CTVCont c;
    WriteLog(c, 32768);
    const std::string old = LogText(c);
    c.EnableTrace(true);
    const std::string now = LogText(c);
    // Cutting begins above 32768 bytes and not at it, so the old text stays whole and the header
    // follows it.
    EXPECT_EQ(now.substr(0, old.size()), old);
    EXPECT_TRUE(StartsWithHeader(std::string_view(now).substr(old.size())));
}

TEST(TvTrace, OffLeavesTheLogAloneButErrorsAreStillKept) {
    CTVCont c;
    WriteLog(c, 40000);
    const std::string old = LogText(c);
    // With tracing off the 40000 bytes are not even cut to their tail, and the calls below write
    // nothing. The error texts go to two separate members, one for the last error and one for the
    // step.
    c.EnableTrace(false);
    c.Trace("%s", "nothing");
    c.TraceStep("CTVCont::SizeVideo", 0, "SizeVideo() Failed");
    c.SendErrorEvent(2, "broken");
    EXPECT_FALSE(c.ReportError2("step"));
    EXPECT_EQ(LogText(c), old);
    EXPECT_EQ(c.m_sLastError, "broken");
    EXPECT_EQ(c.m_sStepError, "step");
}

TEST(TvTrace, LinesAndStepLines) {
    CTVCont c;
    plat::removeTree(plat::parentPath(c.TraceLogPath()));  // the folder is made when missing
    c.EnableTrace(true);
    // The class name before the colons is dropped from the line, so this gives "SizeVideo : ...",
    // while a name without colons is written whole.
    c.TraceStep("CTVCont::SizeVideo", 0, "SizeVideo() Failed");
    c.TraceStep("Plain", 0, "whole name");
    c.Trace("%d-%s", 7, "x");
    c.ReportError2("Cannot Connect Capture");
    c.SendErrorEvent(1, "gone");
    const std::string log = LogText(c);
    const std::string lines = log.substr(log.find("Starts Trace"));
    EXPECT_NE(lines.find("\r\nSizeVideo : SizeVideo() Failed\r\nPlain : whole name\r\n7-x\r\n"
                         "ReportError2 : Cannot Connect Capture\r\n"
                         "SendErrorEvent : <<< Critical Error : gone >>>\r\n"),
              std::string::npos)
        << lines;
    // A text longer than the line is cut on a character boundary.
    std::string longText(400, 'a');
    // The two bytes stand at offsets 358 and 359, and the text stays 400 bytes long. The line
    // keeps 358 letters: the cut would split the character, so both of its bytes are left out.
    longText.replace(358, 2, "\xC3\xA9");  // a two-byte character across the cut
    c.Trace("%s", longText.c_str());
    const std::string after = LogText(c);
    // Finds the start of the last line; the 2 steps over the line end that was part of the search.
    const std::string last = after.substr(after.rfind("\r\naaa") + 2);
    EXPECT_EQ(last, std::string(358, 'a') + "\r\n");
}

TEST(TvHosts, NotificationsAndErrorsReachEveryRecordInOrder) {
    tvtest::Recorder a, b;
    CTVCont c;
    c.AddMsgHost(a.handle(), 0x8101);
    c.AddMsgHost(b.handle(), 0x8102);
    c.AddMsgHost(a.handle(), 0x8103);
    // The count is of records and not of windows: a is registered under two messages and counts
    // twice. For the same reason it receives the error message 99 twice below, while b gets it
    // once.
    EXPECT_EQ(c.NotifyHosts(13), 3);
    c.SendErrorEvent(2, "x");
    ASSERT_TRUE(a.waitFor(4));
    ASSERT_TRUE(b.waitFor(2));
    a.drain();
    EXPECT_EQ(a.got, (Msgs{{0x8101, 13}, {0x8103, 13}, {99, 2}, {99, 2}}));
    EXPECT_EQ(b.got, (Msgs{{0x8102, 13}, {99, 2}}));

    // Removal goes by window handle alone, so both of a's records go with the one call and b's
    // stays.
    c.RemoveMsgHost(a.handle());
    c.RemoveMsgHost(12345);  // never registered: nothing changes
    ASSERT_EQ(c.m_aMsgHosts.size(), 1u);
    EXPECT_EQ(c.m_aMsgHosts[0].hWnd, b.handle());
    a.got.clear();
    EXPECT_EQ(c.NotifyHosts(14), 1);
    ASSERT_TRUE(b.waitFor(3));
    a.drain();
    EXPECT_TRUE(a.got.empty());
}

TEST(TvHosts, StateFollowsTheFlags) {
    CTVCont c;
    EXPECT_EQ(c.GetState(cstNormalTV), cstNormalTV);
    EXPECT_EQ(c.GetState(77), 77);  // plain live TV leaves the caller's value
    // A sink that is set is enough for the time-shift state, whatever filter it is. The flags are
    // then added one on top of another to show which wins: pause over time shift, recording over
    // pause, and player mode over recording, with pause choosing between the two player states.
    c.m_pStreamBufferSink = plat::createVirtualAnalogCard({2});
    EXPECT_EQ(c.GetState(1), cstTimeshiftTV);
    c.m_bPaused = true;
    EXPECT_EQ(c.GetState(1), cstTimeshiftPaused);
    c.m_bRecording = true;
    EXPECT_EQ(c.GetState(1), cstRecording);
    c.m_bPlayerMode = true;
    EXPECT_EQ(c.GetState(1), cstPlayPaused);
    c.m_bPaused = false;
    EXPECT_EQ(c.GetState(1), cstPlaying);
    c.m_pStreamBufferSink = nullptr;
}

TEST(TvErrors, FaultClassesByCode) {
    // The general handler stands last and takes the codes without a class of their own. It keeps
    // the code, which to_string writes in decimal: 0x12345678 becomes 305419896.
    auto kind = [](uint32_t code) -> std::string {
        try {
            TranslateSeException(code);
        } catch (const se_translator::access_violation&) {
            return "access_violation";
        } catch (const se_translator::int_divide_by_zero&) {
            return "int_divide_by_zero";
        } catch (const se_translator::microsoft_cpp&) {
            return "microsoft_cpp";
        } catch (const se_translator::exception& e) {
            return "exception " + std::to_string(e.code());
        }
        return "none";
    };
    EXPECT_EQ(kind(0xC0000005), "access_violation");
    EXPECT_EQ(kind(0xC0000094), "int_divide_by_zero");
    EXPECT_EQ(kind(0xE06D7363), "microsoft_cpp");
    EXPECT_EQ(kind(0x12345678), "exception 305419896");
}

// The live graph build through IZTVCtrl::Init: a build that cannot add the card's
// filters reports to every host and leaves nothing behind; the next Init builds.
class TvBuild : public ::testing::Test {
protected:
    void SetUp() override {
        tvtest::UseVirtualCard();
        // Keeps a copy of the tee's registration, because a test takes it out of the mapper that
        // the tests of this program share. TearDown puts it back, also after a failed test, so
        // later graph builds find the filter.
        for (const plat::FilterRegistration& r : plat::FilterMapper::allFilters())
            if (r.clsid == plat::CLSID_InfTee) tee = r;
        ASSERT_EQ(tee.clsid, plat::CLSID_InfTee);
        ASSERT_TRUE(settings.loadXml("<TV><UseVMR>0</UseVMR></TV>"));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
    }
    void TearDown() override { plat::FilterMapper::registerFilter(tee); }
    CTVCont& Ctl() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }
    void Init(int32_t device) {
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), device, dom.get()), plat::S_OK);
    }
    std::string LastError() {
        std::string e;
        EXPECT_EQ(plat::call<&IZTVCtrl::LastError>(ctrl, &e), plat::S_OK);
        return e;
    }

    plat::FilterRegistration tee;
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

TEST_F(TvBuild, AMissingFilterFailsTheBuildForEveryHostAndASecondInitBuilds) {
    tvtest::Recorder a, b;
    ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, a.handle(), 0x8110), plat::S_OK);
    // The same window and message are added a second time on purpose. The records are not merged,
    // so a receives each notification twice.
    ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, a.handle(), 0x8110), plat::S_OK);
    ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, b.handle(), 0x8111), plat::S_OK);
    plat::FilterMapper::unregisterFilter(plat::CLSID_InfTee);
    // Init returns S_OK even when the build fails, as the helper asserts. The failure shows in the
    // error message posted to the hosts, in LastError and in m_bInitialized.
    Init(0);
    ASSERT_TRUE(a.waitFor(4));
    ASSERT_TRUE(b.waitFor(2));
    a.drain();
    // Both records get the start notification 1 before either gets the error: one round goes to
    // the whole list, then the next.
    EXPECT_EQ(a.got, (Msgs{{0x8110, 1}, {0x8110, 1}, {99, 1}, {99, 1}}));
    EXPECT_EQ(b.got, (Msgs{{0x8111, 1}, {99, 1}}));
    EXPECT_EQ(LastError(), "Cannot find capture device or DirectX filters missing Cannot find Infinite Pin Tee Filter");
    EXPECT_FALSE(Ctl().m_bInitialized);
    EXPECT_FALSE(Ctl().m_pGraph);
    EXPECT_FALSE(Ctl().m_pSourceGraph);
    EXPECT_FALSE(Ctl().m_pCaptureFilter);
    EXPECT_FALSE(Ctl().m_pTeeFilter);

    plat::FilterMapper::registerFilter(tee);
    a.got.clear();
    b.got.clear();
    Init(0);
    ASSERT_TRUE(b.waitFor(2));
    a.drain();
    // A build that succeeds posts 1 at its start and 2 at its end. It also clears the error text
    // of the failed attempt.
    EXPECT_EQ(b.got, (Msgs{{0x8111, 1}, {0x8111, 2}}));
    EXPECT_TRUE(Ctl().m_bInitialized);
    ASSERT_TRUE(Ctl().m_pGraph);
    for (const char* name : {"Capture Device", "Infinite Pin Tee Filter", "Audio Output", "Video Out"})
        EXPECT_TRUE(Ctl().m_pGraph->findFilterByName(name)) << name;
    EXPECT_EQ(LastError(), "");

    // Built already: a further Init posts nothing.
    b.got.clear();
    Init(0);
    b.drain();
    EXPECT_TRUE(b.got.empty());
}

TEST_F(TvBuild, AMissingDeviceFailsTheBuild) {
    tvtest::Recorder a;
    ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, a.handle(), 0x8112), plat::S_OK);
    // The text checked below lacks the part about the tee filter, as the build stops at the device
    // before it looks for filters.
    Init(3);  // one device only
    ASSERT_TRUE(a.waitFor(2));
    a.drain();
    EXPECT_EQ(a.got, (Msgs{{0x8112, 1}, {99, 1}}));
    EXPECT_EQ(LastError(), "Cannot find capture device or DirectX filters missing");
    EXPECT_FALSE(Ctl().m_pGraph);
    // Set beforehand because State leaves the caller's value alone for plain live TV, which is
    // what a control without a graph counts as.
    int32_t state = cstNormalTV;
    ASSERT_EQ(plat::call<&IZTVCtrl::State>(ctrl, &state), plat::S_OK);
    EXPECT_EQ(state, cstNormalTV);
}

TEST_F(TvBuild, SetUpFindsFoldersAndKeepsTheRegistryAsItWas) {
    Init(0);
    EXPECT_TRUE(Ctl().m_bInitialized);
    CTVCont& c = Ctl();
    EXPECT_EQ(c.m_sDataFolder, plat::dataFolder());
    EXPECT_EQ(c.m_sRecordedPath, plat::joinPath(plat::dataFolder(), "Video Capture"));
    EXPECT_TRUE(plat::folderExists(c.m_sRecordedPath));
    EXPECT_TRUE(plat::folderExists(c.m_sSBEPath));
    EXPECT_FALSE(c.m_sInstallFolder.empty());
    EXPECT_FALSE(plat::readRegString(plat::Hive::CurrentUser, "Software\\Nuvadex", "Installation"));
    EXPECT_NE(c.m_hVideoWnd, plat::kNoWindow);
    EXPECT_EQ(plat::getClassName(c.m_hVideoWnd), "NDXTVClass");
    EXPECT_EQ(c.m_sCaptureName, "Test Card");
}

TEST(TvAutoTune, TheScannersLayoutWithOverrides) {
    // As the channel scanner and the tuner store it: 32-bit frequencies by position.
    ASSERT_TRUE(WriteAutoTuneFrequencies({55250000, 0, 61250000, 67250000, 77250000}, 1, false, true));
    auto key = plat::RegKey::open(plat::Hive::LocalMachine, AutoTuneKeyPath(1, false));
    ASSERT_TRUE(key);
    // The values named by channel number override the list stored by position. Channel 3 has a
    // position and just gets the new frequency, 61500000 for 61250000, with the flag false.
    // Channel 9 has none and is added with the flag true. Position 2 holds 0 and gives no entry.
    ASSERT_TRUE(key->setDword("3", 61500000));
    ASSERT_TRUE(key->setDword("9", 99000000));

    CTVCont c;
    auto card = plat::createVirtualAnalogCard({2});
    c.m_pTvTunerControl = plat::queryInterface<plat::AnalogTvTuner>(card);
    ASSERT_TRUE(c.m_pTvTunerControl);
    // The tuner's input and the country code select which stored table is read, so both are set
    // before LoadAutoTune.
    ASSERT_EQ(c.m_pTvTunerControl->putInputType(plat::TunerInput::Antenna), plat::S_OK);
    c.m_nCountryCode = 1;
    c.LoadAutoTune();
    EXPECT_EQ(c.m_aAutoTune, (std::vector<CAutoTuneEntry>{{1, 55250000, false},
                                                         {3, 61500000, false},
                                                         {4, 67250000, false},
                                                         {5, 77250000, false},
                                                         {9, 99000000, true}}));
    // The flag has to match as well as the channel: 9 is stored with true, so asking with false
    // finds nothing and asking with true gives index 4.
    EXPECT_EQ(FindFrequencyEntry(c.m_aAutoTune, 9, false), -1);
    EXPECT_EQ(FindFrequencyEntry(c.m_aAutoTune, 9, true), 4);

    // The cable table is another key; none stored gives an empty table.
    ASSERT_EQ(c.m_pTvTunerControl->putInputType(plat::TunerInput::Cable), plat::S_OK);
    c.LoadAutoTune();
    EXPECT_TRUE(c.m_aAutoTune.empty());
    c.m_pTvTunerControl = nullptr;
}

} // namespace
