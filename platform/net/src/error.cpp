#include "plat/net/error.h"

#include <cerrno>

namespace plat::net {

const char* errorName(NetError e) {
    switch (e) {
    case NetError::None: return "no error";
    case NetError::InvalidArgument: return "invalid argument";
    case NetError::Resolve: return "name not resolved";
    case NetError::Refused: return "connection refused";
    case NetError::Unreachable: return "host unreachable";
    case NetError::Timeout: return "time-out";
    case NetError::Tls: return "TLS failure";
    case NetError::Cancelled: return "cancelled";
    case NetError::TooLarge: return "answer too large";
    case NetError::TooManyRedirects: return "too many redirects";
    case NetError::Protocol: return "protocol error";
    case NetError::Closed: return "connection closed";
    case NetError::File: return "file error";
    case NetError::Fault: return "SOAP fault";
    case NetError::Other: return "network error";
    }
    return "network error";
}

NetError errorFromErrno(int err) {
    switch (err) {
    case 0: return NetError::None;
    case ECONNREFUSED: return NetError::Refused;
    case ETIMEDOUT: return NetError::Timeout;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL: return NetError::Unreachable;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case ESHUTDOWN: return NetError::Closed;
    case EINVAL:
    case EAFNOSUPPORT:
    case EBADF: return NetError::InvalidArgument;
    default: return NetError::Other;
    }
}

} // namespace plat::net
