// One thread waits on the udev monitor (block devices), an inotify watch of the device
// file's folder and a stop event; the virtual drives are also checked every half second,
// since their images may come and go in any folder.
#include "plat/input/discwatch.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/media/devices.h"

namespace plat {

// start() fills state on the caller's thread without reporting anything, then run() keeps it
// current on its own thread, with every change passing through set(). The lock guards state alone,
// because drives() may read it from another thread. The other fields are written before the thread
// starts or after it is joined, which is why they need no lock.
struct DiscWatcher::Impl {
    Handler handler;
    std::string deviceFile;
    bool systemDrives = true;
    std::thread thread;
    int stopFd = -1;
    int inotifyFd = -1;
    udev* ud = nullptr;
    udev_monitor* monitor = nullptr;
    mutable std::mutex lock;
    std::map<std::string, bool> state;     // drive -> has a disc
    std::map<std::string, bool> virtuals;  // the virtual drives' part of state
    std::atomic<bool> running{false};

    // A drive not yet in state counts as empty, so a new drive without a disc is recorded
    // silently, while one that arrives with a disc is a change. The handler is called after the
    // lock is released, so it may call drives() without a deadlock.
    void set(const std::string& drive, bool present, bool report) {
        bool changed = false;
        {
            std::lock_guard lk(lock);
            auto it = state.find(drive);
            const bool before = it != state.end() && it->second;
            state[drive] = present;
            changed = before != present;
        }
        if (changed && report && handler) handler(DiscEvent{present, drive});
    }

    // udev sets this property only while a disc is in the drive, so a missing value means an empty
    // drive.
    static bool hasMedia(udev_device* dev) {
        const char* media = udev_device_get_property_value(dev, "ID_CDROM_MEDIA");
        return media && std::strcmp(media, "1") == 0;
    }
    static bool isOptical(udev_device* dev) {
        const char* cd = udev_device_get_property_value(dev, "ID_CDROM");
        return cd && std::strcmp(cd, "1") == 0;
    }

    // Works out every virtual drive afresh and leaves it to set() to find what changed, so calling
    // it often costs no repeated events. A drive has a disc when its entry names an image and that
    // file exists.
    void checkVirtual(bool report) {
        std::map<std::string, bool> now;
        for (const DeviceEntry& e : readDeviceEntries(deviceFile)) {
            if (e.category != "cd") continue;
            const std::string path = trim(e.attribute("path"));
            if (path.empty()) continue;
            std::string image = trim(e.attribute("image"));
            // A relative image path is taken from the device file's folder: with
            // "/data/Devices.xml", "discs/a.iso" becomes "/data/discs/a.iso".
            if (!image.empty() && image[0] != '/') {
                const size_t slash = deviceFile.rfind('/');
                if (slash != std::string::npos) image = deviceFile.substr(0, slash + 1) + image;
            }
            now[path] = !image.empty() && fileExists(image);
        }
        // A drive whose entry went loses its disc.
        for (const auto& [drive, present] : virtuals)
            if (!now.count(drive) && present) now[drive] = false;
        for (const auto& [drive, present] : now) set(drive, present, report);
        virtuals = std::move(now);
    }

    void startUdev() {
        ud = udev_new();
        if (!ud) return;
        const bool daemon = fileExists("/run/udev/control");
        // The "udev" source carries events only after a running daemon has processed them. Without
        // a daemon it would stay silent, so the kernel's own events are used.
        monitor = udev_monitor_new_from_netlink(ud, daemon ? "udev" : "kernel");
        if (monitor) {
            udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", "disk");
            if (udev_monitor_enable_receiving(monitor) != 0) {
                udev_monitor_unref(monitor);
                monitor = nullptr;
            }
        }
        // The monitor is already receiving when the existing drives are listed, so a change made
        // in between waits in its queue until run() reads it.
        udev_enumerate* en = udev_enumerate_new(ud);
        if (!en) return;
        udev_enumerate_add_match_subsystem(en, "block");
        udev_enumerate_add_match_property(en, "ID_CDROM", "1");
        udev_enumerate_scan_devices(en);
        udev_list_entry* e;
        udev_list_entry_foreach(e, udev_enumerate_get_list_entry(en)) {
            udev_device* dev = udev_device_new_from_syspath(ud, udev_list_entry_get_name(e));
            if (!dev) continue;
            if (const char* node = udev_device_get_devnode(dev); node && isOptical(dev)) set(node, hasMedia(dev), false);
            udev_device_unref(dev);
        }
        udev_enumerate_unref(en);
    }

