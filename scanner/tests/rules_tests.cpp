// The scanner's rules without a tuner: row labels, scanned records, the scan table, the
// country list and the analogue auto-tune table.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CountryTable.h"
#include "DVBScanTable.h"
#include "ScanRows.h"
#include "ZTVTunerDlg.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "tv/AutoTune.h"
#include "ndx_ui.h"

namespace {

// The stream is a temporary, so the file is flushed and closed by the end of that statement,
// before a caller hands the path to a reader. A file left under the same name by an earlier run is
// overwritten.
std::string WriteTemp(const std::string& name, const std::string& text) {
    plat::makeFolders(plat::dataFolder());
    const std::string path = plat::joinPath(plat::dataFolder(), name);
    std::ofstream(path) << text;
    return path;
}

// A small value is shown as a plain channel number, a large one as hertz divided by a million with
// two decimals: 87602500 is 87.6025 and shows as 87.60. Digital labels begin with the number
// passed last and two spaces. ATSC then shows major-minor, while DVB repeats that number before
// the transport id and adds the service id.
TEST(ScanRows, LabelsOfAnalogueAndDigitalRows) {
    EXPECT_EQ(AnalogLabel(5), "5");
    EXPECT_EQ(AnalogLabel(87500000), "87.50 Mhz");
    EXPECT_EQ(AnalogLabel(87602500), "87.60 Mhz");
    CDgChan atsc;
    atsc.m_nMajor = 7;
    atsc.m_nMinor = 1;
    EXPECT_EQ(DigitalLabel(kTypeATSC, atsc, 57), "57  D7-1");
    CDgChan dvb;
    dvb.m_nTransId = 1025;
    dvb.m_nServiceId = 28106;
    EXPECT_EQ(DigitalLabel(kTypeDVBT, dvb, 3), "3  D3-1025 28106");
}

// The channel-settings dialog by the tuner's kind: which fields and labels it shows, their
// texts, the read-only channel, and what OK hands back.
TEST(EditChannel, FieldsAndLabelsOfEachKindOfTuner) {
    ASSERT_TRUE(ndx::test::ensureUi());
    struct Case {
        int32_t mode;
        bool readOnly;
        const char* freqLabel;
        const char* label3;
        std::vector<int> shown, hidden;
    };
    // The nine controls whose visibility depends on the mode. Each case splits them between shown
    // and hidden, so a control that is left in the wrong state fails whichever way it is wrong.
    const std::vector<int> all = {IDC_FIELD3, IDC_FIELD4, IDC_FIELD5, IDC_LABEL3, IDC_LABEL4,
                                  IDC_LABEL5, IDC_NOTE3, IDC_NOTE4, IDC_NOTE5};
    // The analogue case expects a text for the third label although that label is hidden: the text
    // is checked apart from visibility.
    const Case cases[] = {
        {kTypeAnalog, true, "Frequency:", "Subchannel:", {}, all},
        {kTypeATSC, false, "Digital Channel:", "Subchannel:", {IDC_FIELD3, IDC_LABEL3, IDC_NOTE3},
         {IDC_FIELD4, IDC_FIELD5, IDC_LABEL4, IDC_LABEL5, IDC_NOTE4, IDC_NOTE5}},
        {kTypeDVBT, false, "Frequency:", "Network ID:", all, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CEditChannel dlg(c.mode);
        dlg.m_sField[0] = "36";
        dlg.m_sField[1] = "7";
        dlg.m_bReadOnlyChannel = c.readOnly;
        bool looked = false;
        // DoModal blocks until the dialog ends, so the checks are queued before it and run inside
        // its loop. The task's last act is the click on OK, without which DoModal would not
        // return. Capturing by reference works because the dialog, the case and the flag all
        // outlive that call.
        plat::postMainTask([&] {
            looked = true;
            EXPECT_EQ(dlg.getDlgItemText(IDC_CHANNEL_EDIT), "36");
            EXPECT_EQ(dlg.control(IDC_CHANNEL_EDIT)->isEnabled(), !c.readOnly);
            EXPECT_EQ(dlg.getDlgItemText(IDC_STATUS), c.freqLabel);
            EXPECT_EQ(dlg.getDlgItemText(IDC_LABEL3), c.label3);
            for (int id : c.shown) EXPECT_TRUE(dlg.control(id)->isVisible()) << id;
            for (int id : c.hidden) EXPECT_FALSE(dlg.control(id)->isVisible()) << id;
            // Typed over the initial "7", so the check after DoModal can tell a text read back
            // from the control from one that was merely left in the field.
            dlg.setDlgItemText(IDC_FIELD2, "abc");
            dlg.controlAs<plat::Button>(plat::IDOK)->click();
        });
        EXPECT_EQ(dlg.DoModal(plat::kNoWindow), plat::IDOK);
        // Without this, a task that never ran would leave its expectations unchecked and
        // unnoticed.
        EXPECT_TRUE(looked);
        EXPECT_EQ(dlg.m_sField[1], "abc");
    }
}

TEST(ScanRows, TypeFilterKeepsUntypedServicesAndTheChosenType) {
    // Filter 0 keeps every type, and a service of type 0 passes any filter. Otherwise the two must
    // be equal: type 12 fails filter 1 and passes filter 12.
    struct Case {
        int32_t type;
        int32_t filter;
        bool kept;
    } cases[] = {{1, 0, true}, {1, 1, true}, {1, 2, false}, {2, 2, true}, {0, 2, true}, {12, 1, false}, {12, 12, true}};
    for (const Case& c : cases) {
        CScannedService s;
        s.nNetId = 4116;
        s.nTransId = 1025;
        // The type sits in the upper 16 bits and the service id in the lower ones: type 1 gives
        // 65536 + 28106 = 93642. The record must hand back 28106 alone, with the type split off.
        s.nServiceWord = c.type << 16 | 28106;
        s.sName = "One";
        auto rec = MakeDVBRecord(s, 3, 2, 177500, 7, c.filter);
        ASSERT_EQ(bool(rec), c.kept) << c.type << " " << c.filter;
        // A filtered service gives an empty result, which must not be dereferenced below.
        if (!rec) continue;
        EXPECT_EQ(rec->m_sId, "3-2");
        EXPECT_EQ(rec->m_nServiceId, 28106);
        EXPECT_EQ(rec->m_nNetId, 4116);
        // An unknown type is stored as -1, not as the 0 it arrives with.
        EXPECT_EQ(rec->m_nType, c.type ? c.type : -1);
    }
}

TEST(ScanRows, ServiceTypesOfAServiceDescriptionSection) {
    // Two services: 0x0401 television, 0x0402 radio; a third without a service descriptor.
    std::vector<uint8_t> s = {0x42, 0xF0, 0, 0x04, 0x01, 0xC1, 0, 0, 0x23, 0x28, 0xFF};
    // Appends one entry of the service loop: the id, a flags byte, then a 12-bit descriptor length
    // split over two bytes. The descriptor, tag 0x48, holds the type and two zero lengths for
    // empty provider and service names. A negative type leaves the descriptor out, so the entry is
    // 5 bytes instead of 10.
    auto service = [&](uint16_t sid, int type) {
        s.insert(s.end(), {uint8_t(sid >> 8), uint8_t(sid), 0xFC});
        std::vector<uint8_t> d;
        if (type >= 0) d = {0x48, 3, uint8_t(type), 0, 0};
        s.insert(s.end(), {uint8_t(0x80 | (d.size() >> 8)), uint8_t(d.size())});
        s.insert(s.end(), d.begin(), d.end());
    };
    service(0x0401, 1);
    service(0x0402, 2);
    service(0x0403, -1);
    // Room for the CRC that ends a section; it must be added before the length is set, because the
    // length counts it.
    s.insert(s.end(), {0, 0, 0, 0});
    // The section length counts what follows its own field, hence minus 3. Here 11 header bytes,
    // entries of 10, 10 and 5, and 4 for the CRC make 40, so 37 is stored. It fits one byte, so
    // the upper length bits in the byte before stay zero.
    s[2] = uint8_t(s.size() - 3);
    auto types = ServiceTypesFromSdt(s);
    // The service without a descriptor is absent from the map, not present with type 0.
    EXPECT_EQ(types, (std::map<int32_t, int32_t>{{0x0401, 1}, {0x0402, 2}}));
    // Input too short for a section header gives an empty map.
    EXPECT_TRUE(ServiceTypesFromSdt({0x00, 0x01}).empty());
}

TEST(DVBScanTable, AreasOfTheTunersSystemWithDefaults) {
    // Five dvbt entries give four areas, since the one without a name is dropped. The others keep
    // their order in the file, which the indexes below rely on.
    const std::string path = WriteTemp("dvbscan.xml", R"(<dvbscan>
  <dvbt>
    <country name="Defaults"/>
    <country bandwidth="8"/>
    <country name="UK" bandwidth="8" fromfreq="474000" tofreq="858000" freqgap="8000" gapmore="0" gapless="167">
      <channel frequency="490000"/><channel/><channel frequency="506000"/>
    </country>
    <country name="UK"/>
    <country name="Loop" freqgap="0"/>
  </dvbt>
  <dvbc><country name="Cable" bandwidth="8" fromfreq="114000"/></dvbc>
</dvbscan>)");
    CDVBCountries t;
    ReadDVBScanTable(path, kTypeDVBT, t);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0]->m_sName, "Defaults");
    // An area with only a name takes every default: 7 MHz wide, 177500 to 816500 in steps of 7000.
    EXPECT_EQ(t[0]->m_nBandwidth, 7);
    EXPECT_EQ(t[0]->m_nFromFreq, 177500);
    EXPECT_EQ(t[0]->m_nToFreq, 816500);
    EXPECT_EQ(t[0]->m_nFreqGap, 7000);
    EXPECT_EQ(t[0]->m_nGapMore, 125);
    EXPECT_EQ(t[0]->m_nGapLess, 125);
    EXPECT_EQ(t[1]->m_nFreqGap, 8000);
    // A written zero is kept here, so a missing attribute and a zero one differ for this field,
    // unlike the frequency step of the last area.
    EXPECT_EQ(t[1]->m_nGapMore, 0);
    EXPECT_EQ(t[1]->m_nGapLess, 167);
    // The channel element without a frequency is skipped and does not become a zero entry.
    EXPECT_EQ(t[1]->m_aFrequencies, (std::vector<int32_t>{490000, 506000}));
    EXPECT_EQ(t[2]->m_sName, "UK");  // the same name twice: two areas
    EXPECT_EQ(t[3]->m_nFreqGap, 7000);  // a step that never advances takes the default

