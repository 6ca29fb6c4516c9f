#pragma once
// Driving the configuration program's modal dialogs in the tests: steps run inside the
// modal loops once their dialog is ready (the dialogs' answers are ui_env.h's).
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dialog_steps.h"
#include "ndx_test.h"
#include "plat/base/paths.h"
#include "plat/dialog.h"
#include "plat/ui/loop.h"

namespace conftest {

using namespace feedtest;

// Runs fn on the dialog of that caption once ready(d) holds (two minutes at most).
inline std::function<void()> whenReady(std::string caption, std::function<bool(plat::Dialog*)> ready,
                                       std::function<void(plat::Dialog*)> fn) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto step = std::make_shared<std::function<void()>>();
    *step = [=] {
        plat::Dialog* d = dialogTitled(caption);
        if (d && ready(d)) {
            fn(d);
        } else if (std::chrono::steady_clock::now() < deadline) {
            plat::Event().wait(10);
            plat::postMainTask(*step);
        } else {
            ADD_FAILURE() << "no dialog " << caption;
        }
    };
    return [step] { (*step)(); };
}

// A private install folder holding copies of staged plug-ins below "Plugins".
inline std::string copyPlugin(const std::string& install, const std::string& folder, const std::string& stagedFolder,
                              const std::string& library) {
    namespace fs = std::filesystem;
    const fs::path dst = fs::path(install) / "Plugins" / folder;
    fs::create_directories(dst);
    for (const auto& e : fs::directory_iterator(fs::path(NDX_STAGE_DIR) / "Plugins" / stagedFolder))
        fs::copy(e.path(), dst / e.path().filename(),
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    for (fs::path p = dst; p != fs::path(install); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    return (dst / library).string();
}

}  // namespace conftest
