// One exchange with a station played by a thread on a loopback port: replies
// that arrive in pieces, a station that closes or stays silent, nobody there.
#include "tools/handset/link/socket_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_errors.h"
#include "tests/net/socket_test_hooks.h"

namespace basestation {
namespace {

using std::chrono::milliseconds;

// Plays the station on a thread while the test body acts as the handset. SetUp is already
// listening when a test starts, so a handset can connect before the thread gets round to
// accepting. A test calls serve first, then exchanges.
class FakeStation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(net_.started());
    listener_ = makeListenSocket();
    ASSERT_NE(listener_, kInvalidSocket);
    SocketAddress* bound = nullptr;
    // Port 0 lets the system choose a free port; localPort reads it back for the address the
    // handset uses.
    ASSERT_EQ(makeAddress(bound, "127.0.0.1", 0), 0);
    ASSERT_EQ(bindAndListen(listener_, bound), 0);
    // The pool is not thread-safe: the station thread's record is taken here.
    ASSERT_EQ(makeAddress(peer_, "127.0.0.1", 0), 0);
    std::string error;
    address_ = resolveStation("127.0.0.1", localPort(listener_), error);
    ASSERT_NE(address_, nullptr) << error;
  }

  void TearDown() override {
    // Joined before the listener closes, because the thread polls and accepts on it; destroying a
    // thread still joinable would end the program. This also runs after a SetUp that failed
    // halfway, hence both checks.
    if (station_.joinable()) station_.join();
    if (listener_ != kInvalidSocket) closeSocket(listener_);
  }

  // Accepts one handset on a thread of its own, records its first request,
  // then runs `script` on the connection.
  void serve(std::function<void(SocketHandle)> script) {
    // The script is captured by value since serve returns while the thread still needs it. The
    // fixture outlives the thread through the join in TearDown.
    station_ = std::thread([this, script] {
      // The waits are bounded, so the thread ends and can be joined even if no handset comes.
      if (pollReadable(listener_, 5) == 0) return;
      const SocketHandle handset = acceptConnection(listener_, peer_);
      if (handset == kInvalidSocket) return;
      char buffer[100];
      if (pollReadable(handset, 5) == 1) {
        // request_ holds what one receive returns, at most 100 bytes. It is assigned with its
        // length, so NUL bytes are kept.
        const int received = receiveInto(handset, buffer, sizeof buffer);
        if (received > 0) request_.assign(buffer, static_cast<std::size_t>(received));
      }
      script(handset);
      // The connection closes as soon as the script returns. A script that wants it open must
      // wait, as awaitHangUp does.
      closeSocket(handset);
    });
  }

  static void send(SocketHandle socket, const std::string& bytes) {
    sendBytes(socket, bytes.data(), static_cast<int>(bytes.size()));
  }

  // Waits until the handset closes its side.
  static void awaitHangUp(SocketHandle socket) {
    char buffer[100];
    // Whatever arrives is dropped; the loop ends on a close, an error or a quiet spell.
    while (pollReadable(socket, 5) == 1 && receiveInto(socket, buffer, sizeof buffer) > 0) {
    }
  }

  RequestReply exchangeOnce(const std::string& request, Clock::duration timeout,
                            const WaitHook& onWait = nullptr) {
    std::string error;
    // The link is local, so returning closes the connection, and that releases a station waiting
    // in awaitHangUp.
    std::optional<StationLink> link = StationLink::open(address_, std::chrono::seconds(5), error);
    EXPECT_TRUE(link) << error;
    // ASSERT cannot be used in a function that returns a value, so a failed open is recorded above
    // and an empty exchange returned.
    if (!link) return RequestReply{};
    return link->exchange(request, timeout, onWait);
  }

  // Declared first, so it is set up before the other members and destroyed after them.
  NetLibrary net_;
  SocketHandle listener_ = kInvalidSocket;
  SocketAddress* peer_ = nullptr;
  SocketAddress* address_ = nullptr;
  std::thread station_;
  std::string request_;  // written by the station thread; read after join
};

