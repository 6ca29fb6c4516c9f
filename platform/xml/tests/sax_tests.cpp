/*
 * Runs SaxReader over files and memory with handlers that log their callbacks as strings, and
 * compares the logs. Recorder, the handler used most, gathers character data and flushes it at the
 * next start or end tag, so its log does not depend on how the parser splits text. The tests check
 * that both kinds of input give the same events, that a handler can stop a parse and be used
 * again, that faults carry a reason and a line, and that ISO-8859-1 input gives the events of its
 * UTF-8 counterpart.
 */
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/xml/sax.h"

#include <gtest/gtest.h>

using namespace plat::xml;

namespace {

// Logs the events; character data is gathered per element boundary because the parser
// may split it, and white space between elements is left out.
struct Recorder : SaxHandler {
    std::vector<std::string> events;
    std::string pending;
    std::string stopAt;  // local name of the element start that stops the parse
    int stopLine = 0;

    // Has to run before a start or end event is logged, or the text would appear after the tag
    // that ended it. White space only decides whether the text is logged; a text that is kept
    // keeps its outer blanks.
    void flush() {
        if (pending.find_first_not_of(" \t\r\n") != std::string::npos)
            events.push_back("text " + pending);
        pending.clear();
    }
    void startElement(std::string_view local, std::string_view prefix, const SaxAttributes& attrs) override {
        flush();
        std::string e = "start ";
        if (!prefix.empty())
            e.append(prefix).append(":");
        e.append(local);
        for (std::size_t i = 0; i < attrs.size(); ++i)
            e.append(" ").append(attrs.localName(i)).append("=").append(attrs.value(i));
        events.push_back(e);
        // The start is logged before the stop, so it is the last event of a stopped run. An empty
        // stopAt matches no element, because names are not empty. line() is read here since it is
        // 0 once the parse is over.
        if (local == stopAt) {
            stopLine = line();
            stop();
        }
    }
    void endElement(std::string_view local, std::string_view) override {
        flush();
        events.push_back("end " + std::string(local));
    }
    void characters(std::string_view text) override { pending += text; }
    // No flush is needed: after the root's end tag there can be no character data but white space.
    void endDocument() override { events.push_back("endDocument"); }
};

const std::vector<std::string> kGuideEvents = {
    "start tv date=20240101 generator-info-name=t",
    "start channel id=one.example",
    "start display-name lang=fr",
    "text Cha\xC3\xAEne & co",
    "end display-name",
    "end channel",
    "start programme start=20240101060000 +0100 channel=one.example",
    "start title",
    "text News <live>",
    "end title",
    "end programme",
    "start programme start=20240101070000 +0100 channel=one.example",
    "start title",
    "text Later",
    "end title",
    "end programme",
    "end tv",
    "endDocument",
};

} // namespace

TEST(XmlSax, FileAndMemoryGiveTheSameEvents) {
    Recorder fromFile;
    SaxReader reader;
    ASSERT_EQ(reader.parseFile(NDX_DATA("guide.xml"), fromFile), SaxResult::Completed) << reader.error().reason;
    EXPECT_EQ(fromFile.events, kGuideEvents);

    std::string bytes = plat::readFile(NDX_DATA("guide.xml")).value();
    Recorder fromMemory;
    ASSERT_EQ(reader.parseMemory(bytes, fromMemory), SaxResult::Completed);
    EXPECT_EQ(fromMemory.events, kGuideEvents);
}

TEST(XmlSax, StopsEarlyOnRequest) {
    Recorder h;
    h.stopAt = "programme";
    SaxReader reader;
    EXPECT_EQ(reader.parseFile(NDX_DATA("guide.xml"), h), SaxResult::Stopped);
    // The seven entries are the starts of tv, channel and display-name, the text, two ends, and
    // the start of the first programme.
    std::vector<std::string> want(kGuideEvents.begin(), kGuideEvents.begin() + 7);
    EXPECT_EQ(h.events, want) << "nothing after the stop, not even endDocument";
    EXPECT_EQ(h.stopLine, 5);
    EXPECT_EQ(h.line(), 0) << "no line outside a parse";

    // The same handler runs again to the end.
    h.events.clear();
    h.stopAt.clear();
    // Both the reader and the handler are used again, so the earlier stop request must not carry
    // over into this parse.
    EXPECT_EQ(reader.parseFile(NDX_DATA("guide.xml"), h), SaxResult::Completed);
    EXPECT_EQ(h.events.size(), kGuideEvents.size());
}

TEST(XmlSax, ErrorsFailWithReasonAndLine) {
    SaxReader reader;
    Recorder h;
    EXPECT_EQ(reader.parseMemory(std::string_view("<tv>\n<programme>\n</tv>"), h), SaxResult::Failed);
    EXPECT_EQ(reader.error().line, 3);
    EXPECT_FALSE(reader.error().reason.empty());
    EXPECT_TRUE(h.events.empty() || h.events.back() != "endDocument") << "no end after an error";

    Recorder m;
    EXPECT_EQ(reader.parseFile(ndx::test::home() + "/missing.xml", m), SaxResult::Failed);
    // Nothing was parsed, so the line is 0 and the reason names the file instead.
    EXPECT_EQ(reader.error().line, 0);
    EXPECT_NE(reader.error().reason.find("missing.xml"), std::string::npos);
    EXPECT_TRUE(m.events.empty());

    EXPECT_EQ(reader.parseMemory(std::string_view(""), m), SaxResult::Failed);
}

