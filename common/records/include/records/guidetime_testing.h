#pragma once
// Tests' hold on what guide times show: the present moment pinned, and the local time zone
// set, each for as long as the object lives.
#include <cstdlib>
#include <ctime>
#include <string>

#include "records/guidetime.h"

namespace guidetime_testing {

// GuideNow() answers t until the object goes.
struct PinnedNow {
    explicit PinnedNow(GuideTime t) { SetGuideNowForTesting(t); }
    ~PinnedNow() { SetGuideNowForTesting(0); }
    PinnedNow(const PinnedNow&) = delete;
    PinnedNow& operator=(const PinnedNow&) = delete;
};

// The local time zone is tz (a zone name or a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3",
// which needs no zone database) until the object goes.
struct Zone {
    explicit Zone(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved = old, had = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone() {
        if (had) setenv("TZ", saved.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;
    std::string saved;
    bool had = false;
};

}  // namespace guidetime_testing
