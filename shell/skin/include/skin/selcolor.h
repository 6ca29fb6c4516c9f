#pragma once
// The colour selector: a dialog with a colour wheel (hue by angle, 0 at the top growing
// clockwise; saturation by distance from the centre) and a lightness bar. "Apply" makes the
// chosen colour the base colour of the design's "Dynamic" colours, stores it as
// "BaseColor", reloads the design with it and opens the view that was showing again; the
// dialog stays open until "Close".
#include <string>

#include "plat/dialog/dialog.h"
#include "plat/gfx/image.h"

class CSelColor : public plat::Dialog {
public:
    enum { IDD = 191 };
    CSelColor();
    ~CSelColor() override;

    bool OnInitDialog() override;
    // "Apply" (also Enter): the dialog stays open.
    void OnOK() override;
    // The colour applied: false (and nothing changed, a line logged) without colour sets.
    bool Apply();

    // Wheel geometry in client pixels: the wheel picture's place and size, and the point
    // of a hue (degrees) and saturation (0-1) on it.
    plat::Rect WheelRect() const;
    plat::Rect BarRect() const;
    plat::Point WheelPoint(double hue, double sat) const;
    // Picks at a client point as a click does: hue and saturation from the wheel picture's
    // pixel there, or lightness from the bar.
    void PickAt(plat::Point pt);
    // The colour chosen now.
    plat::Color CurrentColor() const;

    // The wheel as built when the dialog opened.
    const plat::Image& WheelImage() const { return m_bmpWheel; }
    // The dialog's client area as its last paint drew it.
    const plat::Image& LastPaint() const { return m_lastPaint; }

    double m_dHue = 0, m_dSat = 0.9, m_dLight = 0.5;

private:
    void BuildWheel();
    void ReadStartColor();
    void Paint(plat::Canvas& dc);

    plat::Image m_bmpWheel;
    plat::Image m_lastPaint;
    bool m_bTracking = false;
};

// The dialog template 191 ("Select Color").
plat::DialogTemplate SelColorTemplate();
