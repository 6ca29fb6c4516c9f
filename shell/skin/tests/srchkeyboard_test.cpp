// The search keyboard offscreen over the menu window's recording frame: multi-tap on a
// clock the test moves, the full keypad's keys, the texts the current provider receives,
// the two-field result, the layout chooser and its profile value, the built-in keypad of a
// design without one, and the modal and blocking forms.
#include <gtest/gtest.h>

#include "app/app.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "skin/srchkeyboard.h"
#include "tvwindows_fixture.h"

using plat::Rect;
using namespace tvtest;

void ResetSearchKeyboardNote();

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new menutest::SkinEnvironment("skin_srchkeyboard_tests"));

int LogLines(const CMainFrame& f, const std::string& part) {
    int n = 0;
    for (const std::string& l : f.m_designLog)
        if (l.find(part) != std::string::npos) ++n;
    return n;
}

// A provider that keeps the texts the keyboard hands it.
class SearchProvider : public menutest::TestProvider {
public:
    void OnSearch(std::string_view text, int mode) override { searches.emplace_back(std::string(text), mode); }
    std::vector<std::pair<std::string, int>> searches;
};

struct KeyFixture : poptest::PopFixture {
    KeyFixture() {
        ResetSearchKeyboardNote();
        f.m_pCurProvider = &search;
    }
    ~KeyFixture() { f.m_pCurProvider = nullptr; }
    // A keyboard over the frame in the layout given (0 remote, 1 full).
    CGenSearch& Open(int layout, const char* caption = "Search", const char* text = nullptr, int mode = 0) {
        plat::appProfile().writeInt("Settings", "KeypadType", layout);
        kb = std::make_unique<CGenSearch>(caption, text, mode);
        EXPECT_TRUE(kb->CreateEx(0, Rect::fromSize(100, 100, 600, 400), f.handle()));
        kb->show(plat::SW_SHOW);
        Pump();
        return *kb;
    }
    void Post(plat::Window& w, uint32_t key) {
        w.post(plat::WM_KEYDOWN, key, 0);
        Pump();
    }
    SearchProvider search;
    ManualTimers timers;
    std::unique_ptr<CGenSearch> kb;
};

TEST(SearchKeyboard, MultiTapTable) {
    KeyFixture x;
    CGenSearch& kb = x.Open(0);
    CSrchEdit& e = kb.m_edit;
    EXPECT_EQ(kb.m_bFullKeypad, 0);
    const struct {
        const char* name;
        std::string keys;     // digits pressed, "." a pause of two seconds
        std::string text;     // the field afterwards
    } rows[] = {
        {"once", "2", "a"},
        {"three times", "222", "c"},
        {"five times: round to the first again", "22222", "a"},
        {"taken after the pause", "2.", "a"},
        {"another digit takes the pending one", "223", "bd"},
        {"words", "44.444.", "hi"},
        {"same key after a pause starts again", "2.2", "aa"},
    };
    for (const auto& r : rows) {
        e.setText("");
        e.m_nTapKey = e.m_nTapCount = -1;
        x.search.searches.clear();
        for (char k : r.keys) {
            if (k == '.') x.timers.Advance(2000);
            else x.Post(e, static_cast<uint32_t>(k));
        }
        EXPECT_EQ(e.text(), r.text) << r.name;
    }
    // Every taken character reached the provider with mode -1.
    EXPECT_EQ(x.search.searches, (std::vector<std::pair<std::string, int>>{{"a", -1}}));
    // The pending character is taken after two seconds: the caret moves past it.
    e.setText("");
    e.m_nTapKey = e.m_nTapCount = -1;
    x.search.searches.clear();
    x.Post(e, '2');
    x.Post(e, '2');
    x.Post(e, '3');
    EXPECT_EQ(x.search.searches, (std::vector<std::pair<std::string, int>>{{"b", -1}}));
    EXPECT_EQ(e.getSel().first, 1);
    x.timers.Advance(1999);
    EXPECT_EQ(e.getSel().first, 1);
    x.timers.Advance(1);
    EXPECT_EQ(e.getSel().first, 2);
    EXPECT_EQ(x.search.searches.back(), std::make_pair(std::string("bd"), -1));
    // Enter hands the final text over with mode 0 and closes.
    x.Post(e, plat::VK_RETURN);
    x.Pump();
    EXPECT_TRUE(kb.m_bAccepted);
    EXPECT_EQ(kb.m_sResult, "bd");
    EXPECT_EQ(x.search.searches.back(), std::make_pair(std::string("bd"), 0));
    EXPECT_FALSE(kb.exists());
}

