/*
 * Checks virtual capture hardware along two routes. The analog card is driven through dispatch
 * objects by numeric id, each setting being written with one call and read back with another. The
 * digital tuner is created from a channel table written by the test, and its signal lock is
 * followed on a test clock that moves only when told to, so the lock time is checked to the
 * millisecond without waiting.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "media_fixture.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/media/analog.h"
#include "plat/media/dispatch.h"
#include "plat/media/filters.h"
#include "plat/media/tuner.h"

using namespace plat;
using media_test::MediaFixture;

namespace {

class CaptureDevices : public MediaFixture {
protected:
    void SetUp() override { setInstallFolder(NDX_RESOURCES_DIR); }
};

// Another program drives the card's crossbar, tuner and TV audio by dispatch id.
TEST_F(CaptureDevices, CrossbarTunerAndTvAudioAnswerByDispatchId) {
    // The card knows channels 2 and 5; the tuner calls below use 5. All three dispatch objects act
    // on this one card.
    Ref<Filter> card = createVirtualAnalogCard({2, 5});
    DispatchRef xbar = makeCrossbarDispatch(card), tuner = makeTvTunerDispatch(card), audio = makeTvAudioDispatch(card);
    ASSERT_TRUE(xbar && tuner && audio);
    Ref<Filter> renderer;
    ASSERT_EQ(createFilter(CLSID_NullAudioRenderer, &renderer), S_OK);
    EXPECT_FALSE(makeCrossbarDispatch(renderer)) << "a filter without the face has no such object";

    int32_t outputs = 0, inputs = 0, input = -1, related = -1, type = 0;
    ASSERT_EQ(invokeHelper<Variant>(xbar.get(), 1, InvokeKind::Method, nullptr, &outputs, &inputs), S_OK);
    EXPECT_EQ(outputs, 2);
    EXPECT_EQ(inputs, 5);
    // Asking whether input 4 can go to output 0 answers no with S_FALSE, which is still a success
    // code. Actually routing the same pair, further down, is an error.
    EXPECT_EQ(invokeHelper<Variant>(xbar.get(), 2, InvokeKind::Method, nullptr, 0, 4), S_FALSE);
    ASSERT_EQ(invokeHelper<Variant>(xbar.get(), 3, InvokeKind::Method, nullptr, 0, 2), S_OK);
    ASSERT_EQ(invokeHelper<Variant>(xbar.get(), 4, InvokeKind::Method, nullptr, 0, &input), S_OK);
    EXPECT_EQ(input, 2);
    // The true argument selects the input side, so index 1 is the second input and not the second
    // output.
    ASSERT_EQ(invokeHelper<Variant>(xbar.get(), 5, InvokeKind::Method, nullptr, true, 1, &related, &type), S_OK);
    EXPECT_EQ(type, PhysConn_Video_Composite);
    EXPECT_EQ(invokeHelper<Variant>(xbar.get(), 3, InvokeKind::Method, nullptr, 0, 4), E_INVALIDARG);

    // The value -1 leaves both sub-channels at their default, and it is read back unchanged below.
    ASSERT_EQ(invokeHelper<Variant>(tuner.get(), 1, InvokeKind::Method, nullptr, 5, -1, -1), S_OK);
    int32_t channel = 0, vsub = 0, asub = 0, hz = 0, signal = -1;
    ASSERT_EQ(invokeHelper<Variant>(tuner.get(), 2, InvokeKind::Method, nullptr, &channel, &vsub, &asub), S_OK);
    EXPECT_EQ(channel, 5);
    EXPECT_EQ(vsub, -1);
    ASSERT_EQ(invokeHelper<Variant>(tuner.get(), 13, InvokeKind::Method, nullptr, &hz), S_OK);
    // Channel 5 spans 76 to 82 MHz in the North American plan, and its picture carrier lies 1.25
    // MHz above the lower edge: 77.25 MHz.
    EXPECT_EQ(hz, 77250000);
    ASSERT_EQ(invokeHelper<Variant>(tuner.get(), 8, InvokeKind::Method, nullptr, &signal), S_OK);
    EXPECT_EQ(signal, AMTUNER_SIGNALPRESENT);
    // Type 7 is refused for input 0, while type 1 is taken and read back.
    EXPECT_EQ(invokeHelper<Variant>(tuner.get(), 11, InvokeKind::Method, nullptr, 0, 7), E_INVALIDARG);
    ASSERT_EQ(invokeHelper<Variant>(tuner.get(), 11, InvokeKind::Method, nullptr, 0, 1), S_OK);
    int32_t inputType = -1;
    ASSERT_EQ(invokeHelper<Variant>(tuner.get(), 12, InvokeKind::Method, nullptr, 0, &inputType), S_OK);
    EXPECT_EQ(inputType, 1);

    int32_t mode = 0;
    ASSERT_EQ(invokeHelper<Variant>(audio.get(), 4, InvokeKind::Method, nullptr, TVAUDIO_MODE_LANG_B), S_OK);
    ASSERT_EQ(invokeHelper<Variant>(audio.get(), 3, InvokeKind::Method, nullptr, &mode), S_OK);
    EXPECT_EQ(mode, TVAUDIO_MODE_LANG_B);
    // Names answer too (scripts call by name).
    DispId id = 0;
    ASSERT_EQ(xbar->getIdOfName("Route", &id), S_OK);
    // The same id that the numeric route calls above use.
    EXPECT_EQ(id, 3);
}

// A multiplex with a lock time reports the lock, and delivers, only once the suite's
// clock has passed it since the tune.
TEST_F(CaptureDevices, VirtualTunerLocksAfterItsLockTime) {
    const std::string table = tmpPath("locking.conf");
    {
        std::ofstream f(table);
        f << "[CHANNEL]\n\tDELIVERY_SYSTEM = DVBT\n\tFREQUENCY = 506000000\n\tBANDWIDTH_HZ = 8000000\n"
             "\tLOCK_TIME = 1500\n";
    }
    // Started before the tuner exists, so the tune and the later readings are measured on the same
    // clock.
    ASSERT_TRUE(startTestClock(tmpPath("clock"), 1'700'000'000'000));
    Ref<Filter> tuner = createVirtualTuner(table, 0);
    ASSERT_TRUE(tuner);
    auto dt = queryInterface<DigitalTuner>(tuner);
    TuneRequest req;
    // The request is in kHz and the table in Hz: 506000 times 1000 is the table's 506000000.
    req.frequencyKHz = 506000;
    ASSERT_EQ(dt->tune(req), S_OK);
    SignalStatistics st;
    ASSERT_EQ(dt->signalStatistics(&st), S_OK);
    // Before the lock the signal already counts as present, but it is not locked and its quality
    // is 0.
    EXPECT_TRUE(st.present);
    EXPECT_FALSE(st.locked);
    EXPECT_EQ(st.quality, 0);
    advanceTestClock(1499);
    ASSERT_EQ(dt->signalStatistics(&st), S_OK);
    EXPECT_FALSE(st.locked);
    // 1499 ms after the tune is still too early; one more makes exactly 1500, so the lock comes at
    // the lock time itself and not after it.
    advanceTestClock(1);
    ASSERT_EQ(dt->signalStatistics(&st), S_OK);
    EXPECT_TRUE(st.locked);
    EXPECT_EQ(st.quality, 90);
    // A new tune starts locking again.
    ASSERT_EQ(dt->tune(req), S_OK);
    // The clock has not moved since the second tune, so the time already served by the first does
    // not count.
    ASSERT_EQ(dt->signalStatistics(&st), S_OK);
    EXPECT_FALSE(st.locked);
    ::unsetenv("NDX_TEST_CLOCK");
    std::remove(table.c_str());
}

} // namespace
