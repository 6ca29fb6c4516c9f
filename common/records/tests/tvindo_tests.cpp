/*
 * Checks how channels and programmes are written into XML documents and read back, working on
 * documents in memory without files or a clock. The round-trip tests write a sample record, read
 * it into another object and compare it with an expected copy, adjusted for fields that a read
 * skips or resets. Hand-made documents cover absent elements, split lists and stray elements. The
 * last test is separate and looks up channels in a line-up.
 */
#include <gtest/gtest.h>

#include "plat/xml/dom.h"
#include "records/records.h"
#include "samples.h"

using plat::xml::Document;
using plat::xml::Node;

namespace {

TEST(Tvindo, ChannelIntoEmptyDocument) {
    Document doc;
    // The document has no root yet, so the writer creates tvindo and puts a part element ahead of
    // the channel.
    sampleChannel().WriteXml(doc);
    Node root = doc.documentElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root.name(), "tvindo");
    auto kids = root.childElements();
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0].name(), "part");
    EXPECT_EQ(kids[0].text(), "0");
    EXPECT_EQ(kids[1].name(), "channel");
    std::vector<std::string> names;
    // Collected in document order, so a reordered attribute fails as well as a missing one.
    for (const auto& a : kids[1].attributes()) names.push_back(a.first);
    EXPECT_EQ(names, (std::vector<std::string>{"number", "entry", "inputtype", "inputnumber", "videocap",
                                               "minornumber", "id", "digitalid", "name", "othername",
                                               "affiliate", "image", "mapid", "profile", "digitalnumber",
                                               "subchannel", "programnumber"}));

    Document info;
    sampleChannel().WriteXml(info, {}, "recordedindo");
    // Called without a root name, yet it joins the existing recordedindo root. The three children
    // are part, channel and program, so no second root or part appears.
    sampleProgram().WriteXml(info);
    EXPECT_EQ(info.documentElement().name(), "recordedindo");
    EXPECT_EQ(info.documentElement().childElements().size(), 3u);
}

TEST(Tvindo, ChannelReadModes) {
    Document doc;
    const CChannelData written = sampleChannel();
    written.WriteXml(doc);

    CChannelData all;
    all.ReadXml(doc, {}, ChannelAttrs::All);
    EXPECT_EQ(all, written);

    // The shown attributes only: a line-up record keeps its own input values.
    CChannelData shown;
    // Values unlike the sample's, so that an unwanted overwrite by the default read mode would
    // show.
    shown.m_nEntry = 99;
    shown.m_sImage = "mine.png";
    shown.m_sMapId = "keep";
    shown.ReadXml(doc);
    CChannelData want = written;
    want.m_nEntry = 99;
    // shown was freshly made, so these three still hold their default of -1, where the document
    // has 1, 0 and 2.
    want.m_nInputType = want.m_nInputNumber = want.m_nVideoCap = -1;
    want.m_sImage = "mine.png";
    want.m_sMapId = "keep";
    want.m_sProfile = "";
    EXPECT_EQ(shown, want);

    // Without programnumber that field becomes 0; other absent attributes keep theirs.
    Document bare;
    ASSERT_TRUE(bare.loadXml("<tvindo><channel number=\"8\"/></tvindo>"));
    CChannelData c = sampleChannel();
    c.ReadXml(bare, {}, ChannelAttrs::All);
    CChannelData want2 = sampleChannel();
    // c began as the full sample, so the number read from the element and the program number are
    // the only differences expected.
    want2.m_nNumber = 8;
    want2.m_nProgramNumber = 0;
    EXPECT_EQ(c, want2);

    // No channel element, no root: nothing changes.
    Document empty;
    c.ReadXml(empty);
    EXPECT_EQ(c, want2);
}