TEST(SearchKeyboard, FullKeypadKeysTypeTheirCharacters) {
    KeyFixture x;
    CGenSearch& kb = x.Open(1);
    EXPECT_EQ(kb.m_bFullKeypad, 1);
    ASSERT_TRUE(kb.m_keypad);
    CSkinFrame* skin = GetSkinFrame();
    // Keys of the built-in full keypad: "1" at 0, "a" at 10, "c" at 12, "Space" 40, "<" 41,
    // "Clear" 42.
    for (int key : {10, 12, 40, 0}) {
        skin->SetKeyStripItem(kb.m_keypad.get(), key);
        EXPECT_EQ(kb.KeypadKey(), key);
        kb.RunKey();
        x.Pump();
    }
    EXPECT_EQ(kb.m_edit.text(), "ac 1");
    skin->SetKeyStripItem(kb.m_keypad.get(), 41);
    kb.RunKey();
    x.Pump();
    EXPECT_EQ(kb.m_edit.text(), "ac ");
    // Through the keypad window itself: focused, Enter runs its key.
    kb.m_keypad->setFocus();
    skin->SetKeyStripItem(kb.m_keypad.get(), 11);
    x.Post(*kb.m_keypad, plat::VK_RETURN);  // the keypad hands Enter to the keyboard,
    x.Pump();                                // which types the key's character
    x.Pump();
    EXPECT_EQ(kb.m_edit.text(), "ac b");
    std::vector<std::string> typed;
    for (const auto& [t, m] : x.search.searches) {
        EXPECT_EQ(m, -1);
        typed.push_back(t);
    }
    EXPECT_EQ(typed, (std::vector<std::string>{"a", "ac", "ac ", "ac 1", "ac ", "ac b"}));
    // Clear empties the field and the provider hears the empty text.
    skin->SetKeyStripItem(kb.m_keypad.get(), 42);
    kb.RunKey();
    x.Pump();
    EXPECT_EQ(kb.m_edit.text(), "");
    EXPECT_EQ(x.search.searches.back(), std::make_pair(std::string(), -1));
    // Digits with the full keyboard are plain characters.
    x.Post(kb.m_edit, '7');
    kb.m_edit.post(plat::WM_CHAR, '7', 1);
    x.Pump();
    EXPECT_EQ(kb.m_edit.text(), "7");
}

TEST(SearchKeyboard, TwoFieldsGiveUserAndPasswordAndEscapeAcceptsNothing) {
    KeyFixture x;
    CGenSearch& kb = x.Open(1, nullptr, "me", 2);
    ASSERT_TRUE(kb.m_edit2.exists());
    EXPECT_TRUE(kb.m_edit2.isPassword());
    kb.m_edit2.setFocus();
    kb.m_edit2.post(plat::WM_CHAR, 'p', 1);
    kb.m_edit2.post(plat::WM_CHAR, 'w', 1);
    x.Pump();
    EXPECT_EQ(kb.m_pActiveEdit, &kb.m_edit2);
    x.Post(kb.m_edit2, plat::VK_RETURN);
    x.Pump();
    EXPECT_EQ(kb.m_sResult, "me\npw");
    EXPECT_EQ(x.search.searches.back(), std::make_pair(std::string("me\npw"), 0));

    // Escape: nothing accepted, no text handed on, the focus back on the view's list window.
    plat::Window list;
    plat::CreateParams lc;
    lc.className = "NuvadexTestList";
    lc.style = plat::WS_CHILD | plat::WS_VISIBLE;
    lc.rect = {0, 0, 200, 200};
    lc.parent = x.f.handle();
    ASSERT_TRUE(list.create(lc));
    x.f.m_pListWnd = &list;
    CGenSearch& again = x.Open(1, "Name", "x");
    x.search.searches.clear();
    x.Post(again.m_edit, plat::VK_ESCAPE);
    x.Pump();
    EXPECT_FALSE(again.exists());
    EXPECT_FALSE(again.m_bAccepted);
    EXPECT_TRUE(x.search.searches.empty());
    EXPECT_TRUE(list.hasFocus());
    x.f.m_pListWnd = nullptr;
}

TEST(SearchKeyboard, ChooserSwitchesTheLayoutAndRemembersIt) {
    KeyFixture x;
    plat::appProfile().deleteEntry("Settings", "KeypadType");
    x.kb = std::make_unique<CGenSearch>("Find", nullptr, 0);
    ASSERT_TRUE(x.kb->CreateEx(0, Rect::fromSize(100, 100, 600, 400), x.f.handle()));
    CGenSearch& kb = *x.kb;
    // No profile value: the full keyboard.
    EXPECT_EQ(kb.m_bFullKeypad, 1);
    EXPECT_EQ(kb.m_listType.m_nCurSel, 1);
    ASSERT_EQ(kb.m_listType.m_arrItems.size(), 2u);
    EXPECT_EQ(kb.m_listType.m_arrItems[1].m_sText, "Full keyboard");
    kb.m_listType.setFocus();
    kb.m_listType.m_nFocusPart = 1;
    x.Key(kb.m_listType, plat::VK_DOWN);  // at the last entry: nothing
    EXPECT_EQ(kb.m_bFullKeypad, 1);
    x.Key(kb.m_listType, plat::VK_UP);
    EXPECT_EQ(kb.m_bFullKeypad, 0);
    EXPECT_EQ(plat::appProfile().getInt("Settings", "KeypadType", -1), 0);
    EXPECT_TRUE(kb.m_keypad && kb.m_keypad->exists());
    // The design has no keypads: the built-in ones stand in, noted once.
    EXPECT_EQ(LogLines(x.f, "the search keyboard uses its own"), 1);
}

