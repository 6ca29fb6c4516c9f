// The virtual tuners as a scan sees them: radio services of a scan table, the delivery
// systems a digital tuner declares, and the analogue tuner's exact frequencies and FM band.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "plat/base/paths.h"
#include "plat/media/analog.h"
#include "plat/media/devices.h"
#include "plat/media/tuner.h"
#include "plat/media/virtualtuner.h"

namespace {

using namespace plat;

// The process ID in the name keeps concurrent runs apart, while within one run each name must
// differ, since a second call with the same name overwrites the file. The caller removes it.
std::string TempFile(const std::string& name, const std::string& text) {
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/" + name + "-" +
                             std::to_string(::getpid());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed to a reader.
    std::ofstream(path) << text;
    return path;
}

TEST(ScanTable, ServicesWithSoundAndNoPictureAreRadio) {
    const std::string path = TempFile("radio.conf", R"([CHANNEL]
DELIVERY_SYSTEM = DVBT
FREQUENCY = 474000000
[Television]
FREQUENCY = 474000000
SERVICE_ID = 1
PMT_PID = 0x100
VIDEO_PID = 0x101
AUDIO_PID = 0x102
[No Video Key]
FREQUENCY = 474000000
SERVICE_ID = 2
PMT_PID = 0x110
AUDIO_PID = 0x112
[Video Zero]
FREQUENCY = 474000000
SERVICE_ID = 3
PMT_PID = 0x120
VIDEO_PID = 0
AUDIO_PID = 0x122
[Typed]
FREQUENCY = 474000000
SERVICE_ID = 4
SERVICE_TYPE = 0x0C
PMT_PID = 0x130
AUDIO_PID = 0x132
)");
    ScanTable t;
    ASSERT_TRUE(readScanTable(path, &t));
    std::remove(path.c_str());
    // All sections give 474000000, so they fold into one multiplex. [CHANNEL] has no SERVICE_ID
    // and adds no service, hence four services from five sections.
    ASSERT_EQ(t.multiplexes.size(), 1u);
    const auto& s = t.multiplexes[0].services;
    ASSERT_EQ(s.size(), 4u);
    // Rows follow the order of the file. A missing VIDEO_PID and VIDEO_PID = 0 both read as 0 and
    // give type 2, radio; an explicit SERVICE_TYPE, 0x0C here, is kept even though that service
    // also has sound and no picture.
    struct Want {
        uint16_t video;
        uint8_t type;
    } want[] = {{0x101, 1}, {0, 2}, {0, 2}, {0, 0x0C}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i].videoPid, want[i].video) << s[i].name;
        EXPECT_EQ(s[i].type, want[i].type) << s[i].name;
    }
}

TEST(ScanTable, ServicesListedTwiceShareTheirStreamsAndGetFreePmtPids) {
    const std::string path = TempFile("shared.conf", R"([Nine]
DELIVERY_SYSTEM = DVBT
FREQUENCY = 620500000
SERVICE_ID = 1
VIDEO_PID = 512
AUDIO_PID = 650
[Two]
DELIVERY_SYSTEM = DVBT
FREQUENCY = 620500000
SERVICE_ID = 2
VIDEO_PID = 513
AUDIO_PID = 651 652 653
[Nine]
DELIVERY_SYSTEM = DVBT
FREQUENCY = 620500000
SERVICE_ID = 3
VIDEO_PID = 512
AUDIO_PID = 650
)");
    ScanTable t;
    ASSERT_TRUE(readScanTable(path, &t));
    std::remove(path.c_str());
    ASSERT_EQ(t.multiplexes.size(), 1u);
    const auto& s = t.multiplexes[0].services;
    ASSERT_EQ(s.size(), 3u);
    // No section gives a PMT_PID, so the reader must assign them. The results fit 0x100 times the
    // service ID, except that service 2 cannot have 0x200 (512, the video PID of services 1 and 3)
    // and moves on to 0x210.
    EXPECT_EQ(s[0].pmtPid, 0x100);
    EXPECT_EQ(s[1].pmtPid, 0x210) << "0x200 is a picture's PID";
    EXPECT_EQ(s[2].pmtPid, 0x300);
    // Three audio PIDs are listed, but only the first two are kept.
    EXPECT_EQ(s[1].audioPids, (std::vector<uint16_t>{651, 652}));
    // The second [Nine] stays a service of its own, with ID 3, although its name and streams
    // repeat those of the first.
    EXPECT_EQ(s[2].videoPid, 512);
}

