/*
 * Runs a small graph of a counting source, a transform and a file writer to check what a transform
 * filter passes on, drops and reports. The source's samples are their own positions, so the
 * written file shows which buffers got through and whether each was negated. The transform also
 * notes the start times of the buffers it keeps, which the first test reads after the graph has
 * stopped. The second test makes the transform fail partway and reads the result from the graph's
 * events.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "media_fixture.h"
#include "plat/base/file.h"
#include "plat/media/filters.h"
#include "plat/media/source.h"

using namespace plat;
using media_test::MediaFixture;

namespace {

constexpr int kBuffers = 25;
constexpr uint32_t kFrames = 960;  // 20 ms of 48 kHz mono

// Mono 16-bit samples counting up from 0, kBuffers buffers.
class CountingSource final : public SourceFilter {
public:
    CountingSource() : SourceFilter(guidOf("0A7F3C51-2B6D-4E8A-9C1F-5D3E7B9A1C01"), "Counting Source") {
        addSourcePin("Output", pcmType(48000, 1), kFrames * 2);
    }
    void onStreamStart(Pin*) override { next_ = 0; }
    HResult fillBuffer(Pin*, uint8_t* data, size_t capacity, size_t* size, RefTime* start, RefTime* stop) override {
        // The stream ends after 25 * 960 = 24000 samples, half a second.
        if (next_ >= kBuffers * kFrames) return S_FALSE;
        if (capacity < kFrames * 2) return E_FAIL;
        for (uint32_t i = 0; i < kFrames; ++i) {
            // The mask keeps every value between 0 and 32767, so its negation always fits in 16
            // bits.
            auto v = int16_t((next_ + i) & 0x7FFF);
            std::memcpy(data + 2 * i, &v, 2);
        }
        *size = kFrames * 2;
        *start = RefTime(next_) * kUnitsPerSecond / 48000;
        next_ += kFrames;
        *stop = RefTime(next_) * kUnitsPerSecond / 48000;
        return S_OK;
    }

private:
    uint32_t next_ = 0;
};

// Negates every sample and keeps every other buffer; fails on the buffer failAt when set.
class Negate final : public TransformFilter {
public:
    explicit Negate(int failAt = -1)
        : TransformFilter(guidOf("0A7F3C51-2B6D-4E8A-9C1F-5D3E7B9A1C02"), "Negate",
                          {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}),
          failAt_(failAt) {}
    HResult prepareRun() override {
        // Buffer numbers start from 0 on each run, so failAt and the choice of kept buffers count
        // from that run's first buffer.
        seen_ = 0;
        return TransformFilter::prepareRun();
    }
    // Start times of the kept buffers in order; they are added to and not cleared between runs.
    std::vector<RefTime> starts;

protected:
    HResult outputTypeFor(const MediaType& in, MediaType* out) override {
        if (in.majorType != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
        *out = in;
        return S_OK;
    }
    HResult transform(const uint8_t* in, size_t size, std::vector<uint8_t>* out, RefTime* start, RefTime*) override {
        // Dropped buffers are counted too, so failAt is a position in the input, not in the
        // output; the default of -1 matches no buffer.
        int n = seen_++;
        if (n == failAt_) return hresultOf(0x80040231);
        // Odd-numbered buffers are dropped: of 0 to 24, the thirteen even ones go on.
        if (n % 2) return S_FALSE;
        starts.push_back(*start);
        out->resize(size);
        for (size_t i = 0; i + 1 < size; i += 2) {
            int16_t v;
            std::memcpy(&v, in + i, 2);
            v = int16_t(-v);
            std::memcpy(out->data() + i, &v, 2);
        }
        return S_OK;
    }

private:
    int failAt_;
    int seen_ = 0;
};

class Transform : public MediaFixture {
protected:
    // Builds the graph from source to writer. The order matters: the transform's output type is
    // derived from its input's, so the input has to be connected before the output offers a type
    // to connect with.
    void build(const Ref<Filter>& negate, const std::string& path) {
        source = Ref<Filter>(makeObject<CountingSource>());
        ASSERT_EQ(createFilter(CLSID_FileWriter, &writer), S_OK);
        ASSERT_EQ(queryInterface<FileSinkFilter>(writer)->setFileName(path, nullptr), S_OK);
        ASSERT_EQ(graph->addFilter(source, "Source"), S_OK);
        ASSERT_EQ(graph->addFilter(negate, "Negate"), S_OK);
        ASSERT_EQ(graph->addFilter(writer, "Writer"), S_OK);
        EXPECT_TRUE(negate->findPin("Output")->mediaTypes().empty()) << "no output type before the input connects";
        ASSERT_EQ(graph->connectDirect(source->findPin("Output").get(), negate->findPin("Input").get()), S_OK);
        ASSERT_EQ(negate->findPin("Output")->mediaTypes().size(), 1u);
        ASSERT_EQ(graph->connectDirect(negate->findPin("Output").get(), writer->pins().front().get()), S_OK);
    }
    Ref<FilterGraph> graph = FilterGraph::create();
    Ref<Filter> source, writer;
};

TEST_F(Transform, SamplesAreChangedDroppedAndKeepTheirTimes) {
    auto negate = makeObject<Negate>();
    const std::string path = tmpPath("negated.pcm");
    build(Ref<Filter>(negate), path);
    // Paused first: the sample that fills the pause goes out once, not again on running.
    ASSERT_FALSE(failed(graph->pause()));
    FilterState state{};
    // Waits up to ten seconds for the pause to complete, so that the run starts from a graph
    // already holding its first sample.
    EXPECT_EQ(graph->getState(10000, &state), S_OK);
    ASSERT_FALSE(failed(graph->run()));
    int32_t code = 0;
    ASSERT_EQ(graph->waitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    ASSERT_EQ(graph->stop(), S_OK);
    auto bytes = readFile(path);
    ASSERT_TRUE(bytes);
    // With 25 buffers this gives 13, so the file should have 13 * 960 * 2 = 24960 bytes.
    const size_t kept = (kBuffers + 1) / 2;
    ASSERT_EQ(bytes->size(), kept * kFrames * 2);
    for (size_t b = 0; b < kept; ++b)
        for (uint32_t i = 0; i < kFrames; i += 97) {
            int16_t v;
            std::memcpy(&v, bytes->data() + (b * kFrames + i) * 2, 2);
            // Written buffer b was source buffer 2b: the first sample of b = 1 was 1920 in the
            // source and must read -1920.
            ASSERT_EQ(v, int16_t(-int16_t((2 * b * kFrames + i) & 0x7FFF))) << "buffer " << b << " sample " << i;
        }
    ASSERT_EQ(negate->starts.size(), kept);
    // The second kept buffer is source buffer 2, which starts at sample 1920, or 40 ms; the
    // dropped buffer leaves a gap in the times rather than pulling later ones forward.
    EXPECT_EQ(negate->starts[1], RefTime(2 * kFrames) * kUnitsPerSecond / 48000);
    std::remove(path.c_str());
}

TEST_F(Transform, FailingTransformAbortsTheGraphWithItsResult) {
    // The fifth buffer fails, after buffers 0 and 2 have been passed on and 1 and 3 dropped.
    auto negate = makeObject<Negate>(4);
    const std::string path = tmpPath("failed.pcm");
    build(Ref<Filter>(negate), path);
    ASSERT_FALSE(failed(graph->run()));
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    // Other events are skipped. Completion also ends the loop, so a graph that wrongly plays
    // through fails the check below at once instead of waiting out the 30 seconds.
    while (graph->getEvent(&code, &p1, &p2, 30000) == S_OK && code != EC_ERRORABORT && code != EC_COMPLETE) {
    }
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(HResult(p1), hresultOf(0x80040231)) << "the first abort carries the transform's own result";
    graph->stop();
    std::remove(path.c_str());
}

} // namespace
