// The run loop in-process, with the pauses shortened: turn order, the
// capacity limit, the end of a run, and a taken port at start-up.
#include "station/base_station.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/socket_errors.h"
#include "tests/net/socket_test_hooks.h"
#include "tests/net/loopback.h"

namespace basestation {
namespace {

constexpr StationTiming kFast{1, 0};

// Each client calls with its own index as param1, so a reply tells who it was.
std::string callFrom(int index) {
  return "S4CALLS75550001I1" + std::to_string(index) + "I10";
}

TEST(BaseStation, ThreeWaitingClientsAreServedAABCABC) {
  BaseStation station(STATION_CAPACITY, 0, kFast);
  std::vector<SocketHandle> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(connectTo(station.port()));
    sendText(clients.back(), callFrom(i));
  }
  std::vector<int> served;
  for (int pass = 0; pass < 7; ++pass) {
    station.pass();
    for (int i = 0; i < 3; ++i) {
      const std::string reply = receiveText(clients[i], 0);
      if (reply.empty()) continue;
      EXPECT_EQ(reply, "S8ACCEPTEDS75550001I1" + std::to_string(i) + "I10");
      served.push_back(i);
      sendText(clients[i], callFrom(i));
    }
  }
  EXPECT_EQ(served, (std::vector<int>{0, 0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(station.count(), 3);
  for (SocketHandle client : clients) closeSocket(client);
}

TEST(BaseStation, ClientBeyondCapacityIsClosedAtOnce) {
  BaseStation station(2, 0, kFast);
  std::vector<SocketHandle> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(connectTo(station.port()));
  for (int pass = 0; pass < 3; ++pass) station.pass();
  EXPECT_EQ(station.count(), 2);
  EXPECT_EQ(receiveText(clients[2]), "<EOF>");
  // The two it holds are still served.
  for (int i = 0; i < 2; ++i) sendText(clients[i], callFrom(i));
  station.pass();
  station.pass();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(receiveText(clients[i]), "S8ACCEPTEDS75550001I1" + std::to_string(i) + "I10");
  }
  for (SocketHandle client : clients) closeSocket(client);
}

TEST(BaseStation, RunEndsWithConnectionLostWhenAClientResets) {
  BaseStation station(STATION_CAPACITY, 0, kFast);
  const SocketHandle client = connectTo(station.port());
  // Accepted first: Windows fails the accept itself for a client that reset
  // before it, which ends start-up's way instead.
  station.pass();
  ASSERT_EQ(station.count(), 1);
  sendText(client, "S6CNX RQI11");
  resetConnection(client);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(station.run(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "connection lost\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "BaseStation:A connection was forcibly closed by a peer\n");
}

// A reply that finds no room in a client's connection must not block the
// station for ever: every accepted client gets the send bound.
TEST(BaseStation, AcceptedClientsGetTheSendBound) {
  StationTiming timing = kFast;
  timing.sendTimeoutMillis = 250;
  BaseStation station(STATION_CAPACITY, 0, timing);
  const SocketHandle client = connectTo(station.port());
  sendText(client, "S6CNX RQI11");
  station.pass();
  EXPECT_EQ(receiveText(client), "S6CNX OKI10I46976");
  // The platform keeps it in its own clock ticks.
  EXPECT_NEAR(sendTimeoutMillis(station.current()->socket()), 250, 20);
  closeSocket(client);
}

TEST(BaseStationDeathTest, TakenPortEndsStartUp) {
  // The death test's station runs in a process of its own, and Wine refuses
  // another process's exclusive port with WSAEACCES where Windows gives
  // WSAEADDRINUSE.
  if (underWine()) GTEST_SKIP() << "Wine reports a port held exclusively as WSAEACCES";
  BaseStation first(STATION_CAPACITY, 0, kFast);
  const int taken = first.port();
  EXPECT_EXIT(BaseStation(STATION_CAPACITY, taken, kFast), ::testing::ExitedWithCode(1),
              "^BaseStation:The address is already in use\n$");
}

}  // namespace
}  // namespace basestation
