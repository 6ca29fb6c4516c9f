#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "design/datarec.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/region.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/redraw.h"
#include "frame_fixture.h"
#include "pump_fixture.h"
#include "ndx_ui.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ndx::test::ensureUi();
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

using frame_test::Pump;
using frame_test::PumpUntil;

// A display record that counts the live ones and reads its own text when drawn.
class TextRec : public _CDataRec {
public:
    explicit TextRec(std::string text, std::string type = {}) : m_sText(std::move(text)), m_sType(std::move(type)) {
        ++s_live;
    }
    ~TextRec() override { --s_live; }
    std::string FormatText(std::string_view templ, int index) override {
        return plat::replaceAll(_CDataRec::FormatText(templ, index), "[%title%]", m_sText);
    }
    std::string GetRecType() override { return m_sType; }
    std::string m_sText, m_sType;
    static int s_live;
};
int TextRec::s_live = 0;

// A provider that names its record types and keeps the keys offered to it.
class KeyProvider : public CDataProvider {
public:
    bool OnKey(uint32_t key, int list) override {
        (void)list;
        keys.push_back(key);
        return take;
    }
    void GetRecTypes(std::vector<std::string>& out) override { out.insert(out.end(), types.begin(), types.end()); }
    std::vector<uint32_t> keys;
    std::vector<std::string> types;
    bool take = false;
};

// A details window that counts its paints and the redraw switches it is sent.
class CountingDetails : public CDetails {
public:
    using CDetails::CDetails;
    plat::LResult windowProc(plat::MessageId m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_PAINT) ++paints;
        if (m == plat::WM_SETREDRAW) redraws.push_back(w != 0);
        return CDetails::windowProc(m, w, l);
    }
    int paints = 0;
    std::vector<bool> redraws;
    void Shape(const plat::Region* shape) { SetArrowRegion(shape); }
};

struct Frame {
    CKetTVPVRApp app;
    CMainFrame frame;
    std::unique_ptr<_CViewPanel> view = std::make_unique<_CViewPanel>();

    Frame() {
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 640, 480};
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, plat::Rect(0, 0, 640, 480)));
        frame.show(plat::SW_SHOW);
        frame.m_pCurrentView = view.get();
        view->m_details.resize(3);
    }
    ~Frame() {
        frame.m_arDetails.clear();
        frame.m_pCurProvider = nullptr;
        frame.m_pCurrentView = nullptr;
    }
    CDetails& Add(int panel, const plat::Rect& rc, bool shown = true) {
        auto d = std::make_unique<CountingDetails>(&frame, panel);
        EXPECT_TRUE(d->Create());
        d->move(rc, false);
        if (shown) d->show(plat::SW_SHOWNA);
        frame.m_arDetails.push_back(std::move(d));
        return *frame.m_arDetails.back();
    }
    CountingDetails& Counting(CDetails& d) { return static_cast<CountingDetails&>(d); }
    // The keys posted to the frame (taken from its queue).
    std::vector<uint32_t> FrameKeys() {
        std::vector<uint32_t> keys;
        plat::Message m;
        while (plat::peekMessage(m, frame.handle(), plat::WM_KEYDOWN, plat::WM_KEYDOWN, true))
            keys.push_back(static_cast<uint32_t>(m.wParam));
        return keys;
    }
};

