#include <gtest/gtest.h>

#include <stdexcept>

#include "plat/registry/profile.h"

using namespace plat;

TEST(Profile, ReadsDefaultsAndWritesBelowTheProfileKey) {
    Profile p;  // registry key "Nuvadex", profile "Nuvadex"
    EXPECT_EQ(p.sectionPath("Settings"), "Software\\Nuvadex\\Nuvadex\\Settings");
    EXPECT_EQ(p.getInt("Settings", "WindowMode", 1), 1);
    EXPECT_EQ(p.getString("Settings", "Design", "Default"), "Default");
    EXPECT_FALSE(p.hasEntry("Settings", "Design"));

    ASSERT_TRUE(p.writeInt("Settings", "AppWidth", -100));
    ASSERT_TRUE(p.writeString("Settings", "Design", "Blue Ökö"));
    ASSERT_TRUE(p.writeBinary("Settings", "Blob", {0, 1, 255}));
    EXPECT_EQ(p.getInt("settings", "appwidth", 0), -100);
    EXPECT_EQ(p.getString("Settings", "Design"), "Blue Ökö");
    EXPECT_EQ(p.getBinary("Settings", "Blob"), (RegBytes{0, 1, 255}));

    // Numbers are stored as numbers and texts as texts, where other programs look for them.
    auto key = RegKey::open(Hive::CurrentUser, "Software\\Nuvadex\\Nuvadex\\Settings");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->getDword("AppWidth"), 0xFFFFFF9Cu);
    EXPECT_EQ(key->getString("Design"), "Blue Ökö");

    // A number read from a text value (the configuration program's pages write them so)
    // reads as the profile functions read it; bytes read as the default.
    EXPECT_EQ(p.getString("Settings", "AppWidth", "d"), "d");
    EXPECT_EQ(p.getInt("Settings", "Blob", 7), 7);
    const struct {
        const char* text;
        int value;
    } texts[] = {{"12", 12}, {"  -5", -5}, {"+7", 7}, {"0x1F", 31}, {"42px", 42}, {"Blue", 0}, {"", 7}};
    for (const auto& t : texts) {
        ASSERT_TRUE(p.writeString("Settings", "Port", t.text));
        EXPECT_EQ(p.getInt("Settings", "Port", 7), t.value) << t.text;
    }

    EXPECT_TRUE(p.deleteEntry("Settings", "Design"));
    EXPECT_EQ(p.getString("Settings", "Design", "gone"), "gone");
    EXPECT_TRUE(p.deleteSection("Settings"));
    EXPECT_EQ(p.getInt("Settings", "AppWidth", 5), 5);
    EXPECT_FALSE(p.deleteSection(""));  // never the whole profile by accident
}

TEST(Profile, SwitchingTheProfileNameIsRestored) {
    Profile& app = appProfile();
    ASSERT_TRUE(app.writeInt("Player", "InfoTrans", 1));
    {
        ProfileSwitch s(app, "KetDVDPlayer");
        EXPECT_EQ(app.profileName(), "KetDVDPlayer");
        EXPECT_EQ(app.getInt("Player", "InfoTrans", 20), 20);
        ASSERT_TRUE(app.writeInt("Player", "InfoTrans", 30));
    }
    EXPECT_EQ(app.profileName(), "Nuvadex");
    EXPECT_EQ(app.getInt("Player", "InfoTrans", 20), 1);
    EXPECT_EQ(readRegDword(Hive::CurrentUser, "Software\\Nuvadex\\KetDVDPlayer\\Player", "InfoTrans"), 30u);

    // Restored on every way out.
    try {
        ProfileSwitch s(app, "KetFilePlayer");
        throw std::runtime_error("page failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(app.profileName(), "Nuvadex");

    // A copy under another name leaves the shared profile alone.
    Profile file = app.withProfileName("KetFilePlayer");
    ASSERT_TRUE(file.writeString("Player", "VMRDeinterlace", "{GUID}"));
    EXPECT_EQ(app.profileName(), "Nuvadex");
    EXPECT_EQ(app.getString("Player", "VMRDeinterlace", "none"), "none");

    // Another program's registry key.
    Profile handheld("NDX Music Ctrl", "NDXMusicControl");
    ASSERT_TRUE(handheld.writeString("Settings", "Server", "127.0.0.1"));
    EXPECT_EQ(readRegString(Hive::CurrentUser, "Software\\NDX Music Ctrl\\NDXMusicControl\\Settings", "Server"),
              "127.0.0.1");
}
