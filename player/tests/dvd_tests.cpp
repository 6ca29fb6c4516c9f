// The DVD player window's settings, trace log, filter utilities and per-disc store, with
// the media layer's own filters and the ffdshow stand-in registered from its library.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "FilterUtil.h"
#include "KetDVDPlayerApp.h"
#include "PlayerWindows.h"
#include "ffdshow.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/media/devices.h"
#include "plat/media/dvd.h"
#include "plat/media/filters.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/registry/registry.h"
#include "plat/registry/profile.h"
#include "ndx_ui.h"

namespace {

using namespace ketdvd;

constexpr const char* kSection = "Player";

// The profile name is set on each call, so a test gets the right profile whichever test ran before
// it.
plat::Profile& Prof() {
    App().m_profile.setProfileName("KetDVDPlayer");
    return App().m_profile;
}

// The profile outlasts a single test, so each test that depends on defaults starts by dropping the
// section.
void ClearPlayerSection() { Prof().deleteSection(kSection); }

// Works out the folder independently of the window, for the paths that the tests expect: the app's
// own folder if it has one, else the platform's.
std::string DataFolder() { return App().m_sDataFolder.empty() ? plat::dataFolder() : App().m_sDataFolder; }

// ---- settings ----

struct SettingsCase {
    const char* what;
    // Written to the profile before loading; the remaining fields are what LoadSettings must make
    // of them. Entries not listed stay absent and so show the defaults.
    std::vector<std::pair<const char*, int>> ints;
    bool useVMR, useVMR7, useEVP, exclusive;
    int infoTrans, decoderIndex, audioDecoderIndex;
};

TEST(DVDSettings, DependencyRulesAndDefaults) {
    const SettingsCase cases[] = {
        {"nothing stored", {}, true, false, false, false, 0, -1, -1},
        {"EVR set clears both mixing renderers and keeps the transparency",
         {{"UseEVP", 1}, {"UseVMR", 1}, {"UseVMR7", 1}, {"InfoTrans", 35}}, false, false, true, false, 35, -1, -1},
        {"no VMR-9: exclusive mode off, opaque bitmaps",
         {{"UseVMR", 0}, {"VMR9ExclusiveMode", 1}, {"InfoTrans", 40}}, false, false, false, false, 0, -1, -1},
        {"VMR-7 wins over exclusive mode", {{"UseVMR7", 1}, {"VMR9ExclusiveMode", 1}}, true, true, false, false, 0,
         -1, -1},
        {"VMR-9 exclusive keeps the transparency", {{"VMR9ExclusiveMode", 1}, {"InfoTrans", 15}}, true, false, false,
         true, 15, -1, -1},
        {"true only when 1", {{"UseVMR", 2}, {"UseEVP", 5}}, false, false, false, false, 0, -1, -1},
        {"audio decoder index follows the decoder index", {{"DecoderIndex", 3}}, true, false, false, false, 0, 3, 3},
        {"both indexes stored", {{"DecoderIndex", 3}, {"AudioDecoderIndex", 7}}, true, false, false, false, 0, 3, 7},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClearPlayerSection();
        for (const auto& [k, v] : c.ints) ASSERT_TRUE(Prof().writeInt(kSection, k, v));
        CDVDPlayer w;
        // Stored flags aren't taken over one by one. In these cases the transparency survives with
        // the EVR (35) or with VMR-9 in exclusive mode (15), while a stored 40 becomes 0 with
        // neither. A flag of 2 or 5 counts as off.
        w.LoadSettings();
        EXPECT_EQ(w.m_bUseVMR, c.useVMR);
        EXPECT_EQ(w.m_bUseVMR7, c.useVMR7);
        EXPECT_EQ(w.m_bUseEVP, c.useEVP);
        EXPECT_EQ(w.m_bVMR9Exclusive, c.exclusive);
        EXPECT_EQ(w.m_nInfoTrans, c.infoTrans);
        EXPECT_EQ(w.m_nDecoderIndex, c.decoderIndex);
        // Without an entry of its own the audio index takes the loaded decoder index: a stored 3
        // gives 3 and 3, and a stored audio index of 7 gives 3 and 7.
        EXPECT_EQ(w.m_nAudioDecoderIndex, c.audioDecoderIndex);
        EXPECT_EQ(w.m_sAudioFormat, "0;6");
        EXPECT_EQ(w.m_nAspectMode, -1);
        EXPECT_TRUE(w.m_guidDeinterlace.isNull());
    }
}

TEST(DVDSettings, ConstructionValues) {
    CDVDPlayer w;
    // The value before any loading. LoadSettings with an empty section gives -1 instead, so the
    // constructor and the stored defaults must not be taken for the same thing.
    EXPECT_EQ(w.m_nDecoderIndex, 5);
    EXPECT_EQ(w.m_nAspectMode, -1);
    EXPECT_EQ(w.m_ulSubpicture, 0xFFFFFFFFu);
    EXPECT_EQ(w.m_ulDomain, 1u);
    EXPECT_EQ(w.m_dRate, 1.0);
    EXPECT_EQ(w.m_ptLastMouse.x, -1);
    const int32_t switches[14] = {106, 1401, 205, 401, 901, 501, 1101, 2301, 712, 431, 1201, 1501, 701, 0};
    // Compares all 14 entries as raw memory, 56 bytes, so the order and the closing 0 count as
    // well as the values.
    EXPECT_EQ(std::memcmp(w.m_aFFDSwitches, switches, sizeof switches), 0);
}

TEST(DVDSettings, SaveWritesTheSavedSubset) {
    ClearPlayerSection();
    CDVDPlayer w;
    w.LoadSettings();
    w.m_sVideoDecoder = "Video X";
    w.m_nZoomY = 12;
    w.m_bUseVMR = false;
    w.m_bUseEVP = true;     // not saved
    w.m_nInfoTrans = 77;    // not saved
    w.m_sFFDPreset = "film";
    w.SaveSettings();
    EXPECT_EQ(Prof().getString(kSection, "VMRDeinterlace", "x"), "");  // null GUID
    // The fallback "x" tells an entry written as empty from one that is missing. The -5 in the
    // next lines does the same for the numbers.
    EXPECT_EQ(Prof().getInt(kSection, "UseVMR", -5), 0);
    EXPECT_EQ(Prof().getInt(kSection, "UseVMR7", -5), 0);
    // Checks for the entry itself, because a value read back couldn't show whether it was stored
    // or came from the fallback.
    EXPECT_FALSE(Prof().hasEntry(kSection, "UseEVP"));
    EXPECT_FALSE(Prof().hasEntry(kSection, "InfoTrans"));
    EXPECT_FALSE(Prof().hasEntry(kSection, "AudioFormat"));
    EXPECT_EQ(Prof().getInt(kSection, "FileZoomPresY", 0), 12);
    EXPECT_EQ(Prof().getString(kSection, "FFDPreset", ""), "film");

    // A GUID goes out in registry form and comes back.
    const plat::Guid g = *plat::Guid::parse("{335AA36E-7884-43A4-9C91-7F87FAF3E37E}");
    w.m_guidDeinterlace = g;
    w.SaveSettings();
    EXPECT_EQ(Prof().getString(kSection, "VMRDeinterlace", ""), "{335AA36E-7884-43A4-9C91-7F87FAF3E37E}");
    // A fresh window has none of the values set above, so what it holds after loading must have
    // come through the profile.
    CDVDPlayer back;
    back.LoadSettings();
    EXPECT_EQ(back.m_guidDeinterlace, g);
    EXPECT_EQ(back.m_sVideoDecoder, "Video X");
    EXPECT_FALSE(back.m_bUseVMR);
}

TEST(DVDSettings, PictureSettings) {
    ClearPlayerSection();
    Prof().writeString(kSection, "VMR_Contrast", "1.5");
    // Text that is no number is read as 0 and does not keep a default. The VMR values are stored
    // as text, the overlay mixer and EVP ones as integers.
    Prof().writeString(kSection, "VMR_Hue", "bright");
    Prof().writeInt(kSection, "OVM_Gamma", 3);
    Prof().writeInt(kSection, "EVP_Saturation", -9);
    CDVDPlayer w;
    w.LoadPictureSettings();
    // The size is part of the structure and fits its record in the disc store: 40 bytes here, 24
    // for m_ProcAmp.
    EXPECT_EQ(w.m_ColorControl.size, 40u);
    EXPECT_EQ(w.m_ColorControl.brightness, 750);
    EXPECT_EQ(w.m_ColorControl.contrast, 10000);
    EXPECT_EQ(w.m_ColorControl.saturation, 10000);
    EXPECT_EQ(w.m_ColorControl.sharpness, 5);
    EXPECT_EQ(w.m_ColorControl.gamma, 3);
    EXPECT_EQ(w.m_ColorControl.flags, 0u);
    EXPECT_EQ(w.m_ProcAmp.size, 24u);
    EXPECT_FLOAT_EQ(w.m_ProcAmp.contrast, 1.5f);
    EXPECT_FLOAT_EQ(w.m_ProcAmp.hue, 0.0f);
    // Index 0 is brightness and index 3 saturation. The entry not stored reads as 0, unlike the
    // overlay mixer's brightness, which falls back to 750.
    EXPECT_EQ(w.m_EVPProcAmp[3], -9);
    EXPECT_EQ(w.m_EVPProcAmp[0], 0);
}

// ---- trace ----

TEST(DVDTrace, CutAndNames) {
    const std::string path = App().TracePath();
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(DataFolder(), "Logs")));
    std::string big;
    // The repeating alphabet makes a cut at a wrong place visible, unless it is off by a multiple
    // of 26.
    for (int i = 0; i < 40000; ++i) big.push_back(char('a' + i % 26));
    ASSERT_TRUE(plat::writeFileAtomic(path, big));
    CDVDPlayer w;
    App().m_bTrace = false;
    w.TraceLog("%s", "off");
    // With tracing off the file isn't even shortened, although it is far above the size that is
    // kept.
    EXPECT_EQ(plat::fileSize(path), 40000);
    App().m_bTrace = true;
    w.Trace("CDVDPlayer::RenderDVDManually", "Here0");
    w.Trace("Plain", "x");
    App().m_bTrace = false;
    const std::string text = *plat::readFile(path);
    // The first line written cuts the 40000 bytes to the last 16384, dropping 23616, and is then
    // appended. The second line is appended without another cut, though the file is now 26 bytes
    // over that length, so the limit that starts a cut is higher than the length kept.
    // "CDVDPlayer::" is dropped from the name.
    EXPECT_EQ(text, big.substr(40000 - 16384) + "RenderDVDManually : Here0\nPlain : x\n");
}

