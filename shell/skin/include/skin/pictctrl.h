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

#include "skin/linepanel.h"

class CTVOsdSink;
namespace plat {
class Canvas;
class Dispatch;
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

class CProcAmp : public CLinePanel {
public:
    CProcAmp();
    ~CProcAmp() override;

    // Builds the lines from the control, shapes the window and takes the focus.
    void Setup();
    // The opener's steps: created as a top-most popup owned by the TV view's window at the
    // size of CalcSize centred over it, set up, made as high as its lines, shown with the
    // focus. False (and no window) when the TV view has no window, or a line would be less
    // than a pixel high.
    bool Open();
    // Paints the panel (into the window, or over the video in OSD mode).
    void OnDraw(plat::Canvas& dc);

    // The index of the button line (the number of records less the three buttons).
    int ButtonLine() const override { return static_cast<int>(m_aLines.size()) - 3; }

    std::vector<CProcRec> m_aLines;

protected:
    int HitLines() const override { return static_cast<int>(m_aLines.size()); }
    std::string LineText(int e) override;
    std::string ButtonText(int k) override;
    void MarkLine(plat::Canvas& dc, int e, int W, int t, int h) override;
    void StepLine(int e, bool plus) override;
    void ResetValues() override { Reset(); }
    void KeepValues() override;
    void RestoreValues() override;
    void PaintPanel(plat::Canvas& dc) override { OnDraw(dc); }
    void OnKey(uint32_t key) override;
    void OnLButtonDown(plat::Point pt) override;
    void OnDestroyWindow() override;
    void OnHighlightMoved() override { setFocus(); }
    CTVOsdSink* OsdHost() const override { return Sink(); }

private:
    CTVOsdSink* Sink() const;
    plat::Dispatch* Control() const;
    bool OsdMode() const;
    void ApplyValue(CProcRec& rec);
    void Reset();
    void ShapeWindow();
};
