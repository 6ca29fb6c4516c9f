// libffdshow: the least stand-in for the ffdshow video decoder. A filter named "ffdshow
// Video Decoder" that decodes with the media layer's decoders (whatever decodebin finds
// for the input; raw video passes), integer parameters kept per filter, and a preset store
// in the registry (one sub-key per preset, "default" always present).
#include <algorithm>
#include <map>
#include <mutex>

#include "ffdshow.h"
#include "plat/media/source.h"
#include "plat/registry/registry.h"

#include <gst/gst.h>

namespace ffdshow {
namespace {

// gst_element_get_static_pad hands over a reference of its own, which is dropped at once, so the
// caller gets a borrowed pointer that lasts only as long as the element keeps the pad. A null
// element or an unknown pad name gives null.
GstPad* staticPad(GstElement* e, const char* name) {
    GstPad* p = e ? gst_element_get_static_pad(e, name) : nullptr;
    if (p) gst_object_unref(p);
    return p;
}

class CDecoderFilter final : public plat::Filter, public IffdshowBase, public IffdshowDec, public IffdshowDecVideo {
public:
    // If the elements can't be built, the constructor stops early: the filter then has no pins, an
    // empty preset list and "default" as its active name.
    CDecoderFilter() : Filter(*plat::Guid::parse(kClassId), kFilterName) {
        // decodebin adds its source pads only once it knows the stream, so the output pin is taken
        // from the identity at the end, whose "src" pad exists from the start.
        if (!addElements("decodebin name=first ! videoconvert ! identity name=last")) return;
        addInputPin("In", {plat::MediaType(plat::MEDIATYPE_Video, plat::GUID_NULL)}, staticPad(byName("first"), "sink"));
        addOutputPin("Out", {plat::MediaType(plat::MEDIATYPE_Video, plat::GUID_NULL)}, staticPad(byName("last"), "src"));
        // Runs without the lock, which is fine only here, while no other caller can hold the
        // object yet.
        loadGlobalSettings();
        initPresets();
    }
    // GStreamer wants elements in the NULL state before they are released, so the bin is stopped
    // here, ahead of the base class's destructor.
    ~CDecoderFilter() override {
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
    }

    // ---- base
    plat::HResult getParam(uint32_t id, int32_t* value) override {
        if (!value) return plat::E_POINTER;
        std::lock_guard l(m_);
        // An id that was neither loaded nor put reads as 0 with S_OK, so a caller can't tell it
        // from a stored 0.
        auto it = params_.find(id);
        *value = it == params_.end() ? 0 : it->second;
        return plat::S_OK;
    }
    plat::HResult putParam(uint32_t id, int32_t value) override {
        std::lock_guard l(m_);
        params_[id] = value;
        return plat::S_OK;
    }
    plat::HResult getParamStr(uint32_t id, std::string* value) override {
        if (!value) return plat::E_POINTER;
        std::lock_guard l(m_);
        // Texts and integers are kept in separate maps: after putParamStr(821, ...) getParam(821)
        // still answers 0.
        auto it = texts_.find(id);
        *value = it == texts_.end() ? std::string() : it->second;
        return plat::S_OK;
    }
    plat::HResult putParamStr(uint32_t id, const std::string& value) override {
        std::lock_guard l(m_);
        texts_[id] = value;
        return plat::S_OK;
    }
    plat::HResult saveGlobalSettings() override {
        auto key = plat::RegKey::create(plat::Hive::CurrentUser, kRegistryKey);
        if (!key) return plat::E_FAIL;
        std::lock_guard l(m_);
        // Each value is named by its decimal id, the form loadGlobalSettings looks for. A negative
        // integer survives the trip: -1 is stored as 0xFFFFFFFF and cast back to -1 on loading.
        for (const auto& [id, v] : params_) key->setDword(std::to_string(id), uint32_t(v));
        for (const auto& [id, v] : texts_) key->setString(std::to_string(id), v);
        return plat::S_OK;
    }

    // ---- general
    plat::HResult getFilterName(std::string* name) override {
        if (!name) return plat::E_POINTER;
        *name = kFilterName;
        return plat::S_OK;
    }

