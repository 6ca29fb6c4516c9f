/*
 * Looks up an audio CD on a CDDB server over HTTP and fills the caller's disc record. getDiscMeta
 * runs the full path: it takes the track positions and disc id from the drive, sends them with
 * Query, picks a result with ChooseMatch, fetches that entry with Read and copies it out with
 * fillDiscRecord. getCDTracks needs the drive alone. Query and Read each make one request through
 * Exchange and leave the reply to parsers that work on text only. Network and protocol failures
 * are kept in m_nLastError as errno values, which getDiscMeta passes on through errno.
 */
#include "cddb.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "discmeta/discmeta.h"
#include "plat/base/text.h"
#include "plat/net/socket.h"
#include "plat/registry/profile.h"

namespace discmeta {

namespace {

constexpr int kRecordEntries = 50;
constexpr int kMaxTrackIndex = 99;

// A blank, "+" or "&" in a name would break up the request's fields, so whatever is not an ASCII
// letter or digit becomes "_": "my-pc.local" turns into "my_pc_local". A UTF-8 letter of two bytes
// gives two underscores.
std::string sanitised(const std::string& name) {
    if (name.empty()) return "Unknown";
    std::string out = name;
    for (char& c : out)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
    return out;
}

// Tells UTF-8 replies from Latin-1 ones by lead and continuation bytes. A Latin-1 "é" (E9)
// followed by a plain letter fails, as E9 calls for two continuation bytes.
bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t more = 0;
        if (c < 0x80) more = 0;
        else if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if (c >= 0xE0 && c <= 0xEF) more = 2;
        else if (c >= 0xF0 && c <= 0xF4) more = 3;
        else return false;
        // A sequence cut off by the end of the text is invalid; without this test the loop below
        // would read past it.
        if (i + more >= s.size()) return false;
        for (size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// A category goes into the next request's URL: letters and digits only.
bool plainWord(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The text of a comment after its label; empty when the line holds nothing more.
std::string_view afterLabel(std::string_view c, std::string_view label) {
    return c.substr(std::min(label.size(), c.size()));
}

// Works on a copy because strtol needs a terminating NUL, which a view does not promise. Text
// after the number is ignored, so "3423 seconds" gives 3423; no number at all gives 0.
long leadingInt(std::string_view s) {
    std::string t = plat::trimLeft(s);
    return std::strtol(t.c_str(), nullptr, 10);
}

// Lines split at "\r\n" or a lone "\n".
std::vector<std::string_view> lines(std::string_view text) {
    // The results are views into the given text, which must outlive them. An empty line gives an
    // empty view, and a newline at the very end adds no further line.
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        size_t cut = end;
        if (cut > pos && text[cut - 1] == '\r') --cut;
        out.push_back(text.substr(pos, cut - pos));
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return out;
}

// A backslash pair is consumed as one unit, so an escaped backslash followed by "n" stays a
// backslash and an "n" and does not become a newline. Unknown escapes and a lone backslash at the
// end are kept as they are.
std::string unescape(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[i + 1];
            if (n == 'n') { out += '\n'; ++i; continue; }
            if (n == 't') { out += '\t'; ++i; continue; }
            if (n == '\\') { out += '\\'; ++i; continue; }
        }
        out += v[i];
    }
    return out;
}

// The index after a key prefix ("TTITLE12"), -1 when it is not a number up to 99.
int keyIndex(std::string_view key, size_t prefix) {
    // The callers have checked the prefix; a key shorter than it would make substr throw.
    // "TTITLE07" gives 7, while "TTITLE" and "TTITLE123" give -1. The limit also bounds how far a
    // reply can make ParseRecord grow its vectors.
    std::string_view digits = key.substr(prefix);
    if (digits.empty() || digits.size() > 2) return -1;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n <= kMaxTrackIndex ? n : -1;
}

// The target must hold 256 bytes: up to 255 of text, cut for UTF-8, and the NUL that c_str
// supplies.
void copyText(char* to, const std::string& from) {
    std::string cut = plat::truncateUtf8(from, 255);
    std::memcpy(to, cut.c_str(), cut.size() + 1);
}

} // namespace

CCDDBSite cddbSiteFromSettings() {
    CCDDBSite site;
    std::string server = plat::trim(plat::Profile().getString("Music", "CDDBServer", "gnudb.gnudb.org"));
    size_t colon = server.rfind(':');
    // A port is split off only when there is exactly one colon, so an IPv6 address is left whole.
    // A port outside 1 to 65535 is cut off too, but the site keeps its default.
    if (colon != std::string::npos && server.find(':') == colon) {
        int port = std::atoi(server.c_str() + colon + 1);
        if (port > 0 && port < 65536) site.m_nPort = port;
        server.resize(colon);
    }
    site.m_sHost = server;
    return site;
}

// Reads the three digits that open a CDDB reply: "210 Found" gives 210. The -1 for other text lies
// outside the ranges the callers accept.
int replyCode(std::string_view text) {
    if (text.size() < 3) return -1;
    int n = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

std::string CCDDB::GetUserName() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return sanitised(pw->pw_name);
    return "Unknown";
}

std::string CCDDB::GetHostName() {
    // gethostname may leave a cut name without a NUL. The zeroed array and the size one short of
    // it keep the text terminated.
    char name[260] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "Unknown";
    return sanitised(name);
}

std::string CCDDB::GetHelloCommand() {
    char buf[1200];
    std::snprintf(buf, sizeof buf, "hello=%s+%s+%s+%s&proto=%d", GetUserName().c_str(), GetHostName().c_str(),
                  m_sClientName.c_str(), m_sClientVersion.c_str(), m_nProtocol);
    return buf;
}

// True means only that a body arrived; its CDDB code is for the caller to judge. Each call opens
// its own connection.
bool CCDDB::Exchange(const CCDDBSite& site, const std::string& arguments, std::string& body) {
    using Clock = std::chrono::steady_clock;
    m_nLastError = 0;
    // One deadline covers the whole exchange, connecting included. Without it a server sending a
    // byte now and then would restart the timeout of each receive and hold the caller for as long
    // as it liked.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_nTotalTimeout);
    auto remaining = [&] {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    };
    plat::net::Socket sock;
    // Turns the socket's state into an errno value. The fallback counts only when the socket has
    // no system error of its own to report.
    auto fail = [&](int fallback) {
        const plat::net::Status& st = sock.status();
        if (st.error == plat::net::NetError::Resolve) m_nLastError = EINVAL;
        else if (st.error == plat::net::NetError::Timeout) m_nLastError = ETIMEDOUT;
        else m_nLastError = st.systemError != 0 ? st.systemError : fallback;
        return false;
    };
    // Connecting may take five times the timeout of a single step, but not more than the total.
    if (!sock.connect(site.m_sHost, site.m_nPort, std::min(m_nTotalTimeout, std::max(m_nTimeout, 1) * 5)))
        return fail(ECONNREFUSED);
    std::string host = site.m_sHost;
    if (site.m_nPort != 80) host += ":" + std::to_string(site.m_nPort);
    // With HTTP/1.0 the server sends no chunked body and normally closes when done. The loop below
    // relies on both: it takes the bytes as they come and treats a close as the end.
    const std::string request = "GET " + site.m_sPath + "?" + arguments + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
    if (!sock.sendAll(request, m_nTimeout)) return fail(EPIPE);

    // Read to the end of the reply: the server closes the connection, or the body is whole.
    std::string reply;
    char chunk[4096];
    for (;;) {
        int left = remaining();
        if (left <= 0) {
            m_nLastError = ETIMEDOUT;
            return false;
        }
        long n = sock.receive(chunk, sizeof chunk, std::min(m_nTimeout, left));
        if (n == 0) break;
        if (n < 0) return fail(ECONNRESET);
        reply.append(chunk, static_cast<size_t>(n));
        // Caps the memory a reply can take, whether or not its headers have ended yet.
        if (reply.size() > m_nMaxReply) {
            m_nLastError = EPROTONOSUPPORT;
            return false;
        }
        size_t head = reply.find("\r\n\r\n");
        if (head == std::string::npos) continue;
        std::string_view b = std::string_view(reply).substr(head + 4);
        int code = replyCode(b);
        // Codes 210 to 219 open a list that ends with a line holding a single dot; the other codes
        // are complete with their first line. Stopping there avoids a wait for servers that keep
        // the connection open. A body without a code is read until the close.
        if (code >= 210 && code <= 219) {
            if (b.ends_with("\n.\r\n") || b.ends_with("\n.\n")) break;
        } else if (code >= 0 && b.find('\n') != std::string_view::npos) {
            break;
        }
    }
    size_t head = reply.find("\r\n\r\n");
    if (head == std::string::npos) {
        m_nLastError = EPROTONOSUPPORT;
        return false;
    }
    body = reply.substr(head + 4);
    // Decided for the whole body: a single invalid sequence makes all of it count as Latin-1.
    if (!validUtf8(body)) body = plat::latin1ToUtf8(body);
    return true;
}

bool CCDDB::Query(const CCDDBSite& site, uint32_t discId, const TrackPositions& positions,
                  std::vector<CCDDBQueryResult>& results) {
    results.clear();
    // The last position is the lead-out, so a disc with one track has two. Anything shorter has no
    // track to ask about.
    if (positions.size() < 2) return false;
    char id[16];
    std::snprintf(id, sizeof id, "%08x", discId);
    std::string offsets;
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
        if (i) offsets += "+";
        offsets += std::to_string(positions[i].frames());
    }
    // The request names the id, the track count, each track's frame offset and the lead-out's
    // second. Two tracks at frames 150 and 20000 with the lead-out at second 4000 send
    // "+2+150+20000+4000" after the id.
    const std::string args = std::string("cmd=cddb+query+") + id + "+" + std::to_string(positions.size() - 1) + "+" +
                             offsets + "+" + std::to_string(positions.back().seconds()) + "&" + GetHelloCommand();
    std::string body;
    if (!Exchange(site, args, body)) return false;
    if (ParseQueryReply(body, results)) return true;
    // "No match" is an answer; any other code the query does not expect.
    const int code = replyCode(body);
    // A list without one usable line counts as no match and leaves the error at 0. A 200 reply
    // whose line cannot be parsed is a protocol error.
    if (code != 202 && (code < 210 || code > 219)) m_nLastError = EPROTONOSUPPORT;
    return false;
}

