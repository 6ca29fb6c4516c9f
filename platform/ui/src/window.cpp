// Windows: the table, the window object, its widget and the by-handle calls.
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QPixmap>
#include <QtGui/QWindow>
#include <atomic>
#include <mutex>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWidget>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "internal.h"
#include "plat/ui/keyinput.h"
#include "plat/ui/redraw.h"
#include "keys.h"
#include "remote_child.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/qt.h"
#include "plat/base/time.h"

namespace plat {

using namespace detail;

namespace detail {

namespace {
// Handles of this process and their windows with the owning thread's queue. The mutex guards the
// map and is not recursive: code that holds it must not call lookup() or localWindow(), nor send a
// message or destroy a window.
struct Table {
    std::mutex m;
    std::unordered_map<WindowHandle, WinRec> windows;
};
Table& tbl() {
    static auto* t = new Table;  // outlives threads that end after main
    return *t;
}

// Input state shared by the whole process. The fields are atomic so any thread may read them
// without the table's lock, but each changes by itself: focus and foreground can differ for a
// moment. The keys array is indexed by virtual key, 0 to 255.
struct InputState {
    std::atomic<WindowHandle> focus{0};
    std::atomic<WindowHandle> capture{0};
    std::atomic<WindowHandle> foreground{0};
    std::atomic<int> cursorCount{0};
    std::array<std::atomic<bool>, 256> keys{};
};
InputState& input() {
    static auto* s = new InputState;
    return *s;
}
} // namespace

std::mutex& tableMutex() { return tbl().m; }
std::unordered_map<WindowHandle, WinRec>& table() { return tbl().windows; }

// The record is copied out under the lock. The copy shares ownership of the queue, so the queue
// stays usable after the window is gone; the window pointer in it is plain and keeps nothing
// alive.
bool lookup(WindowHandle h, WinRec& out) {
    if (h == kNoWindow) return false;
    std::lock_guard lk(tbl().m);
    auto it = tbl().windows.find(h);
    if (it == tbl().windows.end()) return false;
    out = it->second;
    return true;
}

// Null for no handle, for a window of another process and for one already destroyed. The pointer
// is only good until code runs that may destroy the window, so callers keep the handle across
// messages and ask again.
Window* localWindow(WindowHandle h) {
    WinRec r;
    return lookup(h, r) ? r.win : nullptr;
}


} // namespace detail

// --- the widget ------------------------------------------------------------------------------------

namespace {

// Widgets need a full QApplication, not just a core or GUI one, and may be touched only on the GUI
// thread. Where this is false, windows live on without a widget and still handle messages.
bool widgetsAvailable() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && isGuiThread();
}

WParam mouseKeys(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
    WParam k = 0;
    if (b & Qt::LeftButton) k |= MK_LBUTTON;
    if (b & Qt::RightButton) k |= MK_RBUTTON;
    if (b & Qt::MiddleButton) k |= MK_MBUTTON;
    if (b & Qt::XButton1) k |= MK_XBUTTON1;
    if (b & Qt::XButton2) k |= MK_XBUTTON2;
    if (m & Qt::ShiftModifier) k |= MK_SHIFT;
    if (m & Qt::ControlModifier) k |= MK_CONTROL;
    return k;
}

// Input is posted, not sent, so the window's handler runs from its message queue and not inside
// the Qt event that brought it. Input for a window that has gone is dropped silently.
void postInput(WindowHandle h, MessageId msg, WParam w, LParam l, char32_t ch = 0) {
    WinRec rec;
    if (!lookup(h, rec)) return;
    QueuedMsg qm;
    qm.msg.window = h;
    qm.msg.message = msg;
    qm.msg.wParam = w;
    qm.msg.lParam = l;
    qm.msg.ch = ch;
    enqueuePosted(rec.queue, std::move(qm));
}

}  // namespace

bool postKeyMessage(WindowHandle h, MessageId msg, WParam vk, LParam lParam, char32_t ch) {
    WinRec rec;
    if (!lookup(h, rec)) return false;
    postInput(h, msg, vk, lParam, ch);
    return true;
}

namespace {

// The new focus is stored before any message goes out, so a WM_KILLFOCUS handler that asks already
// sees it. Going from window 5 to 7, window 5 gets WM_KILLFOCUS with 7, then 7 gets WM_SETFOCUS
// with 5. An unchanged focus sends nothing, which ends the round trip when Qt reports a focus this
// code has set.
void switchFocus(WindowHandle to) {
    const WindowHandle from = input().focus.exchange(to);
    if (from == to) return;
    if (from) sendMessage(from, WM_KILLFOCUS, static_cast<WParam>(to), 0);
    if (to) sendMessage(to, WM_SETFOCUS, static_cast<WParam>(from), 0);
}

} // namespace

// The local paths of a drag's file: URLs (other URLs are left out).
std::vector<std::string> localFiles(const QMimeData* data);

// The depth of widget and window events being delivered on this thread. A widget whose
// window is destroyed while none is (a message handler, a timer, code between events) is
// deleted at once; inside an event it may be the receiver, so it goes when the loop comes
// back (which, outside a running loop, is never: the deleted windows would pile up).
thread_local int t_widgetEventDepth = 0;
// The depth counter means something only under PlatApplication, whose notify() keeps it. Under
// another QApplication it would read 0 even inside an event, so dropWidget() checks this flag
// before it deletes at once.
bool g_countsWidgetEvents = false;
// Once the process is exiting, Qt's own statics may be gone before a static object that
// still holds windows: widgets are left to the loop then (which never runs again). The flag
// is set by an exit handler registered at the first deletion, so it runs before the exit
// destroys any object made before that.
std::atomic<bool> g_processExiting{false};
void WatchProcessExit() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { g_processExiting = true; }); });
}

class PlatApplication : public QApplication {
public:
    PlatApplication(int& argc, char** argv) : QApplication(argc, argv) { g_countsWidgetEvents = true; }
    ~PlatApplication() override { g_countsWidgetEvents = false; }
    bool notify(QObject* receiver, QEvent* e) override {
        // Events for other objects, such as a timer, are not counted: a window destroyed from one
        // of them can lose its widget at once.
        if (!receiver || !(receiver->isWidgetType() || receiver->isWindowType())) return QApplication::notify(receiver, e);
        ++t_widgetEventDepth;
        // The count goes down in a destructor, so it also holds when a handler throws. It touches
        // only the counter, never the receiver, which may be gone by then.
        struct Leave {
            ~Leave() { --t_widgetEventDepth; }
        } leave;
        return QApplication::notify(receiver, e);
    }
};

