// The service window and its requests in this process (with a clock moved by hand), and
// the program itself across processes through its automation object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "AutoProxy.h"
#include "EpgApp.h"
#include "EpgDefs.h"
#include "ZTVEpgDlg.h"
#include "ndx_loopback_web.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/com/runtime.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "xmltvimport.h"
#include "ndx_ui.h"

namespace {

// The service's answers: XML with the status given.
ndx::test::WebServer::Reply XmlReply(std::string body, int status = 200) {
    return {status, "Content-Type: text/xml\r\n", std::move(body)};
}

constexpr plat::MessageId kNotifyMsg = 0x9100;

// A top-level window that records what it receives.
class Recorder : public plat::Window {
public:
    Recorder(const std::string& cls, const std::string& title) {
        plat::CreateParams p;
        p.className = cls;
        p.title = title;
        create(p);
        for (plat::MessageId m : {kNotifyMsg, WM_NDX_GUIDE_UPDATED, WM_NDX_GUIDE_CHANGED})
            onMessage(m, [this, m](plat::WParam w, plat::LParam) {
                got.push_back({m, w});
                return plat::LResult(0);
            });
    }
    struct Got {
        plat::MessageId msg;
        plat::WParam w;
    };
    std::vector<Got> got;
    int Count(plat::MessageId m) const {
        return static_cast<int>(std::count_if(got.begin(), got.end(), [m](const Got& g) { return g.msg == m; }));
    }
};

bool Pump(const std::function<bool()>& done, int ms = 30000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 20;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

plat::Profile& Prof() {
    return plat::appProfile();
}

// The listings service's answer carrying an xtvd document.
std::string SdDownloadReply(const std::string& xtvd) {
    return "<?xml version='1.0' encoding='utf-8'?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV='http://schemas.xmlsoap.org/soap/envelope/'><SOAP-ENV:Body>"
           "<ns1:downloadResponse xmlns:ns1='urn:TMSWebServices'>" + xtvd +
           "</ns1:downloadResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string Home(const std::string& rel) {
    return plat::joinPath(plat::dataFolder(), rel);
}

std::string GuideFile() {
    return Home("Guide/epg.xml");
}
std::string StoreFile() {
    return Home("Guide/Data/EpgData.db");
}

// A grabber that writes the sample guide where "--output" says, or fails with code 3.
std::string WriteGrabber(bool fail) {
    const std::string path = Home(fail ? "bin/bad grab.sh" : "bin/grab's.sh");
    plat::makeFolders(plat::parentPath(path));
    std::string script = "#!/bin/sh\necho \"grabbing $*\" >&2\n";
    if (fail) {
        script += "echo 'no listings today' >&2\nexit 3\n";
    } else {
        script += "out=\nwhile [ $# -gt 0 ]; do [ \"$1\" = --output ] && out=\"$2\"; shift; done\n"
                  "cp '" + NDX_DATA("sample.xml") + "' \"$out\"\n";
    }
    plat::writeFileAtomic(path, script, 0755);
    return path;
}

class ServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        plat::resetTimeZone();
        plat::setInstallFolder(NDX_STAGE_DIR);
        plat::writeRegString(plat::Hive::CurrentUser, kNuvadexRegKey, "Installation",
                             std::string(NDX_STAGE_DIR) + "/Nuvadex");
        plat::makeFolders(Home("Logs"));
        plat::makeFolders(Home("Guide/Data"));
    }
    void SetUp() override {
        Prof().deleteSection(kEpgSection);
        plat::writeRegString(plat::Hive::CurrentUser, kEpgRegKey, "EPGXml", GuideFile());
        Prof().writeInt(kEpgSection, "DownloadDays", 2);
        theApp().SetStatus(essIdle);
        // The cases share one process: each starts from the same files as the first.
        for (const char* file : {"Guide/epg.xml", "Guide/epgconfig.xml", "Guide/Data/EpgData.db", "Guide/Data/channels.xml"})
            plat::removeFile(Home(file));
    }
    void TearDown() override {
        // A service program a case started (left running by a failure) ends here: the next
        // start of the program would find its window, hand it the switches and end.
        if (plat::WindowHandle h = plat::findWindow("", kEpgWindowTitle)) {
            plat::postMessage(h, WM_NDX_QUIT_SERVICE, 0, 0);
            Pump([] { return plat::findWindow("", kEpgWindowTitle) == 0; });
        }
    }
    // The import runs the XMLTV import straight on the store object, as the plug-in does.
    static void BindImport(CZTVEpgDlg& dlg) {
        dlg.m_fnImport = [&dlg](const std::string&, const std::string& file) {
            CXMLTVImport imp;
            return imp.Import(file, dlg.Store());
        };
    }
};

