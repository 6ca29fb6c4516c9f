/*
 * Turns a list of equally sized images into one looping GIF with transparency. WriteAnimatedGif
 * first maps all frames to a single shared palette, as its size fixes the header and the code
 * width, and only then builds the output in memory. Each frame's indices go through GifLzwEncode,
 * whose plain byte stream is then cut into GIF's length-prefixed blocks. The file is opened last,
 * so bad input leaves an existing file as it was.
 */
#include "gifwrite.h"

#include <QtCore/QFile>

#include <algorithm>
#include <map>

namespace {

void PutLe16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// The length is passed in because the GIF blocks written with it contain zero bytes.
void Append(std::vector<uint8_t>& out, const char* s, size_t n) { out.insert(out.end(), s, s + n); }

}  // namespace

// Each index must be below 1 << minCodeSize. With size 2 the clear code is 4, the end code 5, the
// first table entry 6, and codes start at 3 bits. Empty input gives just the clear and end codes.
std::vector<uint8_t> GifLzwEncode(const std::vector<uint8_t>& indices, int minCodeSize) {
    const int clear = 1 << minCodeSize, end = clear + 1;
    // The table maps (prefix code, next index) to a code.
    std::map<std::pair<int, int>, int> table;
    int next = end + 1, size = minCodeSize + 1;
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int nbits = 0;
    // Codes are packed from the lowest bit up. At most 7 bits wait from the call before, so with a
    // 12-bit code 19 are in use and 32 suffice.
    const auto put = [&](int code) {
        bits |= static_cast<uint32_t>(code) << nbits;
        nbits += size;
        while (nbits >= 8) {
            out.push_back(static_cast<uint8_t>(bits & 0xFF));
            bits >>= 8;
            nbits -= 8;
        }
    };
    put(clear);
    int w = -1;  // the current string's code; -1 empty
    for (uint8_t i : indices) {
        if (w < 0) {
            w = i;
            continue;
        }
        if (auto it = table.find({w, i}); it != table.end()) {
            w = it->second;
            continue;
        }
        put(w);
        if (next < 4096) {
            table[{w, i}] = next++;
            // The reader's table runs one entry behind, so the width grows only once a code that
            // needs it exists: at 3 bits, after code 8 is assigned and next is 9.
            if (next > (1 << size) && size < 12) ++size;
        } else {
            // The table is full: start again with a clear code.
            put(clear);
            // The clear code went out at the old width, which the reader still expects; only now
            // does the width fall back.
            table.clear();
            next = end + 1;
            size = minCodeSize + 1;
        }
        w = i;
    }
    if (w >= 0) put(w);
    put(end);
    if (nbits > 0) out.push_back(static_cast<uint8_t>(bits & 0xFF));
    return out;
}

bool WriteAnimatedGif(const std::vector<QImage>& frames, int delayCs, const std::string& path) {
    if (frames.empty()) return false;
    const int w = frames[0].width(), h = frames[0].height();
    if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) return false;
    std::vector<uint32_t> palette{0};  // entry 0: clear
    // Entry 0 is left out of this map, so opaque black gets an entry of its own and doesn't turn
    // transparent.
    std::map<uint32_t, int> index;
    std::vector<std::vector<uint8_t>> coded;
    for (const QImage& frame : frames) {
        if (frame.size() != frames[0].size()) return false;
        const QImage img = frame.convertToFormat(QImage::Format_ARGB32);
        std::vector<uint8_t> idx;
        idx.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                if (qAlpha(row[x]) < 128) {
                    idx.push_back(0);
                    continue;
                }
                // Dropping the low three bits of each channel merges close shades, so the 255 free
                // entries last longer.
                const uint32_t key = (uint32_t(qRed(row[x]) & 0xF8) << 16) | (uint32_t(qGreen(row[x]) & 0xF8) << 8) |
                                     uint32_t(qBlue(row[x]) & 0xF8);
                auto it = index.find(key);
                if (it == index.end()) {
                    if (palette.size() < 256) {
                        it = index.emplace(key, static_cast<int>(palette.size())).first;
                        palette.push_back(key);
                    } else {
                        // The palette is full: the nearest colour it holds.
                        const auto dist = [key](uint32_t c) {
                            int d = 0;
                            for (int s = 0; s <= 16; s += 8) {
                                const int a = int((c >> s) & 0xFF) - int((key >> s) & 0xFF);
                                d += a * a;
                            }
                            return d;
                        };
                        // Searching index and not palette means an opaque pixel can't end up on
                        // the clear entry.
                        it = std::min_element(index.begin(), index.end(), [&](const auto& a, const auto& b) {
                            return dist(a.first) < dist(b.first);
                        });
                    }
                }
                idx.push_back(static_cast<uint8_t>(it->second));
            }
        }
        coded.push_back(std::move(idx));
    }
    // Finds the smallest power of two that holds the palette: 5 colours need 3 bits, and the 3
    // spare entries are written as zero.
    int bits = 1;
    while ((1 << bits) < static_cast<int>(palette.size())) ++bits;
    std::vector<uint8_t> out;
    Append(out, "GIF89a", 6);
    PutLe16(out, w);
    PutLe16(out, h);
    out.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));  // a global palette of 2^bits entries
    out.push_back(0);                                      // background: the clear entry
    out.push_back(0);
    for (int i = 0; i < (1 << bits); ++i) {
        const uint32_t c = i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : 0;
        out.push_back(static_cast<uint8_t>(c >> 16));
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
    }
    Append(out, "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // played for ever
    // GIF doesn't allow a code size below 2, even for a palette of two entries.
    const int minCode = std::max(2, bits);
    for (const std::vector<uint8_t>& idx : coded) {
        // Each frame replaces the last one: the area goes back to clear before it is drawn.
        Append(out, "\x21\xF9\x04\x09", 4);
        // GIF counts this delay in hundredths of a second, so 10 is a tenth.
        PutLe16(out, delayCs);
        out.push_back(0);  // the clear entry
        out.push_back(0);
        out.push_back(0x2C);
        PutLe16(out, 0);
        PutLe16(out, 0);
        PutLe16(out, w);
        PutLe16(out, h);
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(minCode));
        const std::vector<uint8_t> lzw = GifLzwEncode(idx, minCode);
        // A block's length is one byte, so 600 bytes become blocks of 255, 255 and 90. The zero
        // after the loop ends the frame's data.
        for (size_t i = 0; i < lzw.size(); i += 255) {
            const size_t n = std::min<size_t>(255, lzw.size() - i);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), lzw.begin() + static_cast<std::ptrdiff_t>(i),
                       lzw.begin() + static_cast<std::ptrdiff_t>(i + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // A short write or a failed flush, as on a full disk, returns false.
    return f.write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size())) ==
               static_cast<qint64>(out.size()) &&
           f.flush();
}
