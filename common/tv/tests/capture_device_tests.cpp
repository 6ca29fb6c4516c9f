/*
 * Tests the capture device list from enumeration to its two files. Enumerate names the devices,
 * WriteCursor and ReadCursor carry them through the cursor file, and LoadCaptureDefs lays display
 * names, use flags and priorities over the list. Golden files fix the byte layout, while cut and
 * damaged files show what is kept when reading fails. The tests share one data folder path, so a
 * file a test depends on is written or removed first.
 */
#include "tv/CaptureDevices.h"
#include "tv/TvPaths.h"

#include "tv_test_util.h"

using namespace tvtest;
using plat::DeviceCategory;

namespace {

class CaptureDeviceTest : public TvTest {
protected:
    void SetUp() override {
        TvTest::SetUp();
        // The cursor and defs files both lie in this folder, so it has to exist before a test
        // writes either of them.
        ASSERT_TRUE(plat::makeFolders(plat::dataPath("\\TV")));
    }
    // Uses one text for both names, which leaves the tuner and display names at their defaults.
    static std::unique_ptr<CCaptureDevice> dev(const std::string& name) {
        auto d = std::make_unique<CCaptureDevice>();
        d->m_sFriendlyName = name;
        d->m_sDeviceName = name;
        return d;
    }
    static std::vector<std::string> deviceNames(const CCaptureDeviceList& l) {
        std::vector<std::string> out;
        for (int i = 0; i < l.GetCount(); ++i)
            out.push_back(l.GetAt(i)->m_sDeviceName);
        return out;
    }
};

} // namespace

TEST_F(CaptureDeviceTest, CursorFileGolden) {
    write(CaptureCursorPath(), fixture("CapCurs.dat"));
    CCaptureDeviceList l;
    ASSERT_TRUE(l.ReadCursor());
    ASSERT_EQ(l.GetCount(), 4);
    const CCaptureDevice& a = *l.GetAt(0);
    EXPECT_EQ(a.m_sFriendlyName, "Hauppauge WinTV PVR PCI");
    EXPECT_EQ(a.m_sTunerName, "");
    EXPECT_EQ(a.m_sDisplayName, "Living room");
    EXPECT_EQ(a.m_nType, kDeviceAnalog);
    EXPECT_EQ(a.m_nSpare, -1);
    EXPECT_TRUE(a.m_bInUse);
    EXPECT_FALSE(a.m_bDigital);
    const CCaptureDevice& ts = *l.GetAt(1);  // stored as 103
    EXPECT_EQ(ts.m_nType, kDeviceATSC);
    // ATSC without the digital flag is a pair of its own: the writer has to turn it back into the
    // stored value, or the byte comparison at the end fails.
    EXPECT_FALSE(ts.m_bDigital);
    EXPECT_EQ(ts.m_nRecPriority, 1);
    const CCaptureDevice& dvb = *l.GetAt(2);
    EXPECT_EQ(dvb.m_sTunerName, "Stick");
    EXPECT_EQ(dvb.m_sDeviceName, "Stick_DVBT");
    // The literal is split because a hex escape takes in all hex digits that follow, and the "c"
    // of "che" is one.
    EXPECT_EQ(dvb.m_sDisplayName, "K\xC3\xBC" "che");
    EXPECT_EQ(dvb.m_nType, kDeviceDVBT);
    EXPECT_TRUE(dvb.m_bDigital);
    EXPECT_EQ(dvb.m_nRecPriority, -1);
    EXPECT_EQ(dvb.m_nIndex, 2);
    EXPECT_EQ(l.GetAt(3)->m_sDeviceName, std::string(300, 'L'));  // longer than 255: kept whole
    EXPECT_EQ(l.GetAt(3)->m_nSpare, 7);

    // With the file gone, the comparison can succeed only on bytes that WriteCursor produced
    // itself.
    ASSERT_TRUE(plat::removeFile(CaptureCursorPath()));
    ASSERT_TRUE(l.WriteCursor());
    EXPECT_EQ(bytesOf(CaptureCursorPath()), fixture("CapCurs.dat"));
}

