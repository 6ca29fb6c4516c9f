#pragma once
// Helpers shared by the socket kinds.
#include <cstdint>
#include <string>

#include "plat/net/socket.h"

namespace plat::net::detail {

bool setNonBlocking(int fd);
int64_t nowMs();
// Waits for events on fd until deadline (< 0: none): 1 ready, 0 time-out, -2 cancelFd
// signalled, -1 error.
int waitFd(int fd, short events, int64_t deadline, int cancelFd);
Status sysFailure(const std::string& what, int err);
int makeSocket(int family, int type);  // close-on-exec, non-blocking
// A listening descriptor bound to a, or -1 with st set.
int bindListen(const SocketAddress& a, int backlog, Status& st);

} // namespace plat::net::detail
