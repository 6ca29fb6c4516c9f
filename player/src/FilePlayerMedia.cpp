// Media kinds by name, the formats of a file's streams, and the expansion of ASX play
// lists, reference lists and web addresses into play-list entries.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <memory>
#include <thread>

#include "FilePlayer.h"
#include "KetDVDPlayerApp.h"
#include "MediaProbe.h"
#include "plat/base/text.h"
#include "plat/net/cancel.h"
#include "plat/net/http.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom.h"

namespace ketdvd {

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// non-ASCII bytes have where char is signed. Bytes are changed in place, so the result keeps the
// input's length, and AddToPlayList relies on that to reuse offsets.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
bool SameNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }
// The length is tested before the compare, so a short text or an offset near its end gives false.
bool StartsNoCase(const std::string& text, size_t at, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= at + n && strncasecmp(text.c_str() + at, prefix, n) == 0;
}
// Strips spaces alone; tabs and line breaks stay. A text of nothing but spaces gives an empty
// string.
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}
// rfind with position 0 tests the start of the text alone, so a long answer is not searched.
size_t BomSize(const std::string& s) { return s.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0; }

// Tested after a read has been stored, so an answer can exceed it by up to one 8192-byte buffer.
// AddToPlayList allows for the same 8192 bytes.
constexpr size_t kMaxAnswer = 65000;
// Lists may point to further lists. From this depth on an address is no longer opened but added as
// a plain entry, which ends lists that name each other in a circle.
constexpr int kMaxDepth = 8;

} // namespace

// The kind is the index into the table. Kind 0 gives an empty key, and a value outside 0 to 13
// gives the key of kind 1.
std::string CFilePlayer::FileTypeKey(int32_t kind) {
    static const char* const kKeys[14] = {"",    "FAVI", "FMPG", "FWMV", "FMKV", "FMP4",   "FFLV",
                                          "FOGM", "FTP", "FRM",  "FQT",  "FDEF", "FFLASH", "FDVRMS"};
    return kind >= 0 && kind < 14 ? kKeys[kind] : "FAVI";
}

// Returns false and leaves both outputs untouched when no rule matches. Either output may be null.
bool CFilePlayer::GetFileType(const std::string& name, int32_t* kind, std::string* key) {
    static const std::pair<const char*, int32_t> kRules[] = {
        {".AVI", 1},  {".TP", 8},    {".TS", 8},    {".MPEG", 2},  {".MPG", 2},   {".VOB", 2},  {nullptr, 2},
        {".DVR-MS", 13}, {".RM", 9}, {".RAM", 9},   {".SMIL", 9},  {".SWF", 12},  {".WMV", 3},  {".ASF", 3},
        {"HTTP:", 3}, {"MMS:", 3},   {"MMSH:", 3},  {"MMST:", 3},  {"MMSU:", 3},  {".MKV", 4},  {".OGM", 7},
        {".FLV", 6},  {".MP4", 5},   {".QT", 10},   {".MOV", 10},
    };
    const std::string upper = Upper(name);
    for (const auto& [text, k] : kRules) {
        // The null rule: a video CD track (".DAT" together with "AVSEQ").
        const bool match = text ? Has(upper, text) : Has(upper, ".DAT") && Has(upper, "AVSEQ");
        if (!match) continue;
        if (kind) *kind = k;
        if (key) *key = FileTypeKey(k);
        return true;
    }
    return false;
}

// Some kinds get fixed names without the file being opened, the others are probed. video and audio
// must not be null; subtitle may be, and is written for kind 4 alone. An unlisted kind returns
// false with the outputs unchanged.
bool CFilePlayer::GetStreamCodecs(const std::string& path, int32_t kind, std::string* video, std::string* audio,
                                  std::string* subtitle) {
    using namespace ndx::player;
    auto fixed = [&](const char* v, const char* a) {
        *video = v;
        *audio = a;
        return true;
    };
    // One recognised stream is enough for success. The outputs are overwritten even when both are
    // empty and the result is false.
    auto probed = [&](const ProbeResult& r) {
        *video = r.video;
        *audio = r.audio;
        return !r.video.empty() || !r.audio.empty();
    };
    switch (kind) {
    case 1: return probed(ProbeAVI(path));
    case 2: return fixed("MPG2", "AMPG1");
    case 3: return fixed("WMV", "WMA");
    case 4: {
        const ProbeResult r = ProbeMKV(path);
        if (subtitle) *subtitle = r.subtitle;
        return probed(r);
    }
    case 5: return probed(ProbeMP4(path));
    // Empty probe results are replaced by default names, so this kind succeeds whatever the probe
    // finds.
    case 6: {
        const ProbeResult r = ProbeFLV(path);
        *video = r.video.empty() ? "FLV1" : r.video;
        *audio = r.audio.empty() ? "AMP3" : r.audio;
        return true;
    }
    case 7: return probed(ProbeOGM(path));
    case 8: return fixed("MPG2", "AC3");
    case 9: return fixed("RV", "RA");
    case 10: return probed(ProbeQuickTime(path));
    default: return false;
    }
}

