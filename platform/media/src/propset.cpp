// The encoder property set: its sizes, its mapping onto Video4Linux MPEG controls, and the
// set as a device node serves it.
#include "plat/media/propset.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

// Carries encoder settings between packed property structures and Video4Linux controls. A property
// id gives a size and a list of fields, where a field has an offset, a width, a control and a
// scale. The device-backed set validates a request against both, converts field by field and moves
// the controls in a single ioctl. An id can have a size and still no controls, in which case the
// device set reports it as unsupported.
const Guid PROPSETID_EncoderSettings = *Guid::parse("{D2185A40-0398-11D3-A53E-00A0C9EF506A}");

const Guid AM_KSCATEGORY_CROSSBAR = *Guid::parse("{A799A801-A46D-11D0-A18C-00A02401DCD4}");
const Guid AM_KSCATEGORY_TVTUNER = *Guid::parse("{A799A800-A46D-11D0-A18C-00A02401DCD4}");
const Guid AM_KSCATEGORY_TVAUDIO = *Guid::parse("{A799A802-A46D-11D0-A18C-00A02401DCD4}");
const Guid AM_KSCATEGORY_VBICODEC = *Guid::parse("{07DAD660-22F1-11D1-A9F4-00C04FBBDE8F}");
const Guid CLSID_AudioInputDeviceCategory = *Guid::parse("{33D9A762-90C8-11D0-BD43-00A0C911CE86}");
const Guid CLSID_DVDHWDecodersCategory = *Guid::parse("{2721AE20-7E70-11D0-A5D6-28DB04C10000}");

// Zero stands for an id that is not known here. The sizes are those of packed structures: id 1 is
// 4 + 2 + 4 = 10 bytes, with no padding.
uint32_t encoderPropertySize(uint32_t id) {
    switch (id) {
    case 0: case 3: case 5: case 7: case 11: case 12: case 13: case 50: return 4;
    case 1: return 10;  // mode, average and peak bit rate
    case 6: return 8;   // GOP size and B-frame spacing
    default: return 0;
    }
}

std::vector<EncoderControlField> encoderControlMap(uint32_t id) {
    switch (id) {
    case 0: return {{0, 4, V4L2_CID_MPEG_STREAM_TYPE, 1}};
    // The scale of 1000 turns kilobits into the bits per second the controls use, so a stored 4000
    // becomes 4000000. The peak rate starts at offset 6, right after the two-byte average.
    case 1:
        return {{0, 4, V4L2_CID_MPEG_VIDEO_BITRATE_MODE, 1},
                {4, 2, V4L2_CID_MPEG_VIDEO_BITRATE, 1000},
                {6, 4, V4L2_CID_MPEG_VIDEO_BITRATE_PEAK, 1000}};
    case 5: return {{0, 4, V4L2_CID_MPEG_AUDIO_L2_BITRATE, 1}};
    case 7: return {{0, 4, V4L2_CID_MPEG_VIDEO_GOP_CLOSURE, 1}};
    case 11: return {{0, 4, V4L2_CID_MPEG_AUDIO_SAMPLING_FREQ, 1}};
    case 12: return {{0, 4, V4L2_CID_MPEG_AUDIO_MODE, 1}};
    case 13: return {{0, 4, V4L2_CID_MPEG_AUDIO_CRC, 1}};
    case 50: return {{0, 4, V4L2_CID_MPEG_VIDEO_PULLDOWN, 1}};
    case 6: return {{0, 4, V4L2_CID_MPEG_VIDEO_GOP_SIZE, 1}, {4, 4, V4L2_CID_MPEG_VIDEO_B_FRAMES, 1}};
    default: return {};  // the picture size is the capture format's, not a control
    }
}

namespace {

// Little-endian, put together byte by byte because a field such as the one at offset 6 need not be
// aligned. Two-byte fields are unsigned, so FF FF reads as 65535; the rest are read as four signed
// bytes.
int64_t readField(const uint8_t* p, uint32_t width) {
    if (width == 2) return int64_t(uint16_t(p[0] | p[1] << 8));
    return int64_t(int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24));
}

void writeField(uint8_t* p, uint32_t width, int64_t v) {
    for (uint32_t i = 0; i < width; ++i) p[i] = uint8_t(uint64_t(v) >> (8 * i));
}

