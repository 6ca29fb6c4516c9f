#pragma once
// The suite's own presenter for the renderless mixing renderer, shared by the TV control
// and the player component: the renderer hands it every frame (on its streaming thread); it
// draws the frame with the named on-screen bitmaps over it into a back buffer of the output
// surface's size and presents that on the output surface (the video window, or a
// full-screen window of its own in exclusive mode).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/com/hresult.h"
#include "plat/com/variant.h"
#include "plat/gfx/image.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"

namespace plat {
class Window;
}

// Result codes of the drawing device.
constexpr plat::HResult D3DERR_INVALIDCALL = plat::HResult(0x8876086C);
constexpr plat::HResult D3DERR_DEVICELOST = plat::HResult(0x88760868);
constexpr plat::HResult D3DERR_DEVICENOTRESET = plat::HResult(0x88760869);

// A bitmap built from an on-screen bitmap block's header (type, size, row length, planes,
// bits per pixel) with its own copy of exactly widthBytes x height bytes of rows.
struct COsdBitmapBits {
    int32_t bmType = 0;
    int32_t bmWidth = 0;
    int32_t bmHeight = 0;
    int32_t bmWidthBytes = 0;
    uint16_t bmPlanes = 0;
    uint16_t bmBitsPixel = 0;
    std::vector<uint8_t> bits;
};

// One vertex of a quad: position in normalised device coordinates, colour, texture place.
struct CSceneVertex {
    float x = 0, y = 0, z = 0;
    uint32_t colour = 0xFFFFFFFF;
    float u = 0, v = 0;
};

// One named on-screen bitmap of the scene.
struct COsdBitmap {
    std::string name;
    plat::Image texture;  // straight alpha; pixels at alpha 16 or less are not drawn
    int64_t alphaTested = -1;  // serial of the texture after the scene's alpha test
    plat::RectL rect;     // in video coordinates
    bool hasVertices = false;
    CSceneVertex vertices[4];
};

// The scene: the video quad with crop at its place in the viewport, and the bitmaps over it.
// The "device" is the back buffer drawn on. No lock of its own: the presenter's lock guards it.
class CPlaneScene {
public:
    CPlaneScene();
    virtual ~CPlaneScene();

    plat::HResult Init(plat::Image* device);
    void SetSrcFraction(float uMax, float vMax);
    void SetLayout(plat::Image* device, const plat::RectL& dest, const plat::RectL* crop);
    plat::HResult DrawScene(plat::Image* device, const plat::Image* texture);
    plat::HResult DrawBitmaps(plat::Image* device);
    bool InScene() const { return m_bInScene; }
    bool HasVertexBuffer() const { return m_bVertexBuffer; }

    plat::RectL destRect;
    plat::RectL cropRect;
    int32_t viewportSize[2] = {720, 480};
    std::vector<COsdBitmap*> bitmaps;  // entries belong to the presenter
    float corners[4] = {-1, 1, 1, -1};
    float texFraction[2] = {1, 1};
    CSceneVertex vertices[4];

private:
    plat::HResult BeginScene(plat::Image* device);
    void EndScene();
    plat::HResult DrawQuad(const plat::Image& texture, const CSceneVertex* quad, bool blend);
    plat::HResult DrawBitmapList();

    bool m_bVertexBuffer = false;
    bool m_bInScene = false;
    struct Target;
    std::unique_ptr<Target> m_pTarget;  // the open scene's canvas
};

// Ratio of two integers (the picture's aspect ratio).
struct CSizeRatio {
    int32_t cx = 0;
    int32_t cy = 0;
};

class CAllocator final : public plat::VideoPresenter {
public:
    // The video window is the output surface (and the exclusive window's screen). device
    // may give a back buffer to use; null makes one for the output surface.
    CAllocator(plat::HResult* result, plat::WindowHandle window, bool exclusive, void* d3d = nullptr,
               plat::Image* device = nullptr);
    ~CAllocator() override;

    // ---- renderer side (streaming thread)
    plat::HResult InitializeDevice(int32_t width, int32_t height, int32_t arWidth, int32_t arHeight);
    plat::HResult TerminateDevice();
    plat::HResult AdviseNotify(plat::RenderlessControl* notify);
    plat::HResult StartPresenting();
    plat::HResult StopPresenting();
    plat::HResult PresentImage(const plat::PresentedFrame& frame);
    plat::HResult startPresenting() override { return StartPresenting(); }
    plat::HResult stopPresenting() override { return StopPresenting(); }
    plat::HResult presentFrame(const plat::PresentedFrame& frame) override { return PresentImage(frame); }