// The Qt side of one Window: it turns Qt events into window messages and paints by asking the
// window. It does not own the window. After detach() win_ is null and the widget may still get
// events until it is deleted, so handlers test win_ first, and again after sending a message that
// could have destroyed the window.
class PlatWidget : public QWidget {
public:
    PlatWidget(Window* w, QWidget* parent, Qt::WindowFlags f) : QWidget(parent, f), win_(w) {
        // paintEvent() covers the whole dirty area from the back picture, so Qt need not clear it
        // first; clearing would show as flicker.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        // Without tracking Qt reports moves only while a button is held, and WM_MOUSEMOVE is due
        // for every move.
        setMouseTracking(true);
        hover_.setSingleShot(true);
        QObject::connect(&hover_, &QTimer::timeout, this, [this] { hoverDue(); });
    }
    void detach() {
        win_ = nullptr;
        hover_.stop();
    }
    Window* win() const { return win_; }
    void startHover(int ms) { hover_.start(ms); }
    void stopHover() { hover_.stop(); }
    // Both are one-shot requests set by Window::trackMouse(): posting WM_MOUSEHOVER or
    // WM_MOUSELEAVE clears the flag, and the program has to ask again for the next one.
    bool trackHover = false;
    bool trackLeave = false;
    int hoverMs = 400;
    // The program asks for this top-level window's activation (an activating show, the
    // foreground): the platform's coming activation is the program's.
    void activationAsked() {
        // The platform activates later, from its own events. The request is remembered until
        // changeEvent() sees the activation and uses it up.
        if (!isActiveWindow()) {
            activationAsked_ = true;
            return;
        }
        // Active already by an activation that was not taken: it is taken now.
        if (!activationRefused_) return;
        activationRefused_ = false;
        // The keys go to the widget that has Qt's focus inside this top-level window, or to the
        // top-level window itself when there is none or it has lost its window.
        auto* to = dynamic_cast<PlatWidget*>(focusWidget());
        if (!to || !to->win_) to = this;
        if (to->win_ && input().focus.load() != to->win_->handle()) switchFocus(to->win_->handle());
        // switchFocus() has sent messages, and their handlers may have destroyed this window,
        // hence the new test of win_.
        if (win_) input().foreground = win_->handle();
    }

protected:
    bool focusNextPrevChild(bool) override { return false; }  // Tab is a key like any other
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override { mouse(e, false); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { mouse(e, true); }
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent* e) override { key(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { key(e, false); }
    void focusInEvent(QFocusEvent* e) override {
        // A focus that comes only from a refused activation is left alone, so the keys stay with
        // the window that had them. Other reasons, such as a click or setFocus(), pass.
        if (e->reason() == Qt::ActiveWindowFocusReason)
            if (auto* top = dynamic_cast<PlatWidget*>(window()); top && top->activationRefused_) return;
        if (win_ && input().focus.load() != win_->handle()) switchFocus(win_->handle());
    }
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override {
        // The event is refused first so that Qt does not hide the window by itself. WM_CLOSE
        // decides; its default processing destroys the window.
        e->ignore();
        if (win_) win_->send(WM_CLOSE);
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (win_ && !localFiles(e->mimeData()).empty()) e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (win_ && !localFiles(e->mimeData()).empty()) e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override;
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::ActivationChange && isWindow()) {
            // The refusal is worked out while activationAsked_ still tells whether the program
            // asked; only then is that request used up. On deactivation isActiveWindow() is false,
            // so an old refusal is cleared here too.
            activationRefused_ = isActiveWindow() && !activationAsked_ && keysHeldElsewhere();
            if (isActiveWindow()) activationAsked_ = false;
        }
        if (e->type() == QEvent::ActivationChange && win_ && isActiveWindow()) {
            auto* top = dynamic_cast<PlatWidget*>(window());
            if (!top || !top->activationRefused_) input().foreground = win_->handle();
        }
        QWidget::changeEvent(e);
    }

private:
    // Some platforms (the offscreen one) activate every window they show, later, from their
    // event queue, even one shown without activation. Such an activation the program did not
    // ask for, coming while the keyboard is in another shown top-level window, is not taken:
    // the keys and the foreground stay where the program put them, as where a window shown
    // without activation never becomes active by itself. An activation asked for, or one
    // passed on from a window that went away with the keys, is taken.
    bool keysHeldElsewhere() const {
        // Climbs from the focus window to its top-level window and compares that with this one.
        // Without a focus, or with the focus in a hidden window, the keyboard is free and the
        // activation may be taken.
        Window* held = localWindow(input().focus.load());
        if (!held || !held->isVisible()) return false;
        while ((held->style() & WS_CHILD) && localWindow(held->parent())) held = localWindow(held->parent());
        return !win_ || held != win_;
    }
    bool activationAsked_ = false;
    bool activationRefused_ = false;
    void mouse(QMouseEvent* e, bool dbl);
    void key(QKeyEvent* e, bool down);
    void hoverDue();
    Window* win_;
    QTimer hover_;
};

// The window's private state. Rectangles and insets are kept here rather than read from the
// widget, because a window can exist without one: before its first show, on a thread without
// widgets, or as a remote child.
struct Window::Impl {
    Rect rect;  // in the parent's client area (children) or the screen
    std::optional<Color> background;
    // Null while the window has no widget. Qt deletes child widgets with their parent, so this
    // pointer must be cleared through dropWidget() before the parent's widget goes.
    PlatWidget* widget = nullptr;
    // The window as last painted, kept between paints so that a partial repaint need only redraw
    // its dirty part.
    Image back;
    uint32_t layeredFlags = 0;
    Color colorKey = 0;
    uint8_t alpha = 255;
    std::optional<Region> region;
    // Four distances, not a rectangle. A 200x100 window with insets 4, 20, 4, 4 has a client area
    // of 192x76.
    Rect insets;            // the client area's distances from the window's edges
    bool fullScreen = false;  // asked for the desktop's full-screen state
    bool inFinal = false;
    bool redraw = true;     // the redraw lock (WM_SETREDRAW)
    CursorShape cursor = CursorShape::Arrow;
    int64_t stackOrder = 0;  // shown top-level windows: a higher one lies above
    bool published = false;  // listed for other processes as a named top-level window
    std::unique_ptr<RemoteChildState> remote;       // a child of another process's window
    std::unique_ptr<RemoteParentState> remoteViews; // children of other processes shown here
};

// Static helpers with access to the windows' private parts. They keep three things in step: the
// window's own state, its Qt widget and the stacking order this process records.
struct WindowInternals {
    // Background first, then WM_PAINT, both clipped to r in client coordinates. The canvas is lent
    // to the window only while WM_PAINT runs and taken back afterwards, since it usually lives on
    // the caller's stack. The save and restore keep a handler's clip from reaching what is painted
    // next.
    static void paintInto(Window& w, Canvas& c, const Rect& r) {
        c.save();
        c.intersectClip(r);
        w.send(WM_ERASEBKGND, reinterpret_cast<WParam>(&c), 0);
        w.paintCanvas_ = &c;
        w.paintRect_ = r;
        w.windowProc(WM_PAINT, 0, 0);
        w.paintCanvas_ = nullptr;
        c.restore();
    }
    // The window and its visible children painted on one canvas, each at its place.
    static void renderTree(Window& w, Canvas& c, Point origin) {
        c.save();
        c.setOrigin(origin);
        c.intersectClip(w.clientRect());
        paintInto(w, c, w.clientRect());
        // Children come in ascending order of their handles, so where two overlap the one with the
        // higher handle is painted last and shows.
        for (WindowHandle k : w.children()) {
            Window* cw = localWindow(k);
            // A paint handler run before this one may have destroyed the child, so it is looked up
            // by handle. A hidden child is skipped with everything inside it.
            if (!cw || !(cw->style_ & WS_VISIBLE)) continue;
            const Rect r = cw->rectInParent();
            // Origins add up on the way down: a window drawn at (10, 20) with a child at (5, 6)
            // draws that child at (15, 26).
            renderTree(*cw, c, {origin.x + r.left, origin.y + r.top});
        }
        c.restore();
    }
    // The window's look applied to its picture (region, colour key, constant alpha).
    static void applyLook(Window& w, QImage& img) {
        Window::Impl& d = *w.impl();
        // Colour key and alpha count only while the window has the layered style; the region
        // counts without it. An alpha of 255 changes nothing and is skipped, which often saves the
        // whole pass over the pixels.
        const bool key = (d.layeredFlags & LWA_COLORKEY) && (w.exStyle_ & WS_EX_LAYERED);
        const bool alpha = (d.layeredFlags & LWA_ALPHA) && (w.exStyle_ & WS_EX_LAYERED) && d.alpha != 255;
        if (!key && !alpha && !d.region) return;
        // qRgb() sets the alpha byte, so it is masked off here and on the pixel's side below;
        // otherwise the comparison would depend on the pixel's opacity.
        const QRgb k = qRgb(redOf(d.colorKey), greenOf(d.colorKey), blueOf(d.colorKey)) & 0xFFFFFF;
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                // The region is in window coordinates and the picture begins at the client area,
                // so the insets are added: with insets of 4 and 20, pixel (0, 0) is tested as (4,
                // 20). The stored colours are premultiplied and are turned back before they are
                // compared with the key.
                if ((d.region && !d.region->contains({x + d.insets.left, y + d.insets.top})) || (key && (qUnpremultiply(row[x]) & 0xFFFFFF) == k)) {
                    row[x] = 0;
                } else if (alpha) {
                    const int a = d.alpha;
                    // All four channels are scaled, because the colours are premultiplied by
                    // alpha. With an alpha of 128, an opaque channel value of 200 becomes 100 and
                    // the pixel's alpha becomes 128.
                    row[x] = qRgba(qRed(row[x]) * a / 255, qGreen(row[x]) * a / 255, qBlue(row[x]) * a / 255,
                                   qAlpha(row[x]) * a / 255);
                }
            }
        }
    }
    static Qt::WindowFlags flags(const Window& w) {
        if (w.style_ & WS_CHILD) return Qt::Widget;
        Qt::WindowFlags f = Qt::Window;
        // The whole mask is compared, so a window with only some of the caption's bits is
        // frameless as well.
        if ((w.style_ & WS_CAPTION) != WS_CAPTION) f |= Qt::FramelessWindowHint;
        // Qt::Tool takes the place of Qt::Window as the window type. A popup with an owner gets it
        // too, so the desktop can keep it with its owner.
        if ((w.exStyle_ & WS_EX_TOOLWINDOW) || ((w.style_ & WS_POPUP) && w.parent_)) f = (f & ~Qt::Window) | Qt::Tool;
        if (w.exStyle_ & WS_EX_TOPMOST) f |= Qt::WindowStaysOnTopHint;
        if (w.exStyle_ & WS_EX_NOACTIVATE) f |= Qt::WindowDoesNotAcceptFocus;
        return f;
    }
    static QRect qrect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }
    // A window's rectangle on its parent's widget: the parent's client area is inset.
    static QRect widgetRect(const Window& w) {
        // A child's rectangle counts from its parent's client area, while Qt counts from the
        // parent widget's corner. A child at (10, 10) under a parent with insets 4 and 20 gets its
        // widget at (14, 30).
        Rect r = w.impl()->rect;
        if (w.style_ & WS_CHILD)
            if (Window* p = localWindow(w.parent_)) r = r.offset(p->impl()->insets.left, p->impl()->insets.top);
        return qrect(r);
    }
    static bool hasInsets(const Window& w) {
        const Rect& i = w.impl()->insets;
        return i.left || i.top || i.right || i.bottom;
    }
    // Asks the window for its client rectangle within r (WM_NCCALCSIZE).
    static Rect computeInsets(Window& w, const Rect& r) {
        Rect c = r;
        // The handler shrinks c in place through the pointer; leaving it alone means no frame at
        // all.
        w.windowProc(WM_NCCALCSIZE, 0, reinterpret_cast<LParam>(&c));
        // The edges are clamped in this order so that a handler's odd answer gives an empty client
        // area, never a negative one. For r of 0, 0, 100, 50 and c of 4, 20, 96, 46 the insets are
        // 4, 20, 4, 4. The rectangle r itself must not be inverted, as std::clamp needs its low
        // bound not above the high one.
        c.left = std::clamp(c.left, r.left, r.right);
        c.right = std::clamp(c.right, c.left, r.right);
        c.top = std::clamp(c.top, r.top, r.bottom);
        c.bottom = std::clamp(c.bottom, c.top, r.bottom);
        return {c.left - r.left, c.top - r.top, r.right - c.right, r.bottom - c.bottom};
    }
    static bool desktopPlatform() {
        const QString p = QGuiApplication::platformName();
        return p == "xcb" || p.startsWith("wayland");
    }
    static void applyFullScreen(Window& w) {
        Window::Impl& d = *w.impl();
        if (!d.widget || (w.style_ & WS_CHILD) || !desktopPlatform()) return;
        Qt::WindowStates st = d.widget->windowState();
        // Only the full-screen bit is changed, so a maximized window keeps that state underneath.
        // The state is set only when it differs from the widget's.
        st.setFlag(Qt::WindowFullScreen, d.fullScreen);
        if (st != d.widget->windowState()) d.widget->setWindowState(st);
    }

    // --- the stacking of shown top-level windows ---------------------------------------------
    // The desktop keeps a popup above the window that owns it and top-most windows above the
    // others only when a window manager runs; without one (a kiosk session, a private X
    // server) every raise or map goes to the very top. So this process keeps the order itself:
    // each map or raise marks the window top, and restack() raises what the rules put above.
    static int64_t& stackTop() {
        // The highest order number handed out so far. It never falls, so a window marked top lies
        // above all those marked before it.
        static int64_t top = 0;
        return top;
    }
    static void markTop(Window& w) { w.impl_->stackOrder = ++stackTop(); }
    // The top-level window owning w: a popup owned by a child belongs to the child's top-level.
    static Window* ownerOf(const Window& w) {
        // The parent field holds the parent of a child and the owner of a popup. Climbing over
        // children makes both end at a top-level window, or at null.
        Window* o = localWindow(w.parent_);
        while (o && (o->style_ & WS_CHILD)) o = localWindow(o->parent_);
        return o;
    }
    static bool shownTopLevel(const Window& w) {
        return !(w.style_ & WS_CHILD) && w.impl_->widget && w.impl_->widget->isVisible();
    }
    // Top-most itself or owned by a top-most window.
    static bool topMostBand(const Window& w) {
        // The band is inherited along the owners: a plain dialog owned by a top-most window must
        // lie over it and so belongs to the band too. The chain of owners must not close into a
        // ring, or this would not end.
        for (const Window* o = &w; o; o = ownerOf(*o))
            if (o->exStyle_ & WS_EX_TOPMOST) return true;
        return false;
    }
    static std::vector<Window*> shownByOrder() {
        std::vector<Window*> shown;
        {
            // The list runs from the bottom to the top and holds only this thread's windows, whose
            // widgets may be touched here. Filtering under the lock works because shownTopLevel()
            // reads fields alone and looks nothing up.
            std::lock_guard lk(tableMutex());
            for (auto& [h, rec] : table())
                if (rec.win->thread_ == currentThreadId() && shownTopLevel(*rec.win)) shown.push_back(rec.win);
        }
        std::sort(shown.begin(), shown.end(),
                  [](const Window* a, const Window* b) { return a->impl_->stackOrder < b->impl_->stackOrder; });
        return shown;
    }
    // Raises, from the first window out of place, what must lie higher: a window owned by
    // one lying above it goes just over its owner (and what it owns with it), and the
    // top-most band goes above the rest.
    static void restack() { restackFrom(shownByOrder()); }
    // The same against the order X has now (before a window was marked top without being
    // raised yet): a window already in its place is not raised again, so nothing over it is
    // uncovered and covered again on the way.
    static void restackFrom(const std::vector<Window*>& actual) {
        if (!widgetsAvailable()) return;
        std::vector<Window*> wanted = shownByOrder();
        // Each round moves the first window that lies under its owner to just above it, then
        // starts over, as the move may leave windows owned by it below. With P owned by O, the
        // order P, A, O becomes A, O, P.
        for (bool moved = true; moved;) {
            moved = false;
            for (size_t i = 0; i < wanted.size() && !moved; ++i) {
                // The search begins above the window: an owner found below it is in the right
                // place already and is not looked for.
                const auto owner = std::find(wanted.begin() + static_cast<std::ptrdiff_t>(i) + 1, wanted.end(),
                                             ownerOf(*wanted[i]));
                if (owner == wanted.end()) continue;
                Window* w = wanted[i];
                const auto at = owner - wanted.begin();  // the owner's place once w is out
                wanted.erase(wanted.begin() + static_cast<std::ptrdiff_t>(i));
                wanted.insert(wanted.begin() + at, w);
                moved = true;
            }
        }
        // Top-most windows go to the end of the list, the top of the stack. The partition is
        // stable and puts owned windows in the same band as a top-most owner, so the owner order
        // made above survives it.
        std::stable_partition(wanted.begin(), wanted.end(), [](const Window* w) { return !topMostBand(*w); });
        // The lower part that already matches is left alone. If the screen has A, B, C and A, C, B
        // is wanted, A stays and C and then B are raised; each raise goes to the very top, so the
        // last one ends highest.
        size_t i = 0;
        while (i < wanted.size() && i < actual.size() && wanted[i] == actual[i]) ++i;
        for (; i < wanted.size(); ++i) {
            wanted[i]->impl_->widget->raise();
            markTop(*wanted[i]);
        }
    }
    // Brings w (a shown top-level window) to the top with what it owns.
    static void bringToTop(Window& w) {
        // The order is taken before the window is marked. Taken afterwards it would equal the
        // wanted order, and nothing would be raised.
        const std::vector<Window*> actual = shownByOrder();
        markTop(w);
        restackFrom(actual);
    }
    // w went just under o, or to the bottom without o.
    static void placeUnder(Window& w, const Window* o) {
        std::vector<Window*> order = shownByOrder();
        std::erase(order, &w);
        // In a list from bottom to top, inserting before o means directly under it. Only the
        // recorded order changes here; the caller has already moved the widget itself.
        order.insert(o ? std::find(order.begin(), order.end(), o) : order.begin(), &w);
        // The numbers are dealt again just below the current top: with a top of 9 and three
        // windows they get 7, 8 and 9. The next window marked gets 10 and still lies above them
        // all.
        int64_t n = stackTop() - static_cast<int64_t>(order.size());
        for (Window* x : order) x->impl_->stackOrder = ++n;
    }

    static void ensureWidget(Window& w) {
        Window::Impl& d = *w.impl();
        // Does nothing where a widget exists already or cannot be made: for a window that is not
        // alive, without a widget application, or on a thread other than the window's own.
        if (d.widget || !w.exists() || !widgetsAvailable() || w.thread_ != currentThreadId()) return;
        QWidget* parent = nullptr;
        if (Window* p = localWindow(w.parent_)) {
            // The parent's widget has to exist first, since Qt takes it in the constructor. For a
            // popup this is its owner, which ties the two for the desktop.
            ensureWidget(*p);
            parent = p->impl()->widget;
        }
        // Making the parent's widget made the widgets of its visible children, this one too.
        if (d.widget) return;
        if ((w.style_ & WS_CHILD) && !parent) return;  // a child of a window we cannot show
        d.widget = new PlatWidget(&w, parent, flags(w));
        QWidget* wd = d.widget;
        // A redraw lock set before the window had a widget is carried over to it.
        if (!d.redraw) wd->setUpdatesEnabled(false);
        // Children do not take Qt's focus by a click or Tab; Window::setFocus() can still give it
        // to them. So which child has the keys is the program's choice.
        wd->setFocusPolicy((w.style_ & WS_CHILD) || (w.exStyle_ & WS_EX_NOACTIVATE) ? Qt::NoFocus : Qt::StrongFocus);
        if (w.exStyle_ & WS_EX_NOACTIVATE) wd->setAttribute(Qt::WA_ShowWithoutActivating);
        // Without this the pixels that paintEvent() clears for the colour key could not show what
        // lies behind the window. It is set before the first show, ahead of the native window.
        if (w.exStyle_ & WS_EX_LAYERED && !(w.style_ & WS_CHILD)) wd->setAttribute(Qt::WA_TranslucentBackground);
        wd->setWindowTitle(QString::fromStdString(w.title_));
        wd->setGeometry(widgetRect(w));
        applyCursor(w);
        applyFullScreen(w);
        applyWidgetLooks(w);
        // The window hears of its widget once that is set up and before the children get theirs,
        // which may rely on it.
        w.widgetChanged(wd);
        // Visible children appear with their parent.
        for (WindowHandle c : w.children()) {
            Window* cw = localWindow(c);
            if (cw && (cw->style_ & WS_VISIBLE)) {
                ensureWidget(*cw);
                if (cw->impl()->widget) cw->impl()->widget->show();
            }
        }
    }
    static void applyCursor(Window& w) {
        QWidget* wd = w.impl()->widget;
        if (!wd) return;
        Qt::CursorShape q = Qt::ArrowCursor;
        switch (w.impl()->cursor) {
        case CursorShape::Arrow: q = Qt::ArrowCursor; break;
        case CursorShape::SizeWE: q = Qt::SizeHorCursor; break;
        case CursorShape::SizeNS: q = Qt::SizeVerCursor; break;
        case CursorShape::SizeNWSE: q = Qt::SizeFDiagCursor; break;
        case CursorShape::SizeNESW: q = Qt::SizeBDiagCursor; break;
        case CursorShape::SizeAll: q = Qt::SizeAllCursor; break;
        case CursorShape::Hand: q = Qt::PointingHandCursor; break;
        case CursorShape::Wait: q = Qt::WaitCursor; break;
        case CursorShape::IBeam: q = Qt::IBeamCursor; break;
        }
        wd->setCursor(q);
    }
    // The desktop resized a top-level window to r: WM_SIZING may change r first; the widget
    // follows when it did.
    static Rect sizingRect(Window& w, Rect r) {
        const Rect old = w.impl()->rect;
        const bool left = r.left != old.left, top = r.top != old.top;
        const bool right = r.right != old.right, bottom = r.bottom != old.bottom;
        WParam edge = WMSZ_BOTTOMRIGHT;
        // The dragged edge is found by comparing with the last known rectangle: from 100, 100,
        // 300, 200 to 100, 100, 350, 200 only the right edge moved, which gives WMSZ_RIGHT. When
        // both sides moved, left is taken before right and top before bottom. When nothing moved,
        // the bottom right corner is named.
        if (top) edge = left ? WMSZ_TOPLEFT : right ? WMSZ_TOPRIGHT : WMSZ_TOP;
        else if (bottom) edge = left ? WMSZ_BOTTOMLEFT : right ? WMSZ_BOTTOMRIGHT : WMSZ_BOTTOM;
        else if (left) edge = WMSZ_LEFT;
        else if (right) edge = WMSZ_RIGHT;
        const Rect proposed = r;
        // This must be a send: the handler writes its correction into r on this stack frame.
        w.send(WM_SIZING, edge, reinterpret_cast<LParam>(&r));
        if (r.right < r.left) r.right = r.left;
        if (r.bottom < r.top) r.bottom = r.top;
        // The corrected size can come back as a resize event of its own. A WM_SIZING handler
        // should therefore leave a rectangle unchanged that it has already corrected.
        if (r != proposed && w.impl()->widget) w.impl()->widget->setGeometry(qrect(r));
        return r;
    }
    static void applyWidgetLooks(Window& w) {
        Window::Impl& d = *w.impl();
        if (!d.widget) return;
        // Brings the widget in line with region, alpha, drop style and colour key. Setters call it
        // after each change and ensureWidget() calls it for a new widget, so values set before the
        // first show are not lost.
        if (d.region)
            d.widget->setMask(toQRegion(*d.region));
        else
            d.widget->clearMask();
        // Qt applies opacity to top-level windows only. An alpha of 128 gives about 0.5; without
        // the alpha flag or the layered style the window is put back to fully opaque.
        if (!(w.style_ & WS_CHILD))
            d.widget->setWindowOpacity((d.layeredFlags & LWA_ALPHA) && (w.exStyle_ & WS_EX_LAYERED) ? d.alpha / 255.0 : 1.0);
        d.widget->setAcceptDrops((w.exStyle_ & WS_EX_ACCEPTFILES) != 0);
        d.widget->update();
    }
    static void dropWidget(Window& w) {
        Window::Impl& d = *w.impl();
        if (!d.widget) return;
        PlatWidget* wd = d.widget;
        // The window is told while the widget still exists, so it can let go of anything tied to
        // it. Only then are the links cut on both sides, before hide(), whose events must no
        // longer reach the window.
        w.widgetChanged(nullptr);
        d.widget = nullptr;
        wd->detach();
        wd->hide();
        // Deleting at once needs all of these: a counter that can be relied on, a process not yet
        // exiting, no widget event under way on this thread, and the widget's own thread. If one
        // fails, the deletion is left to the event loop.
        if (g_countsWidgetEvents && !g_processExiting && t_widgetEventDepth == 0 &&
            QThread::currentThread() == wd->thread()) {
            WatchProcessExit();
            delete wd;
        } else
            wd->deleteLater();  // may be inside one of its own events
    }
    // frameChanged: the client area is asked for again even when the size stays.
    static void setRectNotify(Window& w, const Rect& r, bool fromWidget, bool frameChanged = false) {
        // The one path by which a window's rectangle changes after creation, from the program
        // (fromWidget false) or from the desktop (true, when the widget has the geometry already
        // and must not be set again).
        Window::Impl& d = *w.impl();
        const Rect old = d.rect;
        const Rect oldInsets = d.insets;
        const Rect oldClient = w.clientRect();
        // Stored before the widget is moved: the resize or move event this causes then finds
        // nothing new and stops, and handlers that ask see the new place.
        d.rect = r;
        if (frameChanged || old.width() != r.width() || old.height() != r.height()) d.insets = computeInsets(w, r);
        if (!fromWidget && d.widget) d.widget->setGeometry(widgetRect(w));
        // The children's rectangles count from the client area and stay as they are, but that area
        // has moved within the widget, so their widgets have to follow.
        if (d.insets != oldInsets) {
            for (WindowHandle c : w.children())
                if (Window* cw = localWindow(c); cw && cw->impl()->widget) cw->impl()->widget->setGeometry(widgetRect(*cw));
            w.invalidate();
        }
        const Rect client = w.clientRect();
        // WM_MOVE tells where the client area begins: a window at left 10 with a left inset of 4
        // reports 14. It is sent when that point changed, even if only the insets did.
        if (old.left + oldInsets.left != r.left + d.insets.left || old.top + oldInsets.top != r.top + d.insets.top)
            w.send(WM_MOVE, 0, makeLParam(r.left + d.insets.left, r.top + d.insets.top));
        // Only a changed client size counts, so a pure move sends no WM_SIZE. The old size was
        // taken before the rectangle and the insets changed.
        if (oldClient != client) w.send(WM_SIZE, SIZE_RESTORED, makeLParam(client.width(), client.height()));
        if (d.remote && old != r) remoteChildSync(w);
    }
};

