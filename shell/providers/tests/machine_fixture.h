#pragma once
// The machine the drive tests see: the fixture mount table with one disk under the test's
// home, label links and the removable flags of the disks.
#include <gtest/gtest.h>
#include <unistd.h>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "providers/drives.h"

inline CDriveSources FixtureDrives() {
    const std::string root = ndx::test::home() + "/machine";
    CDriveSources s;
    s.sMountInfo = root + "/mountinfo";
    s.sByLabel = root + "/by-label";
    s.sSysBlock = root + "/block";
    s.sUser = "tester";
    if (plat::fileExists(s.sMountInfo)) return s;
    plat::makeFolders(s.sByLabel);
    plat::makeFolders(ndx::test::home() + "/disk");
    const std::string table = plat::readFile(NDX_DATA("mountinfo")).value_or("");
    plat::writeFileAtomic(s.sMountInfo, plat::replaceAll(table, "@HOME@", ndx::test::home()));
    for (auto [disk, flag] : {std::pair{"sda", "0"}, {"sdb", "1"}, {"sdc", "1"}, {"nvme0n1", "0"}, {"sde", "0"}}) {
        plat::makeFolders(s.sSysBlock + "/" + disk);
        plat::writeFileAtomic(s.sSysBlock + "/" + disk + "/removable", std::string(flag) + "\n");
    }
    for (auto [label, dev] : {std::pair{"root", "sda1"}, {"DATA\\x20DISK", "nvme0n1p2"}, {"STICK", "sdb1"}})
        EXPECT_EQ(::symlink((std::string("../../") + dev).c_str(), (s.sByLabel + "/" + label).c_str()), 0);
    return s;
}
