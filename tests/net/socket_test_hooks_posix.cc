// The POSIX side of the tests' hooks.
#include <sys/time.h>

#include "net/socket_platform.h"
#include "tests/net/socket_test_hooks.h"

namespace basestation {

// Reads a socket's send timeout back from the system in whole milliseconds, or -1 when the query
// fails, and answers that Wine is absent.
int sendTimeoutMillis(SocketHandle socket) {
  timeval limit{};
  socklen_t length = sizeof limit;
  if (::getsockopt(platform::native(socket), SOL_SOCKET, SO_SNDTIMEO, &limit, &length) == -1) {
    return -1;
  }
  // Seconds and microseconds are joined and the rest below a millisecond is dropped: 0 s and
  // 250000 us give 250.
  return static_cast<int>(limit.tv_sec * 1000 + limit.tv_usec / 1000);
}

bool underWine() {
  return false;
}

}  // namespace basestation
