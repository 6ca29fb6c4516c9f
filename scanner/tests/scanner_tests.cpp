// The scanner's dialog over a fresh recording service and the TV control it lends, on the
// virtual analogue card and virtual DVB-T and ATSC tuners: scans, the stored lists and keys,
// editing by control id, the messages of bad input and start-up failures, and live TV
// tuning what was stored.
#include <gtest/gtest.h>

#include <deque>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "ZTVTunerDlg.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/media/devices.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "plat/xml/dom_dispatch.h"
#include "tv/AutoTune.h"
#include "tv/TvPaths.h"

namespace {

using namespace plat;

std::string Recorder() {
    return std::string(NDX_STAGE_DIR) + "/Components/ZTVRec";
}

WindowHandle ServiceWindow() {
    return findWindow("", "ZTVRec");
}

bool Pump(const std::function<bool()>& done, int ms = 20000) {
    LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 5;
    return runUntil(done, o) == LoopResult::Done;
}

// Message boxes answered from a queue (Yes when it is empty), their texts kept.
struct Answers : AnswerSource {
    std::optional<int> messageBox(std::string_view text, std::string_view, uint32_t) override {
        texts.emplace_back(text);
        if (queue.empty()) return IDYES;
        int a = queue.front();
        queue.pop_front();
        return a;
    }
    std::vector<std::string> texts;
    std::deque<int> queue;
};

const int kEditIds[5] = {IDC_CHANNEL_EDIT, IDC_FIELD2, IDC_FIELD3, IDC_FIELD4, IDC_FIELD5};

class Scanner : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char arg0[] = "ztvtuner_tests";
        static char* argv[] = {arg0, nullptr};
        initUi(argc, argv);
        Register(true);
    }
    static void Register(bool on) {
        Process reg;
        ASSERT_TRUE(reg.start(Recorder(), {on ? "-regserver" : "-unregserver"}));
        ASSERT_TRUE(reg.wait(30000));
    }
    void SetUp() override {
        setAnswerSource(&answers);
        install = joinPath(dataFolder(), "install");
        makeFolders(joinPath(install, "TV"));
    }
    void TearDown() override {
        dlg.reset();
        setAnswerSource(nullptr);
        if (WindowHandle h = ServiceWindow()) {
            postMessage(h, 0x4A0, 0, 0);  // the service's quit message
            Pump([] { return ServiceWindow() == 0; });
        }
    }
    static void Devices(std::vector<MediaDevice> list) {
        makeFolders(parentPath(deviceListPath()));
        ASSERT_TRUE(writeDeviceList(deviceListPath(), list, false));
    }
    static MediaDevice AnalogCard() {
        MediaDevice d;
        d.category = DeviceCategory::VideoCapture;
        d.friendlyName = "Test Card";
        d.virtualKind = "analog";
        d.virtualOptions = {{"channels", "2,5,7"}};
        return d;
    }
    static MediaDevice DvbTuner() {
        MediaDevice d;
        d.category = DeviceCategory::Tuner;
        d.friendlyName = "Test DVB-T";
        d.virtualKind = "digital";
        d.networks = kNetworkDvbT;
        d.virtualOptions = {{"scantable", std::string(NDX_TEST_DATA) + "/dvb-t-offset.conf"}, {"rate", "31670000"}};
        return d;
    }
    static MediaDevice AtscTuner() {
        MediaDevice d;
        d.category = DeviceCategory::Tuner;
        d.friendlyName = "Test ATSC";
        d.virtualKind = "digital";
        d.networks = kNetworkAtsc;
        d.virtualOptions = {{"scantable", std::string(NDX_TEST_DATA) + "/atsc-channel14.conf"}, {"rate", "31670000"}};
        return d;
    }
    void ScanAreas(const std::string& xml) {
        ASSERT_TRUE(writeFileAtomic(joinPath(install, "TV/dvbscan.xml"), xml));
    }
    CZTVTunerDlg& Open(int device) {
        dlg = std::make_unique<CZTVTunerDlg>(device, install);
        EXPECT_TRUE(dlg->createModeless(kNoWindow));
        return *dlg;
    }
    void Click(int id) { dlg->controlAs<Button>(id)->click(); }
    ListView& List() { return *dlg->controlAs<ListView>(IDC_CHANNELS); }
    std::vector<std::string> Row(int r) {
        std::vector<std::string> out;
        for (int c = 0; c < 4; ++c) out.push_back(List().getItemText(r, c));
        return out;
    }
    void SelectRow(int r) {
        for (int i = 0; i < List().getItemCount(); ++i) List().setItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
        List().setItemState(r, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        NMHDR h{};
        h.hwndFrom = List().handle();
        h.idFrom = IDC_CHANNELS;
        h.code = NM_CLICK;
        List().notify(h);
    }
    void SelectCombo(int id, int pos) {
        dlg->controlAs<ComboBox>(id)->setCurSel(pos);
        dlg->controlAs<ComboBox>(id)->notifyCommand(CBN_SELCHANGE);
    }
    void Slide(int pos) {
        auto* s = dlg->controlAs<Slider>(IDC_FINETUNE);
        s->setPos(pos);
        sendMessage(dlg->handle(), WM_HSCROLL, TB_ENDTRACK, LParam(s->handle()));
    }
    // Fills the channel-settings dialog the next click opens, then presses OK.
    void AnswerEdit(std::vector<std::string> fields, std::vector<std::string>* shown = nullptr) {
        postMainTask([fields, shown] {
            auto* d = dynamic_cast<Dialog*>(Window::fromHandle(findWindow("", "Channel Settings")));
            ASSERT_TRUE(d);
            for (size_t i = 0; i < 5; ++i) {
                if (shown) shown->push_back(d->getDlgItemText(kEditIds[i]));
                if (i < fields.size()) d->setDlgItemText(kEditIds[i], fields[i]);
            }
            d->controlAs<Button>(IDOK)->click();
        });
    }
    void Close() {
        Click(IDCANCEL);
        EXPECT_TRUE(dlg->Closed());
        EXPECT_TRUE(Pump([] { return ServiceWindow() == 0; }));
    }
    static std::string Key(const std::string& device, const char* key) {
        xml::Document doc;
        if (!doc.load(TunerSettingsPath(device))) return "<no file>";
        xml::Node n = doc.documentElement().firstChildElement(key);
        return n ? n.text() : "<none>";
    }

    Answers answers;
    std::string install;
    std::unique_ptr<CZTVTunerDlg> dlg;
};

