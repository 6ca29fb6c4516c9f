// The channel changes of bench_tvview: the control's own road and the shell's.
#include "channel_change.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <QtCore/QTimer>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "frame_bench.h"
#include "plat/base.h"
#include "plat/com/binding.h"
#include "plat/gfx/image.h"
#include "plat/media/filters.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"
#include "services.h"
#include "skin/htpcmenu.h"
#include "tv/Lineups.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"
#include "tvview_setup.h"

namespace tvbench {

namespace {

// The two channels changed between.
constexpr int kChannels[2] = {2, 5};

using tvsetup::ChannelColour;

// A pixel (B, G, R bytes) near the colour.
bool Near(const uint8_t* bgr, uint32_t colour) {
    return tvsetup::Near(uint32_t(bgr[0]) | uint32_t(bgr[1]) << 8 | uint32_t(bgr[2]) << 16, colour);
}

// Pictures of the channel shown for a while: a change starts from a running picture, as a
// viewer's does.
constexpr int kSettleMs = 400;

bool RunFor(int ms) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    plat::runUntil([] { return false; }, o);
    return true;
}

}  // namespace

std::vector<double> OwnChannelChanges(const plat::DispatchRef& ctrl, int changes) {
    std::vector<double> out;
    CTVCont& tv = *static_cast<CZTVCtrl*>(ctrl.get())->Controller();
    auto* renderer = dynamic_cast<plat::VideoRendererFilter*>(tv.m_pVideoFilter.get());
    if (!renderer) {
        std::fprintf(stderr, "the control's renderer takes no picture watcher\n");
        return out;
    }
    // The renderer's pictures as it presents them (its streaming thread): the time the one
    // showing the awaited colour came.
    std::atomic<uint32_t> awaited{0};
    std::atomic<bool> seen{false};
    std::mutex m;
    Clock::time_point seenAt;
    renderer->watchPictures([&](plat::RefTime, const uint8_t* px, int32_t w, int32_t h) {
        if (seen.load() || w <= 0 || h <= 0) return;
        const uint8_t* p = px + (size_t(h / 2) * size_t(w) + size_t(w / 10)) * 4;
        if (!Near(p, awaited.load())) return;
        std::lock_guard l(m);
        seenAt = Clock::now();
        seen = true;
    });
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 1;
    for (int i = 0; i <= changes; ++i) {
        const int channel = kChannels[(i + 1) % 2];
        RunFor(kSettleMs);
        seen = false;
        awaited = ChannelColour(channel);
        plat::xml::Document doc;
        doc.loadXml("<tvindo><channel number=\"" + std::to_string(channel) + "\" id=\"C" + std::to_string(channel) +
                    "\"/></tvindo>");
        plat::DispatchRef server = plat::makeObject<plat::xml::DomDocumentServer>(&doc);
        const Clock::time_point t0 = Clock::now();
        plat::call<&IZTVCtrl::SetChannel>(ctrl, int32_t(channel), server.get());
        if (plat::runUntil([&] { return seen.load(); }, o) != plat::LoopResult::Done) {
            std::fprintf(stderr, "the control showed no picture of channel %d\n", channel);
            out.clear();
            break;
        }
        std::lock_guard l(m);
        if (i > 0) out.push_back(Ms(seenAt - t0));  // the first change is untimed
    }
    renderer->watchPictures(nullptr);
    return out;
}

