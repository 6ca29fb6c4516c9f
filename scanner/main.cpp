// ZTVTuner: scans one tuner for channels and stores them. The only argument is the
// tuner's position in the capture-device list.
#include <cstdlib>
#include <string>

#include "ZTVTunerDlg.h"
#include "plat/base/paths.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"

namespace {

// The folder of the shell's program named by "Installation", else the folder above
// Components where this program lies.
std::string InstallFolder() {
    if (auto v = plat::readRegString(plat::Hive::CurrentUser, "Software\\Nuvadex", "Installation")) {
        std::string s = v->substr(0, std::min<size_t>(v->size(), 260));
        const size_t cut = s.find_last_of("\\/");
        if (cut != std::string::npos) return s.substr(0, cut);
    }
    return plat::parentPath(plat::parentPath(plat::executablePath()));
}

} // namespace

int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    const int device = int(std::strtol(line.c_str(), nullptr, 10));
    const std::string install = InstallFolder();
    plat::setInstallFolder(install);
    CZTVTunerDlg dlg(device, install);
    dlg.DoModal();
    return 0;
}