TEST_F(Scanner, AnalogueScanFineTuningAndReopenKeepTheListsAndLiveTvTunesTheHandSetFrequency) {
    ASSERT_NO_FATAL_FAILURE(Devices({AnalogCard()}));
    setInstallFolder(std::string(NDX_STAGE_DIR));  // the analogue channel tables
    CZTVTunerDlg& d = Open(0);
    ASSERT_FALSE(d.StartFailed()) << (answers.texts.empty() ? "" : answers.texts[0]);
    ASSERT_TRUE(d.m_pTV);
    EXPECT_TRUE(isRemoteObject(d.m_pTV.get()));
    EXPECT_NE(ServiceWindow(), 0u);
    EXPECT_EQ(d.controlAs<ComboBox>(IDC_COUNTRY)->getLBText(d.controlAs<ComboBox>(IDC_COUNTRY)->getCurSel()), "USA");
    EXPECT_EQ(d.controlAs<ComboBox>(IDC_TUNINGMODE)->getLBText(0), "Analog TV");
    EXPECT_FALSE(d.control(IDC_TYPE)->isEnabled());

    Click(IDC_AUTOTUNE);
    ASSERT_EQ(List().getItemCount(), 3);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"2", "55250000", "", "No"}));
    EXPECT_EQ(Row(1)[0], "5");
    EXPECT_EQ(Row(2)[0], "7");
    EXPECT_EQ(d.getDlgItemText(IDC_AUTOTUNE), "Auto Tune");
    EXPECT_TRUE(d.control(IDCANCEL)->isEnabled());

    // Stored at once: the auto-tune table (position = channel - 1) and Tuned_0.xml.
    const bool cable = d.m_nKeyCable != 0;
    const std::vector<uint32_t> table = ReadAutoTuneFrequencies(d.m_nKeyCountry, cable);
    ASSERT_GE(table.size(), 7u);
    EXPECT_EQ(table[1], 55250000u);
    EXPECT_EQ(table[0], 0u);
    EXPECT_NE(table[4], 0u);
    CChansArray tuned;
    ASSERT_TRUE(tuned.LoadTuned(TunedChannelsPath("Test Card", 0)));
    ASSERT_EQ(tuned.size(), 3u);
    EXPECT_EQ(tuned[0].m_nFreq, 55250000);

    // Fine tuning: 3 steps up is 30 kHz up, hand-set at once.
    SelectRow(0);
    EXPECT_TRUE(d.control(IDC_FINETUNE)->isEnabled());
    EXPECT_EQ(d.getDlgItemText(IDC_FREQ_TEXT), "55250000");
    Slide(103);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"2", "55280000", "", "Yes"}));
    EXPECT_EQ(d.getDlgItemText(IDC_FREQ_TEXT), "55280000 (30000)");
    EXPECT_TRUE(d.control(IDC_REMOVE)->isEnabled());
    auto key = RegKey::open(Hive::LocalMachine, AutoTuneKeyPath(d.m_nKeyCountry, cable));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->getDword("2"), 55280000u);
    // Back to the middle drops it; ">" and "<" step by ten.
    Click(IDC_FINE_ZERO);
    EXPECT_EQ(Row(0)[3], "No");
    EXPECT_FALSE(d.control(IDC_REMOVE)->isEnabled());
    EXPECT_FALSE(key->getDword("2"));
    SelectRow(1);
    Click(IDC_FINE_UP);
    const int32_t five = ReadAutoTuneFrequencies(d.m_nKeyCountry, cable)[4];
    EXPECT_EQ(Row(1)[1], std::to_string(five + 100000));
    // "Remove" on a found channel keeps the row, dropping the hand-set frequency only.
    Click(IDC_REMOVE);
    EXPECT_EQ(List().getItemCount(), 3);
    EXPECT_EQ(Row(1)[3], "No");
    SelectRow(0);
    Slide(103);

    // Adding a channel that is found already is refused; a bad frequency too.
    AnswerEdit({"5", "77000000"});
    Click(IDC_ADD);
    ASSERT_FALSE(answers.texts.empty());
    EXPECT_EQ(answers.texts.back(), "This channel already exists !");
    AnswerEdit({"9", "abc"});
    Click(IDC_ADD);
    EXPECT_EQ(answers.texts.back(), "Please enter the channel's frequency in Hz.");
    EXPECT_EQ(List().getItemCount(), 3);

    Close();
    EXPECT_EQ(Key("Test Card", "TunerVideoStandard"), "1");
    EXPECT_EQ(Key("Test Card", "TunerTuningSpace"), "1");
    EXPECT_EQ(Key("Test Card", "TunerMode"), "1");
    EXPECT_EQ(Key("Test Card", "StartInClientMode"), "0");
    ASSERT_TRUE(tuned.LoadTuned(TunedChannelsPath("Test Card", 0)));
    ASSERT_EQ(tuned.size(), 3u);
    EXPECT_EQ(tuned[0].m_nFreq, 55280000);
    EXPECT_EQ(tuned[0].m_nCustom, 1);

    // Reopened: the same lists.
    CZTVTunerDlg& again = Open(0);
    ASSERT_FALSE(again.StartFailed());
    ASSERT_EQ(List().getItemCount(), 3);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"2", "55280000", "", "Yes"}));
    // Reset drops every hand-set value.
    answers.queue = {IDYES};
    Click(IDC_RESET);
    EXPECT_EQ(answers.texts.back(), "Are you sure you want to reset all the changes ?");
    EXPECT_EQ(Row(0)[3], "No");
    SelectRow(0);
    Slide(103);  // hand-set again for the live check below
    Close();

    // Live TV: a control of its own, tuning by frequency, takes channel 2 at the hand-set
    // frequency from the stored table.
    xml::Document settings;
    ASSERT_TRUE(settings.loadXml("<TV><UseVMR>0</UseVMR><UseFreqs>1</UseFreqs></TV>"));
    DispatchRef dom = makeObject<xml::DomDocumentServer>(&settings);
    DispatchRef ctrl = makeObject<CZTVCtrl>();
    ASSERT_EQ(call<&IZTVCtrl::Init>(ctrl, 0, VariantBool(false), 0, dom.get()), S_OK);
    CTVCont& tv = *static_cast<CZTVCtrl*>(ctrl.get())->Controller();
    ASSERT_TRUE(tv.m_pTvTunerControl);
    int32_t v1 = 0, v2 = 0, v3 = 0;
    ASSERT_EQ(call<&IZTVCtrl::CallTunerFunc>(ctrl, 11, 1, 0, 0, &v1, &v2, &v3), S_OK);  // the country
    tv.m_pTvTunerControl->putInputType(cable ? TunerInput::Cable : TunerInput::Antenna);
    tv.LoadAutoTune();
    ASSERT_TRUE(tv.m_pCurProfile);
    EXPECT_TRUE(tv.m_pCurProfile->m_bUseFreqs);
    const int entry = FindFrequencyEntry(tv.m_aAutoTune, 2, true);
    ASSERT_GE(entry, 0);
    EXPECT_EQ(tv.m_aAutoTune[size_t(entry)].nFreq, 55280000);
    // Channels the scan found come from the table too.
    ASSERT_GE(FindFrequencyEntry(tv.m_aAutoTune, 5, true), 0);
    tv.SetTunerFrequency(5, nullptr);
    int32_t channel = 0;
    tv.m_pTvTunerControl->getChannel(&channel);
    EXPECT_EQ(channel, 5);
}

