// Video4Linux cards against the answers their drivers give: each card below replays what
// its driver answers to the ioctls the faces make (input and audio lists, tuner, controls,
// formats), so the mapping is checked without the hardware.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plat/base/paths.h"
#include "plat/media/capture.h"
#include "plat/media/graph.h"
#include "plat/ui/loop.h"
#include "plat/media/devices.h"
#include "plat/media/propset.h"
#include "plat/media/tuner.h"
#include "plat/media/v4l2card.h"
#include "plat/media/streamconfig.h"
#include "ndx_ui.h"

using namespace plat;

namespace {

// Fields not named here stay zero. audioset is a bit mask in which bit n stands for sound input n,
// so 0x2 means sound input 1 and 0 means that the driver names none. snprintf cuts a long name to
// the field and still terminates it.
v4l2_input input(uint32_t index, const char* name, uint32_t type, uint32_t audioset, uint32_t tuner = 0) {
    v4l2_input in{};
    in.index = index;
    std::snprintf(reinterpret_cast<char*>(in.name), sizeof in.name, "%s", name);
    in.type = type;
    in.audioset = audioset;
    in.tuner = tuner;
    return in;
}

v4l2_audio audio(uint32_t index, const char* name) {
    v4l2_audio a{};
    a.index = index;
    std::snprintf(reinterpret_cast<char*>(a.name), sizeof a.name, "%s", name);
    return a;
}

// Each control is given the integer type, the mute switch included. flags stays 0 for a control in
// working order; rawCard passes V4L2_CTRL_FLAG_DISABLED to get one that is listed but not usable.
v4l2_queryctrl control(uint32_t id, int32_t min, int32_t max, int32_t step, int32_t def, uint32_t flags = 0) {
    v4l2_queryctrl q{};
    q.id = id;
    q.type = V4L2_CTRL_TYPE_INTEGER;
    q.minimum = min;
    q.maximum = max;
    q.step = step;
    q.default_value = def;
    q.flags = flags;
    return q;
}

// A card as its driver answers. Calls that set something are logged as "NAME value".
struct RecordedCard final : V4l2Io {
    std::vector<v4l2_input> inputs;
    std::vector<v4l2_audio> audios;
    // While this is false, VIDIOC_G_TUNER answers EINVAL, which is how a driver says that it has
    // no such tuner.
    bool hasTuner = false;
    v4l2_tuner tuner{};
    // What the driver knows about, by control id. An id not in this map is answered with EINVAL by
    // the query, get and set calls alike.
    std::map<uint32_t, v4l2_queryctrl> controls;
    // Holds just the controls that have been set; reading another one through the driver gives its
    // default value instead.
    std::map<uint32_t, int32_t> values;
    std::vector<v4l2_fmtdesc> formats;
    // Keyed by pixel format. Asking for a format without an entry creates an empty list, so its
    // enumeration ends at index 0 with EINVAL.
    std::map<uint32_t, std::vector<v4l2_frmsizeenum>> sizes;
    // Signal (0..65535) the tuner reports at a frequency in tuner units.
    std::function<uint32_t(uint32_t)> signalAt = [](uint32_t) { return 0u; };
    // The four fields from here are the driver's present state: the set calls write them and the
    // get calls read them. A test may also change them directly, to play another program switching
    // the card.
    int currentInput = 0;
    uint32_t currentAudio = 0;
    v4l2_std_id standard = V4L2_STD_PAL_BG;
    uint32_t frequency = 0;
    std::vector<std::string> log;
    // Total of the milliseconds asked for through settle. No time really passes, so a test can see
    // that the code waited without being slowed by it.
    int settled = 0;

