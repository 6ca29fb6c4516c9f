/*
 * Exercises the in-memory records of a design: the defaults they start with, how copying and
 * inheriting combine two of them, and how panels and feed items behave when looked up, drawn or
 * released. Some lists merge element by element on a copy, some are replaced and some are appended
 * to, and the tests fix which is which. Owned children are cloned, so a copy shares no child
 * objects with its source. The back panel and feed release tests build a frame without passing it
 * on; the records find it by themselves, so it has to exist before they draw or release.
 */
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "app/mainframe.h"
#include "design/header.h"
#include "design/progparams.h"
#include "design/records.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "ndx_ui.h"

namespace {

TEST(StyleRecords, PanelDefaults) {
    CDesignRecs recs;
    recs.push_back(std::make_unique<CDesignRec>());
    static_assert(std::is_same_v<decltype(CDesignRec::m_fVersion), float>);  // 32 bits, as the file holds it
    EXPECT_EQ(recs[0]->m_fVersion, 1.0f);
    EXPECT_EQ(recs[0]->m_bEnabled, 1);
    recs.RemoveAll();
    EXPECT_TRUE(recs.empty());

    _CBasicPanelStyle p;
    EXPECT_EQ(p.m_nFillType, -1);
    EXPECT_EQ(p.m_nAlpha, 255);
    EXPECT_EQ(p.m_nXGap, 1);
    EXPECT_EQ(p.m_nYGap, 1);
    EXPECT_EQ(p.m_xCorner.m_nValue, 8);
    EXPECT_EQ(p.m_yCorner.m_nValue, 8);
    EXPECT_EQ(p.m_nDataCountPos, 3);
    EXPECT_EQ(p.m_nScrollPos, 1);
    EXPECT_EQ(p.m_buttons.m_nCurrent, -1);
    EXPECT_EQ(p.m_clrStart, 0xFFFFFFu);
    EXPECT_EQ(p.m_nRoundRect, -1);
    EXPECT_EQ(p.m_nDirection, -1);
    EXPECT_TRUE(p.m_texts.empty() && p.m_images.empty() && p.m_customs.empty() &&
                p.m_options.empty() && p.m_buttons.empty() && p.m_backPanels.empty() &&
                p.m_cellTypes.empty());
    EXPECT_FALSE(p.m_pMediaBar || p.m_pFeedInfo || p.m_pImage);
    // Even an empty picture holder counts as owning; borrowing has to be asked for when a picture
    // is set.
    EXPECT_TRUE(p.m_pImage.owns());
    EXPECT_EQ(p.m_design.m_xOff.m_nValue, 5);

    _CTextStyle t;
    EXPECT_EQ(t.m_sFont, "Arial");
    EXPECT_EQ(t.m_nSize, 16);
    EXPECT_EQ(t.m_clrBack, kNoColor);
    EXPECT_EQ(t.m_xOff.m_nValue, 2);
    EXPECT_EQ(t.m_nScrollDelay1, 4000);

    _CImageStyle i;
    EXPECT_EQ(i.m_nAlign, 1);
    EXPECT_EQ(i.m_bKeepScale, 1);
    EXPECT_EQ(i.m_fMatrix[0], 1.0f);
    EXPECT_EQ(i.m_fMatrix[5], 0.0f);

    _CMenuStyle m;
    EXPECT_EQ(m.m_bHorizontal, 0);
    _CViewPanel v;
    // A new view already holds one main and one data panel, so index 0 can be used without adding
    // one first.
    EXPECT_EQ(v.m_mainPanels.size(), 1u);
    EXPECT_EQ(v.m_dataPanels.size(), 1u);
    _CLineIdList l;
    EXPECT_EQ(l.m_nValue, 1);
}

// Gives name and text the same string, so that after a copy the two fields show which of them came
// from the source and which stayed.
_CTextStyle Text(const char* text, uint32_t mask) {
    _CTextStyle t;
    t.m_sText = text;
    t.m_nSetMask = mask;
    t.m_sName = text;
    return t;
}

// Texts, images and custom items merge by index: source elements go over the target's at the same
// position, missing ones are added and surplus target elements stay. Buttons are the exception and
// are replaced as a whole, together with their current index.
TEST(StyleRecords, CopyMergesElementsByIndex) {
    _CBasicPanelStyle src, dst;
    for (const char* s : {"s1", "s2", "s3"}) src.m_texts.push_back(Text(s, TS_TEXT));
    src.m_texts[1].m_nSize = 30;  // not stated by the mask: not inherited
    for (const char* s : {"d1", "d2", "d3", "d4", "d5"}) dst.m_texts.push_back(Text(s, 0));
    src.m_images.resize(1);
    src.m_images[0].m_sImageName = "a.png";
    // Two images against the source's one: index 0 is overwritten and index 1 has to keep its
    // picture name.
    dst.m_images.resize(2);
    dst.m_images[1].m_sImageName = "keep.png";
    // The target has no custom items, so the merge has to grow the list from 0 to 2.
    src.m_customs.resize(2);
    src.m_customs[1].m_arrAttrs.push_back({"capindex", "1", "1", ""});
    src.m_buttons.resize(1);
    src.m_buttons[0].m_sFunction = "_ok_";
    src.m_buttons.m_nCurrent = 0;
    dst.m_buttons.resize(3);
    src.m_sTitle = "Title";
    src.m_nFlags = 0x5;

    dst.CopyFrom(src);
    ASSERT_EQ(dst.m_texts.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dst.m_texts[i].m_sText, src.m_texts[i].m_sText);
        // The mask comes over with the values. The target's was 0, and without the new bit a later
        // merge from this text would not pass its text on.
        EXPECT_EQ(dst.m_texts[i].m_nSetMask, TS_TEXT);
        EXPECT_EQ(dst.m_texts[i].m_sName, std::string("d") + char('1' + i));  // name stays
    }
    // 16 is the default size. The source's 30 was set on the field without its mask bit, so the
    // merge leaves it behind.
    EXPECT_EQ(dst.m_texts[1].m_nSize, 16);
    EXPECT_EQ(dst.m_texts[3].m_sText, "d4");
    EXPECT_EQ(dst.m_texts[4].m_sText, "d5");
    ASSERT_EQ(dst.m_images.size(), 2u);
    EXPECT_EQ(dst.m_images[0].m_sImageName, "a.png");
    EXPECT_EQ(dst.m_images[1].m_sImageName, "keep.png");
    ASSERT_EQ(dst.m_customs.size(), 2u);
    EXPECT_EQ(GetAttrValue(dst.m_customs[1], "CAPINDEX"), "1");
    ASSERT_EQ(dst.m_buttons.size(), 1u);  // replaced, not merged
    EXPECT_EQ(dst.m_buttons.FindByFunction("_ok_"), 0);
    EXPECT_EQ(dst.m_buttons.FindByFunction("_close_"), -1);
    EXPECT_EQ(dst.m_buttons.m_nCurrent, 0);
    EXPECT_EQ(dst.m_sTitle, "Title");
    EXPECT_EQ(dst.m_nFlags, 0x5u);
}

