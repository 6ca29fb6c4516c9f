// A 1280x400 details panel: a gradient fill, three scrolling texts, two plain texts and a
// matrix of 20 items (4 rows of 5), each drawn by its own look with its caption. Two figures
// per run: the design engine painting the panel with its elements into a picture (the
// baseline), and the details window's paint of the same panel with its three scrollers
// running, into a kept surface as a window's backing store is (and into a new picture
// each time, against the engine doing the same).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "design/datarec.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "frame_bench.h"

namespace {

constexpr int kW = 1280, kH = 400;

struct Rec : _CDataRec {
    std::string FormatText(std::string_view templ, int index) override {
        std::string s = _CDataRec::FormatText(templ, index);
        s = plat::replaceAll(s, "[%title%]", "A rather long programme title that does not fit its place at all");
        s = plat::replaceAll(s, "[%desc%]", "The description of the programme, long enough to scroll past its end");
        s = plat::replaceAll(s, "[%genre%]", "Documentary / Nature / Wildlife / Oceans / Deep sea");
        s = plat::replaceAll(s, "[%time%]", "20:15 - 21:00");
        return s;
    }
};

_CTextStyle Text(const char* data, const plat::Rect& rc, int scroll) {
    _CTextStyle t;
    t.m_sFont = "DejaVu Sans";
    t.m_nSize = 22;
    t.m_sData = data;
    t.m_rcItem = rc;
    t.m_bVisible = 1;
    t.m_nScrollType = scroll;
    t.m_nScrollDelay1 = t.m_nScrollDelay2 = 0;
    return t;
}

void MakePanel(_CBasicPanelStyle& p) {
    p.m_nFillType = 1;
    p.m_clrStart = plat::rgb(20, 30, 60);
    p.m_clrEnd = plat::rgb(60, 80, 140);
    p.m_nFlags = 4;  // a focusable matrix
    p.m_design.m_rows.push_back(std::make_unique<_CRowStyle>());
    p.m_texts.push_back(Text("[%title%]", {10, 10, 400, 40}, 1));
    p.m_texts.push_back(Text("[%desc%]", {420, 10, 820, 40}, 1));
    p.m_texts.push_back(Text("[%genre%]", {840, 10, 1240, 40}, 2));
    p.m_texts.push_back(Text("[%time%]", {10, 50, 400, 80}, 0));
    p.m_texts.push_back(Text("Now on", {420, 50, 820, 80}, 0));
    p.m_buttons.resize(20);
    for (int i = 0; i < 20; ++i) {
        _CBasicPanelStyle& b = p.m_buttons[static_cast<size_t>(i)];
        b.m_rcItem = plat::Rect::fromSize(10 + 250 * (i % 5), 100 + 72 * (i / 5), 240, 64);
        b.m_sText = "Button " + std::to_string(i + 1);
        b.m_bVisible = 1;
        for (int look = 0; look < 2; ++look) {
            auto c = std::make_unique<_CBasicPanelStyle>();
            c->m_nFillType = 0;
            c->m_clrStart = look ? plat::rgb(200, 120, 20) : plat::rgb(40, 60, 110);
            c->m_nBorderSize = 2;
            c->m_clrBorder = plat::rgb(220, 220, 220);
            c->m_design.m_rows.push_back(std::make_unique<_CRowStyle>());
            c->m_texts.push_back(Text("[%text%]", {0, 0, 240, 64}, 0));
            c->m_texts.back().m_nAlign = 1;
            b.m_cellTypes.push_back(std::move(c));
        }
    }
}

// The item's caption as the record of its look.
struct ItemRec : _CDataRec {
    explicit ItemRec(const std::string& t) : text(t) {}
    std::string FormatText(std::string_view templ, int index) override {
        return plat::replaceAll(_CDataRec::FormatText(templ, index), "[%text%]", text);
    }
    std::string text;
};

}  // namespace

using ndx::bench::OpenFrame;
using ndx::bench::Seconds;

int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 50;
    CKetTVPVRApp app;
    app.m_rcFrame = {0, 0, kW, kH};
    auto view = std::make_unique<_CViewPanel>();
    view->m_details.resize(1);
    MakePanel(view->m_details[0]);
    _CBasicPanelStyle& panel = view->m_details[0];
    Rec rec;

    CMainFrame frame;
    OpenFrame(frame, app.m_rcFrame);
    frame.m_pCurrentView = view.get();

    // Baseline: the engine draws the panel, its elements and each item's look.
    plat::Image target(kW, kH);
    const plat::Rect rc{0, 0, kW, kH};
    auto engine = [&] {
        plat::Canvas dc(target);
        panel.Paint(dc, rc, &rec, 0);
        const plat::Point origin{0, 0};
        CalcStyleRects(panel, &origin, &rec, 0);
        for (auto& t : panel.m_texts) panel.DrawTextElement(t, dc, {}, &rec, 0, nullptr, false);
        for (auto& b : panel.m_buttons) {
            _CBasicPanelStyle& look = *b.m_cellTypes[0];
            const plat::Rect r = b.m_rcItem;
            look.Paint(dc, r, nullptr, 0);
            ItemRec item(b.m_sText);
            const plat::Rect keep = look.m_rcItem;
            look.m_rcItem = r;
            const plat::Point o = r.topLeft();
            CalcStyleRects(look, &o, &item, 0);
            look.DrawElements(dc, {}, &item, 0, nullptr, false);
            look.m_rcItem = keep;
        }
    };
    engine();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) engine();
    const double base = Seconds(std::chrono::steady_clock::now() - t0) / n;
    // The same into a new picture each time, as the window's paint gets a new surface.
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        target = plat::Image(kW, kH);
        engine();
    }
    const double fresh = Seconds(std::chrono::steady_clock::now() - t0) / n;

    // The details window with its three scrollers running.
    auto d = std::make_unique<CDetails>(&frame, 0);
    d->Create();
    d->move(rc, false);
    d->show(plat::SW_SHOWNA);
    d->SetRecord(&rec, true);
    plat::Image surface;
    d->renderInto(surface);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        plat::Message m;
        while (plat::peekMessage(m, plat::kNoWindow, 0, 0, true)) plat::dispatchMessage(m);
        d->renderInto(surface);
    }
    const double wnd = Seconds(std::chrono::steady_clock::now() - t0) / n;
    // And into a new picture each time.
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        plat::Message m;
        while (plat::peekMessage(m, plat::kNoWindow, 0, 0, true)) plat::dispatchMessage(m);
        d->renderToImage();
    }
    const double wndFresh = Seconds(std::chrono::steady_clock::now() - t0) / n;
    const size_t scrollers = d->m_scrollers.size();
    d->DestroyWindow();
    d.reset();
    frame.m_pCurrentView = nullptr;

    std::printf("design engine, panel with 20 items into a picture: %.2f ms (baseline)\n", base * 1000);
    std::printf("design engine into a new picture each time: %.2f ms\n", fresh * 1000);
    std::printf("details window paint (%zu scrolling texts running) into its kept surface: %.2f ms = %.2f x baseline "
                "(goal <= 1.5)\n",
                scrollers, wnd * 1000, wnd / base);
    std::printf("details window paint into a new picture each time: %.2f ms = %.2f x the new-picture baseline\n",
                wndFresh * 1000, wndFresh / fresh);
    return 0;
}
