/*
 * Looks up registered filters by friendly name, walks the pins and filters of a media graph,
 * empties a graph, converts interlace flags and steps ffdshow through its presets. The functions
 * keep no state between calls. The search by media type relies on the pin helpers, counting a
 * filter's inputs before it asks for the first one. Failure shows as a negative HResult, a null
 * result or nullopt, depending on the return type.
 */
#include "FilterUtil.h"

#include <strings.h>

#include "ffdshow.h"
#include "plat/base/text.h"

namespace ketdvd {

using plat::HResult;
using plat::Ref;

bool FriendlyNameMatches(const std::string& wanted, const std::string& friendly) {
    // An empty friendly name needs its own test: comparing zero characters reports equality, so it
    // would match any wanted name.
    return !friendly.empty() && wanted.size() >= friendly.size() &&
           strncasecmp(wanted.c_str(), friendly.c_str(), friendly.size()) == 0;
}

Ref<plat::Filter> FindFilterInCategory(const plat::Guid& category, const char* name,
                                       std::vector<plat::DeviceMoniker>* monikers, size_t maxMonikers) {
    Ref<plat::Filter> result;
    const std::vector<plat::DeviceMoniker> devices = plat::enumerateCategory(category);
    bool first = true;
    for (const plat::DeviceMoniker& m : devices) {
        const std::string friendly = m.property("FriendlyName");
        if (friendly.empty()) continue;
        if (name) {
            if (!FriendlyNameMatches(name, friendly)) continue;
            Ref<plat::Filter> f;
            if (m.bindToObject(&f) >= 0 && f) return f;
            continue;
        }
        // Without a name, one bind is tried, on the first device that has a friendly name. If it
        // fails the result stays null, though the monikers are still collected.
        if (first) {
            first = false;
            Ref<plat::Filter> f;
            if (m.bindToObject(&f) >= 0) result = f;
            if (!monikers) return result;
        }
        // The limit includes what the caller's vector already held: with 28 entries on entry and a
        // limit of 30, at most two are added.
        if (monikers->size() < maxMonikers) monikers->push_back(m);
    }
    return result;
}

HResult CountPins(plat::Filter* filter, int32_t* inputs, int32_t* outputs) {
    if (!filter || !inputs || !outputs) return plat::E_POINTER;
    *inputs = 0;
    *outputs = 0;
    for (const Ref<plat::Pin>& p : filter->pins()) {
        if (p->direction() == plat::PinDirection::Input)
            ++*inputs;
        else
            ++*outputs;
    }
    return plat::S_OK;
}

HResult GetPin(plat::Filter* filter, plat::PinDirection dir, int32_t n, Ref<plat::Pin>* out) {
    if (out) *out = nullptr;
    if (!filter || !out) return plat::E_POINTER;
    for (const Ref<plat::Pin>& p : filter->pins()) {
        if (p->direction() != dir) continue;
        // n counts down on pins of the wanted direction alone: for n = 1 over input, output,
        // input, the first input takes n to 0 and the third pin is returned.
        if (n-- == 0) {
            *out = p;
            return plat::S_OK;
        }
    }
    return plat::E_FAIL;
}

plat::Pin* GetInputPin(plat::Filter* filter, int32_t n) {
    Ref<plat::Pin> p;
    if (GetPin(filter, plat::PinDirection::Input, n, &p) < 0) return nullptr;
    return p.get();
}

Ref<plat::Pin> FindPinBySubtype(plat::Filter* filter, plat::PinDirection dir, const plat::Guid& subtype,
                                int32_t* index) {
    if (!filter) return nullptr;
    int32_t pos = 0;
    for (const Ref<plat::Pin>& p : filter->pins()) {
        if (p->direction() == dir) {
            for (const plat::MediaType& mt : p->mediaTypes()) {
                if (mt.subType == subtype) {
                    if (index) *index = pos;
                    return p;
                }
            }
        }
        // Pins of both directions advance the position. Without a match, index keeps its old
        // value.
        ++pos;
    }
    return nullptr;
}

HResult FindFilterByMediaType(plat::FilterGraph* graph, const plat::Guid* major, const plat::Guid& subtype,
                              Ref<plat::Filter>* out) {
    if (!graph) return plat::E_NOINTERFACE;
    if (!major || !out) return plat::E_POINTER;
    *out = nullptr;
    for (const Ref<plat::Filter>& f : graph->filters()) {
        int32_t in = 0, outs = 0;
        HResult hr = CountPins(f.get(), &in, &outs);
        if (hr < 0) return hr;
        // Skipping filters without inputs also ensures that GetInputPin finds pin 0 below, so its
        // result can be dereferenced.
        if (in == 0) continue;
        plat::MediaType mt;
        hr = GetInputPin(f.get(), 0)->connectionMediaType(&mt);
        if (hr < 0) return hr;
        if (mt.majorType == *major && mt.subType == subtype) {
            *out = f;
            return plat::S_OK;
        }
    }
    return plat::E_FAIL;
}

void RemoveAllFilters(plat::FilterGraph* graph) {
    if (!graph) return;
    for (;;) {
        // The list is fetched anew each round because removal changes it; this copy keeps the
        // filter referenced while it is disconnected and removed.
        const std::vector<Ref<plat::Filter>> all = graph->filters();
        if (all.empty()) return;
        const Ref<plat::Filter>& f = all.front();
        for (const Ref<plat::Pin>& p : f->pins()) graph->disconnect(p.get());
        if (graph->removeFilter(f) < 0) return;  // never loop on a filter that stays
    }
}

int32_t ConvertInterlaceFlags(uint32_t flags) {
    if (!(flags & AMINTERLACE_IsInterlaced)) return VMR9_SampleProgressiveFrame;
    // For interlaced video, Field1First gives 3, or 5 when a sample holds one field; without it
    // the results are 4 and 6.
    const bool field1First = flags & AMINTERLACE_Field1First;
    if (flags & AMINTERLACE_1FieldPerSample)
        return field1First ? VMR9_SampleFieldSingleEven : VMR9_SampleFieldSingleOdd;
    return field1First ? VMR9_SampleFieldInterleavedEvenFirst : VMR9_SampleFieldInterleavedOddFirst;
}

std::optional<std::string> CycleFFDShowPreset(const plat::Ref<plat::Filter>& ffdshow) {
    auto base = ffdshow ? plat::queryInterface<ffdshow::IffdshowBase>(ffdshow) : nullptr;
    auto dec = ffdshow ? plat::queryInterface<ffdshow::IffdshowDecVideo>(ffdshow) : nullptr;
    if (!base || !dec) return std::nullopt;
    try {
        dec->initPresets();
        uint32_t count = 0;
        dec->getNumPresets(&count);
        std::string active;
        dec->getActivePresetName(&active);
        std::string chosen;
        bool found = false, takeNext = false;
        // With presets A, B and C and B active, the pass over B sets takeNext and C is chosen.
        // With C active the loop ends with nothing found, which writes 0 to the parameter below.
        for (uint32_t i = 0; i < count && !found; ++i) {
            std::string name;
            dec->getPresetName(i, &name);
            int32_t used = 0;
            base->getParam(ffdshow::kParam1009, &used);
            if (used == 0 || takeNext) {
                chosen = name;
                found = true;
            } else if (plat::iequals(name, active)) {
                takeNext = true;
            }
        }
        base->putParam(ffdshow::kParam1009, found ? 1 : 0);
        dec->setActivePreset(chosen, 0);
        base->saveGlobalSettings();
        return chosen;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace ketdvd