TEST(Tvindo, ProgramRoundTripAndPartialReads) {
    Document doc;
    CProgData written = sampleProgram();
    written.m_sProgDesc = "  two  spaces kept  ";
    written.WriteXml(doc);
    std::string bytes = doc.saveToString();  // ISO-8859-1, as declared
    Document reread;
    // Reading from bytes tests the encoding too: in ISO-8859-1 the é is one byte, while the euro
    // sign can only be written as a character reference.
    ASSERT_TRUE(reread.loadMemory(bytes.data(), bytes.size()));
    CProgData back;
    back.ReadXml(reread);
    CProgData want = written;
    want.m_nIndex = back.m_nIndex;  // not part of the document
    EXPECT_EQ(back, want);

    // Empty lists still write their elements.
    CProgData none;
    Document d2;
    none.WriteXml(d2);
    Node p = d2.documentElement().firstChildElement("program");
    // Node converts to false when absent, so this proves that the element exists although it has
    // no children.
    ASSERT_TRUE(p.firstChildElement("genres"));
    ASSERT_TRUE(p.firstChildElement("crew"));
    std::vector<std::string> names;
    for (const Node& n : p.childElements()) names.push_back(n.name());
    EXPECT_EQ(names, (std::vector<std::string>{"title", "description", "subtitle", "rating", "mpaarating",
                                               "starrating", "series", "year", "runtime", "flags", "start",
                                               "end", "genres", "crew"}));

    // A program without title keeps the old title; without genres the list empties.
    Document partial;
    ASSERT_TRUE(partial.loadXml("<tvindo><program><flags>3</flags></program></tvindo>"));
    CProgData q = sampleProgram();
    q.ReadXml(partial);
    EXPECT_EQ(q.m_sProgName, written.m_sProgName);
    EXPECT_EQ(q.m_iFlags, 3);
    EXPECT_TRUE(q.m_arCategories.empty());
    EXPECT_TRUE(q.m_arCrew.empty());

    // Lists split over several containers, with comments, text and other elements between,
    // come back whole in document order; genres and members outside them are not read.
    Document split;
    ASSERT_TRUE(split.loadXml("<tvindo><genre>Stray</genre><program>"
                              "<genres><genre>News</genre><!-- c --><note>x</note><genre>Talk</genre></genres>"
                              "<crew><member><role>Actor</role><firstname>A</firstname></member></crew>"
                              "<genre>Loose</genre>"
                              "<genres>text<genre>Sport</genre><other><genre>Deep</genre></other></genres>"
                              "<crew><member><lastname>L</lastname></member><!-- c --><member/></crew>"
                              "</program></tvindo>"));
    CProgData s;
    s.ReadXml(split);
    // News and Talk come from the first genres element and Sport from the second. Stray lies
    // outside the program, Loose outside any genres element, and Deep one level too far down.
    EXPECT_EQ(s.m_arCategories, (std::vector<std::string>{"News", "Talk", "Sport"}));
    // An empty member element still yields an entry with three empty texts, so the count matches
    // the elements.
    EXPECT_EQ(s.m_arCrew, (std::vector<CProgCrew>{{"Actor", "A", ""}, {"", "", "L"}, {"", "", ""}}));
}

TEST(Tvindo, FailedBreakdownAndUnwritableCharacters) {
    CProgData p;
    p.m_start = -1;
    // The blank after \x07 ends the hex escape; a letter from a to f there would be read as one
    // more digit.
    p.m_sProgName = "bell\x07 and nul-free";
    Document doc;
    p.WriteXml(doc);
    Node prog = doc.documentElement().firstChildElement("program");
    EXPECT_EQ(prog.firstChildElement("start").text(), "00000000 -1:-1");
    // The end was never set and is 0, a valid time, unlike the -1 of the start.
    EXPECT_EQ(prog.firstChildElement("end").text(), "19700101 00:00");
    // A control character XML cannot hold is dropped instead of spoiling the document.
    Document again;
    std::string bytes = doc.saveToString();
    ASSERT_TRUE(again.loadMemory(bytes.data(), bytes.size()));
    CProgData back;
    back.ReadXml(again);
    EXPECT_EQ(back.m_sProgName, "bell and nul-free");
}

} // namespace

// Line-up look-ups: the first match wins, ids compare exactly, -1 when nothing matches.
TEST(LineupLookups, FindByNumberAndById) {
    CChannelTransArray a;
    auto add = [&a](int number, const char* id) {
        // The array owns its entries through unique_ptr, hence the move below.
        auto t = std::make_unique<CChannelTrans>();
        t->m_Channel.m_nNumber = number;
        t->m_Channel.m_sId = id;
        a.push_back(std::move(t));
    };
    add(7, "Channel7");
    add(12, "news");
    add(7, "Channel7-2");
    add(12, "News");
    EXPECT_EQ(a.FindChannel(7), 0);
    EXPECT_EQ(a.FindChannel(12), 1);
    EXPECT_EQ(a.FindChannel(99), -1);
    // A number of -1 means any channel number. The search passes over news at index 1 because case
    // counts.
    EXPECT_EQ(a.FindChannelByName("News", -1), 3);
    EXPECT_EQ(a.FindChannelByName("news"), 1);
    EXPECT_EQ(a.FindChannelByName("NEWS"), -1);
    // A given number must match as well as the id: the entry at index 2 has number 7, so asking
    // with 12 finds nothing.
    EXPECT_EQ(a.FindChannelByName("Channel7-2", 7), 2);
    EXPECT_EQ(a.FindChannelByName("Channel7-2", 12), -1);
    EXPECT_EQ(CChannelTransArray().FindChannel(0), -1);
    EXPECT_EQ(CChannelTransArray().FindChannelByName(""), -1);
}
