// The configuration program's side of the TV store: its merge of CapDefs.dat into an
// enumerated device list and its writer, the filter look-up by name prefix, and the
// snapshot of a running control's state.
#include "tv/CaptureDevices.h"
#include "tv/FilterLookup.h"
#include "tv/TunerSettings.h"
#include "tv/TvPaths.h"

#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/media/filters.h"
#include "plat/registry/registry.h"

#include "tv_test_util.h"

using namespace tvtest;

namespace {

struct Dev {
    const char* device;
    const char* filter;
    const char* tuner;
};

class ConfigStoreTest : public TvTest {
protected:
    void SetUp() override {
        TvTest::SetUp();
        ASSERT_TRUE(plat::makeFolders(plat::dataPath("\\TV")));
        Install(true);
    }
    // Switching off writes an empty value and does not delete the entry. A failed ASSERT in here
    // ends only this helper, not the calling test.
    static void Install(bool on) {
        if (on)
            ASSERT_TRUE(plat::writeRegString(plat::Hive::CurrentUser, "Software\\Nuvadex", "Installation", "/opt/ndx/NDX.exe"));
        else
            ASSERT_TRUE(plat::writeRegString(plat::Hive::CurrentUser, "Software\\Nuvadex", "Installation", ""));
    }
    // Clears first, so one list can be filled again. In-use and priority keep the defaults of
    // CCaptureDevice, and the expected rows rely on them.
    static void Fill(CCaptureDeviceList& l, std::initializer_list<Dev> devs) {
        l.Clear();
        for (const Dev& d : devs) {
            auto p = std::make_unique<CCaptureDevice>();
            p->m_sDeviceName = d.device;
            p->m_sFriendlyName = d.filter;
            p->m_sTunerName = d.tuner;
            p->m_sDisplayName = d.device;
            l.Add(std::move(p));
        }
    }
    struct State {
        std::string display;
        bool inUse;
        int32_t priority;
        bool operator==(const State&) const = default;
    };
    static std::vector<State> States(const CCaptureDeviceList& l) {
        std::vector<State> out;
        for (int i = 0; i < l.GetCount(); ++i)
            out.push_back({l.GetAt(i)->m_sDisplayName, l.GetAt(i)->m_bInUse, l.GetAt(i)->m_nRecPriority});
        return out;
    }
};

} // namespace

