#pragma once
// Finding filters for the media settings: the MPEG-2 decoders, the media types a filter
// registered for its first input, installed filters by words of their names, and the
// presets of the ffdshow decoder.
#include <string>
#include <vector>

#include "plat/base/guid.h"
#include "plat/com/hresult.h"
#include "plat/media/filters.h"

// The friendly names of the MPEG-2 video (audio) decoders: filters of at least one above
// the do-not-use merit that take MPEG-2 video (audio) as a DVD pack, an MPEG-2 pack, PES
// or plain video (audio), sorted ignoring case.
std::vector<std::string> Mpeg2VideoDecoders();
std::vector<std::string> Mpeg2AudioDecoders();

// From a filter's registration: the FOURCCs (first four bytes of each subtype; when
// subtypes is null) or the non-null subtypes of the types its first input takes, appended.
// E_FAIL when the registration carries no pin types at all.
plat::HResult ReadFirstInputPinTypes(const plat::FilterRegistration& reg, std::vector<std::string>* fourccs,
                                     std::vector<plat::Guid>* subtypes);
// The FOURCC text of a subtype: its first four bytes as characters.
std::string FourCCOfSubtype(const plat::Guid& subtype);

// Appends the friendly names of the installed filters whose lower-case name holds one of
// the any-of words and, when required words are given, a required word followed by a
// blank (one entry per matching required word).
void FindFiltersByKeywords(const std::vector<std::string>& required, const std::vector<std::string>& anyOf,
                           std::vector<std::string>& names);
// Every filter of the filter category whose lower-case name holds one of the words, in
// catalogue order, leaving out names equal (lower case) to one of the excluded.
void FindFiltersContaining(const std::vector<std::string>& words, std::vector<std::string>& names,
                           const std::vector<std::string>& excluded = {});
// Whether a filter of that friendly name (ignoring case) is in the category (null: the
// filter category).
bool IsFilterInstalled(const std::string& name, const plat::Guid& category = {});
// The friendly names of a category in catalogue order.
std::vector<std::string> CategoryFilterNames(const plat::Guid& category);

// The registered filters that take (major, any subtype) and give the same major type out,
// of any merit, each once.
std::vector<plat::FilterRegistration> DecodersOfMajorType(const plat::Guid& major);

// The ffdshow decoder's presets ("ffdshow MPEG-4 Video Decoder", else "ffdshow Video
// Decoder"): installed is false when neither filter is there.
struct CFfdshowPresets {
    bool installed = false;
    std::string active;
    std::vector<std::string> names;
};
CFfdshowPresets ListFfdshowPresets();
extern const char* const kFfdshowMpeg4Decoder;
extern const char* const kFfdshowDecoder;