// ---- filter utilities ----

TEST(FilterUtil, PrefixRule) {
    // The registered name has to be a beginning of the wanted one, ignoring case, and not the
    // other way round: wanting "ffdshow Video Decoder" finds "ffdshow", but wanting "ffdshow"
    // doesn't find the longer name. An empty registered name would begin everything and is ruled
    // out.
    struct {
        const char* wanted;
        const char* registered;
        bool match;
    } cases[] = {
        {"ffdshow Video Decoder", "ffdshow Video Decoder", true},
        {"ffdshow Video Decoder", "ffdshow", true},
        {"ffdshow", "ffdshow Video Decoder", false},
        {"FFDSHOW video decoder", "ffdshow Video", true},
        {"anything", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FriendlyNameMatches(c.wanted, c.registered), c.match) << c.wanted;

    // The same rule over the catalogue: binds the first match in enumeration order.
    auto f = FindFilterInCategory(plat::CLSID_LegacyAmFilterCategory, "Color Converter and more");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->friendlyName(), "Color Converter");
    // "Color" is shorter than the registered "Color Converter", so the registered name can't be
    // its beginning.
    EXPECT_FALSE(FindFilterInCategory(plat::CLSID_LegacyAmFilterCategory, "Color"));
    // Without a name: the first device, and every moniker listed.
    std::vector<plat::DeviceMoniker> all;
    auto first = FindFilterInCategory(plat::CLSID_AudioRendererCategory, nullptr, &all);
    ASSERT_TRUE(first);
    const auto devices = plat::enumerateCategory(plat::CLSID_AudioRendererCategory);
    // The list of monikers stops at 30 entries, so a machine with more devices still passes.
    ASSERT_EQ(all.size(), std::min<size_t>(devices.size(), 30));
    EXPECT_EQ(first->friendlyName(), devices.front().friendlyName);
}