    // Answers with 0 or with the errno value itself, not with -1 and errno as the system call
    // does. The enumeration calls take the index from the caller's structure and overwrite the
    // whole structure with the recorded entry; callers count up from 0 until EINVAL. A request
    // without a case gets ENOTTY, the kernel's usual answer for an ioctl a device does not know.
    int ioctl(unsigned long request, void* arg) override {
        switch (request) {
        case VIDIOC_ENUMINPUT: {
            auto* in = static_cast<v4l2_input*>(arg);
            if (in->index >= inputs.size()) return EINVAL;
            *in = inputs[in->index];
            return 0;
        }
        case VIDIOC_ENUMAUDIO: {
            auto* a = static_cast<v4l2_audio*>(arg);
            if (a->index >= audios.size()) return EINVAL;
            *a = audios[a->index];
            return 0;
        }
        case VIDIOC_G_TUNER: {
            if (!hasTuner) return EINVAL;
            auto* t = static_cast<v4l2_tuner*>(arg);
            *t = tuner;
            // The strength is worked out afresh from the frequency now set, so a search sees it
            // change after each S_FREQUENCY. The value goes into the caller's copy and leaves the
            // recorded tuner as it was.
            t->signal = signalAt(frequency);
            return 0;
        }
        case VIDIOC_S_TUNER:
            // Just the audio mode is taken over, since the other members describe the tuner and
            // are not for the caller to set.
            tuner.audmode = static_cast<v4l2_tuner*>(arg)->audmode;
            log.push_back("S_TUNER " + std::to_string(tuner.audmode));
            return 0;
        case VIDIOC_S_FREQUENCY:
            frequency = static_cast<v4l2_frequency*>(arg)->frequency;
            log.push_back("S_FREQUENCY " + std::to_string(frequency));
            return 0;
        case VIDIOC_G_FREQUENCY:
            static_cast<v4l2_frequency*>(arg)->frequency = frequency;
            return 0;
        case VIDIOC_S_INPUT:
            currentInput = *static_cast<int*>(arg);
            log.push_back("S_INPUT " + std::to_string(currentInput));
            return 0;
        case VIDIOC_G_INPUT:
            *static_cast<int*>(arg) = currentInput;
            return 0;
        case VIDIOC_S_AUDIO:
            currentAudio = static_cast<v4l2_audio*>(arg)->index;
            log.push_back("S_AUDIO " + std::to_string(currentAudio));
            return 0;
        case VIDIOC_G_AUDIO:
            // A card that lists no sound inputs has no current one either; the check also keeps
            // the index below from reaching into an empty list.
            if (audios.empty()) return EINVAL;
            *static_cast<v4l2_audio*>(arg) = audios[currentAudio];
            return 0;
        case VIDIOC_S_STD:
            standard = *static_cast<v4l2_std_id*>(arg);
            log.push_back("S_STD " + std::to_string(standard));
            return 0;
        case VIDIOC_G_STD:
            *static_cast<v4l2_std_id*>(arg) = standard;
            return 0;
        case VIDIOC_QUERYCTRL: {
            auto* q = static_cast<v4l2_queryctrl*>(arg);
            auto it = controls.find(q->id);
            if (it == controls.end()) return EINVAL;
            *q = it->second;
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto* c = static_cast<v4l2_control*>(arg);
            // Neither the range nor the disabled flag is checked here. A value that should have
            // been refused earlier would therefore be stored and show up in the log, which is what
            // the range test counts on.
            if (!controls.count(c->id)) return EINVAL;
            values[c->id] = c->value;
            log.push_back("S_CTRL " + std::to_string(c->id) + " " + std::to_string(c->value));
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* c = static_cast<v4l2_control*>(arg);
            if (!controls.count(c->id)) return EINVAL;
            c->value = values.count(c->id) ? values[c->id] : controls[c->id].default_value;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            if (d->index >= formats.size()) return EINVAL;
            *d = formats[d->index];
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* s = static_cast<v4l2_frmsizeenum*>(arg);
            auto& list = sizes[s->pixel_format];
            if (s->index >= list.size()) return EINVAL;
            *s = list[s->index];
            return 0;
        }
        default:
            return ENOTTY;
        }
    }
    // Adds up the time instead of sleeping.
    void settle(int ms) override { settled += ms; }
};

// An MPEG encoder card (ivtv driver): tuner with tuner sound, S-Video and composite with
// line sound; sound inputs listed; proc-amp 0..255 around 128, hue -128..127.
std::unique_ptr<RecordedCard> encoderCard() {
    auto c = std::make_unique<RecordedCard>();
    // The sound sets 0x1, 0x2 and 0x2 tie the tuner to sound input 0 and both line connectors to
    // sound input 1. Both S-Video and composite have the camera type, so the type alone does not
    // tell them apart.
    c->inputs = {input(0, "Tuner 1", V4L2_INPUT_TYPE_TUNER, 0x1), input(1, "S-Video 1", V4L2_INPUT_TYPE_CAMERA, 0x2),
                 input(2, "Composite 1", V4L2_INPUT_TYPE_CAMERA, 0x2)};
    c->audios = {audio(0, "Tuner 1"), audio(1, "Line In 1")};
    c->hasTuner = true;
    std::snprintf(reinterpret_cast<char*>(c->tuner.name), sizeof c->tuner.name, "ivtv TV Tuner");
    c->tuner.type = V4L2_TUNER_ANALOG_TV;
    // V4L2_TUNER_CAP_LOW is absent, so this tuner counts frequencies in steps of 62.5 kHz.
    c->tuner.capability = V4L2_TUNER_CAP_NORM | V4L2_TUNER_CAP_STEREO | V4L2_TUNER_CAP_LANG1 | V4L2_TUNER_CAP_LANG2;
    c->tuner.rxsubchans = V4L2_TUNER_SUB_MONO | V4L2_TUNER_SUB_STEREO;
    // The starting mode that the TV audio test reads back before it sets another.
    c->tuner.audmode = V4L2_TUNER_MODE_STEREO;
    c->controls = {{V4L2_CID_BRIGHTNESS, control(V4L2_CID_BRIGHTNESS, 0, 255, 1, 128)},
                   {V4L2_CID_CONTRAST, control(V4L2_CID_CONTRAST, 0, 127, 1, 64)},
                   {V4L2_CID_SATURATION, control(V4L2_CID_SATURATION, 0, 127, 1, 64)},
                   {V4L2_CID_HUE, control(V4L2_CID_HUE, -128, 127, 1, 0)},
                   {V4L2_CID_AUDIO_MUTE, control(V4L2_CID_AUDIO_MUTE, 0, 1, 1, 0)}};
    return c;
}

// A raw capture card (bttv driver): no sound inputs listed, empty audio sets; a
// low-frequency tuner; hue disabled.
std::unique_ptr<RecordedCard> rawCard() {
    auto c = std::make_unique<RecordedCard>();
    c->inputs = {input(0, "Television", V4L2_INPUT_TYPE_TUNER, 0), input(1, "Composite1", V4L2_INPUT_TYPE_CAMERA, 0),
                 input(2, "S-Video", V4L2_INPUT_TYPE_CAMERA, 0)};
    c->hasTuner = true;
    c->tuner.type = V4L2_TUNER_ANALOG_TV;
    // V4L2_TUNER_CAP_LOW makes the unit 62.5 Hz, a thousand times finer than on the encoder card,
    // so the same channel gives a number a thousand times larger.
    c->tuner.capability = V4L2_TUNER_CAP_NORM | V4L2_TUNER_CAP_LOW;
    c->tuner.rxsubchans = V4L2_TUNER_SUB_MONO;
    // Hue is listed but disabled, while contrast, saturation and mute are missing altogether. The
    // proc-amp test needs both kinds, as both must be reported as unsupported.
    c->controls = {{V4L2_CID_BRIGHTNESS, control(V4L2_CID_BRIGHTNESS, 0, 65535, 256, 32768)},
                   {V4L2_CID_HUE, control(V4L2_CID_HUE, 0, 65535, 256, 32768, V4L2_CTRL_FLAG_DISABLED)}};
    return c;
}

// A camera (uvcvideo driver): one input, no tuner, no sound.
std::unique_ptr<RecordedCard> camera() {
    auto c = std::make_unique<RecordedCard>();
    // No formats are recorded either, which the filter tests use as a card with nothing to
    // capture.
    c->inputs = {input(0, "Camera 1", V4L2_INPUT_TYPE_CAMERA, 0)};
    return c;
}

// The returned object owns the card; keep receives a plain pointer for looking into it, good only
// while that object lives. The pointer has to be taken before the move, which leaves card empty.
Ref<V4l2CardControls> controlsOf(std::unique_ptr<RecordedCard> card, RecordedCard** keep) {
    *keep = card.get();
    return makeObject<V4l2CardControls>(std::move(card));
}

} // namespace

