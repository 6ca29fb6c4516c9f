// The element scripts of data panels against a view's panels: restyling, handing records,
// posting built-in commands, and what a malformed statement does to the rest.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "design/commands.h"
#include "design/elemscript.h"
#include "design/records.h"

namespace {

// Every callback records what a script asks for instead of carrying it out. They capture this, so
// a ScriptView must be built in place: the callbacks of a copy would still record into the
// original.
struct ScriptView {
    _CViewPanel view;
    std::vector<std::pair<int, int>> posted;
    std::vector<std::string> logged;
    std::vector<std::string> known;
    std::vector<std::string> loaded;
    CElementScriptHost host;

    ScriptView() {
        view.m_details.resize(2);
        view.m_details[0].m_sId = "a";
        view.m_details[0].m_texts.resize(2);
        view.m_details[1].m_sId = "b";
        // The views folder differs from the design folder below, which lets FillPictures tell
        // which of the two a picture name was resolved against.
        view.m_sSourceFile = "/designs/Blue/views/main.xml";
        host.lookupCommand = [](std::string_view w) { return LookupCommandId(w); };
        host.postCommand = [this](int id, int index) { posted.emplace_back(id, index); };
        host.log = [this](const std::string& line) { logged.push_back(line); };
        host.designFolder = [] { return std::string("/designs/Blue"); };
        // Any path yields a new 4 x 4 image, so no picture file has to exist and only the resolved
        // path matters.
        host.loadImage = [this](const std::string& path) {
            loaded.push_back(path);
            return std::make_unique<plat::Image>(4, 4);
        };
        host.addKnownImage = [this](const std::string& path) { known.push_back(path); };
    }
    _CBasicPanelStyle& A() { return view.m_details[0]; }
    _CBasicPanelStyle& B() { return view.m_details[1]; }
    void Run(std::string_view script, int index = 7, _CDataRec* rec = nullptr) {
        RunElementScript(&view, script, index, rec, host);
    }
};

TEST(ElementScript, RestylesPanelsAndPostsCommands) {
    ScriptView s;
    const int mainview = LookupCommandId("_mainview_");
    const int guide = LookupCommandId("_guide_");
    ASSERT_NE(mainview, 0);
    ASSERT_NE(guide, 0);
    // Blanks around a statement, the empty statement in ";;" and capitals are all accepted. The
    // unknown word and the run without its ")" post nothing, which leaves exactly two posts in
    // script order, each with the default index 7.
    s.Run(" a.text.size = 20 ; run(_mainview_) ;; RUN(_GUIDE_); run(_nosuchword_); run(_guide_ ");
    EXPECT_EQ(s.A().m_textStyle.m_nSize, 20);
    EXPECT_EQ(s.posted, (std::vector<std::pair<int, int>>{{mainview, 7}, {guide, 7}}));

    s.Run("a.filltype.type=hatch; a.filltype.color=10,20,300; a.filltype.colorend=5; a.filltype.alpha=128;"
          "a.filltype.hatchtype=3; a.filltype.direction=ver; b.filltype.direction=hor; a.border.width=4;"
          "a.border.color=1,2,3; a.fillshape.type=roundrect; a.fillshape.xoff=12; b.filltype.type=gradient");
    EXPECT_EQ(s.A().m_nFillType, 4);
    // Colour parts wrap at 256 rather than saturate, so 300 becomes 44.
    EXPECT_EQ(s.A().m_clrStart, plat::rgb(10, 20, 300 % 256));
    EXPECT_EQ(s.A().m_clrEnd, 0u);  // no comma: unchanged
    EXPECT_EQ(s.A().m_nAlpha, 128);
    EXPECT_EQ(s.A().m_nHatchType, 3);
    EXPECT_EQ(s.A().m_nDirection, 0);
    EXPECT_EQ(s.B().m_nDirection, 1);
    EXPECT_EQ(s.A().m_nBorderSize, 4);
    EXPECT_EQ(s.A().m_clrBorder, plat::rgb(1, 2, 3));
    EXPECT_EQ(s.A().m_nRoundRect, 1);
    EXPECT_EQ(s.A().m_xCorner.m_nValue, 12);
    EXPECT_EQ(s.B().m_nFillType, 1);

    // A number after "text" counts from 1, so text2 is m_texts[1]; plain "text" addresses the
    // panel's own m_textStyle instead. Flags take any nonzero number as true, as shadow=2 shows.
    s.Run("a.text2.color=9,8,7; a.text2.bold=1; a.text1.align=right; a.text.valign=bottom; a.text.font=Liberation Sans;"
          "a.text.italic=0; a.text.shadow=2");
    EXPECT_EQ(s.A().m_texts[1].m_clrText, plat::rgb(9, 8, 7));
    EXPECT_TRUE(s.A().m_texts[1].m_bBold);
    EXPECT_EQ(s.A().m_texts[0].m_nAlign, 2);
    EXPECT_EQ(s.A().m_textStyle.m_nVAlign, 2);
    EXPECT_EQ(s.A().m_textStyle.m_sFont, "Liberation Sans");
    EXPECT_TRUE(s.A().m_textStyle.m_bShadow);
    EXPECT_TRUE(s.logged.empty());
}

TEST(ElementScript, SetDataHandsTheRecord) {
    ScriptView s;
    _CDataRec rec;
    // The panels receive the address of rec, not a copy. The index 3 does not end up in
    // m_nDataParam, which stays 0.
    s.Run("a.setdata(); b.setdata()", 3, &rec);
    EXPECT_EQ(s.A().m_pDataRec, &rec);
    EXPECT_EQ(s.B().m_pDataRec, &rec);
    EXPECT_EQ(s.A().m_nDataParam, 0);
    // Without a record nothing changes, and the script goes on.
    s.Run("b.setdata(); a.text.size=9", 3, nullptr);
    EXPECT_EQ(s.B().m_pDataRec, &rec);
    EXPECT_EQ(s.A().m_textStyle.m_nSize, 9);
}

// Each script ends with "a.border.width=4": whether it ran tells what the statement before did.
TEST(ElementScript, MalformedAndEndingStatements) {
    struct Case {
        const char* first;
        // Whether the border statement after it still took effect.
        bool runsOn;
        bool logs;
    };
    // The element is looked up before the value is required: "zz.text.size" has no value either,
    // yet the script goes on because zz does not exist. For an existing element the "=" decides,
    // so "a.nosuch" ends the script while "a.nosuch=1" is passed over.
    const Case cases[] = {
        {".text.size=3", true, true},       // no element: logged, skipped
        {"a.text12.size=5", true, true},    // text 12 of 2: logged, skipped
        {"a.text3.size=5", true, true},     // text 3 of 2
        {"a.text.size", false, false},      // a property without a value ends the script
        {"a.nosuch", false, false},
        {"zz.text.size", true, false},      // a missing element does nothing
        {"a", true, false},                 // no "." does nothing
        {"a.nosuch=1", true, false},        // no row matches: nothing
    };
    for (const Case& c : cases) {
        // A new view for each case keeps the border width and log of one case from counting for
        // the next.
        ScriptView s;
        s.Run(std::string(c.first) + "; a.border.width=4");
        EXPECT_EQ(s.A().m_nBorderSize, c.runsOn ? 4 : 0) << c.first;
        EXPECT_EQ(!s.logged.empty(), c.logs) << c.first;
        // 16 is the size a style starts with, so no bad statement may fall back to the panel's own
        // style.
        EXPECT_EQ(s.A().m_textStyle.m_nSize, 16) << c.first;
    }
    // The two-digit index addresses text 12; its sub-property starts at the "." and so
    // matches nothing even when the text exists.
    ScriptView s;
    // With twelve texts the index is in range, so unlike in the table above nothing is logged.
    // Checking all sizes also shows that "text12" is not taken for text 1.
    s.A().m_texts.resize(12);
    s.Run("a.text12.size=5");
    EXPECT_TRUE(s.logged.empty());
    for (const _CTextStyle& t : s.A().m_texts) EXPECT_EQ(t.m_nSize, 16);
}

TEST(ElementScript, FillPictures) {
    ScriptView s;
    // A plain name is taken relative to the folder of the view's source file.
    s.Run("a.filltype.imagename=back.png");
    EXPECT_EQ(s.A().m_sImagePath, "/designs/Blue/views/back.png");
    EXPECT_TRUE(s.A().m_pImage);
    EXPECT_TRUE(s.A().m_pImage.owns());
    // After "@" a name without an extension gets ".jpg"; one that has an extension keeps it, and
    // "~" stands for the host's design folder.
    s.Run("a.filltype.imagename=@stars");
    EXPECT_EQ(s.A().m_sImagePath, "/designs/Blue/views/stars.jpg");
    s.Run("a.filltype.imagename=@~/images/moon.png");
    EXPECT_EQ(s.A().m_sImagePath, "/designs/Blue/images/moon.png");
    // Only the "@" names are reported as known images; back.png was loaded but is not among them.
    EXPECT_EQ(s.known, (std::vector<std::string>{"/designs/Blue/views/stars.jpg", "/designs/Blue/images/moon.png"}));
    EXPECT_EQ(s.loaded.size(), 3u);
}

}  // namespace
