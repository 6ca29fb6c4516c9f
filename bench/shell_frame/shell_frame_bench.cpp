// A 1080p view of a gradient fill, a title, a menu panel and six text panels laid out by
// rows. Three figures per run: PaintView of the view (the baseline), a new frame with its
// window up to its first painted frame, and a switch between two such views through
// ShowCurrentView; the last two are printed as ratios to the first.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/records.h"
#include "design/viewpaint.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "frame_bench.h"

namespace {

constexpr int kW = 1920, kH = 1080;

std::unique_ptr<_CViewPanel> MakeView(plat::Color from, plat::Color to) {
    auto v = std::make_unique<_CViewPanel>();
    v->m_nFillType = 1;
    v->m_clrStart = from;
    v->m_clrEnd = to;
    v->m_mainPanels.resize(1);
    v->m_dataPanels.resize(1);
    v->m_details.resize(6);
    v->m_design.m_xOff.SetText("4");
    v->m_design.m_yOff.SetText("4");
    auto addRow = [&](const char* h) -> _CRowStyle& {
        auto row = std::make_unique<_CRowStyle>();
        row->m_space.SetText(h);
        v->m_design.m_rows.push_back(std::move(row));
        return *v->m_design.m_rows.back();
    };
    auto addCol = [](_CRowStyle& r, const char* w, _CBasicPanelStyle* el) {
        _CColStyle c;
        c.m_space.SetText(w);
        c.m_pElement = el;
        r.m_cols.push_back(c);
    };
    v->m_title.m_nFillType = 0;
    v->m_title.m_clrStart = plat::rgb(30, 30, 60);
    addCol(addRow("10%"), "100%", &v->m_title);
    _CRowStyle& body = addRow("80%");
    addCol(body, "30%", &v->m_mainPanels[0]);
    v->m_mainPanels[0].m_nFillType = 0;
    v->m_mainPanels[0].m_nAlpha = 160;
    v->m_mainPanels[0].m_clrStart = plat::rgb(0, 0, 0);
    for (int i = 0; i < 6; ++i) {
        _CBasicPanelStyle& p = v->m_details[static_cast<size_t>(i)];
        p.m_nFillType = 0;
        p.m_nShadowSize = 6;
        p.m_clrStart = plat::rgb(60 + 20 * i, 90, 160);
        _CTextStyle t;
        t.m_sFont = "DejaVu Sans";
        t.m_nSize = 22;
        t.m_sText = t.m_sData = "Panel " + std::to_string(i);
        p.m_texts.push_back(std::move(t));
        addCol(body, "11%", &p);
    }
    return v;
}

}  // namespace

using ndx::bench::OpenFrame;
using ndx::bench::Seconds;

int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 20;
    CKetTVPVRApp app;
    app.m_rcFrame = {0, 0, kW, kH};
    auto viewA = MakeView(plat::rgb(20, 30, 60), plat::rgb(60, 80, 140));
    auto viewB = MakeView(plat::rgb(60, 20, 30), plat::rgb(140, 60, 80));

    // Baseline: the view composed alone.
    plat::Image target(kW, kH);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        plat::Canvas dc(target);
        PaintView(dc, *viewA, {0, 0, kW, kH});
    }
    const double paint = Seconds(std::chrono::steady_clock::now() - t0) / n;

    // A new frame with its window up to its first painted frame.
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        CMainFrame frame;
        frame.m_pCurrentView = viewA.get();
        OpenFrame(frame, app.m_rcFrame);
        frame.ShowCurrentView();
        frame.update();
        frame.m_pCurrentView = nullptr;
    }
    const double first = Seconds(std::chrono::steady_clock::now() - t0) / n;

    // A view switch through ShowCurrentView.
    CMainFrame frame;
    OpenFrame(frame, app.m_rcFrame);
    frame.m_pCurrentView = viewA.get();
    frame.ShowCurrentView();
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        frame.m_pCurrentView = (i % 2) ? viewA.get() : viewB.get();
        frame.ShowCurrentView();
        frame.update();
    }
    const double sw = Seconds(std::chrono::steady_clock::now() - t0) / n;
    frame.m_pCurrentView = nullptr;

    std::printf("PaintView 1920x1080: %.2f ms (baseline)\n", paint * 1000);
    std::printf("frame creation to first painted frame: %.2f x PaintView\n", first / paint);
    std::printf("view switch through ShowCurrentView: %.2f x PaintView\n", sw / paint);
    return 0;
}
