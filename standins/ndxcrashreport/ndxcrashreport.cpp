// NDXCrashReport <program>: records that program crashed (README.md).
#include <ctime>
#include <string>

#include "plat/base/file.h"
#include "plat/base/paths.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string logs = plat::joinPath(plat::dataFolder(), "Logs");
    plat::makeFolders(logs);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Several programs may crash at once: one append per line keeps lines whole.
    return plat::appendFile(plat::joinPath(logs, "CrashReports.log"),
                            std::string(stamp) + " \"" + argv[1] + "\"\n")
               ? 0
               : 1;
}