TEST_F(Scanner, DvbScanStoresTheServicesOfEveryMultiplexAndEditingRewritesTheList) {
    ASSERT_NO_FATAL_FAILURE(Devices({DvbTuner()}));
    ScanAreas(R"(<dvbscan><dvbt>
  <country name="Test Area" bandwidth="8" fromfreq="474000" tofreq="498000" freqgap="8000"/>
</dvbt></dvbscan>)");
    CZTVTunerDlg& d = Open(0);
    ASSERT_FALSE(d.StartFailed()) << (answers.texts.empty() ? "" : answers.texts[0]);
    ASSERT_EQ(d.m_nDeviceType, 4);
    const std::string name0 = d.m_sDeviceName;
    EXPECT_EQ(name0.rfind("Test DVB-T", 0), 0u) << name0;
    EXPECT_EQ(d.controlAs<ComboBox>(IDC_COUNTRY)->getLBText(0), "Test Area");
    EXPECT_EQ(d.controlAs<ComboBox>(IDC_TUNINGMODE)->getLBText(0), "Digital TV");
    EXPECT_TRUE(d.control(IDC_TYPE)->isEnabled());
    SelectCombo(IDC_TYPE, 0);  // All

    // Each tuning call may wait longer than an ordinary call is allowed to: the scan gives
    // its calls a limit of their own.
    setCallTimeout(250);
    Click(IDC_AUTOTUNE);
    setCallTimeout(kDefaultCallTimeoutMs);
    EXPECT_EQ(callTimeout(), kDefaultCallTimeoutMs);
    ASSERT_EQ(List().getItemCount(), 3) << "services found";
    EXPECT_EQ(Row(0), (std::vector<std::string>{"1  D1-4100 4164", "474000", "News One", "No"}));
    EXPECT_EQ(Row(1), (std::vector<std::string>{"1  D1-4100 4165", "474000", "News One", "No"}));
    EXPECT_EQ(Row(2), (std::vector<std::string>{"3  D3-4200 4301", "490125", "Sport Three", "No"}));

    CDTVChannelsArray stored;
    stored.LoadTuned(d.m_sDeviceName, 0);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0]->m_sId, "1-1");
    EXPECT_EQ(stored[1]->m_sId, "1-2");
    EXPECT_EQ(stored[2]->m_sId, "3-1");
    EXPECT_EQ(stored[2]->m_nFreq, 490125);
    EXPECT_EQ(stored[2]->m_nBand, 8);
    EXPECT_EQ(stored[2]->m_nNetId, 9018);
    EXPECT_EQ(stored[2]->m_nTransId, 4200);
    EXPECT_EQ(stored[2]->m_nServiceId, 4301);
    EXPECT_EQ(stored[0]->m_nType, 1);  // from the service description table

    // Add: written at once; the same service again is refused; a bad frequency too.
    std::vector<std::string> shown;
    AnswerEdit({"7", "506000", "9018", "4300", "4400"}, &shown);
    Click(IDC_ADD);
    EXPECT_EQ(shown, (std::vector<std::string>{"", "", "-1", "-1", "-1"}));
    ASSERT_EQ(List().getItemCount(), 4);
    EXPECT_EQ(Row(3), (std::vector<std::string>{"7  D7-4300 4400", "1", "", "Yes"}));
    stored.LoadTuned(d.m_sDeviceName, 0);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[3]->m_sId, "7-1");
    EXPECT_EQ(stored[3]->m_nBand, 8);
    AnswerEdit({"7", "506000", "9018", "4300", "4400"});
    Click(IDC_ADD);
    EXPECT_EQ(answers.texts.back(), "This channel already exists !");
    AnswerEdit({"8", "0", "1", "1", "1"});
    Click(IDC_ADD);
    EXPECT_EQ(answers.texts.back(), "Please enter the channel's frequency in kHz.");
    EXPECT_EQ(List().getItemCount(), 4);

    // Edit keeps the row label's form; Remove deletes the record and the row.
    SelectRow(3);
    shown.clear();
    AnswerEdit({"7", "514000", "9018", "4301", "4401"}, &shown);
    Click(IDC_EDIT);
    EXPECT_EQ(shown, (std::vector<std::string>{"7", "506000", "9018", "4300", "4400"}));
    EXPECT_EQ(Row(3)[0], "7  D7-4301 4401");
    EXPECT_EQ(Row(3)[1], "514000");
    stored.LoadTuned(d.m_sDeviceName, 0);
    EXPECT_EQ(stored[3]->m_nFreq, 514000);
    SelectRow(1);
    Click(IDC_REMOVE);
    ASSERT_EQ(List().getItemCount(), 3);
    stored.LoadTuned(d.m_sDeviceName, 0);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1]->m_sId, "3-1");
    EXPECT_EQ(Row(1)[2], "Sport Three");

    // Selecting a stored service tunes the borrowed control to it.
    SelectRow(1);
    int32_t major = 0, minor = 0, count = 0;
    std::string name;
    EXPECT_EQ(invokeByName<Variant>(d.m_pTV.get(), "GetTuneDigitalInfo", InvokeKind::Method, nullptr, &major, &minor,
                                    &count, &name),
              S_OK);
    EXPECT_EQ(name, "Sport Three");
    Close();
    EXPECT_EQ(Key(name0, "TunerMode"), "16");
    EXPECT_EQ(Key(name0, "TunerInputType"), "1");
}

