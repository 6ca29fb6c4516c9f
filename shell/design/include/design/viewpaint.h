#pragma once
// Composing a whole view: the one drawing path of the frame's view painting and of the
// offscreen renders.
#include "plat/gfx/geometry.h"

namespace plat {
class Canvas;
}
class _CViewPanel;
class _CDataRec;

// Lays the view out in rc (its grid places its panels) and paints it: the view's fill and
// back panels, then every placed panel that is visible now, each with its own elements.
// List and details panels show rec when given.
void PaintView(plat::Canvas& dc, _CViewPanel& view, const plat::Rect& rc, _CDataRec* rec = nullptr);
