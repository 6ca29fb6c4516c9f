// Filter discovery of the media settings over filters registered by the test as libraries
// (each with its own name and pin types), and the presets of the ffdshow stand-in.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "media/FilterDiscovery.h"
#include "plat/media/capture.h"
#include "plat/media/mediatype.h"
#include "tvcards/FiltersDlg.h"
#include "ui_env.h"

using namespace plat;

namespace {

// The text must be a well-formed braced GUID, because the parse result is dereferenced unchecked.
Guid G(const char* text) { return *Guid::parse(text); }
// A subtype of the FOURCC family (the FOURCC's bytes in the first four).
Guid FourCC(const char* code) {
    Guid g = G("{00000000-0000-0010-8000-00AA00389B71}");
    // The first character lands in the lowest byte: "MPG4" is 4D 50 47 34, so data1 becomes
    // 0x3447504D. The uint8_t casts keep characters above 0x7F from sign-extending into the higher
    // bytes.
    g.data1 = uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
              uint32_t(uint8_t(code[3])) << 24;
    return g;
}

// Keeps one filter registered for as long as the object lives. It has to be a named local: a
// temporary would unregister its filter at the end of the statement.
struct Library {
    Library(const char* clsid, const char* name, uint32_t merit, std::vector<MediaType> in, std::vector<MediaType> out) {
        reg.clsid = G(clsid);
        reg.friendlyName = name;
        reg.merit = merit;
        reg.category = CLSID_LegacyAmFilterCategory;
        reg.inputTypes = std::move(in);
        reg.outputTypes = std::move(out);
        // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in
        // a constructor. A failed registration is recorded under the filter's name and the test
        // runs on.
        EXPECT_EQ(registerLibraryFilter(reg), S_OK) << name;
    }
    ~Library() { unregisterLibraryFilter(reg.clsid, reg.category); }
    FilterRegistration reg;
};

// Exact, case-sensitive match; the first of several equal names wins. The pointer refers into the
// vector passed in, so that vector must outlive it.
const FilterRegistration* Find(const std::vector<FilterRegistration>& all, const std::string& name) {
    for (const FilterRegistration& r : all)
        if (r.friendlyName == name) return &r;
    return nullptr;
}

TEST(FilterDiscovery, Mpeg2DecoderListsKeywordsAndFirstInputTypes) {
    const MediaType video(MEDIATYPE_Video, Guid());
    const MediaType audio(MEDIATYPE_Audio, Guid());
    // The embedded zero bytes are harmless because FourCC reads four characters by index; data1
    // becomes 1.
    const Guid pcm = FourCC("\x01\x00\x00\x00");
    // The twins share name and merit and differ in class id and in the major type of their input,
    // so merging results by name would lose one.
    Library twinA("{6E1B0001-0000-4000-8000-00000000A001}", "Zeta MPEG-2 Decoder", 0x600000,
                  {MediaType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO)}, {video});
    Library twinB("{6E1B0001-0000-4000-8000-00000000A002}", "Zeta MPEG-2 Decoder", 0x600000,
                  {MediaType(MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_MPEG2_VIDEO)}, {video});
    // Merit is one above that of tooLow, which pins the limit from both sides. The lower-case name
    // tests the sorting: by plain byte order it would come after "Zeta".
    Library alpha("{6E1B0001-0000-4000-8000-00000000A003}", "alpha Video Decoder", 0x200001,
                  {MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), MediaType(MEDIATYPE_Video, FourCC("MPG4"))},
                  {video});
    Library tooLow("{6E1B0001-0000-4000-8000-00000000A004}", "Unwanted MPEG-2 Decoder", 0x200000,
                   {MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO)}, {video});
    Library mpa("{6E1B0001-0000-4000-8000-00000000A005}", "Test MPEG Audio Decoder", 0x600000,
                {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO), MediaType(MEDIATYPE_Audio, Guid())},
                {MediaType(MEDIATYPE_Audio, pcm)});
    Library splitter("{6E1B0001-0000-4000-8000-00000000A006}", "Matroska Splitter", 0x600000,
                     {MediaType(MEDIATYPE_Stream, Guid())}, {video, audio});
    Library demuxer("{6E1B0001-0000-4000-8000-00000000A007}", "Matroska Demuxer", 0x600000,
                    {MediaType(MEDIATYPE_Stream, Guid())}, {video, audio});
    Library source("{6E1B0001-0000-4000-8000-00000000A008}", "Test Output Source", 0x600000, {}, {video});

    // Two filters of one name both listed, side by side; merit 0x200000 stays out.
    const std::vector<std::string> videoDecs = Mpeg2VideoDecoders();
    // Holds the positions of the twins in the list, as text.
    std::vector<std::string> zeta;
    for (size_t i = 0; i < videoDecs.size(); ++i)
        if (videoDecs[i] == "Zeta MPEG-2 Decoder") zeta.push_back(std::to_string(i));
    // Must stop the test on failure, as zeta[1] is read next.
    ASSERT_EQ(zeta.size(), 2u);
    EXPECT_EQ(std::stoi(zeta[1]), std::stoi(zeta[0]) + 1);
    EXPECT_NE(std::find(videoDecs.begin(), videoDecs.end(), "alpha Video Decoder"), videoDecs.end());
    EXPECT_EQ(std::find(videoDecs.begin(), videoDecs.end(), "Unwanted MPEG-2 Decoder"), videoDecs.end());
    // The comparison ignores case and is strict, so the equally named twins may stand next to each
    // other.
    EXPECT_TRUE(std::is_sorted(videoDecs.begin(), videoDecs.end(),
                               [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }));
    const std::vector<std::string> audioDecs = Mpeg2AudioDecoders();
    EXPECT_NE(std::find(audioDecs.begin(), audioDecs.end(), "Test MPEG Audio Decoder"), audioDecs.end());
    EXPECT_EQ(std::find(audioDecs.begin(), audioDecs.end(), "Zeta MPEG-2 Decoder"), audioDecs.end());

    // "matroska " and one of "demulti", "demux".
    std::vector<std::string> names;
    // Both Matroska names pass the first list; only the demuxer contains a word of the second.
    FindFiltersByKeywords({"matroska"}, {"demulti", "demux"}, names);
    EXPECT_EQ(names, std::vector<std::string>{"Matroska Demuxer"});
    names.clear();
    // Capitals and surrounding spaces in a keyword must not prevent a match. The splitter is
    // expected first, so the result is not alphabetical.
    FindFiltersByKeywords({" Matroska ", "mkv"}, {"splitter", "demux"}, names);
    EXPECT_EQ(names, (std::vector<std::string>{"Matroska Splitter", "Matroska Demuxer"}));
    names.clear();
    // An empty first list sets no condition.
    FindFiltersByKeywords({}, {"source"}, names);
    EXPECT_NE(std::find(names.begin(), names.end(), "Test Output Source"), names.end());

    // The first input's types from the registration.
    const std::vector<FilterRegistration> all = FilterMapper::allFilters();
    // Kept in a named vector because the pointers from Find refer into it.
    std::vector<std::string> fourccs;
    ASSERT_NE(Find(all, "alpha Video Decoder"), nullptr);
    EXPECT_EQ(ReadFirstInputPinTypes(*Find(all, "alpha Video Decoder"), &fourccs, nullptr), S_OK);
    // One entry for each of the two input types; the size must hold before fourccs[1] is read.
    ASSERT_EQ(fourccs.size(), 2u);
    EXPECT_EQ(fourccs[1], "MPG4");
    fourccs.clear();
    ASSERT_NE(Find(all, "Test Output Source"), nullptr);
    // A registered filter without inputs succeeds and adds nothing, unlike the default-constructed
    // registration below, which must fail.
    EXPECT_EQ(ReadFirstInputPinTypes(*Find(all, "Test Output Source"), &fourccs, nullptr), S_OK);
    EXPECT_TRUE(fourccs.empty());
    std::vector<Guid> subtypes;
    ASSERT_NE(Find(all, "Test MPEG Audio Decoder"), nullptr);
    // Either output pointer may be null when the caller wants only the other list.
    ReadFirstInputPinTypes(*Find(all, "Test MPEG Audio Decoder"), nullptr, &subtypes);
    EXPECT_EQ(subtypes, std::vector<Guid>{MEDIASUBTYPE_MPEG2_AUDIO});  // the null subtype left out
    EXPECT_EQ(FourCCOfSubtype(G("{3447504D-0000-0010-8000-00AA00389B71}")), "MPG4");
    FilterRegistration bare;
    EXPECT_NE(ReadFirstInputPinTypes(bare, &fourccs, nullptr), S_OK);

    // Decoders of a major type give that type out.
    const std::vector<FilterRegistration> vdecs = DecodersOfMajorType(MEDIATYPE_Video);
    EXPECT_NE(Find(vdecs, "alpha Video Decoder"), nullptr);
    // The splitter also gives out video but takes in a stream, so a matching output type alone is
    // not enough.
    EXPECT_EQ(Find(vdecs, "Matroska Splitter"), nullptr);
    // Case is ignored, but the whole name has to match: the longer name below is not found through
    // its beginning.
    EXPECT_TRUE(IsFilterInstalled("matroska demuxer"));
    EXPECT_FALSE(IsFilterInstalled("Matroska Demuxer 2"));
}

TEST(FilterDiscovery, FfdshowPresetsThroughTheDecoderInterface) {
    // Has to come before the DllRegisterServer call below, which is what makes the presets
    // available.
    EXPECT_FALSE(ListFfdshowPresets().installed);
    // RTLD_NOW resolves undefined symbols at load time, so a missing one fails here and not in a
    // later call.
    void* lib = ::dlopen(FFDSHOW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib);
    auto reg = reinterpret_cast<HResult (*)()>(::dlsym(lib, "DllRegisterServer"));
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg(), S_OK);
    const CFfdshowPresets p = ListFfdshowPresets();
    EXPECT_TRUE(p.installed);
    EXPECT_EQ(p.active, "default");
    EXPECT_EQ(p.names, std::vector<std::string>{"default"});
}

} // namespace