TEST_F(Scanner, AnAtscTunerOffersOnlyUsaAndNumbersAddedVirtualChannelsPerMajor) {
    ASSERT_NO_FATAL_FAILURE(Devices({AtscTuner()}));
    CZTVTunerDlg& d = Open(0);
    ASSERT_FALSE(d.StartFailed());
    ASSERT_EQ(d.m_nDeviceType, 3);
    auto* country = d.controlAs<ComboBox>(IDC_COUNTRY);
    ASSERT_EQ(country->getCount(), 1);
    EXPECT_EQ(country->getLBText(0), "USA");
    EXPECT_EQ(d.getDlgItemText(IDC_TVINPUT), "Antenna");
    EXPECT_FALSE(d.control(IDC_TYPE)->isEnabled());
    EXPECT_FALSE(d.control(IDC_CARDINPUT)->isEnabled());

    std::vector<std::string> shown;
    AnswerEdit({"36", "7", "1"}, &shown);
    Click(IDC_ADD);
    EXPECT_EQ(shown, (std::vector<std::string>{"", "", "1", "-1", "-1"}));
    AnswerEdit({"36", "7", "2"});
    Click(IDC_ADD);
    AnswerEdit({"36", "7", "2"});
    Click(IDC_ADD);
    EXPECT_EQ(answers.texts.back(), "This channel already exists !");
    CDTVChannelsArray stored;
    stored.LoadTuned(d.m_sDeviceName, 0);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]->m_sId, "36-1");
    EXPECT_EQ(stored[1]->m_sId, "36-2");
    EXPECT_EQ(stored[1]->m_nMinor, 2);
    ASSERT_EQ(List().getItemCount(), 2);
    EXPECT_EQ(Row(1), (std::vector<std::string>{"36  D7-2", "1", "", "Yes"}));
    Close();
}

