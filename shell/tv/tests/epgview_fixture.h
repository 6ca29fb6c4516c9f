#pragma once
// A shown frame window (without the shell's creation) with a guide of numbered channels and
// the guide grid over it, drawn with the fixture design "guidegrid.xml".
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/records.h"
#include "ndx_test.h"
#include "plat/base/text.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/xml/dom.h"
#include "records/guidetime.h"
#include "shelltv/epgview.h"

namespace gridtest {

// Programmes of a channel: count programmes of minutes each from start, titled
// "<prefix> <n>" (n from 1).
inline CProgDataArray Programmes(GuideTime start, int count, int minutes, const std::string& prefix) {
    CProgDataArray out;
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<CProgData>();
        p->m_sProgName = prefix + " " + std::to_string(i + 1);
        p->m_start = start + static_cast<GuideTime>(i) * minutes * 60;
        p->m_end = p->m_start + minutes * 60;
        out.push_back(std::move(p));
    }
    return out;
}

// The design's guide view: the fixture panel style as its current style, and "hours".
inline std::unique_ptr<_CViewPanel> GridView(int hours) {
    auto view = std::make_unique<_CViewPanel>();
    plat::xml::Document doc;
    if (doc.load(NDX_DATA("guidegrid/guidegrid.xml"))) {
        _CBasicPanelStyle panel;
        panel.ReadPanel(doc.documentElement(), NDX_DATA("guidegrid"), nullptr, false);
        view->m_mainPanels.clear();
        view->m_mainPanels.push_back(std::move(panel));
    }
    view->m_nMainPanel = 0;
    if (hours > 0) {
        CAttrVal a;
        a.m_sName = "hours";
        a.m_sValue = std::to_string(hours);
        view->m_settings.push_back(std::move(a));
    }
    return view;
}

struct GridFixture {
    CKetTVPVRApp app;
    CMainFrame frame;
    CChannelTransArray lineup;  // the line-up the grid shows (ids "c<n>", map ids "G<n>")
    std::unique_ptr<CEPGView> grid;
    std::vector<uint32_t> frameKeys;  // keys that reached the frame
    int64_t clockMs = 1'000'000;      // the digit entry's clock
    // Where Open shows the grid: the frame, or a live-TV window with its overlay list.
    plat::WindowHandle parent = plat::kNoWindow;
    CBitmapDrawList* osd = nullptr;

    GridFixture() {
        app.m_rcFrame = {0, 0, 1920, 1080};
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
        frame.m_pCurChannels = &lineup;
        frame.m_arTunerOrder.fill(-1);
        frame.m_arTunerOrder[0] = 0;
    }
    ~GridFixture() {
        grid.reset();
        frame.destroy();
    }

    // Channel number n in the line-up and its guide entry (guide id "g<n>") with progs.
    void AddChannel(int n, CProgDataArray progs) {
        auto l = std::make_unique<CChannelTrans>();
        l->m_Channel.m_nNumber = n;
        l->m_Channel.m_sId = "c" + std::to_string(n);
        l->m_Channel.m_sMapId = "G" + std::to_string(n);
        l->m_Channel.m_sDesc = "Channel " + std::to_string(n);
        lineup.push_back(std::move(l));
        auto g = std::make_unique<CChannelTrans>();
        g->m_Channel.m_sId = "g" + std::to_string(n);
        g->m_arProgs = std::move(progs);
        frame.m_arGuideChannels.push_back(std::move(g));
    }

    // The grid made over rc at a channel and start, hours wide.
    void Open(const plat::Rect& rc, GuideTime start, const std::string& channel = {}, int hours = 2) {
        grid = std::make_unique<CEPGView>(&frame);
        grid->m_clock = [this] { return clockMs; };
        grid->m_pViewPanel = GridView(hours);
        grid->m_sChannel = channel;
        grid->m_tStart = start;
        grid->m_pOsdList = osd;
        plat::CreateParams cp;
        cp.className = "CEPGView";
        cp.classStyle = plat::CS_DBLCLKS;
        cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
        cp.rect = rc;
        cp.parent = parent != plat::kNoWindow ? parent : frame.handle();
        grid->Create(cp);
        Paint();
    }
    // Delivers what was posted (keys passed on to the frame).
    void Pump() {
        plat::Message m;
        while (plat::peekMessage(m)) plat::dispatchMessage(m);
    }
    plat::Image Paint() { return grid->renderToImage(); }
    void Key(uint32_t key) {
        grid->send(plat::WM_KEYDOWN, key, 0);
        Pump();
        if (grid->exists()) Paint();
    }
    // The start of the programme selected now.
    GuideTime SelectedStart() {
        const CRowColData* c = grid->GetCurCell();
        if (!c) return -1;
        const CChannelTransArray& src = grid->m_sFilterValue.empty() ? frame.m_arGuideChannels : grid->m_arFiltered;
        return src[static_cast<size_t>(c->m_nGuideChannel)]->m_arProgs[static_cast<size_t>(c->m_nGuideProg)]->m_start;
    }
};

}  // namespace gridtest
