#pragma once
// Fixtures for the popup menu and the popup message: the menu window's recording frame with
// a "popMenu" style, a "_mainview_" view whose menu lends its line looks, a recording TV
// display, and a way to drive a modal popup from inside its own loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "menu_fixture.h"
#include "plat/ui/loop.h"
#include "skin/popups.h"
#include "skin/skinframe.h"

namespace poptest {

inline constexpr plat::Color kPanelFill = plat::rgb(20, 60, 20);
inline constexpr plat::Color kCellFill = plat::rgb(60, 20, 20);
inline constexpr plat::Color kCellSelFill = plat::rgb(200, 120, 0);

// A panel style of the design with two cell types.
inline std::unique_ptr<_CViewPanel> MakePopStyle(const std::string& name, plat::Color panel, plat::Color cell,
                                                 plat::Color sel) {
    auto s = std::make_unique<_CViewPanel>();
    s->m_sName = name;
    s->m_nFillType = 0;
    s->m_clrStart = panel;
    s->m_nRoundRect = 1;
    s->m_xCorner.SetText("20");
    s->m_yCorner.SetText("20");
    for (plat::Color c : {cell, sel}) {
        auto look = std::make_unique<_CBasicPanelStyle>();
        menutest::MakeLook(*look, c, c == sel ? plat::rgb(0, 0, 0) : plat::rgb(230, 230, 230));
        s->m_cellTypes.push_back(std::move(look));
    }
    return s;
}

// The TV view's display as the popups call it: what it was handed, in order.
class RecordingSink : public CTVOsdSink {
public:
    plat::Window* GetWindow() override { return window; }
    bool ShowsVideo() override { return video; }
    bool IsFullScreen() override { return video; }
    void RenderOsdWindow(std::string_view name, plat::Window* popup, const plat::Image& bitmap) override {
        calls.push_back("render " + std::string(name));
        lastPopup = popup;
        lastPicture = bitmap;
    }
    void ClearOsd(std::string_view name) override { calls.push_back("clear " + std::string(name)); }
    void AddOsdWindow(plat::WindowHandle) override { calls.push_back("add"); }
    void RemoveOsdWindow(plat::WindowHandle) override { calls.push_back("remove"); }

    plat::Window* window = nullptr;
    bool video = true;
    std::vector<std::string> calls;
    plat::Window* lastPopup = nullptr;
    plat::Image lastPicture;
};

struct PopFixture : menutest::Fixture {
    explicit PopFixture(bool withPopMenu = true) {
        if (withPopMenu) f.m_arPanelStyles.push_back(MakePopStyle("popMenu", kPanelFill, kCellFill, kCellSelFill));
    }
    ~PopFixture() { f.m_pTVOsdSink = nullptr; }
    _CViewPanel* PopMenu() { return f.FindPanelStyle("popMenu"); }
    // A "_mainview_" view whose first menu line lends its looks.
    void AddMainView() {
        auto v = std::make_unique<_CViewPanel>();
        v->m_sModule = "_mainview_";
        v->m_menu.m_lines.push_back(menutest::MakeLine("Main", "_main_"));
        f.m_arViews.push_back(std::move(v));
    }
};

// Runs script inside the popup's modal loop (once its windows exist), then returns what
// DoModal returned.
template <class Popup>
int RunModal(Popup& popup, std::function<void()> script) {
    plat::postThreadTask(plat::currentThreadId(), [&popup, script = std::move(script)] {
        script();
        (void)popup;
    });
    return popup.DoModal();
}

// Sends a key to a window and runs what it posted.
inline void Key(plat::Window& w, uint32_t vk) {
    w.send(plat::WM_KEYDOWN, vk, 0);
}

inline void Paint(plat::Window& w) {
    w.invalidate();
    w.update();
}

}  // namespace poptest
