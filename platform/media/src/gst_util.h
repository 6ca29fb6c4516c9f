#pragma once
// Small helpers around GStreamer objects for the media layer's sources.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <optional>

#include "plat/media/mediatype.h"

namespace plat {

class Filter;

// Initialises GStreamer once per process; false when it cannot start.
bool ensureGstreamer();

struct GstCapsHolder {
    explicit GstCapsHolder(GstCaps* c) : caps(c) {}
    ~GstCapsHolder() { if (caps) gst_caps_unref(caps); }
    GstCapsHolder(const GstCapsHolder&) = delete;
    GstCapsHolder& operator=(const GstCapsHolder&) = delete;
    GstCaps* caps;
};

template <class T>
struct GstRef {
    explicit GstRef(T* p = nullptr) : ptr(p) {}
    ~GstRef() { if (ptr) gst_object_unref(ptr); }
    GstRef(const GstRef&) = delete;
    GstRef& operator=(const GstRef&) = delete;
    T* get() const { return ptr; }
    T* ptr;
};

// The clock of graphs run while the suite's test clock is active: it moves as that clock
// does, so renderers and writers keep pace with the simulated time.
GstClock* suiteClock();

// The VideoInfo2 block of raw picture caps (videoInfo2ForCaps); nullopt for other caps.
std::optional<VideoInfo2> videoInfo2OfCaps(const GstCaps* caps);

// True when the element factory exists (its plug-in is installed).
bool hasElement(const char* factory);

// The static pad of e by that name, borrowed: the element (and so the pad) lives as long as
// its bin. Null without an element or such a pad.
inline GstPad* staticPad(GstElement* e, const char* name) {
    GstPad* p = e ? gst_element_get_static_pad(e, name) : nullptr;
    if (p) gst_object_unref(p);
    return p;
}

// Puts a plain time segment from 0 (keeping the old one's sequence number) in place of the
// segment event a pad probe holds, so the times that follow are read as running times.
inline void replaceWithPlainSegment(GstPadProbeInfo* info) {
    GstEvent* old = GST_PAD_PROBE_INFO_EVENT(info);
    GstSegment plain;
    gst_segment_init(&plain, GST_FORMAT_TIME);
    GstEvent* replaced = gst_event_new_segment(&plain);
    gst_event_set_seqnum(replaced, gst_event_get_seqnum(old));
    gst_event_unref(old);
    GST_PAD_PROBE_INFO_DATA(info) = replaced;
}

// Hands buf (taken) to an appsrc made with "block" off and a "max-bytes" limit, from the
// streaming thread of appsink, the sink of the same filter whose sample buf was made from,
// waiting while the appsrc's queue is full (downstream is slower or paused). appsrc's own
// blocking push cannot be used there: the graph's sinks change state before its sources, so
// when the graph pauses or stops, appsink's change waits for the lock its streaming thread
// holds while that thread waits for room the paused sinks downstream will never make. Here
// the wait ends when the graph is told to stop or either pad flushes (GST_FLOW_FLUSHING),
// or when a running graph is told to pause (the picture is dropped: GST_FLOW_OK).
GstFlowReturn pushWhenRoom(GstElement* appsrc, GstElement* appsink, const Filter* owner, GstBuffer* buf);

// libav's picture decoders decode straight into the buffers they hand on by default, but
// keep the pictures later ones are predicted from: such a picture is still theirs when it
// leaves, so the decoder's base class copies it into a fresh block every time (a new
// allocation, mapped and faulted in, for each picture). Decoded into the decoder's own
// frames ("direct-rendering=false" in a decoder's description), each picture is copied once
// into a pooled buffer instead, whose memory is reused. decodeIntoOwnFrames has every libav
// picture decoder a decodebin adds decode so.
void decodeIntoOwnFrames(GstElement* decodebin);

// Links each sound pad decoder (a decodebin) adds to target's "sink" while that is still
// free: the first sound stream of what is decoded reaches target; other pads stay unlinked.
void linkSoundPadsTo(GstElement* decoder, GstElement* target);

// The tune of a tuner a sample came from. A tuner opens a tune source once and moves it to
// its next tune with every tune request; its samples carry both. A sample whose tune is no
// longer its tuner's current one was still on its way (in the queues between the tuner and a
// table reader) when the tuner moved to another multiplex: its tables are not the tuned ones.
struct SampleTune {
    uint32_t source = 0;  // 0: not from a tuner
    uint64_t tune = 0;
    int64_t clockMs = -1;  // the suite clock's instant the sample's end stands for (-1: not told)
};
uint32_t openTuneSource();
void closeTuneSource(uint32_t source);
// The source's next tune (the samples produced from now on carry it).
uint64_t nextTune(uint32_t source);
// True when the sample came from an earlier tune than its tuner's current one.
bool tuneSuperseded(const SampleTune& t);
void attachSampleTune(GstBuffer* buf, const SampleTune& t);
SampleTune sampleTuneOf(GstBuffer* buf);

// Hands the bytes of every buffer reaching the sink's input to f (with the tune it came
// from) and drops the buffer there, so the sink never prerolls or blocks: a table reader
// keeps reading while the graph waits in the paused state for renderers that may never get
// a sample (a programme tuned away).
using SinkReader = std::function<void(const uint8_t*, size_t, const SampleTune&)>;
void readAheadOfSink(GstElement* sink, SinkReader f);

// A warning on standard error (GStreamer failures the caller also sees as results).
void mediaWarn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace plat
