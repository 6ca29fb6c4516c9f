#pragma once
// The black child window of the frame that stands where the player component's video is
// shown. The player shows its video in a window of its own; the holder lies under it, keeps
// it on top and exactly over the video rectangle whenever the holder moves or changes size,
// passes keys and the wheel on to it, paints the frame of the video area in the design's
// look while the player is not shown full size, and closes the player window when it goes
// (unless m_bKeepPlayer is set).
#include <string>
#include <vector>

#include "plat/ui/window.h"

class _CBasicPanelStyle;
class _CViewPanel;

// What the holder asks of the main frame.
class CVideoHolderHost {
public:
    virtual ~CVideoHolderHost() = default;
    // The player component's window; kNoWindow without one.
    virtual plat::WindowHandle GetPlayerWindow() const = 0;
    // The video rectangle in frame client coordinates.
    virtual plat::Rect GetVideoRect(bool screen) = 0;
    virtual void ShowPlayerWindow() = 0;
    virtual void SyncDetailsWithVideo() = 0;
    // The window that handed the keys on to the player last.
    virtual void SetPlayerKeyWindow(plat::WindowHandle wnd) = 0;
    virtual bool IsWindowMode() = 0;
    virtual _CViewPanel* FindView(std::string_view id) = 0;
    virtual void OnSysKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) = 0;
    // The frame's background picture of the current view (client coordinates), or null.
    virtual const plat::Image* GetBackgroundImage() = 0;
};

// The frame's command "Back".
constexpr int kVideoHolderBackCommand = 112;

class CVideoHolder : public plat::Window {
public:
    explicit CVideoHolder(CVideoHolderHost* host = nullptr);
    // A child of the frame at rc (frame client coordinates): child, clip siblings and clip
    // children, double clicks, the black brush.
    bool Create(plat::WindowHandle frame, const plat::Rect& rc, uint32_t style = 0);
    // rc in the stored video-area form (moved by the frame window's top-left screen corner):
    // the holder goes there in the frame's client area without activation or a z-order
    // change, the size handling runs, and the focus goes back where it was.
    void SetPosition(const plat::Rect& rc);
    // Moves the player window onto the video rectangle (only while the holder is enabled).
    void MovePlayerWindow();
    // The size handling: the player window on top over the video, the border computed.
    void OnSizeChanged();
    // The "_tvview_" video panel style for the focus state, or null.
    _CBasicPanelStyle* VideoStyle() const;
    // The border the design's video frame gives, halved (0 while the player is full size).
    int ComputeBorder() const;

    CVideoHolderHost* m_pHost = nullptr;
    bool m_bPlayerActive = false;  // the player window has the keys (after Enter)
    int m_nBorder = 4;             // half the design's video border
    bool m_bFocused = false;
    bool m_bKeepPlayer = false;    // destroying the holder leaves the player window open
    bool m_bFullPlayer = false;    // the player shows full size: plain black, no frame
    std::string m_sPlayName;       // what the player plays
    std::vector<plat::WindowHandle> m_aHidden;  // hidden while the player shows full size

private:
    plat::WindowHandle PlayerWindow() const;
    void DrawFrame(plat::Canvas& dc);
    void DrawFrameNow();
};