namespace detail {
// The children's widgets go first: Qt would delete them with their parent's widget.
void dropWidgetOf(Window& w) {
    for (WindowHandle c : w.children())
        if (Window* cw = localWindow(c)) dropWidgetOf(*cw);
    WindowInternals::dropWidget(w);
}
std::unique_ptr<RemoteChildState>& childStateOf(Window& w) { return w.impl()->remote; }
void renderWindowInto(Window& w, Image& target) {
    // Unlike Window::renderInto(), this paints the whole tree on one canvas and applies neither
    // region, colour key nor alpha.
    Canvas c(target);
    WindowInternals::renderTree(w, c, {0, 0});
}
std::unique_ptr<RemoteParentState>& parentStateOf(Window& w) { return w.impl()->remoteViews; }
} // namespace detail

void PlatWidget::paintEvent(QPaintEvent* e) {
    if (!win_) return;
    const PaintScope painting;
    // Where only pictures of other processes' children show, the window itself is not painted.
    if ((e->region() - remoteParentCovered(*win_)).isEmpty()) {
        QPainter p(this);
        remoteParentPaint(*win_, p);
        return;
    }
    Window::Impl& d = *win_->impl();
    // A size change starts a new picture. Otherwise the old pixels outside the dirty rectangle
    // stay valid and are not painted again.
    if (d.back.width() != width() || d.back.height() != height()) d.back = Image(width(), height());
    Canvas c(d.back);
    const QRect r = e->rect();
    if (!WindowInternals::hasInsets(*win_)) {
        WindowInternals::paintInto(*win_, c, Rect::fromSize(r.x(), r.y(), r.width(), r.height()));
    } else {
        // The client area at its place in the window, then the band around it.
        const Rect ins = d.insets;
        const QRect client(ins.left, ins.top, width() - ins.left - ins.right, height() - ins.top - ins.bottom);
        // The dirty part is moved into client coordinates. With insets of 4 and 20, a dirty area
        // of 50x50 at the corner leaves a client part at (4, 20) of 46x30, handed on as (0, 0)
        // with the same size.
        if (const QRect part = r.intersected(client); !part.isEmpty()) {
            c.save();
            c.setOrigin({ins.left, ins.top});
            WindowInternals::paintInto(*win_, c,
                                       Rect::fromSize(part.x() - ins.left, part.y() - ins.top, part.width(), part.height()));
            c.restore();
        }
        // The window may have been destroyed by its WM_PAINT handler, which clears win_. A repaint
        // inside the client area alone leaves the frame as it is.
        if (win_ && !(QRegion(r) - QRegion(client)).isEmpty()) {
            c.save();
            c.intersectClip(Rect::fromSize(r.x(), r.y(), r.width(), r.height()));
            // With the client area cut out of the clip, WM_NCPAINT may fill everything, as the
            // default does, without covering what was just painted.
            c.excludeClip(Rect::fromSize(client.x(), client.y(), client.width(), client.height()));
            win_->windowProc(WM_NCPAINT, reinterpret_cast<WParam>(&c), 0);
            c.restore();
        }
    }
    if (!win_) return;
    QPainter p(this);
    // Pixels are copied with their alpha instead of blended, so cleared ones really become
    // transparent on a translucent window.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if ((d.layeredFlags & LWA_COLORKEY) && (win_->exStyle() & WS_EX_LAYERED)) {
        // The key is cleared in a copy. The back picture keeps its real colours, which a later
        // partial repaint still builds on.
        QImage part = toQImage(d.back).copy(r);
        const QRgb k = qRgb(redOf(d.colorKey), greenOf(d.colorKey), blueOf(d.colorKey)) & 0xFFFFFF;
        for (int y = 0; y < part.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(part.scanLine(y));
            for (int x = 0; x < part.width(); ++x)
                if ((row[x] & 0xFFFFFF) == k) row[x] = 0;
        }
        p.drawImage(r.topLeft(), part);
    } else {
        p.drawImage(r, toQImage(d.back), r);
    }
    // Pictures of remote children go on last, over the window's own painting, as child windows lie
    // over their parent.
    remoteParentPaint(*win_, p);
}

