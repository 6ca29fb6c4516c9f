// On-screen bitmaps handed to what renders the video: the TV control (in the recording
// service's process) through a copy-data record or a named mapping, or the player
// component as a picture object.
#include "app/frameosd.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "app/mainframe.h"
#include "ndxui/uimgr.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"
#include "tvctrl/ztvctrl_ids.h"

namespace {

// A hung renderer costs the shell at most this long per frame; the frame is then dropped.
constexpr int kOsdSendLimitMs = 2000;
// How often pictures the video window missed look for it serving again.
constexpr int kOsdOfferMs = 100;
constexpr plat::DispId kPlayerRenderBitmap = 10;
constexpr plat::DispId kPlayerRenderBitmapEx = 22;

void PutI32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    p[0] = uint8_t(u), p[1] = uint8_t(u >> 8), p[2] = uint8_t(u >> 16), p[3] = uint8_t(u >> 24);
}

void PutU16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }

}  // namespace

COsdBitmapDesc DescribeOsdBitmap(const plat::Image& bitmap, int bitsPerPixel) {
    COsdBitmapDesc d;
    if (bitmap.isNull()) return d;
    d.bmWidth = bitmap.width();
    d.bmHeight = bitmap.height();
    d.bmPlanes = 1;
    d.bmBitsPixel = static_cast<uint16_t>(bitsPerPixel == 24 ? 24 : 32);
    d.bmWidthBytes = static_cast<int32_t>(OsdStride(d));
    return d;
}

size_t OsdStride(const COsdBitmapDesc& d) {
    if (d.bmWidth <= 0) return 0;
    const uint64_t bits = uint64_t(d.bmBitsPixel) * d.bmPlanes * uint64_t(d.bmWidth);
    return static_cast<size_t>(((bits + 31) & ~uint64_t(31)) / 8);
}

size_t OsdPixelBytes(const COsdBitmapDesc& d) { return d.bmHeight <= 0 ? 0 : OsdStride(d) * size_t(d.bmHeight); }

namespace {

// Every pixel of the row is opaque.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
__attribute__((target_clones("avx2", "default")))
#endif
bool OpaqueRow(const plat::Argb* row, int width) {
    plat::Argb all = 0xFFFFFFFFu;
    for (int x = 0; x < width; ++x) all &= row[x];
    return (all >> 24) == 0xFF;
}

// The picture's rows as d has them, written where they go (OsdPixelBytes(d) bytes). A
// 32-bit picture that d describes has its opaque rows copied as they are stored (a stored
// opaque pixel is its B, G, R, A bytes); from the first row with alpha on, and for other
// depths, the rows are converted (straight alpha), as many as fit, the rest zero.
void WriteOsdPixels(const plat::Image& bitmap, const COsdBitmapDesc& d, uint8_t* out) {
    static_assert(std::endian::native == std::endian::little);
    const size_t n = OsdPixelBytes(d);
    if (!n) return;
    const size_t stride = OsdStride(d);
    int y = 0;
    if (d.bmBitsPixel == 32 && d.bmPlanes == 1 && bitmap.width() == d.bmWidth && bitmap.height() == d.bmHeight) {
        for (; y < d.bmHeight; ++y) {
            const plat::Argb* row = bitmap.premultipliedRow(y);
            if (!OpaqueRow(row, d.bmWidth)) break;
            std::memcpy(out + size_t(y) * stride, row, size_t(d.bmWidth) * 4);
        }
        if (y == d.bmHeight) return;
    }
    const std::vector<uint8_t> bits = bitmap.toBits(d.bmBitsPixel);
    const size_t from = size_t(y) * stride, have = std::min(bits.size(), n);
    if (have > from) std::memcpy(out + from, bits.data() + from, have - from);
    std::memset(out + std::max(have, from), 0, n - std::max(have, from));
}

}  // namespace