// The source is destroyed before the checks run, so the panel's picture and both pictures of its
// image element must be clones. A shared pointer would dangle here.
TEST(StyleRecords, CopiedPictureOutlivesTheSource) {
    _CBasicPanelStyle dst;
    plat::Image* srcPicture = nullptr;
    {
        _CBasicPanelStyle src;
        src.m_pImage.reset(new plat::Image(4, 3));
        srcPicture = src.m_pImage.get();
        src.m_nFillType = 3;
        src.m_images.resize(1);
        src.m_images[0].m_pImage.reset(new plat::Image(2, 2));
        src.m_images[0].m_pImage2 = std::make_unique<plat::Image>(1, 1);
        dst.CopyFrom(src);
    }
    ASSERT_TRUE(dst.m_pImage);
    // Only the address is compared; the picture behind srcPicture is gone by now and must not be
    // read.
    EXPECT_NE(dst.m_pImage.get(), srcPicture);
    EXPECT_TRUE(dst.m_pImage.owns());
    EXPECT_EQ(dst.m_pImage.get()->width(), 4);
    EXPECT_EQ(dst.m_images[0].m_pImage.get()->height(), 2);
    EXPECT_EQ(dst.m_images[0].m_pImage2->width(), 1);

    // A borrowed picture (the frame's cache) is never deleted by the element.
    plat::Image cached(5, 5);
    {
        _CBasicPanelStyle p;
        // The second argument marks the picture as borrowed. This one lives on the stack, so
        // deleting it with the panel would be an invalid free.
        p.m_pImage.reset(&cached, false);
    }
    EXPECT_EQ(cached.width(), 5);
}

