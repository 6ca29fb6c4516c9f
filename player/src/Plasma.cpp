/*
 * Runs two frame workers, one stepping through an animated picture and one tinting a backdrop with
 * a moving cosine field, and posts each frame as a task to the window's thread. Worker and owner
 * meet only in a shared block: the worker watches quit there, and the tasks reach the object
 * through its owner pointer. Stopping clears that pointer, raises quit and waits for finished, so
 * a task run later does nothing. As owner is a plain pointer, starting, stopping and destroying
 * belong on the window's thread. In the plasma routine, Create must come before Render.
 */
#include "Plasma.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "Resources.h"
#include "plat/base/testclock.h"
#include "plat/ui/loop.h"

namespace ketdvd {

namespace {

// Ends a worker: waits for it up to the limit, else leaves it to end by itself (it holds
// only the shared state, never its owner).
template <class Shared>
void EndWorker(std::thread& thread, const std::shared_ptr<Shared>& shared) {
    if (!thread.joinable()) return;
    // Quit goes up before run, so a worker released from its pause finds quit already set and
    // hands over no further frame.
    shared->quit = true;
    shared->run = true;
    std::unique_lock l(shared->m);
    // The predicate is tested before the first sleep, so a worker that has already finished costs
    // no wait.
    const bool done =
        shared->cv.wait_for(l, std::chrono::milliseconds(kWorkerStopLimitMs), [&] { return shared->finished; });
    l.unlock();
    // Either way the thread object ends up not joinable; destroying it or assigning to it while
    // joinable would call std::terminate.
    if (done) thread.join();
    else thread.detach();
}

} // namespace

// ---- the animated picture

struct ImageEx::Shared {
    std::atomic<bool> quit{false};
    std::atomic<bool> run{true};
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    ImageEx* owner = nullptr;  // the window's thread only; null once stopped
};

ImageEx::ImageEx(const std::string& type, int id) {
    const ResourceBytes bytes = FindResource(type, id);
    m_bLoaded = bytes.data && bytes.size > 0 && m_image.loadFromMemory(bytes.data, bytes.size);
    if (!m_bLoaded) return;
    m_nFrames = m_image.frameCount();
    // The delays in hundredths of a second; a GIF that gives none has no delay property.
    bool any = false;
    for (int i = 0; i < m_nFrames; ++i) {
        // Whole division: 45 ms is kept as 4, which the worker later waits as 40 ms.
        m_delays.push_back(m_image.delayMs(i) / 10);
        any = any || m_image.delayMs(i) > 0;
    }
    // An empty list makes IsAnimated false, so the picture is treated as a still and gets no
    // worker.
    if (!any) m_delays.clear();
}

ImageEx::~ImageEx() { Stop(); }

void ImageEx::StartAnimation(plat::Window* window, int x, int y) {
    m_pTarget = window;
    m_nX = x;
    m_nY = y;
    // The place is already stored at this point, so Paint draws a still picture there as well.
    if (!IsAnimated() || m_thread.joinable() || !window) return;
    m_shared = std::make_shared<Shared>();
    m_shared->owner = this;
    m_nActive = 0;
    std::shared_ptr<Shared> shared = m_shared;
    const plat::WindowHandle target = window->handle();
    // Copied for the worker, which may outlive this object once detached and so must not read its
    // members.
    const std::vector<int> delays = m_delays;
    const int frames = m_nFrames;
    m_thread = std::thread([shared, target, delays, frames] {
        int next = 0, active = 0;
        while (!shared->quit) {
            while (!shared->run && !shared->quit) plat::waitForClock(plat::clockMilliseconds() + 10, &shared->quit);
            if (shared->quit) break;
            const int shown = active;
            // The next frame's time counts from this one's, read before it is handed over:
            // once posted, whoever watches the frames may move the clock on at any moment.
            const int64_t shownAt = plat::clockMilliseconds();
            plat::postTask(target, [shared, shown] {
                ImageEx* self = shared->owner;
                if (!self || !self->m_pTarget) return;
                self->m_nActive = shown;
                self->m_shown.push_back(shown);
                const plat::Image& f = self->m_image.frame(shown);
                self->m_pTarget->invalidate(plat::Rect::fromSize(self->m_nX, self->m_nY, f.width(), f.height()));
                self->m_pTarget->update();
            });
            active = next;
            next = (next + 1) % frames;
            // Stored hundredths back to milliseconds: 12 gives a deadline 120 ms after shownAt.
            const int64_t deadline = shownAt + int64_t(delays[size_t(next)]) * 10;
            if (!plat::waitForClock(deadline, &shared->quit)) break;
        }
        // Set under the mutex, so the change cannot fall between EndWorker's test of finished and
        // its sleep, where the notification would be lost.
        std::lock_guard l(shared->m);
        shared->finished = true;
        shared->cv.notify_all();
    });
}

// Queued tasks hold the shared block themselves, so they can still read owner after this object is
// gone. The active index stays, so Paint goes on drawing the last frame.
void ImageEx::Stop() {
    if (m_shared) m_shared->owner = nullptr;
    EndWorker(m_thread, m_shared);
}

void ImageEx::Paint(plat::Canvas& canvas) const {
    if (!m_bLoaded || m_nActive < 0 || m_nActive >= m_nFrames) return;
    const plat::Image& f = m_image.frame(m_nActive);
    canvas.drawImage(f, plat::Rect::fromSize(m_nX, m_nY, f.width(), f.height()), {}, 1.0, false);
}

// ---- the plasma routine

CPlasmaRoutine::CPlasmaRoutine() = default;
CPlasmaRoutine::~CPlasmaRoutine() = default;

void CPlasmaRoutine::BuildTables() {
    for (int i = 0; i < 256; ++i) {
        // The factor is about 2 pi / 128, so the 256 entries hold two whole waves and a byte phase
        // wraps from 255 to 0 without a jump.
        const float angle = float(i) * 0.04908734375f;
        m_aCos[i] = int(30.0 * std::cos(double(angle)));
    }
    for (int k = 0; k < 8; ++k) {
        const uint32_t from = m_aStops[2 * k], to = m_aStops[2 * k + 1];
        for (int n = 0; n < 32; ++n) {
            uint32_t entry = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = int((from >> shift) & 0xFF), b = int((to >> shift) & 0xFF);
                const int d = std::abs(b - a);
                // Each pair of stops spans 32 entries. From 0x000000 to 0xFF0000 at n = 16 the red
                // step is (16 x 255 + 16) / 32 = 128, giving 0x800000; at n = 31 it is 247, and
                // the full 255 comes with the next pair's first entry.
                const int step = (n * d + 16) / 32;  // rounded to nearest
                const int v = a + (b > a ? step : b < a ? -step : 0);
                entry |= uint32_t(v & 0xFF) << shift;
            }
            m_aPalette[32 * k + n] = entry;
        }
    }
}

