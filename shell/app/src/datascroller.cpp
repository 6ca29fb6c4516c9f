// The scrolling text engine of the details windows.
#include "app/datascroller.h"

#include <algorithm>
#include <chrono>

#include "plat/base/testclock.h"
#include "plat/ui/loop.h"
#include "thread/thinthread.h"

// Moves a text picture across a target rectangle and blends its edges into what lies beneath. The
// owner calls CreateContent, then draws the text into the content canvas, then calls Init and
// Start. From there a worker thread runs ThreadTurn again and again, which moves the position,
// asks the window for a repaint and waits. The window's own thread composes each shown frame
// through Paint. Both threads share the content, background and position under m_lock, and a
// finished pass is reported by a posted message.
class CDataScroller::CScrollThread : public ndx::CThinThread {
public:
    explicit CScrollThread(CDataScroller& owner) : m_owner(owner) {}

protected:
    void DoWork() override {
        if (!m_owner.ThreadTurn()) RequestStop();
    }

private:
    CDataScroller& m_owner;
};

CDataScroller::CDataScroller(intptr_t userValue) : m_nUserValue(userValue) {}

CDataScroller::~CDataScroller() { Release(); }

// Release runs first and outside the lock, so no thread still moves the old content. It also
// empties the background, so Init must come after this call. A negative backColor means
// transparent: the canvas is filled with kKeyColor, which Compose later leaves out. A depth other
// than 16 counts as 32.
void CDataScroller::CreateContent(int width, int height, int stepX, int stepY, int64_t backColor,
                                  bool wrap, int depth) {
    Release();
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_pContent = std::make_unique<plat::Canvas>(std::max(width, 1), std::max(height, 1));
    m_pContent->fillRect(m_pContent->image().rect(),
                         backColor < 0 ? kKeyColor : static_cast<plat::Color>(backColor));
    m_nStepX = stepX;
    m_nStepY = stepY;
    m_nBackColor = backColor;
    m_bWrap = wrap;
    m_nDepth = depth == 16 ? 16 : 32;
    ResetPosition();
}

// Keeps its own copy of the part of source that begins at srcPoint and has the target's size, so
// the caller's picture need not live on. An empty target still gives a picture of 1 by 1, and
// negative delays become 0.
void CDataScroller::Init(plat::WindowHandle window, plat::MessageId message, const plat::Rect& target,
                         const plat::Image& source, plat::Point srcPoint, int startDelayMs, int endDelayMs) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_hWnd = window;
    m_nMessage = message;
    m_rcTarget = target;
    m_nStartDelay = std::max(startDelayMs, 0);
    m_nEndDelay = std::max(endDelayMs, 0);
    const int w = std::max(target.width(), 1), h = std::max(target.height(), 1);
    plat::Canvas under(w, h);
    if (!source.isNull()) under.blit(0, 0, w, h, source, srcPoint.x, srcPoint.y);
    m_background = under.image();
    ResetPosition();  // a reverse step starts from the end, which needs the target's size
}

bool CDataScroller::IsRunning() const { return m_pThread && m_pThread->IsRunning(); }

void CDataScroller::Start() {
    // m_bStarted stays set after a pass has ended by itself, so a second Start does nothing until
    // Release, or CreateContent through it, has cleared the flag.
    if (m_bStarted) return;
    m_bStarted = true;
    m_bStop = false;
    if (m_rcTarget.width() > 0) PaintNow();
    m_pThread = std::make_unique<CScrollThread>(*this);
    if (!m_pThread->Start(0)) m_pThread.reset();
}

bool CDataScroller::Pause(int64_t ms) {
    // The wait watches m_bStop, which lets Release cut a long delay short. Callers take false as
    // the order to leave the turn at once, without Notify.
    return plat::waitForClock(plat::clockMilliseconds() + ms, &m_bStop);
}

void CDataScroller::Notify() {
    // Posted, not sent, because this runs on the scrolling thread. The user value travels in the
    // LPARAM, so the receiver can tell which scroller has ended.
    if (m_hWnd != plat::kNoWindow && m_nMessage != 0)
        plat::postMessage(m_hWnd, m_nMessage, 0, static_cast<plat::LParam>(m_nUserValue));
}