    // Each system reads only its own section. A section that is not in the file, or a file that
    // does not exist, leaves the list empty.
    CDVBCountries c, s, none;
    ReadDVBScanTable(path, kTypeDVBC, c);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]->m_nFromFreq, 114000);
    ReadDVBScanTable(path, kTypeDVBS, s);
    EXPECT_TRUE(s.empty());
    ReadDVBScanTable(path + ".missing", kTypeDVBT, none);
    EXPECT_TRUE(none.empty());
}

TEST(DVBScanTable, TheInstalledTableHasAreasForEverySystem) {
    const std::string path = std::string(NDX_RESOURCES_DIR) + "/TV/dvbscan.xml";
    for (int32_t type : {kTypeDVBT, kTypeDVBS, kTypeDVBC}) {
        CDVBCountries areas;
        ReadDVBScanTable(path, type, areas);
        ASSERT_FALSE(areas.empty()) << type;
        // Stepping from the lower to the upper frequency can only advance and end if the range is
        // not empty and the step is positive.
        for (const auto& a : areas) {
            EXPECT_LT(a->m_nFromFreq, a->m_nToFreq) << a->m_sName;
            EXPECT_GT(a->m_nFreqGap, 0) << a->m_sName;
        }
    }
    CDVBCountries t;
    ReadDVBScanTable(path, kTypeDVBT, t);
    EXPECT_EQ(t[1]->m_sName, "United Kingdom");
    EXPECT_EQ(t[1]->m_nFromFreq, 474000);
    EXPECT_EQ(t[1]->m_nToFreq, 858000);
    EXPECT_EQ(t[1]->m_nFreqGap, 8000);
}

