#pragma once
// Disc images mounted through the virtual-drive stand-in need udisks2 on a system bus and a
// kernel that reads ISO 9660 over a loop device. Where no system bus runs, a private one
// and udisksd are started for the test and ended with it.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/process.h"
#include "plat/ui/loop.h"

namespace frame_test {

class PrivateUdisks {
public:
    // Why images cannot be mounted here (empty: they may be).
    static std::string Unusable() {
        const std::string filesystems = plat::readFile("/proc/filesystems").value_or("");
        if (filesystems.find("iso9660") == std::string::npos || !plat::fileExists("/dev/loop-control"))
            return "no usable loop device for an ISO image here (iso9660 or /dev/loop-control missing)";
        if (!plat::fileExists(kDaemon)) return "udisks2 is not installed";
        return {};
    }
    // Starts the bus and udisksd in folder when no system bus runs; false when they could
    // not be started.
    bool Start(const std::string& folder) {
        if (plat::fileExists("/run/dbus/system_bus_socket")) return true;
        plat::makeFolders(folder);
        const std::string config = folder + "/system.conf";
        if (!plat::writeFileAtomic(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\"><busconfig><type>system</type>"
              "<listen>unix:path=" + folder + "/sock</listen><auth>EXTERNAL</auth><policy context=\"default\">"
              "<allow user=\"*\"/><allow own=\"*\"/><allow send_type=\"method_call\"/><allow send_type=\"signal\"/>"
              "<allow send_type=\"method_return\"/><allow send_type=\"error\"/><allow receive_type=\"method_call\"/>"
              "<allow receive_type=\"signal\"/><allow receive_type=\"method_return\"/><allow receive_type=\"error\"/>"
              "</policy></busconfig>"))
            return false;
        daemons_.push_back(std::make_unique<plat::Process>());
        if (!daemons_.back()->start("dbus-daemon", {"--nofork", "--config-file=" + config})) return false;
        plat::LoopOptions o;
        o.timeoutMs = 10000;
        o.pollMs = 10;
        if (plat::runUntil([&] { return plat::fileExists(folder + "/sock"); }, o) != plat::LoopResult::Done) return false;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder + "/sock").c_str(), 1);
        daemons_.push_back(std::make_unique<plat::Process>());
        return daemons_.back()->start(kDaemon, {});
    }
    void Stop() {
        for (auto& d : daemons_) d->terminate();
        daemons_.clear();
    }
    ~PrivateUdisks() { Stop(); }

    static constexpr const char* kDaemon = "/usr/libexec/udisks2/udisksd";

private:
    std::vector<std::unique_ptr<plat::Process>> daemons_;
};

}  // namespace frame_test
