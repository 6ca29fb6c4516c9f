#pragma once
// Helpers several of the design's source files share (file-local: each file that includes
// this has its own copy).
#include <string_view>

#include "design/frame.h"
#include "design/records.h"

namespace {

// A named value of the current design, or null.
[[maybe_unused]] inline const CAttrVal* FindNamed(std::string_view name) {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->FindNamedValue(name) : nullptr;
}

// The picture of an image element, from the design's picture cache, once.
[[maybe_unused]] inline void loadPicture(_CImageStyle& img) {
    if (img.m_pImage || img.m_sImageName.empty()) return;
    if (CDesignFrame* f = GetDesignFrame()) {
        if (auto p = f->GetCachedImage(img.m_sImageName)) img.m_pImage.reset(p.release(), true);
    }
}

}  // namespace