TEST(CountryTable, RowsCodesAndStandards) {
    auto t = CountryTable();
    ASSERT_EQ(t.size(), 219u);
    EXPECT_STREQ(t[0].pszName, "USA");
    EXPECT_STREQ(t[1].pszName, "Canada");
    EXPECT_STREQ(t.back().pszName, "Georgia");
    // Returns a copy of the first row with that name, or a default row when there is none.
    auto row = [&](const char* name) {
        for (const auto& r : t)
            if (std::string(r.pszName) == name) return r;
        return CCountryRow{};
    };
    EXPECT_EQ(row("Germany").nCode, 49);
    EXPECT_EQ(row("Germany").nVideoStandard, 16);
    EXPECT_EQ(row("United Kingdom").nVideoStandard, 256);
    EXPECT_EQ(row("France").nVideoStandard, 262144);
    EXPECT_EQ(row("Japan").nVideoStandard, 2);
    EXPECT_EQ(row("China").nVideoStandard, 32);
    // The last row of a shared code is the one a code selects.
    int last7 = -1;
    // There is no break, so the last match wins.
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].nCode == 7) last7 = int(i);
    EXPECT_STREQ(t[size_t(last7)].pszName, "Uzbekistan");
    // With 219 rows the last index is 218. An index past the end or below zero returns the
    // fallback given as the second argument.
    EXPECT_EQ(CountryVideoStandard(219, 77), 77);
    EXPECT_EQ(CountryVideoStandard(-1, 77), 77);
}

