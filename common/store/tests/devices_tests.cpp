// Home-control devices and IR device files as the shell, the TV control and the
// configuration program read them.
#include <gtest/gtest.h>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "store/controls.h"
#include "store/irdevice.h"

using namespace plat;

namespace {
// Keeps whatever the folder already holds, so each test passes a name of its own to stay apart
// from the others.
std::string Folder(const std::string& name) {
    const std::string dir = joinPath(ndx::test::home(), name);
    makeFolders(dir);
    return dir;
}
} // namespace

TEST(ControlsFile, ReadsInterfacesAndDevicesByAttributeName) {
    const std::string dir = Folder("controls-read");
    // Both lists start with entries in them, so the checks below show that a load without a file
    // empties them and does not just leave them alone.
    std::vector<CCtrlHardware> interfaces{{"old", 1}};
    std::vector<CCM11ADevice> devices(2);
    EXPECT_FALSE(LoadControls(interfaces, devices, dir));
    EXPECT_TRUE(interfaces.empty());
    EXPECT_TRUE(devices.empty());
    // The root is called "anything" on purpose: its name does not matter, but a device counts only
    // inside the devices element. The text is ISO-8859-1, so the single byte E9 has to come back
    // as the two UTF-8 bytes C3 A9.
    ASSERT_TRUE(writeFileAtomic(ControlsFilePath(dir),
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<anything><interfaces>"
        "<interface port=\"3\" name=\"Only\"/></interfaces><devices>"
        "<device interface=\"0\" name=\"Hall &amp; Stairs&apos;\" desc=\"caf\xE9\" house=\"B\" code=\"12\" candim=\"1\" type=\"1\"/>"
        "<device interface=\"1\" name=\"Amp\" candim=\"2\"/>"
        "<device name=\"Fan\" candim=\"01\" type=\"3\"/>"
        "</devices><other><device name=\"not read\"/></other></anything>"));
    ASSERT_TRUE(LoadControls(interfaces, devices, dir));
    ASSERT_EQ(interfaces.size(), 1u);
    // The port stands before the name in the file and after it in the struct, so values are
    // matched by attribute name and not by position.
    EXPECT_EQ(interfaces[0], (CCtrlHardware{"Only", 3}));
    // Three and not four, since the device under "other" is left out.
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0], (CCM11ADevice{0, "Hall & Stairs'", "caf\xC3\xA9", "B", "12", true, 1}));
    EXPECT_FALSE(devices[1].m_bCanDim);  // only 1 means dimmable
    EXPECT_EQ(devices[1].m_nType, 0);    // no type: "Unknown"
    // "01" counts as 1, so the attribute is compared as a number and not as text.
    EXPECT_TRUE(devices[2].m_bCanDim);
    EXPECT_EQ(devices[2].m_nInterface, 0);
    ASSERT_TRUE(writeFileAtomic(ControlsFilePath(dir), "<controls><interfaces>"));
    // The interface read above must go: a file that breaks off gives no partial result and no
    // leftovers.
    EXPECT_FALSE(LoadControls(interfaces, devices, dir));
    EXPECT_TRUE(interfaces.empty());
}

TEST(IRDeviceFile, NamesFromTheLibraryPath) {
    // The folder is cut off before the extension, and just the last extension goes:
    // "a/b.c/lib.x.so" gives "lib.x", and the dot in "b.c" plays no part. A name without a dot is
    // kept whole.
    const struct {
        const char* path;
        const char* stem;
    } kCases[] = {
        {"C:\\Nuvadex\\Plugins\\IR\\NDXUUIRT.dll", "NDXUUIRT"},
        {"/opt/nuvadex/Plugins/IR/NDXHID.so", "NDXHID"},
        {"a/b.c/lib.x.so", "lib.x"},
        {"dir\\mixed/name.so", "mixed/name"},  // cut at the last backslash when there is one
        {"", ""},
        {"noext", "noext"},
    };
    for (const auto& c : kCases) EXPECT_EQ(IRDeviceStem(c.path), c.stem) << c.path;
    const std::string data = Folder("ir-names");
    // Only the stem of the library is used, and its own folder "/x" is dropped. The result lies
    // under the data folder.
    EXPECT_EQ(IRDeviceFilePath(data, "/x/NDXUUIRT.so"), joinPath(data, "Plugins/IR/NDXUUIRT.xml"));
    // Nothing else in this test makes this folder, so asking for the path creates it. SaveIRDevice
    // can then write there without further preparation.
    EXPECT_TRUE(folderExists(joinPath(data, "Plugins/IR")));
    EXPECT_EQ(IRDeviceFilePath(data, ""), joinPath(data, "Plugins/IR/.xml"));
}

