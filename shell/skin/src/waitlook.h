#pragma once
// The look the progress and wait popups paint with: the design's panel style "popMenu"
// (its panel, its first cell type for normal lines and buttons, its second for the selected
// one, the normal look's first text style), or a built-in look when the design lacks any
// of these, so a broken design still shows the popup. Private to the skin library.
#include <string>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class _CBasicPanelStyle;
class _CTextStyle;

namespace skin_wait {

struct CPopLook {
    _CBasicPanelStyle* pPanel = nullptr;     // never null
    _CBasicPanelStyle* pNormal = nullptr;    // never null
    _CBasicPanelStyle* pSelected = nullptr;  // never null
    _CTextStyle* pText = nullptr;            // the normal look's first text style; never null
    bool bBuiltIn = false;
};

// The look for a popup of that kind (named in the log line when the design lacks it).
CPopLook GetPopLook(const char* popupKind);
// Whether the design itself has a "popMenu" panel style (the wait popups paint it only then).
_CBasicPanelStyle* DesignPopPanel();

// The language lookup of a user-visible text; a key the language does not know shows
// without its "@".
std::string Translate(const std::string& text);
// A text as a translation key: "@" first unless it has one.
std::string TranslateKey(const std::string& text);

// The application's main window; null without a frame.
plat::Window* MainWindow();
// Whether the shell runs in a window rather than full screen.
bool IsWindowMode();
// The part of the main window's client area under a popup at the screen rectangle rc.
plat::Image SnapshotUnder(const plat::Rect& rc);

}  // namespace skin_wait
