// A host that learns one code with an IR plug-in, as the configuration program does:
//   ir_learner <plug-in> <fifo>
// prints "learning", then "learned <text>" once a code is in the record; on the line
// "stop" from the fifo stops learning and prints "stopped"; on "quit" ends.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "irtest/irhost.h"
#include "plat/base/process.h"
#include "plat/ui.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    plat::initUi(argc, argv);
    irtest::Plugin p;
    if (!p.load(argv[1])) return 4;
    irtest::Record r;
    _CIRSignalRec& rec = r.rec;
    if (!p.initNow() || !p.learn(0, 0, 0, &rec)) return 5;
    std::cout << "learning" << std::endl;
    for (;;) {
        plat::LoopOptions o;
        o.timeoutMs = 10;
        plat::runUntil([] { return false; }, o);
        if (!p.isLearning()) break;
    }
    std::cout << "learned " << std::string(rec.pText, rec.iTextLen > 0 ? rec.iTextLen - 1 : 0) << std::endl;
    std::ifstream fifo(argv[2]);
    std::string line;
    while (std::getline(fifo, line)) {
        if (line == "stop") {
            p.stop();
            std::cout << "stopped" << std::endl;
        } else if (line == "quit") {
            break;
        }
    }
    p.term();
    return 0;
}
