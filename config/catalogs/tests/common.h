/*
 * Including this header registers a googletest environment that starts the UI before the first
 * test, unless it is already up, and supplies scripted replies for dialogs. A test queues its
 * replies before triggering a dialog; they are taken from the front. Message texts are recorded
 * for later checks.
 */
#pragma once
// The Qt application of the catalogue tests and an answer source for their dialogs.
#include <gtest/gtest.h>

#include <deque>

#include "plat/dialog.h"
#include "plat/ui/loop.h"

namespace cattest {

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Static because Qt keeps using argc and argv as long as the application lives.
        static int argc = 1;
        static char arg0[] = "config_catalogs_tests";
        static char* argv[] = {arg0, nullptr};
        if (!plat::uiAvailable()) plat::initUi(argc, argv);
    }
};
// Inline gives one registration per program however many sources include this; googletest deletes
// the environment.
inline const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

class Answers : public plat::AnswerSource {
public:
    std::vector<std::string> messages;
    std::deque<int> buttons;   // answers to message boxes; IDOK when none
    std::deque<std::string> folders;
    std::optional<int> messageBox(std::string_view text, std::string_view, uint32_t) override {
        messages.emplace_back(text);
        if (buttons.empty()) return plat::IDOK;
        const int b = buttons.front();
        buttons.pop_front();
        return b;
    }
    std::optional<std::string> folder(std::string_view, std::string_view) override {
        if (folders.empty()) return std::string();
        std::string f = folders.front();
        folders.pop_front();
        return f;
    }
};

}  // namespace cattest
