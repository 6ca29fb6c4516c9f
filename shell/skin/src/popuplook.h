#pragma once
// What the shell's popups share: their look (the design's "popMenu" panel style, a caller's
// style, the "_mainview_" menu's line looks, or the built-in look when the design has none
// of them), the window shape and opacity it gives, the snapshot of the frame under a popup,
// the UI scale over the video, placing, creating and the modal loop. Private to the skin
// library.
#include <functional>
#include <optional>
#include <string>

#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"

class _CBasicPanelStyle;
class _CTextStyle;
class CTVOsdSink;
struct _CColorRef;

namespace skin_popup {
inline constexpr plat::Color kBack = plat::rgb(32, 40, 56);
inline constexpr plat::Color kBorder = plat::rgb(120, 150, 200);
inline constexpr plat::Color kText = plat::rgb(240, 240, 240);
inline constexpr plat::Color kSelBack = plat::rgb(70, 100, 160);

// --- the look ---------------------------------------------------------------------------------

// Where a popup's look came from.
enum class LookSource { Caller, PopMenu, MainView, BuiltIn };

// The looks a popup paints with. The records belong to the design (or, for the built-in
// look, to the skin library for the whole run); a look is valid until the design is loaded
// again.
struct PopupLook {
    // Background, shape and opacity of the popup; null for a look taken from the
    // "_mainview_" menu lines (the window takes the shape of its lines).
    _CBasicPanelStyle* panel = nullptr;
    _CBasicPanelStyle* normal = nullptr;    // normal lines, message text, unselected buttons
    _CBasicPanelStyle* selected = nullptr;  // the selected line or button
    LookSource source = LookSource::BuiltIn;

    bool builtIn() const { return source == LookSource::BuiltIn; }
    // The first text styles of the two looks (a usable look always has them).
    _CTextStyle& normalText() const;
    _CTextStyle& selectedText() const;
};

// True when both looks exist and each has a text style.
bool LookUsable(const _CBasicPanelStyle* normal, const _CBasicPanelStyle* selected);

// The look of a popup: the caller's style when given (its first two cell types), else the
// design's "popMenu" (its first two cell types), else, with allowMainView, the normal and
// selected looks of the first line of the "_mainview_" menu. A look that cannot paint
// (fewer than two cell types, a look without a text style, no design) gives the built-in
// look instead, and the first time that happens one line goes to the design log.
PopupLook FindPopupLook(_CBasicPanelStyle* callerStyle, bool allowMainView = true);

// The built-in look: a dark panel with rounded corners, light text and a highlighted
// selection, as design records.
PopupLook BuiltInLook();

// How many times the built-in look stood in for a design's (for tests).
int BuiltInLookUses();

// The class brush of a popup over a look's panel: black without a panel, the panel's start
// colour, or none for a transparent fill (fill type 2).
std::optional<uint32_t> PanelBrush(const _CBasicPanelStyle* panel);

// The shape and opacity a panel gives its window: a round-rectangle region of the client
// area (corner values evaluated against it) when the panel's m_nRoundRect is 1, and a
// layered alpha when its m_nAlpha is below 255. Nothing without a panel.
void ApplyPanelShape(plat::Window& w, _CBasicPanelStyle* panel);

// The main window's picture under a rectangle of the screen: the frame's painted view when
// it has one, else the main window rendered; an empty picture without a main window.
plat::Image SnapshotFrame(const plat::Rect& screenRect);

// The frame's client rectangle and the current view, the reference of the popups' size
// expressions.
plat::Rect FrameClientRect();
// A size value of a look evaluated against the frame's client rectangle; its number when it
// has no text or cannot be evaluated.
int EvaluateSize(_CColorRef& value, bool horizontal, _CBasicPanelStyle* panel);
// The same against a reference rectangle of the caller's.
int EvaluateSize(_CColorRef& value, const plat::Rect& reference, bool horizontal, _CBasicPanelStyle* panel);

// --- the UI scale and the TV view -------------------------------------------------------------

// The TV view's on-screen display, or null without one.
CTVOsdSink* TVSink();
// The TV view shows video: its window exists, its settings render without a window of the
// video's own ("VMRRenderlessMode") and it is full screen.
bool TVShowsVideo();
bool TVFullScreen();
// In TV-window mode, the height of the TV view's window when it is lower than 600 pixels;
// 0 otherwise (sizes stay as designed).
int SmallTVWindowHeight();

// The UI scale pair; with overVideo the scale rectangle is the TV view's client rectangle
// for the time of the reading (then cleared).
void UIScale(int& num, int& den, bool overVideo);

// The sizes of two text styles scaled for one paint and put back when it ends.
class ScopedFontScale {
public:
    ScopedFontScale(_CTextStyle* a, _CTextStyle* b, int num, int den);
    ~ScopedFontScale();
    ScopedFontScale(const ScopedFontScale&) = delete;
    ScopedFontScale& operator=(const ScopedFontScale&) = delete;

private:
    _CTextStyle* a_;
    _CTextStyle* b_;
    int sizeA_ = 0, sizeB_ = 0;
};

// The settings for menus following the pointer and for showing the pointer are both on
// ("Win" forms while the shell runs in a window, else "Full").
bool PointerFollows();

// --- placing and running ------------------------------------------------------------------------

// The owner's window rectangle, else the main window's, else the primary screen.
plat::Rect ownerRect(plat::WindowHandle owner);

inline plat::Rect centred(const plat::Rect& over, int w, int h) {
    return plat::Rect::fromSize(over.left + (over.width() - w) / 2, over.top + (over.height() - h) / 2, w, h);
}

inline bool createPopup(plat::Window& w, plat::WindowHandle owner, const plat::Rect& rc, const char* cls) {
    plat::CreateParams cp;
    cp.className = cls;
    cp.style = plat::WS_POPUP;
    cp.exStyle = plat::WS_EX_TOPMOST;
    cp.rect = rc;
    cp.parent = owner;
    return w.create(cp);
}

// The modal run of a popup dialog (the popup menu, the message box, the search keyboard): the
// dialog created as a popup of the dialog template's size centred over its owner, shown with
// showCmd and set up by init (false: destroyed again); then a nested loop, kept in loop while
// it runs, until the dialog ends it. The remote's signals posted to the dialog, or to inner
// (the dialog's own window inside it, when given), go to the main window instead. The loop's
// code, or nothing when the dialog did not open.
std::optional<int> RunPopupDialog(plat::Window& dlg, const char* className, plat::WindowHandle owner, int showCmd,
                                  const std::function<bool()>& init, plat::NestedLoop*& loop,
                                  const plat::Window* inner = nullptr);

// Runs messages until the result is set or the window is gone.
inline void runModal(plat::Window& w, const int& result) {
    plat::runUntil([&] { return result >= 0 || !w.exists(); });
}

// Paints a popup's client area through a picture of its size, copied to the window at once
// (no flicker). draw(canvas, client) paints the picture; nothing happens outside a paint.
template <class Draw>
void PaintBuffered(plat::Window& w, Draw&& draw) {
    plat::Canvas* out = w.paintCanvas();
    const plat::Rect client = w.clientRect();
    if (!out || client.isEmpty()) return;
    plat::Image buffer(client.width(), client.height());
    {
        plat::Canvas dc(buffer);
        draw(dc, client);
    }
    out->blit(0, 0, client.width(), client.height(), buffer, 0, 0);
}

inline void paintFrame(plat::Canvas& dc, const plat::Rect& rc) {
    dc.fillRect(rc, kBack);
    dc.frameRect(rc, kBorder, 2);
}

}  // namespace skin_popup