TEST(FilterUtil, PinsAndGraphs) {
    plat::Ref<plat::Filter> conv;
    ASSERT_EQ(plat::createFilter(plat::CLSID_Colour, &conv), plat::S_OK);
    int32_t in = -1, out = -1;
    EXPECT_EQ(CountPins(conv.get(), &in, &out), plat::S_OK);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(CountPins(nullptr, &in, &out), plat::E_POINTER);

    // Starts out with a real pin, so the failing call below has to clear it. The converter has one
    // input, which makes index 1 the first one past the end.
    plat::Ref<plat::Pin> pin = conv->pins().front();
    EXPECT_EQ(GetPin(conv.get(), plat::PinDirection::Input, 1, &pin), plat::E_FAIL);
    EXPECT_FALSE(pin);
    EXPECT_EQ(GetPin(nullptr, plat::PinDirection::Input, 0, &pin), plat::E_POINTER);
    ASSERT_EQ(GetPin(conv.get(), plat::PinDirection::Output, 0, &pin), plat::S_OK);
    EXPECT_EQ(pin->direction(), plat::PinDirection::Output);
    ASSERT_TRUE(GetInputPin(conv.get(), 0));
    EXPECT_EQ(GetInputPin(conv.get(), 0)->direction(), plat::PinDirection::Input);

    EXPECT_FALSE(FindPinBySubtype(nullptr, plat::PinDirection::Input, plat::MEDIASUBTYPE_RGB32, nullptr));
    EXPECT_FALSE(FindPinBySubtype(conv.get(), plat::PinDirection::Input, plat::MEDIASUBTYPE_DOLBY_AC3, nullptr));

    // Bit 0 decides first: without it the result is 2, whatever the others say (0x0 and 0x6). With
    // it, bit 1 chooses between the pairs 3/4 and 5/6, and bit 2 picks the odd number of the pair:
    // 0x5 gives 3, 0x1 gives 4, 0x7 gives 5 and 0x3 gives 6.
    EXPECT_EQ(ConvertInterlaceFlags(0x7), 5);
    EXPECT_EQ(ConvertInterlaceFlags(0x3), 6);
    EXPECT_EQ(ConvertInterlaceFlags(0x5), 3);
    EXPECT_EQ(ConvertInterlaceFlags(0x1), 4);
    EXPECT_EQ(ConvertInterlaceFlags(0x0), 2);
    EXPECT_EQ(ConvertInterlaceFlags(0x6), 2);

    // A graph: the first filter whose first input is unconnected ends the search.
    auto graph = plat::FilterGraph::create();
    plat::Ref<plat::Filter> renderer;
    ASSERT_EQ(plat::createFilter(plat::CLSID_NullAudioRenderer, &renderer), plat::S_OK);
    plat::Ref<plat::Filter> found;
    // A missing graph and a missing media type are told apart by their results, E_NOINTERFACE here
    // and E_POINTER on the next check.
    EXPECT_EQ(FindFilterByMediaType(nullptr, &plat::MEDIATYPE_Video, plat::MEDIASUBTYPE_RGB32, &found),
              plat::E_NOINTERFACE);
    EXPECT_EQ(FindFilterByMediaType(graph.get(), nullptr, plat::MEDIASUBTYPE_RGB32, &found), plat::E_POINTER);
    ASSERT_EQ(graph->addFilter(conv, "Conv"), plat::S_OK);
    ASSERT_EQ(graph->addFilter(renderer, "Sound"), plat::S_OK);
    EXPECT_EQ(FindFilterByMediaType(graph.get(), &plat::MEDIATYPE_Audio, plat::MEDIASUBTYPE_PCM, &found),
              plat::VFW_E_NOT_CONNECTED);
    EXPECT_FALSE(found);

    RemoveAllFilters(graph.get());
    EXPECT_TRUE(graph->filters().empty());
    // A null graph is accepted and nothing happens; the call only has to return.
    RemoveAllFilters(nullptr);
}

TEST(FilterUtil, ConfigEVPWithoutService) {
    const std::string path = App().TracePath();
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(DataFolder(), "Logs")));
    // The trace is compared as a whole at the end, so lines from earlier tests have to go first.
    plat::removeFile(path);
    CDVDPlayer w;
    App().m_bTrace = true;
    plat::Ref<plat::Filter> conv;
    ASSERT_EQ(plat::createFilter(plat::CLSID_Colour, &conv), plat::S_OK);
    EXPECT_FALSE(w.ConfigEVP(conv));
    EXPECT_FALSE(w.ConfigEVP(nullptr));
    plat::Ref<plat::Filter> evr;
    ASSERT_EQ(plat::createFilter(plat::CLSID_EnhancedVideoRenderer, &evr), plat::S_OK);
    EXPECT_TRUE(w.ConfigEVP(evr));
    EXPECT_TRUE(w.m_pEVPVideo);
    EXPECT_TRUE(w.m_pEVPBitmap);
    App().m_bTrace = false;
    // A filter without the service and a null filter each leave one "No Service!" line, the
    // renderer two lines. The flag is switched off before reading, so later tests start without
    // tracing.
    EXPECT_EQ(*plat::readFile(path), "ConfigEVP : No Service!\nConfigEVP : No Service!\nConfigEVP : In Service!\n"
                                     "ConfigEVP : SetNumberOfStreams\n");
}

