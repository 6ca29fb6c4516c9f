#pragma once
// Raw input from remote-control receivers, read alongside the desktop (never grabbed):
//   - HID devices through hidraw: reports of the top-level collections whose usage was
//     asked for, each with its report id byte first (00 for a device without report ids)
//     and padded to its collection's input report length, so code texts match those the
//     system's raw input gives;
//   - kernel IR receivers (rc-core event nodes and "lircd-uinput", the LIRC daemon's
//     decoded remotes): each MSC_SCAN scancode;
//   - virtual devices of the data folder's device file (Devices.xml), for machines
//     without receivers:
//       <Device category="hid" name="Remote" descriptor="remote.rdesc" socket="/run/x/remote" />
//       <Device category="rc" name="IR" socket="/run/x/ir" />
//     A hid entry names its report descriptor file and a seqpacket socket on which each
//     packet is one input (one or more whole reports as the device would send them); an
//     rc entry names a seqpacket socket of struct input_event records. Relative paths are
//     taken from the device file's folder. The reader connects to each socket as a client
//     (every reader of the device gets every packet); a socket moved into place later is
//     picked up, and a closed one is a removed device.
// Devices come and go while the reader runs (udev hot-plug). A node that cannot be opened
// is logged and passed over.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct RawInput {
    enum class Type { Hid, Scancode };
    Type type = Type::Hid;
    std::string device;           // device node or socket path
    // Hid: the collection and its reports (reportCount reports of reportSize bytes).
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    std::vector<uint8_t> data;
    // Scancode: the kernel's scancode of the received button.
    uint32_t scancode = 0;
};

// "RC" and the scancode as 8 upper-case hexadecimal digits: the code text of a scancode.
std::string scancodeText(uint32_t scancode);

struct HidUsage {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
};

struct RawInputOptions {
    std::vector<HidUsage> hidUsages;  // top-level collections whose reports are delivered
    bool scancodes = true;            // kernel IR receivers and rc virtual devices
    bool systemDevices = true;        // the machine's nodes besides the virtual devices
    // Where failures to open a device are told (default: standard error).
    std::function<void(const std::string&)> log;
};

class RawInputReader {
public:
    // Called on the reader's thread, one input at a time, in the order read.
    using Handler = std::function<void(RawInput&&)>;

    RawInputReader();
    ~RawInputReader();  // stops
    RawInputReader(const RawInputReader&) = delete;
    RawInputReader& operator=(const RawInputReader&) = delete;

    // Finds and opens the devices and starts reading. False only when the reader cannot
    // run at all (no thread); devices that cannot be opened do not fail it.
    bool start(const RawInputOptions& options, Handler handler);
    // Ends the reader's thread and closes every device; no handler call is running or
    // will run once it returns.
    void stop();
    bool running() const;
    // Paths of the devices open right now.
    std::vector<std::string> openDevices() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
