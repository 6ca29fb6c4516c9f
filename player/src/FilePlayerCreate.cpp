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
    m_cbWorkBits = ((32 * w + 31) / 32) * 4 * h;
    m_pWorkBits = m_bmpLogo.toBits(32);
    m_pWorkBits.resize(static_cast<size_t>(m_cbWorkBits));
    m_Plasma.Render(m_pWorkBits.data(), w, h, w, 32);
    m_bmpWork = plat::Image::fromBits(w, h, 32, m_pWorkBits.data());
    m_nLogoPos = 0;
    m_pDeinterlace = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, "Deinterlace Filter", nullptr, false, 0);
    LoadDefCodecs();
    LoadCodecsInfo();
    // The window's commands (the back command of the keys, the bars and the menus).
    onMessage(plat::WM_COMMAND, [this](plat::WParam w, plat::LParam) {
        if ((w & 0xFFFF) == 376) OnBack();
        return plat::LResult(0);
    });
    return 0;
}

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
    guarded([&] {
        if (m_pFileMediaControl) m_pFileMediaControl->stop();
    });
    guarded([&] { RemoveFilters(false); });
    guarded([&] { DropGraphMembers(); });
    guarded([&] { m_AudioRenderers.clear(); });
}

int32_t CFilePlayer::ShowBackPicture() {
    if (m_pPicture) return 0;
    m_pPicture = std::make_unique<ImageEx>("EXT_BITMAP", 375);
    const plat::Rect c = clientRect();
    const int w = m_pPicture->IsLoaded() ? m_pPicture->Width() : 0;
    const int h = m_pPicture->IsLoaded() ? m_pPicture->Height() : 0;
    m_pPicture->StartAnimation(this, (c.width() - w) >> 1, (c.height() - h) >> 1);
    return 0;
}

std::string CFilePlayer::SnapshotName(const std::string& path) { return store::WithExtension(path, ".bmp"); }

bool CFilePlayer::WritePackedBitmap(const std::string& path, const std::vector<uint8_t>& packed) {
    if (packed.size() < 40) return false;
    auto le32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, packed.data() + at, 4);
        return v;
    };
    const uint32_t headerSize = le32(0);
    const uint16_t bitCount = static_cast<uint16_t>(packed[14] | (packed[15] << 8));
    uint32_t imageSize = le32(20);
    uint32_t colours = le32(32);
    if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
    if (imageSize == 0) {
        const int32_t width = static_cast<int32_t>(le32(4)), height = static_cast<int32_t>(le32(8));
        imageSize = static_cast<uint32_t>(((std::abs(width) * bitCount + 31) / 32) * 4 * std::abs(height));
    }
    const uint64_t packedLength = uint64_t(headerSize) + colours * 4ull + imageSize;
    if (headerSize < 40 || packedLength > packed.size()) return false;
    std::string file(14, '\0');
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(file.data() + at, &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(file.data() + at, &v, 4); };
    put16(0, 0x4D42);
    put32(2, static_cast<uint32_t>(packedLength + 14));
    put32(10, headerSize + colours * 4 + 14);
    file.append(reinterpret_cast<const char*>(packed.data()), static_cast<size_t>(packedLength));
    return plat::writeFileAtomic(path, file);
}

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
