// Socket layer over real loopback sockets: the started flag and the address
// pool, polling, zero-filled receives, resets and a taken port.
#include "net/socket_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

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
    EXPECT_EQ(pickFreePort(), -1);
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

// Waits until `bytes` are unread on `socket`: each send has arrived apart.
void awaitUnread(SocketHandle socket, int bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (unreadBytes(socket) < bytes && std::chrono::steady_clock::now() < deadline) {
    pauseMillis(1);
  }
  ASSERT_EQ(unreadBytes(socket), bytes);
}

TEST_F(Net, ReceiveCountedTellsTheSegmentsTheBytesCameIn) {
  const auto [accepted, client] = loopbackPair();
  ASSERT_EQ(setNoDelay(client), 0);
  // Windows counts no segments: every receive says "not known".
  const bool counts = receivedSegments(accepted) != -1;
  struct Row {
    std::vector<std::string> sends;
    int size;  // of the receive
    int segments;
  };
  const Row rows[] = {
      {{"S6CNX RQS0I11I10"}, 100, 1},
      {{"S6CN", "X RQS0I11I10"}, 100, 2},
      {{"S4", "CALL", "S75550001I13I10"}, 100, 3},
      // More waiting than the receive takes: not known, nor for the rest.
      {{"S4CALLS75550001I13I10"}, 10, -1},
      {{}, 100, -1},
      // Every byte read again: counted again.
      {{"S0I10I10"}, 100, 1},
  };
  std::string waiting;
  SegmentTally tally;
  for (const Row& row : rows) {
    for (const std::string& piece : row.sends) {
      sendText(client, piece);
      waiting += piece;
      awaitUnread(accepted, static_cast<int>(waiting.size()));
    }
    char buffer[100];
    const int received = receiveCounted(accepted, buffer, row.size, tally);
    const int expected = std::min(row.size, static_cast<int>(waiting.size()));
    ASSERT_EQ(received, expected) << waiting;
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(received)), waiting.substr(0, expected));
    waiting.erase(0, static_cast<std::size_t>(expected));
    EXPECT_EQ(tally.segments, counts ? row.segments : -1) << std::string(buffer, received);
  }
  closeSocket(client);
  char buffer[10];
  EXPECT_EQ(receiveCounted(accepted, buffer, sizeof buffer, tally), 0);
  EXPECT_EQ(tally.segments, -1);
  closeSocket(accepted);
}