TEST(Details, ScrollingStepsAndEnds) {
    Frame f;
    CDetails& d = f.Add(0, {10, 10, 310, 210});
    struct Case {
        const char* name;
        bool zoomed;
        int start;
        bool down;
        int offset;
        bool more;
    } cases[] = {
        {"down from the top", false, 0, true, -32, true},
        {"down near the end", false, -288, true, -300, false},  // 500 in 200: never below -300
        {"down at the end", false, -300, true, -300, false},
        {"up from -20", false, -20, false, 0, false},            // docked: the key goes on
        {"up in the middle", false, -64, false, -32, true},
        {"up from -20 zoomed", true, -20, false, 0, true},
        {"down at the end zoomed", true, -300, true, -300, true},
    };
    for (const Case& c : cases) {
        d.m_rcContent = {0, 0, 300, 500};
        d.m_rcVisible = {0, 0, 300, 200};
        d.m_bZoomed = c.zoomed;
        d.m_nScrollOffset = c.start;
        EXPECT_EQ(c.down ? d.ScrollDown() : d.ScrollUp(), c.more) << c.name;
        EXPECT_EQ(d.m_nScrollOffset, c.offset) << c.name;
    }
    // From the top to the end: 0, -32 ... -288, -300.
    d.m_bZoomed = false;
    d.m_nScrollOffset = 0;
    std::vector<int> seen{0};
    while (d.ScrollDown()) seen.push_back(d.m_nScrollOffset);
    seen.push_back(d.m_nScrollOffset);
    ASSERT_EQ(seen.size(), 11u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], -32 * i);
    EXPECT_EQ(seen.back(), -300);
}

TEST(Details, ZoomKeepsTheAspectCentredTenPixelsLow) {
    struct Case {
        plat::Rect frame;
        plat::Size client;
        plat::Rect zoomed;
    } cases[] = {
        {{0, 0, 1280, 740}, {400, 300}, plat::Rect::fromSize(173, 30, 933, 700)},  // limited by the height
        {{0, 0, 1280, 740}, {1000, 100}, plat::Rect::fromSize(20, 318, 1240, 124)},  // by the width
        {{100, 50, 740, 530}, {200, 150}, plat::Rect::fromSize(127, 80, 586, 440)},
    };
    for (const Case& c : cases) EXPECT_EQ(CDetails::ZoomRect(c.frame, c.client), c.zoomed);

    // Enter zooms a plain canzoom panel into a top-most popup; Escape docks it again.
    Frame f;
    f.view->m_details[0].m_nFlags = 8;
    CDetails& d = f.Add(0, {40, 60, 240, 210});
    d.send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    EXPECT_TRUE(d.m_bZoomed);
    EXPECT_FALSE(d.IsDocked());
    EXPECT_EQ(d.windowRect(), plat::Rect::fromSize(27, 30, 586, 440));
    d.send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    EXPECT_FALSE(d.m_bZoomed);
    EXPECT_TRUE(d.IsDocked());
    EXPECT_EQ(d.rectInParent(), (plat::Rect{40, 60, 240, 210}));
    EXPECT_TRUE(f.FrameKeys().empty());
}

// Two rows of three items; the last two are "_ok_" and "_close_".
void MakeMatrix(_CBasicPanelStyle& p, uint32_t flags) {
    p.m_nFlags = flags;
    p.m_buttons.resize(6);
    for (int i = 0; i < 6; ++i) {
        _CBasicPanelStyle& b = p.m_buttons[static_cast<size_t>(i)];
        b.m_rcItem = plat::Rect::fromSize(100 * (i % 3), 50 * (i / 3), 90, 40);
        b.m_sText = std::string(1, static_cast<char>('a' + i)) + std::string(1, static_cast<char>('A' + i));
    }
    p.m_buttons[4].m_sId = "_ok_";
    p.m_buttons[5].m_sId = "_close_";
}