// One round of the thread; false ends the thread. State 1 stands for a pass that has not moved yet
// and holds the start delay, state 2 for one under way. ResetPosition goes back to state 1, so the
// start delay applies to each new pass.
bool CDataScroller::ThreadTurn() {
    // A target without width has nothing to scroll: its pass ends at once, a moment later
    // so that an owner starting it again does not spin.
    if (m_rcTarget.width() <= 0) {
        if (Pause(100)) Notify();
        return false;
    }
    if (m_nPaintMs < 0) {
        // The pace follows how long composing a frame takes here (the window paints it).
        const auto t0 = std::chrono::steady_clock::now();
        plat::Image frame;
        Compose(frame);
        m_nPaintMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    }
    PaintNow();
    if (m_nState == 1) {
        if (m_nStartDelay > 0) {
            PaintNow();
            if (!Pause(m_nStartDelay)) return false;
        }
        m_nState = 2;
    }
    const int steps = m_rcTarget.width() > 600 ? 2 : 1;
    for (int k = 0; k < steps; ++k) {
        // Without looping the pass ends here: the end delay, another 100 ms, the message, then the
        // position goes back for the next Start. A looping text ignores the result of Advance and
        // goes on until Release.
        if (!Advance(m_nStepX, m_nStepY) && !m_bWrap) {
            if (m_nEndDelay > 0 && !Pause(m_nEndDelay)) return false;
            if (!Pause(100)) return false;
            Notify();
            ResetPosition();
            return false;
        }
        if (!Pause(m_nPaintMs > 0 ? std::max<int64_t>(200 / m_nPaintMs, 1) : 5)) return false;
    }
    return true;
}

bool CDataScroller::Advance(int stepX, int stepY) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pContent) return false;
    const int cw = m_pContent->width(), ch = m_pContent->height();
    const int tw = m_rcTarget.width(), th = m_rcTarget.height();
    // A reverse step runs from the text's end back to its start; looping, it goes round.
    auto move = [&](std::atomic<int>& pos, int step, int size) {
        int p = pos + step;
        if (p >= size) p = 0;
        // Looping backwards, position -1 in a content of 300 gives 300 + (-1) = 299, the last
        // column. Without looping the position stops at 0.
        if (p < 0) p = m_bWrap ? size + p % size : 0;
        pos = p;
    };
    move(m_nPosX, stepX, cw);
    move(m_nPosY, stepY, ch);
    const bool vertical = stepX == 0 && stepY != 0;
    const int step = vertical ? stepY : stepX;
    const int pos = vertical ? m_nPosY.load() : m_nPosX.load();
    // False means the end is reached. Forwards, a content of 300 in a target of 100 still returns
    // true at 199, and false at 200, where its last column stands at the target's right edge.
    // Backwards the end is position 0.
    if (step < 0) return pos > 0;
    return vertical ? ch > th + pos : cw > tw + pos;
}

void CDataScroller::ResetPosition() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_nPosX = 0;
    m_nPosY = 0;
    // A reverse pass without looping starts with the text's end in view: 300 wide in a target of
    // 100 starts at 200. A text that fits starts at 0.
    if (m_pContent && !m_bWrap) {
        if (m_nStepX < 0) m_nPosX = std::max(m_pContent->width() - m_rcTarget.width(), 0);
        if (m_nStepY < 0) m_nPosY = std::max(m_pContent->height() - m_rcTarget.height(), 0);
    }
    m_nState = 1;
}

void CDataScroller::Release() {
    // The flag goes up first to end a running Pause. The thread is stopped before m_lock is taken,
    // because its turn needs the same lock in Compose and Advance and could not finish while it
    // was held here.
    m_bStop = true;
    if (m_pThread) {
        m_pThread->Stop();
        m_pThread.reset();
    }
    m_bStarted = false;
    m_bStop = false;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_pContent.reset();
    m_background = plat::Image();
}

bool CDataScroller::Compose(plat::Image& frame) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pContent) return false;
    const plat::Image& content = m_pContent->image();
    const int cw = content.width(), ch = content.height();
    const int tw = m_rcTarget.width(), th = m_rcTarget.height();
    const int x = m_nPosX, y = m_nPosY;
    if (x > cw || y > ch) return false;
    const int visW = std::min(tw, cw - x), visH = std::min(th, ch - y);
    if (visW <= 0 || visH <= 0) return false;
    const bool transparent = m_nBackColor < 0;
    const bool wrapDown = m_bWrap && m_nStepX == 0 && m_nStepY != 0;
    const int frameH = wrapDown ? th : visH;
    plat::Canvas c(tw, frameH);
    c.blit(0, 0, tw, frameH, m_background, 0, 0);
    auto put = [&](int dx, int dy, int w, int h, int sx, int sy) {
        if (w <= 0 || h <= 0) return;
        if (transparent)
            c.transparentBlit(plat::Rect::fromSize(dx, dy, w, h), content, plat::Rect::fromSize(sx, sy, w, h),
                              kKeyColor);
        else
            c.blit(dx, dy, w, h, content, sx, sy);
    };
    put(0, 0, visW, visH, x, y);
    // Looping sideways, the text's start follows its end. With content 300, target 100 and
    // position 250, columns 250 to 299 fill the left 50 pixels and columns 0 to 49 the rest. One
    // repeat is drawn at most, so beside a very short text the background stays visible.
    if (m_bWrap && !wrapDown && visW < tw) put(visW, 0, std::min(tw - visW, cw), visH, 0, y);
    if (wrapDown && visH < th) put(0, visH, visW, std::min(th - visH, ch), x, 0);
    frame = c.image();
    FadeEdges(frame, visW);
    return true;
}