// Where a pointer event in the widget goes: true when it went to the non-client area (as
// msg's WM_NC* form); otherwise pos becomes client coordinates.
static bool nonClientMouse(Window& w, MessageId msg, QPoint& pos, QPointF global) {
    const Rect ins = w.impl()->insets;
    // The shift comes before any return, so a caller told false always holds client coordinates.
    pos -= QPoint(ins.left, ins.top);
    // While this window has the capture, the pointer counts as in the client area even outside it,
    // so a drag goes on across the frame.
    if ((!ins.left && !ins.top && !ins.right && !ins.bottom) || input().capture.load() == w.handle() ||
        w.clientRect().contains({pos.x(), pos.y()}))
        return false;
    const LParam screen = makeLParam(static_cast<int>(global.x()), static_cast<int>(global.y()));
    // The window decides by WM_NCHITTEST what a point on its frame means, and may also claim it
    // for the client area.
    const LResult hit = w.send(WM_NCHITTEST, 0, screen);
    if (hit == HTCLIENT) return false;
    // The non-client messages follow the same order as the client ones, so one fixed distance
    // turns each into its counterpart. A message outside this range, such as one of the middle
    // button, is taken here without being posted.
    if (msg >= WM_MOUSEMOVE && msg <= WM_RBUTTONUP) postInput(w.handle(), msg - (WM_MOUSEMOVE - WM_NCMOUSEMOVE), static_cast<WParam>(hit), screen);
    return true;
}

void PlatWidget::mouse(QMouseEvent* e, bool dbl) {
    if (!win_) return;
    MessageId base;
    switch (e->button()) {
    case Qt::LeftButton: base = WM_LBUTTONDOWN; break;
    case Qt::RightButton: base = WM_RBUTTONDOWN; break;
    case Qt::MiddleButton: base = WM_MBUTTONDOWN; break;
    case Qt::XButton1:
    case Qt::XButton2: base = WM_XBUTTONDOWN; break;
    default: return;
    }
    MessageId msg = base;
    // A double click is numbered two above its press (press, release, double click). Windows whose
    // class does not ask for double clicks get a second plain press instead.
    if (dbl && win_->classStyle() & CS_DBLCLKS) msg = base + 2;
    QPoint pos = e->position().toPoint();
    if (nonClientMouse(*win_, msg, pos, e->globalPosition())) return;
    setLastCursor({static_cast<int>(e->globalPosition().x()), static_cast<int>(e->globalPosition().y())});
    WParam w = mouseKeys(e->buttons(), e->modifiers());
    // Both extra buttons share one message; the high word tells which, 1 or 2.
    if (base == WM_XBUTTONDOWN) w |= makeWParam(0, e->button() == Qt::XButton1 ? 1 : 2);
    // A remote child under the pointer takes the press, and this window then gets no message for
    // it.
    if (remoteParentMouse(*win_, msg, w, {pos.x(), pos.y()})) return;
    postInput(win_->handle(), msg, w, makeLParam(pos.x(), pos.y()));
    if (base == WM_LBUTTONDOWN) input().keys[VK_LBUTTON] = true;
    if (base == WM_RBUTTONDOWN) input().keys[VK_RBUTTON] = true;
}

void PlatWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (!win_) return;
    MessageId msg;
    switch (e->button()) {
    // The key state is cleared before the release is routed, so isKeyDown() does not go on
    // reporting the button when the release lands on the frame or in a remote child.
    case Qt::LeftButton: msg = WM_LBUTTONUP; input().keys[VK_LBUTTON] = false; break;
    case Qt::RightButton: msg = WM_RBUTTONUP; input().keys[VK_RBUTTON] = false; break;
    case Qt::MiddleButton: msg = WM_MBUTTONUP; break;
    case Qt::XButton1:
    case Qt::XButton2: msg = WM_XBUTTONUP; break;
    default: return;
    }
    QPoint pos = e->position().toPoint();
    if (nonClientMouse(*win_, msg, pos, e->globalPosition())) return;
    WParam w = mouseKeys(e->buttons(), e->modifiers());
    if (msg == WM_XBUTTONUP) w |= makeWParam(0, e->button() == Qt::XButton1 ? 1 : 2);
    if (remoteParentMouse(*win_, msg, w, {pos.x(), pos.y()})) return;
    postInput(win_->handle(), msg, w, makeLParam(pos.x(), pos.y()));
}

void PlatWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!win_) return;
    QPoint pos = e->position().toPoint();
    setLastCursor({static_cast<int>(e->globalPosition().x()), static_cast<int>(e->globalPosition().y())});
    if (nonClientMouse(*win_, WM_MOUSEMOVE, pos, e->globalPosition())) return;
    if (remoteParentMouse(*win_, WM_MOUSEMOVE, mouseKeys(e->buttons(), e->modifiers()), {pos.x(), pos.y()})) return;
    postInput(win_->handle(), WM_MOUSEMOVE, mouseKeys(e->buttons(), e->modifiers()), makeLParam(pos.x(), pos.y()));
    // Each move starts the hover time again, so WM_MOUSEHOVER comes only after the pointer has
    // rested for the whole of it.
    if (trackHover) startHover(hoverMs);
}

void PlatWidget::hoverDue() {
    if (!win_ || !trackHover) return;
    trackHover = false;
    // The timer carries no position, so the pointer is read now and turned into client
    // coordinates. The buttons and modifiers are read the same way.
    const QPoint pos = mapFromGlobal(QCursor::pos()) - QPoint(win_->impl()->insets.left, win_->impl()->insets.top);
    postInput(win_->handle(), WM_MOUSEHOVER, mouseKeys(QGuiApplication::mouseButtons(), QGuiApplication::keyboardModifiers()),
              makeLParam(pos.x(), pos.y()));
}

// --- drops -------------------------------------------------------------------------------

namespace {

// What WM_DROPFILES points to. The posted task owns it through a shared pointer, so the drop value
// is good only while that message is being handled; a handler copies what it wants to keep.
struct DropRecord {
    std::vector<std::string> files;
    Point point;
};

}  // namespace

// A file URL that names a host is left out as well, since its path would not mean the same file
// here. The drag handlers use an empty result to refuse the drag.
std::vector<std::string> localFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && url.host().isEmpty()) {
            const QString path = url.toLocalFile();
            if (!path.isEmpty()) files.push_back(path.toStdString());
        }
    return files;
}

void PlatWidget::dropEvent(QDropEvent* e) {
    if (!win_) return;
    auto rec = std::make_shared<DropRecord>();
    rec->files = localFiles(e->mimeData());
    if (rec->files.empty()) return;
    const QPoint pos = e->position().toPoint() - QPoint(win_->impl()->insets.left, win_->impl()->insets.top);
    rec->point = {pos.x(), pos.y()};
    e->acceptProposedAction();
    // The task keeps the handle and not the window: if the window is gone when the task runs,
    // nothing is sent and the record goes with the task.
    const WindowHandle h = win_->handle();
    // In queue order with the window's other messages, not inside the toolkit's drop.
    postTask(h, [h, rec] {
        if (Window* w = localWindow(h)) w->send(WM_DROPFILES, reinterpret_cast<WParam>(rec.get()), 0);
    });
}

uint32_t dragQueryFile(WParam drop, uint32_t index, std::string* name) {
    const auto* rec = reinterpret_cast<const DropRecord*>(drop);
    if (!rec) return 0;
    // The highest index asks for the number of files. Any other valid one returns the path's
    // length in bytes, without a closing zero, and fills name when it is given; an index past the
    // end returns 0.
    if (index == 0xFFFFFFFFu) return static_cast<uint32_t>(rec->files.size());
    if (index >= rec->files.size()) return 0;
    if (name) *name = rec->files[index];
    return static_cast<uint32_t>(rec->files[index].size());
}

Point dragQueryPoint(WParam drop) {
    const auto* rec = reinterpret_cast<const DropRecord*>(drop);
    return rec ? rec->point : Point{};
}

void dragFinish(WParam drop) {
    // The record belongs to the delivering task; what is finished is emptied.
    if (auto* rec = reinterpret_cast<DropRecord*>(drop)) rec->files.clear();
}

void dragAcceptFiles(WindowHandle h, bool accept) {
    Window* w = localWindow(h);
    if (!w) return;
    // setExStyle() passes the bit on to the widget, if there is one. Without a widget the style is
    // kept and applied when one is made.
    w->setExStyle(accept ? (w->exStyle() | WS_EX_ACCEPTFILES) : (w->exStyle() & ~WS_EX_ACCEPTFILES));
}

void PlatWidget::wheelEvent(QWheelEvent* e) {
    if (!win_) return;
    const int delta = e->angleDelta().y();
    if (delta == 0) return;
    const QPointF g = e->globalPosition();
    // Unlike the other mouse messages, the wheel reports screen coordinates. The signed turn is in
    // the high word, and the modifier and button bits are in the low one. A sideways turn alone
    // has been dropped above.
    postInput(win_->handle(), WM_MOUSEWHEEL, makeWParam(static_cast<int>(mouseKeys(e->buttons(), e->modifiers())), delta),
              makeLParam(static_cast<int>(g.x()), static_cast<int>(g.y())));
}

void PlatWidget::leaveEvent(QEvent*) {
    if (!win_) return;
    stopHover();
    trackHover = false;
    if (trackLeave) {
        trackLeave = false;
        postInput(win_->handle(), WM_MOUSELEAVE, 0, 0);
    }
}

