// The scanner's dialog over a fresh recording service and the TV control it lends, on the
// virtual analogue card and virtual DVB-T and ATSC tuners: scans, the stored lists and keys,
// editing by control id, the messages of bad input and start-up failures, and live TV
// tuning what was stored.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <set>
#include <tuple>
#include <map>
#include <memory>
#include <optional>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "ZTVTunerDlg.h"
#include "ndx_clockdriver.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/media/devices.h"
#include "plat/media/virtualtuner.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "plat/xml/dom_dispatch.h"
#include "plat/gfx/image.h"
#include "tv/AutoTune.h"
#include "tv/TvPaths.h"
#include "ndx_ui.h"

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
    std::optional<int> menu(const MenuRequest& request) override {
        menus.push_back(request);
        return menuChoice;
    }
    std::vector<std::string> texts;
    std::deque<int> queue;
    std::vector<MenuRequest> menus;
    int menuChoice = 0;
};

const int kEditIds[5] = {IDC_CHANNEL_EDIT, IDC_FIELD2, IDC_FIELD3, IDC_FIELD4, IDC_FIELD5};

class Scanner : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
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
        // The TV control's settle and signal waits and the virtual devices follow the
        // suite's clock, shared with the service the dialog starts and moved on faster
        // than real time for the whole case: a band is scanned in moments, and the table
        // time-outs, counted on that clock too, still see the stream at the same rate.
        ASSERT_TRUE(startTestClock(joinPath(dataFolder(), "test.clock"), clockMilliseconds()));
        clock = std::make_unique<ndx::test::ClockDriver>(kClockStepMs, kPaceLeadMs);
    }
    void TearDown() override {
        dlg.reset();
        setAnswerSource(nullptr);
        if (WindowHandle h = ServiceWindow()) {
            postMessage(h, 0x4A0, 0, 0);  // the service's quit message
            Pump([] { return ServiceWindow() == 0; });
        }
        clock.reset();
    }
    static constexpr int64_t kClockStepMs = 20;  // simulated milliseconds per real one
    // How far the clock may run ahead of the stream a virtual tuner has delivered: a busy
    // machine slows the scan rather than starving its table waits.
    static constexpr int64_t kPaceLeadMs = 1000;
    // The device list; the multiplexes of the tuners' tables between fromKHz and toKHz (the
    // frequencies the case's scan visits), and within 10 MHz of them (a tuner locks on a
    // multiplex near the frequency it is asked for), are made beforehand.
    static constexpr int64_t kNearKHz = 10000;
    // An analogue card paints its pictures on the clock, while its cases mostly wait on the
    // dialog, the service and the tuner's answers (its clock waits, a channel's settle, are
    // short): the clock runs slower for them, so the service paints fewer pictures that no
    // case looks at (measured: a tenth less processor time, no longer run).
    static constexpr int64_t kAnalogueClockStepMs = 5;
    void Devices(std::vector<MediaDevice> list, int64_t fromKHz = 0, int64_t toKHz = INT64_MAX - kNearKHz) {
        if (std::all_of(list.begin(), list.end(), [](const MediaDevice& d) { return d.virtualKind == "analog"; }))
            clock->runTo(INT64_MAX, kAnalogueClockStepMs);
        makeFolders(parentPath(deviceListPath()));
        ASSERT_TRUE(writeDeviceList(deviceListPath(), list, false));
        // The tuners' multiplexes are made (or found in the run's cache) before a scan starts:
        // at the start of a run making them takes seconds of a busy machine, which a scan's
        // wait for each multiplex's tables must not have to cover. A multiplex the scan never
        // tunes is never made: a real table holds dozens.
        for (const MediaDevice& d : list)
            for (const auto& [key, value] : d.virtualOptions) {
                if (key != "scantable") continue;
                ScanTable table;
                if (!readScanTable(value, &table)) continue;
                for (const VirtualMultiplex& m : table.multiplexes) {
                    const int64_t khz = int64_t(m.isSatellite() ? m.frequency : m.frequency / 1000);
                    if (khz >= fromKHz - kNearKHz && khz <= toKHz + kNearKHz) multiplexSegment(m);
                }
            }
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
    static MediaDevice Tuner(const char* name, unsigned networks, const std::string& table, const std::string& systems = {}) {
        MediaDevice d;
        d.category = DeviceCategory::Tuner;
        d.friendlyName = name;
        d.virtualKind = "digital";
        d.networks = networks;
        d.virtualOptions = {{"scantable", std::string(NDX_TEST_DATA) + "/" + table}, {"rate", "31670000"}};
        if (!systems.empty()) d.virtualOptions.push_back({"systems", systems});
        return d;
    }
    // The multiplex frequencies of the stored list, each with its count of services.
    std::map<int32_t, int> StoredMultiplexes() {
        CDTVChannelsArray stored;
        stored.LoadTuned(dlg->m_sDeviceName, 0);
        std::map<int32_t, int> out;
        for (size_t i = 0; i < stored.size(); ++i) ++out[stored[i]->m_nFreq];
        return out;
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
    // Fills the channel-settings dialog the next click opens, then presses OK: from inside
    // its modal loop once it shows (a task the loop runs before the dialog exists looks
    // again a moment later, so the dialog is never left open with nobody to close it).
    void AnswerEdit(std::vector<std::string> fields, std::vector<std::string>* shown = nullptr) {
        auto step = std::make_shared<std::function<void()>>();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        *step = [fields, shown, step, giveUp] {
            auto* d = dynamic_cast<Dialog*>(Window::fromHandle(findWindow("", "Channel Settings")));
            if (!d) {
                if (std::chrono::steady_clock::now() < giveUp) QTimer::singleShot(20, [step] { (*step)(); });
                else ADD_FAILURE() << "the Channel Settings dialog never opened";
                return;
            }
            for (size_t i = 0; i < 5; ++i) {
                if (shown) shown->push_back(d->getDlgItemText(kEditIds[i]));
                if (i < fields.size()) d->setDlgItemText(kEditIds[i], fields[i]);
            }
            d->controlAs<Button>(IDOK)->click();
            *step = nullptr;
        };
        postMainTask([step] { (*step)(); });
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
    std::unique_ptr<ndx::test::ClockDriver> clock;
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
    // On a channel without one it does nothing.
    d.OnRemove();
    EXPECT_EQ(List().getItemCount(), 3);
    // A frequency set by hand 25 kHz above the found one puts the slider at 102.
    AnswerEdit({"5", std::to_string(five + 25000)});
    Click(IDC_EDIT);
    EXPECT_EQ(Row(1)[3], "Yes");
    EXPECT_EQ(d.controlAs<Slider>(IDC_FINETUNE)->getPos(), 102);
    EXPECT_EQ(d.getDlgItemText(IDC_FREQ_TEXT), std::to_string(five + 25000) + " (20000)");
    d.OnRemove();
    EXPECT_EQ(Row(1)[3], "No");
    // Selecting a row tunes the control to its channel; with a tune profile that tunes by
    // frequency the control stays where it is.
    auto channelNow = [&] {
        int32_t v1 = 0, v2 = 0, v3 = 0;
        invokeByName<Variant>(d.m_pTV.get(), "CallTunerFunc", InvokeKind::Method, nullptr, int32_t(9), int32_t(0),
                              int32_t(0), int32_t(0), &v1, &v2, &v3);
        return v1;
    };
    SelectRow(2);
    EXPECT_EQ(channelNow(), 7);
    ASSERT_TRUE(d.m_pSettings && d.m_pSettings->GetCurProfile());
    d.m_pSettings->GetCurProfile()->m_bUseFreqs = true;
    SelectRow(1);
    EXPECT_EQ(channelNow(), 7);
    d.m_pSettings->GetCurProfile()->m_bUseFreqs = false;
    // A key in the list tunes the row the key moved the selection to.
    SelectRow(0);
    ASSERT_EQ(channelNow(), 2);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(List().face(), &down);
    // The tuning follows the key's selection change through the dialog's messages: a limit
    // for a loaded machine (the wait ends with the tuning).
    EXPECT_TRUE(Pump([&] { return channelNow() == 5; }, 60000));
    EXPECT_EQ(List().getNextItem(-1, LVNI_SELECTED), 1);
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
    // Channel 2 at its hand-set frequency, 30 kHz above the table's, still with its station.
    tv.SetTunerFrequency(2, nullptr);
    int32_t hz = 0, signal = 0;
    tv.m_pTvTunerControl->getVideoFrequency(&hz);
    tv.m_pTvTunerControl->getChannel(&channel);
    tv.m_pTvTunerControl->signalPresent(&signal);
    EXPECT_EQ(hz, 55280000);
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(signal, 1);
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
    Pump([&] { return b.Closed(); }, 60000);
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

TEST_F(Scanner, TheTypeFilterKeepsRadioOrTelevisionAndAlwaysTheUntypedServices) {
    ASSERT_NO_FATAL_FAILURE(Devices({Tuner("Test DVB-T", kNetworkDvbT, "dvb-t-radio.conf")}));
    ScanAreas(R"(<dvbscan><dvbt>
  <country name="One Multiplex" bandwidth="8" fromfreq="474000" tofreq="474000" freqgap="8000"/>
</dvbt></dvbscan>)");
    CZTVTunerDlg& d = Open(0);
    ASSERT_FALSE(d.StartFailed()) << (answers.texts.empty() ? "" : answers.texts[0]);
    struct Case {
        int type;  // position in the "Type" list
        std::vector<std::string> names;
        std::vector<int32_t> types;  // -1: the service table gives none
    } cases[] = {
        {2, {"Radio Two", "Data Three"}, {2, -1}},   // Radio
        {1, {"News One", "Data Three"}, {1, -1}},    // TV
        {0, {"News One", "Radio Two", "Data Three"}, {1, 2, -1}},  // All
    };
    for (const Case& c : cases) {
        SelectCombo(IDC_TYPE, c.type);
        Click(IDC_AUTOTUNE);
        ASSERT_EQ(List().getItemCount(), int(c.names.size())) << "type " << c.type;
        CDTVChannelsArray stored;
        stored.LoadTuned(d.m_sDeviceName, 0);
        ASSERT_EQ(stored.size(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(Row(int(i))[2], c.names[i]);
            EXPECT_EQ(stored[i]->m_sName, c.names[i]);
            EXPECT_EQ(stored[i]->m_nType, c.types[i]) << c.names[i];
        }
    }
    Close();
}

// Crystal Palace's real multiplexes over the UK raster with the +-125 kHz retries: two lie
// 167 kHz below the raster; the virtual tuner locks within 60 kHz, so only the retry finds
// them. Every multiplex carries the two services the virtual tuner makes up.
class CrystalPalace : public Scanner {
protected:
    std::map<int32_t, int> Scan(const std::string& systems) {
        EXPECT_NO_FATAL_FAILURE(Devices({Tuner("Test DVB-T", kNetworkDvbT, "uk-CrystalPalace", systems)}));
        ScanAreas(R"(<dvbscan><dvbt>
  <country name="United Kingdom" bandwidth="8" fromfreq="474000" tofreq="858000" freqgap="8000" gapmore="125" gapless="125"/>
</dvbt></dvbscan>)");
        CZTVTunerDlg& d = Open(0);
        EXPECT_FALSE(d.StartFailed()) << (answers.texts.empty() ? "" : answers.texts[0]);
        if (d.StartFailed()) return {};
        SelectCombo(IDC_TYPE, 0);  // All
        Click(IDC_AUTOTUNE);
        std::map<int32_t, int> found = StoredMultiplexes();
        EXPECT_EQ(List().getItemCount(), int(2 * found.size()));
        Close();
        return found;
    }
};

TEST_F(CrystalPalace, ADvbTTunerFindsEachDvbTMultiplexOnceOffsetOnesIncluded) {
    const std::map<int32_t, int> found = Scan("DVBT");
    EXPECT_EQ(found, (std::map<int32_t, int>{
                         {482000, 2}, {490000, 2}, {506000, 2}, {514000, 2}, {529875, 2}, {586000, 2}}));
}

TEST_F(CrystalPalace, ATunerThatDeclaresDvbT2FindsTheDvbT2MultiplexesToo) {
    const std::map<int32_t, int> found = Scan("DVBT,DVBT2");
    EXPECT_EQ(found, (std::map<int32_t, int>{{482000, 2}, {490000, 2}, {506000, 2}, {514000, 2}, {529875, 2},
                                             {545875, 2}, {586000, 2}, {746000, 2}, {754000, 2}}));
}

TEST_F(Scanner, ADvbCTunerFindsEachCableMultiplexOnce) {
    ASSERT_NO_FATAL_FAILURE(
        Devices({Tuner("Test DVB-C", kNetworkDvbC, "de-Kabel_Deutschland-Hannover", "DVBC/ANNEX_A")}, 306000, 402000));
    ScanAreas(R"(<dvbscan><dvbc>
  <country name="Hannover" bandwidth="8" fromfreq="306000" tofreq="402000" freqgap="8000"/>
</dvbc></dvbscan>)");
    CZTVTunerDlg& d = Open(0);
    ASSERT_FALSE(d.StartFailed()) << (answers.texts.empty() ? "" : answers.texts[0]);
    ASSERT_EQ(d.m_nDeviceType, 6);
    EXPECT_EQ(d.controlAs<ComboBox>(IDC_COUNTRY)->getLBText(0), "Hannover");
    SelectCombo(IDC_TYPE, 0);
    Click(IDC_AUTOTUNE);
    std::map<int32_t, int> want;
    for (int32_t f : {330000, 338000, 346000, 354000, 362000, 370000, 378000, 386000, 394000, 402000}) want[f] = 2;
    EXPECT_EQ(StoredMultiplexes(), want);
    EXPECT_EQ(List().getItemCount(), 20);
    Close();
}

TEST_F(Scanner, AnFmScanListsItsStationsInTheTunedListWithoutAnAutoTuneTable) {
    MediaDevice card = AnalogCard();
    card.friendlyName = "Radio Card";
    card.virtualOptions.push_back({"fm", "95800000,101100000"});
    ASSERT_NO_FATAL_FAILURE(Devices({card}));
    setInstallFolder(std::string(NDX_STAGE_DIR));
    CZTVTunerDlg& d = Open(0);
    ASSERT_FALSE(d.StartFailed()) << (answers.texts.empty() ? "" : answers.texts[0]);
    auto* mode = d.controlAs<ComboBox>(IDC_TUNINGMODE);
    ASSERT_EQ(mode->getCount(), 2);
    EXPECT_TRUE(mode->isEnabled());
    ASSERT_EQ(mode->getLBText(1), "FM Radio");
    const bool cable = d.m_nKeyCable != 0;
    const size_t tableBefore = ReadAutoTuneFrequencies(d.m_nKeyCountry, cable).size();
    SelectCombo(IDC_TUNINGMODE, 1);

    // 87.5 to 108 MHz in 200 steps of 102.5 kHz: the stations are found at the steps
    // within 50 kHz of them.
    Click(IDC_AUTOTUNE);
    ASSERT_EQ(List().getItemCount(), 2);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"95.80 Mhz", "95802500", "", "No"}));
    EXPECT_EQ(Row(1), (std::vector<std::string>{"101.13 Mhz", "101132500", "", "No"}));
    CChansArray tuned;
    ASSERT_TRUE(tuned.LoadTuned(TunedChannelsPath("Radio Card", 0)));
    ASSERT_EQ(tuned.size(), 2u);
    EXPECT_EQ(tuned[0].m_nNumber, 95802500);
    EXPECT_EQ(tuned[1].m_nFreq, 101132500);
    // No table of twenty million positions: the stored one is as it was.
    EXPECT_EQ(ReadAutoTuneFrequencies(d.m_nKeyCountry, cable).size(), tableBefore);
    Close();
    EXPECT_EQ(Key("Radio Card", "TunerMode"), "2");
}

TEST_F(Scanner, DeviceIndexEightStartsTheControlInClientMode) {
    std::vector<MediaDevice> cards;
    for (int i = 0; i < 9; ++i) {
        MediaDevice c = AnalogCard();
        c.friendlyName = "Card " + std::to_string(i);
        cards.push_back(c);
    }
    ASSERT_NO_FATAL_FAILURE(Devices(cards));
    removeFile(TunerSettingsPath("Card 8"));
    CZTVTunerDlg& d = Open(8);
    ASSERT_FALSE(d.StartFailed()) << (answers.texts.empty() ? "" : answers.texts[0]);
    EXPECT_EQ(d.m_sDeviceName, "Card 8");
    EXPECT_EQ(Key("Card 8", "StartInClientMode"), "1") << "saved at once";
    Close();
    EXPECT_EQ(Key("Card 8", "StartInClientMode"), "1");
    EXPECT_EQ(Key("Card 8", "UseVMR"), "1");
}

TEST_F(Scanner, AboutBoxIconBusyCursorAndTheStatusLineColours) {
    ASSERT_NO_FATAL_FAILURE(Devices({AnalogCard()}));
    setInstallFolder(std::string(NDX_STAGE_DIR));
    CZTVTunerDlg& d = Open(0);
    ASSERT_FALSE(d.StartFailed());
    EXPECT_FALSE(WaitCursor::shown());
    EXPECT_FALSE(d.icon(true).isNull());
    EXPECT_FALSE(d.icon(false).isNull());
    EXPECT_EQ(d.icon(false).width(), 16);

    // The system menu ends with a separator and the About entry (command 0x10), which opens
    // the About box.
    const auto& items = d.systemMenu().items();
    ASSERT_GE(items.size(), 2u);
    EXPECT_TRUE(items[items.size() - 2].flags & MF_SEPARATOR);
    EXPECT_EQ(items.back().id, IDM_ABOUTBOX);
    EXPECT_EQ(items.back().text, "&About ZTVTuner...");
    std::vector<std::string> about;
    postMainTask([&about] {
        auto* a = dynamic_cast<Dialog*>(Window::fromHandle(findWindow("", "About ZTVTuner")));
        if (!a) return;
        about.push_back(a->getDlgItemText(IDC_ABOUT_TEXT));
        about.push_back(a->getDlgItemText(IDOK));
        about.push_back(a->control(IDC_ABOUT_ICON) ? "icon" : "");
        a->controlAs<Button>(IDOK)->click();
    });
    answers.menuChoice = IDM_ABOUTBOX;
    EXPECT_EQ(d.trackSystemMenu({0, 0}), IDM_ABOUTBOX);
    EXPECT_EQ(about, (std::vector<std::string>{"ZTVTuner Version 1.0", "OK", "icon"}));
    EXPECT_EQ(findWindow("", "About ZTVTuner"), 0u);

    // During a scan: the busy cursor and the status line.
    d.show(SW_SHOW);
    bool busy = false, shown = false;
    postMainTask([&] {
        busy = WaitCursor::shown();
        shown = d.control(IDC_STATUS)->isVisible();
    });
    Click(IDC_AUTOTUNE);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(WaitCursor::shown());
    EXPECT_FALSE(d.control(IDC_STATUS)->isVisible());

    // The status line as the scan shows it: black text on white.
    d.control(IDC_STATUS)->show(SW_SHOW);
    d.setDlgItemText(IDC_STATUS, "Tuning Channel 88");
    const Image line = d.control(IDC_STATUS)->snapshot();
    ASSERT_FALSE(line.isNull());
    EXPECT_EQ(line.colorAt(1, 1), rgb(255, 255, 255));
    int dark = 0;
    for (int y = 0; y < line.height(); ++y)
        for (int x = 0; x < line.width(); ++x) {
            const Color c = line.colorAt(x, y);
            dark += redOf(c) < 64 && greenOf(c) < 64 && blueOf(c) < 64;
        }
    EXPECT_GT(dark, 10) << "the text is drawn in black";
    d.control(IDC_STATUS)->show(SW_HIDE);
    Close();
}

// The real Goulburn table: named services, channels listed under two service ids, radio.
TEST_F(Scanner, AGoulburnScanStoresExactlyTheTablesServices) {
    ASSERT_NO_FATAL_FAILURE(Devices({Tuner("Test DVB-T", kNetworkDvbT, "au-Goulburn-Rocky_Hill")}, 613500, 641500));
    ScanAreas(R"(<dvbscan><dvbt>
  <country name="Goulburn" bandwidth="7" fromfreq="613500" tofreq="641500" freqgap="7000" gapmore="125" gapless="125"/>
</dvbt></dvbscan>)");
    CZTVTunerDlg& d = Open(0);
    ASSERT_FALSE(d.StartFailed()) << (answers.texts.empty() ? "" : answers.texts[0]);
    SelectCombo(IDC_TYPE, 0);  // All
    Click(IDC_AUTOTUNE);

    // (frequency, service id, name) of every service of the file.
    std::ifstream in(std::string(NDX_TEST_DATA) + "/au-Goulburn-Rocky_Hill");
    std::set<std::tuple<int32_t, int32_t, std::string>> want;
    std::set<int32_t> radio;
    std::string line, name;
    int32_t sid = 0;
    bool video = false;
    auto flush = [&](int32_t freq) {
        want.insert({freq, sid, name});
        if (!video) radio.insert(sid);
    };
    for (int32_t freq = 0; std::getline(in, line);) {
        const std::string l = trim(line);
        if (l.empty() || l[0] == '#') continue;
        if (l[0] == '[') {
            name = l.substr(1, l.size() - 2);
            video = false;
        } else if (l.rfind("SERVICE_ID", 0) == 0) {
            sid = std::stoi(l.substr(l.find('=') + 1));
        } else if (l.rfind("VIDEO_PID", 0) == 0) {
            video = true;
        } else if (l.rfind("FREQUENCY", 0) == 0) {
            freq = int32_t(std::stoll(l.substr(l.find('=') + 1)) / 1000);
        } else if (l.rfind("DELIVERY_SYSTEM", 0) == 0) {
            flush(freq);  // the last key of each section
        }
    }
    ASSERT_EQ(want.size(), 39u);

    CDTVChannelsArray stored;
    stored.LoadTuned(d.m_sDeviceName, 0);
    ASSERT_EQ(stored.size(), want.size());
    ASSERT_EQ(List().getItemCount(), int(want.size()));
    std::set<std::tuple<int32_t, int32_t, std::string>> got;
    std::set<std::string> ids;
    std::map<int32_t, int32_t> transport;  // frequency -> stream id
    for (size_t i = 0; i < stored.size(); ++i) {
        const CDgChan& c = *stored[i];
        got.insert({c.m_nFreq, c.m_nServiceId, c.m_sName});
        ids.insert(c.m_sId);
        EXPECT_EQ(c.m_nBand, 7);
        EXPECT_EQ(c.m_nNetId, 1);
        EXPECT_EQ(c.m_nType, radio.count(c.m_nServiceId) ? 2 : 1) << c.m_sName;
        if (!transport.count(c.m_nFreq)) transport[c.m_nFreq] = c.m_nTransId;
        EXPECT_EQ(c.m_nTransId, transport[c.m_nFreq]);
        EXPECT_EQ(c.m_sId, std::to_string(c.m_nNumber) + "-" + c.m_sId.substr(c.m_sId.find('-') + 1));
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(ids.size(), want.size()) << "every service has an id of its own";
    EXPECT_EQ(transport.size(), 5u);
    Close();
}

// ---- real scan tables ------------------------------------------------------------------------

// One real table per system, scanned over the part of its range that holds what the case
// shows; the stored list is exactly the table's transponders and services there.
struct RealTable {
    const char* name;
    const char* file;
    unsigned networks;
    const char* systems;
    const char* section;  // dvbt, dvbc, dvbs
    int32_t from, to, gap;
};
void PrintTo(const RealTable& t, std::ostream* os) { *os << t.name; }

class RealTables : public Scanner, public ::testing::WithParamInterface<RealTable> {};

TEST_P(RealTables, TheScanStoresExactlyTheTablesTranspondersAndServices) {
    const RealTable& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Devices({Tuner("Test Tuner", c.networks, c.file, c.systems)}, c.from, c.to));
    ScanAreas(strprintf("<dvbscan><%s><country name=\"Area\" bandwidth=\"8\" fromfreq=\"%d\" tofreq=\"%d\" freqgap=\"%d\" "
                        "gapmore=\"0\" gapless=\"0\"/></%s></dvbscan>",
                        c.section, c.from, c.to, c.gap, c.section));
    CZTVTunerDlg& d = Open(0);
    ASSERT_FALSE(d.StartFailed()) << (answers.texts.empty() ? "" : answers.texts[0]);
    SelectCombo(IDC_TYPE, 0);  // All
    Click(IDC_AUTOTUNE);
    EXPECT_TRUE(answers.texts.empty()) << answers.texts[0];

    // (frequency kHz, polarisation, service id, name) of the table's services in the range.
    ScanTable table;
    ASSERT_TRUE(readScanTable(std::string(NDX_TEST_DATA) + "/" + c.file, &table));
    std::set<std::tuple<int32_t, int32_t, int32_t, std::string>> want;
    for (const auto& m : table.multiplexes) {
        const int32_t khz = int32_t(m.isSatellite() ? m.frequency : m.frequency / 1000);
        if (khz < c.from || khz > c.to) continue;
        for (const auto& s : m.effectiveServices())
            want.insert({khz, m.polarisation > 0 ? m.polarisation : -1, s.serviceId, s.name});
    }
    ASSERT_FALSE(want.empty());
    CDTVChannelsArray stored;
    stored.LoadTuned(d.m_sDeviceName, 0);
    std::set<std::tuple<int32_t, int32_t, int32_t, std::string>> got;
    std::set<std::string> ids;
    for (size_t i = 0; i < stored.size(); ++i) {
        const CDgChan& ch = *stored[i];
        got.insert({ch.m_nFreq, ch.m_nPolar, ch.m_nServiceId, ch.m_sName});
        ids.insert(ch.m_sId);
    }
    EXPECT_EQ(stored.size(), want.size());
    EXPECT_EQ(got, want);
    EXPECT_EQ(ids.size(), stored.size()) << "every service has an id of its own";
    EXPECT_EQ(List().getItemCount(), int(want.size()));
    // Names outside ASCII reach the file whole (as the file's encoding writes them).
    const std::string file = joinPath(parentPath(TunerSettingsPath(d.m_sDeviceName)), "Tuned_0.xml");
    for (const auto& w : want) {
        xml::Document doc;
        ASSERT_TRUE(doc.load(file));
        bool named = false;
        for (xml::Node n = doc.documentElement().firstChildElement("Channel"); n; n = n.nextSiblingElement("Channel"))
            named = named || n.attributeOr("name") == std::get<3>(w);
        EXPECT_TRUE(named) << std::get<3>(w);
    }
    Close();
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RealTables,
    ::testing::Values(
        // ARAGON HD on PIDs 32-35 (626 MHz), and "RNE Aragón", written in ISO-8859-1 (674 MHz).
        RealTable{"Zaragoza", "es-Zaragoza", kNetworkDvbT, "", "dvbt", 626000, 674000, 48000},
        RealTable{"Innsbruck", "at-Innsbruck", kNetworkDvbC, "DVBC/ANNEX_A", "dvbc", 442000, 490000, 8000},
        // Both polarisations of 11225 and 11265 MHz, each with its symbol rate and system.
        RealTable{"Astra", "Astra-28.2E", kNetworkDvbS, "", "dvbs", 11225000, 11265000, 20000},
        RealTable{"Names", "dvb-t-names.conf", kNetworkDvbT, "", "dvbt", 522000, 522000, 8000}),
    [](const ::testing::TestParamInfo<RealTable>& i) { return std::string(i.param.name); });

TEST_F(Scanner, ATableTheTunerCannotUseIsNamedAndAScanThatFindsNothingSaysSo) {
    const std::string bad = joinPath(dataFolder(), "reserved.conf");
    ASSERT_TRUE(writeFileAtomic(bad, "[Bad]\nDELIVERY_SYSTEM = DVBT\nFREQUENCY = 474000000\nSERVICE_ID = 9\n"
                                     "VIDEO_PID = 0x101\nAUDIO_PID = 0x1FFF\n"));
    makeFolders(joinPath(dataFolder(), "Logs"));
    MediaDevice refused = Tuner("Test DVB-T", kNetworkDvbT, "es-Zaragoza");
    refused.virtualOptions[0].second = bad;
    ASSERT_NO_FATAL_FAILURE(Devices({refused}));
    ScanAreas(R"(<dvbscan><dvbt><country name="Area" fromfreq="474000" tofreq="482000" freqgap="8000"/></dvbt></dvbscan>)");
    CZTVTunerDlg& d = Open(0);
    ASSERT_FALSE(d.StartFailed()) << (answers.texts.empty() ? "" : answers.texts[0]);
    Click(IDC_AUTOTUNE);
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_NE(answers.texts[0].find("This tuner cannot scan: the scan table " + bad + " cannot be used: "),
              std::string::npos) << answers.texts[0];
    EXPECT_NE(answers.texts[0].find("service 9 (\"Bad\"): PID 0x1FFF is reserved"), std::string::npos) << answers.texts[0];
    const auto log = readFile(joinPath(dataFolder(), "Logs/ZTVTuner.log"));
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("PID 0x1FFF is reserved"), std::string::npos);
    Close();

    // A usable table over a range where nothing sends.
    answers.texts.clear();
    ASSERT_NO_FATAL_FAILURE(Devices({Tuner("Test DVB-T", kNetworkDvbT, "es-Zaragoza")}, 400000, 408000));
    ScanAreas(R"(<dvbscan><dvbt><country name="Area" fromfreq="400000" tofreq="408000" freqgap="8000"/></dvbt></dvbscan>)");
    Open(0);
    Click(IDC_AUTOTUNE);
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.texts[0], "No channel was found.");
    Close();
}

} // namespace
