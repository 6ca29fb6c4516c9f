#pragma once
// How a network call failed. Every call of this layer reports failures as a code with a
// readable text; nothing that failed is reported as success.
#include <string>
#include <utility>

namespace plat::net {

enum class NetError {
    None,
    InvalidArgument,   // a malformed URL, address or port, or a scheme other than http/https
    Resolve,           // the host name could not be resolved
    Refused,           // the peer refused the connection
    Unreachable,       // no route to the host or network
    Timeout,           // a connect, no-data or total limit passed
    Tls,               // TLS handshake or certificate verification failed
    Cancelled,         // cancelled by the caller
    TooLarge,          // the answer passed the caller's size cap
    TooManyRedirects,  // more redirects than the caller allows
    Protocol,          // the peer broke the protocol (malformed answer, cut transfer)
    Closed,            // the peer closed or reset the connection
    File,              // a local file could not be written
    Fault,             // a SOAP service answered with a fault
    Other,
};

// A short English name of the code ("time-out", "connection refused", ...).
const char* errorName(NetError e);

// The outcome of a call: None, or a code and the reason in words.
struct Status {
    NetError error = NetError::None;
    std::string text;
    int systemError = 0;  // errno when the failure came from the system, else 0

    bool ok() const { return error == NetError::None; }
    explicit operator bool() const { return ok(); }
    static Status failure(NetError e, std::string text, int systemError = 0) {
        return Status{e, std::move(text), systemError};
    }
};

// The code for an errno value of a socket call (ECONNREFUSED -> Refused, ...).
NetError errorFromErrno(int err);

} // namespace plat::net
