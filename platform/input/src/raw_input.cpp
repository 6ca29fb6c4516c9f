// One reader thread waits on every open device, the udev monitor (hot-plug), an inotify
// watch for virtual devices' sockets and a stop event, and reads whichever is ready, so
// the inputs of one device reach the handler in the order the device sent them.
#include "plat/input/raw_input.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <linux/input.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/input/hid_descriptor.h"
#include "plat/media/devices.h"

namespace plat {

// Padded with zeros to a fixed width: 0x1A gives "RC0000001A".
std::string scancodeText(uint32_t scancode) { return strprintf("RC%08X", scancode); }

namespace {

enum class Kind { Hidraw, Evdev, VirtualHid, VirtualRc };

// Holds fd and evdev as plain values with no destructor, so moving a Device releases nothing.
// Whoever opens them must close them on failure until add() takes them over; after that remove()
// frees them. The descriptor is filled for the two HID kinds only, and evdev for Evdev only.
struct Device {
    Kind kind = Kind::Hidraw;
    std::string path;
    int fd = -1;
    HidDescriptor descriptor;
    libevdev* evdev = nullptr;
    std::string pending;  // a partial input_event record (virtual rc)
};

struct VirtualEntry {
    bool hid = false;
    std::string socket;
    std::string descriptorFile;
};

std::string resolveBeside(const std::string& folder, const std::string& p) {
    if (p.empty() || p[0] == '/') return p;
    return joinPath(folder, p);
}

} // namespace

// start() sets everything up on the caller's thread: startSystem() and readVirtualEntries() open
// the devices and hand them to add(). From then on run() alone changes the devices, and
// readDevice() turns their bytes into handler calls. After the thread has been joined, closeAll()
// releases what is left.
struct RawInputReader::Impl {
    RawInputOptions options;
    Handler handler;
    std::thread thread;
    int epfd = -1;
    int stopFd = -1;
    int inotifyFd = -1;
    udev* ud = nullptr;
    udev_monitor* monitor = nullptr;
    // Not recursive: remove(), isOpen() and removePath() lock it themselves, so none of them may
    // be called while it is held.
    mutable std::mutex m;  // guards devices' paths for openDevices()
    std::map<int, Device> devices;  // by fd
    std::vector<VirtualEntry> virtuals;
    std::map<int, std::string> watches;  // inotify watch -> folder

    void log(const std::string& text) {
        if (options.log) options.log(text);
        else std::fprintf(stderr, "plat_input: %s\n", text.c_str());
    }

    // A collection without input reports never matches, even if its usage was asked for, so a
    // device offering nothing else is not opened.
    bool wantsCollection(const HidCollection& c) const {
        if (c.inputReportLength == 0) return false;
        return std::any_of(options.hidUsages.begin(), options.hidUsages.end(),
                           [&](const HidUsage& u) { return u.usagePage == c.usagePage && u.usage == c.usage; });
    }
    bool wantsAny(const HidDescriptor& d) const {
        return std::any_of(d.collections.begin(), d.collections.end(), [&](const HidCollection& c) { return wantsCollection(c); });
    }
    bool isOpen(const std::string& path) const {
        std::lock_guard<std::mutex> g(m);
        for (auto& [fd, d] : devices)
            if (d.path == path) return true;
        return false;
    }

    // Takes over the device's fd and evdev, whether it succeeds or not: if epoll refuses the
    // descriptor, both are released here and the caller has nothing to clean up.
    void add(Device d) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = d.fd;
        if (epoll_ctl(epfd, EPOLL_CTL_ADD, d.fd, &ev) != 0) {
            log("cannot watch " + d.path + ": " + std::strerror(errno));
            if (d.evdev) libevdev_free(d.evdev);
            ::close(d.fd);
            return;
        }
        std::lock_guard<std::mutex> g(m);
        int fd = d.fd;
        devices.emplace(fd, std::move(d));
    }

