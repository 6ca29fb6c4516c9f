#pragma once
// The device catalogue: the capture devices, digital tuners and audio outputs a program
// may use. It lists the devices named in the device file of the data folder
// ("Devices.xml", written by the test set-ups and the channel scanner) followed by the
// Video4Linux capture devices, DVB front ends and ALSA playback devices of this machine,
// unless the file's root carries system="0".
//
// Device file:
//   <Devices system="1">
//     <Device category="capture" name="Card" path="/dev/video0" transport="1" />
//     <Device category="tuner" name="Stick" path="/dev/dvb/adapter0/frontend0" networks="DVB-T,DVB-C" />
//     <Device category="audio" name="Speakers" />
//     <Device category="capture" name="Test Card" virtual="analog" channels="2,5,7" fm="95800000" />
//     <Device category="capture" name="Test Encoder Card" virtual="encoder" channels="5" preview="1" />
//     <Device category="tuner" name="Test DVB-T" virtual="digital" networks="DVB-T"
//             scantable="/path/dvb-t.conf" rate="31670000" systems="DVBT,DVBT2" />
//     <Device category="audio" name="Zone 2" virtual="null" file="/path/zone2.wav" />
//   </Devices>
// A device with the "virtual" attribute is simulated (tests and demonstrations): an
// analogue card whose "channels" carry stations ("fm": its radio stations, Hz), the same
// card with a hardware MPEG-2 encoder ("encoder"; preview="1" adds the raw preview
// output), a digital tuner playing
// the multiplexes of its DVBv5 "scantable" at "rate" bit/s (0: unpadded; "systems": the
// delivery systems it demodulates, all of the file's when missing), or a sound
// output that plays to nothing in real time, keeping what it played in a WAVE "file" when
// one is named. A listed sound output with a "path" is that ALSA device; without either,
// the default output under that name.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/com/hresult.h"

namespace plat {

enum class DeviceCategory {
    VideoCapture,   // analogue capture sources ("capture")
    Tuner,          // digital broadcast tuners ("tuner")
    AudioRenderer,  // sound outputs ("audio")
};

// Broadcast networks a digital tuner can receive (bits of MediaDevice::networks).
enum NetworkType : unsigned {
    kNetworkAtsc = 1u << 0,
    kNetworkDvbT = 1u << 1,
    kNetworkDvbS = 1u << 2,
    kNetworkDvbC = 1u << 3,
};

struct MediaDevice {
    DeviceCategory category = DeviceCategory::VideoCapture;
    std::string friendlyName;
    std::string path;              // device node; may be empty for listed virtual devices
    bool transportStream = false;  // capture source that can deliver an MPEG-2 transport stream
    unsigned networks = 0;         // tuners: NetworkType bits
    std::string virtualKind;       // "analog" or "digital" for a virtual device, else empty
    std::vector<std::pair<std::string, std::string>> virtualOptions;  // channels, fm, scantable, rate, systems, mpeg
    bool operator==(const MediaDevice&) const = default;
};

// Full path of the device file in the data folder.
std::string deviceListPath();

// Devices of one category, in catalogue order: the file's entries in file order, then the
// machine's own devices (those whose path the file already names are not repeated).
std::vector<MediaDevice> enumerateDevices(DeviceCategory category);

// Reads a device file. includeSystem tells whether the machine's devices are to be added
// (true unless the root says system="0"). A missing or malformed file gives no device.
std::vector<MediaDevice> readDeviceList(const std::string& path, bool* includeSystem = nullptr);
// Every entry of a device file with its category and attributes as written, including
// categories the catalogue does not list (the input layer's "hid" and "rc" receivers).
struct DeviceEntry {
    std::string category;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string attribute(std::string_view name) const;  // "" when missing
};
std::vector<DeviceEntry> readDeviceEntries(const std::string& path, bool* includeSystem = nullptr);
// CD and DVD drives by path: the device file's "cd" entries in file order, then (unless the
// file says system="0") the machine's optical drives /dev/sr0, /dev/sr1 ... not named yet.
std::vector<std::string> opticalDrives();
// The folder that holds the disc in a drive of opticalDrives(): the mount point of a mounted
// device, or the disc folder a virtual "cd" entry's "image" attribute names. Empty when the
// drive is not in that list or holds no mounted disc.
std::string opticalDriveFolder(const std::string& drive);
// Writes a device file atomically.
bool writeDeviceList(const std::string& path, const std::vector<MediaDevice>& devices,
                     bool includeSystem = true);

// The machine's own devices of one category (Video4Linux, DVB, ALSA).
std::vector<MediaDevice> systemDevices(DeviceCategory category);

// The filter of one of the machine's devices: the Video4Linux capture filter of a capture
// node, the libdvbv5 tuner of a DVB front end; E_DEVICE_NOT_CONNECTED for a node that is
// gone, E_NOT_A_DEVICE for a path that is no device node, E_NOTIMPL for other categories.
class Filter;
template <class T>
class Ref;
HResult createHardwareDeviceFilter(const MediaDevice& device, Ref<Filter>* out);

// "capture", "tuner", "audio"; and back (false for an unknown name).
std::string_view categoryName(DeviceCategory category);
bool parseCategory(std::string_view name, DeviceCategory& category);
// "ATSC,DVB-T,DVB-S,DVB-C" subsets; unknown names are ignored, case does not matter.
std::string networksText(unsigned networks);
unsigned parseNetworks(std::string_view text);

} // namespace plat
