// Disc arrivals and removals of the virtual cd drives of the device file.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/input/discwatch.h"

namespace {

struct Events {
    std::mutex m;
    std::condition_variable cv;
    std::vector<plat::DiscEvent> got;
    void add(const plat::DiscEvent& e) {
        std::lock_guard lk(m);
        got.push_back(e);
        cv.notify_all();
    }
    bool waitFor(size_t n) {
        std::unique_lock lk(m);
        return cv.wait_for(lk, std::chrono::seconds(20), [&] { return got.size() >= n; });
    }
};

TEST(DiscWatcher, VirtualDriveGainsAndLosesItsImage) {
    const std::string folder = plat::joinPath(plat::dataFolder(), "discwatch");
    ASSERT_TRUE(plat::makeFolders(folder));
    const std::string file = folder + "/Devices.xml";
    const std::string image = folder + "/disc.cue";
    auto write = [&](const std::string& entries) {
        ASSERT_TRUE(plat::writeFileAtomic(file, "<Devices system=\"0\">" + entries + "</Devices>"));
    };
    // Two drives: one whose image is there from the start (no event for it), one without.
    ASSERT_TRUE(plat::writeFileAtomic(folder + "/first.cue", "FILE \"a.bin\" BINARY\n"));
    write("<Device category=\"cd\" path=\"/dev/vcd0\" image=\"first.cue\"/>"
          "<Device category=\"cd\" path=\"/dev/vcd1\" image=\"\"/>"
          "<Device category=\"capture\" name=\"Card\" path=\"/dev/video9\"/>");
    Events events;
    plat::DiscWatcher watcher;
    ASSERT_TRUE(watcher.start([&](const plat::DiscEvent& e) { events.add(e); }, file, false));
    EXPECT_EQ(watcher.drives(), (std::map<std::string, bool>{{"/dev/vcd0", true}, {"/dev/vcd1", false}}));
    // The second drive gets an image: arrival.
    ASSERT_TRUE(plat::writeFileAtomic(image, "FILE \"b.bin\" BINARY\n"));
    write("<Device category=\"cd\" path=\"/dev/vcd0\" image=\"first.cue\"/>"
          "<Device category=\"cd\" path=\"/dev/vcd1\" image=\"" + image + "\"/>");
    ASSERT_TRUE(events.waitFor(1));
    // Its image file goes: removal; then the first drive's entry goes: removal.
    ASSERT_TRUE(plat::removeFile(image));
    ASSERT_TRUE(events.waitFor(2));
    write("<Device category=\"cd\" path=\"/dev/vcd1\" image=\"" + image + "\"/>");
    ASSERT_TRUE(events.waitFor(3));
    watcher.stop();
    std::lock_guard lk(events.m);
    ASSERT_EQ(events.got.size(), 3u);
    EXPECT_TRUE(events.got[0].arrival);
    EXPECT_EQ(events.got[0].drive, "/dev/vcd1");
    EXPECT_FALSE(events.got[1].arrival);
    EXPECT_EQ(events.got[1].drive, "/dev/vcd1");
    EXPECT_FALSE(events.got[2].arrival);
    EXPECT_EQ(events.got[2].drive, "/dev/vcd0");
}

}  // namespace
