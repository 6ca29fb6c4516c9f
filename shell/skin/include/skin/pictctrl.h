#pragma once
// The picture controls of live TV: a skinned popup over the TV view with one line per
// picture property the TV control answers (brightness, contrast, hue, saturation,
// sharpness, gamma) and a button line "Reset", "Apply", "Cancel". Every change goes to the
// control at once; "Apply" keeps the values in the tuner's settings through the TV view,
// "Cancel" and Escape put the saved ones back. Over full-screen video the panel is handed
// to the video as the picture "ProcAmp" instead of showing as a window.
//
// Also the TV control's picture calls by dispatch id, shared with the TV view.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plat/ui/window.h"

class CTVOsdSink;
namespace plat {
class Canvas;
class Dispatch;
class Image;
}

// --- the TV control's picture calls (by dispatch id) ---------------------------------------

struct CProcAmpRange {
    int32_t m_nMin = 0, m_nMax = 0, m_nStep = 0, m_nDefault = 0, m_nValue = 0;
};
// True when the control answers the property (its GetProcAmp succeeds).
bool TVGetProcAmp(plat::Dispatch* ctrl, int prop, CProcAmpRange& out);
bool TVSetProcAmp(plat::Dispatch* ctrl, int prop, int value);
bool TVGetZoom(plat::Dispatch* ctrl, int& zoomX, int& zoomY, int& offsetX, int& offsetY);
bool TVSetZoom(plat::Dispatch* ctrl, int zoomX, int zoomY, int offsetX, int offsetY);
bool TVSetCrop(plat::Dispatch* ctrl, int left, int top, int right, int bottom);

// The tuner-settings key of a picture property: "ProcAmp_%d" for the capture device's own
// controls, or with the renderer's mixer ("UseVideoProcAmp") "ProcAmp_VMR_%d" when
// "UseVMR" or "UseEVP" is on, else "ProcAmp_OVM_%d".
std::string ProcAmpKey(int prop, bool useVideoProcAmp, bool useVMR, bool useEVP);

// --- the panel ----------------------------------------------------------------------------

// One line (or button) of the panel.
struct CProcRec {
    float m_fMin = 0, m_fMax = 0, m_fStep = 0, m_fValue = 0;
    std::string m_sName;
    int m_nProp = -1;  // the control's property number; -1 for the three buttons
};

class CProcAmp : public plat::Window {
public:
    CProcAmp();
    ~CProcAmp() override;

    // The panel's size before it exists (350 x 7 lines of 40, scaled by the UI scale of the
    // TV view's client area); sets m_nLineHeight.
    plat::Size CalcSize();
    // Builds the lines from the control, shapes the window and takes the focus.
    void Setup();
    // The opener's steps: created as a top-most popup owned by the TV view's window at the
    // size of CalcSize centred over it, set up, made as high as its lines, shown with the
    // focus. False (and no window) when the TV view has no window, or a line would be less
    // than a pixel high.
    bool Open();
    // Paints the panel (into the window, or over the video in OSD mode).
    void OnDraw(plat::Canvas& dc);
    // The panel's picture as the last paint made it.
    const plat::Image& LastPicture() const;

    // The index of the button line (the number of records less the three buttons).
    int ButtonLine() const { return static_cast<int>(m_aLines.size()) - 3; }
    // Runs once the panel closed (its window is gone); the owner may delete it then.
    std::function<void()> m_onClosed;

    int m_nCurLine = -1;
    int m_nCurCol = 0;
    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};
    int m_nLineHeight = 40;
    std::vector<CProcRec> m_aLines;

private:
    CTVOsdSink* Sink() const;
    plat::Dispatch* Control() const;
    bool OsdMode() const;
    void Repaint();
    void ApplyValue(CProcRec& rec);
    void Reset();
    void Close();
    void OnKey(uint32_t key);
    void OnLButtonDown(plat::Point pt);
    void OnMouseMove(plat::Point pt);
    int LineHeightNow() const;
    void ShapeWindow();

    struct Picture;
    std::unique_ptr<Picture> m_pPicture;
    bool m_bClosing = false;
};
