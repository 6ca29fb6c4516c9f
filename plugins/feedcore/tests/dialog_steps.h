#pragma once
// Driving a plug-in's modal dialog in the tests: the application object, steps run one
// after another inside the modal loop, and lookup of the dialog by its caption.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/base/sync.h"
#include "plat/dialog.h"
#include "plat/ui/loop.h"
#include "ndx_ui.h"

namespace feedtest {

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ndx::test::ensureUi();
    }
};

// The next step is posted before a step runs, so that a step that opens a nested modal
// loop (a dialog's OK that runs another dialog) is followed inside that loop.
inline void runQueued(std::shared_ptr<std::deque<std::function<void()>>> q) {
    plat::postMainTask([q] {
        if (q->empty()) return;
        auto f = std::move(q->front());
        q->pop_front();
        runQueued(q);
        f();
    });
}
inline void runSteps(std::vector<std::function<void()>> steps) {
    runQueued(std::make_shared<std::deque<std::function<void()>>>(steps.begin(), steps.end()));
}

// The dialog of this process with that caption (null when none is open).
inline plat::Dialog* dialogTitled(const std::string& caption) {
    return dynamic_cast<plat::Dialog*>(plat::Window::fromHandle(plat::findWindow("", caption)));
}
// Runs fn with the dialog of that caption once it is open (a nested dialog may appear only
// after its opener's requests ended); gives up when it has not opened within two minutes of
// the step's start, a limit a loaded machine keeps.
inline std::function<void()> whenOpenBy(std::string caption, std::function<void(plat::Dialog*)> fn,
                                        std::chrono::steady_clock::time_point deadline) {
    return [=] {
        if (plat::Dialog* d = dialogTitled(caption)) {
            fn(d);
        } else if (std::chrono::steady_clock::now() < deadline) {
            plat::Event().wait(10);
            plat::postMainTask(whenOpenBy(caption, fn, deadline));
        } else {
            ADD_FAILURE() << "no dialog " << caption;
        }
    };
}
inline std::function<void()> whenOpen(std::string caption, std::function<void(plat::Dialog*)> fn) {
    return [=] { whenOpenBy(caption, fn, std::chrono::steady_clock::now() + std::chrono::minutes(2))(); };
}
inline void click(plat::Dialog* d, int id) {
    ASSERT_TRUE(d);
    auto* b = d->controlAs<plat::Button>(id);
    ASSERT_TRUE(b) << id;
    b->click();
}

// Message boxes answered OK, their texts kept.
class BoxAnswers : public plat::AnswerSource {
public:
    std::vector<std::string> texts;
    std::function<void()> onBox;
    std::optional<int> messageBox(std::string_view text, std::string_view, uint32_t) override {
        texts.emplace_back(text);
        if (onBox) onBox();
        return plat::IDOK;
    }
};
struct ScopedAnswers {
    explicit ScopedAnswers(plat::AnswerSource* s) { plat::setAnswerSource(s); }
    ~ScopedAnswers() { plat::setAnswerSource(nullptr); }
};

} // namespace feedtest
