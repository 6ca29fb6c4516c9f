#include "skin/imageex.h"

#include "plat/gfx/canvas.h"
#include "plat/ui/window.h"

ImageEx::ImageEx(const std::string& path) {
    plat::AnimatedImage anim;
    if (anim.load(path) && anim.frameCount() > 0) m_image = anim.frame(0);
}

ImageEx::~ImageEx() {
    if (m_pWnd && m_pWnd->exists()) m_pWnd->invalidate(GetRect());
}

bool ImageEx::InitAnimation(plat::Window* window, int x, int y) {
    if (!window || !IsLoaded()) return false;
    m_pWnd = window;
    m_pos = {x, y};
    if (window->exists()) window->invalidate(GetRect());
    return true;
}

void ImageEx::Paint(plat::Canvas& dc) const {
    if (!IsLoaded() || !m_pWnd) return;
    dc.drawImage(m_image, GetRect());
}
