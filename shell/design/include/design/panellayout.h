#pragma once
// Panel layout: the grid of a panel's design element turned into element rectangles.
#include <optional>
#include <vector>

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

// The sizes along one line of a grid (the rows down an area, or the cells across a row):
// sized[i] is item i's own size, or nullopt for a "*" item. Every "*" item gets an equal
// share of what the sized ones leave of total (their sum, or whenNoneTaken when it is 0);
// a share is never below 0.
std::vector<int> ShareStarSpaces(const std::vector<std::optional<int>>& sized, int total, int whenNoneTaken = 0);
