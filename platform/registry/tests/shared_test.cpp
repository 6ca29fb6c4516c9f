// Several processes sharing one hive.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/sync.h"
#include "plat/registry/registry.h"

using namespace plat;

namespace {

const std::string kChild = std::string(NDX_TEST_BIN_DIR) + "/reg_test_child";

std::unique_ptr<Process> startChild(const std::vector<std::string>& args) {
    auto p = std::make_unique<Process>();
    ProcessOptions opt;
    opt.captureStdout = true;
    EXPECT_TRUE(p->start(kChild, args, opt));
    return p;
}

std::string readLine(Process& p) {
    bool eof = false;
    std::string line;
    while (line.find('\n') == std::string::npos && !eof) line += p.readStdout(60000, &eof);
    return line;
}

// True when every byte of a complete blob is the same.
bool uniformBlob(const RegBytes& b, size_t size) {
    if (b.size() != size) return false;
    for (uint8_t c : b)
        if (c != b[0]) return false;
    return true;
}

}  // namespace

TEST(SharedHive, ConcurrentWritersLoseNothing) {
    const char* key = "Software\\Race";
    const int perWriter = 40;
    ASSERT_TRUE(writeRegString(Hive::CurrentUser, key, "", "seen by every writer"));
    // Every writer has read the hive before any writes, so each must take in the others'
    // changes before saving its own.
    NamedEvent go("RegTestGo", true);
    std::vector<std::unique_ptr<Process>> children;
    for (const char* prefix : {"a", "b", "c"})
        children.push_back(startChild({"values", key, prefix, std::to_string(perWriter)}));
    for (auto& c : children) EXPECT_EQ(readLine(*c), "ready\n");
    go.set();
    // Two threads of this process write at the same time.
    std::vector<std::thread> threads;
    for (const char* prefix : {"t", "u"}) {
        threads.emplace_back([=] {
            for (int i = 0; i < perWriter; ++i)
                EXPECT_TRUE(writeRegDword(Hive::CurrentUser, key, prefix + std::to_string(i), static_cast<uint32_t>(i)));
        });
    }
    for (auto& t : threads) t.join();
    for (auto& c : children) {
        ASSERT_TRUE(c->wait(120000));
        EXPECT_EQ(c->exitCode(), 0);
    }

    auto k = RegKey::open(Hive::CurrentUser, key);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->valueNames().size(), 5u * perWriter + 1);
    for (const char* prefix : {"a", "b", "c", "t", "u"})
        for (int i = 0; i < perWriter; ++i)
            EXPECT_EQ(k->getDword(prefix + std::to_string(i)), static_cast<uint32_t>(i)) << prefix << i;
}

TEST(SharedHive, ReadersOnlySeeCompleteStates) {
    const char* key = "Software\\Blobs";
    const size_t size = 32 * 1024;
    auto one = startChild({"blob", key, "One", std::to_string(size), "60"});
    auto two = startChild({"blob", key, "Two", std::to_string(size), "60"});

    int reads = 0, seen = 0;
    auto checkOnce = [&] {
        for (const char* name : {"One", "Two"}) {
            auto v = readRegString(Hive::CurrentUser, key, name);  // wrong type: never a string
            EXPECT_FALSE(v);
            if (auto k = RegKey::open(Hive::CurrentUser, key)) {
                if (auto b = k->getBinary(name)) {
                    ++seen;
                    EXPECT_TRUE(uniformBlob(*b, size)) << name << " read " << reads;
                }
            }
        }
        // The file itself is always whole: header first, last line complete.
        if (auto text = readFile(hiveFilePath(Hive::CurrentUser))) {
            EXPECT_TRUE(text->starts_with("NuvadexRegistry 1\n"));
            EXPECT_TRUE(text->ends_with("\n"));
        }
        ++reads;
    };
    // The hive is read whenever its folder changes (a file written or moved into place),
    // rather than in a loop that would take a processor from the writers.
    const std::string folder = parentPath(hiveFilePath(Hive::CurrentUser));
    ASSERT_TRUE(makeFolders(folder, 0700));
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(),
                                  IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO),
              0);
    checkOnce();
    while (one->running() || two->running()) {
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        alignas(inotify_event) char buf[4096];
        while (::read(watch, buf, sizeof buf) > 0) {
        }
        checkOnce();
    }
    ::close(watch);
    checkOnce();
    ASSERT_TRUE(one->wait(120000));
    ASSERT_TRUE(two->wait(120000));
    EXPECT_EQ(one->exitCode(), 0);
    EXPECT_EQ(two->exitCode(), 0);
    EXPECT_GT(seen, 0);
    auto k = RegKey::open(Hive::CurrentUser, key);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->getBinary("One"), RegBytes(size, 59));
    EXPECT_EQ(k->getBinary("Two"), RegBytes(size, 59));
}

TEST(SharedHive, KilledWriterLeavesTheLastCompleteFile) {
    const char* key = "Software\\Killed";
    ASSERT_TRUE(writeRegString(Hive::CurrentUser, key, "Before", "kept"));
    const size_t size = 1024 * 1024;  // long writes, so the kill most likely lands inside one
    auto child = startChild({"blob", key, "Big", std::to_string(size), "0"});
    ASSERT_EQ(readLine(*child), "ready\n");
    child->terminate(0);
    ASSERT_TRUE(child->wait(60000));

    auto k = RegKey::open(Hive::CurrentUser, key);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->getString("Before"), "kept");
    auto big = k->getBinary("Big");
    ASSERT_TRUE(big);
    EXPECT_TRUE(uniformBlob(*big, size));
    // The dead writer's lock is gone and the file reads cleanly.
    ASSERT_TRUE(k->setString("After", "written"));
    EXPECT_FALSE(fileExists(hiveFilePath(Hive::CurrentUser) + ".damaged"));
    EXPECT_EQ(readRegString(Hive::CurrentUser, key, "After"), "written");
}
