/*
 * Looks up installed media filters by media type, by words in their names or by category, and
 * reads the ffdshow presets. The type searches go through CFilterQuery or matchingFilters, while
 * the name searches walk a device category and use the "FriendlyName" property, leaving out
 * devices without one. Nothing is kept between calls, so each call enumerates again. The searches
 * that fill a caller's vector append to it and do not clear it first.
 */
#include "media/FilterDiscovery.h"

#include <algorithm>

#include "ffdshow.h"
#include "plat/base/text.h"
#include "plat/media/capture.h"
#include "plat/media/mediatype.h"
#include "tv/FilterLookup.h"
#include "tvcards/FiltersDlg.h"

using namespace plat;

const char* const kFfdshowMpeg4Decoder = "ffdshow MPEG-4 Video Decoder";
const char* const kFfdshowDecoder = "ffdshow Video Decoder";

namespace {

constexpr uint32_t kMeritAboveDoNotUse = 0x200001;

// MPEG-2 can reach a decoder as DVD packs, program packs, PES packets or a plain stream, so the
// same subtype is asked for under four major types.
std::vector<std::string> Mpeg2Decoders(const Guid& plainMajor, const Guid& subtype) {
    CFilterQuery q;
    q.AddInputType(MEDIATYPE_DVD_ENCRYPTED_PACK, subtype);
    q.AddInputType(MEDIATYPE_MPEG2_PACK, subtype);
    q.AddInputType(MEDIATYPE_MPEG2_PES, subtype);
    q.AddInputType(plainMajor, subtype);
    std::vector<std::string> names;
    q.FindFilters(names, kMeritAboveDoNotUse, true);
    return names;
}

std::string Lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char above 127 can have.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

std::vector<std::string> Mpeg2VideoDecoders() { return Mpeg2Decoders(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO); }
std::vector<std::string> Mpeg2AudioDecoders() { return Mpeg2Decoders(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO); }

// Takes the low byte first, so data1 of 0x34363248 gives "H264". The result has four characters
// even when the bytes are not printable.
std::string FourCCOfSubtype(const Guid& subtype) {
    const uint32_t d = subtype.data1;
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((d >> (8 * i)) & 0xFF);
    return s;
}

// Goes through the registered input types without creating the filter. When subtypes is given,
// only it is filled and fourccs is left alone. A filter that registers output types only succeeds
// and adds nothing.
HResult ReadFirstInputPinTypes(const FilterRegistration& reg, std::vector<std::string>* fourccs,
                               std::vector<Guid>* subtypes) {
    if (reg.inputTypes.empty() && reg.outputTypes.empty()) return E_FAIL;
    for (const MediaType& t : reg.inputTypes) {
        if (!subtypes) {
            if (fourccs) fourccs->push_back(FourCCOfSubtype(t.subType));
        } else if (!t.subType.isNull()) {
            subtypes->push_back(t.subType);
        }
    }
    return S_OK;
}

void FindFiltersByKeywords(const std::vector<std::string>& required, const std::vector<std::string>& anyOf,
                           std::vector<std::string>& names) {
    for (const DeviceMoniker& m : enumerateCategory(CLSID_LegacyAmFilterCategory)) {
        const std::string name = m.property("FriendlyName");
        if (name.empty()) continue;
        const std::string lower = Lower(name);
        const size_t passes = required.empty() ? 1 : required.size();
        for (size_t i = 0; i < passes; ++i) {
            // The required words are alternatives, and each must be followed by a space in the
            // name: "ati" matches "ATI Video Decoder" but not "Creative Decoder". A name is added
            // once for each required word it matches, and an empty anyOf matches nothing.
            if (!required.empty() && lower.find(Lower(trim(required[i])) + " ") == std::string::npos) continue;
            const bool any = std::any_of(anyOf.begin(), anyOf.end(), [&](const std::string& w) {
                return lower.find(Lower(trim(w))) != std::string::npos;
            });
            if (any) names.push_back(name);
        }
    }
}

// Names are lower-cased before comparing but the arguments are not, so words and excluded must be
// passed in lower case. An excluded entry has to equal the whole name, while a word may match a
// part of it.
void FindFiltersContaining(const std::vector<std::string>& words, std::vector<std::string>& names,
                           const std::vector<std::string>& excluded) {
    for (const DeviceMoniker& m : enumerateCategory(CLSID_LegacyAmFilterCategory)) {
        const std::string name = m.property("FriendlyName");
        const std::string lower = Lower(name);
        if (name.empty() || std::find(excluded.begin(), excluded.end(), lower) != excluded.end()) continue;
        if (std::any_of(words.begin(), words.end(), [&](const std::string& w) { return lower.find(w) != std::string::npos; }))
            names.push_back(name);
    }
}

std::vector<std::string> CategoryFilterNames(const Guid& category) {
    std::vector<std::string> out;
    for (const DeviceMoniker& m : enumerateCategory(category.isNull() ? CLSID_LegacyAmFilterCategory : category)) {
        const std::string name = m.property("FriendlyName");
        if (!name.empty()) out.push_back(name);
    }
    return out;
}

bool IsFilterInstalled(const std::string& name, const Guid& category) {
    for (const std::string& n : CategoryFilterNames(category))
        if (iequals(n, name)) return true;
    return false;
}

std::vector<FilterRegistration> DecodersOfMajorType(const Guid& major) {
    std::vector<FilterRegistration> out;
    for (FilterRegistration& r : matchingFilters(0, {MediaType(major, Guid())}, true)) {
        const bool gives = std::any_of(r.outputTypes.begin(), r.outputTypes.end(), [&](const MediaType& t) {
            // A null major type on an output counts as a match, as it stands for any type.
            return t.majorType.isNull() || t.majorType == major;
        });
        if (gives) out.push_back(std::move(r));
    }
    return out;
}

CFfdshowPresets ListFfdshowPresets() {
    CFfdshowPresets out;
    Ref<Filter> filter = CreateFilterByName(CLSID_LegacyAmFilterCategory, kFfdshowMpeg4Decoder);
    if (!filter) filter = CreateFilterByName(CLSID_LegacyAmFilterCategory, kFfdshowDecoder);
    if (!filter) return out;
    // Set as soon as either filter could be created. If that filter lacks the preset interface,
    // names and active stay empty.
    out.installed = true;
    if (auto* dec = dynamic_cast<ffdshow::IffdshowDecVideo*>(filter.get())) {
        dec->initPresets();
        uint32_t count = 0;
        dec->getNumPresets(&count);
        dec->getActivePresetName(&out.active);
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            // A preset whose name cannot be read is skipped, so a position in names need not be
            // ffdshow's own preset index.
            if (succeeded(dec->getPresetName(i, &name))) out.names.push_back(name);
        }
    }
    return out;
}
