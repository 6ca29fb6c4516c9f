/*
 * Gives a filter graph's control, position and event functions a form that can be called through a
 * dispatch table. Each table pairs a numeric id and a name with a member function of one
 * interface, and a small object behind that interface passes the call to the graph. Position calls
 * also convert between seconds and the graph's time units. The objects keep no playback state,
 * only a reference to the graph, so objects made from the same graph act on the same playback.
 */
#include "plat/media/dispatch.h"

namespace plat {

const DispatchTable& MediaControlAuto::dispatchTable() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The ids are not list positions: they jump from 0x60020004 to 0x60020008, so a new
    // entry needs its id written out.
    static const DispatchTable table{
        method<&MediaControlAuto::Run>(0x60020000, "Run"),
        method<&MediaControlAuto::Pause>(0x60020001, "Pause"),
        method<&MediaControlAuto::Stop>(0x60020002, "Stop"),
        method<&MediaControlAuto::GetState>(0x60020003, "GetState"),
        method<&MediaControlAuto::RenderFile>(0x60020004, "RenderFile"),
        method<&MediaControlAuto::StopWhenReady>(0x60020008, "StopWhenReady"),
    };
    return table;
}

const DispatchTable& MediaPositionAuto::dispatchTable() {
    // A property's getter and setter share one name but have separate ids, as with 0x60020001 to
    // set CurrentPosition and 0x60020002 to read it. The name alone does not tell them apart.
    static const DispatchTable table{
        method<&MediaPositionAuto::get_Duration>(0x60020000, "Duration"),
        method<&MediaPositionAuto::put_CurrentPosition>(0x60020001, "CurrentPosition"),
        method<&MediaPositionAuto::get_CurrentPosition>(0x60020002, "CurrentPosition"),
        method<&MediaPositionAuto::put_Rate>(0x6002000A, "Rate"),
        method<&MediaPositionAuto::get_Rate>(0x6002000B, "Rate"),
    };
    return table;
}

const DispatchTable& MediaEventAuto::dispatchTable() {
    static const DispatchTable table{
        method<&MediaEventAuto::GetEvent>(0x60020001, "GetEvent"),
        method<&MediaEventAuto::WaitForCompletion>(0x60020002, "WaitForCompletion"),
    };
    return table;
}

namespace {

class MediaControlObject final : public AutoObject<MediaControlObject, MediaControlAuto> {
public:
    explicit MediaControlObject(Ref<FilterGraph> g) : g_(std::move(g)) {}
    HResult Run() override { return g_->run(); }
    HResult Pause() override { return g_->pause(); }
    HResult Stop() override { return g_->stop(); }
    // The state pointer may be null. Otherwise it is written even when the graph reports a
    // failure, and s starts at zero so that the caller never receives an uninitialised value.
    HResult GetState(int32_t ms, int32_t* state) override {
        FilterState s{};
        HResult hr = g_->getState(ms, &s);
        if (state) *state = int32_t(s);
        return hr;
    }
    HResult RenderFile(std::string name) override { return g_->renderFile(name); }
    HResult StopWhenReady() override { return g_->stopWhenReady(); }
    static const DispatchTable& dispatchTable() { return MediaControlAuto::dispatchTable(); }

private:
    Ref<FilterGraph> g_;
};

class MediaPositionObject final : public AutoObject<MediaPositionObject, MediaPositionAuto> {
public:
    explicit MediaPositionObject(Ref<FilterGraph> g) : g_(std::move(g)) {}
    HResult get_Duration(double* s) override { return seconds(&FilterGraph::getDuration, s); }
    HResult get_CurrentPosition(double* s) override { return seconds(&FilterGraph::getCurrentPosition, s); }
    HResult put_CurrentPosition(double s) override {
        // The conversion drops any fraction of a unit. Only the start position is set; the stop
        // position is left as it was.
        RefTime t = RefTime(s * double(kUnitsPerSecond));
        return g_->setPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    HResult put_Rate(double r) override { return g_->setRate(r); }
    HResult get_Rate(double* r) override { return g_->getRate(r); }
    static const DispatchTable& dispatchTable() { return MediaPositionAuto::dispatchTable(); }

private:
    // Both time getters come through here, differing only in the graph method passed as fn. A null
    // out is refused before the graph is asked. If fn fails without writing t, the caller gets 0.0
    // with the error code.
    HResult seconds(HResult (FilterGraph::*fn)(RefTime*), double* out) {
        if (!out) return E_POINTER;
        RefTime t = 0;
        HResult hr = (g_.get()->*fn)(&t);
        *out = double(t) / double(kUnitsPerSecond);
        return hr;
    }
    Ref<FilterGraph> g_;
};

class MediaEventObject final : public AutoObject<MediaEventObject, MediaEventAuto> {
public:
    explicit MediaEventObject(Ref<FilterGraph> g) : g_(std::move(g)) {}
    HResult GetEvent(int32_t* code, int32_t* p1, int32_t* p2, int32_t ms) override {
        if (!code || !p1 || !p2) return E_POINTER;
        // Zeroed first, so both parameters read as zero if the graph returns without filling them
        // in.
        intptr_t a = 0, b = 0;
        HResult hr = g_->getEvent(code, &a, &b, ms);
        *p1 = int32_t(a);
        *p2 = int32_t(b);
        return hr;
    }
    HResult WaitForCompletion(int32_t ms, int32_t* code) override { return g_->waitForCompletion(ms, code); }
    static const DispatchTable& dispatchTable() { return MediaEventAuto::dispatchTable(); }

private:
    Ref<FilterGraph> g_;
};

} // namespace

// Each call makes a new object with its own Ref to the graph.
DispatchRef makeMediaControlDispatch(const Ref<FilterGraph>& g) { return DispatchRef(makeObject<MediaControlObject>(g)); }
DispatchRef makeMediaPositionDispatch(const Ref<FilterGraph>& g) { return DispatchRef(makeObject<MediaPositionObject>(g)); }
DispatchRef makeMediaEventDispatch(const Ref<FilterGraph>& g) { return DispatchRef(makeObject<MediaEventObject>(g)); }

} // namespace plat
