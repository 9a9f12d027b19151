// Request handling: one exact reply per request read, over real loopback
// sockets; socket failures become LostConnection.
#include "station/connection.h"

#include <gtest/gtest.h>

#include <string>

#include "net/socket_errors.h"
#include "tests/net/loopback.h"

namespace basestation {
namespace {

// Drives one Connection over a real loopback socket pair and checks the reply bytes it sends. The
// fixture starts the network layer and makes the pair: the station end goes to the Connection, the
// client end is played by the test. A test sends text, waits until the station end is readable,
// calls service() once and reads the answer at the client end. A test that closes the client
// itself sets the handle to -1, so TearDown does not close a number that may by then belong to
// another socket.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(netStart(), 0);
    std::tie(station, client) = loopbackPair();
  }
  void TearDown() override {
    closeSocket(station);
    closeSocket(client);
    netStop();
  }
  // GoogleTest runs TearDown even when SetUp stops at its assertion, so the handles need a
  // definite value from the start.
  SocketHandle station = -1;
  SocketHandle client = -1;
};

struct Exchange {
  const char* name;
  std::string request;
  std::string reply;
};

void PrintTo(const Exchange& c, std::ostream* os) {
  *os << c.name;
}

// Takes the parameter interface alone, because TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class ExchangeTest : public ConnectionTest, public ::testing::WithParamInterface<Exchange> {};

TEST_P(ExchangeTest, AnswersWithExactlyOneReply) {
  Connection connection(station);
  sendText(client, GetParam().request);
  // service() sends nothing when no bytes are waiting, so calling it before the request has
  // arrived would leave no reply to read.
  ASSERT_EQ(pollReadable(station, 2), 1);
  connection.service();
  EXPECT_EQ(receiveText(client), GetParam().reply);
  EXPECT_EQ(receiveText(client, 0), "");  // and nothing more
}

const std::string kLongNumber = "123456789012345678901";  // 21 characters

