#pragma once
// The zoom control: a skinned popup that zooms, moves and crops the live-TV picture or the
// web browser's view a step per key. Six value lines (zoom, zoom X, move X, zoom Y, move Y,
// crop) and a button line "Reset", "Apply", "Cancel"; every step takes effect at once,
// Apply keeps it, Cancel and Escape put back what the target had when the control opened.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "plat/ui/window.h"

class CTVOsdSink;
namespace plat {
class Canvas;
class Image;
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

class CZoomCtrl : public plat::Window {
public:
    CZoomCtrl();
    ~CZoomCtrl() override;

    // As the picture controls: 350 x 7 lines of 40, scaled by the UI scale of the TV view's
    // client area; sets m_nLineHeight.
    plat::Size CalcSize();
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
    // The picture the last paint made.
    const plat::Image& LastPicture() const;
    // Runs once the control closed (its window is gone); the owner may delete it then.
    std::function<void()> m_onClosed;

    int m_nCurLine = -1;
    int m_nCurCol = 0;
    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};
    int m_nLineHeight = 40;
    std::array<std::string, 9> m_aTexts;
    CTVOsdSink* m_pTVView = nullptr;
    CZoomBrowserTarget* m_pBrowserFrame = nullptr;
    // Channel zoom X, Y, playback zoom X, Y, channel offset X, Y, playback offset X, Y,
    // crop 1-4 (the browser target: its zoom and offsets in the channel entries, its edges
    // in the crop entries).
    std::array<int, 12> m_Saved{};

    static constexpr int kButtonLine = 6;

private:
    void PickTarget();
    bool OsdMode() const;
    void Repaint();
    void Step(int line, bool plus);
    void ResetTarget();
    void RestoreSaved();
    void Close();
    void OnKey(uint32_t key);
    void OnLButtonDown(plat::Point pt);
    void OnMouseMove(plat::Point pt);
    int LineHeightNow() const;
    bool Create(plat::WindowHandle parent, const plat::Rect& rc);

    struct Picture;
    std::unique_ptr<Picture> m_pPicture;
    bool m_bClosing = false;
};
