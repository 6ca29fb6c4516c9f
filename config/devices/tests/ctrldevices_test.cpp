// The Control Devices page driven as the user drives it, and the Controls.xml it writes as
// the shell reads it.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include "devices/CtrlDevices.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/dialog.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "ui_env.h"

using namespace plat;

namespace {

DialogTemplate HostTemplate() { return conftest::hostTemplate("Devices test host", 460, 300); }

// The old SERIALCOMM key is dropped first, so ports from an earlier test are not left beside the
// new ones. An ASSERT in here leaves only this function; called from SetUp, the failure still
// keeps the test body from running.
void SetPorts(const std::vector<std::pair<std::string, std::string>>& ports) {
    if (auto map = RegKey::open(Hive::LocalMachine, "HARDWARE\\DEVICEMAP")) map->deleteSubKeyTree("SERIALCOMM");
    auto key = RegKey::create(Hive::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
    ASSERT_TRUE(key);
    for (const auto& [name, data] : ports) ASSERT_TRUE(key->setString(name, data));
}

// Test bodies call Open() themselves, after writing any Controls.xml they need. The helpers below
// use the page directly, so they need Open() to have succeeded.
struct CtrlPage : ::testing::Test {
    conftest::Answers answers;
    Dialog host{HostTemplate()};
    std::unique_ptr<CCtrlDevices> page;
    std::string data;

    void SetUp() override {
        // The source is a pointer to a member of this fixture, so TearDown has to clear it before
        // the fixture goes away.
        setAnswerSource(&answers);
        // A folder named after the running test keeps one test's Controls.xml out of the next.
        data = joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        makeFolders(data);
        // Two names of the form COM<k> and one without a number, so that both ways of getting a
        // port number are met.
        SetPorts({{"/dev/ttyS0", "COM1"}, {"/dev/ttyUSB3", "COM4"}, {"/dev/odd", "Modem"}});
        ASSERT_TRUE(host.createModeless(kNoWindow));
    }
    void TearDown() override {
        // The page goes first, while its host window and the answer source still exist.
        page.reset();
        setAnswerSource(nullptr);
    }
    void Open() {
        page = std::make_unique<CCtrlDevices>(host.handle());
        // The folder must be set before CreatePage(), which fills the page from the Controls.xml
        // found there.
        page->m_sDataFolder = data;
        ASSERT_TRUE(page->CreatePage());
    }
    ComboBox& Combo(int id) { return *page->controlAs<ComboBox>(id); }
    ListView& List() { return *page->controlAs<ListView>(CCtrlDevices::IDC_LIST); }
    int Selected() { return List().getNextItem(-1, LVNI_SELECTED); }
    // House, code and type are positions in their lists, not values: house 15 is "P" and code 15
    // is "16". The interface is set and its handler run first, then the remaining fields are
    // filled over whatever that handler did.
    void Fields(int iface, const std::string& name, const std::string& desc = "", int house = 0, int code = 0,
                bool dim = false, int type = 0) {
        Combo(CCtrlDevices::IDC_INTERFACE).setCurSel(iface);
        page->OnInterfaceChanged();
        page->setDlgItemText(CCtrlDevices::IDC_NAME, name);
        page->setDlgItemText(CCtrlDevices::IDC_DESC, desc);
        Combo(CCtrlDevices::IDC_HOUSE).setCurSel(house);
        Combo(CCtrlDevices::IDC_CODE).setCurSel(code);
        page->checkDlgButton(CCtrlDevices::IDC_CANDIM, dim ? BST_CHECKED : BST_UNCHECKED);
        Combo(CCtrlDevices::IDC_TYPE).setCurSel(type);
    }
    void Click(int row) {
        // Row -1 means all rows: the old selection is cleared so that only the clicked row is
        // selected when the handler looks.
        List().setItemState(-1, 0, LVIS_SELECTED);
        List().setItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        page->OnDeviceClick();
    }
    // A missing file reads as empty text, so a comparison fails instead of the read.
    std::string File() { return readFile(ControlsFilePath(data)).value_or(""); }
};

} // namespace

TEST_F(CtrlPage, WithoutAFileTheBuiltInInterfacesAndDefaults) {
    Open();
    ASSERT_EQ(page->m_arInterfaces.size(), 2u);
    EXPECT_EQ(Combo(CCtrlDevices::IDC_INTERFACE).getLBText(0), "X10 CM11A Controller");
    EXPECT_EQ(Combo(CCtrlDevices::IDC_INTERFACE).getLBText(1), "General Serial Controller");
    EXPECT_EQ(Combo(CCtrlDevices::IDC_INTERFACE).getCurSel(), 0);
    EXPECT_EQ(List().getItemCount(), 0);
    EXPECT_EQ(Combo(CCtrlDevices::IDC_HOUSE).text(), "A");
    EXPECT_EQ(Combo(CCtrlDevices::IDC_HOUSE).getCount(), 16);
    EXPECT_EQ(Combo(CCtrlDevices::IDC_CODE).text(), "1");
    EXPECT_EQ(Combo(CCtrlDevices::IDC_CODE).getCount(), 16);
    EXPECT_EQ(Combo(CCtrlDevices::IDC_TYPE).text(), "Unknown");
    // The ports by their COM names; the number comes from "COM<k>", 0 without one. Port 0
    // of interface 0 is COM1's.
    ComboBox& ports = Combo(CCtrlDevices::IDC_PORT);
    ASSERT_EQ(ports.getCount(), 3);
    // The order of the ports is not assumed; each row is judged by its own text. COM1 gives 0,
    // COM4 gives 3 and "Modem" falls back to 0.
    for (int i = 0; i < 3; ++i) {
        const std::string text = ports.getLBText(i);
        EXPECT_EQ(ports.getItemData(i), text == "COM4" ? 3 : 0) << text;
    }
    EXPECT_EQ(ports.getLBText(ports.getCurSel()), ports.getLBText(0));
    // Enter writes the file and the page stays.
    page->send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(page->exists());
    // Compared whole, so tabs, CRLF line ends and attribute order all count. With no devices the
    // element is still written as an opening and a closing tag.
    EXPECT_EQ(File(),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<controls>\r\n\t<interfaces>\r\n"
              "\t\t<interface name=\"X10 CM11A Controller\" port=\"0\" />\r\n"
              "\t\t<interface name=\"General Serial Controller\" port=\"0\" />\r\n"
              "\t</interfaces>\r\n\t<devices>\r\n\t</devices>\r\n</controls>\r\n");
}

TEST_F(CtrlPage, AddUpdateRemoveAndTheFileTheShellReads) {
    ASSERT_TRUE(writeFileAtomic(ControlsFilePath(data),
        "<controls><interfaces><interface name='One' port='2'/></interfaces><devices>"
        "<device interface='0' name='Hall' desc='hall lamp' house='c' code='12' candim='1' type='1'/>"
        "<device interface='1' name='Amp' desc='amplifier' type='4'/>"
        "<device interface='0' name='Fan' house='Q' code='3'/></devices></controls>"));
    Open();
    // One interface in the file: the built-in two instead; the devices stay.
    EXPECT_EQ(page->m_arInterfaces[0].m_sName, "X10 CM11A Controller");
    ASSERT_EQ(List().getItemCount(), 3);
    EXPECT_EQ(Selected(), 0);
    // Column 4 has three states: "Yes" for candim 1, empty for a device on the serial interface,
    // and "No" for an X10 device whose file entry has no candim.
    EXPECT_EQ(List().getItemText(0, 4), "Yes");
    EXPECT_EQ(List().getItemText(1, 4), "");
    EXPECT_EQ(List().getItemText(2, 4), "No");
    // The first device is shown; a house code matches in any case.
    EXPECT_EQ(page->getDlgItemText(CCtrlDevices::IDC_NAME), "Hall");
    EXPECT_EQ(Combo(CCtrlDevices::IDC_HOUSE).text(), "C");
    EXPECT_EQ(Combo(CCtrlDevices::IDC_CODE).text(), "12");
    EXPECT_EQ(Combo(CCtrlDevices::IDC_TYPE).text(), "Lamp");
    EXPECT_TRUE(page->control(CCtrlDevices::IDC_HOUSE)->isEnabled());
    Click(1);
    EXPECT_FALSE(page->control(CCtrlDevices::IDC_HOUSE)->isEnabled());
    EXPECT_FALSE(page->control(CCtrlDevices::IDC_CANDIM)->isEnabled());
    EXPECT_EQ(Combo(CCtrlDevices::IDC_TYPE).text(), "Transmitter");
    Click(2);  // "Q" is no house code: the list keeps "C"
    EXPECT_EQ(Combo(CCtrlDevices::IDC_HOUSE).text(), "C");

    // A name differing only in case is refused; an unchanged own name is accepted.
    Fields(0, "hall");
    page->OnAdd();
    EXPECT_EQ(answers.texts, std::vector<std::string>{"This name is already used."});
    EXPECT_EQ(page->m_arDevices.size(), 3u);
    // Clicking row 0 loads "Hall" back into the fields, so the update meets only its own name and
    // the message count stays at 1. "Amp" belongs to row 1 and raises it to 2.
    Click(0);
    page->OnUpdate();
    EXPECT_EQ(answers.texts.size(), 1u);
    Fields(0, "Amp");
    page->OnUpdate();
    EXPECT_EQ(answers.texts.size(), 2u);
    // Switching the CM11A device to the serial interface empties its X10 cells.
    Fields(1, "Hall", "now serial", 3, 4, true);
    page->OnUpdate();
    EXPECT_EQ(List().getItemText(0, 1), "now serial");
    EXPECT_EQ(List().getItemText(0, 2), "");
    EXPECT_EQ(List().getItemText(0, 3), "");
    EXPECT_EQ(List().getItemText(0, 4), "");
    // With a COM port chosen, a serial device's Add stores it on interface 1.
    ComboBox& ports = Combo(CCtrlDevices::IDC_PORT);
    ports.setCurSel(ports.findStringExact(-1, "COM4"));
    Fields(1, "Tom & Jerry's", "<quoted \"desc\">");
    page->OnAdd();
    EXPECT_EQ(Selected(), 3);
    // COM4 is stored as 3 on the serial interface alone. Interface 0 stays at 0, which also shows
    // that port 2 of the file's single interface was not taken over.
    EXPECT_EQ(page->m_arInterfaces[1].m_nPort, 3);
    EXPECT_EQ(page->m_arInterfaces[0].m_nPort, 0);
    // Becomes row 4, the last of five; positions 15 and 15 are saved as house "P" and code "16".
    Fields(0, "Dimmer", "", 15, 15, true, 2);
    page->OnAdd();

    ASSERT_TRUE(page->OnApply());
    const std::string text = File();
    EXPECT_NE(text.find("\t\t<device interface=\"1\" name=\"Hall\" desc=\"now serial\" house=\"\" code=\"\" candim=\"0\" type=\"0\" />\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("name=\"Tom &amp; Jerry&apos;s\" desc=\"&lt;quoted &quot;desc&quot;&gt;\""), std::string::npos);
    EXPECT_NE(text.find("\t\t<device interface=\"0\" name=\"Dimmer\" desc=\"\" house=\"P\" code=\"16\" candim=\"1\" type=\"2\" />"),
              std::string::npos);
    ASSERT_TRUE(page->OnApply());
    EXPECT_EQ(File(), text);  // saving twice gives the same file
    std::vector<CCtrlHardware> interfaces;
    std::vector<CCM11ADevice> devices;
    // The reader must give back equal lists, including the name and description that were escaped
    // in the file.
    ASSERT_TRUE(LoadControls(interfaces, devices, data));
    EXPECT_EQ(interfaces, page->m_arInterfaces);
    EXPECT_EQ(devices, page->m_arDevices);

    // Removing the last row selects the new last; removing every row leaves none.
    Click(4);
    page->OnRemove();
    EXPECT_EQ(Selected(), 3);
    // Row 3 is "Tom & Jerry's", so after a removal the fields and the selected row can differ
    // until the next click.
    EXPECT_EQ(page->getDlgItemText(CCtrlDevices::IDC_NAME), "Dimmer");  // the fields keep their content
    while (List().getItemCount() > 0) {
        Click(0);
        page->OnRemove();
    }
    EXPECT_EQ(Selected(), -1);
    EXPECT_TRUE(page->m_arDevices.empty());
    page->OnRemove();  // nothing selected: nothing happens
}
