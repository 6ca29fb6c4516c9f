#pragma once
// What the player's on-screen windows share: which player is active and whether its
// on-screen images go through its video presenter (OSD mode), a window's rectangle scaled
// from the player's size to the screen, the hand-over and removal of named images, text
// measuring, and the panel windows' memory image with its fade and countdown.
#include <cstdint>
#include <string>

#include "plat/gfx/canvas.h"
#include "plat/gfx/font.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class CAllocator;

namespace ketdvd {

class CPlayerWindow;
class CDVDPlayer;
class CFilePlayer;
struct CDispParams;

// The active player as the on-screen windows see it: the file player when the application
// marks it active and it has a window, else the DVD player with a window, else none.
CPlayerWindow* SurfacePlayer();
CDVDPlayer* SurfaceDVDPlayer();
CFilePlayer* SurfaceFilePlayer();

// The presenter of a player's video (null when it has none, or it is not ours).
CAllocator* PlayerPresenter(CPlayerWindow* player);

// OSD rules of the windows:
// - menus: the file player with renderer mode 3, or 2 with an info transparency, in full
//   screen; the DVD player rendering through its own presenter in full screen;
// - the file player's bars: renderer mode 3, or 2 with a video transparency, full screen;
// - the DVD player's bars: its exclusive presenter mode in full screen.
bool MenuOsdMode();
bool FileVideoOsdMode(const CFilePlayer* player);
bool DvdExclusiveOsdMode(const CDVDPlayer* player);
// The info transparency (percent) of a player.
int32_t InfoTransparency(const CPlayerWindow* player);
int32_t VideoTransparency(const CPlayerWindow* player);

// The window's rectangle in the player's client coordinates, scaled from the player's
// size to the screen's (integer division, multiplication first).
plat::Rect ScaledToScreen(const plat::Rect& windowScreenRect, const CPlayerWindow& player);
// Hands the image to the player's presenter under the name at the window's scaled place.
void ShowOsdImage(CPlayerWindow* player, const std::string& name, const plat::Window& window,
                  const plat::Image& image, int32_t transparency);
void RemoveOsdImage(CPlayerWindow* player, const std::string& name);

// The on-screen windows' hover tracking on a pointer move to p: the first move only records
// the place (last is -1, -1 before); a move of more than 10 pixels in x or y from it re-arms
// hover and leave tracking (1 ms), sets tracking and records the new place; smaller moves
// change nothing.
void TrackPointerMove(plat::Window& window, plat::Point p, plat::Point& last, bool& tracking);

// The menu font of the display parameters: character height lFontSize, 800 weight with
// style bit 1, italic with bit 2.
plat::FontSpec MenuFontSpec(const CDispParams& disp);
// "Arial", character height, weight.
plat::FontSpec ArialSpec(int height, int weight);
plat::Size TextSize(const plat::FontSpec& font, const std::string& text);

// Divides each colour channel (0x00BBGGRR) by d.
plat::Color DimColor(plat::Color c, int num, int den);

} // namespace ketdvd
