// The Menus page's design context: which design and colour set it loads and what it finds.
#include <gtest/gtest.h>

#include "menus/MenuDesign.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"

namespace {

const std::string kInstall = NDX_DATA("install");

std::string Value(CMenusDesign& d, const char* name) {
    const CAttrVal* v = d.FindNamedValue(name);
    return v ? v->m_sValue : "<none>";
}

TEST(MenusDesign, WithoutTheSettingsFileTheDefaultDesignIsAssumed) {
    const std::string empty = plat::joinPath(ndx::test::home(), "no-install");
    plat::makeFolders(empty);
    CMenusDesign d;
    EXPECT_FALSE(d.Load(empty, empty, "", ""));
    ASSERT_EQ(d.m_arDesigns.size(), 1u);
    EXPECT_EQ(d.m_arDesigns[0].m_sName, "Default");
    EXPECT_EQ(d.m_arDesigns[0].m_sPath, empty + "/Designs/default.xml");
    EXPECT_EQ(d.MainView(), nullptr);
}

TEST(MenusDesign, SchemesConstantsAndTheMainView) {
    CMenusDesign d;
    ASSERT_TRUE(d.Load(kInstall, kInstall, "Small", ""));
    EXPECT_EQ(d.m_sDesign, "Small");
    // No "DesignColor": the first scheme of the folder.
    EXPECT_EQ(d.m_sDesignColor, "Day");
    EXPECT_EQ(Value(d, "accent"), "200,100,0");
    // A constant naming a value read before takes it; one naming a later value keeps its
    // text; a constant named like a scheme colour replaces it.
    EXPECT_EQ(Value(d, "early"), "200,100,0");
    EXPECT_EQ(Value(d, "late"), "@later");
    EXPECT_EQ(Value(d, "@TEXTCOLOR"), "1,2,3");
    // "_MainView_" is found as the main view, any case.
    ASSERT_NE(d.MainView(), nullptr);
    EXPECT_EQ(d.MainView(), d.FindView("_mainview_"));
    EXPECT_EQ(d.FindView("_PHOTOS_")->m_sName, "Photos");
    EXPECT_NE(d.FindPanelStyle("imagemenustylemain"), nullptr);
    EXPECT_NE(d.FindTextStyle("LINE"), nullptr);
    const _CMenuStyle& menu = d.MainView()->m_menu;
    ASSERT_EQ(menu.m_lines.size(), 4u);
    // Every line read gets its own number from the page's counter.
    for (size_t i = 1; i < menu.m_lines.size(); ++i)
        EXPECT_GT(menu.m_lines[i]->m_nLineId, menu.m_lines[i - 1]->m_nLineId);
    EXPECT_EQ(menu.m_lines[0]->m_nGroup, 0);
    EXPECT_EQ(menu.m_lines[3]->m_nGroup, 10);
    // The line's style look, with its picture loaded from the design folder.
    EXPECT_FALSE(menu.m_lines[0]->m_button.m_images.empty());
}

TEST(MenusDesign, ChosenSchemeAndUnknownDesign) {
    {
        CMenusDesign d;
        ASSERT_TRUE(d.Load(kInstall, kInstall, "small", "night"));
        EXPECT_EQ(d.m_sDesignColor, "Night");
        EXPECT_EQ(Value(d, "accent"), "10,20,30");
    }
    {
        CMenusDesign d;
        ASSERT_TRUE(d.Load(kInstall, kInstall, "Nope", ""));
        EXPECT_EQ(d.m_sDesign, d.m_arDesigns.front().m_sName);
        EXPECT_NE(d.MainView(), nullptr);
    }
}

TEST(MenusDesign, TheShippedDefaultDesign) {
    CMenusDesign d;
    ASSERT_TRUE(d.Load(NDX_RESOURCE_DIR, ndx::test::home(), "", ""));
    EXPECT_EQ(d.m_sDesign, "Default");
    ASSERT_NE(d.MainView(), nullptr);
    EXPECT_FALSE(d.MainView()->m_menu.m_lines.empty());
}

}  // namespace
