// Edge cases of style records, panels and views and their size expressions, read through
// the design engine as every design is.
#include <gtest/gtest.h>

#include <string>

#include "app/mainframe.h"
#include "design/expression.h"
#include "design/records.h"
#include "plat/xml/dom.h"

namespace {

// Loads the XML into the caller's document and returns its root. A parse error is reported with
// the text but does not stop the test, as ASSERT can't be used in a function that returns a value.
plat::xml::Node EdgeElement(plat::xml::Document& doc, const std::string& xml) {
    EXPECT_TRUE(doc.loadXml(xml)) << xml;
    return doc.documentElement();
}

// A frame with two named text styles and one panel style for elements to refer to by their style
// attribute. It is never passed to the readers, yet they find the styles in it, so a test has to
// create it before reading and keep it alive.
struct EdgeFrame : CMainFrame {
    EdgeFrame() {
        auto coloured = std::make_unique<_CTextStyle>();
        coloured->m_sName = "coloured";
        coloured->m_clrText = plat::rgb(0, 0, 9);
        // The mask says which values a style supplies. This one gives a colour and no size;
        // "plain" below is the reverse.
        coloured->m_nSetMask = TS_COLOR;
        m_arTextStyles.push_back(std::move(coloured));
        auto plain = std::make_unique<_CTextStyle>();
        plain->m_sName = "plain";
        plain->m_nSize = 30;
        plain->m_nSetMask = TS_SIZE;
        m_arTextStyles.push_back(std::move(plain));
        plat::xml::Document doc;
        auto tmpl = std::make_unique<_CViewPanel>();
        tmpl->ReadView(EdgeElement(doc, "<style name='boxed'><filltype type='solid' color='1,2,3' alpha='99'/>"
                                    "<border width='3' color='4,5,6'/></style>"),
                       "/d", 1);
        m_arPanelStyles.push_back(std::move(tmpl));
    }
};

TEST(DesignEdges, TextStylesAndOptions) {
    EdgeFrame f;
    plat::xml::Document doc;
    _CTextStyle named;
    named.Read(EdgeElement(doc, "<t color='1,1,1' style='coloured'/>"));
    // The named style wins over the colour written on the element itself.
    EXPECT_EQ(named.m_clrText, plat::rgb(0, 0, 9));
    EXPECT_TRUE(named.m_nSetMask & TS_COLOR);
    // A named style without a colour: the element's colour stays, its bit does not.
    _CTextStyle without;
    without.Read(EdgeElement(doc, "<t color='1,1,1' style='plain'/>"));
    EXPECT_EQ(without.m_clrText, plat::rgb(1, 1, 1));
    EXPECT_FALSE(without.m_nSetMask & TS_COLOR);
    EXPECT_EQ(without.m_nSize, 30);

    _CTextStyle empty;
    empty.Read(EdgeElement(doc, "<t size=''/>"));
    // An empty attribute counts as not given: the size stays at its default and its bit stays
    // clear.
    EXPECT_EQ(empty.m_nSize, 16);
    EXPECT_FALSE(empty.m_nSetMask & TS_SIZE);

    _COptionStyle option;
    option.ReadOption(EdgeElement(doc, "<option1><border width='2' color='1,2,3'/><filltype type='solid' color='1,2,3'/>"
                                   "<text1 size='9'/><text3 size='7'/></option1>"),
                      "/d");
    // An option takes no fill or border from its element, so both keep their unset values.
    EXPECT_EQ(option.m_nFillType, -1);
    EXPECT_EQ(option.m_nBorderSize, 0);
    ASSERT_EQ(option.m_texts.size(), 1u);  // no text2: the third is not read
    EXPECT_EQ(option.m_texts[0].m_nSize, 9);
}

TEST(DesignEdges, PanelsAndViews) {
    EdgeFrame f;
    plat::xml::Document doc;
    _CViewPanel v;
    v.ReadView(EdgeElement(doc, "<view module='_x_'><details title='a'/><details2 title='c'/></view>"), "/d", 0);
    // The number in the tag fixes the place: "details" is 0 and "details2" is 2, and the gap at 1
    // is filled with an untitled entry. Numbered texts differ, as reading them stops at a gap.
    ASSERT_EQ(v.m_details.size(), 3u);
    EXPECT_EQ(v.m_details[0].m_sTitle, "a");
    EXPECT_EQ(v.m_details[1].m_sTitle, "");
    EXPECT_EQ(v.m_details[2].m_sTitle, "c");

    _CBasicPanelStyle base;
    base.ReadPanel(EdgeElement(doc, "<p><text1 size='11'/><text2 size='12'/><text3 size='13'/></p>"), "/d", nullptr, false);
    _CBasicPanelStyle refined;
    refined.CopyFrom(base);
    // Refining a copy changes the texts it names and keeps the rest. Here the missing text1 does
    // not end the reading.
    refined.ReadPanel(EdgeElement(doc, "<p><text2 size='20'/></p>"), "/d", nullptr, true);
    ASSERT_EQ(refined.m_texts.size(), 3u);
    EXPECT_EQ(refined.m_texts[0].m_nSize, 11);
    EXPECT_EQ(refined.m_texts[1].m_nSize, 20);
    EXPECT_EQ(refined.m_texts[2].m_nSize, 13);

    _CBasicPanelStyle cells;
    cells.ReadPanel(EdgeElement(doc, "<p><celltype1/><celltype3/></p>"), "/d", nullptr, false);
    // celltype2 is missing, so celltype3 is not reached.
    EXPECT_EQ(cells.m_cellTypes.size(), 1u);

    // A panel's own fill wins over its style's; what it does not give comes from the style.
    _CBasicPanelStyle styled;
    styled.ReadPanel(EdgeElement(doc, "<p style='boxed'><filltype type='solid' color='9,9,9'/></p>"), "/d", nullptr, false);
    EXPECT_EQ(styled.m_clrStart, plat::rgb(9, 9, 9));
    EXPECT_EQ(styled.m_nBorderSize, 3);
    EXPECT_EQ(styled.m_clrBorder, plat::rgb(4, 5, 6));
}

TEST(DesignEdges, SizeExpressions) {
    EdgeFrame f;
    auto view = std::make_unique<_CViewPanel>();
    // Taken before the view is moved into the list; the move hands over ownership and leaves the
    // object where it is.
    f.m_pCurrentView = view.get();
    f.m_arViews.push_back(std::move(view));
    _CBasicPanelStyle panel;
    panel.m_rcItem = {0, 0, 200, 50};
    const plat::Rect r300{0, 0, 300, 100}, r400{0, 0, 400, 100};
    const struct {
        const char* text;
        const plat::Rect* ref;
        bool withPanel;
        double value;
    } cases[] = {
        {"50%", &r300, false, 150},     {"this.width - 20", &r300, true, 180},
        {"10 + 50%", &r400, false, 210}, {"10+50%", &r400, false, 210},
        {"foo.left", &r400, false, -1},
    };
    for (const auto& c : cases) {
        // With true as third argument a percentage refers to the rectangle's width: 50% of 300 by
        // 100 is 150. It covers just its own term, so "10 + 50%" of 400 is 10 + 200, with or
        // without blanks. "this" is the panel passed last, 200 - 20 = 180, and an unknown name
        // gives -1.
        CUnitParser parser(f.m_pCurrentView, c.ref, true, c.withPanel ? &panel : nullptr);
        EXPECT_DOUBLE_EQ(parser.Evaluate(c.text), c.value) << c.text;
    }
}

}  // namespace
