#pragma once
// The two player windows as the application object drives them: the DVD player window
// (class "KetDVDClass") and the file player window (class "KetFileClass"). These are their
// least forms: the window, the flags the application reads (playing, paused, full screen),
// and the operations it calls, each recorded in order; playback itself is not here.
#include <string>
#include <vector>

#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

namespace ketdvd {

class CBitmapHolder;

class CPlayerWindow : public plat::Window {
public:
    CPlayerWindow();
    ~CPlayerWindow() override;

    bool IsPlaying() const { return m_bPlaying; }
    bool IsPaused() const { return m_bPaused; }
    bool IsFullScreen() const { return m_bFullScreen; }
    void SetDataPath(const std::string& path) { m_sDataPath = path; }
    const std::string& DataPath() const { return m_sDataPath; }

    // The operations the application calls, as "Name" or "Name(arguments)", in order.
    const std::vector<std::string>& Calls() const { return m_calls; }
    // The on-screen image handed over last (none: removed) and where it goes.
    bool HasOsdImage() const { return !m_osdImage.isNull(); }
    const plat::Image& OsdImage() const { return m_osdImage; }
    const plat::Rect& OsdRect() const { return m_osdRect; }

    // The bitmap holder to show over the video, or none to remove the on-screen image.
    void RenderBitmap(const CBitmapHolder* holder);
    void CheckMouseMove(int32_t x, int32_t y);

    // Test and playback side: the state flags the host's State property reads.
    void SetPlayState(bool playing, bool paused) {
        m_bPlaying = playing;
        m_bPaused = paused;
    }

protected:
    void Record(std::string call) { m_calls.push_back(std::move(call)); }
    bool m_bPlaying = false;
    bool m_bPaused = false;
    bool m_bFullScreen = false;

private:
    std::string m_sDataPath;
    std::vector<std::string> m_calls;
    plat::Image m_osdImage;
    plat::Rect m_osdRect;
};

class CDVDPlayer final : public CPlayerWindow {
public:
    void SizeVideo();
    void SetFullScreen();  // enters full screen at start-up
    void SetFullscreen();  // the host's SetFullscreen
    void DoSetWindowPos(const plat::Rect& rect);
    void Init();  // starts the disc's playback
};

class CFilePlayer final : public CPlayerWindow {
public:
    void SetFullScreen();
    void SetWindowPos(const plat::Rect& rect);
    void StartBackdrop();
    void PlayFiles(const std::vector<std::string>& files);
    void UpdateVideoRect();
    void CloseOverlays();
    bool m_bPointerShown = true;  // cleared when the application hides the cursor
};

} // namespace ketdvd
