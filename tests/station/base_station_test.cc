// The run loop in-process, with the pauses shortened: turn order, the
// capacity limit, the end of a run, and a taken port at start-up.
#include "station/base_station.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/socket_errors.h"
#include "tests/net/loopback.h"

namespace {

constexpr StationTiming kFast{1, 0};

// Each client calls with its own index as param1, so a reply tells who it was.
std::string callFrom(int index) {
  return "S4CALLS75550001I1" + std::to_string(index) + "I10";
}

TEST(RoundRobinList, CursorVisitsItemsInTurnAndWrapsAtTheEnd) {
  int items[4] = {0, 1, 2, 3};
  RoundRobinList<int> list(3);
  std::vector<int> visited;
  for (int pass = 0; pass < 7; ++pass) {
    if (pass < 4) {
      EXPECT_EQ(list.push(&items[pass]), pass < 3) << pass;  // the 4th is refused
    }
    visited.push_back(*list.current());
    list.advance();
  }
  EXPECT_EQ(visited, (std::vector<int>{0, 0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(list.count(), 3);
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
  sendText(client, "S6CNX RQI11");
  resetConnection(client);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(station.run(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "connection lost\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "BaseStation:A connection was forcibly closed by a peer\n");
}

TEST(BaseStationDeathTest, TakenPortEndsStartUp) {
  BaseStation first(STATION_CAPACITY, 0, kFast);
  const int taken = first.port();
  EXPECT_EXIT(BaseStation(STATION_CAPACITY, taken, kFast), ::testing::ExitedWithCode(1),
              "^BaseStation:The address is already in use\n$");
}

}  // namespace