void PlatWidget::key(QKeyEvent* e, bool down) {
    if (!win_) return;
    const uint32_t vk = vkFromQtKey(e->key(), static_cast<unsigned>(e->modifiers()));
    const QString text = e->text();
    char32_t ch = 0;
    // Only the first code point of the key's text travels with the message; releases carry none.
    if (down && !text.isEmpty()) ch = text.toUcs4().value(0);
    if (vk < 256) input().keys[vk] = down;
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) input().keys[vk] = down;
    // Ctrl and Alt together are AltGr on many keyboard layouts and type characters, so they do not
    // make a system key.
    const bool alt = (e->modifiers() & Qt::AltModifier) && !(e->modifiers() & Qt::ControlModifier);
    const bool sys = alt || vk == VK_F10 || (vk == VK_MENU);
    // A key without a virtual key code can still type something: its character is posted directly,
    // with '?' for one beyond 16 bits, and no key message is made.
    if (vk == 0) {
        if (down && ch) postInput(win_->handle(), alt ? WM_SYSCHAR : WM_CHAR, ch < 0x10000 ? ch : '?', 1);
        return;
    }
    // The usual key data: repeat count 1 in the low word, the scan code in bits 16 to 23, Alt in
    // bit 29, "was down before" in bit 30 and "released" in bit 31. Scan code 0x1E gives
    // 0x001E0001 when pressed and 0xC01E0001 when released.
    LParam l = 1 | (static_cast<LParam>(e->nativeScanCode() & 0xFF) << 16);
    if (alt) l |= 1LL << 29;
    if (!down) l |= (1LL << 30) | (1LL << 31);
    else if (e->isAutoRepeat()) l |= 1LL << 30;
    MessageId msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    if (remoteParentKey(*win_, msg, vk, l, ch)) return;
    postInput(win_->handle(), msg, vk, l, ch);
}

void PlatWidget::resizeEvent(QResizeEvent* e) {
    if (!win_) return;
    Rect r = win_->rectInParent();
    // A geometry this code has set comes back as an event with the values already stored, and
    // stops here. For a top-level window the position has to match as well, because its move may
    // have been held back for this event.
    if (r.width() == e->size().width() && r.height() == e->size().height() &&
        ((win_->style() & WS_CHILD) || (r.left == geometry().x() && r.top == geometry().y())))
        return;
    if (!(win_->style() & WS_CHILD)) {
        // A top-level window's new place and size come together (the move of a left or top
        // edge was held back), and its handler may correct them.
        r = Rect::fromSize(geometry().x(), geometry().y(), e->size().width(), e->size().height());
        r = WindowInternals::sizingRect(*win_, r);
    } else {
        // A child stays at its place in the parent; only its far edges follow the new size.
        r.right = r.left + e->size().width();
        r.bottom = r.top + e->size().height();
    }
    WindowInternals::setRectNotify(*win_, r, true);
}

void PlatWidget::moveEvent(QMoveEvent* e) {
    // A child's widget is placed only from its stored rectangle, so its move events bring nothing
    // new.
    if (!win_ || (win_->style() & WS_CHILD)) return;
    Rect r = win_->rectInParent();
    if (r.left == e->pos().x() && r.top == e->pos().y()) return;
    // A resize that moves the left or top edge: the size event that follows takes both.
    if (r.width() != width() || r.height() != height()) return;
    WindowInternals::setRectNotify(*win_, r.offset(e->pos().x() - r.left, e->pos().y() - r.top), true);
}

// --- Window ----------------------------------------------------------------------------------------

Window::Window() : impl_(std::make_unique<Impl>()) {}

Window::~Window() {
    // A window that was already destroyed has no handle and nothing left to do. Otherwise
    // destroy() runs here, and virtual calls from it reach this class's versions, no longer those
    // of a derived class.
    if (!handle_) return;
    // The derived parts are gone: no handler of theirs may run.
    handlers_.clear();
    ranges_.clear();
    commands_.clear();
    commandRanges_.clear();
    destroy();
}

Window* Window::fromHandle(WindowHandle h) { return localWindow(h); }

void Window::clearMessageMap() {
    handlers_.clear();
    ranges_.clear();
    commands_.clear();
    commandRanges_.clear();
}

QWidget* Window::widget() const { return impl_->widget; }

bool Window::create(const CreateParams& params) {
    if (handle_) return false;
    auto q = currentQueue(true);
    const WindowHandle h = allocateHandle();
    if (!h) return false;
    handle_ = h;
    thread_ = q->tid;
    className_ = params.className;
    title_ = params.title;
    // The visible bit is held back: show() at the end must find the window hidden, or it would
    // send no WM_SHOWWINDOW.
    style_ = params.style & ~WS_VISIBLE;
    exStyle_ = params.exStyle;
    classStyle_ = params.classStyle;
    parent_ = params.parent;
    controlId_ = params.controlId;
    impl_->rect = params.rect;
    impl_->background = params.background;
    {
        std::lock_guard lk(tableMutex());
        // The window is in the table before WM_CREATE, so its handler can already use the handle
        // for messages, timers and child windows.
        table()[h] = WinRec{this, q};
    }
    ensureServer();
    if (!(style_ & WS_CHILD) && (!className_.empty() || !title_.empty())) {
        publishTopLevel(h, className_, title_);
        impl_->published = true;
    }
    CreateParams copy = params;
    // The handler gets a copy, so changes it makes there do not affect the steps below. An answer
    // of -1 gives the window up, and destroy() takes back the table entry and the listing.
    if (windowProc(WM_CREATE, 0, reinterpret_cast<LParam>(&copy)) == -1) {
        destroy();
        return false;
    }
    // The handler may have destroyed the window itself without answering -1; the same holds for
    // the frame question below.
    if (!handle_) return false;
    impl_->insets = WindowInternals::computeInsets(*this, impl_->rect);
    if (!handle_) return false;
    const Rect client = clientRect();
    // A new window hears its first size and place here, before it is shown, so layout code in
    // WM_SIZE need not treat creation as a special case.
    send(WM_SIZE, SIZE_RESTORED, makeLParam(client.width(), client.height()));
    send(WM_MOVE, 0, makeLParam(impl_->rect.left + impl_->insets.left, impl_->rect.top + impl_->insets.top));
    // The parent may belong to another process. In that case the window becomes a remote child
    // here, before show() has to choose between a widget and a shared picture.
    if (style_ & WS_CHILD) remoteChildSync(*this);
    if (params.style & WS_VISIBLE) show((exStyle_ & WS_EX_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    return handle_ != kNoWindow;
}

bool Window::destroy() {
    if (!handle_) return false;
    if (thread_ != currentThreadId()) {
        // The owning thread destroys it; when that thread is gone, this one does.
        bool ok = false;
        if (invokeOnThread(thread_, [&] { ok = destroy(); }, kDefaultRemoteTimeoutMs)) return ok;
        // The call to the owning thread failed. While that thread still has a queue it may only be
        // slow, so the window is left to it; without a queue nobody else can clean up.
        if (!handle_ || queueOf(thread_)) return false;
    }
    const WindowHandle h = handle_;
    // Owned popups go first, then this window's WM_DESTROY, its children, WM_NCDESTROY.
    std::vector<WindowHandle> owned, kids;
    {
        // The handles are only collected under the lock, since each destroy() takes it itself.
        // They are looked up again one by one below, because destroying one window may take others
        // with it.
        std::lock_guard lk(tableMutex());
        for (auto& [oh, rec] : table())
            if (rec.win != this && rec.win->parent_ == h) ((rec.win->style_ & WS_CHILD) ? kids : owned).push_back(oh);
    }
    for (WindowHandle o : owned)
        if (Window* w = localWindow(o)) w->destroy();
    if (input().capture.load() == h) releaseCapture();
    // The window is still in the table and its children are alive, so a handler can still read
    // their contents and send to them.
    windowProc(WM_DESTROY, 0, 0);
    for (WindowHandle k : kids)
        if (Window* w = localWindow(k)) w->destroy();
    // Focus and foreground are only cleared if they still name this window: a WM_DESTROY handler
    // may have moved them already. No focus message goes to a window that is ending.
    if (input().focus.load() == h) input().focus = 0;
    if (input().foreground.load() == h) input().foreground = 0;
    windowProc(WM_NCDESTROY, 0, 0);
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard lk(tableMutex());
        auto it = table().find(h);
        if (it != table().end()) {
            // The shared pointer keeps the queue alive past the lock. The entry goes first and the
            // waiting messages second, so that nothing new is queued by handle after the clean-up.
            q = it->second.queue;
            table().erase(it);
        }
    }
    if (q) removeWindowMessages(*q, h);
    remoteChildDestroyed(*this);
    impl_->remoteViews.reset();
    // Only a listed window has an entry to take back (a window without a name never had one).
    if (impl_->published) unpublishTopLevel(h);
    impl_->published = false;
    WindowInternals::dropWidget(*this);
    handle_ = kNoWindow;
    // This has to be the last use of the object: no member may be touched after it.
    onFinalMessage();  // may delete this
    return true;
}

void Window::onMessage(MessageId msg, Handler handler) {
    // No handler: the message goes back to the default processing.
    if (handler)
        handlers_[msg] = std::move(handler);
    else
        handlers_.erase(msg);
}
void Window::onMessageRange(MessageId first, MessageId last, RangeHandler handler) {
    // Ranges are tried in the order they were added, and the first that fits wins. A handler for
    // the single message comes before any range.
    ranges_.push_back({first, last, std::move(handler)});
}
void Window::onCommand(int id, std::function<void()> handler) { commands_[id] = std::move(handler); }
void Window::onCommandRange(int first, int last, std::function<void(int)> handler) {
    commandRanges_.push_back({first, last, std::move(handler)});
}

LResult Window::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_COMMAND) {
        const int id = loWord(wParam);
        // Command handlers come first, a single id before the ranges. A command that none of them
        // takes goes on to the message handlers and then to the default, like any other message.
        auto it = commands_.find(id);
        if (it != commands_.end()) {
            it->second();
            return 0;
        }
        for (auto& r : commandRanges_)
            if (id >= r.first && id <= r.last) {
                r.fn(id);
                return 0;
            }
    }
    auto it = handlers_.find(msg);
    if (it != handlers_.end()) return it->second(wParam, lParam);
    for (auto& r : ranges_)
        if (msg >= r.first && msg <= r.last) return r.fn(msg, wParam, lParam);
    return defaultProc(msg, wParam, lParam);
}

