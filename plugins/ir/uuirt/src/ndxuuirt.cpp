// NDXUUIRT: receives, learns and sends codes through the USB-UIRT driver library, which
// is bound by name at Init.
//
// Driver callbacks run on the driver's threads; they hand each code to the thread that
// called Init, queued for a hidden window of the plug-in (so queued codes die with it at
// Term), and only there is the record written and the host's message posted. The learning
// thread writes the learned data under the module lock while it still holds the record;
// StopLearningSignal takes the record away under that lock and waits for the thread.
#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "irplugin.h"
#include "plat/base/process.h"
#include "plat/base/sync.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "uuirtdrv.h"

#define NDX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kLearnStopMs = 3000;
constexpr int kLearnPollMs = 100;
constexpr int kDefaultAckMs = 5000;
constexpr int kLearnBufferSize = 2048;

struct Driver {
    plat::Library lib;
    PFN_UUIRTOpen open = nullptr;
    PFN_UUIRTClose close = nullptr;
    PFN_UUIRTGetDrvInfo getDrvInfo = nullptr;
    PFN_UUIRTGetUUIRTInfo getInfo = nullptr;
    PFN_UUIRTGetUUIRTConfig getConfig = nullptr;
    PFN_UUIRTSetUUIRTConfig setConfig = nullptr;
    PFN_UUIRTSetReceiveCallback setReceiveCallback = nullptr;
    PFN_UUIRTTransmitIR transmit = nullptr;
    PFN_UUIRTLearnIR learn = nullptr;
};

std::unique_ptr<Driver> g_driver;
std::atomic<HUUHANDLE> g_device{nullptr};  // UUIRT_INVALID_HANDLE: opening failed

std::mutex g_lock;  // host fields and the record pointer
plat::WindowHandle g_hostWindow = plat::kNoWindow;
uint32_t g_hostMessage = 0;
uint64_t g_hostValue = 0;
_CIRSignalRec* g_record = nullptr;

std::unique_ptr<plat::Window> g_window;  // receives the codes on the Init thread
std::atomic<plat::WindowHandle> g_windowHandle{plat::kNoWindow};

std::thread g_learnThread;
std::shared_ptr<plat::Event> g_learnEnded;
int32_t g_abort = 0;  // read by the driver while it learns
int g_learnFormat = 0;
char g_learnBuffer[kLearnBufferSize];

void setAbort(int32_t v) { __atomic_store_n(&g_abort, v, __ATOMIC_RELEASE); }
bool aborted() { return __atomic_load_n(&g_abort, __ATOMIC_ACQUIRE) != 0; }

int ackLimitMs() {
    // Hosts keep the driver's five seconds; tests shorten the wait.
    const char* v = std::getenv("NDX_UUIRT_ACK_MS");
    int ms = v ? std::atoi(v) : 0;
    return ms > 0 ? ms : kDefaultAckMs;
}

// The stage's lib/ folder, two levels above Plugins/IR where this library lies.
std::string stageDriverPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&stageDriverPath), &info) || !info.dli_fname) return {};
    std::string self = info.dli_fname;
    size_t cut = self.size();
    for (int up = 0; up < 3 && cut != std::string::npos; ++up) cut = self.rfind('/', cut - 1);
    return cut == std::string::npos ? std::string() : self.substr(0, cut) + "/lib/libuuirtdrv.so";
}

void emptyRecord(_CIRSignalRec* r) {
    if (!r) return;
    r->iDataLen = 0;
    r->iTextLen = 0;
    if (r->pText) r->pText[0] = '\0';
}

// On the Init thread: the record and the host's message.
void deliver(const std::string& text) {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_record && g_record->pText) {
        size_t n = std::min<size_t>(text.size(), kIRTextSize - 1);
        std::memcpy(g_record->pText, text.data(), n);
        g_record->pText[n] = '\0';
        g_record->iTextLen = static_cast<int32_t>(n + 1);
    }
    if (g_hostWindow != plat::kNoWindow)
        plat::postMessage(g_hostWindow, g_hostMessage, g_hostValue, reinterpret_cast<plat::LParam>(g_record));
}

