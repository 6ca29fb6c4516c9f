// Loading the default design the shell ships (every file, colour set, text style, template
// and view read, as at start-up) against parsing the same files with the XML reader alone,
// both in the same run. It reads the staged installation (the design's files with the pictures
// drawn at build time); pass --resources DIR to load another installation's design. What the
// frame writes goes to a data folder of the run's own, removed at the end.
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/mainframe.h"
#include "plat/base/file.h"
#include "plat/xml/dom.h"

namespace {

std::string g_resources = NDX_STAGE_DIR;
std::string g_data;  // the run's own data folder

// A frame on the installation, with its design list read.
struct Frame : CMainFrame {
    Frame() {
        m_sInstallFolder = g_resources;
        m_sDataFolder = g_data;
        m_sMainSettingsPath = g_resources + "/Nuvadex.xml";
        m_rcClient = {0, 0, 1920, 1080};
        m_fontState.rcWindow = m_rcClient;
        LoadDesignList();
    }
};

bool LoadDefault(Frame& f) { return f.LoadDesign(f.m_sDefaultDesign, ""); }

// The files a load reads: the design file, its includes and its colour set.
std::vector<std::string> DesignFiles() {
    Frame f;
    LoadDefault(f);
    std::vector<std::string> files = f.m_arDesignFiles;
    for (const _CDesignHeader& d : f.m_arDesigns) files.push_back(d.m_sPath);
    if (!f.m_arColorTables.empty()) files.push_back(f.m_arColorTables.front().m_sPath);
    return files;
}

void ParseAll(const std::vector<std::string>& files) {
    for (const std::string& p : files) {
        plat::xml::Document doc;
        benchmark::DoNotOptimize(doc.load(p));
    }
}

double MsPer(int runs, const std::function<void()>& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / runs;
}

void BM_PlainXmlParse(benchmark::State& state) {
    const std::vector<std::string> files = DesignFiles();
    for (auto _ : state) ParseAll(files);
    state.counters["files"] = static_cast<double>(files.size());
}

void BM_DefaultDesignLoad(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        if (!LoadDefault(f)) state.SkipWithError("the default design did not load");
        benchmark::DoNotOptimize(f.m_arViews.data());
    }
    // The ratio against the plain parse, both timed here, one after the other.
    const std::vector<std::string> files = DesignFiles();
    const double parse = MsPer(10, [&] { ParseAll(files); });
    const double load = MsPer(10, [&] { LoadDefault(f); });
    state.counters["load_ms"] = load;
    state.counters["parse_ms"] = parse;
    state.counters["ratio"] = load / parse;
    state.counters["views"] = static_cast<double>(f.m_arViews.size());
}

}  // namespace

BENCHMARK(BM_PlainXmlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultDesignLoad)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--resources") == 0) {
            g_resources = argv[i + 1];
            for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
            argc -= 2;
            break;
        }
    // The run's own home and data folder, before the first profile or font is read.
    const char* tmp = std::getenv("TMPDIR");
    std::string home = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-design-load-XXXXXX";
    if (!::mkdtemp(home.data())) return 1;
    ::setenv("NDX_HOME", home.c_str(), 1);
    g_data = home + "/data";
    plat::makeFolders(g_data);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    plat::removeTree(home);
    return 0;
}