// A close and a half-close are the same FIN; a reply tells them apart.
TEST_F(Net, WaitAcknowledgedTellsAHalfCloseFromAClose) {
  struct Row {
    const char* peer;
    bool halfClose;
    int told;  // where the platform tells
  };
  const Row rows[] = {{"half-closed, still reading", true, 1}, {"closed", false, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.peer);
    auto [accepted, client] = loopbackPair();
    ASSERT_EQ(row.halfClose ? shutdownSending(client) : closeSocket(client), 0);
    ASSERT_EQ(pollReadable(accepted, 2), 1);
    char buffer[10];
    ASSERT_EQ(receiveInto(accepted, buffer, sizeof buffer), 0);  // the FIN
    ASSERT_EQ(sendBytes(accepted, "S0I10I10", 8), 8);
    const int told = waitAcknowledged(accepted, 2000);
    // Windows tells neither: "not known".
    if (told != -1 || receivedSegments(accepted) != -1) {
      EXPECT_EQ(told, row.told);
    }
    if (row.halfClose) closeSocket(client);
    closeSocket(accepted);
  }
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

// A relay's one thread must never block: an empty receive and a full send
// say "would block" (not the send timeout's code), and the count of a send
// that fits part of its bytes is what went.
TEST_F(Net, NonBlockingSocketSaysWouldBlockInsteadOfWaiting) {
  const auto [accepted, client] = loopbackPair();
  ASSERT_EQ(setNonBlocking(accepted), 0);
  ASSERT_EQ(setNoDelay(accepted), 0);
  char buffer[100];
  EXPECT_EQ(receiveInto(accepted, buffer, sizeof buffer), -1);
  EXPECT_EQ(lastSocketError(), kWsaEWouldBlock);

  ASSERT_EQ(setReceiveBufferSize(client, 1), 0);
  const std::string chunk(4096, 'x');
  const auto start = std::chrono::steady_clock::now();
  int result = 0;
  for (int sends = 0; sends < 100000 && result != -1; ++sends) {
    result = sendBytes(accepted, chunk.data(), static_cast<int>(chunk.size()));
  }
  ASSERT_EQ(result, -1);
  EXPECT_EQ(lastSocketError(), kWsaEWouldBlock);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  closeSocket(accepted);
  closeSocket(client);
}

TEST_F(Net, WaitSocketsReportsEachSocketAsWanted) {
  const auto [firstAccepted, firstClient] = loopbackPair();
  const auto [secondAccepted, secondClient] = loopbackPair();
  SocketWait waits[4];
  waits[0] = {firstAccepted, kWaitReadable};
  waits[1] = {secondAccepted, kWaitReadable};
  waits[2] = {kInvalidSocket, 0};  // skipped, as a relay's closed slot
  waits[3] = {firstClient, 0};
  // Nothing to read: the bound runs out.
  EXPECT_EQ(waitSockets(waits, 4, 50), 0);
  for (const SocketWait& wait : waits) EXPECT_EQ(wait.ready, 0);

  sendText(secondClient, "S0I10I10");
  waits[3].want = kWaitReadable | kWaitWritable;
  ASSERT_EQ(waitSockets(waits, 4, 2000), 2);
  EXPECT_EQ(waits[0].ready, 0);
  EXPECT_EQ(waits[1].ready, kWaitReadable);
  EXPECT_EQ(waits[2].ready, 0);
  EXPECT_EQ(waits[3].ready, kWaitWritable);  // room to send, nothing to read

  // An orderly close reads as readable, for the receive to return 0.
  closeSocket(firstClient);
  waits[3] = {kInvalidSocket, 0};
  ASSERT_GE(waitSockets(waits, 4, 2000), 1);
  EXPECT_EQ(waits[0].ready, kWaitReadable);
  char buffer[100];
  EXPECT_EQ(receiveInto(firstAccepted, buffer, sizeof buffer), 0);
  for (const SocketHandle socket : {firstAccepted, secondAccepted, secondClient}) {
    closeSocket(socket);
  }
}

// A refused connect under way shows as ready, for finishConnect to tell.
TEST_F(Net, WaitSocketsWakesForAFailedConnect) {
  const SocketHandle listener = listenOnFreePort();
  const int port = localPort(listener);
  closeSocket(listener);  // nobody listens there now
  SocketAddress* record = nullptr;
  ASSERT_EQ(makeAddress(record, "127.0.0.1", port), 0);
  const SocketHandle socket = startConnect(record);
  ASSERT_NE(socket, -1);
  SocketWait wait{socket, kWaitWritable};
  ASSERT_EQ(waitSockets(&wait, 1, 5000), 1);
  EXPECT_EQ(wait.ready, kWaitWritable);
  EXPECT_EQ(finishConnect(socket, 0), -1);
  EXPECT_EQ(lastSocketError(), kWsaEConnRefused);
  closeSocket(socket);
}

// A picked port is one a listener on the loopback can take, without a
// record of the pool; while held, it is picked no more.
TEST_F(Net, PickedPortIsFreeToListenOn) {
  const int before = addressesInUse();
  const int port = pickFreePort();
  ASSERT_GT(port, 0);
  ASSERT_LT(port, 65536);
  EXPECT_EQ(addressesInUse(), before);
  const SocketHandle listener = makeListenSocket();
  SocketAddress* record = nullptr;
  ASSERT_EQ(makeAddress(record, "127.0.0.1", port), 0);
  ASSERT_EQ(bindAndListen(listener, record), 0) << socketErrorText(lastSocketError());
  EXPECT_NE(pickFreePort(), port);
  closeSocket(listener);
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