    // ---- presets
    plat::HResult initPresets() override {
        // "default" takes index 0 whether or not it has a sub-key, and the loop skips that sub-key
        // so it isn't listed twice. Sub-keys "movie", "default" and "anime" give default, anime,
        // movie.
        std::vector<std::string> names{kDefaultPreset};
        if (auto key = plat::RegKey::open(plat::Hive::CurrentUser, kPresetsKey)) {
            std::vector<std::string> subs = key->subKeyNames();
            std::sort(subs.begin(), subs.end());
            for (const std::string& s : subs)
                if (s != kDefaultPreset) names.push_back(s);
        }
        std::string active = kDefaultPreset;
        if (auto key = plat::RegKey::open(plat::Hive::CurrentUser, kRegistryKey))
            active = key->getString("activePreset", kDefaultPreset);
        // The registry has been read by now, so the lock covers only the exchange of the list and
        // the active name, and readers see both change together.
        std::lock_guard l(m_);
        presets_ = std::move(names);
        // An empty name stored means no preset is in use.
        if (!active.empty() && std::find(presets_.begin(), presets_.end(), active) == presets_.end())
            active = kDefaultPreset;
        active_ = active;
        return plat::S_OK;
    }
    plat::HResult getNumPresets(uint32_t* count) override {
        if (!count) return plat::E_POINTER;
        std::lock_guard l(m_);
        *count = uint32_t(presets_.size());
        return plat::S_OK;
    }
    plat::HResult getPresetName(uint32_t index, std::string* name) override {
        if (!name) return plat::E_POINTER;
        std::lock_guard l(m_);
        // Valid indexes run from 0 to the count less one; beyond that the caller's string is left
        // untouched.
        if (index >= presets_.size()) return plat::E_INVALIDARG;
        *name = presets_[index];
        return plat::S_OK;
    }
    plat::HResult getActivePresetName(std::string* name) override {
        if (!name) return plat::E_POINTER;
        std::lock_guard l(m_);
        *name = active_;
        return plat::S_OK;
    }
    plat::HResult setActivePreset(const std::string& name, int32_t create) override {
        // Names become registry keys: no separators. The empty name clears the preset: none
        // is in use (and none is named) until one is selected again.
        if (name.find_first_of("\\/") != std::string::npos) return plat::E_INVALIDARG;
        {
            std::lock_guard l(m_);
            // The empty name counts as known, so it gets neither a list entry nor a sub-key, even
            // with create set.
            bool known = name.empty() || std::find(presets_.begin(), presets_.end(), name) != presets_.end();
            if (!known && !create) return plat::E_INVALIDARG;
            if (!known) {
                presets_.push_back(name);
                // The sub-key is what lets a later initPresets find the new preset again: "anime"
                // becomes "Software\GNU\ffdshow\presets\anime".
                plat::RegKey::create(plat::Hive::CurrentUser, std::string(kPresetsKey) + "\\" + name);
            }
            active_ = name;
        }
        // Stored on every successful change, so the next filter's initPresets starts with this
        // preset; a stored empty name is kept as "none in use".
        if (auto key = plat::RegKey::create(plat::Hive::CurrentUser, kRegistryKey)) key->setString("activePreset", name);
        return plat::S_OK;
    }

private:
    // The global settings a new decoder starts from: the values of the decoder's key named
    // by a parameter number (DWORD values are integer parameters, strings text ones).
    void loadGlobalSettings() {
        auto key = plat::RegKey::open(plat::Hive::CurrentUser, kRegistryKey);
        if (!key) return;
        for (const std::string& name : key->valueNames()) {
            // The same key also holds "activePreset", which the digit test skips. Nine digits at
            // most (999999999) fit in 32 bits, so stoul can't throw and the cast loses nothing.
            if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
            const auto id = static_cast<uint32_t>(std::stoul(name));
            // The registry type alone decides which map a value goes to; values of other types are
            // passed over.
            switch (key->valueType(name)) {
            case plat::RegType::Dword:
                params_[id] = static_cast<int32_t>(key->getDword(name, 0));
                break;
            case plat::RegType::String:
                texts_[id] = key->getString(name, "");
                break;
            default:
                break;
            }
        }
    }

    // Guards the four members below. It isn't recursive, so a method holding it must not call
    // another that locks.
    std::mutex m_;
    std::map<uint32_t, int32_t> params_;
    std::map<uint32_t, std::string> texts_;
    std::vector<std::string> presets_;
    std::string active_ = kDefaultPreset;
};

const plat::ModuleInfo& info() {
    static const plat::ModuleInfo m = plat::filterModuleInfo(kClassId, kFilterName, &plat::makeFilterObject<CDecoderFilter>);
    return m;
}

std::vector<plat::FilterRegistration> filters() {
    return {plat::libraryFilter(kClassId, kFilterName, {plat::MediaType(plat::MEDIATYPE_Video, plat::GUID_NULL)},
                                {plat::MediaType(plat::MEDIATYPE_Video, plat::GUID_NULL)})};
}

} // namespace
} // namespace ffdshow

using ffdshow::filters;
using ffdshow::info;

// While these defines stand, the two names come out of NDX_COM_MODULE's expansion with the NdxCom
// prefix. They must be undefined before NDX_FILTER_REGISTRATION, whose expansion is to keep the
// plain names.
#define DllRegisterServer NdxComRegisterServer
#define DllUnregisterServer NdxComUnregisterServer
NDX_COM_MODULE(info)
#undef DllRegisterServer
#undef DllUnregisterServer
NDX_FILTER_REGISTRATION(filters)
