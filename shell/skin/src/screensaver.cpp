/*
 * Shows a black popup window in which a logo hops between five places every five seconds while a
 * plasma tints it. On creation the window loads the logo, sizes the plasma to it and starts two
 * timers. Each plasma tick copies the untouched logo into a pixel buffer, lets the plasma blend
 * its colours over it and repaints the logo's rectangle. A key, click or app command ends the
 * saver, and m_pPrevFocus then gets a message about it.
 */
#include "skin/screensaver.h"

#include <cmath>
#include <cstdlib>

#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"
#include "skin/skinframe.h"

namespace {

constexpr uint32_t kBlue = 0x0000FF;   // first colour byte (blue) in the low byte
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kCyan = 0x00FFFF;
constexpr plat::WParam kScScreenSave = 0xF140;  // SC_SCREENSAVE (61760)

// Rounds to nearest for non-negative operands and uses a 64-bit product: MulDiv(1, 255, 32) is
// (255 + 16) / 32 = 8.
int MulDiv(int a, int b, int c) { return c == 0 ? -1 : static_cast<int>((static_cast<int64_t>(a) * b + c / 2) / c); }

// Channel of a palette colour: 0 the first byte of a pixel (blue), 1 green, 2 red.
int Channel(uint32_t c, int i) { return static_cast<int>((c >> (8 * i)) & 0xFF); }

}  // namespace

// --- plasma ---------------------------------------------------------------------------------

CPlasmaRoutine::CPlasmaRoutine() {
    m_aStops = {0, kBlue, kBlue, kGreen, kGreen, kCyan, kCyan, kCyan, kCyan, kCyan, kCyan, kGreen, kGreen, kBlue, kBlue, 0};
}

CPlasmaRoutine::~CPlasmaRoutine() = default;

void CPlasmaRoutine::Create(int width, int height) {
    m_pIndex.clear();
    m_nWidth = std::max(width, 0);
    m_nHeight = std::max(height, 0);
    m_pIndex.assign(static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight), 0);
    // The angle step is 2 pi / 128, so the 256 entries hold two whole waves and an 8-bit position
    // that wraps from 255 to 0 meets no jump. The values stay within -30 to 30.
    for (int k = 0; k < 256; ++k) m_aCos[static_cast<size_t>(k)] = static_cast<int>(30 * std::cos(k * 0.04908734375));
    BuildPalette();
    NextFrame();
}

void CPlasmaRoutine::BuildPalette() {
    // Eight runs of 32 entries between the stops, each ending a step before its second colour.
    static constexpr uint32_t kRuns[8][2] = {{0, kBlue},      {kBlue, kGreen}, {kGreen, kCyan}, {kCyan, kCyan},
                                             {kCyan, kCyan},  {kCyan, kGreen}, {kGreen, kBlue}, {kBlue, 0}};
    for (int r = 0; r < 8; ++r)
        for (int n = 0; n < 32; ++n) {
            uint32_t c = 0;
            for (int i = 0; i < 3; ++i) {
                const int a = Channel(kRuns[r][0], i), b = Channel(kRuns[r][1], i);
                // A falling channel negates the result instead of passing a negative difference,
                // so rounding is the same both ways. Halfway from blue to green (n = 16) blue is
                // 255 - 128 = 127 and green is 128, giving 0x00807F.
                const int v = a + (b >= a ? MulDiv(n, b - a, 32) : -MulDiv(n, a - b, 32));
                c |= static_cast<uint32_t>(v & 0xFF) << (8 * i);
            }
            m_aPalette[static_cast<size_t>(r * 32 + n)] = c;
        }
}

// Each cell is the sum of four cosines, two whose positions move along the row and two that move
// down the rows. The positions restart from the stored start values, which move on at the end, so
// each call leaves m_pIndex one step further in the animation.
void CPlasmaRoutine::NextFrame() {
    m_p1 = m_p1Start;
    m_p4 = m_p4Start;
    size_t i = 0;
    for (int y = 0; y < m_nHeight; ++y) {
        m_p2 = m_p2Start;
        m_p3 = m_p3Start;
        for (int x = 0; x < m_nWidth; ++x) {
            const int sum = m_aCos[m_p1] + m_aCos[m_p4] + m_aCos[m_p2] + m_aCos[m_p3];
            // The sum lies within -120 to 120, and a negative one wraps: -1 becomes 255. That is
            // smooth because the palette is near black at both ends, entry 0 being 0 and entry 255
            // a blue of 8.
            m_pIndex[i++] = static_cast<uint8_t>(sum);
            m_p2 = static_cast<uint8_t>(m_p2 + m_nStepP2);
            m_p3 = static_cast<uint8_t>(m_p3 + m_nStepP3);
        }
        m_p1 = static_cast<uint8_t>(m_p1 + m_nStepP1);
        m_p4 = static_cast<uint8_t>(m_p4 + m_nStepP4);
    }
    m_p1Start = static_cast<uint8_t>(m_p1Start + m_nFrameP1);
    m_p4Start = static_cast<uint8_t>(m_p4Start + m_nFrameP4);
    m_p2Start = static_cast<uint8_t>(m_p2Start + m_nFrameP2);
    m_p3Start = static_cast<uint8_t>(m_p3Start + m_nFrameP3);
}

