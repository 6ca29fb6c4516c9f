#include <gtest/gtest.h>

#include "GuideSource.h"
#include "SchedulesDirect.h"
#include "ndx_loopback_web.h"
#include "ndxepg.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

namespace {

// The service's answers: XML with the status given.
ndx::test::WebServer::Reply XmlReply(std::string body, int status = 200) {
    return {status, "Content-Type: text/xml\r\n", std::move(body)};
}

// Each test process starts with an empty home.
std::string DataFolder() {
    plat::makeFolders(plat::dataFolder());
    return plat::dataFolder();
}

const char* kEnvelopeHead =
    "<?xml version='1.0' encoding='utf-8'?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV='http://schemas.xmlsoap.org/soap/envelope/'><SOAP-ENV:Body>";
const char* kEnvelopeTail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

std::string Xtvd(const char* from) {
    return std::string("<xtvd from='") + from +
           "' to='2024-05-15T05:00:00Z' schemaVersion='1.3' "
           "xmlns='urn:TMSWebServices'><stations><station id='1'><callSign>K&#xC9;Y</callSign>"
           "</station></stations></xtvd>";
}

TEST(SchedulesDirect, PeriodIsFiveHoursBeforeUtcWithDays) {
    const plat::Seconds now = plat::fromUtc(plat::makeTime(2024, 5, 10, 3, 20, 15));
    auto p = SDPeriod(now, 5);
    EXPECT_EQ(p.sStart, "2024-05-09T22:20:15Z");
    EXPECT_EQ(p.sEnd, "2024-05-14T22:20:15Z");
    const std::string body = SDRequestBody(p);
    EXPECT_TRUE(body.starts_with("<?xml version='1.0' encoding='utf-8'?><SOAP-ENV:Envelope xmlns:SOAP-ENV="));
    EXPECT_NE(body.find("<ns1:download xmlns:ns1='urn:TMSWebServices'><startTime xsi:type='xsd:dateTime'>"
                        "2024-05-09T22:20:15Z</startTime><endTime xsi:type='xsd:dateTime'>"
                        "2024-05-14T22:20:15Z</endTime></ns1:download></SOAP-ENV:Body></SOAP-ENV:Envelope>"),
              std::string::npos);
    plat::xml::Document doc;
    EXPECT_TRUE(doc.loadXml(body));
}

TEST(SchedulesDirect, AnswersAreExamined) {
    const std::string a = Xtvd("2024-05-10T05:00:00Z"), b = Xtvd("2099-01-01T00:00:00Z");
    struct Case {
        std::string body;
        CSDAnswer::Kind kind;
        std::string text;
    } cases[] = {
        {"", CSDAnswer::Empty, ""},
        {"<html><body>Unauthorized", CSDAnswer::Empty, ""},
        {std::string(kEnvelopeHead) + "<SOAP-ENV:Fault><faultcode>x</faultcode><faultstring>Bad "
                                      "password</faultstring></SOAP-ENV:Fault>" + kEnvelopeTail,
         CSDAnswer::Fault, "Bad password"},
        {std::string(kEnvelopeHead) + "<SOAP-ENV:Fault><faultcode>x</faultcode></SOAP-ENV:Fault>" + kEnvelopeTail,
         CSDAnswer::Fault, ""},
        // Several xtvd elements: only the first is kept.
        {std::string(kEnvelopeHead) + "<r>" + a + b + "</r>" + kEnvelopeTail, CSDAnswer::Guide, a},
        {std::string(kEnvelopeHead) + "<r/>" + kEnvelopeTail, CSDAnswer::Empty, ""},
    };
    for (const auto& c : cases) {
        auto r = SDExamineAnswer(c.body);
        EXPECT_EQ(r.kind, c.kind) << c.body;
        EXPECT_EQ(r.sText, c.text) << c.body;
    }
}

TEST(SchedulesDirect, LoopbackServiceWithAccountAndSavedGuide) {
    ndx::test::WebServer server;
    server.RequireBasicAuth(true);
    server.SetDefault(XmlReply(std::string(kEnvelopeHead) + "<ns1:downloadResponse xmlns:ns1='urn:TMSWebServices'>" +
                    Xtvd("2024-05-10T05:00:00Z") + "</ns1:downloadResponse>" + kEnvelopeTail));
    CSDRequest req;
    req.sURL = server.Url("/schedulesdirect/tvlistings/xtvdService");
    req.sUser = "viewer";
    req.sPassword = "s3cret:pw";
    req.period = SDPeriod(1715317215, 2);
    std::string error;
    const std::string body = SDPost(req, [] { return false; }, &error);
    ASSERT_FALSE(body.empty()) << error;
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    const auto& last = requests.back();
    EXPECT_NE(last.head.find("POST /schedulesdirect/tvlistings/xtvdService"), std::string::npos);
    EXPECT_NE(last.head.find("SOAPAction: urn:TMSWebServices:xtvdWebService#download"), std::string::npos);
    EXPECT_NE(last.head.find("Content-Type: text/xml"), std::string::npos);
    EXPECT_EQ(last.body, SDRequestBody(req.period));
    EXPECT_NE(last.head.find("Authorization: Basic dmlld2VyOnMzY3JldDpwdw=="), std::string::npos);

    auto answer = SDExamineAnswer(body);
    ASSERT_EQ(answer.kind, CSDAnswer::Guide);
    const std::string file = plat::joinPath(DataFolder(), "epg.xml");
    ASSERT_TRUE(SDSaveGuide(answer.sText, file));
    const std::string saved = plat::readFile(file).value();
    EXPECT_TRUE(saved.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << saved;
    EXPECT_NE(saved.find("K\xC9Y"), std::string::npos);  // written in ISO-8859-1
    EXPECT_FALSE(SDSaveGuide("<xtvd ", file));
}

TEST(SchedulesDirect, CancelEndsTheCallAndNothingListensMeansEmpty) {
    ndx::test::WebServer server;
    server.SetDefault(XmlReply("<a/>"));
    CSDRequest req;
    req.sURL = server.Url("/x");
    EXPECT_TRUE(SDPost(req, [] { return true; }).empty());
    req.sURL = "http://127.0.0.1:1/x";
    std::string error;
    EXPECT_TRUE(SDPost(req, [] { return false; }, &error).empty());
    EXPECT_FALSE(error.empty());
    req.sURL = "file:///etc/passwd";
    EXPECT_TRUE(SDPost(req, [] { return false; }).empty());
}

TEST(GuideSource, ConfigOffsetsAndDocumentParts) {
    const std::string cfg = plat::joinPath(DataFolder(), "epgconfig.xml");
    plat::writeFileAtomic(cfg,
        "<?xml version=\"1.0\"?><epg><providers zip=\"90210\"><provider id=\"P1\" name=\"One\"/>"
        "</providers><channels provider=\"P1\">"
        "<channel id=\"a\" name=\"A &amp; B &lt;1&gt;\" channel=\"4\" selected=\"1\"/>"
        "<channel id=\"b\" name=\"Bee\" channel=\"5\" selected=\"0\"/>"
        "<channel id=\"c\" name=\"Sea's\" selected=\"1\"/></channels></epg>");
    CGuideSourceConfig c;
    ASSERT_TRUE(ReadGuideSourceConfig(cfg, c));
    EXPECT_EQ(c.sZip, "90210");
    EXPECT_EQ(c.sProvider, "P1");
    ASSERT_EQ(c.aSelChannels.size(), 2u);
    EXPECT_EQ(c.aSelChannels[1].sId, "c");
    EXPECT_EQ(GuideSourceChannelsPart(c.aSelChannels),
              "<tv><channel id=\"a\">\n\t<display-name>A &amp; B &lt;1&gt;</display-name>\n"
              "\t<display-name>4</display-name>\n</channel>\n"
              "<channel id=\"c\">\n\t<display-name>Sea&apos;s</display-name>\n</channel>\n");

    plat::writeFileAtomic(cfg, "<epg><channels provider=\"P1\"/></epg>");
    EXPECT_FALSE(ReadGuideSourceConfig(cfg, c));
    EXPECT_TRUE(c.aSelChannels.empty());

    EXPECT_EQ(GuideSourceTzOffset(300), 500);
    EXPECT_EQ(GuideSourceTzOffset(-60), -100);
    EXPECT_EQ(GuideSourceTzOffset(-330), -5);
    EXPECT_EQ(GuideSourceProgressStep(100), 1);
    EXPECT_EQ(GuideSourceProgressStep(250), 3);
    EXPECT_EQ(StripProgramsWrapper(" <programs xmlns=\"\"><programme/></programs>\n"), "<programme/>");
}

TEST(GuideSource, DownloadThroughTheStandInPlugin) {
    plat::Library lib(std::string(NDX_STAGE_DIR) + "/Plugins/epg/NDXEPG.so");
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto fn = lib.function<NdxEpgGetProgramsFn>(NDXEPG_GETPROGRAMS);
    ASSERT_TRUE(fn);
    CGuideSourceConfig cfg;
    cfg.sProvider = "P1";
    for (int i = 0; i < 250; ++i)
        cfg.aSelChannels.push_back({i == 7 ? "bad7" : i == 8 ? "none8" : "ch" + std::to_string(i),
                                    "Channel " + std::to_string(i), i, true});
    std::string trace;
    std::vector<std::string> asked;
    CGuideSourceRun run;
    run.pConfig = &cfg;
    run.nDays = 1;
    run.tNow = 1715335200;
    run.nBiasMinutes = -60;
    run.sGuideFile = plat::joinPath(DataFolder(), "guide.xml");
    run.getPrograms = [&](const std::string& p, const std::string& id, int64_t s, int64_t e, int32_t tz) {
        EXPECT_EQ(tz, -100);
        EXPECT_EQ(s, 1715335200 - 3600);
        EXPECT_EQ(e, 1715335200 + 86400 + 3600);
        asked.push_back(id);
        NdxEpgNode* n = fn(p.c_str(), id.c_str(), s, e, tz);
        if (!n)
            return std::string();
        std::string t = n->xml(n);
        n->release(n);
        return t;
    };
    run.trace = [&](const std::string& s) { trace += s; };
    ASSERT_TRUE(RunGuideSourceDownload(run));
    EXPECT_EQ(asked.size(), 250u);
    // Step 3: a star at channels 0, 3, ... 249.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '*'), 84);
    EXPECT_TRUE(trace.starts_with("Downloading 250 channels: *"));
    // One channel's answer is no XML, so the joined document does not load: empty guide.
    EXPECT_NE(trace.find("Finished downloading 249 channels."), std::string::npos);
    EXPECT_EQ(plat::readFile(run.sGuideFile).value(), "");

    cfg.aSelChannels.erase(cfg.aSelChannels.begin() + 7);
    ASSERT_TRUE(RunGuideSourceDownload(run));
    plat::xml::Document doc;
    ASSERT_TRUE(doc.load(run.sGuideFile));
    EXPECT_EQ(doc.selectNodes("/tv/channel").size(), 249u);
    EXPECT_EQ(doc.selectNodes("/tv/programme[@channel='ch0']").size(), 13u);
    EXPECT_TRUE(plat::readFile(run.sGuideFile)->starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));

    // Cancelled before the first channel: nothing is written.
    plat::removeFile(run.sGuideFile);
    int calls = 0;
    run.cancelled = [&] { return ++calls > 1; };
    EXPECT_FALSE(RunGuideSourceDownload(run));
    EXPECT_FALSE(plat::fileExists(run.sGuideFile));
}

} // namespace
