/*
 * Reads the two peer addresses from the application profile on each call and strips trailing
 * slashes and blanks, so callers can append paths starting with "/".
 */
#include "Settings.h"

#include "plat/registry/profile.h"

namespace stationseek {

namespace {

std::string ReadBase(const char* section, const char* entry) {
    std::string v = plat::appProfile().getString(section, entry);
    while (!v.empty() && (v.back() == '/' || v.back() == ' ')) v.pop_back();
    return v;
}

} // namespace

std::string ServiceBase() { return ReadBase("Settings", "WebServiceBase"); }
std::string RadioDirectoryBase() { return ReadBase("Music", "RadioDirectoryBase"); }

} // namespace stationseek
