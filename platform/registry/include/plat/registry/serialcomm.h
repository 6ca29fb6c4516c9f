#pragma once
// The machine's serial ports as programs look them up: HKLM HARDWARE\DEVICEMAP\SERIALCOMM
// holds one value per port, named by its device, whose text is its COM name.
#include <string>
#include <vector>

namespace plat {

// Rewrites the key from plat::serialPorts(); returns the list written (entry n is COM<n+1>).
std::vector<std::string> publishSerialPorts();

} // namespace plat
