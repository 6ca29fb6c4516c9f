/*
 * Works out where the frame's client area, caption buttons and button tips lie, from rectangles
 * alone and without touching a window. FrameClientRect leaves a band of kCaptionHeight above the
 * client area. CaptionButtonRects finds that band again by going up from the client's top, so both
 * depend on the same height.
 */
#include "app/framegeom.h"

plat::Rect FrameClientRect(const plat::Rect& proposed, bool windowMode, bool maximized,
                           const plat::Rect& rcFrame) {
    if (!windowMode) return rcFrame;
    plat::Rect rc = proposed;
    rc.top += kCaptionHeight;
    if (!maximized) {
        // A proposed width from 0 to 800 gives a client from 9 to 790; maximized, it stays 0 to
        // 800.
        rc.left += 9;
        rc.right -= 10;
        rc.bottom -= 9;
    }
    return rc;
}

int StripOrigin(const plat::Rect& clientInWindow) {
    return clientInWindow.left + (clientInWindow.width() - kStripWidth) / 2;
}

std::vector<CCaptionButtonPos> CaptionButtonRects(const plat::Rect& R) {
    const int T = R.top - kCaptionHeight;
    // With R.right at 790, Close spans 772 to 788, while Maximize and Restore share 754 to 770.
    const plat::Rect close{R.right - 18, T + 9, R.right - 2, T + 24};
    std::vector<CCaptionButtonPos> out{
        {803, "Close", close},
        {801, "Maximize", close.offset(-18, 0)},
        {802, "Restore", close.offset(-18, 0)},
        {800, "Minimize", close.offset(-36, 0)},
    };
    struct StripButton {
        int nCommand;
        const char* pszTip;
        int nOffset;
    };
    static constexpr StripButton kStrip[] = {
        {210, nullptr, 0},      {173, "Main", 35},      {112, "Back", 60},
        {190, "Full Screen", 85}, {211, nullptr, 110},  {185, "Record", 140},
        {120, "Play", 165},     {183, "Pause", 190},    {184, "Stop", 215},
        {188, "Prev Track/Channel", 245}, {186, "Backward", 270}, {187, "Forward", 295},
        {189, "Next Track/Channel", 320},
    };
    const int x0 = StripOrigin(R);
    for (const StripButton& b : kStrip)
        out.push_back({b.nCommand, b.pszTip, plat::Rect::fromSize(x0 + b.nOffset, T + 4, 26, 26)});
    return out;
}

plat::Rect CaptionTooltipRect(const plat::Rect& button, bool maximized) {
    return button.offset(maximized ? 0 : -8, -kCaptionHeight);
}
