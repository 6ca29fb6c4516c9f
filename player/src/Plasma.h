#pragma once
// Two small drawing engines of the player windows: ImageEx, an animated GIF of the
// component's resources shown at a fixed place of a window with a frame thread stepping
// through its frames at the GIF's delays; and the plasma: CPlasmaRoutine computes a moving
// colour field and blends it into the non-black pixels of a picture, CPlasmaThread tints a
// copy of a backdrop every 39 ms on a worker. Both workers compute on their own thread and
// post each finished frame to the window's thread, which alone paints; the window's
// WM_PAINT draws the current frame through Paint.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

namespace ketdvd {

// How long stopping a worker waits for its end before leaving it to finish on its own.
constexpr int kWorkerStopLimitMs = 5000;

class ImageEx {
public:
    ImageEx(const std::string& resourceType, int resourceId);
    ~ImageEx();
    ImageEx(const ImageEx&) = delete;
    ImageEx& operator=(const ImageEx&) = delete;

    void StartAnimation(plat::Window* window, int x, int y);
    // Ends the frame thread (waits with a limit).
    void Stop();
    // Draws the frame shown now at its place (the window's painting calls it).
    void Paint(plat::Canvas& canvas) const;
    bool IsLoaded() const { return m_bLoaded; }
    bool IsAnimated() const { return m_bLoaded && m_nFrames > 1 && !m_delays.empty(); }
    int FrameCount() const { return m_nFrames; }
    // The picture's size (0 x 0 when it could not be decoded).
    int Width() const { return m_nFrames > 0 ? m_image.frame(0).width() : 0; }
    int Height() const { return m_nFrames > 0 ? m_image.frame(0).height() : 0; }
    // The frames handed to the window so far, in order (the window's thread only).
    const std::vector<int>& ShownFrames() const { return m_shown; }

    bool m_bLoaded = false;
    int m_nFrames = 0;
    int m_nX = 0, m_nY = 0;

private:
    struct Shared;
    plat::AnimatedImage m_image;
    std::vector<int> m_delays;  // hundredths of a second per frame
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    plat::Window* m_pTarget = nullptr;
    int m_nActive = 0;  // the frame painted now
    std::vector<int> m_shown;
};

class CPlasmaRoutine {
public:
    CPlasmaRoutine();
    virtual ~CPlasmaRoutine();

    void Create(int width, int height);
    // Blends the current field into rows of pixels (32, 24 or 16 bits of 5-6-5, blue
    // first) and computes the next field.
    void Render(uint8_t* pixels, int width, int height, int pixelsPerRow, int bitsPerPixel);

    int m_nWidth = 0, m_nHeight = 0;
    int m_nAlpha = 255;
    std::vector<uint8_t> m_pIndex;
    uint32_t m_aPalette[256] = {};
    int m_aCos[256] = {};
    uint32_t m_aStops[16] = {0x000000, 0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00, 0xFFFF00, 0xFFFF00, 0xFFFF00,
                             0xFFFF00, 0xFFFF00, 0xFFFF00, 0x00FF00, 0x00FF00, 0xFF0000, 0xFF0000, 0x000000};
    uint8_t m_aRowPhase[2] = {0, 0}, m_aColPhase[2] = {0, 0};
    uint8_t m_aStepRowPhase[2] = {0, 0}, m_aStepColPhase[2] = {0, 0};
    int m_aColInc[2] = {1, 2};
    int m_aRowInc[2] = {1, 2};
    int m_aStepColInc[2] = {-1, 3};
    int m_aStepRowInc[2] = {1, -2};

private:
    void BuildTables();
    void ComputeField();
};

class CPlasmaThread {
public:
    CPlasmaThread();
    ~CPlasmaThread();
    CPlasmaThread(const CPlasmaThread&) = delete;
    CPlasmaThread& operator=(const CPlasmaThread&) = delete;

    // placement: 0 centred, 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right; an
    // empty (or absent) target means the window's client area.
    void Start(const plat::Image& source, plat::Window* window, int placement, int opacity,
               const plat::Rect* target = nullptr);
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    void Paint(plat::Canvas& canvas) const;
    // Frames that reached the window (the window's thread only).
    int FramesShown() const { return m_nShown; }
    const plat::Image& Frame() const { return m_frame; }
    plat::Point Position() const { return {m_nX, m_nY}; }
    // The routine's phases after the worker's last frame (R0, R1, C0, C1).
    std::vector<int> LastPhases() const;

    plat::Image m_source;
    int m_nX = 0, m_nY = 0;
    plat::Window* m_pWindow = nullptr;
    int m_nOpacity = 10;
    plat::Rect m_rcTarget;
    int m_nPlacement = 0;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    plat::Image m_frame;
    int m_nShown = 0;
};

// Where a picture of size w x h goes in the target by the placement.
plat::Point PlacePicture(const plat::Rect& target, int w, int h, int placement);

} // namespace ketdvd