// Input pins are numbered with the video inputs first and the sound inputs after them. On the
// encoder card 0 to 2 are video and 3 and 4 are sound, so the tuner's set 0x1 leads to pin 3 + 0 =
// 3 and the composite's 0x2 to 3 + 1 = 4. A sound pin points back to the first video pin that uses
// it: pin 4 names 1, although 2 uses it as well.
TEST(V4l2Card, CrossbarPinsFromRecordedInputs) {
    struct Case {
        const char* card;
        std::unique_ptr<RecordedCard> answers;
        // Two outputs, video and sound, where the card lists sound inputs; otherwise the video
        // output alone.
        int32_t outputs;
        std::vector<std::pair<int32_t, int32_t>> inputs;  // connector, related
    };
    // A related pin of -1 means that there is none, as on the two cards without sound inputs. The
    // camera's input name says neither S-Video nor composite, and it is expected as composite.
    Case cases[] = {
        {"encoder", encoderCard(), 2,
         {{PhysConn_Video_Tuner, 3}, {PhysConn_Video_SVideo, 4}, {PhysConn_Video_Composite, 4},
          {PhysConn_Audio_Tuner, 0}, {PhysConn_Audio_Line, 1}}},
        {"raw", rawCard(), 1,
         {{PhysConn_Video_Tuner, -1}, {PhysConn_Video_Composite, -1}, {PhysConn_Video_SVideo, -1}}},
        {"camera", camera(), 1, {{PhysConn_Video_Composite, -1}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.card);
        RecordedCard* card;
        Ref<V4l2CardControls> x = controlsOf(std::move(c.answers), &card);
        int32_t outs = 0, ins = 0;
        ASSERT_EQ(x->getPinCounts(&outs, &ins), S_OK);
        EXPECT_EQ(outs, c.outputs);
        ASSERT_EQ(ins, int32_t(c.inputs.size()));
        for (int32_t i = 0; i < ins; ++i) {
            // Starts at values that no expected answer has, so a call that leaves them unwritten
            // fails the comparison.
            int32_t related = -9, type = 0;
            ASSERT_EQ(x->getPinInfo(true, i, &related, &type), S_OK);
            EXPECT_EQ(type, c.inputs[size_t(i)].first) << "input " << i;
            EXPECT_EQ(related, c.inputs[size_t(i)].second) << "input " << i;
        }
        int32_t related, type;
        ASSERT_EQ(x->getPinInfo(false, 0, &related, &type), S_OK);
        EXPECT_EQ(type, PhysConn_Video_VideoDecoder);
        // Pin numbers run from 0 to count - 1, so the count itself is the first one refused, on
        // both sides.
        EXPECT_EQ(x->getPinInfo(false, outs, &related, &type), E_INVALIDARG);
        EXPECT_EQ(x->getPinInfo(true, ins, &related, &type), E_INVALIDARG);
    }
    // A driver that leaves the audio sets empty: each video input takes the first sound
    // input of its kind.
    std::vector<v4l2_input> in = {input(0, "Television", V4L2_INPUT_TYPE_TUNER, 0), input(1, "Composite", V4L2_INPUT_TYPE_CAMERA, 0)};
    // The sound inputs stand in the opposite order to the video inputs: Line is pin 2 and TV is
    // pin 3. Pairing by position would give 2 and 3, while pairing by kind gives the television 3
    // and the composite 2.
    std::vector<v4l2_audio> au = {audio(0, "Line"), audio(1, "TV")};
    CrossbarLayout l = crossbarLayout(in, au);
    EXPECT_EQ(l.inputs[0].related, 3);
    EXPECT_EQ(l.inputs[1].related, 2);
    EXPECT_EQ(l.inputs[2].related, 1);
    EXPECT_EQ(l.inputs[3].related, 0);
}

// Output 0 carries the picture and output 1 the sound. Input pins follow the numbering of the
// encoder card, 0 to 2 for video and 3 and 4 for sound.
TEST(V4l2Card, RoutingSelectsInputAndSoundAndReadsThemBack) {
    RecordedCard* card;
    Ref<V4l2CardControls> x = controlsOf(encoderCard(), &card);
    // canRoute says no with S_FALSE, which is a success code, so its answer has to be compared
    // exactly; route refuses the same pairing with an error.
    EXPECT_EQ(x->canRoute(0, 1), S_OK);
    EXPECT_EQ(x->canRoute(0, 3), S_FALSE);   // sound input to the video output
    EXPECT_EQ(x->canRoute(1, 0), S_FALSE);   // video input to the sound output
    EXPECT_EQ(x->canRoute(1, -1), S_OK);     // sound off
    EXPECT_EQ(x->route(0, 3), E_INVALIDARG);
    ASSERT_EQ(x->route(0, 2), S_OK);
    // Pin 4 is the second sound pin: 4 less the three video pins gives sound input 1, the number
    // the driver must receive.
    ASSERT_EQ(x->route(1, 4), S_OK);
    EXPECT_EQ(card->currentInput, 2);
    EXPECT_EQ(card->currentAudio, 1u);
    int32_t in = -9;
    ASSERT_EQ(x->isRoutedTo(0, &in), S_OK);
    EXPECT_EQ(in, 2);
    ASSERT_EQ(x->isRoutedTo(1, &in), S_OK);
    EXPECT_EQ(in, 4);
    // The driver switched by someone else: the crossbar reports what the card has.
    card->currentInput = 0;
    ASSERT_EQ(x->isRoutedTo(0, &in), S_OK);
    EXPECT_EQ(in, 0);
    ASSERT_EQ(x->route(1, -1), S_OK);
    // Sound off is carried out with the mute control, as the driver has no sound input called
    // none. While muted, the crossbar reports -1 for the sound output.
    EXPECT_EQ(card->values[V4L2_CID_AUDIO_MUTE], 1);
    ASSERT_EQ(x->isRoutedTo(1, &in), S_OK);
    EXPECT_EQ(in, -1);
    ASSERT_EQ(x->route(1, 3), S_OK);  // routing a sound input unmutes
    EXPECT_EQ(card->values[V4L2_CID_AUDIO_MUTE], 0);
    ASSERT_EQ(x->isRoutedTo(1, &in), S_OK);
    EXPECT_EQ(in, 3);
}

// The ranges come from the driver's own control descriptions, so the rows repeat the numbers in
// encoderCard. Values outside them must be refused before the driver is called.
TEST(V4l2Card, ProcAmpRangesAreTheDriversControls) {
    RecordedCard* card;
    Ref<V4l2CardControls> enc = controlsOf(encoderCard(), &card);
    struct Row { ProcAmpProperty p; int32_t min, max, step, def; };
    for (Row r : {Row{ProcAmpProperty::Brightness, 0, 255, 1, 128}, Row{ProcAmpProperty::Contrast, 0, 127, 1, 64},
                  Row{ProcAmpProperty::Hue, -128, 127, 1, 0}, Row{ProcAmpProperty::Saturation, 0, 127, 1, 64}}) {
        int32_t mn, mx, st, df;
        ASSERT_EQ(enc->getRange(r.p, &mn, &mx, &st, &df), S_OK);
        EXPECT_EQ(std::vector<int32_t>({mn, mx, st, df}), std::vector<int32_t>({r.min, r.max, r.step, r.def}));
    }
    EXPECT_EQ(enc->set(ProcAmpProperty::Hue, -20), S_OK);
    EXPECT_EQ(card->values[V4L2_CID_HUE], -20);
    int32_t v = 0;
    ASSERT_EQ(enc->get(ProcAmpProperty::Hue, &v), S_OK);
    EXPECT_EQ(v, -20);
    EXPECT_EQ(enc->set(ProcAmpProperty::Brightness, 256), E_INVALIDARG);
    EXPECT_EQ(enc->set(ProcAmpProperty::Hue, -129), E_INVALIDARG);
    // The single entry is the hue set to -20. The recorded card checks no ranges itself, so 256 or
    // -129 would have been logged had either been passed on.
    EXPECT_EQ(card->log.size(), 1u);  // nothing out of range reached the driver

    // card now points to the second card; the encoder card lives on in enc but can no longer be
    // looked into.
    Ref<V4l2CardControls> raw = controlsOf(rawCard(), &card);
    int32_t mn, mx, st, df;
    // The driver answers the query for hue successfully but with the disabled flag, and the one
    // for saturation with EINVAL. Both must come out as the same error.
    EXPECT_EQ(raw->getRange(ProcAmpProperty::Hue, &mn, &mx, &st, &df), E_PROP_ID_UNSUPPORTED);        // disabled
    EXPECT_EQ(raw->getRange(ProcAmpProperty::Saturation, &mn, &mx, &st, &df), E_PROP_ID_UNSUPPORTED); // missing
    ASSERT_EQ(raw->getRange(ProcAmpProperty::Brightness, &mn, &mx, &st, &df), S_OK);
    EXPECT_EQ(st, 256);
    EXPECT_EQ(raw->set(ProcAmpProperty::Hue, 100), E_PROP_ID_UNSUPPORTED);
}

TEST(V4l2Card, TuningUsesTheCountryTableInTheTunersUnits) {
    // Tells the library where its resources are, and has to come before the first look into the
    // channel table.
    setInstallFolder(NDX_RESOURCES_DIR);
    // Takes channel 5 of country 1 from the antenna table. A channel that is not listed gives 0,
    // so the check below fails there and not in the tuning steps that build on it.
    const uint32_t ch5 = [] {
        for (auto& [c, hz] : analogChannelTable(1, TunerInput::Antenna))
            if (c == 5) return hz;
        return 0u;
    }();
    ASSERT_EQ(ch5, 77250000u);
    RecordedCard* card;
    Ref<V4l2CardControls> enc = controlsOf(encoderCard(), &card);
    ASSERT_EQ(enc->putInputType(TunerInput::Antenna), S_OK);
    ASSERT_EQ(enc->putChannel(5), S_OK);
    // 77,250,000 / 62,500 = 1236.
    EXPECT_EQ(card->frequency, 1236u);  // 77.25 MHz in 62.5 kHz units
    int32_t hz = 0;
    ASSERT_EQ(enc->getVideoFrequency(&hz), S_OK);
    EXPECT_EQ(hz, 77250000);
    // The table has no channel 999. The call must fail without moving the tuner off channel 5,
    // hence the second look at the frequency.
    EXPECT_EQ(enc->putChannel(999), E_INVALIDARG);
    EXPECT_EQ(card->frequency, 1236u);

    Ref<V4l2CardControls> raw = controlsOf(rawCard(), &card);
    raw->putInputType(TunerInput::Antenna);
    ASSERT_EQ(raw->putChannel(5), S_OK);
    // 77,250,000 / 62.5 = 1,236,000: the same channel as above, in the finer unit of a
    // low-frequency tuner.
    EXPECT_EQ(card->frequency, 1236000u);  // 62.5 Hz units

    // A hand-set frequency from the auto-tune table wins over the country's.
    ASSERT_EQ(raw->setAutoTuneTable({0, 0, 0, 0, 77500000}), S_OK);
    // The table is indexed by channel number less one, so the fifth entry belongs to channel 5 and
    // the zeros before it stand for channels without a setting. 77,500,000 / 62.5 = 1,240,000.
    ASSERT_EQ(raw->putChannel(5), S_OK);
    EXPECT_EQ(card->frequency, 1240000u);

    // No tuner: the tuner face says so.
    Ref<V4l2CardControls> cam = controlsOf(camera(), &card);
    // The camera object still has the tuner methods, so they have to answer that there is nothing
    // behind them.
    EXPECT_FALSE(cam->hasTuner());
    EXPECT_EQ(cam->putChannel(5), E_NOTIMPL);
    int32_t s;
    EXPECT_EQ(cam->signalPresent(&s), E_NOTIMPL);

    struct Units { uint32_t hz; bool low; uint32_t units; };
    // 55.25 MHz is 884 steps of 62.5 kHz or 884,000 steps of 62.5 Hz. Each frequency here is a
    // whole multiple of 62.5 kHz, so converting there and back gives exactly the same number in
    // either unit.
    for (Units u : {Units{55250000, false, 884}, Units{55250000, true, 884000}, Units{471250000, false, 7540},
                    Units{48250000, false, 772}, Units{855250000, true, 13684000}}) {
        EXPECT_EQ(tunerUnitsOfHz(u.hz, u.low), u.units) << u.hz;
        EXPECT_EQ(hzOfTunerUnits(u.units, u.low), u.hz) << u.hz;
    }
}

// Tunes channel by channel on the encoder card. The recorded signal depends on the frequency
// alone, so what is found shows which steps the search visited.
TEST(V4l2Card, AutoTuneSearchesAroundTheCarrierAndStoresWhatItFound) {
    setInstallFolder(NDX_RESOURCES_DIR);
    RecordedCard* card;
    Ref<V4l2CardControls> enc = controlsOf(encoderCard(), &card);
    enc->putInputType(TunerInput::Antenna);
    // Channel 5's station sits 0.5 MHz above the table (77.75 MHz = 1244 units);
    // channel 7 (175.25 MHz) has none.
    card->signalAt = [](uint32_t f) { return f == 1244 ? 65535u : f == 1243 ? 0x1000u : 0u; };
    int32_t found = -1;
    // The table puts channel 5 at 1236 units and the station is at 1244, so the search has to
    // climb eight units. On the way, 1243 answers 0x1000, which is below the limit of 0x2000 and
    // must not be taken for a station.
    ASSERT_EQ(enc->autoTune(5, &found), S_OK);
    EXPECT_EQ(found, 1);
    int32_t sig = -1;
    // After a find the tuner is left on the station, so the signal can be read without tuning
    // again.
    ASSERT_EQ(enc->signalPresent(&sig), S_OK);
    EXPECT_EQ(sig, AMTUNER_SIGNALPRESENT);
    ASSERT_EQ(enc->autoTune(7, &found), S_OK);
    EXPECT_EQ(found, 0);
    // 175,250,000 / 62,500 = 2804 units. A search without a find must not leave the tuner on the
    // last frequency it tried.
    EXPECT_EQ(card->frequency, tunerUnitsOfHz(175250000, false));  // back on the table's carrier
    ASSERT_EQ(enc->signalPresent(&sig), S_OK);
    EXPECT_EQ(sig, AMTUNER_NOSIGNAL);
    std::vector<uint32_t> table;
    ASSERT_EQ(enc->getAutoTuneTable(&table), S_OK);
    // The table reaches up to the highest channel tried: channel 7 is at index 6, which makes
    // seven entries. Index 4 holds the frequency found for channel 5, in Hz and not in tuner
    // units, and a 0 marks a channel without a station.
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table[4], 77750000u);
    EXPECT_EQ(table[6], 0u);
    EXPECT_GT(card->settled, 0);  // each step waited through the seam, not a sleep here
    // Channels count from 1, so 0 would have no place in the table.
    EXPECT_EQ(enc->autoTune(0, &found), E_INVALIDARG);

    EXPECT_EQ(tunerSignalPresent(0), AMTUNER_NOSIGNAL);
    // The limit is 0x2000, or 8192 on a scale up to 65535; the value just below it counts as no
    // signal and the limit itself as one.
    EXPECT_EQ(tunerSignalPresent(0x1FFF), AMTUNER_NOSIGNAL);
    EXPECT_EQ(tunerSignalPresent(0x2000), AMTUNER_SIGNALPRESENT);
    EXPECT_EQ(tunerSignalPresent(65535), AMTUNER_SIGNALPRESENT);
}

