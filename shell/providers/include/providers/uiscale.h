#pragma once
// The shell-wide UI scale. While the shell runs in a window, texts and panels drawn for a
// smaller area (a component's panel over the video, the guide grid over live TV) scale by
// the height of that area against the screen's. The area is the UI scale rectangle of the
// frame's font state, which the text styles' font rule reads too; a caller sets it for the
// time of its drawing and clears it afterwards (nothing saves an earlier value). All of it
// is state of the user-interface thread.

// The rectangle becomes (x, y, x + width, y + height).
void SetGlobalScaleRect(int x, int y, int width, int height);
// The rectangle becomes empty (all zero).
void ClearGlobalScaleRect();
// The scale as the fraction top / bottom: 1 / 1 in full screen or while unscaled drawing
// is asked for; otherwise the rectangle's height (or, while its width is 0, the frame
// window's) over the screen height.
void CalcUIScale(int& top, int& bottom);