// Row and column phases start from the step phases, which move on at the end for the next field.
// With the default increments the step phases go from zero to 1 and 254 for rows, 255 and 3 for
// columns, negative steps wrapping in the byte.
void CPlasmaRoutine::ComputeField() {
    m_aRowPhase[0] = m_aStepRowPhase[0];
    m_aRowPhase[1] = m_aStepRowPhase[1];
    for (int y = 0; y < m_nHeight; ++y) {
        m_aColPhase[0] = m_aStepColPhase[0];
        m_aColPhase[1] = m_aStepColPhase[1];
        const uint8_t row = uint8_t(m_aCos[m_aRowPhase[0]] + m_aCos[m_aRowPhase[1]]);
        uint8_t* out = m_pIndex.data() + size_t(y) * size_t(m_nWidth);
        for (int x = 0; x < m_nWidth; ++x) {
            // The palette index is the sum of four cosines modulo 256: all phases at 0 give 4 x 30
            // = 120, and a sum of -20 wraps to 236.
            out[x] = uint8_t(row + uint8_t(m_aCos[m_aColPhase[0]]) + uint8_t(m_aCos[m_aColPhase[1]]));
            m_aColPhase[0] = uint8_t(m_aColPhase[0] + m_aColInc[0]);
            m_aColPhase[1] = uint8_t(m_aColPhase[1] + m_aColInc[1]);
        }
        m_aRowPhase[0] = uint8_t(m_aRowPhase[0] + m_aRowInc[0]);
        m_aRowPhase[1] = uint8_t(m_aRowPhase[1] + m_aRowInc[1]);
    }
    m_aStepRowPhase[0] = uint8_t(m_aStepRowPhase[0] + m_aStepRowInc[0]);
    m_aStepRowPhase[1] = uint8_t(m_aStepRowPhase[1] + m_aStepRowInc[1]);
    m_aStepColPhase[0] = uint8_t(m_aStepColPhase[0] + m_aStepColInc[0]);
    m_aStepColPhase[1] = uint8_t(m_aStepColPhase[1] + m_aStepColInc[1]);
}

