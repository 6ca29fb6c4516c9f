// The drive list from a fixture mount table, label links and block-device flags.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "providers/drives.h"
#include "machine_fixture.h"


TEST(Drives, MountTableGivesTheDrivesByKindAndLeavesTheSystemOut) {
    const CDriveSources sources = FixtureDrives();
    std::vector<std::pair<std::string, int>> got;
    for (const CMountedDrive& d : ListMountedDrives(sources)) got.emplace_back(d.sMountPoint, d.nType);
    std::vector<std::pair<std::string, int>> want = {
        {"/", DRIVE_FIXED},
        {"/data disk", DRIVE_FIXED},
        {"/home", DRIVE_FIXED},
        {ndx::test::home() + "/disk", DRIVE_FIXED},
        {"/media/stick", DRIVE_REMOVABLE},          // under /media
        {"/mnt/backup", DRIVE_REMOVABLE},           // its disk says removable
        {"/run/media/tester/USB", DRIVE_REMOVABLE}, // the user's media folder
        {"/media/cdrom", DRIVE_CDROM},
        {"/mnt/nas", DRIVE_REMOTE},
        {"/mnt/share", DRIVE_REMOTE},
        {"/mnt/ssh", DRIVE_REMOTE},
    };
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    // Left out: proc, sysfs, devtmpfs, /run, the EFI partition, a loop image, a file bound
    // into place, tmpfs, cgroups, a floppy and a disk covered by a later mount.
    EXPECT_EQ(got, want);
}

TEST(Drives, LabelsComeFromTheLabelLinks) {
    const CDriveSources sources = FixtureDrives();
    EXPECT_EQ(DriveLabel("/dev/nvme0n1p2", sources), "DATA DISK");
    EXPECT_EQ(DriveLabel("/dev/sdb1", sources), "STICK");
    EXPECT_EQ(DriveLabel("/dev/sda3", sources), "");
}

TEST(Drives, MountTableLinesAreUnescaped) {
    const auto entries = ParseMountInfo("37 22 259:2 / /data\\040disk rw shared:38 master:2 - ext4 /dev/nvme0n1p2 rw\n"
                                        "1 2 3:4 / /x rw\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].sMountPoint, "/data disk");
    EXPECT_EQ(entries[0].sFsType, "ext4");
    EXPECT_EQ(entries[0].sSource, "/dev/nvme0n1p2");
    EXPECT_EQ(entries[0].sRoot, "/");
}
