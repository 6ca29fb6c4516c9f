/*
 * Pins down how a command list passes between memory and XML. Reading walks the command elements
 * of a program node and appends a record for each; writing adds a program element under a given
 * node with only some of the attributes. The last test chains the two through serialised text, so
 * a default applied on reading has to agree with an attribute left out on writing.
 */
#include <gtest/gtest.h>

#include "design/progparams.h"
#include "plat/xml/dom.h"

namespace {

plat::xml::Node Program(plat::xml::Document& doc, const char* xml) {
    // EXPECT rather than ASSERT, because a fatal assertion compiles only in a function that
    // returns void.
    EXPECT_TRUE(doc.loadXml(xml));
    return doc.documentElement();
}

TEST(ProgramParameters, ReadsCommandsInOrder) {
    plat::xml::Document doc;
    const auto node = Program(doc,
        "<program>"
        "<command function=\"_sys_run_prog_\" command=\"/usr/bin/tool\" params=\"-a b\" dir=\"/tmp\""
        " showtype=\"3\" waittoend=\"1\" waittime=\"5\" pluginid=\"\"/>"
        "<other function=\"ignored\"/>"
        "<command function=\"_music_track_next_\" waittoend=\"yes\"/>"
        "<command function=\"play\" pluginid=\"radio\" waittoend=\"2\" showtype=\"x\"/>"
        "</program>");
    _CProgParams p;
    p.m_commands.push_back({});  // reading appends to what is there
    p.ReadCommand(node, "/designs");
    // One record was there already and three command elements follow; the element named other adds
    // none, so 1 + 3 = 4.
    ASSERT_EQ(p.m_commands.size(), 4u);
    const _CCmdParams& a = p.m_commands[1];
    EXPECT_EQ(a.m_sFunction, "_sys_run_prog_");
    EXPECT_EQ(a.m_sCommand, "/usr/bin/tool");
    EXPECT_EQ(a.m_sParams, "-a b");
    EXPECT_EQ(a.m_sDir, "/tmp");
    EXPECT_EQ(a.m_nShowType, 3);
    EXPECT_EQ(a.m_bWaitToEnd, 1);
    EXPECT_EQ(a.m_nWaitTime, 5);
    const _CCmdParams& b = p.m_commands[2];
    EXPECT_EQ(b.m_sFunction, "_music_track_next_");
    // A missing showtype leaves 1, while the unreadable "x" of the next command gives 0. Of the
    // waittoend values tried here, "1" sets the flag; "yes" and "2" read as 0.
    EXPECT_EQ(b.m_nShowType, 1);
    EXPECT_EQ(b.m_bWaitToEnd, 0);
    const _CCmdParams& c = p.m_commands[3];
    EXPECT_EQ(c.m_sPluginId, "radio");
    EXPECT_EQ(c.m_bWaitToEnd, 0);
    EXPECT_EQ(c.m_nShowType, 0);
}

TEST(ProgramParameters, WritesOnlyWhatIsSet) {
    _CProgParams p;
    p.m_commands.resize(1);
    p.m_commands[0].m_sFunction = "_guide_";
    p.m_commands[0].m_sPluginId = "{5E1A}";
    plat::xml::Document doc;
    ASSERT_TRUE(doc.loadXml("<line/>"));
    p.Write(doc, doc.documentElement());
    const auto cmd = doc.documentElement().selectSingleNode("program/command");
    ASSERT_TRUE(cmd);
    const auto attrs = cmd.attributes();
    // The plug-in's id is always written: both programs read it back.
    ASSERT_EQ(attrs.size(), 6u);
    // command, params and dir are written although they are empty; the two wait attributes are
    // left out. The order counts too.
    const char* names[] = {"function", "command", "params", "dir", "pluginid", "showtype"};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(attrs[i].first, names[i]);
    EXPECT_EQ(cmd.attributeOr("pluginid"), "{5E1A}");
    EXPECT_EQ(cmd.attributeOr("showtype"), "1");
}

TEST(ProgramParameters, RoundTripThroughAProgramElement) {
    _CProgParams out;
    out.m_commands.resize(3);
    out.m_commands[0] = {"_sys_run_prog_", "/bin/true", "--x \"q\" <&>", "/home/u", "", 7, 1, 12};
    // Show type 0 differs from the 1 that reading assumes for a missing attribute, so it has to be
    // written out to survive.
    out.m_commands[1] = {"_menu_", "", "", "", "", 0, 0, 0};
    out.m_commands[2] = {"f", "c", "p", "d", "{9F16AFF1-97EF-4C88-8EEA-06499482A279}", -2, 1, -3};
    plat::xml::Document doc;
    ASSERT_TRUE(doc.loadXml("<line/>"));
    out.Write(doc, doc.documentElement());
    plat::xml::Document again;
    // Parsing the serialised text, not reusing the tree in memory, puts the quotes, angle brackets
    // and ampersand through escaping and back.
    ASSERT_TRUE(again.loadXml(doc.xml()));
    _CProgParams in;
    in.ReadCommand(again.documentElement().selectSingleNode("program"), "");
    ASSERT_EQ(in.m_commands.size(), out.m_commands.size());
    for (size_t i = 0; i < in.m_commands.size(); ++i) {
        const _CCmdParams& a = out.m_commands[i];
        const _CCmdParams& b = in.m_commands[i];
        EXPECT_EQ(a.m_sFunction, b.m_sFunction);
        EXPECT_EQ(a.m_sCommand, b.m_sCommand);
        EXPECT_EQ(a.m_sParams, b.m_sParams);
        EXPECT_EQ(a.m_sDir, b.m_sDir);
        EXPECT_EQ(a.m_sPluginId, b.m_sPluginId);
        EXPECT_EQ(a.m_nShowType, b.m_nShowType);
        EXPECT_EQ(a.m_bWaitToEnd, b.m_bWaitToEnd);
        EXPECT_EQ(a.m_nWaitTime, b.m_nWaitTime);
    }
}

}  // namespace
