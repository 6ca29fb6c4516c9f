#pragma once
// A shown frame window (without the shell's creation) with a list provider and a list
// window over it, for the list window's tests and the provider base's.
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "providers/dataprovider.h"
#include "providers/datawnd.h"

namespace listtest {

// A row with a title and a size.
struct Row : _CDataRec {
    std::string title, size;
    std::string FormatText(std::string_view templ, int index) override {
        std::string s = _CDataRec::FormatText(templ, index);
        s = plat::replaceAll(s, "[%title%]", title);
        return plat::replaceAll(s, "[%size%]", size);
    }
    std::string GetRecType() override { return "TestRec"; }
};

// A provider of n rows that counts what it is asked.
struct CountingProvider : CDataProvider {
    explicit CountingProvider(int n) { Resize(n); }
    void Resize(int n) {
        rows.clear();
        for (int i = 0; i < n; ++i) {
            auto r = std::make_unique<Row>();
            r->title = "Item " + std::to_string(i + 1);
            r->size = std::to_string((i + 1) * 10) + " KB";
            rows.push_back(std::move(r));
        }
    }
    int GetDataCount(int) override { return static_cast<int>(rows.size()); }
    _CDataRec* GetDataRec(int index, int) override {
        ++recCalls;
        if (index < 0 || index >= static_cast<int>(rows.size()) || index == missing) return nullptr;
        return rows[static_cast<size_t>(index)].get();
    }
    _CBasicPanelStyle* GetViewPanel() override { return panel; }
    void InitData() override { ++initCalls; }
    bool OnKey(uint32_t key, int) override {
        keys.push_back(key);
        return takeKeys;
    }
    bool OnSelChanged(int index, int) override {
        selChanges.push_back(index);
        return true;
    }
    std::vector<std::unique_ptr<Row>> rows;
    _CBasicPanelStyle* panel = nullptr;
    int recCalls = 0, initCalls = 0;
    int missing = -1;  // a row inside the count the provider answers null for
    bool takeKeys = false;
    std::vector<uint32_t> keys;
    std::vector<int> selChanges;
};

inline void Solid(_CBasicPanelStyle& p, plat::Color c) {
    p.m_nFillType = 0;
    p.m_clrStart = p.m_clrEnd = c;
}

// A list panel in code: a dark panel, an ordinary (grey) and a current (orange) cell style
// of the given cell size (empty texts: no expressions), no arrows, no counter.
inline std::unique_ptr<_CBasicPanelStyle> MakePanel(const char* width, const char* height) {
    auto p = std::make_unique<_CBasicPanelStyle>();
    Solid(*p, plat::rgb(10, 10, 40));
    p->m_nScrollPos = 0;
    p->m_sDataName.clear();
    p->m_nDataCountPos = 0;
    for (plat::Color c : {plat::rgb(90, 90, 90), plat::rgb(240, 140, 0)}) {
        auto cell = std::make_unique<_CBasicPanelStyle>();
        Solid(*cell, c);
        cell->m_nXGap = cell->m_nYGap = 0;
        if (*width) cell->m_design.m_width.SetText(width);
        if (*height) cell->m_design.m_height.SetText(height);
        p->m_cellTypes.push_back(std::move(cell));
    }
    return p;
}

struct ListFixture {
    CKetTVPVRApp app;
    CMainFrame frame;
    std::unique_ptr<_CBasicPanelStyle> panel;
    CountingProvider provider;
    std::unique_ptr<CGenDataWnd> wnd;
    std::vector<uint32_t> frameKeys;  // keys that reached the frame

    ListFixture(int count, const plat::Rect& listRect, const char* cellWidth = "100", const char* cellHeight = "20")
        : panel(MakePanel(cellWidth, cellHeight)), provider(count) {
        app.m_rcFrame = {0, 0, 1280, 800};
        frame.onMessage(plat::WM_CREATE, {});
        frame.onMessage(plat::WM_DESTROY, {});
        frame.onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) -> plat::LResult {
            frameKeys.push_back(static_cast<uint32_t>(w));
            return 0;
        });
        plat::CreateParams cp;
        cp.className = "NuvadexTestFrame";
        cp.style = plat::WS_POPUP;
        cp.rect = app.m_rcFrame;
        frame.create(cp);
        frame.show(plat::SW_SHOW);
        frame.m_rcClient = frame.clientRect();
        frame.m_SysVars.SetNumber("showcursor", "", 1, 0);
        frame.m_foregroundIsShell = [] { return true; };
        provider.panel = panel.get();
        wnd = std::make_unique<CGenDataWnd>(&provider, &frame);
        wnd->Create(listRect);
        wnd->m_bForceFocusLook = true;
    }
    ~ListFixture() {
        wnd.reset();
        frame.destroy();
    }
    // Delivers what was posted (keys passed on to the frame).
    void Pump() {
        plat::Message m;
        while (plat::peekMessage(m)) plat::dispatchMessage(m);
    }
    // A key down; the keys that reached the frame are pumped in.
    void Key(uint32_t key) {
        wnd->send(plat::WM_KEYDOWN, key, 0);
        Pump();
    }
    void Paint() { wnd->PaintList(nullptr); }
};

}  // namespace listtest