TEST(V4l2Card, VideoStandardsBothWays) {
    struct Row { int32_t analog; uint64_t v4l2; };
    // Each row pairs a single analog standard bit with its V4L2 set and is checked in both
    // directions. A set may have several bits: 0x10 becomes PAL_B together with PAL_B1, and those
    // two lead back to the one bit.
    for (Row r : {Row{0x1, V4L2_STD_NTSC_M}, Row{0x2, V4L2_STD_NTSC_M_JP}, Row{0x10, V4L2_STD_PAL_B | V4L2_STD_PAL_B1}, Row{0x20, V4L2_STD_PAL_DK},
                  Row{0x100, V4L2_STD_PAL_I}, Row{0x200, V4L2_STD_PAL_M}, Row{0x40000, V4L2_STD_SECAM_L},
                  Row{0x80000, V4L2_STD_SECAM_LC}, Row{0x100000, V4L2_STD_PAL_Nc}}) {
        EXPECT_EQ(v4l2StandardOf(r.analog), r.v4l2) << std::hex << r.analog;
        EXPECT_EQ(analogVideoOf(r.v4l2), r.analog) << std::hex << r.analog;
    }
    // Several bits are translated one by one and joined: 0x10 gives B and B1, 0x40 adds G, and
    // together they are PAL_BG. The way back gives one standard only, so 0x40 is not recovered.
    EXPECT_EQ(v4l2StandardOf(0x10 | 0x40), V4L2_STD_PAL_BG);
    EXPECT_EQ(analogVideoOf(V4L2_STD_PAL_BG), 0x10);  // the first standard of the set
    EXPECT_EQ(v4l2StandardOf(0), 0u);

    RecordedCard* card;
    Ref<V4l2CardControls> enc = controlsOf(encoderCard(), &card);
    ASSERT_EQ(enc->putTvFormat(0x100), S_OK);
    // The recorded card starts out as PAL_BG, so PAL_I here can only have come from the call.
    EXPECT_EQ(card->standard, V4L2_STD_PAL_I);
    int32_t f = 0;
    ASSERT_EQ(enc->getTvFormat(&f), S_OK);
    EXPECT_EQ(f, 0x100);
    // An empty set of standards translates to 0, as checked above, and must be refused instead of
    // being sent to the driver.
    EXPECT_EQ(enc->putTvFormat(0), E_INVALIDARG);
}

