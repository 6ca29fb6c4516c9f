// The filter catalogue: built-in filters, library filters registered in HKCR, device
// monikers.
#include "builtin.h"

#include "plat/base/text.h"
#include "plat/com/runtime.h"
#include "plat/media/capture.h"
#include "plat/media/devices.h"
#include "plat/media/source.h"
#include "plat/registry/registry.h"

#include <algorithm>
#include <mutex>

namespace plat {

// Keeps the filter registrations and makes filters from them. Entries come from two places: a list
// in memory, filled with the built-in filters on first use and changed by registerFilter, and the
// registry, read anew on each query. Searches by type or category put the two together, in that
// order, and category listings add sound outputs and capture devices. A moniker from such a
// listing is bound by its kind: as a sound output, as a device, or by class through createFilter,
// which tries the list in memory before the class runtime.
const Guid CLSID_LegacyAmFilterCategory = guidOf("083863F1-70DE-11D0-BD40-00A0C911CE86");
const Guid CLSID_AudioRendererCategory = guidOf("E0F158E1-CB04-11D0-BD4E-00A0C911CE86");
const Guid CLSID_VideoInputDeviceCategory = guidOf("860BB310-5D01-11D0-BD3B-00A0C911CE86");
const Guid CLSID_VideoCompressorCategory = guidOf("33D9A760-90C8-11D0-BD43-00A0C911CE86");
const Guid CLSID_AudioCompressorCategory = guidOf("33D9A761-90C8-11D0-BD43-00A0C911CE86");
const Guid KSCATEGORY_BDA_NETWORK_TUNER = guidOf("71985F48-1CA1-11D3-9CC8-00C04F7971E0");

namespace {

struct Catalogue {
    // Guards loaded and entries.
    std::mutex lock;
    bool loaded = false;
    std::vector<FilterRegistration> entries;
};

// Filling the list under the lock keeps two threads from both loading it. The lock is released on
// return, so callers take it again to touch entries. It is not recursive: calling this with the
// lock held would block, and so would builtinFilters if it came back here.
Catalogue& catalogue() {
    static Catalogue c;
    std::lock_guard lock(c.lock);
    if (!c.loaded) {
        c.loaded = true;
        c.entries = builtinFilters();
    }
    return c;
}

std::string instancePath(const Guid& category) { return "CLSID\\" + category.toString() + "\\Instance"; }

// Pin types in the registry: "{major}/{sub};{major}/{sub}".
std::string typesText(const std::vector<MediaType>& types) {
    std::string s;
    for (const MediaType& t : types) {
        if (!s.empty()) s += ';';
        s += t.majorType.toString() + "/" + t.subType.toString();
    }
    return s;
}

// Reads what typesText writes. A part without a slash or with an unreadable GUID is dropped and
// the others are kept, so one bad type does not lose the whole registration.
std::vector<MediaType> parseTypes(const std::string& text) {
    std::vector<MediaType> out;
    for (const std::string& part : split(text, ';')) {
        auto slash = part.find('/');
        if (slash == std::string::npos) continue;
        auto major = Guid::parse(part.substr(0, slash));
        auto sub = Guid::parse(part.substr(slash + 1));
        if (major && sub) out.emplace_back(*major, *sub);
    }
    return out;
}

std::vector<FilterRegistration> libraryFilters(const Guid& category) {
    std::vector<FilterRegistration> out;
    auto key = RegKey::open(Hive::ClassesRoot, instancePath(category));
    if (!key) return out;
    for (const std::string& sub : key->subKeyNames()) {
        auto k = key->openSubKey(sub);
        if (!k) continue;
        // The name of the subkey stands in for a missing CLSID value; if the text is no GUID, the
        // entry is skipped.
        auto clsid = Guid::parse(k->getString("CLSID", sub));
        if (!clsid) continue;
        FilterRegistration r;
        r.clsid = *clsid;
        r.category = category;
        r.friendlyName = k->getString("FriendlyName", "");
        // An entry without a merit gets MERIT_DO_NOT_USE, so searches asking for more pass over
        // it, while enumerateCategory, which does not look at merit, still lists it.
        r.merit = k->getDword("Merit", MERIT_DO_NOT_USE);
        r.inputTypes = parseTypes(k->getString("InputTypes", ""));
        r.outputTypes = parseTypes(k->getString("OutputTypes", ""));
        r.devicePath = k->getString("DevicePath", "");
        out.push_back(std::move(r));
    }
    return out;
}

// An empty list accepts nothing.
bool acceptsAny(const std::vector<MediaType>& list, const MediaType& t) {
    return std::any_of(list.begin(), list.end(), [&](const MediaType& x) { return x.matches(t); });
}

} // namespace

// An entry with the same class and category is replaced, so registering twice leaves one; the same
// class under another category stays. The new entry goes to the end of the list.
void FilterMapper::registerFilter(FilterRegistration reg) {
    Catalogue& c = catalogue();
    std::lock_guard lock(c.lock);
    c.entries.erase(std::remove_if(c.entries.begin(), c.entries.end(),
                                   [&](const FilterRegistration& r) { return r.clsid == reg.clsid && r.category == reg.category; }),
                    c.entries.end());
    c.entries.push_back(std::move(reg));
}

// Removes the class from the list in memory under every category; registry entries are not
// touched.
void FilterMapper::unregisterFilter(const Guid& clsid) {
    Catalogue& c = catalogue();
    std::lock_guard lock(c.lock);
    c.entries.erase(std::remove_if(c.entries.begin(), c.entries.end(),
                                   [&](const FilterRegistration& r) { return r.clsid == clsid; }),
                    c.entries.end());
}

// The entries in memory come in all categories, those from the registry only in the legacy one, so
// callers still have to check the category. A class present in both places appears twice.
std::vector<FilterRegistration> FilterMapper::allFilters() {
    std::vector<FilterRegistration> out;
    {
        Catalogue& c = catalogue();
        std::lock_guard lock(c.lock);
        out = c.entries;
    }
    for (FilterRegistration& r : libraryFilters(CLSID_LegacyAmFilterCategory)) out.push_back(std::move(r));
    return out;
}

// A null input or output sets no condition. When both are given, the filter has to accept both, so
// one that lists no output types is dropped only if an output is asked for.
std::vector<FilterRegistration> FilterMapper::enumMatchingFilters(uint32_t minMerit, const MediaType* input,
                                                                  const MediaType* output) {
    std::vector<FilterRegistration> out;
    for (FilterRegistration& r : allFilters()) {
        if (r.category != CLSID_LegacyAmFilterCategory || r.merit < minMerit) continue;
        if (r.inputTypes.empty() && input) continue;
        if (input && !acceptsAny(r.inputTypes, *input)) continue;
        if (output && !acceptsAny(r.outputTypes, *output)) continue;
        out.push_back(std::move(r));
    }
    std::stable_sort(out.begin(), out.end(), [](const FilterRegistration& a, const FilterRegistration& b) { return a.merit > b.merit; });
    return out;
}

// Writes the values that libraryFilters reads back, under the key of the category and class. The
// first value that cannot be written ends the chain, and the result is E_FAIL.
HResult registerLibraryFilter(const FilterRegistration& reg) {
    std::string path = instancePath(reg.category) + "\\" + reg.clsid.toString();
    auto k = RegKey::create(Hive::ClassesRoot, path);
    if (!k) return E_FAIL;
    bool ok = k->setString("FriendlyName", reg.friendlyName) && k->setString("CLSID", reg.clsid.toString()) &&
              k->setDword("Merit", reg.merit) && k->setString("InputTypes", typesText(reg.inputTypes)) &&
              k->setString("OutputTypes", typesText(reg.outputTypes));
    if (ok && !reg.devicePath.empty()) ok = k->setString("DevicePath", reg.devicePath);
    return ok ? S_OK : E_FAIL;
}

HResult unregisterLibraryFilter(const Guid& clsid, const Guid& category) {
    deleteKey(Hive::ClassesRoot, instancePath(category) + "\\" + clsid.toString());
    return S_OK;
}

HResult createFilter(const Guid& clsid, Ref<Filter>* out) {
    if (!out) return E_POINTER;
    {
        Catalogue& c = catalogue();
        std::function<Ref<Filter>()> make;
        {
            std::lock_guard lock(c.lock);
            // The factory is copied under the lock and called after it is released, so a factory
            // may itself use the catalogue without blocking. Entries without a factory are passed
            // over and left to createInstance below.
            for (const FilterRegistration& r : c.entries)
                if (r.clsid == clsid && r.create) { make = r.create; break; }
        }
        if (make) {
            Ref<Filter> f = make();
            // A filter without pins counts as a failed creation, unless it says through
            // pinsOnSetUp that this is expected.
            if (!f || (f->pins().empty() && !f->pinsOnSetUp())) return E_FAIL;
            *out = f;
            return S_OK;
        }
    }
    DispatchRef obj;
    HResult hr = createInstance(clsid, &obj, ClassContext::InProcess);
    if (failed(hr)) return hr;
    // Only an object that wraps a filter of this library can be used; any other class gives
    // E_NOINTERFACE.
    auto* holder = dynamic_cast<FilterObject*>(obj.get());
    if (!holder || !holder->filter()) return E_NOINTERFACE;
    Ref<Filter> f = holder->filter();
    *out = f;
    return S_OK;
}

// Letter case is ignored and the first match in the order of enumerateCategory wins, so a filter
// in memory comes before a registry entry or device of the same name.
HResult createFilterByName(std::string_view friendlyName, Ref<Filter>* out, const Guid& category) {
    for (const DeviceMoniker& m : enumerateCategory(category))
        if (iequals(m.friendlyName, friendlyName)) return m.bindToObject(out);
    return VFW_E_NOT_FOUND;
}

std::string DeviceMoniker::property(std::string_view name) const {
    if (iequals(name, "FriendlyName")) return friendlyName;
    if (iequals(name, "CLSID")) return clsid.toString();
    if (iequals(name, "DevicePath")) return devicePath;
    return {};
}

HResult DeviceMoniker::bindToObject(Ref<Filter>* out) const {
    // This test has to come first: a sound output carries a real class, and createFilter would
    // make a renderer from the class alone, without the output the moniker names.
    if (isAudioOutputMoniker(*this)) return bindAudioOutput(*this, out);
    // Catalogue devices carry no class: their filter comes from the device layer.
    if (clsid.isNull()) return bindDeviceFilter(*this, out);
    return createFilter(clsid, out);
}

std::vector<DeviceMoniker> enumerateCategory(const Guid& category) {
    std::vector<DeviceMoniker> out;
    {
        Catalogue& c = catalogue();
        std::lock_guard lock(c.lock);
        for (const FilterRegistration& r : c.entries)
            if (r.category == category) out.push_back({r.friendlyName, r.clsid, r.devicePath});
    }
    for (const FilterRegistration& r : libraryFilters(category)) out.push_back({r.friendlyName, r.clsid, r.devicePath});
    if (category == CLSID_AudioRendererCategory) appendAudioOutputs(out);
    // Capture devices and tuners of the device catalogue, bound through the device layer.
    const Guid* devCat = nullptr;
    DeviceCategory dc{};
    if (category == CLSID_VideoInputDeviceCategory) { devCat = &category; dc = DeviceCategory::VideoCapture; }
    else if (category == KSCATEGORY_BDA_NETWORK_TUNER) { devCat = &category; dc = DeviceCategory::Tuner; }
    // The null class is what makes bindToObject send these monikers to bindDeviceFilter, which
    // finds the device again by name and path.
    if (devCat)
        for (const MediaDevice& d : enumerateDevices(dc)) out.push_back({d.friendlyName, Guid{}, d.path});
    return out;
}

} // namespace plat
