// Disc images on the virtual-drive tool's drive, disc arrivals and removals, and the
// preparation of a DVD drive before a copy.
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "app/mainframe.h"
#include "media/mediaproviders.h"
#include "plat/base/file.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/input/discwatch.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"

namespace {

// "\040" and the like of the mount table.
std::string UnescapeMountField(std::string_view s) {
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
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A block device that holds removable media: loop devices (disc images), optical drives and
// devices whose (parent's) removable flag is set; or a disc image read through FUSE.
bool IsRemovableSource(const std::string& source, const std::string& fstype) {
    if (fstype == "fuse.fuseiso") return true;
    if (source.rfind("/dev/", 0) != 0) return false;
    const std::string name = BaseName(source);
    if (name.rfind("loop", 0) == 0 || name.rfind("sr", 0) == 0) return true;
    for (const std::string& flag : {"/sys/class/block/" + name + "/removable", "/sys/class/block/" + name + "/../removable"}) {
        if (const std::optional<std::string> v = plat::readFile(flag)) return plat::trim(*v) == "1";
    }
    return false;
}

// The label of a device from the udev label links, or empty.
std::map<std::string, std::string> DeviceLabels() {
    std::map<std::string, std::string> labels;
    const std::string folder = "/dev/disk/by-label";
    for (const plat::DirEntry& entry : plat::listFolder(folder, "*", false)) {
        const std::string& link = entry.name;
        char target[4096];
        const std::string path = folder + "/" + link;
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        labels["/dev/" + BaseName(target)] = UnescapeMountField(link);
    }
    return labels;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> CMainFrame::MountedVolumes() {
    std::vector<std::pair<std::string, std::string>> volumes;
    const std::optional<std::string> mounts = plat::readFile("/proc/self/mounts");
    if (!mounts) return volumes;
    const std::map<std::string, std::string> labels = DeviceLabels();
    for (const std::string& line : plat::split(*mounts, '\n', false)) {
        const std::vector<std::string> f = plat::split(line, ' ', false);
        if (f.size() < 3 || !IsRemovableSource(f[0], f[2])) continue;
        const auto it = labels.find(f[0]);
        // Without a label the device names the volume, so a new image on the same drive
        // still counts as a change.
        volumes.emplace_back(UnescapeMountField(f[1]), it != labels.end() ? it->second : f[0]);
    }
    return volumes;
}

bool CMainFrame::RunDriveTool(const std::vector<std::string>& args) {
    const plat::Profile& profile = plat::appProfile();
    const std::string tool = profile.getString("DVD", "DAEPath", "");
    plat::ProcessOptions opt;
    opt.hidden = true;
    const size_t slash = tool.rfind('/');
    if (slash != std::string::npos) opt.workingFolder = tool.substr(0, slash);
    plat::Process process;
    if (!process.start(tool, args, opt)) {
        LogMessage("The virtual-drive tool cannot be started: " + tool);
        return false;
    }
    // The loop keeps running while the tool works, for a limited time.
    const plat::LoopResult r =
        plat::runUntil([&] { return !process.running(); }, {.filter = {}, .timeoutMs = m_nDriveToolLimitMs, .pollMs = 50});
    if (r != plat::LoopResult::Done && process.running()) {
        LogMessage("The virtual-drive tool did not end in time");
        process.terminate(1000);
        return false;
    }
    process.wait(1000);
    if (const int code = process.exitCode(); code != 0) {
        LogMessage(plat::strprintf("The virtual-drive tool failed (%d)", code));
        return false;
    }
    return true;
}

bool CMainFrame::MountImage(const std::string& image, std::string& drive) {
    try {
        const plat::Profile& profile = plat::appProfile();
        const std::string tool = profile.getString("DVD", "DAEPath", "");
        const std::string unit = profile.getString("DVD", "DAEDrive", "0");
        if (tool.empty() || unit.empty()) return false;
        const auto before = MountedVolumes();
        if (!RunDriveTool({"-mount", unit + "," + image})) return false;
        const auto after = MountedVolumes();
        // The volumes that appeared or whose name changed: the one named after the image (a
        // file-system mount of the image itself) is the mounted drive, else the first of them
        // (another program may mount something at the same time).
        std::vector<std::string> changed;
        for (const auto& [point, name] : after) {
            const auto was = std::find_if(before.begin(), before.end(), [&](const auto& v) { return v.first == point; });
            if (was != before.end() && was->second == name) continue;
            if (UnescapeMountField(name) == image) {
                drive = point;
                return true;
            }
            changed.push_back(point);
        }
        if (!changed.empty()) {
            drive = changed.front();
            return true;
        }
        LogMessage("No drive changed after mounting " + image);
        // Whatever the tool did mount is not left behind unknown to the shell.
        RunDriveTool({"-unmount", unit});
        return false;
    } catch (const std::exception& e) {
        LogMessage(std::string("Mount: ") + e.what());
        return false;
    }
}

bool CMainFrame::UnmountImage() {
    try {
        const plat::Profile& profile = plat::appProfile();
        const std::string tool = profile.getString("DVD", "DAEPath", "");
        const std::string unit = profile.getString("DVD", "DAEDrive", "0");
        if (tool.empty() || unit.empty()) return false;
        return RunDriveTool({"-unmount", unit});
    } catch (const std::exception& e) {
        LogMessage(std::string("Unmount: ") + e.what());
        return false;
    }
}

void CMainFrame::UnmountPlayedImage() {
    if (!m_bImageMounted) return;
    UnmountImage();
    m_bImageMounted = false;
}

plat::LResult CMainFrame::OnDeviceChange(plat::WParam event, plat::LParam data) {
    if (event != plat::DBT_DEVICEARRIVAL && event != plat::DBT_DEVICEREMOVECOMPLETE) return 0;
    const auto* volume = reinterpret_cast<const plat::DevBroadcastVolume*>(data);
    if (!volume || volume->devicetype != plat::DBT_DEVTYP_VOLUME || !(volume->flags & plat::DBTF_MEDIA)) return 0;
    LogMessage(plat::strprintf("Disc %s %s", event == plat::DBT_DEVICEARRIVAL ? "arrived in" : "left",
                               volume->drive.c_str()));
    if (auto* music = dynamic_cast<CMusicDataProvider*>(m_pMusicProvider.get())) {
        if (event == plat::DBT_DEVICEARRIVAL) music->OnDiscArrival(volume->drive);
        else music->OnDiscRemoval(volume->drive);
    }
    // A disc prompt of the movie library looks at its drive at once.
    if (auto* movies = dynamic_cast<CMoviesDataProvider*>(m_pMoviesProvider.get()); movies && movies->DiscPromptActive())
        movies->OnDiscPromptTick();
    return 0;
}

void CMainFrame::StartDiscWatcher() {
    if (!m_pDiscWatcher) m_pDiscWatcher = std::make_unique<plat::DiscWatcher>();
    const plat::WindowHandle frame = handle();
    m_pDiscWatcher->start([frame](const plat::DiscEvent& e) {
        plat::postTask(frame, [frame, e] {
            plat::DevBroadcastVolume volume;
            volume.drive = e.drive;
            plat::sendMessage(frame, plat::WM_DEVICECHANGE, e.arrival ? plat::DBT_DEVICEARRIVAL : plat::DBT_DEVICEREMOVECOMPLETE,
                              reinterpret_cast<plat::LParam>(&volume));
        });
    });
}

void CMainFrame::PrepareDiscDrive(const std::string& drive) {
    const int fd = ::open(drive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // The door lock taken and given back twice, then one read; the results do not matter.
    for (const int lock : {1, 0, 1, 0}) [[maybe_unused]] const int r = ::ioctl(fd, CDROM_LOCKDOOR, lock);
    char buffer[1024];
    [[maybe_unused]] const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
}
