// Remote children: the shared surface, its writer (the child's process) and its reader
// (the parent's process).
//
// Surface "ndx-rchild-<child>-<generation>": a header, then two frame buffers of
// `capacity` bytes each (32-bit B, G, R, X rows, top-down). The writer fills the buffer
// that is not `front`, then makes it `front` and raises `sequence`; the reader marks the
// buffer it paints from in `reading`, so the writer never overwrites a frame being painted.
// Geometry is published under a sequence lock. A new generation (a new name) is made when
// the frames outgrow the buffers or the parent changes.
#include "remote_child.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>

#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <cstring>
#include <string>
#include <thread>

#include "internal.h"
#include "plat/gfx/image.h"
#include "plat/base/time.h"
#include "plat/gfx/qt.h"
#include "plat/ui/paintwait.h"

namespace plat::detail {

namespace {

constexpr uint32_t kSurfaceMagic = 0x5352444E;  // "NDRS"
constexpr uint32_t kSurfaceVersion = 1;
constexpr size_t kHeaderSize = 256;
constexpr int kReaderWaitMs = 40;
constexpr int64_t kPendingLimitMs = 500;

struct SurfaceHeader {
    uint32_t magic;
    uint32_t version;
    int32_t pid;
    uint32_t capacity;  // bytes per buffer
    std::atomic<uint32_t> geomSeq;  // odd while the geometry is written
    int32_t left, top, right, bottom;
    uint32_t visible;
    std::atomic<uint32_t> front;
    std::atomic<uint64_t> sequence;  // 0: no frame yet
    int32_t frameWidth[2];
    int32_t frameHeight[2];
    std::atomic<uint32_t> reading[2];
    std::atomic<uint32_t> noticePending;
};
static_assert(sizeof(SurfaceHeader) <= kHeaderSize);
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

// The reading marks are futex words of the shared surface (shared, not process-private,
// futexes): the writer sleeps on a mark until the reader clears it and wakes it.
void waitWhileReading(std::atomic<uint32_t>* word, int64_t ms) {
    timespec limit{time_t(ms / 1000), long(ms % 1000) * 1'000'000};
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, 1u, &limit, nullptr, 0);
}
void clearReading(std::atomic<uint32_t>* word) {
    word->store(0);
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

SurfaceHeader* headerOf(const SharedMemory& m) {
    if (!m.isOpen() || m.size() < kHeaderSize) return nullptr;
    return static_cast<SurfaceHeader*>(m.data());
}
uint8_t* bufferOf(const SharedMemory& m, uint32_t index) {
    return static_cast<uint8_t*>(m.data()) + kHeaderSize + size_t(index) * headerOf(m)->capacity;
}

std::string surfaceName(WindowHandle child, uint32_t generation) {
    return "ndx-rchild-" + std::to_string(child) + "-" + std::to_string(generation);
}

uint32_t nextGeneration() {
    static std::atomic<uint32_t> g{0};
    return ++g;
}

bool wantsRemote(Window& w) {
    return w.exists() && (w.style() & WS_CHILD) && w.parent() != kNoWindow && !localWindow(w.parent()) &&
           windowProcessId(w.parent()) > 0;
}

void notice(Window& w, RemoteChildState& st, bool force) {
    if (st.parentLost) return;
    SurfaceHeader* h = headerOf(st.surface);
    // One notice on the way at a time: the parent paints the newest frame when it takes it
    // up. A notice that never got there (dropped by a loop's filter, or taken up by a parent
    // that could not read the surface yet) does not stop the frames for good: after a while
    // the next frame tells the parent again.
    const int64_t now = monotonicMilliseconds();
    if (h && !force && h->noticePending.exchange(1) != 0 && now - st.noticeSentAt < kPendingLimitMs) return;
    st.noticeSentAt = now;
    if (postMessage(st.parent, WM_PLAT_CHILD_FRAME, static_cast<WParam>(w.handle()), static_cast<LParam>(st.generation)))
        return;
    // A parent whose process ended shows nothing any more: frames stop until a new parent
    // takes the window up. A parent that is only slow gets the next frame's notice.
    if (windowProcessId(st.parent) <= 0 || !isWindow(st.parent))
        st.parentLost = true;
    else if (h)
        h->noticePending = 0;
}

void publishGeometry(Window& w, RemoteChildState& st) {
    SurfaceHeader* h = headerOf(st.surface);
    if (!h) return;
    const Rect r = w.rectInParent();
    h->geomSeq.fetch_add(1);
    h->left = r.left;
    h->top = r.top;
    h->right = r.right;
    h->bottom = r.bottom;
    h->visible = (w.style() & WS_VISIBLE) ? 1 : 0;
    h->geomSeq.fetch_add(1);
}

bool makeSurface(Window& w, RemoteChildState& st, size_t frameBytes) {
    const size_t capacity = std::max<size_t>(frameBytes, 64 * 64 * 4);
    SharedMemory m;
    const uint32_t gen = nextGeneration();
    if (!m.create(surfaceName(w.handle(), gen), kHeaderSize + 2 * capacity)) return false;
    auto* h = new (m.data()) SurfaceHeader{};
    h->magic = kSurfaceMagic;
    h->version = kSurfaceVersion;
    h->pid = getpid();
    h->capacity = static_cast<uint32_t>(capacity);
    st.frames[0] = st.frames[1] = Image();
    st.surface = std::move(m);
    st.generation = gen;
    publishGeometry(w, st);
    return true;
}

thread_local int t_paintDepth = 0;

void scheduleFrame(Window& w, RemoteChildState& st);
void renderFrame(Window& w, RemoteChildState& st);

// Renders the window (children included) at its client size into the back buffer.
void produceFrame(WindowHandle handle) {
    Window* w = localWindow(handle);
    if (!w) return;
    auto& stp = childStateOf(*w);
    if (!stp) return;
    RemoteChildState& st = *stp;
    // A request sent again after its limit while the first was only late: whichever task runs
    // first makes the frame and clears the mark, and the other has nothing left to make (the
    // same picture would be published twice).
    if (st.framePendingSince.exchange(0) == 0) return;
    if (st.producing) {
        // Asked for from a paint handler of this frame that waits: the frame after it.
        st.again = true;
        return;
    }
    st.producing = true;
    st.again = false;
    renderFrame(*w, st);
    // The window and its state may have gone while its handlers ran.
    w = localWindow(handle);
    if (!w || !childStateOf(*w) || childStateOf(*w).get() != &st) return;
    st.producing = false;
    if (st.again) scheduleFrame(*w, st);
}

void renderFrame(Window& win, RemoteChildState& st) {
    Window* w = &win;
    const WindowHandle handle = w->handle();
    if (st.parentLost || !(w->style() & WS_VISIBLE)) return;
    const Rect cr = w->clientRect();
    if (cr.width() <= 0 || cr.height() <= 0) return;
    const size_t bytes = size_t(cr.width()) * cr.height() * 4;
    if (!headerOf(st.surface) || headerOf(st.surface)->capacity < bytes) {
        if (!makeSurface(*w, st, bytes + bytes / 4)) return;
        notice(*w, st, true);
    }
    SurfaceHeader* h = headerOf(st.surface);
    const uint32_t idx = 1 - h->front.load();
    const int64_t waitEnd = monotonicMilliseconds() + kReaderWaitMs;
    while (h->reading[idx].load() != 0) {
        const int64_t left = waitEnd - monotonicMilliseconds();
        if (left <= 0) {
            h->reading[idx] = 0;  // a reader that went away mid-paint
            break;
        }
        waitWhileReading(&h->reading[idx], left);
    }
    // Painted straight into the shared buffer: the only copy of the frame is the painting.
    Image& img = st.frames[idx];
    QImage& q = toQImage(img);
    uint8_t* const bits = bufferOf(st.surface, idx);
    if (q.constBits() != bits || q.width() != cr.width() || q.height() != cr.height())
        q = QImage(bits, cr.width(), cr.height(), cr.width() * 4, QImage::Format_ARGB32_Premultiplied);
    q.fill(0xFF000000u);
    renderWindowInto(*w, img);
    if (!localWindow(handle) || childStateOf(*w).get() != &st) return;
    h->frameWidth[idx] = cr.width();
    h->frameHeight[idx] = cr.height();
    h->front.store(idx);
    st.sequence = h->sequence.fetch_add(1) + 1;
    notice(*w, st, false);
}

void scheduleFrame(Window& w, RemoteChildState& st) {
    if (st.parentLost) return;
    // One frame asked for at a time; a request lost on the way (a loop that dropped it)
    // does not stop the frames for good.
    const int64_t now = std::max<int64_t>(monotonicMilliseconds(), 1);
    int64_t since = st.framePendingSince.load();
    if (since != 0 && now - since < kPendingLimitMs) return;
    if (!st.framePendingSince.compare_exchange_strong(since, now)) return;
    const WindowHandle h = w.handle();
    if (!postPaintTask(h, [h] { produceFrame(h); })) st.framePendingSince = 0;
}

bool processAlive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

struct Geometry {
    Rect rect;
    bool visible = false;
};
bool readGeometry(const SurfaceHeader* h, Geometry& g) {
    for (int tries = 0; tries < 100; ++tries) {
        const uint32_t s1 = h->geomSeq.load();
        if (s1 & 1) {
            std::this_thread::yield();
            continue;
        }
        g.rect = {h->left, h->top, h->right, h->bottom};
        g.visible = h->visible != 0;
        if (h->geomSeq.load() == s1) return true;
    }
    return false;
}

QRect qrect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

void invalidateParent(Window& parent, const Rect& r) {
    if (r.width() > 0 && r.height() > 0) parent.invalidate(r);
}

RemoteView* viewAt(RemoteParentState& ps, Point pos) {
    // The last attached child is on top.
    for (auto it = ps.views.rbegin(); it != ps.views.rend(); ++it)
        if (it->visible && it->rect.contains(pos)) return &*it;
    return nullptr;
}

} // namespace

PaintScope::PaintScope() { ++t_paintDepth; }
PaintScope::~PaintScope() { --t_paintDepth; }
bool PaintScope::active() { return t_paintDepth > 0; }

void remoteChildSync(Window& w) {
    auto& stp = childStateOf(w);
    if (!wantsRemote(w)) {
        if (stp) remoteChildDestroyed(w);
        return;
    }
    if (!stp || stp->parent != w.parent()) {
        if (stp) remoteChildDestroyed(w);
        dropWidgetOf(w);
        stp = std::make_unique<RemoteChildState>();
        stp->parent = w.parent();
        const Rect cr = w.clientRect();
        if (!makeSurface(w, *stp, size_t(std::max(cr.width(), 1)) * std::max(cr.height(), 1) * 4)) return;
    }
    RemoteChildState& st = *stp;
    publishGeometry(w, st);
    notice(w, st, true);
    if (w.style() & WS_VISIBLE) scheduleFrame(w, st);
}

bool remoteChildInvalidate(Window& w) {
    for (Window* cur = &w; cur;) {
        if (auto& st = childStateOf(*cur)) {
            scheduleFrame(*cur, *st);
            return true;
        }
        if (!(cur->style() & WS_CHILD)) break;
        cur = localWindow(cur->parent());
    }
    return false;
}

void remoteChildDestroyed(Window& w) {
    auto& stp = childStateOf(w);
    if (!stp) return;
    if (!stp->parentLost)
        postMessage(stp->parent, WM_PLAT_CHILD_FRAME, static_cast<WParam>(w.handle()), 0);
    stp.reset();
}

void remoteParentNotice(Window& parent, WindowHandle child, uint32_t generation) {
    auto& psp = parentStateOf(parent);
    if (!psp) psp = std::make_unique<RemoteParentState>();
    RemoteParentState& ps = *psp;
    auto it = std::find_if(ps.views.begin(), ps.views.end(), [&](const RemoteView& v) { return v.child == child; });
    if (generation == 0) {
        if (it != ps.views.end()) {
            const Rect old = it->rect;
            const bool was = it->visible;
            ps.views.erase(it);
            if (was) invalidateParent(parent, old);
        }
        if (ps.keyTarget == child) ps.keyTarget = kNoWindow;
        return;
    }
    if (it == ps.views.end()) {
        // Only the child's own process may speak for it.
        if (windowProcessId(child) <= 0) return;
        ps.views.push_back(RemoteView{});
        it = ps.views.end() - 1;
        it->child = child;
    }
    RemoteView& v = *it;
    if (v.generation != generation) {
        SharedMemory m;
        if (!m.open(surfaceName(child, generation), true)) return;
        const auto* h = headerOf(m);
        if (!h || h->magic != kSurfaceMagic || h->version != kSurfaceVersion || h->pid != windowProcessId(child) ||
            m.size() < kHeaderSize + 2 * size_t(h->capacity))
            return;
        v.surface = std::move(m);
        v.generation = generation;
    }
    SurfaceHeader* h = headerOf(v.surface);
    h->noticePending = 0;
    Geometry g;
    if (!readGeometry(h, g)) return;
    const Rect old = v.rect;
    const bool was = v.visible;
    v.rect = g.rect;
    v.visible = g.visible;
    if (was && old != v.rect) invalidateParent(parent, old);
    // A new frame is painted at once: waiting for the next round of the loop lets the
    // following frame overtake it. Inside a paint (its handler waits in a call) it is only
    // marked, for the paint after it.
    if (v.visible && v.rect.width() > 0 && v.rect.height() > 0) {
        QWidget* wd = parent.widget();
        if (wd && wd->isVisible() && !PaintScope::active())
            wd->repaint(qrect(v.rect));
        else
            invalidateParent(parent, v.rect);
    }
}

QRegion remoteParentCovered(Window& parent) {
    QRegion r;
    auto& psp = parentStateOf(parent);
    if (!psp) return r;
    for (const RemoteView& v : psp->views) {
        const SurfaceHeader* h = headerOf(v.surface);
        if (v.visible && h && h->sequence.load() != 0) r += qrect(v.rect);
    }
    return r;
}

void remoteParentPaint(Window& parent, QPainter& p) {
    auto& psp = parentStateOf(parent);
    if (!psp) return;
    auto& views = psp->views;
    // Children of a process that ended go with it.
    views.erase(std::remove_if(views.begin(), views.end(),
                               [](const RemoteView& v) {
                                   const SurfaceHeader* h = headerOf(v.surface);
                                   return !h || !processAlive(h->pid);
                               }),
                views.end());
    for (RemoteView& v : views) {
        if (!v.visible || v.rect.width() <= 0 || v.rect.height() <= 0) continue;
        SurfaceHeader* h = headerOf(v.surface);
        if (h->sequence.load() == 0) continue;
        uint32_t idx = h->front.load();
        for (int tries = 0; tries < 4; ++tries) {
            h->reading[idx] = 1;
            const uint32_t now = h->front.load();
            if (now == idx) break;
            clearReading(&h->reading[idx]);
            idx = now;
        }
        const int fw = h->frameWidth[idx], fh = h->frameHeight[idx];
        if (fw > 0 && fh > 0 && size_t(fw) * fh * 4 <= h->capacity) {
            QImage frame(bufferOf(v.surface, idx), fw, fh, fw * 4, QImage::Format_RGB32);
            p.drawImage(qrect(v.rect), frame);
            const uint64_t seq = h->sequence.load();
            if (seq != v.painted) ++v.paintedFrames;
            v.painted = seq;
        }
        clearReading(&h->reading[idx]);
    }
}

bool remoteParentMouse(Window& parent, MessageId msg, WParam w, Point pos) {
    auto& psp = parentStateOf(parent);
    if (!psp) return false;
    RemoteView* v = viewAt(*psp, pos);
    const bool press = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_XBUTTONDOWN ||
                       msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
    if (press) psp->keyTarget = v ? v->child : kNoWindow;
    if (!v) return false;
    postMessage(v->child, msg, w, makeLParam(pos.x - v->rect.left, pos.y - v->rect.top));
    return true;
}

bool remoteParentKey(Window& parent, MessageId msg, WParam w, LParam l, char32_t ch) {
    auto& psp = parentStateOf(parent);
    if (!psp || psp->keyTarget == kNoWindow) return false;
    auto it = std::find_if(psp->views.begin(), psp->views.end(),
                           [&](const RemoteView& v) { return v.child == psp->keyTarget && v.visible; });
    if (it == psp->views.end()) {
        psp->keyTarget = kNoWindow;
        return false;
    }
    // The character travels as its own message: a posted key carries only numbers.
    postMessage(it->child, msg, w, l);
    if (ch && (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN))
        postMessage(it->child, msg == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, ch < 0x10000 ? ch : '?', 1);
    return true;
}

} // namespace plat::detail

namespace plat::detail {
uint64_t remoteViewSequence(const RemoteView& v) {
    const SurfaceHeader* h = headerOf(v.surface);
    return h ? h->sequence.load() : 0;
}
} // namespace plat::detail
