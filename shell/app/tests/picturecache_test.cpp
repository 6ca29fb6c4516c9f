/*
 * Tests the picture cache directly and through the frame's image getters, using tiny PNG files
 * written to a temporary folder. The cache tests cover eviction at 200 entries and loading in the
 * background, where a first request comes back empty and a callback announces the result. The
 * frame test compares the private copy a caller may alter with the picture that callers share. A
 * Qt application object is set up before the tests run.
 */
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "app/mainframe.h"
#include "app/picturecache.h"
#include "plat/gfx/color.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        // QGuiApplication keeps referring to argc and argv after its constructor returns, so they
        // are static rather than locals of SetUp.
        static char arg0[] = "frame_picture_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// A picture file in the test's temporary folder.
std::string WritePicture(const std::string& name, plat::Argb colour) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/" + name;
    plat::Image img(3, 2);
    img.fill(colour);
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

TEST(PictureCache, TheEntryPastTheCapacityEvictsTheOldest) {
    const std::string path = WritePicture("pc-evict.png", plat::argb(255, 1, 2, 3));
    CPictureCache cache;
    auto first = cache.Get("pic0", path, false);
    ASSERT_TRUE(first);
    // With pic0 this makes 200 entries, exactly full; pic200 is then the 201st and pushes out pic0
    // alone.
    for (int i = 1; i < 200; ++i) cache.Get("pic" + std::to_string(i), path, false);
    EXPECT_EQ(cache.Size(), 200u);
    EXPECT_TRUE(cache.Contains("pic0"));
    cache.Get("pic200", path, false);
    EXPECT_EQ(cache.Size(), 200u);
    EXPECT_FALSE(cache.Contains("pic0"));
    EXPECT_TRUE(cache.Contains("pic1"));
    EXPECT_EQ(first->width(), 3);  // the evicted picture lives on with its holder
    cache.Release("pic1");
    EXPECT_FALSE(cache.Contains("pic1"));
}

TEST(PictureCache, BackgroundLoadingNotifies) {
    const std::string path = WritePicture("pc-bg.png", plat::argb(255, 9, 8, 7));
    CPictureCache cache;
    std::mutex mu;
    std::condition_variable cv;
    int notices = 0;
    cache.SetNotify([&] {
        std::lock_guard lock(mu);
        ++notices;
        cv.notify_all();
    });
    EXPECT_FALSE(cache.Get("bg", path, true));  // not there yet
    {
        std::unique_lock lock(mu);
        // The predicate also covers a notice that came before the wait began, which would
        // otherwise be missed.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return notices > 0; }));
    }
    bool found = false;
    auto pic = cache.Get("bg", path, true, &found);
    EXPECT_TRUE(found);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->colorAt(0, 0), plat::rgb(9, 8, 7));
    // The callback refers to mu, cv and notices, which are destroyed before cache, so loading is
    // stopped while they still exist.
    EXPECT_TRUE(cache.StopLoading(std::chrono::seconds(20)));
    CPictureCache idle;  // stopping a loader that never ran returns at once
    EXPECT_TRUE(idle.StopLoading(std::chrono::milliseconds(0)));
}

TEST(PictureCache, FrameCopiesAreIndependentAndMissingPicturesLoggedOnce) {
    const std::string path = WritePicture("pc-copy.png", plat::argb(255, 50, 60, 70));
    CMainFrame frame;
    auto copy = frame.GetCachedImage(path);
    ASSERT_TRUE(copy);
    copy->setArgb(0, 0, plat::argb(255, 255, 255, 255));
    auto shared = frame.GetSharedImage(path, false);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->colorAt(0, 0), plat::rgb(50, 60, 70));
    EXPECT_EQ(frame.GetSharedImage(path, false).get(), shared.get());

    // Counted from the present size, so entries already logged don't matter; three failed requests
    // add one.
    const size_t before = frame.m_designLog.size();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(frame.GetCachedImage("images/absent.png"));
    EXPECT_EQ(frame.m_designLog.size(), before + 1);
}

}  // namespace