// Leaves the phases alone, so a repeated call carries the motion on instead of starting it over.
// Negative sizes give an empty field.
void CPlasmaRoutine::Create(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    m_pIndex.assign(size_t(width) * size_t(height), 0);
    m_nWidth = width;
    m_nHeight = height;
    BuildTables();
    ComputeField();
}

void CPlasmaRoutine::Render(uint8_t* pixels, int width, int height, int pixelsPerRow, int bpp) {
    if (!pixels) return;
    // The rows and columns that both the field and the buffer have.
    const int rows = std::min(height, m_nHeight), cols = std::min(pixelsPerRow, m_nWidth);
    const int bytes = bpp / 8;
    // With m_nAlpha 128, 100 blended towards 200 gives (25600 + 12800) >> 8 = 150; 255 gives 199,
    // and only 256 would reach 200. From 0 to 256 the result stays between b and p, so the byte
    // cannot overflow.
    const auto blend = [this](int b, int p) { return uint8_t((b * 256 + (p - b) * m_nAlpha) >> 8); };
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = pixels + size_t(y) * size_t(pixelsPerRow) * size_t(bytes);
        const uint8_t* index = m_pIndex.data() + size_t(y) * size_t(m_nWidth);
        for (int x = 0; x < cols; ++x) {
            const uint32_t pal = m_aPalette[index[x]];
            const int pb = int(pal & 0xFF), pg = int((pal >> 8) & 0xFF), pr = int((pal >> 16) & 0xFF);
            if (bytes == 4 || bytes == 3) {
                uint8_t* px = row + size_t(x) * size_t(bytes);
                // Black pixels keep their colour. The fourth byte of a 32-bit pixel is neither
                // tested nor changed.
                if (px[0] == 0 && px[1] == 0 && px[2] == 0) continue;
                px[0] = blend(px[0], pb);
                px[1] = blend(px[1], pg);
                px[2] = blend(px[2], pr);
            } else if (bytes == 2) {
                // 5-6-5: blue in the low five bits, green in the middle six, red on top.
                uint8_t* px = row + size_t(x) * 2;
                const uint16_t v = uint16_t(px[0] | (px[1] << 8));
                if (v == 0) continue;
                // The top bits are repeated at the bottom so that full scale stays full: 31
                // becomes 248 | 7 = 255, where a plain shift would stop at 248.
                const int b = (v & 0x1F) << 3 | (v & 0x1F) >> 2;
                const int g = ((v >> 5) & 0x3F) << 2 | ((v >> 5) & 0x3F) >> 4;
                const int r = (v >> 11) << 3 | (v >> 11) >> 2;
                const uint16_t out = uint16_t((blend(r, pr) >> 3) << 11 | (blend(g, pg) >> 2) << 5 | blend(b, pb) >> 3);
                px[0] = uint8_t(out & 0xFF);
                px[1] = uint8_t(out >> 8);
            }
        }
    }
    (void)width;
    ComputeField();
}

// ---- the plasma worker

struct CPlasmaThread::Shared {
    std::atomic<bool> quit{false};
    std::atomic<bool> run{true};
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    CPlasmaThread* owner = nullptr;  // the window's thread only
    std::vector<int> phases;         // under m
};

// Any placement other than 1 to 4 centres. A target from left 10, 200 wide, puts a picture 50 wide
// at 75 + 10 = 85; a picture larger than the target starts outside it.
plat::Point PlacePicture(const plat::Rect& t, int w, int h, int placement) {
    switch (placement) {
    case 1: return {t.left, t.top};
    case 2: return {t.right - w, t.top};
    case 3: return {t.left, t.bottom - h};
    case 4: return {t.right - w, t.bottom - h};
    default: return {(t.width() - w) / 2 + t.left, (t.height() - h) / 2 + t.top};
    }
}