void CDataScroller::FadeEdges(plat::Image& frame, int visibleWidth) const {
    (void)visibleWidth;
    const int w = frame.width(), h = frame.height();
    // The fade is a twentieth of the width but at least 8 columns: 400 gives 20, 100 gives 8.
    // Column i from the edge keeps i/fade of the text, so the outermost column is pure background.
    const int fade = std::max(w / 20, 8);
    const bool transparent = m_nBackColor < 0;
    const bool d16 = m_nDepth == 16;
    const int bits[3] = {d16 ? 5 : 8, d16 ? 6 : 8, d16 ? 5 : 8};
    auto reduce = [&](int v, int ch) { return v >> (8 - bits[ch]); };
    auto expand = [&](int v, int ch) {
        // The high bits are repeated in the low ones, so full brightness survives the round trip:
        // 255 becomes 31 in 5 bits, and 31 becomes 248 | 7 = 255 again.
        return bits[ch] == 8 ? v : (v << (8 - bits[ch])) | (v >> (2 * bits[ch] - 8));
    };
    auto channels = [](plat::Argb a, int out[3]) {
        out[0] = (a >> 16) & 0xFF, out[1] = (a >> 8) & 0xFF, out[2] = a & 0xFF;
    };
    int back[3] = {};
    if (!transparent) {
        channels(plat::toArgb(static_cast<plat::Color>(m_nBackColor)), back);
        for (int k = 0; k < 3; ++k) back[k] = reduce(back[k], k);
    }
    const int key[3] = {4, 5, 0};
    auto blend = [&](int col, int row, int i) {
        if (col < 0 || col >= w) return;
        int t[3];
        channels(frame.argbAt(col, row), t);
        for (int k = 0; k < 3; ++k) t[k] = reduce(t[k], k);
        if (t[0] == key[0] && t[1] == key[1] && t[2] == key[2]) return;
        int b[3] = {back[0], back[1], back[2]};
        if (transparent) {
            channels(m_background.argbAt(std::min(col, m_background.width() - 1),
                                         std::min(row, m_background.height() - 1)),
                     b);
            for (int k = 0; k < 3; ++k) b[k] = reduce(b[k], k);
        }
        int o[3];
        for (int k = 0; k < 3; ++k) o[k] = expand((i * t[k] + (fade - i) * b[k]) / fade, k);
        frame.setArgb(col, row, plat::argb(255, o[0], o[1], o[2]));
    };
    const bool left = m_nPosX > 6;
    for (int row = 0; row < h; ++row)
        for (int i = 0; i < fade && i < w; ++i) {
            if (left) blend(i, row, i);
            blend(w - 1 - i, row, i);
        }
}

bool CDataScroller::Paint(plat::Canvas& canvas) {
    plat::Image frame;
    if (!Compose(frame)) return false;
    canvas.blit(m_rcTarget.left, m_rcTarget.top, frame.width(), frame.height(), frame, 0, 0);
    return true;
}

void CDataScroller::PaintNow() {
    if (m_hWnd == plat::kNoWindow) return;
    {
        // Nothing to show at this position: no repaint.
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (!m_pContent || m_nPosX > m_pContent->width() || m_nPosY > m_pContent->height()) return;
    }
    // The window composes and paints the frame on its own thread (Paint).
    const plat::WindowHandle wnd = m_hWnd;
    const plat::Rect rc = m_rcTarget;
    // The task takes the handle and rectangle by value and looks the window up when it runs, so it
    // depends neither on this scroller nor on the window still being there.
    plat::postTask(wnd, [wnd, rc] {
        if (plat::Window* w = plat::Window::fromHandle(wnd)) w->invalidate(rc);
    });
}
