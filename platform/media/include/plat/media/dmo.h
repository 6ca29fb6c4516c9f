// The DMO wrapper filter: a filter that hosts a media object chosen after it was made.
#pragma once
#include "plat/com/variant.h"
#include "plat/media/graph.h"

#include <string>

namespace plat {

extern const Guid CLSID_DMOWrapperFilter;  // "DMO Wrapper Filter"
extern const Guid CLSID_WMADecoderDMO;     // the Windows Media audio decoder object

// The wrapper's set-up: which media object it hosts (and the category it is listed in).
// Until then it has no pins. The Windows Media audio decoder is the one it hosts here:
// its input "in0" takes sound of any format, its output "out0" gives 16-bit PCM decoded by
// the media layer's audio decoders.
class DmoWrapperFilter : public virtual Object {
public:
    virtual HResult init(const Guid& dmo, const Guid& category) = 0;
    virtual Guid hosted() const = 0;  // GUID_NULL before init
};

// A property bag of named values. The audio decoder's bag knows "_HIRESOUTPUT" (true: the
// output keeps every channel of the source; false, the default: more than two channels
// are folded into stereo) and "SpeakerConfig" (kept as given); other names are kept too.
class PropertyBag : public virtual Object {
public:
    virtual HResult write(const std::string& name, const Variant& value) = 0;
    // E_INVALIDARG for a name never written.
    virtual HResult read(const std::string& name, Variant* value) const = 0;
};

} // namespace plat
