// SOAP envelopes written and read, and calls against the loopback server's SOAP service.
#include <gtest/gtest.h>

#include <cmath>

#include "plat/net/soap.h"
#include "test_server.h"

using namespace plat::net;

namespace {
// Used both in the requests and in the checks on replies, so it has to agree with the namespace
// the test server answers in.
constexpr const char* kNs = "http://svc.example/DovER/";
}

TEST(Soap, WriterProducesTheDocumentLiteralForm) {
    SoapWriter w("GetChannels", kNs);
    // The calls chain, and elements appear in call order. Three cases are kept apart: text that
    // needs escaping, a nil element marked with xsi:nil, and an empty string written as an empty
    // pair of tags.
    w.value("sProdKey", "a<b&\"c\"").nil("sURL").value("sEmpty", "").value("iPage", int32_t{-3});
    // 1 << 40 is 1099511627776, beyond 32 bits, so a narrowed value would show. Whatever is
    // written between startElement and endElement nests inside rec.
    w.value("dRating", 2.5).value("bOn", true).startElement("rec").value("x", int64_t{1} << 40).endElement();
    // Compared as one exact string, so a change of attribute order or spacing fails here. The
    // envelope can be asked for again, as the read-back below does.
    EXPECT_EQ(w.envelope(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
              "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
              " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
              " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">"
              "<soap:Body><GetChannels xmlns=\"http://svc.example/DovER/\">"
              "<sProdKey>a&lt;b&amp;&quot;c&quot;</sProdKey><sURL xsi:nil=\"1\" /><sEmpty></sEmpty>"
              "<iPage>-3</iPage><dRating>2.5</dRating><bOn>true</bOn><rec><x>1099511627776</x></rec>"
              "</GetChannels></soap:Body></soap:Envelope>");

    // What it writes reads back: namespace, values, nil.
    SoapReader r;
    ASSERT_TRUE(r.parse(w.envelope()));
    EXPECT_FALSE(r.isFault());
    const auto op = r.bodyElement();
    EXPECT_TRUE(SoapReader::is(op, "GetChannels", kNs));
    EXPECT_FALSE(SoapReader::is(op, "GetChannels", "urn:other"));
    EXPECT_EQ(SoapReader::child(op, "sProdKey").text(), "a<b&\"c\"");
    EXPECT_TRUE(SoapReader::isNil(SoapReader::child(op, "sURL")));
    EXPECT_FALSE(SoapReader::isNil(SoapReader::child(op, "sEmpty")));
    // Direct children only: six values plus rec. The x inside rec is not counted.
    EXPECT_EQ(SoapReader::children(op).size(), 7u);
    EXPECT_FALSE(r.header());
}

TEST(Soap, ValuesInXmlSchemaForms) {
    // The short form that reads back to the same double, not 0.10000000000000001.
    EXPECT_EQ(xsdDouble(0.1), "0.1");
    EXPECT_EQ(xsdDouble(-INFINITY), "-INF");
    EXPECT_EQ(xsdDouble(NAN), "NaN");
    double d = 0;
    // Blanks around a number and an exponent are accepted; 1.25e2 is 125. Trailing characters, as
    // in "1.5x", are not.
    EXPECT_TRUE(parseXsdDouble(" 1.25e2 ", d));
    EXPECT_EQ(d, 125);
    EXPECT_TRUE(parseXsdDouble("INF", d));
    EXPECT_TRUE(std::isinf(d));
    EXPECT_FALSE(parseXsdDouble("1.5x", d));
    int64_t i = 0;
    EXPECT_TRUE(parseXsdInt("+42", i));
    EXPECT_EQ(i, 42);
    EXPECT_FALSE(parseXsdInt("4 2", i));
    EXPECT_FALSE(parseXsdInt("", i));
    bool b = false;
    EXPECT_TRUE(parseXsdBool("1", b) && b);
    // b is true from the line before, so !b proves that the call stored false and didn't merely
    // leave b alone.
    EXPECT_TRUE(parseXsdBool("false", b) && !b);
    EXPECT_FALSE(parseXsdBool("yes", b));
}

TEST(Soap, ReaderFindsFaultsOfBothVersionsAndRefusesOthers) {
    SoapReader r;
    // SOAP 1.1 form: the parts of the fault are plain elements without a namespace, and the blanks
    // around "Disk full" are trimmed.
    ASSERT_TRUE(r.parse("<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'><e:Header><h/></e:Header>"
                        "<e:Body><e:Fault><faultcode>e:Server</faultcode><faultstring> Disk full </faultstring>"
                        "<faultactor>urn:a</faultactor></e:Fault></e:Body></e:Envelope>"));
    EXPECT_TRUE(r.isFault());
    EXPECT_EQ(r.fault().code, "e:Server");
    EXPECT_EQ(r.fault().text, "Disk full");
    EXPECT_EQ(r.fault().actor, "urn:a");
    EXPECT_TRUE(r.header());

    // SOAP 1.2 form: code and text sit one level deeper, in Value and Text, and both end up in the
    // same fault fields. The reader is reused, so parse() has to replace the earlier result.
    ASSERT_TRUE(r.parse("<env:Envelope xmlns:env='http://www.w3.org/2003/05/soap-envelope'><env:Body><env:Fault>"
                        "<env:Code><env:Value>env:Sender</env:Value></env:Code>"
                        "<env:Reason><env:Text xml:lang='en'>Bad key</env:Text></env:Reason>"
                        "</env:Fault></env:Body></env:Envelope>"));
    EXPECT_TRUE(r.isFault());
    EXPECT_EQ(r.fault().code, "env:Sender");
    EXPECT_EQ(r.fault().text, "Bad key");

    // A Fault of another namespace is an ordinary answer.
    ASSERT_TRUE(r.parse("<soap:Envelope xmlns:soap='http://schemas.xmlsoap.org/soap/envelope/'><soap:Body>"
                        "<Fault xmlns='urn:mine'/></soap:Body></soap:Envelope>"));
    EXPECT_FALSE(r.isFault());
    // In turn: no input, a root that isn't an envelope, an envelope without a namespace, one
    // without a Body, and one cut off before its end.
    for (const char* bad : {"", "<html>404</html>", "<Envelope><Body/></Envelope>",
                            "<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'/>",
                            "<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'><s:Body>"})
        EXPECT_FALSE(r.parse(bad)) << bad;
}

TEST(Soap, CallRoundTripsAndReportsFaults) {
    net_test::TestServer server;
    ASSERT_TRUE(server.ok());
    HttpOptions o;
    o.proxy = "-";
    o.http10 = true;
    SoapClient client(server.url("/soap"), o);

    SoapWriter w("SearchGoogle", kNs);
    w.value("sProgKey", "k\xC3\xA9y").value("sSrch", "cats & dogs").value("iPage", int32_t{2});
    SoapResult r = client.call(quotedAction(kNs, "SearchGoogle"), w.envelope());
    ASSERT_TRUE(r.status.ok()) << r.status.text;
    EXPECT_EQ(r.httpStatus, 200);
    const auto resp = r.reply.bodyElement();
    EXPECT_TRUE(SoapReader::is(resp, "SearchGoogleResponse", kNs));
    // The service joins the three arguments with bars. The accented letter and the ampersand
    // therefore survive escaping and parsing in both directions.
    EXPECT_EQ(SoapReader::child(resp, "SearchGoogleResult").text(), "k\xC3\xA9y|cats & dogs|2");
    EXPECT_EQ(SoapReader::child(resp, "count").text(), "3");
    // The raw answer is kept beside the parsed one.
    EXPECT_NE(r.body.find("SearchGoogleResult"), std::string::npos);

    // The fault arrives with HTTP 500, so the client has to parse the body of an error answer as
    // well. It reports Fault, not a plain HTTP failure.
    SoapResult f = client.call(quotedAction(kNs, "Fail"), SoapWriter("Fail", kNs).envelope());
    EXPECT_EQ(f.status.error, NetError::Fault);
    EXPECT_EQ(f.httpStatus, 500);
    EXPECT_EQ(f.fault.code, "soap:Client");
    EXPECT_EQ(f.fault.text, "Unknown product key & more");
    // The detail keeps its markup, unlike code and text, which are unescaped strings.
    EXPECT_NE(f.fault.detail.find("<why>none</why>"), std::string::npos);

    // An endpoint that answers something else fails the call with its status.
    SoapClient wrong(server.url("/status/404"), o);
    SoapResult n = wrong.call("\"x\"", w.envelope());
    EXPECT_EQ(n.status.error, NetError::Protocol);
    EXPECT_NE(n.status.text.find("404"), std::string::npos) << n.status.text;
    // A failure below HTTP keeps its own kind and isn't turned into Protocol.
    SoapClient none("http://127.0.0.1:1/", o);
    EXPECT_EQ(none.call("\"x\"", w.envelope()).status.error, NetError::Refused);
}
