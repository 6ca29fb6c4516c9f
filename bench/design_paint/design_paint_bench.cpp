// Repaint of a busy 1080p view: gradient view fill, translucent back panels, a picture
// fill with alpha, three shadowed panels, a menu of six lines, a list of 12 rows with a
// picture and two texts each, and a media bar; against a plain QPainter fill of the same
// area with the same number of texts, run in the same process.
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/mainframe.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"

namespace {

// Builds one fixed page of styles and paints it over and over into an in-memory canvas, so that
// the drawing engine's cost per frame can be set against bare QPainter work. The page is put
// together once, before timing starts; a frame then lays out the menu, list and bar again and
// draws everything, with a record supplying texts and cover to the list and bar. Both sides use a
// 1920x1080 surface. The design benchmark also times the two kinds of frame itself, so its ratio
// comes from a single call.
constexpr int kW = 1920, kH = 1080, kRows = 12, kMenuLines = 6;

// Stands in for real programme data with constant answers, so frames do not differ through their
// input. The base class formats the template first, and the placeholders still in its result are
// then replaced.
struct Rec : _CDataRec {
    std::shared_ptr<plat::Image> cover;
    std::string FormatText(std::string_view templ, int index) override {
        std::string s = _CDataRec::FormatText(templ, index);
        s = plat::replaceAll(s, "[%title%]", "A title of row " + std::to_string(index));
        s = plat::replaceAll(s, "[%year%]", "1999");
        s = plat::replaceAll(s, "[%bartotal%]", "100");
        return plat::replaceAll(s, "[%barcurrent%]", "40");
    }
    // Hands out the same shared picture whatever is asked for, so this record loads and decodes
    // nothing while frames are timed.
    std::shared_ptr<const plat::Image> GetImage(std::string_view, std::string_view, int, bool& kept) override {
        kept = true;
        return cover;
    }
};

// In this page type 2 goes with a number and type 4 with an empty text or "*"; the two arguments
// have to be chosen together.
_CColStyle Cell(const char* space, int type) {
    _CColStyle c;
    c.m_space.SetText(space);
    c.m_nSpaceType = type;
    return c;
}

_CTextStyle Text(const char* data, int size) {
    _CTextStyle t;
    t.m_sFont = "DejaVu Sans";
    t.m_nSize = size;
    t.m_sData = data;
    t.m_sText = data;
    return t;
}

// The parts refer to each other by index: cells name positions in their panel's text and image
// lists, so the order of the push_back calls matters.
struct BusyView {
    _CBasicPanelStyle view, list, menu, bar;
    std::vector<std::unique_ptr<_CBasicPanelStyle>> shadowed;
    std::unique_ptr<CBackPanel> backs[2];
    std::unique_ptr<plat::Image> picture;
    Rec rec;