LResult Window::defaultProc(MessageId msg, WParam wParam, LParam lParam) {
    switch (msg) {
    case WM_CLOSE:
        destroy();
        return 0;
    case WM_ERASEBKGND:
        if (impl_->background && wParam) {
            Canvas* c = reinterpret_cast<Canvas*>(wParam);
            // Only the clip is filled, so the background is redrawn just where the paint is. The
            // answer 1 says it was erased; without a background colour it is 0.
            c->fillRect(c->clipBox(), *impl_->background);
            return 1;
        }
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the top-level window the key came to.
        if (msg == WM_SYSKEYDOWN && wParam == VK_F1 + 3) {  // F4
            Window* top = this;
            // The climb stops at the last ancestor known in this process. A remote child's
            // top-level window is not reached this way, so the message goes to the child itself.
            while ((top->style() & WS_CHILD) && top->parent() != kNoWindow)
                if (Window* up = Window::fromHandle(top->parent())) top = up;
                else break;
            // Posted, so the window is not destroyed while this key is still being handled.
            top->post(WM_CLOSE);
            return 0;
        }
        // Media and browser keys nobody used become application commands.
        if (int cmd = appCommandFromVk(static_cast<uint32_t>(wParam)))
            return send(WM_APPCOMMAND, static_cast<WParam>(handle_), makeLParam(0, cmd | FAPPCOMMAND_KEY)), 0;
        return 0;
    case WM_XBUTTONUP: {
        const int cmd = hiWord(wParam) == 1 ? APPCOMMAND_BROWSER_BACKWARD : APPCOMMAND_BROWSER_FORWARD;
        send(WM_APPCOMMAND, static_cast<WParam>(handle_), makeLParam(0, cmd | FAPPCOMMAND_MOUSE));
        return 0;
    }
    case WM_APPCOMMAND:
        // Unhandled commands travel up to the parent, and from the top-level window to the
        // thread's shell hooks.
        if ((style_ & WS_CHILD) && parent_) return sendMessage(parent_, msg, wParam, lParam);
        callHookChain(WH_SHELL, HSHELL_APPCOMMAND, static_cast<WParam>(handle_), lParam);
        return 0;
    case WM_NCHITTEST: {
        // The casts to 16 bits keep the sign: 0xFFFF is -1, as on a screen to the left of the main
        // one.
        const Point p = screenToClient({static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)});
        if (clientRect().contains(p)) return HTCLIENT;
        // A point above the client area and within its width is the caption. The rest of the frame
        // is border, without telling which edge; a window that wants resizing by its edges has to
        // answer this message itself.
        return p.y < 0 && p.x >= 0 && p.x < clientRect().right ? HTCAPTION : HTBORDER;
    }
    case WM_NCPAINT:
        // With a canvas, as paintEvent() passes it, the frame is filled now. Without one the
        // message is a request and only schedules a repaint.
        if (wParam) {
            Canvas* c = reinterpret_cast<Canvas*>(wParam);
            c->fillRect(c->clipBox(), rgb(0, 0, 0));
        } else {
            invalidateFrame();
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        startSystemDrag(static_cast<int>(wParam));
        return 0;
    case WM_SETREDRAW:
        setRedraw(*this, wParam != 0);
        return 0;
    case WM_GETTEXT:
        if (lParam && wParam) {
            // wParam is the size of the buffer with its closing zero: "Hello" into 4 bytes gives
            // "Hel" and returns 3. The text is cut by bytes, so a longer character may be cut in
            // the middle.
            std::string t = title_.substr(0, static_cast<size_t>(wParam) - 1);
            std::copy(t.begin(), t.end(), reinterpret_cast<char*>(lParam));
            reinterpret_cast<char*>(lParam)[t.size()] = 0;
            return static_cast<LResult>(t.size());
        }
        return 0;
    case WM_SETTEXT:
        setTitle(lParam ? reinterpret_cast<const char*>(lParam) : "");
        return 1;
    default:
        return 0;
    }
}

bool Window::preTranslateMessage(Message& msg) {
    // The question climbs over parents and owners alike to the outermost window of this process. A
    // class that overrides this therefore filters the messages of everything below it.
    if (Window* p = localWindow(parent_)) return p->preTranslateMessage(msg);
    return false;
}

bool Window::post(MessageId msg, WParam wParam, LParam lParam) { return postMessage(handle_, msg, wParam, lParam); }
LResult Window::send(MessageId msg, WParam wParam, LParam lParam) {
    // On the window's own thread the message is a plain call that needs no lookup. This also lets
    // destroy() go on speaking to the window in its last steps.
    if (handle_ && thread_ == currentThreadId()) return windowProc(msg, wParam, lParam);
    return sendMessage(handle_, msg, wParam, lParam);
}

void Window::invalidate() {
    // Without a widget the window may be a remote child, or lie in one, and a new frame is asked
    // for instead. The redraw lock is tested only there, as Qt holds back a locked widget's
    // updates itself.
    if (impl_->widget)
        impl_->widget->update();
    else if (handle_ && impl_->redraw)
        remoteChildInvalidate(*this);
}
void Window::invalidate(const Rect& r) {
    // r is in client coordinates and is moved by the insets to the widget's. A remote child has no
    // partial update: any rectangle asks for a whole frame.
    if (impl_->widget)
        impl_->widget->update(WindowInternals::qrect(r.offset(impl_->insets.left, impl_->insets.top)));
    else if (handle_ && impl_->redraw)
        remoteChildInvalidate(*this);
}
void Window::update() {
    // For a widget the paint happens before this returns. A remote child can only ask for a frame.
    if (impl_->widget && impl_->widget->isVisible())
        impl_->widget->repaint();
    else if (!impl_->widget && handle_ && impl_->redraw)
        remoteChildInvalidate(*this);
}

void setRedraw(Window& w, bool on) {
    Window::Impl& d = *w.impl();
    // The lock is a switch, not a count: after two calls with off, a single on releases it.
    if (d.redraw == on) return;
    d.redraw = on;
    if (QWidget* wd = d.widget) {
        // Qt repaints the whole widget when its updates are enabled again.
        wd->setUpdatesEnabled(on);
    } else if (on && w.exists()) {
        // A remote child has no widget to catch up for it, so what changed under the lock is shown
        // by asking for a frame now.
        remoteChildInvalidate(w);
    }
}

bool redrawEnabled(const Window& w) { return w.impl()->redraw; }

Image Window::renderToImage() {
    Image img;
    renderInto(img);
    return img;
}

void Window::renderInto(Image& img) {
    const Rect cr = clientRect();
    // An image of the right size is used again, which saves the allocation when a caller renders
    // repeatedly.
    if (img.isNull() || img.width() != cr.width() || img.height() != cr.height()) img = Image(cr.width(), cr.height());
    if (img.isNull()) return;
    {
        // The canvas lives in its own block, so it is finished with the image before another
        // painter opens on it below.
        Canvas c(img);
        WindowInternals::paintInto(*this, c, cr);
        for (WindowHandle k : children()) {
            Window* w = localWindow(k);
            if (!w || !(w->style_ & WS_VISIBLE)) continue;
            // Each child is rendered to a picture of its own and only then drawn, so its region,
            // colour key and alpha are already applied and the parent shows through.
            Image ci = w->renderToImage();
            const Rect r = w->rectInParent();
            c.drawImage(ci, r, {}, 1.0, false);
        }
    }
    if (impl_->remoteViews) {
        QPainter p(&toQImage(img));
        remoteParentPaint(*this, p);
    }
    // The look comes last, so that it covers the children and the remote pictures as well.
    WindowInternals::applyLook(*this, toQImage(img));
}

void Window::setTitle(std::string_view title) {
    title_ = std::string(title);
    if (impl_->widget) impl_->widget->setWindowTitle(QString::fromStdString(title_));
    if (handle_ && !(style_ & WS_CHILD)) {
        // A window is listed while it has a class name or a title. Setting an empty title on a
        // window without a class name takes it off the list.
        if (!className_.empty() || !title_.empty()) {
            publishTopLevel(handle_, className_, title_);
            impl_->published = true;
        } else if (impl_->published) {
            unpublishTopLevel(handle_);
            impl_->published = false;
        }
    }
}

