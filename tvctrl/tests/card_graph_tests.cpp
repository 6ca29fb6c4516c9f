// Card graphs beyond the plain live picture: the stream buffer's size and folder, the
// virtual card timeshifted through the stream buffer, and the connection's step log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/media/analog.h"
#include "plat/media/devices.h"
#include "plat/media/encoders.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/renderers.h"
#include "plat/media/streambuffer.h"
#include "plat/media/streamconfig.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom_dispatch.h"
#include "tvctrl_fixture.h"
#include "ndx_ui.h"

#include <gst/gst.h>

namespace {

using plat::Ref;
using Msgs = std::vector<std::pair<uint32_t, int64_t>>;
// Key under the current user through which a test hands InitStreamBuffer the length of a backing
// file and then reads back the file counts and the folder.
constexpr const char* kSbeKey = "SOFTWARE\\KetTV\\SBE";

// ---- stream buffer size and folder ----

TEST(StreamBufferSetUp, SizeIsRoundedToWholeBackingFilesWithinTheLimits) {
    // Sizes are in minutes, file lengths in seconds. A 300 second file holds 5 minutes, so 20
    // minutes ask for 4 files, the floor of 8 makes that 40 minutes, and the ceiling of 95 files
    // makes 475. In these rows the upper file count is the lower one plus 4.
    struct Case {
        uint32_t fileSeconds;
        int32_t size;
        int32_t expectedSize;
        uint32_t minFiles, maxFiles;
    };
    const Case cases[] = {
        {300, 20, 40, 8, 12},     // 4 files raised to 8
        {300, 3, 40, 8, 12},      // below one file: two files' worth, then 8
        {300, 1000, 475, 95, 99}, // 200 files lowered to 95
        {300, 60, 60, 12, 16},
        {30, 20, 20, 20, 24},     // a file under a minute counts as one minute
        {59, 0, 8, 8, 12},        // nothing asked: two minutes, raised to 8 files
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(plat::writeRegDword(plat::Hive::CurrentUser, kSbeKey, "BackingFileDuration", c.fileSeconds));
        // A new control for each row, because InitStreamBuffer writes the rounded size back into
        // m_nSBESize and a second call would start from that.
        CTVCont tv;
        tv.m_sSBEPath = plat::tempFolder() + "/sbe";
        tv.m_nSBESize = c.size;
        ASSERT_TRUE(tv.InitStreamBuffer()) << c.size;
        EXPECT_EQ(tv.m_nSBESize, c.expectedSize) << c.fileSeconds << "/" << c.size;
        EXPECT_EQ(plat::readRegDword(plat::Hive::CurrentUser, kSbeKey, "MinBackingFiles"), c.minFiles);
        EXPECT_EQ(plat::readRegDword(plat::Hive::CurrentUser, kSbeKey, "MaxBackingFiles"), c.maxFiles);
        // The counts must also come out of the buffer's own configuration loader, not just stand
        // in the registry under the expected names.
        plat::StreamBufferConfig cfg = plat::loadStreamBufferConfig();
        EXPECT_EQ(cfg.minFiles, int32_t(c.minFiles));
        EXPECT_EQ(cfg.maxFiles, int32_t(c.maxFiles));
        // Success has to leave both halves of the buffer and the interfaces for control and
        // seeking in place.
        EXPECT_TRUE(tv.m_pStreamBufferSink && tv.m_pStreamBufferSource);
        EXPECT_TRUE(tv.m_pStreamBufferSinkCtrl && tv.m_pStreamSeeking && tv.m_pStreamBufferSourceCtrl);
    }
}

TEST(StreamBufferSetUp, FolderIsTrimmedOrFilledInFromTheBuffer) {
    CTVCont tv;
    const std::string folder = plat::tempFolder() + "/shift here";
    // Blanks and a tab around the path go, while the blank inside "shift here" has to survive.
    tv.m_sSBEPath = "  " + folder + " \t";
    ASSERT_TRUE(tv.InitStreamBuffer());
    EXPECT_EQ(plat::readRegString(plat::Hive::CurrentUser, kSbeKey, "Folder"), folder);
    EXPECT_EQ(plat::loadStreamBufferConfig().folder, folder);

    // Only blanks: the buffer's own folder is taken and kept in the setting.
    plat::RegKey::open(plat::Hive::CurrentUser, kSbeKey)->deleteValue("Folder");
    // A second control, made after the Folder value of the first was deleted, so the folder it
    // ends up with cannot be the one stored above.
    CTVCont other;
    other.m_sSBEPath = "   ";
    ASSERT_TRUE(other.InitStreamBuffer());
    EXPECT_EQ(other.m_sSBEPath, plat::loadStreamBufferConfig().folder);
    EXPECT_FALSE(other.m_sSBEPath.empty());
}

// ---- demultiplexer declarations ----

struct Declared {
    // One card's video and audio declaration, flattened so that a table row can hold it. Rows and
    // Read fill it by position, so a member added or moved here must be added or moved in both.
    int32_t width, height;
    uint32_t aspectX, aspectY, bitRate;
    // In units of 100 ns: 400000 is 40 ms or 25 pictures a second, 333667 is about 29.97.
    plat::RefTime perFrame;
    plat::Guid audioSub;
    uint32_t rate, avgBytes;
    uint16_t blockAlign, bits, mode, flags;
};

// Decodes the two format blocks of a configured control and checks on the way what the card kinds
// have in common, such as a source rectangle equal to the picture size. What differs between the
// kinds is returned for the caller to compare.
Declared Read(const CTVCont& tv) {
    auto v = plat::decodeMpeg2VideoInfo(tv.m_demux.video.format);
    auto a = plat::decodeMpeg1WaveFormat(tv.m_demux.audio.format);
    EXPECT_TRUE(v && a);
    // If a block does not decode, an all-zero result is returned instead of reading through an
    // empty value; the caller's comparisons then fail as well.
    if (!v || !a) return {};
    // 218 bytes are the 132 bytes of fixed fields plus the 86 bytes of sequence header checked
    // below. The 40 bytes of sound are an 18 byte wave header with 22 bytes of MPEG fields.
    EXPECT_EQ(tv.m_demux.video.format.size(), 218u);
    EXPECT_EQ(tv.m_demux.audio.format.size(), 40u);
    EXPECT_EQ(v->hdr.source.right, v->hdr.bmi.width);
    EXPECT_EQ(v->hdr.source.bottom, v->hdr.bmi.height);
    EXPECT_EQ(v->sequenceHeader.size(), 86u);
    EXPECT_EQ(v->startTimeCode, 455832u);
    EXPECT_EQ(v->hdr.bmi.yPelsPerMeter, 53031);
    EXPECT_TRUE(tv.m_demux.video.fixedSizeSamples && tv.m_demux.audio.fixedSizeSamples);
    return {v->hdr.bmi.width,        v->hdr.bmi.height,    v->hdr.pictAspectRatioX, v->hdr.pictAspectRatioY,
            v->hdr.bitRate,          v->hdr.avgTimePerFrame, tv.m_demux.audio.subType, a->wfx.samplesPerSec,
            a->wfx.avgBytesPerSec,   a->wfx.blockAlign,    a->wfx.bitsPerSample,    a->headMode,
            a->headFlags};
}

TEST(DemuxDeclaration, EachCardKindDeclaresItsFormats) {
    constexpr const char* kIvac = "SYSTEM\\CurrentControlSet\\Services\\Globespan\\Parameters\\ivac15\\Driver";
    // Picks the method that configures the demultiplexer: ConfigMPEGDemuxIvac, ConfigMPEGDemux or
    // ConfigClientDemux.
    enum Kind { Ivac, Card, Client };
    struct Value {
        const char* name;
        uint32_t value;
    };
    struct Case {
        const char* what;
        Kind kind;
        std::vector<Value> registry;  // the driver key's values; none: no key at all
        // Aspect mode 2 forces 16:9, while 0 leaves the card's own ratio. The frequency is a code
        // that matters in the Client rows: 0 is 32000 Hz, 1 is 44100 and 5 is 48000.
        int32_t aspectMode, clientFreq;
        Declared expected;
    };
    const plat::Guid mpa2 = plat::MEDIASUBTYPE_MPEG2_AUDIO, mpa = plat::MEDIASUBTYPE_MPEG1AudioPayload;
    // The block size follows from the byte rate: 24000 bytes a second are 192000 bits, and 144 *
    // 192000 / 44100 is 626 rounded down. The other card's 32000 bytes give 144 * 256000 / 48000 =
    // 768. The client rows come out as 144 * 24000 / rate, so 78 at 44100 Hz.
    const Case cases[] = {
        {"no driver key", Ivac, {}, 0, 2, {720, 480, 4, 3, 6000000, 400000, mpa2, 48000, 24000, 576, 0, 7, 0x10}},
        {"SamplingRate 0", Ivac, {{"SamplingRate", 0}}, 0, 2,
         {720, 480, 4, 3, 6000000, 400000, mpa2, 44100, 24000, 626, 0, 7, 0x10}},
        {"SamplingRate 2, bit rate", Ivac, {{"SamplingRate", 2}, {"BitrateMode", 1}, {"Bitrate", 1000}}, 0, 2,
         {720, 480, 4, 3, 2500000, 400000, mpa2, 32000, 24000, 864, 0, 7, 0x10}},
        {"VideoRes 3 with TVFormat 1", Ivac, {{"VideoRes", 3}, {"TVFormat", 1}}, 0, 2,
         {320, 480, 4, 3, 6000000, 400000, mpa2, 48000, 24000, 576, 0, 7, 0x10}},
        {"VideoRes 0 with TVFormat 1", Ivac, {{"VideoRes", 0}, {"TVFormat", 1}}, 0, 2,
         {720, 576, 16, 9, 6000000, 400000, mpa2, 48000, 24000, 576, 0, 7, 0x10}},
        {"VideoRes 2 with TVFormat 1", Ivac, {{"VideoRes", 2}, {"TVFormat", 1}}, 0, 2,
         {352, 576, 4, 3, 6000000, 400000, mpa2, 48000, 24000, 576, 0, 7, 0x10}},
        {"VideoRes 4", Ivac, {{"VideoRes", 4}}, 0, 2, {640, 480, 4, 3, 6000000, 400000, mpa2, 48000, 24000, 576, 0, 7, 0x10}},
        {"VideoRes 9 is undefined", Ivac, {{"VideoRes", 9}, {"TVFormat", 1}}, 0, 2,
         {720, 480, 4, 3, 6000000, 400000, mpa2, 48000, 24000, 576, 0, 7, 0x10}},
        {"forced 16:9", Ivac, {{"VideoRes", 1}}, 2, 2, {480, 480, 16, 9, 6000000, 400000, mpa2, 48000, 24000, 576, 0, 7, 0x10}},
        {"other card", Card, {}, 0, 2, {720, 480, 4, 3, 4000000, 333667, mpa2, 48000, 32000, 768, 0, 1, 0x1C}},
        {"other card, forced 16:9", Card, {}, 2, 2, {720, 480, 16, 9, 4000000, 333667, mpa2, 48000, 32000, 768, 0, 1, 0x1C}},
        {"client 44100 Hz", Client, {}, 0, 1, {720, 480, 4, 3, 4000000, 333667, mpa, 44100, 24000, 78, 16, 1, 0x10}},
        {"client 32000 Hz", Client, {}, 0, 0, {720, 480, 4, 3, 4000000, 333667, mpa, 32000, 24000, 108, 16, 1, 0x10}},
        {"client 48000 Hz", Client, {}, 0, 5, {720, 480, 4, 3, 4000000, 333667, mpa, 48000, 24000, 72, 16, 1, 0x10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Values of the row before must not reach this one, and a row without values needs the key
        // to be absent. Writing the first value makes the key again.
        plat::deleteKey(plat::Hive::LocalMachine, kIvac);
        for (const Value& v : c.registry) ASSERT_TRUE(plat::writeRegDword(plat::Hive::LocalMachine, kIvac, v.name, v.value));
        CTVCont tv;
        tv.m_demux.aspectMode = c.aspectMode;
        tv.m_nClientAudioFreq = c.clientFreq;
        Ref<plat::Filter> demux;
        ASSERT_EQ(plat::createFilter(plat::CLSID_MPEG2Demultiplexer, &demux), plat::S_OK);
        // Set for all three kinds, since the Ivac method is called with a null argument and has to
        // find the demultiplexer in this member. The local reference is what the pins are looked
        // up on afterwards.
        tv.m_pMpegDemuxFilter = demux;
        bool ok = c.kind == Ivac ? tv.ConfigMPEGDemuxIvac(nullptr)
                  : c.kind == Card ? tv.ConfigMPEGDemux(demux.get())
                                   : tv.ConfigClientDemux(demux.get());
        ASSERT_TRUE(ok);
        Declared d = Read(tv);
        const Declared& e = c.expected;
        // Picture and sound are compared as two groups, so a failure tells which half of the
        // declaration is off.
        EXPECT_EQ(std::tie(d.width, d.height, d.aspectX, d.aspectY, d.bitRate, d.perFrame),
                  std::tie(e.width, e.height, e.aspectX, e.aspectY, e.bitRate, e.perFrame));
        EXPECT_EQ(d.audioSub, e.audioSub);
        EXPECT_EQ(std::tie(d.rate, d.avgBytes, d.blockAlign, d.bits, d.mode, d.flags),
                  std::tie(e.rate, e.avgBytes, e.blockAlign, e.bits, e.mode, e.flags));
        for (const char* pin : {"Video Out", "Audio Out"}) EXPECT_TRUE(demux->findPin(pin)) << pin;
        EXPECT_EQ(c.kind == Client, !tv.m_pDemux);  // the client's demultiplexer is not kept
    }
    plat::deleteKey(plat::Hive::LocalMachine, kIvac);
}

// The first control is given 352 x 576 and forced 16:9, then a second control is configured as
// another kind of card. It must start from the untouched template, so the declarations may not
// live in storage shared between controls. The registry values stay in place meanwhile and must
// not count for the second card.
TEST(DemuxDeclaration, OneCardsSizeDoesNotLeakIntoTheNextControl) {
    constexpr const char* kIvac = "SYSTEM\\CurrentControlSet\\Services\\Globespan\\Parameters\\ivac15\\Driver";
    ASSERT_TRUE(plat::writeRegDword(plat::Hive::LocalMachine, kIvac, "VideoRes", 2));
    ASSERT_TRUE(plat::writeRegDword(plat::Hive::LocalMachine, kIvac, "TVFormat", 1));
    CTVCont first;
    first.m_demux.aspectMode = 2;
    ASSERT_EQ(plat::createFilter(plat::CLSID_MPEG2Demultiplexer, &first.m_pMpegDemuxFilter), plat::S_OK);
    ASSERT_TRUE(first.ConfigMPEGDemuxIvac(nullptr));
    EXPECT_EQ(Read(first).height, 576);

    CTVCont next;
    Ref<plat::Filter> demux;
    ASSERT_EQ(plat::createFilter(plat::CLSID_MPEG2Demultiplexer, &demux), plat::S_OK);
    ASSERT_TRUE(next.ConfigMPEGDemux(demux.get()));
    // Compares the whole declaration with a fresh one, which also covers fields that Read does not
    // return.
    EXPECT_EQ(next.m_demux.video, CTVCont::Mpeg2VideoDeclaration(CTVCont::Mpeg2VideoTemplate()));
    Declared d = Read(next);
    EXPECT_EQ(d.width, 720);
    EXPECT_EQ(d.height, 480);
    // 4:3 checked by cross multiplication: 4 * 3 equals 3 * 4.
    EXPECT_EQ(d.aspectX * 3, d.aspectY * 4);
    plat::deleteKey(plat::Hive::LocalMachine, kIvac);
}

// The outside MPEG-2 encoder's option is switched on in its own key, which is never made.
TEST(DemuxDeclaration, OutsideEncoderOptionOnlyInAnExistingKey) {
    // The same call is made twice: first without the key, when it must not create it, then with
    // the value present as 0, when it must become 1.
    constexpr const char* kKey = "Software\\InterVideo\\Common\\Video";
    plat::deleteKey(plat::Hive::CurrentUser, kKey);
    CTVCont tv;
    tv.SetInterVideoMPEG2();
    EXPECT_FALSE(plat::RegKey::open(plat::Hive::CurrentUser, kKey));
    ASSERT_TRUE(plat::writeRegDword(plat::Hive::CurrentUser, kKey, "VideoMPEG2", 0));
    tv.SetInterVideoMPEG2();
    EXPECT_EQ(plat::readRegDword(plat::Hive::CurrentUser, kKey, "VideoMPEG2"), 1u);
    plat::deleteKey(plat::Hive::CurrentUser, kKey);
}

// ---- client mode and the DV family ----

// A filter of another maker, stood in for by a built-in filter under the maker's name.
struct TestFilter {
    // Registers a filter under a new name and class id whose factory makes a built-in filter. The
    // filter it makes keeps the class id of the built-in one. The text must be a well-formed id,
    // as the parse result is used unchecked.
    TestFilter(const char* name, const plat::Guid& madeAs, const char* clsid) {
        reg.clsid = *plat::Guid::parse(clsid);
        reg.friendlyName = name;
        reg.category = plat::CLSID_LegacyAmFilterCategory;
        reg.create = [madeAs] {
            Ref<plat::Filter> f;
            plat::createFilter(madeAs, &f);
            return f;
        };
        plat::FilterMapper::registerFilter(reg);
    }
    // The registration lasts as long as this object, so it has to be declared before the build
    // that should find the filter and stay in scope until that build is over.
    ~TestFilter() { plat::FilterMapper::unregisterFilter(reg.clsid); }
    plat::FilterRegistration reg;
};

// Builds a control on a device of that name and returns the host's messages and LastError.
struct Outcome {
    // Pairs of message number and value, in the order in which the host got them.
    Msgs got;
    std::string error;
    plat::DispatchRef ctrl;
    // The cast holds because BuildOn makes the control in this process as a CZTVCtrl. The
    // reference is good for as long as ctrl keeps the control alive.
    CTVCont& tv() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }
};
// Writes a device list with a single virtual analogue card, because the card's name decides which
// kind the control takes it for. Failure is an expected outcome here, so the results of the calls
// are not asserted; callers judge by the messages and the error text.
Outcome BuildOn(const char* deviceName, const char* settingsXml) {
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::VideoCapture;
    d.friendlyName = deviceName;
    d.virtualKind = "analog";
    d.virtualOptions = {{"channels", "2,5,7"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    EXPECT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
    plat::xml::Document settings;
    EXPECT_TRUE(settings.loadXml(settingsXml));
    plat::DispatchRef dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
    Outcome out;
    out.ctrl = plat::makeObject<CZTVCtrl>();
    tvtest::Recorder host;
    plat::call<&IZTVCtrl::AddToMsgHost>(out.ctrl, host.handle(), 0x8160);
    plat::call<&IZTVCtrl::Init>(out.ctrl, 0, plat::VariantBool(false), 0, dom.get());
    // The least a build sends is two messages: value 1 at the start, then either value 2 or an
    // error message.
    host.waitFor(2);
    host.drain();
    out.got = host.got;
    plat::call<&IZTVCtrl::LastError>(out.ctrl, &out.error);
    return out;
}

TEST(CardKinds, DvFamilyNeedsItsMultiplexer) {
    const char* kSettings = "<TV><UseVMR>0</UseVMR></TV>";
    {
        // In a scope of its own, so this control is gone before the multiplexer is registered and
        // the second one is built.
        Outcome o = BuildOn("Test VBDVCR Card", kSettings);
        // The start is announced, then comes the error message in place of value 2.
        EXPECT_EQ(o.got, (Msgs{{0x8160, 1}, {tvtest::kErrorMsg, 1}}));
        // The text is a general sentence followed by the name of the one filter that was not
        // found.
        EXPECT_EQ(o.error, "Cannot find capture device or DirectX filters missing Cannot find VBDVCRMUX Filter");
        EXPECT_TRUE(o.tv().m_bDVCR);
        EXPECT_FALSE(o.tv().m_bForceMPEG2);
    }
    TestFilter mux("VBDVCRMUX", plat::CLSID_MPEG2Multiplexer, "{0B6B3A52-6C21-4F0E-9E55-0D7A1C2B3E41}");
    Outcome o = BuildOn("Test VBDVCR Card", kSettings);
    // The filter set is complete and the DV connection goes as far as the filters found allow.
    // The connection keeps its three capture settings (each write is told to the host).
    EXPECT_EQ(o.got, (Msgs{{0x8160, 1}, {0x8160, 15}, {0x8160, 15}, {0x8160, 15}, {0x8160, 2}})) << o.error;
    EXPECT_TRUE(o.tv().m_bDVCR);
}

TEST(CardKinds, DvFamilyFailsWithTheMessageOfEachRequiredFilter) {
    // With the multiplexer registered the build gets past the check of the test above and reaches
    // the filter removed in each row.
    TestFilter mux("VBDVCRMUX", plat::CLSID_MPEG2Multiplexer, "{0B6B3A52-6C21-4F0E-9E55-0D7A1C2B3E41}");
    struct Case {
        plat::Guid removed;
        const char* message;
    };
    const Case cases[] = {
        {plat::CLSID_InfTee, "Cannot find Infinite Pin Tee Filter"},
        {plat::CLSID_DSoundRender, "Cannot find Audio Renderer"},
    };
    for (const Case& c : cases) {
        // The filter list is shared by the whole process, so every entry under the removed id is
        // kept and put back for the tests that follow.
        std::vector<plat::FilterRegistration> kept;
        for (const plat::FilterRegistration& r : plat::FilterMapper::allFilters())
            if (r.clsid == c.removed) kept.push_back(r);
        // If the filter had not been registered at all, taking it away would prove nothing.
        ASSERT_FALSE(kept.empty()) << c.message;
        plat::FilterMapper::unregisterFilter(c.removed);
        Outcome o = BuildOn("Test VBDVCR Card", "<TV><UseVMR>0</UseVMR></TV>");
        // Put back straight after the build; the outcome is already held in o, and the checks
        // below do not need the list.
        for (const plat::FilterRegistration& r : kept) plat::FilterMapper::registerFilter(r);
        EXPECT_EQ(o.got, (Msgs{{0x8160, 1}, {tvtest::kErrorMsg, 1}})) << c.message;
        EXPECT_EQ(o.error, std::string("Cannot find capture device or DirectX filters missing ") + c.message);
    }
}

TEST(CardKinds, PlainCardTakesAnotherMakersEncoderChainOnlyWhenComplete) {
    // Without the system's own MPEG-2 encoders the card looks for another maker's chain:
    // video encoder, audio encoder and multiplexer, each the first of its list found.
    const plat::Guid own[] = {plat::CLSID_MPEG2Encoder, plat::CLSID_MPEG2VideoEncoder, plat::CLSID_MPEG2AudioEncoder};
    std::vector<plat::FilterRegistration> kept;
    for (const plat::FilterRegistration& r : plat::FilterMapper::allFilters())
        for (const plat::Guid& g : own)
            if (r.clsid == g) kept.push_back(r);
    ASSERT_GE(kept.size(), 3u);
    for (const plat::Guid& g : own) plat::FilterMapper::unregisterFilter(g);
    const char* kSettings = "<TV><UseVMR>0</UseVMR></TV>";
    // The bit in m_nCapabilities that says a complete MPEG-2 encoder chain was found.
    constexpr uint32_t kMpeg2Chain = 2;
    // The other makers' filters, made as the system's (whose entries are out of the list).
    auto madeAs = [&](const plat::Guid& clsid) {
        // Takes the factory straight from the kept entries, because the class id can no longer be
        // looked up in the list. An id without a factory gives an empty function.
        for (const plat::FilterRegistration& r : kept)
            if (r.clsid == clsid && r.create) return r.create;
        return std::function<Ref<plat::Filter>()>();
    };
    // Does the work of TestFilter for a ready-made factory. TestFilter would create the filter by
    // class id when asked, and these ids are out of the list at that point.
    struct Other {
        Other(const char* name, std::function<Ref<plat::Filter>()> create, const char* clsid) {
            reg.clsid = *plat::Guid::parse(clsid);
            reg.friendlyName = name;
            reg.category = plat::CLSID_LegacyAmFilterCategory;
            reg.create = std::move(create);
            plat::FilterMapper::registerFilter(reg);
        }
        ~Other() { plat::FilterMapper::unregisterFilter(reg.clsid); }
        plat::FilterRegistration reg;
    };
    {
        Other video("InterVideo MPEG Video Encoder", madeAs(plat::CLSID_MPEG2VideoEncoder),
                    "{1E5C7A90-2B4D-4F61-8C3E-7A9B0D2F4E10}");
        Other audio("Moonlight MPEG Audio Encoder", madeAs(plat::CLSID_MPEG2AudioEncoder),
                    "{2F6D8BA1-3C5E-4072-9D4F-8BAC1E305F21}");
        {
            // Video and audio encoder are there but no multiplexer: the video encoder is kept, the
            // audio encoder dropped and the capability bit stays clear.
            Outcome o = BuildOn("Test Card", kSettings);
            EXPECT_TRUE(o.tv().m_pDVEncoder);
            EXPECT_FALSE(o.tv().m_pDVEncoder2) << "an audio encoder without a multiplexer is let go";
            EXPECT_FALSE(o.tv().m_pMPEGMuxer);
            EXPECT_EQ(o.tv().m_nCapabilities & kMpeg2Chain, 0u);
        }
        // Registered beside the two encoders, which are still in scope, so the second build finds
        // all three links of the chain.
        TestFilter mux("Moonlight MPEG2 MultiplEX", plat::CLSID_MPEG2Multiplexer, "{3A7E9CB2-4D6F-4183-AE50-9CBD2F416032}");
        Outcome o = BuildOn("Test Card", kSettings);
        EXPECT_TRUE(o.tv().m_pDVEncoder);
        EXPECT_TRUE(o.tv().m_pDVEncoder2);
        ASSERT_TRUE(o.tv().m_pMPEGMuxer);
        // The filter reports the id of the built-in multiplexer it was made as, not the id it was
        // registered under.
        EXPECT_EQ(o.tv().m_pMPEGMuxer->classId(), plat::CLSID_MPEG2Multiplexer);
        EXPECT_EQ(o.tv().m_nCapabilities & kMpeg2Chain, kMpeg2Chain);
        EXPECT_EQ(o.got, (Msgs{{0x8160, 1}, {0x8160, 2}})) << o.error;
    }
    for (const plat::FilterRegistration& r : kept) plat::FilterMapper::registerFilter(r);
}

TEST(CardKinds, TheRecordingWritersFileFaceIsTakenWhenTheGraphConnects) {
    Outcome o = BuildOn("Test Card", "<TV><UseVMR>0</UseVMR></TV>");
    EXPECT_EQ(o.got, (Msgs{{0x8160, 1}, {0x8160, 2}})) << o.error;
    ASSERT_TRUE(o.tv().m_pOutFileFilter);
    EXPECT_EQ(o.tv().m_pFileControl, plat::queryInterface<plat::FileSinkFilter>(o.tv().m_pOutFileFilter));
    // The comparison above would also hold if both sides were null, so the pointer is checked by
    // itself.
    EXPECT_TRUE(o.tv().m_pFileControl);
}

// Three builds with a growing list of sources: none fails, Elecard alone gives 2, and Elecard with
// Moonlight gives 1. Moonlight is therefore looked for first, whatever the order of registration.
TEST(CardKinds, ClientModeTakesTheFirstNetworkSourceFound) {
    const char* kSettings = "<TV><UseVMR>0</UseVMR><StartInClientMode>1</StartInClientMode></TV>";
    {
        Outcome o = BuildOn("Test Card", kSettings);
        EXPECT_EQ(o.got, (Msgs{{0x8160, 1}, {tvtest::kErrorMsg, 1}}));
        EXPECT_EQ(o.error, "Cannot find capture device or DirectX filters missing Cannot find Net Source Filter.");
    }
    // Stays registered to the end of the test, so the last build has both sources to choose from.
    TestFilter elecard("Elecard NWSource", plat::CLSID_InfTee, "{6A0C2E51-3F8B-4C6D-8E21-5B7F9A0D1C62}");
    {
        Outcome o = BuildOn("Test Card", kSettings);
        // The setting asks for 1, and the build replaces it with the number of the source it
        // found.
        EXPECT_EQ(o.tv().m_nStartInClientMode, 2);
        EXPECT_EQ(o.got, (Msgs{{0x8160, 1}, {0x8160, 2}}));  // the client graph is built
    }
    TestFilter moonlight("Moonlight NetSource", plat::CLSID_InfTee, "{7C2D4E63-5A9B-4D7E-9F32-6C8A0B1E2D73}");
    Outcome o = BuildOn("Test Card", kSettings);
    EXPECT_EQ(o.tv().m_nStartInClientMode, 1);
}

// ---- the virtual card's live graphs ----

class CardGraph : public ::testing::Test {
protected:
    // The caption decoder draws with the suite's fonts, which need the user interface.
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
    }
    // Puts one virtual card in the device list, builds a control on it and returns once the host
    // has heard that the build is done. The asserts leave this method alone and not the test, so a
    // caller that builds in a loop wraps the call in ASSERT_NO_FATAL_FAILURE.
    void Build(const char* settingsXml, bool timeshift = false, const char* kind = "analog", bool mpegDv = false) {
        plat::MediaDevice d;
        d.category = plat::DeviceCategory::VideoCapture;
        // The comparison goes through std::string so that the text is compared and not two
        // pointers.
        d.friendlyName = kind == std::string("encoder") ? plat::kVirtualEncoderCardName
                         : kind == std::string("dv")    ? "Test VBDVCR Card"
                                                        : "Test Card";
        d.virtualKind = kind;
        d.virtualOptions = {{"channels", "2,5,7"}};
        if (mpegDv) d.virtualOptions.push_back({"mpeg", "1"});
        plat::makeFolders(plat::parentPath(plat::deviceListPath()));
        ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
        ASSERT_TRUE(settings.loadXml(settingsXml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        // Switched on before Init, since Steps reads the texts which the connection writes during
        // it.
        Ctl().EnableTrace(true);
        ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), 0x8140), plat::S_OK);
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(timeshift), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(host.waitFor(2));
        host.drain();
        // Settings a connection writes are told to the host between the two.
        ASSERT_GE(host.got.size(), 2u);
        EXPECT_EQ(host.got.front(), (std::pair<uint32_t, int64_t>{0x8140, 1}));
        EXPECT_EQ(host.got.back(), (std::pair<uint32_t, int64_t>{0x8140, 2}));
        // Looks at the messages strictly between first and last; with just two messages the loop
        // does not run.
        for (size_t i = 1; i + 1 < host.got.size(); ++i) EXPECT_EQ(host.got[i].second, 15);
        ASSERT_TRUE(Ctl().m_bInitialized);
    }
    // Stops the playback graph before the live graph that feeds the buffer. There may be no
    // control, if Build failed early or the test already let it go, and no playback graph without
    // timeshifting.
    void TearDown() override {
        if (!ctrl) return;
        if (Ctl().m_pSourceMediaControl) Ctl().m_pSourceMediaControl->stop();
        if (Ctl().m_pMediaControl) Ctl().m_pMediaControl->stop();
    }
    CTVCont& Ctl() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }

    // Runs the live graph (and with timeshifting the buffer's playback graph) and waits for
    // three pictures and a tenth of a second of sound at the renderers.
    void ExpectPictureAndSound(bool buffered) {
        // The renderers are asked through the control's own members, so the same code serves the
        // plain graph and the buffered one, where they sit in the playback graph.
        CTVCont& tv = Ctl();
        // Not compared with S_OK, because a graph may answer with another success code while it is
        // still changing state.
        ASSERT_GE(tv.m_pMediaControl->run(), 0);
        if (buffered) {
            ASSERT_GE(tv.m_pSourceMediaControl->run(), 0);
        }
        auto video = plat::queryInterface<plat::RenderStats>(tv.m_pVideoFilter);
        auto audio = plat::queryInterface<plat::RenderStats>(tv.m_pAudioFilter);
        ASSERT_TRUE(video && audio);
        plat::LoopOptions o;
        o.timeoutMs = 60000;  // the encoders may run slower than real time on a busy machine
        o.pollMs = 50;
        // Turns the message loop until both counts are reached or time is up. The result is
        // dropped because the two checks below tell which of the streams fell short. 4800 samples
        // are a tenth of a second at 48000 Hz.
        plat::runUntil([&] { return video->samplesRendered() >= 3 && audio->samplesRendered() > 4800; }, o);
        EXPECT_GE(video->samplesRendered(), 3u);
        EXPECT_GT(audio->samplesRendered(), 4800u);
    }

    // The step texts one method wrote to the trace log, in order.
    std::vector<std::string> Steps(const std::string& method) {
        // A log line such as "connectSoft : Found Audio Clock" gives "Found Audio Clock" for the
        // method connectSoft. A log that cannot be read gives an empty list.
        std::vector<std::string> out;
        const std::string prefix = method + " : ";
        for (std::string line : plat::split(plat::readFile(Ctl().TraceLogPath()).value_or(""), '\n')) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            // Matches at the start of the line alone. The separator is part of the prefix, so a
            // method whose name merely begins the same way is not taken.
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }

    // Members go in reverse order: the control first, then the document object, then the document
    // it was given by pointer, and the host last. Keep ctrl at the end, so that what it was handed
    // outlives it.
    tvtest::Recorder host;
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

TEST_F(CardGraph, PlainConnectionStepsAreLoggedInOrder) {
    Build("<TV><UseVMR>0</UseVMR></TV>");
    const std::vector<std::string> golden = {
        "Connecting Generic",    "Done Capture Render", "Trying to Render Overlay Mixer",
        "Connect bar audio to cap. audio", "Trying General Audio", "Searching Audio Clock",
        "Found Audio Clock",     "Setting Audio Clock",
    };
    // The whole list is compared, so a step text that is added, dropped or reworded in connectSoft
    // has to be changed here too.
    EXPECT_EQ(Steps("connectSoft"), golden);
    // Without timeshifting no buffer is made and the renderer sits in the live graph itself.
    EXPECT_FALSE(Ctl().m_pStreamBufferSink);
    EXPECT_TRUE(Ctl().m_pGraph->findFilterByName("Video Out"));
}

// A chosen video post-processor takes the captured picture behind the tee and hands it to
// the renderer.
TEST_F(CardGraph, PlainPictureGoesThroughTheVideoPostProcessor) {
    // Has to be registered before Build, because the setting names the post-processor by this
    // friendly name.
    TestFilter post("Test Video Post", plat::CLSID_Colour, "{3E5B7C91-2D4F-4A6B-8C1E-9F0A2B3C4D5E}");
    Build("<TV><UseVMR>0</UseVMR><VideoPostProcess>Test Video Post</VideoPostProcess></TV>");
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_pVideoPostProcess);
    Ref<plat::Pin> in, out;
    for (const Ref<plat::Pin>& p : tv.m_pVideoPostProcess->pins())
        (p->direction() == plat::PinDirection::Input ? in : out) = p;
    ASSERT_TRUE(in && out);
    ASSERT_TRUE(in->connectedTo());
    EXPECT_EQ(in->connectedTo()->filter(), tv.m_pTeeFilter.get());
    // Downstream of it (through any converter the builder put in) the renderer.
    plat::Filter* f = tv.m_pVideoPostProcess.get();
    // Follows connected outputs from filter to filter. It ends at the renderer, at a filter
    // without a connected output, or after four hops, so a graph wired wrongly cannot keep it
    // going.
    for (int hops = 0; f && f != tv.m_pVideoFilter.get() && hops < 4; ++hops) {
        plat::Filter* next = nullptr;
        for (const Ref<plat::Pin>& p : f->pins())
            if (p->direction() == plat::PinDirection::Output && p->connectedTo()) next = p->connectedTo()->filter();
        f = next;
    }
    EXPECT_EQ(f, tv.m_pVideoFilter.get());
    const std::vector<std::string> steps = Steps("connectSoft");
    EXPECT_NE(std::find(steps.begin(), steps.end(), "Done Capture Render"), steps.end());
    ExpectPictureAndSound(false);
}

// The windowed renderer's window becomes a child of the control's video window, hands it
// its keys and clicks, shows itself only when told and is framed in the chosen colour.
TEST_F(CardGraph, RendererWindowIsSetUpInTheControlsVideoWindow) {
    Build("<TV><UseVMR>0</UseVMR><BackColor>10,20,30</BackColor></TV>");
    CTVCont& tv = Ctl();
    auto* win = dynamic_cast<plat::VideoWindow*>(tv.m_pVidWin.get());
    ASSERT_TRUE(win);
    ASSERT_NE(tv.m_hVideoWnd, plat::kNoWindow);
    // The starting values are the opposite of what is expected, so an output the call leaves alone
    // fails the check.
    bool autoShow = true, visible = false;
    int32_t owner = 0, drain = 0, style = 0;
    uint32_t border = 0;
    EXPECT_EQ(win->getAutoShow(&autoShow), plat::S_OK);
    EXPECT_FALSE(autoShow);
    win->getOwner(&owner);
    win->getMessageDrain(&drain);
    EXPECT_EQ(owner, int32_t(tv.m_hVideoWnd));
    EXPECT_EQ(drain, int32_t(tv.m_hVideoWnd));
    win->getWindowStyle(&style);
    // The two bits are WS_CHILD (0x40000000) and WS_CLIPSIBLINGS (0x04000000); other style bits
    // may be set as well.
    EXPECT_EQ(style & 0x44000000, 0x44000000);
    win->getBorderColor(&border);
    // Red is in the low byte: 10, 20, 30 are 0x0A, 0x14, 0x1E, which reads 0x1E140A as one number.
    EXPECT_EQ(border, 0x1E140Au);
    win->getVisible(&visible);
    EXPECT_TRUE(visible);

    // The teardown hides it and stops it from showing itself before letting it go.
    const Ref<plat::Filter> renderer = tv.m_pVideoFilter;
    // The reference to the renderer taken just above keeps the filter alive past CleanUp, so its
    // window can still be asked through the plain pointer win.
    tv.CleanUp();
    EXPECT_FALSE(tv.m_pVidWin);
    win->getVisible(&visible);
    EXPECT_FALSE(visible);
    win->getMessageDrain(&drain);
    EXPECT_EQ(drain, 0);
}

TEST_F(CardGraph, TimeshiftedCardShowsPictureAndPlaysSoundFromTheBuffer) {
    // With timeshifting on, the card is built as two graphs: the live one ends in the buffer's
    // sink, and the playback one starts at the buffer's source and holds the decoders and
    // renderers.
    Build("<TV><UseVMR>0</UseVMR></TV>", true);
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_bUseSBE);
    ASSERT_TRUE(tv.m_bTimeshift);
    const std::vector<std::string> golden = {
        "Connecting Generic",    "Connecting Generic1-1", "Connecting Generic1-2",
        "Connecting Generic1-3", "Connecting Generic1-4", "Connecting Generic1",
        "Connecting Generic2",   "Connecting Generic3",   "Connecting Generic4",
        "Connecting Generic41",  "Connecting Generic42",  "Connecting Generic43",
        "Connecting Generic44",  "Connecting Generic45",  "Connecting Generic46",
        "Connecting Generic47",  "Connecting Generic52",  "Connecting Generic53",
        "Connecting Generic54",  "Render Pins",           "After Render Pins",
        "Connect bar audio to cap. audio", "Trying General Audio", "Cannot Connect General Audio",
        "Searching Audio Clock", "Found Audio Clock",     "Setting Audio Clock",
    };
    // "Cannot Connect General Audio" belongs to the expected path here; the sound is played from
    // the buffer, as the checks further down show.
    EXPECT_EQ(Steps("connectSoft"), golden);
    std::vector<std::string> assembly = Steps("AddFiltersToGraph");
    ASSERT_FALSE(assembly.empty());
    // The buffer has to be set up before the other filters are added.
    EXPECT_EQ(assembly.front(), "Init SBE");