    void onMonitor() {
        while (udev_device* dev = udev_monitor_receive_device(monitor)) {
            const char* node = udev_device_get_devnode(dev);
            const char* action = udev_device_get_action(dev);
            if (node && isOptical(dev)) {
                // A removed drive is not erased: it stays in state as a drive without a disc, and
                // its loss is reported if it had one.
                if (action && std::strcmp(action, "remove") == 0) set(node, false, true);
                else set(node, hasMedia(dev), true);
            }
            udev_device_unref(dev);
        }
    }

    void run() {
        std::string folder = deviceFile;
        const size_t slash = folder.rfind('/');
        // The folder is watched rather than the file, since a file replaced by renaming a new one
        // over it would leave a watch on the old file behind.
        folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
        inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd >= 0)
            inotify_add_watch(inotifyFd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM);
        while (running.load()) {
            // poll() skips negative descriptors, so a missing monitor or a failed inotify setup
            // just leaves its slot idle.
            pollfd fds[3] = {{stopFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}, {monitor ? udev_monitor_get_fd(monitor) : -1, POLLIN, 0}};
            const int n = ::poll(fds, 3, 500);
            if (n < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) break;
            if (fds[1].revents & POLLIN) {
                char buf[4096];
                // The events' contents don't matter, as checkVirtual() reads the whole file again.
                // They must still be drained, or poll() would return at once every time.
                while (::read(inotifyFd, buf, sizeof buf) > 0) {
                }
            }
            if (monitor && (fds[2].revents & POLLIN)) onMonitor();
            checkVirtual(true);
        }
        if (inotifyFd >= 0) ::close(inotifyFd);
        inotifyFd = -1;
    }
};

DiscWatcher::DiscWatcher() : impl_(std::make_unique<Impl>()) {}

DiscWatcher::~DiscWatcher() { stop(); }

bool DiscWatcher::start(Handler handler, std::string deviceFile, bool systemDrives) {
    stop();
    Impl& im = *impl_;
    im.handler = std::move(handler);
    im.deviceFile = deviceFile.empty() ? deviceListPath() : std::move(deviceFile);
    im.systemDrives = systemDrives;
    {
        std::lock_guard lk(im.lock);
        im.state.clear();
    }
    im.virtuals.clear();
    im.stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (im.stopFd < 0) return false;
    if (systemDrives) im.startUdev();
    // The discs already present are taken in without events, before the thread exists; callers see
    // them through drives().
    im.checkVirtual(false);
    im.running = true;
    try {
        im.thread = std::thread([&im] { im.run(); });
    } catch (...) {
        im.running = false;
        return false;
    }
    return true;
}

// The thread is woken and joined before the descriptors it polls are closed. The handler must not
// call this, since the thread would then be joining itself. Each field is reset, so a second call,
// or one before any start(), does nothing.
void DiscWatcher::stop() {
    Impl& im = *impl_;
    if (im.thread.joinable()) {
        im.running = false;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(im.stopFd, &one, sizeof one);
        im.thread.join();
    }
    if (im.stopFd >= 0) ::close(im.stopFd);
    im.stopFd = -1;
    if (im.monitor) udev_monitor_unref(im.monitor);
    im.monitor = nullptr;
    if (im.ud) udev_unref(im.ud);
    im.ud = nullptr;
}

bool DiscWatcher::running() const { return impl_->running.load() && impl_->thread.joinable(); }

std::map<std::string, bool> DiscWatcher::drives() const {
    std::lock_guard lk(impl_->lock);
    return impl_->state;
}

}  // namespace plat