TEST(StyleRecords, CellTypesAndBackPanelsAreDeepCopies) {
    _CBasicPanelStyle src, dst;
    for (const char* id : {"normal", "focused"}) {
        auto c = std::make_unique<_CBasicPanelStyle>();
        c->m_sId = id;
        c->m_texts.resize(1);
        src.m_cellTypes.push_back(std::move(c));
    }
    // One cell type and, below, one back panel in the target tell the two rules apart: cell types
    // are replaced (1 becomes 2, both from the source), back panels are appended (1 + 1 = 2).
    dst.m_cellTypes.push_back(std::make_unique<_CBasicPanelStyle>());
    auto back = std::make_unique<CBackPanel>();
    back->m_sId = "clock";
    back->m_left.SetText("10%");
    src.m_backPanels.push_back(std::move(back));
    dst.m_backPanels.push_back(std::make_unique<CBackPanel>());
    src.m_pMediaBar = std::make_unique<_CMediaBarStyle>();
    src.m_pMediaBar->m_nFillType = 1;
    src.m_pFeedInfo = std::make_unique<CFeedInfo>();
    src.m_pFeedInfo->m_sFeedId = "news";

    dst.CopyFrom(src);
    ASSERT_EQ(dst.m_cellTypes.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(dst.m_cellTypes[i].get(), src.m_cellTypes[i].get());
        EXPECT_EQ(dst.m_cellTypes[i]->m_sId, src.m_cellTypes[i]->m_sId);
        EXPECT_EQ(dst.m_cellTypes[i]->m_texts.size(), 1u);
    }
    ASSERT_EQ(dst.m_backPanels.size(), 2u);  // appended to what the target had
    EXPECT_EQ(dst.m_backPanels[1]->m_left.m_sText, "10%");
    // Lookups in the copy must lead to its own clone; a pointer into the source would dangle once
    // the source goes.
    EXPECT_EQ(dst.FindBackPanel("clock"), dst.m_backPanels[1].get());
    EXPECT_EQ(dst.FindPanel("clock"), dst.m_backPanels[1].get());
    ASSERT_TRUE(dst.m_pMediaBar);
    EXPECT_NE(dst.m_pMediaBar.get(), src.m_pMediaBar.get());
    EXPECT_EQ(dst.m_pMediaBar->m_nFillType, 1);
    ASSERT_TRUE(dst.m_pFeedInfo);
    EXPECT_EQ(dst.m_pFeedInfo->m_sFeedId, "news");

    // A panel copied from one of its own cell types or back panels stays sound.
    auto extra = std::make_unique<CBackPanel>();
    extra->m_sId = "inner";
    dst.m_cellTypes[0]->m_backPanels.push_back(std::move(extra));
    // The source is owned by the very list this copy replaces, so it must be read before that list
    // lets go of it. It has no cell types of its own, which leaves the list empty, and its single
    // back panel makes 2 + 1 = 3.
    dst.CopyFrom(*dst.m_cellTypes[0]);
    EXPECT_TRUE(dst.m_cellTypes.empty());
    ASSERT_EQ(dst.m_backPanels.size(), 3u);
    EXPECT_EQ(dst.m_backPanels[2]->m_sId, "inner");
    // Here the source sits in the target's own back panel list. The id of the panel itself is
    // copied, unlike the names of merged texts.
    dst.CopyFrom(*dst.m_backPanels[2]);
    EXPECT_EQ(dst.m_sId, "inner");
}

