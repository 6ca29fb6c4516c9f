// ndx-crash-dialog <report>: shows a crash report ("Critical Error") for a program that
// has already ended, so the faulted program never waits for someone to answer.
#include <string>

#include "crash/errordump.h"
#include "plat/base/file.h"
#include "plat/ui/loop.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    plat::initUi(argc, argv);
    const std::string report = plat::readFile(argv[1]).value_or("");
    if (report.empty())
        return 1;
    ndx::CErrorDump dlg(report);
    return dlg.DoModal() == plat::IDOK ? 0 : 1;
}
