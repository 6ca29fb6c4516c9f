/*
 * Turns the packed key data of a keyboard message into the name of the key, as text a user can
 * read. The scan code picks an entry from one of two tables, and the extended-key flag decides
 * which table; no state is kept.
 */
#include "plat/ui/keynames.h"

namespace plat {

namespace {

// Names by scan code (set 1), without and with the extended-key flag.
const char* const kPlain[0x59] = {
    nullptr, "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace", "Tab",
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "Enter", "Ctrl", "A", "S",
    "D", "F", "G", "H", "J", "K", "L", ";", "'", "`", "Shift", "\\", "Z", "X", "C", "V",
    "B", "N", "M", ",", ".", "/", "Right Shift", "Num *", "Alt", "Space", "Caps Lock", "F1", "F2", "F3",
    "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Pause", "Scroll Lock", "Num 7", "Num 8", "Num 9", "Num -", "Num 4",
    "Num 5", "Num 6", "Num +", "Num 1", "Num 2", "Num 3", "Num 0", "Num Del", "Sys Req", nullptr, "\\", "F11",
    "F12",
};

struct Extended {
    int scan;
    const char* name;
};
constexpr Extended kExtended[] = {
    {0x1C, "Num Enter"}, {0x1D, "Right Ctrl"}, {0x35, "Num /"},    {0x37, "Prnt Scrn"},  {0x38, "Right Alt"},
    {0x45, "Num Lock"},  {0x46, "Break"},      {0x47, "Home"},     {0x48, "Up"},         {0x49, "Page Up"},
    {0x4B, "Left"},      {0x4D, "Right"},      {0x4F, "End"},      {0x50, "Down"},       {0x51, "Page Down"},
    {0x52, "Insert"},    {0x53, "Delete"},     {0x5B, "Left Windows"}, {0x5C, "Right Windows"},
    {0x5D, "Application"},
};

}  // namespace

// 0x001C0000 holds scan code 0x1C without the flag and gives "Enter"; 0x011C0000 has bit 24 set as
// well and gives "Num Enter".
std::string keyNameText(LParam keyData) {
    const int scan = static_cast<int>((keyData >> 16) & 0xFF);
    const bool extended = ((keyData >> 24) & 1) != 0;
    if (extended) {
        for (const Extended& e : kExtended)
            if (e.scan == scan) return e.name;
        // An extended code without an entry gives an empty string and does not fall back to the
        // plain name.
        return {};
    }
    // The bound comes first, as scan may be up to 0xFF; null entries have no name.
    if (scan < static_cast<int>(sizeof kPlain / sizeof kPlain[0]) && kPlain[scan]) return kPlain[scan];
    return {};
}

} // namespace plat