TEST(V4l2Card, TvAudioModesFromTheReceivedSubChannels) {
    EXPECT_EQ(tvAudioModesOf(V4L2_TUNER_SUB_MONO), TVAUDIO_MODE_MONO);
    EXPECT_EQ(tvAudioModesOf(V4L2_TUNER_SUB_MONO | V4L2_TUNER_SUB_STEREO), TVAUDIO_MODE_MONO | TVAUDIO_MODE_STEREO);
    // With two languages on air mono is offered as well, although the mono sub-channel bit is not
    // set.
    EXPECT_EQ(tvAudioModesOf(V4L2_TUNER_SUB_LANG1 | V4L2_TUNER_SUB_LANG2),
              TVAUDIO_MODE_MONO | TVAUDIO_MODE_LANG_A | TVAUDIO_MODE_LANG_B);

    RecordedCard* card;
    Ref<V4l2CardControls> enc = controlsOf(encoderCard(), &card);
    int32_t m = 0;
    ASSERT_EQ(enc->getTvAudioMode(&m), S_OK);
    EXPECT_EQ(m, TVAUDIO_MODE_STEREO);
    // The mono mode shares a bit with stereo: it must still reach the card as mono.
    ASSERT_EQ(enc->putTvAudioMode(TVAUDIO_MODE_MONO), S_OK);
    EXPECT_EQ(card->tuner.audmode, uint32_t(V4L2_TUNER_MODE_MONO));
    ASSERT_EQ(enc->putTvAudioMode(TVAUDIO_MODE_LANG_B), S_OK);
    EXPECT_EQ(card->tuner.audmode, uint32_t(V4L2_TUNER_MODE_LANG2));
    // Two flags on this side become one combined mode in V4L2, and reading the mode back must
    // split it into the two flags again.
    ASSERT_EQ(enc->putTvAudioMode(TVAUDIO_MODE_LANG_A | TVAUDIO_MODE_LANG_B), S_OK);
    EXPECT_EQ(card->tuner.audmode, uint32_t(V4L2_TUNER_MODE_LANG1_LANG2));
    ASSERT_EQ(enc->getTvAudioMode(&m), S_OK);
    EXPECT_EQ(m, TVAUDIO_MODE_LANG_A | TVAUDIO_MODE_LANG_B);
    // Refused are a bit that is none of the modes used here and a pair for which V4L2 has no mode:
    // it can combine two languages, but not stereo with a language.
    EXPECT_EQ(enc->putTvAudioMode(0x40), E_INVALIDARG);
    EXPECT_EQ(enc->putTvAudioMode(TVAUDIO_MODE_STEREO | TVAUDIO_MODE_LANG_A), E_INVALIDARG);
}

