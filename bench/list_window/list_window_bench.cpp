// ms per 1080p frame of the list window: a one-column list of rows with two texts, and a
// four-column gallery of covers with a title (one cover shared by all rows, or 64 covers in
// turn), 10,000 rows each, the cursor moving one item
// per frame (each frame a whole paint into the window's back image). The baseline draws
// the same fills, texts and pictures with a plain QPainter; the ratio of the two is taken
// in the same run, one after the other.
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "providers/dataprovider.h"
#include "providers/datawnd.h"

namespace {

constexpr int kW = 1920, kH = 1080, kRows = 10000;

struct Rec : _CDataRec {
    std::string title, size;
    std::shared_ptr<const plat::Image> cover;
    std::string FormatText(std::string_view templ, int index) override {
        std::string s = _CDataRec::FormatText(templ, index);
        s = plat::replaceAll(s, "[%title%]", title);
        return plat::replaceAll(s, "[%size%]", size);
    }
    std::shared_ptr<const plat::Image> GetImage(std::string_view, std::string_view, int, bool& kept) override {
        kept = true;
        return cover;
    }
};

struct Provider : CDataProvider {
    std::vector<Rec> rows;
    _CBasicPanelStyle* panel = nullptr;
    int GetDataCount(int) override { return static_cast<int>(rows.size()); }
    _CDataRec* GetDataRec(int i, int) override {
        return i >= 0 && i < static_cast<int>(rows.size()) ? &rows[static_cast<size_t>(i)] : nullptr;
    }
    _CBasicPanelStyle* GetViewPanel() override { return panel; }
};

_CColStyle Cell(const char* space, int type) {
    _CColStyle c;
    c.m_space.SetText(space);
    c.m_nSpaceType = type;
    return c;
}

_CTextStyle Text(const char* data, int size, plat::Color color, int align = 0) {
    _CTextStyle t;
    t.m_sData = data;
    t.m_sFont = "DejaVu Sans";
    t.m_nSize = size;
    t.m_clrText = color;
    t.m_nAlign = align;
    t.m_nVAlign = 1;
    return t;
}

// A cell style: a list row (two texts side by side) or a gallery cell (a cover over a title).
std::unique_ptr<_CBasicPanelStyle> CellStyle(bool gallery, bool current, const char* w, const char* h) {
    auto c = std::make_unique<_CBasicPanelStyle>();
    c->m_nFillType = current ? 1 : 2;
    c->m_clrStart = plat::rgb(250, 170, 40);
    c->m_clrEnd = plat::rgb(200, 110, 0);
    c->m_nDirection = 0;
    c->m_nRoundRect = current ? 1 : -1;
    c->m_xCorner.SetText("12");
    c->m_yCorner.SetText("12");
    c->m_nXGap = c->m_nYGap = 2;
    c->m_dZoom = current ? 0.02 : 0;
    c->m_design.m_width.SetText(w);
    c->m_design.m_height.SetText(h);
    const plat::Color text = current ? plat::rgb(20, 20, 20) : plat::rgb(230, 230, 230);
    if (gallery) {
        _CImageStyle img;
        img.m_sData = "[%cover%]";
        c->m_images.push_back(std::move(img));
        c->m_texts.push_back(Text("[%title%]", 24, text, 1));
        auto pic = std::make_unique<_CRowStyle>();
        pic->m_space.SetText("*");
        pic->m_nSpaceType = 4;
        pic->m_cols = {Cell("*", 4)};
        pic->m_cols[0].m_nImage = 0;
        auto title = std::make_unique<_CRowStyle>();
        title->m_space.SetText("44");
        title->m_nSpaceType = 2;
        title->m_cols = {Cell("*", 4)};
        title->m_cols[0].m_nText = 0;
        c->m_design.m_rows.push_back(std::move(pic));
        c->m_design.m_rows.push_back(std::move(title));
    } else {
        c->m_texts.push_back(Text("[%title%]", 28, text));
        c->m_texts.push_back(Text("[%size%]", 22, text, 2));
        auto row = std::make_unique<_CRowStyle>();
        row->m_space.SetText("*");
        row->m_nSpaceType = 4;
        row->m_cols = {Cell("70%", 2), Cell("*", 4)};
        row->m_cols[0].m_nText = 0;
        row->m_cols[1].m_nText = 1;
        c->m_design.m_rows.push_back(std::move(row));
    }
    return c;
}

struct Setup {
    CKetTVPVRApp app;
    CMainFrame frame;
    _CBasicPanelStyle panel;
    Provider provider;
    std::unique_ptr<CGenDataWnd> wnd;
    int cellsShown = 0;

