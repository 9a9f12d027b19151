// Socket layer over real loopback sockets: the started flag and the address
// pool, polling, zero-filled receives, resets and a taken port.
#include "net/socket_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "net/socket_errors.h"
#include "tests/net/loopback.h"

namespace basestation {
namespace {

std::uint16_t wordAt(const SocketAddress* record, int offset) {
  unsigned char bytes[kAddressRecordSize];
  std::memcpy(bytes, record, sizeof bytes);
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint16_t networkWordAt(const SocketAddress* record, int offset) {
  unsigned char bytes[kAddressRecordSize];
  std::memcpy(bytes, record, sizeof bytes);
  return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

TEST(Started, OperationsRefuseWithoutTakingARecord) {
  struct Phase {
    const char* name;
    void (*enter)();
  };
  const Phase phases[] = {
      {"never started", [] {}},
      {"after stop",
       [] {
         netStart();
         netStop();
       }},
  };
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    phase.enter();
    const int before = addressesInUse();
    SocketAddress* record = nullptr;
    EXPECT_EQ(makeListenSocket(), -1);
    EXPECT_EQ(makeAddress(record, nullptr, 1810), -1);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(addressesInUse(), before);
  }
}

class Net : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(netStart(), 0); }
  void TearDown() override { netStop(); }

  // A listening socket on a free loopback port.
  SocketHandle listenOnFreePort() {
    const SocketHandle listener = makeListenSocket();
    EXPECT_NE(listener, -1);
    SocketAddress* record = nullptr;
    EXPECT_EQ(makeAddress(record, "127.0.0.1", 0), 0);
    EXPECT_EQ(bindAndListen(listener, record), 0);
    return listener;
  }
};

TEST_F(Net, AddressWithoutHostIsAnyAddressAndPortInNetworkOrder) {
  const int before = addressesInUse();
  SocketAddress* first = nullptr;
  SocketAddress* second = nullptr;
  ASSERT_EQ(makeAddress(first, nullptr, 1810), 0);
  ASSERT_EQ(makeAddress(second, nullptr, 0x1234), 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(addressesInUse(), before + 2);
  EXPECT_EQ(wordAt(first, 0), 2);  // AF_INET
  EXPECT_EQ(networkWordAt(first, 2), 1810);
  EXPECT_EQ(networkWordAt(second, 2), 0x1234);
  unsigned char bytes[kAddressRecordSize];
  std::memcpy(bytes, first, sizeof bytes);
  for (int i = 4; i < kAddressRecordSize; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(Net, StartEmptiesThePoolAndItRefusesPastItsEnd) {
  SocketAddress* record = nullptr;
  ASSERT_EQ(makeAddress(record, nullptr, 1), 0);
  netStart();
  EXPECT_EQ(addressesInUse(), 0);
  for (int i = 0; i < kAddressPoolSize; ++i) ASSERT_EQ(makeAddress(record, nullptr, i), 0);
  EXPECT_EQ(makeAddress(record, nullptr, 1), -1);
  EXPECT_EQ(addressesInUse(), kAddressPoolSize);
}

TEST_F(Net, UnknownHostFailsButKeepsTheRecord) {
  const int before = addressesInUse();
  SocketAddress* record = nullptr;
  EXPECT_EQ(makeAddress(record, "no-such-host.invalid", 1810), -1);
  EXPECT_NE(record, nullptr);
  EXPECT_EQ(addressesInUse(), before + 1);
}

TEST_F(Net, PollWithZeroSecondsReturnsAtOnce) {
  const auto [accepted, client] = loopbackPair();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pollReadable(accepted, 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  ASSERT_EQ(sendBytes(client, "abc", 3), 3);
  EXPECT_EQ(pollReadable(accepted, 2), 1);
  EXPECT_EQ(pollReadable(-1, 0), 0);  // a failing poll is "not readable"
}

TEST_F(Net, ReceiveZeroFillsPastTheData) {
  const auto [accepted, client] = loopbackPair();
  ASSERT_EQ(sendBytes(client, "S0I10I10", 8), 8);
  ASSERT_EQ(pollReadable(accepted, 2), 1);
  char buffer[100];
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(receiveInto(accepted, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "S0I10I10");
  for (int i = 8; i < 100; ++i) ASSERT_EQ(buffer[i], 0) << i;

  closeSocket(client);
  EXPECT_EQ(receiveInto(accepted, buffer, sizeof buffer), 0);  // orderly close
}

TEST_F(Net, ResetPeerGivesTheResetCodeWithoutASignal) {
  if (underWine()) GTEST_SKIP() << "Wine's closesocket ignores a zero linger time: no reset";
  const auto [accepted, client] = loopbackPair();
  ASSERT_EQ(closeWithReset(client), 0);
  ASSERT_EQ(pollReadable(accepted, 2), 1);
  char buffer[100];
  EXPECT_EQ(receiveInto(accepted, buffer, sizeof buffer), -1);
  EXPECT_EQ(lastSocketError(), kWsaEConnReset);
  EXPECT_STREQ(socketErrorText(lastSocketError()), "A connection was forcibly closed by a peer");
  // Sending on the dead connection must fail the same way, not raise SIGPIPE.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(sendBytes(accepted, "S0I10I10", 8), -1);
    EXPECT_EQ(lastSocketError(), kWsaEConnReset);
  }
}

TEST_F(Net, SendToAPeerThatNeverReadsTimesOutAfterTheBound) {
  const auto [accepted, client] = loopbackPair();
  ASSERT_EQ(setReceiveBufferSize(client, 1), 0);
  ASSERT_EQ(setSendTimeout(accepted, 200), 0);
  EXPECT_NEAR(sendTimeoutMillis(accepted), 200, 20);
  // The longest reply the station sends, over and over, until nothing fits.
  const char reply[] = "S4CALLSE123456789012345678901I:(,*-(,),/.I:(,*-(,),/.";
  int result = 0;
  auto lastCall = std::chrono::steady_clock::now();
  for (int sends = 0; sends < 1000000 && result != -1; ++sends) {
    lastCall = std::chrono::steady_clock::now();
    result = sendBytes(accepted, reply, sizeof reply - 1);
  }
  ASSERT_EQ(result, -1);
  EXPECT_EQ(lastSocketError(), kWsaETimedOut);
  EXPECT_STREQ(socketErrorText(lastSocketError()), "A timeout occurred");
  // It waited for room first, but not for ever.
  const auto waited = std::chrono::steady_clock::now() - lastCall;
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(5));
  closeSocket(accepted);
  closeSocket(client);
}

TEST_F(Net, TakenPortIsAddressInUse) {
  const SocketHandle first = listenOnFreePort();
  const SocketHandle second = makeListenSocket();
  SocketAddress* record = nullptr;
  ASSERT_EQ(makeAddress(record, nullptr, localPort(first)), 0);
  EXPECT_EQ(bindAndListen(second, record), -1);
  EXPECT_EQ(lastSocketError(), kWsaEAddrInUse);
  EXPECT_STREQ(socketErrorText(lastSocketError()), "The address is already in use");
  closeSocket(first);
  closeSocket(second);
}

}  // namespace
}  // namespace basestation