TEST_F(ConfigStoreTest, MergeOfStoredDefinitions) {
    struct Case {
        const char* name;
        std::vector<CCaptureDef> stored;  // empty: no file
        std::vector<State> expected;
    };
    // Card and card differ only in case, so a loose match would change the wrong row: stored CARD
    // fits neither and is ignored. A stored priority survives on a device that is off, as Card
    // keeps 2. In the fourth case B is the first in use and gets 0 although A holds 3, while C
    // stays at -1. In the last case client 1 is stored off with 3 but comes back in use with -1.
    const Case cases[] = {
        {"no file: only the first device in use, first in the order",
         {},
         {{"Card", true, 0}, {"Stick_DVBT", false, -1}, {"card", false, -1}}},
        {"stored choices by exact name; an empty display name shows the device name",
         {{"Stick_DVBT", "", true, 4}, {"Card", "Den", false, 2}, {"CARD", "upper", true, 1}},
         {{"Den", false, 2}, {"Stick_DVBT", true, 4}, {"card", false, -1}}},
        {"every device stored off: none in use, no priority given",
         {{"Card", "A", false, -1}, {"Stick_DVBT", "B", false, -1}, {"card", "C", false, -1}},
         {{"A", false, -1}, {"B", false, -1}, {"C", false, -1}}},
        {"in use without priority: the first in use gets 0",
         {{"Card", "A", false, 3}, {"Stick_DVBT", "B", true, -1}, {"card", "C", true, -1}},
         {{"A", false, 3}, {"B", true, 0}, {"C", true, -1}}},
        {"client entries are new devices in use, whatever was stored",
         {{"client 1", "Upstairs", false, 3}, {"Client 2", "", false, 0}},
         {{"Card", true, 0}, {"Stick_DVBT", false, -1}, {"card", false, -1}, {"Upstairs", true, -1}, {"", true, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::removeFile(CaptureDefsPath());
        if (!c.stored.empty()) {
            ASSERT_TRUE(WriteCaptureDefs(CaptureDefsPath(), c.stored));
        }
        CCaptureDeviceList l;
        Fill(l, {{"Card", "Card", ""}, {"Stick_DVBT", "", "Stick"}, {"card", "card", ""}});
        EXPECT_TRUE(l.LoadCapDefs());
        EXPECT_EQ(States(l), c.expected);
    }
    const CCaptureDeviceList* last = nullptr;
    CCaptureDeviceList l;
    // The file of the loop's last case is still on disk, so this one-card list gains its two
    // client entries and index 1 is client 1.
    Fill(l, {{"Card", "Card", ""}});
    EXPECT_TRUE(l.LoadCapDefs());
    last = &l;
    const CCaptureDevice& client = *last->GetAt(1);
    EXPECT_EQ(client.m_sFriendlyName, "Client Mode");
    EXPECT_EQ(client.m_sDeviceName, "client 1");
    EXPECT_EQ(client.m_nType, kDeviceAnalog);
    EXPECT_EQ(client.m_nNamesake, -1);
    EXPECT_EQ(client.m_nIndex, kClientModeType);

    // A first device with neither filter nor tuner name is not switched on.
    plat::removeFile(CaptureDefsPath());
    // Card is not switched on in place of Nameless: the rule looks at the first device only.
    Fill(l, {{"Nameless", "", ""}, {"Card", "Card", ""}});
    EXPECT_TRUE(l.LoadCapDefs());
    EXPECT_EQ(States(l), (std::vector<State>{{"Nameless", false, -1}, {"Card", false, -1}}));
}

// A failure in the second entry leaves the first one merged and the second without any effect,
// even for values that come before the break. LoadCapDefs then reports false.
TEST_F(ConfigStoreTest, DamagedFileKeepsWhatWasMergedAndListStopsAtTwenty) {
    const std::vector<CCaptureDef> stored = {{"Card", "Den", true, 1}, {"Stick_DVBT", "Attic", true, 0}};
    ASSERT_TRUE(WriteCaptureDefs(CaptureDefsPath(), stored));
    const std::string bytes = bytesOf(CaptureDefsPath());
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string badLength = bytes;
    // The offset skips the count (4) and the first entry: length and Card (1 + 4), length and Den
    // (1 + 3), in-use byte (1) and priority (4). That makes 18, the length byte of Stick_DVBT. A
    // changed record layout moves this position.
    badLength[4 + 1 + 4 + 1 + 3 + 1 + 4] = '\xff';  // second entry's name: a long length with no text
    // The whole file is 4 + 14 + 22 = 40 bytes, so dropping 3 leaves 37 and cuts into the end of
    // the second entry.
    const Case cases[] = {
        {"ends early", bytes.substr(0, bytes.size() - 3)},
        {"bad string length", badLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(CaptureDefsPath(), c.bytes);
        CCaptureDeviceList l;
        Fill(l, {{"Card", "Card", ""}, {"Stick_DVBT", "", "Stick"}});
        EXPECT_FALSE(l.LoadCapDefs());
        EXPECT_EQ(States(l), (std::vector<State>{{"Den", true, 1}, {"Stick_DVBT", false, -1}}));
    }

    std::vector<CCaptureDef> clients;
    // Two devices and 25 clients are more than the list takes. The first 18 clients fill indexes 2
    // to 19, so the last one kept is Client 18; the rest are dropped without making LoadCapDefs
    // fail.
    for (int i = 1; i <= 25; ++i)
        clients.push_back({plat::strprintf("Client %d", i), "", true, -1});
    ASSERT_TRUE(WriteCaptureDefs(CaptureDefsPath(), clients));
    CCaptureDeviceList l;
    Fill(l, {{"Card", "Card", ""}, {"Stick_DVBT", "", "Stick"}});
    EXPECT_TRUE(l.LoadCapDefs());
    ASSERT_EQ(l.GetCount(), kMaxCaptureDevices);
    EXPECT_EQ(l.GetAt(19)->m_sDeviceName, "Client 18");
    EXPECT_TRUE(l.IsFull());
}

TEST_F(ConfigStoreTest, SavingDefinitions) {
    CCaptureDeviceList l;
    Fill(l, {{"Tuner A", "Tuner A", ""}});
    l.GetAt(0)->m_sDisplayName = "Living room";
    l.GetAt(0)->m_bInUse = true;
    l.GetAt(0)->m_nRecPriority = 0;
    plat::removeTree(plat::dataPath("\\TV"));
    ASSERT_TRUE(l.SaveCapDefs());  // makes the folder
    EXPECT_EQ(bytesOf(CaptureDefsPath()), fixture("CapDefs_one.dat"));
    // The count takes 4 bytes, Tuner A 1 + 7, Living room 1 + 11, the flag 1 and the priority 4,
    // which makes 29.
    EXPECT_EQ(bytesOf(CaptureDefsPath()).size(), 29u);

    // Client entries are written with the devices, in list order, and read back as clients.
    auto client = std::make_unique<CCaptureDevice>();
    client->m_sFriendlyName = kClientModeFilter;
    client->m_sDeviceName = client->m_sDisplayName = "Client 1";
    client->m_bInUse = true;
    client->m_nRecPriority = -1;
    // Marks the entry as a client in memory. The file has no field for this, so a load has to tell
    // clients by their name.
    client->m_nIndex = kClientModeType;
    l.Add(std::move(client));
    ASSERT_TRUE(l.SaveCapDefs());
    std::vector<CCaptureDef> defs;
    ASSERT_TRUE(ReadCaptureDefs(CaptureDefsPath(), defs));
    EXPECT_EQ(defs, (std::vector<CCaptureDef>{{"Tuner A", "Living room", true, 0}, {"Client 1", "Client 1", true, -1}}));
    const std::string saved = bytesOf(CaptureDefsPath());

    CCaptureDeviceList empty;
    // An empty list is refused and the file keeps its bytes; writing it would wipe the stored
    // choices.
    EXPECT_FALSE(empty.SaveCapDefs());
    EXPECT_EQ(bytesOf(CaptureDefsPath()), saved);

    // Without an installation neither side touches the file.
    Install(false);
    // Differs from the stored Living room, so a load that did read the file would show up below.
    // LoadCapDefs still returns true, as it does for a missing file.
    l.GetAt(0)->m_sDisplayName = "Elsewhere";
    EXPECT_FALSE(l.SaveCapDefs());
    EXPECT_EQ(bytesOf(CaptureDefsPath()), saved);
    EXPECT_TRUE(l.LoadCapDefs());
    EXPECT_EQ(l.GetCount(), 2);  // the stored client is not added again
    EXPECT_EQ(l.GetAt(0)->m_sDisplayName, "Elsewhere");
    EXPECT_TRUE(l.GetAt(0)->m_bInUse);
}

TEST(FilterLookup, FirstFilterWhoseNameBeginsSoIgnoringCase) {
    auto reg = [](const char* clsid, const char* name) {
        plat::FilterRegistration r;
        r.clsid = *plat::Guid::parse(clsid);
        r.friendlyName = name;
        r.category = plat::CLSID_LegacyAmFilterCategory;
        // The look-up has to create a filter to return something non-null, so each registration
        // hands out an InfTee, whatever its name says.
        r.create = [] {
            plat::Ref<plat::Filter> f;
            plat::createFilter(plat::CLSID_InfTee, &f);
            return f;
        };
        plat::FilterMapper::registerFilter(r);
        return r.clsid;
    };
    const plat::Guid a = reg("{3B1D1C1E-9E77-4F0B-8E0E-2F4F2A0C0001}", "MOONLIGHT NetSource Filter (2)");
    const plat::Guid b = reg("{3B1D1C1E-9E77-4F0B-8E0E-2F4F2A0C0002}", "Moonlight NetRender");
    EXPECT_TRUE(CreateFilterByName(plat::CLSID_LegacyAmFilterCategory, "Moonlight NetSource"));
    EXPECT_TRUE(CreateFilterByName(plat::CLSID_LegacyAmFilterCategory, "moonlight netrender"));
    // The registered name must begin with the requested text, not the reverse. This request is
    // longer than MOONLIGHT NetSource Filter (2), so it finds nothing.
    EXPECT_FALSE(CreateFilterByName(plat::CLSID_LegacyAmFilterCategory, "Moonlight NetSource Filter (2) more"));
    EXPECT_FALSE(CreateFilterByName(plat::CLSID_LegacyAmFilterCategory, "Elecard NWSource"));
    EXPECT_TRUE(CreateFilterByName(plat::CLSID_LegacyAmFilterCategory, nullptr));
    // The mapper is reached through static calls, so these entries would otherwise outlast the
    // test and could be found by later ones.
    plat::FilterMapper::unregisterFilter(a);
    plat::FilterMapper::unregisterFilter(b);
    // A category without devices gives none.
    const plat::Guid empty = *plat::Guid::parse("{3B1D1C1E-9E77-4F0B-8E0E-2F4F2A0C00FF}");
    EXPECT_FALSE(CreateFilterByName(empty, nullptr));
    EXPECT_FALSE(CreateFilterByName(empty, "Moonlight NetSource"));
}

namespace {
// Has nothing to dispatch; the snapshot test uses it just for its identity and its reference
// count.
class Obj final : public plat::AutoObject<Obj> {
public:
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable t{};
        return t;
    }
};
} // namespace

TEST(StateSnapshot, ReadsTheControlsStateArray) {
    plat::DispatchRef builder = plat::makeObject<Obj>();
    plat::DispatchRef bar = plat::makeObject<Obj>();
    // Meaning goes by position: index 0 is m_bDigitalMode, 1 is m_nDTVDecoder, 11 is the builder,
    // and 16 to 22 run from m_nTunerInputType to m_nAudioModes, so country code 44 sits at 20. An
    // entry put in the middle shifts all that follow.
    std::vector<plat::Variant> conf = {
        1, 2, 0, 1, 0, 1, 0, 1, 1, 0, 1,
        plat::Variant::unknown(builder), plat::Variant::unknown(bar), plat::Variant::unknown(bar), plat::Variant(),
        plat::Variant(), 1, 16, 2, 3, 44, 5, 6,
    };
    std::unique_ptr<CTvStateSnapshot> s = CTvStateSnapshot::FromStateConf(conf);
    // Drops the array's references before the checks, so the values cannot come from the array any
    // more.
    conf.clear();
    EXPECT_TRUE(s->m_bDigitalMode);
    EXPECT_EQ(s->m_nDTVDecoder, 2);
    EXPECT_FALSE(s->m_bMPEG2Decoder);
    EXPECT_TRUE(s->m_bMPEG2DecoderDVCR);
    EXPECT_EQ(s->m_bFddShow, 1);
    EXPECT_EQ(s->m_bAudioCaptureFilter, 1);
    EXPECT_EQ(s->m_bNetRender, 1);
    EXPECT_EQ(s->m_pBuilder.get(), builder.get());
    EXPECT_EQ(s->m_pVideoBar.get(), bar.get());
    EXPECT_FALSE(s->m_pTvAudio);
    EXPECT_EQ(s->m_nTunerInputType, 1);
    EXPECT_EQ(s->m_iTunerMode, 16);
    EXPECT_EQ(s->m_iTunerInput, 2);
    EXPECT_EQ(s->m_iTunerCon, 3);
    EXPECT_EQ(s->m_nCountryCode, 44);
    EXPECT_EQ(s->m_nStateTunerMode, 5);
    EXPECT_EQ(s->m_nAudioModes, 6);

    // The snapshot holds its own references and lets them go with it.
    plat::Object* raw = bar.get();
    // A plain pointer adds no reference of its own. The bar stands at two positions of the array,
    // so destroying the snapshot must lower the count by exactly 2.
    const auto before = raw->refCount();
    s.reset();
    EXPECT_EQ(raw->refCount(), before - 2);

    // A short array leaves the rest at their defaults; no control gives no snapshot.
    s = CTvStateSnapshot::FromStateConf({1});
    EXPECT_TRUE(s->m_bDigitalMode);
    EXPECT_EQ(s->m_nCountryCode, 0);
    CTunerSettings settings;
    EXPECT_FALSE(settings.TakeStateSnapshot(nullptr));
    EXPECT_EQ(settings.GetStateSnapshot(), nullptr);
}
