#pragma once
// The buttons of a view as child windows of the main window: each paints its button style
// in the design's normal or focused look, hands keys it does not use to the main window and
// runs the button's command on Enter or a click.
#include <cstdint>
#include <string>
#include <string_view>

#include "design/datarec.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class _CBasicPanelStyle;

// The display record of a button: every text of its look shows the caption.
class CButtonRec : public _CDataRec {
public:
    CButtonRec() = default;
    explicit CButtonRec(std::string text) : m_sText(std::move(text)) {}
    // The caption whatever the template, its optional blocks finished.
    std::string FormatText(std::string_view templ, int index) override;

    std::string m_sText;
};

class CButtonWnd : public plat::Window {
public:
    CButtonWnd();
    ~CButtonWnd() override;

    // Creates the window as a WS_CHILD of parent at rc (class style CS_DBLCLKS, the arrow
    // cursor, an empty title), then adds WS_EX_NOACTIVATE so a click never activates it.
    // False when the window cannot be made.
    bool CreateEx(uint32_t exStyle, plat::WindowHandle parent, const plat::Rect& rc, int id = 0);

    // What a button's function gives its data provider: the text inside "call(" and the
    // closing parenthesis; other functions as they stand.
    static std::string ProviderCommand(std::string_view function);

    _CBasicPanelStyle* m_pStyle = nullptr;  // the view's button, not owned

    // The picture of the last paint (tests read it).
    const plat::Image& LastPicture() const { return m_lastPicture; }

private:
    void OnPaint();
    void OnKeyDown(uint32_t key, plat::WParam w, plat::LParam l);
    void OnMouseHover();
    void Repaint();

    plat::Image m_lastPicture;
};
