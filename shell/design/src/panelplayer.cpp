// A panel's picture handed to the player component, which lays it over the video it shows.
#include <cstdint>
#include <utility>
#include <vector>

#include "design/frame.h"
#include "design/records.h"
#include "ndxui/uimgr.h"
#include "plat/com/binding.h"
#include "plat/com/object.h"

namespace {

// The player's RenderBitmapEx.
constexpr plat::DispId kPlayerRenderBitmapEx = 22;
constexpr const char* kPlayerImageName = "Global\\KetTVPVR_Image";
// The header that precedes the rows of an on-screen bitmap block.
constexpr int32_t kBlockHeaderBytes = 20;

}  // namespace

void _CBasicPanelStyle::RenderToPlayer(const plat::Image& bitmap, int x, int y, int width, int height,
                                       int transparency, int bitsPerPixel) const {
    CDesignFrame* frame = GetDesignFrame();
    plat::Dispatch* player = frame ? frame->GetPlayerDriver() : nullptr;
    if (!player) return;
    // 1. The bitmap's header: its size, one plane, its depth.
    const int32_t w = bitmap.isNull() ? 0 : bitmap.width();
    const int32_t h = bitmap.isNull() ? 0 : bitmap.height();
    const int bpp = bitsPerPixel == 24 ? 24 : 32;
    const int planes = 1;
    // 2. n: each row padded to 32 bits, times the rows; the rows copied.
    const int64_t stride = ((int64_t(bpp) * planes * w + 31) & ~int64_t(31)) / 8;
    const int64_t n = stride * h;
    // 3. A second bitmap made of the header and the copied rows, owned by the picture (a
    // picture of 32 bits a pixel is copied as it is stored: the copy shares the rows until
    // either side writes to them).
    plat::Image copy;
    if (n > 0 && bpp == 32) {
        copy = bitmap;
    } else if (n > 0) {
        std::vector<uint8_t> bits = bitmap.toBits(bpp);
        bits.resize(static_cast<size_t>(n), 0);
        copy = plat::Image::fromBits(w, h, bpp, bits.data(), static_cast<int>(stride));
    }
    plat::DispatchRef picture = plat::makeObject<CNDXPicture>(std::move(copy));
    // 4. The player's answer is not looked at.
    int16_t answer = 0;
    plat::invokeHelper(player, kPlayerRenderBitmapEx, plat::InvokeKind::Method, &answer, picture,
                       std::string(kPlayerImageName), static_cast<int32_t>(n + kBlockHeaderBytes), int32_t(x),
                       int32_t(y), int32_t(width), int32_t(height), int32_t(transparency));
    // 5. The copied rows go; the picture is released with the last reference.
}
