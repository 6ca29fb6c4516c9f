/*
 * Reads the base addresses from the application profile and caps waiting times by an environment
 * variable, both afresh at every call.
 */
#include "Settings.h"

#include <cstdlib>

#include "plat/registry/profile.h"

namespace clipseek {

namespace {

std::string ReadBase(const char* section, const char* entry) {
    std::string v = plat::appProfile().getString(section, entry);
    while (!v.empty() && (v.back() == '/' || v.back() == ' ')) v.pop_back();
    return v;
}

} // namespace

std::string ServiceBase() { return ReadBase("Settings", "WebServiceBase"); }
std::string VideoSiteBase() { return ReadBase("Videos", "VideoSiteBase"); }
std::string VideoDownloadBase() { return ReadBase("Videos", "VideoDownloadBase"); }

int WaitLimitMs(int ms) {
    const char* v = std::getenv("NDX_CLIPSEEK_WAIT_MS");
    const int cap = v ? std::atoi(v) : 0;
    // Only a positive, smaller cap counts: 300 turns 20000 into 300, while 30000, 0 or text
    // without a number leaves 20000.
    return cap > 0 && cap < ms ? cap : ms;
}

} // namespace clipseek