void CPlasmaRoutine::Render(uint8_t* pixels, int width, int height, int rowLength, int bitsPerPixel, int rowBytes) {
    if (pixels && (bitsPerPixel == 32 || bitsPerPixel == 24 || bitsPerPixel == 16)) {
        const int bytes = bitsPerPixel / 8;
        const int stride = rowBytes > 0 ? rowBytes : rowLength * bytes;
        // Never past a row of the buffer nor past the effect's own size.
        const int w = std::min({width, rowLength, stride / bytes, m_nWidth});
        const int h = std::min(height, m_nHeight);
        const int a = m_nAlpha;
        // Moves old by a/256 of the distance: with a = 40, 0 toward 255 gives 39, and 200 toward 0
        // gives 168, since the shift rounds the negative step down to -32.
        auto toward = [a](int old, int target) { return old + (((target - old) * a) >> 8); };
        for (int y = 0; y < h; ++y) {
            uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
            const uint8_t* idx = m_pIndex.data() + static_cast<size_t>(y) * static_cast<size_t>(m_nWidth);
            for (int x = 0; x < w; ++x) {
                const uint32_t c = m_aPalette[idx[x]];
                uint8_t* p = row + x * bytes;
                if (bytes >= 3) {
                    // Pure black pixels stay black, so the black parts of the picture do not take
                    // the plasma. The fourth byte of a 32-bit pixel is left alone.
                    if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
                    for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(toward(p[i], Channel(c, i)));
                } else {
                    // 5-6-5: each channel moves toward the palette colour at its own depth.
                    uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
                    if (v == 0) continue;
                    const int b = toward(v & 0x1F, Channel(c, 0) >> 3);
                    const int g = toward((v >> 5) & 0x3F, Channel(c, 1) >> 2);
                    const int r = toward((v >> 11) & 0x1F, Channel(c, 2) >> 3);
                    v = static_cast<uint16_t>((r << 11) | (g << 5) | b);
                    p[0] = static_cast<uint8_t>(v & 0xFF);
                    p[1] = static_cast<uint8_t>(v >> 8);
                }
            }
        }
    }
    NextFrame();
}

// --- the saver ----------------------------------------------------------------------------------

CScreenSaver::CScreenSaver() {
    onMessage(plat::WM_CREATE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        LoadLogo();
        // NextPlace adds one first, so -1 makes the centre the first place. LoadLogo has to come
        // before it, as the place depends on the logo's size.
        m_nPlace = -1;
        setTimer(kTimerPlace, 5000);
        NextPlace();
        setTimer(kTimerPlasma, 30);
        return 0;
    });
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::Canvas* dc = paintCanvas()) {
            dc->fillRect(clientRect(), plat::rgb(0, 0, 0));
            if (!m_bmpShown.isNull()) dc->blit(m_ptLogo.x, m_ptLogo.y, m_nLogoW, m_nLogoH, m_bmpShown, 0, 0);
        }
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_TIMER, [this](plat::WParam id, plat::LParam) -> plat::LResult {
        // The place changes every 5 seconds of the suite's clock: its own timer, or the
        // plasma's ticks when that clock runs ahead of the window timers (tests).
        if (plat::clockMilliseconds() >= m_nNextPlaceMs) {
            NextPlace();
            // Setting the timer again lines its period up with the deadline NextPlace has just
            // stored.
            setTimer(kTimerPlace, 5000);
        }
        if (id != kTimerPlace) PlasmaFrame();
        return 0;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam) -> plat::LResult {
        // Read before UserActivity, which can destroy this window; after that call this handler
        // and the next two use only their locals and arguments.
        const plat::WindowHandle to = m_pPrevFocus;
        UserActivity();
        if (to != plat::kNoWindow) plat::sendMessage(to, plat::WM_KEYDOWN, key, 0);
        return 0;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam flags, plat::LParam pos) -> plat::LResult {
        const plat::WindowHandle to = m_pPrevFocus;
        UserActivity();
        // The window behind hears a pointer move, never the click.
        if (to != plat::kNoWindow) plat::sendMessage(to, plat::WM_MOUSEMOVE, flags, pos);
        return 0;
    });
    onMessage(plat::WM_APPCOMMAND, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        const plat::WindowHandle to = m_pPrevFocus;
        UserActivity();
        if (to != plat::kNoWindow) plat::sendMessage(to, plat::WM_APPCOMMAND, w, l);
        return 1;
    });
    onMessage(plat::WM_SYSCOMMAND, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        // The low four bits of a system command are used by the system itself, so they are masked
        // off. Returning 0 refuses a screen saver start while this one is up.
        if ((w & 0xFFF0) == kScScreenSave) return 0;
        return defaultProc(plat::WM_SYSCOMMAND, w, l);
    });
}

