// Reading RSS messages: the cutting rule, the message walk, and the feedparser suite's
// documents fetched over loopback with their own Content-Type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "feedcore/fetch.h"
#include "plugin_test_host.h"
#include "rss.h"

using namespace ndx::news;

namespace {

const bool g_noProxy = [] {
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    return true;
}();

TEST(RssCut, MarkersCutExactly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Breaking news<br/>More", "Breaking news"},
        {"<p>para</p>", ""},
        {"x<pre>y", "x"},
        {"x<hr>y", "x"},
        {"x<abbr>y</abbr>", "x<abbr>y</abbr>"},
        {"x<a href='u'>y", "x"},
        {"x<P>upper", "x<P>upper"},
        {"a &amp; b<img src=x>", "a &amp; b"},
        {"t<span>s", "t"},
        {"t<font>s", "t"},
        {"t<div class=c>s", "t"},
        {"t<divx", "t<divx"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cutDescription(c.in), c.out) << c.in;
}

RssMessage read(const std::string& xml, int m, bool* ok = nullptr) {
    plat::xml::Document d;
    EXPECT_TRUE(d.loadXml(xml)) << xml;
    RssMessage msg;
    bool r = readRssMessage(d, m, msg);
    if (ok) *ok = r;
    return msg;
}

TEST(RssRead, TakesTheMthMessageWithText) {
    const std::string doc =
        "<rss><channel><title>Chan</title>"
        "<item><title>T1</title><description>D1</description></item>"
        "<item><title>T2</title><description>D2</description></item>"
        "<item><title>T3</title><description>D3</description></item>"
        "</channel></rss>";
    RssMessage two = read(doc, 2);
    EXPECT_EQ(two.title, "T2");
    EXPECT_EQ(two.text, "D2");
    EXPECT_EQ(two.source, "Chan");
    RssMessage five = read(doc, 5);
    EXPECT_EQ(five.title, "T3");
    EXPECT_EQ(five.text, "D3");
    EXPECT_EQ(five.taken, 3);
}

TEST(RssRead, DescriptionRules) {
    // Markup at the start leaves the title as the text.
    EXPECT_EQ(read("<rss><channel><item><title>Head</title><description>&lt;p&gt;body</description></item>"
                   "</channel></rss>", 1).text,
              "Head");
    // Carriage return and line feed become blanks.
    EXPECT_EQ(read("<rss><channel><item><description>Line one&#13;&#10;Line two</description></item>"
                   "</channel></rss>", 1).text,
              "Line one  Line two");
    EXPECT_EQ(read("<rss><channel><item><description>Breaking news&lt;br&gt;More</description></item>"
                   "</channel></rss>", 1).text,
              "Breaking news");
    // No text and no title: the message is walked but not taken.
    bool ok = true;
    RssMessage none = read("<rss><channel><title>C</title><item><link>u</link></item></channel></rss>", 1, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(none.walked);
    EXPECT_EQ(none.source, "C");
}

TEST(RssRead, ItemsBesideTheChannelAndEmptyChannels) {
    // RSS 1.0: items stand beside the channel, in the RSS namespace.
    RssMessage rdf = read("<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
                          "xmlns='http://purl.org/rss/1.0/'><channel><title>R</title></channel>"
                          "<item><title>It</title></item></rdf:RDF>",
                          1);
    EXPECT_EQ(rdf.text, "It");
    EXPECT_EQ(rdf.source, "R");
    bool ok = true;
    read("<rss><channel><title>x</title></channel></rss>", 1, &ok);
    EXPECT_FALSE(ok);
    read("<feed xmlns='http://www.w3.org/2005/Atom'><entry><title>a</title></entry></feed>", 1, &ok);
    EXPECT_FALSE(ok);
}

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) { out += s[i]; continue; }
        char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// What the reader must find, by file: "wellformed" and the named values.
std::map<std::string, std::map<std::string, std::string>> expectations() {
    std::map<std::string, std::map<std::string, std::string>> out;
    std::ifstream in(NDX_DATA("feedparser/expectations.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        auto parts = plat::split(line, '\t');
        if (parts.size() == 3) out[parts[0]][parts[1]] = unescape(parts[2]);
    }
    return out;
}

// The text a reader shows for an expected description: cut, line breaks as blanks, trimmed.
std::string shown(std::string s) {
    s = cutDescription(s);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return plat::trim(s);
}

// Files whose expectation is feedparser's own rewriting of the text, which a reader that
// shows the element's text as it stands does not do.
const std::set<std::string> kRewrittenByFeedparser = {
    "encoding/demoronize-1.xml",  // windows-1252 quotes mapped into Unicode
    "encoding/demoronize-2.xml",
    "encoding/demoronize-3.xml",
    "wellformed/rss/item_description_naked_markup.xml",  // markup stripped
    "wellformed/rss/item_description_not_a_doctype.xml",  // text escaped again as HTML
    "wellformed/rss/item_summary_and_description.xml",    // summary preferred to description
};

TEST(RssCorpus, FeedparserDocumentsOverLoopback) {
    feedtest::FeedServer server(NDX_DATA("feedparser"));
    ASSERT_TRUE(server.ok());
    const auto expect = expectations();
    ASSERT_GT(expect.size(), 600u);
    int parsed = 0, messages = 0, compared = 0;
    for (const auto& [file, values] : expect) {
        SCOPED_TRACE(file);
        ndx::feed::FetchLimits limits;
        limits.connectMs = 5000;
        limits.noDataMs = 5000;
        plat::net::HttpResponse r = ndx::feed::fetchUrl(server.url("/f/" + file), limits);
        ASSERT_TRUE(r.succeeded()) << r.errorText();
        plat::xml::Document doc;
        const bool loaded = ndx::feed::loadXmlBody(r.body, r.header("Content-Type").value_or(""), doc);
        const bool wellFormed = values.at("wellformed") == "1";
        // Documents that are not XML never give a message.
        if (!wellFormed) {
            // Only a transcoding by the HTTP charset may turn such bytes into XML.
            if (loaded) {
                EXPECT_TRUE(file.starts_with("encoding/")) << "parsed although ill-formed";
            }
            continue;
        }
        if (!loaded) {
            // Expat reads the declared encoding; the HTTP charset may legitimately refuse the bytes.
            EXPECT_TRUE(file.starts_with("encoding/") || file.starts_with("illformed/")) << "not loaded";
            continue;
        }
        ++parsed;
        RssMessage msg;
        const bool ok = readRssMessage(doc, 1, msg);
        const std::string root = doc.documentElement().localName();
        if (root == "feed") {
            EXPECT_FALSE(ok) << "an Atom document gave a message";
            continue;
        }
        if (ok) ++messages;
        if (auto t = values.find("feed_title"); t != values.end()) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(msg.title, plat::trim(t->second));
            ++compared;
        }
        if (auto t = values.find("feed_text"); t != values.end() && ok && !kRewrittenByFeedparser.count(file)) {
            // An expected description that the cutting rule empties shows the title instead.
            const std::string want = shown(t->second);
            EXPECT_EQ(msg.text, want.empty() ? msg.title : want);
            ++compared;
        }
        if (auto t = values.find("feed_source"); t != values.end() && ok) {
            EXPECT_EQ(msg.source, plat::trim(t->second));
            ++compared;
        }
    }
    EXPECT_GT(parsed, 250);
    EXPECT_GT(messages, 15);
    EXPECT_GT(compared, 10);
}

TEST(RssCorpus, OversizedBodyFails) {
    feedtest::FeedServer server(NDX_DATA("feedparser"));
    ASSERT_TRUE(server.ok());
    ndx::feed::FetchLimits limits;
    plat::net::HttpResponse r = ndx::feed::fetchUrl(server.url("/big"), limits);
    EXPECT_FALSE(r.succeeded() && r.status.ok());
    EXPECT_EQ(r.status.error, plat::net::NetError::TooLarge);
}

} // namespace
