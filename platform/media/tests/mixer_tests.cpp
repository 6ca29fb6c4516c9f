// The line-in mixer on the device file's virtual sound card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/media/devices.h"
#include "plat/media/mixer.h"

using namespace plat;

namespace {

// Replaces the whole device file, so devices from an earlier call are gone. A failed ASSERT_TRUE
// returns only from this helper; the calling test is marked as failed but goes on.
void writeDevices(const std::string& body, bool system = false) {
    makeFolders(parentPath(deviceListPath()));
    ASSERT_TRUE(writeFileAtomic(deviceListPath(), std::string("<?xml version=\"1.0\"?>\n<Devices system=\"") +
                                                      (system ? "1" : "0") + "\">\n" + body + "</Devices>\n"));
}

TEST(VirtualMixer, LinesAreFoundByNameAndShareTheirState) {
    // The part after a colon changes a line's default: Line gets one channel instead of the two
    // that Master has, and CD has no mute switch. The suffix is not part of the name, as the
    // element list below shows.
    writeDevices("<Device category=\"mixer\" name=\"Mixer A\" virtual=\"1\" lines=\"Master,Line:mono,CD:noswitch\" />\n");
    HResult hr = E_FAIL;
    auto line = LineInMixer::open("line", &hr);
    ASSERT_TRUE(line);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(line->elements(), (std::vector<std::string>{"Master", "Line", "CD"}));
    MixerElement e = line->lineElement();
    EXPECT_EQ(e.name, "Line");
    EXPECT_EQ(e.channels, 1);
    EXPECT_TRUE(e.hasSwitch && e.hasVolume);
    EXPECT_EQ(line->masterElement().channels, 2);

    // A second mixer on the same card sees what the first one did.
    auto other = LineInMixer::open("LINE");
    ASSERT_TRUE(other);
    bool muted = true;
    ASSERT_EQ(line->setLineMuted(true), S_OK);
    ASSERT_EQ(other->lineMuted(&muted), S_OK);
    EXPECT_TRUE(muted);
    ASSERT_EQ(line->setLineMuted(false), S_OK);
    ASSERT_EQ(other->lineMuted(&muted), S_OK);
    EXPECT_FALSE(muted);

    ASSERT_EQ(line->setChannelVolumes(true, {1000, 70000}), S_OK);  // clamped into the range
    std::vector<long> v;
    ASSERT_EQ(other->channelVolumes(true, &v), S_OK);
    EXPECT_EQ(v, (std::vector<long>{1000, 65535}));
    ASSERT_EQ(line->setMasterVolume(50), S_OK);
    int percent = 0;
    ASSERT_EQ(other->masterVolume(&percent), S_OK);
    EXPECT_EQ(percent, 50);
    // Starts the wrong way round, so the checks pass only if both ends of the range are filled in.
    long lo = 1, hi = 0;
    ASSERT_EQ(other->volumeRange(false, &lo, &hi), S_OK);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 65535);

    // Both setting and reading the mute state fail on a line without a switch.
    auto cd = LineInMixer::open("CD");
    ASSERT_TRUE(cd);
    EXPECT_EQ(cd->setLineMuted(true), E_FAIL);  // no switch on that line
    EXPECT_EQ(cd->lineMuted(&muted), E_FAIL);
}

TEST(VirtualMixer, MissingLineOrNoMixerAtAll) {
    writeDevices("<Device category=\"mixer\" name=\"Mixer B\" virtual=\"1\" lines=\"Master,Line\" />\n");
    HResult hr = S_OK;
    // A longer name that merely contains Line does not match. The result tells the two failures
    // apart: E_INVALIDARG when the mixer lacks the line, E_FAIL when there is no mixer.
    EXPECT_FALSE(LineInMixer::open("Line In", &hr));
    EXPECT_EQ(hr, E_INVALIDARG);
    // The device file leaves the machine's card out and names no mixer.
    writeDevices("");
    EXPECT_FALSE(LineInMixer::open("Line", &hr));
    EXPECT_EQ(hr, E_FAIL);
}

} // namespace
