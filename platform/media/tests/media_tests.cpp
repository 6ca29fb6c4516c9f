/*
 * Checks the device list file by writing it, either through writeDeviceList or as raw XML, and
 * reading it back whole or one category at a time. The tests that use the file share the one at
 * deviceListPath(), so each writes its own content before it reads. The fixture creates the data
 * folder first. The conversion between network flags and their text is also checked directly,
 * without the file.
 */
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/media/devices.h"
#include "ndx_test.h"

#include <gtest/gtest.h>

using plat::DeviceCategory;
using plat::MediaDevice;

namespace {

MediaDevice dev(DeviceCategory c, std::string name, std::string path = {}, bool ts = false, unsigned nets = 0) {
    MediaDevice d;
    d.category = c;
    d.friendlyName = std::move(name);
    d.path = std::move(path);
    d.transportStream = ts;
    d.networks = nets;
    return d;
}

class DeviceCatalogue : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plat::makeFolders(plat::dataFolder())); }
};

} // namespace

TEST_F(DeviceCatalogue, FileRoundTripKeepsOrderAndAttributes) {
    // The first and last entries share category and name and differ in path and stream flag, so
    // neither may be merged or reordered. Quotes, an ampersand and non-ASCII letters must survive
    // the XML escaping.
    std::vector<MediaDevice> in = {
        dev(DeviceCategory::VideoCapture, "Card \"A\" & Co", "/dev/video7", true),
        dev(DeviceCategory::Tuner, "Stick", "/dev/dvb/adapter9/frontend0", false, plat::kNetworkDvbT | plat::kNetworkDvbC),
        dev(DeviceCategory::AudioRenderer, "Lautsprecher \xC3\xBC \xE2\x82\xAC"),
        dev(DeviceCategory::VideoCapture, "Card \"A\" & Co"),
    };
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), in, false));
    bool system = true;
    EXPECT_EQ(plat::readDeviceList(plat::deviceListPath(), &system), in);
    EXPECT_FALSE(system);

    auto captures = plat::enumerateDevices(DeviceCategory::VideoCapture);
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(captures[0], in[0]);
    EXPECT_EQ(captures[1], in[3]);
    EXPECT_EQ(plat::enumerateDevices(DeviceCategory::AudioRenderer), std::vector<MediaDevice>{in[2]});
}

TEST_F(DeviceCatalogue, UnknownCategoriesAndBadFilesGiveNothing) {
    ASSERT_TRUE(plat::writeFileAtomic(plat::deviceListPath(),
        "<Devices system='0'><Device category='printer' name='x'/>"
        "<Device category='TUNER' name='t' networks='dvb-s, ATSC,foo'/></Devices>"));
    // The upper-case category still counts as a tuner. Of its networks, case and blanks are
    // ignored and the unknown foo is dropped, which leaves two flags.
    auto tuners = plat::enumerateDevices(DeviceCategory::Tuner);
    ASSERT_EQ(tuners.size(), 1u);
    EXPECT_EQ(tuners[0].networks, unsigned(plat::kNetworkAtsc | plat::kNetworkDvbS));
    EXPECT_TRUE(plat::enumerateDevices(DeviceCategory::VideoCapture).empty());

    // XML that breaks off gives an empty list and turns system to true, the opposite of its
    // starting value.
    ASSERT_TRUE(plat::writeFileAtomic(plat::deviceListPath(), "<Devices><Device"));
    bool system = false;
    EXPECT_TRUE(plat::readDeviceList(plat::deviceListPath(), &system).empty());
    EXPECT_TRUE(system);
}

TEST_F(DeviceCatalogue, NetworkNames) {
    EXPECT_EQ(plat::networksText(plat::kNetworkAtsc | plat::kNetworkDvbC), "ATSC,DVB-C");
    EXPECT_EQ(plat::parseNetworks(plat::networksText(15)), 15u);
    EXPECT_EQ(plat::networksText(0), "");
}
