// The cover-art search against a loopback stand-in of the web service.
#include "coverart.h"
#include "discmeta_test.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"

using namespace dmtest;

namespace {

// Runs a Python peer as the web service and shares one folder with it. A test puts the next reply
// there with answer(), calls the module, and reads back what the peer recorded with requestFile().
// The module finds the peer through the WebServiceBase setting, which lasts only as long as the
// test.
class DiscMetaCoverArt : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = scratch("coverart");
        plat::ProcessOptions o;
        o.captureStdout = true;
        ASSERT_TRUE(peer_.start(NDX_PYTHON3, {std::string(NDX_TEST_SOURCE_DIR) + "/coverart_peer.py", control_}, o));
        std::string out;
        // The peer's first line may arrive in pieces, so reading goes on until a newline. The
        // end-of-stream flag ends the loop if the peer dies early, and the PORT check then fails
        // with whatever it printed.
        bool eof = false;
        while (out.find('\n') == std::string::npos && !eof) out += peer_.readStdout(20000, &eof);
        ASSERT_TRUE(out.starts_with("PORT ")) << out;
        base_ = "http://127.0.0.1:" + std::to_string(plat::leadingInt(out.substr(5)));
        // The XML namespace is derived from the base address, so it changes with the port, and
        // replies and queries have to use ns_ and not a fixed text.
        ns_ = base_ + "/VurerEduz/";
        ASSERT_TRUE(plat::Profile().writeString("Settings", "WebServiceBase", base_));
    }
    void TearDown() override {
        peer_.terminate(500);
        // The setting lives outside the fixture, so leaving it would point later tests at a peer
        // that has stopped.
        plat::Profile().deleteEntry("Settings", "WebServiceBase");
    }

    // Must be called before the search it is meant for. The reply stays in place for further
    // searches until it is replaced.
    void answer(const std::string& status, const std::string& body) {
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(control_, "status"), status));
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(control_, "reply.xml"), body));
    }
    // A response envelope with these entries ("<nil>" writes a nil entry).
    std::string response(const std::vector<std::string>& urls) const {
        // Entries go into the XML without escaping, so callers must pass addresses free of & and
        // <.
        std::string items;
        for (const auto& u : urls)
            items += u == "<nil>" ? "<string xsi:nil=\"true\"/>" : "<string>" + u + "</string>";
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
               "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>"
               "<GetCDCoverImagesResponse xmlns=\"" + ns_ + "\"><GetCDCoverImagesResult>" + items +
               "</GetCDCoverImagesResult></GetCDCoverImagesResponse></soap:Body></soap:Envelope>";
    }
    std::string fault() const {
        return "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
               "<soap:Body><soap:Fault><faultcode>soap:Server</faultcode><faultstring>Invalid key</faultstring>"
               "</soap:Fault></soap:Body></soap:Envelope>";
    }
    // A file that does not exist reads as "", which is how a test can tell that no request
    // arrived.
    std::string requestFile(const char* name) const {
        return plat::readFile(plat::joinPath(control_, name)).value_or("");
    }
    // GetCoverArtURL returns nothing, so the buffer is filled with a marker first: getting the
    // marker back means that the index had no entry and nothing was written. The 256 bytes hold an
    // address of 255 characters and its terminator.
    std::string url(int index, const std::string& start = "<untouched>") const {
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s", start.c_str());
        dm().GetCoverArtURL(index, buf);
        return buf;
    }

    plat::Process peer_;
    // base_ has no slash at its end, while ns_ does.
    std::string control_, base_, ns_;
};

} // namespace