TEST_F(Scanner, AtscScanFindsTheVirtualChannelsOfTheMultiplexAndAStoredOneTunes) {
    ASSERT_NO_FATAL_FAILURE(Devices({AtscTuner()}));
    CZTVTunerDlg& d = Open(0);
    ASSERT_FALSE(d.StartFailed()) << (answers.texts.empty() ? "" : answers.texts[0]);
    ASSERT_EQ(d.m_nDeviceType, 3);
    ASSERT_EQ(d.getDlgItemText(IDC_TVINPUT), "Antenna");

    // Physical channels 1 to 99 on antenna: only 14 carries a multiplex, with two programs
    // under one major channel.
    Click(IDC_AUTOTUNE);
    ASSERT_EQ(List().getItemCount(), 2) << "virtual channels found";
    EXPECT_EQ(Row(0), (std::vector<std::string>{"14  D473-1", "1", "KNDX-HD", "No"}));
    EXPECT_EQ(Row(1), (std::vector<std::string>{"14  D473-2", "1", "KNDX-SD", "No"}));
    EXPECT_EQ(d.getDlgItemText(IDC_AUTOTUNE), "Auto Tune");

    CDTVChannelsArray stored;
    stored.LoadTuned(d.m_sDeviceName, 0);
    ASSERT_EQ(stored.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(stored[i]->m_sId, "14-" + std::to_string(i + 1));
        EXPECT_EQ(stored[i]->m_nNumber, 14);
        EXPECT_EQ(stored[i]->m_nMajor, 473);
        EXPECT_EQ(stored[i]->m_nMinor, int32_t(i + 1));
        EXPECT_EQ(stored[i]->m_nType, 3);  // the antenna tuning space
    }
    EXPECT_EQ(stored[1]->m_sName, "KNDX-SD");

    // Selecting a stored virtual channel tunes the borrowed control to exactly that one.
    SelectRow(1);
    int32_t major = 0, minor = 0, count = 0;
    std::string name;
    EXPECT_EQ(invokeByName<Variant>(d.m_pTV.get(), "GetTuneDigitalInfo", InvokeKind::Method, nullptr, &major, &minor,
                                    &count, &name),
              S_OK);
    EXPECT_EQ(major, 473);
    EXPECT_EQ(minor, 2);
    EXPECT_EQ(name, "KNDX-SD");
    SelectRow(0);
    name.clear();
    minor = 0;
    EXPECT_EQ(invokeByName<Variant>(d.m_pTV.get(), "GetTuneDigitalInfo", InvokeKind::Method, nullptr, &major, &minor,
                                    &count, &name),
              S_OK);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(name, "KNDX-HD");
    Close();
}

