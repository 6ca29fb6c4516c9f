#pragma once
// The picture of a running TV control as its renderer shows it: what the picture tests of the
// control and of the shell's picture controls measure.
#include <cstdint>
#include <utility>
#include <vector>

#include "TVCont.h"
#include "plat/com/object.h"
#include "plat/media/filters.h"

namespace tvtest {

// The renderer's picture as it stands (empty without one).
inline std::vector<uint8_t> ShownPicture(CTVCont& tv) {
    auto renderer = plat::queryInterface<plat::VideoRendererFilter>(tv.m_pVideoFilter);
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    return renderer && plat::succeeded(renderer->getShownImage(&px, &w, &h)) ? px : std::vector<uint8_t>{};
}

// The picture once two looks in a row agree; wait(done) serves the loop until done() holds.
template <class Wait>
std::vector<uint8_t> SettledPicture(CTVCont& tv, Wait&& wait) {
    std::vector<uint8_t> last;
    wait([&] {
        std::vector<uint8_t> now = ShownPicture(tv);
        const bool same = !now.empty() && now == last;
        last = std::move(now);
        return same;
    });
    return last;
}

// The sum of a picture's bytes.
inline uint64_t PictureSum(const std::vector<uint8_t>& px) {
    uint64_t s = 0;
    for (uint8_t b : px) s += b;
    return s;
}

}  // namespace tvtest