    // The capture side ends in the buffer; the picture and the sound come from the buffer.
    ASSERT_EQ(tv.m_pGraph->findFilterByName("Buffer Sink"), tv.m_pStreamBufferSink);
    ASSERT_EQ(tv.m_pSourceGraph->findFilterByName("Buffer Source"), tv.m_pStreamBufferSource);
    // Each of these must be in the playback graph and missing from the live one, or picture or
    // sound would bypass the buffer.
    for (const char* name : {"Video Out", "Audio Out", "Video Decoder", "Audio Decoder"}) {
        EXPECT_TRUE(tv.m_pSourceGraph->findFilterByName(name)) << name;
        EXPECT_FALSE(tv.m_pGraph->findFilterByName(name)) << name;
    }
    for (const char* pin : {"Video", "Audio"}) {
        Ref<plat::Pin> p = tv.m_pStreamBufferSink->findPin(pin);
        ASSERT_TRUE(p) << pin;
        EXPECT_TRUE(p->connectedTo()) << pin;
    }

    ASSERT_TRUE(tv.m_pMediaControl && tv.m_pSourceMediaControl);
    ExpectPictureAndSound(true);
    auto shown = plat::queryInterface<plat::BasicVideo>(tv.m_pVideoFilter);
    ASSERT_TRUE(shown);
    int32_t size = 0;
    // The first call, without memory, asks for the size; the second fills a buffer of that size.
    ASSERT_EQ(shown->getCurrentImage(&size, nullptr), plat::S_OK);
    std::vector<uint8_t> image(size_t(size), 0);
    ASSERT_EQ(shown->getCurrentImage(&size, image.data()), plat::S_OK);
    // The card's picture (a test pattern with the channel) is anything but one colour.
    bool varied = false;
    // The image is a 40 byte bitmap header followed by pixels of 4 bytes. The walk starts at the
    // second pixel, at byte 44, and compares three colour bytes with those of the first pixel,
    // leaving out the fourth byte.
    for (size_t i = 40 + 4; i + 4 <= image.size() && !varied; i += 4)
        varied = std::memcmp(&image[40], &image[i], 3) != 0;
    EXPECT_TRUE(varied);
    // The buffer holds what the live side wrote.
    plat::RefTime earliest = 0, latest = 0;
    ASSERT_TRUE(tv.m_pStreamSeeking);
    EXPECT_EQ(tv.m_pStreamSeeking->getAvailable(&earliest, &latest), plat::S_OK);
    // A range longer than nothing shows that the live side has been writing.
    EXPECT_GT(latest, earliest);
}