    BusyView() {
        rec.cover = std::make_shared<plat::Image>(300, 450);
        // The cover itself is opaque; the translucency of the picture-filled panel comes from that
        // panel's alpha of 200.
        rec.cover->fill(plat::argb(255, 120, 60, 30));
        view.m_rcItem = {0, 0, kW, kH};
        view.m_nFillType = 1;
        view.m_clrStart = plat::rgb(20, 30, 60);
        view.m_clrEnd = plat::rgb(60, 80, 140);
        view.m_nDirection = 0;
        for (int i = 0; i < 2; ++i) {
            backs[i] = std::make_unique<CBackPanel>();
            backs[i]->m_nFillType = 0;
            backs[i]->m_nAlpha = 140;
            backs[i]->m_clrStart = plat::rgb(10, 10, 10);
            backs[i]->m_left.SetText("0");
            // The two strips lie at opposite edges: the second starts at 85% and is 15% high,
            // which together make up the full height.
            backs[i]->m_top.SetText(i ? "85%" : "0");
            backs[i]->m_width.SetText("100%");
            backs[i]->m_height.SetText("15%");
        }
        for (int i = 0; i < 3; ++i) {
            auto p = std::make_unique<_CBasicPanelStyle>();
            p->m_nFillType = i == 2 ? 3 : 0;
            p->m_nAlpha = i == 2 ? 200 : 255;
            p->m_clrStart = plat::rgb(60, 90, 160);
            p->m_nShadowSize = 8;
            p->m_nRoundRect = i == 1 ? 1 : 0;
            // The panel gets its own copy of the cover, separate from the one the record shares
            // out.
            if (i == 2) p->m_pImage.reset(new plat::Image(*rec.cover), true);
            // Tops are 180, 440 and 700 with a height of 230, which leaves 30 pixels between
            // panels, more than the shadow size of 8.
            p->m_rcItem = plat::Rect::fromSize(1300, 180 + i * 260, 560, 230);
            shadowed.push_back(std::move(p));
        }
        // The list: 12 rows of a picture and two texts.
        list.m_rcItem = plat::Rect::fromSize(60, 180, 1180, 720);
        list.m_nFillType = 0;
        list.m_nAlpha = 180;
        list.m_clrStart = plat::rgb(0, 0, 0);
        list.m_design.m_xOff.SetText("2");
        list.m_design.m_yOff.SetText("2");
        for (int r = 0; r < kRows; ++r) {
            list.m_texts.push_back(Text("[%title%]", 22));
            list.m_texts.push_back(Text("{Year: [%year%]}", 16));
            _CImageStyle img;
            img.m_sData = "[%cover%]";
            list.m_images.push_back(std::move(img));
            auto row = std::make_unique<_CRowStyle>();
            // 12 rows of 60 make 720, the height of the list's rectangle; change kRows, this value
            // and that height together.
            row->m_space.SetText("60");
            row->m_nSpaceType = 2;
            row->m_cols = {Cell("50", 2), Cell("", 4), Cell("200", 2)};
            row->m_cols[0].m_nImage = r;
            // Each row pushed two texts, title then year, so row 3 uses texts 6 and 7 but image 3.
            row->m_cols[1].m_nText = 2 * r;
            row->m_cols[2].m_nText = 2 * r + 1;
            list.m_design.m_rows.push_back(std::move(row));
        }
        menu.m_rcItem = plat::Rect::fromSize(60, 40, 1800, 100);
        menu.m_nFillType = 1;
        // Equal end colours keep the gradient fill type in use although the result is a single
        // colour.
        menu.m_clrStart = menu.m_clrEnd = plat::rgb(80, 100, 160);
        menu.m_nShadowSize = 6;
        auto mrow = std::make_unique<_CRowStyle>();
        mrow->m_space.SetText("100");
        mrow->m_nSpaceType = 2;
        for (int i = 0; i < kMenuLines; ++i) {
            menu.m_texts.push_back(Text(("Menu line " + std::to_string(i)).c_str(), 24));
            mrow->m_cols.push_back(Cell("", 4));
            mrow->m_cols.back().m_nText = i;
        }
        menu.m_design.m_rows.push_back(std::move(mrow));
        bar.m_rcItem = plat::Rect::fromSize(60, 960, 1800, 40);
        bar.m_pMediaBar = std::make_unique<_CMediaBarStyle>();
        bar.m_pMediaBar->m_nFillType = 0;
        bar.m_pMediaBar->m_clrStart = plat::rgb(0, 0, 0);
        bar.m_pMediaBar->m_texts.push_back(Text("", 10));
        bar.m_pMediaBar->m_texts[0].m_clrText = plat::rgb(230, 150, 40);
        auto brow = std::make_unique<_CRowStyle>();
        brow->m_space.SetText("*");
        brow->m_nSpaceType = 4;
        brow->m_cols = {Cell("", 4)};
        bar.m_pMediaBar->m_design.m_rows.push_back(std::move(brow));
        auto row = std::make_unique<_CRowStyle>();
        row->m_space.SetText("40");
        row->m_nSpaceType = 2;
        row->m_cols = {Cell("", 4)};
        // Points the cell at the panel's media bar, which has a row layout of its own, set up
        // above.
        row->m_cols[0].m_nMediaBar = 0;
        bar.m_design.m_rows.push_back(std::move(row));
    }