// Goes straight to the two translation steps, without a filter or card controls: enumerateFormats
// asks the driver for formats and sizes, and mediaTypesOf turns the result into media types.
TEST(V4l2Card, FormatsAndSizesBecomeMediaTypes) {
    RecordedCard card;
    auto fmt = [](uint32_t index, uint32_t fourcc) {
        v4l2_fmtdesc d{};
        d.index = index;
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        d.pixelformat = fourcc;
        return d;
    };
    auto discrete = [](uint32_t index, uint32_t fourcc, uint32_t w, uint32_t h) {
        v4l2_frmsizeenum s{};
        s.index = index;
        s.pixel_format = fourcc;
        s.type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s.discrete = {w, h};
        return s;
    };
    v4l2_frmsizeenum step{};
    step.pixel_format = V4L2_PIX_FMT_YUV420;
    step.type = V4L2_FRMSIZE_TYPE_STEPWISE;
    // The members are the smallest and largest width with their step, then the same for the
    // height: 48 to 720 and 32 to 576, both by 16.
    step.stepwise = {48, 720, 16, 32, 576, 16};
    // The last two formats get no sizes, so the first question about their sizes ends with EINVAL.
    // They must still appear in the list of formats.
    card.formats = {fmt(0, V4L2_PIX_FMT_YUYV), fmt(1, V4L2_PIX_FMT_YUV420), fmt(2, V4L2_PIX_FMT_SBGGR8),
                    fmt(3, V4L2_PIX_FMT_MPEG)};
    card.sizes[V4L2_PIX_FMT_YUYV] = {discrete(0, V4L2_PIX_FMT_YUYV, 720, 576), discrete(1, V4L2_PIX_FMT_YUYV, 640, 480)};
    card.sizes[V4L2_PIX_FMT_YUV420] = {step};

    std::vector<V4l2Format> f = enumerateFormats(card);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{720, 576}, {640, 480}}));
    // A stepped range is reduced to its two ends, the largest size first, instead of a list of
    // each step between them.
    EXPECT_EQ(f[1].sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{720, 576}, {48, 32}}));
    std::vector<MediaType> types = mediaTypesOf(f);
    // Two sizes of YUYV, two of YUV420 and one type for MPEG make five. The MPEG stream gets its
    // type without a size and comes last, at index 4.
    ASSERT_EQ(types.size(), 5u);  // the Bayer format has no type here
    EXPECT_EQ(types[0].subType, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(types[1].subType, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(types[2].subType, MEDIASUBTYPE_I420);
    EXPECT_EQ(types[4].majorType, MEDIATYPE_Stream);
    EXPECT_EQ(types[4].subType, MEDIASUBTYPE_MPEG2_PROGRAM);
    // The first four are the raw picture types. Index 4 is the program stream and is left out of
    // this check.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(capsForMediaType(types[size_t(i)]).has_value()) << i;
    const std::string caps0 = *capsForMediaType(types[0]);
    EXPECT_NE(caps0.find("720"), std::string::npos) << caps0;
    EXPECT_NE(caps0.find("576"), std::string::npos) << caps0;
}

// A pair is taken from a caption record of the first field if its line is 21 or is given as 0. The
// other records in the list each break one of these conditions.
TEST(V4l2Card, CaptionPairsFromSlicedVbiRecords) {
    auto record = [](uint32_t id, uint32_t field, uint32_t line, uint8_t b1, uint8_t b2) {
        v4l2_sliced_vbi_data r{};
        r.id = id;
        r.field = field;
        r.line = line;
        r.data[0] = b1;
        r.data[1] = b2;
        return r;
    };
    std::vector<v4l2_sliced_vbi_data> recs = {
        record(V4L2_SLICED_CAPTION_525, 0, 21, 0x94, 0x20),  // taken
        record(V4L2_SLICED_CAPTION_525, 1, 21, 0x15, 0x2C),  // second field: another service
        record(V4L2_SLICED_WSS_625, 0, 23, 0x08, 0x00),      // not captions
        record(V4L2_SLICED_CAPTION_525, 0, 0, 0xC8, 0xC1),   // line unknown: taken
        record(V4L2_SLICED_CAPTION_525, 0, 22, 0x80, 0x80),  // another line
    };
    // A record has 64 bytes, so the buffer has 5 * 64 + 10 = 330. The reader must stop after the
    // fifth record, because reading a sixth would run past the end.
    std::vector<uint8_t> bytes(recs.size() * sizeof(v4l2_sliced_vbi_data) + 10);  // a torn record at the end
    std::memcpy(bytes.data(), recs.data(), recs.size() * sizeof(v4l2_sliced_vbi_data));
    auto pairs = captionPairsOfSliced(bytes.data(), bytes.size());
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (std::pair<uint8_t, uint8_t>{0x94, 0x20}));
    // The two bytes come out as they went in, with the top bit still set in both.
    EXPECT_EQ(pairs[1], (std::pair<uint8_t, uint8_t>{0xC8, 0xC1}));
    // A null pointer must give an empty list even when the length claims that there is data.
    EXPECT_TRUE(captionPairsOfSliced(nullptr, 64).empty());
}

