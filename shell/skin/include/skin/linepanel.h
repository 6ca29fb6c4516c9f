#pragma once
// The skinned line panel the picture controls and the zoom control are made of: value lines
// over a button line "Reset", "Apply", "Cancel", lines of 40 pixels scaled by the TV view's
// UI scale, the keys and the mouse by line and column, and the picture the last paint made,
// shown in the window or handed to the video as a named on-screen-display picture.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plat/gfx/color.h"
#include "plat/ui/window.h"

class CTVOsdSink;
namespace plat {
class Canvas;
class Image;
}

class CLinePanel : public plat::Window {
public:
    ~CLinePanel() override;

    // The panel's size before it exists (350 x 7 lines of 40, scaled by the UI scale of the
    // TV view's client area); sets m_nLineHeight.
    plat::Size CalcSize();
    // The panel's picture as the last paint made it.
    const plat::Image& LastPicture() const;
    // Runs once the panel closed (its window is gone); the owner may delete it then.
    std::function<void()> m_onClosed;

    int m_nCurLine = -1;
    int m_nCurCol = 0;
    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};
    int m_nLineHeight = 40;

protected:
    CLinePanel();

    // --- what a panel adds ------------------------------------------------------------------
    // The index of the button line; the value lines are the ones above it.
    virtual int ButtonLine() const = 0;
    // How many lines a pointer may highlight (those from 0 below this number).
    virtual int HitLines() const = 0;
    // The text of value line e and of button k (0-2).
    virtual std::string LineText(int e) = 0;
    virtual std::string ButtonText(int k) = 0;
    // Draws over value line e's picture at top t (the picture controls' value mark).
    virtual void MarkLine(plat::Canvas& dc, int e, int W, int t, int h) {
        (void)dc, (void)e, (void)W, (void)t, (void)h;
    }
    // Left (plus false) or Right on value line e.
    virtual void StepLine(int e, bool plus) = 0;
    // "Reset" (the panel stays open), "Apply" and Enter on a value line (before closing),
    // Escape, Backspace and "Cancel" (before closing).
    virtual void ResetValues() = 0;
    virtual void KeepValues() = 0;
    virtual void RestoreValues() = 0;
    // WM_PAINT, WM_LBUTTONDOWN, WM_MOUSEHOVER and WM_DESTROY.
    virtual void PaintPanel(plat::Canvas& dc) = 0;
    virtual void OnLButtonDown(plat::Point pt) = 0;
    virtual void OnHover() {}
    virtual void OnDestroyWindow() {}
    // After a pointer move highlighted a line.
    virtual void OnHighlightMoved() {}
    // The TV view that draws the panel's window over the video, when there is one.
    virtual CTVOsdSink* OsdHost() const = 0;

    // --- the shared steps ---------------------------------------------------------------------
    // Up and Down wrap over the lines, Left and Right over the buttons or step a value line,
    // Enter on a button acts on it, Enter on a value line keeps and closes, Escape and
    // Backspace restore and close; other keys get the default handling.
    virtual void OnKey(uint32_t key);
    // First move remembered, moves of at most 10 pixels ignored, else leave and hover tracking
    // and the line and column under the pointer highlighted.
    void OnMouseMove(plat::Point pt);
    // The line under a click, highlighted (when a line) and the focus taken.
    int ClickLine(plat::Point pt);
    // The button a click at x picks (at most 2).
    int ClickColumn(int x) const;

    int LineHeightNow() const;
    // When a line is current: the whole window invalidated and updated at once.
    void Repaint();
    // The panel's picture of the client size on a background of bg (null when the client area
    // is empty): each value line, then the three buttons. Kept as LastPicture.
    plat::Image PaintLines(plat::Color bg);
    // Shows the picture: over the video (osd given) the window takes no region and the picture
    // goes to the view's composer at composeLevel (when >= 0 and the view composes) or as the
    // named picture; else it is copied into the window.
    void Present(plat::Canvas& out, const plat::Image& pic, CTVOsdSink* osd, const char* name, int composeLevel = -1);
    // Created as a top-most popup with double clicks, owned by parent, at rc.
    bool CreatePopup(const char* className, plat::WindowHandle parent, const plat::Rect& rc,
                     std::optional<plat::Color> background = std::nullopt);
    // Shown and brought to the top.
    void ShowOnTop();
    // Once: off the view's windows over the video (OsdHost), the window destroyed, and
    // m_onClosed run.
    void Close();

private:
    struct Picture;
    std::unique_ptr<Picture> m_pPicture;
    bool m_bClosing = false;
};
