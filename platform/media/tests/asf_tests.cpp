/*
 * Covers three parts of the ASF support: profiles as data, a writer filter that records to disk,
 * and the writer's property page. Profiles go from memory to text and back, and damaged texts must
 * be refused without touching the output. To record, a test sets the writer's file name and any
 * profile of its own, then passes the writer to AsfWriting::record, which feeds it from a virtual
 * capture card and stops the graph so that the finished file can be probed. The page tests share
 * CountingSite and keep one order: site, objects, activate, edit, apply, deactivate.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "media_fixture.h"
#include "plat/base/file.h"
#include "plat/base/time.h"
#include "plat/media/analog.h"
#include "plat/media/asfwriter.h"
#include "plat/media/filters.h"
#include "plat/dialog/control.h"
#include "ndx_probe.h"
#include "plat/dialog/dialog.h"
#include "plat/media/proppage.h"
#include "plat/ui/window.h"

using namespace plat;
using media_test::MediaFixture;

namespace {

// Serves as a round-trip sample, as the valid text that the refusal cases damage, and as the
// settings of a real recording. The name holds &, quotes and angle brackets, so it survives saving
// only if the XML is escaped. The refusal cases search the written text for values such as 32000,
// 320 and 400000, so a change here must be made there too.
WmProfile customProfile() {
    WmProfile p;
    p.name = "Small & \"quoted\" <test>";
    p.description = "Mono sound, quarter picture";
    WmStream a;
    a.number = 1;
    a.name = "Sound";
    a.bitrate = 32000;
    a.formatTag = WAVE_FORMAT_WMAUDIO2;
    a.channels = 1;
    a.samplesPerSec = 22050;
    a.bitsPerSample = 16;
    WmStream v;
    v.video = true;
    v.number = 2;
    v.name = "Picture";
    v.bitrate = 250000;
    v.fourcc = fourccOf("WMV2");
    v.width = 320;
    v.height = 240;
    // In units of 100 ns, ten million to the second: 400000 is 40 ms, or 25 frames a second.
    v.avgTimePerFrame = 400000;
    v.maxKeyFrameSpacing = 2 * kUnitsPerSecond;
    // Order matters: inputs are numbered from 0 in this order, so the sound is input 0 and the
    // picture input 1, although their stream numbers are 1 and 2.
    p.streams = {a, v};
    return p;
}

class AsfWriting : public MediaFixture {
protected:
    // Card picture and sound into the writer until the file's writing reached a second and
    // a half of stream, on the suite's clock: the card's frames are numbered by their time,
    // so that much is written however slowly a busy machine encodes it.
    void record(const Ref<Filter>& writer, const std::string& path) {
        // A fatal assertion returns from its own function alone, so this macro is what ends record
        // as well when the clock cannot be set up.
        ASSERT_NO_FATAL_FAILURE(useTestClock());
        auto graph = FilterGraph::create();
        Ref<Filter> card = createVirtualAnalogCard({5});
        ASSERT_EQ(graph->addFilter(card, "Capture"), S_OK);
        ASSERT_EQ(graph->addFilter(writer, "ASF"), S_OK);
        ASSERT_EQ(graph->connect(card->findPin("Capture").get(), writer->findPin("Video Input 01").get()), S_OK);
        ASSERT_EQ(graph->connect(card->findPin("Audio").get(), writer->findPin("Audio Input 01").get()), S_OK);
        auto config = queryInterface<ConfigAsfWriter>(writer);
        EXPECT_EQ(config->configureFilterUsingProfileId(WMProfile_Default), VFW_E_ALREADY_CONNECTED)
            << "the inputs stay while connected";
        ASSERT_FALSE(failed(graph->run()));
        auto sink = queryInterface<FileSinkFilter>(writer);
        EXPECT_EQ(sink->setFileName(path + ".other", nullptr), VFW_E_NOT_STOPPED);
        // (The file is written in large blocks, so its size says little until the writer
        // finishes it; the graph's position is the time of what reached the file.)
        RefTime at = 0;
        // A failed position query counts as not there yet, and the clock is driven on. The limit
        // is 1.5 s in 100 ns units; at lives outside the lambda so that the failure message can
        // show how far the writing got.
        EXPECT_TRUE(driveClockUntil([&] { return succeeded(graph->getCurrentPosition(&at)) && at >= 15'000'000; }))
            << "stream written: " << at;
        EXPECT_EQ(graph->stop(), S_OK);
        int32_t code = 0;
        intptr_t p1 = 0, p2 = 0;
        // Read after the stop, so that errors raised while the file was being finished are seen
        // too. A timeout of 0 ends the loop as soon as the queue is empty.
        while (graph->getEvent(&code, &p1, &p2, 0) == S_OK) {
            EXPECT_NE(code, EC_ERRORABORT) << std::hex << p1;
            EXPECT_NE(code, EC_COMPLETE) << "finishing the file on stop is no end of stream";
        }
        for (auto& f : graph->filters()) graph->removeFilter(f);
    }
};

TEST(AsfProfiles, SystemTableAndLookUp) {
    const auto& table = systemProfiles();
    // The counts at the end need at least three entries: two with both picture and sound, and one
    // without.
    ASSERT_GE(table.size(), 3u);
    WmProfile p;
    ASSERT_EQ(loadSystemProfile(WMProfile_Default, &p), S_OK);
    EXPECT_EQ(p.id, WMProfile_Default);
    EXPECT_TRUE(p.hasVideo() && p.hasAudio());
    // p still holds the default profile from the look-up before, which gives the failed call
    // something to spoil.
    EXPECT_EQ(loadSystemProfile(guidOf("01234567-89AB-CDEF-0123-456789ABCDEF"), &p), NS_E_PROFILE_NOT_FOUND);
    EXPECT_EQ(p.id, WMProfile_Default) << "a failed look-up leaves the output alone";
    int both = 0;
    for (const WmProfile& t : table) {
        EXPECT_FALSE(t.name.empty());
        both += t.hasVideo() && t.hasAudio();
    }
    EXPECT_GE(both, 2);
    EXPECT_LT(both, int(table.size())) << "the table also has single-stream profiles";
}

// Saves each profile to a file and loads the raw bytes back, then loads the UTF-8 text that
// profileXml gives. Both go through loadProfileFromData, which has to tell the encodings apart
// from the bytes, as none is passed.
TEST(AsfProfiles, ProfileFilesRoundTripInUtf16AndUtf8) {
    const std::string dir = media_test::tempFolder();
    std::vector<WmProfile> all = systemProfiles();
    all.push_back(customProfile());
    for (WmProfile p : all) {
        const std::string path = dir + "/profile-" + std::to_string(::getpid()) + ".prx";
        ASSERT_EQ(saveProfileFile(path, p), S_OK);
        auto bytes = readFile(path);
        ASSERT_TRUE(bytes && bytes->size() > 2);
        EXPECT_EQ(bytes->substr(0, 2), "\xFF\xFE") << "UTF-16 with its byte-order mark";
        // Readers of these files append two zero bytes before loading.
        std::string withZeros = *bytes + std::string(2, '\0');
        WmProfile back;
        // The size passed includes the two extra zero bytes, one UTF-16 terminator, so the loader
        // has to accept them after the closing tag.
        ASSERT_EQ(loadProfileFromData(withZeros.data(), withZeros.size(), &back), S_OK) << p.name;
        p.id = Guid{};  // a file's profile is not a system one
        EXPECT_EQ(back, p);
        std::string utf8 = profileXml(p);
        WmProfile fromUtf8;
        ASSERT_EQ(loadProfileFromData(utf8.data(), utf8.size(), &fromUtf8), S_OK);
        EXPECT_EQ(fromUtf8, p);
        std::remove(path.c_str());
    }
    WmProfile none;
    EXPECT_EQ(loadProfileFile(dir + "/no-such-profile.prx", &none), hresultOf(0x80070002));
}

// The first three cases are texts of their own. The other eight change one value in a valid text,
// so the refusal can come from that value alone.
TEST(AsfProfiles, TextsThatAreNoWritableProfileAreRefused) {
    const std::string good = profileXml(customProfile());
    // Replaces the first match of from and returns the damaged copy. A missing match is reported,
    // because the case would otherwise hand over the valid text, for example after profileXml
    // changed how it writes an attribute.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not XML", "this is not a profile"},
        {"another root", "<settings><streamconfig/></settings>"},
        {"no streams", "<profile name=\"x\"></profile>"},
        {"video codec without encoder", with("bicompression=\"WMV2\"", "bicompression=\"MP42\"")},
        {"three channels", with("nChannels=\"1\"", "nChannels=\"3\"")},
        {"odd width", with("biwidth=\"320\"", "biwidth=\"321\"")},
        {"no frame time", with("avgtimeperframe=\"400000\"", "avgtimeperframe=\"0\"")},
        {"bit rate not a number", with("bitrate=\"32000\"", "bitrate=\"32k\"")},
        {"unknown major type", with("{73647561-", "{11111111-")},
        {"two streams numbered alike", with("streamnumber=\"2\"", "streamnumber=\"1\"")},
        {"sound format tag of PCM", with("wFormatTag=\"353\"", "wFormatTag=\"1\"")},
    };
    for (const auto& [what, text] : cases) {
        WmProfile p;
        // A marker that shows whether a refused load wrote to its output.
        p.name = "untouched";
        EXPECT_EQ(loadProfileFromData(text.data(), text.size(), &p), NS_E_INVALID_PROFILE) << what;
        EXPECT_EQ(p.name, "untouched") << what;
    }
    WmProfile p;
    EXPECT_EQ(loadProfileFromData(nullptr, 0, &p), NS_E_INVALID_PROFILE);
}

// Takes one writer through a chain of profiles: the default, those with picture alone, an unknown
// id, an invalid one and a custom one. The later steps build on the custom profile and its two
// inputs.
TEST_F(AsfWriting, WriterFollowsItsProfile) {
    Ref<Filter> writer;
    ASSERT_EQ(createFilterByName("WM ASF Writer", &writer), S_OK);
    auto config = queryInterface<ConfigAsfWriter>(writer);
    ASSERT_TRUE(config);
    Guid id;
    ASSERT_EQ(config->getCurrentProfileId(&id), S_OK);
    EXPECT_EQ(id, WMProfile_Default);
    EXPECT_TRUE(writer->findPin("Audio Input 01") && writer->findPin("Video Input 01"));
    // A picture-only system profile leaves one input.
    for (const WmProfile& p : systemProfiles())
        if (!p.hasAudio()) {
            ASSERT_EQ(config->configureFilterUsingProfileId(p.id), S_OK);
            EXPECT_FALSE(writer->findPin("Audio Input 01"));
            EXPECT_TRUE(writer->findPin("Video Input 01"));
        }
    EXPECT_EQ(config->configureFilterUsingProfileId(guidOf("01234567-89AB-CDEF-0123-456789ABCDEF")),
              NS_E_PROFILE_NOT_FOUND);
    WmProfile bad = customProfile();
    // streams[0] is the sound. Six channels are refused here with the code that the text loader
    // gives for three.
    bad.streams[0].channels = 6;
    EXPECT_EQ(config->configureFilterUsingProfile(bad), NS_E_INVALID_PROFILE);
    ASSERT_EQ(config->configureFilterUsingProfile(customProfile()), S_OK);
    ASSERT_EQ(config->getCurrentProfileId(&id), S_OK);
    EXPECT_TRUE(id.isNull());
    // Input settings by input number, in profile order (sound first here).
    uint32_t v = 7;
    EXPECT_EQ(config->setInputSetting(1, "DeinterlaceMode", 1), S_OK);
    // v starts at 7, so the 1 must have been written by this call.
    EXPECT_EQ(config->getInputSetting(1, "DeinterlaceMode", &v), S_OK);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(config->getInputSetting(1, "InitialPatternForInverseTelecine", &v), S_OK);
    EXPECT_EQ(v, 0u);
    // The profile has inputs 0 and 1; 2 is the picture's stream number, not an input.
    EXPECT_EQ(config->setInputSetting(2, "DeinterlaceMode", 1), E_INVALIDARG);
    bool index = false;
    EXPECT_EQ(config->getIndexMode(&index), S_OK);
    EXPECT_TRUE(index);
    // Without a file name the graph cannot run.
    auto graph = FilterGraph::create();
    Ref<Filter> card = createVirtualAnalogCard({5});
    ASSERT_EQ(graph->addFilter(card, "Capture"), S_OK);
    ASSERT_EQ(graph->addFilter(writer, "ASF"), S_OK);
    ASSERT_EQ(graph->connect(card->findPin("Audio").get(), writer->findPin("Audio Input 01").get()), S_OK);
    EXPECT_TRUE(failed(graph->run()));
    graph->stop();
}

TEST_F(AsfWriting, GraphWritesPictureAndSoundOfTheDefaultProfile) {
    Ref<Filter> writer;
    ASSERT_EQ(createFilterByName("WM ASF Writer", &writer), S_OK);
    const std::string path = tmpPath("rec.asf");
    ASSERT_EQ(queryInterface<FileSinkFilter>(writer)->setFileName(path, nullptr), S_OK);
    record(writer, path);
    const ndx::test::MediaProbe info(path);
    EXPECT_EQ(info["format.format_name"], "asf");
    EXPECT_EQ(info["format.nb_streams"], "2");
    EXPECT_EQ(info.codecStream("wmv2", "width"), "640");
    EXPECT_EQ(info.codecStream("wmv2", "height"), "480");
    EXPECT_EQ(info.codecStream("wmav2", "sample_rate"), "44100");
    EXPECT_EQ(info.codecStream("wmav2", "channels"), "2");
    // Finished on stop: the header carries the duration.
    EXPECT_GT(std::atof(info["format.duration"].c_str()), 1.0);
    std::remove(path.c_str());
}

// Size, rate and channel count all differ from what the default profile gives (320 by 240 against
// 640 by 480, 22050 against 44100, one channel against two), so the probe shows that the loaded
// file was used.
TEST_F(AsfWriting, ProfileFileChoosesSizeRateAndChannels) {
    const std::string prx = tmpPath("small.prx");
    ASSERT_EQ(saveProfileFile(prx, customProfile()), S_OK);
    WmProfile p;
    ASSERT_EQ(loadProfileFile(prx, &p), S_OK);
    Ref<Filter> writer;
    ASSERT_EQ(createFilter(CLSID_WMAsfWriter, &writer), S_OK);
    auto config = queryInterface<ConfigAsfWriter>(writer);
    // Profile first, then the input setting, since the profile decides which inputs exist. Both
    // come before record connects the pins, after which a new profile is refused.
    ASSERT_EQ(config->configureFilterUsingProfile(p), S_OK);
    ASSERT_EQ(config->setInputSetting(1, "DeinterlaceMode", 1), S_OK);
    const std::string path = tmpPath("small.asf");
    ASSERT_EQ(queryInterface<FileSinkFilter>(writer)->setFileName(path, nullptr), S_OK);
    record(writer, path);
    const ndx::test::MediaProbe info(path);
    EXPECT_EQ(info["format.format_name"], "asf");
    EXPECT_EQ(info.codecStream("wmv2", "width"), "320");
    EXPECT_EQ(info.codecStream("wmv2", "height"), "240");
    EXPECT_EQ(info.codecStream("wmav2", "sample_rate"), "22050");
    EXPECT_EQ(info.codecStream("wmav2", "channels"), "1");
    std::remove(path.c_str());
    std::remove(prx.c_str());
}

} // namespace

namespace {

// Keeps the flags of each status call in order, so tests can check how often the page spoke as
// well as what it said.
class CountingSite final : public PropertyPageSite {
public:
    void onStatusChange(uint32_t flags) override { changes.push_back(flags); }
    std::vector<uint32_t> changes;
};

TEST(AsfWriterPage, ActivatedInvisiblyFieldsSetAndApplied) {
    Ref<Filter> writer;
    ASSERT_EQ(createFilterByName("WM ASF Writer", &writer), S_OK);
    auto lister = queryInterface<SpecifyPropertyPages>(writer);
    ASSERT_TRUE(lister);
    auto pages = lister->propertyPages();
    ASSERT_EQ(pages.size(), 1u);
    Ref<FilterPropertyPage> page = pages.front();
    EXPECT_EQ(page->title(), "Profile");
    auto site = makeObject<CountingSite>();
    ASSERT_EQ(page->setPageSite(Ref<PropertyPageSite>(site)), S_OK);
    EXPECT_EQ(page->activate(kNoWindow), E_UNEXPECTED) << "no objects yet";
    Ref<Filter> other;
    ASSERT_EQ(createFilter(CLSID_FileWriter, &other), S_OK);
    EXPECT_EQ(page->setObjects({other}), E_NOINTERFACE);
    ASSERT_EQ(page->setObjects({writer}), S_OK);
    EXPECT_EQ(page->setField("Index", "No"), E_UNEXPECTED) << "not active";
    ASSERT_EQ(page->activate(kNoWindow), S_OK);

    std::vector<std::string> names;
    for (const PropertyInfo& f : page->fields()) names.push_back(f.name);
    // The order counts: the window test below finds the same fields by control id, 1000 for the
    // first and 1001 for the second.
    EXPECT_EQ(names, (std::vector<std::string>{"Profile", "Index", "Deinterlace"}));
    std::string v;
    ASSERT_EQ(page->getField("Profile", &v), S_OK);
    EXPECT_EQ(v, systemProfiles().front().name);
    EXPECT_EQ(page->isPageDirty(), S_FALSE);

    // Must differ from the first entry and have two inputs, because the deinterlace mode is read
    // back from input 1 after the apply.
    const WmProfile& lan = systemProfiles()[1];
    ASSERT_EQ(page->setField("Profile", lan.name), S_OK);
    ASSERT_EQ(page->setField("Index", "No"), S_OK);
    ASSERT_EQ(page->setField("Deinterlace", "1"), S_OK);
    EXPECT_EQ(page->setField("Index", "Maybe"), E_INVALIDARG);
    EXPECT_EQ(page->setField("Colour", "1"), E_INVALIDARG);
    // Three accepted edits and two refused ones give a single call, with both flags in one value.
    EXPECT_EQ(site->changes, (std::vector<uint32_t>{PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE}))
        << "the site hears once that the page became dirty";
    EXPECT_EQ(page->isPageDirty(), S_OK);
    // Nothing reaches the writer before the page is applied.
    auto config = queryInterface<ConfigAsfWriter>(writer);
    Guid id;
    bool index = false;
    ASSERT_EQ(config->getCurrentProfileId(&id), S_OK);
    EXPECT_EQ(id, WMProfile_Default);
    ASSERT_EQ(page->getField("Index", &v), S_OK);
    EXPECT_EQ(v, "No") << "the page shows its edit";

    ASSERT_EQ(page->apply(), S_OK);
    EXPECT_EQ(page->isPageDirty(), S_FALSE);
    ASSERT_EQ(config->getCurrentProfileId(&id), S_OK);
    EXPECT_EQ(id, lan.id);
    ASSERT_EQ(config->getIndexMode(&index), S_OK);
    EXPECT_FALSE(index);
    uint32_t mode = 0;
    ASSERT_EQ(config->getInputSetting(1, "DeinterlaceMode", &mode), S_OK);
    EXPECT_EQ(mode, 1u) << "applied after the profile that made the input";
    EXPECT_EQ(page->deactivate(), S_OK);
    EXPECT_EQ(page->setObjects({}), S_OK);
    EXPECT_EQ(showFilterPropertyPages(kNoWindow, 0, 0, "", other), E_NOTIMPL) << "a filter without pages";
}

} // namespace

namespace {

class AsfPageInWindow : public MediaFixture {};

// Shown inside a parent window: the page's fields as controls filling the parent; a change
// there is an edit of the page (the site hears it), reaching the writer only when applied.
TEST_F(AsfPageInWindow, FieldsAreShownInsideTheParentAndEditedThere) {
    Ref<Filter> writer;
    ASSERT_EQ(createFilterByName("WM ASF Writer", &writer), S_OK);
    Ref<FilterPropertyPage> page = queryInterface<SpecifyPropertyPages>(writer)->propertyPages().front();
    auto site = makeObject<CountingSite>();
    page->setPageSite(Ref<PropertyPageSite>(site));
    ASSERT_EQ(page->setObjects({writer}), S_OK);
    Window parent;
    CreateParams cp;
    cp.rect = Rect{0, 0, 400, 200};
    ASSERT_TRUE(parent.create(cp));
    ASSERT_EQ(page->activate(parent.handle()), S_OK);
    ASSERT_EQ(parent.children().size(), 1u);
    Window* view = Window::fromHandle(parent.children().front());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->style() & WS_CHILD);
    EXPECT_EQ(view->clientRect().width(), 400);
    EXPECT_EQ(view->clientRect().height(), 200);

    // The rows in field order: a combo box per choice field, an edit otherwise, each
    // showing the writer's value; filling them made no edit.
    auto* dialog = dynamic_cast<Dialog*>(view);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->getDlgItemText(1000), systemProfiles().front().name);
    EXPECT_EQ(dialog->getDlgItemText(1001), "Yes");
    EXPECT_EQ(page->isPageDirty(), S_FALSE);
    EXPECT_TRUE(site->changes.empty());

    auto* index = dialog->controlAs<ComboBox>(1001);
    ASSERT_TRUE(index);
    index->setCurSel(index->findStringExact(-1, "No"));
    // Selecting by code sends no notification in Win32, so the test sends what a user's choice
    // would. The low word is the control id, the high word the notification code; << binds before
    // |, which gives 1001 + 65536 = 66537.
    sendMessage(view->handle(), WM_COMMAND, WParam(1001 | CBN_SELCHANGE << 16), LParam(index->handle()));
    EXPECT_EQ(page->isPageDirty(), S_OK);
    EXPECT_EQ(site->changes.size(), 1u);
    bool on = true;
    auto config = queryInterface<ConfigAsfWriter>(writer);
    ASSERT_EQ(config->getIndexMode(&on), S_OK);
    EXPECT_TRUE(on) << "applied before the page was";
    ASSERT_EQ(page->apply(), S_OK);
    ASSERT_EQ(config->getIndexMode(&on), S_OK);
    EXPECT_FALSE(on);

    ASSERT_EQ(page->deactivate(), S_OK);
    // The view has left its parent, so view, dialog and index are not to be used from here on.
    EXPECT_TRUE(parent.children().empty()) << "the page's window stays after deactivation";
    page->setObjects({});
}

} // namespace