TEST(IRDeviceFile, WritesTheLayoutAndReadsItBack) {
    const std::string path = IRDeviceFilePath(Folder("ir-round"), "/x/NDXHID.so");
    CIRDevice dev;
    dev.m_sId = "GENHID";
    dev.m_sDesc = "General HID Remotes";
    // Six values for data1 to data6. Between them they hold the five characters XML escapes and
    // one letter that must shrink from two UTF-8 bytes to one ISO-8859-1 byte.
    dev.m_sData = {"a<b", "&'\"", "", "", "", "\xC3\xA9"};
    const std::vector<CIRCommand> codes = {{200, 0, "0A0B", "41", 0}, {205, 1, "", "3342336", 18}, {1000, 0, "", "", 0}};
    // The delay and the no-double flag in the file come from these arguments, as dev has neither
    // set here.
    ASSERT_TRUE(SaveIRDevice(path, dev, codes, 250, true));
    // The whole file is compared byte for byte, so attribute order, tabs, CR LF line ends and
    // empty attributes are all part of the format.
    EXPECT_EQ(readFile(path).value_or(""),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
              "<irdevice name=\"GENHID\" desc=\"General HID Remotes\" data1=\"a&lt;b\" data2=\"&amp;&apos;&quot;\" data3=\"\" "
              "data4=\"\" data5=\"\" data6=\"\xE9\" delay=\"250\" nodouble=\"1\">\r\n"
              "\t<code id=\"200\" type=\"0\" data=\"0A0B\" ir=\"41\" exdata=\"0\"/>\r\n"
              "\t<code id=\"205\" type=\"1\" data=\"\" ir=\"3342336\" exdata=\"18\"/>\r\n"
              "\t<code id=\"1000\" type=\"0\" data=\"\" ir=\"\" exdata=\"0\"/>\r\n"
              "</irdevice>\r\n");
    CIRDevice back;
    back.m_sId = "kept";
    // This entry must be gone after the load, which replaces the list and does not append to it.
    std::vector<CIRCommand> read{{1, 1, "x", "y", 1}};
    ASSERT_TRUE(LoadIRDevice(path, back, read));
    EXPECT_EQ(back.m_sId, "kept");  // name and desc are not read back
    EXPECT_EQ(back.m_sData, dev.m_sData);
    EXPECT_EQ(back.m_nDelay, 250);
    EXPECT_EQ(back.m_nNoDouble, 1);
    EXPECT_EQ(read, codes);
}

TEST(IRDeviceFile, DefaultsMissingAttributesAndOtherRoots) {
    const std::string dir = Folder("ir-defaults");
    const std::string path = joinPath(dir, "dev.xml");
    ASSERT_TRUE(writeFileAtomic(path, "<remote data2='two'><code id='5' data='FF'/><other id='6'/><code/></remote>"));
    CIRDevice dev;
    // Values that differ from the defaults, so a missing attribute is seen to reset its field:
    // data1 to empty, the delay to 100 and the flag to 0.
    dev.m_sData[0] = "old";
    dev.m_nDelay = 7;
    dev.m_nNoDouble = 1;
    std::vector<CIRCommand> codes;
    ASSERT_TRUE(LoadIRDevice(path, dev, codes));
    EXPECT_EQ(dev.m_sData[0], "");
    EXPECT_EQ(dev.m_sData[1], "two");
    EXPECT_EQ(dev.m_nDelay, 100);
    EXPECT_EQ(dev.m_nNoDouble, 0);
    // The code with id 5 and the one without attributes. An empty code element still counts, while
    // the element "other" is skipped.
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0], (CIRCommand{5, 0, "FF", "", 0}));
    // A missing or broken file: no codes, the device as it was.
    dev.m_nDelay = 33;
    codes.push_back({});
    EXPECT_FALSE(LoadIRDevice(joinPath(dir, "none.xml"), dev, codes));
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(dev.m_nDelay, 33);
    ASSERT_TRUE(writeFileAtomic(path, "<irdevice delay='5'"));
    EXPECT_FALSE(LoadIRDevice(path, dev, codes));
    // The broken text does state a delay of 5, yet 33 stays, so the device is not touched until
    // the document has parsed.
    EXPECT_EQ(dev.m_nDelay, 33);
}