    // The descriptor leaves epoll before it is closed, and evdev is freed separately because
    // libevdev does not own the descriptor it was given. An fd that is not in the map is left
    // open.
    void remove(int fd) {
        epoll_ctl(epfd, EPOLL_CTL_DEL, fd, nullptr);
        std::lock_guard<std::mutex> g(m);
        auto it = devices.find(fd);
        if (it == devices.end()) return;
        if (it->second.evdev) libevdev_free(it->second.evdev);
        ::close(fd);
        devices.erase(it);
    }

    void removePath(const std::string& path) {
        int found = -1;
        {
            std::lock_guard<std::mutex> g(m);
            for (auto& [fd, d] : devices)
                if (d.path == path) found = fd;
        }
        // Runs after the lock above has been released, because remove() takes the same mutex.
        if (found >= 0) remove(found);
    }

    // --- machine devices -------------------------------------------------------------

    void openHidraw(udev_device* dev) {
        const char* node = udev_device_get_devnode(dev);
        if (!node || isOpen(node)) return;
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr);
        if (!hid) return;
        // The descriptor comes from sysfs, so a device without a wanted collection is turned away
        // before its node is ever opened.
        auto rd = readFile(joinPath(udev_device_get_syspath(hid), "report_descriptor"));
        if (!rd) return;
        Device d;
        d.kind = Kind::Hidraw;
        d.path = node;
        d.descriptor = parseHidDescriptor(reinterpret_cast<const uint8_t*>(rd->data()), rd->size());
        if (!wantsAny(d.descriptor)) return;
        // Non-blocking, because readDevice() reads until the kernel reports EAGAIN; a blocking
        // read would hold up every other device and the stop event.
        d.fd = ::open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (d.fd < 0) {
            log(std::string("cannot open ") + node + ": " + std::strerror(errno));
            return;
        }
        add(std::move(d));
    }

    static bool isRemoteReceiver(udev_device* dev) {
        // Kernel receivers have an rc device among their parents. The LIRC daemon's device is made
        // through uinput and has none, so it is recognised by its input name.
        if (udev_device_get_parent_with_subsystem_devtype(dev, "rc", nullptr)) return true;
        udev_device* input = udev_device_get_parent_with_subsystem_devtype(dev, "input", nullptr);
        const char* name = input ? udev_device_get_sysattr_value(input, "name") : nullptr;
        return name && std::strcmp(name, "lircd-uinput") == 0;
    }

    void openEvdev(udev_device* dev) {
        const char* node = udev_device_get_devnode(dev);
        // The 16 characters compared are the whole prefix, so "/dev/input/event3" passes while
        // mouse and joystick nodes, and input devices without a node, do not.
        if (!node || std::strncmp(node, "/dev/input/event", 16) != 0 || isOpen(node)) return;
        if (!isRemoteReceiver(dev)) return;
        Device d;
        d.kind = Kind::Evdev;
        d.path = node;
        // Never grabbed: the desktop keeps its keys.
        d.fd = ::open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (d.fd < 0) {
            log(std::string("cannot open ") + node + ": " + std::strerror(errno));
            return;
        }
        if (libevdev_new_from_fd(d.fd, &d.evdev) != 0) {
            log(std::string("not an event device: ") + node);
            ::close(d.fd);
            return;
        }
        add(std::move(d));
    }

    // Used both for the first listing and for hot-plug, so the options decide in one place which
    // subsystems are opened: hidraw only if some usage was asked for, input only if scancodes are
    // wanted.
    void openUdevDevice(udev_device* dev) {
        const char* sub = udev_device_get_subsystem(dev);
        if (!sub) return;
        if (std::strcmp(sub, "hidraw") == 0 && !options.hidUsages.empty()) openHidraw(dev);
        else if (std::strcmp(sub, "input") == 0 && options.scancodes) openEvdev(dev);
    }

    void startSystem() {
        ud = udev_new();
        if (!ud) {
            log("no udev");
            return;
        }
        // Without a udev daemon (containers) the kernel's own events are all there is.
        const bool daemon = fileExists("/run/udev/control");
        monitor = udev_monitor_new_from_netlink(ud, daemon ? "udev" : "kernel");
        if (monitor) {
            udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr);
            udev_monitor_filter_add_match_subsystem_devtype(monitor, "input", nullptr);
            // Receiving starts before the existing devices are listed below, so nothing plugged in
            // meanwhile is lost. A device seen both ways is opened once, since isOpen() turns the
            // second attempt away.
            if (udev_monitor_enable_receiving(monitor) == 0) {
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.fd = udev_monitor_get_fd(monitor);
                epoll_ctl(epfd, EPOLL_CTL_ADD, ev.data.fd, &ev);
            } else {
                udev_monitor_unref(monitor);
                monitor = nullptr;
            }
        }
        if (!monitor) log("no device hot-plug events");
        udev_enumerate* en = udev_enumerate_new(ud);
        if (!en) return;
        udev_enumerate_add_match_subsystem(en, "hidraw");
        udev_enumerate_add_match_subsystem(en, "input");
        udev_enumerate_scan_devices(en);
        udev_list_entry* e;
        udev_list_entry_foreach(e, udev_enumerate_get_list_entry(en)) {
            udev_device* dev = udev_device_new_from_syspath(ud, udev_list_entry_get_name(e));
            if (!dev) continue;
            openUdevDevice(dev);
            udev_device_unref(dev);
        }
        udev_enumerate_unref(en);
    }

    void onMonitor() {
        while (udev_device* dev = udev_monitor_receive_device(monitor)) {
            const char* action = udev_device_get_action(dev);
            const char* node = udev_device_get_devnode(dev);
            // Other actions, such as "change", are ignored. On removal the node's path is enough
            // to find the device, whether or not its read has failed yet.
            if (action && std::strcmp(action, "remove") == 0) {
                if (node) removePath(node);
            } else if (action && std::strcmp(action, "add") == 0) {
                openUdevDevice(dev);
            }
            udev_device_unref(dev);
        }
    }

    // --- virtual devices ---------------------------------------------------------------

    void readVirtualEntries() {
        // Entries that the options rule out are dropped here, so virtuals holds only devices worth
        // connecting to, and later inotify events need no further check of the options.
        const std::string list = deviceListPath();
        const std::string folder = parentPath(list);
        for (const DeviceEntry& e : readDeviceEntries(list)) {
            VirtualEntry v;
            if (iequals(e.category, "hid")) {
                if (options.hidUsages.empty()) continue;
                v.hid = true;
                v.descriptorFile = resolveBeside(folder, e.attribute("descriptor"));
            } else if (iequals(e.category, "rc")) {
                if (!options.scancodes) continue;
            } else {
                continue;
            }
            v.socket = resolveBeside(folder, e.attribute("socket"));
            if (v.socket.empty()) continue;
            virtuals.push_back(std::move(v));
        }
        // Without virtual devices inotifyFd stays -1, which no epoll event carries, so run() never
        // takes that branch.
        if (virtuals.empty()) return;
        inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd >= 0) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = inotifyFd;
            epoll_ctl(epfd, EPOLL_CTL_ADD, inotifyFd, &ev);
            // Sockets often share a folder; the set gives each folder one watch. The watches are
            // in place before the first connection attempts below, so a socket that appears in
            // between still raises an event.
            std::set<std::string> folders;
            for (const VirtualEntry& v : virtuals) folders.insert(parentPath(v.socket));
            for (const std::string& f : folders) {
                int wd = inotify_add_watch(inotifyFd, f.c_str(), IN_CREATE | IN_MOVED_TO);
                if (wd >= 0) watches[wd] = f;
            }
        }
        for (const VirtualEntry& v : virtuals) openVirtual(v, true);
    }

    void openVirtual(const VirtualEntry& v, bool logFailure) {
        if (isOpen(v.socket)) return;
        Device d;
        d.kind = v.hid ? Kind::VirtualHid : Kind::VirtualRc;
        d.path = v.socket;
        if (v.hid) {
            auto rd = readFile(v.descriptorFile);
            if (!rd) {
                if (logFailure) log("cannot read the report descriptor " + v.descriptorFile);
                return;
            }
            d.descriptor = parseHidDescriptor(reinterpret_cast<const uint8_t*>(rd->data()), rd->size());
            if (!wantsAny(d.descriptor)) return;
        }
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path must fit together with its terminating zero: Linux has 108 bytes here, so 107
        // characters are the most that pass.
        if (v.socket.size() >= sizeof addr.sun_path) {
            if (logFailure) log("socket path too long: " + v.socket);
            return;
        }
        std::memcpy(addr.sun_path, v.socket.c_str(), v.socket.size() + 1);
        d.fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (d.fd < 0) return;
        if (::connect(d.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (logFailure) log("cannot open " + v.socket + ": " + std::strerror(errno));
            ::close(d.fd);
            return;
        }
        // The connection is made in blocking mode and only then switched, since the read loops
        // rely on EAGAIN to tell that the socket is empty.
        fcntl(d.fd, F_SETFL, fcntl(d.fd, F_GETFL) | O_NONBLOCK);
        add(std::move(d));
    }

    void onInotify() {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            ssize_t n = ::read(inotifyFd, buf, sizeof buf);
            if (n <= 0) break;
            // One read may return several events of different lengths, as each is followed by its
            // name. The offset is moved on before any check, so that continue always goes to the
            // next event.
            for (ssize_t off = 0; off < n;) {
                auto* e = reinterpret_cast<inotify_event*>(buf + off);
                off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                auto w = watches.find(e->wd);
                // Events without a name concern the watched folder itself, and an unknown watch
                // number has no folder to build a path from.
                if (w == watches.end() || e->len == 0) continue;
                const std::string path = joinPath(w->second, e->name);
                for (const VirtualEntry& v : virtuals) {
                    if (v.socket != path) continue;
                    // A new socket is a new device, even before the old one's end was read.
                    removePath(v.socket);
                    openVirtual(v, true);
                }
            }
        }
    }

    // --- reading -----------------------------------------------------------------------

    // Splits one input into reports, groups them by collection and hands each group on.
    void deliverHid(const Device& d, const uint8_t* p, size_t n) {
        const HidDescriptor& desc = d.descriptor;
        std::map<int, std::vector<std::vector<uint8_t>>> groups;
        size_t pos = 0;
        while (pos < n) {
            // The first byte picks the length. If id 1 has 3 bytes and id 2 has 2, the input 01 A0
            // B0 02 C0 is cut into 01 A0 B0 and 02 C0.
            uint8_t id = desc.usesReportIds ? p[pos] : 0;
            size_t len = desc.reportLength(id);
            // An unknown id gives no length to go on with, so the rest of the input is taken as
            // one report, which then has no owner and is dropped. A report cut short is also
            // limited to the bytes present and is padded later. Either way pos advances, so the
            // loop ends.
            if (len == 0 || len > n - pos) len = n - pos;
            std::vector<uint8_t> report;
            // The device sent no id byte, so the 00 is added here and brings the report to the
            // collection's input report length.
            if (!desc.usesReportIds) report.push_back(0);
            report.insert(report.end(), p + pos, p + pos + len);
            pos += len;
            int c = desc.collectionOf(id);
            if (c < 0 || !wantsCollection(desc.collections[c])) continue;
            groups[c].push_back(std::move(report));
        }
        // One handler call per collection, in the order of the descriptor, with the reports of
        // each in the order they arrived.
        for (auto& [c, reports] : groups) {
            const HidCollection& col = desc.collections[c];
            size_t size = col.inputReportLength;
            for (const auto& r : reports) size = std::max(size, r.size());
            RawInput in;
            in.type = RawInput::Type::Hid;
            in.device = d.path;
            in.usagePage = col.usagePage;
            in.usage = col.usage;
            in.reportSize = static_cast<uint32_t>(size);
            in.reportCount = static_cast<uint32_t>(reports.size());
            for (auto& r : reports) {
                // All reports of a group get the same size, so a handler can step through data by
                // reportSize. Reports of 3 and 4 bytes in a collection of length 4 give reportSize
                // 4, reportCount 2 and 8 bytes of data.
                r.resize(size, 0);
                in.data.insert(in.data.end(), r.begin(), r.end());
            }
            handler(std::move(in));
        }
    }

    void deliverEvent(const Device& d, const input_event& e) {
        // Key and synchronisation events of the same button press are passed over; only the raw
        // scancode counts.
        if (e.type != EV_MSC || e.code != MSC_SCAN) return;
        RawInput in;
        in.type = RawInput::Type::Scancode;
        in.device = d.path;
        in.scancode = static_cast<uint32_t>(e.value);
        handler(std::move(in));
    }

    // False when the device has gone.
    bool readDevice(Device& d) {
        // Each case reads until nothing is left, so one wake-up may lead to many handler calls.
        // Running dry (EAGAIN) means the device is still there; end of file or another error means
        // it has gone, and run() then removes it.
        switch (d.kind) {
        case Kind::Hidraw:
        case Kind::VirtualHid: {
            uint8_t buf[16384];
            for (;;) {
                ssize_t n = d.kind == Kind::Hidraw ? ::read(d.fd, buf, sizeof buf) : ::recv(d.fd, buf, sizeof buf, 0);
                if (n > 0) {
                    deliverHid(d, buf, static_cast<size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            }
        }
        case Kind::VirtualRc: {
            char buf[sizeof(input_event) * 64];
            for (;;) {
                ssize_t n = ::recv(d.fd, buf, sizeof buf, 0);
                if (n > 0) {
                    d.pending.append(buf, static_cast<size_t>(n));
                    size_t used = 0;
                    // Only whole records are used and the rest waits for the next packet. With
                    // records of 24 bytes, a packet of 40 delivers one event and keeps 16 bytes,
                    // which the next 8 complete.
                    while (d.pending.size() - used >= sizeof(input_event)) {
                        input_event e;
                        // Copied out, because the bytes in the string need not be aligned for an
                        // input_event.
                        std::memcpy(&e, d.pending.data() + used, sizeof e);
                        used += sizeof e;
                        deliverEvent(d, e);
                    }
                    d.pending.erase(0, used);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            }
        }
        case Kind::Evdev: {
            input_event e;
            unsigned flag = LIBEVDEV_READ_FLAG_NORMAL;
            for (;;) {
                int rc = libevdev_next_event(d.evdev, flag, &e);
                // libevdev returns this when the kernel dropped events. Reading goes on in sync
                // mode, which yields the differences in the device's state, until -EAGAIN ends it;
                // then the flag goes back to normal and reading continues. In normal mode -EAGAIN
                // means that no event is waiting.
                if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                    flag = LIBEVDEV_READ_FLAG_SYNC;
                    deliverEvent(d, e);
                } else if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
                    deliverEvent(d, e);
                } else if (rc == -EAGAIN) {
                    if (flag == LIBEVDEV_READ_FLAG_SYNC) {
                        flag = LIBEVDEV_READ_FLAG_NORMAL;
                        continue;
                    }
                    return true;
                } else if (rc == -EINTR) {
                    continue;
                } else {
                    return false;
                }
            }
        }
        }
        return false;
    }

    void run() {
        epoll_event events[16];
        for (;;) {
            int n = epoll_wait(epfd, events, 16, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                log(std::string("reader stops: ") + std::strerror(errno));
                return;
            }
            for (int i = 0; i < n; ++i) {
                int fd = events[i].data.fd;
                // Returns without handling the rest of the batch. The stop event is never read, so
                // it stays signalled until the thread has seen it.
                if (fd == stopFd) return;
                if (monitor && fd == udev_monitor_get_fd(monitor)) {
                    onMonitor();
                    continue;
                }
                if (fd == inotifyFd) {
                    onInotify();
                    continue;
                }
                // An earlier event of the same batch may have removed this device, for instance a
                // udev "remove", so a descriptor that is no longer found is skipped. The lookup
                // takes no lock, since other threads only read the map.
                auto it = devices.find(fd);  // only this thread changes the map
                if (it == devices.end()) continue;
                bool alive = readDevice(it->second);
                // The hang-up is looked at after reading, so that what the device sent before it
                // closed still reaches the handler.
                if (!alive || (events[i].events & (EPOLLHUP | EPOLLERR))) remove(fd);
            }
        }
    }

    // Must run only when the reader thread is not running, as it closes descriptors that thread
    // waits on. It also copes with a start() that got only halfway, since descriptors that were
    // not opened are -1.
    void closeAll() {
        std::vector<int> fds;
        {
            std::lock_guard<std::mutex> g(m);
            // The descriptors are copied first, because remove() locks the mutex again and erases
            // from the map being walked. epfd is closed last, as remove() still uses it.
            for (auto& [fd, d] : devices) fds.push_back(fd);
        }
        for (int fd : fds) remove(fd);
        if (monitor) udev_monitor_unref(monitor);
        monitor = nullptr;
        if (ud) udev_unref(ud);
        ud = nullptr;
        if (inotifyFd >= 0) ::close(inotifyFd);
        inotifyFd = -1;
        watches.clear();
        virtuals.clear();
        if (stopFd >= 0) ::close(stopFd);
        stopFd = -1;
        if (epfd >= 0) ::close(epfd);
        epfd = -1;
    }
};

