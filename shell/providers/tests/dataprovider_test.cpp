// The provider base and the record base: what a provider or record that overrides nothing
// answers, and the template rules every record follows.
#include <gtest/gtest.h>

#include <functional>

#include "design/templates.h"
#include "listfixture.h"

using namespace listtest;

namespace {

// Pins down what CDataProvider and _CDataRec do when a subclass overrides nothing, so that a
// changed default shows up here. The provider is first asked directly, through a table of named
// checks, and then placed behind a real list window to see what is drawn and which keys reach the
// frame. The record part expands templates with FormatText alone, then with FormatTemplate, which
// adds the optional blocks in braces.
TEST(ProviderBase, WhatTheBaseAnswers) {
    CDataProvider p;
    std::vector<std::string> types;
    // Four different values, so that a write by GetPreviewRect would show.
    plat::Rect rc{1, 2, 3, 4};
    bool cached = false;
    // The checks capture these locals by reference and share one provider, so they run in table
    // order on the same state.
    const struct {
        const char* name;
        std::function<bool()> check;
    } cases[] = {
        {"no rows", [&] { return p.GetDataCount(-1) == 0 && p.GetDataCount(7) == 0; }},
        {"no record, inside or outside", [&] { return !p.GetDataRec(0, -1) && !p.GetDataRec(-1, -1) && !p.GetDataRec(5, 3); }},
        {"plain item state", [&] { return p.GetItemState(0) == kItemPlain; }},
        {"no panel", [&] { return p.GetViewPanel() == nullptr; }},
        {"first reserved answers null", [&] { return p.ReservedA() == nullptr; }},
        {"no views released", [&] { return !p.ReleaseViews(); }},
        {"no key taken", [&] { return !p.OnKey(plat::VK_RETURN, -1) && !p.OnKey('a', 3); }},
        {"no application command taken", [&] { return !p.OnAppCommand(plat::kNoWindow, plat::makeLParam(0, 46), -1); }},
        {"no command taken", [&] { return !p.OnCommand("_music_track_next_", -1); }},
        {"selection change answers false", [&] { return !p.OnSelChanged(0, -1); }},
        {"no preview started or keyed", [&] {
             return !p.StartPreview(nullptr) && !p.PreviewKey(nullptr, 13) && !p.PreviewAppCommand(nullptr, 0, 0);
         }},
        {"preview rectangle untouched", [&] {
             p.GetPreviewRect(nullptr, 0, &rc, 0, 0, 0);
             return rc.left == 1 && rc.bottom == 4;
         }},
        {"no pick-list choice", [&] {
             // The choice is made first, then read back: the base does not store it.
             p.ChangePickList("_sort_", "title");
             return p.GetPickListId("_sort_").empty();
         }},
        {"text unchanged", [&] { return p.FormatText("[%filter_value%] x[%nl%]", nullptr) == "[%filter_value%] x[%nl%]"; }},
        {"no picture, cached flag untouched", [&] { return !p.GetImage("[%image%]", nullptr, true, cached) && !cached; }},
        {"no record types", [&] {
             p.GetRecTypes(types);
             return types.empty();
         }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.check()) << c.name;
    // The operations without answers run without effect.
    p.ReservedB();
    // Nothing is compared here; the calls, many with null arguments, only have to return.
    p.ReservedC(1);
    p.InitData();
    p.OnSearch("abc", -1);
    p.ShowPreview(nullptr, nullptr);
    p.HidePreview(nullptr, 0);
    p.FocusPreview(nullptr, 1);
    p.GetPreviewProgram(nullptr, nullptr, nullptr);
}

// A provider that overrides nothing shows an empty list: nothing drawn, every key passed on.
TEST(ProviderBase, AnEmptyProviderPassesEveryKeyOn) {
    // Zero rows. The fixture's own window is used further down; the window under test borrows only
    // its frame.
    ListFixture f(0, {0, 0, 100, 100});
    CDataProvider empty;
    CGenDataWnd wnd(&empty, &f.frame);
    ASSERT_TRUE(wnd.Create({0, 0, 100, 100}));
    wnd.PaintList(nullptr);
    EXPECT_TRUE(wnd.LastPicture().isNull());
    for (uint32_t key : {plat::VK_DOWN, plat::VK_UP, plat::VK_NEXT, plat::VK_END, plat::VK_RETURN, uint32_t('x')})
        wnd.send(plat::WM_KEYDOWN, key, 0);
    f.Pump();
    // Comparing whole vectors also catches a key that is passed on twice or out of order.
    EXPECT_EQ(f.frameKeys,
              (std::vector<uint32_t>{plat::VK_DOWN, plat::VK_UP, plat::VK_NEXT, plat::VK_END, plat::VK_RETURN, 'x'}));
    // An empty list with a panel draws the panel only and passes keys on too.
    f.Key(plat::VK_DOWN);
    f.Paint();
    EXPECT_FALSE(f.wnd->LastPicture().isNull());
    // With no rows, neither the key nor the painting asked for a record.
    EXPECT_EQ(f.provider.recCalls, 0);
    EXPECT_TRUE(f.wnd->m_rcDownArrow.isEmpty());
    EXPECT_EQ(f.wnd->m_sLastCounter, "");
}

TEST(RecordBase, TemplatesAndPictures) {
    // FormatText leaves braces, a lone percent sign, unknown variables and an unclosed "[%x" as
    // they stand.
    const struct {
        const char* name;
        const char* templ;
        const char* expanded;
    } cases[] = {
        {"line and tab marks of the base", "a[%nl%]b[%tab%]c", "a\r\nb\tc"},
        {"nothing else changes", "{[%title%]} 50% [%x", "{[%title%]} 50% [%x"},
    };
    _CDataRec base;
    for (const auto& c : cases) EXPECT_EQ(base.FormatText(c.templ, 0), c.expanded) << c.name;
    EXPECT_EQ(base.GetRecType(), "");
    // Starts as true so that the false below proves the record wrote it; the provider's GetImage
    // leaves its flag alone.
    bool kept = true;
    EXPECT_EQ(base.GetImage("[%image%]", "", 0, kept), nullptr);
    EXPECT_FALSE(kept);

    // A record knows its variables with their letter case only.
    Row row;
    row.title = "Dune";
    EXPECT_EQ(row.FormatText("[%title%]/[%Title%]/[%TITLE%]", 0), "Dune/[%Title%]/[%TITLE%]");
    // Optional blocks go when none of their variables gave a value.
    row.size = "";
    // The block goes as a whole, with its space and parentheses, leaving "Dune" and not "Dune ()".
    // With a value only the braces go.
    EXPECT_EQ(FormatTemplate(row, "[%title%]{ ([%size%])}", 0), "Dune");
    row.size = "12 KB";
    EXPECT_EQ(FormatTemplate(row, "[%title%]{ ([%size%])}", 0), "Dune (12 KB)");
}

}  // namespace
