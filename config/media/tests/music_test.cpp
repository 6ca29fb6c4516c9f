// The Music tab hosted in a dialog, offscreen, over virtual audio outputs of the device
// file: zones in use, names kept by device, the CD drive rule, Apply and the outputs file.
#include <gtest/gtest.h>

#include "controls/ListEdit.h"
#include "media/MusicSet.h"
#include "media_fixture.h"
#include "ui_env.h"
#include "ndx_test.h"
#include "plat/media/devices.h"
#include "store/audiodevdefs.h"

using namespace plat;
using namespace mediatest;

namespace {

// Gives each test a folder named after it and a fresh device file, and hosts the tab in a modeless
// dialog. Profile values and the saved outputs file have to be written before Open, because the
// tab reads them while it is created.
class MusicTab : public ::testing::Test {
protected:
    void SetUp() override {
        root = joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Files left by an earlier run would otherwise be read as saved zones.
        removeTree(root);
        makeFolders(root);
        data = joinPath(root, "data");
        makeFolders(data);
        MakeInstall(root);
        appProfile().writeString("Settings", "Design", "Test");
        makeFolders(dataFolder());
        // Virtual outputs need no sound hardware. The tab leaves out the first one, so zones 0, 1
        // and 2 are Living Room, Kitchen and Garden, the order the tests index by.
        writeFileAtomic(deviceListPath(),
                        "<Devices system=\"0\">"
                        "<Device category=\"audio\" name=\"Primary Sound Driver\" virtual=\"null\"/>"
                        "<Device category=\"audio\" name=\"Living Room\" virtual=\"null\"/>"
                        "<Device category=\"audio\" name=\"Kitchen\" virtual=\"null\"/>"
                        "<Device category=\"audio\" name=\"Garden\" virtual=\"null\"/>"
                        "<Device category=\"cd\" path=\"/dev/vcd0\"/><Device category=\"cd\" path=\"/dev/vcd1\"/>"
                        "</Devices>");
        setAnswerSource(&answers);
        ASSERT_TRUE(host.createModeless(kNoWindow));
    }
    void TearDown() override {
        // The tab is a child of the host and goes first. The answer source is taken back because
        // answers is a member and ends with the fixture.
        tab.reset();
        host.destroy();
        setAnswerSource(nullptr);
    }
    CMusicSet& Open() {
        tab = std::make_unique<CMusicSet>();
        // Set before creation, so that the tab reads and writes its outputs file in the test's own
        // folder.
        tab->m_sDataFolder = data;
        EXPECT_TRUE(tab->createModeless(host.handle(), true));
        conftest::pump();
        return *tab;
    }
    // Opens the in-place editor of a cell the way the kit's message does.
    bool Edit(int row, int col) {
        CZoneDef* list = tab->Zones();
        // The message carries the column in wParam and the row in lParam. Whether the list
        // accepted the cell shows in m_bEditing afterwards.
        list->send(WM_USER + 101, WParam(col), LParam(row));
        return list->m_bEditing;
    }
    Answers answers;
    Dialog host{HostTemplate()};
    std::unique_ptr<CMusicSet> tab;
    std::string root, data;
};

TEST_F(MusicTab, ZonesWithoutAFileTheCheckImageAndNames) {
    CMusicSet& t = Open();
    ASSERT_EQ(t.m_zones.size(), 3u);  // "Primary Sound Driver" left out
    EXPECT_EQ(t.m_zones[0].m_sDevice, "Living Room");
    // With no saved file only the first zone starts in use.
    EXPECT_TRUE(t.m_zones[0].m_bUse);
    EXPECT_FALSE(t.m_zones[1].m_bUse);
    EXPECT_FALSE(t.m_zones[2].m_bUse);
    EXPECT_TRUE(t.m_zones[0].m_guid.isNull());
    EXPECT_EQ(t.getDlgItemText(CMusicSet::IDC_CD_DRIVE), "/dev/vcd0");
    EXPECT_EQ(Items(t, CMusicSet::IDC_VIEW), (std::vector<std::string>{"music list", "music wall"}));

    // A device out of use opens no editor; one in use takes a name.
    EXPECT_FALSE(Edit(1, CMusicSet::colName));
    ASSERT_TRUE(Edit(0, CMusicSet::colName));
    CZoneDef* list = t.Zones();
    list->setItemText(0, CMusicSet::colName, "Lounge");
    list->GetEditBox()->setText("Lounge");
    // Ending the edit with true keeps the text, and the zone has its new name at once, before any
    // save.
    list->EndEdit(true);
    EXPECT_EQ(t.m_zones[0].m_sName, "Lounge");
    // A click on the check image of the third row puts it in use.
    list->SelectItem(2, false);
    Rect rc;
    ASSERT_TRUE(list->GetCellRect(CMusicSet::colDevice, 2, &rc));
    // Four pixels from the cell's left edge hits the check image, while 40 pixels, in the second
    // click, lies past it. If that click counted, it would switch the zone off again.
    list->OnClick(Point{rc.left + 4, rc.top + 2});
    EXPECT_TRUE(t.m_zones[2].m_bUse);
    list->OnClick(Point{rc.left + 40, rc.top + 2});  // beyond the image: nothing
    EXPECT_TRUE(t.m_zones[2].m_bUse);
    ASSERT_TRUE(Edit(2, CMusicSet::colName));
    list->GetEditBox()->setText("Patio");
    list->EndEdit(true);

    t.SaveSettings();
    std::vector<CAudioDevDef> back;
    ASSERT_TRUE(ReadAudioDevDefs(AudioDevDefsPath(data), &back));
    // Zones out of use are written too, with a clear flag and an empty name, so the file holds all
    // three devices.
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].m_sName, "Lounge");
    EXPECT_TRUE(back[0].m_bUse);
    EXPECT_EQ(back[1].m_sName, "");
    EXPECT_FALSE(back[1].m_bUse);
    EXPECT_EQ(back[2].m_sName, "Patio");
    EXPECT_TRUE(back[2].m_bUse);
}

