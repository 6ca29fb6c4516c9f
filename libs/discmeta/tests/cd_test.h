#pragma once
// CD images for the tests: a bin file of known PCM with its cue sheet, offered as a
// virtual "cd" drive through the device file.
#include <discid/discid.h>

#include <string>
#include <vector>

#include "discmeta_test.h"
#include "plat/media/devices.h"

namespace dmtest {

struct TrackLayout {
    int sectors = 0;
    bool data = false;
};

struct CdImage {
    std::string drive;          // the virtual drive's path
    std::string cue, bin;
    std::vector<int> starts;    // LSN of each track, then the lead-out
    std::vector<bool> audio;
};

// The byte at offset i of the disc image: a pattern that differs between tracks.
inline uint8_t pcmByte(size_t i) { return static_cast<uint8_t>((i * 31 + i / 2352) & 0xFF); }

inline std::string msf(int sector) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", sector / 4500, (sector / 75) % 60, sector % 75);
    return b;
}

// Writes the image; gapBeforeData sectors of silence lie before a data track (the
// session gap of an enhanced CD), counted to the audio track before it.
inline CdImage writeImage(const std::string& dir, const std::vector<TrackLayout>& tracks, int gapBeforeData = 0) {
    CdImage img;
    img.bin = plat::joinPath(dir, "disc.bin");
    img.cue = plat::joinPath(dir, "disc.cue");
    std::string cue = "FILE \"disc.bin\" BINARY\n";
    std::string bin;
    int sector = 0;
    for (size_t t = 0; t < tracks.size(); ++t) {
        if (tracks[t].data) {
            bin.append(static_cast<size_t>(gapBeforeData) * 2352, '\0');
            sector += gapBeforeData;
        }
        char head[64];
        std::snprintf(head, sizeof head, "  TRACK %02zu %s\n", t + 1, tracks[t].data ? "MODE1/2352" : "AUDIO");
        cue += head;
        cue += "    INDEX 01 " + msf(sector) + "\n";
        img.starts.push_back(sector);
        img.audio.push_back(!tracks[t].data);
        const size_t from = bin.size();
        bin.resize(from + static_cast<size_t>(tracks[t].sectors) * 2352);
        for (size_t i = from; i < bin.size(); ++i) bin[i] = static_cast<char>(tracks[t].data ? 0 : pcmByte(i));
        sector += tracks[t].sectors;
    }
    img.starts.push_back(sector);
    img.audio.push_back(img.audio.back());
    EXPECT_TRUE(plat::writeFileAtomic(img.bin, bin));
    EXPECT_TRUE(plat::writeFileAtomic(img.cue, cue));
    return img;
}

// Offers images as virtual drives /dev/vcd0, /dev/vcd1, ... (replacing the device file).
inline void offerDrives(std::vector<CdImage*> images) {
    std::string xml = "<Devices system=\"0\">\n";
    for (size_t i = 0; i < images.size(); ++i) {
        images[i]->drive = "/dev/vcd" + std::to_string(i);
        xml += "  <Device category=\"cd\" name=\"Virtual CD\" path=\"" + images[i]->drive + "\" image=\"" +
               images[i]->cue + "\" />\n";
    }
    xml += "</Devices>\n";
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    EXPECT_TRUE(plat::writeFileAtomic(plat::deviceListPath(), xml));
}

// libdiscid's freedb id of a disc given by its LSNs (tracks then lead-out).
inline std::string libdiscidId(const std::vector<int>& starts) {
    DiscId* d = discid_new();
    std::vector<int> offsets(100, 0);
    const int n = static_cast<int>(starts.size()) - 1;
    offsets[0] = starts.back() + 150;
    for (int i = 0; i < n; ++i) offsets[static_cast<size_t>(i) + 1] = starts[static_cast<size_t>(i)] + 150;
    std::string id;
    if (discid_put(d, 1, n, offsets.data())) id = discid_get_freedb_id(d);
    discid_free(d);
    return id;
}

inline std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

// A record prepared as the shell does.
struct DiscRecord {
    _CDiscInfoRec rec{};
    std::vector<std::vector<char>> titles, ext;
    DiscRecord() {
        titles.assign(50, std::vector<char>(512, 0));
        ext.assign(50, std::vector<char>(512, 0));
        for (int i = 0; i < 50; ++i) {
            rec.pszTrackTitles[i] = titles[static_cast<size_t>(i)].data();
            rec.pszTrackExtData[i] = ext[static_cast<size_t>(i)].data();
            rec.nPlayOrder[i] = -1;
        }
    }
};

} // namespace dmtest