std::vector<double> ShellChannelChanges(const std::string& dataFolder, int changes, std::vector<double>& calls,
                                        int& duringCall) {
    duringCall = 0;
    std::vector<double> out;
    if (!ndx::test::RegisterService("Components/ZTVRec")) {
        std::fprintf(stderr, "the recording service could not be registered\n");
        return out;
    }
    plat::appProfile().writeInt("Settings", "UseFade", 0);
    plat::appProfile().writeInt("Settings", "StartTVFull", 0);
    CKetTVPVRApp& app = *GetApp();
    app.m_bWindowMode = false;
    app.m_rcFrame = {0, 0, 640, 480};
    CMainFrame frame;
    frame.m_sDataFolder = plat::dataFolder();
    if (frame.LoadCaptureDevices() != 1) {
        std::fprintf(stderr, "no capture device\n");
        return out;
    }
    const std::string device = frame.m_capDevices.GetAt(0)->m_sDeviceName;
    frame.m_pTunerSettings = std::make_unique<CTunerSettings>();
    frame.m_sDesignFolder = dataFolder;
    frame.ReadDesignFile(plat::joinPath(dataFolder, "tv.xml"), false);
    ndx::bench::OpenFrame(frame, app.m_rcFrame);
    frame.InitMainView();
    if (!frame.ConnectRecorder()) {
        std::fprintf(stderr, "the recording service did not answer\n");
        return out;
    }
    // The tuner's settings (start channel 2) and a line-up of channels 2, 5 and 7.
    tvsetup::WriteTunerSettings(frame.TunerSettingsFile(device), 2, "C2", kTVSettings);
    tvsetup::WriteLineup(device, "Bench", {{2}, {5}, {7}});
    frame.m_sCurLineup = "Bench";
    frame.InitTVView();
    frame.StartLiveTV(false);
    CTVView& tv = frame.TVView();
    plat::Window* view = plat::Window::fromHandle(tv.m_hWnd);
    if (!view || !tv.m_pTVCtrl) {
        std::fprintf(stderr, "the TV view did not open\n");
        return out;
    }
    // The view where the frame's layout puts the TV area (as the tests place it).
    view->move(plat::Rect(256, 96, 640, 480), true);
    // The view's picture where the video is painted: checked whenever a new picture of the
    // control's window was painted in the view.
    tvsetup::VideoWatch watch(view);
    // Looked at every millisecond by a Qt timer: it fires in the loop the UI thread waits in
    // during the call to the service too, so a picture painted before CTVView::SetChannel
    // returns is timed when it was painted, not when the call came back.
    uint32_t awaited = ChannelColour(kChannels[0]);
    bool seen = false;
    Clock::time_point seenAt;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (seen || !watch.Shows(awaited)) return;
        seen = true;
        seenAt = Clock::now();
    });
    look.start(1);
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 1;
    if (plat::runUntil([&] { return seen; }, o) != plat::LoopResult::Done) {
        std::fprintf(stderr, "the view painted no picture of channel %d\n", kChannels[0]);
    } else {
        for (int i = 0; i <= changes; ++i) {
            const int channel = kChannels[(i + 1) % 2];
            RunFor(kSettleMs);
            int at = -1;
            for (size_t k = 0; k < frame.m_pCurChannels->size(); ++k)
                if ((*frame.m_pCurChannels)[k]->m_Channel.m_nNumber == channel) at = int(k);
            if (at < 0) break;
            const CChannelData record = (*frame.m_pCurChannels)[size_t(at)]->m_Channel;
            awaited = ChannelColour(channel);
            seen = false;
            const Clock::time_point t0 = Clock::now();
            tv.SetChannel(record.m_nNumber, &record);
            const Clock::time_point t1 = Clock::now();
            if (plat::runUntil([&] { return seen; }, o) != plat::LoopResult::Done) {
                std::fprintf(stderr, "the view painted no picture of channel %d\n", channel);
                out.clear();
                break;
            }
            if (i > 0) {
                out.push_back(Ms(seenAt - t0));
                calls.push_back(Ms(t1 - t0));
                if (seenAt < t1) ++duringCall;
            }
        }
    }
    look.stop();
    frame.StopLiveTV();
    // The information windows and the main menu go before the frame's window.
    frame.m_arDetails.clear();
    frame.m_pMenuWnd.reset();
    frame.destroy();
    ndx::test::QuitService("ZTVRec");
    return out;
}

}  // namespace tvbench