CScreenSaver::~CScreenSaver() {
    // The handlers capture this, so they go before the window is destroyed.
    clearMessageMap();
    if (exists()) destroy();
}

bool CScreenSaver::Create(plat::WindowHandle owner, const plat::Rect& rc) {
    plat::CreateParams cp;
    cp.className = "NuvadexScreenSaver";
    cp.style = plat::WS_POPUP;
    cp.exStyle = plat::WS_EX_TOPMOST;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = rc;
    cp.parent = owner;
    return create(cp);
}

// For an 800 x 600 client and a 200 x 100 logo: 0 is the centre (300, 250), 1 the left edge (0,
// 250), 2 the top (300, 0), 3 the right (600, 250) and 4 the bottom (300, 500).
plat::Point CScreenSaver::PlaceOf(int place, int W, int H, int w, int h) {
    switch (place) {
    case 1: return {0, (H - h) / 2};
    case 2: return {(W - w) / 2, 0};
    case 3: return {W - w, (H - h) / 2};
    case 4: return {(W - w) / 2, H - h};
    default: return {(W - w) / 2, (H - h) / 2};
    }
}

void CScreenSaver::LoadLogo() {
    if (m_bmpLogo.isNull()) {
        const std::string folder = m_sResFolder.empty() ? plat::installFolder() : m_sResFolder;
        plat::Library res(plat::joinPath(plat::joinPath(folder, "Components"), "NDXRes.so"));
        using BitmapFn = int (*)(int, int*, int*, const uint32_t**);
        BitmapFn bitmap = res.loaded() ? res.function<BitmapFn>("NdxResBitmap") : nullptr;
        int w = 0, h = 0;
        const uint32_t* bits = nullptr;
        // The pixels belong to the library: the logo is a copy made while it is loaded.
        if (bitmap && bitmap(101, &w, &h, &bits) && bits && w > 0 && h > 0)
            m_bmpLogo = plat::Image::fromBits(w, h, 32, bits);
        // Without the library, its function or a usable picture, a 30 x 30 blue square is used, so
        // there is still something to place and tint.
        if (m_bmpLogo.isNull()) {
            m_bmpLogo = plat::Image(30, 30);
            plat::Canvas dc(m_bmpLogo);
            dc.fillRect(m_bmpLogo.rect(), plat::rgb(0, 0, 255));
        }
    }
    if (!m_bmpShown.isNull()) return;  // made at the first creation, kept for later ones
    m_nLogoW = m_bmpLogo.width();
    m_nLogoH = m_bmpLogo.height();
    m_Plasma.Create(m_nLogoW, m_nLogoH);
    m_Plasma.m_nAlpha = 40;
    m_bmpShown = plat::Image(m_nLogoW, m_nLogoH);
    // Rows are rounded up to 4 bytes: 30 pixels at 24 bits are 90 bytes and take 92.
    m_nBitsSize = (m_nBpp * m_nLogoW + 31) / 32 * 4 * m_nLogoH;
    m_pBits.assign(static_cast<size_t>(m_nBitsSize), 0);
    RenderShown();
}

void CScreenSaver::RenderShown() {
    // Starts from the original logo on each frame; blending over the last result would pile the
    // tint up until the logo was lost.
    const std::vector<uint8_t> bits = m_bmpLogo.toBits(m_nBpp);
    const int stride = plat::Image::strideFor(m_nLogoW, m_nBpp);
    std::copy_n(bits.begin(), std::min(bits.size(), m_pBits.size()), m_pBits.begin());
    // The rows are walked by the buffer's own padded stride.
    m_Plasma.Render(m_pBits.data(), m_nLogoW, m_nLogoH, m_nLogoW, m_nBpp, stride);
    m_bmpShown.setBits(m_nLogoW, m_nLogoH, m_nBpp, m_pBits.data(), stride);
}

void CScreenSaver::NextPlace() {
    m_nNextPlaceMs = plat::clockMilliseconds() + 5000;
    m_nPlace = m_nPlace + 1 > 4 ? 0 : m_nPlace + 1;
    const plat::Rect rc = clientRect();
    m_ptLogo = PlaceOf(m_nPlace, rc.width(), rc.height(), m_nLogoW, m_nLogoH);
    invalidate();
    update();
}

void CScreenSaver::PlasmaFrame() {
    if (m_pBits.empty()) return;
    RenderShown();
    invalidate(plat::Rect::fromSize(m_ptLogo.x, m_ptLogo.y, m_nLogoW, m_nLogoH));
    update();
}

void CScreenSaver::UserActivity() {
    // The frame ends the saver (destroying this window) and restarts its countdown.
    if (CSkinFrame* f = GetSkinFrame()) f->OnUserActivity();
    // Needed when there is no frame; if the frame has already closed the window, End returns at
    // once.
    End();
}

void CScreenSaver::End() {
    if (!exists()) return;
    // Calls a copy, so the function stays alive if the callback clears or replaces m_onEnd. The
    // callback may also have destroyed the window, hence the second exists check.
    if (auto end = m_onEnd) end();
    if (exists()) destroy();
}
