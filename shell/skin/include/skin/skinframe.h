#pragma once
// What the skinned windows ask of the main frame beyond the design lookups (design/frame.h):
// commands, pick lists, the data providers, the frame's pictures and its state. The frame
// (shell/app) implements it and makes itself the process's skin frame while it lives, so
// the skin library never links the frame and tests put a recording frame in its place.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"

namespace plat {
class Dispatch;
}

class _CMenuLine;
class _CViewPanel;
class CZoomBrowserTarget;

namespace plat {
class Canvas;
}

// The live TV view's on-screen display as the popups use it: over the video, popups are
// handed to the TV picture as named pictures instead of showing as windows.
class CTVOsdSink {
public:
    virtual ~CTVOsdSink() = default;
    // The TV view's window; null while it has none.
    virtual plat::Window* GetWindow() = 0;
    // The video shows: the window exists, the tuner renders without a window of the
    // video's own ("VMRRenderlessMode") and the view is full screen.
    virtual bool ShowsVideo() = 0;
    virtual bool IsFullScreen() = 0;
    // The popup's picture over the video under the name (its place: the popup's window
    // rectangle relative to the TV view's window).
    virtual void RenderOsdWindow(std::string_view name, plat::Window* popup, const plat::Image& bitmap) = 0;
    // The named picture over the video replaced by nothing.
    virtual void ClearOsd(std::string_view name) = 0;
    // The windows drawn over the video.
    virtual void AddOsdWindow(plat::WindowHandle wnd) = 0;
    virtual void RemoveOsdWindow(plat::WindowHandle wnd) = 0;
    // A pointer move at a screen point: true when it moved far enough to show the controls.
    virtual bool TrackMouseMove(int x, int y) {
        (void)x, (void)y;
        return false;
    }

    // --- picture, zoom and crop (the picture controls and the zoom control) ----------------
    // The view's TV control (called by dispatch id); null while it holds none.
    virtual plat::Dispatch* GetTVControl() { return nullptr; }
    // The control's picture values into the tuner settings, and the stored ones (defaults
    // where none is stored) back onto the control.
    virtual void SaveProcAmp() {}
    virtual void RestoreProcAmp() {}
    // The zoom family of the view: one step each on the control, stored as the current
    // channel's values (or the playback values while a recording plays).
    enum class ZoomStep {
        BothDown, BothUp, XDown, XUp, YDown, YUp,
        OffsetXDown, OffsetXUp, OffsetYDown, OffsetYUp,
        CropMore, CropLess, Reset
    };
    virtual void Zoom(ZoomStep step) { (void)step; }
    // The stored picture geometry: channel zoom X, zoom Y, playback zoom X, zoom Y, channel
    // offset X, Y, playback offset X, Y, the channel's four crop values.
    using ZoomValues = std::array<int, 12>;
    virtual ZoomValues GetZoomValues() { return {}; }
    // Stores all twelve values (the control is not told).
    virtual void SetZoomValues(const ZoomValues& v) { (void)v; }
    // A recording or file plays in the view (the frame's TV play mode 1).
    virtual bool IsPlayingRecording() { return false; }
    // The view's composer of windows over the video (level 82 for the zoom control); a
    // view without one takes the popup as a named picture (RenderOsdWindow).
    virtual bool RenderShared(plat::Window* popup, const plat::Image& bitmap, int level) {
        (void)popup, (void)bitmap, (void)level;
        return false;
    }
};

// An on-screen-display composer (the guide view's): level 0 drops the window's entry,
// another level adds it and sends the united picture over the video.
class CBitmapDrawList {
public:
    virtual ~CBitmapDrawList() = default;
    virtual void Render(std::string_view name, const plat::Image* bitmap, plat::Window* wnd, int level) = 0;
};

class CSkinFrame {
public:
    virtual ~CSkinFrame() = default;

