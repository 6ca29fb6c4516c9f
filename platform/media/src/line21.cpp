// The line 21 caption decoder.
#include "builtin.h"
#include "plat/media/captions.h"

#include "gst_util.h"

#include "plat/gfx/canvas.h"
#include "plat/gfx/font.h"
#include "plat/gfx/image.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

namespace plat {

const Guid CLSID_Line21Decoder = guidOf("6E8D4A20-310C-11D0-B79A-00AA003767A7");

// ---- the byte-pair decoder ----

Cea608Decoder::Cea608Decoder() {
    clear(shown_);
    clear(hidden_);
}

// Bit 7 is chosen so that the byte has an odd number of one bits: 0x14 has two and becomes 0x94,
// 0x20 has one and stays. The incoming bit 7 is dropped first, so feed can test a received byte by
// comparing it with this result.
uint8_t Cea608Decoder::withParity(uint8_t b) {
    b &= 0x7F;
    return std::popcount(unsigned(b)) % 2 ? b : uint8_t(b | 0x80);
}

void Cea608Decoder::clear(Screen& s) {
    for (std::string& r : s) r.assign(kColumns, ' ');
}

void Cea608Decoder::put(char c) {
    Screen& s = target();
    // A full row still takes characters; each further one overwrites the last column.
    if (col_ >= kColumns) col_ = kColumns - 1;
    s[size_t(row_)][size_t(col_)] = c;
    ++col_;
    if (mode_ != Mode::PopOn) changed_ = true;
}

void Cea608Decoder::carriageReturn() {
    if (mode_ != Mode::RollUp) {
        row_ = std::min(row_ + 1, kRows - 1);
        col_ = 0;
        return;
    }
    // The rows of the roll-up window move up one; the base row starts empty.
    int top = std::max(0, row_ - rollRows_ + 1);
    for (int r = top; r < row_; ++r) shown_[size_t(r)] = shown_[size_t(r + 1)];
    // With row_ 14 and three rows, top is 12: row 13 moves to 12 and 14 to 13. Row 11 is blanked
    // because a deeper window used before may have left a line there.
    if (top > 0) shown_[size_t(top - 1)].assign(kColumns, ' ');
    shown_[size_t(row_)].assign(kColumns, ' ');
    col_ = 0;
    changed_ = true;
}

bool Cea608Decoder::feed(uint8_t b1, uint8_t b2) {
    changed_ = false;
    // The pair is dropped whole and lastControl_ keeps its value, so a control code whose first
    // copy was damaged still runs on its repeat.
    if (withParity(b1) != b1 || withParity(b2) != b2) return false;  // a transmission error
    b1 &= 0x7F;
    b2 &= 0x7F;
    if (b1 == 0 && b2 == 0) {
        lastControl_ = 0;
        return false;
    }
    if (b1 >= 0x10 && b1 <= 0x1F) {
        uint16_t code = uint16_t(b1 << 8 | b2);
        // Control codes come twice; the repeat is not a second command.
        if (code == lastControl_) {
            // Forgetting the code makes a third copy a new command: the same carriage return sent
            // four times scrolls twice.
            lastControl_ = 0;
            return false;
        }
        lastControl_ = code;
        // This test follows the bookkeeping above, so a channel 2 code also replaces the
        // remembered one.
        if (b1 & 0x08) return false;  // channel 2
        if ((b1 == 0x14 || b1 == 0x15) && b2 >= 0x20 && b2 <= 0x2F) {
            switch (b2) {
            case 0x20: mode_ = Mode::PopOn; break;                             // resume caption loading
            case 0x21: if (col_ > 0) target()[size_t(row_)][size_t(--col_)] = ' '; changed_ = mode_ != Mode::PopOn; break;
            case 0x25: case 0x26: case 0x27:                                    // roll-up, 2 to 4 rows
                if (mode_ != Mode::RollUp) { clear(shown_); changed_ = true; }
                mode_ = Mode::RollUp;
                rollRows_ = b2 - 0x23;
                row_ = kRows - 1;
                col_ = 0;
                break;
            case 0x29: mode_ = Mode::PaintOn; break;                            // resume direct captioning
            case 0x2C: clear(shown_); changed_ = true; break;                   // erase displayed memory
            case 0x2D: carriageReturn(); break;
            case 0x2E: clear(hidden_); break;                                   // erase non-displayed memory
            case 0x2F: std::swap(shown_, hidden_); changed_ = true; break;      // end of caption
            default: break;
            }
            return changed_;
        }
        if (b2 >= 0x40 && b2 <= 0x7F) {
            // Preamble address: row from the first byte and bit 5 of the second.
            static const int kRowOf[8] = {10, 0, 2, 11, 13, 4, 6, 8};  // 0x10..0x17 (row - 1, even)
            // For 0x14 0x60 the table gives 13 and bit 5 adds one, so the row is 14, counted from
            // zero.
            int row = kRowOf[b1 & 0x07] + ((b2 & 0x20) ? 1 : 0);
            if ((b1 & 0x07) == 0) row = 10;  // 0x10 addresses row 11 only
            if (mode_ == Mode::RollUp) {
                // The base row needs rollRows_ - 1 rows above it: with four rows it cannot be
                // higher than row 3.
                row = std::max(row, rollRows_ - 1);
                if (row != row_) {
                    // The whole displayed screen moves with the base row. From row 14 to row 10
                    // the shift is -4, and rows pushed past the edge are lost.
                    int shift = row - row_;
                    Screen moved;
                    clear(moved);
                    for (int r = 0; r < kRows; ++r)
                        if (r + shift >= 0 && r + shift < kRows) moved[size_t(r + shift)] = shown_[size_t(r)];
                    shown_ = moved;
                    changed_ = true;
                }
            }
            row_ = std::clamp(row, 0, kRows - 1);
            // Bit 4 marks an indent in steps of four columns: 0x56 gives (6 >> 1) * 4 = 12.
            // Without that bit the row starts at column 0.
            col_ = (b2 & 0x10) ? std::min(((b2 & 0x0E) >> 1) * 4, kColumns - 1) : 0;
            return changed_;
        }
        if (b1 == 0x11 && b2 >= 0x30 && b2 <= 0x3F) {  // special characters: shown as a blank
            put(' ');
            return changed_;
        }
        return false;
    }
    lastControl_ = 0;
    // Bytes below 0x20 print nothing, so a zero filling up a pair with one character is skipped.
    for (uint8_t b : {b1, b2})
        if (b >= 0x20) put(char(b));
    return changed_;
}

// Blank rows are left out and the others lose their outer spaces, so the text tells nothing about
// where a caption stands on the picture.
std::string Cea608Decoder::text() const {
    std::string out;
    for (const std::string& r : shown_) {
        size_t a = r.find_first_not_of(' ');
        if (a == std::string::npos) continue;
        size_t b = r.find_last_not_of(' ');
        if (!out.empty()) out += '\n';
        out += r.substr(a, b - a + 1);
    }
    return out;
}

namespace {

constexpr int kWidth = 320, kHeight = 240;

// Caption pairs in, a transparent picture with the captions out (one picture per pair,
// with its times), for a renderer's second stream or a mixer.
class Line21Filter final : public Filter, public Line21Decoder {
public:
    Line21Filter() : Filter(CLSID_Line21Decoder, "Line 21 Decoder") {
        sink_ = gst_element_factory_make("appsink", "in");
        src_ = gst_element_factory_make("appsrc", "out");
        // Giving up here leaves a filter without pins. The bin owns the elements once they are
        // added; sink_ and src_ only point at them.
        if (!sink_ || !src_ || !gst_bin_add(GST_BIN(bin_), sink_) || !gst_bin_add(GST_BIN(bin_), src_)) return;
        // With sync off, pairs are taken as they arrive and not held for the clock; with async
        // off, the sink does not delay the change to paused while waiting for a first sample.
        g_object_set(sink_, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, nullptr);
        GstAppSinkCallbacks cb{};
        cb.new_sample = [](GstAppSink* s, gpointer d) { return static_cast<Line21Filter*>(d)->onSample(s); };
        cb.eos = [](GstAppSink*, gpointer d) {
            gst_app_src_end_of_stream(GST_APP_SRC(static_cast<Line21Filter*>(d)->src_));
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &cb, this, nullptr);
        const MediaType out = videoType(MEDIASUBTYPE_ARGB32, kWidth, kHeight);
        GstCaps* caps = gst_caps_from_string(capsForMediaType(out).value_or("video/x-raw").c_str());
        // The queue limit is four pictures, 320 * 240 * 4 * 4 = 1228800 bytes. The cast matters:
        // the property is 64 bits wide and is passed through variable arguments.
        g_object_set(src_, "format", GST_FORMAT_TIME, "is-live", FALSE, "block", FALSE, "max-bytes",
                     guint64(kWidth * kHeight * 4 * 4), "caps", caps, nullptr);
        gst_caps_unref(caps);
        addInputPin("Input", {MediaType(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair)}, staticPad(sink_, "sink"));
        addOutputPin("Output", {out}, staticPad(src_, "src"));
        // Gives picture_ its size at once, as samples that change nothing are sent out with
        // whatever it holds.
        redraw();
    }
    ~Line21Filter() override {
        // The callbacks hold a bare this pointer, so streaming has to end before the members are
        // destroyed.
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
    }