CPlasmaThread::CPlasmaThread() = default;
CPlasmaThread::~CPlasmaThread() { Stop(); }

void CPlasmaThread::Start(const plat::Image& source, plat::Window* window, int placement, int opacity,
                          const plat::Rect* target) {
    Stop();
    m_source = source;
    m_pWindow = window;
    m_nPlacement = placement;
    // The worker captures the opacity at its start, so changing this member later does not reach
    // it; placement and target are read again for each frame.
    m_nOpacity = opacity;
    m_rcTarget = target ? *target : plat::Rect{};
    if (!window || source.isNull()) return;
    m_shared = std::make_shared<Shared>();
    m_shared->owner = this;
    std::shared_ptr<Shared> shared = m_shared;
    const plat::WindowHandle handle = window->handle();
    const plat::Image src = source;
    // If the system cannot start a thread, m_thread stays not joinable: Running gives false and
    // Stop has nothing to wait for.
    try {
        m_thread = std::thread([shared, handle, src, opacity] {
            CPlasmaRoutine routine;
            const int w = src.width(), h = src.height();
            while (!shared->quit) {
                // Fetched anew for each frame, so the tint goes onto the plain backdrop and does
                // not build up.
                std::vector<uint8_t> bits = src.toBits(32);
                // Create and Render each compute a field, so the phases advance two steps per
                // frame: after the first one they stand at 2, 252, 254 and 6.
                routine.Create(w, h);
                routine.m_nAlpha = opacity;
                routine.Render(bits.data(), w, h, w, 32);
                {
                    std::lock_guard l(shared->m);
                    shared->phases = {routine.m_aStepRowPhase[0], routine.m_aStepRowPhase[1],
                                      routine.m_aStepColPhase[0], routine.m_aStepColPhase[1]};
                }
                plat::Image frame = plat::Image::fromBits(w, h, 32, bits.data(), w * 4);
                const int64_t shownAt = plat::clockMilliseconds();  // before the hand-over, as above
                plat::postTask(handle, [shared, frame = std::move(frame)]() mutable {
                    CPlasmaThread* self = shared->owner;
                    if (!self || !self->m_pWindow) return;
                    // Equal left and right edges mean no target; the client area is then read for
                    // each frame, so the picture follows a resized window.
                    const plat::Rect t = self->m_rcTarget.left != self->m_rcTarget.right ? self->m_rcTarget
                                                                                         : self->m_pWindow->clientRect();
                    const plat::Point at = PlacePicture(t, frame.width(), frame.height(), self->m_nPlacement);
                    self->m_nX = at.x;
                    self->m_nY = at.y;
                    // The position is worked out before this move; afterwards the size must come
                    // from m_frame.
                    self->m_frame = std::move(frame);
                    ++self->m_nShown;
                    self->m_pWindow->invalidate(
                        plat::Rect::fromSize(at.x, at.y, self->m_frame.width(), self->m_frame.height()));
                    self->m_pWindow->update();
                });
                // Counted from the hand-over, so the time to compute the next frame comes on top
                // of the 39 ms.
                if (!plat::waitForClock(shownAt + 39, &shared->quit)) break;
            }
            std::lock_guard l(shared->m);
            shared->finished = true;
            shared->cv.notify_all();
        });
    } catch (const std::system_error&) {
        // No worker: nothing is painted.
    }
}

void CPlasmaThread::Stop() {
    if (m_shared) m_shared->owner = nullptr;
    EndWorker(m_thread, m_shared);
}

// Copied under the lock because the worker writes the phases on its own thread. Empty until a
// worker has computed its first frame; the last values remain readable after Stop.
std::vector<int> CPlasmaThread::LastPhases() const {
    if (!m_shared) return {};
    std::lock_guard l(m_shared->m);
    return m_shared->phases;
}

void CPlasmaThread::Paint(plat::Canvas& canvas) const {
    if (m_frame.isNull()) return;
    canvas.blit(m_nX, m_nY, m_frame.width(), m_frame.height(), m_frame, 0, 0);
}

} // namespace ketdvd
