// A host that learns one code with an IR plug-in, as the configuration program does:
//   ir_learner <plug-in> <fifo>
// prints "learning", then "learned <text>" once a code is in the record; on the line
// "stop" from the fifo stops learning and prints "stopped"; on "quit" ends.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "irplugin.h"
#include "plat/base/process.h"
#include "plat/ui.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    plat::initUi(argc, argv);
    plat::Library lib;
    if (!lib.load(argv[1])) return 3;
    auto init = lib.function<PFN_Init>("Init");
    auto learn = lib.function<PFN_LearnSignal>("LearnSignal");
    auto isLearning = lib.function<PFN_IsLearningSignal>("IsLearningSignal");
    auto stop = lib.function<PFN_StopLearningSignal>("StopLearningSignal");
    auto term = lib.function<PFN_Term>("Term");
    if (!init || !learn || !isLearning || !stop || !term) return 4;
    std::vector<uint8_t> data(kIRDataSize);
    std::vector<char> text(kIRTextSize);
    _CIRSignalRec rec{0, data.data(), 0, text.data()};
    if (!init("", "", "", "", "", "") || !learn(0, 0, 0, &rec)) return 5;
    std::cout << "learning" << std::endl;
    for (;;) {
        plat::LoopOptions o;
        o.timeoutMs = 10;
        plat::runUntil([] { return false; }, o);
        if (!isLearning()) break;
    }
    std::cout << "learned " << std::string(text.data(), rec.iTextLen > 0 ? rec.iTextLen - 1 : 0) << std::endl;
    std::ifstream fifo(argv[2]);
    std::string line;
    while (std::getline(fifo, line)) {
        if (line == "stop") {
            stop();
            std::cout << "stopped" << std::endl;
        } else if (line == "quit") {
            break;
        }
    }
    term();
    return 0;
}
