#pragma once
// Ends a muxer's input streams when its graph stops, so the muxer writes what it writes at
// the end of a file (header sizes, index) before the stop goes on.
#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

class StreamFinisher {
public:
    StreamFinisher() = default;
    StreamFinisher(const StreamFinisher&) = delete;
    StreamFinisher& operator=(const StreamFinisher&) = delete;
    ~StreamFinisher() { join(); }

    // The end of the file passes pad; while a stop finishes the file it goes no further,
    // so the graph sees no end of its streams.
    void watch(GstPad* pad) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &StreamFinisher::onEvent, this, nullptr);
    }
    // Before a run: no end seen, none being made.
    void reset() {
        join();
        std::lock_guard lock(m_);
        finished_ = finishing_ = false;
    }
    // A stop begins to finish the file; false when its streams have ended already.
    bool begin() {
        std::lock_guard lock(m_);
        if (finished_) return false;
        finishing_ = true;
        return true;
    }
    // Sends the end of stream into each input head (the references are taken over) and
    // waits for the end of the file, at most 5 s. A stream thread stuck upstream holds an
    // input's stream lock; the stop's state change releases it, so the sending runs apart
    // and is joined later.
    void send(std::vector<GstPad*> heads) {
        join();
        sender_ = std::thread([heads = std::move(heads)] {
            for (GstPad* p : heads) {
                gst_pad_send_event(p, gst_event_new_eos());
                gst_object_unref(p);
            }
        });
        std::unique_lock lock(m_);
        done_.wait_for(lock, std::chrono::seconds(5), [&] { return finished_; });
    }
    void join() {
        if (sender_.joinable()) sender_.join();
    }

private:
    static GstPadProbeReturn onEvent(GstPad*, GstPadProbeInfo* info, gpointer d) {
        auto* self = static_cast<StreamFinisher*>(d);
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
        std::lock_guard lock(self->m_);
        self->finished_ = true;
        self->done_.notify_all();
        return self->finishing_ ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }

    std::mutex m_;
    std::condition_variable done_;
    bool finished_ = false;
    bool finishing_ = false;
    std::thread sender_;
};

} // namespace plat
