#pragma once
// The window-mode frame's picture buttons (caption and transport strip), their drawing, hit
// testing and hot tracking; the frame's hit zones for moving and resizing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"

namespace plat {
class Canvas;
}

struct CBarButton {
    plat::Image m_picture;
    plat::Rect m_rc;  // window coordinates
    int m_nId = 0;
    std::string m_sTip;
    int m_nCell = 0, m_nCells = 1;
    bool m_bEnabled = true;
};

class CBarButtons {
public:
    // Sends a command to the main window.
    using Sender = std::function<void(int id)>;

    void Add(plat::Image picture, int id, const plat::Rect& rc, std::string tip, int cell, int cells,
             bool enabled = true);
    // The shell's 17 buttons with their pictures (resources of the same numbers).
    void CreateDefault();
    int FindButton(int id) const;
    void SetButtonRect(int id, int left, int top, int right, int bottom);
    // Stores the flag and draws the button (not hot) into dc when given.
    void SetButtonEnabled(int id, bool enabled, plat::Canvas* dc = nullptr, bool windowMode = true);
    // One button into dc (window coordinates); nothing for an unknown id or in full screen.
    void DrawButton(plat::Canvas& dc, int id, bool enabled, bool hot, bool windowMode = true) const;
    // The first button containing the point; "Maximize" only while not maximised, "Restore"
    // only while maximised. -1 when none.
    int HitTest(int x, int y, bool maximized) const;
    // A press at the point: true when it lies on a button (list order); an enabled button
    // sends its command first.
    bool Click(int x, int y, const Sender& send) const;
    // Hot tracking at the point: redraws the buttons that change into dc.
    void TrackHot(plat::Canvas& dc, int x, int y, bool maximized);

    std::vector<std::unique_ptr<CBarButton>> m_buttons;
    int m_nHot = -1;
    plat::Color m_clrBack = 0;  // the caption's fill
};

// Hit zones of a window-mode frame.
enum {
    kHitNowhere = 0,
    kHitClient = 1,
    kHitLeft = 10,
    kHitRight = 11,
    kHitTop = 12,
    kHitTopLeft = 13,
    kHitTopRight = 14,
    kHitBottom = 15,
    kHitBottomLeft = 16,
    kHitBottomRight = 17,
};
// The zone of a screen point for a window at rc (screen); onButton: the point is on a button.
int HitZone(const plat::Rect& rc, int x, int y, bool maximized, bool onButton);
// The window rectangle after dragging zone by (dx, dy); a width or height below 301 keeps rc.
plat::Rect ApplyDrag(const plat::Rect& rc, int zone, int dx, int dy);
