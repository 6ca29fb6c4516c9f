#pragma once
// What a renderer counts of the samples it rendered.
#include <gst/app/gstappsink.h>

#include <atomic>

#include "plat/base/testclock.h"
#include "plat/media/mediatype.h"

namespace plat {

// A sink presenting on the suite's test clock also tells that clock how far the stream given
// to it has come (plat::ClockPace, a presenter): a test that waits for pictures can keep its
// fast clock from running far ahead of them, on a quiet machine (where the clock could run
// many times faster than the graph decodes) and on a busy one alike. Each sample tells as it
// reaches the sink, before the sink waits for its time or drops it as late: a renderer whose
// pictures come late is still counted, and the clock moves on to the time of the one waiting.
struct SinkStats {
    std::atomic<uint64_t> samples{0};
    std::atomic<RefTime> lastRunning{-1};
    std::atomic<RefTime> lastStream{-1};
    std::atomic<RefTime> firstRunning{-1};
    std::atomic<RefTime> firstStream{-1};

    ClockPace pace{ClockPace::Kind::Presenter};

    SinkStats() = default;
    SinkStats(const SinkStats&) = delete;
    SinkStats& operator=(const SinkStats&) = delete;
    ~SinkStats() {
        if (pad_) {
            gst_pad_remove_probe(pad_, probe_);
            gst_object_unref(pad_);
        }
    }

    // The sink whose input is watched (once, when the renderer is made).
    void watch(GstElement* sink) {
        if (pad_ || !sink) return;
        pad_ = gst_element_get_static_pad(sink, "sink");
        if (pad_) probe_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, &SinkStats::onBuffer, this, nullptr);
    }

    void reset() {
        firstRunning = firstStream = -1;
        pace.idle();
    }
    void stopped() { pace.idle(); }

    void note(GstAppSink*, GstSample* sample, uint64_t count) {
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
        samples += count;
    }

private:
    // On the streaming thread, as a sample reaches the sink.
    static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
        if (!testClockActive()) return GST_PAD_PROBE_OK;
        GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buf || !GST_BUFFER_PTS_IS_VALID(buf)) return GST_PAD_PROBE_OK;
        GstEvent* ev = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
        if (!ev) return GST_PAD_PROBE_OK;
        const GstSegment* seg = nullptr;
        gst_event_parse_segment(ev, &seg);
        const guint64 rt = seg && seg->format == GST_FORMAT_TIME ? gst_segment_to_running_time(seg, GST_FORMAT_TIME, GST_BUFFER_PTS(buf))
                                                                 : GST_CLOCK_TIME_NONE;
        gst_event_unref(ev);
        if (rt != GST_CLOCK_TIME_NONE) static_cast<SinkStats*>(self)->tellPace(GST_ELEMENT(GST_PAD_PARENT(pad)), rt);
        return GST_PAD_PROBE_OK;
    }
    // The test-clock instant this sample is due: the clock's time now, less how long ago (or
    // plus how long ahead, by the pipeline's clock) the sample's running time comes due.
    void tellPace(GstElement* sink, guint64 runningTime) {
        // Only a running sink has a sample due (a paused one holds its first).
        if (!sink || GST_STATE(sink) != GST_STATE_PLAYING) return;
        GstClock* clock = gst_element_get_clock(sink);
        if (!clock) return;
        const GstClockTime now = gst_clock_get_time(clock);
        gst_object_unref(clock);
        const GstClockTime dueAt = gst_element_get_base_time(sink) + runningTime;
        const int64_t aheadMs = (GstClockTimeDiff(dueAt) - GstClockTimeDiff(now)) / GstClockTimeDiff(GST_MSECOND);
        pace.reached(clockMilliseconds() + aheadMs);
    }

    GstPad* pad_ = nullptr;
    gulong probe_ = 0;
};


} // namespace plat
