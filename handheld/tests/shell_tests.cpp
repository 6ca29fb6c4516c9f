// The handheld program against its real peers: the start-up with no shell running (the web
// server's RunNDX.ndx starts the staged shell, the handheld connects on its second try or by
// "Connect"), the zones the shell lists, a zone change, and the settings dialog (a new port
// keeps the link, a new address says goodbye and leaves an unconnected document).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mainframe.h"
#include "musctrlapp.h"
#include "musctrldlg.h"
#include "musctrldoc.h"
#include "musctrlsettings.h"
#include "ndx_ui.h"
#include "plat/dialog.h"
#include "selectmusicpage.h"
#include "settingsdlg.h"
#include "shell_fixture.h"
#include "ui_steps.h"

using namespace handheld_test;

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ndx::test::ensureUi(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

std::vector<std::string> ComboItems(CMusCtrlDlg& dlg) {
    std::vector<std::string> items;
    auto* combo = dlg.controlAs<plat::ComboBox>(IDC_ZONE_COMBO);
    for (int i = 0; combo && i < combo->getCount(); ++i) items.push_back(combo->getLBText(i));
    return items;
}

class HandheldShell : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(peers_.Prepare(&error)) << error;
    }
    void TearDown() override {
        app_.m_pMainWnd.reset();
        peers_.Stop();
    }
    CMusCtrlDoc& Doc() { return *app_.m_pMainWnd->GetDialog()->GetDoc(); }
    CMusCtrlDlg& Dlg() { return *app_.m_pMainWnd->GetDialog(); }
    // The handheld's start-up, then its connection (by "Connect" when both tries came too early).
    void StartHandheld() {
        ASSERT_TRUE(app_.InitInstance());
        EXPECT_EQ(app_.m_pMainWnd->title(), "Connecting...");
        ASSERT_TRUE(Pump([&] { return !Doc().IsConnecting(); }, 120000));
        if (!Doc().m_bConnected) {
            std::string error;
            ASSERT_TRUE(peers_.WaitListening(&error)) << error;
            app_.m_pMainWnd->send(plat::WM_COMMAND, plat::makeWParam(ID_FILE_CONNECT, 0), 0);
            ASSERT_TRUE(Pump([&] { return !Doc().IsConnecting(); }));
        }
        ASSERT_TRUE(Doc().m_bConnected);
        EXPECT_EQ(app_.m_pMainWnd->title(), "NDX Music Control");
    }
    ShellPeers peers_;
    CMusCtrlApp app_;
};

} // namespace

TEST(HandheldSettingsDialog, WithoutSettingsProposesTheDefaultHostAndPort8080) {
    musctrl::Profile().deleteSection(musctrl::kSection);
    std::string address, port;
    WhenSettingsOpen([&](plat::Dialog& d) {
        address = d.getDlgItemText(IDC_SERVER_NAME);
        port = d.getDlgItemText(IDC_SERVER_PORT);
    }, false);
    CSettingsDlg dlg;
    EXPECT_EQ(dlg.DoModal(), plat::IDCANCEL);
    EXPECT_EQ(address, "localhost");
    EXPECT_EQ(port, "8080");
    // Cancel writes nothing; OK writes both texts as they stand.
    EXPECT_FALSE(musctrl::Profile().hasEntry(musctrl::kSection, "Port"));
    WhenSettingsOpen([](plat::Dialog& d) {
        d.setDlgItemText(IDC_SERVER_NAME, " media-pc ");
        d.setDlgItemText(IDC_SERVER_PORT, "80x");
    }, true);
    CSettingsDlg again;
    EXPECT_EQ(again.DoModal(), plat::IDOK);
    EXPECT_EQ(musctrl::Address(), " media-pc ");
    EXPECT_EQ(musctrl::Port(), "80x");
}

TEST_F(HandheldShell, StartUpWithNoShellRunningStartsItAndListsTheZonesAndArtists) {
    std::string error;
    ASSERT_TRUE(peers_.StartWebServer(&error)) << error;
    ASSERT_EQ(ShellWindow(), 0) << "a shell runs already";
    StartHandheld();
    EXPECT_NE(ShellWindow(), 0);
    // The zones, as the shell names them: blanks only show "Default".
    ASSERT_TRUE(Pump([&] { return Doc().m_arDevices.size() == 3; }));
    EXPECT_EQ(ComboItems(Dlg()), (std::vector<std::string>{"Living Room", "Default", "Hall"}));
    EXPECT_EQ(Dlg().controlAs<plat::ComboBox>(IDC_ZONE_COMBO)->getCurSel(), 0);
    // The first page asked for the catalogue's artists.
    ASSERT_TRUE(Pump([&] { return Doc().m_arArtists.size() >= 3; }));
    std::vector<std::string> names;
    for (const CRemoteArtist& a : Doc().m_arArtists) names.push_back(a.m_sTitle);
    EXPECT_EQ(names, (std::vector<std::string>{"Ann Arbor", "Bo Carter", "Cleo O'Hara"}));
    EXPECT_EQ(Dlg().CurrentPage(), kSelectMusicTab);
}

