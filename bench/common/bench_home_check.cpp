// What the benchmark home gives a program, for its test: the home's root and the folders a
// program sees (one a line), then the program ends as its argument says ("exit" returns,
// "abort" aborts, "child" runs this program again with "exit" and prints what the child saw).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_home.h"

int main(int argc, char** argv) {
    for (const char* name : {"NDX_BENCH_HOME", "NDX_HOME", "TMPDIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        const char* v = std::getenv(name);
        std::printf("%s=%s\n", name, v ? v : "");
    }
    std::printf("Home=%s\n", ndx::bench::Home().c_str());
    std::fflush(stdout);
    const std::string how = argc > 1 ? argv[1] : "exit";
    if (how == "abort") std::abort();
    if (how == "child") {
        const std::string cmd = std::string("'") + argv[0] + "' exit | sed 's/^/child /'";
        return std::system(cmd.c_str()) == 0 ? 0 : 1;
    }
    return 0;
}
