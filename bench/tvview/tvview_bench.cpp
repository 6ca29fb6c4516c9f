// Run: bench_tvview [iterations] [channel changes]
//
// Two measures of the live TV view, each against its own reference, in one run:
//
// 1. The panels over the video, per frame: a 1280x200 panel window listed in the view's
//    composer, composed into the union bitmap, handed to the TV control's video window
//    (CMainFrame::SendOSDBitmap, WM_COPYDATA) and blended by the control into the bitmap its
//    mixing renderer shows (the windowless renderer on the virtual analogue card, live graph
//    running). Against it: a plain in-process alpha blend of the same panel over a 1280x720
//    picture. Goal: the composer's road at most 3x the plain blend.
// 2. A channel change as the shell sees it: CTVView::SetChannel, the control in the real
//    recording service's process, until the view has painted the new channel's first
//    picture. Against it: the control's own SetChannel in this process until its renderer
//    has presented the new channel's first picture. The virtual card shows each channel in
//    a colour of its own. Goal: the shell's change at most 1.25x the control's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "app/app.h"
#include "app/mainframe.h"
#include "app/osdcomposer.h"
#include "channel_change.h"
#include "plat/base.h"
#include "plat/gfx/canvas.h"
#include "plat/media/devices.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom_dispatch.h"
#include "tvview_setup.h"

namespace {

using tvbench::Clock;
using tvbench::Median;
using tvbench::Ms;

void Home() {
    const char* t = std::getenv("TMPDIR");
    const std::string dir = std::string(t && *t ? t : "/tmp") + "/bench-tvview-" + std::to_string(::getpid());
    plat::makeFolders(dir);
    ::setenv("NDX_HOME", dir.c_str(), 1);
}

plat::Image Panel() {
    plat::Image img(1280, 200);
    plat::Canvas dc(img);
    dc.fillRect(img.rect(), plat::rgb(20, 30, 80));
    dc.fillRect(plat::Rect(40, 40, 1240, 160), plat::rgb(200, 200, 210));
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    // A change waits for the source's next frame, so single changes scatter by a frame
    // interval: enough of them that the medians hold still from run to run.
    const int changes = argc > 2 ? std::max(4, std::atoi(argv[2])) : 60;
    plat::initUi(argc, argv);
    Home();
    plat::setInstallFolder(NDX_RESOURCES_DIR);
    tvsetup::UseDevices({tvsetup::AnalogCard("Bench Card", "2,5,7")});

    // The TV control on the card, live, its video window in the view's window.
    plat::xml::Document settings;
    settings.loadXml("<TV><UseVMR>1</UseVMR></TV>");
    plat::DispatchRef dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
    plat::DispatchRef ctrl = plat::makeObject<CZTVCtrl>();
    CZTVCtrl& api = *static_cast<CZTVCtrl*>(ctrl.get());
    CTVCont& tv = *api.Controller();
    if (plat::failed(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get())) ||
        !tv.m_bInitialized) {
        std::fprintf(stderr, "the control did not start\n");
        return 1;
    }
    plat::xml::Document first;
    first.loadXml("<tvindo><channel number=\"2\"/></tvindo>");
    plat::DispatchRef firstDom = plat::makeObject<plat::xml::DomDocumentServer>(&first);
    plat::call<&IZTVCtrl::InitStage2>(ctrl, plat::VariantBool(false), firstDom.get());
    if (!tv.m_pMediaControl || tv.m_pMediaControl->run() < 0) {
        std::fprintf(stderr, "the live graph did not run\n");
        return 1;
    }

    CKetTVPVRApp app;
    CMainFrame frame;
    frame.m_pTVView = std::make_unique<CTVView>();
    CTVView& view = *frame.m_pTVView;
    view.m_pFrame = &frame;
    plat::Window host;
    plat::CreateParams cp;
    cp.className = "NuvadexBenchTV";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = plat::Rect(0, 0, 1280, 720);
    host.create(cp);
    api.SetWindowParent(int32_t(host.handle()));
    api.SetWindowPosition(0, 0, 1280, 720);
    api.ShowVideo(plat::VariantBool(true));
    view.m_hWnd = host.handle();
    view.m_pTVCtrl = ctrl;
    view.m_hVideoWnd = tv.m_hVideoWnd;
    {
        plat::LoopOptions o;
        o.timeoutMs = 3000;
        plat::runUntil([] { return false; }, o);  // the first pictures
    }

    // The panel window at the bottom of the view and its picture.
    plat::Window panel;
    cp.className = "NuvadexBenchPanel";
    cp.rect = plat::Rect(0, 520, 1280, 720);
    panel.create(cp);
    const plat::Image pic = Panel();
    CTVBitmapDrawList list(&frame);
    list.m_hTarget = host.handle();
    list.m_pOwner = &view;
    list.m_nMode = 1;
    list.m_nNativeWidth = 720;
    list.m_nNativeHeight = 576;

    std::vector<double> osd, plain;
    list.Render("EPG", &pic, &panel, 64);  // untimed: the first compose makes the bitmap
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        list.Render("EPG", &pic, &panel, 64);
        osd.push_back(Ms(Clock::now() - t0));
    }
    const bool delivered = !tv.m_aOsdMixed.empty() || list.m_sLastName == "Global\\KetTVPVR_ImageEPG";

    plat::Image video(1280, 720);
    video.fill(0xFF405060u);
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        plat::Canvas dc(video);
        dc.alphaBlend(plat::Rect(0, 520, 1280, 720), pic, pic.rect(), 255 * 80 / 100);
        plain.push_back(Ms(Clock::now() - t0));
    }
    list.Render("EPG", &pic, &panel, 0);
    const double a = Median(osd), b = Median(plain);
    std::printf("osd compose+hand-off+blend (1280x200 panel): median %.3f ms over %d frames%s\n", a, n,
                delivered ? "" : " (the control took no bitmap)");
    std::printf("plain in-process alpha blend of the panel:   median %.3f ms\n", b);
    std::printf("ratio %.2f (goal <= 3)\n", b > 0 ? a / b : 0.0);
    std::fflush(stdout);
    panel.destroy();

    // The channel changes: the control's own (this control), then the shell's (the service's).
    const std::vector<double> own = tvbench::OwnChannelChanges(ctrl, changes);
    tv.m_pMediaControl->stop();
    std::vector<double> calls;
    int duringCall = 0;
    const std::vector<double> shell = tvbench::ShellChannelChanges(NDX_BENCH_DATA, changes, calls, duringCall);
    host.destroy();
    if (own.empty() || shell.empty()) {
        std::fprintf(stderr, "the channel changes were not measured\n");
        return 1;
    }
    const double c = Median(own), d = Median(shell);
    std::printf("control's own SetChannel to its first presented picture: median %.1f ms (quartiles %.1f, %.1f) over "
                "%zu changes\n",
                c, tvbench::Quantile(own, 0.25), tvbench::Quantile(own, 0.75), own.size());
    std::printf("shell's CTVView::SetChannel to its first painted picture: median %.1f ms (quartiles %.1f, %.1f) over "
                "%zu changes\n",
                d, tvbench::Quantile(shell, 0.25), tvbench::Quantile(shell, 0.75), shell.size());
    std::printf("  the call to the service: median %.1f ms; pictures painted while it ran: %d of %zu\n",
                Median(calls), duringCall, shell.size());
    std::printf("ratio %.2f (goal <= 1.25)\n", c > 0 ? d / c : 0.0);
    return 0;
}