std::vector<uint8_t> OsdPixels(const plat::Image& bitmap, const COsdBitmapDesc& d) {
    if (bitmap.isNull()) return {};
    std::vector<uint8_t> bits(OsdPixelBytes(d));
    WriteOsdPixels(bitmap, d, bits.data());
    return bits;
}

void WriteOsdHeader(uint8_t* out, const COsdBitmapDesc& d) {
    PutI32(out, d.bmType);
    PutI32(out + 4, d.bmWidth);
    PutI32(out + 8, d.bmHeight);
    PutI32(out + 12, d.bmWidthBytes);
    PutU16(out + 16, d.bmPlanes);
    PutU16(out + 18, d.bmBitsPixel);
}

std::vector<uint8_t> MakeOsdBlock(const COsdBitmapDesc& d, const uint8_t* pixels) {
    const size_t n = OsdPixelBytes(d);
    std::vector<uint8_t> block(kOsdHeaderBytes + n);
    WriteOsdHeader(block.data(), d);
    if (n && pixels) std::memcpy(block.data() + kOsdHeaderBytes, pixels, n);
    return block;
}

namespace {

// The record's fixed part (its 124 bytes); false when the name does not fit.
bool WriteOsdCopyHeader(uint8_t* rec, std::string_view name, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t trans, const COsdBitmapDesc& d) {
    if (name.size() >= kOsdNameBytes || name.find('\0') != std::string_view::npos) return false;
    std::memset(rec, 0, kOsdRecordPixels);
    std::memcpy(rec, name.data(), name.size());
    PutI32(&rec[offsetof(_COsdCopyData, x)], x);
    PutI32(&rec[offsetof(_COsdCopyData, y)], y);
    PutI32(&rec[offsetof(_COsdCopyData, w)], w);
    PutI32(&rec[offsetof(_COsdCopyData, h)], h);
    PutI32(&rec[offsetof(_COsdCopyData, nTrans)], trans);
    WriteOsdHeader(&rec[kOsdRecordHeader], d);
    return true;
}

}  // namespace

std::vector<uint8_t> MakeOsdCopyData(std::string_view name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t trans,
                                     const COsdBitmapDesc& d, const uint8_t* pixels) {
    const size_t n = OsdPixelBytes(d);
    std::vector<uint8_t> rec(kOsdRecordPixels + n, 0);
    if (!WriteOsdCopyHeader(rec.data(), name, x, y, w, h, trans, d)) return {};
    if (n && pixels) std::memcpy(&rec[kOsdRecordPixels], pixels, n);
    return rec;
}

namespace {

// The newest frame the view's remote child published; 0 when it is not one of them.
uint64_t VideoSequence(CTVView& tv, plat::WindowHandle video) {
    plat::Window* view = tv.GetWindow();
    if (!view || video == plat::kNoWindow) return 0;
    for (const plat::Window::RemoteChildInfo& kid : view->remoteChildren())
        if (kid.child == video) return kid.sequence;
    return 0;
}

// The record to the video window, waiting at most the hand-off's limit.
bool DeliverOsd(CMainFrame& frame, CTVView& tv, plat::WindowHandle video, const std::string& name, const uint8_t* rec,
                size_t size) {
    plat::SendOptions o;
    o.timeoutMs = kOsdSendLimitMs;
    if (!plat::sendCopyData(video, frame.handle(), 0, rec, size, nullptr, nullptr, o)) {
        // One line for a video window that stops answering, not one a frame.
        if (!tv.m_bOsdSendLogged) {
            tv.m_bOsdSendLogged = true;
            tv.LogFault("on-screen bitmap \"" + name + "\" not delivered: the video window did not take it in time");
        }
        return false;
    }
    tv.m_bOsdSendLogged = false;
    return true;
}

}  // namespace

