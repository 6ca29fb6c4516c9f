// Property pages of capture devices: picture controls, routing, tuner and TV sound, built
// on the faces the card offers (the virtual card's own values, Video4Linux controls,
// inputs and tuner for real cards).
#include <cstdlib>
#include <optional>

#include "plat/media/analog.h"
#include "plat/media/proppage.h"

namespace plat {

namespace {

// Accepts a decimal number only if it is the entire text: "12" gives 12, while "12a", "12 " and ""
// give nullopt. Leading blanks and a sign pass, as strtol allows them. Where long has 64 bits the
// range test also refuses 3000000000, which would not fit the result.
std::optional<int32_t> parseInt(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (!end || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return int32_t(v);
}

template <class Face>
bool hasFace(const Ref<Filter>& f) {
    // Serves twice for each page: as the test in devicePropertyPages and as the predicate handed
    // to makeFieldPage, so both decide by the same rule.
    return dynamic_cast<Face*>(f.get()) != nullptr;
}

// ---- picture controls

std::vector<PageField> procAmpFields(const Ref<Filter>& f) {
    // Indexed by the same i that is cast to ProcAmpProperty, so the names must stay in the order
    // of that enumeration.
    static const char* const kNames[] = {"Brightness", "Contrast", "Hue", "Saturation"};
    // The cast result is used untested: the caller must have established with hasFace that the
    // filter has this face. The same holds for the other field builders below.
    auto* amp = dynamic_cast<VideoProcAmp*>(f.get());
    std::vector<PageField> out;
    for (int i = 0; i < 4; ++i) {
        const auto p = ProcAmpProperty(i);
        int32_t lo = 0, hi = 0, step = 0, def = 0;
        // A control that reports no range is left out, so a card with none of the four yields an
        // empty list and devicePropertyPages adds no page.
        if (failed(amp->getRange(p, &lo, &hi, &step, &def))) continue;
        PageField field;
        field.info.name = kNames[i];
        // amp is a plain pointer into the filter; capturing f by value keeps the filter alive for
        // as long as the field exists. Every getter and setter in these pages does this, and
        // dropping f from a capture would leave the pointer dangling. A failed read shows as empty
        // text.
        field.get = [f, amp, p] {
            int32_t v = 0;
            return succeeded(amp->get(p, &v)) ? std::to_string(v) : std::string();
        };
        field.set = [f, amp, p, lo, hi](const std::string& text) {
            const auto v = parseInt(text);
            // The limits are those read when the field was built, both ends included. With a range
            // of 0 to 255, "255" is passed on and "256" gives E_INVALIDARG without touching the
            // card.
            if (!v || *v < lo || *v > hi) return E_INVALIDARG;
            return amp->set(p, *v);
        };
        out.push_back(std::move(field));
    }
    return out;
}

// ---- routing

const char* connectorName(int32_t type) {
    switch (type) {
    case PhysConn_Video_Tuner: return "Video Tuner";
    case PhysConn_Video_Composite: return "Video Composite";
    case PhysConn_Video_SVideo: return "Video SVideo";
    case PhysConn_Video_VideoDecoder: return "Video Decoder";
    case PhysConn_Audio_Tuner: return "Audio Tuner";
    case PhysConn_Audio_Line: return "Audio Line";
    case PhysConn_Audio_AudioDecoder: return "Audio Decoder";
    default: return "Pin";
    }
}

// An input's choice text: its index, so inputs of one connector type stay apart.
std::string inputText(Crossbar* bar, int32_t input) {
    int32_t related = 0, type = 0;
    bar->getPinInfo(true, input, &related, &type);
    return std::to_string(input) + ": " + connectorName(type);
}

// Makes one field per output, whose choices are the inputs that can be routed to it. An output
// whose pin info fails is skipped, and the index in the field name keeps outputs of one connector
// type apart.
std::vector<PageField> crossbarFields(const Ref<Filter>& f) {
    auto* bar = dynamic_cast<Crossbar*>(f.get());
    int32_t outs = 0, ins = 0;
    std::vector<PageField> out;
    if (failed(bar->getPinCounts(&outs, &ins))) return out;
    for (int32_t o = 0; o < outs; ++o) {
        int32_t related = 0, type = 0;
        if (failed(bar->getPinInfo(false, o, &related, &type))) continue;
        PageField field;
        field.info.name = std::string(connectorName(type)) + " Out " + std::to_string(o);
        // canRoute is compared with S_OK itself: S_FALSE is also a success code, so succeeded()
        // would let refused routes in.
        for (int32_t i = 0; i < ins; ++i)
            if (bar->canRoute(o, i) == S_OK) field.info.choices.push_back(inputText(bar, i));
        // An output that no input can reach offers nothing to choose, so it gets no field.
        if (field.info.choices.empty()) continue;
        field.get = [f, bar, o] {
            // Starts at -1 so that an output with nothing routed to it shows as empty text instead
            // of input 0.
            int32_t in = -1;
            return succeeded(bar->isRoutedTo(o, &in)) && in >= 0 ? inputText(bar, in) : std::string();
        };
        field.set = [f, bar, o](const std::string& text) {
            // Undoes inputText: "2: Video Composite" is cut at the colon to "2" and parsed to 2.
            // Without a colon find returns npos and the whole text is parsed, so a bare "2" works
            // too. The number is not looked up in the choices; route decides whether it is valid.
            const auto in = parseInt(text.substr(0, text.find(':')));
            return in ? bar->route(o, *in) : E_INVALIDARG;
        };
        out.push_back(std::move(field));
    }
    return out;
}

// ---- tuner

std::vector<PageField> tunerFields(const Ref<Filter>& f) {
    auto* tuner = dynamic_cast<AnalogTvTuner*>(f.get());
    std::vector<PageField> out;
    // Builds a field from a getter and setter pair of the tuner face. This lambda borrows the
    // function's locals by reference and is called only within it; the field's own lambdas outlive
    // the function and so copy what they need.
    auto numeric = [&](const char* name, auto get, auto set) {
        PageField field;
        field.info.name = name;
        field.get = [f, tuner, get] {
            int32_t v = 0;
            return succeeded((tuner->*get)(&v)) ? std::to_string(v) : std::string();
        };
        field.set = [f, tuner, set](const std::string& text) {
            const auto v = parseInt(text);
            return v ? (tuner->*set)(*v) : E_INVALIDARG;
        };
        out.push_back(std::move(field));
    };
    PageField input;
    input.info.name = "Input Type";
    input.info.choices = {"Cable", "Antenna"};
    input.get = [f, tuner] {
        TunerInput t = TunerInput::Cable;
        if (failed(tuner->getInputType(&t))) return std::string();
        return std::string(t == TunerInput::Cable ? "Cable" : "Antenna");
    };
    input.set = [f, tuner](const std::string& text) {
        return tuner->putInputType(text == "Cable" ? TunerInput::Cable : TunerInput::Antenna);
    };
    out.push_back(std::move(input));
    // Country and standard before the channel: the channel is tuned with them.
    numeric("Country", &AnalogTvTuner::getCountryCode, &AnalogTvTuner::putCountryCode);
    numeric("Video Standard", &AnalogTvTuner::getTvFormat, &AnalogTvTuner::putTvFormat);
    numeric("Channel", &AnalogTvTuner::getChannel, &AnalogTvTuner::putChannel);
    PageField frequency;
    frequency.info.name = "Frequency";
    // Fields marked read-only are given no set handler.
    frequency.info.readOnly = true;
    frequency.get = [f, tuner] {
        int32_t hz = 0;
        return succeeded(tuner->getVideoFrequency(&hz)) ? std::to_string(hz) : std::string();
    };
    out.push_back(std::move(frequency));
    PageField signal;
    signal.info.name = "Signal";
    signal.info.readOnly = true;
    signal.get = [f, tuner] {
        // Preset to no signal, so a tuner that cannot answer shows "None".
        int32_t s = AMTUNER_NOSIGNAL;
        tuner->signalPresent(&s);
        return std::string(s == AMTUNER_SIGNALPRESENT ? "Present" : "None");
    };
    out.push_back(std::move(signal));
    return out;
}

// ---- TV sound

struct AudioModeName {
    int32_t mode;
    const char* name;
};
// The one list behind the choices, the getter and the setter, so a mode added here appears in all
// three. The names are also what the setter matches, exactly and with case.
constexpr AudioModeName kAudioModes[] = {
    {TVAUDIO_MODE_MONO, "Mono"},
    {TVAUDIO_MODE_STEREO, "Stereo"},
    {TVAUDIO_MODE_LANG_A, "Language A"},
    {TVAUDIO_MODE_LANG_B, "Language B"},
};

std::vector<PageField> tvAudioFields(const Ref<Filter>& f) {
    auto* audio = dynamic_cast<TvAudio*>(f.get());
    int32_t available = 0;
    if (failed(audio->getAvailableModes(&available))) return {};
    PageField field;
    field.info.name = "Audio Mode";
    // The card reports a mask, and a mode is offered when all its bits are in it: with mono and
    // language A set, the choices are "Mono" and "Language A".
    for (const AudioModeName& m : kAudioModes)
        if ((available & m.mode) == m.mode) field.info.choices.push_back(m.name);
    if (field.info.choices.empty()) return {};
    field.get = [f, audio] {
        int32_t mode = 0;
        if (failed(audio->getTvAudioMode(&mode))) return std::string();
        // The current mode is compared as a whole, not by bits, so a combination of modes matches
        // no name and shows as empty text.
        for (const AudioModeName& m : kAudioModes)
            if (mode == m.mode) return std::string(m.name);
        return std::string();
    };
    field.set = [f, audio](const std::string& text) {
        for (const AudioModeName& m : kAudioModes)
            if (text == m.name) return audio->putTvAudioMode(m.mode);
        return E_INVALIDARG;
    };
    return {std::move(field)};
}

} // namespace

// Pages come in a fixed order, and only for faces that have something to show. The field lists
// built here are a probe and are thrown away; each page receives the builder function instead. A
// null filter gives no pages.
std::vector<Ref<FilterPropertyPage>> devicePropertyPages(const Ref<Filter>& filter) {
    std::vector<Ref<FilterPropertyPage>> pages;
    if (!filter) return pages;
    if (hasFace<VideoProcAmp>(filter) && !procAmpFields(filter).empty())
        pages.push_back(makeFieldPage("Video Proc Amp", hasFace<VideoProcAmp>, procAmpFields));
    if (hasFace<Crossbar>(filter) && !crossbarFields(filter).empty())
        pages.push_back(makeFieldPage("Crossbar", hasFace<Crossbar>, crossbarFields));
    if (auto* tuner = dynamic_cast<AnalogTvTuner*>(filter.get())) {
        // tunerFields adds its fields unconditionally, so testing its list for emptiness would
        // tell nothing. Reading the channel is the probe instead: a filter that has the face but
        // no working tuner fails here and gets no page.
        int32_t channel = 0;
        if (succeeded(tuner->getChannel(&channel)))
            pages.push_back(makeFieldPage("TV Tuner", hasFace<AnalogTvTuner>, tunerFields));
    }
    if (hasFace<TvAudio>(filter) && !tvAudioFields(filter).empty())
        pages.push_back(makeFieldPage("TV Audio", hasFace<TvAudio>, tvAudioFields));
    return pages;
}

} // namespace plat
