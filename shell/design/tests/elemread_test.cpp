#include <gtest/gtest.h>

#include <string>

#include "app/mainframe.h"
#include "design/progparams.h"
#include "plat/xml/dom.h"

namespace {

plat::xml::Node Element(plat::xml::Document& doc, const std::string& xml) {
    EXPECT_TRUE(doc.loadXml(xml)) << xml;
    return doc.documentElement();
}

struct ElemFrame : CMainFrame {
    ElemFrame() {
        DefineColor("accent", "0,0,255");
        m_sDefDesignFolder = "/designs/default";
    }
};

TEST(FillReader, ColoursShapesAndFills) {
    ElemFrame f;
    plat::xml::Document doc;
    const struct {
        const char* xml;
        int fillType;
        plat::Color start, end;
        const char* startText;
    } cases[] = {
        {"<p><filltype type='solid' color='255,128,0'/></p>", 0, 0x000080FF, 0, "255,128,0"},
        {"<p><filltype type='solid' color='300,0,0'/></p>", 0, plat::rgb(44, 0, 0), 0, "300,0,0"},
        {"<p><filltype type='solid' color='10,20'/></p>", 0, plat::rgb(10, 20, 20), 0, "10,20"},
        {"<p><filltype type='solid' color='red'/></p>", 0, 0xFFFFFF, 0, "red"},
        {"<p><filltype type='solid' color='@accent'/></p>", 0, 0x00FF0000, 0, "@accent"},
        {"<p><filltype type='gradient' colorstart='1,1,1' colorend='2,2,2'/></p>", 1,
         plat::rgb(1, 1, 1), plat::rgb(2, 2, 2), "1,1,1"},
        {"<p><filltype type='hatch' backcolor='3,3,3' forecolor='4,4,4'/></p>", 4,
         plat::rgb(3, 3, 3), plat::rgb(4, 4, 4), "3,3,3"},
        {"<p><filltype type='image' imagename='missing.png'/></p>", -1, 0xFFFFFF, 0, ""},
        {"<p><filltype type='transparent'/></p>", 2, 0xFFFFFF, 0, ""},
    };
    for (const auto& c : cases) {
        _CButtonStyle b;
        b.Read(Element(doc, c.xml), "/d", false);
        EXPECT_EQ(b.m_nFillType, c.fillType) << c.xml;
        EXPECT_EQ(b.m_clrStart, c.start) << c.xml;
        EXPECT_EQ(b.m_clrEnd, c.end) << c.xml;
        EXPECT_EQ(b.m_sColorStart, c.startText) << c.xml;
        EXPECT_EQ(b.m_bDefined, 1) << c.xml;
    }

    _CButtonStyle b;
    b.Read(Element(doc, "<p id='x' text='Hi' function='_f_' xgap='3'>"
                        "<border width='2' color='9,9,9'/>"
                        "<fillshape type='roundrect' xoff='' yoff='12' shadowsize='4' bordersize='5'/>"
                        "</p>"), "/d", false);
    EXPECT_EQ(b.m_sId, "x");
    EXPECT_EQ(b.m_sText, "Hi");
    EXPECT_EQ(b.m_nXGap, 3);
    EXPECT_EQ(b.m_nRoundRect, 1);
    EXPECT_EQ(b.m_xCorner.m_nValue, 8);  // empty: unchanged
    EXPECT_EQ(b.m_yCorner.m_nValue, 12);
    EXPECT_EQ(b.m_nShadowSize, 4);
    EXPECT_EQ(b.m_nBorderSize, 5);  // "fillshape" comes after "border"
    EXPECT_EQ(b.m_clrBorder, plat::rgb(9, 9, 9));
}

TEST(PictureNames, Resolution) {
    ElemFrame f;
    f.DefineColor("logo", "pics/logo.png");
    EXPECT_EQ(ResolvePictureName("D:\\pics\\a.png", "/d"), "D:\\pics\\a.png");
    EXPECT_EQ(ResolvePictureName("~\\Images\\a.png", "/d"), "/designs/default/Images/a.png");
    EXPECT_EQ(ResolvePictureName("a.png", "/d"), "/d/a.png");
    EXPECT_EQ(ResolvePictureName("\\images\\a.png", "/d"), "/d/images/a.png");
    EXPECT_EQ(ResolvePictureName("", "/d"), "");
    EXPECT_EQ(ResolvePictureName("@logo", "/d"), "/d/pics/logo.png");
    EXPECT_EQ(ResolvePictureName("@nothing", "/d"), "/d/@nothing");
}

TEST(ElementReaders, ImagesCustomsAndOptions) {
    ElemFrame f;
    plat::xml::Document doc;
    _CImageStyle img;
    img.Read(Element(doc, "<i alpha='99' matrix='0.5,2,,7' keepscale='yes' imagename='a.png' "
                          "scrolltype='sideways' scrolldelays='3000'/>"), "/d", true);
    EXPECT_EQ(img.m_nAlpha, 99);
    EXPECT_EQ(img.m_nFlags & 1, 1);
    EXPECT_FLOAT_EQ(img.m_fMatrix[0], 0.5f);
    EXPECT_FLOAT_EQ(img.m_fMatrix[1], 2.0f);
    EXPECT_FLOAT_EQ(img.m_fMatrix[2], 1.0f);  // an empty piece ends the list
    EXPECT_EQ(img.m_bKeepScale, 0);
    EXPECT_EQ(img.m_sImageName, "/d/a.png");
    EXPECT_EQ(img.m_nScrollType, 0);
    EXPECT_EQ(img.m_nScrollSpeed, 1000);
    EXPECT_EQ(img.m_nScrollDelay1, 3000);
    EXPECT_EQ(img.m_nScrollDelay2, 2000);

    _CCustomStyle c;
    c.Read(Element(doc, "<c align='center' valign='bottom' kind='clock'/>"), "/d");
    EXPECT_EQ(c.m_nAlign, 1);
    EXPECT_EQ(c.m_nVAlign, 2);
    ASSERT_EQ(c.m_arrAttrs.size(), 3u);
    EXPECT_EQ(c.m_arrAttrs[2].m_sName, "kind");
    // A copy carries the alignments.
    _CCustomStyle copy;
    copy.CopyFrom(c);
    EXPECT_EQ(copy.m_nAlign, 1);
    EXPECT_EQ(copy.m_nVAlign, 2);

    _COptionStyle o;
    for (int i = 0; i < 3; ++i) {
        o.m_buttons.emplace_back();
        o.m_buttons.back().m_sText = "inherited";
    }
    o.ReadOption(Element(doc, "<o id='opt' data='[%x%]'><text1 size='9'/><text3 size='7'/>"
                              "<button1 text='one'/><button3 text='three'/><button5 text='five'/>"
                              "<custom1 a='1'/></o>"), "/d");
    EXPECT_EQ(o.m_sId, "opt");
    EXPECT_EQ(o.m_sData, "[%x%]");
    ASSERT_EQ(o.m_texts.size(), 1u);
    ASSERT_EQ(o.m_buttons.size(), 3u);
    EXPECT_EQ(o.m_buttons[0].m_sText, "one");
    EXPECT_EQ(o.m_buttons[1].m_sText, "inherited");
    EXPECT_EQ(o.m_buttons[2].m_sText, "three");
    ASSERT_EQ(o.m_customs.size(), 1u);
    // A copy of an option carries its custom elements and its fill part.
    o.m_nFillType = 0;
    _COptionStyle oc;
    oc.CopyFrom(o);
    EXPECT_EQ(oc.m_customs.size(), 1u);
    EXPECT_EQ(oc.m_nFillType, 0);
}

TEST(ViewReader, NumberingAndPanels) {
    ElemFrame f;
    plat::xml::Document doc;
    _CViewPanel bare;
    bare.ReadView(Element(doc, "<view module='_x_'/>"), "/d", 0);
    EXPECT_EQ(bare.m_title.m_nIndex, 1);
    EXPECT_EQ(bare.m_videoImage.m_nIndex, 2);
    EXPECT_EQ(bare.m_nIndex, 3);
    EXPECT_TRUE(bare.m_details.empty());

    _CViewPanel v;
    v.ReadView(Element(doc, "<view type='Main'><panel id='a' title='1'/><panel id='a' title='2'/>"
                            "<panel/><panel/>"
                            "<mainpanel id='list'><viewtype name='grid'/><viewtype name='wall'/></mainpanel>"
                            "<datapanel datamodule='music'><viewtype name='a'/></datapanel>"
                            "<capturearea left='1' top='2' width='3%' height='4'/>"
                            "<backpanel id='b1'/><backpanel id='b1' left='5'/><backpanel/></view>"),
               "/d", 0);
    EXPECT_EQ(v.m_nViewType, 0);  // exact comparison
    ASSERT_EQ(v.m_details.size(), 3u);
    EXPECT_EQ(v.m_details[0].m_sTitle, "2");
    ASSERT_EQ(v.m_mainPanels.size(), 2u);
    EXPECT_EQ(v.m_mainPanels[0].m_sName, "grid");
    EXPECT_EQ(v.m_mainPanels[1].m_sName, "wall");
    EXPECT_EQ(v.m_mainPanels[1].m_sId, "list");
    ASSERT_EQ(v.m_dataPanels.size(), 1u);
    EXPECT_EQ(v.m_dataPanels[0].m_sModule, "music");
    EXPECT_EQ(v.m_captureArea[2].m_sText, "3%");
    ASSERT_EQ(v.m_backPanels.size(), 2u);
    EXPECT_EQ(v.m_backPanels[0]->m_left.m_sText, "5");
}

TEST(MenuWriter, LooksLinesAndTargets) {
    ElemFrame f;
    _CMenuStyle m;
    m.m_nFillType = 1;
    m.m_clrStart = plat::rgb(255, 255, 255);
    m.m_clrEnd = 0;
    auto line = std::make_unique<_CMenuLine>();
    line->m_sText = "Plug";
    line->m_sModule = "System";
    line->m_sModuleId = "p1";
    line->m_nGroup = 12;
    line->m_pTarget = std::make_unique<_CMenuStyle>();
    m.m_lines.push_back(std::move(line));
    auto sub = std::make_unique<_CMenuLine>();
    sub->m_sFunction = "_gone_";
    sub->m_nGroup = 9;
    sub->m_nAlign = 1;
    sub->m_pTarget = std::make_unique<_CMenuStyle>();
    m.m_lines.push_back(std::move(sub));

    plat::xml::Document doc;
    ASSERT_TRUE(doc.loadXml("<commands/>"));
    plat::xml::Node el = doc.createElement("menu");
    m.WriteMenu(doc, el);
    doc.documentElement().appendChild(el);
    const plat::xml::Node fill = el.firstChildElement("filltype");
    EXPECT_EQ(fill.attributeOr("colorstart"), "255,255,255");
    EXPECT_EQ(fill.attributeOr("colorend"), "0,0,0");
    EXPECT_EQ(el.attributeOr("direction"), "ver");
    const auto lines = el.childElements("menuline");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].attributeOr("moduleid"), "p1");
    EXPECT_TRUE(lines[0].firstChildElement("plugin"));
    EXPECT_FALSE(lines[0].firstChildElement("plugin").firstChild());
    EXPECT_EQ(lines[1].attributeOr("function", "x"), "");
    EXPECT_EQ(lines[1].attributeOr("align"), "center");
    EXPECT_EQ(lines[1].attributeOr("valign"), "top");
    EXPECT_TRUE(lines[1].firstChildElement("submenu"));

    _CMenuStyle none;
    plat::xml::Node e2 = doc.createElement("menu");
    none.WriteMenu(doc, e2);
    EXPECT_EQ(e2.firstChildElement("filltype").attributes().size(), 1u);  // alpha only

    // Read back: the same lines.
    _CMenuStyle back;
    back.ReadStyle(el, "/d", nullptr, 1);
    ASSERT_EQ(back.m_lines.size(), 2u);
    EXPECT_EQ(back.m_lines[0]->m_nGroup, 12);
    EXPECT_EQ(back.m_lines[1]->m_nGroup, 9);
}

}  // namespace