// Each field first gets a value other than its default, so a field that Reset forgets shows up.
// Defaults that are not zero come back as such: 9 returns to 1 for the scroll position, 0 to 3 for
// the data count position.
TEST(StyleRecords, ResetRestoresPanelDefaults) {
    _CBasicPanelStyle p;
    p.m_sFeedId = "x";
    p.m_pFeedInfo = std::make_unique<CFeedInfo>();
    p.m_nFlags = 7;
    p.m_nScrollPos = 9;
    p.m_bAutoSize = 1;
    p.m_sDownPanel = "d";
    p.m_nDataCountPos = 0;
    p.Reset();
    EXPECT_TRUE(p.m_sFeedId.empty());
    EXPECT_FALSE(p.m_pFeedInfo);
    EXPECT_EQ(p.m_nFlags, 0u);
    EXPECT_EQ(p.m_nScrollPos, 1);
    EXPECT_EQ(p.m_bAutoSize, 0);
    EXPECT_TRUE(p.m_sDownPanel.empty());
    EXPECT_EQ(p.m_nDataCountPos, 3);
}

TEST(StyleRecords, MenuCopyIsDeep) {
    _CMenuStyle src;
    src.m_sMenuTitle = "Main";
    src.m_bHorizontal = 1;
    auto line = std::make_unique<_CMenuLine>();
    line->m_left.SetText("5%");
    // Two texts on the line against one in its submenu: index 1 exists only on the line, so
    // finding it in the copied submenu proves the inheritance. The copy thus has more texts than
    // its source submenu.
    line->m_button.m_texts.resize(2);
    line->m_button.m_texts[1].m_sText = "from the line";
    line->m_pSubMenu = std::make_unique<_CMenuStyle>();
    line->m_pSubMenu->m_sMenuTitle = "Sub";
    line->m_pSubMenu->m_button.m_texts.resize(1);
    line->m_pSubMenu->m_lines.push_back(std::make_unique<_CMenuLine>());
    line->m_pPickList = std::make_unique<_CLineIdList>();
    line->m_pPickList->m_sText = "pick";
    line->m_pPickList->m_ids.push_back({3, "three", {}, {}});
    line->m_pTarget = std::make_unique<_CProgParams>();
    src.m_lines.push_back(std::move(line));

    _CMenuStyle dst;
    dst.m_lines.push_back(std::make_unique<_CMenuLine>());
    dst.m_lines.push_back(std::make_unique<_CMenuLine>());
    dst.CopyMenuFrom(src);
    // Menu lines are replaced, not merged: the target's two give way to the source's one.
    ASSERT_EQ(dst.m_lines.size(), 1u);
    const _CMenuLine& l = *dst.m_lines[0];
    EXPECT_EQ(l.m_left.m_sText, "5%");
    ASSERT_TRUE(l.m_pSubMenu);
    EXPECT_NE(l.m_pSubMenu.get(), src.m_lines[0]->m_pSubMenu.get());
    EXPECT_EQ(l.m_pSubMenu->m_sMenuTitle, "Sub");
    // The line's looks come first, the submenu's own looks merge over them.
    ASSERT_EQ(l.m_pSubMenu->m_button.m_texts.size(), 2u);
    EXPECT_EQ(l.m_pSubMenu->m_button.m_texts[1].m_sText, "from the line");
    EXPECT_EQ(l.m_pSubMenu->m_lines.size(), 1u);
    ASSERT_TRUE(l.m_pPickList);
    EXPECT_EQ(l.m_pPickList->m_ids.at(0).m_sText, "three");
    EXPECT_EQ(dst.m_sMenuTitle, "Main");
    EXPECT_EQ(dst.m_bHorizontal, 1);
}

