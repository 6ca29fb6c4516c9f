#pragma once
// The stage of the tests that book with the real recording service: two virtual digital tuners
// as the machine's capture devices, a suite clock that stands still (shared with the service,
// so no booking comes due while a test runs), and the service's answer for a booking.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/media/devices.h"
#include "tv/TvPaths.h"
#include "ndx_clockdriver.h"
#include "ndx_probe.h"
#include "plat/ui/loop.h"
#include "records/guidetime.h"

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

// Runs the suite clock on past a booking's end (to its end plus 15 s) while the loop runs,
// for a test whose service records it under folder: twenty times real speed up to ten
// seconds before its start, five times from there (the service prepares its recording ahead
// of the start and begins it, work that takes the time it takes, tuning waits on the clock)
// until the recording's first bytes are in its file, twenty times again to the end. The
// tuner's paced stream keeps the recording whole at any rate. False when the clock did not
// get past the end plus 10 s within timeoutMs.
inline bool RunPastRecording(ClockDriver& drive, const std::string& folder, GuideTime start, GuideTime end,
                             int timeoutMs = 240000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto until = [&](const std::function<bool()>& done) {
        plat::LoopOptions o;
        o.timeoutMs = std::max<int>(1, int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               deadline - std::chrono::steady_clock::now()).count()));
        o.pollMs = 5;
        plat::runUntil(done, o);
    };
    const auto now = [] { return plat::clockMilliseconds(); };
    if (now() < (start - 10) * 1000) {
        drive.runTo((start - 10) * 1000, 20);
        until([&] { return now() >= (start - 10) * 1000; });
    }
    drive.runTo((end + 15) * 1000, 5);
    until([&] {
        if (now() >= end * 1000) return true;
        for (const std::string& f : RecordingsUnder(folder))
            if (plat::fileSize(f) > 0) return true;
        return false;
    });
    drive.runTo((end + 15) * 1000, 20);
    until([&] { return now() > (end + 10) * 1000; });
    return now() > (end + 10) * 1000;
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