TEST(V4l2Card, PinsOfACardFromItsNodes) {
    // An MPEG card with a decoder (ivtv): capture, raw picture, sliced VBI and decoder
    // nodes on one bus; a second card on another bus.
    const std::string bus = "PCI:0000:03:00.0";
    // Nodes belong together by their bus string. /dev/video1 is a capture node too, but on another
    // bus, so it must not be taken as the raw picture of the first card.
    std::vector<V4l2NodeInfo> nodes = {
        {"/dev/video0", bus, V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_TUNER | V4L2_CAP_AUDIO | V4L2_CAP_READWRITE, true},
        {"/dev/video1", "PCI:0000:04:00.0", V4L2_CAP_VIDEO_CAPTURE, false},
        {"/dev/video16", bus, V4L2_CAP_VIDEO_OUTPUT, false},
        {"/dev/video32", bus, V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE, false},
        {"/dev/vbi0", bus, V4L2_CAP_VBI_CAPTURE | V4L2_CAP_SLICED_VBI_CAPTURE, false},
    };
    V4l2CardNodes card = groupCardNodes("/dev/video0", nodes);
    EXPECT_TRUE(card.mpeg);
    EXPECT_EQ(card.rawPreview, "/dev/video32");
    EXPECT_EQ(card.slicedVbi, "/dev/vbi0");
    EXPECT_EQ(card.decoder, "/dev/video16");
    // The sound device is filled in by hand after the grouping. It is what adds the Audio Preview
    // pin, which the MPEG list at the end of this test does not have.
    card.alsaDevice = "hw:1";
    // The sound preview comes at the position the encoder-card graph looks at (3 and on).
    EXPECT_EQ(v4l2PinNames(card),
              (std::vector<std::string>{"Capture", "Preview", "CC", "Video/Muxed", "Audio Preview"}));

    // A raw card alone on its bus: its picture twice, nothing else.
    V4l2CardNodes other = groupCardNodes("/dev/video1", nodes);
    EXPECT_FALSE(other.mpeg);
    EXPECT_TRUE(other.rawPreview.empty());
    EXPECT_TRUE(other.decoder.empty());
    EXPECT_EQ(v4l2PinNames(other), (std::vector<std::string>{"Capture", "Preview"}));
    // An MPEG card without a raw node has no preview.
    nodes.erase(nodes.begin() + 3);
    // Entry 3, now erased, was /dev/video32. Without it Preview drops out and CC moves up from
    // third place to second, so code that counts pins by position has to expect this.
    EXPECT_EQ(v4l2PinNames(groupCardNodes("/dev/video0", nodes)),
              (std::vector<std::string>{"Capture", "CC", "Video/Muxed"}));
}

// Two kinds of failure are kept apart: a path where nothing can be opened means that the device is
// not connected, while one that exists but is no Video4Linux node means that it is not a device of
// this sort.
TEST(V4l2Card, NodesThatAreNoCaptureDeviceAreRefused) {
    const char* t = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. The process id keeps test runs going on at the
    // same time from sharing the file.
    const std::string plain = std::string(t && *t ? t : "/tmp") + "/v4l2-plain-" + std::to_string(::getpid());
    FILE* f = std::fopen(plain.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("not a device", f);
    std::fclose(f);
    struct Row { std::string path; HResult expected; };
    for (const Row& r : {Row{"/dev/video-none-here", E_DEVICE_NOT_CONNECTED}, Row{"", E_DEVICE_NOT_CONNECTED},
                         Row{plain, E_NOT_A_DEVICE}, Row{"/dev", E_NOT_A_DEVICE},
                         Row{"/dev/null", E_NOT_A_DEVICE}}) {  // a device, but no Video4Linux one
        SCOPED_TRACE(r.path);
        // Starts as S_OK, which no row expects, so a failure that forgets to write its reason is
        // noticed.
        HResult hr = S_OK;
        EXPECT_FALSE(createV4l2CaptureFilter(r.path, "Card", &hr));
        EXPECT_EQ(hr, r.expected);
        // Through the catalogue: a listed card whose node is gone or wrong.
        MediaDevice d;
        d.category = DeviceCategory::VideoCapture;
        d.friendlyName = "Card";
        d.path = r.path;
        Ref<Filter> out;
        // The way through the catalogue has to pass on the same reason, not an error of its own,
        // and must leave the output empty.
        EXPECT_EQ(createDeviceFilter(d, &out), r.expected);
        EXPECT_FALSE(out);
    }
    std::remove(plain.c_str());
}

namespace {

// Tests that build whole filters over a recorded card. The user interface is set up once, before
// the first test of the suite creates a filter.
class V4l2Filter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
    }
    // rawCard lists no formats, and a filter over a card without formats is refused unless its
    // nodes are marked as MPEG. This adds YUYV in two sizes: 720x576 for i = 0 and 320x240 for i =
    // 1.
    static std::unique_ptr<RecordedCard> rawWithFormats() {
        auto c = rawCard();
        v4l2_fmtdesc d{};
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        d.pixelformat = V4L2_PIX_FMT_YUYV;
        c->formats = {d};
        for (uint32_t i = 0; i < 2; ++i) {
            v4l2_frmsizeenum s{};
            s.index = i;
            s.pixel_format = V4L2_PIX_FMT_YUYV;
            s.type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s.discrete = {i ? 320u : 720u, i ? 240u : 576u};
            c->sizes[V4L2_PIX_FMT_YUYV].push_back(s);
        }
        return c;
    }
};

// Keeps the filter's own pin order, so comparing the result checks the positions of the pins as
// well as their names and directions.
std::vector<std::pair<std::string, PinDirection>> pinList(const Ref<Filter>& f) {
    std::vector<std::pair<std::string, PinDirection>> out;
    for (const Ref<Pin>& p : f->pins()) out.emplace_back(p->name(), p->direction());
    return out;
}

} // namespace

TEST_F(V4l2Filter, EncoderCardOffersItsProgramStreamDecoderAndSoundPins) {
    V4l2CardNodes nodes;
    // The node paths are made up. Building the filter has to manage with the recorded card's
    // answers and the names given here, and still succeed.
    nodes.capture = "/dev/video-gone0";
    nodes.mpeg = true;
    nodes.rawPreview = "/dev/video-gone32";
    nodes.slicedVbi = "/dev/vbi-gone0";
    nodes.decoder = "/dev/video-gone16";
    nodes.alsaDevice = "hw:99";
    // Starts as a failure so that S_OK below shows that the call wrote it.
    HResult hr = E_FAIL;
    Ref<Filter> f = createV4l2CaptureFilter(encoderCard(), nodes, "PVR Card", &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->friendlyName(), "PVR Card");
    using D = PinDirection;
    EXPECT_EQ(pinList(f), (std::vector<std::pair<std::string, D>>{{"Capture", D::Output}, {"Preview", D::Output},
                                                                  {"CC", D::Output}, {"Video/Muxed", D::Input},
                                                                  {"Audio Preview", D::Output}}));
    auto capture = f->findPin("Capture")->mediaTypes();
    // The recorded encoder card lists no formats at all; its one program stream type follows from
    // nodes.mpeg.
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_EQ(capture[0].subType, MEDIASUBTYPE_MPEG2_PROGRAM);
    // The decoder input may list several types, so it is enough that one of them is MPEG-2, as
    // program or as video stream.
    bool muxedTakesMpeg = false;
    for (const MediaType& t : f->findPin("Video/Muxed")->mediaTypes())
        muxedTakesMpeg |= t.subType == MEDIASUBTYPE_MPEG2_PROGRAM || t.subType == MEDIASUBTYPE_MPEG2_VIDEO;
    EXPECT_TRUE(muxedTakesMpeg);
    EXPECT_EQ(f->findPin("Audio Preview")->mediaTypes().at(0).majorType, MEDIATYPE_Audio);
    EXPECT_EQ(pinCategory(*f->findPin("Preview")), PIN_CATEGORY_PREVIEW);
    EXPECT_EQ(pinCategory(*f->findPin("CC")), PIN_CATEGORY_CC);

    // The card's faces are the filter's, as the graph builder finds them.
    EXPECT_TRUE(queryInterface<Crossbar>(f));
    EXPECT_TRUE(queryInterface<AnalogTvTuner>(f));
    EXPECT_TRUE(queryInterface<TvAudio>(f));
    auto amp = queryInterface<VideoProcAmp>(f);
    ASSERT_TRUE(amp);
    int32_t mn, mx, st, df;
    ASSERT_EQ(amp->getRange(ProcAmpProperty::Brightness, &mn, &mx, &st, &df), S_OK);
    EXPECT_EQ(mx, 255);
    // Its encoder controls live on the capture node, which is gone.
    auto props = queryInterface<KsPropertySet>(f);
    ASSERT_TRUE(props);
    uint32_t support = 0;
    EXPECT_EQ(props->querySupported(PROPSETID_EncoderSettings, 1, &support), E_PROP_SET_UNSUPPORTED);
}