bool CMainFrame::SendOSDBitmap(const std::string& name, const plat::DispatchRef& ctrl, const plat::Image& bitmap,
                               int x, int y, int w, int h, int trans) {
    (void)ctrl;  // the record goes to the video window, not through the control
    if (name.size() >= kOsdNameBytes) {
        LogMessage(plat::strprintf("On-screen bitmap refused: its name is %zu bytes long (at most 83)", name.size()));
        return false;
    }
    if (!m_pTVView) return false;
    // This picture replaces any of the name still waiting.
    ForgetOSDBitmap(name);
    const plat::WindowHandle video = m_pTVView->VideoWindow();
    if (video == plat::kNoWindow && !m_pTVView->m_pTVCtrl) return false;  // no control, no video window to come
    // The picture's rows are written once, straight into the record (left uninitialised
    // first: every byte of it is written).
    const COsdBitmapDesc d = DescribeOsdBitmap(bitmap);
    const size_t size = kOsdRecordPixels + OsdPixelBytes(d);
    auto rec = std::make_unique_for_overwrite<uint8_t[]>(size);
    if (!WriteOsdCopyHeader(rec.get(), name, x, y, w, h, trans, d)) return false;
    WriteOsdPixels(bitmap, d, rec.get() + kOsdRecordPixels);
    if (video != plat::kNoWindow && DeliverOsd(*this, *m_pTVView, video, name, rec.get(), size)) return true;
    // Kept for when the window serves (the send served this thread's messages: a picture of
    // the name may have come meanwhile, and that one is newer).
    if (std::none_of(m_arOsdUndelivered.begin(), m_arOsdUndelivered.end(),
                     [&](const COsdUndelivered& u) { return u.name == name; })) {
        m_arOsdUndelivered.push_back({name, std::move(rec), size, video, VideoSequence(*m_pTVView, video)});
        if (exists()) setTimer(kTimerOsdOffer, kOsdOfferMs);
    }
    return false;
}

void CMainFrame::ForgetOSDBitmap(const std::string& name) {
    std::erase_if(m_arOsdUndelivered, [&](const COsdUndelivered& u) { return u.name == name; });
}

void CMainFrame::ForgetOSDBitmaps() { m_arOsdUndelivered.clear(); }

void CMainFrame::OfferUndeliveredOSDBitmaps() {
    if (m_bOsdOffering) return;
    m_bOsdOffering = true;
    CTVView* tv = m_pTVView.get();
    const plat::WindowHandle video = tv ? tv->VideoWindow() : plat::kNoWindow;
    if (video == plat::kNoWindow && !(tv && tv->m_pTVCtrl)) m_arOsdUndelivered.clear();  // none to wait for
    if (video != plat::kNoWindow) {
        // One at a time, the list looked at anew after each send (the send serves this
        // thread's messages, which may forget or replace pictures); a picture missed again
        // ends the round, so a window that hangs once more costs one wait.
        for (;;) {
            const uint64_t sequence = VideoSequence(*tv, video);
            const auto it = std::find_if(m_arOsdUndelivered.begin(), m_arOsdUndelivered.end(),
                                         [&](const COsdUndelivered& u) { return u.video != video || sequence > u.sequence; });
            if (it == m_arOsdUndelivered.end()) break;
            COsdUndelivered offer = std::move(*it);
            m_arOsdUndelivered.erase(it);
            if (DeliverOsd(*this, *tv, video, offer.name, offer.record.get(), offer.size)) continue;
            if (std::none_of(m_arOsdUndelivered.begin(), m_arOsdUndelivered.end(),
                             [&](const COsdUndelivered& u) { return u.name == offer.name; })) {
                offer.video = video;
                offer.sequence = VideoSequence(*tv, video);
                m_arOsdUndelivered.push_back(std::move(offer));
            }
            break;
        }
    }
    if (m_arOsdUndelivered.empty() && exists()) killTimer(kTimerOsdOffer);
    m_bOsdOffering = false;
}

