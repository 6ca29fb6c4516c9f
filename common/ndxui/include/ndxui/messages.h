#pragma once
// The messages the shell's frame ("NuvadexClass") receives from the components beside it,
// with their numbers, and the records they carry.
#include <cstdint>

#include "plat/ui/messages.h"

namespace ndx::ui {

// The player's notifications (wParam: code 0-7; lParam: value of code 6), full screen and in
// window mode; the shell hands the player the one that fits its mode.
constexpr plat::MessageId WM_NDX_PLAYER_NOTIFY = 0x8172;
constexpr plat::MessageId WM_NDX_PLAYER_NOTIFY_WINDOWED = 0x8302;
// A player event (low word 204, 207 or 208, high word an item; lParam two 16-bit times).
constexpr plat::MessageId WM_NDX_PLAYER_EVENT = 0x815B;
// Information for the shell (wParam the type; lParam 0 or a 28-byte record).
constexpr plat::MessageId WM_NDX_PLAYER_INFO = 0x8181;
// A popup message, sent; lParam points at a CShowMessageRequest. Result 1 when confirmed.
constexpr plat::MessageId WM_NDX_SHOW_MESSAGE = 0x81D5;
// A home-control device request.
constexpr plat::MessageId WM_NDX_HOME_CONTROL = 0x81DD;

// The request record of WM_NDX_SHOW_MESSAGE (136 bytes, owned by the sender).
struct CShowMessageRequest {
    char text[128] = {};  // NUL-terminated
    int32_t buttons = 0;  // button flags of the popup
    int32_t owner = 0;    // owner window handle
};
static_assert(sizeof(CShowMessageRequest) == 136);

} // namespace ndx::ui