// Hiding the timeshifted video stops only the buffer's playback; showing it again runs that
// playback once more while the capture side has kept filling the buffer.
TEST_F(CardGraph, TimeshiftedVideoHiddenAndShownPlaysAgain) {
    Build("<TV><UseVMR>1</UseVMR></TV>", true);
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_bTimeshift);
    // Build leaves the graphs to be started; after the second stage both are expected to run.
    ASSERT_EQ(plat::call<&IZTVCtrl::InitStage2>(ctrl, plat::VariantBool(false), nullptr), plat::S_OK);
    // Waits up to 5 seconds for a change of state to finish. A missing interface or a failed call
    // counts as stopped, which the checks for Running would catch.
    auto state = [](plat::MediaControl* m) {
        plat::FilterState st = plat::FilterState::Stopped;
        return m && plat::succeeded(m->getState(5000, &st)) ? st : plat::FilterState::Stopped;
    };
    ASSERT_EQ(state(tv.m_pMediaControl.get()), plat::FilterState::Running);
    ASSERT_EQ(state(tv.m_pSourceMediaControl.get()), plat::FilterState::Running);
    ASSERT_EQ(plat::call<&IZTVCtrl::ShowVideo>(ctrl, plat::VariantBool(false)), plat::S_OK);
    EXPECT_EQ(state(tv.m_pSourceMediaControl.get()), plat::FilterState::Stopped);
    EXPECT_EQ(state(tv.m_pMediaControl.get()), plat::FilterState::Running);
    ASSERT_EQ(plat::call<&IZTVCtrl::ShowVideo>(ctrl, plat::VariantBool(true)), plat::S_OK);
    EXPECT_EQ(state(tv.m_pSourceMediaControl.get()), plat::FilterState::Running);
    // Pictures reach the renderer again.
    auto video = plat::queryInterface<plat::RenderStats>(tv.m_pVideoFilter);
    ASSERT_TRUE(video);
    // The counter may already hold pictures shown before the video was hidden, so three more than
    // now are asked for.
    const uint64_t before = video->samplesRendered();
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 50;
    EXPECT_EQ(plat::runUntil([&] { return video->samplesRendered() >= before + 3; }, o), plat::LoopResult::Done);
}

