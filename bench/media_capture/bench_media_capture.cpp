// Run: bench_media_capture [--benchmark_filter=...]   (NDX_BENCH_SECONDS: simulated seconds, default 60)
//
// BM_RecordFourMultiplexes: four virtual tuners at 31.67 Mbit/s recorded through
// tuner -> tee -> file writer in one process for the simulated time (the shared test
// clock is moved on at once, so the tuners deliver as fast as the graph takes it); the
// files are checked for lost or repeated packets, then copied by a plain GStreamer
// filesrc ! filesink. Counters: CPU seconds per multiplex of both and their ratio.
//
// BM_StreamBuffer: the same amount of one multiplex written into the timeshift ring and
// read back time-shifted, against writing and reading a plain file of the same bytes.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "plat/base/testclock.h"
#include "plat/media/filters.h"
#include "plat/media/streambuffer.h"
#include "plat/media/tuner.h"
#include "plat/media/virtualtuner.h"

using namespace plat;

namespace {

// The process id keeps two runs at the same time apart, and the same name gives the same path
// throughout one run. An unset or empty TMPDIR means /tmp.
std::string tmp(const std::string& name) {
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp") + "/bench-capture-" + std::to_string(::getpid()) + "-" + name;
}

// atoi gives 0 for text that does not start with a number, so an unset, zero, negative or
// non-numeric setting falls back to 60.
int seconds() {
    const char* s = std::getenv("NDX_BENCH_SECONDS");
    return s && std::atoi(s) > 0 ? std::atoi(s) : 60;
}

// User plus system time of the whole process, not of the calling thread: the recording and copying
// run on other threads, and their work has to be counted.
double cpuSeconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A file that cannot be examined counts as 0 bytes, so the recorder's wait loop may ask before a
// writer has created its file.
uint64_t fileSize(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// The file is written on the first call and closed when the initialiser returns, so callers get
// the path of a complete table. Its four entries are at 474, 482, 490 and 498 MHz with transport
// ids 100 to 103. The tune requests below use the same formula in kHz, so change both together.
std::string scanTable() {
    static const std::string path = [] {
        std::string p = tmp("scan.conf");
        std::ofstream o(p);
        for (int i = 0; i < 4; ++i)
            o << "[CHANNEL]\n\tDELIVERY_SYSTEM = DVBT\n\tFREQUENCY = " << (474 + 8 * i) * 1000000
              << "\n\tBANDWIDTH_HZ = 8000000\n\tTRANSPORT_ID = " << (100 + i) << "\n\n";
        return p;
    }();
    return path;
}

// Lost or repeated packets: continuity counter breaks on any PID.
uint64_t counterBreaks(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::map<uint16_t, int> last;
    uint64_t breaks = 0;
    // One transport packet is 188 bytes. An incomplete packet at the end of the file fails the
    // read and ends the loop unchecked.
    uint8_t p[188];
    while (in.read(reinterpret_cast<char*>(p), 188)) {
        uint16_t pid = ts::pidOf(p);
        // Without the sync byte the file is not aligned to packets and its counters mean nothing,
        // so the result is the largest uint64_t instead of a count.
        if (p[0] != 0x47) return ~0ull;
        // The counter advances only on packets with a payload, and null packets have no meaningful
        // counter; including either would report breaks in a good stream.
        if (pid == ts::kNullPid || !(p[3] & 0x10)) continue;
        int cc = p[3] & 15;
        auto it = last.find(pid);
        // The counter has four bits: after 15 comes (15 + 1) & 15 = 0. After 7, another 7
        // (repeated) or a 9 (one lost) is a break. The first packet of a PID only sets the
        // starting value.
        if (it != last.end() && cc != ((it->second + 1) & 15)) ++breaks;
        last[pid] = cc;
    }
    return breaks;
}

double plainCopy(const std::string& from, const std::string& to) {
    std::string desc = "filesrc location=\"" + from + "\" ! filesink location=\"" + to + "\"";
    GstElement* p = gst_parse_launch(desc.c_str(), nullptr);
    // Taken after the pipeline is parsed, so only running it and shutting it down are measured.
    double before = cpuSeconds();
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(p);
    // The copy runs on GStreamer's own threads, so this waits without a time limit for the end of
    // the stream; an error message ends the wait too.
    GstMessage* m = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    // A pipeline has to be in the NULL state before its last reference goes. This also joins the
    // streaming threads, so their CPU time is complete when it is read below.
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    return cpuSeconds() - before;
}

void BM_RecordFourMultiplexes(benchmark::State& state) {
    ScanTable table;
    readScanTable(scanTable(), &table);
    for (const auto& m : table.multiplexes) multiplexSegment(m);  // generated before timing
    double graphCpu = 0, plainCpu = 0;
    uint64_t breaks = 0, bytes = 0;
    for (auto _ : state) {
        startTestClock(tmp("clock"), 1'700'000'000'000);
        auto graph = FilterGraph::create();
        std::vector<std::string> files;
        for (int i = 0; i < 4; ++i) {
            Ref<Filter> tuner = createVirtualTuner(scanTable(), kDefaultMultiplexRate, "Tuner " + std::to_string(i));
            TuneRequest r;
            // In kHz, while the scan table is in Hz: tuner 1 asks for 482000, the table's
            // 482000000.
            r.frequencyKHz = (474 + 8 * i) * 1000;
            queryInterface<DigitalTuner>(tuner)->tune(r);
            Ref<Filter> tee, writer;
            createFilter(CLSID_InfTee, &tee);
            createFilter(CLSID_FileWriter, &writer);
            files.push_back(tmp("rec" + std::to_string(i) + ".ts"));
            queryInterface<FileSinkFilter>(writer)->setFileName(files.back(), nullptr);
            graph->addFilter(tuner, "");
            graph->addFilter(tee, "");
            graph->addFilter(writer, "");
            graph->connectDirect(tuner->findPin("MPEG2 Transport").get(), tee->findPin("Input").get());
            graph->connectDirect(tee->findPin("Output1").get(), writer->findPin("in").get());
        }
        // Evaluated from left to right: bytes for the simulated time, rounded down to whole
        // packets, then 95 percent of that. At 31.67 Mbit/s and 60 seconds it is roughly 226 MB
        // for each file.
        const uint64_t expected = uint64_t(seconds()) * kDefaultMultiplexRate / 8 / 188 * 188 * 95 / 100;
        double before = cpuSeconds();
        graph->run();
        // Moved only after the graph runs, so the whole simulated time falls due while the tuners
        // are already delivering.
        setTestClock(1'700'000'000'000 + int64_t(seconds()) * 1000);
        // Done when every file holds (nearly) the simulated time and stopped growing.
        uint64_t lastTotal = 0;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            uint64_t total = 0, least = ~0ull;
            for (auto& f : files) {
                total += fileSize(f);
                least = std::min(least, fileSize(f));
            }
            // Both conditions are needed. An unchanged total alone would already hold at the
            // start, when the files are empty and lastTotal is 0; the size alone could hold while
            // the writers are still adding the last 5 percent.
            if (least >= expected && total == lastTotal) break;
            lastTotal = total;
        }
        graph->stop();
        graphCpu += cpuSeconds() - before;
        // The graph is released before the files are checked, copied and removed.
        graph = nullptr;
        for (auto& f : files) {
            breaks += counterBreaks(f);
            bytes += fileSize(f);
            plainCpu += plainCopy(f, f + ".copy");
            std::remove(f.c_str());
            std::remove((f + ".copy").c_str());
        }
        ::unsetenv("NDX_TEST_CLOCK");
    }
    // Four files are recorded in each iteration, so the counters are averages for one multiplex.
    const double n = double(state.iterations()) * 4;
    state.counters["cpu_per_mux_s"] = graphCpu / n;
    state.counters["plain_cpu_per_mux_s"] = plainCpu / n;
    state.counters["ratio"] = plainCpu > 0 ? graphCpu / plainCpu : 0;
    state.counters["lost_or_repeated"] = double(breaks);
    state.counters["MB_per_mux"] = double(bytes) / n / 1e6;
}
BENCHMARK(BM_RecordFourMultiplexes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_StreamBuffer(benchmark::State& state) {
    ScanTable table;
    readScanTable(scanTable(), &table);
    auto seg = multiplexSegment(table.multiplexes[0]);
    // 348 packets are 65,424 bytes, the most whole packets that fit in 64 KiB.
    const size_t chunk = 348;
    // Rounded down to whole chunks, so both halves move the same amount: about 3,630 chunks for 60
    // seconds.
    const uint64_t chunks = uint64_t(seconds()) * kDefaultMultiplexRate / 8 / 188 / chunk;
    std::vector<uint8_t> buf(chunk * 188), back(chunk * 188);
    double ringS = 0, plainS = 0;
    uint64_t mismatches = 0;
    for (auto _ : state) {
        StreamBufferConfig cfg;
        cfg.folder = tmp("sbe");
        cfg.fileSeconds = 300;
        cfg.freeSpaceFloor = 0;
        auto ring = StreamBufferRing::open(cfg);
        MultiplexLoop loop(seg, kDefaultMultiplexRate, 0);
        auto t0 = std::chrono::steady_clock::now();
        StreamBufferRing::Cursor c;
        for (uint64_t i = 0; i < chunks; ++i) {
            loop.read(buf.data(), chunk);
            // The factor 10 turns microseconds into units of 100 ns.
            ring->write(buf.data(), buf.size(), loop.packetTimeUs(loop.packetsWritten()) * 10);
            // The cursor is placed only once the first chunk is in the ring, so that there is data
            // to seek to.
            if (i == 0) ring->seek(0, &c);
            // The reader follows a chunk behind the writer.
            if (i > 0 && ring->read(&c, back.data(), back.size()) != back.size()) ++mismatches;
        }
        // Reading starts with the second write, so one chunk is still unread here; it belongs to
        // the measured time, as it does for the plain file.
        while (ring->read(&c, back.data(), back.size()) > 0) {}
        ringS += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ring.reset();
        ::rmdir(cfg.folder.c_str());

        // A fresh loop with the same arguments starts the stream again, so the plain file gets the
        // same input as the ring.
        MultiplexLoop loop2(seg, kDefaultMultiplexRate, 0);
        const std::string plain = tmp("plain.ts");
        t0 = std::chrono::steady_clock::now();
        FILE* w = std::fopen(plain.c_str(), "wb");
        // Opened second, because the "wb" open creates the file.
        FILE* r = std::fopen(plain.c_str(), "rb");
        for (uint64_t i = 0; i < chunks; ++i) {
            loop2.read(buf.data(), chunk);
            std::fwrite(buf.data(), 1, buf.size(), w);
            // The reader has its own FILE and sees only what has left the writer's buffer; without
            // the flush its reads would come up short and be counted.
            std::fflush(w);
            if (i > 0 && std::fread(back.data(), 1, back.size(), r) != back.size()) ++mismatches;
        }
        std::fclose(w);
        while (std::fread(back.data(), 1, back.size(), r) > 0) {}
        std::fclose(r);
        plainS += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::remove(plain.c_str());
    }
    state.counters["ring_s"] = ringS / double(state.iterations());
    state.counters["plain_s"] = plainS / double(state.iterations());
    state.counters["ratio"] = plainS > 0 ? ringS / plainS : 0;
    // Short reads of the ring and of the plain file together; the contents are not compared.
    state.counters["short_reads"] = double(mismatches);
    state.counters["MB"] = double(chunks * chunk * 188) / 1e6;
}
BENCHMARK(BM_StreamBuffer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // GStreamer takes its own options out of argv first and leaves the rest to the benchmark
    // library.
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