TEST_F(FakeStation, ReplyInPiecesIsAwaitedWhole) {
  serve([](SocketHandle handset) {
    // The first piece ends exactly at a field's end, so complete fields alone must not pass for a
    // complete reply.
    send(handset, "S6CNX OK");
    pauseMillis(200);
    send(handset, "I10I46976");
    awaitHangUp(handset);
  });
  const RequestReply exchange = exchangeOnce("S6CNX RQI11", std::chrono::seconds(5));
  EXPECT_EQ(exchange.status, RequestReplyStatus::kReply);
  EXPECT_EQ(exchange.received, "S6CNX OKI10I46976");
  // 8 bytes of S6CNX OK, 3 of I10 and 6 of I46976.
  EXPECT_EQ(exchange.replySize, 17u);
  EXPECT_GE(exchange.waited, milliseconds(200));
  // The join makes request_ safe to read from this thread.
  station_.join();
  EXPECT_EQ(request_, "S6CNX RQI11");
}

TEST_F(FakeStation, ClosingBeforeAWholeReplyIsReported) {
  // The field promises six characters and two come; the script then returns, which closes the
  // connection.
  serve([](SocketHandle handset) { send(handset, "S6CN"); });
  const RequestReply exchange = exchangeOnce("S6CNX RQI11", std::chrono::seconds(5));
  EXPECT_EQ(exchange.status, RequestReplyStatus::kClosed);
  EXPECT_EQ(exchange.received, "S6CN");
}

TEST_F(FakeStation, SilentStationTimesOutAndTheWaitIsReported) {
  // The helper is itself the script here: it reads on and sends nothing until the handset leaves.
  serve(awaitHangUp);
  std::vector<Clock::duration> waits;
  const RequestReply exchange = exchangeOnce(
      "S6CNX RQI11", milliseconds(300), [&](Clock::duration waited) { waits.push_back(waited); });
  EXPECT_EQ(exchange.status, RequestReplyStatus::kTimedOut);
  EXPECT_GE(exchange.waited, milliseconds(300));
  EXPECT_LT(exchange.waited, milliseconds(1500));
  ASSERT_FALSE(waits.empty());
  // The hook is given the total wait so far, not the time since its last call, so the values do
  // not go down.
  EXPECT_TRUE(std::is_sorted(waits.begin(), waits.end()));
}

TEST_F(FakeStation, AMalformedReplyIsShownAsItCame) {
  // A tester's tool shows what a faulty station sends: the reply is whole
  // once its fields have come, whatever their letters.
  serve([](SocketHandle handset) {
    send(handset, "X6CNX OKY10Z46976S0");
    awaitHangUp(handset);
  });
  const RequestReply exchange = exchangeOnce("S6CNX RQI11", std::chrono::seconds(5));
  EXPECT_EQ(exchange.status, RequestReplyStatus::kReply);
  EXPECT_EQ(exchange.received, "X6CNX OKY10Z46976S0");
  // Only the reply's own fields count: 8, 3 and 6 bytes. The S0 after them stays in received, and
  // unaskedAfter returns it.
  EXPECT_EQ(exchange.replySize, 17u);
  EXPECT_EQ(unaskedAfter(exchange), "S0");
}

TEST_F(FakeStation, ARawRequestGoesAsGiven) {
  serve([](SocketHandle handset) {
    send(handset, "S0I10I10");
    awaitHangUp(handset);
  });
  // The explicit length keeps the NUL, where a plain literal would stop. 9 bytes and 91 more make
  // 100, just what the station's buffer holds.
  const std::string raw = std::string("S4CALLS\0\x01", 9) + std::string(91, 'x');
  ASSERT_EQ(raw.size(), 100u);
  EXPECT_EQ(exchangeOnce(raw, std::chrono::seconds(5)).status, RequestReplyStatus::kReply);
  station_.join();
  EXPECT_EQ(request_, raw);
}

TEST_F(FakeStation, ATimedOutConnectionStaysOpenUntilTheLinkGoes) {
  // A station ends its run when a handset leaves: one whose request timed
  // out stays until the run is done with it.
  std::promise<bool> endedEarly;
  serve([&endedEarly](SocketHandle handset) {
    // The handset sends nothing more, so a readable socket here would mean that it had closed the
    // connection.
    endedEarly.set_value(pollReadable(handset, 1) == 1);
    awaitHangUp(handset);
  });
  // The future is read while the link lives; the link closes as it goes.
  const std::optional<bool> ended = [&]() -> std::optional<bool> {
    std::string error;
    std::optional<StationLink> link = StationLink::open(address_, std::chrono::seconds(5), error);
    if (!link) return std::nullopt;
    EXPECT_EQ(link->exchange("S6CNX RQI11", milliseconds(100)).status,
              RequestReplyStatus::kTimedOut);
    // Blocks until the station has finished watching, with the link still in scope.
    return endedEarly.get_future().get();
  }();
  // Empty means the link did not open, which is told apart from a connection that ended early.
  ASSERT_TRUE(ended.has_value());
  EXPECT_FALSE(*ended);
}

