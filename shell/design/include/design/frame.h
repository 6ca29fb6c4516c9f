#pragma once
// What design code asks of the main frame. The frame (shell/app) implements it and makes
// itself the process's design frame while it lives, so the design library never links the
// frame and tests build a frame without a window.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "plat/gfx/color.h"
#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

namespace plat {
class Dispatch;
}
struct CAttrVal;
class _CTextStyle;
class _CViewPanel;
class CBackPanel;
class CSysVars;
class _CMenuLine;
struct CFeedMap;

// What the text styles' font rules read of the shell's drawing state.
struct CFontState {
    int nFontZoom = 0;              // per cent; 0 none
    bool bWindowMode = false;       // fonts scale to the target's height
    bool bScalingSuspended = false;
    plat::Rect rcUIScale;           // the UI scale rectangle; unset while left == right
    plat::Rect rcWindow;            // the main window
};

class CDesignFrame {
public:
    virtual ~CDesignFrame() = default;

    // Named colours and constants: first entry whose name matches ignoring case; a leading
    // "@" of the name is ignored. Null when none.
    virtual CAttrVal* FindNamedValue(std::string_view name) = 0;
    // The colour of a named value (0 when missing or malformed).
    virtual plat::Color GetNamedColor(std::string_view name) = 0;
    virtual _CViewPanel* FindPanelStyle(std::string_view name) = 0;
    virtual _CTextStyle* FindTextStyle(std::string_view name) = 0;
    virtual std::string ExpandPageTitle(std::string_view text) = 0;
    virtual int GetMenuGroup(std::string_view word) = 0;
    virtual void AddPanelTimer(int kind, int ms, CBackPanel* panel, int value1, int value2) = 0;

    // The application variables ("$appvar").
    virtual CSysVars& GetSysVars() = 0;
    // The client rectangle stored at the frame's last layout ("$appscreen").
    virtual plat::Rect GetStoredClientRect() = 0;
    // The view shown now, or null.
    virtual _CViewPanel* GetCurrentView() = 0;
    // Drops the plug-in host's last feed subscription keyed by the window; nothing when the
    // frame has no plug-in host.
    virtual void RemoveFeedSub(plat::WindowHandle key) = 0;

    // --- answered by default until the frame's parts for them exist -------------------
    // The language lookup of a user-visible text.
    virtual std::string Translate(std::string_view text) { return std::string(text); }
    // One line about a fault of the design being read (file, element, reason).
    virtual void LogDesignError(std::string_view line) { (void)line; }
    virtual CFontState GetFontState() { return {}; }
    // The next number of the running menu-line counter.
    virtual int NextMenuLineId() {
        static int counter = 0;
        return ++counter;
    }
    // The command a menu line of that group gets when its file gives none; empty when the
    // group has no command of its own.
    virtual std::string DefaultLineFunction(int group) {
        (void)group;
        return {};
    }
    // Whether the shell runs with television.
    virtual bool HasTV() { return true; }
    // The application's main window (back panels repaint through it); null without one.
    virtual plat::Window* GetMainWindow() { return nullptr; }
    // The feed map of that id (exact), or null.
    virtual CFeedMap* FindFeedMap(std::string_view id) {
        (void)id;
        return nullptr;
    }
    // The folder of the chosen design's (or, bDefault, the default design's) files.
    virtual std::string GetDesignFolder(bool bDefault) {
        (void)bDefault;
        return {};
    }
    // A copy of the design picture of that name (design folders, then the default
    // design's), owned by the caller; null when there is none.
    virtual std::unique_ptr<plat::Image> GetCachedImage(std::string_view name) {
        (void)name;
        return nullptr;
    }
    // The rectangle of the view shown now inside the frame (back panels sit below its top).
    virtual plat::Rect GetViewRect() { return {}; }
    // Whether video shows now: the TV view's window, a player window or the video holder.
    virtual bool IsVideoShowing() { return false; }
    // The player component's driver (IKetDVDCtrl, called by dispatch id); null while no
    // player is attached.
    virtual plat::Dispatch* GetPlayerDriver() { return nullptr; }

    // --- what the button windows of a view ask -------------------------------------------
    // The picture the frame composes into while it repaints (child windows paint into it
    // instead of their own windows); null otherwise.
    virtual plat::Image* GetCompositionImage() { return nullptr; }
    // The current view painted without its menus and buttons, in frame client coordinates;
    // null without one.
    virtual const plat::Image* GetBackgroundImage() { return nullptr; }
    // Offers a command to the data provider that gets commands first (the current data
    // window's, else the default one); true when a provider handled it.
    virtual bool OfferProviderCommand(std::string_view word) {
        (void)word;
        return false;
    }
    // Runs a menu line's command through the shell's interpreter.
    virtual void ExecuteCommand(_CMenuLine* line) { (void)line; }
    // Whether the pointer must not move the focus onto button windows now: the frame's
    // hover lock, or the live TV view is active.
    virtual bool IsHoverLocked() { return false; }
};

// The frame design code talks to; null while none exists.
CDesignFrame* GetDesignFrame();
void SetDesignFrame(CDesignFrame* frame);
