#pragma once
// Helpers shared by the TV store tests.
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/media/devices.h"
#include "ndx_test.h"

#include <gtest/gtest.h>

#include <string>

namespace tvtest {

inline std::string fixture(const std::string& name) {
    auto data = plat::readFile(NDX_DATA(name));
    EXPECT_TRUE(data.has_value()) << name;
    return data.value_or("");
}

inline std::string bytesOf(const std::string& path) {
    auto data = plat::readFile(path);
    EXPECT_TRUE(data.has_value()) << path;
    return data.value_or("");
}

inline void write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(plat::makeFolders(plat::parentPath(path)));
    ASSERT_TRUE(plat::writeFileAtomic(path, text));
}

// A fresh data folder whose device catalogue holds only the given devices.
inline void useDevices(const std::vector<plat::MediaDevice>& devices) {
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), devices, false));
}

inline plat::MediaDevice device(plat::DeviceCategory c, const std::string& name, bool ts = false,
                                unsigned nets = 0) {
    plat::MediaDevice d;
    d.category = c;
    d.friendlyName = name;
    d.transportStream = ts;
    d.networks = nets;
    return d;
}

// Every test starts from an empty data folder with no devices of this machine.
class TvTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::removeTree(plat::dataFolder());
        ASSERT_TRUE(plat::makeFolders(plat::dataFolder()));
        useDevices({});
    }
};

} // namespace tvtest
