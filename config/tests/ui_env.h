#pragma once
// The configuration program's page tests: the Qt application, scripted answers for the
// common dialogs, a dialog to host pages, and a pump for queued work. Including this
// header registers the offscreen application; a test that keeps screenshots (its target
// defines NDX_SCREENSHOT_DIR) runs on a private X server of its own and gets the steps to
// settle and keep its windows instead.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/dialog.h"
#include "plat/ui/loop.h"
#include "ndx_ui.h"

#ifdef NDX_SCREENSHOT_DIR
#include "ndx_xvfb.h"
#endif

namespace conftest {

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ndx::test::ensureUi();
    }
};
#ifndef NDX_SCREENSHOT_DIR
inline const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);
#endif

// The template of a dialog that hosts a page or control.
inline plat::DialogTemplate hostTemplate(std::string caption, int cx, int cy) {
    plat::DialogTemplate t;
    t.caption = std::move(caption);
    t.cx = cx;
    t.cy = cy;
    return t;
}

// Answers for the dialogs a page would show the user. Each kind keeps what was asked and
// answers from its queue in turn, then with its standing answer.
class Answers : public plat::AnswerSource {
public:
    // Message boxes: their texts; then the next buttons; then `question` to a Yes/No
    // question when set, else `button`.
    std::vector<std::string> texts;
    std::deque<int> queue;
    int button = plat::IDOK;
    std::optional<int> question;
    std::function<void(const std::string&)> onBox;  // called with each text as it is shown
    // File dialogs: the requests; then the next paths (an empty one cancels); then
    // `fileAnswer` (none cancels).
    std::vector<plat::FileRequest> fileRequests;
    std::deque<std::string> files;
    std::optional<std::vector<std::string>> fileAnswer;
    // Pop-up menus: the requests; then the next command ids; then `menuChoice` (0 cancels).
    std::vector<plat::MenuRequest> menuRequests;
    std::deque<int> menus;
    int menuChoice = 0;
    // Folder browsers: "title|start folder" of each; then the next folders; then
    // `folderAnswer` (an empty one cancels, none shows the real browser).
    std::vector<std::string> folderRequests;
    std::deque<std::string> folders;
    std::optional<std::string> folderAnswer = std::string();
    // Colour dialogs: none shows the real dialog.
    std::optional<int64_t> colorAnswer;

    std::optional<int> messageBox(std::string_view text, std::string_view, uint32_t type) override {
        texts.emplace_back(text);
        if (onBox) onBox(texts.back());
        if (!queue.empty()) return next(queue);
        if (question && (type & 0xF) == plat::MB_YESNO) return *question;
        return button;
    }
    std::optional<std::vector<std::string>> fileDialog(const plat::FileRequest& request) override {
        fileRequests.push_back(request);
        if (!files.empty()) {
            std::string f = next(files);
            if (f.empty()) return std::vector<std::string>{};
            return std::vector<std::string>{f};
        }
        return fileAnswer ? *fileAnswer : std::vector<std::string>{};
    }
    std::optional<int> menu(const plat::MenuRequest& request) override {
        menuRequests.push_back(request);
        return menus.empty() ? menuChoice : next(menus);
    }
    std::optional<std::string> folder(std::string_view title, std::string_view start) override {
        folderRequests.push_back(std::string(title) + "|" + std::string(start));
        return folders.empty() ? folderAnswer : next(folders);
    }
    std::optional<int64_t> color(plat::Color, std::array<plat::Color, 16>&) override { return colorAnswer; }

private:
    template <class T>
    static T next(std::deque<T>& q) {
        T v = std::move(q.front());
        q.pop_front();
        return v;
    }
};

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

#ifdef NDX_SCREENSHOT_DIR
// Lets the X server map and paint what was shown.
inline void settle() { plat::runUntil([] { return false; }, plat::LoopOptions{{}, 300, 20}); }

// Where a screenshot of that name is kept for review.
inline std::string shotPath(const std::string& name) { return ndx::test::shotPath(NDX_SCREENSHOT_DIR, name); }

// Keeps the screenshot of w's window for review; a blank one fails.
inline void keep(QWidget* w, const std::string& name) {
    const QImage shot = ndx::test::screenShot(w->window());
    EXPECT_GT(ndx::test::distinctColours(shot), 4) << name;
    EXPECT_TRUE(shot.save(QString::fromStdString(shotPath(name)))) << name;
}
#endif

}  // namespace conftest