TEST(VirtualDigitalTuner, MultiplexesOfUndeclaredSystemsGiveNoSignal) {
    const std::string path = TempFile("systems.conf", R"([T]
DELIVERY_SYSTEM = DVBT
FREQUENCY = 490000000
[T2]
DELIVERY_SYSTEM = DVBT2
FREQUENCY = 746000000
)");
    MediaDevice d;
    d.category = DeviceCategory::Tuner;
    d.virtualKind = "digital";
    d.networks = kNetworkDvbT;
    // An empty list of systems restricts nothing, so both multiplexes are received. Otherwise t
    // and t2 tell whether DVBT and DVBT2 are named in it.
    struct Case {
        const char* systems;
        bool t, t2;
    } cases[] = {{"", true, true}, {"DVBT", true, false}, {"DVBT, DVBT2", true, true}, {"DVBT2", false, true}};
    for (const Case& c : cases) {
        d.virtualOptions = {{"scantable", path}, {"rate", "0"}, {"systems", c.systems}};
        Ref<Filter> f;
        ASSERT_EQ(createDeviceFilter(d, &f), S_OK);
        Ref<DigitalTuner> tuner = queryInterface<DigitalTuner>(f);
        ASSERT_TRUE(tuner);
        // Requests are in kHz and the table is in Hz: 490000 finds the [T] entry at 490000000.
        for (auto [khz, want] : {std::pair{490000, c.t}, std::pair{746000, c.t2}}) {
            TuneRequest r;
            r.frequencyKHz = khz;
            // Tuning succeeds even where the system is undeclared; the refusal shows only as a
            // missing signal in the statistics.
            ASSERT_EQ(tuner->tune(r), S_OK);
            SignalStatistics st;
            ASSERT_EQ(tuner->signalStatistics(&st), S_OK);
            EXPECT_EQ(st.present, want) << "systems \"" << c.systems << "\" at " << khz;
        }
    }
    // Every case hands this path to a new tuner, so the file has to stay until the loop is done.
    std::remove(path.c_str());
}

TEST(VirtualAnalogTuner, TunesExactFrequenciesAndTheFmBand) {
    setInstallFolder(NDX_RESOURCES_DIR);
    Ref<Filter> card = createVirtualAnalogCard({2, 5}, "", {95800000});
    Ref<AnalogTvTuner> tuner = queryInterface<AnalogTvTuner>(card);
    ASSERT_TRUE(tuner);
    tuner->putCountryCode(1);
    tuner->putInputType(TunerInput::Antenna);
    int32_t modes = 0, mode = 0;
    ASSERT_EQ(tuner->tunerModes(&modes), S_OK);
    EXPECT_EQ(modes, AMTUNER_MODE_TV | AMTUNER_MODE_FM_RADIO);
    ASSERT_EQ(tuner->getTunerMode(&mode), S_OK);
    EXPECT_EQ(mode, AMTUNER_MODE_TV);

    // The frequency must read back exactly as set, not snapped to a carrier, while the channel is
    // derived from it: 77000000 lies 250 kHz below channel 5's carrier and still reports 5.
    // Between the bands tuning succeeds with channel 0.
    struct Tv {
        int32_t hz;
        int32_t channel, signal;
    } tv[] = {
        {55280000, 2, 1},   // 30 kHz above channel 2's carrier
        {61250000, 3, 0},   // channel 3 carries nothing
        {77000000, 5, 1},
        {130000000, 0, 0},  // between the bands
    };
    for (const Tv& c : tv) {
        ASSERT_EQ(tuner->putFrequency(c.hz), S_OK) << c.hz;
        // Starting at -1 keeps an output that was left unwritten from passing as the expected 0.
        int32_t hz = 0, channel = -1, signal = -1;
        tuner->getVideoFrequency(&hz);
        tuner->getChannel(&channel);
        tuner->signalPresent(&signal);
        EXPECT_EQ(hz, c.hz);
        EXPECT_EQ(channel, c.channel) << c.hz;
        EXPECT_EQ(signal, c.signal) << c.hz;
    }
    EXPECT_EQ(tuner->putFrequency(10000000), E_INVALIDARG);

    ASSERT_EQ(tuner->putTunerMode(AMTUNER_MODE_FM_RADIO), S_OK);
    int32_t lo = 0, hi = 0;
    ASSERT_EQ(tuner->channelMinMax(&lo, &hi), S_OK);
    EXPECT_EQ(lo, 87500000);
    EXPECT_EQ(hi, 108000000);
    // In FM mode the channel is a frequency in Hz. The station at 95800000 is received 50 kHz off
    // (95850000) but not 60 kHz off (95860000). 55250000 is a valid TV carrier, yet lies below the
    // FM band and is refused.
    struct Fm {
        int32_t hz;
        HResult hr;
        int32_t signal;
    } fm[] = {{95802500, S_OK, 1}, {95850000, S_OK, 1}, {95860000, S_OK, 0}, {99000000, S_OK, 0},
              {55250000, E_INVALIDARG, 0}, {108500000, E_INVALIDARG, 0}};
    for (const Fm& c : fm) {
        EXPECT_EQ(tuner->putChannel(c.hz), c.hr) << c.hz;
        if (c.hr != S_OK) continue;
        int32_t channel = 0, signal = -1;
        tuner->getChannel(&channel);
        tuner->signalPresent(&signal);
        EXPECT_EQ(channel, c.hz);
        EXPECT_EQ(signal, c.signal) << c.hz;
    }
    // Back in TV mode putChannel takes channel numbers again, so 5 means the card's second channel
    // and not 5 Hz.
    EXPECT_EQ(tuner->putTunerMode(AMTUNER_MODE_TV), S_OK);
    EXPECT_EQ(tuner->putChannel(5), S_OK);
    int32_t signal = 0;
    tuner->signalPresent(&signal);
    EXPECT_EQ(signal, 1);
    EXPECT_EQ(tuner->putTunerMode(4), E_INVALIDARG);  // no AM band
}

} // namespace
