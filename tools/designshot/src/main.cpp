// designshot: draws a view of a design into a PNG.
#include <QtGui/QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "designshot/shot.h"

namespace {
void usage() {
    std::fprintf(stderr,
                 "usage: designshot --install DIR --view ID [--design NAME] [--size WxH]\n"
                 "                  [--records FILE] --out FILE.png\n");
}
}  // namespace

int main(int argc, char** argv) {
    ShotOptions opt;
    std::string outPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!next) {
            usage();
            return 2;
        }
        if (a == "--install") opt.install = next;
        else if (a == "--design") opt.design = next;
        else if (a == "--view") opt.view = next;
        else if (a == "--records") opt.records = next;
        else if (a == "--out") outPath = next;
        else if (a == "--size") {
            if (std::sscanf(next, "%dx%d", &opt.width, &opt.height) != 2) {
                usage();
                return 2;
            }
        } else {
            usage();
            return 2;
        }
        ++i;
    }
    if (opt.install.empty() || opt.view.empty() || outPath.empty()) {
        usage();
        return 2;
    }
    QGuiApplication app(argc, argv);
    plat::Image img;
    std::string error;
    if (!RenderDesignShot(opt, img, error)) {
        std::fprintf(stderr, "designshot: %s\n", error.c_str());
        return 1;
    }
    if (!img.save(outPath, "PNG")) {
        std::fprintf(stderr, "designshot: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}