TEST(StyleRecords, ViewCopyAndLookups) {
    _CViewPanel src;
    src.m_sId = "view";
    src.m_title.m_sId = "title";
    // The first detail panel is left without an id, so the search for an empty id below has
    // something it could wrongly match.
    src.m_details.resize(2);
    src.m_details[1].m_sId = "details2";
    src.m_mainPanels[0].m_sId = "list";
    src.m_mainPanels.emplace_back();
    src.m_mainPanels[1].m_sId = "list2";
    src.m_tvPanel.m_sId = "previewtv";
    src.m_menu.m_sId = "menu";
    src.m_settings.push_back({"Columns", "4", "4", ""});
    // Same name in another case, to show that attribute lookup ignores case and stops at the first
    // match.
    src.m_settings.push_back({"columns", "9", "9", ""});
    src.m_menuBars.push_back(std::make_unique<_CMenuStyle>());
    src.m_captureArea[2].SetText("50%");
    src.m_nMainPanel = 1;

    _CViewPanel v;
    v.CopyViewFrom(src);
    // The source's index 1 stays behind and the copy starts at main panel 0. That is why "list" is
    // found below and "list2" is not.
    EXPECT_EQ(v.m_nMainPanel, 0);  // not copied
    EXPECT_EQ(v.m_menuBars.size(), 1u);
    EXPECT_EQ(v.m_captureArea[2].m_sText, "50%");
    EXPECT_EQ(v.GetAttr("COLUMNS"), "4");  // the first one wins
    EXPECT_EQ(v.GetAttr("rows"), "");

    EXPECT_EQ(v.FindPanel("view"), &v);
    EXPECT_EQ(v.FindPanel("title"), &v.m_title);
    EXPECT_EQ(v.FindPanel("details2"), &v.m_details[1]);
    EXPECT_EQ(v.FindPanel("list"), &v.m_mainPanels[0]);
    EXPECT_EQ(v.FindPanel("list2"), nullptr);  // not the current main panel
    EXPECT_EQ(v.FindPanel("previewtv"), &v.m_tvPanel);
    EXPECT_EQ(v.FindPanel("menu"), &v.m_menu);
    // Panel ids are compared with case, unlike the attribute names above.
    EXPECT_EQ(v.FindPanel("Title"), nullptr);
    EXPECT_EQ(v.FindPanel(""), nullptr);
    v.m_nMainPanel = 5;  // out of range: skipped
    EXPECT_EQ(v.FindPanel("list"), nullptr);
}

// A null result stands for an index below zero, one equal to the size, and any index into an empty
// list. An index of -1, such as the default current button, can therefore be passed without a
// check before it.
TEST(StyleRecords, IndexOutsideACollectionIsNull) {
    _CBasicPanelStyle p;
    p.m_texts.resize(2);
    EXPECT_EQ(ItemAt(p.m_texts, 1), &p.m_texts[1]);
    EXPECT_EQ(ItemAt(p.m_texts, 2), nullptr);
    EXPECT_EQ(ItemAt(p.m_texts, -1), nullptr);
    EXPECT_EQ(ItemAt(p.m_buttons, 0), nullptr);
}

class CountingWindow : public plat::Window {};

TEST(StyleRecords, RefreshKeepsTheRecord) {
    _CBasicPanelStyle p;
    _CDataRec rec;
    // The panel keeps the pointer, not a copy, so the caller's record has to live until another
    // refresh replaces it. No window is set yet, and the refresh must cope with that.
    p.Refresh(&rec, 4);
    EXPECT_EQ(p.m_pDataRec, &rec);
    EXPECT_EQ(p.m_nDataParam, 4);
    CountingWindow w;  // never created: repainting it does nothing
    p.m_pWnd = &w;
    p.Refresh(nullptr, 0);
    EXPECT_EQ(p.m_pDataRec, nullptr);
}