// The plug-in writes through the service's own object (main binds it so): the records it
// hands over must make the same store, byte for byte, as the store object writes itself.
TEST_F(ServiceTest, ImportThroughTheServiceObjectWritesTheSameStore) {
    auto noLogos = [] { return std::unique_ptr<ILogoFetcher>(); };
    const std::string guide = NDX_DATA("sample.xml");
    const std::string viaObject = Home("Guide/Data/object/EpgData.db");
    const std::string direct = Home("Guide/Data/direct/EpgData.db");
    plat::makeFolders(plat::parentPath(viaObject));
    plat::makeFolders(plat::parentPath(direct));

    CZTVEpgDlg dlg;
    dlg.Store().SetFetcherFactory(noLogos);
    dlg.Store().SetJob(guide, viaObject, 1);
    plat::Ref<CZTVEpgDlgAutoProxy> own(new CZTVEpgDlgAutoProxy(&dlg));
    CXMLTVImport imp;
    ASSERT_EQ(imp.Import(guide, *own), eirOK);

    CEpgStore store;
    store.SetFetcherFactory(noLogos);
    store.SetJob(guide, direct, 1);
    CXMLTVImport imp2;
    ASSERT_EQ(imp2.Import(guide, store), eirOK);

    const auto a = plat::readFile(viaObject), b = plat::readFile(direct);
    ASSERT_TRUE(a && b);
    EXPECT_GT(a->size(), 1000u);
    EXPECT_EQ(*a, *b);
    own->Detach();
}

TEST_F(ServiceTest, GrabberDownloadEndsInANewStoreAndTheNotifications) {
    Prof().writeInt(kEpgSection, "Type", 1);
    Prof().writeString(kEpgSection, "EPGApp", "\"" + WriteGrabber(false) + "\"");
    Prof().writeString(kEpgSection, "EPGAppParams", "--days [days] > [XML_file]");
    Recorder notify("TestNotify", "test notify"), web("", "NDX Web Server"), rec("", "ZTVRec");
    CZTVEpgDlg dlg;
    BindImport(dlg);
    ASSERT_TRUE(dlg.Create(false));
    plat::removeFile(StoreFile());

    dlg.DownloadNow(notify.handle(), kNotifyMsg, false);
    EXPECT_EQ(theApp().GetStatus(), essDownloading);
    ASSERT_TRUE(Pump([&] { return notify.Count(kNotifyMsg) > 0; }));
    EXPECT_EQ(notify.got[0].w, 0u);
    ASSERT_TRUE(Pump([&] { return rec.Count(WM_NDX_GUIDE_CHANGED) > 0; }));
    EXPECT_EQ(web.Count(WM_NDX_GUIDE_UPDATED), 1);
    EXPECT_EQ(web.got[0].w, 0u);
    EXPECT_EQ(theApp().GetStatus(), essIdle);
    EXPECT_TRUE(ndx::IsGuideStoreCurrent(StoreFile(), GuideFile()));
    EXPECT_EQ(plat::readFile(GuideFile()), plat::readFile(NDX_DATA("sample.xml")));
    EXPECT_TRUE(plat::fileExists(Home("Guide/Data/channels.xml")));
    const std::string log = plat::readFile(theApp().TracePath()).value_or("");
    EXPECT_NE(log.find("grabbing --days 2 --output "), std::string::npos);
    EXPECT_NE(log.find("Process finished with code 0"), std::string::npos);

    // A grabber that fails: the old store stays and the requester hears of the failure.
    const auto before = plat::readFile(StoreFile());
    Prof().writeString(kEpgSection, "EPGApp", WriteGrabber(true));
    notify.got.clear();
    rec.got.clear();
    dlg.DownloadNow(notify.handle(), kNotifyMsg, false);
    ASSERT_TRUE(Pump([&] { return notify.Count(kNotifyMsg) > 0; }));
    EXPECT_EQ(notify.got[0].w, 1u);
    EXPECT_EQ(theApp().GetStatus(), essDownloadFailed);
    EXPECT_EQ(plat::readFile(StoreFile()), before);
    EXPECT_EQ(plat::readFile(GuideFile()), plat::readFile(NDX_DATA("sample.xml")));
    Pump([] { return false; }, 100);
    EXPECT_EQ(rec.Count(WM_NDX_GUIDE_CHANGED), 0);
    EXPECT_NE(plat::readFile(theApp().TracePath())->find("no listings today"), std::string::npos);

    // With a post-processing script: the grabber writes its own file, the script (run by
    // the shell, paths quoted) makes the result that is taken.
    Prof().writeString(kEpgSection, "EPGApp", WriteGrabber(false));
    Prof().writeInt(kEpgSection, "RunScript", 1);
    Prof().writeString(kEpgSection, "ScriptPath", "sed 's/Morning Coffee/Morning Tea/' \"[%1%]\" > [%2%]");
    notify.got.clear();
    dlg.DownloadNow(notify.handle(), kNotifyMsg, false);
    ASSERT_TRUE(Pump([&] { return notify.Count(kNotifyMsg) > 0; }));
    EXPECT_EQ(notify.got[0].w, 0u);
    EXPECT_NE(plat::readFile(GuideFile())->find("Morning Tea"), std::string::npos);
    EXPECT_TRUE(ndx::IsGuideStoreCurrent(StoreFile(), GuideFile()));
}