namespace {
// Each ISO-8859-1 byte is the code point of its value.
std::string latin1AsUtf8(std::string_view latin1) {
    std::string out;
    // The byte must be unsigned: where char is signed, E9 would be negative and pass the test for
    // values below 0x80.
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two bytes are enough for values up to FF. E9 gives C0 | 3 = C3 and 80 | 29 = A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
} // namespace

// A document declared ISO-8859-1 gives the same events as the same document written in
// UTF-8: every byte value, in text and attributes, across the reader's pieces, from a file
// and from memory, whatever spelling the declaration uses.
TEST(XmlSax, Latin1DocumentsReadAsTheirUtf8Twins) {
    std::string every;
    // This leaves 220 byte values: 20 to FF without 7F and the three that would need escaping. The
    // loop below cuts 40 bytes from it starting at 149 at the latest, so substr returns the full
    // length each time.
    for (int c = 0x20; c < 0x100; ++c)
        if (c != '<' && c != '&' && c != '"' && c != 0x7F)
            every += static_cast<char>(c);
    std::string body = "<tv>\n<channel id=\"" + every + "\"><display-name>" + every + "</display-name></channel>\n";
    // Long enough to cross the reader's look-ahead and its conversion pieces several times.
    for (int i = 0; i < 3000; ++i)
        body += "<programme n=\"" + std::to_string(i) + "\"><title>Caf\xE9 \xAB" + every.substr(i % 150, 40) +
                "\xBB</title></programme>\n";
    body += "</tv>\n";
    const std::string utf8Doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + latin1AsUtf8(body);

    SaxReader reader;
    Recorder expected;
    ASSERT_EQ(reader.parseMemory(std::string_view(utf8Doc), expected), SaxResult::Completed) << reader.error().reason;
    // Each programme gives five events, 15000 for the loop, so this guards against comparing two
    // nearly empty logs.
    ASSERT_GT(expected.events.size(), 9000u);

    const std::string file = ndx::test::home() + "/latin1-guide.xml";
    // The declarations vary the quotes, letter case, blanks around the equals sign, a line break
    // and the name of the encoding.
    for (std::string decl : {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                             "<?xml version='1.0' encoding = 'iso-8859-1' standalone='yes'?>",
                             "<?xml version=\"1.0\"\n encoding=\"latin1\"?>"}) {
        const std::string doc = decl + "\n" + body;
        Recorder fromMemory, fromFile;
        ASSERT_EQ(reader.parseMemory(std::string_view(doc), fromMemory), SaxResult::Completed)
            << decl << ": " << reader.error().reason;
        EXPECT_EQ(fromMemory.events, expected.events) << decl;
        ASSERT_TRUE(plat::writeFileAtomic(file, doc));
        ASSERT_EQ(reader.parseFile(file, fromFile), SaxResult::Completed) << decl << ": " << reader.error().reason;
        EXPECT_EQ(fromFile.events, expected.events) << decl;
    }

    // A fault is still told at its line.
    Recorder broken;
    EXPECT_EQ(reader.parseMemory(std::string_view("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<tv>\xE9\n"
                                                  "<programme>\xE9</tv>"),
                                 broken),
              SaxResult::Failed);
    EXPECT_EQ(reader.error().line, 3);
}

TEST(XmlSax, NamesWithPrefixesAndAttributeLookup) {
    struct H : SaxHandler {
        std::string seen;
        void startElement(std::string_view local, std::string_view prefix, const SaxAttributes& a) override {
            // The lookup goes by local name, so x:id is found as "id"; "-" marks an element
            // without one.
            seen.append(prefix).append("|").append(local).append("|").append(a.find("id").value_or("-")).append(";");
            // Namespace declarations are not counted as attributes: s:Envelope carries only
            // xmlns:s and adds no "p=" part.
            if (!a.empty())
                seen.append("p=").append(a.prefix(0)).append(";");
        }
        void processingInstruction(std::string_view target, std::string_view data) override {
            seen.append("?").append(target).append(" ").append(data).append(";");
        }
    } h;
    SaxReader reader;
    ASSERT_EQ(reader.parseMemory(std::string_view("<s:Envelope xmlns:s=\"urn:s\"><?go now?><s:Body x:id=\"7\" "
                                                  "xmlns:x=\"urn:x\"/><plain id=\"&#233;&amp;\"/></s:Envelope>"),
                                 h),
              SaxResult::Completed);
    EXPECT_EQ(h.seen, "s|Envelope|-;?go now;s|Body|7;p=x;|plain|\xC3\xA9&;p=;");
}