// The window keeps the caller's left and top and takes its size from the layout panel's first
// panel, evaluated against the frame (1000 by 700); where it would run past the frame's right
// or bottom edge it moves back onto it. Its fields, chooser and keypad lie inside the popup
// panel's border and margins, measured from the panel's body (the client area less its shadow).
// The chooser paints its boxes in the looks of the "_settings_" view.
TEST(SearchKeyboard, WindowRectangleAndItsPartsInsideThePanel) {
    KeyFixture x;
    _CViewPanel* pop = x.PopMenu();
    ASSERT_TRUE(pop);
    pop->m_nShadowSize = 10;
    pop->m_nBorderSize = 2;
    pop->m_design.m_xOff.SetText("5");
    pop->m_design.m_yOff.SetText("5");
    auto pad = std::make_unique<_CViewPanel>();
    pad->m_sName = "keypadfull";
    pad->m_details.emplace_back();
    x.f.m_arPanelStyles.push_back(std::move(pad));
    _CBasicPanelStyle& first = x.f.FindPanelStyle("keypadfull")->m_details.front();
    plat::appProfile().writeInt("Settings", "KeypadType", 1);
    const struct {
        const char* name;
        const char *width, *height;  // the layout panel's
        Rect caller, window;
    } rows[] = {
        {"sized by the panel", "60%", "50%", Rect::fromSize(100, 100, 300, 200), {100, 100, 700, 450}},
        {"moved back onto the frame", "60%", "50%", Rect::fromSize(700, 500, 300, 200), {400, 350, 1000, 700}},
        {"the caller's size", "", "", Rect::fromSize(100, 100, 500, 400), {100, 100, 600, 500}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        first.m_design.m_width.SetText(r.width);
        first.m_design.m_height.SetText(r.height);
        CGenSearch kb("Search", nullptr, 0);
        ASSERT_TRUE(kb.CreateEx(0, r.caller, x.f.handle()));
        const Rect frame = x.f.windowRect();
        EXPECT_EQ(kb.windowRect().offset(-frame.left, -frame.top), r.window);
        // Client coordinates of the parts; the inner rectangle is the body less 2 + 5.
        const Rect client = kb.clientRect();
        const Rect inner{7, 7, client.right - 10 - 7, client.bottom - 10 - 7};
        auto local = [&kb](const plat::Window& w) {
            const Rect s = w.windowRect();
            const plat::Point tl = kb.screenToClient(s.topLeft());
            return Rect::fromSize(tl.x, tl.y, s.width(), s.height());
        };
        const int S = kb.m_nTextSize, T = 2 * S + 10, W = client.width() - 10, H = client.height() - 10;
        EXPECT_EQ(local(kb.m_edit), (Rect{10, T, W - 10, T + 2 * S}));
        EXPECT_EQ(local(kb.m_listType), (Rect{10, T + 2 * S, W - 10, T + 4 * S + 10}));
        ASSERT_TRUE(kb.m_keypad);
        EXPECT_EQ(local(*kb.m_keypad), (Rect{10, T + 4 * S + 10, W - 10, H - S}));
        for (const plat::Window* part : {static_cast<const plat::Window*>(&kb.m_edit),
                                         static_cast<const plat::Window*>(&kb.m_listType),
                                         static_cast<const plat::Window*>(kb.m_keypad.get())}) {
            const Rect p = local(*part);
            EXPECT_TRUE(p.left >= inner.left && p.top >= inner.top && p.right <= inner.right && p.bottom <= inner.bottom);
        }
        kb.DestroyWindow();
    }
    // The chooser's boxes are the child panels of the "_settings_" view's current style.
    auto settings = std::make_unique<_CViewPanel>();
    settings->m_sModule = "_settings_";
    settings->m_nFillType = 0;
    settings->m_clrStart = plat::rgb(0, 0, 90);
    _CBasicPanelStyle& style = settings->m_mainPanels.front();
    style.m_nFillType = 0;
    style.m_clrStart = plat::rgb(0, 90, 0);
    for (plat::Color c : {plat::rgb(10, 20, 200), plat::rgb(200, 20, 10)}) {
        auto look = std::make_unique<_CBasicPanelStyle>();
        menutest::MakeLook(*look, c, plat::rgb(255, 255, 255));
        look->m_texts.emplace_back();
        look->m_texts.back().CopyFrom(look->m_texts.front());
        style.m_cellTypes.push_back(std::move(look));
    }
    x.f.m_arViews.push_back(std::move(settings));
    {
        CGenSearch kb("Search", nullptr, 0);
        ASSERT_TRUE(kb.CreateEx(0, Rect::fromSize(100, 100, 300, 200), x.f.handle()));
        kb.m_keypad->setFocus();
        const plat::Image pic = kb.m_listType.renderToImage();
        const Rect& v = kb.m_listType.m_rcValue;
        ASSERT_FALSE(v.isEmpty());
        EXPECT_EQ(pic.argbAt(v.left + 2, v.top + 2), plat::toArgb(plat::rgb(10, 20, 200)));
        EXPECT_EQ(LogLines(x.f, "\"_settings_\""), 0);
        kb.DestroyWindow();
    }

    // Wide margins: the parts stop at them.
    pop->m_design.m_xOff.SetText("30");
    first.m_design.m_width.SetText("60%");
    first.m_design.m_height.SetText("50%");
    CGenSearch kb(nullptr, nullptr, 2);
    ASSERT_TRUE(kb.CreateEx(0, Rect::fromSize(100, 100, 300, 200), x.f.handle()));
    const Rect c = kb.clientRect();
    const Rect field = kb.m_edit.windowRect(), second = kb.m_edit2.windowRect();
    EXPECT_EQ(kb.screenToClient(field.topLeft()).x, 32);
    EXPECT_EQ(kb.screenToClient(second.topLeft()).x + second.width(), c.width() - 10 - 32);
    EXPECT_EQ(kb.screenToClient(field.topLeft()).x + field.width(), (c.width() - 10) / 2 - 10);
    kb.DestroyWindow();
}

TEST(SearchKeyboard, ModalFormEndsWithOkAndTheText) {
    KeyFixture x;
    plat::appProfile().writeInt("Settings", "KeypadType", 1);
    const Rect rc = Rect::fromSize(100, 100, 600, 400);
    CPopSearch dlg(x.f.handle(), &rc, "Title", "abc", 0);
    const int r = poptest::RunModal(dlg, [&] {
        ASSERT_TRUE(dlg.m_pSearch);
        dlg.m_pSearch->m_edit.post(plat::WM_CHAR, 'd', 1);
        dlg.m_pSearch->m_edit.post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(dlg.m_pSearch->m_sResult, "abcd");
    EXPECT_EQ(x.search.searches.back(), std::make_pair(std::string("abcd"), 0));

    CPopSearch cancel(x.f.handle(), &rc, nullptr, nullptr, 0);
    EXPECT_EQ(poptest::RunModal(cancel, [&] { cancel.m_pSearch->m_edit.post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0); }),
              IDCANCEL);
}

TEST(SearchKeyboard, BlockingFormReturnsTheTextWithoutTellingTheProvider) {
    KeyFixture x;
    plat::appProfile().writeInt("Settings", "KeypadType", 1);
    const Rect rc = Rect::fromSize(100, 100, 600, 400);
    auto type = [](const std::string& s, uint32_t end) {
        plat::postThreadTask(plat::currentThreadId(), [s, end] {
            const plat::WindowHandle f = plat::getFocus();
            for (char c : s) plat::postMessage(f, plat::WM_CHAR, static_cast<unsigned char>(c), 1);
            plat::postMessage(f, plat::WM_KEYDOWN, end, 0);
        });
    };
    std::string text = "old";
    type("hello", plat::VK_RETURN);
    EXPECT_TRUE(ShowSearchEdit("Name", rc, x.f.handle(), &text));
    EXPECT_EQ(text, "hello");
    type("x", plat::VK_ESCAPE);
    EXPECT_FALSE(ShowSearchEdit("Name", rc, x.f.handle(), &text));
    for (const auto& [t, m] : x.search.searches) EXPECT_EQ(m, -1) << t;
}

// Texts longer than 255 characters stay whole; multi-tap adds nothing past 255.
TEST(SearchKeyboard, LongTextsStayWhole) {
    KeyFixture x;
    CGenSearch& kb = x.Open(0);
    const std::string longText(300, 'q');
    kb.m_edit.setText(longText);
    kb.m_edit.setSel(300, 300);
    kb.m_edit.post(plat::WM_KEYDOWN, plat::VK_BACK, 0);
    x.Pump();
    EXPECT_EQ(x.search.searches.back().first, std::string(299, 'q'));
    x.Post(kb.m_edit, '2');
    EXPECT_EQ(kb.m_edit.text(), std::string(299, 'q'));
}

}  // namespace
