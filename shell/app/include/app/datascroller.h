#pragma once
// A text wider (or taller) than its place, scrolled through it on a thread of its own with
// both edges faded into what lies under it. The owner draws the whole text once into the
// content picture; the thread composes each frame under the scroller's lock and asks the
// target window to repaint the target rectangle, whose paint handler calls Paint.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

// Posted to a details window when one of its scrolling texts ended a pass (lParam: the
// scroller's user value, the text's style).
constexpr plat::MessageId WM_NDX_SCROLLER_DONE = 0x8104;

class CDataScroller {
public:
    // Transparent content is filled with this colour; pixels left in it show what lies under.
    static constexpr plat::Color kKeyColor = plat::rgb(4, 5, 0);

    explicit CDataScroller(intptr_t userValue = 0);
    ~CDataScroller();
    CDataScroller(const CDataScroller&) = delete;
    CDataScroller& operator=(const CDataScroller&) = delete;

    // Releases what was there and makes a content picture of the size filled with the
    // background colour (-1: transparent, filled with the key colour). The steps are pixels
    // per step (signed; a negative one moves the text the other way). depth 16 works the
    // fade in the 5-6-5 layout of 16-bit pictures.
    void CreateContent(int width, int height, int stepX, int stepY, int64_t backColor, bool wrap,
                       int depth = 32);
    // The content picture the owner draws the text into (valid after CreateContent).
    plat::Canvas* ContentCanvas() { return m_pContent.get(); }
    // The target: a rectangle of window's client area; the picture under it is copied from
    // source at srcPoint. The window is sent message (wParam 0, lParam the user value) when a
    // pass ends; message 0 sends nothing.
    void Init(plat::WindowHandle window, plat::MessageId message, const plat::Rect& target,
              const plat::Image& source, plat::Point srcPoint, int startDelayMs = 0, int endDelayMs = 0);
    // Starts the scrolling thread (once until Release or CreateContent); a target without
    // width ends its pass at once.
    void Start();
    // Draws the current frame at the target rectangle; false when nothing was drawn.
    bool Paint(plat::Canvas& canvas);
    // Composes the current frame (the target's width, the visible height); false when the
    // position shows nothing.
    bool Compose(plat::Image& frame);
    // Moves the position by the steps; true while more of the text is to come.
    bool Advance(int stepX, int stepY);
    void ResetPosition();
    // Stops the thread (waiting for it) and drops the pictures.
    void Release();
    intptr_t GetUserValue() const { return m_nUserValue; }
    // The target rectangle (the window's client coordinates).
    plat::Rect GetTarget() const {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        return m_rcTarget;
    }

    plat::Point GetPosition() const { return {m_nPosX.load(), m_nPosY.load()}; }
    bool IsRunning() const;
    int GetState() const { return m_nState.load(); }

private:
    class CScrollThread;
    friend class CScrollThread;
    // One turn of the scrolling thread; false ends the thread.
    bool ThreadTurn();
    // Waits on the suite clock for ms or until stopped; false when stopped.
    bool Pause(int64_t ms);
    void PaintNow();
    void Notify();
    void FadeEdges(plat::Image& frame, int visibleWidth) const;

    mutable std::recursive_mutex m_lock;
    std::unique_ptr<plat::Canvas> m_pContent;
    plat::Image m_background;
    std::atomic<int> m_nPosX{0}, m_nPosY{0};
    int m_nStepX = 0, m_nStepY = 0;
    int64_t m_nBackColor = -1;
    bool m_bWrap = false;
    int m_nDepth = 32;
    std::unique_ptr<CScrollThread> m_pThread;
    std::atomic<bool> m_bStop{false};
    bool m_bStarted = false;  // the scroller's "stop event" exists
    plat::WindowHandle m_hWnd = plat::kNoWindow;
    plat::MessageId m_nMessage = 0;
    plat::Rect m_rcTarget;
    intptr_t m_nUserValue = 0;
    int m_nStartDelay = 0, m_nEndDelay = 0;
    std::atomic<int> m_nState{1};
    int64_t m_nPaintMs = -1;  // how long the thread's first paint took
};
