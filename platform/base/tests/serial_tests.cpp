// Serial ports over a pseudo-terminal: the machine's list pointed at a test folder, raw
// 8N1 transfers both ways, and writes that cannot finish fail within their time-out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/base/paths.h"
#include "plat/base/serial.h"

namespace fs = std::filesystem;

namespace {

class Serial : public ::testing::Test {
protected:
    void SetUp() override {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        dir = fs::path(plat::tempFolder()) / ("serial-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_symlink(::ptsname(master), dir / "ttyUSB0");
        plat::setSerialDeviceFolder(dir.string());
    }
    void TearDown() override {
        plat::setSerialDeviceFolder("");
        if (master >= 0) ::close(master);
        fs::remove_all(dir);
    }
    fs::path dir;
    int master = -1;
};

TEST_F(Serial, RawPortCarriesBytesBothWaysAtTheLineSettings) {
    ASSERT_EQ(plat::serialPorts(), std::vector<std::string>{(dir / "ttyUSB0").string()});
    plat::SerialPort port;
    ASSERT_TRUE(port.open(plat::serialPortForCom(1), {}));
    EXPECT_NEAR(port.msPerChar(), 1000.0 / 960.0, 1e-9);

    // Every byte value passes unchanged: no echo, no line editing, no flow control.
    std::vector<uint8_t> out;
    for (int i = 0; i < 256; ++i) out.push_back(uint8_t(i));
    ASSERT_EQ(port.write(out.data(), int(out.size()), 1000), 256);
    std::vector<uint8_t> got;
    uint8_t buf[512];
    for (int i = 0; i < 100 && got.size() < out.size(); ++i) {
        pollfd pf{master, POLLIN, 0};
        if (::poll(&pf, 1, 20) <= 0) continue;
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, out);

    EXPECT_EQ(port.inQueue(), 0);
    ASSERT_EQ(::write(master, "\x11\x13\r\n", 4), 4);
    for (int i = 0; i < 100 && port.inQueue() < 4; ++i) ::usleep(2000);
    EXPECT_EQ(port.inQueue(), 4);
    uint8_t in[8] = {};
    EXPECT_EQ(port.read(in, 8, 50), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(in), 4), "\x11\x13\r\n");
    EXPECT_EQ(port.read(in, 1, 10), 0);  // nothing more comes

    // The port is not shared while it is open (the superuser may still open it).
    if (::geteuid() != 0) {
        int second = ::open(plat::serialPortForCom(1).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_LT(second, 0);
        if (second >= 0) ::close(second);
    }
}

TEST_F(Serial, WriteThatCannotFinishFailsWithinItsTimeOut) {
    plat::SerialPort port;
    ASSERT_TRUE(port.open(plat::serialPortForCom(1), {}));
    // Nobody reads the other end: the terminal's buffer fills up.
    std::vector<uint8_t> big(1 << 20, 0x55);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.write(big.data(), int(big.size()), 100), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(Serial, MissingOrNonTerminalDevicesDoNotOpen) {
    plat::SerialPort port;
    EXPECT_FALSE(port.open((dir / "ttyS9").string(), {}));
    fs::create_directories(dir / "plain");
    { FILE* f = std::fopen((dir / "plain" / "ttyS0").c_str(), "w"); std::fclose(f); }
    EXPECT_FALSE(port.open((dir / "plain" / "ttyS0").string(), {}));
    plat::SerialSettings odd;
    odd.baud = 12345;
    EXPECT_FALSE(port.open(plat::serialPortForCom(1), odd));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(plat::serialPortForCom(0), "");
}

} // namespace
