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
