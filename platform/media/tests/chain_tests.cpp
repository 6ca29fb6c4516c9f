// Launch-style descriptions built straight into a bin, and the ones left to the parser.
#include "../src/chain.h"
#include "../src/gst_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Bin {
    Bin() {
        plat::ensureGstreamer();
        pipeline = gst_pipeline_new(nullptr);
        gst_object_ref_sink(pipeline);
    }
    ~Bin() {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    GstBin* bin() const { return GST_BIN(pipeline); }
    int children() const { return GST_BIN(pipeline)->numchildren; }
    GstElement* get(const char* name) const {
        GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline), name);
        if (e) gst_object_unref(e);
        return e;
    }
    // Plays until the end of the stream; false on an error or after 10 s.
    bool playsToEnd() const {
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* m = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
        if (m) gst_message_unref(m);
        gst_object_unref(bus);
        return ok;
    }
    GstElement* pipeline;
};

int linkedSrcPads(GstElement* e) {
    int n = 0;
    for (GList* l = e->srcpads; l; l = l->next) n += gst_pad_is_linked(GST_PAD(l->data)) ? 1 : 0;
    return n;
}

TEST(Chains, PlainChainWithPropertiesAndCapsIsBuiltLinkedAndPlays) {
    Bin b;
    ASSERT_TRUE(plat::buildChains(b.bin(), "videotestsrc num-buffers=3 pattern=ball ! "
                                           "video/x-raw,format=I420,width=64,height=48 ! "
                                           "videoconvert name=conv ! fakesink name=\"out\" sync=false"));
    EXPECT_EQ(b.children(), 4);  // the caps became a caps filter
    guint buffers = 0;
    GstElement* src = nullptr;
    for (GList* l = b.bin()->children; l; l = l->next)
        if (g_str_has_prefix(GST_OBJECT_NAME(l->data), "videotestsrc")) src = GST_ELEMENT(l->data);
    ASSERT_NE(src, nullptr);
    g_object_get(src, "num-buffers", &buffers, nullptr);
    EXPECT_EQ(buffers, 3u);
    gboolean sync = TRUE;
    g_object_get(b.get("out"), "sync", &sync, nullptr);
    EXPECT_FALSE(sync);
    ASSERT_NE(b.get("conv"), nullptr);
    EXPECT_TRUE(b.playsToEnd());
}

TEST(Chains, ReferencesReachTeeBranchesAndMultiplexerInputs) {
    Bin b;
    ASSERT_TRUE(plat::buildChains(
        b.bin(), "audiotestsrc num-buffers=4 ! tee name=t ! queue ! fakesink sync=false  "
                 "t. ! queue ! audioconvert ! avenc_mp2 ! mpegaudioparse ! mpegpsmux name=mux ! fakesink sync=false  "
                 "t. ! queue ! audioconvert ! avenc_mp2 ! mpegaudioparse ! mux."));
    EXPECT_EQ(linkedSrcPads(b.get("t")), 3);
    int muxInputs = 0;
    for (GList* l = b.get("mux")->sinkpads; l; l = l->next) muxInputs += gst_pad_is_linked(GST_PAD(l->data)) ? 1 : 0;
    EXPECT_EQ(muxInputs, 2);
    EXPECT_TRUE(b.playsToEnd());
}

TEST(Chains, WhatNeedsTheParserLeavesTheBinUntouched) {
    const std::vector<std::string> cases = {
        "nosuchelement0 ! fakesink",                      // unknown element
        "fakesrc nosuchproperty=1 ! fakesink",           // unknown property
        "fakesrc num-buffers=many ! fakesink",           // value of the wrong type
        "fakesrc ! tsdemux ! fakesink",                  // pads that come later
        "fakesrc ! avimux ! fakesink",                   // two kinds of multiplexer input
        "fakesrc ! fakesink name=\"a\\\"b\"",            // escapes
        "fakesrc ! (fakesink)",                          // groups
        "fakesrc ! ! fakesink",                          // a link without an element
        "fakesrc !",                                     // a dangling link
        "! fakesink",                                    // a link from nothing
        "fakesrc ! elsewhere.",                          // a name this description does not make
        "fakesrc ! video/x-raw, width=4 ! fakesink",     // caps split by blanks
        "fakesrc name=taken ! fakesink",                 // a name already in the bin
        "fakesrc name=s ! fakesink  s. ! fakesink",      // one pad linked twice
        "",
    };
    for (const std::string& d : cases) {
        Bin b;
        GstElement* taken = gst_element_factory_make("identity", "taken");
        gst_bin_add(b.bin(), taken);
        EXPECT_FALSE(plat::buildChains(b.bin(), d.c_str())) << d;
        EXPECT_EQ(b.children(), 1) << d;
        EXPECT_EQ(linkedSrcPads(taken), 0) << d;
    }
}

} // namespace
