// The POSIX side of the tests' hooks.
#include <netinet/tcp.h>
#include <sys/time.h>

#include "net/socket_platform.h"
#include "tests/net/socket_test_hooks.h"

namespace basestation {

int sendTimeoutMillis(SocketHandle socket) {
  timeval limit{};
  socklen_t length = sizeof limit;
  if (::getsockopt(platform::native(socket), SOL_SOCKET, SO_SNDTIMEO, &limit, &length) == -1) {
    return -1;
  }
  // A limit of 0 s and 250000 us comes out as 250; a remainder below one millisecond is dropped.
  // With no limit set both parts are 0, which gives 0.
  return static_cast<int>(limit.tv_sec * 1000 + limit.tv_usec / 1000);
}

int noDelaySet(SocketHandle socket) {
  int on = 0;
  socklen_t length = sizeof on;
  if (::getsockopt(platform::native(socket), IPPROTO_TCP, TCP_NODELAY, &on, &length) == -1) {
    return -1;
  }
  return on != 0 ? 1 : 0;
}

bool underWine() {
  // Wine runs Windows programs, so a POSIX build of the tests never meets its sockets.
  return false;
}

}  // namespace basestation
