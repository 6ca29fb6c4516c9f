#pragma once
// Driving the configuration program's modal dialogs in the tests: answers for message
// boxes and file dialogs, and steps run inside the modal loops once their dialog is ready.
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

// Message boxes answered Yes (or OK), their texts kept; file dialogs answered from a queue
// (an empty answer cancels).
class Answers : public plat::AnswerSource {
public:
    std::vector<std::string> boxes;
    std::deque<std::string> files;
    std::function<void(const std::string&)> onBox;
    int no = 0;  // the next n questions are answered No
    std::optional<int> messageBox(std::string_view text, std::string_view, uint32_t type) override {
        boxes.emplace_back(text);
        if (onBox) onBox(std::string(text));
        if ((type & 0xF) == plat::MB_YESNO) {
            if (no > 0) {
                --no;
                return plat::IDNO;
            }
            return plat::IDYES;
        }
        return plat::IDOK;
    }
    std::optional<std::vector<std::string>> fileDialog(const plat::FileRequest&) override {
        if (files.empty()) return std::vector<std::string>{};
        std::string f = files.front();
        files.pop_front();
        if (f.empty()) return std::vector<std::string>{};
        return std::vector<std::string>{f};
    }
};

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
