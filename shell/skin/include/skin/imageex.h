#pragma once
// A picture shown in a window at a position: a still picture, or the first frame of an
// animated one. It never draws from a thread of its own: the window it is shown in paints
// it (Paint) during its own paint.
#include <string>

#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"

namespace plat {
class Canvas;
class Window;
}

class ImageEx {
public:
    explicit ImageEx(const std::string& path);
    explicit ImageEx(plat::Image picture) : m_image(std::move(picture)) {}
    ~ImageEx();  // the area it covered is repainted
    ImageEx(const ImageEx&) = delete;
    ImageEx& operator=(const ImageEx&) = delete;

    bool IsLoaded() const { return !m_image.isNull(); }
    int GetWidth() const { return m_image.width(); }
    int GetHeight() const { return m_image.height(); }
    // Shows the picture in the window with its top-left corner at (x, y).
    bool InitAnimation(plat::Window* window, int x, int y);
    plat::Rect GetRect() const { return plat::Rect::fromSize(m_pos.x, m_pos.y, GetWidth(), GetHeight()); }
    plat::Window* GetWindow() const { return m_pWnd; }
    // Draws the picture where it shows (the window's paint calls it).
    void Paint(plat::Canvas& dc) const;

private:
    plat::Image m_image;
    plat::Window* m_pWnd = nullptr;
    plat::Point m_pos;
};