bool CCDDB::Read(const CCDDBSite& site, uint32_t discId, const std::string& category, CCDDBRecord& record) {
    if (!plainWord(category)) {
        m_nLastError = EPROTONOSUPPORT;
        return false;
    }
    char id[16];
    std::snprintf(id, sizeof id, "%08x", discId);
    const std::string args = "cmd=cddb+read+" + category + "+" + id + "&" + GetHelloCommand();
    std::string body;
    if (!Exchange(site, args, body)) return false;
    if (!ParseReadReply(body, record)) {
        m_nLastError = EPROTONOSUPPORT;
        return false;
    }
    // The id that was asked for replaces the one from the DISCID line, which may list several.
    record.m_dwDiscId = discId;
    return true;
}

// Takes a line such as "rock 940aac0d Artist / Title". The members are set only after the last
// check, so a refused line leaves the object as it was.
bool CCDDBQueryResult::Parse(std::string_view line) {
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank == 0) return false;
    std::string category(line.substr(0, blank));
    size_t p = line.find_first_not_of(' ', blank);
    if (p == std::string_view::npos) return false;
    size_t idEnd = line.find(' ', p);
    if (idEnd == std::string_view::npos) return false;
    std::string idText(line.substr(p, idEnd - p));
    char* end = nullptr;
    unsigned long id = std::strtoul(idText.c_str(), &end, 16);
    if (end == idText.c_str()) return false;
    size_t t = line.find_first_not_of(' ', idEnd);
    if (t == std::string_view::npos) return false;
    std::string_view title = line.substr(t);
    // A 200 reply is handed over with its line end still on, and perhaps more lines after it; the
    // lines of a list come already cut.
    if (size_t nl = title.find('\n'); nl != std::string_view::npos) title = title.substr(0, nl);
    if (!title.empty() && title.back() == '\r') title.remove_suffix(1);
    if (title.empty()) return false;
    m_sCategory = category;
    m_dwDiscId = static_cast<uint32_t>(id);
    // " / " separates artist and title; a name holding "/" itself ("AC/DC") stays whole.
    size_t sep = title.find(" / ");
    size_t width = 3;
    if (sep == std::string_view::npos) {
        // A bare slash is tried only when " / " is missing, so "Artist/Title" is split too.
        sep = title.find('/');
        width = 1;
    }
    if (sep != std::string_view::npos) {
        m_sArtist = plat::trim(title.substr(0, sep));
        m_sTitle = plat::trim(title.substr(sep + width));
    } else {
        // Without a slash the whole text is the title and the artist stays empty, unlike in
        // ParseRecord, which puts the text in both.
        m_sArtist.clear();
        m_sTitle = std::string(title);
    }
    return true;
}

