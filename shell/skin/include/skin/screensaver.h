#pragma once
// The shell's own screen saver: a black top-most window over the screen on which the
// suite's logo stands in one of five places, moving on every 5 seconds, while a
// colour-cycling plasma shimmers over the logo's non-black pixels. A key, click or
// application command ends it (through the frame's user activity) and goes on to the
// window that had the focus; moving the pointer does not.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"

// The plasma: a palette index per pixel from four cosine waves, blended into a picture's
// pixels with a strength (alpha) of 0-255.
class CPlasmaRoutine {
public:
    CPlasmaRoutine();
    virtual ~CPlasmaRoutine();

    // A new effect of width x height: the index buffer cleared, the tables built and the
    // first frame computed.
    void Create(int width, int height);
    // Blends the current frame into pixels (rows of rowLength pixels, rowBytes apart; 0:
    // rowLength x bitsPerPixel / 8 bytes), then computes the next frame. Black pixels stay.
    void Render(uint8_t* pixels, int width, int height, int rowLength, int bitsPerPixel, int rowBytes = 0);

    int m_nWidth = 0, m_nHeight = 0;
    int m_nAlpha = 255;
    std::vector<uint8_t> m_pIndex;
    std::array<uint32_t, 256> m_aPalette{};  // first colour byte of a pixel in the low byte
    std::array<int, 256> m_aCos{};
    std::array<uint32_t, 16> m_aStops{};
    // Row phases p1, p4, column phases p2, p3 and their start values.
    uint8_t m_p1 = 0, m_p4 = 0, m_p2 = 0, m_p3 = 0;
    uint8_t m_p1Start = 0, m_p4Start = 0, m_p2Start = 0, m_p3Start = 0;
    int m_nStepP2 = 1, m_nStepP3 = 2, m_nStepP1 = 1, m_nStepP4 = 2;
    int m_nFrameP2 = -1, m_nFrameP3 = 3, m_nFrameP1 = 1, m_nFrameP4 = -2;

private:
    void BuildPalette();
    void NextFrame();
};

class CScreenSaver : public plat::Window {
public:
    enum : uintptr_t { kTimerPlace = 500, kTimerPlasma = 510 };

    CScreenSaver();
    ~CScreenSaver() override;
    // A top-most popup over rc (screen coordinates), owned by owner.
    bool Create(plat::WindowHandle owner, const plat::Rect& rc);
    // Called once when the saver ends without a frame to end it, before its window goes.
    std::function<void()> m_onEnd;

    // Where the logo comes from: Components/NDXRes.so under this folder (default: the
    // install folder).
    std::string m_sResFolder;
    // The logo's place (0-4) and its corner for a client area W x H.
    static plat::Point PlaceOf(int place, int W, int H, int w, int h);
    // The logo with the plasma blended in, as shown now.
    const plat::Image& ShownLogo() const { return m_bmpShown; }

    CPlasmaRoutine m_Plasma;
    plat::Image m_bmpLogo;
    int m_nPlace = -1;
    int m_nLogoW = 0, m_nLogoH = 0;
    plat::Image m_bmpShown;
    int m_nBitsSize = 0;
    std::vector<uint8_t> m_pBits;
    plat::Point m_ptLogo;
    plat::WindowHandle m_pPrevFocus = plat::kNoWindow;  // set by the frame

private:
    void LoadLogo();
    void NextPlace();
    void PlasmaFrame();
    void RenderShown();
    void UserActivity();
    void End();
    int m_nBpp = 32;
    int64_t m_nNextPlaceMs = 0;  // when the logo moves on (the suite's clock)
};
