#pragma once
// The names of keyboard keys as programs show them, looked up from a key message's
// parameter: the scan code in bits 16 to 23 and the extended-key flag in bit 24.
#include <string>

#include "plat/ui/messages.h"

namespace plat {

// "A", "F12", "Num 7", "Page Up", ...; empty for a scan code without a name.
std::string keyNameText(LParam keyData);

} // namespace plat
