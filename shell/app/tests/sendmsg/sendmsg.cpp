// A second process that sends one message to a window of another process and prints the
// answer ("failed" when the send did not arrive):
//   ndx_test_sendmsg <handle> <message> <wparam> <lparam>
#include <cstdio>
#include <cstdlib>

#include "plat/ui/loop.h"
#include "plat/ui/window.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    plat::initUi(argc, argv);
    const auto handle = static_cast<plat::WindowHandle>(std::strtoull(argv[1], nullptr, 0));
    const auto msg = static_cast<plat::MessageId>(std::strtoul(argv[2], nullptr, 0));
    const auto w = static_cast<plat::WParam>(std::strtoull(argv[3], nullptr, 0));
    const auto l = static_cast<plat::LParam>(std::strtoll(argv[4], nullptr, 0));
    plat::LResult r = 0;
    plat::SendOptions options;
    options.timeoutMs = 60000;
    if (!plat::sendMessageTimeout(handle, msg, w, l, &r, options)) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(r));
    return 0;
}
