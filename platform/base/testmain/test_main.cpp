// Test entry: every test process runs under a fresh NDX_HOME of its own, removed at the
// end unless a test failed (kept for inspection).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "ndx_test.h"

namespace ndx::test {
namespace {
std::string g_home;
}
const std::string& home() { return g_home; }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ndx-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) return 2;
    ndx::test::g_home = tmpl;
    setenv("NDX_HOME", tmpl.c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int rc = RUN_ALL_TESTS();
    if (rc == 0 && !std::getenv("NDX_KEEP_HOME")) {
        std::error_code ec;
        std::filesystem::remove_all(tmpl, ec);
    }
    return rc;
}
