// Error texts, the platform-to-Windows-Sockets numbers, and the two checks.
#include "net/socket_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "net/socket_ops.h"

namespace {

struct TextCase {
  int code;
  const char* text;
};

TEST(SocketErrorText, FirstMatchingRowOrUnknown) {
  const TextCase cases[] = {
      {10054, "A connection was forcibly closed by a peer"},
      {10101, "A connection was forcibly closed by a peer"},
      {10053, "A connection was forcibly closed by a peer"},
      {10022, "The socket has already been shut down"},
      {10058, "The socket has already been shut down"},
      {10048, "The address is already in use"},
      {10004, "Interrupted system call"},
      {10071, "The host is not reachable"},
      {10067, "Unknown error"},
      {12345, "Unknown error"},
      {0, "Unknown error"},
      {-1, "Unknown error"},
      {104, "Unknown error"},
  };
  for (const TextCase& c : cases) EXPECT_STREQ(socketErrorText(c.code), c.text) << c.code;
}

TEST(LastSocketError, PlatformErrorsMapToWindowsSocketsNumbers) {
  const TextCase cases[] = {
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
  for (const TextCase& c : cases) {
    errno = c.code;
    EXPECT_STREQ(socketErrorText(lastSocketError()), c.text) << c.code;
  }
  errno = ECONNRESET;
  EXPECT_EQ(lastSocketError(), 10054);
  errno = EADDRINUSE;
  EXPECT_EQ(lastSocketError(), 10048);
}

TEST(Checks, OnlyMinusOneIsAFailure) {
  for (std::intptr_t result : {0, 1, 8, 100, -2}) {
    checkFatal(result);
    EXPECT_NO_THROW(checkConnection(result)) << result;
  }
}

TEST(Checks, ConnectionFailureReportsAndThrowsTheCode) {
  errno = ECONNRESET;
  ::testing::internal::CaptureStderr();
  try {
    checkConnection(-1);
    ADD_FAILURE() << "no LostConnection";
  } catch (const LostConnection& lost) {
    EXPECT_EQ(lost.code, 10054);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "BaseStation:A connection was forcibly closed by a peer\n");
}

TEST(ChecksDeathTest, FatalFailureReportsAndExitsWithOne) {
  EXPECT_EXIT(
      {
        errno = EADDRINUSE;
        checkFatal(-1);
      },
      ::testing::ExitedWithCode(1), "^BaseStation:The address is already in use\n$");
}

}  // namespace