TEST(Details, MatrixArrowsWrapAndTab) {
    struct Case {
        const char* name;
        uint32_t flags;
        int from;
        uint32_t key;
        int to;
        std::vector<uint32_t> posted;  // to the frame (owner and parent)
    } cases[] = {
        {"right", 4, 0, plat::VK_RIGHT, 1, {}},
        {"left at the start goes on", 4, 0, plat::VK_LEFT, 0, {plat::VK_LEFT}},
        {"left at the start wraps", 4 | 32, 0, plat::VK_LEFT, 5, {}},
        {"right at the row's end goes on", 4, 2, plat::VK_RIGHT, 2, {plat::VK_RIGHT}},
        {"right with horwrap takes the next", 4 | 16, 2, plat::VK_RIGHT, 3, {}},
        {"down keeps the column", 4, 1, plat::VK_DOWN, 4, {}},
        {"up keeps the column", 4, 5, plat::VK_UP, 2, {}},
        {"up from the top row goes on", 4, 1, plat::VK_UP, 1, {plat::VK_UP}},
        {"up from the top row wraps", 4 | 32, 1, plat::VK_UP, 4, {}},
        {"down from the last row wraps", 4 | 32, 4, plat::VK_DOWN, 1, {}},
        {"tab on a plain item", 4, 0, plat::VK_TAB, 5, {}},
        {"tab on close", 4, 5, plat::VK_TAB, 4, {}},
        {"tab on ok leaves", 4, 4, plat::VK_TAB, 4, {plat::VK_TAB}},
        {"autonotify: the new item's first key", 4 | 64, 0, plat::VK_RIGHT, 1, {'b'}},
        {"autonotify: the new item's second key", 4 | 64, 1, plat::VK_DOWN, 4, {'E'}},
        {"enter goes to the provider, then the owner", 4, 3, plat::VK_RETURN, 3, {plat::VK_RETURN}},
    };
    for (const Case& c : cases) {
        Frame f;
        KeyProvider provider;
        f.frame.m_pCurProvider = &provider;
        MakeMatrix(f.view->m_details[0], c.flags);
        CDetails& d = f.Add(0, {0, 0, 300, 100});
        d.m_nFocusItem = c.from;
        d.send(plat::WM_KEYDOWN, c.key, 0);
        EXPECT_EQ(d.m_nFocusItem, c.to) << c.name;
        EXPECT_EQ(f.FrameKeys(), c.posted) << c.name;
        if (c.key == plat::VK_RETURN || (c.flags & 64)) {
            EXPECT_EQ(provider.keys, c.posted) << c.name;
        }
    }
    // A provider that takes the key keeps it from the owner.
    Frame f;
    KeyProvider provider;
    provider.take = true;
    f.frame.m_pCurProvider = &provider;
    MakeMatrix(f.view->m_details[0], 4 | 64);
    CDetails& d = f.Add(0, {0, 0, 300, 100});
    d.m_nFocusItem = 0;
    d.send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
    EXPECT_EQ(provider.keys, std::vector<uint32_t>{'b'});
    EXPECT_TRUE(f.FrameKeys().empty());
}

// A matrix item without the look it is drawn with is skipped with one log line; the
// others draw.
TEST(Details, AnItemWithoutItsLookIsSkipped) {
    Frame f;
    _CBasicPanelStyle& p = f.view->m_details[0];
    MakeMatrix(p, 4);
    p.m_nFillType = 0;
    p.m_clrStart = plat::rgb(0, 0, 0);
    p.m_design.m_rows.push_back(std::make_unique<_CRowStyle>());
    for (size_t i = 0; i < p.m_buttons.size(); ++i) {
        if (i == 1) continue;  // no look at all
        auto look = std::make_unique<_CBasicPanelStyle>();
        look->m_nFillType = 0;
        look->m_clrStart = plat::rgb(200, 0, 0);
        look->m_nXGap = look->m_nYGap = 0;
        p.m_buttons[i].m_cellTypes.push_back(std::move(look));
    }
    CDetails& d = f.Add(0, {0, 0, 300, 100});
    f.frame.m_designLog.clear();
    for (int k = 0; k < 2; ++k) {
        const plat::Image shot = d.renderToImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.colorAt(45, 20), plat::rgb(200, 0, 0));
        EXPECT_EQ(shot.colorAt(145, 20), plat::rgb(0, 0, 0));  // item 1 skipped
        EXPECT_EQ(shot.colorAt(245, 70), plat::rgb(200, 0, 0));
    }
    ASSERT_EQ(f.frame.m_designLog.size(), 1u);
    EXPECT_NE(f.frame.m_designLog[0].find("matrix item 1"), std::string::npos);
}