TEST(FilterUtil, ConfigVMRAndDecoders) {
    CDVDPlayer w;
    plat::Ref<plat::Filter> vmr9;
    ASSERT_EQ(plat::createFilter(plat::CLSID_VideoMixingRenderer9, &vmr9), plat::S_OK);
    EXPECT_TRUE(w.ConfigVMR(vmr9, true));
    ASSERT_TRUE(w.pWC);
    int32_t mode = -1;
    auto cfg = plat::queryInterface<plat::VmrFilterConfig>(vmr9);
    ASSERT_TRUE(cfg);
    cfg->getRenderingMode(&mode);
    EXPECT_EQ(mode, plat::VMRMode_Windowless);
    uint32_t prefs = 0;
    plat::queryInterface<plat::VmrMixerControl>(vmr9)->getMixingPrefs(&prefs);
    // Only the low four bits are compared; the remaining mixing preferences may be anything.
    EXPECT_EQ(prefs & 0xFu, 0x5u);
    EXPECT_TRUE(w.m_pMixerBitmap9);
    plat::Ref<plat::Filter> conv;
    ASSERT_EQ(plat::createFilter(plat::CLSID_Colour, &conv), plat::S_OK);
    EXPECT_FALSE(w.ConfigVMR(conv, false));  // no mixer control

    // Decoder look-up: friendly name first, then the kind's definitions in order.
    EXPECT_FALSE(w.FindDecoder("mpeg2", ""));
    // The kind is found without regard to case, "mpeg2" for "MPEG2". Its names are tried in order:
    // no filter is registered as "Nobody's", so the second one supplies the decoder.
    w.m_aVideoDecDefs.push_back(std::make_unique<CDefVideoType>(CDefVideoType{"MPEG2", {"Nobody's", "Color Converter"}}));
    EXPECT_EQ(w.FindDecoderDef("mpeg2"), w.m_aVideoDecDefs.front().get());
    EXPECT_FALSE(w.FindDecoderDef("h264"));
    // The friendly name is tried first. As nothing matches it, the search falls back to the
    // definitions of the kind.
    auto f = w.FindDecoder("mpeg2", "Absent Decoder");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->friendlyName(), "Color Converter");
    EXPECT_EQ(w.ShowFilterProperties(nullptr), plat::E_FAIL);
}

// ---- the disc store ----

// The navigator's information face as far as the store asks it.
class Location final : public plat::DvdInfo {
public:
    plat::DvdPlaybackLocation loc;
    plat::HResult getCurrentLocation(plat::DvdPlaybackLocation* l) override {
        *l = loc;
        return plat::S_OK;
    }
    plat::HResult getDiscID(const std::string&, uint64_t* id) override {
        *id = 0;
        return plat::S_OK;
    }
};

plat::DvdPlaybackLocation Loc(uint32_t title, uint32_t chapter, uint8_t s) {
    plat::DvdPlaybackLocation l;
    l.titleNum = title;
    l.chapterNum = chapter;
    // Each field gets a value of its own, so the bytes of a saved record can be told apart in
    // DiscStoreRecords.
    l.timeCode = {0, 1, s, 3};
    l.timeCodeFlags = 0x40;
    return l;
}

std::string Int32(int32_t v) {
    std::string s(4, '\0');
    // Copies the number in the machine's own byte order, which is how the store's files are
    // expected to hold it.
    std::memcpy(s.data(), &v, 4);
    return s;
}

TEST(DVDStore, Locations) {
    ClearPlayerSection();
    const std::string home = ndx::test::home();
    CDVDPlayer w;
    w.m_ullDiscID = 0;
    // With no data path the store goes to DVDData in the data folder, under the disc ID in decimal
    // followed by "l". Asking for the path also creates the folder, as the next line checks.
    EXPECT_EQ(w.StorePath(".dat"), plat::joinPath(plat::joinPath(DataFolder(), "DVDData"), "0l.dat"));
    EXPECT_TRUE(plat::folderExists(plat::joinPath(DataFolder(), "DVDData")));
    Prof().writeInt(kSection, "LocalStore", 1);
    EXPECT_EQ(w.StorePath(".chp"), plat::joinPath(plat::joinPath(DataFolder(), "DVDData"), "0l.chp"));  // empty path
    w.SetDataPath(home + "/discs/movie.xml");
    w.m_ullDiscID = 18446744073709551615ull;
    // LocalStore at 1 moves the store from beside the data file to DVDStore, but only once a data
    // path is set; above, with an empty path, it was still DVDData. The largest 64-bit ID shows
    // that the number is written unsigned.
    EXPECT_EQ(w.StorePath(".ffds"), plat::joinPath(plat::joinPath(DataFolder(), "DVDStore"), "18446744073709551615l.ffds"));
    Prof().writeInt(kSection, "LocalStore", 0);
    w.m_ullDiscID = 123;
    EXPECT_EQ(w.StorePath(".dat"), home + "/discs/123l.dat");
    w.SetDataPath("movie.xml");
    // "movie.xml" names no folder, so there is no place beside it and the path comes back empty.
    // Saving and loading must cope with that.
    EXPECT_EQ(w.StorePath(".dat"), "");
    w.m_aBookmarks.push_back(Loc(1, 1, 1));
    w.pDvdInfo = plat::makeObject<Location>();
    w.SaveDiscStore();  // no folder: nothing written, nothing fails
    w.LoadDiscStore();
    EXPECT_EQ(w.m_aBookmarks.size(), 1u);
}

