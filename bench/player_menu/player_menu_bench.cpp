// Down in a 12-line menu over a DVD player window whose presenter shows on-screen pictures
// (OSD mode): each step repaints the menu and hands the picture to the presenter as "Menu".
// The reference draws the same 12 lines (a vertical gradient in a rounded box and the text)
// with plain QPainter into a picture of the menu's size.
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <memory>
#include <string>
#include <vector>

#include "HTPCMenu.h"
#include "KetDVDPlayerApp.h"
#include "PlayerWindows.h"
#include "plat/media/filters.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "video/Presenter.h"

namespace {

using namespace ketdvd;

// Times one Down step of the on-screen menu against plain QPainter drawing of the same lines. Both
// benchmarks share one scene, built on first use: a player window, a renderless video renderer,
// its presenter and the menu. The first benchmark sends keys to that menu, while the second takes
// only its size and line metrics and draws into its own image. The presenter is made with the
// player's handle and the menu points to the player, so the player is created first and destroyed
// last.
struct Scene {
    plat::Ref<plat::Filter> renderer;
    plat::Ref<CAllocator> presenter;
    plat::Window host;
    std::unique_ptr<CHTPCMenu> menu;

    Scene() {
        CKetDVDPlayerApp& app = App();
        app.m_pDVDPlayer = std::make_unique<CDVDPlayer>();
        plat::CreateParams cp;
        cp.className = "KetDVDClass";
        cp.style = plat::WS_POPUP;
        cp.rect = plat::Rect{0, 0, 1280, 720};
        app.m_pDVDPlayer->create(cp);
        app.m_pDVDPlayer->show(plat::SW_SHOWNA);
        app.m_pDVDPlayer->SetFullScreen();
        app.m_pDVDPlayer->m_bVMR9Exclusive = true;
        plat::createFilter(plat::CLSID_VideoMixingRenderer9, &renderer);
        // The mode is set before the presenter is joined to the renderer, since VMR-9 leaves the
        // drawing to an application's own presenter only in renderless mode.
        dynamic_cast<plat::VmrFilterConfig*>(renderer.get())->setRenderingMode(plat::VMRMode_Renderless);
        plat::HResult hr = plat::E_FAIL;
        presenter = plat::makeObject<CAllocator>(&hr, app.m_pDVDPlayer->handle(), false);
        presenter->AdviseNotify(dynamic_cast<plat::RenderlessControl*>(renderer.get()));
        std::vector<uint8_t> frame(320 * 240 * 4, 0x30);
        plat::PresentedFrame f;
        f.pixels = frame.data();
        f.width = 320;
        f.height = 240;
        f.stride = 320 * 4;
        presenter->presentFrame(f);
        app.m_pDVDPlayer->m_pPresenter = presenter;
        cp.className = "BenchHost";
        cp.rect = plat::Rect{0, 0, 10, 10};
        host.create(cp);
        menu = std::make_unique<CHTPCMenu>();
        for (int i = 0; i < 12; ++i) menu->m_aItems.push_back({i, "Menu line " + std::to_string(i + 1), 0});
        menu->m_pOwner = app.m_pDVDPlayer.get();
        menu->m_bOsd = true;
        plat::Rect rc = app.m_pDVDPlayer->windowRect();
        menu->CalcLayout(rc, true);
        menu->Create(host.handle(), rc);
        menu->show(plat::SW_SHOWNA);
        menu->Paint(nullptr);
    }
    ~Scene() {
        // The menu goes first because its m_pOwner points to the player, which App() owns and the
        // last step destroys.
        menu.reset();
        // The link between presenter and renderer is cleared from both ends while both objects
        // still exist.
        presenter->AdviseNotify(nullptr);
        dynamic_cast<plat::RenderlessControl*>(renderer.get())->setPresenter(nullptr);
        App().m_pDVDPlayer->m_pPresenter = nullptr;
        App().m_pDVDPlayer.reset();
    }
};

Scene& TheScene() {
    static Scene s;
    return s;
}

// The selection carries over from one iteration to the next, so the steps walk through the menu
// instead of repeating one line.
void BM_MenuDownOsd(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        s.menu->send(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
        s.menu->Paint(nullptr);  // the repaint the key asked for
        benchmark::DoNotOptimize(s.presenter->scene.bitmaps.size());
    }
    const plat::Rect r = s.menu->clientRect();
    state.SetLabel(std::to_string(r.width()) + " x " + std::to_string(r.height()));
}
BENCHMARK(BM_MenuDownOsd)->Unit(benchmark::kMicrosecond);

void BM_PlainQPainter12Lines(benchmark::State& state) {
    Scene& s = TheScene();
    const plat::Rect r = s.menu->clientRect();
    // A tenth of the line height stays free as a gap: lh = 30 gives boxes of h = 27. x0 centres
    // the column in the client area.
    const int w = s.menu->m_nWidth, lh = s.menu->m_nLineHeight, h = lh - lh / 10, x0 = (r.width() - w) / 2;
    QFont font(QString::fromStdString(plat::Font::mapFace("Arial")));
    font.setPixelSize(18);
    int sel = 0;
    for (auto _ : state) {
        QImage img(r.width(), r.height(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        QPainter p(&img);
        p.setFont(font);
        for (int i = 0; i < 12; ++i) {
            const int y = i * lh;
            if (y + h > r.height()) break;
            const QColor k = i == sel ? QColor(0, 128, 64) : QColor(0, 64, 128);
            QLinearGradient g(0, y, 0, y + h);
            g.setColorAt(0, k);
            g.setColorAt(1, k.darker(200));
            QPainterPath path;
            path.addRoundedRect(QRectF(x0 + 1, y + 1, w - 3, h - 3), 1, 1);
            p.fillPath(path, g);
            p.setPen(Qt::white);
            // drawText takes the baseline, not the top, so the text sits 6 pixels below the middle
            // of the line.
            p.drawText(x0 + 8, y + lh / 2 + 6, QStringLiteral("Menu line %1").arg(i + 1));
        }
        p.end();
        sel = (sel + 1) % 12;
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_PlainQPainter12Lines)->Unit(benchmark::kMicrosecond);

} // namespace

// initUi has to run before the benchmarks, whose first call to TheScene creates windows.
int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
