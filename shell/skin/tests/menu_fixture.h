#pragma once
// A fixture design for the menu window: a frame window with a current view, a menu style of
// twelve lines (40 pixels each) in a six-line area, a data provider that answers one command
// and fills two variables, and a frame that records what the menu hands it (commands run,
// pick-list choices, user activity) and the keys and commands posted to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/mainframe.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "skin/htpcmenu.h"

namespace menutest {

// What the skin's test programs draw with, set before anything starts: pinned fonts (pictures
// are compared with reviewed references) and the screen whose height the font sizes follow,
// the same offscreen and on X; given a program name, the offscreen user interface started
// under it too. Registered once per program.
class SkinEnvironment : public ::testing::Environment {
public:
    explicit SkinEnvironment(const char* program = nullptr) : program_(program) {}
    void SetUp() override {
        ::setenv("FONTCONFIG_FILE", NDX_FONTS_CONF, 1);
        ::setenv("NDX_SCREEN_SIZE", "1920x1080", 1);
        if (!program_) return;
        static int argc = 1;
        static std::string name;
        name = program_;
        static char* argv[] = {name.data(), nullptr};
        plat::initUi(argc, argv);
    }

private:
    const char* program_;
};

class TestProvider : public CDataProvider {
public:
    bool OnCommand(std::string_view command, int param) override {
        offered.emplace_back(command);
        params.push_back(param);
        return command == handles;
    }
    std::string FormatText(std::string_view text, CFeedInfo*) override {
        std::string s(text);
        for (const auto& [name, value] : vars) s = plat::replaceAll(s, "[%" + name + "%]", value);
        return s;
    }
    std::string handles = "_provider_word_";
    std::vector<std::string> offered;
    std::vector<int> params;
    std::map<std::string, std::string> vars{{"title", "Dune"}, {"year", "1984"}, {"empty", ""}};
};

class RecordingFrame : public CMainFrame {
public:
    void ExecuteCommand(_CMenuLine* line) override {
        executed.push_back(line ? line->m_sFunction : "?");
        if (realCommands) CMainFrame::ExecuteCommand(line);
    }
    bool realCommands = false;  // the frame's own interpreter runs the lines too
    void DispatchCommand(const std::string& function, const std::string& option) override {
        dispatched.emplace_back(function, option);
        states[function] = option;
    }
    std::string GetStateCommand(std::string_view word) override {
        auto it = states.find(std::string(word));
        return it == states.end() ? std::string() : it->second;
    }
    void OnUserActivity() override { ++activity; }
    // The frame's messages are noted, never shown modally (a view the fixture design lacks
    // answers with one).
    int PopMessage(const std::string& text, int, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        return 1;
    }

    std::vector<std::string> executed;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::string>> dispatched;
    std::map<std::string, std::string> states;
    int activity = 0;
};

inline constexpr plat::Color kLineFill = plat::rgb(40, 40, 70);
inline constexpr plat::Color kSelFill = plat::rgb(30, 110, 200);
inline constexpr plat::Color kMenuFill = plat::rgb(10, 10, 20);

// A look that shows its first text over the whole item through the record's text.
inline void MakeLook(_CBasicPanelStyle& look, plat::Color fill, plat::Color text) {
    look.m_nFillType = 0;
    look.m_clrStart = fill;
    look.m_nXGap = look.m_nYGap = 0;
    _CTextStyle t;
    t.m_nSize = 14;
    t.m_sFont = "DejaVu Sans";
    t.m_clrText = text;
    t.m_sData = "[%text%]";
    t.m_nVAlign = 1;
    look.m_texts.push_back(std::move(t));
    auto row = std::make_unique<_CRowStyle>();
    row->m_nSpaceType = 4;
    _CColStyle cell;
    cell.m_nSpaceType = 4;
    cell.m_nText = 0;
    row->m_cols.push_back(cell);
    look.m_design.m_rows.push_back(std::move(row));
}

inline std::unique_ptr<_CMenuLine> MakeLine(const std::string& text, const std::string& function) {
    auto l = std::make_unique<_CMenuLine>();
    l->m_sText = text;
    l->m_sFunction = function;
    l->m_height.SetText("40");
    MakeLook(l->m_button, kLineFill, plat::rgb(220, 220, 220));
    MakeLook(l->m_selButton, kSelFill, plat::rgb(255, 255, 0));
    return l;
}

// A column menu style of n lines "Line 1" .. at rc, scroll marks on the right.
inline void MakeColumn(_CMenuStyle& s, int n, const plat::Rect& rc) {
    s.m_rcItem = rc;
    s.m_nFillType = 0;
    s.m_clrStart = kMenuFill;
    s.m_nScrollPos = 2;
    s.m_nXGap = s.m_nYGap = 0;
    s.m_bVisible = 1;
    for (int i = 0; i < n; ++i) s.m_lines.push_back(MakeLine("Line " + std::to_string(i + 1), "_line_" + std::to_string(i + 1) + "_"));
}

struct Fixture {
    RecordingFrame f;
    TestProvider provider;
    _CViewPanel view;
    _CMenuStyle style;
    std::unique_ptr<CHTPCMenu> menu;
    std::vector<plat::WParam> keys, commands;

    explicit Fixture(const plat::Rect& frameRect = {0, 0, 1000, 700}) {
        f.onMessage(plat::WM_CREATE, {});
        f.onMessage(plat::WM_DESTROY, {});
        plat::CreateParams cp;
        cp.className = "NuvadexMenuTestFrame";
        cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
        cp.rect = frameRect;
        f.create(cp);
        f.onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) -> plat::LResult {
            keys.push_back(w);
            return 0;
        });
        f.onMessage(plat::WM_COMMAND, [this](plat::WParam w, plat::LParam) -> plat::LResult {
            commands.push_back(w);
            return 0;
        });
        // The design's colour of the scroll marks.
        auto scroll = std::make_unique<CAttrVal>();
        scroll->m_sName = "scrollColor";
        scroll->m_sValue = "240,160,0";
        f.m_arNamedValues.push_back(std::move(scroll));
        view.m_sId = "_testview_";
        f.m_pCurrentView = &view;
        f.m_pCurProvider = &provider;
    }
    ~Fixture() {
        menu.reset();
        f.m_pCurrentView = nullptr;
        f.m_pCurProvider = nullptr;
    }
    // The twelve-line menu at rc (six lines of 40 pixels), created and focused.
    CHTPCMenu& OpenMenu(const plat::Rect& rc = plat::Rect::fromSize(300, 60, 300, 240), int lines = 12) {
        MakeColumn(style, lines, rc);
        menu = std::make_unique<CHTPCMenu>();
        menu->m_pOwner = &f;
        menu->Create(f.handle(), &style);
        menu->setFocus();
        Paint(*menu);
        return *menu;
    }
    // Runs what was posted so far (the task is queued behind it).
    void Pump() {
        bool done = false;
        plat::postTask(f.handle(), [&] { done = true; });
        plat::LoopOptions o;
        o.timeoutMs = 10000;
        plat::runUntil([&] { return done; }, o);
    }
    // Painting runs from the event loop.
    void Paint(plat::Window& w) {
        w.invalidate();
        w.update();
        Pump();
    }
    void Key(plat::Window& w, uint32_t vk) {
        w.send(plat::WM_KEYDOWN, vk, 0);
        Pump();
    }
};

}  // namespace menutest