TEST_F(ServiceTest, CancelEndsARunningGrabberWithoutAGuide) {
    const std::string grabber = Home("bin/slow-grab.sh");
    plat::makeFolders(plat::parentPath(grabber));
    plat::writeFileAtomic(grabber, "#!/bin/sh\necho 'slow grabber started' >&2\nexec sleep 30\n", 0755);
    Prof().writeInt(kEpgSection, "Type", 1);
    Prof().writeString(kEpgSection, "EPGApp", grabber);
    Prof().writeString(kEpgSection, "EPGAppParams", "> [XML_file]");
    Recorder notify("TestNotify", "cancel notify");
    CZTVEpgDlg dlg;
    BindImport(dlg);
    ASSERT_TRUE(dlg.Create(false));
    plat::removeFile(StoreFile());

    dlg.DownloadNow(notify.handle(), kNotifyMsg, false);
    ASSERT_EQ(theApp().GetStatus(), essDownloading);
    // The grabber runs and its error output is being read.
    ASSERT_TRUE(Pump([] {
        return plat::readFile(theApp().TracePath()).value_or("").find("slow grabber started") != std::string::npos;
    }));
    dlg.CancelCurrent();
    EXPECT_EQ(theApp().GetStatus(), essIdle);
    Pump([] { return false; }, 200);
    EXPECT_EQ(notify.Count(kNotifyMsg), 0);
    EXPECT_FALSE(plat::fileExists(StoreFile()));
    EXPECT_EQ(theApp().GetStatus(), essIdle);
}

TEST_F(ServiceTest, ScheduledDownloadFiresAtItsTimeAndArmsTheNextRun) {
    // Guide-source plug-in download (the stand-in in the stage) on the schedule.
    Prof().writeInt(kEpgSection, "Type", 3);
    plat::writeFileAtomic(Home("Guide/epgconfig.xml"),
                          "<epg><providers zip=\"1\"/><channels provider=\"P\">"
                          "<channel id=\"c1\" name=\"One\" channel=\"1\" selected=\"1\"/>"
                          "<channel id=\"c2\" name=\"Two\" channel=\"2\" selected=\"1\"/>"
                          "</channels></epg>");
    Prof().writeString(kEpgSection, "NextRunDate", "20240511");
    Prof().writeString(kEpgSection, "RunTime", "04:00");
    Prof().writeInt(kEpgSection, "RunDays", 5);
    plat::ManualClock clock(plat::fromLocal(plat::makeTime(2024, 5, 10, 10, 0, 30)) * 1000);
    Recorder shell("NuvadexClass", "");
    CZTVEpgDlg dlg(&clock);
    BindImport(dlg);
    ASSERT_TRUE(dlg.Create(false));
    plat::removeFile(StoreFile());

    dlg.ScheduleNextDownload(false);
    ASSERT_TRUE(dlg.ScheduleRunning());
    EXPECT_EQ(dlg.m_schedule.m_nDays, 0);
    EXPECT_EQ(dlg.m_schedule.m_nHours, 17);
    EXPECT_EQ(dlg.m_schedule.m_nMinutes, 59);
    const int64_t due = clock.nowMs() + (17 * 3600 + 59 * 60) * 1000;
    EXPECT_EQ(dlg.m_schedule.DueMs(), due);

    clock.setMs(due - 1000);
    Pump([] { return false; }, 200);
    EXPECT_EQ(theApp().GetStatus(), essIdle);
    EXPECT_TRUE(dlg.ScheduleRunning());

    clock.setMs(due);
    ASSERT_TRUE(Pump([&] { return shell.Count(WM_NDX_GUIDE_UPDATED) > 0; }));
    EXPECT_EQ(shell.got[0].w, 0u);
    EXPECT_TRUE(plat::fileExists(StoreFile()));
    // The end of the update arms the next run RunDays on from now.
    ASSERT_TRUE(Pump([&] { return Prof().getString(kEpgSection, "NextRunDate") == "20240516"; }));
    ASSERT_TRUE(Pump([&] { return dlg.ScheduleRunning(); }));
    EXPECT_EQ(dlg.m_schedule.m_nDays, 5);
    EXPECT_EQ(dlg.m_schedule.m_nHours, 0);
    EXPECT_EQ(dlg.m_schedule.m_nMinutes, 0);
    EXPECT_FALSE(dlg.LoadedGuide().empty());
}

