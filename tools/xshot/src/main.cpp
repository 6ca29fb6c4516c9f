// xshot: the X screen as the X server shows it, into a PNG.
//
//   xshot [-display NAME] [-geometry WxH+X+Y] OUT.png
//
// Without -display the environment's DISPLAY; without -geometry the whole root window.
// Exit codes: 0 written, 1 no display, 2 nothing grabbed, 3 not written, 64 usage.
// Qt first: the X headers define names (Status, CursorShape) that Qt's would meet.
#include <QtGui/QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: xshot [-display NAME] [-geometry WxH+X+Y] OUT.png\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    const char* display = nullptr;
    const char* out = nullptr;
    int gx = 0, gy = 0;
    unsigned gw = 0, gh = 0;
    bool geometry = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-display") == 0 && i + 1 < argc) {
            display = argv[++i];
        } else if (std::strcmp(argv[i], "-geometry") == 0 && i + 1 < argc) {
            const int flags = XParseGeometry(argv[++i], &gx, &gy, &gw, &gh);
            if (!(flags & WidthValue) || !(flags & HeightValue) || gw == 0 || gh == 0) return usage();
            geometry = true;
        } else if (!out && argv[i][0] != '-') {
            out = argv[i];
        } else {
            return usage();
        }
    }
    if (!out) return usage();
    Display* dpy = XOpenDisplay(display);
    if (!dpy) {
        std::fprintf(stderr, "xshot: cannot open display %s\n", display ? display : "(DISPLAY)");
        return 1;
    }
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy, root, &attrs);
    if (!geometry) {
        gx = gy = 0;
        gw = static_cast<unsigned>(attrs.width);
        gh = static_cast<unsigned>(attrs.height);
    }
    XImage* img = XGetImage(dpy, root, gx, gy, gw, gh, AllPlanes, ZPixmap);
    if (!img) {
        XCloseDisplay(dpy);
        std::fprintf(stderr, "xshot: nothing grabbed at %ux%u+%d+%d\n", gw, gh, gx, gy);
        return 2;
    }
    QImage shot(static_cast<int>(gw), static_cast<int>(gh), QImage::Format_RGB32);
    for (int y = 0; y < static_cast<int>(gh); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shot.scanLine(y));
        for (int x = 0; x < static_cast<int>(gw); ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            // The visual's masks tell where each channel sits (24 and 32-bit TrueColor).
            auto channel = [p](unsigned long mask) {
                if (!mask) return 0;
                int shift = 0;
                while (!((mask >> shift) & 1)) ++shift;
                const unsigned long v = (p & mask) >> shift, max = mask >> shift;
                return static_cast<int>(v * 255 / max);
            };
            row[x] = qRgb(channel(img->red_mask), channel(img->green_mask), channel(img->blue_mask));
        }
    }
    XDestroyImage(img);
    XCloseDisplay(dpy);
    if (!shot.save(QString::fromLocal8Bit(out), "PNG")) {
        std::fprintf(stderr, "xshot: cannot write %s\n", out);
        return 3;
    }
    std::printf("%s\n", out);
    return 0;
}