// A key strip laid out by its own grid: each key's look is laid out inside the key, so its
// label stands in the key and is drawn there, on every key of every row (not only the one
// at the strip's top left).
TEST(Details, KeyLabelsLieInsideTheirKeys) {
    Frame f;
    _CBasicPanelStyle& p = f.view->m_details[0];
    p.m_nFlags = 4;
    p.m_nFillType = 0;
    p.m_clrStart = plat::rgb(0, 0, 0);
    const char* labels[2][3] = {{"1", "2", "3"}, {"A", "B", "C"}};
    int n = 0;
    for (const auto& line : labels) {
        auto row = std::make_unique<_CRowStyle>();
        row->m_nSpaceType = 4;
        for (const char* label : line) {
            _CBasicPanelStyle b;
            b.m_sText = label;
            auto look = std::make_unique<_CBasicPanelStyle>();
            look->m_nFillType = 0;
            look->m_clrStart = plat::rgb(0, 0, 160);
            look->m_nXGap = look->m_nYGap = 4;
            _CTextStyle t;
            t.m_nSize = 28;
            t.m_bBold = 1;
            t.m_clrText = plat::rgb(255, 255, 255);
            t.m_sData = "[%text%]";
            t.m_nAlign = t.m_nVAlign = 1;
            look->m_texts.push_back(std::move(t));
            auto lookRow = std::make_unique<_CRowStyle>();
            lookRow->m_nSpaceType = 4;
            _CColStyle lookCell;
            lookCell.m_nSpaceType = 4;
            lookCell.m_nText = 0;
            lookRow->m_cols.push_back(lookCell);
            look->m_design.m_rows.push_back(std::move(lookRow));
            b.m_cellTypes.push_back(std::move(look));
            p.m_buttons.push_back(std::move(b));
            _CColStyle cell;
            cell.m_nSpaceType = 4;
            cell.m_nButton = n++;
            row->m_cols.push_back(cell);
        }
        p.m_design.m_rows.push_back(std::move(row));
    }
    CDetails& d = f.Add(0, {20, 30, 320, 150});
    const plat::Image shot = d.renderToImage();
    ASSERT_FALSE(shot.isNull());
    for (size_t i = 0; i < p.m_buttons.size(); ++i) {
        SCOPED_TRACE(p.m_buttons[i].m_sText);
        const plat::Rect key = p.m_buttons[i].m_rcItem;
        ASSERT_FALSE(key.isEmpty());
        const plat::Rect label = p.m_buttons[i].m_cellTypes[0]->m_texts[0].m_rcItem;
        EXPECT_FALSE(label.isEmpty());
        EXPECT_EQ(label.intersect(key), label) << "the label's rectangle leaves its key";
        // The label's white glyph shows in the key.
        int white = 0;
        for (int y = key.top; y < key.bottom; ++y)
            for (int x = key.left; x < key.right; ++x)
                if (shot.colorAt(x, y) == plat::rgb(255, 255, 255)) ++white;
        EXPECT_GT(white, 10) << "no label drawn in the key";
    }
}

