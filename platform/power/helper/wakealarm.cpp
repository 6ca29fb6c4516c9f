// ndx-wake-alarm: holds one alarm-clock timer (CLOCK_REALTIME_ALARM) so that the computer
// leaves suspend for the earliest moment a service waits for. It needs CAP_WAKE_ALARM
// (given to this file alone; the services stay ordinary programs) and links nothing of
// the suite. Protocol on standard input: one decimal number per line, the moment in
// milliseconds since 1970 (UTC); 0 disarms. The first line written is "alarm" when the
// alarm clock could be taken, else "none" (and the helper ends). It ends when its
// standard input closes, so it never outlives the program that started it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

int main() {
    const int fd = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK);
    std::printf(fd >= 0 ? "alarm\n" : "none\n");
    std::fflush(stdout);
    if (fd < 0)
        return 1;
    char line[64];
    size_t len = 0;
    for (;;) {
        pollfd p[2] = {{0, POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (p[1].revents & POLLIN) {
            unsigned long long n;
            (void)!read(fd, &n, sizeof n);  // fired: the computer is awake; nothing else to do
        }
        if (!(p[0].revents & (POLLIN | POLLHUP)))
            continue;
        char c;
        const ssize_t r = read(0, &c, 1);
        if (r <= 0)
            return 0;
        if (c != '\n') {
            if (len + 1 < sizeof line)
                line[len++] = c;
            continue;
        }
        line[len] = 0;
        len = 0;
        const long long ms = std::strtoll(line, nullptr, 10);
        itimerspec spec{};
        if (ms > 0) {
            spec.it_value.tv_sec = ms / 1000;
            spec.it_value.tv_nsec = (ms % 1000) * 1000000;
        }
        timerfd_settime(fd, ms > 0 ? TFD_TIMER_ABSTIME : 0, &spec, nullptr);
    }
}
