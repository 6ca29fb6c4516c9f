// The DVD navigator and the DVD graph builder on the test disc (the fixture dvd_test_disc:
// see dvd/author_test_disc.sh for what it holds), from its folder and from its image.
#include "media_fixture.h"

#include <gst/gst.h>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/media/devices.h"
#include "plat/media/dvd.h"
#include "plat/media/filters.h"
#include "plat/media/renderers.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

using namespace plat;
using media_test::MediaFixture;

namespace {

const std::string kFolder = NDX_DVD_TEST_DISC;
const std::string kImage = std::string(NDX_DVD_TEST_DISC) + ".iso";

// The dominant frequency of a 16-bit WAVE's last `seconds` (first channel), by its zero
// crossings; 0 when the file holds too little.
double dominantFrequency(const std::string& path, double seconds) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), {});
    if (data.size() < 44) return 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    std::memcpy(&channels, data.data() + 22, 2);
    std::memcpy(&rate, data.data() + 24, 4);
    if (!channels || !rate) return 0;
    const size_t frames = (data.size() - 44) / (2u * channels);
    const size_t want = size_t(seconds * rate);
    if (frames < want / 2) return 0;
    const size_t first = frames > want ? frames - want : 0;
    int crossings = 0;
    int16_t prev = 0;
    for (size_t i = first; i < frames; ++i) {
        int16_t s;
        std::memcpy(&s, data.data() + 44 + i * 2u * channels, 2);
        if (i > first && ((prev < 0) != (s < 0))) ++crossings;
        prev = s;
    }
    return crossings / 2.0 / (double(frames - first) / rate);
}

