#pragma once
// The server variables an ASP page reads through Request.ServerVariables.
#include <string>
#include <utility>
#include <vector>

#include "http_parser.h"

namespace ndxweb {

struct ServerVarSource {
    const HttpRequest* http = nullptr;
    bool get = true;           // the request came as GET (else POST)
    std::string localAddr;     // the connection's own address, dotted text
    int localPort = 0;
    std::string remoteAddr;    // the peer's address
    std::string query;         // the query, decoded
    std::string path;          // the decoded path without its query
    std::string file;          // the file the path maps to
};

// In the order pages see them: LOGON_USER, SERVER_NAME, SERVER_SOFTWARE, SERVER_PROTOCOL,
// REQUEST_METHOD, LOCAL_ADDR, SERVER_PORT, REMOTE_ADDR, then REMOTE_HOST, HTTP_USER_AGENT
// and HTTP_ACCEPT when the request has their headers, QUERY_STRING, SCRIPT_NAME,
// PATH_INFO and PATH_TRANSLATED.
std::vector<std::pair<std::string, std::string>> ServerVariables(const ServerVarSource& src);

} // namespace ndxweb
