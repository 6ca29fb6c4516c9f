#pragma once
// The Qt application of the configuration program's tests, and a dialog to host controls.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include "plat/dialog.h"
#include "plat/ui/loop.h"

namespace conftest {

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "config_tests";
        static char* argv[] = {arg0, nullptr};
        plat::initUi(argc, argv);
    }
};
inline const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// Lets queued work (posted messages, Qt events) run.
inline void pump() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        plat::Message m;
        while (plat::peekMessage(m)) {
            plat::translateMessage(m);
            plat::dispatchMessage(m);
        }
    }
}

}  // namespace conftest
