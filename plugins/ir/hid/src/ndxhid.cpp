// NDXHID: code texts from HID remote controls and kernel IR receivers.
//
// The input layer's reader thread hands each input to the thread that called Init,
// queued for the hidden NDXGenHIDClass window, so that tasks still queued die with the
// window at Term. There the window turns it into text, writes the host's record and posts
// the host's message: only that thread writes the record while receiving. While this
// process learns, the window passes inputs to the learning thread, which writes the
// record under the module lock for as long as it holds it.
//
// The per-user shared block names the process that is learning. While another live
// process learns, this one delivers nothing; the learner reads the devices itself.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "irplugin.h"
#include "plat/base/process.h"
#include "plat/base/sync.h"
#include "plat/base/text.h"
#include "plat/input/raw_input.h"
#include "plat/ui/loop.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"

#define NDX_EXPORT extern "C" __attribute__((visibility("default")))

NDX_EXPORT int64_t WndProc(int32_t window, uint32_t message, uint64_t wParam, int64_t lParam);

namespace {

constexpr const char* kSharedName = "Local\\NDXGenHIDShared";
constexpr int kLearnStartMs = 1000;
constexpr int kLearnStopMs = 3000;
constexpr int kLearnPollMs = 100;
// Longest text the record holds (its terminator takes the last byte), in whole bytes.
constexpr size_t kMaxTextChars = ((kIRTextSize - 1) / 2) * 2;

// The block every process with the plug-in shares.
struct SharedSection {
    int32_t window;       // the newest hidden window
    int32_t learnerPid;   // process whose learning thread runs; 0 = none
};

class HidWindow : public plat::Window {
public:
    plat::LResult windowProc(plat::MessageId msg, plat::WParam w, plat::LParam l) override {
        return WndProc(handle(), msg, w, l);
    }
};

std::mutex g_lock;  // the host fields and the record pointer
plat::WindowHandle g_hostWindow = plat::kNoWindow;
uint32_t g_hostMessage = 0;
uint64_t g_hostValue = 0;
_CIRSignalRec* g_record = nullptr;

std::unique_ptr<HidWindow> g_window;
std::atomic<plat::WindowHandle> g_windowHandle{plat::kNoWindow};
std::unique_ptr<plat::RawInputReader> g_reader;
plat::SharedMemory g_shared;

std::thread g_learnThread;
std::atomic<plat::ThreadId> g_learnThreadId{0};
std::shared_ptr<plat::Event> g_learnEnded;

SharedSection* shared() {
    return g_shared.isOpen() ? static_cast<SharedSection*>(g_shared.data()) : nullptr;
}

int32_t learnerPid() {
    SharedSection* s = shared();
    return s ? std::atomic_ref<int32_t>(s->learnerPid).load() : 0;
}

bool anotherProcessLearns() {
    int32_t pid = learnerPid();
    return pid != 0 && pid != plat::currentProcessId() && plat::processAlive(pid);
}

void emptyRecord(_CIRSignalRec* r) {
    if (!r) return;
    r->iDataLen = 0;
    r->iTextLen = 0;
    if (r->pText) r->pText[0] = '\0';
}

// Each report of more than one byte whose bytes after its id are not all zero, every
// byte as two upper-case hex digits; reports of one input are joined.
std::string inputText(const plat::RawInput& in) {
    if (in.type == plat::RawInput::Type::Scancode) return plat::scancodeText(in.scancode);
    std::string text;
    static const char* digits = "0123456789ABCDEF";
    const size_t size = in.reportSize;
    for (uint32_t i = 0; size > 1 && i < in.reportCount && (i + 1) * size <= in.data.size(); ++i) {
        const uint8_t* r = in.data.data() + i * size;
        bool any = false;
        for (size_t k = 1; k < size && !any; ++k) any = r[k] != 0;
        if (!any) continue;
        for (size_t k = 0; k < size; ++k) {
            if (text.size() + 2 > kMaxTextChars) return text;
            text += digits[r[k] >> 4];
            text += digits[r[k] & 15];
        }
    }
    return text;
}

// Writes the text into the record and posts the host's message when a host window is set.
void deliver(const std::string& text) {
    if (text.empty()) return;
    std::lock_guard<std::mutex> g(g_lock);
    if (g_record && g_record->pText) {
        std::memcpy(g_record->pText, text.c_str(), text.size() + 1);
        g_record->iTextLen = static_cast<int32_t>(text.size() + 1);
    }
    if (g_hostWindow != plat::kNoWindow)
        plat::postMessage(g_hostWindow, g_hostMessage, g_hostValue, reinterpret_cast<plat::LParam>(g_record));
}

// Reader thread: nothing while another process learns; otherwise on to the window's thread.
void onRawInput(plat::RawInput&& in) {
    if (anotherProcessLearns()) return;
    auto input = std::make_shared<plat::RawInput>(std::move(in));
    plat::WindowHandle w = g_windowHandle.load();
    if (w == plat::kNoWindow) return;
    plat::postTask(w, [w, input] {
        plat::sendMessage(w, plat::WM_INPUT, 0, reinterpret_cast<plat::LParam>(input.get()));
    });
}

void stopLearning() {
    if (g_learnThread.joinable()) {
        plat::ThreadId tid = g_learnThreadId.load();
        if (tid) plat::postThreadTask(tid, [] { plat::postQuitMessage(0); });
        if (g_learnEnded->wait(kLearnStopMs)) g_learnThread.join();
        else g_learnThread.detach();  // it no longer holds the record (below)
        g_learnThreadId = 0;
        if (SharedSection* s = shared()) {
            int32_t me = plat::currentProcessId();
            std::atomic_ref<int32_t>(s->learnerPid).compare_exchange_strong(me, 0);
        }
    }
    std::lock_guard<std::mutex> g(g_lock);
    g_record = nullptr;
}

void closeAll() {
    if (g_reader) g_reader->stop();
    g_reader.reset();
    stopLearning();
    g_windowHandle = plat::kNoWindow;
    if (g_window) g_window->destroy();
    g_window.reset();
    g_shared.close();
}

// A host that unloads the plug-in without Term must not leave a thread behind that runs
// code which is gone.
struct UnloadGuard {
    ~UnloadGuard() {
        if (g_reader) g_reader->stop();
        if (g_learnThread.joinable()) {
            if (plat::ThreadId tid = g_learnThreadId.load()) plat::postThreadTask(tid, [] { plat::postQuitMessage(0); });
            if (g_learnEnded->wait(kLearnStopMs)) g_learnThread.join();
            else g_learnThread.detach();
        }
    }
} g_unloadGuard;

} // namespace

