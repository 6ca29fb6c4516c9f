/*
 * Lets a test play the host of a plug-in. PluginDriver turns typed calls into dispatch calls by
 * number, and InitPlugin and ConfigPlugin pass the plug-in a TestServices to call back into. Those
 * callbacks read and write the values file, take queued answers, or leave log and refresh entries
 * that the test reads afterwards. One mutex guards the file access, the queues and the records,
 * since refreshes may arrive on other threads. FeedServer serves a folder over loopback HTTP, and
 * its ok() has to be checked before its addresses are used.
 */
#pragma once
// The test host of the feed plug-ins: a services object over a Vars.xml value table, a
// driver that loads a plug-in library by path and calls it by dispatch ids, and the
// loopback feed server.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "ndx_test.h"
#include "ndxplugin/plugin.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/com.h"
#include "plat/xml/dom.h"
#include "store/pluginvars.h"

namespace feedtest {

using ndx::INDXServices;
using plat::HResult;
using plat::S_OK;
using plat::VariantBool;

// The host's services: the value table lives in Vars.xml and every call starts from the
// file; user-interface calls are recorded and answered from queues.
class TestServices final : public plat::AutoObject<TestServices, INDXServices> {
public:
    explicit TestServices(std::string varsPath) : vars_(std::move(varsPath)) {}

    // Answers S_OK for a missing name too and leaves *v as the caller set it, as the contract
    // asks. With duplicate names the first entry wins.
    HResult GetValue(const std::string& n, std::string* v) override {
        std::lock_guard<std::mutex> h(m_);
        for (auto& [name, value] : load())
            if (name == n) { *v = value; return S_OK; }
        return S_OK;
    }
    HResult SetValue(const std::string& n, const std::string& v) override {
        // The lock spans load, change and save, so two threads setting different names cannot
        // overwrite each other's change.
        std::lock_guard<std::mutex> h(m_);
        auto t = load();
        bool found = false;
        for (auto& e : t)
            if (e.first == n) { e.second = v; found = true; break; }
        if (!found) t.emplace_back(n, v);
        save(t);
        log_.push_back("SetValue " + n + "=" + v);
        return S_OK;
    }
    HResult DeleteValue(const std::string& n) override {
        std::lock_guard<std::mutex> h(m_);
        auto t = load();
        // Scans from the end and removes one entry at most, so of two entries with the same name
        // the later one goes. A missing name still rewrites the file and is logged.
        for (size_t i = t.size(); i-- > 0;)
            if (t[i].first == n) { t.erase(t.begin() + static_cast<std::ptrdiff_t>(i)); break; }
        save(t);
        log_.push_back("DeleteValue " + n);
        return S_OK;
    }
    HResult ClearAllValues() override {
        std::lock_guard<std::mutex> h(m_);
        save({});
        return S_OK;
    }
    HResult RunView(const std::string&) override { return S_OK; }
    HResult ShowEdit(const std::string& title, std::string* value, int32_t* ret) override {
        std::lock_guard<std::mutex> h(m_);
        log_.push_back("ShowEdit " + title + "|" + *value);
        // With no queued answer the edit returns 0 and the caller's text stays as it was; a queued
        // answer replaces the text and returns 1.
        if (edits_.empty()) { *ret = 0; return S_OK; }
        *value = edits_.front();
        edits_.pop_front();
        *ret = 1;
        return S_OK;
    }
    HResult ShowList(const std::string& title, const std::string& strings, int32_t* ret) override {
        std::lock_guard<std::mutex> h(m_);
        // Logged before *ret is overwritten, so the entry keeps the row the plug-in asked to
        // preselect: title T, strings a and row 2 give "ShowList T|a|2".
        log_.push_back("ShowList " + title + "|" + strings + "|" + std::to_string(*ret));
        if (lists_.empty()) { *ret = -1; return S_OK; }
        *ret = lists_.front();
        lists_.pop_front();
        return S_OK;
    }
    HResult RefreshView(VariantBool b) override {
        std::lock_guard<std::mutex> h(m_);
        log_.push_back(std::string("RefreshView ") + (b ? "1" : "0"));
        return S_OK;
    }
    HResult RefreshMenu() override { return S_OK; }
    HResult OpenWait(const std::string& s) override { return note("OpenWait " + s); }
    HResult CloseWait() override { return note("CloseWait"); }
    // Answers 1 at once and logs the message text without its title.
    HResult ShowMessage(const std::string&, const std::string& msg, int32_t, int32_t* ret) override {
        *ret = 1;
        return note("ShowMessage " + msg);
    }
    HResult PublishData(int32_t) override { return S_OK; }
    HResult RunWebBrowser(const std::string& url) override { return note("RunWebBrowser " + url); }
    HResult RunVideoPlayer(const std::string&) override { return S_OK; }
    HResult RunMusicPlayer(const std::string&) override { return S_OK; }
    HResult RunPhotosViewer(const std::string&) override { return S_OK; }
    HResult RefreshFeed(const std::string& id) override {
        std::lock_guard<std::mutex> h(m_);
        refreshed_.push_back(id);
        cv_.notify_all();
        return S_OK;
    }

