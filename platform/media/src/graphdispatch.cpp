// The graph builder and the video renderer as automation objects.
#include "plat/media/dispatch.h"
#include "plat/media/filters.h"

namespace plat {

// Lets a FilterGraph and a VideoRendererFilter be driven through dispatch objects, with filters
// and pins named by strings. Two static tables pair each callable method with a number and a name.
// Two private classes implement those methods by forwarding to the graph or renderer they hold,
// turning failed lookups and null outputs into HResult codes. The factories at the end are the way
// in: they hand out an object only when there is something to wrap, so the methods use their held
// reference without testing it.
const DispatchTable& GraphBuilderAuto::dispatchTable() {
    static const DispatchTable table{
        method<&GraphBuilderAuto::AddFilterByName>(1, "AddFilterByName"),
        method<&GraphBuilderAuto::AddSourceFilter>(2, "AddSourceFilter"),
        method<&GraphBuilderAuto::RemoveFilter>(3, "RemoveFilter"),
        method<&GraphBuilderAuto::FindFilterByName>(4, "FindFilterByName"),
        method<&GraphBuilderAuto::get_FilterCount>(5, "FilterCount"),
        method<&GraphBuilderAuto::FilterName>(6, "FilterName"),
        method<&GraphBuilderAuto::Connect>(7, "Connect"),
        method<&GraphBuilderAuto::Render>(8, "Render"),
        method<&GraphBuilderAuto::RenderFile>(9, "RenderFile"),
        method<&GraphBuilderAuto::Disconnect>(10, "Disconnect"),
    };
    return table;
}

const DispatchTable& VideoRendererAuto::dispatchTable() {
    // Built on the first call and shared by all later ones. The get_ methods are listed without
    // their prefix, so get_VideoWidth goes by VideoWidth; the numbers are distinct within this
    // table but overlap those of the graph builder's.
    static const DispatchTable table{
        method<&VideoRendererAuto::get_VideoWidth>(1, "VideoWidth"),
        method<&VideoRendererAuto::get_VideoHeight>(2, "VideoHeight"),
        method<&VideoRendererAuto::get_AvgTimePerFrame>(3, "AvgTimePerFrame"),
        method<&VideoRendererAuto::SetDestinationPosition>(4, "SetDestinationPosition"),
        method<&VideoRendererAuto::GetDestinationPosition>(5, "GetDestinationPosition"),
        method<&VideoRendererAuto::SetSourcePosition>(6, "SetSourcePosition"),
        method<&VideoRendererAuto::GetSourcePosition>(7, "GetSourcePosition"),
        method<&VideoRendererAuto::GetCurrentImage>(8, "GetCurrentImage"),
        method<&VideoRendererAuto::get_FramesRendered>(9, "FramesRendered"),
        method<&VideoRendererAuto::SetPictureControl>(10, "SetPictureControl"),
    };
    return table;
}

namespace {

class GraphBuilderObject final : public AutoObject<GraphBuilderObject, GraphBuilderAuto> {
public:
    explicit GraphBuilderObject(Ref<FilterGraph> g) : g_(std::move(g)) {}
    // friendlyName picks which filter to create, while name is what the graph is given for it. If
    // creation fails, its code is returned and the graph is left untouched.
    HResult AddFilterByName(std::string friendlyName, std::string name) override {
        Ref<Filter> f;
        HResult hr = createFilterByName(friendlyName, &f);
        return failed(hr) ? hr : g_->addFilter(f, name);
    }
    HResult AddSourceFilter(std::string path, std::string name) override { return g_->addSourceFilter(path, name, nullptr); }
    HResult RemoveFilter(std::string name) override {
        Ref<Filter> f = g_->findFilterByName(name);
        return f ? g_->removeFilter(f) : VFW_E_NOT_FOUND;
    }
    // Answers only whether the name is present, through the result code; the filter itself is not
    // passed back.
    HResult FindFilterByName(std::string name) override { return g_->findFilterByName(name) ? S_OK : VFW_E_NOT_FOUND; }
    HResult get_FilterCount(int32_t* count) override {
        if (!count) return E_POINTER;
        *count = int32_t(g_->filters().size());
        return S_OK;
    }
    HResult FilterName(int32_t index, std::string* name) override {
        if (!name) return E_POINTER;
        auto all = g_->filters();
        // Indexes count from 0: with three filters, 0 to 2 are accepted, while -1 and 3 give
        // E_INVALIDARG and leave *name unchanged.
        if (index < 0 || size_t(index) >= all.size()) return E_INVALIDARG;
        *name = all[size_t(index)]->name();
        return S_OK;
    }
    HResult Connect(std::string fromFilter, std::string fromPin, std::string toFilter, std::string toPin) override {
        // Both Refs stay in scope through the connect call, which gets raw pointers. A missing
        // filter or pin on either side ends in the same VFW_E_NOT_FOUND.
        Ref<Pin> out = pin(fromFilter, fromPin), in = pin(toFilter, toPin);
        return out && in ? g_->connect(out.get(), in.get()) : VFW_E_NOT_FOUND;
    }
    HResult Render(std::string filter, std::string pinName) override {
        Ref<Pin> out = pin(filter, pinName);
        return out ? g_->render(out.get()) : VFW_E_NOT_FOUND;
    }
    HResult RenderFile(std::string path) override { return g_->renderFile(path); }
    HResult Disconnect(std::string filter, std::string pinName) override {
        Ref<Pin> p = pin(filter, pinName);
        if (!p) return VFW_E_NOT_FOUND;
        // The peer is read before the first disconnect, since afterwards the pin may no longer
        // know it.
        Ref<Pin> peer = p->connectedTo();
        HResult hr = g_->disconnect(p.get());
        // The other end is released only if the first disconnect succeeded, and its result then
        // becomes the answer. An unconnected pin has no peer, so the first result stands.
        if (succeeded(hr) && peer) hr = g_->disconnect(peer.get());
        return hr;
    }
    static const DispatchTable& dispatchTable() { return GraphBuilderAuto::dispatchTable(); }

private:
    // Looks up the filter, then the pin on it. Null covers both an unknown filter and an unknown
    // pin, so callers cannot tell the two apart.
    Ref<Pin> pin(const std::string& filter, const std::string& name) const {
        Ref<Filter> f = g_->findFilterByName(filter);
        return f ? f->findPin(name) : nullptr;
    }
    Ref<FilterGraph> g_;
};

class VideoRendererObject final : public AutoObject<VideoRendererObject, VideoRendererAuto>, public FilterDispatch {
public:
    explicit VideoRendererObject(Ref<VideoRendererFilter> r) : r_(std::move(r)) {}
    Ref<Filter> dispatchedFilter() const override { return r_; }
    HResult get_VideoWidth(int32_t* w) override {
        // getVideoSize fills both dimensions, so the unwanted one goes to a local.
        int32_t h = 0;
        return r_->getVideoSize(w, &h);
    }
    HResult get_VideoHeight(int32_t* h) override {
        int32_t w = 0;
        return r_->getVideoSize(&w, h);
    }
    HResult get_AvgTimePerFrame(double* seconds) override {
        if (!seconds) return E_POINTER;
        // Starts at 0 because *seconds is written even when the call fails. The division turns
        // units into seconds: t equal to half of kUnitsPerSecond gives 0.5.
        RefTime t = 0;
        HResult hr = r_->getAvgTimePerFrame(&t);
        *seconds = double(t) / double(kUnitsPerSecond);
        return hr;
    }
    HResult SetDestinationPosition(int32_t l, int32_t t, int32_t w, int32_t h) override {
        return r_->setDestinationPosition(l, t, w, h);
    }
    HResult GetDestinationPosition(int32_t* l, int32_t* t, int32_t* w, int32_t* h) override {
        return r_->getDestinationPosition(l, t, w, h);
    }
    HResult SetSourcePosition(int32_t l, int32_t t, int32_t w, int32_t h) override { return r_->setSourcePosition(l, t, w, h); }
    HResult GetSourcePosition(int32_t* l, int32_t* t, int32_t* w, int32_t* h) override {
        return r_->getSourcePosition(l, t, w, h);
    }
    HResult GetCurrentImage(std::vector<uint8_t>* image) override {
        if (!image) return E_POINTER;
        int32_t size = 0;
        // The first call passes no buffer and serves to learn the size; the second fills the
        // vector.
        HResult hr = r_->getCurrentImage(&size, nullptr);
        if (failed(hr)) return hr;
        // Stops a zero or negative size before the cast to size_t, where -1 would become a huge
        // length for resize.
        if (size <= 0) return E_UNEXPECTED;
        image->resize(size_t(size));
        // If this second call fails, its code is returned but image has already been resized, so
        // callers must check the result before using the bytes.
        return r_->getCurrentImage(&size, image->data());
    }
    HResult get_FramesRendered(int32_t* frames) override {
        if (!frames) return E_POINTER;
        *frames = int32_t(r_->samplesRendered());
        return S_OK;
    }
    HResult SetPictureControl(std::string name, double value) override { return r_->setPictureControl(name, value); }
    static const DispatchTable& dispatchTable() { return VideoRendererAuto::dispatchTable(); }

private:
    Ref<VideoRendererFilter> r_;
};

} // namespace

DispatchRef makeGraphBuilderDispatch(const Ref<FilterGraph>& g) {
    return g ? DispatchRef(makeObject<GraphBuilderObject>(g)) : DispatchRef();
}

DispatchRef makeVideoRendererDispatch(const Ref<Filter>& filter) {
    // The cast gives null both for an empty filter and for one of another type, and either way the
    // caller gets an empty DispatchRef.
    Ref<VideoRendererFilter> r(dynamic_cast<VideoRendererFilter*>(filter.get()));
    return r ? DispatchRef(makeObject<VideoRendererObject>(r)) : DispatchRef();
}

} // namespace plat