NDX_EXPORT int64_t WndProc(int32_t window, uint32_t message, uint64_t wParam, int64_t lParam) {
    plat::Window* w = plat::Window::fromHandle(window);
    if (message != plat::WM_INPUT) return w ? w->defaultProc(message, wParam, lParam) : 0;
    const auto* in = reinterpret_cast<const plat::RawInput*>(lParam);
    if (!in) return 0;
    if (plat::ThreadId tid = g_learnThreadId.load()) {
        auto copy = std::make_shared<plat::RawInput>(*in);
        plat::postThreadTask(tid, [copy] { deliver(inputText(*copy)); });
        return 0;
    }
    deliver(inputText(*in));
    return 0;
}

NDX_EXPORT uint8_t GetIRPluginInfo(char* id, int idLimit, char* description, int descriptionLimit) {
    ir::copyInfoText(id, idLimit, "GENHID");
    ir::copyInfoText(description, descriptionLimit, "General HID Remotes");
    return 1;
}

NDX_EXPORT uint8_t Config(char*, char*, char*, char*, char*, char*) { return 1; }

NDX_EXPORT uint8_t Init(const char*, const char*, const char*, const char*, const char*, const char*) {
    closeAll();  // a second Init replaces what the first opened
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_hostWindow = plat::kNoWindow;
        g_hostMessage = 0;
        g_hostValue = 0;
        g_record = nullptr;
    }
    g_window = std::make_unique<HidWindow>();
    plat::CreateParams p;
    p.className = "NDXGenHIDClass";
    p.style = plat::WS_OVERLAPPEDWINDOW;
    if (g_window->create(p)) {
        g_window->show(plat::SW_HIDE);
        g_windowHandle = g_window->handle();
    }
    if (g_shared.create(kSharedName, sizeof(SharedSection)))
        std::atomic_ref<int32_t>(shared()->window).store(g_windowHandle.load());

    plat::RawInputOptions o;
    o.hidUsages = {{0xFFBC, 0x88}, {0x0C, 0x01}};
    o.scancodes = true;
    g_reader = std::make_unique<plat::RawInputReader>();
    g_reader->start(o, onRawInput);
    return 1;
}

NDX_EXPORT uint8_t StartReceivingSignal(int32_t window, uint64_t value, uint32_t message, _CIRSignalRec* record) {
    std::lock_guard<std::mutex> g(g_lock);
    g_hostWindow = window;
    g_hostValue = value;
    g_hostMessage = message;
    g_record = record;
    emptyRecord(record);
    return 1;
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
    auto started = std::make_shared<plat::Event>(true);
    auto ended = std::make_shared<plat::Event>(true);
    g_learnEnded = ended;
    try {
        g_learnThread = std::thread([started, ended] {
            plat::ensureMessageQueue();
            g_learnThreadId = plat::currentThreadId();
            started->set();
            plat::runMessageLoop();
            g_learnThreadId = 0;
            ended->set();
        });
    } catch (...) {
        return 0;
    }
    if (!started->wait(kLearnStartMs)) {
        g_learnThread.detach();
        return 0;
    }
    if (SharedSection* s = shared()) std::atomic_ref<int32_t>(s->learnerPid).store(plat::currentProcessId());
    return 1;
}

NDX_EXPORT uint8_t IsLearningSignal() {
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_record || g_record->iTextLen != 0) return 0;
    }
    if (!g_learnThread.joinable() || g_learnEnded->wait(kLearnPollMs)) return 0;
    std::lock_guard<std::mutex> g(g_lock);
    return g_record && g_record->iTextLen == 0 ? 1 : 0;
}

NDX_EXPORT uint8_t StopLearningSignal() {
    stopLearning();
    return 1;
}

NDX_EXPORT uint8_t SendSignal(_CIRSignalRec*, int) { return 0; }

NDX_EXPORT uint8_t Term() {
    closeAll();
    return 1;
}
