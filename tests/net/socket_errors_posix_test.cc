// POSIX errno values reach the station as the Windows Sockets numbers of its
// error table.
#include <gtest/gtest.h>

#include <cerrno>

#include "net/socket_errors.h"
#include "net/socket_ops.h"

namespace basestation {
namespace {

// Plants errno values by hand, with no socket involved, and checks the text and, for two of them,
// the exact number that lastSocketError() leads to.
struct PlatformErrorCase {
  int code;
  const char* text;
};

TEST(LastSocketError, PlatformErrorsMapToWindowsSocketsNumbers) {
  const PlatformErrorCase cases[] = {
      {ECONNRESET, "A connection was forcibly closed by a peer"},
      {EPIPE, "A connection was forcibly closed by a peer"},
      {EADDRINUSE, "The address is already in use"},
      {EACCES, "The requested address is protected"},
      {EBADF, "Not a valid file descriptor"},
      {ENOTSOCK, "Not a socket descriptor"},
      {ECONNREFUSED, "The attempt to connect was forcefully rejected"},
      {ETIMEDOUT, "A timeout occurred"},
      {ENOMEM, "Unknown error"},
  };
  for (const PlatformErrorCase& c : cases) {
    // Set right before the read, since library calls in between, even the previous row's check,
    // may change errno.
    errno = c.code;
    EXPECT_STREQ(socketErrorText(lastSocketError()), c.text) << c.code;
  }
  // Text alone can't pin the number: ECONNRESET and EPIPE share one message above.
  errno = ECONNRESET;
  EXPECT_EQ(lastSocketError(), kWsaEConnReset);
  errno = EADDRINUSE;
  EXPECT_EQ(lastSocketError(), kWsaEAddrInUse);
}

}  // namespace
}  // namespace basestation
