/*
 * Gives the dialog tests a running UI, a dialog that writes down the messages its controls send,
 * and scripted replies to boxes that would otherwise wait for a user. A test installs its answers,
 * queues its steps, then enters the modal loop, which runs them one at a time. Messages pass
 * through the dialog's handlers into one list of notes in order of arrival, and tests filter that
 * list by message and code. Steps must be queued before the loop starts, since a modal call blocks
 * until it ends.
 */
#pragma once
// Shared pieces of the dialog kit's tests: the application object, a dialog that records
// what its controls tell it, and an answer source with canned answers.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "plat/dialog.h"
#include "ndx_ui.h"

namespace dlgtest {

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ndx::test::ensureUi();
    }
};
// An inline variable is one object across all test files that include this header, so the
// environment is registered once. GoogleTest takes ownership of it.
inline const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// One record for all message kinds. Fields that a message does not fill keep their defaults: from
// stays 0 for WM_NOTIFY, and id stays 0 for scroll messages.
struct Note {
    plat::MessageId msg = 0;
    int id = 0;
    int code = 0;
    int pos = 0;                 // scroll position
    plat::LParam from = 0;       // WM_COMMAND/scroll: the control's handle
    plat::NMLISTVIEW lv;
    plat::NMUPDOWN ud;
    int tvAction = 0;
    plat::TreeItem tvNew = 0;
    int64_t tvNewData = 0;
};

class RecordingDialog : public plat::Dialog {
public:
    explicit RecordingDialog(plat::DialogTemplate t) : Dialog(std::move(t)) {
        using namespace plat;
        onMessage(WM_NOTIFY, [this](WParam, LParam l) -> LResult {
            auto* h = reinterpret_cast<NMHDR*>(l);
            Note n;
            n.msg = WM_NOTIFY;
            n.id = static_cast<int>(h->idFrom);
            n.code = h->code;
            // The header is the first part of a larger structure, and the code tells which one, so
            // each cast must stay behind its test. The contents are copied because the pointer
            // belongs to the sender.
            if (h->code == LVN_ITEMCHANGED || h->code == LVN_COLUMNCLICK) n.lv = *reinterpret_cast<NMLISTVIEW*>(h);
            if (h->code == UDN_DELTAPOS) n.ud = *reinterpret_cast<NMUPDOWN*>(h);
            if (h->code == TVN_SELCHANGED || h->code == TVN_ITEMEXPANDING) {
                auto* t = reinterpret_cast<NMTREEVIEW*>(h);
                n.tvAction = t->action;
                n.tvNew = t->itemNew.hItem;
                n.tvNewData = t->itemNew.lParam;
            }
            // Paint notices are left out of the list but still reach the hook, whose result is the
            // reply to the control.
            if (h->code != NM_CUSTOMDRAW) notes.push_back(n);
            return onNotify ? onNotify(h) : 0;
        });
        onMessage(WM_COMMAND, [this](WParam w, LParam l) -> LResult {
            Note n;
            n.msg = WM_COMMAND;
            n.id = loWord(w);
            n.code = hiWord(w);
            n.from = l;
            notes.push_back(n);
            return 0;
        });
        for (MessageId m : {WM_HSCROLL, WM_VSCROLL})
            onMessage(m, [this, m](WParam w, LParam l) -> LResult {
                Note n;
                n.msg = m;
                n.code = loWord(w);
                n.pos = hiWordSigned(w);
                n.from = l;
                notes.push_back(n);
                return 0;
            });
    }
    std::vector<Note> notes;
    std::function<plat::LResult(plat::NMHDR*)> onNotify;

    // Returns copies, so a result stays valid while further notes arrive.
    std::vector<Note> of(plat::MessageId msg, int code) const {
        std::vector<Note> out;
        for (const Note& n : notes)
            if (n.msg == msg && n.code == code) out.push_back(n);
        return out;
    }
};

// Canned answers; records what was asked and on which thread.
class CannedAnswers : public plat::AnswerSource {
public:
    std::deque<int> boxes;
    std::vector<std::string> boxTexts;
    std::vector<bool> boxOnMain;
    std::deque<std::vector<std::string>> files;
    std::vector<plat::FileRequest> fileRequests;
    std::deque<std::string> folders;
    std::deque<int64_t> colors;
    std::deque<int> menus;

    std::optional<int> messageBox(std::string_view text, std::string_view, uint32_t) override {
        boxTexts.emplace_back(text);
        boxOnMain.push_back(plat::isMainThread());
        // With nothing queued, each kind of question has a fixed reply; here it is OK.
        if (boxes.empty()) return plat::IDOK;
        const int r = boxes.front();
        boxes.pop_front();
        return r;
    }
    std::optional<std::vector<std::string>> fileDialog(const plat::FileRequest& r) override {
        fileRequests.push_back(r);
        if (files.empty()) return std::vector<std::string>{};
        auto f = files.front();
        files.pop_front();
        return f;
    }
    std::optional<std::string> folder(std::string_view, std::string_view) override {
        if (folders.empty()) return std::string();
        auto f = folders.front();
        folders.pop_front();
        return f;
    }
    std::optional<int64_t> color(plat::Color, std::array<plat::Color, 16>& custom) override {
        // Written even when the reply is -1, so a caller can see custom colours change without a
        // colour being chosen.
        custom[3] = plat::rgb(1, 2, 3);
        if (colors.empty()) return -1;
        auto c = colors.front();
        colors.pop_front();
        return c;
    }
    std::optional<int> menu(const plat::MenuRequest&) override {
        if (menus.empty()) return 0;
        const int m = menus.front();
        menus.pop_front();
        return m;
    }
};

// Installs a source for one test.
struct ScopedAnswers {
    explicit ScopedAnswers(plat::AnswerSource* s) { plat::setAnswerSource(s); }
    // Resets to no source rather than to an earlier one, so these scopes do not nest.
    ~ScopedAnswers() { plat::setAnswerSource(nullptr); }
};

// Runs steps one after another on the main loop (each posted after the previous ran), so
// a test can act inside a modal loop.
inline void runQueued(std::shared_ptr<std::deque<std::function<void()>>> q) {
    // Each posted task shares ownership of the queue, which therefore outlives runSteps.
    plat::postMainTask([q] {
        if (q->empty()) return;
        // Taken off the queue before it runs. The next step is posted after f() returns, so a step
        // that blocks holds back the rest.
        auto f = std::move(q->front());
        q->pop_front();
        f();
        runQueued(q);
    });
}
inline void runSteps(std::vector<std::function<void()>> steps) {
    runQueued(std::make_shared<std::deque<std::function<void()>>>(steps.begin(), steps.end()));
}

} // namespace dlgtest
