#pragma once
// A private X server for tests that need real windows: started on a display it picks
// itself, it ends with the test process. Sets DISPLAY and the xcb platform for Qt.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "ndx_test.h"
#include "plat/ui/loop.h"

namespace ndx::test {

inline std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    p += ":/usr/bin";
    size_t start = 0;
    while (start <= p.size()) {
        const size_t end = p.find(':', start);
        const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string cand = dir + "/" + name;
        if (!dir.empty() && ::access(cand.c_str(), X_OK) == 0) return cand;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// Starts Xvfb on a display it picks itself with one screen of screen (WIDTHxHEIGHTxDEPTH);
// the server ends with this process.
inline bool startXvfb(const char* screen = "1024x768x24") {
    const std::string bin = findProgram("Xvfb");
    if (bin.empty()) return false;
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        ::execl(bin.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    endsWithTheProcess(int(pid));
    // The server writes its display number once it listens; on a busy machine that can take
    // a minute (it compiles its keymap first). A server that fails closes the pipe at once, so
    // the generous limit costs nothing then.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&p, 1, 120000) > 0) {
        char buf[16];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) return false;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

// Starts Xvfb (one screen of screen), then the program's user interface on it: true when
// windows are real X windows (false when Xvfb is missing).
inline bool startXvfbUi(const char* programName, const char* screen = "1024x768x24") {
    const bool x = startXvfb(screen);
    static int argc = 1;
    static std::string name;
    name = programName;
    static char* argv[] = {name.data(), nullptr};
    plat::initUi(argc, argv);
    return x && QGuiApplication::platformName() == QStringLiteral("xcb");
}

// Starts the private X server and the user interface once for the whole test program, before
// its first test: `haveX()` tells whether windows are real X windows.
class XvfbEnvironment : public ::testing::Environment {
public:
    explicit XvfbEnvironment(const char* programName, const char* screen = "1024x768x24")
        : name_(programName), screen_(screen) {}
    void SetUp() override { started() = startXvfbUi(name_, screen_); }
    static bool& started() {
        static bool x = false;
        return x;
    }

private:
    const char* name_;
    const char* screen_;
};

inline bool haveX() { return XvfbEnvironment::started(); }

// Registers the environment above; a test file calls it once at namespace scope.
inline ::testing::Environment* useXvfb(const char* programName, const char* screen = "1024x768x24") {
    return ::testing::AddGlobalTestEnvironment(new XvfbEnvironment(programName, screen));
}

// Where a test keeps its screenshot NAME for review: in FOLDER, made when missing.
inline std::string shotPath(const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
}

// The screen as the X server shows it, cut to a window.
inline QImage screenShot(QWidget* w) {
    const QRect r = w->frameGeometry();
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

inline int distinctColours(const QImage& img) {
    std::set<QRgb> seen;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2) seen.insert(img.pixel(x, y));
    return static_cast<int>(seen.size());
}

} // namespace ndx::test