bool CCDDB::ParseQueryReply(std::string_view body, std::vector<CCDDBQueryResult>& results) {
    results.clear();
    const int code = replyCode(body);
    if (code >= 210 && code <= 219) {
        std::vector<std::string_view> ls = lines(body);
        for (size_t i = 1; i < ls.size(); ++i) {
            std::string line(ls[i]);
            if (line == ".") break;
            // The protocol doubles a dot at the start of a line. The end mark is tested first,
            // because taking the dot off would turn a stuffed ".." into one.
            if (line.starts_with(".")) line.erase(0, 1);
            CCDDBQueryResult r;
            if (r.Parse(line)) results.push_back(r);
        }
        return !results.empty();
    }
    if (code == 200) {
        if (body.size() <= 5) return false;
        CCDDBQueryResult r;
        // The first 4 bytes are the code and its blank; the match itself follows on the same line.
        if (!r.Parse(body.substr(4))) return false;
        results.push_back(r);
        return true;
    }
    return false;
}

bool CCDDB::ParseReadReply(std::string_view body, CCDDBRecord& record) {
    const int code = replyCode(body);
    if (code < 210 || code > 219) return false;  // an error or an unexpected reply reads nothing
    size_t nl = body.find('\n');
    if (nl == std::string_view::npos || nl + 1 >= body.size()) return false;
    // The entry's lines, dot-unstuffed, up to the terminating ".".
    std::string text;
    for (std::string_view l : lines(body.substr(nl + 1))) {
        if (l == ".") break;
        if (l.starts_with(".")) l.remove_prefix(1);
        text.append(l);
        text += '\n';
    }
    return ParseRecord(text, record);
}