class DvdNavigation : public MediaFixture {
protected:
    void SetUp() override {
        wav_ = tmpPath("sound.wav");
        MediaDevice d;
        d.category = DeviceCategory::AudioRenderer;
        d.friendlyName = "Zone";
        d.virtualKind = "null";
        d.virtualOptions.push_back({"file", wav_});
        ASSERT_TRUE(writeDeviceList(deviceListPath(), {d}, false));
    }
    void TearDown() override {
        if (graph_) graph_->stop();
        stopClock();
        removeFile(deviceListPath());
        MediaFixture::TearDown();
    }
    // Navigator -> MPEG-2 decoder (with sub-pictures) -> video renderer; navigator -> disc
    // sound decoder -> the recording output. everyPicture: for a test that looks at the
    // pictures shown, none is dropped.
    void build(const std::string& disc, bool everyPicture = false) {
        graph_ = FilterGraph::create();
        ASSERT_EQ(createFilterByName("DVD Navigator", &nav_), S_OK);
        ASSERT_EQ(graph_->addFilter(nav_, "DVD Navigator"), S_OK);
        control_ = queryInterface<DvdControl>(nav_);
        info_ = queryInterface<DvdInfo>(nav_);
        ASSERT_TRUE(control_ && info_);
        ASSERT_EQ(control_->setDVDDirectory(disc), S_OK);
        Ref<Filter> vdec, adec, aout;
        ASSERT_EQ(createFilter(CLSID_CMpegVideoCodec, &vdec), S_OK);
        ASSERT_EQ(createFilterByName("Microsoft MPEG-1/DD Audio Decoder", &adec), S_OK);
        ASSERT_EQ(createFilter(CLSID_VideoRenderer, &video_), S_OK);
        if (everyPicture) {
            // The renderer shows every picture, late or not: its lateness reports would have
            // the decoder drop pictures on a busy machine, and what the test watches is what
            // each picture shows, when.
            GstElement* sink = gst_bin_get_by_name(GST_BIN(video_->element()), "sink");
            ASSERT_TRUE(sink);
            g_object_set(sink, "qos", FALSE, nullptr);
            gst_object_unref(sink);
        }
        ASSERT_EQ(createFilterByName("DirectSound: Zone", &aout, CLSID_AudioRendererCategory), S_OK);
        for (auto& [f, n] : {std::pair{vdec, "Video Decoder"}, {adec, "Audio Decoder"}, {video_, "Video Out"}, {aout, "Audio Out"}})
            ASSERT_EQ(graph_->addFilter(f, n), S_OK);
        ASSERT_EQ(graph_->connect(nav_->findPin("Video").get(), vdec->findPin("Input").get()), S_OK);
        ASSERT_EQ(graph_->connectDirect(nav_->findPin("SubPicture").get(), vdec->findPin("Sub-picture").get()), S_OK);
        ASSERT_EQ(graph_->connect(vdec->findPin("Output").get(), video_->pins()[0].get()), S_OK);
        ASSERT_EQ(graph_->connect(nav_->findPin("AC3").get(), adec->findPin("Input").get()), S_OK);
        ASSERT_EQ(graph_->connect(adec->findPin("Output").get(), aout->pins()[0].get()), S_OK);
    }
    // The test clock runs from start() to the end of the test, as time passes on its own:
    // never more than kLeadMs ahead of the instant the last picture and sound given to the
    // renderers are due, so on a quiet machine (where it could run far faster than the
    // graph decodes) and on a busy one alike what is shown keeps up with it. The lead is
    // shorter than a picture: the clock never passes a picture's time before the picture
    // reaches the renderer, so no picture comes late and the renderer's lateness reports
    // never have the decoder drop pictures (on a busy machine a longer lead had it drop
    // most of them, and a box was seen on and off only at the pictures left).
    static constexpr int64_t kLeadMs = 30;
    void runClock() {
        if (clock_.joinable()) return;
        clockStop_ = false;
        clock_ = std::thread([this] {
            while (!clockStop_) {
                advanceTestClockPaced(5, kLeadMs, true);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void stopClock() {
        clockStop_ = true;
        if (clock_.joinable()) clock_.join();
    }
    // Waits (90 s of real time at most) until done() holds, and whether it did.
    static bool waitUntil(const std::function<bool()>& done, int limitMs = 90000) {
        const int64_t limit = monotonicMilliseconds() + limitMs;
        for (;;) {
            if (done()) return true;
            if (monotonicMilliseconds() >= limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Takes the graph's waiting events into events_; whether one of them matched.
    bool takeEvents(const std::function<bool(const GraphEvent&)>& match) {
        bool matched = false;
        int32_t c;
        intptr_t a, b;
        while (graph_->getEvent(&c, &a, &b, 0) == S_OK) {
            events_.push_back({c, a, b});
            if (match(events_.back())) matched = true;
        }
        return matched;
    }
    // Whether an event is a title time (EC_DVD_CURRENT_HMSF_TIME) of at least this second, or
    // ends what plays (the title, or the graph).
    static bool titleReached(const GraphEvent& e, int second) {
        return (e.code == EC_DVD_CURRENT_HMSF_TIME && ((e.param1 >> 16) & 0xFF) >= second) || e.code == EC_DVD_TITLE_CHANGE ||
               e.code == EC_DVD_PLAYBACK_STOPPED || e.code == EC_ERRORABORT;
    }
    // Runs the graph (on the test clock, moved on as needed) until an event with the code
    // (and p1, when given) comes, limitMs of real time at most from the start of this wait
    // (two minutes: on a machine busy enough, a chapter's first pictures take one); the
    // events seen on the way are kept.
    bool waitEvent(int32_t code, intptr_t p1 = -1, int limitMs = 120000) {
        bool seen = false;
        waitUntil(
            [&] {
                // Up to the event looked for (or a failure); later ones stay for the next wait.
                int32_t c;
                intptr_t a, b;
                while (graph_->getEvent(&c, &a, &b, 0) == S_OK) {
                    events_.push_back({c, a, b});
                    if (c == code && (p1 < 0 || a == p1)) seen = true;
                    if (seen || c == EC_ERRORABORT) return true;
                }
                return seen;
            },
            limitMs);
        return seen;
    }
    // Runs the graph. What a run stopped before left in the graph's queue (a stop can end
    // a source with an error of its own) is that run's: it is kept in events_, and the
    // waits of this run see only what this run brings.
    void start() {
        useTestClock();
        takeEvents([](const GraphEvent&) { return false; });
        runClock();
        ASSERT_FALSE(failed(graph_->run()));
    }
    std::vector<int32_t> codes(int32_t from, int32_t to) const {
        std::vector<int32_t> out;
        for (const GraphEvent& e : events_)
            if (e.code >= from && e.code <= to) out.push_back(e.code);
        return out;
    }
    DvdPlaybackLocation location() {
        DvdPlaybackLocation l;
        EXPECT_EQ(info_->getCurrentLocation(&l), S_OK);
        return l;
    }
    // The brightness of the box's place in the picture shown, when a picture came since the
    // last call (-1 otherwise: a picture is copied once, not at every poll).
    double newPictureBrightness() {
        auto vr = queryInterface<VideoRendererFilter>(video_);
        const uint64_t n = vr ? vr->samplesRendered() : 0;
        if (n == lastPicture_) return -1;
        lastPicture_ = n;
        return shownBrightness(220, 450, 500, 470);
    }
    double shownBrightness(int x0, int y0, int x1, int y1) {
        std::vector<uint8_t> px;
        int32_t w = 0, h = 0;
        auto vr = queryInterface<VideoRendererFilter>(video_);
        if (!vr || vr->getShownImage(&px, &w, &h) != S_OK || w <= 0 || h <= 0) return -1;
        return brightness(px.data(), w, h, x0, y0, x1, y1);
    }
    // The mean brightness of a place given in the 720x576 picture, in a picture of w x h
    // (32-bit pixels) to which it is scaled; by default the box's place.
    static double brightness(const uint8_t* px, int32_t w, int32_t h, int x0 = 220, int y0 = 450, int x1 = 500,
                             int y1 = 470) {
        x0 = x0 * w / 720, x1 = x1 * w / 720, y0 = y0 * h / 576, y1 = y1 * h / 576;
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = px + (size_t(y) * w + x) * 4;
                sum += (p[0] + p[1] + p[2]) / 3.0;
            }
        return sum / ((x1 - x0) * (y1 - y0));
    }

    std::string wav_;
    Ref<FilterGraph> graph_;
    Ref<Filter> nav_, video_;
    Ref<DvdControl> control_;
    Ref<DvdInfo> info_;
    std::vector<GraphEvent> events_;
    uint64_t lastPicture_ = ~uint64_t(0);
    std::thread clock_;
    std::atomic<bool> clockStop_{false};
};

// First play ends in the menu; the second button is reached by Down and Enter, or by a click
// on its place, and starts title 2. Folder and image give the same disc.
TEST_F(DvdNavigation, MenuButtonsStartTitleTwo) {
    struct Case {
        const char* what;
        std::string disc;
        bool byPosition;
    } const cases[] = {
        {"folder, keys", kFolder + "/VIDEO_TS", false},
        {"image, keys", kImage, false},
        {"folder parent, click", kFolder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events_.clear();
        build(c.disc);
        uint32_t titles = 0, ch1 = 0, ch2 = 0;
        EXPECT_EQ(info_->getNumberOfTitles(&titles), S_OK);
        EXPECT_EQ(info_->getNumberOfChapters(1, &ch1), S_OK);
        EXPECT_EQ(info_->getNumberOfChapters(2, &ch2), S_OK);
        EXPECT_EQ(titles, 2u);
        EXPECT_EQ(ch1, 3u);
        EXPECT_EQ(ch2, 2u);
        start();
        ASSERT_TRUE(waitEvent(EC_DVD_STILL_ON));
        DvdDomain domain{};
        EXPECT_EQ(info_->getCurrentDomain(&domain), S_OK);
        EXPECT_EQ(domain, DvdDomain::VideoManagerMenu);
        uint32_t buttons = 0, current = 0;
        EXPECT_EQ(info_->getCurrentButton(&buttons, &current), S_OK);
        EXPECT_EQ(buttons, 2u);
        if (c.byPosition) {
            // The picture shown at half size from (10, 20): the second button's middle
            // (200, 350) is at (110, 195) in the window.
            ASSERT_EQ(graph_->setDestinationPosition(10, 20, 360, 288), S_OK);
            EXPECT_EQ(control_->activateAtPosition(110, 195), S_OK);
        } else {
            EXPECT_EQ(control_->selectRelativeButton(DvdRelativeButton::Lower), S_OK);
            EXPECT_EQ(info_->getCurrentButton(&buttons, &current), S_OK);
            EXPECT_EQ(current, 2u);
            EXPECT_EQ(control_->activateButton(), S_OK);
        }
        ASSERT_TRUE(waitEvent(EC_DVD_TITLE_CHANGE, 2));
        EXPECT_EQ(info_->getCurrentDomain(&domain), S_OK);
        EXPECT_EQ(domain, DvdDomain::Title);
        // Title 2 has its DTS track only.
        DvdAudioAttributes a;
        EXPECT_EQ(info_->getAudioAttributes(0, &a), S_OK);
        EXPECT_EQ(a.format, DvdAudioFormat::DTS);
        graph_->stop();
    }
    // The disc id is the same from the folder and the image.
    uint64_t fromFolder = 0, fromImage = 0;
    EXPECT_EQ(info_->getDiscID(kFolder + "/VIDEO_TS", &fromFolder), S_OK);
    EXPECT_EQ(info_->getDiscID(kImage, &fromImage), S_OK);
    EXPECT_NE(fromFolder, 0u);
    EXPECT_EQ(fromFolder, fromImage);
}

// Title 1: title, chapter and time events in order, a jump by time lands within a second,
// and the German track replaces the English one in what the output records.
TEST_F(DvdNavigation, TitleChaptersTimeAndSoundTrack) {
    build(kImage);
    start();
    ASSERT_TRUE(waitEvent(EC_DVD_STILL_ON));
    ASSERT_EQ(control_->playTitle(1, DVD_CMD_FLAG_Block), S_OK);
    ASSERT_TRUE(waitEvent(EC_DVD_CHAPTER_START, 2));
    // Languages and streams of title 1.
    uint32_t streams = 0, current = 9, lang = 0;
    EXPECT_EQ(info_->getCurrentAudio(&streams, &current), S_OK);
    EXPECT_EQ(streams, 2u);
    EXPECT_EQ(current, 0u);
    EXPECT_EQ(info_->getAudioLanguage(1, &lang), S_OK);
    EXPECT_EQ(dvdLanguageName(lang), "German");
    EXPECT_EQ(info_->getAudioLanguage(0, &lang), S_OK);
    EXPECT_EQ(dvdLanguageName(lang), "English");
    DvdTitleAttributes ta;
    EXPECT_EQ(info_->getTitleAttributes(1, &ta), S_OK);
    EXPECT_EQ(ta.audioStreams, 2u);
    EXPECT_EQ(ta.audio[1].format, DvdAudioFormat::MPEG1);
    EXPECT_EQ(ta.subpictureStreams, 1u);
    EXPECT_EQ(ta.video.frameRate, 25u);
    DvdTimecode total;
    EXPECT_EQ(info_->getTotalTitleTime(&total, nullptr), S_OK);
    EXPECT_EQ(total.seconds, 6);

    // Order: title 1, then chapters 1 and 2.
    std::vector<intptr_t> seq;
    for (const GraphEvent& e : events_)
        if (e.code == EC_DVD_TITLE_CHANGE || e.code == EC_DVD_CHAPTER_START) seq.push_back(e.code << 8 | e.param1);
    const std::vector<intptr_t> expected = {EC_DVD_TITLE_CHANGE << 8 | 1, EC_DVD_CHAPTER_START << 8 | 1,
                                            EC_DVD_CHAPTER_START << 8 | 2};
    EXPECT_EQ(seq, expected);
    EXPECT_FALSE(codes(EC_DVD_CURRENT_HMSF_TIME, EC_DVD_CURRENT_HMSF_TIME).empty());

    ASSERT_EQ(control_->playAtTime(DvdTimecode{0, 0, 4, 0}, DVD_CMD_FLAG_Block), S_OK);
    const DvdPlaybackLocation at = location();
    EXPECT_EQ(at.titleNum, 1u);
    EXPECT_EQ(at.chapterNum, 3u);
    EXPECT_NEAR(at.timeCode.seconds + at.timeCode.frames / 25.0, 4.0, 1.0);

    // Back to the start with the German track chosen: the recording ends in 880 Hz.
    ASSERT_EQ(control_->playChapterInTitle(1, 1, DVD_CMD_FLAG_Block), S_OK);
    ASSERT_EQ(control_->selectAudioStream(1, 0), S_OK);
    EXPECT_EQ(info_->getCurrentAudio(&streams, &current), S_OK);
    EXPECT_EQ(current, 1u);
    ASSERT_TRUE(waitEvent(EC_DVD_PLAYBACK_STOPPED));
    EXPECT_NEAR(dominantFrequency(wav_, 1.0), 880, 40);
}

// The disc's menus come in English and German (the German menu's first button starts title
// 2). A preferred menu language takes effect at the next start after a stop with
// ResetOnStop, and stays over a stop without it.
TEST_F(DvdNavigation, MenuLanguageAfterAStopWithReset) {
    build(kFolder);
    const uint32_t en = uint32_t('e') << 8 | 'n', de = uint32_t('d') << 8 | 'e';
    std::vector<uint32_t> langs;
    EXPECT_EQ(info_->getMenuLanguages(&langs), S_OK);
    EXPECT_EQ(langs, (std::vector<uint32_t>{en, de}));
    uint32_t lang = 0;
    EXPECT_EQ(info_->getDefaultMenuLanguage(&lang), S_OK);
    EXPECT_EQ(lang, en);
    EXPECT_EQ(control_->selectDefaultMenuLanguage(0), E_INVALIDARG);
    EXPECT_EQ(control_->selectDefaultMenuLanguage(0x1234), E_INVALIDARG);
    // Button 1 of each start's menu: English gives title 1, German title 2.
    auto firstButtonTitle = [&]() -> uint32_t {
        start();
        if (!waitEvent(EC_DVD_STILL_ON)) return 0;
        EXPECT_EQ(control_->selectAndActivateButton(1), S_OK);
        if (!waitEvent(EC_DVD_TITLE_CHANGE)) return 0;
        return location().titleNum;
    };
    EXPECT_EQ(firstButtonTitle(), 1u);
    ASSERT_EQ(control_->selectDefaultMenuLanguage(de), S_OK);
    EXPECT_EQ(info_->getDefaultMenuLanguage(&lang), S_OK);
    EXPECT_EQ(lang, de);
    ASSERT_EQ(control_->setOption(DvdOption::ResetOnStop, true), S_OK);
    ASSERT_FALSE(failed(control_->stop()));
    ASSERT_EQ(control_->setOption(DvdOption::ResetOnStop, false), S_OK);
    ASSERT_TRUE(waitEvent(EC_DVD_PLAYBACK_STOPPED));
    graph_->stop();
    EXPECT_EQ(firstButtonTitle(), 2u);
}

// Sub-pictures on and off: the white box of title 1 (0.5 s to 5.5 s) is over the picture only
// when shown. Each pass restarts the chapter and watches the picture through the restarted
// title's first five seconds, so the box seen is the one the restart brings; the shown pass
// restarts while the first pass's box (hidden) is still running.
TEST_F(DvdNavigation, SubpictureStateChangesThePicture) {
    build(kFolder, true);
    start();
    ASSERT_TRUE(waitEvent(EC_DVD_STILL_ON));
    double off = -1, on = -1;
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        ASSERT_EQ(control_->setSubpictureState(shown, 0), S_OK);
        ASSERT_EQ(control_->playChapterInTitle(1, 1, DVD_CMD_FLAG_Block), S_OK);
        ASSERT_TRUE(waitEvent(EC_DVD_CHAPTER_START, 1));
        // The brightest the box's place gets until the disc has been read to 5 s into the
        // title (what is shown then lags a little behind), or the box shows.
        double brightest = -1;
        bool fiveSeconds = false;
        const size_t seen = events_.size();
        EXPECT_TRUE(waitUntil([&] {
            fiveSeconds = takeEvents([](const GraphEvent& e) { return titleReached(e, 5); }) || fiveSeconds;
            brightest = std::max(brightest, newPictureBrightness());
            return fiveSeconds || (shown && off >= 0 && brightest > off + 40);
        }));
        EXPECT_GT(events_.size(), seen);
        // A pass read to 5 s met the restarted title's second chapter (from 2 s) on the way.
        if (fiveSeconds) {
            EXPECT_TRUE(std::any_of(events_.begin() + ptrdiff_t(seen), events_.end(),
                                    [](const GraphEvent& e) { return e.code == EC_DVD_CHAPTER_START && e.param1 == 2; }));
        }
        (shown ? on : off) = brightest;
    }
    ASSERT_GE(off, 0);
    ASSERT_GE(on, 0);
    EXPECT_GT(on, off + 40) << "off " << off << ", on " << on;
}

// A jump ends the sub-picture running from before it. Title 1 plays with sub-pictures hidden
// until the disc is read 1 s into it (its box, 0.5 s to 5.5 s, has gone to the blender) and
// its first pictures show (the place of the box is lit: on the menu before, it is dark blue).
// Then the title restarts with sub-pictures shown, while that box would still run for some
// 5 s. What shows is the restarted title's own box: it comes on within 3.5 s of pictures after
// the jump (what was queued, then 0.5 s into the title) and stays its 5 s, no longer. (The box
// from before the jump, kept running, would show from the jump on and run into this one.)
TEST_F(DvdNavigation, SubpictureAfterAJumpShowsAtItsOwnTime) {
    constexpr double kTitlePicture = 90;  // the box's place: menu about 56, title 1 about 125
    build(kFolder, true);
    auto video = queryInterface<VideoRendererFilter>(video_);
    ASSERT_TRUE(video);
    // Every picture rendered, with its running time and the brightness of the box's place:
    // a look at the picture shown now and then would miss pictures on a busy machine and
    // take a later one's time for the box's start or end.
    struct Picture {
        RefTime at;
        double brightness;
    };
    struct Pictures {
        std::mutex lock;
        std::vector<Picture> list;
    };
    // Shared with the watcher: a call under way on the streaming thread may end after the test.
    auto pictures = std::make_shared<Pictures>();
    video->watchPictures([pictures](RefTime at, const uint8_t* px, int32_t w, int32_t h) {
        const double b = brightness(px, w, h);
        std::lock_guard g(pictures->lock);
        pictures->list.push_back({at, b});
    });
    struct Unwatch {
        Ref<VideoRendererFilter> v;
        ~Unwatch() { v->watchPictures({}); }
    } unwatch{video};
    auto since = [&](size_t from) {
        std::lock_guard g(pictures->lock);
        const auto& l = pictures->list;
        return std::vector<Picture>(l.begin() + ptrdiff_t(std::min(from, l.size())), l.end());
    };
    auto count = [&] {
        std::lock_guard g(pictures->lock);
        return pictures->list.size();
    };

    start();
    ASSERT_TRUE(waitEvent(EC_DVD_STILL_ON));
    ASSERT_EQ(control_->setSubpictureState(false, 0), S_OK);
    const size_t titleFrom = count();
    ASSERT_EQ(control_->playChapterInTitle(1, 1, DVD_CMD_FLAG_Block), S_OK);
    double hidden = -1;
    bool read = false;
    ASSERT_TRUE(waitUntil([&] {
        read = takeEvents([](const GraphEvent& e) { return titleReached(e, 1); }) || read;
        for (const Picture& p : since(titleFrom)) hidden = std::max(hidden, p.brightness);
        return read && hidden > kTitlePicture;
    }));
    ASSERT_FALSE(codes(EC_DVD_TITLE_CHANGE, EC_DVD_TITLE_CHANGE).empty());

    ASSERT_EQ(control_->setSubpictureState(true, 0), S_OK);
    const size_t jumpFrom = count();
    ASSERT_GT(jumpFrom, titleFrom);
    const RefTime jumpedAt = since(jumpFrom - 1).front().at;
    ASSERT_GE(jumpedAt, 0);
    ASSERT_EQ(control_->playChapterInTitle(1, 1, DVD_CMD_FLAG_Block), S_OK);
    // The running times of the first picture with the box and of the first without it after.
    // Some seven seconds of pictures, each decoded and shown: four minutes at most, for a
    // machine so busy that a picture takes a tenth of a second or more.
    RefTime onAt = -1, offAt = -1;
    ASSERT_TRUE(waitUntil([&] {
        takeEvents([](const GraphEvent&) { return false; });
        onAt = offAt = -1;
        RefTime last = -1;
        for (const Picture& p : since(jumpFrom)) {
            last = p.at;
            if (p.brightness > hidden + 40 && onAt < 0) onAt = p.at;
            if (p.brightness <= hidden + 40 && onAt >= 0 && offAt < 0) offAt = p.at;
        }
        return offAt >= 0 || (onAt < 0 && last >= jumpedAt + 35 * kUnitsPerSecond / 10);
    }, 240000)) << since(jumpFrom).size() << " pictures after the jump, the last "
        << (since(jumpFrom).empty() ? -1 : (since(jumpFrom).back().at - jumpedAt) / 10000) << " ms after it; box on "
        << (onAt < 0 ? -1 : (onAt - jumpedAt) / 10000) << " ms after it";
    ASSERT_GE(onAt, 0) << "no box within 3.5 s of pictures after the jump";
    EXPECT_LT(onAt - jumpedAt, 35 * kUnitsPerSecond / 10);
    EXPECT_NEAR(double(offAt - onAt) / kUnitsPerSecond, 5.0, 0.5) << "box on " << (onAt - jumpedAt) / 10000 << " ms after the jump";
}

// A folder that is no disc, or one that cannot be read, fails cleanly; the graph does not run.
TEST_F(DvdNavigation, UnreadableDiscFailsCleanly) {
    const std::string empty = tmpPath("empty");
    ASSERT_TRUE(makeFolders(empty + "/VIDEO_TS"));
    const std::string locked = tmpPath("locked");
    ASSERT_TRUE(makeFolders(locked + "/VIDEO_TS"));
    ASSERT_EQ(::chmod((locked + "/VIDEO_TS").c_str(), 0), 0);
    for (const std::string& path : {empty, locked + "/VIDEO_TS", tmpPath("missing"), std::string()}) {
        SCOPED_TRACE(path);
        Ref<Filter> nav;
        ASSERT_EQ(createFilterByName("DVD Navigator", &nav), S_OK);
        auto control = queryInterface<DvdControl>(nav);
        auto info = queryInterface<DvdInfo>(nav);
        EXPECT_NE(control->setDVDDirectory(path), S_OK);
        uint32_t titles = 0;
        EXPECT_LT(info->getNumberOfTitles(&titles), 0);
        uint64_t id = 0;
        EXPECT_LT(info->getDiscID(path, &id), 0);
        EXPECT_LT(control->playTitle(1, DVD_CMD_FLAG_Block), 0);
    }
    ::chmod((locked + "/VIDEO_TS").c_str(), 0755);
}

// The DVD graph builder renders the disc with its own filters and gives both faces.
TEST_F(DvdNavigation, GraphBuilderPlaysTheDtsTitle) {
    Ref<DvdGraphBuilder> builder;
    ASSERT_EQ(createDvdGraphBuilder(&builder), S_OK);
    Ref<DvdInfo> info;
    EXPECT_EQ(builder->getDvdInfo(&info), E_NOINTERFACE);
    ASSERT_EQ(builder->getFiltergraph(&graph_), S_OK);
    DvdRenderStatus status;
    const std::string disc = kFolder;
    ASSERT_EQ(builder->renderDvdVideoVolume(&disc, AM_DVD_HWDEC_PREFER, &status), S_OK);
    EXPECT_FALSE(status.failedVideo || status.failedAudio || status.failedSubpicture);
    for (const char* name : {"DVD Navigator", "Video Decoder", "Audio Decoder", "Line 21 Decoder", "Video Renderer",
                             "DSound Renderer"})
        EXPECT_TRUE(graph_->findFilterByName(name)) << name;
    ASSERT_EQ(builder->getDvdInfo(&info_), S_OK);
    ASSERT_EQ(builder->getDvdControl(&control_), S_OK);
    // The sound goes to the recording output instead of the default one.
    Ref<Filter> dsound = graph_->findFilterByName("DSound Renderer"), aout;
    Ref<Pin> upstream = dsound->pins()[0]->connectedTo();
    ASSERT_TRUE(upstream);
    ASSERT_EQ(graph_->removeFilter(dsound), S_OK);
    ASSERT_EQ(createFilterByName("DirectSound: Zone", &aout, CLSID_AudioRendererCategory), S_OK);
    ASSERT_EQ(graph_->addFilter(aout, "Zone"), S_OK);
    ASSERT_EQ(graph_->connect(upstream.get(), aout->pins()[0].get()), S_OK);
    start();
    ASSERT_TRUE(waitEvent(EC_DVD_STILL_ON));
    ASSERT_EQ(control_->playTitle(2, DVD_CMD_FLAG_Block), S_OK);
    ASSERT_TRUE(waitEvent(EC_DVD_PLAYBACK_STOPPED));
    EXPECT_NEAR(dominantFrequency(wav_, 1.0), 660, 40);
}

} // namespace
