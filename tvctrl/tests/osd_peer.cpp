// The shell's side of the on-screen bitmap tests, in a process of its own:
//   shm <name> <ms>        writes the 16 x 16 test bitmap (left half white, right half black)
//                          into the named shared block, prints "READY" and holds the block
//                          for <ms> milliseconds.
//   copydata <hwnd> <x> <y> <opacity>
//                          sends the bitmap named "Global\KetTVPVR_Image" at (x, y) to the
//                          window by WM_COPYDATA and prints "RESULT <sent> <result>".
//   send <hwnd> <msg> <wparam> <lparam>
//                          sends the message with the parameters as given (numbers, lparam
//                          may be an address of the other process) and prints
//                          "RESULT <sent> <result>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "osd_block.h"
#include "plat/ui/loop.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"

namespace {

constexpr int kSide = tvtest::kOsdSide;

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 10;
    const std::string mode = argv[1];
    plat::initUi(argc, argv);
    if (mode == "shm" && argc >= 4) {
        std::vector<uint8_t> block = tvtest::OsdBlock();
        plat::SharedMemory mem;
        if (!mem.create(argv[2], block.size())) return 20;
        std::memcpy(mem.data(), block.data(), block.size());
        std::printf("READY\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
        return 0;
    }
    if (mode == "copydata" && argc >= 6) {
        std::vector<uint8_t> rec(104, 0);
        const char name[] = "Global\\KetTVPVR_Image";
        std::memcpy(rec.data(), name, sizeof name);
        int32_t v[5] = {std::atoi(argv[3]), std::atoi(argv[4]), kSide, kSide, std::atoi(argv[5])};
        std::memcpy(rec.data() + 84, v, sizeof v);
        std::vector<uint8_t> block = tvtest::OsdBlock();
        rec.insert(rec.end(), block.begin(), block.end());
        plat::LResult result = -1;
        bool sent = plat::sendCopyData(std::atoi(argv[2]), 0, 0, rec.data(), rec.size(), &result);
        std::printf("RESULT %d %ld\n", sent ? 1 : 0, long(result));
        std::fflush(stdout);
        return 0;
    }
    if (mode == "send" && argc >= 6) {
        plat::LResult result = -1;
        bool sent = plat::sendMessageTimeout(std::atoi(argv[2]), plat::MessageId(std::strtoul(argv[3], nullptr, 0)),
                                             plat::WParam(std::strtoull(argv[4], nullptr, 0)),
                                             plat::LParam(std::strtoll(argv[5], nullptr, 0)), &result);
        std::printf("RESULT %d %ld\n", sent ? 1 : 0, long(result));
        std::fflush(stdout);
        return 0;
    }
    return 11;
}