TEST_F(CardGraph, TimeshiftedEncoderCardBuffersItsDemultiplexedStreams) {
    // This card delivers an encoded stream, so the live graph needs just the demultiplexer, whose
    // two outputs are connected to the buffer sink with no filter between.
    Build("<TV><UseVMR>0</UseVMR></TV>", true, "encoder");
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_bMPEG2Card);
    ASSERT_TRUE(tv.m_bTimeshift);
    ASSERT_EQ(tv.m_pGraph->findFilterByName("Buffer Sink"), tv.m_pStreamBufferSink);
    for (const char* pin : {"Video Out", "Audio Out"}) {
        Ref<plat::Pin> p = tv.m_pMpegDemuxFilter->findPin(pin);
        ASSERT_TRUE(p && p->connectedTo()) << pin;
        // Compares the filter at the other end of the connection, which shows that nothing sits
        // between demultiplexer and buffer.
        EXPECT_EQ(p->connectedTo()->filter(), tv.m_pStreamBufferSink.get()) << pin;
    }
    for (const char* name : {"Video Out", "Audio Out", "Buffer Source"}) EXPECT_TRUE(tv.m_pSourceGraph->findFilterByName(name)) << name;
    ExpectPictureAndSound(true);
}

TEST_F(CardGraph, CaptionsAreShownAndHiddenOverThePicture) {
    plat::setInstallFolder(NDX_RESOURCES_DIR);  // the caption decoder's fonts
    Build("<TV><UseVMR>1</UseVMR><EnableCC>1</EnableCC></TV>");
    CTVCont& tv = Ctl();
    auto renderer = plat::queryInterface<plat::VideoRendererFilter>(tv.m_pVideoFilter);
    ASSERT_TRUE(renderer);
    ASSERT_GE(tv.m_pMediaControl->run(), 0);
    // Copies the picture the renderer shows; an empty list means there is none yet.
    auto shown = [&] {
        std::vector<uint8_t> px;
        int32_t w = 0, h = 0;
        return plat::succeeded(renderer->getShownImage(&px, &w, &h)) ? px : std::vector<uint8_t>{};
    };
    // Keeps the message loop turning while it asks every 20 ms, up to a minute, and tells whether
    // the condition came true in time.
    auto waitFor = [&](auto done) {
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        o.pollMs = 20;
        return plat::runUntil(done, o) == plat::LoopResult::Done;
    };
    // Captions start off: the tuned channel's still picture alone.
    std::vector<uint8_t> plain;
    // The first picture to arrive is the reference. Comparing exact pixels later works because the
    // channel's picture stands still, so a difference comes from the captions.
    waitFor([&] { return !(plain = shown()).empty(); });
    ASSERT_FALSE(plain.empty());
    EXPECT_FALSE(tv.m_bCaptionsOn);

    EXPECT_TRUE(tv.SetCC(1));
    EXPECT_TRUE(waitFor([&] { return shown() != plain; })) << "no caption pixels";
    // Switching off must bring back the reference picture to the last byte, with no caption pixels
    // left over.
    EXPECT_TRUE(tv.SetCC(0));
    EXPECT_TRUE(waitFor([&] { return shown() == plain; })) << "captions stayed";

    // Toggling twice comes back to the first state; without EnableCC nothing changes.
    EXPECT_TRUE(tv.SetCC(-1));
    EXPECT_TRUE(tv.m_bCaptionsOn);
    EXPECT_TRUE(tv.SetCC(-1));
    EXPECT_FALSE(tv.m_bCaptionsOn);
    // Clears the flag on the control directly; SetCC then has to refuse and leave the captions
    // off.
    tv.m_bEnableCC = false;
    EXPECT_FALSE(tv.SetCC(1));
    EXPECT_FALSE(tv.m_bCaptionsOn);
}

