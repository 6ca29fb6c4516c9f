#pragma once
// Qt keys to the system's virtual-key codes and application commands.
#include <cstdint>

namespace plat::detail {

// Virtual-key code of a Qt key (Qt::Key) with its modifiers (Qt::KeyboardModifiers);
// 0 when the key has none.
uint32_t vkFromQtKey(int key, unsigned modifiers);
// The application command a virtual key stands for (media and browser keys), 0 if none.
int appCommandFromVk(uint32_t vk);

} // namespace plat::detail