TEST(StyleRecords, DisplayRecordBase) {
    _CDataRec rec;
    // The base record knows the line break and tab marks, the break becoming a carriage return and
    // line feed. A mark it does not know stays in the text unchanged.
    EXPECT_EQ(rec.FormatText("a[%nl%]b[%tab%]c[%other%]", 0), "a\r\nb\tc[%other%]");
    EXPECT_EQ(rec.GetRecType(), "");
    // Starts as true so that the false afterwards can only come from the call.
    bool kept = true;
    EXPECT_EQ(rec.GetImage("x", "", 0, kept), nullptr);
    EXPECT_FALSE(kept);
}

TEST(StyleRecords, CustomAttributeLookup) {
    _CCustomStyle c;
    c.m_arrAttrs.push_back({"capindex", "2", "2", ""});
    c.m_arrAttrs.push_back({"CapIndex", "3", "3", ""});
    EXPECT_EQ(GetAttrValue(c, "CAPINDEX"), "2");
    EXPECT_EQ(GetAttrValue(c, "missing"), "");
    _CCustomStyle d;
    d.m_nAlign = 2;
    d.m_arrAttrs.push_back({"old", "", "", ""});
    // A custom item is taken over whole, without a mask: the old attribute disappears, and the
    // alignment drops from 2 to the source's untouched 0.
    d.CopyFrom(c);
    EXPECT_EQ(d.m_arrAttrs.size(), 2u);
    EXPECT_EQ(d.m_nAlign, 0);
}

TEST(StyleRecords, TextInheritTakesWhatTheOtherStates) {
    _CTextStyle base;
    base.m_sName = "title";
    base.m_nSize = 40;
    base.m_clrText = 0x123456;
    base.m_sColor = "@accent";
    base.m_nScrollType = 2;
    base.m_nScrollSpeed = 7;
    // The mask decides what is passed on, by group: the colour bit also brings the colour's name,
    // and the scroll bit brings the speed.
    base.m_nSetMask = TS_SIZE | TS_COLOR | TS_SCROLL;
    base.m_arrColors = {1, 2};
    _CTextStyle t;
    t.m_sName = "mine";
    // Set straight on the field, so no mask bit records it. It survives because the base does not
    // state bold, and the final mask equals the base's.
    t.m_bBold = 1;
    t.m_nLineHeight = 12;
    t.Inherit(base);
    EXPECT_EQ(t.m_nSize, 40);
    EXPECT_EQ(t.m_clrText, 0x123456u);
    EXPECT_EQ(t.m_sColor, "@accent");
    EXPECT_EQ(t.m_nScrollSpeed, 7);
    EXPECT_EQ(t.m_bBold, 1);
    EXPECT_EQ(t.m_sName, "mine");
    // A line height already held is kept although the size has just changed to 40.
    EXPECT_EQ(t.m_nLineHeight, 12);
    EXPECT_EQ(t.m_nSetMask, base.m_nSetMask);
    EXPECT_EQ(t.m_arrColors.size(), 2u);
}

TEST(StyleRecords, LineHeightIsMeasuredOnce) {
    _CTextStyle t;
    t.m_nSize = 20;
    // Tests share one process, so an earlier one may have started the UI already. The nominal
    // height can be checked only before that, and is skipped otherwise.
    if (!plat::uiAvailable()) {
        EXPECT_EQ(t.GetLineHeight(), 20);  // no fonts yet: nominal, not kept
        // Zero means not measured yet. Keeping the nominal 20 here would stop the real measurement
        // after the UI starts.
        EXPECT_EQ(t.m_nLineHeight, 0);
        int argc = 1;
        char name[] = "design_tests";
        char* argv[] = {name, nullptr};
        ASSERT_TRUE(plat::initUi(argc, argv));
    }
    const int h = t.GetLineHeight();
    // The exact height depends on the installed font, so only a range is checked: at least the
    // size, less than twice it.
    EXPECT_GE(h, 20);
    EXPECT_LT(h, 40);
    t.m_nSize = 60;
    // The height is held after the first measurement, so a new size of 60 does not change it. The
    // fresh style below shows that 60 would really measure higher.
    EXPECT_EQ(t.GetLineHeight(), h);
    _CTextStyle big;
    big.m_nSize = 60;
    EXPECT_GT(big.GetLineHeight(), h);
}