// ---- the DV family on the virtual DV card ----

// The family's DV-to-MPEG-2 video converter, stood in for by GStreamer's DV decoder and an
// MPEG-2 encoder (at CIF size, so it keeps up on a busy machine).
class DvToMpeg2 final : public plat::Filter {
public:
    // Builds the pipeline from its text and opens its two ends, found by the names "in" and "out",
    // as pins. If an element cannot be made the constructor returns early and the filter has no
    // pins.
    DvToMpeg2() : Filter(*plat::Guid::parse(kClsid), "VBDVCR to MPEG2 VIDEO") {
        if (!addElements("dvdec name=in ! videoscale ! videoconvert ! video/x-raw,format=I420,width=352,height=288 ! "
                         "mpeg2enc format=3 disable-encode-retries=true sequence-header-every-gop=true "
                         "motion-search-radius=8 reduction-4x4=4 reduction-2x2=4 ! mpegvideoparse ! queue name=out"))
            return;
        GstPad* in = gst_element_get_static_pad(byName("in"), "sink");
        GstPad* out = gst_element_get_static_pad(byName("out"), "src");
        addInputPin("DV In", {plat::MediaType(plat::MEDIATYPE_Video, plat::MEDIASUBTYPE_dvsd)}, in);
        addOutputPin("MPEG-2 Out", {plat::MediaType(plat::MEDIATYPE_Video, plat::MEDIASUBTYPE_MPEG2_VIDEO)}, out);
        // gst_element_get_static_pad hands out a reference of its own, which must be given back
        // once the pins are made.
        gst_object_unref(in);
        gst_object_unref(out);
    }
    static constexpr const char* kClsid = "{3D5E7A61-2B4C-4E8D-9F10-6A2B3C4D5E71}";
};