// The selection: every window takes the new record before the old one is deleted (the
// paint reads it; the address checker sees any use after deletion).
TEST(Details, ASelectionIsNeverReadAfterItsDeletion) {
    Frame f;
    KeyProvider provider;
    f.frame.m_pCurProvider = &provider;
    for (int i = 0; i < 2; ++i) {
        _CBasicPanelStyle& p = f.view->m_details[static_cast<size_t>(i)];
        p.m_nFillType = 0;
        p.m_design.m_rows.push_back(std::make_unique<_CRowStyle>());
        _CTextStyle t;
        t.m_sData = "[%title%]";
        t.m_bVisible = 1;
        t.m_rcItem = {0, 0, 200, 40};
        p.m_texts.push_back(std::move(t));
    }
    CDetails& a = f.Add(0, {0, 0, 200, 50});
    CDetails& b = f.Add(1, {0, 60, 200, 110});
    const int live = TextRec::s_live;
    auto* first = new TextRec("first");
    f.frame.SetSelectedRecord(first);
    EXPECT_EQ(a.m_pRecord, first);
    auto* second = new TextRec("second");
    f.frame.SetSelectedRecord(second);
    EXPECT_EQ(a.m_pRecord, second);
    EXPECT_EQ(b.m_pRecord, second);
    EXPECT_EQ(TextRec::s_live, live + 1);
    a.renderToImage();
    b.renderToImage();
    // The same record again stays.
    f.frame.SetSelectedRecord(second);
    EXPECT_EQ(TextRec::s_live, live + 1);
    EXPECT_EQ(f.frame.m_pSelRecord.get(), second);
    // A type the provider does not name is refused; the selection stays.
    provider.types = {"MusicDataRec"};
    f.frame.SetSelectedRecord(new TextRec("photo", "PhotoDataRec"));
    EXPECT_EQ(f.frame.m_pSelRecord.get(), second);
    EXPECT_EQ(TextRec::s_live, live + 1);
    auto* music = new TextRec("song", "MusicDataRec");
    f.frame.SetSelectedRecord(music);
    EXPECT_EQ(b.m_pRecord, music);
    // A window filtering another type shows none.
    a.m_sRecType = "TVRecDataRec";
    f.frame.SetSelectedRecord(new TextRec("song 2", "MusicDataRec"));
    EXPECT_EQ(a.m_pRecord, nullptr);
    a.renderToImage();
    b.renderToImage();
    // None: the selection is cleared and deleted.
    f.frame.SetSelectedRecord(nullptr);
    EXPECT_EQ(TextRec::s_live, live);
    EXPECT_EQ(b.m_pRecord, nullptr);
    b.renderToImage();
}

// A scrolling text narrower than its place ends its pass at its first step: the window
// hears it with the text's style, and the one-second feed step runs once; a second report
// within that second only starts the timer again.
TEST(Details, AScrollersEndStartsTheFeedStepOnce) {
    Frame f;
    _CBasicPanelStyle& p = f.view->m_details[0];
    _CTextStyle t;
    t.m_sData = "[%title%]";
    t.m_nScrollType = 1;
    t.m_nScrollDelay1 = t.m_nScrollDelay2 = 0;
    t.m_rcItem = {0, 0, 280, 40};
    p.m_texts.push_back(std::move(t));
    CDetails& d = f.Add(0, {0, 0, 300, 50});
    TextRec rec("Hi");
    d.SetRecord(&rec, true);
    ASSERT_EQ(d.m_scrollers.size(), 1u);
    EXPECT_EQ(d.m_scrollers[0]->GetUserValue(), reinterpret_cast<intptr_t>(&p.m_texts[0]));
    ASSERT_TRUE(PumpUntil([&] { return d.m_nFeedSteps == 1; }));
    EXPECT_FALSE(d.killTimer(600));  // no second step waits
    // Two reports in a row: one step.
    const auto style = static_cast<plat::LParam>(d.m_scrollers[0]->GetUserValue());
    d.post(WM_NDX_SCROLLER_DONE, 0, style);
    d.post(WM_NDX_SCROLLER_DONE, 0, style);
    ASSERT_TRUE(PumpUntil([&] { return d.m_nFeedSteps == 2; }));
    EXPECT_FALSE(d.killTimer(600));
    // A report of a style the window does not scroll starts nothing.
    d.post(WM_NDX_SCROLLER_DONE, 0, 12345);
    Pump();
    EXPECT_FALSE(d.killTimer(600));
    d.DestroyWindow();
    EXPECT_TRUE(d.m_scrollers.empty());
}

