#pragma once
#include <string>

#include "plat/ui/window.h"

// The wait popup: a small window with a text centred over a rectangle.
class CGenWait : public plat::Window {
public:
    CGenWait();
    // Shows the translated text in a popup centred over rc (screen coordinates).
    bool ShowWait(plat::WindowHandle owner, const std::string& text, const plat::Rect& rc);
    const std::string& GetText() const { return m_sText; }

private:
    std::string m_sText;
};