    // ---- windowless control: what the renderer's owner may ask of the presenter
    // Native size and aspect ratio; each null argument is skipped.
    plat::HResult GetNativeVideoSize(int32_t* width, int32_t* height, int32_t* arWidth, int32_t* arHeight) const;
    // Source: the whole native picture; destination: the scene's video rectangle moved by
    // the output window's top-left corner on the screen.
    plat::HResult GetVideoPosition(plat::RectL* source, plat::RectL* destination) const;
    // 0: no aspect correction (the owner places the picture itself).
    plat::HResult GetAspectRatioMode(int32_t* mode) const;
    // The remaining windowless operations are not offered (E_NOTIMPL).
    plat::HResult GetMinIdealVideoSize(int32_t*, int32_t*) const { return plat::E_NOTIMPL; }
    plat::HResult GetMaxIdealVideoSize(int32_t*, int32_t*) const { return plat::E_NOTIMPL; }
    plat::HResult SetVideoPosition(const plat::RectL*, const plat::RectL*) { return plat::E_NOTIMPL; }
    plat::HResult SetAspectRatioMode(int32_t) { return plat::E_NOTIMPL; }
    plat::HResult SetVideoClippingWindow(plat::WindowHandle) { return plat::E_NOTIMPL; }
    plat::HResult RepaintVideo(plat::WindowHandle) { return plat::E_NOTIMPL; }
    plat::HResult DisplayModeChanged() { return plat::E_NOTIMPL; }
    plat::HResult GetCurrentImage(std::vector<uint8_t>*) { return plat::E_NOTIMPL; }
    plat::HResult SetBorderColor(uint32_t) { return plat::E_NOTIMPL; }
    plat::HResult GetBorderColor(uint32_t*) const { return plat::E_NOTIMPL; }

    // ---- control side
    plat::HResult Redraw(bool restore = false);
    // An on-screen bitmap from a bitmap block, placed in video coordinates (the TV control).
    void SetBitmap(const std::string& name, const plat::RectL& rect, const COsdBitmapBits& bitmap, float alpha,
                   uint32_t key, const uint8_t* pixels);
    // An on-screen bitmap from a picture, placed in back-buffer pixels (the player windows):
    // pixels equal to the colour key (0x00BBGGRR) are fully transparent, the others take
    // the alpha (0..1). The picture stands still until the caller redraws.
    void SetBitmap(const std::string& name, const plat::RectL& rect, const plat::Image& picture, float alpha,
                   uint32_t colorKey);
    // Removes the bitmaps of that name; with no frame presented for more than 50 ms (the
    // picture stands still) the change is drawn at once, else the next frame shows it.
    void RemoveBitmap(const std::string& name);
    // Removes every bitmap; true when there was one. Unless noRedraw, a still picture is
    // redrawn as by RemoveBitmap.
    bool RemoveAllBitmaps(bool noRedraw = true);
    plat::HResult SwitchMode(bool exclusive);
    plat::HResult ResetMode(bool exclusive) { return SwitchMode(exclusive); }
    plat::HResult ResetDevice(bool exclusive, const plat::RectL* rect, bool resetFirst);
    plat::HResult ResetDevice(bool exclusive, bool reset) { return ResetDevice(exclusive, nullptr, reset); }
    // Writes the back buffer as a BMP file (replaced atomically).
    plat::HResult SaveSnapshot(const std::string& file);

    // What the output surface shows now (the last presented back buffer); null before.
    plat::Image PresentedImage() const;
    // Paints the presented picture into the output window's canvas (its WM_PAINT).
    void PaintOutput(plat::Window& window);
    plat::WindowHandle OutputWindow() const;
    bool IsExclusive() const { return exclusive; }
    size_t BitmapCount();

    // The re-entrant lock that guards the device, the scene and its bitmap list; the
    // control's sizing takes it around its writes of the scene's viewport and layout.
    std::recursive_mutex& Lock() { return lock; }

    bool exclusive = false;
    plat::RenderlessControl* notify = nullptr;  // not counted
    CPlaneScene scene;
    CSizeRatio aspect{4, 3};
    CSizeRatio videoSize{720, 480};
    uint32_t adapter = 0;
    std::atomic<bool> presented{false};  // a frame was drawn
    std::atomic<bool> hold{false};       // while set, frames are not drawn (sizing, mode changes)
    std::atomic<int64_t> lastPresent{0};  // suite clock at the start of the last frame
    plat::WindowHandle window = plat::kNoWindow;

private:
    plat::HResult CreateDevice(bool exclusiveMode);
    void ReleaseDevice();
    plat::HResult PresentFrame(const plat::PresentedFrame& frame);
    plat::HResult Present();
    // The back buffer and the scene's viewport follow the output surface's client size.
    void FitBackBuffer();
    void DeleteSurfaces();
    bool DeviceLost() const;
    void RecreateLater();
    // The named bitmap, added when missing; its quad maps rect against refWidth x refHeight.
    // Its texture is width x height for the caller to write: the same buffer again when it
    // had that size.
    COsdBitmap& PlaceBitmap(const std::string& name, const plat::RectL& rect, int32_t width, int32_t height,
                            int32_t refWidth, int32_t refHeight);
    // Redraws when no frame came for more than 50 ms.
    void RedrawIfStill();

    mutable std::recursive_mutex lock;
    bool m_bDevice = false;
    plat::Image m_backBuffer;         // the render target, the output surface's size
    plat::Image m_lastFrame;          // the last video frame, for redraws
    bool m_bNeedInit = true;          // the next frame allocates the surfaces again
    plat::WindowHandle m_hOutput = plat::kNoWindow;  // window presented into
    plat::WindowHandle m_hFullScreen = plat::kNoWindow;  // exclusive mode's window (owner thread)
    plat::ThreadId m_ownerThread = 0;
    std::atomic<bool> m_bRecreating{false};
    std::shared_ptr<struct CPresentedFront> m_pFront;  // shared with the exclusive window
};
