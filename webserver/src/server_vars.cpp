/*
 * Builds the ordered name and value list that stands for one request's server variables. Facts
 * about the process and the connection come first, then up to three request headers, then the
 * query and path values, so the order of the statements is the order of the result. Nothing is
 * kept between calls: account and host name are asked of the system each time.
 */
#include "server_vars.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>

namespace {

// The account the server runs as; empty when the system does not know it.
std::string UserName() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_name ? pw->pw_name : "";
}

std::string HostName() {
    // Zeroed and one byte longer than the size passed to gethostname, so a name cut at the limit
    // still ends in a null.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace

namespace ndxweb {

std::vector<std::pair<std::string, std::string>> ServerVariables(const ServerVarSource& src) {
    std::vector<std::pair<std::string, std::string>> v{
        {"LOGON_USER", UserName()},
        {"SERVER_NAME", HostName()},
        {"SERVER_SOFTWARE", "NDX Web Server/1.0"},
        {"SERVER_PROTOCOL", "HTTP/1.0"},
        {"REQUEST_METHOD", src.get ? "GET" : "POST"},
        {"LOCAL_ADDR", src.localAddr},
        {"SERVER_PORT", std::to_string(static_cast<unsigned>(src.localPort))},
        {"REMOTE_ADDR", src.remoteAddr},
    };
    // An absent header adds no entry at all, not an empty one; a null src.http leaves out all
    // three.
    auto fromHeader = [&](const char* var, const char* header) {
        if (const std::string* h = src.http ? src.http->header(header) : nullptr)
            v.emplace_back(var, *h);
    };
    fromHeader("REMOTE_HOST", "Host");
    fromHeader("HTTP_USER_AGENT", "User-Agent");
    fromHeader("HTTP_ACCEPT", "Accept");
    v.emplace_back("QUERY_STRING", src.query);
    v.emplace_back("SCRIPT_NAME", src.path);
    v.emplace_back("PATH_INFO", src.path);
    v.emplace_back("PATH_TRANSLATED", src.file);
    return v;
}

} // namespace ndxweb