TEST_F(CaptureDeviceTest, CursorFileEdgeCases) {
    CCaptureDeviceList l;
    ASSERT_TRUE(l.WriteCursor());
    EXPECT_EQ(bytesOf(CaptureCursorPath()), std::string(4, '\0'));

    // 26 devices (more than the old table's 19) whose text lengths are 10 and 26: bytes
    // that a text-mode file would have changed.
    for (int i = 0; i < 26; ++i) {
        // Lengths count the terminator, so 9 and 25 characters are stored as 10 and 26, the values
        // of a line feed and of Ctrl-Z. Windows text mode would expand the first on writing and
        // take the second as the end of the file on reading.
        auto d = dev(std::string(i % 2 ? 25 : 9, char('a' + i)));
        d->m_nSpare = 10;
        d->m_nType = 3;
        d->m_bDigital = i % 3 == 0;
        l.Add(std::move(d));
    }
    l.SetIndexes();
    ASSERT_TRUE(l.WriteCursor());
    std::string bytes = bytesOf(CaptureCursorPath());
    // The device count 26 comes first, then the length 10 of the first text. The explicit size 8
    // is needed because the literal contains zero bytes.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x1A\0\0\0\x0A\0\0\0", 8));
    // Each device takes 44 bytes besides its two filled texts: 4 + 13 * 62 + 13 * 94 = 2032.
    EXPECT_EQ(bytes.size(), 4u + 13 * (2 * 9 + 44) + 13 * (2 * 25 + 44));  // nothing added or lost
    CCaptureDeviceList r;
    ASSERT_TRUE(r.ReadCursor());
    ASSERT_EQ(r.GetCount(), 26);
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(*r.GetAt(i), *l.GetAt(i)) << i;

    // A file cut inside a device keeps the devices before it.
    write(CaptureCursorPath(), bytes.substr(0, bytes.size() - 3));
    // Three missing bytes spoil only the 26th device; the call reports failure, yet the 25
    // complete ones stay in the list.
    EXPECT_FALSE(r.ReadCursor());
    EXPECT_EQ(r.GetCount(), 25);
    // A damaged length does not make the reader ask for the moon.
    write(CaptureCursorPath(), std::string("\x01\0\0\0\xff\xff\xff\x7f", 8));
    // The count says one device, but its first text claims 0x7FFFFFFF bytes, so reading fails
    // before a device is complete.
    EXPECT_FALSE(r.ReadCursor());
    EXPECT_EQ(r.GetCount(), 0);
    plat::removeFile(CaptureCursorPath());
    EXPECT_FALSE(r.ReadCursor());
}

TEST_F(CaptureDeviceTest, DefsFileGolden) {
    // The fields are device name, display name, use flag and priority, in that order.
    std::vector<CCaptureDef> one = {{"Tuner A", "Living room", true, 0}};
    ASSERT_TRUE(WriteCaptureDefs(CaptureDefsPath(), one));
    EXPECT_EQ(bytesOf(CaptureDefsPath()), fixture("CapDefs_one.dat"));

    std::vector<CCaptureDef> defs;
    ASSERT_TRUE(ReadCaptureDefs(NDX_DATA("CapDefs.dat"), defs));
    std::vector<CCaptureDef> expected = {{"Hauppauge WinTV PVR PCI", "Den", false, 3},
                                         {"client 2", "Upstairs", false, 5},
                                         {"Stick_DVBT", std::string(300, 'D'), true, 1}};
    EXPECT_EQ(defs, expected);
    ASSERT_TRUE(WriteCaptureDefs(CaptureDefsPath(), defs));
    EXPECT_EQ(bytesOf(CaptureDefsPath()), fixture("CapDefs.dat"));

    ASSERT_TRUE(ReadCaptureDefs(NDX_DATA("CapDefs_wide.dat"), defs));
    // The vector still held three entries from the previous read, so a single entry also proves
    // that reading replaces the old contents.
    EXPECT_EQ(defs, (std::vector<CCaptureDef>{{"Stick_DVBT", "T\xC3\xA9l\xC3\xA9", true, 0}}));

    // A file that ends early keeps the entries read completely.
    std::string cut = fixture("CapDefs.dat");
    write(CaptureDefsPath(), cut.substr(0, cut.size() - 2));
    EXPECT_FALSE(ReadCaptureDefs(CaptureDefsPath(), defs));
    // The two bytes cut off belong to the last of three entries.
    EXPECT_EQ(defs.size(), 2u);
}

TEST_F(CaptureDeviceTest, ShellAppliesDefs) {
    CCaptureDeviceList l;
    l.Add(dev("Hauppauge WinTV PVR PCI"));
    // Differs from the first name in case alone, so a match that ignored case would give this
    // device the display name "Den" as well.
    l.Add(dev("hauppauge wintv pvr pci"));
    l.Add(dev("Stick_DVBT"));
    l.SetIndexes();
    EXPECT_FALSE(l.LoadCaptureDefs());  // no file: every device in use, the first records first
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(l.GetAt(i)->m_bInUse);
        EXPECT_EQ(l.GetAt(i)->m_nRecPriority, i == 0 ? 0 : -1);
        EXPECT_EQ(l.GetAt(i)->m_sDisplayName, l.GetAt(i)->m_sDeviceName);
    }

    write(CaptureDefsPath(), fixture("CapDefs.dat"));
    EXPECT_TRUE(l.LoadCaptureDefs());
    // Two of the three entries match a device by name. "client 2" matches none and is appended as
    // a device of its own, which makes four.
    ASSERT_EQ(l.GetCount(), 4);
    EXPECT_EQ(l.GetAt(0)->m_sDisplayName, "Den");
    EXPECT_FALSE(l.GetAt(0)->m_bInUse);
    EXPECT_EQ(l.GetAt(0)->m_nRecPriority, 3);
    EXPECT_EQ(l.GetAt(1)->m_sDisplayName, "hauppauge wintv pvr pci");  // names match with case only
    EXPECT_EQ(l.GetAt(2)->m_nRecPriority, 1);
    const CCaptureDevice& client = *l.GetAt(3);
    EXPECT_EQ(client.m_sFriendlyName, "Client Mode");
    EXPECT_EQ(client.m_sDeviceName, "client 2");
    EXPECT_EQ(client.m_sDisplayName, "Upstairs");
    EXPECT_TRUE(client.m_bInUse);  // whatever the file says
    // The priority 5 from the file is dropped as well.
    EXPECT_EQ(client.m_nRecPriority, -1);
    EXPECT_EQ(client.m_nIndex, 8);

    // Applied again (the client device now also comes from the list) it is not doubled.
    EXPECT_TRUE(l.LoadCaptureDefs());
    EXPECT_EQ(l.GetCount(), 4);
}

