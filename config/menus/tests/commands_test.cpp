// Commands.xml as the Menus page reads and writes it, and what the shell's frame makes of
// the files the page writes.
#include <gtest/gtest.h>

#include <functional>
#include <variant>

#include "app/mainframe.h"
#include "design/commandsfile.h"
#include "design/progparams.h"
#include "menus/MenuDesign.h"
#include "menus/MenuTables.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/xml/dom.h"

namespace {

// Menu XML is read into a _CMenuStyle, saved as Commands.xml in a folder under the test home and
// loaded again, so the checks can compare the menu in memory with the document on disk. A
// CMenusDesign is constructed before the page side reads a menu, because that reading goes through
// the design context's group table. The shell test hands the same file to a CMainFrame and back,
// with nothing but the file passing between the two. The last test starts from a truncated file
// and follows it from failed load to renamed copy.
std::string Folder(const std::string& name) {
    const std::string dir = plat::joinPath(ndx::test::home(), name);
    plat::makeFolders(dir);
    return dir;
}

// Reads a "menu" element through the page's design context (its group table).
void ReadMenu(_CMenuStyle& menu, const std::string& xml) {
    plat::xml::Document doc;
    // A fatal assertion leaves this helper but not the test that called it, so after a parse
    // failure the caller carries on with the menu unchanged.
    ASSERT_TRUE(doc.loadXml(xml)) << xml;
    menu.ReadStyle(doc.documentElement(), ".", nullptr, 0);
}

// Writes the menu as Commands.xml of dir and gives the file's document.
std::unique_ptr<plat::xml::Document> Write(_CMenuStyle& menu, const std::string& dir) {
    // EXPECT is used because gtest's ASSERT macros need a function returning void. A failure is
    // recorded and the caller still gets a document, possibly an empty one, never a null pointer.
    EXPECT_TRUE(WriteCommandsFile(dir, menu));
    auto doc = std::make_unique<plat::xml::Document>();
    EXPECT_EQ(LoadCommandsFile(dir, *doc), CommandsLoad::Loaded);
    return doc;
}

// Gives null when the line's target holds another alternative or an empty pointer. The line keeps
// ownership, so the result must not outlive it or a change of its target.
_CProgParams* Program(_CMenuLine& line) {
    auto* p = std::get_if<std::unique_ptr<_CProgParams>>(&line.m_pTarget);
    return p ? p->get() : nullptr;
}

// Works like Program for the other alternative: a line's target is a program or a sub-menu, never
// both at once, and the pointer still belongs to the line.
_CMenuStyle* SubMenu(_CMenuLine& line) {
    auto* m = std::get_if<std::unique_ptr<_CMenuStyle>>(&line.m_pTarget);
    return m ? m->get() : nullptr;
}

TEST(CommandsFile, ReadingAndWritingCases) {
    CMenusDesign context;  // the page's frame: no design loaded
    // One row of the table: the trace text shown on failure, the XML placed inside a menu element,
    // and a check that receives the menu after the save together with the reloaded document.
    struct Case {
        const char* what;
        const char* lines;
        std::function<void(_CMenuStyle&, plat::xml::Document&)> check;
    };
    const Case cases[] = {
        {"a line with nothing is dropped; a lone submenu starts a menu",
         "<menuline/><menuline><submenu/></menuline>",
         [](_CMenuStyle& m, plat::xml::Document& out) {
             // An ASSERT inside a check ends that lambda alone; the loop goes on with the next
             // case.
             ASSERT_EQ(m.m_lines.size(), 1u);
             EXPECT_EQ(m.m_lines[0]->m_nGroup, kKindSubMenu);
             EXPECT_EQ(out.selectNodes("//menuline").size(), 1u);
             _CMenuStyle again;
             // The saved root is a commands element, so the menu has to be taken as its child
             // before ReadStyle can read it.
             again.ReadStyle(out.documentElement().firstChildElement("menu"), ".", nullptr, 0);
             ASSERT_EQ(again.m_lines.size(), 1u);
             EXPECT_EQ(again.m_lines[0]->m_sFunction, "_menu_start_");
         }},
        {"group names are exact: Movies gets its module, movies is a system line",
         "<menuline text=\"A\" module=\"Movies\"/><menuline text=\"B\" module=\"movies\"/>"
         "<menuline text=\"C\" module=\"Custom Function\"/>",
         [](_CMenuStyle& m, plat::xml::Document&) {
             ASSERT_EQ(m.m_lines.size(), 3u);
             // The match is case-sensitive: "Movies" is group 0 and is given _movies_, while
             // "movies" matches no group, falls to the system kind and gets no function.
             EXPECT_EQ(m.m_lines[0]->m_nGroup, 0);
             EXPECT_EQ(m.m_lines[0]->m_sFunction, "_movies_");
             EXPECT_EQ(m.m_lines[1]->m_nGroup, kKindSystem);
             EXPECT_EQ(m.m_lines[1]->m_sFunction, "");
             EXPECT_EQ(m.m_lines[2]->m_nGroup, kKindCustomFunction);
             EXPECT_EQ(m.m_lines[2]->m_sFunction, "");
         }},
        {"a sub-menu line is written without its command and read back with _menu_start_",
         "<menuline text=\"More\" function=\"_whatever_\"><submenu title=\"T\">"
         "<menuline text=\"In\" module=\"Music\"/></submenu></menuline>",
         [](_CMenuStyle& m, plat::xml::Document& out) {
             ASSERT_EQ(m.m_lines.size(), 1u);
             EXPECT_EQ(m.m_lines[0]->m_sFunction, "");  // emptied by the save
             const auto line = out.selectSingleNode("//menu/menuline");
             // The fallback "x" would come back if the attribute were absent, so an empty result
             // proves that function is written, with an empty value.
             EXPECT_EQ(line.attributeOr("function", "x"), "");
             const auto sub = line.selectSingleNode("submenu");
             ASSERT_TRUE(sub);
             EXPECT_EQ(sub.attributeOr("title"), "T");
             // The input gave the submenu a title and nothing else, yet these three attributes
             // must be present in the saved element.
             for (const char* a : {"designfile", "designview", "secdesignview"}) EXPECT_TRUE(sub.attribute(a)) << a;
             _CMenuStyle again;
             again.ReadStyle(out.documentElement().firstChildElement("menu"), ".", nullptr, 0);
             ASSERT_EQ(again.m_lines.size(), 1u);
             EXPECT_EQ(again.m_lines[0]->m_sFunction, "_menu_start_");
             ASSERT_TRUE(SubMenu(*again.m_lines[0]));
             EXPECT_EQ(SubMenu(*again.m_lines[0])->m_lines[0]->m_sFunction, "_music_");
         }},
        {"wait attributes are written only when set",
         "<menuline text=\"P\" module=\"System\"><program>"
         "<command function=\"_sys_run_prog_\" command=\"/bin/x\" waittoend=\"0\" waittime=\"0\"/>"
         "<command function=\"_back_\" waittoend=\"1\" waittime=\" -3s\" showtype=\"+6\"/>"
         "</program></menuline>",
         [](_CMenuStyle& m, plat::xml::Document& out) {
             const auto cmds = out.selectNodes("//command");
             ASSERT_EQ(cmds.size(), 2u);
             // Zero counts as not set: the input spelled out waittoend and waittime as "0", and
             // the save leaves both out.
             EXPECT_FALSE(cmds[0].attribute("waittoend"));
             EXPECT_FALSE(cmds[0].attribute("waittime"));
             EXPECT_EQ(cmds[1].attributeOr("waittoend"), "1");
             // Numbers are read leniently and written plainly: " -3s" loses its leading blank and
             // its trailing letter and becomes -3, and "+6" becomes 6.
             EXPECT_EQ(cmds[1].attributeOr("waittime"), "-3");
             EXPECT_EQ(cmds[1].attributeOr("showtype"), "6");
             _CProgParams* p = Program(*m.m_lines[0]);
             ASSERT_TRUE(p);
             // Program returns a bare pointer into the line, hence the ASSERT before it is used.
             // The attributes missing from the file are still zero in memory.
             EXPECT_EQ(p->m_commands[0].m_bWaitToEnd, 0);
             EXPECT_EQ(p->m_commands[0].m_nWaitTime, 0);
         }},
        {"rightmenu is read as the line's menu and written as menu; leftmenu stays",
         "<menuline text=\"R\" module=\"Music\"><rightmenu direction=\"hor\"><menuline text=\"x\" module=\"Photos\"/>"
         "</rightmenu><leftmenu/></menuline>",
         [](_CMenuStyle& m, plat::xml::Document& out) {
             // The rightmenu element lands in m_pSubMenu, which is separate from the m_pTarget
             // that a submenu element fills. Its direction "hor" becomes m_bHorizontal 1.
             ASSERT_TRUE(m.m_lines[0]->m_pSubMenu);
             EXPECT_EQ(m.m_lines[0]->m_pSubMenu->m_bHorizontal, 1);
             EXPECT_TRUE(out.selectSingleNode("//menuline/menu[@direction='hor']/menuline"));
             EXPECT_FALSE(out.selectSingleNode("//rightmenu"));
             EXPECT_TRUE(out.selectSingleNode("//menuline/leftmenu"));
         }},
        {"attributes in order; id, style and empty positions",
         "<menuline id=\"d1\" style=\"s\" text=\"T\" module=\"Plugin\" moduleid=\"{A}\" left=\"10%\" "
         "align=\"right\" valign=\"middle\"><plugin/></menuline>",
         [](_CMenuStyle& m, plat::xml::Document& out) {
             EXPECT_EQ(m.m_lines[0]->m_nGroup, kKindPlugin);
             // The input names no function; the line gets _plg_start_ from being a plug-in line.
             EXPECT_EQ(m.m_lines[0]->m_sFunction, "_plg_start_");
             const auto line = out.selectSingleNode("//menuline");
             std::vector<std::string> names;
             for (const auto& a : line.attributes()) names.push_back(a.first);
             const std::vector<std::string> want = {"id", "style", "module", "moduleid", "text", "function",
                                                    "left", "align", "valign"};
             // The input has text before module, but the save puts it after moduleid and adds
             // function. The comparison is exact, so a surplus attribute or a changed order fails
             // it too.
             EXPECT_EQ(names, want);
             EXPECT_EQ(line.attributeOr("align"), "right");
             EXPECT_EQ(line.attributeOr("valign"), "middle");
             EXPECT_TRUE(line.selectSingleNode("plugin"));
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _CMenuStyle menu;
        ReadMenu(menu, std::string("<menu>") + c.lines + "</menu>");
        // The running number gives each case its own folder, cases/0, cases/1 and so on, so no
        // case can load a file left by another.
        const std::string dir = Folder("cases/" + std::to_string(n++));
        // The save comes before the check on purpose, since it changes the menu itself: the
        // sub-menu case expects m_sFunction to be emptied by then.
        auto out = Write(menu, dir);
        c.check(menu, *out);
    }
}

TEST(CommandsFile, ButtonImagesAndTheTransparentRoot) {
    CMenusDesign context;
    _CMenuStyle menu;
    ReadMenu(menu, "<menu><filltype type=\"solid\" color=\"1,2,3\"/><menuline text=\"A\" module=\"Music\"/></menu>");
    // "solid" is read as fill type 0, so the "transparent" found in the saved file further down
    // comes from the save and not from the input.
    EXPECT_EQ(menu.m_nFillType, 0);
    _CMenuLine& line = *menu.m_lines[0];
    // The middle image has no name. The save skips it and numbers the rest without a gap, so the
    // image at index 2 is written as image2, not image3.
    line.m_button.m_images.resize(3);
    line.m_button.m_images[0].m_sImageName = "a.png";
    line.m_button.m_images[2].m_sImageName = "c.png";
    line.m_selButton.m_images.resize(1);  // no path: no "selbutton"
    const std::string dir = Folder("images");
    auto out = Write(menu, dir);
    const auto button = out->selectSingleNode("//menuline/button");
    ASSERT_TRUE(button);
    std::vector<std::string> names;
    // Joining tag name and file name puts numbering, order and content into one comparison; an
    // empty image element would show up as an extra entry.
    for (plat::xml::Node c = button.firstChild(); c; c = c.nextSibling())
        names.push_back(c.name() + "=" + c.attributeOr("imagename"));
    EXPECT_EQ(names, (std::vector<std::string>{"image1=a.png", "image2=c.png"}));
    EXPECT_FALSE(out->selectSingleNode("//menuline/selbutton"));
    EXPECT_EQ(out->selectSingleNode("/commands/menu/filltype").attributeOr("type"), "transparent");
    // No declaration, no line breaks between elements.
    const std::string text = *plat::readFile(CommandsFilePath(dir));
    // rfind with start position 0 can match at the very beginning alone, so a result of 0 means
    // the text starts with this string.
    EXPECT_EQ(text.rfind("<commands>", 0), 0u) << text;
    EXPECT_EQ(text.find("\n<"), std::string::npos) << text;
}

// What the page writes, the shell's frame reads as the same menu, plug-in ids included.
TEST(CommandsFile, TheShellReadsWhatThePageWrites) {
    const std::string dir = Folder("shell");
    {
        // The inner block destroys the page's context and menu before the shell's frame exists, so
        // what the shell knows must have come from the file.
        CMenusDesign context;
        _CMenuStyle menu;
        // The four lines cover a built-in module, a program with two commands, a sub-menu and a
        // plug-in, so each kind of target goes through the file once.
        ReadMenu(menu,
                 "<menu>"
                 "<menuline id=\"m\" text=\"Films\" module=\"Movies\"/>"
                 "<menuline text=\"News\" module=\"System\"><program>"
                 "<command function=\"ShowNews\" params=\"a;b\" pluginid=\"{5E1A}\"/>"
                 "<command function=\"_sys_run_prog_\" command=\"/bin/true\" dir=\"/tmp\" showtype=\"3\"/>"
                 "</program></menuline>"
                 "<menuline text=\"More\" module=\"\"><submenu title=\"More\">"
                 "<menuline text=\"Radio\" module=\"Net Radio\"/></submenu></menuline>"
                 "<menuline text=\"Weather\" module=\"Plugin\" moduleid=\"{77}\"><plugin/></menuline>"
                 "</menu>");
        ASSERT_EQ(menu.m_lines.size(), 4u);
        ASSERT_TRUE(WriteCommandsFile(dir, menu));
    }
    CMainFrame frame;
    // The folder has to be set before LoadCommandsXml, which looks for Commands.xml there.
    frame.m_sDataFolder = dir;
    frame.LoadCommandsXml();
    const _CMenuStyle& shell = frame.m_CmdMenu;
    ASSERT_EQ(shell.m_lines.size(), 4u);
    EXPECT_EQ(shell.m_lines[0]->m_sId, "m");
    EXPECT_EQ(shell.m_lines[0]->m_sFunction, "_movies_");
    _CProgParams* prog = Program(*shell.m_lines[1]);
    ASSERT_TRUE(prog);
    ASSERT_EQ(prog->m_commands.size(), 2u);
    EXPECT_EQ(prog->m_commands[0].m_sFunction, "ShowNews");
    EXPECT_EQ(prog->m_commands[0].m_sParams, "a;b");
    EXPECT_EQ(prog->m_commands[0].m_sPluginId, "{5E1A}");
    EXPECT_EQ(prog->m_commands[1].m_sCommand, "/bin/true");
    EXPECT_EQ(prog->m_commands[1].m_nShowType, 3);
    // The shell's group numbers are spelled out here: 9 for the sub-menu line and 12 for the
    // plug-in line. The sub-menu line had no function in the input, and the shell supplies
    // _menu_start_.
    EXPECT_EQ(shell.m_lines[2]->m_nGroup, 9);
    EXPECT_EQ(shell.m_lines[2]->m_sFunction, "_menu_start_");
    ASSERT_TRUE(SubMenu(*shell.m_lines[2]));
    EXPECT_EQ(SubMenu(*shell.m_lines[2])->m_lines[0]->m_sText, "Radio");
    EXPECT_EQ(shell.m_lines[3]->m_nGroup, 12);
    EXPECT_EQ(shell.m_lines[3]->m_sModuleId, "{77}");
    EXPECT_EQ(shell.m_lines[3]->m_sFunction, "_plg_start_");

    // The shell writes it back (a design switch): the plug-in id is still there for the page.
    ASSERT_TRUE(WriteCommandsFile(dir, frame.m_CmdMenu));
    // Reading as the page again needs a design context of its own, since the first one ended with
    // its block.
    CMenusDesign context;
    plat::xml::Document doc;
    ASSERT_EQ(LoadCommandsFile(dir, doc), CommandsLoad::Loaded);
    _CMenuStyle page;
    page.ReadStyle(doc.documentElement().firstChildElement("menu"), ".", nullptr, 0);
    ASSERT_EQ(page.m_lines.size(), 4u);
    ASSERT_TRUE(Program(*page.m_lines[1]));
    EXPECT_EQ(Program(*page.m_lines[1])->m_commands[0].m_sPluginId, "{5E1A}");
    EXPECT_EQ(page.m_lines[3]->m_nGroup, kKindPlugin);
}

TEST(CommandsFile, UnreadableFileIsKeptAside) {
    const std::string dir = Folder("bad");
    // Neither element is closed, so the file exists but cannot be parsed, which is a different
    // result from a missing file.
    ASSERT_TRUE(plat::writeFileAtomic(CommandsFilePath(dir), "<commands><menu>"));
    plat::xml::Document doc;
    std::string reason;
    EXPECT_EQ(LoadCommandsFile(dir, doc, &reason), CommandsLoad::Unreadable);
    EXPECT_FALSE(reason.empty());
    const std::string kept = KeepBadCommandsFile(dir);
    ASSERT_FALSE(kept.empty());
    // The part after "bad-" is left open, so just the start of the name is compared.
    EXPECT_EQ(plat::fileName(kept).rfind("Commands.xml.bad-", 0), 0u);
    EXPECT_EQ(*plat::readFile(kept), "<commands><menu>");
    // Missing, rather than Unreadable, shows that the bad file was moved away and not merely
    // copied, which leaves the name free for a new file.
    EXPECT_EQ(LoadCommandsFile(dir, doc), CommandsLoad::Missing);
}

}  // namespace
