#pragma once
// Shared pieces of the TV control tests: a window that records what it is posted, the
// virtual capture card of the device file, waits on the loop and on dialogs, and the
// speaker volume of the virtual mixer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TVContMixer.h"
#include "plat/base.h"
#include "plat/dialog/dialog.h"
#include "plat/media/devices.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

namespace tvtest {

constexpr uint32_t kErrorMsg = 99;
constexpr uint32_t kHostFirst = 0x8100;  // messages hosts register with
constexpr uint32_t kHostLast = 0x81FF;

// Records the error message and the host messages it is posted.
class Recorder : public plat::Window {
public:
    Recorder() {
        auto record = [this](plat::MessageId m, plat::WParam w, plat::LParam) {
            got.emplace_back(uint32_t(m), int64_t(w));
            return plat::LResult(0);
        };
        onMessageRange(kErrorMsg, kErrorMsg, record);
        onMessageRange(kHostFirst, kHostLast, record);
        EXPECT_TRUE(create({}));
    }
    // Serves the loop until n messages arrived (or a minute passed: a loaded machine).
    bool waitFor(size_t n) {
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        o.pollMs = 10;
        plat::runUntil([&] { return got.size() >= n; }, o);
        return got.size() >= n;
    }
    // Lets already posted messages arrive.
    void drain() {
        plat::LoopOptions o;
        o.timeoutMs = 200;
        plat::runUntil([] { return false; }, o);
    }
    std::vector<std::pair<uint32_t, int64_t>> got;
};

// A device file with one virtual analogue card and none of the machine's devices.
inline void UseVirtualCard(const std::string& name = "Test Card") {
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::VideoCapture;
    d.friendlyName = name;
    d.virtualKind = "analog";
    d.virtualOptions = {{"channels", "2,5,7"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
}

#ifdef NDX_TEST_DATA
// A device file with one virtual DVB-T tuner carrying the two test multiplexes (at a light
// multiplex rate, which keeps the stream steady on a loaded machine) and nothing else.
inline void UseVirtualDvbT() {
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::Tuner;
    d.friendlyName = "Test DVB-T";
    d.virtualKind = "digital";
    d.networks = plat::parseNetworks("DVB-T");
    d.virtualOptions = {{"scantable", std::string(NDX_TEST_DATA) + "/dvb-t-two-multiplexes.conf"}, {"rate", "8000000"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
}
#endif

// Calls a stand-in library's registration export (DllRegisterServer, DllUnregisterServer).
inline plat::HResult CallExport(const char* library, const char* name) {
    void* lib = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return plat::E_FAIL;
    auto fn = reinterpret_cast<plat::HResult (*)()>(::dlsym(lib, name));
    plat::HResult hr = fn ? fn() : plat::E_FAIL;
    ::dlclose(lib);
    return hr;
}

// Serves the loop until done() holds or ms passed; done()'s last answer.
template <class F>
bool WaitFor(F done, int ms = 8000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 20;
    plat::runUntil(done, o);
    return done();
}

// Runs fn on the modal dialog titled title once its loop runs (checked from that loop).
inline void WhenShown(const std::string& title, std::function<void(plat::Dialog&)> fn, int tries = 3000) {
    plat::postMainTask([=] {
        auto* d = dynamic_cast<plat::Dialog*>(plat::Window::fromHandle(plat::findWindow("", title)));
        if (d && d->isModal()) {
            fn(*d);
            return;
        }
        if (tries <= 0) {
            ADD_FAILURE() << "never shown: " << title;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        WhenShown(title, fn, tries - 1);
    });
}

// The speaker (master) volume of the virtual mixer, per channel.
inline std::vector<uint32_t> SpeakerVolume() {
    CMixerBase m;
    EXPECT_TRUE(m.Init(4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_VOLUME, 0, nullptr));
    EXPECT_TRUE(m.GetControlDetails());
    return m.m_aValues;
}

inline void SetSpeakerVolume(std::vector<uint32_t> values) {
    CMixerBase m;
    ASSERT_TRUE(m.Init(4, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_VOLUME, 0, nullptr));
    m.m_aValues = values;
    ASSERT_TRUE(m.SetControlDetails());
}

} // namespace tvtest
