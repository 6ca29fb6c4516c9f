#pragma once
// Shared pieces of the web server's tests: a guide written into the data folder, the
// document root, and requests over loopback while the test thread runs its loop.
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "guidestore/guidemodel.h"
#include "plat/base/file.h"
#include "plat/base/time.h"
#include "plat/net/socket.h"
#include "plat/ui/loop.h"
#include "records/records.h"

namespace webtest {

struct Prog {
    std::string title, desc;
    int64_t start, end;
};
struct Chan {
    int number;
    std::string name;
    std::vector<Prog> progs;
};

inline void UseUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
    plat::resetTimeZone();
}

// channels.xml and EpgData.db in <data>/Guide/Data. Channel ids become "<number> <name>".
inline bool WriteGuide(const std::string& data, const std::vector<Chan>& chans) {
    const std::string folder = data + "/Guide/Data";
    plat::makeFolders(folder);
    const std::string source = folder + "/source.xml";
    plat::writeFileAtomic(source, "<tv/>");
    CChannelDataArray arr;
    for (const auto& c : chans) {
        auto t = std::make_unique<CChannelTrans>();
        t->m_Channel.m_nNumber = c.number;
        t->m_Channel.m_sDesc = c.name;
        t->m_Channel.m_sId = c.name;
        for (const auto& p : c.progs) {
            auto pd = std::make_unique<CProgData>();
            pd->m_sProgName = p.title;
            pd->m_sProgDesc = p.desc;
            pd->m_start = p.start;
            pd->m_end = p.end;
            t->m_arProgs.push_back(std::move(pd));
        }
        arr.push_back(std::move(t));
    }
    std::array<uint8_t, 80> block{};
    return arr.WriteStore(folder + "/EpgData.db", source, 1, 0, 0, block) &&
           arr.WriteChannelList(folder + "/channels.xml");
}

// Copies the shipped pages into root.
inline void CopyPages(const std::string& root) {
    std::filesystem::create_directories(root);
    std::filesystem::copy(NDX_WEB_PAGES, root, std::filesystem::copy_options::recursive |
                                                   std::filesystem::copy_options::overwrite_existing);
}

// Sends raw bytes to 127.0.0.1:port and reads the answer until the server closes, running
// the calling thread's loop meanwhile (the listener lives on it).
inline std::string Fetch(int port, const std::string& raw, int timeoutMs = 20000) {
    std::string out;
    std::atomic<bool> done{false};
    std::thread t([&] {
        plat::net::Socket s;
        if (s.connect("127.0.0.1", port, 5000)) {
            s.sendAll(raw, 5000);
            char buf[8192];
            for (;;) {
                const long n = s.receive(buf, sizeof buf, timeoutMs);
                if (n <= 0)
                    break;
                out.append(buf, static_cast<size_t>(n));
            }
        }
        done = true;
        plat::wakeThread(plat::mainThreadId());
    });
    plat::LoopOptions o;
    o.timeoutMs = timeoutMs + 5000;
    o.pollMs = 5;
    plat::runUntil([&] { return done.load(); }, o);
    t.join();
    return out;
}

inline int StatusOf(const std::string& answer) {
    if (answer.size() < 12 || answer.compare(0, 9, "HTTP/1.0 ") != 0)
        return 0;
    return std::atoi(answer.c_str() + 9);
}

inline std::string HeaderOf(const std::string& answer, const std::string& name) {
    const size_t end = answer.find("\r\n\r\n");
    const std::string head = answer.substr(0, end);
    const std::string key = "\r\n" + name + ": ";
    const size_t at = head.find(key);
    if (at == std::string::npos)
        return {};
    const size_t from = at + key.size();
    return head.substr(from, head.find("\r\n", from) - from);
}

inline std::string BodyOf(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

} // namespace webtest
