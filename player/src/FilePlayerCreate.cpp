// The file player window's creation, its teardown step, the background picture and the
// snapshot of the current video frame.
#include <cstring>

#include "FilePlayer.h"
#include "StoreBytes.h"
#include "KetDVDPlayerApp.h"
#include "Resources.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "video/Presenter.h"

namespace ketdvd {

// Sets up the player window, takes its playback down again, and puts still pictures on screen or
// on disk. Creation loads the settings before the logo and the plasma buffers sized from it, then
// looks up a deinterlace filter and the codec lists, and last binds window messages to the
// player's handlers. Teardown saves a changed picture layout while the playing path is still
// known, then stops the graph before its filters and members go. A snapshot comes from the
// presenter itself or as a packed bitmap from the renderer, which gets a file header here before
// it is written.
int32_t CFilePlayer::OnCreate() {
    // While the window lives, the computer neither sleeps nor blanks the screen.
    m_pKeepAwake = std::make_unique<plat::KeepAwake>();
    m_pKeepAwake->acquire("Nuvadex", "Playing a file");
    m_hAccel = 128;
    g_hFilePlayer = handle();
    LoadSettings();
    LoadPictureSettings();
    if (m_bmpLogo.isNull()) {
        const std::string install = App().m_sInstallFolder.empty() ? plat::installFolder() : App().m_sInstallFolder;
        m_bmpLogo = LoadLogoBitmap(install);
        if (m_bmpLogo.isNull()) {
            m_bmpLogo = plat::Image(30, 30);
            m_bmpLogo.fill(0xFF0000FFu);  // blue
        }
    }
    const int w = m_bmpLogo.width(), h = m_bmpLogo.height();
    m_Plasma.Create(w, h);
    m_Plasma.m_nAlpha = 40;
    // Rows are rounded up to whole 32-bit words. At 32 bits a pixel is one word, so a 30 by 30
    // logo takes 30 * 4 * 30 = 3600 bytes.
    m_cbWorkBits = ((32 * w + 31) / 32) * 4 * h;
    m_pWorkBits = m_bmpLogo.toBits(32);
    m_pWorkBits.resize(static_cast<size_t>(m_cbWorkBits));
    m_Plasma.Render(m_pWorkBits.data(), w, h, w, 32);
    m_bmpWork = plat::Image::fromBits(w, h, 32, m_pWorkBits.data());
    m_nLogoPos = 0;
    m_pDeinterlace = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, "Deinterlace Filter", nullptr, false, 0);
    LoadDefCodecs();
    LoadCodecsInfo();
    // The sofa's input, the timers, the graph's events and the commands.
    using plat::LParam;
    using plat::LResult;
    using plat::WParam;
    // Each coordinate is a signed 16-bit half of the parameter. Going through int16_t keeps
    // positions left of or above the window negative: 0xFFFE becomes -2, not 65534.
    auto x = [](LParam l) { return int32_t(int16_t(l & 0xFFFF)); };
    auto y = [](LParam l) { return int32_t(int16_t((l >> 16) & 0xFFFF)); };
    onMessage(plat::WM_KEYDOWN, [this](WParam w, LParam) {
        OnKeyDown(uint32_t(w));
        return LResult(0);
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](WParam w, LParam) {
        // The wheel movement is the signed high word, so 0xFF88 arrives as -120, a turn towards
        // the user.
        OnMouseWheel(int16_t(uint16_t(w >> 16)));
        return LResult(0);
    });
    onMessage(plat::WM_TIMER, [this](WParam w, LParam) {
        OnTimer(uintptr_t(w));
        return LResult(0);
    });
    onMessage(plat::WM_RBUTTONDOWN, [this](WParam, LParam) {
        // A right click first closes open panels; the menu appears only when CloseOSDPanels
        // reports that it closed nothing.
        if (!CloseOSDPanels()) ShowContextMenu(plat::cursorPos());
        return LResult(0);
    });
    onMessage(plat::WM_MOUSEMOVE, [this, x, y](WParam w, LParam l) {
        if (OnMouseMove(w, x(l), y(l))) defaultProc(plat::WM_MOUSEMOVE, w, l);
        return LResult(0);
    });
    onMessage(plat::WM_LBUTTONDOWN, [this, x, y](WParam w, LParam l) {
        OnLButtonDown(w, x(l), y(l));
        return defaultProc(plat::WM_LBUTTONDOWN, w, l);
    });
    onMessage(plat::WM_LBUTTONUP, [this](WParam w, LParam l) {
        OnLButtonUp();
        return defaultProc(plat::WM_LBUTTONUP, w, l);
    });
    onMessage(plat::WM_LBUTTONDBLCLK, [this, x, y](WParam w, LParam l) {
        OnLButtonDblClk(w, x(l), y(l));
        return defaultProc(plat::WM_LBUTTONDBLCLK, w, l);
    });
    onMessage(WM_GRAPHNOTIFY, [this](WParam w, LParam l) {
        // Graph events can still be queued once the event interface is gone, so they then go to
        // the default handler.
        if (!m_pMediaEvent) return defaultProc(WM_GRAPHNOTIFY, w, l);
        OnGraphNotify();
        return LResult(1);
    });
    for (plat::MessageId m : {plat::WM_APPCOMMAND, kPrivateAppCommand})
        onMessage(m, [this](WParam, LParam l) {
            OnAppCommand(l);
            return LResult(1);
        });
    onMessage(plat::WM_COMMAND, [this](WParam w, LParam) {
        OnCommand(int32_t(w & 0xFFFF));
        return LResult(0);
    });
    return 0;
}

