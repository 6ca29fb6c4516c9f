/*
 * Rebuilds the serial port key from nothing, so ports that have gone leave no value behind; the
 * list is returned even when the key can't be created.
 */
#include "plat/registry/serialcomm.h"

#include "plat/base/serial.h"
#include "plat/registry/registry.h"

namespace plat {

std::vector<std::string> publishSerialPorts() {
    std::vector<std::string> ports = serialPorts();
    const char* path = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
    deleteKey(Hive::LocalMachine, path);
    if (auto key = RegKey::create(Hive::LocalMachine, path))
        for (size_t i = 0; i < ports.size(); ++i) key->setString(ports[i], "COM" + std::to_string(i + 1));
    return ports;
}

} // namespace plat