TEST(DVDStore, DiscStoreRecords) {
    ClearPlayerSection();
    CDVDPlayer w;
    w.m_ullDiscID = 7;
    const std::string path = w.StorePath(".dat");
    plat::removeFile(path);
    w.SaveDiscStore();  // no information face: nothing written
    EXPECT_FALSE(plat::fileExists(path));

    auto info = plat::makeObject<Location>();
    info->loc = Loc(2, 3, 4);
    w.pDvdInfo = info;
    w.m_nAspectMode = 2;
    w.m_nCropBottom = 9;
    w.LoadPictureSettings();
    w.SaveDiscStore();
    std::string bytes = *plat::readFile(path);
    // In order: a four-byte count, one 16-byte record for the current place, 36 bytes of layout,
    // 40 of colour control and 24 of ProcAmp, 120 in all. Bookmarks would go between the current
    // place and the layout.
    ASSERT_EQ(bytes.size(), 4u + 16 + 36 + 40 + 24);
    // The count covers the current place as well as the bookmarks, so it is 1 without any and 3
    // with two.
    EXPECT_EQ(bytes.substr(0, 4), Int32(1));  // no bookmarks: count 1
    // A record is the title, the chapter, four time code bytes and the flags. The length is given
    // for the time bytes because the first of them is zero and would end the string.
    EXPECT_EQ(bytes.substr(4, 16), Int32(2) + Int32(3) + std::string("\0\1\4\3", 4) + Int32(0x40));
    EXPECT_EQ(bytes.substr(20, 4), Int32(2));
    // The layout is nine four-byte words from offset 20: the aspect comes first and the bottom
    // crop last, at 20 + 32.
    EXPECT_EQ(bytes.substr(20 + 32, 4), Int32(9));
    EXPECT_EQ(bytes.substr(56, 4), Int32(40));
    EXPECT_EQ(bytes.substr(56 + 8, 4), Int32(750));  // brightness
    EXPECT_EQ(bytes.substr(96, 4), Int32(24));

    // Two bookmarks; loading twice appends them again.
    w.m_aBookmarks = {Loc(1, 1, 5), Loc(2, 1, 6)};
    w.m_nZoomX = 33;
    w.SaveDiscStore();
    CDVDPlayer r;
    r.m_ullDiscID = 7;
    r.LoadDiscStore();
    EXPECT_EQ(r.m_Restore, Loc(2, 3, 4));
    EXPECT_EQ(r.m_aBookmarks, w.m_aBookmarks);
    EXPECT_EQ(r.m_nZoomX, 33);
    EXPECT_EQ(r.m_nCropBottom, 9);
    EXPECT_EQ(r.m_ColorControl, w.m_ColorControl);
    EXPECT_EQ(r.m_ProcAmp, w.m_ProcAmp);
    // Loading doesn't empty the list first, so two and two make four. A caller that wants the
    // file's bookmarks alone has to clear the list before.
    r.LoadDiscStore();
    EXPECT_EQ(r.m_aBookmarks.size(), 4u);

    // Cut and lying files keep what was read so far.
    const std::string whole = *plat::readFile(path);
    // The full file is 152 bytes long: the count, three records of 16 and 100 bytes of settings.
    // The second case keeps 43 of them, which is the current place, one bookmark and 7 bytes of
    // the next, so one bookmark comes back.
    struct {
        const char* what;
        std::string bytes;
        size_t bookmarks;
        bool layout;
    } cases[] = {
        {"ends after the bookmarks", whole.substr(0, 4 + 48), 2, false},
        {"cut inside the second bookmark", whole.substr(0, 4 + 16 + 16 + 7), 1, false},
        {"claims 2^31 - 1 records", Int32(0x7FFFFFFF) + whole.substr(4, 48), 2, false},
        {"claims a negative count", Int32(int32_t(0x80000000)) + whole.substr(4), 0, false},
        {"cut inside the layout", whole.substr(0, 4 + 48 + 10), 2, false},
        {"empty", std::string(), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(plat::writeFileAtomic(path, c.bytes));
        CDVDPlayer l;
        l.m_ullDiscID = 7;
        // A value the file doesn't contain (it has 33), so a layout that was read only in part
        // would show.
        l.m_nZoomX = -4;
        l.LoadDiscStore();
        EXPECT_EQ(l.m_aBookmarks.size(), c.bookmarks);
        EXPECT_EQ(l.m_nZoomX, c.layout ? 33 : -4);
    }
}

TEST(DVDStore, KilledWriterLeavesAWholeFile) {
    ClearPlayerSection();
    CDVDPlayer w;
    w.m_ullDiscID = 99;
    auto info = plat::makeObject<Location>();
    w.pDvdInfo = info;
    const std::string path = w.StorePath(".dat");
    w.SaveDiscStore();
    const size_t small = plat::readFile(path)->size();
    constexpr size_t kMany = 20000;  // a write long enough to be caught in the middle
    // The only two sizes a complete file can have: 120 bytes without bookmarks, and 120 + 20000 *
    // 16 = 320120 with them.
    const size_t large = small + kMany * 16;
    for (int round = 0; round < 8; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            for (int i = 0;; ++i) {
                // Even rounds save an empty list and odd ones a full one, so consecutive files
                // differ in size and a mixture of two would be noticed. The byte written to the
                // pipe after each save tells the parent how far the child is.
                if (i % 2) {
                    w.m_aBookmarks.resize(kMany, Loc(1, 2, 3));
                } else {
                    w.m_aBookmarks.clear();
                }
                w.SaveDiscStore();
                // Leaves through _exit, so the test program's own exit handlers don't run a second
                // time in the child.
                if (::write(fds[1], "x", 1) != 1) ::_exit(1);
            }
        }
        ::close(fds[1]);
        char buf[16];
        // Waits for 1, 4, 7 and so on up to 22 finished saves before the kill, so the rounds stop
        // the writer at different points.
        for (int got = 0; got < 1 + round * 3;) {
            const ssize_t n = ::read(fds[0], buf, 1);
            // The parent has closed its own write end, so a child that died early ends the wait
            // with 0 instead of blocking it.
            if (n <= 0) break;
            got += int(n);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(fds[0]);
        // Read only after waitpid, when no writer is left. SIGKILL gives the child no chance to
        // tidy up, so the file is whole only if a save puts it in place in one step.
        const size_t size = plat::readFile(path)->size();
        EXPECT_TRUE(size == small || size == large) << size;
        CDVDPlayer r;
        r.m_ullDiscID = 99;
        r.LoadDiscStore();
        EXPECT_TRUE(r.m_aBookmarks.empty() || r.m_aBookmarks.size() == kMany);
    }
}

// Calls a parameterless function of the ffdshow library by name. A missing library or function
// gives E_FAIL. The result is fetched before dlclose, since the code behind fn belongs to the
// library.
plat::HResult CallExport(const char* name) {
    void* lib = ::dlopen(FFDSHOW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return plat::E_FAIL;
    auto fn = reinterpret_cast<plat::HResult (*)()>(::dlsym(lib, name));
    plat::HResult hr = fn ? fn() : plat::E_FAIL;
    ::dlclose(lib);
    return hr;
}

TEST(DVDStore, FFDPresetFile) {
    ClearPlayerSection();
    ASSERT_EQ(CallExport("DllRegisterServer"), plat::S_OK);
    CDVDPlayer w;
    w.m_ullDiscID = 5;
    const std::string path = w.StorePath(".ffds");
    plat::removeFile(path);
    w.SaveFFDPreset();  // no ffdshow: nothing
    EXPECT_FALSE(plat::fileExists(path));
    w.m_pFddShow = FindFilterInCategory(plat::CLSID_LegacyAmFilterCategory, "ffdshow Video Decoder");
    ASSERT_TRUE(w.m_pFddShow);
    auto* base = dynamic_cast<ffdshow::IffdshowBase*>(w.m_pFddShow.get());
    auto* dec = dynamic_cast<ffdshow::IffdshowDecVideo*>(w.m_pFddShow.get());
    ASSERT_TRUE(base && dec);
    ASSERT_EQ(dec->setActivePreset("Film Night", 1), plat::S_OK);
    w.SaveFFDPreset();
    // The stored length counts the closing zero: ten characters and one make 11.
    EXPECT_EQ(*plat::readFile(path), Int32(11) + std::string("Film Night\0", 11));
    // Another preset is made active first, so "Film Night" afterwards can only have come from the
    // file.
    ASSERT_EQ(dec->setActivePreset(ffdshow::kDefaultPreset, 0), plat::S_OK);
    w.LoadFFDPreset();
    std::string active;
    dec->getActivePresetName(&active);
    EXPECT_EQ(active, "Film Night");
    int32_t v = -1;
    base->getParam(ffdshow::kParam1009, &v);
    EXPECT_EQ(v, 1);

    struct {
        const char* what;
        std::string bytes;
        // What 1009 and the active preset must be after loading. An over-long length is limited to
        // what the file holds, and a name without a zero ends at its length: 7 of "defaultXYZ"
        // gives "default". A negative length acts like an empty preset.
        int32_t param;
        const char* active;
    } cases[] = {
        // An empty name clears ffdshow's preset.
        {"empty preset: length 1", Int32(1) + std::string(1, '\0'), 0, ""},
        {"length beyond the file", Int32(1000) + "default", 1, "default"},
        {"no zero within the length", Int32(7) + "defaultXYZ", 1, "default"},
        {"negative length", Int32(-3) + "default", 0, ""},
        {"cut length", std::string("\1\0", 2), -1, "Film Night"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both are set to known values before each case. The cut length relies on that: two bytes
        // are too few for the length field, so -1 and "Film Night" have to be left as they are.
        ASSERT_EQ(dec->setActivePreset("Film Night", 0), plat::S_OK);
        base->putParam(ffdshow::kParam1009, -1);
        ASSERT_TRUE(plat::writeFileAtomic(path, c.bytes));
        w.LoadFFDPreset();
        base->getParam(ffdshow::kParam1009, &v);
        EXPECT_EQ(v, c.param);
        dec->getActivePresetName(&active);
        EXPECT_EQ(active, c.active);
    }
    w.m_pFddShow = nullptr;
    EXPECT_EQ(CallExport("DllUnregisterServer"), plat::S_OK);
}

TEST(DVDStore, ChapterNames) {
    ClearPlayerSection();
    CDVDPlayer w;
    w.m_ullDiscID = 11;
    const std::string path = w.StorePath(".chp");
    w.m_aChapters = {{"Opening & <titles>", 1, 1, 0}, {"Ünter", 2, 12, 0}};
    w.SaveChapterNames();
    CDVDPlayer r;
    r.m_ullDiscID = 11;
    // Loading chapter names replaces the list, unlike loading bookmarks, so this entry must be
    // gone afterwards.
    r.m_aChapters.push_back({"stale", 9, 9, 0});
    r.LoadChapterNames();
    ASSERT_EQ(r.m_aChapters.size(), 2u);
    // The ampersand and the angle brackets are markup in XML, so they come back unchanged only if
    // saving escapes them.
    EXPECT_EQ(r.m_aChapters[0].name, "Opening & <titles>");
    EXPECT_EQ(r.m_aChapters[1].name, "Ünter");
    EXPECT_EQ(r.m_aChapters[1].title, 2);
    EXPECT_EQ(r.m_aChapters[1].chapter, 12);

    struct {
        const char* what;
        const char* xml;
        std::vector<std::tuple<std::string, int, int>> expect;
    } cases[] = {
        {"missing numbers read as 0", "<chapters><chapter name=\"a\"/><chapter title=\"3\"/><chapter chapter=\"x\"/></chapters>",
         {{"a", 0, 0}, {"", 3, 0}, {"", 0, 0}}},
        {"other elements skipped", "<chapters><note/><chapter name=\"b\" title=\"1\" chapter=\"2\"/></chapters>", {{"b", 1, 2}}},
        {"malformed", "<chapters><chapter", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(plat::writeFileAtomic(path, c.xml));
        r.LoadChapterNames();
        // The same window is used for all cases. Before the malformed file it still holds one
        // chapter, so the expected 0 shows that the old names go even when the new ones can't be
        // read.
        ASSERT_EQ(r.m_aChapters.size(), c.expect.size());
        for (size_t i = 0; i < c.expect.size(); ++i) {
            EXPECT_EQ(r.m_aChapters[i].name, std::get<0>(c.expect[i]));
            EXPECT_EQ(r.m_aChapters[i].title, std::get<1>(c.expect[i]));
            EXPECT_EQ(r.m_aChapters[i].chapter, std::get<2>(c.expect[i]));
        }
    }
}


// ---- graph building ----

namespace graph {

std::vector<std::string> TraceLines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = plat::readFile(path).value_or("");
    size_t at = 0;
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at));
        // A last line without a line break ends the loop. A break at the very end gives no empty
        // extra line.
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

struct ManualCase {
    const char* what;
    std::vector<std::pair<const char*, int>> ints;
    const char* preset;
    const char* videoDecoder;
    bool vmr9, vmrActive, windowless, evr, mixer;
    // The step names expected in the trace; they show how far the construction came and which
    // branch it took.
    std::vector<std::string> trace;
};

// Without "DVD Navigator" in the catalogue the construction stops at the navigator's video
// pin and takes everything out again, whatever the renderer and decoders.
TEST(DVDGraph, MissingNavigatorFailsClean) {
    ASSERT_EQ(CallExport("DllRegisterServer"), plat::S_OK);
    // The navigator is taken out of the catalogue for this test, and put back after.
    plat::FilterRegistration navigator;
    for (const plat::FilterRegistration& r : plat::FilterMapper::allFilters())
        if (r.clsid == plat::CLSID_DVDNavigator) navigator = r;
    // Checked before the filter is taken out, so the guard below can't register an empty entry.
    ASSERT_EQ(navigator.friendlyName, "DVD Navigator");
    plat::FilterMapper::unregisterFilter(plat::CLSID_DVDNavigator);
    struct PutBack {
        plat::FilterRegistration r;
        // Done in a destructor, so the navigator returns to the catalogue even when an ASSERT ends
        // the test early; later tests build graphs with it.
        ~PutBack() { plat::FilterMapper::registerFilter(r); }
    } putBack{navigator};
    const std::string path = App().TracePath();
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(DataFolder(), "Logs")));
    const std::vector<std::string> plain = {"RenderDVDManually : Here0", "RenderDVDManually : Here3",
                                            "RenderDVDManually : Here8"};
    const ManualCase cases[] = {
        {"VMR-9 by default, ffdshow without preset", {}, "", "", true, true, true, false, false, plain},
        {"VMR-7 first", {{"UseVMR7", 1}}, "default", "", false, true, true, false, false, plain},
        {"EVR wins over a stored VMR", {{"UseEVP", 1}, {"UseVMR", 1}}, "", "Microsoft MPEG-2 Video Decoder", false,
         false, false, true, false,
         {"RenderDVDManually : Here0", "RenderDVDManually : Here1", "ConfigEVP : In Service!",
          "ConfigEVP : SetNumberOfStreams", "RenderDVDManually : Here2", "RenderDVDManually : Here3",
          "RenderDVDManually : Here8"}},
        {"plain renderer behind the overlay mixer", {{"UseVMR", 0}}, "default", "MPEG Audio Decoder", false, false,
         false, false, true, plain},
    };
    for (const ManualCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClearPlayerSection();
        for (const auto& [k, v] : c.ints) ASSERT_TRUE(Prof().writeInt(kSection, k, v));
        Prof().writeString(kSection, "FFDPreset", c.preset);
        Prof().writeString(kSection, "VideoDecoder", c.videoDecoder);
        plat::removeFile(path);
        CDVDPlayer w;
        w.LoadSettings();
        w.pGB = plat::FilterGraph::create();
        App().m_bTrace = true;
        EXPECT_EQ(w.RenderDVDManually(), plat::E_FAIL);
        App().m_bTrace = false;
        EXPECT_EQ(TraceLines(path), c.trace);
        // The graph is empty again, but what the window learned about the renderer stays: the
        // flags, the windowless control, the EVR's display and the mixer keep the values checked
        // below.
        EXPECT_TRUE(w.pGB->filters().empty());
        EXPECT_FALSE(w.m_pDVDNav || w.m_pFddShow || w.m_pAudio || w.m_pVideo || w.m_pVideoDecFilter ||
                     w.m_pAudioDecFilter);
        EXPECT_EQ(w.m_bVMR9, c.vmr9);
        EXPECT_EQ(w.m_bVMRActive, c.vmrActive);
        EXPECT_EQ(bool(w.pWC), c.windowless);
        EXPECT_EQ(bool(w.m_pEVPVideo), c.evr);
        EXPECT_EQ(bool(w.m_pMixer), c.mixer);  // the mixer stays for the caller
        EXPECT_FALSE(w.pDvdInfo || w.pDvdControl);
        // ffdshow was added and told whether a preset is used.
        auto key = plat::RegKey::open(plat::Hive::CurrentUser, ffdshow::kRegistryKey);
        ASSERT_TRUE(key);
        // 99 stands for a missing value, so it can't pass as 0 or 1. An empty preset name starts
        // with its zero and expects 0, "default" expects 1.
        EXPECT_EQ(key->getDword("1009").value_or(99), *c.preset ? 1u : 0u);
    }
    EXPECT_EQ(CallExport("DllUnregisterServer"), plat::S_OK);
}

TEST(DVDGraph, BuilderTakesTheLastSoundOutput) {
    ClearPlayerSection();
    std::vector<plat::MediaDevice> outputs;
    for (const char* name : {"First", "Second", "Third"}) {
        plat::MediaDevice d;
        d.category = plat::DeviceCategory::AudioRenderer;
        d.friendlyName = name;
        d.virtualKind = "null";
        outputs.push_back(d);
    }
    // The device list supplies the sound outputs in this order, so "Third" being last in the file
    // makes it the one expected below.
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), outputs));
    CDVDPlayer w;
    w.pGB = plat::FilterGraph::create();
    // No DVD graph builder here: the sound output is chosen, the faces are missing.
    EXPECT_EQ(w.RenderDVDWithBuilder(), plat::E_NOINTERFACE);
    // The output is chosen although the call failed: it comes before the builder is needed, and
    // stays with the window.
    ASSERT_TRUE(w.m_pAudio);
    EXPECT_EQ(w.m_pAudio->friendlyName(), "DirectSound: Third");
    EXPECT_FALSE(w.pDvdInfo);
    plat::removeFile(plat::deviceListPath());
}

