#pragma once
// The machine's drives as the file browser lists them: the mounted file systems of the
// mount table, each with its kind and its volume label.
#include <string>
#include <string_view>
#include <vector>

// Drive types, with the numbers the system's drive queries answer.
enum : int {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

// Where the drive list is read from; tests point each at a fixture.
struct CDriveSources {
    std::string sMountInfo = "/proc/self/mountinfo";
    std::string sByLabel = "/dev/disk/by-label";  // label links to the devices
    std::string sSysBlock = "/sys/block";          // <disk>/removable
    std::string sUser;                              // for /run/media/<user>; empty: the login name
};

// One mounted file system that the browser shows as a drive.
struct CMountedDrive {
    std::string sMountPoint;  // the drive's path
    std::string sSource;      // the device or the remote share
    std::string sFsType;
    std::string sLabel;       // empty when the volume has none
    int nType = DRIVE_UNKNOWN;
};

// One line of the mount table, split and unescaped.
struct CMountEntry {
    std::string sRoot;        // the mounted folder of the file system ("/" for the whole)
    std::string sMountPoint;
    std::string sFsType;
    std::string sSource;
};
// The lines of a mount table text ("/proc/self/mountinfo" form); malformed lines skipped.
std::vector<CMountEntry> ParseMountInfo(std::string_view text);

// The drive type of a mount: removable, CD, remote or fixed; DRIVE_UNKNOWN for pseudo and
// system mounts, which the browser leaves out.
int ClassifyMount(const CMountEntry& mount, const CDriveSources& sources);

// The volume label of a device from the label links ("" when none names it).
std::string DriveLabel(const std::string& device, const CDriveSources& sources);

// The drives of the mount table, each mount point once (the mount that covers it last
// counts), sorted by mount point.
std::vector<CMountedDrive> ListMountedDrives(const CDriveSources& sources = {});
