#pragma once
// The stage of the tests that book with the real recording service: two virtual digital tuners
// as the machine's capture devices, a suite clock that stands still (shared with the service,
// so no booking comes due while a test runs), and the service's answer for a booking.
#include <cstdint>
#include <string>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/media/devices.h"
#include "tv/TvPaths.h"

namespace ndx::test {

// "Test DVB-T" and "Test DVB-T 2" as the capture devices (not the ones an earlier case of the
// process stored), the data folder's "Guide" folder, and the still clock. True when all are set.
inline bool StageTwoTunersStill() {
    plat::makeFolders(plat::joinPath(plat::dataFolder(), "Guide"));
    if (!plat::startTestClock(plat::joinPath(plat::dataFolder(), "test.clock"), plat::clockMilliseconds()))
        return false;
    plat::MediaDevice tuner;
    tuner.category = plat::DeviceCategory::Tuner;
    tuner.friendlyName = "Test DVB-T";
    tuner.virtualKind = "digital";
    tuner.networks = plat::parseNetworks("DVB-T");
    plat::MediaDevice second = tuner;
    second.friendlyName = "Test DVB-T 2";
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    if (!plat::writeDeviceList(plat::deviceListPath(), {tuner, second}, false)) return false;
    plat::removeFile(CaptureCursorPath());
    plat::removeFile(CaptureDefsPath());
    return true;
}

// The recording service's answer (GetState) for a booking of a capture device, on a link of the
// test's own; -1 when the service does not run or the call fails.
inline int16_t RecState(int32_t device, const std::string& id) {
    plat::DispatchRef rec;
    if (plat::getActiveObject("ZTVRec.Ctrl", &rec) != plat::S_OK || !rec) return -1;
    int16_t state = -1;
    if (plat::invokeHelper(rec.get(), 5, plat::InvokeKind::Method, &state, device, id) != plat::S_OK) return -1;
    return state;
}

}  // namespace ndx::test
