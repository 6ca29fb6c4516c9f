/*
 * Runs a scripted station as a child process and supplies the stream bytes that it replays. A test
 * writes one list of steps per expected connection; the server object turns them into a JSON
 * script, starts the Python peer on it and takes the port from the peer's first line of output.
 * The requests come back through a log file that both sides know by path. Two further helpers are
 * opposites: one interleaves audio with metadata blocks, the other takes them apart, so a test can
 * work out the expected audio without the code under test.
 */
#pragma once
// The scripted ICY peer (icy_server.py) and the recorded streams the tests replay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ndx_test.h"
#include "plat/base/process.h"
#include "plat/base/text.h"

namespace icy_test {

inline std::string tempFolder() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// Callable only while a test runs, because current_test_info() is null otherwise. The same name
// gives the same path throughout one test, so a second server in that test reuses the script and
// log files of the first.
inline std::string tmpPath(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return tempFolder() + "/" + info->test_suite_name() + "-" + info->name() + "-" + std::to_string(::getpid()) +
           "-" + name;
}

// A file that cannot be opened reads as empty, just like an empty file.
inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline std::string jsonText(std::string_view s) {
    std::string out = "\"";
    // The unsigned type matters: as a signed char, 0xE9 would be negative, fall under c < 0x20 and
    // be printed as ffffffe9 instead of 00e9.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            out += plat::strprintf("\\u%04x", c);
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// One step of a scripted connection.
struct Step {
    std::string json;
    static Step read() { return {"{\"read\": true}"}; }
    static Step send(std::string_view latin1) { return {"{\"send\": " + jsonText(latin1) + "}"}; }
    // The range is half open: a step ending at 4010 is continued by one starting at 4010.
    static Step file(const std::string& path, size_t from, size_t to) {
        return {"{\"file\": " + jsonText(path) + ", \"from\": " + std::to_string(from) + ", \"to\": " +
                std::to_string(to) + "}"};
    }
    static Step file(const std::string& path) { return {"{\"file\": " + jsonText(path) + "}"}; }
    static Step pause(int ms) { return {"{\"pause\": " + std::to_string(ms) + "}"}; }
    static Step reset() { return {"{\"reset\": true}"}; }
    static Step hold() { return {"{\"hold\": true}"}; }
    static Step waitFile(const std::string& path) { return {"{\"wait_file\": " + jsonText(path) + "}"}; }
};
using Connection = std::vector<Step>;

class IcyServer {
public:
    // A failed start leaves port() at 0, so tests assert that the port is above 0 or fail at their
    // first connection.
    explicit IcyServer(const std::vector<Connection>& script) {
        const std::string scriptPath = tmpPath("script.json");
        log_ = tmpPath("requests.log");
        std::string json = "[";
        for (size_t c = 0; c < script.size(); ++c) {
            json += c ? ",[" : "[";
            for (size_t s = 0; s < script[c].size(); ++s) json += (s ? "," : "") + script[c][s].json;
            json += "]";
        }
        json += "]";
        writeFile(scriptPath, std::vector<uint8_t>(json.begin(), json.end()));
        // Empties the log that an earlier server of the same test may have left, so requests()
        // counts this server's connections alone.
        writeFile(log_, {});
        plat::ProcessOptions o;
        o.captureStdout = true;
        if (!proc_.start(ICY_TEST_PYTHON, {ICY_TEST_SERVER, scriptPath, log_}, o)) return;
        std::string out;
        bool eof = false;
        // The line may arrive in pieces, so reads are joined until a newline, the end of the
        // output, or 200 tries.
        for (int i = 0; i < 200 && out.find('\n') == std::string::npos && !eof; ++i) out += proc_.readStdout(100, &eof);
        if (out.starts_with("PORT ")) port_ = int(plat::leadingInt(out.substr(5)));
    }
    ~IcyServer() { proc_.terminate(500); }

    int port() const { return port_; }
    std::string address(const std::string& path = "/stream") const {
        return "NDX#127.0.0.1:" + std::to_string(port_) + path;
    }
    // The requests' header blocks, in order of arrival.
    std::vector<std::string> requests() const {
        auto bytes = readFile(log_);
        std::string all(bytes.begin(), bytes.end());
        std::vector<std::string> out;
        size_t at = 0;
        // A block counts once its "--" line is there, so one still being written is left out. The
        // separator is five bytes long, and its leading CRLF is cut from the returned text.
        for (size_t end; (end = all.find("\r\n--\n", at)) != std::string::npos; at = end + 5)
            out.push_back(all.substr(at, end - at));
        return out;
    }

private:
    plat::Process proc_;
    std::string log_;
    int port_ = 0;
};

// The recorded Icecast body: MP3 with a metadata block every 8192 bytes.
inline std::string icecastCapture() { return NDX_DATA("capture-icecast-stream-metaint8192.bin"); }
// This capture begins with the reply's own header lines; cut them off before calling
// stripMetadata, whose interval counts from the first body byte.
inline std::string streamripperCapture() { return NDX_DATA("capture-streamripper-relay-ICY200.bin"); }

// A stream body without its metadata: the audio bytes and the metadata texts in order.
struct Stripped {
    std::vector<uint8_t> audio;
    std::vector<std::string> blocks;  // non-empty blocks, NULs removed
};
// An interval of 0 does not mean "no metadata" here: the very first byte would be taken as a block
// length.
inline Stripped stripMetadata(const std::vector<uint8_t>& body, size_t interval) {
    Stripped s;
    size_t i = 0;
    while (i < body.size()) {
        size_t n = std::min(interval, body.size() - i);
        s.audio.insert(s.audio.end(), body.begin() + long(i), body.begin() + long(i + n));
        i += n;
        // A body may end exactly where a length byte is due; without this check that byte would be
        // read past the end.
        if (i >= body.size()) break;
        size_t len = size_t(body[i++]) * 16;
        if (len) {
            // A block cut off by the end of the body keeps the part that is there; i then passes
            // the end and the loop stops.
            std::string text(body.begin() + long(i), body.begin() + long(std::min(body.size(), i + len)));
            // For a block of nothing but NULs the search gives npos, and npos + 1 is 0, so the
            // text becomes empty but is still stored.
            text.erase(text.find_last_not_of('\0') + 1);
            s.blocks.push_back(text);
        }
        i += len;
    }
    return s;
}

// A body of the audio with a metadata block (text padded to 16 bytes; empty: length 0)
// after every interval bytes, texts taken in turn (the last repeats).
inline std::vector<uint8_t> withMetadata(const std::vector<uint8_t>& audio, size_t interval,
                                         const std::vector<std::string>& texts) {
    // Needs an interval above 0, at least one text, and texts of at most 4080 bytes (255 * 16),
    // the most that a length byte can express.
    std::vector<uint8_t> out;
    size_t k = 0;
    for (size_t i = 0; i < audio.size(); i += interval) {
        size_t n = std::min(interval, audio.size() - i);
        out.insert(out.end(), audio.begin() + long(i), audio.begin() + long(i + n));
        if (n < interval) break;
        const std::string& t = texts[std::min(k++, texts.size() - 1)];
        // Rounds up: the 18 bytes of "StreamTitle='One';" give (18 + 15) / 16 = 2 blocks, so 14
        // NULs follow the text.
        size_t blocks = (t.size() + 15) / 16;
        out.push_back(uint8_t(blocks));
        out.insert(out.end(), t.begin(), t.end());
        out.insert(out.end(), blocks * 16 - t.size(), 0);
    }
    return out;
}

// A metaint of 0 leaves the header out, which announces a stream without metadata blocks.
inline std::string icyReply(int bitRateKbps, int metaint) {
    std::string r = "ICY 200 OK\r\nicy-name:Test\r\nicy-br:" + std::to_string(bitRateKbps) + "\r\n";
    if (metaint) r += "icy-metaint:" + std::to_string(metaint) + "\r\n";
    return r + "\r\n";
}

} // namespace icy_test