TEST_F(FakeStation, NobodyListeningIsRefused) {
  closeSocket(listener_);
  // Keeps TearDown from closing the same socket again.
  listener_ = kInvalidSocket;
  std::string error;
  EXPECT_FALSE(StationLink::open(address_, std::chrono::seconds(5), error));
  EXPECT_EQ(error, socketErrorText(kWsaEConnRefused));
}

TEST(ResolveStation, UnknownHostIsNamed) {
  const NetLibrary net;
  std::string error;
  // The .invalid domain is reserved, so the name does not resolve on any network.
  EXPECT_EQ(resolveStation("no-such-host.invalid", 1810, error), nullptr);
  EXPECT_NE(error.find("cannot resolve host 'no-such-host.invalid'"), std::string::npos) << error;
}

TEST(ResolveStation, ALookupThatFailedIsNotCalledAMissingName) {
  const struct {
    int code;
    const char* says;
  } cases[] = {
      {kWsaHostNotFound, "': the name has no IPv4 address (check its spelling"},
      {kWsaNoData, "': the name has no IPv4 address (check its spelling"},
      {kWsaTryAgain, "': Temporary failure in name resolution (no name server answered"},
      {kWsaNoRecovery,
       "': A nonrecoverable error occurred during a name lookup (the name "
       "server failed"},
  };
  for (const auto& c : cases) {
    const std::string text = unresolvedHost("st\x01", c.code);
    // rfind at position 0 tests how the text starts. The host's control byte must appear escaped.
    EXPECT_EQ(text.rfind("cannot resolve host 'st\\x01", 0), 0u) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.code << ": " << text;
  }
}

TEST(DescribeFailure, OneLinePerWayOfEnding) {
  struct Case {
    RequestReplyStatus status;
    std::string received;
    int socketError;
    bool first;  // no reply before on the connection
    std::string line;
  };
  // Before any reply a closed or reset connection is a full station or one
  // that ended its run; after one, only the latter.
  const std::string fullOrEnded =
      "the station closed the connection before replying to CALL 5550001: it may hold its 10 "
      "handsets already (try again once one has left) or have ended its run (start it again, or "
      "keep it running in a restart loop)";
  // A reset or abort before the first reply reads like a plain close; other socket errors give
  // their own text. Bytes of an unfinished reply are added escaped, and a reply or an interruption
  // gives no line.
  const Case cases[] = {
      {RequestReplyStatus::kReply, "S0I10I10", 0, false, ""},
      {RequestReplyStatus::kClosed, "", 0, true, fullOrEnded},
      {RequestReplyStatus::kFailed, "", kWsaEConnReset, true, fullOrEnded},
      {RequestReplyStatus::kFailed, "S8", kWsaEConnAborted, true,
       fullOrEnded + " (incomplete reply so far: S8)"},
      {RequestReplyStatus::kClosed, "", 0, false,
       "the station closed the connection before replying to CALL 5550001: it has ended its run "
       "(it does when a handset leaves)"},
      {RequestReplyStatus::kTimedOut, "", 0, true, "no reply to CALL 5550001 within 1.5 s"},
      {RequestReplyStatus::kTimedOut, "S8ACC\x01", 0, false,
       "no reply to CALL 5550001 within 1.5 s (incomplete reply so far: S8ACC\\x01)"},
      {RequestReplyStatus::kFailed, "", kWsaEConnReset, false,
       "connection lost during CALL 5550001: A connection was forcibly closed by a peer (the "
       "station closed the connection: it ends its run when a client leaves)"},
      {RequestReplyStatus::kFailed, "", kWsaENetDown, true,
       std::string("connection lost during CALL 5550001: ") + socketErrorText(kWsaENetDown)},
      {RequestReplyStatus::kInterrupted, "", 0, true, ""},
  };
  for (const Case& c : cases) {
    RequestReply exchange;
    exchange.status = c.status;
    exchange.received = c.received;
    exchange.socketError = c.socketError;
    EXPECT_EQ(describeFailure(exchange, "CALL 5550001", 1.5, c.first), c.line);
    // Only a close, a reset or an abort means the station left; a timeout or a network that is
    // down does not.
    EXPECT_EQ(stationLeft(exchange), c.status == RequestReplyStatus::kClosed ||
                                         c.socketError == kWsaEConnReset ||
                                         c.socketError == kWsaEConnAborted);
  }
}

}  // namespace
}  // namespace basestation