// Opens the address on a worker thread while the caller keeps its message loop running for up to
// limitMs. For an ASX list firstPiece gets the first read and body the rest; for any other answer
// reading stops after the first read, which is enough to tell what it is and keeps an endless
// stream from being followed.
bool OpenUrlWithTimeout(const std::string& address, int32_t limitMs, std::string* firstPiece, std::string* body) {
    // Only done is atomic. The other results are plain fields because the caller reads them after
    // joining the worker.
    struct Shared {
        plat::net::CancelToken cancel;
        std::atomic<bool> done{false};
        bool opened = false;
        std::string first, rest;
    };
    auto shared = std::make_shared<Shared>();
    // Taken here because inside the worker the same call would name the worker, and the wake-up
    // has to reach the waiting loop.
    const plat::ThreadId caller = plat::currentThreadId();
    std::thread worker([shared, address, limitMs, caller] {
        plat::net::HttpStream stream;
        plat::net::HttpOptions o;
        o.userAgent = "NDX Radio";
        o.followRedirects = true;
        o.maxRedirects = 10;
        o.connectTimeoutMs = limitMs;
        o.noDataTimeoutMs = limitMs;
        o.maxBytes = 0;
        o.acceptEncoding = false;
        // The token lives in shared, and the lambda's own copy of that pointer keeps it alive as
        // long as the stream may use it.
        o.cancel = &shared->cancel;
        if (stream.open(address, o)) {
            shared->opened = true;
            char buf[8192];
            size_t total = 0;
            bool asx = false;
            for (;;) {
                const long n = stream.read(buf, sizeof buf);
                // The end of the data and a read error both end the loop. opened stays true, so
                // what has arrived until then is still delivered.
                if (n <= 0) break;
                total += static_cast<size_t>(n);
                if (shared->first.empty()) {
                    shared->first.assign(buf, static_cast<size_t>(n));
                    const std::string& f = shared->first;
                    asx = StartsNoCase(f, BomSize(f), "<ASX");
                    if (!asx) break;
                } else {
                    shared->rest.append(buf, static_cast<size_t>(n));
                }
                if (total > kMaxAnswer) break;
            }
            stream.close();
        }
        // Set before the wake-up, so that the woken loop finds its condition true.
        shared->done = true;
        plat::wakeThread(caller);
    });
    plat::LoopOptions lo;
    lo.timeoutMs = limitMs;
    lo.pollMs = 20;
    const bool inTime = plat::runUntil([&] { return shared->done.load(); }, lo) == plat::LoopResult::Done;
    // Must come before the join, which would otherwise hold the caller until the request ended by
    // itself.
    if (!inTime) shared->cancel.cancel();  // ends the worker's pending request
    worker.join();
    if (!inTime || !shared->opened) return false;
    if (firstPiece) *firstPiece = shared->first;
    if (body) *body = shared->rest;
    return true;
}