struct DvConverterRegistration {
    // Registers DvToMpeg2 under the name it also gives itself. Unlike TestFilter it states the
    // types it takes and gives, DV in and MPEG-2 video out.
    DvConverterRegistration() {
        reg.clsid = *plat::Guid::parse(DvToMpeg2::kClsid);
        reg.friendlyName = "VBDVCR to MPEG2 VIDEO";
        reg.category = plat::CLSID_LegacyAmFilterCategory;
        reg.inputTypes = {plat::MediaType(plat::MEDIATYPE_Video, plat::MEDIASUBTYPE_dvsd)};
        reg.outputTypes = {plat::MediaType(plat::MEDIATYPE_Video, plat::MEDIASUBTYPE_MPEG2_VIDEO)};
        reg.create = [] { return Ref<plat::Filter>(plat::makeObject<DvToMpeg2>()); };
        plat::FilterMapper::registerFilter(reg);
    }
    ~DvConverterRegistration() { plat::FilterMapper::unregisterFilter(reg.clsid); }
    plat::FilterRegistration reg;
};

TEST_F(CardGraph, DvCardIsConvertedToMpeg2AndShown) {
    // Both the multiplexer and the converter have to be registered before Build: the family is
    // refused without the first, and the second turns the card's DV frames into MPEG-2.
    TestFilter mux("VBDVCRMUX", plat::CLSID_MPEG2Multiplexer, "{0B6B3A52-6C21-4F0E-9E55-0D7A1C2B3E41}");
    DvConverterRegistration converter;
    Build("<TV><UseVMR>0</UseVMR></TV>", false, "dv");
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_bDVCR);
    const std::vector<std::string> golden = {
        "Connecting DVCR", "cap. video to video conv. to tee", "tee to decoder", "tee to file out",
        "cap. audio to audio tee", "tee audio to file out", "decoder to video out",
    };
    EXPECT_EQ(Steps("connectDVCR"), golden);

    // DV frames through the converter into the tee, MPEG-2 decoded to the renderer; the
    // sound through its own tee.
    Ref<plat::Filter> conv = tv.m_pGraph->findFilterByName("DVCR to MPEG2");
    ASSERT_TRUE(conv);
    // In the DV family this member holds the converter, whatever its name suggests.
    ASSERT_EQ(conv, tv.m_pAVIMuxFilter);
    Ref<plat::Pin> dvIn = conv->findPin("DV In");
    ASSERT_TRUE(dvIn && dvIn->connectedTo());
    EXPECT_EQ(dvIn->connectedTo()->filter(), tv.m_pCaptureFilter.get());
    Ref<plat::Pin> mpegOut = conv->findPin("MPEG-2 Out");
    ASSERT_TRUE(mpegOut && mpegOut->connectedTo());
    EXPECT_EQ(mpegOut->connectedTo()->filter(), tv.m_pTeeFilter.get());
    EXPECT_TRUE(tv.m_pGraph->findFilterByName("Audio Tee"));

    ExpectPictureAndSound(false);
    auto shown = plat::queryInterface<plat::BasicVideo>(tv.m_pVideoFilter);
    ASSERT_TRUE(shown);
    int32_t w = 0, h = 0;
    ASSERT_EQ(shown->getVideoSize(&w, &h), plat::S_OK);
    // 352 x 288 is the size the converter scales to, so it proves that the picture shown came
    // through it.
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(352, 288));
    int32_t size = 0;
    ASSERT_EQ(shown->getCurrentImage(&size, nullptr), plat::S_OK);
    std::vector<uint8_t> image(size_t(size), 0);
    ASSERT_EQ(shown->getCurrentImage(&size, image.data()), plat::S_OK);
    bool varied = false;
    for (size_t i = 40 + 4; i + 4 <= image.size() && !varied; i += 4) varied = std::memcmp(&image[40], &image[i], 3) != 0;
    EXPECT_TRUE(varied);
}

