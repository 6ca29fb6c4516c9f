#pragma once
// What a renderer counts of the samples it rendered.
#include <gst/app/gstappsink.h>

#include <atomic>

#include "plat/base/testclock.h"
#include "plat/media/mediatype.h"

namespace plat {

// A sink presenting on the suite's test clock also tells that clock how far its presentation
// has come (plat::ClockPace, a presenter): a test that waits for pictures can keep its fast
// clock from running far ahead of them on a busy machine, where every sample would come late
// and be dropped.
struct SinkStats {
    std::atomic<uint64_t> samples{0};
    std::atomic<RefTime> lastRunning{-1};
    std::atomic<RefTime> lastStream{-1};
    std::atomic<RefTime> firstRunning{-1};
    std::atomic<RefTime> firstStream{-1};

    ClockPace pace{ClockPace::Kind::Presenter};

    void reset() {
        firstRunning = firstStream = -1;
        pace.idle();
    }
    void stopped() { pace.idle(); }

    void note(GstAppSink* sink, GstSample* sample, uint64_t count) {
        GstBuffer* buf = gst_sample_get_buffer(sample);
        const GstSegment* seg = gst_sample_get_segment(sample);
        if (buf && seg && GST_BUFFER_PTS_IS_VALID(buf)) {
            guint64 rt = gst_segment_to_running_time(seg, GST_FORMAT_TIME, GST_BUFFER_PTS(buf));
            guint64 st = gst_segment_to_stream_time(seg, GST_FORMAT_TIME, GST_BUFFER_PTS(buf));
            if (rt != GST_CLOCK_TIME_NONE) lastRunning = RefTime(rt / 100);
            if (st != GST_CLOCK_TIME_NONE) lastStream = RefTime(st / 100);
            RefTime none = -1;
            if (rt != GST_CLOCK_TIME_NONE) firstRunning.compare_exchange_strong(none, RefTime(rt / 100));
            none = -1;
            if (st != GST_CLOCK_TIME_NONE) firstStream.compare_exchange_strong(none, RefTime(st / 100));
            if (rt != GST_CLOCK_TIME_NONE && testClockActive()) tellPace(sink, rt);
        }
        samples += count;
    }

private:
    // The test-clock instant this sample was due: the clock's time now, less how long ago
    // (by the pipeline's clock) the sample's running time came due.
    void tellPace(GstAppSink* sink, guint64 runningTime) {
        GstElement* e = GST_ELEMENT(sink);
        GstClock* clock = gst_element_get_clock(e);
        if (!clock) return;
        const GstClockTime now = gst_clock_get_time(clock);
        gst_object_unref(clock);
        const GstClockTime dueAt = gst_element_get_base_time(e) + runningTime;
        const int64_t behindMs = now > dueAt ? int64_t((now - dueAt) / GST_MSECOND) : 0;
        pace.reached(clockMilliseconds() - behindMs);
    }
};


} // namespace plat