TEST_F(DiscMetaCoverArt, RequestNamesTheOperationAndItsValues) {
    answer("200", response({"http://img.example/a.jpg", "https://img.example/b.jpg"}));
    EXPECT_EQ(dm().FindCoverArts("client-key", nullptr, "Songs & <Sounds>", 256), 2);
    EXPECT_EQ(url(0), "http://img.example/a.jpg");
    EXPECT_EQ(url(1), "https://img.example/b.jpg");

    const std::string headers = requestFile("request-headers.txt");
    EXPECT_NE(headers.find("PATH /Infosrvcs/VurerEduz.asmx\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("SOAPAction: \"" + ns_ + "GetCDCoverImages\"\n"), std::string::npos) << headers;

    plat::xml::Document doc;
    ASSERT_TRUE(doc.loadXml(requestFile("request.xml")));
    // The request's elements are in namespaces, and an XPath name without a prefix would not match
    // them, so each namespace gets a prefix here.
    doc.setSelectionNamespaces("xmlns:s='http://schemas.xmlsoap.org/soap/envelope/' xmlns:c='" + ns_ +
                               "' xmlns:i='http://www.w3.org/2001/XMLSchema-instance'");
    const std::string op = "/s:Envelope/s:Body/c:GetCDCoverImages/";
    EXPECT_EQ(doc.selectSingleNode(op + "c:sProdKey").text(), "client-key");
    plat::xml::Node artist = doc.selectSingleNode(op + "c:sArtist");
    ASSERT_TRUE(artist);
    // XML Schema allows both 1 and true for a boolean, so either spelling of nil is accepted. A
    // null artist must still send the element, only marked nil.
    EXPECT_TRUE(doc.selectSingleNode(op + "c:sArtist[@i:nil='1' or @i:nil='true']"));
    // text() gives the unescaped value, so equality shows that & and < were escaped on the way
    // out.
    EXPECT_EQ(doc.selectSingleNode(op + "c:sAlbum").text(), "Songs & <Sounds>");
    // Only the flag's low byte counts: 256 is false.
    EXPECT_EQ(doc.selectSingleNode(op + "c:bFirstOnly").text(), "false");
    EXPECT_FALSE(doc.selectSingleNode("/s:Envelope/s:Header"));

    dm().FindCoverArts("k", "", "", 1);
    ASSERT_TRUE(doc.loadXml(requestFile("request.xml")));
    doc.setSelectionNamespaces("xmlns:s='http://schemas.xmlsoap.org/soap/envelope/' xmlns:c='" + ns_ + "'");
    EXPECT_EQ(doc.selectSingleNode(op + "c:bFirstOnly").text(), "true");
    // An empty artist is a text, not nil.
    plat::xml::Node empty = doc.selectSingleNode(op + "c:sArtist");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty.hasAttribute("xsi:nil"));
}

// Going from three entries to one shows that the old list is dropped and not overwritten in place:
// index 1 would otherwise still give the second old address. A negative index has to be ignored as
// well.
TEST_F(DiscMetaCoverArt, ASecondSearchReplacesTheList) {
    answer("200", response({"http://a/1.jpg", "http://a/2.jpg", "http://a/3.jpg"}));
    EXPECT_EQ(dm().FindCoverArts("k", "Artist", "Album", 0), 3);
    answer("200", response({"http://b/only.jpg"}));
    EXPECT_EQ(dm().FindCoverArts("k", "Artist", "Album", 0), 1);
    EXPECT_EQ(url(0), "http://b/only.jpg");
    EXPECT_EQ(url(1), "<untouched>");
    EXPECT_EQ(url(-1), "<untouched>");
}

// Failure means a count of 0 and an empty list. The 404 case carries a perfectly good body, so the
// HTTP status has to be looked at; the fault sent with 200 shows that the status alone isn't
// enough.
TEST_F(DiscMetaCoverArt, FailuresFindNothing) {
    struct Case {
        const char* what;
        std::string status, body;
    };
    const Case cases[] = {
        {"fault", "500", fault()},
        {"fault with 200", "200", fault()},
        {"HTTP 500", "500", "<html>Server Error</html>"},
        {"HTTP 404", "404", response({"http://a/x.jpg"})},
        {"not XML", "200", "GIF89a"},
        {"other operation", "200", "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                   "<soap:Body><OtherResponse xmlns=\"" + ns_ + "\"/></soap:Body></soap:Envelope>"},
        {"nil result", "200", "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body><GetCDCoverImagesResponse "
                              "xmlns=\"" + ns_ + "\"><GetCDCoverImagesResult xsi:nil=\"true\"/></GetCDCoverImagesResponse>"
                              "</soap:Body></soap:Envelope>"},
    };
    for (const Case& c : cases) {
        // A successful search comes before each failure so that there is an entry to lose. Without
        // it, a failed search that kept the old list would go unnoticed.
        answer("200", response({"http://before/x.jpg"}));
        ASSERT_EQ(dm().FindCoverArts("k", "a", "b", 0), 1);
        answer(c.status, c.body);
        EXPECT_EQ(dm().FindCoverArts("k", "a", "b", 0), 0) << c.what;
        EXPECT_EQ(url(0), "<untouched>") << c.what;
    }
}