// This card gives MPEG picture and sound itself. Its picture therefore goes straight to the tee
// and on to the buffer, and its sound straight to the buffer, although a converter is registered
// too.
TEST_F(CardGraph, TimeshiftedDvCardBuffersMpegPictureAndSound) {
    TestFilter mux("VBDVCRMUX", plat::CLSID_MPEG2Multiplexer, "{0B6B3A52-6C21-4F0E-9E55-0D7A1C2B3E41}");
    DvConverterRegistration converter;
    Build("<TV><UseVMR>0</UseVMR></TV>", true, "dv", true);  // a card of the family that encodes
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_bDVCR);
    ASSERT_TRUE(tv.m_bTimeshift);
    const std::vector<std::string> golden = {
        "Connecting DVCR", "Connecting Timeshifting", "Remove Filters", "Add Filters",
        "Add Source Filters", "cap. to tee", "tee to out", "render audio",
    };
    EXPECT_EQ(Steps("connectDVCR"), golden);

    // The card's pins were set to the fixed MPEG formats and feed the buffer.
    Ref<plat::Pin> picture = tv.m_pCaptureFilter->findPin("DV Video");
    Ref<plat::Pin> sound = tv.m_pCaptureFilter->findPin("Audio");
    ASSERT_TRUE(picture && picture->connectedTo() && sound && sound->connectedTo());
    plat::MediaType pmt, smt;
    // Asks for the types agreed on by the connections, which is where the fixed MPEG formats have
    // to show.
    picture->connectionMediaType(&pmt);
    sound->connectionMediaType(&smt);
    EXPECT_EQ(pmt.subType, plat::MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_EQ(smt.subType, plat::MEDIASUBTYPE_MPEG1AudioPayload);
    EXPECT_EQ(picture->connectedTo()->filter(), tv.m_pTeeFilter.get());
    EXPECT_EQ(sound->connectedTo()->filter(), tv.m_pStreamBufferSink.get());
    // The tee's picture goes to the buffer's picture input (its first input takes only a
    // transport stream).
    Ref<plat::Pin> teeOut;
    // Picks out the connected output, as a tee may carry others that lead nowhere.
    for (const Ref<plat::Pin>& p : tv.m_pTeeFilter->pins())
        if (p->direction() == plat::PinDirection::Output && p->connectedTo()) teeOut = p;
    ASSERT_TRUE(teeOut);
    EXPECT_EQ(teeOut->connectedTo(), tv.m_pStreamBufferSink->findPin("Video"));
    // The family's multiplexer took no stream: it is not left to keep the live graph stopped.
    ASSERT_TRUE(tv.m_pOutFileFilter);
    EXPECT_NE(tv.m_pOutFileFilter->graph(), tv.m_pGraph.get());
    ASSERT_EQ(tv.m_pSourceGraph->findFilterByName("Buffer Source"), tv.m_pStreamBufferSource);
    ExpectPictureAndSound(true);
}

// ---- capture resolution ----

using Sizes = std::vector<std::pair<int32_t, int32_t>>;

// Reads the list the way a host does, the count first and then each index below it. It uses EXPECT
// because the ASSERT macros cannot be used in a function that returns a value.
Sizes ListedResolutions(const plat::DispatchRef& ctrl) {
    int32_t n = 0;
    EXPECT_EQ(plat::call<&IZTVCtrl::ResolutionsCount>(ctrl, &n), plat::S_OK);
    Sizes out;
    for (int32_t i = 0; i < n; ++i) {
        int32_t x = 0, y = 0;
        EXPECT_EQ(plat::call<&IZTVCtrl::GetResolution>(ctrl, i, &x, &y), plat::S_OK);
        out.emplace_back(x, y);
    }
    return out;
}

// The format in force on the connection of the card's capture pin. Without a capture filter or pin
// the check fails and an empty type is returned.
plat::MediaType CaptureFormat(CTVCont& tv) {
    plat::MediaType mt;
    Ref<plat::Pin> pin = tv.m_pCaptureFilter ? tv.m_pCaptureFilter->findPin("Capture") : nullptr;
    EXPECT_TRUE(pin);
    if (pin) pin->connectionMediaType(&mt);
    return mt;
}

TEST_F(CardGraph, CaptureSizesAreListedAndAChangeResizesThePicture) {
    Build("<TV><UseVMR>0</UseVMR></TV>");
    CTVCont& tv = Ctl();
    // The card takes 160 x 120 to 720 x 576 in steps of 8: rows outside or off the steps are not listed.
    const Sizes expected = {{720, 576}, {720, 480}, {704, 576}, {720, 240}, {640, 480}, {640, 360}, {640, 240},
                            {480, 360}, {512, 384}, {384, 288}, {360, 288}, {352, 288}, {360, 240}, {352, 240},
                            {320, 240}, {192, 144}, {176, 144}, {160, 144}, {176, 120}, {160, 120}};
    // The order is part of the check, and it is not strictly by size: 480 x 360 comes before 512 x
    // 384.
    EXPECT_EQ(ListedResolutions(ctrl), expected);
    int32_t x = 0, y = 0;
    // The list has 20 entries, so index 40 is past its end; the call still succeeds and answers
    // 320 x 240.
    EXPECT_EQ(plat::call<&IZTVCtrl::GetResolution>(ctrl, 40, &x, &y), plat::S_OK);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(320, 240));

    // A new size is applied to the card only after the second stage; before that it would just be
    // written to the settings.
    ASSERT_EQ(plat::call<&IZTVCtrl::InitStage2>(ctrl, plat::VariantBool(false), dom.get()), plat::S_OK);
    ASSERT_TRUE(tv.m_bStage2Done);
    // The graph runs when the size is changed, so the change has to stop it, reconnect it and
    // start it again.
    ASSERT_GE(tv.m_pMediaControl->run(), 0);
    ASSERT_EQ(plat::call<&IZTVCtrl::SetResolution>(ctrl, 640, 480), plat::S_OK);

    // The card refuses the second header's formats; the first header's YUY2 is taken.
    plat::MediaType mt = CaptureFormat(tv);
    EXPECT_EQ(mt.subType, plat::MEDIASUBTYPE_YUY2);
    EXPECT_EQ(mt.formatType, plat::FORMAT_VideoInfo);
    EXPECT_EQ(std::make_pair(mt.width(), mt.height()), std::make_pair(640, 480));
    // An accepted size is also saved, along with its subtype and its time per picture: 400000
    // units of 100 ns, or 40 ms.
    EXPECT_EQ(tv.GetSettingInt("TV", "CaptureWidth", 0), 640);
    EXPECT_EQ(tv.GetSettingInt("TV", "CaptureHeight", 0), 480);
    EXPECT_EQ(tv.GetSettingString("TV", "CaptureSubType", ""), plat::MEDIASUBTYPE_YUY2.toString());
    EXPECT_EQ(tv.GetSettingString("TV", "CaptureTimePerFrame", ""), "400000");
    // After the change the same renderer is found in the graph as "Video Filter", whereas the
    // first connection lists it as "Video Out".
    EXPECT_EQ(tv.m_pGraph->findFilterByName("Video Filter"), tv.m_pVideoFilter);

    // The graph runs again with the new picture size, the sound still playing.
    plat::FilterState state = plat::FilterState::Stopped;
    tv.m_pMediaControl->getState(1000, &state);
    EXPECT_EQ(state, plat::FilterState::Running);
    auto video = plat::queryInterface<plat::RenderStats>(tv.m_pVideoFilter);
    auto audio = plat::queryInterface<plat::RenderStats>(tv.m_pAudioFilter);
    ASSERT_TRUE(video && audio);
    // Taken after the change, so the samples waited for below must have been played by the graph
    // that was started again.
    const uint64_t heard = audio->samplesRendered();
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 20;
    plat::runUntil([&] { return video->samplesRendered() >= 3 && audio->samplesRendered() > heard + 4800; }, o);
    EXPECT_GT(audio->samplesRendered(), heard + 4800);
    auto shown = plat::queryInterface<plat::BasicVideo>(tv.m_pVideoFilter);
    ASSERT_TRUE(shown);
    int32_t w = 0, h = 0;
    ASSERT_EQ(shown->getVideoSize(&w, &h), plat::S_OK);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(640, 480));
    int32_t size = 0;
    ASSERT_EQ(shown->getCurrentImage(&size, nullptr), plat::S_OK);
    std::vector<uint8_t> image(size_t(size), 0);
    ASSERT_EQ(shown->getCurrentImage(&size, image.data()), plat::S_OK);
    plat::BitmapInfoHeader bmi;
    // The image starts with its bitmap header. The height is compared without its sign, since a
    // negative one just means that the rows run from the top down.
    std::memcpy(&bmi, image.data(), 40);
    EXPECT_EQ(std::make_pair(bmi.width, std::abs(bmi.height)), std::make_pair(640, 480));
    bool varied = false;
    for (size_t i = 40 + 4; i + 4 <= image.size() && !varied; i += 4) varied = std::memcmp(&image[40], &image[i], 3) != 0;
    EXPECT_TRUE(varied);

    // A size the card does not take keeps the format in force.
    ASSERT_EQ(plat::call<&IZTVCtrl::SetResolution>(ctrl, 768, 576), plat::S_OK);
    // 768 is wider than the card's limit of 720. The call answers S_OK all the same, so the pin's
    // format is what shows that nothing changed.
    mt = CaptureFormat(tv);
    EXPECT_EQ(std::make_pair(mt.width(), mt.height()), std::make_pair(640, 480));
}