// Driver thread.
void onReceive(char* code, void*) {
    if (!code) return;
    plat::WindowHandle w = g_windowHandle.load();
    if (w == plat::kNoWindow) return;
    plat::postTask(w, [text = std::string(code)] { deliver(text); });
}

void onProgress(unsigned int, unsigned int, unsigned long, void*) {}

void learnThread(std::shared_ptr<plat::Event> ended) {
    HUUHANDLE dev = g_device.load();
    if (g_driver && dev && dev != UUIRT_INVALID_HANDLE &&
        g_driver->learn(dev, g_learnFormat, g_learnBuffer, onProgress, nullptr, &g_abort, 0, nullptr, nullptr) &&
        !aborted()) {
        bool holding;
        {
            std::lock_guard<std::mutex> g(g_lock);
            holding = g_record && g_record->pData;
            if (holding) {
                size_t n = strnlen(g_learnBuffer, kLearnBufferSize - 1);
                n = std::min<size_t>(n, kIRDataSize - 5);
                uint32_t format = static_cast<uint8_t>(g_learnFormat);
                for (int i = 0; i < 4; ++i) g_record->pData[i] = static_cast<uint8_t>(format >> (8 * i));
                std::memcpy(g_record->pData + 4, g_learnBuffer, n);
                g_record->pData[4 + n] = 0;
                g_record->iDataLen = static_cast<int32_t>(4 + n + 1);
            }
        }
        // Learning ends once the button has also been received as a code text.
        while (holding && !aborted()) {
            {
                std::lock_guard<std::mutex> g(g_lock);
                if (!g_record || g_record->iTextLen != 0) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ended->set();
}

void stopLearning() {
    setAbort(1);
    if (g_learnThread.joinable()) {
        if (g_learnEnded->wait(kLearnStopMs)) g_learnThread.join();
        else g_learnThread.detach();  // no longer holds the record (below)
    }
    std::lock_guard<std::mutex> g(g_lock);
    g_record = nullptr;
}

void unbind() {
    stopLearning();
    HUUHANDLE dev = g_device.exchange(nullptr);
    if (g_driver && dev && dev != UUIRT_INVALID_HANDLE) g_driver->close(dev);
    g_driver.reset();
    g_windowHandle = plat::kNoWindow;
    if (g_window) g_window->destroy();
    g_window.reset();
}

struct UnloadGuard {
    ~UnloadGuard() {
        setAbort(1);
        HUUHANDLE dev = g_device.exchange(nullptr);
        if (g_driver && dev && dev != UUIRT_INVALID_HANDLE) g_driver->close(dev);
        if (g_learnThread.joinable()) {
            if (g_learnEnded->wait(kLearnStopMs)) g_learnThread.join();
            else g_learnThread.detach();
        }
    }
} g_unloadGuard;

} // namespace

NDX_EXPORT uint8_t GetIRPluginInfo(char* id, int idLimit, char* description, int descriptionLimit) {
    ir::copyInfoText(id, idLimit, "USB-UIRT");
    ir::copyInfoText(description, descriptionLimit, "USB-UIRT IR Receiver/Transmitter");
    return 1;
}

NDX_EXPORT uint8_t Config(char*, char*, char*, char*, char*, char*) { return 1; }

NDX_EXPORT uint8_t Init(const char*, const char*, const char*, const char*, const char*, const char*) {
    unbind();
    auto d = std::make_unique<Driver>();
    const char* name = std::getenv("NDX_UUIRT_DRIVER");  // another driver build, for set-ups and tests
    if (name && *name) {
        if (!d->lib.load(name)) return 0;
    } else if (!d->lib.load(stageDriverPath()) && !d->lib.load("libuuirtdrv.so")) {
        return 0;
    }
    auto& l = d->lib;
    d->open = l.function<PFN_UUIRTOpen>("UUIRTOpen");
    d->close = l.function<PFN_UUIRTClose>("UUIRTClose");
    d->getDrvInfo = l.function<PFN_UUIRTGetDrvInfo>("UUIRTGetDrvInfo");
    d->getInfo = l.function<PFN_UUIRTGetUUIRTInfo>("UUIRTGetUUIRTInfo");
    d->getConfig = l.function<PFN_UUIRTGetUUIRTConfig>("UUIRTGetUUIRTConfig");
    d->setConfig = l.function<PFN_UUIRTSetUUIRTConfig>("UUIRTSetUUIRTConfig");
    d->setReceiveCallback = l.function<PFN_UUIRTSetReceiveCallback>("UUIRTSetReceiveCallback");
    d->transmit = l.function<PFN_UUIRTTransmitIR>("UUIRTTransmitIR");
    d->learn = l.function<PFN_UUIRTLearnIR>("UUIRTLearnIR");
    if (!d->open || !d->close || !d->getDrvInfo || !d->getInfo || !d->getConfig || !d->setConfig ||
        !d->setReceiveCallback || !d->transmit || !d->learn)
        return 0;  // the library unloads with d
    HUUHANDLE dev = d->open();
    if (dev == UUIRT_INVALID_HANDLE || !dev) return 0;

    auto w = std::make_unique<plat::Window>();
    if (!w->create(plat::CreateParams{})) {
        d->close(dev);
        return 0;
    }
    g_window = std::move(w);
    g_windowHandle = g_window->handle();
    g_driver = std::move(d);
    g_device = dev;
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_hostWindow = plat::kNoWindow;
        g_hostMessage = 0;
        g_hostValue = 0;
        g_record = nullptr;
    }
    g_driver->setReceiveCallback(dev, onReceive, nullptr);
    return 1;
}

NDX_EXPORT uint8_t StartReceivingSignal(int32_t window, uint64_t value, uint32_t message, _CIRSignalRec* record) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_hostWindow = window;
        g_hostValue = value;
        g_hostMessage = message;
        g_record = record;
    }
    HUUHANDLE dev = g_device.load();
    if (!g_driver || !dev || dev == UUIRT_INVALID_HANDLE) return 0;
    return g_driver->setReceiveCallback(dev, onReceive, nullptr) ? 1 : 0;
}