RawInputReader::RawInputReader() = default;
RawInputReader::~RawInputReader() { stop(); }

bool RawInputReader::start(const RawInputOptions& options, Handler handler) {
    // Ends an earlier run first; the new Impl then begins with no devices, watches or descriptors
    // left from it.
    stop();
    impl_ = std::make_unique<Impl>();
    Impl& im = *impl_;
    im.options = options;
    im.handler = std::move(handler);
    im.epfd = epoll_create1(EPOLL_CLOEXEC);
    im.stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (im.epfd < 0 || im.stopFd < 0) {
        im.closeAll();
        impl_.reset();
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = im.stopFd;
    epoll_ctl(im.epfd, EPOLL_CTL_ADD, im.stopFd, &ev);
    if (options.systemDevices) im.startSystem();
    im.readVirtualEntries();
    try {
        // Started last, so the setup above needs no protection from the reader. Input that arrived
        // meanwhile is not lost: epoll reports a descriptor as long as it has unread data.
        im.thread = std::thread([&im] { im.run(); });
    } catch (...) {
        im.closeAll();
        impl_.reset();
        return false;
    }
    return true;
}

// Joining before closeAll() is what guarantees that no handler call is under way afterwards. It
// must therefore not be called from the handler, which runs on the very thread being joined.
// Without a running reader it does nothing.
void RawInputReader::stop() {
    if (!impl_) return;
    uint64_t one = 1;
    if (::write(impl_->stopFd, &one, sizeof one) < 0) {
        // The event counter cannot overflow here; a failed write leaves nothing to undo.
    }
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->closeAll();
    impl_.reset();
}

// impl_ is kept only from a successful start() until stop(), as a failed start() clears it again.
bool RawInputReader::running() const { return impl_ != nullptr; }

std::vector<std::string> RawInputReader::openDevices() const {
    std::vector<std::string> out;
    if (!impl_) return out;
    // Keeps the map still while the reader thread may be adding or removing devices. The mutex
    // lives inside impl_ and does not cover that pointer, so calls must not overlap with start()
    // or stop().
    std::lock_guard<std::mutex> g(impl_->m);
    for (auto& [fd, d] : impl_->devices) out.push_back(d.path);
    return out;
}

} // namespace plat
