#pragma once
// A real station on loopback: icecast2 on a free 127.0.0.1 port, fed by ezstream with
// titled tone MP3s that lame makes from generated WAVE files. The configuration templates
// are in this folder's data (ICECAST_PEER_TEMPLATES).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plat/base/process.h"
#include "plat/net/socket.h"
#include "plat/net/url.h"

namespace icy_test {

namespace icecast_peer {

inline std::string fillIn(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values)
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

inline std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void writeBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(size));
}

inline void writeText(const std::string& path, const std::string& text) { writeBytes(path, text.data(), text.size()); }

// A folder name of the running test's own under $TMPDIR.
inline std::string testPath(const std::string& name) {
    const char* t = std::getenv("TMPDIR");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(t && *t ? t : "/tmp") + "/" + info->test_suite_name() + "-" + info->name() + "-" +
           std::to_string(::getpid()) + "-" + name;
}

inline int freePort() {
    plat::net::Socket s;
    if (!s.listen("127.0.0.1", 0)) return 0;
    return s.localAddress().port();
}

// 44.1 kHz stereo 16-bit WAV of a tone.
inline void writeToneWav(const std::string& path, double frequency, int seconds) {
    const uint32_t rate = 44100, frames = rate * uint32_t(seconds), bytes = frames * 4;
    std::vector<uint8_t> w(44 + bytes);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&w[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&w[at], &v, 2); };
    std::memcpy(&w[0], "RIFF", 4);
    put32(4, 36 + bytes);
    std::memcpy(&w[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, rate);
    put32(28, rate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(&w[36], "data", 4);
    put32(40, bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        auto v = int16_t(12000 * std::sin(2 * M_PI * frequency * i / rate));
        std::memcpy(&w[44 + i * 4], &v, 2);
        std::memcpy(&w[46 + i * 4], &v, 2);
    }
    writeBytes(path, w.data(), w.size());
}

} // namespace icecast_peer

struct IcecastOptions {
    // Titled tones played in turn (artist "Peer Test"), each for seconds.
    std::vector<std::pair<std::string, double>> tones = {{"Tone A440", 440}, {"Tone E660", 660}};
    int seconds = 8;
    // What a new listener gets at once; 0 makes its buffer fill in real time.
    int burstBytes = 65535;
    // Names the peer's work folder, so that one test may run several.
    std::string name = "icecast";
};

