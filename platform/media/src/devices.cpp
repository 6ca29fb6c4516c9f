/*
 * Finds the media devices a program can use, by joining an XML list of configured and virtual
 * devices with what the machine itself reports. readDeviceEntries parses the list, readDeviceList
 * turns its entries into MediaDevice records, and the probing functions query device nodes and the
 * sound system's table. enumerateDevices puts the two together with listed entries first, and
 * createHardwareDeviceFilter then opens a hardware device by its path. The optical drive functions
 * share the list but use its "cd" entries. Nothing is cached: each call reads the list and the
 * devices again.
 */
#include "plat/media/devices.h"

#include "plat/media/dvbtuner.h"
#include "plat/media/v4l2card.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"

#include <fcntl.h>
#include <linux/dvb/frontend.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace plat {

namespace {

// Closes its descriptor on every way out of a scope, which the probing loops rely on when they
// continue early. A negative value from a failed open is left alone. Copying is deleted because
// two owners would close the same descriptor twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { if (fd >= 0) ::close(fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// A signal can interrupt an ioctl before it finishes; such a call is repeated, so callers see only
// real results.
int xioctl(int fd, unsigned long req, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, req, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Kernel name fields have a fixed size and might fill it without a terminator, so the length
// search stops at n.
std::string fixedText(const void* p, size_t n) {
    const char* s = static_cast<const char*>(p);
    return trim(std::string(s, strnlen(s, n)));
}

// Device nodes named prefix<N> in a folder, in the order of N.
std::vector<std::string> numberedNodes(const std::string& folder, std::string_view prefix) {
    // Pairs sort by the number first, so video2 comes before video10; sorting the paths as text
    // would reverse them.
    std::vector<std::pair<long long, std::string>> found;
    for (const DirEntry& e : listFolder(folder, std::string(prefix) + "*")) {
        std::string_view rest = std::string_view(e.name).substr(prefix.size());
        // The wildcard also matches names such as "video" or "video-cam"; only a suffix made
        // entirely of digits is a numbered node.
        if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        found.emplace_back(leadingInt(rest), joinPath(folder, e.name));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return out;
}

// Asks whether the driver's stream type menu includes an MPEG-2 transport stream. A missing
// control, one that is not a menu, or a disabled one counts as no.
bool offersTransportStream(int fd) {
    v4l2_queryctrl qc{};
    qc.id = V4L2_CID_MPEG_STREAM_TYPE;
    if (xioctl(fd, VIDIOC_QUERYCTRL, &qc) != 0 || qc.type != V4L2_CTRL_TYPE_MENU ||
        (qc.flags & V4L2_CTRL_FLAG_DISABLED))
        return false;
    const int ts = V4L2_MPEG_STREAM_TYPE_MPEG2_TS;
    // The range alone is not enough, as a menu can have gaps: the item itself is queried too, and
    // the driver refuses those it does not support.
    if (ts < qc.minimum || ts > qc.maximum)
        return false;
    v4l2_querymenu qm{};
    qm.id = qc.id;
    qm.index = ts;
    return xioctl(fd, VIDIOC_QUERYMENU, &qm) == 0;
}

std::vector<MediaDevice> videoCaptureDevices() {
    std::vector<MediaDevice> out;
    for (const std::string& node : numberedNodes("/dev", "video")) {
        Fd f(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (f.fd < 0)
            continue;
        v4l2_capability cap{};
        if (xioctl(f.fd, VIDIOC_QUERYCAP, &cap) != 0)
            continue;
        // capabilities describes the whole physical device, device_caps this one node. Where the
        // driver fills the latter it is used, so that a card's non-capture nodes are not listed as
        // capture devices.
        uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)))
            continue;
        MediaDevice d;
        d.category = DeviceCategory::VideoCapture;
        d.friendlyName = fixedText(cap.card, sizeof cap.card);
        d.path = node;
        d.transportStream = offersTransportStream(f.fd);
        out.push_back(std::move(d));
    }
    return out;
}

// Folds the variants of a standard into one network bit, for instance DVB-T and DVB-T2. Systems
// without a bit here give 0, which adds nothing when the caller ORs the results.
unsigned networksOfDeliverySystem(uint32_t sys) {
    switch (sys) {
    case SYS_ATSC:
    case SYS_ATSCMH:
    case SYS_DVBC_ANNEX_B:
        return kNetworkAtsc;
    case SYS_DVBT:
    case SYS_DVBT2:
        return kNetworkDvbT;
    case SYS_DVBS:
    case SYS_DVBS2:
        return kNetworkDvbS;
    case SYS_DVBC_ANNEX_A:
    case SYS_DVBC_ANNEX_C:
        return kNetworkDvbC;
    default:
        return 0;
    }
}

std::vector<MediaDevice> tunerDevices() {
    std::vector<MediaDevice> out;
    for (const std::string& adapter : numberedNodes("/dev/dvb", "adapter")) {
        for (const std::string& node : numberedNodes(adapter, "frontend")) {
            // Read-only is enough for these queries, and lets a frontend be examined while another
            // program holds it for tuning.
            Fd f(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (f.fd < 0)
                continue;
            dvb_frontend_info info{};
            if (xioctl(f.fd, FE_GET_INFO, &info) != 0)
                continue;
            unsigned nets = 0;
            dtv_property prop{};
            prop.cmd = DTV_ENUM_DELSYS;
            dtv_properties props{1, &prop};
            if (xioctl(f.fd, FE_GET_PROPERTY, &props) == 0) {
                // The answer holds one delivery system per byte. The loop is bounded by the
                // reported length and by the array size, so a wrong length cannot run past the
                // buffer.
                for (uint32_t i = 0; i < prop.u.buffer.len && i < sizeof prop.u.buffer.data; ++i)
                    nets |= networksOfDeliverySystem(prop.u.buffer.data[i]);
            }
            // Used when the driver cannot list its systems or lists none with a known bit. The
            // older type field names a single kind, so a frontend handled this way gets exactly
            // one network.
            if (!nets) {
                switch (info.type) {
                case FE_QPSK: nets = kNetworkDvbS; break;
                case FE_QAM: nets = kNetworkDvbC; break;
                case FE_OFDM: nets = kNetworkDvbT; break;
                case FE_ATSC: nets = kNetworkAtsc; break;
                }
            }
            if (!nets)
                continue;
            MediaDevice d;
            d.category = DeviceCategory::Tuner;
            d.friendlyName = fixedText(info.name, sizeof info.name);
            d.path = node;
            d.networks = nets;
            out.push_back(std::move(d));
        }
    }
    return out;
}

// /proc/asound/pcm: "00-03: HDMI 0 : HDMI 0 : playback 1"
std::vector<MediaDevice> audioDevices() {
    std::vector<MediaDevice> out;
    auto text = readFile("/proc/asound/pcm");
    if (!text)
        return out;
    for (const std::string& line : split(*text, '\n', false)) {
        if (line.find("playback") == std::string::npos)
            continue;
        // For the line above, the card and device numbers stand before the first ": ". The rest
        // splits into "HDMI 0 ", " HDMI 0 " and " playback 1", and the second part, trimmed,
        // becomes the name.
        size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        std::vector<std::string> fields = split(std::string_view(line).substr(colon + 2), ':');
        if (fields.size() < 2)
            continue;
        MediaDevice d;
        d.category = DeviceCategory::AudioRenderer;
        d.friendlyName = trim(fields[1]);
        // "00-03" gives card 0 and device 3, hence the path "hw:0,3". A dash counts only if it
        // stands before the colon, since names can contain one too; without it the device is 0.
        long long card = leadingInt(line);
        size_t dash = line.find('-');
        long long dev = dash < colon ? leadingInt(std::string_view(line).substr(dash + 1)) : 0;
        d.path = strprintf("hw:%lld,%lld", card, dev);
        if (!d.friendlyName.empty())
            out.push_back(std::move(d));
    }
    return out;
}

} // namespace

// These words are stored in the device list, so changing one makes existing entries of that
// category unreadable.
std::string_view categoryName(DeviceCategory category) {
    switch (category) {
    case DeviceCategory::VideoCapture: return "capture";
    case DeviceCategory::Tuner: return "tuner";
    case DeviceCategory::AudioRenderer: return "audio";
    }
    return "";
}

// Runs categoryName backwards, ignoring case. On false the output keeps its old value. A new
// category has to be added to the list here as well as to the switch above.
bool parseCategory(std::string_view name, DeviceCategory& category) {
    for (DeviceCategory c : {DeviceCategory::VideoCapture, DeviceCategory::Tuner, DeviceCategory::AudioRenderer}) {
        if (iequals(name, categoryName(c))) {
            category = c;
            return true;
        }
    }
    return false;
}

namespace {
// Used in both directions, for writing and for parsing; its order is also the order of the names
// in networksText.
constexpr std::pair<unsigned, std::string_view> kNetworkNames[] = {
    {kNetworkAtsc, "ATSC"}, {kNetworkDvbT, "DVB-T"}, {kNetworkDvbS, "DVB-S"}, {kNetworkDvbC, "DVB-C"}};
}

std::string networksText(unsigned networks) {
    std::vector<std::string> parts;
    for (auto& [bit, name] : kNetworkNames)
        if (networks & bit)
            parts.emplace_back(name);
    return join(parts, ",");
}

// Blanks around a name and its case do not matter: "ATSC, dvb-t" gives both bits. Unknown names
// are passed over, so text without a known name gives 0.
unsigned parseNetworks(std::string_view text) {
    unsigned nets = 0;
    for (const std::string& part : split(text, ',', false)) {
        std::string p = trim(part);
        for (auto& [bit, name] : kNetworkNames)
            if (iequals(p, name))
                nets |= bit;
    }
    return nets;
}

std::string deviceListPath() { return dataPath("\\Devices.xml"); }

// An absent attribute and an empty one look the same to the caller: both give an empty string.
std::string DeviceEntry::attribute(std::string_view name) const {
    for (const auto& [n, v] : attributes)
        if (n == name)
            return v;
    return {};
}

// Keeps each entry's attributes as they stand, leaving their meaning to the callers. includeSystem
// may be null. It is set to true before loading, so a missing or unreadable list still leaves the
// machine's own devices in use; only system="0" turns them off.
std::vector<DeviceEntry> readDeviceEntries(const std::string& path, bool* includeSystem) {
    std::vector<DeviceEntry> out;
    if (includeSystem)
        *includeSystem = true;
    xml::Document doc;
    if (!doc.load(path))
        return out;
    xml::Node root = doc.documentElement();
    if (includeSystem)
        *includeSystem = root.attributeOr("system", "1") != "0";
    for (xml::Node e : root.childElements("Device"))
        out.push_back({e.attributeOr("category"), e.attributes()});
    return out;
}

// Listed drives come first, then the block devices among /dev/sr0 to /dev/sr15, unless the list
// excludes system devices. A device that is also listed appears once, in its listed place.
std::vector<std::string> opticalDrives() {
    std::vector<std::string> out;
    bool system = true;
    for (const DeviceEntry& e : readDeviceEntries(deviceListPath(), &system))
        if (e.category == "cd" && !e.attribute("path").empty()) out.push_back(e.attribute("path"));
    if (!system) return out;
    for (int i = 0; i < 16; ++i) {
        const std::string dev = "/dev/sr" + std::to_string(i);
        struct stat st {};
        if (::stat(dev.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
        if (std::find(out.begin(), out.end(), dev) == out.end()) out.push_back(dev);
    }
    return out;
}

// Gives the folder where a drive's disc can be read, or an empty string if there is none. Only
// drives reported by opticalDrives are accepted; any other path gives an empty string before the
// mount table is consulted.
std::string opticalDriveFolder(const std::string& drive) {
    const std::vector<std::string> drives = opticalDrives();
    if (drive.empty() || std::find(drives.begin(), drives.end(), drive) == drives.end()) return {};
    // A virtual drive: its disc is a folder standing in for the mounted medium.
    for (const DeviceEntry& e : readDeviceEntries(deviceListPath()))
        if (e.category == "cd" && e.attribute("path") == drive) {
            // A listed drive is decided here, by its first entry: without an existing image folder
            // it counts as having no disc, and the mount table is not searched.
            const std::string image = e.attribute("image");
            struct stat st {};
            if (!image.empty() && ::stat(image.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return image;
            return {};
        }
    // A device of the machine: where the mount table has it.
    std::ifstream mounts("/proc/self/mounts");
    // The mount table writes blanks and some other characters as a backslash and three octal
    // digits: "\040" is 0*64 + 4*8 + 0 = 32, a space. The first digit is limited to 3 because 3*64
    // + 7*8 + 7 = 255 is the largest byte.
    const auto unescape = [](const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
                out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
                i += 3;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    // The drive may be a symbolic link while the table names the real node, or the reverse, so
    // both sides are resolved before comparing. A name that cannot be resolved is compared as it
    // stands.
    char real[PATH_MAX];
    const std::string device = ::realpath(drive.c_str(), real) ? std::string(real) : drive;
    std::string line;
    while (std::getline(mounts, line)) {
        // Splitting on blanks has to come before unescaping, since a mount point with a space in
        // it would otherwise break into two fields.
        std::istringstream fields(line);
        std::string source, point;
        if (!(fields >> source >> point)) continue;
        source = unescape(source);
        const std::string resolved = ::realpath(source.c_str(), real) ? std::string(real) : source;
        if (source == drive || resolved == device) return unescape(point);
    }
    return {};
}

// Entries whose category parseCategory does not know are skipped, among them the "cd" ones, which
// opticalDrives reads for itself.
std::vector<MediaDevice> readDeviceList(const std::string& path, bool* includeSystem) {
    std::vector<MediaDevice> out;
    for (const DeviceEntry& e : readDeviceEntries(path, includeSystem)) {
        MediaDevice d;
        if (!parseCategory(e.category, d.category))
            continue;
        d.friendlyName = e.attribute("name");
        d.path = e.attribute("path");
        d.transportStream = e.attribute("transport") == "1";
        d.networks = parseNetworks(e.attribute("networks"));
        d.virtualKind = e.attribute("virtual");
        // Options are kept only for virtual devices, only when not empty, and only for these keys.
        // writeDeviceList writes whatever keys it finds, so a new option must be added here too or
        // it is lost on the next read.
        if (!d.virtualKind.empty())
            for (const char* key : {"channels", "fm", "scantable", "rate", "preview", "file", "systems", "mpeg"})
                if (std::string v = e.attribute(key); !v.empty())
                    d.virtualOptions.push_back({key, v});
        out.push_back(std::move(d));
    }
    return out;
}

// Attributes at their default are left out, as readDeviceList gives the same value for an absent
// one. The parent folders are created before saving, since they may not exist yet. The result
// tells whether the save succeeded.
bool writeDeviceList(const std::string& path, const std::vector<MediaDevice>& devices, bool includeSystem) {
    xml::TextWriter w;
    w.declaration().startElement("Devices").attribute("system", includeSystem ? "1" : "0");
    for (const MediaDevice& d : devices) {
        w.startElement("Device").attribute("category", categoryName(d.category)).attribute("name", d.friendlyName);
        if (!d.path.empty())
            w.attribute("path", d.path);
        if (d.transportStream)
            w.attribute("transport", "1");
        if (d.networks)
            w.attribute("networks", networksText(d.networks));
        if (!d.virtualKind.empty()) {
            w.attribute("virtual", d.virtualKind);
            for (const auto& [k, v] : d.virtualOptions)
                w.attribute(k, v);
        }
        w.endElement();
    }
    w.endElement();
    makeFolders(parentPath(path));
    return w.saveLatin1(path);
}

HResult createHardwareDeviceFilter(const MediaDevice& device, Ref<Filter>* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Stands for categories without a hardware filter: an audio renderer leaves *out null and
    // returns this. The two creators get the address of hr to report their own result.
    HResult hr = E_NOTIMPL;
    switch (device.category) {
    case DeviceCategory::VideoCapture: *out = createV4l2CaptureFilter(device.path, device.friendlyName, &hr); break;
    case DeviceCategory::Tuner: *out = createDvbTuner(device.path, device.friendlyName, &hr); break;
    case DeviceCategory::AudioRenderer: break;
    }
    return hr;
}

std::vector<MediaDevice> systemDevices(DeviceCategory category) {
    switch (category) {
    case DeviceCategory::VideoCapture: return videoCaptureDevices();
    case DeviceCategory::Tuner: return tunerDevices();
    case DeviceCategory::AudioRenderer: return audioDevices();
    }
    return {};
}

// Listed devices come first and win: a system device with the path of a listed one is dropped, so
// the list can rename a device or set its attributes. Only entries of the requested category are
// compared.
std::vector<MediaDevice> enumerateDevices(DeviceCategory category) {
    bool withSystem = true;
    std::vector<MediaDevice> out;
    for (MediaDevice& d : readDeviceList(deviceListPath(), &withSystem))
        if (d.category == category)
            out.push_back(std::move(d));
    if (!withSystem)
        return out;
    for (MediaDevice& d : systemDevices(category)) {
        bool listed = std::any_of(out.begin(), out.end(), [&](const MediaDevice& o) { return o.path == d.path; });
        if (!listed)
            out.push_back(std::move(d));
    }
    return out;
}

} // namespace plat
