#pragma once
// Panel layout: the grid of a panel's design element turned into element rectangles.
#include "plat/gfx/geometry.h"

class _CBasicPanelStyle;
class _CDataRec;

// Places every element the panel's grid names (m_bVisible, m_rcCell, m_rcItem) inside a
// reference rectangle from origin (or (0, 0)) with the panel's width and height; "Auto"
// rows and cells are measured only with a record. Returns the largest right and bottom
// edges reached. A failure stops the layout where it happened (logged once per panel):
// what was placed stays placed.
plat::Size CalcStyleRects(_CBasicPanelStyle& panel, const plat::Point* origin = nullptr,
                          _CDataRec* rec = nullptr, int index = 0);
