/*
 * Exercises the DOM side of plat::xml: small documents are loaded, queried or changed through Node
 * handles, and compared with exact texts or saved bytes. A Document owns the tree and a Node is a
 * handle into it, so several tests hold handles across removals, replacements and a move of the
 * whole Document. Text inside the tree is UTF-8; a declared encoding matters when bytes are loaded
 * and again when the tree is saved. Further tests feed input that must be refused or cut down:
 * malformed text, external entities, runaway entity expansion and characters that XML cannot hold.
 */
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "plat/xml/sax.h"
#include "plat/xml/writer.h"

#include <gtest/gtest.h>

using namespace plat::xml;

namespace {

// A failed parse is recorded with EXPECT because ASSERT cannot be used in a function that returns
// a value. The caller therefore goes on with an empty document, and its later checks may fail as a
// consequence.
Document parsed(std::string_view text) {
    Document d;
    EXPECT_TRUE(d.loadXml(text)) << d.parseError().reason;
    return d;
}

// Turns a node list into "name=text" strings in the same order, so one comparison checks count,
// order and content: <channel>c1</channel> becomes "channel=c1".
std::vector<std::string> names(const std::vector<Node>& nodes) {
    std::vector<std::string> r;
    for (const Node& n : nodes)
        r.push_back(n.name() + "=" + n.text());
    return r;
}

} // namespace

// An ISO-8859-1 file with characters beyond ISO-8859-1 (as references) loads as UTF-8
// text and saves back in ISO-8859-1 with references, losing nothing.
TEST(XmlDom, Latin1DocumentRoundTripsWithoutLoss) {
    Document d;
    ASSERT_TRUE(d.load(NDX_DATA("latin1.xml"))) << d.parseError().reason;
    EXPECT_EQ(d.encoding(), "ISO-8859-1");
    Node root = d.documentElement();
    // The literal is split after \xAC because a hex escape takes in every hex digit that follows,
    // so "\xAC5" would be one oversized escape. The b of "bien" below would be swallowed in the
    // same way.
    const std::string ip = "caf\xC3\xA9 \xE2\x82\xAC" "5 \xF0\x9F\x93\xBA";
    const std::string name = "Tr\xC3\xA8s \xE2\x80\x9C" "bien\xE2\x80\x9D";
    EXPECT_EQ(root.selectSingleNode("ServerIPName").text(), ip);
    EXPECT_EQ(root.firstChildElement("Channel").attributeOr("name"), name);

    std::string saved = d.saveToString();
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0), 0u) << saved;
    // A character that fits in one byte is written raw (U+00E9 as E9), the others as decimal
    // references: U+20AC is 8364 and U+1F4FA is 128250.
    EXPECT_NE(saved.find("caf\xE9 &#8364;5 &#128250;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Tr\xE8s &#8220;bien&#8221;"), std::string::npos) << saved;
    // C3 is the UTF-8 lead byte of both accented letters used here, so finding it would mean that
    // UTF-8 had leaked into the output.
    EXPECT_EQ(saved.find('\xC3'), std::string::npos) << "UTF-8 bytes in an ISO-8859-1 file";

    Document again;
    // The saved bytes must load to the same texts and save to the same bytes again, so repeated
    // load and save cycles do not drift.
    ASSERT_TRUE(again.loadMemory(saved.data(), saved.size())) << again.parseError().reason;
    EXPECT_EQ(again.encoding(), "ISO-8859-1");
    // A path evaluated on the document starts with the name of the root element, while the path
    // used on root above was relative to it.
    EXPECT_EQ(again.selectSingleNode("TV/ServerIPName").text(), ip);
    EXPECT_EQ(again.selectSingleNode("TV/Channel/@name").text(), name);
    EXPECT_EQ(again.saveToString(), saved);
}