TEST_F(CaptureDeviceTest, EnumerationNamesDevices) {
    const unsigned all = plat::kNetworkAtsc | plat::kNetworkDvbT | plat::kNetworkDvbS | plat::kNetworkDvbC;
    // The categories are mixed here, but the resulting list has the capture devices first and the
    // tuners after them, each group in catalogue order. The tuner "None", which has no network
    // type, and the audio renderer do not appear.
    useDevices({
        device(DeviceCategory::VideoCapture, "X"),
        device(DeviceCategory::Tuner, "T", false, plat::kNetworkDvbT | plat::kNetworkAtsc),
        device(DeviceCategory::VideoCapture, "X"),
        device(DeviceCategory::VideoCapture, "Hybrid", true),
        device(DeviceCategory::VideoCapture, "X"),
        device(DeviceCategory::Tuner, "S", false, plat::kNetworkDvbC | plat::kNetworkDvbS),
        device(DeviceCategory::Tuner, "None"),
        device(DeviceCategory::Tuner, "FusionHDTV5 Gold", false, all),
        device(DeviceCategory::Tuner, "FusionHDTV5 Gold", false, all),
        device(DeviceCategory::Tuner, "FusionHDTV7 Dual", false, all),
        device(DeviceCategory::Tuner, "ATI DTV Wonder", false, plat::kNetworkDvbC),
        device(DeviceCategory::AudioRenderer, "Speakers"),
    });
    CCaptureDeviceList l;
    // This entry must vanish, since Enumerate replaces the list instead of adding to it.
    l.Add(dev("old"));
    l.Enumerate();
    // Suffixes pile up for capture devices, where the third X becomes X_1_2, but not for tuners,
    // where the third HDTV name ends in a plain _2. Both Fusion models are reduced to one name and
    // therefore count as namesakes.
    EXPECT_EQ(deviceNames(l), (std::vector<std::string>{
                                  "X", "X_1", "Hybrid", "X_1_2", "T_ATSC", "S_DVBS", "FusionHDTV, HDTV",
                                  "FusionHDTV, HDTV_1", "FusionHDTV, HDTV_2", "ATI DTV, HDTV"}));
    EXPECT_EQ(l.GetAt(1)->m_nNamesake, 1);
    EXPECT_EQ(l.GetAt(3)->m_nNamesake, 2);
    const CCaptureDevice& hybrid = *l.GetAt(2);
    EXPECT_EQ(hybrid.m_nType, kDeviceATSC);
    EXPECT_FALSE(hybrid.m_bDigital);
    const CCaptureDevice& t = *l.GetAt(4);
    EXPECT_EQ(t.m_sTunerName, "T");
    EXPECT_EQ(t.m_sFriendlyName, "");
    // T offers DVB-T and ATSC, and ATSC wins; S below offers DVB-C and DVB-S, and DVB-S wins. The
    // winner also supplies the suffix of the device name.
    EXPECT_EQ(t.m_nType, kDeviceATSC);
    EXPECT_TRUE(t.m_bDigital);
    EXPECT_EQ(t.m_nSpare, -1);
    EXPECT_EQ(l.GetAt(5)->m_nType, kDeviceDVBS);
    // The name ends in HDTV although the type is DVB-C, so the type cannot be derived from the
    // name.
    EXPECT_EQ(l.GetAt(9)->m_nType, kDeviceDVBC);

    // What the configuration program stores is what the next reader gets.
    ASSERT_TRUE(l.WriteCursor());
    CCaptureDeviceList r;
    ASSERT_TRUE(r.ReadCursor());
    ASSERT_EQ(r.GetCount(), l.GetCount());
    for (int i = 0; i < l.GetCount(); ++i) {
        CCaptureDevice expected = *l.GetAt(i);
        expected.m_sDevicePath.clear();  // the catalogue path is not part of the file
        EXPECT_EQ(*r.GetAt(i), expected) << i;
    }
}