TEST_F(MusicTab, SavedZonesByDeviceInAnyCaseAndDamagedFiles) {
    // The entries differ from the devices in case and order, and one names a device that is not
    // there. "KITCHEN" has to reach zone 1 and switch it on, and "living room" has to switch off
    // zone 0, which would be on by default. Matching by position would give both the wrong values.
    WriteAudioDevDefs(AudioDevDefsPath(data),
                      {{"KITCHEN", "Cook", true}, {"living room", "", false}, {"Gone Device", "Old", true}});
    {
        CMusicSet& t = Open();
        EXPECT_FALSE(t.m_zones[0].m_bUse);
        EXPECT_TRUE(t.m_zones[1].m_bUse);
        EXPECT_EQ(t.m_zones[1].m_sName, "Cook");
        EXPECT_EQ(t.Zones()->getItemText(1, CMusicSet::colName), "Cook");
    }
    // A file cut inside its second entry: the first entry still counts, nothing throws.
    const std::string bytes = AudioDevDefsBytes({{"Garden", "Lawn", true}, {"Kitchen", "Cook", true}});
    writeFileAtomic(AudioDevDefsPath(data), bytes.substr(0, bytes.size() - 4));
    // Open builds the new tab before its assignment drops the old one; resetting first keeps two
    // tabs from existing at once.
    tab.reset();
    {
        CMusicSet& t = Open();
        EXPECT_EQ(t.m_zones[2].m_sName, "Lawn");
        EXPECT_TRUE(t.m_zones[2].m_bUse);
        EXPECT_EQ(t.m_zones[1].m_sName, "");
    }
    // Without the registered install folder the file is neither read nor written.
    writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", "");
    writeFileAtomic(AudioDevDefsPath(data), AudioDevDefsBytes({{"Garden", "Lawn", true}}));
    tab.reset();
    CMusicSet& t = Open();
    EXPECT_EQ(t.m_zones[2].m_sName, "");
    // Zone 0 in use is the state of a tab without a file, which shows that the Garden entry was
    // not read.
    EXPECT_TRUE(t.m_zones[0].m_bUse);
    t.SaveSettings();
    // The zones in the tab differ from the file by now, so a save that wrote anything would change
    // these bytes.
    EXPECT_EQ(readFile(AudioDevDefsPath(data)).value_or(""), AudioDevDefsBytes({{"Garden", "Lawn", true}}));
    // With no design to take views from, the list keeps a single entry.
    EXPECT_EQ(Items(t, CMusicSet::IDC_VIEW), std::vector<std::string>{"Default"});
}

TEST_F(MusicTab, OptionsAndApply) {
    appProfile().writeInt("Music", "CDEncoding", 2);
    appProfile().writeInt("Music", "PlayerType", 3);
    appProfile().writeString("Music", "InitView", "_music_wall_");
    CMusicSet& t = Open();
    EXPECT_TRUE(Checked(t, CMusicSet::IDC_AUTO_META));
    EXPECT_TRUE(Enabled(t, CMusicSet::IDC_AUTO_ART));
    EXPECT_EQ(Sel(t, CMusicSet::IDC_ENCODING), "MP3 56/128kbps 44.1KHz");
    EXPECT_EQ(Sel(t, CMusicSet::IDC_PLAYER), "Foobar2000 (0.8 or Better)");
    EXPECT_EQ(Sel(t, CMusicSet::IDC_VIEW), "music wall");
    t.checkDlgButton(CMusicSet::IDC_AUTO_ART, BST_CHECKED);
    t.checkDlgButton(CMusicSet::IDC_AUTO_META, BST_UNCHECKED);
    // checkDlgButton only sets the state, so the click is sent to make the tab react. It disables
    // the art box but leaves its check alone: AutoCDArt is saved as 1 beside an AutoDiscMeta of 0.
    Click(t, CMusicSet::IDC_AUTO_META);
    EXPECT_FALSE(Enabled(t, CMusicSet::IDC_AUTO_ART));
    // Blanks are trimmed, the letter is raised and the path is cut to the root of the drive, which
    // leaves "E:\".
    t.setDlgItemText(CMusicSet::IDC_CD_DRIVE, "  e:\\music ");
    t.SaveSettings();
    EXPECT_EQ(appProfile().getInt("Music", "AutoDiscMeta", -1), 0);
    EXPECT_EQ(appProfile().getInt("Music", "AutoCDArt", -1), 1);
    EXPECT_EQ(appProfile().getString("Music", "CDDrive", "?"), "E:\\");
    EXPECT_EQ(appProfile().getInt("Music", "CDEncoding", -1), 2);
    EXPECT_EQ(appProfile().getString("Music", "InitView", "?"), "_music_wall_");

    // A lone letter is completed, so "d" gives "D:\". A device path is trimmed but keeps its case,
    // and text that names no drive, such as "1abc", gives an empty value.
    const std::pair<const char*, const char*> drives[] = {
        {"e:\\music", "E:\\"}, {"1abc", ""}, {"", ""}, {" /dev/vcd1 ", "/dev/vcd1"}, {"d", "D:\\"}};
    for (const auto& [typed, stored] : drives) EXPECT_EQ(CDDriveValue(typed), stored) << typed;
}

} // namespace
