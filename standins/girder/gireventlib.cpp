// Stand-in for Girder's event library: records each event (README.md).
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int gir_send_event_easy(const char* event, int device,
                                                                          const char* p1, const char* p2,
                                                                          const char* p3) {
    const char* path = std::getenv("NDX_GIRDER_LOG");
    if (!path || !*path) return 1;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s|%d|%s|%s|%s\n", event ? event : "(null)", device, p1 ? p1 : "(null)",
                     p2 ? p2 : "(null)", p3 ? p3 : "(null)");
        std::fclose(f);
    }
    return 1;
}

// The full call: the event, the table's size, the payload table and how many values it
// holds, and two reserved numbers. One line: event|size|count|slot 0|...|slot size-1.
extern "C" __attribute__((visibility("default"))) int gir_send_event(const char* event, int size, char** payload,
                                                                     int count, int reserved1, int reserved2) {
    const char* path = std::getenv("NDX_GIRDER_LOG");
    if (!path || !*path) return 1;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s|%d|%d", event ? event : "(null)", size, count);
        for (int i = 0; i < size && payload; ++i) std::fprintf(f, "|%s", payload[i] ? payload[i] : "(null)");
        if (reserved1 || reserved2) std::fprintf(f, "|%d|%d", reserved1, reserved2);
        std::fprintf(f, "\n");
        std::fclose(f);
    }
    return 1;
}
