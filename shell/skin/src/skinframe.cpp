/*
 * Keeps the program-wide, non-owning pointer to the skin frame, null until set.
 */
#include "skin/skinframe.h"

namespace {
CSkinFrame* g_frame = nullptr;
}

CSkinFrame* GetSkinFrame() { return g_frame; }
void SetSkinFrame(CSkinFrame* frame) { g_frame = frame; }
