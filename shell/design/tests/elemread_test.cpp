/*
 * Feeds small XML snippets to the element readers and compares the style objects they fill with
 * expected values. A typical test creates a frame, loads a snippet into a document, passes the
 * root element to a style's read method and checks the fields. The frame has to exist before the
 * read, because the readers find named colours, panel templates, feed maps and the log through it
 * although it is not passed to them. Later cases often reread an object on purpose, so what is
 * left from an earlier read is part of the expectation. Menus are also written back to XML and
 * read again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "app/mainframe.h"
#include "ndx_test.h"
#include "plat/gfx/image.h"
#include "design/progparams.h"
#include "plat/xml/dom.h"

namespace {

// The caller owns the document, so the returned node still has its document after this function
// ends. Loading replaces the previous snippet, which is why the tests use up one element before
// asking for the next. The check is an EXPECT because gtest's ASSERT macros need a function
// returning void; on bad XML the failure prints the snippet and the test goes on.
plat::xml::Node ReadElement(plat::xml::Document& doc, const std::string& xml) {
    EXPECT_TRUE(doc.loadXml(xml)) << xml;
    return doc.documentElement();
}

// Gives the readers the two things they look up outside the snippet: a named colour for values
// such as "@accent", and the default design's folder, against which picture names beginning with
// "~\" are resolved. Tests that seem not to use their frame variable still need it alive for these
// lookups.
struct ElemFrame : CMainFrame {
    ElemFrame() {
        DefineColor("accent", "0,0,255");
        m_sDefDesignFolder = "/designs/default";
    }
};

// The expected numbers show how colour text is turned into a colour. Red sits in the low byte, so
// "255,128,0" becomes 0x000080FF and the named "0,0,255" becomes 0x00FF0000. A part over 255 wraps
// to a byte: 300 - 256 = 44. A missing part repeats the last one given, so "10,20" is 10, 20, 20.
// Text that is no colour at all leaves 0xFFFFFF, the same value seen where no colour was read.
TEST(FillReader, ColoursShapesAndFills) {
    ElemFrame f;
    plat::xml::Document doc;
    const struct {
        const char* xml;
        // The picture case expects -1, the value of a style that has no fill yet: naming a picture
        // that cannot be loaded does not turn the style into a picture fill.
        int fillType;
        plat::Color start, end;
        // The text as written in the XML, kept beside the resolved colour. For "@accent" the style
        // holds the reference itself here and 0x00FF0000 in the start colour, so the name is not
        // lost by resolving it.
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
        // A new style per case keeps the expectations independent; with one shared style the cases
        // that read no colour would show the colours of the case before.
        _CButtonStyle b;
        b.Read(ReadElement(doc, c.xml), "/d", false);
        EXPECT_EQ(b.m_nFillType, c.fillType) << c.xml;
        EXPECT_EQ(b.m_clrStart, c.start) << c.xml;
        EXPECT_EQ(b.m_clrEnd, c.end) << c.xml;
        EXPECT_EQ(b.m_sColorStart, c.startText) << c.xml;
        // Having been given an element is enough to count as defined, even when its picture is
        // missing. The counterpart is the read of an empty node further down, which leaves this at
        // 0.
        EXPECT_EQ(b.m_bDefined, 1) << c.xml;
    }

    _CButtonStyle b;
    // Two attributes compete for the border size: "border" gives 2 and "fillshape" gives 5, and
    // the later step wins. The border colour survives because "fillshape" does not carry one. An
    // empty "xoff" counts as not given, so the corner keeps its starting 8, while "yoff" is
    // replaced by 12.
    b.Read(ReadElement(doc, "<p id='x' text='Hi' function='_f_' xgap='3'>"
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

TEST(FillReader, PictureFillHatchTypeAndNonElements) {
    ElemFrame f;
    plat::xml::Document doc;
    const std::string dir = ndx::test::home() + "/fills";
    std::filesystem::create_directories(dir);
    // A real file is written because fill type 3 is reached only when the picture loads; its 8
    // pixel width is checked afterwards to show that this very file was read.
    plat::Image pic(8, 4);
    pic.fill(0xFF0AC81Eu);
    ASSERT_TRUE(pic.save(dir + "/wall.png"));

    // A picture that loads makes a picture fill the style owns; one that does not leaves
    // the fill type, clears the old picture and keeps the resolved name.
    _CButtonStyle b;
    b.Read(ReadElement(doc, "<p><filltype type='image' imagename='wall.png' alpha='300'/></p>"), dir, false);
    EXPECT_EQ(b.m_nFillType, 3);
    ASSERT_TRUE(b.m_pImage.get());
    EXPECT_EQ(b.m_pImage.get()->width(), 8);
    EXPECT_EQ(b.m_sImagePath, dir + "/wall.png");
    EXPECT_EQ(b.m_nAlpha, 300);  // not clamped
    // The same style is read again, so the 3 expected next comes from the read before and not from
    // this one. On a new style the same missing picture leaves -1, as the table in the previous
    // test shows.
    b.Read(ReadElement(doc, "<p><filltype type='image' imagename='gone.png'/></p>"), dir, false);
    EXPECT_EQ(b.m_nFillType, 3);
    EXPECT_EQ(b.m_pImage.get(), nullptr);
    EXPECT_EQ(b.m_sImagePath, dir + "/gone.png");
    // Without "imagename" the picture fill is left as it is.
    b.m_nFillType = 1;
    // The fill type was set to 1 by hand just before, a value that neither a picture fill nor the
    // earlier reads would give, so finding it again proves that nothing was changed.
    b.Read(ReadElement(doc, "<p><filltype type='image'/></p>"), dir, false);
    EXPECT_EQ(b.m_nFillType, 1);

    // A hatch sets its pattern to 0 before reading "hatchtype"; an unknown fill type and
    // shape keep the fill and give the shape 0.
    _CButtonStyle h;
    h.m_nHatchType = 5;
    // The preset 5 makes the reset visible: this hatch has no "hatchtype", yet the pattern ends at
    // 0 and does not keep 5. The direction becomes 0 for "ver" and 1 for "hor" in the next read.
    h.Read(ReadElement(doc, "<p><filltype type='hatch' colorstart='1,2,3' direction='ver'/></p>"), dir, false);
    EXPECT_EQ(h.m_nHatchType, 0);
    EXPECT_EQ(h.m_nDirection, 0);
    h.Read(ReadElement(doc, "<p><filltype type='hatch' hatchtype='7' direction='hor'/>"
                        "<fillshape type='ellipse'/></p>"), dir, false);
    EXPECT_EQ(h.m_nHatchType, 7);
    EXPECT_EQ(h.m_nDirection, 1);
    EXPECT_EQ(h.m_nRoundRect, 0);
    // The 4 expected here is the hatch fill left by the two reads above, since "plaid" matches no
    // fill type and the old one is kept.
    h.Read(ReadElement(doc, "<p><filltype type='plaid'/></p>"), dir, false);
    EXPECT_EQ(h.m_nFillType, 4);

    // No element: the style still becomes visible; an option reads nothing.
    _CButtonStyle n;
    EXPECT_EQ(n.m_bVisible, 0);
    n.Read(plat::xml::Node(), dir, false);
    EXPECT_EQ(n.m_bVisible, 1);
    EXPECT_EQ(n.m_bDefined, 0);
    _COptionStyle o;
    o.ReadOption(plat::xml::Node(), dir);
    EXPECT_TRUE(o.m_texts.empty());
}

// Shows the order in which a picture name is resolved. A leading "@" is replaced by the named
// value first, and the result then goes through the folder rules: "@logo" becomes "pics/logo.png"
// and then "/d/pics/logo.png". An unknown name keeps its "@" and is joined like a plain file name.
// A path with a drive letter comes back untouched, backslashes included; joined names get forward
// slashes and lose a leading one. An empty name stays empty, so callers do not get a bare folder.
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
    // Attributes with unusable text fall back without an error: "sideways" gives scroll type 0,
    // and "yes" does not switch on the keep-scale flag. The matrix list "0.5,2,,7" fills the first
    // two entries and stops at the gap, so the 7 is not used and the third entry keeps 1. One
    // number in "scrolldelays" sets the first delay to 3000 and leaves the second at 2000.
    img.Read(ReadElement(doc, "<i alpha='99' matrix='0.5,2,,7' keepscale='yes' imagename='a.png' "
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
    // The alignments are stored twice, once as numbers and once in the raw attribute list. That is
    // why the list has three entries, with "kind" last in document order.
    c.Read(ReadElement(doc, "<c align='center' valign='bottom' kind='clock'/>"), "/d");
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
    // The buttons present beforehand stand for those taken over from a template, so the read below
    // can show the difference between overriding an entry and adding one.
    for (int i = 0; i < 3; ++i) {
        o.m_buttons.emplace_back();
        o.m_buttons.back().m_sText = "inherited";
    }
    // Numbered children override existing entries by position: "button1" and "button3" change the
    // first and third, and the second keeps its text. "button5" adds nothing, as there is neither
    // an inherited fourth button nor a "button4". The texts start empty, so the gap after "text1"
    // ends them and "text3" is not read.
    o.ReadOption(ReadElement(doc, "<o id='opt' data='[%x%]'><text1 size='9'/><text3 size='7'/>"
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
    // Copied over an option with more buttons: entry by entry, the extra ones stay.
    _COptionStyle more;
    for (const char* t : {"a", "b", "c", "d"}) {
        more.m_buttons.emplace_back();
        more.m_buttons.back().m_sText = t;
    }
    // The current index points at the last of four buttons. Were the list replaced by the single
    // copied button, index 3 would lie beyond its end; with the entry-by-entry copy it stays
    // valid.
    more.m_buttons.m_nCurrent = 3;
    _COptionStyle one;
    one.m_buttons.emplace_back();
    one.m_buttons.back().m_sText = "new";
    more.CopyFrom(one);
    ASSERT_EQ(more.m_buttons.size(), 4u);
    EXPECT_EQ(more.m_buttons[0].m_sText, "new");
    EXPECT_EQ(more.m_buttons[1].m_sText, "b");
    EXPECT_EQ(more.m_buttons[3].m_sText, "d");
    EXPECT_EQ(more.m_buttons.m_nCurrent, 3);
}

TEST(ViewReader, NumberingAndPanels) {
    ElemFrame f;
    plat::xml::Document doc;
    _CViewPanel bare;
    // The starting number is 1 and the parts draw from it in turn: title 1, video picture 2. The
    // view's own index then holds 3, the next free number and not a number of the view itself.
    bare.ReadView(ReadElement(doc, "<view module='_x_'/>"), "/d", 0);
    EXPECT_EQ(bare.m_title.m_nIndex, 1);
    EXPECT_EQ(bare.m_videoImage.m_nIndex, 2);
    EXPECT_EQ(bare.m_nIndex, 3);
    EXPECT_TRUE(bare.m_details.empty());

    _CViewPanel v;
    // A repeated id reads over the entry that already has it, whereas elements without an id are
    // separate. So the four panels give 1 + 2 = 3 details, and the three back panels give 1 + 1 =
    // 2. The main panel yields one entry per "viewtype" child, both carrying its id "list". The
    // capture area is stored as left, top, width, height, which puts "3%" at position 2.
    v.ReadView(ReadElement(doc, "<view type='Main'><panel id='a' title='1'/><panel id='a' title='2'/>"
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

TEST(ViewReader, TemplatesSettingsNumberedDetailsAndRelinkedCells) {
    ElemFrame f;
    plat::xml::Document doc;
    // A template whose buttons and menu bars repeat an id, with a layout of its own.
    auto tpl = std::make_unique<_CViewPanel>();
    // The last argument is 1 for a template and 0 for a view. The template has no details entries
    // of its own, so its "details2" and "details7" cells can find a part only after a view has
    // taken the layout over.
    tpl->ReadView(ReadElement(doc, "<style name='tpl' title='from template' desc='d'>"
                               "<settings columns='3'/>"
                               "<button id='b' text='one'/><button id='x' text='two'/>"
                               "<menubar id='m'/><menubar id='y'/>"
                               "<layout><row><col><details2/></col><col><menubar id='m'/></col>"
                               "<col><details7/></col><col><detailsx/></col><col><button id='b'/></col>"
                               "<col><details/></col></row></layout></style>"),
                  "/d", 1);
    // The repeated ids are set after the read, because two elements with the same id would have
    // been merged into one entry by the reader itself.
    tpl->m_viewButtons[1].m_sId = "b";
    tpl->m_menuBars[1]->m_sId = "m";
    f.m_arPanelStyles.push_back(std::move(tpl));

    _CViewPanel v;
    // The template is copied in first and the view's own content is read over it: "title" is
    // replaced, while "desc" stays from the template. Settings are the exception, since they are
    // appended and looked up from the front. The list becomes columns=3, Sort=name, columns=4, and
    // a lookup of "columns" returns 3. Names are compared without regard to case, so "sort" finds
    // "Sort".
    v.ReadView(ReadElement(doc, "<view style='tpl' module='_v_' title='own'>"
                            "<settings Sort='name' columns='4'/><details3 title='three'/>"
                            "<button id='b' text='again'/><menubar id='m' text='bar'/></view>"),
               "/d", 0);
    EXPECT_EQ(v.m_sTitle, "own");
    EXPECT_EQ(v.m_sDesc, "d");
    // Settings: the template's, then the view's own behind them.
    ASSERT_EQ(v.m_settings.size(), 3u);
    EXPECT_EQ(v.GetAttr("sort"), "name");
    EXPECT_EQ(v.GetAttr("columns"), "3");  // the first entry of the name
    // details3 alone: four entries, the two between them default.
    ASSERT_EQ(v.m_details.size(), 4u);
    EXPECT_EQ(v.m_details[3].m_sTitle, "three");
    EXPECT_TRUE(v.m_details[1].m_sTitle.empty());
    EXPECT_TRUE(v.m_details[2].m_sTitle.empty());
    // A repeated id is matched by its first entry.
    ASSERT_EQ(v.m_viewButtons.size(), 2u);
    EXPECT_EQ(v.m_viewButtons[0].m_sText, "again");
    EXPECT_EQ(v.m_viewButtons[1].m_sText, "two");
    ASSERT_EQ(v.m_menuBars.size(), 2u);
    EXPECT_EQ(v.m_menuBars[0]->m_sText, "bar");
    EXPECT_TRUE(v.m_menuBars[1]->m_sText.empty());

    // The copied layout is linked to the view's own parts; a numbered details entry the
    // view lacks shows nothing and is reported; "detailsx" is no numbered entry.
    const auto& cols = v.m_design.m_rows.at(0)->m_cols;
    ASSERT_EQ(cols.size(), 6u);
    // The number in the keyword is a zero-based position, so "details2" is the third entry. It was
    // created merely to fill the gap below "details3", but it can be shown. Had the pointers been
    // copied as they were, the cells would refer to the template's parts and changes to the view
    // would not appear.
    EXPECT_EQ(cols[0].m_pElement, &v.m_details[2]);
    EXPECT_EQ(cols[1].m_pElement, v.m_menuBars[0].get());
    EXPECT_EQ(cols[2].m_pElement, nullptr);
    // Guards against reading "detailsx" as number 0, which would bind the same entry as the plain
    // "details" of the last cell.
    EXPECT_NE(cols[3].m_pElement, &v.m_details[0]);
    EXPECT_EQ(cols[4].m_pElement, &v.m_viewButtons[0]);
    EXPECT_EQ(cols[5].m_pElement, &v.m_details[0]);
    // The log line has to carry both the view's module name and the keyword, so that someone
    // correcting a design can find the cell from the message alone.
    const bool reported = std::any_of(f.m_designLog.begin(), f.m_designLog.end(), [](const std::string& l) {
        return l.find("\"_v_\"") != std::string::npos && l.find("details7") != std::string::npos;
    });
    EXPECT_TRUE(reported);

    // A missing template: the view reads as if it had none.
    _CViewPanel lone;
    lone.ReadView(ReadElement(doc, "<view style='nothere' title='mine' type='data2'/>"), "/d", 0);
    EXPECT_EQ(lone.m_sTitle, "mine");
    EXPECT_EQ(lone.m_nViewType, 3);
    EXPECT_TRUE(lone.m_details.empty());
    EXPECT_TRUE(lone.m_settings.empty());
}

// A style's free layout elements, taken over by a view, place the view's own parts.
TEST(ViewReader, FreeLayoutElementsOfAStyleNameTheViewsParts) {
    ElemFrame f;
    plat::xml::Document doc;
    auto tpl = std::make_unique<_CViewPanel>();
    // "details1" alone creates entry 0 as a default and puts the panel at position 1, which is why
    // the view must have at least two entries and the free element points at the second.
    tpl->ReadView(ReadElement(doc, "<style name='freetpl'><details1 id='info'/>"
                               "<layout><row space='50%'><col><menu/></col></row>"
                               "<element data='details1' left='60%' top='10%' width='30%' height='40%'/>"
                               "<element data='previewtv' left='60%' top='55%' width='30%' height='35%'/>"
                               "</layout></style>"),
                  "/d", 1);
    f.m_arPanelStyles.push_back(std::move(tpl));
    _CViewPanel v;
    v.ReadView(ReadElement(doc, "<view style='freetpl' module='_free_'/>"), "/d", 0);
    ASSERT_EQ(v.m_design.m_elements.size(), 2u);
    ASSERT_GE(v.m_details.size(), 2u);
    EXPECT_EQ(v.m_design.m_elements[0]->m_pElement, &v.m_details[1]);
    EXPECT_EQ(v.m_design.m_elements[1]->m_pElement, &v.m_tvPanel);
    EXPECT_FALSE(v.m_bShowsTV);  // a preview area, not the live picture's
    EXPECT_EQ(v.m_design.m_rows.at(0)->m_cols.at(0).m_pElement, &v.m_menu);
}

// Builds a menu by hand, writes it and reads it back. The colours are set as numbers without their
// text, so the written "255,255,255" has to be formed from the number.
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
    // The fallback "x" tells an empty attribute from a missing one. The line holds "_gone_", but
    // as a submenu line, group 9, it is written with its function present and empty; what it opens
    // is carried by the "submenu" child.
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
    // Read with mode 1, as for a template. The second line was written with neither text nor
    // function, and mode 0 drops such lines, so the count of two depends on this argument.
    back.ReadStyle(el, "/d", nullptr, 1);
    ASSERT_EQ(back.m_lines.size(), 2u);
    EXPECT_EQ(back.m_lines[0]->m_nGroup, 12);
    EXPECT_EQ(back.m_lines[1]->m_nGroup, 9);
}

}  // namespace

namespace {

// A frame with one named panel style that hides itself, can take the focus and carries two
// texts, and one feed map.
struct PanelFrame : ElemFrame {
    // The values differ from those of a fresh panel (auto-hide off, flags 0, no texts), so a case
    // naming "popstyle" can be told from one whose style was not found. Flag value 4 is the focus
    // bit.
    PanelFrame() {
        auto style = std::make_unique<_CViewPanel>();
        style->m_sName = "popstyle";
        style->m_bAutoHide = 1;
        style->m_nFlags = 4;
        style->m_texts.resize(2);
        m_arPanelStyles.push_back(std::move(style));
        auto map = std::make_unique<CFeedMap>();
        map->m_sFeedId = "news";
        m_feedMaps.push_back(std::move(map));
    }
};

TEST(PanelReader, AttributesTable) {
    PanelFrame f;
    plat::xml::Document doc;
    const struct {
        const char* xml;
        // This attribute is read as a number: "1" switches it on and "yes" leaves 0. "canfocus" in
        // the same table does accept "yes", so the two kinds of flag are not interchangeable.
        unsigned char autoHide;
        // A set of bits. The case with scrolling, focus and wrapping expects 39 = 32 + 4 + 2 + 1,
        // where 4 is the focus bit that "popstyle" carries.
        uint32_t flags;
        // One "scrollpos" word sets two numbers: "leftcenter" gives position 4 with alignment 5,
        // and "righttop" gives 2 with 3. Words are compared exactly, so "Right" leaves the default
        // position 1.
        int scrollPos, scrollAlign, slideFrom, dataCountPos, animate;
        // The two lists treat gaps differently. Texts stop at the first missing number, so "text2"
        // alone gives none, while customs are gathered and closed up, so "custom1" and "custom3"
        // give two entries. An unnumbered "text" becomes an entry only when there are no numbered
        // ones.
        size_t texts, customs;
    } cases[] = {
        // A named style's auto-hide flag and focus bit stay whatever the panel says.
        {"<p style='popstyle'/>", 1, 4, 1, 0, 0, 3, 0, 2, 0},
        {"<p style='popstyle' canfocus='no'/>", 1, 4, 1, 0, 0, 3, 0, 2, 0},
        // Without a style the fresh defaults apply.
        {"<p/>", 0, 0, 1, 0, 1, 3, 0, 0, 0},
        {"<p style='nosuchstyle'/>", 0, 0, 1, 0, 1, 3, 0, 0, 0},
        {"<p scrollpos='leftcenter'/>", 0, 0, 4, 5, 1, 3, 0, 0, 0},
        {"<p scrollpos='righttop'/>", 0, 0, 2, 3, 1, 3, 0, 0, 0},
        {"<p scrollpos='right'/>", 0, 0, 2, 0, 1, 3, 0, 0, 0},
        {"<p scrollpos='Right'/>", 0, 0, 1, 0, 1, 3, 0, 0, 0},
        {"<p slidefrom='up'/>", 0, 0, 1, 0, 1, 3, 0, 0, 0},
        {"<p slidefrom='none'/>", 0, 0, 1, 0, 0, 3, 0, 0, 0},
        {"<p slidefrom='bottom'/>", 0, 0, 1, 0, 4, 3, 0, 0, 0},
        {"<p datacountpos='center'/>", 0, 0, 1, 0, 1, 3, 0, 0, 0},
        {"<p datacountpos='none'/>", 0, 0, 1, 0, 1, 0, 0, 0, 0},
        {"<p datacountpos='left'/>", 0, 0, 1, 0, 1, 2, 0, 0, 0},
        {"<p animate='slide'/>", 0, 0, 1, 0, 1, 3, 2, 0, 0},
        {"<p animate='fade'/>", 0, 0, 1, 0, 1, 3, 0, 0, 0},
        {"<p autohide='yes'/>", 0, 0, 1, 0, 1, 3, 0, 0, 0},
        {"<p autohide='1'/>", 1, 0, 1, 0, 1, 3, 0, 0, 0},
        {"<p canscroll='both' canfocus='yes' verwrap='1' horwrap='true'/>", 0, 39, 1, 0, 1, 3, 0,
         0, 0},
        // text2 without text1 reads no text.
        {"<p><text2 size='9'/></p>", 0, 0, 1, 0, 1, 3, 0, 0, 0},
        // custom3 without custom2 is read as the second custom element.
        {"<p><custom1 a='1'/><custom3 a='3'/></p>", 0, 0, 1, 0, 1, 3, 0, 0, 2},
        // A caption style alone becomes the panel's one text.
        {"<p><text font='Sans'/></p>", 0, 0, 1, 0, 1, 3, 0, 1, 0},
        {"<p><text font='Sans'/><text1 size='9'/><text2 size='8'/></p>", 0, 0, 1, 0, 1, 3, 0, 2,
         0},
    };
    for (const auto& c : cases) {
        _CBasicPanelStyle p;
        // The table does not expect 7 in its slide column, so the check shows that a read replaces
        // the old value even without the attribute: by 1 for a plain panel and by the template's 0
        // for "popstyle".
        p.m_nSlideFrom = 7;
        p.ReadPanel(ReadElement(doc, c.xml), "/d", nullptr, false);
        EXPECT_EQ(p.m_bAutoHide, c.autoHide) << c.xml;
        EXPECT_EQ(p.m_nFlags, c.flags) << c.xml;
        EXPECT_EQ(p.m_nScrollPos, c.scrollPos) << c.xml;
        EXPECT_EQ(p.m_nScrollPosAlign, c.scrollAlign) << c.xml;
        EXPECT_EQ(p.m_nSlideFrom, c.slideFrom) << c.xml;
        EXPECT_EQ(p.m_nDataCountPos, c.dataCountPos) << c.xml;
        EXPECT_EQ(p.m_nAnimate, c.animate) << c.xml;
        EXPECT_EQ(p.m_texts.size(), c.texts) << c.xml;
        EXPECT_EQ(p.m_customs.size(), c.customs) << c.xml;
    }
    _CBasicPanelStyle caption;
    caption.ReadPanel(ReadElement(doc, "<p><text font='Sans' size='11'/></p>"), "/d", nullptr, false);
    ASSERT_EQ(caption.m_texts.size(), 1u);
    EXPECT_EQ(caption.m_texts[0].m_nSetMask, caption.m_textStyle.m_nSetMask);
    EXPECT_EQ(caption.m_texts[0].m_nSize, 11);

    _CBasicPanelStyle customs;
    customs.ReadPanel(ReadElement(doc, "<p><custom1 a='1'/><custom3 a='3'/></p>"), "/d", nullptr, false);
    ASSERT_EQ(customs.m_customs.size(), 2u);
    EXPECT_EQ(GetAttrValue(customs.m_customs[1], "a"), "3");
}

TEST(PanelReader, CellTypesInheritAndDataAttributesReachThem) {
    PanelFrame f;
    plat::xml::Document doc;
    _CBasicPanelStyle v;
    // Cell types start as copies of the finished texts and options around them and then apply
    // their own children. "celltype1" therefore has three texts though it names one: the second
    // gets size 5 and keeps "[%b%]" from the panel.
    v.ReadPanel(ReadElement(doc, "<v><text1 data='[%a%]'/><text2 data='[%b%]'/><text3 data='[%c%]'/>"
                             "<option1 data='one'><text1/></option1>"
                             "<option2 data='two'><text1/><text2/><image1/></option2>"
                             "<celltype1><text2 size='5'/></celltype1>"
                             "<celltype2><text1 size='6' data='[%own%]'/></celltype2></v>"),
                "/d", nullptr, false);
    ASSERT_EQ(v.m_cellTypes.size(), 2u);
    // A new cell type inherits the containing panel's texts, then its own override.
    _CBasicPanelStyle& cell = *v.m_cellTypes[0];
    ASSERT_EQ(cell.m_texts.size(), 3u);
    EXPECT_EQ(cell.m_texts[1].m_nSize, 5);
    EXPECT_EQ(cell.m_texts[1].m_sData, "[%b%]");
    EXPECT_EQ(v.m_cellTypes[1]->m_texts[0].m_sData, "[%own%]");
    // Two texts in one cell type: text3 reaches the view and the cell type with three.
    v.m_cellTypes[1]->m_texts.resize(2);

    // Attribute names are paths with numbers counted from 1, so "text3.text" goes to position 2
    // and number 0 matches nothing. Both "text" and "value" set a text. Numbers beyond the
    // existing entries are skipped and the lists do not grow: "option3" has no target, and
    // "option1" has one text, so its "text2" is dropped. A name without a dot, such as "title", is
    // not handled here.
    plat::xml::Node data = ReadElement(doc, "<v text3.text='third' text2.value='second' title='t' "
                                        "text0.text='none' option2.text1.text='first of two' "
                                        "option2.data='[%two%]' option1.text2.text='absent' "
                                        "option2.image1.name='pic.png' option0.data='x' "
                                        "option3.data='beyond'/>");
    // The values go to the panel and on to its cell types, each within its own limits: the second
    // cell type was cut to two texts and ignores "text3". Without this step the cells would still
    // show what they copied earlier.
    v.ReadData(data, "/d");
    EXPECT_EQ(v.m_texts[2].m_sText, "third");
    EXPECT_EQ(cell.m_texts[2].m_sText, "third");
    EXPECT_EQ(v.m_cellTypes[1]->m_texts.size(), 2u);
    EXPECT_EQ(v.m_texts[1].m_sText, "second");
    EXPECT_EQ(v.m_sTitle, "");
    EXPECT_EQ(v.m_texts[0].m_sText, "");
    ASSERT_EQ(v.m_options.size(), 2u);
    EXPECT_EQ(v.m_options[1].m_texts[0].m_sText, "first of two");
    EXPECT_EQ(v.m_options[1].m_sData, "[%two%]");
    EXPECT_EQ(v.m_options[0].m_sData, "one");
    EXPECT_EQ(v.m_options[1].m_images[0].m_sImageName, "/d/pic.png");
    // Data gives the picture a resolved name only; no picture has been loaded into the style at
    // this point.
    EXPECT_FALSE(v.m_options[1].m_images[0].m_pImage.owns());
    EXPECT_EQ(cell.m_options[1].m_texts[0].m_sText, "first of two");
    EXPECT_EQ(cell.m_options[1].m_sData, "[%two%]");
}

TEST(PanelReader, BackPanelsAndFeeds) {
    PanelFrame f;
    plat::xml::Document doc;
    _CBasicPanelStyle p;
    p.m_nIndex = 10;
    // The second "b" reads over the first and reuses its number, so five children give three back
    // panels numbered 10, 11 and 12, and 13 is left as the next free number.
    p.ReadPanel(ReadElement(doc, "<p><backpanel id='b' left='1'/><backpanel id='b' left='2'/>"
                             "<backpanel id='c'/><backpanel/><feed id='news'/></p>"),
                "/d", nullptr, false);
    ASSERT_EQ(p.m_backPanels.size(), 3u);
    EXPECT_EQ(p.m_backPanels[0]->m_left.m_sText, "2");
    // Each back panel takes the panel's running number, which moves on.
    EXPECT_EQ(p.m_backPanels[0]->m_nIndex, 10);
    EXPECT_EQ(p.m_backPanels[1]->m_nIndex, 11);
    EXPECT_EQ(p.m_backPanels[2]->m_nIndex, 12);
    EXPECT_EQ(p.m_nIndex, 13);
    EXPECT_EQ(p.m_backPanels[0]->m_bPanelBackPanel, 1);
    EXPECT_EQ(p.m_backPanels[0]->m_pWnd, &f);
    ASSERT_TRUE(p.m_pFeedInfo);
    EXPECT_EQ(p.m_pFeedInfo->m_pFeedMap, f.m_feedMaps[0].get());
    EXPECT_EQ(p.m_nFillType, 2);

    // A fresh read drops the back panels; a feed id no map has keeps the block read before.
    CFeedInfo* block = p.m_pFeedInfo.get();
    p.ReadPanel(ReadElement(doc, "<p><feed id='weather'/></p>"), "/d", nullptr, false);
    EXPECT_TRUE(p.m_backPanels.empty());
    EXPECT_EQ(p.m_sFeedId, "weather");
    EXPECT_EQ(p.m_pFeedInfo.get(), block);
}

}  // namespace

namespace {

// Lets a test decide whether television is available, without setting up a capture device. The
// readers ask the frame at the time of the read, so changing the member between two reads is
// enough.
struct TvFrame : ElemFrame {
    bool tv = true;
    bool HasTV() override { return tv; }
};

TEST(MenuReader, EdgeCasesTable) {
    TvFrame f;
    plat::xml::Document doc;
    // A menu without attributes or children: transparent, plain shape, gaps 2, no lines.
    _CMenuStyle bare;
    bare.ReadStyle(ReadElement(doc, "<menu/>"), "/d", nullptr, 0);
    EXPECT_EQ(bare.m_nFillType, 2);
    EXPECT_EQ(bare.m_nRoundRect, 0);
    EXPECT_EQ(bare.m_button.m_nXGap, 2);
    EXPECT_EQ(bare.m_button.m_nYGap, 2);
    EXPECT_EQ(bare.m_selButton.m_nXGap, 2);
    EXPECT_TRUE(bare.m_lines.empty());

    const struct {
        const char* xml;
        bool tv;
        // 0 reads a view's menu and 1 a template's. The same line without text or function is
        // dropped in one and kept in the other, since a view can still complete what a template
        // leaves open.
        int mode;
        size_t lines;
        int horizontal;
    } cases[] = {
        // A line with neither text nor function: dropped from a view's menu, kept in a
        // template's.
        {"<menu><menuline id='x'/></menu>", true, 0, 0, 0},
        {"<menu><menuline id='x'/></menu>", true, 1, 1, 0},
        // The live TV line only while television is on.
        {"<menu><menuline function='_maintvview_'/><menuline text='a'/></menu>", false, 0, 1, 0},
        {"<menu><menuline function='_maintvview_'/><menuline text='a'/></menu>", true, 0, 2, 0},
        {"<menu direction='hor'><menuline text='a'/></menu>", true, 0, 1, 1},
        {"<menu direction='HOR'><menuline text='a'/></menu>", true, 0, 1, 0},
        {"<menu direction='ver'/>", true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        f.tv = c.tv;
        _CMenuStyle m;
        // Starting from 1 shows that an attribute which is present but not exactly "hor" resets
        // the direction: both "ver" and "HOR" end at 0.
        m.m_bHorizontal = 1;
        m.ReadStyle(ReadElement(doc, c.xml), "/d", nullptr, c.mode);
        EXPECT_EQ(m.m_lines.size(), c.lines) << c.xml << " tv " << c.tv;
        // Rows without a direction carry 0 in that column merely as a filler; comparing it would
        // be wrong, because the value preset above is not reset for them.
        if (std::string_view(c.xml).find("direction") != std::string_view::npos) {
            EXPECT_EQ(m.m_bHorizontal, c.horizontal) << c.xml;
        }
    }
    f.tv = true;

    _CMenuStyle m;
    // Where children compete, the outcome depends on the kind: "menu" keeps its place against
    // "rightmenu", but "plugin" replaces the "program" before it and sets group 12. A pick list is
    // displayed unless told otherwise, and "yes" reads as 0 here, so display='yes' hides it.
    m.ReadStyle(ReadElement(doc, "<menu>"
                             "<menuline text='both'><menu title='first'/><rightmenu title='right'/>"
                             "</menuline>"
                             "<menuline text='picks'><picklist function='_f_'><pickline text='p'/>"
                             "</picklist></menuline>"
                             "<menuline text='hidden'><picklist display='yes'/></menuline>"
                             "<menuline text='target'><program/><plugin title='plug'/></menuline>"
                             "</menu>"), "/d", nullptr, 0);
    ASSERT_EQ(m.m_lines.size(), 4u);
    ASSERT_TRUE(m.m_lines[0]->m_pSubMenu);
    EXPECT_EQ(m.m_lines[0]->m_pSubMenu->m_sMenuTitle, "first");
    ASSERT_TRUE(m.m_lines[1]->m_pPickList);
    EXPECT_EQ(m.m_lines[1]->m_pPickList->m_bDisplay, 1);
    EXPECT_EQ(m.m_lines[1]->m_pPickList->m_ids.size(), 1u);
    ASSERT_TRUE(m.m_lines[2]->m_pPickList);
    EXPECT_EQ(m.m_lines[2]->m_pPickList->m_bDisplay, 0);
    EXPECT_EQ(m.m_lines[3]->m_nGroup, 12);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<_CMenuStyle>>(m.m_lines[3]->m_pTarget));
    EXPECT_EQ(std::get<std::unique_ptr<_CMenuStyle>>(m.m_lines[3]->m_pTarget)->m_sMenuTitle,
              "plug");

    // Lines of two menus never share a number.
    _CMenuStyle other;
    other.ReadStyle(ReadElement(doc, "<menu><menuline text='a'/><menuline text='b'/></menu>"), "/d",
                    nullptr, 0);
    for (const auto& a : m.m_lines)
        for (const auto& b : other.m_lines) EXPECT_NE(a->m_nLineId, b->m_nLineId);
    EXPECT_NE(other.m_lines[0]->m_nLineId, other.m_lines[1]->m_nLineId);
}

}  // namespace

namespace {

TEST(LayoutReader, ViewLayoutEdgeCases) {
    ElemFrame f;
    plat::xml::Document doc;
    _CViewPanel v;
    // Sizes are set before the layout is read because the bound cells hold the addresses of these
    // entries. Three entries make "details2" the last valid number and "details3" the first one
    // without a target.
    v.m_details.resize(3);
    v.m_details[1].m_sId = "side";
    v.m_viewButtons.resize(1);
    v.m_viewButtons[0].m_sId = "ok";
    _CDesignStyle& d = v.m_design;

    // An inherited layout: without "inherit" its rows go, its margins stay unless given.
    d.Read(ReadElement(doc, "<layout xoff='9' yoff='7'><row><col><title/></col></row>"
                        "<element data='title'/><coldef span='3'/></layout>"),
           "/d", &v, false);
    // A read without "inherit" clears rows, free elements and column definitions together, then
    // adds its own. The margins are handled attribute by attribute: "xoff" is absent and stays 9,
    // "yoff" changes from 7 to 2. With inherit='1', as in the next read, the new row is added
    // behind the existing one.
    d.Read(ReadElement(doc, "<layout yoff='2'><row><col><menu/></col></row></layout>"), "/d", &v, false);
    ASSERT_EQ(d.m_rows.size(), 1u);
    EXPECT_EQ(d.m_rows[0]->m_cols[0].m_pElement, &v.m_menu);
    EXPECT_TRUE(d.m_elements.empty());
    EXPECT_TRUE(d.m_colDefs.empty());
    EXPECT_EQ(d.m_xOff.m_sText, "9");
    EXPECT_EQ(d.m_yOff.m_nValue, 2);
    d.Read(ReadElement(doc, "<layout inherit='1'><row><col><tv/></col></row></layout>"), "/d", &v, false);
    ASSERT_EQ(d.m_rows.size(), 2u);
    EXPECT_EQ(d.m_rows[1]->m_cols[0].m_pElement, &v.m_tvPanel);

    // Three cells, two column definitions; space types; what each cell shows.
    d.Read(ReadElement(doc, "<layout><coldef space='Auto' width='10' align='right' span='2'/>"
                        "<coldef space='*' valign='bottom'/>"
                        "<row space='40%'>"
                        "<col><details2/></col>"
                        "<col space='x+1'><details3/></col>"
                        "<col><panel id='nosuch'/></col>"
                        "<col><menu/><title/></col>"
                        "<col><details2/><details1/><details/></col>"
                        "<col><button id='ok'/><panel id='side'/></col>"
                        "<col><panel id='side'/><panel id='nosuch'/></col>"
                        "</row></layout>"),
           "/d", &v, false);
    ASSERT_EQ(d.m_rows.size(), 1u);
    const _CRowStyle& row = *d.m_rows[0];
    EXPECT_EQ(row.m_nSpaceType, 2);
    EXPECT_EQ(row.m_space.m_sText, "40%");
    ASSERT_EQ(row.m_cols.size(), 7u);
    const _CColStyle& c0 = row.m_cols[0];
    // The cell has no attributes, so its values come from the first column definition: "Auto" is
    // space type 1, "right" is alignment 2. The cell also hands its alignment to the part it
    // shows, which is why the details entry is checked as well.
    EXPECT_EQ(c0.m_nSpaceType, 1);
    EXPECT_EQ(c0.m_width.m_nValue, 10);
    EXPECT_EQ(c0.m_nAlign, 2);
    EXPECT_EQ(c0.m_nSpan, 2);
    EXPECT_EQ(c0.m_pElement, &v.m_details[2]);  // details2: the third entry
    EXPECT_EQ(c0.m_sKind, "details2");
    EXPECT_EQ(v.m_details[2].m_nAlign, 2);
    const _CColStyle& c1 = row.m_cols[1];
    EXPECT_EQ(c1.m_nSpaceType, 2);  // own text over the definition's "*"
    EXPECT_EQ(c1.m_space.m_sText, "x+1");
    EXPECT_EQ(c1.m_nVAlign, 2);
    EXPECT_EQ(c1.m_pElement, nullptr);  // details3 with three entries
    const _CColStyle& c2 = row.m_cols[2];  // beyond the definitions: the cell defaults
    EXPECT_EQ(c2.m_nSpaceType, 2);
    EXPECT_EQ(c2.m_nSpan, 1);
    EXPECT_EQ(c2.m_nAlign, -1);
    EXPECT_EQ(c2.m_nVAlign, -1);
    EXPECT_EQ(c2.m_width.m_nValue, -1);
    EXPECT_EQ(c2.m_height.m_nValue, -1);
    EXPECT_EQ(c2.m_pElement, nullptr);
    EXPECT_EQ(c2.m_sId, "nosuch");
    // The row collects the space types of its cells as bits: type 1 from the first cell and type 2
    // from the others, together 3.
    EXPECT_EQ(row.m_nSpaceTypes, 1 | 2);
    // Several keywords in one cell: the later keyword of the list binds, whatever the order
    // in the cell; of numbered details the lowest number; a keyword is looked up once.
    EXPECT_EQ(row.m_cols[3].m_pElement, &v.m_menu);
    EXPECT_EQ(row.m_cols[3].m_sKind, "menu");
    EXPECT_EQ(row.m_cols[4].m_pElement, &v.m_details[1]);
    EXPECT_EQ(row.m_cols[5].m_pElement, &v.m_viewButtons[0]);
    EXPECT_EQ(row.m_cols[5].m_sId, "ok");
    EXPECT_EQ(v.m_details[2].m_nAlign, 2);  // bound on the way, not shown: keeps its alignment
    EXPECT_EQ(row.m_cols[6].m_pElement, &v.m_details[1]);

    // With two entries details2 binds nothing.
    _CViewPanel two;
    two.m_details.resize(2);
    two.m_design.Read(ReadElement(doc, "<layout><row><col><details2/></col></row></layout>"), "/d", &two, false);
    EXPECT_EQ(two.m_design.m_rows[0]->m_cols[0].m_pElement, nullptr);

    // Free elements: an unknown panel id binds nothing; the same data and id twice is one
    // element read twice.
    d.Read(ReadElement(doc, "<layout><element data='panel' dataid='nosuch'/>"
                        "<element data='button' dataid='ok' left='1' show='0'/>"
                        "<element data='button' dataid='ok' top='2' align='center'/></layout>"),
           "/d", &v, false);
    ASSERT_EQ(d.m_elements.size(), 2u);
    EXPECT_EQ(d.m_elements[0]->m_pElement, nullptr);
    const _CFreeStyle& b = *d.m_elements[1];
    EXPECT_EQ(b.m_pElement, &v.m_viewButtons[0]);
    EXPECT_EQ(b.m_left.m_sText, "1");
    EXPECT_EQ(b.m_top.m_sText, "2");
    EXPECT_EQ(b.m_bShow, 0);
    EXPECT_EQ(v.m_viewButtons[0].m_nAlign, 1);
}

// The last argument is true here, and cells then refer to the panel's own texts and pictures by
// zero-based number instead of by pointer, with -1 for none. One cell can hold several kinds at
// once: the second has picture 1, from the lower of "image3" and "image2", the media bar and text
// 1. "image4" of three pictures gives -1.
TEST(LayoutReader, PanelLayoutBindsItsOwnElements) {
    ElemFrame f;
    plat::xml::Document doc;
    _CBasicPanelStyle p;
    p.m_texts.resize(2);
    p.m_images.resize(3);
    p.m_design.Read(ReadElement(doc, "<layout><row><col><text2/><text1/></col>"
                                 "<col><image3/><image2/><mediabar/><text2/></col>"
                                 "<col><image4/></col></row>"
                                 "<element data='text3'/><element data='text2'/></layout>"),
                    "/d", &p, true);
    const auto& cols = p.m_design.m_rows[0]->m_cols;
    EXPECT_EQ(cols[0].m_nText, 0);  // the lowest number
    // The kind stays "text2" although text 0 is bound, so it must not be used to work out which
    // text the cell shows.
    EXPECT_EQ(cols[0].m_sKind, "text2");
    EXPECT_EQ(cols[1].m_nImage, 1);
    EXPECT_EQ(cols[1].m_nMediaBar, 0);
    EXPECT_EQ(cols[1].m_nText, 1);
    EXPECT_EQ(cols[2].m_nImage, -1);
    EXPECT_EQ(p.m_design.m_elements[0]->m_nText, -1);  // text3 of two texts
    EXPECT_EQ(p.m_design.m_elements[1]->m_nText, 1);
}

} // namespace
