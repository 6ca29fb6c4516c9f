#pragma once
// What the skinned windows ask of the main frame beyond the design lookups (design/frame.h):
// commands, pick lists, the data providers, the frame's pictures and its state. The frame
// (shell/app) implements it and makes itself the process's skin frame while it lives, so
// the skin library never links the frame and tests put a recording frame in its place.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class _CMenuLine;

namespace plat {
class Canvas;
}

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
    // The shell runs in a window (the pointer options' "Win" forms) rather than full screen.
    virtual bool IsWindowMode() { return false; }
};

// The frame skinned windows talk to; null while none exists.
CSkinFrame* GetSkinFrame();
void SetSkinFrame(CSkinFrame* frame);
