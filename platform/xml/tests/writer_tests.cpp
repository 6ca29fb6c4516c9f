/*
 * Checks XML output as text: escape and encodeLatin1Escaped on single strings, and TextWriter on
 * whole documents compared byte by byte. TextWriter gathers UTF-8 while elements are opened and
 * closed; latin1 and saveLatin1 convert the result afterwards.
 */
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"

#include <gtest/gtest.h>

using namespace plat::xml;

TEST(XmlWriter, EscapeAndLatin1Encoding) {
    EXPECT_EQ(escape("Tom & Jerry's \"<show>\""), "Tom &amp; Jerry&apos;s &quot;&lt;show&gt;&quot;");
    // A reference already in the text is not recognised; its & is escaped again, so the text reads
    // back as it was given.
    EXPECT_EQ(escape("&amp;"), "&amp;amp;");
    EXPECT_EQ(escape("caf\xC3\xA9"), "caf\xC3\xA9");

    struct Case {
        const char* utf8;
        const char* latin1;
    };
    // Characters above FF become decimal references: U+1F600 is 128512. In the last case E9 is not
    // valid UTF-8 and stays the byte it is.
    for (Case c : {Case{"plain", "plain"}, Case{"caf\xC3\xA9", "caf\xE9"}, Case{"\xC3\xBF", "\xFF"},
                   Case{"5\xE2\x82\xAC", "5&#8364;"}, Case{"\xF0\x9F\x98\x80!", "&#128512;!"},
                   Case{"\xE9t\xE9", "\xE9t\xE9"}}) {
        EXPECT_EQ(encodeLatin1Escaped(c.utf8), c.latin1) << c.utf8;
    }
}

TEST(XmlWriter, ProducesExactBytes) {
    TextWriter w;
    w.declaration().startElement("links");
    w.startElement("link").attribute("name", "Tom & Jerry's \"<show>\"").attribute("rss", 1).endElement();
    w.startElement("group").attribute("id", "g");
    w.element("title", "caf\xC3\xA9 \xE2\x82\xAC").element("empty", "");
    // line() takes markup as it stands, so the caller adds the indentation.
    w.line(w.indentation() + "<raw x=\"1\" />");
    w.endElement();
    w.endElement();
    EXPECT_EQ(w.depth(), 0);
    const std::string want =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
        "<links>\r\n"
        "\t<link name=\"Tom &amp; Jerry&apos;s &quot;&lt;show&gt;&quot;\" rss=\"1\" />\r\n"
        "\t<group id=\"g\">\r\n"
        "\t\t<title>caf\xE9 &#8364;</title>\r\n"
        "\t\t<empty></empty>\r\n"
        "\t\t<raw x=\"1\" />\r\n"
        "\t</group>\r\n"
        "</links>\r\n";
    EXPECT_EQ(w.latin1(), want);
    // The two offsets agree because everything before this text is ASCII, one byte a character in
    // both encodings.
    EXPECT_EQ(w.utf8().find("caf\xC3\xA9 \xE2\x82\xAC"), want.find("caf\xE9")) << "kept as UTF-8 until encoded";

    const std::string path = ndx::test::home() + "/links.xml";
    ASSERT_TRUE(w.saveLatin1(path));
    EXPECT_EQ(plat::readFile(path).value_or(""), want);

    // What it writes reads back as written.
    Document d;
    ASSERT_TRUE(d.load(path)) << d.parseError().reason;
    EXPECT_EQ(d.selectSingleNode("links/link/@name").text(), "Tom & Jerry's \"<show>\"");
    EXPECT_EQ(d.selectSingleNode("links/group/title").text(), "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(XmlWriter, StyleIsTheCallersChoice) {
    // The style gives the line end, one step of indentation and the close of an empty element, in
    // that order.
    TextWriter w(TextWriter::Style{"\n", "  ", "/>"});
    w.startElement("a").startElement("b").attribute("n", -5).endElement().element("c", "x").endElement();
    EXPECT_EQ(w.utf8(), "<a>\n  <b n=\"-5\"/>\n  <c>x</c>\n</a>\n");
    w.clear();
    w.startElement("solo").endElement().endElement();  // a surplus end writes nothing
    EXPECT_EQ(w.utf8(), "<solo/>\n");
}