TEST(XmlDom, NewDocumentSavesWithoutDeclarationInUtf8) {
    Document d = parsed("<root/>");
    EXPECT_EQ(d.encoding(), "UTF-8");
    EXPECT_EQ(d.saveToString(), "<root/>\n");

    d.documentElement().setAttribute("a", "\xC3\xA9\xE2\x82\xAC");
    d.documentElement().appendElement("k").setText("\xF0\x9F\x93\xBA & <x>");
    // With a child element present the output is indented by two spaces a level, while the text of
    // <k> stays on its line. Only markup characters are escaped, since UTF-8 can hold the rest.
    EXPECT_EQ(d.saveToString(), "<root a=\"\xC3\xA9\xE2\x82\xAC\">\n  <k>\xF0\x9F\x93\xBA &amp; &lt;x&gt;</k>\n</root>\n");

    // An empty document built from nothing.
    Document e;
    EXPECT_TRUE(e.empty());
    ASSERT_TRUE(e.appendChild(e.createElement("TV")));
    EXPECT_EQ(e.saveToString(), "<TV/>\n");
}

// A declaration inserted before the root (as a downloaded document gets one) decides the
// encoding of the saved file; it is only accepted at the very start.
TEST(XmlDom, InsertedDeclarationSetsSaveEncoding) {
    Document d = parsed("<xtvd><s n=\"\xC3\xA9\xE2\x82\xAC\"/></xtvd>");
    Node late = d.createProcessingInstruction("xml", "version=\"1.0\"");
    EXPECT_FALSE(d.appendChild(late)) << "a declaration after the root";

    Node pi = d.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"ISO-8859-1\"");
    ASSERT_TRUE(d.insertBefore(pi, d.documentElement()));
    EXPECT_EQ(d.encoding(), "ISO-8859-1");
    // The same attribute now comes out in the declared encoding: U+00E9 as byte E9, and U+20AC,
    // which ISO-8859-1 lacks, as a reference.
    EXPECT_EQ(d.saveToString(),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<xtvd>\n  <s n=\"\xE9&#8364;\"/>\n</xtvd>\n");
    EXPECT_FALSE(d.insertBefore(d.createProcessingInstruction("xml", "version=\"1.0\""), pi)) << "a second one";

    // The declaration is removed like any other node, after which the encoding falls back to UTF-8
    // and the output starts with the root again.
    d.removeChild(pi);
    EXPECT_EQ(d.encoding(), "UTF-8");
    EXPECT_EQ(d.saveToString().rfind("<xtvd>", 0), 0u);
}

