// xshot: the X screen as the X server shows it, into a PNG.
//
//   xshot [-display NAME] [-geometry WxH+X+Y] [-until-drawn SECONDS] OUT.png
//
// Without -display the environment's DISPLAY; without -geometry the whole root window.
// -until-drawn grabs again (four times a second) until the picture is more than one colour,
// for at most SECONDS: the first frame a program painted on an empty server.
// Exit codes: 0 written, 1 no display, 2 nothing grabbed, 3 not written, 4 still one
// colour after the wait (written all the same), 64 usage.
// Qt first: the X headers define names (Status, CursorShape) that Qt's would meet.
#include <QtGui/QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int usage() {
    std::fprintf(stderr, "usage: xshot [-display NAME] [-geometry WxH+X+Y] [-until-drawn SECONDS] OUT.png\n");
    return 64;
}

// Every pixel the same colour.
bool plain(const QImage& img) {
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (row[x] != first) return false;
    }
    return true;
}

// The area of the screen as an image; null when nothing could be grabbed.
QImage grab(Display* dpy, Window root, int gx, int gy, unsigned gw, unsigned gh) {
    XImage* img = XGetImage(dpy, root, gx, gy, gw, gh, AllPlanes, ZPixmap);
    if (!img) return {};
    QImage shot(static_cast<int>(gw), static_cast<int>(gh), QImage::Format_RGB32);
    // The visual's masks tell where each channel sits (24 and 32-bit TrueColor).
    auto channel = [](unsigned long p, unsigned long mask) {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const unsigned long v = (p & mask) >> shift, max = mask >> shift;
        return static_cast<int>(v * 255 / max);
    };
    for (int y = 0; y < static_cast<int>(gh); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shot.scanLine(y));
        for (int x = 0; x < static_cast<int>(gw); ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            row[x] = qRgb(channel(p, img->red_mask), channel(p, img->green_mask), channel(p, img->blue_mask));
        }
    }
    XDestroyImage(img);
    return shot;
}

}  // namespace

int main(int argc, char** argv) {
    const char* display = nullptr;
    const char* out = nullptr;
    int gx = 0, gy = 0;
    unsigned gw = 0, gh = 0;
    bool geometry = false;
    int waitSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-until-drawn") == 0 && i + 1 < argc) {
            waitSeconds = std::atoi(argv[++i]);
            if (waitSeconds <= 0) return usage();
        } else if (std::strcmp(argv[i], "-display") == 0 && i + 1 < argc) {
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    QImage shot = grab(dpy, root, gx, gy, gw, gh);
    while (!shot.isNull() && waitSeconds > 0 && plain(shot) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        shot = grab(dpy, root, gx, gy, gw, gh);
    }
    XCloseDisplay(dpy);
    if (shot.isNull()) {
        std::fprintf(stderr, "xshot: nothing grabbed at %ux%u+%d+%d\n", gw, gh, gx, gy);
        return 2;
    }
    if (!shot.save(QString::fromLocal8Bit(out), "PNG")) {
        std::fprintf(stderr, "xshot: cannot write %s\n", out);
        return 3;
    }
    std::printf("%s\n", out);
    return waitSeconds > 0 && plain(shot) ? 4 : 0;
}