    // Waits until at least n feed refreshes came (false after the limit).
    bool waitRefreshes(size_t n, int limitMs = 60000) {  // a loaded two-core machine keeps it
        std::unique_lock<std::mutex> h(m_);
        return cv_.wait_for(h, std::chrono::milliseconds(limitMs), [&] { return refreshed_.size() >= n; });
    }
    // Returns a copy made under the lock, so the test can walk it while further refreshes are
    // added.
    std::vector<std::string> refreshed() { std::lock_guard<std::mutex> h(m_); return refreshed_; }
    std::vector<std::string> log() { std::lock_guard<std::mutex> h(m_); return log_; }
    void clearLog() { std::lock_guard<std::mutex> h(m_); log_.clear(); }
    // Replaces any answers still queued. After {2, 0} the first ShowList gets 2, the second 0 and
    // later ones -1.
    void answerLists(std::deque<int32_t> a) { std::lock_guard<std::mutex> h(m_); lists_ = std::move(a); }
    void answerEdits(std::deque<std::string> a) { std::lock_guard<std::mutex> h(m_); edits_ = std::move(a); }
    // Goes through SetValue and so leaves a log entry; call clearLog afterwards when only the
    // plug-in's own calls matter.
    void set(const std::string& n, const std::string& v) { SetValue(n, v); }
    // Unlike GetValue, tells a missing name (nullopt) from one stored with an empty value.
    std::optional<std::string> get(const std::string& n) {
        std::lock_guard<std::mutex> h(m_);
        for (auto& [name, value] : load())
            if (name == n) return value;
        return std::nullopt;
    }

private:
    using Table = std::vector<std::pair<std::string, std::string>>;
    // Takes m_ itself, and the mutex is not recursive, so a method already holding it must push to
    // log_ directly.
    HResult note(std::string s) {
        std::lock_guard<std::mutex> h(m_);
        log_.push_back(std::move(s));
        return S_OK;
    }
    // Through the store's reader and writer, as the configuration program and the shell use it.
    Table load() const {
        CPluginVars v;
        v.Load(vars_);
        Table t;
        for (const CPluginVar& x : v) t.emplace_back(x.m_sName, x.m_sValue);
        return t;
    }
    // Writes the whole table in place of the old one. Like load, it takes no lock: the caller
    // holds m_.
    void save(const Table& t) const {
        CPluginVars v;
        for (const auto& [n, value] : t) v.push_back({n, value});
        v.Save(vars_);
    }

    std::string vars_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> refreshed_;
    std::vector<std::string> log_;
    std::deque<int32_t> lists_;
    std::deque<std::string> edits_;
};

// A plug-in library loaded by path and driven by dispatch ids.
class PluginDriver {
public:
    // A failed load or creation is recorded as a test failure but does not stop the test; obj_
    // then stays empty, which operator bool shows.
    explicit PluginDriver(const std::string& path) {
        EXPECT_EQ(plat::loadComLibrary(path, &lib_), S_OK) << path;
        if (lib_) {
            EXPECT_EQ(lib_->createInstance(nullptr, &obj_), S_OK);
        }
    }
    // The object is released while lib_ still holds the library that contains its code.
    ~PluginDriver() { obj_ = nullptr; }
    explicit operator bool() const { return bool(obj_); }
    plat::Dispatch* get() const { return obj_.get(); }
    const plat::Ref<plat::ComLibrary>& library() const { return lib_; }