// The called number must match as a whole: 555000 and 55500011 are busy although one is a prefix
// of 5550001 and the other extends it. Requests other than CNX RQ and CALL get the empty message
// "S0I10I10". When two requests arrive in one receive, the first is answered and the second gets
// no reply. 'E' is the count 21, '0' + 21.
INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeTest,
    ::testing::Values(
        Exchange{"CnxRq", "S6CNX RQI11", "S6CNX OKI10I46976"},
        Exchange{"CnxRqParamIgnored", "S6CNX RQI2./", "S6CNX OKI10I46976"},
        Exchange{"CallAccepted", "S4CALLS75550001I13I221", "S8ACCEPTEDS75550001I13I221"},
        Exchange{"CallBusy", "S4CALLS75550002I13I221", "S4BUSYS75550002I13I221"},
        Exchange{"CallPrefixOfAccepted", "S4CALLS6555000I10I10", "S4BUSYS6555000I10I10"},
        Exchange{"CallExtendsAccepted", "S4CALLS855500011I10I10", "S4BUSYS855500011I10I10"},
        Exchange{"CallNulEndsNumber", std::string("S4CALLS85550001\0I13I221", 23),
                 "S8ACCEPTEDS75550001I13I221"},
        Exchange{"CallLongNumberEchoedWhole", "S4CALLSE" + kLongNumber + "I17I18",
                 "S4BUSYSE" + kLongNumber + "I17I18"},
        Exchange{"DeconnRq", "S9DECONN RQI10I10", "S0I10I10"},
        Exchange{"CnxOkFromClient", "S6CNX OKI10I46976", "S0I10I10"},
        Exchange{"Shutdown", "S8SHUTDOWNI10I10", "S0I10I10"},
        Exchange{"LowerCaseCall", "S4callS75550001I13I221", "S0I10I10"},
        Exchange{"EmptyName", "S0I17I18", "S0I10I10"},
        Exchange{"TenNulBytes", std::string(10, '\0'), "S0I10I10"},
        Exchange{"TwoRequestsInOneReceive", "S6CNX RQI11S4CALLS75550001I13I221",
                 "S6CNX OKI10I46976"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConnectionTest, NothingWaitingMeansNothingSent) {
  Connection connection(station);
  connection.service();
  EXPECT_EQ(receiveText(client, 0), "");
}

TEST_F(ConnectionTest, RequestInTwoReceivesIsAnsweredTwice) {
  Connection connection(station);
  sendText(client, "S4CALLS755");
  ASSERT_EQ(pollReadable(station, 2), 1);
  connection.service();
  // "S755" claims 7 characters but only 2 arrived: the number is what came.
  EXPECT_EQ(receiveText(client), "S4BUSYS255I10I10");
  // The rest is decoded as a new message: '5' stands where the type letter would, '0' is a count
  // of zero, so the name is empty and the reply is the empty message.
  sendText(client, "50001I13I221");
  ASSERT_EQ(pollReadable(station, 2), 1);
  connection.service();
  EXPECT_EQ(receiveText(client), "S0I10I10");
}

TEST_F(ConnectionTest, LastCalledNumberFollowsCalls) {
  Connection connection(station);
  // The empty number is a call too and replaces the one before it.
  for (const char* number : {"5550001", "", "42"}) {
    const std::string request =
        std::string("S4CALLS") + char('0' + std::strlen(number)) + number + "I10I10";
    sendText(client, request);
    ASSERT_EQ(pollReadable(station, 2), 1);
    connection.service();
    // Takes the reply off the socket so that replies do not pile up from one round to the next.
    receiveText(client);
    EXPECT_STREQ(connection.lastCalledNumber().c_str(), number);
  }
  sendText(client, "S6CNX RQI11");
  ASSERT_EQ(pollReadable(station, 2), 1);
  connection.service();
  EXPECT_STREQ(connection.lastCalledNumber().c_str(), "42");  // only a call changes it
}

TEST_F(ConnectionTest, OrderlyCloseIsAnsweredUntilTheConnectionBreaks) {
  Connection connection(station);
  // Closes only the client's sending direction, so it can still receive the replies checked below.
  ASSERT_EQ(shutdownSending(client), 0);
  ASSERT_EQ(pollReadable(station, 2), 1);
  connection.service();  // a zero-byte receive is an empty request
  EXPECT_EQ(receiveText(client), "S0I10I10");
  connection.service();
  EXPECT_EQ(receiveText(client), "S0I10I10");

  closeSocket(client);
  client = -1;
  ::testing::internal::CaptureStderr();
  bool lost = false;
  // A closed peer need not show at once: a reply may still be sent, and the reset it provokes is
  // met on a later turn. The pause gives the reset time to arrive, and the limit of 20 turns keeps
  // a missing error from hanging the test.
  for (int turn = 0; turn < 20 && !lost; ++turn) {
    try {
      connection.service();
      pauseMillis(20);
    } catch (const LostConnection& e) {
      lost = true;
      EXPECT_EQ(e.code, kWsaEConnReset);
    }
  }
  EXPECT_TRUE(lost);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "BaseStation:A connection was forcibly closed by a peer\n");
}

TEST_F(ConnectionTest, ResetWithRequestPendingThrowsAndSendsNothing) {
  Connection connection(station);
  sendText(client, "S6CNX RQI11");
  resetConnection(client);
  client = -1;
  // A reset makes a socket readable as well, so this wait ends although the request may no longer
  // be there to read.
  ASSERT_EQ(pollReadable(station, 2), 1);
  ::testing::internal::CaptureStderr();
  try {
    connection.service();
    // Reached only when service() returns normally, which would otherwise let the test pass
    // without an exception.
    ADD_FAILURE() << "no LostConnection";
  } catch (const LostConnection& e) {
    EXPECT_EQ(e.code, kWsaEConnReset);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "BaseStation:A connection was forcibly closed by a peer\n");
}

}  // namespace
}  // namespace basestation
