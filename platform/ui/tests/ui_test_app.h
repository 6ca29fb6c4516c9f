#pragma once
// One application object per test process, made before the first test.
#include <gtest/gtest.h>

#include "plat/ui/loop.h"
#include "ndx_ui.h"

namespace ui_test {
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ndx::test::ensureUi();
    }
};
inline const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);
} // namespace ui_test