    // --- commands -----------------------------------------------------------------------
    // Runs a menu line's command; it may replace the current view and its menus.
    virtual void ExecuteCommand(_CMenuLine* line) = 0;
    // Makes option the current choice of the state command function (a pick list).
    virtual void DispatchCommand(const std::string& function, const std::string& option) = 0;
    // The current state word of a state command (a pick list's current choice); empty
    // when it has none.
    virtual std::string GetStateCommand(std::string_view word) = 0;
    // Offers a command word to the data provider that gets commands first (the current
    // data-list window's, else the current view's); true when a provider handled it.
    virtual bool OfferProviderCommand(std::string_view word) = 0;
    // The text with the view-level variables of the provider that expands a menu's texts
    // (the guide's in the guide, else the current one) replaced; none without a provider.
    virtual std::optional<std::string> FormatProviderText(std::string_view text, const _CMenuLine* line) = 0;
    // Restarts the idle countdown (every handled key, click and pointer move).
    virtual void OnUserActivity() = 0;
    // The shell's system-key handling of a skinned window's WM_SYSKEYDOWN.
    virtual void OnSysKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) = 0;

    // --- screen captures ----------------------------------------------------------------
    virtual bool IsKnownImage(std::string_view name) const = 0;
    virtual void AddKnownImage(std::string_view name) = 0;
    // The shared picture of a file path (the frame's picture cache); null when it cannot
    // be loaded or has no width.
    virtual std::shared_ptr<const plat::Image> GetSharedImage(std::string_view path, bool background) = 0;
    // The shell's data folder.
    virtual std::string GetDataFolder() = 0;

    // --- state ----------------------------------------------------------------------------
    virtual bool HasLightsDevices() { return false; }
    virtual bool HasTVGallery() { return false; }
    // The player's video shows over the shell (its host window exists and it is full
    // screen or framed over the shell): menus neither paint nor take the focus.
    virtual bool IsPlayerOverShell() { return false; }
    // The live TV view has its window and shows full screen.
    virtual bool IsTVFullScreen() { return false; }
    // The face name of the frame's display font.
    virtual std::string GetDisplayFontFace() { return "Arial"; }
    // The current view painted without menus, in frame client coordinates; null without one.
    virtual const plat::Image* GetBackgroundImage() { return nullptr; }
    // The picture the frame composes into while it repaints; null otherwise.
    virtual plat::Image* GetCompositionImage() { return nullptr; }
    // Puts a window's finished picture on its paint canvas, blending it in per "UseFade".
    virtual void FadeView(plat::Window& wnd, const plat::Image& picture, plat::Canvas& dest) = 0;
    // A menu window took the focus.
    virtual void SetActiveMenu(plat::Window* menu) { (void)menu; }
    // The frame's own main menu window; null without one.
    virtual plat::Window* GetMainMenuWindow() { return nullptr; }
    // The current view's list window; null without one.
    virtual plat::Window* GetListWindow() { return nullptr; }
    // The shell runs in a window (the pointer options' "Win" forms) rather than full screen.
    virtual bool IsWindowMode() { return false; }

    // --- popups -----------------------------------------------------------------------------
    // The live TV view's on-screen display; null without a TV view.
    CTVOsdSink* m_pTVOsdSink = nullptr;
    // The TV view fills a window of its own (TV-window mode).
    virtual bool IsTVWindowMode() { return false; }
    // The UI scale rectangle set (null: cleared) and the UI scale pair.
    virtual void SetUIScaleRect(const plat::Rect* rc) { (void)rc; }
    virtual void GetUIScale(int& num, int& den) { num = den = 1; }
    // Lays a panel style out in its item rectangle (the frame's view layout).
    virtual void LayoutStyle(_CViewPanel* style) { (void)style; }
    // The fast-key strip: a details window of the view template "keyfast" as a child of
    // parent at rc, started at its first entry; null when the frame makes none.
    virtual std::unique_ptr<plat::Window> CreateKeyStrip(_CViewPanel* keyfast, plat::WindowHandle parent,
                                                         const plat::Rect& rc) {
        (void)keyfast, (void)parent, (void)rc;
        return nullptr;
    }
    // The focused key of a key strip CreateKeyStrip made (-1 none), and focusing one.
    virtual int GetKeyStripItem(plat::Window* strip) {
        (void)strip;
        return -1;
    }
    virtual void SetKeyStripItem(plat::Window* strip, int item) { (void)strip, (void)item; }
    // The search keyboard's text for the current data provider (mode -1 while typing, 0 for
    // the accepted text); nothing without a provider.
    virtual void OnSearch(const std::string& text, int mode) { (void)text, (void)mode; }
    // The movies provider's answer to a message box (-1 yes, -2 no); nothing without one.
    virtual void SetMessageAnswer(int answer) { (void)answer; }
    // A pointer move over a message shown for the player, at a screen point.
    virtual void PlayerMouseMove(int x, int y) { (void)x, (void)y; }
    // The web provider's browser frame while it is open with a window (the zoom control's
    // other target); null otherwise.
    virtual CZoomBrowserTarget* GetZoomBrowser() { return nullptr; }
    // After the base colour changed: the current colour set and the design read again with
    // it, the command menus bound again and the view that was showing opened again.
    virtual bool ReloadDesignColors() { return false; }
};

// The frame skinned windows talk to; null while none exists.
CSkinFrame* GetSkinFrame();
void SetSkinFrame(CSkinFrame* frame);