class V4l2EncoderProperties final : public KsPropertySet {
public:
    // Takes over the descriptor, which the destructor closes.
    explicit V4l2EncoderProperties(int fd) : fd_(fd) {}
    ~V4l2EncoderProperties() override { ::close(fd_); }

    HResult set(const Guid& propSet, uint32_t id, const void*, uint32_t, const void* data, uint32_t size) override {
        // The size is checked before any field is read, which keeps the offsets of the map inside
        // the caller's data.
        HResult hr = check(propSet, id, data, size);
        if (failed(hr)) return hr;
        std::vector<v4l2_ext_control> ctrls;
        for (const EncoderControlField& f : encoderControlMap(id)) {
            v4l2_ext_control c{};
            c.id = f.control;
            // Multiplied in 64 bits and then narrowed; the largest two-byte rate, 65535 x 1000,
            // still fits.
            c.value = int32_t(readField(static_cast<const uint8_t*>(data) + f.offset, f.width) * f.scale);
            ctrls.push_back(c);
        }
        return apply(VIDIOC_S_EXT_CTRLS, ctrls);
    }
    HResult get(const Guid& propSet, uint32_t id, const void*, uint32_t, void* data, uint32_t size,
                uint32_t* returned) override {
        HResult hr = check(propSet, id, data, size);
        if (failed(hr)) return hr;
        std::vector<EncoderControlField> map = encoderControlMap(id);
        std::vector<v4l2_ext_control> ctrls;
        // The controls are built in map order, and the write-back below pairs the two lists by
        // index.
        for (const EncoderControlField& f : map) {
            v4l2_ext_control c{};
            c.id = f.control;
            ctrls.push_back(c);
        }
        if (failed(hr = apply(VIDIOC_G_EXT_CTRLS, ctrls))) return hr;
        // Reached once the driver has answered, so a failed read leaves the caller's data as it
        // was. Scaling back divides and drops the remainder: 4500500 bits per second reads as
        // 4500.
        std::memset(data, 0, encoderPropertySize(id));
        for (size_t i = 0; i < map.size(); ++i)
            writeField(static_cast<uint8_t*>(data) + map[i].offset, map[i].width, ctrls[i].value / map[i].scale);
        if (returned) *returned = encoderPropertySize(id);
        return S_OK;
    }
    HResult querySupported(const Guid& propSet, uint32_t id, uint32_t* support) override {
        if (!support) return E_POINTER;
        if (propSet != PROPSETID_EncoderSettings) return E_PROP_SET_UNSUPPORTED;
        std::vector<EncoderControlField> map = encoderControlMap(id);
        if (map.empty()) return E_PROP_ID_UNSUPPORTED;
        // A property counts as supported when the driver knows all of its controls and none is
        // disabled; one missing control refuses the whole property.
        for (const EncoderControlField& f : map) {
            v4l2_queryctrl q{};
            q.id = f.control;
            if (::ioctl(fd_, VIDIOC_QUERYCTRL, &q) != 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED))
                return E_PROP_ID_UNSUPPORTED;
        }
        *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
        return S_OK;
    }

private:
    // A larger buffer than needed is accepted. The empty-map test is what turns away ids that have
    // a size but no control, such as 3.
    HResult check(const Guid& propSet, uint32_t id, const void* data, uint32_t size) const {
        if (!data) return E_POINTER;
        if (propSet != PROPSETID_EncoderSettings) return E_PROP_SET_UNSUPPORTED;
        if (encoderControlMap(id).empty()) return E_PROP_ID_UNSUPPORTED;
        return size < encoderPropertySize(id) ? E_INVALIDARG : S_OK;
    }
    // The vector is not const because a read request has the driver write the values into it.
    // EINVAL is taken as a control the device does not have.
    HResult apply(unsigned long request, std::vector<v4l2_ext_control>& ctrls) const {
        v4l2_ext_controls all{};
        all.which = V4L2_CTRL_CLASS_MPEG;
        all.count = uint32_t(ctrls.size());
        all.controls = ctrls.data();
        if (::ioctl(fd_, request, &all) == 0) return S_OK;
        return errno == EINVAL ? E_PROP_ID_UNSUPPORTED : E_FAIL;
    }
    int fd_;
};

} // namespace

// Returns null when the device cannot be opened for reading and writing.
Ref<KsPropertySet> openV4l2EncoderProperties(const std::string& devicePath) {
    int fd = ::open(devicePath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return Ref<KsPropertySet>(makeObject<V4l2EncoderProperties>(fd));
}

} // namespace plat
