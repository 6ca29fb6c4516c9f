/*
 * Turns a guide title, subtitle, channel and start time into a recording file name that is unique
 * because its file is created at once. Texts pass through SafeNamePart and CutUtf8, a template
 * joins them within a byte budget, and Reserve tries the plain name and then numbered ones until
 * one is new. The count of names already taken goes into the document from BuildRecordingInfo, and
 * RecordingInfoPath names the file for it. No state is kept between calls: the file system alone
 * settles which names are taken.
 */
#include "RecordName.h"
#include "RecDefs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "tv/TvPaths.h"

namespace {

constexpr size_t kNamePartMax = 255;
// Room kept for the collision suffix "_<n>" of a name part.
constexpr size_t kSuffixRoom = 8;
// Counting collisions stops here: the folder is then taken as not writable.
constexpr int kMaxCollisions = 100000;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Format(const char* fmt, auto... args) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Creates the file only when no file of that name exists; true when this call made it.
bool Reserve(const std::string& path) {
    // O_EXCL makes the test and the creation one step, so two recordings cannot both win a name.
    // On failure errno is left for MakeRecordingName to read.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

std::string RecordingExtension(int32_t codecType) {
    switch (codecType) {
    case cctWindowsMedia: return ".wmv";
    case cctMPEG2: return ".mpg";
    case cctTP: return ".tp";
    default: return ".avi";  // cctDefault and anything unknown
    }
}

std::string CutUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return std::string(text);
    // text[n] is the first byte left out, and it exists because the text is longer than maxBytes.
    // Bytes 61 C3 A9 cut to 2: A9 is a continuation byte, so n drops to 1 and only 61 stays.
    size_t n = maxBytes;
    // Step back over continuation bytes to the start of the character that would be split.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return std::string(text.substr(0, n));
}

std::string SafeNamePart(std::string_view text, size_t maxBytes) {
    std::string s(text);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    MakeSafeFileName(s);
    s = CutUtf8(s, maxBytes);
    // The cut may leave a blank at the end.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

std::string RecordingInfoPath(const std::string& recordingName) {
    const size_t slash = recordingName.rfind('/');
    const size_t dot = recordingName.rfind('.');
    // A dot before the last slash belongs to a folder: "/rec/a.b/show" gives
    // "/rec/a.b/show.tvrinf".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return recordingName + ".tvrinf";
    return recordingName.substr(0, dot) + ".tvrinf";
}

std::string MakeRecordingName(const CRecordNameRequest& req, int* parts) {
    if (parts)
        *parts = 0;
    const plat::LocalTime& t = req.now;
    // Bytes left for the name without suffix and extension: with ".avi", 255 - (4 + 8) = 243. The
    // inner min keeps it at 128 or more, so the subtractions below cannot wrap.
    const size_t budget = kNamePartMax - std::min(kNamePartMax / 2, req.sExtension.size() + kSuffixRoom);
    const std::string title = SafeNamePart(req.sTitle);
    std::string folder = req.sFolder;
    if (req.bSaveInProgDir && !title.empty())
        folder = plat::joinPath(folder, title);
    plat::makeFolders(folder);

    const std::string pvr = Format("pvr%04d%02d%02d%02d%02d%02d-%d", t.year, t.month, t.day, t.hour,
                                   t.minute, t.second, req.nChannel);
    // The tail stays whole and the title gives way: of 243 bytes, an 18-byte tail leaves the title
    // 225.
    auto withTitle = [&](const std::string& tail) {
        return CutUtf8(title, budget > tail.size() ? budget - tail.size() : 0) + tail;
    };
    std::string base;
    switch (req.nTemplate) {
    case 0:
        base = pvr;
        break;
    case 1:
        base = withTitle(Format(" _%04d%02d%02d%02d%02d%02d-%d", t.year, t.month, t.day, t.hour, t.minute,
                                t.second, req.nChannel));
        break;
    case 2:
        base = withTitle(Format(" _%04d %02d %02d %02d_%02d_%02d-%d", t.year, t.month, t.day, t.hour,
                                t.minute, t.second, req.nChannel));
        break;
    case 3:
        // The remainder keeps the index inside the table: month 1 gives 0, 12 gives 11, and an
        // unset month 0 gives 11 too.
        base = withTitle(Format(" _%s %02d %04d %02d_%02d_%02d-%d", kMonths[(t.month + 11) % 12], t.day,
                                t.year, t.hour, t.minute, t.second, req.nChannel));
        break;
    default: {
        const std::string sub = SafeNamePart(req.sSubTitle);
        // The 2 is for " _". With a budget of 243 and 200 bytes each, the title gets 243 - 2 - 121
        // = 120 and the subtitle 121; a 10-byte subtitle leaves the title 231.
        if (!sub.empty() && !title.empty()) {
            // The subtitle keeps at least half the room: it tells episodes apart.
            const std::string head = CutUtf8(title, budget - 2 - std::min(sub.size(), budget / 2));
            base = head + " _" + CutUtf8(sub, budget - head.size() - 2);
        } else if (!sub.empty()) {
            base = " _" + CutUtf8(sub, budget - 2);
        } else if (!title.empty()) {
            base = CutUtf8(title, budget);
        } else {
            base = pvr;
        }
        break;
    }
    }
    const std::string stem = plat::joinPath(folder, base);
    if (Reserve(stem + req.sExtension))
        return stem + req.sExtension;
    for (int n = 1; n <= kMaxCollisions; ++n) {
        const std::string name = stem + "_" + std::to_string(n) + req.sExtension;
        if (Reserve(name)) {
            // The plain name and n - 1 numbered ones were taken: with show.avi and show_1.avi
            // present, show_2.avi is made and parts is 2.
            if (parts)
                *parts = n;
            return name;
        }
        // Only a taken name is worth another number; other errors, such as a folder without write
        // access, would repeat for each one.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

void BuildRecordingInfo(plat::xml::Document& doc, const CChannelData& channel, const CProgData& prog, int parts) {
    channel.WriteXml(doc, {}, "recordedindo", CChannelData::DigitalId::Left);
    prog.WriteXml(doc);
    plat::xml::Node root = doc.documentElement();
    if (!root)
        return;
    // A part element already there is reused, so a second one is not added.
    plat::xml::Node part = root.selectSingleNode("part");
    if (!part) {
        part = doc.createElement("part");
        root.appendChild(part);
    }
    if (part)
        part.setText(std::to_string(parts));
}