// With the test disc: the construction by hand succeeds for each renderer choice, with named
// and unnamed decoders, and hands out both faces of the navigator playing the disc.
TEST(DVDGraph, ManualConstructionOnTheDisc) {
    ASSERT_EQ(CallExport("DllRegisterServer"), plat::S_OK);
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> ints;
        const char* preset;
        const char* videoDecoder;
        const char* audioDecoder;
        bool evr, vmr9;
        uint32_t ffd1009;
    } const cases[] = {
        {"VMR-9, decoders found by the graph, ffdshow without preset", {}, "", "", "", false, true, 0},
        {"VMR-7 with named decoders", {{"UseVMR7", 1}}, "", "Microsoft MPEG-2 Video Decoder",
         "Microsoft MPEG-1/DD Audio Decoder", false, false, 0},
        {"EVR with a preset", {{"UseEVP", 1}}, "default", "Microsoft MPEG-2 Video Decoder", "", true, false, 1},
        {"plain renderer behind the overlay mixer", {{"UseVMR", 0}}, "", "Microsoft MPEG-2 Video Decoder", "", false, false, 0},
    };
    // The disc to play is read from the app, not from the window, so one setting serves all cases
    // and has to be cleared at the end.
    App().m_sSource = NDX_DVD_TEST_DISC;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearPlayerSection();
        for (const auto& [k, v] : c.ints) ASSERT_TRUE(Prof().writeInt(kSection, k, v));
        Prof().writeString(kSection, "FFDPreset", c.preset);
        Prof().writeString(kSection, "VideoDecoder", c.videoDecoder);
        Prof().writeString(kSection, "AudioDecoder", c.audioDecoder);
        CDVDPlayer w;
        w.LoadSettings();
        w.pGB = plat::FilterGraph::create();
        ASSERT_EQ(w.RenderDVDManually(), plat::S_OK);
        ASSERT_TRUE(w.pDvdInfo && w.pDvdControl && w.m_pDVDNav && w.m_pVideo && w.m_pAudio);
        EXPECT_TRUE(w.m_pVideoDecFilter);  // chosen, or the one the graph put in
        EXPECT_EQ(w.m_bVMR9, c.vmr9);
        EXPECT_EQ(bool(w.m_pEVPVideo), c.evr);
        uint32_t titles = 0;
        EXPECT_EQ(w.pDvdInfo->getNumberOfTitles(&titles), plat::S_OK);
        EXPECT_EQ(titles, 2u);
        EXPECT_TRUE(w.pGB->findFilterByName("DVD Navigator"));
        auto key = plat::RegKey::open(plat::Hive::CurrentUser, ffdshow::kRegistryKey);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->getDword("1009").value_or(99), c.ffd1009);
        // Each case builds a graph of its own; this one is emptied while the window and its
        // references still exist.
        RemoveAllFilters(w.pGB.get());
    }
    App().m_sSource.clear();
    EXPECT_EQ(CallExport("DllUnregisterServer"), plat::S_OK);
}

