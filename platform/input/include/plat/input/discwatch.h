#pragma once
// Disc arrivals and removals in CD and DVD drives: the machine's optical drives (udev block
// devices marked ID_CDROM, whose ID_CDROM_MEDIA changes) and the virtual "cd" entries of the
// data folder's device file (Devices.xml), which have a disc while their "image" attribute
// names a file that exists. A drive is named by its device path ("/dev/sr0", or the virtual
// entry's path), as the disc library names drives. Other block devices (USB sticks, disks)
// are not reported.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace plat {

// The device-change codes and the volume record a window gets with WM_DEVICECHANGE.
constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uint32_t DBT_DEVTYP_VOLUME = 2;
constexpr uint16_t DBTF_MEDIA = 1;
// lParam of WM_DEVICECHANGE for a volume (valid during the call only): the drive is the
// device path instead of a unit mask of drive letters.
struct DevBroadcastVolume {
    uint32_t devicetype = DBT_DEVTYP_VOLUME;
    uint16_t flags = DBTF_MEDIA;
    std::string drive;
};

struct DiscEvent {
    bool arrival = false;
    std::string drive;
};

class DiscWatcher {
public:
    // Called on the watcher's thread, one event at a time.
    using Handler = std::function<void(const DiscEvent&)>;

    DiscWatcher();
    ~DiscWatcher();  // stops
    DiscWatcher(const DiscWatcher&) = delete;
    DiscWatcher& operator=(const DiscWatcher&) = delete;

    // Notes which drives hold a disc now and reports every change from then on. deviceFile:
    // the device file to follow (empty: the data folder's); systemDrives: the machine's
    // optical drives too. False when the watcher cannot run (no thread).
    bool start(Handler handler, std::string deviceFile = {}, bool systemDrives = true);
    void stop();
    bool running() const;
    // The drives that hold a disc as last seen.
    std::map<std::string, bool> drives() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