TEST_F(ServiceTest, SchedulesDirectDownloadFromALoopbackService) {
    ndx::test::WebServer server;
    const std::string xtvd = plat::readFile(NDX_DATA("sample.xtvd")).value_or("");
    ASSERT_FALSE(xtvd.empty());
    server.SetDefault(XmlReply(SdDownloadReply(xtvd)));
    Prof().writeInt(kEpgSection, "Type", 2);
    Prof().writeString(kEpgSection, "User", "viewer");
    Prof().writeString(kEpgSection, "Password", "pw-not-for-logs");
    Prof().writeString(kEpgSection, "SDServiceURL", server.Url("/schedulesdirect/tvlistings/xtvdService"));
    Recorder notify("TestNotify", "sd notify"), rec("", "ZTVRec");
    CZTVEpgDlg dlg;
    ASSERT_TRUE(dlg.Create(false));
    if (!dlg.m_job.m_fnReadXtvd)
        GTEST_SKIP() << "no xtvd reader in this build";
    plat::removeFile(StoreFile());
    dlg.DownloadNow(notify.handle(), kNotifyMsg, false);
    ASSERT_TRUE(Pump([&] { return notify.Count(kNotifyMsg) > 0; }));
    EXPECT_EQ(notify.got[0].w, 0u);
    EXPECT_TRUE(plat::fileExists(StoreFile()));
    ASSERT_TRUE(Pump([&] { return rec.Count(WM_NDX_GUIDE_CHANGED) > 0; }));
    EXPECT_EQ(plat::readFile(theApp().TracePath())->find("pw-not-for-logs"), std::string::npos);

    // A fault: the download fails and nothing is converted.
    server.SetDefault(XmlReply("<?xml version='1.0'?><SOAP-ENV:Envelope xmlns:SOAP-ENV='http://schemas.xmlsoap.org/soap/envelope/'>"
                    "<SOAP-ENV:Body><SOAP-ENV:Fault><faultstring>Invalid user</faultstring>"
                    "</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>", 500));
    const auto before = plat::readFile(StoreFile());
    dlg.DownloadNow(notify.handle(), kNotifyMsg, false);
    ASSERT_TRUE(Pump([&] { return theApp().GetStatus() == essDownloadFailed; }));
    EXPECT_TRUE(theApp().Tip().starts_with("Error Downloading")) << theApp().Tip();
    EXPECT_NE(plat::readFile(theApp().TracePath())->find("Ket SchedulesDirect error: Invalid user"),
              std::string::npos);
    EXPECT_EQ(plat::readFile(StoreFile()), before);
}

// ---- across processes ---------------------------------------------------------------

std::string Program() {
    return std::string(NDX_STAGE_DIR) + "/Components/ZTVEpg";
}

