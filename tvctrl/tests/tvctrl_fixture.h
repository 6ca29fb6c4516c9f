#pragma once
// Shared pieces of the TV control tests: a window that records what it is posted, and
// the virtual capture card of the device file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plat/base.h"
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
    // Serves the loop until n messages arrived (or five seconds passed).
    bool waitFor(size_t n) {
        plat::LoopOptions o;
        o.timeoutMs = 5000;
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

} // namespace tvtest