TEST_F(V4l2Filter, RawCardPreviewsItsCapturePictureAndAGoneNodeFailsToRun) {
    V4l2CardNodes nodes;
    nodes.capture = "/dev/video-gone1";
    HResult hr = E_FAIL;
    Ref<Filter> f = createV4l2CaptureFilter(rawWithFormats(), nodes, "Card", &hr);
    ASSERT_EQ(hr, S_OK);
    using D = PinDirection;
    EXPECT_EQ(pinList(f), (std::vector<std::pair<std::string, D>>{{"Capture", D::Output}, {"Preview", D::Output}}));
    auto types = f->findPin("Capture")->mediaTypes();
    // One type for each recorded size of the single format. The preview offers the same number,
    // since a card without a node of its own for the raw picture previews what it captures.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0].subType, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(f->findPin("Preview")->mediaTypes().size(), 2u);

    // A card without formats has nothing to capture.
    EXPECT_FALSE(createV4l2CaptureFilter(camera(), nodes, "Camera", &hr));
    EXPECT_EQ(hr, VFW_E_NO_ACCEPTABLE_TYPES);

    // The node went away between listing and running: the graph fails to start instead
    // of waiting for pictures.
    Ref<Filter> writer;
    ASSERT_EQ(createFilter(CLSID_FileWriter, &writer), S_OK);
    const char* t = std::getenv("TMPDIR");
    const std::string out = std::string(t && *t ? t : "/tmp") + "/v4l2-gone-" + std::to_string(::getpid());
    ASSERT_EQ(queryInterface<FileSinkFilter>(writer)->setFileName(out, nullptr), S_OK);
    auto graph = FilterGraph::create();
    ASSERT_EQ(graph->addFilter(f, "Card"), S_OK);
    ASSERT_EQ(graph->addFilter(writer, "Writer"), S_OK);
    // Connecting needs no device, because the types come from the recorded card. The type passed
    // here is the second one, 320x240.
    ASSERT_EQ(graph->connectDirect(f->findPin("Capture").get(), writer->pins().at(0).get(), &types[1]), S_OK);
    EXPECT_TRUE(failed(graph->run()));
    // Stopped even though run failed, before the output file is removed.
    graph->stop();
    std::remove(out.c_str());
}

TEST_F(V4l2Filter, CapturePinListsTheCardsSizesAndTakesOneOfThem) {
    V4l2CardNodes nodes;
    nodes.capture = "/dev/video-gone2";
    HResult hr = E_FAIL;
    Ref<Filter> f = createV4l2CaptureFilter(rawWithFormats(), nodes, "Card", &hr);
    ASSERT_TRUE(f);
    Ref<Pin> pin = f->findPin("Capture");
    Ref<StreamConfig> config = queryStreamConfig(pin.get());
    ASSERT_TRUE(config);
    // Just the capture pin lets a caller choose a size; the preview pin has no such face.
    EXPECT_FALSE(queryStreamConfig(f->findPin("Preview").get()));
    std::vector<std::pair<int32_t, int32_t>> sizes;
    MediaType mt;
    VideoStreamCaps caps;
    // There is no count to ask for: the index goes up until a call answers something other than
    // S_OK, which happens one past the last entry.
    for (int32_t i = 0; config->getStreamCaps(i, &mt, &caps) == S_OK; ++i) {
        EXPECT_EQ(mt.subType, MEDIASUBTYPE_YUY2);
        // A discrete size leaves no room for scaling, so the smallest and largest output must be
        // equal.
        EXPECT_EQ(std::make_pair(caps.minOutputWidth, caps.minOutputHeight),
                  std::make_pair(caps.maxOutputWidth, caps.maxOutputHeight));
        sizes.emplace_back(caps.minOutputWidth, caps.minOutputHeight);
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>>{{720, 576}, {320, 240}}));
    // Before a format is set, the answer is the first one listed, 720x576.
    ASSERT_EQ(config->getFormat(&mt), S_OK);
    EXPECT_EQ(mt.width(), 720);

    // 640x480 is not among the card's sizes. It has to be refused here, when it is set, and not
    // later when the graph runs.
    EXPECT_EQ(config->setFormat(videoType(MEDIASUBTYPE_YUY2, 640, 480)), VFW_E_INVALIDMEDIATYPE);
    ASSERT_EQ(config->setFormat(videoType(MEDIASUBTYPE_YUY2, 320, 240)), S_OK);
    ASSERT_EQ(config->getFormat(&mt), S_OK);
    EXPECT_EQ(std::make_pair(mt.width(), mt.height()), std::make_pair(320, 240));
    // The chosen size moves to the front of the pin's types, where a connection that goes through
    // them in order meets it first.
    EXPECT_EQ(pin->mediaTypes().front().width(), 320);

    // An encoder card's program stream has no sizes to choose.
    nodes.mpeg = true;
    // The same made-up node is used again, now marked as MPEG, which alone makes the encoder card
    // acceptable without formats.
    Ref<Filter> pvr = createV4l2CaptureFilter(encoderCard(), nodes, "PVR Card", &hr);
    ASSERT_TRUE(pvr);
    EXPECT_FALSE(queryStreamConfig(pvr->findPin("Capture").get()));
}
