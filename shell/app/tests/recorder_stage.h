#pragma once
// The stage of the tests that book with the real recording service: two virtual digital tuners
// as the machine's capture devices, a suite clock that stands still (shared with the service,
// so no booking comes due while a test runs), and the service's answer for a booking.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/media/devices.h"
#include "tv/TvPaths.h"
#include "ndx_probe.h"
#include "plat/ui/loop.h"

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

// Waits up to timeoutMs (the loop running) for the service's recording under folder to be
// closed as an MPEG transport stream with pictures.
inline ::testing::AssertionResult RecordedAsStream(const std::string& folder, int timeoutMs) {
    std::string format, file, probed;
    bool video = false;
    plat::LoopOptions o;
    o.timeoutMs = timeoutMs;
    o.pollMs = 5;
    plat::runUntil(
        [&] {
            const std::vector<std::string> found = RecordingsUnder(folder);
            if (found.empty()) return false;
            file = found.front();
            const MediaProbe probe(file);
            format = probe["format.format_name"];
            video = !probe.item("streams.stream", "codec_type", "video").empty();
            probed = probe.text();
            return video && format == "mpegts";
        },
        o);
    if (video && format == "mpegts") return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (file.empty() ? "no recording under " + folder : file) << ": format \""
                                         << format << "\", video " << video << ": " << probed;
}

}  // namespace ndx::test