// The encoder card offers no sizes to choose from. Its count is 0, so even index 0 is past the end
// and gives the fallback of 320 x 240.
TEST_F(CardGraph, ProgramStreamCardListsNoResolutions) {
    Build("<TV><UseVMR>0</UseVMR></TV>", false, "encoder");
    EXPECT_EQ(ListedResolutions(ctrl), Sizes{});
    int32_t x = 0, y = 0;
    EXPECT_EQ(plat::call<&IZTVCtrl::GetResolution>(ctrl, 0, &x, &y), plat::S_OK);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(320, 240));
}

// With two graphs the control does not reconnect by itself. It sets the format on the capture pin,
// leaves the pin unconnected and tells the hosts with value 16 that the pair has to be rebuilt.
TEST_F(CardGraph, TimeshiftedResolutionChangeTellsTheHostsToRebuild) {
    Build("<TV><UseVMR>0</UseVMR></TV>", true);
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_bSourceGraph);
    ASSERT_EQ(plat::call<&IZTVCtrl::InitStage2>(ctrl, plat::VariantBool(false), dom.get()), plat::S_OK);
    host.drain();
    // Emptied just before the call, so a value 16 found afterwards can only have come after this
    // point.
    host.got.clear();
    ASSERT_EQ(plat::call<&IZTVCtrl::SetResolution>(ctrl, 352, 288), plat::S_OK);
    host.drain();
    EXPECT_NE(std::find(host.got.begin(), host.got.end(), std::make_pair(uint32_t(0x8140), int64_t(16))), host.got.end());
    plat::MediaType mt;
    Ref<plat::Pin> pin = tv.m_pCaptureFilter->findPin("Capture");
    ASSERT_TRUE(pin);
    EXPECT_FALSE(pin->connectedTo());  // the pair is its owner's to rebuild
    // With the pin unconnected there is no connection to ask, so the format is read from the pin's
    // stream settings.
    ASSERT_TRUE(plat::queryStreamConfig(pin.get()));
    ASSERT_EQ(plat::queryStreamConfig(pin.get())->getFormat(&mt), plat::S_OK);
    EXPECT_EQ(mt.subType, plat::MEDIASUBTYPE_YUY2);
    EXPECT_EQ(std::make_pair(mt.width(), mt.height()), std::make_pair(352, 288));
    // The buffer's source has been taken out of its graph as well.
    EXPECT_FALSE(tv.m_pStreamBufferSource->graph());
    EXPECT_EQ(tv.GetSettingInt("TV", "CaptureWidth", 0), 352);
}

// Before the second stage the size goes to the preview settings here, with ForceCapturePin at 0.
// The capture settings stay unwritten, so the default of 0 comes back, and the connected pin keeps
// its 320 x 240.
TEST_F(CardGraph, ResolutionBeforeTheSecondStageIsOnlyWrittenToTheSettings) {
    Build("<TV><UseVMR>0</UseVMR><ForceCapturePin>0</ForceCapturePin></TV>");
    CTVCont& tv = Ctl();
    ASSERT_FALSE(tv.m_bStage2Done);
    ASSERT_EQ(plat::call<&IZTVCtrl::SetResolution>(ctrl, 640, 480), plat::S_OK);
    EXPECT_EQ(tv.GetSettingInt("TV", "PreviewWidth", 0), 640);
    EXPECT_EQ(tv.GetSettingInt("TV", "PreviewHeight", 0), 480);
    EXPECT_EQ(tv.GetSettingInt("TV", "CaptureWidth", 0), 0);
    plat::MediaType mt = CaptureFormat(tv);
    EXPECT_EQ(std::make_pair(mt.width(), mt.height()), std::make_pair(320, 240));
}

// The connection puts a saved capture format back on the card's pin, plain or timeshifted;
// a card without one keeps the format it offers (32-bit RGB, 320 x 240).
TEST_F(CardGraph, ConnectionRestoresTheSavedCaptureFormatOnly) {
    // The settings as an earlier size change would have left them, but without
    // CaptureTimePerFrame, so that the check below can tell whether the connection writes one.
    const std::string saved = "<CaptureWidth>352</CaptureWidth><CaptureHeight>288</CaptureHeight><CaptureSubType>" +
                              plat::MEDIASUBTYPE_RGB32.toString() + "</CaptureSubType>";
    struct Case {
        const char* what;
        bool timeshift;
        std::string keys;
        int32_t width, height;
        plat::Guid subType;
    };
    // The capture pin is set to YUY2 before it connects; the connected chain keeps it when
    // the saved subtype is put back after.
    const plat::Guid yuy2 = plat::MEDIASUBTYPE_YUY2, rgb32 = plat::MEDIASUBTYPE_RGB32;
    const Case cases[] = {
        {"plain, saved", false, saved, 352, 288, yuy2},
        {"plain, nothing saved", false, "", 320, 240, rgb32},
        {"timeshifted, saved", true, saved, 352, 288, yuy2},
        {"timeshifted, nothing saved", true, "", 320, 240, rgb32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share one host, and Build checks the first and the last message it holds, so
        // those of the row before must be gone.
        host.drain();
        host.got.clear();
        // A failed assert inside Build returns from Build alone; the wrapper ends the test as
        // well, before a half-built control is used.
        ASSERT_NO_FATAL_FAILURE(Build(("<TV><UseVMR>0</UseVMR>" + c.keys + "</TV>").c_str(), c.timeshift));
        CTVCont& tv = Ctl();
        plat::MediaType mt = CaptureFormat(tv);
        EXPECT_EQ(mt.subType, c.subType);
        EXPECT_EQ(std::make_pair(mt.width(), mt.height()), std::make_pair(c.width, c.height));
        EXPECT_EQ(tv.GetSettingString("TV", "CaptureTimePerFrame", "none"), "none");  // nothing written
        // The picture is checked for the plain rows; the timeshifted rows are judged by the
        // capture pin alone.
        if (!c.timeshift) {
            ASSERT_NO_FATAL_FAILURE(ExpectPictureAndSound(false));
            auto shown = plat::queryInterface<plat::BasicVideo>(tv.m_pVideoFilter);
            ASSERT_TRUE(shown);
            int32_t w = 0, h = 0;
            ASSERT_EQ(shown->getVideoSize(&w, &h), plat::S_OK);
            EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.width, c.height));
        }
        // Stops this row's graphs by hand, then the control is let go before the next Build. After
        // the last row the fixture's own TearDown finds no control and returns at once.
        TearDown();
        ctrl = nullptr;
    }
}

// With UseHardwareMute at 0 the mute state is read from the graph's volume, which counts in
// hundredths of a decibel: -10000 is silence, while -200 is just 2 dB down and not mute.
TEST_F(CardGraph, GraphMuteIsTheRenderersSilence) {
    Build("<TV><UseVMR>0</UseVMR><UseHardwareMute>0</UseHardwareMute></TV>");
    CTVCont& tv = Ctl();
    EXPECT_FALSE(tv.IsMute());
    tv.m_pGraph->putVolume(-10000);
    EXPECT_TRUE(tv.IsMute());
    tv.m_pGraph->putVolume(-200);
    EXPECT_FALSE(tv.IsMute());
}

} // namespace