// --- back panels ---

// A frame whose main window is a plain window of the test.
struct CaptureFrame : CMainFrame {
    plat::Window* m_pMain = nullptr;
    plat::Window* GetMainWindow() override { return m_pMain ? m_pMain : CMainFrame::GetMainWindow(); }
};

// Draws one panel with a text row above a picture row and checks single pixels, then repeats it
// with the mouse captured. The frame is not handed to Draw, yet its timers and main window take
// part.
TEST(BackPanels, TextsPicturesClockRefreshAndTheMouseCapture) {
    ASSERT_TRUE(ndx::test::ensureUi());
    CaptureFrame f;
    auto view = std::make_unique<_CViewPanel>();
    view->m_sCurTitle = "Films";
    f.m_pCurrentView = view.get();

    CBackPanel b;
    b.m_left.SetText("10");
    b.m_top.SetText("20");
    b.m_width.SetText("60");
    b.m_height.SetText("200");
    b.m_nFillType = 0;
    b.m_clrStart = plat::rgb(0, 0, 255);
    _CTextStyle t;
    t.m_sData = "[%Gen/PageTitle%] [%sysdate%]";
    t.m_clrText = plat::rgb(255, 255, 255);
    t.m_nSize = 12;
    b.m_texts.push_back(std::move(t));
    _CImageStyle img;
    img.m_bKeepScale = 1;
    auto pic = std::make_unique<plat::Image>(40, 20);  // landscape
    pic->fill(0xFFFF0000u);
    // The holder takes over the released pointer; true makes it the owner, so the panel frees the
    // picture.
    img.m_pImage.reset(pic.release(), true);
    b.m_images.push_back(std::move(img));
    plat::xml::Document doc;
    // The panel is 200 high from y 20, so the rows span y 20 to 60 (20%) and 60 to 220 (80%).
    ASSERT_TRUE(doc.loadXml("<layout xoff='0' yoff='0'><row space='20%'><col space='100%'><text1/></col></row>"
                            "<row space='80%'><col space='100%'><image1/></col></row></layout>"));
    b.m_design.Read(doc.documentElement(), "/d", &b, true);

    plat::Canvas dc(100, 260);
    // A grey found nowhere in the panel, so an untouched pixel can be told from the blue fill.
    dc.fillRect({0, 0, 100, 260}, plat::rgb(50, 50, 50));
    b.Draw(dc, {0, 0, 100, 260}, view.get());
    b.Draw(dc, {0, 0, 100, 260}, view.get());
    EXPECT_EQ(b.m_rcItem, (plat::Rect{10, 20, 70, 220}));
    // The clock text asks for one refresh a minute, however often it is drawn.
    ASSERT_EQ(f.m_panelTimers.size(), 1u);
    EXPECT_EQ(f.m_panelTimers[0].m_nInterval, 60000);
    // Glyph shapes depend on the font, so it is enough that some pure white pixel lies in the text
    // row.
    int lit = 0;
    for (int y = 20; y < 60; ++y)
        for (int x = 10; x < 70; ++x) lit += dc.pixel(x, y) == plat::rgb(255, 255, 255);
    EXPECT_GT(lit, 0);
    // The landscape picture in its tall cell (60 x 160 from y 60): as wide as the cell,
    // 30 high, centred vertically.
    EXPECT_EQ(dc.pixel(40, 140), plat::rgb(255, 0, 0));
    EXPECT_EQ(dc.pixel(12, 126), plat::rgb(255, 0, 0));
    EXPECT_EQ(dc.pixel(40, 120), plat::rgb(0, 0, 255));
    EXPECT_EQ(dc.pixel(40, 160), plat::rgb(0, 0, 255));

    // While the frame's window has the mouse, back panels draw nothing.
    plat::Window main;
    plat::CreateParams cp;
    cp.title = "capture";
    cp.style = plat::WS_POPUP;
    cp.rect = {0, 0, 50, 50};
    ASSERT_TRUE(main.create(cp));
    f.m_pMain = &main;
    main.setCapture();
    plat::Canvas held(100, 260);
    held.fillRect({0, 0, 100, 260}, plat::rgb(50, 50, 50));
    b.Draw(held, {0, 0, 100, 260}, view.get());
    // This point is inside the panel but above the picture, so it turns blue as soon as the panel
    // draws and stays grey while it does not.
    EXPECT_EQ(held.pixel(40, 100), plat::rgb(50, 50, 50));
    main.releaseCapture();
    b.Draw(held, {0, 0, 100, 260}, view.get());
    EXPECT_EQ(held.pixel(40, 100), plat::rgb(0, 0, 255));
    // The window is declared after the frame and so destroyed first; the frame must not keep
    // pointing at it.
    f.m_pMain = nullptr;
    main.destroy();
}