// The DVD graph builder renders the disc; its sound renderer is swapped for the last of three
// "DirectSound:" outputs, and both faces come from the builder.
TEST(DVDGraph, AutomaticConstructionOnTheDisc) {
    // The builder's default video renderer draws with the UI toolkit.
    ndx::test::ensureUi();
    ClearPlayerSection();
    std::vector<plat::MediaDevice> outputs;
    for (const char* name : {"First", "Second", "Third"}) {
        plat::MediaDevice d;
        d.category = plat::DeviceCategory::AudioRenderer;
        d.friendlyName = name;
        d.virtualKind = "null";
        outputs.push_back(d);
    }
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), outputs));
    App().m_sSource = NDX_DVD_TEST_DISC;
    CDVDPlayer w;
    ASSERT_EQ(plat::createDvdGraphBuilder(&w.pDvdGB), plat::S_OK);
    // The window has to use the builder's own graph. One created separately, as in the tests by
    // hand, would not receive the filters the builder puts in.
    ASSERT_EQ(w.pDvdGB->getFiltergraph(&w.pGB), plat::S_OK);
    EXPECT_EQ(w.RenderDVDWithBuilder(), plat::S_OK);
    ASSERT_TRUE(w.m_pAudio);
    EXPECT_EQ(w.m_pAudio->friendlyName(), "DirectSound: Third");
    EXPECT_FALSE(w.pGB->findFilterByName("DSound Renderer"));
    // Inside the graph the output goes by the bare device name, while the filter's friendly name
    // carries the "DirectSound: " prefix.
    plat::Ref<plat::Filter> third = w.pGB->findFilterByName("Third");
    ASSERT_TRUE(third);
    // The swap has to reconnect the sound, not just replace the filter: the new renderer's first
    // pin is joined to the stream.
    EXPECT_TRUE(third->pins()[0]->connectedTo());
    ASSERT_TRUE(w.pDvdInfo && w.pDvdControl);
    uint32_t chapters = 0;
    EXPECT_EQ(w.pDvdInfo->getNumberOfChapters(2, &chapters), plat::S_OK);
    EXPECT_EQ(chapters, 2u);
    App().m_sSource.clear();
    plat::removeFile(plat::deviceListPath());
}

} // namespace graph

} // namespace