class IcecastPeer {
public:
    explicit IcecastPeer(IcecastOptions options = {}) {
        using namespace icecast_peer;
        work_ = testPath(options.name);
        logs_ = work_ + "/log";
        if (std::system(("mkdir -p '" + logs_ + "' '" + work_ + "/media'").c_str()) != 0) {
            fail("mkdir failed");
            return;
        }
        const bool root = ::geteuid() == 0;
        if (root) {
            // icecast leaves root for nobody before it opens its logs: they go where nobody
            // can reach whatever the test folder's permissions.
            char folder[] = "/tmp/ndx-icecast-log-XXXXXX";
            if (!::mkdtemp(folder)) {
                fail("mkdtemp failed");
                return;
            }
            logs_ = folder;
            ownLogs_ = true;
            if (std::system(("chown nobody:nogroup '" + logs_ + "'").c_str()) != 0) {
                fail("chown failed");
                return;
            }
        }
        std::string playlist;
        for (size_t i = 0; i < options.tones.size(); ++i) {
            const std::string wav = work_ + "/media/" + std::to_string(i) + ".wav";
            const std::string mp3 = work_ + "/media/" + std::to_string(i) + ".mp3";
            writeToneWav(wav, options.tones[i].second, options.seconds);
            const std::string cmd = "lame --quiet -b 128 --cbr --tt '" + options.tones[i].first +
                                    "' --ta 'Peer Test' '" + wav + "' '" + mp3 + "'";
            if (std::system(cmd.c_str()) != 0) {
                fail("lame failed");
                return;
            }
            playlist += mp3 + "\n";
        }
        writeText(work_ + "/media/playlist.m3u", playlist);
        // The server names itself by a location of its own, so the status seen is this peer's:
        // the free port can be taken by another test's server before this one binds it, and
        // then the server ends and is started again on another port.
        const std::string location = options.name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++peers());
        plat::ProcessOptions o;
        o.workingFolder = work_;
        bool serving = false;
        for (int attempt = 0; attempt < 4 && !serving; ++attempt) {
            port_ = freePort();
            const std::vector<std::pair<std::string, std::string>> values = {
                {"@WORK@/log", logs_},
                {"@WORK@", work_},
                {"@PORT@", std::to_string(port_)},
                {"@LOCATION@", location},
                {"@BURST@", std::to_string(options.burstBytes)},
                {"@CHANGEOWNER@", root ? "    <changeowner><user>nobody</user><group>nogroup</group></changeowner>\n" : ""}};
            const std::string templates = ICECAST_PEER_TEMPLATES;
            writeText(work_ + "/icecast.xml", fillIn(readText(templates + "/icecast.xml.in"), values));
            writeText(work_ + "/ezstream.xml", fillIn(readText(templates + "/ezstream.xml.in"), values));
            ::chmod((work_ + "/ezstream.xml").c_str(), 0600);
            if (!icecast_.start("/usr/bin/icecast2", {"-c", work_ + "/icecast.xml"}, o)) {
                fail("icecast2 did not start");
                return;
            }
            serving = waitForStatus("\"location\":\"" + location + "\"", icecast_);
            if (!serving) {
                why_ += "icecast2 on port " + std::to_string(port_) + (icecast_.running() ? " never showed its status; " : " ended; ");
                icecast_.terminate(1000);
            }
        }
        if (!serving) {
            fail("no server after 4 tries");
            return;
        }
        // A source that gives up on a server still busy starting (a loaded machine) is started
        // again, paced, until the mount point shows or a minute has passed: a source refused
        // at once ends within milliseconds, so a count of tries alone can be used up in a
        // second on a busy machine.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!up_ && icecast_.running() && std::chrono::steady_clock::now() < until) {
            if (!ezstream_.start("/usr/bin/ezstream", {"-c", work_ + "/ezstream.xml"}, o)) {
                fail("ezstream did not start");
                return;
            }
            up_ = waitForStatus("\"listenurl\"", ezstream_);
            if (!up_) {
                ezstream_.terminate(1000);
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        }
        if (!up_) fail(icecast_.running() ? "no source mounted within a minute" : "icecast2 ended before a source mounted");
    }
    ~IcecastPeer() {
        ezstream_.terminate(1000);
        icecast_.terminate(2000);
        if (ownLogs_) std::filesystem::remove_all(logs_);
    }
    IcecastPeer(const IcecastPeer&) = delete;
    IcecastPeer& operator=(const IcecastPeer&) = delete;

    bool up() const { return up_; }
    // Why the peer is not up (for the failure message).
    const std::string& why() const { return why_; }
    int port() const { return port_; }
    // The station as the source filter's file name, and as a listener's address.
    std::string address() const { return "NDX#127.0.0.1:" + std::to_string(port_) + "/stream.mp3"; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stream.mp3"; }
    bool setTitle(const std::string& song) const {
        const std::string cmd = "curl -s -o /dev/null -f -u admin:hackme 'http://127.0.0.1:" + std::to_string(port_) +
                                "/admin/metadata?mount=/stream.mp3&mode=updinfo&song=" + plat::net::percentEncode(song) +
                                "'";
        return std::system(cmd.c_str()) == 0;
    }

    // Listeners of the station as the server counts them; -1 when it does not say. A single
    // question, so it has the time a busy machine needs to answer it.
    int listeners() const {
        const std::string cmd = "curl -s --max-time 15 http://127.0.0.1:" + std::to_string(port_) + "/status-json.xsl";
        std::string status;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) status.append(buffer, n);
            ::pclose(p);
        }
        const size_t at = status.find("\"listeners\":");
        return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 12);
    }

private:
    void fail(const std::string& step) { why_ += step; }
    static int& peers() {
        static int n = 0;
        return n;
    }

    // Polls the server's status for the marker while the process that brings it runs, for up
    // to a minute (a loaded machine); false at once when that process has ended.
    bool waitForStatus(const std::string& marker, plat::Process& bringer) {
        const std::string cmd = "curl -s --max-time 2 http://127.0.0.1:" + std::to_string(port_) +
                                "/status-json.xsl 2>/dev/null | grep -q '" + marker + "'";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (std::system(cmd.c_str()) == 0) return true;
            if (!bringer.running()) return std::system(cmd.c_str()) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::string work_, logs_;
    bool ownLogs_ = false;
    int port_ = 0;
    plat::Process icecast_, ezstream_;
    bool up_ = false;
    std::string why_;
};

} // namespace icy_test
