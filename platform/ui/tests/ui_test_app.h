#pragma once
// One application object per test process, made before the first test.
#include <gtest/gtest.h>

#include "plat/ui/loop.h"

namespace ui_test {
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "plat_ui_tests";
        static char* argv[] = {arg0, nullptr};
        plat::initUi(argc, argv);
    }
};
inline const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);
} // namespace ui_test
