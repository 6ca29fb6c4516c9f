#pragma once
// Windows with numbered messages. A window has a handle valid across the user's processes,
// a class name, a title, a parent (children) or owner (popups), a rectangle and style bits,
// and handles (message, wParam, lParam) -> result through its message map. Windows belong
// to the thread that created them; their widget (Qt) exists only while they can be seen.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plat/gfx/geometry.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"

class QWidget;

namespace plat {

class Canvas;
class Image;
class Region;

// Window style bits (values as the system's records and calls store them).
constexpr uint32_t WS_OVERLAPPED = 0x00000000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_MINIMIZE = 0x20000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_MAXIMIZE = 0x01000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_THICKFRAME = 0x00040000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
// Extended style bits.
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
// Files dropped on the window come as WM_DROPFILES.
constexpr uint32_t WS_EX_ACCEPTFILES = 0x00000010;
constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;
constexpr uint32_t WS_EX_LAYERED = 0x00080000;
constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000;
// Class style: double clicks are delivered only to windows of classes that ask for them.
constexpr uint32_t CS_DBLCLKS = 0x0008;

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// setWindowPos: z-order targets and flags.
constexpr WindowHandle HWND_TOP = 0;
constexpr WindowHandle HWND_BOTTOM = 1;
constexpr WindowHandle HWND_TOPMOST = -1;
constexpr WindowHandle HWND_NOTOPMOST = -2;
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_NOREDRAW = 0x0008;
constexpr uint32_t SWP_NOACTIVATE = 0x0010;
constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
constexpr uint32_t SWP_HIDEWINDOW = 0x0080;

// Layered-window attributes.
constexpr uint32_t LWA_COLORKEY = 0x1;
constexpr uint32_t LWA_ALPHA = 0x2;

// The pointer's shapes a window can show over itself.
enum class CursorShape { Arrow, SizeWE, SizeNS, SizeNWSE, SizeNESW, SizeAll, Hand, Wait, IBeam };

// Mouse tracking requests.
constexpr uint32_t TME_HOVER = 0x1;
constexpr uint32_t TME_LEAVE = 0x2;
constexpr uint32_t TME_CANCEL = 0x80000000;
constexpr int HOVER_DEFAULT = -1;  // the desktop's hover time (400 ms)

// The long parameter of WM_COPYDATA: a number, a byte block, and room for the receiver's
// reply block (returned to the sender with the result; empty when none is set). The block
// is valid only during the call; a receiver keeps a copy of what it needs.
struct CopyDataBlock {
    uint64_t dwData = 0;
    uint32_t cbData = 0;
    const void* lpData = nullptr;
    std::string* reply = nullptr;  // set by the transport; null when the sender wants none
};

struct CreateParams {
    std::string className;
    std::string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uint32_t classStyle = 0;
    Rect rect;                          // parent client coordinates for children, else screen
    WindowHandle parent = kNoWindow;    // parent of a child, owner of a popup
    int controlId = 0;                  // a child's id
    std::optional<uint32_t> background; // 0x00BBGGRR erase colour; none: nothing erased
};

class Window {
public:
    Window();
    virtual ~Window();  // destroys the window when it still exists
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates the window on the calling thread; sends WM_CREATE (a result of -1 fails the
    // creation) and, with WS_VISIBLE, shows it. Top-level windows with a class name or a
    // title become findable by other processes.
    bool create(const CreateParams& params);
    // Sends WM_DESTROY to the window and its children, then WM_NCDESTROY; the handle dies.
    bool destroy();
    WindowHandle handle() const { return handle_; }
    bool exists() const { return handle_ != kNoWindow; }
    ThreadId threadId() const { return thread_; }
    static Window* fromHandle(WindowHandle h);  // windows of this process only

    // --- message map -------------------------------------------------------------------
    using Handler = std::function<LResult(WParam, LParam)>;
    using RangeHandler = std::function<LResult(MessageId, WParam, LParam)>;
    void onMessage(MessageId msg, Handler handler);  // an empty handler removes msg's
    template <class T>
    void onMessage(MessageId msg, LResult (T::*fn)(WParam, LParam)) {
        T* self = static_cast<T*>(this);
        onMessage(msg, [self, fn](WParam w, LParam l) { return (self->*fn)(w, l); });
    }
    void onMessageRange(MessageId first, MessageId last, RangeHandler handler);
    // WM_COMMAND whose low word of wParam is the id (menus, accelerators, controls).
    void onCommand(int id, std::function<void()> handler);
    template <class T>
    void onCommand(int id, void (T::*fn)()) {
        T* self = static_cast<T*>(this);
        onCommand(id, [self, fn] { (self->*fn)(); });
    }
    void onCommandRange(int first, int last, std::function<void(int id)> handler);

    // The window procedure: the message map, else defaultProc.
    virtual LResult windowProc(MessageId msg, WParam wParam, LParam lParam);
    // What a window does with a message nobody handles (WM_CLOSE destroys, WM_PAINT
    // erases with the background, WM_APPCOMMAND goes to the parent, ...).
    LResult defaultProc(MessageId msg, WParam wParam, LParam lParam);
    // Seen before a posted message for this window or one of its children is dispatched;
    // true when used. The default asks the parent.
    virtual bool preTranslateMessage(Message& msg);
    // Called after the last message (WM_NCDESTROY); an owner may delete the object here.
    virtual void onFinalMessage() {}
    // Layers that put Qt widgets of their own inside a window (dialog controls) hear when
    // the window's widget appears, and get null just before it goes.
    virtual void widgetChanged(QWidget* widget) { (void)widget; }
    QWidget* widget() const;

    // Sending and posting to this window.
    bool post(MessageId msg, WParam wParam = 0, LParam lParam = 0);
    LResult send(MessageId msg, WParam wParam = 0, LParam lParam = 0);

    // --- painting ------------------------------------------------------------------------
    // During WM_PAINT: the client area's picture and the part to repaint.
    Canvas* paintCanvas() const { return paintCanvas_; }
    Rect paintRect() const { return paintRect_; }
    void invalidate();
    void invalidate(const Rect& r);
    // Paints now when something is invalid.
    void update();
    // Runs the window's painting into a picture of its client size (children included).
    Image renderToImage();
    // The same into img, which is made anew only when its size is not the client's (a
    // caller painting again and again keeps one picture, as a window's backing store does).
    void renderInto(Image& img);

    // --- text and state ------------------------------------------------------------------
    const std::string& className() const { return className_; }
    std::string title() const { return title_; }
    void setTitle(std::string_view title);
    int controlId() const { return controlId_; }
    uint32_t style() const { return style_; }
    uint32_t exStyle() const { return exStyle_; }
    uint32_t classStyle() const { return classStyle_; }
    // Applies changed bits (visibility, topmost, no-activate, layered, disabled).
    void setStyle(uint32_t style);
    void setExStyle(uint32_t exStyle);
    bool show(int cmd);
    bool isVisible() const;  // this window and its parents visible
    void enable(bool on);
    bool isEnabled() const { return (style_ & WS_DISABLED) == 0; }

    // --- geometry ------------------------------------------------------------------------
    // A window's client area is the whole window unless its WM_NCCALCSIZE handler makes it
    // smaller: lParam is a Rect* holding the proposed window rectangle (parent client
    // coordinates or the screen), which the handler turns into the client rectangle in the
    // same coordinates. It is asked at creation, on every size change and by setWindowPos
    // with SWP_FRAMECHANGED. The band around the client area is the non-client area:
    // WM_NCPAINT paints it (wParam: a Canvas* of the window's size in window coordinates,
    // the client area clipped out; the default fills it black), and mouse input there is
    // hit-tested with WM_NCHITTEST (lParam: the screen point): HTCLIENT gives the client
    // messages in client coordinates, any other code WM_NC* messages with the code in
    // wParam and the screen point in lParam. A window holding the capture gets client
    // messages wherever the pointer is.
    Rect windowRect() const;   // screen coordinates
    Rect clientRect() const;   // (0, 0, client width, client height)
    // The client area's distances from the window's left, top, right and bottom edges.
    Rect clientInsets() const;
    // Paints the non-client area again (WM_NCPAINT).
    void invalidateFrame();
    // Leaves moving (HTCAPTION) or resizing (an edge or corner code) to the desktop's
    // window manager, from the pointer's place, as a compositor that does not let programs
    // place their windows needs. False where this is not how windows move here (X11, no
    // display): the program moves the window itself.
    bool startSystemDrag(int hitCode);
    // A top-level window resized by the desktop (the window manager's frame, or the
    // compositor after startSystemDrag) hears WM_SIZING first: wParam the WMSZ_* edge that
    // moves, lParam a Rect* holding the proposed window rectangle (screen), which the handler
    // may change; the window takes the rectangle as the handler leaves it.
    // Asks the desktop to show this top-level window full screen above its panels (the
    // window manager's full-screen state), or gives the panels their room back. Nothing on
    // a platform without a desktop; false then.
    bool setFullScreenState(bool on);
    bool fullScreenState() const;
    // Rectangle in the parent's client coordinates (children) or the screen (top level).
    Rect rectInParent() const;
    void move(const Rect& r, bool repaint = true);
    bool setWindowPos(WindowHandle insertAfter, int x, int y, int cx, int cy, uint32_t flags);
    Point clientToScreen(Point p) const;
    Point screenToClient(Point p) const;

    // --- relations -----------------------------------------------------------------------
    WindowHandle parent() const { return parent_; }  // the owner for popups
    // A child whose parent belongs to another process becomes a remote child: it has no
    // widget here; its picture (children included, at its client size) goes through a
    // shared surface that the parent's process paints into the child's rectangle, and
    // keys and clicks there come back to it as ordinary messages.
    bool setParent(WindowHandle parent);
    bool isRemoteChild() const;
    // The remote children shown in this window (parent side).
    struct RemoteChildInfo {
        WindowHandle child = kNoWindow;
        Rect rect;               // client coordinates of this window
        bool visible = false;
        uint64_t sequence = 0;   // the newest frame the child published
        uint64_t painted = 0;    // the newest frame painted here
        uint64_t paintedFrames = 0;  // how many different frames were painted here
    };
    std::vector<RemoteChildInfo> remoteChildren() const;
    std::vector<WindowHandle> children() const;
    WindowHandle childFromId(int controlId) const;

    // --- focus, capture, mouse -----------------------------------------------------------
    void setFocus();
    bool hasFocus() const;
    void setForeground();
    void setCapture();
    void releaseCapture();
    // The pointer's shape while it is over this window (its children show their own).
    void setCursorShape(CursorShape shape);
    CursorShape cursorShape() const;
    // WM_MOUSEHOVER after the pointer rests hoverMs, WM_MOUSELEAVE when it leaves; each
    // request is answered once, as the system's mouse tracking is.
    void trackMouse(uint32_t flags, int hoverMs = HOVER_DEFAULT);

    // --- timers --------------------------------------------------------------------------
    // WM_TIMER with wParam = id every ms on the window's thread; the same id again replaces
    // the running timer. At most one WM_TIMER per timer waits in the queue.
    bool setTimer(uintptr_t id, int ms);
    bool killTimer(uintptr_t id);

    // --- looks ---------------------------------------------------------------------------
    // Constant opacity (alpha 0-255) and/or a colour (0x00BBGGRR) painted transparent.
    void setLayeredAttributes(uint32_t colorKey, uint8_t alpha, uint32_t flags);
    // The shape of the window (window coordinates); null restores the full rectangle.
    void setRegion(const Region* region);
    bool hasRegion() const;

    struct Impl;
    Impl* impl() const { return impl_.get(); }

protected:
    // For destructors of derived windows that destroy the window themselves: handlers
    // registered by the parts already gone must not run.
    void clearMessageMap();

private:
    friend struct WindowInternals;
    std::unique_ptr<Impl> impl_;
    WindowHandle handle_ = kNoWindow;
    ThreadId thread_ = 0;
    WindowHandle parent_ = kNoWindow;
    std::string className_;
    std::string title_;
    uint32_t style_ = 0;
    uint32_t exStyle_ = 0;
    uint32_t classStyle_ = 0;
    int controlId_ = 0;
    Canvas* paintCanvas_ = nullptr;
    Rect paintRect_;
    std::unordered_map<MessageId, Handler> handlers_;
    struct Range {
        MessageId first, last;
        RangeHandler fn;
    };
    std::vector<Range> ranges_;
    std::unordered_map<int, std::function<void()>> commands_;
    struct CommandRange {
        int first, last;
        std::function<void(int)> fn;
    };
    std::vector<CommandRange> commandRanges_;
};

// --- by handle, across threads and processes ----------------------------------------------

// True for a live window of this or another process of the user.
bool isWindow(WindowHandle h);
// Queues the message for the window's thread. Across processes the parameters travel as
// numbers (a pointer in lParam means nothing to the receiver; use copy data), and the
// messages this layer reads as pointers (WM_SETTEXT, WM_GETTEXT, WM_ERASEBKGND) are
// refused. WM_COPYDATA cannot be posted.
bool postMessage(WindowHandle h, MessageId msg, WParam wParam, LParam lParam);
// Drops. A drop of local files (file: URLs with a local path; others are left out) on a
// window with WS_EX_ACCEPTFILES reaches it as WM_DROPFILES, sent in queue order from the
// main loop; wParam is a drop handle valid until dragFinish or the end of that call.
// dragQueryFile: with index 0xFFFFFFFF the number of files; else the length of file index
// (0 past the end), its path into name when given. dragQueryPoint: where it was dropped
// (client coordinates).
uint32_t dragQueryFile(WParam drop, uint32_t index, std::string* name = nullptr);
Point dragQueryPoint(WParam drop);
void dragFinish(WParam drop);
void dragAcceptFiles(WindowHandle h, bool accept);
// Calls the window procedure on the window's thread and returns its result; 0 when the
// window does not exist, its process died, or (across processes) the default time-out
// passed. WM_COPYDATA with a CopyDataBlock is carried across processes as a block.
LResult sendMessage(WindowHandle h, MessageId msg, WParam wParam, LParam lParam);

constexpr int kDefaultRemoteTimeoutMs = 30000;
struct SendOptions {
    int timeoutMs = -1;           // < 0: without limit in process, kDefaultRemoteTimeoutMs across
    bool serveIncoming = true;    // handle messages sent to this thread while waiting
};
// False when the window is missing, the peer died, or the time-out passed.
bool sendMessageTimeout(WindowHandle h, MessageId msg, WParam wParam, LParam lParam,
                        LResult* result, const SendOptions& options = {});
// WM_COPYDATA with wParam = from, delivered synchronously; result and the receiver's reply
// block (CopyDataBlock::reply) are returned.
bool sendCopyData(WindowHandle to, WindowHandle from, uint64_t dwData, const void* data,
                  size_t size, LResult* result = nullptr, std::string* reply = nullptr,
                  const SendOptions& options = {});

// A top-level window of any of the user's processes by class name and/or title (either may
// be empty = any); 0 when none.
WindowHandle findWindow(std::string_view className, std::string_view title);
// The process that owns the window (0 when unknown).
int windowProcessId(WindowHandle h);

// Local queries by handle (windows of this process; empty/false/0 otherwise).
WindowHandle getParent(WindowHandle h);
std::string getClassName(WindowHandle h);
std::string getWindowText(WindowHandle h);
bool isWindowVisible(WindowHandle h);
bool isChild(WindowHandle parent, WindowHandle h);
bool showWindow(WindowHandle h, int cmd);
bool destroyWindow(WindowHandle h);
WindowHandle getFocus();
WindowHandle getCapture();
WindowHandle getForegroundWindow();
bool setForegroundWindow(WindowHandle h);

// --- input state and screen -------------------------------------------------------------------
// A tooltip with text near the screen point, for the window owner (empty text hides it);
// the text shown now (empty when none shows).
void showToolTip(Point screen, std::string_view text, WindowHandle owner = kNoWindow);
std::string toolTipText();
// Cursor show counter: the cursor shows while the counter is >= 0. Returns the new count.
int showCursor(bool show);
Point cursorPos();
bool setCursorPos(Point p);
// True while the key (virtual-key code) is down, as the last input seen says.
bool isKeyDown(uint32_t vk);
// Records the key as down or up, as input of that key would (for injected input and tests).
void setKeyDown(uint32_t vk, bool down);
// The primary screen; the environment value NDX_SCREEN_SIZE=WIDTHxHEIGHT overrides it.
Size screenSize();
Rect workArea();
// What the screen shows in rc (screen coordinates); a null image where the screen cannot be
// read (no display, or a platform that does not let programs read it).
Image grabScreen(const Rect& rc);

} // namespace plat
