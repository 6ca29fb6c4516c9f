// designshot: draws a view of a design into a PNG.
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "designshot/shot.h"

namespace {
void usage() {
    std::fprintf(stderr,
                 "usage: designshot --install DIR (--view ID | --style NAME [--select N])\n"
                 "                  [--design NAME] [--colors SET]\n"
                 "                  [--basecolor R,G,B] [--size WxH] [--records FILE]\n"
                 "                  [--compare REFERENCE.png] --out FILE.png\n"
                 "       designshot --install DIR --frame [--menuline N] [--view ID]\n"
                 "                  [--guide FILE (with --view _guide_)]\n"
                 "                  [--popup menu [--title TEXT] --line TEXT... | --popup message --text TEXT\n"
                 "                   | --popup keyboard [--title TEXT] [--text TEXT] | --popup transport]\n"
                 "                  [--design NAME] [--colors SET] [--basecolor R,G,B] [--size WxH]\n"
                 "                  [--records FILE] [--compare REFERENCE.png] --out FILE.png\n");
}
}  // namespace

// Exit status: 0 when the render is written and matches the reference, if one is given; 1 when
// drawing or writing fails; 2 for a bad command line; 3 when the render differs from its
// reference.
int main(int argc, char** argv) {
    ShotOptions opt;
    std::string outPath, reference;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The one option without a value, so it is taken before the check that a value follows.
        if (a == "--frame") {
            opt.frame = true;
            continue;
        }
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!next) {
            usage();
            return 2;
        }
        if (a == "--install") opt.install = next;
        else if (a == "--design") opt.design = next;
        else if (a == "--view") opt.view = next;
        else if (a == "--records") opt.records = next;
        else if (a == "--guide") opt.guide = next;
        else if (a == "--colors") opt.colors = next;
        else if (a == "--style") opt.style = next;
        else if (a == "--select") opt.selected = std::atoi(next);
        else if (a == "--basecolor") opt.baseColor = next;
        else if (a == "--compare") reference = next;
        else if (a == "--out") outPath = next;
        else if (a == "--menuline") opt.menuLine = std::atoi(next);
        else if (a == "--popup") opt.popup = next;
        else if (a == "--line") opt.popupLines.push_back(next);
        else if (a == "--text") opt.popupText = next;
        else if (a == "--title") opt.popupTitle = next;
        else if (a == "--size") {
            // Only the form is checked here: 0x0 passes and is refused by the render functions,
            // with status 1.
            if (std::sscanf(next, "%dx%d", &opt.width, &opt.height) != 2) {
                usage();
                return 2;
            }
        } else {
            usage();
            return 2;
        }
        // Steps over the value just used.
        ++i;
    }
    // Without --frame exactly one of --view and --style must be given: the two empty() results are
    // equal when both or neither are.
    if (opt.install.empty() || (!opt.frame && opt.view.empty() == opt.style.empty()) || outPath.empty()) {
        usage();
        return 2;
    }
    // Fonts scale with the screen's lines: the render's own size stands for the screen.
    const std::string screen = std::to_string(opt.width) + "x" + std::to_string(opt.height);
    // The last argument, 0, leaves a value already in the environment in force. The call stands
    // before the application is made and anything is drawn.
    setenv("NDX_SCREEN_SIZE", screen.c_str(), 0);
    // The search keyboard's entry fields are widgets.
    QApplication app(argc, argv);
    plat::Image img;
    std::string error;
    // RenderFrameShot refuses the keyboard popup without a QApplication, so app must exist by now
    // and outlive the call.
    if (!(opt.frame ? RenderFrameShot(opt, img, error) : RenderDesignShot(opt, img, error))) {
        std::fprintf(stderr, "designshot: %s\n", error.c_str());
        return 1;
    }
    // Written before the comparison, so a render that fails it is still there to look at.
    if (!img.save(outPath, "PNG")) {
        std::fprintf(stderr, "designshot: cannot write %s\n", outPath.c_str());
        return 1;
    }
    if (!reference.empty()) {
        // A reference that loads as a null image counts as one of another size and ends in status
        // 3.
        const ShotDiff diff = CompareShots(img, plat::Image::load(reference));
        if (!diff.matches()) {
            // Images of unlike size have no count of differing pixels, which shows as -1. At
            // 1920x1080, 2073600 / 200 = 10368 pixels may differ.
            std::fprintf(stderr, "designshot: %s differs from %s in %ld pixels (%ld allowed)\n",
                         outPath.c_str(), reference.c_str(), diff.sameSize ? diff.differing : -1L,
                         diff.allowed);
            return 3;
        }
    }
    return 0;
}