// Returns the number of entries appended to m_FilesToPlay. 0 means nothing was added: the item is
// neither a web address nor an ASX list, is of an excluded kind, or could not be read. depth
// counts the lists already opened on the way here.
int32_t CFilePlayer::AddToPlayList(const std::string& itemText, int32_t depth) {
    const std::string item = Trim(itemText);
    const std::string upper = Upper(item);
    // Tested before the web check, so these kinds are turned away as web addresses too.
    if (Has(upper, ".SWF") || Has(upper, ".RM") || Has(upper, ".RAM") || Has(upper, ".SMIL")) return 0;
    const bool web = Has(upper, "HTTP://");
    if (!web && !Has(upper, ".ASX")) return 0;
    // Returns 1 so that it can be added to the count just like the result of a nested list.
    auto append = [&](const std::string& name) {
        CPlayListRec r;
        r.file = name;
        m_FilesToPlay.push_back(std::move(r));
        return 1;
    };

    int32_t count = 0;
    std::string collected;
    if (web) {
        std::string first, rest;
        if (!OpenUrlWithTimeout(item, 5000, &first, &rest)) return 0;
        const size_t skip = BomSize(first);
        if (StartsNoCase(first, skip, "<ASX")) {
            collected = first + rest;
            if (collected.size() > kMaxAnswer + 8192) collected.resize(kMaxAnswer + 8192);
        } else if (StartsNoCase(first, skip, "[REFERENCE]")) {
            for (int n = 1; n <= 10; ++n) {
                const std::string tag = "Ref" + std::to_string(n);
                const size_t at = first.find(tag);
                if (at == std::string::npos) break;
                size_t eq = at + tag.size();
                while (eq < first.size() && first[eq] != '=' && first[eq] != '\r') ++eq;
                // A tag with no '=' before the end of its line is skipped, and the next number is
                // still tried.
                if (eq >= first.size() || first[eq] != '=') continue;
                size_t end = first.find_first_of("\r\n", eq + 1);
                const std::string ref = first.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
                // A web address is opened as a possible list, unless it is the list itself or the
                // depth limit is reached; then it becomes an entry as it stands.
                if (Has(Upper(ref), "HTTP://") && !SameNoCase(ref, item) && depth < kMaxDepth)
                    count += AddToPlayList(ref, depth + 1);
                else
                    count += append(ref);
            }
            return count;
        } else {
            // Any other web answer is taken as the medium itself, so the address becomes the
            // entry.
            return append(item);
        }
    } else {
        // A local list goes through the XML parser and is then searched as text, like a web list.
        // If loading fails, collected stays empty and nothing is added.
        plat::xml::Document doc;
        if (doc.load(item)) collected = doc.node().xml();
    }
    if (collected.empty()) return 0;

    // Tags are searched in the upper-case copy, while addresses are cut from collected at the same
    // offsets, so they keep their case.
    const std::string up = Upper(collected);
    size_t pos = 0;
    for (;;) {
        const size_t entry = up.find("<ENTRY", pos);
        if (entry == std::string::npos) break;
        // Moves past this tag before any of the continues below, or the next search would find the
        // same entry again.
        pos = entry + 10;
        const size_t ref = up.find("<REF", entry);
        if (ref == std::string::npos) continue;
        const size_t href = up.find("HREF", ref);
        if (href == std::string::npos) continue;
        size_t quote = up.find('"', href);
        char q = '"';
        if (quote == std::string::npos) {
            quote = up.find('\'', href);
            q = '\'';
        }
        if (quote == std::string::npos) continue;
        const size_t close = collected.find(q, quote + 1);
        const std::string address =
            collected.substr(quote + 1, close == std::string::npos ? std::string::npos : close - quote - 1);
        if (address.empty()) continue;
        const std::string addrUp = Upper(address);
        if (web) {
            // GIF pictures named in a web list are left out and not counted.
            if (Has(addrUp, ".GIF")) continue;
            if (Has(addrUp, "HTTP://") && !SameNoCase(address, item) && depth < kMaxDepth)
                count += AddToPlayList(address, depth + 1);
            else
                count += append(address);
        } else {
            const bool absolute = StartsNoCase(address, 0, "file://") || (address.size() > 1 && address[1] == ':') ||
                                  address[0] == '/' || address[0] == '\\';
            if (absolute) {
                count += append(address);
            } else {
                // Relative to the play list's folder (either separator ends the folder).
                const size_t cut = item.find_last_of("\\/");
                // "/media/lists/a.asx" with "song.wma" gives "/media/lists/song.wma";
                // "D:\lists\a.asx" keeps its backslash and gives "D:\lists\song.wma".
                const std::string folder = cut == std::string::npos ? item : item.substr(0, cut);
                const char sep = cut == std::string::npos ? '/' : item[cut];
                count += append(folder + sep + address);
            }
        }
    }
    return count;
}

} // namespace ketdvd
