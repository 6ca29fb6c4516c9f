// The capture devices' faces as automation objects.
#include "plat/media/analog.h"
#include "plat/media/dispatch.h"
#include "plat/media/tuner.h"

#include <cstdint>

namespace plat {

// The numbers and names are the contract with automation callers, so an existing entry keeps its
// number when methods are added. The static local is built once, on the first call, and the same
// table is returned from then on.
const DispatchTable& CrossbarAuto::dispatchTable() {
    static const DispatchTable table{
        method<&CrossbarAuto::get_PinCounts>(1, "PinCounts"),
        method<&CrossbarAuto::CanRoute>(2, "CanRoute"),
        method<&CrossbarAuto::Route>(3, "Route"),
        method<&CrossbarAuto::get_IsRoutedTo>(4, "IsRoutedTo"),
        method<&CrossbarAuto::get_CrossbarPinInfo>(5, "CrossbarPinInfo"),
    };
    return table;
}

// The name TVAudioMode stands twice, as getter 3 and setter 4, so a name alone does not identify
// an entry; the number does.
const DispatchTable& TvAudioAuto::dispatchTable() {
    static const DispatchTable table{
        method<&TvAudioAuto::GetHardwareSupportedTVAudioModes>(1, "GetHardwareSupportedTVAudioModes"),
        method<&TvAudioAuto::GetAvailableTVAudioModes>(2, "GetAvailableTVAudioModes"),
        method<&TvAudioAuto::get_TVAudioMode>(3, "TVAudioMode"),
        method<&TvAudioAuto::put_TVAudioMode>(4, "TVAudioMode"),
    };
    return table;
}

// The setters of Channel, CountryCode, TuningSpace and InputType come before their getters here,
// the reverse of the TV audio table. TVFormat and VideoFrequency have getters only, although the
// tuner's property page can also set the format through the face itself.
const DispatchTable& TvTunerAuto::dispatchTable() {
    static const DispatchTable table{
        method<&TvTunerAuto::put_Channel>(1, "Channel"),
        method<&TvTunerAuto::get_Channel>(2, "Channel"),
        method<&TvTunerAuto::ChannelMinMax>(3, "ChannelMinMax"),
        method<&TvTunerAuto::put_CountryCode>(4, "CountryCode"),
        method<&TvTunerAuto::get_CountryCode>(5, "CountryCode"),
        method<&TvTunerAuto::put_TuningSpace>(6, "TuningSpace"),
        method<&TvTunerAuto::get_TuningSpace>(7, "TuningSpace"),
        method<&TvTunerAuto::SignalPresent>(8, "SignalPresent"),
        method<&TvTunerAuto::get_TVFormat>(9, "TVFormat"),
        method<&TvTunerAuto::AutoTune>(10, "AutoTune"),
        method<&TvTunerAuto::put_InputType>(11, "InputType"),
        method<&TvTunerAuto::get_InputType>(12, "InputType"),
        method<&TvTunerAuto::get_VideoFrequency>(13, "VideoFrequency"),
    };
    return table;
}

// Getters only: a tune request is read-only to automation callers.
const DispatchTable& TuneRequestAuto::dispatchTable() {
    static const DispatchTable table{
        method<&TuneRequestAuto::get_NetworkType>(1, "NetworkType"),
        method<&TuneRequestAuto::get_Channel>(2, "Channel"),
        method<&TuneRequestAuto::get_MinorChannel>(3, "MinorChannel"),
        method<&TuneRequestAuto::get_PhysicalChannel>(4, "PhysicalChannel"),
        method<&TuneRequestAuto::get_CarrierFrequency>(5, "CarrierFrequency"),
        method<&TuneRequestAuto::get_ONID>(6, "ONID"),
        method<&TuneRequestAuto::get_TSID>(7, "TSID"),
        method<&TuneRequestAuto::get_SID>(8, "SID"),
    };
    return table;
}

namespace {

// Holds its own TuneRequest rather than a reference, so the object can outlive the caller's
// request and does not follow later changes to it.
class TuneRequestObject final : public AutoObject<TuneRequestObject, TuneRequestAuto> {
public:
    explicit TuneRequestObject(const TuneRequest& r) : r_(r) {}
    HResult get_NetworkType(int32_t* v) override { return put(v, r_.networkCode); }
    HResult get_Channel(int32_t* v) override { return put(v, r_.majorChannel); }
    HResult get_MinorChannel(int32_t* v) override { return put(v, r_.minorChannel); }
    HResult get_PhysicalChannel(int32_t* v) override { return put(v, r_.physicalChannel); }
    // The range is tested before the cast because a frequency too large for int32_t would turn
    // into an unrelated number. 474000 comes back as it is, while 3000000000 or a negative value
    // comes back as -1, still with S_OK.
    HResult get_CarrierFrequency(int32_t* v) override {
        return put(v, r_.frequencyKHz < 0 || r_.frequencyKHz > INT32_MAX ? -1 : int32_t(r_.frequencyKHz));
    }
    HResult get_ONID(int32_t* v) override { return put(v, r_.onid); }
    HResult get_TSID(int32_t* v) override { return put(v, r_.tsid); }
    HResult get_SID(int32_t* v) override { return put(v, r_.sid); }
    // Hides the inherited name within this class and returns the interface's own table, so asking
    // the object or the interface gives the same table. The other objects below do likewise.
    static const DispatchTable& dispatchTable() { return TuneRequestAuto::dispatchTable(); }

private:
    // The shared tail of all the getters: a null output gives E_POINTER and nothing is written,
    // anything else gets the value and S_OK.
    static HResult put(int32_t* out, int32_t v) {
        if (!out) return E_POINTER;
        *out = v;
        return S_OK;
    }
    TuneRequest r_;
};

// Passes arguments and results through unchanged; range and pointer checks are left to the
// crossbar. x_ is used without a null test, which holds because makeCrossbarDispatch builds the
// object only when the filter has the face.
class CrossbarObject final : public AutoObject<CrossbarObject, CrossbarAuto> {
public:
    CrossbarObject(Ref<Filter> f, Ref<Crossbar> x) : f_(std::move(f)), x_(std::move(x)) {}
    HResult get_PinCounts(int32_t* o, int32_t* i) override { return x_->getPinCounts(o, i); }
    HResult CanRoute(int32_t o, int32_t i) override { return x_->canRoute(o, i); }
    HResult Route(int32_t o, int32_t i) override { return x_->route(o, i); }
    HResult get_IsRoutedTo(int32_t o, int32_t* i) override { return x_->isRoutedTo(o, i); }
    HResult get_CrossbarPinInfo(bool in, int32_t index, int32_t* related, int32_t* type) override {
        return x_->getPinInfo(in, index, related, type);
    }
    static const DispatchTable& dispatchTable() { return CrossbarAuto::dispatchTable(); }

private:
    Ref<Filter> f_;  // keeps the face's filter alive
    Ref<Crossbar> x_;
};

class TvAudioObject final : public AutoObject<TvAudioObject, TvAudioAuto> {
public:
    TvAudioObject(Ref<Filter> f, Ref<TvAudio> a) : f_(std::move(f)), a_(std::move(a)) {}
    // Both mode queries go to getAvailableModes, so a caller sees the same mask whichever one it
    // asks.
    HResult GetHardwareSupportedTVAudioModes(int32_t* m) override { return a_->getAvailableModes(m); }
    HResult GetAvailableTVAudioModes(int32_t* m) override { return a_->getAvailableModes(m); }
    HResult get_TVAudioMode(int32_t* m) override { return a_->getTvAudioMode(m); }
    HResult put_TVAudioMode(int32_t m) override { return a_->putTvAudioMode(m); }
    static const DispatchTable& dispatchTable() { return TvAudioAuto::dispatchTable(); }

private:
    Ref<Filter> f_;
    Ref<TvAudio> a_;
};

// Adapts the automation signatures to the tuner face: sub-channels and the input index exist only
// on this side, and are answered or checked here before the tuner is called.
class TvTunerObject final : public AutoObject<TvTunerObject, TvTunerAuto> {
public:
    TvTunerObject(Ref<Filter> f, Ref<AnalogTvTuner> t) : f_(std::move(f)), t_(std::move(t)) {}
    // Sub-channels are for satellite receivers; analogue channels take the default (-1).
    HResult put_Channel(int32_t c, int32_t, int32_t) override { return t_->putChannel(c); }
    // All three pointers are tested before the first write, so a call refused with E_POINTER
    // changes nothing. After that the sub-channels are set to -1 even if getChannel then fails.
    HResult get_Channel(int32_t* c, int32_t* v, int32_t* a) override {
        if (!c || !v || !a) return E_POINTER;
        *v = *a = -1;
        return t_->getChannel(c);
    }
    HResult ChannelMinMax(int32_t* mn, int32_t* mx) override { return t_->channelMinMax(mn, mx); }
    HResult put_CountryCode(int32_t c) override { return t_->putCountryCode(c); }
    HResult get_CountryCode(int32_t* c) override { return t_->getCountryCode(c); }
    HResult put_TuningSpace(int32_t s) override { return t_->putTuningSpace(s); }
    HResult get_TuningSpace(int32_t* s) override { return t_->getTuningSpace(s); }
    HResult SignalPresent(int32_t* s) override { return t_->signalPresent(s); }
    HResult get_TVFormat(int32_t* f) override { return t_->getTvFormat(f); }
    HResult AutoTune(int32_t c, int32_t* found) override { return t_->autoTune(c, found); }
    // The tuner has a single input, index 0. The type is compared with the two known values before
    // the cast, so putInputType receives nothing but Cable or Antenna.
    HResult put_InputType(int32_t index, int32_t type) override {
        if (index != 0) return E_INVALIDARG;
        if (type != int32_t(TunerInput::Cable) && type != int32_t(TunerInput::Antenna)) return E_INVALIDARG;
        return t_->putInputType(TunerInput(type));
    }
    HResult get_InputType(int32_t index, int32_t* type) override {
        if (!type) return E_POINTER;
        if (index != 0) return E_INVALIDARG;
        // The face fills a TunerInput, not an int32_t, hence the local. It starts zeroed because
        // it is copied out even on failure; the caller has to look at the result code before using
        // the type.
        TunerInput t{};
        HResult hr = t_->getInputType(&t);
        *type = int32_t(t);
        return hr;
    }
    HResult get_VideoFrequency(int32_t* hz) override { return t_->getVideoFrequency(hz); }
    static const DispatchTable& dispatchTable() { return TvTunerAuto::dispatchTable(); }

private:
    Ref<Filter> f_;
    Ref<AnalogTvTuner> t_;
};

} // namespace

DispatchRef makeTuneRequestDispatch(const TuneRequest& r) { return DispatchRef(makeObject<TuneRequestObject>(r)); }

// Returns null when the filter has no crossbar face, so callers test the result before use. The
// new object takes a reference to the filter as well as to the face. The two functions below
// follow the same rule.
DispatchRef makeCrossbarDispatch(const Ref<Filter>& f) {
    auto x = queryInterface<Crossbar>(f);
    return x ? DispatchRef(makeObject<CrossbarObject>(f, x)) : nullptr;
}
DispatchRef makeTvAudioDispatch(const Ref<Filter>& f) {
    auto a = queryInterface<TvAudio>(f);
    return a ? DispatchRef(makeObject<TvAudioObject>(f, a)) : nullptr;
}
DispatchRef makeTvTunerDispatch(const Ref<Filter>& f) {
    auto t = queryInterface<AnalogTvTuner>(f);
    return t ? DispatchRef(makeObject<TvTunerObject>(f, t)) : nullptr;
}

} // namespace plat