// Text handed to loadXml is UTF-8 whatever its declaration says (it is already decoded
// text); the declaration still decides how it is saved.
TEST(XmlDom, LoadXmlTextIsUtf8WhateverItDeclares) {
    Document d = parsed("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>");
    // If the declared ISO-8859-1 were applied while reading, the bytes C3 A9 would become two
    // characters instead of one.
    EXPECT_EQ(d.documentElement().text(), "\xC3\xA9");
    EXPECT_EQ(d.saveToString(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\xE9</a>\n");
}

TEST(XmlDom, SaveToPathWritesTheSavedBytes) {
    Document d = parsed("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x=\"\xC3\xA9\"/>");
    const std::string path = ndx::test::home() + "/saved.xml";
    ASSERT_TRUE(plat::writeFileAtomic(path, "old content that is longer than the new one"));
    ASSERT_TRUE(d.save(path));
    // Both ways of saving must give the same bytes. value_or turns a file that cannot be read into
    // a plain mismatch.
    EXPECT_EQ(plat::readFile(path).value_or(""), d.saveToString());
    // Missing folders are not created; the failure shows in the result.
    EXPECT_FALSE(d.save(ndx::test::home() + "/no/such/folder/x.xml"));
}

TEST(XmlDom, AttributesKeepTheirOrder) {
    Document d = parsed("<a z=\"1\" b=\"2\" m=\"3\"/>");
    Node a = d.documentElement();
    EXPECT_TRUE(a.setAttribute("b", "x"));   // in place
    EXPECT_TRUE(a.setAttribute("new", "4"));  // at the end
    EXPECT_TRUE(a.removeAttribute("z"));
    EXPECT_FALSE(a.removeAttribute("z"));
    // A space cannot be part of an XML name, so the call is refused and the attribute list stays
    // as it was.
    EXPECT_FALSE(a.setAttribute("bad name", "v"));
    using Attrs = std::vector<std::pair<std::string, std::string>>;
    // Traced: z b m becomes z b m new after the two writes, and removing z leaves b m new.
    EXPECT_EQ(a.attributes(), (Attrs{{"b", "x"}, {"m", "3"}, {"new", "4"}}));
    EXPECT_EQ(a.xml(), "<a b=\"x\" m=\"3\" new=\"4\"/>");

    EXPECT_FALSE(a.attribute("missing").has_value());
    EXPECT_EQ(a.attribute("m").value_or("?"), "3");
    EXPECT_TRUE(a.setAttribute("e", ""));
    // An empty value still counts as an attribute. The "?" default in the next check would show up
    // if the attribute were reported as absent.
    EXPECT_TRUE(a.hasAttribute("e"));
    EXPECT_EQ(a.attribute("e").value_or("?"), "");
    // Values are plain text: nothing in them is taken as markup or entity.
    EXPECT_TRUE(a.setAttribute("q", "&amp; <\"'>"));
    EXPECT_EQ(a.attributeOr("q"), "&amp; <\"'>");
}

// `text` as the DOM gives it: every descendant's text (CDATA and entities included,
// comments not), trimmed at both ends unless white space is preserved.
TEST(XmlDom, TextIsConcatenatedDescendantText) {
    const char* src = "<a>  x <b>y<!--c--></b><![CDATA[<z>]]> &amp;\n</a>";
    Document d = parsed(src);
    // The pieces are "  x ", "y", "<z>" and " &" with a line break. text() trims the two outer
    // ends only, so the space between x and y stays; rawText() trims nothing.
    EXPECT_EQ(d.documentElement().text(), "x y<z> &");
    EXPECT_EQ(d.documentElement().rawText(), "  x y<z> &\n");

    Document keep;
    keep.setPreserveWhiteSpace(true);
    ASSERT_TRUE(keep.loadXml(src));
    // With white space preserved, text() gives what rawText() gave above.
    EXPECT_EQ(keep.documentElement().text(), "  x y<z> &\n");

    // Setting the text replaces every child.
    Node a = d.documentElement();
    ASSERT_TRUE(a.setText("1 < 2"));
    EXPECT_EQ(a.xml(), "<a>1 &lt; 2</a>");
    // Empty text leaves the element without children, so it is written in the short form.
    EXPECT_TRUE(a.setText(""));
    EXPECT_EQ(a.xml(), "<a/>");
}

TEST(XmlDom, XPathSelectsLikeTheDom) {
    Document d = parsed(
        "<Settings><General x=\"7\"/>"
        "<interfaces><interface id=\"1\"/><interface id=\"2\"/></interfaces>"
        "<strings><string text=\"it's &quot;ok&quot;\">A</string><string text=\"plain\">B</string>"
        "<string text=\"it's\">C</string></strings>"
        "<deep><channel>c1</channel></deep><channel>c2</channel></Settings>");
    Node root = d.documentElement();

    Node x = d.selectSingleNode("Settings/General/@x");
    ASSERT_TRUE(x);
    EXPECT_EQ(x.type(), NodeType::Attribute);
    EXPECT_EQ(x.text(), "7");
    // An attribute found by XPath is a node of its own, and its parent() is the element that
    // carries it.
    EXPECT_EQ(x.parent().name(), "General");

    auto ifs = root.selectNodes("interfaces/interface");
    ASSERT_EQ(ifs.size(), 2u);
    EXPECT_EQ(ifs[1].attributeOr("id"), "2");
    // Absolute paths from any node, in document order.
    EXPECT_EQ(names(ifs[0].selectNodes("//channel")), (std::vector<std::string>{"channel=c1", "channel=c2"}));

    Node strings = root.firstChildElement("strings");
    // The keys are plain text. The first holds both kinds of quote, so it can match only through a
    // concat() expression; the other two fit in a single quoted literal.
    for (auto [key, want] : {std::pair{"it's \"ok\"", "A"}, {"plain", "B"}, {"it's", "C"}}) {
        Node s = strings.selectSingleNode("string[@text=" + xpathLiteral(key) + "]");
        ASSERT_TRUE(s) << key;
        EXPECT_EQ(s.text(), want) << key;
    }
    EXPECT_FALSE(strings.selectSingleNode("string[@text=" + xpathLiteral("none']|//*['") + "]"));

    EXPECT_TRUE(root.selectNodes("count(*)").empty()) << "not a node-set";
    EXPECT_TRUE(root.selectNodes("interfaces/[").empty()) << "invalid expression";
    EXPECT_FALSE(root.selectSingleNode("missing"));
}

TEST(XmlDom, XPathLiteralQuotesAnyText) {
    EXPECT_EQ(xpathLiteral("abc"), "'abc'");
    EXPECT_EQ(xpathLiteral(""), "''");
    EXPECT_EQ(xpathLiteral("it's"), "\"it's\"");
    // XPath 1.0 has no escape inside a literal, so text with both kinds of quote is cut at its
    // apostrophes and joined again: a'b"c gives 'a', then "'", then 'b"c'.
    EXPECT_EQ(xpathLiteral("a'b\"c"), "concat('a',\"'\",'b\"c')");
    // The empty pieces before the first and after the last apostrophe are left out of the concat()
    // arguments.
    EXPECT_EQ(xpathLiteral("'\"'"), "concat(\"'\",'\"',\"'\")");
}

TEST(XmlDom, SelectionNamespaces) {
    Document d = parsed("<s:Envelope xmlns:s=\"urn:soap\"><s:Body><r>1</r></s:Body></s:Envelope>");
    EXPECT_FALSE(d.selectSingleNode("q:Envelope/q:Body/r"));
    // The query's prefix q and the document's prefix s need not agree; they meet through the URI
    // urn:soap.
    ASSERT_TRUE(d.setSelectionNamespaces("xmlns:q='urn:soap'"));
    Node r = d.selectSingleNode("q:Envelope/q:Body/r");
    ASSERT_TRUE(r);
    // name() keeps the prefix written in the document, not the one used in the query.
    EXPECT_EQ(r.parent().name(), "s:Body");
    EXPECT_EQ(r.parent().localName(), "Body");
    // A binding has to be written as an xmlns declaration; a bare q='x' is refused.
    EXPECT_FALSE(d.setSelectionNamespaces("q='x'"));
}

TEST(XmlDom, TreeChanges) {
    Document d = parsed("<root><a/><c/></root>");
    Node root = d.documentElement();
    Node a = root.firstChildElement("a"), c = root.firstChildElement("c");

    Node b = d.createElement("b");
    ASSERT_TRUE(root.insertBefore(b, c));
    EXPECT_EQ(root.xml(), "<root><a/><b/><c/></root>");
    // Handles compare equal when they refer to the same node, here one reached by navigation and
    // one from createElement.
    EXPECT_EQ(a.nextSibling(), b);
    EXPECT_EQ(b.parent(), root);
    // The root's parent is the document node, not an empty handle.
    EXPECT_EQ(d.documentElement().parent(), d.node());

    // Two adjacent text nodes stay two nodes with working handles.
    Node t1 = d.createTextNode("x"), t2 = d.createTextNode("y");
    b.appendChild(t1);
    b.appendChild(t2);
    t1.setText("1");
    // Had the two texts been merged, setting t1 would have replaced the "y" as well, and t2 would
    // have lost its node.
    EXPECT_EQ(b.text(), "1y");
    EXPECT_EQ(b.childNodes().size(), 2u);

    // Moving, removing, replacing.
    ASSERT_TRUE(root.appendChild(a));
    // Appending a node that is already in the tree moves it, so a leaves the front and is not
    // duplicated.
    EXPECT_EQ(root.xml(), "<root><b>1y</b><c/><a/></root>");
    // removeChild returns the removed node. It has no parent now but can be inserted again, as the
    // replaceChild below does.
    ASSERT_EQ(root.removeChild(c), c);
    EXPECT_FALSE(c.parent());
    // The new node is the first argument and the replaced one the second; the replaced one is
    // returned.
    EXPECT_EQ(root.replaceChild(c, b), b);
    EXPECT_EQ(root.xml(), "<root><c/><a/></root>");
    EXPECT_EQ(b.text(), "1y") << "removed nodes stay usable";

    // Clones are deep and independent.
    Node copy = b.cloneNode(true);
    copy.firstChild().setText("2");
    EXPECT_EQ(copy.xml(), "<b>2y</b>");
    EXPECT_EQ(b.xml(), "<b>1y</b>");
    EXPECT_EQ(b.cloneNode(false).xml(), "<b/>");

    // Refusals: cycles, a second root, a foreign node, a reference that is no child.
    EXPECT_FALSE(a.appendChild(root));
    EXPECT_FALSE(a.appendChild(a));
    EXPECT_FALSE(d.appendChild(d.createElement("second")));
    EXPECT_FALSE(d.appendChild(d.createTextNode("t")));
    Document other = parsed("<o><p k=\"v\">t</p></o>");
    Node p = other.documentElement().firstChildElement();
    // p belongs to the other document, so it is refused here; importNode below makes a copy that d
    // accepts.
    EXPECT_FALSE(root.appendChild(p));
    EXPECT_FALSE(root.insertBefore(d.createElement("z"), p));

    // Import copies across documents.
    Node imported = d.importNode(p);
    ASSERT_TRUE(root.appendChild(imported));
    EXPECT_EQ(root.xml(), "<root><c/><a/><p k=\"v\">t</p></root>");
    EXPECT_EQ(imported.ownerDocument(), &d);
    EXPECT_EQ(p.ownerDocument(), &other);

    // Attribute nodes.
    Node attr = d.createAttribute("n", "1");
    ASSERT_TRUE(a.setAttributeNode(attr));
    EXPECT_EQ(a.attributeOr("n"), "1");
    EXPECT_FALSE(c.setAttributeNode(attr)) << "already on another element";
    // Attributes are not children, so an attribute node cannot be appended like one.
    EXPECT_FALSE(root.appendChild(attr));

    // Comments and instructions.
    root.appendChild(d.createComment("note"));
    root.appendChild(d.createProcessingInstruction("pi", "x=1"));
    EXPECT_EQ(root.lastChild().name(), "pi");
    EXPECT_EQ(root.lastChild().previousSibling().type(), NodeType::Comment);
    // Names are checked on creation, and a bad one gives an empty handle.
    EXPECT_FALSE(d.createElement("bad name"));
}

TEST(XmlDom, DocumentOwnershipMoves) {
    Document a = parsed("<a/>");
    Node root = a.documentElement();
    Document b(std::move(a));
    // The handle was taken before the move, yet it must name b as its document. The emptied a can
    // then be loaded again without touching b.
    EXPECT_EQ(root.ownerDocument(), &b);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(a.loadXml("<again/>"));
    EXPECT_EQ(b.documentElement().name(), "a");
}

TEST(XmlDom, MalformedInputReportsReasonAndLine) {
    struct Case {
        const char* text;
        int line;
    };
    for (Case c : {Case{"<a><b></a>", 1}, Case{"<a>\n\n<b x='1>\n</b></a>", 4}, Case{"<a/><b/>", 1},
                   Case{"", 1}, Case{"<a>\xFF\xFE</a>", 1}}) {
        // Starting from a loaded document makes the empty() check below prove that the old tree is
        // dropped.
        Document d = parsed("<previous/>");
        EXPECT_FALSE(d.loadXml(c.text)) << c.text;
        EXPECT_TRUE(d.parseError()) << c.text;
        EXPECT_FALSE(d.parseError().reason.empty()) << c.text;
        EXPECT_EQ(d.parseError().line, c.line) << c.text << ": " << d.parseError().reason;
        EXPECT_TRUE(d.empty()) << "a failed load leaves an empty document";
    }
    Document d;
    EXPECT_FALSE(d.load(ndx::test::home() + "/missing.xml"));
    // A file that cannot be opened is reported through parseError just like bad XML.
    EXPECT_TRUE(d.parseError());
    ASSERT_TRUE(d.loadXml("<ok/>"));
    EXPECT_FALSE(d.parseError()) << "a good load clears the error";
}

// External entities and DTDs are never fetched: neither the DOM nor the SAX reader
// shows the content of a local file that a document points at.
TEST(XmlSecurity, ExternalEntitiesAreNotResolved) {
    const std::string secret = ndx::test::home() + "/secret.txt";
    ASSERT_TRUE(plat::writeFileAtomic(secret, "TOPSECRET"));
    const std::string url = "file://" + secret;
    // The three forms are a general entity used in the text, a parameter entity used inside the
    // DTD, and an external DTD subset.
    const std::string docs[] = {
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r>text</r>",
        "<!DOCTYPE r SYSTEM \"" + url + "\"><r>&x;</r>",
    };
    for (const std::string& text : docs) {
        Document d;
        // Refusing the document and loading it without the content are both accepted; a loaded one
        // is searched in its markup and in its text.
        if (d.loadXml(text)) {
            EXPECT_EQ(d.xml().find("TOPSECRET"), std::string::npos) << text;
            EXPECT_EQ(d.documentElement().text().find("TOPSECRET"), std::string::npos) << text;
        }
        struct Collect : SaxHandler {
            std::string all;
            void characters(std::string_view t) override { all += t; }
        } h;
        SaxReader r;
        // The result is ignored because characters reported before a failure count as well.
        r.parseMemory(text, h);
        EXPECT_EQ(h.all.find("TOPSECRET"), std::string::npos) << text;
    }
}

// Nested entity declarations that expand without bound are refused instead of eating
// the machine when the text is read.
TEST(XmlSecurity, EntityExpansionBombIsRefused) {
    std::string dtd = "<!DOCTYPE b [<!ENTITY e0 \"0123456789\">";
    // Each level refers ten times to the one below: e0 has 10 characters, e1 expands to 100, and
    // e9 to 10^10, from a DTD of less than a kilobyte.
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            dtd += "&e" + std::to_string(i - 1) + ";";
        dtd += "\">";
    }
    const std::string bomb = dtd + "]><b>&e9;</b>";
    Document d;
    EXPECT_FALSE(d.loadXml(bomb));
    EXPECT_TRUE(d.parseError());
    // A handler without overrides is enough, since the outcome shows in the result of the parse.
    struct Nothing : SaxHandler {
    } h;
    SaxReader r;
    EXPECT_EQ(r.parseMemory(bomb, h), SaxResult::Failed);

    // Modest internal entities still work.
    Document ok = parsed("<!DOCTYPE b [<!ENTITY n \"Nuvadex\">]><b a=\"&n;\">&n; &n;</b>");
    EXPECT_EQ(ok.documentElement().text(), "Nuvadex Nuvadex");
    EXPECT_EQ(ok.documentElement().attributeOr("a"), "Nuvadex");
}

TEST(XmlDom, TextsXmlCannotHoldNeverMakeASavedFileUnreadable) {
    // The first literal is split so that the hex escapes end before b and c; the length 5 counts
    // a, 01, b, 1F and c.
    struct { std::string in, kept; } cases[] = {
        {std::string("a\x01" "b\x1F" "c", 5), "abc"},              // control characters dropped
        {"tab\tcr\rlf\n", "tab\tcr\rlf\n"},                          // the three allowed ones stay
        {"ok\xEF\xBF\xBF" "end", "okend"},                          // U+FFFF dropped
        {"caf\xE9", "caf\xC3\xA9"},                                 // a stray byte is ISO-8859-1
        {"euro \xE2\x82\xAC", "euro \xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        plat::xml::Document doc;
        ASSERT_TRUE(doc.loadXml("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><root/>"));
        plat::xml::Node root = doc.documentElement();
        // The text is tried as an attribute and as a text node because parsers treat them
        // differently: a bare tab or line end in an attribute value is read as a space, so it
        // comes back unchanged only if it was saved as a reference.
        root.setAttribute("v", c.in);
        root.appendChild(doc.createTextNode(c.in));
        plat::xml::Document back;
        const std::string bytes = doc.saveToString();
        ASSERT_TRUE(back.loadMemory(bytes.data(), bytes.size())) << c.kept;
        EXPECT_EQ(back.documentElement().attributeOr("v", "?"), c.kept);
        // rawText() is used because text() would trim the line break at the end.
        EXPECT_EQ(back.documentElement().rawText(), c.kept);
        // hand-written text: white space in attribute values is the writer's own business
        plat::xml::Document hand;
        ASSERT_TRUE(hand.loadXml("<r>" + plat::xml::escape(c.in) + "</r>"));
        // The carriage return reaches the parser bare, and XML reads a lone one as a line feed, so
        // the expected text is changed to match.
        EXPECT_EQ(hand.documentElement().rawText(), plat::replaceAll(c.kept, "\r", "\n"));
    }
}