plat::HResult CMainFrame::RenderOSDBitmap(const std::string& name, const plat::DispatchRef& ctrl,
                                          const plat::Image& bitmap, int x, int y, int w, int h, int trans) {
    if (name.size() >= kOsdNameBytes) {
        LogMessage(plat::strprintf("On-screen bitmap refused: its name is %zu bytes long (at most 83)", name.size()));
        return plat::E_INVALIDARG;
    }
    const COsdBitmapDesc d = DescribeOsdBitmap(bitmap);
    const size_t pixelBytes = bitmap.isNull() ? 0 : OsdPixelBytes(d);
    const auto len = static_cast<int32_t>(kOsdHeaderBytes + pixelBytes);
    if (ctrl) {
        // The mapping lives for this one call: made, filled (the rows written straight into
        // it), read by the control while it answers, gone when closed. Only the user's own
        // processes can open it.
        plat::SharedMemory mem;
        if (!mem.create(name, size_t(len))) return plat::S_FALSE;
        auto* at = static_cast<uint8_t*>(mem.data());
        WriteOsdHeader(at, d);
        if (pixelBytes) WriteOsdPixels(bitmap, d, at + kOsdHeaderBytes);
        const int savedLimit = plat::callTimeout();
        plat::setCallTimeout(kOsdSendLimitMs);
        const plat::HResult hr = plat::invokeHelper(ctrl.get(), ztvctrl_id::kRenderBitmap, plat::InvokeKind::Method,
                                                    static_cast<plat::Variant*>(nullptr), name, len, int32_t(x),
                                                    int32_t(y), int32_t(w), int32_t(h), int32_t(trans));
        plat::setCallTimeout(savedLimit);
        mem.close();
        if (plat::failed(hr)) LogMessage(plat::strprintf("On-screen bitmap \"%s\": RenderBitmap failed (0x%08X)",
                                                         name.c_str(), unsigned(hr)));
        return hr;
    }
    // The player takes a picture holding its own copy of the bitmap.
    if (!m_player) return plat::E_POINTER;
    const std::vector<uint8_t> pixels = OsdPixels(bitmap, d);
    plat::Image copy = bitmap.isNull()
                           ? plat::Image()
                           : plat::Image::fromBits(d.bmWidth, d.bmHeight, d.bmBitsPixel, pixels.data(), d.bmWidthBytes);
    plat::DispatchRef picture = plat::makeObject<CNDXPicture>(std::move(copy));
    int16_t answer = 0;
    const plat::HResult hr = plat::invokeHelper(m_player.get(), kPlayerRenderBitmapEx, plat::InvokeKind::Method,
                                                &answer, picture, name, len, int32_t(x), int32_t(y), int32_t(w),
                                                int32_t(h), int32_t(trans));
    if (plat::failed(hr))
        LogMessage(plat::strprintf("On-screen bitmap \"%s\": the player's RenderBitmapEx failed (0x%08X)", name.c_str(),
                                   unsigned(hr)));
    return hr;
}

plat::HResult CMainFrame::ClearOSDBitmap(const std::string& name, const plat::DispatchRef& ctrl) {
    if (ctrl) ForgetOSDBitmap(name);
    const plat::DispatchRef& target = ctrl ? ctrl : m_player;
    if (!target) return plat::E_POINTER;
    const int savedLimit = plat::callTimeout();
    if (ctrl) plat::setCallTimeout(kOsdSendLimitMs);
    int16_t answer = 0;
    const plat::HResult hr =
        ctrl ? plat::invokeHelper(ctrl.get(), ztvctrl_id::kRenderBitmap, plat::InvokeKind::Method,
                                  static_cast<plat::Variant*>(nullptr), name, int32_t(0), int32_t(0), int32_t(0),
                                  int32_t(0), int32_t(0), int32_t(0))
             : plat::invokeHelper(m_player.get(), kPlayerRenderBitmap, plat::InvokeKind::Method, &answer, name,
                                  int32_t(0), int32_t(0), int32_t(0), int32_t(0), int32_t(0), int32_t(0));
    if (ctrl) plat::setCallTimeout(savedLimit);
    return hr;
}