TEST_F(HandheldShell, AZoneChangeSendsTheZoneAndAsksForItsSelection) {
    std::string error;
    ASSERT_TRUE(peers_.StartShell(&error)) << error;
    StartHandheld();
    ASSERT_TRUE(Pump([&] { return Doc().m_arDevices.size() == 3; }));
    std::vector<std::string> sent;
    std::vector<int32_t> answers;
    Doc().m_fnSent = [&](const std::string& s) { sent.push_back(s); };
    Doc().m_fnAnswered = [&](int32_t code) { answers.push_back(code); };
    auto* combo = Dlg().controlAs<plat::ComboBox>(IDC_ZONE_COMBO);
    // The same zone again: nothing is sent.
    combo->setCurSel(0);
    Dlg().send(plat::WM_COMMAND, plat::makeWParam(IDC_ZONE_COMBO, plat::CBN_CLOSEUP), 0);
    EXPECT_TRUE(sent.empty());
    combo->setCurSel(2);
    Dlg().send(plat::WM_COMMAND, plat::makeWParam(IDC_ZONE_COMBO, plat::CBN_CLOSEUP), 0);
    EXPECT_EQ(Doc().m_nCurDevice, 2);
    ASSERT_EQ(sent.size(), 2u);
    const ndx::_CRemoteMsgHdr set = ndx::_CRemoteMsgHdr::FromBytes(sent[0].data());
    const ndx::_CRemoteMsgHdr get = ndx::_CRemoteMsgHdr::FromBytes(sent[1].data());
    EXPECT_EQ(set.Code(), NMS_SET_DEVICE);
    EXPECT_EQ(get.Code(), NMS_GET_SELECTED);
    EXPECT_EQ(ndx::CArchiveReader(std::string_view(sent[0]).substr(ndx::kRemoteHeaderSize)).Read<int32_t>(), 2);
    EXPECT_EQ(ndx::CArchiveReader(std::string_view(sent[1]).substr(ndx::kRemoteHeaderSize)).Read<int32_t>(), 2);
    // The shell answers with the zone's (empty) selection; the combo keeps the choice.
    ASSERT_TRUE(Pump([&] { return std::count(answers.begin(), answers.end(), NMS_SELECTED_FILES) > 0; }));
    EXPECT_TRUE(Doc().m_arSelected.empty());
    EXPECT_EQ(combo->getCurSel(), 2);
    EXPECT_TRUE(Doc().m_bConnected);
}

TEST_F(HandheldShell, SettingsKeepTheLinkForANewPortAndSayGoodbyeForANewAddress) {
    std::string error;
    ASSERT_TRUE(peers_.StartShell(&error)) << error;
    musctrl::Profile().writeString(musctrl::kSection, "Address", "127.0.0.1");
    musctrl::Profile().writeString(musctrl::kSection, "Port", std::to_string(FreePort()));
    StartHandheld();
    CMusCtrlDoc* before = &Doc();

    // Only the port: the same document and link; the next start-up request uses the port.
    RunSettings(*app_.m_pMainWnd, [](plat::Dialog& d) { d.setDlgItemText(IDC_SERVER_PORT, "8181"); });
    EXPECT_EQ(musctrl::Port(), "8181");
    EXPECT_EQ(&Doc(), before);
    EXPECT_TRUE(Doc().m_bConnected);
    EXPECT_EQ(musctrl::StartupUrl(musctrl::Address(), musctrl::Port()), "http://127.0.0.1:8181/RunNDX.ndx");

    // Another address: the old document says goodbye (the shell drops the client) and a new,
    // unconnected one takes its place; requests are skipped until "Connect".
    RunSettings(*app_.m_pMainWnd, [](plat::Dialog& d) { d.setDlgItemText(IDC_SERVER_NAME, "localhost"); });
    EXPECT_EQ(musctrl::Address(), "localhost");
    EXPECT_FALSE(Doc().m_bConnected);
    EXPECT_EQ(Doc().m_link.m_sAddress, "");
    std::vector<std::string> sent;
    Doc().m_fnSent = [&](const std::string& s) { sent.push_back(s); };
    Doc().GetArtists();
    EXPECT_TRUE(sent.empty());
    // "Connect" reaches the shell at the new address.
    app_.m_pMainWnd->send(plat::WM_COMMAND, plat::makeWParam(ID_FILE_CONNECT, 0), 0);
    ASSERT_TRUE(Pump([&] { return !Doc().IsConnecting(); }, 120000));
    EXPECT_TRUE(Doc().m_bConnected);
    EXPECT_EQ(Doc().m_link.m_sAddress, "localhost");
}