// Each step runs in its own guard, so an exception in one, such as a failed save, can't keep the
// later ones from releasing the graph.
void CFilePlayer::ReleaseAll() {
    auto guarded = [](auto&& step) {
        try {
            step();
        } catch (...) {
        }
    };
    guarded([&] {
        if (m_bGeometryChanged) SaveVideoSet(m_sPlayingPath);
    });
    guarded([&] {
        if (m_pFileWindowlessCtrl) {
            plat::showCursor(true);
            m_bPointerShown = true;
        }
    });
    // The graph is stopped before RemoveFilters takes it apart.
    guarded([&] {
        if (m_pFileMediaControl) m_pFileMediaControl->stop();
    });
    guarded([&] { RemoveFilters(false); });
    guarded([&] { DropGraphMembers(); });
    guarded([&] { m_AudioRenderers.clear(); });
}

// Does nothing while a picture exists, so repeated calls don't restart the animation.
int32_t CFilePlayer::ShowBackPicture() {
    if (m_pPicture) return 0;
    m_pPicture = std::make_unique<ImageEx>("EXT_BITMAP", 375);
    const plat::Rect c = clientRect();
    const int w = m_pPicture->IsLoaded() ? m_pPicture->Width() : 0;
    const int h = m_pPicture->IsLoaded() ? m_pPicture->Height() : 0;
    // Half the spare room goes on each side: a 200 by 100 picture in an 800 by 600 window starts
    // at 300, 250. A picture larger than the window gets a negative start and stays centred.
    m_pPicture->StartAnimation(this, (c.width() - w) >> 1, (c.height() - h) >> 1);
    return 0;
}

std::string CFilePlayer::SnapshotName(const std::string& path) { return store::WithExtension(path, ".bmp"); }

// Turns a packed bitmap (header, colour table, pixels) into a .bmp file by putting the 14-byte
// file header in front. Returns false without writing when the data is shorter than its own header
// claims.
bool CFilePlayer::WritePackedBitmap(const std::string& path, const std::vector<uint8_t>& packed) {
    if (packed.size() < 40) return false;
    auto le32 = [&](size_t at) {
        uint32_t v;
        // Copied rather than read through a cast pointer, since the byte buffer promises no
        // alignment for wider types.
        std::memcpy(&v, packed.data() + at, 4);
        return v;
    };
    const uint32_t headerSize = le32(0);
    const uint16_t bitCount = static_cast<uint16_t>(packed[14] | (packed[15] << 8));
    uint32_t imageSize = le32(20);
    uint32_t colours = le32(32);
    // Zero colours means a full table for palette formats, so 8 bits per pixel gives 256 entries
    // of 4 bytes.
    if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
    // The header may leave the image size at zero, so it is worked out from rows padded to 4
    // bytes. A 30 by 30 picture at 24 bits has 92-byte rows and 2760 bytes. The height may be
    // negative for top-down rows, hence the absolute value.
    if (imageSize == 0) {
        const int32_t width = static_cast<int32_t>(le32(4)), height = static_cast<int32_t>(le32(8));
        imageSize = static_cast<uint32_t>(((std::abs(width) * bitCount + 31) / 32) * 4 * std::abs(height));
    }
    // Summed in 64 bits so that large header values can't wrap round and pass the length test.
    const uint64_t packedLength = uint64_t(headerSize) + colours * 4ull + imageSize;
    if (headerSize < 40 || packedLength > packed.size()) return false;
    std::string file(14, '\0');
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(file.data() + at, &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(file.data() + at, &v, 4); };
    put16(0, 0x4D42);
    put32(2, static_cast<uint32_t>(packedLength + 14));
    // The offset from the start of the file to the pixels: 40 + 0 + 14 = 54 for a 24-bit picture
    // with a plain header.
    put32(10, headerSize + colours * 4 + 14);
    file.append(reinterpret_cast<const char*>(packed.data()), static_cast<size_t>(packedLength));
    return plat::writeFileAtomic(path, file);
}

// Tries the sources in order: the presenter's own snapshot, the windowless control, then the
// graph's basic video interface. When none yields a picture, no file is written and the caller
// isn't told.
void CFilePlayer::SaveSnapshot(const std::string& path) {
    const std::string file = SnapshotName(path);
    if ((m_nRendererType == 2 || m_nRendererType == 3) && m_pAllocator) {
        m_pAllocator->SaveSnapshot(file);
        return;
    }
    std::vector<uint8_t> packed;
    if (m_pFileWindowlessCtrl) {
        if (m_pFileWindowlessCtrl->getCurrentImage(&packed) < 0) packed.clear();
    }
    if (packed.empty() && m_pFileGraph) {
        if (auto video = plat::queryInterface<plat::BasicVideo>(m_pFileGraph)) {
            int32_t size = 0;
            // Called twice: with no buffer it reports the size needed, then it fills a buffer of
            // that size.
            if (video->getCurrentImage(&size, nullptr) >= 0 && size > 0) {
                packed.resize(static_cast<size_t>(size));
                if (video->getCurrentImage(&size, packed.data()) < 0) packed.clear();
            }
        }
    }
    if (packed.empty()) return;
    WritePackedBitmap(file, packed);
}

} // namespace ketdvd
