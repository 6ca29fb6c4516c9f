/*
 * Turns key presses into window commands by matching the key and the state of Alt, Ctrl and Shift
 * against one constant table. A match is posted to the window as WM_COMMAND, so the command is
 * handled later from its queue. The zoom lookup reads the same rows but posts nothing.
 */
#include "KeyTable.h"

#include "plat/ui/messages.h"

namespace ketdvd {
namespace {

struct Accel {
    uint32_t key;
    bool alt, ctrl, shift;
    int command;
};
constexpr Accel kAccel[] = {
    {plat::VK_RIGHT, true, false, false, 312}, {plat::VK_LEFT, true, false, false, 313},
    {plat::VK_UP, true, false, false, 314},    {plat::VK_DOWN, true, false, false, 315},
    {107, true, false, false, 310},            {187, true, false, false, 310},
    {109, true, false, false, 311},            {189, true, false, false, 311},
    {111, true, false, false, 316},            {191, true, false, false, 316},
    {'Z', true, false, false, 322},            {'C', false, true, false, 57634},
    {plat::VK_INSERT, false, true, false, 57634}, {plat::VK_DELETE, false, false, true, 57635},
    {'X', false, true, false, 57635},          {'V', false, true, false, 57637},
    {plat::VK_INSERT, false, false, true, 57637}, {plat::VK_BACK, true, false, false, 57643},
    {'Z', false, true, false, 57643},          {'N', false, true, false, 57600},
    {'O', false, true, false, 57601},          {'S', false, true, false, 57603},
    {0x75u, false, false, false, 57680}, {0x75u, false, false, true, 57681},
};

} // namespace

bool TranslateKeyTable(plat::Window& w, const plat::Message& msg) {
    if (msg.message != plat::WM_KEYDOWN && msg.message != plat::WM_SYSKEYDOWN) return false;
    const uint32_t key = uint32_t(msg.wParam);
    // Ctrl+Alt presses arrive as WM_KEYDOWN, so the message alone does not tell Alt and the key
    // state is asked too.
    const bool alt = msg.message == plat::WM_SYSKEYDOWN || plat::isKeyDown(plat::VK_MENU);
    const bool ctrl = plat::isKeyDown(plat::VK_CONTROL), shift = plat::isKeyDown(plat::VK_SHIFT);
    // The modifiers must match exactly: Ctrl+C posts 57634, Ctrl+Shift+C nothing.
    for (const Accel& a : kAccel)
        if (a.key == key && a.alt == alt && a.ctrl == ctrl && a.shift == shift) {
            w.post(plat::WM_COMMAND, plat::WParam(a.command), 0);
            return true;
        }
    return false;
}

int AltZoomCommand(uint32_t key) {
    // The bound of 1000 keeps out the Alt+Backspace row (57643); the other Alt rows lie between
    // 310 and 322.
    for (const Accel& a : kAccel)
        if (a.alt && a.key == key && a.command < 1000) return a.command;
    return 0;
}

} // namespace ketdvd
