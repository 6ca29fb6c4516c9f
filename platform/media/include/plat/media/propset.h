#pragma once
// Driver property sets of a filter: blocks of bytes addressed by a property-set id and a
// property id. Encoder cards expose their encoder settings this way; the media layer maps
// the encoder set onto Video4Linux MPEG controls for real cards and keeps the values of
// the virtual encoder card itself.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/media/graph.h"

namespace plat {

// Answers of KsPropertySet::querySupported (bits).
constexpr uint32_t KSPROPERTY_SUPPORT_GET = 1;
constexpr uint32_t KSPROPERTY_SUPPORT_SET = 2;

class KsPropertySet : public virtual Object {
public:
    // Sets a property from its data block (instance data is passed through to the owner).
    virtual HResult set(const Guid& propSet, uint32_t id, const void* instance, uint32_t instanceSize,
                        const void* data, uint32_t size) = 0;
    // Reads a property into data; returned gets the bytes written.
    virtual HResult get(const Guid& propSet, uint32_t id, const void* instance, uint32_t instanceSize, void* data,
                        uint32_t size, uint32_t* returned) = 0;
    // E_PROP_SET_UNSUPPORTED / E_PROP_ID_UNSUPPORTED when the set or the id is unknown.
    virtual HResult querySupported(const Guid& propSet, uint32_t id, uint32_t* support) = 0;
};

constexpr HResult E_PROP_SET_UNSUPPORTED = hresultOf(0x80070492);
constexpr HResult E_PROP_ID_UNSUPPORTED = hresultOf(0x80070490);

// The hardware MPEG-2 encoder's property set and the data size of each of its properties
// (0 for an id outside the set).
extern const Guid PROPSETID_EncoderSettings;  // {D2185A40-0398-11D3-A53E-00A0C9EF506A}
uint32_t encoderPropertySize(uint32_t id);

// The Video4Linux MPEG controls one encoder property maps onto, field by field of its data
// block (fields are the packed little-endian integers of the block; scale multiplies the
// property's value into the control's unit). Empty for a property without a control.
struct EncoderControlField {
    uint32_t offset;  // byte offset of the field in the block
    uint32_t width;   // 2 or 4 bytes
    uint32_t control; // V4L2 control id
    int32_t scale;
};
std::vector<EncoderControlField> encoderControlMap(uint32_t id);

// Catalogue categories of the separate filters a card driver may register for its
// crossbar, tuner, TV audio and caption decoder, of audio inputs, and of hardware decoders.
extern const Guid AM_KSCATEGORY_CROSSBAR;
extern const Guid AM_KSCATEGORY_TVTUNER;
extern const Guid AM_KSCATEGORY_TVAUDIO;
extern const Guid AM_KSCATEGORY_VBICODEC;
extern const Guid CLSID_AudioInputDeviceCategory;
extern const Guid CLSID_DVDHWDecodersCategory;

// The encoder property set of a Video4Linux device node, through its extended MPEG controls.
// A property whose controls the device lacks answers E_PROP_ID_UNSUPPORTED.
Ref<KsPropertySet> openV4l2EncoderProperties(const std::string& devicePath);

} // namespace plat