TEST(CountryTable, SampleRowsOfEveryRegionAndTheTablesOrder) {
    auto t = CountryTable();
    // Returns a pointer so that a missing name can be told from a real row. It points into the
    // table, because the loop variable is a reference and not a copy.
    auto row = [&](const char* name) -> const CCountryRow* {
        for (const auto& r : t)
            if (std::string(r.pszName) == name) return &r;
        return nullptr;
    };
    struct Case {
        const char* name;
        int32_t code, cable, broadcast, standard;
    } cases[] = {
        {"USA", 1, 1, 1, 1},           {"Canada", 2, 1, 1, 1},          {"Egypt", 20, 3, 2, 0x1000},
        {"South Africa", 27, 4, 5, 0x100}, {"Reunion Island", 262, 2, 7, 0x20000}, {"Greece", 30, 3, 2, 0x10},
        {"France", 33, 2, 7, 0x40000}, {"Hungary", 36, 6, 16, 0x20},    {"Ukraine", 380, 3, 8, 0x2000},
        {"Vatican City", 39, 3, 2, 0x10}, {"United Kingdom", 44, 4, 5, 0x100}, {"Germany", 49, 3, 2, 0x10},
        {"Argentina", 54, 1, 1, 0x100000}, {"Brazil", 55, 1, 1, 0x200}, {"Uruguay", 598, 1, 1, 0x400},
        {"Australia", 61, 3, 2, 0x10}, {"Guam", 671, 1, 1, 1},          {"Russia", 7, 3, 8, 0x2000},
        {"Japan", 81, 5, 14, 2},       {"Hong Kong SAR", 852, 4, 5, 0x100}, {"China", 86, 6, 16, 0x20},
        {"India", 91, 3, 2, 0x10},     {"Saudi Arabia", 966, 3, 2, 0x1000}, {"Georgia", 995, 3, 8, 0x2000},
    };
    for (const Case& c : cases) {
        const CCountryRow* r = row(c.name);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->nCode, c.code) << c.name;
        EXPECT_EQ(r->nCableTable, c.cable) << c.name;
        EXPECT_EQ(r->nBroadcastTable, c.broadcast) << c.name;
        EXPECT_EQ(r->nVideoStandard, c.standard) << c.name;
    }
    // Ascending by the code read as text, Canada after USA; every standard one of the
    // analogue standards.
    const std::set<int32_t> standards{0x1, 0x2, 0x10, 0x20, 0x40, 0x100, 0x200, 0x400, 0x100000,
                                      0x1000, 0x2000, 0x20000, 0x40000};
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_TRUE(standards.count(t[i].nVideoStandard)) << t[i].pszName;
        // Compared as text, "672" comes before "7", so the rows of code 7 follow those of 672. The
        // first pair compared is the second and third rows.
        if (i >= 2) {
            EXPECT_LE(std::to_string(t[i - 1].nCode), std::to_string(t[i].nCode)) << t[i].pszName;
        }
    }
    // Codes several rows share, with their rows next to each other.
    const std::map<int32_t, std::vector<std::string>> shared{
        {7, {"Russia", "Kazakhstan", "Kyrgyzstan", "Tajikistan", "Turkmenistan", "Uzbekistan"}},
        {39, {"Italy", "Vatican City"}},
        {41, {"Switzerland", "Liechtenstein"}},
        {53, {"Cuba", "Guantanamo Bay"}},
        {61, {"Australia", "Cocos-Keeling Islands"}},
        {269, {"Mayotte Island", "Comoros"}},
        {590, {"Guadeloupe", "French Antilles"}},
        {670, {"Saipan Island", "Rota Island", "Tinian Island"}},
        {672, {"Christmas Island", "Australian Antarctic Territory", "Norfolk Island"}},
    };
    std::map<int32_t, std::vector<std::string>> seen;
    for (const auto& r : t) seen[r.nCode].push_back(r.pszName);
    // Checks both ways. This loop catches a shared code that is not listed above, by comparing its
    // names with an empty list; the last loop catches a listed code whose rows have gone or
    // changed order.
    for (const auto& [code, names] : seen)
        if (names.size() > 1) {
            EXPECT_EQ(names, shared.count(code) ? shared.at(code) : std::vector<std::string>{}) << code;
        }
    for (const auto& [code, names] : shared) EXPECT_EQ(seen[code], names) << code;
}