TEST_F(ServiceTest, ProgramServesItsObjectAcrossProcesses) {
    // xtvd guides: converted inside the service, with no import plug-in involved.
    const std::string xtvd = plat::readFile(NDX_DATA("sample.xtvd")).value();
    ndx::test::WebServer server;
    server.SetDefault(XmlReply(SdDownloadReply(xtvd)));
    Prof().writeInt(kEpgSection, "Type", 2);
    Prof().writeString(kEpgSection, "User", "viewer");
    Prof().writeString(kEpgSection, "Password", "pw");
    Prof().writeString(kEpgSection, "SDServiceURL", server.Url("/schedulesdirect/tvlistings/xtvdService"));

    plat::Process reg;
    ASSERT_TRUE(reg.start(Program(), {"-regserver"}));
    ASSERT_TRUE(reg.wait(20000));
    EXPECT_EQ(reg.exitCode(), 0);

    // Created on demand: the runtime starts the registered program.
    plat::DispatchRef epg;
    ASSERT_EQ(plat::createInstance(kZTVEpgProgId, &epg), plat::S_OK);
    ASSERT_TRUE(epg);
    EXPECT_TRUE(plat::isRemoteObject(epg.get()));
    ASSERT_TRUE(Pump([] { return plat::findWindow("", kEpgWindowTitle) != 0; }));

    int16_t r = -1;
    int32_t status = -1;
    ASSERT_EQ(plat::invokeHelper(epg.get(), 28, plat::InvokeKind::Method, &r, &status), plat::S_OK);
    EXPECT_EQ(status, 0);
    plat::VariantBool configured;
    ASSERT_EQ(plat::invokeHelper(epg.get(), 29, plat::InvokeKind::Method, &r, &configured), plat::S_OK);
    EXPECT_TRUE(bool(configured));

    Recorder notify("TestNotify", "remote notify"), shell("NuvadexClass", "");
    const std::string source = Home("Guide/other.xtvd");
    plat::writeFileAtomic(source, xtvd);
    const std::string store = Home("Guide/Data/Other.db");
    ASSERT_EQ(plat::invokeHelper(epg.get(), 2, plat::InvokeKind::Method, &r,
                                 int32_t(notify.handle()), int32_t(kNotifyMsg), source, store),
              plat::S_OK);
    ASSERT_TRUE(Pump([&] { return notify.Count(kNotifyMsg) > 0; }));
    EXPECT_EQ(notify.got.back().w, 0u);
    EXPECT_TRUE(ndx::IsGuideStoreCurrent(store, source));

    notify.got.clear();
    plat::removeFile(StoreFile());
    ASSERT_EQ(plat::invokeHelper(epg.get(), 6, plat::InvokeKind::Method, &r, int32_t(notify.handle()),
                                 int32_t(kNotifyMsg), plat::VariantBool(false)),
              plat::S_OK);
    ASSERT_TRUE(Pump([&] { return notify.Count(kNotifyMsg) > 0; }));
    EXPECT_EQ(notify.got.back().w, 0u);
    EXPECT_TRUE(ndx::IsGuideStoreCurrent(StoreFile(), GuideFile()));

    // A second start hands its switch to the running service and ends: -convert converts
    // a guide file that changed, and the shell hears of it.
    plat::writeFileAtomic(GuideFile(), xtvd + "\n");
    EXPECT_FALSE(ndx::IsGuideStoreCurrent(StoreFile(), GuideFile()));
    plat::Process second;
    ASSERT_TRUE(second.start(Program(), {"-convert"}));
    ASSERT_TRUE(second.wait(20000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(Pump([&] { return shell.Count(WM_NDX_GUIDE_UPDATED) > 0; }));
    EXPECT_EQ(shell.got.back().w, 0u);
    EXPECT_TRUE(ndx::IsGuideStoreCurrent(StoreFile(), GuideFile()));

    // The object this client created goes when the client lets it go; a later XMLTV
    // import (through the plug-in) still writes through the service's own object.
    epg = nullptr;
    plat::DispatchRef active;
    ASSERT_EQ(plat::getActiveObject(kZTVEpgProgId, &active), plat::S_OK);
    ASSERT_TRUE(active);
    const std::string xmltv = Home("Guide/other.xml");
    ASSERT_TRUE(plat::copyFile(NDX_DATA("sample.xml"), xmltv));
    const std::string xmltvStore = Home("Guide/Data/Xmltv.db");
    notify.got.clear();
    ASSERT_EQ(plat::invokeHelper(active.get(), 2, plat::InvokeKind::Method, &r,
                                 int32_t(notify.handle()), int32_t(kNotifyMsg), xmltv, xmltvStore),
              plat::S_OK);
    ASSERT_TRUE(Pump([&] { return notify.Count(kNotifyMsg) > 0; }));
    EXPECT_EQ(notify.got.back().w, 0u);
    EXPECT_TRUE(ndx::IsGuideStoreCurrent(xmltvStore, xmltv));

    active = nullptr;
    plat::postMessage(plat::findWindow("", kEpgWindowTitle), WM_NDX_QUIT_SERVICE, 0, 0);
    EXPECT_TRUE(Pump([] { return plat::findWindow("", kEpgWindowTitle) == 0; }));
}

} // namespace
