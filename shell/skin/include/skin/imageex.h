#pragma once
// A picture shown in a window at a fixed position; an animated GIF plays its frames there.
// With more than one frame a worker of its own paces the frames at the file's delays: it
// never paints, it hands each frame to the window's thread, which repaints the picture's
// area (the window's paint calls Paint). The animation can be paused and resumed; it stops
// when the object is destroyed. A still picture, or a picture whose worker cannot start,
// shows its first frame.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

namespace plat {
class Canvas;
}
namespace skin_anim {
class CAnimThread;
}

class ImageEx {
public:
    // Loads the picture and examines its frames and their delays. The colour-management
    // flag is accepted for the callers' sake; pictures load as their files give them.
    explicit ImageEx(const std::string& path, bool bUseColorManagement = false);
    // A still picture made in code.
    explicit ImageEx(plat::Image picture);
    // Resumes a paused animation, stops its worker and waits for its end; the area the
    // picture covered is repainted.
    ~ImageEx();
    ImageEx(const ImageEx&) = delete;
    ImageEx& operator=(const ImageEx&) = delete;

    bool IsLoaded() const { return m_bLoaded && !m_frames.empty(); }
    int GetWidth() const { return IsLoaded() ? m_frames[0].width() : 0; }
    int GetHeight() const { return IsLoaded() ? m_frames[0].height() : 0; }
    // Shows the picture in the window with its top-left corner at (x, y) and, when it has
    // more than one frame and no worker runs yet, starts the worker. True only when the
    // worker could not be started. A second call while the worker runs hands the new
    // window and position to it; it uses them from its next frame on.
    bool StartAnimation(plat::Window* window, int x, int y);
    // Pauses (the worker holds before its next frame) or resumes an animation of two or
    // more frames; nothing for a still picture.
    void PauseAnimation(bool bPause);
    bool IsAnimating() const;
    plat::Rect GetRect() const { return plat::Rect::fromSize(m_ptPos.x, m_ptPos.y, GetWidth(), GetHeight()); }
    plat::Window* GetWindow() const { return m_pWnd; }
    // Draws the frame shown now where the picture shows (the window's paint calls it).
    void Paint(plat::Canvas& dc) const;
    // The frame shown now, the frames handed to the window so far in order, and the waits
    // the worker made after them in milliseconds (tests).
    int GetActiveFrame() const { return m_nActive; }
    const std::vector<int>& ShownFrames() const { return m_shown; }
    const std::vector<plat::Point>& ShownPositions() const { return m_shownPos; }
    std::vector<int> Waits() const;
    bool StoppedInTime() const { return m_bStoppedInTime; }

    uint32_t m_nFrames = 0;                // frames in the time dimension
    int m_nNextFrame = 0;                  // the worker's next frame to select
    bool m_bLoaded = false;                // the load was attempted
    bool m_bPaused = false;
    // The frame delays (the picture's PropertyTagFrameDelay), hundredths of a second per frame.
    std::vector<uint32_t> m_pFrameDelays;
    plat::Point m_ptPos;

private:
    // What a second StartAnimation hands to the running worker: read at each frame.
    struct Target {
        std::mutex m;
        plat::WindowHandle wnd = plat::kNoWindow;
        plat::Point pos;
        std::vector<int> waits;
    };
    int FrameStep();
    std::vector<plat::Image> m_frames;
    plat::Window* m_pWnd = nullptr;
    int m_nActive = 0;        // the frame painted now (the window's thread)
    int m_nWorkerActive = 0;  // the frame selected by the worker (the worker's thread)
    std::vector<int> m_shown;
    std::vector<plat::Point> m_shownPos;
    std::shared_ptr<Target> m_target = std::make_shared<Target>();
    std::shared_ptr<ImageEx*> m_self;
    // The frame worker; its run event is the pause event (m_hPauseEvent: reset while
    // paused), its stop event (m_hStopEvent) ends it at its next wait.
    std::unique_ptr<skin_anim::CAnimThread> m_hThread;
    bool m_bStoppedInTime = true;
};
