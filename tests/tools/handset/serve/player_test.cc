// One client's session against a script, over a link that plays the client:
// what is sent for each line and directive, where a session fails and why,
// and the lines the report prints for it.
#include "tools/handset/serve/player.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "net/socket_errors.h"
#include "tools/handset/serve/serve_report.h"

namespace basestation {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Hands out the client's receives in order (then its close) and logs what
// the station does: "send BYTES", "pause MS", "close", "reset", "half-close".
class FakeClient final : public ClientLink {
 public:
  explicit FakeClient(std::vector<Received> receives)
      : receives_(receives.begin(), receives.end()) {}

  Received receive(ServeClock::time_point) override {
    if (receives_.empty()) return Received{ReceiveStatus::kClosed, "", 0};
    Received next = receives_.front();
    receives_.pop_front();
    return next;
  }
  bool send(std::string_view bytes, int& socketError) override {
    log.push_back("send " + std::string(bytes));
    if (failSends) socketError = kWsaEConnReset;
    return !failSends;
  }
  bool pause(ServeClock::duration duration) override {
    log.push_back(
        "pause " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
    return true;
  }
  void close() override { log.push_back("close"); }
  void reset() override { log.push_back("reset"); }
  void halfClose() override { log.push_back("half-close"); }

  std::vector<std::string> log;
  bool failSends = false;

 private:
  std::deque<Received> receives_;
};

// Keeps every report line, as the text output would print them.
class Lines final : public ServeEvents {
 public:
  void connected(int client) override {
    lines.push_back("#" + std::to_string(client) + " connected");
  }
  void turn(const Turn& turn) override { lines.push_back(turnLine(turn)); }
  void ended(int client, bool held, int count) override {
    lines.push_back("#" + std::to_string(client) + (held ? " held " : " failed ") +
                    std::to_string(count));
  }
  std::vector<std::string> lines;
};

Received bytes(const std::string& text) {
  return Received{ReceiveStatus::kBytes, text, 0};
}

std::vector<ServeStep> script(const std::string& text) {
  StationScriptReader reader;
  std::string error;
  int number = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    EXPECT_TRUE(reader.add(text.substr(at, end - at), number++, error)) << error;
    at = end == std::string::npos ? text.size() : end + 1;
  }
  int line = 0;
  EXPECT_TRUE(reader.finish(line, error)) << error;
  return reader.steps();
}

constexpr const char kCnx[] = "S6CNX RQI10";
constexpr const char kCall[] = "S4CALLS75550001I11I12";

struct Case {
  const char* name;
  std::string script;
  std::vector<Received> client;
  bool held;
  std::vector<std::string> log;
  std::vector<std::string> lines;
};

TEST(Player, PlaysEachLineAndDirectiveAndFailsWhereTheClientDiffers) {
  const Case cases[] = {
      {"scripted replies and the station's own",
       "cnx => CNX OK 0 6796\ncall 5550001 1 2 => UNREACH 5550001 0 0\ncall 5550001 1 2\nany",
       {bytes(kCnx), bytes(kCall), bytes(kCall), bytes("S4CALLS3999I13I14")},
       true,
       {"send S6CNX OKI10I46976", "send S7UNREACHS75550001I10I10", "send S8ACCEPTEDS75550001I11I12",
        "send S4BUSYS3999I13I14", "close"},
       {"#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796",
        "#1 2: call 5550001 1 2 => UNREACH 5550001 param1=0 param2=0",
        "#1 3: call 5550001 1 2 => ACCEPTED 5550001 param1=1 param2=2",
        "#1 4: any S4CALLS3999I13I14 => BUSY 999 param1=3 param2=4", "#1 held 4"}},
      {"a request split in transit is read whole",
       "call 5550001 1 2 => END 5550001",
       {bytes("S4CALLS7"), bytes("5550001I11I12")},
       true,
       {"send S3ENDS75550001I10I10", "close"},
       {"#1 connected", "#1 1: call 5550001 1 2 => END 5550001 param1=0 param2=0", "#1 held 1"}},
      {"a different request fails at its line",
       "cnx\ncall 5550001 1 2\ncnx",
       {bytes(kCnx), bytes("S4CALLS75550002I11I12\n")},
       false,
       {"send S6CNX OKI10I46976", "close"},
       {"#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796",
        "#1 2: FAILED: the request differs: expected call 5550001 1 2 (S4CALLS75550001I11I12), "
        "received S4CALLS75550002I11I12\\x0A",
        "#1 failed 1"}},
      {"a request cut short by the close",
       "call 5550001 1 2",
       {bytes("S4CALL")},
       false,
       {"close"},
       {"#1 connected",
        "#1 1: FAILED: the request came cut short: the client closed the connection: expected "
        "call 5550001 1 2 (S4CALLS75550001I11I12), received S4CALL",
        "#1 failed 0"}},
      {"silence until the timeout",
       "cnx",
       {Received{ReceiveStatus::kTimedOut, "", 0}},
       false,
       {"close"},
       {"#1 connected",
        "#1 1: FAILED: the client sent nothing within 3 s: expected cnx (S6CNX RQI10)",
        "#1 failed 0"}},
      {"a reset client",
       "cnx",
       {Received{ReceiveStatus::kFailed, "", kWsaEConnReset}},
       false,
       {"close"},
       {"#1 connected",
        "#1 1: FAILED: the connection failed: "s + socketErrorText(kWsaEConnReset) +
            ": expected cnx (S6CNX RQI10)",
        "#1 failed 0"}},
      {"a request after the last line",
       "cnx",
       {bytes(kCnx), bytes(kCnx)},
       false,
       {"send S6CNX OKI10I46976", "close"},
       {"#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796",
        "#1 end: FAILED: a request after the script's last line: expected the client's close, "
        "received S6CNX RQI10",
        "#1 failed 1"}},
      {"wait, then pieces",
       "wait 2.5\npieces 3\ncnx => raw abcdefgh",
       {bytes(kCnx)},
       true,
       {"pause 2500", "send abc", "pause 50", "send def", "pause 50", "send gh", "close"},
       {"#1 connected", "#1 3: cnx => raw abcdefgh (after 2.5 s) (in 3 pieces)", "#1 held 1"}},
      {"silent answers nothing and goes on",
       "silent\ncnx\ncnx",
       {bytes(kCnx), bytes(kCnx)},
       true,
       {"send S6CNX OKI10I46976", "close"},
       {"#1 connected", "#1 2: cnx => no reply", "#1 3: cnx => CNX OK  param1=0 param2=6796",
        "#1 held 2"}},
      {"close after the request, late",
       "cnx\nwait 1\nclose\ncall 5550001 1 2",
       {bytes(kCnx), bytes(kCall)},
       true,
       {"send S6CNX OKI10I46976", "pause 1000", "close"},
       {"#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796",
        "#1 4: call 5550001 1 2 => closed (after 1 s)", "#1 held 2"}},
      {"reset after the request",
       "reset\nany",
       {bytes("junk")},
       true,
       {"reset"},
       {"#1 connected", "#1 2: any junk => reset", "#1 held 1"}},
      {"half-close: the later lines are read, never answered",
       "half-close\ncnx\ncall 5550001 1 2",
       {bytes(kCnx), bytes(kCall)},
       true,
       {"half-close", "close"},
       {"#1 connected", "#1 2: cnx => half-closed", "#1 3: call 5550001 1 2 => no reply",
        "#1 held 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ServeStep> steps = script(c.script);
    FakeClient client(c.client);
    Lines events;
    EXPECT_EQ(playClient(1, steps, client, events, 3s), c.held);
    EXPECT_EQ(client.log, c.log);
    EXPECT_EQ(events.lines, c.lines);
  }
}

TEST(Player, AFailedSendFailsTheLine) {
  const std::vector<ServeStep> steps = script("cnx\ncnx");
  FakeClient client({bytes(kCnx)});
  client.failSends = true;
  Lines events;
  EXPECT_FALSE(playClient(2, steps, client, events, 1s));
  ASSERT_EQ(events.lines.size(), 3U);
  EXPECT_EQ(events.lines[1], "#2 1: FAILED: cannot send the reply: "s +
                                 socketErrorText(kWsaEConnReset) +
                                 ": expected cnx (S6CNX RQI10), received S6CNX RQI10");
}

TEST(Player, PiecesAreAsEvenAsTheBytesAllow) {
  struct Split {
    std::string bytes;
    int pieces;
    std::vector<std::string> want;
  };
  const Split splits[] = {
      {"abcdefgh", 3, {"abc", "def", "gh"}},
      {"abc", 5, {"a", "b", "c"}},
      {"abc", 1, {"abc"}},
      {"", 3, {}},
  };
  for (const Split& split : splits) {
    std::vector<std::string> got;
    for (const std::string_view piece : splitIntoPieces(split.bytes, split.pieces)) {
      got.emplace_back(piece);
    }
    EXPECT_EQ(got, split.want) << split.bytes << " in " << split.pieces;
  }
}

TEST(ServeReportJson, TurnsCarryTheirBytesAndWhatWasDone) {
  const std::vector<ServeStep> steps = script("wait 0.5\ncnx => raw S\\x01");
  Turn turn;
  turn.client = 3;
  turn.step = &steps[0];
  turn.received = kCnx;
  turn.requestCame = true;
  turn.sent = "S\x01";
  turn.seconds = 0.5;
  EXPECT_EQ(turnJson(turn),
            "{\"event\":\"turn\",\"client\":3,\"line\":2,\"request\":\"cnx\",\"received\":\"S6CNX "
            "RQI10\",\"held\":true,\"action\":\"reply\",\"reply\":\"S\\u0001\",\"delay\":0.500000,"
            "\"pieces\":1,\"seconds\":0.500000}");
  turn.failure = "the request differs";
  turn.received = "x";
  EXPECT_EQ(turnJson(turn),
            "{\"event\":\"turn\",\"client\":3,\"line\":2,\"request\":\"cnx\",\"received\":\"x\","
            "\"held\":false,\"failure\":\"the request differs\",\"expected\":\"S6CNX RQI10\"}");
}

}  // namespace
}  // namespace basestation