void Window::setStyle(uint32_t style) {
    const uint32_t old = style_;
    // The visible bit stays as it was, because show() compares against it and changes it itself.
    // Set here, show() would see no change and send no WM_SHOWWINDOW.
    style_ = (style & ~WS_VISIBLE) | (old & WS_VISIBLE);
    if ((style ^ old) & WS_VISIBLE) show((style & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
    if ((style ^ old) & WS_DISABLED) enable(!(style & WS_DISABLED));
    if (((style ^ old) & WS_CHILD) || impl_->remote) remoteChildSync(*this);
}

void Window::setExStyle(uint32_t exStyle) {
    const uint32_t old = exStyle_;
    exStyle_ = exStyle;
    QWidget* wd = impl_->widget;
    // Without a widget the new style is only stored; ensureWidget() reads it when it makes one.
    if (!wd || (old ^ exStyle) == 0) return;
    if ((old ^ exStyle) & (WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW)) {
        // Qt hides a widget when its window flags are set, so whether it was visible is read
        // before and restored after.
        const bool vis = wd->isVisible();
        wd->setWindowFlags(WindowInternals::flags(*this));
        wd->setAttribute(Qt::WA_ShowWithoutActivating, (exStyle & WS_EX_NOACTIVATE) != 0);
        if (vis) {
            wd->show();
            // Shown again: mapped on top, then put back into the band it now belongs to.
            if (!(style_ & WS_CHILD)) WindowInternals::markTop(*this);
        }
        WindowInternals::restack();
    }
    WindowInternals::applyWidgetLooks(*this);
}

bool Window::show(int cmd) {
    if (!handle_) return false;
    const bool was = (style_ & WS_VISIBLE) != 0;
    if (cmd == SW_HIDE) {
        if (!was) {
            // Already hidden by its style: the widget is told so too, or Qt would show it
            // with its parent.
            if (impl_->widget && !impl_->remote) impl_->widget->hide();
            return false;
        }
        // The bit changes before the message goes out, so a WM_SHOWWINDOW handler that asks sees
        // the new state. The show branch below does the same.
        style_ &= ~WS_VISIBLE;
        if (impl_->widget) impl_->widget->hide();
        send(WM_SHOWWINDOW, 0, 0);
        if (impl_->remote) remoteChildSync(*this);
        return true;
    }
    style_ |= WS_VISIBLE;
    // The message comes before the widget exists, so a handler can still arrange the window before
    // anything is seen.
    if (!was) send(WM_SHOWWINDOW, 1, 0);
    // A remote child never gets a widget here: its process only publishes that it is visible and
    // renders frames.
    if (impl_->remote) {
        remoteChildSync(*this);
        return was;
    }
    // Fails quietly where no widget can be made, as on a worker thread. The window then counts as
    // visible by its style, and its widget can come later with the parent's.
    WindowInternals::ensureWidget(*this);
    if (QWidget* wd = impl_->widget) {
        const bool noActivate = cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWMINNOACTIVE ||
                                (exStyle_ & WS_EX_NOACTIVATE);
        wd->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
        // Read before the show below: only a widget that was not on screen is mapped anew and
        // thereby lands on top.
        const bool mapped = !wd->isVisible();
        switch (cmd) {
        case SW_SHOWMAXIMIZED: wd->showMaximized(); break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE: wd->showMinimized(); break;
        case SW_RESTORE:
        case SW_SHOWNORMAL: wd->showNormal(); break;
        default: wd->show(); break;
        }
        if (!(style_ & WS_CHILD)) {
            // Mapping put it on top; an activating show brings it there.
            if (!noActivate) {
                wd->raise();
                // Noted before the activation is requested, since changeEvent() may run from
                // within the request and would take it for one nobody asked for.
                if (auto* pw = dynamic_cast<PlatWidget*>(wd)) pw->activationAsked();
                wd->activateWindow();
            }
            // Showing a visible window again without activation leaves its place in the stack
            // alone.
            if (mapped || !noActivate) {
                WindowInternals::markTop(*this);
                WindowInternals::restack();
            }
        }
    }
    return was;
}

bool Window::isVisible() const {
    // A child counts as visible only if every window above it is, up to the top-level one. A
    // parent in another process cannot be asked, so there the window's own bit decides.
    if (!handle_ || !(style_ & WS_VISIBLE)) return false;
    if (style_ & WS_CHILD) {
        if (Window* p = localWindow(parent_)) return p->isVisible();
    }
    return true;
}

void Window::enable(bool on) {
    const bool was = isEnabled();
    if (on)
        style_ &= ~WS_DISABLED;
    else
        style_ |= WS_DISABLED;
    if (impl_->widget) impl_->widget->setEnabled(on);
    // Sent only on a real change, after both the style and the widget have taken it.
    if (was != on) send(WM_ENABLE, on ? 1 : 0, 0);
}

Rect Window::rectInParent() const { return impl_->rect; }

Rect Window::windowRect() const {
    Rect r = impl_->rect;
    if (style_ & WS_CHILD) {
        // clientToScreen() of the parent calls this function for the parent in turn, so the
        // offsets add up to the top. A child at (10, 10) in a window at (100, 100) with insets 4
        // and 20 lies at (114, 130).
        if (Window* p = localWindow(parent_)) {
            const Point o = p->clientToScreen({0, 0});
            r = r.offset(o.x, o.y);
        }
    }
    return r;
}

Rect Window::clientRect() const {
    const Rect& i = impl_->insets;
    // A frame wider than the window gives an empty client area, not a negative size.
    return {0, 0, std::max(impl_->rect.width() - i.left - i.right, 0), std::max(impl_->rect.height() - i.top - i.bottom, 0)};
}

Rect Window::clientInsets() const { return impl_->insets; }

void Window::invalidateFrame() {
    if (impl_->widget && WindowInternals::hasInsets(*this)) impl_->widget->update();
}

bool Window::startSystemDrag(int hitCode) {
    QWidget* wd = impl_->widget;
    // A Wayland client cannot place its own windows, so the compositor has to carry out the move
    // or resize. Elsewhere false tells the caller to do the dragging itself.
    if (!wd || (style_ & WS_CHILD) || !QGuiApplication::platformName().startsWith("wayland")) return false;
    // The native window exists only once the widget has been realized, hence the null test.
    QWindow* qw = wd->windowHandle();
    if (!qw) return false;
    Qt::Edges edges;
    switch (hitCode) {
    case HTCAPTION: case HTCLIENT: return qw->startSystemMove();
    case HTLEFT: edges = Qt::LeftEdge; break;
    case HTRIGHT: edges = Qt::RightEdge; break;
    case HTTOP: edges = Qt::TopEdge; break;
    case HTBOTTOM: edges = Qt::BottomEdge; break;
    case HTTOPLEFT: edges = Qt::TopEdge | Qt::LeftEdge; break;
    case HTTOPRIGHT: edges = Qt::TopEdge | Qt::RightEdge; break;
    case HTBOTTOMLEFT: edges = Qt::BottomEdge | Qt::LeftEdge; break;
    case HTBOTTOMRIGHT: edges = Qt::BottomEdge | Qt::RightEdge; break;
    default: return false;
    }
    return qw->startSystemResize(edges);
}

void Window::setCursorShape(CursorShape shape) {
    impl_->cursor = shape;
    WindowInternals::applyCursor(*this);
}

CursorShape Window::cursorShape() const { return impl_->cursor; }

bool Window::setFullScreenState(bool on) {
    impl_->fullScreen = on;
    // The wish is stored even without a widget and applied when one is made. The result tells
    // whether this platform can take it for such a window, not whether it is full screen now.
    WindowInternals::applyFullScreen(*this);
    return !(style_ & WS_CHILD) && WindowInternals::desktopPlatform();
}

bool Window::fullScreenState() const { return impl_->fullScreen; }

void Window::move(const Rect& r, bool repaint) {
    WindowInternals::setRectNotify(*this, r, false);
    if (repaint) invalidate();
}

bool Window::setWindowPos(WindowHandle insertAfter, int x, int y, int cx, int cy, uint32_t flags) {
    if (!handle_) return false;
    if (!(flags & SWP_NOZORDER)) {
        // The top-most style changes first: it rebuilds the widget's flags and may show it again
        // on top, and the placing below must come after that.
        if (insertAfter == HWND_TOPMOST && !(exStyle_ & WS_EX_TOPMOST)) setExStyle(exStyle_ | WS_EX_TOPMOST);
        if (insertAfter == HWND_NOTOPMOST && (exStyle_ & WS_EX_TOPMOST)) setExStyle(exStyle_ & ~WS_EX_TOPMOST);
        if (QWidget* wd = impl_->widget) {
            // Only shown top-level windows have a place in the recorded order. Children are
            // stacked by Qt inside their parent.
            const bool top = !(style_ & WS_CHILD) && wd->isVisible();
            if (insertAfter == HWND_BOTTOM) {
                wd->lower();
                if (top) WindowInternals::placeUnder(*this, nullptr);
            } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST) {
                if (top) WindowInternals::bringToTop(*this);
                else wd->raise();
            } else if (Window* o = localWindow(insertAfter); o && o->impl_->widget) {
                // Qt moves the widget, then the order is recorded to match. If the other window is
                // not a shown top-level one, there is no place to record.
                wd->stackUnder(o->impl_->widget);
                if (top && WindowInternals::shownTopLevel(*o)) WindowInternals::placeUnder(*this, o);
            }
            // bringToTop() has restacked already. After the other moves the rules for owners and
            // top-most windows still have to be applied, and they may lift the window again.
            if (top && insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST) WindowInternals::restack();
        }
    }
    Rect r = impl_->rect;
    // The offset moves all four edges and so keeps the size. The size step then counts from the
    // new left and top: 50x40 at (10, 10), moved to (30, 20) and sized 60x40, ends as 30, 20, 90,
    // 60.
    if (!(flags & SWP_NOMOVE)) r = r.offset(x - r.left, y - r.top);
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + cx;
        r.bottom = r.top + cy;
    }
    // A call that changes nothing sends no messages, unless the frame is to be asked for again.
    if (r != impl_->rect || (flags & SWP_FRAMECHANGED)) WindowInternals::setRectNotify(*this, r, false, (flags & SWP_FRAMECHANGED) != 0);
    if (flags & SWP_SHOWWINDOW) show((flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) show(SW_HIDE);
    if (!(flags & SWP_NOREDRAW)) invalidate();
    return true;
}

Point Window::clientToScreen(Point p) const {
    // The inverse of screenToClient(): both use the window's place on the screen plus its left and
    // top insets. For a window at (100, 100) with insets 4 and 20, client (0, 0) is screen (104,
    // 120).
    const Rect r = windowRect();
    return {p.x + r.left + impl_->insets.left, p.y + r.top + impl_->insets.top};
}

Point Window::screenToClient(Point p) const {
    const Rect r = windowRect();
    return {p.x - r.left - impl_->insets.left, p.y - r.top - impl_->insets.top};
}

bool Window::setParent(WindowHandle parent) {
    if (!handle_) return false;
    parent_ = parent;
    // This comes first because it settles whether the new parent belongs to another process. If
    // so, the window has become a remote child and has no local widget to move.
    remoteChildSync(*this);
    if (impl_->remote) return true;
    if (!impl_->widget && (style_ & WS_VISIBLE)) {
        WindowInternals::ensureWidget(*this);
        if (QWidget* wd = impl_->widget) wd->show();
        return true;
    }
    if (QWidget* wd = impl_->widget) {
        // Qt hides a widget when it gets a new parent, so its visibility is remembered and
        // restored below.
        const bool vis = wd->isVisible();
        Window* p = localWindow(parent);
        if (p) WindowInternals::ensureWidget(*p);
        // The flags are worked out anew, as the kind of window depends on whether it has a parent.
        // The geometry follows, since the same rectangle now counts from another parent's client
        // area.
        wd->setParent(p ? p->impl_->widget : nullptr, WindowInternals::flags(*this));
        wd->setGeometry(WindowInternals::widgetRect(*this));
        if (vis) wd->show();
        if (vis && !(style_ & WS_CHILD)) {
            WindowInternals::markTop(*this);
            WindowInternals::restack();
        }
    }
    return true;
}

bool Window::isRemoteChild() const { return impl_->remote != nullptr; }

std::vector<Window::RemoteChildInfo> Window::remoteChildren() const {
    // A snapshot, copied so the caller does not hold on to views that a later notice may change.
    std::vector<RemoteChildInfo> out;
    if (!impl_->remoteViews) return out;
    for (const RemoteView& v : impl_->remoteViews->views) {
        RemoteChildInfo i;
        i.child = v.child;
        i.rect = v.rect;
        i.visible = v.visible;
        i.sequence = remoteViewSequence(v);
        i.painted = v.painted;
        i.paintedFrames = v.paintedFrames;
        out.push_back(i);
    }
    return out;
}

std::vector<WindowHandle> Window::children() const {
    std::vector<WindowHandle> out;
    if (!handle_) return out;
    std::lock_guard lk(tableMutex());
    for (auto& [h, rec] : table())
        if (rec.win->parent_ == handle_ && (rec.win->style_ & WS_CHILD)) out.push_back(h);
    // The table has no order of its own; sorting by handle makes painting and searching come out
    // the same each time. Popups owned by the window are not children and are left out.
    std::sort(out.begin(), out.end());
    return out;
}

WindowHandle Window::childFromId(int id) const {
    // If several children have the same id, the one with the lowest handle is found.
    for (WindowHandle h : children())
        if (Window* w = localWindow(h); w && w->controlId_ == id) return h;
    return kNoWindow;
}

void Window::setFocus() {
    if (!handle_) return;
    // The focus is recorded and the messages are sent first. The focus event that Qt then raises
    // finds this window as the focus already and sends nothing more. A window without a widget can
    // hold the focus too.
    switchFocus(handle_);
    if (QWidget* wd = impl_->widget) wd->setFocus(Qt::OtherFocusReason);
}

bool Window::hasFocus() const { return handle_ && input().focus.load() == handle_; }

void Window::setForeground() {
    if (!handle_) return;
    // Recorded at once, without waiting for the platform, which may activate later or not at all.
    input().foreground = handle_;
    if (QWidget* wd = impl_->widget) {
        // The window's top-level window comes to the top, and what it owns over it.
        Window* top = this;
        while ((top->style_ & WS_CHILD) && localWindow(top->parent_)) top = localWindow(top->parent_);
        // A child is raised among its siblings as well as its top-level window among the others.
        if (top != this) wd->raise();
        if (WindowInternals::shownTopLevel(*top)) WindowInternals::bringToTop(*top);
        else if (top == this) wd->raise();
        if (auto* pw = dynamic_cast<PlatWidget*>(wd->window())) pw->activationAsked();
        wd->activateWindow();
    }
}

void Window::setCapture() {
    if (!handle_) return;
    // Whoever had the capture is told by WM_CAPTURECHANGED who has it now. Setting it again on the
    // same window sends nothing.
    const WindowHandle old = input().capture.exchange(handle_);
    if (old && old != handle_) sendMessage(old, WM_CAPTURECHANGED, 0, static_cast<LParam>(handle_));
    if (QWidget* wd = impl_->widget) wd->grabMouse();
}

void Window::releaseCapture() {
    WindowHandle expected = handle_;
    // Only the holder can release: if another window has taken the capture meanwhile, the exchange
    // fails and that window's capture stays untouched.
    if (!handle_ || !input().capture.compare_exchange_strong(expected, 0)) return;
    if (QWidget* wd = impl_->widget) wd->releaseMouse();
    send(WM_CAPTURECHANGED, 0, 0);
}

void Window::trackMouse(uint32_t flags, int hoverMs) {
    PlatWidget* wd = impl_->widget;
    if (!wd) return;
    if (flags & TME_CANCEL) {
        if (flags & TME_HOVER) {
            wd->trackHover = false;
            wd->stopHover();
        }
        if (flags & TME_LEAVE) wd->trackLeave = false;
        return;
    }
    // The pointer is not over the widget, so no leave event will come for it: the leave is
    // reported right away and a hover is not started.
    if (!wd->underMouse()) {
        if (flags & TME_LEAVE) post(WM_MOUSELEAVE);
        return;
    }
    if (flags & TME_LEAVE) wd->trackLeave = true;
    if (flags & TME_HOVER) {
        wd->trackHover = true;
        // A negative time asks for the default of 400 ms. The value is kept because every mouse
        // move starts the timer again with it.
        wd->hoverMs = hoverMs < 0 ? 400 : hoverMs;
        wd->startHover(wd->hoverMs);
    }
}

bool Window::setTimer(uintptr_t id, int ms) {
    WinRec rec;
    if (!lookup(handle_, rec)) return false;
    ms = std::max(ms, 10);  // the system's smallest timer period
    {
        std::lock_guard lk(rec.queue->m);
        // Timers are keyed by window and id, so setting one again replaces its period and starts
        // it anew. A 50 ms timer set at 1000 is due at 1050.
        rec.queue->timers[{handle_, id}] = Timer{ms, monotonicMilliseconds() + ms};
    }
    // The owner's queue may be waiting for a later time, so it is woken to look at its timers
    // again.
    rec.queue->wake();
    if (rec.queue->tid == currentThreadId()) rearmWaker(*rec.queue);
    return true;
}

bool Window::killTimer(uintptr_t id) {
    WinRec rec;
    if (!lookup(handle_, rec)) return false;
    std::lock_guard lk(rec.queue->m);
    // False means there was no such timer. Only the entry is removed here, under the same lock
    // that guards the queue.
    return rec.queue->timers.erase({handle_, id}) > 0;
}

void Window::setLayeredAttributes(uint32_t colorKey, uint8_t alpha, uint32_t flags) {
    // The values are stored whatever the flags say, and count only with their flag and the layered
    // style.
    impl_->colorKey = colorKey & 0xFFFFFF;
    impl_->alpha = alpha;
    impl_->layeredFlags = flags;
    WindowInternals::applyWidgetLooks(*this);
}

void Window::setRegion(const Region* region) {
    // Equal regions return early, so a program that sets the same shape on every layout causes no
    // new mask and no repaint.
    if (region ? impl_->region && *impl_->region == *region : !impl_->region) return;  // no change
    if (region)
        impl_->region = *region;
    else
        impl_->region.reset();
    WindowInternals::applyWidgetLooks(*this);
}

bool Window::hasRegion() const { return impl_->region.has_value(); }

// --- by handle ---------------------------------------------------------------------------------------

bool isWindow(WindowHandle h) {
    if (h <= 0) return false;
    if (localWindow(h)) return true;
    const int pid = ownerPid(h);
    // A handle whose number points to this process but is missing from the table belongs to a
    // window already destroyed, so nobody else need be asked.
    if (pid <= 0 || pid == getpid()) return false;
    return remoteIsWindow(pid, h);
}

bool postMessage(WindowHandle h, MessageId msg, WParam wParam, LParam lParam) {
    // Copy data is synchronous only: its block lives no longer than the send.
    if (h <= 0 || msg == WM_PLAT_TASK || msg == WM_COPYDATA) return false;
    WinRec rec;
    if (lookup(h, rec)) {
        QueuedMsg qm;
        qm.msg.window = h;
        qm.msg.message = msg;
        qm.msg.wParam = wParam;
        qm.msg.lParam = lParam;
        return enqueuePosted(rec.queue, std::move(qm));
    }
    const int pid = ownerPid(h);
    if (pid <= 0 || pid == getpid()) return false;
    return remotePost(pid, h, msg, wParam, lParam);
}

bool sendMessageTimeout(WindowHandle h, MessageId msg, WParam wParam, LParam lParam, LResult* result,
                        const SendOptions& options) {
    if (result) *result = 0;
    if (h <= 0 || msg == WM_PLAT_TASK) return false;
    WinRec rec;
    if (lookup(h, rec)) {
        // On the window's own thread the handler runs as a direct call. Queuing and waiting would
        // block the only thread that could answer, so the timeout does not apply here.
        if (rec.queue->tid == currentThreadId()) {
            LResult r = callWindow(h, msg, wParam, lParam);
            if (result) *result = r;
            return true;
        }
        // Shared by both sides: after a timeout the sender leaves, and the receiver may still
        // write its result into it.
        auto c = std::make_shared<Completion>();
        // With the caller's own queue named as the waiter, messages sent to this thread can be
        // served during the wait. That is what keeps two threads that send to each other from
        // blocking.
        if (options.serveIncoming) {
            if (auto mine = currentQueue(false)) {
                c->waiter = mine.get();
                c->waiterRef = mine;
            }
        }
        QueuedMsg qm;
        qm.msg.window = h;
        qm.msg.message = msg;
        qm.msg.wParam = wParam;
        qm.msg.lParam = lParam;
        qm.msg.pt = lastCursor();
        qm.completion = c;
        if (!enqueueSent(rec.queue, std::move(qm))) return false;
        if (!waitCompletion(c, options.timeoutMs, options.serveIncoming)) return false;
        if (result) *result = c->result;
        return true;
    }
    const int pid = ownerPid(h);
    if (pid <= 0 || pid == getpid()) return false;
    // A pointer means nothing in another process, so the block is handed over separately for its
    // contents to be carried across, and lParam goes as 0.
    const CopyDataBlock* cd = msg == WM_COPYDATA ? reinterpret_cast<const CopyDataBlock*>(lParam) : nullptr;
    if (msg == WM_COPYDATA && !cd) return false;
    return remoteSend(pid, h, msg, wParam, cd ? 0 : lParam, cd, result, cd ? cd->reply : nullptr, options);
}

LResult sendMessage(WindowHandle h, MessageId msg, WParam wParam, LParam lParam) {
    // A failed send also gives 0 here. Callers that must tell the two apart use
    // sendMessageTimeout().
    LResult r = 0;
    sendMessageTimeout(h, msg, wParam, lParam, &r);
    return r;
}

bool sendCopyData(WindowHandle to, WindowHandle from, uint64_t dwData, const void* data, size_t size,
                  LResult* result, std::string* reply, const SendOptions& options) {
    // The size travels in a 32 bit field; a larger one would be cut short, so it is refused.
    if (size > 0xFFFFFFFFu) return false;
    CopyDataBlock block;
    block.dwData = dwData;
    block.cbData = static_cast<uint32_t>(size);
    block.lpData = data;
    std::string replyBuf;
    block.reply = &replyBuf;
    bool ok = sendMessageTimeout(to, WM_COPYDATA, static_cast<WParam>(from), reinterpret_cast<LParam>(&block), result, options);
    // The reply is always written, empty after a failure, so a caller does not go on with text
    // from an earlier call.
    if (reply) *reply = ok ? std::move(replyBuf) : std::string();
    return ok;
}

int windowProcessId(WindowHandle h) {
    if (localWindow(h)) return getpid();
    return ownerPid(h);
}

WindowHandle getParent(WindowHandle h) {
    // This and the queries below know only windows of this process. For any other handle they
    // answer as if there were no window: no handle, an empty string or false.
    Window* w = localWindow(h);
    return w ? w->parent() : kNoWindow;
}
std::string getClassName(WindowHandle h) {
    Window* w = localWindow(h);
    return w ? w->className() : std::string();
}
std::string getWindowText(WindowHandle h) {
    Window* w = localWindow(h);
    return w ? w->title() : std::string();
}
bool isWindowVisible(WindowHandle h) {
    Window* w = localWindow(h);
    return w && w->isVisible();
}
bool isChild(WindowHandle parent, WindowHandle h) {
    // The climb ends at the first window that is not a child, so popups do not count as children
    // of their owner, and a window is not its own child.
    for (Window* w = localWindow(h); w && (w->style() & WS_CHILD); w = localWindow(w->parent()))
        if (w->parent() == parent) return true;
    return false;
}
bool showWindow(WindowHandle h, int cmd) {
    Window* w = localWindow(h);
    return w && w->show(cmd);
}
bool destroyWindow(WindowHandle h) {
    Window* w = localWindow(h);
    return w && w->destroy();
}
WindowHandle getFocus() { return input().focus.load(); }
WindowHandle getCapture() { return input().capture.load(); }
WindowHandle getForegroundWindow() { return input().foreground.load(); }
bool setForegroundWindow(WindowHandle h) {
    Window* w = localWindow(h);
    if (!w) return false;
    w->setForeground();
    return true;
}

// --- input state, screen, application ------------------------------------------------------------

namespace {
std::string& shownToolTip() {
    static std::string text;
    return text;
}
}  // namespace

void showToolTip(Point screen, std::string_view text, WindowHandle owner) {
    // The text is kept even without a widget application, so toolTipText() works there as well.
    shownToolTip() = std::string(text);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    Window* w = localWindow(owner);
    QToolTip::showText(QPoint(screen.x, screen.y), QString::fromStdString(std::string(text)), w ? w->widget() : nullptr);
}

std::string toolTipText() { return shownToolTip(); }

int showCursor(bool show) {
    const int before = input().cursorCount.load();
    const int now = input().cursorCount += show ? 1 : -1;
    if (widgetsAvailable()) {
        // The count works as nested calls do: 0 to -1 hides the pointer and -1 to 0 brings it
        // back, while -1 to -2 changes nothing. Qt stacks its override cursors, so there must be
        // exactly one set for each restore.
        if (before >= 0 && now < 0) QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        if (before < 0 && now >= 0) QGuiApplication::restoreOverrideCursor();
    }
    return now;
}

Point cursorPos() {
    if (widgetsAvailable()) {
        const QPoint p = QCursor::pos();
        return {p.x(), p.y()};
    }
    return lastCursor();
}

bool setCursorPos(Point p) {
    // The position is remembered even where the pointer cannot be moved, so cursorPos() then still
    // reports it.
    setLastCursor(p);
    if (!widgetsAvailable()) return false;
    QCursor::setPos(p.x, p.y);
    return true;
}

bool isKeyDown(uint32_t vk) { return vk < 256 && input().keys[vk].load(); }
void setKeyDown(uint32_t vk, bool down) {
    if (vk < 256) input().keys[vk] = down;
}

Size screenSize() {
    // NDX_SCREEN_SIZE ("1920x1080") stands in for the screen of a headless or test display,
    // whose own size would scale the designs' fonts.
    if (const char* env = std::getenv("NDX_SCREEN_SIZE")) {
        int w = 0, h = 0;
        char x = 0;
        // All three parts must be read and both sizes be positive. "1920x" reads only two and
        // falls through to the real screen.
        if (std::sscanf(env, "%d%c%d", &w, &x, &h) == 3 && (x == 'x' || x == 'X') && w > 0 &&
            h > 0)
            return {w, h};
    }
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return {};
    return {s->geometry().width(), s->geometry().height()};
}

Rect workArea() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return {};
    const QRect r = s->availableGeometry();
    return Rect::fromSize(r.x(), r.y(), r.width(), r.height());
}