TEST(AutoTuneTable, BuiltFromTheFoundChannels) {
    CChansArray found;
    found.push_back({2, 55250000, 0});
    found.push_back({4, 67250000, 0});
    found.push_back({4, 1, 1});  // a hand-set entry is never the table's
    // The table starts at channel 1 whatever the lower bound is, and has one entry up to the upper
    // bound. Channel 4 therefore stays at index 3 for both 1 to 5 and 3 to 5. A lower bound above
    // the upper one gives no table.
    struct Case {
        int32_t min, max;
        std::vector<int32_t> freqs;
    } cases[] = {
        {1, 5, {0, 55250000, 0, 67250000, 0}},
        {3, 5, {0, 0, 0, 67250000, 0}},  // below the lowest channel: 0, so positions stay channels
        {87500000, 108000000, {}},       // an FM range has no table
        {5, 4, {}},
    };
    for (const Case& c : cases) {
        CChansArray t = BuildAutoTuneTable(found, c.min, c.max);
        std::vector<int32_t> f;
        for (const auto& d : t) f.push_back(d.m_nFreq);
        EXPECT_EQ(f, c.freqs) << c.min;
        for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].m_nNumber, int32_t(i + 1));
    }
    // Written and read back: channels where they were found.
    ASSERT_TRUE(WriteAutoTune(BuildAutoTuneTable(found, 3, 5), 44, false, false, true));
    CChansArray back;
    ReadAutoTune(back, 44, false, false);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].m_nNumber, 4);
}

TEST(AutoTuneTable, HandSetValuesOfEveryChannelNumberComeBackAndAreCleared) {
    CChansArray custom;
    custom.push_back({5, 77000000, 1});
    custom.push_back({87500000, 87500000, 1});  // an FM station, named by its frequency
    ASSERT_TRUE(WriteAutoTune(custom, 33, true, true, true));
    CChansArray back;
    ReadAutoTune(back, 33, true, true);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].m_nNumber, 87500000);
    // Writing an empty list removes the values stored before, and reading replaces what the array
    // held, so the two old entries do not linger.
    ASSERT_TRUE(WriteAutoTune(CChansArray{}, 33, true, true, true));
    ReadAutoTune(back, 33, true, true);
    EXPECT_TRUE(back.empty());
    // One value at a time, the key made on the way.
    ASSERT_TRUE(WriteAutoTuneValue(34, false, 7, 189250000u));
    EXPECT_EQ(plat::RegKey::open(plat::Hive::LocalMachine, AutoTuneKeyPath(34, false))->getDword("7"), 189250000u);
    // No value means delete: the key can still be opened afterwards, but the entry named by the
    // channel number is gone.
    ASSERT_TRUE(WriteAutoTuneValue(34, false, 7, std::nullopt));
    EXPECT_FALSE(plat::RegKey::open(plat::Hive::LocalMachine, AutoTuneKeyPath(34, false))->getDword("7"));
}

} // namespace
