#pragma once
// A details (information) window: one details panel of a view drawn with the selected
// record, with scrolling texts, animated pictures, a rotating feed, an optional grid of
// focusable items (a matrix of on-screen buttons), scroll arrows and a zoom mode. It is a
// child of the frame, or a top-most popup while zoomed or popped up.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/datascroller.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class CMainFrame;
class _CBasicPanelStyle;
class _CViewPanel;
class _CTextStyle;
class _CDataRec;
class CDetails;

// Posted by the plug-in services when a feed shown in a details window has new data.
constexpr plat::MessageId WM_NDX_FEED_REFRESH = 0x810E;

// The on-screen composer of the TV views, for a details window drawn over video.
class COsdComposer {
public:
    virtual ~COsdComposer() = default;
    // The panel's and its child panels' text sizes scaled by num / den while it draws.
    virtual void ScaleStyleFonts(_CBasicPanelStyle& panel, int num, int den) = 0;
    virtual void RestoreStyleFonts(_CBasicPanelStyle& panel) = 0;
    // The window's picture goes on the video.
    virtual void ShowPicture(CDetails& wnd, const plat::Image& picture) = 0;
    virtual void RemoveWindow(CDetails& wnd) = 0;
};

class CDetails : public plat::Window {
public:
    // The window of details panel `panel` of view (null: the frame's current view).
    explicit CDetails(CMainFrame* frame, int panel, _CViewPanel* view = nullptr);
    ~CDetails() override;

    // A hidden child of the frame showing the frame's current view (the view is cleared);
    // the current provider shows its previews in it.
    bool Create();
    // Creates the window (a child of parent with the class, style and background given),
    // adds the extended style that keeps it from being activated, remembers the parent and
    // runs Setup. False when the window cannot be created.
    bool CreateEx(uint32_t exStyle, const std::string& className, const std::string& text, uint32_t style,
                  const plat::Rect& rc, plat::Window* parent, int id, std::optional<uint32_t> background);
    // The window's set-up: its panel laid out, the provider's previews, the record type and
    // the panel's plug-in feed.
    void Setup();
    plat::Window* m_pParent = nullptr;  // the parent CreateEx was given
    // The record shown (the frame's selection, not owned): one whose type is not the
    // window's filter shows as none unless forced.
    void SetRecord(_CDataRec* record, bool force = false);
    // The panel drawn again with its record: texts, scrolling texts, animations, scroll.
    virtual void Refresh();
    // The view's details panel this window draws, or null.
    _CBasicPanelStyle* Panel() const;
    // The feed's own panel style when the panel's feed supplies one, else Panel().
    _CBasicPanelStyle* GetPanelStyle() const;
    _CViewPanel* View() const;
    // A timer record {kind, argument}: reused when there is one (kind 1: made inactive),
    // else appended with a window timer 1000 + index for kinds other than 1. Its index.
    int AddPanelTimer(int kind, int argument, int intervalMs);
    // The content moved by 32 pixels; false when that hit the end while docked, not zoomed.
    bool ScrollUp();
    bool ScrollDown();
    // The zoomed rectangle of a client of that size in the frame window's rectangle: the
    // frame less 20 pixels a side, the client's aspect kept, centred 10 pixels low.
    static plat::Rect ZoomRect(const plat::Rect& frameWindow, plat::Size client);
    void ToggleZoom();
    // Hides the previews, leaves the composer, ends the feed, drops the record, timers and
    // scrollers, then destroys the window.
    void DestroyWindow();
    // A window a provider owns: hidden, destroyed and let go (nothing without one).
    static void Close(std::unique_ptr<CDetails>& wnd);
    // Shown above the other windows with the focus, and painted.
    void ShowOnTop();
    // The text style's scroller set up for text and started (restart: from its start).
    void StartScroller(_CTextStyle& style, const std::string& text, bool restart);
    // Every scroller paused (video covers the frame).
    void PauseScrollers();
    // The feed moves one step on.
    virtual void NextFeedItem();

