// The DMO wrapper filter hosting the Windows Media audio decoder.
#include "plat/media/dmo.h"

#include "builtin.h"
#include "gst_util.h"

#include <gst/gst.h>

#include <map>
#include <mutex>

namespace plat {

const Guid CLSID_DMOWrapperFilter = *Guid::parse("{94297043-BD82-4DFD-B0DE-8177739C6D20}");
const Guid CLSID_WMADecoderDMO = *Guid::parse("{2EEB4ADF-4578-4D10-BCA7-BB955F56320A}");

namespace {

// Has no pins and no elements until init succeeds. Property values can be written before that;
// init applies them when it builds the chain.
class DmoWrapper final : public Filter, public DmoWrapperFilter, public PropertyBag {
public:
    DmoWrapper() : Filter(CLSID_DMOWrapperFilter, "DMO Wrapper Filter") {}

    HResult init(const Guid& dmo, const Guid& category) override {
        (void)category;
        // Only one object can be hosted. Repeating init with the same id succeeds without building
        // anything again, and a different id is refused.
        if (hosted_ != GUID_NULL) return hosted_ == dmo ? S_OK : E_UNEXPECTED;
        if (dmo != CLSID_WMADecoderDMO) return REGDB_E_CLASSNOTREG;
        GstElement* dec = gst_element_factory_make("decodebin", "decode");
        if (!dec || !gst_bin_add(GST_BIN(bin_), dec)) return E_FAIL;
        if (!addElements("audioconvert name=conv ! audioresample ! capsfilter name=outcaps ! identity name=last"))
            return E_FAIL;
        applyChannels();
        // decodebin adds its source pads only once it has recognised the stream, so they cannot be
        // linked to the converter here and now.
        linkSoundPadsTo(dec, byName("conv"));
        // Sound of any format (PCM passes through, folded as the bag says).
        addInputPin("in0", {MediaType(MEDIATYPE_Audio, GUID_NULL)}, staticPad(dec, "sink"));
        addOutputPin("out0", {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}, staticPad(byName("last"), "src"));
        // Set last, so a value other than GUID_NULL means the chain and both pins exist.
        hosted_ = dmo;
        return S_OK;
    }
    Guid hosted() const override { return hosted_; }
    bool pinsOnSetUp() const override { return true; }

    HResult write(const std::string& name, const Variant& value) override {
        {
            std::lock_guard lock(m_);
            values_[name] = value;
        }
        // Called after the lock is released, because applyChannels takes m_ itself and a
        // std::mutex cannot be locked twice by one thread.
        if (name == "_HIRESOUTPUT") applyChannels();
        return S_OK;
    }
    HResult read(const std::string& name, Variant* value) const override {
        if (!value) return E_POINTER;
        std::lock_guard lock(m_);
        auto it = values_.find(name);
        if (it == values_.end()) return E_INVALIDARG;
        *value = it->second;
        return S_OK;
    }

private:
    // High-resolution output keeps the source's channels; without it sound is stereo at most.
    void applyChannels() {
        GstElement* caps = byName("outcaps");
        // Before init there is no caps filter. The value stays in the bag and init picks it up.
        if (!caps) return;
        bool hires = false;
        {
            std::lock_guard lock(m_);
            auto it = values_.find("_HIRESOUTPUT");
            hires = it != values_.end() && it->second.toBool();
        }
        // With six source channels, the first form lets all six through, while the second makes
        // audioconvert mix them down to two. Samples are 16-bit either way.
        GstCaps* c = gst_caps_from_string(hires ? "audio/x-raw,format=S16LE"
                                                : "audio/x-raw,format=S16LE,channels=[1,2]");
        g_object_set(caps, "caps", c, nullptr);
        // The element holds its own reference to the caps, so the local one is dropped.
        gst_caps_unref(c);
    }

    Guid hosted_ = GUID_NULL;
    mutable std::mutex m_;
    std::map<std::string, Variant> values_;
};

} // namespace

void appendDmoWrapperFilters(std::vector<FilterRegistration>& out) {
    // If even one element is not installed, nothing is registered and the list stays as it was.
    for (const char* e : {"decodebin", "audioconvert", "audioresample", "capsfilter", "identity"})
        if (!hasElement(e)) return;
    FilterRegistration r;
    r.clsid = CLSID_DMOWrapperFilter;
    r.friendlyName = "DMO Wrapper Filter";
    // This merit keeps the filter out of automatic graph building, which would not know to call
    // init.
    r.merit = MERIT_DO_NOT_USE;
    r.category = CLSID_LegacyAmFilterCategory;
    r.create = [] { return Ref<Filter>(makeObject<DmoWrapper>()); };
    out.push_back(std::move(r));
}

} // namespace plat
