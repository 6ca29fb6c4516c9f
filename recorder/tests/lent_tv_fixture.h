#pragma once
// The recording service over the virtual analogue card, and the control it lends shown in a
// client's window: what the on-screen-display tests of the service and of the shell's frame
// start from. The picture as the renderer shows it, and a test colour to look for in it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZTVRecDlg.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/media/devices.h"
#include "plat/media/dispatch.h"
#include "plat/media/filters.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"

namespace lent_tv {

constexpr uint8_t kB = 0x20, kG = 0x80, kR = 0xE0;  // the test colour

// Serves the loop until done() holds or ms passed; done()'s last answer.
inline bool Pump(const std::function<bool()>& done, int ms = 15000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 5;
    plat::runUntil(done, o);
    return done();
}

// The picture as the renderer shows it.
struct Shown {
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    const uint8_t* At(int x, int y) const { return px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4; }
    bool IsColour(int x, int y) const {
        const uint8_t* p = At(x, y);
        return p[0] == kB && p[1] == kG && p[2] == kR;
    }
    // The mean of channel c (0 blue, 1 green, 2 red) inside the parts (l, t)-(r, b).
    double MeanIn(float l, float t, float r, float b, int c) const {
        double sum = 0;
        int n = 0;
        for (int y = int(t * float(h)); y < int(b * float(h)); ++y)
            for (int x = int(l * float(w)); x < int(r * float(w)); ++x, ++n) sum += At(x, y)[c];
        return n ? sum / n : -1;
    }
    // Pixels of the test colour inside the parts (l, t)-(r, b) of the picture.
    int CountIn(float l, float t, float r, float b) const {
        int n = 0;
        for (int y = int(t * float(h)); y < int(b * float(h)); ++y)
            for (int x = int(l * float(w)); x < int(r * float(w)); ++x) n += IsColour(x, y);
        return n;
    }
};

// A device file with the virtual analogue card "Test Card" (channels 2, 5 and 7) and none of
// the machine's devices.
inline void UseVirtualCard() {
    plat::MediaDevice card;
    card.category = plat::DeviceCategory::VideoCapture;
    card.friendlyName = "Test Card";
    card.virtualKind = "analog";
    card.virtualOptions = {{"channels", "2,5,7"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {card}, false));
}

// The service and the control it lent.
struct LentTV {
    // The virtual card's device file, the TV settings of settingsXml, and the service with its data in the data folder's
    // folderName, running the stage's TV control.
    void Start(const std::string& folderName, const std::string& settingsXml) {
        folder = plat::joinPath(plat::dataFolder(), folderName);
        plat::makeFolders(folder);
        ASSERT_NO_FATAL_FAILURE(UseVirtualCard());
        ASSERT_TRUE(settings.loadXml(settingsXml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        service = std::make_unique<CZTVRecDlg>(folder);
        service->m_sControlLibrary = std::string(NDX_STAGE_DIR) + "/Components/ZTVCtrl.so";
        ASSERT_TRUE(service->Create());
    }
    // What a client does with the lent control: initialise it, put its video (320 x 240) in
    // the window and wait for the first picture.
    void Host(plat::WindowHandle wnd) {
        using plat::InvokeKind;
        using plat::Variant;
        service->GetTV(0, &ctrl);
        ASSERT_TRUE(ctrl);
        plat::invokeByName<Variant>(ctrl.get(), "Init", InvokeKind::Method, nullptr, int32_t(wnd),
                                    plat::VariantBool(false), int32_t(0), dom);
        plat::invokeByName<Variant>(ctrl.get(), "SetWindowParent", InvokeKind::Method, nullptr, int32_t(wnd));
        plat::invokeByName<Variant>(ctrl.get(), "SetWindowPosition", InvokeKind::Method, nullptr, int32_t(0),
                                    int32_t(0), int32_t(320), int32_t(240));
        plat::invokeByName<Variant>(ctrl.get(), "ShowVideo", InvokeKind::Method, nullptr, plat::VariantBool(true));
        plat::DispatchRef r;
        plat::invokeByName(ctrl.get(), "VideoRenderer", InvokeKind::PropertyGet, &r);
        renderer = plat::dispatchFace<plat::VideoRendererFilter>(r.get());
        ASSERT_TRUE(renderer) << "the control hands out no renderer";
        ASSERT_TRUE(Pump([&] { return Image().w > 0; })) << "no picture";
    }
    // The control closed and given back, the service gone.
    void Stop() {
        if (ctrl) plat::invokeByName<plat::Variant>(ctrl.get(), "Close", plat::InvokeKind::Method, nullptr);
        renderer.reset();
        ctrl.reset();
        if (service) service->FreeTV(0);
        service.reset();
    }
    Shown Image() {
        Shown s;
        if (plat::failed(renderer->getShownImage(&s.px, &s.w, &s.h))) s.w = s.h = 0;
        return s;
    }

    std::string folder;
    plat::xml::Document settings;
    plat::DispatchRef dom;
    std::unique_ptr<CZTVRecDlg> service;
    plat::DispatchRef ctrl;
    plat::Ref<plat::VideoRendererFilter> renderer;
};

}  // namespace lent_tv