    HResult putServiceState(int32_t state) override {
        if (state != AM_L21_CCSTATE_Off && state != AM_L21_CCSTATE_On) return E_INVALIDARG;
        std::lock_guard lock(m_);
        // The decoder goes on reading pairs while the service is off, so switching it on shows the
        // current captions. The new picture leaves with the next sample.
        on_ = state == AM_L21_CCSTATE_On;
        redraw();
        return S_OK;
    }
    HResult getServiceState(int32_t* state) override {
        if (!state) return E_POINTER;
        std::lock_guard lock(m_);
        *state = on_ ? AM_L21_CCSTATE_On : AM_L21_CCSTATE_Off;
        return S_OK;
    }
    HResult getCaptionText(std::string* text) override {
        if (!text) return E_POINTER;
        std::lock_guard lock(m_);
        *text = decoder_.text();
        return S_OK;
    }

private:
    // With m_ held: draws the shown rows white on black boxes over a transparent picture.
    void redraw() {
        picture_ = Image(kWidth, kHeight, true);
        if (!on_) return;
        Canvas c(picture_);
        FontSpec spec;
        spec.height = -(kHeight / Cea608Decoder::kRows - 2);
        spec.weight = FW_BOLD;
        c.setFont(Font(spec));
        c.setTextColor(rgb(255, 255, 255));
        c.setBackTransparent(true);
        const int rowH = kHeight / Cea608Decoder::kRows, colW = kWidth / (Cea608Decoder::kColumns + 2);
        const auto& rows = decoder_.shown();
        for (int r = 0; r < Cea608Decoder::kRows; ++r) {
            const std::string& row = rows[size_t(r)];
            size_t a = row.find_first_not_of(' ');
            if (a == std::string::npos) continue;
            size_t b = row.find_last_not_of(' ');
            // The box is one column wider than the text on the right-hand count: columns 0 to 3
            // span colW to 5 * colW, leaving one free column at the left edge of the picture.
            Rect box{int(colW * (a + 1)), rowH * r, int(colW * (b + 2)), rowH * (r + 1)};
            c.fillRectArgb(box, 0xFF000000u);
            c.drawText(row.substr(a, b - a + 1), box, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        }
    }

    GstFlowReturn onSample(GstAppSink* s) {
        GstSample* sample = gst_app_sink_pull_sample(s);
        if (!sample) return GST_FLOW_EOS;
        GstBuffer* in = gst_sample_get_buffer(sample);
        GstBuffer* out = nullptr;
        {
            std::lock_guard lock(m_);
            GstMapInfo map;
            if (in && gst_buffer_map(in, &map, GST_MAP_READ)) {
                bool changed = false;
                // The |= runs feed for every pair; a short-circuiting || would skip pairs after
                // the first change. An odd last byte is ignored, and several pairs in one buffer
                // give one picture of the final state.
                for (size_t i = 0; i + 1 < map.size; i += 2) changed |= decoder_.feed(map.data[i], map.data[i + 1]);
                gst_buffer_unmap(in, &map);
                if (changed) redraw();
            }
            std::vector<uint8_t> bits = picture_.toBits(32);
            out = gst_buffer_new_allocate(nullptr, bits.size(), nullptr);
            if (out) gst_buffer_fill(out, 0, bits.data(), bits.size());
        }
        if (out && in) {
            // The input buffer belongs to the sample, so its times are copied before the unref
            // below.
            GST_BUFFER_PTS(out) = GST_BUFFER_PTS(in);
            GST_BUFFER_DURATION(out) = GST_BUFFER_DURATION(in);
        }
        gst_sample_unref(sample);
        if (!out) return GST_FLOW_ERROR;
        // The lock is released by now, so a wait in the push cannot hold up the control calls.
        GstFlowReturn r = pushWhenRoom(src_, sink_, this, out);
        return r == GST_FLOW_FLUSHING ? GST_FLOW_FLUSHING : GST_FLOW_OK;
    }

    GstElement* sink_ = nullptr;
    GstElement* src_ = nullptr;
    std::mutex m_;
    Cea608Decoder decoder_;
    bool on_ = true;
    Image picture_;
};

} // namespace

void appendCaptionFilters(std::vector<FilterRegistration>& out) {
    // Without both elements the constructor could not build its pins, so the filter is not
    // offered.
    if (!hasElement("appsink") || !hasElement("appsrc")) return;
    FilterRegistration r;
    r.clsid = CLSID_Line21Decoder;
    r.friendlyName = "Line 21 Decoder";
    r.merit = MERIT_NORMAL;
    r.category = CLSID_LegacyAmFilterCategory;
    r.inputTypes = {MediaType(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair)};
    r.outputTypes = {MediaType(MEDIATYPE_Video, MEDIASUBTYPE_ARGB32)};
    r.create = [] { return Ref<Filter>(makeObject<Line21Filter>()); };
    out.push_back(std::move(r));
}

} // namespace plat
