/*
 * Exercises virtual analog and DV capture cards end to end: cards are built with a set of channels
 * that carry a station, controlled through their tuner, crossbar, format and property page
 * interfaces, then run in real filter graphs. The analog picture and sound tests go through one
 * capture helper, which returns the shown image and the recorded samples; single pixels and the
 * strength of single tones then tell which source was playing. A card keeps its channel, routing
 * and format from one capture to the next, so the order of steps within a test matters. Channel
 * tables and opening a line input without a sound card are checked on their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>

#include "media_fixture.h"
#include "plat/base/paths.h"
#include "plat/base/time.h"
#include "plat/media/analog.h"
#include "plat/media/filters.h"
#include "plat/media/mixer.h"
#include "plat/media/proppage.h"
#include "plat/media/streamconfig.h"

#include <unistd.h>

using namespace plat;
using media_test::MediaFixture;

namespace {

// Power of one frequency in 16-bit stereo samples (left channel), Goertzel's way.
double tonePower(const std::vector<int16_t>& stereo, double freq) {
    const double w = 2 * M_PI * freq / 48000;
    double s1 = 0, s2 = 0;
    // Steps by two to stay on the left channel; the bound i + 1 drops a last sample that has no
    // right-hand partner.
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
        double s = stereo[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

// Reads the file as bare 16-bit samples with no header. A missing or empty file gives an empty
// vector, and an odd last byte is dropped by the division.
std::vector<int16_t> readPcm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(b.size() / 2);
    std::memcpy(out.data(), b.data(), out.size() * 2);
    return out;
}

class AnalogCard : public MediaFixture {
protected:
    // Runs before the body of each TEST_F, so the resource folder is set before a card is created.
    // The plain TESTs here have no fixture and make the same call themselves.
    void SetUp() override { setInstallFolder(NDX_RESOURCES_DIR); }

    struct Output {
        std::vector<uint8_t> pixels;  // 32-bit, top-down
        int32_t width = 0, height = 0;
        std::vector<int16_t> pcm;
        // Joins the bytes, stored blue first, into 0xRRGGBB and leaves out the fourth byte, so
        // comparisons with 0xFFFFFF do not depend on it. There is no bounds check: x and y must
        // lie inside the picture.
        uint32_t at(int x, int y) const {
            const uint8_t* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    };

    // Runs the card into the video renderer and a PCM file for a while and keeps what came out.
    Output capture(const Ref<Filter>& card, const std::string& name) {
        Output o;
        auto graph = FilterGraph::create();
        Ref<Filter> renderer, writer;
        EXPECT_EQ(createFilter(CLSID_VideoRenderer, &renderer), S_OK);
        EXPECT_EQ(createFilter(CLSID_FileWriter, &writer), S_OK);
        const std::string pcm = tmpPath(name + ".pcm");
        EXPECT_EQ(queryInterface<FileSinkFilter>(writer)->setFileName(pcm, nullptr), S_OK);
        EXPECT_EQ(graph->addFilter(card, "Card"), S_OK);
        EXPECT_EQ(graph->addFilter(renderer, "Video"), S_OK);
        EXPECT_EQ(graph->addFilter(writer, "Audio"), S_OK);
        EXPECT_EQ(graph->connect(card->findPin("Capture").get(), renderer->pins().front().get()), S_OK);
        EXPECT_EQ(graph->connectDirect(card->findPin("Audio").get(), writer->findPin("in").get()), S_OK);
        EXPECT_FALSE(failed(graph->run()));
        auto stats = queryInterface<RenderStats>(renderer);
        // The deadline ends the wait without failing by itself; a card that delivers nothing is
        // caught by the checks on the image and the samples.
        const int64_t until = monotonicMilliseconds() + 10000;
        // Pictures on the screen and the first tenth of a second of sound in the file: a busy
        // machine can start the sound's stream well after the pictures'.
        auto soundBytes = [&] {
            // The error_code form does not throw while the file does not exist yet. On error
            // file_size returns the largest value, which would end the wait at once, so it is
            // turned into 0.
            std::error_code ec;
            const auto n = std::filesystem::file_size(pcm, ec);
            return ec ? uintmax_t(0) : n;
        };
        while ((stats->samplesRendered() < 8 || soundBytes() < 9600) && monotonicMilliseconds() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The picture is fetched while the graph still runs, whereas the sound file is read after
        // the stop, when the graph no longer adds to it.
        EXPECT_EQ(queryInterface<VideoRendererFilter>(renderer)->getShownImage(&o.pixels, &o.width, &o.height), S_OK);
        EXPECT_EQ(graph->stop(), S_OK);
        for (auto& f : graph->filters()) graph->removeFilter(f);
        o.pcm = readPcm(pcm);
        std::remove(pcm.c_str());
        return o;
    }
};

TEST(AnalogChannels, TablesPerCountryAndInput) {
    setInstallFolder(NDX_RESOURCES_DIR);
    auto usCable = analogChannelTable(1, TunerInput::Cable);
    ASSERT_FALSE(usCable.empty());
    EXPECT_EQ(usCable.front(), (std::pair<int32_t, uint32_t>{1, 73250000}));
    auto uk = analogChannelTable(44, TunerInput::Antenna);
    ASSERT_FALSE(uk.empty());
    EXPECT_EQ(uk.front(), (std::pair<int32_t, uint32_t>{21, 471250000}));
    // A country without a table of its own uses the first country's.
    EXPECT_EQ(analogChannelTable(999, TunerInput::Antenna), analogChannelTable(1, TunerInput::Antenna));
}

TEST_F(AnalogCard, CapturePinTakesTheSizesAndCodingsItLists) {
    Ref<Filter> card = createVirtualAnalogCard({2, 5, 7});
    ASSERT_EQ(queryInterface<AnalogTvTuner>(card)->putChannel(5), S_OK);
    Ref<Pin> pin = card->findPin("Capture");
    Ref<StreamConfig> config = queryStreamConfig(pin.get());
    ASSERT_TRUE(config);
    EXPECT_FALSE(queryStreamConfig(card->findPin("Audio").get()));
    int32_t count = 0;
    ASSERT_EQ(config->getNumberOfCapabilities(&count), S_OK);
    std::vector<Guid> codings;
    // The loop has no upper bound on purpose: the first index past the list must answer S_FALSE,
    // and that index must equal the count reported before.
    for (int32_t i = 0;; ++i) {
        MediaType mt;
        VideoStreamCaps caps;
        HResult hr = config->getStreamCaps(i, &mt, &caps);
        if (hr != S_OK) {
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_EQ(i, count);
            break;
        }
        codings.push_back(mt.subType);
        EXPECT_EQ(caps.formatType, FORMAT_VideoInfo);
        EXPECT_EQ(std::make_tuple(caps.minOutputWidth, caps.minOutputHeight, caps.maxOutputWidth, caps.maxOutputHeight,
                                  caps.outputGranularityX, caps.outputGranularityY),
                  std::make_tuple(160, 120, 720, 576, 8, 8));
    }
    EXPECT_EQ(codings, (std::vector<Guid>{MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32}));

    // Types outside the capabilities are refused and leave the format as it was.
    auto info2 = [](const MediaType& v1) {
        MediaType mt = v1;
        VideoInfo2 v;
        v.bmi = decodeVideoInfo(v1.format)->bmi;
        mt.formatType = FORMAT_VideoInfo2;
        mt.format = encodeVideoInfo2(v);
        return mt;
    };
    struct Refused {
        const char* what;
        MediaType mt;
    };
    // Each entry breaks a rule of the capabilities above. For example, 768 is over the 720
    // maximum, and 180 is 20 more than the minimum width of 160, which is not a multiple of the
    // step of 8.
    const Refused refused[] = {
        {"too large", videoType(MEDIASUBTYPE_YUY2, 768, 576)},
        {"off the steps", videoType(MEDIASUBTYPE_YUY2, 180, 120)},
        {"too small", videoType(MEDIASUBTYPE_RGB32, 88, 72)},
        {"other coding", videoType(MEDIASUBTYPE_RGB24, 640, 480)},
        {"second header", info2(videoType(MEDIASUBTYPE_YUY2, 640, 480))},
    };
    for (const Refused& r : refused) EXPECT_EQ(config->setFormat(r.mt), VFW_E_INVALIDMEDIATYPE) << r.what;
    MediaType now;
    ASSERT_EQ(config->getFormat(&now), S_OK);
    // The starting format is RGB32 at 320 x 240, although YUY2 comes first in the list of
    // capabilities.
    EXPECT_EQ(now.subType, MEDIASUBTYPE_RGB32);
    EXPECT_EQ(std::make_pair(now.width(), now.height()), std::make_pair(320, 240));

    // YUY2 at 640 x 480: the picture comes out at that size, the digit where it was, scaled.
    ASSERT_EQ(config->setFormat(videoType(MEDIASUBTYPE_YUY2, 640, 480)), S_OK);
    ASSERT_EQ(config->getFormat(&now), S_OK);
    EXPECT_EQ(now.subType, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(now.width(), 640);
    // The format that was set also becomes the first type the pin offers, which is what a later
    // connection starts from.
    EXPECT_EQ(pin->mediaTypes().front(), now);
    Output five = capture(card, "five-yuy2");
    ASSERT_EQ(std::make_pair(five.width, five.height), std::make_pair(640, 480));
    // Allows each colour channel anything above 232 instead of asking for exact white, because a
    // YUY2 picture has been converted to RGB by the time it is read and may be slightly off.
    auto whitish = [](uint32_t px) { return (px & 0xFF) > 0xE8 && ((px >> 8) & 0xFF) > 0xE8 && ((px >> 16) & 0xFF) > 0xE8; };
    // These points are the ones the 320 x 240 test uses, doubled: (150, 84) becomes (300, 168),
    // (136, 100) becomes (272, 200) and (168, 100) becomes (336, 200).
    EXPECT_TRUE(whitish(five.at(300, 168)));
    EXPECT_TRUE(whitish(five.at(272, 200)));
    EXPECT_FALSE(whitish(five.at(336, 200)));
    // A hundredfold power ratio means ten times the amplitude, so the tone has to stand out
    // clearly but need not be pure.
    EXPECT_GT(tonePower(five.pcm, 500), 100 * tonePower(five.pcm, 1000));

    // A connected pin connects again with the new type; a running graph refuses the change.
    auto graph = FilterGraph::create();
    Ref<Filter> renderer;
    ASSERT_EQ(createFilter(CLSID_VideoRenderer, &renderer), S_OK);
    ASSERT_EQ(graph->addFilter(card, "Card"), S_OK);
    ASSERT_EQ(graph->addFilter(renderer, "Video"), S_OK);
    ASSERT_EQ(graph->connect(pin.get(), renderer->pins().front().get()), S_OK);
    // The graph is stopped but connected here, so setting the format has to renew the connection.
    // The checks below want both the new size and the same renderer pin at the other end.
    ASSERT_EQ(config->setFormat(videoType(MEDIASUBTYPE_RGB32, 352, 288)), S_OK);
    MediaType connected;
    ASSERT_EQ(pin->connectionMediaType(&connected), S_OK);
    EXPECT_EQ(std::make_pair(connected.width(), connected.height()), std::make_pair(352, 288));
    EXPECT_EQ(pin->connectedTo().get(), renderer->pins().front().get());
    ASSERT_FALSE(failed(graph->run()));
    // This size and coding are within the capabilities, so the running graph is the one reason
    // left to refuse them.
    EXPECT_EQ(config->setFormat(videoType(MEDIASUBTYPE_YUY2, 320, 240)), VFW_E_NOT_STOPPED);
    EXPECT_EQ(graph->stop(), S_OK);
    for (auto& f : graph->filters()) graph->removeFilter(f);
}

TEST_F(AnalogCard, DvCardDeliversPalDvFramesOfItsPicture) {
    Ref<Filter> card = createVirtualDvCard({2, 5, 7}, "Test VBDVCR Card");
    ASSERT_TRUE(card);
    std::vector<std::string> outputs;
    for (const Ref<Pin>& p : card->pins())
        if (p->direction() == PinDirection::Output) outputs.push_back(p->name());
    EXPECT_EQ(outputs, (std::vector<std::string>{"DV Video", "Audio"}));
    const MediaType dv = card->findPin("DV Video")->mediaTypes().at(0);
    EXPECT_EQ(dv.subType, MEDIASUBTYPE_dvsd);
    auto caps = capsForMediaType(dv);
    ASSERT_TRUE(caps);
    // Goes from media type to caps and back, to show that the coding and the 720 x 576 size
    // survive the conversion in both directions.
    auto back = mediaTypeForCaps(*caps);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->subType, MEDIASUBTYPE_dvsd);
    EXPECT_EQ(std::make_pair(back->width(), back->height()), std::make_pair(720, 576));
    EXPECT_TRUE(queryInterface<AnalogTvTuner>(card));

    Ref<Filter> writer;
    ASSERT_EQ(createFilter(CLSID_FileWriter, &writer), S_OK);
    const std::string path = tmpPath("virtual.dv");
    ASSERT_EQ(queryInterface<FileSinkFilter>(writer)->setFileName(path, nullptr), S_OK);
    auto graph = FilterGraph::create();
    ASSERT_EQ(graph->addFilter(card, "Card"), S_OK);
    ASSERT_EQ(graph->addFilter(writer, "Writer"), S_OK);
    ASSERT_EQ(graph->connectDirect(card->findPin("DV Video").get(), writer->pins().at(0).get()), S_OK);
    ASSERT_FALSE(failed(graph->run()));
    constexpr size_t kPalFrame = 144000;
    const int64_t until = monotonicMilliseconds() + 15000;
    // Opens the file at its end so that the position is its length. A file that cannot be opened
    // counts as 0, which lets the wait start before the writer has created it.
    auto size = [&] {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        return in ? size_t(in.tellg()) : size_t(0);
    };
    // Waits for five frames, 5 * 144000 = 720000 bytes, or at most 15 seconds. The size is checked
    // again after the stop, and it must then be a whole number of frames.
    while (size() < 5 * kPalFrame && monotonicMilliseconds() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(graph->stop(), S_OK);
    for (auto& f : graph->filters()) graph->removeFilter(f);
    ASSERT_GE(size(), 5 * kPalFrame);
    EXPECT_EQ(size() % kPalFrame, 0u);

    // Lets ffprobe, a separate reader that must be installed, confirm the stream. The path is put
    // in single quotes for the shell, so it must not contain one itself.
    EXPECT_EQ(media_test::commandOutput("ffprobe -v error -f dv -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                                        path + "'"),
              "dvvideo,720,576\n");
    std::remove(path.c_str());
}

TEST_F(AnalogCard, ChannelPictureAndToneThenCompositeChangesBoth) {
    Ref<Filter> card = createVirtualAnalogCard({2, 5, 7});
    auto tuner = queryInterface<AnalogTvTuner>(card);
    auto xbar = queryInterface<Crossbar>(card);
    ASSERT_TRUE(tuner && xbar);
    ASSERT_EQ(tuner->putChannel(5), S_OK);
    int32_t signal = -1, hz = 0;
    ASSERT_EQ(tuner->signalPresent(&signal), S_OK);
    EXPECT_EQ(signal, AMTUNER_SIGNALPRESENT);
    ASSERT_EQ(tuner->getVideoFrequency(&hz), S_OK);
    EXPECT_EQ(hz, 77250000);

    Output five = capture(card, "five");
    ASSERT_EQ(five.width, 320);
    ASSERT_EQ(five.height, 240);
    // The digit 5 in the middle: top bar and upper-left stroke lit, upper-right not.
    EXPECT_EQ(five.at(150, 84), 0xFFFFFFu);
    EXPECT_EQ(five.at(136, 100), 0xFFFFFFu);
    EXPECT_NE(five.at(168, 100), 0xFFFFFFu);
    EXPECT_EQ(five.at(10, 10), five.at(300, 230));  // a plain background around it
    ASSERT_GT(five.pcm.size(), 9600u);
    EXPECT_GT(tonePower(five.pcm, 500), 100 * tonePower(five.pcm, 700));
    EXPECT_GT(tonePower(five.pcm, 500), 100 * tonePower(five.pcm, 1000));

    // Composite video with line audio: colour bars and a 1 kHz tone.
    int32_t related = -1, type = 0;
    ASSERT_EQ(xbar->getPinInfo(true, 1, &related, &type), S_OK);
    EXPECT_EQ(type, PhysConn_Video_Composite);
    // The first call left the number of the sound input that belongs to composite in related; it
    // is now used as the index to look that input up.
    ASSERT_EQ(xbar->getPinInfo(true, related, &related, &type), S_OK);
    EXPECT_EQ(type, PhysConn_Audio_Line);
    // Output 0 carries the picture and input 4 is sound, so they cannot be joined. The answer is
    // S_FALSE, not an error code, so a caller has to compare with S_OK.
    EXPECT_EQ(xbar->canRoute(0, 4), S_FALSE);
    ASSERT_EQ(xbar->route(0, 1), S_OK);
    ASSERT_EQ(xbar->route(1, 4), S_OK);
    Output composite = capture(card, "composite");
    // The leftmost colour bar is white and the rightmost is black, so two points near the top
    // corners are enough to recognise the pattern.
    EXPECT_EQ(composite.at(10, 10), 0xFFFFFFu);
    EXPECT_EQ(composite.at(310, 10), 0x000000u);
    EXPECT_NE(composite.at(10, 10), five.at(10, 10));
    EXPECT_GT(tonePower(composite.pcm, 1000), 100 * tonePower(composite.pcm, 500));

    // A channel without a station: no signal, snow and silence.
    ASSERT_EQ(xbar->route(0, 0), S_OK);
    ASSERT_EQ(xbar->route(1, 3), S_OK);
    ASSERT_EQ(tuner->putChannel(6), S_OK);
    ASSERT_EQ(tuner->signalPresent(&signal), S_OK);
    EXPECT_EQ(signal, AMTUNER_NOSIGNAL);
    Output snow = capture(card, "snow");
    // Neighbouring pixels differ in snow, whereas the station picture has a plain background
    // there.
    EXPECT_NE(snow.at(10, 10), snow.at(11, 10));
    int64_t energy = 0;
    // Sums absolute values so that positive and negative samples cannot cancel out; a total of 0
    // means that no recorded sample was other than zero.
    for (int16_t v : snow.pcm) energy += std::abs(v);
    EXPECT_EQ(energy, 0);
}

TEST(AnalogCardControls, AutoTuneProcAmpAndTvAudio) {
    setInstallFolder(NDX_RESOURCES_DIR);
    Ref<Filter> card = createVirtualAnalogCard({3, 8});
    auto tuner = queryInterface<AnalogTvTuner>(card);
    // The input is chosen before the range is read and the scan is run, because channel numbers
    // and frequencies belong to an input's table.
    ASSERT_EQ(tuner->putInputType(TunerInput::Antenna), S_OK);
    int32_t mn = 0, mx = 0;
    ASSERT_EQ(tuner->channelMinMax(&mn, &mx), S_OK);
    EXPECT_EQ(mn, 2);
    EXPECT_EQ(mx, 69);
    for (int32_t c = mn; c <= mx; ++c) {
        int32_t found = -1;
        ASSERT_EQ(tuner->autoTune(c, &found), S_OK);
        EXPECT_EQ(found, c == 3 || c == 8 ? 1 : 0) << c;
    }
    std::vector<uint32_t> table;
    ASSERT_EQ(tuner->getAutoTuneTable(&table), S_OK);
    ASSERT_EQ(table.size(), 69u);
    // Entry n holds channel n + 1. Channel 1 lies below the range of 2 to 69 and stays 0, while
    // entries 2 and 7 hold the frequencies of channels 3 and 8, where the scan found stations.
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[2], 61250000u);
    EXPECT_EQ(table[7], 181250000u);
    EXPECT_EQ(tuner->putChannel(200), E_INVALIDARG);

    auto amp = queryInterface<VideoProcAmp>(card);
    int32_t lo, hi, step, def;
    ASSERT_EQ(amp->getRange(ProcAmpProperty::Brightness, &lo, &hi, &step, &def), S_OK);
    EXPECT_EQ(amp->set(ProcAmpProperty::Brightness, hi + 1), E_INVALIDARG);
    EXPECT_EQ(amp->set(ProcAmpProperty::Brightness, 40), S_OK);
    int32_t v = 0;
    EXPECT_EQ(amp->get(ProcAmpProperty::Brightness, &v), S_OK);
    EXPECT_EQ(v, 40);
    auto audio = queryInterface<TvAudio>(card);
    EXPECT_EQ(audio->putTvAudioMode(TVAUDIO_MODE_LANG_B), S_OK);
    EXPECT_EQ(audio->putTvAudioMode(0x4000), E_INVALIDARG);
}

// The card's pages, activated invisibly: edits reach the card only when applied, values
// outside a field's choices are refused at once and those the card cannot take when
// applied.
TEST(AnalogCardControls, DevicePagesEditTheCard) {
    setInstallFolder(NDX_RESOURCES_DIR);
    Ref<Filter> card = createVirtualAnalogCard({3, 8});
    auto lister = queryInterface<SpecifyPropertyPages>(card);
    ASSERT_TRUE(lister);
    std::map<std::string, Ref<FilterPropertyPage>> pages;
    for (const Ref<FilterPropertyPage>& p : lister->propertyPages()) {
        // Each page gets its card before it is activated. Pages are stored by title, so the count
        // of four below would also fail if two shared one.
        ASSERT_EQ(p->setObjects({card}), S_OK) << p->title();
        ASSERT_EQ(p->activate(kNoWindow), S_OK);
        pages[p->title()] = p;
    }
    ASSERT_EQ(pages.size(), 4u);
    struct Case {
        const char* page;
        const char* field;
        const char* value;
        // The result expected from setField, not from apply.
        HResult set;
    };
    // The refused crossbar text pairs a number and a name that are not among the choices. It comes
    // after an accepted edit of the same field, and the routing check further down shows that the
    // earlier edit survived the refusal.
    const Case cases[] = {
        {"Video Proc Amp", "Brightness", "-40", S_OK},
        {"Crossbar", "Video Decoder Out 0", "2: Video SVideo", S_OK},
        {"Crossbar", "Video Decoder Out 0", "9: Video Tuner", E_INVALIDARG},
        {"TV Tuner", "Channel", "8", S_OK},
        {"TV Tuner", "Input Type", "Antenna", S_OK},
        {"TV Tuner", "Frequency", "1", E_INVALIDARG},  // shown only
        {"TV Audio", "Audio Mode", "Language B", S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.value);
        FilterPropertyPage& p = *pages.at(c.page);
        std::string before;
        ASSERT_EQ(p.getField(c.field, &before), S_OK);
        ASSERT_EQ(p.setField(c.field, c.value), c.set);
        // Dirtiness is checked just for accepted edits: after a refused one the page may still be
        // dirty from an earlier edit, as with the crossbar.
        if (c.set == S_OK) {
            EXPECT_EQ(p.isPageDirty(), S_OK);
        }
    }
    auto tuner = queryInterface<AnalogTvTuner>(card);
    int32_t channel = 0;
    tuner->getChannel(&channel);
    EXPECT_NE(channel, 8) << "an edit is not applied before the page is";
    for (auto& [title, p] : pages) {
        EXPECT_EQ(p->apply(), S_OK) << title;
        EXPECT_EQ(p->isPageDirty(), S_FALSE);
    }
    int32_t v = 0, routed = -1, mode = 0;
    queryInterface<VideoProcAmp>(card)->get(ProcAmpProperty::Brightness, &v);
    EXPECT_EQ(v, -40);
    queryInterface<Crossbar>(card)->isRoutedTo(0, &routed);
    EXPECT_EQ(routed, 2);
    tuner->getChannel(&channel);
    EXPECT_EQ(channel, 8);
    // Starts at the opposite of the expected value, so a call that writes nothing makes the check
    // fail. The other results start at values that are not expected either.
    TunerInput input = TunerInput::Cable;
    tuner->getInputType(&input);
    EXPECT_EQ(input, TunerInput::Antenna);
    int32_t signal = AMTUNER_NOSIGNAL;
    tuner->signalPresent(&signal);
    std::string shown;
    pages.at("TV Tuner")->getField("Signal", &shown);
    // Compares the page with what the tuner itself reports, so the test does not depend on whether
    // the new channel and input have a signal.
    EXPECT_EQ(shown, signal == AMTUNER_SIGNALPRESENT ? "Present" : "None");
    queryInterface<TvAudio>(card)->getTvAudioMode(&mode);
    EXPECT_EQ(mode, TVAUDIO_MODE_LANG_B);

    // A value the card cannot take is refused when applied and stays pending.
    FilterPropertyPage& amp = *pages.at("Video Proc Amp");
    // One value is a plain number and the other has a letter after it. setField takes both as
    // text; apply refuses them, and the card keeps its contrast of 100.
    for (const char* bad : {"201", "1x"}) {
        SCOPED_TRACE(bad);
        ASSERT_EQ(amp.setField("Contrast", bad), S_OK);
        EXPECT_EQ(amp.apply(), E_INVALIDARG);
        EXPECT_EQ(amp.isPageDirty(), S_OK);
        queryInterface<VideoProcAmp>(card)->get(ProcAmpProperty::Contrast, &v);
        EXPECT_EQ(v, 100);
    }
    for (auto& [title, p] : pages) p->setObjects({});
}

} // namespace

namespace {

TEST(LineInMixer, WithoutASoundCardOpeningFailsCleanly) {
    // With a real card present the open might succeed, so the failure can be tested only where the
    // system lists no first sound card.
    if (::access("/proc/asound/card0", F_OK) == 0) GTEST_SKIP() << "this machine has a sound card";
    // Starts as S_OK so that the E_FAIL below must have been written by open.
    HResult hr = S_OK;
    EXPECT_EQ(LineInMixer::open("Line", &hr), nullptr);
    EXPECT_EQ(hr, E_FAIL);
}

} // namespace