    // The id must match INDXPlugin's dispatch table. The result is handed back unchecked, so the
    // test decides what a failure means.
    template <class... A>
    HResult call(plat::DispId id, A&&... a) {
        return plat::invokeHelper<plat::Variant>(obj_.get(), id, plat::InvokeKind::Method, nullptr,
                                                 std::forward<A>(a)...);
    }
    template <class R, class... A>
    R ask(plat::DispId id, A&&... a) {
        // Value-initialised, so a call that writes nothing yields 0 along with any recorded
        // failure.
        R r{};
        EXPECT_EQ(plat::invokeHelper<R>(obj_.get(), id, plat::InvokeKind::Method, &r, std::forward<A>(a)...), S_OK);
        return r;
    }

    HResult InitPlugin(int32_t n, const plat::Ref<TestServices>& s) { return call(2, n, plat::DispatchRef(s)); }
    HResult TermPlugin() { return call(3); }
    HResult InitData() { return call(4); }
    int32_t GetDataCount() { return ask<int32_t>(6); }
    // The out value starts as start, so an unwritten value shows.
    std::string GetDataValue(int32_t i, const std::string& name, const std::string& start = "<untouched>") {
        std::string v = start;
        EXPECT_EQ(call(7, i, name, &v), S_OK);
        return v;
    }
    // Automation's true is -1, so the short is compared with 0 and not with 1.
    bool OnKey(int32_t k) { return ask<int16_t>(9, k) != 0; }
    bool OnCommand(const std::string& c) { return ask<int16_t>(10, c) != 0; }
    bool OnSelChanged(int32_t i) { return ask<int16_t>(11, i) != 0; }
    HResult UpdateFeedData(const std::string& id, int32_t stage = 0) { return call(18, id, stage); }
    HResult ClearFeedData(const std::string& id) { return call(19, id); }
    std::string GetFeedValue(const std::string& id, const std::string& name) {
        std::string v = "<untouched>";
        EXPECT_EQ(call(20, id, name, &v), S_OK);
        return v;
    }
    HResult ConfigPlugin(const plat::Ref<TestServices>& s) { return call(21, plat::DispatchRef(s)); }

private:
    plat::Ref<plat::ComLibrary> lib_;
    plat::DispatchRef obj_;
};

// The loopback feed server (feed_server.py) over a root folder.
class FeedServer {
public:
    explicit FeedServer(const std::string& root) {
        plat::ProcessOptions o;
        o.captureStdout = true;
        if (!proc_.start(NDX_PYTHON3, {FEED_TEST_SERVER, "--root", root}, o)) return;
        std::string out;
        bool eof = false;
        // Up to a minute: a busy machine starts the interpreter slowly.
        for (int i = 0; i < 600 && out.find('\n') == std::string::npos && !eof; ++i) out += proc_.readStdout(100, &eof);
        // The number follows the five characters of "PORT ", so "PORT 8123" gives 8123. Any other
        // output leaves port_ at 0 and ok() false.
        if (out.starts_with("PORT ")) port_ = static_cast<int>(plat::leadingInt(out.substr(5)));
    }
    ~FeedServer() { proc_.terminate(500); }
    bool ok() const { return port_ > 0; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }

private:
    plat::Process proc_;
    int port_ = 0;
};

// A private plug-in folder: the library copied beside files of the test's choosing.
inline std::string pluginCopy(const std::string& stagedLibrary, const std::string& folderName) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(ndx::test::home()) / folderName;
    fs::create_directories(dir);
    fs::path lib = dir / fs::path(stagedLibrary).filename();
    // Overwrites a copy left from an earlier call but leaves the folder's other files alone, so a
    // test may place them before or after.
    fs::copy_file(stagedLibrary, lib, fs::copy_options::overwrite_existing);
    return lib.string();
}

} // namespace feedtest