// Kind-2 panel timers show an animated picture's next frame (left open by the old
// window, which started the timers and ignored their ticks).
TEST(Details, AnimationTicksAdvanceThePicture) {
    Frame f;
    _CBasicPanelStyle& p = f.view->m_details[0];
    _CImageStyle img;
    img.m_sImageName = std::string(NDX_TEST_DATA) + "/details/anim.gif";
    img.m_bVisible = 1;
    img.m_rcItem = {0, 0, 40, 20};
    p.m_images.push_back(std::move(img));
    CDetails& d = f.Add(0, {0, 0, 100, 50});
    TextRec rec("x");
    d.SetRecord(&rec, true);
    ASSERT_EQ(d.m_arTimers.size(), 1u);
    EXPECT_EQ(d.m_arTimers[0].m_nKind, 2);
    EXPECT_EQ(d.m_arTimers[0].m_nInterval, 100);  // the first frame's time
    ASSERT_TRUE(p.m_images[0].m_pImage);
    EXPECT_EQ(p.m_images[0].m_pImage.get()->colorAt(0, 0), plat::rgb(255, 0, 0));
    d.OnPanelTimer(0);
    EXPECT_EQ(p.m_images[0].m_pImage.get()->colorAt(0, 0), plat::rgb(0, 255, 0));
    d.OnPanelTimer(0);
    EXPECT_EQ(p.m_images[0].m_pImage.get()->colorAt(0, 0), plat::rgb(255, 0, 0));
    // A second refresh reuses its timer record and starts at the first frame again.
    d.OnPanelTimer(0);
    d.Refresh();
    EXPECT_EQ(d.m_arTimers.size(), 1u);
    EXPECT_EQ(p.m_images[0].m_pImage.get()->colorAt(0, 0), plat::rgb(255, 0, 0));
    // The window's own timer ticks reach the record through WM_NDX_PANEL_TIMER, and the
    // window paints the new frame.
    CountingDetails& counted = f.Counting(d);
    Pump();
    const int paints = counted.paints;
    ASSERT_TRUE(PumpUntil([&] { return p.m_images[0].m_pImage.get()->colorAt(0, 0) == plat::rgb(0, 255, 0); }));
    EXPECT_TRUE(PumpUntil([&] { return counted.paints > paints; }));
    d.DestroyWindow();
}

// A self-hiding panel pops up over the frame when it gets the focus and docks again when
// it loses it; drawing is suspended while it changes parent, and always comes back.
TEST(Details, PopUpAndDockSuspendDrawing) {
    Frame f;
    _CBasicPanelStyle& p = f.view->m_details[0];
    p.m_bAutoHide = 1;
    p.m_nFillType = 0;
    p.m_clrStart = plat::rgb(0, 0, 200);
    p.m_rcItem = {20, 30, 220, 130};
    CountingDetails& d = f.Counting(f.Add(0, p.m_rcItem, false));
    ASSERT_TRUE(d.IsDocked());
    f.frame.setFocus();
    d.setFocus();
    EXPECT_FALSE(d.IsDocked());
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.redraws, (std::vector<bool>{false, true}));
    EXPECT_TRUE(plat::redrawEnabled(d));
    const plat::Point o = f.frame.clientToScreen({0, 0});
    EXPECT_EQ(d.windowRect(), p.m_rcItem.offset(o.x, o.y));
    // Shown, it draws its panel.
    EXPECT_EQ(d.renderToImage().colorAt(5, 5), plat::rgb(0, 0, 200));
    // The focus leaves: docked in the frame again, hidden, drawing back on.
    f.frame.setFocus();
    EXPECT_TRUE(d.IsDocked());
    EXPECT_EQ(d.parent(), f.frame.handle());
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.redraws, (std::vector<bool>{false, true, false, true}));
    EXPECT_TRUE(plat::redrawEnabled(d));
    EXPECT_EQ(d.rectInParent(), p.m_rcItem);
    // Again: the same way round.
    d.setFocus();
    EXPECT_FALSE(d.IsDocked());
    f.frame.setFocus();
    EXPECT_TRUE(d.IsDocked());
    EXPECT_TRUE(plat::redrawEnabled(d));
}

