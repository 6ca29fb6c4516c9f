#include "providers/uiscale.h"

#include "app/mainframe.h"
#include "design/frame.h"
#include "plat/ui/window.h"

namespace {

// The frame whose font state holds the rectangle: the process's design frame.
CMainFrame* ScaleFrame() { return dynamic_cast<CMainFrame*>(GetDesignFrame()); }

}  // namespace

void SetGlobalScaleRect(int x, int y, int width, int height) {
    if (CMainFrame* f = ScaleFrame()) f->m_fontState.rcUIScale = {x, y, x + width, y + height};
}

void ClearGlobalScaleRect() {
    if (CMainFrame* f = ScaleFrame()) f->m_fontState.rcUIScale = {};
}

void CalcUIScale(int& top, int& bottom) {
    top = bottom = 1;
    CDesignFrame* f = GetDesignFrame();
    if (!f) return;
    const CFontState st = f->GetFontState();
    if (!st.bWindowMode || st.bScalingSuspended) return;
    const int screen = plat::screenSize().cy;
    if (screen <= 0) return;  // no screen to scale against: drawn as designed
    bottom = screen;
    top = st.rcUIScale.width() != 0 ? st.rcUIScale.height() : st.rcWindow.height();
}
