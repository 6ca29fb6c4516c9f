#include "skin/imageex.h"

#include "animthread.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"

namespace {
// A frame whose file gives no delay shows for a tenth of a second (a wait of 0 would spin).
constexpr uint32_t kNoDelay = 10;
}  // namespace

ImageEx::ImageEx(const std::string& path, bool bUseColorManagement) {
    (void)bUseColorManagement;
    plat::AnimatedImage anim;
    const bool ok = anim.load(path);
    m_bLoaded = true;
    if (!ok) return;
    for (int i = 0; i < anim.frameCount(); ++i) {
        m_frames.push_back(anim.frame(i));
        m_pFrameDelays.push_back(static_cast<uint32_t>(anim.delayMs(i) / 10));
    }
    m_nFrames = static_cast<uint32_t>(m_frames.size());
}

ImageEx::ImageEx(plat::Image picture) {
    m_bLoaded = true;
    if (picture.isNull()) return;
    m_frames.push_back(std::move(picture));
    m_pFrameDelays.push_back(0);
    m_nFrames = 1;
}

ImageEx::~ImageEx() {
    if (m_hThread) {
        PauseAnimation(false);
        m_bStoppedInTime = m_hThread->End();
        m_hThread.reset();
    }
    m_self.reset();
    // The window may have gone before the picture: it is looked up by its handle.
    plat::Window* w = plat::Window::fromHandle(m_target->wnd);
    if (w && w->exists() && IsLoaded()) w->invalidate(GetRect());
}

bool ImageEx::IsAnimating() const { return m_hThread && m_hThread->IsRunning(); }

std::vector<int> ImageEx::Waits() const {
    std::lock_guard l(m_target->m);
    return m_target->waits;
}

bool ImageEx::StartAnimation(plat::Window* window, int x, int y) {
    m_pWnd = window;
    m_ptPos = {x, y};
    {
        std::lock_guard l(m_target->m);
        m_target->wnd = window ? window->handle() : plat::kNoWindow;
        m_target->pos = m_ptPos;
    }
    if (window && window->exists() && IsLoaded()) window->invalidate(GetRect());
    if (!IsLoaded() || m_nFrames <= 1 || m_hThread) return false;
    m_self = std::make_shared<ImageEx*>(this);
    m_nNextFrame = 0;
    m_nWorkerActive = 0;
    m_hThread = std::make_unique<skin_anim::CAnimThread>("animated picture", [this] { return FrameStep(); });
    if (!m_hThread->Begin()) {
        // The first frame stays as a still picture.
        skin_anim::LogLine("animated picture: no frame thread; the first frame shows still");
        m_hThread.reset();
        return true;
    }
    return false;
}

// On the worker: hands the selected frame to the window's thread, selects the next one and
// tells how long to wait: the delay stored for the frame after the one just selected.
int ImageEx::FrameStep() {
    plat::WindowHandle wnd;
    plat::Point pos;
    {
        std::lock_guard l(m_target->m);
        wnd = m_target->wnd;
        pos = m_target->pos;
    }
    const int shown = m_nWorkerActive;
    std::weak_ptr<ImageEx*> weak = m_self;
    if (wnd != plat::kNoWindow) {
        plat::postTask(wnd, [weak, shown, wnd, pos] {
            auto p = weak.lock();
            if (!p) return;
            ImageEx& self = **p;
            self.m_nActive = shown;
            self.m_shown.push_back(shown);
            self.m_shownPos.push_back(pos);
            plat::Window* w = plat::Window::fromHandle(wnd);
            if (!w || !w->exists()) return;
            w->invalidate(plat::Rect::fromSize(pos.x, pos.y, self.GetWidth(), self.GetHeight()));
            w->update();
        });
    }
    m_nWorkerActive = m_nNextFrame;
    if (++m_nNextFrame >= static_cast<int>(m_nFrames)) m_nNextFrame = 0;
    uint32_t delay = m_pFrameDelays.at(static_cast<size_t>(m_nNextFrame));
    if (delay == 0) delay = kNoDelay;
    const int wait = static_cast<int>(delay) * 10;
    std::lock_guard l(m_target->m);
    m_target->waits.push_back(wait);
    return wait;
}

void ImageEx::PauseAnimation(bool bPause) {
    if (m_nFrames < 2) return;
    if (m_hThread && bPause != m_bPaused) m_hThread->Pause(bPause);
    m_bPaused = bPause;
}

void ImageEx::Paint(plat::Canvas& dc) const {
    if (!IsLoaded() || !m_pWnd) return;
    const size_t i = static_cast<size_t>(m_nActive) < m_frames.size() ? static_cast<size_t>(m_nActive) : 0;
    dc.drawImage(m_frames[i], GetRect());
}