// Reads an xmcd entry: the comment lines hold the offsets, length and submitter, the "KEY=value"
// lines the texts. A long text is spread over several lines with the same key, so these values are
// appended, not assigned.
bool CCDDB::ParseRecord(std::string_view text, CCDDBRecord& record) {
    record = CCDDBRecord{};
    bool xmcd = false, readingOffsets = false, lengthSeen = false, submitterSeen = false, idSeen = false,
         titleSeen = false;
    std::string discTitle, playOrder;
    for (std::string_view line : lines(text)) {
        if (line.starts_with("#")) {
            std::string c = plat::trim(line.substr(1));
            // A comment with nothing or a single character in it counts as blank, so the empty "#"
            // lines around the offsets add no entry.
            if (c.size() <= 1) c.clear();
            if (c.starts_with("xmcd")) {
                xmcd = true;
            } else if (c.find("Track frame offsets:") != std::string::npos) {
                readingOffsets = true;
            } else if (c.starts_with("Disc length:")) {
                readingOffsets = false;
                record.m_nDiscLength = static_cast<int>(leadingInt(afterLabel(c, "Disc length:")));
                lengthSeen = true;
            } else if (c.starts_with("Revision:")) {
                record.m_nRevision = static_cast<int>(leadingInt(afterLabel(c, "Revision:")));
            } else if (c.starts_with("Submitted via:")) {
                submitterSeen = true;
                std::vector<std::string> words = plat::split(afterLabel(c, "Submitted via:"), ' ', false);
                if (words.size() < 2) return false;
                record.m_sSubmitter = words[0];
                record.m_sSubmitterVersion = words[1];
                record.m_sSubmitterComment = words.size() > 2 ? words[2] : std::string();
            } else if (readingOffsets && !c.empty()) {
                // Between the offsets heading and "Disc length:" each comment that is not blank
                // counts as one track's offset, in the order of the lines.
                record.m_FrameOffsets.push_back(static_cast<int>(leadingInt(c)));
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        std::string value = unescape(line.substr(eq + 1));
        if (key == "DISCID") {
            if (value.size() >= 8) {
                // The line may list several ids separated by commas; strtoul stops at the first
                // comma and so takes the first id.
                record.m_dwDiscId = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
                idSeen = true;
            }
        } else if (key == "DTITLE") {
            discTitle += value;
            titleSeen = true;
        } else if (key == "DYEAR") {
            record.m_nYear = static_cast<int>(leadingInt(value));
        } else if (key == "DGENRE") {
            record.m_sGenre += value;
        } else if (key.starts_with("TTITLE")) {
            int n = keyIndex(key, 6);
            if (n < 0) continue;
            // The index comes from the key, so the lines may arrive in any order, and tracks left
            // out in between keep an empty title.
            if (record.m_TrackTitles.size() < static_cast<size_t>(n + 1)) record.m_TrackTitles.resize(n + 1);
            record.m_TrackTitles[static_cast<size_t>(n)] += value;
        } else if (key == "EXTD") {
            record.m_sExtData += value;
        } else if (key.starts_with("EXTT")) {
            int n = keyIndex(key, 4);
            if (n < 0) continue;
            if (record.m_TrackExtData.size() < static_cast<size_t>(n + 1)) record.m_TrackExtData.resize(n + 1);
            record.m_TrackExtData[static_cast<size_t>(n)] += value;
        } else if (key == "PLAYORDER") {
            playOrder += value;
        }
    }
    // An entry counts only with all its marks present, which refuses cut-off or foreign text. The
    // EXTT lines must reach the same last track as the TTITLE lines, though their values may be
    // empty.
    if (!xmcd || record.m_FrameOffsets.empty() || !lengthSeen || !submitterSeen || !idSeen || !titleSeen ||
        record.m_TrackTitles.size() != record.m_TrackExtData.size())
        return false;
    // Split only after the DTITLE lines are joined, as the separator itself may be spread over two
    // of them. A title without it serves as both artist and title.
    size_t sep = discTitle.find(" / ");
    if (sep != std::string::npos) {
        record.m_sArtist = discTitle.substr(0, sep);
        record.m_sTitle = discTitle.substr(sep + 3);
    } else {
        record.m_sArtist = record.m_sTitle = discTitle;
    }
    // Joined before the split as well, since a line break may fall inside a number.
    for (const std::string& piece : plat::split(playOrder, ',', false)) {
        std::string t = plat::trim(piece);
        if (!t.empty()) record.m_PlayOrder.push_back(static_cast<int>(leadingInt(t)));
    }
    return true;
}

// Prefers the first result with a real music category and a known artist, then the last "misc"
// one, then the first of all. The categories data, misc, rock give 2; data, misc, misc also give
// 2; data, data give 0.
int CCDDB::ChooseMatch(const std::vector<CCDDBQueryResult>& results) {
    if (results.empty()) return -1;
    for (size_t i = 0; i < results.size(); ++i) {
        const CCDDBQueryResult& r = results[i];
        if (r.m_sCategory != "data" && r.m_sCategory != "misc" && r.m_sArtist != "n-a") return static_cast<int>(i);
    }
    // The index is unsigned, so it is tested before it is lowered; a plain "i >= 0" would hold
    // forever.
    for (size_t i = results.size(); i-- > 0;)
        if (results[i].m_sCategory == "misc") return static_cast<int>(i);
    return 0;
}

void fillTrackStarts(_CDiscInfoRec& rec, const TrackPositions& positions) {
    // Cleared first, so that a record used again does not keep starts of a longer disc behind the
    // new ones.
    std::memset(rec.nTrackStarts, 0, sizeof rec.nTrackStarts);
    std::memset(rec.nAudioTrack, 0, sizeof rec.nAudioTrack);
    // A disc of more than 49 tracks lists its first 49; entry 49 holds the 50th track's
    // start so that the 49th track's length is right.
    const size_t entries = std::min(positions.size(), static_cast<size_t>(kRecordEntries));
    for (size_t i = 0; i < entries; ++i) {
        rec.nTrackStarts[i] = positions[i].seconds();
        rec.nAudioTrack[i] = positions[i].m_bAudio;
    }
    // The lead-out takes one entry: 12 tracks make 13 positions and a count of 12. The list must
    // not be empty, or the count would be -1.
    rec.nTracks = static_cast<int32_t>(entries) - 1;
}

void fillDiscRecord(_CDiscInfoRec& rec, const CCDDBRecord& r, const TrackPositions& positions) {
    // Only as many entries as the server's record has are written. The rest of the offsets, the
    // play order and the track texts keep what the caller put there.
    for (size_t i = 0; i < r.m_FrameOffsets.size() && i < kRecordEntries; ++i) rec.nFrameOffsets[i] = r.m_FrameOffsets[i];
    fillTrackStarts(rec, positions);
    rec.nDiscLength = r.m_nDiscLength;
    rec.nRevision = r.m_nRevision;
    copyText(rec.szSubmitter, r.m_sSubmitter);
    copyText(rec.szSubmitterVersion, r.m_sSubmitterVersion);
    copyText(rec.szSubmitterComment, r.m_sSubmitterComment);
    rec.dwDiscId = r.m_dwDiscId;
    copyText(rec.szArtist, r.m_sArtist);
    copyText(rec.szTitle, r.m_sTitle);
    const size_t titles = std::min(r.m_TrackTitles.size(), static_cast<size_t>(kRecordEntries));
    // Replaces the disc's own count, set by fillTrackStarts, with the number of titles in the
    // entry, so the two calls must stay in this order.
    rec.nTracks = static_cast<int32_t>(titles);
    for (size_t i = 0; i < titles; ++i)
        if (rec.pszTrackTitles[i]) copyText(rec.pszTrackTitles[i], r.m_TrackTitles[i]);
    copyText(rec.szExtData, r.m_sExtData);
    copyText(rec.szGenre, r.m_sGenre);
    rec.nYear = r.m_nYear;
    for (size_t i = 0; i < r.m_TrackExtData.size() && i < kRecordEntries; ++i)
        if (rec.pszTrackExtData[i]) copyText(rec.pszTrackExtData[i], r.m_TrackExtData[i]);
    for (size_t i = 0; i < r.m_PlayOrder.size() && i < kRecordEntries; ++i) rec.nPlayOrder[i] = r.m_PlayOrder[i];
}

bool getCDTracks(const char* drive, _CDiscInfoRec& rec) {
    TrackPositions positions;
    if (!GetTrackPositions(positions, drive)) return false;
    fillTrackStarts(rec, positions);
    return true;
}

// The record is written only after every step has succeeded, so a failed lookup leaves the
// caller's data untouched.
bool getDiscMeta(const char* drive, _CDiscInfoRec& rec) {
    TrackPositions positions;
    if (!GetTrackPositions(positions, drive)) return false;
    uint32_t id = 0;
    if (!GetDiscId(id, drive)) return false;
    CCDDBSite site = cddbSiteFromSettings();
    if (site.m_sHost.empty()) return false;
    CCDDB cddb;
    auto fail = [&cddb] {
        // errno is changed only for a real failure; after a plain "no match" it keeps its old
        // value.
        if (cddb.m_nLastError != 0) errno = cddb.m_nLastError;
        return false;
    };
    std::vector<CCDDBQueryResult> results;
    if (!cddb.Query(site, id, positions, results)) return fail();
    int pick = CCDDB::ChooseMatch(results);
    if (pick < 0) return false;
    CCDDBRecord record;
    // Asks with the id and category of the chosen result, not with the drive's id: an inexact
    // match is stored under a different one.
    if (!cddb.Read(site, results[static_cast<size_t>(pick)].m_dwDiscId, results[static_cast<size_t>(pick)].m_sCategory,
                   record))
        return fail();
    fillDiscRecord(rec, record, positions);
    return true;
}

} // namespace discmeta
