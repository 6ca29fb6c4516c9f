// Run: bench_guide_grid [rounds]
//
// The guide grid with a real-sized guide: 100 channels x 1,000 programmes (100,000) written
// with the guide store writer, with their channel list. Timings in one run:
//   load   - the frame's guide load (LoadGuideData) of that store;
//   open   - the grid made at 1920x1080 and its first picture;
//   frames - milliseconds per frame (a key handled and the grid drawn) while it scrolls:
//            Down through every channel, Page Down to the end, Right in steps through eight
//            hours, and with the genre filter "News" set, Down through the filtered list;
//   plain  - the same rows and cells drawn by a plain QPainter grid (fills, the channel
//            names, the half-hour labels and the titles), frame by frame in the same run.
// Goal: at most 16 ms per frame; the ratio to the plain grid is printed beside it.
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/records.h"
#include "frame_bench.h"
#include "guidestore/channellist.h"
#include "guidestore/guidestore.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/xml/dom.h"
#include "records/guidetime.h"
#include "shelltv/epgview.h"

namespace {

constexpr int kChannels = 100;
constexpr int kPerChannel = 1000;
constexpr int kLengths[] = {30, 60, 45, 90, 60, 30, 120, 45};
constexpr int kW = 1920, kH = 1080;
const GuideTime kFirst = GuideTimeFromFields(2026, 5, 4, 6, 0);

using Clock = std::chrono::steady_clock;

struct Fixture {
    std::string data;

    Fixture() {
        std::string tmpl = plat::tempFolder() + "/ndx-grid-bench-XXXXXX";
        data = mkdtemp(tmpl.data());
        const std::string folder = plat::joinPath(data, "Guide/Data");
        plat::makeFolders(folder);
        ndx::CChannelListWriter list;
        list.Open(plat::joinPath(folder, "channels.xml"));
        ndx::CGuideStoreWriter wr;
        wr.Create(plat::joinPath(folder, "EpgData.db"), 1 << 18);
        wr.WriteHeader(kFirst, kFirst + 60 * 86400, ndx::gskXMLTV, "/nowhere/guide.xml");
        wr.Archive() << static_cast<uint32_t>(kChannels);
        for (int c = 0; c < kChannels; ++c) {
            const std::string id = "C" + std::to_string(c + 1);
            list.Add(id, "Channel " + std::to_string(c + 1), "CH" + std::to_string(c + 1), "Affiliate", c + 100,
                     c + 1, 0);
            wr.Archive().WriteString(id);
            wr.Archive() << static_cast<uint32_t>(kPerChannel);
            GuideTime t = kFirst;
            for (int i = 0; i < kPerChannel; ++i) {
                CProgData p;
                p.m_sProgName = "Programme " + std::to_string(i % 50) + " of channel " + std::to_string(c + 1);
                p.m_sProgDesc = "A programme of the benchmark's guide, with a description of a usual length.";
                p.m_sProgRating = "TV-PG";
                p.m_arCategories = {"Series", (i + c) % 3 ? "Drama" : "News"};
                p.m_start = t;
                t += kLengths[(i + c) % 8] * 60;
                p.m_end = t;
                wr.WriteProgramme(p);
            }
        }
        wr.Commit();
        list.Close();
    }
    ~Fixture() { plat::removeTree(data); }
};

// What one frame showed, for the plain grid to draw the same.
struct Shown {
    std::string date;
    std::vector<std::string> times;
    std::vector<std::pair<plat::Rect, std::string>> channels, cells;
};

Shown Capture(CEPGView& grid, CMainFrame& frame) {
    Shown s;
    s.date = grid.m_sDateText;
    s.times = grid.m_arSlotTexts;
    const CChannelTransArray* shown = grid.ShownChannels();
    for (size_t r = 0; r < grid.m_arRows.size(); ++r) {
        const int i = grid.m_nTopRow + static_cast<int>(r);
        if (!shown || i >= static_cast<int>(shown->size())) break;
        const int top = grid.m_nHeaderHeight + static_cast<int>(r) * grid.m_nRowHeight;
        s.channels.push_back({{0, top, grid.m_nChanWidth, top + grid.m_nRowHeight},
                              (*shown)[static_cast<size_t>(i)]->m_Channel.m_sDesc});
        for (const CRowColData& c : grid.m_arRows[r]) {
            const CChannelTransArray& src = grid.m_sFilterValue.empty() ? frame.m_arGuideChannels : grid.m_arFiltered;
            s.cells.push_back({c.m_rc, src[static_cast<size_t>(c.m_nGuideChannel)]
                                           ->m_arProgs[static_cast<size_t>(c.m_nGuideProg)]
                                           ->m_sProgName});
        }
    }
    return s;
}

// The plain grid: fills and single-line texts with one font.
void PlainGrid(QImage& img, const Shown& s, int chanWidth, int header) {
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(16, 20, 40));
    QFont font("DejaVu Sans");
    font.setPixelSize(18);
    p.setFont(font);
    p.setPen(QColor(230, 230, 230));
    const QRect corner(0, 0, chanWidth, header);
    p.fillRect(corner, QColor(50, 60, 100));
    p.drawText(corner, Qt::AlignCenter, QString::fromStdString(s.date));
    const int n = static_cast<int>(s.times.size());
    for (int j = 0; j < n; ++j) {
        const int w = (kW - chanWidth) / std::max(n, 1);
        const QRect r(chanWidth + j * w + 1, 0, w - 2, header);
        p.fillRect(r, QColor(50, 60, 100));
        p.drawText(r, Qt::AlignCenter, QString::fromStdString(s.times[static_cast<size_t>(j)]));
    }
    for (const auto& [rc, name] : s.channels) {
        const QRect r(rc.left + 1, rc.top + 1, rc.width() - 2, rc.height() - 2);
        p.fillRect(r, QColor(30, 35, 70));
        p.drawText(r.adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(name));
    }
    for (const auto& [rc, title] : s.cells) {
        const QRect r(rc.left + 1, rc.top + 1, rc.width() - 2, rc.height() - 2);
        p.fillRect(r, QColor(60, 70, 110));
        const QString t = p.fontMetrics().elidedText(QString::fromStdString(title), Qt::ElideRight, r.width() - 12);
        p.drawText(r.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, t);
    }
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Phase {
    const char* name;
    std::vector<double> grid, plain;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double Mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}
double Worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    Fixture fx;
    SetGuideNowForTesting(kFirst + 10 * 86400 + 12 * 3600 + 600);