TEST_F(DiscMetaCoverArt, ATimeOutFindsNothing) {
    answer("hang", "");
    // Calls the library function directly, because the exported FindCoverArts has no argument for
    // the time limit.
    EXPECT_TRUE(discmeta::findCoverArts("k", "a", "b", false, 300).empty());
}

// The peer has a good reply ready, so a search that did go out would be noticed by its result as
// well as by the recorded request. The setting takes effect from one search to the next, without
// reloading the module.
TEST_F(DiscMetaCoverArt, NothingIsSentWithoutAServiceOrToAnotherScheme) {
    answer("200", response({"http://a/1.jpg"}));
    for (const char* base : {"", "ftp://127.0.0.1", "file:///tmp"}) {
        ASSERT_TRUE(plat::Profile().writeString("Settings", "WebServiceBase", base));
        EXPECT_EQ(dm().FindCoverArts("k", "a", "b", 0), 0) << base;
    }
    // This holds only because the folder is new and no earlier search in this test reached the
    // peer.
    EXPECT_EQ(requestFile("request.xml"), "");
    // A peer that is gone: refused, and nothing found.
    peer_.terminate(500);
    // The valid address is put back so that the refused connection, and not the scheme, causes the
    // empty result.
    ASSERT_TRUE(plat::Profile().writeString("Settings", "WebServiceBase", base_));
    EXPECT_EQ(dm().FindCoverArts("k", "a", "b", 0), 0);
}

TEST_F(DiscMetaCoverArt, AddressesTheShellCannotTakeAreDropped) {
    // The prefix is 19 characters long, so 236 more make 255, the longest text that fits a
    // 256-byte buffer with its terminator. One more character must be dropped, not cut short.
    const std::string fits = "http://img.example/" + std::string(255 - 19, 'x');
    const std::string tooLong = fits + "y";
    ASSERT_EQ(fits.size(), 255u);
    answer("200", response({tooLong, "ftp://img.example/a.jpg", "<nil>", "", "javascript:alert(1)", fits,
                            "HTTPS://IMG.EXAMPLE/B.JPG"}));
    EXPECT_EQ(dm().FindCoverArts("k", "a", "b", 0), 2);
    // Indexes count the kept entries: this address was sixth of the seven in the reply but comes
    // out at 0. The scheme is matched without regard to case, and the address keeps its own
    // spelling.
    EXPECT_EQ(url(0), fits);
    EXPECT_EQ(url(1), "HTTPS://IMG.EXAMPLE/B.JPG");
}

TEST_F(DiscMetaCoverArt, ExternalEntitiesAreNotResolved) {
    const std::string secret = plat::joinPath(control_, "secret.txt");
    // The file holds a well-formed http address, so if the entity were expanded, its text would
    // pass the address filter and show up in the list.
    ASSERT_TRUE(plat::writeFileAtomic(secret, "http://leaked/secret.jpg"));
    answer("200", "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"file://" + secret + "\">]>"
                  "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                  "<GetCDCoverImagesResponse xmlns=\"" + ns_ + "\"><GetCDCoverImagesResult><string>&x;</string>"
                  "<string>http://fine/a.jpg</string></GetCDCoverImagesResult></GetCDCoverImagesResponse>"
                  "</soap:Body></soap:Envelope>");
    // The count is left open, since dropping one entry or refusing the whole document would both
    // do. With 0 the loop has nothing to check.
    int n = dm().FindCoverArts("k", "a", "b", 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(url(i).find("leaked"), std::string::npos);
}
