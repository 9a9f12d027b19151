// Error texts and the two checks.
#include "net/socket_errors.h"

#include <gtest/gtest.h>

#include "net/socket_ops.h"
#include "tests/net/socket_test_hooks.h"

namespace basestation {
namespace {

struct TextCase {
  int code;
  const char* text;
};

// Several codes may share one text, as the first three rows do, and a code having a name does not
// mean it has a text: kWsaEProcLim falls through to "Unknown error" just like 12345.
TEST(SocketErrorText, FirstMatchingRowOrUnknown) {
  const TextCase cases[] = {
      {kWsaEConnReset, "A connection was forcibly closed by a peer"},
      {kWsaEDiscon, "A connection was forcibly closed by a peer"},
      {kWsaEConnAborted, "A connection was forcibly closed by a peer"},
      {kWsaEInval, "The socket has already been shut down"},
      {kWsaEShutdown, "The socket has already been shut down"},
      {kWsaEAddrInUse, "The address is already in use"},
      {kWsaEIntr, "Interrupted system call"},
      {kWsaERemote, "The host is not reachable"},
      {kWsaEProcLim, "Unknown error"},
      {12345, "Unknown error"},
      {0, "Unknown error"},
      {-1, "Unknown error"},
      {104, "Unknown error"},
  };
  for (const TextCase& c : cases) EXPECT_STREQ(socketErrorText(c.code), c.text) << c.code;
}

// Zero and other negative values such as -2 must pass. checkFatal needs no expectation around it,
// because a wrong verdict would end the whole test process.
TEST(Checks, OnlyMinusOneIsAFailure) {
  for (std::intptr_t result : {0, 1, 8, 100, -2}) {
    checkFatal(result);
    EXPECT_NO_THROW(checkConnection(result)) << result;
  }
}

TEST(Checks, ConnectionFailureReportsAndThrowsTheCode) {
  ::testing::internal::CaptureStderr();
  // Set last: on Windows, capturing the stream may overwrite the error.
  setLastSocketError(kWsaEConnReset);
  try {
    // Reaching the line after this call means nothing was thrown, which would otherwise go
    // unnoticed because the catch block would simply be skipped.
    checkConnection(-1);
    ADD_FAILURE() << "no LostConnection";
  } catch (const LostConnection& lost) {
    EXPECT_EQ(lost.code, kWsaEConnReset);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "BaseStation:A connection was forcibly closed by a peer\n");
}

// The block runs in a child process, so its exit does not end the test run. The pattern is
// anchored at both ends, so extra output on standard error fails it too.
TEST(ChecksDeathTest, FatalFailureReportsAndExitsWithOne) {
  EXPECT_EXIT(
      {
        setLastSocketError(kWsaEAddrInUse);
        checkFatal(-1);
      },
      ::testing::ExitedWithCode(1), "^BaseStation:The address is already in use\n$");
}

}  // namespace
}  // namespace basestation
