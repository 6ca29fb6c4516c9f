#pragma once
// The zoom control: a skinned popup that zooms, moves and crops the live-TV picture or the
// web browser's view a step per key. Six value lines (zoom, zoom X, move X, zoom Y, move Y,
// crop) and a button line "Reset", "Apply", "Cancel"; every step takes effect at once,
// Apply keeps it, Cancel and Escape put back what the target had when the control opened.
#include <array>
#include <string>

#include "skin/linepanel.h"

class CTVOsdSink;
namespace plat {
class Canvas;
}

// The browser frame as the zoom control drives it: one step per operation on its zoom,
// offset and edge values, which the control also reads and writes directly.
class CZoomBrowserTarget {
public:
    virtual ~CZoomBrowserTarget() = default;
    virtual plat::Window* GetZoomWindow() = 0;
    virtual void ZoomIn() = 0;
    virtual void ZoomOut() = 0;
    virtual void WidenH() = 0;
    virtual void NarrowH() = 0;
    virtual void WidenV() = 0;
    virtual void NarrowV() = 0;
    virtual void MoveLeft() = 0;
    virtual void MoveRight() = 0;
    virtual void MoveUp() = 0;
    virtual void MoveDown() = 0;
    virtual void IncEdges() = 0;
    virtual void DecEdges() = 0;  // not below 0
    virtual void ResetZoom() = 0;
    // Sets the four values and places the view.
    virtual void SetZoom(int zoomX, int zoomY, int offsetX, int offsetY) = 0;

    int m_nZoomX = 0, m_nZoomY = 0, m_nOffsetX = 0, m_nOffsetY = 0;
    std::array<int, 4> m_nEdges{};
};

class CZoomCtrl : public CLinePanel {
public:
    CZoomCtrl();
    ~CZoomCtrl() override;

    // Picks the target, fills the texts, the line height, line 0 and the window's shape.
    void Setup();
    // Paints the control (into the window, or over the video in OSD mode).
    virtual void Draw(plat::Canvas& dc);
    // The openers call it after sizing the window.
    virtual void OnSized() {}

    // The opener of the TV view: created over the TV view's window, saved values from the
    // view, shown with the focus. False without a TV window or with lines under a pixel.
    bool OpenOverTV();
    // The opener of the browser frame: 350 x 336 first, then 9 lines high, saved values
    // from the frame.
    bool OpenOverBrowser(CZoomBrowserTarget* frame);

    // The values a highlighted line shows after its text ("   -2,-2", "   +1"; empty for 0).
    std::string ValueText(int line);

    std::array<std::string, 9> m_aTexts;
    CTVOsdSink* m_pTVView = nullptr;
    CZoomBrowserTarget* m_pBrowserFrame = nullptr;
    // Channel zoom X, Y, playback zoom X, Y, channel offset X, Y, playback offset X, Y,
    // crop 1-4 (the browser target: its zoom and offsets in the channel entries, its edges
    // in the crop entries).
    std::array<int, 12> m_Saved{};

    static constexpr int kButtonLine = 6;

protected:
    int ButtonLine() const override { return kButtonLine; }
    int HitLines() const override { return kButtonLine + 1; }
    std::string LineText(int e) override;
    std::string ButtonText(int k) override { return m_aTexts[static_cast<size_t>(6 + k)]; }
    void StepLine(int e, bool plus) override;
    void ResetValues() override;
    void KeepValues() override {}
    void RestoreValues() override { RestoreSaved(); }
    void PaintPanel(plat::Canvas& dc) override { Draw(dc); }
    void OnKey(uint32_t key) override;
    void OnLButtonDown(plat::Point pt) override;
    void OnHover() override { setFocus(); }
    void OnDestroyWindow() override;
    CTVOsdSink* OsdHost() const override { return m_pTVView; }

private:
    void PickTarget();
    bool OsdMode() const;
    void Step(int line, bool plus);
    void ResetTarget();
    void RestoreSaved();
    bool Create(plat::WindowHandle parent, const plat::Rect& rc);
};
