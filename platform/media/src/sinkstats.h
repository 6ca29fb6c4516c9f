#pragma once
// What a renderer counts of the samples it rendered.
#include <gst/app/gstappsink.h>

#include <atomic>

#include "plat/media/mediatype.h"

namespace plat {

struct SinkStats {
    std::atomic<uint64_t> samples{0};
    std::atomic<RefTime> lastRunning{-1};
    std::atomic<RefTime> lastStream{-1};
    std::atomic<RefTime> firstRunning{-1};
    std::atomic<RefTime> firstStream{-1};

    void reset() { firstRunning = firstStream = -1; }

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
        }
        (void)sink;
        samples += count;
    }
};


} // namespace plat