NDX_EXPORT uint8_t LearnSignal(int32_t, uint64_t, uint32_t, _CIRSignalRec* record) {
    stopLearning();
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_record = record;
        emptyRecord(record);
        g_hostWindow = plat::kNoWindow;
        g_hostMessage = 0;
        g_hostValue = 0;
    }
    setAbort(0);
    g_learnFormat = 0;
    g_learnBuffer[0] = '\0';
    auto ended = std::make_shared<plat::Event>(true);
    g_learnEnded = ended;
    try {
        g_learnThread = std::thread(learnThread, ended);
    } catch (...) {
        return 0;
    }
    return 1;
}

NDX_EXPORT uint8_t IsLearningSignal() {
    if (!g_learnThread.joinable()) return 0;
    return g_learnEnded->wait(kLearnPollMs) ? 0 : 1;
}

NDX_EXPORT uint8_t StopLearningSignal() {
    stopLearning();
    return 1;
}

NDX_EXPORT uint8_t SendSignal(_CIRSignalRec* record, int repeatCount) {
    HUUHANDLE dev = g_device.load();
    if (!record || !record->pData || !g_driver || !dev || dev == UUIRT_INVALID_HANDLE) return 0;
    // The data comes from a user-editable device file: format word, then a code text that
    // must end within the data.
    const int32_t len = record->iDataLen;
    if (len < 5 || len > kIRDataSize) return 0;
    const uint8_t* p = record->pData;
    if (!std::memchr(p + 4, 0, static_cast<size_t>(len - 4))) return 0;
    const int format = static_cast<int>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    const char* code = reinterpret_cast<const char*>(p + 4);

    // An event of this send only: nobody else can set or take its acknowledgement.
    int ack = eventfd(0, EFD_CLOEXEC);
    if (ack < 0) return 0;
    bool ok = false;
    if (g_driver->transmit(dev, code, format, repeatCount, 0, ack, nullptr, nullptr)) {
        pollfd pf{ack, POLLIN, 0};
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ackLimitMs());
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            int r = ::poll(&pf, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            if (r > 0) {
                ok = true;
                break;
            }
            if (r == 0 || errno != EINTR) break;
        }
    }
    ::close(ack);
    return ok ? 1 : 0;
}

NDX_EXPORT uint8_t Term() {
    unbind();
    return 1;
}