// --- feed blocks ---

class RecordingHost : public CFeedSubHost {
public:
    // Keeps the window handles in call order, so a test can check both how often a subscription
    // was removed and for which window.
    void RemoveFeedSub(plat::WindowHandle key, int) override { keys.push_back(key); }
    std::vector<plat::WindowHandle> keys;
};

TEST(FeedBlocks, CurrentItem) {
    CFeedMap map;
    map.m_sFeedId = "news";
    map.m_items = {{"rss", "world", 10, 1}, {"weather", "today", 5, 2}, {"rss", "sport", 5, 1}};
    CFeedInfo info;
    // The block only points at the map, so the map is declared first and outlives it.
    info.m_pFeedMap = &map;
    struct Case { int cur; const char* plugin; const char* data; };
    // Index 3 equals the item count and is the first one out of range. It, -1 and 1000 must give
    // empty strings, as does a block without a map.
    const Case cases[] = {{0, "rss", "world"}, {1, "weather", "today"}, {2, "rss", "sport"},
                          {3, "", ""}, {-1, "", ""}, {1000, "", ""}};
    for (const Case& c : cases) {
        info.m_nCurItem = c.cur;
        EXPECT_EQ(info.GetCurItemPlugin(), c.plugin) << c.cur;
        EXPECT_EQ(info.GetCurItemData(), c.data) << c.cur;
    }
    CFeedInfo none;
    EXPECT_EQ(none.GetCurItemPlugin(), "");
}

TEST(FeedBlocks, ReleaseItemDropsSubscriptionAndItem) {
    CMainFrame frame;
    RecordingHost host;
    CFeedInfo info;
    int plugin = 0;
    // The address of a plain int will do for a plug-in, since releasing only needs a pointer that
    // is not null.
    info.m_pPlugin = &plugin;
    info.m_pItemPanel = std::make_unique<_CBasicPanelStyle>();
    info.m_pItemRec = std::make_unique<_CDataRec>();
    plat::Window wnd;
    // Without a host the panel, record and plug-in pointer must still be dropped; only the call to
    // the host is left out.
    info.ReleaseItem(&wnd);  // no plug-in host yet: nothing to tell
    EXPECT_FALSE(info.m_pItemPanel || info.m_pItemRec || info.m_pPlugin);

    frame.m_pFeedSubHost = &host;
    info.m_pPlugin = &plugin;
    info.ReleaseItem(&wnd);
    ASSERT_EQ(host.keys.size(), 1u);
    EXPECT_EQ(host.keys[0], wnd.handle());
    // The previous release cleared the plug-in pointer, so releasing twice removes the
    // subscription once.
    info.ReleaseItem(&wnd);  // no plug-in: no call
    EXPECT_EQ(host.keys.size(), 1u);
}

}  // namespace
