#pragma once
// Children whose parent window belongs to another process. The child renders its picture
// (its own children included, already at its client size) into a named shared surface and
// tells the parent's process with WM_PLAT_CHILD_FRAME; that process paints the newest frame
// into the child's rectangle and routes keys and clicks there back to the child.
#include <atomic>
#include <memory>
#include <cstdint>
#include <vector>

#include "plat/gfx/image.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"

class QPainter;
class QRegion;

namespace plat::detail {

// The child's side: its surface and the parent it belongs to.
struct RemoteChildState {
    WindowHandle parent = kNoWindow;
    uint32_t generation = 0;
    SharedMemory surface;
    std::atomic<int64_t> framePendingSince{0};  // monotonic ms; 0: no frame asked for
    int64_t noticeSentAt = 0;  // monotonic ms of the last notice that went out
    bool parentLost = false;
    bool producing = false;  // a frame is being rendered (a paint handler may wait and paint)
    bool again = false;      // asked for another frame meanwhile
    uint64_t sequence = 0;
    // Pictures over the surface's two buffers, kept from frame to frame (with their
    // painting state) while the surface and the size stay.
    Image frames[2];
};

// The parent's side: the surfaces of its remote children.
struct RemoteView {
    WindowHandle child = kNoWindow;
    uint32_t generation = 0;
    SharedMemory surface;
    Rect rect;
    bool visible = false;
    uint64_t painted = 0;
    uint64_t paintedFrames = 0;
};
struct RemoteParentState {
    std::vector<RemoteView> views;
    WindowHandle keyTarget = kNoWindow;  // the child clicked last: keys go there
};

// Child side, on the window's thread: attaches, re-targets or detaches after a change of
// parent or style, and publishes position and visibility.
void remoteChildSync(Window& w);
// The window (or the remote child it lies in) asks for a new frame.
bool remoteChildInvalidate(Window& w);
void remoteChildDestroyed(Window& w);

// Marks a window paint of the calling thread while it lives: a paint handler that waits
// (an outgoing call) may serve paint messages, which must not paint again inside it.
struct PaintScope {
    PaintScope();
    ~PaintScope();
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    static bool active();
};

// Parent side.
void remoteParentNotice(Window& parent, WindowHandle child, uint32_t generation);
// Where visible children with a frame cover the parent (client coordinates).
QRegion remoteParentCovered(Window& parent);
// Paints the newest frames of the visible children (parent client coordinates).
void remoteParentPaint(Window& parent, QPainter& p);
// Input at pos (client coordinates) for a remote child: true when it went to one.
bool remoteParentMouse(Window& parent, MessageId msg, WParam w, Point pos);
bool remoteParentKey(Window& parent, MessageId msg, WParam w, LParam l, char32_t ch);

} // namespace plat::detail

namespace plat::detail {
// Window internals the remote-child code needs (defined with the window).
std::unique_ptr<RemoteChildState>& childStateOf(Window& w);
std::unique_ptr<RemoteParentState>& parentStateOf(Window& w);
void dropWidgetOf(Window& w);
// Paints the window and its visible children into target (its client size).
void renderWindowInto(Window& w, Image& target);
} // namespace plat::detail

namespace plat::detail {
uint64_t remoteViewSequence(const RemoteView& v);
} // namespace plat::detail
