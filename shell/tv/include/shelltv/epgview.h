#pragma once
// The guide grid window of the frame.
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class CEPGView : public plat::Window {
public:
    CEPGView();
    // The memory picture the grid draws into, made again at the client size.
    void CreateBackBuffer();

    plat::Image m_backBuffer;
};
