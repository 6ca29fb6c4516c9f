#pragma once
// The video renderer family: one renderer core behind the faces the players and the TV
// control use — the classic "Video Renderer", the mixing renderers 7 and 9 (windowed,
// windowless, renderless with the caller's presenter), the "Enhanced Video Renderer"
// (mixer bitmap) and the "Overlay Mixer" (a bitmap mixed into the stream, black keyed).
//
// Windowed renderers show the picture in a window of their own (plat_ui, made on the
// main thread when a user interface runs), a child of the owner once one is given;
// windowless ones show it in a child of the caller's clipping window at the destination
// rectangle; renderless ones hand every frame to the presenter and show nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/media/filters.h"

namespace plat {

extern const Guid CLSID_VideoRendererDefault;   // "Video Renderer" (a mixing renderer 7 core)
extern const Guid CLSID_VideoMixingRenderer;    // "Video Mixing Renderer 7"
extern const Guid CLSID_VideoMixingRenderer9;   // "Video Mixing Renderer 9"
extern const Guid CLSID_EnhancedVideoRenderer;  // "Enhanced Video Renderer"
extern const Guid CLSID_OverlayMixer;           // "Overlay Mixer"

// The video window face of a windowed renderer. Positions are in the owner's client
// coordinates (screen coordinates without owner). Window handles are plat_ui handles.
class VideoWindow : public virtual Object {
public:
    virtual HResult putCaption(const std::string& caption) = 0;
    virtual HResult getCaption(std::string* caption) = 0;
    virtual HResult putWindowStyle(int32_t style) = 0;
    virtual HResult getWindowStyle(int32_t* style) = 0;
    virtual HResult putWindowStyleEx(int32_t style) = 0;
    virtual HResult getWindowStyleEx(int32_t* style) = 0;
    // Shown by itself when the graph runs or pauses.
    virtual HResult putAutoShow(bool on) = 0;
    virtual HResult getAutoShow(bool* on) = 0;
    virtual HResult putVisible(bool on) = 0;
    virtual HResult getVisible(bool* on) = 0;
    virtual HResult setWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
    virtual HResult getWindowPosition(int32_t* left, int32_t* top, int32_t* width, int32_t* height) = 0;
    // The window becomes a child of owner (0: a top-level window again).
    virtual HResult putOwner(int32_t owner) = 0;
    virtual HResult getOwner(int32_t* owner) = 0;
    // Keyboard and mouse messages of the video window are posted to the drain (0: none).
    virtual HResult putMessageDrain(int32_t drain) = 0;
    virtual HResult getMessageDrain(int32_t* drain) = 0;
    // 0x00BBGGRR around the picture.
    virtual HResult putBorderColor(uint32_t colour) = 0;
    virtual HResult getBorderColor(uint32_t* colour) = 0;
    // The owner passes on the messages the window should hear (system colours, palette).
    virtual HResult notifyOwnerMessage(int32_t window, uint32_t msg, intptr_t wParam, intptr_t lParam) = 0;
    virtual HResult setWindowForeground(bool focus) = 0;
    virtual HResult hideCursor(bool hide) = 0;
    virtual HResult isCursorHidden(bool* hidden) = 0;
    // The window showing the picture; 0 before there is one.
    virtual int32_t videoWindowHandle() = 0;
};

// Mixing renderer modes.
constexpr int32_t VMRMode_Windowed = 1;
constexpr int32_t VMRMode_Windowless = 2;
constexpr int32_t VMRMode_Renderless = 4;
constexpr int32_t VMR_ARMODE_NONE = 0;
constexpr int32_t VMR_ARMODE_LETTER_BOX = 1;

class VmrFilterConfig : public virtual Object {
public:
    // Only before the input is connected (VFW_E_WRONG_STATE after).
    virtual HResult setRenderingMode(int32_t mode) = 0;
    virtual HResult getRenderingMode(int32_t* mode) = 0;
    virtual HResult setNumberOfStreams(int32_t streams) = 0;
    virtual HResult getNumberOfStreams(int32_t* streams) = 0;
    // Rendering preferences (bit values of the system's VMR render flags); kept as given.
    virtual HResult setRenderingPrefs(uint32_t prefs) = 0;
    virtual HResult getRenderingPrefs(uint32_t* prefs) = 0;
};

// Windowless mode: the picture goes into the caller's window.
class WindowlessControl : public virtual Object {
public:
    virtual HResult setVideoClippingWindow(int32_t window) = 0;
    // src in video pixels, dst in the clipping window's client coordinates; null keeps one.
    virtual HResult setVideoPosition(const RectL* src, const RectL* dst) = 0;
    virtual HResult getVideoPosition(RectL* src, RectL* dst) = 0;
    virtual HResult getNativeVideoSize(int32_t* width, int32_t* height, int32_t* arWidth, int32_t* arHeight) = 0;
    virtual HResult repaintVideo() = 0;
    virtual HResult displayModeChanged() = 0;
    // A 40-byte bitmap header and 32-bit bottom-up rows of the current picture.
    virtual HResult getCurrentImage(std::vector<uint8_t>* dib) = 0;
    virtual HResult setBorderColor(uint32_t colour) = 0;
    virtual HResult getBorderColor(uint32_t* colour) = 0;
    virtual HResult setAspectRatioMode(int32_t mode) = 0;
    virtual HResult getAspectRatioMode(int32_t* mode) = 0;
};

// A frame handed to the caller's presenter: 32-bit B, G, R, X rows, top-down, valid only
// during the call; times in 100 ns units of the stream's running time (-1: none).
struct PresentedFrame {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    RefTime start = -1;
    RefTime stop = -1;
};

// The caller's presenter (renderless mode). Calls come on the renderer's streaming thread.
class VideoPresenter : public virtual Object {
public:
    virtual HResult startPresenting() { return S_OK; }
    virtual HResult presentFrame(const PresentedFrame& frame) = 0;
    virtual HResult stopPresenting() { return S_OK; }
};

class RenderlessControl : public virtual Object {
public:
    // Null removes the presenter. E_FAIL unless the renderer is renderless.
    virtual HResult setPresenter(Ref<VideoPresenter> presenter) = 0;
};

// The mixing renderers' mixer: background colour, per-stream output rectangle (parts of
// the output, 0..1) and mixing preferences (bit values of the system's VMR mixer flags).
struct NormalizedRect {
    float left = 0, top = 0, right = 1, bottom = 1;
    bool operator==(const NormalizedRect&) const = default;
};
class VmrMixerControl : public virtual Object {
public:
    virtual HResult setBackgroundColor(uint32_t colour) = 0;  // 0x00BBGGRR
    virtual HResult getBackgroundColor(uint32_t* colour) = 0;
    virtual HResult setOutputRect(int32_t stream, const NormalizedRect& rect) = 0;
    virtual HResult getOutputRect(int32_t stream, NormalizedRect* rect) = 0;
    virtual HResult setMixingPrefs(uint32_t prefs) = 0;
    virtual HResult getMixingPrefs(uint32_t* prefs) = 0;
};

// The mixing renderers' deinterlacer choice: a mode per stream (GUID_NULL: none chosen)
// and the preferences applied when no mode is chosen.
class VmrDeinterlaceControl : public virtual Object {
public:
    virtual HResult setDeinterlaceMode(int32_t stream, const Guid& mode) = 0;
    virtual HResult getDeinterlaceMode(int32_t stream, Guid* mode) = 0;
    virtual HResult setDeinterlacePrefs(uint32_t prefs) = 0;
    virtual HResult getDeinterlacePrefs(uint32_t* prefs) = 0;
};

// The enhanced renderer's display control: the source in parts of the picture (0..1),
// the destination in the clipping window's client pixels; null keeps one. E_INVALIDARG for
// a source outside 0..1 or empty, or an inverted destination. The clipping window, native
// size and repaint are the windowless face's.
class EvrDisplayControl : public virtual Object {
public:
    virtual HResult setVideoPosition(const NormalizedRect* src, const RectL* dst) = 0;
    virtual HResult getVideoPosition(NormalizedRect* src, RectL* dst) = 0;
};

// Reading back the renderer's picture controls (the values setPictureControl set).
class PictureControlReader : public virtual Object {
public:
    virtual HResult getPictureControl(std::string_view name, double* value) = 0;
};

// A filter that mixes a bitmap over the picture (the renderers' mixer bitmap, the
// overlay mixer's black-keyed bitmap).
class BitmapMixer : public virtual Object {
public:
    virtual HResult setMixerBitmap(const MixerBitmap& bitmap) = 0;
};

// The overlay mixer's input pin settings: how the picture fills the output (stretched is
// the only way this mixer places it; other modes are refused) and the colour key of the
// picture (0x00RRGGBB, low to high), which is the overlay surface's source key.
constexpr int32_t kMixerPinStretched = 0;
class MixerPinConfig : public virtual Object {
public:
    virtual HResult setAspectRatioMode(int32_t mode) = 0;
    virtual HResult getAspectRatioMode(int32_t* mode) = 0;
    virtual HResult setColourKey(uint32_t low, uint32_t high) = 0;
    virtual HResult getColourKey(uint32_t* low, uint32_t* high) = 0;
};

// A filter whose input pins have the mixer pin settings.
class MixerPinConfigPins : public virtual Object {
public:
    virtual Ref<MixerPinConfig> mixerPinConfig(const Pin* pin) = 0;  // null for a pin without them
};

// The overlay mixer's exclusive-mode face: its overlay surface, a plane of the picture's
// size that is mixed over every frame. Drawing on it stays until drawn over or filled, so
// several bitmaps show side by side. Pixels within the source colour key (0x00RRGGBB, low
// to high; black by default) do not show.
class OverlaySurface : public virtual Object {
public:
    // The picture's size; VFW_E_NOT_CONNECTED before the first frame says it.
    virtual HResult getSurfaceSize(int32_t* width, int32_t* height) = 0;
    virtual HResult setSourceColourKey(uint32_t low, uint32_t high) = 0;
    virtual HResult getSourceColourKey(uint32_t* low, uint32_t* high) = 0;
    // Copies the bitmap's pixels at their own size to (x, y), clipped to the surface; with
    // the bitmap's colour key on, its pixels of that colour are not copied. The copied
    // pixels show at the bitmap's alpha. The bitmap's place (left .. bottom) is not used.
    virtual HResult blit(int32_t x, int32_t y, const MixerBitmap& bitmap) = 0;
    // Fills a rectangle of the surface (null: all of it) with the colour key: the picture
    // shows there again.
    virtual HResult fillRect(const RectL* rect) = 0;
};

} // namespace plat