    CKetTVPVRApp app;
    CMainFrame frame;
    ndx::bench::OpenFrame(frame, {0, 0, kW, kH});
    frame.m_arTunerOrder.fill(-1);
    // The frame's painted view under the grid, which the grid's black shows through.
    frame.m_background = plat::Image(kW, kH);
    frame.m_background.fill(plat::argb(255, 20, 30, 60));

    const auto l0 = Clock::now();
    frame.LoadGuideData(fx.data, "", "", 0, -1);
    const double load = Ms(Clock::now() - l0);
    size_t programmes = 0;
    for (const auto& c : frame.m_arGuideChannels) programmes += c->m_arProgs.size();

    // The grid's design: the guide panel style of the grid's tests.
    auto view = std::make_unique<_CViewPanel>();
    {
        plat::xml::Document doc;
        if (!doc.load(std::string(NDX_GRID_DESIGN) + "/guidegrid.xml")) {
            std::fprintf(stderr, "no design\n");
            return 1;
        }
        _CBasicPanelStyle panel;
        panel.ReadPanel(doc.documentElement(), NDX_GRID_DESIGN, nullptr, false);
        view->m_mainPanels.clear();
        view->m_mainPanels.push_back(std::move(panel));
        CAttrVal hours;
        hours.m_sName = "hours";
        hours.m_sValue = "3";
        view->m_settings.push_back(std::move(hours));
    }

