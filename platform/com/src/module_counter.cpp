// Compiled into every library and program that links plat_com (a static part), so each
// has counters of its own.
#include "plat/com/module.h"

namespace plat::detail {

std::atomic<long>& moduleObjects() {
    static std::atomic<long> count{0};
    return count;
}

std::atomic<long>& moduleLocks() {
    static std::atomic<long> count{0};
    return count;
}

} // namespace plat::detail