Image grabScreen(const Rect& rc) {
    if (rc.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return {};
    const QPixmap shot = s->grabWindow(0, rc.left, rc.top, rc.width(), rc.height());
    // A picture of another size is refused, as from a scaled screen, where it has more pixels than
    // asked for. The caller gets exactly the size of rc or a null image.
    if (shot.isNull() || shot.width() != rc.width() || shot.height() != rc.height()) return {};
    return fromQImage(shot.toImage());
}

bool initUi(int& argc, char** argv) {
    // An application object made by the host is used as it is. The event depth is not counted
    // then, and widgets are deleted through the event loop.
    if (!QCoreApplication::instance()) {
        static QApplication* app = new PlatApplication(argc, argv);  // lives until the process ends
        (void)app;
    }
    // Qt takes the user's locale for the C library too; printf/strtod formats written to
    // files and sent to peers keep the '.' decimal point.
    std::setlocale(LC_NUMERIC, "C");
    // Closing the last window must not end the program by itself; that is left to its own message
    // loop.
    if (auto* g = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) g->setQuitOnLastWindowClosed(false);
    // The calling thread becomes the main one and gets its queue here, so this has to be called on
    // the thread that runs the interface, before windows are made.
    setMainThread(currentThreadId());
    currentQueue(true);
    // False when the existing application object is not a QApplication. Windows then still work
    // for messages, but get no widgets.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

bool uiAvailable() { return QCoreApplication::instance() != nullptr; }

} // namespace plat