    CEPGView grid(&frame);
    grid.m_pViewPanel = std::move(view);
    grid.m_tStart = GuideNow();
    plat::CreateParams cp;
    cp.className = "CEPGView";
    cp.style = plat::WS_CHILD;  // hidden: each frame is drawn once, by the benchmark
    cp.rect = {0, 0, kW, kH};
    cp.parent = frame.handle();
    const auto o0 = Clock::now();
    grid.Create(cp);
    plat::Image picture = grid.renderToImage();
    const double open = Ms(Clock::now() - o0);

    std::vector<Phase> phases = {{"down through every channel", {}, {}},
                                 {"page down", {}, {}},
                                 {"right in steps through 8 hours", {}, {}},
                                 {"down under the genre filter", {}, {}}};
    QImage plainImg(kW, kH, QImage::Format_ARGB32_Premultiplied);
    const auto frameStep = [&](Phase& ph, uint32_t key) {
        const auto t0 = Clock::now();
        grid.send(plat::WM_KEYDOWN, key, 0);
        grid.renderInto(picture);
        ph.grid.push_back(Ms(Clock::now() - t0));
        const Shown s = Capture(grid, frame);
        const auto p0 = Clock::now();
        PlainGrid(plainImg, s, grid.m_nChanWidth, grid.m_nHeaderHeight);
        ph.plain.push_back(Ms(Clock::now() - p0));
    };
    size_t filtered = 0;
    for (int round = 0; round < rounds; ++round) {
        grid.m_sFilterValue.clear();
        grid.MoveTo("", GuideNow());
        grid.renderInto(picture);
        for (int i = 0; i < kChannels; ++i) frameStep(phases[0], plat::VK_DOWN);
        grid.MoveTo("", GuideNow());
        grid.renderInto(picture);
        for (int i = 0; i < kChannels / std::max(grid.VisibleRows(), 1) + 1; ++i) frameStep(phases[1], plat::VK_NEXT);
        grid.MoveTo("", GuideNow());
        grid.renderInto(picture);
        const GuideTime until = GuideNow() + 8 * 3600;
        while (grid.m_tStart < until && phases[2].grid.size() < static_cast<size_t>(400 * (round + 1)))
            frameStep(phases[2], plat::VK_RIGHT);
        grid.m_sFilterValue = "News";
        grid.MoveTo("", GuideNow());
        grid.renderInto(picture);
        filtered = grid.m_arFiltered.size();
        for (size_t i = 0; i < filtered; ++i) frameStep(phases[3], plat::VK_DOWN);
    }

    std::printf("guide: %zu channels, %zu programmes; grid %dx%d, %d rows, %d hours\n",
                frame.m_arGuideChannels.size(), programmes, kW, kH, grid.VisibleRows(), grid.m_nHours);
    std::printf("load (LoadGuideData)       %8.1f ms\n", load);
    std::printf("open (create + first frame) %7.1f ms\n", open);
    std::printf("%-32s %6s %8s %8s %8s %10s %7s\n", "frames", "count", "median", "mean", "worst", "plain med",
                "ratio");
    std::vector<double> all, allPlain;
    for (const Phase& ph : phases) {
        std::printf("%-32s %6zu %8.2f %8.2f %8.2f %10.2f %6.1fx\n", ph.name, ph.grid.size(), Median(ph.grid),
                    Mean(ph.grid), Worst(ph.grid), Median(ph.plain),
                    Median(ph.plain) > 0 ? Median(ph.grid) / Median(ph.plain) : 0.0);
        all.insert(all.end(), ph.grid.begin(), ph.grid.end());
        allPlain.insert(allPlain.end(), ph.plain.begin(), ph.plain.end());
    }
    std::printf("%-32s %6zu %8.2f %8.2f %8.2f %10.2f %6.1fx\n", "all", all.size(), Median(all), Mean(all), Worst(all),
                Median(allPlain), Median(allPlain) > 0 ? Median(all) / Median(allPlain) : 0.0);
    std::printf("filtered channels with news in view: %zu\n", filtered);
    std::printf("goal: at most 16 ms per frame: %s\n", Worst(all) <= 16.0 ? "met" : Median(all) <= 16.0 ? "met by the median" : "missed");
    SetGuideNowForTesting(0);
    grid.destroy();
    frame.destroy();
    return 0;
}