TEST_F(Scanner, StartUpFailuresShowTheirMessagesAndSaveNothing) {
    ASSERT_NO_FATAL_FAILURE(Devices({AnalogCard()}));
    removeFile(TunerSettingsPath("Test Card"));
    // No tuner at that position.
    CZTVTunerDlg& a = Open(3);
    EXPECT_TRUE(a.StartFailed());
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.texts[0], "There is no TV tuner at position 3 of the device list.");

    // No recording service to be had.
    Register(false);
    answers.texts.clear();
    CZTVTunerDlg& b = Open(0);
    EXPECT_TRUE(b.StartFailed());
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"Cannot create the TV service", "Cannot Open the TV"}));
    Pump([&] { return b.Closed(); }, 2000);
    EXPECT_TRUE(b.Closed());
    EXPECT_FALSE(fileExists(TunerSettingsPath("Test Card")));
    Register(true);
}

TEST_F(Scanner, ADvbTunerWithoutScanAreasCannotScan) {
    ASSERT_NO_FATAL_FAILURE(Devices({DvbTuner()}));
    ScanAreas("<dvbscan><dvbc><country name=\"Cable\"/></dvbc></dvbscan>");
    CZTVTunerDlg& d = Open(0);
    ASSERT_FALSE(d.StartFailed());
    EXPECT_FALSE(d.control(IDC_COUNTRY)->isEnabled());
    Click(IDC_AUTOTUNE);
    ASSERT_FALSE(answers.texts.empty());
    EXPECT_EQ(answers.texts.back(), "No DVB country information available!");
    Close();
}

TEST_F(Scanner, ClosingDuringAScanStopsItThenClosesAndARunningServiceIsReplaced) {
    ASSERT_NO_FATAL_FAILURE(Devices({AnalogCard()}));
    // A service that runs already (it could be recording) is ended at the start.
    Process old;
    ASSERT_TRUE(old.start(Recorder(), {}));
    ASSERT_TRUE(Pump([] { return ServiceWindow() != 0; }));
    CZTVTunerDlg& d = Open(0);
    ASSERT_FALSE(d.StartFailed());
    EXPECT_TRUE(old.wait(10000)) << "the running service was not ended";
    ASSERT_NE(ServiceWindow(), 0u) << "no fresh service";

    bool scanning = false;
    postMainTask([&] {
        scanning = d.m_bScanning;
        postMessage(d.handle(), WM_CLOSE, 0, 0);
    });
    Click(IDC_AUTOTUNE);
    EXPECT_TRUE(scanning);
    EXPECT_FALSE(d.m_bScanning);
    EXPECT_TRUE(d.Closed());
    EXPECT_LT(List().getItemCount(), 3);
    EXPECT_TRUE(Pump([] { return ServiceWindow() == 0; }));
    // What was found so far is stored.
    EXPECT_TRUE(fileExists(TunedChannelsPath("Test Card", 0)));
    EXPECT_EQ(Key("Test Card", "TunerMode"), "1");
}

} // namespace
