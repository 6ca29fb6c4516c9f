// One page run as the HTTP layer does it (load, includes, conversion, parse, run, answer),
// for a page that writes 1,000 lines through a loop and string functions.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "asp.h"

namespace {

const char* const kPage =
    "<html><body>\r\n"
    "<% Dim i, s, parts\r\n"
    "For i = 1 To 1000\r\n"
    "  s = \"Line \" & i & \": \" & UCase(Left(\"programme title number\", 9)) & Mid(\"abcdef\", 2, 3)\r\n"
    "  s = Replace(s, \"PRO\", \"pro\") & Space(2) & Len(s) & \" \" & InStr(s, \"g\")\r\n"
    "  If i Mod 2 = 0 Then s = LCase(s) Else s = Trim(s)\r\n"
    "%><p><%= Server.HTMLEncode(s) %></p>\r\n"
    "<% Next %>\r\n"
    "</body></html>\r\n";

void BM_AspPage(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("bench-asp-" + std::to_string(::getpid()));
    fs::create_directories(root);
    root = fs::canonical(root);
    std::ofstream(root / "page.asp", std::ios::binary) << kPage;
    ndxweb::AspRequest r;
    r.documentRoot = root.string();
    r.file = (root / "page.asp").string();
    size_t bytes = 0;
    for (auto _ : state) {
        ndxweb::AspAnswer a = ndxweb::RunAspPage(r);
        // A failed run reports the answer's body as the error and leaves by break, not return, so
        // the folder is still removed below.
        if (a.status != 200 || a.contentType != "text/html") {
            state.SkipWithError(a.body.c_str());
            break;
        }
        bytes = a.body.size();
        benchmark::DoNotOptimize(a);
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["body_bytes"] = double(bytes);
    fs::remove_all(root);
}
BENCHMARK(BM_AspPage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