// The feed steps: while an item has steps left its plug-in is asked for the next one
// (stage 1); the next item of the same plug-in view starts anew (stage 0); another
// plug-in's item ends the binding and binds the feed again.
TEST(Details, FeedStepsAskTheBoundPlugin) {
    struct Plugin : CPluginHandler {
        std::unique_ptr<_CBasicPanelStyle> FeedViewStyle(const std::string& data) override {
            asked.push_back(data);
            return std::make_unique<_CBasicPanelStyle>();
        }
        void UpdateFeedData(const std::string& data, int stage) override {
            updates.push_back(data + "/" + std::to_string(stage));
        }
        std::vector<std::string> asked, updates;
    };
    Frame f;
    auto owned = std::make_unique<Plugin>();
    owned->m_sId = "news";
    Plugin& plug = *owned;
    f.frame.m_arPlugins.push_back(std::move(owned));
    auto map = std::make_unique<CFeedMap>();
    map->m_sFeedId = "ticker";
    map->m_items.push_back({"news", "headlines", 0, 3});
    map->m_items.push_back({"news", "headlines", 0, 1});
    map->m_items.push_back({"weather", "today", 0, 1});
    _CBasicPanelStyle& p = f.view->m_details[0];
    p.m_sFeedId = "ticker";
    p.m_pFeedInfo = std::make_unique<CFeedInfo>();
    p.m_pFeedInfo->m_pFeedMap = map.get();
    p.m_pFeedInfo->m_sFeedId = "ticker";
    CDetails& d = f.Add(0, {0, 0, 200, 50});
    d.Setup();
    ASSERT_EQ(p.m_pFeedInfo->m_pPlugin, &plug);
    EXPECT_EQ(plug.updates, (std::vector<std::string>{"headlines/0"}));
    d.NextFeedItem();  // step 2 of 3
    d.NextFeedItem();  // step 3 of 3
    d.NextFeedItem();  // the second item, the same plug-in view
    EXPECT_EQ(plug.updates, (std::vector<std::string>{"headlines/0", "headlines/1", "headlines/1", "headlines/0"}));
    EXPECT_EQ(p.m_pFeedInfo->m_nCurItem, 1);
    EXPECT_EQ(plug.asked.size(), 1u);
    // The weather plug-in is not installed: the binding ends and the feed stays unbound.
    d.NextFeedItem();
    EXPECT_EQ(p.m_pFeedInfo->m_nCurItem, 2);
    EXPECT_EQ(p.m_pFeedInfo->m_pPlugin, nullptr);
    EXPECT_EQ(plug.FeedSubCount(d.handle()), 0u);
    EXPECT_EQ(plug.updates.size(), 4u);
    // Round to the news again: bound anew.
    d.NextFeedItem();
    EXPECT_EQ(p.m_pFeedInfo->m_pPlugin, &plug);
    EXPECT_EQ(plug.asked.size(), 2u);
    EXPECT_EQ(plug.FeedSubCount(d.handle()), 1u);
    d.DestroyWindow();
}

// The scroll arrows' shape: the client area less the strip but for the arrows; without
// arrows the window takes its own shape again (its rounded corners, or none).
TEST(Details, ScrollArrowsShapeTheWindow) {
    Frame f;
    CountingDetails& d = f.Counting(f.Add(0, {0, 0, 300, 200}));
    const plat::Rect fwd{130, 160, 170, 180};
    const plat::Region shape = plat::Region::rect({0, 0, 300, 158}).united(plat::Region::rect(fwd));
    d.Shape(&shape);
    ASSERT_TRUE(d.hasRegion());
    d.Shape(nullptr);
    EXPECT_FALSE(d.hasRegion());
    _CBasicPanelStyle& p = f.view->m_details[0];
    p.m_nRoundRect = 1;
    p.m_xCorner.SetText("20");
    p.m_yCorner.SetText("20");
    d.Shape(&shape);
    d.Shape(nullptr);
    ASSERT_TRUE(d.hasRegion());
    d.DestroyWindow();
}

}  // namespace