    // covers: how many different cover pictures the rows share in turn.
    Setup(bool gallery, int covers) {
        frame.onMessage(plat::WM_CREATE, {});
        frame.onMessage(plat::WM_DESTROY, {});
        frame.onMessage(plat::WM_KEYDOWN, [](plat::WParam, plat::LParam) -> plat::LResult { return 0; });
        plat::CreateParams cp;
        cp.className = "NuvadexBenchFrame";
        cp.style = plat::WS_POPUP;
        cp.rect = {0, 0, kW, kH};
        frame.create(cp);
        frame.show(plat::SW_SHOW);
        frame.m_rcClient = frame.clientRect();
        panel.m_nFillType = 1;
        panel.m_clrStart = plat::rgb(60, 80, 130);
        panel.m_clrEnd = plat::rgb(25, 35, 70);
        panel.m_nDirection = 0;
        panel.m_nScrollPos = 1;
        panel.m_nDataCountPos = 1;
        panel.m_sDataName = "[%current%] of [%total%]";
        panel.m_texts.push_back(Text("", 22, plat::rgb(200, 200, 120)));
        const char* w = gallery ? "25%" : "100%";
        const char* h = gallery ? "340" : "60";
        panel.m_cellTypes.push_back(CellStyle(gallery, false, w, h));
        panel.m_cellTypes.push_back(CellStyle(gallery, true, w, h));
        std::vector<std::shared_ptr<const plat::Image>> pictures;
        for (int i = 0; i < covers; ++i) {
            auto cover = std::make_shared<plat::Image>(300, 450);
            cover->fill(plat::argb(255, 120 + i % 100, 60, 30));
            pictures.push_back(std::move(cover));
        }
        provider.rows.resize(kRows);
        for (int i = 0; i < kRows; ++i) {
            Rec& r = provider.rows[static_cast<size_t>(i)];
            r.title = "Item number " + std::to_string(i + 1);
            r.size = std::to_string((i + 1) * 37) + " KB";
            r.cover = pictures[static_cast<size_t>(i % covers)];
        }
        provider.panel = &panel;
        wnd = std::make_unique<CGenDataWnd>(&provider, &frame);
        wnd->Create({0, 0, kW, kH});
        wnd->m_bForceFocusLook = true;
        CGenDataWnd::CGridLayout g;
        wnd->CalcLayout(g);
        cellsShown = g.nVisibleRows * g.nColumns;
    }
    ~Setup() {
        wnd.reset();
        frame.destroy();
    }
    // One frame: the cursor moves on (back to the top at the end), and the list is painted.
    void Frame() {
        if (provider.rows.size() - 1 == static_cast<size_t>(wnd->m_nCurIndex))
            wnd->ResetView();
        else
            wnd->OnKeyDown(plat::VK_DOWN);
        wnd->PaintList(nullptr);
    }
};

// The baseline frame: the same panel fill, cell fills, texts (and pictures) with QPainter.
struct Plain {
    QImage img{kW, kH, QImage::Format_ARGB32_Premultiplied};
    QImage cover{300, 450, QImage::Format_ARGB32_Premultiplied};
    QFont font{"DejaVu Sans"};
    bool gallery;
    int cells;
    explicit Plain(bool g, int n) : gallery(g), cells(n) {
        cover.fill(QColor(120, 60, 30));
        font.setPixelSize(24);
    }
    void Frame() {
        QPainter p(&img);
        QLinearGradient grad(0, 0, 0, kH);
        grad.setColorAt(0, QColor(60, 80, 130));
        grad.setColorAt(1, QColor(25, 35, 70));
        p.fillRect(img.rect(), grad);
        p.setFont(font);
        p.setPen(Qt::white);
        const int cols = gallery ? 4 : 1, w = kW / cols, h = gallery ? 340 : 60;
        for (int i = 0; i < cells; ++i) {
            const QRect r((i % cols) * w, (i / cols) * h, w, h);
            if (i == 0) p.fillRect(r, QColor(250, 170, 40));
            if (gallery) {
                p.drawImage(QRect(r.x() + 2, r.y() + 2, w - 4, h - 48), cover);
                p.drawText(QRect(r.x(), r.bottom() - 44, w, 44), Qt::AlignCenter, QString("Item number %1").arg(i));
            } else {
                p.drawText(r.adjusted(4, 0, -w * 3 / 10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                           QString("Item number %1").arg(i));
                p.drawText(r.adjusted(w * 7 / 10, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter,
                           QString("%1 KB").arg(i * 37));
            }
        }
        p.drawText(QRect(0, kH - 40, kW, 40), Qt::AlignRight, "1 of 10000");
        p.end();
    }
};

// Wall-clock and processor ms per frame (the processor time tells the cost on a busy
// machine, where the wall clock also counts the waits for a core).
struct FrameMs {
    double wall = 0, cpu = 0;
};
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
FrameMs MsPerFrame(int frames, const std::function<void()>& frame) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuMs();
    for (int i = 0; i < frames; ++i) frame();
    FrameMs out;
    out.cpu = (CpuMs() - c0) / frames;
    out.wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / frames;
    return out;
}

void Run(benchmark::State& state, bool gallery, int covers = 1) {
    Setup s(gallery, covers);
    Plain plain(gallery, s.cellsShown);
    for (auto _ : state) {
        s.Frame();
        benchmark::DoNotOptimize(s.wnd->LastPicture().data());
    }
    const FrameMs base = MsPerFrame(60, [&] { plain.Frame(); });
    const FrameMs list = MsPerFrame(60, [&] { s.Frame(); });
    state.counters["cells"] = s.cellsShown;
    state.counters["list_ms"] = list.wall;
    state.counters["baseline_ms"] = base.wall;
    state.counters["ratio"] = list.wall / base.wall;
    state.counters["list_cpu_ms"] = list.cpu;
    state.counters["baseline_cpu_ms"] = base.cpu;
    state.counters["cpu_ratio"] = list.cpu / base.cpu;
}

void BM_ListOneColumn(benchmark::State& state) { Run(state, false); }
void BM_ListGallery4(benchmark::State& state) { Run(state, true); }
// Every shown cell with a cover of its own: each paint scales the covers again (the image
// style keeps one scaled copy).
void BM_ListGallery4OwnCovers(benchmark::State& state) { Run(state, true, 64); }

}  // namespace

BENCHMARK(BM_ListOneColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListGallery4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListGallery4OwnCovers)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