    // Message handlers.
    void OnPaint(plat::Canvas* target);
    void OnSize();
    void OnSetFocus(plat::WindowHandle previous);
    void OnKillFocus(plat::WindowHandle next);
    // True when the key was taken (no default handling).
    bool OnKeyDown(uint32_t key);
    void OnMouseWheel(int delta);
    void OnLButtonDown(plat::Point pt);
    void OnMouseMove(plat::Point pt);
    void OnMouseHover(plat::Point pt);
    void OnMouseLeave();
    void OnTimer(uintptr_t id);
    void OnPanelTimer(int index);
    void OnScrollerDone(intptr_t style);
    void OnFeedRefresh();

    // The matrix item under a client point, -1 none.
    int HitItem(plat::Point pt) const;
    bool IsInteractive() const;
    bool IsDocked() const;  // a child of its owner

    int m_nPanel;                     // index in the view's details panels
    _CViewPanel* m_pView = nullptr;   // null: the frame's current view
    _CDataRec* m_pRecord = nullptr;   // the frame's selection, not owned
    std::string m_sRecType;           // the record type shown; empty: any
    // A self-hiding panel: the window that had the focus before this one took it (its
    // linked window); none while docked.
    plat::WindowHandle m_hPrevFocus = plat::kNoWindow;
    plat::WindowHandle m_hOwner = plat::kNoWindow;
    bool m_bZoomed = false;
    plat::Rect m_rcBeforeZoom;        // frame client coordinates
    plat::Rect m_rcContent, m_rcVisible;
    int m_nScrollOffset = 0;          // 0 or negative: the content is drawn that far up
    plat::Rect m_rcArrowBack, m_rcArrowFwd;
    int m_nFocusItem = -1;
    bool m_bTracking = false;
    plat::Point m_ptLast{-1, -1};
    int m_nScaleNum = 1, m_nScaleDen = 1;
    COsdComposer* m_pComposer = nullptr;
    std::vector<std::unique_ptr<CDataScroller>> m_scrollers;
    // The window's own timers: record i runs timer 1000 + i (kind 1 relayout, 2 animation,
    // 3 the feed's rotation).
    struct CDetailsTimer {
        int m_nKind = 0;
        int m_nValue = 0;
        int m_nInterval = 0;
        bool m_bActive = false;
    };
    std::vector<CDetailsTimer> m_arTimers;
    // Appends a running timer record; removes the last one of a kind (false: none).
    void AddTimer(int kind, int value, int interval);
    bool RemoveTimer(int kind);
    // The animated pictures of the panel's image styles by index, with their frame shown.
    struct CAnimation {
        plat::AnimatedImage image;
        int nFrame = 0;
    };
    std::map<int, CAnimation> m_animations;
    int m_nFeedSteps = 0;             // feed steps taken (NextFeedItem runs)
    int m_nFeedStep = 0;              // the current feed item's step
    int m_nArrowRepeat = 0;           // held on the forward (1) or backward (-1) arrow
    // A process-wide flag: a details window draws over video now.
    static bool s_bDrawingOverVideo;

protected:
    // Posts the key to a window as WM_KEYDOWN.
    static void PostKey(plat::WindowHandle to, uint32_t key);
    // The window the frame's top-level chain ends in: the frame for a docked window, else
    // the window itself.
    bool TopLevelParentIsFrame() const;
    // Moves the matrix focus for an arrow; false when it cannot move.
    bool MoveMatrixFocus(uint32_t key);
    void FocusItem(int index);
    // The panel drawn into pic (client size); false when nothing is to be drawn.
    bool Compose(plat::Image& pic);
    // The window's shape while its scroll arrows show (null: its own shape again).
    void SetArrowRegion(const plat::Region* shape);
    std::unique_ptr<plat::Region> m_pArrowRegion;
    // A matrix item without the child panel it is drawn with is logged once per item.
    void LogMissingLook(int item);
    std::vector<int> m_loggedItems;

    CMainFrame* m_pFrame;
    bool m_bFocused = false;
    // The panel as last composed, without its scrolling texts: a repaint that only a
    // scroller's step asked for draws the scrollers over it.
    plat::Image m_composed;
    // The content's extent as last measured, for that record and drawing area.
    plat::Rect m_rcMeasured, m_measuredArea;
    _CDataRec* m_measuredRecord = nullptr;
    int m_nMeasuredItem = -1;
};
