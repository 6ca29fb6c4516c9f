#pragma once
// Push buttons drawn flat with a hover highlight, and static texts that open a link.
#include <memory>
#include <string>

#include "plat/dialog/control.h"
#include "plat/gfx/canvas.h"

class QObject;

class CButtonST : public plat::Button {
public:
    enum {
        BTNST_COLOR_BK_IN = 0,   // background while hovered
        BTNST_COLOR_FG_IN,
        BTNST_COLOR_BK_OUT,      // normal
        BTNST_COLOR_FG_OUT,
        BTNST_COLOR_BK_FOCUS,    // focused
        BTNST_COLOR_FG_FOCUS,
        BTNST_MAX_COLORS
    };
    CButtonST();
    ~CButtonST() override;

    void SetDefaultColors(bool bRepaint = true);
    void SetColor(int nIndex, plat::Color crColor, bool bRepaint = true);
    plat::Color GetColor(int nIndex) const { return m_crColors[nIndex]; }
    void SetFlat(bool bFlat) { m_bIsFlat = bFlat; }
    bool IsDefaultButton() const { return m_bIsDefault; }
    // The button draws itself, so its style no longer says push button: it still answers
    // as one, default or not, and remembers becoming (or ceasing to be) the default.
    bool isDefault() const override { return m_bIsDefault; }
    void setDefault(bool on) override;
    bool isPushButton() const override { return true; }

    bool m_bMouseOnButton = false;   // hovered
    bool m_bIsPressed = false;
    bool m_bIsFocused = false;
    bool m_bIsDisabled = false;
    int m_nPaints = 0;               // how often the button was drawn

    // Hover changes (mouse over the button, leaving, focus loss, deactivation, disabling).
    void SetHover(bool bHover);

protected:
    QWidget* makeFace() override;
    void created() override;
    void DrawItem(plat::Canvas& dc, const plat::Rect& rc, bool bPressed);
    virtual void OnDrawBackground(plat::Canvas& dc, const plat::Rect& rc);
    virtual void OnDrawBorder(plat::Canvas& dc, const plat::Rect& rc);

    plat::Color m_crColors[BTNST_MAX_COLORS] = {};
    bool m_bIsFlat = true;
    bool m_bDrawBorder = true;
    bool m_bIsDefault = false;

private:
    std::unique_ptr<QObject> m_pFilter;
};

class CWinXPButtonST : public CButtonST {
public:
    CWinXPButtonST();
    void SetRounded(bool bRounded) { m_bIsRounded = bRounded; }

protected:
    void OnDrawBackground(plat::Canvas& dc, const plat::Rect& rc) override;
    void OnDrawBorder(plat::Canvas& dc, const plat::Rect& rc) override;

private:
    bool m_bIsRounded = false;
};

// A static text that opens its target (or its own text) when clicked.
class CStaticLink : public plat::StaticText {
public:
    static constexpr plat::Color kUnvisited = 0xFF0000;  // RGB(0, 0, 255)
    static constexpr plat::Color kVisited = 0x800080;    // RGB(128, 0, 128)

    explicit CStaticLink(std::string sLink = {}, bool bDeleteOnDestroy = false);
    ~CStaticLink() override;
    // Opens the target; false (with a beep) when the desktop could not open it.
    bool OnClicked();
    plat::Color GetColor() const { return m_color; }
    const std::string& GetLink() const { return m_link; }

protected:
    void created() override;

private:
    std::string m_link;
    plat::Color m_color = kUnvisited;
    bool m_bDeleteOnDestroy;
    std::unique_ptr<QObject> m_pFilter;
    void ApplyLook();
};

// The picture of a move button: an up or down arrow on the button face (grey when the
// button is disabled), pressed one pixel lower and to the right.
void PaintArrowButton(plat::Canvas& dc, const plat::Rect& r, bool pressed, bool up, bool enabled);
