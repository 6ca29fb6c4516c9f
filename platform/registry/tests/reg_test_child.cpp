// Writes into the settings store on behalf of the multi-process tests.
//   values <key> <prefix> <count>    one number value per write: <prefix><i> = i; prints
//                                    "ready" once the key is read and starts when the
//                                    named event "RegTestGo" is set
//   blob <key> <name> <size> <count> <count> rewrites of a binary value whose bytes all
//                                    equal the round number; "ready" after the first;
//                                    count 0 runs until killed
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/base/sync.h"
#include "plat/registry/registry.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string cmd = argv[1];
    if (cmd == "values" && argc == 5) {
        auto key = plat::RegKey::create(plat::Hive::CurrentUser, argv[2]);
        if (!key) return 3;
        plat::NamedEvent go("RegTestGo", true);
        std::puts("ready");
        std::fflush(stdout);
        if (!go.wait(60000)) return 5;
        int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i)
            if (!key->setDword(std::string(argv[3]) + std::to_string(i), static_cast<uint32_t>(i))) return 4;
        return 0;
    }
    if (cmd == "blob" && argc == 6) {
        auto key = plat::RegKey::create(plat::Hive::CurrentUser, argv[2]);
        if (!key) return 3;
        size_t size = std::strtoul(argv[4], nullptr, 10);
        long count = std::atol(argv[5]);
        for (long i = 0; count == 0 || i < count; ++i) {
            if (!key->setBinary(argv[3], plat::RegBytes(size, static_cast<uint8_t>(i & 0xFF)))) return 4;
            if (i == 0) {
                std::puts("ready");
                std::fflush(stdout);
            }
        }
        return 0;
    }
    return 2;
}