    // Order matters: the view's fill covers the whole area, so it comes first, and the translucent
    // strips blend over it. CalcStyleRects precedes DrawElements for each panel with elements,
    // which makes layout part of the measured frame. The menu's texts hold no placeholders, so it
    // is drawn without a record.
    void Paint(plat::Canvas& dc) {
        view.PaintFill(dc, view.m_rcItem);
        for (auto& b : backs) b->Draw(dc, view.m_rcItem, nullptr);
        for (auto& p : shadowed) p->PaintFill(dc, p->m_rcItem);
        menu.PaintFill(dc, menu.m_rcItem);
        CalcStyleRects(menu);
        menu.DrawElements(dc, menu.m_rcItem, nullptr, 0, nullptr, false);
        list.PaintFill(dc, list.m_rcItem);
        CalcStyleRects(list, nullptr, nullptr, 0);
        list.DrawElements(dc, list.m_rcItem, &rec, 0, nullptr, false);
        CalcStyleRects(bar);
        bar.DrawElements(dc, bar.m_rcItem, &rec, 0, nullptr, false);
    }
};

// One baseline frame: the whole area filled, then as many texts as the view draws.
void PlainFrame(QImage& img, const QFont& font) {
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(20, 30, 60));
    p.setFont(font);
    p.setPen(Qt::white);
    // 2 * 12 + 6 gives 30 lines; the last starts at 40 + 29 * 33 = 997 and ends inside the 1080
    // rows.
    for (int i = 0; i < 2 * kRows + kMenuLines; ++i)
        p.drawText(QRect(60, 40 + i * 33, 1000, 30), Qt::AlignLeft | Qt::AlignVCenter,
                   QString("A title of row %1").arg(i));
    p.end();
}

// Returns the mean wall time, so 20 frames in 100 ms give 5. The frame count must be above zero,
// as it is the divisor.
double MsPerFrame(int frames, const std::function<void()>& frame) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) frame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / frames;
}

void BM_PlainQPainter(benchmark::State& state) {
    QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
    QFont font("DejaVu Sans");
    font.setPixelSize(20);
    for (auto _ : state) {
        PlainFrame(img, font);
        benchmark::DoNotOptimize(img.bits());
    }
}

void BM_DesignView(benchmark::State& state) {
    // Declared before the view and canvas, so it is destroyed after them and exists during every
    // paint.
    CMainFrame frame;  // the design frame the painting reads
    BusyView v;
    plat::Canvas dc(kW, kH);
    for (auto _ : state) {
        v.Paint(dc);
        benchmark::DoNotOptimize(dc.image().data());
    }
    // The ratio against the baseline, both timed here, one after the other.
    QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
    QFont font("DejaVu Sans");
    font.setPixelSize(20);
    // These 40 extra frames run after the state loop and so stay out of the reported time. The
    // library may call the function several times while it settles the iteration count, and each
    // call repeats them.
    const double base = MsPerFrame(20, [&] { PlainFrame(img, font); });
    const double view = MsPerFrame(20, [&] { v.Paint(dc); });
    state.counters["view_ms"] = view;
    state.counters["baseline_ms"] = base;
    // A value of 1.5 means that the design view takes half as long again as the plain frame.
    state.counters["ratio"] = view / base;
}

}  // namespace

BENCHMARK(BM_PlainQPainter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignView)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Qt needs the application object before fonts and text drawing are used, so it is created
    // ahead of the benchmarks. It also takes Qt's own options out of argc and argv before the
    // benchmark library parses the rest.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
